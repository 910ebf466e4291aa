#include "platform/script/runtime/text_case.h"

#include "platform/os/text.h"

namespace kestrola::script::runtime {
namespace {

bool isLatinExtAPairUpper(char16_t c) {
    // Latin Extended-A pairs: upper case on even units except in 0x139..0x148
    // and 0x179..0x17E, where the pairs start on odd units.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) == 1;
    return (c & 1) == 0;
}

bool inLatinExtAPairs(char16_t c) {
    return c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
           c != 0x178;
}

}  // namespace

char16_t toUpperUnit(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c == 0xFF) return 0x178;
    if (inLatinExtAPairs(c)) return isLatinExtAPairUpper(c) ? c : static_cast<char16_t>(c - 1);
    if (c == 0x131) return u'I';
    if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? 0x3A3 : static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    return c;
}

char16_t toLowerUnit(char16_t c) {
    return os::toLowerUtf16(c);
}

std::u16string toUpperText(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = toUpperUnit(c);
    return out;
}

std::u16string toLowerText(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = toLowerUnit(c);
    return out;
}

bool unitsEqual(char16_t a, char16_t b, bool ignoreCase) {
    return a == b || (ignoreCase && toLowerUnit(a) == toLowerUnit(b));
}

int32_t compareUnits(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = ignoreCase ? toLowerUnit(a[i]) : a[i];
        char16_t y = ignoreCase ? toLowerUnit(b[i]) : b[i];
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int32_t cp1252FromUnit(char16_t c) {
    return os::unicodeToCp1252(c);
}

char16_t unitFromCp1252(uint8_t byte) {
    return os::cp1252ToUnicode(byte);
}

}  // namespace kestrola::script::runtime
