#pragma once
// The transport of boards driven by device requests: USB boards on an EZ-USB
// FX2 controller and PCI boards with the same request interface. The board is
// found by product id and (optionally) serial number, first in the class
// library's list, then by the device names "\\.\" + prefix + 0..31. Device
// requests are the EZ-USB driver's I/O control codes, translated into library
// transfers when the board was opened through the library, plus three codes
// of the transport's own (pass-through, re-select, release). The text and
// byte operations do nothing for these boards.
//
// A request the translation does not know answers E_NOTIMPL; every failing
// request answers the HRESULT of its cause.

#include <memory>
#include <string>
#include <vector>

#include "hardware/PortLink/comm_dev.h"
#include "hardware/PortLink/usb_backend.h"

namespace kestrola::hw {

// The transport's own request codes.
inline constexpr uint32_t kUsbPassThrough = 0x223FC0;
inline constexpr uint32_t kUsbReselect = 0x223FC4;
inline constexpr uint32_t kUsbRelease = 0x223FC8;

// The EZ-USB driver's I/O control codes.
inline constexpr uint32_t kEzPipeInfo = 0x222000;
inline constexpr uint32_t kEzDeviceDescriptor = 0x222004;
inline constexpr uint32_t kEzConfigurationDescriptor = 0x222008;
inline constexpr uint32_t kEzVendorRequest = 0x222014;
inline constexpr uint32_t kEzStringDescriptor = 0x222044;
inline constexpr uint32_t kEzBulkRead = 0x22204E;
inline constexpr uint32_t kEzResetPipe = 0x222054;
inline constexpr uint32_t kEzVendorOrClassRequest = 0x222059;
inline constexpr uint32_t kEzAnchorDownload = 0x22206D;
inline constexpr uint32_t kEzDriverVersion = 0x222074;

// The maximum transfer size the pipe list reports for every pipe (bytes
// 12-15 of an entry) when the board came through the class library.
inline constexpr uint32_t kUsbMaxTransferSize = 0x400000;

// The request of a pass-through (kUsbPassThrough): one driver request.
// Shared only between our own binaries, so its pointers are pointers.
struct UsbPassThroughPacket {
    uint32_t ioControlCode = 0;
    uint8_t* request = nullptr;
    uint32_t requestSize = 0;
    uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    uint32_t returned = 0;  // written back: bytes the driver transferred
};

class CDeviceCommDev : public CCommDev {
public:
    // `prefix` empty means "qvezu-"; `serial` empty matches any board.
    CDeviceCommDev(uint16_t productId, std::string prefix, std::u16string serial,
                   UsbBackend backend);
    ~CDeviceCommDev() override;

    HRESULT Open() override;
    HRESULT Flush() override { return S_OK; }
    HRESULT Close() override;
    HRESULT ReadChar(std::string&) override { return S_OK; }
    HRESULT Read(uint8_t*, uint32_t, uint32_t*) override { return S_OK; }
    HRESULT ReadLine(std::string&) override { return S_OK; }
    HRESULT WriteChar(uint8_t, uint32_t*) override { return S_OK; }
    HRESULT WriteString(const char*, uint32_t*) override { return S_OK; }
    HRESULT WriteBytes(const uint8_t*, uint32_t, uint32_t*) override { return S_OK; }
    HRESULT WriteStringNul(const char*, uint32_t*) override { return S_OK; }
    HRESULT SetReadTimeouts(uint32_t, uint32_t) override { return S_OK; }
    HRESULT SetTimeout(uint32_t ms) override;
    HRESULT WriteDevice(uint32_t opCode, uint8_t* request, uint32_t requestSize, uint8_t* data,
                        uint32_t dataSize) override;
    HRESULT ReadDeviceWithResult(uint32_t opCode, uint8_t* request, uint32_t requestSize,
                                 uint8_t* data, uint32_t dataSize, uint32_t* count) override;
    HRESULT ReadDevice(uint32_t opCode, uint8_t* request, uint32_t requestSize, uint8_t* data,
                       uint32_t dataSize) override;
    HRESULT WriteDeviceWithUsbStatus(uint32_t opCode, uint8_t* request, uint32_t requestSize,
                                     uint8_t* data, uint32_t dataSize,
                                     uint32_t* usbStatus) override;
    HRESULT ReadDeviceWithUsbStatus(uint32_t opCode, uint8_t* request, uint32_t requestSize,
                                    uint8_t* data, uint32_t dataSize, uint32_t* usbStatus) override;
    void SetError() override;

    uint16_t productId() const { return productId_; }
    const std::string& prefix() const { return prefix_; }
    const std::u16string& serialNumber() const { return serial_; }
    bool resetHold() const { return resetHold_; }
    uint32_t transferTimeout() const { return transferTimeout_; }
    // True when the open board came from the class library's list.
    bool openThroughLibrary() const { return listDevice_ && listDevice_->isOpen(); }
    const CqvErr& error() const { return error_; }

private:
    enum class Form { write, read, readWithCount, writeWithStatus, readWithStatus };

    HRESULT request(Form form, uint32_t opCode, uint8_t* request, uint32_t requestSize,
                    uint8_t* data, uint32_t dataSize, uint32_t* count, uint32_t* usbStatus);
    // One driver request: translated when possible, else to the driver.
    HRESULT control(uint32_t code, uint8_t* request, uint32_t requestSize, uint8_t* data,
                    uint32_t dataSize, uint32_t* count, uint32_t* usbStatus);
    // Sets `declined` when the request is left to the driver. (A flag
    // beside the result, not an optional: reading the two back as one
    // value stalls on every request.)
    HRESULT translate(uint32_t code, uint8_t* request, uint32_t requestSize, uint8_t* data,
                      uint32_t dataSize, uint32_t* count, uint32_t* usbStatus, bool* declined);
    HRESULT transfer(const UsbControlSetup& setup, uint8_t* data, uint32_t dataSize,
                     uint32_t* count, uint32_t* usbStatus);
    void noteCpuReset(uint8_t requestCode, uint16_t value, const uint8_t* data, uint32_t dataSize);
    bool matches(uint16_t productId, const std::u16string& serial) const;
    bool matches(UsbLibraryDevice& device) const;
    bool openByName(const std::string& name);
    // The driver of the open board; null when none is open or it has none.
    UsbDriverHandle* boardDriver() const;
    bool boardOpen() const { return openThroughLibrary() || namedDevice_ != nullptr; }
    void releaseBoard();

    UsbBackend backend_;
    // The board opened by device name (the list's device is the other way).
    std::unique_ptr<UsbDriverHandle> namedDevice_;
    uint16_t productId_;
    std::vector<std::unique_ptr<UsbLibraryDevice>> list_;
    UsbLibraryDevice* listDevice_ = nullptr;
    // The entry of `list_` open before the last release; tried first by the
    // next Open.
    UsbLibraryDevice* lastDevice_ = nullptr;
    bool haveList_ = false;
    bool resetHold_ = false;
    std::string prefix_;
    std::u16string serial_;
    CqvErr error_{"USB Error"};
    uint32_t transferTimeout_ = 10000;
};

class CUSBDevice : public CDeviceCommDev {
public:
    using CDeviceCommDev::CDeviceCommDev;
};

// PCI boards: no PCI board driver exists here, so the board is never found.
class CPCIDevice : public CDeviceCommDev {
public:
    CPCIDevice();
};

}  // namespace kestrola::hw
