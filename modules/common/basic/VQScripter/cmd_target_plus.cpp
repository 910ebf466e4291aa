/*
 * Gives a COM object one outgoing event connection point, an empty dispatch table and class
 * information that names no type. The point is a member of the object and passes its reference
 * counting on to it, so a client holding the point holds the whole object. Advise picks the
 * interface a sink is held by and then leaves the cookie and the bookkeeping to the inner
 * connection list. Enumeration lists the point whether or not an event interface is named, while a
 * search by id finds it only under the named one.
 */
#include "cmd_target_plus.h"

#include <algorithm>

namespace com = kestrola::com;

// The connections themselves are kept by IUnknown: every sink the event
// point lets in answers it.
CCmdTargetPlus::XEventConnPt::XEventConnPt(CCmdTargetPlus& owner)
    : m_Owner(owner), m_Connections(owner.identity(), com::IUnknown::iid) {}

// The point is a COM identity of its own: it answers for IUnknown and IConnectionPoint, and a
// client gets back to the object through GetConnectionPointContainer. The result is nulled first,
// so a refused request leaves no stale pointer.
HRESULT CCmdTargetPlus::XEventConnPt::QueryInterface(com::REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != com::IUnknown::iid && iid != com::IConnectionPoint::iid) return E_NOINTERFACE;
    *object = static_cast<com::IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

// Counted on the owner, because the point lives inside it and must not outlast it or be deleted
// alone.
uint32_t CCmdTargetPlus::XEventConnPt::AddRef() {
    return m_Owner.AddRef();
}

uint32_t CCmdTargetPlus::XEventConnPt::Release() {
    return m_Owner.Release();
}

// Succeeds even while no event interface is named; the id is then the null one.
HRESULT CCmdTargetPlus::XEventConnPt::GetConnectionInterface(com::IID* iid) {
    if (!iid) return E_POINTER;
    *iid = m_Owner.EventIID();
    return S_OK;
}

HRESULT CCmdTargetPlus::XEventConnPt::GetConnectionPointContainer(
    com::IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = nullptr;
    return m_Owner.QueryInterface(com::IConnectionPointContainer::iid,
                                  reinterpret_cast<void**>(container));
}

// Null in, null out. The event interface is preferred, and IDispatch is asked for only when the
// sink refuses it.
com::ComPtr<com::IUnknown> CCmdTargetPlus::XEventConnPt::QuerySinkInterface(
    com::IUnknown* sink) const {
    com::ComPtr<com::IUnknown> held;
    if (!sink) return held;
    if (SUCCEEDED(sink->QueryInterface(m_Owner.EventIID(), held.putVoid()))) return held;
    // Emptied so that the second query starts from a null pointer.
    held = nullptr;
    if (SUCCEEDED(sink->QueryInterface(com::IDispatch::iid, held.putVoid()))) return held;
    return nullptr;
}

// The cookie is zeroed before the sink is looked at, so the refusals made here leave 0. A null
// argument gives E_POINTER, while a sink with neither interface gives CONNECT_E_CANNOTCONNECT.
HRESULT CCmdTargetPlus::XEventConnPt::Advise(com::IUnknown* sink, uint32_t* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    const com::ComPtr<com::IUnknown> held = QuerySinkInterface(sink);
    if (!held) return CONNECT_E_CANNOTCONNECT;
    return m_Connections.Advise(held.get(), cookie);
}

HRESULT CCmdTargetPlus::XEventConnPt::Unadvise(uint32_t cookie) {
    return m_Connections.Unadvise(cookie);
}

HRESULT CCmdTargetPlus::XEventConnPt::EnumConnections(com::IEnumConnections** connections) {
    return m_Connections.EnumConnections(connections);
}

CCmdTargetPlus::CCmdTargetPlus() : m_xEventConnPt(*this) {}

CCmdTargetPlus::~CCmdTargetPlus() {
    // Done in the destructor body, while all members still exist.
    m_xEventConnPt.unadviseAll();
}

// Answers the second dispatch id with the same IDispatch pointer; no reference is added here.
void* CCmdTargetPlus::queryExtra(com::REFIID iid) {
    if (iid == kDispatchIID) return static_cast<com::IDispatch*>(this);
    return nullptr;
}

// On false the caller's id is left as it was.
bool CCmdTargetPlus::GetDispatchIID(com::IID* iid) const {
    if (!m_piidPrimary || !iid) return false;
    *iid = *m_piidPrimary;
    return true;
}

com::IID CCmdTargetPlus::EventIID() const {
    return m_piidEvents ? *m_piidEvents : com::GUID_NULL;
}

// Returns a bare pointer without a reference; FindConnectionPoint adds the one its caller must
// release.
com::IConnectionPoint* CCmdTargetPlus::GetConnectionHook(const com::IID& iid) {
    if (!m_piidEvents || *m_piidEvents != iid) return nullptr;
    return &m_xEventConnPt;
}

// Appends to the list and keeps what is already there, so a caller can gather points from several
// sources.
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

// Every requested id is set to DISPID_UNKNOWN before the failure is returned, so the caller's
// array holds no leftovers.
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
    if (!points) return E_POINTER;
    *points = nullptr;
    std::vector<com::IConnectionPoint*> extra;
    GetExtraConnectionPoints(extra);
    return com::enumeratePoints(
        std::vector<com::ComPtr<com::IConnectionPoint>>(extra.begin(), extra.end()), points);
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
    // Asked even though no description follows, so that a failure from an overriding GetClassID
    // reaches the caller as it is.
    if (const HRESULT hr = GetClassID(&clsid); FAILED(hr)) return hr;
    // The host's classes are in no registered type library: the null class
    // id (or any other) finds no description.
    return TYPE_E_ELEMENTNOTFOUND;
}

// Knows only the default event interface. Another kind fails with the null id already stored,
// while the right kind succeeds even if that id is null.
HRESULT CCmdTargetPlus::GetGUID(uint32_t kind, com::GUID* guid) {
    if (!guid) return E_POINTER;
    *guid = com::GUID_NULL;
    if (kind != com::GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = EventIID();
    return S_OK;
}
