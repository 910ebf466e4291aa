#pragma once
// Settings of the fluorescence controllers: text values under the user's
// key "Software\Tarvek Ulmen\Kestrola\Fluorescence" (the host title, the
// firmware folder of the boards, the hub test's mount point, the counting
// device's library). Empty text when a value is not set.

#include <string>
#include <string_view>

std::u16string QVFluorescenceSetting(std::u16string_view name);
void QVSetFluorescenceSetting(std::u16string_view name, std::u16string_view value);
