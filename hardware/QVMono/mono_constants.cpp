/*
 * Converts between numbers and the text form in which they are stored, reading a comma as a
 * decimal point and holding integers to the 32-bit range instead of letting them wrap.
 */
#include "hardware/QVMono/mono_constants.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A unit outside ASCII becomes '?', which cannot continue a number, so parsing stops there.
std::string asciiOf(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

double MonoParseNumber(std::u16string_view text, double fallback) {
    std::string ascii = asciiOf(text);
    for (char& c : ascii)
        if (c == ',') c = '.';
    // The C library reads '.' whatever the user's locale, as the process's
    // own numeric locale stays "C".
    const char* begin = ascii.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // strtod leaves end at begin when it converted nothing, which tells a real "0" from a text
    // without a number.
    return end == begin ? fallback : value;
}

bool MonoIsNumber(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        // An embedded zero is refused here because strtod would take it for the end of the text
        // and ignore what follows.
        if (c == 0 || c > 0x7f) return false;
        ascii.push_back(c == u',' ? '.' : static_cast<char>(c));
    }
    const char* begin = ascii.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(value)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    return *end == '\0';
}

int32_t MonoParseInteger(std::u16string_view text) {
    // Digits past the integer's range stand at its bound, never wrap round
    // to an unrelated number.
    const long long value = std::strtoll(asciiOf(text).c_str(), nullptr, 10);
    if (value < INT32_MIN) return INT32_MIN;
    if (value > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}

int32_t MonoWholeNumber(double number) {
    // NaN fails both range comparisons below, and casting it to an integer is undefined, so it has
    // to be caught first.
    if (std::isnan(number)) return 0;
    const double whole = std::trunc(number);
    if (whole <= INT32_MIN) return INT32_MIN;
    if (whole >= INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(whole);
}

std::u16string MonoFormatNumber(double value, const char* format) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    std::u16string out;
    for (const char* p = buffer; *p; ++p) out += static_cast<char16_t>(*p == ',' ? '.' : *p);
    return out;
}
