// The power-supply and TE board fixture controller: the board selection,
// the board and test lists, the dispatcher, the fixture's connection and
// its port, LM80, LM75, tachometer and SRAM tools.

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/diagnostics/noctane_fixture_ctrlr.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>

#include "hardware/support/com_error.h"
#include "hardware/support/component_dialog.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

using kestrola::com::Variant;

namespace {

using qvboardtests::text;
using qvboardtests::kRamTestRecords;

using TestEntry = CQVBoardTestName;

// Shared by the bare TE board and both completed assemblies. Each of these tokens falls to
// RunTest's default branch and so to RunTEBoardTest; a token added here needs a test there. Token
// 46 is kept out because it is offered only under a condition.
constexpr TestEntry kTEBoardTests[] = {{47, u"I2C Tests"},
                                       {48, u"Temperature DAC Tests"},
                                       {53, u"Differential Amplifier Gain Tests"},
                                       {54, u"Temperature Controller Tests"},
                                       {55, u"Temperature Fault Detection Tests"}};

}  // namespace

// Both variables start out with the same path, but each keeps its own token. FirmwareImagePath
// reads the firmware one back through its token, so a later change of the variable counts there.
CQVNoctaneFixtureCtrlr::CQVNoctaneFixtureCtrlr(const qvstream& stream) : CQVNoctane(stream) {
    // Both folders default to the user's download folder.
    const std::string folder = DownloadFolder();
    const Variant path(kestrola::os::utf8ToUtf16(folder));
    AddDiagnosticVariable(&m_firmwarePathToken, u"CCD_USB_BOARD Firmware Path", path, 0);
    AddDiagnosticVariable(&m_tableFilePathToken, u"Table File Path", path, 0);
}

// Once the base destructor runs, this class's members are gone and virtual calls no longer reach
// its overrides, so stopping the worker cannot be left to it.
CQVNoctaneFixtureCtrlr::~CQVNoctaneFixtureCtrlr() {
    // The tests use this class's members: the worker ends first.
    StopDiagnosticWorker();
}

HRESULT CQVNoctaneFixtureCtrlr::AddDiagnosticVariable(int32_t* token,
                                                      std::u16string_view description,
                                                      const kestrola::com::VARIANT& value,
                                                      int32_t type) {
    m_nVariableTokenBase = 0x20000;
    return CQVControllerBase::AddDiagnosticVariable(token, description, value, type);
}

// The fixture's own command handling gets the first look. When it returns true the command is
// finished and S_OK is the answer; everything else goes on to CQVNoctane.
HRESULT CQVNoctaneFixtureCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (SendFixtureDiagnosticCommand(cmd, in, m_bFixtureListBuilt)) return S_OK;
    return CQVNoctane::SendCommandEx(cmd, in);
}

// The code is read from the registry on each call. An absent or empty one matches nothing, not
// even an empty entry, and the equal-length check keeps the loop's index inside both strings.
bool CQVNoctaneFixtureCtrlr::accessCodeMatches(const std::u16string& typed) const {
    const auto code = kestrola::os::regGetString(HKEY_CURRENT_USER, kSettingsKey,
                                                 u"ServiceAccessCode");
    if (!code || code->empty() || typed.size() != code->size()) return false;
    for (size_t i = 0; i < typed.size(); ++i) {
        // std::tolower is defined only for values an unsigned char can hold, so folding stops at
        // ASCII: 'a' matches 'A', while a character from 128 up must be identical.
        const auto lower = [](char16_t c) {
            return c < 128 ? static_cast<char16_t>(std::tolower(static_cast<int>(c))) : c;
        };
        if (lower(typed[i]) != lower((*code)[i])) return false;
    }
    return true;
}

// Runs the operator's selection, starts the worker and then builds the lists. A cancelled
// selection still gives S_OK, with one board that has token 5, no description and no tests, and
// without starting a worker. If the worker does not start, the list is left empty and the result
// is E_FAIL.
HRESULT CQVNoctaneFixtureCtrlr::InitializeDiagnostics(VARIANT_BOOL* successful) {
    // The queue's restart of a worker an abort ended: the worker alone,
    // the unit and its lists stay.
    if (m_bRestartingWorker) return StartDiagnosticWorker();
    if (successful) *successful = static_cast<VARIANT_BOOL>(-1);
    // The selection dialog, again while the TE board's known-good supply
    // is not confirmed.
    int32_t answer = kQVDialogSkipped;
    std::u16string typed;
    for (;;) {
        // Each round starts with an empty entry, so a code typed before a "No" to the supply
        // question does not carry over; only the last round's text is compared.
        typed.clear();
        QVComponentDialogRequest request;
        request.name = kSelectionDialog;
        request.texts[u"Caption"] = u"Noctane TE/Power Supply Test Fixture Board Selection";
        request.texts[u"220"] = u"Test Power Supply Board Without Shutter (731862)";
        request.texts[u"221"] = u"Test Power Supply Board With Shutter (731875)";
        request.texts[u"224"] = u"Test Noctane Thermo-Electric Cooler (TE) Board (731903)";
        request.texts[u"222"] = u"Test Completed Power Supply Assembly without Shutter (629147-NS)";
        request.texts[u"223"] = u"Test Completed Power Supply Assembly with Shutter (629147-WS)";
        // Each "AccessCode" action replaces the text with at most its first ten characters. Since
        // the lengths must agree, a registry code has to be ten characters or shorter to match.
        request.act = [&typed](const std::u16string& action, const std::u16string& argument) {
            if (action == u"AccessCode") typed = argument.substr(0, 10);
            return std::u16string();
        };
        answer = QVErrorPrompt().RunComponentDialog(request);
        // Relies on the Selection values being contiguous from 220 to 224. Any answer outside that
        // range counts as no choice and ends the loop.
        const bool chosen = answer >= kPowerSupplyNoShutter && answer <= kTEBoard;
        if (!chosen) break;
        m_boardSelection = answer;
        if (answer != kTEBoard) break;
        QVPromptRequest question;
        question.text = u"Has a Known Good Power Supply Board Without Shutter (731862)\t\t\t\t\n"
                        u"Been Attached to the Test Fixture ?";
        question.boxType = 4;  // Yes and No
        if (QVErrorPrompt().Ask(question) == 6) break;  // IDYES
    }
    const bool chosen = answer >= kPowerSupplyNoShutter && answer <= kTEBoard;
    // Must come before buildBoards, which reads the flag to decide whether test 46 is added. It is
    // set afresh by every selection, so an earlier match does not last.
    m_bRepetitiveOffered = accessCodeMatches(typed);
    // The worker is started outside the diagnostics lock, which it takes.
    const bool started = !chosen || SUCCEEDED(StartDiagnosticWorker());
    // Held until the return, so clearing the old list, filling the new one and resetting the
    // cursor happen under a single hold of the lock.
    const auto lock = LockDiagnostics();
    ClearBoardList();
    if (!started) return E_FAIL;
    if (chosen)
        buildBoards();
    else
        PutBoard(5, u"");
    // Taken after the last PutBoard, so the cursor refers to the finished list and not to an entry
    // that ClearBoardList removed.
    m_BoardCursor = m_Boards.begin();
    m_bFixtureListBuilt = true;
    return S_OK;
}

// Needs m_boardSelection and m_bRepetitiveOffered already set, and is called with the diagnostics
// lock held. RunTest ignores the board token, so a test token runs the same code on whichever
// board it is listed: 6 is CheckOnBoardVoltages under all of its titles.
void CQVNoctaneFixtureCtrlr::buildBoards() {
    const int32_t s = m_boardSelection;
    auto board = [this](int32_t token, const char16_t* description,
                        std::initializer_list<TestEntry> tests) {
        return &PutBoard(token, description, {tests.begin(), tests.size()});
    };
    // The TE boards are created with an empty test list and filled here, which lets one table
    // serve three selections. A test added after this call is listed behind the five.
    auto addTE = [](CQVBoardDiagnostic* b) {
        for (const TestEntry& t : kTEBoardTests) b->AddTest(t.token, t.description);
    };
    // The two units with a shutter answer at 0x29, the others use 0x28: selection 223 gives 0x29,
    // selection 224 gives 0x28.
    m_uutLM80Address = (s == kPowerSupplyShutter || s == kAssemblyShutter) ? 0x29 : 0x28;
    switch (s) {
        case kPowerSupplyNoShutter:
            board(5, u"Noctane Power Supply Without Shutter",
                  {{0, u"Self Diagnostics"},
                   {6, u"Check On Board Voltages"},
                   {7, u"Fan Tachometer Test"}});
            break;
        case kPowerSupplyShutter: {
            auto* b = board(5, u"Noctane Power Supply With Shutter",
                            {{0, u"Self Diagnostics"},
                             {6, u"Voltage Monitor Tests"},
                             {7, u"Fan Tachometer Test"},
                             {8, u"Shutter Test"}});
            if (m_bRepetitiveOffered) b->AddTest(46, u"Repetitive Shutter Test");
            break;
        }
        case kAssemblyNoShutter:
        case kAssemblyShutter: {
            board(0, u"Test Fixture Diagnostics", {{0, u"T.F. Self Diagnostics"}});
            if (s == kAssemblyNoShutter)
                board(1, u"Power Supply Board Diaignostics", {{6, u"Check On Board Voltages"}});
            else
                board(1, u"Power Supply Board Diaignostics",
                      {{6, u"Check On Board Voltages"}, {8, u"Shutter Test"}});
            auto* te = board(5, u"TE Board Diagnostics", {});
            addTE(te);
            if (s == kAssemblyShutter && m_bRepetitiveOffered)
                te->AddTest(46, u"Repetitive Shutter Test");
            break;
        }
        case kTEBoard: {
            board(0, u"Test Fixture Diagnostics",
                  {{0, u"T.F. Self Diagnostics"},
                   {6, u"T.F. Power Supply Board Voltage Monitor Tests"}});
            addTE(board(5, u"TE Board Diagnostics", {}));
            break;
        }
        default:
            break;
    }
}

HRESULT CQVNoctaneFixtureCtrlr::GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description) {
    return CQVControllerBase::GetFirstBoard(boardToken, description);
}

HRESULT CQVNoctaneFixtureCtrlr::StartTest(int32_t board, int32_t test) {
    // The base's queue takes it; a worker an abort ended comes back with
    // its abort flag cleared, so an abort drops only what was queued then.
    m_bRestartingWorker = true;
    // While the flag is up, an InitializeDiagnostics call made from inside the base's StartTest
    // takes the short path: no selection dialog and no rebuilt list, only a new worker.
    const HRESULT hr = CQVControllerBase::StartTest(board, test);
    m_bRestartingWorker = false;
    return hr;
}

bool CQVNoctaneFixtureCtrlr::aborted() {
    bool abort = false;
    GetAbortFlags(&abort, nullptr);
    return abort;
}

// Runs one test by its token, releases the fixture and then reports the overall verdict with the
// elapsed time. Only S_OK passes; another success code such as S_FALSE is reported as failed.
HRESULT CQVNoctaneFixtureCtrlr::RunTest(int32_t /*board*/, int32_t test) {
    auto& clock = kestrola::os::currentClock();
    const auto start = clock.now();
    ReportTestResult(kDiagnosticsVersion, kDiagnosticsVersion, 1, 1);
    HRESULT status = E_FAIL;
    // portTransfer and the tachometer calls throw _com_error on a failed request, so the tests
    // need not check every register access. The exception is turned into a failure status here,
    // and the release below still runs.
    try {
        switch (test) {
            case 0:
                status = RunSelfDiagnostics();
                break;
            case 1:
                status = CycleFixtureLED();
                break;
            case 6:
                status = CheckOnBoardVoltages();
                break;
            case 7:
                status = RunFanTachometerTest();
                break;
            case 8:
                status = RunShutterTest();
                break;
            case 46:
                status = RunRepetitiveShutterTest();
                break;
            default:
                status = RunTEBoardTest(test);
                break;
        }
    } catch (const _com_error& error) {
        // A rejected transfer ends the test; it is reported failed rather
        // than left without a verdict.
        status = FAILED(error.Error()) ? error.Error() : E_FAIL;
        ReportTestResult(kDiagnosticsVersion, "USB/I2C Transfer Failed   +++ FAILED", 1, 0);
    }
    // Comes before the abort check, so an aborted test leaves its outputs released too. The time
    // this takes is part of the reported duration.
    ReleaseFixtureOutputs();
    // duration_cast drops the fraction: a test of 2.9 seconds is reported as 2.
    const auto seconds = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count());
    // An aborted test returns its status but gets no overall verdict, neither passed nor failed.
    if (aborted()) return status;
    const bool passed = status == S_OK;
    CQVControllerBase::ReportTestResult(passed ? 1 : 0, passed ? 1 : 0, seconds);
    return status;
}

// Each register is read first so that bits outside the mask keep their state. 0x90 loses bits 0 to
// 3, 0xB0 bits 0 to 4, and 0xB1 bit 0 and bits 4 to 7: 0xF3 read from 0xB1 is written back as
// 0x02. The first transfer that throws ends the whole sequence. Nothing is reported then, so the
// verdict of the test that has just ended stays as it was.
void CQVNoctaneFixtureCtrlr::ReleaseFixtureOutputs() {
    try {
        uint8_t value = 0;
        if (SUCCEEDED(ReadPortRegister(0x90, &value))) WritePortRegister(0x90, value & 0xF0);
        if (SUCCEEDED(ReadPortRegister(0xB0, &value))) WritePortRegister(0xB0, value & 0xE0);
        if (SUCCEEDED(ReadPortRegister(0xB1, &value))) WritePortRegister(0xB1, value & 0x0E);
        StopTachometerSimulator();
        selectBranch(0);
        const uint8_t zero[2] = {0, 0};
        I2CWriteTwoBytes(0x0C, zero);
    } catch (const _com_error&) {
        // The fixture does not answer: nothing left to switch.
    }
}

// --- connection -----------------------------------------------------------------------

HRESULT CQVNoctaneFixtureCtrlr::ConnectToFixture() {
    // A line with one blank line before and one after.
    auto framed = [this](const std::string& line) {
        ReportText(" ");
        ReportText(line);
        ReportText(" ");
    };
    // Looks for the main program first and for the boot loader only if that does not appear. In
    // the loader case every step depends on the one before, and a failure skips the rest and
    // leaves through the shared "Main Program Not Running" exit.
    auto connect = [&]() -> HRESULT {
        uint16_t product = kProductId;
        if (WaitForDevice(kProductId, 5) == 0) {
            product = kLoaderProductId;
            if (WaitForDevice(kLoaderProductId, 5) == 0) {
                framed("Couldn't Connect to the Fixture");
                return E_FAIL;
            }
        }
        // Attaches to whichever product answered. In the loader case a second Renumerate follows
        // below, because the board comes back under another product ID once the main program runs.
        if (FAILED(m_board.Renumerate(product, 0))) return E_FAIL;
        if (product == kProductId) {
            GetProductString();
            ReportText("Found Noctane PSU Test Fixture Device ID");
            return S_OK;
        }
        // Only the boot loader answers: its RAM and EEPROM checked, then
        // the main program downloaded.
        bool running = TestUnprogrammedBoard() == S_OK;
        if (running) {
            ReportText("Attempting to Download the Main Program");
            const std::string image = FirmwareImagePath();
            running = SUCCEEDED(LocateFirmwareFile(image));
            if (running) {
                // A failed download leaves through the catch below, so the success line is printed
                // only after a download that went through.
                qvboardtests::check(m_board.DownloadHexFile(image));
                ReportText("Main Program Download Successful");
                if (WaitForDevice(kProductId, 60) == 0) {
                    framed(text("Couldn't Connect to the Fixture - Product ID: %#0.4x", unsigned(kProductId)));
                    running = false;
                }
            }
        }
        // The short circuit matters: the main product is attached only if every step before
        // succeeded.
        if (!running || FAILED(m_board.Renumerate(kProductId, 500))) {
            ReportText("Main Program Not Running");
            return E_FAIL;
        }
        SetDeviceName("USB:,QVUSB_PROD_ID_NOCTANE_FIXTURE,");
        ReportText("Main Program is Running");
        return S_OK;
    };
    HRESULT result = E_FAIL;
    // A _com_error from any step ends here as a status, and a success code inside it is replaced
    // by E_FAIL. Callers therefore have to check the result; no such exception tells them that the
    // fixture is missing.
    try {
        result = connect();
    } catch (const _com_error& error) {
        result = FAILED(error.Error()) ? error.Error() : E_FAIL;
    }
    if (result != S_OK) ReportText("Failed to Download Test Software");
    return result;
}

// Reads the variable on every call, so a changed folder counts from the next download on. The
// download folder is used when the variable cannot be read, is not a string or is empty.
std::string CQVNoctaneFixtureCtrlr::FirmwareImagePath() {
    Variant folder;
    std::string path = DownloadFolder();
    if (SUCCEEDED(GetVariable(m_firmwarePathToken, &folder, nullptr, nullptr)) &&
        folder.vt == VT_BSTR && folder.bstrVal && *folder.bstrVal)
        path = kestrola::os::utf16ToUtf8(folder.bstrVal);
    // "/fw" and "/fw/" both give "/fw/NoctaneFixture.hex". An empty path gets no slash, since that
    // would turn the bare file name into one in the root directory.
    if (!path.empty() && path.back() != '/') path += '/';
    return path + kFirmwareFile;
}

// --- port registers ------------------------------------------------------------------

namespace {

// The low 16 bits of a value truncated toward zero, for any finite value
// (an integer conversion of one past the integers' range is undefined);
// not a number gives 0.
uint16_t LowSixteenBits(double value) {
    if (!std::isfinite(value)) return 0;
    // fmod keeps the sign of its first operand, so a negative rest is moved up by 65536. 65537.9
    // gives 1, and -1.5 is truncated to -1 and gives 65535.
    double low = std::fmod(std::trunc(value), 65536.0);
    if (low < 0) low += 65536.0;
    return static_cast<uint16_t>(low);
}

}  // namespace

// Moves one byte, with 9 as the third argument for a read (direction 1) and 10 for a write.
// Failure is always thrown, so a status that comes back from here, or from the two register
// functions built on it, is a success code.
HRESULT CQVNoctaneFixtureCtrlr::portTransfer(uint8_t direction, uint8_t reg, uint8_t* value) {
    uint32_t transferred = 0;
    const HRESULT hr = m_board.VendorRequestEx(direction, 0xB2, direction ? 9 : 10, reg, value, 1,
                                               &transferred);
    if (FAILED(hr)) throw _com_error(hr);
    // A read that brought no byte has no value: taken as 0 it would clear
    // the register's other outputs when bits are set in it.
    if (direction == 1 && transferred < 1) throw _com_error(E_FAIL);
    return hr;
}

HRESULT CQVNoctaneFixtureCtrlr::ReadPortRegister(uint8_t reg, uint8_t* value) {
    return portTransfer(1, reg, value);
}

HRESULT CQVNoctaneFixtureCtrlr::WritePortRegister(uint8_t reg, uint8_t value) {
    return portTransfer(0, reg, &value);
}

// Only a flag of exactly 1 sets the bits; any other value clears them, whereas
// SetControlPortBitsSlowly sets them for every nonzero flag. With 0x0C in the register and mask
// 0x03, flag 1 writes 0x0F and flag 0 writes 0x0C.
HRESULT CQVNoctaneFixtureCtrlr::SetControlPortBits(uint8_t reg, uint8_t mask, int32_t flag) {
    uint8_t value = 0;
    HRESULT status = ReadPortRegister(reg, &value);
    value = flag == 1 ? (value | mask) : (value & ~mask);
    // S_OK is 0, so the OR of the two statuses is S_OK only when both are.
    return status | WritePortRegister(reg, value);
}

// Changes the masked bits one at a time from bit 0 upward, waiting before each, so that they do
// not switch together. The register is written in all eight rounds, with an unchanged value for
// bits outside the mask. Mask 0x05 with waitMs 100 waits twice, 200 ms in all.
HRESULT CQVNoctaneFixtureCtrlr::SetControlPortBitsSlowly(uint8_t reg, uint8_t mask, int32_t flag,
                                                         int32_t waitMs) {
    uint8_t value = 0;
    HRESULT status = ReadPortRegister(reg, &value);
    for (int bit = 0; bit < 8; ++bit) {
        const uint8_t b = static_cast<uint8_t>(1u << bit);
        if (mask & b) {
            value = flag != 0 ? (value | b) : (value & ~b);
            Wait(waitMs);
        }
        status |= WritePortRegister(reg, value);
    }
    return status;
}

// Register 0xB1 cycles through four values (0x10, 0x20, 0x40, 0x80) and 0xA0 through three (0xDF,
// 0xBE, 0x7C). Twelve rounds let both finish whole cycles, three and four of them. Both registers
// are written whole, without a read, so their other bits are overwritten as well.
HRESULT CQVNoctaneFixtureCtrlr::WalkFixtureLeds() {
    uint8_t a = 0x10, c = 0xDF;
    for (int i = 0; i < 12; ++i) {
        WritePortRegister(0xB1, a);
        a = static_cast<uint8_t>(a << 1);
        if (a == 0) a = 0x10;
        WritePortRegister(0xA0, c);
        c = static_cast<uint8_t>(c << 1);
        if ((c & 0xF0) == 0xF0) c = 0xDF;
        Wait(100);
    }
    // The resting levels are opposite: 0xA0 is walked with a low bit in its upper half and ends
    // all high, 0xB1 with a high bit and ends all low.
    WritePortRegister(0xA0, 0xFF);
    return WritePortRegister(0xB1, 0x00);
}

// --- LM80, LM75, tachometer -------------------------------------------------------------

bool CQVNoctaneFixtureCtrlr::InitializeLM80(uint16_t address) {
    // Pairs of register and value, sent in this order. Register 0x00 appears twice, so swapping
    // its entries would leave 0x08 in it and not 0x03.
    static constexpr uint8_t kSetUp[5][2] = {
        {0x00, 0x08}, {0x00, 0x03}, {0x03, 0xFF}, {0x04, 0xFB}, {0x05, 0x14}};
    bool ok = true;
    // The write stands to the left of &&, so all five pairs are sent even after one has failed;
    // the other way round, the first failure would skip the rest.
    for (const auto& pair : kSetUp) ok = I2CWriteTwoBytes(static_cast<uint8_t>(address), pair) && ok;
    Wait(2000);
    return ok;
}

// Takes two transfers: one writes the register number to the chip, the next reads a byte from the
// register selected. The result is true whenever the function returns at all, so it tells a caller
// nothing about the value read.
bool CQVNoctaneFixtureCtrlr::ReadLM80Register(uint16_t address, uint8_t reg, uint8_t* value,
                                              bool trace) {
    if (trace) ReportTestLine(m_strReportHeading, text("Select LM80 register %#x", reg));
    uint8_t select = reg;
    CheckedI2C(0, static_cast<uint8_t>(address), &select, 1);
    uint8_t byte = 0;
    CheckedI2C(1, static_cast<uint8_t>(address), &byte, 1);
    *value = byte;
    if (trace)
        ReportTestLine(m_strReportHeading,
                       text("LM80 register %#x contained data %#x", reg, unsigned(byte)));
    return true;
}

// Passes from 15.0 to 40.0 degrees Celsius, both limits included. The multiplexer is switched to
// branch 1 before the first transfer to 0x49, and the pointer byte 0 is written before the two
// data bytes are read.
HRESULT CQVNoctaneFixtureCtrlr::RunLM75Test() {
    const std::string title = "3.5.8) LM75 Test";
    ReportTestResult(title, "3.5.8.1) Read the LM75 and verify that it is within Limits", 1, 0);
    selectBranch(1);
    uint8_t pointer = 0;
    CheckedI2C(0, 0x49, &pointer, 1);
    uint8_t bytes[2] = {0, 0};
    CheckedI2C(1, 0x49, bytes, 2);
    // Nine bits, two's complement, half degrees.
    int32_t raw = (bytes[0] << 1) | (bytes[1] >> 7);
    // Bit 8 is the sign. Bytes 0x19 0x80 give 51, or 25.5 degrees; 0xFF 0x80 give 511, which
    // becomes -1, or -0.5 degrees.
    if (raw & 0x100) raw -= 0x200;
    const double celsius = raw * 0.5;
    const bool good = celsius >= 15.0 && celsius <= 40.0;
    ReportTestLine(title, text("Verify that the temperature is between 15%cC and 40%cC", 0xB0, 0xB0));
    ReportTestResult(title,
                     text("Temperature: %.2f%cC %.2f%cF  - %s", celsius, 0xB0,
                          celsius * 9 / 5 + 32, 0xB0, good ? "PASSED" : "+++FAILED"),
                     1, 0);
    return good ? S_OK : E_FAIL;
}

// Turns a frequency into a 16-bit timer reload, with two timer periods to each output cycle. At
// 1000 Hz the 4 MHz clock needs 2000 counts per half cycle, so the reload is 65536 - 2000 = 63536.
// The count fits 16 bits only from about 30.5 Hz up; below that the reload wraps round.
HRESULT CQVNoctaneFixtureCtrlr::SetTachometerSimulator(double hertz) {
    uint8_t port = 0;
    ReadPortRegister(0xB1, &port);
    // The third byte is the present content of port 0xB1 with bit 1 set, which keeps the port's
    // other bits as they are. The second byte also enters the clock formula below, so the two must
    // stay in step: 0 gives 4 MHz, 1 would give 16 MHz.
    uint8_t data[10] = {5, 0, static_cast<uint8_t>(port | 0x02), 2, 2, 1, 0, 0, 0, 0};
    const double clock = 48'000'000.0 / (12.0 / (3 * data[1] + 1));
    // No timer reload gives a frequency that is not above 0.
    if (!(hertz > 0) || !std::isfinite(hertz)) return E_INVALIDARG;
    const uint16_t reload = LowSixteenBits(65536.0 - clock / (2 * hertz));
    uint32_t transferred = 0;
    const HRESULT hr = m_board.VendorRequestEx(0, 0xB2, 0xD2, reload, data, sizeof data, &transferred);
    if (FAILED(hr)) throw _com_error(hr);
    return hr;
}

HRESULT CQVNoctaneFixtureCtrlr::StopTachometerSimulator() {
    uint8_t data = 0;
    uint32_t transferred = 0;
    const HRESULT hr = m_board.VendorRequestEx(0, 0xB2, 0xD4, 0, &data, 1, &transferred);
    if (FAILED(hr)) throw _com_error(hr);
    return hr;
}

// Evaluates a fifth-degree polynomial, lowest coefficient first, and takes the offset off the
// result in degrees. With c = {1, 2, 0, 0, 0, 0}, count 10 and offset 0.5 the result is 20.5.
double CQVNoctaneFixtureCtrlr::CountsToTemperature(uint16_t count, const double c[6], double offset) {
    const double x = count;
    double power = 1, sum = 0;
    for (int i = 0; i < 6; ++i) {
        sum += c[i] * power;
        power *= x;
    }
    return sum - offset;
}

// Here the offset is in counts and is subtracted after the sum has been cut to 16 bits. A sum of
// 100.9 with offset 30 gives 70; a sum of 10 with offset 20 wraps to 65526.
uint16_t CQVNoctaneFixtureCtrlr::TemperatureToCounts(int32_t temperature, const double c[6],
                                                     uint16_t offset) {
    const double x = temperature;
    double power = 1, sum = 0;
    for (int i = 0; i < 6; ++i) {
        sum += c[i] * power;
        power *= x;
    }
    return static_cast<uint16_t>(LowSixteenBits(sum) - offset);
}

// --- SRAM ------------------------------------------------------------------------------

HRESULT CQVNoctaneFixtureCtrlr::sramPasses() {
    // kTo is the last address tested, not one past it. The blocks start at 0x2000 and end with the
    // one at 0xCF00, 176 in all; both bounds have to stay on block edges.
    constexpr uint32_t kFrom = 0x2000, kTo = 0xCFFF, kBlock = 256;
    HRESULT status = S_OK;
    std::vector<uint8_t> block(kBlock), back(kBlock);
    // Reports every differing byte and goes on, so one pass lists all bad addresses. It only ever
    // sets the status to E_FAIL, and a later good block cannot clear it.
    auto compare = [&](uint32_t at) {
        for (uint32_t j = 0; j < kBlock; ++j) {
            if (block[j] == back[j]) continue;
            ReportTestLine(text("ERROR! SRAM@0x%04X, Set to 0x%02X, Read 0x%02X ", at + j,
                                unsigned(block[j]), unsigned(back[j])),
                           text("SRAM_READ={ADDRESS:0x%x;ReadVal:0x%x;ExpVal:0x%x}", at + j,
                                unsigned(back[j]), unsigned(block[j])));
            status = E_FAIL;
        }
    };
    // A refused request has no bytes to compare: it ends the test.
    auto write = [&](uint32_t at) {
        qvboardtests::check(
            m_board.WriteMemory(static_cast<uint16_t>(at), kBlock, block.data(), true));
    };
    auto read = [&](uint32_t at) {
        qvboardtests::check(
            m_board.ReadMemory(static_cast<uint16_t>(at), kBlock, back.data(), true));
        compare(at);
    };
    // The whole range is filled before any of it is read back. A mismatch lets the current pattern
    // finish but skips the remaining ones; the increment passes further down run regardless.
    for (uint8_t pattern : {0x00, 0xFF, 0x55, 0xAA}) {
        if (aborted() || status != S_OK) break;
        const std::string title =
            text("SRAM Test 0x%04X-0x%04X [0x%04X]", kFrom, kTo, unsigned(pattern));
        ReportText(title);
        ReportTestResult(title, title, 0, 0);
        std::fill(block.begin(), block.end(), pattern);
        for (uint32_t at = kFrom; at < kTo && !aborted(); at += kBlock) write(at);
        ReportText(text("Reading RAM 0x%04X-0x%04X", kFrom, kTo));
        for (uint32_t at = kFrom; at < kTo && !aborted(); at += kBlock) read(at);
    }
    // The two passes swap the roles of even and odd bytes, so each cell holds its address's high
    // byte once and its low byte once. For the block at 0x2100, pass 1 starts 21 01 21 03 and pass
    // 2 starts 00 21 02 21. Each block is read back right after it is written.
    for (int n = 1; n <= 2 && !aborted(); ++n) {
        ReportText(text("SRAM Test 0x%04X-0x%04X Increment Pattern %d", kFrom, kTo, n));
        for (uint32_t at = kFrom; at < kTo && !aborted(); at += kBlock) {
            for (uint32_t j = 0; j < kBlock; ++j) {
                const bool even = j % 2 == 0;
                const uint8_t high = static_cast<uint8_t>(at >> 8);
                const uint8_t own = static_cast<uint8_t>((at + j) & 0xFF);
                block[j] = (even == (n == 1)) ? high : own;
            }
            write(at);
            read(at);
        }
    }
    return status;
}

// Replaces the fixture's main program with the RAM test program, runs the passes and loads the
// main program again. The board has a different product ID under each program, hence a Renumerate
// after each download. The reload is tried whatever the passes gave, because the other tests need
// the main program.
HRESULT CQVNoctaneFixtureCtrlr::TestSRAM() {
    m_board.DownloadFirmwareRecords(kRamTestRecords, false, 0);
    Wait(3000);
    m_board.Renumerate(kRamTestProductId, 500);
    HRESULT status = S_OK;
    std::exception_ptr refused;
    try {
        status = sramPasses();
    } catch (const _com_error&) {
        refused = std::current_exception();  // raised after the main program is back
    }
    // The passes can stop early on an abort with S_OK, which must not count as a pass. A mismatch
    // already found keeps its E_FAIL.
    if (aborted() && status == S_OK) status = E_ABORT;
    // The fixture's main program back.
    const std::string image = FirmwareImagePath();
    // A cancelled prompt for the file fails the test.
    const HRESULT restored =
        FAILED(LocateFirmwareFile(image)) ? E_FAIL : m_board.DownloadHexFile(image);
    if (SUCCEEDED(restored)) {
        Wait(3000);
        m_board.Renumerate(kProductId, 500);
    }
    // The order sets which failure the caller sees: first the refused memory request, then a
    // failed reload, and last the result of the patterns.
    if (refused) std::rethrow_exception(refused);
    if (FAILED(restored)) return restored;
    return status;
}

bool CQVNoctaneFixtureCtrlr::askSwitches(const char16_t* question) {
    QVPromptRequest request;
    request.text = question;
    request.boxType = 1;  // OK and Cancel
    // This 1 is the OK button's answer, not the box type above. Any other answer, Cancel included,
    // gives false.
    return QVErrorPrompt().Ask(request) == 1;
}
