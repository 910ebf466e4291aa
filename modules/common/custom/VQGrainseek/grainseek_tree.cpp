// Paths, particle bits and block copies the module's parts share.

#include <algorithm>
#include <cstring>

#include "grainseek.h"

// Moves data between the tree and plain vectors. Both readers go through one template that copies
// a block and releases it at once, then accept or reject it by kind, so callers never hold a tree
// pointer. The settings and locals paths use the own key, which stays -1 until the entry point's
// first call sets it.
CVQVar Settings(const CVQStatus* ctx) { return Params(ctx, OwnKey()); }
CVQVar LocalsOf(const CVQStatus* ctx) { return Locals(ctx, OwnKey()); }

bool ParticleExcluded(const CVQVar& data, int32_t k) {
    // One bit per particle, 32 to a word: k = 37 tests bit 5 of word 1. k must not be negative.
    const int32_t word = k / 32, bit = 1 << (k % 32);
    return (static_cast<int32_t>(data["SelMode"][word]) & bit) != 0 ||
           (static_cast<int32_t>(data["ClassMode"][word]) & bit) != 0;
}

namespace {

template <typename T>
bool ReadBlock(const CVQVar& node, std::vector<T>& out, int32_t* kind) {
    out.clear();
    void* block = nullptr;
    int32_t kindWord = 0;
    const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK, &kindWord);
    if (kind) *kind = kindWord & VQ_KIND_MASK;
    if (!block) return false;
    // The block's own element width: a byte, grey or text block read by four
    // bytes an element would run past its end.
    const size_t bytes = static_cast<size_t>(std::max(count, 0)) *
                         static_cast<size_t>(VQElementBytes(kindWord));
    // Whole elements only: a 10-byte block read as floats yields two, and the last two bytes are
    // dropped.
    out.resize(bytes / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), block, out.size() * sizeof(T));
    node.Release(block, VQT_GET_BLOCK);
    return true;
}

}  // namespace

bool ReadFloats(const CVQVar& node, std::vector<float>& out, int32_t* kind) {
    int32_t k = 0;
    const bool read = ReadBlock(node, out, &k);
    // Reported even on failure, so a caller can tell which kind was rejected.
    if (kind) *kind = k;
    if (read && k != VQ_FLOAT) out.clear();
    return read && k == VQ_FLOAT;
}

bool ReadInts(const CVQVar& node, std::vector<int32_t>& out) {
    int32_t kind = 0;
    if (!ReadBlock(node, out, &kind)) return false;
    // Integers come from an integer block or a byte block that holds them.
    if (kind == VQ_INT || kind == VQ_BYTES) return true;
    out.clear();
    return false;
}

bool WriteBlock(const CVQVar& node, int32_t kind, const void* data, int32_t count,
                size_t elementSize) {
    void* block = nullptr;
    // A block of another length than asked for is released unfilled, since the copy below writes
    // count elements.
    if (count <= 0 || node.Call(kind, &block, count, VQT_NEW_BLOCK) != count || !block) {
        if (block) node.Release(block, VQT_NEW_BLOCK);
        return false;
    }
    // Null data gives a zeroed block.
    if (data) std::memcpy(block, data, static_cast<size_t>(count) * elementSize);
    else std::memset(block, 0, static_cast<size_t>(count) * elementSize);
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

void SendAcquisitionCommand(int32_t acqMode, CVQStatus* ctx) {
    CVQParList list("AcqMode", CVQPar(acqMode), "AcqSupMode", CVQPar(16));
    Root()->CallModule("VQAcquisition", "Command", &list, ctx, 0);
}
