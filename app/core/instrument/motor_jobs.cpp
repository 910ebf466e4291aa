// The motor queue and its worker "RunMotor": jobs run one at a time in queue
// order, so moves of different motors never overlap. Each job is one step of
// one motor handed to the driving module's "Motor" hooks. A waited step
// queued on an empty queue is tried by its caller, who runs it only when it
// is a simulated one (the position stored, no hook); the motor thread runs
// every other.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/core/instrument/motor_keys.h"
#include "app/core/instrument/motor_moves.h"
#include "app/core/root.h"
#include "platform/os/win_constants.h"
#include "sdk/tree_stamps.h"

namespace {

// The entries' keys, hashed once.
const VQMotorKeys& K = MotorKeys();

}  // namespace

namespace {

constexpr size_t kThinningLimit = 4;

// How long a waiting side watches the queue before it sleeps on the
// condition: a waited move of a scan is done, and the next one queued, within
// microseconds, and a sleep costs a thread wake-up on each side of every move.
constexpr auto kWatch = std::chrono::microseconds(50);

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// True once ready() holds within the watch; false after it.
template <class Ready>
bool WatchBriefly(Ready ready) {
    if (ready()) return true;
    const auto end = std::chrono::steady_clock::now() + kWatch;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready()) return true;
            Relax();
        }
        if (std::chrono::steady_clock::now() >= end) return ready();
        // On a full machine the other side may wait for this core.
        std::this_thread::yield();
    }
}

// The widget system's running-command counter; set once as it starts.
std::mutex g_RunningLock;
std::function<void(int32_t)> g_AddRunning;

void AddRunning(int32_t delta) {
    std::function<void(int32_t)> add;
    {
        std::lock_guard guard(g_RunningLock);
        add = g_AddRunning;
    }
    if (add) add(delta);
}

// A move counts as a running command while its driver runs.
class RunningCommand {
public:
    explicit RunningCommand(bool counted) : m_bCounted(counted) {
        if (m_bCounted) AddRunning(1);
    }
    ~RunningCommand() {
        if (m_bCounted) AddRunning(-1);
    }
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

private:
    bool m_bCounted;
};

}  // namespace

void CVQMotors::StartThread(CVQStatus* ctx) {
    // Counted as a worker before it runs; the general call takes the core lock, so the
    // queue lock is not held here.
    std::atomic<int32_t>* quitWord = nullptr;
    m_Root.RootCall(VQR_THREAD_COUNT, ctx, 1, 0, &quitWord, nullptr, nullptr, nullptr);
    std::lock_guard guard(m_QueueLock);
    m_pQuitWord = quitWord;
    m_Thread = std::thread([this] { ThreadLoop(); });
    m_ThreadId = m_Thread.get_id();
}

bool CVQMotors::OnMotorThread() const {
    std::lock_guard guard(m_QueueLock);
    return m_Thread.joinable() && std::this_thread::get_id() == m_ThreadId;
}

void CVQMotors::QueueJob(Job job) {
    if (job.nFlags & VQMS_AT_ONCE) {
        RunJob(job);
        return;
    }
    CVQStatus* ctx = job.pCtx;
    const bool wait = (job.nFlags & VQMS_NO_WAIT) == 0;
    bool start = false;
    bool byCaller = false;
    {
        std::lock_guard guard(m_QueueLock);
        // A "Motor" hook cannot queue further moves.
        if (m_Thread.joinable() && std::this_thread::get_id() == m_ThreadId) return;
        if (m_bQuit) return;
        start = !m_bStarted;
        m_bStarted = true;
        // A waited step queued while nothing else is: its caller tries it
        // first (a simulated step only stores its position, less than the
        // hand-over to the motor thread and back would cost).
        byCaller = wait && m_Queue.empty();
        job.bByCaller = byCaller;
        // Run later, a step reads its entry as it is then.
        if (!byCaller) job.nHardwareStamp = 0;
        m_Queue.push_back(job);
        if (byCaller) ++m_nByCaller;
        m_nQueued.store(m_Queue.size(), std::memory_order_release);
    }
    if (start) StartThread(ctx);
    bool notify = true;
    if (byCaller) {
        int32_t result = kHandOver;
        try {
            result = RunJob(job);
        } catch (...) {
            result = 0;
            m_Root.ShowMessage("RunMotor", job.pCtx, "Exception", MB_OK, 0, 0, 0, 0);
        }
        std::lock_guard guard(m_QueueLock);
        if (!m_Queue.empty()) {
            if (result == kHandOver) {
                m_Queue.front().bByCaller = false;  // more than a store: the motor thread's
                m_Queue.front().nHardwareStamp = 0;
            } else {
                m_Queue.pop_front();
            }
        }
        --m_nByCaller;
        m_nQueued.store(m_Queue.size(), std::memory_order_release);
        // Nobody to wake when nothing is left for the motor thread and no other
        // caller sleeps until the queue is empty.
        notify = !m_Queue.empty() || m_nSleepers > 0;
    }
    if (notify) m_QueueChanged.notify_all();
    if (wait) WaitForEmptyQueue(ctx);
}

void CVQMotors::WaitForEmptyQueue(CVQStatus* ctx) {
    if (WatchBriefly([this] { return m_nQueued.load(std::memory_order_acquire) == 0; })) return;
    std::unique_lock lock(m_QueueLock);
    ++m_nSleepers;
    while (!m_Queue.empty() && !m_bQuit && !(ctx && ctx->IsStopped()))
        m_QueueChanged.wait_for(lock, std::chrono::milliseconds(100));
    --m_nSleepers;
}

bool CVQMotors::WaitUntilIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_QueueLock);
    ++m_nSleepers;  // a step its caller ran wakes the sleepers too
    const bool idle = m_QueueChanged.wait_for(lock, bound, [this] { return m_Queue.empty(); });
    --m_nSleepers;
    return idle;
}

void CVQMotors::ThreadLoop() {
    for (;;) {
        Job job;
        // A step its caller runs holds the front until it is done.
        WatchBriefly([this] {
            return m_nQueued.load(std::memory_order_acquire) >
                   m_nByCaller.load(std::memory_order_acquire);
        });
        {
            std::unique_lock lock(m_QueueLock);
            while ((m_Queue.empty() || m_Queue.front().bByCaller) && !m_bQuit &&
                   !(m_pQuitWord && m_pQuitWord->load()))
                m_QueueChanged.wait_for(lock, std::chrono::milliseconds(100));
            if (m_bQuit || (m_pQuitWord && m_pQuitWord->load())) break;
            job = m_Queue.front();
        }
        try {
            RunJob(job);
        } catch (...) {
            m_Root.ShowMessage("RunMotor", job.pCtx, "Exception", MB_OK, 0, 0, 0, 0);
        }
        {
            std::lock_guard guard(m_QueueLock);
            m_Queue.pop_front();
            m_nQueued.store(m_Queue.size(), std::memory_order_release);
        }
        m_QueueChanged.notify_all();
    }
    {
        std::lock_guard guard(m_QueueLock);
        m_Queue.clear();  // nothing runs any more: waiting callers go on
        m_nQueued.store(0, std::memory_order_release);
    }
    m_QueueChanged.notify_all();
    m_Root.RootCall(VQR_THREAD_COUNT, nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr);
}

void CVQMotors::Progress(const char* text, CVQStatus* ctx) {
    // The general call writes the step and the text into the document's
    // "Info" (its "Progress" and "Pane") and wakes the windows. The same text
    // once more, while "Info" keeps the stamp it had around the last call that
    // changed nothing there and no other progress step came between, would
    // write what is there already: it is left out.
    const bool watched = text && ctx && ctx->m_pCurrVars;
    CVQVar info;
    int32_t before = 0;
    if (watched) {
        info = (*ctx->m_pCurrVars)[K.Info];
        before = StampAsItIs(info);
        std::lock_guard guard(m_ProgressLock);
        const SentProgress& sent = m_SentProgress;
        if (before != 0 && sent.nStamp == before && sent.pCtx == ctx && SameNode(sent.info, info) &&
            m_Root.Runner().m_LastStep.load() == -1 && std::strcmp(sent.szText, text) == 0)
            return;
    }
    m_Root.RootCall(VQR_PROGRESS, ctx, -1, -1, const_cast<char*>(text), nullptr, nullptr, nullptr);
    if (!watched) return;
    // Kept only when the call changed nothing: any change to "Info" since renews its stamp.
    const int32_t after = StampAsItIs(info);
    std::lock_guard guard(m_ProgressLock);
    SentProgress& sent = m_SentProgress;
    sent.nStamp = after == before ? before : 0;
    sent.pCtx = ctx;
    sent.info = info;
    const size_t length = std::min(std::strlen(text), sizeof sent.szText - 1);
    std::memcpy(sent.szText, text, length);
    sent.szText[length] = 0;
}

void CVQMotors::StorePosition(const CVQVar& config, int32_t motor, int32_t module, int32_t steps) {
    config[K.Common][K.MotorPos][motor][module] = steps;
    // The valid bit set when it is not (a read costs less than the write).
    const CVQVar state = config[K.Common][K.MotorState][motor][module];
    if (!(static_cast<int32_t>(state) & 1)) state |= 1;
}

void CVQMotors::SetRunningCommands(std::function<void(int32_t)> add) {
    std::lock_guard guard(g_RunningLock);
    g_AddRunning = std::move(add);
}

int32_t CVQMotors::RunJob(const Job& job) {
    m_nLastJobFlags = job.nFlags;
    if ((job.nFlags & VQMS_THIN) && PendingJobs() > static_cast<int32_t>(kThinningLimit)) return 0;
    CVQStatus* ctx = job.pCtx;
    if ((ctx && ctx->IsStopped()) || job.nModule == 0) return 0;
    const CVQVar config = Config(ctx);
    const CVQVar entry = config[K.Hardware][K.Motors][job.nMotor][job.nModule];
    const int32_t result =
        RunMotorStep(job, entry, Facts(config, job.nMotor, job.nModule, job.nHardwareStamp));
    if (job.bByCaller && result == kHandOver) return result;
    if (result < 0 && job.pOutcome) {
        int32_t none = 0;
        job.pOutcome->compare_exchange_strong(none, result);
    }
    return result;
}

void CVQMotors::RunDoubler(const Job& job, const std::string& doubler, CVQStatus* ctx) {
    if (!doubler.c_str()[0]) return;
    const VQMotorRef other = Resolve(doubler.c_str(), 0, ctx);
    if (!other.IsSet()) return;
    const VQMotorRef self{job.nMotor, job.nModule, 0};
    auto e = static_cast<int32_t>(StepsToValue(self, VQMF_VISIBLE_ENTRY, job.nSteps, ctx));
    Job nested = job;
    nested.nMotor = other.nMotor;
    nested.nModule = other.nModule;
    if (GetHash(doubler.c_str()) != GetHash("Pol3")) {
        nested.nSteps = e;
        RunJob(nested);
        return;
    }
    if (!(job.nFlags & VQMS_LAST_STEP)) return;
    const CVQVar config = Config(ctx);
    const CVQVar pol = Entry(other, ctx);
    e = pol[K.Steps][e].Get(e);
    const int32_t cur = config[K.Common][K.MotorPos][other.nMotor][other.nModule].Get(
        static_cast<int32_t>(pol[K.Steps][0]));
    const int32_t back = pol[K.Back];
    if (back != 0 && e < cur) {
        nested.nSteps = e - back;
        RunJob(nested);
    }
    nested.nSteps = e;
    RunJob(nested);
    config[K.Common][K.MotorPos][other.nMotor][other.nModule] = e;
}

int32_t CVQMotors::RunMotorStep(const Job& job, const CVQVar& entry, const EntryFacts& facts) {
    CVQStatus* ctx = job.pCtx;
    const CVQVar config = Config(ctx);
    const bool withMotor = job.nMotor != 0;
    int32_t mode = facts.nMode;
    // The module whose hooks move the motor; the position stays under the motor's own entry,
    // where the plans read it.
    int32_t driver = job.nModule;
    const int32_t interf = withMotor ? facts.nInterf : 0;
    const bool simulated =
        (facts.nRunMode & 2) || ((facts.nRunMode & 1) && (mode & VQMM_SIMULATED));
    // Its caller runs only a simulated step that stores the position: anything
    // more (an interface module, a doubler, a manual or a real move, no motor)
    // is handed to the motor thread before it has any effect.
    if (job.bByCaller &&
        (!withMotor || !simulated || (mode & VQMM_MANUAL) || interf != 0 || facts.bDoubler))
        return kHandOver;
    const std::string doubler =
        withMotor && facts.bDoubler ? entry[K.Doubler].GetString().c_str() : "";
    if (withMotor) {
        if (interf != 0) {
            mode &= ~VQMM_MANUAL;
            const CVQString name = entry[K.InterfModules][interf].GetString();
            if (name.c_str()[0]) {
                m_Root.Host().LoadModule(name.c_str(), ctx, 0, true);
                driver = static_cast<int32_t>(GetHash(name.c_str()));
            }
        }
        RunDoubler(job, doubler, ctx);
    }
    const bool silent = (job.nFlags & VQMS_SILENT) || (mode & VQMM_SILENT);
    const VQMotorRef self{job.nMotor, job.nModule, mode};
    if (simulated && !(withMotor && (mode & VQMM_MANUAL))) {
        if (!withMotor) return 0;
        StorePosition(config, job.nMotor, job.nModule, job.nSteps);
        if (!silent) Progress(facts.szProgress, ctx);
        ++m_nJobCount;
        return 0;
    }
    if (withMotor && (mode & VQMM_MANUAL)) {
        if (entry[K.Values].Exists() && entry[K.Names].Exists() && !silent) {
            const auto index =
                static_cast<int32_t>(StepsToValue(self, VQMF_ENTRY_INDEX, job.nSteps, ctx));
            char text[256];
            std::snprintf(text, sizeof text, "Please select %s <%%1%s>",
                          entry[K.Name].GetString().c_str(),
                          entry[K.Names][index].GetString().c_str());
            if (m_Root.ShowMessage(text, ctx, "Manual operation", MB_OKCANCEL, 0, 0, 0, 0) != IDOK)
                return E_FAIL;
        }
        StorePosition(config, job.nMotor, job.nModule, job.nSteps);
        ++m_nJobCount;
        return 0;
    }
    if (withMotor && (mode & VQMM_ENTRY_MODULES)) {
        const auto index =
            static_cast<int32_t>(StepsToValue(self, VQMF_ENTRY_INDEX, job.nSteps, ctx));
        const CVQString module = entry[K.Modules][index].GetString();
        if (module.c_str()[0]) m_Root.Host().LoadModule(module.c_str(), ctx, 0, true);
    }
    if (!silent && withMotor) Progress(facts.szProgress, ctx);
    const int32_t sent = (mode & VQMM_INVERTED) ? 1 - job.nSteps : job.nSteps;
    int32_t result = 0;
    {
        // moves asked for on the quiet context are no running command
        const RunningCommand running((job.nFlags & VQMS_CONTEXT_7) == 0);
        result = m_Root.Host().CallHooks("Motor", driver, 0, ctx, 0, job.nMotor, sent);
    }
    if (!silent && withMotor) Progress(nullptr, ctx);
    if (withMotor && !(mode & VQMM_NO_WRITE_BACK)) {
        const CVQVar positions = config[K.Common][K.MotorPos][job.nMotor];
        if ((mode & VQMM_ENTRY_MODULES) && positions.GetSize() > 1) positions.Remove(1);
        if (ctx && ctx->IsStopped())
            DataRoot(ctx)[K.Temp][K.MotorState][job.nModule][job.nMotor] &= ~1;
        else if (result >= 0)  // a failed move leaves the motor where it was last known to be
            positions[job.nModule] = job.nSteps;
        const CVQVar state = config[K.Common][K.MotorState][job.nMotor][job.nModule];
        if (result < 0)
            state &= ~1;
        else
            state |= 1;
    }
    ++m_nJobCount;
    return result;
}
