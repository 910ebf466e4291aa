#pragma once
// The file module's shared state: the root and keys kept from the first
// entry call, the one lock round every load/save request and queue step, the
// loading and saving queues, and the services of other parts of the module
// that are not delivered yet.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

// Services the load/save path calls that belong to the module's dialogs and
// file lists. The defaults answer as when they are not there: no dialog
// (cancelled), every name may be opened, nothing is recorded.
class IVQFilerServices {
public:
    virtual ~IVQFilerServices() = default;
    // The open or save dialog; E_FAIL = cancelled.
    virtual int32_t RunDialog(int32_t, int32_t*, CVQStatus*, int32_t*, int32_t, int32_t*, int32_t,
                              const char16_t*) {
        return E_FAIL;
    }
    // Several data into one group file through its dialog; E_FAIL = cancelled.
    virtual int32_t SaveGroupDialog(const int32_t*, int32_t, CVQStatus*) { return E_FAIL; }
    // Saves and closes the changed data of the active area.
    virtual int32_t SaveActiveArea(CVQStatus*) { return E_NOTIMPL; }
    // A ".lst" file list is read (its data files are opened after one
    // question) or written; false: the name was a list, skip it, and
    // *status (when given) is the status of writing it.
    virtual bool ExpandFileName(std::u16string*, CVQStatus*, bool /*save*/, int32_t* /*status*/) {
        return true;
    }
    // The folder chooser; false: cancelled.
    virtual bool ChooseFolder(std::u16string*, CVQStatus*) { return false; }
    // The name goes to the recent files.
    virtual void AddRecentFile(const char16_t*, CVQStatus*) {}
};

struct CVQSaveEntry {
    std::u16string file;
    int32_t dataID = 0;
    int32_t flags = 0;
};

class CVQFiler {
public:
    CVQFiler();

    // The root and the module's own key, kept from the first call.
    CVQModuleState& Module() { return m_Module; }
    IVQRoot* Root() const { return m_Module.Root(); }
    int32_t ModuleKey() const { return m_Module.Key(); }
    const int32_t* ModuleKeyAddress() const { return m_Module.KeyAddress(); }
    void Start(IVQRoot* root, int32_t key) { m_Module.Start(root, key, nullptr); }

    IVQFilerServices& Services() { return *m_pServices; }
    void SetServices(IVQFilerServices* services) {
        m_pServices = services ? services : &m_DefaultServices;
    }

    // Serialises every request, dialog and queue step of the module. It is
    // never held over a question to the user.
    std::mutex m_Lock;
    bool m_bWorkspace = false;  // a workspace was loaded or saved
    std::vector<std::u16string> m_LoadQueue;
    std::vector<CVQSaveEntry> m_SaveQueue;
    std::atomic<bool> m_bLoadQueueRunning{false};
    // The browser builds its tree anew on its next pass.
    std::atomic<bool> m_bRebuild{false};
    // Set by the batch command's pass on the GUI thread (a folder was
    // chosen), consumed by its pass on the call thread.
    std::atomic<bool> m_bBatchFolderChosen{false};
    // The browser's current folder, empty when its current item is a file.
    std::function<std::u16string()> m_BrowserFolderPath;
    // The save-changes prompt: its answer word and the data it asks about.
    std::atomic<int32_t> m_nPromptAnswer{0};
    std::atomic<int32_t> m_nPromptData{0};

private:
    CVQModuleState m_Module;
    IVQFilerServices m_DefaultServices;
    IVQFilerServices* m_pServices = &m_DefaultServices;
};

CVQFiler& Filer();

// An English message in the user's language (the translation call takes the
// narrow English text); the English itself when there is no translation.
// At most `room` characters.
std::u16string TranslatedText(const char16_t* english, int32_t room, CVQStatus* ctx);
