#pragma once
// Line-wise reading of a data document's values (read without paging in),
// shared by the runs and the PLS exchange files.

#include <algorithm>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "sdk/vq_matrix_access.h"

inline int32_t AxisPoints(const CVQVar& data) {
    return CVQBlock(data["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK, VQ_FLOAT).Count();
}

// Visits the lines of a data document's values (read without paging in)
// while the block is held: visit(line index, floats, points, lasting)
// returns false to stop; lasting tells whether the floats are the block's
// own, which stay put until finish() has run (else they serve until the
// next line). The line count follows "Temp"/"MaxRow", and with byLookUp the
// length of the values' "LookUp" table when they have one; false when the
// values cannot be read (finish does not run then).
template <typename Visit, typename Finish>
inline bool ForEachHeldLine(const CVQVar& data, Visit visit, Finish finish, bool byLookUp = false) {
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    const int32_t points = AxisPoints(data);
    if (points <= 0) return false;
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t total = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    if (!block) return false;
    // Pixels come as floats from the access; other blocks hold no lines.
    kind &= VQ_KIND_MASK;
    if (!VQLineAccessKind(kind)) {
        values.Release(block, VQT_GET_BLOCK_PAGED);
        return false;
    }
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t linePoints = points;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind, &linePoints,
                           &mask, &real, &lookUp);
    // Only a float block's lines are its own floats.
    const float* begin = kind == VQ_FLOAT ? static_cast<const float*>(block) : nullptr;
    const float* end = begin ? begin + std::max(total, 0) : nullptr;
    int32_t lines = LineCount(data, total, points);
    if (byLookUp) {
        const CVQVar matrix = data["Matrix"];
        access.SetLineCount(&matrix, 1, 0, &lines);
    }
    for (int32_t line = 0; line < lines; ++line) {
        int32_t lineTotal = lines;
        const float* x = access.GetLine(line, nullptr, nullptr, points, &lineTotal, nullptr, nullptr);
        if (!x || !data.Exists()) break;
        if (!visit(line, x, points, begin && x >= begin && x + points <= end)) break;
    }
    finish();
    return true;
}

// The same, visit(line index, floats, points) with floats that serve until
// the next line.
template <typename Visit>
inline bool ForEachLine(const CVQVar& data, Visit visit, bool byLookUp = false) {
    return ForEachHeldLine(
        data, [&](int32_t line, const float* x, int32_t n, bool) { return visit(line, x, n); }, [] {},
        byLookUp);
}
