#pragma once
// Seven fresh data trees with the twelve call contexts over them, for the
// places where no application owns the trees: tests, benchmarks and tools.

#include <array>
#include <memory>

#include "app/core/call_context.h"
#include "app/core/tree/tree_object.h"

class CVQContextTrees {
public:
    CVQContextTrees();
    CVQContextTrees(const CVQContextTrees&) = delete;
    CVQContextTrees& operator=(const CVQContextTrees&) = delete;

    CVQCallContexts* Contexts() { return m_pContexts.get(); }
    IVQTree* Tree(int32_t index) { return m_Trees[static_cast<size_t>(index)].get(); }

private:
    std::array<std::unique_ptr<CVQTree>, CVQCallContexts::kTrees> m_Trees;
    CVQEmptyTree m_Empty;
    std::unique_ptr<CVQCallContexts> m_pContexts;
};
