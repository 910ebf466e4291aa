/*
 * Converts between numbers and the texts of page fields. The exchange functions show a message and
 * return false on bad input, and the range version builds on the plain integer one, so a bad field
 * brings up a single message.
 */
#include "hardware/QVDeviceConfig/wizard/device_page.h"

#include <cstdint>

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "hardware/QVDeviceConfig/wizard/wizard_modal.h"
#include "platform/com/variant.h"
#include "platform/os/wide_format.h"

std::u16string QVDecimal(int64_t value) {
    const std::string digits = std::to_string(value);
    // The digits and the minus sign are ASCII, so widening char by char is exact.
    return {digits.begin(), digits.end()};
}

int32_t QVFieldInt(const std::u16string& text) {
    return QVLeadingInteger(text);
}

bool QVExchangeInt(const std::u16string& text, int32_t* value) {
    if (QVWholeInteger(text, value)) return true;
    QVWizardMessage(kQVEnterInteger);
    return false;
}

bool QVExchangeInt(const std::u16string& text, int32_t low, int32_t high, int32_t* value) {
    // Read into a local so that a rejected number does not reach the caller: with bounds 1 and 10,
    // entering 25 leaves *value unchanged, while 1 and 10 themselves pass.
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

bool QVExchangeNumber(const std::u16string& text, double* value) {
    if (QVWholeNumber(text, value)) return true;
    QVWizardMessage(kQVEnterNumber);
    return false;
}

std::u16string QVVariantNumberText(double value) {
    std::u16string text;
    kestrola::com::Variant(value).toText(&text);
    return text;
}
