#pragma once
// Bytes as base64 text (standard alphabet, "=" padding) and back, for HTTP
// authorisation and pictures inside SVG documents.

#include <string>
#include <string_view>

namespace kestrola::os {

std::string encodeBase64(std::string_view bytes);
// Stops at the first "="; gives "" for a character outside the alphabet.
std::string decodeBase64(std::string_view text);

}  // namespace kestrola::os
