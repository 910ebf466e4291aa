#include "app/core/tree/tree_state.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "app/core/tree/tree_paging.h"

namespace {

std::atomic<CVQTree*> g_mainTree{nullptr};

}  // namespace

VQTreeCounters& TreeCounters() {
    static VQTreeCounters counters;
    return counters;
}

void VQTreeLock::wakeAll() {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAKE_PRIVATE, INT32_MAX,
            nullptr, nullptr, 0);
}

void VQTreeLock::waitWhile(uint32_t value) {
    // returns at once when the word is no longer value (nothing is missed)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAIT_PRIVATE, value, nullptr,
            nullptr, 0);
}

// A holder leaves within a tree call's time: a short spin is cheaper than
// sleeping, unless the holder itself waits for a core.
template <class Ready>
bool VQTreeLock::spinFor(Ready ready) {
    for (int i = 0; i < 64; ++i) {
        if (ready(m_state.load(std::memory_order_relaxed))) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return false;
}

void VQTreeLock::lockSlow() {
    for (;;) {
        uint32_t s = m_state.load(std::memory_order_relaxed);
        if (!(s & kWriter)) {
            if (m_state.compare_exchange_weak(s, s | kWriter, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                break;
            continue;
        }
        if (spinFor([](uint32_t v) { return !(v & kWriter); })) continue;
        if (!(s & kWritersWait) &&
            !m_state.compare_exchange_weak(s, s | kWritersWait, std::memory_order_relaxed))
            continue;
        waitWhile(s | kWritersWait);
    }
    // claimed: the readers inside finish first, and no new one comes in
    if (!(m_state.load(std::memory_order_acquire) & kReaders)) return;
    spinFor([](uint32_t v) { return !(v & kReaders); });
    for (;;) {
        uint32_t s = m_state.load(std::memory_order_acquire);
        if (!(s & kReaders)) break;
        if (!(s & kDrainWait) &&
            !m_state.compare_exchange_weak(s, s | kDrainWait, std::memory_order_relaxed))
            continue;
        waitWhile(s | kDrainWait);
    }
    m_state.fetch_and(~kDrainWait, std::memory_order_relaxed);
}

void VQTreeLock::readLockSlow() {
    for (;;) {
        ReadUnlock();  // step back while the writer works
        for (;;) {
            uint32_t s = m_state.load(std::memory_order_relaxed);
            if (!(s & kWriter)) break;
            if (spinFor([](uint32_t v) { return !(v & kWriter); })) break;
            if (!(s & kReadersWait) &&
                !m_state.compare_exchange_weak(s, s | kReadersWait, std::memory_order_relaxed))
                continue;
            waitWhile(s | kReadersWait);
        }
        if (!(m_state.fetch_add(1, std::memory_order_acquire) & kWriter)) return;
    }
}

VQTreeLock& TreeLock() {
    static VQTreeLock lock;
    return lock;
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
