// The accessory bases: what a fresh indexed accessory reports, the extended
// position table and its one-based property array, the kind text by device
// type, the ready query and the accessory values in the registry store.

#include <gtest/gtest.h>

#include "hardware/devicebase/qv_accessory.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/devicebase/tests/support/raised.h"
#include "platform/com/safe_array.h"
#include "platform/os/registry.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;
namespace os = kestrola::os;

class TestAccessory final : public TestEngine<CQVIndexedAccessory> {
public:
    explicit TestAccessory(CQVEventWindow* window) : TestEngine<CQVIndexedAccessory>(window) {}
    HRESULT SetIndexPosition(int32_t, const VARIANT&) override { return S_OK; }
    HRESULT GetIndexPosition(int32_t* position, const VARIANT&) override {
        *position = 0;
        return S_OK;
    }
    HRESULT SetExtendedPositionInfo(int32_t position, const VARIANT& info) override {
        ++replacedSets;
        return CQVIndexedAccessory::SetExtendedPositionInfo(position, info);
    }
    int replacedSets = 0;
};

class AccessoryTest : public ::testing::Test {
protected:
    std::unique_ptr<TestAccessory> NewAccessory(qvDeviceType type = qvDevTypeFW) {
        auto accessory = std::make_unique<TestAccessory>(&window);
        accessory->SetDeviceType(type);
        accessory->SetUniqueId(u"fw-acc");
        return accessory;
    }
    static HRESULT Set(TestAccessory& a, qvDeviceConfigProperty property, const Variant& value,
                       const Variant& second = Missing()) {
        return a.SetDeviceConfigProperty(property, value, second, Missing(), Missing());
    }

    DeviceWorld world;
    CQVEventWindow window;
};

TEST_F(AccessoryTest, AFreshIndexedAccessoryIsAnIndexedAccessoryWithTheRangeZeroToZero) {
    auto a = NewAccessory();
    qvDeviceClass deviceClass = qvDevClassUndefined;
    a->GetDeviceClass(&deviceClass);
    EXPECT_EQ(deviceClass, qvDevClassAccessory);
    int32_t accessoryClass = -1, low = -1, high = -1;
    a->GetAccessoryClass(&accessoryClass);
    a->GetIndexMinPosition(&low, Missing());
    a->GetIndexMaxPosition(&high, Missing());
    EXPECT_EQ(accessoryClass, qvAccClassIndexed);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    // Properties 33 and 34 set the range; a value that does not convert keeps it.
    EXPECT_EQ(Set(*a, qvDevConfigMinPosition, Variant(u"2")), S_OK);
    EXPECT_EQ(Set(*a, qvDevConfigMaxPosition, Variant(int32_t{8})), S_OK);
    EXPECT_EQ(Set(*a, qvDevConfigMaxPosition, Variant(u"many")), S_OK);
    a->GetIndexMinPosition(&low, Missing());
    a->GetIndexMaxPosition(&high, Missing());
    EXPECT_EQ(low, 2);
    EXPECT_EQ(high, 8);
    // A class that does not replace the busy query leaves the caller's value.
    VARIANT_BOOL busy = VARIANT_TRUE;
    EXPECT_EQ(a->GetAccessoryBusy(&busy), S_OK);
    EXPECT_EQ(busy, VARIANT_TRUE);
}

TEST_F(AccessoryTest, ThePositionTableIsReadAsPositionsOneToItsSize) {
    auto a = NewAccessory();
    Variant info;
    EXPECT_EQ(a->GetExtendedPositionInfo(5, &info), S_OK);
    EXPECT_EQ(info.vt, VT_EMPTY);
    Variant untouched(int32_t{77});
    EXPECT_EQ(a->GetDeviceConfigProperty(qvDevConfigExtendedPositionInfo, &untouched), S_OK);
    EXPECT_EQ(untouched.vt, VT_I4) << "an empty table leaves the output as it was";

    // Property 128 names the position with newVal and goes through the
    // replaceable operation.
    EXPECT_EQ(Set(*a, qvDevConfigExtendedPositionInfo, Variant(int32_t{3}), Variant(u"OD 1")),
              S_OK);
    EXPECT_EQ(a->replacedSets, 1);
    ASSERT_EQ(a->GetExtendedPositionInfo(3, &info), S_OK);
    EXPECT_EQ(info.vt, VT_BSTR);
    EXPECT_EQ(com::bstrView(info.bstrVal), u"OD 1");

    struct Case {
        int32_t position;
        int32_t value;
        std::vector<VARTYPE> types;  // elements 1, 2, ...
    };
    // One entry (position 3): one element, the empty position 1. A second
    // entry (position 1): two elements, position 1's value and an empty 2.
    for (const Case& c : {Case{0, 0, {VT_EMPTY}}, Case{1, 41, {VT_I4, VT_EMPTY}}}) {
        SCOPED_TRACE(c.position);
        if (c.position) a->SetExtendedPositionInfo(c.position, Variant(c.value));
        Variant array;
        ASSERT_EQ(a->GetDeviceConfigProperty(qvDevConfigExtendedPositionInfo, &array), S_OK);
        ASSERT_EQ(array.vt, VT_ARRAY | VT_VARIANT);
        int32_t lower = 0, upper = 0;
        com::SafeArrayGetLBound(array.parray, 1, &lower);
        com::SafeArrayGetUBound(array.parray, 1, &upper);
        EXPECT_EQ(lower, 1);
        ASSERT_EQ(upper, static_cast<int32_t>(c.types.size()));
        for (int32_t i = 1; i <= upper; ++i) {
            Variant element;
            com::SafeArrayGetElement(array.parray, &i, &element);
            EXPECT_EQ(element.vt, c.types[static_cast<size_t>(i - 1)]) << i;
            if (element.vt == VT_I4) {
                EXPECT_EQ(element.lVal, c.value);
            }
        }
    }
}

TEST_F(AccessoryTest, TheKindTextFollowsTheDeviceTypeAndOthersGoToTheDeviceBase) {
    struct Case {
        qvDeviceType type;
        const char16_t* kind;  // null: the device base answers
    };
    const auto type = [](int number) { return static_cast<qvDeviceType>(number); };
    // The device types by their numbers in the type library; 23 is the laser.
    const Case cases[] = {
        {type(4), u"Filter Wheel"},  {type(5), u"Polarizer"},
        {type(6), u"Temperature Controller"}, {type(7), u"XY Stage"},
        {type(8), u"XYZ Stage"},     {type(9), u"Sample Changer"},
        {type(10), u"Chopper"},      {type(11), u"Phos"},
        {type(13), u"Titrator"},     {type(17), u"Microscope"},
        {type(18), u"HV Controller"}, {type(19), u"TCSPC"},
        {type(20), u"Stirrer"},      {type(21), u"Focus Mount"},
        {type(12), nullptr},         {type(14), nullptr},
        {type(15), nullptr},         {type(16), nullptr},
        {type(22), nullptr},         {type(23), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto a = NewAccessory(c.type);
        Variant text;
        a->GetDeviceConfigProperty(qvDevConfigToString, &text);
        if (c.kind) {
            ASSERT_EQ(text.vt, VT_BSTR);
            EXPECT_EQ(com::bstrView(text.bstrVal), c.kind);
        } else {
            TestDevice base(&window);
            base.SetDeviceClass(qvDevClassAccessory);
            base.SetDeviceType(c.type);
            Variant expected;
            base.GetDeviceConfigProperty(qvDevConfigToString, &expected);
            EXPECT_EQ(text.vt, expected.vt);
            if (text.vt == VT_BSTR && expected.vt == VT_BSTR) {
                EXPECT_EQ(com::bstrView(text.bstrVal), com::bstrView(expected.bstrVal));
            }
        }
    }
}

// The controller's numbers as it knows them: command 128 asks whether all
// moves are done, parameter 69 answers; no device number or channel goes.
TEST_F(AccessoryTest, ReadyAsksTheControllerForAllMovesAndAFailureReachesTheCaller) {
    const auto allMovesDone = static_cast<qvStdCmdSet>(128);
    constexpr int32_t kBusyStatus = 69;
    auto a = NewAccessory();
    ASSERT_EQ(a->OpenCommunications(), S_OK);
    VARIANT_BOOL ready = VARIANT_FALSE;
    for (const auto& [answer, expected] :
         {std::pair{1, VARIANT_TRUE}, {0, VARIANT_FALSE}, {-1, VARIANT_TRUE}}) {
        world.Controller().Answer(allMovesDone, {{kBusyStatus, Variant(int32_t{answer})}});
        ready = answer ? VARIANT_FALSE : VARIANT_TRUE;
        ASSERT_EQ(a->GetAccessoryReady(&ready), S_OK);
        EXPECT_EQ(ready, expected) << answer << " (a C-style 1 is true)";
        const auto sent = world.Controller().Last(allMovesDone);
        ASSERT_TRUE(sent.has_value());
        EXPECT_TRUE(sent->inputs.empty()) << "the query covers all moves";
    }
    world.Controller().Answer(allMovesDone, {}, E_FAIL);
    const _com_error error = Raised([&] { a->GetAccessoryReady(&ready); });
    EXPECT_TRUE(FAILED(error.Error()));
}

// A type or sub-type the store did not keep fails the save with the
// device's save message, after the device base's own values are saved.
TEST_F(AccessoryTest, ATypeTheStoreDidNotKeepFailsTheSave) {
    auto a = NewAccessory();
    Set(*a, qvDevConfigAccType, Variant(int32_t{2}));
    ASSERT_EQ(a->Save(), S_OK);
    const std::u16string key = u"SOFTWARE\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\fw-acc";
    Set(*a, qvDevConfigAccType, Variant(int32_t{3}));
    os::injectAtomicCommitFailuresForTests(2);  // the two accessory values
    const _com_error failed = Raised([&] { a->Save(); });
    os::injectAtomicCommitFailuresForTests(0);
    EXPECT_TRUE(FAILED(failed.Error()));
    EXPECT_TRUE(Mentions(failed, u"Failed to save the settings of component [fw-acc]"));
    EXPECT_TRUE(Mentions(failed, u"CQVAccessory::Save"));
    EXPECT_EQ(os::regGetDword(HKEY_LOCAL_MACHINE, key, u"dwAccType"), 2u);
    EXPECT_EQ(a->Save(), S_OK);
    EXPECT_EQ(os::regGetDword(HKEY_LOCAL_MACHINE, key, u"dwAccType"), 3u);
}

TEST_F(AccessoryTest, TypeAndSubTypeAreSavedAndAMissingValueKeepsTheField) {
    auto saved = NewAccessory();
    Set(*saved, qvDevConfigAccType, Variant(int32_t{2}));
    Set(*saved, qvDevConfigAccSubType, Variant(u"1"));
    ASSERT_EQ(saved->Save(), S_OK);
    const std::u16string key = u"SOFTWARE\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\fw-acc";
    EXPECT_EQ(os::regGetDword(HKEY_LOCAL_MACHINE, key, u"dwAccType"), 2u);
    EXPECT_EQ(os::regGetDword(HKEY_LOCAL_MACHINE, key, u"dwAccSubType"), 1u);

    HKEY handle{};
    ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, key.c_str(), &handle), ERROR_SUCCESS);
    os::regDeleteValue(handle, u"dwAccSubType");
    os::regCloseKey(handle);
    auto loaded = NewAccessory();
    Set(*loaded, qvDevConfigAccSubType, Variant(int32_t{9}));
    ASSERT_EQ(loaded->Load(), S_OK);
    int32_t type = 0, subType = 0;
    loaded->GetAccessoryType(&type);
    loaded->GetAccessorySubType(&subType);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(subType, 9);

    // Without a component key nothing is read and the caller hears why.
    auto missing = std::make_unique<TestAccessory>(&window);
    missing->SetDeviceType(qvDevTypeFW);
    missing->SetUniqueId(u"nowhere");
    Set(*missing, qvDevConfigAccSubType, Variant(int32_t{4}));
    const _com_error error = Raised([&] { missing->Load(); });
    EXPECT_EQ(error.Error(), E_FAIL);
    std::string said;
    for (const char16_t c : error.Description()) said += static_cast<char>(c);
    EXPECT_TRUE(Mentions(error, u"Failed to get registry key for component [nowhere]")) << said;
    EXPECT_TRUE(Mentions(error, u"CQVAccessory::Load"));
    missing->GetAccessorySubType(&subType);
    EXPECT_EQ(subType, 4) << "the fields keep their values";
}

}  // namespace
