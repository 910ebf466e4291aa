// Locale-free number formatting and parsing over std::to_chars/from_chars.

#include "modules/common/basic/VQApplicator/number_text.h"

#include <charconv>
#include <cmath>

void AppendNumber(std::string& out, double value, int precision, bool comma) {
    // "inf" has no digit, and the reader cuts the text after its last digit:
    // a number past any double reads back as the infinity.
    if (std::isinf(value)) {
        out += value < 0 ? "-1e999" : "1e999";
        return;
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    if (result.ec != std::errc()) return;
    const size_t start = out.size();
    out.append(buffer, result.ptr);
    if (comma)
        for (size_t i = start; i < out.size(); ++i)
            if (out[i] == '.') out[i] = ',';
}

void AppendExactFloat(std::string& out, float value, bool comma) {
    const size_t start = out.size();
    for (int precision = 6;; ++precision) {
        AppendNumber(out, value, precision, false);
        if (precision == 9 || std::isnan(value)) break;
        const double back = ParseNumber(out.data() + start, out.size() - start);
        if (static_cast<float>(back) == value) break;
        out.resize(start);
    }
    if (comma)
        for (size_t i = start; i < out.size(); ++i)
            if (out[i] == '.') out[i] = ',';
}

double ParseNumber(const char* text, size_t length, size_t* used) {
    size_t skip = 0;
    // from_chars takes no leading '+'; strtod does.
    if (length > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') skip = 1;
    double value = 0.0;
    const auto result = std::from_chars(text + skip, text + length, value);
    if (result.ec == std::errc::invalid_argument) {
        if (used) *used = 0;
        return 0.0;
    }
    if (used) *used = static_cast<size_t>(result.ptr - text);
    if (result.ec == std::errc::result_out_of_range) {
        // strtod answers the infinity or zero of the right sign.
        const bool negative = text[skip] == '-';
        size_t e = skip;
        while (e < length && text[e] != 'e' && text[e] != 'E') ++e;
        const bool tiny = e + 1 < length && text[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
        if (negative) value = -value;
    }
    return value;
}
