#include "platform/os/file_name_parts.h"

FileNameParts SplitFileName(const std::u16string& path) {
    FileNameParts parts;
    std::u16string rest = path;
    if (rest.size() >= 2 && rest[1] == u':') {
        parts.drive = rest.substr(0, 2);
        rest = rest.substr(2);
    }
    const size_t slash = rest.find_last_of(u"\\/");
    if (slash != std::u16string::npos) {
        parts.folder = rest.substr(0, slash + 1);
        rest = rest.substr(slash + 1);
    }
    const size_t dot = rest.find_last_of(u'.');
    if (dot != std::u16string::npos) {
        parts.extension = rest.substr(dot);
        rest = rest.substr(0, dot);
    }
    parts.name = rest;
    return parts;
}

std::u16string FolderOfPath(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"/\\");
    return std::u16string(slash == std::u16string_view::npos ? std::u16string_view()
                                                             : path.substr(0, slash + 1));
}

std::u16string FileNameOfPath(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"/\\");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string TitleOfPath(std::u16string_view path) {
    std::u16string name = FileNameOfPath(path);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name.erase(dot);
    return name;
}

std::u16string ExtensionOfPath(std::u16string_view path) {
    const std::u16string name = FileNameOfPath(path);
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

std::u16string JoinFileName(const FileNameParts& parts) {
    return parts.drive + parts.folder + parts.name + parts.extension;
}

std::u16string CleanFileName(const std::u16string& name) {
    std::u16string clean;
    clean.reserve(name.size());
    bool colonSeen = false;
    for (char16_t c : name) {
        const bool separator = c == u'\\' || c == u'/';
        if (separator && !clean.empty() && clean.back() == c) continue;
        if (c == u':') {
            clean += colonSeen ? u'_' : u':';
            colonSeen = true;
            continue;
        }
        const bool bad =
            c < 32 || c == u'*' || c == u'?' || c == u'<' || c == u'>' || c == u'"' || c == u'|';
        clean += bad ? u'_' : c;
    }
    return clean;
}
