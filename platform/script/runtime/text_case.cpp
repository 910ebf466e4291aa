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

// Base letters of U+00C0..U+00FF and U+0100..U+017F for text order; ' ' marks
// a unit that is no Latin letter.
constexpr char kLatin1Base[] =
    "aaaaaaaceeeeiiii"
    "dnooooo ouuuuy s"
    "aaaaaaaceeeeiiii"
    "dnooooo ouuuuy y";
constexpr char kLatinExtABase[] =
    "aaaaaaccccccccdd"
    "ddeeeeeeeeeegggg"
    "gggghhhhiiiiiiii"
    "iiiijjkkklllllll"
    "lllnnnnnnnnnoooo"
    "oooorrrrrrssssss"
    "ssttttttuuuuuuuu"
    "uuuuwwyyyzzzzzzs";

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
    return os::toLowerUtf16(text);
}

bool unitsEqual(char16_t a, char16_t b, bool ignoreCase) {
    return a == b || (ignoreCase && toLowerUnit(a) == toLowerUnit(b));
}

static uint32_t primaryWeight(char16_t c) {
    char16_t lower = toLowerUnit(c);
    if (lower >= u'a' && lower <= u'z') return 0x30000u + lower;
    if (lower >= 0xC0 && lower <= 0xFF && lower != 0xF7) {
        char base = kLatin1Base[lower - 0xC0];
        if (base != ' ') return 0x30000u + static_cast<unsigned char>(base);
    }
    if (lower >= 0x100 && lower <= 0x17F) {
        return 0x30000u + static_cast<unsigned char>(kLatinExtABase[lower - 0x100]);
    }
    if (c >= u'0' && c <= u'9') return 0x20000u + c;
    if (toUpperUnit(c) != lower || c >= 0x370) return 0x40000u + lower;  // other scripts
    return 0x10000u + c;  // blanks, punctuation and symbols first
}

int32_t compareTextOrder(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t x = primaryWeight(a[i]);
        uint32_t y = primaryWeight(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Same letters: the unaccented form first, case ignored.
    for (size_t i = 0; i < n; ++i) {
        char16_t x = toLowerUnit(a[i]);
        char16_t y = toLowerUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

int32_t compareUnits(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    if (ignoreCase) return compareTextOrder(a, b);
    int32_t order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

char16_t latinBaseLetter(char16_t c) {
    char16_t lower = toLowerUnit(c);
    char base = ' ';
    if (lower >= 0xC0 && lower <= 0xFF) base = kLatin1Base[lower - 0xC0];
    if (lower >= 0x100 && lower <= 0x17F) base = kLatinExtABase[lower - 0x100];
    if (base == ' ') return 0;
    char16_t letter = static_cast<char16_t>(base);
    return toUpperUnit(c) == c && lower != c ? toUpperUnit(letter) : letter;
}

int32_t cp1252FromUnit(char16_t c) {
    return os::unicodeToCp1252(c);
}

char16_t unitFromCp1252(uint8_t byte) {
    return os::cp1252ToUnicode(byte);
}

}  // namespace kestrola::script::runtime
