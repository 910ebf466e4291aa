#pragma once
// The pool of 2 to 16 workers ("CallR0" ...) behind general call 55: every
// worker takes line numbers one at a time from the call's shared counter and
// runs the routine on each line until all lines are done. Workers are made on
// first use, counted with the root (general call 8) and end when the common
// quit word is set; Join waits for them before what they use goes away.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "sdk/module_utils.h"
#include "sdk/module_utils_parallel.h"

class CVQGeneralCallTable;

// The name of the calling thread as the core's workers set it ("Idle", "CallR3" ...).
void VQSetThreadName(const char* name);
const char* VQThreadName();

class CVQWorkerPool {
public:
    static constexpr int32_t kMaxWorkers = 16;

    explicit CVQWorkerPool(IVQRoot* root);
    ~CVQWorkerPool();
    CVQWorkerPool(const CVQWorkerPool&) = delete;
    CVQWorkerPool& operator=(const CVQWorkerPool&) = delete;

    // Registers the handler of general call 55.
    bool Register(CVQGeneralCallTable& calls);

    // The processors this process may run on: its affinity mask, which a
    // cgroup's cpuset narrows too (hardware_concurrency() ignores both).
    static unsigned UsableProcessors();
    static int32_t ClampWorkers(unsigned processors);
    // Fixed for tests before the first run; 0 takes the processor count.
    void SetWorkerCount(int32_t count);
    int32_t WorkerCount();

    int32_t Run(CVQStatus* ctx, int32_t recordSize, int32_t access, const VQParallelJob* job);

    // Waits until every started worker has ended (the quit word must be set);
    // false when one is still running after timeoutMs.
    bool Join(uint32_t timeoutMs);

    struct Call;

private:
    struct Worker {
        CVQJobQueue queue;
        std::thread thread;
        std::atomic<bool> ended{false};
    };
    Worker& WorkerAt(int32_t k);
    void StartThread(int32_t k, CVQStatus* ctx);
    void RunJob(int32_t k, const CVQPar* job);

    IVQRoot* m_pRoot;
    std::mutex m_CreateLock;
    std::mutex m_PoolLock;  // one outside call at a time; nested calls skip it
    std::atomic<int32_t> m_nWorkers{0};
    std::array<std::unique_ptr<Worker>, kMaxWorkers> m_Workers;
    // Shares queued but not yet taken by a worker; whoever removes one owns it,
    // so a share left in a queue at the end is freed exactly once.
    std::mutex m_QueuedLock;
    std::unordered_set<std::shared_ptr<Call>*> m_Queued;
};
