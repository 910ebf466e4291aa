#include "hardware/PortLink/device_comm_dev.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "hardware/PortLink/system_error.h"

namespace kestrola::hw {

namespace {

constexpr uint32_t kControlTimeoutMs = 10000;
// Win32's code for a board that is not there (the media are not
// ready), kept because callers know its status 0x800710DE.
constexpr uint32_t kBoardMissingCode = 4318;
constexpr char kBoardMissingText[] = "The media is not mounted or ready for use.";
constexpr uint16_t kCpuControlRegister = 0xE600;
constexpr uint8_t kFirmwareRequest = 0xA0;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void putLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Writes what fits of `bytes` at `offset` of a buffer of `size` bytes.
void put(uint8_t* buffer, uint32_t size, size_t offset, const uint8_t* bytes, size_t n) {
    if (offset >= size) return;
    std::memcpy(buffer + offset, bytes, std::min<size_t>(n, size - offset));
}

// A request the translation leaves to the driver.
HRESULT decline(bool* declined) {
    *declined = true;
    return E_NOTIMPL;
}

bool isReadForm(int form) {
    return form == 1 || form == 2 || form == 4;
}

}  // namespace

CDeviceCommDev::CDeviceCommDev(uint16_t productId, std::string prefix, std::u16string serial,
                               UsbBackend backend)
    : backend_(std::move(backend)),
      productId_(productId),
      prefix_(std::move(prefix)),
      serial_(std::move(serial)) {}

CDeviceCommDev::~CDeviceCommDev() {
    releaseBoard();
    lastDevice_ = nullptr;
    list_.clear();
}

void CDeviceCommDev::SetError() {
    // Whatever failed, the board counts as not there.
    error_.set(kBoardMissingText, QVStatusFromSystemError(kBoardMissingCode));
}

UsbDriverHandle* CDeviceCommDev::boardDriver() const {
    if (openThroughLibrary()) return listDevice_->driver();
    return namedDevice_.get();
}

bool CDeviceCommDev::matches(uint16_t productId, const std::u16string& serial) const {
    return productId == productId_ && (serial_.empty() || serial == serial_);
}

bool CDeviceCommDev::matches(UsbLibraryDevice& device) const {
    // The serial number is a descriptor read: asked only when one is wanted.
    return device.productId() == productId_ &&
           (serial_.empty() || device.serialNumber() == serial_);
}

void CDeviceCommDev::releaseBoard() {
    if (listDevice_) {
        if (listDevice_->isOpen()) listDevice_->close();
        lastDevice_ = listDevice_;
    }
    namedDevice_.reset();
    listDevice_ = nullptr;
}

HRESULT CDeviceCommDev::Open() {
    if (prefix_.empty()) prefix_ = "qvezu-";
    releaseBoard();
    if (haveList_) resetHold_ = false;
    // The board this transport had last, while it is still there and still
    // fits: a re-select after a release (the board's firmware restarted
    // under the same product id) keeps the board it had, without a new list.
    // A board that left the bus does not open from its old entry (a board
    // that came back is a new entry), so it is looked for in a new list.
    if (UsbLibraryDevice* last = std::exchange(lastDevice_, nullptr)) {
        if (last->open() && matches(*last)) {
            listDevice_ = last;
            SetOpen();
            return S_OK;
        }
        last->close();
    }
    list_.clear();
    list_ = backend_.library->devices();
    haveList_ = true;
    for (auto& device : list_) {
        listDevice_ = device.get();
        if (device->open() && matches(*device)) {
            SetOpen();
            return S_OK;
        }
        device->close();
        listDevice_ = nullptr;
    }
    for (int i = 0; i < 32; ++i) {
        if (openByName("\\\\.\\" + prefix_ + std::to_string(i))) {
            SetOpen();
            return S_OK;
        }
    }
    SetError();
    throw error_;
}

bool CDeviceCommDev::openByName(const std::string& name) {
    namedDevice_ = backend_.driverDevices->open(name);
    if (!namedDevice_) return false;
    uint8_t descriptor[18] = {};
    if (SUCCEEDED(ReadDevice(kEzDeviceDescriptor, nullptr, 0, descriptor, sizeof descriptor))) {
        std::u16string serial;
        const uint8_t index = descriptor[16];
        if (index != 0) {
            uint8_t request[4] = {index, 0, 27, 0};
            uint8_t reply[200] = {};
            uint32_t returned = 0;
            if (SUCCEEDED(namedDevice_->ioControl(kEzStringDescriptor, request, sizeof request,
                                                  reply, sizeof reply, &returned))) {
                const size_t end =
                    std::min<size_t>(reply[0] >= 2 ? reply[0] : sizeof reply, sizeof reply);
                for (size_t b = 2; b + 1 < end; b += 2) {
                    const char16_t unit = char16_t(reply[b] | (reply[b + 1] << 8));
                    if (unit == 0) break;
                    serial.push_back(unit);
                }
            }
        }
        if (matches(le16(descriptor + 10), serial)) return true;
    }
    namedDevice_.reset();
    return false;
}

HRESULT CDeviceCommDev::Close() {
    releaseBoard();
    SetClosed();
    return S_OK;
}

HRESULT CDeviceCommDev::SetTimeout(uint32_t ms) {
    transferTimeout_ = ms;
    return S_OK;
}

HRESULT CDeviceCommDev::WriteDevice(uint32_t opCode, uint8_t* request, uint32_t requestSize,
                                    uint8_t* data, uint32_t dataSize) {
    return this->request(Form::write, opCode, request, requestSize, data, dataSize, nullptr,
                         nullptr);
}

HRESULT CDeviceCommDev::ReadDevice(uint32_t opCode, uint8_t* request, uint32_t requestSize,
                                   uint8_t* data, uint32_t dataSize) {
    return this->request(Form::read, opCode, request, requestSize, data, dataSize, nullptr,
                         nullptr);
}

HRESULT CDeviceCommDev::ReadDeviceWithResult(uint32_t opCode, uint8_t* request,
                                             uint32_t requestSize, uint8_t* data, uint32_t dataSize,
                                             uint32_t* count) {
    return this->request(Form::readWithCount, opCode, request, requestSize, data, dataSize, count,
                         nullptr);
}

HRESULT CDeviceCommDev::WriteDeviceWithUsbStatus(uint32_t opCode, uint8_t* request,
                                                 uint32_t requestSize, uint8_t* data,
                                                 uint32_t dataSize, uint32_t* usbStatus) {
    return this->request(Form::writeWithStatus, opCode, request, requestSize, data, dataSize,
                         nullptr, usbStatus);
}

HRESULT CDeviceCommDev::ReadDeviceWithUsbStatus(uint32_t opCode, uint8_t* request,
                                                uint32_t requestSize, uint8_t* data,
                                                uint32_t dataSize, uint32_t* usbStatus) {
    return this->request(Form::readWithStatus, opCode, request, requestSize, data, dataSize,
                         nullptr, usbStatus);
}

HRESULT CDeviceCommDev::request(Form form, uint32_t opCode, uint8_t* request, uint32_t requestSize,
                                uint8_t* data, uint32_t dataSize, uint32_t* count,
                                uint32_t* usbStatus) {
    const bool read = isReadForm(static_cast<int>(form));
    if (opCode == kUsbPassThrough) {
        if (!request || requestSize < sizeof(UsbPassThroughPacket)) return E_INVALIDARG;
        auto* packet = reinterpret_cast<UsbPassThroughPacket*>(request);
        uint32_t returned = packet->returned;
        const HRESULT hr = control(packet->ioControlCode, packet->request, packet->requestSize,
                                   packet->data, packet->dataSize, &returned, usbStatus);
        packet->returned = returned;
        if (count) *count = returned;
        return hr;
    }
    if (!read && opCode == kUsbReselect) {
        if (requestSize != 2 || !request) return S_OK;
        productId_ = le16(request);
        return Open();
    }
    if (!read && opCode == kUsbRelease) {
        Close();
        serial_.clear();
        return S_OK;
    }
    if (read && !data) return E_POINTER;
    return control(opCode, request, requestSize, data, dataSize, count, usbStatus);
}

// Every driver request of the board passes here: the translation and the
// transfer are compiled into it, not called one by one.
[[gnu::flatten]] HRESULT CDeviceCommDev::control(uint32_t code, uint8_t* request,
                                                 uint32_t requestSize, uint8_t* data,
                                                 uint32_t dataSize, uint32_t* count,
                                                 uint32_t* usbStatus) {
    uint32_t transferred = 0;
    bool declined = false;
    const HRESULT translated =
        translate(code, request, requestSize, data, dataSize, &transferred, usbStatus, &declined);
    HRESULT hr = declined ? QVStatusFromSystemError(EBADF) : translated;
    if ((declined || FAILED(translated)) && boardOpen() && (resetHold_ || !openThroughLibrary())) {
        UsbDriverHandle* driver = boardDriver();
        const HRESULT direct =
            driver ? driver->ioControl(code, request, requestSize, data, dataSize, &transferred)
                   : E_NOTIMPL;
        // A failing fallback keeps the translation's own cause when it had one.
        if (SUCCEEDED(direct) || declined) hr = direct;
    }
    if (count) *count = transferred;
    return hr;
}

HRESULT CDeviceCommDev::transfer(const UsbControlSetup& setup, uint8_t* data, uint32_t dataSize,
                                 uint32_t* count, uint32_t* usbStatus) {
    // Bytes going out go as the caller holds them; short transfers coming
    // in (the instruments' requests) stage on the stack.
    if (setup.direction == 0 && data) {
        uint32_t length = dataSize;
        const HRESULT hr = listDevice_->controlTransfer(setup, data, &length, kControlTimeoutMs);
        if (usbStatus) *usbStatus = listDevice_->usbStatus();
        *count = length;
        return hr;
    }
    uint8_t small[64] = {};
    std::vector<uint8_t> large;
    uint8_t* buffer = small;
    if (dataSize > sizeof small) {
        large.assign(dataSize, 0);
        buffer = large.data();
    }
    if (setup.direction == 0 && data) std::memcpy(buffer, data, dataSize);
    uint32_t length = dataSize;
    const HRESULT hr = listDevice_->controlTransfer(setup, buffer, &length, kControlTimeoutMs);
    // A failed transfer hands back nothing: its staging bytes are not data.
    if (setup.direction == 1 && data && SUCCEEDED(hr))
        std::memcpy(data, buffer, std::min(length, dataSize));
    if (usbStatus) *usbStatus = listDevice_->usbStatus();
    *count = length;
    return hr;
}

void CDeviceCommDev::noteCpuReset(uint8_t requestCode, uint16_t value, const uint8_t* data,
                                  uint32_t dataSize) {
    if (requestCode != kFirmwareRequest || value != kCpuControlRegister) return;
    if (data && dataSize > 0) resetHold_ = data[0] != 0;
}

HRESULT CDeviceCommDev::translate(uint32_t code, uint8_t* request, uint32_t requestSize,
                                  uint8_t* data, uint32_t dataSize, uint32_t* count,
                                  uint32_t* usbStatus, bool* declined) {
    // Without the library's device nothing is translated (asked once: every request comes here).
    if (!openThroughLibrary()) return decline(declined);
    if (usbStatus) *usbStatus = 0;
    UsbLibraryDevice* device = listDevice_;
    // Requests the library answers from its own copies, which are stale while
    // the 8051 is held in reset.
    const bool descriptorRequest = code == kEzPipeInfo || code == kEzDeviceDescriptor ||
                                   code == kEzConfigurationDescriptor ||
                                   code == kEzStringDescriptor;
    if (descriptorRequest && resetHold_) return decline(declined);
    const bool needsData = code != kEzResetPipe && code != kEzVendorRequest;
    if (needsData && !data && dataSize > 0) return E_POINTER;

    switch (code) {
        case kEzPipeInfo: {
            const auto interface = device->interfaceDescriptor();
            const auto endpoints = device->endpoints();
            uint8_t head[16] = {};
            putLe16(head, interface[0]);
            head[2] = interface[2];
            head[3] = interface[3];
            head[4] = interface[5];
            head[6] = interface[7];
            putLe32(head + 12, static_cast<uint32_t>(endpoints.size()));
            // Bytes 5 and 7 to 11 of the head are left as the caller had them.
            put(data, dataSize, 0, head, 5);
            put(data, dataSize, 6, head + 6, 1);
            put(data, dataSize, 12, head + 12, 4);
            uint32_t total = 9;
            for (size_t n = 0; n < endpoints.size(); ++n) {
                const UsbEndpointInfo& e = endpoints[n];
                uint8_t entry[8] = {};
                putLe16(entry, e.maxPacketSize);
                entry[2] = e.address;
                entry[3] = e.interval;
                putLe32(entry + 4, e.attributes);
                put(data, dataSize, 16 + 20 * n, entry, sizeof entry);
                // The class library has no per-pipe limit: every pipe gets the
                // transport's, from which the controllers size their chunks.
                uint8_t limit[4];
                putLe32(limit, kUsbMaxTransferSize);
                put(data, dataSize, 16 + 20 * n + 12, limit, sizeof limit);
                total += e.length;
            }
            *count = total;
            return S_OK;
        }
        case kEzDeviceDescriptor: {
            const auto descriptor = device->deviceDescriptor();
            put(data, dataSize, 0, descriptor.data(), descriptor.size());
            *count = 18;
            return S_OK;
        }
        case kEzConfigurationDescriptor: {
            const auto configuration = device->configurationDescriptor();
            put(data, dataSize, 0, configuration.data(), configuration.size());
            const uint16_t total = le16(configuration.data() + 2);
            if (total > 137) {
                *count = 9;
                return S_OK;
            }
            const auto interface = device->interfaceDescriptor();
            put(data, dataSize, 9, interface.data(), interface.size());
            size_t offset = 18;
            for (const UsbEndpointInfo& e : device->endpoints()) {
                const uint8_t entry[7] = {e.length,
                                          e.type,
                                          e.address,
                                          e.attributes,
                                          uint8_t(e.maxPacketSize),
                                          uint8_t(e.maxPacketSize >> 8),
                                          e.interval};
                put(data, dataSize, offset, entry, sizeof entry);
                offset += 7;
            }
            *count = total;
            return S_OK;
        }
        case kEzVendorRequest: {
            if (!request || requestSize < 9 || requestSize - 9 < dataSize) return E_INVALIDARG;
            UsbControlSetup setup;
            setup.target = 0;
            setup.requestType = 2;
            setup.direction = request[8] ? 1 : 0;
            setup.request = request[0];
            setup.value = le16(request + 2);
            setup.index = le16(request + 4);
            noteCpuReset(setup.request, setup.value, setup.direction == 0 ? request + 9 : nullptr,
                         dataSize);
            return transfer(setup, request + 9, dataSize, count, usbStatus);
        }
        case kEzStringDescriptor: {
            if (!request || requestSize < 4) return E_INVALIDARG;
            UsbControlSetup setup;
            setup.target = 0;
            setup.requestType = 2;
            setup.direction = 1;
            setup.request = 6;
            setup.value = static_cast<uint16_t>(0x0300 + request[0]);
            setup.index = le16(request + 2);
            return transfer(setup, data, dataSize, count, usbStatus);
        }
        case kEzBulkRead: {
            if (!request || requestSize < 4) return E_INVALIDARG;
            const uint32_t pipe = le32(request);
            const auto endpoints = device->endpoints();
            if (pipe >= endpoints.size()) return E_INVALIDARG;
            const UsbEndpointInfo& e = endpoints[pipe];
            if (e.attributes != 2 || !(e.address & 0x80)) return E_INVALIDARG;
            uint32_t length = dataSize;
            const HRESULT hr = device->bulkTransfer(e.address, data, &length, transferTimeout_);
            *count = length;
            return hr;
        }
        case kEzResetPipe:
            return S_OK;
        case kEzVendorOrClassRequest: {
            if (!request || requestSize < 10) return E_INVALIDARG;
            UsbControlSetup setup;
            setup.direction = request[0] ? 1 : 0;
            setup.target = request[2];
            setup.requestType = 2;
            setup.request = request[4];
            setup.value = le16(request + 6);
            setup.index = le16(request + 8);
            noteCpuReset(setup.request, setup.value, setup.direction == 0 ? data : nullptr,
                         dataSize);
            return transfer(setup, data, dataSize, count, usbStatus);
        }
        case kEzAnchorDownload: {
            if (!request || requestSize < 2) return E_INVALIDARG;
            UsbControlSetup setup;
            setup.target = 0;
            setup.requestType = 2;
            setup.direction = 0;
            setup.request = kFirmwareRequest;
            setup.value = le16(request);
            setup.index = 0;
            return transfer(setup, data, dataSize, count, usbStatus);
        }
        case kEzDriverVersion: {
            // The driver's layout: major, minor and build, 16-bit each.
            const uint32_t v = backend_.library->driverVersion();
            uint8_t version[6];
            putLe16(version, static_cast<uint16_t>(v >> 24));
            putLe16(version + 2, static_cast<uint16_t>((v >> 16) & 0xFF));
            putLe16(version + 4, static_cast<uint16_t>(v & 0xFFFF));
            put(data, dataSize, 0, version, sizeof version);
            *count = sizeof version;
            return S_OK;
        }
        default:
            return E_NOTIMPL;
    }
}

CPCIDevice::CPCIDevice() : CDeviceCommDev(0xFFFF, {}, {}, emptyUsbBackend()) {}

}  // namespace kestrola::hw
