#include "hardware/QVCommonObjects/converter_object.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

namespace {

// Unit chains never need more than a few steps (steps -> base units ->
// bandpass units -> nanometres); anything deeper loops.
constexpr int kMaxDepth = 4;

struct UnitText {
    const char16_t* given;      // GetStringFromUnits
    const char16_t* accepted;   // GetUnitsFromString: long form, or null
    const char16_t* shortForm;  // a second accepted form, or null
};

// Indexed by qvUnits.
constexpr UnitText kUnitTexts[] = {
    {u"Undefined", u"Undefined", nullptr},
    {u"mm", u"Millimeters", u"mm"},
    {u"Microns", u"Microns", nullptr},
    {u"nm", u"Nanometers", u"nm"},
    {u"A", u"Angstroms", u"A"},
    {u"pm", u"Picometers", u"pm"},
    {u"Bandpass", u"Bandpass", nullptr},
    {u"Steps", u"Steps", nullptr},
    {u"cm-1", u"Wavenumbers", u"cm-1"},
    {u"DeltaWavenumbers", u"DeltaWavenumbers", nullptr},
    {u"eV", u"ElectronVolts", u"eV"},
    {u"ns", u"Nanoseconds", u"ns"},
    {u"Microseconds", u"Microseconds", nullptr},
    {u"ms", u"Milliseconds", u"ms"},
    {u"s", u"Seconds", u"s"},
    {u"Minutes", u"Minutes", nullptr},
    {u"Hours", u"Hours", nullptr},
    {u"V", u"Volts", u"V"},
    {u"mV", u"Millivolts", u"mV"},
    {u"Microvolts", u"Microvolts", nullptr},
    {u"Amps", u"Amperes", u"Amps"},
    {u"MilliAmps", u"MilliAmps", nullptr},
    {u"MicroAmps", u"MicroAmps", nullptr},
    {u"Counts", u"Counts", nullptr},
    {u"CPS", u"CountsPerSecond", u"CPS"},
    {u"C", u"DegreesCelcius", u"C"},
    {u"F", u"DegreesFahrenheit", u"F"},
    {u"K", u"DegreesKelvin", u"K"},
    {u"Pixels", u"Pixels", nullptr},
    {u"Sample", nullptr, nullptr},
    {u"Cell", nullptr, nullptr},
    {u"Position", nullptr, nullptr},
    {u"Milliliters", nullptr, nullptr},
    {u"Microliters", nullptr, nullptr},
    {u"Spreadsheet", nullptr, nullptr},
    {u"in", u"inches", u"in"},
};
static_assert(std::size(kUnitTexts) == qvuTotalUnitsPlusOne);

const char16_t* unitsTypeText(qvUnitsType type) {
    switch (type) {
        case qvutUndefined:
            return u"Undefined";
        case qvutWavelength:
            return u"Wavelength";
        case qvutSlitWidth:
            return u"Slit width";
        case qvutTime:
            return u"Time";
        case qvutTemperature:
            return u"Temperature";
        case qvutDataUnits:
            return u"Data Units";
        case qvutSpatial:
            return u"Spatial";
        case qvutXY:
            return u"XY";
        default:
            return nullptr;
    }
}

bool isUnit(int32_t value) {
    return value >= 0 && value < qvuTotalUnitsPlusOne;
}

// Units of time, voltage and current: a value becomes the family's base
// unit (seconds, volts, milliamperes) by one multiplication, and leaves it
// by a multiplication or a division, as each unit's rule is written.
enum class Family { time, voltage, current };
struct LinearUnit {
    qvUnits unit;
    Family family;
    double toBase;
    double fromBaseTimes;
    double fromBaseOver;
};
constexpr LinearUnit kLinearUnits[] = {
    {qvuNanoseconds, Family::time, 1e-9, 1e9, 1},
    {qvuMicroseconds, Family::time, 1e-6, 1e6, 1},
    {qvuMilliseconds, Family::time, 0.001, 1000, 1},
    {qvuSeconds, Family::time, 1, 1, 1},
    {qvuMinutes, Family::time, 60, 1, 60},
    {qvuHours, Family::time, 3600, 1, 3600},
    {qvuVolts, Family::voltage, 1, 1, 1},
    {qvuMillivolts, Family::voltage, 0.001, 1000, 1},
    {qvuMicrovolts, Family::voltage, 1e-6, 1e6, 1},
    {qvuAmperes, Family::current, 1000, 0.001, 1},
    {qvuMilliAmps, Family::current, 1, 1, 1},
    {qvuMicroAmps, Family::current, 0.001, 1000, 1},
};

const LinearUnit* linearUnit(qvUnits unit) {
    for (const LinearUnit& u : kLinearUnits)
        if (u.unit == unit) return &u;
    return nullptr;
}

HRESULT convertLinear(double x, const LinearUnit& from, qvUnits to, double* out) {
    const LinearUnit* target = linearUnit(to);
    if (!target || target->family != from.family) return E_FAIL;
    *out = x * from.toBase * target->fromBaseTimes / target->fromBaseOver;
    return S_OK;
}

HRESULT fromCelsius(double c, qvUnits to, double* out) {
    switch (to) {
        case qvuDegreesCelcius:
            *out = c;
            return S_OK;
        case qvuDegreesFahrenheit:
            *out = c * 1.8 + 32;
            return S_OK;
        case qvuDegreesKelvin:
            *out = c + 273.15;
            return S_OK;
        default:
            return E_FAIL;
    }
}

}  // namespace

double roundToDecimals(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    char text[400];
    const auto printed =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (printed.ec != std::errc()) return value;
    double back = value;
    std::from_chars(text, printed.ptr, back);
    return back;
}

std::u16string fixedText(double value, int decimals) {
    char text[400];
    const auto printed =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (printed.ec != std::errc()) return {};
    return std::u16string(text, printed.ptr);
}

std::optional<double> CQVConverterObject::stored(qvHardwareProperty property) const {
    const auto found = properties_.find(property);
    if (found == properties_.end()) return std::nullopt;
    return found->second;
}

double CQVConverterObject::storedOrZero(qvHardwareProperty property) const {
    return stored(property).value_or(0.0);
}

qvUnits CQVConverterObject::storedUnits(qvHardwareProperty property) const {
    const double value = std::trunc(storedOrZero(property));
    if (!(value >= INT32_MIN && value <= INT32_MAX)) return qvuUndefined;
    return static_cast<qvUnits>(static_cast<int32_t>(value));
}

std::optional<double> CQVConverterObject::effective(qvHardwareProperty property) const {
    const auto value = stored(property);
    const auto base = stored(qvpMonoBaseGrating);
    const auto current = stored(qvpMonoCurrentGrating);
    if (!value || !base || !current || *base == 0 || *current == 0) return std::nullopt;
    return *value * *base / *current;
}

HRESULT CQVConverterObject::Convert(const VARIANT& sourceVal, qvUnits convertFrom,
                                    qvUnits convertTo, VARIANT* convertedVal) {
    if (!convertedVal) return E_POINTER;
    if (convertFrom == convertTo) {
        Variant copy(sourceVal);
        VariantClear(convertedVal);
        copy.detach(convertedVal);
        return S_OK;
    }
    Variant number;
    if (FAILED(VariantChangeType(&number, &sourceVal, 0, VT_R8))) return E_INVALIDARG;
    double result = 0;
    const HRESULT hr = convertValue(number.dblVal, convertFrom, convertTo, &result);
    if (FAILED(hr)) return hr;
    VariantClear(convertedVal);
    convertedVal->vt = VT_R8;
    convertedVal->dblVal = result;
    return S_OK;
}

HRESULT CQVConverterObject::convertValue(double x, qvUnits from, qvUnits to, double* out,
                                         int depth) const {
    if (from == to) {
        *out = x;
        return S_OK;
    }
    if (depth > kMaxDepth) return E_INVALIDARG;
    ++depth;
    if (const LinearUnit* linear = linearUnit(from)) return convertLinear(x, *linear, to, out);
    switch (from) {
        case qvuMillimeters:
            if (to == qvuBandpass) return convertSlitToBandpass(x, out, depth);
            return convertFromNanometers(x * 1e6, to, out, depth);
        case qvuMicrons:
            if (to == qvuBandpass) return convertSlitToBandpass(x * 0.001, out, depth);
            return convertFromNanometers(x * 1000, to, out, depth);
        case qvuNanometers:
            return convertFromNanometers(x, to, out, depth);
        case qvuAngstroms:
            return convertFromNanometers(x * 0.1, to, out, depth);
        case qvuPicometers:
            return convertFromNanometers(x * 0.001, to, out, depth);
        case qvuBandpass:
            return convertFromBandpass(x, to, out, depth);
        case qvuSteps:
            return convertFromSteps(x, to, out, depth);
        case qvuWavenumbers:
            return convertFromWavenumbers(x, to, out);
        case qvuDeltaWavenumbers: {
            const auto laser = stored(qvpLaserLine);
            if (!laser || *laser == 0) return E_INVALIDARG;
            return convertFromWavenumbers(1e7 / *laser - x, to, out);
        }
        case qvuElectronVolts:
            if (x == 0) return E_INVALIDARG;
            return convertFromNanometers(1e7 / (x / 0.0001239842), to, out, depth);
        case qvuCounts:
        case qvuCountsPerSecond:
        case qvuPixels:
            return E_NOTIMPL;
        case qvuDegreesCelcius:
            return fromCelsius(x, to, out);
        case qvuDegreesFahrenheit:
            return fromCelsius((x - 32) / 1.8, to, out);
        case qvuDegreesKelvin:
            return fromCelsius(x - 273.15, to, out);
        case qvuMilliliters:
            if (to != qvuMicroliters) return E_FAIL;
            *out = x * 1000;
            return S_OK;
        case qvuMicroliters:
            if (to != qvuMilliliters) return E_FAIL;
            *out = x / 1000;
            return S_OK;
        case qvuSpreadsheet: {
            if (to != qvuSteps && to != qvuInches) return E_FAIL;
            // Without the stage geometry there is nothing to convert with.
            const auto inchesPerCell = stored(qvpXYInchesPerCell);
            const auto stepsPerInch = stored(qvpXYStepsPerInch);
            if (!inchesPerCell || (to == qvuSteps && !stepsPerInch)) return E_INVALIDARG;
            *out = to == qvuInches ? x * *inchesPerCell : x * *inchesPerCell * *stepsPerInch;
            return S_OK;
        }
        case qvuInches: {
            if (to != qvuSteps) return E_FAIL;
            const auto stepsPerInch = stored(qvpXYStepsPerInch);
            if (!stepsPerInch) return E_INVALIDARG;
            *out = x * *stepsPerInch;
            return S_OK;
        }
        default:  // undefined, sample, cell, position and values outside the units
            return E_FAIL;
    }
}

HRESULT CQVConverterObject::convertFromNanometers(double n, qvUnits to, double* out,
                                                  int depth) const {
    switch (to) {
        case qvuMillimeters:
            *out = n * 1e-6;
            return S_OK;
        case qvuMicrons:
            *out = n * 0.001;
            return S_OK;
        case qvuNanometers:
            *out = roundToDecimals(n, 5);
            return S_OK;
        case qvuAngstroms:
            *out = n * 10;
            return S_OK;
        case qvuPicometers:
            *out = n * 1000;
            return S_OK;
        case qvuSteps: {
            const qvUnits base = storedUnits(qvpMonoBaseUnits);
            const auto steps = effective(qvpMonoStepsPerUnit);
            if (base == qvuUndefined || base == qvuSteps || !steps || *steps == 0)
                return E_INVALIDARG;
            double inBase = 0;
            const HRESULT hr = convertFromNanometers(n, base, &inBase, depth);
            if (FAILED(hr)) return hr;
            *out = inBase * *steps;
            return S_OK;
        }
        case qvuWavenumbers:
            *out = roundToDecimals(n > 1e-20 ? 1e7 / n : 1e12, 3);
            return S_OK;
        case qvuDeltaWavenumbers: {
            const auto laser = stored(qvpLaserLine);
            if (!laser) return E_INVALIDARG;
            *out =
                roundToDecimals((*laser == 0 || n < 1e-20) ? 1e12 : (1 / *laser - 1 / n) * 1e7, 3);
            return S_OK;
        }
        case qvuElectronVolts:
            *out = roundToDecimals(n >= 1e-20 ? 1239.842439 / n : 1e12, 9);
            return S_OK;
        default:  // undefined, bandpass and every unit above electronvolts
            return E_FAIL;
    }
}

HRESULT CQVConverterObject::convertFromWavenumbers(double w, qvUnits to, double* out) const {
    if (w == 0) return E_INVALIDARG;
    switch (to) {
        case qvuMillimeters:
            *out = 10 / w;
            return S_OK;
        case qvuMicrons:
            *out = roundToDecimals(1e4 / w, 3);
            return S_OK;
        case qvuNanometers:
            *out = roundToDecimals(1e7 / w, 3);
            return S_OK;
        case qvuAngstroms:
            *out = roundToDecimals(1e8 / w, 3);
            return S_OK;
        case qvuWavenumbers:
            *out = w;
            return S_OK;
        case qvuDeltaWavenumbers: {
            const auto laser = stored(qvpLaserLine);
            if (!laser) return E_FAIL;
            if (*laser == 0) return E_INVALIDARG;
            *out = 1e7 / *laser - w;
            return S_OK;
        }
        case qvuElectronVolts:
            *out = w * 0.0001239842;
            return S_OK;
        default:
            return E_FAIL;
    }
}

HRESULT CQVConverterObject::convertFromSteps(double x, qvUnits to, double* out, int depth) const {
    const auto steps = effective(qvpMonoStepsPerUnit);
    if (!steps || *steps == 0) return E_INVALIDARG;
    const qvUnits base = storedUnits(qvpMonoBaseUnits);
    if (base == qvuUndefined || base == qvuSteps) return E_INVALIDARG;
    return convertValue(x / *steps, base, to, out, depth);
}

HRESULT CQVConverterObject::convertSlitToBandpass(double millimeters, double* out,
                                                  int depth) const {
    const auto dispersion = effective(qvpMonoLinearDispersion);
    if (!dispersion || *dispersion == 0) return E_INVALIDARG;
    const qvUnits units = storedUnits(qvpBandpassUnits);
    if (units == qvuUndefined) return E_INVALIDARG;
    return convertFromNanometers(millimeters * *dispersion, units, out, depth);
}

HRESULT CQVConverterObject::convertFromBandpass(double x, qvUnits to, double* out,
                                                int depth) const {
    const qvUnits units = storedUnits(qvpBandpassUnits);
    double nanometers = 0;
    if (units == qvuUndefined || units == qvuBandpass ||
        FAILED(convertValue(x, units, qvuNanometers, &nanometers, depth)))
        return E_INVALIDARG;
    const auto dispersion = effective(qvpMonoLinearDispersion);
    if (!dispersion || *dispersion == 0) return E_INVALIDARG;
    const double millimeters = nanometers / *dispersion;
    switch (to) {
        case qvuMillimeters:
            *out = millimeters;
            return S_OK;
        case qvuMicrons:
            *out = millimeters * 1000;
            return S_OK;
        default:
            return E_FAIL;
    }
}

HRESULT CQVConverterObject::SetHardwareProperty(qvHardwareProperty qvProperty,
                                                const VARIANT& newVal) {
    Variant number;
    if (FAILED(VariantChangeType(&number, &newVal, 0, VT_R8))) return E_INVALIDARG;
    const double value = number.dblVal;
    if (qvProperty == qvpMonoBaseUnits) {
        const double units = std::trunc(value);
        if (units == static_cast<double>(qvuSteps)) return E_INVALIDARG;
        const qvUnits old = storedUnits(qvpMonoBaseUnits);
        if (stored(qvpMonoBaseUnits) && old != qvuUndefined && static_cast<double>(old) != units &&
            units >= INT32_MIN && units <= INT32_MAX)
            reexpressBaseUnitValues(old, static_cast<qvUnits>(static_cast<int32_t>(units)));
    }
    properties_[qvProperty] = value;
    return S_OK;
}

void CQVConverterObject::reexpressBaseUnitValues(qvUnits from, qvUnits to) {
    // Limits and backlash are amounts in the base units and convert like
    // positions. Steps per unit is a density: one step's size converts like a
    // position, and the new density is its inverse (10 steps per nanometre
    // are 1 step per Angstrom).
    for (const qvHardwareProperty property :
         {qvpMonoMinLimit, qvpMonoMaxLimit, qvpMonoStepsPerUnit, qvpMonoBacklashAmount}) {
        const auto found = properties_.find(property);
        if (found == properties_.end()) continue;
        double converted = 0;
        if (property == qvpMonoStepsPerUnit) {
            if (found->second == 0) continue;
            double stepSize = 0;
            if (FAILED(convertValue(1 / found->second, from, to, &stepSize)) || stepSize == 0 ||
                !std::isfinite(1 / stepSize))
                continue;
            converted = 1 / stepSize;
        } else if (FAILED(convertValue(found->second, from, to, &converted))) {
            continue;
        }
        found->second = converted;
    }
}

HRESULT CQVConverterObject::GetHardwareProperty(qvHardwareProperty qvProperty, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    const auto value = stored(qvProperty);
    if (!value) return E_FAIL;
    VariantClear(pVal);
    if (qvProperty == qvpMonoBaseUnits || qvProperty == qvpBandpassUnits) {
        pVal->vt = VT_I4;
        pVal->lVal = storedUnits(qvProperty);
    } else {
        pVal->vt = VT_R8;
        pVal->dblVal = *value;
    }
    return S_OK;
}

HRESULT CQVConverterObject::GetUnitsFromString(BSTR unitsString, qvUnits* pVal) {
    if (!pVal) return E_POINTER;
    if (!unitsString) return E_INVALIDARG;
    const std::u16string_view text = bstrView(unitsString);
    for (int32_t unit = 0; unit < qvuTotalUnitsPlusOne; ++unit) {
        const UnitText& t = kUnitTexts[unit];
        if ((t.accepted && text == t.accepted) || (t.shortForm && text == t.shortForm)) {
            *pVal = static_cast<qvUnits>(unit);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT CQVConverterObject::GetStringFromUnits(qvUnits curUnits, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    if (!isUnit(curUnits)) return E_FAIL;
    *pVal = SysAllocString(kUnitTexts[curUnits].given);
    return S_OK;
}

HRESULT CQVConverterObject::GetFirstQVUnits(qvUnits* pVal, VARIANT* unitsString) {
    if (!pVal || !unitsString) return E_POINTER;
    cursor_ = 0;
    *pVal = qvuUndefined;
    VariantClear(unitsString);
    unitsString->vt = VT_BSTR;
    unitsString->bstrVal = SysAllocString(kUnitTexts[0].given);
    return S_OK;
}

HRESULT CQVConverterObject::GetNextQVUnits(qvUnits* pVal, VARIANT* unitsString) {
    if (!pVal || !unitsString) return E_POINTER;
    cursor_ = static_cast<int32_t>(static_cast<uint32_t>(cursor_) + 1u);
    *pVal = static_cast<qvUnits>(cursor_);
    VariantClear(unitsString);
    unitsString->vt = VT_BSTR;
    unitsString->bstrVal = isUnit(cursor_) ? SysAllocString(kUnitTexts[cursor_].given) : nullptr;
    return S_OK;
}

HRESULT CQVConverterObject::GetStringFromUnitsType(qvUnitsType unitsType, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    const char16_t* text = unitsTypeText(unitsType);
    if (!text) return E_FAIL;
    *pVal = SysAllocString(text);
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
