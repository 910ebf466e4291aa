#include "hardware/QVConfigBrowserComponent/xml_names.h"

#include <libxml/chvalid.h>

#include <cstdio>

namespace kestrola::browser {

namespace {

// XML 1.0 (fifth edition) NameStartChar, without ':'.
bool isNameStart(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) {
    return isNameStart(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// libxml2 checks a name it is given to write against the older (fourth
// edition) classes, while its parser reads the fifth edition's: a character
// is written as it is only when both take it, else it is escaped.
bool isOldLetter(char32_t c) {
    return xmlIsBaseCharQ(c) || xmlIsIdeographicQ(c);
}

bool keepsAsStart(char32_t c) {
    return isNameStart(c) && (c == U'_' || isOldLetter(c));
}

bool keepsAsChar(char32_t c) {
    return isNameChar(c) && (c == U'_' || c == U'-' || c == U'.' || isOldLetter(c) ||
                             xmlIsDigitQ(c) || xmlIsCombiningQ(c) || xmlIsExtenderQ(c));
}

bool isUpperHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

// Whether the literal text at the start of `rest` would read back as an
// escape once written after `out`: "XMLw", "XMLplus" and "XMLx" with a hex
// digit after a '_' (the name's own or the last of an escape before it),
// and "XMLnum" anywhere in a name written without the prefix; the '_' that
// ends such a mark may be the name's own or the first of an escape after it.
// Its 'X' is then escaped.
bool readsAsEscape(std::u16string_view out, std::u16string_view rest, bool prefixed) {
    if (!rest.starts_with(u"XML")) return false;
    if (!prefixed && rest.starts_with(u"XMLnum")) return true;
    if (out.empty() || out.back() != u'_') return false;
    return rest.starts_with(u"XMLw") || rest.starts_with(u"XMLplus") ||
           (rest.starts_with(u"XMLx") && rest.size() > 4 && isUpperHex(rest[4]));
}

void replaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    for (size_t at = text.find(from); at != std::u16string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

constexpr std::u16string_view kHexMark = u"_XMLx";

}  // namespace

std::u16string EscapeXmlName(const std::u16string& name) {
    std::u16string out;
    const bool prefixed = name.empty() || name.front() < u':';
    if (prefixed) out = u"XMLnum_";
    for (size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        size_t units = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            units = 2;
        }
        const bool first = out.empty();
        if (c == U' ') {
            out += u"_XMLw_";
        } else if (c == U'+') {
            out += u"_XMLplus_";
        } else if ((first ? keepsAsStart(c) : keepsAsChar(c)) &&
                   !readsAsEscape(out, std::u16string_view(name).substr(i), prefixed)) {
            out.append(name, i, units);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%X_", static_cast<unsigned>(c));
            out += kHexMark;
            for (const char* p = hex; *p; ++p) out.push_back(char16_t(*p));
        }
        i += units - 1;
    }
    return out;
}

std::u16string UnescapeXmlName(const std::u16string& name) {
    std::u16string out = name;
    if (out.find(u"XMLnum_") != std::u16string::npos) out.erase(0, 7);
    replaceAll(out, u"_XMLw_", u" ");
    replaceAll(out, u"_XMLplus_", u"+");
    for (size_t at = out.find(kHexMark); at != std::u16string::npos; at = out.find(kHexMark, at)) {
        const size_t digits = at + kHexMark.size();
        const size_t end = out.find(u'_', digits);
        char32_t code = 0;
        bool valid = end != std::u16string::npos && end > digits && end - digits <= 6;
        for (size_t k = digits; valid && k < end; ++k) {
            const char16_t d = out[k];
            const int v = d >= u'0' && d <= u'9'   ? d - u'0'
                          : d >= u'A' && d <= u'F' ? d - u'A' + 10
                                                   : -1;
            valid = v >= 0;
            code = code * 16 + static_cast<char32_t>(v < 0 ? 0 : v);
        }
        if (!valid || code > 0x10FFFF) {
            at += kHexMark.size();
            continue;
        }
        std::u16string decoded;
        if (code >= 0x10000) {
            decoded.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
            decoded.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            decoded.push_back(char16_t(code));
        }
        out.replace(at, end + 1 - at, decoded);
        at += decoded.size();
    }
    return out;
}

}  // namespace kestrola::browser
