#include "hardware/support/field_numbers.h"

#include <charconv>
#include <cmath>

bool QVWholeInteger(const std::u16string& text, int32_t* value) {
    const size_t first = text.find_first_not_of(u" \t");
    if (first == std::u16string::npos) return false;
    const size_t last = text.find_last_not_of(u" \t");
    size_t i = first;
    const bool negative = text[i] == u'-';
    if (text[i] == u'-' || text[i] == u'+') ++i;
    if (i > last) return false;
    int64_t magnitude = 0;
    for (; i <= last; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        magnitude = magnitude * 10 + (text[i] - u'0');
        if (magnitude > int64_t{1} << 31) return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX) return false;
    *value = static_cast<int32_t>(signedValue);
    return true;
}

namespace {

template <class T>
bool WholeReal(const std::u16string& text, T* value) {
    std::string narrow;
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        narrow += static_cast<char>(c);
    }
    const size_t start = narrow.find_first_not_of(" \t");
    const size_t end = narrow.find_last_not_of(" \t");
    if (start == std::string::npos) return false;
    const char* first = narrow.data() + start;
    const char* last = narrow.data() + end + 1;
    if (*first == '+') ++first;
    T read = 0;
    const auto result = std::from_chars(first, last, read);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(read)) return false;
    *value = read;
    return true;
}

}  // namespace

bool QVWholeNumber(const std::u16string& text, double* value) {
    return WholeReal(text, value);
}

bool QVWholeFloat(const std::u16string& text, float* value) {
    return WholeReal(text, value);
}
