#pragma once
// The running application: the root and its services, the seven data trees
// with the twelve call contexts, the settings and user files, the worker pool,
// the idle work, the main loop and the single-instance guard. CreateApplication
// builds it, runs start-up, the main loop and shutdown on the calling thread
// (the GUI thread), and destroys it once no worker that uses it is left.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/application_loop.h"
#include "app/core/call_context.h"
#include "app/core/idle.h"
#include "app/core/root.h"
#include "app/core/settings/settings.h"
#include "app/core/settings/user_files.h"
#include "app/core/single_instance.h"
#include "app/core/tree/tree_object.h"
#include "app/core/worker_pool.h"
#include "sdk/vq_app_flags.h"

class CVQApplication;

// What the rest of the program plugs into start-up, the main loop and
// shutdown; filled before CreateApplication (the program target, the widget
// system and the other subsystems do). Every member may be left empty.
struct VQApplicationWiring {
    using Step = std::function<void(CVQApplication&, CVQStatus*)>;

    std::filesystem::path programFile;     // default: the running executable
    std::filesystem::path instanceFolder;  // lock and socket; default: the runtime folder
    // Subsystem set-up on context 0, by name: "version view", "fonts",
    // "instrument", "formula presets", "documents", "graph areas", "script host".
    std::vector<std::pair<std::string, Step>> subsystems;
    std::function<std::unique_ptr<IVQMainLoop>()> makeLoop;
    // One GUI update pass (default: the idle work on context 0).
    std::function<void(CVQApplication&)> updatePass;
    std::function<std::u16string(bool force)> registrationCheck;
    // Saves (bit 0 of mode) or loads the values of the "RightAcq" panel; GUI thread.
    std::function<void(int32_t mode, const char16_t* file, CVQStatus* ctx)> panelFile;
    Step purgeUnusedData;
    Step closingSplash;  // shown from the start of shutdown
    // After every shutdown step and while shutdown waits for worker threads,
    // on the GUI thread (the closing splash shows and repaints itself here).
    std::function<void(CVQApplication&)> shutdownTick;
    Step afterShutDown;  // the last step of shutdown, once the workers were joined
};
VQApplicationWiring& VQWiring();

class CVQApplication {
public:
    static constexpr int32_t kTrees = CVQCallContexts::kTrees;
    static constexpr uint32_t kTimerMs = 300;
    static constexpr uint32_t kQuitWaitMs = 5000;
    static constexpr uint32_t kQuitStepMs = 100;
    static constexpr intptr_t kHandOffWake = 12345;

    CVQApplication(uint32_t startFlags, uint32_t appFlags, int32_t paramSet,
                   std::u16string startFile, std::u16string hostName);
    ~CVQApplication();
    CVQApplication(const CVQApplication&) = delete;
    CVQApplication& operator=(const CVQApplication&) = delete;

    // Refused: a protected installation whose user-rights module is missing.
    enum class RunEnd { SecondInstance, ReturnedAfterSetup, HostRunsMessages, ShutDown, Refused };
    // Start-up, then (unless a start flag says otherwise) the main loop and shutdown.
    RunEnd Run(IVQRoot** rootOut, CVQStatus* contextOut);
    void ShutDown();
    // False while a worker that uses the application may still run.
    bool MayBeDestroyed();

    CVQRoot& Root() { return *m_pRoot; }
    CVQCallContexts& Contexts() { return *m_pContexts; }
    CVQStatus* GuiContext() { return m_pContexts->Context(CVQCallContexts::kGuiContext); }
    CVQVar TreeRoot(int32_t tree) { return m_Trees[static_cast<size_t>(tree)]->Root(); }
    IVQMainLoop& Loop() { return *m_pLoop; }
    CVQSettings& Settings() { return *m_pSettings; }
    CVQUserFiles& UserFiles() { return *m_pUserFiles; }
    CVQWorkerPool& Pool() { return *m_pPool; }
    CVQIdleWork& Idle() { return *m_pIdle; }
    uint32_t StartFlags() const { return m_nStartFlags; }
    int32_t PanelLoads() const { return m_nPanelLoads.load(); }

    // The steps start-up and shutdown took, in order (for the run's log and tests).
    std::vector<std::string> Trace() const;

private:
    void Note(std::string step);
    bool KeepSingleInstance();
    bool SetUp();  // false: the start is refused
    void SetUpSubsystems();
    void RunMainLoop();
    // The desktop learns the document types on a worker once the first
    // window shows; its notice is reported when it ends.
    void StartDeferredRegistration();
    void FinishDeferredRegistration(bool wait);
    void OnMessage(const VQLoopMessage& message);
    void CloseModules();
    void WaitForWorkers(const char* step);
    void JoinWorkers();
    // A shutdown step is done (noted), and the tick of the wiring runs.
    void ShutdownStep(std::string step);
    void ShutdownTick();
    void RegisterCalls();
    int32_t PanelFile(VQGeneralCall& call);

    const uint32_t m_nStartFlags;
    const int32_t m_nParamSet;
    std::u16string m_StartFile;
    std::u16string m_HostName;
    std::unique_ptr<CVQRoot> m_pRoot;
    std::array<std::unique_ptr<CVQTree>, kTrees> m_Trees;
    std::unique_ptr<CVQCallContexts> m_pContexts;
    std::unique_ptr<CVQSettings> m_pSettings;
    std::unique_ptr<CVQUserFiles> m_pUserFiles;
    std::unique_ptr<CVQWorkerPool> m_pPool;
    std::unique_ptr<CVQIdleWork> m_pIdle;
    std::function<std::u16string()> m_DeferredRegistration;
    std::thread m_RegistrationThread;
    std::atomic<bool> m_bRegistrationDone{false};
    std::u16string m_RegistrationNotice;  // written by the worker before it is done
    std::unique_ptr<IVQMainLoop> m_pLoop;
    CVQSingleInstance m_Instance;
    std::mutex m_HandOffLock;
    std::vector<std::u16string> m_HandedFiles;
    std::atomic<int32_t> m_nPanelLoads{0};
    bool m_bShutDown = false;
    bool m_bWorkersEnded = true;
    mutable std::mutex m_TraceLock;
    std::vector<std::string> m_Trace;
};

// The application of this process, null before CreateApplication and after it ended.
CVQApplication* VQApplication();

// The one export of the main program (also called by an embedding host).
// instance: the program's own handle (null when embedded); parent: the host
// window; name: the start file (own road) or the host's name (embedded road);
// rootOut and contextOut may be null. Returns the start flags, with
// VQSF_REFUSED added when the call is refused.
extern "C" __attribute__((visibility("default"))) uint32_t CreateApplication(
    void* instance, void* parent, uint32_t startFlags, uint32_t appFlags, int32_t paramSet,
    const char16_t* name, IVQRoot** rootOut, CVQStatus* contextOut);

// Ends an application that returned before its main loop
// (VQSF_RETURN_AFTER_SETUP or VQSF_NO_MAIN_LOOP): shutdown runs and the
// application is destroyed.
void VQEndApplication();
// Asks the running application's main loop to end (any thread).
void VQRequestQuit();
// The steps of the application that ended last.
std::vector<std::string> VQLastApplicationTrace();
