#include "platform/com/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kestrola::com {

namespace {

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

std::u16string widen(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

std::optional<ParsedNumber> parseRadix(std::u16string_view digits, unsigned radix, bool negative) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char16_t c : digits) {
        unsigned d;
        if (isDigit(c))
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        if (d >= radix) return std::nullopt;
        if (value > (std::numeric_limits<uint64_t>::max() - d) / radix) return std::nullopt;
        value = value * radix + d;
    }
    ParsedNumber n;
    n.exact = true;
    n.negative = negative && value != 0;
    n.magnitude = value;
    n.value = negative ? -double(value) : double(value);
    return n;
}

std::u16string formatGeneral(double value, int precision) {
    if (value == 0) return u"0";  // also for -0
    if (std::isnan(value)) return u"NaN";
    if (std::isinf(value)) return value < 0 ? u"-1.#INF" : u"1.#INF";
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    std::string text(buffer, result.ptr);
    for (char& c : text)
        if (c == 'e') c = 'E';
    return widen(text);
}

}  // namespace

std::optional<ParsedNumber> parseNumberText(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.size() > 2 && text[0] == u'&') {
        if (text[1] == u'H' || text[1] == u'h') return parseRadix(text.substr(2), 16, negative);
        if (text[1] == u'O' || text[1] == u'o') return parseRadix(text.substr(2), 8, negative);
    }

    std::string clean;
    size_t i = 0;
    bool digitSeen = false, wholeOnly = true;
    // Whole part, with grouping commas between digits.
    while (i < text.size() && (isDigit(text[i]) || text[i] == u',')) {
        if (text[i] == u',') {
            if (!digitSeen || i + 1 >= text.size() || !isDigit(text[i + 1])) return std::nullopt;
        } else {
            clean += static_cast<char>(text[i]);
            digitSeen = true;
        }
        ++i;
    }
    if (i < text.size() && text[i] == u'.') {
        clean += '.';
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            clean += static_cast<char>(text[i++]);
            digitSeen = true;
            wholeOnly = false;
        }
    }
    if (!digitSeen) return std::nullopt;
    if (i < text.size() &&
        (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        clean += 'e';
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            clean += static_cast<char>(text[i++]);
        const size_t start = i;
        while (i < text.size() && isDigit(text[i])) clean += static_cast<char>(text[i++]);
        if (i == start) return std::nullopt;
        wholeOnly = false;
    }
    if (i != text.size()) return std::nullopt;

    ParsedNumber n;
    n.negative = negative;
    const auto converted = std::from_chars(clean.data(), clean.data() + clean.size(), n.value);
    if (converted.ec == std::errc::result_out_of_range) {
        n.value = std::numeric_limits<double>::infinity();
    } else if (converted.ec != std::errc()) {
        return std::nullopt;
    }
    if (negative) n.value = -n.value;

    if (wholeOnly) {
        uint64_t magnitude = 0;
        const size_t end = clean.find('.');
        const std::string_view whole(clean.data(), end == std::string::npos ? clean.size() : end);
        const auto r = std::from_chars(whole.data(), whole.data() + whole.size(), magnitude);
        if (r.ec == std::errc()) {
            n.exact = true;
            n.magnitude = magnitude;
        }
    } else if (std::isfinite(n.value) && std::fabs(n.value) < 9007199254740992.0 &&
               n.value == std::trunc(n.value)) {
        n.exact = true;
        n.magnitude = static_cast<uint64_t>(std::fabs(n.value));
    }
    if (n.exact && n.magnitude == 0) n.negative = false;
    return n;
}

std::u16string formatDouble(double value) {
    return formatGeneral(value, 15);
}

std::u16string formatFloat(float value) {
    return formatGeneral(value, 7);
}

std::u16string formatCurrency(CY value) {
    const bool negative = value.int64 < 0;
    const uint64_t magnitude =
        negative ? uint64_t(0) - static_cast<uint64_t>(value.int64) : uint64_t(value.int64);
    std::string text = std::to_string(magnitude / 10000);
    uint64_t fraction = magnitude % 10000;
    if (fraction) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, 4 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        text += '.' + digits;
    }
    if (negative) text.insert(0, 1, '-');
    return widen(text);
}

}  // namespace kestrola::com
