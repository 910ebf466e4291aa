#pragma once
// Copying a safe array's elements as numbers, whatever their element type
// (one element: com::safeArrayElementAsDouble).

#include <cstdint>

#include "platform/com/safe_array.h"

namespace QVCOMMONOBJECTSLib {

// A one-dimensional VT_R8 array with the lower bound and elements of a
// one-dimensional `array` (a plain copy when it holds doubles already).
HRESULT copyAsDoubleVector(kestrola::com::SAFEARRAY* array, kestrola::com::SAFEARRAY** copy);

}  // namespace QVCOMMONOBJECTSLib
