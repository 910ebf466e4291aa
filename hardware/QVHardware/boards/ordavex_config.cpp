/*
 * Keeps an editable model of the controller's HARDWARE.INI and moves files over the stream in
 * CRC-checked chunks. ReadFromController calls WaitForMainProgram, fetches the text with
 * ReceiveFile and parses it into m_Model; GetItem and SetItem then read and change single values
 * of that model for the pages of the property sheet, and WriteToController turns it back into
 * text. Both transfer directions share m_Stream and leave the reason of a failure in
 * m_strTransferError. A refused or malformed transfer returns kTransferFailed, while an exception
 * from the line is returned as the stream's own status.
 */
#include "hardware/QVHardware/boards/ordavex_config.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "hardware/QVHardware/config/config_pages.h"
#include "hardware/QVHardware/outside/outside_support.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {
// Splits a reply at blanks, commas and line ends. Runs of separators give no empty tokens, so "ok,
// 2048\r\n" becomes "ok" and "2048", and an empty reply gives an empty list. The callers must
// therefore check the count before they index the result.
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\r' || c == '\n') {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}
// The stream's time-out set for one transfer and put back after it.
class StreamTimeout {
public:
    // Keeps a reference, so the guard must not outlive the stream. Restoring in the destructor
    // covers the early returns and the exceptions of both transfers without a line of code at each
    // exit.
    StreamTimeout(qvstream& stream, int32_t ms) : m_Stream(stream) {
        m_Stream.GetTimeout(m_Saved.put());
        m_Stream.SetTimeout(Variant(ms));
    }
    ~StreamTimeout() {
        // An empty variant means the old time-out could not be obtained, so there is no value to
        // go back to.
        if (!m_Saved.isEmpty()) m_Stream.SetTimeout(m_Saved);
    }
    // Not copyable, because a copy would put the time-out back a second time, possibly over a
    // newer setting.
    StreamTimeout(const StreamTimeout&) = delete;
    StreamTimeout& operator=(const StreamTimeout&) = delete;

private:
    qvstream& m_Stream;
    Variant m_Saved;
};

// Which accessory entry an item's index names, and whether its type or its
// axis: n in the low byte is entry n's type, n in the high byte its axis.
// Index 0 is entry 0's type, the drive controller of the monochromator page.
struct AccessorySelector {
    int32_t entry = -1;  // -1: no entry of the table
    bool type = true;
};

// Decodes the index by which byte of it is filled. 0x0005 gives entry 5's type, 0x0500 gives entry
// 5's axis, and 0 gives entry 0's type, so entry 0's axis cannot be named this way. Both bytes
// filled (0x0105), a bit above the low sixteen (which includes negative numbers) or an entry above
// 15 gives entry -1, which GetItem and SetItem answer with E_INVALIDARG before they index the
// table.
AccessorySelector SelectAccessory(int32_t b) {
    // n in both bytes names neither the type nor the axis of an entry.
    if ((b & ~0xFFFF) || ((b & 0xFF) && (b & 0xFF00))) return {};
    const bool type = (b & 0xFF) != 0 || b == 0;
    const int32_t n = type ? b & 0xFF : (b >> 8) & 0xFF;
    if (n > 15) return {};
    return {n, type};
}

}  // namespace

CQVOrdavexConfig::CQVOrdavexConfig(const qvstream& stream, CQVControllerBase* controller)
    : CQVAshfrondConfig(stream, controller), m_Original(m_Model) {}

CQVOrdavexConfig::~CQVOrdavexConfig() = default;

std::filesystem::path CQVOrdavexConfig::LocalCopy(const std::string& name) {
    return kestrola::os::userDataFolder() / "ordavex" / name;
}

// Returns the failure status so that a caller can record the reason and leave in one statement.
// The text stays until the next failure replaces it or ReceiveFile clears it.
HRESULT CQVOrdavexConfig::fail(const std::string& why) {
    m_strTransferError = why;
    return kTransferFailed;
}

void CQVOrdavexConfig::tellUser(const std::string& what) {
    QVErrorPrompt().Ask({kestrola::os::cp1252ToUtf16(what), u"Hardware Configuration",
                         MB_OK | MB_ICONEXCLAMATION});
}

// Reads single characters up to the end character, which is consumed but not returned. An empty
// result means failure: the line threw, or `limit` characters passed without the end character. A
// token that is really empty comes back as one NUL character to keep the two apart; as a chunk
// length it converts to 0 and is refused there.
std::string CQVOrdavexConfig::readToken(char end, size_t limit) {
    std::string text;
    while (text.size() < limit) {
        char c = 0;
        try {
            m_Stream >> c;
        } catch (const _com_error&) {
            return {};
        }
        if (c == end) return text.empty() ? std::string(1, '\0') : text;
        text += c;
    }
    return {};
}

// Sends "up", expects "ok" and the file size, and then asks for each chunk with "ok\r". A chunk
// arrives as its length, a comma, the data and two CRC bytes, and the length counts the CRC.
// m_strReceived and the local file are set only after the last chunk has come and no CRC has
// failed, so a failed transfer leaves an earlier local copy as it was.
HRESULT CQVOrdavexConfig::ReceiveFile(const std::filesystem::path& local,
                                      const std::string& remote) {
    const StreamTimeout timeout(m_Stream, kReceiveTimeoutMs);
    m_strTransferError.clear();
    // A transfer that fails has no text: not the one an earlier transfer left.
    m_strReceived.clear();
    try {
        // Drops leftover input, which would otherwise be read as the answer to this request.
        m_Stream.FlushInput();
        m_Stream << ("up " + remote + " \r\n").c_str() << qvsendRaw;
        if (FAILED(m_Stream.Read())) return fail("No answer to the transfer request");
        const auto first = tokens(m_Stream.GetReply());
        if (first.size() < 2 || first[0] != "ok") return fail("The transfer was refused");
        char* end = nullptr;
        const long long size = std::strtoll(first[1].c_str(), &end, 10);
        // Must come before the buffer is allocated, since the size is the controller's word. The
        // end pointer test also refuses a number with something behind it, such as "20x". A size
        // of 0 is accepted and gives an empty text without a chunk being asked for.
        if (*end != 0 || size < 0 || size > kMaxFileSize)
            return fail("The announced file size is out of range");
        // Two bytes longer than the file, to hold the CRC of the last chunk. For 1500 bytes sent
        // as chunks of 1026 and 478, the second is copied to offset 1024 and ends at 1502.
        std::vector<uint8_t> buffer(static_cast<size_t>(size) + 2, 0);
        size_t received = 0;
        // A chunk that fails its CRC fails the transfer, but the chunks after
        // it are still asked for, so the controller ends its transfer and is
        // ready for the next command.
        bool crcFailed = false;
        while (received < static_cast<size_t>(size)) {
            m_Stream.FlushInput();
            m_Stream << "ok\r" << qvsendRaw;
            const std::string length = readToken(',', 12);
            char* lengthEnd = nullptr;
            const long n = std::strtol(length.c_str(), &lengthEnd, 10);
            // Each chunk carries at least one byte and its two CRC bytes,
            // and no more than the announced size still needs; the
            // controller chooses its chunk length (ours are 1024 bytes).
            if (length.empty() || *lengthEnd != 0 || n < 3 ||
                received + static_cast<size_t>(n) > static_cast<size_t>(size) + 2)
                return fail("A chunk length is out of range");
            kestrola::com::SAFEARRAY* array = nullptr;
            if (FAILED(m_Stream.ReadBinaryArray(&array, static_cast<int32_t>(n))) || !array)
                return fail("A chunk did not arrive whole");
            // Stays inside the buffer only because of the length check above, which bounds
            // received + n by size + 2.
            std::memcpy(buffer.data() + received, array->pvData, static_cast<size_t>(n));
            kestrola::com::SafeArrayDestroy(array);
            // A CRC of this kind, run over the data and its own CRC with the high byte first,
            // comes out as 0, so the two CRC bytes need not be split off and compared.
            if (QVCrc16Xmodem(buffer.data() + received, static_cast<size_t>(n)) != 0)
                crcFailed = true;
            // Counts the data alone, so the next chunk is copied over this one's CRC bytes and the
            // file lies in the buffer without gaps.
            received += static_cast<size_t>(n) - 2;
        }
        if (crcFailed) return fail("A chunk failed its CRC");
        m_strReceived.assign(reinterpret_cast<const char*>(buffer.data()), received);
    } catch (const _com_error& error) {
        fail("The line failed during the transfer");  // reported; the line's own status answers
        return error.Error();
    }
    if (!local.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(local.parent_path(), ec);
        // An empty `local` skips this step and the text is then only in m_strReceived. If the
        // write fails the call reports a failure, although m_strReceived already holds the whole
        // file.
        if (!kestrola::os::replaceFileAtomically(local, m_strReceived))
            return fail("The local copy could not be written");
    }
    return S_OK;
}

// Sends "down" with the name and size, then the data in chunks that are each confirmed before the
// next one goes out. With a `local` path the file's bytes are sent and `content` is ignored. Empty
// data sends the header alone.
HRESULT CQVOrdavexConfig::SendFile(const std::string& remote, const std::filesystem::path& local,
                                   const std::string& content) {
    std::string data = content;
    if (!local.empty()) {
        std::ifstream file(local, std::ios::binary);
        if (!file) return fail("The local file cannot be read");
        std::ostringstream all;
        all << file.rdbuf();
        data = all.str();
    }
    const StreamTimeout timeout(m_Stream, kSendTimeoutMs);
    try {
        m_Stream.FlushInput();
        char header[160];
        std::snprintf(header, sizeof header, "down %s,%ld\r\n", remote.c_str(),
                      static_cast<long>(data.size()));
        m_Stream << header << qvsendRaw;
        if (FAILED(m_Stream.Read())) return fail("No answer to the transfer request");
        const auto first = tokens(m_Stream.GetReply());
        if (first.empty() || first[0] != "ok") return fail("The transfer was refused");
        size_t sent = 0;
        int32_t repeats = 0;
        while (sent < data.size()) {
            // `sent` moves on only after an "ok", so a refused chunk is built again from the same
            // offset. 2500 bytes go out as chunks of 1024, 1024 and 452.
            const size_t n = std::min<size_t>(kChunk, data.size() - sent);
            std::vector<uint8_t> chunk;
            char announce[24];
            // The announced length includes the two CRC bytes but not the closing CR and LF: 1024
            // bytes of data are announced as "1026,".
            const int head =
                std::snprintf(announce, sizeof announce, "%ld,", static_cast<long>(n + 2));
            chunk.insert(chunk.end(), announce, announce + head);
            const auto* bytes = reinterpret_cast<const uint8_t*>(data.data() + sent);
            chunk.insert(chunk.end(), bytes, bytes + n);
            // Runs over the data alone, without the announced length, and is sent with the high
            // byte first, the order in which the receiving check gives 0.
            const uint16_t crc = QVCrc16Xmodem(bytes, n);
            chunk.push_back(static_cast<uint8_t>(crc >> 8));
            chunk.push_back(static_cast<uint8_t>(crc & 0xFF));
            chunk.push_back('\r');
            chunk.push_back('\n');
            m_Stream.FlushInput();
            m_Stream.WriteBinary(chunk.data(), static_cast<uint32_t>(chunk.size()));
            if (FAILED(m_Stream.Read())) return fail("No answer to a chunk");
            const std::string& reply = m_Stream.GetReply();
            // "ok" is looked for before 'R', and 'R' asks for the same chunk again. The count of
            // repeats starts anew with each accepted chunk: eight repeats are allowed for one
            // chunk and the ninth refusal ends the transfer.
            if (reply.find("ok") != std::string::npos) {
                sent += n;
                repeats = 0;
            } else if (reply.find('R') != std::string::npos) {
                // Bounded: a line that garbles every copy ends the transfer.
                if (++repeats > 8) return fail("A chunk was refused too often");
            } else {
                return fail("A chunk was refused");
            }
        }
    } catch (const _com_error& error) {
        m_strTransferError = "The line failed during the transfer";
        return error.Error();
    }
    return S_OK;
}

// Sends a blank up to eleven times and looks at the one character that comes back. 'D' ends the
// wait. There is no result: after the last attempt the caller goes on as if the answer had come,
// and a failure then shows in the transfer that follows. A time-out or line error in one attempt
// only leads to the next.
void CQVOrdavexConfig::WaitForMainProgram() {
    auto& clock = kestrola::os::currentClock();
    for (int attempt = 0; attempt < 11; ++attempt) {
        std::string reply;
        try {
            m_Stream << " " << qvsendRaw;
            clock.sleepFor(std::chrono::milliseconds(500));
            char c = 0;
            m_Stream >> c;
            if (c == 'D') return;
            // Z24 is sent to start the main program; its one-character answer is read to take it
            // off the line, and after two seconds the loop asks again instead of assuming success.
            if (c == 'F' || c == 'f') {
                m_Stream << "Z24\r" << qvsendRaw;
                clock.sleepFor(std::chrono::milliseconds(100));
                m_Stream >> c;
                clock.sleepFor(std::chrono::milliseconds(2000));
            }
        } catch (const _com_error&) {
        }
        // Each attempt starts with empty input, so a late answer to the last blank is not taken
        // for the answer to the next.
        m_Stream.FlushInput();
    }
}

HRESULT CQVOrdavexConfig::ReadFromController() {
    ReadFirmwareVersions();
    WaitForMainProgram();
    const HRESULT hr = ReceiveFile(LocalCopy("hardware_dwnl.ini"), "hardware.ini");
    // Only a transfer whose every chunk passed is parsed; a file that stops
    // before its grating densities and input modules fails the read and
    // leaves the model as it was.
    if (hr != S_OK) return hr;
    // The text comes from memory, not from the local copy just written. Classifying works on the
    // parsed model, so it has to follow a successful parse.
    if (QVParseHardwareIni(m_strReceived, &m_Model) != 0)
        return fail("The received HARDWARE.INI is incomplete");
    QVClassifyHardwareIni(&m_Model);
    return S_OK;
}

// Creates the folder first, since the write fails without it. A failure is both shown in a message
// box and recorded for LastTransferError, so the caller need not tell the user again.
HRESULT CQVOrdavexConfig::WriteToController() {
    const std::filesystem::path local = LocalCopy("hardware.ini");
    std::error_code ec;
    std::filesystem::create_directories(local.parent_path(), ec);
    if (!kestrola::os::replaceFileAtomically(local, QVWriteHardwareIni(m_Model))) {
        tellUser("Error in creating HARDWARE.INI!!\n" + local.string());
        return fail("Error in creating HARDWARE.INI!!");
    }
    return S_OK;
}

int32_t CQVOrdavexConfig::RunConfigurationSheet() {
    CAcqGeneralConfigPage general(u"General");
    general.m_strBootVersion = Identity();
    general.m_strMainVersion = MainVersion();
    // The pages are declared before the sheet and the dialog, which only get pointers to them, so
    // they are destroyed after both. Holding them through unique_ptr keeps their addresses fixed
    // while the vector grows.
    std::vector<std::unique_ptr<CAcqMonoConfigPage>> monos;
    for (int32_t i = 0; i < 8; ++i)
        monos.push_back(std::make_unique<CAcqMonoConfigPage>(
            u"Mono " + kestrola::os::cp1252ToUtf16(std::to_string(i + 1)), i));
    CAcqModuleConfigPage module(u"Acq Module");
    CQVPropertySheet sheet;
    general.SetConfigComponent(this);
    sheet.AddPage(&general);
    for (auto& page : monos) {
        page->SetConfigComponent(this);
        sheet.AddPage(page.get());
    }
    module.SetConfigComponent(this);
    sheet.AddPage(&module);
    CControllerConfigDlg dialog(this);
    dialog.SetPropertySheet(&sheet);
    return dialog.DoModal();
}

// Blocks the caller for as long as the sheet is open and then for at least another 20 seconds. The
// result does not tell whether the configuration was changed; ControllerConfigure drops it.
HRESULT CQVOrdavexConfig::ShowConfigurationDialog() {
    // The sheet runs either way; a failed read shows the model kept.
    if (ReadFromController() != S_OK)
        tellUser("The hardware configuration could not be read from the controller: " +
                 (m_strTransferError.empty() ? std::string("the line failed") : m_strTransferError));
    RunConfigurationSheet();
    try {
        m_Stream << "end\r" << qvsendRaw;
        m_Stream.Read();
    } catch (const _com_error&) {
    }
    // Waits after "end" and then empties the input, so that whatever the controller sends in that
    // time is not read as the reply to the next command.
    kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(20000));
    m_Stream.FlushInput();
    return E_NOTIMPL;
}

// Answers from m_Model without talking to the controller. `a` is the position, 0 to 7 where the
// item has one, and `b` the index within it; the scalar items ignore both. `value` is written only
// after all the checks have passed.
HRESULT CQVOrdavexConfig::GetItem(int32_t item, int32_t a, int32_t b,
                                  kestrola::com::VARIANT* value) {
    if (!value) return E_POINTER;
    Variant out;
    auto in8 = [](int32_t v) { return v >= 0 && v < 8; };
    switch (item) {
        case qvDevConfigMonoGratingDensity:
            if (!in8(a) || b < 0 || b > 2) return E_INVALIDARG;
            out = Variant(m_Model.gratings[static_cast<size_t>(a)][static_cast<size_t>(b)]);
            break;
        case qvDevConfigChopperType:
            out = Variant(m_Model.chopper);
            break;
        case qvDevConfigInstLifetime:
            out = Variant(m_Model.lifetime);
            break;
        case qvDevConfigPhosType:
            out = Variant(m_Model.phosphorimeter);
            break;
        case qvDevConfigAcqModuleType:
            if (!in8(a)) return E_INVALIDARG;
            out = Variant(m_Model.modules[static_cast<size_t>(a)]);
            break;
        case qvDevConfigSaqMonoDirect_1: {
            if (!in8(a) || b < 0 || b > 3) return E_INVALIDARG;
            const auto& mono = m_Model.monos[static_cast<size_t>(a)];
            // The order is the meaning of the index: 0 physical, 1 type, 2 address, 3 axis.
            // SetItem has the same list and must keep the same order, or a value would be read
            // back from another field than it was stored in.
            const int32_t fields[] = {mono.physical, mono.type, mono.address, mono.axis};
            out = Variant(fields[b]);
            break;
        }
        case qvDevConfigSaqMonoDirect_2: {
            const AccessorySelector at = SelectAccessory(b);
            if (!in8(a) || at.entry < 0) return E_INVALIDARG;
            const auto m = static_cast<size_t>(a);
            const auto n = static_cast<size_t>(at.entry);
            out = Variant(at.type ? m_Model.AccessoryType(m, n) : m_Model.AccessoryAxis(m, n));
            break;
        }
        default:
            return E_INVALIDARG;
    }
    return kestrola::com::VariantCopy(value, &out);
}

// Changes m_Model only; nothing is sent or saved here. Apart from the density, a number is stored
// without a range check of its own.
HRESULT CQVOrdavexConfig::SetItem(int32_t item, int32_t a, int32_t b,
                                  kestrola::com::VARIANT value) {
    const Variant v(value);
    int32_t number = 0;
    const bool isNumber = SUCCEEDED(v.toInt32(&number));
    // The density is let past this test because it is converted as a double below. A density
    // beyond 32 bits would fail the integer conversion although a float can hold it.
    if (!isNumber && item != qvDevConfigMonoGratingDensity) return E_INVALIDARG;
    auto in8 = [](int32_t x) { return x >= 0 && x < 8; };
    switch (item) {
        case qvDevConfigMonoGratingDensity: {
            if (!in8(a) || b < 0 || b > 2) return E_INVALIDARG;
            // A density the model's float cannot hold is refused, the
            // stored one kept (a text that is no number is not taken as 0).
            double real = 0.0;
            const HRESULT converted = v.toDouble(&real);
            if (FAILED(converted)) return converted;
            // Written as a negated "less or equal" so that a NaN, for which each comparison is
            // false, is refused too.
            if (!(std::fabs(real) <= std::numeric_limits<float>::max())) return DISP_E_OVERFLOW;
            m_Model.gratings[static_cast<size_t>(a)][static_cast<size_t>(b)] =
                static_cast<float>(real);
            return S_OK;
        }
        case qvDevConfigChopperType:
            m_Model.chopper = number;
            return S_OK;
        case qvDevConfigInstLifetime:
            m_Model.lifetime = number;
            return S_OK;
        case qvDevConfigPhosType:
            m_Model.phosphorimeter = number;
            return S_OK;
        case qvDevConfigAcqModuleType:
            if (!in8(a)) return E_INVALIDARG;
            m_Model.modules[static_cast<size_t>(a)] = number;
            return S_OK;
        case qvDevConfigSaqMonoDirect_1: {
            if (!in8(a) || b < 0 || b > 3) return E_INVALIDARG;
            auto& mono = m_Model.monos[static_cast<size_t>(a)];
            int32_t* fields[] = {&mono.physical, &mono.type, &mono.address, &mono.axis};
            *fields[b] = number;
            return S_OK;
        }
        case qvDevConfigSaqMonoDirect_2: {
            const AccessorySelector at = SelectAccessory(b);
            if (!in8(a) || at.entry < 0) return E_INVALIDARG;
            // The low byte is the device and the byte above it the index. Storing 770 (3 x 256 +
            // 2) by type sets device 2 with index 3; storing 5 by axis then gives 5 x 256 + 2 =
            // 1282, with the device kept.
            int32_t& entry =
                m_Model.accessories[static_cast<size_t>(a)][static_cast<size_t>(at.entry)];
            // By the entry's number: the device with its index packed above it
            // (index x 256 + device, as the monochromator page passes both of a
            // slot's lists); by the number x 256: the index alone.
            if (at.type)
                entry = number & 0xFFFF;
            else
                entry = (entry & 0xFF) | ((number & 0xFF) << 8);
            return S_OK;
        }
        default:
            return E_INVALIDARG;
    }
}
