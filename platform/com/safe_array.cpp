#include "platform/com/safe_array.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/dispatch.h"

namespace kestrola::com {

namespace {

uint16_t featuresOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_BSTR;
        case VT_UNKNOWN:
            return FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_DISPATCH;
        case VT_VARIANT:
            return FADF_VARIANT;
        default:
            return 0;
    }
}

bool elementCount(const std::vector<SAFEARRAYBOUND>& bounds, uint32_t elementSize,
                  uint64_t* count) {
    uint64_t n = 1;
    for (const auto& b : bounds) {
        if (b.cElements != 0 && n > std::numeric_limits<uint64_t>::max() / b.cElements)
            return false;
        n *= b.cElements;
    }
    if (elementSize && n > (std::numeric_limits<size_t>::max() / 2) / elementSize) return false;
    *count = n;
    return true;
}

// Frees the owned contents of `count` elements starting at `first`.
void releaseElements(VARTYPE vt, void* first, uint64_t count) {
    switch (vt) {
        case VT_BSTR:
            for (uint64_t i = 0; i < count; ++i) SysFreeString(static_cast<BSTR*>(first)[i]);
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            for (uint64_t i = 0; i < count; ++i)
                if (auto* p = static_cast<IUnknown**>(first)[i]) p->Release();
            break;
        case VT_VARIANT:
            for (uint64_t i = 0; i < count; ++i) VariantClear(static_cast<VARIANT*>(first) + i);
            break;
        default:
            break;
    }
}

HRESULT copyElement(VARTYPE vt, uint32_t size, void* to, const void* from) {
    switch (vt) {
        case VT_BSTR: {
            BSTR source = *static_cast<const BSTR*>(from);
            BSTR copy = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
            if (source && !copy) return E_OUTOFMEMORY;
            *static_cast<BSTR*>(to) = copy;
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            IUnknown* p = *static_cast<IUnknown* const*>(from);
            if (p) p->AddRef();
            *static_cast<IUnknown**>(to) = p;
            return S_OK;
        }
        case VT_VARIANT:
            static_cast<VARIANT*>(to)->vt = VT_EMPTY;
            return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
        default:
            std::memcpy(to, from, size);
            return S_OK;
    }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds) {
    const uint32_t size = elementSizeOf(vt);
    if (size == 0 || dims == 0 || dims > 0xFFFF || !bounds) return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY;
    if (!array) return nullptr;
    array->bounds.assign(bounds, bounds + dims);
    uint64_t count = 0;
    if (!elementCount(array->bounds, size, &count)) {
        delete array;
        return nullptr;
    }
    array->cDims = static_cast<uint16_t>(dims);
    array->cbElements = size;
    array->vt = vt;
    array->fFeatures = featuresOf(vt);
    if (count) {
        array->pvData = std::calloc(count, size);
        if (!array->pvData) {
            delete array;
            return nullptr;
        }
    }
    return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count) {
    const SAFEARRAYBOUND bound{count, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    if (array->cLocks) return DISP_E_ARRAYISLOCKED;
    if (array->pvData) releaseElements(array->vt, array->pvData, safeArrayElementCount(array));
    std::free(array->pvData);
    delete array;
    return S_OK;
}

uint32_t SafeArrayGetDim(SAFEARRAY* array) {
    return array ? array->cDims : 0;
}
uint32_t SafeArrayGetElemsize(SAFEARRAY* array) {
    return array ? array->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    if (!array || !vt) return E_INVALIDARG;
    *vt = array->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dim, int32_t* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    *bound = array->bounds[dim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dim, int32_t* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    const auto& b = array->bounds[dim - 1];
    *bound = static_cast<int32_t>(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
    return S_OK;
}

uint64_t safeArrayElementCount(const SAFEARRAY* array) {
    uint64_t count = 0;
    if (!array || !elementCount(array->bounds, 0, &count)) return 0;
    return count;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    if (array->cLocks == std::numeric_limits<uint32_t>::max()) return E_UNEXPECTED;
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(array);
    if (FAILED(hr)) return hr;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    return SafeArrayUnlock(array);
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const int32_t* indices, void** element) {
    if (!array || !indices || !element) return E_INVALIDARG;
    uint64_t offset = 0, stride = 1;
    for (uint32_t d = 0; d < array->cDims; ++d) {
        const auto& b = array->bounds[d];
        const int64_t at = int64_t(indices[d]) - b.lLbound;
        if (at < 0 || at >= int64_t(b.cElements)) return DISP_E_BADINDEX;
        offset += uint64_t(at) * stride;
        stride *= b.cElements;
    }
    *element = static_cast<char*>(array->pvData) + offset * array->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const int32_t* indices, void* value) {
    if (!value) return E_INVALIDARG;
    void* element = nullptr;
    const HRESULT hr = SafeArrayPtrOfIndex(array, indices, &element);
    if (FAILED(hr)) return hr;
    return copyElement(array->vt, array->cbElements, value, element);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* indices, const void* value) {
    void* element = nullptr;
    const HRESULT hr = SafeArrayPtrOfIndex(array, indices, &element);
    if (FAILED(hr)) return hr;
    if (!value && array->vt != VT_BSTR && array->vt != VT_UNKNOWN && array->vt != VT_DISPATCH)
        return E_INVALIDARG;
    // Interfaces and texts are passed as the pointer itself.
    const void* source = value;
    if (array->vt == VT_BSTR || array->vt == VT_UNKNOWN || array->vt == VT_DISPATCH)
        source = &value;
    alignas(VARIANT) unsigned char fresh[sizeof(VARIANT)];
    const HRESULT copied = copyElement(array->vt, array->cbElements, fresh, source);
    if (FAILED(copied)) return copied;
    releaseElements(array->vt, element, 1);
    std::memcpy(element, fresh, array->cbElements);
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* lastBound) {
    if (!array || !lastBound || array->cDims == 0) return E_INVALIDARG;
    if (array->cLocks) return DISP_E_ARRAYISLOCKED;
    auto bounds = array->bounds;
    bounds.back() = *lastBound;
    uint64_t newCount = 0;
    if (!elementCount(bounds, array->cbElements, &newCount)) return E_OUTOFMEMORY;
    const uint64_t oldCount = safeArrayElementCount(array);
    void* data = array->pvData;
    if (newCount < oldCount) {
        releaseElements(array->vt, static_cast<char*>(data) + newCount * array->cbElements,
                        oldCount - newCount);
    }
    if (newCount == 0) {
        std::free(data);
        data = nullptr;
    } else if (newCount != oldCount) {
        void* grown = std::realloc(data, newCount * array->cbElements);
        if (!grown && newCount > oldCount) return E_OUTOFMEMORY;
        if (grown) data = grown;  // a failed shrink keeps the larger block
        if (newCount > oldCount)
            std::memset(static_cast<char*>(data) + oldCount * array->cbElements, 0,
                        (newCount - oldCount) * array->cbElements);
    }
    array->pvData = data;
    array->bounds = std::move(bounds);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
    if (!copy) return E_INVALIDARG;
    *copy = nullptr;
    if (!array) return S_OK;
    SAFEARRAY* result = SafeArrayCreate(array->vt, array->cDims, array->bounds.data());
    if (!result) return E_OUTOFMEMORY;
    const uint64_t count = safeArrayElementCount(array);
    // Elements that own nothing are copied as one block.
    if (array->vt != VT_BSTR && array->vt != VT_UNKNOWN && array->vt != VT_DISPATCH &&
        array->vt != VT_VARIANT) {
        if (count) std::memcpy(result->pvData, array->pvData, count * array->cbElements);
        *copy = result;
        return S_OK;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const HRESULT hr =
            copyElement(array->vt, array->cbElements,
                        static_cast<char*>(result->pvData) + i * array->cbElements,
                        static_cast<const char*>(array->pvData) + i * array->cbElements);
        if (FAILED(hr)) {
            SafeArrayDestroy(result);
            return hr;
        }
    }
    *copy = result;
    return S_OK;
}

HRESULT safeArrayElementAsDouble(const SAFEARRAY* array, uint64_t index, double* value) {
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

}  // namespace kestrola::com
