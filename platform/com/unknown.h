#pragma once
// The reference-counted interface every object of the object layer answers.
//
// Rules that hold for every interface:
// - An interface is a struct of pure virtual functions deriving from exactly
//   one parent interface; it names its identifier `iid` and its parent `Base`.
// - QueryInterface for IID_IUnknown gives the same pointer every time it is
//   asked of any interface of one object (that pointer is the object's
//   identity); a successful query adds a reference the caller releases.
// - AddRef/Release return the new count for diagnostics only.
// - Objects are freed by their last Release, never by delete from outside.

#include <cstdint>
#include <type_traits>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace kestrola::com {

struct IUnknown {
    static constexpr IID iid = makeGuid("{00000000-0000-0000-C000-000000000046}");
    using Base = void;

    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::iid;

template <class Interface>
constexpr const IID& iidOf() {
    return Interface::iid;
}

// Typed query: `queryInterface<IFoo>(object, &foo)`.
template <class Interface, class From>
HRESULT queryInterface(From* from, Interface** to) {
    if (!to) return E_POINTER;
    *to = nullptr;
    if (!from) return E_POINTER;
    return from->QueryInterface(Interface::iid, reinterpret_cast<void**>(to));
}

// True when two interface pointers belong to one object.
bool isSameObject(IUnknown* a, IUnknown* b);

}  // namespace kestrola::com
