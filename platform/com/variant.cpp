/*
 * Implements the lifetime rules of tagged values: which type codes are valid, how large an element
 * is, and how a value is cleared, copied or read through a reference. Clearing and copying first
 * check the type code, then branch on what the value owns: an array, text or an interface
 * reference. By-reference values own nothing, so they are copied as bare pointers unless the
 * indirect copy is used. The Variant factories only set the tag and payload and rely on the
 * destructor's VariantClear to release them.
 */
#include "platform/com/variant.h"

#include <cstring>

#include "platform/com/dispatch.h"
#include "platform/com/safe_array.h"

namespace kestrola::com {

namespace {

bool isKnownScalar(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Strips the modifier bits and checks what remains. VT_BYREF | VT_ARRAY | VT_I4 reduces to VT_I4,
// whose element size is 4, so it is valid. VT_VARIANT is accepted only behind VT_BYREF or as an
// array element, and VT_EMPTY and VT_NULL cannot be referenced because they have no storage to
// point at.
bool isValidType(VARTYPE vt) {
    if (vt & VT_BYREF) {
        const VARTYPE base = vt & ~VT_BYREF;
        if (base & VT_ARRAY) return elementSizeOf(base & ~VT_ARRAY) != 0;
        return base == VT_VARIANT || (isKnownScalar(base) && base != VT_EMPTY && base != VT_NULL);
    }
    if (vt & VT_ARRAY) return elementSizeOf(vt & ~VT_ARRAY) != 0;
    return isKnownScalar(vt);
}

}  // namespace

// The zero for unlisted types doubles as the validity test for array elements in isValidType.
uint32_t elementSizeOf(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_I8:
        case VT_UI8:
            return 8;
        case VT_BSTR:
            return sizeof(BSTR);
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return sizeof(IUnknown*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // Fast path for scalars that own nothing; it has already reset the variant when it answers
    // true.
    if (clearPlainScalar(v)) return S_OK;
    if (!isValidType(v->vt)) return DISP_E_BADVARTYPE;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayDestroy(v->parray);
            // Returning here keeps the tag and pointer, so the variant still owns the array it
            // could not destroy.
            if (FAILED(hr)) return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
            v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    if (!isValidType(src->vt)) return DISP_E_BADVARTYPE;
    // The new value is completed before dest is touched, so a failed allocation leaves dest
    // intact, and src may live inside something dest owns.
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        } else if (src->vt == VT_BSTR && src->bstrVal) {
            // Copying by stored length keeps embedded null characters that a terminator search
            // would cut off.
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
            src->punkVal->AddRef();
        }
    }
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) {
        // The finished copy holds its own resources, which would leak if dest cannot be cleared.
        VariantClear(&copy);
        return cleared;
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    if (!isValidType(src->vt)) return DISP_E_BADVARTYPE;
    if (!src->byref) return E_INVALIDARG;
    const VARTYPE base = src->vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        const VARIANT* inner = src->pvarVal;
        // A referenced variant may itself be a reference to a scalar or array, which the recursive
        // call resolves, but not to another variant. This bounds the recursion and stops a variant
        // that points at itself from looping forever.
        if (inner->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
        return VariantCopyInd(dest, inner);
    }
    // A plain VARIANT without a destructor, because it only borrows the referenced text, array or
    // interface. VariantCopy then makes the copy that dest owns. For VT_BYREF | VT_I4, four bytes
    // are read and the rest stays zero.
    VARIANT value;
    value.vt = base;
    if (base & VT_ARRAY)
        value.parray = *src->pparray;
    else
        std::memcpy(&value.llVal, src->byref, elementSizeOf(base));
    return VariantCopy(dest, &value);
}

Variant::Variant(IDispatch* object) {
    vt = VT_DISPATCH;
    pdispVal = object;
    // Balances the Release that VariantClear makes; a null object is a valid value and needs
    // neither.
    if (object) object->AddRef();
}

Variant::Variant(IUnknown* object) {
    vt = VT_UNKNOWN;
    punkVal = object;
    if (object) object->AddRef();
}

Variant Variant::fromDate(DATE value) {
    Variant v;
    v.vt = VT_DATE;
    v.date = value;
    return v;
}

Variant Variant::error(SCODE code) {
    Variant v;
    v.vt = VT_ERROR;
    v.scode = code;
    return v;
}

Variant Variant::null() {
    Variant v;
    v.vt = VT_NULL;
    return v;
}

// The array is not copied, so the caller must not destroy it afterwards. The element type comes
// without VT_ARRAY, which is added here.
Variant Variant::adoptArray(SAFEARRAY* array, VARTYPE elementType) {
    Variant v;
    v.vt = VT_ARRAY | elementType;
    v.parray = array;
    return v;
}

// With VT_BYREF set, destroying the result leaves the target alone.
Variant Variant::byRef(VARTYPE type, void* target) {
    Variant v;
    v.vt = VT_BYREF | type;
    v.byref = target;
    return v;
}

namespace {

// Converts v to type vt; when it converts, *out takes take(converted).
template <class T, class Take>
HRESULT convertTo(const VARIANT& v, uint16_t flags, VARTYPE vt, T* out, Take take) {
    if (!out) return E_POINTER;
    Variant copy;
    const HRESULT hr = VariantChangeType(&copy, &v, flags, vt);
    if (SUCCEEDED(hr)) *out = take(copy);
    return hr;
}

}  // namespace

HRESULT Variant::toInt32(int32_t* out) const {
    return convertTo(*this, 0, VT_I4, out, [](const Variant& c) { return c.lVal; });
}

HRESULT Variant::toDouble(double* out) const {
    return convertTo(*this, 0, VT_R8, out, [](const Variant& c) { return c.dblVal; });
}

HRESULT Variant::toBool(bool* out) const {
    return convertTo(*this, 0, VT_BOOL, out,
                     [](const Variant& c) { return c.boolVal != VARIANT_FALSE; });
}

HRESULT Variant::toText(std::u16string* out, uint16_t flags) const {
    // Builds an owning string because the converted BSTR is freed when convertTo returns.
    return convertTo(*this, flags, VT_BSTR, out,
                     [](const Variant& c) { return std::u16string(bstrView(c.bstrVal)); });
}

}  // namespace kestrola::com
