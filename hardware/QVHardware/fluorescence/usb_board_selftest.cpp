/*
 * Runs the diagnostics of a USB board: it gets the main program running, tests RAM and EEPROM by
 * comparing written patterns with what reads back, and programs firmware images into the EEPROM.
 * RunBoardTest is the frame: it calls DownloadTestSoftware, runs the given test only if that
 * returned S_OK, then reports the outcome and updates the failure memory and reload flag that
 * later tests of the batch depend on. The free test functions get the device and a set of hooks,
 * so reporting and aborting belong to the caller. The RAM test replaces the running program with a
 * test image, and so reloads the main program after its patterns.
 */
#include "hardware/QVHardware/fluorescence/usb_board_selftest.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/fluorescence/fluorescence_settings.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

namespace {

constexpr auto format = qvboardtests::text<512>;

// The first thirteen addresses differ from 0x4000 in one address bit each, and the index is the
// value stored. If bit 1 were stuck low, 0x4002 (index 1) and 0x4000 (index 13) would be one cell,
// and 0x4002 would read back 13. The test loops count to 19, so both maps must keep that length.
constexpr uint16_t kLargeMap[19] = {0x4001, 0x4002, 0x4004, 0x4008, 0x4010, 0x4020, 0x4040,
                                    0x4080, 0x4100, 0x4200, 0x4400, 0x4800, 0x5000, 0x4000,
                                    0x6000, 0x7000, 0x8100, 0xA000, 0xE000};
// The same scheme from 0x2000 upward, for boards where QVLargeRamMap answers false.
constexpr uint16_t kSmallMap[19] = {0x2001, 0x2002, 0x2004, 0x2008, 0x2010, 0x2020, 0x2040,
                                    0x2080, 0x2100, 0x2200, 0x2400, 0x2800, 0x2000, 0x3000,
                                    0x4000, 0x5000, 0x6000, 0x7000, 0x8000};

// Guards the image below, which is shared by all board objects of the process.
std::mutex g_imageLock;
std::vector<CQVFirmwareRecord> g_memoryTestImage;

}  // namespace

void CQVUSBBoardSelfTest::SetMemoryTestImage(std::vector<CQVFirmwareRecord> table) {
    std::lock_guard hold(g_imageLock);
    g_memoryTestImage = std::move(table);
}

std::vector<CQVFirmwareRecord> CQVUSBBoardSelfTest::MemoryTestImage() {
    std::lock_guard hold(g_imageLock);
    // A copy made under the lock, so a caller can spend seconds downloading it while another
    // thread sets a new image.
    return g_memoryTestImage;
}

CQVUSBBoardSelfTest::CQVUSBBoardSelfTest(const qvstream& stream, CQVBoardProfile profile)
    : CQVUSBBoardCtrlr(stream), m_Profile(std::move(profile)) {
    m_EzUsb.Attach(stream);
}

// The result ends in a separator on either path, because callers append the file name directly.
// The setting takes precedence over the user data folder.
std::string CQVUSBBoardSelfTest::FirmwareFolder() {
    std::u16string folder = QVFluorescenceSetting(u"FirmwareFolder");
    if (!folder.empty()) {
        std::string text = kestrola::os::utf16ToCp1252(folder);
        if (text.back() != '/' && text.back() != '\\') text += '/';
        return text;
    }
    return (kestrola::os::userDataFolder() / "QV_DNL").string() + "/";
}

bool CQVUSBBoardSelfTest::Aborting() {
    bool abort = false, terminate = false;
    GetAbortFlags(&abort, &terminate);
    return abort || terminate;
}

// Looks for the board before it checks the deadline, so a board already present is found even with
// 0 seconds or a pending abort. A return of 0 means timeout or abort, without telling which.
int32_t CQVUSBBoardSelfTest::WaitForBoard(uint16_t productId, int32_t seconds) {
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::seconds(seconds);
    for (;;) {
        const int32_t count = CQVEzUsbDevice::CountDevices(productId);
        if (count != 0) return count;
        if (clock.now() >= deadline || Aborting()) return 0;
        Pause(100);
    }
}

// Turns both a failed HRESULT and a thrown _com_error into false, so callers outside a try block
// can use it.
bool CQVUSBBoardSelfTest::ReopenOn(uint16_t productId, int32_t waitMs) {
    try {
        m_EzUsb.Attach(m_Stream);
        return SUCCEEDED(m_EzUsb.Renumerate(productId, waitMs));
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT CQVUSBBoardSelfTest::BoardRequest(uint8_t direction, uint8_t request, uint16_t index,
                                          uint16_t value, uint8_t* data, uint32_t length,
                                          uint32_t* transferred) {
    if (!m_pBoardPort) return E_POINTER;
    // The parameters arrive as index, value, but the packet takes value before index; keep the two
    // orders apart when changing either.
    CQVVendorRequest packet{direction, request, value, index};
    auto bytes = packet.Packet();
    // Gives the port a valid pointer when the caller passes no data. It is one byte long, so a
    // null data pointer must not come with a length above 1.
    uint8_t none = 0;
    uint8_t* buffer = data ? data : &none;
    if (direction == 1) {
        uint32_t read = 0;
        HRESULT result = S_OK;
        const HRESULT hr = m_pBoardPort->ReadDeviceWithResult(0x222059, bytes.data(), 10, buffer,
                                                              length, &read, &result);
        if (transferred) *transferred = read;
        // A transport failure comes first; only when the transfer itself went through does the
        // device's own result count.
        return FAILED(hr) ? hr : result;
    }
    uint32_t status = 0;
    const HRESULT hr =
        m_pBoardPort->WriteDeviceWithUsbStatus(0x222059, bytes.data(), 10, buffer, length, &status);
    // This is the requested length whatever the outcome, so on a write the return value alone
    // tells whether the data arrived.
    if (transferred) *transferred = length;
    if (FAILED(hr)) return hr;
    return status ? E_FAIL : S_OK;
}

// Request 0xA2 serves both directions: 1 here reads, 0 in WriteBoardEEPROM writes. The select
// value goes before the address.
HRESULT CQVUSBBoardSelfTest::ReadBoardEEPROM(uint16_t address, uint32_t length, uint8_t* buffer,
                                              uint16_t select) {
    return m_EzUsb.VendorRequest(1, 0xA2, select, address, buffer, length);
}

HRESULT CQVUSBBoardSelfTest::WriteBoardEEPROM(uint16_t address, uint32_t length, uint8_t* buffer,
                                               uint16_t select) {
    return m_EzUsb.VendorRequest(0, 0xA2, select, address, buffer, length);
}

// Leaves the main program running, by one of three ways. A board on its main id is used as it is,
// or reloaded first if the reload flag is set; a board on the unprogrammed id must pass the
// bare-board tests before it gets the program. With no board at all, the two waits take about ten
// seconds before the failure.
HRESULT CQVUSBBoardSelfTest::DownloadTestSoftware() {
    const std::string hex = FirmwareFolder() + m_Profile.hexFile;
    HRESULT result = S_OK;
    uint16_t found = m_Profile.mainId;
    if (!WaitForBoard(m_Profile.mainId, 5)) {
        found = kUnprogrammed;
        if (!WaitForBoard(kUnprogrammed, 5)) {
            FramedStatus("Couldn't Connect to a USB Device");
            ReportText("Failed to Download Test Software");
            return E_FAIL;
        }
    }
    if (!ReopenOn(found, 0)) return E_FAIL;
    if (found == m_Profile.mainId) {
        // Within a batch the flag is cleared after the first good load, so later tests skip the
        // download and return here.
        if (!m_bReloadMainProgram) return S_OK;
        if (LocateFirmwareFile(hex) != S_OK) return E_FAIL;
        if (FAILED(m_EzUsb.DownloadHexFile(kestrola::os::mapPath(hex).string()))) return E_FAIL;
        if (!WaitForBoard(m_Profile.mainId, 25)) return E_FAIL;
        // A port that does not reach the board again reaches no program.
        if (!ReopenOn(m_Profile.mainId, 1500)) return E_FAIL;
        // Cleared only once the board has been reached again: after any earlier failure the next
        // test tries the reload anew.
        m_bReloadMainProgram = false;
        // The board's own check decides; its lines say why.
        return AfterMainProgramRunning(true);
    }
    result = TestUnprogrammedBoard();
    if (result != S_OK) {
        ReportText("Failed to Download Test Software");
        return result;
    }
    Status("Attempting to Download the Main Program");
    if (LocateFirmwareFile(hex) != S_OK) return E_FAIL;
    if (FAILED(m_EzUsb.DownloadHexFile(kestrola::os::mapPath(hex).string()))) {
        ReportText("Failed to Download Test Software");
        return E_FAIL;
    }
    Status("Main Program Download Successful");
    // After the download the board has to show up again under its main id; that is the sign that
    // the program started.
    if (!WaitForBoard(m_Profile.mainId, 25)) {
        FramedStatus(format("Couldn't Connect to USB Device - Product ID: %#0.4x", m_Profile.mainId));
        Status("Main Program Not Running");
        ReportText("Failed to Download Test Software");
        return E_FAIL;
    }
    if (!ReopenOn(m_Profile.mainId, 500)) return E_FAIL;
    SetDeviceName(m_Profile.deviceName);
    // Otherwise the reload flag stays: the batch's next test finds the board
    // on its own id and loads the main program once more.
    if (m_Profile.unprogrammedLoadServesBatch) m_bReloadMainProgram = false;
    Status("Main Program is Running");
    // The argument is false after a first load and true after a reload of a board that was already
    // on its main id.
    result = AfterMainProgramRunning(false);
    if (result != S_OK) ReportText("Failed to Download Test Software");
    return result;
}

// Runs the EEPROM test even when the RAM test failed, so that one pass reports both; either
// failure makes the result E_FAIL.
HRESULT QVUnprogrammedBoardTest(CQVEzUsbDevice& board, bool ramTest, bool eepromRestores,
                                const CQVBoardTestHooks& hooks) {
    HRESULT result = S_OK;
    hooks.status("Board Detected with Missing EEPROM ID");
    // Left empty on purpose of the flow: with ramTest false the RAM test is skipped without a
    // status line, and the EEPROM test still follows.
    if (!ramTest) {
    } else if (QVBootLoaderRamTest(board, hooks) != S_OK) {
        hooks.status("....+++ FAILED RAM Test");
        result = E_FAIL;
    } else {
        hooks.status("....RAM Test Passed");
    }
    if (QVBootLoaderEepromTest(board, eepromRestores, hooks) != S_OK) {
        hooks.status("....+++ FAILED EEPROM Test");
        result = E_FAIL;
    } else {
        hooks.status("....EEPROM Test Passed");
    }
    return result;
}

HRESULT CQVUSBBoardSelfTest::TestUnprogrammedBoard() {
    HRESULT result = QVUnprogrammedBoardTest(m_EzUsb, m_Profile.unprogrammedRamTest,
                                             m_Profile.bootLoaderEepromRestores, Hooks());
    // Runs after a failure too, so the extra check's findings are reported in the same pass.
    if (UnprogrammedBoardExtra() != S_OK) result = E_FAIL;
    return result;
}

// The hooks capture this object by pointer and must not outlive it.
CQVBoardTestHooks CQVUSBBoardSelfTest::Hooks() {
    CQVBoardTestHooks hooks;
    hooks.text = [this](const std::string& t) { ReportText(t); };
    hooks.mismatch = [this](const std::string& t, const std::string& d) { StatusLine(t, d); };
    hooks.aborting = [this] { return Aborting(); };
    hooks.status = [this](const std::string& t) { Status(t); };
    hooks.readout = [this](const std::string& d) { ReadOut(d); };
    // Left empty for other profiles, and QVBootLoaderRamTest then loads the loader firmware
    // instead.
    if (m_Profile.ramCheckUnderMemoryTestImage)
        hooks.loadRamCheckFirmware = [this] {
            m_EzUsb.DownloadFirmwareRecords(MemoryTestImage(), false, 1);
            // The board needs time to come back under the memory test id before the port is opened
            // on it.
            Pause(3500);
            ReopenOn(kMemoryTestId, 500);
        };
    return hooks;
}

// Chooses the RAM layout. A revision below 4 means the large map at once; from 4 on, the map is
// large only if bit 0 at 0xE628 can be both cleared and set. A revision read that stores nothing
// leaves 0 and so also gives the large map.
bool QVLargeRamMap(CQVEzUsbDevice& board) {
    uint8_t revision = 0;
    board.ReadMemory(0xE60A, 1, &revision, true);
    if (revision < 4) return true;
    uint8_t saved = 0, value = 0;
    board.ReadMemory(0xE628, 1, &saved, true);
    bool large = true;
    uint8_t zero = 0, one = 1;
    board.WriteMemory(0xE628, 1, &zero, true);
    board.ReadMemory(0xE628, 1, &value, true);
    if (value & 1) large = false;
    // The second half is needed because a bit that always reads 0 would pass the first check.
    board.WriteMemory(0xE628, 1, &one, true);
    board.ReadMemory(0xE628, 1, &value, true);
    if (!(value & 1)) large = false;
    // Puts back the byte found at the start, since the probe has overwritten it.
    board.WriteMemory(0xE628, 1, &saved, true);
    return large;
}

bool CQVUSBBoardSelfTest::LargeRamMap() { return QVLargeRamMap(m_EzUsb); }

// Checks the address lines with the 19 table addresses, then the data lines at the first of them.
// It replaces the program on the board, and a download that throws ends the test with that error's
// code.
HRESULT QVBootLoaderRamTest(CQVEzUsbDevice& board, const CQVBoardTestHooks& hooks) {
    hooks.status("Attempting to Download the BootLoader");
    try {
        if (hooks.loadRamCheckFirmware)
            hooks.loadRamCheckFirmware();
        else
            board.LoadLoaderFirmware(5000, true);
    } catch (const _com_error& error) {
        return error.Error();
    }
    const uint16_t* table = QVLargeRamMap(board) ? kLargeMap : kSmallMap;
    hooks.status("BootLoader Download Succeeded");
    hooks.status("Testing RAM");
    HRESULT result = S_OK;
    // All 19 values are written before any is read: an address fault shows only when a later write
    // has landed on an earlier cell.
    for (uint8_t i = 0; i < 19; ++i) board.WriteMemory(table[i], 1, &i, true);
    // A byte the board did not give back is a failure, never the 0 it was
    // set to before the read.
    uint8_t read[19] = {};
    bool unread[19] = {};
    for (int i = 0; i < 19; ++i) unread[i] = FAILED(board.ReadMemory(table[i], 1, &read[i], true));
    for (int i = 0; i < 19; ++i)
        if (unread[i] || read[i] != i) result = E_FAIL;
    // On a failure all 19 addresses are listed, the good ones too, since which addresses share a
    // wrong value points to the faulty line.
    if (result != S_OK) {
        for (int i = 0; i < 19; ++i) {
            hooks.readout(unread[i] ? format("+++ Couldn't Read RAM address 0x%X", table[i])
                                    : format("Read RAM address 0x%X Value 0x%X", table[i], read[i]));
            if (unread[i] || read[i] != i)
                hooks.status(format("+++ RAM Failure at 0x%X Expected 0x%X", table[i], i));
        }
    }
    // Together the four patterns hold each data bit at 0 and at 1, and 0x55 and 0xAA put
    // neighbouring bits at opposite levels.
    for (uint8_t pattern : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x55), uint8_t(0xAA)}) {
        uint8_t value = pattern, back = 0;
        board.WriteMemory(table[0], 1, &value, true);
        // The return value has to be checked first, because back starts at 0 and would match the
        // 0x00 pattern.
        if (FAILED(board.ReadMemory(table[0], 1, &back, true))) {
            hooks.status(format("+++ Couldn't Read RAM address 0x%X", table[0]));
            result = E_FAIL;
        } else if (back != pattern) {
            hooks.status(format("Data Error   EXPECTED: 0x%X  RECEIVED: 0x%X", pattern, back));
            result = E_FAIL;
        }
    }
    return result;
}

// Writes i to address 1 << i for the sixteen address bits, from 0x0001 to 0x8000, then reads them
// all back; 0x0008, for example, must hold 3. With restores false the test values stay in the
// EEPROM.
HRESULT QVBootLoaderEepromTest(CQVEzUsbDevice& board, bool restores, const CQVBoardTestHooks& hooks) {
    hooks.status("Testing EEPROM");
    uint8_t saved[16] = {}, read[16] = {};
    for (uint8_t i = 0; i < 16; ++i) {
        const uint16_t address = uint16_t(1u << i);
        // A byte that cannot be read could not be written back: the test
        // stops there, before it writes, and gives back the bytes it saved.
        if (restores && board.VendorRequest(1, 0xA2, 0, address, &saved[i], 1) != S_OK) {
            hooks.status(format("+++ Couldn't Read EEPROM address 0x%04X", address));
            for (uint8_t k = 0; k < i; ++k)
                board.VendorRequest(0, 0xA2, 0, uint16_t(1u << k), &saved[k], 1);
            return E_FAIL;
        }
        uint8_t value = i;
        // The outcome of the write is not looked at here; the read in the second loop decides.
        board.VendorRequest(0, 0xA2, 0, address, &value, 1);
    }
    HRESULT result = S_OK;
    bool unread[16] = {};
    for (int i = 0; i < 16; ++i) {
        const uint16_t address = uint16_t(1u << i);
        unread[i] = board.VendorRequest(1, 0xA2, 0, address, &read[i], 1) != S_OK;
        // The saved byte goes back as soon as the test value has been read, before the comparison,
        // so a mismatch does not keep it from being restored.
        if (restores) board.VendorRequest(0, 0xA2, 0, address, &saved[i], 1);
        if (unread[i] || read[i] != i) result = E_FAIL;
    }
    if (result != S_OK)
        for (int i = 0; i < 16; ++i) {
            hooks.readout(unread[i] ? format("+++ Couldn't Read EEPROM address 0x%X", 1u << i)
                                    : format("Read EEPROM address 0x%X Value 0x%X", 1u << i, read[i]));
            if (unread[i] || read[i] != i)
                hooks.readout(format("+++ EEPROM Failure at 0x%X Expected 0x%X", 1u << i, i));
        }
    return result;
}

// The same download, wait and reopen as the reload in DownloadTestSoftware, but it neither runs
// AfterMainProgramRunning nor touches the reload flag.
HRESULT CQVUSBBoardSelfTest::ReloadMainProgram() {
    const std::string hex = FirmwareFolder() + m_Profile.hexFile;
    if (LocateFirmwareFile(hex) != S_OK) return E_FAIL;
    if (FAILED(m_EzUsb.DownloadHexFile(kestrola::os::mapPath(hex).string()))) return E_FAIL;
    if (!WaitForBoard(m_Profile.mainId, 25)) return E_FAIL;
    return ReopenOn(m_Profile.mainId, 1500) ? S_OK : E_FAIL;
}

// Overwrites the regions without saving them, so the program running on the board must not need
// that RAM. The text and mismatch hooks must be set; without an aborting hook the run cannot be
// aborted.
HRESULT QVRunRamPatterns(CQVEzUsbDevice& board, const std::vector<CQVRamRegion>& regions,
                         const std::string& failMark, const CQVBoardTestHooks& hooks) {
    HRESULT result = S_OK;
    // Stops the constant patterns, including those of later regions. The pattern that failed is
    // still read to the end of its region, so its other bad bytes are reported.
    bool mismatch = false;
    auto aborting = [&] { return hooks.aborting && hooks.aborting(); };
    auto check = [&](uint32_t block, const std::vector<uint8_t>& expected, const std::vector<uint8_t>& read) {
        for (size_t k = 0; k < expected.size(); ++k) {
            if (read[k] == expected[k]) continue;
            const uint32_t address = block + uint32_t(k);
            hooks.mismatch(format("ERROR! SRAM@0x%04X, Set to 0x%02X, Read 0x%02X ", address, expected[k], read[k]),
                           format("SRAM_READ={ADDRESS:0x%x;ReadVal:0x%x;ExpVal:0x%x}", address, read[k],
                                  expected[k]) + failMark);
            mismatch = true;
            result = E_FAIL;
        }
    };
    // A block the board did not give back fails the test like a mismatch:
    // its zeroed buffer would pass the 0x00 pattern.
    auto readBlock = [&](uint32_t block, std::vector<uint8_t>& read) {
        if (SUCCEEDED(board.ReadMemory(uint16_t(block), uint32_t(read.size()), read.data(), true)))
            return true;
        const std::string line = format("+++ Couldn't Read RAM 0x%04X-0x%04X", block,
                                        block + uint32_t(read.size()) - 1);
        hooks.mismatch(line, line);
        mismatch = true;
        result = E_FAIL;
        return false;
    };
    for (const CQVRamRegion& region : regions) {
        for (uint8_t pattern : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x55), uint8_t(0xAA)}) {
            if (mismatch || aborting()) break;
            hooks.text(format("SRAM Test 0x%04X-0x%04X [0x%04X]", region.from, region.end, pattern));
            std::vector<uint8_t> block(256, pattern);
            // Blocks are written whole, so a region's last block may reach past end: with end
            // 0xCFFF the last one starts at 0xCF00 and covers 0xCFFF itself.
            for (uint32_t a = region.from; a < region.end && !aborting(); a += 256)
                board.WriteMemory(uint16_t(a), 256, block.data(), true);
            hooks.text(format("Reading RAM 0x%04X-0x%04X", region.from, region.end));
            for (uint32_t a = region.from; a < region.end && !aborting(); a += 256) {
                std::vector<uint8_t> read(256, 0);
                if (readBlock(a, read)) check(a, block, read);
            }
        }
        // These passes do not look at mismatch and run for each region even after a constant
        // pattern has failed.
        for (int form = 1; form <= 2 && !aborting(); ++form) {
            hooks.text(format("SRAM Test 0x%04X-0x%04X Increment Pattern %d", region.from, region.end, form));
            for (uint32_t a = region.from; a < region.end && !aborting(); a += 256) {
                const uint32_t n = 256;
                std::vector<uint8_t> expected(n);
                for (uint32_t k = 0; k < n; ++k) {
                    // Form 1 puts the high address byte at even offsets and the low byte at odd
                    // ones; form 2 swaps them. At 0x4100 and 0x4101, form 1 stores 0x41, 0x01 and
                    // form 2 stores 0x00, 0x41.
                    const bool high = (k % 2 == 0) == (form == 1);
                    expected[k] = high ? uint8_t((a + k) >> 8) : uint8_t(a + k);
                }
                board.WriteMemory(uint16_t(a), n, expected.data(), true);
                // Here each block is read back right after it is written, while the constant
                // patterns fill the whole region first.
                std::vector<uint8_t> read(n, 0);
                if (readBlock(a, read)) check(a, expected, read);
            }
        }
    }
    // A failure already found outranks the abort, so an aborted run that saw a bad byte still
    // returns E_FAIL.
    if (aborting() && !mismatch) return E_ABORT;
    return result;
}

// Overwrites all 64 KB of each EEPROM and saves nothing; after a complete run the bytes are 0xFF,
// the last pattern. Each pair holds the select value and whether the EEPROM is chosen by a
// separate request.
HRESULT QVRunEepromPatterns(CQVEzUsbDevice& board, const std::vector<std::pair<uint16_t, bool>>& eeproms,
                            bool announcePatterns, const std::string& failMark,
                            const CQVBoardTestHooks& hooks) {
    HRESULT result = S_OK;
    bool mismatch = false;
    auto aborting = [&] { return hooks.aborting && hooks.aborting(); };
    // Each EEPROM is selected once, then gets both patterns.
    for (int number = 1; number <= int(eeproms.size()); ++number) {
        if (mismatch || aborting()) break;
        auto [select, byRequest] = eeproms[size_t(number - 1)];
        if (hooks.selectEeprom) hooks.selectEeprom(number, select);
        if (byRequest) {
            // Unselected, the patterns would go to the EEPROM selected
            // before: this one is not tested, and the test fails.
            if (FAILED(board.VendorRequest(0, 0xA4, 1, select, nullptr, 0))) {
                result = E_FAIL;
                // mismatch stays false, so the EEPROMs after this one are still tested.
                continue;
            }
            // The 0xA4 request has made the choice, so the 0xA2 requests that follow carry 0 in
            // its place.
            select = 0;
        }
        for (uint8_t pattern : {uint8_t(0x00), uint8_t(0xFF)}) {
            if (mismatch || aborting()) break;
            if (announcePatterns)
                hooks.text(format("EEPROM %i Test 0x%04X-0x%04X [0x%02X]", number, 0, 0xFFFF, pattern));
            std::vector<uint8_t> block(2048, pattern);
            // The counter is 32 bits wide so that it can reach 0x10000 after 32 blocks; a 16-bit
            // one would wrap to 0 and never end.
            for (uint32_t a = 0; a < 0x10000 && !aborting(); a += 2048) {
                hooks.text(format("Setting EEPROM %i 0x%04X-0x%04X to 0x%02X", number, a, a + 2047, pattern));
                if (FAILED(board.VendorRequest(0, 0xA2, select, uint16_t(a), block.data(), 2048))) {
                    const std::string line =
                        format("+++ Couldn't Write EEPROM %i 0x%04X-0x%04X", number, a, a + 2047);
                    hooks.mismatch(line, line);
                    // Unlike a failed read, this does not set mismatch: the other blocks are still
                    // written and then read back.
                    result = E_FAIL;
                }
            }
            hooks.text(format("Reading EEPROM %i from 0x%04X to 0x%04X", number, 0, 0xFFFF));
            for (uint32_t a = 0; a < 0x10000 && !aborting(); a += 2048) {
                std::vector<uint8_t> read(2048, 0);
                // A block the board did not give back holds no bytes to
                // compare: it fails the test as a mismatch would, named so.
                if (FAILED(board.VendorRequest(1, 0xA2, select, uint16_t(a), read.data(), 2048))) {
                    const std::string line =
                        format("+++ Couldn't Read EEPROM %i 0x%04X-0x%04X", number, a, a + 2047);
                    hooks.mismatch(line, line);
                    mismatch = true;
                    result = E_FAIL;
                    break;
                }
                // Collected over the block, so all its wrong bytes are reported before the test
                // stops at this block.
                bool bad = false;
                for (uint32_t k = 0; k < 2048; ++k) {
                    if (read[k] == pattern) continue;
                    hooks.mismatch(format("ERROR! EEPROM %i @0x%04X, Set to 0x%02X, Read 0x%02X ", number,
                                          a + k, pattern, read[k]),
                                   format("EEPROM_%i_READ={ADDRESS:0x%x;ReadVal:0x%x;ExpVal:0x%x}", number,
                                          a + k, read[k], pattern) + failMark);
                    bad = true;
                }
                if (bad) {
                    mismatch = true;
                    result = E_FAIL;
                    break;
                }
            }
        }
    }
    if (aborting() && !mismatch) return E_ABORT;
    return result;
}

// Saves and clears the profile's EEPROM bytes, loads the memory test image, restores the bytes,
// runs the patterns and loads the main program again. The bytes must be restored by way of the
// reopened port, so the reopen comes before the first restore.
HRESULT CQVUSBBoardSelfTest::TestSRAM() {
    ReportTaggedText("RAM Tests");
    FramedStatus("Diagnostic RAM Tests");
    // Every byte is read before any is cleared: one the board does not give
    // back could not be written back.
    std::vector<std::pair<uint16_t, uint8_t>> saved;
    for (uint16_t address : m_Profile.ramTestEepromBytes) {
        uint8_t byte = 0xFF;
        if (ReadBoardEEPROM(address, 1, &byte, 0) != S_OK) {
            Status(format("+++ Couldn't Read EEPROM address 0x%04X", address));
            return E_FAIL;
        }
        saved.emplace_back(address, byte);
    }
    for (auto& [address, byte] : saved) {
        uint8_t clear = 0xFF;
        WriteBoardEEPROM(address, 1, &clear, 0);
    }
    // The saved boot bytes go back whatever happens next: a board left with
    // them cleared would not boot.
    auto restore = [&] {
        for (auto& [address, byte] : saved) WriteBoardEEPROM(address, 1, &byte, 0);
        // Emptying the list makes further calls do nothing, so the exits below can each call
        // restore without writing twice.
        saved.clear();
    };
    HRESULT result = S_OK;
    try {
        std::vector<CQVFirmwareRecord> image;
        {
            // Held just for the copy; the download works on the local image and does not block
            // SetMemoryTestImage.
            std::lock_guard hold(g_imageLock);
            image = g_memoryTestImage;
        }
        m_EzUsb.DownloadFirmwareRecords(image, false, 1);
        if (m_Profile.ramTestWaitsForImage) {
            if (!WaitForBoard(kMemoryTestId, 25)) {
                restore();
                return E_FAIL;
            }
        } else {
            Pause(3500);
        }
        ReopenOn(kMemoryTestId, 500);
        restore();
        // Asked after the test image is up and the port reopened, since the probe needs a board
        // that answers.
        const uint16_t start = LargeRamMap() ? 0x4000 : 0x2000;
        std::vector<CQVRamRegion> regions;
        // With a second region the test leaves out 0x8000 to 0x80FF; otherwise it runs in one
        // stretch through 0xCFFF.
        if (m_Profile.ramRegion2End)
            regions = {{start, 0x8000}, {0x8100, m_Profile.ramRegion2End}};
        else
            regions = {{start, 0xCFFF}};
        CQVBoardTestHooks hooks;
        hooks.text = [this](const std::string& t) { ReportText(t); };
        hooks.mismatch = [this](const std::string& t, const std::string& d) { StatusLine(t, d); };
        hooks.aborting = [this] { return Aborting(); };
        result = QVRunRamPatterns(m_EzUsb, regions, "  +++ Failed", hooks);
    } catch (const _com_error& error) {
        restore();
        result = error.Error();
    }
    restore();
    const HRESULT reload = ReloadMainProgram();
    // The test's own failure is kept; a failed reload turns only a passed test into a failure.
    if (result == S_OK) result = reload;
    return result;
}

// The EEPROM contents are not saved, so the board has to be programmed again after this test.
HRESULT CQVUSBBoardSelfTest::TestEEPROM() {
    ReportTaggedText("EEPROM Tests");
    FramedStatus("Diagnostic EEPROM Tests");
    CQVBoardTestHooks hooks;
    hooks.text = [this](const std::string& t) { ReportText(t); };
    hooks.mismatch = [this](const std::string& t, const std::string& d) { StatusLine(t, d); };
    hooks.aborting = [this] { return Aborting(); };
    std::vector<std::pair<uint16_t, bool>> selects;
    for (uint16_t select : m_Profile.eepromSelects) selects.emplace_back(select, m_Profile.selectEepromByRequest);
    // Called once per EEPROM before its patterns; the number counts from 1 in the order of the
    // profile's selects.
    hooks.selectEeprom = [this](int number, uint16_t select) {
        if (m_Profile.eepromTestNamesEeproms)
            ReportText(format("*** TESTING EEPROM %i at I2C ADDRESS 0x%x", number, select));
    };
    HRESULT result = QVRunEepromPatterns(m_EzUsb, selects, true, "  +++ Failed", hooks);
    // Without this profile flag the program that served the test simply keeps running.
    if (!m_Profile.eepromTestReloads) return result;
    const HRESULT reload = ReloadMainProgram();
    if (result == S_OK) result = reload;
    return result;
}

// CRC-16 with polynomial 0x1021, high bit first. The crc argument is the running value, so a file
// can be fed chunk by chunk, passing each result to the next call. From 0, the single byte 0x01
// gives 0x1021.
uint16_t CQVUSBBoardSelfTest::Crc16(const uint8_t* data, size_t length, uint16_t crc) {
    // Built once, on the first call; entry i is the CRC of the single byte i from a start value of
    // 0.
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i << 8);
            for (int b = 0; b < 8; ++b) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[size_t(i)] = c;
        }
        return t;
    }();
    for (size_t i = 0; i < length; ++i) crc = uint16_t((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

// Writes the file to the EEPROM from base on, chunk by chunk, and returns 0 for success and 1 for
// failure. The byte at address 0 is blanked first and written last, so an interrupted run leaves a
// board that comes up unprogrammed. The size checks come before the first write.
int32_t CQVUSBBoardSelfTest::ProgramFirmwareImage(const std::string& path, uint16_t base,
                                                  uint16_t chunk) {
    StatusLine("Programming Firmware", "Programming Firmware", 1, m_Profile.programLineBlanks ? 1 : 0);
    std::ifstream file(kestrola::os::mapPath(path), std::ios::binary);
    if (!file) return 1;
    // An empty image writes nothing (and counts as a failure).
    if (file.peek() == std::char_traits<char>::eof()) return 1;
    // An image longer than the EEPROM above its base would wrap to address 0
    // and over the boot loader: refused before any byte is written.
    file.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(std::streamoff(file.tellg()));
    file.seekg(0, std::ios::beg);
    // With base 0x2000 the limit is 0xE000, or 57344 bytes; a file of exactly that size still
    // fits.
    if (!file || size > 0x10000u - base) {
        StatusLine("Programming Firmware",
                   format("Image of %llu bytes does not fit in the EEPROM above 0x%04X",
                          static_cast<unsigned long long>(size), unsigned(base)));
        return 1;
    }
    std::vector<uint8_t> buffer(chunk);
    auto next = [&] {
        file.read(reinterpret_cast<char*>(buffer.data()), chunk);
        return size_t(file.gcount());
    };
    size_t got = next();
    uint8_t savedZero = 0xFF, blank = 0xFF;
    // The boot byte is put back at the end: unread, it would be lost.
    if (ReadBoardEEPROM(0, 1, &savedZero, 0) != S_OK) {
        StatusLine("Programming Firmware", "+++ Couldn't Read EEPROM address 0x0000");
        return 1;
    }
    WriteBoardEEPROM(0, 1, &blank, 0);
    uint16_t crc = 0, offset = 0;
    uint32_t total = 0;
    // Not S_OK, so a run in which no chunk was written counts as failed.
    HRESULT last = 1;
    while (got > 0) {
        // Taken before the boot byte is swapped below, so the CRC covers the image as it is in the
        // file.
        crc = Crc16(buffer.data(), got, crc);
        const uint16_t at = uint16_t(base + offset);
        // Only the first chunk of an image based at 0 gets here. Its own first byte replaces the
        // saved one and is held back until the rest has been written.
        if (at == 0) {
            savedZero = buffer[0];
            buffer[0] = 0xFF;
        }
        last = WriteBoardEEPROM(at, uint32_t(got), buffer.data(), 0);
        if (last != S_OK) break;
        offset = uint16_t(offset + got);
        total += uint32_t(got);
        got = next();
        StatusLine("Programming Firmware", format("Programming Address:  %u", unsigned(base + offset)));
    }
    // The boot byte goes back; but an image of its own at address 0 whose
    // write failed is half there, and the byte stays 0xFF so that the board
    // comes up unprogrammed rather than booting it.
    if (last != S_OK && base == 0) savedZero = 0xFF;
    WriteBoardEEPROM(0, 1, &savedZero, 0);
    if (base > 16) {
        // The 16 bytes just below the image, at 0x1FF0 for base 0x2000: a marker, then at offset 8
        // the length and at offset 10 the CRC, both high byte first. A length of 0x1234 is stored
        // as 0x12, 0x34.
        uint8_t header[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0,
                              uint8_t(total >> 8), uint8_t(total), uint8_t(crc >> 8), uint8_t(crc),
                              0, 0, 0, 0};
        WriteBoardEEPROM(uint16_t(base - 16), 16, header, 0);
    }
    return last == S_OK ? 0 : 1;
}

// Finds the files before it writes anything, so a missing one leaves the EEPROM as it was. A
// profile can require the loader file to be present without having it programmed.
HRESULT CQVUSBBoardSelfTest::ProgramFirmwareFiles(const std::string& image) {
    const std::string loader = FirmwareFolder() + "usb_bootldr.iic";
    if ((m_Profile.programBootLoader || m_Profile.requireBootLoaderFile) &&
        LocateFirmwareFile(loader) != S_OK)
        return E_FAIL;
    if (LocateFirmwareFile(image) != S_OK) return E_FAIL;
    int32_t failed = 0;
    if (m_Profile.programBootLoader) {
        failed = ProgramFirmwareImage(loader, 0, 1024);
        // Comes after the loader: this call saves the loader's first byte, blanks it and puts it
        // back. Its header lies at 0x1FF0, so the loader's space ends there.
        if (!failed) failed = ProgramFirmwareImage(image, 0x2000, 1024);
    } else {
        failed = ProgramFirmwareImage(image, 0, 1024);
    }
    StatusLine("Programming Board Firmware", failed ? "Programming Failed" : "Programming succeeded");
    return failed ? E_FAIL : S_OK;
}

HRESULT CQVUSBBoardSelfTest::ProgramBoard() {
    ReportTaggedText("Diagnostics - Program Board");
    StatusLine("Diagnostics - Program Board", "Diagnostics - Program Board", 0,
               m_Profile.programLineBlanks ? 1 : 0);
    // Set by RunBoardTest when a test of the current batch fails; a board with a known failure is
    // not programmed.
    if (m_nFailureMemory != S_OK) {
        QVErrorPrompt().Ask({u"Please Resolve Failures Before Programming", u"FYI", MB_OK | MB_SETFOREGROUND});
        return E_FAIL;
    }
    return ProgramFirmwareFiles(FirmwareFolder() + m_Profile.iicFile);
}

// Runs one test and keeps the batch's state. The reported seconds include getting the main program
// up, and a thrown _com_error becomes a result, so it is reported like any other failure.
HRESULT CQVUSBBoardSelfTest::RunBoardTest(const std::function<HRESULT()>& test) {
    auto& clock = kestrola::os::currentClock();
    const auto started = clock.now();
    HRESULT result = DownloadTestSoftware();
    if (result == S_OK) {
        try {
            result = test();
        } catch (const _com_error& error) {
            result = error.Error();
        }
    }
    const int32_t seconds = int32_t(
        std::chrono::duration_cast<std::chrono::seconds>(clock.now() - started).count());
    // An aborted run is neither reported nor remembered as a failure. E_ABORT replaces only S_OK;
    // a failure code found before the abort is passed on.
    if (Aborting()) return result == S_OK ? E_ABORT : result;
    if (result == S_OK) {
        ReportTestResult(1, 1, seconds);
    } else {
        ReportTestResult(0, 0, seconds);
        m_nFailureMemory = E_FAIL;
        // After reporting, callers see E_FAIL whatever the specific code was.
        result = E_FAIL;
    }
    // The last test of the batch forgets the failures and sets the reload flag, so the next batch
    // may program again and starts with a fresh load of the main program.
    if (IsTestQueueEmpty()) {
        m_nFailureMemory = S_OK;
        m_bReloadMainProgram = true;
    }
    return result;
}

// Replaces the list by this single board, at index 0. While a test runs or a list is being built
// it returns S_OK and leaves the list alone, so success does not prove a rebuild.
HRESULT CQVUSBBoardSelfTest::BuildOneBoardList(std::u16string_view description,
                                               std::span<const CQVBoardTestName> tests) {
    const auto lock = LockDiagnostics();
    if (m_bBuildingList || IsTestRunningLocked()) return S_OK;
    m_bBuildingList = true;
    m_Boards.clear();
    // Clearing the list invalidates its iterators, so the cursor is set anew before anything can
    // use it.
    m_BoardCursor = m_Boards.end();
    PutBoard(0, description, tests);
    m_bBuildingList = false;
    return S_OK;
}
