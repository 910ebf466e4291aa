#pragma once
// The main program's script host. Every ".vbs" file below the program's
// "SCRIPTS" folder runs again on the worker thread "Build" whenever a full
// GUI pass asks for a build; while it runs it declares entries (buttons,
// fields, frames ...) through the automation control into the back table.
// Once the scan is done the tables swap, and the widget system inserts the
// front table's entries into the containers the scripts named. Operating an
// entry stores one pending event that the owning script asks for on its next
// run.
//
// Threads: scripts and general calls 25 and 26 run on "Build"; RequestBuild,
// SwapBuffers steps 1 and 2 and OnMenuHook on the GUI thread; Exec on the
// thread that runs the entry's command. Stop() may come from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/general_call.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "sdk/module_utils.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

namespace kestrola::script {
class Engine;
}

class CSite;

inline constexpr const char16_t* VQ_AUTOMATION_PROGID = u"VQAutomation.VQAutomationCtrl.1";
inline constexpr int32_t VQ_AUTOMATION_INIT_DISPID = 100;  // InitNA(root, context)

// One declared entry; texts are numbers into the table's text list (from 1, 0 none).
struct VQScriptEntry {
    int32_t nLabel = 0;
    int32_t nNode = 0;
    int32_t nKind = 0;
    int32_t nFlags = 0;
    int32_t nID = 0;
    int32_t nScriptID = 0;
    int32_t nValue = 0;
};

struct VQScriptTable {
    std::vector<std::u16string> texts;
    std::vector<VQScriptEntry> entries;

    const std::u16string* Text(int32_t number) const {
        return number > 0 && number <= static_cast<int32_t>(texts.size())
                   ? &texts[static_cast<size_t>(number - 1)]
                   : nullptr;
    }
    int32_t AddText(std::u16string text) {
        texts.push_back(std::move(text));
        return static_cast<int32_t>(texts.size());
    }
};

// What the widget system lends the host while it declares script entries.
struct VQScriptWidgetHooks {
    // Display flags of the frame composite: bit 0 skin mode 0x8000, bit 1 skin mode 0x10000.
    std::function<uint32_t()> displayFlags;
    // The frame key the widget service carries beside its display flags.
    std::function<void(int32_t key)> setFrameKey;
    // The core's bitmap source: the script id while an entry is declared, else 0.
    std::atomic<int32_t>* pScriptBitmaps = nullptr;
};

class CVQScripter {
public:
    enum EngineState : int32_t { kNotStarted = 0, kNoAutomation = 1, kReady = 3 };
    static constexpr int32_t kTempNameTries = 1024;
    static constexpr int32_t kComboItemChars = 29;

    explicit CVQScripter(IVQRoot* root);
    ~CVQScripter();
    CVQScripter(const CVQScripter&) = delete;
    CVQScripter& operator=(const CVQScripter&) = delete;

    // General calls 25, 26 and 61 on the unlocked path, always on mainContext
    // (context 0); with none given, on the caller's context.
    void RegisterCalls(CVQGeneralCallTable& calls, CVQStatus* mainContext);
    void SetWidgetHooks(VQScriptWidgetHooks hooks) { m_Hooks = std::move(hooks); }

    // GUI pass: asks for a build; SwapBuffers(1) before the widgets are built, (2) after.
    void RequestBuild(CVQStatus* ctx);
    void SwapBuffers(int32_t step);
    // Inserts the entries registered for a container while the widget system declares it.
    void OnMenuHook(IVQWidger* widger, int32_t containerKey, int32_t position, CVQStatus* ctx);
    // The command bound to every script entry with an id.
    int32_t Exec(int32_t scriptID, int32_t entryID, CVQStatus* ctx);
    static int32_t ExecProc(void* object, int32_t scriptID, int32_t entryID, CVQStatus* ctx);

    int32_t DeclareEntry(VQGeneralCall& call);   // 25
    int32_t ScriptData(VQGeneralCall& call);     // 26
    int32_t SetScriptText(VQGeneralCall& call);  // 61

    // "Build" thread: engine start, one script run, one build.
    void StartScriptHost(CVQStatus* ctx);
    void RunScript(const std::u16string& textOrFile, bool isText, CVQStatus* ctx);
    void Build(CVQStatus* ctx);

    // Stops the running script and the "Build" thread; true when it ended in time.
    bool Stop(uint32_t timeoutMs = 5000);

    // Node of a script's node name, for the running script.
    CVQVar ResolveNode(std::u16string_view name, CVQStatus* ctx) const;
    static void ReadNode(const CVQVar& node, kestrola::com::VARIANT* out);
    // mode 1 writes; any other mode but 0 writes only into a node without value.
    static void WriteNode(const CVQVar& node, const kestrola::com::VARIANT& value, int32_t mode);
    // The id of a script from its path below the scripts folder ('\' separators).
    static int32_t ScriptID(const std::u16string& relativePath);

    EngineState State() const { return static_cast<EngineState>(m_EngineState.load()); }
    bool BuildThreadRunning() const { return m_Started && !m_BuildDone; }
    const VQScriptTable& FrontTable() const { return m_Tables[m_FrontIndex]; }
    int32_t FrontCount() const { return m_FrontCount; }
    int32_t CurrentScript() const { return m_CurrentScript; }
    int32_t Mode() const { return m_Mode; }
    // Waits until the build queue is empty (tests and start-up).
    void WaitIdle() { m_Queue.WaitEmpty(); }

private:
    struct PendingEvent {
        int32_t nScriptID = 0;
        int32_t nEntryID = 0;
        int32_t nType = 0;
    };

    void StartBuildThread(CVQStatus* ctx);
    void BuildLoop(CVQStatus* ctx);
    void WatchLoop();
    void ReleaseEngine();
    bool Quitting() const { return m_Quit || m_Queue.IsStopped(); }
    void CreateAutomation(CVQStatus* ctx);
    void ScanFolder(const std::filesystem::path& folder, const std::u16string& relative,
                    CVQStatus* ctx);
    std::u16string ScriptsFolder(CVQStatus* ctx);

    int32_t CurrentDataIndex(CVQStatus* ctx) const;
    int32_t TempFileName(const char16_t* extension, CVQStatus* ctx, std::u16string& name);
    int32_t SaveDataToFile(int32_t dataID, const std::u16string& file, CVQStatus* ctx);
    CVQVar BracketedNode(std::u16string_view name, CVQStatus* ctx) const;

    void DeclareOne(IVQWidger* widger, const VQScriptTable& table, const VQScriptEntry& entry,
                    CVQStatus* ctx);
    void DeclareCombo(IVQWidger* widger, const std::string& label, CVQVar* node, uint32_t flags,
                      int32_t value, int32_t second);
    void DeclareArea(IVQWidger* widger, const std::string& label, const std::u16string* nodeName,
                     uint32_t flags, CVQStatus* ctx);
    void DeclareEditSpinner(IVQWidger* widger, const VQScriptEntry& entry, CVQVar* node);
    void DeclareFrame(IVQWidger* widger, const std::string& label, const VQScriptEntry& entry,
                      CVQStatus* ctx);
    void Bind(IVQWidger* widger, const VQScriptEntry& entry, int32_t commandKey);

    IVQRoot* m_pRoot;
    CVQStatus* m_pMainContext = nullptr;
    VQScriptWidgetHooks m_Hooks;
    std::atomic<int32_t> m_OwnBitmaps{0};

    kestrola::com::ComPtr<kestrola::com::IDispatch> m_Automation;
    std::unique_ptr<CSite> m_pSite;
    std::mutex m_EngineLock;  // guards the engine pointer for Stop from other threads
    kestrola::script::Engine* m_pEngine = nullptr;

    std::recursive_mutex m_Lock;  // the host lock
    std::atomic<int32_t> m_Busy{0};
    std::mutex m_EventLock;
    PendingEvent m_Event;
    std::atomic<int32_t> m_CurrentScript{0};
    std::atomic<int32_t> m_FrontCount{0};
    int32_t m_FolderLength = 0;
    int32_t m_BackIndex = 0;
    int32_t m_FrontIndex = 1;
    std::atomic<int32_t> m_Mode{0};
    std::atomic<int32_t> m_EngineState{kNotStarted};
    int32_t m_TempCounter = 0;
    std::filesystem::path m_TempFolder;
    bool m_PendingTextFlag = false;
    std::string m_PendingText;
    std::vector<uint8_t> m_Used;
    int32_t m_Nesting = 0;
    VQScriptTable m_Tables[2];

    CVQJobQueue m_Queue;
    std::atomic<bool> m_Started{false};
    std::atomic<bool> m_Quit{false};
    std::atomic<int32_t> m_OwnStop{0};
    std::atomic<bool> m_BuildDone{false};
    std::atomic<std::thread::id> m_BuildThreadID{};
    std::thread m_BuildThread;
    std::thread m_WatchThread;
    std::mutex m_DoneLock;
    std::condition_variable m_DoneSignal;
};
