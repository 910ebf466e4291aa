#pragma once
// Settings files of whole trees: tree 0 per user or profile
// ("USERS/<name>.bin", "PROFILES/<name>.bin", "default.bin" in the common
// parameter folder) and tree 2 in a shared file. A 16-byte tag and a flags
// word precede the tree's binary form; the operation-event observer (the
// user-rights module) may take part in the header.

#include <cstdint>
#include <functional>
#include <string>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQRunner;

struct SettingsFileRequest {
    const char16_t* name =
        nullptr;           // a full path when it holds ":" or begins with "/"; null: default
    int32_t tree = 0;      // 0 to 6
    uint8_t save = 0;      // 1 write, 0 read
    uint8_t user = 0;      // 1: the rule for users and profiles
    int32_t observer = 0;  // not 0: the observer takes part in the header
    CVQStatus* ctx = nullptr;
    int32_t extra = 0;  // bits passed on to the tree's binary writer and reader
};

inline constexpr char kSettingsFileTag[] = "KR6BinFile";

// The file name a user or profile name takes: every character a file name may
// not hold, every separator and every ":" becomes "_", so each name keeps a
// file of its own inside its folder.
std::u16string UserFileName(std::u16string name);

class CVQUserFiles {
public:
    using TreeRoot = std::function<CVQVar(int32_t tree)>;

    CVQUserFiles(CVQRunner& runner, TreeRoot treeRoot)
        : m_Runner(runner), m_TreeRoot(std::move(treeRoot)) {}

    // The embedding host's name; "VQKestrola" when none was given.
    void SetDefaultName(std::u16string name) { m_DefaultName = std::move(name); }
    // Called after a read with the tree and the request's context (the
    // document store takes up the loaded data ids).
    using AfterRead = std::function<void(int32_t tree, CVQStatus* ctx)>;
    void SetAfterRead(AfterRead after) { m_AfterRead = std::move(after); }

    // False when no file was read or written (the tree is then unchanged).
    bool ReadWriteSettingsFile(const SettingsFileRequest& request);
    // Start-up: tree 0 from "Default" (useDefault) or the default name, tree 2 from "VQShare".
    void ReadSharedSettings(bool useDefault, CVQStatus* ctx);

    // The native file a request names, empty when none may be used.
    std::string ChooseFile(const SettingsFileRequest& request, bool& userRule, bool forWrite);

private:
    // name: the file's native name, which also names its part files.
    bool Write(FILE* file, const std::string& name, const CVQVar& root,
               const SettingsFileRequest& request, bool observer);
    bool Read(FILE* file, const std::string& name, const CVQVar& root,
              const SettingsFileRequest& request);

    CVQRunner& m_Runner;
    TreeRoot m_TreeRoot;
    std::u16string m_DefaultName = u"VQKestrola";
    AfterRead m_AfterRead;
};
