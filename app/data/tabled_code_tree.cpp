#include "app/data/tabled_code_tree.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using lzhuf::R;
using lzhuf::T;

void TabledCodeTree::Reset() {
    std::fill(std::begin(runEnd_), std::end(runEnd_), int16_t{0});
    ResetCodeTree();
    fillTable();
}

void TabledCodeTree::fillTable() {
    ++tableWrites_;
    for (int i = 0; i < kTableBits; ++i) {
        freq_[kIdle + 2 * i] = 0;
        freq_[kIdle + 2 * i + 1] = 0xFFFF;
    }
    std::fill(std::begin(depth_), std::end(depth_), kUntracked);
    depth_[R] = 0;
    first_[R] = 0;
    uint16_t path[kTableBits] = {};
    fillBelow(R, 0, 0, path);
}

// node lies at `depth`, its code's entries start at `first` and path[0 ..
// depth - 1] (of kTableBits slots) leads to it. A leaf or a node at the table's depth fills the
// entries of its code; any other node passes its two children on.
void TabledCodeTree::fillBelow(int node, int depth, uint32_t first, uint16_t* path) {
    const int next = child_[node];
    if (next >= T || depth == kTableBits) {
        const uint32_t span = uint32_t{1} << (kTableBits - depth);
        std::fill(codes_ + first, codes_ + first + span, codeWord(node, depth));
        return;
    }
    for (int bit = 0; bit < 2; ++bit) {
        const int child = next + bit;
        const uint32_t childFirst = first + (static_cast<uint32_t>(bit) << (kTableBits - depth - 1));
        depth_[child] = static_cast<uint8_t>(depth + 1);
        first_[child] = static_cast<uint16_t>(childFirst);
        setAbove(child, depth, path);
        path[depth] = static_cast<uint16_t>(2 * child);
        fillBelow(child, depth + 1, childFirst, path);
    }
}

// path[0 .. depth - 1] leads to node's parent.
void TabledCodeTree::setAbove(int node, int depth, const uint16_t* path) {
    above_[node] = kIdleRow;
    std::copy(path, path + depth, above_[node].path);
}

void TabledCodeTree::untrackBelow(int node, int depth) {
    const int next = child_[node];
    if (next >= T) return;
    for (int child = next; child < next + 2; ++child) {
        depth_[child] = kUntracked;
        if (depth + 1 < kTableBits) untrackBelow(child, depth + 1);
    }
}

// The exchange of two subtrees when one of the nodes lies above the table's
// last level and one has children: the nodes below them down to that level
// change places in the table.
void TabledCodeTree::exchangeWithin(int node, int l) {
    ++tableWrites_;
    const int dn = depth_[node];
    const int dl = depth_[l];
    if (dn == dl) {
        tradeAtDepth(node, l, dn);
        return;
    }
    if (dn < kTableBits) untrackBelow(node, dn);
    if (dl < kTableBits) untrackBelow(l, dl);
    tradeSubtrees(node, l);
    for (const int x : {node, l}) {
        const int d = depth_[x];
        if (d > kTableBits) continue;
        uint16_t path[kTableBits] = {};
        std::copy(above_[x].path, above_[x].path + d - 1, path);
        path[d - 1] = static_cast<uint16_t>(2 * x);
        fillBelow(x, d, first_[x], path);
    }
}

// Two places at the same depth trade what lies below them. The entries of
// a subtree name its places and depths, which stay, and move with it to the
// other place's codes; the nodes below keep their depths too, and only their
// first entries and the positions above them down to that depth change. So
// the two ranges of entries swap, and a leaf's are then set afresh.
void TabledCodeTree::tradeAtDepth(int node, int l, int depth) {
    const uint32_t span = uint32_t{1} << (kTableBits - depth);
    const uint32_t a = first_[node];
    const uint32_t b = first_[l];
    std::swap_ranges(codes_ + a, codes_ + a + span, codes_ + b);
    tradeSubtrees(node, l);
    placeEntries(node, depth, l);
    placeEntries(l, depth, node);
}

// The entries of node (at `depth`) hold what came from place `from`: a leaf's
// are set for its place, a subtree's nodes learn where they now are.
void TabledCodeTree::placeEntries(int node, int depth, int from) {
    const uint32_t first = first_[node];
    const uint32_t span = uint32_t{1} << (kTableBits - depth);
    if (child_[node] >= T) {
        std::fill(codes_ + first, codes_ + first + span, codeWord(node, depth));
        return;
    }
    uint16_t prefix[kTableBits];
    std::copy(above_[node].path, above_[node].path + depth - 1, prefix);
    prefix[depth - 1] = static_cast<uint16_t>(2 * node);
    const int32_t shift = static_cast<int32_t>(first) - static_cast<int32_t>(first_[from]);
    shiftBelow(node, depth, shift, prefix, depth);
}

// The nodes below node down to the table's depth moved by `shift` entries
// and have the first `slots` positions above them in `prefix`: level by
// level, each row's first slots replaced at once.
void TabledCodeTree::shiftBelow(int node, int depth, int32_t shift, const uint16_t* prefix,
                                int slots) {
#if defined(__SSE2__)
    alignas(16) uint16_t keep[kTableBits];
    alignas(16) uint16_t head[kTableBits] = {};
    for (int i = 0; i < kTableBits; ++i) keep[i] = i < slots ? 0 : 0xFFFF;
    std::copy(prefix, prefix + slots, head);
    const __m128i keepMask = _mm_load_si128(reinterpret_cast<const __m128i*>(keep));
    const __m128i headSlots = _mm_load_si128(reinterpret_cast<const __m128i*>(head));
#endif
    int16_t level[2][1 << kTableBits];
    int count = 1;
    level[0][0] = static_cast<int16_t>(node);
    for (int d = depth, at = 0; d < kTableBits && count > 0; ++d, at ^= 1) {
        int below = 0;
        for (int k = 0; k < count; ++k) {
            const int next = child_[level[at][k]];
            if (next >= T) continue;
            level[at ^ 1][below++] = static_cast<int16_t>(next);
            level[at ^ 1][below++] = static_cast<int16_t>(next + 1);
        }
        for (int k = 0; k < below; ++k) {
            const int child = level[at ^ 1][k];
            first_[child] = static_cast<uint16_t>(first_[child] + shift);
#if defined(__SSE2__)
            auto* row = reinterpret_cast<__m128i*>(above_[child].path);
            _mm_store_si128(row, _mm_or_si128(_mm_and_si128(_mm_load_si128(row), keepMask), headSlots));
#else
            std::copy(prefix, prefix + slots, above_[child].path);
#endif
        }
        count = below;
    }
}

int TabledCodeTree::scanRun(int node, uint32_t f) const {
    return lastBelow(node, f + 1);
}

bool TabledCodeTree::TableHolds() const {
    TabledCodeTree fresh;
    fresh.freq_ = freq_;
    fresh.parent_ = parent_;
    fresh.child_ = child_;
    fresh.fillTable();
    for (int n = 0; n < T; ++n) {
        if (depth_[n] != fresh.depth_[n]) return false;
        if (depth_[n] == kUntracked || n == R) continue;
        if (first_[n] != fresh.first_[n]) return false;
        if (!std::equal(above_[n].path, above_[n].path + kTableBits, fresh.above_[n].path)) {
            return false;
        }
    }
    return std::equal(std::begin(codes_), std::end(codes_), std::begin(fresh.codes_));
}
