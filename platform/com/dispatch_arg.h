#pragma once
// How a C++ parameter type of a dispatch member travels in a VARIANT: its
// variant type, the storage the argument is converted into, and how a result
// goes back into a VARIANT.

#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace kestrola::com {

template <class T>
struct DispatchArg;

namespace detail {

template <class T, VARTYPE Type, T VARIANT::*Field>
struct ScalarArg {
    static constexpr VARTYPE vt = Type;
    using Storage = T;
    static HRESULT load(const VARIANT& from, Storage* to) {
        if (from.vt == Type) {  // the common case needs no conversion
            *to = from.*Field;
            return S_OK;
        }
        // A script's small whole numbers (Integer, Long, Byte) into an
        // integer or a double that holds them exactly need no conversion
        // either.
        if constexpr (std::is_integral_v<T> || std::is_same_v<T, double>) {
            int64_t n = 0;
            bool whole = true;
            switch (from.vt) {
                case VT_I2:
                    n = from.iVal;
                    break;
                case VT_I4:
                    n = from.lVal;
                    break;
                case VT_UI1:
                    n = from.bVal;
                    break;
                default:
                    whole = false;
            }
            if constexpr (std::is_integral_v<T>) {
                if (whole && std::in_range<T>(n)) {
                    *to = static_cast<T>(n);
                    return S_OK;
                }
            } else if (whole) {
                *to = static_cast<double>(n);
                return S_OK;
            }
        }
        Variant converted;
        const HRESULT hr = VariantChangeType(&converted, &from, 0, Type);
        if (FAILED(hr)) return hr;
        *to = converted.*Field;
        return S_OK;
    }
    static T pass(Storage& s) { return s; }
    static T* address(Storage& s) { return &s; }
    static void store(Storage& s, VARIANT* to) {
        to->vt = Type;
        to->*Field = s;
    }
};

template <class I, VARTYPE Type>
struct InterfaceArg {
    static constexpr VARTYPE vt = Type;
    using Storage = I*;  // holds one reference while set
    static HRESULT load(const VARIANT& from, Storage* to) {
        Variant converted;
        const HRESULT hr = VariantChangeType(&converted, &from, 0, Type);
        if (FAILED(hr)) return hr;
        *to = reinterpret_cast<I*>(converted.punkVal);
        converted.punkVal = nullptr;
        converted.vt = VT_EMPTY;
        return S_OK;
    }
    static I* pass(Storage& s) { return s; }
    static I** address(Storage& s) { return &s; }
    static void store(Storage& s, VARIANT* to) {
        to->vt = Type;
        to->punkVal = s;
        s = nullptr;
    }
    static void release(Storage& s) {
        if (s) s->Release();
        s = nullptr;
    }
};

}  // namespace detail

template <>
struct DispatchArg<int32_t> : detail::ScalarArg<int32_t, VT_I4, &VARIANT::lVal> {};
template <>
struct DispatchArg<uint32_t> : detail::ScalarArg<uint32_t, VT_UI4, &VARIANT::ulVal> {};
template <>
struct DispatchArg<int16_t> : detail::ScalarArg<int16_t, VT_I2, &VARIANT::iVal> {};
template <>
struct DispatchArg<uint16_t> : detail::ScalarArg<uint16_t, VT_UI2, &VARIANT::uiVal> {};
template <>
struct DispatchArg<int8_t> : detail::ScalarArg<int8_t, VT_I1, &VARIANT::cVal> {};
template <>
struct DispatchArg<uint8_t> : detail::ScalarArg<uint8_t, VT_UI1, &VARIANT::bVal> {};
template <>
struct DispatchArg<int64_t> : detail::ScalarArg<int64_t, VT_I8, &VARIANT::llVal> {};
template <>
struct DispatchArg<uint64_t> : detail::ScalarArg<uint64_t, VT_UI8, &VARIANT::ullVal> {};
template <>
struct DispatchArg<float> : detail::ScalarArg<float, VT_R4, &VARIANT::fltVal> {};
template <>
struct DispatchArg<double> : detail::ScalarArg<double, VT_R8, &VARIANT::dblVal> {};
template <>
struct DispatchArg<VariantBool> {
    static constexpr VARTYPE vt = VT_BOOL;
    using Storage = VariantBool;
    static HRESULT load(const VARIANT& from, Storage* to) {
        Variant converted;
        const HRESULT hr = VariantChangeType(&converted, &from, 0, VT_BOOL);
        if (FAILED(hr)) return hr;
        to->value = converted.boolVal;
        return S_OK;
    }
    static VariantBool pass(Storage& s) { return s; }
    static VariantBool* address(Storage& s) { return &s; }
    static void store(Storage& s, VARIANT* to) {
        to->vt = VT_BOOL;
        to->boolVal = s.value;
    }
};
template <>
struct DispatchArg<CY> : detail::ScalarArg<CY, VT_CY, &VARIANT::cyVal> {};
template <>
struct DispatchArg<IDispatch*> : detail::InterfaceArg<IDispatch, VT_DISPATCH> {};
template <>
struct DispatchArg<IUnknown*> : detail::InterfaceArg<IUnknown, VT_UNKNOWN> {};

template <>
struct DispatchArg<BSTR> {
    static constexpr VARTYPE vt = VT_BSTR;
    using Storage = BSTR;  // owned while set
    static HRESULT load(const VARIANT& from, Storage* to) {
        Variant converted;
        const HRESULT hr = VariantChangeType(&converted, &from, 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        *to = converted.bstrVal;
        converted.vt = VT_EMPTY;
        return S_OK;
    }
    static BSTR pass(Storage& s) { return s; }
    static BSTR* address(Storage& s) { return &s; }
    static void store(Storage& s, VARIANT* to) {
        to->vt = VT_BSTR;
        to->bstrVal = s;
        s = nullptr;
    }
    static void release(Storage& s) {
        SysFreeString(s);
        s = nullptr;
    }
};

template <>
struct DispatchArg<VARIANT> {
    static constexpr VARTYPE vt = VT_VARIANT;
    using Storage = VARIANT;  // owned; VT_EMPTY when unset
    static HRESULT load(const VARIANT& from, Storage* to) { return VariantCopyInd(to, &from); }
    static VARIANT pass(Storage& s) { return s; }
    static VARIANT* address(Storage& s) { return &s; }
    static void store(Storage& s, VARIANT* to) {
        *to = s;
        s = VARIANT();
    }
    static void release(Storage& s) { VariantClear(&s); }
};

template <class T>
struct DispatchArg<const T&> : DispatchArg<T> {
    static const T& pass(typename DispatchArg<T>::Storage& s) { return s; }
};

template <class T>
inline void releaseArg(typename DispatchArg<T>::Storage& s) {
    if constexpr (requires { DispatchArg<T>::release(s); }) DispatchArg<T>::release(s);
}

}  // namespace kestrola::com
