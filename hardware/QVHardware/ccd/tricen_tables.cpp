// Read-out tables and chip geometry of the Tricen-series electronics: eight
// table files per gain and ADC, each split into four byte planes written
// into 1024-byte blocks of the electronics' memory from address 53248.

#include <fstream>
#include <list>

#include "hardware/QVHardware/ccd/tricen_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr const char* kTableCodes[8] = {"stid", "serw", "serc", "serb",
                                        "part", "bcon", "econ", "nidl"};
constexpr int32_t kTableMemory = 53248;
constexpr int32_t kTableBlock = 1024;

// The value of one hexadecimal digit, -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A table file as its four planes (plane p holds byte p of every entry, byte
// 3 being the entry's first digit pair). False for a damaged file: a count
// that is no hexadecimal number or does not fit one block, a missing or
// malformed entry. The file is read whole and its lines are taken from the
// buffer, so a download does not spend its time in line-by-line stream reads.
bool readTableFile(std::istream& file, std::array<std::vector<uint8_t>, 4>* planes) {
    std::string text;
    char chunk[16384];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
        text.append(chunk, static_cast<size_t>(file.gcount()));
    size_t at = 0;
    // The next line (without its end) and whether it holds at least 8 characters.
    const auto nextLine = [&](const char** line) {
        if (at >= text.size()) return false;
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        *line = text.data() + at;
        const size_t length = end - at;
        at = end + 1;
        return length >= 8;
    };
    const char* line = nullptr;
    if (!nextLine(&line)) return false;
    const int32_t n = HexTextToLong(8, line);
    if (n < 0 || n > kTableBlock) return false;
    for (auto& plane : *planes) plane.assign(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        if (!nextLine(&line)) return false;
        for (int32_t pair = 0; pair < 4; ++pair) {
            const int high = hexDigit(line[2 * pair]);
            const int low = hexDigit(line[2 * pair + 1]);
            if (high < 0 || low < 0) return false;
            (*planes)[3 - pair][static_cast<size_t>(i)] = static_cast<uint8_t>(high * 16 + low);
        }
    }
    return true;
}

}  // namespace

std::string CQVCCDTricenCtrlr::TableSuffix(int32_t adc, int32_t gain) {
    const std::string family = adc == 1 ? "140" : "160";
    for (const CQVGainListEntry& entry : m_gainList)
        if (entry.id == gain && gain >= 1 && gain <= 4) return family + std::to_string(gain);
    const std::string suffix = family + "1";
    m_Logger.Log(2200, "***Defaulting tables to Gain 01 for the ADC[%s]\n", suffix.c_str());
    return suffix;
}

int32_t CQVCCDTricenCtrlr::FillTableFileList(int32_t adc, int32_t gain) {
    // The list changes only to a complete set: the files of a set with one
    // missing would be downloaded among the other set's tables.
    std::list<std::string> files;
    const std::string suffix = TableSuffix(adc, gain);
    for (const char* code : kTableCodes) {
        const std::string name = m_tablePath + code + suffix + ".tab";
        if (!std::ifstream(NativeTablePath(name))) {
            m_Logger.Log(2200, "\n[%s]***TABLE FILE NOT FOUND*** [%s]",
                         "CQVCCDTricenCtrlr::FillTableFileList", name.c_str());
            return 0;
        }
        files.push_back(name);
    }
    m_tableFiles = std::move(files);
    return 1;
}

HRESULT CQVCCDTricenCtrlr::LoadTables() {
    int32_t address = kTableMemory;
    try {
        for (const std::string& name : m_tableFiles) {
            std::ifstream file(NativeTablePath(name));
            if (!file) {
                m_Logger.Log(1, "[%s] ***Failed to open tab file [%s]***\n",
                             "CQVCCDTricenCtrlr::LoadTables", name.c_str());
                QVErrorPrompt().Beep(50, 500);
                return E_FAIL;
            }
            // The whole file is checked before any of it goes to the electronics.
            std::array<std::vector<uint8_t>, 4> planes;
            if (!readTableFile(file, &planes)) {
                m_Logger.Log(1, "[%s] ***Damaged tab file [%s]***\n",
                             "CQVCCDTricenCtrlr::LoadTables", name.c_str());
                return E_FAIL;
            }
            const auto n = static_cast<int32_t>(planes[0].size());
            for (int32_t p = 0; p < 4; ++p) {
                FlushInputIfEnabled();
                m_Stream << "Z340" << 0 << p << address << n << qvsendCR;
                Wait(25);
                m_Stream.Confirm();
                Wait(25);
                if (FAILED(m_Stream.WriteBinary(planes[p].data(), static_cast<uint32_t>(n))))
                    return E_FAIL;
            }
            address += kTableBlock;
        }
    } catch (const _com_error& error) {
        return error.Error();
    }
    Wait(100);
    return S_OK;
}

HRESULT CQVCCDTricenCtrlr::SendChipGeometry() {
    if (HRESULT hr = LoadCCDLoadIni(); FAILED(hr)) return hr;
    return ComErrorStatus([&]() -> HRESULT {
        const std::vector<uint8_t> zeros(8192, 0), mids(8192, 128);
        for (const auto& [command, bytes] :
             {std::pair{"Z340,0,6,53248,8192", &zeros}, std::pair{"Z340,0,7,53248,8192", &mids}}) {
            m_Stream << command << qvsendCR;
            if (m_Stream.Confirm() != S_OK) return E_FAIL;
            if (FAILED(m_Stream.WriteBinary(bytes->data(), 8192))) return E_FAIL;
        }
        return SendGeometryNumbers();
    });
}

HRESULT CQVCCDTricenCtrlr::SendGeometryNumbers() {
    // Values 1 to 16, then the total parallel and serial pixels.
    const auto& v = m_ccdLoadValues;
    m_Stream << "Z328" << 0;
    for (int32_t i = 1; i <= 16; ++i) m_Stream << v[i];
    // Summed in 64 bits: the chip file's values may lie at the 32-bit ends.
    const int64_t parallel = int64_t{v[3]} + v[6] + v[7], serial = int64_t{v[2]} + v[4] + v[5];
    m_Stream << std::to_string(parallel).c_str() << std::to_string(serial).c_str() << qvsendCR;
    return m_Stream.Confirm() == S_OK ? S_OK : E_FAIL;
}

HRESULT CQVCCDTricenCtrlr::ReadTableDirectory() {
    // The first attached device names the folder (the system device is the
    // last detector attached).
    const auto devices = ControlledDevices();
    const ComPtr<IQVSystemReqd> device = devices.empty() ? nullptr : devices.front();
    kestrola::com::BSTR path = nullptr;
    if (device && SUCCEEDED(device->get_SupportFilesPath(&path)) && path) {
        std::string text = kestrola::os::utf16ToUtf8(kestrola::com::bstrView(path));
        if (!text.empty()) {
            if (text.back() != '\\') text += '\\';
            m_tablePath = text;
        }
    }
    kestrola::com::SysFreeString(path);
    FillTableFileList(m_adc, m_gain);
    return S_OK;
}

int32_t CQVCCDTricenCtrlr::RefreshGain() {
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
    ExecuteCommandExLocal(qv_std_detector_read_gain, m_pCmdIn.get(), m_pCmdOut.get());
    return 0;
}
