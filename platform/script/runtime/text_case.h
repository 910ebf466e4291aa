#pragma once
// Case mapping and the Windows-1252 code page as the built-in functions need
// them: LCase/UCase, text compare, Asc and Chr.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrola::script::runtime {

// Simple (one unit to one unit) mappings for Latin, Greek and Cyrillic letters;
// every other code unit maps to itself.
char16_t toUpperUnit(char16_t c);
char16_t toLowerUnit(char16_t c);

std::u16string toUpperText(std::u16string_view text);
std::u16string toLowerText(std::u16string_view text);

// -1, 0 or 1. Binary order is by code unit; text order ignores case and sorts
// as a reader expects: blanks and punctuation, then digits, then letters with
// accented Latin letters beside their base letter (an unaccented letter first
// when the texts differ only in accents), then other scripts.
int32_t compareUnits(std::u16string_view a, std::u16string_view b, bool ignoreCase);
int32_t compareTextOrder(std::u16string_view a, std::u16string_view b);
bool unitsEqual(char16_t a, char16_t b, bool ignoreCase);

// The unaccented ASCII letter of a Latin letter in U+00C0..U+017F, in the
// same case, or 0 when there is none.
char16_t latinBaseLetter(char16_t c);

// Windows-1252: the byte for a unit, or -1 when the code page has none.
int32_t cp1252FromUnit(char16_t c);
char16_t unitFromCp1252(uint8_t byte);

}  // namespace kestrola::script::runtime
