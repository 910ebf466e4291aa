#include "hardware/PortLink/usb_backend.h"

#include <mutex>

namespace kestrola::hw {

namespace {

class EmptyLibrary final : public UsbLibrary {
public:
    std::vector<std::unique_ptr<UsbLibraryDevice>> devices() override { return {}; }
    uint32_t driverVersion() const override { return 0; }
};

class NoDriverDevices final : public UsbDriverDevices {
public:
    std::unique_ptr<UsbDriverHandle> open(const std::string&) override { return nullptr; }
};

std::mutex& backendMutex() {
    static std::mutex mutex;
    return mutex;
}
UsbBackend& installed() {
    static UsbBackend backend;
    return backend;
}

}  // namespace

UsbBackend emptyUsbBackend() {
    return {std::make_shared<EmptyLibrary>(), std::make_shared<NoDriverDevices>()};
}

#ifndef KESTROLA_HAVE_LIBUSB
std::shared_ptr<UsbLibrary> systemUsbLibrary() {
    return std::make_shared<EmptyLibrary>();
}
#endif

UsbBackend usbBackend() {
    std::lock_guard lock(backendMutex());
    UsbBackend& b = installed();
    if (!b.library) b.library = systemUsbLibrary();
    if (!b.driverDevices) b.driverDevices = std::make_shared<NoDriverDevices>();
    return b;
}

void installUsbBackend(UsbBackend backend) {
    std::lock_guard lock(backendMutex());
    installed() = std::move(backend);
}

}  // namespace kestrola::hw
