#include "hardware/QVCommonObjects/axis_object.h"

#include <algorithm>
#include <new>

#include "hardware/QVCommonObjects/array_elements.h"
#include "hardware/QVSystemLib/qv_type_library.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr int32_t kTraceLevel = 3400;

}  // namespace

CQVAxisObject::CQVAxisObject() {
    log_.Initialize("[CQVAxisObject]");
}

CQVAxisObject::~CQVAxisObject() {
    discardValues();
}

void CQVAxisObject::discardValues() {
    if (values_) SafeArrayDestroy(values_);
    values_ = nullptr;
}

HRESULT CQVAxisObject::SetLimits(int32_t min, int32_t max) {
    const int64_t count = int64_t{max} - int64_t{min} + 1;
    std::lock_guard guard(lock_);
    min_ = min;
    max_ = max;
    // Limits the wrong way round leave a count of 0 or less and no values,
    // however far apart they are.
    count_ = count > INT32_MAX ? 0 : static_cast<int32_t>(std::max<int64_t>(count, INT32_MIN));
    discardValues();
    if (count_ <= 0) return S_OK;
    values_ = SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(count_));
    if (!values_) return S_OK;  // too large for memory: the axis holds no values
    auto* data = static_cast<double*>(values_->pvData);
    for (int32_t i = 0; i < count_; ++i) data[i] = double(min) + i;
    return S_OK;
}

HRESULT CQVAxisObject::GetLimits(int32_t* min, int32_t* max) {
    if (!min || !max) return E_POINTER;
    std::lock_guard guard(lock_);
    *min = min_;
    *max = max_;
    return S_OK;
}

HRESULT CQVAxisObject::SetValue(int32_t index, const VARIANT& value) {
    Variant number;
    HRESULT hr = VariantChangeType(&number, &value, 0, VT_R8);
    std::lock_guard guard(lock_);
    if (index < min_ || index > max_) return E_FAIL;
    if (FAILED(hr)) return hr;
    hr = SafeArrayPutElement(values_, &index, &number.dblVal);
    if (FAILED(hr))
        log_.Log(kTraceLevel, "%s:Err[%l] Failed to Put Element into Axis Index[%l] Value[%l]\n",
                 "CQVAxisObject::SetValue", hr, index, number.dblVal);
    return hr;
}

HRESULT CQVAxisObject::GetValue(int32_t index, VARIANT* value) {
    if (!value) return E_POINTER;
    std::lock_guard guard(lock_);
    if (index < min_ || index > max_) return E_FAIL;
    double element = 0;
    const HRESULT hr = SafeArrayGetElement(values_, &index, &element);
    if (FAILED(hr)) {
        log_.Log(kTraceLevel, "%s:Err[%l] Failed to Get Element from Axis Index[%l]\n",
                 "CQVAxisObject::GetValue", hr, index);
        return hr;
    }
    VariantClear(value);
    value->vt = VT_R8;
    value->dblVal = element;
    return S_OK;
}

HRESULT CQVAxisObject::SetValuesByArray(const VARIANT& value) {
    if (!(value.vt & VT_ARRAY)) return E_INVALIDARG;
    SAFEARRAY* given =
        (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
    if (!given || given->cDims != 1) return E_INVALIDARG;
    // Reads take the values as doubles, so an array of another element type
    // is converted here rather than read past its end later.
    SAFEARRAY* copy = nullptr;
    const HRESULT hr = copyAsDoubleVector(given, &copy);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_INVALIDARG;
    std::lock_guard guard(lock_);
    // A count below 0 (limits the wrong way round) matches no array.
    if (count_ < 0 || given->bounds[0].cElements != static_cast<uint32_t>(count_)) {
        SafeArrayDestroy(copy);
        return E_INVALIDARG;
    }
    discardValues();
    values_ = copy;
    return S_OK;
}

HRESULT CQVAxisObject::GetValuesByArray(VARIANT* value) {
    if (!value) return E_POINTER;
    SAFEARRAY* copy = nullptr;
    {
        std::lock_guard guard(lock_);
        const HRESULT hr = SafeArrayCopy(values_, &copy);
        if (FAILED(hr)) return hr;
    }
    VariantClear(value);
    value->vt = VT_ARRAY | VT_R8;
    value->parray = copy;
    return S_OK;
}

HRESULT CQVAxisObject::GetIndexNearestValue(const VARIANT&, int32_t* index) {
    if (!index) return E_POINTER;
    return S_OK;
}

HRESULT CQVAxisObject::put_Label(BSTR newVal) {
    BStr copy;
    if (newVal) copy = BStr(bstrView(newVal));
    std::lock_guard guard(lock_);
    std::swap(label_, copy);
    return S_OK;
}

HRESULT CQVAxisObject::get_Label(BSTR* label) {
    if (!label) return E_POINTER;
    std::lock_guard guard(lock_);
    *label = label_.copy();
    return S_OK;
}

HRESULT CQVAxisObject::put_Units(qvUnits newVal) {
    std::lock_guard guard(lock_);
    units_ = newVal;
    return S_OK;
}

HRESULT CQVAxisObject::get_Units(qvUnits* units) {
    if (!units) return E_POINTER;
    std::lock_guard guard(lock_);
    *units = units_;
    return S_OK;
}

HRESULT CQVAxisObject::DumpToFile(BSTR FileName) {
    if (SysStringLen(FileName) != 0) return S_OK;
    std::lock_guard guard(lock_);
    log_.Log(kTraceLevel, "Axis Dump\n=========\n");
    log_.LogWide(kTraceLevel, u"Label: %s\n", label_.view());
    log_.Log(kTraceLevel, "Min[%i] Max [%i]\n", min_, max_);
    const auto* data = values_ ? static_cast<const double*>(values_->pvData) : nullptr;
    const uint64_t count = values_ ? safeArrayElementCount(values_) : 0;
    for (uint64_t i = 0; data && i < count; ++i)
        log_.Log(kTraceLevel, "Data Point#[%i] -->Axis Val:[%.4f]\n", i, data[i]);
    return S_OK;
}

CQVAxisInterface::CQVAxisInterface() : axis_(new (std::nothrow) CQVAxisObject) {}

const InterfaceInfo& CQVAxisInterface::dispatchInfo() {
    return infoOf<IQVAxis>();
}

template <class Call>
HRESULT CQVAxisInterface::forward(Call call) {
    return axis_ ? call(*axis_) : E_POINTER;
}

HRESULT CQVAxisInterface::SetLimits(int32_t min, int32_t max) {
    return forward([&](CQVAxisObject& a) { return a.SetLimits(min, max); });
}

HRESULT CQVAxisInterface::GetLimits(int32_t* min, int32_t* max) {
    return forward([&](CQVAxisObject& a) { return a.GetLimits(min, max); });
}

HRESULT CQVAxisInterface::SetValue(int32_t index, VARIANT value) {
    return forward([&](CQVAxisObject& a) { return a.SetValue(index, value); });
}

HRESULT CQVAxisInterface::GetValue(int32_t index, VARIANT* value) {
    return forward([&](CQVAxisObject& a) { return a.GetValue(index, value); });
}

HRESULT CQVAxisInterface::SetValuesByArray(VARIANT value) {
    return forward([&](CQVAxisObject& a) { return a.SetValuesByArray(value); });
}

HRESULT CQVAxisInterface::GetValuesByArray(VARIANT* value) {
    return forward([&](CQVAxisObject& a) { return a.GetValuesByArray(value); });
}

HRESULT CQVAxisInterface::GetIndexNearestValue(VARIANT value, int32_t* index) {
    return forward([&](CQVAxisObject& a) { return a.GetIndexNearestValue(value, index); });
}

HRESULT CQVAxisInterface::put_Label(BSTR newVal) {
    return forward([&](CQVAxisObject& a) { return a.put_Label(newVal); });
}

HRESULT CQVAxisInterface::get_Label(BSTR* Label) {
    return forward([&](CQVAxisObject& a) { return a.get_Label(Label); });
}

HRESULT CQVAxisInterface::put_Units(qvUnits newVal) {
    return forward([&](CQVAxisObject& a) { return a.put_Units(newVal); });
}

HRESULT CQVAxisInterface::get_Units(qvUnits* type) {
    return forward([&](CQVAxisObject& a) { return a.get_Units(type); });
}

HRESULT CQVAxisInterface::DumpToFile(BSTR FileName) {
    return forward([&](CQVAxisObject& a) { return a.DumpToFile(FileName); });
}

}  // namespace QVCOMMONOBJECTSLib
