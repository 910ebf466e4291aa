#include "app/core/context_trees.h"

CVQContextTrees::CVQContextTrees() {
    std::array<IVQTree*, CVQCallContexts::kTrees> trees{};
    for (size_t i = 0; i < m_Trees.size(); ++i) {
        m_Trees[i] = std::make_unique<CVQTree>();
        trees[i] = m_Trees[i].get();
    }
    m_pContexts = std::make_unique<CVQCallContexts>(trees, &m_Empty);
}
