// The compact CCD board's register access: its FX2 ports and FPGA
// registers on the board device (each access reported when asked), its
// DACs and B.I.T. channels, the fixture's switches, and the channel-table
// lookups the analog tests use.

#include <cstdio>
#include <cstring>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/com_error.h"

namespace {

// Report lines of at most 127 characters.
constexpr auto format = qvboardtests::text<128>;

// Channel tables are read as packed 160-byte rows: the channel number sits in the first two bytes
// and the name starts at byte 56, which leaves it at most 104 bytes.
constexpr size_t kRowBytes = 160, kNameOffset = 56;

// The number is stored low byte first, so bytes 0xAD 0x00 give channel 173. Assembling it by hand
// needs no alignment of the row.
uint16_t channelOf(const uint8_t* row) { return uint16_t(row[0] | (row[1] << 8)); }

}  // namespace

// Only the exact value 1 produces a line; any other report value keeps the access silent.
void CQVCompactCCDCtrlr::ReportAccess(const std::string& line, int32_t report) {
    if (report == 1) ReportTestResult(line, line, 0, 0);
}

// Returns 1 only when the request succeeded and one byte came back. Otherwise *byte keeps the
// caller's value, which is also what gets reported, so the caller must initialize it.
int32_t CQVCompactCCDCtrlr::ReadFX2Port(uint8_t port, uint8_t* byte, int32_t report) {
    SelectBoardDevice();
    uint8_t value = *byte;
    uint32_t transferred = 0;
    const HRESULT hr = m_board.VendorRequestEx(1, 0xB2, 9, port, &value, 1, &transferred);
    const bool ok = SUCCEEDED(hr) && transferred == 1;
    if (ok) *byte = value;
    ReportAccess(format("FX2 PORT: %#2x   Data: %#2x", unsigned(port), unsigned(*byte)), report);
    return ok ? 1 : 0;
}

int32_t CQVCompactCCDCtrlr::WriteFX2Port(uint8_t port, uint8_t byte, int32_t report) {
    SelectBoardDevice();
    // The line goes out before the transfer, so it records the attempt and not its success.
    ReportAccess(format("Write FX2 PORT: %#2x   Data: %#2x", unsigned(port), unsigned(byte)), report);
    return SUCCEEDED(m_board.VendorRequest(0, 0xB2, 10, port, &byte, 1)) ? 1 : 0;
}

// On failure *byte is left as the caller set it, and the report line shows that old value; the
// HRESULT alone tells the two cases apart.
HRESULT CQVCompactCCDCtrlr::ReadFPGARegister(uint16_t address, uint8_t* byte, int32_t report) {
    SelectBoardDevice();
    uint8_t value = *byte;
    // The external-memory read (0xA3), with its count: a board that answers
    // without the byte has not been read.
    uint32_t transferred = 0;
    HRESULT hr = m_board.VendorRequestEx(1, 0xA3, 0, address, &value, 1, &transferred);
    if (SUCCEEDED(hr) && transferred != 1) hr = E_FAIL;
    if (SUCCEEDED(hr)) *byte = value;
    ReportAccess(format("FPGA REG: %#4x   Data: %#2x", unsigned(address), unsigned(*byte)), report);
    return hr;
}

HRESULT CQVCompactCCDCtrlr::WriteFPGARegister(uint16_t address, uint8_t byte, int32_t report) {
    SelectBoardDevice();
    ReportAccess(format("Write FPGA REG: %#4x   Data: %#2x", unsigned(address), unsigned(byte)), report);
    return m_board.WriteMemory(address, 1, &byte, true);
}

// Leaves the fixture device selected, whichever device was selected before.
bool CQVCompactCCDCtrlr::SetBoardDAC(uint16_t channel, float value) {
    SelectBoardDevice();
    const bool set = SetReadoutValue(channel, value);
    SelectFixtureDevice();
    return set;
}

bool CQVCompactCCDCtrlr::ReadBoardChannel(uint16_t channel, float* value) {
    SelectBoardDevice();
    bool read = false;
    try {
        read = GetReadoutValue(channel, value);
    } catch (const _com_error&) {
        read = false;  // a short answer: no reading
    }
    SelectFixtureDevice();
    return read;
}

// Bit 7 carries the on state and the low seven bits the channel; the byte is sent inverted.
// Channel 4 on is 0x84, sent as 0x7B; off is 0x04, sent as 0xFB. Any state other than 1 switches
// off.
bool CQVCompactCCDCtrlr::SetFixtureSwitch(uint8_t channel, int32_t state) {
    SelectFixtureDevice();
    const uint8_t byte = state == 1 ? uint8_t(channel | 0x80) : uint8_t(channel & 0x7F);
    try {
        return WriteCCDBoardI2C(0x38, uint8_t(~byte), uint8_t(~byte), 150);
    } catch (const _com_error&) {
        return false;  // the fixture refused the transfer
    }
}

int32_t CQVCompactCCDCtrlr::FindChannelRow(std::span<const uint8_t> table, uint16_t channel) {
    // The bound admits whole rows only: a 400-byte table has two, and its last 80 bytes are not
    // read.
    for (size_t i = 0; (i + 1) * kRowBytes <= table.size(); ++i) {
        const uint16_t number = channelOf(table.data() + i * kRowBytes);
        // A row numbered 0 ends the table, so channel 0 cannot be found. With duplicates the first
        // row wins.
        if (number == 0) break;
        if (number == channel) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t CQVCompactCCDCtrlr::GetChannelName(std::span<const uint8_t> table, uint16_t channel, std::string* name) {
    const int32_t row = FindChannelRow(table, channel);
    if (row < 0) return 0;
    // The name may fill its field without a terminator, so its length is bounded by the end of the
    // row.
    const auto* text = reinterpret_cast<const char*>(table.data() + size_t(row) * kRowBytes + kNameOffset);
    *name = std::string(text, strnlen(text, kRowBytes - kNameOffset));
    return 1;
}

int32_t CQVCompactCCDCtrlr::ReportChannelName(std::span<const uint8_t> table, uint16_t channel, int32_t after,
                                              int32_t before) {
    std::string name;
    // An unknown channel reports nothing and gives -1; otherwise the row index is returned, which
    // may be 0.
    if (!GetChannelName(table, channel, &name)) return -1;
    ReportTestResult(name, name, after, before);
    return FindChannelRow(table, channel);
}
