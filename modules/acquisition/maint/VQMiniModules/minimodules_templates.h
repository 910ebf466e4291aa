#pragma once
// The names in the auto-alignment templates folders, kept from one pass of
// the laser rows to the next. Every folder on the way from a tree's root to
// its templates folder is watched (inotify) before it is read, so a name that
// appears, goes or is renamed on that way - a template, or a folder above
// it - is reported by the kernel and the next call lists again; a call with
// nothing reported reads one empty event queue. Where no watch can be kept
// (no inotify, a missing root, a file system whose changes may come from
// elsewhere) every call lists.

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

// A file name (UTF-8) folded as the path map compares names: its letters in
// small case, Latin-1 and the other letters past ASCII too.
std::string FoldTemplateName(const std::string& name);

class CVQTemplateListing {
public:
    CVQTemplateListing() = default;
    CVQTemplateListing(const CVQTemplateListing&) = delete;
    CVQTemplateListing& operator=(const CVQTemplateListing&) = delete;
    ~CVQTemplateListing();

    // The names, folded (FoldTemplateName), in the folder relative ('\' or '/'
    // separators, each component in any letter case) below each of bases.
    // Valid until the next call.
    const std::unordered_set<std::string>& Names(const std::vector<std::filesystem::path>& bases,
                                                 const std::u16string& relative);
    // Whether the names of the last call are kept for the next.
    bool Kept() const { return m_fd >= 0; }

private:
    bool Watch(const std::filesystem::path& folder);
    bool List(const std::filesystem::path& base, bool watched);
    bool Changed();
    void Close();

    int m_fd = -1;
    std::vector<std::filesystem::path> m_Bases;
    std::u16string m_Relative;
    std::unordered_set<std::string> m_Names;
};
