// CQVDevice: the generic configuration properties of IQVSystemReqd
// (GetDeviceConfigProperty, SetDeviceConfigProperty). Most read or write a
// member; the lamp and phosphorescence states ask the controller.

#include "hardware/devicebase/qv_device.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/devicebase/qv_variant_convert.h"

namespace {

// Returns a string of its own, because the converted text is released when this function ends.
std::u16string textOf(const VARIANT& value) {
    const Variant text = QVConverted(value, VT_BSTR);
    return std::u16string(com::bstrView(text.bstrVal));
}

// The type decides which union member is read: VT_INT fills intVal, the default VT_I4 fills lVal.
// Callers pass VT_INT for the database id, the device number and the controller type.
int32_t intOf(const VARIANT& value, VARTYPE type = VT_I4) {
    const Variant number = QVConverted(value, type);
    return type == VT_INT ? number.intVal : number.lVal;
}

}  // namespace

// The result is built in a local and handed over after the switch. An unhandled property, or a
// lamp or phosphorescence query without a controller, therefore still returns S_OK, with an empty
// VARIANT in place of the old content.
HRESULT CQVDevice::GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    Variant answer;
    switch (property) {
        case qvDevConfigDisplayName:
        case qvDevConfigToString:
            answer = Variant(m_Name);
            break;
        case qvDevConfigDBId:
            answer = Variant(m_DBId);
            break;
        case qvDevConfigDeviceNum:
            answer = Variant(m_DeviceNumber);
            break;
        case qvDevConfigControllerType:
            answer = Variant(m_ControllerType);
            break;
        case qvDevConfigLogLevel:
            answer = Variant(m_LoggingLevel);
            break;
        case qvDevConfigLogEnabled:
            answer = Variant(m_LoggingEnabled);
            break;
        case qvDevConfigTabFilePath:
            answer = Variant(m_SupportFilesPath);
            break;
        case qvDevConfigSpyOnMe:
            answer = Variant(m_SpyEnabled);
            break;
        case qvDevConfigManufacturer:
            answer = Variant(m_ManufacturerId);
            break;
        case qvDevConfigMotorIndex:
            answer = Variant(m_MotorNumber);
            break;
        case qvDevConfigDevPrefix:
            answer = Variant(m_DevPrefix);
            break;
        case qvDevConfigProductId:
            answer = Variant(m_ProductId);
            break;
        case qvDevConfigSerialNum:
            answer = Variant(m_SerialNum);
            break;
        case qvDevConfigSystemLoggingEnabled:
            answer = Variant(m_SystemLoggingEnabled);
            break;
        case qvDevConfigSystemLevelDeviceLoggingEnabled:
            answer = Variant(m_SystemLevelDeviceLoggingEnabled);
            break;
        case qvDevConfigSystemLoggingLevel:
            // Answers with the level EffectiveLogLevel works out, not with the
            // m_SystemLoggingLevel that the matching set case stores, so a value written there
            // need not read back the same.
            answer = Variant(EffectiveLogLevel());
            break;
        case qvDevConfigFirmwareVersion:
            answer = Variant(m_FirmwareVersionText);
            break;
        case qvDevConfigCurrentSettingsAsString:
            answer = Variant(u"N/A");
            break;
        case qvDevConfigByName:
            answer = Variant(m_ByNameText);
            break;
        case qvDevConfigXenonLampState:
            if (m_pController) {
                ClearInputs();
                // What is read after the command is its answer, nothing older.
                ClearOutputs();
                ExecuteCommand(qv_std_is_lamp_type_on);
                // Narrowing to 16 bits makes both spellings of a 16-bit true compare equal: 65535
                // and -1 each become -1 and count as on. A status of 1 stays 1 and counts as off.
                const auto status =
                    static_cast<int16_t>(GetOutputAs(qv_pid_lamp_status, VT_I4).lVal);
                answer = Variant(status == -1);
            }
            break;
        case qvDevConfigPhosState:
            if (m_pController) {
                ClearInputs();
                AddInput(qv_pid_phos_num, Variant(int32_t{0}));
                ClearOutputs();
                ExecuteCommand(qv_std_phos_state);
                // Here on is exactly 1, unlike the lamp status above, where it is -1. Other
                // numbers read as off.
                answer = Variant(GetOutputAs(qv_pid_phos_enable, VT_I4).lVal == 1);
            }
            break;
        default:
            m_Log.Log(kQVTraceLevel, "[%s]Property not handled\n", m_Name);
            break;
    }
    com::VariantClear(pVal);
    answer.detach(pVal);
    return S_OK;
}

// Most cases convert the value and store it in a member, without telling the controller. The lamp
// and phosphorescence cases send a command instead and do nothing when there is no controller. An
// unhandled property is logged and still returns S_OK.
HRESULT CQVDevice::SetDeviceConfigProperty(qvDeviceConfigProperty property, const VARIANT& newVal,
                                           const VARIANT& newVal2, const VARIANT& newVal3,
                                           const VARIANT&) {
    const Variant value(newVal);
    switch (property) {
        case qvDevConfigDisplayName:
            m_Name = textOf(value);
            break;
        case qvDevConfigDBId:
            m_DBId = intOf(value, VT_INT);
            break;
        case qvDevConfigDeviceNum:
            m_DeviceNumber = intOf(value, VT_INT);
            break;
        case qvDevConfigControllerType:
            m_ControllerType = intOf(value, VT_INT);
            break;
        case qvDevConfigLogLevel:
            // The trace log's level stays.
            m_LoggingLevel = intOf(value);
            break;
        case qvDevConfigLogEnabled:
            // Read as the 16-bit flag it is, whatever type the caller gave it.
            m_LoggingEnabled = QVConverted(value, VT_I2).iVal;
            break;
        case qvDevConfigTabFilePath: {
            std::u16string path = textOf(value);
            // Stored with a closing backslash so that a file name can be appended directly:
            // C:\Tabs becomes C:\Tabs\, and a path that already ends in one is unchanged. An empty
            // path stays empty, since a lone backslash would mean the root of the drive.
            if (!path.empty() && path.back() != u'\\') path += u'\\';
            m_SupportFilesPath = path;
            break;
        }
        case qvDevConfigSpyOnMe:
            m_SpyEnabled = QVConverted(value, VT_BOOL).boolVal;
            break;
        case qvDevConfigManufacturer:
            m_ManufacturerId = intOf(value);
            break;
        case qvDevConfigMotorIndex:
            m_MotorNumber = intOf(value);
            break;
        // An overload takes three values: the name in newVal, the registry type in newVal2 and the
        // value itself in newVal3. The decimalPoint flag is not passed in but derived from the
        // name.
        case qvDevConfigOverload: {
            CQVOverloadEntry entry;
            entry.name = textOf(value);
            entry.registryType = newVal2.lVal;
            entry.value = Variant(newVal3);
            entry.decimalPoint = IsMonoProperty(entry.name);
            AddOverloadParameter(entry);
            break;
        }
        case qvDevConfigDevPrefix:
            m_DevPrefix = textOf(value);
            break;
        case qvDevConfigProductId:
            m_ProductId = textOf(value);
            break;
        case qvDevConfigSerialNum:
            m_SerialNum = textOf(value);
            break;
        case qvDevConfigSystemLoggingEnabled:
            // Stores the system flag and nothing more. It takes effect when the device flag or the
            // system level is set next, so send this one first.
            m_SystemLoggingEnabled = value.lVal;
            break;
        case qvDevConfigSystemLevelDeviceLoggingEnabled:
            m_SystemLevelDeviceLoggingEnabled = value.lVal;
            // Both flags must be exactly 1 for the system to force logging on, in the device
            // member as well as in the log. With 1 and 0 the log follows the device's own
            // m_LoggingEnabled instead.
            if (m_SystemLoggingEnabled == 1 && m_SystemLevelDeviceLoggingEnabled == 1) {
                m_LoggingEnabled = -1;
                m_Log.SetEnabled(-1);
            } else {
                m_Log.SetEnabled(m_LoggingEnabled);
            }
            break;
        case qvDevConfigSystemLoggingLevel:
            m_SystemLoggingLevel = value.lVal;
            // The system level replaces the device level under the same condition as above.
            // Example: with both flags 1, a system level of 3 makes m_LoggingLevel 3; with either
            // flag 0 the 3 is just remembered.
            if (m_SystemLoggingEnabled == 1 && m_SystemLevelDeviceLoggingEnabled == 1)
                m_LoggingLevel = m_SystemLoggingLevel;
            // Runs in both cases, so a level stored earlier through qvDevConfigLogLevel reaches
            // the log here at the latest.
            m_Log.SetLogLevel(m_LoggingLevel);
            break;
        case qvDevConfigFirmwareVersion:
            m_FirmwareVersionText = textOf(value);
            break;
        case qvDevConfigByName:
            m_ByNameText = textOf(value);
            break;
        case qvDevConfigXenonLampState: {
            if (!m_pController) break;
            const Variant on = QVConverted(value, VT_BOOL);
            ClearInputs();
            AddInput(qv_pid_device_number, Variant(int32_t{0}));
            AddInput(qv_pid_parameter_value, on);
            // Calls the controller directly to keep the HRESULT, which goes back to the caller. A
            // success code other than S_OK is therefore visible for this property, while the other
            // cases end in the plain S_OK below.
            const HRESULT hr = m_pController->ExecuteCommandEx(
                qv_std_turn_on_lamp, m_pInputList.get(), m_pOutputList.get());
            Check(hr);
            return hr;
        }
        case qvDevConfigPhosState: {
            if (!m_pController) break;
            const Variant enable = QVConverted(value, VT_BOOL);
            ClearInputs();
            AddInput(qv_pid_device_number, Variant(int32_t{0}));
            AddInput(qv_pid_phos_enable, enable);
            // The second value counts when it is a true VT_BOOL. A number such as a VT_I4 of 1 is
            // taken as false, as is an omitted argument.
            const bool second = newVal2.vt == VT_BOOL && newVal2.boolVal != 0;
            AddInput(qv_pid_value_token,
                     second ? Variant(int16_t{-1}) : Variant(com::VariantBool(VARIANT_FALSE)));
            ExecuteCommand(qv_std_phos_enable);
            break;
        }
        default:
            m_Log.Log(kQVTraceLevel, "[%s]Property not handled\n", m_Name);
            break;
    }
    return S_OK;
}
