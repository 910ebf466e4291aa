#pragma once
// The declarative description of a dispatch interface: one table of members
// per interface, from which both late binding (names, dispatch ids, Invoke)
// and the type information come.
//
//   struct ICounter : IDispatch {
//       static constexpr IID iid = makeGuid("{...}");
//       using Base = IDispatch;
//       virtual HRESULT get_Count(int32_t* count) = 0;
//       virtual HRESULT put_Count(int32_t count) = 0;
//       virtual HRESULT Add(int32_t step, VARIANT scale, int32_t* total) = 0;
//   };
//   inline constexpr MemberInfo counterMembers[] = {
//       propGet<&ICounter::get_Count>(u"Count", 1),
//       propPut<&ICounter::put_Count>(u"Count", 1),
//       method<&ICounter::Add>(u"Add", 2, /*optional=*/1),
//   };
//   inline constexpr InterfaceInfo counterInfo = describe<ICounter>(u"ICounter", counterMembers);
//
// Parameter types come from the member function: plain types are inputs,
// pointers to a variant-capable type are in/out references, and for
// `method` and `propGet` the last such pointer is the result. Supported
// types: int8/16/32/64 and their unsigned forms, float, double,
// VariantBool (VT_BOOL; a plain VARIANT_BOOL is a 16-bit integer, VT_I2), CY,
// BSTR, IDispatch*, IUnknown*, VARIANT and const VARIANT&.
// Trailing optional inputs should be VARIANTs: a left-out one arrives as
// VT_ERROR with DISP_E_PARAMNOTFOUND.

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/dispatch.h"
#include "platform/com/dispatch_arg.h"

namespace kestrola::com {

// Calls the member on `self` with `args` in declaration order (inputs only).
// Conversion failures set *badArg to the input index and return the
// conversion's status with *memberFailed false; a status of the member itself
// comes back with *memberFailed true.
using MemberThunk = HRESULT (*)(IDispatch* self, VARIANT* args, VARIANT* result, uint32_t* badArg,
                                bool* memberFailed);

struct MemberInfo {
    const char16_t* name = nullptr;
    DISPID dispid = DISPID_UNKNOWN;
    uint16_t kind = DISPATCH_METHOD;  // exactly one DISPATCH_* flag
    VARTYPE returnType = VT_EMPTY;    // VT_EMPTY when the member gives nothing back
    const VARTYPE* params = nullptr;  // input types; VT_BYREF marks an in/out reference
    uint16_t paramCount = 0;
    uint16_t optionalCount = 0;  // trailing inputs that may be left out
    MemberThunk invoke = nullptr;
};

struct InterfaceInfo {
    const char16_t* name = nullptr;
    IID iid;
    const MemberInfo* members = nullptr;
    size_t memberCount = 0;
};

// A creatable class as its type library describes it: the interface its
// objects answer by default, the event interface they raise by default and
// a second event interface they also raise (any may be null).
struct CoClassInfo {
    const char16_t* name = nullptr;
    CLSID clsid;
    const InterfaceInfo* defaultInterface = nullptr;
    const InterfaceInfo* defaultSource = nullptr;
    const InterfaceInfo* secondSource = nullptr;
};

// The declarative description of a type library (for registration and type
// information): its identity, the interfaces and the classes it describes.
struct TypeLibraryInfo {
    const char16_t* name = nullptr;
    GUID libid;
    uint16_t majorVersion = 1, minorVersion = 0;
    const InterfaceInfo* const* interfaces = nullptr;
    size_t interfaceCount = 0;
    const CoClassInfo* const* classes = nullptr;
    size_t classCount = 0;
    // The library's help text, the registered title of its version; the
    // name stands in for it when null.
    const char16_t* helpString = nullptr;
};

// The description of an interface or class of the library; null when absent.
const InterfaceInfo* findInterface(const TypeLibraryInfo& library, REFIID iid);
const CoClassInfo* findClass(const TypeLibraryInfo& library, REFCLSID clsid);

namespace detail {

template <class T>
concept VariantCapable = requires {
    DispatchArg<T>::vt;
};

template <class A>
constexpr bool isReference = std::is_pointer_v<A>&& VariantCapable<std::remove_pointer_t<A>>;

// Assigns `value` through a VT_BYREF argument whose type differs from the
// member's, converting to the referenced type. Failures leave it unchanged.
void assignThroughReference(const VARIANT& reference, VARIANT* value);

template <class A>
struct InSlot {
    using Arg = DispatchArg<A>;
    typename Arg::Storage s{};
    HRESULT load(const VARIANT& v) { return Arg::load(v, &s); }
    decltype(auto) pass() { return Arg::pass(s); }
    void finish(const VARIANT&) {}
    ~InSlot() { releaseArg<A>(s); }
};

// A text input that arrives as text is lent to the member as it is: an
// input BSTR is the caller's, read and never freed by the callee.
template <>
struct InSlot<BSTR> {
    BSTR s = nullptr;
    bool owned = false;
    HRESULT load(const VARIANT& v) {
        if (v.vt == VT_BSTR) {
            s = v.bstrVal;
            return S_OK;
        }
        owned = true;
        return DispatchArg<BSTR>::load(v, &s);
    }
    BSTR pass() { return s; }
    void finish(const VARIANT&) {}
    ~InSlot() {
        if (owned) SysFreeString(s);
    }
};

template <class T>
struct RefSlot {
    using Arg = DispatchArg<T>;
    typename Arg::Storage s{};
    T* direct = nullptr;
    HRESULT load(const VARIANT& v) {
        if (v.vt == (VT_BYREF | Arg::vt) && v.byref) {
            direct = static_cast<T*>(v.byref);
            return S_OK;
        }
        return Arg::load(v, &s);
    }
    T* pass() { return direct ? direct : Arg::address(s); }
    void finish(const VARIANT& v) {
        if (direct || !(v.vt & VT_BYREF) || !v.byref) return;
        Variant out;
        Arg::store(s, &out);
        assignThroughReference(v, &out);
    }
    ~RefSlot() {
        if (!direct) releaseArg<T>(s);  // the storage is left unused when the reference is lent
    }
};

template <class A>
using SlotFor = std::conditional_t<isReference<A>, RefSlot<std::remove_pointer_t<A>>, InSlot<A>>;

template <class A>
constexpr VARTYPE paramType() {
    if constexpr (isReference<A>)
        return VT_BYREF | DispatchArg<std::remove_pointer_t<A>>::vt;
    else
        return DispatchArg<A>::vt;
}

template <auto Fn>
struct Binding;

template <class C, class... A, HRESULT (C::*Fn)(A...)>
struct Binding<Fn> {
    using Params = std::tuple<A...>;
    static constexpr size_t count = sizeof...(A);

    template <bool Ret>
    static constexpr size_t inputs = Ret ? count - 1 : count;

    template <size_t... I>
    static constexpr std::array<VARTYPE, sizeof...(I)> types(std::index_sequence<I...>) {
        return {paramType<std::tuple_element_t<I, Params>>()...};
    }
    template <bool Ret>
    static constexpr auto inputTypes = types(std::make_index_sequence<inputs<Ret>>());

    template <bool Ret>
    static constexpr VARTYPE returnType() {
        if constexpr (Ret)
            return DispatchArg<std::remove_pointer_t<std::tuple_element_t<count - 1, Params>>>::vt;
        else
            return VT_EMPTY;
    }

    template <bool Ret, size_t... I>
    static HRESULT call(IDispatch* self, VARIANT* args, VARIANT* result, uint32_t* badArg,
                        bool* memberFailed, std::index_sequence<I...>) {
        std::tuple<SlotFor<std::tuple_element_t<I, Params>>...> slots;
        HRESULT hr = S_OK;
        auto load = [&](auto& slot, size_t index) {
            if (FAILED(hr)) return;
            hr = slot.load(args[index]);
            if (FAILED(hr)) *badArg = static_cast<uint32_t>(index);
        };
        (load(std::get<I>(slots), I), ...);
        (void)load;  // unused for members without inputs
        if (FAILED(hr)) return hr;

        C* object = static_cast<C*>(self);
        if constexpr (Ret) {
            using R = std::remove_pointer_t<std::tuple_element_t<count - 1, Params>>;
            typename DispatchArg<R>::Storage out{};
            hr = (object->*Fn)(std::get<I>(slots).pass()..., DispatchArg<R>::address(out));
            if (SUCCEEDED(hr) && result) {
                if (!clearPlainScalar(result)) VariantClear(result);
                DispatchArg<R>::store(out, result);
            }
            releaseArg<R>(out);
        } else {
            hr = (object->*Fn)(std::get<I>(slots).pass()...);
        }
        *memberFailed = FAILED(hr);
        if (SUCCEEDED(hr)) (std::get<I>(slots).finish(args[I]), ...);
        return hr;
    }

    template <bool Ret>
    static HRESULT thunk(IDispatch* self, VARIANT* args, VARIANT* result, uint32_t* badArg,
                         bool* memberFailed) {
        return call<Ret>(self, args, result, badArg, memberFailed,
                         std::make_index_sequence<inputs<Ret>>());
    }

    template <bool Ret>
    static constexpr MemberInfo info(const char16_t* name, DISPID id, uint16_t kind,
                                     uint16_t optional) {
        MemberInfo m;
        m.name = name;
        m.dispid = id;
        m.kind = kind;
        m.returnType = returnType<Ret>();
        m.params = inputTypes<Ret>.data();
        m.paramCount = static_cast<uint16_t>(inputs<Ret>);
        m.optionalCount = optional;
        m.invoke = &thunk<Ret>;
        return m;
    }

    static constexpr bool lastIsReference() {
        if constexpr (count == 0)
            return false;
        else
            return isReference<std::tuple_element_t<count - 1, Params>>;
    }
};

}  // namespace detail

// A method; its last parameter, when it is a pointer, is the result.
template <auto Fn>
constexpr MemberInfo method(const char16_t* name, DISPID id, uint16_t optional = 0) {
    using B = detail::Binding<Fn>;
    return B::template info<B::lastIsReference()>(name, id, DISPATCH_METHOD, optional);
}

// A method without result: every parameter, pointers included, is an input.
template <auto Fn>
constexpr MemberInfo methodNoResult(const char16_t* name, DISPID id, uint16_t optional = 0) {
    return detail::Binding<Fn>::template info<false>(name, id, DISPATCH_METHOD, optional);
}

// A property read; leading parameters are indexes, the last one the value.
template <auto Fn>
constexpr MemberInfo propGet(const char16_t* name, DISPID id) {
    static_assert(detail::Binding<Fn>::lastIsReference(), "a property get returns its value");
    return detail::Binding<Fn>::template info<true>(name, id, DISPATCH_PROPERTYGET, 0);
}

// A property write; the last parameter is the new value.
template <auto Fn>
constexpr MemberInfo propPut(const char16_t* name, DISPID id) {
    return detail::Binding<Fn>::template info<false>(name, id, DISPATCH_PROPERTYPUT, 0);
}

template <auto Fn>
constexpr MemberInfo propPutRef(const char16_t* name, DISPID id) {
    return detail::Binding<Fn>::template info<false>(name, id, DISPATCH_PROPERTYPUTREF, 0);
}

// What an object whose late binding runs over a member table (DispatchImpl)
// answers to a caller in this process: the table and the object its members
// are called on. Such a caller may find a member and call it through
// callMember, which is what the object's Invoke does once it has checked
// and reordered the arguments.
struct MemberTarget {
    const InterfaceInfo* table = nullptr;
    IDispatch* self = nullptr;
};
class MemberTableOwner {
public:
    virtual MemberTarget memberTarget() = 0;

protected:
    ~MemberTableOwner() = default;
};

template <class Interface, size_t N>
constexpr InterfaceInfo describe(const char16_t* name, const MemberInfo (&members)[N]) {
    return InterfaceInfo{name, Interface::iid, members, N};
}

// Late binding over a description, for the dispatch helpers and type
// information.
const MemberInfo* findMember(const InterfaceInfo& info, DISPID id, uint16_t flags);
// Calls a member of a table with its `given` inputs in declaration order;
// `args` has room for all its inputs, and the ones left out are filled in as
// DISP_E_PARAMNOTFOUND. The count is the caller's to check. Statuses and
// failures as Invoke gives them (argErr counts from the last argument).
HRESULT callMember(const MemberInfo& member, IDispatch* self, VARIANT* args, uint32_t given,
                   VARIANT* result, EXCEPINFO* exception, uint32_t* argErr);
// Case-insensitive. Names after the first (parameter names) are not known:
// their ids are DISPID_UNKNOWN and the result DISP_E_UNKNOWNNAME.
HRESULT idsOfNames(const InterfaceInfo& info, const char16_t* const* names, uint32_t count,
                   DISPID* ids);
HRESULT invokeMember(const InterfaceInfo& info, IDispatch* self, DISPID id, uint16_t flags,
                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, uint32_t* argErr);

}  // namespace kestrola::com
