// The counting main board: bring-up, board and tests, dispatcher, memory,
// EEPROM, FPGA wrap and programming.

#include "hardware/QVHardware/fluorescence/tdc_board_controller.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/diagnostics/one_area_acquisition.h"
#include "hardware/QVHardware/fluorescence/usb_board_selftest.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

using kestrola::com::Variant;

namespace {

constexpr auto format = qvboardtests::text<>;

// The 32-bit values of a result array in their stored order, whatever its
// dimensions (an element read with one index would take a second index from
// beyond it for a two-dimensional read-out); empty for any other element type.
std::vector<int32_t> FlatLongs(kestrola::com::SAFEARRAY* array) {
    std::vector<int32_t> values;
    // Type and element size are both checked because the data is then copied as plain 32-bit
    // integers; any other element would be misread.
    VARTYPE type = VT_EMPTY;
    if (FAILED(kestrola::com::SafeArrayGetVartype(array, &type)) || (type != VT_I4 && type != VT_UI4) ||
        kestrola::com::SafeArrayGetElemsize(array) != sizeof(int32_t))
        return values;
    void* data = nullptr;
    if (FAILED(kestrola::com::SafeArrayAccessData(array, &data))) return values;
    const auto* first = static_cast<const int32_t*>(data);
    // The count covers all dimensions, so a 16 x 16 array yields 256 values. They are copied
    // before the array is unlocked, after which the pointer may no longer be used.
    values.assign(first, first + kestrola::com::safeArrayElementCount(array));
    kestrola::com::SafeArrayUnaccessData(array);
    return values;
}

}  // namespace

CQVTDCBoardCtrlr::CQVTDCBoardCtrlr(const qvstream& stream) : CQVNoctane(stream) {}

CQVTDCBoardCtrlr::~CQVTDCBoardCtrlr() {
    // The worker is stopped first because a test running on it can still use m_pCounting.
    StopDiagnosticWorker();
    m_pCounting.reset();
}

// Abort and terminate count alike. The waiting and reading loops below poll this, so a new long
// loop should do so too.
bool CQVTDCBoardCtrlr::Aborting() {
    bool abort = false, terminate = false;
    GetAbortFlags(&abort, &terminate);
    return abort || terminate;
}

// Polls every 100 ms and returns the number of boards found, or 0 on timeout or abort, so a caller
// cannot tell those two apart. The count is taken before the deadline is tested: even with 0
// seconds the board is looked for once.
int32_t CQVTDCBoardCtrlr::WaitForBoard(uint16_t productId, int32_t seconds) {
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::seconds(seconds);
    for (;;) {
        const int32_t count = CQVEzUsbDevice::CountDevices(productId);
        if (count || clock.now() >= deadline || Aborting()) return count;
        Pause(100);
    }
}

// Needed after each firmware change, because the board then comes back as a new USB device.
// m_pPort is fetched again even when the board is not found, so that it does not keep pointing at
// the previous connection. A COM error counts as not found.
bool CQVTDCBoardCtrlr::Reopen(uint16_t productId, int32_t waitMs) {
    try {
        m_board.Attach(m_Stream);
        const bool found = SUCCEEDED(m_board.Renumerate(productId, waitMs));
        // The board's own command path (the CCD commands) goes through the same port.
        m_pPort =
            kestrola::com::ComPtr<kestrola::hw::IICommunications>(m_Stream.GetCommInterface());
        return found;
    } catch (const _com_error&) {
        return false;
    }
}

// --- bring-up ---------------------------------------------------------------------------------

// The register check, a request the board refuses counting as failed.
bool CQVTDCBoardCtrlr::FpgaRegisterAnswers() {
    try {
        return TestFPGARegister() == S_OK;
    } catch (const _com_error&) {
        return false;
    }
}

// Runs before each test. A board that already answers under kProductId is only reopened. One that
// answers as unprogrammed is tested, loaded with the main program and checked through its FPGA
// register. In both cases the counting device is then set up again, so each test begins from the
// same state.
HRESULT CQVTDCBoardCtrlr::DownloadTestSoftware() {
    HRESULT result = S_OK;
    uint16_t found = kProductId;
    if (!WaitForBoard(kProductId, 5)) {
        found = CQVUSBBoardSelfTest::kUnprogrammed;
        if (!WaitForBoard(found, 5)) {
            Line("Couldn't Connect to a USB Device", true);
            result = E_FAIL;
        }
    }
    if (result == S_OK && !Reopen(found, 0)) return E_FAIL;
    // A board already running the main program skips this whole block, including the FPGA check.
    if (result == S_OK && found == CQVUSBBoardSelfTest::kUnprogrammed) {
        CQVBoardTestHooks hooks;
        hooks.status = [this](const std::string& t) { Line(t); };
        hooks.readout = [this](const std::string& d) { ReportTestResult(m_strReportHeading, d, 0, 0); };
        hooks.text = [this](const std::string& t) { ReportText(t); };
        result = QVUnprogrammedBoardTest(m_board, true, true, hooks);
        if (result == S_OK) {
            Line("Attempting to Download the Main Program");
            const std::string hex = CQVUSBBoardSelfTest::FirmwareFolder() + "TessalyB.hex";
            if (CQVNoctane::LocateFirmwareFile(hex) != S_OK) return E_FAIL;
            const bool downloaded =
                SUCCEEDED(m_board.DownloadHexFile(kestrola::os::mapPath(hex).string()));
            if (downloaded) Line("Main Program Download Successful");
            if (!downloaded) {
                // After the download the board leaves the bus and returns under kProductId, which
                // may take up to 25 seconds; only then can it be reopened.
                result = E_FAIL;
            } else if (!WaitForBoard(kProductId, 25)) {
                Line(format("Couldn't Connect to USB Device - Product ID: %#0.4x", kProductId), true);
                Line("Main Program Not Running");
                result = E_FAIL;
            } else {
                if (!Reopen(kProductId, 500)) result = E_FAIL;
                SetDeviceName("USB:,1027,");
                Line("Main Program is Running");
                Line(kestrola::os::utf16ToCp1252(ReadProductString()));
                Line("Testing FPGA");
                if (FpgaRegisterAnswers()) {
                    Line("....Preliminary FPGA Test Passed");
                } else {
                    Line("....+++ FAILED Preliminary FPGA Test");
                    result = E_FAIL;
                }
            }
        }
    }
    if (result != S_OK) {
        ReportText("Failed to Download Test Software");
        return result;
    }
    // Results are joined with OR from here on: the total is S_OK only if every call returned
    // exactly S_OK, and one failure keeps the sign bit set. The joined value is good for that test
    // but need not be a meaningful error code. The device object is created once and kept for
    // later tests.
    if (!m_pCounting) result |= QVCreateCountingDevice(&m_pCounting);
    if (m_pCounting) {
        VARIANT_BOOL present = VARIANT_FALSE;
        result |= m_pCounting->IsPresent(&present);
        // A counting device that reports itself absent is simply not set up; this alone does not
        // fail the bring-up.
        if (present != VARIANT_FALSE) {
            ICountingDevice& d = *m_pCounting;
            // The argument list lives only until the call returns. A failing call does not stop
            // the sequence, as its result is merely added to the total.
            auto call = [&](int32_t position, std::initializer_list<int32_t> args) {
                result |= d.Call(position, args.begin(), int32_t(args.size()));
            };
            result |= d.SetMode(2);
            call(51, {});
            call(42, {});
            for (int32_t p : {25, 26, 28, 29}) call(p, {0});
            call(30, {1});
            call(31, {1});
            call(32, {0});
            call(33, {1});
            call(27, {1, 0, 1});
            call(22, {0});
            call(21, {0});
            // Comes last, after the mode and all the settings have been sent.
            result |= d.FinishInitialisation();
        }
    }
    if (result != S_OK) ReportText("Tallimer Device Initialization Failure");
    return result;
}

// --- board and dispatcher -----------------------------------------------------------------------

HRESULT CQVTDCBoardCtrlr::InitializeDiagnostics(VARIANT_BOOL* successful) {
    const HRESULT hr = CQVControllerBase::InitializeDiagnostics(successful);
    // A new diagnostic session starts with no recorded failure, so ProgramBoard is not blocked by
    // an earlier one.
    m_nBatchFailure = S_OK;
    return hr | BuildBoardList(successful);
}

HRESULT CQVTDCBoardCtrlr::BuildBoardList(VARIANT_BOOL*) {
    const auto lock = LockBoardListForRebuild();
    // Without the lock the existing list is left as it is, and that is not an error.
    if (!lock.owns_lock()) return S_OK;
    ClearBoardList();
    // The numbers have to match the cases in RunTest. Tests 49, 90 and 100 can be run but are not
    // listed; GetBoardAndTestDescription supplies their names.
    const CQVBoardTestName tests[] = {{2, u"RAM Test"},
                                      {3, u"FPGA Wrap Test"},
                                      {4, u"EEPROM Test"},
                                      {10, u"ZHK - FPGA Wrap Test"},
                                      {20, u"ZHK - LED Test"},
                                      {30, u"ZHK - Serial port Test"},
                                      {40, u"ZHK - Core Test"},
                                      {50, u"ZHK - Temperature Test"},
                                      {60, u"ZHK - Register read/write Test"},
                                      {70, u"ZHK - ADC-DAC Test"},
                                      {80, u"ZHK - Internal spike Test"},
                                      {110, u"Program Board"}};
    PutBoard(kBoardToken, u"TDC USB Main Board", tests);
    return S_OK;
}

// Brings the board up, runs one test, reports pass or fail with the time taken and records a
// failure for the rest of the batch. An unknown board token or test number gives E_FAIL, and a
// test does not run when the bring-up fails.
HRESULT CQVTDCBoardCtrlr::RunTest(int32_t boardToken, int32_t test) {
    auto& clock = kestrola::os::currentClock();
    const auto started = clock.now();
    HRESULT result = E_FAIL;
    if (boardToken == kBoardToken) {
        result = DownloadTestSoftware();
        if (result == S_OK) {
            try {
                switch (test) {
                    case 2: result = TestSRAM(); break;
                    case 3: result = TestFPGAWrap(); break;
                    case 4: result = TestEEPROM(); break;
                    case 10: result = TestZHKFPGAWrap(); break;
                    case 20: result = TestZHKLED(); break;
                    case 30: result = TestZHKSerialPort(); break;
                    case 40: result = TestZHKCore(); break;
                    case 50: result = TestZHKTemperature(); break;
                    case 60: result = TestZHKRegister(); break;
                    case 70: result = TestZHKADCDAC(); break;
                    case 80: result = TestZHKInternalSpike(); break;
                    case 90: result = TestOrbisqueLED(); break;
                    case 100: result = TestZHKRatemeter(); break;
                    // This test consists of the bring-up alone, which has succeeded by the time
                    // this line is reached.
                    case 49: result = S_OK; break;
                    case 110: result = ProgramBoard(); break;
                    default: result = E_FAIL; break;
                }
            } catch (const _com_error& error) {
                // A COM error thrown by a test becomes its result, so it is timed and reported
                // like any other failure.
                result = error.Error();
            }
        }
    }
    // Whole seconds, cut off: 2.9 seconds are reported as 2. The bring-up is included.
    const int32_t seconds =
        int32_t(std::chrono::duration_cast<std::chrono::seconds>(clock.now() - started).count());
    // An aborted test is neither reported nor recorded as a failure, whatever its result.
    if (Aborting()) return result;
    if (result == S_OK) {
        CQVControllerBase::ReportTestResult(1, 1, seconds);
    } else {
        CQVControllerBase::ReportTestResult(0, 0, seconds);
        m_nBatchFailure = E_FAIL;
    }
    // The recorded failure lasts until the queue is empty. If the RAM test fails with Program
    // Board queued behind it, programming is refused; if it fails as the last test, the next batch
    // starts afresh.
    if (IsTestQueueEmpty()) m_nBatchFailure = S_OK;
    return result;
}

// --- memory and EEPROM -------------------------------------------------------------------------

HRESULT CQVTDCBoardCtrlr::ReloadMainProgram() {
    const std::string hex = CQVUSBBoardSelfTest::FirmwareFolder() + "TessalyB.hex";
    if (CQVNoctane::LocateFirmwareFile(hex) != S_OK) return E_FAIL;
    if (HRESULT hr = m_board.DownloadHexFile(kestrola::os::mapPath(hex).string()); FAILED(hr)) return hr;
    Pause(3500);
    Reopen(kProductId, 1500);
    return S_OK;
}

// Replaces the running firmware with a memory-test image, runs the RAM patterns through it and
// puts the main program back. The boot bytes are set to 0xFF in the meantime and written back as
// soon as the test image runs.
HRESULT CQVTDCBoardCtrlr::TestSRAM() {
    ReportTaggedText("RAM Tests");
    Line("Diagnostic RAM Tests");
    // The boot header bytes are cleared only once both are saved: a byte
    // that cannot be read is not overwritten (the board would no longer boot).
    std::vector<std::pair<uint16_t, uint8_t>> saved;
    for (uint16_t address : {uint16_t(0x0000), uint16_t(0x2000)}) {
        uint8_t byte = 0xFF;
        // The first argument gives the direction: 1 reads from the board, 0 writes to it. Both
        // bytes are read before any is changed, so returning here leaves the EEPROM as it was.
        if (FAILED(m_board.VendorRequest(1, 0xA2, 0, address, &byte, 1))) {
            Line(format("Couldn't Read the Boot EEPROM at 0x%04X", address), true);
            return E_FAIL;
        }
        saved.emplace_back(address, byte);
    }
    for (const auto& [address, byte] : saved) {
        uint8_t clear = 0xFF;
        m_board.VendorRequest(0, 0xA2, 0, address, &clear, 1);
    }
    // A byte whose write-back fails stays saved for the next attempt.
    auto restore = [&] {
        std::vector<std::pair<uint16_t, uint8_t>> left;
        // Only failed writes are carried over. If 0x0000 is restored and 0x2000 is not, saved
        // keeps just 0x2000 and the next call tries that one again.
        for (auto& [address, byte] : saved)
            if (FAILED(m_board.VendorRequest(0, 0xA2, 0, address, &byte, 1))) left.emplace_back(address, byte);
        saved = std::move(left);
    };
    HRESULT result = S_OK;
    try {
        m_board.DownloadFirmwareRecords(CQVUSBBoardSelfTest::MemoryTestImage(), false, 1);
        // The board needs this time to restart with the test image before it can be found under
        // its memory-test ID.
        Pause(3500);
        Reopen(CQVUSBBoardSelfTest::kMemoryTestId, 500);
        restore();
        // The tested range ends at 0xCFFF in both cases; with the large RAM map it starts at
        // 0x4000 instead of 0x2000.
        const uint16_t start = QVLargeRamMap(m_board) ? 0x4000 : 0x2000;
        CQVBoardTestHooks hooks;
        hooks.text = [this](const std::string& t) { ReportText(t); };
        hooks.mismatch = [this](const std::string& t, const std::string& d) { ReportTestLine(t, d); };
        hooks.aborting = [this] { return Aborting(); };
        result = QVRunRamPatterns(m_board, {{start, 0xCFFF}}, "", hooks);
    } catch (const _com_error& error) {
        result = error.Error();
    }
    // The second attempt, which also covers an exception thrown before the first one was reached.
    // With nothing left in saved it does nothing.
    restore();
    // Whatever is still saved could not be written back in two attempts. The address and the
    // original value are reported so that the byte can be restored by hand, and the test fails.
    for (const auto& [address, byte] : saved) {
        Line(format("Couldn't Restore the Boot EEPROM at 0x%04X to 0x%02X", address, byte), true);
        result = E_FAIL;
    }
    // The main program is reloaded after a failed test too. The test's own failure takes
    // precedence; the reload result counts only when the test has passed.
    const HRESULT reload = ReloadMainProgram();
    return result == S_OK ? reload : result;
}

// Works like TestSRAM with the patterns run on the EEPROMs at 0x51 and 0x56, but the bytes cleared
// first are neither saved nor put back.
HRESULT CQVTDCBoardCtrlr::TestEEPROM() {
    ReportTaggedText("EEPROM Tests");
    for (uint16_t address : {0x0000, 0x2000, 0x2100, 0x2200, 0x2400, 0x4000}) {
        uint8_t clear = 0xFF;
        m_board.VendorRequest(0, 0xA2, 0, address, &clear, 1);
    }
    HRESULT result = S_OK;
    try {
        m_board.DownloadFirmwareRecords(CQVUSBBoardSelfTest::MemoryTestImage(), false, 1);
        Pause(3000);
        Reopen(CQVUSBBoardSelfTest::kMemoryTestId, 500);
        CQVBoardTestHooks hooks;
        hooks.text = [this](const std::string& t) { Line(t); };
        hooks.mismatch = [this](const std::string& t, const std::string& d) { ReportTestResult(t, d, 0, 0); };
        hooks.aborting = [this] { return Aborting(); };
        result = QVRunEepromPatterns(m_board, {{0x51, true}, {0x56, true}}, false, "", hooks);
    } catch (const _com_error& error) {
        result = error.Error();
    }
    // Done after a failure or a thrown error as well, since the board would otherwise be left
    // running the test image.
    const HRESULT reload = ReloadMainProgram();
    return result == S_OK ? reload : result;
}

// Fills the EEPROM from first up to, but not including, end with 0xFF, then reloads the main
// program. The test image has to be running for the writes, which is why it is downloaded first.
HRESULT CQVTDCBoardCtrlr::EraseEEPROMAndReload(uint8_t address, uint32_t first, uint32_t end) {
    m_board.DownloadFirmwareRecords(CQVUSBBoardSelfTest::MemoryTestImage(), false, 0);
    Pause(3000);
    Reopen(CQVUSBBoardSelfTest::kMemoryTestId, 500);
    // This request carries the address of the EEPROM. WriteEEPROM has no argument for it, so the
    // request has to come before the writes.
    m_board.VendorRequest(0, 0xA4, 1, address, nullptr, 0);
    HRESULT result = S_OK;
    // The counter is 32 bits wide on purpose. For 0 to 0xFFFF it ends at 65536; a 16-bit counter
    // would wrap to 0 and the loop would not end.
    for (uint32_t a = first; a < end; a += 2048) {
        // An abort ends the erasing between two blocks, but the main program is still reloaded
        // below before E_ABORT is returned.
        if (Aborting()) {
            result = E_ABORT;
            break;
        }
        // The last block may be shorter: 65535 bytes make 31 blocks of 2048 and one of 2047.
        const uint32_t n = std::min<uint32_t>(2048, end - a);
        std::vector<uint8_t> blank(n, 0xFF);
        m_board.WriteEEPROM(uint16_t(a), n, blank.data());
    }
    const std::string hex = CQVUSBBoardSelfTest::FirmwareFolder() + "TessalyB.hex";
    if (CQVNoctane::LocateFirmwareFile(hex) != S_OK) return E_FAIL;
    if (HRESULT hr = m_board.DownloadHexFile(kestrola::os::mapPath(hex).string()); FAILED(hr)) return hr;
    Pause(4000);
    Reopen(kProductId, 1500);
    return result;
}

// --- FPGA wrap through the acquisition path --------------------------------------------------------

HRESULT CQVTDCBoardCtrlr::TestFPGAWrap() {
    ReportTaggedText("FPGA WRAP Test");
    IQVParameterList* in = m_pCmdIn.get();
    IQVParameterList* out = m_pCmdOut.get();
    // The preparation's requests may fail: the read-out tells.
    // The chip described as 256 x 256: the board's FPGA then counts addresses.
    int32_t activeX = 0, activeY = 0;
    DescribeWrapChip(false, &activeX, &activeY);
    // The fallback applies when the description gives no usable size.
    if (activeX <= 0) activeX = 256;
    if (activeY <= 0) activeY = 256;
    ExecuteDiagnosticCommand(qv_std_init, in, out);
    qvboardtests::DefineOneAreaAcquisition(*this, in, out, 0, activeX, activeY,
                                           qvboardtests::CommandListBetween::kept);
    GetAreaInfo(1, 1);
    TryVendorRequest(0, kCommandRequest, 0, 9, nullptr, 0);
    // The ADCs counted until the board's list ends (the token reads true).
    ExecuteDiagnosticCommand(qv_std_mcd_get_current_adc, in, out);
    ExecuteDiagnosticCommand(qv_std_mcd_get_first_available_adc, in, out);
    // A float because the board is sent the four bytes of the floating-point value, not an
    // integer.
    float adcs = 0;
    do {
        ++adcs;
        // Cleared so that the token tested below comes from this call and not from an earlier one.
        out->Clear();
        ExecuteDiagnosticCommand(qv_std_mcd_get_next_available_adc, in, out);
    } while (int16_t(DiagnosticOutputLong(qv_pid_value_token)) != -1 && adcs < 64);
    // With two ADCs the loop counts 1, finds a next one, counts 2, then reads the end token and
    // stops at 2. The limit of 64 ends it if that token never comes. The cast to 16 bits lets both
    // -1 and 65535 count as the end.
    uint8_t count[4];
    std::memcpy(count, &adcs, 4);
    TryVendorRequest(0, kParameterRequest, 0xC9, 4, count, 4);
    ExecuteDiagnosticCommand(qv_std_detector_ready_for_acquisition, in, out);
    uint8_t unused[2] = {0, 0};
    TryVendorRequest(1, 0xB2, 1, 0x15, unused, 2);
    ExecuteDiagnosticCommand(qv_std_detector_start, in, out);
    ExecuteDiagnosticCommand(qv_std_detector_status, in, out);
    out->AddParameter(Variant(false), qv_pid_parameter_value);
    try {
        ReadStateFiles({});
    } catch (const _com_error&) {
        // A CCD's tables this board has not: the read-out tells.
    }

    // The read-out: 256 samples of the FPGA's address counter a result.
    // Without a results object nothing can be checked: that is no pass.
    HRESULT result = m_diagnosticResults ? S_OK : E_FAIL;
    uint32_t address = 0;
    uint32_t passes = 0;
    // Each pass moves address on by 256, so a full run takes 256 passes. An abort ends the loop
    // and leaves result as it stands; RunTest then reports nothing.
    while (address < 65536 && !Aborting() && m_diagnosticResults) {
        ++passes;
        in->Clear();
        out->Clear();
        // 1024 bytes are 256 samples of 4 bytes each.
        SetReadSize(1024);
        in->AddParameter(Variant(static_cast<kestrola::com::IDispatch*>(m_diagnosticResults.get())),
                         qv_pid_detector_result);
        ExecuteDiagnosticCommand(qv_std_detector_get_result, in, out);
        kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataObject> first;
        m_diagnosticResults->GetFirstDataObject(first.put());
        std::vector<int32_t> values;
        if (first) {
            Variant array;
            first->GetDataAsArray(array.put(), Variant::missing(), Variant::missing());
            if ((array.vt & VT_ARRAY) && array.parray) values = FlatLongs(array.parray);
        }
        Pause(10);
        ReportTestResult(format("Pass Count %u, Last Address Wrapped 0x%x", passes, address), "", 0,
                         passes == 1 ? 1 : 0);
        // Each pass takes its own first sample as the starting point, so only the steps within a
        // pass are checked. Being 16 bits wide, the expected value wraps like the counter:
        // starting at 0xFF80 it reaches 0xFFFF at index 127 and 0 at index 128.
        uint16_t expected = values.empty() ? 0 : uint16_t(values[0]);
        int32_t errors = 0;
        for (int32_t i = 0; i < 256; ++i, ++address) {
            // A missing element cannot equal a 16-bit address.
            const int64_t element = size_t(i) < values.size() ? values[size_t(i)] : -1;
            if (element != expected) {
                result = E_FAIL;
                // At most ten errors are listed in each pass, as a dead counter would otherwise
                // print 255 lines or more. The result fails however many are listed.
                if (errors++ < 10)
                    ReportTestLine("", format("!! Wrap Error !! Result Index %i Expected Address "
                                              "%#x, Actual Address %#x",
                                              i, unsigned(expected), unsigned(element)));
            }
            ++expected;
        }
        // Emptied so that the next pass cannot check the same data again.
        m_diagnosticResults->Clear();
        if (values.empty()) break;  // nothing came back (the pass has failed)
    }
    SetReadSize(0);
    // Without any pass address is 0, and subtracting 1 would show 0xffffffff; hence the separate
    // text. A full run shows 0xffff.
    ReportText(passes > 0 ? format("Last Address Wrapped 0x%x", address - 1) : "No Addresses Wrapped");
    // This also brings the main program back. Its outcome does not change the result of the wrap
    // test.
    EraseEEPROMAndReload(0x56, 0, 0xFFFF);
    return result;
}

// --- programming --------------------------------------------------------------------------------

HRESULT CQVTDCBoardCtrlr::ProgramBoard() {
    ReportTaggedText("Diagnostics - Program Board");
    Line("Diagnostics - Program Board");
    // A failure earlier in the same batch blocks programming, so a board that has just failed a
    // test is not given its permanent firmware. RunTest sets and clears this value.
    if (m_nBatchFailure != S_OK) {
        QVErrorPrompt().Ask({u"Please Resolve Failures Before Programming", u"FYI", MB_OK | MB_SETFOREGROUND});
        return E_FAIL;
    }
    return ProgramBoardFirmware(DownloadFolder() + "Tessaly_B.iic");
}

bool CQVTDCBoardCtrlr::AskOperator(const std::string& question) {
    // Anything but No counts as consent, including a prompt that ends without a choice.
    return QVErrorPrompt().Ask({kestrola::os::cp1252ToUtf16(question), u"Test Running...", MB_YESNO}) != IDNO;
}

HRESULT CQVTDCBoardCtrlr::GetBoardAndTestDescription(int32_t board, int32_t test,
                                                  kestrola::com::BSTR* boardDescription,
                                                  kestrola::com::BSTR* testDescription) {
    const HRESULT hr = CQVControllerBase::GetBoardAndTestDescription(board, test, boardDescription, testDescription);
    std::u16string boardName;
    // The table below is used only when the base class has no description, the board is this one
    // and its name can be found in the list. Otherwise the base class result is returned
    // unchanged.
    if (SUCCEEDED(hr) || board != kBoardToken || !ListedDescriptions(board, test, &boardName, nullptr))
        return hr;
    // Names for tests that BuildBoardList does not offer. A test added to RunTest but not to the
    // list needs an entry here to be shown by name.
    static constexpr std::pair<int32_t, const char16_t*> unlisted[] = {
        {5, u"Fixture Voltage Test"}, {6, u"LED Test"}, {49, u"Board Check"}, {90, u"Orbisque LED Test"},
        {100, u"ZHK - Ratemeter Test"}};
    return qvboardtests::DescribeUnlistedTest(hr, test, boardName, unlisted,
                                              boardDescription, testDescription);
}
