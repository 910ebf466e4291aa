#pragma once
// Device strings of the port object: the first character chooses the
// transport (S serial, G GPIB, I TCP/IP, U USB, P PCI, either case); what
// stands between it and the first colon is ignored; the text after the colon
// lists the transport's fields.
//   S[...][:port,baud,databits,parity,stopbits,flow]   defaults 1,19200,8,0,0,1
//   G[...][:address[,...]]                              address 0 without a colon
//   I[...][:host[,port[,protocol]]]                     handed to the socket transport
//   U[...][:prefix,productid,serial]                    0xFFFF and any board without a colon
//   P[...]                                              product id 0xFFFF, any board

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hardware/PortLink/comm_dev.h"

namespace kestrola::hw {

struct SerialSettings {
    int32_t port = 1;
    int32_t baud = 19200;
    int32_t dataBits = 8;
    int32_t parity = 0;
    int32_t stopBits = 0;
    int32_t flowMode = 1;
    friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

struct DeviceRequest {
    enum class Kind { serial, gpib, ip, usb, pci };
    Kind kind = Kind::serial;
    SerialSettings serial;
    int32_t gpibAddress = 0;
    std::optional<std::string> ipConnection;  // none: "I" without a colon
    uint16_t productId = 0xFFFF;
    std::string prefix;
    std::u16string serialNumber;
};

// None when the first character names no transport (or the text is empty).
std::optional<DeviceRequest> parseDeviceString(std::u16string_view device);

// A new, unopened transport for the request.
std::unique_ptr<CCommDev> makeTransport(const DeviceRequest& request);

}  // namespace kestrola::hw
