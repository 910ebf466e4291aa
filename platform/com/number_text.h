#pragma once
// Numbers as text in the English locale ('.' decimal point, ',' thousands
// grouping), independent of the process locale: one reader and one writer for
// the variants of the object layer and for the script engine.
//
// The reader takes blanks around, a sign in front, digits with ',' groups
// before the point (not checked for position), a fraction, an exponent (E or D
// with its own sign), "&H" hex and "&O" octal whole numbers of at most 32 bits,
// and, as the caller's forms allow, a "$" before or after the digits, a sign
// after them ("5-") and parentheses for a negative number ("(5)"). Nothing
// else may stand in the text.
//
// The writer gives 15 significant digits for a Double, 7 for a Single; the
// exponent form ("1E+20", "1E-05", "8.33333333333333E-02") where the number's
// exponent reaches the digits' count, falls below -4, or where the plain form
// would need more decimal places than there are digits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace kestrola::com {

// The forms a caller accepts beyond the ones every caller does.
struct NumberForms {
    bool currencySign = true;  // "$5", "5$", "-$5"
    bool parentheses = true;   // "(5)" is -5
    bool trailingSign = true;  // "5-" is -5
    bool signedRadix = false;  // "-&HFF"
    // "&HFFFF" and shorter hex (octal up to &O177777) are 16-bit two's
    // complement numbers (-1), longer ones 32-bit (&HFFFFFFFF is -1); otherwise
    // a hex or octal number is its unsigned magnitude (&HFFFF is 65535)
    bool radixIsTwosComplement = false;
    bool wideBlanks = false;  // vertical tab, form feed and no-break space are blanks too
};

// What the script language's CDbl, IsNumeric and the operators accept.
inline constexpr NumberForms kScriptNumberForms{true, true, true, false, true, true};
// What VariantChangeType accepts in the English locale: the standard parse of
// every flag (currency, parentheses, trailing sign, hex and octal).
inline constexpr NumberForms kAutomationNumberForms{true, true, true, true, false, false};

struct ParsedNumber {
    // Exact when `exact` is set (a whole number within 64 bits): the value is
    // (negative ? -magnitude : magnitude). `value` always holds it as a double;
    // it is infinite when the number is beyond the Double range or a hex or
    // octal number is wider than 32 bits (an overflow, not a failed parse).
    bool exact = false;
    bool negative = false;
    uint64_t magnitude = 0;
    double value = 0;
};

// Nothing when the text is no number in the given forms.
std::optional<ParsedNumber> parseNumberText(std::u16string_view text,
                                            const NumberForms& forms = kAutomationNumberForms);

// The blanks the number and date readers skip at either end.
bool isNumberBlank(char16_t c, bool wide);

// Significant digits and decimal exponent of |value| rounded to `digits`
// significant digits: value = d1.d2d3... * 10^exponent. Trailing zeros are
// removed; zero gives "0" and exponent 0.
struct DecimalDigits {
    std::string digits;
    int32_t exponent = 0;
    bool negative = false;
};
DecimalDigits decimalDigits(double value, int32_t significantDigits);

std::u16string formatDouble(double value);
std::u16string formatFloat(float value);
// Up to four decimals, no trailing zeros.
std::u16string formatCurrency(CY value);

}  // namespace kestrola::com
