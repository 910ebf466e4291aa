#include "hardware/PortLink/crt_text.h"

#include <locale.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace kestrola::hw {

namespace {

bool isBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <class Char>
int32_t atoiOf(std::basic_string_view<Char> text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) {
        negative = text[i] == Char('-');
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= Char('0') && text[i] <= Char('9'); ++i) {
        value = value * 10 + (text[i] - Char('0'));
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) break;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

}  // namespace

int32_t crtAtoi(std::string_view text) {
    return atoiOf(text);
}

int32_t crtAtoi(std::u16string_view text) {
    return atoiOf(text);
}

double crtAtof(std::string_view text) {
    const std::string copy(text);  // strtod needs the terminating zero
    return ::strtod_l(copy.c_str(), nullptr, cLocale());
}

}  // namespace kestrola::hw

#include <cmath>

#include "platform/com/bstr.h"

namespace kestrola::hw {

namespace {

int32_t truncated(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

}  // namespace

bool variantToLong(const com::VARIANT& v, int32_t* value) {
    switch (v.vt) {
        case VT_I1:
            *value = v.cVal;
            return true;
        case VT_UI1:
            *value = v.bVal;
            return true;
        case VT_I2:
            *value = v.iVal;
            return true;
        case VT_UI2:
            *value = v.uiVal;
            return true;
        case VT_I4:
        case VT_INT:
            *value = v.lVal;
            return true;
        case VT_UI4:
        case VT_UINT:
            *value = static_cast<int32_t>(v.ulVal);
            return true;
        case VT_R4:
            *value = truncated(v.fltVal);
            return true;
        case VT_R8:
            *value = truncated(v.dblVal);
            return true;
        case VT_BSTR:
            *value = crtAtoi(com::bstrView(v.bstrVal));
            return true;
        default:
            return false;
    }
}

}  // namespace kestrola::hw
