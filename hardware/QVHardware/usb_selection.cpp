// The USB road of the connection sequence: the check that the configured
// board is attached (with the user's choice when only the product id
// matches), and the controller's creation by controller type or product id.

#include <map>

#include "hardware/PortLink/usb_backend.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/ezusb_board.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;

namespace {

// The language id the boards' string requests carry: the boards answer it
// without a language list, so none is asked for first.
constexpr uint16_t kBoardLanguage = 0x001B;

// The strings of one attached board: serial is what gets compared with the configured number and
// the key of the candidates, the others help the user tell boards apart.
struct CQVUSBDeviceRecord {
    std::u16string product, spare, manufacturer, serial;
};

// A null list gives an empty Variant, and the status of the lookup is dropped, so callers judge by
// the type of what comes back.
Variant valueOf(IQVParameterList* in, qvParamId id) {
    Variant value;
    if (in) in->GetParameterById(id, value.put());
    return value;
}

// Missing and unconvertible values both read as 0, so a caller cannot tell them from a stored 0.
// In the check below a missing communication type is thus "not 4" and passes.
int32_t longOf(IQVParameterList* in, qvParamId id) {
    Variant value = valueOf(in, id);
    if (value.vt == VT_EMPTY || FAILED(value.changeType(VT_I4))) return 0;
    return value.lVal;
}

// VT_ERROR is left out along with VT_EMPTY because COM uses it to mark an omitted argument: it
// carries a status code, which must not turn into text.
std::u16string textOf(IQVParameterList* in, qvParamId id) {
    const Variant value = valueOf(in, id);
    std::u16string text;
    if (value.vt != VT_EMPTY && value.vt != VT_ERROR) value.toText(&text);
    return text;
}

// Ends in a null pointer when the parameter is absent, is no interface or does not offer
// IQVSystemReqd. Callers must test the result before using it.
ComPtr<QVSYSTEMLIBLib::IQVSystemReqd> componentOf(IQVParameterList* in) {
    Variant value = valueOf(in, qv_pid_component_interface_ptr);
    ComPtr<QVSYSTEMLIBLib::IQVSystemReqd> device;
    if (value.vt == VT_EMPTY || FAILED(value.changeType(VT_UNKNOWN)) || !value.punkVal)
        return device;
    kestrola::com::queryInterface(value.punkVal, device.put());
    return device;
}

// The id is stored as a signed 16-bit value, so ids from 32768 up become negative: 34323 is kept
// as -31213. Readers undo this by casting what longOf returns to uint16_t, which gives 34323
// again.
void storeProductId(IQVParameterList* in, uint16_t productId) {
    in->AddParameter(Variant(static_cast<int16_t>(productId)), qv_pid_comm_port_num);
}

}  // namespace

HRESULT CQVControllerInterface::CommIntfPreFlightCheck(IQVParameterList* in) {
    if (longOf(in, qv_pid_comm_type) != 4) return S_OK;
    const int32_t type = longOf(in, qv_pid_controller_type);
    const std::u16string serial = textOf(in, qv_pid_serial_num_string);
    // A serial of a single character counts as none, just like an empty one. This decides further
    // down whether the user may be asked to pick a board.
    const bool noSerial = serial.size() < 2;
    const uint16_t productId = static_cast<uint16_t>(longOf(in, qv_pid_comm_port_num));
    std::string prefix = kestrola::os::utf16ToCp1252(textOf(in, qv_pid_dev_prefix_string));
    if (prefix.empty()) prefix = "qvezu-";

    switch (type) {
        case 2:
        case 3:
        case 5:
        case 14:
        case 16: {
            // These controller types are passed without looking at the bus. Product ids 2, 4 to 8,
            // 11 and 13 to 32 stay as configured and any other becomes 4: 12 turns into 4, while
            // 13 stays 13.
            const bool kept = productId == 2 || (productId >= 4 && productId <= 8) ||
                              productId == 11 || (productId >= 13 && productId <= 32);
            storeProductId(in, kept ? productId : 4);
            return S_OK;
        }
        case 28:
        case 43:
            // Stored back unchanged apart from being cut to 16 bits; these types skip the search
            // for the board as well.
            storeProductId(in, productId);
            return S_OK;
        default:
            break;
    }

    bool found = false;
    std::map<std::u16string, CQVUSBDeviceRecord> candidates;
    // Sorts a board with the right product id into match or candidate. A match does not end the
    // scan, so the remaining boards are still logged. Candidates are keyed by serial: two boards
    // reporting the same one, or none at all, leave one entry, the later.
    auto consider = [&](CQVUSBDeviceRecord record) {
        if (record.serial == serial) {
            found = true;
            m_strUSBDevice = record.serial;
        } else {
            candidates[record.serial] = std::move(record);
        }
    };
    const kestrola::hw::UsbBackend backend = kestrola::hw::usbBackend();
    if (backend.library) {
        // The index counts the boards of this library and serves the log text alone; it advances
        // for boards that did not open or match too.
        int index = 0;
        for (auto& device : backend.library->devices()) {
            const bool opened = device->open();
            if (device->isOpen())
                m_Logger.Log(2200, "USB Device Found:[%s] Product ID:[%i]",
                             ("CyUSB - " + std::to_string(index)).c_str(),
                             static_cast<int>(device->productId()));
            if (opened && device->productId() == productId) {
                CQVUSBDeviceRecord record;
                record.serial = device->serialNumber();
                const auto d = device->deviceDescriptor();
                // Bytes 14 and 15 of a standard USB device descriptor are the string indexes of
                // manufacturer and product. The strings are read while the device is still open,
                // before the close below.
                QVReadUsbLibraryString(*device, d[14], &record.manufacturer);
                QVReadUsbLibraryString(*device, d[15], &record.product);
                consider(std::move(record));
            }
            device->close();
            ++index;
        }
    }
    if (backend.driverDevices) {
        // Tries the device names with numbers 0 to 31, such as \\.\qvezu-0. A number that does not
        // open is skipped and does not end the loop, since unplugging a board can leave a gap.
        for (int n = 0; n < 32; ++n) {
            const std::string path = "\\\\.\\" + prefix + std::to_string(n);
            auto handle = backend.driverDevices->open(path);
            if (!handle) continue;
            CQVEzUsbDescriptor descriptor;
            const bool read = SUCCEEDED(QVReadEzUsbDeviceDescriptor(*handle, &descriptor));
            if (read)
                m_Logger.Log(2200, "USB Device Found:[%s] Product ID:[%i]", path.c_str(),
                             static_cast<int>(descriptor.productId));
            // Tested after the log call, so boards with another product id still show up in the
            // log.
            if (!read || descriptor.productId != productId) continue;
            CQVUSBDeviceRecord record;
            HRESULT last = S_OK;
            const struct {
                uint8_t index;
                std::u16string* text;
            } strings[] = {{descriptor.manufacturerIndex, &record.manufacturer},
                           {descriptor.productIndex, &record.product},
                           {descriptor.serialIndex, &record.serial}};
            for (const auto& s : strings)
                if (s.index != 0)
                    last = QVReadEzUsbString(*handle, s.index, kBoardLanguage, s.text);
            if (SUCCEEDED(last)) consider(std::move(record));
        }
    }
    if (found) return S_OK;
    // No board with this product id was read at all, so there is nothing to offer the user.
    if (candidates.empty()) return E_FAIL;

    m_Logger.Log(1,
                 "Product ID Match but NOT Serial Number(Possibly First Connect). Will try to "
                 "resolve device.");
    // A configured serial number that matched no board is not replaced
    // behind the user's back.
    if (!noSerial) return E_FAIL;
    QVUSBSelectionRequest request;
    request.deviceName = textOf(in, qv_pid_comm_device_name);
    request.configuredSerial = serial;
    const auto component = componentOf(in);
    if (component) {
        kestrola::com::BSTR name = nullptr;
        // The component's own name takes precedence over the configured one, which stays when the
        // component is missing or gives no name.
        if (SUCCEEDED(component->get_Name(&name)) && name)
            request.deviceName = kestrola::com::bstrView(name);
        kestrola::com::SysFreeString(name);
    }
    // The prompt answers with a row number, so rows is filled in step with request.rows. The
    // pointers lead into the map, which must not change until the choice has been used.
    std::vector<const CQVUSBDeviceRecord*> rows;
    for (const auto& [key, record] : candidates) {
        request.rows.push_back({record.product, record.manufacturer, record.serial});
        rows.push_back(&record);
    }
    const int32_t chosen = QVErrorPrompt().AskUSBDevice(request);
    // A negative answer means no choice was made. It fails the check and leaves the configuration
    // untouched.
    if (chosen < 0 || chosen >= static_cast<int32_t>(rows.size())) return E_FAIL;
    const std::u16string& chosenSerial = rows[static_cast<size_t>(chosen)]->serial;
    m_Logger.Log(1, "Updating Serial Number from [%s] to [%s] for [%s]",
                 kestrola::os::utf16ToCp1252(serial).c_str(),
                 kestrola::os::utf16ToCp1252(chosenSerial).c_str(),
                 kestrola::os::utf16ToCp1252(request.deviceName).c_str());
    in->AddParameter(Variant(std::u16string_view(chosenSerial)), qv_pid_serial_num_string);
    if (component) {
        // VT_ERROR with DISP_E_PARAMNOTFOUND is COM's way to pass an optional argument as omitted.
        Variant none;
        none.vt = VT_ERROR;
        none.scode = DISP_E_PARAMNOTFOUND;
        // Writing the serial into the component and saving it lets the next connection find the
        // board by its number, without asking again.
        component->SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigSerialNum,
                                           Variant(std::u16string_view(chosenSerial)), none, none,
                                           none);
        component->Save();
        m_strUSBDevice = chosenSerial;
    }
    return S_OK;
}

HRESULT CQVControllerInterface::GetUSBDevController(IQVParameterList* in) {
    const int32_t type = longOf(in, qv_pid_controller_type);
    QVControllerContext context{m_Stream, type, longOf(in, qv_pid_device_manufacturer_id),
                                m_strConnection, &m_Logger};
    std::unique_ptr<CQVControllerBase> controller;
    QVControllerClass used;
    // For these types the controller type picks the class, matching the check above, which does
    // not search for their boards. For all others the product id decides. The first argument of
    // QVCreateUSBController, 0 or 1, tells which of the two numbers follows.
    if (type == 2 || type == 3 || type == 5 || type == 14 || type == 16) {
        controller = QVCreateUSBController(0, type, context, &used);
    } else {
        const Variant diagnostic = valueOf(in, qv_pid_diag_usb_prod_id);
        const bool hasDiagnostic = diagnostic.vt != VT_EMPTY && diagnostic.vt != VT_ERROR;
        // A diagnostic product id, when given, takes the place of the configured one. The cast
        // brings back ids that were stored as negative numbers.
        const uint16_t productId = static_cast<uint16_t>(
            longOf(in, hasDiagnostic ? qv_pid_diag_usb_prod_id : qv_pid_comm_port_num));
        const char* probe = nullptr;
        switch (productId) {
            case 5:
                probe = "GetUSBLineScanController";
                break;
            case 9:
            case 10:
                probe = "GetUSBLineScanHighSpeedController";
                break;
            case 256:
                probe = "GetUSBMinivexController";
                break;
            case 257:
                probe = "GetUSBuKTController";
                break;
            case 1024:
                probe = "GetUSBZRWPMTController";
                break;
            case 1025:
                probe = "GetZRWMBoard";
                break;
            case 1034:
            case 1035:
            case 1036:
            case 1037:
                probe = "Get647KTController";
                // The four ids spell out two settings: 1034 and 1035 give configA 1, 1036 and 1037
                // give 2; even ids give configB 1, odd ones 2. So 1036 means configA 2 and configB
                // 1.
                context.configA = productId <= 1035 ? 1 : 2;
                context.configB = productId % 2 == 0 ? 1 : 2;
                break;
            default:
                break;
        }
        if (probe)
            controller = QVRunControllerProbe(probe, context);
        else
            controller = QVCreateUSBController(1, productId, context, &used);
    }
    if (!controller) return E_FAIL;
    if (used.setsDeviceName) controller->SetDeviceName(m_strConnection);
    if (used.addsDeviceNameParameter)
        controller->CommandInputList()->AddParameter(valueOf(in, qv_pid_comm_device_name),
                                                     qv_pid_comm_device_name);
    // The serial comes from m_strUSBDevice, which CommIntfPreFlightCheck fills when it finds the
    // board, so that check has to come first.
    controller->SetSerialNumber(m_strUSBDevice);
    controller->SetTraceLevel(static_cast<int32_t>(m_nLogLevel));
    // Ownership moves to the interface here. Name, serial and trace level are set before, because
    // the local pointer is empty afterwards.
    adoptController(std::move(controller));
    return S_OK;
}
