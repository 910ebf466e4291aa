#pragma once
// CQVUSBBoardSelfTest: the self-test procedures every fluorescence and
// counting USB board shares (the spectrofluorometer, the mother board, the
// PMT board, the counting main board), told once and set by each board's
// profile: bringing its main program up (downloading it to an unprogrammed
// board, 0x8613), the boot-loader RAM and EEPROM checks of an unprogrammed
// board, the diagnostic RAM and EEPROM tests, programming the boot EEPROM
// with its image and CRC header, and the dispatcher's bookkeeping (the
// failure memory of a batch, the main-program reload flag).
//
// Firmware files live in the firmware folder: the setting "FirmwareFolder"
// when set, else QV_DNL/ in the user's data folder. Board waits count on
// the clock; every memory loop polls the abort flag. The saved EEPROM bytes
// of the RAM test are written back on every way out.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/QVHardware/usb_board_controller.h"

struct CQVBoardProfile {
    uint16_t mainId = 0;
    std::string hexFile, iicFile;  // names in the firmware folder
    std::string deviceName;        // the device name once the program runs
    std::string boardTitle;        // "Glowmark4 Main Board" in report lines
    // EEPROM bytes set to 0xFF around the memory-test image.
    std::vector<uint16_t> ramTestEepromBytes;
    bool ramTestWaitsForImage = true;
    uint16_t ramRegion2End = 0xDFFF;  // 0: one region only, up to 0xCFFF
    bool programBootLoader = true;    // boot loader at 0, image at 0x2000
    bool bootLoaderEepromRestores = true;
    // The diagnostic EEPROM test's two EEPROMs: request indexes, or I2C
    // addresses selected first with request 0xA4 (value = address, index 1).
    std::vector<uint16_t> eepromSelects = {0, 1};
    bool selectEepromByRequest = false;
    // Spacing of "Diagnostics - Program Board" and "Programming Firmware".
    bool programLineBlanks = true;
    // The boot loader's file must be there even when only the image is
    // programmed.
    bool requireBootLoaderFile = true;
    // An unprogrammed board gets the boot-loader RAM check, run under the
    // loader or (flag set) under the memory-test image.
    bool unprogrammedRamTest = true;
    bool ramCheckUnderMemoryTestImage = false;
    // The diagnostic EEPROM test names each EEPROM and reloads the program.
    bool eepromTestNamesEeproms = false;
    bool eepromTestReloads = true;
    // The main program loaded on an unprogrammed board serves the rest of
    // the batch (no second load for the next test).
    bool unprogrammedLoadServesBatch = false;
};

// The memory and EEPROM pattern loops, shared with the boards whose
// controllers come from other families: report lines go to the hooks.
struct CQVRamRegion {
    uint32_t from, end;  // 256-byte blocks start below end; the lines show end as it is
};
struct CQVBoardTestHooks {
    std::function<void(const std::string&)> text;
    std::function<void(const std::string& text, const std::string& detail)> mismatch;
    std::function<bool()> aborting;
    std::function<void(int number, uint16_t select)> selectEeprom;
    std::function<void(const std::string&)> status;   // a status line
    std::function<void(const std::string&)> readout;  // a read-out line
    // Brings up the firmware of the boot-loader RAM check (none: the loader).
    std::function<void()> loadRamCheckFirmware;
};
// The checks of a board without its EEPROM id (0x8613): the boot loader's
// RAM check (when asked) and its EEPROM check, each reported.
HRESULT QVUnprogrammedBoardTest(CQVEzUsbDevice& board, bool ramTest, bool eepromRestores,
                                const CQVBoardTestHooks& hooks);
HRESULT QVBootLoaderRamTest(CQVEzUsbDevice& board, const CQVBoardTestHooks& hooks);
HRESULT QVBootLoaderEepromTest(CQVEzUsbDevice& board, bool restores, const CQVBoardTestHooks& hooks);
// True for the large-RAM map (data RAM from 0x4000), false for the small one
// (from 0x2000): the chip revision at 0xE60A, then its test bit at 0xE628.
bool QVLargeRamMap(CQVEzUsbDevice& board);
// Fixed patterns while no mismatch was found, then both increment patterns,
// 256-byte blocks of external RAM: S_OK, E_FAIL, or E_ABORT without a
// mismatch. `failMark` ends each mismatch record.
HRESULT QVRunRamPatterns(CQVEzUsbDevice& board, const std::vector<CQVRamRegion>& regions,
                         const std::string& failMark, const CQVBoardTestHooks& hooks);
// Patterns 0x00 then 0xFF over 64 KB of each EEPROM in 2048-byte blocks:
// each by its request index, or (flag set) an I2C address selected first
// with request 0xA4.
HRESULT QVRunEepromPatterns(CQVEzUsbDevice& board,
                            const std::vector<std::pair<uint16_t, bool>>& eeproms,
                            bool announcePatterns, const std::string& failMark,
                            const CQVBoardTestHooks& hooks);

class CQVUSBBoardSelfTest : public CQVUSBBoardCtrlr {
public:
    static constexpr uint16_t kUnprogrammed = 0x8613;
    static constexpr uint16_t kMemoryTestId = 0x01F0;

    CQVUSBBoardSelfTest(const qvstream& stream, CQVBoardProfile profile);

    // The firmware folder, with the trailing separator.
    static std::string FirmwareFolder();
    // The memory-test image (enumerating as 0x01F0) comes with the boards;
    // without it the table is empty.
    static void SetMemoryTestImage(std::vector<CQVFirmwareRecord> table);
    static std::vector<CQVFirmwareRecord> MemoryTestImage();

    HRESULT DownloadTestSoftware();
    HRESULT TestUnprogrammedBoard();
    HRESULT TestSRAM();
    HRESULT TestEEPROM();
    HRESULT ProgramBoard();
    HRESULT ProgramFirmwareFiles(const std::string& image);
    // 0 when every chunk was written.
    int32_t ProgramFirmwareImage(const std::string& path, uint16_t base, uint16_t chunk);
    static uint16_t Crc16(const uint8_t* data, size_t length, uint16_t crc = 0);

    // One vendor request whose failure is seen (a stall or a USB error):
    // E_FAIL or the port's failure; the bytes read.
    HRESULT BoardRequest(uint8_t direction, uint8_t request, uint16_t index, uint16_t value,
                         uint8_t* data, uint32_t length, uint32_t* transferred = nullptr);
    // The board's own EEPROM requests (0xA2, index = select).
    HRESULT ReadBoardEEPROM(uint16_t address, uint32_t length, uint8_t* buffer, uint16_t select);
    HRESULT WriteBoardEEPROM(uint16_t address, uint32_t length, uint8_t* buffer, uint16_t select);

    // Counts boards with the product id until one is there or `seconds`
    // of clock time have passed.
    int32_t WaitForBoard(uint16_t productId, int32_t seconds);
    bool Aborting();
    HRESULT FailureMemory() const { return m_nFailureMemory; }
    bool ReloadFlag() const { return m_bReloadMainProgram; }

    // What the dispatcher does around one test: the main program brought
    // up, the test, its result reported (unless aborted), the batch's
    // failure memory kept. `test` gives E_FAIL for a token without one.
    HRESULT RunBoardTest(const std::function<HRESULT()>& test);

protected:
    // A hook after "Main Program is Running" (`reloaded`: the program was
    // downloaded again because of the reload flag).
    virtual HRESULT AfterMainProgramRunning(bool /*reloaded*/) { return S_OK; }
    // A board's own check of an unprogrammed board after its RAM and EEPROM.
    virtual HRESULT UnprogrammedBoardExtra() { return S_OK; }
    // The diagnostics list of a board that is one board: token 0 with
    // `description` and the tests by token. The check and the rebuild under
    // one hold of the diagnostics lock: a test the worker starts in between
    // would read the records being deleted. Nothing while a list is being
    // built or a test runs.
    HRESULT BuildOneBoardList(std::u16string_view description,
                              std::span<const CQVBoardTestName> tests);
    // Re-selects the board with that product id on the port.
    bool ReopenOn(uint16_t productId, int32_t waitMs);
    HRESULT ReloadMainProgram();
    bool LargeRamMap();
    CQVBoardTestHooks Hooks();
    void StatusLine(const std::string& text, const std::string& detail, int32_t after = 0,
                    int32_t before = 0) {
        ReportStatusText(text, detail, after, before);
    }
    void Status(const std::string& text) { StatusLine(text, text); }
    void FramedStatus(const std::string& text) { StatusLine(text, text, 1, 1); }
    void ReadOut(const std::string& detail, int32_t after = 0, int32_t before = 0) {
        StatusLine(m_strStatusText, detail, after, before);
    }

    CQVBoardProfile m_Profile;
    HRESULT m_nFailureMemory = S_OK;
    bool m_bReloadMainProgram = true;
    bool m_bBuildingList = false;
};
