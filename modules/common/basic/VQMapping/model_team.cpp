#include "modules/common/basic/VQMapping/model_team.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace CVQTeam {
namespace {

constexpr int32_t kMaxThreads = 256;

std::atomic<int32_t> g_nSetSize{0};
thread_local bool t_bInStep = false;

int32_t AffinityCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        const unsigned n = std::thread::hardware_concurrency();
        return n ? static_cast<int32_t>(n) : 1;
    }
    return std::max(1, CPU_COUNT(&set));
}

// Workers 1 .. n - 1 of the current step, started once and kept; each
// waits on the condition for the next step's generation.
class Pool {
public:
    ~Pool() {
        {
            std::lock_guard guard(m_Lock);
            m_bQuit = true;
        }
        m_Wake.notify_all();
        for (std::thread& t : m_Threads) t.join();
    }

    // Serialises the callers: one step at a time.
    std::mutex m_StepLock;

    void Run(int32_t team, const std::function<void(int32_t, int32_t)>& work) {
        while (static_cast<int32_t>(m_Threads.size()) < team - 1) {
            const int32_t k = static_cast<int32_t>(m_Threads.size()) + 1;
            uint64_t now = 0;
            {
                std::lock_guard guard(m_Lock);
                now = m_nGeneration;
            }
            m_Threads.emplace_back([this, k, now] { Serve(k, now); });
        }
        {
            std::lock_guard guard(m_Lock);
            m_pWork = &work;
            m_nTeam = team;
            m_nPending = team - 1;
            m_Error = nullptr;
            ++m_nGeneration;
        }
        m_Wake.notify_all();
        std::exception_ptr own;
        try {
            t_bInStep = true;
            work(0, team);
        } catch (...) {
            own = std::current_exception();
        }
        t_bInStep = false;
        std::unique_lock lock(m_Lock);
        m_Done.wait(lock, [&] { return m_nPending == 0; });
        m_pWork = nullptr;
        std::exception_ptr error = own ? own : m_Error;
        m_Error = nullptr;
        lock.unlock();
        if (error) std::rethrow_exception(error);
    }

private:
    // seen: the generation before the first step this thread takes part in.
    void Serve(int32_t k, uint64_t seen) {
        t_bInStep = true;
        for (;;) {
            std::unique_lock lock(m_Lock);
            m_Wake.wait(lock, [&] { return m_bQuit || m_nGeneration != seen; });
            if (m_bQuit) return;
            seen = m_nGeneration;
            if (k >= m_nTeam) continue;  // not in this step's team
            const std::function<void(int32_t, int32_t)>* work = m_pWork;
            const int32_t team = m_nTeam;
            lock.unlock();
            std::exception_ptr error;
            try {
                (*work)(k, team);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error && !m_Error) m_Error = error;
            if (--m_nPending == 0) m_Done.notify_one();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake, m_Done;
    std::vector<std::thread> m_Threads;
    const std::function<void(int32_t, int32_t)>* m_pWork = nullptr;
    int32_t m_nTeam = 0;
    int32_t m_nPending = 0;
    uint64_t m_nGeneration = 0;
    bool m_bQuit = false;
    std::exception_ptr m_Error;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

int32_t Size() {
    const int32_t set = g_nSetSize.load(std::memory_order_relaxed);
    return std::min(set > 0 ? set : AffinityCores(), kMaxThreads);
}

void SetSize(int32_t threads) {
    g_nSetSize.store(std::max(threads, 0), std::memory_order_relaxed);
}

void Run(int32_t team, const std::function<void(int32_t k, int32_t team)>& work) {
    team = std::clamp(team, 1, kMaxThreads);
    if (team == 1 || t_bInStep) {
        for (int32_t k = 0; k < team; ++k) work(k, team);
        return;
    }
    Pool& pool = ThePool();
    std::unique_lock step(pool.m_StepLock, std::try_to_lock);
    if (!step.owns_lock()) {
        for (int32_t k = 0; k < team; ++k) work(k, team);
        return;
    }
    pool.Run(team, work);
}

}  // namespace CVQTeam
