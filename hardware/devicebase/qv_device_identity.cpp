// CQVDevice: identity, plain settings, the decimal separator and the version.

#include <optional>

#include "hardware/devicebase/qv_device.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/qv_user_locale.h"
#include "platform/os/text.h"

HRESULT CQVDevice::GetName(std::u16string* name) const {
    if (name) *name = m_Name;
    return S_OK;
}

HRESULT CQVDevice::SetName(std::u16string_view name) {
    m_Name = name;
    return S_OK;
}

HRESULT CQVDevice::SetUniqueId(std::u16string_view id) {
    m_UniqueId = id;
    // Nothing is reloaded: the caller loads the settings under the new id.
    return VerifyConfiguration() ? S_OK : E_FAIL;
}

HRESULT CQVDevice::GetUniqueId(std::u16string* id) const {
    if (id) *id = m_UniqueId;
    return S_OK;
}

HRESULT CQVDevice::GetDescription(std::u16string* description) const {
    if (description) *description = m_Description;
    return S_OK;
}

HRESULT CQVDevice::SetDescription(std::u16string_view description) {
    m_Description = description;
    return S_OK;
}

HRESULT CQVDevice::SetDeviceClass(qvDeviceClass deviceClass) {
    m_DeviceClass = deviceClass;
    return S_OK;
}

HRESULT CQVDevice::GetDeviceClass(qvDeviceClass* deviceClass) const {
    if (deviceClass) *deviceClass = m_DeviceClass;
    return S_OK;
}

HRESULT CQVDevice::SetDeviceType(qvDeviceType deviceType) {
    m_DeviceType = deviceType;
    return S_OK;
}

HRESULT CQVDevice::GetDeviceType(qvDeviceType* deviceType) const {
    if (deviceType) *deviceType = m_DeviceType;
    return S_OK;
}

int32_t CQVDevice::GetEmulating() {
    return m_Emulating.load();
}

void CQVDevice::SetEmulating(int32_t emulating) {
    m_Emulating = emulating;
    m_Log.Log(3400, emulating ? " %s Emulation Mode Set ON" : " %s Emulation Mode Set OFF",
              m_UniqueId);
}

HRESULT CQVDevice::GetLastError(HRESULT* hr) {
    if (!hr) ReportError(E_POINTER, nullptr, "CQVDevice::GetLastError");
    *hr = m_LastError;
    return S_OK;
}

HRESULT CQVDevice::SetSupportFilesPath(std::string_view path) {
    m_SupportFilesPath = os::cp1252ToUtf16(path);
    return S_OK;
}

HRESULT CQVDevice::GetSupportFilesPath(std::string* path) {
    if (path) *path = os::utf16ToCp1252(m_SupportFilesPath);
    return S_OK;
}

HRESULT CQVDevice::GetDeviceNumber(int32_t* number) {
    if (number) *number = m_DeviceNumber;
    return S_OK;
}

HRESULT CQVDevice::SetDeviceNumber(int32_t number) {
    m_DeviceNumber = number;
    return S_OK;
}

HRESULT CQVDevice::Configure() {
    return S_OK;
}

HRESULT CQVDevice::Setup() {
    return S_OK;
}

HRESULT CQVDevice::SetHelpPath(std::string_view path) {
    m_HelpPath = path;
    return S_OK;
}

HRESULT CQVDevice::GetHelpPath(std::string* path) {
    if (path) *path = m_HelpPath;
    return S_OK;
}

HRESULT CQVDevice::SetQVLoggerProperties(int32_t newLevel, const VARIANT&, const VARIANT&,
                                         const VARIANT&, const VARIANT&) {
    m_Log.SetLogLevel(newLevel);
    return S_OK;
}

void CQVDevice::InitDecimalSeparator() {
    const std::optional<std::string> user = QVUserDecimalSeparator();
    m_DecimalSeparator = user && !user->empty() && user->front() == ',' ? "," : ".";
}

void CQVDevice::ToLocalDecimal(char* text, size_t length) const {
    if (!text || m_DecimalSeparator == ".") return;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '.') text[i] = m_DecimalSeparator.front();
}

void CQVDevice::FromLocalDecimal(VARIANT* value) const {
    if (!value || m_DecimalSeparator == ".") return;
    if (value->vt != VT_BSTR && FAILED(com::VariantChangeType(value, value, 0, VT_BSTR))) return;
    std::u16string text(com::bstrView(value->bstrVal));
    const std::u16string separator = os::cp1252ToUtf16(m_DecimalSeparator);
    for (size_t at = text.find(separator); at != std::u16string::npos;
         at = text.find(separator, at + 1))
        text.replace(at, separator.size(), u".");
    com::SysFreeString(value->bstrVal);
    value->bstrVal = com::allocBstr(text);
}

HRESULT CQVDevice::GetComponentVersion(int32_t* major, int32_t* minor, int32_t* mini,
                                       int32_t* build, BSTR* text) const {
    if (major) *major = m_Version[0];
    if (minor) *minor = m_Version[1];
    if (mini) *mini = m_Version[2];
    if (build) *build = m_Version[3];
    if (text) *text = com::allocBstr(os::cp1252ToUtf16(m_VersionText));
    return S_OK;
}
