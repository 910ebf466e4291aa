#include "hardware/QVCommonObjects/array_elements.h"

#include <cstring>

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;

HRESULT arrayElementAsDouble(const SAFEARRAY* array, uint64_t index, double* value) {
    if (!array || !value) return E_INVALIDARG;
    if (index >= safeArrayElementCount(array)) return DISP_E_BADINDEX;
    const char* element = static_cast<const char*>(array->pvData) + index * array->cbElements;
    if (array->vt == VT_R8) {
        std::memcpy(value, element, sizeof(double));
        return S_OK;
    }
    VARIANT borrowed;  // refers to the element's storage; never cleared
    if (array->vt == VT_VARIANT) {
        borrowed = *reinterpret_cast<const VARIANT*>(element);
    } else {
        if (array->cbElements > sizeof(borrowed.llVal)) return DISP_E_TYPEMISMATCH;
        borrowed.vt = array->vt;
        std::memcpy(&borrowed.llVal, element, array->cbElements);
    }
    Variant number;
    const HRESULT hr = VariantChangeType(&number, &borrowed, 0, VT_R8);
    if (FAILED(hr)) return hr;
    *value = number.dblVal;
    return S_OK;
}

HRESULT copyAsDoubleVector(SAFEARRAY* array, SAFEARRAY** copy) {
    if (!copy) return E_INVALIDARG;
    *copy = nullptr;
    if (!array || array->cDims != 1) return E_INVALIDARG;
    if (array->vt == VT_R8) return SafeArrayCopy(array, copy);
    const SAFEARRAYBOUND bound = array->bounds[0];
    SAFEARRAY* result = SafeArrayCreateVector(VT_R8, bound.lLbound, bound.cElements);
    if (!result) return E_OUTOFMEMORY;
    auto* data = static_cast<double*>(result->pvData);
    for (uint32_t i = 0; i < bound.cElements; ++i) {
        const HRESULT hr = arrayElementAsDouble(array, i, data + i);
        if (FAILED(hr)) {
            SafeArrayDestroy(result);
            return hr;
        }
    }
    *copy = result;
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
