#pragma once
// The adaptive Huffman code tree of the chunk coder. Nodes are kept in
// frequency order (sibling property); symbol c is the leaf value T + c.

#include <array>
#include <cstdint>

#include "app/data/lzhuf_tables.h"

class AdaptiveCodeTree {
public:
    // Every symbol at frequency 1, internal nodes built pairwise.
    void ResetCodeTree();
    // Counts one occurrence of symbol c, rebuilding first at the ceiling.
    void CountSymbol(int c);

    // Node position that holds symbol c.
    int leafOf(int c) const { return parent_[lzhuf::T + c]; }
    int parentOf(int node) const { return parent_[node]; }
    int childOf(int node) const { return child_[node]; }

private:
    void RebuildCodeTree();
    void exchangeWithLastLower(int& node);

    std::array<uint32_t, lzhuf::T + 1> freq_{};
    std::array<int32_t, lzhuf::T + lzhuf::kSymbols> parent_{};
    std::array<int32_t, lzhuf::T> child_{};
};
