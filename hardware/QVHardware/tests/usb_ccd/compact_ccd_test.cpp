#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "hardware/support/error_prompt.h"

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/QVHardware/usb_ccd/usb_ccd_controller.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/com/safe_array.h"
#include "platform/os/text.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::Fx2LogEntry;
using kestrola::hw::testing::Fx2Request;
using kestrola::hw::testing::NoctanePersona;

// The fit coefficients as a controlled detector receives them.
class FitDevice final : public kestrola::com::Object<
                            qvhardware_testing::NoLateBinding<kestrola::hw::testing::NotImplementedSystem<IQVSystemReqd>>> {
public:
    HRESULT get_DeviceClass(qvDeviceClass* c) override { return *c = qvDevClassDetector, S_OK; }
    HRESULT get_DeviceType(qvDeviceType* t) override { return *t = qvDevTypeMCD, S_OK; }
    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT value, VARIANT, VARIANT,
                                    VARIANT) override {
        if (property != qvDevConfigFitParameters) return E_INVALIDARG;
        kestrola::com::VariantCopy(&received, &value);
        return S_OK;
    }
    Variant received;
};

class CompactCcdTest : public UsbCcdTest {
protected:
    CQVCompactCCDCtrlr& compact() {
        // The fixture (a CCD board, product id 7) and the board under test.
        fixture_ = std::make_unique<NoctanePersona>(usb_, 7, "V1.05");
        persona_ = std::make_unique<NoctanePersona>(usb_, 8, "V1.05");
        auto& ccd = connect<CQVCompactCCDCtrlr>(8);
        ccd.SetDeviceName("U:,8,");
        return ccd;
    }
    std::vector<Fx2LogEntry> requests(uint16_t index) { return persona_->board().requests(0xB0, index); }
    std::unique_ptr<NoctanePersona> fixture_, persona_;
};

TEST_F(CompactCcdTest, LaserLampAndFitCommandsTravelAsBoardRequests) {
    compact();
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_has_laser_control), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).iVal, -1);
    EXPECT_TRUE(persona_->board().requests().empty());
    // Five coefficients, bounds 1..5: five writes with values 1 to 5.
    kestrola::com::SAFEARRAY* five = kestrola::com::SafeArrayCreateVector(VT_R4, 1, 5);
    for (int32_t i = 1; i <= 5; ++i) {
        const float v = float(i) / 2;
        kestrola::com::SafeArrayPutElement(five, &i, &v);
    }
    ASSERT_EQ(run(qv_std_detector_ccd_set_fit_parameters,
                  {{qv_pid_parameter_value, Variant::adoptArray(five, VT_R4)}}),
              S_OK);
    auto writes = requests(0x93);
    ASSERT_EQ(writes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(writes[i].value, i + 1);
        float sent = 0;
        ASSERT_EQ(writes[i].data.size(), 4u);
        std::memcpy(&sent, writes[i].data.data(), 4);
        EXPECT_FLOAT_EQ(sent, float(i + 1) / 2);
    }
    kestrola::com::SAFEARRAY* six = kestrola::com::SafeArrayCreateVector(VT_R4, 1, 6);
    ASSERT_EQ(run(qv_std_detector_ccd_set_fit_parameters, {{qv_pid_parameter_value, Variant::adoptArray(six, VT_R4)}}),
              S_OK);
    EXPECT_EQ(requests(0x93).size(), 5u);
    // Enabling goes as an IN request with the state in the value.
    ASSERT_EQ(run(qv_std_set_laser_enabled, {{qv_pid_parameter_value, Variant(true)}}), S_OK);
    ASSERT_EQ(run(qv_std_set_lamp_enabled, {{qv_pid_parameter_value, Variant(false)}}), S_OK);
    ASSERT_EQ(requests(0x88).size(), 1u);
    EXPECT_EQ(requests(0x88)[0].direction, 1);
    EXPECT_EQ(requests(0x88)[0].value, 1);
    EXPECT_EQ(requests(0x8D)[0].value, 0);
}

// A coefficient that is no number sends none of the set: a 0 sent for it
// would overwrite the board's calibration.
TEST_F(CompactCcdTest, FitCoefficientsGoOutOnlyWhenEachIsANumber) {
    compact();
    kestrola::com::SAFEARRAY* mixed = kestrola::com::SafeArrayCreateVector(VT_VARIANT, 0, 2);
    Variant one(1.0), text(std::u16string(u"abc"));
    int32_t at = 0;
    kestrola::com::SafeArrayPutElement(mixed, &at, &one);
    at = 1;
    kestrola::com::SafeArrayPutElement(mixed, &at, &text);
    persona_->board().clearLog();
    EXPECT_FALSE(SUCCEEDED(run(qv_std_detector_ccd_set_fit_parameters,
                               {{qv_pid_parameter_value, Variant::adoptArray(mixed, VT_VARIANT)}})));
    EXPECT_TRUE(requests(0x93).empty());
}

// A laser power that is missing or no number sends nothing: a 0 sent for it
// would switch the laser's power off.
TEST_F(CompactCcdTest, ALaserPowerThatIsNoNumberIsRefusedAndNothingIsSent) {
    compact();
    persona_->board().on(0xB0, 0x8A, [](Fx2Request&) { return S_OK; });
    persona_->board().clearLog();
    EXPECT_TRUE(FAILED(run(qv_std_set_laser_property,
                           {{qv_pid_value_token, int32_t{1}},
                            {qv_pid_parameter_value, Variant(std::u16string(u"abc"))}})));
    EXPECT_TRUE(FAILED(run(qv_std_set_laser_property, {{qv_pid_value_token, int32_t{1}}})));
    EXPECT_TRUE(requests(0x8A).empty());
}

// The laser and lamp replies as the board answers them, a laser power
// beyond a 32-bit count held at its end, coefficients of any number type,
// and a request the board refuses failing its command.
TEST_F(CompactCcdTest, LaserAndLampRepliesAndARefusedRequest) {
    compact();
    auto answer = [&](uint16_t index, std::vector<uint8_t> bytes) {
        persona_->board().on(0xB0, index, [bytes](Fx2Request& r) {
            r.reply(bytes);
            return S_OK;
        });
    };
    const float power = 12.5f;
    uint8_t powerBytes[4];
    std::memcpy(powerBytes, &power, 4);
    answer(0x8C, {1, 2, 3, 250});
    answer(0x8B, std::vector<uint8_t>(powerBytes, powerBytes + 4));
    answer(0x89, {0xFF, 0xFF});
    answer(0x90, {7, 9});
    answer(0x8F, {});
    persona_->board().on(0xB0, 0x8A, [](Fx2Request&) { return S_OK; });
    persona_->board().clearLog();

    ASSERT_EQ(run(qv_std_get_laser_property, {{qv_pid_value_token, int32_t{0}}}), S_OK);
    const Variant levels = output(qv_pid_parameter_value);
    ASSERT_EQ(levels.vt, VT_ARRAY | VT_I2);
    for (int32_t i = 0; i < 4; ++i) {
        int16_t level = 0;
        kestrola::com::SafeArrayGetElement(levels.parray, &i, &level);
        EXPECT_EQ(level, (std::array<int16_t, 4>{1, 2, 3, 250})[size_t(i)]);
    }
    ASSERT_EQ(run(qv_std_get_laser_property, {{qv_pid_value_token, int32_t{1}}}), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_R4);
    EXPECT_FLOAT_EQ(output(qv_pid_parameter_value).fltVal, 12.5f);
    ASSERT_EQ(run(qv_std_get_laser_enabled), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_I2);
    EXPECT_EQ(output(qv_pid_parameter_value).iVal, -1);
    ASSERT_EQ(run(qv_std_get_lamp_property, {{qv_pid_value_token, int32_t{0}}}), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_I4);
    EXPECT_EQ(output(qv_pid_parameter_value).lVal, 7);
    ASSERT_EQ(run(qv_std_lamp_fire), S_OK);
    EXPECT_EQ(requests(0x8F).size(), 1u);

    // Token 1 sets the power: the value field the low word of its whole
    // part, also far beyond a 32-bit count; other tokens send nothing.
    const std::pair<double, uint16_t> powers[] = {{2.75, 2}, {1e10, 58368}, {-1e10, 7168}};
    for (const auto& [value, field] : powers) {
        ASSERT_EQ(run(qv_std_set_laser_property,
                      {{qv_pid_value_token, int32_t{1}}, {qv_pid_parameter_value, value}}),
                  S_OK);
        const auto writes = requests(0x8A);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().value, field) << value;
        EXPECT_EQ(writes.back().direction, 0);
    }
    ASSERT_EQ(run(qv_std_set_laser_property,
                  {{qv_pid_value_token, int32_t{2}}, {qv_pid_parameter_value, 1.0}}),
              S_OK);
    EXPECT_EQ(requests(0x8A).size(), 3u);

    // Whole-number coefficients go out as their values, not as zeros.
    kestrola::com::SAFEARRAY* shorts = kestrola::com::SafeArrayCreateVector(VT_I2, 0, 2);
    for (int32_t i = 0; i < 2; ++i) {
        const int16_t v = int16_t(3 * (i + 1));
        kestrola::com::SafeArrayPutElement(shorts, &i, &v);
    }
    ASSERT_EQ(run(qv_std_detector_ccd_set_fit_parameters,
                  {{qv_pid_parameter_value, Variant::adoptArray(shorts, VT_I2)}}),
              S_OK);
    const auto coefficients = requests(0x93);
    ASSERT_EQ(coefficients.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        float sent = 0;
        ASSERT_EQ(coefficients[i].data.size(), 4u);
        std::memcpy(&sent, coefficients[i].data.data(), 4);
        EXPECT_FLOAT_EQ(sent, float(3 * (i + 1)));
        EXPECT_EQ(coefficients[i].value, i);
    }

    persona_->board().on(0xB0, 0x8E, [](Fx2Request&) { return E_FAIL; });
    EXPECT_TRUE(FAILED(run(qv_std_get_lamp_enabled)));
    // A board write refused fails its command too.
    persona_->board().on(0xB0, 0x8A, [](Fx2Request&) { return E_FAIL; });
    EXPECT_TRUE(FAILED(run(qv_std_set_laser_property,
                           {{qv_pid_value_token, int32_t{1}}, {qv_pid_parameter_value, 1.0}})));
}

TEST_F(CompactCcdTest, InitialisationTakesTheDivisorAndHandsOnTheCoefficients) {
    auto& ccd = compact();
    persona_->board().on(0xB0, 0x91, [](Fx2Request& r) {
        r.reply(std::vector<uint8_t>{4});
        return S_OK;
    });
    persona_->board().on(0xB0, 0x92, [](Fx2Request& r) {
        const float v = 1.5f * float(r.value + 1);
        uint8_t bytes[4];
        std::memcpy(bytes, &v, 4);
        r.reply(std::vector<uint8_t>(bytes, bytes + 4));
        return S_OK;
    });
    auto device = kestrola::com::makeObject<FitDevice>();
    ccd.RemoveControlledDevice(detector_.get());
    ccd.AddControlledDevice(device.get());
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(ccd.DataDivisor(), 4);
    ASSERT_EQ(device->received.vt, VT_ARRAY | VT_R4);
    int32_t low = 0, high = 0;
    kestrola::com::SafeArrayGetLBound(device->received.parray, 1, &low);
    kestrola::com::SafeArrayGetUBound(device->received.parray, 1, &high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 5);
    float fifth = 0;
    kestrola::com::SafeArrayGetElement(device->received.parray, &high, &fifth);
    EXPECT_FLOAT_EQ(fifth, 7.5f);
}

// A coefficient request the board refuses fails the initialisation; the
// coefficients of the last good one stay, and the half-read set is freed.
TEST_F(CompactCcdTest, ARefusedCoefficientRequestFailsTheInitialisationAndKeepsTheLastSet) {
    auto& ccd = compact();
    bool refuse = false;
    persona_->board().on(0xB0, 0x92, [&refuse](Fx2Request& r) {
        if (refuse && r.value == 2) return E_FAIL;
        const float v = float(r.value + 1);
        uint8_t bytes[4];
        std::memcpy(bytes, &v, 4);
        r.reply(std::vector<uint8_t>(bytes, bytes + 4));
        return S_OK;
    });
    ASSERT_EQ(run(qv_std_init), S_OK);
    refuse = true;
    EXPECT_TRUE(FAILED(run(qv_std_init)));
    ASSERT_EQ(ccd.FitCoefficients().vt, VT_ARRAY | VT_R4);
    int32_t fifth = 5;
    float value = 0;
    kestrola::com::SafeArrayGetElement(ccd.FitCoefficients().parray, &fifth, &value);
    EXPECT_FLOAT_EQ(value, 5.0f);
}

TEST_F(CompactCcdTest, TheSelectionMakesACompactControllerForItsProductIds) {
    QVResetControllerCatalogForTests();
    QVRegisterUSBCCDControllers();
    compact();
    qvstream stream;
    stream.SetCommInterface(port_.get());
    const std::string connection = "U:,8,";
    QVControllerContext context{stream, 0, 0, connection};
    for (uint16_t product : {8, 14, 31}) {
        QVControllerClass used;
        auto made = QVCreateUSBController(1, product, context, &used);
        EXPECT_NE(dynamic_cast<CQVCompactCCDCtrlr*>(made.get()), nullptr) << product;
    }
    QVResetControllerCatalogForTests();
}

}  // namespace
}  // namespace usb_ccd_testing

namespace usb_ccd_testing {
namespace {

TEST_F(CompactCcdTest, TheBoardListFollowsTheBoardType) {
    auto& ccd = compact();
    struct Case {
        int16_t type;
        std::vector<int32_t> tests;
        double diffAmp;
    } cases[] = {{314, {1, 11, 12, 13, 14, 29, 49, 50, 51, 52, 56}, 7.65},
                 {315, {1, 11, 12, 13, 14, 29, 49, 50, 52, 56}, 3.825},
                 {316, {1, 11, 12, 13, 14, 29, 49, 52, 56}, 3.825},
                 {106, {1, 11, 12, 13, 14, 29, 49, 52, 56}, 2.47}};
    for (const Case& c : cases) {
        VARIANT_BOOL request = c.type;
        ASSERT_EQ(ccd.InitializeDiagnostics(&request), S_OK);
        EXPECT_EQ(ccd.BoardType(), c.type);
        // No fixture devices here: the initialisation fails after the list
        // and the constants are set.
        request = -1;
        EXPECT_NE(ccd.InitializeDiagnostics(&request), S_OK);
        EXPECT_DOUBLE_EQ(ccd.DiffAmpGain(), c.diffAmp);
        std::vector<int32_t> tests;
        int32_t token = 0;
        kestrola::com::BSTR name = nullptr;
        for (HRESULT hr = ccd.GetFirstTest(8, &token, &name); hr == S_OK && token != -1;
             hr = ccd.GetNextTest(8, &token, &name)) {
            tests.push_back(token);
            kestrola::com::SysFreeString(name);
        }
        kestrola::com::SysFreeString(name);
        EXPECT_EQ(tests, c.tests) << c.type;
    }
    // The fixture context reaches the fixture board, the board context the
    // board under test.
    ccd.SelectFixtureDevice();
    EXPECT_TRUE(ccd.FixtureSelected());
    fixture_->board().clearLog();
    persona_->board().clearLog();
    // Both boards answer the serial port's reset (its ten bytes).
    for (NoctanePersona* board : {fixture_.get(), persona_.get()})
        board->board().on(0xB2, 0x78, [](Fx2Request& r) {
            r.reply(std::vector<uint8_t>(10, 0));
            return S_OK;
        });
    ASSERT_EQ(ccd.ResetSerialPort(0), S_OK);
    EXPECT_EQ(fixture_->board().requests(0xB2, 0x78).size(), 1u);
    ccd.SelectBoardDevice();
    ASSERT_EQ(ccd.ResetSerialPort(0), S_OK);
    EXPECT_EQ(persona_->board().requests(0xB2, 0x78).size(), 1u);
    // A fixture without the switch expander refuses the switches: false, no
    // exception out of the test step.
    EXPECT_FALSE(ccd.SetFixtureSwitches(true, 1));
    EXPECT_FALSE(fixture_->board().requests(0xB2, 201).empty());
    ccd.SelectBoardDevice();
    int32_t token = 0;
    ASSERT_EQ(ccd.AddDiagnosticVariable(&token, u"X", Variant(int32_t(1)), 0), S_OK);
    EXPECT_NE(token & (1 << 22), 0);
}

// A status line without a token goes out as token 2, the one the fixture's
// controller re-reports; a given token is kept.
TEST_F(CompactCcdTest, StatusLinesWithoutATokenCarryTokenTwo) {
    auto& ccd = compact();
    std::vector<std::pair<std::string, int32_t>> lines;
    ccd.SetDiagnosticEventSink([&](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
        if (event == QVDiagnosticEvent::TestStatus)
            lines.emplace_back(kestrola::os::utf16ToUtf8(info.GetStatusText()),
                               info.GetStatusToken());
    });
    ccd.ReportTestStatus("plain", 0);
    ccd.ReportTestStatus("tagged", 5);
    ccd.ReportTestStatus("T\xE9st", 0);
    ccd.SetDiagnosticEventSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, int32_t>>{
                         {"plain", 2}, {"tagged", 5}, {"T\xC3\xA9st", 2}}));
}

// The initialisation requests: 0 sets the constants only while unset, -1
// always, -2 touches neither the board type nor the constants. An averaged
// channel less ground subtracts channel 128, which never subtracts itself;
// one short answer fails the average, which still counts every reading.
TEST_F(CompactCcdTest, InitialisationRequestsAndTheAveragedChannel) {
    auto& ccd = compact();
    VARIANT_BOOL request = 314;
    ASSERT_EQ(ccd.InitializeDiagnostics(&request), S_OK);
    request = 0;
    ccd.InitializeDiagnostics(&request);
    EXPECT_DOUBLE_EQ(ccd.DiffAmpGain(), 7.65);
    struct Step {
        int16_t request;
        double diffAmp;
    };
    request = 106;
    ASSERT_EQ(ccd.InitializeDiagnostics(&request), S_OK);
    // A failed test left its mark; -2 clears it.
    struct Summary : CQVNoctane {
        static HRESULT CQVNoctane::*member() { return &Summary::m_nFailureSummary; }
    };
    static_cast<CQVNoctane&>(ccd).*Summary::member() = E_FAIL;
    for (const Step step : {Step{0, 7.65}, Step{-2, 7.65}, Step{-1, 2.47}, Step{0, 2.47}}) {
        SCOPED_TRACE(step.request);
        request = step.request;
        const HRESULT hr = ccd.InitializeDiagnostics(&request);
        if (step.request == -2) {
            EXPECT_EQ(hr, S_OK);
        }
        EXPECT_EQ(ccd.BoardType(), 106);
        EXPECT_DOUBLE_EQ(ccd.DiffAmpGain(), step.diffAmp);
    }
    EXPECT_EQ(ccd.FailureSummary(), S_OK);

    // Channel readings (0xB4, index 3): 2.5 V on channel 5, 0.5 V on ground
    // 128; channel 7 answers short.
    persona_->board().on(0xB4, 3, [](Fx2Request& r) {
        if (r.value == 7) return S_OK;
        const float v = r.value == 128 ? 0.5f : 2.5f;
        uint8_t bytes[4];
        std::memcpy(bytes, &v, 4);
        r.reply(bytes);
        return S_OK;
    });
    struct Read {
        uint16_t channel;
        int32_t subtract;
        double mean;
        int32_t ok;
        size_t groundReads;
    };
    for (const Read c : {Read{5, 1, 2.0, 1, 4}, Read{5, 0, 2.5, 1, 0}, Read{128, 1, 0.5, 1, 4},
                         Read{7, 1, -0.5, 0, 4}}) {
        SCOPED_TRACE(c.channel);
        persona_->board().clearLog();
        double mean = 99;
        EXPECT_EQ(ccd.ReadAveragedChannel(c.channel, &mean, 4, c.subtract), c.ok);
        EXPECT_DOUBLE_EQ(mean, c.mean);
        size_t ground = 0;
        for (const auto& entry : persona_->board().requests(0xB4, 3)) ground += entry.value == 128;
        EXPECT_EQ(ground, c.groundReads);
    }
}

}  // namespace
}  // namespace usb_ccd_testing

namespace usb_ccd_testing {
namespace {

// Nobody answers the modeless question until told to.
class SilentOperator final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest&) override { return 1; }
    void ShowOperatorInput(uint64_t, const QVOperatorInputRequest& request, std::function<void(int32_t)> a) override {
        std::lock_guard hold(lock);
        answer = std::move(a);
        redo = request.redoEnabled;
        instruction = request.instruction;
        ++shown;
        changed.notify_all();
    }
    // Waits until the question was shown `times` times (bounded, to catch a hang).
    bool waitShown(int times) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), [&] { return shown >= times; });
    }
    std::condition_variable changed;
    bool redo = false;
    std::u16string instruction;
    void HideOperatorInput(uint64_t) override { ++hidden; }
    std::mutex lock;
    std::function<void(int32_t)> answer;
    std::atomic<int> shown{0}, hidden{0};
};

TEST_F(CompactCcdTest, TheOperatorQuestionEndsWithItsVerdictOrAnAbort) {
    auto& ccd = compact();
    std::mutex linesLock;
    std::vector<std::pair<std::string, int32_t>> lines;
    ccd.SetDiagnosticEventSink([&](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
        std::lock_guard hold(linesLock);
        if (event == QVDiagnosticEvent::TestStatus)
            lines.emplace_back(kestrola::os::utf16ToUtf8(info.GetStatusText()), info.GetStatusToken());
    });
    // Headless: Failed.
    EXPECT_EQ(ccd.AskOperator("COMPACT CCD Board", "LED Test", "Is LED 1 lit?"), E_FAIL);
    SilentOperator silent;
    QVSetErrorPrompt(&silent);
    std::atomic<HRESULT> result{S_FALSE};
    std::thread asking([&] { result = ccd.AskOperator("COMPACT CCD Board", "LED Test", "Look\nIs LED 1 lit?"); });
    ASSERT_TRUE(silent.waitShown(1));
    {
        std::lock_guard hold(silent.lock);
        silent.answer(kQVVerdictPassed);
    }
    asking.join();
    EXPECT_EQ(result.load(), S_OK);
    {
        // Each instruction line under the test's title, the last with the
        // verdict, then one line with a blank second column; all as token 2.
        std::lock_guard hold(linesLock);
        const std::vector<std::pair<std::string, int32_t>> expected = {
            {"LED Test  \tIs LED 1 lit?  -  +++ Failed", 2},
            {"LED Test  \t ", 2},
            {"LED Test  \tLook", 2},
            {"LED Test  \tIs LED 1 lit?  - Passed", 2},
            {"LED Test  \t ", 2}};
        EXPECT_EQ(lines, expected);
    }
    // An abort ends the wait of a question nobody answers.
    std::thread waiting([&] { result = ccd.AskOperator("COMPACT CCD Board", "LED Test", "Is LED 2 lit?"); });
    ASSERT_TRUE(silent.waitShown(2));
    ccd.Abort();
    waiting.join();
    EXPECT_EQ(result.load(), E_ABORT);
    QVSetErrorPrompt(nullptr);
    ccd.SetDiagnosticEventSink(nullptr);
}

// "Redo Test" is offered and shows the same instruction again; only the
// later "Passed" ends the question.
TEST_F(CompactCcdTest, RedoTestAsksTheSameQuestionAgain) {
    auto& ccd = compact();
    SilentOperator silent;
    QVSetErrorPrompt(&silent);
    std::atomic<HRESULT> result{S_FALSE};
    std::thread asking([&] { result = ccd.AskOperator("COMPACT CCD Board", "LED Test", "Is LED 3 lit?"); });
    ASSERT_TRUE(silent.waitShown(1));
    {
        std::lock_guard hold(silent.lock);
        EXPECT_TRUE(silent.redo);
        silent.answer(kQVVerdictNone);  // "Redo Test"
    }
    const int before = silent.shown;
    ASSERT_TRUE(silent.waitShown(before + 1));
    EXPECT_EQ(result.load(), S_FALSE);  // still asking
    {
        std::lock_guard hold(silent.lock);
        EXPECT_EQ(silent.instruction, u"Is LED 3 lit?");
        silent.answer(kQVVerdictPassed);
    }
    asking.join();
    EXPECT_EQ(result.load(), S_OK);
    QVSetErrorPrompt(nullptr);
}

}  // namespace
}  // namespace usb_ccd_testing
