#include "hardware/QVDeviceConfig/wizard/device_page.h"

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "platform/com/variant.h"

std::u16string QVDecimal(int64_t value) {
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

int32_t QVFieldInt(const std::u16string& text) { return QVLeadingInteger(text); }

std::u16string QVVariantNumberText(double value) {
    std::u16string text;
    kestrola::com::Variant(value).toText(&text);
    return text;
}
