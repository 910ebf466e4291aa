/*
 * Implements the event side of COM-style objects: clients register sinks with a connection point,
 * and the owner sends events to them through IDispatch::Invoke. Advise stores the sink under a
 * cookie, and fire or post walks the stored connections until Unadvise or unadviseAll drops them.
 * The connection list is shared state guarded by a mutex, which is held only to read or change the
 * list, not while sinks are called. Enumerators work on copies with their own references, so later
 * changes to the list do not affect them.
 */
#include "platform/com/connection_point.h"

#include <algorithm>

#include "platform/com/object.h"

namespace kestrola::com {

namespace {

// A connection as an enumerator holds it: the sink keeps a reference while listed.
struct HeldConnection {
    ComPtr<IUnknown> sink;
    uint32_t cookie = 0;
};

// The caller of Next owns the reference added here and must release pUnk. The sink is used without
// a null check, which holds because Advise stores only what a successful QueryInterface returned.
void copyOut(const HeldConnection& item, CONNECTDATA* out) {
    out->pUnk = item.sink.get();
    out->pUnk->AddRef();
    out->dwCookie = item.cookie;
}

void copyOut(const ComPtr<IConnectionPoint>& item, IConnectionPoint** out) {
    item.copyTo(out);
}

// A snapshot enumerator over Items, handing out Outs with a reference each.
template <typename Interface, typename Item, typename Out>
class SnapshotEnumerator final : public Object<Interface> {
public:
    explicit SnapshotEnumerator(std::vector<Item> items) : items_(std::move(items)) {}
    // With 5 items and the position at 3, Next(4) writes 2 entries, sets fetched to 2 and returns
    // S_FALSE; a following call writes none. S_OK means the full count was delivered. `fetched`
    // may be null.
    HRESULT Next(uint32_t count, Out* out, uint32_t* fetched) override {
        if (!out) return E_POINTER;
        uint32_t n = 0;
        for (; n < count && position_ < items_.size(); ++n, ++position_)
            copyOut(items_[position_], &out[n]);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override {
        position_ = std::min(items_.size(), position_ + count);
        return position_ < items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** copy) override {
        if (!copy) return E_POINTER;
        // Copying the items takes a new reference on each, so the clone stays valid after this
        // enumerator is gone. It continues from the same position rather than from the start.
        auto clone = makeObject<SnapshotEnumerator>(items_);
        if (!clone) return E_OUTOFMEMORY;
        clone->position_ = position_;
        *copy = clone.detach();
        return S_OK;
    }

private:
    std::vector<Item> items_;
    size_t position_ = 0;
};

using ConnectionEnumerator = SnapshotEnumerator<IEnumConnections, HeldConnection, CONNECTDATA>;
using PointEnumerator =
    SnapshotEnumerator<IEnumConnectionPoints, ComPtr<IConnectionPoint>, IConnectionPoint*>;

// `sink` is the client's events interface as Advise kept it, a dispatch
// interface: the events are invoked there, not on what the client answers for
// IDispatch (one that listens to several event interfaces answers another).
void invokeSink(IUnknown* sink, DISPID id, std::span<const Variant> args) {
    auto* const dispatch = static_cast<IDispatch*>(sink);
    std::vector<VARIANT> reversed;
    reversed.reserve(args.size());
    // DISPPARAMS holds arguments last to first, so args {a, b, c} become rgvarg[0] = c, [1] = b,
    // [2] = a.
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it);
    DISPPARAMS params;
    params.rgvarg = reversed.data();
    params.cArgs = static_cast<uint32_t>(reversed.size());
    Variant result;
    EXCEPINFO exception;
    // The returned HRESULT is dropped, so a sink that fails an event does not keep the remaining
    // sinks from getting it.
    dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.put(),
                     &exception, nullptr);
    clearExcepInfo(&exception);
}

}  // namespace

// Remembers the dispatcher of the constructing thread, which is where post later delivers events.
// A limit of 0 means any number of connections.
ConnectionPoint::ConnectionPoint(IUnknown* owner, const IID& events, size_t limit)
    : owner_(owner), events_(events), limit_(limit), ownerThread_(ThreadDispatcher::current()) {}

ConnectionPoint::~ConnectionPoint() {
    unadviseAll();
}

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IUnknown::iid && iid != IConnectionPoint::iid) return E_NOINTERFACE;
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = events_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = nullptr;
    // The container is the owner, asked by QueryInterface, so the reference handed out comes from
    // the owner's own answer.
    return owner_->QueryInterface(IConnectionPointContainer::iid,
                                  reinterpret_cast<void**>(container));
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    ComPtr<IUnknown> events;
    // Asks for the events interface itself and keeps that pointer, which invokeSink relies on when
    // it casts back to IDispatch. This runs before the lock is taken, since it calls into client
    // code.
    if (FAILED(sink->QueryInterface(events_, events.putVoid()))) return CONNECT_E_CANNOTCONNECT;
    std::lock_guard lock(mutex_);
    // With a limit of 1, a second Advise fails here until the first connection is removed.
    // `events` was declared before the lock, so its reference is dropped after the mutex is free.
    if (limit_ && connections_.size() >= limit_) return CONNECT_E_ADVISELIMIT;
    const uint32_t assigned = nextCookie_++;
    // Cookie 0 is never handed out, as callers see 0 when Advise fails; a counter that wraps goes
    // on at 1.
    if (nextCookie_ == 0) nextCookie_ = 1;
    connections_.push_back({assigned, std::move(events)});
    *cookie = assigned;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
    ComPtr<IUnknown> released;  // released outside the lock
    std::lock_guard lock(mutex_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Connection& c) { return c.cookie == cookie; });
    if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
    // Moving the sink out keeps erase from releasing it under the mutex. Locals are destroyed in
    // reverse order, so the lock goes first and the sink's Release, which may run client code,
    // comes after.
    released = std::move(it->sink);
    connections_.erase(it);
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    std::vector<HeldConnection> items;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : connections_) items.push_back({c.sink, c.cookie});
    }
    auto enumerator = makeObject<ConnectionEnumerator>(std::move(items));
    if (!enumerator) return E_OUTOFMEMORY;
    *out = enumerator.detach();
    return S_OK;
}

size_t ConnectionPoint::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::sinks() const {
    std::lock_guard lock(mutex_);
    std::vector<ComPtr<IUnknown>> result;
    for (const auto& c : connections_) result.push_back(c.sink);
    return result;
}

// Works from a list of cookies and looks each one up again just before its call. If cookies 1, 2
// and 3 are connected and sink 1 unadvises 2 while handling the event, the lookup for 2 finds
// nothing and 3 is called next. Sinks added during the walk are not called.
void ConnectionPoint::forEachSink(const std::function<void(IUnknown*)>& call) const {
    std::vector<uint32_t> cookies;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : connections_) cookies.push_back(c.cookie);
    }
    for (const uint32_t cookie : cookies) {
        ComPtr<IUnknown> sink;
        {
            std::lock_guard lock(mutex_);
            for (const auto& c : connections_)
                if (c.cookie == cookie) sink = c.sink;
        }
        // The mutex is free here, so a handler may call Advise or Unadvise on this point. The
        // local reference keeps the sink alive even if it disconnects itself during the call.
        if (sink) call(sink.get());
    }
}

void ConnectionPoint::fire(DISPID id, std::span<const Variant> args) {
    forEachSink([&](IUnknown* sink) { invokeSink(sink, id, args); });
}

// Queues the event for the constructing thread and returns false if that thread had no dispatcher.
// Sinks are looked up when the queued call runs, so one advised in between also receives the
// event.
bool ConnectionPoint::post(DISPID id, std::vector<Variant> args) {
    if (!ownerThread_) return false;
    // The closure uses `this`, but the reference it holds is on the owner, so the point must live
    // as long as its owner does.
    ComPtr<IUnknown> keepAlive(owner_);
    return ownerThread_->post([this, keepAlive, id, args = std::move(args)] { fire(id, args); });
}

void ConnectionPoint::unadviseAll() {
    // Declared outside the locked block so that the sinks are released after the mutex is free.
    std::vector<Connection> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(connections_);
    }
}

HRESULT ConnectionPoints::find(REFIID iid, IConnectionPoint** point) const {
    if (!point) return E_POINTER;
    *point = nullptr;
    for (ConnectionPoint* p : points_)
        if (p->events() == iid) {
            p->AddRef();
            *point = p;
            return S_OK;
        }
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoints::enumerate(IEnumConnectionPoints** out) const {
    // Building ComPtrs from the raw pointers takes a reference on each point, which the enumerator
    // then holds.
    return enumeratePoints(std::vector<ComPtr<IConnectionPoint>>(points_.begin(), points_.end()), out);
}

HRESULT enumeratePoints(std::vector<ComPtr<IConnectionPoint>> points, IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto enumerator = makeObject<PointEnumerator>(std::move(points));
    if (!enumerator) return E_OUTOFMEMORY;
    *out = enumerator.detach();
    return S_OK;
}

namespace {

// The source's connection point of the events interface.
HRESULT findConnectionPoint(IUnknown* source, REFIID events, ComPtr<IConnectionPoint>& point) {
    ComPtr<IConnectionPointContainer> container;
    const HRESULT hr = source->QueryInterface(IConnectionPointContainer::iid, container.putVoid());
    if (FAILED(hr)) return hr;
    return container->FindConnectionPoint(events, point.put());
}

}  // namespace

// The cookie is valid only at this source's point for the same `events` id, so unadviseSink needs
// the same pair. It is set to 0 first, so a failed lookup leaves no stale value.
HRESULT adviseSink(IUnknown* source, REFIID events, IUnknown* sink, uint32_t* cookie) {
    if (!source || !cookie) return E_POINTER;
    *cookie = 0;
    ComPtr<IConnectionPoint> point;
    const HRESULT hr = findConnectionPoint(source, events, point);
    if (FAILED(hr)) return hr;
    return point->Advise(sink, cookie);
}

HRESULT unadviseSink(IUnknown* source, REFIID events, uint32_t cookie) {
    if (!source) return E_POINTER;
    ComPtr<IConnectionPoint> point;
    const HRESULT hr = findConnectionPoint(source, events, point);
    if (FAILED(hr)) return hr;
    return point->Unadvise(cookie);
}

}  // namespace kestrola::com
