#pragma once
// The application core's state: the words behind the general calls, the
// folders, the observers, the core lock, the module host and the general-call
// table. Words that other threads read without the lock are atomics.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/general_call.h"
#include "app/core/modules/module_folders.h"
#include "app/core/modules/module_host.h"
#include "app/core/modules/module_library.h"
#include "sdk/vq_method.h"
#include "sdk/vq_tree.h"

// An object and one of its functions, as the observers and the method recorder keep them.
struct VQObserver {
    void* pObject = nullptr;
    VQObserverProc pProc = nullptr;

    bool IsSet() const { return pObject && pProc; }
    int32_t Call(int32_t event, int32_t value, void* p1, void* p2, void* p3, void* p4,
                 CVQStatus* ctx) const {
        return IsSet() ? pProc(pObject, event, value, p1, p2, p3, p4, ctx) : 0;
    }
};

class CVQRunner {
public:
    // The loader defaults to dlopen restricted to the base folder given later.
    explicit CVQRunner(uint32_t appFlags, IVQLibraryLoader* loader = nullptr);
    CVQRunner(const CVQRunner&) = delete;
    CVQRunner& operator=(const CVQRunner&) = delete;

    // Folders: the program folder and the base of the module search (install
    // tree, read-only), the parameter-set folders and the temporary folder.
    void SetFolders(const std::u16string& program, const std::u16string& base);
    void SetParameterFolders(const std::u16string& common, const std::u16string& acquisition,
                             const std::u16string& interfaceFolder);
    void SetTempFolder(const std::u16string& folder) { m_TempFolder = folder; }

    // The thread that counts as the GUI thread (general call 12); the constructing one by default.
    void SetGuiThread(std::thread::id id) { m_GuiThread = id; }
    bool IsGuiThread() const { return std::this_thread::get_id() == m_GuiThread; }

    // The writer behind general call 22, called by the graph-area check.
    void SetWatch(uint32_t* viewState, const CVQVar* path1, int32_t word1, const CVQVar* path2,
                  int32_t word2);

    std::recursive_mutex m_Lock;  // the core lock
    CVQGeneralCallTable m_Calls{m_Lock};

    std::u16string m_ProgramFolder;
    std::u16string m_BaseFolder;
    std::u16string m_CommonFolder;
    std::u16string m_InterfaceFolder;
    std::u16string m_AcqFolder;
    std::u16string m_TempFolder;

    std::atomic<uint32_t> m_StateFlags{0};
    std::atomic<uint32_t> m_AppFlags{0};
    uint32_t m_ViewState = 0;
    CVQVar m_SavedPath1;
    int32_t m_SavedWord1 = 0;
    CVQVar m_SavedPath2;
    int32_t m_SavedWord2 = 0;
    std::atomic<int32_t> m_DisplayOptions{0};
    std::atomic<int32_t> m_BusyWord{0};
    std::atomic<uint32_t> m_BusyDeadline{0};
    VQObserver m_MethodRecorder;
    std::atomic<int32_t> m_Options{0};
    void* m_OptionsPointer = nullptr;
    std::atomic<uint8_t> m_PreviewTouched{0};
    std::atomic<int32_t> m_LastStep{-1};
    std::atomic<int32_t> m_QuitWord{0};
    std::atomic<int32_t> m_ThreadCount{0};
    std::atomic<int32_t> m_StateWord{-1};
    std::atomic<int32_t> m_GuiIndex{0};
    std::atomic<uint32_t> m_Deadline{0};
    VQObserver m_InputObserver;
    VQObserver m_EventObserver;
    std::atomic<int32_t*> m_AnswerSlot{nullptr};
    void* m_ExchangeFile = nullptr;
    std::string m_ExchangeText;

    // Numbered temporary files (general call 39), deleted at shutdown.
    int32_t m_TempCount = 0;
    std::u16string m_TempStem;
    std::u16string m_TempPath;
    std::vector<std::u16string> m_NumberedFiles;
    void DeleteNumberedTempFiles();

    // Log-in (general call 44): the built-in accounts' secrets are settings of the
    // installation holding Argon2id hashes (crypto_pwhash_str), never built in; an
    // empty one matches nothing. The callbacks save the current user's settings
    // file and load the named one (the settings files belong to their own service).
    std::string m_SuperUserHash;
    std::string m_ServiceHash;
    // The installation is protected: it never runs without its user-rights module.
    bool m_bProtectedInstall = false;
    std::function<void()> m_SaveUserSettings;
    std::function<void(const char* name)> m_LoadUserSettings;
    std::function<void(const char* profile)> m_LoadProfile;
    bool m_LoggedInByName = false;
    // A file-type registration notice of the start is said once more at the
    // first log-in by name (the user who can act on it may only now be there).
    std::u16string m_RegistryNotice;
    bool m_RegistryNoticePending = true;
    int32_t m_LastLevelName = -1;
    char16_t m_LevelName[64] = {};

    std::unique_ptr<IVQLibraryLoader> m_OwnLoader;
    CVQModuleHost m_Host;
    CVQModuleFolders m_Folders{m_Host, m_AppFlags};

private:
    std::thread::id m_GuiThread = std::this_thread::get_id();
};
