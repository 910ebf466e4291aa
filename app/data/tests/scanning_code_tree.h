#pragma once
// Reference models of the chunk coder for tests: the code tree and the
// decoder as first written, one bit and one linear scan at a time. The fast
// paths must behave exactly like them, since every stored block was coded
// with this model.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/data/lzhuf_tables.h"

namespace testdata {

// After each increment a linear scan finds the last node still below the
// new count.
struct ScanningTree {
    uint32_t freq[lzhuf::T + 1];
    int parent[lzhuf::T + lzhuf::kSymbols];
    int child[lzhuf::T];

    void reset() {
        using namespace lzhuf;
        for (int i = 0; i < kSymbols; ++i) {
            freq[i] = 1;
            child[i] = i + T;
            parent[i + T] = i;
        }
        for (int i = 0, j = kSymbols; j <= R; i += 2, ++j) {
            freq[j] = freq[i] + freq[i + 1];
            child[j] = i;
            parent[i] = parent[i + 1] = j;
        }
        freq[T] = 0xFFFF;
        parent[R] = 0;
    }
    void rebuild() {
        using namespace lzhuf;
        int j = 0;
        for (int i = 0; i < T; ++i) {
            if (child[i] >= T) {
                freq[j] = (freq[i] + 1) / 2;
                child[j] = child[i];
                ++j;
            }
        }
        for (int i = 0, node = kSymbols; node < T; i += 2, ++node) {
            const uint32_t f = freq[i] + freq[i + 1];
            int k = node - 1;
            while (f < freq[k]) --k;
            ++k;
            for (int m = node; m > k; --m) {
                freq[m] = freq[m - 1];
                child[m] = child[m - 1];
            }
            freq[k] = f;
            child[k] = i;
        }
        for (int i = 0; i < T; ++i) {
            const int k = child[i];
            parent[k] = i;
            if (k < T) parent[k + 1] = i;
        }
    }
    void count(int c) {
        using namespace lzhuf;
        if (freq[R] == kMaxFreq) rebuild();
        int node = parent[c + T];
        do {
            const uint32_t k = ++freq[node];
            int l = node + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                --l;
                freq[node] = freq[l];
                freq[l] = k;
                const int i = child[node];
                parent[i] = l;
                if (i < T) parent[i + 1] = l;
                const int j = child[l];
                child[l] = i;
                parent[j] = node;
                if (j < T) parent[j + 1] = node;
                child[node] = j;
                node = l;
            }
            node = parent[node];
        } while (node != 0);
    }
};

// Decodes `count` bytes; past the end of the input bits read as zero.
// Returns whether more bits were taken than the input holds.
inline bool referenceDecode(const std::vector<uint8_t>& in, size_t count,
                            std::vector<uint8_t>& out) {
    using namespace lzhuf;
    ScanningTree tree;
    tree.reset();
    size_t taken = 0;
    auto bit = [&] {
        const size_t byte = taken / 8;
        const int value = byte < in.size() ? (in[byte] >> (7 - taken % 8)) & 1 : 0;
        ++taken;
        return value;
    };
    std::vector<uint8_t> window(N, 0);
    int r = N - F;
    uint8_t previous = 0;
    out.clear();
    auto emit = [&](uint8_t c) {
        window[r] = c;
        r = (r + 1) & (N - 1);
        previous = static_cast<uint8_t>(previous + c);
        out.push_back(previous);
    };
    while (out.size() < count) {
        int c = tree.child[R];
        while (c < T) c = tree.child[c + bit()];
        c -= T;
        tree.count(c);
        if (c < 256) {
            emit(static_cast<uint8_t>(c));
            continue;
        }
        int i = 0;
        for (int k = 0; k < 8; ++k) i = (i << 1) | bit();
        const int upper = kPositionTables.decodeCode[i] << 6;
        for (int extra = kPositionTables.decodeLength[i] - 2; extra > 0; --extra)
            i = (i << 1) | bit();
        const int from = r - (upper | (i & 0x3F)) - 1;
        for (int k = 0; k < c - 255 + kThreshold && out.size() < count; ++k)
            emit(window[(from + k) & (N - 1)]);
    }
    return taken > in.size() * 8;
}

}  // namespace testdata
