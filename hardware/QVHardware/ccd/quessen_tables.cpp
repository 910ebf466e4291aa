// Read-out tables of the Quessen series: twelve kinds per set, five sets
// always (one per ADC speed) and two optional 1 MHz sets, uploaded word by
// word in one block per file with "Z440".

#include <fstream>

#include "hardware/QVHardware/ccd/quessen_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// The order is part of the upload: CheckTableFiles lists the files by set and then by kind, and
// LoadTables numbers them as listed, so set 1 takes 0 to 11 and set 2 takes 12 to 23. Moving a
// kind renumbers its files.
constexpr const char* kKinds[12] = {"serc", "part", "sert", "bcon", "econ", "nidl",
                                    "sidl", "spix", "eofr", "spxn", "imst", "pard"};
// Indexed by set - 1. The %s must stay in each entry: formatted replaces it for the required sets,
// Log fills it for the optional ones.
constexpr const char* kMissing[7] = {
    "Couldn't Find Table Files ADC1-20khz - file name[%s]",
    "Couldn't Find Table Files ADC1-333khz - file name[%s]",
    "Couldn't Find Table Files ADC2-1Mhz - file name[%s]",
    "Couldn't Find Table Files ADC2-3Mhz - file name[%s]",
    "Couldn't Find Table Files ADC2-4Mhz - file name[%s]",
    "Couldn't Find 1 Mhz Fast Tables - file name[%s]",
    "Couldn't Find 1 Mhz Ultra Tables - file name[%s]",
};
// The largest table a file may hold (a count beyond it is a damaged file).
constexpr int32_t kMaxTableWords = 1 << 20;

// The folder must already end in a backslash. Kind "serc" of set 3 gives "serc0003.tab".
std::string fileName(const std::string& folder, const char* kind, int32_t set) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d.tab", kind, set);
    return folder + name;
}

// A format without %s must not come here: find would give npos and replace would throw
// std::out_of_range.
std::string formatted(const char* format, const std::string& path) {
    std::string text(format);
    text.replace(text.find("%s"), 2, path);
    return text;
}

// The words of a table file; false for a damaged one.
bool readWords(std::istream& file, std::vector<uint32_t>* words) {
    // The first line is the word count in hex, then comes one word per line. Characters after the
    // eighth are ignored, and so are lines beyond the count.
    std::string line;
    if (!std::getline(file, line) || line.size() < 8) return false;
    const int32_t n = HexTextToLong(8, line.c_str());
    if (n < 0 || n > kMaxTableWords) return false;
    words->assign(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        if (!std::getline(file, line) || line.size() < 8) return false;
        uint32_t word = 0;
        // Read digit by digit because a whole word with its top bit set, such as 80000000, is
        // negative as an int32_t and would look like a refused digit.
        for (int32_t d = 0; d < 8; ++d) {
            const int32_t digit = HexTextToLong(1, line.c_str() + d);
            if (digit < 0) return false;
            word = (word << 4) | static_cast<uint32_t>(digit);
        }
        (*words)[static_cast<size_t>(i)] = word;
    }
    return true;
}

}  // namespace

bool CQVCCDQuessenCtrlr::CheckTableFiles() {
    if (m_tablePath.empty() || m_tablePath.back() != '\\') m_tablePath += '\\';
    // Emptied first, so a call for another directory replaces the list instead of adding to it.
    m_tableFiles.clear();
    // One kind stands for its whole set; a gap among the other eleven shows when LoadTables opens
    // the files.
    const auto present = [this](int32_t set) {
        return static_cast<bool>(
            std::ifstream(NativeTablePath(fileName(m_tablePath, "serc", set))));
    };
    const auto list = [this](int32_t set) {
        for (const char* kind : kKinds) m_tableFiles.push_back(fileName(m_tablePath, kind, set));
    };
    for (int32_t set = 1; set <= 5; ++set) {
        if (!present(set)) {
            const std::string text =
                formatted(kMissing[set - 1], fileName(m_tablePath, "serc", set));
            m_Logger.Log(1, "%s", text.c_str());
            QVErrorPrompt().Ask(
                {kestrola::os::cp1252ToUtf16(text), u"Table File Error", MB_OK | MB_ICONERROR});
            return false;
        }
        list(set);
    }
    if (GetFirmwareVersion() < 3.0) return true;
    for (int32_t set = 6; set <= 7; ++set) {
        // A missing optional set is logged without a prompt and is no failure. Set 7 is not tried
        // when set 6 is missing, so its files cannot slip into numbers 60 to 71, which belong to
        // set 6.
        if (!present(set)) {
            m_Logger.Log(1, kMissing[set - 1], fileName(m_tablePath, "serc", set).c_str());
            return true;
        }
        list(set);
    }
    return true;
}

HRESULT CQVCCDQuessenCtrlr::LoadTables() {
    if (m_headType == 0 || m_headType == 9) {
        m_Logger.Log(2200, "APT Head type detected... No tables loaded!\n");
        return S_OK;
    }
    m_Logger.Log(3400, "CCD Head type detected... Tables being loaded!\n");
    return ComErrorStatus([&]() -> HRESULT {
        m_Stream.FlushInput();
        int32_t k = 0;
        // A bad file ends the upload with E_FAIL, but the files listed before it have already gone
        // out.
        for (const std::string& name : m_tableFiles) {
            std::ifstream file(NativeTablePath(name));
            std::vector<uint32_t> words;
            // A damaged or missing file is refused before any of it is sent.
            if (!file || !readWords(file, &words)) {
                m_Logger.Log(1, "[%s] ***Damaged tab file [%s]***\n",
                             "CQVCCDQuessenCtrlr::LoadTables", name.c_str());
                return E_FAIL;
            }
            const auto n = static_cast<int32_t>(words.size());
            // The header gives the file's running number and its count of words, not bytes; the
            // block that follows is four times as long.
            m_Stream << "Z440" << 0 << k << n << qvsendCR;
            m_Stream.Confirm();
            std::vector<uint8_t> bytes(words.size() * 4);
            // Low byte first whatever the host's byte order: 0x12345678 goes out as 78 56 34 12.
            for (size_t i = 0; i < words.size(); ++i)
                for (int b = 0; b < 4; ++b)
                    bytes[i * 4 + static_cast<size_t>(b)] =
                        static_cast<uint8_t>(words[i] >> (8 * b));
            if (FAILED(m_Stream.WriteBinary(bytes.data(), static_cast<uint32_t>(bytes.size()))))
                return E_FAIL;
            ++k;
        }
        return S_OK;
    });
}

HRESULT CQVCCDQuessenCtrlr::SendChipGeometry() {
    if (HRESULT hr = LoadCCDLoadIni(); FAILED(hr)) return hr;
    return ComErrorStatus([&] { return SendGeometryNumbers(); });
}

HRESULT CQVCCDQuessenCtrlr::ReadTableDirectory() {
    // The version is asked for before the directories are checked, since CheckTableFiles decides
    // by it whether to look for sets 6 and 7.
    RunOwnCommand(qv_std_get_firmware_version, {{qv_pid_device_number, Variant(int32_t(0))}});
    // Every attached CCD names the directory in turn; each is checked.
    for (const ComPtr<IQVSystemReqd>& device : ControlledDevices()) {
        qvDeviceType type{};
        if (!device || FAILED(device->get_DeviceType(&type)) || type != qvDevTypeMCD) continue;
        Variant path;
        if (FAILED(device->GetDeviceConfigProperty(qvDevConfigTabFilePath, path.put()))) continue;
        std::u16string text;
        if (FAILED(path.toText(&text))) continue;
        // An empty setting is checked too, so that it is reported.
        m_tablePath = kestrola::os::utf16ToCp1252(text);
        // The result does not stop the loop, as a missing set has been logged and prompted by
        // then. With several CCDs the list of the last one checked is what LoadTables sends.
        CheckTableFiles();
    }
    return S_OK;
}
