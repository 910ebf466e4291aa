#include <gtest/gtest.h>

#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/boards/serial_encoder.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/fluorescence/fluoro3ps_controller.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/testing/outside/fluorescence_personas.h"
#include "platform/com/safe_array.h"

namespace qvhardware_outside_testing {
namespace {

using namespace kestrola::hw::testing;
using Bytes = std::vector<uint8_t>;

TEST(Fluoro3PSFrameTest, AZeroLastArgumentClosesTheFrameItself) {
    const struct {
        uint8_t command;
        Bytes arguments, wire;
    } cases[] = {
        {'3', {50}, {'3', 0x32, 0x00}},
        {'8', {0x01, 0x02}, {'8', 0x01, 0x02, 0x00}},
        {'8', {0x00, 0x05}, {'8', 0x00, 0x05, 0x00}},
        {'8', {0x01, 0x00}, {'8', 0x01, 0x00}},
        {'8', {0x00, 0x00}, {'8', 0x00, 0x00}},
        {'7', {}, {'7', 0x00}},
        {'4', {0}, {'4', 0x00}},
    };
    for (const auto& c : cases) EXPECT_EQ(CQVFluoro3PSCtrlr::Frame(c.command, c.arguments), c.wire);
}

class Fluoro3PSTest : public OutsideTest {
protected:
    void SetUp() override {
        OutsideTest::SetUp();
        persona_ = std::make_unique<Fluoro3PSPersona>();
        persona_->mapToPort(7);
        port_ = serialPort();
        controller_ = std::make_unique<CQVFluoro3PSCtrlr>(streamOn(port_.get()));
    }
    void TearDown() override {
        controller_.reset();
        OutsideTest::TearDown();
    }
    HRESULT run(qvStdCmdSet cmd, Params params = {}) {
        return OutsideTest::run(*controller_, cmd, params);
    }
    int32_t value() {
        int32_t v = -1;
        output(qv_pid_parameter_value).toInt32(&v);
        return v;
    }
    Strings sent(const std::function<void()>& body) { return SentTo(*persona_, body); }

    std::unique_ptr<Fluoro3PSPersona> persona_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<CQVFluoro3PSCtrlr> controller_;
};

TEST_F(Fluoro3PSTest, VoltagesGoOutInStepsOf50WithinTheirRange) {
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(run(qv_std_hv_set_Vprog, {{qv_pid_bias_level, int32_t{2500}}}), S_OK);
    ASSERT_EQ(run(qv_std_hv_get_Vprog), S_OK);
    EXPECT_EQ(persona_->Steps(), 50);
    EXPECT_EQ(value(), 2500);
    for (int32_t refused : {49, 5050})
        EXPECT_TRUE(sent([&] {
                        EXPECT_EQ(run(qv_std_hv_set_Vprog, {{qv_pid_bias_level, refused}}), S_OK);
                    }).empty())
            << refused;
    // 12800 V would be 256 steps: refused, not sent as 0.
    EXPECT_TRUE(sent([&] {
                    EXPECT_EQ(run(qv_std_hv_set_Vlimit, {{qv_pid_bias_level, int32_t{12800}}}),
                              E_INVALIDARG);
                }).empty());
    ASSERT_EQ(run(qv_std_hv_set_Vlimit, {{qv_pid_bias_level, int32_t{1500}}}), S_OK);
    ASSERT_EQ(run(qv_std_hv_get_Vlimit), S_OK);
    EXPECT_EQ(value(), 1500);
}

TEST_F(Fluoro3PSTest, DacWordsAndRepliesAreBigEndian) {
    ASSERT_EQ(run(qv_std_hv_set_dac, {{qv_pid_parameter_value, int32_t{0x0102}}}), S_OK);
    EXPECT_EQ(persona_->Dac('8'), 0x0102);
    ASSERT_EQ(run(qv_std_hv_set_dacC, {{qv_pid_parameter_value, int32_t{0x0100}}}), S_OK);
    EXPECT_EQ(persona_->Dac('9'), 0x0100);
    persona_->SetAdc(0x1234);
    ASSERT_EQ(run(qv_std_hv_get_adc), S_OK);
    EXPECT_EQ(value(), 4660);
    persona_->SetAdc(0x0034);
    ASSERT_EQ(run(qv_std_hv_get_adc), S_OK);
    EXPECT_EQ(value(), 52);
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    std::u16string version;
    output(qv_pid_firmware_version).toText(&version);
    EXPECT_EQ(version, u"1.7");
}

TEST_F(Fluoro3PSTest, HighVoltageOnOffAndOffsets) {
    for (bool on : {true, false}) {
        ASSERT_EQ(run(qv_std_hv_setHV, {{qv_pid_parameter_value, on}}), S_OK);
        ASSERT_EQ(run(qv_std_hv_getHV), S_OK);
        bool reported = !on;
        output(qv_pid_parameter_value).toBool(&reported);
        EXPECT_EQ(reported, on);
    }
    ASSERT_EQ(run(qv_std_hv_set_Coffset,
                  {{qv_pid_bias_level, int32_t{7}}, {qv_pid_hv_Coffset, int32_t{0}}}),
              S_OK);
    ASSERT_EQ(run(qv_std_hv_set_Coffset,
                  {{qv_pid_bias_level, int32_t{8}}, {qv_pid_hv_Coffset, int32_t{99}}}),
              S_OK);
    ASSERT_EQ(run(qv_std_hv_get_Coffset, {{qv_pid_bias_level, int32_t{8}}}), S_OK);
    EXPECT_EQ(value(), 99);
}

// How often the last posted error names `step`: a refusal is posted once,
// its step named once.
size_t timesNamed(const std::u16string& step) {
    const std::u16string posted = qvhardware_testing::PostedErrorText();
    size_t n = 0;
    for (size_t at = posted.find(step); at != std::u16string::npos; at = posted.find(step, at + 1))
        ++n;
    return n;
}

// A reply cut short or never sent is no reading: the query still leaves
// its one stand-in value (a silent supply's high voltage reads as off), but
// fails, so that the caller does not take it for the supply's answer; an
// acknowledged setting whose acknowledgement never came fails too.
TEST_F(Fluoro3PSTest, AReplyThatDoesNotComeWholeLeavesItsStandInValueAndFails) {
    persona_->SetAdc(0x1234, true);  // one byte of two
    EXPECT_TRUE(FAILED(run(qv_std_hv_get_adc)));
    EXPECT_EQ(outputCount(), 1u);
    EXPECT_EQ(value(), 0);
    EXPECT_TRUE(controller_->Traces().Contains("Incomplete 3PS read ADC"));
    persona_->goSilent();
    const struct {
        qvStdCmdSet cmd;
        Params params;
        int32_t standIn;  // -2: none read
    } cases[] = {
        {qv_std_hv_getHV, {}, 0},
        {qv_std_hv_getIlock, {}, 0},
        {qv_std_hv_get_polarity, {}, 0},
        {qv_std_hv_get_Vprog, {}, 0},
        {qv_std_hv_get_Vstep, {}, 0},
        {qv_std_hv_get_Coffset, {{qv_pid_bias_level, int32_t{5}}}, 0},
        {qv_std_hv_set_dac, {{qv_pid_parameter_value, int32_t{0x0102}}}, -2},
        {qv_std_hv_set_Coffset, {{qv_pid_bias_level, int32_t{5}}, {qv_pid_hv_Coffset, int32_t{1}}}, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_TRUE(FAILED(run(c.cmd, c.params)));
        EXPECT_EQ(timesNamed(u"CQVFluoro3PSCtrlr::PostCommandEx"), 1u);
        if (c.standIn == -2) continue;
        EXPECT_EQ(outputCount(), 1u);
        EXPECT_EQ(value(), c.standIn);
    }
    EXPECT_TRUE(FAILED(run(qv_std_get_firmware_version)));
    std::u16string version;
    output(qv_pid_firmware_version).toText(&version);
    EXPECT_EQ(version, u"0.0");
    // Settings that wait for no reply still go out as before.
    EXPECT_EQ(run(qv_std_hv_setHV, {{qv_pid_parameter_value, true}}), S_OK);
    EXPECT_EQ(run(qv_std_hv_set_Vprog, {{qv_pid_bias_level, int32_t{2500}}}), S_OK);
}

// What reaches the supply for each setting, as on the wire (each frame
// closed by its zero, or by a zero last argument), zero arguments included, and
// that commands outside the supply's set go to the base unchanged: the
// base answers them and nothing is sent.
TEST_F(Fluoro3PSTest, SettingsReachTheSupplyWholeAndOtherCommandsGoToTheBase) {
    const struct {
        qvStdCmdSet cmd;
        Params params;
        Strings wire;
    } settings[] = {
        {qv_std_hv_setHV, {{qv_pid_parameter_value, true}}, {"37 00"}},
        {qv_std_hv_setHV, {{qv_pid_parameter_value, false}}, {"3B 00"}},
        // A client's C-style 1 is as true as the automation -1.
        {qv_std_hv_setHV, {{qv_pid_parameter_value, int32_t{1}}}, {"37 00"}},
        {qv_std_hv_setHV, {{qv_pid_parameter_value, int32_t{-1}}}, {"37 00"}},
        {qv_std_hv_setHV, {{qv_pid_parameter_value, int32_t{0}}}, {"3B 00"}},
        {qv_std_hv_set_Vprog, {{qv_pid_bias_level, int32_t{2500}}}, {"33 32 00"}},
        {qv_std_hv_set_Vlimit, {{qv_pid_bias_level, int32_t{30}}}, {"34 00"}},
        {qv_std_hv_set_dac, {{qv_pid_parameter_value, int32_t{0x0005}}}, {"38 00 05 00"}},
        {qv_std_hv_set_dacC, {{qv_pid_parameter_value, int32_t{0x0100}}}, {"39 01 00"}},
        {qv_std_hv_set_Coffset,
         {{qv_pid_bias_level, int32_t{0}}, {qv_pid_hv_Coffset, int32_t{9}}},
         {"36 00 09 00"}},
    };
    // Each is followed by a query ("*", answered), so that the supply has
    // taken all the bytes before them and stayed in step.
    auto then = [&](Strings wire) {
        wire.push_back("2A 00");
        return wire;
    };
    auto sentWithQuery = [&](qvStdCmdSet cmd, const Params& params, HRESULT hr) {
        return sent([&] {
            EXPECT_EQ(run(cmd, params), hr) << cmd;
            EXPECT_EQ(run(qv_std_hv_get_Vstep), S_OK);
        });
    };
    for (const auto& c : settings)
        EXPECT_EQ(sentWithQuery(c.cmd, c.params, S_OK), then(c.wire)) << c.cmd;
    EXPECT_EQ(persona_->Coffset(0), 9);
    // A step outside 1 to 100 is not asked for; its answer never comes.
    const Strings step101 = sent([&] {
        EXPECT_TRUE(FAILED(run(qv_std_hv_get_Coffset, {{qv_pid_bias_level, int32_t{101}}})));
        EXPECT_EQ(value(), 0);
        EXPECT_EQ(run(qv_std_hv_get_Vstep), S_OK);
    });
    EXPECT_EQ(step101, then({}));
    auto mode = std::make_unique<CQVOperatingModeInfo>();
    mode->id = 4;
    controller_->AppendOperatingMode(4, std::move(mode));
    EXPECT_EQ(sentWithQuery(
                  qv_std_set_operating_mode_value,
                  {{qv_pid_value_token, int32_t{4}}, {qv_pid_parameter_value, int32_t{9}}}, S_OK),
              then({}));
    int32_t stored = 0;
    controller_->GetLocalOperatingMode(4)->value.toInt32(&stored);
    EXPECT_EQ(stored, 9);
}

// A value that does not fit the byte (or the two bytes) it goes out in is
// refused rather than cut to its low bits: an offset would land on another
// step, a DAC word would drive another output. The values at the ends of
// the range go out.
TEST_F(Fluoro3PSTest, ValuesOutsideTheirBytesAreRefusedUnsent) {
    auto coffset = [](int32_t index, int32_t offset) {
        return Params{{qv_pid_bias_level, index}, {qv_pid_hv_Coffset, offset}};
    };
    auto word = [](int32_t value) { return Params{{qv_pid_parameter_value, value}}; };
    const struct {
        qvStdCmdSet cmd;
        Params params;
    } refused[] = {
        {qv_std_hv_set_Coffset, coffset(300, 5)}, {qv_std_hv_set_Coffset, coffset(-1, 5)},
        {qv_std_hv_set_Coffset, coffset(8, 256)}, {qv_std_hv_set_Coffset, coffset(8, -3)},
        {qv_std_hv_set_dac, word(65536)},         {qv_std_hv_set_dac, word(-1)},
        {qv_std_hv_set_dacC, word(70000)},        {qv_std_hv_set_dacC, word(-256)},
    };
    for (const auto& c : refused)
        EXPECT_TRUE(sent([&] { EXPECT_EQ(run(c.cmd, c.params), E_INVALIDARG) << c.cmd; }).empty())
            << c.cmd;
    ASSERT_EQ(run(qv_std_hv_set_Coffset, coffset(255, 255)), S_OK);
    ASSERT_EQ(run(qv_std_hv_get_Vstep), S_OK);  // the supply has taken every frame
    EXPECT_EQ(persona_->Coffset(255), 255);
    EXPECT_EQ(persona_->Coffset(300 & 0xFF), 0);
    ASSERT_EQ(run(qv_std_hv_set_dac, word(65535)), S_OK);
    EXPECT_EQ(persona_->Dac('8'), 65535);
    ASSERT_EQ(run(qv_std_hv_set_dacC, word(0)), S_OK);
    EXPECT_EQ(persona_->Dac('9'), 0);
}

// An input that is there but is no number (a text, a NaN, a value past 32
// bits) is refused unsent: read as 0 it would set the voltage limit or a DAC
// to 0 or switch the high voltage off.
TEST_F(Fluoro3PSTest, AnInputThatIsNoNumberIsRefusedUnsent) {
    const Variant text(u"high"), nan(std::nan("")), huge(1e12);
    const struct {
        qvStdCmdSet cmd;
        qvParamId id;
    } inputs[] = {
        {qv_std_hv_set_Vlimit, qv_pid_bias_level}, {qv_std_hv_set_Vprog, qv_pid_bias_level},
        {qv_std_hv_get_Coffset, qv_pid_bias_level}, {qv_std_hv_set_Coffset, qv_pid_bias_level},
        {qv_std_hv_set_Coffset, qv_pid_hv_Coffset}, {qv_std_hv_set_dac, qv_pid_parameter_value},
        {qv_std_hv_set_dacC, qv_pid_parameter_value}, {qv_std_hv_setHV, qv_pid_parameter_value},
    };
    for (const auto& c : inputs)
        for (const Variant* bad : {&text, &nan, &huge}) {
            if (c.cmd == qv_std_hv_setHV && bad != &text) continue;  // any number is a flag
            SCOPED_TRACE(testing::Message() << c.cmd << " " << c.id << " " << bad->vt);
            Params params = {{qv_pid_bias_level, int32_t{5}}, {qv_pid_hv_Coffset, int32_t{5}},
                             {qv_pid_parameter_value, int32_t{5}}};
            for (auto& [id, value] : params)
                if (id == c.id) value = *bad;
            EXPECT_TRUE(sent([&] { EXPECT_EQ(run(c.cmd, params), E_INVALIDARG); }).empty());
            EXPECT_EQ(timesNamed(u"CQVFluoro3PSCtrlr::PreCommandEx"), 1u);
        }
}

// The supply answers a frame only once its zero closed it: a command byte
// followed by another command is dropped unanswered.
TEST_F(Fluoro3PSTest, AFrameWithoutItsClosingZeroIsNotAnswered) {
    qvstream stream = streamOn(port_.get());
    const Strings wire = sent([&] {
        const uint8_t bytes[] = {'*', '*', 0};
        stream.WriteBinary(bytes, sizeof bytes);
        char reply = 0;
        stream >> reply;  // the second frame's answer: both were taken
    });
    EXPECT_EQ(wire, (Strings{"2A unclosed", "2A 00"}));
}

TEST_F(Fluoro3PSTest, OnlyAnAnsweringSupplyIsKept) {
    QVResetControllerCatalogForTests();
    QVRegisterFluorescenceControllers();
    const qvstream stream = streamOn(port_.get());
    const std::string connection = "SERIAL:COM7";
    const QVControllerContext context{stream, qvCTFluoro3PS, 0, connection};
    bool registered = false;
    auto kept = QVCreateFixedController(context, &registered);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->IsSupportedDeviceType(qvDevTypeHVController));
    persona_->goSilent();
    EXPECT_EQ(QVCreateFixedController(context, &registered), nullptr);
    QVResetControllerCatalogForTests();
}

// --- the serial encoder -------------------------------------------------------------

class EncoderTest : public OutsideTest {
protected:
    void connect(int ident) {
        persona_ = std::make_unique<EncoderPersona>(ident);
        persona_->mapToPort(7);
        port_ = serialPort();
        controller_ = std::make_unique<CQVSerialEncoder>(streamOn(port_.get()));
    }
    void TearDown() override {
        controller_.reset();
        OutsideTest::TearDown();
    }
    std::unique_ptr<EncoderPersona> persona_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<CQVSerialEncoder> controller_;
};

TEST_F(EncoderTest, AnInitialisationAnswered97Succeeds) {
    for (auto [ident, hr] : {std::pair{97, S_OK}, {96, E_FAIL}}) {
        connect(ident);
        EXPECT_EQ(run(*controller_, qv_std_init), hr) << ident;
        controller_.reset();
    }
    connect(96);
    controller_->SetOldConnect(true);
    EXPECT_EQ(run(*controller_, qv_std_init, {{qv_pid_force_init, false}}), S_OK);
    EXPECT_TRUE(persona_->commands().empty());
}

// An encoder that does not answer "R" reads as -1, which is no 97: the
// initialisation fails. A client's C-style 1 forces it like VARIANT_TRUE.
TEST_F(EncoderTest, ASilentOrForcedInitialisationIsCheckedAgainst97) {
    connect(97);
    persona_->goSilent();
    EXPECT_EQ(run(*controller_, qv_std_init), E_FAIL);
    controller_.reset();
    for (const Variant& force : {Variant(true), Variant(int32_t{1})}) {
        connect(96);
        controller_->SetOldConnect(true);
        EXPECT_EQ(SentTo(*persona_, [&] {
                      EXPECT_EQ(run(*controller_, qv_std_init, {{qv_pid_force_init, force}}),
                                E_FAIL);
                  }),
                  (Strings{"R"}))
            << force.vt;
        controller_.reset();
    }
}

// Each command goes out as its letter and CR LF, sent in the stream's
// default mode, in which the port ends it with its own CR. The bytes after
// the last answered command may still be on their way: the last reading
// only closes what came before it.
TEST_F(EncoderTest, TheCommandsGoOutWithCrLfAndThePortsCarriageReturn) {
    connect(97);
    ASSERT_EQ(run(*controller_, qv_std_init), S_OK);
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 1234.5);
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data), S_OK);
    const std::string expected = "R\r\n\rD\r\n\rD";
    EXPECT_EQ(persona_->wire().substr(0, expected.size()), expected);
    EXPECT_EQ(persona_->commands(), (Strings{"R", "D", "D"}));
}

// A forced initialisation of a running encoder sends "R" again; the
// detector commands send nothing and answer their fixed values.
TEST_F(EncoderTest, AForcedInitialisationResendsAndTheDetectorCommandsSendNothing) {
    connect(97);
    controller_->SetOldConnect(true);
    EXPECT_EQ(SentTo(*persona_, [&] {
                  EXPECT_EQ(run(*controller_, qv_std_init, {{qv_pid_force_init, true}}), S_OK);
              }),
              (Strings{"R"}));
    const struct {
        qvStdCmdSet cmd;
        qvParamId id;
        double value;
    } fixed[] = {{qv_std_detector_get_exposure_time, qv_pid_integration_time, 1},
                 {qv_std_detector_read_gain, qv_pid_gain, 1},
                 {qv_std_detector_status, qv_pid_status, 0},
                 {qv_std_detector_get_data_size, qv_pid_detector_data_size, 1},
                 {qv_std_bias_read, qv_pid_bias_level, 1}};
    for (const auto& f : fixed) {
        EXPECT_EQ(SentTo(*persona_, [&] { EXPECT_EQ(run(*controller_, f.cmd), S_OK) << f.cmd; }),
                  Strings{})
            << f.cmd;
        EXPECT_DOUBLE_EQ(outputDouble(f.id), f.value) << f.cmd;
        if (f.id == qv_pid_status) {
            EXPECT_EQ(output(f.id).vt, VT_BOOL);  // not busy, as a boolean
        }
    }
}

TEST_F(EncoderTest, ThePositionGoesIntoTheResultsAndTheDetectorAnswersAreFixed) {
    connect(97);
    auto results = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVResultsInterface>();
    auto data = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVDataInterface>();
    int32_t one = 1;
    ASSERT_EQ(data->Initialize(qvDFDouble, 1, &one, Variant::missing(), Variant::missing()), S_OK);
    results->AppendDataObject(data.get(), Variant(u"encoder"));
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data,
                  {{qv_pid_detector_result,
                    Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}}),
              S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 1234.5);
    Variant array;
    ASSERT_EQ(data->GetDataAsArray(array.put(), Variant::missing(), Variant::missing()), S_OK);
    ASSERT_TRUE(array.vt & VT_ARRAY);
    ASSERT_EQ(kestrola::com::safeArrayElementCount(array.parray), 1u);
    EXPECT_DOUBLE_EQ(static_cast<const double*>(array.parray->pvData)[0], 1234.5);
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 1234.5);
    ASSERT_EQ(run(*controller_, qv_std_detector_read_current_temperature), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_temperature), 100.0);
}

// A silent encoder has no position to give: the reading fails, nothing is
// answered and the results keep the last position rather than taking -1.
TEST_F(EncoderTest, ASilentEncoderFailsTheReadingAndTheResultsKeepTheirPosition) {
    connect(97);
    auto results = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVResultsInterface>();
    auto data = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVDataInterface>();
    int32_t one = 1;
    ASSERT_EQ(data->Initialize(qvDFDouble, 1, &one, Variant::missing(), Variant::missing()), S_OK);
    results->AppendDataObject(data.get(), Variant(u"encoder"));
    const Params request{
        {qv_pid_detector_result, Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}};
    auto stored = [&] {
        Variant array;
        EXPECT_EQ(data->GetDataAsArray(array.put(), Variant::missing(), Variant::missing()), S_OK);
        return static_cast<const double*>(array.parray->pvData)[0];
    };
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data, request), S_OK);
    ASSERT_DOUBLE_EQ(stored(), 1234.5);
    persona_->goSilent();
    EXPECT_EQ(run(*controller_, qv_std_detector_get_data, request), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
    EXPECT_DOUBLE_EQ(stored(), 1234.5);
}

// A caller that hands no output list gets the fixed answers' success and
// nothing is written: the answers that clear their list first take no list
// as none to clear.
TEST_F(EncoderTest, TheFixedAnswersTakeACallWithoutAnOutputList) {
    connect(97);
    for (const qvStdCmdSet cmd :
         {qv_std_detector_get_exposure_time, qv_std_detector_read_gain,
          qv_std_detector_read_current_temperature, qv_std_detector_status,
          qv_std_detector_get_data_size, qv_std_bias_read, qv_std_detector_get_data}) {
        EXPECT_EQ(controller_->SendCommandEx(cmd, nullptr), S_OK) << cmd;
        EXPECT_EQ(controller_->PostCommandEx(cmd, nullptr, nullptr), S_OK) << cmd;
    }
}

// Results that cannot take the reading (no data object, or a value that is
// no results object) are left alone; the reading is still answered.
TEST_F(EncoderTest, AReadingTheResultsCannotTakeIsStillAnswered) {
    connect(97);
    auto empty = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVResultsInterface>();
    const Variant targets[] = {Variant(static_cast<kestrola::com::IDispatch*>(empty.get())),
                               Variant(int32_t(5))};
    for (const Variant& target : targets) {
        ASSERT_EQ(run(*controller_, qv_std_detector_get_data, {{qv_pid_detector_result, target}}),
                  S_OK);
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 1234.5);
    }
    int32_t count = -1;
    ASSERT_EQ(empty->get_DataObjectCount(&count), S_OK);
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace qvhardware_outside_testing
