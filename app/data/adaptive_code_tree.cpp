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
// order. Moves are counted in elements (not bytes) on 32-bit arrays.
void AdaptiveCodeTree::RebuildCodeTree() {
    int j = 0;
    for (int i = 0; i < T; ++i) {
        if (child_[i] >= T) {
            freq_[j] = (freq_[i] + 1) / 2;
            child_[j] = child_[i];
            ++j;
        }
    }
    for (int i = 0, node = kSymbols; node < T; i += 2, ++node) {
        const uint32_t f = freq_[i] + freq_[i + 1];
        int k = node - 1;
        while (f < freq_[k]) --k;
        ++k;
        std::copy_backward(freq_.begin() + k, freq_.begin() + node, freq_.begin() + node + 1);
        std::copy_backward(child_.begin() + k, child_.begin() + node, child_.begin() + node + 1);
        freq_[k] = f;
        child_[k] = i;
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
