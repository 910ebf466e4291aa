#include "hardware/QVCommonObjects/results_data_set.h"

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/data_object_access.h"
#include "platform/com/class_registry.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

namespace {

// Copied onto a copy in this order.
constexpr qvDataItemProperty kCopiedProperties[] = {
    qvDIPSignalIndex, qvDIPDescription, qvDIPSourceName,        qvDIPDataSet,
    qvDIPDataSetName, qvDIPSampleIndex, qvDIPSampleID,          qvDIPAcqFailed,
    qvDIPAcqCount,    qvDIPAcqStdError, qvDIPSCDMaxSignalLimit,
};

struct AxisProperties {
    qvDataItemProperty label, unitsValue, unitsText;
};
constexpr AxisProperties kAxes[] = {
    {qvDIPXAxisLabel, qvDIPXAxisUnitsVal, qvDIPXAxisUnitsString},
    {qvDIPYAxisLabel, qvDIPYAxisUnitsVal, qvDIPYAxisUnitsString},
    {qvDIPZAxisLabel, qvDIPZAxisUnitsVal, qvDIPZAxisUnitsString},
    {qvDIPTAxisLabel, qvDIPTAxisUnitsVal, qvDIPTAxisUnitsString},
};

void copyProperty(IQVDataObject* from, IQVDataProvider* to, qvDataItemProperty property) {
    to->SetPropertyValue(property, propertyOf(from, property));
}

// A new axis with the limits, values, label and units of `shared`.
HRESULT axisLike(IQVAxis* shared, ComPtr<IQVAxis>* made) {
    ComPtr<IQVAxis> axis;
    if (const HRESULT hr = createInstance(kAxisInterfaceProgId, &axis); FAILED(hr)) return hr;
    if (!axis) return E_FAIL;
    int32_t min = 0, max = 0;
    if (const HRESULT hr = shared->GetLimits(&min, &max); FAILED(hr)) return hr;
    if (const HRESULT hr = axis->SetLimits(min, max); FAILED(hr)) return hr;
    Variant values;
    if (const HRESULT hr = shared->GetValuesByArray(values.put()); FAILED(hr)) return hr;
    if ((values.vt & VT_ARRAY) && values.parray) {
        if (const HRESULT hr = axis->SetValuesByArray(values); FAILED(hr)) return hr;
    }
    BStr label;
    if (SUCCEEDED(shared->get_Label(label.put()))) axis->put_Label(label.get());
    qvUnits units = qvuUndefined;
    if (SUCCEEDED(shared->get_Units(&units))) axis->put_Units(units);
    *made = std::move(axis);
    return S_OK;
}

}  // namespace

HRESULT CQVDataSet::copyOf(IQVDataObject* dataObj, const std::u16string& key,
                           ComPtr<IQVDataObject>* made) {
    ComPtr<IQVDataObject> copy;
    if (const HRESULT hr = dataObj->MakeCopy(copy.put()); FAILED(hr)) return hr;
    if (!copy) return E_FAIL;
    auto provider = copy.as<IQVDataProvider>();
    if (!provider) return E_NOINTERFACE;
    // The copy made by MakeCopy shares the appended object's axes; the
    // producer may go on changing those, so the copy takes axes of its own.
    int32_t dimensions = 0;
    copy->get_NumberOfDimensions(&dimensions);
    for (int32_t dimension = 1; dimension <= dimensions; ++dimension) {
        ComPtr<IQVAxis> shared;
        if (FAILED(copy->GetAxis(dimension, shared.put())) || !shared) continue;
        ComPtr<IQVAxis> own;
        if (const HRESULT hr = axisLike(shared.get(), &own); FAILED(hr)) return hr;
        if (const HRESULT hr = provider->SetAxis(dimension, own.get(), 0); FAILED(hr)) return hr;
    }
    provider->put_Description(BStr(key).get());
    for (const qvDataItemProperty property : kCopiedProperties)
        copyProperty(dataObj, provider.get(), property);
    for (const AxisProperties& axis : kAxes) {
        if (propertyOf(dataObj, axis.label).isEmpty()) continue;
        copyProperty(dataObj, provider.get(), axis.label);
        // The X axis takes a units value only when one was given.
        if (axis.label != qvDIPXAxisLabel || intPropertyOf(dataObj, axis.unitsValue) != 0)
            copyProperty(dataObj, provider.get(), axis.unitsValue);
        copyProperty(dataObj, provider.get(), axis.unitsText);
    }
    *made = std::move(copy);
    return S_OK;
}

HRESULT CQVDataSet::Prepare(IQVDataObject* dataObj, Entry* entry) {
    if (!dataObj || !entry) return E_INVALIDARG;
    entry->key = descriptionOf(dataObj);
    entry->merge = intPropertyOf(dataObj, qvDIPAcqCount, 0) < 1;
    if (entry->merge) {
        entry->object = ComPtr<IQVDataObject>(dataObj);
        return S_OK;
    }
    return copyOf(dataObj, entry->key, &entry->object);
}

HRESULT CQVDataSet::Take(Entry entry) {
    if (entry.merge) {
        ComPtr<IQVDataObject> target;
        {
            std::lock_guard guard(lock_);
            // The first listed object with the key.
            const auto found = objects_.lower_bound(entry.key);
            if (found == objects_.end() || found->first != entry.key) {
                objects_.emplace(entry.key, std::move(entry.object));
                cursors_[std::this_thread::get_id()] = objects_.begin();
                return S_OK;
            }
            target = found->second;
        }
        // An accumulation the first object refuses is said to the producer;
        // the first object then keeps its own signal index.
        auto provider = target.as<IQVDataProvider>();
        if (!provider) return E_NOINTERFACE;
        if (const HRESULT hr = provider->AppendDataObject(entry.object.get()); FAILED(hr))
            return hr;
        copyProperty(entry.object.get(), provider.get(), qvDIPSignalIndex);
        return S_OK;
    }
    std::lock_guard guard(lock_);
    objects_.emplace(entry.key, std::move(entry.object));
    cursors_[std::this_thread::get_id()] = objects_.begin();
    return S_OK;
}

HRESULT CQVDataSet::Add(IQVDataObject* dataObj) {
    Entry entry;
    if (const HRESULT hr = Prepare(dataObj, &entry); FAILED(hr)) return hr;
    return Take(std::move(entry));
}

HRESULT CQVDataSet::GetFirst(IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    std::lock_guard guard(lock_);
    const auto cursor = cursors_.insert_or_assign(std::this_thread::get_id(), objects_.begin());
    *dataObj = nullptr;
    if (cursor.first->second != objects_.end()) cursor.first->second->second.copyTo(dataObj);
    return S_OK;
}

HRESULT CQVDataSet::GetNext(IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    std::lock_guard guard(lock_);
    const auto cursor = cursors_.find(std::this_thread::get_id());
    if (cursor == cursors_.end() || cursor->second == objects_.end()) return S_OK;
    if (++cursor->second != objects_.end()) cursor->second->second.copyTo(dataObj);
    return S_OK;
}

std::vector<ComPtr<IQVDataObject>> CQVDataSet::objects() {
    std::lock_guard guard(lock_);
    std::vector<ComPtr<IQVDataObject>> listed;
    listed.reserve(objects_.size());
    for (const auto& entry : objects_) listed.push_back(entry.second);
    return listed;
}

ComPtr<IQVDataObject> CQVDataSet::first() {
    std::lock_guard guard(lock_);
    return objects_.empty() ? nullptr : objects_.begin()->second;
}

}  // namespace QVCOMMONOBJECTSLib
