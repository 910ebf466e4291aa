#pragma once
// Class objects: one per creatable class, handing out new instances.

#include <functional>

#include "platform/com/object.h"

namespace kestrola::com {

struct IClassFactory : IUnknown {
    static constexpr IID iid = makeGuid("{00000001-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    // `outer` non-null asks for aggregation: then only IUnknown may be asked
    // for (the inner IUnknown), and only of a class that allows it; otherwise
    // CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Keeps the server loaded while locked (nonzero) .
    virtual HRESULT LockServer(int32_t lock) = 0;
};

// Makes a new object and queries it for the asked interface; the creation
// reference is dropped so a failed query frees the object.
using CreateFunction = std::function<HRESULT(REFIID iid, void** object)>;
// Makes a new object as a part of `outer` and hands back its inner IUnknown.
using AggregateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

template <class T>
HRESULT createObjectAs(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<T> created = makeObject<T>();
    if (!created) return E_OUTOFMEMORY;
    // A class whose constructor can fail part-way answers CreationResult():
    // a failure there (its error information set) goes to the creator and
    // the half-made object is freed at once.
    if constexpr (requires { created->CreationResult(); }) {
        if (const HRESULT made = created->CreationResult(); FAILED(made)) return made;
    }
    return created->QueryInterface(iid, object);
}

// Aggregation, as COM defines it: the outer object may ask only for IUnknown.
template <class T>
HRESULT createAggregatedAs(IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!outer || iid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
    T* created = new (std::nothrow) T();
    if (!created) return E_OUTOFMEMORY;
    if constexpr (requires { created->CreationResult(); }) {
        if (const HRESULT made = created->CreationResult(); FAILED(made)) {
            ComPtr<T> freed(created);  // its only reference, dropped here
            return made;
        }
    }
    IUnknown* inner = created->aggregateInto(outer);
    inner->AddRef();
    *object = inner;
    return S_OK;
}

// A class object over the class's creation functions; without an aggregate
// function the class refuses an outer object.
class FunctionClassFactory final : public Object<IClassFactory> {
public:
    explicit FunctionClassFactory(CreateFunction create, AggregateFunction aggregate = nullptr)
        : create_(std::move(create)), aggregate_(aggregate) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer && !aggregate_) return CLASS_E_NOAGGREGATION;
        try {
            return outer ? aggregate_(outer, iid, object) : create_(iid, object);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    HRESULT LockServer(int32_t lock) override {
        if (lock)
            ++moduleLockCount();
        else
            --moduleLockCount();
        return S_OK;
    }

private:
    CreateFunction create_;
    AggregateFunction aggregate_;
};

template <class T>
ComPtr<IClassFactory> makeClassFactory() {
    return ComPtr<IClassFactory>(makeObject<FunctionClassFactory>(&createObjectAs<T>).get());
}

}  // namespace kestrola::com
