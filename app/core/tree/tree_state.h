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

// The lock of every tree operation. Recursive (a tree call may run inside
// another); the owner check is one atomic read, which keeps the uncontended
// path of every TreeCall short.
class VQTreeLock {
public:
    void lock() {
        const std::thread::id self = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_nDepth;
            return;
        }
        m_mutex.lock();
        m_owner.store(self, std::memory_order_relaxed);
        m_nDepth = 1;
    }
    void unlock() {
        if (--m_nDepth > 0) return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_nDepth = 0;  // only touched by the owner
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
