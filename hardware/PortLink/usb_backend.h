#pragma once
// What the USB and PCI transports need of the machine, behind two small
// interfaces so that a test can stand in a fake board:
// - UsbLibrary: the USB class library's device list (descriptors, endpoints,
//   control and bulk transfers). On Linux it is libusb-1.0, listing the
//   devices of the vendor ids in the settings (portlink_settings.h).
// - UsbDriverDevices: boards opened directly by device name ("\\.\qvezu-3")
//   and driven by the EZ-USB driver's I/O control codes. Linux has no such
//   driver, so the default opens nothing.
// Results are HRESULTs that keep the cause (a stall, a time-out, a vanished
// device), never one code for every failure.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

namespace kestrola::hw {

struct UsbEndpointInfo {
    uint8_t length = 7;  // descriptor length
    uint8_t type = 5;    // descriptor type
    uint8_t address = 0;
    uint8_t attributes = 0;  // 2 = bulk
    uint16_t maxPacketSize = 0;
    uint8_t interval = 0;
};

struct UsbControlSetup {
    uint8_t target = 0;       // recipient: 0 device, 1 interface, 2 endpoint, 3 other
    uint8_t requestType = 2;  // 0 standard, 1 class, 2 vendor
    uint8_t direction = 0;    // 0 host to device, 1 device to host
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
};

// The I/O control interface of a driver handle.
class UsbDriverHandle {
public:
    virtual ~UsbDriverHandle() = default;
    virtual HRESULT ioControl(uint32_t code, uint8_t* request, uint32_t requestSize, uint8_t* data,
                              uint32_t dataSize, uint32_t* returned) = 0;
};

// One device of the class library's list.
class UsbLibraryDevice {
public:
    virtual ~UsbLibraryDevice() = default;
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual uint16_t productId() const = 0;
    virtual std::u16string serialNumber() const = 0;
    virtual std::array<uint8_t, 18> deviceDescriptor() const = 0;
    virtual std::array<uint8_t, 9> configurationDescriptor() const = 0;
    virtual std::array<uint8_t, 9> interfaceDescriptor() const = 0;
    // The interface's endpoints, the control endpoint not among them.
    virtual std::vector<UsbEndpointInfo> endpoints() const = 0;
    virtual HRESULT bulkTransfer(uint8_t address, uint8_t* data, uint32_t* length,
                                 uint32_t timeoutMs) = 0;
    // `length` in: bytes to send or room to receive; out: bytes transferred.
    virtual HRESULT controlTransfer(const UsbControlSetup& setup, uint8_t* data, uint32_t* length,
                                    uint32_t timeoutMs) = 0;
    // The USB status of the last control transfer (0 success).
    virtual uint32_t usbStatus() const = 0;
    // The device's driver, for requests sent to it unchanged; null when the
    // library's handle has none.
    virtual UsbDriverHandle* driver() { return nullptr; }
};

class UsbLibrary {
public:
    virtual ~UsbLibrary() = default;
    // A fresh list of the devices present now.
    virtual std::vector<std::unique_ptr<UsbLibraryDevice>> devices() = 0;
    virtual uint32_t driverVersion() const = 0;
};

class UsbDriverDevices {
public:
    virtual ~UsbDriverDevices() = default;
    // Null when no device of that name exists.
    virtual std::unique_ptr<UsbDriverHandle> open(const std::string& name) = 0;
};

struct UsbBackend {
    std::shared_ptr<UsbLibrary> library;
    std::shared_ptr<UsbDriverDevices> driverDevices;
};

// The backend USB transports use: the installed one, else the machine's.
UsbBackend usbBackend();
// Puts a backend in place of the machine's (empty members go back to it).
void installUsbBackend(UsbBackend backend);
// A backend in which no board is ever present (the PCI transport's).
UsbBackend emptyUsbBackend();

// The machine's class library (libusb when built with it, else empty).
std::shared_ptr<UsbLibrary> systemUsbLibrary();

}  // namespace kestrola::hw
