#include "app/data/adaptive_code_tree.h"

#include <algorithm>

using lzhuf::kSymbols;
using lzhuf::R;
using lzhuf::T;

void AdaptiveCodeTree::ResetCodeTree() {
    for (int i = 0; i < kSymbols; ++i) {
        freq_[i] = 1;
        child_[i] = i + T;
        parent_[i + T] = i;
    }
    for (int i = 0, j = kSymbols; j <= R; i += 2, ++j) {
        freq_[j] = freq_[i] + freq_[i + 1];
        child_[j] = i;
        parent_[i] = parent_[i + 1] = j;
    }
    freq_[T] = 0xFFFF;  // sentinel above every real frequency
    parent_[R] = 0;
}

// Halves the leaf frequencies and rebuilds the internal nodes in frequency
// order. Each internal node is the sum of the next two positions and goes
// after every node of its count or less: as the sums only grow, the positions
// are the leaves in their order merged with the internal nodes in theirs, a
// leaf first where the counts are equal. A node's two children lie before
// it, so its sum is known by the time its place comes.
void AdaptiveCodeTree::RebuildCodeTree() {
    std::array<uint16_t, kSymbols> leafFreq;
    std::array<int32_t, kSymbols> leafChild;
    int leaves = 0;
    for (int i = 0; i < T; ++i) {
        if (child_[i] >= T) {
            leafFreq[leaves] = static_cast<uint16_t>((freq_[i] + 1) / 2);
            leafChild[leaves] = child_[i];
            ++leaves;
        }
    }
    int leaf = 0;
    int internal = 0;  // the next internal node, parent of positions 2 internal and 2 internal + 1
    for (int p = 0; p < T; ++p) {
        if (internal < kSymbols - 1 && 2 * internal + 1 < p) {
            const uint32_t f = uint32_t{freq_[2 * internal]} + freq_[2 * internal + 1];
            if (leaf == kSymbols || f < leafFreq[leaf]) {
                freq_[p] = static_cast<uint16_t>(f);
                child_[p] = 2 * internal;
                ++internal;
                continue;
            }
        }
        freq_[p] = leafFreq[leaf];
        child_[p] = leafChild[leaf];
        ++leaf;
    }
    for (int i = 0; i < T; ++i) {
        const int k = child_[i];
        if (k >= T) {
            parent_[k] = i;
        } else {
            parent_[k] = parent_[k + 1] = i;
        }
    }
}
