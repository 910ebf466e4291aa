#pragma once
// Case-insensitive comparison, in the two forms callers need.
//
// Windows-style, for the names compared as lstrcmpi and its relatives
// do (paths, ini sections and keys, registry keys, class and member
// names, user texts): a narrow text is read as Windows-1252 and folds ASCII,
// the Latin-1 letters and the other letters of 1252 (S/Z/OE with caron or
// ligature, Y with diaeresis); a wide UTF-16 text folds the same letters and
// also Latin Extended-A, Greek and Cyrillic. Folding is one code unit to one
// code unit (no "ss" for sharp s, surrogates as they are), then units compare
// by value, so "<" orders like lstrcmpi for these scripts, not like a locale.
//
// ASCII, for the names compared as the C runtime does (_stricmp,
// tolower) in the "C" locale: only A-Z fold and every other byte compares as
// it is, whatever the process locale. Formula names, preset texts and file
// extensions use these, so their results never depend on the user's locale.

#include <string>
#include <string_view>

namespace kestrola::os {

char toLowerCp1252(char c);
char16_t toLowerUtf16(char16_t c);
std::string toLowerCp1252(std::string_view text);
std::u16string toLowerUtf16(std::u16string_view text);

// <0, 0, >0 like lstrcmpi: folded to lower case, then by code unit.
int compareNoCase(std::string_view a, std::string_view b);
int compareNoCase(std::u16string_view a, std::u16string_view b);
bool equalsNoCase(std::string_view a, std::string_view b);
bool equalsNoCase(std::u16string_view a, std::u16string_view b);

constexpr char toLowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}
std::string toLowerAscii(std::string_view text);
// The same for UTF-16: only A-Z fold.
std::u16string toLowerAscii(std::u16string_view text);
bool equalsNoCaseAscii(std::string_view a, std::string_view b);
bool startsWithNoCaseAscii(std::string_view text, std::string_view prefix);

}  // namespace kestrola::os
