/*
 * Turns a device's parameter list into the text that names its connection. The comm type picks the
 * form, and each part is read from the list, converted to text and joined with commas.
 */
#include "hardware/QVHardware/connection_string.h"

#include "hardware/support/com_error.h"
#include "platform/os/text.h"

using kestrola::com::Variant;

namespace {

// A null list or a missing parameter gives an empty value; the status of the read is not looked
// at.
Variant valueOf(IQVParameterList* list, qvParamId id) {
    Variant value;
    if (list) list->GetParameterById(id, value.put());
    return value;
}

// An empty value gives empty text, so its comma stays and the later parts keep their places.
std::string textOf(IQVParameterList* list, qvParamId id) {
    const Variant value = valueOf(list, id);
    if (value.vt == VT_EMPTY) return {};
    std::u16string text;
    const HRESULT hr = value.toText(&text);
    if (FAILED(hr)) throw _com_error(hr);
    return kestrola::os::utf16ToCp1252(text);
}

// VT_ERROR counts as missing too, which keeps such a value away from textOf's conversion.
bool present(IQVParameterList* list, qvParamId id) {
    const Variant value = valueOf(list, id);
    return value.vt != VT_EMPTY && value.vt != VT_ERROR;
}

}  // namespace

int32_t QVCommTypeOf(IQVParameterList* list) {
    Variant value = valueOf(list, qv_pid_comm_type);
    if (value.vt == VT_EMPTY) return 0;
    // -1 matches no case in QVBuildConnectionString, so an unreadable type ends in an empty string
    // and not in emulation.
    if (FAILED(value.changeType(VT_I4))) return -1;
    return value.lVal;
}

std::string QVBuildConnectionString(IQVParameterList* list, QVConnectionStringUse use) {
    switch (QVCommTypeOf(list)) {
        case 0:
            return use == QVConnectionStringUse::Factory ? "Emulation:" : "";
        case 1:
            return "GPIB:" + textOf(list, qv_pid_comm_port_num);
        case 2: {
            std::string text = "SERIAL:";
            const qvParamId ids[] = {qv_pid_comm_port_num, qv_pid_comm_bRate,
                                     qv_pid_comm_databits, qv_pid_comm_paritybits,
                                     qv_pid_comm_stopbits, qv_pid_comm_flowctrl};
            for (size_t i = 0; i < std::size(ids); ++i) {
                if (i) text += ',';
                text += textOf(list, ids[i]);
            }
            return text;
        }
        case 3:
            return "IP:" + textOf(list, qv_pid_comm_device_name) + "," +
                   textOf(list, qv_pid_comm_port_num);
        // Both commas are written whatever is missing: a list with only port 5 gives "USB:,5,".
        case 4: {
            std::string text = "USB:";
            if (present(list, qv_pid_dev_prefix_string))
                text += textOf(list, qv_pid_dev_prefix_string);
            text += ',';
            if (present(list, qv_pid_comm_port_num)) text += textOf(list, qv_pid_comm_port_num);
            text += ',';
            if (present(list, qv_pid_serial_num_string))
                text += textOf(list, qv_pid_serial_num_string);
            return text;
        }
        case 5:
            return "PCI:" + textOf(list, qv_pid_comm_device_name);
        default:
            return {};
    }
}
