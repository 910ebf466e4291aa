// Board firmware programming of the CCD boards: the boot loader and the
// board program written into the board's EEPROM with the program's trailer.

#include <cstdio>
#include <fstream>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/folders.h"
#include "platform/os/win_constants.h"

namespace {

// Report lines of at most 255 characters.
constexpr auto format = qvboardtests::text<256>;

}  // namespace

void CQVNoctane::BuildCRCTable() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i << 8);
        for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        m_crcTable[i] = crc;
    }
}

uint16_t CQVNoctane::UpdateCRC(uint16_t crc, uint8_t byte) const {
    return uint16_t((crc << 8) ^ m_crcTable[((crc >> 8) ^ byte) & 0xFF]);
}

void CQVNoctane::UpdateCRCBuffer(const uint8_t* buffer, uint16_t* crc, uint32_t length) const {
    for (uint32_t i = 0; i < length; ++i) *crc = UpdateCRC(*crc, buffer[i]);
}

int32_t CQVNoctane::ProgramEEPROMImage(const std::string& path, uint16_t start, uint16_t block) {
    ReportTestResult("Programming Firmware", "Programming Firmware", 1, 0);
    std::ifstream file(kestrola::os::mapPath(path), std::ios::binary);
    if (!file) return E_FAIL;
    std::vector<uint8_t> buffer(block);
    auto next = [&] {
        file.read(reinterpret_cast<char*>(buffer.data()), block);
        return uint32_t(file.gcount());
    };
    uint32_t n = next();
    // A path that opens but cannot be read (a folder) is a file that cannot
    // be opened: nothing is written.
    if (file.bad()) return E_FAIL;
    uint8_t saved = 0xFF, blank = 0xFF;
    if (FAILED(m_board.ReadEEPROM(0, 1, &saved))) {
        // An image at address 0 brings its own boot byte. Any other image
        // puts back the byte it found, and one the board does not give back
        // could not be put back: nothing is written.
        if (start != 0) {
            ReportTestResult("Programming Firmware", "+++ Couldn't Read EEPROM address 0x0000", 0, 0);
            return 1;
        }
        saved = 0xFF;
    }
    m_board.WriteEEPROM(0, 1, &blank);
    // The bytes written so far in full: at address 0 a 16-bit count would
    // come back to 0 after 64 KiB, and the next block would land over the
    // start of the image.
    uint32_t done = 0;
    uint16_t crc = 0;
    bool written = false;
    // A block left unwritten, or the file's rest unread: the image is not
    // whole.
    bool broken = false;
    while (n > 0) {
        UpdateCRCBuffer(buffer.data(), &crc, n);
        // The addresses end at 0xFFFF: a block past the end would go on at
        // address 0, over the boot loader and its boot byte. It is not
        // written, and counts as a failed write.
        if (start + done + n > 0x10000) {
            written = false;
            broken = true;
            break;
        }
        if (start + done == 0) {
            saved = buffer[0];
            buffer[0] = 0xFF;
        }
        written = m_board.WriteEEPROM(uint16_t(start + done), n, buffer.data()) == S_OK;
        if (!written) {
            broken = true;
            break;
        }
        done += n;
        n = next();
        ReportTestResult("Programming Firmware", format("Programming Address:  %u", unsigned(start + done)), 0, 0);
        // A read error is not the end of the file: what was written is
        // only the image's start, and it does not pass for the image.
        if (file.bad()) {
            written = false;
            broken = true;
            break;
        }
    }
    // An image of its own at address 0 that is not whole (a block was left
    // unwritten or unread) is half there: its boot byte stays 0xFF so that the board
    // comes up unprogrammed rather than booting it. An empty file changed
    // nothing, and the old byte goes back.
    if (broken && start == 0) saved = 0xFF;
    m_board.WriteEEPROM(0, 1, &saved);
    if (start > 16) {
        const auto count = uint16_t(done);
        uint8_t trailer[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0,
                               uint8_t(count >> 8), uint8_t(count), uint8_t(crc >> 8), uint8_t(crc),
                               0, 0, 0, 0};
        m_board.WriteEEPROM(uint16_t(start - 16), 16, trailer);
    }
    return written ? 0 : 1;
}

int32_t CQVNoctane::ProgramBoardFirmware(const std::string& image) {
    const std::string loader = DownloadFolder() + "usb_bootldr.iic";
    if (LocateFirmwareFile(loader) != S_OK) return E_FAIL;
    if (LocateFirmwareFile(image) != S_OK) return E_FAIL;
    BuildCRCTable();
    int32_t code = ProgramEEPROMImage(loader, 0, 1024);
    if (code == 0) code = ProgramEEPROMImage(image, 8192, 1024);
    ReportTestResult("Programming Board Firmware", code ? "Programming Failed" : "Programming succeeded", 0, 0);
    return code;
}

HRESULT CQVNoctane::ProgramBoard() {
    ReportTaggedText("Diagnostics - Program Board");
    ReportTestResult("Diagnostics - Program Board", "Diagnostics - Program Board", 0, 0);
    if (m_nFailureSummary != S_OK) {
        QVErrorPrompt().Ask({u"Please Resolve Failures Before Programming", u"FYI", MB_OK | MB_SETFOREGROUND});
        return E_FAIL;
    }
    return ProgramBoardFirmware(DownloadFolder() + "noctane.iic");
}

HRESULT CQVCompactCCDCtrlr::ProgramBoard() {
    ReportTaggedText("Diagnostics - Program Board");
    ReportTestResult("Diagnostics - Program Board", "Diagnostics - Program Board", 0, 0);
    if (m_nFailureSummary != S_OK) {
        QVErrorPrompt().Ask({u"Please Resolve Failures Before Programming", u"FYI", MB_OK | MB_SETFOREGROUND});
        return E_FAIL;
    }
    // The EEPROM is the board under test's; its reset line is the fixture's.
    SelectBoardDevice();
    HRESULT code = ProgramBoardFirmware(DownloadFolder() + "CompactCCD.iic");
    SelectFixtureDevice();
    // (The results of these transfers are not looked at.)
    uint8_t first = 0, second = 0;
    try {
        ReadCCDBoardI2C(0x20, &first, &second);
        WriteCCDBoardI2C(0x20, uint8_t(first | 0x08), second, 150);
        Pause(1000);
        ReadCCDBoardI2C(0x20, &first, &second);
        WriteCCDBoardI2C(0x20, uint8_t(first & ~0x08), second, 150);
    } catch (const _com_error&) {
    }
    // Up to 35 s for the board to come back with its diagnostic program.
    const bool back = WaitForDevice(8, 35) != 0;
    if (!back) {
        ReportTestResult("Diagnostics - Program Board", "+++ Failure Following Programming", 0, 0);
        ReportTestResult("Diagnostics - Program Board", "Check Reset Circuit and Associated Circuitry", 1, 0);
        code = E_FAIL;
    }
    // Whatever happened, the board under test is the active device again.
    SelectBoardDevice();
    return code;
}
