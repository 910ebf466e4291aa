#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>

#include "hardware/QVHardware/fluorescence/zrw_mboard.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVHardware/removable_drives.h"
#include "hardware/QVHardware/tests/fake_drives.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/QVHardware/tests/fluorescence_usb/board_test_fixture.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVHardware/tests/support/results_helpers.h"
#include "hardware/testing/fluorescence/zrw_persona.h"

namespace {

using fluorescence_testing::BoardTest;
using fluorescence_testing::HexRecords;
using kestrola::com::Variant;
using kestrola::hw::testing::Fx2LogEntry;
using kestrola::hw::testing::ZrwPersona;

class ZrwTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        writeFirmware("motherbd.hex", HexRecords(0x0000, {0x02, 0x00, 0x10}) + ":00000001FF\n");
    }
    CQVZRWMBoard& board(bool programmed = true) {
        state_ = usb_.addLibraryBoard(programmed ? 0x0401 : 0x8613, u"MB1");
        persona_ = std::make_unique<ZrwPersona>(state_, programmed);
        return make<CQVZRWMBoard>(programmed ? 0x0401 : 0x8613);
    }
    CQVZRWMBoard& mother() { return static_cast<CQVZRWMBoard&>(*controller_); }
    // A USB stick without a label plugged in: the hub test's drive.
    std::filesystem::path plugStick() {
        const auto mount = scratch_ / "usbstick";
        drives_.Add("sdb", "sdb1", mount, "", true);
        qvdrives::SetSystemRootForTests(drives_.root);
        return mount;
    }
    void TearDown() override {
        qvdrives::SetSystemRootForTests({});
        controller_.reset();
        persona_.reset();
        BoardTest::TearDown();
    }
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> state_;
    std::unique_ptr<ZrwPersona> persona_;
    FakeDrives drives_{scratch_ / "system"};
};

TEST_F(ZrwTest, SetCommandsSendTheirBytesAndGetsReadThemBack) {
    board();
    struct Case {
        qvStdCmdSet set, get;
        uint8_t request;
        uint16_t channel;
        uint32_t value;
        std::vector<uint8_t> bytes;
        uint16_t wValue;
    } cases[] = {
        {qv_std_zrw_mb_set_frequency, qv_std_zrw_mb_get_frequency, 0xB5, 2, 10000000, {0x80, 0x96, 0x98, 0x00}, 0},
        {qv_std_zrw_mb_set_phase_offset, qv_std_zrw_mb_get_phase_offset, 0xB6, 1, 0x1234, {0x34, 0x12}, 0},
        {qv_std_zrw_mb_set_clock_multiplier, qv_std_zrw_mb_get_clock_multiplier, 0xB8, 0, 7, {7}, 0},
    };
    for (const Case& c : cases) {
        persona_->board().clearLog();
        ASSERT_EQ(command(c.set, {{qv_pid_channel_num, Variant(int32_t(c.channel))},
                                  {qv_pid_parameter_value, Variant(c.value)}}),
                  S_OK);
        auto sent = persona_->board().requests(c.request, c.channel);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].direction, 0);
        EXPECT_EQ(sent[0].value, c.wValue);
        EXPECT_EQ(sent[0].data, c.bytes);
        ASSERT_EQ(command(c.get, {{qv_pid_channel_num, Variant(int32_t(c.channel))}}), S_OK);
        EXPECT_EQ(uint32_t(output(qv_pid_parameter_value).lVal), c.value);
    }
    // The acquisition mode carries its byte in the value too.
    persona_->board().clearLog();
    ASSERT_EQ(command(qv_std_zrw_mb_set_acqMode, {{qv_pid_lifetime_enabled, Variant(int32_t(1))}}), S_OK);
    auto mode = persona_->board().requests(0xB3, 0);
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode[0].value, 1);
    EXPECT_EQ(mode[0].data, (std::vector<uint8_t>{1}));
}

TEST_F(ZrwTest, TheStatusByteGivesStatusAndModeAndAFailedRequestFailsItsCommand) {
    board();
    persona_->SetStatus(0xC1);
    ASSERT_EQ(command(qv_std_zrw_mb_get_status), S_OK);
    EXPECT_EQ(output(qv_pid_status).lVal, 64);
    ASSERT_EQ(command(qv_std_zrw_mb_get_acqMode), S_OK);
    EXPECT_EQ(output(qv_pid_lifetime_enabled).lVal, 1);
    persona_->Fail(0xB5);
    EXPECT_TRUE(FAILED(command(qv_std_zrw_mb_set_frequency, {{qv_pid_parameter_value, Variant(uint32_t(5))}})));
    EXPECT_TRUE(FAILED(command(qv_std_zrw_mb_get_frequency)));
    EXPECT_FALSE(output(qv_pid_parameter_value).vt != VT_EMPTY);
}

// Every command of the set goes as its own vendor request, written here from
// the board's wire table: direction, request, index (the channel where the
// request has one), value field and data bytes; a read answers under its own
// parameter. A command without a channel addresses channel 0.
TEST_F(ZrwTest, EachCommandGoesAsItsOwnRequest) {
    board();
    const Variant ch(int32_t(3));
    struct Case {
        qvStdCmdSet cmd;
        Params params;
        uint8_t direction, request;
        uint16_t index, value;
        std::vector<uint8_t> data;
        qvParamId answer;  // a read's output; `none` for none
    };
    const qvParamId none = qvParamId(-1);
    const Variant word(int32_t(0x1234)), single(int32_t(7));
    const Case cases[] = {
        {qv_std_lifetime_set_hv, {{qv_pid_status, word}}, 0, 0xBD, 0, 0x1234, {0x34, 0x12}, none},
        {qv_std_lifetime_get_hv, {}, 1, 0xBD, 0, 0, {}, qv_pid_status},
        {qv_std_zrw_mb_get_config_data, {{qv_pid_channel_num, ch}}, 1, 0xB0, 0, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_set_config_data, {{qv_pid_channel_num, ch}, {qv_pid_parameter_value, word}}, 0, 0xB1, 0, 0,
         {0x34, 0x12}, none},
        {qv_std_zrw_mb_get_frequency, {{qv_pid_channel_num, ch}}, 1, 0xB5, 3, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_get_frequency, {}, 1, 0xB5, 0, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_set_frequency, {{qv_pid_channel_num, ch}, {qv_pid_parameter_value, Variant(uint32_t(0x01020304))}},
         0, 0xB5, 3, 0, {0x04, 0x03, 0x02, 0x01}, none},
        {qv_std_zrw_mb_get_phase_offset, {{qv_pid_channel_num, ch}}, 1, 0xB6, 3, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_set_phase_offset, {{qv_pid_channel_num, ch}, {qv_pid_parameter_value, word}}, 0, 0xB6, 3, 0,
         {0x34, 0x12}, none},
        {qv_std_zrw_mb_get_scale_factor, {{qv_pid_channel_num, ch}}, 1, 0xB7, 3, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_set_scale_factor, {{qv_pid_channel_num, ch}, {qv_pid_parameter_value, word}}, 0, 0xB7, 3, 0,
         {0x34, 0x12}, none},
        {qv_std_zrw_mb_get_clock_multiplier, {{qv_pid_channel_num, ch}}, 1, 0xB8, 3, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_set_clock_multiplier, {{qv_pid_channel_num, ch}, {qv_pid_parameter_value, single}}, 0, 0xB8, 3,
         0, {7}, none},
        {qv_std_zrw_mb_get_filter_state, {{qv_pid_channel_num, ch}}, 1, 0xB9, 3, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_set_filter_state, {{qv_pid_channel_num, ch}, {qv_pid_parameter_value, single}}, 0, 0xB9, 3, 0,
         {7}, none},
        {qv_std_zrw_mb_get_register, {{qv_pid_channel_num, ch}}, 1, 0xBA, 3, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_set_register, {{qv_pid_channel_num, ch}, {qv_pid_parameter_value, word}}, 0, 0xBA, 3, 0,
         {0x34, 0x12}, none},
        {qv_std_zrw_mb_get_status, {{qv_pid_channel_num, ch}}, 1, 0xB2, 0, 0, {}, qv_pid_status},
        {qv_std_zrw_mb_get_acqMode, {{qv_pid_channel_num, ch}}, 1, 0xB2, 0, 0, {}, qv_pid_lifetime_enabled},
        {qv_std_zrw_mb_set_acqMode, {{qv_pid_lifetime_enabled, Variant(int32_t(-1))}}, 0, 0xB3, 0, 0xFF, {0xFF}, none},
        {qv_std_zrw_mb_read_avsynths, {{qv_pid_channel_num, ch}}, 1, 0xB4, 0, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_initiate, {{qv_pid_channel_num, ch}}, 1, 0xC0, 0, 0, {}, none},
        {qv_std_zrw_mb_initialize, {{qv_pid_channel_num, ch}}, 1, 0xCF, 0, 0, {}, none},
        {qv_std_zrw_mb_mled_check, {}, 1, 0xD0, 0, 0, {}, qv_pid_status},
        {qv_std_zrw_mb_mled_initialize, {}, 1, 0xD0, 1, 0, {}, qv_pid_status},
        {qv_std_zrw_mb_mled_get_config, {}, 1, 0xD0, 2, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_mled_set_config, {{qv_pid_parameter_value, Variant(u"AB")}}, 0, 0xD0, 2, 2, {'A', 'B'}, none},
        {qv_std_zrw_mb_mled_get_bias_power_state, {}, 1, 0xD0, 3, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_mled_set_bias_power_state, {{qv_pid_parameter_value, word}}, 0, 0xD0, 3, 0x1234, {0x34, 0x12},
         none},
        {qv_std_zrw_mb_mled_get_bias_value, {}, 1, 0xD0, 4, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_mled_set_bias_value, {{qv_pid_parameter_value, word}}, 0, 0xD0, 4, 0x1234, {0x34, 0x12}, none},
        {qv_std_zrw_mb_mled_get_rf_power_state, {}, 1, 0xD0, 5, 0, {}, qv_pid_status},
        {qv_std_zrw_mb_mled_set_rf_power_state, {{qv_pid_status, word}, {qv_pid_parameter_value, Variant(int32_t(9))}},
         0, 0xD0, 5, 0x1234, {0x34, 0x12}, none},
        {qv_std_zrw_mb_mled_get_adc, {}, 1, 0xD0, 6, 8, {}, qv_pid_mb_diode_current},
        {qv_std_zrw_mb_set_enable_hw_trigger, {{qv_pid_parameter_value, word}}, 0, 0xC0, 1, 0x1234, {0x34, 0x12}, none},
        {qv_std_zrw_mb_get_enable_hw_trigger, {}, 1, 0xC0, 1, 0, {}, qv_pid_parameter_value},
        {qv_std_zrw_mb_set_start_exp_method, {{qv_pid_parameter_value, word}}, 0, 0xC0, 2, 0x1234, {0x34, 0x12}, none},
        {qv_std_zrw_mb_set_sw_trigger_acq, {{qv_pid_parameter_value, word}}, 0, 0xC0, 3, 0x1234, {0x34, 0x12}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GetStdCommandName(c.cmd));
        persona_->board().clearLog();
        EXPECT_EQ(command(c.cmd, c.params), S_OK);
        const auto sent = persona_->board().requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(int(sent[0].direction), int(c.direction));
        EXPECT_EQ(int(sent[0].request), int(c.request));
        EXPECT_EQ(sent[0].index, c.index);
        EXPECT_EQ(sent[0].value, c.value);
        EXPECT_EQ(sent[0].data, c.data);
        if (c.answer != none) {
            EXPECT_NE(output(c.answer).vt, VT_EMPTY);
        }
    }
    // Commands of the range this board does not serve are the framework's:
    // nothing reaches the board.
    persona_->board().clearLog();
    command(qv_std_lifetime_get_frequency, {{qv_pid_channel_num, ch}});
    EXPECT_TRUE(persona_->board().requests().empty());
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_EMPTY);
}

// The LED driver's converter read asks for 16 bytes and answers its first
// six words, unsigned, in their order.
TEST_F(ZrwTest, TheLedConvertersWordsComeOutInTheirOrder) {
    board();
    uint32_t asked = 0;
    persona_->board().on(0xD0, 6, [&](kestrola::hw::testing::Fx2Request& r) {
        asked = uint32_t(r.data.size());
        r.reply(std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0xFF, 0xFF, 9, 9, 9, 9});
        return S_OK;
    });
    ASSERT_EQ(command(qv_std_zrw_mb_mled_get_adc), S_OK);
    EXPECT_EQ(asked, 16u);
    const std::pair<qvParamId, int32_t> words[] = {{qv_pid_mb_diode_current, 1}, {qv_pid_mb_diode_voltage, 2},
                                                  {qv_pid_mb_supply33, 3},      {qv_pid_mb_rf_power, 4},
                                                  {qv_pid_mb_supply12, 5},      {qv_pid_mb_temperature_sensor, 65535}};
    for (const auto& [id, expected] : words) EXPECT_EQ(output(id).lVal, expected) << id;
}

// A value or channel that is no number is refused before anything goes to
// the board; it is never sent as 0.
TEST_F(ZrwTest, AValueOrChannelThatIsNoNumberIsRefusedAndNothingIsSent) {
    board();
    const struct {
        qvStdCmdSet command;
        qvParamId id;
        Variant value;
    } cases[] = {
        {qv_std_zrw_mb_set_frequency, qv_pid_parameter_value, Variant(u"fast")},
        {qv_std_zrw_mb_set_frequency, qv_pid_parameter_value, Variant(std::nan(""))},
        {qv_std_zrw_mb_set_phase_offset, qv_pid_parameter_value, Variant(1e30)},
        {qv_std_zrw_mb_get_frequency, qv_pid_channel_num, Variant(u"second")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.command));
        persona_->board().clearLog();
        EXPECT_EQ(command(c.command, {{c.id, c.value}}), E_INVALIDARG);
        EXPECT_TRUE(persona_->board().requests().empty());
    }
}

// A value its type cannot hold is refused as well: cut to the type's bits
// it would set another frequency, phase or mode. The ends of each type
// pass; a 16-bit input is taken as a signed or an unsigned word.
TEST_F(ZrwTest, AValueItsTypeCannotHoldIsRefusedAndTheEndsOfTheTypePass) {
    board();
    const struct {
        qvStdCmdSet command;
        qvParamId id;
        double value;
        std::vector<uint8_t> sent;  // none: refused
    } cases[] = {
        {qv_std_zrw_mb_set_frequency, qv_pid_parameter_value, 5e9, {}},
        {qv_std_zrw_mb_set_frequency, qv_pid_parameter_value, -1, {}},
        {qv_std_zrw_mb_set_frequency, qv_pid_parameter_value, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {qv_std_zrw_mb_set_phase_offset, qv_pid_parameter_value, 70000, {}},
        {qv_std_zrw_mb_set_phase_offset, qv_pid_parameter_value, -32769, {}},
        {qv_std_zrw_mb_set_phase_offset, qv_pid_parameter_value, 65535, {0xFF, 0xFF}},
        {qv_std_zrw_mb_set_phase_offset, qv_pid_parameter_value, -1, {0xFF, 0xFF}},
        {qv_std_zrw_mb_set_clock_multiplier, qv_pid_parameter_value, 256, {}},
        {qv_std_zrw_mb_set_clock_multiplier, qv_pid_parameter_value, 255, {0xFF}},
        {qv_std_zrw_mb_set_acqMode, qv_pid_lifetime_enabled, 128, {}},
        {qv_std_zrw_mb_set_acqMode, qv_pid_lifetime_enabled, -1, {0xFF}},
        {qv_std_zrw_mb_get_frequency, qv_pid_channel_num, 70000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.command) << " " << c.value);
        persona_->board().clearLog();
        const HRESULT hr = command(c.command, {{c.id, Variant(c.value)}});
        const auto sent = persona_->board().requests();
        if (c.sent.empty()) {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_EQ(hr, S_OK);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].data, c.sent);
    }
}

// The LED driver's configuration and the I2C data go as one byte per
// character (the configuration's value field its length, the I2C write's
// the device address); a character no byte holds would go as another one
// and is refused with nothing sent.
TEST_F(ZrwTest, TextWritesSendOneByteACharacterAndRefuseWhatNoByteHolds) {
    board();
    const struct {
        qvStdCmdSet command;
        const char16_t* text;
        uint8_t request;
        uint16_t index, value;
        bool sent;
    } cases[] = {
        {qv_std_zrw_mb_mled_set_config, u"A1\xE9", 0xD0, 2, 3, true},
        {qv_std_zrw_mb_set_i2c_data, u"\x10\x20", 0xED, 0, 0x62, true},  // the FPGA register
        {qv_std_zrw_mb_mled_set_config, u"\u0394T", 0xD0, 2, 0, false},
        {qv_std_zrw_mb_set_i2c_data, u"x\u20AC", 0xED, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.command));
        persona_->board().clearLog();
        const std::u16string text = c.text;
        const HRESULT hr = command(c.command, {{qv_pid_parameter_value, Variant(text)},
                                               {qv_pid_value_token, Variant(int32_t(0x62))},
                                               {qv_pid_acq_count, Variant(int32_t(text.size()))}});
        const auto sent = persona_->board().requests();
        if (!c.sent) {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_EQ(hr, S_OK);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].direction, 0);
        EXPECT_EQ(sent[0].request, c.request);
        EXPECT_EQ(sent[0].index, c.index);
        EXPECT_EQ(sent[0].value, c.value);
        EXPECT_EQ(sent[0].data, std::vector<uint8_t>(text.begin(), text.end()));
    }
}

// A read the board answers with no bytes, or with fewer than its value
// needs, fails its command and reports nothing: never a reading of 0.
TEST_F(ZrwTest, AReadAnsweredShortFailsItsCommandAndReportsNothing) {
    board();
    persona_->SetStatus(0x41);
    ASSERT_EQ(command(qv_std_zrw_mb_set_frequency, {{qv_pid_parameter_value, Variant(int32_t(0x1234))}}),
              S_OK);
    const struct {
        qvStdCmdSet command;
        uint8_t request;
        size_t bytes;
        qvParamId id;
        int32_t value;  // -1: the command fails
    } cases[] = {
        {qv_std_zrw_mb_get_status, 0xB2, 0, qv_pid_status, -1},
        {qv_std_zrw_mb_get_acqMode, 0xB2, 0, qv_pid_lifetime_enabled, -1},
        {qv_std_zrw_mb_get_status, 0xB2, 1, qv_pid_status, 64},
        {qv_std_zrw_mb_get_frequency, 0xB5, 0, qv_pid_parameter_value, -1},
        {qv_std_zrw_mb_get_frequency, 0xB5, 3, qv_pid_parameter_value, -1},
        {qv_std_zrw_mb_get_frequency, 0xB5, 2, qv_pid_parameter_value, 0x1234},
        {qv_std_zrw_mb_mled_get_adc, 0xD0, 11, qv_pid_mb_temperature_sensor, -1},
        {qv_std_zrw_mb_mled_get_adc, 0xD0, 12, qv_pid_mb_temperature_sensor, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.command) << " cut to " << c.bytes);
        persona_->CutReply(c.request, c.bytes);
        const HRESULT hr = command(c.command);
        if (c.value < 0) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(output(c.id).vt, VT_EMPTY);
            continue;
        }
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(output(c.id).lVal, c.value);
    }
    // The configuration block needs all of its 18 bytes.
    persona_->CutConfigReply(17);
    EXPECT_TRUE(FAILED(command(qv_std_zrw_mb_get_config_data)));
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_EMPTY);
    persona_->CutConfigReply(18);
    EXPECT_EQ(command(qv_std_zrw_mb_get_config_data), S_OK);
}

// The configuration block answers its bytes 1 to 17 as text and hands the
// firmware version to the synthesizer's detector; the I2C data request
// carries the device address as given; the LED driver's converter words
// come out in their order.
TEST_F(ZrwTest, ConfigurationI2cAndLedReadsAnswerWhatTheBoardHolds) {
    board();
    auto synthesizer = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
        QVSYSTEMLIBLib::qvDevClassDetector, QVSYSTEMLIBLib::qvDevTypeSynthesizer, 3);
    synthesizer->config[QVSYSTEMLIBLib::qvDevConfigFirmwareVersion] = Variant(u"");
    ASSERT_EQ(mother().AddControlledDevice(synthesizer.get()), S_OK);
    ASSERT_EQ(command(qv_std_zrw_mb_get_config_data), S_OK);
    std::u16string text;
    ASSERT_EQ(output(qv_pid_parameter_value).toText(&text), S_OK);
    // The serial digits sit at bytes 5-9 of the block, characters 4-8 of the text.
    EXPECT_EQ(text, std::u16string(4, u'\0') + u"00000" + std::u16string(8, u'\0'));
    ASSERT_EQ(synthesizer->configSets.size(), 1u);
    EXPECT_EQ(synthesizer->configSets[0].first, QVSYSTEMLIBLib::qvDevConfigFirmwareVersion);
    std::u16string version;
    ASSERT_EQ(synthesizer->configSets[0].second[0].toText(&version), S_OK);
    EXPECT_EQ(version, mother().GetFirmwareVersionText());
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(synthesizer->configSets[0].second[i].vt, VT_ERROR);

    for (const int32_t address : {0x28, 0xA8}) {
        SCOPED_TRACE(address);
        persona_->board().clearLog();
        command(qv_std_zrw_mb_get_i2c_data, {{qv_pid_value_token, Variant(address)},
                                             {qv_pid_acq_count, Variant(int32_t(1))}});
        const auto reads = persona_->board().requests(0xED, 0);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].direction, 1);
        EXPECT_EQ(reads[0].value, address);
    }

    persona_->board().clearLog();
    ASSERT_EQ(command(qv_std_zrw_mb_mled_get_adc), S_OK);
    const auto adc = persona_->board().requests(0xD0, 6);
    ASSERT_EQ(adc.size(), 1u);
    EXPECT_EQ(adc[0].value, 8);
    for (const qvParamId id : {qv_pid_mb_diode_current, qv_pid_mb_diode_voltage, qv_pid_mb_supply33,
                               qv_pid_mb_rf_power, qv_pid_mb_supply12, qv_pid_mb_temperature_sensor})
        EXPECT_EQ(output(id).vt, VT_I4) << id;
}

TEST_F(ZrwTest, TheSerialNumberIsWrittenAsFiveDigitsAndShownUnassignedWhenZero) {
    auto& mb = board();
    struct Case {
        int32_t number;
        const char16_t* shown;
        const char* stored;
    } cases[] = {{42, u"00042", "00042"}, {0, u"UNASSIGNED", "00000"}};
    for (const Case& c : cases) {
        mb.SetVariable(mb.SerialNumberToken(), Variant(c.number));
        EXPECT_EQ(run(0, 7), "Passed");
        const auto block = persona_->ConfigBlock();
        EXPECT_EQ(std::string(block.begin() + 5, block.begin() + 10), c.stored);
        Variant value;
        kestrola::com::BSTR description = nullptr;
        int32_t type = 0;
        mb.GetVariable(mb.SerialNumberToken(), value.put(), &description, &type);
        kestrola::com::SysFreeString(description);
        std::u16string text;
        value.toText(&text);
        EXPECT_EQ(text, c.shown);
    }
    // Six digits are not written: the read-back differs.
    mb.SetVariable(mb.SerialNumberToken(), Variant(int32_t(123456)));
    EXPECT_EQ(run(0, 7), "Failed");
    EXPECT_TRUE(saw("SN Update +++ FAILED"));
    // Values no number of five digits can come from fail the same way and
    // leave the stored number as it was.
    for (const double wild : {1e30, -1e30, std::nan(""), -42.0}) {
        mb.SetVariable(mb.SerialNumberToken(), Variant(wild));
        EXPECT_EQ(run(0, 7), "Failed") << wild;
        const auto block = persona_->ConfigBlock();
        EXPECT_EQ(std::string(block.begin() + 5, block.begin() + 10), "00000") << wild;
    }
    // A variable that holds a text is announced as that text, not as the
    // stand-in number that keeps it from being written.
    mb.SetVariable(mb.SerialNumberToken(), Variant(std::u16string(u"UNASSIGNED")));
    EXPECT_EQ(run(0, 7), "Failed");
    EXPECT_TRUE(saw("Writing Serial Number: UNASSIGNED"));
    EXPECT_FALSE(saw("9223372036854775807"));
}

// A configuration block cut short before the number's last byte is no
// number: the diagnostics show the board unassigned and an assignment
// read back from it fails.
TEST_F(ZrwTest, ASerialNumberReplyCutShortIsNoNumber) {
    auto& mb = board();
    mb.SetVariable(mb.SerialNumberToken(), Variant(int32_t(42)));
    ASSERT_EQ(run(0, 7), "Passed");
    const auto shown = [&] {
        Variant value;
        kestrola::com::BSTR description = nullptr;
        int32_t type = 0;
        mb.GetVariable(mb.SerialNumberToken(), value.put(), &description, &type);
        kestrola::com::SysFreeString(description);
        std::u16string text;
        value.toText(&text);
        return text;
    };
    VARIANT_BOOL done = VARIANT_FALSE;
    for (const size_t bytes : {size_t(0), size_t(5), size_t(8), size_t(9)}) {
        persona_->CutConfigReply(bytes);
        ASSERT_EQ(mb.InitializeDiagnostics(&done), S_OK) << bytes;
        EXPECT_EQ(shown(), u"UNASSIGNED") << bytes;
        mb.SetVariable(mb.SerialNumberToken(), Variant(int32_t(42)));
        EXPECT_EQ(run(0, 7), "Failed") << bytes;
        EXPECT_EQ(shown(), u"UNASSIGNED") << bytes;
    }
    persona_->CutConfigReply(10);
    ASSERT_EQ(mb.InitializeDiagnostics(&done), S_OK);
    EXPECT_EQ(shown(), u"00042");
}

TEST_F(ZrwTest, TheHubTestWritesOnTheStickAndLeavesNoFile) {
    board();
    // No removable drive: the test fails and writes nothing anywhere.
    qvdrives::SetSystemRootForTests(drives_.root);
    EXPECT_EQ(run(0, 3), "Failed");
    const auto mount = plugStick();
    EXPECT_EQ(run(0, 3), "Passed");
    EXPECT_TRUE(saw("Found USB Storage Device"));
    EXPECT_TRUE(saw("Verification   - PASSED"));
    EXPECT_FALSE(std::filesystem::exists(mount / "wrap.bin"));
}

// An old test file is replaced by the full pattern; one that cannot be
// replaced (a folder of that name with something in it) fails the test
// before any verification line, and what was there stays.
TEST_F(ZrwTest, TheHubTestReplacesAnOldFileAndFailsWhenItCannotCreateOne) {
    board();
    const auto mount = plugStick();
    std::ofstream(mount / "wrap.bin", std::ios::binary) << "old";
    EXPECT_EQ(run(0, 3), "Passed");
    EXPECT_FALSE(std::filesystem::exists(mount / "wrap.bin"));

    std::filesystem::create_directories(mount / "wrap.bin" / "keep");
    EXPECT_EQ(run(0, 3), "Failed");
    EXPECT_TRUE(saw("Found USB Storage Device"));
    EXPECT_FALSE(saw("Verification"));
    EXPECT_TRUE(std::filesystem::is_directory(mount / "wrap.bin" / "keep"));
}

// The drive is the first removable one, in letter order, without a label:
// a fixed disk, a labelled stick and a later unlabelled one are passed over
// (their mount points do not exist, so taking one fails the test).
TEST_F(ZrwTest, TheHubTestTakesTheFirstRemovableDriveWithoutALabel) {
    board();
    const auto gone = scratch_ / "not-there";
    drives_.Add("sde", "sde1", gone / "e", "", true);
    drives_.Add("sda", "sda1", gone / "a", "", false);
    drives_.Add("sdb", "sdb1", gone / "b", "PHOTOS", true);
    drives_.Add("sdd", "sdd1", gone / "d", "", true);
    drives_.Add("sdc", "sdc1", scratch_ / "stick", "", true);
    std::filesystem::remove_all(gone);
    qvdrives::SetSystemRootForTests(drives_.root);
    EXPECT_EQ(run(0, 3), "Passed");
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "stick" / "wrap.bin"));
}

TEST_F(ZrwTest, AReloadedMainProgramGetsItsFpgaCheck) {
    board();
    persona_->SetFpgaStuck(true);
    // The first test of a batch reloads the program and fails on the FPGA;
    // the next test of the batch runs.
    const auto mount = plugStick();
    EXPECT_EQ(runBatch(0, {3, 3}), (std::vector<std::string>{"Failed", "Passed"}));
    EXPECT_TRUE(saw("+++ FAILED FPGA Test"));
    EXPECT_FALSE(saw("Failed to Download Test Software"));
}

// A register whose first read is not answered has no byte to put back: the
// check fails and writes nothing to it, so it keeps what it held.
TEST_F(ZrwTest, AnFpgaRegisterThatCannotBeReadIsNotOverwritten) {
    board();
    const auto mount = plugStick();
    persona_->FailFpgaReads(1);
    persona_->board().clearLog();
    EXPECT_EQ(runBatch(0, {3}), std::vector<std::string>{"Failed"});
    EXPECT_TRUE(saw("+++ FAILED FPGA Test"));
    for (const Fx2LogEntry& e : persona_->board().requests())
        EXPECT_FALSE(e.request == 0xED && e.direction == 0 && e.value == 0x62)
            << "a write to the FPGA register";
}

// The FPGA register check, as the board sees it: the multiplexer set, the
// register read and kept, 0xAA written and read back, the kept byte written
// again. After a reload it goes over the board's I2C requests (0xED); on an
// unprogrammed board over the loader's (0xB2), where a register that does
// not hold 0xAA fails the board before any main program is loaded.
struct FpgaCase {
    bool programmed, stuck;
    uint8_t request;
    const char* result;
    const char* verdict;
};
void PrintTo(const FpgaCase& c, std::ostream* os) {
    *os << (c.programmed ? "reload" : "unprogrammed") << (c.stuck ? ", stuck" : "");
}
class ZrwFpgaTest : public ZrwTest, public ::testing::WithParamInterface<FpgaCase> {};

TEST_P(ZrwFpgaTest, TheCheckPutsTheRegisterBackAndAStuckOneFailsAnUnprogrammedBoard) {
    const FpgaCase& c = GetParam();
    struct I2c {
        uint8_t direction;
        uint16_t device;
        std::vector<uint8_t> data;
        bool operator==(const I2c&) const = default;
    };
    board(c.programmed);
    const auto mount = plugStick();
    persona_->SetFpgaStuck(c.stuck);
    persona_->board().clearLog();
    EXPECT_EQ(runBatch(0, {3}), std::vector<std::string>{c.result});
    EXPECT_TRUE(saw(c.verdict));
    std::vector<I2c> traffic;
    for (const Fx2LogEntry& e : persona_->board().requests()) {
        const bool i2c = c.request == 0xED ? e.request == 0xED
                                           : e.request == 0xB2 && (e.index == 200 || e.index == 201);
        if (i2c && (e.value == 0x71 || e.value == 0x62)) traffic.push_back({e.direction, e.value, e.data});
    }
    const std::vector<I2c> expected = {
        {0, 0x71, {6}}, {1, 0x62, {}}, {0, 0x62, {0xAA}}, {1, 0x62, {}}, {0, 0x62, {0x5A}}};
    EXPECT_EQ(traffic.size(), expected.size());
    EXPECT_TRUE(traffic == expected) << "in this order, the kept byte last";
    if (!c.programmed) {
        EXPECT_TRUE(saw("Testing FPGA"));
        EXPECT_EQ(saw("Failed to Download Test Software"), c.stuck);
        EXPECT_EQ(saw("Attempting to Download the Main Program"), !c.stuck)
            << "a failed board gets no main program";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ZrwFpgaTest,
                         ::testing::Values(FpgaCase{true, false, 0xED, "Passed", "FPGA Test Passed"},
                                           FpgaCase{false, false, 0xB2, "Passed", "....FPGA Test Passed"},
                                           FpgaCase{false, true, 0xB2, "Failed",
                                                    "....+++ FAILED FPGA Test"}));

// The diagnostic EEPROM test selects each EEPROM by its I2C address (0x51,
// then 0x55; index 1, no data) before its patterns, so both end filled with
// 0xFF.
TEST_F(ZrwTest, TheEepromTestSelectsEachEepromByItsAddressBeforeItsPatterns) {
    board();
    for (int select : {0, 1}) persona_->emulator().eeprom(select).fill(0x3C);
    persona_->board().clearLog();
    EXPECT_EQ(runBatch(0, {2}), (std::vector<std::string>{"Passed"}));
    std::vector<std::string> steps;  // the selects and the first pattern write after each
    bool written = true;
    for (const Fx2LogEntry& e : persona_->board().requests()) {
        if (e.request == 0xA4) {
            EXPECT_EQ(e.direction, 0);
            EXPECT_EQ(e.index, 1);
            EXPECT_TRUE(e.data.empty());
            steps.push_back("select " + std::to_string(e.value));
            written = false;
        } else if (e.request == 0xA2 && e.direction == 0 && !written) {
            steps.push_back("write");
            written = true;
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"select " + std::to_string(0x51), "write",
                                               "select " + std::to_string(0x55), "write"}));
    for (int select : {0, 1}) {
        SCOPED_TRACE(select);
        EXPECT_EQ(persona_->emulator().eeprom(select).bytes(0, 16), std::vector<uint8_t>(16, 0xFF));
        EXPECT_EQ(persona_->emulator().eeprom(select).at(0xFFF0), 0xFF);
    }
}

// "Program FX2 Firmware" on the mother board: boot loader at 0, image at
// 0x2000; its heading line has no blank before it, and "Programming
// Firmware" one blank after it and none before.
TEST_F(ZrwTest, ProgrammingWritesLoaderAndImageWithTheBoardsLineSpacing) {
    board();
    writeFirmware("usb_bootldr.iic", std::string(100, '\x11'));
    std::string image(1500, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = char(i * 5 + 1);
    writeFirmware("motherbd.iic", image);
    EXPECT_EQ(runBatch(0, {6}), (std::vector<std::string>{"Passed"}));
    auto& eeprom = persona_->emulator().eeprom(0);
    EXPECT_EQ(eeprom.bytes(0, 100), std::vector<uint8_t>(100, 0x11));
    EXPECT_EQ(eeprom.bytes(0x2000, image.size()), std::vector<uint8_t>(image.begin(), image.end()));
    const std::vector<std::string> got = lines();
    const auto line = [](const std::string& title, const std::string& detail) {
        return title + "  \t" + detail;
    };
    const auto heading = std::find(got.begin(), got.end(),
                                   line("Diagnostics - Program Board", "Diagnostics - Program Board"));
    ASSERT_NE(heading, got.end());
    EXPECT_EQ(std::count(got.begin(), got.end(), line("Diagnostics - Program Board", " ")), 0);
    size_t programming = 0;
    for (auto at = got.begin(); at != got.end(); ++at) {
        if (*at != line("Programming Firmware", "Programming Firmware")) continue;
        ++programming;
        ASSERT_NE(at + 1, got.end());
        EXPECT_EQ(*(at + 1), line("Programming Firmware", " ")) << "one blank after";
        EXPECT_NE(*(at - 1), line("Programming Firmware", " ")) << "none before";
    }
    EXPECT_EQ(programming, 2u) << "the boot loader and the image";
}

// Regression: a main program that could not be given to the board (a
// damaged file) was reported downloaded, and a board already running one
// went on to pass its tests.
class ZrwDamagedProgramTest : public ZrwTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ZrwDamagedProgramTest, AMainProgramThatCannotBeDownloadedFailsTheTest) {
    writeFirmware("motherbd.hex", "not a hex record\n");
    const auto mount = plugStick();
    const bool programmed = GetParam();
    board(programmed);
    EXPECT_EQ(runBatch(0, {3}), (std::vector<std::string>{"Failed"}));
    EXPECT_FALSE(saw("Main Program Download Successful"));
    if (!programmed) {
        EXPECT_TRUE(saw("Failed to Download Test Software"));
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, ZrwDamagedProgramTest, ::testing::Bool());

// Tokens 4, 5 and above 7 have no test: the dispatcher brings the test
// software up first (the reload and its FPGA check), then fails the token
// with a failed report. (The worker drops such a token before dispatch, as
// it does every token the board's list does not announce.)
TEST_F(ZrwTest, TokensWithoutATestFailAfterTheSoftwareIsUp) {
    board();
    auto results = [&] {
        std::lock_guard guard(lock_);
        return results_;
    };
    for (int32_t token : {4, 5, 8}) {
        SCOPED_TRACE(token);
        const size_t checks = count("FPGA Test Passed"), reported = results().size();
        EXPECT_EQ(mother().RunTest(0, token), E_FAIL);
        EXPECT_GT(count("FPGA Test Passed"), checks) << "the reload ran first";
        ASSERT_EQ(results().size(), reported + 1);
        EXPECT_EQ(results().back().substr(0, 6), "Failed");
    }
    EXPECT_FALSE(saw("Failed to Download Test Software"));
}

// A board brought up from its unprogrammed state runs the main program just
// loaded: the batch's next test neither loads it again nor repeats the
// FPGA check of a reload; a later batch reloads it once.
TEST_F(ZrwTest, AMainProgramLoadedOnAnUnprogrammedBoardServesTheRestOfTheBatch) {
    board(false);
    const auto mount = plugStick();
    auto reloadChecks = [&] {
        size_t n = 0;
        for (const std::string& line : lines())
            n += line.find("FPGA Test Passed") != std::string::npos && line.find("....") == std::string::npos;
        return n;
    };
    EXPECT_EQ(runBatch(0, {3, 3}), (std::vector<std::string>{"Passed", "Passed"}));
    EXPECT_TRUE(saw("....FPGA Test Passed")) << "the loader's check of the unprogrammed board";
    EXPECT_EQ(count("Main Program is Running"), 1u);
    EXPECT_EQ(reloadChecks(), 0u);
    EXPECT_EQ(persona_->emulator().productId(), 0x0401);
    EXPECT_EQ(runBatch(0, {3, 3}), (std::vector<std::string>{"Passed", "Passed"}));
    EXPECT_GT(reloadChecks(), 0u) << "a new batch reloads the main program";
}

// An unprogrammed board's RAM is checked under the memory-test image (not
// the loader), and its EEPROM is written without its bytes saved first or
// put back: sixteen writes, then sixteen reads.
TEST_F(ZrwTest, AnUnprogrammedBoardsRamIsCheckedUnderTheMemoryTestImageAndItsEepromIsNotSaved) {
    board(false);
    const auto mount = plugStick();
    persona_->board().clearLog();
    EXPECT_EQ(runBatch(0, {3}), (std::vector<std::string>{"Passed"}));
    EXPECT_TRUE(saw("....RAM Test Passed"));
    EXPECT_TRUE(saw("....EEPROM Test Passed"));
    const auto log = persona_->board().requests();
    const auto firstRam = std::find_if(log.begin(), log.end(),
                                       [](const Fx2LogEntry& e) { return e.request == 0xA3; });
    ASSERT_NE(firstRam, log.end());
    const bool imageFirst = std::any_of(log.begin(), firstRam, [](const Fx2LogEntry& e) {
        return e.request == 0xA0 && e.direction == 0 && e.value == 0x1F00 && !e.data.empty() &&
               e.data[0] == 'M';
    });
    EXPECT_TRUE(imageFirst) << "the memory-test image runs the RAM check";
    std::vector<uint8_t> directions;
    for (const Fx2LogEntry& e : log)
        if (e.request == 0xA2 && e.index == 0 && directions.size() < 32)
            directions.push_back(e.direction);
    std::vector<uint8_t> expected(16, 0);
    expected.resize(32, 1);
    EXPECT_EQ(directions, expected);
}

TEST_F(ZrwTest, InitialisingTheDiagnosticsReadsTheSerialNumberAndListsSixTests) {
    auto& mb = board();
    Variant value;
    kestrola::com::BSTR description = nullptr;
    int32_t type = 0;
    mb.GetVariable(mb.SerialNumberToken(), value.put(), &description, &type);
    EXPECT_EQ(kestrola::com::bstrView(description), u"Unit Serial Number");
    kestrola::com::SysFreeString(description);
    std::u16string text;
    value.toText(&text);
    EXPECT_EQ(text, u"UNASSIGNED");
    int32_t token = 0;
    kestrola::com::BSTR name = nullptr;
    ASSERT_EQ(mb.GetFirstBoard(&token, &name), S_OK);
    EXPECT_EQ(kestrola::com::bstrView(name), u"ZRW Mother Board");
    kestrola::com::SysFreeString(name);
    std::vector<int32_t> tokens;
    for (HRESULT hr = mb.GetFirstTest(0, &token, &name); hr == S_OK && token != -1;
         hr = mb.GetNextTest(0, &token, &name)) {
        tokens.push_back(token);
        kestrola::com::SysFreeString(name);
    }
    kestrola::com::SysFreeString(name);  // the end's text
    EXPECT_EQ(tokens, (std::vector<int32_t>{0, 1, 2, 3, 6, 7}));
}

// A board that is there but whose connection does not open again fails the
// diagnostics: its number is not shown as unassigned and no board is
// listed; once it opens again, the next initialisation lists it.
TEST_F(ZrwTest, ABoardWhoseConnectionDoesNotOpenAgainFailsTheDiagnosticsWithNoList) {
    state_ = usb_.addLibraryBoard(0x0401, u"MB1");
    persona_ = std::make_unique<ZrwPersona>(state_, true);
    auto& mb = make<CQVZRWMBoard>(0x0401, false);
    const auto tests = [&] {
        std::vector<int32_t> tokens;
        int32_t token = 0;
        kestrola::com::BSTR name = nullptr;
        for (HRESULT hr = mb.GetFirstTest(0, &token, &name); hr == S_OK && token != -1;
             hr = mb.GetNextTest(0, &token, &name)) {
            tokens.push_back(token);
            kestrola::com::SysFreeString(name);
        }
        kestrola::com::SysFreeString(name);
        return tokens;
    };
    state_->refuseReopen = true;
    VARIANT_BOOL done = VARIANT_FALSE;
    EXPECT_EQ(mb.InitializeDiagnostics(&done), E_FAIL);
    state_->refuseReopen = false;
    EXPECT_EQ(mb.SerialNumberToken(), 0);
    EXPECT_TRUE(tests().empty());
    EXPECT_EQ(mb.InitializeDiagnostics(&done), S_OK);
    EXPECT_NE(mb.SerialNumberToken(), 0);
    EXPECT_EQ(tests(), (std::vector<int32_t>{0, 1, 2, 3, 6, 7}));
}

// While a test runs, the board list is read as it stands: asking for the
// first board rebuilds nothing, so a client's walk through the tests goes
// on where it was; once the batch has ended the list is made again.
TEST_F(ZrwTest, TheFirstBoardAskedWhileATestRunsLeavesTheListAsItIs) {
    auto& mb = board();
    std::mutex hold;
    std::condition_variable changed;
    bool inside = false, released = false;
    // The serial number's write waits inside the test until the walk is done.
    persona_->board().on(0xB1, [&](kestrola::hw::testing::Fx2Request&) -> HRESULT {
        std::unique_lock guard(hold);
        inside = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
        return S_OK;
    });
    ASSERT_EQ(mb.SetVariable(mb.SerialNumberToken(), Variant(u"42")), S_OK);
    int32_t token = -1;
    kestrola::com::BSTR name = nullptr;
    const auto next = [&](bool first) {
        kestrola::com::SysFreeString(name);
        name = nullptr;
        EXPECT_EQ(first ? mb.GetFirstTest(0, &token, &name) : mb.GetNextTest(0, &token, &name), S_OK);
        return token;
    };
    ASSERT_EQ(mb.GetFirstBoard(&token, &name), S_OK);
    EXPECT_EQ(next(true), 0);
    EXPECT_EQ(next(false), 1);
    ASSERT_EQ(mb.StartTest(0, 7), S_OK);
    {
        std::unique_lock guard(hold);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return inside; }));
    }
    kestrola::com::SysFreeString(name);
    name = nullptr;
    EXPECT_EQ(mb.GetFirstBoard(&token, &name), S_OK);
    EXPECT_EQ(kestrola::com::bstrView(name), u"ZRW Mother Board");
    EXPECT_EQ(next(false), 2) << "the walk goes on in the same list";
    {
        std::lock_guard guard(hold);
        released = true;
    }
    changed.notify_all();
    {
        std::unique_lock guard(lock_);
        completed_.wait(guard, [&] { return !results_.empty(); });
    }
    EXPECT_TRUE(mb.WaitForTestEnd(std::chrono::hours(1)));
    kestrola::com::SysFreeString(name);
    name = nullptr;
    ASSERT_EQ(mb.GetFirstBoard(&token, &name), S_OK);
    EXPECT_EQ(next(false), -1) << "made again: its walk not begun";
    kestrola::com::SysFreeString(name);
}

// The board's rails as the LM80 reads them: 2.56 V over 255 counts behind
// each rail's divider q; the negative rails through a divider k against the
// +3.3 V rail.
uint8_t RailCounts(double volts, double q) {
    return uint8_t(std::clamp<long>(std::lround(volts / (2.56 / 255 * q)), 0, 255));
}
uint8_t NegativeRailCounts(double volts, double k, double v33 = 3.3) {
    return RailCounts(v33 * k - volts * (k - 1), 1);
}

// The voltage checks over the multiplexed input (the +64 V and -64 V rails
// read with the high voltage off and on), the LM80's own inputs and the
// fans; the negative rails are judged against the +3.3 V reading.
TEST_F(ZrwTest, TheVoltageChecksReadEveryRailAndLeaveTheHighVoltageOn) {
    board();
    const double k6 = 10 / 12.2, k64 = 100 / 102.2;
    auto healthy = [&] {
        const double q[6] = {148.0 / 55, 510.0 / 11, 60.0 / 11, 15.0 / 11, 15.0 / 11, 1};
        const double volts[6] = {6.0, 64.0, 12.0, 1.8, 3.3, 1.8};
        for (int i = 0; i < 6; ++i) {
            const uint8_t c = RailCounts(volts[i], q[i]);
            persona_->SetAnalogInput(i, c, i == 1 ? 0 : c);  // +64 V: nothing while off
        }
        const uint8_t minus6 = NegativeRailCounts(-6.0, k6);
        persona_->SetAnalogInput(6, minus6, minus6);
        persona_->SetAnalogInput(7, NegativeRailCounts(-64.0, k64), 255);  // off: full scale
        const double lq[5] = {111.0 / 11, 86.0 / 11, 61.0 / 11, 23.0 / 11, 1};
        const double lv[5] = {24.0, 15.0, 12.0, 5.0, 2.2};
        for (int n = 1; n <= 5; ++n) persona_->SetLm80Input(n, RailCounts(lv[n - 1], lq[n - 1]));
        persona_->SetLm80Input(6, NegativeRailCounts(-15.0, k6));
        persona_->SetFanCounts(140, 140);  // 2410.7 rpm at the divisor 4 of 0x28
    };
    healthy();
    EXPECT_EQ(run(0, 0), "Passed");
    EXPECT_FALSE(saw("+++ FAILED"));
    EXPECT_TRUE(persona_->HighVoltageOn());
    EXPECT_EQ(count("HV TURNED ON"), 4u);

    struct Case {
        const char* fault;
        std::function<void()> apply;
        size_t failures;
    } cases[] = {
        // The -6 V rail and both high-voltage readings of -64 V move with
        // the +3.3 V reading; -15 V and -64 V off stay inside their limits.
        {"+3.3 V reads 3.45 V", [&] { persona_->SetAnalogInput(4, RailCounts(3.45, 15.0 / 11), RailCounts(3.45, 15.0 / 11)); }, 3},
        {"fan 1 stopped", [&] { persona_->SetFanCounts(0, 140); }, 1},
        {"+24 V low", [&] { persona_->SetLm80Input(1, RailCounts(22.0, 111.0 / 11)); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        healthy();
        c.apply();
        {
            std::lock_guard guard(lock_);
            lines_.clear();
        }
        EXPECT_EQ(mother().TestVoltages(), E_FAIL);
        EXPECT_EQ(count("+++ FAILED"), c.failures);
        EXPECT_TRUE(persona_->HighVoltageOn());
    }
}

// The checks set the bus up before the first reading: the multiplexer's
// channel 2 (control byte 2 | 4), the LM80's initialisation pairs, the fan
// divisors 0x28 written and read back. The multiplexer refuses a channel
// above 3 with nothing sent and takes 0xFF as "no channel" (control byte 0).
TEST_F(ZrwTest, TheVoltageChecksSetTheMultiplexerAndTheSystemMonitorUpFirst) {
    struct I2c {
        uint8_t direction;
        uint16_t device;
        std::vector<uint8_t> data;
        bool operator==(const I2c&) const = default;
    };
    board();
    const auto traffic = [&] {
        std::vector<I2c> out;
        for (const Fx2LogEntry& e : persona_->board().requests())
            if (e.request == 0xED && e.index == 0) out.push_back({e.direction, e.value, e.data});
        return out;
    };
    persona_->board().clearLog();
    mother().TestVoltages();
    std::vector<I2c> seen = traffic();
    const std::vector<I2c> expected = {{0, 0x71, {6}},          {0, 0x28, {0x00, 0x08}}, {0, 0x28, {0x00, 0x03}},
                                       {0, 0x28, {0x03, 0xFF}}, {0, 0x28, {0x04, 0xFB}}, {0, 0x28, {0x05, 0x14}},
                                       {0, 0x28, {0x05, 0x28}}, {0, 0x28, {0x05}}};
    ASSERT_GE(seen.size(), expected.size());
    seen.resize(expected.size());
    EXPECT_TRUE(seen == expected);

    persona_->board().clearLog();
    EXPECT_FALSE(mother().SelectI2CMuxChannel(0x71, 4, 0));
    EXPECT_TRUE(traffic().empty());
    EXPECT_TRUE(mother().SelectI2CMuxChannel(0x71, 0xFF, 0));
    EXPECT_TRUE(mother().SelectI2CMuxChannel(0x71, 3, 0));
    EXPECT_TRUE(traffic() == (std::vector<I2c>{{0, 0x71, {0}}, {0, 0x71, {7}}}));
}

// A system monitor that answers no I2C transfer does not end the checks:
// every rail and fan is still read out, every reading of nothing fails its
// check (also the +64 V rail switched off, whose limits start at 0, which
// the 0 of an unread register would pass), and the high voltage is left on.
TEST_F(ZrwTest, ASilentSystemMonitorFailsItsRailsAndStillRunsEveryCheck) {
    board();
    persona_->Fail(0xED);
    {
        std::lock_guard guard(lock_);
        lines_.clear();
    }
    EXPECT_EQ(mother().TestVoltages(), E_FAIL);
    for (const char* rail : {"+6.0 VDC", "+64.0 VDC", "AVDD1", "-64.0 VDC", "+24.0 VDC", "-15.0 VDC",
                             "FAN1 TACH", "FAN2 TACH"})
        EXPECT_TRUE(saw(rail)) << rail;
    // Five plain multiplexed rails, four readings each of +64 V and -64 V,
    // -6 V, the LM80's six inputs and the two fans.
    EXPECT_EQ(count("+++ FAILED"), 22u);
    EXPECT_FALSE(saw("PASSED")) << "a reading the monitor never gave passed";
    EXPECT_TRUE(persona_->HighVoltageOn());
}

}  // namespace
