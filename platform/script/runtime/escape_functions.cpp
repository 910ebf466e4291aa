#include "platform/script/runtime/escape_functions.h"

#include <optional>

namespace kestrola::script::runtime {
namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

bool staysAsIs(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
        return true;
    }
    return std::u16string_view(u"@*_+-./").find(c) != std::u16string_view::npos;
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

std::optional<char16_t> hexUnit(std::u16string_view s, size_t pos, size_t digits) {
    if (pos + digits > s.size()) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = hexValue(s[pos + i]);
        if (d < 0) return std::nullopt;
        value = value * 16 + d;
    }
    return static_cast<char16_t>(value);
}

}  // namespace

std::u16string Escape(std::u16string_view s) {
    std::u16string out;
    for (char16_t c : s) {
        if (staysAsIs(c)) {
            out += c;
            continue;
        }
        out += u'%';
        if (c >= 256) {
            out += u'u';
            out += kHexDigits[(c >> 12) & 15];
            out += kHexDigits[(c >> 8) & 15];
        }
        out += kHexDigits[(c >> 4) & 15];
        out += kHexDigits[c & 15];
    }
    return out;
}

std::u16string Unescape(std::u16string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            if (i + 1 < s.size() && s[i + 1] == u'u') {
                if (auto unit = hexUnit(s, i + 2, 4)) {
                    out += *unit;
                    i += 5;
                    continue;
                }
            } else if (auto unit = hexUnit(s, i + 1, 2)) {
                out += *unit;
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

}  // namespace kestrola::script::runtime
