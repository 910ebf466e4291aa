#pragma once
// One ini (private-profile) file in memory, every line kept, so that changing
// one entry rewrites the file with its comments, blank lines and order intact.
// Sections and keys compare case-insensitively; the first match wins. Values
// are trimmed of surrounding blanks and of one pair of surrounding quotes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrola::os {

enum class IniEncoding {
    singleByte,  // the Windows code page (1252), no byte-order mark
    utf16le,     // with the byte-order mark FF FE
    utf8         // with the byte-order mark EF BB BF
};

class IniDocument {
public:
    IniDocument() = default;

    // Never fails: a damaged file gives whatever lines it holds.
    static IniDocument parse(std::string_view bytes);
    // In the document's encoding; a single-byte document that holds a text 1252
    // cannot represent is written as UTF-16LE so nothing is lost.
    std::string serialize() const;

    IniEncoding encoding() const { return encoding_; }
    // The encoding serialize() writes: the document's own unless it cannot hold the text.
    IniEncoding effectiveEncoding() const;
    void setEncoding(IniEncoding encoding) { encoding_ = encoding; }
    bool empty() const;

    std::optional<std::u16string> value(std::u16string_view section, std::u16string_view key) const;
    bool hasSection(std::u16string_view section) const;
    // Each name once, in file order, spelled as first written.
    std::vector<std::u16string> sectionNames() const;
    // Keys and values of every section of that name, the first of each key only.
    std::vector<std::pair<std::u16string, std::u16string>> entries(
        std::u16string_view section) const;

    // Replaces the first entry of the key or adds it at the end of the section
    // (the section is added at the end of the file when missing). Line breaks in
    // the texts become blanks, since they would split the entry.
    void setValue(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    // Remove every entry of the key / every section of the name; false when none.
    bool removeKey(std::u16string_view section, std::u16string_view key);
    bool removeSection(std::u16string_view section);

private:
    enum class Kind : uint8_t { other, section, entry };
    struct Line {
        std::u16string text;
        Kind kind = Kind::other;
        std::u16string name;   // section name or key, trimmed
        std::u16string value;  // entries: trimmed and unquoted
    };
    // The lines before the first header form section 0, which has no header.
    struct Section {
        Line header;
        std::vector<Line> lines;
    };
    struct Place {
        size_t section;
        size_t line;
    };

    static Line classify(std::u16string text);
    void rebuildIndex();
    void indexEntry(size_t section, size_t line);
    std::optional<Place> findEntry(std::u16string_view section, std::u16string_view key) const;

    // The index is kept up to date by every change, so const readers of a shared
    // document never write to it.
    std::vector<Section> sections_ = std::vector<Section>(1);
    std::unordered_map<std::u16string, size_t> sectionIndex_;  // folded name -> first section
    std::unordered_map<std::u16string, Place> entryIndex_;     // folded section\0key -> first entry
    IniEncoding encoding_ = IniEncoding::singleByte;
    std::u16string newline_ = u"\r\n";
    bool finalNewline_ = true;
};

}  // namespace kestrola::os
