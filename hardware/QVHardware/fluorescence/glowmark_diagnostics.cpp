// The spectrofluorometer's board diagnostics: the board "Glowmark4 Board"
// and its tests, the dispatcher, the voltage checks, the FIFO wrap test and
// the shutter and source-mirror tests.

#include <cmath>
#include <cstdio>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/fluorescence/glowmark_params.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

using qvglowmark::format;

namespace {

// Control code WrapTest hands to ReadDeviceWithResult for its 512-byte FIFO reads.
constexpr uint32_t kBulkRead = 0x22204E;

}  // namespace

// The base class initializes first, and if it fails the board list is left as it was. On success
// the base's own code is returned, so a success value other than S_OK survives. The ids in the
// table are the case numbers of RunTestOperation, not positions in the list, so the two must be
// changed together. Id 4 is in neither place.
HRESULT CQVGlowmarkUSB::InitializeDiagnostics(VARIANT_BOOL* successful) {
    const HRESULT hr = CQVUSBBoardSelfTest::InitializeDiagnostics(successful);
    if (FAILED(hr)) return hr;
    const CQVBoardTestName tests[] = {
        {0, u"Voltage Checks"},        {1, u"RAM Test"},
        {2, u"EEPROM Test"},           {3, u"Wrap Test"},
        {5, u"Mono Motor Tests"},      {6, u"Slit Motor Tests"},
        {7, u"Polarizer Motor Tests"}, {9, u"Sample Changer Motor Tests"},
        {10, u"Shutter Tests"},        {11, u"Source Mirror Tests"},
        {13, u"Program FX2 Firmware"}};
    // The filter-wheel (8) and analog (12) tests run without being listed.
    // The old records go under the diagnostics lock, and not while a test
    // runs: the worker reads its board's record then. A client's walk over
    // the old list ends, its board gone.
    BuildOneBoardList(u"Glowmark4 Board", tests);
    return hr;
}

// Maps a test id to its routine and passes that routine's result straight back. An id without a
// case, such as 4, gives E_FAIL before any hardware is touched.
HRESULT CQVGlowmarkUSB::RunTestOperation(int32_t test) {
    switch (test) {
        case 0: return TestVoltages();
        case 1: return TestSRAM();
        case 2: return TestEEPROM();
        case 3: return WrapTest();
        case 5: return TestMonoMotors();
        case 6: return TestSlitMotors();
        case 7: return TestPolarizerMotors();
        case 8: return TestFilterWheelMotors();
        case 9: return TestSampleChangerMotor();
        case 10: return TestShutters();
        case 11: return TestSourceMirror();
        case 12: return TestAnalog();
        case 13: return ProgramBoard();
        default: return E_FAIL;
    }
}

// The board number is left unnamed because the list built above holds a single board, so the test
// id alone decides what runs.
HRESULT CQVGlowmarkUSB::RunTest(int32_t, int32_t test) {
    return RunBoardTest([&] { return RunTestOperation(test); });
}

// --- voltages -----------------------------------------------------------------------------------

HRESULT CQVGlowmarkUSB::TestVoltages() {
    ReportTaggedText("Voltage Tests");
    FramedStatus("Glowmark4 Main Board Voltage Checks");
    ReadOut("Select I2C Mux Channel 0", 1);
    // Comes before the other I2C traffic so that everything below runs with mux channel 0
    // selected.
    SelectI2CChannel(0x70, 0, 10);
    StatusLine("LM80 - SYSTEM MONITOR Input Checks", "LM80 - SYSTEM MONITOR Input Checks", 1);
    ReadOut("Intialize the LM80", 1);
    InitI2CDevice(0x28);
    uint8_t config[2] = {0x05, 0x24};
    WriteI2C(0x28, config, 2);
    Pause(2000);
    uint8_t first = 0, second = 0;
    ReadI2CPair(0x21, &first, &second);
    // The revision is the high nibble of the second byte: 0x13 gives 1. Both bytes start at zero,
    // which stands for revision 0. It only affects the scale of the +24 V rail below.
    const int32_t revision = second >> 4;
    struct Rail {
        const char* name;
        double perCount, expected, lower, upper;
    };
    // Rows are in register order, since row n is read from register 0x20 + n, and rows 0 and 6 get
    // special treatment in the loop, so they can't be reordered freely. The scale of the +24 V row
    // depends on the revision: a count of 160 means about 24.07 V from revision 1 on, but about
    // 22.01 V on revision 0, which would fall below the limit.
    const Rail rails[7] = {
        {"+ 5.0 VDC", 7.68 / 255, 5.0, 4.84, 5.16},
        {"+ 3.3 VDC", 5.12 / 255, 3.3, 3.25, 3.35},
        {"+ 1.8 VDC", 2.56 / 255, 1.8, 1.7, 1.9},
        {"+24.0 VDC", revision >= 1 ? 38.36416 / 255 : 35.072 / 255, 24.0, 23.0, 25.0},
        {"+18.0 VDC", 28.16 / 255, 17.64, 17.44, 18.84},
        {"+15.0 VDC", 28.16 / 255, 15.5, 15.0, 16.0},
        {"-15.0 VDC", 2.56 / 255, -15.5, -16.0, -15.0},
    };
    HRESULT result = S_OK;
    double five = 0;
    // Share of the +5 V rail in the divider that brings the -15 V rail into the monitor's positive
    // range: 49.9 / 59.9, about 0.833. The negative rail contributes the remaining 0.167.
    const double k = 49.9 / (49.9 + 10.0);
    for (int n = 0; n < 7 && !Aborting(); ++n) {
        uint8_t count = 0;
        ReadI2CRegister(0x28, uint8_t(0x20 + n), &count);
        double measured = count * rails[n].perCount;
        double resolution = rails[n].perCount;
        // Kept for the last row, whose result depends on the measured +5 V and not on its nominal
        // value. Row 0 must therefore be read before row 6.
        if (n == 0) five = measured;
        if (n == 6) {
            // Solves input = five * k + rail * (1 - k) for the rail. With five at 5.0 V and a
            // count of 157, the input is 1.576 V and the rail comes out at about -15.51 V. One
            // count is magnified by the same division, from 0.010 V to about 0.060 V, so the
            // resolution is rescaled too.
            measured = (five * k - measured) / (k - 1);
            resolution = rails[n].perCount / (1 - k);
        }
        ReadOut(rails[n].name);
        // The limits are widened by two and a half counts on each side to allow for the coarse
        // 8-bit reading: the +5 V rail is accepted from about 4.765 to 5.235 V. Results are OR-ed
        // together, so one failure sticks while the remaining rails are still measured.
        result |= CheckMeasuredValue(measured, rails[n].expected, rails[n].lower - 2.5 * resolution,
                                     rails[n].upper + 2.5 * resolution, "NULL", "NULL", 1, 5, 5);
        Pause(500);
    }
    m_strStatusText = "ADS7828 - MONITOR Input Checks";
    ReadOut(std::string(58, '*'), 0, 1);
    StatusLine("ADS7828 - MONITOR Input Checks", "ADS7828 - MONITOR Input Checks", 1);
    struct Channel {
        const char* name;
        double perCount, expected, lower, upper;
    };
    const Channel channels[8] = {
        {"HV_MONITOR", 2.5 / 4095, 0.1, 0.0, 0.2},
        {"HV_SOCKET", 2.5 / 4095, 0.1, 0.0, 0.2},
        {"+24.0 VDC", 27.5 / 4095, 24.0, 22.0, 26.0},
        {"+4.096 VDC", 5.0 / 4095, 4.096, 3.95, 4.25},
        {"HV_DAC_OUT", 5.0 / 4095, 0.1, 0.0, 0.2},
        {"+15.0 VDC", 27.5 / 4095, 15.5, 15.0, 16.0},
        {"REF I/O (ADS7828 Pin 10 Internal 2.5V Readout)", 2.5 / 4095, 2.5, 2.4, 2.6},
        {"D Gnd", 2.5 / 4095, 0.1, 0.0, 0.2},
    };
    // The row number is also the converter channel, so the table order matters here as well.
    // Scales are for 12-bit counts: 3574 on the +24 V row is about 24.0 V. These limits are used
    // as written, without widening.
    for (int c = 0; c < 8 && !Aborting(); ++c) {
        ReadOut(format("Select ADS7828 - IN%i:  %s", c, channels[c].name));
        double average = 0;
        // A read that failed has no voltage: it fails its check, whatever
        // the limits (several hold 0 V).
        const bool read = ReadADS7828Channel(0x48, c, &average, 5, false, 100) != 0;
        const double measured = read ? average * channels[c].perCount : std::nan("");
        result |= CheckMeasuredValue(measured, channels[c].expected,
                                     channels[c].lower, channels[c].upper, "NULL", "NULL", 1, 5, 5);
    }
    if (result != S_OK) Pause(100);
    return result;
}

// --- FIFO wrap ---------------------------------------------------------------------------------

HRESULT CQVGlowmarkUSB::WrapTest() {
    ReportTaggedText("Wrap Test");
    FramedStatus("Glowmark4 Main Board Wrap Test");
    Status("Wrap Test in Progress ....");
    HRESULT result = S_OK;
    uint8_t status = 0;
    // Request 39 at the end is the counterpart sent on each path, including the one where the
    // status read fails or returns a nonzero status.
    SendRequest(kAcquisition, 38, 0);
    if (ReadRequest8(kAcquisition, 26, 0, &status) != S_OK || status != 0) {
        result = E_FAIL;
    } else {
        int32_t errors = 0;
        uint8_t expected = 0;
        bool first = true;
        std::vector<uint8_t> buffer(512);
        // The expected first byte advances by 9 per transfer, and 9 is odd, so a full run of 256
        // transfers takes it through each of the 256 byte values once.
        for (int transfer = 1; transfer <= 256 && !Aborting(); ++transfer) {
            SendRequest(kAcquisition, 1, 0);
            uint8_t pipe[4] = {0, 0, 0, 0};
            uint32_t read = 0;
            HRESULT io = S_OK;
            // Cleared before each read so that data left from the previous transfer can't be
            // mistaken for new data.
            std::fill(buffer.begin(), buffer.end(), 0);
            // Two results have to be good: the one returned by the call and the one it stores in
            // io. A failed read marks the test failed but doesn't end the loop.
            if (FAILED(m_pBoardPort->ReadDeviceWithResult(kBulkRead, pipe, 4, buffer.data(),
                                                          uint32_t(buffer.size()), &read, &io)) ||
                FAILED(io))
                result = E_FAIL;
            if (first) {
                // The counter may start anywhere, so the first byte received sets the starting
                // point, and that one comparison always matches.
                expected = buffer[0];
                first = false;
            }
            for (int word = 0; word < 3; ++word) {
                // Only the low byte of the first three 4-byte words is checked, each 3 above the
                // one before, with wraparound at 256. Starting from 250 the words must read 250,
                // 253 and 0, and the next transfer must begin with 3.
                const uint8_t want = uint8_t(expected + 3 * word);
                const uint8_t got = buffer[size_t(4 * word)];
                if (got == want) continue;
                Status(format("Error - Expected: %3u   Received: %3u   +++Failed", want, got));
                Status("Check FIFO Data lines");
                ++errors;
                result = E_FAIL;
            }
            // Advances from the expected value, not from what was received, so a lost or repeated
            // word keeps showing up as errors in the transfers after it.
            expected = uint8_t(expected + 9);
            // Checked once per transfer, so up to 23 errors can be reported before the test gives
            // up.
            if (errors > 20) break;
        }
    }
    SendRequest(kAcquisition, 39, 0);
    return result;
}

// --- shutters and source mirror --------------------------------------------------------------------

HRESULT CQVGlowmarkUSB::TestShutters() {
    ReportTaggedText("Shutter Tests");
    Status("Shutter Tests");
    HRESULT result = S_OK;
    const char* names[2] = {"Excitation", "Emission"};
    // An abort is noticed only between shutters, so a shutter that was sent the open request is
    // also sent the close request.
    for (int s = 0; s < 2 && !Aborting(); ++s) {
        const struct {
            uint16_t index;
            const char *verify, *question, *passed, *failed;
        } steps[2] = {{3, "Verify the %s Shutter is Open", "Is the %s Shutter Open",
                       "Shutter is Open  - Passed", "Shutter Did Not Open  +++ Failed"},
                      {4, "Verify the %s Shutter is Closed", "Is the %s Shutter Closed",
                       "Shutter is Closed  - Passed", "Shutter Did Not Close  +++ Failed"}};
        for (const auto& step : steps) {
            SendRequest(kShutter, step.index, uint16_t(s));
            Status(format(step.verify, names[s]));
            const int32_t answer =
                QVErrorPrompt().Ask({kestrola::os::cp1252ToUtf16(format(step.question, names[s])),
                                     u"Diagnostics Shutter Message", MB_YESNO});
            // The operator's answer is the verdict; any reply other than Yes counts as a failure.
            if (answer == IDYES) {
                StatusLine(step.passed, step.passed, 1);
            } else {
                StatusLine(step.failed, step.failed, 1);
                result = E_FAIL;
            }
            Pause(1200);
        }
    }
    return result;
}

HRESULT CQVGlowmarkUSB::TestSourceMirror() {
    ReportTaggedText("Source Mirror Tests");
    Status("Source Mirror Tests");
    SendRequest(kSystem, 132, 0);
    uint8_t mirror = 0;
    // This value isn't judged: the loop reads the same request again after each move, and that
    // later value is the one tested.
    ReadRequest8(0xCF, 0, 0, &mirror);
    HRESULT result = S_OK;
    const struct {
        uint16_t index;
        uint8_t code;
        const char *passed, *failed;
        bool framed;
    } lamps[2] = {{27, 32, "Found Flash Lamp Mirror Position - PASSED",
                   "Flash Lamp Mirror Position not Found   +++ FAILED", true},
                  {28, 31, "Xenon Lamp Mirror Position - PASSED",
                   "Xenon Lamp Mirror Position not Found   +++ FAILED", false}};
    for (const auto& lamp : lamps) {
        bool ok = SendRequest(kAcquisition, lamp.index, 0) == S_OK;
        auto& clock = kestrola::os::currentClock();
        // Taken anew for each lamp, so a slow first move doesn't use up the time of the second.
        const auto deadline = clock.now() + m_MoveLimit;
        for (;;) {
            uint8_t busy = 0;
            if (ReadRequest8(kSystem, 6, 0, &busy) != S_OK) {
                ok = false;
                break;
            }
            if (busy != 1) break;
            // A mirror still moving at the limit, or left moving by an
            // abort, has not reached the position its sensors are read for.
            if (Aborting() || clock.now() >= deadline) {
                ok = false;
                break;
            }
            Pause(100);
        }
        // The call stands to the left of "&& ok" here and below so that it still runs after an
        // earlier failure; the other order would skip it.
        ok = ReadRequest8(0xCF, 0, 0, &mirror) == S_OK && ok;
        std::array<uint8_t, 64> list{};
        ok = Request(1, kSystem, 131, 0, list.data(), uint32_t(list.size())) == S_OK && ok;
        bool entry = false;
        // The list is read as 32 two-byte pairs. A pair holding this lamp's code followed by 0
        // fails the lamp.
        for (size_t i = 0; i + 1 < list.size(); i += 2)
            if (list[i] == lamp.code && list[i + 1] == 0) entry = true;
        uint8_t sensors = 0;
        ok = m_EzUsb.ReadMemory(0x8088, 1, &sensors, true) == S_OK && ok;
        // Counts how many of the two low sensor bits are set. Exactly one must be: 01 and 10 pass,
        // while 00 and 11 fail.
        const int bits = (sensors & 1) + ((sensors >> 1) & 1);
        const bool passed = ok && mirror == 0 && !entry && bits == 1;
        // The chosen literal becomes a temporary string, which the const reference keeps alive
        // until the end of this pass.
        const std::string& line = passed ? lamp.passed : lamp.failed;
        StatusLine(line, line, lamp.framed ? 1 : 0, lamp.framed ? 1 : 0);
        if (!passed) result = E_FAIL;
    }
    return result;
}

HRESULT CQVGlowmarkUSB::GetBoardAndTestDescription(int32_t board, int32_t test,
                                                  kestrola::com::BSTR* boardDescription,
                                                  kestrola::com::BSTR* testDescription) {
    const HRESULT hr = CQVControllerBase::GetBoardAndTestDescription(board, test, boardDescription, testDescription);
    std::u16string boardName;
    // The fallback is only for this board's token and only when the base lookup failed; otherwise
    // the base result goes back unchanged. The lookup here fetches just the board name, hence the
    // null for the test name.
    if (SUCCEEDED(hr) || board != kBoardToken || !ListedDescriptions(board, test, &boardName, nullptr))
        return hr;
    // Must hold the tests that RunTestOperation accepts but InitializeDiagnostics leaves out of
    // its list, under the same ids.
    static constexpr std::pair<int32_t, const char16_t*> unlisted[] = {{8, u"Filter Wheel Motor Tests"},
                                                                       {12, u"Analog Tests"}};
    return qvboardtests::DescribeUnlistedTest(hr, test, boardName, unlisted,
                                              boardDescription, testDescription);
}
