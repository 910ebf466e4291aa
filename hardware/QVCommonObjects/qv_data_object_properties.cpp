// The data object's axes, its property bag and its event markers.

#include "hardware/QVCommonObjects/qv_data_object.h"

#include <algorithm>

#include "hardware/QVCommonObjects/array_elements.h"
#include "platform/com/class_registry.h"
#include "platform/os/log.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using com::ComPtr;
using com::Variant;
using com::VARIANT;

namespace {

struct AxisProperty {
    int32_t dimension;
    enum Kind { label, unitsValue, unitsText } kind;
};

// The label and units properties of the X, Y, Z and T axes.
std::optional<AxisProperty> AxisPropertyOf(int32_t property) {
    if (property < qvDIPXAxisLabel || property > qvDIPTAxisUnitsString) return std::nullopt;
    const int32_t offset = property - qvDIPXAxisLabel;
    return AxisProperty{offset / 3 + 1, static_cast<AxisProperty::Kind>(offset % 3)};
}

// The label an axis gets when its units are set (`forSetting`), or that a
// label property reads for the axis's units.
const char16_t* LabelOfUnits(int32_t units, bool forSetting) {
    switch (units) {
        case qvuMillimeters:
        case qvuMicrons:
        case qvuPixels:
            return u"Spatial";
        case qvuNanometers:
        case qvuAngstroms:
            return u"Wavelength";
        case qvuWavenumbers:
        case qvuElectronVolts:
            return u"Energy";
        case qvuDeltaWavenumbers:
            return u"Relative cm-1";
        case qvuNanoseconds:
        case qvuMicroseconds:
        case qvuMilliseconds:
        case qvuSeconds:
        case qvuMinutes:
        case qvuHours:
            return u"Time";
        case qvuVolts:
        case qvuMillivolts:
        case qvuMicrovolts:
            return u"Voltage";
        case qvuAmperes:
        case qvuMilliAmps:
        case qvuMicroAmps:
            return u"Current";
        case qvuCounts:
        case qvuCountsPerSecond:
            return u"Intensity";
        case qvuDegreesCelcius:
        case qvuDegreesFahrenheit:
            return u"Temperature";
        case qvuSample:
        case qvuCell:
            return u"Index";
        case qvuPosition:
            return forSetting ? u"Index" : u"Default Axis";
        default:
            return forSetting ? u"DO: LABEL ME!" : u"Default Axis";
    }
}

}  // namespace

void CQVDataObject::ReleaseAxes() {
    m_Axes.clear();
}

ComPtr<IQVAxis> CQVDataObject::AxisOf(int32_t dimension) {
    ComPtr<IQVAxis> axis;
    GetAxis(dimension, axis.put());
    return axis;
}

HRESULT CQVDataObject::GetAxis(int32_t whichDimension, IQVAxis** axis) {
    if (!axis) return E_POINTER;
    *axis = nullptr;
    Lock lock(m_Lock);
    if (whichDimension < 1 || whichDimension > m_NumberOfDimensions) return S_OK;
    if (auto found = m_Axes.find(whichDimension); found != m_Axes.end())
        return found->second.copyTo(axis);
    ComPtr<IQVAxis> created;
    if (FAILED(com::createInstance(kAxisInterfaceProgId, &created)) || !created) return S_OK;
    created->SetLimits(0, m_Dims[static_cast<size_t>(whichDimension - 1)] - 1);
    com::BStr label(u"Default Axis");
    created->put_Label(label.get());
    SetAxis(whichDimension, created.get(), 1);
    return created.copyTo(axis);
}

HRESULT CQVDataObject::SetAxis(int32_t whichDimension, IQVAxis* axis, int32_t) {
    if (!axis) return E_POINTER;
    Lock lock(m_Lock);
    // No exception leaves the interface: the object stays usable, its
    // dimension then gets a default axis again.
    try {
        ComPtr<IQVAxis> held(axis);
        m_Axes.erase(whichDimension);
        m_Axes.emplace(whichDimension, std::move(held));
    } catch (...) {
        kestrola::os::log(kestrola::os::LogLevel::debug, "QVCommonObjects",
                          "### Caught Exception on Axis Map in DataObject ###\n");
    }
    return S_OK;
}

std::vector<double> CQVDataObject::AxisValues(int32_t dimension) {
    std::vector<double> values;
    ComPtr<IQVAxis> axis = AxisOf(dimension);
    if (!axis) return values;
    Variant array;
    if (FAILED(axis->GetValuesByArray(array.put())) || !(array.vt & VT_ARRAY) || !array.parray)
        return values;
    values.resize(static_cast<size_t>(com::safeArrayElementCount(array.parray)));
    for (size_t i = 0; i < values.size(); ++i)
        if (FAILED(com::safeArrayElementAsDouble(array.parray, i, &values[i]))) values[i] = 0;
    return values;
}

void CQVDataObject::SetAxisValues(int32_t dimension, const std::vector<double>& values) {
    ComPtr<IQVAxis> axis = AxisOf(dimension);
    if (!axis) return;
    com::SAFEARRAY* array =
        com::SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(values.size()));
    if (!array) return;
    std::copy(values.begin(), values.end(), static_cast<double*>(array->pvData));
    axis->SetValuesByArray(Variant::adoptArray(array, VT_R8));
}

void CQVDataObject::CopyAxisFrom(CQVDataObject& other, int32_t dimension) {
    ComPtr<IQVAxis> theirs = other.AxisOf(dimension);
    ComPtr<IQVAxis> mine = AxisOf(dimension);
    if (!theirs || !mine) return;
    Variant values;
    if (SUCCEEDED(theirs->GetValuesByArray(values.put()))) mine->SetValuesByArray(values);
    qvUnits units = qvuUndefined;
    if (SUCCEEDED(theirs->get_Units(&units))) mine->put_Units(units);
    com::BStr label;
    if (SUCCEEDED(theirs->get_Label(label.put()))) mine->put_Label(label.get());
}

void CQVDataObject::GiveSourceNameTo(CQVDataObject& other) {
    auto found = m_Properties.find(qvDIPSourceName);
    if (found == m_Properties.end() || &other == this) return;
    const Variant source = found->second;
    other.SetPropertyValue(qvDIPSourceName, source);
}

bool CQVDataObject::HasProperty(int32_t property) const {
    auto found = m_Properties.find(property);
    return found != m_Properties.end() && found->second.vt != VT_EMPTY;
}

HRESULT CQVDataObject::SetPropertyValue(qvDataItemProperty property, const VARIANT& value) {
    Lock lock(m_Lock);
    if (auto axisProperty = AxisPropertyOf(property);
        axisProperty && axisProperty->kind != AxisProperty::unitsText) {
        ComPtr<IQVAxis> axis = AxisOf(axisProperty->dimension);
        if (axisProperty->kind == AxisProperty::label) {
            if (axis) {
                com::BStr label;
                if (value.vt == VT_BSTR) label = com::BStr(com::bstrView(value.bstrVal));
                return axis->put_Label(label.get());
            }
            m_Properties.emplace(property, Variant(value));
            return S_OK;
        }
        int32_t units = 0;
        const HRESULT hr = Variant(value).toInt32(&units);
        if (FAILED(hr)) return hr;
        if (axis)
            axis->put_Units(static_cast<qvUnits>(units));
        else
            m_Properties.emplace(property, Variant(units));
        if (axis) {
            com::BStr label(LabelOfUnits(units, true));
            axis->put_Label(label.get());
        }
        return S_OK;
    }
    if (property == qvDIPFlippedX || property == qvDIPOperandUsed) {
        bool flag = false;
        const HRESULT hr = Variant(value).toBool(&flag);
        if (FAILED(hr)) return hr;
        (property == qvDIPFlippedX ? m_Flipped : m_OperandUsed) = flag;
        // Each use as an operand reads its rows from the first again.
        if (property == qvDIPOperandUsed) m_RowReadOut = -1;
        return S_OK;
    }
    m_Properties.erase(property);
    Variant copy;
    const HRESULT hr = com::VariantCopy(&copy, &value);
    if (FAILED(hr)) return hr;
    m_Properties.emplace(property, std::move(copy));
    return S_OK;
}

HRESULT CQVDataObject::GetPropertyValue(qvDataItemProperty property, VARIANT* value) {
    if (!value) return E_POINTER;
    com::VariantInit(value);
    Lock lock(m_Lock);
    auto stored = [&]() -> HRESULT {
        auto found = m_Properties.find(property);
        return found == m_Properties.end() ? S_OK : com::VariantCopy(value, &found->second);
    };
    if (auto axisProperty = AxisPropertyOf(property)) {
        ComPtr<IQVAxis> axis = AxisOf(axisProperty->dimension);
        if (!axis) return stored();
        qvUnits units = qvuUndefined;
        axis->get_Units(&units);
        switch (axisProperty->kind) {
            case AxisProperty::label:
                Variant(LabelOfUnits(units, false)).detach(value);
                return S_OK;
            case AxisProperty::unitsValue:
                value->vt = VT_I4;
                value->lVal = units;
                return S_OK;
            case AxisProperty::unitsText: {
                ComPtr<IQVConverter> converter;
                if (FAILED(com::createInstance(kConverterInterfaceProgId, &converter)) ||
                    !converter)
                    return S_OK;
                com::BStr text;
                if (SUCCEEDED(converter->GetStringFromUnits(units, text.put()))) {
                    value->vt = VT_BSTR;
                    value->bstrVal = text.detach();
                }
                return S_OK;
            }
        }
    }
    switch (property) {
        case qvDIPFlippedX:
            value->vt = VT_BOOL;
            value->boolVal = m_Flipped ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case qvDIPTotalAccumulations:
            value->vt = VT_I4;
            value->lVal = m_AccumulationCount;
            return S_OK;
        case qvDIPCurrentAccumulation:
            value->vt = VT_I4;
            value->lVal = m_AccumulationIndex;
            return S_OK;
        case qvDIPOperandUsed:
            return S_OK;
        default:
            return stored();
    }
}

HRESULT CQVDataObject::GetFirstProperty(qvDataItemProperty* property, VARIANT* value) {
    if (!property || !value) return E_POINTER;
    com::VariantInit(value);
    *property = qvDIPUndefined;
    Lock lock(m_Lock);
    m_PropertyCursor.reset();
    m_PropertiesEnded = m_Properties.empty();
    if (m_PropertiesEnded) return S_OK;
    auto first = m_Properties.begin();
    m_PropertyCursor = first->first;
    *property = static_cast<qvDataItemProperty>(first->first);
    return com::VariantCopy(value, &first->second);
}

HRESULT CQVDataObject::GetNextProperty(qvDataItemProperty* property, VARIANT* value) {
    if (!property || !value) return E_POINTER;
    com::VariantInit(value);
    *property = qvDIPUndefined;
    Lock lock(m_Lock);
    if (m_PropertiesEnded || !m_PropertyCursor) return S_OK;
    auto next = m_Properties.upper_bound(*m_PropertyCursor);
    if (next == m_Properties.end()) {
        m_PropertiesEnded = true;
        return S_OK;
    }
    m_PropertyCursor = next->first;
    *property = static_cast<qvDataItemProperty>(next->first);
    return com::VariantCopy(value, &next->second);
}

HRESULT CQVDataObject::SetEventMarker(const VARIANT& eventInfo) {
    Lock lock(m_Lock);
    Variant copy;
    const HRESULT hr = com::VariantCopy(&copy, &eventInfo);
    if (FAILED(hr)) return hr;
    m_EventMarkers[{m_AccumulationIndex, m_CurrentDataPointIndex}] = std::move(copy);
    return S_OK;
}

HRESULT CQVDataObject::GetEventMarker(VARIANT* eventInfo, int32_t dataIndex, int32_t accumulation) {
    if (!eventInfo) return E_POINTER;
    com::VariantInit(eventInfo);
    Lock lock(m_Lock);
    auto found = m_EventMarkers.find({accumulation, dataIndex});
    return found == m_EventMarkers.end() ? S_OK : com::VariantCopy(eventInfo, &found->second);
}

HRESULT CQVDataObject::GetFirstEventMarker(VARIANT* eventInfo, int32_t* dataPointIndex,
                                           int32_t* accumulation) {
    if (!eventInfo || !dataPointIndex || !accumulation) return E_POINTER;
    com::VariantInit(eventInfo);
    *dataPointIndex = -1;
    *accumulation = -1;
    Lock lock(m_Lock);
    m_MarkerCursor.reset();
    if (m_EventMarkers.empty()) return S_OK;
    auto first = m_EventMarkers.begin();
    m_MarkerCursor = first->first;
    *accumulation = first->first.first;
    *dataPointIndex = first->first.second;
    return com::VariantCopy(eventInfo, &first->second);
}

HRESULT CQVDataObject::GetNextEventMarker(VARIANT* eventInfo, int32_t* dataPointIndex,
                                          int32_t* accumulation) {
    if (!eventInfo || !dataPointIndex || !accumulation) return E_POINTER;
    com::VariantInit(eventInfo);
    *dataPointIndex = -1;
    *accumulation = -1;
    Lock lock(m_Lock);
    if (!m_MarkerCursor) return S_OK;
    auto next = m_EventMarkers.upper_bound(*m_MarkerCursor);
    if (next == m_EventMarkers.end()) {
        m_MarkerCursor.reset();
        return S_OK;
    }
    m_MarkerCursor = next->first;
    *accumulation = next->first.first;
    *dataPointIndex = next->first.second;
    return com::VariantCopy(eventInfo, &next->second);
}

HRESULT CQVDataObject::ClearEventMarkers() {
    Lock lock(m_Lock);
    m_EventMarkers.clear();
    m_MarkerCursor.reset();
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
