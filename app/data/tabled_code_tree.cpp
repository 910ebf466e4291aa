#include "app/data/tabled_code_tree.h"

#include <algorithm>
#include <cstring>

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
        // A leaf above the last level is counted on its own (countLeaf): its
        // entries hold the positions above it, as its row does.
        Entry entry{};
        entry.node = static_cast<uint16_t>(node);
        entry.bits = static_cast<uint8_t>(depth);
        const uint16_t* from = depth < kTableBits ? above_[node].path : path;
        std::copy(from, from + kTableBits, entry.path);
        const uint32_t span = uint32_t{1} << (kTableBits - depth);
        std::fill(table_ + first, table_ + first + span, entry);
        std::fill(codes_ + first, codes_ + first + span,
                  static_cast<uint32_t>(depth) | static_cast<uint32_t>(node) << 8);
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
    for (int e = 0; e < (1 << kTableBits); ++e) {
        const Entry& a = table_[e];
        const Entry& b = fresh.table_[e];
        if (a.node != b.node || a.bits != b.bits || codes_[e] != fresh.codes_[e]) return false;
        if (!std::equal(a.path, a.path + a.bits, b.path)) return false;
    }
    return true;
}
