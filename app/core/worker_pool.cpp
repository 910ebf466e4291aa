#include "app/core/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <string>
#include <vector>

#include "app/core/general_call.h"
#include "app/core/messages/message_service.h"
#include "app/core/root.h"
#include "platform/os/clock.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

thread_local const char* t_threadName = "";
thread_local const CVQWorkerPool* t_pool = nullptr;
thread_local int32_t t_workerIndex = -1;

constexpr uint32_t kIndexBaseFlags = VQS_PREVIEW | VQS_TREATMENT_PREVIEW;
constexpr uint32_t kReportEveryMs = 500;
constexpr int32_t kWithoutMaxRow = VQT_EDIT_BLOCK_PAGED_NOLIMIT;

bool IsBlockAccessCode(int32_t code) {
    return (code >= VQT_GET_BLOCK && code <= VQT_EDIT_BLOCK) ||
           (code >= VQT_GET_BLOCK_PAGED && code <= VQT_ACCESS_BLOCK_PAGED_W);
}

int32_t OpenCode(int32_t access) {
    const int32_t code = access & ~VQP_FLAG_BITS;
    return code == kWithoutMaxRow ? VQT_EDIT_BLOCK_PAGED : code;
}

int32_t ReadCode(int32_t openCode) {
    return openCode <= VQT_EDIT_BLOCK ? VQT_GET_BLOCK : VQT_GET_BLOCK_PAGED;
}

bool IsIdleOrBackground() {
    const std::string name = VQThreadName();
    return name == "Idle" || name == "Back";
}

// Releases a block access when the scope ends.
struct BlockHold {
    CVQVar path;
    void* block = nullptr;
    int32_t code = VQT_GET_BLOCK;
    ~BlockHold() {
        if (block) path.Release(block, code);
    }
};

bool BitSet(const CVQMatrixAccess::Table& table, int32_t n) {
    return n / 8 < table.count && ((table.data[n / 8] >> (n % 8)) & 1);
}

// Lines selected by both the mask and the real table (every line without them).
std::vector<int32_t> SelectedLines(const CVQMatrixAccess& access, int32_t lines) {
    std::vector<int32_t> selected;
    for (int32_t n = 0; n < lines; ++n) {
        if (access.m_Mask.data && !BitSet(access.m_Mask, n)) continue;
        if (access.m_Real.data && !BitSet(access.m_Real, n)) continue;
        selected.push_back(n);
    }
    return selected;
}

// The pane timer's switch -5: the caller shows its own progress and the
// workers report none.
bool CallerShowsProgress(IVQRoot* root) {
    auto* core = dynamic_cast<CVQRoot*>(root);
    auto* messages = core ? dynamic_cast<CVQMessageService*>(core->Services().pMessages) : nullptr;
    return messages && (messages->Progress().PaneFlags() & CVQProgress::kSecondSwitch) != 0;
}

}  // namespace

void VQSetThreadName(const char* name) {
    t_threadName = name ? name : "";
}
const char* VQThreadName() {
    return t_threadName;
}

// One call of general call 55, shared by the caller and every worker job.
struct CVQWorkerPool::Call {
    VQParallelJob job;
    CVQStatus* ctx = nullptr;
    int32_t access = 0;
    std::atomic<int32_t> row{-1};
    std::atomic<HRESULT> result{S_OK};

    std::mutex lock;
    std::condition_variable done;
    int32_t pending = 0;  // jobs pushed and not finished (or given up)
    int32_t running = 0;  // jobs that started a share
    bool closed = false;  // a nested caller gave up the jobs not yet started

    void Fail(HRESULT failure) {
        HRESULT expected = S_OK;
        result.compare_exchange_strong(expected, failure);
    }
    bool Start() {
        std::lock_guard guard(lock);
        if (closed) return false;
        ++running;
        return true;
    }
    void Finish(bool started) {
        std::lock_guard guard(lock);
        --pending;
        if (started) --running;
        done.notify_all();
    }
    int32_t NextRow() { return row.fetch_add(1) + 1; }
};

namespace {

// True when logical line n's look-up entry names a stored line of the block
// beyond the lines filled so far ("MaxRow").
bool NotYetAcquired(const CVQMatrixAccess& access, int32_t n, int32_t filled, int32_t stored) {
    if (!access.m_LookUp.data || access.m_Real.data || n < 0 || n >= access.m_LookUp.count)
        return false;
    const int32_t entry = reinterpret_cast<const int32_t*>(access.m_LookUp.data)[n];
    return entry > filled && entry <= stored;
}

// Runs the routine over every line this worker takes; returns the share's result.
HRESULT RunShare(IVQRoot* root, CVQWorkerPool::Call& call, int32_t index) {
    const VQParallelJob& job = call.job;
    const CVQVar& data = *job.pData;
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    BlockHold axis{data["Matrix"]["Axis"][1]["Values"]};
    const int32_t points = axis.path.Call(VQ_FLOAT, &axis.block, 0, VQT_GET_BLOCK);
    if (points <= 0 || !axis.block) return E_FAIL;
    if (points != job.nPoints) return E_FAIL;

    const int32_t code = call.access & ~VQP_FLAG_BITS;
    const int32_t openCode = OpenCode(call.access);
    const CVQVar values = axis0["Values"];
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    // The caller holds the block under the access code; each worker adds a
    // read access to the same block, as a second writing access would copy it.
    void* block = nullptr;
    const int32_t readCode = ReadCode(openCode);
    const int32_t elements = values.Call(kind, &block, 0, readCode);
    if (elements <= 0 || !block) {
        if (block) values.Release(block, readCode);
        return E_FAIL;
    }
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    // The access counts a colour block's elements three times, once for each
    // of its planes of lines (blue, green, red): the lines of every plane.
    int32_t counted = elements;
    CVQMatrixAccess access(&values, static_cast<float*>(block), openCode, kind, &counted, &mask,
                           &real, &lookUp);
    int32_t lines = counted / points;
    if (code != kWithoutMaxRow) {
        lines = VQLinesUpToMaxRow(lines, data["Temp"]["MaxRow"].Get(0));
    }
    const bool compact = (call.access & VQP_COMPACT) != 0;
    // A "Real" table keeps fewer lines than the data has: the lines are
    // looked for (or, outside compact mode, handed out) among every line it
    // covers, not only the first as many as are stored.
    int32_t covered = lines;
    if (access.m_Real.data) {
        covered = static_cast<int32_t>(
            std::min<int64_t>(int64_t{access.m_Real.count} * 8, std::numeric_limits<int32_t>::max()));
        if (code != kWithoutMaxRow) covered = VQLinesUpToMaxRow(covered, data["Temp"]["MaxRow"].Get(0));
    }
    const std::vector<int32_t> selected = SelectedLines(access, std::max(lines, covered));
    const int32_t filled = lines;  // the stored lines up to "MaxRow"
    access.SetLineCount(&values, 1, compact ? VQP_COMPACT : 0, &lines);
    // The line count a look-up entry is checked against: the stored lines,
    // also when the rows handed out count only the selected ones.
    const int32_t storedLines = lines;
    // Outside compact mode a "LookUp" table counts the logical lines itself.
    if (compact)
        lines = static_cast<int32_t>(selected.size());
    else if (!access.m_LookUp.data)
        lines = std::max(lines, covered);
    const int32_t selectedCount = std::max<int32_t>(1, static_cast<int32_t>(selected.size()));
    const bool reports = index % 8 == 0 && call.ctx && !call.ctx->IsQuiet();
    uint32_t lastReport = kestrola::os::tickCount();

    HRESULT result = S_OK;
    for (int32_t r = call.NextRow(); r < lines; r = call.NextRow()) {
        const int32_t n = compact ? selected[static_cast<size_t>(r)] : r;
        int32_t total = storedLines, stored = n, flags = 0;
        float* line = access.GetLine(n, nullptr, nullptr, points, &total, &stored, &flags);
        // A line that cannot be read (a look-up entry naming a line that is
        // not there) fails the call rather than being left out unseen; one
        // past "MaxRow" is not acquired yet and waits for a later pass.
        if (!line) {
            if (NotYetAcquired(access, n, filled, counted / points)) continue;
            result = E_FAIL;
            break;
        }
        if ((r & 15) == 0 && !data.Exists()) break;
        if (reports && kestrola::os::tickDiff(kestrola::os::tickCount(), lastReport) >= 0 &&
            static_cast<uint32_t>(kestrola::os::tickDiff(kestrola::os::tickCount(), lastReport)) >=
                kReportEveryMs) {
            lastReport = kestrola::os::tickCount();
            if (call.ctx->IsStopped()) break;
            if (selectedCount > 1 && !CallerShowsProgress(root)) {
                root->RootCall(VQR_PROGRESS, call.ctx, r, selectedCount, nullptr, nullptr, nullptr,
                               nullptr);
                root->RootCall(VQR_PANE_TIMER, call.ctx, r, selectedCount, nullptr, nullptr,
                               nullptr, nullptr);
            }
        }
        int32_t indexWord = (call.access & VQP_ROW_INDEX)    ? r
                            : (call.access & VQP_LINE_INDEX) ? n
                                                             : stored;
        const int32_t answer = job.pProc(job.pObject, line, points, &indexWord, call.ctx);
        if (FAILED(answer)) {
            result = answer;
            break;
        }
        if (indexWord == -1) break;
        if (call.ctx && call.ctx->IsStopped()) break;
    }
    return result;
}

}  // namespace

CVQWorkerPool::CVQWorkerPool(IVQRoot* root) : m_pRoot(root) {}

CVQWorkerPool::~CVQWorkerPool() {
    // A worker still in a routine uses this pool and its queue: wait for it
    // rather than free them under it. The application only destroys the pool
    // once its counted workers have ended.
    for (auto& worker : m_Workers)
        if (worker) worker->queue.Stop();
    for (auto& worker : m_Workers)
        if (worker && worker->thread.joinable()) worker->thread.join();
    for (std::shared_ptr<Call>* share : m_Queued) delete share;
}

bool CVQWorkerPool::Register(CVQGeneralCallTable& calls) {
    return calls.Register(VQR_PARALLEL, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        r = Run(c.pCtx, c.i1, c.i2, static_cast<const VQParallelJob*>(c.p1));
        return true;
    });
}

unsigned CVQWorkerPool::UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

int32_t CVQWorkerPool::ClampWorkers(unsigned processors) {
    return std::clamp(static_cast<int32_t>(processors), 2, kMaxWorkers);
}

void CVQWorkerPool::SetWorkerCount(int32_t count) {
    m_nWorkers = count > 0 ? std::clamp(count, 2, kMaxWorkers) : 0;
}

int32_t CVQWorkerPool::WorkerCount() {
    int32_t n = m_nWorkers.load();
    if (n == 0) {
        n = ClampWorkers(UsableProcessors());
        m_nWorkers = n;
    }
    return n;
}

CVQWorkerPool::Worker& CVQWorkerPool::WorkerAt(int32_t k) {
    std::lock_guard guard(m_CreateLock);
    auto& slot = m_Workers[static_cast<size_t>(k)];
    if (!slot) {
        slot = std::make_unique<Worker>();
        slot->queue.m_pOwner = this;
    }
    return *slot;
}

void CVQWorkerPool::StartThread(int32_t k, CVQStatus* ctx) {
    std::lock_guard guard(m_CreateLock);
    Worker& worker = *m_Workers[static_cast<size_t>(k)];
    if (worker.thread.joinable()) return;
    VQRegisterWorker(m_pRoot, worker.queue, ctx);
    worker.thread = std::thread([this, k, &worker] {
        const std::string name = "CallR" + std::to_string(k);
        VQSetThreadName(name.c_str());
        t_pool = this;
        t_workerIndex = k;
        VQRunWorkerLoop(worker.queue, name.c_str(), m_pRoot, nullptr,
                        [this, k](const CVQPar* job, int32_t) { RunJob(k, job); });
        worker.ended = true;
    });
}

void CVQWorkerPool::RunJob(int32_t, const CVQPar* job) {
    auto* shared = static_cast<std::shared_ptr<Call>*>(job[0].m_pValue);
    {
        std::lock_guard guard(m_QueuedLock);
        if (m_Queued.erase(shared) == 0) return;
    }
    std::shared_ptr<Call> call = std::move(*shared);
    delete shared;
    const int32_t index = job[1].m_nValue;
    const bool started = call->Start();
    struct Finisher {
        Call& call;
        bool started;
        ~Finisher() { call.Finish(started); }
    } finisher{*call, started};
    if (!started) return;
    try {
        const HRESULT result = RunShare(m_pRoot, *call, index);
        if (FAILED(result)) call->Fail(result);
    } catch (...) {
        call->Fail(E_FAIL);
        throw;  // shown by the worker loop
    }
}

int32_t CVQWorkerPool::Run(CVQStatus* ctx, int32_t recordSize, int32_t access,
                           const VQParallelJob* job) {
    if (recordSize != static_cast<int32_t>(sizeof(VQParallelJob)) || !job) {
        const std::string text = std::to_string(recordSize);
        if (m_pRoot)
            m_pRoot->ShowMessage(text.c_str(), ctx, "Wrong parallel argument count", MB_OK, 0, 0, 0,
                                 0);
        return E_INVALIDARG;
    }
    if (!job->pData || !job->pProc || job->nPoints <= 0 ||
        !IsBlockAccessCode(access & ~VQP_FLAG_BITS))
        return E_INVALIDARG;

    const int32_t n = WorkerCount();
    const bool nested = t_pool == this && t_workerIndex >= 0;
    const int32_t base =
        ((ctx && (ctx->m_nFlags & kIndexBaseFlags)) || IsIdleOrBackground()) ? n : 0;
    auto call = std::make_shared<Call>();
    call->job = *job;
    call->ctx = ctx;
    call->access = access;

    std::unique_lock<std::mutex> poolLock(m_PoolLock, std::defer_lock);
    if (!nested) poolLock.lock();
    const CVQVar values = (*job->pData)["Matrix"]["Axis"][0]["Values"];
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    BlockHold hold{values, nullptr, OpenCode(access)};
    if (values.Call(kind, &hold.block, 0, hold.code) <= 0 || !hold.block) return E_FAIL;
    for (int32_t k = 0; k < n; ++k) {
        if (nested && k == t_workerIndex) continue;
        Worker& worker = WorkerAt(k);
        {
            std::lock_guard guard(call->lock);
            ++call->pending;
        }
        auto* share = new std::shared_ptr<Call>(call);
        {
            std::lock_guard guard(m_QueuedLock);
            m_Queued.insert(share);
        }
        CVQPar records[5] = {CVQPar(static_cast<void*>(share)), CVQPar(base + k), CVQPar(),
                             CVQPar(), CVQPar()};
        worker.queue.Push(records, 5, 0);
        StartThread(k, ctx);
    }
    if (nested) {
        // The caller takes its own share, then gives up jobs that never started:
        // waiting for them could wait for a worker that waits for us.
        const HRESULT own = RunShare(m_pRoot, *call, base + t_workerIndex);
        if (FAILED(own)) call->Fail(own);
        std::unique_lock guard(call->lock);
        call->closed = true;
        call->done.wait(guard, [&] { return call->running == 0; });
    } else {
        std::unique_lock guard(call->lock);
        while (call->pending > 0) {
            call->done.wait_for(guard, std::chrono::milliseconds(50));
            if (call->pending > 0 && WorkerAt(0).queue.IsStopped()) {
                // Shutting down: jobs not started never will be.
                call->closed = true;
                call->done.wait(guard, [&] { return call->running == 0; });
                call->Fail(E_ABORT);
                break;
            }
        }
    }
    return call->result.load();
}

bool CVQWorkerPool::Join(uint32_t timeoutMs) {
    const uint32_t start = kestrola::os::tickCount();
    for (auto& worker : m_Workers) {
        if (!worker || !worker->thread.joinable()) continue;
        while (!worker->ended) {
            if (kestrola::os::tickDiff(kestrola::os::tickCount(), start) >
                static_cast<int32_t>(timeoutMs))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker->thread.join();
    }
    return true;
}
