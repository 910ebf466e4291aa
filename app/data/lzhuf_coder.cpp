#include "app/data/lzhuf_coder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "app/data/adaptive_code_tree.h"
#include "app/data/bit_stream.h"
#include "app/data/match_trees.h"
#include "app/data/tabled_code_tree.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using lzhuf::F;
using lzhuf::kPositionTables;
using lzhuf::kThreshold;
using lzhuf::N;
using lzhuf::R;
using lzhuf::T;

namespace {

// The working state of one encode or decode; allocated per call.
struct CoderState {
    std::array<uint8_t, N + F - 1> window{};
    AdaptiveCodeTree codeTree;
    MatchTrees matchTrees{window.data()};
};

std::unique_ptr<CoderState> allocateState() {
    std::unique_ptr<CoderState> state(new (std::nothrow) CoderState);
    if (state) state->codeTree.ResetCodeTree();
    return state;
}

// Reads the input delta-coded: each byte minus the one before it.
class DeltaSource {
public:
    DeltaSource(const uint8_t* in, size_t count) : in_(in), count_(count) {}
    bool next(uint8_t& out) {
        if (pos_ >= count_) return false;
        const uint8_t b = in_[pos_++];
        out = static_cast<uint8_t>(b - previous_);
        previous_ = b;
        return true;
    }

private:
    const uint8_t* in_;
    size_t count_;
    size_t pos_ = 0;
    uint8_t previous_ = 0;
};

class ChunkEncoder {
public:
    ChunkEncoder(CoderState& state, BitWriter& bits) : s_(state), bits_(bits) {}

    bool run(DeltaSource& source);

private:
    bool WriteSymbol(int c);
    bool WriteDistance(int position);
    void storeByte(int s, uint8_t c) {
        s_.window[s] = c;
        if (s < F - 1) s_.window[s + N] = c;  // mirror so comparisons need no wrap
    }

    CoderState& s_;
    BitWriter& bits_;
    std::array<uint8_t, lzhuf::T> path_{};
};

// Emits the path from the root to the leaf of c, then counts c.
bool ChunkEncoder::WriteSymbol(int c) {
    const AdaptiveCodeTree& tree = s_.codeTree;
    int depth = 0;
    int k = tree.leafOf(c);
    do {
        path_[depth++] = static_cast<uint8_t>(k & 1);
        k = tree.parentOf(k);
    } while (k != R);
    while (depth > 0) {
        const int n = depth < 32 ? depth : 32;
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) value = (value << 1) | path_[--depth];
        if (!bits_.WriteBits(n, value)) return false;
    }
    s_.codeTree.CountSymbol(c);
    return true;
}

bool ChunkEncoder::WriteDistance(int position) {
    const int upper = position >> 6;
    const int length = kPositionTables.encodeLength[upper];
    const uint32_t code = kPositionTables.encodeCode[upper] >> (8 - length);
    return bits_.WriteBits(length, code) && bits_.WriteBits(6, position & 0x3F);
}

bool ChunkEncoder::run(DeltaSource& source) {
    MatchTrees& trees = s_.matchTrees;
    trees.ResetMatchTrees();
    int s = 0;
    int r = N - F;
    int len = 0;
    for (uint8_t c; len < F && source.next(c); ++len) s_.window[r + len] = c;
    for (int i = 1; i <= F; ++i) trees.AddString(r - i);
    trees.AddString(r);
    while (len > 0) {
        if (trees.matchLength() > len) trees.setMatchLength(len);
        int advance;
        if (trees.matchLength() <= kThreshold) {
            advance = 1;
            if (!WriteSymbol(s_.window[r])) return false;
        } else {
            advance = trees.matchLength();
            if (!WriteSymbol(255 - kThreshold + advance)) return false;
            if (!WriteDistance(trees.matchPosition())) return false;
        }
        int i = 0;
        for (uint8_t c; i < advance && source.next(c); ++i) {
            trees.RemoveString(s);
            storeByte(s, c);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            trees.AddString(r);
        }
        for (; i < advance; ++i) {
            trees.RemoveString(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len) trees.AddString(r);
        }
    }
    return bits_.FlushBits();
}

// Running sums of the deltas in place: out[i] becomes previous plus the sum
// of out[0..i]. Returns the last sum (previous when count is 0).
uint8_t sumDeltas(uint8_t* out, size_t count, uint8_t previous) {
    size_t i = 0;
#if defined(__SSE2__)
    __m128i carry = _mm_set1_epi8(static_cast<char>(previous));
    for (; i + 16 <= count; i += 16) {
        auto* at = reinterpret_cast<__m128i*>(out + i);
        __m128i x = _mm_loadu_si128(at);
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        // The block's own total in every byte, taken before the carry is
        // added: the carry then passes from block to block in one add.
        const __m128i high = _mm_shufflehi_epi16(_mm_unpackhi_epi8(x, x), 0xFF);
        const __m128i total = _mm_unpackhi_epi64(high, high);
        _mm_storeu_si128(at, _mm_add_epi8(x, carry));
        carry = _mm_add_epi8(carry, total);
    }
    previous = static_cast<uint8_t>(_mm_cvtsi128_si32(carry));
#endif
    for (; i < count; ++i) out[i] = previous = static_cast<uint8_t>(previous + out[i]);
    return previous;
}

// The window of earlier deltas is the output itself: the deltas are decoded
// into it and summed at the end. Positions before the start are the zeros
// the window starts with.
void decodeSymbols(TabledCodeTree& tree, BitReader& reader, uint8_t* out, size_t count) {
    // A local copy: the tree's stores could alias the reader's fields, which
    // would keep them in memory.
    BitReader bits = reader;
    size_t produced = 0;
    uint32_t root = tree.frequencyOf(lzhuf::R);
    // The bytes more than a window back are summed while they are still in
    // the cache, a block at a time between matches.
    constexpr size_t kSumBlock = size_t{1} << 16;
    size_t summed = 0;
    uint8_t sum = 0;
    bits.Refill();
    TabledCodeTree::Code code = tree.LookUp(bits);
    while (produced < count) {
        // Each symbol looks up the code after its own before it is counted.
        const int c = tree.DecodeSymbol(bits, root, code);
        if (c < 256) {
            out[produced++] = static_cast<uint8_t>(c);
            continue;
        }
        if (bits.available() < 14) bits.Refill();
        // Eight bits choose the upper six position bits and the prefix
        // length; the six lower bits follow the prefix.
        const uint32_t octet = bits.PeekBits(8);
        const int prefix = kPositionTables.decodeLength[octet];
        const int lower = static_cast<int>(bits.PeekBits(prefix + 6) & 0x3F);
        bits.SkipBits(prefix + 6);
        if (bits.available() < TabledCodeTree::kTableBits) bits.Refill();
        code = tree.LookUp(bits);
        const size_t period = ((size_t{kPositionTables.decodeCode[octet]} << 6) | size_t(lower)) + 1;
        const size_t length =
            std::min<size_t>(static_cast<size_t>(c - 255 + kThreshold), count - produced);
        uint8_t* to = out + produced;
        if (period <= produced && period >= 16 && produced + 64 <= count) {
            // Sixteen at a time, each block from at least sixteen back, so
            // from bytes already in place; the last block may write past the
            // copy into bytes still to come.
            for (size_t k = 0; k < length; k += 16) std::memcpy(to + k, to + k - period, 16);
        } else if (period == 1 && produced > 0) {
            // A run of the byte before (the usual match of flat planes).
            std::memset(to, to[-1], length);
        } else if (period <= produced) {
            // The copy repeats the period before it, so the bytes from one
            // period back on repeat with every multiple of it too: each
            // block copies all that is in place so far, doubling the step.
            for (size_t k = 0, step = period; k < length; k += step, step += step) {
                std::memcpy(to + k, to - period, std::min(step, length - k));
            }
        } else {
            for (size_t k = 0; k < length; ++k) {
                const size_t at = produced + k;
                to[k] = at >= period ? out[at - period] : 0;
            }
        }
        produced += length;
        if (produced >= summed + kSumBlock + N) [[unlikely]] {
            sum = sumDeltas(out + summed, kSumBlock, sum);
            summed += kSumBlock;
        }
    }
    reader = bits;
    sumDeltas(out + summed, count - summed, sum);
}

}  // namespace

int EncodeChunk(const uint8_t* input, size_t count, uint8_t* output, size_t* outLength) {
    if (!outLength || (count > 0 && (!input || !output))) return kChunkBadCount;
    auto state = allocateState();
    if (!state) return kChunkNoMemory;
    BitWriter bits(output, *outLength);
    DeltaSource source(input, count);
    ChunkEncoder encoder(*state, bits);
    if (!encoder.run(source) || bits.full()) return kChunkBadCount;
    *outLength = bits.size();
    return kChunkOk;
}

int DecodeChunk(const uint8_t* input, size_t count, uint8_t* output, size_t* outLength) {
    if (!outLength || (count > 0 && !input) || (*outLength > 0 && !output)) {
        return kChunkBadCount;
    }
    std::unique_ptr<TabledCodeTree> tree(new (std::nothrow) TabledCodeTree);
    if (!tree) return kChunkNoMemory;
    tree->Reset();
    BitReader bits(input, count);
    decodeSymbols(*tree, bits, output, *outLength);
    return bits.overrun() ? kChunkOverrun : kChunkOk;
}
