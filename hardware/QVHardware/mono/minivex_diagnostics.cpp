// Board diagnostics of the Minivex spectrometer: the motor-controller board
// (token 7) with its SRAM, EEPROM and FPGA tests, the grating and filter
// motors' rotation counts, the USB hub test through a removable drive and
// the EEPROM programming of the boot loader and the instrument firmware.
// The tests run on the controller base's worker under the command lock, so
// they never share the request packet with a device command. Every wait
// goes through the clock and ends at a limit; a board transfer that fails
// ends the running test as failed instead of leaving the worker.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/mono/minivex_controller.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/removable_drives.h"
#include "hardware/QVHardware/usb_ccd/byte_record.h"
#include "hardware/support/com_error.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

namespace fs = std::filesystem;

// AddDiagnosticVariable puts this value into the base's m_nVariableTokenBase before it hands each
// variable on.
constexpr int32_t kVariableTokenBase = 0x80000;

// These numbers are the test tokens of the interface. InitializeDiagnostics registers them with
// their names, QueueBoardTest accepts them and RunTest dispatches on them, so a new test has to be
// entered in all three places.
enum Test : int32_t {
    kSram = 9,
    kFpga = 10,
    kEeprom = 11,
    kFilterHoming = 13,
    kGratingHoming = 14,
    kUsbHub = 15,
    kProgramEeprom = 16,
};

constexpr uint16_t kStatusBlockCommand = 0xFFFF;
constexpr uint16_t kGratingRotation = 0xFFF0;
constexpr uint16_t kFilterRotation = 0xFFF4;
constexpr uint16_t kStartCommand = 0;
constexpr uint16_t kStopCommand = 6;
constexpr uint16_t kTestFirmwareProduct = 0x0100;

constexpr auto format = qvboardtests::text<512>;

// How many steps a counter read from the board lies from the count
// expected, in 64 bits: any two 32-bit counts have a defined distance.
int64_t stepsApart(int64_t expected, int64_t counter) {
    // Both arguments are widened before the subtraction. Two 32-bit counts lie at most 4294967295
    // apart, which int64_t holds. With 576000 expected, counters of 575999 and 576001 both give 1,
    // the largest distance the tests accept.
    return expected > counter ? expected - counter : counter - expected;
}

// Guards g_driveForTests, which the setter and the search may touch from different threads.
std::mutex g_driveLock;
fs::path g_driveForTests;

}  // namespace

// --- the drive of the USB hub test -------------------------------------------------------

void CQVMinivexCtrlr::SetDiagnosticDriveForTests(fs::path folder) {
    std::lock_guard guard(g_driveLock);
    g_driveForTests = std::move(folder);
}

// A folder set through SetDiagnosticDriveForTests takes full precedence: if it is not an existing
// directory the answer is "no drive", and the mounted volumes are not searched instead.
std::optional<fs::path> CQVMinivexCtrlr::FindDiagnosticDrive() {
    {
        // The lock covers only the look at the folder. It is released before the removable volumes
        // are listed, so a slow listing does not hold up the setter.
        std::lock_guard guard(g_driveLock);
        if (!g_driveForTests.empty()) {
            if (fs::is_directory(g_driveForTests)) return g_driveForTests;
            return std::nullopt;
        }
    }
    // The label is put into upper case first, so a drive labelled "qvdiagdev" matches as well.
    // With several matching drives the first one listed is taken.
    for (const qvdrives::RemovableVolume& volume : qvdrives::RemovableVolumes())
        if (qvdrives::Upper(volume.label) == "QVDIAGDEV") return volume.mount;
    return std::nullopt;
}

// --- the diagnostic protocol -------------------------------------------------------------

HRESULT CQVMinivexCtrlr::AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                               const VARIANT& value, int32_t type) {
    // Assigned on each call and ahead of the base call, so the base value is in place whichever
    // caller adds the first variable.
    m_nVariableTokenBase = kVariableTokenBase;
    return CQVControllerBase::AddDiagnosticVariable(token, description, value, type);
}

// The result flag starts as false and turns true only at the end, so a caller sees false if the
// base initialisation fails. The test variables are added before that initialisation and the board
// table after it; once m_bDiagnosticsReady is set, later calls repeat only the base's part.
HRESULT CQVMinivexCtrlr::InitializeDiagnostics(VARIANT_BOOL* successful) {
    if (successful) *successful = VARIANT_FALSE;
    if (!m_bDiagnosticsReady) {
        AddDiagnosticVariable(&m_lStepsToken, u"Grating Motor Steps/Unit", Variant(1600.0), 1);
        AddDiagnosticVariable(&m_lIterationsToken, u"Rotation Increment Iteration",
                              Variant(int32_t(4)), 1);
    }
    const HRESULT started = CQVControllerBase::InitializeDiagnostics(nullptr);
    if (FAILED(started)) return started;
    if (!m_bDiagnosticsReady) {
        const CQVBoardTestName tests[] = {{kSram, u"SRAM Memory Test"},
                                          {kEeprom, u"EEPROM Test (aprox 10min)"},
                                          {kFpga, u"FPGA Test"},
                                          {kGratingHoming, u"Grating Motor Homing"},
                                          {kFilterHoming, u"Filter Motor Homing"},
                                          {kUsbHub, u"Minivex USB Hub Test"},
                                          {kProgramEeprom, u"Program EEPROM with Firmware"}};
        {
            // The board is entered and the cursor reset under one lock, so a thread that takes the
            // same lock sees both changes or neither. The inner scope ends the lock before the
            // firmware is loaded.
            const auto lock = LockDiagnostics();
            PutBoard(kBoardToken, u"Motor Controller(QV ASSY#528301)", tests);
            m_BoardCursor = m_Boards.end();
        }
        // Set before the firmware load, so a failed load is not tried again by the next call.
        m_bDiagnosticsReady = true;
        // A board error while loading is only logged, and the initialisation still succeeds. The
        // tests that need a particular image load it themselves when they start.
        try {
            m_EzUsb.LoadFirmwareImageA(3000, true);
        } catch (const _com_error& error) {
            m_Logger.Log(1, "[%s] Loading the board's firmware failed [0x%08X]",
                         "CQVMinivexCtrlr::InitializeDiagnostics",
                         static_cast<unsigned>(error.Error()));
        }
    }
    if (successful) *successful = VARIANT_TRUE;
    return S_OK;
}

HRESULT CQVMinivexCtrlr::StartTest(int32_t board, int32_t test) {
    return QueueBoardTest(board, test);
}

// Checks the request before anything is changed, then leaves the queueing to the base. The test
// number is checked first, then the board.
HRESULT CQVMinivexCtrlr::QueueBoardTest(int32_t board, int32_t test) {
    switch (test) {
        case kSram:
        case kFpga:
        case kEeprom:
        case kFilterHoming:
        case kGratingHoming:
        case kUsbHub:
        case kProgramEeprom:
            break;
        default:
            return E_FAIL;
    }
    // Both checks stand before the abort flag is cleared. A refused request therefore leaves an
    // earlier abort in force, while an accepted one lets the reports through again.
    if (board != kBoardToken) return E_FAIL;
    // A test asked for after an abort runs.
    m_bDiagAbort = false;
    return CQVControllerBase::StartTest(board, test);
}

// Each test of RunTest goes through here, so the test bodies may throw on a failed transfer and
// need not report a final result themselves. The duration is taken from the replaceable clock, the
// one the waits also use.
HRESULT CQVMinivexCtrlr::RunReportedTest(const std::function<HRESULT()>& test) {
    auto& clock = kestrola::os::currentClock();
    const auto start = clock.now();
    HRESULT result = E_FAIL;
    try {
        result = test();
    } catch (const _com_error& error) {
        // A board transfer failed: the test has failed, the worker goes on.
        result = FAILED(error.Error()) ? error.Error() : E_FAIL;
        ReportText(format("Board transfer failed [0x%08X]", static_cast<unsigned>(result)));
    }
    // Whole seconds, cut off and not rounded: a test of 1.9 s is reported as 1.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count();
    // Only S_OK counts as passed, so any other success code is reported as a failure. After an
    // abort no result is sent.
    if (!isAborting()) ReportTestResult(result == S_OK ? 1 : 0, 0, static_cast<int32_t>(seconds));
    return result;
}

HRESULT CQVMinivexCtrlr::RunTest(int32_t board, int32_t test) {
    return RunReportedTest([&]() -> HRESULT {
        // A board other than kBoardToken is mapped to -1, which matches no test and ends in the
        // default branch with E_FAIL.
        switch (board == kBoardToken ? test : -1) {
            case kSram: return TestSram();
            case kEeprom: return TestEeprom();
            case kFpga: return TestFpga();
            case kGratingHoming: return TestGratingSensors();
            case kFilterHoming: return TestFilterWheelInit();
            case kUsbHub: return TestUsbHub();
            case kProgramEeprom: return DownloadFirmware();
            default: return E_FAIL;
        }
    });
}

// The order matters: the flag is raised first, so the polling loops of the running test can end.
// The notification then wakes threads blocked in WaitForAbortRequest, and only after that does the
// call wait for the worker.
HRESULT CQVMinivexCtrlr::Abort() {
    m_bDiagAbort = true;
    m_bDiagAbort.notify_all();
    // Returns once the worker has stopped the running test (bounded).
    return QueueAbortRequest(std::chrono::milliseconds(kAbortLimitMs));
}

// Once an abort is raised, late lines of the stopping test are dropped. S_OK is returned so the
// test does not take the silence for an error.
HRESULT CQVMinivexCtrlr::ReportTestStatus(const std::string& text, int32_t statusToken) {
    if (isAborting()) return S_OK;
    return CQVControllerBase::ReportTestStatus(text, statusToken);
}

HRESULT CQVMinivexCtrlr::ReportTestResult(int32_t passed, int32_t statusToken, int32_t seconds) {
    if (isAborting()) return S_OK;
    return CQVControllerBase::ReportTestResult(passed, statusToken, seconds);
}

// --- board access of the tests -----------------------------------------------------------

HRESULT CQVMinivexCtrlr::ReadStatusBlock(StatusBlock* block) {
    // Zero-filled and larger than the 48 bytes the parser needs. The length check below, not the
    // zero fill, decides whether the block is used.
    std::array<uint8_t, 256> bytes{};
    uint32_t transferred = 0;
    const HRESULT hr = m_EzUsb.VendorRequestEx(1, kBoardCommand, kStatusBlockCommand, 0,
                                               bytes.data(), bytes.size(), &transferred);
    if (FAILED(hr)) throw _com_error(hr);
    // A block cut short holds no counters: the test fails, never compares zeros.
    if (transferred < 48) throw _com_error(E_FAIL);
    // The values are gathered in a local block and copied out at the end, so the caller's block is
    // unchanged when this method throws.
    StatusBlock out;
    // Index 47 is the highest byte read here, which is why 48 bytes is the shortest block
    // accepted.
    out.status = bytes[47];
    // The counters arrive most significant byte first. Bytes 00 08 CA 00 give 0x0008CA00, or
    // 576000, the count TestHomingSequence expects; the filter counter's bytes 05 A0 give 1440.
    out.motorCounter = static_cast<uint32_t>(bytes[10]) << 24 | static_cast<uint32_t>(bytes[11]) << 16 |
                       static_cast<uint32_t>(bytes[12]) << 8 | bytes[13];
    out.filterCounter = static_cast<uint16_t>(bytes[14] << 8 | bytes[15]);
    bool taking = false;
    // The register entries are scanned from the end. Bytes are skipped until one equals the status
    // byte; that byte is used up as the marker, and entries are looked for only below it.
    for (int i = 39; i >= 16; --i) {
        if (!taking) {
            taking = bytes[static_cast<size_t>(i)] == out.status;
            continue;
        }
        // An entry is recognised by 0xFF in its middle, with the register number before it and the
        // value after it. For 15 FF 3C the register is 0x15 and the mask 0x14; 0x3C contains both
        // bits of that mask, so 0x14 is added to the sensors. A value of 0x10 would add nothing.
        if (bytes[static_cast<size_t>(i)] != 0xFF) continue;
        const uint8_t reg = bytes[static_cast<size_t>(i - 1)];
        const uint8_t value = bytes[static_cast<size_t>(i + 1)];
        const uint32_t mask = reg == 0x15   ? m_lCoarseMask
                              : reg == 0x17 ? m_lFineMask
                              : reg == 0x19 ? m_lFilterMask
                                            : 0;
        // A sensor counts only when all bits of its mask are set. The three default masks share no
        // bit, so one word can hold them together: 0x7C when all sensors respond. Unknown
        // registers have mask 0 and are passed over.
        if (mask && (value & mask) == mask) out.sensors |= mask;
    }
    *block = out;
    return S_OK;
}

// First reads the parameter to learn its width from the number of bytes returned, then writes that
// many bytes. The content of the reply is not used.
int32_t CQVMinivexCtrlr::WriteBoardParameter(uint16_t number, int32_t value, bool table) {
    uint8_t reply[100] = {};
    uint32_t width = 0;
    // The same flag goes into the width query and the write, so both address the same parameter.
    const uint16_t flag = table ? 0x71 : 0x6F;
    // A request the board refuses is the port's failure, raised as every
    // other transfer's: the test does not go on with the board's old value.
    if (const HRESULT hr = m_EzUsb.VendorRequestEx(1, kParameterRequest, number, flag, reply,
                                                   sizeof reply, &width);
        FAILED(hr))
        throw _com_error(hr);
    if (width != 1 && width != 2 && width != 4) return 0;
    // Only the first `width` bytes are sent, and on a little-endian host these are the low ones:
    // 0x0140 goes out as 40 01 for width 2 and as 40 for width 1. The caller has to pass a value
    // that fits.
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    if (const HRESULT hr = m_EzUsb.VendorRequest(0, kParameterRequest, number, flag, bytes, width);
        FAILED(hr))
        throw _com_error(hr);
    return 1;
}

int32_t CQVMinivexCtrlr::WriteBoardParameterFloat(uint16_t number, double value, bool table) {
    const float narrow = static_cast<float>(value);
    int32_t bits = 0;
    std::memcpy(&bits, &narrow, 4);
    return WriteBoardParameter(number, bits, table);
}

// A normal return does not prove that the board is idle, because an abort also ends the wait.
// Callers check isAborting before they rely on the board's state.
void CQVMinivexCtrlr::waitBoardReady(const char* function) {
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::milliseconds(kBusyDeadlineMs);
    while (!isAborting() && ReadBusyStatus() != 0) {
        // The limit is tested only after a read that still shows busy, so a board that becomes
        // ready just at the limit is accepted.
        if (clock.now() >= deadline)
            Fail(CQVMWBasedCtrl::kBusyTimeout, "The board stayed busy past its time limit.",
                 function);
        Pause(kPollMs);
    }
}

// Reads back as many bytes as were written and names each one that differs. A difference gives
// false; a failed read throws, so the two cannot be confused.
bool CQVMinivexCtrlr::compareBlock(uint16_t start, const std::vector<uint8_t>& written,
                                   bool eeprom) {
    std::vector<uint8_t> back(written.size());
    const auto n = static_cast<uint32_t>(written.size());
    const HRESULT hr = eeprom ? m_EzUsb.ReadEEPROM(start, n, back.data())
                              : m_EzUsb.ReadMemory(start, n, back.data(), true);
    if (FAILED(hr)) throw _com_error(hr);
    // The loop does not stop at the first difference, so the report shows all bad bytes of the
    // block.
    bool same = true;
    for (uint32_t i = 0; i < n; ++i) {
        if (back[i] == written[i]) continue;
        same = false;
        // Computed wider than 16 bits: for the last EEPROM block, 0xF800 + 2047 gives 0xFFFF.
        const unsigned address = start + i;
        if (eeprom) {
            ReportText(format("ERROR! EEPROM@0x%04X, Set to 0x%02X, Read 0x%02X ", address,
                              unsigned(written[i]), unsigned(back[i])));
        } else {
            ReportTestLine(format("ERROR! SRAM@0x%04X, Set to 0x%02X, Read 0x%02X ", address,
                                  unsigned(written[i]), unsigned(back[i])),
                           format("SRAM_READ={ADDRESS:0x%x;ReadVal:0x%x;ExpVal:0x%x}", address,
                                  unsigned(back[i]), unsigned(written[i])));
        }
    }
    return same;
}

// --- the tests ---------------------------------------------------------------------------

HRESULT CQVMinivexCtrlr::TestSram() {
    // Whole blocks from each start below the range's end: the last one ends
    // at 0x7FFF.
    static constexpr uint32_t kFrom = 0x2000, kTo = 0x7FFF, kBlock = 256;
    // 0x2000 to 0x7FFF in steps of 256 makes 96 blocks. The last starts at 0x7F00, and the next
    // start, 0x8000, ends the loop.
    const auto size = [](uint32_t) { return kBlock; };
    const auto write = [&](uint32_t start, std::vector<uint8_t>& data) {
        const HRESULT hr = m_EzUsb.WriteMemory(static_cast<uint16_t>(start),
                                               static_cast<uint32_t>(data.size()), data.data(), true);
        if (FAILED(hr)) throw _com_error(hr);
    };
    m_EzUsb.LoadFirmwareImageA(200, true);
    HRESULT result = S_OK;
    // 0x55 and 0xAA are complements with alternating bits, so each bit is tested in both states
    // with its neighbours in the opposite one. The whole range is filled before any of it is read
    // back.
    for (uint8_t pattern : {0x00, 0xFF, 0x55, 0xAA}) {
        // The break in the read loop below leaves only that loop; this check is what keeps the
        // next pattern from running after a failure.
        if (result != S_OK || isAborting()) break;
        const std::string title = format("SRAM Test 0x%04X-0x%04X [0x%04X]", kFrom, kTo, unsigned(pattern));
        ReportText(title);
        ReportTaggedText(title);
        for (uint32_t start = kFrom; start < kTo; start += kBlock) {
            std::vector<uint8_t> data(size(start), pattern);
            write(start, data);
        }
        ReportText(format("Reading RAM 0x%04X-0x%04X", kFrom, kTo));
        for (uint32_t start = kFrom; start < kTo; start += kBlock) {
            if (!compareBlock(static_cast<uint16_t>(start), std::vector<uint8_t>(size(start), pattern),
                              false)) {
                result = E_FAIL;
                break;
            }
        }
    }
    const std::string title = format("SRAM Test 0x%04X-0x%04X Rotating Bit", kFrom, kTo);
    ReportText(title);
    ReportTaggedText(title);
    // Each byte holds its index within the block, so a block contains every value from 0x00 to
    // 0xFF once. Unlike the passes above, each block is read back right after it is written.
    for (uint32_t start = kFrom; start < kTo && !isAborting(); start += kBlock) {
        std::vector<uint8_t> data(size(start));
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
        write(start, data);
        if (!compareBlock(static_cast<uint16_t>(start), data, false)) result = E_FAIL;
        if (result != S_OK) break;
    }
    // A failure already found outweighs the abort; E_ABORT is returned only if nothing had failed
    // by then.
    if (isAborting() && result == S_OK) return E_ABORT;
    return result;
}

HRESULT CQVMinivexCtrlr::TestEeprom() {
    // Whole blocks, as for the SRAM: the last one ends at 0xFFFF.
    static constexpr uint32_t kFrom = 0x0000, kTo = 0xFFFF, kBlock = 2048;
    // 64 KB in blocks of 2048 makes 32 blocks, the last starting at 0xF800, so each start address
    // fits the 16-bit argument.
    const auto size = [](uint32_t) { return kBlock; };
    m_EzUsb.LoadLoaderFirmware(5000, true);
    HRESULT result = S_OK;
    // The test overwrites the whole EEPROM, including the areas of the boot loader and the
    // firmware, and does not restore them. After a full pass every byte is 0xFF, and the contents
    // have to be programmed again, as DownloadFirmware does.
    for (uint8_t pattern : {0x00, 0xFF}) {
        if (result != S_OK || isAborting()) break;
        ReportTaggedText(format("EEPROM Test 0x%04X-0x%04X [0x%04X]", kFrom, kTo, unsigned(pattern)));
        for (uint32_t start = kFrom; start < kTo; start += kBlock) {
            ReportText(format("Setting EEPROM 0x%04X-0x%04X to 0x%04X", start, start + kBlock - 1,
                              unsigned(pattern)));
            std::vector<uint8_t> data(size(start), pattern);
            const HRESULT hr = m_EzUsb.WriteEEPROM(static_cast<uint16_t>(start),
                                                   static_cast<uint32_t>(data.size()), data.data());
            if (FAILED(hr)) throw _com_error(hr);
        }
        ReportText(format("Reading EEPROM from 0x%04X to 0x%04X", kFrom, kTo));
        for (uint32_t start = kFrom; start < kTo; start += kBlock) {
            if (!compareBlock(static_cast<uint16_t>(start), std::vector<uint8_t>(size(start), pattern),
                              true)) {
                result = E_FAIL;
                break;
            }
        }
    }
    if (isAborting() && result == S_OK) return E_ABORT;
    return result;
}

HRESULT CQVMinivexCtrlr::TestFpga() {
    // The image is loaded and the board renumerated under the test product number before any
    // register is touched. The two motor tests begin with the same pair of calls.
    m_EzUsb.LoadFirmwareImageB(0, false);
    m_EzUsb.Renumerate(kTestFirmwareProduct, 500);
    return TestFpgaRegisters(0x8052);
}

HRESULT CQVMinivexCtrlr::TestFpgaRegisters(uint16_t enableAddress) {
    constexpr uint16_t kRegisters[] = {0x804A, 0x804B, 0x804C, 0x804D};
    uint8_t enable = 0x01;
    // A failed write is a failed transfer, as for the registers below.
    if (const HRESULT hr = m_EzUsb.WriteMemory(enableAddress, 1, &enable, true); FAILED(hr))
        throw _com_error(hr);
    HRESULT result = S_OK;
    for (uint8_t pattern : {0x00, 0xFF, 0x55, 0xAA}) {
        // A wrong register does not stop the current pattern, so all four are read and reported;
        // the next pattern is then skipped here.
        if (result != S_OK || isAborting()) break;
        const std::string title = format("FPGA Registers Test [0x%04X]", unsigned(pattern));
        ReportText(title);
        ReportTaggedText(title);
        for (uint16_t reg : kRegisters) {
            uint8_t value = pattern;
            const HRESULT hr = m_EzUsb.WriteMemory(reg, 1, &value, true);
            if (FAILED(hr)) throw _com_error(hr);
        }
        ReportText("Reading FPGA Registers");
        for (uint16_t reg : kRegisters) {
            uint8_t value = 0;
            const HRESULT hr = m_EzUsb.ReadMemory(reg, 1, &value, true);
            if (FAILED(hr)) throw _com_error(hr);
            if (value == pattern) continue;
            ReportText(format("ERROR! FPGA REG 0x%04X, Set to 0x%02X, Read 0x%02X ", unsigned(reg),
                              unsigned(pattern), unsigned(value)));
            result = E_FAIL;
        }
    }
    if (isAborting() && result == S_OK) return E_ABORT;
    return result;
}

HRESULT CQVMinivexCtrlr::TestHomingSequence() {
    static constexpr const char* kFunction = "CQVMinivexCtrlr::TestHomingSequence";
    m_EzUsb.LoadFirmwareImageB(0, false);
    m_EzUsb.Renumerate(kTestFirmwareProduct, 500);
    Variant steps;
    // This return code is the starting result. If the setting cannot be read, the default of 1600
    // steps is used, but the failure stays in `result` and ends the test after the first sequence.
    HRESULT result = GetVariable(m_lStepsToken, steps.put(), nullptr, nullptr);
    double perUnit = 1600.0;
    if (SUCCEEDED(result)) steps.toDouble(&perUnit);
    SelectParameterSet(1, 0);
    WriteBoardParameterFloat(7, perUnit, false);
    struct Sensor {
        uint32_t mask;
        const char* type;
        const char* text;
    };
    const Sensor sensors[] = {
        {m_lCoarseMask, "Coarse", "!Coarse Sensor Failure! SysStatusReg 0x%02X "},
        {m_lFineMask, "Fine", "!Fine Sensor Failure! SysStatusReg 0x%02X "},
        {m_lFilterMask, "FilterWheel", "!Filter Wheel Sensor Failure! SysStatusReg 0x%02X "},
    };
    for (int n = 1; n <= 5 && !isAborting(); ++n) {
        ReportTaggedText(format("Homing Sequence %d/%d", n, 5));
        PrepareBoardRequest(1, kStartCommand, 0);
        DispatchRequest();
        waitBoardReady(kFunction);
        StatusBlock block;
        ReadStatusBlock(&block);
        // The wait above also returns on an abort, when the motors may still be moving, so the
        // block is not judged in that case.
        if (isAborting()) break;
        for (const Sensor& s : sensors) {
            if ((block.sensors & s.mask) == s.mask) continue;
            ReportTestLine(format(s.text, unsigned(block.sensors)),
                           format("SENSOR_READ={TYPE:'%s';SysRegVal:0x%x;Mask:0x%x;ExpVal:0x%x}", s.type,
                                  unsigned(block.sensors), unsigned(s.mask), unsigned(s.mask)));
            result = E_FAIL;
        }
        // The step counters are judged from the second sequence on; the first is checked for its
        // sensors only.
        if (n >= 2) {
            const auto motor = static_cast<int32_t>(block.motorCounter);
            // One step either way is allowed: 575999 to 576001 pass for the motor, 1439 to 1441
            // for the filter wheel.
            if (stepsApart(m_lExpectedMotorSteps, motor) > 1) {
                ReportTestLine(format("!Motor Steps Error! Step Count = %d Expecting %d +-%d", motor,
                                      m_lExpectedMotorSteps, 1),
                               format("COUNTER={TYPE:'Motor';ReadVal:%d;ExpVal:%d;Tolerance=%d}", motor,
                                      m_lExpectedMotorSteps, 1));
                result = E_FAIL;
            }
            const int32_t filter = block.filterCounter;
            if (stepsApart(m_lExpectedFilterSteps, filter) > 1) {
                ReportTestLine(format("!FilterWheel Steps Error! Step Count = %d Expecting %d", filter,
                                      m_lExpectedFilterSteps),
                               format("COUNTER={TYPE:'FilterWheel';ReadVal:%d;ExpVal:%d}", filter,
                                      m_lExpectedFilterSteps));
                result = E_FAIL;
            }
        }
        // Checked at the end of the sequence, so one pass reports all its sensor and counter
        // errors before the test stops.
        if (FAILED(result)) break;
    }
    if (isAborting() && SUCCEEDED(result)) {
        // An aborted wait leaves the board moving, so the stop command is sent before the test
        // returns.
        PrepareBoardRequest(0, kStopCommand, 0);
        DispatchRequest();
        return E_ABORT;
    }
    return result;
}

// Shared by the grating and the filter wheel. The board is told to turn and answers with the count
// it should reach; after the move that number is compared with the counter in the status block.
HRESULT CQVMinivexCtrlr::rotationTest(bool grating) {
    const char* function = grating ? "CQVMinivexCtrlr::TestGratingSensors"
                                   : "CQVMinivexCtrlr::TestFilterWheelInit";
    m_EzUsb.LoadFirmwareImageB(0, false);
    m_EzUsb.Renumerate(kTestFirmwareProduct, 500);
    Variant iterations;
    HRESULT result = GetVariable(m_lIterationsToken, iterations.put(), nullptr, nullptr);
    int32_t sequences = 0;
    if (SUCCEEDED(result) && !VariantValueToLong(iterations, &sequences)) sequences = 0;
    if (grating) {
        Variant steps;
        double perUnit = 1600.0;
        // A failed read here only leaves the default of 1600 steps. It does not touch `result`,
        // unlike the read of the iteration count above.
        if (SUCCEEDED(GetVariable(m_lStepsToken, steps.put(), nullptr, nullptr)))
            steps.toDouble(&perUnit);
        SelectParameterSet(1, 0);
        WriteBoardParameterFloat(7, perUnit, false);
    }
    const uint16_t command = grating ? kGratingRotation : kFilterRotation;
    // With the default of 4 sequences, the grating makes 4 checked moves and the filter wheel 16.
    const int32_t perSequence = grating ? 1 : 4;
    // One move is made before the counted ones; its answer is not read and its counter is not
    // compared.
    PrepareBoardRequest(1, command, 1);
    DispatchRequest();
    waitBoardReady(function);
    uint16_t turns = 1;
    // `turns` advances once per sequence, not per iteration, so it equals `s`: the filter wheel is
    // asked for 1 four times, then for 2 four times, and so on.
    for (int32_t s = 1; s <= sequences && !isAborting(); ++s, ++turns) {
        for (int32_t i = 1; i <= perSequence && !isAborting(); ++i) {
            ReportTaggedText(format(grating ? "Grating Motor Homing Sequence %d/%d Iteration %d/%d"
                                            : "Filter Homing Sequence %d/%d Iteration %d/%d",
                                    s, sequences, i, perSequence));
            PrepareBoardRequest(1, command, turns);
            // For 576000 the board sends 00 08 CA 00, which is read as the word 0x00CA0800.
            // Reversing its bytes below gives 0x0008CA00 again.
            uint32_t answer = 0;
            if (FAILED(DispatchRequest(&answer))) throw _com_error(E_FAIL);  // no count given
            // The count comes most significant byte first.
            const int32_t expected = static_cast<int32_t>(
                (answer & 0xFF) << 24 | (answer >> 8 & 0xFF) << 16 | (answer >> 16 & 0xFF) << 8 |
                (answer >> 24 & 0xFF));
            waitBoardReady(function);
            StatusBlock block;
            ReadStatusBlock(&block);
            const int32_t counter = grating ? static_cast<int32_t>(block.motorCounter)
                                            : static_cast<int32_t>(block.filterCounter);
            ReportTestLine(
                format(grating ? "[%d %d]Grating Motor Counter=%ld/Expecting=%ld"
                               : "[%d %d]Filter Motor Counter=%ld/Expecting=%ld",
                       s, i, long(counter), long(expected)),
                format("COUNTER={TYPE:'FilterWheel';SequenceVal:%d;IterVal:%d;RepetionVal:%d;"
                       "ReadVal:%d;ExpVal:%d}",
                       s, i, int(turns), counter, expected));
            // A wrong count is remembered but does not end the loop, so the remaining iterations
            // still run and are reported.
            if (stepsApart(expected, counter) > 1) result = E_FAIL;
        }
    }
    return result;
}

HRESULT CQVMinivexCtrlr::TestGratingSensors() { return rotationTest(true); }

HRESULT CQVMinivexCtrlr::TestFilterWheelInit() { return rotationTest(false); }

// Writes a known pattern to the labelled drive, reads it back and deletes it, so the drive must be
// plugged in and writable.
HRESULT CQVMinivexCtrlr::TestUsbHub() {
    const std::string locating = "Locating USB Storage Device";
    ReportText(locating);
    ReportTaggedText(locating);
    const std::optional<fs::path> drive = FindDiagnosticDrive();
    if (!drive) {
        ReportText("No removable drive labelled QVDIAGDEV");
        return E_FAIL;
    }
    const std::string checking = "Checking USB Storage Device";
    ReportText(checking);
    ReportTaggedText(checking);
    const fs::path file = *drive / "wrap.bin";
    std::error_code error;
    // Clears a file left by an earlier run. The error code overload does not throw when there is
    // none.
    fs::remove(file, error);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) return E_FAIL;
        // Each 16-bit number is written once, high byte first: 0x1234 as 12 34. The file has
        // 131072 bytes, and a lost or repeated pair shows up at once because all later numbers are
        // shifted.
        for (uint32_t n = 0; n < 65536; ++n) {
            const char pair[2] = {static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
            out.write(pair, 2);
        }
        // Closed by hand so that buffered data is flushed and a write error, such as a full drive,
        // shows in the stream state tested next. The destructor would hide it.
        out.close();
        if (!out) {
            fs::remove(file, error);
            return E_FAIL;
        }
    }
    HRESULT result = S_OK;
    {
        std::ifstream in(file, std::ios::binary);
        for (uint32_t n = 0; n < 65536 && result == S_OK; ++n) {
            unsigned char pair[2];
            // A file that ends early fails just like a wrong number, and the loop stops at the
            // first of either.
            if (!in.read(reinterpret_cast<char*>(pair), 2) ||
                static_cast<uint32_t>(pair[0] << 8 | pair[1]) != n)
                result = E_FAIL;
        }
    }
    // Runs after a pass and after a failed comparison. The reading stream has gone out of scope by
    // then, which matters on systems that refuse to delete an open file.
    fs::remove(file, error);
    return result;
}

// Works on a copy, which serves both as the writable buffer for the transfer and as the reference
// for the comparison. A failed transfer throws; a difference returns false.
bool CQVMinivexCtrlr::programEeprom(uint16_t address, const uint8_t* bytes, uint32_t count) {
    std::vector<uint8_t> data(bytes, bytes + count);
    const HRESULT hr = m_EzUsb.WriteEEPROM(address, count, data.data());
    if (FAILED(hr)) throw _com_error(hr);
    if (compareBlock(address, data, true)) return true;
    ReportTestLine(format("EEPROM Verify Failed at 0x%04X", unsigned(address)),
                   format("DOWNLOAD={Address:0x%x;Length:%u;++FAILED}", unsigned(address),
                          unsigned(count)));
    return false;
}

HRESULT CQVMinivexCtrlr::DownloadFirmware() {
    m_EzUsb.LoadFirmwareImageA(200, true);
    // The areas do not overlap: the loader may fill 0 to 16367, the trailer takes 16368 to 16383,
    // and the firmware has the 49152 bytes from 16384 to 65535.
    return ProgramFirmwareImages({{"usb_bootldr.iic", 0, kTrailerAddress},
                                  {"minivex.iic", kFirmwareAddress, kEepromSize - kFirmwareAddress}});
}

HRESULT CQVMinivexCtrlr::ProgramFirmwareImages(const FirmwareImage (&files)[2]) {
    Variant value;
    const HRESULT read = GetVariable(FirmwarePathToken(), value.put(), nullptr, nullptr);
    if (FAILED(read)) return read;
    std::u16string wide;
    value.toText(&wide);
    std::string folder = kestrola::os::utf16ToUtf8(wide);
    // The separator follows the style of the folder: "C:\fw" gets a backslash, "/opt/fw" a slash.
    // A folder that already ends in either is left as it is.
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
        folder += folder.find('\\') != std::string::npos ? '\\' : '/';
    struct Image {
        const char* name;
        uint32_t address, area;  // area: the bytes it may fill
        std::vector<uint8_t> bytes;
        std::string path;
    };
    Image images[] = {{files[0].name, files[0].address, files[0].area, {}, {}},
                      {files[1].name, files[1].address, files[1].area, {}, {}}};
    // Both images are read and measured before the first EEPROM byte changes.
    for (Image& image : images) {
        image.path = folder + image.name;
        std::ifstream file(kestrola::os::mapPath(image.path), std::ios::binary);
        if (!file) {
            ReportTestLine(format("Unable to Open Firmware Image %s", image.path.c_str()),
                           format("DOWNLOAD={File:'%s'}", image.path.c_str()));
            return E_FAIL;
        }
        bool readWhole = true;
        try {
            image.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {  // a read error of the file (a folder of its name)
            readWhole = false;
        }
        // Programmed, an image that holds nothing would leave a trailer that
        // counts no firmware over the board's working one; one read only in
        // part would be programmed cut short.
        std::error_code sizeError;
        // The size on disk is compared with the number of bytes read, because a read that stops
        // early can end without an exception.
        const auto size = fs::file_size(kestrola::os::mapPath(image.path), sizeError);
        if (!readWhole || image.bytes.empty() || sizeError || size != image.bytes.size()) {
            const bool empty = readWhole && !sizeError && size == 0;
            ReportTestLine(format(empty ? "Firmware Image %s is empty" : "Unable to Read Firmware Image %s",
                                  image.path.c_str()),
                           format("DOWNLOAD={File:'%s';Size:0;++FAILED}", image.path.c_str()));
            return E_FAIL;
        }
        // An image that fills its area exactly is accepted. This limit also keeps the later 16-bit
        // casts in range: the highest firmware address is 16384 + 49151 = 65535.
        if (image.bytes.size() > image.area) {
            ReportTestLine(format("Firmware Image %s is too large: %u bytes, its EEPROM area holds %u",
                                  image.path.c_str(), unsigned(image.bytes.size()), unsigned(image.area)),
                           format("DOWNLOAD={File:'%s';Size:%u;Area:%u;++FAILED}", image.path.c_str(),
                                  unsigned(image.bytes.size()), unsigned(image.area)));
            return E_FAIL;
        }
    }
    // The loader goes first, then the firmware, then the trailer. A verify error returns at once,
    // so the trailer is written only after both images have been read back correctly.
    for (const Image& image : images) {
        ReportTaggedText(format("Download File %s", image.path.c_str()));
        uint16_t crc = 0;
        uint32_t offset = 0;
        while (offset < image.bytes.size()) {
            // The last chunk takes what is left: an image of 1300 bytes is written as 512, 512 and
            // 276.
            const auto n = std::min<uint32_t>(512, static_cast<uint32_t>(image.bytes.size()) - offset);
            if (!programEeprom(static_cast<uint16_t>(image.address + offset), image.bytes.data() + offset, n))
                return E_FAIL;
            // Only verified chunks enter the checksum. It starts at 0 for each image, and only the
            // firmware's value is used, in the trailer.
            m_EzUsb.UpdateCRC(image.bytes.data() + offset, &crc, n);
            ReportText(format("Bytes Programmed %d", int(offset)));
            offset += n;
        }
        // The second image is recognised by its address in the array, so the loop variable has to
        // stay a reference; a copy would never match and no trailer would be written.
        if (&image == &images[1]) {  // the firmware: its trailer lies just below it
            CQVByteWriter trailer(QVByteOrder::big);
            // Big-endian fields of 4, 4, 2, 2 and 4 bytes make up the 16 written below. `offset`
            // is now the firmware's length, at most 49152, so it fits 16 bits; for 1300 bytes the
            // field reads 05 14.
            trailer.U32(0xDEADBEEF).U32(0).U16(static_cast<uint16_t>(offset)).U16(crc).U32(0);
            // 16384 - 16 is 16368, the same as kTrailerAddress, where the loader's area ends.
            if (!programEeprom(static_cast<uint16_t>(image.address - 16), trailer.Bytes().data(), 16))
                return E_FAIL;
        }
    }
    return S_OK;
}
