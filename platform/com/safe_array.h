#pragma once
// Arrays of one or more dimensions, each with its own lower bound, holding
// elements of one variant type.
//
// Layout: elements are stored with the first index varying fastest, so
// growing or shrinking the last dimension (SafeArrayRedim) keeps every
// remaining element in place. Dimensions are numbered from 1 in the
// functions that take a dimension; `bounds` lists them first to last.
// An array owns its texts, variants and interface references.

#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/com/variant.h"

namespace kestrola::com {

struct SAFEARRAYBOUND {
    uint32_t cElements = 0;
    int32_t lLbound = 0;
};

struct SAFEARRAY {
    uint16_t cDims = 0;
    uint16_t fFeatures = 0;
    uint32_t cbElements = 0;
    uint32_t cLocks = 0;
    void* pvData = nullptr;
    VARTYPE vt = VT_EMPTY;
    std::vector<SAFEARRAYBOUND> bounds;
};

constexpr uint16_t FADF_BSTR = 0x0100;
constexpr uint16_t FADF_UNKNOWN = 0x0200;
constexpr uint16_t FADF_DISPATCH = 0x0400;
constexpr uint16_t FADF_VARIANT = 0x0800;

// Null for an element type that cannot be stored, no dimensions, or a size
// that does not fit in memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count);
// DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
uint32_t SafeArrayGetDim(SAFEARRAY* array);
uint32_t SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// `dim` counts from 1; DISP_E_BADINDEX outside 1..dims.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);
// Element count of all dimensions together.
uint64_t safeArrayElementCount(const SAFEARRAY* array);
// Element `index` (counted from 0 in storage order) as a double, whatever
// number type the array holds; the conversion's error for an element that is
// no number, DISP_E_BADINDEX beyond the array.
HRESULT safeArrayElementAsDouble(const SAFEARRAY* array, uint64_t index, double* value);

HRESULT SafeArrayLock(SAFEARRAY* array);
// E_UNEXPECTED when not locked.
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks and gives the element block; pair with SafeArrayUnaccessData.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);

// `indices` has one entry per dimension, first dimension first.
// DISP_E_BADINDEX when an index lies outside its bounds.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const int32_t* indices, void** element);
// Copies out: a new BSTR, a VariantCopy, an added reference, or the bytes.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const int32_t* indices, void* value);
// Copies in. `value` is the BSTR itself for VT_BSTR, the interface pointer
// for VT_UNKNOWN/VT_DISPATCH, a VARIANT* for VT_VARIANT, else a pointer to the
// value.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* indices, const void* value);

// New count and lower bound of the last dimension; elements beyond the new
// end are freed, new ones start empty. DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* lastBound);
// Deep copy.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);

}  // namespace kestrola::com
