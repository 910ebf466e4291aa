#pragma once
// The units converter: converts numbers between the units of qvUnits, names
// units and units types, and keeps the hardware properties of one
// monochromator (steps per unit, base units, gratings, limits, dispersion,
// bandpass units, laser line, slit records, stage geometry) that conversions
// to and from motor steps, bandpass and Raman shift need.
//
// Properties are stored as doubles, integer-valued ones too. Conversions that
// read the linear dispersion, the backlash or the steps per unit use the
// effective value, the stored one scaled by base grating / current grating;
// it is unavailable (E_INVALIDARG) when the property or either grating is not
// stored or a grating is 0. The slit records, limit checks, base-grating
// conversion and display rounding read the store as it is, unscaled.
//
// Numbers are rounded and printed without regard to the process locale.
// The class itself takes no lock; the coclass serialises its calls.

#include <cstdint>
#include <map>
#include <optional>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace QVCOMMONOBJECTSLib {

class CQVConverterObject {
public:
    CQVConverterObject() = default;
    virtual ~CQVConverterObject() = default;
    CQVConverterObject(const CQVConverterObject&) = delete;
    CQVConverterObject& operator=(const CQVConverterObject&) = delete;

    // Equal units give a copy of sourceVal as it is (any type); otherwise the
    // value is changed to a double (E_INVALIDARG when it is no number) and
    // converted; convertedVal is VT_R8 on success and unwritten on failure.
    HRESULT Convert(const kestrola::com::VARIANT& sourceVal, QVSYSTEMLIBLib::qvUnits convertFrom,
                    QVSYSTEMLIBLib::qvUnits convertTo, kestrola::com::VARIANT* convertedVal);
    // A change of base units re-expresses the stored limits, steps per unit
    // and backlash in the new units; base units of steps are refused.
    HRESULT SetHardwareProperty(QVSYSTEMLIBLib::qvHardwareProperty qvProperty,
                                const kestrola::com::VARIANT& newVal);
    // VT_I4 for the base units and bandpass units, VT_R8 otherwise; E_FAIL
    // when not stored.
    HRESULT GetHardwareProperty(QVSYSTEMLIBLib::qvHardwareProperty qvProperty,
                                kestrola::com::VARIANT* pVal);
    HRESULT GetUnitsFromString(kestrola::com::BSTR unitsString, QVSYSTEMLIBLib::qvUnits* pVal);
    HRESULT GetStringFromUnits(QVSYSTEMLIBLib::qvUnits curUnits, kestrola::com::BSTR* pVal);
    // The enumeration of units: 0 "Undefined" first, then one on per call;
    // from qvuTotalUnitsPlusOne on the text is null.
    HRESULT GetFirstQVUnits(QVSYSTEMLIBLib::qvUnits* pVal, kestrola::com::VARIANT* unitsString);
    HRESULT GetNextQVUnits(QVSYSTEMLIBLib::qvUnits* pVal, kestrola::com::VARIANT* unitsString);
    HRESULT GetStringFromUnitsType(QVSYSTEMLIBLib::qvUnitsType unitsType,
                                   kestrola::com::BSTR* pVal);

    // Slit records, limit checks, base grating and display rounding.
    HRESULT SetHardwarePropertySlits(QVSYSTEMLIBLib::qvHardwareProperty qvProperty,
                                     QVSYSTEMLIBLib::SlitLocation whichSlit,
                                     const kestrola::com::VARIANT& newVal);
    HRESULT GetHardwarePropertySlits(QVSYSTEMLIBLib::qvHardwareProperty qvProperty,
                                     QVSYSTEMLIBLib::SlitLocation whichSlit,
                                     kestrola::com::VARIANT* pVal);
    // 1 inside the limits (or a device or part without limits), 0 outside.
    HRESULT ValidateHardwareProperty(QVSYSTEMLIBLib::qvDeviceType devType,
                                     QVSYSTEMLIBLib::qvSubDeviceType subDevType,
                                     int32_t subDevIndex, const kestrola::com::VARIANT& targetVal,
                                     QVSYSTEMLIBLib::qvUnits targetUnits,
                                     kestrola::com::VariantBool* pVal);
    HRESULT ConvertToBaseGrating(const kestrola::com::VARIANT& posInCurrentGrating,
                                 QVSYSTEMLIBLib::qvUnits workingUnits,
                                 kestrola::com::VARIANT* baseGratingValue);
    // curVal printed with as many decimals as one motor step resolves in
    // curUnits; a null text when the steps per unit (or a grating) is unknown.
    HRESULT RoundOff(QVSYSTEMLIBLib::qvUnitsType unitsType, QVSYSTEMLIBLib::qvUnits curUnits,
                     double curVal, int32_t numDigits, const kestrola::com::VARIANT& whichSlit,
                     kestrola::com::BSTR* pVal);

private:
    struct SlitRecord {
        double stepsPerUnit = 0;
        double maximum = 0;
        double minimum = 0;
        int32_t baseUnits = 0;
        double backlash = 0;
    };

    // The conversion of a double; `depth` stops unit chains that lead back
    // into themselves (bandpass units of bandpass, base units of bandpass
    // with bandpass units of steps).
    HRESULT convertValue(double x, QVSYSTEMLIBLib::qvUnits from, QVSYSTEMLIBLib::qvUnits to,
                         double* out, int depth = 0) const;
    HRESULT convertFromNanometers(double n, QVSYSTEMLIBLib::qvUnits to, double* out,
                                  int depth) const;
    HRESULT convertFromWavenumbers(double w, QVSYSTEMLIBLib::qvUnits to, double* out) const;
    HRESULT convertFromSteps(double x, QVSYSTEMLIBLib::qvUnits to, double* out, int depth) const;
    HRESULT convertSlitToBandpass(double millimeters, double* out, int depth) const;
    HRESULT convertFromBandpass(double x, QVSYSTEMLIBLib::qvUnits to, double* out, int depth) const;

    std::optional<double> stored(QVSYSTEMLIBLib::qvHardwareProperty property) const;
    double storedOrZero(QVSYSTEMLIBLib::qvHardwareProperty property) const;
    // A units value read from the store (truncated; 0 when not stored).
    QVSYSTEMLIBLib::qvUnits storedUnits(QVSYSTEMLIBLib::qvHardwareProperty property) const;
    std::optional<double> effective(QVSYSTEMLIBLib::qvHardwareProperty property) const;
    void reexpressBaseUnitValues(QVSYSTEMLIBLib::qvUnits from, QVSYSTEMLIBLib::qvUnits to);

    std::map<int32_t, double> properties_;
    std::map<int32_t, SlitRecord> slits_;
    int32_t cursor_ = 0;
};

// Rounds to `decimals` places as printing with "%.<decimals>f" and reading
// the text back does, in the C locale.
double roundToDecimals(double value, int decimals);
// "%.<decimals>f" in the C locale.
std::u16string fixedText(double value, int decimals);

}  // namespace QVCOMMONOBJECTSLib
