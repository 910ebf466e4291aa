// The store of the results object: appending, the enumerations, the
// properties, the cycle values, Initialize and Clear, and the data-set reads.

#include "hardware/QVCommonObjects/results_object.h"

#include "hardware/QVCommonObjects/data_object_access.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr int32_t kTraceLevel = 3400;

HRESULT giveObject(const ComPtr<IQVDataObject>& object, IQVDataObject** out) {
    return object.copyTo(out);
}

}  // namespace

CQVResultsObject::CQVResultsObject() {
    rawCursor_ = raw_.end();
    cycleCursor_ = store_.end();
    overlayCursor_ = overlays_.end();
    properties_[qvRPCycleCount] = Variant(int32_t{1});
    log_.Initialize("[CQVResultsObject]");
    log_.Log(kTraceLevel, "CQVResults class constructor");
}

CQVResultsObject::~CQVResultsObject() {
    Clear();
    dataSets_.clear();
    records_.clear();
    sources_.clear();
    properties_.clear();
}

CQVResultsObject::Entries CQVResultsObject::snapshotLocked() const {
    Entries entries;
    entries.reserve(store_.size());
    for (const auto& entry : store_) entries.emplace_back(entry.first, entry.second);
    return entries;
}

CQVResultsObject::Entries CQVResultsObject::snapshot() {
    std::lock_guard guard(lock_);
    return snapshotLocked();
}

CQVResultsObject::DataObjectPtr CQVResultsObject::eraseLocked(Store& store, Store::iterator entry) {
    const Store::iterator next = std::next(entry);
    if (&store == &store_) {
        for (auto& cursor : threadCursors_)
            if (cursor.second == entry) cursor.second = next;
        if (cycleCursor_ == entry) cycleCursor_ = next;
    } else if (rawCursor_ == entry) {
        rawCursor_ = next;
    }
    DataObjectPtr removed = std::move(entry->second);
    store.erase(entry);
    return removed;
}

CQVResultsObject::DataObjectPtr CQVResultsObject::storeLocked(Store& store,
                                                              const std::u16string& identifier,
                                                              IQVDataObject* dataObj,
                                                              int32_t cycle) {
    DataObjectPtr replaced;
    // lower_bound, not find: of several entries under one identifier, find
    // may give any, and it is the earliest that a store of its cycle replaces.
    const auto earliest = store.lower_bound(identifier);
    if (earliest != store.end() && !store.key_comp()(identifier, earliest->first) &&
        cycleOf(earliest->second.get()) == cycle)
        replaced = eraseLocked(store, earliest);
    store.emplace(identifier, DataObjectPtr(dataObj));
    return replaced;
}

CQVDataSet* CQVResultsObject::dataSetLocked(int32_t index) {
    const auto found = dataSets_.find(index);
    return found == dataSets_.end() ? nullptr : found->second.get();
}

CQVDataSet* CQVResultsObject::dataSetAt(int32_t index) {
    std::lock_guard guard(lock_);
    return dataSetLocked(index);
}

HRESULT CQVResultsObject::AppendDataObject(IQVDataObject* dataObj, const VARIANT& dataObjId) {
    if (!dataObj) return E_INVALIDARG;
    const Variant dataSet = propertyOf(dataObj, qvDIPDataSet);
    // The sign is read before the value is made whole: -0.4 is negative, not
    // data set 0.
    double signedValue = 0.0;
    const bool negative = SUCCEEDED(dataSet.toDouble(&signedValue)) && signedValue < 0.0;
    int32_t index = -1;
    if (!dataSet.isEmpty() && !negative && SUCCEEDED(dataSet.toInt32(&index)) && index >= 0) {
        // The copy is made before the data set: an object that cannot be
        // kept leaves no empty data set behind, and the producer hears of it.
        CQVDataSet::Entry entry;
        if (const HRESULT hr = CQVDataSet::Prepare(dataObj, &entry); FAILED(hr)) return hr;
        CQVDataSet* set = nullptr;
        {
            std::lock_guard guard(lock_);
            auto& slot = dataSets_[index];
            if (!slot) slot = std::make_unique<CQVDataSet>(index);
            set = slot.get();
        }
        // Data sets live as long as the results object, so the set may be
        // used without the lock.
        return set->Take(std::move(entry));
    }

    return appendTo(store_, dataObj, dataObjId);
}

HRESULT CQVResultsObject::AppendRawDataObject(IQVDataObject* dataObj, const VARIANT& dataObjId) {
    if (!dataObj) return E_INVALIDARG;
    return appendTo(raw_, dataObj, dataObjId);
}

HRESULT CQVResultsObject::appendTo(Store& store, IQVDataObject* dataObj, const VARIANT& dataObjId) {
    // An identifier that is missing or cannot be made text is the object's
    // Description.
    std::u16string identifier;
    if (isMissing(dataObjId) || !variantText(dataObjId, &identifier))
        identifier = descriptionOf(dataObj);
    const int32_t cycle = cycleOf(dataObj);
    DataObjectPtr replaced;  // released after the lock
    std::lock_guard guard(lock_);
    replaced = storeLocked(store, identifier, dataObj, cycle);
    return S_OK;
}

HRESULT CQVResultsObject::GetFirstDataObject(IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    std::lock_guard guard(lock_);
    const auto cursor = threadCursors_.insert_or_assign(std::this_thread::get_id(), store_.begin());
    if (cursor.first->second != store_.end()) giveObject(cursor.first->second->second, dataObj);
    return S_OK;
}

HRESULT CQVResultsObject::GetNextDataObject(IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    std::lock_guard guard(lock_);
    const auto cursor = threadCursors_.find(std::this_thread::get_id());
    if (cursor == threadCursors_.end() || cursor->second == store_.end()) return S_OK;
    if (++cursor->second != store_.end()) giveObject(cursor->second->second, dataObj);
    return S_OK;
}

HRESULT CQVResultsObject::get_DataObjectCount(int32_t* count) {
    if (!count) return E_POINTER;
    std::lock_guard guard(lock_);
    *count = static_cast<int32_t>(store_.size());
    return S_OK;
}

HRESULT CQVResultsObject::GetDataObjectByIndex(int32_t dataObjectIndex, IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    std::lock_guard guard(lock_);
    if (dataObjectIndex < 1 || static_cast<size_t>(dataObjectIndex) > store_.size()) return S_OK;
    return giveObject(std::next(store_.begin(), dataObjectIndex - 1)->second, dataObj);
}

HRESULT CQVResultsObject::GetDataObjectById(const VARIANT& dataObjId, IQVDataObject** dataObj,
                                            const VARIANT& Cycle) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    int32_t cycle = 1;
    if (!isMissing(Cycle) && FAILED(Variant(Cycle).toInt32(&cycle))) return E_INVALIDARG;
    std::u16string wanted;
    if (!variantText(dataObjId, &wanted)) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    for (const auto& entry : store_) {
        IQVDataObject* object = entry.second.get();
        if (descriptionOf(object) == wanted && cycleOf(object) == cycle)
            return giveObject(entry.second, dataObj);
    }
    return S_OK;
}

HRESULT CQVResultsObject::GetFirstDataObjectByCycle(int32_t cycleNumber, IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    if (cycleNumber <= 0) return S_OK;
    std::lock_guard guard(lock_);
    cycleCursor_ = store_.begin();
    while (cycleCursor_ != store_.end() && cycleOf(cycleCursor_->second.get()) != cycleNumber)
        ++cycleCursor_;
    if (cycleCursor_ != store_.end()) giveObject(cycleCursor_->second, dataObj);
    return S_OK;
}

HRESULT CQVResultsObject::GetNextDataObjectByCycle(int32_t cycleNumber, IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    if (cycleNumber <= 0) return S_OK;
    std::lock_guard guard(lock_);
    if (cycleCursor_ != store_.end()) ++cycleCursor_;
    while (cycleCursor_ != store_.end() && cycleOf(cycleCursor_->second.get()) != cycleNumber)
        ++cycleCursor_;
    if (cycleCursor_ != store_.end()) giveObject(cycleCursor_->second, dataObj);
    return S_OK;
}

HRESULT CQVResultsObject::GetFirstRawDataObject(IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    std::lock_guard guard(lock_);
    rawCursor_ = raw_.begin();
    if (rawCursor_ != raw_.end()) giveObject(rawCursor_->second, dataObj);
    return S_OK;
}

HRESULT CQVResultsObject::GetNextRawDataObject(IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    std::lock_guard guard(lock_);
    if (rawCursor_ == raw_.end()) return S_OK;
    if (++rawCursor_ != raw_.end()) giveObject(rawCursor_->second, dataObj);
    return S_OK;
}

HRESULT CQVResultsObject::put_Description(BSTR newVal) {
    std::u16string text(bstrView(newVal));
    std::lock_guard guard(lock_);
    description_.swap(text);
    return S_OK;
}

HRESULT CQVResultsObject::get_Description(BSTR* description) {
    if (!description) return E_POINTER;
    std::lock_guard guard(lock_);
    *description = allocBstr(description_);
    return S_OK;
}

HRESULT CQVResultsObject::GetProperty(qvResultsProperty whichProperty, VARIANT* propValue) {
    if (!propValue) return E_POINTER;
    std::lock_guard guard(lock_);
    const auto found = properties_.find(whichProperty);
    VariantClear(propValue);
    if (found == properties_.end()) {
        propValue->vt = VT_I4;
        propValue->lVal = 0;
        return S_OK;
    }
    return VariantCopy(propValue, &found->second);
}

HRESULT CQVResultsObject::SetProperty(qvResultsProperty whichProperty, const VARIANT& value) {
    Variant copy(value);
    std::lock_guard guard(lock_);
    std::swap(static_cast<VARIANT&>(properties_[whichProperty]), static_cast<VARIANT&>(copy));
    return S_OK;
}

HRESULT CQVResultsObject::get_CurrentCycle(int32_t* cycle) {
    if (!cycle) return E_POINTER;
    std::lock_guard guard(lock_);
    *cycle = currentCycle_;
    return S_OK;
}

HRESULT CQVResultsObject::put_CurrentCycle(int32_t cycle) {
    std::lock_guard guard(lock_);
    currentCycle_ = cycle;
    return S_OK;
}

HRESULT CQVResultsObject::get_CycleCount(int32_t* count) {
    if (!count) return E_POINTER;
    std::lock_guard guard(lock_);
    int32_t value = 0;
    const auto found = properties_.find(qvRPCycleCount);
    if (found != properties_.end() && FAILED(found->second.toInt32(&value))) value = 0;
    *count = value;
    return S_OK;
}

HRESULT CQVResultsObject::Initialize(const VARIANT& numCycles) {
    if (isMissing(numCycles)) return S_OK;
    int32_t cycles = 0;
    if (FAILED(Variant(numCycles).toInt32(&cycles))) return E_INVALIDARG;
    {
        std::lock_guard guard(lock_);
        cycleCount_ = cycles;
    }
    return SetProperty(qvRPCycleCount, Variant(cycles));
}

HRESULT CQVResultsObject::Clear() {
    Store store;
    Store raw;
    std::map<std::u16string, DataObjectPtr> overlays;
    std::lock_guard guard(lock_);
    store.swap(store_);
    raw.swap(raw_);
    overlays.swap(overlays_);
    threadCursors_.clear();
    rawCursor_ = raw_.end();
    cycleCursor_ = store_.end();
    overlayCursor_ = overlays_.end();
    return S_OK;
}

HRESULT CQVResultsObject::Load(BSTR) {
    return E_NOTIMPL;
}
HRESULT CQVResultsObject::get_FileType(qvSupportedFileType*) {
    return E_NOTIMPL;
}
HRESULT CQVResultsObject::put_FileType(qvSupportedFileType) {
    return E_NOTIMPL;
}
HRESULT CQVResultsObject::AppendResult(IQVResultsObject*) {
    return E_NOTIMPL;
}
HRESULT CQVResultsObject::WriteExperimentInfo(BSTR) {
    return E_NOTIMPL;
}

HRESULT CQVResultsObject::GetFirstDataObjectFromDataSet(int32_t dataSetIdx,
                                                        IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    CQVDataSet* set = dataSetAt(dataSetIdx);
    return set ? set->GetFirst(dataObj) : GetFirstDataObject(dataObj);
}

HRESULT CQVResultsObject::GetNextDataObjectFromDataSet(int32_t dataSetIdx,
                                                       IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    CQVDataSet* set = dataSetAt(dataSetIdx);
    return set ? set->GetNext(dataObj) : GetNextDataObject(dataObj);
}

HRESULT CQVResultsObject::GetDataSetName(int32_t dataSetIdx, double* dsname) {
    if (!dsname) return E_POINTER;
    *dsname = 0.0;
    CQVDataSet* set = dataSetAt(dataSetIdx);
    if (!set) return S_OK;
    ComPtr<IQVDataObject> first;
    set->GetFirst(first.put());
    // A name that is no number reads as 0.0, like a missing one.
    const Variant name = propertyOf(first.get(), qvDIPDataSetName);
    double value = 0.0;
    if (!name.isEmpty() && SUCCEEDED(name.toDouble(&value))) *dsname = value;
    return S_OK;
}

std::vector<CQVDataSet*> CQVResultsObject::dataSetsOneToCount() {
    std::lock_guard guard(lock_);
    std::vector<CQVDataSet*> sets;
    const int32_t count = static_cast<int32_t>(dataSets_.size());
    for (int32_t index = 1; index <= count; ++index)
        if (CQVDataSet* set = dataSetLocked(index)) sets.push_back(set);
    return sets;
}

}  // namespace QVCOMMONOBJECTSLib
