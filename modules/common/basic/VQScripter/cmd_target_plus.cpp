#include "cmd_target_plus.h"

namespace com = kestrola::com;

CCmdTargetPlus::CCmdTargetPlus() : m_xEventConnPt(identity(), com::GUID_NULL) {}

CCmdTargetPlus::~CCmdTargetPlus() {
    m_xEventConnPt.unadviseAll();
}

void* CCmdTargetPlus::queryExtra(com::REFIID iid) {
    if (iid == kDispatchIID) return static_cast<com::IDispatch*>(this);
    return nullptr;
}

bool CCmdTargetPlus::GetDispatchIID(com::IID* iid) const {
    if (!m_piidPrimary || !iid) return false;
    *iid = *m_piidPrimary;
    return true;
}

com::IID CCmdTargetPlus::EventIID() const {
    return m_piidEvents ? *m_piidEvents : com::GUID_NULL;
}

com::IConnectionPoint* CCmdTargetPlus::GetConnectionHook(const com::IID& iid) {
    if (!m_piidEvents || *m_piidEvents != iid) return nullptr;
    return &m_xEventConnPt;
}

bool CCmdTargetPlus::GetExtraConnectionPoints(std::vector<com::IConnectionPoint*>& points) {
    points.push_back(&m_xEventConnPt);
    return true;
}

HRESULT CCmdTargetPlus::GetClassID(com::CLSID* clsid) {
    if (clsid) *clsid = com::GUID_NULL;
    return S_OK;
}

HRESULT CCmdTargetPlus::GetTypeInfoCount(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CCmdTargetPlus::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT CCmdTargetPlus::GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t count,
                                      com::LCID, com::DISPID* ids) {
    for (uint32_t i = 0; ids && i < count; ++i) ids[i] = com::DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT CCmdTargetPlus::Invoke(com::DISPID, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS*,
                               com::VARIANT*, com::EXCEPINFO*, uint32_t*) {
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT CCmdTargetPlus::EnumConnectionPoints(com::IEnumConnectionPoints** points) {
    com::ConnectionPoints list;
    std::vector<com::IConnectionPoint*> extra;
    GetExtraConnectionPoints(extra);
    for (com::IConnectionPoint* point : extra) list.add(static_cast<com::ConnectionPoint*>(point));
    return list.enumerate(points);
}

HRESULT CCmdTargetPlus::FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = GetConnectionHook(iid);
    if (!*point) return CONNECT_E_NOCONNECTION;
    (*point)->AddRef();
    return S_OK;
}

HRESULT CCmdTargetPlus::GetClassInfo(com::ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    com::CLSID clsid;
    if (const HRESULT hr = GetClassID(&clsid); FAILED(hr)) return hr;
    // The host's classes are in no registered type library: the null class
    // id (or any other) finds no description.
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CCmdTargetPlus::GetGUID(uint32_t kind, com::GUID* guid) {
    if (!guid) return E_POINTER;
    *guid = com::GUID_NULL;
    if (kind != com::GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = EventIID();
    return S_OK;
}
