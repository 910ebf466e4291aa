#include "platform/com/dispatch_call.h"

#include <string>
#include <vector>

namespace kestrola::com {

HRESULT dispatchIdOf(IDispatch* object, std::u16string_view name, DISPID* id) {
    if (!object || !id) return E_POINTER;
    const std::u16string terminated(name);
    const char16_t* names[] = {terminated.c_str()};
    return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

HRESULT invokeById(IDispatch* object, DISPID id, uint16_t flags, std::span<Variant> args,
                   VARIANT* result, EXCEPINFO* exception, uint32_t* argErr) {
    if (!object) return E_POINTER;
    // Shallow copies: the callee does not own its arguments.
    std::vector<VARIANT> reversed;
    reversed.reserve(args.size());
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    params.rgvarg = reversed.data();
    params.cArgs = static_cast<uint32_t>(reversed.size());
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    EXCEPINFO local;
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                                      exception ? exception : &local, argErr);
    clearExcepInfo(&local);
    return hr;
}

HRESULT invokeByName(IDispatch* object, std::u16string_view name, uint16_t flags,
                     std::span<Variant> args, VARIANT* result, EXCEPINFO* exception,
                     uint32_t* argErr) {
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = dispatchIdOf(object, name, &id);
    if (FAILED(hr)) return hr;
    return invokeById(object, id, flags, args, result, exception, argErr);
}

HRESULT callMethod(IDispatch* object, std::u16string_view name, std::span<Variant> args,
                   VARIANT* result) {
    return invokeByName(object, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, result);
}

HRESULT getProperty(IDispatch* object, std::u16string_view name, VARIANT* result) {
    return invokeByName(object, name, DISPATCH_PROPERTYGET, {}, result);
}

HRESULT putProperty(IDispatch* object, std::u16string_view name, const VARIANT& value) {
    Variant copy(value);
    return invokeByName(object, name, DISPATCH_PROPERTYPUT, std::span<Variant>(&copy, 1));
}

}  // namespace kestrola::com
