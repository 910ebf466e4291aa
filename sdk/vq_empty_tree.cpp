#include <atomic>

#include "sdk/vq_tree.h"

namespace {

CVQEmptyTree g_emptyTree;
std::atomic<IVQTree*> g_currentEmptyTree{&g_emptyTree};

}  // namespace

IVQTree* VQGetEmptyTree() {
    return g_currentEmptyTree.load(std::memory_order_relaxed);
}

void VQSetEmptyTree(IVQTree* tree) {
    g_currentEmptyTree.store(tree ? tree : &g_emptyTree);
}
