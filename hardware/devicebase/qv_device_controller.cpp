// CQVDevice: communication parameters, the connection to the controller,
// the controller operations of the base class and the experiment actions.

#include "hardware/devicebase/qv_device.h"
#include "hardware/devicebase/qv_variant_convert.h"
#include "hardware/PortLink/crt_text.h"
#include "hardware/devicebase/qv_source_names.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"

// Because unsupported types leave the target alone, a caller can preset a default and keep it.
// OpenCommunicationsEx relies on this.
void CQVDevice::VariantToLong(const VARIANT& value, int32_t* out) {
    // Reals truncated and held at the 32-bit ends (NaN 0), decimal text by
    // the run-time's rule, saturating; other types leave `out` alone.
    if (out) kestrola::hw::variantToLong(value, out);
}

// Records the parameters and opens nothing; OpenCommunications does that from what is stored here.
HRESULT CQVDevice::OpenCommunicationsEx(qvCommType commType, int32_t portNum,
                                        const VARIANT& deviceName, const VARIANT& bRate,
                                        const VARIANT& databits, const VARIANT& parityBits,
                                        const VARIANT& stopBits) {
    // The old device name is freed first, then every setting returns to its default, so nothing
    // carries over from an earlier call. That includes flowCtrl, which has no argument here and
    // has to be set afterwards through UpdateCommSetting.
    com::VariantClear(&m_commParams.deviceName);
    m_commParams = qvCommParams{};
    m_commParams.commType = commType;
    m_commParams.portNum = portNum;
    // An optional argument that the caller leaves out arrives in COM as VT_ERROR. Skipping it
    // keeps the default just assigned, for the name and for the four numbers below.
    if (deviceName.vt != VT_ERROR) com::VariantCopy(&m_commParams.deviceName, &deviceName);
    if (bRate.vt != VT_ERROR) VariantToLong(bRate, &m_commParams.bRate);
    if (databits.vt != VT_ERROR) VariantToLong(databits, &m_commParams.databits);
    if (parityBits.vt != VT_ERROR) VariantToLong(parityBits, &m_commParams.parityBits);
    if (stopBits.vt != VT_ERROR) VariantToLong(stopBits, &m_commParams.stopBits);
    return S_OK;
}

// Each out pointer may be null and is then skipped. The VARIANTs must be initialised, because
// their old content is freed. Flow control is not among the results; ReadCommSetting returns it.
HRESULT CQVDevice::GetCommParams(qvCommType* commType, int32_t* portNum, VARIANT* deviceName,
                                 VARIANT* bRate, VARIANT* databits, VARIANT* parityBits,
                                 VARIANT* stopBits) {
    if (commType) *commType = m_commParams.commType;
    if (portNum) *portNum = m_commParams.portNum;
    if (deviceName) com::VariantCopy(deviceName, &m_commParams.deviceName);
    const auto put = [](VARIANT* out, int32_t value) {
        if (!out) return;
        com::VariantClear(out);
        out->vt = VT_I4;
        out->lVal = value;
    };
    put(bRate, m_commParams.bRate);
    put(databits, m_commParams.databits);
    put(parityBits, m_commParams.parityBits);
    put(stopBits, m_commParams.stopBits);
    return S_OK;
}

// Call this before OpenCommunications, which passes the component to the controller as the
// controlled device. ReleaseControllerInterface drops it, so it has to be set again before
// reopening.
HRESULT CQVDevice::SetComponentInterface(IUnknown* component) {
    m_pComponentInterface = component;
    return S_OK;
}

namespace {

// COM on the calling thread for the time of one call.
class ComScope {
public:
    ComScope() : m_hr(com::CoInitialize(nullptr)) {}
    ~ComScope() {
        // CoUninitialize must match each successful CoInitialize, and S_FALSE (already initialised
        // on this thread) counts as one. After a failure such as RPC_E_CHANGED_MODE there is
        // nothing to balance.
        if (SUCCEEDED(m_hr)) com::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_hr;
};

}  // namespace

// Creates the factory, describes the wanted connection in the input list, asks the factory for a
// matching controller and registers this device's component with it. The communication type must
// have been chosen beforehand, as no_comm is reported as E_FAIL.
HRESULT CQVDevice::OpenCommunications() {
    if (m_commParams.commType == no_comm)
        ReportError(E_FAIL, nullptr, "CQVDevice::OpenCommunications");
    // Declared ahead of the local interface pointers, so that it is destroyed after them and they
    // are released while COM is still up.
    const ComScope comScope;

    // When the ProgID is not registered, the controller and factory members stay as they were. A
    // device that has not been opened before thus keeps a null m_pController, and the methods
    // below take their branch for that.
    com::CLSID clsid;
    // No controller component: the device works without a controller.
    if (FAILED(com::CLSIDFromProgID(kQVControllerFactoryProgId, &clsid))) return S_OK;
    ComPtr<IQVControllerFactory> factory;
    const HRESULT created = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_ALL,
                                                  IQVControllerFactory::iid, factory.putVoid());
    // A creation that reports success without delivering a pointer is treated as a failure too,
    // with E_POINTER as its code.
    if (FAILED(created) || !factory)
        ReportError(FAILED(created) ? created : E_POINTER,
                    "Unable to create the controller factory", "CQVDevice::OpenCommunications");
    // An earlier controller is not handed back here: the factory keeps its
    // own reference and may share it with other devices on the connection,
    // and forgetting its entry would open a second controller on the same
    // port. The new request replaces the device's reference only.
    m_pControllerFactory = factory;

    ComPtr<IUnknown> component;
    try {
        ClearInputs();
        component = m_pComponentInterface;
        AddInput(qv_pid_component_interface_ptr, Variant(component.get()));
        AddInput(qv_pid_comm_type, Variant(static_cast<int32_t>(m_commParams.commType)));
        AddInput(qv_pid_comm_port_num, Variant(m_commParams.portNum));
        AddInput(qv_pid_comm_device_name, m_commParams.deviceName);
        // Line settings go along for a serial connection, and the serial number and prefix for
        // USB. Other types send just the common inputs.
        if (m_commParams.commType == qvSerial) {
            AddInput(qv_pid_comm_bRate, Variant(m_commParams.bRate));
            AddInput(qv_pid_comm_stopbits, Variant(m_commParams.stopBits));
            AddInput(qv_pid_comm_databits, Variant(m_commParams.databits));
            AddInput(qv_pid_comm_paritybits, Variant(m_commParams.parityBits));
            AddInput(qv_pid_comm_flowctrl, Variant(m_commParams.flowCtrl));
        }
        if (m_commParams.commType == qvUSB) {
            AddInput(qv_pid_serial_num_string, Variant(m_SerialNum));
            AddInput(qv_pid_dev_prefix_string, Variant(m_DevPrefix));
        }
        AddInput(qv_pid_device_manufacturer_id, Variant(m_ManufacturerId));
        AddInput(qv_pid_controller_type, Variant(m_ControllerType));
        AddInput(qv_pid_parameter_value, Variant(m_SupportFilesPath));
        AddInput(qv_pid_log_level, Variant(m_LoggingLevel));
        AddInput(qv_pid_log_enabled, Variant(m_LoggingEnabled));

        ComPtr<IQVControllerInterface> controller;
        // Clears the thread's COM error object, so that a description left by some earlier call is
        // not attached to a failure of the next one.
        com::SetErrorInfo(0, nullptr);
        Check(m_pControllerFactory->GetControllerInterface(m_pInputList.get(), controller.put()));
        // Tested before m_pController is assigned: a request that fails or yields no controller
        // leaves the device's present one in place.
        if (!controller) Check(E_POINTER);
        m_pController = controller;
        Check(m_pController->AddControlledDevice(component.get()));
        // Removes the connection inputs again. TalkUSB, get_SerialNumber and
        // SoftwareAssertHardwareTrigger send the input list as it stands and would otherwise pass
        // these on.
        ClearInputs();
    } catch (const _com_error& error) {
        if (m_pInputList) m_pInputList->Clear();
        component.reset();
        ReportComError(error, "CQVDevice::OpenCommunications");
    }
    return S_OK;
}

// Tries to open the connection at most twice. A _com_error from the first attempt is swallowed,
// one from the second reaches the caller. A failing HRESULT is retried in the same way and
// returned after the second attempt.
HRESULT CQVDevice::ValidateHW() {
    HRESULT result = S_OK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            result = OpenCommunications();
            if (SUCCEEDED(result)) return result;
        } catch (const _com_error&) {
            if (attempt == 1) throw;
        }
    }
    return result;
}

// The factory receives the address of a local pointer, so whatever it writes there cannot change
// m_pController. That member stays set, and the methods that test it go on using the controller
// after this call.
HRESULT CQVDevice::ReleaseControllerInterface() {
    if (m_pControllerFactory) {
        // The device keeps its own reference; the factory only forgets it.
        IQVControllerInterface* copy = m_pController.get();
        m_pControllerFactory->ReleaseControllerInterface(&copy);
    }
    m_pComponentInterface.reset();
    return S_OK;
}

HRESULT CQVDevice::CloseCommunications() {
    return ReleaseControllerInterface();
}

// ---- controller operations ----
// Each clears the shared output list before its command, so that what it
// reads is the controller's answer to that command and nothing older.

HRESULT CQVDevice::SendString(BSTR text, const VARIANT& count) {
    if (!m_pController) return S_OK;
    try {
        ClearInputs();
        AddInput(qv_pid_pass_thru_string, Variant(com::bstrView(text)));
        AddInput(qv_pid_pass_thru_char_count, count);
        ClearOutputs();
        ExecuteCommand(qv_std_pass_thru_send_string);
    } catch (const _com_error& error) {
        ReportComError(error, "CQVDevice::SendString");
    }
    return S_OK;
}

// The string in *text is freed before the new one is stored, so it must be null or a valid BSTR. A
// controller that returns no text gives an empty string.
HRESULT CQVDevice::ReadString(int32_t charCount, BSTR* text) {
    if (!m_pController) return S_OK;
    Reporting("CQVDevice::ReadString", [&] {
        ClearInputs();
        AddInput(qv_pid_pass_thru_char_count, Variant(charCount));
        ClearOutputs();
        ExecuteCommand(qv_std_pass_thru_read_string);
        const Variant read = GetOutput(qv_pid_pass_thru_string);
        std::u16string result;
        if (!read.isEmpty()) Check(read.toText(&result));
        if (text) {
            com::SysFreeString(*text);
            *text = com::allocBstr(result);
        }
    });
    return S_OK;
}

HRESULT CQVDevice::GetFirmwareVersion(BSTR* version) {
    if (!version) return E_POINTER;
    if (!m_pController) {
        *version = com::SysAllocString(u"Emulating Device");
        return S_OK;
    }
    Reporting("CQVDevice::GetFirmwareVersion", [&] {
        ClearInputs();
        ClearOutputs();
        ExecuteCommand(qv_std_get_firmware_version);
        // The string moves to the caller without a copy: exchange takes the pointer out, and
        // VT_EMPTY below stops the local from freeing it. What *version held before is not freed,
        // so pass it in empty.
        Variant answer = GetOutputAs(qv_pid_firmware_version, VT_BSTR);
        *version = std::exchange(answer.bstrVal, nullptr);
        answer.vt = VT_EMPTY;
    });
    return S_OK;
}

// Runs outside Reporting, so an exception from the command passes directly to the caller. The
// answer is handed over as in GetFirmwareVersion.
HRESULT CQVDevice::get_SerialNumber(BSTR* serialNumber) {
    if (!serialNumber) return E_POINTER;
    if (!m_pController) {
        *serialNumber = com::SysAllocString(u"S/N Emulating");
        return S_OK;
    }
    // The input list is sent as it stands.
    ClearOutputs();
    ExecuteCommand(qv_std_device_get_serial_number);
    Variant answer = GetOutputAs(qv_pid_parameter_value, VT_BSTR);
    *serialNumber = std::exchange(answer.bstrVal, nullptr);
    answer.vt = VT_EMPTY;
    return S_OK;
}

HRESULT CQVDevice::RebootDevice() {
    if (!m_pController) return S_OK;
    Reporting("CQVDevice::RebootDevice", [&] {
        ClearInputs();
        AddDeviceNumber();
        ClearOutputs();
        ExecuteCommand(qv_std_device_hardware_reboot);
    });
    return S_OK;
}

// Besides the yes or no, the controller returns a token that is kept in m_AddressToken. A null
// canChange still refreshes it.
HRESULT CQVDevice::CanDeviceChangeAddress(VARIANT_BOOL* canChange) {
    if (!m_pController) {
        if (canChange) *canChange = VARIANT_FALSE;
        return S_OK;
    }
    Reporting("CQVDevice::SetDeviceAddress", [&] {
        ClearInputs();
        AddDeviceNumber();
        ClearOutputs();
        ExecuteCommand(qv_std_device_can_set_hardware_address);
        const Variant flag = GetOutputAs(qv_pid_parameter_value, VT_BOOL);
        const Variant token = GetOutputAs(qv_pid_value_token, VT_I4);
        if (canChange) *canChange = flag.boolVal;
        m_AddressToken = token.lVal;
    });
    return S_OK;
}

// The address is forwarded in the type the caller gave it. This method does not touch
// m_DeviceNumber, which is set through qvDevConfigDeviceNum.
HRESULT CQVDevice::SetDeviceAddress(const VARIANT& newAddress) {
    if (!m_pController) return S_OK;
    Reporting("CQVDevice::SetDeviceAddress", [&] {
        ClearInputs();
        AddDeviceNumber();
        AddInput(qv_pid_parameter_value, newAddress);
        ClearOutputs();
        ExecuteCommand(qv_std_device_set_hardware_address);
    });
    return S_OK;
}

// Returns the address in whatever type the controller used, without conversion. The old content of
// *address is freed first.
HRESULT CQVDevice::GetDeviceAddress(VARIANT* address) {
    if (!m_pController) return S_OK;
    Reporting("CQVDevice::GetDeviceAddress", [&] {
        ClearInputs();
        AddDeviceNumber();
        ClearOutputs();
        ExecuteCommand(qv_std_device_get_hardware_address);
        Variant answer = GetOutput(qv_pid_parameter_value);
        if (address) {
            com::VariantClear(address);
            answer.detach(address);
        }
    });
    return S_OK;
}

// Index comes before value in the argument list, and since both are int32_t a swap goes unnoticed
// by the compiler. The data argument serves both ways: it is sent as input, or as an empty value
// when null, and may receive the answer.
HRESULT CQVDevice::TalkUSB(int32_t request, int32_t index, int32_t value, int32_t length,
                           int32_t direction, VARIANT* data) {
    if (!m_pController) return S_OK;
    // The input list is added to as it stands.
    AddInput(qv_pid_usb_request, Variant(request));
    AddInput(qv_pid_usb_value, Variant(value));
    AddInput(qv_pid_usb_index, Variant(index));
    AddInput(qv_pid_usb_length, Variant(length));
    AddInput(qv_pid_usb_direction, Variant(direction));
    AddInput(qv_pid_usb_data, data ? *data : Variant());
    ClearOutputs();
    ExecuteCommand(qv_std_device_talk_usb);
    // Direction 1 is the case that brings data back. With other directions the caller's VARIANT is
    // left as it was sent.
    if (direction == 1 && data) {
        Variant read = GetOutput(qv_pid_usb_data);
        com::VariantClear(data);
        read.detach(data);
    }
    return S_OK;
}

// Sends both lists unchanged and returns the controller's own HRESULT, so a failure appears as a
// return value here and not as a report.
HRESULT CQVDevice::SoftwareAssertHardwareTrigger() {
    if (!m_pController) return S_OK;
    return m_pController->ExecuteCommandEx(qv_std_software_assert_hardware_trigger,
                                           m_pInputList.get(), m_pOutputList.get());
}

// The terminating character is a property of the controller, not a command, so this and the getter
// below leave the input and output lists alone.
HRESULT CQVDevice::SetPassThruTerminatingSendCharacter(BSTR character) {
    if (!m_pController) return S_OK;
    Reporting("CQVDevice::SetPassThruTerminatingSendCharacter",
              [&] { Check(m_pController->put_PassThruTerminatingSendChar(character)); });
    return S_OK;
}

HRESULT CQVDevice::GetPassThruTerminatingSendCharacter(BSTR* character) {
    if (!m_pController) return S_OK;
    Reporting("CQVDevice::GetPassThruTerminatingSendCharacter", [&] {
        // Read into a local first, so a failing call leaves the caller's string intact. The local
        // is then either handed over, after the old string is freed, or freed itself when there is
        // no receiver.
        BSTR read = nullptr;
        Check(m_pController->get_PassThruTerminatingSendChar(&read));
        if (character) {
            com::SysFreeString(*character);
            *character = read;
        } else {
            com::SysFreeString(read);
        }
    });
    return S_OK;
}

// The base class has no light path to examine: both numbers are ignored and every combination is
// accepted.
HRESULT CQVDevice::CheckLightPath(int32_t, int32_t, VARIANT_BOOL* ok) {
    if (ok) *ok = 1;
    return S_OK;
}

// ---- experiment actions ----

namespace {

int32_t expInt(IQVExpParamList* params, qvExpOpParamType type) {
    return QVExpParameter(params, type, VT_I4).lVal;
}

}  // namespace

HRESULT CQVDevice::ActionGet(qvExpCommand, IQVExpParamList*) {
    return S_OK;
}

// Turns an experiment command into a call of the matching device method. A command without a case
// is logged and still returns S_OK, so the result does not show whether anything was done.
HRESULT CQVDevice::ActionSet(qvExpCommand command, IQVExpParamList* params) {
    switch (command) {
        case qvExpCmdEnableInputHWTrigger:
        case qvExpCmdDisableInputHWTrigger:
        case qvExpCmdEnableOutputHWTrigger:
        case qvExpCmdDisableOutputHWTrigger: {
            // The four trigger commands share these parameters, so they are read once before the
            // branch. The commands that disable a whole group further down read none.
            const int32_t address = expInt(params, qvEOPTrigAddress);
            const int32_t event = expInt(params, qvEOPTrigEvent);
            const int32_t signal = expInt(params, qvEOPTrigSignal);
            if (command == qvExpCmdEnableInputHWTrigger)
                EnableInputTrigger(address, event, signal);
            else if (command == qvExpCmdDisableInputHWTrigger)
                DisableInputTrigger(address, event, signal);
            else if (command == qvExpCmdEnableOutputHWTrigger)
                EnableOutputTrigger(address, event, signal);
            else
                DisableOutputTrigger(address, event, signal);
            break;
        }
        case qvExpCmdDisableAllInputHWTriggers:
            DisableAllInputTriggers();
            break;
        case qvExpCmdDisableAllOutputHWTriggers:
            DisableAllOutputTriggers();
            break;
        case qvExpCmdSetWorkingUnits: {
            // The index parameter carries the kind of unit and the value parameter the unit
            // itself. ValidateSet reads them the same way, so the two must change together.
            const int32_t type = expInt(params, qvEOPIndex);
            const int32_t units = expInt(params, qvEOPValue);
            SetDefaultUnits(static_cast<qvUnitsType>(type), static_cast<qvUnits>(units));
            break;
        }
        default:
            m_Log.Log(kQVTraceLevel, "[%s]Call to ActionSet with no implementation", "CQVDevice");
            break;
    }
    return S_OK;
}

HRESULT CQVDevice::ValidateGet(qvExpCommand, IQVExpParamList*) {
    return S_OK;
}

// Validation is not free of effects for this one command: the working units are really switched,
// just as in ActionSet, and stay switched afterwards. Other commands are accepted without a look
// at their parameters.
HRESULT CQVDevice::ValidateSet(qvExpCommand command, IQVExpParamList* params) {
    if (command == qvExpCmdSetWorkingUnits) {
        const int32_t type = expInt(params, qvEOPIndex);
        const int32_t units = expInt(params, qvEOPValue);
        SetDefaultUnits(static_cast<qvUnitsType>(type), static_cast<qvUnits>(units));
    }
    return S_OK;
}
