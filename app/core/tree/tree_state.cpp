#include "app/core/tree/tree_state.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <mutex>

#include "app/core/tree/tree_paging.h"

namespace {

std::atomic<CVQTree*> g_mainTree{nullptr};

// Waits until a word another thread holds for a short moment is 0: a few
// pauses, then yields, in case that thread was preempted.
template <class Word>
void WaitWhileHeld(const std::atomic<Word>& word, int spinRounds) {
    for (int round = 0; word.load(std::memory_order_seq_cst); ++round) {
        if (round < spinRounds) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

// Reader indexes: taken by a thread on its first value read, given back when
// it ends. The count in use only covers taken indexes, so a holder that
// waits for value readers reads no more slots than there are reading threads.
std::mutex g_indexLock;
bool g_indexTaken[VQ_READER_SLOTS];  // under g_indexLock
std::atomic<int32_t> g_nIndexesInUse{0};

struct ReaderIndexRelease {
    ~ReaderIndexRelease() {
        if (t_nReaderIndex < 0) return;
        std::lock_guard guard(g_indexLock);
        g_indexTaken[t_nReaderIndex] = false;
        t_nReaderIndex = -1;
        int32_t used = g_nIndexesInUse.load();
        while (used > 0 && !g_indexTaken[used - 1]) --used;
        g_nIndexesInUse.store(used);
    }
};

}  // namespace

thread_local constinit int32_t t_nReaderIndex = -1;
thread_local constinit char t_cThreadTag = 0;
constinit VQTreeLock g_TreeLock;
VQShapeState g_Shape;

int32_t AssignReaderIndex() {
    if (t_nReaderIndex >= 0) return t_nReaderIndex;
    std::lock_guard guard(g_indexLock);
    for (int32_t i = 0; i < VQ_READER_SLOTS; ++i) {
        if (g_indexTaken[i]) continue;
        g_indexTaken[i] = true;
        // counted before the first mark (see drainValueReaders)
        if (g_nIndexesInUse.load() < i + 1) g_nIndexesInUse.store(i + 1);
        thread_local ReaderIndexRelease release;
        (void)release;
        t_nReaderIndex = i;
        return i;
    }
    return -1;
}

int32_t ReaderIndexesInUse() {
    return g_nIndexesInUse.load();
}

alignas(64) constinit VQTreeCounters g_TreeCounters;

namespace {

void futexWake(std::atomic<uint32_t>& word, int32_t count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

// Sleeps while the word is value; returns at once when it is not (nothing is missed).
void futexWait(std::atomic<uint32_t>& word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
            nullptr, 0);
}

}  // namespace

// Every sleeper registers with an atomic read-modify-write of the state after
// reading its turn word; whoever then clears or passes the registration bumps
// that turn word, so a sleeper either sees the bump or is woken by it.
void VQTreeLock::wakeWaiters(uint32_t was) {
    if (was & kWritersWait) {
        m_writerTurn.fetch_add(1);
        futexWake(m_writerTurn, 1);
    }
    if (was & kReadersWait) futexWake(m_state, INT32_MAX);
}

void VQTreeLock::wakeDrainer() {
    m_drainTurn.fetch_add(1);
    futexWake(m_drainTurn, 1);
}

// How long a waiter spins. While nobody sleeps, the holder is usually one
// tree call from leaving and a short spin is cheaper than a sleep and a
// wake-up. Once others sleep the lock is a queue: a spinner would only take
// the lock from the thread that just left it and still has the tree's lines in
// its cache (every hand-over to another core costs the lines the call
// touches), so it sleeps at once and the running thread goes on.
template <class Ready>
bool VQTreeLock::spinFor(Ready ready) {
    for (int i = 0; i < kSpinRounds; ++i) {
        if (ready(m_state.load(std::memory_order_acquire))) return true;
        if (m_waits.nAsleep.load(std::memory_order_relaxed)) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return false;
}

void VQTreeLock::sleepOn(std::atomic<uint32_t>& word, uint32_t value) {
    m_waits.nAsleep.fetch_add(1, std::memory_order_relaxed);
    futexWait(word, value);
    m_waits.nAsleep.fetch_sub(1, std::memory_order_relaxed);
}

void VQTreeLock::lockSlow(uint32_t shape) {
    for (;;) {
        uint32_t s = m_state.load(std::memory_order_acquire);
        if (!(s & kWriter)) {
            // writers still asleep need this one's leaving to wake the next
            const uint32_t registered =
                m_waits.nWritersAsleep.load(std::memory_order_relaxed) ? kWritersWait : 0;
            if (m_state.compare_exchange_weak(s, s | kWriter | registered | shape,
                                              std::memory_order_seq_cst, std::memory_order_relaxed))
                break;
            continue;
        }
        if (spinFor([](uint32_t v) { return !(v & kWriter); })) continue;
        // counted before registering, so a writer taking the lock meanwhile
        // registers this one for its own leaving
        m_waits.nWritersAsleep.fetch_add(1);
        const uint32_t turn = m_writerTurn.load();
        if (m_state.fetch_or(kWritersWait) & kWriter) sleepOn(m_writerTurn, turn);
        m_waits.nWritersAsleep.fetch_sub(1);
    }
    // claimed: the readers inside finish first, and no new one comes in
    if (!(m_state.load(std::memory_order_acquire) & kReaders)) return;
    if (!spinFor([](uint32_t v) { return !(v & kReaders); })) {
        for (;;) {
            const uint32_t turn = m_drainTurn.load();
            if (!(m_state.fetch_or(kDrainWait) & kReaders)) break;
            sleepOn(m_drainTurn, turn);
        }
        m_state.fetch_and(~kDrainWait, std::memory_order_relaxed);
    }
}

// The shape flag is raised (in the state word) before the marks are read, and
// a value reader marks itself before it reads the word (both in one total
// order): a reader this holder does not see inside sees the flag and takes
// the shared lock.
void VQTreeLock::drainValueReaders() {
    m_bStructure = true;
    const int32_t slots = ReaderIndexesInUse();
    // a value read is a short walk: wait it out
    for (int32_t i = 0; i < slots; ++i) WaitWhileHeld(m_readers[i].nInside, kSpinRounds);
}

// A number writer holds its word only for one set and its stamps, and waits
// for nobody meanwhile.
void VQTreeLock::waitForNumberWriterSlow() {
    WaitWhileHeld(m_numberWriter, kSpinRounds);
}

bool VQTreeLock::LockValuesInsideRead() {
    const void* self = ThisThreadTag();
    for (int round = 0; round < kInsideReadRounds; ++round) {
        uint32_t free = 0;
        if (m_state.load(std::memory_order_relaxed) == 0 &&
            m_state.compare_exchange_weak(free, kWriter, std::memory_order_seq_cst,
                                          std::memory_order_relaxed)) {
            m_owner.store(self, std::memory_order_relaxed);
            m_nDepth = 1;
            waitForNumberWriter();
            return true;
        }
        if (m_state.load(std::memory_order_relaxed) & kShape) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return false;
}

void VQTreeLock::readLockSlow() {
    for (;;) {
        ReadUnlock();  // step back while the writer works
        for (;;) {
            if (spinFor([](uint32_t v) { return !(v & kWriter); })) break;
            const uint32_t s = m_state.fetch_or(kReadersWait);
            if (!(s & kWriter)) break;
            sleepOn(m_state, s | kReadersWait);
        }
        if (!(m_state.fetch_add(1, std::memory_order_seq_cst) & kWriter)) return;
    }
}

CVQTree* MainTree() {
    return g_mainTree.load(std::memory_order_acquire);
}

void RegisterTree(CVQTree* tree) {
    CVQTree* none = nullptr;
    g_mainTree.compare_exchange_strong(none, tree);
}

void UnregisterTree(CVQTree* tree) {
    CVQTree* self = tree;
    g_mainTree.compare_exchange_strong(self, nullptr);
}

int32_t NextStamp() {
    auto& c = TreeCounters();
    int32_t stamp = c.nStamp.load(std::memory_order_relaxed);
    if (stamp >= std::numeric_limits<int32_t>::max()) {
        stamp = 1;
        c.bWrapped = true;
    } else {
        ++stamp;
    }
    c.nStamp.store(stamp, std::memory_order_relaxed);
    return stamp;
}

void ResetTreeStateForTests() {
    std::lock_guard guard(TreeLock());
    auto& c = TreeCounters();
    c.nStamp = 0;
    c.bWrapped = false;
    c.nRenewedAfterWrap = 0;
    c.nAllocFailures = 0;
    c.nReadCorruption = 0;
    c.nWriteErrors = 0;
    c.bStampsOnRead = false;
    if (!MainTree()) VQPagingStore::Instance().ResetForTests();
}
