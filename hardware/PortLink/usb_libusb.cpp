// The USB class library on libusb-1.0: the device list holds the devices of
// the configured vendor ids; a device opened here claims its interface 0 so
// that its bulk endpoints can be used.

#ifdef KESTROLA_HAVE_LIBUSB

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "hardware/PortLink/portlink_settings.h"
#include "hardware/PortLink/system_error.h"
#include "hardware/PortLink/usb_backend.h"

namespace kestrola::hw {

namespace {

// USBD status codes of a board's control endpoint, as the Windows USB stack reports them.
constexpr uint32_t kUsbdSuccess = 0;
constexpr uint32_t kUsbdStall = 0xC0000004u;
constexpr uint32_t kUsbdTimeout = 0xC0006000u;
constexpr uint32_t kUsbdDeviceGone = 0xC0007000u;
constexpr uint32_t kUsbdError = 0xC0000001u;

HRESULT resultFromLibusb(int rc) {
    switch (rc) {
        case LIBUSB_SUCCESS:
            return S_OK;
        case LIBUSB_ERROR_TIMEOUT:
            return QVStatusFromSystemError(ETIMEDOUT);
        case LIBUSB_ERROR_PIPE:
            return QVStatusFromSystemError(EIO);
        case LIBUSB_ERROR_NO_DEVICE:
            return QVStatusFromSystemError(ENODEV);
        case LIBUSB_ERROR_ACCESS:
            return E_ACCESSDENIED;
        case LIBUSB_ERROR_INVALID_PARAM:
            return E_INVALIDARG;
        case LIBUSB_ERROR_NO_MEM:
            return E_OUTOFMEMORY;
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return E_NOTIMPL;
        default:
            return QVStatusFromSystemError(EIO);
    }
}

uint32_t statusFromLibusb(int rc) {
    if (rc >= 0) return kUsbdSuccess;
    switch (rc) {
        case LIBUSB_ERROR_PIPE:
            return kUsbdStall;
        case LIBUSB_ERROR_TIMEOUT:
            return kUsbdTimeout;
        case LIBUSB_ERROR_NO_DEVICE:
            return kUsbdDeviceGone;
        default:
            return kUsbdError;
    }
}

class Context {
public:
    static libusb_context* get() {
        static Context instance;
        return instance.ctx_;
    }

private:
    Context() {
        if (libusb_init(&ctx_) != 0) ctx_ = nullptr;
    }
    ~Context() {
        if (ctx_) libusb_exit(ctx_);
    }
    libusb_context* ctx_ = nullptr;
};

class LibusbDevice final : public UsbLibraryDevice {
public:
    explicit LibusbDevice(libusb_device* device) : device_(libusb_ref_device(device)) {
        libusb_get_device_descriptor(device_, &descriptor_);
    }
    ~LibusbDevice() override {
        close();
        libusb_unref_device(device_);
    }

    bool open() override {
        if (handle_) return true;
        if (libusb_open(device_, &handle_) != 0) {
            handle_ = nullptr;
            return false;
        }
        claimed_ = libusb_claim_interface(handle_, 0) == 0;
        return true;
    }
    bool isOpen() const override { return handle_ != nullptr; }
    void close() override {
        if (!handle_) return;
        if (claimed_) libusb_release_interface(handle_, 0);
        libusb_close(handle_);
        handle_ = nullptr;
        claimed_ = false;
    }
    uint16_t productId() const override { return descriptor_.idProduct; }
    std::u16string serialNumber() const override {
        if (!handle_ || descriptor_.iSerialNumber == 0) return {};
        unsigned char buffer[256] = {};
        const int n = libusb_get_string_descriptor(handle_, descriptor_.iSerialNumber, 0x0409,
                                                   buffer, sizeof buffer);
        if (n < 2) return {};
        const int length = std::min<int>(n, buffer[0]);
        std::u16string text;
        for (int i = 2; i + 1 < length; i += 2)
            text.push_back(static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8)));
        return text;
    }
    std::array<uint8_t, 18> deviceDescriptor() const override {
        const libusb_device_descriptor& d = descriptor_;
        return {d.bLength,
                d.bDescriptorType,
                uint8_t(d.bcdUSB),
                uint8_t(d.bcdUSB >> 8),
                d.bDeviceClass,
                d.bDeviceSubClass,
                d.bDeviceProtocol,
                d.bMaxPacketSize0,
                uint8_t(d.idVendor),
                uint8_t(d.idVendor >> 8),
                uint8_t(d.idProduct),
                uint8_t(d.idProduct >> 8),
                uint8_t(d.bcdDevice),
                uint8_t(d.bcdDevice >> 8),
                d.iManufacturer,
                d.iProduct,
                d.iSerialNumber,
                d.bNumConfigurations};
    }
    std::array<uint8_t, 9> configurationDescriptor() const override {
        std::array<uint8_t, 9> bytes{};
        libusb_config_descriptor* c = nullptr;
        if (libusb_get_active_config_descriptor(device_, &c) != 0 || !c) return bytes;
        bytes = {c->bLength,
                 c->bDescriptorType,
                 uint8_t(c->wTotalLength),
                 uint8_t(c->wTotalLength >> 8),
                 c->bNumInterfaces,
                 c->bConfigurationValue,
                 c->iConfiguration,
                 c->bmAttributes,
                 c->MaxPower};
        libusb_free_config_descriptor(c);
        return bytes;
    }
    std::array<uint8_t, 9> interfaceDescriptor() const override {
        std::array<uint8_t, 9> bytes{};
        withInterface([&](const libusb_interface_descriptor& i) {
            bytes = {i.bLength,       i.bDescriptorType, i.bInterfaceNumber,   i.bAlternateSetting,
                     i.bNumEndpoints, i.bInterfaceClass, i.bInterfaceSubClass, i.bInterfaceProtocol,
                     i.iInterface};
        });
        return bytes;
    }
    std::vector<UsbEndpointInfo> endpoints() const override {
        std::vector<UsbEndpointInfo> list;
        withInterface([&](const libusb_interface_descriptor& i) {
            for (int e = 0; e < i.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& d = i.endpoint[e];
                list.push_back({d.bLength, d.bDescriptorType, d.bEndpointAddress, d.bmAttributes,
                                d.wMaxPacketSize, d.bInterval});
            }
        });
        return list;
    }
    HRESULT bulkTransfer(uint8_t address, uint8_t* data, uint32_t* length,
                         uint32_t timeoutMs) override {
        if (!handle_) return QVStatusFromSystemError(EBADF);
        int done = 0;
        const int rc = libusb_bulk_transfer(handle_, address, data, static_cast<int>(*length),
                                            &done, timeoutMs);
        *length = static_cast<uint32_t>(std::max(done, 0));
        return resultFromLibusb(rc);
    }
    HRESULT controlTransfer(const UsbControlSetup& setup, uint8_t* data, uint32_t* length,
                            uint32_t timeoutMs) override {
        if (!handle_) return QVStatusFromSystemError(EBADF);
        const uint8_t requestType = uint8_t((setup.direction ? LIBUSB_ENDPOINT_IN : 0) |
                                            ((setup.requestType & 3) << 5) | (setup.target & 31));
        const int rc = libusb_control_transfer(
            handle_, requestType, setup.request, setup.value, setup.index, data,
            static_cast<uint16_t>(std::min<uint32_t>(*length, 0xFFFF)), timeoutMs);
        status_ = statusFromLibusb(rc);
        *length = rc > 0 ? static_cast<uint32_t>(rc) : 0;
        return rc >= 0 ? S_OK : resultFromLibusb(rc);
    }
    uint32_t usbStatus() const override { return status_; }

private:
    template <class F>
    void withInterface(F f) const {
        libusb_config_descriptor* c = nullptr;
        if (libusb_get_active_config_descriptor(device_, &c) != 0 || !c) return;
        if (c->bNumInterfaces > 0 && c->interface[0].num_altsetting > 0)
            f(c->interface[0].altsetting[0]);
        libusb_free_config_descriptor(c);
    }

    libusb_device* device_;
    libusb_device_descriptor descriptor_{};
    libusb_device_handle* handle_ = nullptr;
    bool claimed_ = false;
    uint32_t status_ = 0;
};

class LibusbLibrary final : public UsbLibrary {
public:
    std::vector<std::unique_ptr<UsbLibraryDevice>> devices() override {
        std::vector<std::unique_ptr<UsbLibraryDevice>> list;
        libusb_context* ctx = Context::get();
        if (!ctx) return list;
        const std::vector<uint16_t> vendors = usbVendorIds();
        libusb_device** all = nullptr;
        const ssize_t n = libusb_get_device_list(ctx, &all);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(all[i], &d) != 0) continue;
            if (std::find(vendors.begin(), vendors.end(), d.idVendor) == vendors.end()) continue;
            list.push_back(std::make_unique<LibusbDevice>(all[i]));
        }
        if (all) libusb_free_device_list(all, 1);
        return list;
    }
    uint32_t driverVersion() const override {
        const libusb_version* v = libusb_get_version();
        return (uint32_t(v->major) << 24) | (uint32_t(v->minor) << 16) | v->micro;
    }
};

}  // namespace

std::shared_ptr<UsbLibrary> systemUsbLibrary() {
    return std::make_shared<LibusbLibrary>();
}

}  // namespace kestrola::hw

#endif  // KESTROLA_HAVE_LIBUSB
