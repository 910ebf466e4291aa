#include "hardware/QVCommonObjects/results_data_set.h"

#include "hardware/QVCommonObjects/data_object_access.h"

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

}  // namespace

HRESULT CQVDataSet::copyOf(IQVDataObject* dataObj, const std::u16string& key,
                           ComPtr<IQVDataObject>* made) {
    ComPtr<IQVDataObject> copy;
    if (const HRESULT hr = dataObj->MakeCopy(copy.put()); FAILED(hr)) return hr;
    if (!copy) return E_FAIL;
    auto provider = copy.as<IQVDataProvider>();
    if (!provider) return E_NOINTERFACE;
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

HRESULT CQVDataSet::Add(IQVDataObject* dataObj) {
    if (!dataObj) return E_INVALIDARG;
    const std::u16string key = descriptionOf(dataObj);
    const int32_t acquisitions = intPropertyOf(dataObj, qvDIPAcqCount, 0);

    if (acquisitions < 1) {
        ComPtr<IQVDataObject> target;
        {
            std::lock_guard guard(lock_);
            const auto found = objects_.find(key);
            if (found == objects_.end()) {
                objects_.emplace(key, ComPtr<IQVDataObject>(dataObj));
                cursors_[std::this_thread::get_id()] = objects_.begin();
                return S_OK;
            }
            target = found->second;
        }
        if (auto provider = target.as<IQVDataProvider>()) {
            provider->AppendDataObject(dataObj);
            copyProperty(dataObj, provider.get(), qvDIPSignalIndex);
        }
        return S_OK;
    }

    ComPtr<IQVDataObject> copy;
    if (const HRESULT hr = copyOf(dataObj, key, &copy); FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    objects_.emplace(key, std::move(copy));
    cursors_[std::this_thread::get_id()] = objects_.begin();
    return S_OK;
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
