#pragma once
// Numbers as text in the English locale ('.' decimal point, ',' thousands
// grouping), independent of the process locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace kestrola::com {

struct ParsedNumber {
    // Exact when `exact` is set (a whole number within 64 bits): the value is
    // (negative ? -magnitude : magnitude). `value` always holds it as a double.
    bool exact = false;
    bool negative = false;
    uint64_t magnitude = 0;
    double value = 0;
};

// Accepts blanks around, a sign, digits with optional ',' grouping, a
// fraction, an exponent (E or D), and the "&H" / "&O" prefixes for hex and
// octal whole numbers. Nothing else may follow.
std::optional<ParsedNumber> parseNumberText(std::u16string_view text);

// 15 significant digits, exponent form "1E+20" / "1E-05" where the general
// format asks for it; as automation shows doubles.
std::u16string formatDouble(double value);
// 7 significant digits.
std::u16string formatFloat(float value);
// Up to four decimals, no trailing zeros.
std::u16string formatCurrency(CY value);

}  // namespace kestrola::com
