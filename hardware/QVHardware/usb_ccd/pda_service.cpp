// The photodiode-array board's service operations: the table-file
// interpreter, the external RAM, EEPROM and register tests, the EEPROM
// firmware download, the DAC and the board's serial ports.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/usb_ccd/pda_controller.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/folders.h"

namespace {

constexpr size_t kTableBytes = 4096;

constexpr auto format = qvboardtests::text<256>;

// A board memory request that failed raises the port's failure.
void raiseFailure(HRESULT hr) {
    if (FAILED(hr)) throw _com_error(hr);
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Tokens at blanks, commas, tabs and line ends; a "//" comment runs to its
// line's end.
std::vector<std::string> tableTokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::string token;
    auto flush = [&] {
        if (!token.empty()) tokens.push_back(token);
        token.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/' && token.empty()) {
            while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
            continue;
        }
        if (c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n')
            flush();
        else
            token += c;
    }
    flush();
    return tokens;
}

}  // namespace

uint16_t CQVUSBPDACtrlr::ParseHex(const std::string& text) {
    uint32_t value = 0;
    for (char c : text) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
        if (d < 0) break;
        value = value * 16 + uint32_t(d);
    }
    return static_cast<uint16_t>(value);
}

HRESULT CQVUSBPDACtrlr::SetControlFlag(uint8_t flag) {
    uint8_t reply[2] = {};
    VendorRequest(m_pPort.get(), 1, kParameter, flag == 1 ? 1 : 0, 21, reply, 2);
    return S_OK;
}

HRESULT CQVUSBPDACtrlr::WriteDACCounts(uint16_t address, int32_t counts) {
    counts = std::clamp(counts, 0, 4095);
    uint8_t bytes[2] = {uint8_t((counts >> 8) & 0x0F), uint8_t(counts & 0xFF)};
    const HRESULT hr = m_ezUsb.I2CWrite(address, bytes, 2);
    Wait(100);
    return hr;
}

HRESULT CQVUSBPDACtrlr::WriteDACVolts(uint16_t address, float volts) {
    return WriteDACCounts(address, kestrola::hw::TruncInt32(volts * 4096.0f / 3.3f));
}

HRESULT CQVUSBPDACtrlr::SelectSerialPort(uint8_t port) {
    uint8_t scratch[10] = {};
    VendorRequest(m_pPort.get(), 1, kParameter, port, 120, scratch, sizeof scratch);
    return S_OK;
}

HRESULT CQVUSBPDACtrlr::SendSerialBytes(const uint8_t* data, uint32_t length) {
    VendorWrite(kParameter, 0, 121, data, length);
    return S_OK;
}

HRESULT CQVUSBPDACtrlr::ReceiveSerialBytes(uint8_t* buffer, uint32_t* length) {
    *length = VendorRequest(m_pPort.get(), 1, kParameter, 0, 122, buffer, *length);
    return S_OK;
}

// --- table files -------------------------------------------------------------

bool CQVUSBPDACtrlr::RunTableStatement(const std::vector<std::string>& t, size_t& at,
                                       std::vector<uint8_t>& buffer) {
    if (at >= t.size()) return false;
    const auto more = [&](size_t n) { return at + n <= t.size(); };
    const auto number = [&](const std::string& s) { return std::atoi(s.c_str()); };
    const std::string word = upper(t[at++]);
    const auto write = [&](uint8_t request, uint16_t index, uint16_t value, size_t n) {
        VendorWrite(request, value, index, buffer.data(), static_cast<uint32_t>(n));
    };
    const auto read = [&](uint8_t request, uint16_t index, uint16_t value, size_t n) {
        VendorRequest(m_pPort.get(), 1, request, value, index, buffer.data(),
                      static_cast<uint32_t>(std::min(n, buffer.size())));
    };
    if (word == "VR") {
        if (!more(5)) return at = t.size(), false;
        const auto request = static_cast<uint8_t>(number(t[at]));
        const auto index = static_cast<uint16_t>(number(t[at + 1]));
        const auto value = static_cast<uint16_t>(number(t[at + 2]));
        const size_t length = std::min<size_t>(size_t(std::max(0, number(t[at + 3]))), buffer.size());
        const bool isRead = t[at + 4][0] == '1';
        at += 5;
        if (isRead) return read(request, index, value, length), true;
        if (!more(length)) return at = t.size(), false;
        for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(ParseHex(t[at++]));
        write(request, index, value, length);
        return true;
    }
    switch (word[0]) {
        case 'A':
            read(kCommand, 1, 0, kTableBytes);
            return true;
        case 'F':
            read(kCommand, 0x46, 512, kTableBytes);
            return true;
        case 'K': {
            if (!more(9)) return at = t.size(), false;
            CQVByteWriter words(QVByteOrder::big);
            for (int i = 0; i < 4; ++i) words.U16(static_cast<uint16_t>(number(t[at++])));
            std::copy(words.Bytes().begin(), words.Bytes().end(), buffer.begin());
            write(kCommand, 0x4B, 0, 8);
            for (uint16_t j = 0; j < 5; ++j) {
                const std::string& text = t[at++];
                VendorWrite(kParameter, j, 111, reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<uint32_t>(text.size()));
            }
            return true;
        }
        case 'P':
        case 'Q':
            return true;
        default:
            break;
    }
    if (!more(1)) return at = t.size(), false;
    const int code = number(t[at++]);
    const auto hex = [&] { return at < t.size() ? ParseHex(t[at++]) : uint16_t(0); };
    switch (code) {
        case 1:
        case 2: {
            const uint16_t value = hex();
            read(kParameter, uint16_t(code), value, size_t(std::max(0, at < t.size() ? number(t[at++]) : 0)));
            return true;
        }
        case 5:
        case 6:
        case 7: {
            if (code == 7) ++at;  // an ignored token
            const uint16_t value = code == 7 ? static_cast<uint16_t>(number(at < t.size() ? t[at++] : "0")) : hex();
            const size_t n = code == 7 ? hex() : size_t(std::max(0, at < t.size() ? number(t[at++]) : 0));
            const size_t n2 = std::min(n, buffer.size());
            if (!more(n2)) return at = t.size(), false;  // the file ended inside the bytes
            for (size_t i = 0; i < n2; ++i) buffer[i] = static_cast<uint8_t>(ParseHex(t[at++]));
            write(kParameter, uint16_t(code), value, n2);
            return true;
        }
        case 8: {
            if (!more(2)) return at = t.size(), false;
            const auto value = static_cast<uint16_t>(number(t[at++]));
            const int groups = number(t[at++]);
            std::vector<uint8_t> bytes;
            for (int g = 0; g < groups; ++g) {
                if (!more(2)) return at = t.size(), false;
                const int repeat = number(t[at++]);
                const auto byte = static_cast<uint8_t>(number(t[at++]));
                for (int r = 0; r < repeat && bytes.size() < buffer.size(); ++r) bytes.push_back(byte);
            }
            std::copy(bytes.begin(), bytes.end(), buffer.begin());
            write(kParameter, 8, value, bytes.size());
            return true;
        }
        case 9:
            read(kParameter, 9, hex(), 1);
            return true;
        case 10: {
            const uint16_t value = hex();
            buffer[0] = static_cast<uint8_t>(hex());
            write(kParameter, 10, value, 1);
            return true;
        }
        case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 24: case 26:
            write(kParameter, uint16_t(code), static_cast<uint16_t>(number(at < t.size() ? t[at++] : "0")), 0);
            return true;
        default:
            return true;
    }
}

int32_t CQVUSBPDACtrlr::LoadTable(const std::filesystem::path& file) {
    LoadTableFile(file);
    return 2;
}

bool CQVUSBPDACtrlr::LoadTableFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        QVOpenFileRequest request;
        request.title = u"Pixel/Scan/Init Tables Load";
        request.filter = u"Text Files (*.txt)|*.txt|Table Files (*.tab)|*.tab||";
        const std::string folder = (kestrola::os::userDataFolder() / "Tab").string();
        request.initialFolder = std::u16string(folder.begin(), folder.end());
        std::u16string chosen;
        if (!QVErrorPrompt().AskOpenFile(request, &chosen)) return false;
        in.open(std::filesystem::path(chosen), std::ios::binary);
        if (!in) return false;
    }
    std::string text(kTableBytes, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    const std::vector<std::string> tokens = tableTokens(text);
    std::vector<uint8_t> buffer(kTableBytes, 0);
    size_t at = 0;
    while (RunTableStatement(tokens, at, buffer)) {
    }
    return true;
}

// --- board tests -------------------------------------------------------------

bool CQVUSBPDACtrlr::MemoryPass(bool eeprom, uint32_t from, uint32_t to, uint32_t block,
                                const std::function<uint8_t(uint32_t)>& pattern, bool interleave) {
    const char* const kind = eeprom ? "EEPROM" : "SRAM";
    std::vector<uint8_t> data(block), back(block);
    const auto fill = [&](uint32_t start, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) data[i] = pattern(start + i);
    };
    const auto put = [&](uint32_t start, uint32_t n) {
        fill(start, n);
        if (eeprom) {
            ReportText(format("Setting EEPROM 0x%04X-0x%04X to 0x%02X", start, start + block - 1,
                              unsigned(data[0])));
            raiseFailure(m_ezUsb.WriteEEPROM(static_cast<uint16_t>(start), n, data.data()));
        } else {
            raiseFailure(m_ezUsb.WriteMemory(static_cast<uint16_t>(start), n, data.data(), true));
        }
    };
    const auto check = [&](uint32_t start, uint32_t n) {
        fill(start, n);
        if (eeprom)
            raiseFailure(m_ezUsb.ReadEEPROM(static_cast<uint16_t>(start), n, back.data()));
        else
            raiseFailure(m_ezUsb.ReadMemory(static_cast<uint16_t>(start), n, back.data(), true));
        bool ok = true;
        for (uint32_t i = 0; i < n; ++i) {
            if (back[i] == data[i]) continue;
            ok = false;
            const uint32_t address = start + i;
            ReportTestLine(format("ERROR! %s@0x%04X, Set to 0x%02X, Read 0x%02X ", kind, address,
                                  unsigned(data[i]), unsigned(back[i])),
                           format("%s_READ={ADDRESS:0x%x;ReadVal:0x%x;ExpVal:0x%x}", kind, address,
                                  unsigned(back[i]), unsigned(data[i])));
        }
        return ok;
    };
    const auto size = [&](uint32_t start) { return std::min(block, to - start); };
    if (interleave) {
        for (uint32_t start = from; start < to; start += block) {
            put(start, size(start));
            if (!check(start, size(start))) return false;
        }
        return true;
    }
    for (uint32_t start = from; start < to; start += block) put(start, size(start));
    ReportText(eeprom ? format("Reading EEPROM from 0x%04X to 0x%04X", from, to)
                      : format("Reading RAM 0x%04X-0x%04X", from, to));
    for (uint32_t start = from; start < to; start += block)
        if (!check(start, size(start))) return false;
    return true;
}

HRESULT CQVUSBPDACtrlr::TestSram() {
    constexpr uint32_t kFrom = 0x2000, kTo = 0x7FFF, kBlock = 256;
    m_ezUsb.LoadFirmwareImageA(200, true);
    bool ok = true;
    // A board request that fails leaves the test, after the restore below.
    std::exception_ptr failure;
    try {
        for (uint8_t value : {0x00, 0xFF, 0x55, 0xAA}) {
            if (!ok) break;
            const std::string title =
                format("SRAM Test 0x%04X-0x%04X [0x%04X]", kFrom, kTo, unsigned(value));
            ReportText(title);
            ReportTaggedText(title);
            ok = MemoryPass(false, kFrom, kTo, kBlock, [value](uint32_t) { return value; }, false);
        }
        for (int n = 1; n <= 2 && ok; ++n) {
            ReportText(format("SRAM Test 0x%04X-0x%04X Increment Pattern %d", kFrom, kTo, n));
            const bool highFirst = n == 1;
            ok = MemoryPass(false, kFrom, kTo, kBlock, [highFirst](uint32_t a) {
                const bool even = a % 2 == 0;
                return static_cast<uint8_t>(even == highFirst ? a >> 8 : a & 0xFF);
            }, true);
        }
    } catch (const _com_error&) {
        failure = std::current_exception();
    }
    HRESULT result = ok ? S_OK : E_FAIL;
    // The board's own firmware back.
    if (m_i2cVariant) {
        const std::filesystem::path image = kestrola::os::userDataFolder() / "QV_DNL" / "pda_usb_I2C.hex";
        if (FAILED(EnsureFirmwareFile(image))) result = E_FAIL;
        else if (FAILED(m_ezUsb.DownloadHexFile(image.string()))) result = E_FAIL;
    } else {
        m_ezUsb.LoadFirmwareImageB(0, false);
    }
    m_ezUsb.Renumerate(5, 10000);
    if (failure) std::rethrow_exception(failure);
    return result;
}

HRESULT CQVUSBPDACtrlr::TestEeprom(const std::filesystem::path& tableFile) {
    constexpr uint32_t kFrom = 0x8000, kTo = 0xFFFF, kBlock = 2048;
    bool ok = true;
    // A board request that fails leaves the test, after the tables are back.
    std::exception_ptr failure;
    try {
        std::vector<uint8_t> erased(16, 0xFF);
        raiseFailure(m_ezUsb.WriteEEPROM(0, 2, erased.data()));
        for (uint16_t at : {0x2000, 0x2100, 0x2200, 0x2400, 16384})
            raiseFailure(m_ezUsb.WriteEEPROM(at, 16, erased.data()));
        for (uint8_t value : {0x00, 0xFF}) {
            if (!ok) break;
            ReportTaggedText(
                format("EEPROM Test 0x%04X-0x%04X [0x%02X]", kFrom, kTo, unsigned(value)));
            ok = MemoryPass(true, kFrom, kTo, kBlock, [value](uint32_t) { return value; }, false);
        }
    } catch (const _com_error&) {
        failure = std::current_exception();
    }
    LoadTable(tableFile);
    if (failure) std::rethrow_exception(failure);
    return ok ? S_OK : E_FAIL;
}

HRESULT CQVUSBPDACtrlr::TestRegister() {
    constexpr uint16_t kScratch = 0x803D;
    const auto readByte = [&] {
        uint8_t b = 0;
        VendorRequest(m_pPort.get(), 1, kParameter, kScratch, 202, &b, 1);
        return b;
    };
    const auto writeByte = [&](uint8_t b) { VendorWrite(kParameter, kScratch, 203, &b, 1); };
    const uint8_t a = readByte();
    writeByte(0xAA);
    const uint8_t b = readByte();
    writeByte(a);
    const uint8_t c = readByte();
    return b == 0xAA && c == a ? S_OK : E_FAIL;
}

HRESULT CQVUSBPDACtrlr::EnsureFirmwareFile(const std::filesystem::path& path) {
    if (std::filesystem::exists(path)) return S_OK;
    QVOpenFileRequest request;
    request.title = u"Firmware Download";
    request.filter = u"Hex Files (*.hex)|*.hex|AllFiles (*.*)|*.*||";
    const std::string name = path.string();
    request.fileName = std::u16string(name.begin(), name.end());
    std::u16string chosen;
    if (!QVErrorPrompt().AskOpenFile(request, &chosen)) return E_FAIL;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::filesystem::copy_file(std::filesystem::path(chosen), path,
                               std::filesystem::copy_options::overwrite_existing, error);
    return error ? E_FAIL : S_OK;
}

HRESULT CQVUSBPDACtrlr::DownloadFirmware(const std::filesystem::path& folder) {
    struct Image {
        const char* name;
        uint16_t address;
        uint32_t room;  // the loader ends below the main program's trailer
    };
    const Image images[] = {{"usb_bootldr.iic", 0, 0x2000 - 16},
                            {m_i2cVariant ? "pda_usb_I2C.iic" : "pda_usb.iic", 0x2000,
                             0x10000 - 0x2000}};
    for (const Image& image : images) {
        const std::string path = (folder / image.name).string();
        ReportTaggedText(format("Download File %s", path.c_str()));
        std::ifstream file(folder / image.name, std::ios::binary);
        if (!file) {
            ReportTestLine(format("Unable to Open Firmware Image %s", path.c_str()),
                           format("DOWNLOAD={File:'%s'}", path.c_str()));
            return E_FAIL;
        }
        // A longer image would wrap the 16-bit EEPROM addresses over what
        // is already programmed: refused before any of it is written.
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(folder / image.name, sizeError);
        if (sizeError || size > image.room) {
            ReportTestLine(format("Firmware Image %s does not fit in the EEPROM", path.c_str()),
                           format("DOWNLOAD={File:'%s'}", path.c_str()));
            return E_FAIL;
        }
        uint16_t crc = 0;
        uint32_t written = 0;
        std::vector<uint8_t> chunk(512);
        while (file.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size())) ||
               file.gcount() > 0) {
            const auto n = static_cast<uint32_t>(file.gcount());
            ReportText(format("Bytes Programmed %d", int(written)));
            raiseFailure(m_ezUsb.WriteEEPROM(static_cast<uint16_t>(image.address + written), n,
                                             chunk.data()));
            m_ezUsb.UpdateCRC(chunk.data(), &crc, n);
            written += n;
        }
        if (image.address > 16) {
            CQVByteWriter trailer(QVByteOrder::big);
            trailer.U32(0xDEADBEEF).U32(0).U16(static_cast<uint16_t>(written)).U16(crc).U32(0);
            std::vector<uint8_t> bytes = trailer.Bytes();
            raiseFailure(
                m_ezUsb.WriteEEPROM(static_cast<uint16_t>(image.address - 16), 16, bytes.data()));
        }
    }
    return S_OK;
}
