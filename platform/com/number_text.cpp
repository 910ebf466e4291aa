#include "platform/com/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kestrola::com {

namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

std::u16string widen(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

ParsedNumber exactNumber(bool negative, uint64_t magnitude) {
    ParsedNumber n;
    n.exact = true;
    n.negative = negative && magnitude != 0;
    n.magnitude = magnitude;
    n.value = negative ? -double(magnitude) : double(magnitude);
    return n;
}

// The digits after "&H" / "&O".
std::optional<ParsedNumber> parseRadix(std::u16string_view digits, unsigned radix, bool negative,
                                       const NumberForms& forms) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    bool wide = false;
    for (char16_t c : digits) {
        unsigned d = isDigit(c)                               ? unsigned(c - u'0')
                     : (upper(c) >= u'A' && upper(c) <= u'F') ? unsigned(upper(c) - u'A' + 10)
                                                              : 99u;
        if (d >= radix) return std::nullopt;
        value = value * radix + d;
        // no more than 32 bits; the digits still have to be digits
        if (value > 0xFFFFFFFFull) {
            wide = true;
            value = 0;
        }
    }
    if (wide) {
        ParsedNumber n;
        n.negative = negative;
        n.value = negative ? -kInfinity : kInfinity;
        return n;
    }
    if (!forms.radixIsTwosComplement) return exactNumber(negative, value);
    const bool shortForm = radix == 16 ? digits.size() <= 4 : value <= 0xFFFF;
    int64_t v = shortForm && value <= 0xFFFF ? int64_t(int16_t(uint16_t(value)))
                                             : int64_t(int32_t(uint32_t(value)));
    if (negative) v = -v;
    return exactNumber(v < 0, uint64_t(v < 0 ? -v : v));
}

struct Scan {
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

// Sign, currency sign and (in front) an opening parenthesis, each at most once.
struct Affixes {
    bool minus = false;
    bool plus = false;
    bool paren = false;
    bool currency = false;
    bool signAfter = false;
};

void scanAffixes(Scan& scan, Affixes& seen, bool leading, const NumberForms& forms) {
    for (;;) {
        const char16_t c = scan.peek();
        if ((c == u'-' || c == u'+') && !seen.minus && !seen.plus &&
            (leading || forms.trailingSign)) {
            (c == u'-' ? seen.minus : seen.plus) = true;
            seen.signAfter = !leading;
        } else if (c == u'$' && forms.currencySign && !seen.currency) {
            seen.currency = true;
        } else if (leading && c == u'(' && forms.parentheses && !seen.paren) {
            seen.paren = true;
        } else {
            return;
        }
        ++scan.pos;
    }
}

// Digits with grouping commas, a fraction and an exponent, as plain ASCII for
// the conversion; nothing when there is no digit.
std::optional<std::string> scanMantissa(Scan& scan, bool& whole) {
    std::string ascii;
    bool anyDigit = false;
    whole = true;
    while (isDigit(scan.peek()) || (scan.peek() == u',' && anyDigit)) {
        if (scan.peek() != u',') {
            ascii += char(scan.peek());
            anyDigit = true;
        }
        ++scan.pos;
    }
    if (scan.take(u'.')) {
        ascii += '.';
        while (isDigit(scan.peek())) {
            ascii += char(scan.text[scan.pos++]);
            anyDigit = true;
            whole = false;
        }
    }
    if (!anyDigit) return std::nullopt;
    const char16_t e = upper(scan.peek());
    if (e == u'E' || e == u'D') {
        const size_t mark = scan.pos++;
        std::string exponent = "e";
        if (scan.peek() == u'-' || scan.peek() == u'+') exponent += char(scan.text[scan.pos++]);
        if (!isDigit(scan.peek())) {
            scan.pos = mark;  // no exponent after all: what follows fails the parse
            return ascii;
        }
        while (isDigit(scan.peek())) exponent += char(scan.text[scan.pos++]);
        ascii += exponent;
        whole = false;
    }
    return ascii;
}

std::u16string exponentText(int32_t exponent) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    return widen(buffer);
}

std::u16string formatGeneral(double value, int32_t precision) {
    if (std::isnan(value)) return u"-1.#IND";
    if (std::isinf(value)) return value < 0 ? u"-1.#INF" : u"1.#INF";
    const DecimalDigits d = decimalDigits(value, precision);
    if (d.digits == "0") return u"0";  // also for -0
    std::string out = d.negative ? "-" : "";
    const std::string& digits = d.digits;
    const int32_t count = int32_t(digits.size());
    const bool tooSmall =
        d.exponent < -4 || (d.exponent < 0 && -d.exponent - 1 + count > precision);
    if (d.exponent >= precision || tooSmall) {
        out += digits[0];
        if (count > 1) out.append(".").append(digits, 1);
        return widen(out) + exponentText(d.exponent);
    }
    if (d.exponent < 0) {
        out.append("0.").append(size_t(-d.exponent - 1), '0').append(digits);
    } else if (const size_t whole = size_t(d.exponent) + 1; digits.size() <= whole) {
        out.append(digits).append(whole - digits.size(), '0');
    } else {
        out.append(digits, 0, whole).append(".").append(digits, whole);
    }
    return widen(out);
}

}  // namespace

bool isNumberBlank(char16_t c, bool wide) {
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') return true;
    return wide && (c == u'\v' || c == u'\f' || c == 0xA0);
}

std::optional<ParsedNumber> parseNumberText(std::u16string_view text, const NumberForms& forms) {
    while (!text.empty() && isNumberBlank(text.front(), forms.wideBlanks)) text.remove_prefix(1);
    while (!text.empty() && isNumberBlank(text.back(), forms.wideBlanks)) text.remove_suffix(1);
    bool radixNegative = false;
    std::u16string_view radixText = text;
    if (forms.signedRadix && radixText.size() > 1 &&
        (radixText[0] == u'-' || radixText[0] == u'+') && radixText[1] == u'&') {
        radixNegative = radixText[0] == u'-';
        radixText.remove_prefix(1);
    }
    if (radixText.size() >= 2 && radixText[0] == u'&') {
        if (upper(radixText[1]) == u'H')
            return parseRadix(radixText.substr(2), 16, radixNegative, forms);
        if (upper(radixText[1]) == u'O')
            return parseRadix(radixText.substr(2), 8, radixNegative, forms);
    }

    Scan scan{text};
    Affixes seen;
    scanAffixes(scan, seen, true, forms);
    bool whole = true;
    const auto mantissa = scanMantissa(scan, whole);
    if (!mantissa) return std::nullopt;
    const bool paren = seen.paren;
    scanAffixes(scan, seen, false, forms);
    if (paren && !scan.take(u')')) return std::nullopt;
    scanAffixes(scan, seen, false, forms);
    if (!scan.atEnd()) return std::nullopt;
    // "(5)" is negative already; a sign beside it says something else
    if (paren && (seen.minus || seen.plus)) return std::nullopt;
    const bool negative = seen.minus || paren;

    ParsedNumber n;
    n.negative = negative;
    const auto converted =
        std::from_chars(mantissa->data(), mantissa->data() + mantissa->size(), n.value);
    if (converted.ec == std::errc::result_out_of_range) {
        // past the Double range an overflow; below it, as good as zero
        const bool huge = std::strtod(mantissa->c_str(), nullptr) != 0;
        n.value = huge ? kInfinity : 0.0;
    } else if (converted.ec != std::errc() ||
               converted.ptr != mantissa->data() + mantissa->size()) {
        return std::nullopt;
    }
    if (negative) n.value = -n.value;

    if (whole) {
        uint64_t magnitude = 0;
        const size_t point = mantissa->find('.');
        const std::string_view digits(mantissa->data(),
                                      point == std::string::npos ? mantissa->size() : point);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
            n.exact = true;
            n.magnitude = magnitude;
        }
    } else if (std::isfinite(n.value) && std::fabs(n.value) < 9007199254740992.0 &&
               n.value == std::trunc(n.value)) {
        n.exact = true;
        n.magnitude = uint64_t(std::fabs(n.value));
    }
    if (n.exact && n.magnitude == 0) n.negative = false;
    return n;
}

DecimalDigits decimalDigits(double value, int32_t significantDigits) {
    DecimalDigits out;
    if (value == 0 || !std::isfinite(value)) {
        out.digits.push_back('0');
        return out;
    }
    out.negative = value < 0;
    // to_chars, unlike printf, ignores the process locale's decimal point
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                   std::chars_format::scientific, significantDigits - 1)
                         .ptr;
    const std::string text(buffer, end);
    const size_t ePos = text.find('e');
    out.exponent = std::atoi(text.c_str() + ePos + 1);
    for (char c : text.substr(0, ePos))
        if (c != '.') out.digits += c;
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    return out;
}

std::u16string formatDouble(double value) {
    return formatGeneral(value, 15);
}

std::u16string formatFloat(float value) {
    return formatGeneral(double(value), 7);
}

std::u16string formatCurrency(CY value) {
    const bool negative = value.int64 < 0;
    const uint64_t magnitude =
        negative ? uint64_t(0) - static_cast<uint64_t>(value.int64) : uint64_t(value.int64);
    std::string text = std::to_string(magnitude / 10000);
    if (const uint64_t fraction = magnitude % 10000) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, 4 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        text += '.' + digits;
    }
    if (negative) text.insert(0, 1, '-');
    return widen(text);
}

}  // namespace kestrola::com
