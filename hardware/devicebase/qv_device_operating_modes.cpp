// CQVDevice: the operating modes (a "Default" mode in the base class), their
// enumeration and their values, which are passed on to the controller.

#include "hardware/devicebase/qv_device.h"
#include "hardware/devicebase/qv_source_names.h"

HRESULT CQVDevice::AddOperatingMode(int32_t token, std::unique_ptr<CQVOperatingModeEntry> entry) {
    // Replacing in place keeps the enumeration cursor valid.
    m_OperatingModes.insert_or_assign(token, std::move(entry));
    return S_OK;
}

HRESULT CQVDevice::GetFirstOperatingMode(BSTR* modeName, int32_t* modeToken) {
    m_OperatingModeCursor = m_OperatingModes.begin();
    if (m_OperatingModeCursor == m_OperatingModes.end()) return E_FAIL;
    if (modeName) *modeName = com::allocBstr(m_OperatingModeCursor->second->GetName());
    if (modeToken) *modeToken = m_OperatingModeCursor->second->GetToken();
    return S_OK;
}

HRESULT CQVDevice::GetNextOperatingMode(BSTR* modeName, int32_t* modeToken) {
    if (m_OperatingModeCursor != m_OperatingModes.end()) ++m_OperatingModeCursor;
    if (m_OperatingModeCursor == m_OperatingModes.end()) {
        if (modeName) *modeName = com::SysAllocString(u"END OF LIST");
        if (modeToken) *modeToken = -1;
        return S_OK;
    }
    if (modeName) *modeName = com::allocBstr(m_OperatingModeCursor->second->GetName());
    if (modeToken) *modeToken = m_OperatingModeCursor->second->GetToken();
    return S_OK;
}

HRESULT CQVDevice::GetOperatingModeValue(int32_t modeToken, VARIANT* value) {
    if (!value) return E_POINTER;
    com::VariantClear(value);
    const auto it = m_OperatingModes.find(modeToken);
    if (it == m_OperatingModes.end()) {
        m_Log.Log(kQVTraceLevel, "[%s] Unsupported Mode value Requested [%ld]", m_Name, modeToken);
        return E_INVALIDARG;
    }
    com::VariantCopy(value, &it->second->GetValue());
    return S_OK;
}

HRESULT CQVDevice::SetOperatingModeValue(int32_t modeToken, const VARIANT& value) {
    const auto it = m_OperatingModes.find(modeToken);
    if (it == m_OperatingModes.end()) {
        m_Log.Log(kQVTraceLevel, "[%s] Unsupported Mode value Requested [%ld]", m_Name, modeToken);
        return S_OK;
    }
    it->second->SetValue(value);
    if (m_pController) {
        ClearInputs();
        AddDeviceNumber();
        AddInput(qv_pid_value_token, Variant(it->second->GetToken()));
        AddInput(qv_pid_parameter_value, value);
        ExecuteCommand(qv_std_set_operating_mode_value);
    }
    return S_OK;
}

HRESULT CQVDevice::IsOperatingModeSupported(int32_t modeToken, VARIANT_BOOL* isSupported) {
    const bool found = m_OperatingModes.contains(modeToken);
    if (!found)
        m_Log.Log(kQVTraceLevel, "[%s] Operating Mode NOT supported [%ld]", m_Name, modeToken);
    if (isSupported) *isSupported = found ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CQVDevice::AddSupportedOperatingModes() {
    if (m_OperatingModes.contains(qvDevOpModeNormal)) {
        m_Log.Log(kQVTraceLevel, "[%s] Operating Mode[%ld] already added, not adding again...\n",
                  m_Name, qvDevOpModeNormal);
        return S_OK;
    }
    auto entry = std::make_unique<CQVOperatingModeEntry>(u"Default", qvDevOpModeNormal);
    entry->SetValue(Variant(true));
    return AddOperatingMode(qvDevOpModeNormal, std::move(entry));
}
