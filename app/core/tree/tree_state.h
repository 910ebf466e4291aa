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

// One object from the start (constant-initialized), on a line of its own:
// every tree call reaches it inline, and writers of stamps share no line with readers.
extern constinit VQTreeCounters g_TreeCounters;
inline VQTreeCounters& TreeCounters() {
    return g_TreeCounters;
}

// The shape generation: it changes with every change that may move or free a
// branch's children, change which child a key or position leads to, or share
// a branch (tree_path_cache.h). Changed by holders that may change the shape
// (or on a tree no other thread sees), read by value readers and holders.
struct alignas(64) VQShapeState {
    std::atomic<uint64_t> nGeneration{1};
    std::atomic<bool> bChecking{false};  // test support: cached paths are walked again
};
extern VQShapeState g_Shape;
inline uint64_t ShapeGeneration() {
    return g_Shape.nGeneration.load(std::memory_order_relaxed);
}
inline void NoteShapeChange() {
    g_Shape.nGeneration.fetch_add(1, std::memory_order_relaxed);
}

// Fast readers' places: a thread that reads a value without taking the tree
// lock (VQTreeLock::EnterValueRead) marks its presence in a slot of its own,
// by a small per-thread index given out once. -1: none given yet.
extern thread_local constinit int32_t t_nReaderIndex;
inline constexpr int32_t VQ_READER_SLOTS = 256;  // threads beyond take the lock to read
// This thread's index, given out on its first call; -1 when all are taken.
int32_t AssignReaderIndex();
// One more than the highest index taken now.
int32_t ReaderIndexesInUse();

// A word of each thread's own: its address tells the lock's holder without a
// call (the address is unique among the threads alive).
extern thread_local constinit char t_cThreadTag;
inline const void* ThisThreadTag() {
    return &t_cThreadTag;
}

// The lock of every tree operation. Taken for exclusive use by every call
// that may change something; recursive (a tree call may run inside another);
// the owner check is one atomic read. Pure reads share it with each other
// (ReadLock). One word holds the readers and the writer's claim, so either
// side's uncontended path is one atomic operation to take and one to give
// back; a writer that waits keeps new readers out, so a stream of reads
// cannot hold it back. Waiters spin briefly while nobody sleeps, else sleep
// on futex words at once; a leaving holder makes a system call only when a
// sleeper is registered.
//
// Reads of a number take no lock at all: a value reader only marks its
// presence in its own slot and checks that no holder may change the tree's
// shape (EnterValueRead). Every exclusive hold may do so (lock() raises the
// shape flag with its claim and waits for the value readers inside to
// leave), except a hold taken with LockValues, which writes numbers in place
// of numbers of the same kind and renews stamps only; such a hold calls
// RaiseStructure before it does anything else. Number slots are read and
// written as atomics.
//
// The commonest such write, a number set over a number, takes a word of its
// own (TryLockNumber) while nobody holds the lock or reads under it, and gives
// it back with a plain store. Every other holder and shared reader waits for
// that word after its own claim: both sides claim first and look at the
// other's word after, so one of them always sees the other.
class VQTreeLock {
public:
    VQTreeLock() = default;
    VQTreeLock(const VQTreeLock&) = delete;
    VQTreeLock& operator=(const VQTreeLock&) = delete;

    void lock() {
        const void* self = ThisThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_nDepth;
            RaiseStructure();
            return;
        }
        uint32_t free = 0;
        if (!m_state.compare_exchange_strong(free, kWriter | kShape, std::memory_order_seq_cst,
                                             std::memory_order_relaxed))
            lockSlow(kShape);
        m_owner.store(self, std::memory_order_relaxed);
        m_nDepth = 1;
        waitForNumberWriter();
        drainValueReaders();
    }
    void unlock() {
        if (--m_nDepth > 0) return;
        m_bStructure = false;
        m_owner.store(nullptr, std::memory_order_relaxed);
        const uint32_t was = m_state.fetch_and(~(kWriter | kShape | kReadersWait | kWritersWait),
                                               std::memory_order_acq_rel);
        if (was & (kReadersWait | kWritersWait)) wakeWaiters(was);
    }

    // Exclusive use that leaves the tree's shape alone (value readers go on);
    // given back with unlock().
    void LockValues() {
        const void* self = ThisThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_nDepth;
            return;
        }
        uint32_t free = 0;
        if (!m_state.compare_exchange_strong(free, kWriter, std::memory_order_seq_cst,
                                             std::memory_order_relaxed))
            lockSlow(0);
        m_owner.store(self, std::memory_order_relaxed);
        m_nDepth = 1;
        waitForNumberWriter();
    }
    // LockValues when nobody holds the lock or this thread does; false otherwise.
    bool TryLockValues() {
        const void* self = ThisThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_nDepth;
            return true;
        }
        uint32_t free = 0;
        if (!m_state.compare_exchange_strong(free, kWriter, std::memory_order_seq_cst,
                                             std::memory_order_relaxed))
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_nDepth = 1;
        waitForNumberWriter();
        return true;
    }
    // LockValues for a thread inside a value read (EnterValueRead), which
    // must not sleep: a holder that may change the shape waits for it to
    // leave. Spins a while; false when that holder is there or the wait grows
    // long (then leave the value read and take LockValues).
    bool LockValuesInsideRead();

    // The number writer's word: true when this thread may set a number over
    // a number of the same kind (as under LockValues) and renew stamps; false,
    // with nothing taken, when another number writer has it, or anybody
    // holds the lock or reads under it (this thread too): then take
    // LockValues. Nothing else may be done meanwhile; UnlockNumber gives it back.
    bool TryLockNumber() {
        uint32_t free = 0;
        if (!m_numberWriter.compare_exchange_strong(free, 1, std::memory_order_seq_cst,
                                                    std::memory_order_relaxed))
            return false;
        if (m_state.load(std::memory_order_seq_cst) == 0) return true;
        m_numberWriter.store(0, std::memory_order_release);
        return false;
    }
    void UnlockNumber() { m_numberWriter.store(0, std::memory_order_release); }
    // The holder may now change anything: value readers inside leave first,
    // new ones take the shared lock instead.
    void RaiseStructure() {
        if (m_bStructure) return;
        m_state.fetch_or(kShape, std::memory_order_seq_cst);
        drainValueReaders();
    }

    // Shared use for a read that changes nothing (not even a stamp or an
    // access count) and calls nothing outside the tree. False when this
    // thread holds the lock already: the read then runs under that hold.
    bool ReadLock() {
        if (m_owner.load(std::memory_order_relaxed) == ThisThreadTag()) return false;
        if (m_state.fetch_add(1, std::memory_order_seq_cst) & kWriter) readLockSlow();
        waitForNumberWriter();
        return true;
    }
    void ReadUnlock() {
        const uint32_t was = m_state.fetch_sub(1, std::memory_order_acq_rel);
        // the last reader lets a sleeping writer in
        if ((was & kDrainWait) && (was & kReaders) == 1) wakeDrainer();
    }

    // A value read without the lock: true when the tree's shape holds until
    // LeaveValueRead; false (nothing to give back) when a holder may change
    // it (this thread's own hold too) or no slot was free: then take ReadLock.
    bool EnterValueRead() {
        int32_t index = t_nReaderIndex;
        if (index < 0 && (index = AssignReaderIndex()) < 0) return false;
        return enterValueRead(index);
    }
    // The same for a thread that has its slot already (false before: nothing
    // to give back), without a call.
    bool EnterValueReadInOwnSlot() {
        const int32_t index = t_nReaderIndex;
        return index >= 0 && enterValueRead(index);
    }
    void LeaveValueRead() { m_readers[t_nReaderIndex].nInside.store(0, std::memory_order_release); }

private:
    bool enterValueRead(int32_t index) {
        std::atomic<uint32_t>& inside = m_readers[index].nInside;
        // the exchange orders the mark before the flag's read (the holder
        // raises the flag before it reads the marks)
        inside.exchange(1, std::memory_order_seq_cst);
        if (m_state.load(std::memory_order_seq_cst) & kShape) {
            inside.store(0, std::memory_order_release);
            return false;
        }
        return true;
    }

    static constexpr uint32_t kWriter = 0x80000000u;       // held or claimed by a writer
    static constexpr uint32_t kWritersWait = 0x40000000u;  // writers sleep on m_writerTurn
    static constexpr uint32_t kReadersWait = 0x20000000u;  // readers sleep on the word
    static constexpr uint32_t kDrainWait = 0x10000000u;    // the writer sleeps on m_drainTurn
    static constexpr uint32_t kShape = 0x08000000u;        // the writer may change the shape
    static constexpr uint32_t kReaders = 0x07FFFFFFu;      // readers inside or coming in

    void lockSlow(uint32_t shape);  // shape: kShape or 0, set with the claim
    void readLockSlow();
    void wakeWaiters(uint32_t was);
    void wakeDrainer();
    void drainValueReaders();
    // After a claim of the state word: a number writer that took its word
    // before the claim finishes first.
    void waitForNumberWriter() {
        if (m_numberWriter.load(std::memory_order_seq_cst)) waitForNumberWriterSlow();
    }
    void waitForNumberWriterSlow();
    static constexpr int kSpinRounds = 32;         // pauses before sleeping while nobody sleeps
    static constexpr int kInsideReadRounds = 256;  // pauses of LockValuesInsideRead

    template <class Ready>
    bool spinFor(Ready ready);
    void sleepOn(std::atomic<uint32_t>& word, uint32_t value);

    std::atomic<uint32_t> m_state{0};
    std::atomic<uint32_t> m_numberWriter{0};  // 1 while a number writer holds it
    // Writers wait on their own words, so a writer leaving wakes one writer,
    // not every reader and writer.
    std::atomic<uint32_t> m_writerTurn{0};
    std::atomic<uint32_t> m_drainTurn{0};
    std::atomic<const void*> m_owner{nullptr};  // the holder's ThisThreadTag
    int m_nDepth = 0;                           // only touched by the owner
    bool m_bStructure = false;                  // the owner raised the shape flag
    // Waiters' own counts, on a line of their own: only the slow paths touch it.
    struct alignas(64) Waits {
        std::atomic<uint32_t> nAsleep{0};         // threads in a futex wait
        std::atomic<uint32_t> nWritersAsleep{0};  // writers sleeping or about to
    } m_waits;
    struct alignas(128) ReaderSlot {
        std::atomic<uint32_t> nInside{0};  // 1 while its thread reads a value
    };
    ReaderSlot m_readers[VQ_READER_SLOTS];
};

// Holds nothing, or a value read's presence (see VQTreeLock::EnterValueRead).
class VQValueReadGuard {
public:
    explicit VQValueReadGuard(VQTreeLock& lock) : m_lock(lock), m_bInside(lock.EnterValueRead()) {}
    ~VQValueReadGuard() {
        if (m_bInside) m_lock.LeaveValueRead();
    }
    VQValueReadGuard(const VQValueReadGuard&) = delete;
    VQValueReadGuard& operator=(const VQValueReadGuard&) = delete;
    explicit operator bool() const { return m_bInside; }

private:
    VQTreeLock& m_lock;
    bool m_bInside;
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

// Inline and constant-initialized: every tree call takes it, with no check
// that it was made.
extern constinit VQTreeLock g_TreeLock;
inline VQTreeLock& TreeLock() {
    return g_TreeLock;
}

// The first tree constructed is the main tree (it refuses to create data nodes below "Datas").
CVQTree* MainTree();
void RegisterTree(CVQTree* tree);
void UnregisterTree(CVQTree* tree);

// Next change stamp: 1 after 2,147,483,647 (and the wrapped flag is set).
int32_t NextStamp();

// Test support: counters back to 0, flags off; with no tree alive the paging
// store forgets its pages too. Trees alive keep their content.
void ResetTreeStateForTests();
