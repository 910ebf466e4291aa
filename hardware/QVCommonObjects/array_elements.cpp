#include "hardware/QVCommonObjects/array_elements.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;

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
        const HRESULT hr = safeArrayElementAsDouble(array, i, data + i);
        if (FAILED(hr)) {
            SafeArrayDestroy(result);
            return hr;
        }
    }
    *copy = result;
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
