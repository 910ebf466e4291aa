/*
 * Reads ini text into sections of lines that keep their original wording, answers lookups through
 * two hash indexes and writes the lines back in the document's encoding. parse decodes the bytes,
 * classifies each line and builds the indexes. These store positions, so a change must either
 * leave indexed lines where they are or rebuild the indexes, or lookups would return the wrong
 * line. Section 0, the text before the first header, is not indexed: its entries are written back
 * but no lookup finds them.
 */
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
    // The length test leaves a lone quote alone. Only one matching pair goes, so ""a"" becomes "a"
    // with its inner quotes, and mixed quotes stay.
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
    // The zero character keeps section and key apart; without it, "ab" with "c" and "a" with "bc"
    // would share one index key. indexEntry must build its keys the same way.
    k += char16_t(0);
    k += toLowerUtf16(trim(key));
    return k;
}

std::u16string decode(std::string_view bytes, IniEncoding& encoding) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (bytes.size() >= 2 && (byte(0) == 0xFF && byte(1) == 0xFE)) {
        encoding = IniEncoding::utf16le;
        std::u16string out;
        // A leftover odd byte at the end is dropped: FF FE 41 00 42 gives just "A".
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
    // Without a mark the bytes are read as 1252, even if they would also be valid UTF-8.
    encoding = IniEncoding::singleByte;
    return cp1252ToUtf16(bytes);
}

}  // namespace

// Derives kind, name and value from the text, which itself stays untouched. serialize writes only
// the text, so an edit has to go through here for the two to agree.
IniDocument::Line IniDocument::classify(std::u16string text) {
    Line line;
    line.text = std::move(text);
    const std::u16string t = trim(line.text);
    if (t.empty() || t[0] == u';') return line;
    if (t[0] == u'[') {
        const size_t close = t.find(u']');
        line.kind = Kind::section;
        // For "[Main] x" the bracket is at 5, so 4 characters from position 1 give "Main". Without
        // a closing bracket the rest of the line is the name.
        line.name = trim(std::u16string_view(t).substr(
            1, close == std::u16string::npos ? std::u16string::npos : close - 1));
        return line;
    }
    line.kind = Kind::entry;
    const size_t eq = t.find(u'=');
    // A line without "=" is still an entry, with the whole line as key and an empty value.
    // Otherwise the first "=" splits, so "a=b=c" has the value "b=c".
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
    // The first line break sets the style for the whole document, so a file with mixed breaks is
    // written back with one kind. In "a\r\nb" the pair is at 1 and the line feed at 2, which keeps
    // CRLF.
    if (lf != std::u16string::npos && (crlf == std::u16string::npos || lf < crlf)) {
        doc.newline_.assign(1, u'\n');
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        Line line = classify(text.substr(start, end - start));
        if (line.kind == Kind::section) {
            doc.sections_.push_back(Section{std::move(line), {}});
        } else {
            // Section 0 exists from construction, so back() is valid before any header is seen.
            doc.sections_.back().lines.push_back(std::move(line));
        }
        // CR LF counts as one break; taken separately, the pair would add an empty line after each
        // line. A lone CR ends a line too.
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() &&
            text[end + 1] == u'\n') {
            ++end;
        }
        start = end + 1;
    }
    // Empty text counts as ending in a break, so lines added to it later are written with a final
    // one.
    doc.finalNewline_ = text.empty() || text.back() == u'\n' || text.back() == u'\r';
    doc.rebuildIndex();
    return doc;
}

bool IniDocument::empty() const {
    // A document holding just comments or blank lines is not empty.
    return sections_.size() == 1 && sections_[0].lines.empty();
}

IniEncoding IniDocument::effectiveEncoding() const {
    if (encoding_ != IniEncoding::singleByte) return encoding_;
    for (size_t s = 0; s < sections_.size(); ++s) {
        // Section 0 is skipped because it has no header to write.
        if (s > 0 && !isCp1252Representable(sections_[s].header.text)) return IniEncoding::utf16le;
        for (const Line& line : sections_[s].lines) {
            if (!isCp1252Representable(line.text)) return IniEncoding::utf16le;
        }
    }
    return encoding_;
}

std::string IniDocument::serialize() const {
    std::u16string text;
    bool first = true;
    auto add = [&](const Line& line) {
        // Breaks go between lines, and the last one is added only if the document ends in one. A
        // document without lines therefore yields no break, just the mark its encoding calls for.
        if (!first) text += newline_;
        text += line.text;
        first = false;
    };
    for (size_t s = 0; s < sections_.size(); ++s) {
        if (s > 0) add(sections_[s].header);
        for (const Line& line : sections_[s].lines) add(line);
    }
    if (!first && finalNewline_) text += newline_;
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
        // Low byte first: U+20AC is written as AC 20.
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

void IniDocument::indexEntry(size_t section, size_t line) {
    std::u16string k = toLowerUtf16(sections_[section].header.name);
    k += char16_t(0);
    k += toLowerUtf16(sections_[section].lines[line].name);
    // emplace leaves an existing key alone, so the first entry in file order wins as long as
    // rebuildIndex walks the sections in order.
    entryIndex_.emplace(std::move(k), Place{section, line});
}

void IniDocument::rebuildIndex() {
    sectionIndex_.clear();
    entryIndex_.clear();
    for (size_t s = 1; s < sections_.size(); ++s) {
        sectionIndex_.emplace(toLowerUtf16(sections_[s].header.name), s);
        for (size_t l = 0; l < sections_[s].lines.size(); ++l) {
            if (sections_[s].lines[l].kind == Kind::entry) indexEntry(s, l);
        }
    }
}

std::optional<IniDocument::Place> IniDocument::findEntry(std::u16string_view section,
                                                         std::u16string_view key) const {
    const auto it = entryIndex_.find(entryKey(section, key));
    if (it == entryIndex_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::u16string> IniDocument::value(std::u16string_view section,
                                                 std::u16string_view key) const {
    const auto place = findEntry(section, key);
    if (!place) return std::nullopt;
    return sections_[place->section].lines[place->line].value;
}

bool IniDocument::hasSection(std::u16string_view section) const {
    return sectionIndex_.count(toLowerUtf16(trim(section))) != 0;
}

std::vector<std::u16string> IniDocument::sectionNames() const {
    std::vector<std::u16string> names;
    for (size_t s = 1; s < sections_.size(); ++s) {
        const std::u16string& name = sections_[s].header.name;
        // The index holds the first position of each name, so a repeated header further down is
        // left out.
        if (sectionIndex_.at(toLowerUtf16(name)) == s) names.push_back(name);
    }
    return names;
}

std::vector<std::pair<std::u16string, std::u16string>> IniDocument::entries(
    std::u16string_view section) const {
    const std::u16string wanted = toLowerUtf16(trim(section));
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (size_t s = 1; s < sections_.size(); ++s) {
        if (toLowerUtf16(sections_[s].header.name) != wanted) continue;
        const std::vector<Line>& lines = sections_[s].lines;
        for (size_t l = 0; l < lines.size(); ++l) {
            if (lines[l].kind != Kind::entry) continue;
            // Every entry from section 1 on is in the index, so at() finds it. With x=1 in one
            // section and x=2, y=3 in a second of the same name, the result is x=1 and y=3.
            const Place first = entryIndex_.at(entryKey(wanted, lines[l].name));
            if (first.section == s && first.line == l)
                out.emplace_back(lines[l].name, lines[l].value);
        }
    }
    return out;
}

void IniDocument::setValue(std::u16string_view section, std::u16string_view key,
                           std::u16string_view value) {
    const std::u16string s = trim(oneLine(section));
    // Cleaned before the lookup, so that the key searched for and the key written are the same.
    const std::u16string k = trim(oneLine(key));
    const std::u16string v = oneLine(value);
    if (const auto place = findEntry(s, k)) {
        Line& line = sections_[place->section].lines[place->line];
        // The key keeps its spelling in the file, but blanks and quotes around the old value go:
        // Name = "x" set to y becomes Name=y.
        line = classify(line.name + u"=" + v);  // same key, so the index stays valid
        return;
    }
    const auto header = sectionIndex_.find(toLowerUtf16(s));
    if (header == sectionIndex_.end()) {
        sections_.push_back(Section{classify(u"[" + s + u"]"), {classify(k + u"=" + v)}});
        // The new section is the last one and the entry its only line, hence these positions.
        sectionIndex_.emplace(toLowerUtf16(s), sections_.size() - 1);
        indexEntry(sections_.size() - 1, 0);
        return;
    }
    // After the section's last entry, so trailing comments and blank lines stay
    // below; nothing indexed moves.
    std::vector<Line>& lines = sections_[header->second].lines;
    // With lines a=1, b=2, a blank and a comment, this stops at 2, right after b=2. In a section
    // without entries it reaches 0, directly below the header.
    size_t at = lines.size();
    while (at > 0 && lines[at - 1].kind != Kind::entry) --at;
    lines.insert(lines.begin() + static_cast<long>(at), classify(k + u"=" + v));
    indexEntry(header->second, at);
}

// Covers every section of that name and every repeat of the key; if just the first were removed, a
// later duplicate would become the value.
bool IniDocument::removeKey(std::u16string_view section, std::u16string_view key) {
    const std::u16string wanted = toLowerUtf16(trim(section));
    const std::u16string k = toLowerUtf16(trim(key));
    bool removed = false;
    for (size_t s = 1; s < sections_.size(); ++s) {
        if (toLowerUtf16(sections_[s].header.name) != wanted) continue;
        std::erase_if(sections_[s].lines, [&](const Line& line) {
            const bool match = line.kind == Kind::entry && toLowerUtf16(line.name) == k;
            removed = removed || match;
            return match;
        });
    }
    // Erasing shifts the lines after it, so stored positions are stale until the rebuild.
    if (removed) rebuildIndex();
    return removed;
}

bool IniDocument::removeSection(std::u16string_view section) {
    const std::u16string wanted = toLowerUtf16(trim(section));
    std::vector<Section> kept;
    kept.reserve(sections_.size());
    for (size_t s = 0; s < sections_.size(); ++s) {
        // Section 0 has an empty name, so removing the section "" would take it too without this
        // test, and the rest of the class relies on it being there.
        if (s == 0 || toLowerUtf16(sections_[s].header.name) != wanted) {
            kept.push_back(std::move(sections_[s]));
        }
    }
    const bool removed = kept.size() != sections_.size();
    // Needed even when nothing was removed, because the loop has already moved the contents out of
    // sections_.
    sections_ = std::move(kept);
    if (!removed) return false;
    rebuildIndex();
    return true;
}

}  // namespace kestrola::os
