#pragma once
// Escape and Unescape: letters, digits and @*_+-./ stay; other units below 256
// become %XX, the rest %uXXXX (upper-case hex). Unescape turns both forms back
// and leaves a '%' that starts neither form as it stands.

#include <string>
#include <string_view>

namespace kestrola::script::runtime {

std::u16string Escape(std::u16string_view s);
std::u16string Unescape(std::u16string_view s);

}  // namespace kestrola::script::runtime
