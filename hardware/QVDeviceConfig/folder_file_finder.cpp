#include "hardware/QVDeviceConfig/folder_file_finder.h"

#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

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
    std::string trimmed = path;
    trimBlanks(trimmed);
    if (trimmed.empty() || !IsSeparator(trimmed.back())) return path;
    // The file-system root keeps its separator.
    while (trimmed.size() > 1 && IsSeparator(trimmed.back())) {
        trimmed.pop_back();
        trimBlanks(trimmed);
    }
    return trimmed;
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

bool CFolderFileFinder::SetRoot(const std::string& path, bool recurse) {
    m_Root = TrimSeparators(path);
    if (recurse) CollectSubfolders(m_Root);
    m_Folders.push_back(m_Root);
    return true;
}

bool CFolderFileFinder::CollectSubfolders(const std::string& folder) {
    try {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error) return true;
        for (const fs::directory_entry& entry : entries) {
            std::error_code statusError;
            // symlink_status: a link is never a folder to descend into.
            if (!fs::is_directory(entry.symlink_status(statusError))) continue;
            const std::string sub = folder + "/" + entry.path().filename().string();
            CollectSubfolders(sub);
            m_Folders.push_back(sub);
        }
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
    const std::string result = TrimSeparators(folder) + "/";
    try {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error) return true;
        for (const fs::directory_entry& entry : entries) {
            std::error_code statusError;
            const bool isFolder = fs::is_directory(entry.symlink_status(statusError));
            if (isFolder ? !folders : !files) continue;
            if (!MatchesPattern(entry.path().filename().string(), pattern)) continue;
            if (m_ResultSet.insert(result).second) m_Results.push_back(result);
            break;  // the folder is a result once
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
