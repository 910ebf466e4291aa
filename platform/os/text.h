#pragma once
// Conversions between the three text forms of the system: narrow texts in the
// Windows code page (Windows-1252), wide UTF-16 texts, and UTF-8 for the
// operating system (file names, terminals). The 1252 table maps its five
// undefined bytes to the C1 controls of the same value so no byte is ever lost.

#include <cstdint>
#include <string>
#include <string_view>

// Users of the text layer get its case-insensitive compares with it.
#include "platform/os/case_compare.h"

namespace kestrola::os {

// One 1252 byte as its Unicode code unit (always defined).
char16_t cp1252ToUnicode(uint8_t byte);
// The 1252 byte of a code unit, or -1 when 1252 has none.
int unicodeToCp1252(char16_t unit);

std::u16string cp1252ToUtf16(std::string_view text);
// Units without a 1252 byte become '?'.
std::string utf16ToCp1252(std::u16string_view text);
// True when every unit of the text has a 1252 byte.
bool isCp1252Representable(std::u16string_view text);

// Invalid UTF-8 sequences become U+FFFD, one per bad byte; the rest is kept.
std::u16string utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

std::string cp1252ToUtf8(std::string_view text);
std::string utf8ToCp1252(std::string_view text);

// The text with the characters that open or end markup or an attribute
// value (& < > ") as their entities, for XML and HTML written by hand.
std::string escapeMarkup(std::string_view text);

// Length of a zero-terminated wide text (null gives 0).
size_t wideLength(const char16_t* text);

}  // namespace kestrola::os
