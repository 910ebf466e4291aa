#include "hardware/QVDeviceConfig/wizard/device_page.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "hardware/QVDeviceConfig/wizard/wizard_modal.h"
#include "platform/com/variant.h"
#include "platform/os/wide_format.h"

std::u16string QVDecimal(int64_t value) {
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

int32_t QVFieldInt(const std::u16string& text) {
    return QVLeadingInteger(text);
}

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

bool QVExchangeInt(const std::u16string& text, int32_t* value) {
    if (QVWholeInteger(text, value)) return true;
    QVWizardMessage(u"Please enter an integer.");
    return false;
}

bool QVExchangeInt(const std::u16string& text, int32_t low, int32_t high, int32_t* value) {
    int32_t read = 0;
    if (!QVExchangeInt(text, &read)) return false;
    if (read < low || read > high) {
        QVWizardMessage(
            kestrola::os::formatW(u"Please enter an integer between %d and %d.", low, high));
        return false;
    }
    *value = read;
    return true;
}

bool QVWholeNumber(const std::u16string& text, double* value) {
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
    double read = 0;
    const auto result = std::from_chars(first, last, read);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(read)) return false;
    *value = read;
    return true;
}

bool QVExchangeNumber(const std::u16string& text, double* value) {
    if (QVWholeNumber(text, value)) return true;
    QVWizardMessage(u"Please enter a number.");
    return false;
}

std::u16string QVVariantNumberText(double value) {
    std::u16string text;
    kestrola::com::Variant(value).toText(&text);
    return text;
}
