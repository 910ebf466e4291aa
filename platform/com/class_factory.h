#pragma once
// Class objects: one per creatable class, handing out new instances.

#include <functional>

#include "platform/com/object.h"

namespace kestrola::com {

struct IClassFactory : IUnknown {
    static constexpr IID iid = makeGuid("{00000001-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    // `outer` non-null asks for aggregation, which our classes do not support:
    // CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Keeps the server loaded while locked (nonzero) .
    virtual HRESULT LockServer(int32_t lock) = 0;
};

// Makes a new object and queries it for the asked interface; the creation
// reference is dropped so a failed query frees the object.
using CreateFunction = std::function<HRESULT(REFIID iid, void** object)>;

template <class T>
HRESULT createObjectAs(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<T> created = makeObject<T>();
    if (!created) return E_OUTOFMEMORY;
    return created->QueryInterface(iid, object);
}

class FunctionClassFactory final : public Object<IClassFactory> {
public:
    explicit FunctionClassFactory(CreateFunction create) : create_(std::move(create)) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        try {
            return create_(iid, object);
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
};

template <class T>
ComPtr<IClassFactory> makeClassFactory() {
    return ComPtr<IClassFactory>(makeObject<FunctionClassFactory>(&createObjectAs<T>).get());
}

}  // namespace kestrola::com
