#include "hardware/QVHardware/config/config_component_base.h"

#include <utility>

using kestrola::com::Variant;
using kestrola::com::VARIANT;

CQVConfigComponentBase::CQVConfigComponentBase(const qvstream& stream,
                                               CQVControllerBase* controller)
    : m_pController(controller), m_pPort(stream.GetCommInterface()) {
    m_Stream = stream;
}

CQVConfigComponentBase::~CQVConfigComponentBase() = default;

HRESULT CQVConfigComponentBase::ReadTyped(int32_t item, int32_t index, int32_t sub, VARTYPE wanted,
                                          Variant* value) {
    const HRESULT hr = GetItem(item, index, sub, value->put());
    if (FAILED(hr)) return hr;
    return value->vt == wanted ? S_OK : E_INVALIDARG;
}

HRESULT CQVConfigComponentBase::GetFloat(int32_t item, int32_t index, int32_t sub, float* value) {
    return ReadAs(item, index, sub, VT_R4, value, [](const Variant& v) { return v.fltVal; });
}

HRESULT CQVConfigComponentBase::GetLong(int32_t item, int32_t index, int32_t sub, int32_t* value) {
    return ReadAs(item, index, sub, VT_I4, value, [](const Variant& v) { return v.lVal; });
}

HRESULT CQVConfigComponentBase::GetShort(int32_t item, int32_t index, int32_t sub, int16_t* value) {
    return ReadAs(item, index, sub, VT_I4, value,
                  [](const Variant& v) { return static_cast<int16_t>(v.lVal & 0xFFFF); });
}

HRESULT CQVConfigComponentBase::GetByte(int32_t item, int32_t index, int32_t sub, uint8_t* value) {
    return ReadAs(item, index, sub, VT_I4, value,
                  [](const Variant& v) { return static_cast<uint8_t>(v.lVal & 0xFF); });
}

HRESULT CQVConfigComponentBase::GetBool(int32_t item, int32_t index, int32_t sub, bool* value) {
    return ReadAs(item, index, sub, VT_BOOL, value,
                  [](const Variant& v) { return v.boolVal == VARIANT_TRUE; });
}

HRESULT CQVConfigComponentBase::SetFloat(int32_t item, int32_t index, int32_t sub, float value) {
    return SetItem(item, index, sub, Variant(value));
}

HRESULT CQVConfigComponentBase::SetLong(int32_t item, int32_t index, int32_t sub, int32_t value) {
    return SetItem(item, index, sub, Variant(value));
}

HRESULT CQVConfigComponentBase::SetShort(int32_t item, int32_t index, int32_t sub, int16_t value) {
    return SetItem(item, index, sub, Variant(int32_t(value) & 0xFFFF));
}

HRESULT CQVConfigComponentBase::SetByte(int32_t item, int32_t index, int32_t sub, uint8_t value) {
    return SetItem(item, index, sub, Variant(int32_t(value) & 0xFF));
}

HRESULT CQVConfigComponentBase::SetBool(int32_t item, int32_t index, int32_t sub, int32_t flag) {
    return SetItem(item, index, sub, Variant((flag & 0xFF) == 1));
}

void CQVConfigComponentBase::GetFirmwareVersion(int32_t* major, int32_t* minor) const {
    *major = m_nFirmwareMajor;
    *minor = m_nFirmwareMinor;
}

bool CQVConfigComponentBase::IsFirmwareVersion(int32_t major, int32_t minor) const {
    return m_nFirmwareMajor == major && m_nFirmwareMinor == minor;
}

bool CQVConfigComponentBase::IsFirmwareVersionAtLeast(int32_t major, int32_t minor) const {
    return m_nFirmwareMajor > major || (m_nFirmwareMajor == major && m_nFirmwareMinor >= minor);
}

bool CQVConfigComponentBase::IsFirmwareVersionAtMost(int32_t major, int32_t minor) const {
    return m_nFirmwareMajor < major || (m_nFirmwareMajor == major && m_nFirmwareMinor <= minor);
}

bool CQVConfigComponentBase::IsFirmwareVersionBelow(int32_t major, int32_t minor) const {
    return m_nFirmwareMajor < major || (m_nFirmwareMajor == major && m_nFirmwareMinor < minor);
}

void CQVConfigComponentBase::SwapBytes32(uint8_t* bytes) {
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
}

void CQVConfigComponentBase::SwapBytes16(uint8_t* bytes) {
    std::swap(bytes[0], bytes[1]);
}
