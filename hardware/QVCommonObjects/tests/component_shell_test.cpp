// The server QVCommonObjects as the build stages it: every class created by
// ProgID through the class registry from the staged manifest, its
// registration entries and its class objects.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/testing/server_registry_test.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/error_info.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/tests/scratch_folder.h"

namespace QVCOMMONOBJECTSLib::testing {
namespace {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;
namespace fs = std::filesystem;
namespace os = kestrola::os;

// The build passes this path in as a macro. The fixture opens the server from it, and the
// registration test compares the registered module with it.
const fs::path kServer = KESTROLA_QVCOMMONOBJECTS_SERVER;

// `name` is the part of the ProgID after "QVCommonObjects."; the default interface is the one the
// tests ask for at creation and the one expected to support error information.
struct ServedClass {
    const char16_t* name;
    CLSID clsid;
    IID defaultInterface;
};

// Several tests loop over this table, and the registration test also derives the expected number
// of ProgID keys from its length. A class added to the server needs a row here, or that count no
// longer agrees.
const ServedClass kServed[] = {
    {u"QVEventInfo", CLSID_QVEventInfo, IQVEventInfo::iid},
    {u"QVDataInterface", CLSID_QVDataInterface, IQVDataObject::iid},
    {u"QVAxisInterface", CLSID_QVAxisInterface, IQVAxis::iid},
    {u"QVResultsInterface", CLSID_QVResultsInterface, IQVResultsObject::iid},
    {u"QVConverterInterface", CLSID_QVConverterInterface, IQVConverter::iid},
    {u"QVAnalysis", CLSID_QVAnalysis, IQVAnalysisReqd::iid},
};

// Hands the server's path to the shared base. Each test begins by choosing its surroundings: the
// staged tree, an empty registry, or the server's class exports opened directly.
class ComponentShellTest : public kestrola::hw::testing::ServerRegistryTest {
protected:
    ComponentShellTest() : ServerRegistryTest(kServer) {}
};

TEST_F(ComponentShellTest, EveryClassIsCreatedByEitherProgIdFromTheStagedTree) {
    useStagedTree();
    for (const ServedClass& served : kServed) {
        const std::u16string independent = std::u16string(u"QVCommonObjects.") + served.name;
        // Both forms must lead to the same class, for example QVCommonObjects.QVAnalysis and
        // QVCommonObjects.QVAnalysis.1.
        for (const std::u16string& progId : {independent, independent + u".1"}) {
            CLSID clsid;
            ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
            EXPECT_EQ(clsid, served.clsid);
            ComPtr<IUnknown> object;
            ASSERT_EQ(createInstanceByName(progId, served.defaultInterface, object.putVoid()),
                      S_OK);
            ASSERT_TRUE(object);
            ComPtr<ISupportErrorInfo> errors;
            ASSERT_EQ(object->QueryInterface(ISupportErrorInfo::iid, errors.putVoid()), S_OK);
            EXPECT_EQ(errors->InterfaceSupportsErrorInfo(served.defaultInterface), S_OK);
            // S_FALSE is a success code, so a caller testing only for failure would take this
            // answer for a yes.
            EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
        }
    }
    // The library declares a logger class that nothing serves.
    ComPtr<IUnknown> logger;
    EXPECT_EQ(CoCreateInstance(CLSID_QVLoggerInterface, nullptr, CLSCTX_INPROC_SERVER,
                               IUnknown::iid, logger.putVoid()),
              REGDB_E_CLASSNOTREG);
}

// Here the classes come from the staged server instead of being registered by the test, so objects
// that create other objects depend on the staged manifest too.
TEST_F(ComponentShellTest, ObjectsMadeByTheServerCreateOneAnotherAndBindLate) {
    useStagedTree();
    ComPtr<IQVResultsProvider> results;
    ASSERT_EQ(createInstance(kResultsInterfaceProgId, &results), S_OK);
    // One dimension of 16 elements; the call below asks for two such objects, and the copy must
    // hold both.
    int32_t dims[] = {16};
    ASSERT_EQ(results->MakeFakeResult(qvDFDouble, 2, 1, dims), S_OK);
    ComPtr<IQVResultsObject> copy;
    ASSERT_EQ(results->MakeCopy(copy.put()), S_OK);
    int32_t count = 0;
    copy->get_DataObjectCount(&count);
    EXPECT_EQ(count, 2);
    ComPtr<IQVDataObject> object;
    copy->GetDataObjectByIndex(1, object.put());
    ASSERT_TRUE(object);
    ComPtr<IQVAxis> axis;
    ASSERT_EQ(object->GetAxis(1, axis.put()), S_OK);
    EXPECT_TRUE(axis);

    ComPtr<IQVConverter> converter;
    ASSERT_EQ(createInstance(kConverterInterfaceProgId, &converter), S_OK);
    auto dispatch = converter.as<IDispatch>();
    ASSERT_TRUE(dispatch);
    // A late-bound caller has no enum types, so the units travel as 32-bit integers. The
    // wavelength 500 nm is 10,000,000 / 500 = 20000 in wavenumbers per centimetre.
    Variant args[] = {Variant(500.0), Variant(int32_t{qvuNanometers}),
                      Variant(int32_t{qvuWavenumbers})};
    Variant converted;
    ASSERT_EQ(callMethod(dispatch.get(), u"Convert", args, converted.put()), S_OK);
    EXPECT_EQ(converted.dblVal, 20000.0);
}

// Late binding: the producer side of the data and results objects answers
// for IDispatch, the event record's dual interface answers no separate
// request, and every dispatch interface offers one type information.
TEST_F(ComponentShellTest, EachClassAnswersIDispatchAsItsInterfaceTableSays) {
    useStagedTree();
    // Each row gives the interface used for creation and the one whose pointer a request for
    // IDispatch must return. The two differ for the data and results objects, where scripts reach
    // the producer side although the default is the reader side.
    const struct {
        const char16_t* progId;
        IID defaultInterface;
        const IID* dispatchAs;  // null: no IDispatch of its own
    } cases[] = {
        {kEventInfoProgId, IQVEventInfo::iid, nullptr},
        {kDataInterfaceProgId, IQVDataObject::iid, &IQVDataProvider::iid},
        {kAxisInterfaceProgId, IQVAxis::iid, &IQVAxis::iid},
        {kResultsInterfaceProgId, IQVResultsObject::iid, &IQVResultsProvider::iid},
        {kConverterInterfaceProgId, IQVConverter::iid, &IQVConverter::iid},
        {kAnalysisProgId, IQVAnalysisReqd::iid, &IQVAnalysisReqd::iid},
    };
    for (const auto& c : cases) {
        // Names the failing row, since every row runs through the same assertions. Copying
        // character by character into a narrow string works because ProgIDs here are plain ASCII.
        SCOPED_TRACE(std::string(c.progId, c.progId + std::char_traits<char16_t>::length(c.progId)));
        ComPtr<IUnknown> object;
        ASSERT_EQ(createInstanceByName(c.progId, c.defaultInterface, object.putVoid()), S_OK);
        ComPtr<IDispatch> dispatch;
        const HRESULT hr = object->QueryInterface(IDispatch::iid, dispatch.putVoid());
        if (!c.dispatchAs) {
            EXPECT_EQ(hr, E_NOINTERFACE);
            // A refused request must also leave the out-pointer null, as COM requires.
            EXPECT_FALSE(dispatch);
            ComPtr<IQVEventInfo> dual;
            // The type information is still reachable, but only through the dual interface's own
            // pointer.
            ASSERT_EQ(object->QueryInterface(IQVEventInfo::iid, dual.putVoid()), S_OK);
            uint32_t count = 0;
            EXPECT_EQ(dual->GetTypeInfoCount(&count), S_OK);
            EXPECT_EQ(count, 1u);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        ComPtr<IUnknown> side;
        ASSERT_EQ(object->QueryInterface(*c.dispatchAs, side.putVoid()), S_OK);
        // Compares addresses, which is stricter than asking whether both belong to one object: COM
        // lets an object return different pointers for different interfaces. Equality shows that
        // IDispatch is the very interface named in the table.
        EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(side.get()));
        uint32_t count = 0;
        EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
    }
}

// Starts from an empty registry, so every key found afterwards was written either by this test or
// by the registration, and whatever is left after removal stands out.
TEST_F(ComponentShellTest, RegistrationWritesEveryClassAndTheLibraryAndRemovesThem) {
    useEmptyRegistry();
    // What an older registration left under a class key goes at registration.
    const std::u16string converterKey = u"CLSID\\" + guidToU16String(CLSID_QVConverterInterface);
    // Plants a leftover subkey that the registration itself doesn't write. It can disappear only
    // if the old class key is cleared before the new entries go in.
    ASSERT_EQ(os::regSetString(HKEY_CLASSES_ROOT, converterKey + u"\\LocalServer32", u"", u"old"),
              ERROR_SUCCESS);
    ASSERT_EQ(ClassRegistry::instance().registerServer(kServer), S_OK);
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT, converterKey + u"\\LocalServer32", u""));
    for (const ServedClass& served : kServed) {
        const std::u16string key = u"CLSID\\" + guidToU16String(served.clsid);
        const std::u16string independent = std::u16string(u"QVCommonObjects.") + served.name;
        const auto module = os::regGetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"");
        ASSERT_TRUE(module);
        // Compares the files and not the spelling of the paths, so a relative or linked path to
        // the same server also passes.
        EXPECT_TRUE(fs::equivalent(fs::path(os::utf16ToUtf8(*module)), kServer));
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key, u""),
                  std::u16string(served.name) + u" Class");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel"),
                  u"Both");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u""),
                  guidToU16String(LIBID_QVCOMMONOBJECTSLib));
        // The entries must agree in both directions: the plain name points to the current version,
        // and the class key points back to both names. For the axis class that is
        // QVCommonObjects.QVAxisInterface and the same name with .1 added.
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, independent + u"\\CurVer", u""),
                  independent + u".1");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\ProgID", u""), independent + u".1");
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, key + u"\\VersionIndependentProgID", u""),
                  independent);
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, independent + u".1\\CLSID", u""),
                  guidToU16String(served.clsid));
        EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, independent + u"\\CLSID", u""),
                  guidToU16String(served.clsid));
        // This key is checked by its presence among the subkeys; its value is not looked at.
        const auto subkeys = os::regSubkeyNames(HKEY_CLASSES_ROOT, key);
        EXPECT_NE(std::find(subkeys.begin(), subkeys.end(), u"Programmable"), subkeys.end());
    }
    const std::u16string library =
        u"TypeLib\\" + guidToU16String(LIBID_QVCOMMONOBJECTSLib) + u"\\1.0";
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, library, u""),
              u"QVCommonObjects 1.0 Type Library");
    // The unserved logger class must not be registered either, or clients would find a class that
    // can't be created.
    EXPECT_FALSE(os::regGetString(HKEY_CLASSES_ROOT,
                                  u"CLSID\\" + guidToU16String(CLSID_QVLoggerInterface), u""));

    const auto progIds = [] {
        size_t n = 0;
        // rfind with start position 0 matches only at the beginning, so this is a prefix test, and
        // each match adds 1. Two names for each of the six classes make 12.
        for (const std::u16string& name : os::regSubkeyNames(HKEY_CLASSES_ROOT, u""))
            n += name.rfind(u"QVCommonObjects.", 0) == 0;
        return n;
    };
    EXPECT_EQ(progIds(), 2 * std::size(kServed));

    ASSERT_EQ(ClassRegistry::instance().unregisterServer(kServer), S_OK);
    // No other server was registered here, so both containers must be empty, not merely free of
    // this component's classes.
    for (const char16_t* container : {u"CLSID", u"TypeLib"})
        EXPECT_TRUE(os::regSubkeyNames(HKEY_CLASSES_ROOT, container).empty());
    HKEY root = 0;
    EXPECT_EQ(os::regOpenKey(HKEY_CLASSES_ROOT, u"CLSID", &root), ERROR_SUCCESS)
        << "the CLSID root stays";
    // The handle is closed only if the key was opened; a failed open has already been reported
    // above.
    if (root) os::regCloseKey(root);
    EXPECT_EQ(progIds(), 0u) << "the ProgID keys go too";
}

TEST_F(ComponentShellTest, TheServerUnloadsOnlyWithoutLiveObjectsAndRefusesAggregation) {
    // A fatal failure inside the helper would only return from the helper. The wrapper stops this
    // test as well, before it calls exports that were not opened.
    ASSERT_NO_FATAL_FAILURE(openClassExports());
    for (const ServedClass& served : kServed) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(served.clsid, IClassFactory::iid, factory.putVoid()), S_OK);
        ComPtr<IUnknown> outer;
        ComPtr<IUnknown> aggregated;
        // An ordinary object of the same class plays the outer object; aggregation only needs some
        // controlling IUnknown.
        ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, outer.putVoid()), S_OK);
        // With an outer object COM permits only IUnknown to be requested at creation. Any other
        // interface is refused, since the caller would never get the inner IUnknown it needs to
        // own the part.
        EXPECT_EQ(
            factory->CreateInstance(outer.get(), served.defaultInterface, aggregated.putVoid()),
            CLASS_E_NOAGGREGATION);
        // Aggregated as COM allows it: the inner IUnknown, whose interfaces
        // answer for the outer object.
        ASSERT_EQ(factory->CreateInstance(outer.get(), IUnknown::iid, aggregated.putVoid()), S_OK);
        ComPtr<IUnknown> part;
        // `aggregated` is the inner IUnknown, the one pointer that does not forward to the outer
        // object. Interfaces obtained through it do forward, which is why asking `part` for its
        // identity yields `outer`.
        ASSERT_EQ(aggregated->QueryInterface(served.defaultInterface, part.putVoid()), S_OK);
        ComPtr<IUnknown> identity;
        ASSERT_EQ(part->QueryInterface(IUnknown::iid, identity.putVoid()), S_OK);
        EXPECT_EQ(identity.get(), outer.get());
        // The part's interfaces go first, because their reference counting is forwarded to the
        // outer object, which must still exist. With the factory released too, `outer` alone
        // explains the S_FALSE that follows, and releasing it must turn the answer into S_OK.
        identity.reset();
        part.reset();
        aggregated.reset();
        factory.reset();
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        outer.reset();
        EXPECT_EQ(canUnloadNow(), S_OK);
    }
    // Three identifiers that are valid but name no served class: a declared class without an
    // implementation, the type library and an interface.
    for (const GUID& notServed :
         {CLSID_QVLoggerInterface, LIBID_QVCOMMONOBJECTSLib, IQVResultsObject::iid}) {
        ComPtr<IClassFactory> none;
        EXPECT_EQ(getClassObject(notServed, IClassFactory::iid, none.putVoid()),
                  CLASS_E_CLASSNOTAVAILABLE);
    }
}

// A lock on a class object holds the server like a live object does.
TEST_F(ComponentShellTest, ALockedClassObjectKeepsTheServerLoaded) {
    ASSERT_NO_FATAL_FAILURE(openClassExports());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_QVAxisInterface, IClassFactory::iid, factory.putVoid()), S_OK);
    // The lock belongs to the server and not to this pointer, so it remains after the factory is
    // released.
    ASSERT_EQ(factory->LockServer(1), S_OK);
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // A class object fetched anew can undo the lock taken through the first one.
    ASSERT_EQ(getClassObject(CLSID_QVAxisInterface, IClassFactory::iid, factory.putVoid()), S_OK);
    ASSERT_EQ(factory->LockServer(0), S_OK);
    // Released before asking, so that the answer depends on the lock alone.
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace QVCOMMONOBJECTSLib::testing
