#pragma once
// Connection points: outgoing event interfaces of an object, to which
// clients connect sink objects by cookie.
//
// A component keeps one ConnectionPoint per event interface as a member and
// answers IConnectionPointContainer through a ConnectionPoints list. The
// point counts its references on its owner, so it lives as long as the owner.
// Events go out either at once on the calling thread (fire) or through the
// event queue of the thread that created the owner (post): a worker thread
// posts, and the sinks are called on the owner's thread when that thread
// pumps its queue (ThreadDispatcher), as they connected at that moment.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/thread_dispatcher.h"
#include "platform/com/variant.h"

namespace kestrola::com {

struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk = nullptr;
    uint32_t dwCookie = 0;
};

struct IEnumConnections : IUnknown {
    static constexpr IID iid = makeGuid("{B196B287-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    // Each returned pUnk carries a reference for the caller.
    virtual HRESULT Next(uint32_t count, CONNECTDATA* items, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** copy) = 0;
};

struct IConnectionPoint : IUnknown {
    static constexpr IID iid = makeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // CONNECT_E_CANNOTCONNECT when the sink does not answer the event
    // interface, CONNECT_E_ADVISELIMIT when the point is full.
    virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that is not connected.
    virtual HRESULT Unadvise(uint32_t cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr IID iid = makeGuid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT Next(uint32_t count, IConnectionPoint** items, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID iid = makeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    // CONNECT_E_NOCONNECTION for an interface the object has no point for.
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

class ConnectionPoint final : public IConnectionPoint {
public:
    // `owner` is the owning object's identity; it must also answer
    // IConnectionPointContainer. `limit` 0 means no limit.
    ConnectionPoint(IUnknown* owner, const IID& events, size_t limit = 0);
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    ~ConnectionPoint();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override { return owner_->AddRef(); }
    uint32_t Release() override { return owner_->Release(); }
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
    HRESULT Unadvise(uint32_t cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    const IID& events() const { return events_; }
    size_t connectionCount() const;
    // The connected sinks, in connection order, each with a reference.
    std::vector<ComPtr<IUnknown>> sinks() const;

    // Runs `call` for each sink connected when the walk starts, in
    // connection order, outside the lock: a sink unadvised before its turn
    // (by a sink called earlier, say) is passed over; one advised during the
    // walk waits for the next.
    void forEachSink(const std::function<void(IUnknown*)>& call) const;
    // Calls every connected sink now, on this thread, in connection order
    // (IDispatch::Invoke with DISPATCH_METHOD); `args` first to last; as
    // forEachSink walks them.
    void fire(DISPID id, std::span<const Variant> args = {});
    // Queues the event to the owner's thread; the sinks connected when that
    // thread pumps receive it. Returns false when that thread has ended.
    bool post(DISPID id, std::vector<Variant> args = {});
    // Drops every connection (for the owner's final release).
    void unadviseAll();

private:
    struct Connection {
        uint32_t cookie;
        ComPtr<IUnknown> sink;
    };

    IUnknown* owner_;
    const IID events_;
    const size_t limit_;
    const std::shared_ptr<ThreadDispatcher> ownerThread_;
    mutable std::mutex mutex_;
    std::vector<Connection> connections_;
    uint32_t nextCookie_ = 1;
};

// The points of one object, for its IConnectionPointContainer methods.
class ConnectionPoints {
public:
    void add(ConnectionPoint* point) { points_.push_back(point); }
    HRESULT find(REFIID iid, IConnectionPoint** point) const;
    HRESULT enumerate(IEnumConnectionPoints** points) const;

private:
    std::vector<ConnectionPoint*> points_;
};

// An enumerator over a snapshot of points, each handed out with a reference.
HRESULT enumeratePoints(std::vector<ComPtr<IConnectionPoint>> points, IEnumConnectionPoints** out);

// Client side: connects `sink` to `source`'s point for `events`.
HRESULT adviseSink(IUnknown* source, REFIID events, IUnknown* sink, uint32_t* cookie);
HRESULT unadviseSink(IUnknown* source, REFIID events, uint32_t cookie);

}  // namespace kestrola::com
