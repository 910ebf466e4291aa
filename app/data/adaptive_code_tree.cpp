#include "app/data/adaptive_code_tree.h"

#include <algorithm>

using lzhuf::kMaxFreq;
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

// Keeps the sibling property after freq_[node] grew: the node trades places
// with the last node whose frequency is still lower.
void AdaptiveCodeTree::exchangeWithLastLower(int& node) {
    const uint32_t k = freq_[node];
    int l = node + 1;
    if (k <= freq_[l]) return;
    while (k > freq_[++l]) {
    }
    --l;
    freq_[node] = freq_[l];
    freq_[l] = k;
    const int i = child_[node];
    parent_[i] = l;
    if (i < T) parent_[i + 1] = l;
    const int j = child_[l];
    child_[l] = i;
    parent_[j] = node;
    if (j < T) parent_[j + 1] = node;
    child_[node] = j;
    node = l;
}

void AdaptiveCodeTree::CountSymbol(int c) {
    if (freq_[R] == kMaxFreq) RebuildCodeTree();
    int node = parent_[c + T];
    do {
        ++freq_[node];
        exchangeWithLastLower(node);
        node = parent_[node];
    } while (node != 0);
}
