// Combining and copying results: gluing and accumulating another result's
// objects into their own partners, grouping processed lifetime objects under
// one leading object, and copying the store into a new results object.

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/data_object_access.h"
#include "hardware/QVCommonObjects/results_object.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr int32_t kGlueTraceLevel = 1;
constexpr int32_t kTraceLevel = 3400;

int16_t shortPropertyOf(IQVDataObject* object, qvDataItemProperty property) {
    Variant value = propertyOf(object, property);
    if (value.isEmpty() || FAILED(value.changeType(VT_I2))) return 0;
    return value.iVal;
}

}  // namespace

CQVResultsObject::DataObjectPtr CQVResultsObject::partnerOf(IQVDataObject* other,
                                                            std::u16string* key) {
    *key = descriptionOf(other);
    int32_t cycle = 0;
    {
        std::lock_guard guard(lock_);
        if (store_.find(*key) == store_.end()) return nullptr;
        cycle = currentCycle_;
    }
    ComPtr<IQVDataObject> partner;
    GetDataObjectById(Variant(*key), partner.put(), Variant(cycle));
    return partner;
}

HRESULT CQVResultsObject::GlueResult(IQVResultsObject* resultsObject, qvGlueDataMode mode,
                                     const VARIANT& overlap) {
    if (!resultsObject) return E_INVALIDARG;
    for (const auto& object : objectsOfResult(resultsObject)) {
        std::u16string key;
        DataObjectPtr partner = partnerOf(object.get(), &key);
        if (!partner) {
            bool known = false;
            {
                std::lock_guard guard(lock_);
                known = store_.find(key) != store_.end();
            }
            if (known)
                log_.LogWide(kGlueTraceLevel, u"[%s] ExpData NULL Reference [%s]",
                             u"CQVResultsObject::GlueResult", key);
            continue;
        }
        if (auto provider = partner.as<IQVDataProvider>())
            provider->GlueDataObject(object.get(), mode, overlap);
    }
    return S_OK;
}

HRESULT CQVResultsObject::AppendUpdate(IQVResultsObject* resultInterface) {
    if (!resultInterface) return E_INVALIDARG;
    for (const auto& object : objectsOfResult(resultInterface)) {
        std::u16string key;
        DataObjectPtr partner = partnerOf(object.get(), &key);
        if (!partner) continue;
        if (auto provider = partner.as<IQVDataProvider>()) provider->AppendDataObject(object.get());
    }
    return S_OK;
}

HRESULT CQVResultsObject::GroupDataObjects() {
    const Entries entries = snapshot();
    if (entries.empty()) {
        log_.Log(kTraceLevel, "%s: Failed to get 1st Data Object from Local Result. HR[%l]\n",
                 "CQVResultsObject::GroupDataObjects", S_OK);
        return S_OK;
    }
    const auto processed = [](IQVDataObject* object) {
        return shortPropertyOf(object, qvDIPProcessedCalc) != 0;
    };
    ComPtr<IQVDataProvider> leader;
    for (const auto& entry : entries) {
        IQVDataObject* object = entry.second.get();
        if (processed(object) && shortPropertyOf(object, qvDIPLTGroupNumber) == 1) {
            leader = entry.second.as<IQVDataProvider>();
            break;
        }
    }
    if (!leader) return S_OK;
    for (const auto& entry : entries) {
        IQVDataObject* object = entry.second.get();
        if (processed(object) && shortPropertyOf(object, qvDIPLTGroupNumber) > 1)
            leader->GroupDataObjects(object);
    }
    return S_OK;
}

HRESULT CQVResultsObject::MakeCopy(IQVResultsObject** resultObject) {
    if (!resultObject) return E_POINTER;
    *resultObject = nullptr;
    ComPtr<IQVResultsProvider> copy;
    HRESULT hr = createInstance(kResultsInterfaceProgId, &copy);
    if (FAILED(hr)) return hr;
    if (!copy) return E_FAIL;
    for (const auto& entry : snapshot()) {
        ComPtr<IQVDataObject> objectCopy;
        hr = entry.second->MakeCopy(objectCopy.put());
        // A copy that silently lacks an object would lose data.
        if (FAILED(hr) || !objectCopy) return FAILED(hr) ? hr : E_FAIL;
        copy->AppendDataObject(objectCopy.get(), Variant(entry.first));
    }
    *resultObject = copy.detach();
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
