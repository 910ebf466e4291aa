#include "hardware/QVDeviceConfig/folder_file_finder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

char Fold(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

std::string CFolderFileFinder::TrimSeparators(const std::string& path) {
    const auto trimBlanks = [](std::string& text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    };
    // Blanks after a separator go with it; a name's own trailing blanks stay.
    std::string result = path;
    for (;;) {
        std::string trimmed = result;
        trimBlanks(trimmed);
        // The file-system root keeps its separator.
        if (trimmed.size() <= 1 || !IsSeparator(trimmed.back())) return result;
        trimmed.pop_back();
        result = std::move(trimmed);
    }
}

bool CFolderFileFinder::MatchesPattern(const std::string& name, const std::string& pattern) {
    size_t n = 0, p = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // "*.*" matches names without a dot, as Win32 does.
    if (p + 2 == pattern.size() && pattern.compare(p, 2, ".*") == 0) return true;
    return p == pattern.size();
}

// Every entry but "." and "..", with whether it is a folder itself (a
// symbolic link never is) and whether it is a link to a folder, until `visit`
// answers false. A folder that cannot be opened has no entries.
template <class Visit>
void CFolderFileFinder::ListFolder(const std::string& folder, Visit&& visit) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        bool isFolder = entry->d_type == DT_DIR;
        bool isLink = entry->d_type == DT_LNK;
        const std::string path = folder + "/" + name;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status{};
            if (lstat(path.c_str(), &status) == 0) {
                isFolder = S_ISDIR(status.st_mode);
                isLink = S_ISLNK(status.st_mode);
            }
        }
        struct stat target{};
        const bool linksToFolder = isLink && stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        if (!visit(name, isFolder, linksToFolder)) break;
    }
    closedir(dir);
}

bool CFolderFileFinder::SetRoot(const std::string& path, bool recurse) {
    m_Root = TrimSeparators(path);
    if (recurse) CollectSubfolders(m_Root);
    m_Folders.push_back(m_Root);
    return true;
}

bool CFolderFileFinder::CollectSubfolders(const std::string& folder) {
    try {
        ListFolder(folder, [&](const char* name, bool isFolder, bool) {
            if (!isFolder) return true;
            std::string sub = folder;
            sub += '/';
            sub += name;
            CollectSubfolders(sub);
            m_Folders.push_back(std::move(sub));
            return true;
        });
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool CFolderFileFinder::FindInFolders(const std::string& pattern, bool files, bool folders) {
    for (const std::string& folder : m_Folders) {
        if (folder.empty()) continue;
        if (!FindInFolder(folder, pattern, files, folders)) return false;
    }
    return true;
}

bool CFolderFileFinder::FindInFolder(const std::string& folder, const std::string& pattern,
                                     bool files, bool folders) {
    if (folder.compare(0, 11, "C:\\RECYCLER") == 0) return true;
    try {
        bool found = false;
        // A link to a folder is a folder here, though the walk does not
        // follow it.
        ListFolder(folder, [&](const char* name, bool isFolder, bool linksToFolder) {
            if (isFolder || linksToFolder ? !folders : !files) return true;
            found = MatchesPattern(name, pattern);
            return !found;  // the folder is a result once
        });
        if (found) {
            std::string result = TrimSeparators(folder) + "/";
            if (m_ResultSet.insert(result).second) m_Results.push_back(std::move(result));
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
