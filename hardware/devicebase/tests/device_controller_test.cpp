// The connection to the controller and the base class's controller
// operations: what OpenCommunications describes to the factory, what each
// operation sends and reads, how failures are reported, and what a device
// without controller answers.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/devicebase/tests/support/raised.h"
#include "hardware/support/qv_status.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;
using kestrola::com::BStr;

// Reduces a parameter map to its ids, so that comparing two sets catches a parameter too many as
// well as one too few. The values need checks of their own.
std::set<int32_t> IdsOf(const Values& values) {
    std::set<int32_t> ids;
    for (const auto& [id, value] : values) ids.insert(id);
    return ids;
}

// GoogleTest builds a new fixture for each test, so recorded requests, prepared answers and stored
// settings never carry over from one test to the next.
class ControllerTest : public ::testing::Test {
protected:
    // Connecting takes two steps: OpenCommunicationsEx stores the settings, and only
    // OpenCommunications asks the factory for a controller. After type and port come the name,
    // baud rate, data bits, parity and stop bits. The numbers all differ, so two swapped fields
    // would show. A failed ASSERT here leaves only this helper, and the calling test goes on.
    void Open(qvCommType type) {
        ASSERT_EQ(engine->OpenCommunicationsEx(type, 4, Variant(u"/dev/ttyS3"),
                                               Variant(int32_t{9600}), Variant(int32_t{7}),
                                               Variant(int32_t{2}), Variant(int32_t{1})),
                  S_OK);
        ASSERT_EQ(engine->OpenCommunications(), S_OK);
    }

    // Declared first, so it exists before the device and is destroyed after it. The device hands
    // its controller back to this world's factory when it goes, so the world has to outlive the
    // harness.
    DeviceWorld world;
    DeviceHarness<TestDevice> harness;
    // A borrowed pointer, set after harness because members initialise in declaration order. It
    // dangles as soon as a test resets harness.engine.
    TestDevice* engine = harness.engine.get();
    StandInController& controller = world.Controller();
};

TEST_F(ControllerTest, OpenCommunicationsDescribesTheConnectionByCommunicationType) {
    // The ids expected for every communication type. They are compared as an exact set, so a
    // parameter newly sent for all types has to be added here.
    const std::set<int32_t> always = {qv_pid_component_interface_ptr,
                                      qv_pid_comm_type,
                                      qv_pid_comm_port_num,
                                      qv_pid_comm_device_name,
                                      qv_pid_device_manufacturer_id,
                                      qv_pid_controller_type,
                                      qv_pid_parameter_value,
                                      qv_pid_log_level,
                                      qv_pid_log_enabled};
    // One communication type with the ids it sends on top of the common ones.
    struct Case {
        qvCommType type;
        std::set<int32_t> extra;
    };
    // GPIB and IP add nothing of their own. Serial adds its line settings, and USB adds the serial
    // number and prefix texts.
    const Case cases[] = {
        {qvSerial,
         {qv_pid_comm_bRate, qv_pid_comm_stopbits, qv_pid_comm_databits, qv_pid_comm_paritybits,
          qv_pid_comm_flowctrl}},
        {qvUSB, {qv_pid_serial_num_string, qv_pid_dev_prefix_string}},
        {qvGPIB, {}},
        {qvIP, {}},
    };
    // The first text is the one that must come back as the USB serial number parameter below.
    engine->SetIdentity(u"SN42", u"p", u"");
    for (const Case& c : cases) {
        // The same device connects once per row without closing in between, so the request
        // belonging to this row is the last one recorded.
        Open(c.type);
        const Values sent = world.Factory().Requests().back();
        std::set<int32_t> expected = always;
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(IdsOf(sent), expected) << "comm type " << c.type;
        // A missing id makes at() throw, which fails the test instead of comparing against a
        // default value.
        EXPECT_EQ(sent.at(qv_pid_comm_type).lVal, c.type);
        EXPECT_EQ(sent.at(qv_pid_comm_port_num).lVal, 4);
        EXPECT_EQ(TextOf(sent.at(qv_pid_comm_device_name)), u"/dev/ttyS3");
        EXPECT_EQ(sent.at(qv_pid_component_interface_ptr).punkVal, harness.component->identity());
        // The log switch travels as a 16-bit integer, unlike the 32-bit numbers around it. Only
        // its type is checked here.
        EXPECT_EQ(sent.at(qv_pid_log_enabled).vt, VT_I2);
        if (c.type == qvSerial) {
            EXPECT_EQ(sent.at(qv_pid_comm_bRate).lVal, 9600);
            EXPECT_EQ(sent.at(qv_pid_comm_databits).lVal, 7);
            EXPECT_EQ(sent.at(qv_pid_comm_paritybits).lVal, 2);
            EXPECT_EQ(sent.at(qv_pid_comm_stopbits).lVal, 1);
            // OpenCommunicationsEx has no argument for flow control, so the parameter is sent with
            // its initial 0 unless UpdateCommSetting has changed it.
            EXPECT_EQ(sent.at(qv_pid_comm_flowctrl).lVal, 0);
        }
        if (c.type == qvUSB) {
            EXPECT_EQ(TextOf(sent.at(qv_pid_serial_num_string)), u"SN42");
        }
    }
    // The component is registered with its controller.
    EXPECT_EQ(controller.ControlledDevice(), harness.component->identity());
    EXPECT_TRUE(engine->HasController());
}

// Missing arguments leave their fields at the initial value, and given ones are converted to whole
// numbers. The text " 9600 baud" gives 9600, as the leading blank is skipped and reading stops at
// the letter, and 8.9 is cut to 8.
TEST_F(ControllerTest, OpenCommunicationsExStoresOnlyWhatIsGiven) {
    ASSERT_EQ(engine->OpenCommunicationsEx(qvSerial, 2, Missing(), Variant(u" 9600 baud"),
                                           Variant(8.9), Missing(), Missing()),
              S_OK);
    const qvCommParams& p = engine->CommParams();
    EXPECT_EQ(p.commType, qvSerial);
    EXPECT_EQ(p.portNum, 2);
    EXPECT_EQ(p.deviceName.vt, VT_EMPTY);
    EXPECT_EQ(p.bRate, 9600);
    EXPECT_EQ(p.databits, 8);
    EXPECT_EQ(p.parityBits, 0);
    EXPECT_EQ(p.stopBits, 0);
    EXPECT_EQ(p.flowCtrl, 0);
    // Storing the settings does not connect. The device has no controller until OpenCommunications
    // runs.
    EXPECT_FALSE(engine->HasController());

    // The rate was given as text but is handed out as a 32-bit integer, so callers see the
    // converted value and not what was passed in.
    Variant name, rate, bits, parity, stop;
    qvCommType type = no_comm;
    int32_t port = 0;
    ASSERT_EQ(engine->GetCommParams(&type, &port, &name, &rate, &bits, &parity, &stop), S_OK);
    EXPECT_EQ(rate.vt, VT_I4);
    EXPECT_EQ(rate.lVal, 9600);
    // Each output is optional: null pointers are skipped and the call still succeeds.
    EXPECT_EQ(engine->GetCommParams(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              S_OK);
}

// The conversion has three outcomes: numbers are cut towards zero and held within 32 bits, text is
// read as a leading decimal number, and other types leave the output as it was.
TEST_F(ControllerTest, VariantToLongReadsNumbersAndDecimalTextAndLeavesOtherTypes) {
    struct Case {
        Variant value;
        int32_t expected;
    };
    // Worked examples: -2.9 becomes -2, not -3, and an unsigned 65535 stays 65535 instead of
    // turning into -1. Text without a leading number, such as "abc", does write 0, whereas a
    // boolean or an empty variant writes nothing and so keeps the 12345 set before the call.
    Case cases[] = {
        {Variant(int16_t{-5}), -5},   {Variant(int8_t{-3}), -3},
        {Variant(uint8_t{200}), 200}, {Variant(uint16_t{65535}), 65535},
        {Variant(uint32_t{7}), 7},    {Variant(float{-2.9f}), -2},
        {Variant(9600.7), 9600},      {Variant(u"  -42xyz"), -42},
        {Variant(u"+17"), 17},        {Variant(u"abc"), 0},
        {Variant(true), 12345},       {Variant(), 12345},
        // Beyond 32 bits: the nearest limit, NaN as 0 (the plain
        // conversions were undefined or wrapped).
        {Variant(1e10), 2147483647},  {Variant(-1e10), -2147483647 - 1},
        {Variant(std::nan("")), 0},   {Variant(u"99999999999"), 2147483647},
    };
    for (const Case& c : cases) {
        // Set anew for each row, so an output left alone can be told from one written as 0 and
        // from the result of the row before.
        int32_t out = 12345;
        CQVDevice::VariantToLong(c.value, &out);
        EXPECT_EQ(out, c.expected) << "vt " << c.value.vt;
    }
}

TEST_F(ControllerTest, WithoutAFactoryTheDeviceWorksWithoutController) {
    // Declared before the device, so it is in place when the device is made and is still there
    // when the device goes.
    DeviceWorld bare({.controllerFactory = false});
    DeviceHarness<TestDevice> plain;
    // Having no factory is not an error: opening succeeds and merely leaves the device without a
    // controller. A factory that refuses is different and raises.
    ASSERT_EQ(plain.engine->OpenCommunications(), S_OK);
    EXPECT_FALSE(plain.engine->HasController());
    BStr firmware, serial;
    ASSERT_EQ(plain.engine->GetFirmwareVersion(firmware.put()), S_OK);
    EXPECT_EQ(firmware, u"Emulating Device");
    ASSERT_EQ(plain.engine->get_SerialNumber(serial.put()), S_OK);
    EXPECT_EQ(serial, u"S/N Emulating");

    // The preset 77 has to survive, because without a controller the call succeeds without
    // touching the address.
    Variant address(int32_t{77});
    EXPECT_EQ(plain.engine->GetDeviceAddress(&address), S_OK);
    EXPECT_EQ(address.lVal, 77);
    // Both flags start at -1, which is VARIANT_TRUE, so the 0 read afterwards proves that the
    // calls wrote false.
    VARIANT_BOOL canChange = -1, supported = -1;
    EXPECT_EQ(plain.engine->CanDeviceChangeAddress(&canChange), S_OK);
    EXPECT_EQ(canChange, 0);
    // The enumeration reports its end at once: token -1, the text "No Operations" and the value
    // -1. The start values differ from these, so each output is seen to be written.
    int32_t token = 0;
    double value = 0;
    BStr description;
    EXPECT_EQ(plain.engine->GetFirstControllerOperation(&token, description.put(), &value), S_OK);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(description, u"No Operations");
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(plain.engine->IsControllerOperationSupported(3, &supported), S_OK);
    EXPECT_EQ(supported, 0);
    // With no controller to receive them, the reboot and the trigger still report success.
    EXPECT_EQ(plain.engine->RebootDevice(), S_OK);
    EXPECT_EQ(plain.engine->SoftwareAssertHardwareTrigger(), S_OK);
}

TEST_F(ControllerTest, NoCommunicationTypeAndARefusingFactoryAreReportedFromOpenCommunications) {
    // With no communication type the call fails before the factory is asked, which is why the
    // request record is still empty below.
    engine->OpenCommunicationsEx(no_comm, 1, Missing(), Missing(), Missing(), Missing(), Missing());
    _com_error refused = Raised([&] { engine->OpenCommunications(); });
    EXPECT_EQ(refused.Error(), E_FAIL);
    EXPECT_TRUE(Mentions(refused, u"CQVDevice::OpenCommunications"));
    EXPECT_TRUE(world.Factory().Requests().empty());

    // This refusal stays in force for later requests too, so both tries of ValidateHW further down
    // meet it.
    world.Factory().FailWith(HRESULT(0x80040211));
    engine->OpenCommunicationsEx(qvGPIB, 1, Missing(), Missing(), Missing(), Missing(), Missing());
    _com_error failed = Raised([&] { engine->OpenCommunications(); });
    // The factory's own error code is passed on unchanged, with the name of the failing method
    // added to the description.
    EXPECT_EQ(failed.Error(), HRESULT(0x80040211));
    EXPECT_TRUE(Mentions(failed, u"CQVDevice::OpenCommunications"));
    EXPECT_FALSE(engine->HasController());
    // ValidateHW tries twice and hands on the second failure.
    EXPECT_THROW(engine->ValidateHW(), _com_error);
    // One request came from OpenCommunications and two from ValidateHW. The attempt without a
    // communication type added none.
    EXPECT_EQ(world.Factory().Requests().size(), 3u);
    // A failed request leaves the shared input list empty.
    EXPECT_TRUE(ListValues(engine->InputList()).empty());

    // One refusal, then a controller: the second try connects and succeeds.
    world.Factory().FailNext(HRESULT(0x80040211), 1);
    // This call makes two requests, the refused one and the successful one, which takes the
    // running count from 3 to 5.
    EXPECT_EQ(engine->ValidateHW(), S_OK);
    EXPECT_EQ(world.Factory().Requests().size(), 5u);
    EXPECT_TRUE(engine->HasController());
    // A success on the first try does not ask a second time.
    EXPECT_EQ(engine->ValidateHW(), S_OK);
    EXPECT_EQ(world.Factory().Requests().size(), 6u);
}

TEST_F(ControllerTest, EachOperationSendsItsCommandWithItsInputsAndReadsItsOutputs) {
    Open(qvGPIB);
    // The number has to turn up in the inputs of the reboot and address commands, which are
    // checked together further down.
    engine->SetDeviceNumber(5);
    // The answer is an integer on purpose of the check: the version is handed out as text, so 312
    // has to arrive as "312".
    controller.Answer(qv_std_get_firmware_version,
                      {{qv_pid_firmware_version, Variant(int32_t{312})}});
    controller.Answer(qv_std_device_get_serial_number,
                      {{qv_pid_parameter_value, Variant(u"SN-9")}});
    controller.Answer(qv_std_pass_thru_read_string, {{qv_pid_pass_thru_string, Variant(u"OK 1")}});
    // The token is answered as the text "12" and must be read as the number 12.
    controller.Answer(
        qv_std_device_can_set_hardware_address,
        {{qv_pid_parameter_value, Variant(int32_t{1})}, {qv_pid_value_token, Variant(u"12")}});
    controller.Answer(qv_std_device_get_hardware_address,
                      {{qv_pid_parameter_value, Variant(u"addr")}});

    BStr firmware, serial, read;
    ASSERT_EQ(engine->GetFirmwareVersion(firmware.put()), S_OK);
    EXPECT_EQ(firmware, u"312");
    ASSERT_EQ(engine->get_SerialNumber(serial.put()), S_OK);
    EXPECT_EQ(serial, u"SN-9");
    ASSERT_EQ(engine->ReadString(4, read.put()), S_OK);
    EXPECT_EQ(read, u"OK 1");
    // The length passed to ReadString is sent as the character count.
    EXPECT_EQ(
        controller.Last(qv_std_pass_thru_read_string)->inputs.at(qv_pid_pass_thru_char_count).lVal,
        4);
    ASSERT_EQ(engine->SendString(BStr(u"GO").get(), Variant(int16_t{2})), S_OK);
    const Values sent = controller.Last(qv_std_pass_thru_send_string)->inputs;
    EXPECT_EQ(TextOf(sent.at(qv_pid_pass_thru_string)), u"GO");
    // The count keeps the type the caller gave it. A 16-bit 2 is sent as a 16-bit value and is not
    // widened to 32 bits.
    EXPECT_EQ(sent.at(qv_pid_pass_thru_char_count).vt, VT_I2);

    VARIANT_BOOL canChange = 0;
    ASSERT_EQ(engine->CanDeviceChangeAddress(&canChange), S_OK);
    // The controller answered with 1, and the device turns that into VARIANT_TRUE, which is -1.
    EXPECT_EQ(canChange, VARIANT_TRUE);
    EXPECT_EQ(engine->AddressToken(), 12);
    ASSERT_EQ(engine->SetDeviceAddress(Variant(int32_t{9})), S_OK);
    EXPECT_EQ(
        controller.Last(qv_std_device_set_hardware_address)->inputs.at(qv_pid_parameter_value).lVal,
        9);
    Variant address;
    ASSERT_EQ(engine->GetDeviceAddress(&address), S_OK);
    EXPECT_EQ(TextOf(address), u"addr");
    ASSERT_EQ(engine->RebootDevice(), S_OK);
    // Last looks a command up by its kind, so these checks can wait until all three commands have
    // been sent.
    for (const qvStdCmdSet command :
         {qv_std_device_hardware_reboot, qv_std_device_set_hardware_address,
          qv_std_device_get_hardware_address})
        EXPECT_EQ(controller.Last(command)->inputs.at(qv_pid_device_number).lVal, 5);

    // Pass-through terminator through the controller's property.
    ASSERT_EQ(engine->SetPassThruTerminatingSendCharacter(BStr(u"\n").get()), S_OK);
    BStr terminator;
    ASSERT_EQ(engine->GetPassThruTerminatingSendCharacter(terminator.put()), S_OK);
    EXPECT_EQ(terminator, u"\n");
}

// The numbers on the wire, written out as the controllers know them rather
// than through the shared enums: the connection's parameters per
// communication type, and each operation's command, inputs and the output
// it reads.
TEST_F(ControllerTest, EachOperationUsesTheWireNumbersOfItsCommandAndParameters) {
    // The tests that use enum names would still pass if an enum value changed, since both sides
    // would change together. The literals here would not match any more.
    const struct {
        qvCommType type;
        std::set<int32_t> ids;
    } connections[] = {
        {qvSerial, {130, 9, 10, 16, 11, 14, 12, 13, 15, 100, 101, 111, 8, 134}},
        {qvUSB, {130, 9, 10, 16, 136, 137, 100, 101, 111, 8, 134}},
        {qvGPIB, {130, 9, 10, 16, 100, 101, 111, 8, 134}},
    };
    for (const auto& c : connections) {
        Open(c.type);
        EXPECT_EQ(IdsOf(world.Factory().Requests().back()), c.ids) << "comm type " << c.type;
    }

    // Casts from the plain numbers, so that the prepared answers do not go through the enum names
    // either.
    const auto id = [](int32_t n) { return static_cast<qvParamId>(n); };
    const auto command = [](int32_t n) { return static_cast<qvStdCmdSet>(n); };
    controller.Answer(command(10), {{id(6), Variant(u"fw 7")}});
    controller.Answer(command(395), {{id(111), Variant(u"SN-1")}});
    controller.Answer(command(3), {{id(1), Variant(u"read")}});
    // Two outputs are read from one answer: 111 gives the flag and 110 the address token, which
    // has to end up as 33.
    controller.Answer(command(205), {{id(111), Variant(int32_t{1})}, {id(110), Variant(int32_t{33})}});
    controller.Answer(command(207), {{id(111), Variant(int32_t{44})}});
    controller.Answer(command(294), {{id(144), Variant(u"usb")}});

    BStr firmware, serial, read;
    VARIANT_BOOL canChange = 0;
    // The text starts as "x", so the final check shows that TalkUSB replaced it.
    Variant address, usb(u"x");
    // The order of the rows matters, because the commands share one input list. Most calls start
    // it afresh, but 395 sends what 207 left (17), 294 adds 140 to 145 to that, and 204 sends the
    // whole list again. Moving a row changes the inputs expected of those that build on it.
    const struct {
        int32_t command;
        std::set<int32_t> inputs;
        std::function<void()> call;
    } operations[] = {
        {2, {1, 2}, [&] { engine->SendString(BStr(u"GO").get(), Variant(int32_t{2})); }},
        {3, {2}, [&] { engine->ReadString(4, read.put()); }},
        {10, {}, [&] { engine->GetFirmwareVersion(firmware.put()); }},
        {208, {17}, [&] { engine->RebootDevice(); }},
        {205, {17}, [&] { engine->CanDeviceChangeAddress(&canChange); }},
        {206, {17, 111}, [&] { engine->SetDeviceAddress(Variant(int32_t{3})); }},
        {207, {17}, [&] { engine->GetDeviceAddress(&address); }},
        // The input list as it stands: the device number of the last command.
        {395, {17}, [&] { engine->get_SerialNumber(serial.put()); }},
        {294, {17, 140, 141, 142, 143, 144, 145}, [&] { engine->TalkUSB(1, 2, 3, 4, 1, &usb); }},
        {204, {17, 140, 141, 142, 143, 144, 145}, [&] { engine->SoftwareAssertHardwareTrigger(); }},
    };
    for (const auto& op : operations) {
        // Clearing first leaves only this operation's commands in the record, so the size check
        // also catches an operation that sends a second command.
        controller.ClearRecord();
        op.call();
        const std::vector<RecordedCommand> sent = controller.Commands();
        ASSERT_EQ(sent.size(), 1u) << op.command;
        EXPECT_EQ(static_cast<int32_t>(sent[0].command), op.command);
        EXPECT_EQ(IdsOf(sent[0].inputs), op.inputs) << op.command;
    }
    // The calls wrote into these locals by reference, so the outputs can be checked after the
    // loop.
    EXPECT_EQ(read, u"read");
    EXPECT_EQ(firmware, u"fw 7");
    EXPECT_EQ(canChange, VARIANT_TRUE);
    EXPECT_EQ(engine->AddressToken(), 33);
    EXPECT_EQ(address.lVal, 44);
    EXPECT_EQ(serial, u"SN-1");
    EXPECT_EQ(TextOf(usb), u"usb");
}

TEST_F(ControllerTest, TalkUsbAddsToTheListAsItStandsAndReadsBackOnlyWhenReading) {
    Open(qvUSB);
    controller.Answer(qv_std_device_talk_usb, {{qv_pid_usb_data, Variant(u"back")}});
    Variant data(u"out");
    // With 0 as its fifth argument the call only writes: the controller does answer, yet the
    // caller's data stays "out". With 1, as in the second call, the answer replaces it.
    ASSERT_EQ(engine->TalkUSB(0x40, 2, 3, 4, 0, &data), S_OK);
    EXPECT_EQ(TextOf(data), u"out");
    const Values sent = controller.Last(qv_std_device_talk_usb)->inputs;
    // The arguments are sent in the order request, index, value and length. The values all differ,
    // so a mix-up of two would show.
    EXPECT_EQ(sent.at(qv_pid_usb_request).lVal, 0x40);
    EXPECT_EQ(sent.at(qv_pid_usb_index).lVal, 2);
    EXPECT_EQ(sent.at(qv_pid_usb_value).lVal, 3);
    EXPECT_EQ(sent.at(qv_pid_usb_length).lVal, 4);
    ASSERT_EQ(engine->TalkUSB(0xC0, 0, 0, 4, 1, &data), S_OK);
    EXPECT_EQ(TextOf(data), u"back");
}

TEST_F(ControllerTest, AFailedCommandIsReportedFromTheOperationAndStoresNothing) {
    Open(qvGPIB);
    // A command that is made to fail, the call that sends it, and the method name that the error's
    // description must contain.
    struct Case {
        qvStdCmdSet command;
        const char16_t* function;
        std::function<void()> call;
    };
    BStr text;
    // The start values are ones that no answer supplies, so an output written despite the failure
    // would show in the checks after the loop.
    Variant address(int32_t{5});
    VARIANT_BOOL flag = 0;
    int32_t token = 7;
    double value = 2.5;
    // Null text and missing data are passed on purpose of reaching the controller: the error
    // expected is the controller's own, so these calls are not turned away earlier.
    const Case cases[] = {
        {qv_std_get_firmware_version, u"CQVDevice::GetFirmwareVersion",
         [&] { engine->GetFirmwareVersion(text.put()); }},
        {qv_std_pass_thru_send_string, u"CQVDevice::SendString",
         [&] { engine->SendString(nullptr, Missing()); }},
        {qv_std_pass_thru_read_string, u"CQVDevice::ReadString",
         [&] { engine->ReadString(1, text.put()); }},
        {qv_std_device_hardware_reboot, u"CQVDevice::RebootDevice",
         [&] { engine->RebootDevice(); }},
        {qv_std_device_can_set_hardware_address, u"CQVDevice::SetDeviceAddress",
         [&] { engine->CanDeviceChangeAddress(&flag); }},
        {qv_std_device_get_hardware_address, u"CQVDevice::GetDeviceAddress",
         [&] { engine->GetDeviceAddress(&address); }},
        {qv_std_i2c_write, u"CQVDevice::WriteI2C", [&] { engine->WriteI2C(0x50, 2, Missing()); }},
        {qv_std_set_controller_specific_parameter, u"CQVDevice::SetControllerOperationValue",
         [&] { engine->SetControllerOperationValue(1, 2.0); }},
        {qv_std_i2c_read, u"CQVDevice::ReadI2C", [&] { engine->ReadI2C(0x50, 2, &address); }},
        {qv_std_get_first_controller_specific_parameter, u"GetFirstControllerOperation",
         [&] { engine->GetFirstControllerOperation(&token, text.put(), &value); }},
        {qv_std_get_next_controller_specific_parameter, u"GetNextControllerOperation",
         [&] { engine->GetNextControllerOperation(&token, text.put(), &value); }},
        {qv_std_get_controller_specific_parameter, u"CQVDevice::GetControllerOperationValue",
         [&] { engine->GetControllerOperationValue(1, &value, &value); }},
        {qv_std_controller_specific_parameter_supported,
         u"CQVDevice::IsControllerOperationSupported",
         [&] { engine->IsControllerOperationSupported(1, &flag); }},
    };
    for (const Case& c : cases) {
        // The answer carries no outputs and a failing status, so the raised error has to hold
        // exactly that status.
        controller.Answer(c.command, {}, QV_E_INSTRUMENT_ERROR);
        const _com_error error = Raised(c.call);
        EXPECT_EQ(error.Error(), QV_E_INSTRUMENT_ERROR) << GetStdCommandName(c.command);
        EXPECT_TRUE(Mentions(error, c.function)) << GetStdCommandName(c.command);
    }
    // An operation that fails leaves the caller's variables alone. This differs from a successful
    // command with an empty answer, which does overwrite them.
    EXPECT_EQ(address.lVal, 5);
    EXPECT_EQ(token, 7);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(flag, 0);
    // These leave unreported.
    controller.Answer(qv_std_device_get_serial_number, {}, E_FAIL);
    EXPECT_THROW(engine->get_SerialNumber(text.put()), _com_error);
    controller.Answer(qv_std_software_assert_hardware_trigger, {}, E_FAIL);
    // This operation hands the failure back as its return value, whereas the calls above raise it,
    // so its callers have to check the result.
    EXPECT_EQ(engine->SoftwareAssertHardwareTrigger(), E_FAIL);
}

// The device's output list is shared by its operations: an answer the
// controller gives one command is never read as the answer of a later one
// that the controller answered with nothing.
TEST_F(ControllerTest, AnUnansweredQueryNeverReadsAnEarlierCommandsAnswer) {
    Open(qvUSB);
    // The address, the serial number and the can-change flag all arrive under the same parameter
    // id. A leftover answer to one would therefore be taken for another.
    controller.Answer(qv_std_device_get_hardware_address,
                      {{qv_pid_parameter_value, Variant(int32_t{1})}});
    controller.Answer(qv_std_device_can_set_hardware_address,
                      {{qv_pid_parameter_value, Variant(int32_t{1})},
                       {qv_pid_value_token, Variant(int32_t{12})}});
    // The first read gets a text and the second gets an empty answer, so anything but an empty
    // text the second time must come from the first.
    controller.AnswerInTurn(qv_std_pass_thru_read_string, {{{qv_pid_pass_thru_string, Variant(u"OK 1")}}, {}});
    controller.AnswerInTurn(qv_std_device_talk_usb, {{{qv_pid_usb_data, Variant(u"block 1")}}, {}});
    controller.AnswerInTurn(qv_std_get_firmware_version, {{{qv_pid_firmware_version, Variant(u"2.1")}}, {}});
    controller.Answer(qv_std_device_get_serial_number, {});

    BStr text;
    ASSERT_EQ(engine->ReadString(4, text.put()), S_OK);
    ASSERT_EQ(text, u"OK 1");
    // An empty answer still counts as success. Text outputs become the empty string and variant
    // outputs become VT_EMPTY.
    ASSERT_EQ(engine->ReadString(4, text.put()), S_OK);
    EXPECT_EQ(text, u"") << "the reply before was read again";

    Variant data;
    ASSERT_EQ(engine->TalkUSB(0xC0, 0, 0, 7, 1, &data), S_OK);
    ASSERT_EQ(TextOf(data), u"block 1");
    ASSERT_EQ(engine->TalkUSB(0xC0, 0, 0, 7, 1, &data), S_OK);
    EXPECT_EQ(data.vt, VT_EMPTY) << "the block before was read again";

    ASSERT_EQ(engine->GetFirmwareVersion(text.put()), S_OK);
    ASSERT_EQ(text, u"2.1");
    ASSERT_EQ(engine->GetFirmwareVersion(text.put()), S_OK);
    EXPECT_EQ(text, u"");

    Variant address;
    // Run first to put a value under the shared id; the serial number query after it is answered
    // with nothing.
    ASSERT_EQ(engine->GetDeviceAddress(&address), S_OK);
    ASSERT_EQ(engine->get_SerialNumber(text.put()), S_OK);
    EXPECT_EQ(text, u"") << "the address was read as the serial number";

    controller.Answer(qv_std_device_can_set_hardware_address, {});
    // Starting from true shows that the flag is written as false, and not merely left alone.
    VARIANT_BOOL canChange = -1;
    ASSERT_EQ(engine->GetDeviceAddress(&address), S_OK);
    ASSERT_EQ(engine->CanDeviceChangeAddress(&canChange), S_OK);
    EXPECT_EQ(canChange, VARIANT_FALSE) << "the address was read as the flag";
    // Without an answer the token is 0 as well.
    EXPECT_EQ(engine->AddressToken(), 0);

    controller.Answer(qv_std_device_can_set_hardware_address,
                      {{qv_pid_parameter_value, Variant(int32_t{1})},
                       {qv_pid_value_token, Variant(int32_t{12})}});
    // Now the other way round: the flag query fills the shared id, and the address query that
    // follows gets nothing.
    controller.Answer(qv_std_device_get_hardware_address, {});
    ASSERT_EQ(engine->CanDeviceChangeAddress(&canChange), S_OK);
    // The 5 is there to be overwritten, since an empty answer clears the address even though the
    // call succeeds.
    address = Variant(int32_t{5});
    ASSERT_EQ(engine->GetDeviceAddress(&address), S_OK);
    EXPECT_EQ(address.vt, VT_EMPTY) << "the flag was read as the address";
}

TEST_F(ControllerTest, AfterCloseCommunicationsTheOldControllerIsStillUsed) {
    Open(qvGPIB);
    ASSERT_EQ(engine->CloseCommunications(), S_OK);
    // Closing tells the factory once that the controller is released, but the device keeps its own
    // reference, which the query below still uses.
    EXPECT_EQ(world.Factory().ReleaseCount(), 1);
    // Prepared only after closing, so the version read below can only come from a command sent
    // after the close.
    controller.Answer(qv_std_get_firmware_version, {{qv_pid_firmware_version, Variant(u"2.1")}});
    BStr firmware;
    ASSERT_EQ(engine->GetFirmwareVersion(firmware.put()), S_OK);
    EXPECT_EQ(firmware, u"2.1");
}

// Handing the first controller back on a second connection made the factory
// forget the entry other devices on the same connection share, so it opened
// a second controller on the port.
TEST_F(ControllerTest, ConnectingAgainKeepsTheSharedControllerAndGoingHandsItBack) {
    Open(qvGPIB);
    Open(qvGPIB);  // connecting again replaces the device's reference only
    // The second connection asks the factory again but releases nothing, so the count stays 0
    // while two requests are recorded.
    EXPECT_EQ(world.Factory().ReleaseCount(), 0);
    EXPECT_EQ(world.Factory().Requests().size(), 2u);
    EXPECT_NE(controller.ControlledDevice(), nullptr);
    // Destroying the device releases the controller once, although it connected twice. The
    // fixture's engine pointer must not be used after this line.
    harness.engine.reset();  // going without closing
    EXPECT_EQ(world.Factory().ReleaseCount(), 1);
}

// Nothing is opened here: the settings are read and changed in the stored parameters, with no need
// for a controller.
TEST_F(ControllerTest, CommunicationSettingsAreReadAndUpdatedOneByOne) {
    Variant name;
    // Before any name has been stored, the setting reads as the text "Unknown".
    ASSERT_EQ(engine->ReadCommSetting(qvCPTDeviceName, &name), S_OK);
    EXPECT_EQ(TextOf(name), u"Unknown");

    ASSERT_EQ(engine->UpdateCommSetting(qvCPTFlowCtrl, Variant(int32_t{2})), S_OK);
    // The text "9600" is stored as a number and read back as 9600 in lVal.
    ASSERT_EQ(engine->UpdateCommSetting(qvCPTBaudRate, Variant(u"9600")), S_OK);
    Variant flow, rate;
    ASSERT_EQ(engine->ReadCommSetting(qvCPTFlowCtrl, &flow), S_OK);
    EXPECT_EQ(flow.vt, VT_I4);
    EXPECT_EQ(flow.lVal, 2);
    ASSERT_EQ(engine->ReadCommSetting(qvCPTBaudRate, &rate), S_OK);
    EXPECT_EQ(rate.lVal, 9600);

    Variant commType;
    // The text "4" is converted and stored as the enum value, so the type then reads back as qvUSB
    // in a 32-bit integer.
    ASSERT_EQ(engine->UpdateCommSetting(qvCPTCommType, Variant(u"4")), S_OK);
    ASSERT_EQ(engine->ReadCommSetting(qvCPTCommType, &commType), S_OK);
    EXPECT_EQ(commType.vt, VT_I4);
    EXPECT_EQ(commType.lVal, qvUSB);
    EXPECT_EQ(engine->CommParams().commType, qvUSB);

    // Stricter than VariantToLong, which reads text without a number as 0. Here such text raises
    // an error, and the 9600 stored before is kept.
    EXPECT_THROW(engine->UpdateCommSetting(qvCPTBaudRate, Variant(u"fast")), _com_error);
    EXPECT_EQ(engine->CommParams().bRate, 9600);
    Variant untouched(int32_t{1});
    // Both values lie outside the known settings. They are answered with a returned E_FAIL instead
    // of a raised error, and the output variant is not touched.
    for (const auto type : {qvCPTUndefined, static_cast<qvCommParamType>(9)}) {
        EXPECT_EQ(engine->ReadCommSetting(type, &untouched), E_FAIL);
        EXPECT_EQ(engine->UpdateCommSetting(type, Variant(int32_t{3})), E_FAIL);
    }
    EXPECT_EQ(untouched.lVal, 1);
}

TEST_F(ControllerTest, I2cAndControllerSpecificOperationsPassTheControllersAnswersThrough) {
    Open(qvGPIB);
    engine->SetDeviceNumber(6);
    ASSERT_EQ(engine->WriteI2C(0x50, 2, Variant(u"\x01\x02")), S_OK);
    const Values written = controller.Last(qv_std_i2c_write)->inputs;
    // The I2C commands send the bus address given in the call under the device number id, in place
    // of the 6 set above.
    EXPECT_EQ(written.at(qv_pid_device_number).lVal, 0x50);
    EXPECT_EQ(written.at(qv_pid_binary_data_length).lVal, 2);
    // Only the presence of the data is checked here, not its content.
    EXPECT_TRUE(written.contains(qv_pid_binary_data));

    controller.AnswerInTurn(qv_std_i2c_read, {{{qv_pid_binary_data, Variant(u"rx")}}, {}});
    Variant rx;
    ASSERT_EQ(engine->ReadI2C(0x51, 2, &rx), S_OK);
    EXPECT_EQ(TextOf(rx), u"rx");
    const Values read = controller.Last(qv_std_i2c_read)->inputs;
    EXPECT_EQ(read.at(qv_pid_device_number).lVal, 0x51);
    EXPECT_EQ(read.at(qv_pid_binary_data_length).lVal, 2);
    // A read the bus answers with nothing gives nothing, not the block before.
    ASSERT_EQ(engine->ReadI2C(0x51, 2, &rx), S_OK);
    EXPECT_EQ(rx.vt, VT_EMPTY) << "the block before was read again";

    controller.Answer(qv_std_get_first_controller_specific_parameter,
                      {{qv_pid_value_token, Variant(int32_t{1})},
                       {qv_pid_short_description, Variant(u"Sink temperature")},
                       {qv_pid_parameter_value, Variant(21.5)}});
    int32_t token = 0;
    BStr description;
    double value = 0;
    ASSERT_EQ(engine->GetFirstControllerOperation(&token, description.put(), &value), S_OK);
    EXPECT_EQ(token, 1);
    EXPECT_EQ(description, u"Sink temperature");
    EXPECT_EQ(value, 21.5);

    controller.Answer(
        qv_std_get_controller_specific_parameter,
        {{qv_pid_parameter_value, Variant(3.0)}, {qv_pid_parameter_last_set_value, Variant(2.0)}});
    double lastSet = 0;
    // The first output is the value last set and the second is the current one. The answers 2 and
    // 3 differ, so a swap would show.
    ASSERT_EQ(engine->GetControllerOperationValue(1, &lastSet, &value), S_OK);
    EXPECT_EQ(lastSet, 2.0);
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(controller.Last(qv_std_get_controller_specific_parameter)
                  ->inputs.at(qv_pid_value_token)
                  .lVal,
              1);
    // The answer types are deliberately mixed: a token as text, a description as an integer and a
    // value as text. Each is converted to the type of its output, giving 2, "42" and 0.25.
    controller.Answer(qv_std_get_next_controller_specific_parameter,
                      {{qv_pid_value_token, Variant(u"2")},
                       {qv_pid_short_description, Variant(int32_t{42})},
                       {qv_pid_parameter_value, Variant(u"0.25")}});
    ASSERT_EQ(engine->GetNextControllerOperation(&token, description.put(), &value), S_OK);
    EXPECT_EQ(token, 2);
    EXPECT_EQ(description, u"42");
    EXPECT_EQ(value, 0.25);
    // Neither step sends a token. Where the enumeration continues is left to the controller, which
    // gets only the device number.
    for (const qvStdCmdSet step : {qv_std_get_first_controller_specific_parameter,
                                   qv_std_get_next_controller_specific_parameter})
        EXPECT_EQ(IdsOf(controller.Last(step)->inputs), std::set<int32_t>{qv_pid_device_number});
    // Still 6: the bus addresses used by the I2C calls above did not replace the stored device
    // number.
    EXPECT_EQ(controller.Last(qv_std_get_next_controller_specific_parameter)
                  ->inputs.at(qv_pid_device_number)
                  .lVal,
              6);
    // A C-style 1 from the controller is true; 0 is false.
    VARIANT_BOOL supported = 0;
    // True comes first, so in the second round the flag has to be cleared from true to false.
    for (const auto& [answer, expected] : {std::pair{1, VARIANT_TRUE}, std::pair{0, VARIANT_FALSE}}) {
        controller.Answer(qv_std_controller_specific_parameter_supported,
                          {{qv_pid_parameter_value, Variant(int32_t{answer})}});
        ASSERT_EQ(engine->IsControllerOperationSupported(9, &supported), S_OK);
        EXPECT_EQ(supported, expected) << answer;
    }
    const Values asked = controller.Last(qv_std_controller_specific_parameter_supported)->inputs;
    EXPECT_EQ(asked.at(qv_pid_value_token).lVal, 9);
    EXPECT_EQ(asked.at(qv_pid_device_number).lVal, 6);
    ASSERT_EQ(engine->SetControllerOperationValue(4, 1.5), S_OK);
    // The value is sent as a double, so 1.5 arrives without being cut to a whole number.
    EXPECT_EQ(controller.Last(qv_std_set_controller_specific_parameter)
                  ->inputs.at(qv_pid_parameter_value)
                  .dblVal,
              1.5);
}

TEST_F(ControllerTest, ActionSetRoutesTriggerAndUnitsCommandsAndAcceptsEveryOther) {
    auto params = kestrola::com::makeObject<StandInExpParamList>();
    params->AddParameter(qvEOPTrigAddress, Variant(int32_t{0}));
    // Given as text to show that the event is converted: it has to reach the controller as the
    // number 4.
    params->AddParameter(qvEOPTrigEvent, Variant(u"4"));
    params->AddParameter(qvEOPTrigSignal, Variant(int32_t{1}));
    Open(qvGPIB);
    ASSERT_EQ(engine->ActionSet(qvExpCmdEnableInputHWTrigger, params.get()), S_OK);
    const Values sent = controller.Last(qv_std_enable_input_trigger)->inputs;
    EXPECT_EQ(sent.at(qv_pid_trig_event_token).lVal, 4);
    EXPECT_EQ(sent.at(qv_pid_trig_signal_token).lVal, 1);
    ASSERT_EQ(engine->ActionSet(qvExpCmdDisableAllOutputHWTriggers, params.get()), S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_disable_all_output_triggers), 1u);

    // The base class accepts a command such as temperature without sending anything, so the number
    // of recorded commands has to be the same after the three calls.
    const size_t before = controller.Commands().size();
    EXPECT_EQ(engine->ActionSet(qvExpCmdTemperature, params.get()), S_OK);
    EXPECT_EQ(engine->ActionGet(qvExpCmdTemperature, params.get()), S_OK);
    EXPECT_EQ(engine->ValidateGet(qvExpCmdTemperature, params.get()), S_OK);
    EXPECT_EQ(controller.Commands().size(), before);
    VARIANT_BOOL ok = 0;
    EXPECT_EQ(engine->CheckLightPath(1, 2, &ok), S_OK);
    EXPECT_EQ(ok, 1);
}

}  // namespace
