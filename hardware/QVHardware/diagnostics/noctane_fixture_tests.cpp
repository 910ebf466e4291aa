// The power-supply board tests of the power-supply and TE board fixture:
// the fixture's self diagnostics, the unit's on-board voltages, its fan
// tachometer input and its shutter drive.

#include <cstdarg>
#include <cstdio>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/diagnostics/noctane_fixture_ctrlr.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace {

using qvboardtests::text;

// One reading's conversion and its limits: an 8-bit count times scale gives volts, which are
// compared with lower and upper. In the first row a count of 166 gives 166 x 0.0301579 = 5.006 V,
// inside 4.7 to 5.3.
struct Limit {
    double scale, expected, lower, upper;
};

// The row number is the monitor channel, read from register 0x20 plus the row, so the rows must
// stay in register order. The second row is tight for its resolution: counts 182 (9.150 V) and 183
// (9.201 V) fall in the window, while 184 gives 9.251 V and falls outside.
constexpr Limit kSelfChannels[7] = {
    {0.0301579, 5.0, 4.7, 5.3},   {0.0502766, 9.19, 9.15, 9.23}, {0.0200784, 3.3, 3.1, 3.5},
    {0.0706761, 15.0, 14.5, 15.5}, {0.0100392, 1.26, 1.15, 1.35}, {0.1104314, 24.0, 22.5, 26.0},
    {0.02499, 5.0, 4.5, 5.5}};

// Coefficients for the way out, from a temperature to the counts of the forcing DAC. The set below
// serves the way back, from converter counts to a temperature, so the two cannot be exchanged.
constexpr double kForcingDac[6] = {1267.395871, 4.881431286, -0.000758396,
                                   8.48233e-07, 9.13558e-09, -1.39079e-10};
constexpr double kForcingReadback[6] = {-292.1490188, 0.402759224, -0.000321495,
                                        2.86129e-07, -1.23154e-10, 2.10267e-14};

// Volts per count, handed over whole with the channel number, so an entry's position is its
// converter channel. At 12 bits the entry for channel 6, 0.0067155, reaches about 27.5 V, which
// leaves room above the highest limit for that output, 26.059 V.
constexpr double kFixtureScale[8] = {0.0009151,   0.0,         0.0009151, 0.00091552734,
                                     0.004296875, 0.000610352, 0.0067155, 0.000610962};

// Limits without a scale, for readings that are already in volts when they are compared.
struct Window {
    double expected, lower, upper;
};

// Unloaded (A) and loaded (B) outputs of the unit on the fixture converter,
// channels 4 to 7.
void unitOutputs(int32_t selection, Window a[4], Window b[4]) {
    // Index i stands for converter channel 4 + i. The fourth window expects 0.0001 and not 0,
    // which matters because the measuring loop skips a channel whose unloaded expectation is
    // exactly 0.
    a[0] = {14.76, 14.3327, 15.1909};
    a[1] = {1.2492, 1.0773, 1.4202};
    a[3] = {0.0001, 0.0, 0.0013};
    b[0] = {14.3201, 13.8998, 14.7432};
    b[1] = {1.1435, 0.97534, 1.311};
    b[3] = {0.0001, 0.0, 0.0013};
    // Channel 6 is the one output whose limits depend on the board selection. Selections 221 and
    // 223 share a window here, but under load they fall into the general case and 222 alone is
    // separate.
    if (selection == 221 || selection == 223)
        a[2] = {24.44, 23.7329, 25.1717};
    else if (selection == 222)
        a[2] = {24.5714, 23.8714, 25.2714};
    else
        a[2] = {25.3198, 24.5883, 26.059};
    b[2] = selection == 222 ? Window{24.3681, 23.6681, 25.0681} : Window{24.7797, 24.0583, 25.5092};
}

}  // namespace

// Needs a connected fixture and returns at once without one. After that a failed reading does not
// stop the run: results are ORed into status, so a later pass cannot clear an earlier failure, and
// the operator gets the complete report.
HRESULT CQVNoctaneFixtureCtrlr::RunSelfDiagnostics() {
    HRESULT status = ConnectToFixture();
    if (FAILED(status)) return status;
    WalkFixtureLeds();
    ReportTestLine("Self Diagnostics", "1.2.1)   Turn on the LED for Self Diagnostic Tests");
    // The last argument is the state to give the masked bits, 1 to set and 0 to clear. The mask
    // 0xF0 includes the bits that the voltage (0x80), fan (0x40) and shutter (0x10) tests switch
    // singly.
    SetControlPortBits(0xB1, 0xF0, 1);
    ReportTestResult("Read the LM-80 Self Diagnostic Voltage Monitor",
                     "1.2.2)   Read Each Channel of the LM-80 Self Diagnostic Voltage Monitor", 1, 0);
    // Branch 0 leads to the fixture's own chips (0x2A, 0x2B, 0x4A and the DAC at 0x0C), branch 1
    // to the monitor on the unit under test. The branch stays selected until it is changed, so it
    // has to be right before a chip on the other side is addressed.
    selectBranch(0);
    InitializeLM80(0x2B);
    for (int n = 0; n < 7; ++n) {
        uint8_t count = 0;
        ReadLM80Register(0x2B, static_cast<uint8_t>(0x20 + n), &count, true);
        const Limit& l = kSelfChannels[n];
        status |= ReportMeasurement(count * l.scale, l.expected, l.lower, l.upper, "NULL", "NULL",
                                    1, 5, 3);
        Wait(300);
    }
    ReportTestResult("RAM Test", "1.2.3) Perform Basic RAM Test", 1, 0);
    if (TestSRAM() != S_OK) status = E_FAIL;
    SetControlPortBits(0xB1, 0xF0, 1);
    const std::string heading = "Check Temperature Force DACs";
    ReportTestResult(heading, "1.2.4) Verify that the Temperature Force DACs are Functioning ", 1, 1);
    selectBranch(0);
    static constexpr int32_t kPoints[4] = {-60, 0, 25, 50};
    // A closed loop over the forcing range: the temperature is turned into DAC counts, the DAC's
    // effect is read on converter channel 3, and those counts are turned back into a temperature
    // that must agree within 7 degrees.
    for (int32_t t : kPoints) {
        ReportTestLine(heading, text("Set the Imager Temperature Force DAC to %i", t));
        WriteDAC12(0x0C, TemperatureToCounts(t, kForcingDac, 0));
        double counts = 0;
        ReadADS7828(0x4A, 3, &counts, 3, false, 100);
        // Both casts cut the fraction toward zero, so whole degrees are compared. For the -60
        // point a result of -67.9 becomes -67 and still meets the lower limit of -67, while -52.9
        // becomes -52 and misses the upper limit of -53.
        const auto measured = static_cast<int32_t>(
            CountsToTemperature(static_cast<uint16_t>(static_cast<int32_t>(counts)), kForcingReadback, 0));
        status |= ReportMeasurement(measured, t, t - 7, t + 7,
                                    "Temperature Determined by Reading the Test Fixture 7828 ADC is",
                                    "Temperature", 1, 0, 0);
    }
    ReportTestLine(heading, "Verify Case Fans are Spinning within Limits");
    selectBranch(0);
    InitializeLM80(0x2B);
    // These are raw tachometer counts. The LM80 measures the time between pulses, so a slow fan
    // gives a high count: above 136 the fan is too slow, below 122 too fast.
    for (uint8_t reg : {uint8_t(0x28), uint8_t(0x29)}) {
        Wait(2000);
        uint8_t count = 0;
        ReadLM80Register(0x2B, reg, &count, false);
        status |= ReportMeasurement(count, 129, 122, 136, reg == 0x28 ? "Fan 1 count" : "Fan 2 count",
                                    "Count", 1, 0, 0);
    }
    ReportTestResult(heading, "1.2.6) Turn Off the Self Diagnostics LED", 1, 0);
    SetControlPortBits(0xB1, 0xF0, 0);
    return status;
}

// Measures the unit's outputs twice, without and with the load resistors, and has the unit's own
// monitor measure its rails in between. There is no return between switching the loads on and off,
// so a failed measurement or a refused verdict still reaches the lines that remove the loads and
// turn the LED off.
HRESULT CQVNoctaneFixtureCtrlr::CheckOnBoardVoltages() {
    std::string heading = "Check On Board Voltages";
    HRESULT status = ConnectToFixture();
    if (FAILED(status)) return status;
    const int32_t s = m_boardSelection;
    ReportTestResult(heading, "2.1)   Turn on the LED for the Voltage Monitor Test", 1, 1);
    SetControlPortBits(0xB1, 0x80, 1);
    ReportTestResult(heading, "2.2)   Turn Off all Power Supply Load Resistors", 1, 0);
    SetControlPortBitsSlowly(0xB0, 0x0F, 0, 50);
    selectBranch(0);
    InitializeLM80(0x2A);
    ReportTestResult(heading, "2.3)   Check On Board Voltages", 1, 0);
    ReportTestResult(heading, "2.3.1) LM80 and ADS7828 Voltage Checks", 1, 0);
    const std::string fixtureLm80 = "UUT Voltage Monitor Reading From Test Fixture LM80";
    ReportTestResult(fixtureLm80, fixtureLm80, 1, 0);
    uint8_t count = 0;
    ReadLM80Register(0x2A, 0x20, &count, true);
    status |= ReportMeasurement(count * 0.03004008, 5.0, 4.7, 5.3, "NULL", "NULL", 1, 5, 1);
    // Decides two things: whether the extra supply on register 0x25 is measured, and whether the
    // operator is asked for the ripple test while the loads are on.
    const bool ripple = s == kPowerSupplyNoShutter || s == kPowerSupplyShutter || s == kTEBoard;
    if (ripple) {
        ReadLM80Register(0x2A, 0x25, &count, true);
        status |= ReportMeasurement(count * 0.032044088, 5.0, 4.6, 5.5, "NULL", "NULL", 1, 5, 1);
    }
    Window a[4], b[4];
    unitOutputs(s, a, b);
    const std::string fixtureAdc = "UUT Voltage Monitor Reading From Test Fixture ADS7828";
    // Used for both passes with its own windows, but the skip test looks at the unloaded set a, so
    // the loaded pass covers the same channels. The branch is selected inside because the unit's
    // branch is in use between the two calls.
    auto outputs = [&](const Window w[4], int32_t limitFormat) {
        ReportTestResult(fixtureAdc, fixtureAdc, 1, 0);
        selectBranch(0);
        for (int32_t ch = 4; ch < 8; ++ch) {
            if (a[ch - 4].expected == 0) continue;
            double volts = 0;
            ReadScaledADS7828(0x4A, ch, &volts, kFixtureScale, 5);
            status |= ReportMeasurement(volts, w[ch - 4].expected, w[ch - 4].lower, w[ch - 4].upper,
                                        "NULL", "NULL", 1, 5, limitFormat);
        }
    };
    outputs(a, 4);
    ReportTestResult("Verify Communication with UUT LM80", "2.3.2) Verify Communication with UUT LM80",
                     1, 0);
    // The link check's lines keep the heading of the converter readings.
    heading = fixtureAdc;
    ReportTestLine(heading, text("Writing %#x  to LM80 register %#x", 0xF3, 4));
    selectBranch(1);
    InitializeLM80(m_uutLM80Address);
    const uint8_t pair[2] = {4, 0xF3};
    // The pair is the register number followed by the value. Reading the same value back proves
    // the link in both directions before any voltage from this monitor is judged.
    I2CWriteTwoBytes(static_cast<uint8_t>(m_uutLM80Address), pair);
    ReportTestLine(heading, "Reading Back the Value");
    Wait(100);
    uint8_t back = 0;
    ReadLM80Register(m_uutLM80Address, 4, &back, false);
    const bool linked = back == 0xF3;
    // The value 1 is not negative, so FAILED() does not see it. A caller has to compare the result
    // with S_OK to notice a broken link.
    if (!linked) status |= 1;
    ReportTestLine(heading, text("LM80 register %#x contained data %#x   %s", 4, unsigned(back),
                                 linked ? "PASSED" : "+++ FAILED"));
    // Starts the monitor afresh after the trial write, before its voltages are read.
    InitializeLM80(m_uutLM80Address);
    ReportTestResult("Check UUT Board Voltages measured by the UUT Board's LM80",
                     "2.3.3) Check UUT Board Voltages measured by the UUT Board's LM80", 1, 1);
    // The index is the channel of the unit's monitor and also selects the scale below, so both
    // arrays must keep the same order. The last channel's window depends on the board. With the
    // scale of 0.11, a count of 222 there reads 24.42 V.
    const Window unit[5] = {
        {9.19, 9.0, 9.35},
        {5.0, 4.85, 5.15},
        {3.3, 3.2, 3.4},
        {1.04, 0.86, 1.21},
        (s == kPowerSupplyShutter || s == kAssemblyShutter) ? Window{24.44, 23.78, 25.21}
        : s == kAssemblyNoShutter                            ? Window{24.42, 23.72, 25.12}
                                                             : Window{25.32, 24.55, 26.091}};
    static constexpr double kUnitScale[5] = {0.050160643, 0.03004008, 0.02, 0.01, 0.11};
    for (int ch = 0; ch < 5; ++ch) {
        ReadLM80Register(m_uutLM80Address, static_cast<uint8_t>(0x20 + ch), &count, true);
        status |= ReportMeasurement(count * kUnitScale[ch], unit[ch].expected, unit[ch].lower,
                                    unit[ch].upper, "NULL", "NULL", 1, 5, 3);
    }
    const std::string loads = "Enable Power Supply Loads and Measure Lemo Connector Outputs";
    ReportTestResult(loads, "2.3.4) " + loads, 1, 0);
    SetControlPortBitsSlowly(0x90, 0x0F, 1, 50);
    Wait(1100);
    ReportTestResult(fixtureLm80, fixtureLm80, 1, 0);
    selectBranch(0);
    ReadLM80Register(0x2A, 0x20, &count, true);
    // The supply gives way under load, so the window moves from 4.7 to 5.3 V down to 4.4 to 5.0 V.
    // The wait of 1.1 s before this lets the outputs settle first.
    status |= ReportMeasurement(count * 0.03004008, 4.7, 4.4, 5.0, "NULL", "NULL", 1, 5, 1);
    outputs(b, 3);
    if (ripple) {
        // Must come before the loads are disabled, since the ripple is judged on the loaded
        // supply.
        const HRESULT verdict = WaitForOperatorVerdict("Noctane Power Supply Board",
                                                       "Power Supply Ripple Test",
                                                       "Perform Power Supply Ripple Test");
        if (verdict != S_OK) {
            status = E_FAIL;
            ReportTestResult("Failed Ripple Test", "Failed Ripple Test", 1, 0);
        } else {
            ReportTestResult("Passed Ripple Test", "Passed Ripple Test", 1, 0);
        }
    }
    ReportTestLine("Disable Power Supply Loads", "2.3.5) Disable Power Supply Loads");
    SetControlPortBitsSlowly(0x90, 0x0F, 0, 50);
    SetControlPortBits(0xB1, 0x80, 0);
    return status;
}

// Checks the tachometer input in both directions: without pulses the count must sit at its
// ceiling, with a known frequency it must land in a window. Passing the second part alone would
// not show that the input reacts to the pulses.
HRESULT CQVNoctaneFixtureCtrlr::RunFanTachometerTest() {
    HRESULT status = ConnectToFixture();
    if (FAILED(status)) return status;
    auto step = [this](const char* line) { ReportTestLine(line, line); };
    step("2.4.1) Turn on the FAN TACH LED");
    SetControlPortBits(0xB1, 0x40, 1);
    step("2.4.2) Configure UUT to measure fan speed");
    // A simulator still running from before would supply pulses and spoil the first check, which
    // expects none.
    StopTachometerSimulator();
    selectBranch(1);
    InitializeLM80(m_uutLM80Address);
    const char* outOfLimits = "2.4.3) Verify the fan speed is out of limits";
    ReportTestResult(outOfLimits, outOfLimits, 1, 0);
    ReportTestLine(outOfLimits, "Checking FAN 1");
    uint8_t count = 0;
    ReadLM80Register(m_uutLM80Address, 0x28, &count, false);
    // All three limits are 255, the top of the 8-bit count, which the LM80 shows when no pulses
    // arrive. Any lower count fails.
    status |= ReportMeasurement(count, 255, 255, 255, "Fan 1 Count", "Count", 1, 0, 0);
    const char* simulator = "2.4.4) Set the Tachometer simulator to output a frequency of 118 Hz";
    ReportTestResult(simulator, simulator, 0, 1);
    SetTachometerSimulator(118.0);
    const char* responds = "2.4.5) Verify the LM80 responds properly to the fan tachometer simulator";
    ReportTestResult(responds, responds, 1, 0);
    ReportTestLine(responds, "Checking FAN 1");
    Wait(2000);
    ReadLM80Register(m_uutLM80Address, 0x28, &count, false);
    // At two pulses per turn 118 Hz is 3540 rpm. The LM80's count with a divisor of 2 is 1,350,000
    // / (3540 x 2), about 190, the expected value. The wait of 2 s lets the count leave 255.
    status |= ReportMeasurement(count, 190, 165, 224, "Fan 1 Count", "Count", 1, 0, 0);
    StopTachometerSimulator();
    const char* off = "2.4.6) Turn off the FAN TACH LED";
    ReportTestResult(off, off, 0, 1);
    SetControlPortBits(0xB1, 0x40, 0);
    return status;
}

// First proves the supplies good and the shutter outputs quiet, then drives the circuit twice
// through RunShutterDriveCheck. The switches must be down before the measurements, so a refusal
// ends the test after turning the LED off.
HRESULT CQVNoctaneFixtureCtrlr::RunShutterTest() {
    HRESULT status = ConnectToFixture();
    if (FAILED(status)) return status;
    const char* led = "2.5.1 Turn on the Shutter Test LED";
    ReportTestLine(led, led);
    SetControlPortBits(0xB1, 0x10, 1);
    const std::string heading = "2.5.2 Verify Voltages";
    ReportTestResult(heading, heading, 1, 0);
    if (!askSwitches(u"Put Switches 1 and 2 into the Down Position")) {
        SetControlPortBits(0xB1, 0x10, 0);
        return E_FAIL;
    }
    selectBranch(0);
    InitializeLM80(0x2A);
    selectBranch(1);
    InitializeLM80(m_uutLM80Address);
    selectBranch(1);
    ReportTestResult(heading, "Check UUT Board Voltages Measured by the UUT Board's LM80 ", 1, 0);
    uint8_t count = 0;
    ReadLM80Register(m_uutLM80Address, 0x25, &count, true);
    status |= ReportMeasurement(count * 0.0704, 9.19, 9.0, 9.38, "NULL", "NULL", 1, 5, 2);
    ReadLM80Register(m_uutLM80Address, 0x26, &count, true);
    status |= ReportMeasurement(count * 0.25977095, 48.0, 44.5, 51.0, "NULL", "NULL", 1, 5, 1);
    ReportTestResult(heading, "UUT Voltage Monitor Reading From Test Fixture LM80", 1, 0);
    selectBranch(0);
    ReadLM80Register(0x2A, 0x23, &count, true);
    // The count is unsigned, so the negative lower limit can never be missed and the upper one
    // decides: 66 counts (1.98 V) pass and 67 (2.01 V) do not.
    status |= ReportMeasurement(count * 0.03004008, 0.0, -0.5, 2.0, "NULL", "NULL", 1, 2, 1);
    ReadLM80Register(0x2A, 0x24, &count, true);
    status |= ReportMeasurement(count * 0.032044088, 0.0, -0.5, 1.0, "NULL", "NULL", 1, 2, 1);
    ReportTestResult(heading, "Activate Shutter Circuit With the Internal 12 Ohm Resistive Load Selected",
                     1, 0);
    // The second drive, with the higher threshold of 40 V, follows only if the first returned 0.
    // After a failure the shutter itself is not driven.
    HRESULT drive = RunShutterDriveCheck(33.0, 1);
    if (drive == 0) {
        ReportTestResult(heading, "Activate Shutter Circuit With the Internal Uniblitz Shutter Selected",
                         1, 0);
        drive = RunShutterDriveCheck(40.0, 0);
    }
    status |= drive;
    SetControlPortBits(0xB1, 0x10, 0);
    return status;
}

HRESULT CQVNoctaneFixtureCtrlr::RunShutterDriveCheck(double threshold, int32_t internalLoad) {
    int n = internalLoad ? 3 : 6;
    HRESULT status = S_OK;
    auto step = [this](const std::string& line, int32_t after) {
        if (after < 0)
            ReportTestLine(line, line);
        else
            ReportTestResult(line, line, after, 0);
    };
    selectBranch(0);
    step(text("2.5.%i Enable Shutter", n), -1);
    SetControlPortBits(0xB0, 0x08, internalLoad ? 0 : 1);
    SetControlPortBits(0xB0, 0x10, 1);
    Wait(4700);
    SetControlPortBits(0xB0, 0x10, 0);
    static constexpr uint8_t kRestart[2][2] = {{0x00, 0x08}, {0x00, 0x03}};
    // Both pairs write register 0x00, the LM80's configuration register, so their order counts:
    // the second value, with the start bit set, is the one that stays and keeps the monitor
    // converting.
    for (const auto& pair : kRestart) I2CWriteTwoBytes(0x2A, pair);
    Wait(300);
    SetControlPortBits(0xB1, 0x01, 1);
    ++n;
    step(text("2.5.%i Verify Voltages", n), 1);
    ReportTestResult("", "UUT Voltage Monitor Reading From Test Fixture LM80", 1, 0);
    Wait(500);
    uint8_t count = 0;
    ReadLM80Register(0x2A, 0x23, &count, true);
    const double volts = count * 0.220002;
    // The step is 0.22 V per count, so the threshold of 33 V is met from 150 counts (33.0003 V)
    // and the one of 40 V from 182 counts (40.04 V).
    const bool peak = volts >= threshold;
    if (!peak) status = 1;
    ReportTestLine("", text("Counts Convert to a Voltage of %0.5f - %s", volts,
                            peak ? "PASSED" : "+++ FAILED"));
    ReportTestResult("", text("Expected Voltage Greater Than: %0.1f", threshold), 1, 0);
    ReadLM80Register(0x2A, 0x24, &count, true);
    status |= ReportMeasurement(count * 0.2670431, 5.0, 3.5, 6.5, "NULL", "NULL", 1, 5, 1);
    selectBranch(1);
    ReportTestResult("", "Check UUT Board Voltages Measured by the UUT Board's LM80 ", 1, 0);
    ReadLM80Register(m_uutLM80Address, 0x25, &count, true);
    status |= ReportMeasurement(count * 0.0704, 9.0, 8.4, 9.5, "NULL", "NULL", 1, 5, 1);
    ReadLM80Register(m_uutLM80Address, 0x26, &count, true);
    status |= ReportMeasurement(count * 0.25977095, 48.0, 44.5, 51.0, "NULL", "NULL", 1, 5, 1);
    // The operator is asked only when the peak and the three supply readings have passed.
    // Otherwise the cycling is skipped and the shutter goes straight to its off state.
    if (status == S_OK) {
        // The shutter is cycled while the operator looks; an answer, an
        // abort or nobody there ends the cycling.
        m_OperatorDlg.SetVerdict(kQVVerdictNone);
        m_OperatorDlg.EnableButtons(true);
        m_OperatorDlg.SetBoardDescription(u"Noctane Power Supply Diagnostics");
        m_OperatorDlg.SetTestDescription(internalLoad ? u"Internal Shutter Test" : u"External Shutter Test");
        m_OperatorDlg.SetInstruction(kestrola::os::utf8ToUtf16(
            text("Verify the Shutter Signal - Test %i", internalLoad ? 1 : 2)));
        m_OperatorDlg.EnableRedo(false);
        m_OperatorDlg.ShowModeless();
        // The verdict was reset before the dialog appeared, so an answer left from the previous
        // call cannot end the cycling at once.
        auto answered = [this] {
            return m_OperatorDlg.GetVerdict() != kQVVerdictNone || aborted();
        };
        // Holds a phase for at most 8 x 250 ms = 2 s, but looks for an answer before each slice so
        // the operator does not wait for the rest of the phase.
        auto waitSteps = [&] {
            for (int i = 0; i < 8 && !answered(); ++i) Wait(250);
        };
        // The first half sets the same port state that the end of this method uses to turn the
        // shutter off and reset the peak detector. The second half repeats the drive sequence used
        // for the measurement, with 300 ms before bit 0x01 is set.
        while (!answered()) {
            m_OperatorDlg.BringToTop();
            SetControlPortBits(0xB0, 0x10, 1);
            SetControlPortBits(0xB1, 0x01, 0);
            waitSteps();
            SetControlPortBits(0xB0, 0x10, 0);
            Wait(300);
            SetControlPortBits(0xB1, 0x01, 1);
            waitSteps();
        }
        // An abort leaves the verdict at none, which is not a pass, so it counts as a failure too.
        if (m_OperatorDlg.GetVerdict() != kQVVerdictPassed) {
            status = E_FAIL;
            step("Shutter Test Visual Inspection   +++FAILED", 1);
        } else {
            step("Shutter Test Visual Inspection   - PASSED", 1);
        }
    }
    ++n;
    step(text("2.5.%i Turn Off Shutter and Reset the Shutter Peak Detect Circuit", n), 1);
    // Reached after a failure as well as after a pass, since nothing above returns early, so the
    // drive is not left on for the next step.
    SetControlPortBits(0xB0, 0x10, 1);
    SetControlPortBits(0xB1, 0x01, 0);
    return status;
}

HRESULT CQVNoctaneFixtureCtrlr::RunRepetitiveShutterTest() {
    HRESULT status = ConnectToFixture();
    if (FAILED(status)) return status;
    const std::string heading = "Repetitive Shutter Test";
    ReportTestLine(heading, "Enable the Shutter Load Resistance");
    // Nothing has been switched yet, so a refusal can return without restoring anything.
    if (!askSwitches(u"Move Switches 1 and 2 into the Up Position")) return E_FAIL;
    SetControlPortBitsSlowly(0xB0, 0x08, 1, 50);
    // The fixture cycles the shutter until the operator answers; an abort
    // or nobody to ask ends it as Failed.
    if (WaitForOperatorVerdict("Diagnostics", "Repetitive Shutter Test",
                               "Repetitive Shutter Test In Progress") != S_OK)
        status = E_FAIL;
    ReportTestLine(heading, "Disable the Shutter Load Resistance");
    SetControlPortBitsSlowly(0xB0, 0x08, 0, 50);
    // The load is already off when this is asked. A refusal therefore leaves no load on, but it
    // makes the result E_FAIL even after a passed verdict.
    if (!askSwitches(u"Put Switches 1 and 2 into the Down Position")) return E_FAIL;
    return status;
}
