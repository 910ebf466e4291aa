#pragma once
// Tagged values as automation passes them: a type code (VARTYPE) and a value.
//
// Ownership: a VARIANT owns its text (BSTR), its array and one reference on
// its interface, unless it is VT_BYREF, which points at storage owned by
// someone else. VariantClear frees what it owns and leaves VT_EMPTY.
// Conversions (VariantChangeType) always use the English locale, whatever
// the process locale is.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/vartype.h"

namespace kestrola::com {

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

// Currency: a 64-bit integer scaled by 10000.
struct CY {
    int64_t int64;
};

// Days since 1899-12-30; the fraction is the time of day (its magnitude, for
// dates before the epoch).
using DATE = double;

// VARIANT_BOOL is a 16-bit integer like VT_I2's, so a member table cannot tell
// a boolean parameter from a short one by its type. Members that take or give
// a boolean declare it as VariantBool, which converts to and from VARIANT_BOOL
// and is described as VT_BOOL.
struct VariantBool {
    VARIANT_BOOL value = VARIANT_FALSE;
    constexpr VariantBool() = default;
    constexpr VariantBool(VARIANT_BOOL v) : value(v) {}
    constexpr operator VARIANT_BOOL() const { return value; }
};

// The boolean an out-parameter points to, for a callee that takes
// VARIANT_BOOL*; null stays null so that the callee answers E_POINTER.
inline VARIANT_BOOL* boolOut(VariantBool* out) {
    return out ? &out->value : nullptr;
}

using SCODE = HRESULT;
using LCID = uint32_t;

// VariantChangeType flags.
constexpr uint16_t VARIANT_NOVALUEPROP = 0x01;
// Booleans become "True"/"False" instead of "-1"/"0".
constexpr uint16_t VARIANT_ALPHABOOL = 0x02;
constexpr uint16_t VARIANT_NOUSEROVERRIDE = 0x04;
constexpr uint16_t VARIANT_LOCALBOOL = 0x10;

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    uint16_t wReserved1 = 0, wReserved2 = 0, wReserved3 = 0;
    union {
        int64_t llVal = 0;
        uint64_t ullVal;
        int32_t lVal;
        uint32_t ulVal;
        int32_t intVal;
        uint32_t uintVal;
        int16_t iVal;
        uint16_t uiVal;
        int8_t cVal;
        uint8_t bVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;

        void* byref;
        int64_t* pllVal;
        uint64_t* pullVal;
        int32_t* plVal;
        uint32_t* pulVal;
        int32_t* pintVal;
        uint32_t* puintVal;
        int16_t* piVal;
        uint16_t* puiVal;
        int8_t* pcVal;
        uint8_t* pbVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
    };
};

using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Clears a variant of one of the common scalars (which own nothing) as
// VariantInit does and answers true; any other type is left as it is (false).
// Inline: every argument and result of a script call passes through it.
inline bool clearPlainScalar(VARIANT* v) {
    switch (v->vt) {
        case VT_EMPTY:
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_BOOL:
            v->vt = VT_EMPTY;
            v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
            v->llVal = 0;
            return true;
        default:
            return false;
    }
}
// Frees what `v` owns; E_INVALIDARG... never, DISP_E_BADVARTYPE for an unknown type.
HRESULT VariantClear(VARIANT* v);
// Deep copy (new text, new array, added reference); `dest` is cleared first.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, but a VT_BYREF source is copied as the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts `src` to type `vt` into `dest` (which may be `src`). On failure
// `dest` is left as it was. Errors: DISP_E_TYPEMISMATCH (no conversion or
// text that is no number), DISP_E_OVERFLOW (out of range), DISP_E_BADVARTYPE.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, uint16_t flags,
                            VARTYPE vt);

// Bytes of one element of type `vt` in a safe array; 0 for types that cannot
// be elements.
uint32_t elementSizeOf(VARTYPE vt);

// The value a missing optional argument carries.
inline constexpr SCODE kParamNotFound = DISP_E_PARAMNOTFOUND;

// Owning wrapper; converts implicitly from the usual C++ values.
class Variant : public VARIANT {
public:
    Variant() = default;
    Variant(const Variant& other) : VARIANT() { VariantCopy(this, &other); }
    Variant(const VARIANT& other) : VARIANT() { VariantCopy(this, &other); }
    Variant(Variant&& other) noexcept : VARIANT(other) { static_cast<VARIANT&>(other) = VARIANT(); }
    ~Variant() { VariantClear(this); }
    Variant& operator=(const Variant& other) {
        if (this != &other) VariantCopy(this, &other);
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            VariantClear(this);
            static_cast<VARIANT&>(*this) = other;
            static_cast<VARIANT&>(other) = VARIANT();
        }
        return *this;
    }

    Variant(int32_t value) { set(VT_I4).lVal = value; }
    Variant(int16_t value) { set(VT_I2).iVal = value; }
    Variant(int8_t value) { set(VT_I1).cVal = value; }
    Variant(uint8_t value) { set(VT_UI1).bVal = value; }
    Variant(uint16_t value) { set(VT_UI2).uiVal = value; }
    Variant(uint32_t value) { set(VT_UI4).ulVal = value; }
    Variant(int64_t value) { set(VT_I8).llVal = value; }
    Variant(uint64_t value) { set(VT_UI8).ullVal = value; }
    Variant(float value) { set(VT_R4).fltVal = value; }
    Variant(double value) { set(VT_R8).dblVal = value; }
    Variant(bool value) { set(VT_BOOL).boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }
    Variant(VariantBool value) { set(VT_BOOL).boolVal = value.value; }
    Variant(CY value) { set(VT_CY).cyVal = value; }
    Variant(std::u16string_view text) { set(VT_BSTR).bstrVal = allocBstr(text); }
    Variant(const char16_t* text) : Variant(std::u16string_view(text ? text : u"")) {}
    Variant(const std::u16string& text) : Variant(std::u16string_view(text)) {}
    // Takes a reference.
    Variant(IDispatch* object);
    Variant(IUnknown* object);

    static Variant fromDate(DATE value);
    static Variant error(SCODE code);
    static Variant null();
    // VT_ERROR with DISP_E_PARAMNOTFOUND: an optional argument left out.
    static Variant missing() { return error(DISP_E_PARAMNOTFOUND); }
    // Takes ownership of the array.
    static Variant adoptArray(SAFEARRAY* array, VARTYPE elementType);
    // A reference to storage the caller keeps alive: VT_BYREF | vt.
    static Variant byRef(VARTYPE vt, void* target);

    void clear() { VariantClear(this); }
    VARTYPE type() const { return vt; }
    bool isEmpty() const { return vt == VT_EMPTY; }
    bool isMissing() const { return vt == VT_ERROR && scode == DISP_E_PARAMNOTFOUND; }

    // In-place conversion; the value is kept on failure.
    HRESULT changeType(VARTYPE to, uint16_t flags = 0) {
        return VariantChangeType(this, this, flags, to);
    }
    // Converted copies; the HRESULT tells why one failed.
    HRESULT toInt32(int32_t* out) const;
    HRESULT toDouble(double* out) const;
    HRESULT toBool(bool* out) const;
    HRESULT toText(std::u16string* out, uint16_t flags = 0) const;

    // Hands the value to a caller's VARIANT (which must be cleared already).
    void detach(VARIANT* out) {
        *out = *this;
        static_cast<VARIANT&>(*this) = VARIANT();
    }
    VARIANT* put() {
        clear();
        return this;
    }

private:
    Variant& set(VARTYPE type) {
        vt = type;
        return *this;
    }
};

}  // namespace kestrola::com
