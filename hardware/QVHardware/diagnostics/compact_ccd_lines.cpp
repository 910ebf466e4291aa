// The compact CCD board's control lines: the laser and lamp control test
// (51), the lamp/shutter output and the triggered acquisition (50), and the
// dispatch of its analog tests.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/com_error.h"
#include "platform/os/clock.h"

using kestrola::com::Variant;

// Drives the fixture's expander lines one at a time, reads back how the board's port and FPGA
// register follow, and asks the operator about the LEDs in between. Each step changes one bit of
// the state the step before it left, so the order of the steps matters.
HRESULT CQVCompactCCDCtrlr::TestLaserLampControl() {
    const std::string title = "Laser / Lamp Control Tests";
    HRESULT word = S_OK;
    ReportTaggedText(title);
    ReportTestResult(title, title, 1, 1);
    ReportTestResult(title, "Setting Translator DACs to 0", 1, 0);
    ZeroDACs();
    // The word gathers results by OR, so it stays S_OK only while each contribution is 0. A failed
    // DAC check alone returns 1, which is positive: compare the result with S_OK, not with
    // FAILED().
    if (!CheckLaserDAC()) word |= 1;
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();

    // Shared by the lambdas below: the expander bytes last written and the last port and register
    // readings.
    uint8_t first = 0, second = 0, port = 0, reg = 0;
    // Only bits 2 to 6 count, the ones not marked x in the labels: a reading of 0x93 masked with
    // 0x7C gives 0x10 and passes for 0x10. The whole reading stays in port for a later write.
    auto checkPort = [&](uint8_t expected, const char* label) {
        ReadFX2Port(0xA0, &port, 1);
        const std::string verdict = (port & 0x7C) == expected ? "PASSED" : "   +++ FAILED";
        // Each label must contain "%s": without it find gives npos and replace throws
        // std::out_of_range.
        ReportTestResult(title, std::string(label).replace(std::string(label).find("%s"), 2, verdict), 0, 0);
    };
    auto checkRegister = [&](uint8_t expected, const char* label) {
        ReadFPGARegister(0x8026, &reg, 1);
        const std::string verdict = (reg & 0x03) == expected ? "PASSED" : "   +++ FAILED";
        ReportTestResult(title, std::string(label).replace(std::string(label).find("%s"), 2, verdict), 0, 0);
    };
    // The starting state: bit 7 of the first byte set with its other bits kept as read, and the
    // second byte all ones. The steps then clear single bits.
    auto idle = [&] {
        ReadCCDFixtureExpander(&first, &second);
        first = static_cast<uint8_t>(first | 0x80);
        second = 0xFF;
        WriteCCDFixtureExpander(first, second, 200);
    };
    auto clearPortBit2 = [&] {
        ReadFX2Port(0xA0, &port, 1);
        WriteFX2Port(0xA0, static_cast<uint8_t>(port & ~0x04), 1);
    };
    // The operator's answers; an abort ends the test at once.
    bool aborted = false;
    // After an abort the remaining questions are skipped. E_ABORT is kept out of the word and
    // returned on its own.
    auto ask = [&](const char* instruction) {
        if (aborted) return;
        const HRESULT answer = AskOperator("Compact CCD", "LASER/LAMP Tests", instruction);
        if (answer == E_ABORT) aborted = true;
        else word |= answer;
    };
    // Also runs after an abort, so the lamp is disabled and the DACs are zeroed either way. The
    // lamp command is sent with the board selected, and the fixture is selected again afterwards.
    auto finish = [&] {
        idle();
        SelectBoardDevice();
        m_pCmdIn->Clear();
        m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_parameter_value);
        SendCommandEx(qv_std_set_lamp_enabled, m_pCmdIn.get());
        m_pCmdIn->Clear();
        SelectFixtureDevice();
        ZeroDACs();
    };

    idle();
    clearPortBit2();
    checkPort(0x00, "Expected Bit Pattern: x00000xx   %s");
    ask("Verify Fixture LED2 is OFF");
    const struct {
        uint8_t bit, expected;
        const char* label;
    } lines[] = {{0x01, 0x10, "Expected Bit Pattern: x00100xx   %s"},
                 {0x02, 0x30, "Expected Bit Pattern: x01100xx   %s"},
                 {0x04, 0x70, "Expected Bit Pattern: x11100xx   %s"}};
    // The cleared bits add up: second goes 0xFF, 0xFE, 0xFC, 0xF8, while the expected port bits
    // grow 0x10, 0x30, 0x70.
    for (const auto& l : lines) {
        if (aborted) break;
        second = static_cast<uint8_t>(second & ~l.bit);
        WriteCCDFixtureExpander(first, second, 200);
        checkPort(l.expected, l.label);
    }
    if (!aborted) {
        // Starts from the reading the last check left, so only bit 2 changes. Bit 3 is expected to
        // come up with it: 0x70 with 0x04 is 0x74, yet the check wants 0x7C.
        WriteFX2Port(0xA0, static_cast<uint8_t>(port | 0x04), 1);
        checkPort(0x7C, "Expected Bit Pattern: x11111xx   %s");
    }
    ask("Verify Fixture LED2 is ON");
    if (!aborted) {
        idle();
        clearPortBit2();
        checkRegister(0, "Expected Bit Pattern: x11100xx   %s");
    }
    ask("Verify Fixture LED1 is OFF");
    if (!aborted) {
        // From idle, second becomes 0xF7 and the register's low two bits should read 2. Clearing
        // bit 7 of first as well should make them 3.
        second = static_cast<uint8_t>(second & ~0x08);
        WriteCCDFixtureExpander(first, second, 200);
        checkRegister(2, "Expected Bit Pattern: xxxxx10   %s");
        first = static_cast<uint8_t>(first & ~0x80);
        WriteCCDFixtureExpander(first, second, 200);
        checkRegister(3, "Expected Bit Pattern: xxxxx11   %s");
    }
    ask("Verify Fixture LED1 is ON");
    if (!aborted) {
        uint8_t control = 0;
        ReadFPGARegister(0x8005, &control, 1);
        control = static_cast<uint8_t>(control | 0x02);
        WriteFPGARegister(0x8005, control, 1);
        ask("Verify Fixture LED1 is OFF");
        WriteFPGARegister(0x8005, control, 1);
    }
    finish();
    return aborted ? E_ABORT : word;
}

HRESULT CQVCompactCCDCtrlr::TestLampShutterOutput() {
    const std::string title = "Digital Lamp/Shutter Output Test";
    COperatorInputDlg dialog(nullptr);
    SelectBoardDevice();
    m_pCmdIn->Clear();
    m_pCmdIn->AddParameter(Variant(int32_t(1000)), qv_pid_integration_time);
    m_pCmdIn->AddParameter(Variant(int32_t(13)), qv_pid_units_default);
    ExecuteDiagnosticCommand(qv_std_detector_set_exposure_time);
    m_pCmdIn->Clear();
    dialog.SetBoardDescription(u"Compact CCD");
    dialog.SetTestDescription(u"Digital Lamp/Shutter Output Test");
    dialog.SetInstruction(u"Confirm the Test LED Toggles ON and OFF With Each Acquisition");
    dialog.EnableButtons(true);
    dialog.EnableRedo(true);
    dialog.RelabelRedo(u"Cancel");  // it answers no verdict: a test not run
    int32_t flag = 0;
    auto shutter = [&](int32_t f) {
        SelectBoardDevice();
        RunLocal(qv_std_set_shutter, {{qv_pid_shutter_flag, Variant(f)}});
    };
    Pause(1000);
    // The shutter toggles once a second until the operator answers; the
    // first toggle, which opens it, comes also after an answer at once.
    const int32_t verdict = PollOperator(
        dialog,
        [&] {
            flag ^= 1;
            shutter(flag);
        },
        1000, true);
    // The operator may answer with the flag at either value, so the shutter is set to 0 explicitly
    // before the fixture is selected.
    flag = 0;
    shutter(flag);
    SelectFixtureDevice();
    // No verdict has two causes: an abort, which returns E_ABORT, and the Cancel button, which
    // reports the test as not run and returns S_OK.
    if (verdict == kQVVerdictNone && Aborted()) return E_ABORT;
    HRESULT result = S_OK;
    std::string text = "   *** Test Not Run";
    if (verdict == kQVVerdictFailed) {
        text = "   +++ Failed";
        result = E_FAIL;
    } else if (verdict == kQVVerdictPassed) {
        text = "   Passed";
    }
    ReportTestResult(title, title + text, 1, 0);
    return result;
}

HRESULT CQVCompactCCDCtrlr::TestShutter() {
    ReportTaggedText("Trigger / Shutter Tests");
    ReportTestResult("Shutter Test", "Shutter Test", 0, 0);
    return TestLampShutterOutput();
}

HRESULT CQVCompactCCDCtrlr::TestTriggeredAcquisition() {
    ReportTestResult("Triggered Acquisition Test", "Triggered Acquisition Test", 0, 0);
    LoadTestTable(0, 64, 64, DownloadFolder() + "CompactCCD/Test Table 1/");
    // A separate access object on the fixture's stream, because m_board is switched to the board
    // under test while the trigger thread talks to the fixture.
    CQVEzUsbDevice fixture;
    fixture.Attach(m_fixtureStream);
    if (RunTriggeredAcquisition(fixture) != 0) return 1003;
    ZeroDACs();
    return S_OK;
}

// Runs on the trigger thread. The first second of sleep lets the acquisition get under way before
// the pulse.
int32_t CQVCompactCCDCtrlr::TriggerPulse(CQVEzUsbDevice& fixture, CQVControllerBase&) {
    auto& clock = kestrola::os::currentClock();
    clock.sleepFor(std::chrono::milliseconds(1000));
    for (auto [mux, control] : {std::pair<uint16_t, uint8_t>{0x71, 4}, {0x74, 7}, {0x70, 5}}) {
        fixture.I2CWrite(mux, &control, 1);
        clock.sleepFor(std::chrono::milliseconds(5));
    }
    uint8_t bytes[2] = {0, 0};
    fixture.I2CRead(0x39, bytes, 2);
    // The pulse is bit 5 of both bytes taken low, then high, with the other bits kept: 0xFF goes
    // to 0xDF and back to 0xFF.
    uint8_t low[2] = {static_cast<uint8_t>(bytes[0] & ~0x20), static_cast<uint8_t>(bytes[1] & ~0x20)};
    fixture.I2CWrite(0x39, low, 2);
    uint8_t high[2] = {static_cast<uint8_t>(low[0] | 0x20), static_cast<uint8_t>(low[1] | 0x20)};
    return SUCCEEDED(fixture.I2CWrite(0x39, high, 2)) ? 0 : 1;
}

HRESULT CQVCompactCCDCtrlr::RunTriggeredAcquisition(CQVEzUsbDevice& fixture) {
    SelectBoardDevice();
    uint8_t tokens[6] = {};
    VendorRequest(m_pPort.get(), 0, kCommandRequest, 0, 0x58, tokens, sizeof tokens);
    // A fixture that cannot be reached fails the pulse (1); what its
    // transfers throw stays in the thread.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    int32_t pulse = 1;
    std::thread trigger([&] {
        int32_t code = 1;
        // An exception leaving a thread's function would end the process through std::terminate,
        // so both kinds are turned into code 1 here.
        try {
            code = TriggerPulse(fixture, *this);
        } catch (const std::exception&) {
            code = 1;
        } catch (const _com_error&) {
            code = 1;
        }
        {
            std::lock_guard hold(lock);
            pulse = code;
            done = true;
        }
        ended.notify_all();
    });
    // Waits up to 2 s on this thread while the other one sends the pulse about 1 s in.
    const HRESULT acquisition = RunTimedAcquisition(2000);
    // A pulse not made within 3 s after the acquisition's wait fails (1).
    // The thread speaks through the caller's fixture object, so it is still
    // joined before this returns (its transfers end by their own time-outs).
    int32_t outcome = 1;
    {
        auto& clock = kestrola::os::currentClock();
        std::unique_lock hold(lock);
        if (clock.waitUntil(hold, ended, clock.now() + std::chrono::seconds(3), [&] { return done; }))
            outcome = pulse;
    }
    // The thread also holds references to this function's mutex, condition variable and flags,
    // which must outlive it. A pulse that completes only during this join no longer changes the
    // outcome.
    trigger.join();
    SelectBoardDevice();
    VendorRequest(m_pPort.get(), 0, kCommandRequest, 0, 0x5B, nullptr, 0);
    SelectFixtureDevice();
    // Zero only when both parts are zero: a missed pulse with a good acquisition gives 1, and with
    // E_FAIL the OR stays 0x80004005.
    return outcome | acquisition;
}

// Runs the acquisition on a member thread and waits a limited time for it. After a time-out the
// thread may still be writing m_lastMean and m_lastDeviation, so read them only once it has been
// joined.
HRESULT CQVCompactCCDCtrlr::RunTimedAcquisition(int32_t waitMs) {
    // One acquisition at a time: one that outlasted its wait ends first.
    JoinTimedAcquisition();
    SelectBoardDevice();
    {
        // Reset before the thread starts: a flag left true by the previous run would end the wait
        // at once with the old result.
        std::lock_guard hold(m_acquisitionLock);
        m_acquisitionDone = false;
        m_acquisitionResult = E_FAIL;
    }
    // What the thread makes goes into the controller only: the mean and the
    // deviation, and its result, so it may go on after the wait has ended.
    m_acquisitionThread = std::thread([this] {
        HRESULT result = E_FAIL;
        try {
            result = AcquireDiagnosticStatistics(&m_lastMean, &m_lastDeviation, nullptr, nullptr, nullptr, nullptr);
        } catch (const std::exception&) {
            result = E_FAIL;
        } catch (const _com_error& error) {
            // A port error ends the acquisition with its own code.
            result = FAILED(error.Error()) ? error.Error() : E_FAIL;
        }
        {
            std::lock_guard hold(m_acquisitionLock);
            m_acquisitionResult = result;
            m_acquisitionDone = true;
        }
        m_acquisitionEnded.notify_all();
    });
    auto& clock = kestrola::os::currentClock();
    std::unique_lock hold(m_acquisitionLock);
    // A negative wait counts as 0, so only an acquisition that is already done would succeed.
    const bool ended = clock.waitUntil(hold, m_acquisitionEnded,
                                       clock.now() + std::chrono::milliseconds(std::max(waitMs, 0)),
                                       [this] { return m_acquisitionDone; });
    if (!ended) {
        m_Logger.Log(3400, "[%s] The acquisition did not end within %d ms\n", "CQVCompactCCDCtrlr::RunTimedAcquisition",
                     int(waitMs));
        // The thread stays joinable here. The next run joins it first, since assigning to a
        // joinable std::thread calls std::terminate.
        return E_FAIL;
    }
    const HRESULT result = m_acquisitionResult;
    hold.unlock();
    // With the done flag seen, the thread has only its notification left, so this join is short.
    m_acquisitionThread.join();
    return result;
}

// Does nothing when no thread was started or it was already joined; otherwise it blocks without a
// time limit. Don't call it holding m_acquisitionLock, which the thread needs in order to finish.
void CQVCompactCCDCtrlr::JoinTimedAcquisition() {
    if (m_acquisitionThread.joinable()) m_acquisitionThread.join();
}
