/*
 * Answers the controller's calls from plain members and records what the controller writes back. A
 * test fills the converter and the property map first, lets the controller run, then looks at the
 * map, the written list and the save count. There is no locking, so the test and the controller
 * must not use the object at the same time.
 */
#include "hardware/testing/mono/stand_in_mono.h"

#include "hardware/QVCommonObjects/converter_interface.h"

namespace kestrola::hw::testing {

StandInMono::StandInMono(int32_t number, qvDeviceClass deviceClass, qvDeviceType deviceType)
    : m_nNumber(number), m_Class(deviceClass), m_Type(deviceType) {
    m_pConverter = com::makeObject<QVCOMMONOBJECTSLib::CQVConverterInterface>();
    // The number is held twice: here for property reads and in m_nNumber for the channel index. A
    // later SetProperty changes only this copy.
    m_Properties[qvDevConfigDeviceNum] = com::Variant(number);
}

void StandInMono::SetHardware(qvHardwareProperty property, double value) {
    m_pConverter->SetHardwareProperty(property, com::Variant(value));
}

void StandInMono::SetHardware(qvHardwareProperty property, int32_t value) {
    m_pConverter->SetHardwareProperty(property, com::Variant(value));
}

void StandInMono::SetSlit(qvHardwareProperty property, int32_t slit, double value) {
    m_pConverter->SetHardwarePropertySlits(property, static_cast<SlitLocation>(slit),
                                           com::Variant(value));
}

com::Variant StandInMono::Property(qvDeviceConfigProperty property) const {
    const auto it = m_Properties.find(property);
    return it == m_Properties.end() ? com::Variant() : it->second;
}

void StandInMono::SetProperty(qvDeviceConfigProperty property, com::Variant value) {
    m_Properties[property] = std::move(value);
}

HRESULT StandInMono::get_DeviceClass(qvDeviceClass* value) {
    *value = m_Class;
    return S_OK;
}

HRESULT StandInMono::get_DeviceType(qvDeviceType* value) {
    *value = m_Type;
    return S_OK;
}

HRESULT StandInMono::get_ControllerChannelIndex(VARIANT* value) {
    const com::Variant number(m_nNumber);
    return com::VariantCopy(value, &number);
}

HRESULT StandInMono::GetConverterReference(IQVConverter** out) {
    return m_pConverter.copyTo(out);
}

HRESULT StandInMono::GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* value) {
    const auto it = m_Properties.find(property);
    // An unset property is a failure for the controller, whereas Property() gives the test an
    // empty variant.
    if (it == m_Properties.end()) return E_INVALIDARG;
    return com::VariantCopy(value, &it->second);
}

HRESULT StandInMono::SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT value,
                                             VARIANT a, VARIANT b, VARIANT c) {
    Written record{property, {}, {}, {}, {}};
    com::VariantCopy(&record.value, &value);
    com::VariantCopy(&record.extra1, &a);
    com::VariantCopy(&record.extra2, &b);
    com::VariantCopy(&record.extra3, &c);
    // Grating densities go only into the written list, so reading that property back still gives
    // what the test stored, or a failure. The copy into the map has to come before the record is
    // moved away below.
    if (property != qvDevConfigMonoGratingDensity) m_Properties[property] = record.value;
    written.push_back(std::move(record));
    return S_OK;
}

HRESULT StandInMono::Save() {
    ++saves;
    return S_OK;
}

HRESULT StandInMono::GetDefaultUnits(qvUnitsType, qvUnits* units, VARIANT*) {
    *units = m_DefaultUnits;
    return S_OK;
}

HRESULT StandInMono::GetCurrentGrating(double* density, VARIANT*) {
    *density = m_dCurrentGrating;
    return S_OK;
}

}  // namespace kestrola::hw::testing
