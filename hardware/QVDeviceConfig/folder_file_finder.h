#pragma once
// CFolderFileFinder: which folders below a root hold files of a kind. SetRoot
// collects every folder below the root, depth first with each folder after
// the folders below it, and then the root itself; FindInFolders adds, per
// pattern, every collected folder holding a match to the results (with a
// trailing separator, in order of discovery, each once). The results grow
// over all searches of one finder.
//
// Symbolic links are never followed, so a link that points back up the tree
// ends the walk instead of looping; when matches are counted, a link to a
// folder is a folder and any other link a file. Patterns are file-name wildcards ('*'
// any run, '?' one character), matched case-insensitively as Win32 does.
// Folders that cannot be listed contribute nothing. Qt-free.

#include <string>
#include <unordered_set>
#include <vector>

class CFolderFileFinder {
public:
    virtual ~CFolderFileFinder() = default;

    void ClearFolders() { m_Folders.clear(); }
    // The root without trailing separators; the folders below it when
    // `recurse`, then the root. True.
    bool SetRoot(const std::string& path, bool recurse);
    // FindInFolder for every collected folder; false at the first that fails.
    bool FindInFolders(const std::string& pattern, bool files, bool folders);

    const std::string& GetRoot() const { return m_Root; }
    const std::vector<std::string>& GetFolders() const { return m_Folders; }
    const std::vector<std::string>& GetResults() const { return m_Results; }

    static std::string TrimSeparators(const std::string& path);
    static bool MatchesPattern(const std::string& name, const std::string& pattern);

private:
    bool CollectSubfolders(const std::string& folder);
    bool FindInFolder(const std::string& folder, const std::string& pattern, bool files,
                      bool folders);
    template <class Visit>
    static void ListFolder(const std::string& folder, Visit&& visit);

    std::string m_Root;
    std::vector<std::string> m_Folders;
    std::vector<std::string> m_Results;
    std::unordered_set<std::string> m_ResultSet;
};
