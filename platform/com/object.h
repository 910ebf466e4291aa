#pragma once
// Implementation helper for objects: reference counting, QueryInterface over
// the listed interfaces and their parents, and the module's live-object count.
//
//   class CThing : public kestrola::com::Object<IThing, ISupportErrorInfo> { ... };
//   ComPtr<IThing> thing = kestrola::com::makeObject<CThing>(args...);
//
// The first listed interface supplies the object's identity (IUnknown).
// A class that answers more (tear-offs, a shared dispatch entry) overrides
// queryExtra.
//
// Aggregation: an object made with an outer object (createAggregatedAs,
// through a class factory that allows it) hands the outer its inner IUnknown,
// which alone counts the object's references and answers its interfaces.
// Every interface of the object then delegates QueryInterface, AddRef and
// Release to the outer one, so the pair is one object to its clients. The
// inner object keeps no reference to the outer, which owns it.

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"

namespace kestrola::com {

// Objects and server locks alive in this binary (executable or server
// library): a server may be unloaded only when both are zero. Inline, so each
// server library built with hidden visibility counts its own.
inline std::atomic<int32_t>& moduleObjectCount() {
    static std::atomic<int32_t> count{0};
    return count;
}
inline std::atomic<int32_t>& moduleLockCount() {
    static std::atomic<int32_t> count{0};
    return count;
}
inline bool moduleCanUnload() {
    return moduleObjectCount() == 0 && moduleLockCount() == 0;
}

namespace detail {

template <class Chain, class Self>
void* findInChain(Self* self, REFIID iid) {
    if constexpr (std::is_void_v<Chain>) {
        return nullptr;
    } else {
        if (iid == Chain::iid) return static_cast<Chain*>(self);
        return findInChain<typename Chain::Base>(static_cast<Chain*>(self), iid);
    }
}

}  // namespace detail

template <class First, class... Rest>
class Object : public First, public Rest... {
public:
    Object() { ++moduleObjectCount(); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (outer_) return outer_->QueryInterface(iid, object);
        return queryOwn(iid, object);
    }
    uint32_t AddRef() override { return outer_ ? outer_->AddRef() : addOwnRef(); }
    uint32_t Release() override { return outer_ ? outer_->Release() : releaseOwn(); }

    IUnknown* identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

    // Makes the object a part of `outer`; only before its first reference.
    // Returns the inner IUnknown the outer object keeps.
    IUnknown* aggregateInto(IUnknown* outer) {
        outer_ = outer;
        return &inner_;
    }

protected:
    virtual ~Object() { --moduleObjectCount(); }
    // Interfaces answered besides the listed ones; no reference added here.
    virtual void* queryExtra(REFIID) { return nullptr; }
    uint32_t refCount() const { return refs_.load(); }
    // The outer object when aggregated, else null.
    IUnknown* outerUnknown() const { return outer_; }

private:
    // The inner IUnknown of an aggregated object: it does what the object's
    // own IUnknown does when the object stands alone.
    struct InnerUnknown final : IUnknown {
        explicit InnerUnknown(Object* owner) : self(owner) {}
        HRESULT QueryInterface(REFIID iid, void** object) override {
            return self->queryOwn(iid, object);
        }
        uint32_t AddRef() override { return self->addOwnRef(); }
        uint32_t Release() override { return self->releaseOwn(); }
        Object* self;
    };

    HRESULT queryOwn(REFIID iid, void** object) {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IUnknown::iid && outer_) {
            addOwnRef();
            *object = static_cast<IUnknown*>(&inner_);
            return S_OK;
        }
        void* found = nullptr;
        if (iid == IUnknown::iid)
            found = identity();
        else
            found = findInterface<First, Rest...>(iid);
        if (!found) found = queryExtra(iid);
        if (!found) return E_NOINTERFACE;
        identity()->AddRef();  // the outer's reference when aggregated
        *object = found;
        return S_OK;
    }
    uint32_t addOwnRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t releaseOwn() {
        const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    template <class I, class... More>
    void* findInterface(REFIID iid) {
        if (void* p = detail::findInChain<I>(static_cast<I*>(this), iid)) return p;
        if constexpr (sizeof...(More) > 0)
            return findInterface<More...>(iid);
        else
            return nullptr;
    }

    std::atomic<uint32_t> refs_{0};
    IUnknown* outer_ = nullptr;
    InnerUnknown inner_{this};
};

// Creates an object and hands back its first reference.
template <class T, class... Args>
ComPtr<T> makeObject(Args&&... args) {
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    return ComPtr<T>(object);
}

}  // namespace kestrola::com
