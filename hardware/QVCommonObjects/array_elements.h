#pragma once
// Reading the elements of a safe array as numbers, whatever their element
// type, without reading past the array.

#include <cstdint>

#include "platform/com/safe_array.h"

namespace QVCOMMONOBJECTSLib {

// Element `index` (counted from 0 in storage order) as a double; the
// conversion's error for an element that is no number, DISP_E_BADINDEX
// beyond the array.
HRESULT arrayElementAsDouble(const kestrola::com::SAFEARRAY* array, uint64_t index, double* value);

// A one-dimensional VT_R8 array with the lower bound and elements of a
// one-dimensional `array` (a plain copy when it holds doubles already).
HRESULT copyAsDoubleVector(kestrola::com::SAFEARRAY* array, kestrola::com::SAFEARRAY** copy);

}  // namespace QVCOMMONOBJECTSLib
