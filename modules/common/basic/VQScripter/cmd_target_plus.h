#pragma once
// CCmdTargetPlus: the automation face of the script host, an object that
// could raise events through one outgoing connection point and answers
// class-information requests. A derived class names its event and primary
// interfaces; the script host names neither, so no interface finds the
// point and the point, listed without an interface, never raises an event.

#include <vector>

#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/com/type_info.h"

class CCmdTargetPlus
    : public kestrola::com::Object<kestrola::com::IDispatch, kestrola::com::IConnectionPointContainer,
                                   kestrola::com::IProvideClassInfo2> {
public:
    // The dispatch interface id under which the object answers besides IDispatch.
    static constexpr kestrola::com::IID kDispatchIID =
        kestrola::com::makeGuid("{2BC41DC1-422F-11D0-A1A9-000000000000}");

    CCmdTargetPlus();

    // Copies the primary interface id; false while none is named.
    bool GetDispatchIID(kestrola::com::IID* iid) const;
    // The event point, when an event interface is named and is the one asked for.
    kestrola::com::IConnectionPoint* GetConnectionHook(const kestrola::com::IID& iid);
    bool GetExtraConnectionPoints(std::vector<kestrola::com::IConnectionPoint*>& points);
    // The class whose type information describes this object: none (null id).
    virtual HRESULT GetClassID(kestrola::com::CLSID* clsid);
    // The event interface id, or the null id while none is named.
    kestrola::com::IID EventIID() const;

    // IDispatch: the dispatch table is empty.
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, kestrola::com::LCID lcid,
                        kestrola::com::ITypeInfo** info) override;
    HRESULT GetIDsOfNames(kestrola::com::REFIID iid, const char16_t* const* names, uint32_t count,
                          kestrola::com::LCID lcid, kestrola::com::DISPID* ids) override;
    HRESULT Invoke(kestrola::com::DISPID id, kestrola::com::REFIID iid, kestrola::com::LCID lcid,
                   uint16_t flags, kestrola::com::DISPPARAMS* params,
                   kestrola::com::VARIANT* result, kestrola::com::EXCEPINFO* exception,
                   uint32_t* argErr) override;

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(kestrola::com::IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(kestrola::com::REFIID iid,
                                kestrola::com::IConnectionPoint** point) override;

    // IProvideClassInfo2
    HRESULT GetClassInfo(kestrola::com::ITypeInfo** info) override;
    HRESULT GetGUID(uint32_t kind, kestrola::com::GUID* guid) override;

protected:
    ~CCmdTargetPlus() override;
    void* queryExtra(kestrola::com::REFIID iid) override;

    const kestrola::com::IID* m_piidEvents = nullptr;
    const kestrola::com::IID* m_piidPrimary = nullptr;

private:
    // The event point: it names the event interface the object gives (the
    // null id while none) and holds a sink by that interface or, lacking
    // it, by the sink's IDispatch; a sink with neither is refused.
    class XEventConnPt final : public kestrola::com::IConnectionPoint {
    public:
        explicit XEventConnPt(CCmdTargetPlus& owner);
        HRESULT QueryInterface(kestrola::com::REFIID iid, void** object) override;
        uint32_t AddRef() override;
        uint32_t Release() override;
        HRESULT GetConnectionInterface(kestrola::com::IID* iid) override;
        HRESULT GetConnectionPointContainer(
            kestrola::com::IConnectionPointContainer** container) override;
        HRESULT Advise(kestrola::com::IUnknown* sink, uint32_t* cookie) override;
        HRESULT Unadvise(uint32_t cookie) override;
        HRESULT EnumConnections(kestrola::com::IEnumConnections** connections) override;
        void unadviseAll() { m_Connections.unadviseAll(); }

        // The interface a sink is held by: the event interface, else
        // IDispatch; null when the sink answers neither.
        kestrola::com::ComPtr<kestrola::com::IUnknown> QuerySinkInterface(
            kestrola::com::IUnknown* sink) const;

    private:
        CCmdTargetPlus& m_Owner;
        // The connections by cookie; the sink is checked here before it goes in.
        kestrola::com::ConnectionPoint m_Connections;
    };

    XEventConnPt m_xEventConnPt;
};
