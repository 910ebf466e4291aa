#pragma once
// Late binding: members found by name (case-insensitive) and called with
// variant arguments.
//
// Invoke conventions, as automation clients expect them:
// - DISPPARAMS::rgvarg holds the arguments in reverse order: rgvarg[0] is the
//   last argument. A property put passes its value as the one named argument
//   DISPID_PROPERTYPUT.
// - An argument of type VT_BYREF|x lets the callee write back into the
//   caller's storage.
// - A member that fails returns DISP_E_EXCEPTION and fills EXCEPINFO (scode is
//   the member's own status); DISP_E_TYPEMISMATCH and DISP_E_PARAMNOTFOUND
//   set *argErr to the rgvarg index of the offending argument.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace kestrola::com {

using DISPID = int32_t;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

constexpr uint16_t DISPATCH_METHOD = 0x1;
constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;

struct DISPPARAMS {
    VARIANT* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

struct EXCEPINFO {
    uint16_t wCode = 0;
    uint16_t wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    uint32_t dwHelpContext = 0;
    void* pvReserved = nullptr;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
    SCODE scode = 0;
};

// Frees the texts of an exception record and zeroes it.
void clearExcepInfo(EXCEPINFO* info);

struct ITypeInfo;

struct IDispatch : IUnknown {
    static constexpr IID iid = makeGuid("{00020400-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) = 0;
    // Unknown names give DISPID_UNKNOWN in their slot and DISP_E_UNKNOWNNAME.
    virtual HRESULT GetIDsOfNames(REFIID riid, const char16_t* const* names, uint32_t count,
                                  LCID lcid, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, uint32_t* argErr) = 0;
};

inline constexpr IID IID_IDispatch = IDispatch::iid;

}  // namespace kestrola::com
