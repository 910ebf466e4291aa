#include "hardware/QVHardware/ezusb_board.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/support/com_error.h"
#include "hardware/support/truncated_int.h"
#include "platform/os/clock.h"

using kestrola::com::Variant;
using kestrola::com::VARIANT;

namespace {

constexpr uint32_t kVendorRequestCode = 0x222059;
constexpr uint32_t kAnchorDownloadCode = 0x22206D;
constexpr uint32_t kDeviceDescriptorCode = 0x222004;
constexpr uint32_t kStringDescriptorCode = 0x222044;
constexpr uint16_t kEnglish = 0x0409;

std::mutex g_builtInLock;
std::vector<CQVFirmwareRecord> g_builtIn[3];

std::vector<CQVFirmwareRecord> builtIn(int which) {
    std::lock_guard guard(g_builtInLock);
    return g_builtIn[which];
}

std::u16string unitsOf(const uint8_t* reply, size_t size) {
    std::u16string text;
    const size_t end = std::min<size_t>(reply[0] >= 2 ? reply[0] : size, size);
    for (size_t b = 2; b + 1 < end; b += 2) {
        const char16_t unit = char16_t(reply[b] | (reply[b + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace

// --- descriptors -------------------------------------------------------------

HRESULT QVReadEzUsbDeviceDescriptor(kestrola::hw::UsbDriverHandle& handle,
                                    CQVEzUsbDescriptor* descriptor) {
    uint8_t d[18] = {};
    uint32_t returned = 0;
    const HRESULT hr = handle.ioControl(kDeviceDescriptorCode, nullptr, 0, d, sizeof d, &returned);
    if (FAILED(hr)) return hr;
    if (returned < 17) return E_FAIL;
    descriptor->productId = static_cast<uint16_t>(d[10] | (d[11] << 8));
    descriptor->manufacturerIndex = d[14];
    descriptor->productIndex = d[15];
    descriptor->serialIndex = d[16];
    return S_OK;
}

uint16_t QVEzUsbLanguage(kestrola::hw::UsbDriverHandle& handle) {
    uint8_t request[4] = {0, 0, 0, 0};
    uint8_t reply[200] = {};
    uint32_t returned = 0;
    if (FAILED(handle.ioControl(kStringDescriptorCode, request, sizeof request, reply, sizeof reply,
                                &returned)) ||
        returned < 4 || reply[0] < 4 || reply[1] != 3)
        return kEnglish;
    const uint16_t language = static_cast<uint16_t>(reply[2] | (reply[3] << 8));
    return language ? language : kEnglish;
}

HRESULT QVReadEzUsbString(kestrola::hw::UsbDriverHandle& handle, uint8_t index, uint16_t language,
                          std::u16string* text) {
    uint8_t request[4] = {index, 0, static_cast<uint8_t>(language),
                          static_cast<uint8_t>(language >> 8)};
    uint8_t reply[200] = {};
    uint32_t returned = 0;
    const HRESULT hr = handle.ioControl(kStringDescriptorCode, request, sizeof request, reply,
                                        sizeof reply, &returned);
    if (SUCCEEDED(hr)) *text = unitsOf(reply, std::min<size_t>(returned, sizeof reply));
    return hr;
}

HRESULT QVReadUsbLibraryString(kestrola::hw::UsbLibraryDevice& device, uint8_t index,
                               std::u16string* text) {
    text->clear();
    if (index == 0) return S_OK;
    auto get = [&](uint8_t which, uint16_t language, uint8_t* reply, uint32_t* length) {
        kestrola::hw::UsbControlSetup setup;
        setup.target = 0;
        setup.requestType = 0;  // standard GET_DESCRIPTOR
        setup.direction = 1;
        setup.request = 6;
        setup.value = static_cast<uint16_t>(0x0300 | which);
        setup.index = language;
        return device.controlTransfer(setup, reply, length, 1000);
    };
    uint8_t reply[255] = {};
    uint32_t length = sizeof reply;
    uint16_t language = kEnglish;
    if (SUCCEEDED(get(0, 0, reply, &length)) && length >= 4 && reply[1] == 3)
        language = static_cast<uint16_t>(reply[2] | (reply[3] << 8));
    std::memset(reply, 0, sizeof reply);
    length = sizeof reply;
    const HRESULT hr = get(index, language, reply, &length);
    if (SUCCEEDED(hr) && length >= 2) *text = unitsOf(reply, length);
    return hr;
}

// --- packets -------------------------------------------------------------------

std::array<uint8_t, 10> CQVVendorRequest::Packet() const {
    return {direction,
            2,
            0,
            0,
            request,
            0,
            static_cast<uint8_t>(value),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(index),
            static_cast<uint8_t>(index >> 8)};
}

// --- hex files -------------------------------------------------------------------

namespace {

// The value of each hexadecimal digit; 0xFF for any other character.
constexpr std::array<uint8_t, 256> kHexDigits = [] {
    std::array<uint8_t, 256> digits{};
    digits.fill(0xFF);
    for (int c = 0; c < 10; ++c) digits['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
        digits['A' + c] = static_cast<uint8_t>(10 + c);
        digits['a' + c] = static_cast<uint8_t>(10 + c);
    }
    return digits;
}();

// A field of `width` characters at `at`: plain hexadecimal digits, the
// common case, by the table; any other field as strtoul reads it.
bool hexField(std::string_view s, size_t at, size_t width, uint32_t* value) {
    if (at + width > s.size()) return false;
    uint32_t plain = 0;
    size_t i = 0;
    for (; i < width; ++i) {
        const uint8_t digit = kHexDigits[static_cast<unsigned char>(s[at + i])];
        if (digit == 0xFF) break;
        plain = plain * 16 + digit;
    }
    if (i == width) {
        *value = plain;
        return true;
    }
    char* end = nullptr;
    const std::string field(s.substr(at, width));
    *value = static_cast<uint32_t>(std::strtoul(field.c_str(), &end, 16));
    return end != field.c_str();
}

// QVParseHexFile into an image of 64 KB whose bytes outside the segments
// are left as they are (the caller zeroes them where it reads them).
int32_t parseHex(std::string_view text, std::vector<uint8_t>* image,
                 std::vector<CQVHexSegment>* segments, bool shiftedFields) {
    segments->clear();
    int32_t count = 0;
    // Line by line as getline splits them, without copies.
    for (size_t from = 0; from < text.size();) {
        const size_t feed = text.find('\n', from);
        std::string_view line(text.data() + from, (feed == std::string::npos ? text.size() : feed) - from);
        from = feed == std::string::npos ? text.size() : feed + 1;
        if (line.size() > 255) line = line.substr(0, 255);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] != ':') return -1;
        const bool shifted = shiftedFields || (line.size() > 1 && line[1] == ' ');
        const size_t posCount = shifted ? 2 : 1, posAddress = shifted ? 5 : 3,
                     posType = shifted ? 10 : 7, posData = shifted ? 13 : 9;
        uint32_t length = 0, address = 0, type = 0;
        if (!hexField(line, posCount, 2, &length) || !hexField(line, posAddress, 4, &address) ||
            !hexField(line, posType, 2, &type))
            return -1;
        if (type == 1) return count;
        if (type != 0) continue;
        // Past the 64 KB image, or running past its end: the parse ends
        // there (a segment reaching beyond the image would send what
        // follows it in memory).
        if (address >= 0x10000 || address + length > 0x10000) return count;
        uint8_t* bytes = image->data();
        for (uint32_t i = 0; i < length; ++i) {
            const size_t at = posData + 2 * i;
            uint32_t byte = 0;
            // Two table digits, else the exact field rule.
            const bool whole = at + 2 <= line.size();
            const uint8_t high = whole ? kHexDigits[static_cast<unsigned char>(line[at])] : 0xFF;
            const uint8_t low = whole ? kHexDigits[static_cast<unsigned char>(line[at + 1])] : 0xFF;
            if (high != 0xFF && low != 0xFF)
                byte = static_cast<uint32_t>(high << 4 | low);
            else if (!hexField(line, at, 2, &byte))
                return -1;
            bytes[address + i] = static_cast<uint8_t>(byte);
        }
        count += static_cast<int32_t>(length);
        if (!segments->empty()) {
            CQVHexSegment& last = segments->back();
            if (last.address + last.length == address && last.length + length <= 4096) {
                last.length += length;
                continue;
            }
        }
        segments->push_back({address, length, address});
    }
    return -1;  // no end record
}

}  // namespace

int32_t QVParseHexFile(const std::string& text, std::vector<uint8_t>* image,
                       std::vector<CQVHexSegment>* segments, bool shiftedFields) {
    image->assign(0x10000, 0);
    return parseHex(text, image, segments, shiftedFields);
}

// --- the access object -------------------------------------------------------------

CQVEzUsbDevice::CQVEzUsbDevice() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        m_CrcTable[i] = crc;
    }
}

CQVEzUsbDevice::~CQVEzUsbDevice() = default;

void CQVEzUsbDevice::Attach(const qvstream& stream) {
    m_pPort = stream.GetCommInterface();
    m_pLoadedTable.store(nullptr, std::memory_order_release);
}

void CQVEzUsbDevice::Sleep(int32_t ms) {
    kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(ms));
}

void CQVEzUsbDevice::SetBuiltInFirmware(int which, std::vector<CQVFirmwareRecord> table) {
    std::lock_guard guard(g_builtInLock);
    if (which >= 0 && which < 3) g_builtIn[which] = std::move(table);
}

HRESULT CQVEzUsbDevice::passThrough(bool read, uint32_t code, uint8_t* request,
                                    uint32_t requestSize, uint8_t* data, uint32_t dataSize,
                                    uint32_t* transferred) {
    if (!m_pPort) throw _com_error(E_FAIL);  // no board: "Device Not Created"
    kestrola::hw::UsbPassThroughPacket packet;
    packet.ioControlCode = code;
    packet.request = request;
    packet.requestSize = requestSize;
    packet.data = data;
    packet.dataSize = dataSize;
    auto* record = reinterpret_cast<uint8_t*>(&packet);
    const HRESULT hr = read ? m_pPort->ReadDevice(kestrola::hw::kUsbPassThrough, record,
                                                  sizeof packet, data, dataSize)
                            : m_pPort->WriteDevice(kestrola::hw::kUsbPassThrough, record,
                                                   sizeof packet, nullptr, 0);
    if (transferred) *transferred = packet.returned;
    return hr;
}

HRESULT CQVEzUsbDevice::IoControl(uint32_t code, uint8_t* request, uint32_t requestSize,
                                  uint8_t* data, uint32_t dataSize, uint32_t* transferred) {
    return passThrough(false, code, request, requestSize, data, dataSize, transferred);
}

HRESULT CQVEzUsbDevice::VendorRequestEx(uint8_t direction, uint8_t request, uint16_t index,
                                        uint16_t value, uint8_t* buffer, uint32_t length,
                                        uint32_t* transferred) {
    CQVVendorRequest packet{direction, request, value, index};
    auto bytes = packet.Packet();
    return passThrough(direction == 1, kVendorRequestCode, bytes.data(), bytes.size(), buffer,
                       length, transferred);
}

HRESULT CQVEzUsbDevice::VendorRequest(uint8_t direction, uint8_t request, uint16_t index,
                                      uint16_t value, uint8_t* buffer, uint32_t length) {
    return VendorRequestEx(direction, request, index, value, buffer, length, nullptr);
}

HRESULT CQVEzUsbDevice::ReadMemory(uint16_t address, uint32_t length, uint8_t* buffer,
                                   bool external) {
    return VendorRequest(1, external ? 0xA3 : 0xBE, 0, address, buffer, length);
}

HRESULT CQVEzUsbDevice::WriteMemory(uint16_t address, uint32_t length, uint8_t* buffer,
                                    bool external) {
    return VendorRequest(0, external ? 0xA3 : 0xBE, 0, address, buffer, length);
}

HRESULT CQVEzUsbDevice::ReadEEPROM(uint16_t address, uint32_t length, uint8_t* buffer) {
    return VendorRequest(1, 0xA2, 0, address, buffer, length);
}

HRESULT CQVEzUsbDevice::WriteEEPROM(uint16_t address, uint32_t length, uint8_t* buffer) {
    return VendorRequest(0, 0xA2, 0, address, buffer, length);
}

HRESULT CQVEzUsbDevice::I2CRead(uint16_t device, uint8_t* buffer, uint8_t length) {
    return VendorRequest(1, 0xB2, 200, device, buffer, length);
}

HRESULT CQVEzUsbDevice::I2CWrite(uint16_t device, uint8_t* buffer, uint8_t length) {
    return VendorRequest(0, 0xB2, 201, device, buffer, length);
}

void CQVEzUsbDevice::BuildVendorRequest(uint8_t direction, uint8_t request, uint16_t value,
                                        uint16_t index, CQVVendorRequest* packet,
                                        uint32_t payloadLength) {
    *packet = CQVVendorRequest{direction, request, value, index};
    m_nPayloadLength = payloadLength;
}

void CQVEzUsbDevice::BuildCommandRequest(uint8_t direction, uint16_t index, uint16_t value,
                                         CQVVendorRequest* packet) {
    BuildVendorRequest(direction, 0xB3, value, index, packet, 0);
}

namespace {

// The payload bytes of a VARIANT: 1, 2 or 4, little-endian; 0 for a type
// that has none.
uint32_t payloadOf(const VARIANT& v, std::array<uint8_t, 4>* bytes, bool* isReal) {
    uint32_t raw = 0, size = 0;
    *isReal = false;
    switch (v.vt) {
        case VT_I1:
        case VT_UI1:
            raw = v.bVal;
            size = 1;
            break;
        case VT_I2:
        case VT_UI2:
            raw = v.uiVal;
            size = 2;
            break;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            raw = v.ulVal;
            size = 4;
            break;
        case VT_R4:
            std::memcpy(&raw, &v.fltVal, 4);
            size = 4;
            *isReal = true;
            break;
        default:
            return 0;
    }
    for (int i = 0; i < 4; ++i) (*bytes)[i] = static_cast<uint8_t>(raw >> (8 * i));
    return size;
}

}  // namespace

HRESULT CQVEzUsbDevice::BuildWriteRequest(uint8_t direction, uint16_t requestOrIndex,
                                          uint16_t value, const VARIANT& payload,
                                          CQVVendorRequest* packet, bool explicitRequest) {
    bool real = false;
    std::array<uint8_t, 4> bytes{};
    const uint32_t size = payloadOf(payload, &bytes, &real);
    if (size == 0) return E_INVALIDARG;
    if (explicitRequest)
        *packet =
            CQVVendorRequest{direction, static_cast<uint8_t>(requestOrIndex), value, bytes[0]};
    else
        *packet = CQVVendorRequest{direction, 0xB3, value, requestOrIndex};
    m_Payload = bytes;
    m_nPayloadLength = size;
    if (real && m_pLogger) {
        uint32_t raw = 0;
        std::memcpy(&raw, bytes.data(), 4);
        m_pLogger->Log(3400, "[MOVE ABS POS] > target = 0x%08lX\n",
                       static_cast<unsigned long>(raw));
    }
    return S_OK;
}

HRESULT CQVEzUsbDevice::BuildWriteRequestEx(uint8_t direction, uint8_t request,
                                            const VARIANT& payload, uint16_t index,
                                            CQVVendorRequest* packet, bool setValue) {
    bool real = false;
    std::array<uint8_t, 4> bytes{};
    const uint32_t size = payloadOf(payload, &bytes, &real);
    if (size == 0) return E_INVALIDARG;
    packet->direction = direction;
    packet->request = request;
    packet->index = index;
    if (setValue) {
        // A client's real may lie beyond the integer range (or be NaN).
        const int32_t asInteger = real ? kestrola::hw::TruncInt32(payload.fltVal)
                                       : static_cast<int32_t>(bytes[0] | (bytes[1] << 8) |
                                                              (bytes[2] << 16) | (bytes[3] << 24));
        packet->value = static_cast<uint16_t>(asInteger);
    }
    m_Payload = bytes;
    m_nPayloadLength = size;
    return S_OK;
}

HRESULT CQVEzUsbDevice::readExecute(const CQVVendorRequest& packet, uint32_t* out, bool position) {
    m_ReadBuffer.fill(0);
    m_nReadLength = 4;
    auto bytes = packet.Packet();
    uint32_t transferred = 0;
    const HRESULT hr = passThrough(true, kVendorRequestCode, bytes.data(), bytes.size(),
                                   m_ReadBuffer.data(), 4, &transferred);
    if (FAILED(hr)) return hr;
    if (position ? transferred != 4 : (transferred != 1 && transferred != 2 && transferred != 4))
        return E_FAIL;
    uint32_t value = 0;
    for (uint32_t i = 0; i < transferred; ++i) value |= uint32_t(m_ReadBuffer[i]) << (8 * i);
    if (position && m_pLogger)
        m_pLogger->Log(3400, "[MOVE ABS POS] < target = 0x%08lX\n",
                       static_cast<unsigned long>(value));
    if (out) *out = value;
    return S_OK;
}

HRESULT CQVEzUsbDevice::ExecuteRequest(const CQVVendorRequest& packet, uint32_t* out) {
    if (packet.direction == 0) {
        auto bytes = packet.Packet();
        return passThrough(false, kVendorRequestCode, bytes.data(), bytes.size(), m_Payload.data(),
                           m_nPayloadLength, nullptr);
    }
    if (packet.direction == 1) return readExecute(packet, out, false);
    return S_OK;
}

HRESULT CQVEzUsbDevice::ExecutePositionRequest(const CQVVendorRequest& packet, uint32_t* out) {
    if (packet.direction == 0) return ExecuteRequest(packet, out);
    if (packet.direction == 1) return readExecute(packet, out, true);
    return S_OK;
}

HRESULT CQVEzUsbDevice::SendVendorRequest(const CQVVendorRequest& packet, uint32_t readLength,
                                          uint8_t* destination16) {
    auto bytes = packet.Packet();
    if (packet.direction == 1) {
        if (readLength > m_ReadBuffer.size()) return E_INVALIDARG;
        m_ReadBuffer.fill(0);
        m_nReadLength = readLength;
        uint32_t transferred = 0;
        const HRESULT hr = passThrough(true, kVendorRequestCode, bytes.data(), bytes.size(),
                                       m_ReadBuffer.data(), readLength, &transferred);
        if (destination16 && transferred >= 16) std::memcpy(destination16, m_ReadBuffer.data(), 16);
        return hr;
    }
    return passThrough(false, kVendorRequestCode, bytes.data(), bytes.size(), m_Payload.data(),
                       m_nPayloadLength, nullptr);
}

void CQVEzUsbDevice::UpdateCRC(const uint8_t* data, uint16_t* crc, uint32_t length) const {
    uint16_t value = *crc;
    for (uint32_t i = 0; i < length; ++i)
        value = static_cast<uint16_t>((value << 8) ^ m_CrcTable[((value >> 8) ^ data[i]) & 0xFF]);
    *crc = value;
}

// --- downloads ----------------------------------------------------------------------

HRESULT CQVEzUsbDevice::WriteRam(uint16_t address, const uint8_t* data, uint32_t length) {
    // The port takes writable buffers: the bytes go through a copy this
    // thread keeps for its next write, not a new block each time.
    thread_local std::vector<uint8_t> copy;
    copy.assign(data, data + length);
    return writeRam(address, copy.data(), length);
}

HRESULT CQVEzUsbDevice::writeRam(uint16_t address, uint8_t* bytes, uint32_t length) {
    if (address >= 0x2000) return VendorRequest(0, 0xA3, 0, address, bytes, length);
    uint8_t where[2] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)};
    return IoControl(kAnchorDownloadCode, where, sizeof where, bytes, length);
}

HRESULT CQVEzUsbDevice::HoldCpuReset() {
    // A held CPU loses what it ran.
    m_pLoadedTable.store(nullptr, std::memory_order_release);
    uint8_t one = 1;
    return VendorRequest(0, 0xA0, 0, 0xE600, &one, 1);
}

HRESULT CQVEzUsbDevice::ReleaseCpuReset() {
    uint8_t zero = 0;
    return VendorRequest(0, 0xA0, 0, 0xE600, &zero, 1);
}

CQVEzUsbDevice::ParsedHex::~ParsedHex() {
    if (folder >= 0) ::close(folder);
    if (watch >= 0) ::close(watch);
}

bool CQVEzUsbDevice::ParsedHexFile(const std::string& path, bool kept, ParsedHex** parsed) {
    ParsedHex& last = m_LastHex;
    if (!kept) {
        if (last.folder >= 0) ::close(last.folder);
        if (last.watch >= 0) ::close(last.watch);
        last.folder = last.watch = -1;
        last.path.clear();
        last.size = -1;
        last.modified = 0;
        last.inode = 0;
        last.segments.clear();
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        last.name = slash == std::string::npos ? path : path.substr(slash + 1);
        // The watch first: a change after it is seen, whatever the look finds.
        last.watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (last.watch >= 0 &&
            ::inotify_add_watch(last.watch, folder.c_str(),
                                IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
            ::close(last.watch);
            last.watch = -1;
        }
        last.folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (last.folder < 0) return false;
        last.path = path;
    } else if (last.watch >= 0 && last.size >= 0) {
        // Nothing in the folder changed since the file was read: as it was.
        // (Asking how many bytes wait is cheaper than a read that finds none.)
        int pending = 0;
        if (::ioctl(last.watch, FIONREAD, &pending) == 0 && pending == 0) {
            *parsed = &last;
            return true;
        }
        // Events (or a failing watch): they are read, then the file is looked at.
        alignas(inotify_event) char events[4096];
        while (::read(last.watch, events, sizeof events) > 0) {
        }
    }
    struct stat info {};
    if (last.folder < 0 || ::fstatat(last.folder, last.name.c_str(), &info, 0) != 0 ||
        !S_ISREG(info.st_mode)) {
        last.size = -1;  // looked at again next time
        return false;
    }
    const int64_t modified = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    if (last.size != info.st_size || last.modified != modified ||
        last.inode != static_cast<uint64_t>(info.st_ino)) {
        // The file in one read, up to the head that can hold an image of
        // the board's memory: the size a file claims never decides what is
        // allocated, and a file whose end record lies further is unended.
        last.size = -1;
        const int fd = ::openat(last.folder, last.name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        constexpr int64_t kHexHeadBytes = int64_t{16} << 20;
        std::string text(static_cast<size_t>(std::min<int64_t>(info.st_size, kHexHeadBytes)), '\0');
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        text.resize(got);
        // Only the bytes of the segments are read from the image.
        last.image.resize(0x10000);
        last.parse = parseHex(text, &last.image, &last.segments, false);
        last.size = info.st_size;
        last.modified = modified;
        last.inode = static_cast<uint64_t>(info.st_ino);
    }
    *parsed = &last;
    return true;
}

HRESULT CQVEzUsbDevice::DownloadHexFile(const std::string& path) {
    // (The file kept from the last download passed this look already.)
    const bool kept = !path.empty() && path == m_LastHex.path;
    if (!kept && path.find(".hex") == std::string::npos) return E_INVALIDARG;
    // A file that cannot be read or parsed fails before the loader replaces
    // the board's running program.
    ParsedHex* parsed = nullptr;
    if (!ParsedHexFile(path, kept, &parsed) || parsed->parse < 0) return E_FAIL;
    LoadLoaderFirmware(10000, true);
    // Sent from the kept image itself: the port sends outgoing bytes as it
    // is given them and never writes into them.
    uint8_t* image = parsed->image.data();
    HRESULT last = 0;
    for (const auto& s : parsed->segments)
        if (s.address >= 0x2000)
            last = writeRam(static_cast<uint16_t>(s.address), image + s.offset, s.length);
    HoldCpuReset();
    for (const auto& s : parsed->segments)
        if (s.address < 0x2000)
            last = writeRam(static_cast<uint16_t>(s.address), image + s.offset, s.length);
    ReleaseCpuReset();
    return last;
}

int32_t CQVEzUsbDevice::DownloadFirmwareRecords(std::span<const CQVFirmwareRecord> table,
                                                bool preRequest, int32_t force) {
    Sleep(3000);
    if (table.data() && force != 1 && m_pLoadedTable.load(std::memory_order_acquire) == table.data())
        return 1;
    auto records = [&](bool high, auto&& each) {
        for (const auto& r : table) {
            if (r.type != 0) break;
            if ((r.address >= 0x2000) == high) each(r);
        }
    };
    records(true, [&](const CQVFirmwareRecord& r) {
        WriteRam(r.address, r.data.data(), std::min<uint32_t>(r.length, 16));
    });
    if (preRequest) {
        uint8_t word[2] = {0xFF, 0xFF};
        VendorRequest(1, 0xBD, 0, 1, word, 2);
    }
    HoldCpuReset();
    records(false, [&](const CQVFirmwareRecord& r) {
        WriteRam(r.address, r.data.data(), std::min<uint32_t>(r.length, 16));
    });
    ReleaseCpuReset();
    m_pLoadedTable.store(table.data(), std::memory_order_release);
    return 1;
}

namespace {

// The built-in tables live as long as the process, so their addresses name
// them. A table is taken once it is there; until then each call looks again.
const std::vector<CQVFirmwareRecord>& tableOf(int which) {
    static std::vector<CQVFirmwareRecord> tables[3];
    static std::atomic<bool> taken[3];
    static std::mutex lock;
    if (taken[which].load(std::memory_order_acquire)) return tables[which];
    std::lock_guard guard(lock);
    if (tables[which].empty()) tables[which] = builtIn(which);
    if (!tables[which].empty()) taken[which].store(true, std::memory_order_release);
    return tables[which];
}

}  // namespace

int32_t CQVEzUsbDevice::LoadLoaderFirmware(int32_t waitMs, bool reopen) {
    const int32_t result = DownloadFirmwareRecords(tableOf(0), false, 1);
    if (reopen) Renumerate(0x8613, waitMs);
    return result;
}

int32_t CQVEzUsbDevice::LoadFirmwareImageA(int32_t waitMs, bool reopen) {
    const int32_t result = DownloadFirmwareRecords(tableOf(1), false, 0);
    if (reopen) Renumerate(0x8613, waitMs);
    return result;
}

int32_t CQVEzUsbDevice::LoadFirmwareImageB(int32_t waitMs, bool reopen) {
    const int32_t result = DownloadFirmwareRecords(tableOf(2), false, 0);
    if (reopen) Renumerate(0x8613, waitMs);
    return result;
}

HRESULT CQVEzUsbDevice::Renumerate(uint16_t productId, int32_t waitMs) {
    if (!m_pPort) throw _com_error(E_FAIL);
    m_pLoadedTable.store(nullptr, std::memory_order_release);
    m_pPort->WriteDevice(kestrola::hw::kUsbRelease, nullptr, 0, nullptr, 0);
    Sleep(waitMs);
    uint8_t id[2] = {static_cast<uint8_t>(productId), static_cast<uint8_t>(productId >> 8)};
    return m_pPort->WriteDevice(kestrola::hw::kUsbReselect, id, sizeof id, nullptr, 0);
}

int32_t CQVEzUsbDevice::CountDevices(uint16_t productId) {
    int32_t count = 0;
    const kestrola::hw::UsbBackend backend = kestrola::hw::usbBackend();
    if (backend.library) {
        for (auto& device : backend.library->devices()) {
            // A device another connection holds open stays open.
            const bool wasOpen = device->isOpen();
            if ((wasOpen || device->open()) && device->isOpen() && device->productId() == productId) ++count;
            if (!wasOpen) device->close();
        }
    }
    if (backend.driverDevices) {
        for (int n = 0; n < 32; ++n) {
            auto handle = backend.driverDevices->open("\\\\.\\qvezu-" + std::to_string(n));
            CQVEzUsbDescriptor d;
            if (handle && SUCCEEDED(QVReadEzUsbDeviceDescriptor(*handle, &d)) &&
                d.productId == productId)
                ++count;
        }
    }
    return count;
}
