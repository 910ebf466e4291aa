#pragma once
// The adaptive Huffman code tree of the chunk coder. Nodes are kept in
// frequency order (sibling property); symbol c is the leaf value T + c.

#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/data/lzhuf_tables.h"

class AdaptiveCodeTree {
public:
    // Every symbol at frequency 1, internal nodes built pairwise.
    void ResetCodeTree();
    // Counts one occurrence of symbol c, rebuilding first at the ceiling.
    inline void CountSymbol(int c);

    // Node position that holds symbol c.
    int leafOf(int c) const { return parent_[lzhuf::T + c]; }
    int parentOf(int node) const { return parent_[node]; }
    int childOf(int node) const { return child_[node]; }
    uint32_t frequencyOf(int node) const { return freq_[node]; }

protected:
    void RebuildCodeTree();
    inline void countFrom(int node);
    // The last position whose frequency is below k, for a node whose count
    // k - 1 equals its right neighbour's.
    inline int lastBelow(int node, uint32_t k) const;
    // Two nodes trade the subtrees below them: their children, and those
    // children's parents (a pair of siblings, or one leaf).
    void tradeSubtrees(int node, int l) {
        using lzhuf::T;
        const int i = child_[node];
        const int j = child_[l];
        parent_[i] = l;
        parent_[i + (i < T)] = l;
        parent_[j] = node;
        parent_[j + (j < T)] = node;
        child_[l] = i;
        child_[node] = j;
    }

    // Sorted by position; freq_[T] is a sentinel above every real frequency
    // (the slots after it let the search read sixteen at a time; the
    // decoder keeps idle counts there). Counts stay at most kMaxFreq, so 16
    // bits hold them.
    std::array<uint16_t, lzhuf::T + 17> freq_{};
    std::array<int32_t, lzhuf::T + lzhuf::kSymbols> parent_{};
    std::array<int32_t, lzhuf::T> child_{};
};

// Each level of the path to the root gains one; a node that now outweighs
// its right neighbour first trades places with the last node of its old
// frequency, which keeps the positions in frequency order.
inline int AdaptiveCodeTree::lastBelow(int node, uint32_t k) const {
#if defined(__SSE2__)
    // Unsigned 16-bit counts, compared as signed once their top bit flips.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i below = _mm_xor_si128(_mm_set1_epi16(static_cast<short>(k - 1)), flip);
    for (int j = node + 2;; j += 16) {
        const auto* at = reinterpret_cast<const __m128i*>(freq_.data() + j);
        const __m128i low = _mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128(at), flip), below);
        const __m128i high = _mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128(at + 1), flip), below);
        const int above = _mm_movemask_epi8(_mm_packs_epi16(low, high));
        if (above != 0) return j + std::countr_zero(static_cast<unsigned>(above)) - 1;
    }
#else
    int l = node + 1;
    while (k > freq_[l + 1]) ++l;
    return l;
#endif
}

inline void AdaptiveCodeTree::countFrom(int node) {
    using lzhuf::T;
    do {
        const uint32_t k = freq_[node] + 1;
        if (k > freq_[node + 1]) {
            const int l = lastBelow(node, k);
            freq_[node] = k - 1;
            freq_[l] = k;
            tradeSubtrees(node, l);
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
