#include "app/core/tree/tree_ini.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/save_status.h"
#include "platform/os/text.h"

namespace os = kestrola::os;

namespace {

constexpr int kMaxDepth = 10;            // levels below the sub-tree's root that have entries
constexpr size_t kMaxBranchLine = 8065;  // a branch line stops listing children beyond this

const char* const kLevelNames[] = {"Names",      "Values",    "Steps",      "Modules",   "Detector",
                                   "Grating",    "Hardware",  "Motors",     "StageXY",   "Laser",
                                   "Instrument", "Accessory", "Objective",  "Devices",   "Motors",
                                   "Selectors",  "VQService", "VQEmulator", "VQTandrel", "Zonesd"};

// A text value as the ini line holds it: the reader trims blanks at both ends
// and takes off one pair of enclosing quotes, so a text with either is
// written in quotes of its own and reads back as it was.
std::u16string QuotedIfNeeded(std::u16string text) {
    if (text.empty()) return text;
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    const bool quoted = text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
                        text.back() == text.front();
    if (!blank(text.front()) && !blank(text.back()) && !quoted) return text;
    return u'"' + text + u'"';
}

std::u16string ascii(const char* text) {
    return os::cp1252ToUtf16(text);
}

std::u16string levelName(int32_t key, int32_t position) {
    if (static_cast<uint32_t>(key) < 4096u) return ascii(std::to_string(position).c_str());
    for (const char* name : kLevelNames)
        if (static_cast<int32_t>(GetHash(name)) == key) return ascii(name);
    return ascii(std::to_string(key).c_str());
}

std::u16string sectionOf(const std::vector<std::u16string>& names) {
    if (names.size() < 3) return u"Common";
    std::u16string section;
    for (size_t i = 0; i + 2 < names.size(); ++i) {
        if (i) section += u'_';
        section += names[i];
    }
    return section;
}

std::u16string keyOf(const std::vector<std::u16string>& names) {
    const std::u16string& own = names.back();
    const std::u16string& parent = names.size() >= 2 ? names[names.size() - 2] : own;
    return parent + u"[" + own + u"]";
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

const uint8_t* textBytes(const VQNodeRecord& node, size_t& length) {
    const auto* text =
        node.HasBlock() ? node.v.block.pElements : reinterpret_cast<const uint8_t*>(node.v.szText);
    const size_t limit = node.HasBlock() ? static_cast<size_t>(node.v.block.nCount) : 8;
    length = strnlen(reinterpret_cast<const char*>(text), limit);
    return text;
}

// The entry's value, or false when the node has none.
bool valueOf(const VQNodeRecord& node, std::u16string& value) {
    const bool block = node.HasBlock();
    switch (node.Kind()) {
        case VQ_INT:
            if (block) return false;
            value = ascii(formatted("%i", node.v.nValue).c_str());
            return true;
        case VQ_DOUBLE:
            if (block) return false;
            value = ascii(formatted("%.*g", 15, node.v.dValue).c_str());
            return true;
        case VQ_PAIR:
            if (block) return false;
            value = ascii(formatted("%g,%g", node.v.aPair[0], node.v.aPair[1]).c_str());
            return true;
        case VQ_TEXT: {
            size_t n = 0;
            const uint8_t* text = textBytes(node, n);
            value = QuotedIfNeeded(
                os::cp1252ToUtf16(std::string_view(reinterpret_cast<const char*>(text), n)));
            return true;
        }
        case VQ_WTEXT: {
            const char16_t* text =
                block ? reinterpret_cast<const char16_t*>(node.v.block.pElements) : node.v.szWText;
            const size_t limit = block ? static_cast<size_t>(node.v.block.nCount) : 4;
            size_t n = 0;
            while (n < limit && text[n]) ++n;
            value = QuotedIfNeeded(std::u16string(text, n));
            return true;
        }
        case VQ_BRANCH: {
            std::string line = std::to_string(node.ChildCount());
            for (int32_t i = 0; i < node.ChildCount() && line.size() <= kMaxBranchLine; ++i) {
                const VQNodeRecord& child = node.Children()[i];
                line += formatted(" %i %i", child.nKey, child.nKind & VQ_KIND_MASK);
            }
            value = ascii(line.c_str());
            return true;
        }
        default:
            return false;
    }
}

// With only, the walk writes that node's entry alone (none when it lies
// outside the sub-tree).
class IniWriter {
public:
    IniWriter(VQIniEntries& out, const VQNodeRecord* only) : m_out(out), m_only(only) {}

    void Walk(const VQNodeRecord& node, std::vector<std::u16string>& names) {
        const int depth = static_cast<int>(names.size()) - 1;
        if (depth > kMaxDepth) return;
        for (int32_t i = 0; i < node.ChildCount(); ++i) {
            const VQNodeRecord& child = node.Children()[i];
            names.push_back(levelName(child.nKey, i));
            Walk(child, names);
            names.pop_back();
        }
        if (m_only && &node != m_only) return;
        std::u16string value;
        if (valueOf(node, value)) m_out.push_back({sectionOf(names), keyOf(names), value});
    }

private:
    VQIniEntries& m_out;
    const VQNodeRecord* m_only;
};

// ---- reading ----

std::string narrow(const std::u16string& value) {
    return os::utf16ToCp1252(value);
}

void storeText(VQNodeRecord& node, const std::string& text) {
    if (text.size() + 1 <= sizeof node.v.szText) {
        SetKind(node, VQ_TEXT);
        std::memset(&node.v, 0, sizeof node.v);
        std::memcpy(node.v.szText, text.data(), text.size());
    } else if (AllocateBlock(node, VQ_TEXT, static_cast<int32_t>(text.size() + 1), 0)) {
        std::memcpy(node.v.block.pElements, text.c_str(), text.size() + 1);
    }
}

void storeWText(VQNodeRecord& node, const std::u16string& text) {
    if (text.size() + 1 <= 4) {
        SetKind(node, VQ_WTEXT);
        std::memset(&node.v, 0, sizeof node.v);
        std::memcpy(node.v.szWText, text.data(), 2 * text.size());
    } else if (AllocateBlock(node, VQ_WTEXT, static_cast<int32_t>(text.size() + 1), 0)) {
        std::memcpy(node.v.block.pElements, text.c_str(), 2 * (text.size() + 1));
    }
}

// Integer entries are written with "%i" (plain decimal) and read back with
// "%i" as sscanf takes it: an optional sign, then "0x" hexadecimal, a leading
// 0 octal, else decimal. Every number the writer writes reads back unchanged;
// a hand-edited "0x10" reads as 16 and "010" as 8, as the format has it.
// Numbers beyond 32 bits keep their low 32 bits.
int32_t ReadIniInteger(const char* text) {
    const long long value = std::strtoll(text, nullptr, 0);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

bool hasEntryKind(int32_t kind) {
    return kind == VQ_INT || kind == VQ_DOUBLE || kind == VQ_PAIR || kind == VQ_TEXT ||
           kind == VQ_WTEXT || kind == VQ_BRANCH;
}

class IniReader {
public:
    explicit IniReader(std::shared_ptr<const os::IniDocument> doc) : m_doc(std::move(doc)) {}

    bool Node(VQNodeRecord& node, int32_t kind, std::vector<std::u16string>& names) {
        const int depth = static_cast<int>(names.size()) - 1;
        if (depth > kMaxDepth || !hasEntryKind(kind)) return false;
        auto found = m_doc->value(sectionOf(names), keyOf(names));
        if (!found || found->empty()) return false;
        // the whole value: what the writer wrote is read back uncut
        const std::u16string& value = *found;
        const std::string text = narrow(value);
        switch (kind) {
            case VQ_INT:
                SetKind(node, VQ_INT);
                node.v.nValue = ReadIniInteger(text.c_str());
                return true;
            case VQ_DOUBLE:
                SetKind(node, VQ_DOUBLE);
                node.v.dValue = std::strtod(text.c_str(), nullptr);
                return true;
            case VQ_PAIR: {
                SetKind(node, VQ_PAIR);
                float x = 0, y = 0;
                std::sscanf(text.c_str(), "%f,%f", &x, &y);
                node.v.aPair[0] = x;
                node.v.aPair[1] = y;
                return true;
            }
            case VQ_TEXT:
                storeText(node, text);
                return true;
            case VQ_WTEXT:
                storeWText(node, value);
                return true;
            case VQ_BRANCH:
                return Branch(node, text, names);
            default:
                return false;
        }
    }

private:
    // The child count, then a key and a kind byte per child (decimal). Only
    // the children the line lists are made, whatever count it claims.
    bool Branch(VQNodeRecord& node, const std::string& line, std::vector<std::u16string>& names) {
        const char* p = line.c_str();
        char* end = nullptr;
        const long count = std::strtol(p, &end, 10);
        p = end;
        std::vector<std::pair<int32_t, int32_t>> listed;  // key, kind byte
        while (static_cast<long>(listed.size()) < count) {
            const long key = std::strtol(p, &end, 10);
            if (end == p) break;
            p = end;
            const long kind = std::strtol(p, &end, 10);
            p = end;
            listed.emplace_back(static_cast<int32_t>(key),
                                static_cast<int32_t>(kind) & VQ_KIND_MASK);
        }
        Clear(node);
        const auto children = static_cast<int32_t>(listed.size());
        if (!AllocateBlock(node, VQ_BRANCH, children, 0)) return true;
        for (int32_t i = 0; i < children; ++i) {
            VQNodeRecord& child = node.Children()[i];
            child.nKey = listed[static_cast<size_t>(i)].first;
            // the kind stays even when no entry follows (values start empty); a
            // byte beyond the kinds would make a record no reader takes back
            const int32_t kind = listed[static_cast<size_t>(i)].second;
            child.nKind = kind <= VQ_PAIR ? kind : VQ_EMPTY;
            names.push_back(levelName(child.nKey, i));
            Node(child, child.nKind, names);
            names.pop_back();
        }
        return true;
    }

    std::shared_ptr<const os::IniDocument> m_doc;
};

}  // namespace

int32_t WriteIniTree(const VQNodeRecord& root, const char16_t* fileName, VQIniEntries* entries,
                     const VQNodeRecord* only) {
    VQIniEntries collected;
    VQIniEntries& out = entries ? *entries : collected;
    std::vector<std::u16string> names{levelName(root.nKey, root.nKey)};
    IniWriter(out, only).Walk(root, names);
    if (entries || !fileName) return S_OK;
    const std::u16string_view name(fileName);
    return os::saveFailureCode(os::updateIniFile(
        os::mapPath(name, os::PathAccess::read), os::mapPath(name, os::PathAccess::write),
        [&](os::IniDocument& doc) {
            for (const VQIniEntry& e : collected) doc.setValue(e.section, e.key, e.value);
            return !collected.empty();
        }));
}

namespace {

bool ReadIniDocument(VQNodeRecord& root, std::shared_ptr<const os::IniDocument> doc) {
    if (!doc) return false;
    if (root.HasBlock() && !root.IsBranch()) Clear(root);
    if (!root.IsBranch()) SetKind(root, VQ_BRANCH | VQ_BLOCK_FLAG);
    std::vector<std::u16string> names{levelName(root.nKey, root.nKey)};
    return IniReader(doc).Node(root, VQ_BRANCH, names);
}

}  // namespace

bool ReadIniTree(VQNodeRecord& root, const char16_t* fileName) {
    if (!fileName) return false;
    return ReadIniDocument(
        root, os::loadIniFile(os::mapPath(std::u16string_view(fileName), os::PathAccess::read)));
}

bool ReadIniTreeText(VQNodeRecord& root, std::string_view bytes) {
    return ReadIniDocument(root,
                           std::make_shared<const os::IniDocument>(os::IniDocument::parse(bytes)));
}
