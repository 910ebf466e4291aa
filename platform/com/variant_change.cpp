// VariantChangeType: conversions between variant types, English locale.

#include <cmath>
#include <limits>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/number_text.h"
#include "platform/com/ole_date.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"

namespace kestrola::com {

namespace {

// A source value reduced to a number: exact integers stay exact.
struct Number {
    // Only the field that kind names holds the value. Currency is kept as Real with isCurrency
    // set, so d is the amount as a double and cy the exact units. The Signed default matters:
    // toNumber sets nothing but i for small integers and Booleans, so it needs a freshly made
    // Number.
    enum Kind { Signed, Unsigned, Real } kind = Signed;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    bool isCurrency = false;
    int64_t cy = 0;
};

// Working from the floor lets negative ties need no case of their own: 2.5 has the even floor 2
// and stays 2, while -2.5 has the odd floor -3 and becomes -2. Infinity and NaN come out
// unchanged, so callers have to test for them.
double roundHalfEven(double x) {
    const double floor = std::floor(x);
    const double diff = x - floor;
    if (diff > 0.5) return floor + 1;
    if (diff < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// Currency units (1/10000) to a whole number, halves to even.
int64_t roundCurrency(int64_t cy) {
    int64_t q = cy / 10000, r = cy % 10000;
    // Division truncates towards zero, so a negative remainder is shifted into 0..9999 and the
    // quotient lowered to the floor. For -25000 the pair -2, -5000 becomes -3, 5000; the quotient
    // is odd, so the tie goes up to -2.
    if (r < 0) {
        r += 10000;
        q -= 1;
    }
    if (r > 5000 || (r == 5000 && (q & 1))) ++q;
    return q;
}

// Tells whether the text is the word for value, so with false a result of true means that the text
// reads "false". Letter case and outer spaces do not count.
bool isTrueText(std::u16string_view t, bool value) {
    const std::u16string_view word = value ? u"true" : u"false";
    while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
    if (t.size() != word.size()) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        char16_t c = t[i];
        if (c >= u'A' && c <= u'Z') c += 32;
        if (c != word[i]) return false;
    }
    return true;
}

// An exact integer without a minus sign becomes Unsigned, even a small one, so text above the
// signed range keeps its digits. Fractions and negative integers below -2^63 go on as a double.
HRESULT numberFromText(BSTR text, Number* n) {
    const auto parsed = parseNumberText(bstrView(text));
    if (!parsed) return DISP_E_TYPEMISMATCH;
    if (parsed->exact) {
        if (!parsed->negative) {
            n->kind = Number::Unsigned;
            n->u = parsed->magnitude;
            return S_OK;
        }
        if (parsed->magnitude <= uint64_t(1) << 63) {
            n->kind = Number::Signed;
            // Negating in unsigned arithmetic also reaches -2^63, whose magnitude does not fit a
            // positive int64_t.
            n->i = static_cast<int64_t>(0 - parsed->magnitude);
            return S_OK;
        }
    }
    if (!std::isfinite(parsed->value)) return DISP_E_OVERFLOW;
    n->kind = Number::Real;
    n->d = parsed->value;
    return S_OK;
}

// The one place where source types are read as numbers. Null, error, object and unlisted types end
// as a type mismatch, and an empty variant counts as 0.
HRESULT toNumber(const VARIANT& v, Number* n) {
    switch (v.vt) {
        case VT_EMPTY:
            n->i = 0;
            return S_OK;
        case VT_I1:
            n->i = v.cVal;
            return S_OK;
        case VT_I2:
            n->i = v.iVal;
            return S_OK;
        case VT_I4:
        case VT_INT:
            n->i = v.lVal;
            return S_OK;
        case VT_I8:
            n->i = v.llVal;
            return S_OK;
        case VT_BOOL:
            // True counts as -1, whatever nonzero value boolVal holds.
            n->i = v.boolVal ? -1 : 0;
            return S_OK;
        case VT_UI1:
            n->i = v.bVal;
            return S_OK;
        case VT_UI2:
            n->i = v.uiVal;
            return S_OK;
        case VT_UI4:
        case VT_UINT:
            n->i = v.ulVal;
            return S_OK;
        case VT_UI8:
            n->kind = Number::Unsigned;
            n->u = v.ullVal;
            return S_OK;
        case VT_R4:
            n->kind = Number::Real;
            n->d = v.fltVal;
            return S_OK;
        case VT_R8:
        case VT_DATE:
            n->kind = Number::Real;
            n->d = v.dblVal;
            return S_OK;
        case VT_CY:
            // Both forms are filled in: d serves the floating targets, while toWhole and
            // toCurrency take cy, which the division by 10000 cannot blur.
            n->kind = Number::Real;
            n->d = double(v.cyVal.int64) / 10000.0;
            n->isCurrency = true;
            n->cy = v.cyVal.int64;
            return S_OK;
        case VT_BSTR:
            return numberFromText(v.bstrVal, n);
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// The number as a whole value within [lo, hi], halves rounded to even.
HRESULT toWhole(const Number& n, long double lo, long double hi, int64_t* si, uint64_t* ui,
                bool wantUnsigned) {
    // An unsigned value cannot fall below any lo that wholeInto passes, so the upper limit alone
    // is tested.
    if (n.kind == Number::Unsigned) {
        if ((long double)n.u > hi) return DISP_E_OVERFLOW;
        *ui = n.u;
        *si = static_cast<int64_t>(n.u);
        return S_OK;
    }
    if (n.kind == Number::Signed) {
        if ((long double)n.i < lo || (long double)n.i > hi) return DISP_E_OVERFLOW;
        *si = n.i;
        *ui = static_cast<uint64_t>(n.i);
        return S_OK;
    }
    // Rounding the integer units keeps ties exact: 2.5 is stored as 25000 and gives 2.
    if (n.isCurrency) {
        const int64_t whole = roundCurrency(n.cy);
        if ((long double)whole < lo || (long double)whole > hi) return DISP_E_OVERFLOW;
        *si = whole;
        *ui = static_cast<uint64_t>(whole);
        return S_OK;
    }
    // NaN compares false with both limits and would otherwise reach the integer cast, which is
    // undefined for it.
    if (std::isnan(n.d)) return DISP_E_OVERFLOW;
    const double r = roundHalfEven(n.d);
    // The limits apply after rounding: for a byte target 255.4 becomes 255 and fits, while 255.5
    // becomes 256 and overflows.
    if ((long double)r < lo || (long double)r > hi) return DISP_E_OVERFLOW;
    // On this path only one output is written, so the caller has to read the one that wantUnsigned
    // selects.
    if (wantUnsigned)
        *ui = static_cast<uint64_t>(r);
    else
        *si = static_cast<int64_t>(r);
    return S_OK;
}

double asDouble(const Number& n) {
    switch (n.kind) {
        case Number::Signed:
            return double(n.i);
        case Number::Unsigned:
            return double(n.u);
        default:
            return n.d;
    }
}

// Takes the limits from the target type, so the narrowing cast at the end cannot drop bits of an
// integer that passed. On failure *out is left as it was: 300 into an 8-bit field, or -1 into an
// unsigned one, gives an overflow.
template <class T>
HRESULT wholeInto(const Number& n, T* out) {
    int64_t si = 0;
    uint64_t ui = 0;
    constexpr bool isUnsigned = std::is_unsigned_v<T>;
    const long double lo = (long double)std::numeric_limits<T>::min();
    // The largest double below 2^64 / 2^63 keeps the limit check exact.
    const long double hi = (long double)std::numeric_limits<T>::max();
    const HRESULT hr = toWhole(n, lo, hi, &si, &ui, isUnsigned);
    if (FAILED(hr)) return hr;
    *out = isUnsigned ? static_cast<T>(ui) : static_cast<T>(si);
    return S_OK;
}

// Types with a text form of their own are formatted directly, and the default case leaves the
// signed and smaller unsigned integers to toNumber. An empty variant gives empty text. The caller
// owns the string in *out.
HRESULT toText(const VARIANT& v, uint16_t flags, BSTR* out) {
    std::u16string text;
    switch (v.vt) {
        case VT_EMPTY:
            break;
        case VT_BOOL:
            // Either flag gives the English words; without them True is written as its numeric
            // value.
            if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
                text = v.boolVal ? u"True" : u"False";
            else
                text = v.boolVal ? u"-1" : u"0";
            break;
        case VT_R4:
            text = formatFloat(v.fltVal);
            break;
        case VT_R8:
            text = formatDouble(v.dblVal);
            break;
        case VT_CY:
            text = formatCurrency(v.cyVal);
            break;
        case VT_DATE: {
            auto formatted = formatOleDate(v.date);
            if (!formatted) return DISP_E_OVERFLOW;
            text = *formatted;
            break;
        }
        // Handled apart because toNumber marks this type Unsigned, which the default case refuses.
        case VT_UI8: {
            const std::string s = std::to_string(v.ullVal);
            text.assign(s.begin(), s.end());
            break;
        }
        default: {
            Number n;
            const HRESULT hr = toNumber(v, &n);
            if (FAILED(hr) || n.kind != Number::Signed) return DISP_E_TYPEMISMATCH;
            const std::string s = std::to_string(n.i);
            text.assign(s.begin(), s.end());
        }
    }
    *out = allocBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Text is first compared with the two words and only then read as a number, so "False" and "0"
// both give false. Numbers are not rounded first: 0.5 is true.
HRESULT toBool(const VARIANT& v, VARIANT_BOOL* out) {
    if (v.vt == VT_BSTR) {
        if (isTrueText(bstrView(v.bstrVal), true)) {
            *out = VARIANT_TRUE;
            return S_OK;
        }
        if (isTrueText(bstrView(v.bstrVal), false)) {
            *out = VARIANT_FALSE;
            return S_OK;
        }
    }
    Number n;
    const HRESULT hr = toNumber(v, &n);
    if (FAILED(hr)) return hr;
    const bool value = n.kind == Number::Signed     ? n.i != 0
                       : n.kind == Number::Unsigned ? n.u != 0
                                                    : n.d != 0;
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Text goes to the date parser alone; if that fails, it is not tried again as a number. Other
// types count as a serial date value.
HRESULT toDate(const VARIANT& v, DATE* out) {
    if (v.vt == VT_BSTR) {
        const auto parsed = parseOleDate(bstrView(v.bstrVal));
        if (!parsed) return DISP_E_TYPEMISMATCH;
        *out = *parsed;
        return S_OK;
    }
    Number n;
    const HRESULT hr = toNumber(v, &n);
    if (FAILED(hr)) return hr;
    const double d = asDouble(n);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(d >= kMinOleDate && d < kMaxOleDate + 1e-9)) return DISP_E_OVERFLOW;
    *out = d;
    return S_OK;
}

HRESULT toCurrency(const VARIANT& v, CY* out) {
    Number n;
    const HRESULT hr = toNumber(v, &n);
    if (FAILED(hr)) return hr;
    if (n.isCurrency) {
        out->int64 = n.cy;
        return S_OK;
    }
    constexpr long double limit = 922337203685477.5807L;
    // Multiplying as integers keeps large whole amounts exact, and the limit ensures that the
    // product fits: 922337203685477 still does. Larger values drop to the double path and overflow
    // there.
    if (n.kind == Number::Signed && std::fabs((long double)n.i) <= limit) {
        out->int64 = n.i * 10000;
        return S_OK;
    }
    // Four decimals remain, so 1.23456 scales to 12345.6 and is stored as 12346 units.
    const double scaled = roundHalfEven(asDouble(n) * 10000.0);
    // The constant is 2^63 as a double, one past the largest int64_t, so the comparison is strict;
    // the negation also refuses NaN.
    if (!(std::fabs(scaled) < 9.2233720368547758e18)) return DISP_E_OVERFLOW;
    out->int64 = static_cast<int64_t>(scaled);
    return S_OK;
}

bool isUnsignedWhole(VARTYPE vt) {
    return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT || vt == VT_UI8;
}

// Scalar to scalar; `v` is no reference, no array, no object.
HRESULT convertScalar(const VARIANT& v, uint16_t flags, VARTYPE to, VARIANT* out) {
    if (v.vt == VT_NULL || v.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
    out->vt = to;
    Number n;
    // Called only by targets that need a plain number. Running it up front would reject text such
    // as "true" or a written date before toBool or toDate saw it.
    auto number = [&]() { return toNumber(v, &n); };
    HRESULT hr = S_OK;
    // Must come before the numeric route, where True is -1 and would fail the lower limit 0 of an
    // unsigned target. For an element size of 1 the shift is 56 and leaves 255.
    if (v.vt == VT_BOOL && isUnsignedWhole(to)) {
        // True keeps its bit pattern: every bit set.
        out->ullVal = v.boolVal ? ~uint64_t(0) >> (64 - 8 * elementSizeOf(to)) : 0;
        return S_OK;
    }
    switch (to) {
        case VT_I1:
            return FAILED(hr = number()) ? hr : wholeInto(n, &out->cVal);
        case VT_UI1:
            return FAILED(hr = number()) ? hr : wholeInto(n, &out->bVal);
        case VT_I2:
            return FAILED(hr = number()) ? hr : wholeInto(n, &out->iVal);
        case VT_UI2:
            return FAILED(hr = number()) ? hr : wholeInto(n, &out->uiVal);
        case VT_I4:
        case VT_INT:
            return FAILED(hr = number()) ? hr : wholeInto(n, &out->lVal);
        case VT_UI4:
        case VT_UINT:
            return FAILED(hr = number()) ? hr : wholeInto(n, &out->ulVal);
        case VT_I8:
            return FAILED(hr = number()) ? hr : wholeInto(n, &out->llVal);
        case VT_UI8:
            return FAILED(hr = number()) ? hr : wholeInto(n, &out->ullVal);
        case VT_R4: {
            if (FAILED(hr = number())) return hr;
            const double d = asDouble(n);
            // Only finite values can overflow here; infinity and NaN carry over to the float.
            if (std::fabs(d) > std::numeric_limits<float>::max() && std::isfinite(d))
                return DISP_E_OVERFLOW;
            out->fltVal = static_cast<float>(d);
            return S_OK;
        }
        case VT_R8:
            if (FAILED(hr = number())) return hr;
            out->dblVal = asDouble(n);
            return S_OK;
        case VT_CY:
            return toCurrency(v, &out->cyVal);
        case VT_DATE:
            return toDate(v, &out->date);
        case VT_BOOL:
            return toBool(v, &out->boolVal);
        case VT_BSTR:
            return toText(v, flags, &out->bstrVal);
        // Known types that nothing converts to report a mismatch; codes not handled here are bad
        // types.
        case VT_ERROR:
        case VT_DECIMAL:
            return DISP_E_TYPEMISMATCH;
        default:
            return DISP_E_BADVARTYPE;
    }
}

// An object's value property, for conversions of objects to plain values.
HRESULT valueOfObject(const VARIANT& v, uint16_t flags, VARIANT* value) {
    // Each failure on this route, from a null object to an error raised by the property, is
    // reported as a type mismatch, so the object's own error code does not reach the caller.
    if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
    if (!v.punkVal) return DISP_E_TYPEMISMATCH;
    ComPtr<IDispatch> dispatch;
    if (FAILED(v.punkVal->QueryInterface(IDispatch::iid, dispatch.putVoid())))
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none;
    EXCEPINFO exception;
    const HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                                        DISPATCH_PROPERTYGET, &none, value, &exception, nullptr);
    // Done before the result is checked, so strings the object put into the exception are released
    // on both outcomes.
    clearExcepInfo(&exception);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    // A value that is itself an object is released and refused, which keeps convert from following
    // a chain of objects: its recursion goes one level deep.
    if (value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN) {
        VariantClear(value);
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT convert(const VARIANT& src, uint16_t flags, VARTYPE to, VARIANT* out) {
    // Has to come before the refusals below: this is how an array converts to its own type and
    // Null to Null.
    if (to == src.vt) return VariantCopy(out, &src);
    // Leaves out untouched, so the caller must pass an empty variant.
    if (to == VT_EMPTY) return S_OK;
    if (to == VT_NULL) return src.vt == VT_EMPTY ? (out->vt = VT_NULL, S_OK) : DISP_E_TYPEMISMATCH;
    if ((to & VT_ARRAY) || (src.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    // Object to object asks for the interface and does not read the value property. A null object
    // stays null, and a successful QueryInterface gives out a reference of its own.
    if (to == VT_UNKNOWN || to == VT_DISPATCH) {
        if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        out->vt = to;
        out->punkVal = nullptr;
        if (!src.punkVal) return S_OK;
        const IID& iid = to == VT_DISPATCH ? IDispatch::iid : IUnknown::iid;
        return FAILED(src.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&out->punkVal)))
                   ? DISP_E_TYPEMISMATCH
                   : S_OK;
    }
    if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) {
        Variant value;
        const HRESULT hr = valueOfObject(src, flags, &value);
        if (FAILED(hr)) return hr;
        return convert(value, flags, to, out);
    }
    return convertScalar(src, flags, to, out);
}

}  // namespace

// The locale passed on has no effect, as the function below ignores that parameter.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, uint16_t flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    if (vt & VT_BYREF) return DISP_E_BADVARTYPE;
    // Refuses codes without an element size before any work is done. Empty, Null and array codes
    // are let through for convert to decide.
    if (vt == VT_VARIANT ||
        (vt != VT_EMPTY && !(vt & VT_ARRAY) && elementSizeOf(vt) == 0 && vt != VT_NULL))
        return DISP_E_BADVARTYPE;
    // Working on a copy with references resolved lets dest and src be the same variant.
    Variant source;
    HRESULT hr = VariantCopyInd(&source, src);
    if (FAILED(hr)) return hr;
    Variant result;
    hr = convert(source, flags, vt, &result);
    if (FAILED(hr)) return hr;
    result.vt = vt;
    // The old value is cleared only after the conversion has succeeded, so a failed call leaves
    // dest as it was.
    VariantClear(dest);
    result.detach(dest);
    return S_OK;
}

}  // namespace kestrola::com
