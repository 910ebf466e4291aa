#include "hardware/QVHardware/parameter_list.h"

using kestrola::com::Variant;
using kestrola::com::VARIANT;

HRESULT CQVParameterList::Clear() {
    std::lock_guard lock(m_Lock);
    m_Values.clear();
    m_Cursors.clear();
    return S_OK;
}

HRESULT CQVParameterList::AddParameter(VARIANT parameter, qvParamId paramId) {
    std::lock_guard lock(m_Lock);
    // Copied in place: a present parameter's slot is reused. A value that
    // cannot be copied leaves the parameter empty.
    Variant& slot = m_Values[static_cast<int32_t>(paramId)];
    if (FAILED(kestrola::com::VariantCopyInd(&slot, &parameter))) slot.clear();
    return S_OK;
}

HRESULT CQVParameterList::handOut(std::map<int32_t, Variant>::const_iterator it, VARIANT* out) {
    if (!out) return E_POINTER;
    m_Cursors[std::this_thread::get_id()] = it->first;
    kestrola::com::VariantCopy(out, &it->second);
    return S_OK;
}

HRESULT CQVParameterList::GetParameterById(qvParamId pramId, VARIANT* paramValuePtr) {
    if (!paramValuePtr) return E_POINTER;
    std::lock_guard lock(m_Lock);
    kestrola::com::VariantInit(paramValuePtr);
    const auto it = m_Values.find(static_cast<int32_t>(pramId));
    if (it != m_Values.end()) kestrola::com::VariantCopy(paramValuePtr, &it->second);
    return S_OK;
}

HRESULT CQVParameterList::GetFirstParameter(VARIANT* firstParam) {
    std::lock_guard lock(m_Lock);
    if (m_Values.empty()) return S_FALSE;
    return handOut(m_Values.begin(), firstParam);
}

HRESULT CQVParameterList::GetNextParameter(VARIANT* nextParam) {
    std::lock_guard lock(m_Lock);
    const auto cursor = m_Cursors.find(std::this_thread::get_id());
    // Before any first call on this thread there is no next entry.
    if (cursor == m_Cursors.end()) return S_FALSE;
    // By id, so an entry removed under the cursor does not lose the place.
    const auto it = m_Values.upper_bound(cursor->second);
    if (it == m_Values.end()) return S_FALSE;
    return handOut(it, nextParam);
}

HRESULT CQVParameterList::GetData(qvParamId paramId, VARIANT* data) {
    if (!data) return E_POINTER;
    std::lock_guard lock(m_Lock);
    const auto it = m_Values.find(static_cast<int32_t>(paramId));
    if (it != m_Values.end()) kestrola::com::VariantCopy(data, &it->second);
    return S_OK;
}

HRESULT CQVParameterList::ClearParameterById(qvParamId paramToClear) {
    std::lock_guard lock(m_Lock);
    m_Values.erase(static_cast<int32_t>(paramToClear));
    return S_OK;
}

std::vector<std::pair<int32_t, Variant>> CQVParameterList::Entries() const {
    std::lock_guard lock(m_Lock);
    return {m_Values.begin(), m_Values.end()};
}

const kestrola::com::ClassRegistration& QVParameterListRegistration() {
    static const kestrola::com::ClassRegistration registration{CLSID_QVParameterList,
                                                               u"QVHardware.QVParameterList.1",
                                                               u"QVHardware.QVParameterList",
                                                               u"QVParameterList Class",
                                                               u"Both",
                                                               kestrola::com::GUID_NULL};
    return registration;
}

HRESULT RegisterQVParameterListClass() {
    return kestrola::com::ClassRegistry::instance().registerClass(
        QVParameterListRegistration(), &kestrola::com::createObjectAs<CQVParameterList>);
}
