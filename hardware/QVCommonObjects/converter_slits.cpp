// The slit records, limit checks, base-grating conversion and display
// rounding of the units converter. They read the property store as stored,
// without the grating scaling of effective values.

#include <cmath>

#include "hardware/QVCommonObjects/converter_object.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

namespace {

// Decimals that show one step of resolution r.
int decimalsFor(double r) {
    static constexpr double kThresholds[] = {1, 0.1, 0.01, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
    r = std::fabs(r);
    for (int d = 0; d < 9; ++d)
        if (r >= kThresholds[d]) return d;
    return 9;
}

}  // namespace

HRESULT CQVConverterObject::SetHardwarePropertySlits(qvHardwareProperty qvProperty,
                                                     SlitLocation whichSlit,
                                                     const VARIANT& newVal) {
    Variant number;
    if (FAILED(VariantChangeType(&number, &newVal, 0, VT_R8))) return E_INVALIDARG;
    const double value = number.dblVal;
    SlitRecord& slit = slits_[whichSlit];
    switch (qvProperty) {
        case qvpSlitStepsPerUnit:
            slit.stepsPerUnit = value;
            break;
        case qvpSlitMaxLimit:
            slit.maximum = value;
            break;
        case qvpSlitMinLimit:
            slit.minimum = value;
            break;
        case qvpSlitBaseUnits: {
            const double units = std::trunc(value);
            slit.baseUnits = units >= INT32_MIN && units <= INT32_MAX ? int32_t(units) : 0;
            break;
        }
        case qvpSlitBackLashAmount:
            slit.backlash = value;
            break;
        default:  // the record exists now; no field changes
            break;
    }
    return S_OK;
}

HRESULT CQVConverterObject::GetHardwarePropertySlits(qvHardwareProperty qvProperty,
                                                     SlitLocation whichSlit, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    double value = 0;
    const auto found = slits_.find(whichSlit);
    if (found != slits_.end()) {
        const SlitRecord& slit = found->second;
        switch (qvProperty) {
            case qvpSlitStepsPerUnit:
                value = slit.stepsPerUnit;
                break;
            case qvpSlitMaxLimit:
                value = slit.maximum;
                break;
            case qvpSlitMinLimit:
                value = slit.minimum;
                break;
            case qvpSlitBaseUnits:
                value = slit.baseUnits;
                break;
            case qvpSlitBackLashAmount:
                value = slit.backlash;
                break;
            default:
                break;
        }
    }
    VariantClear(pVal);
    pVal->vt = VT_R8;
    pVal->dblVal = value;
    return S_OK;
}

HRESULT CQVConverterObject::ValidateHardwareProperty(qvDeviceType devType,
                                                     qvSubDeviceType subDevType,
                                                     int32_t subDevIndex, const VARIANT& targetVal,
                                                     qvUnits targetUnits, VariantBool* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = VARIANT_BOOL(1);
    if (devType != qvDevTypeMono) return S_OK;
    qvUnits base = qvuUndefined;
    double maximum = 0;
    double minimum = 0;
    if (subDevType == qvSubDevTypeUndefined) {
        base = storedUnits(qvpMonoBaseUnits);
        maximum = storedOrZero(qvpMonoMaxLimit);
        minimum = storedOrZero(qvpMonoMinLimit);
    } else if (subDevType == qvSubDevTypeSlit) {
        const auto found = slits_.find(subDevIndex);
        if (found != slits_.end()) {
            base = static_cast<qvUnits>(found->second.baseUnits);
            maximum = found->second.maximum;
            minimum = found->second.minimum;
        }
    } else {
        return S_OK;
    }
    Variant converted;
    double target = 0;
    if (SUCCEEDED(Convert(targetVal, targetUnits, base, &converted)) &&
        SUCCEEDED(converted.toDouble(&target))) {
        *pVal = VARIANT_BOOL(minimum <= target && target <= maximum ? 1 : 0);
    } else {
        *pVal = VARIANT_BOOL(minimum <= 0 && 0 <= maximum ? 1 : 0);
    }
    return S_OK;
}

HRESULT CQVConverterObject::ConvertToBaseGrating(const VARIANT& posInCurrentGrating,
                                                 qvUnits workingUnits, VARIANT* baseGratingValue) {
    if (!baseGratingValue) return E_POINTER;
    const auto base = stored(qvpMonoBaseGrating);
    const auto current = stored(qvpMonoCurrentGrating);
    // Without both gratings, or with either of no grooves, there is no ratio
    // to scale by: a clear error, not an infinite position or every one at 0.
    if (!base || !current || *base == 0 || *current == 0 || !stored(qvpMonoBaseUnits))
        return E_INVALIDARG;
    Variant converted;
    HRESULT hr =
        Convert(posInCurrentGrating, workingUnits, storedUnits(qvpMonoBaseUnits), &converted);
    double position = 0;
    if (SUCCEEDED(hr)) hr = converted.toDouble(&position);
    if (FAILED(hr)) return hr;
    VariantClear(baseGratingValue);
    baseGratingValue->vt = VT_R8;
    baseGratingValue->dblVal = position * *current / *base;
    return S_OK;
}

HRESULT CQVConverterObject::RoundOff(qvUnitsType unitsType, qvUnits curUnits, double curVal,
                                     int32_t /*numDigits*/, const VARIANT& whichSlit, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    int32_t slit = 0;
    Variant(whichSlit).toInt32(&slit);

    double steps = 0;
    qvUnits base = qvuUndefined;
    if (unitsType == qvutWavelength) {
        steps = storedOrZero(qvpMonoStepsPerUnit);
        base = storedUnits(qvpMonoBaseUnits);
    } else if (unitsType == qvutSlitWidth) {
        const auto found = slits_.find(slit);
        if (found != slits_.end()) {
            steps = found->second.stepsPerUnit;
            base = static_cast<qvUnits>(found->second.baseUnits);
        }
    }
    if (steps == 0) return S_OK;

    double resolution = 1 / steps;
    if (unitsType == qvutWavelength) {
        const double baseGrating = storedOrZero(qvpMonoBaseGrating);
        const double currentGrating = storedOrZero(qvpMonoCurrentGrating);
        if (baseGrating == 0 || currentGrating == 0) return S_OK;
        const bool energyLike =
            base == qvuWavenumbers || base == qvuDeltaWavenumbers || base == qvuElectronVolts;
        resolution /= energyLike ? baseGrating / currentGrating : currentGrating / baseGrating;
    }
    double converted = 0;
    if (FAILED(convertValue(resolution, base, curUnits, &converted))) converted = 0;
    *pVal = allocBstr(fixedText(curVal, decimalsFor(converted)));
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
