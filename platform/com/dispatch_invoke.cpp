// Late binding over a member table: name lookup and Invoke.

#include <cstring>
#include <new>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "platform/com/error_info.h"
#include "platform/os/case_compare.h"

namespace kestrola::com {

namespace {

bool sameName(const char16_t* a, const char16_t* b) {
    return os::equalsNoCase(std::u16string_view(a), std::u16string_view(b));
}

void fillException(EXCEPINFO* exception, HRESULT hr) {
    if (!exception) return;
    *exception = EXCEPINFO();
    exception->scode = hr;
    ComPtr<IErrorInfo> record;
    if (GetErrorInfo(0, record.put()) != S_OK || !record) return;
    record->GetSource(&exception->bstrSource);
    record->GetDescription(&exception->bstrDescription);
    record->GetHelpFile(&exception->bstrHelpFile);
    record->GetHelpContext(&exception->dwHelpContext);
}

bool isPut(uint16_t kind) {
    return kind == DISPATCH_PROPERTYPUT || kind == DISPATCH_PROPERTYPUTREF;
}

}  // namespace

namespace detail {

void assignThroughReference(const VARIANT& reference, VARIANT* value) {
    const VARTYPE target = reference.vt & ~VT_BYREF;
    if (target == VT_VARIANT) {
        VariantCopy(reference.pvarVal, value);
        return;
    }
    if (target & VT_ARRAY) return;
    Variant converted;
    if (FAILED(VariantChangeType(&converted, value, 0, target))) return;
    switch (target) {
        case VT_BSTR:
            SysFreeString(*reference.pbstrVal);
            *reference.pbstrVal = converted.bstrVal;
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (*reference.ppunkVal) (*reference.ppunkVal)->Release();
            *reference.ppunkVal = converted.punkVal;
            break;
        default:
            std::memcpy(reference.byref, &converted.llVal, elementSizeOf(target));
            return;
    }
    converted.vt = VT_EMPTY;  // ownership moved to the reference
}

}  // namespace detail

const InterfaceInfo* findInterface(const TypeLibraryInfo& library, REFIID iid) {
    for (size_t i = 0; i < library.interfaceCount; ++i)
        if (library.interfaces[i] && library.interfaces[i]->iid == iid)
            return library.interfaces[i];
    return nullptr;
}

const CoClassInfo* findClass(const TypeLibraryInfo& library, REFCLSID clsid) {
    for (size_t i = 0; i < library.classCount; ++i)
        if (library.classes[i] && library.classes[i]->clsid == clsid) return library.classes[i];
    return nullptr;
}

const MemberInfo* findMember(const InterfaceInfo& info, DISPID id, uint16_t flags) {
    bool known = false;
    for (size_t i = 0; i < info.memberCount; ++i) {
        const MemberInfo& m = info.members[i];
        if (m.dispid != id) continue;
        known = true;
        if (m.kind & flags) return &m;
    }
    // A plain put of an object falls back to the reference put, and the
    // other way round, as automation clients expect.
    if (known && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) {
        for (size_t i = 0; i < info.memberCount; ++i)
            if (info.members[i].dispid == id && isPut(info.members[i].kind))
                return &info.members[i];
    }
    return nullptr;
}

HRESULT idsOfNames(const InterfaceInfo& info, const char16_t* const* names, uint32_t count,
                   DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    ids[0] = DISPID_UNKNOWN;
    for (size_t i = 0; names[0] && i < info.memberCount; ++i)
        if (sameName(info.members[i].name, names[0])) {
            ids[0] = info.members[i].dispid;
            break;
        }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    for (uint32_t i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT invokeMember(const InterfaceInfo& info, IDispatch* self, DISPID id, uint16_t flags,
                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, uint32_t* argErr) {
    if (result) *result = VARIANT{};  // as VariantInit leaves it
    DISPPARAMS none;
    if (!params) params = &none;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
    if (params->cNamedArgs > params->cArgs || (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;

    const MemberInfo* member = findMember(info, id, flags);
    if (!member) return DISP_E_MEMBERNOTFOUND;
    if (isPut(member->kind)) {
        if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return params->cNamedArgs ? DISP_E_NONAMEDARGS : DISP_E_PARAMNOTOPTIONAL;
    } else if (params->cNamedArgs) {
        return DISP_E_NONAMEDARGS;
    }

    const uint32_t given = params->cArgs;
    if (given > member->paramCount || given + member->optionalCount < member->paramCount)
        return DISP_E_BADPARAMCOUNT;

    // Inputs in declaration order. For a put, rgvarg[0] is the named value,
    // which is the last input; the positional ones are reversed as usual.
    // Most members take a handful of arguments: keep them off the heap.
    // Left unset (VARIANT's own initialisers would clear all eight on every
    // call): each one in use is set below before it is read.
    union InlineArgs {
        InlineArgs() {}
        VARIANT v[8];
    } inlineArgs;
    std::vector<VARIANT> heapArgs;
    VARIANT* args = inlineArgs.v;
    if (member->paramCount > std::size(inlineArgs.v)) {
        heapArgs.resize(member->paramCount);
        args = heapArgs.data();
    }
    for (uint32_t k = 0; k < given; ++k) args[k] = params->rgvarg[given - 1 - k];
    return callMember(*member, self, args, given, result, exception, argErr);
}

HRESULT callMember(const MemberInfo& member, IDispatch* self, VARIANT* args, uint32_t given,
                   VARIANT* result, EXCEPINFO* exception, uint32_t* argErr) {
    if (result) *result = VARIANT{};  // as VariantInit leaves it
    for (uint32_t k = given; k < member.paramCount; ++k) {
        args[k].vt = VT_ERROR;
        args[k].scode = DISP_E_PARAMNOTFOUND;
    }

    uint32_t bad = 0;
    bool memberFailed = false;
    HRESULT hr;
    try {
        hr = member.invoke(self, args, result, &bad, &memberFailed);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
        memberFailed = true;
    } catch (...) {
        hr = E_UNEXPECTED;
        memberFailed = true;
    }
    if (memberFailed) {
        fillException(exception, hr);
        return DISP_E_EXCEPTION;
    }
    if (FAILED(hr)) {
        if (argErr && bad < given) *argErr = given - 1 - bad;
        if (bad >= given && hr == DISP_E_TYPEMISMATCH) return DISP_E_PARAMNOTOPTIONAL;
        return hr;
    }
    return hr;
}

}  // namespace kestrola::com
