#pragma once
// The decoder's code tree: the adaptive tree of the chunk coder with a table
// indexed by the next kTableBits bits of the stream. An entry gives the
// position those bits lead to (a leaf, or the node at depth kTableBits) and
// how many of the bits that takes, and each position within the table's
// depth has a row of the positions above it, so a symbol costs one look-up
// instead of one dependent load per bit, and its count climbs a known path
// instead of a chain of parent look-ups.
//
// The table stays valid across the exchanges: an exchange trades the
// subtrees below two nodes, and their own places (and all positions above
// them) stay, so only the entries whose bits pass through one of the two are
// written again, and only when that node lies above the table's last level
// and one of the two has children: an entry names a place, not what the
// place holds. Nodes within
// the table's depth know their depth, their code's first entry and the
// positions above them; the others carry kUntracked. The counts and the
// places' children evolve exactly as AdaptiveCodeTree's; the leaves' places
// (leafOf) are not kept between rebuilds.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/data/adaptive_code_tree.h"
#include "app/data/bit_stream.h"

class TabledCodeTree : public AdaptiveCodeTree {
public:
    static constexpr int kTableBits = 8;

    // Every symbol at frequency 1, as ResetCodeTree, with the table built.
    void Reset();

    // Decodes one symbol from `bits` (refilled by the caller, so that at
    // least kTableBits bits are ready) and counts it; returns the symbol.
    [[gnu::always_inline]] inline int DecodeSymbol(BitReader& bits);
    // The same with the root's count held by the caller in `root` (equal to
    // it on entry, kept so), so that a run of symbols keeps it in a register
    // instead of a chain of loads and stores through the counts.
    [[gnu::always_inline]] inline int DecodeSymbol(BitReader& bits, uint32_t& root);

    // A code's table look-up: the place the next kTableBits bits lead to
    // and how many of them that takes, in one word (the bits in the low
    // byte, so that the shift of the reader takes them as they are).
    struct Code {
        uint32_t word;
        int node() const { return static_cast<int>(word >> 8); }
        int bits() const { return static_cast<int>(word & 0xFF); }
    };
    // The look-up of the next code (at least kTableBits bits ready).
    [[gnu::always_inline]] inline Code LookUp(const BitReader& bits) const;
    // DecodeSymbol with the symbol's code looked up already in `code`, which
    // it sets to the look-up of the code that follows the symbol's own (with
    // the bits refilled for it) before it counts the symbol: the next code's
    // look-up then never waits on the count, nor is it made again when a
    // branch of the count was mispredicted. The count changes the table
    // rarely (a rebuild, or an exchange above its last level); the look-up is
    // then made again after it.
    [[gnu::always_inline]] inline int DecodeSymbol(BitReader& bits, uint32_t& root, Code& code);

    // Whether the table and the depths agree with a table built afresh from
    // the tree as it stands (for tests).
    bool TableHolds() const;

    // The decoder reads a symbol from its place (childOf) and never the
    // place from its symbol, so an exchange of two leaves leaves the leaves'
    // places as they were until the next rebuild sets them again.
    int leafOf(int c) const = delete;

private:
    static constexpr uint8_t kUntracked = 0xFF;

    // Counts past the sentinel for the unused slots of short paths, each
    // beside a 0xFFFF.
    static constexpr int kIdle = lzhuf::T + 1;

    // The entry that reaches node after `depth` bits.
    static uint32_t codeWord(int node, int depth) {
        return static_cast<uint32_t>(depth) | static_cast<uint32_t>(node) << 8;
    }
    void fillTable();
    void fillBelow(int node, int depth, uint32_t first, uint16_t* path);
    void setAbove(int node, int depth, const uint16_t* path);
    void untrackBelow(int node, int depth);
    void tradeAtDepth(int node, int l, int depth);
    void placeEntries(int node, int depth, int from);
    void shiftBelow(int node, int depth, int32_t shift, const uint16_t* prefix, int slots);
    int exchange(int node, uint32_t k);
    inline int exchangeLeaf(int node, int leaf, uint32_t k);
    inline int lastOfRun(int node, uint32_t f) const;
    // The scan of lastOfRun when its guess fails, kept out of the decoder's
    // loop: inlined there, it held registers that the common exchange then
    // spilled.
    [[gnu::noinline]] int scanRun(int node, uint32_t f) const;
    void countLeaf(int node, int leaf, const uint16_t* path, uint32_t& root);
    void exchangeWithin(int node, int l);
    void countFromTracked(int node);
    void countAlong(const uint16_t* path, int depth);
    // The rest of a code longer than the table from the node the table
    // reached (depth bits read), counted; the symbol. Inlined: a call would
    // take the addresses of the caller's reader and root count, which then
    // live in memory through the whole loop instead of in registers.
    [[gnu::always_inline]] inline int decodeBelowTable(BitReader& bits, int reached, int next,
                                                       int depth, uint32_t& root);
    void countTabled(const uint16_t* path, uint32_t& root);

    // The positions above a node within the table's depth (depth 1 first),
    // then idle slots from its own on (kIdle + 2 i for slot i), each given
    // as twice the position: its count's byte offset in freq_, so that a
    // path addresses the counts directly. A leaf is counted first, on its
    // own, and the run over the levels above it then takes the same number
    // of steps for every depth.
    struct alignas(16) Above {
        uint16_t path[kTableBits];
    };

    static constexpr Above kIdleRow = [] {
        Above row{};
        for (int i = 0; i < kTableBits; ++i) row.path[i] = static_cast<uint16_t>(2 * (kIdle + 2 * i));
        return row;
    }();

    // The entries as Code words: a look-up indexes four-byte words (one
    // scaled load) on the chain from one code to the next.
    uint32_t codes_[1 << kTableBits];
    // Counts the writes to the table (fills and exchanges above its last
    // level), so that a look-up made before a count is known to still hold.
    uint32_t tableWrites_ = 0;
    Above above_[lzhuf::T];
    // By count: where the run of that count ended when a leaf's count last
    // left it (-1 .. T - 1, 0 at first), a guess that lastOfRun checks.
    int16_t runEnd_[lzhuf::kMaxFreq + 1];
    uint8_t depth_[lzhuf::T];
    uint16_t first_[lzhuf::T];  // code << (kTableBits - depth)
};

// The last node below k takes node's place; only the two subtrees move, so
// the entries through node and through that place are written again when
// either lies above the table's last level with children below it. Mostly
// both lie at that level or below it, or both are leaves, and no entry
// changes. Two leaves (the common case: a symbol trades with the last leaf
// of its count) only swap their symbols. node already holds k - 1.
inline int TabledCodeTree::exchange(int node, uint32_t k) {
    using lzhuf::T;
    const int l = lastBelow(node, k);
    freq_[l] = static_cast<uint16_t>(k);
    const int i = child_[node];
    const int j = child_[l];
    if (i >= T && j >= T) {
        parent_[i] = l;
        parent_[j] = node;
        child_[l] = i;
        child_[node] = j;
        return l;
    }
    if (depth_[node] < kTableBits || depth_[l] < kTableBits) [[unlikely]] {
        exchangeWithin(node, l);
        return l;
    }
    tradeSubtrees(node, l);
    return l;
}

// exchange for a node that holds the leaf `leaf`: the decoder knows it, so
// only the place it trades with is read.
inline int TabledCodeTree::exchangeLeaf(int node, int leaf, uint32_t k) {
    using lzhuf::T;
    const int l = lastOfRun(node, k - 1);
    runEnd_[k - 1] = static_cast<int16_t>(l - 1);  // node still holds k - 1
    freq_[l] = static_cast<uint16_t>(k);
    const int j = child_[l];
    if (j >= T) [[likely]] {
        child_[l] = leaf;
        child_[node] = j;
        return l;
    }
    if (depth_[node] < kTableBits || depth_[l] < kTableBits) [[unlikely]] {
        exchangeWithin(node, l);
        return l;
    }
    tradeSubtrees(node, l);
    return l;
}

// The last position of count f, for a node of that count whose right
// neighbour has it too: the end the run had when a leaf last left it, when
// that still holds (the counts between are f, as they are in order), else
// found by lastBelow. The two counts at the end are tested together, one
// branch on the way the guess nearly always goes, so that the common
// exchange runs straight on.
inline int TabledCodeTree::lastOfRun(int node, uint32_t f) const {
    const int end = runEnd_[f];
    if (end > node) [[likely]] {
        const bool holds = static_cast<int>(freq_[end] == f) & static_cast<int>(freq_[end + 1] != f);
        if (holds) [[likely]] return end;
    }
    return scanRun(node, f);
}

// Each level of the path to the root gains one (AdaptiveCodeTree::countFrom
// with the table kept).
inline void TabledCodeTree::countFromTracked(int node) {
    do {
        const uint32_t k = freq_[node] + 1;
        if (k > freq_[node + 1]) {
            node = exchange(node, k);
        } else {
            freq_[node] = k;
        }
        node = parent_[node];
    } while (node != 0);
}

// The same along the positions in path[0 .. depth - 1] (depth 1 first, the
// counted node last). After an exchange the climb goes on from the new
// place, whose own path the table holds when it lies within its depth.
inline void TabledCodeTree::countAlong(const uint16_t* path, int depth) {
    int i = depth - 1;
    while (i >= 0) {
        const int node = path[i] / 2;
        const uint32_t k = freq_[node] + 1;
        if (k > freq_[node + 1]) [[unlikely]] {
            const int l = exchange(node, k);
            const int d = depth_[l];
            if (d > kTableBits) {
                countFromTracked(parent_[l]);
                return;
            }
            path = above_[l].path;
            i = d - 2;
            continue;
        }
        freq_[node] = k;
        --i;
    }
    ++freq_[lzhuf::R];  // the root is last and never trades places
}

// countAlong above a leaf the table holds, as a fixed run of the
// kTableBits - 1 levels above the last, so that a climb of any length costs
// no loop and no mispredicted exit. The slots from a leaf at depth d on hold
// idle counts of their own, which the run counts like any other: they never
// reach their neighbour's 0xFFFF, as fillTable sets them again after every
// rebuild and a symbol counts each at most once. After an exchange the climb
// goes on from the new place's path, in the same run when that place lies at
// the same depth.
inline void TabledCodeTree::countTabled(const uint16_t* path, uint32_t& root) {
    uint16_t* const freq = freq_.data();
#pragma GCC unroll 8
    for (int i = kTableBits - 2; i >= 0; --i) {
        auto* const at = reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(freq) + path[i]);
        const uint32_t f = at[0];
        if (f >= at[1]) [[unlikely]] {
            const int l = exchange(static_cast<int>(at - freq), f + 1);
            const int d = depth_[l];
            if (d != i + 1) [[unlikely]] {
                if (d > kTableBits) {
                    countFromTracked(parent_[l]);
                } else {
                    countAlong(above_[l].path, d - 1);
                }
                root = freq_[lzhuf::R];
                return;
            }
            path = above_[l].path;
        } else {
            at[0] = static_cast<uint16_t>(f + 1);
        }
    }
    // The root is last and never trades places.
    freq[lzhuf::R] = static_cast<uint16_t>(++root);
}

// The leaf at node (holding `leaf`) gains one, trading places first with
// the last place of its count when that is another (nearly always a leaf of
// the same count: only the two symbols swap); then the levels above the
// place it ends in. The trade is laid out straight on: in the noisy planes
// of continuous spectra six counts in ten trade.
inline void TabledCodeTree::countLeaf(int node, int leaf, const uint16_t* path, uint32_t& root) {
    const uint32_t f = freq_[node];
    if (f >= freq_[node + 1]) [[likely]] {
        const int l = exchangeLeaf(node, leaf, f + 1);
        if (depth_[l] > kTableBits) [[unlikely]] {
            countFromTracked(parent_[l]);
            root = freq_[lzhuf::R];
            return;
        }
        path = above_[l].path;
    } else {
        freq_[node] = static_cast<uint16_t>(f + 1);
        runEnd_[f] = static_cast<int16_t>(node - 1);  // node ended the run of f
    }
    countTabled(path, root);
}

inline int TabledCodeTree::DecodeSymbol(BitReader& bits) {
    uint32_t root = freq_[lzhuf::R];
    return DecodeSymbol(bits, root);
}

inline int TabledCodeTree::DecodeSymbol(BitReader& bits, uint32_t& root) {
    using lzhuf::T;
    const Code code = LookUp(bits);
    const int reached = code.node();
    bits.SkipBits(code.bits());
    const int next = child_[reached];
    if (next >= T) [[likely]] {
        if (root == lzhuf::kMaxFreq) [[unlikely]] {
            RebuildCodeTree();
            fillTable();
            countFromTracked(parent_[next]);
            root = freq_[lzhuf::R];
        } else {
            countLeaf(reached, next, above_[reached].path, root);
        }
        return next - T;
    }
    return decodeBelowTable(bits, reached, next, code.bits(), root);
}

// The table reached `reached` at its last level (depth bits read).
inline int TabledCodeTree::decodeBelowTable(BitReader& bits, int reached, int next, int depth,
                                            uint32_t& root) {
    using lzhuf::T;
    // The positions above the place reached, then its own; deeper than the
    // table, one bit a level from there.
    uint16_t path[T];
    std::memcpy(path, above_[reached].path, sizeof above_[reached].path);
    path[kTableBits - 1] = static_cast<uint16_t>(2 * reached);
    while (next < T) {
        const int node = next + bits.ReadBit();
        path[depth++] = static_cast<uint16_t>(2 * node);
        next = child_[node];
    }
    if (root == lzhuf::kMaxFreq) {
        RebuildCodeTree();
        fillTable();
        countFromTracked(parent_[next]);
    } else {
        countAlong(path, depth);
    }
    root = freq_[lzhuf::R];
    return next - T;
}

inline TabledCodeTree::Code TabledCodeTree::LookUp(const BitReader& bits) const {
    return Code{codes_[bits.PeekBits(kTableBits)]};
}

inline int TabledCodeTree::DecodeSymbol(BitReader& bits, uint32_t& root, Code& code) {
    using lzhuf::T;
    const int reached = code.node();
    bits.SkipBits(code.bits());
    const int next = child_[reached];
    if (next >= T) [[likely]] {
        if (bits.available() < kTableBits) bits.Refill();
        const uint32_t writes = tableWrites_;
        code = LookUp(bits);
        if (root == lzhuf::kMaxFreq) [[unlikely]] {
            RebuildCodeTree();
            fillTable();
            countFromTracked(parent_[next]);
            root = freq_[lzhuf::R];
        } else {
            countLeaf(reached, next, above_[reached].path, root);
        }
        if (tableWrites_ != writes) [[unlikely]] code = LookUp(bits);
        return next - T;
    }
    const int symbol = decodeBelowTable(bits, reached, next, code.bits(), root);
    if (bits.available() < kTableBits) bits.Refill();
    code = LookUp(bits);
    return symbol;
}
