#pragma once
// Where and how a widget's command runs: at once on the GUI thread, or as a
// job on one of the call threads "CallA", "CallV", "CallT", "CallO" (chosen by
// the declaration's thread bits) and "CallP" (commands of preview contexts).
// Also the stop requests that reach running commands through their contexts.
//
// ExecuteCommand and Stop are called on the GUI thread; RunCommand on any
// thread. The counters are atomic because every call thread changes them.

#include <atomic>
#include <cstdint>

#include "app/core/call_context.h"
#include "app/gui/commands/call_thread.h"
#include "app/gui/commands/command_host.h"
#include "sdk/vq_root.h"

class CVQRoot;

class CVQCommandRunner {
public:
    static constexpr int32_t kMaxPendingSliderJobs = 3;  // a fourth may still be queued

    // host may be null: pop-ups, preview and backup ids are then left alone.
    CVQCommandRunner(IVQRoot* root, CVQCallContexts* contexts, IVQCommandHost* host);
    ~CVQCommandRunner();
    CVQCommandRunner(const CVQCommandRunner&) = delete;
    CVQCommandRunner& operator=(const CVQCommandRunner&) = delete;

    // Runs the widget's command or queues it; ctx null takes the context of
    // contextIndex.
    void ExecuteCommand(const VQCommandSource& widget, int32_t activation, int32_t contextIndex,
                        CVQStatus* ctx);
    // Runs the method once, or per item of the active area, and returns its
    // result (0 when the treatment preview took it).
    int32_t RunCommand(uint32_t flags, VQCommandProc method, void* object, int32_t param1,
                       int32_t param2, bool counted, CVQStatus* ctx);
    int32_t RunCommandOnThread(uint32_t flags, VQCommandProc method, void* object, int32_t param1,
                               int32_t param2, CVQStatus* ctx);
    // -1 stops contexts 1 to 11, other non-zero codes the call thread of their
    // thread bits, 0 the given context; an update is requested too.
    void Stop(int32_t code, CVQStatus* ctx);
    bool IsModalBusy(HWND, CVQStatus*) const { return false; }

    // Answers general call 81 (1 on "CallT").
    void RegisterCalls(CVQRoot& root);
    bool IsCallTThread() const { return m_CallT.IsCurrent(); }

    int32_t RunningCount() const { return m_nRunning.load(); }
    // Work that counts as a running command without being one (a motor move).
    void AddRunning(int32_t delta) { m_nRunning.fetch_add(delta); }
    int32_t PendingCallTJobs() const { return m_nPendingCallT.load(); }
    // Set while a command runs directly on the GUI thread.
    bool IsDirectRun() const { return m_bDirectRun.load() != 0; }

    // Ends every call thread (jobs still queued are not run) and waits for them.
    void Shutdown();

private:
    void RunDirect(const VQCommandJob& job);
    void QueueToThread(const VQCommandSource& widget, const VQCommandJob& job);
    bool SubmitToCallT(const VQCommandSource& widget, const VQCommandJob& job);
    void HandlePopUp(const VQCommandSource& widget, CVQStatus* ctx);
    bool InHelpMode(CVQStatus* ctx) const;
    uint32_t AppFlags(CVQStatus* ctx) const;
    int32_t CallMethod(uint32_t flags, VQCommandProc method, void* object, int32_t param1,
                       int32_t param2, CVQStatus* ctx);
    int32_t RunPerItem(VQCommandProc method, void* object, int32_t param1, int32_t param2,
                       CVQStatus* ctx);
    void NoteElapsed(uint32_t started, CVQStatus* ctx);
    CVQCallThread* ThreadForBits(uint32_t threadBits);

    IVQRoot* const m_pRoot;
    CVQCallContexts* const m_pContexts;
    IVQCommandHost* const m_pHost;

    std::atomic<int32_t> m_nRunning{0};
    std::atomic<uint32_t> m_nRunCounter{0};
    std::atomic<int32_t> m_nPendingCallT{0};
    std::atomic<uint8_t> m_bDirectRun{0};
    std::atomic<int32_t> m_nLastCallTKind{0};
    std::atomic<HWND> m_LastCallTWindow{0};

    CVQCallThread m_CallA;
    CVQCallThread m_CallV;
    CVQCallThread m_CallT;
    CVQCallThread m_CallO;
    CVQCallThread m_CallP;
};
