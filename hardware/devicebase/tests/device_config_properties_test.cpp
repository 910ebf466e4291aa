// The generic configuration properties of the device base, as a table of
// what each property sets and gives back, plus the logging rules and the
// two properties that ask the controller.

#include <gtest/gtest.h>

#include "hardware/devicebase/tests/support/device_stand_ins.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;

class ConfigPropertiesTest : public ::testing::Test {
protected:
    Variant Get(qvDeviceConfigProperty property) {
        Variant value;
        EXPECT_EQ(device->GetDeviceConfigProperty(property, &value), S_OK);
        return value;
    }
    HRESULT Set(qvDeviceConfigProperty property, const Variant& value,
                const Variant& second = Missing(), const Variant& third = Missing()) {
        return device->SetDeviceConfigProperty(property, value, second, third, Missing());
    }

    DeviceWorld world;
    DeviceHarness<TestDevice> harness;
    TestDevice* device = harness.engine.get();
};

TEST_F(ConfigPropertiesTest, EachPropertyGivesBackWhatWasSetInItsOwnType) {
    struct Case {
        qvDeviceConfigProperty property;
        Variant set;
        VARTYPE type;
        const char16_t* text;
    };
    const Case cases[] = {
        {qvDevConfigDisplayName, Variant(int32_t{42}), VT_BSTR, u"42"},
        {qvDevConfigDBId, Variant(u"7"), VT_I4, u"7"},
        {qvDevConfigDeviceNum, Variant(2.0), VT_I4, u"2"},
        {qvDevConfigControllerType, Variant(int16_t{5}), VT_I4, u"5"},
        {qvDevConfigLogLevel, Variant(int32_t{3}), VT_I4, u"3"},
        {qvDevConfigLogEnabled, Variant(int16_t{0}), VT_I2, u"0"},
        {qvDevConfigLogEnabled, Variant(1.0), VT_I2, u"1"},  // a real switches it by its value
        {qvDevConfigLogEnabled, Variant(true), VT_I2, u"-1"},
        {qvDevConfigTabFilePath, Variant(u"C:\\Tables"), VT_BSTR, u"C:\\Tables\\"},
        {qvDevConfigSpyOnMe, Variant(int32_t{1}), VT_I2, u"-1"},
        {qvDevConfigManufacturer, Variant(int32_t{4}), VT_I4, u"4"},
        {qvDevConfigMotorIndex, Variant(int32_t{6}), VT_I4, u"6"},
        {qvDevConfigDevPrefix, Variant(u"pre"), VT_BSTR, u"pre"},
        {qvDevConfigProductId, Variant(u"0x1234"), VT_BSTR, u"0x1234"},
        {qvDevConfigSerialNum, Variant(u"SN1"), VT_BSTR, u"SN1"},
        {qvDevConfigFirmwareVersion, Variant(u"4.2"), VT_BSTR, u"4.2"},
        {qvDevConfigByName, Variant(u"by name"), VT_BSTR, u"by name"},
        {qvDevConfigSystemLoggingEnabled, Variant(int32_t{0}), VT_I4, u"0"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Set(c.property, c.set), S_OK) << c.property;
        const Variant value = Get(c.property);
        EXPECT_EQ(value.vt, c.type) << c.property;
        EXPECT_EQ(TextOf(value), c.text) << c.property;
    }
    EXPECT_EQ(TextOf(Get(qvDevConfigToString)), u"42");
    EXPECT_EQ(TextOf(Get(qvDevConfigCurrentSettingsAsString)), u"N/A");
    // A path that ends in "\" or is empty is stored as it is.
    for (const char16_t* path : {u"C:\\Tables\\", u""}) {
        Set(qvDevConfigTabFilePath, Variant(path));
        EXPECT_EQ(TextOf(Get(qvDevConfigTabFilePath)), path);
    }
}

TEST_F(ConfigPropertiesTest, UnknownPropertiesAndBadValuesChangeNothing) {
    EXPECT_EQ(Get(qvDevConfigMonoDBFilePath).vt, VT_EMPTY);
    EXPECT_EQ(Set(qvDevConfigMonoDBFilePath, Variant(u"x")), S_OK);
    ASSERT_EQ(Set(qvDevConfigDeviceNum, Variant(int32_t{4})), S_OK);
    EXPECT_THROW(Set(qvDevConfigDeviceNum, Variant(u"four")), _com_error);
    EXPECT_EQ(Get(qvDevConfigDeviceNum).lVal, 4);
    EXPECT_EQ(device->GetDeviceConfigProperty(qvDevConfigDeviceNum, nullptr), E_POINTER);
}

TEST_F(ConfigPropertiesTest, TheSystemLoggingSettingsDecideTheEffectiveLevelAndSwitch) {
    ASSERT_EQ(Set(qvDevConfigLogLevel, Variant(int32_t{1})), S_OK);
    ASSERT_EQ(Set(qvDevConfigSystemLoggingLevel, Variant(int32_t{3})), S_OK);
    // Both system flags are 1 after construction: the system level counts.
    EXPECT_EQ(Get(qvDevConfigSystemLoggingLevel).lVal, 3);
    EXPECT_EQ(device->TraceLevel(), 3);
    EXPECT_EQ(device->LoggingLevel(), 3);

    ASSERT_EQ(Set(qvDevConfigLogLevel, Variant(int32_t{2})), S_OK);
    ASSERT_EQ(Set(qvDevConfigSystemLoggingEnabled, Variant(int32_t{0})), S_OK);
    EXPECT_EQ(Get(qvDevConfigSystemLoggingLevel).lVal, 2);
    ASSERT_EQ(Set(qvDevConfigSystemLoggingLevel, Variant(int32_t{1})), S_OK);
    EXPECT_EQ(device->TraceLevel(), 2);

    // The device's own switch counts unless both system flags are on.
    ASSERT_EQ(Set(qvDevConfigLogEnabled, Variant(int16_t{0})), S_OK);
    ASSERT_EQ(Set(qvDevConfigSystemLevelDeviceLoggingEnabled, Variant(int32_t{1})), S_OK);
    EXPECT_FALSE(device->TraceEnabled());
    EXPECT_EQ(device->LoggingEnabled(), 0);
    ASSERT_EQ(Set(qvDevConfigSystemLoggingEnabled, Variant(int32_t{1})), S_OK);
    ASSERT_EQ(Set(qvDevConfigSystemLevelDeviceLoggingEnabled, Variant(int32_t{1})), S_OK);
    EXPECT_TRUE(device->TraceEnabled());
    EXPECT_EQ(device->LoggingEnabled(), -1);
    EXPECT_EQ(Get(qvDevConfigSystemLevelDeviceLoggingEnabled).lVal, 1);
}

TEST_F(ConfigPropertiesTest, LampAndPhosphorescenceStatesAskTheController) {
    EXPECT_EQ(Get(qvDevConfigXenonLampState).vt, VT_EMPTY);
    EXPECT_EQ(Get(qvDevConfigPhosState).vt, VT_EMPTY);
    EXPECT_EQ(Set(qvDevConfigXenonLampState, Variant(true)), S_OK);

    ASSERT_EQ(device->OpenCommunications(), S_OK);
    StandInController& controller = world.Controller();
    struct Case {
        Variant lamp;
        VARIANT_BOOL on;
    };
    for (const Case& c :
         {Case{Variant(int32_t{-1}), VARIANT_TRUE}, Case{Variant(true), VARIANT_TRUE},
          Case{Variant(int32_t{1}), VARIANT_FALSE}}) {
        controller.Answer(qv_std_is_lamp_type_on, {{qv_pid_lamp_status, c.lamp}});
        const Variant state = Get(qvDevConfigXenonLampState);
        EXPECT_EQ(state.vt, VT_BOOL);
        EXPECT_EQ(state.boolVal, c.on);
    }
    ASSERT_EQ(Set(qvDevConfigXenonLampState, Variant(int32_t{1})), S_OK);
    const Values lamp = controller.Last(qv_std_turn_on_lamp)->inputs;
    EXPECT_EQ(lamp.at(qv_pid_device_number).lVal, 0);
    EXPECT_EQ(lamp.at(qv_pid_parameter_value).boolVal, VARIANT_TRUE);

    // Phosphorescence is on only for an enable flag that reads as the number 1.
    for (const Case& c : {Case{Variant(u"1"), VARIANT_TRUE}, Case{Variant(int16_t{1}), VARIANT_TRUE},
                          Case{Variant(true), VARIANT_FALSE}, Case{Variant(int32_t{0}), VARIANT_FALSE}}) {
        controller.Answer(qv_std_phos_state, {{qv_pid_phos_enable, c.lamp}});
        const Variant state = Get(qvDevConfigPhosState);
        EXPECT_EQ(state.vt, VT_BOOL);
        EXPECT_EQ(state.boolVal, c.on);
    }
    EXPECT_EQ(controller.Last(qv_std_phos_state)->inputs.at(qv_pid_phos_num).lVal, 0);
    // The value token is the 16-bit true only for a boolean true second value.
    struct Token {
        Variant second;
        VARTYPE type;
        int16_t value;
    };
    for (const Token& t : {Token{Variant(true), VT_I2, -1}, Token{Variant(int32_t{1}), VT_BOOL, 0},
                           Token{Variant(false), VT_BOOL, 0}}) {
        ASSERT_EQ(Set(qvDevConfigPhosState, Variant(int32_t{0}), t.second), S_OK);
        const Values phos = controller.Last(qv_std_phos_enable)->inputs;
        EXPECT_EQ(phos.at(qv_pid_device_number).lVal, 0);
        EXPECT_EQ(phos.at(qv_pid_phos_enable).vt, VT_BOOL);
        EXPECT_EQ(phos.at(qv_pid_phos_enable).boolVal, VARIANT_FALSE);
        EXPECT_EQ(phos.at(qv_pid_value_token).vt, t.type);
        EXPECT_EQ(phos.at(qv_pid_value_token).iVal, t.value);
    }

    controller.Answer(qv_std_turn_on_lamp, {}, E_FAIL);
    EXPECT_THROW(Set(qvDevConfigXenonLampState, Variant(true)), _com_error);
}

// A controller that answers a state query without the state reads as off:
// the earlier answer is not given again as the current state.
TEST_F(ConfigPropertiesTest, ASilentControllerGivesNoStaleLampOrPhosphorescenceState) {
    ASSERT_EQ(device->OpenCommunications(), S_OK);
    StandInController& controller = world.Controller();
    struct Case {
        qvDeviceConfigProperty property;
        qvStdCmdSet command;
    };
    for (const Case& c : {Case{qvDevConfigXenonLampState, qv_std_is_lamp_type_on},
                          Case{qvDevConfigPhosState, qv_std_phos_state}}) {
        controller.Answer(qv_std_is_lamp_type_on, {{qv_pid_lamp_status, Variant(int32_t{-1})}});
        controller.Answer(qv_std_phos_state, {{qv_pid_phos_enable, Variant(int32_t{1})}});
        EXPECT_EQ(Get(c.property).boolVal, VARIANT_TRUE) << c.property;
        controller.Answer(c.command, {});
        const Variant state = Get(c.property);
        EXPECT_EQ(state.vt, VT_BOOL) << c.property;
        EXPECT_EQ(state.boolVal, VARIANT_FALSE) << c.property;
    }
}

TEST_F(ConfigPropertiesTest, AnOverloadPropertyAddsAnEntryWithTheMonoDecimalRule) {
    ASSERT_EQ(Set(qvDevConfigOverload, Variant(u"szFocalPlaneAngleAxial"), Variant(int32_t{REG_SZ}),
                  Variant(u"0,5")),
              S_OK);
    ASSERT_EQ(Set(qvDevConfigOverload, Variant(u"dwTurret"), Variant(int32_t{REG_DWORD}),
                  Variant(int32_t{2})),
              S_OK);
    EXPECT_EQ(Get(qvDevConfigOverload).vt, VT_EMPTY);
    std::u16string name;
    int32_t type = 0;
    Variant value;
    ASSERT_EQ(device->GetFirstOverloadParameter(&name, &type, &value), 1);
    EXPECT_EQ(name, u"dwTurret");
    EXPECT_EQ(type, static_cast<int32_t>(REG_DWORD));
    ASSERT_EQ(device->GetNextOverloadParameter(&name, &type, &value), 1);
    EXPECT_EQ(name, u"szFocalPlaneAngleAxial");
    EXPECT_EQ(TextOf(value), u"0,5");
}

}  // namespace
