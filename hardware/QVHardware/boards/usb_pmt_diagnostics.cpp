// The PMT board's diagnostics: board and tests, the LED test with its
// operator question, the analog tests and the serial numbers.

#include <cmath>
#include <cstdio>

#include "hardware/QVHardware/board_serial_number.h"
#include "hardware/QVHardware/boards/usb_pmt_controller.h"
#include "hardware/QVHardware/outside/outside_support.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"

using kestrola::com::Variant;
using qvoutside::Format;

namespace {

// Runs the board's diagnostics: RunTest picks a test by number, and the test sets the board up
// through small request helpers, reads voltages back over a multiplexer and judges them with
// CheckMeasuredValue. InitializeDiagnostics must come first, since it builds the board list and
// the two serial-number variables that AssignSerialNumbers later reads and updates. The LED test
// shares its answer and abort flag with the operator callback, Abort and the destructor, through a
// lock and a condition variable. The analog tests leave the filters, gain and DAC as last set, so
// each one begins by selecting the settings it depends on.
constexpr double kVoltsPerCount = 4.096 / 65535;

// The numbers are the ones RunTest switches on, and 3 to 6 also select a row in TestFilterPath, so
// renumbering an entry means changing both places.
const CQVBoardTestName kTests[] = {{0, u"Voltage Checks"},
                                   {1, u"EEPROM Test"},
                                   {2, u"LED Test"},
                                   {3, u"PreAmp 20KHz Filter + Unfiltered Path Test"},
                                   {4, u"PreAmp 400Hz Filter + Unfiltered Path Test"},
                                   {5, u"PreAmp 20KHz Filter + 2.4KHz Path Test"},
                                   {6, u"PreAmp 20KHz Filter + 40Hz Path Test"},
                                   {7, u"PGA Test"},
                                   {8, u"Program FX2 Firmware"},
                                   {9, u"S/N Assignment"}};

}  // namespace

// --- protocol ---------------------------------------------------------------------------------

HRESULT CQVUSBPMTCtrlr::InitializeDiagnostics(VARIANT_BOOL* successful) {
    // The board list and the serial numbers first, under the command lock: a
    // worker (re)started below takes a queued test at once, and must find the
    // list whole and the board to itself. The lock is let go before the base
    // joins an ending worker, which may be waiting for it.
    HRESULT prepared = S_OK;
    {
        std::lock_guard command(CommandLock());
        prepared = prepareDiagnostics();
    }
    const HRESULT hr = CQVUSBBoardSelfTest::InitializeDiagnostics(successful);
    // The base's own error goes back first. A failed preparation is reported after the base has
    // been initialized all the same, and then as a plain E_FAIL.
    if (FAILED(hr)) return hr;
    return FAILED(prepared) ? E_FAIL : hr;
}

HRESULT CQVUSBPMTCtrlr::prepareDiagnostics() {
    m_nFailureMemory = S_OK;
    m_bBuildingList = false;
    BuildBoardList();
    std::string controller = "UNASSIGNED", socket = "UNASSIGNED";
    // With no board connected both numbers stay UNASSIGNED and the preparation still succeeds.
    if (CQVEzUsbDevice::CountDevices(kProductId) > 0) {
        // A board that is there but whose connection does not open again
        // is a failure, not an unassigned board: its numbers are not shown.
        if (!ReopenOn(kProductId, 0)) return E_FAIL;
        std::string text;
        // A record that cannot be read or holds "00000" counts as having no number, so the text
        // keeps its UNASSIGNED default.
        if (ReadRecordSerial(0xB0, &text) == S_OK && text != "00000" && !text.empty()) controller = text;
        if (ReadRecordSerial(0xB1, &text) == S_OK && text != "00000" && !text.empty()) socket = text;
    }
    auto variable = [&](int32_t* token, const char16_t* name, const std::string& value) {
        // A token of 0 means the variable has not been added yet. Later initializations update the
        // existing one, so running this again does not add duplicates.
        if (*token == 0)
            AddDiagnosticVariable(token, name, Variant(kestrola::os::cp1252ToUtf16(value)), 0);
        else
            SetVariable(*token, Variant(kestrola::os::cp1252ToUtf16(value)));
    };
    variable(&m_nControllerToken, u"PMT Contrller SN", controller);
    variable(&m_nSocketToken, u"PMT Socket SN", socket);
    m_strBoardPrefix = "ZRW PMT ";
    return S_OK;
}

HRESULT CQVUSBPMTCtrlr::BuildBoardList() {
    return BuildOneBoardList(u"ZRW PMT", kTests);
}

HRESULT CQVUSBPMTCtrlr::GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description) {
    // Rebuilt at the start of each enumeration, so the base walks a fresh list.
    BuildBoardList();
    return CQVUSBBoardSelfTest::GetFirstBoard(boardToken, description);
}

HRESULT CQVUSBPMTCtrlr::Abort() {
    // A question the LED test is waiting on closes; the test ends aborted.
    // The abort flag is raised first: the test, woken, must find it set, or
    // it reports its end as a failure.
    const HRESULT hr = CQVUSBBoardSelfTest::Abort();
    m_bAbortQuestion = true;
    m_Answered.notify_all();
    return hr;
}

HRESULT CQVUSBPMTCtrlr::RunTest(int32_t, int32_t test) {
    // Cleared for each run; a flag left from an earlier abort would end the LED test at its first
    // check.
    m_bAbortQuestion = false;
    return RunBoardTest([&]() -> HRESULT {
        switch (test) {
            case 0: return TestVoltages();
            case 1: return TestEEPROM();
            case 2: return TestLEDs();
            case 3: case 4: case 5: case 6: return TestFilterPath(test);
            case 7: return TestPGA();
            case 8: return ProgramBoard();
            case 9: return AssignSerialNumbers();
            default: return E_FAIL;
        }
    });
}

// --- board requests ---------------------------------------------------------------------------

bool CQVUSBPMTCtrlr::SetOffsetDAC(uint16_t count, int32_t waitMs) {
    // The count goes out as 16-bit two's complement in wValue, so 63536 means -2000. The pause
    // follows even a refused request, and gives the output time to settle before the caller
    // measures.
    const bool ok = BoardRequest(0, 0xBF, 0, count, nullptr, 0) == S_OK;
    Pause(waitMs);
    return ok;
}
bool CQVUSBPMTCtrlr::SetPGAInputFilter(uint16_t code) { return BoardRequest(0, 0xB3, 0, code, nullptr, 0) == S_OK; }
bool CQVUSBPMTCtrlr::SetPGAGain(uint16_t gain) { return BoardRequest(0, 0xB9, 0, gain, nullptr, 0) == S_OK; }
bool CQVUSBPMTCtrlr::SetLEDs(uint8_t pattern) { return BoardRequest(0, 0xC3, 0x80, pattern, nullptr, 0) == S_OK; }
bool CQVUSBPMTCtrlr::SetTAFilter(uint8_t code) { return BoardRequest(0, 0xB2, 0, code, nullptr, 0) == S_OK; }

// Reads one multiplexer channel and scales its counts back to the voltage being monitored. A value
// is stored in volts even when the read failed, so the returned flag decides whether it means
// anything.
bool CQVUSBPMTCtrlr::ReadMuxVoltage(double* volts, int32_t channel, uint16_t value, bool report) {
    // The counts are the low 16 bits of the 4-byte reply; a reply that
    // stops short of them is a failed reading, not a reading of 0.
    auto counts = [&](int32_t ch, uint32_t* c) {
        uint8_t reply[4] = {};
        uint32_t got = 0;
        const HRESULT hr = BoardRequest(1, 0xC0, uint16_t(ch), value, reply, 4, &got);
        *c = uint32_t(reply[0] | (reply[1] << 8));
        return hr == S_OK && got >= 2;
    };
    uint32_t c = 0;
    bool ok = counts(channel, &c);
    const char* name = "UKNOWN SIGNAL";
    // 65535 counts span 4.096 V, about 62.5 microvolts each; 32768 counts are 2.048 V.
    const double s = kVoltsPerCount;
    switch (channel) {
        case 1: name = "RMSOUT"; *volts = s * c; break;
        // This channel's count is signed, so half the range is added to bring it to 0 and up:
        // 0x8000 gives 0 V, 0 gives about 2.048 V and 0x7FFF gives 4.096 V.
        case 2: name = "TAOFFSET"; *volts = s * double((c + 32768) % 65536); break;
        case 3: name = "VREF"; *volts = s * c; break;
        case 4: {
            name = "-5V";
            // The negative supply is measured through a divider against VREF, so channel 3 is read
            // as well and its share taken out. The two weights add up to 1: with VREF at 2.048 V,
            // a tap voltage of 0.8441 V works out to -5 V.
            uint32_t c3 = 0;
            ok = counts(3, &c3) && ok;  // both reads make the reading
            *volts = (s * c3 * (-0.8291873963515755) + s * c) / 0.17081260364842454;
            break;
        }
        // The supply is scaled down ahead of the converter: 12 V arrives as 3 V and is multiplied
        // by 4. The three channels below use a factor of 2 in the same way.
        case 5: name = "+12V"; *volts = 4 * s * c; break;
        case 6: name = "+5V_D"; *volts = 2 * s * c; break;
        case 7: name = "PLUS5"; *volts = 2 * s * c; break;
        case 8: name = "+3.3V"; *volts = 2 * s * c; break;
        default: *volts = s * c; break;
    }
    if (report)
        StatusLine(Format("%s: %0.5f", name, *volts), Format("MUX_CH: %i   %8s:  %7.3f", channel, name, *volts));
    return ok;
}

HRESULT CQVUSBPMTCtrlr::CheckMeasuredValue(double measured, double expected, double lower,
                                           double upper, const std::string& label,
                                           const std::string& quantity, int32_t linesAfter,
                                           int32_t valueDecimals, int32_t limitDecimals) {
    // The class name is required, because this method hides the base's version that takes the
    // extra argument, the number of blanks.
    return CQVUSBBoardCtrlr::CheckMeasuredValue(measured, expected, lower, upper, label, quantity,
                                                linesAfter, valueDecimals, limitDecimals, 11);
}

// --- LEDs ----------------------------------------------------------------------------------------

HRESULT CQVUSBPMTCtrlr::TestLEDs() {
    ReportTaggedText("LED Tests");
    const char* const texts[4] = {"GREEN LED 1 IS FLASHING", "GREEN LED 2 IS FLASHING",
                                  "GREEN LED 3 IS FLASHING", "RED LED 4 IS FLASHING"};
    HRESULT result = S_OK;
    // The object's address identifies the question, so the hide calls below close the one that was
    // shown here.
    const uint64_t id = reinterpret_cast<uintptr_t>(this);
    for (int n = 1; n <= 4; ++n) {
        {
            std::lock_guard hold(m_AnswerLock);
            // Reset before the question appears; otherwise the verdict on the previous LED would
            // at once answer for this one.
            m_nAnswer = kQVVerdictNone;
        }
        QVOperatorInputRequest request{u"ZRW PMT 731209 Board", u"LED Test",
                                       kestrola::os::cp1252ToUtf16(
                                           std::string("Verify the LEDs are in the Following State\n") + texts[n - 1])};
        // The question is the operator's one answer: closed, it fails the LED
        // (it would otherwise flash on with nobody left to answer).
        request.closeAnswers = true;
        // The callback does no more than store the verdict under the lock and wake the loop; the
        // test itself draws the conclusion and talks to the board.
        QVErrorPrompt().ShowOperatorInput(id, request, [this](int32_t verdict) {
            {
                std::lock_guard hold(m_AnswerLock);
                m_nAnswer = verdict;
            }
            m_Answered.notify_all();
        });
        Pause(100);
        // The LED flashes until the operator answers (or the test is aborted).
        for (;;) {
            {
                std::unique_lock hold(m_AnswerLock);
                if (m_nAnswer != kQVVerdictNone || m_bAbortQuestion) break;
            }
            // A pattern the board refuses was never shown: the test fails.
            if (!SetLEDs(uint8_t(~(1u << (n - 1))))) result = E_FAIL;
            Pause(100);
            // The two patterns differ in a single bit, the one belonging to LED n: for LED 3 they
            // are 0xFB and 0xFF.
            if (!SetLEDs(0xFF)) result = E_FAIL;
            std::unique_lock hold(m_AnswerLock);
            // Doubles as the second half of the flash: it lasts 100 ms when nothing happens and
            // ends early on an answer or an abort.
            m_Answered.wait_for(hold, std::chrono::milliseconds(100),
                                [&] { return m_nAnswer != kQVVerdictNone || m_bAbortQuestion; });
        }
        // Looked at before the verdict, so an abort wins over an answer given at the same moment
        // and is reported as E_ABORT, not as a failed LED.
        if (m_bAbortQuestion) {
            QVErrorPrompt().HideOperatorInput(id);
            SetLEDs(0xFE);
            return E_ABORT;
        }
        QVErrorPrompt().HideOperatorInput(id);
        // Any verdict but a pass fails the LED, including the one from a closed question. The
        // remaining LEDs are still shown, so the report covers all four.
        if (m_nAnswer == kQVVerdictPassed) {
            StatusLine(Format("LED %i", n), Format("LED %i  - Passed", n));
        } else {
            StatusLine(Format("LED %i", n), Format("LED %i  +++Failed", n));
            result = E_FAIL;
        }
    }
    if (!SetLEDs(0xFE)) result = E_FAIL;
    return result;
}

// --- analog tests --------------------------------------------------------------------------------

HRESULT CQVUSBPMTCtrlr::TestVoltages() {
    ReportTaggedText("Voltage Tests");
    StatusLine("ZRW PMT Voltage Checks", "ZRW PMT Voltage Checks", 1, 1);
    HRESULT result = S_OK;
    // Every setting is sent, also after one failed.
    bool set = SetTAFilter(1);
    set = SetPGAInputFilter(0) && set;
    set = SetPGAGain(1) && set;
    // 63536 is -2000 as a signed 16-bit count. The 2 s wait lets the output settle before the
    // first channel is read.
    set = SetOffsetDAC(63536, 2000) && set;
    if (!set) result = E_FAIL;
    // Rows stand in multiplexer channel order, since the loop picks a row with ch - 1 while
    // ReadMuxVoltage numbers its channels from 1.
    const struct {
        const char* name;
        double expected, lower, upper;
    } limits[8] = {{"RMSOUT", 2.047, 1.88324, 2.21076}, {"TAOFFSET", 1.0, 0.92, 1.08},
                   {"VREF", 2.048, 2.043904, 2.052096}, {"-5V", -5.0, -5.25, -4.75},
                   {"+12V", 12.0, 11.4, 12.6},          {"+5V_D", 5.0, 4.75, 5.25},
                   {"PLUS5", 5.0, 4.75, 5.25},          {"+3.3V", 3.3, 3.135, 3.465}};
    for (int ch = 1; ch <= 8 && !Aborting(); ++ch) {
        Pause(250);
        double volts = 0;
        if (!ReadMuxVoltage(&volts, ch, 150, true)) result = E_FAIL;
        const auto& l = limits[ch - 1];
        // The results are joined bit by bit, which keeps any failure but can mix two error codes
        // into a meaningless one. The return below therefore answers a plain E_FAIL.
        result |=
            CheckMeasuredValue(volts, l.expected, l.lower, l.upper, "NULL", "NULL", 1, 5, 5);
        StatusLine(l.name, " ");
    }
    if (result != S_OK) Pause(100);
    return result == S_OK ? S_OK : E_FAIL;
}

bool CQVUSBPMTCtrlr::CheckDACRange(double minimum, double maximum, double tolerance, int32_t waitMs) {
    // Checks both ends of the DAC, then draws a line through two points and tests that five
    // settings lie on it. One failed check does not stop the rest, so the report stays complete.
    bool passed = true;
    // Truncates to an integer and keeps its low 16 bits, so -4096 is sent as 0xF000.
    auto set = [&](double count) { SetOffsetDAC(uint16_t(int32_t(count) & 0xFFFF), waitMs); };
    auto read = [&] {
        double v = 0;
        ReadMuxVoltage(&v, 2, 150, false);
        return v;
    };
    auto check = [&](double v, double expected, double lower, double upper) {
        if (CheckMeasuredValue(v, expected, lower, upper, "TAOFFSET:", "NULL", 1, 5, 5) != S_OK)
            passed = false;
    };
    StatusLine("DAC Range Check", "Maximum Voltage Check");
    set(0x7FFF);
    // Two percent either way: for a maximum of 4.096 V the limits are about 4.014 and 4.178 V.
    check(read(), maximum, maximum * 0.98, maximum * 1.02);
    StatusLine("DAC Range Check", "Minimum Voltage Check");
    set(-32768);
    // The minimum gets a fixed margin of 0.025 V, because a percentage of 0 V would leave no room
    // at all.
    check(read(), minimum, minimum, minimum + 0.025);
    // Six steps across -4096 to 4096 leave five inner points, which truncate to -2730, -1365, 0,
    // 1365 and 2730. The line is drawn through the outer two.
    const double step = 8192.0 / 6;
    const double p1 = std::trunc(-4096 + 5 * step), p2 = std::trunc(-4096 + step);
    set(p1);
    const double v1 = read();
    set(p2);
    const double v2 = read();
    const double slope = (v1 - v2) / (p1 - p2);
    set(p2);
    // Uses a new reading at the lower point, which was set again just above, instead of reusing
    // v2.
    const double intercept = read() - slope * p2;
    for (int k = 1; k <= 5 && !Aborting(); ++k) {
        const double pk = std::trunc(-4096 + k * step);
        set(pk);
        const double v = read();
        const double predicted = slope * pk + intercept;
        // For a negative prediction the two products change places: -0.5 V at 1 percent gives
        // -0.495 and -0.505. Hence the min and max when they are passed as limits.
        const double a = predicted * (1 - tolerance), b = predicted * (1 + tolerance);
        check(v, predicted, std::min(a, b), std::max(a, b));
    }
    // Reached after an abort as well, so the DAC is left at 32000 either way.
    SetOffsetDAC(32000, waitMs);
    return passed;
}

HRESULT CQVUSBPMTCtrlr::TestFilterPath(int32_t token) {
    const struct {
        const char *title, *ta;
        uint8_t taCode;
        const char* pga;
        uint16_t pgaCode;
    } paths[4] = {
        {"ZRW PMT 20KHz Filter + Unfiltered Path Test", "Transimpedence Amplifier Filter Set at 20KHz", 1,
         "PGA Input Filter Selected to the Unfiltered Path", 0},
        {"ZRW PMT 400KHz Filter + Unfiltered Path Test", "Transimpedence Amplifier Filter Set at 400Hz", 0,
         "PGA Input Filter Selected to the Unfiltered Path", 0},
        {"ZRW PMT 20KHz Filter + 2.4KHz Path Test", "Transimpedence Amplifier Filter Set at 20KHz", 1,
         "Select 2.4KHz PGA Input Filter", 1},
        {"ZRW PMT 20KHz Filter + 40Hz PGA Filter Path Test", "Transimpedence Amplifier Filter Set at 20KHz", 1,
         "Select 40Hz PGA Input Filter", 2}};
    // The token must be 3 to 6, which RunTest ensures; any other number would index outside the
    // table.
    const auto& p = paths[token - 3];
    ReportTaggedText(p.title);
    StatusLine(p.title, p.title, 1, 1);
    Status("TAOFFSET/DAC Range Check");
    // A path the board refuses to select was not the path measured: the
    // range is still checked and reported, and the test fails.
    Status(p.ta);
    bool selected = SetTAFilter(p.taCode);
    Status(p.pga);
    selected = SetPGAInputFilter(p.pgaCode) && selected;
    // The range runs from 0 to 4.096 V, with 1 percent allowed around the fitted line and half a
    // second of settling after each DAC setting.
    const bool inRange = CheckDACRange(0.0, 4.096, 0.01, 500);
    return selected && inRange ? S_OK : E_FAIL;
}

bool CQVUSBPMTCtrlr::SeekRMSOUT(double target, double tolerance, double* offset, double* dac,
                                double gain, bool report) {
    // Moves the DAC step by step until RMSOUT, less the offset, reaches the target. The caller's
    // dac is both the starting point and the result, so the next search can go on from there. With
    // 5 s after each setting and up to 26 readings, a search that does not settle takes over two
    // minutes.
    int32_t iterations = 0, hits = 0;
    bool direction = false;
    double previous = -1.0;  // no error measured before the first step
    double v = 0;
    for (;;) {
        SetOffsetDAC(uint16_t(int32_t(*dac) & 0xFFFF), 5000);
        ReadMuxVoltage(&v, 1, 150, false);
        v -= *offset;
        // Hits are added up and not reset: a reading within tolerance counts one, and so does an
        // error that barely changed since the last step. Three hits end the search, even if it has
        // merely stalled away from the target, which is why the final return tests the voltage
        // again.
        if (std::fabs(v - target) < tolerance) ++hits;
        if (report) StatusLine(m_strBoardPrefix, Format("RMSOUT: %9.5f      DAC: %i", v, int32_t(*dac)));
        if (++iterations > 25 || Aborting()) return false;
        // The assumed volts per count, growing with the gain. Within 0.001 V of the target it is
        // doubled, which halves the correction and calms the approach.
        const double step = (std::fabs(v - target) < 0.001 ? 0.004 : 0.002) * gain;
        const double error = std::fabs(target - v);
        if (previous >= 0) {
            if (std::fabs(error - previous) < 0.001) ++hits;
            // The search does not know beforehand which way the DAC moves the output; an error
            // that grew shows that the last move went the wrong way.
            if (error > previous) direction = !direction;
        }
        // With a target of 1.0 V, a reading of 0.5 V and gain 1 this is 0.5 / 0.002 = 250 counts.
        // Moves of half a count or less are dropped, as the DAC takes whole counts.
        const double delta = (target - v) / step;
        if (std::fabs(delta) > 0.5) *dac = direction ? *dac + delta : *dac - delta;
        previous = error;
        if (hits >= 3) break;
    }
    return v >= target - tolerance && v <= target + tolerance;
}

HRESULT CQVUSBPMTCtrlr::TestPGA() {
    ReportTaggedText("PGA Tests");
    StatusLine("PGA Tests", "PGA Tests", 1, 1);
    HRESULT result = S_OK;
    bool ok = SetPGAInputFilter(2);
    ok = SetTAFilter(1) && ok;
    StatusLine("PGA Gain Checks", "Set the PGA Gain to 0 for Ground Measurement");
    ok = SetPGAGain(0) && ok;
    StatusLine("PGA Gain Checks", "Waiting for Voltage to Stabilize");
    // Gain 0 is given 20 s to settle because the reading becomes the ground level that is
    // subtracted from the three gain 1 measurements below.
    Pause(20000);
    double ground = 0;
    ok = ReadMuxVoltage(&ground, 1, 500, true) && ok;
    StatusLine("PGA Gain Checks", "RMSOUT Offset");
    result |= CheckMeasuredValue(ground, 0, 0, 0.025, "NULL", "NULL", 1, 5, 5);
    Status(Format("Select PGA Gain: %i", 1));
    ok = SetPGAGain(1) && ok;
    Pause(5000);
    Status("Gain 1 Verification Using TAOFFSET");
    const int32_t counts[3] = {1000, -1000, -3000};
    for (int i = 0; i < 3 && !Aborting(); ++i) {
        Status(Format("ZRW PMT DAC Count Set to: %i", counts[i]));
        ok = SetOffsetDAC(uint16_t(counts[i] & 0xFFFF), 2000) && ok;
        double t = 0, r = 0;
        ok = ReadMuxVoltage(&t, 2, 150, false) && ok;
        ok = ReadMuxVoltage(&r, 1, 150, false) && ok;
        r -= ground;
        Status(Format("TAOFFSET:    %9.5f", t));
        // The expected output follows from the measured TAOFFSET, as an amplification of 118000 /
        // 60400 around 1.3546188 V. A TAOFFSET of 1.0 V predicts about 2.047 V, and the 4 percent
        // band then runs from about 1.966 to 2.129 V.
        const double k = std::fabs((t - 1.3546188) / 60400 * 118000 - 1.3546188);
        const double band = i == 0 ? 0.06 : 0.04;
        result |= CheckMeasuredValue(r, k, k * (1 - band), k * (1 + band), "RMSOUT:", "NULL", 1, 5,
                                     5);
    }
    double offset = 0.0, dac = 0.0, ratio = 1.0;
    int32_t previousGain = 1;
    for (int32_t gain : {2, 5, 10, 20, 50, 100}) {
        if (Aborting()) break;
        // Brings the output to about 1.0 V at the old gain. The gains grow by at most 2.5 times
        // from one to the next, so the new reading stays near 2.5 V, below the converter's 4.096
        // V.
        SeekRMSOUT(1.0, 0.001, &offset, &dac, previousGain, true);
        Pause(10000);
        double before = 0, after = 0;
        ok = ReadMuxVoltage(&before, 1, 500, false) && ok;
        Status(Format("Select PGA Gain: %i", gain));
        ok = SetPGAGain(uint16_t(gain)) && ok;
        Pause(5000);
        ok = ReadMuxVoltage(&after, 1, 500, false) && ok;
        Status(Format("RMSOUT:  %9.5f", after));
        // The gain is measured relative to the one before: going from 2 to 5, readings of 1.0 and
        // 2.5 V give 2.5 * 2 = 5. A first reading of 0 or less gives 0, which avoids a division by
        // zero and fails the check.
        const double measured = before > 0 ? after / before * ratio : 0;
        ratio = gain;
        previousGain = gain;
        result |= CheckMeasuredValue(measured, gain, gain * 0.95, gain * 1.05,
                                     "Measured Gain:", "Gain", 1, 3, 3);
    }
    return ok && result == S_OK ? S_OK : E_FAIL;
}

// --- serial numbers --------------------------------------------------------------------------

HRESULT CQVUSBPMTCtrlr::ReadRecordSerial(uint8_t request, std::string* text) {
    // Zeroed so that a short or failed reply yields zero bytes as text, not leftover memory. The
    // text is filled in either way, so callers go by the result or compare the text.
    uint8_t block[64] = {};
    uint32_t read = 0;
    const HRESULT hr = BoardRequest(1, request, 0, 0, block, sizeof block, &read);
    text->assign(reinterpret_cast<const char*>(block + 5), 5);
    // A reply cut off before the serial number's field holds none.
    if (hr == S_OK && read < 10) return E_FAIL;
    return hr;
}

HRESULT CQVUSBPMTCtrlr::WriteRecordSerial(uint8_t request, int64_t number) {
    std::string field;
    // A number that gives no field is not written, and this is not reported as an error;
    // AssignSerialNumbers finds out when it compares the read-back.
    if (!qvserial::RecordField(number, &field)) return S_OK;
    std::string record = std::string(request == 0xB0 ? "731209A2" : "731207C.") + field;
    // The 13 bytes are the eight-character prefix, which differs between the two records, and a
    // field that has to be five characters long.
    return BoardRequest(0, request, 0, 0, reinterpret_cast<uint8_t*>(record.data()), 13);
}

HRESULT CQVUSBPMTCtrlr::AssignSerialNumbers() {
    ReportTaggedText("ZRW PMT Controller Serial Number");
    StatusLine("ZRW PMT Controller Serial Number", "ZRW PMT Controller Serial Number", 1, 1);
    std::string announced;
    // The number comes from the controller's variable, which prepareDiagnostics must have added
    // before. The same number goes into both the controller and the socket record.
    const int64_t number = qvserial::NumberOf(*this, m_nControllerToken, &announced);
    const std::string field = qvserial::ExpectedField(number);
    Status(Format("Writing Serial Number: %s", announced.c_str()));
    WriteRecordSerial(0xB0, number);
    WriteRecordSerial(0xB1, number);
    std::string controller, socket;
    // The results of the writes and reads are not kept; the verdict rests on whether the text read
    // back equals the expected field.
    ReadRecordSerial(0xB0, &controller);
    ReadRecordSerial(0xB1, &socket);
    Status(Format("Read Back PMT Controller Serial Number: %s", controller.c_str()));
    Status(Format("Read Back PMT Socket Serial Number: %s", socket.c_str()));
    HRESULT result = S_OK;
    // The controller is compared first, so when both records are wrong, the controller's message
    // is the one shown.
    if (controller != field) {
        Status("PMT Ctrlr SN Update +++ FAILED");
        result = E_FAIL;
    } else if (socket != field) {
        Status("PMT Socket SN Update +++ FAILED");
        result = E_FAIL;
    } else {
        Status("SN Update Passed");
    }
    // Both variables receive one text, made from the controller's read-back and the overall
    // verdict.
    const std::string shown = qvserial::Shown(controller, result == S_OK);
    qvserial::Show(*this, m_nControllerToken, shown);
    qvserial::Show(*this, m_nSocketToken, shown);
    return result;
}
