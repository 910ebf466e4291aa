// The board checks the CCD boards' diagnostics share: the FPGA register
// check, the quick RAM and EEPROM checks of a board without a program, and
// the board's product string.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "platform/os/text.h"

namespace {

using qvboardtests::check;
using qvboardtests::kRamTestRecords;

// Report lines of at most 255 characters.
constexpr auto format = qvboardtests::text<256>;

// One address per address line and the top blocks, for a processor whose
// external RAM starts at 0x2000 (low) or at 16384 (high).
constexpr uint16_t kLowRamAddresses[19] = {0x2001, 0x2002, 0x2004, 0x2008, 0x2010, 0x2020, 0x2040,
                                           0x2080, 0x2100, 0x2200, 0x2400, 0x2800, 0x2000, 12288,
                                           16384,  0x5000, 0x6000, 0x7000, 0x8000};
constexpr uint16_t kHighRamAddresses[19] = {0x4001, 0x4002, 0x4004, 0x4008, 0x4010, 0x4020, 0x4040,
                                            0x4080, 0x4100, 0x4200, 0x4400, 0x4800, 0x5000, 16384,
                                            0x6000, 0x7000, 0x8000, 0xA000, 0xE000};

}  // namespace

// Puts the loader on the board, then looks for address faults over the whole table and data faults
// at its first address. Both parts run whatever the first one finds, and either can turn the
// result into E_FAIL. A refused transfer leaves as an exception, which TestUnprogrammedBoard turns
// into a failed verdict.
HRESULT CQVNoctane::TestRAMWithLoader() {
    ReportText("Attempting to Download the BootLoader");
    try {
        m_board.LoadLoaderFirmware(5000, true);
    } catch (const _com_error& error) {
        return error.Error();
    }
    const uint16_t* table = RamStart() == 16384 ? kHighRamAddresses : kLowRamAddresses;
    ReportText("BootLoader Download Succeeded");
    ReportText("Testing RAM");
    HRESULT result = S_OK;
    // All the writes come before the first read. Reading each cell straight after its write would
    // return the right value even where two addresses reach the same cell.
    for (uint8_t i = 0; i < 19; ++i) check(m_board.WriteMemory(table[i], 1, &i, true));
    uint8_t values[19] = {};
    for (int i = 0; i < 19; ++i) check(m_board.ReadMemory(table[i], 1, &values[i], true));
    bool mismatch = false;
    for (int i = 0; i < 19; ++i) mismatch = mismatch || values[i] != i;
    if (mismatch) {
        // On a mismatch all nineteen values are listed, not just the wrong ones, since the index
        // found at a bad address tells which other entry shares its cell.
        result = E_FAIL;
        for (int i = 0; i < 19; ++i) {
            ReportText(format("Read RAM address 0x%X Value 0x%X", unsigned(table[i]), unsigned(values[i])));
            if (values[i] != i)
                ReportText(format("+++ RAM Failure at 0x%X Expected 0x%X", unsigned(table[i]), unsigned(i)));
        }
    }
    // One address is enough here, as the loop above has covered the others. The four patterns take
    // each data bit through both levels, and 0x55 and 0xAA give neighbouring bits opposite levels.
    for (uint8_t pattern : {0x00, 0xFF, 0x55, 0xAA}) {
        uint8_t back = 0;
        check(m_board.WriteMemory(table[0], 1, &pattern, true));
        check(m_board.ReadMemory(table[0], 1, &back, true));
        if (back != pattern) {
            ReportText(format("Data Error   EXPECTED: 0x%X  RECEIVED: 0x%X", unsigned(pattern), unsigned(back)));
            result = E_FAIL;
        }
    }
    return result;
}

HRESULT CQVNoctane::TestEEPROMAddressLines() {
    ReportText("Testing EEPROM");
    for (uint8_t n = 0; n < 16; ++n) check(m_board.WriteEEPROM(static_cast<uint16_t>(1u << n), 1, &n));
    uint8_t values[16] = {};
    for (int n = 0; n < 16; ++n) check(m_board.ReadEEPROM(static_cast<uint16_t>(1u << n), 1, &values[n]));
    bool mismatch = false;
    for (int n = 0; n < 16; ++n) mismatch = mismatch || values[n] != n;
    if (!mismatch) return S_OK;
    for (int n = 0; n < 16; ++n) {
        ReportText(format("Read EEPROM address 0x%X Value 0x%X", 1u << n, unsigned(values[n])));
        if (values[n] != n) ReportText(format("+++ EEPROM Failure at 0x%X Expected 0x%X", 1u << n, unsigned(n)));
    }
    return E_FAIL;
}

HRESULT CQVNoctane::TestUnprogrammedBoard() {
    auto line = [this](const std::string& text) { ReportTestResult(text, text, 0, 0); };
    // A request the board refuses fails the one test it ends: the other
    // still runs, and each verdict is reported.
    auto verdict = [this](HRESULT (CQVNoctane::*test)()) {
        try {
            return (this->*test)();
        } catch (const _com_error& error) {
            // An exception that carries a success code still becomes E_FAIL, so a test ended by an
            // exception cannot count as passed.
            return FAILED(error.Error()) ? error.Error() : E_FAIL;
        }
    };
    line("Board Detected with Missing EEPROM ID");
    HRESULT result = S_OK;
    // Anything but S_OK counts as failed. The EEPROM test downloads no loader itself, so it stays
    // after this one, which has tried to.
    if (verdict(&CQVNoctane::TestRAMWithLoader) != S_OK) {
        line("....+++ FAILED RAM Test");
        result = E_FAIL;
    } else {
        line("....RAM Test Passed");
    }
    if (verdict(&CQVNoctane::TestEEPROMAddressLines) != S_OK) {
        line("....+++ FAILED EEPROM Test");
        result = E_FAIL;
    } else {
        line("....EEPROM Test Passed");
    }
    return result;
}

// Runs the RAM-test program, fills EEPROM from start to end inclusive with 0xFF, then downloads
// the Noctane image and looks for the board under product 7. eepromAddress only goes into the
// vendor request; it does not set where the fill begins.
HRESULT CQVNoctane::ReloadBoardFirmware(uint16_t eepromAddress, uint32_t start, uint32_t end) {
    // Not forced: a board given the RAM-test program last keeps it.
    m_board.DownloadFirmwareRecords(kRamTestRecords, false, 0);
    Pause(3000);
    check(m_board.Renumerate(qvboardtests::kRamTestProductId, 500));
    check(m_board.VendorRequest(0, 0xA4, 1, eepromAddress, nullptr, 0));
    constexpr uint32_t kBlock = 2048;
    std::vector<uint8_t> block(kBlock, 0xFF);
    // EEPROM addresses are 16 bits wide, so a larger end is cut to 0xFFFF; otherwise the cast in
    // the write would wrap to low addresses. The counter stays 32 bits wide so that it can pass
    // 0xFFFF and end the loop. A start above last writes nothing.
    const uint32_t last = std::min<uint32_t>(end, 0xFFFF);
    for (uint32_t at = start; at <= last; at += kBlock) {
        bool abort = false;
        GetAbortFlags(&abort, nullptr);
        // The flag is polled before each block, so an abort leaves the blocks already written at
        // 0xFF and skips the image download.
        if (abort) return E_ABORT;
        // The last block may be short: with start 0 and end 0x0BFF the lengths are 2048 and then
        // 0xC00 - 0x800 = 1024.
        const uint32_t length = std::min(kBlock, last + 1 - at);
        check(m_board.WriteEEPROM(static_cast<uint16_t>(at), length, block.data()));
    }
    const std::string image = DownloadFolder() + "Noctane.hex";
    if (FAILED(LocateFirmwareFile(image))) return E_FAIL;
    check(m_board.DownloadHexFile(image));
    Pause(3000);
    check(m_board.Renumerate(7, 1500));
    return S_OK;
}

HRESULT CQVNoctane::TestFPGARegister() {
    // A request the board refuses is a port error, never a register that
    // seemed to take its value.
    uint8_t old = 0, value = 0xAA, back = 0;
    check(m_board.VendorRequest(1, 0xB2, 202, 0x8000, &old, 1));
    check(m_board.VendorRequest(0, 0xB2, 203, 0x8000, &value, 1));
    check(m_board.VendorRequest(1, 0xB2, 202, 0x8000, &back, 1));
    // A mismatch does not return at once, because the register's old value still has to be put
    // back.
    HRESULT result = S_OK;
    if (back != 0xAA) {
        ReportTestLine(m_strReportHeading, format("+++ Failure: Set FPGA Address 0x%X to %u  Read back %u", 0x8000, 0xAA, back));
        result = E_FAIL;
    }
    // The old value written back must read back too.
    check(m_board.VendorRequest(0, 0xB2, 203, 0x8000, &old, 1));
    // Preset to the complement, so a read that leaves the buffer untouched cannot pass as a match:
    // for old 0x3C, back starts as 0xC3.
    back = static_cast<uint8_t>(~old);
    check(m_board.VendorRequest(1, 0xB2, 202, 0x8000, &back, 1));
    if (back != old) {
        ReportTestLine(m_strReportHeading, format("+++ Failure: Set FPGA Address 0x%X to %u  Read back %u", 0x8000,
                                                  unsigned(old), unsigned(back)));
        result = E_FAIL;
    }
    return result;
}

// Reads the device descriptor, picks a language, then fetches the product string in it. An absent
// port and a refused read both give an empty string, so callers cannot tell them from a board
// whose string is empty.
std::u16string CQVNoctane::ReadProductString() {
    auto* port = m_Stream.GetCommInterface();
    if (!port) return {};
    std::vector<uint8_t> descriptor(18, 0);
    if (FAILED(port->ReadDevice(0x222004, nullptr, 0, descriptor.data(), 18))) return {};
    // Descriptor 0's language, else English.
    uint8_t zero[4] = {0, 0, 0, 0};
    std::vector<uint8_t> languages(512, 0);
    uint16_t language = 0x0409;
    // The reply is used only if it is at least 4 bytes long, is a string descriptor (type 3) and
    // names a nonzero language. Bytes 09 04 give 0x0409. A refusal here is no error; the default
    // language is used.
    if (SUCCEEDED(port->ReadDevice(0x222044, zero, 4, languages.data(), 512)) && languages[0] >= 4 &&
        languages[1] == 3 && (languages[2] | languages[3]))
        language = uint16_t(languages[2] | (languages[3] << 8));
    // Byte 15 of a USB device descriptor is the index of the product string; the language follows,
    // low byte first.
    uint8_t request[4] = {descriptor[15], 0, uint8_t(language), uint8_t(language >> 8)};
    std::vector<uint8_t> text(512, 0);
    if (FAILED(port->ReadDevice(0x222044, request, 4, text.data(), 512))) return {};
    std::u16string product;
    // Byte 0 is the descriptor's length including its 2-byte header: a three-character string has
    // 8, and the loop reads at 2, 4 and 6. A length below 2 is unusable, so the zero-filled buffer
    // is scanned up to its first zero character. The b + 1 test drops half a character when the
    // length is odd.
    const size_t end = std::min<size_t>(text[0] >= 2 ? text[0] : 512, 512);
    for (size_t b = 2; b + 1 < end; b += 2) {
        const char16_t c = char16_t(text[b] | (text[b + 1] << 8));
        if (!c) break;
        product.push_back(c);
    }
    return product;
}

std::string CQVNoctane::GetProductString() {
    return kestrola::os::utf16ToCp1252(ReadProductString());
}
