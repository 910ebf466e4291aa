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
    inline void CountSymbol(int c);

    // Follows the code from the root (`nextBit()` yields 0 or 1 per level)
    // and counts the symbol reached, which it returns.
    template <class NextBit>
    [[gnu::always_inline]] inline int TakeSymbol(NextBit&& nextBit);

    // Node position that holds symbol c.
    int leafOf(int c) const { return parent_[lzhuf::T + c]; }
    int parentOf(int node) const { return parent_[node]; }
    int childOf(int node) const { return child_[node]; }
    uint32_t frequencyOf(int node) const { return freq_[node]; }

private:
    void RebuildCodeTree();
    inline void countFrom(int node);

    // Sorted by position; freq_[T] is a sentinel above every real frequency.
    std::array<uint32_t, lzhuf::T + 1> freq_{};
    std::array<int32_t, lzhuf::T + lzhuf::kSymbols> parent_{};
    std::array<int32_t, lzhuf::T> child_{};
};

// Each level of the path to the root gains one; a node that now outweighs
// its right neighbour first trades places with the last node of its old
// frequency, which keeps the positions in frequency order.
inline void AdaptiveCodeTree::countFrom(int node) {
    using lzhuf::T;
    do {
        const uint32_t k = freq_[node] + 1;
        if (k > freq_[node + 1]) {
            int l = node + 1;
            while (k > freq_[l + 1]) ++l;
            freq_[node] = k - 1;
            freq_[l] = k;
            const int i = child_[node];
            const int j = child_[l];
            parent_[i] = l;
            parent_[i + (i < T)] = l;
            parent_[j] = node;
            parent_[j + (j < T)] = node;
            child_[l] = i;
            child_[node] = j;
            node = l;
        } else {
            freq_[node] = k;
        }
        node = parent_[node];
    } while (node != 0);
}

inline void AdaptiveCodeTree::CountSymbol(int c) {
    if (freq_[lzhuf::R] == lzhuf::kMaxFreq) RebuildCodeTree();
    countFrom(parent_[c + lzhuf::T]);
}

// Until the first exchange the path to the root is the one just walked down,
// so those levels need no chain of parent look-ups.
template <class NextBit>
[[gnu::always_inline]] inline int AdaptiveCodeTree::TakeSymbol(NextBit&& nextBit) {
    using lzhuf::R;
    using lzhuf::T;
    int path[T];
    int depth = 0;
    int next = child_[R];
    while (next < T) {
        const int node = next + nextBit();
        path[depth++] = node;
        next = child_[node];
    }
    const int c = next - T;
    if (freq_[R] == lzhuf::kMaxFreq) {
        RebuildCodeTree();
        countFrom(parent_[next]);
        return c;
    }
    while (depth > 0) {
        const int node = path[--depth];
        const uint32_t k = freq_[node] + 1;
        if (k > freq_[node + 1]) {
            countFrom(node);
            return c;
        }
        freq_[node] = k;
    }
    ++freq_[R];  // the root is last and never trades places
    return c;
}
