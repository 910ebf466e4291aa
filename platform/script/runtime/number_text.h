#pragma once
// Numbers to text and text to numbers in the English locale, as CStr, CDbl and
// IsNumeric treat them: the object layer's reader and writer (platform/com
// number_text) with the script language's forms.
//
//   doubleText(v)     up to 15 significant digits; exponent form ("1E+20",
//                     "1.5E-07") when the decimal exponent is 15 or more or below
//                     -4, or when the plain form would need more than 15 decimal
//                     places ("8.33333333333333E-02" for 1/12, "0.05" for 1/20)
//   singleText(v)     the same with 7 digits and places, an exponent from 7 on
//   currencyText(v)   v is the Currency value times 10000; up to four decimals
//   booleanText(b)    "True" / "False"
//
//   parseNumber(text) leading and trailing blanks, a sign before or after the
//                     digits, parentheses for a negative number, "$" before or
//                     after, "," digit groups before the point, "." decimals,
//                     an exponent E or D, "&H" hex and "&O" octal (4 digits or
//                     fewer are a 16-bit two's-complement Integer, 5 to 8 a 32-bit
//                     Long). Not a number: error 13; beyond the Double range or
//                     a hex/octal number wider than 32 bits: error 6.
//   IsNumeric(text)   parseNumber succeeds
//   parseBoolean      "True"/"False" in any case, or a number (non-zero is True)

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/number_text.h"
#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

std::u16string doubleText(double value);
std::u16string singleText(float value);
std::u16string currencyText(int64_t scaledValue);
std::u16string booleanText(bool value);

// Significant digits and decimal exponent of |value| rounded to `digits`
// significant digits: value = 0.d1d2d3... * 10^(exponent+1). Trailing zeros
// are removed; zero gives "0" and exponent 0.
using DecimalDigits = com::DecimalDigits;
DecimalDigits decimalDigits(double value, int32_t significantDigits);
// Adds one at the last place of a string of decimal digits, carrying leftwards
// ("199" becomes "200", "99" becomes "100").
void roundUpDigits(std::string& digits);

Result<double> parseNumber(std::u16string_view text);
bool IsNumeric(std::u16string_view text);
Result<bool> parseBoolean(std::u16string_view text);

// Blanks the number and date readers skip at either end.
bool isBlankUnit(char16_t c);

}  // namespace kestrola::script::runtime
