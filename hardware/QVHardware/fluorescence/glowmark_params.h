#pragma once
// The spectrofluorometer controller's readings of command parameters and its
// report texts, shared by its command, accessory and diagnostic files.

#include <cstdint>
#include <cstdio>
#include <string>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/parameter_list.h"
#include "platform/com/variant.h"

namespace qvglowmark {

// The parameter `id` of `in`, empty when there is none (or no list).
inline kestrola::com::Variant param(IQVParameterList* in, qvParamId id) {
    kestrola::com::Variant value;
    if (in) in->GetParameterById(id, value.put());
    return value;
}

// The parameter as a number; 0 when missing or not a number.
inline double paramDouble(IQVParameterList* in, qvParamId id) {
    kestrola::com::Variant value = param(in, id);
    if (FAILED(value.changeType(VT_R8))) return 0.0;
    return value.dblVal;
}

// The parameter as an unsigned 32-bit count, clamped to its range.
inline uint32_t paramU32(IQVParameterList* in, qvParamId id) {
    kestrola::com::Variant value = param(in, id);
    if (value.isEmpty()) return 0;
    if (SUCCEEDED(value.changeType(VT_R8))) {
        const double v = value.dblVal;
        if (!(v > 0)) return 0;  // NaN included
        if (v >= 4294967295.0) return UINT32_MAX;
        return static_cast<uint32_t>(v);
    }
    return 0;
}

// Whether the parameter is there but is no number (a NaN or a text that
// does not convert).
inline bool paramNotANumber(IQVParameterList* in, qvParamId id) {
    kestrola::com::Variant value = param(in, id);
    if (value.isEmpty()) return false;
    return FAILED(value.changeType(VT_R8)) || value.dblVal != value.dblVal;
}

// The parameter as a flag; false when missing.
inline bool paramBool(IQVParameterList* in, qvParamId id) {
    kestrola::com::Variant value = param(in, id);
    if (value.isEmpty() || FAILED(value.changeType(VT_BOOL))) return false;
    return value.boolVal != VARIANT_FALSE;
}

// A text from a printf pattern (at most 511 characters).
inline constexpr auto format = qvboardtests::text<512>;

}  // namespace qvglowmark
