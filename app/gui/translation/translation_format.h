#pragma once
// A translated message that carries one "%s" for its argument. Translations
// come from files anyone can edit, so they are never handed to a printf-style
// formatter: the first "%s" takes the argument as plain text, "%%" stands for
// "%", and every other "%" sequence (a second "%s", "%n", "%d" ...) stays as
// written.

#include <string>
#include <string_view>

std::u16string VQFormatTranslated(std::u16string_view format, std::u16string_view argument);
