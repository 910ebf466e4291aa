#include "modules/common/basic/VQMapping/model_team.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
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
// waits for the next step's generation, sleeping on its word. No mutex on
// the way of a step: a thread the system stops while holding one would
// stop the caller too.
class Pool {
public:
    ~Pool() {
        m_bQuit.store(true);
        m_nWake.fetch_add(1);
        m_nWake.notify_all();
        for (std::thread& t : m_Threads) t.join();
    }

    // Serialises the callers: one step at a time.
    std::mutex m_StepLock;

    // items items on team threads (the caller one of them).
    void Run(int32_t team, int32_t items, const std::function<void(int32_t, int32_t)>& work) {
        while (static_cast<int32_t>(m_Threads.size()) < team - 1) {
            const int32_t k = static_cast<int32_t>(m_Threads.size()) + 1;
            const uint64_t now = m_nStep.load();
            m_Threads.emplace_back([this, k, now] { Serve(k, now); });
        }
        m_pWork = &work;
        m_Error = nullptr;
        m_nItems = items;
        m_nNext.store(0);
        // Added, never set: a thread leaving the last step may still count
        // itself out.
        m_nOutstanding.fetch_add(items);
        m_bOpen.store(true);
        // publishes the step: its number and its team in one word
        const uint64_t number = (m_nStep.load() >> 16) + 1;
        m_nStep.store(number << 16 | static_cast<uint64_t>(team));
        m_nWake.fetch_add(1);
        if (m_nSleepers.load() > 0) m_nWake.notify_all();
        t_bInStep = true;
        Take(items);
        t_bInStep = false;
        // No item is left to take: a thread arriving from now on leaves
        // without touching the step.
        m_bOpen.store(false);
        if (!LookBriefly([&] { return m_nOutstanding.load() == 0; }))
            for (int32_t left; (left = m_nOutstanding.load()) != 0;) m_nOutstanding.wait(left);
        m_pWork = nullptr;
        std::exception_ptr error;
        {
            std::lock_guard guard(m_ErrorLock);
            error = m_Error;
            m_Error = nullptr;
        }
        if (error) std::rethrow_exception(error);
    }

private:
    // Runs the step's items not yet taken, one at a time; each goes to
    // whichever thread asks first, so a thread the system has not run yet
    // delays no one.
    void Take(int32_t items) {
        for (int32_t k; (k = m_nNext.fetch_add(1)) < items;) {
            try {
                (*m_pWork)(k, items);
            } catch (...) {
                std::lock_guard guard(m_ErrorLock);
                if (!m_Error) m_Error = std::current_exception();
            }
            CountOut();
        }
    }

    void CountOut() {
        if (m_nOutstanding.fetch_sub(1) == 1) m_nOutstanding.notify_all();
    }

    // seen: the step word before the first step this thread takes part in.
    void Serve(int32_t k, uint64_t seen) {
        t_bInStep = true;
        for (;;) {
            auto next = [&] { return m_bQuit.load() || m_nStep.load() != seen; };
            if (!LookBriefly(next)) {
                m_nSleepers.fetch_add(1);
                for (;;) {
                    const int32_t wake = m_nWake.load();
                    if (next()) break;
                    m_nWake.wait(wake);
                }
                m_nSleepers.fetch_sub(1);
            }
            if (m_bQuit.load()) return;
            seen = m_nStep.load();
            const auto team = static_cast<int32_t>(seen & 0xFFFF);
            if (k >= team) continue;  // not in this step's team
            // Counted in, then a look whether the step still takes helpers:
            // the caller closes it before it looks whether anyone is in.
            m_nOutstanding.fetch_add(1);
            if (m_bOpen.load()) Take(m_nItems);
            CountOut();
        }
    }

    std::vector<std::thread> m_Threads;
    // Written by the caller before the step opens, read by the threads that
    // find it open.
    const std::function<void(int32_t, int32_t)>* m_pWork = nullptr;
    int32_t m_nItems = 0;
    std::mutex m_ErrorLock;
    std::exception_ptr m_Error;  // under m_ErrorLock
    // The step's number above 16 bits, its team's size below.
    std::atomic<uint64_t> m_nStep{0};
    // Moves with every step: the word sleeping threads wait on.
    std::atomic<int32_t> m_nWake{0};
    std::atomic<int32_t> m_nSleepers{0};
    std::atomic<int32_t> m_nNext{0};
    // Items not finished plus threads inside the step.
    std::atomic<int32_t> m_nOutstanding{0};
    std::atomic<bool> m_bOpen{false};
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
    RunItems(team, team, work);
}

void RunItems(int32_t items, int32_t threads,
              const std::function<void(int32_t k, int32_t items)>& work) {
    if (items <= 0) return;
    threads = std::clamp(std::min(threads, items), 1, kMaxThreads);
    if (threads == 1 || t_bInStep) {
        for (int32_t k = 0; k < items; ++k) work(k, items);
        return;
    }
    Pool& pool = ThePool();
    std::unique_lock step(pool.m_StepLock, std::try_to_lock);
    if (!step.owns_lock()) {
        for (int32_t k = 0; k < items; ++k) work(k, items);
        return;
    }
    pool.Run(threads, items, work);
}

}  // namespace CVQTeam
