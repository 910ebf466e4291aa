#pragma once
// A detector's rate with its dark frame taken off in one pass over both
// frames: element by element what multiplying each frame by a factor
// (qvMultiply) and then subtracting the dark one (qvSubtract) gives, without
// the two scaled frames in between. Answered by this component's own data
// objects; not part of the type library and never marshalled, so a client
// that finds no such interface takes the two operations instead.

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/com_ptr.h"

namespace QVCOMMONOBJECTSLib {

struct IQVScaledDifference : kestrola::com::IUnknown {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{6B0E6C2A-5D1F-4E63-9A57-2F4C9B1D7E30}");
    using Base = kestrola::com::IUnknown;
    // Own elements := own * factor - background * factor, each product by
    // the rule of qvMultiply, the difference by the rule of qvSubtract. The
    // background keeps its elements.
    //
    // With `level` true the frame's start is then brought to `levelValue`:
    // the mean of its first `levelCount` elements (summed in 64 bits, the
    // quotient truncated; 0 for a count of 0 or less) goes to *leadingMean,
    // and levelValue minus it is added to every element as qvAdd of that
    // 32-bit constant adds it, in the same pass.
    //
    // S_FALSE, and nothing changed, where the single pass would not give
    // what the operations give: either object still filling or holding
    // several accumulations, formats other than both qvDFInt32, different
    // dimensions, or an operand that qvSubtract would not take as it is (its
    // first axis elsewhere).
    virtual HRESULT SubtractScaled(QVSYSTEMLIBLib::IQVDataObject* background, double factor,
                                   bool level, int32_t levelCount, int32_t levelValue,
                                   int32_t* leadingMean) = 0;
};

}  // namespace QVCOMMONOBJECTSLib
