#include "hardware/PortLink/device_string.h"

#include <vector>

#include "hardware/PortLink/crt_text.h"
#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/PortLink/gpib_card.h"
#include "hardware/PortLink/ip_socket.h"
#include "hardware/PortLink/serial_port.h"
#include "platform/os/text.h"

namespace kestrola::hw {

namespace {

std::vector<std::u16string_view> splitFields(std::u16string_view text) {
    std::vector<std::u16string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(u',', start);
        fields.push_back(
            text.substr(start, comma == std::u16string_view::npos ? comma : comma - start));
        if (comma == std::u16string_view::npos) return fields;
        start = comma + 1;
    }
}

}  // namespace

std::optional<DeviceRequest> parseDeviceString(std::u16string_view device) {
    if (device.empty()) return std::nullopt;
    DeviceRequest request;
    const size_t colon = device.find(u':');
    const bool hasFields = colon != std::u16string_view::npos;
    const std::u16string_view rest = hasFields ? device.substr(colon + 1) : std::u16string_view();

    switch (device.front()) {
        case u'S':
        case u's': {
            request.kind = DeviceRequest::Kind::serial;
            if (!hasFields) break;
            int32_t* values[] = {&request.serial.port,     &request.serial.baud,
                                 &request.serial.dataBits, &request.serial.parity,
                                 &request.serial.stopBits, &request.serial.flowMode};
            const auto fields = splitFields(rest);
            for (size_t i = 0; i < fields.size() && i < std::size(values); ++i)
                *values[i] = crtAtoi(fields[i]);
            break;
        }
        case u'G':
        case u'g':
            request.kind = DeviceRequest::Kind::gpib;
            if (hasFields) request.gpibAddress = crtAtoi(splitFields(rest).front());
            break;
        case u'I':
        case u'i':
            request.kind = DeviceRequest::Kind::ip;
            if (hasFields) request.ipConnection = os::utf16ToCp1252(rest);
            break;
        case u'U':
        case u'u': {
            request.kind = DeviceRequest::Kind::usb;
            if (!hasFields) break;
            const auto fields = splitFields(rest);
            request.prefix = os::utf16ToCp1252(fields[0]);
            request.productId = static_cast<uint16_t>(fields.size() > 1 ? crtAtoi(fields[1]) : 0);
            if (fields.size() > 2) request.serialNumber = std::u16string(fields[2]);
            break;
        }
        case u'P':
        case u'p':
            request.kind = DeviceRequest::Kind::pci;
            break;
        default:
            return std::nullopt;
    }
    return request;
}

std::unique_ptr<CCommDev> makeTransport(const DeviceRequest& request) {
    switch (request.kind) {
        case DeviceRequest::Kind::serial: {
            const SerialSettings& s = request.serial;
            return std::make_unique<CSerialPort>(s.port, s.baud, s.dataBits, s.parity, s.stopBits,
                                                 s.flowMode);
        }
        case DeviceRequest::Kind::gpib:
            return std::make_unique<CGPIBCard>(request.gpibAddress);
        case DeviceRequest::Kind::ip:
            if (request.ipConnection) return std::make_unique<CIP_Socket>(*request.ipConnection);
            return std::make_unique<CIP_Socket>();
        case DeviceRequest::Kind::usb:
            return std::make_unique<CUSBDevice>(request.productId, request.prefix,
                                                request.serialNumber, usbBackend());
        case DeviceRequest::Kind::pci:
            return std::make_unique<CPCIDevice>();
    }
    return nullptr;
}

}  // namespace kestrola::hw
