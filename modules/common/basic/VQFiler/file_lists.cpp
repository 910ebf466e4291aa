/*
 * Turns list files into paths and back, and keeps paths in tree branches under keys made from
 * their hashes. Paths are compared in canonical form, so different spellings of one file share an
 * entry, while the text stored is the path as given. PathEntryKey serves single additions such as
 * AddRecent, and SetListPaths fills a whole branch at once.
 */
#include "file_lists.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "file_names.h"
#include "platform/os/file_name_parts.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"

namespace {

// Limits the lines kept; blank ones do not count towards it.
constexpr size_t kMaxLines = 65535;
constexpr int32_t kRecentCount = 4;

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string Lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

std::u16string Extension(std::u16string_view path) {
    return Lower(ExtensionOfPath(path));
}

// Links and ".." are resolved as far as the path exists, so a missing file can be compared too. If
// the file system reports an error, the path is tidied by its text alone.
std::u16string Canonical(std::u16string_view path) {
    std::error_code error;
    const std::filesystem::path native = NativePath(path);
    std::filesystem::path canonical = std::filesystem::weakly_canonical(native, error);
    if (error) canonical = native.lexically_normal();
    return WidePath(canonical);
}

// The first free key from the path's hash.
int32_t FreeKey(const CVQVar& branch, std::u16string_view path) {
    // The hash call needs a terminated string, which a view does not promise.
    const std::u16string text(path);
    // Exact letters: two paths that differ only in case are two files here.
    uint32_t key = GetHashW(text.c_str(), 1);
    for (;;) {
        const CVQVar holder = branch[key];
        if (!holder.Exists()) return static_cast<int32_t>(key);
        // Steps past a key that is taken by a different path with the same hash. The mask keeps
        // the low 28 bits, so counting past their end starts again from 0 with the key bit set.
        key = ((key + 1) & ~0xF0000000u) | VQ_KEY_BIT;
    }
}

}  // namespace

std::vector<std::u16string> ParseFileList(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // The whole file is one encoding: UTF-8 when every byte fits it.
    const std::u16string text = kestrola::os::narrowPathToUtf16(bytes);
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < kMaxLines) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        // Trimming also removes the "\r" of Windows line ends: "a.spc\r\n\r\n b.spc" gives "a.spc"
        // and "b.spc", as the blank line is dropped.
        size_t a = start, b = end;
        while (a < b && IsSpace(text[a])) ++a;
        while (b > a && IsSpace(text[b - 1])) --b;
        // A NUL would end the path for the file calls but not for the checks.
        const std::u16string_view line = std::u16string_view(text).substr(a, b - a);
        if (b > a && line.find(u'\0') == std::u16string_view::npos) lines.emplace_back(line);
        // The last line needs no line end; after a final "\n" one empty line is met here and
        // dropped.
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

std::string FormatFileList(const std::vector<std::u16string>& paths) {
    std::string bytes;
    // A first path that starts with U+FEFF would read back as the byte-order
    // mark: the mark in front keeps it.
    if (!paths.empty() && !paths.front().empty() && paths.front().front() == u'\uFEFF')
        bytes = "\xEF\xBB\xBF";
    for (const std::u16string& path : paths) {
        bytes += kestrola::os::utf16ToUtf8(SlashPath(path));
        bytes += "\r\n";
    }
    return bytes;
}

bool SamePath(std::u16string_view a, std::u16string_view b) {
    // Equal texts are settled without asking the file system.
    if (a == b) return true;
    return Canonical(a) == Canonical(b);
}

bool IsDataFileName(std::u16string_view path) {
    static const char16_t* const kData[] = {
        u".k6s", u".k6ss", u".k6m", u".k6ms", u".k6v",  u".k6vs", u".k6i", u".k6is",
        u".k6gs", u".k6gss", u".tsf", u".spc", u".zmb", u".ms0", u".tvf", u".zmc",
        u".rpl", u".tif",  u".tiff", u".bmp", u".jpg", u".zmv", u".txt", u".csv",
        u".asc", u".xml"};
    // The extension is lower-cased first, so "A.SPC" matches. Since ".lst" is not in the table, a
    // list named inside a list is not opened as data.
    const std::u16string ext = Extension(path);
    return std::any_of(std::begin(kData), std::end(kData),
                       [&](const char16_t* e) { return ext == e; });
}

// Returns the key of the entry that already holds this file, under whatever spelling, or a free
// key for a new one. It does not create the entry.
int32_t PathEntryKey(const CVQVar& branch, std::u16string_view path) {
    const int32_t count = branch.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        const CVQVar entry = branch[i];
        if (SamePath(entry.GetWString().c_str(), path)) return entry.GetID();
    }
    return FreeKey(branch, path);
}

void AddRecent(const CVQVar& params, std::u16string_view path) {
    const CVQVar files = params["RecentFiles"];
    const CVQVar titles = params["RecentTitles"];
    const int32_t key = PathEntryKey(files, path);
    // Removing the old entry first lets a file opened again move to the end, instead of keeping
    // its place near the front, where entries are dropped.
    files[key].Remove(1);
    titles[key].Remove(1);
    // Makes room before adding: at most three entries remain, so the new one makes four.
    while (files.GetSize() > kRecentCount - 1) {
        // The title goes first because its key is read from files[0], which the next line removes.
        titles[files[0].GetID()].Remove(1);
        files[0].Remove(1);
    }
    const std::u16string text(path);
    files[key] = text.c_str();
    std::u16string title = text;
    const size_t slash = title.find_last_of(u"/\\");
    if (slash != std::u16string::npos) title.erase(0, slash + 1);
    const size_t dot = title.rfind(u'.');
    // Cuts just the last extension, so "/d/run.1.spc" becomes "run.1". A leading dot is kept, as a
    // name like ".spc" would otherwise become empty.
    if (dot != std::u16string::npos && dot > 0) title.erase(dot);
    titles[key] = title.c_str();
}

std::vector<std::u16string> ListPaths(const CVQVar& branch) {
    std::vector<std::u16string> paths;
    const int32_t count = branch.GetSize();
    for (int32_t i = 0; i < count; ++i) paths.emplace_back(branch[i].GetWString().c_str());
    return paths;
}

// The keys of PathEntryKey, with each path made canonical once: a list of
// thousands of lines costs thousands of look-ups, not millions.
void SetListPaths(const CVQVar& branch, const std::vector<std::u16string>& paths) {
    // The branch is emptied first, so the paths must be the caller's own copy, as ListPaths
    // returns.
    branch.Remove(1);
    std::unordered_map<std::u16string, int32_t> keys;  // canonical path -> key
    for (const std::u16string& path : paths) {
        const std::u16string canonical = Canonical(path);
        const auto known = keys.find(canonical);
        // A repeated file reuses its key and the later spelling replaces the earlier: "/d/a.spc"
        // followed by "/d/./a.spc" leaves one entry, the second. FreeKey is still needed for
        // different files whose hashes are equal.
        const int32_t key = known != keys.end() ? known->second : FreeKey(branch, path);
        branch[key] = path.c_str();
        keys.emplace(canonical, key);
    }
}
