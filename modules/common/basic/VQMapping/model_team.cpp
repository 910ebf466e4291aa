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

// Looks at a word for 600 pauses (some 20-40 microseconds) before
// sleeping: the steps of a job follow each other closely, and a thread
// still looking takes the next one without being woken. A thread looks
// this long at most, then sleeps until it is woken.
template <class Ready>
bool LookBriefly(Ready ready) {
    for (int i = 0; i < 600; ++i) {
        if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return ready();
}

// Workers 1 .. n - 1 of the current step, started once and kept; each
// waits for the next step's generation, sleeping on the condition.
class Pool {
public:
    ~Pool() {
        {
            std::lock_guard guard(m_Lock);
            m_bQuit.store(true);
            m_Wake.notify_all();
        }
        for (std::thread& t : m_Threads) t.join();
    }

    // Serialises the callers: one step at a time.
    std::mutex m_StepLock;

    void Run(int32_t team, const std::function<void(int32_t, int32_t)>& work) {
        while (static_cast<int32_t>(m_Threads.size()) < team - 1) {
            const int32_t k = static_cast<int32_t>(m_Threads.size()) + 1;
            const uint64_t now = m_nStep.load();
            m_Threads.emplace_back([this, k, now] { Serve(k, now); });
        }
        m_pWork = &work;
        m_Error = nullptr;
        m_nPending.store(team - 1);
        // publishes the step: its number and its team in one word
        const uint64_t number = (m_nStep.load() >> 16) + 1;
        m_nStep.store(number << 16 | static_cast<uint64_t>(team));
        if (m_nSleepers.load() > 0) {
            std::lock_guard guard(m_Lock);
            m_Wake.notify_all();
        }
        std::exception_ptr own;
        try {
            t_bInStep = true;
            work(0, team);
        } catch (...) {
            own = std::current_exception();
        }
        t_bInStep = false;
        if (!LookBriefly([&] { return m_nPending.load() == 0; })) {
            std::unique_lock lock(m_Lock);
            m_bCallerSleeps.store(true);
            m_Done.wait(lock, [&] { return m_nPending.load() == 0; });
            m_bCallerSleeps.store(false);
        }
        m_pWork = nullptr;
        std::exception_ptr error = own ? own : m_Error;
        m_Error = nullptr;
        if (error) std::rethrow_exception(error);
    }

private:
    // seen: the step word before the first step this thread takes part in.
    void Serve(int32_t k, uint64_t seen) {
        t_bInStep = true;
        for (;;) {
            auto next = [&] { return m_bQuit.load() || m_nStep.load() != seen; };
            if (!LookBriefly(next)) {
                std::unique_lock lock(m_Lock);
                m_nSleepers.fetch_add(1);
                m_Wake.wait(lock, next);
                m_nSleepers.fetch_sub(1);
            }
            if (m_bQuit.load()) return;
            seen = m_nStep.load();
            const auto team = static_cast<int32_t>(seen & 0xFFFF);
            if (k >= team) continue;  // not in this step's team
            std::exception_ptr error;
            try {
                (*m_pWork)(k, team);
            } catch (...) {
                error = std::current_exception();
            }
            if (error) {
                std::lock_guard guard(m_Lock);
                if (!m_Error) m_Error = error;
            }
            if (m_nPending.fetch_sub(1) == 1 && m_bCallerSleeps.load()) {
                std::lock_guard guard(m_Lock);
                m_Done.notify_one();
            }
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake, m_Done;
    std::vector<std::thread> m_Threads;
    // Written by the caller before the step word moves on, read by the
    // step's team after they see it move.
    const std::function<void(int32_t, int32_t)>* m_pWork = nullptr;
    std::exception_ptr m_Error;  // under m_Lock while workers run
    // The step's number above 16 bits, its team's size below.
    std::atomic<uint64_t> m_nStep{0};
    std::atomic<int32_t> m_nPending{0};
    std::atomic<int32_t> m_nSleepers{0};
    std::atomic<bool> m_bCallerSleeps{false};
    std::atomic<bool> m_bQuit{false};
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
