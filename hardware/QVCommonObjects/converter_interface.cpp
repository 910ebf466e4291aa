#include "hardware/QVCommonObjects/converter_interface.h"

#include <new>

#include "hardware/QVSystemLib/qv_type_library.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

CQVConverterInterface::CQVConverterInterface()
    : converter_(new (std::nothrow) CQVConverterObject) {}

const InterfaceInfo& CQVConverterInterface::dispatchInfo() {
    return infoOf<IQVConverter>();
}

template <class Call>
HRESULT CQVConverterInterface::forward(Call call) {
    if (!converter_) return E_POINTER;
    std::lock_guard guard(lock_);
    const HRESULT hr = call(*converter_);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CQVConverterInterface::Convert(VARIANT sourceVal, qvUnits convertFrom, qvUnits convertTo,
                                       VARIANT* convertedVal) {
    return forward([&](CQVConverterObject& c) {
        return c.Convert(sourceVal, convertFrom, convertTo, convertedVal);
    });
}

HRESULT CQVConverterInterface::SetHardwareProperty(qvHardwareProperty qvProperty, VARIANT newVal) {
    return forward(
        [&](CQVConverterObject& c) { return c.SetHardwareProperty(qvProperty, newVal); });
}

HRESULT CQVConverterInterface::GetHardwareProperty(qvHardwareProperty qvProperty, VARIANT* pVal) {
    return forward([&](CQVConverterObject& c) { return c.GetHardwareProperty(qvProperty, pVal); });
}

HRESULT CQVConverterInterface::GetUnitsFromString(BSTR unitsString, qvUnits* pVal) {
    return forward([&](CQVConverterObject& c) { return c.GetUnitsFromString(unitsString, pVal); });
}

HRESULT CQVConverterInterface::GetStringFromUnits(qvUnits curUnits, BSTR* pVal) {
    return forward([&](CQVConverterObject& c) { return c.GetStringFromUnits(curUnits, pVal); });
}

HRESULT CQVConverterInterface::GetFirstQVUnits(qvUnits* pVal, VARIANT* unitsString) {
    return forward([&](CQVConverterObject& c) { return c.GetFirstQVUnits(pVal, unitsString); });
}

HRESULT CQVConverterInterface::GetNextQVUnits(qvUnits* pVal, VARIANT* unitsString) {
    return forward([&](CQVConverterObject& c) { return c.GetNextQVUnits(pVal, unitsString); });
}

HRESULT CQVConverterInterface::SetHardwarePropertySlits(qvHardwareProperty qvProperty,
                                                        SlitLocation whichSlit, VARIANT newVal) {
    return forward([&](CQVConverterObject& c) {
        return c.SetHardwarePropertySlits(qvProperty, whichSlit, newVal);
    });
}

HRESULT CQVConverterInterface::GetHardwarePropertySlits(qvHardwareProperty qvProperty,
                                                        SlitLocation whichSlit, VARIANT* pVal) {
    return forward([&](CQVConverterObject& c) {
        return c.GetHardwarePropertySlits(qvProperty, whichSlit, pVal);
    });
}

HRESULT CQVConverterInterface::ValidateHardwareProperty(qvDeviceType devType,
                                                        qvSubDeviceType subDevType,
                                                        int32_t subDevIndex, VARIANT targetVal,
                                                        qvUnits targetUnits, VariantBool* pVal) {
    return forward([&](CQVConverterObject& c) {
        return c.ValidateHardwareProperty(devType, subDevType, subDevIndex, targetVal, targetUnits,
                                          pVal);
    });
}

HRESULT CQVConverterInterface::GetStringFromUnitsType(qvUnitsType unitsType, BSTR* pVal) {
    return forward(
        [&](CQVConverterObject& c) { return c.GetStringFromUnitsType(unitsType, pVal); });
}

HRESULT CQVConverterInterface::ConvertToBaseGrating(VARIANT posInCurrentGrating,
                                                    qvUnits workingUnits,
                                                    VARIANT* baseGratingValue) {
    return forward([&](CQVConverterObject& c) {
        return c.ConvertToBaseGrating(posInCurrentGrating, workingUnits, baseGratingValue);
    });
}

HRESULT CQVConverterInterface::RoundOff(qvUnitsType unitsType, qvUnits curUnits, double curVal,
                                        int32_t numDigits, VARIANT whichSlit, BSTR* pVal) {
    return forward([&](CQVConverterObject& c) {
        return c.RoundOff(unitsType, curUnits, curVal, numDigits, whichSlit, pVal);
    });
}

}  // namespace QVCOMMONOBJECTSLib
