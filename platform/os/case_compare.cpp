/*
 * Folds letters one code unit at a time and compares the results. The public functions pass a
 * folding rule, either Windows-style or ASCII only, to two shared templates: one compares two
 * views and the other builds a folded copy. Narrow Windows-style folding goes through the UTF-16
 * rule, so both widths share one letter table.
 */
#include "platform/os/case_compare.h"

#include <cstdint>

#include "platform/os/text.h"

namespace kestrola::os {

namespace {

template <typename Char>
int compareFolded(std::basic_string_view<Char> a, std::basic_string_view<Char> b, auto fold) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<uint32_t>(fold(a[i]));
        const auto cb = static_cast<uint32_t>(fold(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With an equal common part the shorter text sorts first, so "ab" comes before "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

template <typename Char, typename Fold>
std::basic_string<Char> foldEach(std::basic_string_view<Char> text, Fold fold) {
    std::basic_string<Char> out(text);
    for (Char& c : out) c = fold(c);
    return out;
}

}  // namespace

char16_t toLowerUtf16(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    // In these blocks the small letter lies 32 above the capital. The two excluded codes are the
    // multiplication sign and an unassigned position.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F)) {
        return static_cast<char16_t>(c + 32);
    }
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    if (c == 0x178) return 0xFF;
    // Must precede the pair rule, which would turn 0x130 into 0x131, the dotless i.
    if (c == 0x130) return u'i';  // capital I with dot above has no pair of its own
    // Latin Extended-A: pairs upper/lower, even/odd except for 0x139..0x148 and 0x179..0x17E.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
    }
    return c;
}

// Folds by way of Unicode and back; a byte whose small letter has no place in the code page stays
// as it is.
char toLowerCp1252(char c) {
    const char16_t folded = toLowerUtf16(cp1252ToUnicode(static_cast<uint8_t>(c)));
    const int b = unicodeToCp1252(folded);
    return b < 0 ? c : static_cast<char>(b);
}

std::string toLowerCp1252(std::string_view text) {
    return foldEach(text, [](char c) { return toLowerCp1252(c); });
}

std::u16string toLowerUtf16(std::u16string_view text) {
    return foldEach(text, [](char16_t c) { return toLowerUtf16(c); });
}

int compareNoCase(std::string_view a, std::string_view b) {
    // The cast to unsigned makes bytes from 0x80 up sort after ASCII even where char is signed.
    return compareFolded(a, b, [](char c) { return static_cast<uint8_t>(toLowerCp1252(c)); });
}

int compareNoCase(std::u16string_view a, std::u16string_view b) {
    return compareFolded(a, b, [](char16_t c) { return toLowerUtf16(c); });
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // Folding keeps the length, so texts of different size can be refused without folding.
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

std::string toLowerAscii(std::string_view text) {
    return foldEach(text, [](char c) { return toLowerAscii(c); });
}

std::u16string toLowerAscii(std::u16string_view text) {
    return foldEach(text, [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    });
}

bool equalsNoCaseAscii(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           compareFolded(a, b, [](char c) { return static_cast<uint8_t>(toLowerAscii(c)); }) == 0;
}

bool startsWithNoCaseAscii(std::string_view text, std::string_view prefix) {
    // The size test comes first so that a text shorter than the prefix fails; an empty prefix
    // matches every text.
    return text.size() >= prefix.size() && equalsNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

}  // namespace kestrola::os
