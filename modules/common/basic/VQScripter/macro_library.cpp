#include "macro_library.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/text.h"
#include "script_file.h"

namespace os = kestrola::os;

namespace {

// Lines with their line ends, in pieces of at most 1999 characters.
std::vector<std::u16string> LinesOf(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (char16_t c : text) {
        line += c;
        if (c == u'\n' || line.size() >= 1999) {
            lines.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::u16string HeaderText(const std::u16string& line) {
    std::u16string text;
    for (char16_t c : line)
        if (c != u'\r' && c != u'\n') text += c;
    // Every white space, as the C library's isspace has it.
    auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    size_t a = 0, b = text.size();
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// Reads macros into list; with categories, also rebuilds the category list.
int32_t ReadMacros(const std::u16string& text, CVQVar list, CVQVar* categories,
                   bool trimmedHeaders) {
    int32_t current = list.GetSize();
    // The categories listed so far, looked up by their text: a library with
    // a new category on every header is read in linear time.
    std::unordered_set<std::string> known;
    if (categories)
        for (int32_t k = 0; k < categories->GetSize(); ++k)
            known.insert((*categories)[k].GetString().c_str());
    bool collecting = true;
    std::u16string body;
    auto store = [&] {
        if (!body.empty() && collecting) list[current]["TEXT"] = body.c_str();
        body.clear();
    };
    for (const std::u16string& line : LinesOf(text)) {
        const std::u16string header = HeaderText(line);
        const bool isHeader = trimmedHeaders ? header.starts_with(u"<!") : line.starts_with(u"<!");
        if (!isHeader) {
            body += line;
            continue;
        }
        store();
        std::vector<std::u16string> fields;
        SplitText(header.substr(2), u";", fields);
        // Lines after a header that opens no macro belong to none.
        collecting = fields.size() == 3;
        if (!collecting) continue;
        current = list.GetSize();
        list[current]["Name"] = os::utf16ToCp1252(fields[0]).c_str();
        list[current]["Category"] = os::utf16ToCp1252(fields[1]).c_str();
        list[current]["Description"] = os::utf16ToCp1252(fields[2]).c_str();
        if (categories) {
            const std::string category = os::utf16ToCp1252(fields[1]);
            if (known.insert(category).second) (*categories)[categories->GetSize()] = category.c_str();
        }
    }
    store();
    return list.GetSize();
}

// A macro file's text. A zero byte (a damaged file) is dropped alone: the
// macros after it stay, and with them what a rewrite of the file keeps.
bool ReadMacroFile(const std::filesystem::path& file, std::u16string& text) {
    std::string bytes;
    if (!os::readWholeFile(file, bytes)) return false;
    std::erase(bytes, '\0');
    text = DecodeScriptBytes(bytes);
    return true;
}

}  // namespace

void LoadMacroLibrary(const CVQVar& params, const std::filesystem::path& file) {
    std::u16string text;
    if (ReadMacroFile(file, text)) ReadMacroLibrary(params, text);
}

void ReadMacroLibrary(const CVQVar& params, const std::u16string& text) {
    CVQVar categories = params["MACRO_CATEGORIES"];
    categories.Remove(1);
    categories[0] = "Custom";
    ReadMacros(text, params["MACRO_LIST"], &categories, false);
}

// The user's library as the recorded paths name it, to read.
std::filesystem::path RecordedUserLibrary(const CVQVar& params) {
    const std::string maker = params["MACRO_PATH"].GetString().c_str();
    return ReadableUserLibrary(NativePath(params["CUSTOM_MACRO_PATH"].GetString().c_str()),
                               maker.empty() ? std::filesystem::path()
                                             : NativePath(maker).parent_path());
}

std::filesystem::path ReadableUserLibrary(const std::filesystem::path& own,
                                          const std::filesystem::path& makerFolder) {
    std::error_code error;
    if (std::filesystem::exists(own, error) || makerFolder.empty()) return own;
    const std::filesystem::path installed =
        os::findCaseInsensitive(makerFolder, own.filename().u16string());
    return installed.empty() ? own : installed;
}

int32_t LoadCustomMacros(const CVQVar& params) {
    std::u16string text;
    if (!ReadMacroFile(RecordedUserLibrary(params), text)) return 0;
    CVQVar list = params["CUSTOM_MACRO_LIST"];
    list.Remove(1);
    return ReadMacros(text, params["CUSTOM_MACRO_LIST"], nullptr, true);
}

bool SaveCustomMacros(const CVQVar& params) {
    const CVQVar list = params["CUSTOM_MACRO_LIST"];
    std::u16string text;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        text += u"<!" + NodeText(list[i]["Name"]) + u";Custom;\r\n";
        std::u16string body = NodeText(list[i]["TEXT"]);
        // A body read back already ends with its line end: no empty line is added.
        if (!body.ends_with(u"\n")) body += u"\r\n";
        text += body;
    }
    // Written to the user's own copy, even while the library read is the
    // install tree's (the user has none yet).
    const std::filesystem::path file =
        NativePath(params["CUSTOM_MACRO_PATH"].GetString().c_str(), os::PathAccess::write);
    return WriteScriptFile(file, text, ScriptEncoding::utf8);
}

bool BodyHoldsHeaderLine(const std::u16string& body) {
    // The lines as the readers cut them, the writer's line end included.
    for (const std::u16string& line : LinesOf(body + u"\r\n"))
        if (HeaderText(line).starts_with(u"<!")) return true;
    return false;
}

void RebuildMacroList(const CVQVar& params) {
    params["MACRO_LIST"].Remove(1);
    LoadMacroLibrary(params, RecordedUserLibrary(params));
    LoadMacroLibrary(params, NativePath(params["MACRO_PATH"].GetString().c_str()));
}
