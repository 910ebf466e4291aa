#include "hardware/QVCommonObjects/event_info.h"

#include "hardware/QVSystemLib/qv_type_library.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

template <class Interface>
HRESULT CQVEventInfo::replace(ComPtr<Interface>& slot, Interface* incoming) {
    ComPtr<Interface> held(incoming);
    {
        std::lock_guard guard(lock_);
        slot.swap(held);
    }
    return S_OK;  // the one replaced is released outside the lock
}

const InterfaceInfo& CQVEventInfo::dispatchInfo() {
    return infoOf<IQVEventInfo>();
}

HRESULT CQVEventInfo::QueryInterface(const IID& iid, void** object) {
    // IQVEventInfo is dual and serves late binding itself; a plain IDispatch
    // request is not answered.
    if (iid == IDispatch::iid) {
        if (!object) return E_POINTER;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return Object::QueryInterface(iid, object);
}

CQVEventInfo::~CQVEventInfo() {
    results_.reset();
    data_.reset();
    source_.reset();
    value_.clear();
}

HRESULT CQVEventInfo::get_Source(IQVDeviceReqd** pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard guard(lock_);
    return source_.copyTo(pVal);
}

HRESULT CQVEventInfo::put_Source(IQVDeviceReqd* newVal) {
    return replace(source_, newVal);
}

HRESULT CQVEventInfo::get_Description(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard guard(lock_);
    *pVal = allocBstr(description_);
    return S_OK;
}

HRESULT CQVEventInfo::put_Description(BSTR newVal) {
    std::u16string text(bstrView(newVal));
    std::lock_guard guard(lock_);
    description_.swap(text);
    return S_OK;
}

HRESULT CQVEventInfo::get_Val(VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    std::lock_guard guard(lock_);
    VariantInit(pVal);
    return VariantCopy(pVal, &value_);
}

HRESULT CQVEventInfo::put_Val(VARIANT newVal) {
    Variant copy(newVal);
    std::lock_guard guard(lock_);
    std::swap(static_cast<VARIANT&>(value_), static_cast<VARIANT&>(copy));
    return S_OK;
}

HRESULT CQVEventInfo::AttachData(IQVDataObject* dataObject) {
    return replace(data_, dataObject);
}

HRESULT CQVEventInfo::AttachResults(IQVResultsObject* resultsObject) {
    return replace(results_, resultsObject);
}

HRESULT CQVEventInfo::GetResult(IQVResultsObject** resultsObjectPtr) {
    if (!resultsObjectPtr) return E_POINTER;
    std::lock_guard guard(lock_);
    return results_.copyTo(resultsObjectPtr);
}

}  // namespace QVCOMMONOBJECTSLib
