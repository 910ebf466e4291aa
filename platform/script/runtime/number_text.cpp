#include "platform/script/runtime/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/script/runtime/text_case.h"

namespace kestrola::script::runtime {
namespace {

std::u16string widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::string exponentText(int32_t exponent) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    return buffer;
}

// General form shared by Double and Single text.
std::u16string generalText(double value, int32_t precision) {
    if (std::isnan(value)) return u"-1.#IND";
    if (std::isinf(value)) return value < 0 ? u"-1.#INF" : u"1.#INF";
    DecimalDigits d = decimalDigits(value, precision);
    if (d.digits == "0") return u"0";
    std::string out = d.negative ? "-" : "";
    const auto& digits = d.digits;
    // The exponent form once the number needs more places than it has digits:
    // 1E+15, 1E-05, and 8.33333333333333E-02 where "0.0833333333333333" would
    // show sixteen decimals of a fifteen-digit number.
    const bool tooSmall =
        d.exponent < -4 || (d.exponent < 0 && -d.exponent - 1 + int32_t(digits.size()) > precision);
    if (d.exponent >= precision || tooSmall) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponentText(d.exponent);
    } else if (d.exponent < 0) {
        out += "0." + std::string(static_cast<size_t>(-d.exponent - 1), '0') + digits;
    } else {
        size_t intDigits = static_cast<size_t>(d.exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    }
    return widen(out);
}

struct NumberScan {
    std::u16string_view text;
    size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : text[pos]; }
    bool take(char16_t c) {
        if (peek() != c) return false;
        ++pos;
        return true;
    }
};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

std::u16string_view trimBlanks(std::u16string_view text) {
    while (!text.empty() && isBlankUnit(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlankUnit(text.back())) text.remove_suffix(1);
    return text;
}

// "&H..." / "&O...": a 16-bit Integer for short numbers, a Long otherwise.
Result<double> parseRadixNumber(std::u16string_view body, int32_t radix) {
    if (body.empty()) return RuntimeError::TypeMismatch;
    uint64_t value = 0;
    for (char16_t c : body) {
        int32_t digit = -1;
        if (isDigit(c)) digit = c - u'0';
        if (radix == 16 && toUpperUnit(c) >= u'A' && toUpperUnit(c) <= u'F') {
            digit = toUpperUnit(c) - u'A' + 10;
        }
        if (digit < 0 || digit >= radix) return RuntimeError::TypeMismatch;
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFull) return RuntimeError::Overflow;
    }
    if (value <= 0xFFFF && (radix == 16 ? body.size() <= 4 : value <= 0xFFFF)) {
        return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(value)));
    }
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

struct Affixes {
    bool minus = false;
    bool plus = false;
    bool paren = false;
    bool currency = false;
};

// Sign, parenthesis and currency marks around the digits, each at most once.
bool scanAffixes(NumberScan& scan, Affixes& seen, bool leading) {
    for (;;) {
        char16_t c = scan.peek();
        if ((c == u'-' || c == u'+') && !seen.minus && !seen.plus) {
            (c == u'-' ? seen.minus : seen.plus) = true;
        } else if (c == u'$' && !seen.currency) {
            seen.currency = true;
        } else if (leading && c == u'(' && !seen.paren) {
            seen.paren = true;
        } else {
            return true;
        }
        ++scan.pos;
    }
}

std::optional<std::string> scanMantissa(NumberScan& scan) {
    std::string ascii;
    bool anyDigit = false;
    while (isDigit(scan.peek()) || (scan.peek() == u',' && anyDigit)) {
        if (scan.peek() != u',') {
            ascii += static_cast<char>(scan.peek());
            anyDigit = true;
        }
        ++scan.pos;
    }
    if (scan.take(u'.')) {
        ascii += '.';
        while (isDigit(scan.peek())) {
            ascii += static_cast<char>(scan.text[scan.pos++]);
            anyDigit = true;
        }
    }
    if (!anyDigit) return std::nullopt;
    char16_t e = toUpperUnit(scan.peek());
    if (e == u'E' || e == u'D') {
        size_t mark = scan.pos++;
        std::string exponent = "e";
        if (scan.peek() == u'-' || scan.peek() == u'+')
            exponent += static_cast<char>(scan.text[scan.pos++]);
        if (!isDigit(scan.peek())) {
            scan.pos = mark;
            return ascii;
        }
        while (isDigit(scan.peek())) exponent += static_cast<char>(scan.text[scan.pos++]);
        ascii += exponent;
    }
    return ascii;
}

}  // namespace

bool isBlankUnit(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' ||
           c == 0xA0;
}

DecimalDigits decimalDigits(double value, int32_t significantDigits) {
    DecimalDigits out;
    if (value == 0 || !std::isfinite(value)) {
        out.digits = "0";
        return out;
    }
    out.negative = value < 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*e", significantDigits - 1, std::fabs(value));
    std::string text = buffer;
    size_t ePos = text.find('e');
    std::string mantissa = text.substr(0, ePos);
    out.exponent = std::atoi(text.c_str() + ePos + 1);
    for (char c : mantissa) {
        if (c != '.') out.digits += c;
    }
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    return out;
}

std::u16string doubleText(double value) {
    return generalText(value, 15);
}

std::u16string singleText(float value) {
    return generalText(static_cast<double>(value), 7);
}

std::u16string currencyText(int64_t scaledValue) {
    bool negative = scaledValue < 0;
    uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(scaledValue) : static_cast<uint64_t>(scaledValue);
    std::string out = negative ? "-" : "";
    out += std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000 + 10000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
    return widen(out);
}

std::u16string booleanText(bool value) {
    return value ? u"True" : u"False";
}

Result<double> parseNumber(std::u16string_view text) {
    text = trimBlanks(text);
    if (text.size() >= 2 && text[0] == u'&') {
        char16_t kind = toUpperUnit(text[1]);
        if (kind == u'H') return parseRadixNumber(text.substr(2), 16);
        if (kind == u'O') return parseRadixNumber(text.substr(2), 8);
    }
    NumberScan scan{text};
    Affixes leading;
    scanAffixes(scan, leading, true);
    auto mantissa = scanMantissa(scan);
    if (!mantissa) return RuntimeError::TypeMismatch;
    Affixes trailing = leading;
    scanAffixes(scan, trailing, false);
    if (leading.paren && !scan.take(u')')) return RuntimeError::TypeMismatch;
    scanAffixes(scan, trailing, false);
    if (!scan.atEnd()) return RuntimeError::TypeMismatch;
    if (leading.paren && (trailing.minus || trailing.plus)) return RuntimeError::TypeMismatch;
    errno = 0;
    double value = std::strtod(mantissa->c_str(), nullptr);
    if (std::isinf(value)) return RuntimeError::Overflow;
    bool negative = trailing.minus || leading.paren;
    return negative ? -value : value;
}

bool IsNumeric(std::u16string_view text) {
    return parseNumber(text).ok();
}

Result<bool> parseBoolean(std::u16string_view text) {
    std::u16string_view trimmed = trimBlanks(text);
    if (compareUnits(trimmed, u"True", true) == 0) return true;
    if (compareUnits(trimmed, u"False", true) == 0) return false;
    auto number = parseNumber(text);
    if (!number.ok()) return RuntimeError::TypeMismatch;
    return number.value() != 0;
}

}  // namespace kestrola::script::runtime
