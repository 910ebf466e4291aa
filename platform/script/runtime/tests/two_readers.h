// Checks for the tables that read one text through the engine's reader and
// through the object layer's VariantChangeType: NaN for "no value" (Type
// mismatch), infinity for Overflow.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/com/variant.h"
#include "platform/os/win_constants.h"
#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime::testing {

inline std::string label(const char16_t* text) {
    return std::string(text, text + std::char_traits<char16_t>::length(text));
}

// The engine's reading of `text` gave `got`; `expected` as above.
inline void expectScriptReading(const Result<double>& got, double expected, const char16_t* text) {
    if (std::isnan(expected)) {
        EXPECT_EQ(got.errorNumber(), 13) << label(text);
    } else if (std::isinf(expected)) {
        EXPECT_EQ(got.errorNumber(), 6) << label(text);
    } else {
        ASSERT_TRUE(got.ok()) << label(text);
        EXPECT_EQ(got.value(), expected) << label(text);
    }
}

// Converts `text` to `to` as VariantChangeType does; true when it gave a value.
inline bool expectAutomationReading(const char16_t* text, VARTYPE to, double expected,
                                    com::Variant& out) {
    out = com::Variant(text);
    const HRESULT hr = out.changeType(to);
    if (std::isnan(expected)) {
        EXPECT_EQ(hr, DISP_E_TYPEMISMATCH) << label(text);
        return false;
    }
    if (std::isinf(expected)) {
        EXPECT_EQ(hr, DISP_E_OVERFLOW) << label(text);
        return false;
    }
    EXPECT_EQ(hr, S_OK) << label(text);
    if (hr != S_OK) return false;
    EXPECT_EQ(to == VT_DATE ? out.date : out.dblVal, expected) << label(text);
    return true;
}

}  // namespace kestrola::script::runtime::testing
