// The compact CCD board's read-out chain tests: the built-in test against
// the B.I.T. table (29), the pre-amp gains (12), the acquisition and
// channel linearity tests (13), the ADC offset adjustment, the test-signal
// walk and the noise test (52).

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/win_constants.h"

namespace {

// Report lines of at most 255 characters.
constexpr auto format = qvboardtests::text<256>;

// A board channel averaged over 25 readings, above ground.
double averagedChannel(CQVCompactCCDCtrlr& c, uint16_t channel) {
    // Starts at 0 so that a read that stores nothing gives 0 instead of an indeterminate number;
    // the call's own result is not passed on.
    double value = 0;
    c.ReadAveragedChannel(channel, &value, 25, 1);
    return value;
}

// The fixture's test signal averaged over 25 readings.
double fixtureTestSignal(CQVCompactCCDCtrlr& c) {
    double value = 0;
    c.ReadFixtureChannel2(&value, 25, false, 20);
    return value;
}

// 65535 / 4, so an amplified signal of 4 V corresponds to 65535 counts. TestChannelAcquisition
// multiplies input volts by this and by the channel's gain to get the counts it expects.
constexpr double kCountsPerVolt = 16383.75;

}  // namespace

// Walks the B.I.T. table twice, with Test Table 1 and then Test Table 2 loaded, and ORs each
// measurement's result into one code. The walk goes on after a failed row, so the report covers
// the whole table. A missed test-signal servo sets bit 0, which alone equals S_FALSE: compare the
// result with S_OK, since SUCCEEDED would accept it.
HRESULT CQVCompactCCDCtrlr::TestBuiltIn() {
    const std::string title = "Initial B.I.T. Tests";
    const std::string table1 = DownloadFolder() + "CompactCCD/Test Table 1/";
    const std::string table2 = DownloadFolder() + "CompactCCD/Test Table 2/";
    HRESULT code = S_OK;
    auto check = [&](double v, double e, double l, double u, const std::string& label = "NULL") {
        code |= ReportMeasurement(v, e, l, u, label, "NULL", 1, 5, 5);
    };
    auto read = [this](uint16_t channel) { return averagedChannel(*this, channel); };
    ReportTaggedText(title);
    ReportTestResult(title, "Loading UUT With Firmware Test Table 1.", 0, 0);
    ReportTestResult(title, "This will cause the clock voltages to be 2 Vdc", 0, 0);
    LoadTestTable(0, 64, 64, table1);
    LoadTestTable(0, 64, 64, table1);
    ReportTestResult(title, "Set the Main Board Octal and Quad DACs to Zero", 1, 1);
    ZeroDACs();
    ReportTestResult(title, "Turn the DAC Reference Voltage On", 1, 1);
    SetBoardDAC(173, 1.0f);
    ReportTestResult(title, "Adjust RO_INPUT_OFFSET_ID to 0.400 +/-0.002Vdc", 0, 0);
    // The servo's own result is not used; what it leaves in offset is judged by the check that
    // follows, from 0.398 to 0.402.
    double offset = 0.4;
    ServoInputOffset(0.4, 0.002, &offset, 1);
    check(offset, 0.4, 0.398, 0.402, "Adjust RO_INPUT_OFFSET_ID to a Voltage of: ");
    ReportTestResult(title, "Adjust PAMP_TEST_SIG to 0.515 +/-0.005Vdc", 0, 0);
    double signal = 0;
    if (!ServoTestSignal(0.515, 0.005, &signal, 1, 100)) code |= 1;
    ReportTestResult(title, format("RO Input Offset:   %5.5f", read(145)), 1, 0);
    Pause(5000);
    ReportTestResult(title, "Read B.I.T. Test for the values in Table XII and Provide Pass Fail Indications", 1, 0);
    // The reference on and off, seen on the +5 V digital channel.
    ReportChannelName(BitTable(), 124, 0, 0);
    SetBoardDAC(173, 1.0f);
    Pause(100);
    // Limits are stored as triples of expected, lower and upper value. The first triple serves
    // here; the row walk below picks its triple by pass.
    const BitRow digital = BitTableRow(7);
    check(read(124), digital.limits[0], digital.limits[1], digital.limits[2]);
    ReportTestResult(title, "Reference OFF", 1, 0);
    SetBoardDAC(173, 0.0f);
    Pause(5000);
    // With the reference off the limits are fixed here, 15 to 35 around 25, and do not come from
    // the table row used for the "on" reading.
    check(read(124), 25, 15, 35);
    SetBoardDAC(173, 1.0f);
    Pause(5000);

    const bool a = m_boardType == 314, c = m_boardType == 316, d = m_boardType == 106;
    // Halves the table's channel 144 limits on boards other than 314. Type 106 also gets 2.0 but
    // never uses it, because its 144 limits are replaced outright.
    const double divisor = a ? 1.0 : 2.0;
    // Carries the first pass's channel 144 reading to the 142 and 143 rows of a type 314 board,
    // whose limits are scaled by it. The 144 row must therefore come before those rows in the
    // table; until it has been read the factor is 0.
    double diffReading = 0;
    // Channel of the row tested last, so that a repeated channel is skipped. The starting value
    // makes a leading row for channel 148 count as a repeat, and the variable is shared by both
    // passes, so the second pass starts from the first one's last channel.
    uint16_t previous = 148;
    auto rowPass = [&](int32_t pass) {
        for (int32_t r = 0; r <= 31; ++r) {
            // The skip below advances r itself: if rows 4 and 5 share a channel, the turn that
            // starts at 5 tests row 6 and the next turn starts at 7. The bound on r keeps the skip
            // inside the table, so a repeated channel in the very last row is tested after all.
            BitRow row = BitTableRow(r);
            while (row.channel == previous && r < kBitRows - 1) row = BitTableRow(++r);
            previous = row.channel;
            const uint16_t channel = row.channel;
            ReportChannelName(BitTable(), channel, 0, 0);
            const double reading = read(channel);
            // Pass 0 takes limits 0 to 2 and pass 1 takes limits 3 to 5 of the same row.
            double e = row.limits[pass * 3], l = row.limits[pass * 3 + 1], u = row.limits[pass * 3 + 2];
            bool limits = true;
            switch (channel) {
                case 118:
                case 129:
                    // Type 316 has these two channels reported without a pass or fail.
                    limits = !c;
                    break;
                case 142:
                case 143:
                    if (a) {
                        // On type 314 the table holds a ratio to channel 144, not a voltage. With
                        // a table value of 2.0 and a 144 reading of 0.5, channel 142 is expected
                        // at 1.0, from 0.9 to 1.1.
                        e *= diffReading;
                        const double width = channel == 142 ? 0.1 : 0.05;
                        l = e - width, u = e + width;
                    } else if (d) {
                        e = channel == 142 ? 0.667 : 0.15;
                        l = channel == 142 ? 0.2 : 0.05;
                        u = channel == 142 ? 1.2 : 0.3;
                    } else {
                        // The remaining types have no limits for the scaled outputs, so their
                        // readings are reported but cannot fail the test.
                        limits = false;
                    }
                    break;
                case 144:
                    if (d) {
                        e = 0.333, l = 0.1, u = 0.6;
                    } else {
                        e /= divisor, l /= divisor, u /= divisor;
                        // Taken in the first pass alone, so the second pass on type 314 still
                        // scales its 142 and 143 limits by the reading made with Test Table 1.
                        if (pass == 0) diffReading = reading;
                    }
                    break;
                default:
                    break;
            }
            if (!limits)
                ReportTestResult(title, format("Counts Convert to a Voltage of %9.5f", reading), 1, 0);
            else
                check(reading, e, l, u);
            Pause(500);
            // The row marker on the board's own bus.
            uint8_t control = 5, bytes[2] = {0, 0}, back[2] = {0, 0};
            // The marker needs the board selected. The fixture is selected again after the block
            // whether or not the port could be read, so each row starts from the same selection.
            SelectBoardDevice();
            CQVEzUsbDevice& board = m_board;
            // A port that could not be read is left alone: its bytes are
            // unknown, so neither the mark nor a restore may overwrite them.
            if (SUCCEEDED(board.I2CWrite(0x71, &control, 1)) && SUCCEEDED(board.I2CRead(0x38, bytes, 2))) {
                // Both bytes carry the first byte's kept bits.
                const uint8_t mark = static_cast<uint8_t>(pass == 0 ? (bytes[0] & 0xF0) | r
                                                                    : (bytes[0] & 0xE0) | r | 0x10);
                // For row 3 with 0xA0 read from the port, the mark is 0xA3 in the first pass and
                // 0xB3 in the second, where bit 4 is set as well.
                uint8_t marked[2] = {mark, mark};
                board.I2CWrite(0x38, marked, 2);
                board.I2CRead(0x38, back, 2);
                // Puts back the two bytes as they were read, so the mark stands only for a moment
                // and the next row starts from the port's own state.
                board.I2CWrite(0x38, bytes, 2);
            }
            SelectFixtureDevice();
        }
    };
    // This pass has to run first: it records the channel 144 reading that the second pass relies
    // on for type 314.
    rowPass(0);
    ReportTestResult(title, "Loading UUT With Firmware Test Table 2.", 0, 0);
    LoadTestTable(0, 64, 64, table2);
    ReportTestResult(title, "This will cause the clock voltages to be at -12 Vdc", 0, 0);
    rowPass(1);
    ZeroDACs();
    return code;
}

// Measures the three gains as slopes between test-signal levels of 0.25 V and 0.35 V, so a
// constant offset in a channel cancels. They are kept in members that TestChannelAcquisition
// divides by, so this test must have run before the acquisition tests. A failed null marks the
// result but the measurement still goes on.
HRESULT CQVCompactCCDCtrlr::TestPreAmpGain() {
    const std::string title = "Pre Amp Gain Tests";
    HRESULT code = S_OK;
    auto read = [this](uint16_t channel) { return averagedChannel(*this, channel); };
    auto signal = [this] { return fixtureTestSignal(*this); };
    ReportTaggedText(title);
    ReportTestResult(title, title, 1, 1);
    ReportTestResult(title, "Set the Main Board Octal and Quad DACs to Zero", 1, 0);
    ZeroDACs();
    ReportTestResult(title, "Turn the DAC Reference Voltage On", 1, 0);
    SetBoardDAC(173, 1.0f);
    ReportTestResult(title, "Loading UUT With Firmware Test Table 1.", 1, 0);
    LoadTestTable(0, 64, 64, DownloadFolder() + "CompactCCD/Test Table 1/");
    ReportTestResult(title, "Set the Reset Level of PAMP_TEST_SIG to .250 Vdc", 1, 0);
    SetCCDFixtureTestSignal(0.25, 5);
    Pause(2000);
    ReportTestResult(title, "NULL RO_DIFF_AMP_ID to Zero Using RO_INPUT_OFFSET_ID", 1, 0);
    SetBoardDAC(165, 0.0f);
    double start = 0.32;
    if (!NullDiffAmpWithOffset(0, 0.01, &start, 1)) code |= 1;
    // The baseline set at the lower level; the same four points are read again after the 0.1 V
    // raise.
    const double d1 = read(144), g1 = read(142), b1 = read(143), t1 = signal();
    ReportTestResult("Gain Verification", "Gain Verification", 1, 1);
    const std::string initial = format("Initial RO_INPUT_OFFSET: %9.5f", read(145));
    ReportTestResult(initial, initial, 1, 0);
    const std::string increase = "Increase PAMP_TEST_SIG by 0.100 Vdc";
    ReportTestResult(increase, increase, 0, 0);
    SetCCDFixtureTestSignal(0.35, 5);
    Pause(2000);
    const double d2 = read(144), b2 = read(143), g2 = read(142), t2 = signal();
    // Divides by the measured change of the test signal, not the nominal 0.1 V, so an error in the
    // fixture's setting does not count as gain. An output change of 0.765 V for 0.100 V in gives
    // 7.65.
    m_diffAmpGain = (d2 - d1) / (t2 - t1);
    // The B and G gains are relative to the diff amp's output, not to the test signal. A channel's
    // whole gain is the product of both, which is how TestChannelAcquisition combines them.
    m_scaleBGain = (b2 - b1) / (d2 - d1);
    m_scaleGGain = (g2 - g1) / (d2 - d1);
    auto gain = [&](uint16_t channel, double value, double e, double l, double u, const char* label) {
        ReportChannelName(BitTable(), channel, 0, 1);
        code |= ReportMeasurement(value, e, l, u, label, "Gain", 0, 5, 5);
    };
    switch (m_boardType) {
        case 314:
            gain(144, m_diffAmpGain, 7.65, 7.45, 7.85, "Measured Diff Amp Gain: ");
            gain(143, m_scaleBGain, 1.75, 1.7, 1.8, "Measured Scale B Gain: ");
            gain(142, m_scaleGGain, 3.5, 3.4, 3.6, "Measured Scale G Gain: ");
            break;
        case 106:
            gain(144, m_diffAmpGain, 2.47, 2.42, 2.52, "Measured Diff Amp Gain: ");
            gain(143, m_scaleBGain, 0.4, 0.35, 0.45, "Measured Scale B Gain: ");
            gain(142, m_scaleGGain, 2.0, 1.95, 2.05, "Measured Scale G Gain: ");
            break;
        // Other types are judged on the diff amp gain alone; their B and G gains are still stored
        // and reported.
        default:
            gain(144, m_diffAmpGain, 3.825, 3.675, 3.975, "Measured Diff Amp Gain: ");
            ReportChannelName(BitTable(), 143, 0, 1);
            ReportTestResult(title, format("Measured Scale B Gain: %9.5f", m_scaleBGain), 1, 0);
            ReportChannelName(BitTable(), 142, 0, 1);
            ReportTestResult(title, format("Measured Scale G Gain: %9.5f", m_scaleGGain), 1, 0);
            break;
    }
    ZeroDACs();
    Pause(5000);
    return code;
}

// Shows the dialog modeless and polls it until it holds a verdict or the run is aborted, calling
// each, if given, after every pause. kQVVerdictNone comes back only on an abort, and only that
// path hides the dialog here. With atLeastOnce set, a verdict found on the first turn is held back
// until one pause and one call of each have taken place.
int32_t CQVCompactCCDCtrlr::PollOperator(COperatorInputDlg& dialog, const std::function<void()>& each,
                                         int32_t periodMs, bool atLeastOnce) {
    dialog.SetVerdict(kQVVerdictNone);
    // The wait below ends only on an answer: a window closed without a
    // verdict answers one that is neither Passed nor Failed.
    dialog.SetCloseAnswers(true);
    dialog.ShowModeless();
    int32_t verdict = kQVVerdictNone;
    for (bool once = atLeastOnce;; once = false) {
        verdict = dialog.GetVerdict();
        if (verdict != kQVVerdictNone && !once) break;
        // An abort counts only while no verdict is in, so an answer the operator has already given
        // is still returned.
        if (verdict == kQVVerdictNone && Aborted()) {
            dialog.Hide();
            return kQVVerdictNone;
        }
        Pause(periodMs);
        if (each) each();
    }
    return verdict;
}

// Returns 1004 when the measurements and the operator's verdict all pass and 1003 otherwise. A
// refused walk returns 1, a failed offset adjustment E_FAIL and an abort during the operator's
// check E_ABORT, so callers must compare exact values. The channel tests depend on the gains
// stored by TestPreAmpGain.
HRESULT CQVCompactCCDCtrlr::TestAcquisition() {
    const std::string title = "Acquisition Tests";
    const std::string table1 = DownloadFolder() + "CompactCCD/Test Table 1/";
    const bool a = m_boardType == 314, c = m_boardType == 316, d = m_boardType == 106;
    HRESULT word = S_OK;
    auto read = [this](uint16_t channel) { return averagedChannel(*this, channel); };
    auto check = [&](double v, double e, double l, double u) {
        word |= ReportMeasurement(v, e, l, u, "NULL", "NULL", 1, 5, 3);
    };
    auto row = [&](uint16_t channel) { ReportChannelName(BitTable(), channel, 0, 1); };
    ReportTaggedText(title);
    ReportTestResult(title, "Set the Main Board DACs to Zero", 0, 1);
    ReportTestResult(title, "Loading Test Table 1", 0, 0);
    ZeroDACs();
    LoadTestTable(0, 64, 64, table1);
    // Passed to the walk both as its start and as the place for its result, so after the walk it
    // holds the closing channel 145 reading. The later nulls by test signal start from that value.
    double io = read(145);
    if (!WalkTestSignal(d ? 7.0 : 10.0, 0.5, 3.25, &io, io, 0.1, 1000, 1)) return 1;
    ReportTestResult(" ", " ", 0, 0);

    // The square wave's rise times, judged by the operator.
    float setting = 0;
    // Keeps the setting of DAC 165, which the null for the square wave changes; it is restored
    // once the operator is done.
    ReadBoardChannel(165, &setting);
    double start = setting;
    NullDiffAmpWithOffset(0.5, 0.1, &start, 1);
    SetSquareWave(1);
    COperatorInputDlg dialog(nullptr);
    dialog.SetBoardDescription(c ? u"Compact CCD (518377) Board" : u"Compact CCD (518203) Board");
    dialog.SetTestDescription(u"Square Wave Verification");
    std::u16string instruction = a ? u"Verify Waveform Rise Times at R175, R199, R219:" : u"Verify Waveform Rise Time at R219:";
    if (d)
        instruction += u"\n \nMeasure both sides of R175:\nTop of R175 < 650ns;  Bottom of R175 < 400ns";
    else
        instruction += u"\n \nMeasure both sides of R219:\nTop of R219 < 275ns;  Bottom of R219 < 200ns";
    if (a)
        instruction += u"\n \nMeasure both sides of R175:\nTop of R175 < 400ns;  Bottom of R175 < 325ns"
                       u"\n \nMeasure both sides of R199:\nTop of R199 < 400ns;  Bottom of R199 < 325ns";
    dialog.SetInstruction(instruction);
    dialog.EnableButtons(true);
    dialog.EnableRedo(true);
    dialog.RelabelRedo(u"Cancel");
    const int32_t verdict = PollOperator(dialog, nullptr, 250);
    // The square wave goes off and DAC 165 is restored before the verdict is looked at, so an
    // abort leaves neither changed.
    SetSquareWave(0);
    SetBoardDAC(165, setting);
    if (verdict == kQVVerdictNone && Aborted()) return E_ABORT;
    // Any answer but Passed, a closed window included, fails the final result; the remaining
    // measurements are still made and reported.
    const bool operatorPassed = verdict == kQVVerdictPassed;

    if (a || d) {
        row(142);
        double g = 0;
        // Holding channel 142 at 4.0 fixes what the other two should read through the nominal
        // gains. On type 314, 4.0 / 3.5 is about 1.15 on channel 144, and that times 1.75 is about
        // 2.0 on channel 143. On type 106, 4.0 / 2.0 gives 2.0 and 2.0 * 0.4 gives 0.8.
        ServoScaleGWithTestSignal(4.0, 0.1, &g, 1, 2000);
        row(142);
        check(g, 4.0, 3.85, 4.15);
        row(143);
        if (a) check(read(143), 2.0, 1.9, 2.1);
        else check(read(143), 0.8, 0.7, 0.9);
        row(144);
        if (a) check(read(144), 1.15, 1.05, 1.25);
        else check(read(144), 2.0, 1.9, 2.1);
    }
    // Colour codes are 0 red, 2 blue and 4 green. Types other than 314 and 106 adjust red alone,
    // and a failed adjustment ends the test at once.
    for (int32_t colour : {0, 2, 4}) {
        if (colour != 0 && !(a || d)) break;
        if (AdjustADCOffset(colour, 1250, 500, 50) == E_FAIL) return E_FAIL;
    }
    ReportTestResult(title, "Verify the Current Bias Range", 1, 0);
    if (!CheckDACRange(BitTable(), 110, 139, 0, 2.0, 0.1, 0.18, 0.5, 0.1, 8, 1, 0)) word |= 1;
    SetBoardDAC(110, 0.0f);
    if (a) {
        word |= TestChannelAcquisition(4);
        // TestChannelAcquisition leaves Test Table 3 loaded, so Test Table 1 has to be loaded
        // again before the next servo, here for blue and below for red.
        LoadTestTable(2, 64, 64, table1);
        double b = 0;
        ServoScaleBWithTestSignal(2.0, 0.1, &b, 1, 5000);
        row(143);
        check(b, 2.0, 1.85, 2.15);
        word |= TestChannelAcquisition(2);
    }
    LoadTestTable(0, 64, 64, table1);
    if (a) {
        double s = io;
        NullDiffAmpWithTestSignal(1.15, 0.01, &s, 1);
        row(144);
        check(read(144), 1.15, 1.1, 1.2);
    } else if (d) {
        double b = 0;
        ServoScaleBWithTestSignal(4.0, 0.01, &b, 1, 2000);
        row(143);
        check(read(143), 4.0, 3.85, 4.15);
        word |= TestChannelAcquisition(4);
        word |= TestChannelAcquisition(2);
    } else {
        double s = io;
        NullDiffAmpWithTestSignal(4.0, 0.01, &s, 1);
        row(144);
        check(read(144), 4.0, 3.95, 4.05);
    }
    word |= TestChannelAcquisition(0);
    SetBoardDAC(174, 0.0f);
    read(145);
    ZeroDACs();
    return word == S_OK && operatorPassed ? 1004 : 1003;
}

// Checks one channel's linearity. It finds the fixture's offset, measures two calibration levels,
// then steps the signal upwards and compares each mean with the straight line through those two
// points, within 275 counts. The gains from TestPreAmpGain must be set, since the levels are
// divided by them.
HRESULT CQVCompactCCDCtrlr::TestChannelAcquisition(int32_t colour) {
    const std::string title = "Acquisition Tests";
    SetFixtureSwitches(true, 1);
    LoadTestTable(colour, 64, 64, DownloadFolder() + "CompactCCD/Test Table 3/");
    // gainCode goes to DAC 174, and d scales the test levels down to match: the higher codes in
    // the table below come with larger divisors and so smaller input signals.
    double gainCode = 0, d = 0;
    if (m_boardType == 106) {
        gainCode = 63, d = 6;
    } else if (m_boardType == 314 && colour == 0) {
        gainCode = 54, d = 3.5;
    } else if (m_boardType == 314 && colour == 2) {
        gainCode = 36, d = 2;
    } else if (m_boardType == 314 && colour == 4) {
        gainCode = 0, d = 1;
    } else if ((m_boardType == 315 || m_boardType == 316) && colour == 0) {
        gainCode = 36, d = 2;
    } else {
        // Types 315 and 316 have a red channel test only; other combinations stop here, before DAC
        // 174 is touched.
        return E_FAIL;
    }
    SetBoardDAC(174, static_cast<float>(gainCode));
    double g = colour == 2 ? m_diffAmpGain * m_scaleBGain
               : colour == 4 ? m_diffAmpGain * m_scaleGGain
                             : m_diffAmpGain;
    // Type 106 uses the diff amp and scale B product for whichever colour is tested, replacing the
    // choice above.
    if (m_boardType == 106) g = m_diffAmpGain * m_scaleBGain;
    const double full = m_boardType == 106 ? 3.6 : 4.0;
    // The calibration levels sit at one fifth and four fifths of full / (g * d), and the sweep
    // moves in eighths of it. On type 314 red with a gain of 7.65 that is about 0.0299 V and
    // 0.1195 V, with steps of 0.0187 V. Twenty such steps would reach 2.5 times the full level, so
    // the sweep depends on the count limit in its loop to stop.
    const double small = full / g / 5 / d, large = 4 * full / g / 5 / d, linear = full / g / 8 / d;
    ReportTestResult(title,
                     colour == 0   ? "Red Channel Acquisition Test"
                     : colour == 2 ? "Blue Channel Acquisition Test"
                                   : "Green Channel Acquisition Test",
                     1, 0);
    double reset = 0;
    ReadFixtureChannel2(&reset, 50, false, 5);
    ReportTestResult(title, "Adjust PAMP_DAC2_OUT from minimum to maximum", 0, 0);
    ReportTestResult(title, "Perform Acquisitions at Intervals. Verify Linearity and Noise", 0, 0);
    ReportTestResult(title, "Levels are within Specifications", 0, 0);
    const std::string rule = "-----------------------------------------------------------";
    ReportTestResult(rule, rule, 1, 0);
    ReportTestResult("Slope Calculation", "Slope Calculation", 1, 0);
    double level = 0, mean = 0, deviation = 0;
    // Returns the level read back from the fixture, not the one asked for, and also leaves it in
    // level. The calculations below use this measured value, so setting errors do not appear as
    // non-linearity.
    auto setLevel = [&](double volts, int32_t after) {
        SetPampDac2Volts(volts, 200);
        ReadPampDac2Volts(&level, 25, false, 5);
        ReportTestResult(title, format("Reset Level: %0.5f", reset), 0, 0);
        ReportTestResult(title, format("Signal Level: %0.5f", level), after, 0);
        return level;
    };
    auto stats = [&] {
        AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, nullptr, nullptr);
    };
    auto statsLine = [&](int32_t after) {
        ReportTestResult(title, format("dAvg: %0.5f     dStdDev: %0.5f", mean, deviation), after, 0);
    };
    setLevel(0, 1);
    ReportTestResult(title, "Base Line Acquisition Level", 1, 1);
    stats();
    double a0 = mean;
    // The fixture's offset: the smallest raise that shows.
    double set = 0, m = 0;
    int32_t tries = 0;
    // Raises the signal by 0.00061035 V a turn until the mean is at least 25 counts above the
    // baseline. Fifteen raises, about 0.0092 V in all, are allowed before the test gives up and
    // sets DAC 174 back to 0.
    while (a0 + 25 > m) {
        if (++tries > 15) {
            ReportTestResult("Failed to find Fixture Offset", "Failed to find Fixture Offset", 0, 0);
            SetBoardDAC(174, 0.0f);
            return E_FAIL;
        }
        set += 0.00061035;
        setLevel(set, 0);
        stats();
        m = mean;
        statsLine(1);
    }
    // A level that still reads back as exactly 0 means the raise showed with no measured input, so
    // the new mean becomes the baseline. Otherwise the counts which that level accounts for are
    // taken off: 0.00122 V at a gain of 7.65 is about 153 counts.
    if (level == 0) {
        ReportTestResult(title, format("Positive Offset Detected - In Counts: %0.5f", m - a0), 1, 0);
        a0 = m;
    } else {
        const double offsetCounts = kCountsPerVolt * level * g;
        a0 -= offsetCounts;
        ReportTestResult(title, format("Negative Offset Detected - In Counts: %0.5f", offsetCounts), 1, 0);
    }
    const double m1 = setLevel(large, 0);
    Pause(2000);
    stats();
    const double a1 = mean;
    statsLine(1);
    const double m2 = setLevel(small, 0);
    Pause(7500);
    stats();
    const double a2 = mean;
    statsLine(1);
    const double e1 = kCountsPerVolt * m1 * g + a0, e2 = kCountsPerVolt * m2 * g + a0;
    // The baseline cancels in the expected slope, which comes down to kCountsPerVolt * g. The
    // measured slope also contains the gain set through DAC 174.
    const double expectedSlope = (e1 - e2) / (m1 - m2), measuredSlope = (a1 - a2) / (m1 - m2);
    const double ratio = expectedSlope / measuredSlope;
    // The difference between the two lines where they cross zero input; the expected line's own
    // intercept is a0.
    const double interceptDifference = (e2 - expectedSlope * m2) - (a2 - measuredSlope * m2);
    ReportTestResult(rule, rule, 1, 0);
    HRESULT result = S_OK;
    double l = 0;
    for (int32_t point = 0; point < 20; ++point) {
        // Each step adds to the level read back at the previous point, so the levels follow what
        // the fixture really delivered.
        l += linear;
        l = setLevel(l, 0);
        Pause(250);
        stats();
        // The second acquisition overwrites the first one's mean and deviation, so the first after
        // a level change is not judged.
        stats();
        statsLine(0);
        // Dividing by ratio turns the expected slope into the measured one, and the intercept term
        // cancels a0. What remains is the line through the two calibration points, so the limits
        // judge linearity and not absolute gain or offset.
        const double expected = kCountsPerVolt * l * g / ratio + a0 - interceptDifference;
        // Ends the sweep near the top of the count range without judging that point: from 50000 on
        // type 106, above 60000 on the others.
        if ((m_boardType == 106 && mean >= 50000) || mean > 60000) break;
        result |= ReportMeasurement(mean, expected, expected - 275, expected + 275, "Acquisition Average: ", "Average",
                                    0, 5, 3);
        ReportTestResult(title, format("StdDev: %0.5f", deviation), 1, 0);
    }
    ReportTestResult(title,
                     format("Accumulative Gains - Red: %0.3f   Green: %0.3f   Blue: %0.3f", m_diffAmpGain,
                            m_diffAmpGain * m_scaleGGain, m_diffAmpGain * m_scaleBGain),
                     1, 0);
    SetCCDFixtureDac2(0, 200);
    SetBoardDAC(174, 0.0f);
    return result == S_OK ? S_OK : E_FAIL;
}

// Moves one colour's offset DAC until the mean count is near target. A first reading within coarse
// is accepted as it is; once correction has begun, the mean must come within fine. With 1250, 500
// and 50, a first mean of 1700 passes untouched, while 1800 is corrected until it lies between
// 1200 and 1300.
HRESULT CQVCompactCCDCtrlr::AdjustADCOffset(int32_t colour, uint16_t target, double coarse, double fine) {
    const std::string title = "Offset Adjust";
    const char* text = colour == 4 ? "Green Offset Adjust" : colour == 2 ? "Blue Offset Adjust" : "Red Offset Adjust";
    const uint16_t dac = colour == 4 ? 161 : colour == 2 ? 163 : 159;
    ReportTestResult(title, text, 0, 1);
    ReportTestResult(title, "Loading Test Table 1", 0, 0);
    LoadTestTable(colour, 64, 64, DownloadFolder() + "CompactCCD/Test Table 1/");
    double offset = 75.0, mean = 0, deviation = 0;
    SetBoardDAC(dac, static_cast<float>(offset));
    AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, nullptr, nullptr);
    ReportTestResult(title, format("dAvg: %0.5f     dStdDev: %0.5f", mean, deviation), 0, 0);
    if (target - coarse <= mean && mean <= target + coarse) return S_OK;
    for (int32_t corrections = 0;;) {
        if (target - fine <= mean && mean <= target + fine) return S_OK;
        // One DAC unit for each 20 counts of error: a mean of 1850 against 1250 lowers the offset
        // from 75 to 45.
        offset += (target - mean) / 20;
        SetBoardDAC(dac, static_cast<float>(offset));
        // mean is still the reading from before this correction, so the extra wait applies when
        // that one was already within 250 counts.
        if (target - 250 < mean && mean < target + 250) Pause(100);
        AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, nullptr, nullptr);
        ReportTestResult(title, format("ADC Offset: %0.5f    dAvg: %0.5f     dStdDev: %0.5f", offset, mean, deviation),
                         0, 0);
        // Tested before the loop looks at the new mean, so an offset at the end of its range, or a
        // 401st correction, fails even if the mean has just come into the window.
        if (offset >= 255 || offset <= -255 || ++corrections > 400) {
            ReportTestResult("Failure Detected.", "Failure Detected.", 0, 0);
            SelectFixtureDevice();
            return E_FAIL;
        }
    }
}

// Ramps the test signal to end while moving the input offset by the same amounts, so that the diff
// amp sees little net change, then nulls it and stores the final channel 145 reading in
// inputOffset. start is only checked for range; the ramp begins at the measured signal. False
// means a refused start or a zero step, and then inputOffset is not written.
bool CQVCompactCCDCtrlr::WalkTestSignal(double end, double upStep, double diffAmpLimit, double* inputOffset,
                                        double start, double downStep, int32_t dwellMs, int32_t report) {
    auto header = [&](const std::string& text, int32_t after) {
        if (report) ReportTestResult(text, text, after, 0);
    };
    auto read = [this](uint16_t channel) { return averagedChannel(*this, channel); };
    auto signal = [this] { return fixtureTestSignal(*this); };
    header("DAC Walk Up/Down", 1);
    double t = signal(), io = read(145), d = read(144);
    if (d > 0.25 || d < -0.25) {
        // Beyond diffAmpLimit both inputs are first brought together, the signal to 0.1 V above
        // the offset, so that the null starts from a small difference.
        if (d > diffAmpLimit || d < -diffAmpLimit) {
            SetCCDFixtureTestSignal(io + 0.1, 0);
            SetBoardDAC(165, static_cast<float>(io));
            t = signal();
        }
        double value = io;
        // The null is tried with the offset first and with the test signal only if that fails.
        if (!NullDiffAmpWithOffset(0, 0.1, &value, report)) {
            value = t;
            NullDiffAmpWithTestSignal(0, 0.1, &value, report);
        }
    }
    // Whole volts past 25 refuse; compared as a double, so a start no integer
    // holds (or no number) refuses too instead of converting out of range.
    if (!(std::fabs(std::trunc(start)) <= 25)) return false;
    const double w = t;
    // downStep is given as a positive number and negated here for a walk downwards.
    const double step = w < end ? upStep : -downStep;
    // A zero step would leave the loop short of end for good.
    if (step == 0) return false;
    SetCCDFixtureTestSignal(w, 0);
    Pause(5000);
    if (w != end) {
        for (double l = w;;) {
            // Cuts the last step to land exactly on end, which makes the equality test that ends
            // the loop dependable. From 0.3 to 2.7 by 0.5 the levels are 0.3, 0.8, 1.3, 1.8, 2.3
            // and 2.7.
            if ((step > 0 && l > end) || (step < 0 && l < end)) l = end;
            // The offset gets the same rise as the signal: with w at 0.3 and io at 0.4, a level of
            // 0.8 sets it to 0.9.
            SetBoardDAC(165, static_cast<float>(l - w + io));
            Pause(250);
            SetCCDFixtureTestSignal(l, 5);
            header(format("Voltage Step %0.5f", l), 1);
            Pause(dwellMs);
            double g = 0, b = 0;
            if (m_boardType == 314) g = read(142), b = read(143);
            d = read(144);
            if (m_boardType == 314) {
                header(format("RO_SCALE_G_OUT_ID: %0.5f", g), 0);
                header(format("RO_SCALE_B_OUT_ID: %0.5f", b), 0);
            }
            header(format("RO_DIFF_AMP_ID: %0.5f", d), 1);
            if (l == end) break;
            l += step;
        }
    }
    // The closing null.
    t = signal();
    io = read(145);
    d = read(144);
    double e = end;
    NullDiffAmpWithOffset(0, 0.1, &e, 1);
    double reading = e;
    // The signal is servoed to whatever value the null has left in e.
    ServoTestSignal(e, 0.1, &reading, 1, 100);
    *inputOffset = read(145);
    return true;
}

// Shows the set-up message and watches channel 144 until it has risen by 0.1 or more, then sets
// the battery switch and waits for the operator's answer. S_OK needs good reads, a level of at
// least 0.1 and OK on the message. An abort also returns only after the message has been answered,
// because of the join.
HRESULT CQVCompactCCDCtrlr::WaitForNoiseSetup(const std::string& title, const std::string& text) {
    // The set-up message on a thread of its own while the read-out is watched;
    // a transfer that throws on the way out still waits for the operator's answer.
    std::atomic<int32_t> exitCode{-1};
    // exitCode is declared before the thread because the thread writes to it by reference: locals
    // are destroyed in reverse order, so the jthread joins while exitCode still exists.
    std::jthread box([&exitCode] {
        const int32_t answer = QVErrorPrompt().Ask({u"Setup For Noise Test\n\rRefer to the Test Procedure for Details",
                                                    u"Setup For Noise Test", MB_OK | MB_SETFOREGROUND});
        // Answer 1 is IDOK, stored as 0; another answer is stored as 1.
        exitCode.store(answer == 1 ? 0 : 1);
    });
    HRESULT failure = S_OK;
    bool readOk = true;
    double reference = 0, current = 0;
    // The read stands left of && so that it still runs after an earlier one has failed; readOk
    // only remembers the failure.
    readOk = ReadAveragedChannel(144, &reference, 25, 1) && readOk;
    int32_t passes = 0;
    do {
        if (Aborted()) {
            box.join();
            return E_ABORT;
        }
        readOk = ReadAveragedChannel(144, &current, 10, 1) && readOk;
        ++passes;
        if (passes == 10) ReportTestResult(" ", text, 0, 0);
        if (passes == 20) {
            ReportTestResult(title, text, 0, 0);
            passes = 0;
        }
        if (current - reference < -0.1) {
            Pause(250);
            readOk = ReadAveragedChannel(144, &current, 10, 1) && readOk;
            // A lasting drop becomes the new reference, which brings the difference back to 0 and
            // keeps the loop waiting for a rise.
            if (current - reference < -0.1) reference = current;
        } else if (current - reference > 0.1) {
            // A rise is read again after a pause, so a short spike falls back under the 0.1 limit
            // of the loop condition and the wait goes on.
            Pause(750);
            readOk = ReadAveragedChannel(144, &current, 20, 1) && readOk;
        }
    } while (std::fabs(reference - current) < 0.1);
    // The battery switch: bit 6 of the board's expander 0x39.
    uint8_t first = 0, byte = 0;
    SelectFixtureDevice();
    ReadCCDBoardI2C(0x39, &first, &byte);
    if (current < 0.1) {
        // Changes bit 6 alone and keeps the other bits as read: 0x53 becomes 0x13 here, and the
        // other branch would turn 0x13 into 0x53.
        byte = static_cast<uint8_t>(byte & ~0x40);
        WriteCCDBoardI2C(0x39, byte, byte, 150);
        QVErrorPrompt().Ask({u"Please Check Battery Voltage and Jumper Position", u"Diagnostics Message",
                             MB_OK | MB_SETFOREGROUND});
        failure = E_FAIL;
    } else {
        byte = static_cast<uint8_t>(byte | 0x40);
        WriteCCDBoardI2C(0x39, byte, byte, 150);
    }
    ReportTestResult(title, text, 0, 0);
    double offset = 0;
    readOk = ReadAveragedChannel(165, &offset, 25, 1) && readOk;
    if (m_boardType == 314) {
        double g = 0;
        readOk = ReadAveragedChannel(142, &g, 25, 1) && readOk;
        if (failure == S_OK) {
            double value = 0;
            ServoScaleGWithOffset(3.75, 0.1, &value, 1, 1000);
        }
    }
    // The join must come before exitCode is read, since the operator may still have the message
    // open.
    box.join();
    if (exitCode.load() == 1) failure |= E_FAIL;
    // Bit 0 alone is enough to differ from S_OK, which is what TestNoise compares with; E_FAIL
    // already has that bit set and stays the same.
    if (!readOk) failure |= 1;
    return failure;
}

// Judges the standard deviation of the channels whose flag is exactly 1, three times over. Returns
// 1005 on a pass, 1006 on a failed measurement or set-up, 1003 when the walk or its readings fail,
// E_ABORT on an abort during set-up and E_FAIL when an offset cannot be adjusted.
HRESULT CQVCompactCCDCtrlr::TestNoise(int32_t red, int32_t green, int32_t blue) {
    const std::string title = "Noise Tests";
    const std::string table1 = DownloadFolder() + "CompactCCD/Test Table 1/";
    const bool ad = m_boardType == 314 || m_boardType == 106;
    ReportTaggedText(title);
    ReportTestResult(title, "Set the Main Board DACs to Zero", 0, 0);
    ZeroDACs();
    LoadTestTable(0, 64, 64, table1);
    double io = 0, g = 0;
    bool ok = ReadAveragedChannel(145, &io, 25, 1) != 0;
    const bool walked = WalkTestSignal(2.7, 0.5, 3.5, &io, io, 2.5, 1000, 1);
    ok = ReadAveragedChannel(142, &g, 25, 1) != 0 && ok;
    if (!walked || !ok) return 1003;
    const HRESULT setup = WaitForNoiseSetup("******** Setup For Noise Test **********", "Setup for the Noise Test");
    // Tested before the general check, which would otherwise report an abort as a failed test.
    if (setup == E_ABORT) return E_ABORT;
    if (setup != S_OK) return 1006;
    ReportTestResult(title, "---------------------------------------------------", 0, 0);
    for (int32_t colour : {0, 2, 4}) {
        if (colour != 0 && !ad) break;
        // Both windows are 20 counts here, so a first reading is accepted only between 1230 and
        // 1270, much tighter than in TestAcquisition.
        if (AdjustADCOffset(colour, 1250, 20, 20) == E_FAIL) return E_FAIL;
    }
    ReportTestResult(title, "---------------------------------------------------", 1, 1);
    Pause(20000);
    bool failed = false;
    struct Limit {
        double e, l, u;
        const char* label;
    };
    // The limits used unless replaced: type 314 has its own for blue and green, while type 106 is
    // held to these for those colours too.
    const Limit redLimit{3.75, 3.0, 4.5, "Red Channel Acquisition Standard Deviation: "};
    // Each pass is judged by itself, so one deviation outside the limits fails the test even if
    // the other passes are good.
    for (int32_t pass = 0; pass < 3; ++pass) {
        for (int32_t colour : {0, 2, 4}) {
            const int32_t flag = colour == 0 ? red : colour == 2 ? blue : green;
            if (flag != 1 || (colour != 0 && !ad)) continue;
            Limit limit = redLimit;
            if (m_boardType == 314 && colour == 2) limit = {4.5, 3.75, 5.25, "Blue Channel Acquisition Standard Deviation: "};
            if (m_boardType == 314 && colour == 4) limit = {5.5, 4.75, 6.25, "Green Channel Acquisition Standard Deviation: "};
            if (LoadTestTable(colour, 64, 64, table1) == 0) failed = true;
            double mean = 0, deviation = 0;
            if (FAILED(AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, nullptr, nullptr))) failed = true;
            ReportTestResult(title, format("dAvg: %0.5f     dStdDev: %0.5f", mean, deviation), 0, 0);
            if (ReportMeasurement(deviation, limit.e, limit.l, limit.u, limit.label, "Standard Deviation", 1, 5, 3) !=
                S_OK)
                failed = true;
        }
    }
    // The null starts from the offset the walk ended on. The battery is then read on channel 145
    // after this null, so the order matters.
    double value = io;
    if (!NullDiffAmpWithOffset(0, 0.1, &value, 1)) failed = true;
    double battery = 0;
    ReadAveragedChannel(145, &battery, 25, 1);
    const bool batteryFailed = ReportMeasurement(battery, 3.0, 2.5, 4.0, "Battery Voltage:", "NULL", 1, 5, 5) != S_OK;
    if (batteryFailed) failed = true;
    uint8_t first = 0, byte = 0;
    SelectFixtureDevice();
    ReadCCDBoardI2C(0x39, &first, &byte);
    // Bit 6 is cleared only when the battery voltage is out of range; otherwise the byte goes back
    // as it was read.
    if (batteryFailed) byte = static_cast<uint8_t>(byte & ~0x40);
    WriteCCDBoardI2C(0x39, byte, byte, 150);
    ZeroDACs();
    return failed ? 1006 : 1005;
}
