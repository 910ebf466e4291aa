// CQVCCDBase: the monochromator association, wavelength and spatial axes,
// the linearisation settings and their registry storage, wavelength
// coverage, range mode, result axis types and the automatic offset
// correction.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "hardware/QVCCD/ccd_engine.h"
#include "hardware/PortLink/crt_text.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/truncated_int.h"
#include "platform/com/safe_array.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

namespace {

// A coefficient as the stored texts hold it: "%.5e" with an exponent of at
// least three digits ("1.00000e+000").
std::string CoefficientText(double value) {
    std::string text = kestrola::os::formatA("%.5e", value);
    // Pads the exponent to three digits. 1.5 prints as "1.50000e+00": 'e' is at 7 and the length
    // is 11, so two digits follow the sign and one zero goes in at position 9, giving
    // "1.50000e+000". Text with no 'e', such as "inf" or "nan", passes unchanged.
    const size_t e = text.find('e');
    if (e != std::string::npos && e + 2 < text.size()) {
        const size_t digits = text.size() - (e + 2);
        if (digits < 3) text.insert(e + 2, 3 - digits, '0');
    }
    return text;
}

// The values of an array of numbers, in memory order.
std::vector<double> arrayValues(const VARIANT& array) {
    std::vector<double> values;
    // Anything but an array gives an empty list, so callers that index the result must check its
    // size first.
    if (!(array.vt & VT_ARRAY) || !array.parray) return values;
    com::SAFEARRAY* sa = array.parray;
    const uint64_t count = com::safeArrayElementCount(sa);
    VARTYPE type = VT_EMPTY;
    com::SafeArrayGetVartype(sa, &type);
    void* memory = nullptr;
    // For variant elements the test stops before SafeArrayAccessData is called, and in the other
    // case that call has failed. Either way no lock is held, so the early return needs no
    // SafeArrayUnaccessData.
    if (type == VT_VARIANT || FAILED(com::SafeArrayAccessData(sa, &memory))) {
        for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
            Variant element;
            double value = 0.0;
            if (SUCCEEDED(com::SafeArrayGetElement(sa, &i, element.put()))) element.toDouble(&value);
            // Pushed even when the element could not be read, as 0.0, so later values keep their
            // positions.
            values.push_back(value);
        }
        return values;
    }
    // The resize fills with zeros, so an element type the switch does not handle yields the right
    // number of zeros rather than an empty list. Copying in memory order leaves the lower bound
    // out of play: element 1 of a 1-based array lands at values[0].
    values.resize(count);
    const auto copy = [&](const auto* typed) {
        for (uint64_t i = 0; i < count; ++i) values[i] = static_cast<double>(typed[i]);
    };
    switch (type) {
        case VT_R8: copy(static_cast<const double*>(memory)); break;
        case VT_R4: copy(static_cast<const float*>(memory)); break;
        case VT_I4: copy(static_cast<const int32_t*>(memory)); break;
        case VT_I2: copy(static_cast<const int16_t*>(memory)); break;
        case VT_UI2: copy(static_cast<const uint16_t*>(memory)); break;
        default: break;
    }
    com::SafeArrayUnaccessData(sa);
    return values;
}

// Builds a zero-based, one-dimensional VT_R8 array and hands it to the returned Variant. Nothing
// here destroys the array afterwards.
Variant doubleArray(const std::vector<double>& values) {
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), static_cast<double*>(array->pvData));
    return Variant::adoptArray(array, VT_R8);
}

// Turns a failed HRESULT into the _com_error exception. Success codes other than S_OK, such as
// S_FALSE, pass through.
void check(HRESULT hr) {
    if (FAILED(hr)) throw _com_error(hr);
}

}  // namespace

// ---- monochromator ----

HRESULT CQVCCDBase::SetMonoProperty(qvHardwareProperty property, const VARIANT& value) {
    // Replaces the entry in the table that MonoDouble and MonoLong read. The linearizer sees the
    // new value at the next FeedLinearizer. A later SetMono with a real monochromator empties the
    // table, so values set by hand must follow the association.
    m_monoProperties[property] = Variant(value);
    return S_OK;
}

HRESULT CQVCCDBase::SetMono(IQVSystemReqd* mono, VARIANT_BOOL onExitPortAxial) {
    if (!mono) return S_OK;
    // Keeps the object alive through the reset below: m_mono may hold the last reference to this
    // same object.
    ComPtr<IQVSystemReqd> held(mono);
    m_mono.reset();
    // Stored as 0 or 1, since VARIANT_TRUE is -1. The port side changes even when the object then
    // proves to be no monochromator.
    m_onExitPortAxial = onExitPortAxial == 0 ? 0 : 1;
    ComPtr<IQVMonoReqd> asMono;
    // An object that is no monochromator leaves none associated and the
    // copied table in use.
    if (FAILED(mono->QueryInterface(IQVMonoReqd::iid, asMono.putVoid())) || !asMono)
        return E_NOINTERFACE;
    m_mono = asMono;
    // Cleared once the new monochromator is accepted, so no value of the former one survives.
    // Without a converter the table stays empty, and SetupLinearizor answers E_INVALIDARG until a
    // property is set.
    m_monoProperties.clear();
    ComPtr<IQVConverter> converter;
    if (FAILED(mono->GetConverterReference(converter.put())) || !converter) return S_OK;
    const std::pair<qvHardwareProperty, VARTYPE> copied[] = {
        {qvpMonoCurrentGrating, VT_R8},
        {qvpMonoTiltAngleAxial, VT_R8},
        {qvpMonoTiltAngleLateral, VT_R8},
        {qvpMonoIncludedAngle, VT_R8},
        {qvpMonoFocalLengthAxial, VT_R8},
        {qvpMonoFocalLengthLateral, VT_R8},
        {qvpMonoOrder, VT_I4},
        {qvpMonoMCDWavelengthDirectionAxial, VT_I4},
        {qvpMonoMCDWavelengthDirectionLateral, VT_I4}};
    // A property that cannot be read or converted to its listed type is left out of the table and
    // later reads as 0. The current wavelength is not copied here; PrepareLinearizer adds it from
    // the live position.
    for (const auto& [property, type] : copied) {
        Variant value;
        if (FAILED(converter->GetHardwareProperty(property, value.put()))) continue;
        if (SUCCEEDED(value.changeType(type))) m_monoProperties[property] = value;
    }
    return S_OK;
}

HRESULT CQVCCDBase::GetMono(IQVSystemReqd** mono) {
    if (!mono) return E_POINTER;
    if (!m_mono) return E_FAIL;
    // QueryInterface adds a reference, which the caller must release.
    return m_mono->QueryInterface(IQVSystemReqd::iid, reinterpret_cast<void**>(mono));
}

double CQVCCDBase::MonoDouble(qvHardwareProperty property) {
    // Looked up with find, not operator[], because a read must not create an entry:
    // SetupLinearizor takes an empty table to mean that nothing is known about the monochromator.
    const auto found = m_monoProperties.find(property);
    double value = 0.0;
    if (found != m_monoProperties.end()) found->second.toDouble(&value);
    return value;
}

int32_t CQVCCDBase::MonoLong(qvHardwareProperty property) {
    const auto found = m_monoProperties.find(property);
    int32_t value = 0;
    if (found != m_monoProperties.end()) found->second.toInt32(&value);
    return value;
}

CQVCCDBase::MonoUnits CQVCCDBase::GetMonoUnits() {
    MonoUnits units;
    units.units = qvuNanometers;
    // With no monochromator the units are nanometres and the converter is empty, which makes
    // ToNanometres and FromNanometres return their input.
    if (!m_mono) return units;
    m_mono->GetConverterReference(units.converter.put());
    qvUnits read = qvuNanometers;
    Variant text;
    if (SUCCEEDED(m_mono->GetDefaultUnits(qvutWavelength, &read, text.put()))) {
        units.units = read;
        std::u16string name;
        if (SUCCEEDED(text.toText(&name))) units.text = name;
    }
    return units;
}

// The linearizer computes in nanometres, so positions from the monochromator or a caller pass
// through here on the way in. If the conversion fails, the value comes back as it was given.
double CQVCCDBase::ToNanometres(const MonoUnits& units, double value) {
    if (!units.converter || units.units == qvuNanometers) return value;
    Variant converted;
    if (SUCCEEDED(units.converter->Convert(Variant(value), static_cast<qvUnits>(units.units),
                                           qvuNanometers, converted.put())))
        converted.toDouble(&value);
    return value;
}

// The way back out of the linearizer, with the same fallback: no converter, nanometres or a failed
// conversion leaves the value unchanged.
double CQVCCDBase::FromNanometres(const MonoUnits& units, double value) {
    if (!units.converter || units.units == qvuNanometers) return value;
    Variant converted;
    if (SUCCEEDED(units.converter->Convert(Variant(value), qvuNanometers,
                                           static_cast<qvUnits>(units.units), converted.put())))
        converted.toDouble(&value);
    return value;
}

// ---- linearizer ----

void CQVCCDBase::FeedLinearizer(CQVCCDCalibration& linearizer) {
    // The exit port decides which tilt angle, focal length and wavelength direction are used; the
    // included angle, grating and order are common to both ports. A property missing from the
    // table goes in as 0.
    const bool axial = m_onExitPortAxial != 0;
    int32_t horizontal = 0, vertical = 0, width = 0, height = 0;
    GetPixelSpacing(&horizontal, &vertical);
    GetChipSize(&width, &height);
    // 0.0 stands for "not set yet". The default is a whole pixel by integer division, 512 for a
    // width of 1024 or 1025, and it is kept in the member for later calls.
    if (m_centerPixel == 0.0) m_centerPixel = width / 2;
    // The spacing is divided by 10000 to give millimetres, the same scale as the millimetre axis
    // in GetAxisAs: 260 becomes 0.026 mm.
    linearizer.SetDetectorGeometry(horizontal / 10000.0, m_centerPixel, width);
    linearizer.SetSpectrometerGeometry(
        MonoDouble(axial ? qvpMonoTiltAngleAxial : qvpMonoTiltAngleLateral),
        MonoDouble(qvpMonoIncludedAngle), MonoDouble(qvpMonoCurrentGrating),
        MonoDouble(axial ? qvpMonoFocalLengthAxial : qvpMonoFocalLengthLateral),
        MonoLong(qvpMonoOrder),
        MonoLong(axial ? qvpMonoMCDWavelengthDirectionAxial
                       : qvpMonoMCDWavelengthDirectionLateral));
}

HRESULT CQVCCDBase::SetupLinearizor() {
    // The range and coverage methods read areas.front() after a successful setup, so the list must
    // not be empty. A cached area is borrowed when it is, and it stays in the experiment settings
    // afterwards.
    if (m_expSettings.areas.empty()) {
        if (m_areaCache.empty()) return E_INVALIDARG;
        m_expSettings.areas.push_back(m_areaCache.begin()->second);
    }
    if (m_monoProperties.empty()) return E_INVALIDARG;
    // A binning below 1 is only logged and does not stop the setup.
    const auto first = m_areaCache.find(1);
    if (first != m_areaCache.end() && first->second.xBin < 1)
        m_Log.Log(kQVTraceLevel, "[%s] Invalid Area: Assuming xBin == 1",
                  "CQVCCDBase::SetupLinearizor");
    // Built apart and moved into the member at the end, so the early failures above leave the
    // former linearizer in place. Mode 1 takes the hardware coefficients and every other mode the
    // software ones.
    auto linearizer = std::make_unique<CQVCCDCalibration>();
    linearizer->SetLinearizationMode(m_linearizationMode);
    linearizer->SetCoefficients(m_linearizationMode == 1 ? m_hardwareCoefficients
                                                         : m_softwareCoefficients);
    FeedLinearizer(*linearizer);
    m_linearizer = std::move(linearizer);
    return S_OK;
}

double CQVCCDBase::PrepareLinearizer(bool readTable, MonoUnits* units) {
    // Unlike SetupLinearizor, an existing linearizer is kept, and neither areas nor monochromator
    // properties are required. Only its geometry is refreshed below.
    if (!m_linearizer) {
        m_linearizer = std::make_unique<CQVCCDCalibration>();
        m_linearizer->SetLinearizationMode(m_linearizationMode);
        m_linearizer->SetCoefficients(m_linearizationMode == 1 ? m_hardwareCoefficients
                                                               : m_softwareCoefficients);
    }
    // The grating may have changed since SetMono copied the table, so it is read again before
    // FeedLinearizer uses it. If the read fails, the table's value stands.
    if (m_mono) {
        double grooves = 0.0;
        Variant gratings;
        if (SUCCEEDED(m_mono->GetCurrentGrating(&grooves, gratings.put())))
            m_monoProperties[qvpMonoCurrentGrating] = Variant(grooves);
    }
    // The starting value for when no live position can be read: the table's last wavelength if the
    // caller asks for it, else 0.
    double center = readTable ? MonoDouble(qvpMonoCurrentWavelength) : 0.0;
    *units = GetMonoUnits();
    // A live position overrides the starting value whatever readTable says. It is converted with
    // the units fetched just above and stored in nanometres, so the table entry and the returned
    // centre share one unit.
    if (m_mono) {
        double position = 0.0;
        if (SUCCEEDED(m_mono->GetCurrentWavelength(&position))) {
            center = ToNanometres(*units, position);
            m_monoProperties[qvpMonoCurrentWavelength] = Variant(center);
        }
    }
    FeedLinearizer(*m_linearizer);
    return center;
}

HRESULT CQVCCDBase::LinearizeDataObject(IQVDataObject* dataObject) {
    MonoUnits units;
    const double center = PrepareLinearizer(true, &units);

    ComPtr<IQVAxis> axis;
    // Rewrites axis 1 as pixel centres first, so that repeated calls start from pixels and not
    // from wavelengths left by an earlier one. GetAxisAs calls back into this method for the
    // wavelength type only, so asking for pixels ends the recursion.
    GetAxisAs(dataObject, 1, qvDATPixel, axis.put());
    if (!axis) return S_OK;
    ComPtr<IQVDataProvider> provider;
    if (SUCCEEDED(dataObject->QueryInterface(IQVDataProvider::iid, provider.putVoid()))) {
        provider->SetPropertyValue(qvDIPXAxisUnitsVal, Variant(units.units));
        provider->SetPropertyValue(qvDIPXAxisUnitsString, Variant(units.text));
    }
    Variant raw;
    check(axis->GetValuesByArray(raw.put()));
    std::vector<double> values = arrayValues(raw);
    // The pixel values count from 1 and the linearizer from 0. With offset 1 and a binning of 2
    // the centres are 1.5 and 3.5, which less 1 truncate to pixels 0 and 2.
    for (double& value : values) {
        double wavelength = 0.0;
        m_linearizer->PixelToWavelength(kestrola::hw::TruncInt32(value - 1), center, &wavelength);
        value = FromNanometres(units, wavelength);
    }
    int32_t points = 0;
    dataObject->GetDimension(1, &points);
    axis->SetLimits(1, points);
    check(axis->SetValuesByArray(doubleArray(values)));
    // Falling wavelengths are put in rising order together with their data. At least two values
    // are needed to tell a direction, and without a provider the order stays as computed.
    if (provider && values.size() > 1 && values.back() < values.front()) provider->FlipX();
    return S_OK;
}

// Each data object's axis 1 is taken as it stands (no pixel centres): its
// values count pixels from the data's offset.
HRESULT CQVCCDBase::LinearizeResult(IQVResultsObject* result) {
    if (!result) return E_POINTER;
    MonoUnits units;
    // With false, a missing live position gives a centre of 0 rather than the wavelength
    // remembered in the table.
    const double center = PrepareLinearizer(false, &units);
    ComPtr<IQVDataObject> object;
    for (result->GetFirstDataObject(object.put()); object;
         result->GetNextDataObject(object.put())) {
        ComPtr<IQVAxis> axis;
        object->GetAxis(1, axis.put());
        if (!axis) continue;
        ComPtr<IQVDataProvider> provider;
        if (SUCCEEDED(object->QueryInterface(IQVDataProvider::iid, provider.putVoid()))) {
            provider->SetPropertyValue(qvDIPXAxisUnitsVal, Variant(units.units));
            provider->SetPropertyValue(qvDIPXAxisUnitsString, Variant(units.text));
        }
        axis->put_Units(static_cast<qvUnits>(units.units));
        axis->put_Label(BStr(u"Wavelength").get());
        int32_t points = 0, offset = 0;
        object->GetDimension(1, &points);
        object->GetOffset(1, &offset);
        // Limits count both ends: the n points run from 0 to n - 1.
        axis->SetLimits(0, points - 1);
        Variant raw;
        // A failure here leaves the method as a _com_error and ends the walk; objects handled
        // before it keep their wavelengths.
        check(axis->GetValuesByArray(raw.put()));
        std::vector<double> values = arrayValues(raw);
        // Here the data's offset is added and nothing is subtracted: offset 100 and axis value 3
        // ask for pixel 103.
        for (double& value : values) {
            double wavelength = 0.0;
            m_linearizer->PixelToWavelength(kestrola::hw::TruncInt32(offset + value), center,
                                            &wavelength);
            value = FromNanometres(units, wavelength);
        }
        check(axis->SetValuesByArray(doubleArray(values)));
        if (provider && values.size() > 1 && values.back() < values.front()) provider->FlipX();
    }
    return S_OK;
}

HRESULT CQVCCDBase::GetAxisAs(IQVDataObject* dataObject, int32_t whichAxis,
                              qvDataAxisType axisType, IQVAxis** axis) {
    if (!dataObject) return E_POINTER;
    ComPtr<IQVDataProvider> provider;
    // This result becomes the return value at the end. An object without a provider still gets its
    // axis rewritten, while the caller receives the failure code, so a failed return does not mean
    // that nothing changed.
    const HRESULT asked = dataObject->QueryInterface(IQVDataProvider::iid, provider.putVoid());
    if (axisType < qvDATWavelength || axisType > qvDATMicrometers) return E_FAIL;
    // The conversion applies to axis 1 whatever whichAxis says; whichAxis selects just the axis
    // handed back. The result of the linearisation is not passed on.
    if (axisType == qvDATWavelength) {
        LinearizeDataObject(dataObject);
        if (axis) dataObject->GetAxis(whichAxis, axis);
        return asked;
    }
    ComPtr<IQVAxis> target;
    check(dataObject->GetAxis(whichAxis, target.put()));
    if (!target) return E_FAIL;
    int32_t size = 0, offset = 0;
    std::vector<double> values;
    qvUnits units = qvuPixels;
    if (axisType == qvDATPixel) {
        dataObject->GetDimension(whichAxis, &size);
        dataObject->GetOffset(whichAxis, &offset);
        // The binning comes from cached area 1, and a missing area or a binning below 1 counts as
        // 1.
        const auto first = m_areaCache.find(1);
        const int32_t bin = first != m_areaCache.end() && first->second.xBin > 0
                                ? first->second.xBin
                                : 1;
        // In real arithmetic: a client's offset may lie near the integers' end.
        for (int32_t k = 0; k < size; ++k)
            values.push_back(double(offset) + double(k) * bin + (bin - 1) / 2.0);
    } else {
        dataObject->GetDimension(1, &size);
        dataObject->GetOffset(1, &offset);
        int32_t horizontal = 0, vertical = 0;
        GetPixelSpacing(&horizontal, &vertical);
        const bool mm = axisType == qvDATMillimeters;
        // One spacing serves both scales: 260 is 0.026 in millimetres or 26 in micrometres. With
        // offset 2, the third value in millimetres is (2 + 2) * 0.026 = 0.104.
        const double step = mm ? horizontal / 10000.0 : horizontal / 10.0;
        units = mm ? qvuMillimeters : qvuMicrons;
        // Limits count both ends: n values run from 0 to n - 1.
        target->SetLimits(0, size - 1);
        for (int32_t j = 0; j < size; ++j) values.push_back((double(offset) + j) * step);
    }
    check(target->SetValuesByArray(doubleArray(values)));
    target->put_Units(units);
    target->put_Label(BStr(u"Spatial").get());
    if (provider) provider->SetPropertyValue(qvDIPXAxisUnitsVal, Variant(static_cast<int32_t>(units)));
    // The reference passes to the caller, who must release it. With a null pointer the ComPtr
    // releases it here, and the axis has still been rewritten.
    if (axis) *axis = target.detach();
    return asked;
}

HRESULT CQVCCDBase::ApplyResultAxisTypes(IQVResultsObject* result) {
    if (!result) return S_OK;
    ComPtr<IQVDataObject> object;
    // The results of GetAxisAs are ignored, so an object that answers with an error code does not
    // keep the others from being converted. A _com_error thrown by its checks does end the walk.
    for (result->GetFirstDataObject(object.put()); object; result->GetNextDataObject(object.put())) {
        int32_t dimensions = 0;
        object->get_NumberOfDimensions(&dimensions);
        ComPtr<IQVAxis> axis;
        GetAxisAs(object.get(), 1, static_cast<qvDataAxisType>(m_axisDisplayType[0]), axis.put());
        if (dimensions == 2) {
            // Lets go of the first axis before the same pointer receives the second.
            axis.reset();
            GetAxisAs(object.get(), 2, static_cast<qvDataAxisType>(m_axisDisplayType[1]),
                      axis.put());
        }
    }
    return S_OK;
}

HRESULT CQVCCDBase::AssignResultAxes(IQVResultsObject* result) {
    return ApplyResultAxisTypes(result);
}

// ---- linearisation settings ----

void CQVCCDBase::UpdateLinearizerSettings() {
    // With no linearizer yet there is nothing to update: SetupLinearizor and PrepareLinearizer
    // pass on the same mode and coefficients when they create one.
    if (!m_linearizer) return;
    m_linearizer->SetLinearizationMode(m_linearizationMode);
    m_linearizer->SetCoefficients(m_linearizationMode == 1 ? m_hardwareCoefficients
                                                           : m_softwareCoefficients);
}

HRESULT CQVCCDBase::SetLinearizationMode(int32_t mode) {
    // Stored without a range check. The value 1 selects the hardware coefficients, any other the
    // software ones.
    m_linearizationMode = mode;
    UpdateLinearizerSettings();
    return S_OK;
}

HRESULT CQVCCDBase::GetLinearizationMode(int32_t* mode) {
    if (mode) *mode = m_linearizationMode;
    return S_OK;
}

HRESULT CQVCCDBase::SetLinearizationParams(const VARIANT& coefficients) {
    // Accepts an array of 32-bit floats and nothing else; doubles or variants are refused and the
    // former coefficients stay. In mode 1 the new set is stored, but the linearizer goes on with
    // the hardware coefficients.
    if (coefficients.vt != (VT_ARRAY | VT_R4)) return E_FAIL;
    m_softwareCoefficients = Variant(coefficients);
    UpdateLinearizerSettings();
    return S_OK;
}

HRESULT CQVCCDBase::GetLinearizationParams(VARIANT* coefficients) {
    if (!coefficients) return E_POINTER;
    // The caller's VARIANT must be initialised, since whatever it holds is released here.
    com::VariantClear(coefficients);
    return com::VariantCopy(coefficients, &m_softwareCoefficients);
}

// Restarts the walk through the hardware coefficients. The cursor belongs to the engine, so two
// callers walking at once would move each other's position.
HRESULT CQVCCDBase::GetFirstCalibrationCoefficient(float* coefficient) {
    m_calibrationCursor = 0;
    return GetNextCalibrationCoefficient(coefficient);
}

HRESULT CQVCCDBase::GetNextCalibrationCoefficient(float* coefficient) {
    // After five coefficients the end is marked by the value -10000000, not by the return code,
    // which is S_OK throughout.
    if (m_calibrationCursor >= 5) {
        if (coefficient) *coefficient = -10000000.0f;
        return S_OK;
    }
    const std::vector<double> values = arrayValues(m_hardwareCoefficients);
    // The cursor advances even when the pointer is null. A set shorter than five is filled up with
    // 0.
    const size_t at = static_cast<size_t>(m_calibrationCursor++);
    if (coefficient) *coefficient = at < values.size() ? static_cast<float>(values[at]) : 0.0f;
    return S_OK;
}

HRESULT CQVCCDBase::SendFitParameters() {
    // Without a controller there is nothing to send to, and the call still counts as a success.
    if (!m_pController) return S_OK;
    Reported("CQVCCDBase::SendFitParameters", [&] {
        Exchange(qv_std_detector_ccd_set_fit_parameters,
                 {{qv_pid_parameter_value, m_hardwareCoefficients}}, false);
    });
    return S_OK;
}

void CQVCCDBase::ReadLinearizeParams(HKEY key) {
    CQVRegKey sub;
    // A missing key leaves the current mode and coefficients alone. Once the key exists, a missing
    // value does replace the setting, with 0.
    if (os::regOpenKey(key, u"Linearize", sub.Put()) != ERROR_SUCCESS) return;
    const auto mode = QueryRegistryDword(sub.Get(), u"dwMode");
    if (!mode)
        m_Log.Log(kQVTraceLevel, "%s | Failed to get registry value [%s]\n",
                  "CQVCCDBase::ReadLinearizeParams", "dwMode");
    // Only the low 16 bits count: 0x00010001 reads as mode 1.
    m_linearizationMode = mode ? static_cast<int32_t>(*mode & 0xFFFF) : 0;
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_R4, 1, 5);
    for (int32_t i = 1; i <= 5; ++i) {
        // The array runs from 1 to 5 but the names from 0 to 4, so element 1 comes from
        // "strCoeff0" and element 5 from "strCoeff4". SaveLinearizeParams uses the same names, and
        // the two must change together.
        const std::u16string name = u"strCoeff" + std::u16string(1, static_cast<char16_t>(u'0' + i - 1));
        const auto text = QueryRegistryWideText(sub.Get(), name.c_str());
        if (!text)
            m_Log.Log(kQVTraceLevel, "%s | Failed to get registry value [%s]\n",
                      "CQVCCDBase::ReadLinearizeParams", os::utf16ToCp1252(name).c_str());
        const std::string narrow = text ? os::utf16ToCp1252(*text) : std::string();
        // The leading number; "abc" or nothing reads as 0.
        const float value = static_cast<float>(kestrola::hw::crtAtof(narrow));
        com::SafeArrayPutElement(array, &i, &value);
    }
    m_softwareCoefficients = Variant::adoptArray(array, VT_R4);
    // A linearizer made before the load would otherwise keep the former settings.
    UpdateLinearizerSettings();
}

HRESULT CQVCCDBase::SaveLinearizeParams() {
    CQVRegKey key;
    // GetComponentRegistryKey throws when it cannot open the key, and the first save then creates
    // it.
    try {
        GetComponentRegistryKey(key.Put());
    } catch (const _com_error&) {
        CreateComponentRegistryKey(key.Put());
    }
    if (!key)
        ReportError(E_FAIL, QVComponentKeyMessage(m_Name).c_str(),
                    "CQVCCDBase::SaveLinearizeParams");
    CQVRegKey sub;
    // Without the subkey no value can be written, so the failure is reported and the method ends.
    if (const LSTATUS made = os::regCreateKey(key.Get(), u"Linearize", sub.Put());
        made != ERROR_SUCCESS) {
        ReportSaveFailure(made, "CQVCCDBase::SaveLinearizeParams");
        return S_OK;
    }
    // A value the store did not keep is no saved setting.
    LSTATUS failed =
        WriteRegistryDword(sub.Get(), u"dwMode", static_cast<uint32_t>(m_linearizationMode));
    // The coefficients as the linearizer takes them from the set (elements 1
    // to 5, whatever the array's lower bound), so the wavelengths after the
    // next load are the ones computed now.
    CQVCCDCalibration used;
    used.SetCoefficients(m_softwareCoefficients);
    const std::array<float, 5> values = used.Coefficients();
    for (size_t i = 0; i < values.size(); ++i) {
        const std::u16string name = u"strCoeff" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        const LSTATUS written =
            WriteRegistryText(sub.Get(), name.c_str(), CoefficientText(values[i]));
        // Keeps the first failure but goes on writing, so one refused value does not cost the
        // others. The report below receives ERROR_SUCCESS when every write succeeded.
        if (failed == ERROR_SUCCESS) failed = written;
    }
    ReportSaveFailure(failed, "CQVCCDBase::SaveLinearizeParams");
    return S_OK;
}

// ---- coverage and range mode ----

HRESULT CQVCCDBase::GetWavelengthCoverage(double position, int32_t, double* start, double* end) {
    // When the setup fails the return is still S_OK and *start and *end are not written, so
    // callers should give them values beforehand.
    if (FAILED(SetupLinearizor())) return S_OK;
    const MonoUnits units = GetMonoUnits();
    CQVWavelengthTable table;
    m_linearizer->ComputeWavelengths(ToNanometres(units, position), &table);
    const CQVCCDArea& window = m_expSettings.areas.front();
    // Areas count pixels from 1 and the table from 0: origin 1 and size 1024 give first 0 and last
    // 1023.
    const int32_t first = window.xOrigin - 1;
    const int32_t last = first + window.xSize - 1;
    // A pixel outside the table reads as 0 instead of running past its end.
    const auto at = [&](int32_t pixel) {
        return pixel >= 0 && static_cast<size_t>(pixel) < table.size()
                   ? table[static_cast<size_t>(pixel)]
                   : 0.0;
    };
    if (start) *start = FromNanometres(units, at(first));
    if (end) *end = FromNanometres(units, at(last));
    return S_OK;
}

HRESULT CQVCCDBase::CalculateRangeModePositions(double desiredBegin, double desiredEnd,
                                                int32_t pixelOverlap, int32_t* numCovers,
                                                VARIANT* positions) {
    // Set before the first exit, so a failed setup reports no covers.
    if (numCovers) *numCovers = 0;
    const HRESULT setup = SetupLinearizor();
    if (FAILED(setup)) return setup;
    // The window is turned into zero-based chip pixels, both ends included. SetupLinearizor has
    // made sure that the list has a front element.
    const CQVCCDArea& window = m_expSettings.areas.front();
    const int32_t first = window.xOrigin - 1;
    const int32_t last = first + window.xSize - 1;
    // The trimmed window must hold at least one pixel, inside the chip.
    if (pixelOverlap < 0 || pixelOverlap >= window.xSize)
        ReportError(E_INVALIDARG, "pixelOverlap must be from 0 to below the window width",
                    "CQVCCDBase::CalculateRangeModePositions");
    int32_t chipWidth = 0, chipHeight = 0;
    GetChipSize(&chipWidth, &chipHeight);
    if (first < 0 || last >= chipWidth)
        ReportError(E_INVALIDARG, "The first area reaches past the chip",
                    "CQVCCDBase::CalculateRangeModePositions");
    const MonoUnits units = GetMonoUnits();
    double begin = ToNanometres(units, desiredBegin);
    const double finish = ToNanometres(units, desiredEnd);
    // Half the overlap is cut from each end. With an overlap of 20 and a window of pixels 0 to
    // 1023, h is 10 and a cover counts from pixel 10 to 1013.
    const int32_t h = pixelOverlap / 2;
    const std::string rule(86, '=');
    m_Log.Log(kQVTraceLevel, "%s\n[%s] Calculating Covers for [%.2f] to [%.2f]\n%s\n",
              rule.c_str(), "CQVCCDBase::CalculateRangeModePositions", begin, finish,
              rule.c_str());
    double center = begin;
    int32_t steps = 0;
    CQVWavelengthTable table;
    constexpr int kMaxRetries = 50;
    // A centre whose largest wavelength falls inside the chip moves to its
    // smallest wavelength: the caller's centre follows the table.
    const auto compute = [&](double& c, bool& moved) {
        // Recomputes the table until the largest wavelength no longer falls inside the chip,
        // changing the caller's centre on the way. After 50 moves without success it gives up,
        // which ends the whole calculation through failed.
        for (int retry = 0; m_linearizer->ComputeWavelengths(c, &table) == kQVCalibrationMaxInside;
             ++retry) {
            if (retry >= kMaxRetries) return false;
            double minimum = 0.0;
            m_linearizer->ComputeWavelengths(c, &table, &minimum);
            c = minimum;
            moved = true;
        }
        return true;
    };
    const auto at = [&](int32_t pixel) {
        return pixel >= 0 && static_cast<size_t>(pixel) < table.size()
                   ? table[static_cast<size_t>(pixel)]
                   : 0.0;
    };
    std::vector<double> covers;
    bool failed = false;
    do {
        // Starts afresh for each cover, but stays set through the cover's inner loop once a centre
        // has been moved.
        bool moved = false;
        if (!compute(center, moved)) {
            failed = true;
            break;
        }
        // The first two pixels show which way wavelengths run. The near index is the trimmed end
        // with the shorter wavelength, where the cover should begin; the far index is the other
        // end.
        const bool rising = at(0) < at(1);
        const int32_t nearIndex = rising ? first + h : last - h;
        const int32_t farIndex = rising ? last - h : first + h;
        // A first guess. For the first cover the table is centred on begin, so the far end lies
        // about half a window beyond it. For later covers it is the far end of the cover before,
        // which is the new begin, and the loop below shifts it forward.
        center = at(farIndex);
        for (;;) {
            // The limit of 500 steps is shared by all covers of one call, so a very long range can
            // use it up as well as a search that does not settle.
            if (++steps > 500 || !compute(center, moved)) {
                failed = true;
                break;
            }
            // Moves the centre until the near end is at begin or at most 0.01 nm below it, leaving
            // no gap. With begin 500 and the near end at 500.3, d is -0.3 and the centre goes back
            // 0.6; the end then lies near 499.7 and the next step adds about 0.3. A moved centre
            // is accepted for any d from 0 up, as compute could push it back again and again.
            const double d = begin - at(nearIndex);
            if (d < 0)
                center += 2 * d;
            else if (d <= 0.01 || moved)
                break;
            else
                center += d;
        }
        if (failed) break;
        const std::string stars(34, '*');
        m_Log.Log(kQVTraceLevel,
                  "%s\nStart : [%.2f] \t*\nCover CW at [%.2f] :  \t*\nEnd : [%.2f] \t*\n%s\n",
                  stars.c_str(), at(first + h), center, at(last - h), stars.c_str());
        // Covers are returned in the monochromator's units, while begin and the search stay in
        // nanometres.
        covers.push_back(FromNanometres(units, center));
        // The next cover starts at the trimmed far end of this one, so with an overlap of 20
        // neighbouring frames share about 20 pixels. The test comes after the first pass, so at
        // least one cover is tried even when the end lies below the beginning.
        begin = at(farIndex);
    } while (begin <= finish);
    if (failed) {
        m_Log.Log(kQVTraceLevel,
                  "[%s] Unable to appropriately determine range, returning 1 range center of "
                  "requested",
                  "CQVCCDBase::CalculateRangeModePositions");
        // Covers already found are dropped in favour of a single position, and the call still
        // returns S_OK.
        covers.assign(1, (begin + finish) / 2.0);
    }
    if (numCovers) *numCovers = static_cast<int32_t>(covers.size());
    // A caller that wants just the number may pass null. Otherwise the VARIANT must be
    // initialised, because its old content is released before the array is handed over.
    if (positions) {
        com::VariantClear(positions);
        doubleArray(covers).detach(positions);
    }
    return S_OK;
}

// ---- offset correction ----

HRESULT CQVCCDBase::SetAutoCorrect(uint8_t enable) {
    m_autoCorrect = enable;
    return S_OK;
}

HRESULT CQVCCDBase::ResetAutoCorrect() {
    // Makes the next data object the reference for those after it. The mark stays pending while
    // the correction is off, since AutoCorrectResult returns before looking at any data.
    m_autoCorrectReferencePending = 1;
    return S_OK;
}

HRESULT CQVCCDBase::AutoCorrectResult(IQVResultsObject* result) {
    if (!m_autoCorrect || !result) return S_OK;
    ComPtr<IQVDataObject> object;
    // The order of the objects matters: each is shifted to meet the end of the one before it, and
    // the levels carry over from one result to the next.
    for (result->GetFirstDataObject(object.put()); object; result->GetNextDataObject(object.put()))
        CorrectDataObject(object.get());
    return S_OK;
}

int32_t CQVCCDBase::CorrectionMean(IQVDataObject* dataObject, bool fromEnd) const {
    // Half the overlap, the part trimmed from each end of a cover. An overlap below 2 gives a mean
    // of 0 at both ends, so no shift results.
    const int32_t n = m_rangeModePixelOverlap / 2;
    // The mean of the first or the last n values of the first dimension (the
    // first row of an image), read in place by the data's own format (not as
    // if every element were a 32-bit integer, and without a copy of the whole
    // result).
    if (n <= 0) return int32_t{0};
    qvDataObjectDataFormat format{};
    int32_t dimensions = 0;
    check(dataObject->get_DataFormat(&format));
    check(dataObject->get_NumberOfDimensions(&dimensions));
    int32_t size = 0;
    if (dimensions > 0) check(dataObject->GetDimension(1, &size));
    // A negative size counts as empty, which the test below answers with 0. That test also keeps
    // count from being 0 in the final division.
    const uint64_t elements = static_cast<uint64_t>(std::max(size, 0));
    ComPtr<IQVDataProvider> provider;
    check(dataObject->QueryInterface(IQVDataProvider::iid, provider.putVoid()));
    Variant pointer;
    check(provider->GetDataPtr(pointer.put()));
    if (elements == 0 || !pointer.byref) return int32_t{0};
    // No more values are read than the dimension holds. For 1024 values and n = 10, the end mean
    // covers indices 1014 to 1023 and the start mean 0 to 9.
    const uint64_t count = std::min<uint64_t>(elements, static_cast<uint64_t>(n));
    const uint64_t first = fromEnd ? elements - count : 0;
    const auto sum = [&](const auto* values) {
        // Summed in 64 bits, because a few large 32-bit values would already overflow an int32_t.
        int64_t total = 0;
        for (uint64_t i = first; i < first + count; ++i) {
            // Real values count at the 32-bit ends beyond them, no number as 0.
            if constexpr (std::is_floating_point_v<std::remove_cvref_t<decltype(*values)>>)
                total += kestrola::hw::TruncInt32(values[i]);
            else
                total += static_cast<int64_t>(values[i]);
        }
        return total;
    };
    int64_t total = 0;
    switch (format) {
        case qvDFInt8: total = sum(static_cast<const uint8_t*>(pointer.byref)); break;
        case qvDFInt16:
        case qvDFUInt16: total = sum(static_cast<const uint16_t*>(pointer.byref)); break;
        case qvDFUInt:
        case qvDFUInt32: total = sum(static_cast<const uint32_t*>(pointer.byref)); break;
        case qvDFInt32: total = sum(static_cast<const int32_t*>(pointer.byref)); break;
        case qvDFFloat: total = sum(static_cast<const float*>(pointer.byref)); break;
        case qvDFDouble:
        case qvDFLongDouble: total = sum(static_cast<const double*>(pointer.byref)); break;
        default: return int32_t{0};
    }
    // Integer division drops the fraction towards zero: a total of 1007 over 10 values gives 100.
    return static_cast<int32_t>(total / static_cast<int64_t>(count));
}

HRESULT CQVCCDBase::CorrectDataObject(IQVDataObject* dataObject) {
    // The reference object is left unchanged; its end level is what the next object must meet.
    if (m_autoCorrectReferencePending) {
        m_autoCorrectStartLevel = 0;
        m_autoCorrectEndLevel = CorrectionMean(dataObject, true);
        m_autoCorrectReferencePending = 0;
        return S_OK;
    }
    m_autoCorrectStartLevel = CorrectionMean(dataObject, false);
    // Subtracted as unsigned so that extreme levels wrap instead of overflowing a signed integer,
    // which is undefined. With a former end of 1200 and a start of 1150, 50 is added to the
    // object.
    const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(m_autoCorrectEndLevel) -
                                                static_cast<uint32_t>(m_autoCorrectStartLevel));
    check(dataObject->DoOperation(qvAdd, Variant(offset), Variant::missing()));
    // Measured after the shift, so the next object is matched to the corrected data and the
    // offsets build up along the chain. If the addition fails, the exception leaves the former end
    // level in place.
    m_autoCorrectEndLevel = CorrectionMean(dataObject, true);
    return S_OK;
}
