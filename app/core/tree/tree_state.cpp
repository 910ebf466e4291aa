#include "app/core/tree/tree_state.h"

#include <limits>

#include "app/core/tree/tree_paging.h"

namespace {

std::atomic<CVQTree*> g_mainTree{nullptr};

}  // namespace

VQTreeCounters& TreeCounters() {
    static VQTreeCounters counters;
    return counters;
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
