#include "hardware/devicebase/qv_device_object.h"

#include "platform/com/dispatch_call.h"
#include "platform/com/variant.h"

namespace com = kestrola::com;
using QVSYSTEMLIBLib::_IQVDeviceReqdEvents;
using QVSYSTEMLIBLib::IQVEventInfo;

CQVDeviceEvents::CQVDeviceEvents(com::IUnknown* owner, Updates updates, Clients clients)
    : m_Point(owner, _IQVDeviceReqdEvents::iid), m_Updates(updates), m_Clients(clients) {
    m_Points.add(&m_Point);
}

HRESULT CQVDeviceEvents::Enumerate(com::IEnumConnectionPoints** points) const {
    return m_Points.enumerate(points);
}

HRESULT CQVDeviceEvents::Find(const com::IID& iid, com::IConnectionPoint** point) const {
    return m_Points.find(iid, point);
}

void CQVDeviceEvents::UnadviseAll() {
    m_Point.unadviseAll();
}

// The event's dispatch ids in _IQVDeviceReqdEvents; each event carries its
// status (or update type) and the event record.
void CQVDeviceEvents::Fire(com::DISPID id, int32_t value, IQVEventInfo* eventInfo) {
    if (m_Clients == Clients::Guarded) {
        m_Point.forEachSink([&](com::IUnknown* sink) { FireGuarded(sink, id, value, eventInfo); });
        return;
    }
    const com::Variant args[] = {com::Variant(value),
                                 com::Variant(static_cast<com::IDispatch*>(eventInfo))};
    m_Point.fire(id, args);
}

// `sink` is the client's _IQVDeviceReqdEvents, as the connection point kept
// it: the events are invoked on it, not on whatever dispatch interface the
// client answers for IDispatch (one that listens to several event interfaces
// answers another).
void CQVDeviceEvents::FireGuarded(com::IUnknown* sink, com::DISPID id, int32_t value,
                                  IQVEventInfo* eventInfo) {
    auto* const events = static_cast<_IQVDeviceReqdEvents*>(sink);
    com::Variant args[] = {com::Variant(value),
                           com::Variant(static_cast<com::IDispatch*>(eventInfo))};
    try {
        com::invokeById(events, id, com::DISPATCH_METHOD, args);
    } catch (...) {
    }
}

void CQVDeviceEvents::FireInitialize(int32_t status, IQVEventInfo* eventInfo) {
    Fire(1, status, eventInfo);
}
void CQVDeviceEvents::FireOperationStatus(int32_t status, IQVEventInfo* eventInfo) {
    Fire(2, status, eventInfo);
}
void CQVDeviceEvents::FireUpdate(int32_t updateType, IQVEventInfo* eventInfo) {
    if (m_Updates == Updates::Direct) return Fire(3, updateType, eventInfo);
    std::lock_guard lock(m_UpdateLock);
    Fire(3, updateType, eventInfo);
}
void CQVDeviceEvents::FireCriticalError(int32_t status, IQVEventInfo* eventInfo) {
    Fire(4, status, eventInfo);
}
