// The set-up the CCD controller board keeps: timing tables ("*.st") sent
// when the board asks for them, the 44-byte chip record and the
// pixel-correction table written from CCDLOAD.INI when it asks for them, and
// the USB pipes and driver version the read-out uses.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "hardware/PortLink/crt_text.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "platform/os/text.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr const char* kTableKinds[] = {"bcon", "econ", "eofr", "nidl", "parb", "pard",
                                       "pars", "serc", "sert", "sidl", "spix", "spxn",
                                       "px12", "px13", "px14", "px15"};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file of `path` whose name matches it but for case (the list keeps the
// names lower-cased, the folder may not).
std::filesystem::path onDisk(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
    const std::string wanted = lower(path.filename().string());
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec))
        if (lower(entry.path().filename().string()) == wanted) return entry.path();
    return path;
}

// The first eight characters of a line as a hexadecimal word; 0xFFFFFFFF
// when one of them is not a hexadecimal digit.
uint32_t hexWord(const std::string& line) {
    if (line.size() < 8) return 0xFFFFFFFF;
    uint32_t word = 0;
    for (size_t i = 0; i < 8; ++i) {
        const int c = std::tolower(static_cast<unsigned char>(line[i]));
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return 0xFFFFFFFF;
        word = word << 4 | uint32_t(digit);
    }
    return word;
}

}  // namespace

bool CQVNoctane::ReadStateFiles(const std::vector<std::filesystem::path>&) {
    CheckForChipInfo();
    LoadTableFiles();
    try {
        TakePipesAndDriverVersion();
    } catch (const _com_error&) {
        return false;  // the initialisation request still goes out
    }
    return true;
}

// --- timing tables ---------------------------------------------------------------

void CQVNoctane::BuildTableFileList() {
    m_tableFiles.clear();
    const std::filesystem::path folder = GetSupportFilesPath();
    std::vector<std::string> names;
    std::error_code ec;
    // Stepped with the error code too: a folder that cannot be read to its
    // end lists no table (rather than some), and nothing is thrown out of
    // the command.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = lower(it->path().filename().string());
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".st") != 0) continue;
        if (std::any_of(std::begin(kTableKinds), std::end(kTableKinds),
                        [&](const char* kind) { return name.find(kind) != std::string::npos; }))
            names.push_back(name);
    }
    if (ec) names.clear();
    // In name order, as the system's folder search returns them.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) m_tableFiles.push_back((folder / name).string());
    if (m_tableFiles.empty())
        m_Logger.Log(3400, "[%s] !!!!!NO TABLE FILES FOUND IN [%s]!!!! No table files written\n",
                     "CQVNoctane::BuildTableFileList", folder.string().c_str());
}

bool CQVNoctane::ReadTableFile(const std::string& path, int32_t* block,
                               std::vector<uint32_t>* words, std::string* why) {
    std::ifstream file(onDisk(path));
    std::string line;
    if (!file || !std::getline(file, line)) {
        *why = "The table file " + path + " cannot be read";
        return false;
    }
    const size_t at = line.find("Block");
    *block = at == std::string::npos
                 ? 0
                 : kestrola::hw::crtAtoi(std::string_view(line).substr(std::min(line.size(), at + 6)));
    words->clear();
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (words->size() == kMaxTableWords) {
            *why = "The table file " + path + " holds more than 128 words";
            return false;
        }
        words->push_back(hexWord(line.substr(0, 99)));
    }
    return true;
}

int32_t CQVNoctane::LoadTableFiles() {
    if (BoardParameter(kLoadTablesToken) == 0) return 1;
    BuildTableFileList();
    // Every file is read before any is sent: a bad one sends nothing, and
    // the board keeps asking.
    struct Table {
        uint16_t value;
        std::vector<uint8_t> bytes;
    };
    std::vector<Table> tables;
    for (const std::string& path : m_tableFiles) {
        int32_t block = 0;
        std::vector<uint32_t> words;
        std::string why;
        if (!ReadTableFile(path, &block, &words, &why))
            return Fail(E_FAIL, why.c_str(), "CQVNoctane::LoadTableFiles");
        const int32_t number =
            path.size() >= 7 ? kestrola::hw::crtAtoi(std::string_view(path).substr(path.size() - 7)) : 0;
        CQVByteWriter data(QVByteOrder::little);
        for (uint32_t word : words) data.U32(word);
        // The board's 16-bit word as it counts: a damaged block number wraps there.
        const uint32_t value = static_cast<uint32_t>(number) * 16u + static_cast<uint32_t>(block);
        tables.push_back({static_cast<uint16_t>(value), data.Bytes()});
    }
    for (const Table& table : tables)
        VendorWrite(kTableRequest, table.value, 1, table.bytes.data(),
                    static_cast<uint32_t>(table.bytes.size()));
    SetBoardParameter(kLoadTablesToken, 0);
    return 1;
}

// --- chip record and pixel corrections ---------------------------------------------

std::vector<uint8_t> CQVNoctane::ChipRecordBytes() const {
    const CQVChipInfo& c = m_chipInfo;
    CQVByteWriter w(QVByteOrder::little);
    for (int32_t v : {c.chipType, c.activeX, c.activeY, c.serialBefore, c.serialAfter,
                      c.parallelBefore, c.parallelAfter, c.readOutDirection})
        w.U16(static_cast<uint16_t>(v));
    for (int32_t v : {c.minTemperature, c.maxTemperature, c.minShutter, c.maxShutter}) w.I32(v);
    for (int32_t v : {c.minGain, c.maxGain, c.horizontalSpacing, c.verticalSpacing,
                      c.totalParallel, c.totalSerial})
        w.U16(static_cast<uint16_t>(v));
    return w.Bytes();
}

void CQVNoctane::CheckForChipInfo() {
    const char* const function = "CQVNoctane::CheckForChipInfo";
    if (BoardParameter(kWriteChipInfoToken) == 0) return;
    ComPtr<IQVSystemReqd> device =
        ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassDetector, qvDevTypeMCD, -1));
    if (device) {
        Variant folder;
        std::u16string text;
        if (SUCCEEDED(device->GetDeviceConfigProperty(qvDevConfigTabFilePath, folder.put())) &&
            SUCCEEDED(folder.toText(&text)) && !text.empty()) {
            if (text.back() != u'\\' && text.back() != u'/') text += u'\\';
            SetTablePath(kestrola::os::utf16ToCp1252(text));
        }
    }
    m_badPixels.clear();
    if (FAILED(LoadCCDLoadIni())) {
        m_Logger.Log(3400, "[%s] !!!!Failed to find CCDLOAD.INI.  Chip Info NOT written!!!!\n", function);
        return;
    }
    const auto& v = m_ccdLoadValues;
    CQVChipInfo& c = m_chipInfo;
    c.chipType = v[1];
    c.activeX = v[2];
    c.activeY = v[3];
    c.serialBefore = v[4];
    c.serialAfter = v[5];
    c.parallelBefore = v[6];
    c.parallelAfter = v[7];
    c.readOutDirection = v[8];
    c.minTemperature = v[9];
    c.maxTemperature = v[10];
    c.minShutter = v[11];
    c.maxShutter = v[12];
    c.minGain = v[13];
    c.maxGain = v[14];
    c.horizontalSpacing = v[15];
    c.verticalSpacing = v[16];
    // The sums go into 16-bit words of the record: counted as words count,
    // a damaged file's numbers wrap instead of overflowing.
    const auto sum = [](int32_t a, int32_t b, int32_t d) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) +
                                    static_cast<uint32_t>(d));
    };
    c.totalParallel = sum(v[3], v[6], v[7]);
    c.totalSerial = sum(v[2], v[4], v[5]);
    RunLocal(qv_std_mcd_write_chip_info);
    SetBoardParameter(kWriteChipInfoToken, 0);
    if (m_dFirmwareVersion > 0.97) {
        ClearCorrectionPixelTable();
        for (const auto& [first, second] : m_badPixels)
            AddCorrectionPixels(static_cast<uint16_t>(first), static_cast<uint16_t>(second));
        SetCorrectionPixelInfo(static_cast<uint16_t>(v[18]), static_cast<uint16_t>(v[19]));
    }
}

// Into the base's correction list, header and count: the table the frames
// are corrected with (a chip record written at this start has just sent the
// same table to the board).
void CQVNoctane::ReadPixelCorrectionInformation() {
    m_badPixelLineCount = 0;
    ReadCommand(122);
    m_badPixelMode = ReplyWord();
    m_badPixelValue = static_cast<uint16_t>(m_reply[2] | m_reply[3] << 8);
    m_badPixels.clear();
    ReadCommand(124);
    // The board ends its list with a pair of zeros; a board that never does
    // is cut at the table's size.
    while ((m_reply[0] | m_reply[1] | m_reply[2] | m_reply[3]) != 0 && m_badPixels.size() < 0x10000) {
        m_badPixels.emplace_back(ReplyWord(), static_cast<uint16_t>(m_reply[2] | m_reply[3] << 8));
        ++m_badPixelLineCount;
        ReadCommand(125);
    }
}

void CQVNoctane::ClearCorrectionPixelTable() {
    m_badPixelLineCount = 0;
    std::array<uint8_t, 100> buffer{};
    VendorRequest(m_pPort.get(), 1, kCommandRequest, 0, 126, buffer.data(), 100);
}

void CQVNoctane::AddCorrectionPixels(uint16_t first, uint16_t second) {
    const uint8_t data[4] = {uint8_t(first), uint8_t(first >> 8), uint8_t(second), uint8_t(second >> 8)};
    VendorWrite(kCommandRequest, 0, 127, data, 4);
}

void CQVNoctane::SetCorrectionPixelInfo(uint16_t first, uint16_t second) {
    const uint8_t data[4] = {uint8_t(first), uint8_t(first >> 8), uint8_t(second), uint8_t(second >> 8)};
    VendorWrite(kCommandRequest, 0, 123, data, 4);
}
