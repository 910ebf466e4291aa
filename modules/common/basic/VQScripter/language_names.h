#pragma once
// The language library's own spelling of the names it knows: its functions
// ("MsgBox", "InStrRev") and constants ("vbCrLf", "vbOKOnly").

#include <string_view>

// Null when the library has no name of that spelling ignoring case.
const char16_t* LanguageSpelling(std::u16string_view name);
