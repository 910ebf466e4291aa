#include "platform/script/runtime/number_text.h"

#include <cmath>

#include "platform/com/number_text.h"
#include "platform/script/runtime/text_case.h"

namespace kestrola::script::runtime {

bool isBlankUnit(char16_t c) {
    return com::isNumberBlank(c, com::kScriptNumberForms.wideBlanks);
}

DecimalDigits decimalDigits(double value, int32_t significantDigits) {
    return com::decimalDigits(value, significantDigits);
}

void roundUpDigits(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

std::u16string doubleText(double value) {
    return com::formatDouble(value);
}

std::u16string singleText(float value) {
    return com::formatFloat(value);
}

std::u16string currencyText(int64_t scaledValue) {
    return com::formatCurrency(com::CY{scaledValue});
}

std::u16string booleanText(bool value) {
    return value ? u"True" : u"False";
}

Result<double> parseNumber(std::u16string_view text) {
    const auto parsed = com::parseNumberText(text, com::kScriptNumberForms);
    if (!parsed) return RuntimeError::TypeMismatch;
    if (std::isinf(parsed->value)) return RuntimeError::Overflow;
    return parsed->value;
}

bool IsNumeric(std::u16string_view text) {
    return parseNumber(text).ok();
}

Result<bool> parseBoolean(std::u16string_view text) {
    std::u16string_view trimmed = text;
    while (!trimmed.empty() && isBlankUnit(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && isBlankUnit(trimmed.back())) trimmed.remove_suffix(1);
    if (compareUnits(trimmed, u"True", true) == 0) return true;
    if (compareUnits(trimmed, u"False", true) == 0) return false;
    auto number = parseNumber(text);
    if (!number.ok()) return RuntimeError::TypeMismatch;
    return number.value() != 0;
}

}  // namespace kestrola::script::runtime
