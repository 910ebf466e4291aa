// The index by source of the results object: built by FinalizeResult from
// the store's visible objects, read by the source and by-source walks (both
// cursors shared by all threads).

#include <algorithm>
#include <cstdio>

#include "hardware/QVCommonObjects/data_object_access.h"
#include "hardware/QVCommonObjects/results_object.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

HRESULT CQVResultsObject::FinalizeResult() {
    std::vector<SourceRecord> records;
    for (auto& entry : snapshot()) {
        IQVDataObject* object = entry.second.get();
        if (boolPropertyOf(object, qvDIPHidden)) continue;
        records.push_back(
            {textPropertyOf(object, qvDIPSourceName), cycleOf(object), std::move(entry.second)});
    }
    // Records of one source keep store order.
    std::stable_sort(
        records.begin(), records.end(),
        [](const SourceRecord& a, const SourceRecord& b) { return a.source < b.source; });
    std::vector<std::u16string> sources;
    for (const SourceRecord& record : records)
        if (sources.empty() || sources.back() != record.source) sources.push_back(record.source);

    std::printf("Found %ld sources\n", static_cast<long>(sources.size()));
    std::printf("Found %ld Dataobjects\n", static_cast<long>(records.size()));

    std::lock_guard guard(lock_);
    records_.swap(records);
    sources_.swap(sources);
    sourceCursor_ = sources_.size();
    objectCursor_ = records_.size();
    walkSource_.clear();
    walkStarted_ = false;
    return S_OK;  // the previous index is released with `records` after the lock
}

HRESULT CQVResultsObject::GetFirstDataSource(VARIANT* dataSource) {
    if (!dataSource) return E_INVALIDARG;
    VariantClear(dataSource);
    std::lock_guard guard(lock_);
    if (sources_.empty()) return S_OK;
    sourceCursor_ = 0;
    dataSource->vt = VT_BSTR;
    dataSource->bstrVal = allocBstr(sources_.front());
    return S_OK;
}

HRESULT CQVResultsObject::GetNextDataSource(VARIANT* dataSource) {
    if (!dataSource) return E_INVALIDARG;
    VariantClear(dataSource);
    std::lock_guard guard(lock_);
    if (sourceCursor_ < sources_.size()) ++sourceCursor_;
    if (sourceCursor_ >= sources_.size()) return S_OK;
    dataSource->vt = VT_BSTR;
    dataSource->bstrVal = allocBstr(sources_[sourceCursor_]);
    return S_OK;
}

HRESULT CQVResultsObject::GetSourceCount(int32_t* uniqueSourceCount) {
    if (!uniqueSourceCount) return S_OK;
    std::lock_guard guard(lock_);
    *uniqueSourceCount = static_cast<int32_t>(sources_.size());
    return S_OK;
}

HRESULT CQVResultsObject::GetFirstDataObjectBySource(const VARIANT& dataSource,
                                                     IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    std::u16string source;
    if (!variantText(dataSource, &source)) return S_OK;
    std::lock_guard guard(lock_);
    const auto first = std::lower_bound(
        records_.begin(), records_.end(), source,
        [](const SourceRecord& r, const std::u16string& s) { return r.source < s; });
    objectCursor_ = static_cast<size_t>(first - records_.begin());
    walkSource_ = source;
    walkStarted_ = true;
    // Hidden after indexing: still a record, skipped by the walk.
    for (; objectCursor_ < records_.size() && records_[objectCursor_].source == walkSource_;
         ++objectCursor_) {
        if (!boolPropertyOf(records_[objectCursor_].object.get(), qvDIPHidden))
            return records_[objectCursor_].object.copyTo(dataObj);
    }
    return S_OK;
}

HRESULT CQVResultsObject::GetNextDataObjectBySource(const VARIANT& dataSource,
                                                    IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    *dataObj = nullptr;
    std::u16string source;
    if (!variantText(dataSource, &source)) return S_OK;
    std::lock_guard guard(lock_);
    const auto withinWalk = [&] {
        return objectCursor_ < records_.size() && records_[objectCursor_].source == walkSource_;
    };
    if (!walkStarted_ || source != walkSource_ || !withinWalk()) return S_OK;
    for (++objectCursor_; withinWalk(); ++objectCursor_) {
        if (!boolPropertyOf(records_[objectCursor_].object.get(), qvDIPHidden))
            return records_[objectCursor_].object.copyTo(dataObj);
    }
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
