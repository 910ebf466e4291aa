#pragma once
// How the type library's enumerations and interfaces travel through late
// binding: an enumeration as a 32-bit integer (VT_I4), an interface as a
// dispatch object (VT_DISPATCH) that is asked for the interface on the way in.

#include <concepts>
#include <type_traits>

#include "platform/com/dispatch_arg.h"

namespace QVSYSTEMLIBLib {

// Found by argument-dependent lookup for the types of this namespace only
// (and classes derived from its interfaces); never called.
template <class T>
std::true_type isTypeLibraryType(T*);

}  // namespace QVSYSTEMLIBLib

namespace qv_type_library_detail {

template <class T>
concept TypeLibraryType = requires(T* p) {
    { isTypeLibraryType(p) } -> std::same_as<std::true_type>;
};

}  // namespace qv_type_library_detail

namespace kestrola::com {

template <class E>
requires(std::is_enum_v<E>&& qv_type_library_detail::TypeLibraryType<E>) struct DispatchArg<E> {
    static_assert(sizeof(E) == sizeof(int32_t));
    static constexpr VARTYPE vt = VT_I4;
    using Storage = E;
    static HRESULT load(const VARIANT& from, Storage* to) {
        int32_t value = 0;
        const HRESULT hr = DispatchArg<int32_t>::load(from, &value);
        if (SUCCEEDED(hr)) *to = static_cast<E>(value);
        return hr;
    }
    static E pass(Storage& s) { return s; }
    static E* address(Storage& s) { return &s; }
    static void store(Storage& s, VARIANT* to) {
        to->vt = VT_I4;
        to->lVal = static_cast<int32_t>(s);
    }
};

template <class I>
requires(std::is_base_of_v<IDispatch, I>&&
             qv_type_library_detail::TypeLibraryType<I>) struct DispatchArg<I*> {
    static constexpr VARTYPE vt = VT_DISPATCH;
    using Storage = I*;  // holds one reference while set
    // An object that does not answer the interface is a type mismatch.
    static HRESULT load(const VARIANT& from, Storage* to) {
        *to = nullptr;
        Variant converted;
        HRESULT hr = VariantChangeType(&converted, &from, 0, VT_UNKNOWN);
        if (FAILED(hr)) return hr;
        if (!converted.punkVal) return S_OK;
        hr = converted.punkVal->QueryInterface(I::iid, reinterpret_cast<void**>(to));
        return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
    }
    static I* pass(Storage& s) { return s; }
    static I** address(Storage& s) { return &s; }
    static void store(Storage& s, VARIANT* to) {
        to->vt = VT_DISPATCH;
        to->pdispVal = s;
        s = nullptr;
    }
    static void release(Storage& s) {
        if (s) s->Release();
        s = nullptr;
    }
};

}  // namespace kestrola::com
