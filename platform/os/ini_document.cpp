#include "platform/os/ini_document.h"

#include "platform/os/text.h"

namespace kestrola::os {

namespace {

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string trim(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return std::u16string(s.substr(b, e - b));
}

std::u16string unquote(std::u16string s) {
    if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

std::u16string oneLine(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) {
        if (c == u'\r' || c == u'\n') c = u' ';
    }
    return out;
}

std::u16string entryKey(std::u16string_view section, std::u16string_view key) {
    std::u16string k = toLowerUtf16(trim(section));
    k += char16_t(0);
    k += toLowerUtf16(trim(key));
    return k;
}

std::u16string decode(std::string_view bytes, IniEncoding& encoding) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (bytes.size() >= 2 && (byte(0) == 0xFF && byte(1) == 0xFE)) {
        encoding = IniEncoding::utf16le;
        std::u16string out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            out += static_cast<char16_t>(byte(i) | (byte(i + 1) << 8));
        }
        return out;
    }
    if (bytes.size() >= 2 && (byte(0) == 0xFE && byte(1) == 0xFF)) {
        encoding = IniEncoding::utf16le;  // rewritten in the usual order
        std::u16string out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            out += static_cast<char16_t>((byte(i) << 8) | byte(i + 1));
        }
        return out;
    }
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        encoding = IniEncoding::utf8;
        return utf8ToUtf16(bytes.substr(3));
    }
    encoding = IniEncoding::singleByte;
    return cp1252ToUtf16(bytes);
}

}  // namespace

IniDocument::Line IniDocument::classify(std::u16string text) {
    Line line;
    line.text = std::move(text);
    const std::u16string t = trim(line.text);
    if (t.empty() || t[0] == u';') return line;
    if (t[0] == u'[') {
        const size_t close = t.find(u']');
        line.kind = Kind::section;
        line.name = trim(std::u16string_view(t).substr(
            1, close == std::u16string::npos ? std::u16string::npos : close - 1));
        return line;
    }
    line.kind = Kind::entry;
    const size_t eq = t.find(u'=');
    if (eq == std::u16string::npos) {
        line.name = t;
    } else {
        line.name = trim(std::u16string_view(t).substr(0, eq));
        line.value = unquote(trim(std::u16string_view(t).substr(eq + 1)));
    }
    return line;
}

IniDocument IniDocument::parse(std::string_view bytes) {
    IniDocument doc;
    const std::u16string text = decode(bytes, doc.encoding_);
    const size_t crlf = text.find(u"\r\n");
    const size_t lf = text.find(u'\n');
    if (lf != std::u16string::npos && (crlf == std::u16string::npos || lf < crlf)) {
        doc.newline_ = u"\n";
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        doc.lines_.push_back(classify(text.substr(start, end - start)));
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() &&
            text[end + 1] == u'\n') {
            ++end;
        }
        start = end + 1;
    }
    doc.finalNewline_ =
        text.empty() || text.back() == u'\n' || text.back() == u'\r' || doc.lines_.empty();
    return doc;
}

IniEncoding IniDocument::effectiveEncoding() const {
    if (encoding_ != IniEncoding::singleByte) return encoding_;
    for (const Line& line : lines_) {
        if (!isCp1252Representable(line.text)) return IniEncoding::utf16le;
    }
    return encoding_;
}

std::string IniDocument::serialize() const {
    std::u16string text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i].text;
        if (i + 1 < lines_.size() || finalNewline_) text += newline_;
    }
    switch (effectiveEncoding()) {
        case IniEncoding::singleByte:
            return utf16ToCp1252(text);
        case IniEncoding::utf8:
            return "\xEF\xBB\xBF" + utf16ToUtf8(text);
        case IniEncoding::utf16le:
            break;
    }
    std::string out = "\xFF\xFE";
    out.reserve(2 + text.size() * 2);
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

void IniDocument::buildIndex() const {
    if (indexed_) return;
    sectionIndex_.clear();
    entryIndex_.clear();
    std::u16string current;
    bool inSection = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::section) {
            current = toLowerUtf16(line.name);
            inSection = true;
            sectionIndex_.emplace(current, i);
        } else if (line.kind == Kind::entry && inSection) {
            std::u16string k = current;
            k += char16_t(0);
            k += toLowerUtf16(line.name);
            entryIndex_.emplace(std::move(k), i);
        }
    }
    indexed_ = true;
}

std::optional<size_t> IniDocument::findEntry(std::u16string_view section,
                                             std::u16string_view key) const {
    buildIndex();
    const auto it = entryIndex_.find(entryKey(section, key));
    if (it == entryIndex_.end()) return std::nullopt;
    return it->second;
}

size_t IniDocument::sectionEnd(size_t header) const {
    size_t end = header + 1;
    while (end < lines_.size() && lines_[end].kind != Kind::section) ++end;
    return end;
}

std::optional<std::u16string> IniDocument::value(std::u16string_view section,
                                                 std::u16string_view key) const {
    const auto line = findEntry(section, key);
    if (!line) return std::nullopt;
    return lines_[*line].value;
}

bool IniDocument::hasSection(std::u16string_view section) const {
    buildIndex();
    return sectionIndex_.count(toLowerUtf16(trim(section))) != 0;
}

std::vector<std::u16string> IniDocument::sectionNames() const {
    buildIndex();
    std::vector<std::u16string> names;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Kind::section) continue;
        if (sectionIndex_.at(toLowerUtf16(lines_[i].name)) == i) names.push_back(lines_[i].name);
    }
    return names;
}

std::vector<std::pair<std::u16string, std::u16string>> IniDocument::entries(
    std::u16string_view section) const {
    buildIndex();
    const std::u16string wanted = toLowerUtf16(trim(section));
    std::vector<std::pair<std::u16string, std::u16string>> out;
    bool inside = false;
    std::u16string prefix = wanted;
    prefix += char16_t(0);
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::section) {
            inside = toLowerUtf16(line.name) == wanted;
        } else if (inside && line.kind == Kind::entry &&
                   entryIndex_.at(prefix + toLowerUtf16(line.name)) == i) {
            out.emplace_back(line.name, line.value);
        }
    }
    return out;
}

void IniDocument::setValue(std::u16string_view section, std::u16string_view key,
                           std::u16string_view value) {
    const std::u16string s = trim(oneLine(section));
    const std::u16string k = trim(oneLine(key));
    const std::u16string v = oneLine(value);
    if (const auto line = findEntry(s, k)) {
        Line& l = lines_[*line];
        l = classify(l.name + u"=" + v);
        invalidate();
        return;
    }
    buildIndex();
    const auto header = sectionIndex_.find(toLowerUtf16(s));
    if (header == sectionIndex_.end()) {
        lines_.push_back(classify(u"[" + s + u"]"));
        lines_.push_back(classify(k + u"=" + v));
    } else {
        // After the section's last entry, so trailing comments and blank lines stay below.
        const size_t end = sectionEnd(header->second);
        size_t at = header->second + 1;
        for (size_t i = header->second + 1; i < end; ++i) {
            if (lines_[i].kind == Kind::entry) at = i + 1;
        }
        lines_.insert(lines_.begin() + static_cast<long>(at), classify(k + u"=" + v));
    }
    invalidate();
}

bool IniDocument::removeKey(std::u16string_view section, std::u16string_view key) {
    const std::u16string wanted = toLowerUtf16(trim(section));
    const std::u16string k = toLowerUtf16(trim(key));
    bool inside = false, removed = false;
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (Line& line : lines_) {
        if (line.kind == Kind::section) inside = toLowerUtf16(line.name) == wanted;
        if (inside && line.kind == Kind::entry && toLowerUtf16(line.name) == k) {
            removed = true;
            continue;
        }
        kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    invalidate();
    return removed;
}

bool IniDocument::removeSection(std::u16string_view section) {
    const std::u16string wanted = toLowerUtf16(trim(section));
    bool inside = false, removed = false;
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (Line& line : lines_) {
        if (line.kind == Kind::section) {
            inside = toLowerUtf16(line.name) == wanted;
            removed = removed || inside;
        }
        if (!inside) kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    invalidate();
    return removed;
}

}  // namespace kestrola::os
