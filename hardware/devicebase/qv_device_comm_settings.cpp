// CQVDevice: single communication settings, I2C transfers and the
// controller's own extra operations.

#include "hardware/devicebase/qv_device.h"
#include "hardware/devicebase/qv_source_names.h"

namespace {

// The integer setting a qvCommParamType names; null for the communication
// type (an enumeration, read and written as such), the device name and
// unknown types.
int32_t* numericSetting(qvCommParams& params, qvCommParamType type) {
    // The returned pointer aims into the caller's params, so one lookup serves both
    // ReadCommSetting and UpdateCommSetting, and it must not outlive that struct. An integer
    // setting without a case here is refused by both methods with E_FAIL.
    switch (type) {
        case qvCPTPortNum:
            return &params.portNum;
        case qvCPTBaudRate:
            return &params.bRate;
        case qvCPTDatabits:
            return &params.databits;
        case qvCPTParitybits:
            return &params.parityBits;
        case qvCPTStopbits:
            return &params.stopBits;
        case qvCPTFlowCtrl:
            return &params.flowCtrl;
        default:
            return nullptr;
    }
}

}  // namespace

// The caller's VARIANT must be initialised, because its old content is cleared before the answer
// goes in. An unknown type returns E_FAIL before that point and leaves the VARIANT as it was.
HRESULT CQVDevice::ReadCommSetting(qvCommParamType type, VARIANT* value) {
    if (!value) return E_POINTER;
    if (type == qvCPTDeviceName) {
        Variant text(m_commParams.deviceName);
        // The conversion works on a local copy, so the stored name keeps its own type. A name that
        // cannot be turned into text is answered as an empty string, not as an error.
        if (FAILED(text.changeType(VT_BSTR))) text = Variant(u"");
        // What the caller's VARIANT held is freed, not leaked.
        com::VariantClear(value);
        text.detach(value);
        return S_OK;
    }
    const int32_t* setting = numericSetting(m_commParams, type);
    if (!setting && type != qvCPTCommType) return E_FAIL;
    com::VariantClear(value);
    value->vt = VT_I4;
    // A null setting here can mean just the communication type, since the test above has turned
    // the other types away.
    value->lVal = setting ? *setting : static_cast<int32_t>(m_commParams.commType);
    return S_OK;
}

// Changes the stored parameters, not a connection that is already open: OpenCommunications picks
// them up the next time it runs. OpenCommunicationsEx resets the whole set, so single updates
// belong after it.
HRESULT CQVDevice::UpdateCommSetting(qvCommParamType type, const VARIANT& value) {
    if (type == qvCPTDeviceName) {
        com::VariantCopy(&m_commParams.deviceName, &value);
        return S_OK;
    }
    int32_t* setting = numericSetting(m_commParams, type);
    if (!setting && type != qvCPTCommType) return E_FAIL;
    Variant number(value);
    // The conversion is checked before the store, so a value with no integer form does not disturb
    // the setting. Example: type qvCPTBaudRate with the text "9600" makes number a VT_I4 of 9600,
    // which then goes into bRate.
    Check(number.changeType(VT_I4));
    if (setting)
        *setting = number.lVal;
    else
        m_commParams.commType = static_cast<qvCommType>(number.lVal);
    return S_OK;
}

// Without a controller this succeeds and transfers nothing. The length is sent as given and not
// compared with txData, so the caller keeps the two in agreement.
HRESULT CQVDevice::WriteI2C(int32_t i2cAddr, int32_t length, const VARIANT& txData) {
    if (!m_pController) return S_OK;
    Reporting("CQVDevice::WriteI2C", [&] {
        ClearInputs();
        // The address travels where the device number would.
        AddInput(qv_pid_device_number, Variant(i2cAddr));
        AddInput(qv_pid_binary_data_length, Variant(length));
        AddInput(qv_pid_binary_data, txData);
        ExecuteCommand(qv_std_i2c_write);
    });
    return S_OK;
}

// Without a controller rxData stays untouched, so S_OK alone does not tell the caller that data
// arrived.
HRESULT CQVDevice::ReadI2C(int32_t i2cAddr, int32_t length, VARIANT* rxData) {
    if (!m_pController) return S_OK;
    Reporting("CQVDevice::ReadI2C", [&] {
        ClearInputs();
        AddInput(qv_pid_device_number, Variant(i2cAddr));
        AddInput(qv_pid_binary_data_length, Variant(length));
        // An earlier command's block under the same id (a detector's data)
        // must not come back as what the bus gave.
        ClearOutputs();
        ExecuteCommand(qv_std_i2c_read);
        Variant data = GetOutput(qv_pid_binary_data);
        // With a null rxData the read command has still been issued; just its data is dropped.
        if (rxData) {
            com::VariantClear(rxData);
            data.detach(rxData);
        }
    });
    return S_OK;
}

// Shared body of the first and next calls, which differ in the command and in the name used for
// error reports. The token it hands out is what the value and support methods below take to name
// an operation.
HRESULT CQVDevice::StepControllerOperation(qvStdCmdSet command, const char* function,
                                           int32_t* token, BSTR* description,
                                           double* currentValue) {
    if (!m_pController) {
        // A token of -1 with the text "No Operations" lets a caller that lists operations show
        // something sensible when there is no controller.
        if (token) *token = -1;
        if (currentValue) *currentValue = -1.0;
        if (description) *description = com::SysAllocString(u"No Operations");
        return S_OK;
    }
    // The enumeration's state lives in the controller.
    try {
        ClearInputs();
        AddDeviceNumber();
        ExecuteCommand(command);
        // The three answers are fetched and converted before the first out parameter is written,
        // so an exception in between does not leave the caller with a half-filled set.
        const Variant found = GetOutputAs(qv_pid_value_token, VT_I4);
        const Variant text = GetOutputAs(qv_pid_short_description, VT_BSTR);
        const Variant value = GetOutputAs(qv_pid_parameter_value, VT_R8);
        if (token) *token = found.lVal;
        if (description) *description = com::allocBstr(com::bstrView(text.bstrVal));
        if (currentValue) *currentValue = value.dblVal;
    } catch (const _com_error& error) {
        ReportComError(error, function);
    }
    return S_OK;
}

HRESULT CQVDevice::GetFirstControllerOperation(int32_t* token, BSTR* description,
                                               double* currentValue) {
    return StepControllerOperation(qv_std_get_first_controller_specific_parameter,
                                   "GetFirstControllerOperation", token, description, currentValue);
}

// Continues from the position the controller holds, so GetFirstControllerOperation has to come
// first.
HRESULT CQVDevice::GetNextControllerOperation(int32_t* token, BSTR* description,
                                              double* currentValue) {
    return StepControllerOperation(qv_std_get_next_controller_specific_parameter,
                                   "GetNextControllerOperation", token, description, currentValue);
}

HRESULT CQVDevice::SetControllerOperationValue(int32_t token, double newValue) {
    if (!m_pController) return S_OK;
    try {
        ClearInputs();
        AddDeviceNumber();
        AddInput(qv_pid_value_token, Variant(token));
        AddInput(qv_pid_parameter_value, Variant(newValue));
        ExecuteCommand(qv_std_set_controller_specific_parameter);
    } catch (const _com_error& error) {
        ReportComError(error, "CQVDevice::SetControllerOperationValue");
    }
    return S_OK;
}

// Note the order of the two results: lastSet comes before value. Both are double pointers, so
// swapping them compiles without complaint.
HRESULT CQVDevice::GetControllerOperationValue(int32_t token, double* lastSet, double* value) {
    if (!m_pController) return S_OK;
    Reporting("CQVDevice::GetControllerOperationValue", [&] {
        ClearInputs();
        AddDeviceNumber();
        AddInput(qv_pid_value_token, Variant(token));
        ExecuteCommand(qv_std_get_controller_specific_parameter);
        const Variant current = GetOutputAs(qv_pid_parameter_value, VT_R8);
        const Variant last = GetOutputAs(qv_pid_parameter_last_set_value, VT_R8);
        if (value) *value = current.dblVal;
        if (lastSet) *lastSet = last.dblVal;
    });
    return S_OK;
}

HRESULT CQVDevice::IsControllerOperationSupported(int32_t token, VARIANT_BOOL* supported) {
    if (!m_pController) {
        if (supported) *supported = VARIANT_FALSE;
        return S_OK;
    }
    Reporting("CQVDevice::IsControllerOperationSupported", [&] {
        ClearInputs();
        AddDeviceNumber();
        AddInput(qv_pid_value_token, Variant(token));
        ExecuteCommand(qv_std_controller_specific_parameter_supported);
        const Variant flag = GetOutputAs(qv_pid_parameter_value, VT_BOOL);
        if (supported) *supported = flag.boolVal;
    });
    return S_OK;
}
