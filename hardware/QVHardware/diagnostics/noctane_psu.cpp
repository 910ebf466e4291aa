// The compact CCD's power-supply board on the controller's fixture: its
// expander (board power, load switches, rail selects), its translator
// converter, the LM80 that counts the fan, and the board's tests.

#include <cstdio>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"

namespace {

// The expander is read and written as two bytes. In the first, a cleared bit means on: 0x01 is
// board power, 0x02, 0x04 and 0x08 are the load switches, and 0x20, 0x40 and 0x80 are the rail
// selects.
constexpr uint8_t kExpander = 0x20;
constexpr uint8_t kLm80 = 0x29;

struct TranslatorRow {
    const char* name;
    double expected, lower, upper;
};
// The index is the translator channel number, so the unused row 6 has to stay to keep row 7 in
// place. The limits hold for minimum load; the maximum load test replaces those of channels 3, 4
// and 5 with its own.
constexpr TranslatorRow kTranslator[8] = {
    {"P5V_TEST -   +5 Vdc Voltage", 4.991, 4.82, 5.167},
    {"P13V_TEST -   +13 Vdc Voltage", 13.127, 12.637, 13.63},
    {"N13V_TEST -   -13 Vdc Voltage", -13.151, -13.583, -12.731},
    {"A_GND - Load Ground Reference", 0.025, 0.0, 0.05},
    {"P24V_TEST -   +24 Vdc Voltage", 24.5, 23.5, 25.5},
    {"PS_CURRENT - Power Supply Current", 0.22, 0.2, 0.24},
    {"NOT USED", 0.0, 0.05, 1.75},
    {"A_PWR - Analog Ground Reference", 0.005, 0.0, 0.01},
};

// The texts are taken as code page 1252 and widened for the prompt. The callers here use it as a
// plain notice and drop the answer.
int32_t messageBox(const std::string& text, const std::string& caption) {
    QVPromptRequest request;
    request.text = kestrola::os::cp1252ToUtf16(text);
    request.caption = kestrola::os::cp1252ToUtf16(caption);
    request.boxType = 0;  // OK
    return QVErrorPrompt().Ask(request);
}

}  // namespace

// Switches all three loads off, then, with clear == 1, switches on exactly those in mask, so loads
// from an earlier call do not linger. With mask 0x06 and a first byte of 0x10, the writes are 0x1E
// and then 0x18. Any other clear value leaves all three off. False means a bad mask or a failed
// transfer.
bool CQVNoctane::SetPSULoadSwitches(uint8_t mask, int32_t clear) {
    // Bits outside the load switches are refused before any transfer, so a wrong mask cannot reach
    // the power bit or the rail selects.
    if (mask & ~0x0E) return false;
    uint8_t first = 0, second = 0;
    // The expander's other bits (board power among them) are written back as
    // read: without a reading there is nothing safe to write.
    if (!ReadPowerSupplyI2C(kExpander, &first, &second)) return false;
    first |= 0x0E;
    bool ok = WritePowerSupplyI2C(kExpander, first, second, 150);
    Wait(100);
    first = clear == 1 ? uint8_t(first & ~mask) : uint8_t(first | mask);
    // The write stands before "&& ok" so that it is still sent when the first one failed; the
    // other way round, the short circuit would skip it. The same order is used wherever a result
    // is gathered below.
    ok = WritePowerSupplyI2C(kExpander, first, second, 150) && ok;
    return ok;
}

// Deselects all three rails and then, with clear == 1, selects the one in mask. Otherwise mask is
// not used, which is why the tests can pass 0xE0 with 0 to deselect everything.
bool CQVNoctane::SetPSURailSelect(uint8_t mask, int32_t clear) {
    // A selection must name exactly one rail: a combined mask such as 0x60 is refused before the
    // expander is touched.
    if (clear == 1 && mask != 0x20 && mask != 0x40 && mask != 0x80) return false;
    uint8_t first = 0, second = 0;
    if (!ReadPowerSupplyI2C(kExpander, &first, &second)) return false;
    first |= 0xE0;
    bool ok = WritePowerSupplyI2C(kExpander, first, second, 150);
    if (clear != 1) return ok;
    Wait(100);
    ok = WritePowerSupplyI2C(kExpander, uint8_t(first & ~mask), second, 150) && ok;
    return ok;
}

// Brings the board up at minimum load and measures it (on == 1), or switches it off (any other
// value). S_OK is a full pass, E_ABORT means the current was too high and the board was switched
// off again. Other values are failures OR-ed together, and 1 among them counts as success for
// SUCCEEDED(), so compare with S_OK.
HRESULT CQVNoctane::CompactPSUPowerOn(int32_t on) {
    const std::string heading = "Compact CCD Power Supply - Power On";
    ReportTestResult(heading, heading, 1, 1);
    // The loads go off before the expander is read, so the byte used for the power writes below
    // already carries them as off.
    HRESULT status = SetPSULoadSwitches(0x0E, 0) ? S_OK : 1;
    uint8_t first = 0, second = 0;
    // An expander that cannot be read cannot be switched: its power bit is
    // left alone and there is no board to measure.
    if (!ReadPowerSupplyI2C(kExpander, &first, &second)) return E_FAIL;
    if (on == 1) {
        ReportTestResult(heading, "Turn On the Compact CCD", 1, 0);
        // Bit 0x10 is pulsed low and returned high while the power bit is still as it was read;
        // power is switched on after that, with a write of its own.
        WritePowerSupplyI2C(kExpander, uint8_t(first & ~0x10), second, 20);
        first |= 0x10;
        WritePowerSupplyI2C(kExpander, first, second, 150);
        first = static_cast<uint8_t>(first & ~0x01);
        WritePowerSupplyI2C(kExpander, first, second, 150);
        ReportTestResult(heading, "Confirm that the Voltages and Currents are within the Limits", 0,
                         0);
        ReportTestResult(heading, "+5,+13,-13 Minimum Loads Enabled", 1, 0);
        Wait(1000);
        // Channel 6 is left out because its table row is a placeholder.
        for (int32_t channel : {0, 1, 2, 3, 4, 5, 7}) {
            double volts = 0;
            if (!ReadPowerSupplyChannel(channel, &volts, 10, false, 5)) {
                ReportTestResult("Error Reading Power Supply Translator ADC",
                                 "Error Reading Power Supply Translator ADC", 0, 0);
                // The loop goes on so that the remaining channels are still reported. Later
                // verdicts are OR-ed in, which can add bits but never clear this failure.
                status = E_FAIL;
            }
            const TranslatorRow& row = kTranslator[channel];
            ReportTestResult(row.name, row.name, 0, 0);
            const bool current = channel == 5;
            status |= ReportMeasurement(volts, row.expected, row.lower, row.upper,
                                        current ? "Counts Convert to a Current of " : "NULL",
                                        current ? "Current " : "NULL", 1, 5, 5);
            // This is a cutoff, not the pass limit: a current of 0.3 fails against the upper limit
            // of 0.24 and the test goes on, while one above 1.0 switches the board off at once.
            if (current && volts > 1.0) {
                WritePowerSupplyI2C(kExpander, uint8_t(first | 0x01), second, 150);
                messageBox("Power On Failure - Check Board", "Voltage/Current Failure");
                // Returned as it is, not OR-ed into status, because the callers compare with
                // E_ABORT exactly: E_ABORT | 1 is 0x80004005, which is E_FAIL.
                return E_ABORT;
            }
        }
    } else {
        ReportTestResult(heading, "Turn Off the Power Supply", 1, 0);
        WritePowerSupplyI2C(kExpander, uint8_t(first | 0x01), second, 150);
        Wait(1000);
    }
    return status;
}

// Steps through seven load combinations, measuring channels 0 to 4 and then the supply current
// under each. The power-on's status is carried in, so after a failed power-on just channel 0 and
// the current of the first combination are measured before the test ends.
HRESULT CQVNoctane::PSUMaximumLoadTest() {
    const std::string title = "Maximum Load Test";
    ReportTaggedText(title);
    HRESULT status = CompactPSUPowerOn(1);
    if (status == E_ABORT) return E_ABORT;
    ReportTestResult(title, title, 0, 0);
    struct Combination {
        // "select" holds a single rail bit and "loads" may combine several load bits. The arrays
        // are ordered expected, lower, upper.
        const char* text;
        uint8_t select, loads;
        double groundExpected, groundUpper, p24[3], current[3];
    };
    // Load masks are sums of the single loads: 0x0E is 0x02, 0x04 and 0x08 together. Rows with
    // several loads still name one rail, since SetPSURailSelect accepts no more.
    static const Combination kCombinations[7] = {
        {"+5V Max Load Enabled", 0x20, 0x02, 0.0375, 0.075, {23.9, 23.4, 24.4}, {0.455, 0.435, 0.477}},
        {"+13V Max Load Enabled", 0x40, 0x04, 0.0375, 0.075, {24.0, 23.5, 24.5}, {0.405, 0.385, 0.425}},
        {"-13V Max Load Enabled", 0x80, 0x08, 0.0375, 0.075, {24.0, 23.5, 24.5}, {0.405, 0.385, 0.425}},
        {"+5V and +13V Max Loads Enabled", 0x20, 0x06, 0.05, 0.1, {23.5, 23.0, 24.0}, {0.65, 0.625, 0.675}},
        {"+5V and -13V Max Loads Enabled", 0x20, 0x0A, 0.05, 0.1, {23.5, 23.0, 24.0}, {0.65, 0.625, 0.675}},
        {"+13V and -13V Max Loads Enabled", 0x20, 0x0C, 0.05, 0.1, {23.5, 23.0, 24.0}, {0.595, 0.57, 0.62}},
        {"+5V, +13V and -13V Max Loads Enabled", 0x20, 0x0E, 0.0625, 0.125, {23.0, 22.5, 23.5},
         {0.85, 0.82, 0.88}},
    };
    for (const Combination& k : kCombinations) {
        bool switched = SetPSULoadSwitches(0x0E, 0);
        switched = SetPSURailSelect(k.select, 1) && switched;
        Wait(10000);
        switched = SetPSULoadSwitches(k.loads, 1) && switched;
        if (!switched) status |= 1;
        ReportTestResult(k.text, k.text, 1, 0);
        for (int32_t channel = 0; channel <= 4; ++channel) {
            ReportTestResult(k.text, kTranslator[channel].name, 0, 0);
            double volts = 0;
            const bool read = ReadPowerSupplyChannel(channel, &volts, 100, false, 1);
            TranslatorRow limits = kTranslator[channel];
            // The ground and +24 V readings shift with the load, so their limits come from the
            // combination: with all loads on, +24 V is expected at 23.0 instead of 24.5. Channels
            // 0 to 2 keep their table limits at any load.
            if (channel == 3) limits = {"", k.groundExpected, 0.0, k.groundUpper};
            if (channel == 4) limits = {"", k.p24[0], k.p24[1], k.p24[2]};
            const HRESULT verdict = ReportMeasurement(volts, limits.expected, limits.lower,
                                                      limits.upper, "NULL", "NULL", 1, 5, 5);
            status |= verdict;
            if (!read) status |= E_FAIL;
            // The status carries the power-on's verdict and the switching:
            // once anything has failed, the channels of this load end here.
            if (status != S_OK) break;
        }
        ReportTestResult(k.text, kTranslator[5].name, 0, 0);
        double amps = 0;
        // Reached even when a voltage above has failed, so the report shows the current for the
        // failing combination too.
        if (!ReadPowerSupplyChannel(5, &amps, 100, false, 1)) status |= E_FAIL;
        status |= ReportMeasurement(amps, k.current[0], k.current[1], k.current[2],
                                    "Counts Convert to a Current of", "Current", 1, 5, 5);
        if (status != S_OK) break;
    }
    // Both early exits from the loops lead here, so the loads and rail selects are released after
    // a failure as well. The board's power bit is not changed.
    SetPSULoadSwitches(0x0E, 0);
    SetPSURailSelect(0xE0, 0);
    return status;
}

// Has the operator judge the ripple of each rail twice, first with all loads off and then with
// that rail's own load on. A failed answer does not end the test; the remaining questions are
// still asked and the verdicts are OR-ed together.
HRESULT CQVNoctane::PSURippleTest() {
    const std::string title = "Ripple Test";
    HRESULT status = CompactPSUPowerOn(1);
    if (status == E_ABORT) return E_ABORT;
    ReportTestResult(title, title, 0, 0);
    struct Rail {
        uint8_t select, load;
        const char *minimum, *maximum;
    };
    static const Rail kRails[3] = {
        {0x20, 0x02, "+5V Min Load Enabled\nEnsure that Ripple Voltatge is Less than 10mV",
         "+5V Max Load Enabled\nEnsure that Ripple Voltatge is Less than 10mV"},
        {0x40, 0x04, "+13V Min Load Enabled\nEnsure that Ripple Voltatge is Less than 10mV",
         "+13V Max Load Enabled\nEnsure that Ripple Voltatge is Less than 10mV"},
        {0x80, 0x08, "-13V Min Load Enabled\nEnsure that Ripple Voltatge is Less than 75mV",
         "-13V Max Load Enabled\nEnsure that Ripple Voltatge is Less than 10mV"},
    };
    for (const Rail& rail : kRails) {
        bool switched = SetPSULoadSwitches(0x0E, 0);
        switched = SetPSURailSelect(rail.select, 1) && switched;
        Wait(500);
        status |= AskOperatorPassFail("Compact CCD Power Supply Board", title, rail.minimum);
        switched = SetPSULoadSwitches(rail.load, 1) && switched;
        status |= AskOperatorPassFail("Compact CCD Power Supply Board", title, rail.maximum);
        if (!switched) status |= 1;
    }
    SetPSULoadSwitches(0x0E, 0);
    SetPSURailSelect(0xE0, 0);
    return status;
}

// Puts load 0x08 on, the one the other tests pair with the -13 V rail, while the operator judges
// synchronization. No rail is selected here, so just the loads are released at the end.
HRESULT CQVNoctane::PSUSynchTest() {
    const std::string title = "Synch Test";
    HRESULT status = CompactPSUPowerOn(1);
    if (status == E_ABORT) return E_ABORT;
    ReportTaggedText(title);
    ReportTestResult(title, title, 0, 0);
    if (!SetPSULoadSwitches(0x08, 1)) status |= 1;
    status |= AskOperatorPassFail("Compact CCD Power Supply", "Synchronization Test",
                                  "Refer to the Test Procedure for the Synchronization Test "
                                  "Requirements");
    if (!SetPSULoadSwitches(0x0E, 0)) status |= 1;
    return status;
}

// Writes the register and value pairs in table order. With verify, it also reads each value back
// and stops at the first mismatch; without it, just a failed transfer gives false.
bool CQVNoctane::ProgramLm80(bool verify) {
    // A transfer the LM80 does not acknowledge is a failed check here, not
    // the end of the test: the board still has to be switched off.
    static const uint8_t kRegisters[5][2] = {
        {0x00, 0x08}, {0x00, 0x03}, {0x03, 0xFF}, {0x04, 0xFB}, {0x05, 0x14}};
    try {
        for (const auto& r : kRegisters) {
            uint8_t bytes[2] = {r[0], r[1]};
            CheckedI2C(0, kLm80, bytes, 2);
            if (!verify) continue;
            // The read-back has to come before the next pair is written: register 0x00 is written
            // twice, and its 0x08 would already be replaced by 0x03 if the checks ran after the
            // loop.
            uint8_t pointer = r[0], value = 0;
            CheckedI2C(0, kLm80, &pointer, 1);
            CheckedI2C(1, kLm80, &value, 1);
            if (value != r[1]) return false;
        }
    } catch (const _com_error&) {
        return false;
    }
    return true;
}

// Clears *ok on a failed transfer but never sets it, so the caller initializes the flag to true
// and can share it between several reads.
int32_t CQVNoctane::ReadFanRpm(uint8_t reg, bool* ok) {
    uint8_t pointer = reg, count = 0;
    try {
        CheckedI2C(0, kLm80, &pointer, 1);
        CheckedI2C(1, kLm80, &count, 1);
    } catch (const _com_error&) {
        *ok = false;
        return 0;
    }
    // No count, no turns: a fan that does not turn reads 0 RPM.
    if (count == 0) return 0;
    // A higher count means a slower fan: 135 gives 10000 / 2 = 5000 RPM, the expected speed, and
    // 255, the largest count, gives 5294 / 2 = 2647. Both divisions drop the remainder.
    return static_cast<int32_t>(1350000 / count) / 2;
}

// Measures one fan on connector J5 and then on J3. The board is switched off before the operator
// is told to move the fan and on again afterwards.
HRESULT CQVNoctane::PSUFanTest() {
    const std::string title = "Compact CCD Power Supply Fan Test";
    ReportTaggedText(title);
    HRESULT status = CompactPSUPowerOn(1);
    if (status == E_ABORT) return E_ABORT;
    uint8_t first = 0, second = 0;
    // These two bytes serve as the working copy for the rest of the test: later writes change bits
    // in them and send both, without reading the expander again.
    if (!ReadPowerSupplyI2C(kExpander, &first, &second)) return E_FAIL;
    bool ok = true;
    auto power = [&](bool on, int32_t waitMs) {
        first = on ? uint8_t(first & ~0x01) : uint8_t(first | 0x01);
        ok = WritePowerSupplyI2C(kExpander, first, second, waitMs) && ok;
    };
    power(false, 150);
    messageBox("Connect FAN to J5", "Connect FAN to J5");
    power(true, 500);
    second |= 0xF1;
    ok = WritePowerSupplyI2C(kExpander, first, second, 5) && ok;
    ReportTestResult(title, title, 0, 0);
    if (!ProgramLm80(true)) {
        ReportTestResult("I2C Communication with the LM80 Failed",
                         "I2C Communication with the LM80 Failed", 0, 0);
        // The same steps as at the normal end, in the same order: the second byte's bit 0x01 is
        // cleared while the board is still powered, then power goes off and the fan is removed.
        second = static_cast<uint8_t>(second & ~0x01);
        WritePowerSupplyI2C(kExpander, first, second, 5);
        power(false, 150);
        messageBox("Remove FAN from J5", "Remove FAN from J5");
        return E_FAIL;
    }
    ReportTestResult(title, "Checking FAN", 0, 0);
    Wait(2000);
    // Kept apart from "ok": this one gathers the LM80 transfers, "ok" the expander writes. Either
    // being false makes the result E_FAIL, whatever the speeds were.
    bool transfers = true;
    HRESULT measured = ReportMeasurement(ReadFanRpm(0x28, &transfers), 5000, 4200, 5800,
                                         "J5 Fan RPM", "RPM", 1, 0, 0);
    power(false, 150);
    messageBox("Remove FAN from J5 and Connect to J3", "Connect FAN to J3");
    power(true, 500);
    // The board has been off since the first programming, so the registers are written again
    // before the second reading, this time without reading them back.
    transfers = ProgramLm80(false) && transfers;
    Wait(2000);
    // Here 0x29 is the register for J3, as 0x28 is for J5; that it equals the LM80's bus address
    // is a coincidence.
    measured |= ReportMeasurement(ReadFanRpm(0x29, &transfers), 5000, 4200, 5800, "J3 Fan RPM",
                                  "RPM", 1, 0, 0);
    second = static_cast<uint8_t>(second & ~0x01);
    ok = WritePowerSupplyI2C(kExpander, first, second, 5) && ok;
    power(false, 150);
    messageBox("Remove FAN from J3", "Remove FAN from J3");
    if (!transfers || !ok) return E_FAIL;
    return status | measured;
}

// Switches each rail's load on and off repeatedly while the operator compares the waveform with
// the procedure and answers in a modeless dialog. An answer other than Passed fails the test, but
// the remaining rails still get their turn.
HRESULT CQVNoctane::PSULoadStepTest() {
    const std::string title = "Load Step Test";
    HRESULT status = CompactPSUPowerOn(1);
    if (status == E_ABORT) return E_ABORT;
    ReportTaggedText(title);
    ReportTestResult(title, title, 0, 0);
    struct Rail {
        uint8_t select, load;
        const char* instruction;
    };
    static const Rail kRails[3] = {
        {0x20, 0x02, "+5V Load Stepped Max/Min\nRefer to the +5V Load Step Waveform in the Test Procedure"},
        {0x40, 0x04, "+13V Load Stepped Max/Min\nRefer to the +13V Load Step Waveform in the Test Procedure"},
        {0x80, 0x08, "-13V Load Stepped Max/Min\nRefer to the -13V Load Step Waveform in the Test Procedure"},
    };
    bool switched = true;
    // The controller's dialog gets a "Cancel" and a close box that answers
    // for these questions, and has its own back afterwards, however the
    // test ends.
    struct Restore {
        COperatorInputDlg& dialog;
        // A copy taken before the first relabelling below, so the destructor has the earlier
        // caption and close setting to put back.
        const QVOperatorInputRequest before;
        ~Restore() {
            dialog.RelabelRedo(before.redoCaption);
            dialog.SetCloseAnswers(before.closeAnswers);
        }
    } restore{m_OperatorDlg, m_OperatorDlg.Request()};
    for (const Rail& rail : kRails) {
        // The verdict is asked modeless while the loads step; the answer (or
        // a closed dialog, or an abort) ends the stepping.
        m_OperatorDlg.SetVerdict(kQVVerdictNone);
        m_OperatorDlg.EnableButtons(true);
        m_OperatorDlg.EnableRedo(true);
        m_OperatorDlg.RelabelRedo(u"Cancel");
        m_OperatorDlg.SetCloseAnswers(true);
        m_OperatorDlg.SetBoardDescription(u"Compact CCD");
        m_OperatorDlg.SetTestDescription(u"Load Step Test");
        m_OperatorDlg.SetInstruction(kestrola::os::cp1252ToUtf16(rail.instruction));
        switched = SetPSULoadSwitches(0x0E, 0) && switched;
        switched = SetPSURailSelect(rail.select, 1) && switched;
        Wait(100);
        m_OperatorDlg.ShowModeless();
        int32_t verdict = kQVVerdictNone;
        for (;;) {
            // Verdict and abort flag are looked at once per off/on cycle, so an answer takes
            // effect after the current cycle, a little over a second at most if the transfers are
            // quick.
            verdict = m_OperatorDlg.GetVerdict();
            bool abort = false;
            GetAbortFlags(&abort, nullptr);
            if (verdict != kQVVerdictNone || abort) break;
            switched = SetPSULoadSwitches(0x0E, 0) && switched;
            Wait(500);
            switched = SetPSULoadSwitches(rail.load, 1) && switched;
            Wait(500);
        }
        // After a full cycle the loop is left with the load still on, so it is switched off before
        // the result is reported.
        switched = SetPSULoadSwitches(0x0E, 0) && switched;
        // An abort without an answer leaves the verdict at none, which is reported as not run and
        // still counts as a failure below.
        const char* word = verdict == kQVVerdictPassed   ? "   Passed"
                           : verdict == kQVVerdictFailed ? "   +++ Failed"
                                                         : "   *** Test Not Run";
        if (verdict != kQVVerdictPassed) status = E_FAIL;
        ReportTestResult(title, std::string(rail.instruction) + word, 1, 0);
    }
    SetPSULoadSwitches(0x0E, 0);
    SetPSURailSelect(0xE0, 0);
    // Gathered over all rails and added last. If a verdict has already set E_FAIL, the OR leaves
    // it unchanged, as its lowest bit is set.
    if (!switched) status |= 1;
    return status;
}
