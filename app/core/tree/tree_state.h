#pragma once
// Process-wide state of the tree code: the one lock all trees share, the
// stamp counter and the counters the application reports. Every word here is
// changed under the tree lock; the counters are atomics because the
// application reads them from other threads for its reports.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CVQTree;

struct VQTreeCounters {
    std::atomic<int32_t> nStamp{0};     // last stamp handed out
    std::atomic<bool> bWrapped{false};  // the stamp counter overflowed once
    std::atomic<int32_t> nRenewedAfterWrap{0};
    std::atomic<int32_t> nAllocFailures{0};   // failed or refused block allocations
    std::atomic<int32_t> nReadCorruption{0};  // damaged sub-tree files met
    std::atomic<int32_t> nWriteErrors{0};     // short writes of the storage
    std::atomic<bool> bStampsOnRead{false};   // nodes read from files get fresh stamps
};

VQTreeCounters& TreeCounters();

// The lock of every tree operation. Taken for exclusive use by every call
// that may change something; recursive (a tree call may run inside another);
// the owner check is one atomic read. Pure reads share it with each other
// (ReadLock). One word holds the readers and the writer's claim, so either
// side's uncontended path is one atomic operation to take and one to give
// back; a writer that waits keeps new readers out, so a stream of reads
// cannot hold it back. Waiters spin briefly while nobody sleeps, else sleep
// on futex words at once; a leaving holder makes a system call only when a
// sleeper is registered.
class VQTreeLock {
public:
    VQTreeLock() = default;
    VQTreeLock(const VQTreeLock&) = delete;
    VQTreeLock& operator=(const VQTreeLock&) = delete;

    void lock() {
        const std::thread::id self = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_nDepth;
            return;
        }
        uint32_t free = 0;
        if (!m_state.compare_exchange_strong(free, kWriter, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            lockSlow();
        m_owner.store(self, std::memory_order_relaxed);
        m_nDepth = 1;
    }
    void unlock() {
        if (--m_nDepth > 0) return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        const uint32_t was =
            m_state.fetch_and(~(kWriter | kReadersWait | kWritersWait), std::memory_order_acq_rel);
        if (was & (kReadersWait | kWritersWait)) wakeWaiters(was);
    }

    // Shared use for a read that changes nothing (not even a stamp or an
    // access count) and calls nothing outside the tree. False when this
    // thread holds the lock already: the read then runs under that hold.
    bool ReadLock() {
        if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) return false;
        if (m_state.fetch_add(1, std::memory_order_acquire) & kWriter) readLockSlow();
        return true;
    }
    void ReadUnlock() {
        const uint32_t was = m_state.fetch_sub(1, std::memory_order_acq_rel);
        // the last reader lets a sleeping writer in
        if ((was & kDrainWait) && (was & kReaders) == 1) wakeDrainer();
    }

private:
    static constexpr uint32_t kWriter = 0x80000000u;       // held or claimed by a writer
    static constexpr uint32_t kWritersWait = 0x40000000u;  // writers sleep on m_writerTurn
    static constexpr uint32_t kReadersWait = 0x20000000u;  // readers sleep on the word
    static constexpr uint32_t kDrainWait = 0x10000000u;    // the writer sleeps on m_drainTurn
    static constexpr uint32_t kReaders = 0x0FFFFFFFu;      // readers inside or coming in

    void lockSlow();
    void readLockSlow();
    void wakeWaiters(uint32_t was);
    void wakeDrainer();
    static constexpr int kSpinRounds = 32;  // pauses before sleeping while nobody sleeps

    template <class Ready>
    bool spinFor(Ready ready);
    void sleepOn(std::atomic<uint32_t>& word, uint32_t value);

    std::atomic<uint32_t> m_state{0};
    // Writers wait on their own words, so a writer leaving wakes one writer,
    // not every reader and writer.
    std::atomic<uint32_t> m_writerTurn{0};
    std::atomic<uint32_t> m_drainTurn{0};
    std::atomic<std::thread::id> m_owner{};
    int m_nDepth = 0;  // only touched by the owner
    // Waiters' own counts, on a line of their own: only the slow paths touch it.
    struct alignas(64) Waits {
        std::atomic<uint32_t> nAsleep{0};         // threads in a futex wait
        std::atomic<uint32_t> nWritersAsleep{0};  // writers sleeping or about to
    } m_waits;
};

// Holds the tree lock for a pure read (see VQTreeLock::ReadLock).
class VQTreeReadGuard {
public:
    explicit VQTreeReadGuard(VQTreeLock& lock) : m_lock(lock), m_bTaken(lock.ReadLock()) {}
    ~VQTreeReadGuard() {
        if (m_bTaken) m_lock.ReadUnlock();
    }
    VQTreeReadGuard(const VQTreeReadGuard&) = delete;
    VQTreeReadGuard& operator=(const VQTreeReadGuard&) = delete;

private:
    VQTreeLock& m_lock;
    bool m_bTaken;
};

VQTreeLock& TreeLock();

// The first tree constructed is the main tree (it refuses to create data nodes below "Datas").
CVQTree* MainTree();
void RegisterTree(CVQTree* tree);
void UnregisterTree(CVQTree* tree);

// Next change stamp: 1 after 2,147,483,647 (and the wrapped flag is set).
int32_t NextStamp();

// Test support: counters back to 0, flags off; with no tree alive the paging
// store forgets its pages too. Trees alive keep their content.
void ResetTreeStateForTests();
