// The interfaces of the type library: identities and derivation against a
// table written out from their definitions, dispatch ids in the blocks each
// interface numbers its own members in, and late binding by name through
// IDispatch into objects that implement a few of them.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "hardware/testing/not_implemented_converter.h"
#include "hardware/testing/not_implemented_system.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/type_info.h"
#include "platform/os/text.h"

namespace {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

// One expected interface of the library, written by hand. The tests look the interface up by name
// and compare the library's description with these values, so a row must not be filled in from the
// library's own output.
struct InterfaceRow {
    // The key for byName; it is compared by content and exact case.
    const char16_t* name;
    // The identity as text, run through parseGuid before it is compared with the description's
    // iid.
    const char* iid;
    // The direct base. The text "IDispatch" marks the start of a chain and is not looked up as an
    // interface of the library; a different text has to name one, or the test stops at its null
    // check.
    const char* base;
    // Counts entries of the member table, not dispatch ids: a property that can be read and
    // written takes two. IQVDeviceReqd uses 25 ids, four of them for read and write pairs, which
    // gives 29. Inherited members are left out.
    size_t ownMembers;
};

// A new interface in the library needs a row here, because the sizes are compared. The order of
// rows does not matter, as lookups go by name. The counts also place the slots used further down:
// IDispatch's 7, plus 29 and 56, puts the first own member of an interface derived from
// IQVSystemReqd at slot 92.
const InterfaceRow kInterfaces[] = {
    {u"IQVDeviceReqd", "{7C269B67-FABB-4998-B00F-A43043E6F86C}", "IDispatch", 29},
    {u"IQVSystemReqd", "{3B59085A-B951-45C9-ABAD-41E8E96B8DE5}", "IQVDeviceReqd", 56},
    {u"IQVRT", "{21C10911-AE2C-4853-B1ED-0A8C348070E2}", "IDispatch", 2},
    {u"IQVSimpleDevice", "{E92305DF-097A-4486-90FA-3F3FF41B37DE}", "IDispatch", 0},
    {u"_IQVDeviceReqdEvents", "{A2C81A78-CA13-4A39-8FCB-CD51BD4E9376}", "IDispatch", 4},
    {u"_IQVSystemReqdEvents", "{BD10288E-8ADE-4323-A063-4D7276B5C59F}", "IDispatch", 4},
    {u"_IQVSimpleDeviceEvents", "{D2D15381-61CC-4D68-B656-51BD0CEF804F}", "IDispatch", 1},
    {u"IQVDetectorReqd", "{E0CB0E6C-1B50-4F2E-85EC-771E2217744B}", "IQVSystemReqd", 26},
    {u"IQVCCDReqd", "{0D684CA0-9552-4B26-B420-2BEE5BD4F1A0}", "IQVDetectorReqd", 74},
    {u"_IQVDetectorEvents", "{43A0D125-3887-4723-B40F-F363CF646AC8}", "IDispatch", 1},
    {u"IQVSCDReqd", "{3F657125-3CD5-40A6-B55E-C5320F5866DC}", "IQVDetectorReqd", 40},
    {u"IQVPhosReqd", "{791237ED-5146-4604-899C-CA35E9932702}", "IQVSCDReqd", 10},
    {u"IQVZRWPMTReqd", "{1510E1BA-7B13-407A-894C-236D59DD014E}", "IQVSCDReqd", 36},
    {u"IQVTCSPCdataReqd", "{741D1929-DD4D-4526-A6C7-44D0FF9AF7EF}", "IQVSystemReqd", 22},
    {u"IQVMonoReqd", "{7963F672-D074-4F67-B15C-AF022065927E}", "IQVSystemReqd", 49},
    {u"_IQVMonoEvents", "{EEEFB438-DD9C-4411-BAD2-29A7BF2D0C02}", "IDispatch", 1},
    {u"IQVAccessoryReqd", "{CE2CF430-F785-416B-B27D-FCE780F7DAAC}", "IQVSystemReqd", 4},
    {u"IQVAccIndexReqd", "{09C9F0D5-C011-4F50-BF05-99801E6F3DD2}", "IQVAccessoryReqd", 6},
    {u"IQVFilterWheelReqd", "{BE039FA4-9BE7-4881-A2A1-2204CFC21B12}", "IQVAccIndexReqd", 2},
    {u"IQVLaserReqd", "{558DC5C7-0702-4CA9-A672-285961F87DB1}", "IQVAccessoryReqd", 5},
    {u"IQVAccStepperReqd", "{C470C988-2E40-4EB9-8CD5-0B65669E6FF0}", "IQVAccessoryReqd", 4},
    {u"IQVLightSourceReqd", "{0DABCD1C-4A57-4E78-AD6B-C28A89CB9E80}", "IQVSystemReqd", 13},
    {u"IQVXYStageReqd", "{78F53AB7-ADAA-456E-A87E-22A1D61B0B1B}", "IQVAccStepperReqd", 21},
    {u"IQVSampleChangerReqd", "{087ACD3F-34C0-4E3A-BE99-1553F6B8E2BC}", "IQVAccIndexReqd", 3},
    {u"IQVPolarizerReqd", "{F48CB3C5-0F72-4046-A5A0-5E28474DB94A}", "IQVAccIndexReqd", 10},
    {u"IQVTitratorReqd", "{A43929D5-3114-4E3A-819E-C88963E14C82}", "IQVAccessoryReqd", 25},
    {u"IQVTemperatureControllerReqd", "{F9412F3B-7EA9-42C4-988A-B13AC60179FF}", "IQVAccessoryReqd",
     29},
    {u"IQVMicroscopeReqd", "{E56A6CBD-1D3A-4FB4-8BCC-83C9D1E3F453}", "IQVAccessoryReqd", 68},
    {u"IQVStirrerReqd", "{C2928100-1CE5-4BFB-9DFD-C3227BBEEC0B}", "IQVAccessoryReqd", 10},
    {u"IQVTCSPCReqd", "{344D8662-1D97-49EA-9982-2C709D0A07B7}", "IQVAccessoryReqd", 19},
    {u"IQVFocusMountReqd", "{87C830F9-22AA-440D-AC66-5BDA5A606B1C}", "IQVAccIndexReqd", 1},
    {u"IQVHVControllerReqd", "{295DA3C7-D66F-4F3D-B693-D00269B6ADD9}", "IQVAccessoryReqd", 8},
    {u"IQVZRWDSPReqd", "{F8B6C5A2-DCEC-4607-A033-CA5F12977658}", "IQVSystemReqd", 20},
    {u"IQVZRWMBoardReqd", "{F9C10665-B9A6-48AA-9FB8-DD4003AB77E0}", "IQVSystemReqd", 77},
    {u"IQVDataObject", "{429CB47A-B0AA-4788-B5A1-78FA15BC554B}", "IDispatch", 33},
    {u"IQVDataProvider", "{7135B4D1-2238-44D2-B97D-0EEEB291B85A}", "IQVDataObject", 36},
    {u"IQVAxis", "{75F30081-BED4-4B0A-AB8B-5D3DFEC775D2}", "IDispatch", 12},
    {u"IQVResultsObject", "{3948DB1C-95F8-4F57-AE15-2A5FC0B04CF1}", "IDispatch", 32},
    {u"IQVResultsProvider", "{5EF255B2-C040-4801-84FF-BD1C2679F3A8}", "IQVResultsObject", 14},
    {u"IQVEventInfo", "{F7D651D7-D95D-4D49-A2BD-789987BF1D22}", "IDispatch", 9},
    {u"IQVConverter", "{88E3B2DB-44E7-4E37-822B-17D3F604E069}", "IDispatch", 13},
    {u"IQVAnalysisReqd", "{FAD86B05-955D-47D6-9061-A48D4D4A7C0D}", "IDispatch", 54},
    {u"IQVLogger", "{572C08BD-7991-43A9-924C-DC4C670DF2FD}", "IDispatch", 11},
    {u"IQVExpParamList", "{E3CB8323-480B-4416-829B-4A0A3B385B94}", "IDispatch", 8},
    {u"IQVExperimentRequired", "{21929A3B-82EA-43F5-B12A-3C0B28723F1C}", "IDispatch", 4},
};

// Walks the library's interfaces in order and returns the first whose name has the same
// characters. The pointer belongs to the library's description, so it can be compared with what
// findInterface returns.
const InterfaceInfo* byName(std::u16string_view name) {
    const TypeLibraryInfo& library = typeLibrary();
    for (size_t i = 0; i < library.interfaceCount; ++i)
        if (name == library.interfaces[i]->name) return library.interfaces[i];
    // An unknown name gives null, not a failure of its own; a test that looks up a name from a
    // table stops on it with ASSERT_NE before reading members.
    return nullptr;
}

// Checks each row in two directions, by name and by IID, and then compares the start of the member
// table with the whole table of the direct base. Since each base named in the rows has a row too,
// the one-level comparison carries down a whole chain.
TEST(InterfaceTest, EveryInterfaceHasItsIdentityAndItsBasesMembersFirst) {
    const TypeLibraryInfo& library = typeLibrary();
    // The loop below proves that each row exists in the library; this count catches the opposite
    // case, an interface in the library that has no row.
    EXPECT_EQ(library.interfaceCount, std::size(kInterfaces));
    EXPECT_EQ(library.libid, parseGuid("{638F5A15-35A6-4F7D-B8ED-B48A4CD4C619}").value());
    EXPECT_EQ(std::u16string(library.name), u"QVSystemLib 1.0 Type Library");
    for (const InterfaceRow& row : kInterfaces) {
        // Adds the interface name to failure messages, which would otherwise look alike for each
        // pass of the loop.
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(row.name));
        const InterfaceInfo* info = byName(row.name);
        // An assertion, not an expectation: it leaves the test on null, because the next lines
        // read through the pointer.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->iid, parseGuid(row.iid).value());
        // Compares addresses, so the IID has to lead to the very description that the name led to,
        // not to one with equal contents.
        EXPECT_EQ(findInterface(library, info->iid), info);
        // Stays 0 for an interface directly on IDispatch, because IDispatch's own methods are not
        // entries of the member tables.
        size_t inherited = 0;
        // The std::string makes this a comparison of characters; two const char pointers would be
        // compared by address.
        if (std::string(row.base) != "IDispatch") {
            const InterfaceInfo* base = byName(kestrola::os::utf8ToUtf16(row.base));
            ASSERT_NE(base, nullptr);
            inherited = base->memberCount;
            // A derived interface has to begin with its base's members in the same order, since a
            // client holding the base interface calls by position. Ids and names are compared
            // here; the kinds are covered by the slot tests below.
            for (size_t i = 0; i < inherited; ++i) {
                EXPECT_EQ(info->members[i].dispid, base->members[i].dispid);
                EXPECT_EQ(std::u16string(info->members[i].name), base->members[i].name);
            }
        }
        // For IQVFilterWheelReqd the base IQVAccIndexReqd has 29 + 56 + 4 + 6 = 95 entries, and 2
        // of its own make 97.
        EXPECT_EQ(info->memberCount, inherited + row.ownMembers);
    }
    // A C++ identity spot check: the description is the interface's own.
    EXPECT_EQ(infoOf<IQVFilterWheelReqd>().iid, IQVFilterWheelReqd::iid);
    EXPECT_EQ(infoOf<_IQVMonoEvents>().iid, parseGuid("{EEEFB438-DD9C-4411-BAD2-29A7BF2D0C02}"));
}

// Each interface of a chain numbers its own members in a block of its own.
TEST(InterfaceTest, OwnMembersUseTheirInterfacesBlockOfDispatchIds) {
    // The lowest and highest dispatch id among an interface's own members, both included.
    struct Block {
        const char16_t* name;
        DISPID first, last;
    };
    // Gives the ends of each block and not its contents: IQVDeviceReqd runs from 1 to 27 although
    // 16 and 17 are unused, and IQVSampleChangerReqd reaches 1303 with three members. The slot
    // tests below pin down the ids in between.
    const Block blocks[] = {
        {u"IQVDeviceReqd", 1, 27},
        {u"IQVSystemReqd", 100, 155},
        {u"IQVDetectorReqd", 200, 218},
        {u"IQVCCDReqd", 301, 364},
        {u"IQVSCDReqd", 506, 536},
        {u"IQVMonoReqd", 601, 644},
        {u"IQVAccessoryReqd", 700, 703},
        {u"IQVAccIndexReqd", 800, 805},
        {u"IQVAccStepperReqd", 900, 903},
        {u"IQVLightSourceReqd", 1001, 1012},
        {u"IQVFilterWheelReqd", 1100, 1101},
        {u"IQVXYStageReqd", 1200, 1220},
        {u"IQVSampleChangerReqd", 1300, 1303},
        {u"IQVPolarizerReqd", 1400, 1409},
        {u"IQVTitratorReqd", 1600, 1624},
        {u"IQVPhosReqd", 1700, 1704},
        {u"IQVTemperatureControllerReqd", 1800, 1820},
        {u"IQVZRWPMTReqd", 1901, 1925},
        {u"IQVZRWDSPReqd", 2001, 2018},
        {u"IQVZRWMBoardReqd", 2101, 2151},
        {u"IQVAnalysisReqd", 2201, 2240},
        {u"IQVMicroscopeReqd", 2300, 2343},
        {u"IQVStirrerReqd", 2401, 2408},
        {u"IQVTCSPCReqd", 2501, 2515},
        {u"IQVFocusMountReqd", 2603, 2603},
        {u"IQVHVControllerReqd", 2701, 2705},
        {u"IQVTCSPCdataReqd", 2801, 2816},
        {u"IQVLaserReqd", 2900, 2903},
    };
    // Keyed by std::u16string so that names are matched by content; a map keyed by the bare
    // pointers would order and find them by address. The values point into kInterfaces, which
    // outlives the test.
    std::map<std::u16string, const InterfaceRow*> rows;
    for (const InterfaceRow& row : kInterfaces) rows[row.name] = &row;
    for (const Block& block : blocks) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(block.name));
        const InterfaceInfo* info = byName(block.name);
        ASSERT_NE(info, nullptr);
        // With at(), a block whose name has no row throws and fails the test, where operator[]
        // would insert a null pointer that is then read through.
        const size_t own = rows.at(block.name)->ownMembers;
        // Seeded with the opposite extremes, so the first member replaces both. If the loop met no
        // member, the seeds would remain and both expectations below would fail.
        DISPID low = INT32_MAX, high = INT32_MIN;
        // Own members are the tail of the table. For IQVLaserReqd that is 94 - 5 = 89, so the loop
        // covers entries 89 to 93. Were the table shorter than the own count, the unsigned
        // difference would wrap to a huge index and the loop would not run at all.
        for (size_t i = info->memberCount - own; i < info->memberCount; ++i) {
            // The minimum and maximum are taken over the whole tail because slot order need not be
            // id order: in IQVSCDReqd the ids 524 to 528 stand before 517.
            low = std::min(low, info->members[i].dispid);
            high = std::max(high, info->members[i].dispid);
        }
        EXPECT_EQ(low, block.first);
        EXPECT_EQ(high, block.last);
    }
    // The producer sides number theirs from 500 above bases that start at 1.
    for (const char16_t* name : {u"IQVDataProvider", u"IQVResultsProvider"}) {
        const InterfaceInfo* info = byName(name);
        // One side is made a std::u16string so that the characters are compared; two pointers to
        // equal literals need not be equal.
        const InterfaceInfo* base = byName(
            name == std::u16string(u"IQVDataProvider") ? u"IQVDataObject" : u"IQVResultsObject");
        EXPECT_EQ(base->members[0].dispid, 1);
        // The entry right after the inherited ones is the first own member: index 33 for
        // IQVDataProvider, whose first own member is Initialize, and index 32 for
        // IQVResultsProvider, where it is AppendResult.
        EXPECT_EQ(info->members[base->memberCount].dispid, 500);
    }
}

// Asks the derived interface's description for names declared at different depths, because a
// late-bound client has one IDispatch for the whole chain and does not know which level declares a
// member.
TEST(InterfaceTest, NamesResolveToTheirDispatchIdsThroughEveryLevelOfAChain) {
    struct Case {
        const char16_t* interfaceName;
        const char16_t* member;
        DISPID id;
    };
    // For IQVCCDReqd the rows climb all four levels: Load from the device, 148 from the system,
    // 204 from the detector and 364 from its own block. The name integrationtime is in lower case
    // on purpose, as lookup ignores case; the member tables spell it IntegrationTime.
    const Case cases[] = {
        {u"IQVCCDReqd", u"Load", 1},
        {u"IQVCCDReqd", u"GetDeviceConfigProperty", 148},
        {u"IQVCCDReqd", u"integrationtime", 204},
        {u"IQVCCDReqd", u"GetChipReadoutLocationAndDirection", 364},
        {u"IQVFilterWheelReqd", u"SetIndexPosition", 800},
        {u"IQVFilterWheelReqd", u"GetFilterInfo", 1100},
        {u"IQVLaserReqd", u"PowerPercentage", 2901},
        {u"IQVMonoReqd", u"GetSystemType", 644},
        {u"IQVDataProvider", u"GetRawData", 8},
        {u"IQVDataProvider", u"ClearEventMarkers", 530},
        {u"_IQVDeviceReqdEvents", u"Initialize", 1},
        {u"_IQVSystemReqdEvents", u"Initialized", 1},
        {u"_IQVDetectorEvents", u"AcquisitionStatus", 1},
        {u"_IQVSimpleDeviceEvents", u"SimpleEvent", 1},
    };
    for (const Case& c : cases) {
        const InterfaceInfo* info = byName(c.interfaceName);
        ASSERT_NE(info, nullptr);
        // The lookup takes an array of names, as IDispatch::GetIDsOfNames does, so a single name
        // is wrapped in an array of one.
        const char16_t* names[] = {c.member};
        // Starts as the id that stands for an unknown name, so a lookup that reported success
        // without writing an id would be caught by the second expectation.
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(idsOfNames(*info, names, 1, &id), S_OK) << kestrola::os::utf16ToUtf8(c.member);
        EXPECT_EQ(id, c.id) << kestrola::os::utf16ToUtf8(c.member);
    }
    // GetFilterInfo exists in the library, but in IQVFilterWheelReqd, a different branch below
    // IQVAccessoryReqd. The search must therefore stay inside the chain of the interface it was
    // given.
    const char16_t* missing[] = {u"GetFilterInfo"};
    DISPID id = 0;
    EXPECT_EQ(idsOfNames(infoOf<IQVLaserReqd>(), missing, 1, &id), DISP_E_UNKNOWNNAME);
}

// Checks what a late-bound call needs to convert its arguments. The return type is the value
// handed back as the call's result and is kept apart from the parameters; VT_EMPTY means that
// there is none.
TEST(InterfaceTest, MembersDescribeTheirParameterTypes) {
    // Id 3 is declared in IQVDeviceReqd and is looked up through IQVSystemReqd, so the inherited
    // entry must carry its full parameter description too.
    const MemberInfo* open = findMember(infoOf<IQVSystemReqd>(), 3, DISPATCH_METHOD);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(std::u16string(open->name), u"OpenCommunicationsEx");
    EXPECT_EQ(open->returnType, VT_EMPTY);
    // Asserted, since the lines below read the parameters up to index 6.
    ASSERT_EQ(open->paramCount, 7);
    EXPECT_EQ(open->params[0], VT_I4);  // qvCommType
    EXPECT_EQ(open->params[1], VT_I4);
    for (int i = 2; i < 7; ++i) EXPECT_EQ(open->params[i], VT_VARIANT);
    // Optional parameters are counted from the end: 5 of 7 are the VARIANTs at index 2 to 6, and
    // the two integers in front must be given.
    EXPECT_EQ(open->optionalCount, 5);

    // The string read is the call's result, while the by-reference integer stays a parameter that
    // the caller has to supply.
    const MemberInfo* read = findMember(infoOf<IQVDeviceReqd>(), 6, DISPATCH_METHOD);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->returnType, VT_BSTR);
    ASSERT_EQ(read->paramCount, 1);
    EXPECT_EQ(read->params[0], VT_BYREF | VT_I4);

    // A result that is an interface pointer is described as VT_DISPATCH, whatever the interface;
    // the MakeCopy call further down shows one arriving.
    const MemberInfo* result = findMember(infoOf<IQVCCDReqd>(), 319, DISPATCH_METHOD);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->returnType, VT_DISPATCH);

    const MemberInfo* busy = findMember(infoOf<IQVDetectorReqd>(), 200, DISPATCH_METHOD);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->returnType, VT_BOOL);

    // Both halves of a property share one id, so the kind has to be part of the search. Id 15
    // leads to two different entries here, and a search by id alone could not tell them apart.
    const MemberInfo* put = findMember(infoOf<IQVDeviceReqd>(), 15, DISPATCH_PROPERTYPUT);
    const MemberInfo* get = findMember(infoOf<IQVDeviceReqd>(), 15, DISPATCH_PROPERTYGET);
    ASSERT_TRUE(put && get);
    EXPECT_EQ(std::u16string(put->name), u"ErrDisplayMode");
    EXPECT_EQ(get->returnType, VT_I4);
}

// Detector members describe their own parameter types: the short values of
// the single-channel detector, the float coefficients, the interface
// arguments and results, the two chip sizes handed back, and the optional
// channel of the counting-data card.
TEST(InterfaceTest, DetectorMembersDescribeTheirParameterTypes) {
    struct Case {
        // A function and not a reference, so that the rows can hold plain infoOf instances; the
        // description is fetched when the row is checked.
        const InterfaceInfo& (*info)();
        DISPID id;
        uint16_t kind;
        // The type of the last out parameter when the member hands it back as its result. GetData
        // of the counting card takes an integer and a pointer in C++, and is described as one
        // VT_I4 parameter with a VT_I4 result.
        VARTYPE result;
        std::vector<VARTYPE> params;
        // How many parameters, counted from the end, a caller may leave out.
        int optional;
    };
    // Member 316 shows the limit of the result rule: it hands back two sizes, so both stay
    // by-reference parameters and the result is VT_EMPTY. Enumerations appear as VT_I4, as for the
    // command of 2816, and interface pointers as VT_DISPATCH.
    const Case cases[] = {
        {&infoOf<IQVDetectorReqd>, 201, DISPATCH_METHOD, VT_EMPTY, {VT_BOOL}, 0},
        {&infoOf<IQVDetectorReqd>, 202, DISPATCH_METHOD, VT_EMPTY, {VT_BYREF | VT_VARIANT}, 0},
        {&infoOf<IQVDetectorReqd>, 205, DISPATCH_METHOD, VT_I4, {VT_BYREF | VT_BSTR}, 0},
        {&infoOf<IQVDetectorReqd>, 213, DISPATCH_METHOD, VT_R8, {VT_I4}, 0},
        {&infoOf<IQVCCDReqd>, 302, DISPATCH_METHOD, VT_EMPTY,
         {VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4}, 0},
        {&infoOf<IQVCCDReqd>, 316, DISPATCH_METHOD, VT_EMPTY, {VT_BYREF | VT_I4, VT_BYREF | VT_I4}, 0},
        {&infoOf<IQVCCDReqd>, 324, DISPATCH_METHOD, VT_EMPTY, {VT_DISPATCH, VT_BOOL}, 0},
        {&infoOf<IQVCCDReqd>, 326, DISPATCH_METHOD, VT_DISPATCH, {VT_DISPATCH, VT_I4, VT_I4}, 0},
        {&infoOf<IQVCCDReqd>, 331, DISPATCH_METHOD, VT_EMPTY, {VT_BYREF | VT_DISPATCH}, 0},
        {&infoOf<IQVCCDReqd>, 351, DISPATCH_METHOD, VT_R4, {}, 0},
        {&infoOf<IQVSCDReqd>, 509, DISPATCH_PROPERTYGET, VT_I2, {}, 0},
        {&infoOf<IQVSCDReqd>, 531, DISPATCH_METHOD, VT_BSTR, {VT_I2}, 0},
        {&infoOf<IQVZRWPMTReqd>, 1909, DISPATCH_METHOD, VT_EMPTY, {VT_BYREF | VT_I2, VT_BYREF | VT_BSTR}, 0},
        {&infoOf<IQVTCSPCdataReqd>, 2808, DISPATCH_PROPERTYGET, VT_BOOL, {VT_I4}, 0},
        {&infoOf<IQVTCSPCdataReqd>, 2812, DISPATCH_METHOD, VT_I4, {VT_I4}, 1},
        {&infoOf<IQVTCSPCdataReqd>, 2813, DISPATCH_METHOD, VT_EMPTY, {VT_I4, VT_I4}, 0},
        {&infoOf<IQVTCSPCdataReqd>, 2816, DISPATCH_METHOD, VT_I4, {VT_I4, VT_I4}, 1},
        {&infoOf<_IQVDetectorEvents>, 1, DISPATCH_METHOD, VT_EMPTY, {VT_I4}, 0},
    };
    for (const Case& c : cases) {
        const MemberInfo* member = findMember(c.info(), c.id, c.kind);
        ASSERT_NE(member, nullptr) << c.id;
        // Comes after the null check because it reads the member's name.
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(member->name));
        EXPECT_EQ(member->returnType, c.result);
        // Stops before the loop on a wrong count; otherwise the loop could read past the
        // parameters the member describes.
        ASSERT_EQ(member->paramCount, c.params.size());
        for (size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(member->params[i], c.params[i]) << i;
        EXPECT_EQ(member->optionalCount, c.optional);
    }
}

// A units converter that knows nanometres and angstroms.
class FakeConverter final
    : public Object<DispatchImpl<kestrola::hw::testing::NotImplementedConverter<>, FakeConverter>> {
public:
    // Names the interface whose member table stands behind late binding: the test calls members by
    // the names in it and expects its 13 entries from the type information.
    static const InterfaceInfo& dispatchInfo() { return infoOf<IQVConverter>(); }

    // Works on a double whatever numeric type came in. Nanometres to angstroms multiplies by 10,
    // so 532.0 becomes 5320.0; equal units pass the number through; another pair is refused with
    // E_INVALIDARG. On both failure paths the out parameter is left unwritten.
    HRESULT Convert(VARIANT sourceVal, qvUnits from, qvUnits to, VARIANT* converted) override {
        Variant value(sourceVal);
        // Has to come before the arithmetic: dblVal is the valid member of the union only once the
        // type is VT_R8.
        if (FAILED(value.changeType(VT_R8))) return DISP_E_TYPEMISMATCH;
        if (from == qvuNanometers && to == qvuAngstroms)
            value.dblVal *= 10;
        else if (from != to)
            return E_INVALIDARG;
        value.detach(converted);
        return S_OK;
    }
    // An unknown text is not a failure here: the call succeeds and hands back qvuUndefined. The
    // comparison is exact, so "NM" counts as unknown, although member names are matched without
    // regard to case.
    HRESULT GetUnitsFromString(BSTR text, qvUnits* units) override {
        *units = bstrView(text) == u"nm" ? qvuNanometers : qvuUndefined;
        return S_OK;
    }
    // Both values are out parameters and neither is the call's result, so a late-bound caller has
    // to pass two references.
    HRESULT GetFirstQVUnits(qvUnits* units, VARIANT* text) override {
        *units = qvuNanometers;
        Variant(u"nm").detach(text);
        return S_OK;
    }
};

// Expands to a whole function body, so a declaration followed by this macro is already a
// definition. The semicolon written after each use is an empty member declaration, which C++
// allows.
#define NOT_USED_HERE \
    { return E_NOTIMPL; }

// A results object: a few members answer, the others are not used here.
class FakeResults final : public Object<DispatchImpl<IQVResultsProvider, FakeResults>> {
public:
    // Describes the derived interface, whose table begins with IQVResultsObject's members; this is
    // how base members are reached through the same IDispatch.
    static const InterfaceInfo& dispatchInfo() { return infoOf<IQVResultsProvider>(); }

    std::u16string description;
    // Holds the appended results through ComPtr, so they are released together with this object.
    std::vector<ComPtr<IQVResultsObject>> appended;
    // Kept as a whole variant, not as a number, so that a test can tell an argument that was left
    // out from one that was given.
    Variant lastCycles;
    // Starts as undefined, so a later value shows that SetProperty was reached.
    qvResultsProperty lastProperty = qvRPUndefined;

    HRESULT Save(BSTR) override NOT_USED_HERE;
    HRESULT Load(BSTR) override NOT_USED_HERE;
    HRESULT GetFirstDataObject(IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetNextDataObject(IQVDataObject**) override NOT_USED_HERE;
    HRESULT get_FileType(qvSupportedFileType* type) override {
        *type = qvSPC;
        return S_OK;
    }
    HRESULT put_FileType(qvSupportedFileType) override NOT_USED_HERE;
    // The write half of Description. The read half below shares its dispatch id, and the kind of
    // call decides which of the two runs.
    HRESULT put_Description(BSTR text) override {
        description = bstrView(text);
        return S_OK;
    }
    // Allocates a new string for each call, because under COM rules the caller frees a BSTR it
    // receives through an out parameter.
    HRESULT get_Description(BSTR* text) override {
        *text = allocBstr(description);
        return S_OK;
    }
    HRESULT DumpToFile(BSTR) override NOT_USED_HERE;
    HRESULT DoOperation(qvOperation, VARIANT, VARIANT) override NOT_USED_HERE;
    HRESULT get_DataObjectCount(int32_t*) override NOT_USED_HERE;
    HRESULT InterpretAsImage(int32_t, int32_t, VARIANT*) override NOT_USED_HERE;
    HRESULT GetDataObjectByIndex(int32_t, IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetProperty(qvResultsProperty, VARIANT*) override NOT_USED_HERE;
    HRESULT get_CurrentCycle(int32_t*) override NOT_USED_HERE;
    // Hands back the object itself in place of a copy, which lets the test recognise the result by
    // identity.
    HRESULT MakeCopy(IQVResultsObject** copy) override {
        *copy = this;
        // An interface pointer handed out must carry a reference for its receiver. Without this
        // one, the caller's later release would take away a reference that belongs to somebody
        // else and the object could be destroyed while still in use.
        AddRef();
        return S_OK;
    }
    HRESULT AppendOverlayFile(BSTR, BSTR) override NOT_USED_HERE;
    HRESULT GetFirstOverlay(VARIANT*, IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetNextOverlay(VARIANT*, IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetFirstDataObjectFromDataSet(int32_t, IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetNextDataObjectFromDataSet(int32_t, IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetDataSetName(int32_t, double*) override NOT_USED_HERE;
    HRESULT GetFirstRawDataObject(IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetNextRawDataObject(IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetFirstDataObjectByCycle(int32_t, IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetNextDataObjectByCycle(int32_t, IQVDataObject**) override NOT_USED_HERE;
    HRESULT FinalizeResult() override NOT_USED_HERE;
    HRESULT GetFirstDataSource(VARIANT*) override NOT_USED_HERE;
    HRESULT GetNextDataSource(VARIANT*) override NOT_USED_HERE;
    HRESULT GetFirstDataObjectBySource(VARIANT, IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetNextDataObjectBySource(VARIANT, IQVDataObject**) override NOT_USED_HERE;
    HRESULT GetSourceCount(int32_t* count) override {
        *count = static_cast<int32_t>(appended.size());
        return S_OK;
    }
    // Receives a typed pointer although late-bound callers pass a plain IDispatch; the dispatch
    // layer asks the argument for IQVResultsObject before this runs.
    HRESULT AppendResult(IQVResultsObject* result) override {
        appended.emplace_back(result);
        return S_OK;
    }
    HRESULT AppendDataObject(IQVDataObject*, VARIANT) override NOT_USED_HERE;
    HRESULT GetDataObjectById(VARIANT, IQVDataObject**, VARIANT) override NOT_USED_HERE;
    HRESULT WriteExperimentInfo(BSTR) override NOT_USED_HERE;
    // The argument is optional in the interface. Left out by a late-bound caller, it arrives as a
    // variant marked missing and is stored as such.
    HRESULT Initialize(VARIANT numCycles) override {
        lastCycles = Variant(numCycles);
        return S_OK;
    }
    HRESULT Clear() override NOT_USED_HERE;
    HRESULT MakeFakeResult(qvDataObjectDataFormat, int32_t, int32_t,
                           int32_t*) override NOT_USED_HERE;
    // Records which property was named and ignores the value.
    HRESULT SetProperty(qvResultsProperty property, VARIANT) override {
        lastProperty = property;
        return S_OK;
    }
    HRESULT AppendUpdate(IQVResultsObject*) override NOT_USED_HERE;
    // The two halves of CurrentCycle sit in different interfaces: the read half is member 14 of
    // IQVResultsObject, this write half is member 509 of IQVResultsProvider.
    HRESULT put_CurrentCycle(int32_t) override NOT_USED_HERE;
    HRESULT get_CycleCount(int32_t*) override NOT_USED_HERE;
    HRESULT GlueResult(IQVResultsObject*, qvGlueDataMode, VARIANT) override NOT_USED_HERE;
    HRESULT AppendRawDataObject(IQVDataObject*, VARIANT) override NOT_USED_HERE;
    HRESULT GroupDataObjects() override NOT_USED_HERE;
};

// From here on the object is used through IDispatch alone, so each call passes through the name
// lookup, the argument conversion and the result conversion.
TEST(LateBindingTest, ConverterMembersAreCalledByNameWithEnumerationArguments) {
    auto converter = makeObject<FakeConverter>();
    IDispatch* dispatch = converter.get();

    // Arguments are listed in the order of the declaration: value, source unit, target unit. The
    // enumerations travel as 32-bit integers, which is why they are cast.
    std::vector<Variant> args{Variant(532.0), Variant(int32_t(qvuNanometers)),
                              Variant(int32_t(qvuAngstroms))};
    Variant result;
    // The fourth C++ parameter of Convert is its result, so it is not in the argument list and
    // comes back through the last argument of callMethod.
    ASSERT_EQ(callMethod(dispatch, u"Convert", args, result.put()), S_OK);
    EXPECT_EQ(result.vt, VT_R8);
    EXPECT_DOUBLE_EQ(result.dblVal, 5320.0);

    // An enumeration result arrives as a 32-bit integer.
    std::vector<Variant> text{Variant(u"nm")};
    // The name is in lower case and still reaches GetUnitsFromString, as names are matched without
    // regard to case in calls too.
    ASSERT_EQ(callMethod(dispatch, u"getunitsfromstring", text, result.put()), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, qvuNanometers);

    // Out parameters are written through the caller's references.
    int32_t units = 0;
    Variant unitsText;
    // Each reference carries the type that the member writes: VT_I4 for the enumeration and
    // VT_VARIANT for a variant that receives the text.
    std::vector<Variant> refs{Variant::byRef(VT_I4, &units),
                              Variant::byRef(VT_VARIANT, &unitsText)};
    ASSERT_EQ(callMethod(dispatch, u"GetFirstQVUnits", refs), S_OK);
    EXPECT_EQ(units, qvuNanometers);
    EXPECT_EQ(bstrView(unitsText.bstrVal), u"nm");

    // A member's own failure comes back as an exception with its status.
    std::vector<Variant> bad{Variant(1.0), Variant(int32_t(qvuNanometers)),
                             Variant(int32_t(qvuSeconds))};
    EXCEPINFO exception;
    // Two statuses are at work: the invocation reports DISP_E_EXCEPTION, and the member's own code
    // is found in the scode field. A caller looking only at the return value would not learn the
    // reason.
    EXPECT_EQ(invokeByName(dispatch, u"Convert", DISPATCH_METHOD, bad, nullptr, &exception),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_INVALIDARG);
    // The strings in an EXCEPINFO belong to the caller that received it, so they have to be
    // released here.
    clearExcepInfo(&exception);

    ComPtr<ITypeInfo> type;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, type.put()), S_OK);
    uint32_t count = 0;
    type->GetMemberCount(&count);
    // Equals the member count of IQVConverter in kInterfaces, IDispatch's own methods not
    // included.
    EXPECT_EQ(count, 13u);
}

// Covers the conversions that an interface chain adds: interface arguments and results, members of
// the base, a missing argument and an enumeration given as text.
TEST(LateBindingTest, ResultsProviderReachesItsBaseMembersAndTakesInterfaceArguments) {
    auto results = makeObject<FakeResults>();
    auto other = makeObject<FakeResults>();
    IDispatch* dispatch = static_cast<IQVResultsProvider*>(results.get());

    // An interface argument is asked for the interface the member takes.
    std::vector<Variant> append{Variant(static_cast<IDispatch*>(other.get()))};
    ASSERT_EQ(callMethod(dispatch, u"AppendResult", append), S_OK);
    ASSERT_EQ(results->appended.size(), 1u);
    // Compares object identity, since two interface pointers to the same COM object need not be
    // equal as addresses.
    EXPECT_TRUE(isSameObject(results->appended[0].get(), other.get()));

    // An object that does not answer it is a type mismatch of that argument.
    auto converter = makeObject<FakeConverter>();
    std::vector<Variant> wrong{Variant(static_cast<IDispatch*>(converter.get()))};
    // Seeded with a value that is no position in the list, so reading 0 afterwards proves that the
    // call wrote it.
    uint32_t argErr = 99;
    // The converter is a working dispatch object but does not implement IQVResultsObject. The call
    // is turned down while its arguments are converted, so AppendResult does not run; the source
    // count of 1 checked below confirms it.
    EXPECT_EQ(
        invokeByName(dispatch, u"AppendResult", DISPATCH_METHOD, wrong, nullptr, nullptr, &argErr),
        DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);

    // Members of the base interface, through the derived one.
    Variant count;
    // Declared in IQVResultsObject with id 31 and called through the provider's IDispatch; the
    // count is still that of the one accepted result.
    ASSERT_EQ(callMethod(dispatch, u"GetSourceCount", {}, count.put()), S_OK);
    EXPECT_EQ(count.lVal, 1);
    ASSERT_EQ(putProperty(dispatch, u"Description", Variant(u"Raman, 532 nm")), S_OK);
    Variant description;
    // Uses the same name as the write before it; the two calls differ in kind and so reach
    // get_Description instead of put_Description.
    ASSERT_EQ(getProperty(dispatch, u"Description", description.put()), S_OK);
    EXPECT_EQ(bstrView(description.bstrVal), u"Raman, 532 nm");
    Variant fileType;
    ASSERT_EQ(getProperty(dispatch, u"FileType", fileType.put()), S_OK);
    EXPECT_EQ(fileType.lVal, qvSPC);

    // An interface result travels as a dispatch object.
    Variant copy;
    ASSERT_EQ(callMethod(dispatch, u"MakeCopy", {}, copy.put()), S_OK);
    ASSERT_EQ(copy.vt, VT_DISPATCH);
    // Holds because FakeResults::MakeCopy hands back itself. The variant owns the reference added
    // there.
    EXPECT_TRUE(isSameObject(copy.pdispVal, results.get()));

    // An optional argument may be left out; an enumeration converts from text.
    ASSERT_EQ(callMethod(dispatch, u"Initialize", {}), S_OK);
    EXPECT_TRUE(results->lastCycles.isMissing());
    // The text "7" is converted to the enumeration's integer, which is qvRPDataSetCount. The
    // second argument has to be present but is ignored by the fake.
    std::vector<Variant> property{Variant(u"7"), Variant(1.5)};
    ASSERT_EQ(callMethod(dispatch, u"SetProperty", property), S_OK);
    EXPECT_EQ(results->lastProperty, qvRPDataSetCount);
}

// A system device whose Shutdown keeps the time it was given.
using SystemMembers = kestrola::hw::testing::NotImplementedSystem<IQVSystemReqd>;
// The base supplies the rest of the device and system members, so three overrides are enough to
// make an object.
class FakeSystem final : public Object<DispatchImpl<SystemMembers, FakeSystem>> {
public:
    static const InterfaceInfo& dispatchInfo() { return infoOf<IQVSystemReqd>(); }

    // Starts at -1, which is neither the 250 nor the 0 that the test expects, so each expectation
    // depends on a call having arrived.
    int32_t shutdownWait = -1;
    std::u16string description;

    HRESULT Shutdown(int32_t msToWait) override {
        shutdownWait = msToWait;
        return S_OK;
    }
    HRESULT put_Description(BSTR text) override {
        description = bstrView(text);
        return S_OK;
    }
    HRESULT get_Description(BSTR* text) override {
        *text = allocBstr(description);
        return S_OK;
    }
};

// One member as clients bind it: name, dispatch id and kind ('m' method,
// 'g' property read, 'p' property write).
struct Slot {
    const char16_t* name;
    DISPID id;
    // ExpectOwnMembers treats a letter other than 'g' and 'p' as a method.
    char kind;
};

// The members of `info` from slot `firstSlot` on (a slot counts IDispatch's
// seven first) are `own`, in order, and no member follows them.
void ExpectOwnMembers(const InterfaceInfo& info, size_t firstSlot, const Slot* own, size_t count) {
    SCOPED_TRACE(kestrola::os::utf16ToUtf8(info.name));
    // Fixes the end of the table and bounds the loop at once. For IQVFilterWheelReqd 97 + 7 equals
    // 102 + 2; the last entry read is then index 96, the table's last. The assertion leaves this
    // helper only, so the calling test goes on with its next interface.
    ASSERT_EQ(info.memberCount + 7, firstSlot + count) << "slots in all";
    for (size_t j = 0; j < count; ++j) {
        // Turns a slot into a table index by taking off IDispatch's seven, so slot 102 is entry
        // 95. firstSlot must be at least 7, or the unsigned subtraction would wrap.
        const MemberInfo& member = info.members[firstSlot - 7 + j];
        SCOPED_TRACE(firstSlot + j);
        // An exact comparison, letter case included, although lookups by name ignore case; the
        // tables therefore keep spellings such as "enabled" as they are.
        EXPECT_EQ(std::u16string(member.name), own[j].name);
        EXPECT_EQ(member.dispid, own[j].id);
        // Both halves of a property have the same name and id, so this is the check that notices
        // when a read and a write have changed places.
        const auto kind = own[j].kind == 'g'   ? DISPATCH_PROPERTYGET
                          : own[j].kind == 'p' ? DISPATCH_PROPERTYPUT
                                               : DISPATCH_METHOD;
        EXPECT_EQ(member.kind, kind);
    }
}

// The device and system interfaces member by member, in slot order: name,
// dispatch id and kind ('m' method, 'g' get, 'p' put), as clients bind them.
TEST(InterfaceTest, DeviceAndSystemMembersKeepTheirSlotsAndDispatchIds) {
    // The order is that of the slots and must not be tidied: ErrDisplayMode has its write half
    // before its read half, while Name has them the other way round. Swapping a pair would send a
    // client that binds by slot to the wrong half.
    const Slot device[] = {
        {u"Load", 1, 'm'}, {u"Save", 2, 'm'}, {u"OpenCommunicationsEx", 3, 'm'},
        {u"OpenCommunications", 4, 'm'}, {u"SendString", 5, 'm'}, {u"ReadString", 6, 'm'},
        {u"PassThruSendTerminationCharacter", 7, 'g'}, {u"PassThruSendTerminationCharacter", 7, 'p'},
        {u"FirmwareVersion", 8, 'g'}, {u"Emulating", 9, 'g'}, {u"Name", 10, 'g'}, {u"Name", 10, 'p'},
        {u"CloseCommunications", 11, 'm'}, {u"Initialize", 12, 'm'}, {u"LastError", 13, 'g'},
        {u"Uninitialize", 14, 'm'}, {u"ErrDisplayMode", 15, 'p'}, {u"ErrDisplayMode", 15, 'g'},
        {u"SupportFilesPath", 18, 'g'}, {u"SupportFilesPath", 18, 'p'}, {u"ReadCommSetting", 19, 'm'},
        {u"UpdateCommSetting", 20, 'm'}, {u"CheckLightPath", 21, 'm'}, {u"WriteI2C", 22, 'm'},
        {u"ReadI2C", 23, 'm'}, {u"InitializeComplete", 24, 'g'}, {u"ValidateHW", 25, 'm'},
        {u"SerialNumber", 26, 'g'}, {u"GetComponentVersion", 27, 'm'},
    };
    // The ids skip 102, 106 and 107 but the slots have no holes: 53 ids and three read and write
    // pairs fill 56 slots.
    const Slot system[] = {
        {u"Configure", 100, 'm'}, {u"Setup", 101, 'm'}, {u"Uniqueid", 103, 'g'}, {u"Uniqueid", 103, 'p'},
        {u"DeviceClass", 104, 'g'}, {u"DeviceType", 105, 'g'}, {u"GetFirstSupportedUnits", 108, 'm'},
        {u"GetNextSupportedUnits", 109, 'm'}, {u"GetDefaultUnits", 110, 'm'},
        {u"SetDefaultUnits", 111, 'm'}, {u"GetConverterReference", 112, 'm'},
        {u"ControllerChannelIndex", 113, 'g'}, {u"ControllerChannelIndex", 113, 'p'},
        {u"GetFirstControllerOperation", 114, 'm'}, {u"GetNextControllerOperation", 115, 'm'},
        {u"SetControllerOperationValue", 116, 'm'}, {u"GetControllerOperationValue", 117, 'm'},
        {u"IsControllerOperationSupported", 118, 'm'}, {u"GetFirstOperatingMode", 119, 'm'},
        {u"GetNextOperatingMode", 120, 'm'}, {u"GetOperatingModeValue", 121, 'm'},
        {u"SetOperatingModeValue", 122, 'm'}, {u"IsOperatingModeSupported", 123, 'm'},
        {u"GetFirstSupportedInputTriggerAddress", 124, 'm'}, {u"GetNextSupportedInputTriggerAddress", 125, 'm'},
        {u"GetFirstSupportedInputTriggerEvent", 126, 'm'}, {u"GetNextSupportedInputTriggerEvent", 127, 'm'},
        {u"GetFirstSupportedInputTriggerSignalType", 128, 'm'},
        {u"GetNextSupportedInputTriggerSignalType", 129, 'm'}, {u"EnableInputTrigger", 130, 'm'},
        {u"DisableInputTrigger", 131, 'm'}, {u"DisableAllInputTriggers", 132, 'm'},
        {u"GetFirstSupportedOutputTriggerAddress", 133, 'm'},
        {u"GetNextSupportedOutputTriggerAddress", 134, 'm'},
        {u"GetFirstSupportedOutputTriggerEvent", 135, 'm'}, {u"GetNextSupportedOutputTriggerEvent", 136, 'm'},
        {u"GetFirstSupportedOutputTriggerSignalType", 137, 'm'},
        {u"GetNextSupportedOutputTriggerSignalType", 138, 'm'}, {u"EnableOutputTrigger", 139, 'm'},
        {u"DisableOutputTrigger", 140, 'm'}, {u"DisableAllOutputTriggers", 141, 'm'},
        {u"IsInputTriggerSupported", 142, 'm'}, {u"IsOutputTriggerSupported", 143, 'm'},
        {u"IsInputTriggerEnabled", 144, 'm'}, {u"IsOutputTriggerEnabled", 145, 'm'},
        {u"Shutdown", 146, 'm'}, {u"Description", 147, 'g'}, {u"Description", 147, 'p'},
        {u"GetDeviceConfigProperty", 148, 'm'}, {u"SetDeviceConfigProperty", 149, 'm'},
        {u"SetDeviceAddress", 150, 'm'}, {u"GetDeviceAddress", 151, 'm'}, {u"RebootDevice", 152, 'm'},
        {u"CanDeviceChangeAddress", 153, 'm'}, {u"TalkUSB", 154, 'm'},
        {u"SoftwareAssertHardwareTrigger", 155, 'm'},
    };
    // The system interface's table starts with the device's members, so the two lists are joined
    // in that order and checked from slot 7. Together they have 85 entries and end at slot 91.
    std::vector<Slot> all(std::begin(device), std::end(device));
    all.insert(all.end(), std::begin(system), std::end(system));
    ExpectOwnMembers(infoOf<IQVSystemReqd>(), 7, all.data(), all.size());
}

// The self-test interface and the device events, member by member in slot
// order, with the parameters every event hands over: a status or update
// code and the event's description object.
TEST(InterfaceTest, SelfTestAndDeviceEventMembersKeepTheirSlotsAndParameters) {
    const Slot selfTest[] = {{u"Test", 1, 'm'}, {u"ValidateConfigs", 2, 'm'}};
    ExpectOwnMembers(infoOf<IQVRT>(), 7, selfTest, std::size(selfTest));
    // Both members share one signature: a string in, a string handed back by reference, and a
    // truth value as the result.
    for (DISPID id : {1, 2}) {
        const MemberInfo* test = findMember(infoOf<IQVRT>(), id, DISPATCH_METHOD);
        ASSERT_NE(test, nullptr);
        EXPECT_EQ(test->returnType, VT_BOOL);
        ASSERT_EQ(test->paramCount, 2);
        EXPECT_EQ(test->params[0], VT_BSTR);
        EXPECT_EQ(test->params[1], VT_BYREF | VT_BSTR);
    }
    const Slot device[] = {{u"Initialize", 1, 'm'}, {u"OperationStatus", 2, 'm'},
                           {u"Update", 3, 'm'}, {u"CriticalError", 4, 'm'}};
    // Differs from the device events in the first name alone, Initialized in place of Initialize.
    // A sink that binds by id sees no difference; one that binds by name does.
    const Slot system[] = {{u"Initialized", 1, 'm'}, {u"OperationStatus", 2, 'm'},
                           {u"Update", 3, 'm'}, {u"CriticalError", 4, 'm'}};
    ExpectOwnMembers(infoOf<_IQVDeviceReqdEvents>(), 7, device, std::size(device));
    ExpectOwnMembers(infoOf<_IQVSystemReqdEvents>(), 7, system, std::size(system));
    // Pointers are listed because an initializer list cannot hold references.
    for (const InterfaceInfo* events : {&infoOf<_IQVDeviceReqdEvents>(), &infoOf<_IQVSystemReqdEvents>()})
        for (DISPID id = 1; id <= 4; ++id) {
            SCOPED_TRACE(kestrola::os::utf16ToUtf8(events->name) + " " + std::to_string(id));
            const MemberInfo* event = findMember(*events, id, DISPATCH_METHOD);
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->returnType, VT_EMPTY);
            // Asserted before the two parameters are read. The first is the code and the second
            // the description object, and a sink declared with another order would misread both.
            ASSERT_EQ(event->paramCount, 2);
            EXPECT_EQ(event->params[0], VT_I4);
            EXPECT_EQ(event->params[1], VT_DISPATCH);
        }
    const Slot simple[] = {{u"SimpleEvent", 1, 'm'}};
    ExpectOwnMembers(infoOf<_IQVSimpleDeviceEvents>(), 7, simple, std::size(simple));
    EXPECT_EQ(findMember(infoOf<_IQVSimpleDeviceEvents>(), 1, DISPATCH_METHOD)->paramCount, 0);
    // An interface without members of its own is valid: it has an identity and IDispatch's
    // methods, and its table is empty.
    EXPECT_EQ(infoOf<IQVSimpleDevice>().memberCount, 0u);
}

// The own members of the monochromator interface and of the implemented
// accessory chain, member by member in slot order, as clients bind them.
TEST(InterfaceTest, MonoAndAccessoryMembersKeepTheirSlotsAndDispatchIds) {
    // Ids 609, 610 and 618 are unused. From BacklashEnabled on, the properties have their write
    // half first, while SlitMotorSpeed has its read half first.
    const Slot mono[] = {
        {u"MovetoGrating", 601, 'm'}, {u"GetCurrentGrating", 602, 'm'},
        {u"MovetoWavelength", 603, 'm'}, {u"GetCurrentWavelength", 604, 'm'},
        {u"Calibrate", 605, 'm'}, {u"MovetoSlitWidth", 606, 'm'},
        {u"GetCurrentSlitWidth", 607, 'm'}, {u"CalibrateSlitWidth", 608, 'm'},
        {u"IsBusy", 611, 'm'}, {u"MovetoMirrorPosition", 612, 'm'},
        {u"GetCurrentMirrorPosition", 613, 'm'}, {u"OpenShutter", 614, 'm'},
        {u"CloseShutter", 615, 'm'}, {u"GetCurrentShutterPosition", 616, 'm'},
        {u"Stop", 617, 'm'}, {u"SlitMotorSpeed", 619, 'g'}, {u"SlitMotorSpeed", 619, 'p'},
        {u"GetGratingMotorSpeeds", 620, 'm'}, {u"SetGratingMotorSpeeds", 621, 'm'},
        {u"IsReady", 622, 'm'}, {u"SetQVLoggerProperties", 623, 'm'},
        {u"IsSubItemInstalled", 624, 'm'}, {u"GetCurrentGratingWithDetails", 625, 'm'},
        {u"MovetoTurret", 626, 'm'}, {u"GetCurrentTurret", 627, 'm'},
        {u"IsTargetWithinLimits", 628, 'm'}, {u"SetShutterToAuto", 629, 'm'},
        {u"SetMonoToManual", 630, 'm'}, {u"IsFixedPosition", 631, 'm'},
        {u"GetFixedPosition", 632, 'm'}, {u"BacklashEnabled", 633, 'p'},
        {u"BacklashEnabled", 633, 'g'}, {u"LateralDetectorId", 634, 'p'},
        {u"LateralDetectorId", 634, 'g'}, {u"AxialDetectorId", 635, 'p'},
        {u"AxialDetectorId", 635, 'g'}, {u"SetActiveLayout", 636, 'm'},
        {u"GetActiveLayout", 637, 'm'}, {u"LateralIntermediateDetectorId", 638, 'p'},
        {u"LateralIntermediateDetectorId", 638, 'g'}, {u"AxialIntermediateDetectorId", 639, 'p'},
        {u"AxialIntermediateDetectorId", 639, 'g'}, {u"MonoLaserPowerRate", 640, 'p'},
        {u"MonoLaserPowerRate", 640, 'g'}, {u"MonoLaserEnable", 641, 'p'},
        {u"MonoLaserEnable", 641, 'g'}, {u"GetInterlockLidStatus", 642, 'm'},
        {u"GetKeySwitchStatus", 643, 'm'}, {u"GetSystemType", 644, 'm'},
    };
    // These four entries are read-only properties, so each id takes a single slot.
    const Slot accessory[] = {
        {u"AccessoryClass", 700, 'g'}, {u"AccessoryType", 701, 'g'},
        {u"AccessoryBusy", 702, 'g'}, {u"AccessoryReady", 703, 'g'},
    };
    const Slot index[] = {
        {u"SetIndexPosition", 800, 'm'}, {u"GetIndexPosition", 801, 'm'},
        {u"GetIndexMinPosition", 802, 'm'}, {u"GetIndexMaxPosition", 803, 'm'},
        {u"GetExtendedPositionInfo", 804, 'm'}, {u"SetExtendedPositionInfo", 805, 'm'},
    };
    const Slot wheel[] = {{u"GetFilterInfo", 1100, 'm'}, {u"SetFilterInfo", 1101, 'm'}};
    // PowerPercentage takes two of the five slots, so the method with id 2902 is at slot 99 and
    // not at 98.
    const Slot laser[] = {
        {u"GetVersion", 2900, 'm'}, {u"PowerPercentage", 2901, 'g'}, {u"PowerPercentage", 2901, 'p'},
        {u"SetEmissionLightOn", 2902, 'm'}, {u"SetEmissionLightOff", 2903, 'm'},
    };
    const struct {
        const InterfaceInfo& info;
        // IDispatch's 7 methods plus all inherited entries. Interfaces directly on IQVSystemReqd
        // start at 7 + 29 + 56 = 92, those on IQVAccessoryReqd 4 later at 96, and those on
        // IQVAccIndexReqd another 6 later at 102. A member added to a base moves these numbers for
        // each interface below it.
        size_t firstSlot;
        const Slot* slots;
        size_t count;
    } interfaces[] = {
        {infoOf<IQVMonoReqd>(), 92, mono, std::size(mono)},
        {infoOf<IQVAccessoryReqd>(), 92, accessory, std::size(accessory)},
        {infoOf<IQVAccIndexReqd>(), 96, index, std::size(index)},
        {infoOf<IQVFilterWheelReqd>(), 102, wheel, std::size(wheel)},
        {infoOf<IQVLaserReqd>(), 96, laser, std::size(laser)},
    };
    for (const auto& face : interfaces) ExpectOwnMembers(face.info, face.firstSlot, face.slots, face.count);
}

// The accessory interfaces that only outside implementers give, member by
// member from their first own slot, as such a component binds them.
TEST(InterfaceTest, DeclaredAccessoryMembersKeepTheirSlotsAndDispatchIds) {
    // clang-format off
    const Slot slotsAccStepper[] = {
        {u"SetStepperPosition", 900, 'm'}, {u"GetStepperPosition", 901, 'm'},
        {u"GetStepperMinPosition", 902, 'm'}, {u"GetStepperMaxPosition", 903, 'm'}
    };
    // Of the two properties, On can be read and written while Auto is read-only, so 12 ids fill 13
    // slots.
    const Slot slotsLightSource[] = {
        {u"GetFirstAvailableLampType", 1001, 'm'}, {u"GetNextAvailableLampType", 1002, 'm'},
        {u"GetCurrentLamp", 1003, 'm'}, {u"SetCurrentLamp", 1004, 'm'}, {u"SetOperatingFrequency",
        1005, 'm'}, {u"GetOperatingFrequency", 1006, 'm'}, {u"On", 1007, 'g'}, {u"On", 1007, 'p'},
        {u"Auto", 1008, 'g'}, {u"SetLampInfo", 1009, 'm'}, {u"GetLampInfo", 1010, 'm'},
        {u"SetLampSyncDelay", 1011, 'm'}, {u"SetLampSyncInternal", 1012, 'm'}
    };
    const Slot slotsXYStage[] = {
        {u"SetXPosition", 1200, 'm'}, {u"SetYPosition", 1201, 'm'}, {u"GetXPosition", 1202, 'm'},
        {u"GetYPosition", 1203, 'm'}, {u"GetMinXPosition", 1204, 'm'}, {u"GetMaxXPosition", 1205,
        'm'}, {u"GetMinYPosition", 1206, 'm'}, {u"GetMaxYPosition", 1207, 'm'}, {u"GetFirstPlate",
        1208, 'm'}, {u"GetNextPlate", 1209, 'm'}, {u"GetCurrentPlate", 1210, 'm'},
        {u"SetCurrentPlate", 1211, 'm'}, {u"GetCurrentPlateProperty", 1212, 'm'}, {u"SetPlateInfo",
        1213, 'm'}, {u"SetStageInfo", 1214, 'm'}, {u"GetStageInfo", 1215, 'm'}, {u"GetXPosition_SS",
        1216, 'm'}, {u"GetYPosition_SS", 1217, 'm'}, {u"SetXPosition_SS", 1218, 'm'},
        {u"SetYPosition_SS", 1219, 'm'}, {u"SetHomePosition", 1220, 'm'}
    };
    // Id 1302 is unused, yet Calibrate follows directly in the next slot.
    const Slot slotsSampleChanger[] = {
        {u"SetDSP", 1300, 'm'}, {u"GetSampleType", 1301, 'm'}, {u"Calibrate", 1303, 'm'}
    };
    const Slot slotsPolarizer[] = {
        {u"Enable", 1400, 'm'}, {u"Disable", 1401, 'm'}, {u"DefinePosition", 1402, 'm'},
        {u"SetPosition", 1403, 'm'}, {u"GetPosition", 1404, 'm'}, {u"IsDisabled", 1405, 'm'},
        {u"Calibrate", 1406, 'm'}, {u"SetDSP", 1407, 'm'}, {u"SetCurrentSubindex", 1408, 'm'},
        {u"GetPolarizerPosition", 1409, 'm'}
    };
    const Slot slotsTitrator[] = {
        {u"Pickup", 1600, 'm'}, {u"Dispense", 1601, 'm'}, {u"ConnectToReservoir", 1602, 'm'},
        {u"ConnectToSample", 1603, 'm'}, {u"SetSpeed", 1604, 'm'}, {u"SetSyringeResolution", 1605,
        'm'}, {u"GetSyringePosition", 1606, 'm'}, {u"GetSyringeCapacity", 1607, 'm'}, {u"GetStatus",
        1608, 'm'}, {u"Stop", 1609, 'm'}, {u"Resume", 1610, 'm'}, {u"Clear", 1611, 'm'}, {u"Reset",
        1612, 'm'}, {u"Fill", 1613, 'm'}, {u"PickupFromSample", 1614, 'm'}, {u"DispenseToSample",
        1615, 'm'}, {u"PickupFromReservoir", 1616, 'm'}, {u"DispenseToReservoir", 1617, 'm'},
        {u"CV", 1618, 'm'}, {u"Mix", 1619, 'm'}, {u"GetSyringeUnits", 1620, 'm'},
        {u"SetSyringeSpeed", 1621, 'm'}, {u"SetCapacity", 1622, 'm'}, {u"SetLabel", 1623, 'm'},
        {u"SetUnits", 1624, 'm'}
    };
    // Some names look like property accessors but are methods: putDefaultSetPoint,
    // getDefaultSetPoint, get_RestingTemperature and put_RestingTemperature each have an id of
    // their own and kind 'm'. Real properties share one id between the two halves, as SetPoint
    // does with 1803.
    const Slot slotsTemperatureController[] = {
        {u"GetCurrentTemperature", 1800, 'm'}, {u"SetActiveSensor", 1801, 'm'}, {u"enabled", 1802,
        'g'}, {u"enabled", 1802, 'p'}, {u"SetPoint", 1803, 'g'}, {u"SetPoint", 1803, 'p'},
        {u"TemperatureLimitHi", 1804, 'g'}, {u"TemperatureLimitHi", 1804, 'p'},
        {u"TemperatureLimitLo", 1805, 'g'}, {u"TemperatureLimitLo", 1805, 'p'},
        {u"GetFirstTableSetPoint", 1806, 'm'}, {u"GetNextTableSetPoint", 1807, 'm'},
        {u"ClearTemperatureTable", 1808, 'm'}, {u"AddSetPointToTable", 1809, 'm'}, {u"WaitForTemp",
        1810, 'm'}, {u"putDefaultSetPoint", 1811, 'm'}, {u"getDefaultSetPoint", 1812, 'm'},
        {u"isTemperatureValid", 1813, 'm'}, {u"TemperatureStatus", 1814, 'g'},
        {u"TemperatureStatus", 1814, 'p'}, {u"tolerance", 1815, 'p'}, {u"tolerance", 1815, 'g'},
        {u"EqTime", 1816, 'p'}, {u"EqTime", 1816, 'g'}, {u"Circulate", 1817, 'g'}, {u"Circulate",
        1817, 'p'}, {u"GetActiveSensor", 1818, 'm'}, {u"get_RestingTemperature", 1819, 'm'},
        {u"put_RestingTemperature", 1820, 'm'}
    };
    // 44 ids, 24 of them read and write pairs, fill 68 slots. StageYAxisDirection is far from its
    // X counterpart, at 2327 against 2306, and has to stay there.
    const Slot slotsMicroscope[] = {
        {u"StageMove", 2300, 'm'}, {u"StageRead", 2301, 'm'}, {u"StageMoveX", 2302, 'm'},
        {u"StageMoveY", 2303, 'm'}, {u"StageMoveZ", 2304, 'm'}, {u"StageJoystickEnabled", 2305,
        'g'}, {u"StageJoystickEnabled", 2305, 'p'}, {u"StageXAxisDirection", 2306, 'g'},
        {u"StageXAxisDirection", 2306, 'p'}, {u"StageCOMPort", 2307, 'g'}, {u"StageCOMPort", 2307,
        'p'}, {u"CameraCaptureStillPicture", 2308, 'm'}, {u"CameraName", 2309, 'g'}, {u"CameraName",
        2309, 'p'}, {u"CameraLiveMode", 2310, 'g'}, {u"CameraLiveMode", 2310, 'p'},
        {u"CameraContrast", 2311, 'g'}, {u"CameraContrast", 2311, 'p'}, {u"CameraBrightness", 2312,
        'g'}, {u"CameraBrightness", 2312, 'p'}, {u"CameraGain", 2313, 'g'}, {u"CameraGain", 2313,
        'p'}, {u"CameraImageVisible", 2314, 'g'}, {u"CameraImageVisible", 2314, 'p'},
        {u"CameraImageWidth", 2315, 'g'}, {u"CameraImageWidth", 2315, 'p'}, {u"CameraImageHeight",
        2316, 'g'}, {u"CameraImageHeight", 2316, 'p'}, {u"Objective", 2317, 'g'}, {u"Objective",
        2317, 'p'}, {u"CalibrationObjective", 2318, 'g'}, {u"CalibrationObjective", 2318, 'p'},
        {u"PinholeDiameter", 2319, 'g'}, {u"PinholeDiameter", 2319, 'p'}, {u"AnchorPicture", 2320,
        'g'}, {u"AnchorPicture", 2320, 'p'}, {u"CalibrationFactor", 2321, 'g'},
        {u"CalibrationFactor", 2321, 'p'}, {u"RotationAngle", 2322, 'g'}, {u"RotationAngle", 2322,
        'p'}, {u"PinholeCalibrationFactor", 2323, 'g'}, {u"PinholeCalibrationFactor", 2323, 'p'},
        {u"MoveToTargetPosition", 2324, 'm'}, {u"SetupSinglePoint", 2325, 'm'}, {u"SetupMapping",
        2326, 'm'}, {u"StageYAxisDirection", 2327, 'g'}, {u"StageYAxisDirection", 2327, 'p'},
        {u"StageCalibrateX", 2328, 'm'}, {u"StageCalibrateY", 2329, 'm'}, {u"StageCalibrateZ", 2330,
        'm'}, {u"StageMoveRelative", 2331, 'm'}, {u"CameraPropertiesDialog", 2332, 'm'},
        {u"CalibrateDialog", 2333, 'm'}, {u"ShowAnchorDialog", 2334, 'm'},
        {u"ShowStageControlDialog", 2335, 'm'}, {u"CameraCaptureToFile", 2336, 'm'},
        {u"ScaleFactor", 2337, 'g'}, {u"ScaleFactor", 2337, 'p'}, {u"CameraScaleFactor", 2338, 'g'},
        {u"CameraScaleFactor", 2338, 'p'}, {u"Display2DMap", 2339, 'm'}, {u"PinholeX", 2340, 'g'},
        {u"PinholeX", 2340, 'p'}, {u"PinholeY", 2341, 'g'}, {u"PinholeY", 2341, 'p'},
        {u"StageBaudRate", 2342, 'g'}, {u"StageBaudRate", 2342, 'p'}, {u"SetTimePerPoint", 2343,
        'm'}
    };
    // The two halves of a property need not be neighbours. The three reads come first, so
    // StirrerDirection is read at slot 96 and written at slot 99, both with id 2401.
    const Slot slotsStirrer[] = {
        {u"StirrerDirection", 2401, 'g'}, {u"StirrerSpeed", 2402, 'g'}, {u"IsStirrerRunning", 2403,
        'g'}, {u"StirrerDirection", 2401, 'p'}, {u"StirrerSpeed", 2402, 'p'}, {u"GetStirrerConfig",
        2404, 'm'}, {u"StartAllStirrers", 2405, 'm'}, {u"StopAllStirrers", 2406, 'm'},
        {u"StartOneStirrer", 2407, 'm'}, {u"StopOneStirrer", 2408, 'm'}
    };
    // Four reads are followed by the four matching writes, so BiasAmpOn occupies slots 96 and 100
    // under the single id 2501.
    const Slot slotsTCSPC[] = {
        {u"BiasAmpOn", 2501, 'g'}, {u"NsDelay", 2502, 'g'}, {u"TACrange", 2503, 'g'},
        {u"TACmultiplier", 2504, 'g'}, {u"BiasAmpOn", 2501, 'p'}, {u"NsDelay", 2502, 'p'},
        {u"TACrange", 2503, 'p'}, {u"TACmultiplier", 2504, 'p'}, {u"DisplayStatusMessage", 2505,
        'm'}, {u"EnableMonoPort", 2506, 'm'}, {u"GetSampleTemperature", 2507, 'm'},
        {u"ZPD_GetDefault", 2508, 'm'}, {u"ZPD_GetWCR", 2509, 'm'}, {u"ZPD_SetWCR", 2510, 'm'},
        {u"ZPD_Program", 2511, 'm'}, {u"ZP03_GetDefault", 2512, 'm'}, {u"ZP03_GetWCR", 2513, 'm'},
        {u"ZP03_SetWCR", 2514, 'm'}, {u"ZP03_Program", 2515, 'm'}
    };
    // A single member, at slot 102 because six index members lie between it and the accessory
    // ones. Its id is 2603, so the numbering of a block need not begin at its lowest round value.
    const Slot slotsFocusMount[] = {
        {u"Calibrate", 2603, 'm'}
    };
    // POLARITY and ILOCK have no write half; the other three properties have both, which gives 8
    // slots for 5 ids.
    const Slot slotsHVController[] = {
        {u"POLARITY", 2701, 'g'}, {u"HV", 2702, 'g'}, {u"HV", 2702, 'p'}, {u"ILOCK", 2703, 'g'},
        {u"V_LIMIT", 2704, 'g'}, {u"V_LIMIT", 2704, 'p'}, {u"V_PROG", 2705, 'g'}, {u"V_PROG", 2705,
        'p'}
    };
    const Slot slotsZRWDSP[] = {
        {u"PADSetProgram", 2001, 'm'}, {u"PADGetProgram", 2002, 'm'}, {u"PADEnableChannel", 2003,
        'm'}, {u"PADIsChannelEnabled", 2004, 'm'}, {u"PADReset", 2005, 'm'},
        {u"PADStartAcquisition", 2006, 'm'}, {u"PADAcquisitionBusy", 2007, 'm'}, {u"PADGetData",
        2008, 'm'}, {u"PADDataSampleCount", 2009, 'p'}, {u"PADDataSampleCount", 2009, 'g'},
        {u"PADInitialize", 2010, 'm'}, {u"PADIsInitialized", 2011, 'm'}, {u"PADGetChannelCount",
        2012, 'm'}, {u"PADStopAcquisition", 2013, 'm'}, {u"LifetimeProperty", 2014, 'p'},
        {u"LifetimeProperty", 2014, 'g'}, {u"SetSampleChanger", 2015, 'm'}, {u"SetPolarizer", 2016,
        'm'}, {u"GetSampleChanger", 2017, 'm'}, {u"GetPolarizer", 2018, 'm'}
    };
    // The longest own list in the library: 51 ids, 26 of them read and write pairs, fill 77 slots
    // from 92 to 168. An entry dropped in the middle shifts those after it, so the count check
    // fails first and the entries are then not compared.
    const Slot slotsZRWMBoard[] = {
        {u"ConfigData", 2101, 'g'}, {u"ConfigData", 2101, 'p'}, {u"frequency", 2102, 'g'},
        {u"frequency", 2102, 'p'}, {u"PhaseOffset", 2103, 'g'}, {u"PhaseOffset", 2103, 'p'},
        {u"ScaleFactor", 2104, 'g'}, {u"ScaleFactor", 2104, 'p'}, {u"ClockMultiplier", 2105, 'g'},
        {u"ClockMultiplier", 2105, 'p'}, {u"FilterState", 2106, 'g'}, {u"FilterState", 2106, 'p'},
        {u"Register", 2107, 'g'}, {u"Register", 2107, 'p'}, {u"AcqMode", 2108, 'g'}, {u"AcqMode",
        2108, 'p'}, {u"AcquisitionBusy", 2109, 'm'}, {u"ReadAvSynths", 2110, 'm'}, {u"Initiate",
        2111, 'm'}, {u"SynthInitialize", 2112, 'm'}, {u"SetAllFreqs", 2113, 'm'},
        {u"FrequencyRange", 2114, 'g'}, {u"FrequencyRange", 2114, 'p'}, {u"GetFirstSet", 2115, 'm'},
        {u"GetNextSet", 2116, 'm'}, {u"ReadAvFreqs", 2117, 'm'}, {u"GetNumGroups", 2118, 'm'},
        {u"SetAllGroups", 2119, 'm'}, {u"GetFreqSet", 2120, 'm'}, {u"GetTotalNumFreqs", 2121, 'm'},
        {u"IsMLEDPresent", 2122, 'm'}, {u"InitializeMLED", 2123, 'm'}, {u"MLED_Config", 2124, 'g'},
        {u"MLED_Config", 2124, 'p'}, {u"MLED_BiasPowerState", 2125, 'g'}, {u"MLED_BiasPowerState",
        2125, 'p'}, {u"MLED_BiasValue", 2126, 'g'}, {u"MLED_BiasValue", 2126, 'p'},
        {u"MLED_RFPowerState", 2127, 'g'}, {u"MLED_RFPowerState", 2127, 'p'}, {u"I2CData", 2128,
        'g'}, {u"I2CData", 2128, 'p'}, {u"ReadMLED_ADC", 2129, 'm'}, {u"MLED_DiodeCurrent", 2130,
        'g'}, {u"MLED_DiodeCurrent", 2130, 'p'}, {u"MLED_DiodeVoltage", 2131, 'g'},
        {u"MLED_DiodeVoltage", 2131, 'p'}, {u"MLED_Supply33", 2132, 'g'}, {u"MLED_Supply33", 2132,
        'p'}, {u"MLED_RFPower", 2133, 'g'}, {u"MLED_RFPower", 2133, 'p'}, {u"MLED_Supply12", 2134,
        'g'}, {u"MLED_Supply12", 2134, 'p'}, {u"MLED_TemperatureSensor", 2135, 'g'},
        {u"MLED_TemperatureSensor", 2135, 'p'}, {u"ReadGroupPGAGain", 2136, 'm'}, {u"EmFrequency",
        2137, 'g'}, {u"EmFrequency", 2137, 'p'}, {u"EmScaleFactor", 2138, 'g'}, {u"EmScaleFactor",
        2138, 'p'}, {u"GetCurrentGroupNumber", 2139, 'm'}, {u"EnableHWTrigger", 2140, 'g'},
        {u"EnableHWTrigger", 2140, 'p'}, {u"SetStartExpMethod", 2141, 'm'}, {u"SWTriggerAcq", 2142,
        'm'}, {u"SetDBScaleFactorForChannel", 2143, 'm'}, {u"CreateFreqsSet", 2144, 'm'},
        {u"GetBrdType", 2145, 'm'}, {u"CreateGroupFreqsSet", 2146, 'm'}, {u"EmPhaseOffset", 2147,
        'g'}, {u"EmPhaseOffset", 2147, 'p'}, {u"EmFilterState", 2148, 'g'}, {u"EmFilterState", 2148,
        'p'}, {u"EmClockMult", 2149, 'g'}, {u"EmClockMult", 2149, 'p'}, {u"SaveZRWDB", 2150, 'm'},
        {u"ReadMinMaxLTRange", 2151, 'm'}
    };
    // clang-format on
    const struct {
        const InterfaceInfo& info;
        // 100 follows IQVAccStepperReqd, whose four members start at 96; 102 follows the six
        // members of IQVAccIndexReqd, which start there as well. Siblings below one base share the
        // same first slot.
        size_t firstSlot;
        const Slot* slots;
        size_t count;
    } interfaces[] = {
        {infoOf<IQVAccStepperReqd>(), 96, slotsAccStepper, std::size(slotsAccStepper)},
        {infoOf<IQVLightSourceReqd>(), 92, slotsLightSource, std::size(slotsLightSource)},
        {infoOf<IQVXYStageReqd>(), 100, slotsXYStage, std::size(slotsXYStage)},
        {infoOf<IQVSampleChangerReqd>(), 102, slotsSampleChanger, std::size(slotsSampleChanger)},
        {infoOf<IQVPolarizerReqd>(), 102, slotsPolarizer, std::size(slotsPolarizer)},
        {infoOf<IQVTitratorReqd>(), 96, slotsTitrator, std::size(slotsTitrator)},
        {infoOf<IQVTemperatureControllerReqd>(), 96, slotsTemperatureController, std::size(slotsTemperatureController)},
        {infoOf<IQVMicroscopeReqd>(), 96, slotsMicroscope, std::size(slotsMicroscope)},
        {infoOf<IQVStirrerReqd>(), 96, slotsStirrer, std::size(slotsStirrer)},
        {infoOf<IQVTCSPCReqd>(), 96, slotsTCSPC, std::size(slotsTCSPC)},
        {infoOf<IQVFocusMountReqd>(), 102, slotsFocusMount, std::size(slotsFocusMount)},
        {infoOf<IQVHVControllerReqd>(), 96, slotsHVController, std::size(slotsHVController)},
        {infoOf<IQVZRWDSPReqd>(), 92, slotsZRWDSP, std::size(slotsZRWDSP)},
        {infoOf<IQVZRWMBoardReqd>(), 92, slotsZRWMBoard, std::size(slotsZRWMBoard)},
    };
    for (const auto& face : interfaces) ExpectOwnMembers(face.info, face.firstSlot, face.slots, face.count);
}

// The detector interfaces member by member from their first own slot: name,
// dispatch id and kind, as clients bind them by slot or by dispatch id. A
// member's slot is its place in the chain after IDispatch's seven.
TEST(InterfaceTest, DetectorMembersKeepTheirSlotsAndDispatchIds) {
    // Keeps the lists in vectors, so a list and its length stay together and no separate count has
    // to be passed along, as the tables above need.
    struct Interface {
        const InterfaceInfo& (*info)();
        // 118 is 92 plus the detector's 26 entries and holds for both of its direct children,
        // IQVCCDReqd and IQVSCDReqd. The latter adds 40, so IQVPhosReqd and IQVZRWPMTReqd start at
        // 158.
        size_t firstSlot;
        std::vector<Slot> own;
    };
    // A name may occur twice in a chain with different ids: FlashDelay is 525 in IQVSCDReqd and
    // 1701 in IQVPhosReqd below it, so slot and id identify a member better than its name. In
    // IQVSCDReqd the ids 524 to 528 come before 517 to 523; sorting that list by id would break
    // the check.
    const Interface interfaces[] = {
    {&infoOf<IQVDetectorReqd>, 92, {
        {u"AcquisitionBusy", 200, 'm'}, {u"StartAcquisition", 201, 'm'}, {u"GetData", 202, 'm'},
        {u"DataSize", 203, 'g'}, {u"IntegrationTime", 204, 'g'}, {u"IntegrationTime", 204, 'p'},
        {u"GetFirstGain", 205, 'm'}, {u"GetNextGain", 206, 'm'}, {u"AccumulationMode", 207, 'g'},
        {u"AccumulationMode", 207, 'p'}, {u"NumberOfAccumulations", 208, 'g'},
        {u"NumberOfAccumulations", 208, 'p'}, {u"TimeInterval", 209, 'g'},
        {u"TimeInterval", 209, 'p'}, {u"ReadyForAcquisition", 210, 'g'},
        {u"MultiAcqShutterMode", 211, 'g'}, {u"MultiAcqShutterMode", 211, 'p'},
        {u"SetMultiAcqDelay", 212, 'm'}, {u"GetMultiAcqDelay", 213, 'm'},
        {u"SetMultiAcqCleanCount", 214, 'm'}, {u"GetMultiAcqCleanCount", 215, 'm'},
        {u"MultiAcqHardwareMode", 216, 'g'}, {u"MultiAcqHardwareMode", 216, 'p'},
        {u"MultiAcqTotalTime", 217, 'g'}, {u"MultiAcqTotalTime", 217, 'p'},
        {u"StopAcquisition", 218, 'm'},
    }},
    {&infoOf<IQVCCDReqd>, 118, {
        {u"DefineAcquisitionFormat", 301, 'm'}, {u"DefineArea", 302, 'm'},
        {u"SelectADC", 303, 'm'}, {u"OpenShutter", 304, 'm'}, {u"CloseShutter", 305, 'm'},
        {u"FlushCount", 307, 'g'}, {u"FlushCount", 307, 'p'}, {u"Gain", 308, 'g'},
        {u"Gain", 308, 'p'}, {u"CurrentTemperature", 310, 'g'}, {u"TemperatureSetPoint", 311, 'g'},
        {u"TemperatureSetPoint", 311, 'p'}, {u"TriggerEnable", 312, 'm'},
        {u"GetChipSize", 316, 'm'}, {u"GetPixelSpacing", 317, 'm'}, {u"DoAcquisition", 318, 'm'},
        {u"GetResult", 319, 'm'}, {u"GetFirstADC", 320, 'm'}, {u"GetNextADC", 321, 'm'},
        {u"CurrentADC", 322, 'g'}, {u"CurrentADC", 322, 'p'}, {u"AcquisitionCount", 323, 'g'},
        {u"AcquisitionCount", 323, 'p'}, {u"SetMono", 324, 'm'}, {u"SetMonoProperty", 325, 'm'},
        {u"GetAxisAs", 326, 'm'}, {u"SetAreaSubtimer", 327, 'm'}, {u"GetAreaSubtimer", 328, 'm'},
        {u"ChipDescription", 329, 'g'}, {u"ChipDescription", 329, 'p'},
        {u"DarkSubtract", 330, 'g'}, {u"DarkSubtract", 330, 'p'}, {u"GetMono", 331, 'm'},
        {u"GetWavelengthCoverage", 332, 'm'}, {u"ReadReferenceValue", 333, 'm'},
        {u"SetReferenceGain", 334, 'm'}, {u"GetReferenceGain", 335, 'm'},
        {u"GetFirstReferenceGain", 336, 'm'}, {u"GetNextReferenceGain", 337, 'm'},
        {u"ReferenceMode", 338, 'g'}, {u"ReferenceMode", 338, 'p'}, {u"AutoNormalize", 339, 'g'},
        {u"AutoNormalize", 339, 'p'}, {u"CalculateRangeModePositions", 340, 'm'},
        {u"LedsOn", 341, 'g'}, {u"LedsOn", 341, 'p'}, {u"HasLaserControl", 342, 'g'},
        {u"LaserEnabled", 343, 'p'}, {u"LaserEnabled", 343, 'g'}, {u"SetLaserProperty", 344, 'm'},
        {u"GetLaserProperty", 345, 'm'}, {u"HasLampControl", 346, 'g'}, {u"LampEnabled", 347, 'p'},
        {u"LampEnabled", 347, 'g'}, {u"SetLampProperty", 348, 'm'}, {u"GetLampProperty", 349, 'm'},
        {u"LampFire", 350, 'm'}, {u"GetFirstCalibrationCoefficient", 351, 'm'},
        {u"GetNextCalibrationCoefficient", 352, 'm'}, {u"LinearizationMode", 353, 'p'},
        {u"LinearizationMode", 353, 'g'}, {u"SetLinearizationParams", 354, 'm'},
        {u"GetLinearizationParams", 355, 'm'}, {u"EMGain", 356, 'p'}, {u"EMGain", 356, 'g'},
        {u"SetEMFitParams", 357, 'm'}, {u"GetEMFitParams", 358, 'm'}, {u"GetEMState", 359, 'm'},
        {u"GetEMADCMode", 360, 'm'}, {u"GetFirstParallelSpeed", 361, 'm'},
        {u"GetNextParallelSpeed", 362, 'm'}, {u"CurrentParallelSpeed", 363, 'g'},
        {u"CurrentParallelSpeed", 363, 'p'}, {u"GetChipReadoutLocationAndDirection", 364, 'm'},
    }},
    {&infoOf<IQVSCDReqd>, 118, {
        {u"OpenShutter", 506, 'm'}, {u"CloseShutter", 507, 'm'}, {u"Gain", 509, 'g'},
        {u"Gain", 509, 'p'}, {u"Amplifier", 510, 'g'}, {u"Amplifier", 510, 'p'},
        {u"DataUnits", 511, 'g'}, {u"DataUnits", 511, 'p'}, {u"TimeUnits", 512, 'g'},
        {u"TimeUnits", 512, 'p'}, {u"Bias", 513, 'g'}, {u"Bias", 513, 'p'},
        {u"ChannelNumber", 516, 'g'}, {u"ChannelNumber", 516, 'p'}, {u"PhosEnabled", 524, 'g'},
        {u"PhosEnabled", 524, 'p'}, {u"FlashDelay", 525, 'g'}, {u"FlashDelay", 525, 'p'},
        {u"TimePerFlash", 526, 'g'}, {u"TimePerFlash", 526, 'p'}, {u"FlashCount", 527, 'g'},
        {u"FlashCount", 527, 'p'}, {u"SampleWindow", 528, 'g'}, {u"SampleWindow", 528, 'p'},
        {u"GetOffsetForGain", 517, 'm'}, {u"GetVoltageForGain", 518, 'm'},
        {u"GetCurrentForGain", 519, 'm'}, {u"SetOffsetForGain", 520, 'm'},
        {u"SetVoltageForGain", 521, 'm'}, {u"SetCurrentForGain", 522, 'm'},
        {u"DoAcquisition", 523, 'm'}, {u"SetSCDInfo", 529, 'm'}, {u"GetSCDInfo", 530, 'm'},
        {u"GetLabelForGain", 531, 'm'}, {u"SetLabelForGain", 532, 'm'},
        {u"PhosAvailable", 533, 'g'}, {u"DisplayParameter", 534, 'g'},
        {u"DisplayParameter", 534, 'p'}, {u"GetFirstDisplayParameter", 535, 'm'},
        {u"GetNextDisplayParameter", 536, 'm'},
    }},
    {&infoOf<IQVPhosReqd>, 158, {
        {u"enabled", 1700, 'g'}, {u"enabled", 1700, 'p'}, {u"FlashDelay", 1701, 'g'},
        {u"FlashDelay", 1701, 'p'}, {u"TimePerFlash", 1702, 'g'}, {u"TimePerFlash", 1702, 'p'},
        {u"FlashCount", 1703, 'g'}, {u"FlashCount", 1703, 'p'}, {u"SampleWindow", 1704, 'g'},
        {u"SampleWindow", 1704, 'p'},
    }},
    {&infoOf<IQVZRWPMTReqd>, 158, {
        {u"AcquisitionMode", 1901, 'g'}, {u"AcquisitionMode", 1901, 'p'},
        {u"FrequencyRange", 1902, 'g'}, {u"FrequencyRange", 1902, 'p'}, {u"DCOffset", 1903, 'g'},
        {u"DCOffset", 1903, 'p'}, {u"TAFilterFrequency", 1904, 'g'},
        {u"TAFilterFrequency", 1904, 'p'}, {u"OutputFilterFrequency", 1905, 'g'},
        {u"OutputFilterFrequency", 1905, 'p'}, {u"DiscThresh", 1906, 'g'},
        {u"DiscThresh", 1906, 'p'}, {u"ConfigurationData", 1907, 'g'},
        {u"ConfigurationData", 1907, 'p'}, {u"SocketConfigurationData", 1908, 'g'},
        {u"SocketConfigurationData", 1908, 'p'}, {u"GetFirstFrequencyRange", 1909, 'm'},
        {u"GetNextFrequencyRange", 1910, 'm'}, {u"ReadADCChannel", 1911, 'm'},
        {u"SetDSP", 1912, 'm'}, {u"SetZeroDCOffset", 1913, 'm'}, {u"Optimize", 1914, 'm'},
        {u"LastError", 1915, 'm'}, {u"InitializePMT", 1916, 'm'}, {u"StartKinetics", 1917, 'm'},
        {u"StopKinetics", 1918, 'm'}, {u"ReadKineticsDataCount", 1919, 'm'},
        {u"ReadKineticsData", 1920, 'm'}, {u"SocketBrdScalesOffsets", 1921, 'g'},
        {u"SocketBrdScalesOffsets", 1921, 'p'}, {u"ControllerBrdScalesOffsets", 1922, 'g'},
        {u"ControllerBrdScalesOffsets", 1922, 'p'}, {u"I2CAddress", 1923, 'g'},
        {u"I2CAddress", 1923, 'p'}, {u"ConvertDCOffset", 1924, 'm'},
        {u"SaveDiscThresh", 1925, 'm'},
    }},
    {&infoOf<IQVTCSPCdataReqd>, 92, {
        {u"mode", 2801, 'g'}, {u"mode", 2801, 'p'}, {u"IsReverse", 2802, 'g'},
        {u"IsReverse", 2802, 'p'}, {u"SubMode", 2803, 'g'}, {u"SubMode", 2803, 'p'},
        {u"IsRunning", 2804, 'g'}, {u"LiveTime", 2805, 'g'}, {u"LiveTime", 2805, 'p'},
        {u"RunTime", 2806, 'g'}, {u"RunTime", 2806, 'p'}, {u"NbOfSweeps", 2807, 'g'},
        {u"NbOfSweeps", 2807, 'p'}, {u"IsTCSPCModeSupported", 2808, 'g'},
        {u"IsCommandImplemented", 2809, 'g'}, {u"StartAcquire", 2810, 'm'},
        {u"StopAcquire", 2811, 'm'}, {u"GetData", 2812, 'm'}, {u"SetData", 2813, 'm'},
        {u"EraseCard", 2814, 'm'}, {u"GenerateMCSSyncOutBetweenSweeps", 2815, 'm'},
        {u"ControlHardware", 2816, 'm'},
    }},
    };
    for (const Interface& face : interfaces)
        ExpectOwnMembers(face.info(), face.firstSlot, face.own.data(), face.own.size());
}

// Members whose trailing inputs are optional may be called without them.
TEST(LateBindingTest, ShutdownMayBeCalledWithoutItsWaitTime) {
    auto device = makeObject<FakeSystem>();
    IDispatch* dispatch = static_cast<IQVSystemReqd*>(device.get());
    std::vector<Variant> wait{Variant(int32_t(250))};
    ASSERT_EQ(callMethod(dispatch, u"Shutdown", wait), S_OK);
    EXPECT_EQ(device->shutdownWait, 250);
    ASSERT_EQ(callMethod(dispatch, u"Shutdown", {}), S_OK);
    // The omitted integer reaches the member as 0. The 250 stored by the first call is gone, which
    // shows that the second call did run and did not keep the old value.
    EXPECT_EQ(device->shutdownWait, 0);
    // A member of the device interface through the system one.
    ASSERT_EQ(putProperty(dispatch, u"Description", Variant(u"Filter wheel")), S_OK);
    EXPECT_EQ(device->description, u"Filter wheel");
}

// A photon-counting card that keeps the channel and input it was given.
using TcspcMembers = kestrola::hw::testing::NotImplementedSystem<IQVTCSPCdataReqd>;
// The base covers the device and system members, but the card's 22 own members are pure additions
// of this interface, so each one is defined here even where it has nothing to answer.
class FakeTcspc final : public Object<DispatchImpl<TcspcMembers, FakeTcspc>> {
public:
    static const InterfaceInfo& dispatchInfo() { return infoOf<IQVTCSPCdataReqd>(); }

    // Both start at -1, so that a 0 seen later is known to have come from a call.
    int32_t channel = -1, input = -1;

    // Answers 100 plus the channel, so the result itself tells which channel arrived: 103 for
    // channel 3 and 100 for an omitted one.
    HRESULT GetData(int32_t iChannelNumber, int32_t* dataout) override {
        channel = iChannelNumber;
        *dataout = 100 + iChannelNumber;
        return S_OK;
    }
    // Keeps the second input and ignores the command. The fixed answer 7 lets the test see that
    // the result comes back even when the optional input in front of it was left out.
    HRESULT ControlHardware(qvTCSPCHardwareControlCommand, int32_t lInputParameter,
                            int32_t* lReturnParam) override {
        input = lInputParameter;
        *lReturnParam = 7;
        return S_OK;
    }
    HRESULT get_mode(qvTCSPCMode*) override { return E_NOTIMPL; }
    HRESULT put_mode(qvTCSPCMode) override { return E_NOTIMPL; }
    HRESULT get_IsReverse(VariantBool*) override { return E_NOTIMPL; }
    HRESULT put_IsReverse(VariantBool) override { return E_NOTIMPL; }
    HRESULT get_SubMode(qvTCSPCSubMode*) override { return E_NOTIMPL; }
    HRESULT put_SubMode(qvTCSPCSubMode) override { return E_NOTIMPL; }
    HRESULT get_IsRunning(VariantBool*) override { return E_NOTIMPL; }
    HRESULT get_LiveTime(double*) override { return E_NOTIMPL; }
    HRESULT put_LiveTime(double) override { return E_NOTIMPL; }
    HRESULT get_RunTime(double*) override { return E_NOTIMPL; }
    HRESULT put_RunTime(double) override { return E_NOTIMPL; }
    HRESULT get_NbOfSweeps(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_NbOfSweeps(int32_t) override { return E_NOTIMPL; }
    // A property that takes an argument: the mode is a parameter and the truth value the result,
    // which matches the description of member 2808 checked above.
    HRESULT get_IsTCSPCModeSupported(qvTCSPCMode, VariantBool*) override { return E_NOTIMPL; }
    HRESULT get_IsCommandImplemented(qvStdCmdSet, VariantBool*) override { return E_NOTIMPL; }
    HRESULT StartAcquire() override { return E_NOTIMPL; }
    HRESULT StopAcquire() override { return E_NOTIMPL; }
    HRESULT SetData(int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT EraseCard() override { return E_NOTIMPL; }
    HRESULT GenerateMCSSyncOutBetweenSweeps(VariantBool) override { return E_NOTIMPL; }
};

// The photon-counting card's optional plain inputs may be left out too, and
// are then 0; given, they arrive as given.
TEST(LateBindingTest, TheCountingCardsOptionalIntegersMayBeLeftOut) {
    auto card = makeObject<FakeTcspc>();
    IDispatch* dispatch = static_cast<IQVTCSPCdataReqd*>(card.get());
    Variant result;
    std::vector<Variant> channel{Variant(int32_t(3))};
    ASSERT_EQ(callMethod(dispatch, u"GetData", channel, result.put()), S_OK);
    EXPECT_EQ(card->channel, 3);
    EXPECT_EQ(result.lVal, 103);
    // No arguments at all: channel falls from the earlier 3 to 0, and the result of 100 agrees
    // with it.
    ASSERT_EQ(callMethod(dispatch, u"GetData", {}, result.put()), S_OK);
    EXPECT_EQ(card->channel, 0);
    EXPECT_EQ(result.lVal, 100);
    std::vector<Variant> command{Variant(int32_t(1)), Variant(int32_t(9))};
    ASSERT_EQ(callMethod(dispatch, u"ControlHardware", command, result.put()), S_OK);
    EXPECT_EQ(card->input, 9);
    // Optional inputs are dropped from the end, so the command stays and the input parameter
    // becomes 0 in place of the 9 sent before.
    std::vector<Variant> commandOnly{Variant(int32_t(1))};
    ASSERT_EQ(callMethod(dispatch, u"ControlHardware", commandOnly, result.put()), S_OK);
    EXPECT_EQ(card->input, 0);
    EXPECT_EQ(result.lVal, 7);
}

}  // namespace

// The data, results, axis, converter, event and analysis interfaces and the
// logger and experiment ones, member by member in slot order.
TEST(InterfaceTest, DataAndSupportMembersKeepTheirSlotsAndDispatchIds) {
    {
        // This test stands outside the unnamed namespace and still finds Slot, ExpectOwnMembers
        // and the library's names: an unnamed namespace is open to its surrounding scope, and the
        // using-directives inside it carry over. The braces around each group let the list name be
        // reused.
        const Slot own[] = {
            {u"Save", 1, 'm'}, {u"Load", 2, 'm'}, {u"FileType", 3, 'g'}, {u"FileType", 3, 'p'},
            {u"Dimensions", 4, 'g'}, {u"GetDimension", 5, 'm'}, {u"GetOffset", 6, 'm'},
            {u"GetAxis", 7, 'm'}, {u"GetRawData", 8, 'm'}, {u"DataLayout", 9, 'g'},
            {u"DoOperation", 10, 'm'}, {u"MakeEven", 11, 'm'}, {u"DataFormat", 12, 'g'},
            {u"GetElement", 13, 'm'}, {u"DumpToFile", 14, 'm'}, {u"NumberOfDimensions", 15, 'g'},
            {u"Description", 16, 'p'}, {u"Description", 16, 'g'}, {u"PerformAnalysis", 17, 'm'},
            {u"GetDataAsArray", 18, 'm'}, {u"GetDataBinned", 19, 'm'},
            {u"GetPropertyValue", 20, 'm'}, {u"GetCycle", 21, 'm'}, {u"MakeCopy", 22, 'm'},
            {u"SetElement", 23, 'm'}, {u"GetSubRegionAsArray", 24, 'm'},
            {u"GetSubRegionAsDataObject", 25, 'm'}, {u"GetBinnedAsDataObject", 26, 'm'},
            {u"GetDataForAxisValue", 27, 'm'}, {u"OnAbort", 28, 'm'}, {u"ConvertToDouble", 29, 'm'},
            {u"LoadSPCSubfile", 30, 'm'}, {u"GetCCDDataAppendMode", 31, 'm'},
        };
        ExpectOwnMembers(infoOf<IQVDataObject>(), 7, own, std::size(own));
    }
    {
        // Cycle has a write half and no read half here; reading goes through the base's GetCycle,
        // member 21. The 31 ids and five read and write pairs make 36 entries.
        const Slot own[] = {
            {u"Initialize", 500, 'm'}, {u"SetOffset", 501, 'm'}, {u"SetAxis", 502, 'm'},
            {u"SetRawData", 503, 'm'}, {u"MakeFakeData", 504, 'm'}, {u"Clear", 505, 'm'},
            {u"AppendDataPoint", 506, 'm'}, {u"CurrentDataPointIndex", 507, 'p'},
            {u"CurrentDataPointIndex", 507, 'g'}, {u"GetDataPtr", 508, 'm'},
            {u"SignalIndex", 509, 'p'}, {u"SignalIndex", 509, 'g'}, {u"AppendDataObject", 510, 'm'},
            {u"AppendMode", 511, 'p'}, {u"AppendMode", 511, 'g'},
            {u"GetCurrentIndexByDimension", 512, 'm'}, {u"SetPropertyValue", 513, 'm'},
            {u"CommitOperation", 514, 'm'}, {u"AccumulationIndex", 515, 'g'},
            {u"AccumulationIndex", 515, 'p'}, {u"Cycle", 516, 'p'},
            {u"AccumulationCount", 517, 'g'}, {u"AccumulationCount", 517, 'p'},
            {u"GetFirstProperty", 518, 'm'}, {u"GetNextProperty", 519, 'm'},
            {u"MakeMirror", 520, 'm'}, {u"GlueDataObject", 521, 'm'}, {u"FlipX", 522, 'm'},
            {u"GetCurrentAccumulationIndex", 523, 'm'}, {u"GetFirstEventMarker", 524, 'm'},
            {u"GetNextEventMarker", 525, 'm'}, {u"SetEventMarker", 526, 'm'},
            {u"GetEventMarker", 527, 'm'}, {u"AppendDataPointAsArray", 528, 'm'},
            {u"GroupDataObjects", 529, 'm'}, {u"ClearEventMarkers", 530, 'm'},
        };
        // Starts at slot 40, after IDispatch's 7 and the 33 entries of IQVDataObject.
        ExpectOwnMembers(infoOf<IQVDataProvider>(), 40, own, std::size(own));
    }
    {
        const Slot own[] = {
            {u"SetLimits", 1, 'm'}, {u"GetLimits", 2, 'm'}, {u"SetValue", 3, 'm'},
            {u"GetValue", 4, 'm'}, {u"SetValuesByArray", 5, 'm'}, {u"GetValuesByArray", 6, 'm'},
            {u"GetIndexNearestValue", 7, 'm'}, {u"Label", 8, 'p'}, {u"Label", 8, 'g'},
            {u"Units", 9, 'p'}, {u"Units", 9, 'g'}, {u"DumpToFile", 10, 'm'},
        };
        ExpectOwnMembers(infoOf<IQVAxis>(), 7, own, std::size(own));
    }
    {
        // Id 5 is unused, so from GetNextDataObject on the ids run ahead of the positions in the
        // list.
        const Slot own[] = {
            {u"Save", 1, 'm'}, {u"Load", 2, 'm'}, {u"GetFirstDataObject", 3, 'm'},
            {u"GetNextDataObject", 4, 'm'}, {u"FileType", 6, 'g'}, {u"FileType", 6, 'p'},
            {u"Description", 7, 'p'}, {u"Description", 7, 'g'}, {u"DumpToFile", 8, 'm'},
            {u"DoOperation", 9, 'm'}, {u"DataObjectCount", 10, 'g'}, {u"InterpretAsImage", 11, 'm'},
            {u"GetDataObjectByIndex", 12, 'm'}, {u"GetProperty", 13, 'm'},
            {u"CurrentCycle", 14, 'g'}, {u"MakeCopy", 15, 'm'}, {u"AppendOverlayFile", 16, 'm'},
            {u"GetFirstOverlay", 17, 'm'}, {u"GetNextOverlay", 18, 'm'},
            {u"GetFirstDataObjectFromDataSet", 19, 'm'}, {u"GetNextDataObjectFromDataSet", 20, 'm'},
            {u"GetDataSetName", 21, 'm'}, {u"GetFirstRawDataObject", 22, 'm'},
            {u"GetNextRawDataObject", 23, 'm'}, {u"GetFirstDataObjectByCycle", 24, 'm'},
            {u"GetNextDataObjectByCycle", 25, 'm'}, {u"FinalizeResult", 26, 'm'},
            {u"GetFirstDataSource", 27, 'm'}, {u"GetNextDataSource", 28, 'm'},
            {u"GetFirstDataObjectBySource", 29, 'm'}, {u"GetNextDataObjectBySource", 30, 'm'},
            {u"GetSourceCount", 31, 'm'},
        };
        ExpectOwnMembers(infoOf<IQVResultsObject>(), 7, own, std::size(own));
    }
    {
        // CurrentCycle appears with its write half alone, as its read half belongs to the base.
        // Initialize is 504 here and 500 in IQVDataProvider, so ids cannot be carried over between
        // the two producer interfaces.
        const Slot own[] = {
            {u"AppendResult", 500, 'm'}, {u"AppendDataObject", 501, 'm'},
            {u"GetDataObjectById", 502, 'm'}, {u"WriteExperimentInfo", 503, 'm'},
            {u"Initialize", 504, 'm'}, {u"Clear", 505, 'm'}, {u"MakeFakeResult", 506, 'm'},
            {u"SetProperty", 507, 'm'}, {u"AppendUpdate", 508, 'm'}, {u"CurrentCycle", 509, 'p'},
            {u"CycleCount", 510, 'g'}, {u"GlueResult", 511, 'm'},
            {u"AppendRawDataObject", 512, 'm'}, {u"GroupDataObjects", 513, 'm'},
        };
        // Starts at slot 39, one earlier than IQVDataProvider, because IQVResultsObject has 32
        // entries where IQVDataObject has 33.
        ExpectOwnMembers(infoOf<IQVResultsProvider>(), 39, own, std::size(own));
    }
    {
        // Ids 6 and 7 are unused; GetResult keeps id 8 although it directly follows AttachResults
        // in the slots.
        const Slot own[] = {
            {u"Source", 1, 'g'}, {u"Source", 1, 'p'}, {u"Description", 2, 'g'},
            {u"Description", 2, 'p'}, {u"Val", 3, 'g'}, {u"Val", 3, 'p'}, {u"AttachData", 4, 'm'},
            {u"AttachResults", 5, 'm'}, {u"GetResult", 8, 'm'},
        };
        ExpectOwnMembers(infoOf<IQVEventInfo>(), 7, own, std::size(own));
    }
    {
        const Slot own[] = {
            {u"Convert", 1, 'm'}, {u"SetHardwareProperty", 2, 'm'},
            {u"GetHardwareProperty", 3, 'm'}, {u"GetUnitsFromString", 4, 'm'},
            {u"GetStringFromUnits", 5, 'm'}, {u"GetFirstQVUnits", 6, 'm'},
            {u"GetNextQVUnits", 7, 'm'}, {u"SetHardwarePropertySlits", 8, 'm'},
            {u"GetHardwarePropertySlits", 9, 'm'}, {u"ValidateHardwareProperty", 10, 'm'},
            {u"GetStringFromUnitsType", 11, 'm'}, {u"ConvertToBaseGrating", 12, 'm'},
            {u"RoundOff", 13, 'm'},
        };
        ExpectOwnMembers(infoOf<IQVConverter>(), 7, own, std::size(own));
    }
    {
        // The ids start at 2201 but the slots at 7, because the interface derives straight from
        // IDispatch; a high id block says nothing about the depth of a chain. 14 pairs and 26
        // methods make 54 entries.
        const Slot own[] = {
            {u"RandomMultiplier", 2201, 'g'}, {u"RandomMultiplier", 2201, 'p'},
            {u"CalculationType", 2202, 'g'}, {u"CalculationType", 2202, 'p'},
            {u"ClockMultiplier", 2203, 'g'}, {u"ClockMultiplier", 2203, 'p'},
            {u"OverSamplingRate", 2204, 'g'}, {u"OverSamplingRate", 2204, 'p'},
            {u"FreqRangeType", 2205, 'g'}, {u"FreqRangeType", 2205, 'p'},
            {u"ScaleFactor", 2206, 'g'}, {u"ScaleFactor", 2206, 'p'}, {u"FilterState", 2207, 'g'},
            {u"FilterState", 2207, 'p'}, {u"CalibrationFactor", 2208, 'g'},
            {u"CalibrationFactor", 2208, 'p'}, {u"ChannelFrequency", 2209, 'g'},
            {u"ChannelFrequency", 2209, 'p'}, {u"PhaseOffset", 2210, 'g'},
            {u"PhaseOffset", 2210, 'p'}, {u"Amplitude", 2211, 'g'}, {u"Amplitude", 2211, 'p'},
            {u"FreqOrder", 2212, 'g'}, {u"FreqOrder", 2212, 'p'}, {u"MBClockMultiplier", 2213, 'g'},
            {u"MBClockMultiplier", 2213, 'p'}, {u"CrossCorrelationInc", 2214, 'g'},
            {u"CrossCorrelationInc", 2214, 'p'}, {u"SetChannelNumber", 2215, 'm'},
            {u"CalculateFrequency", 2216, 'm'}, {u"CalculateScale", 2217, 'm'},
            {u"SetLifetimeProperty", 2218, 'm'}, {u"GetLifetimeProperty", 2219, 'm'},
            {u"CalculateCZTransform", 2220, 'm'}, {u"CalculateZRWDisplayData", 2221, 'm'},
            {u"CalculateStdDevs", 2222, 'm'}, {u"CalculateLTParameters", 2223, 'm'},
            {u"CalculateClockFrequency", 2224, 'm'}, {u"CalculateDSPParameters", 2225, 'm'},
            {u"CalculateFinalLTParameters", 2226, 'm'}, {u"CalculateSampleParameters", 2227, 'm'},
            {u"CalculateFFT", 2228, 'm'}, {u"CalculateSampleDataObject", 2229, 'm'},
            {u"GetFinalLTKineticsData", 2230, 'm'}, {u"GetFinalLTAvgKineticsData", 2231, 'm'},
            {u"GetFilterValues", 2232, 'm'}, {u"ResetSampleParameters", 2233, 'm'},
            {u"ResetLTParameters", 2234, 'm'}, {u"GetNonZeroFreqCount", 2235, 'm'},
            {u"CalculateSamplePolParameters", 2236, 'm'}, {u"CalculateLTPolParameters", 2237, 'm'},
            {u"CalculateSamplePolDataObject", 2238, 'm'},
            {u"CalculateFinalLTADParameters", 2239, 'm'}, {u"GetFinalLTADKineticsData", 2240, 'm'},
        };
        ExpectOwnMembers(infoOf<IQVAnalysisReqd>(), 7, own, std::size(own));
    }
    {
        // Log is the one method; the five properties after it can each be read and written, which
        // gives 11 entries for 6 ids.
        const Slot own[] = {
            {u"Log", 1, 'm'}, {u"FileName", 2, 'g'}, {u"FileName", 2, 'p'}, {u"FilePath", 3, 'g'},
            {u"FilePath", 3, 'p'}, {u"LoggingLevel", 4, 'g'}, {u"LoggingLevel", 4, 'p'},
            {u"MaxBackupFiles", 5, 'g'}, {u"MaxBackupFiles", 5, 'p'}, {u"MaxFileSizeKB", 6, 'g'},
            {u"MaxFileSizeKB", 6, 'p'},
        };
        ExpectOwnMembers(infoOf<IQVLogger>(), 7, own, std::size(own));
    }
    {
        const Slot own[] = {
            {u"Clear", 1, 'm'}, {u"AddParameter", 2, 'm'}, {u"GetParameterByType", 3, 'm'},
            {u"GetFirstParameter", 4, 'm'}, {u"GetNextParameter", 5, 'm'},
            {u"UpdateParameterByType", 6, 'm'}, {u"Save", 7, 'm'}, {u"Load", 8, 'm'},
        };
        ExpectOwnMembers(infoOf<IQVExpParamList>(), 7, own, std::size(own));
    }
    {
        const Slot own[] = {
            {u"ActionSet", 1, 'm'}, {u"ActionGet", 2, 'm'}, {u"ValidateSet", 3, 'm'},
            {u"ValidateGet", 4, 'm'},
        };
        ExpectOwnMembers(infoOf<IQVExperimentRequired>(), 7, own, std::size(own));
    }
}
