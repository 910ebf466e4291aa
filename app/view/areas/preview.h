#pragma once
// Treatment previews computed in the background, and the change monitor.
//
// CVQAnticipation: every GUI pass registers the previewable treatment
// commands its panels declare (AddCall); once the tree has been quiet for
// 300 ms and no input is waiting, the "Run" worker copies the active
// spectral image into the preview context's own tree and runs each call
// there, keeping each result with the stamps it was computed from. When the
// user then runs one of those commands on the same unchanged document with
// unchanged parameters, the command runner takes the stored result
// (QueuePreview) instead of running the command.
//
// CVQChangeMonitor: notes the tree's change counter after each operation so
// that bookkeeping writes of the painters (SkipStamp) are not taken for
// user changes.
//
// Threads: AddCall, Reset, Schedule and QueuePreview run on the GUI thread
// or a call thread, the preview calls on "Run", DrawBadge on the painting
// thread; the call and result lists are guarded by the object's lock, which
// is never held while a preview call runs. The user's documents are written
// only by QueuePreview, on the thread of the command it replaces.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/root_services.h"
#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

class CVQRoot;
class CVQDrawer;

// A registered preview call: the command and the module whose panel declared it.
struct CVQAntiCall {
    VQCommandProc method = nullptr;
    void* object = nullptr;
    int32_t p1 = 0;
    int32_t p2 = 0;
    int32_t owner = 0;  // also the key of the command's "Params" branch
    bool operator==(const CVQAntiCall&) const = default;
};

// A computed preview: the call, the document, and the stamps of the
// document and of the parameters at the moment it was computed.
struct CVQAntiReady {
    CVQAntiCall call;
    int32_t id = 0;
    int32_t dataStamp = 0;
    int32_t paramStamp = 0;
    bool operator==(const CVQAntiReady&) const = default;
};

class CVQChangeMonitor {
public:
    CVQChangeMonitor();
    ~CVQChangeMonitor();
    CVQChangeMonitor(const CVQChangeMonitor&) = delete;
    CVQChangeMonitor& operator=(const CVQChangeMonitor&) = delete;
    static CVQChangeMonitor* Instance();

    void NoteResult(int32_t result, CVQStatus* ctx);
    // After bookkeeping writes that began at counter: still counts as unchanged.
    void SkipStamp(int32_t counter);
    void NoteStamps(CVQStatus* ctx);
    void ClearPending() { m_bPending = false; }
    int32_t NotedCounter() const { return m_nCounter.load(); }

private:
    std::atomic<int32_t> m_nStamps{0};
    std::atomic<bool> m_bPending{false};
    std::atomic<int32_t> m_nCounter{0};
    std::atomic<int32_t> m_nResult{0};
};

class CVQAnticipation final : public IVQPreviewService {
public:
    static constexpr uint32_t kPreviewsOn = 0x200000;  // "Info"/"AppMode"
    static constexpr uint32_t kShowStates = 0x400;
    static constexpr int32_t kQuietMs = 300;

    explicit CVQAnticipation(CVQRoot& root);
    ~CVQAnticipation() override;
    CVQAnticipation(const CVQAnticipation&) = delete;
    CVQAnticipation& operator=(const CVQAnticipation&) = delete;
    static CVQAnticipation* Instance();

    // ---- IVQPreviewService ----
    int32_t AddCall(const CVQWid* widget) override;
    void Reset(int32_t mode) override;
    void Schedule(uint32_t flags, CVQStatus* ctx) override;
    bool QueuePreview(uint32_t flags, VQCommandProc method, void* object, int32_t p1, int32_t p2,
                      int32_t* result, CVQStatus* ctx) override;
    void NoteResult(int32_t result, CVQStatus* ctx) override { m_Monitor.NoteResult(result, ctx); }
    void ClearPending() override { m_Monitor.ClearPending(); }

    // A call registered directly (what AddCall does with a widget's record).
    // Without a label the label list keeps what it held at that place.
    void AddPreviewCall(const CVQAntiCall& call, const std::optional<std::u16string>& label);
    void Run(CVQStatus* ctx);
    void DropStale(CVQStatus* ctx);
    void RunCalls(const CVQVar& data, const CVQVar& backup, CVQStatus* preview);
    bool ApplyReady(const CVQVar& data, VQCommandProc method, void* object, int32_t p1, int32_t p2,
                    CVQStatus* ctx);
    void SetState(int32_t mode, int32_t id, int32_t value, CVQStatus* ctx);
    void DrawBadge(CVQDrawer* drawer, CVQStatus* ctx);
    // The badge's text for the document dataId: "Anti:" and the labels of
    // the computed previews; empty when no badge is shown on it.
    std::u16string BadgeText(int32_t dataId);
    // Ends the "Run" worker; idempotent.
    void Stop();
    // How many commands run on call threads now (the widget system's count);
    // unset, none ever runs. Called on the thread that schedules.
    void SetRunningCommands(std::function<int32_t()> count) {
        m_RunningCommands = std::move(count);
    }
    // Jobs run since construction (tests, benchmarks).
    int32_t RunCount() const { return m_nRuns.load(); }
    // Waits until the worker has run `runs` jobs since construction, at most
    // `limit`; false when it has not.
    bool WaitForRuns(int32_t runs, std::chrono::milliseconds limit);
    // Waits until the worker has ended, at most `limit`.
    bool WaitForEnd(std::chrono::milliseconds limit);
    size_t ReadyCount();

    std::atomic<int32_t> m_nState{0};
    CVQChangeMonitor m_Monitor;

private:
    uint32_t AppMode(CVQStatus* ctx) const;
    CVQStatus* Preview();
    CVQStatus* First(CVQStatus* ctx);
    void Worker();
    void ResetResult(int32_t k, CVQStatus* preview);

    CVQRoot& m_Root;
    std::mutex m_Lock;
    int32_t m_nCount = 0;
    int32_t m_nToRun = 0;
    int32_t m_nShownID = 0;
    int32_t m_nShown = 0;
    std::vector<CVQAntiCall> m_Calls;
    std::vector<CVQAntiReady> m_Ready;
    std::vector<std::u16string> m_Labels;

    // The worker, its pending jobs (at most two) and the quiet period.
    std::mutex m_QueueLock;
    std::condition_variable m_Wake;
    std::condition_variable m_RunDone;
    int32_t m_nPending = 0;
    CVQStatus* m_pJobCtx = nullptr;
    bool m_bStop = false;
    bool m_bEnded = false;
    std::thread m_Thread;
    std::atomic<std::thread::id> m_ThreadId{};
    uint32_t m_nQuietUntil = 0;
    int32_t m_nLastCounter = -1;
    std::atomic<int32_t> m_nRuns{0};
    std::function<int32_t()> m_RunningCommands;
};
