#include "hardware/QVHardware/fluorescence/fluorescence_settings.h"

#include "platform/os/registry.h"

namespace {
constexpr char16_t kKey[] = u"Software\\Tarvek Ulmen\\Kestrola\\Fluorescence";
}

std::u16string QVFluorescenceSetting(std::u16string_view name) {
    return kestrola::os::regGetString(HKEY_CURRENT_USER, kKey, name).value_or(u"");
}

void QVSetFluorescenceSetting(std::u16string_view name, std::u16string_view value) {
    kestrola::os::regSetString(HKEY_CURRENT_USER, kKey, name, value);
}
