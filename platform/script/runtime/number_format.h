#pragma once
// FormatNumber, FormatCurrency and FormatPercent in the English (United
// States) locale. The optional arguments are the language's:
//   digits            places after the point; -1 the locale's 2
//   leadingDigit      "0.5" or ".5"            (tristate)
//   parensForNegative "(1.00)" or "-1.00"      (tristate)
//   groupDigits       "1,234" or "1234"        (tristate)
// A tristate is -1 true, 0 false, -2 the locale's choice: leading digit yes,
// groups yes, parentheses no for numbers and percentages and yes for currency
// ("($1.00)"). Rounding is half away from zero on the number's 15-digit
// decimal form. digits below -1 or above 255, or a tristate outside -2..0:
// error 5.

#include <cstdint>
#include <string>

#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

enum Tristate : int32_t { TristateUseDefault = -2, TristateTrue = -1, TristateFalse = 0 };

Result<std::u16string> FormatNumber(double value, int32_t digits = -1,
                                    int32_t leadingDigit = TristateUseDefault,
                                    int32_t parensForNegative = TristateUseDefault,
                                    int32_t groupDigits = TristateUseDefault);
Result<std::u16string> FormatCurrency(double value, int32_t digits = -1,
                                      int32_t leadingDigit = TristateUseDefault,
                                      int32_t parensForNegative = TristateUseDefault,
                                      int32_t groupDigits = TristateUseDefault);
Result<std::u16string> FormatPercent(double value, int32_t digits = -1,
                                     int32_t leadingDigit = TristateUseDefault,
                                     int32_t parensForNegative = TristateUseDefault,
                                     int32_t groupDigits = TristateUseDefault);

}  // namespace kestrola::script::runtime
