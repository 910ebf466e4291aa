#pragma once
// A per-line routine run by the main program's worker pool over every line of
// a data matrix ("Matrix"/"Axis"/0/"Values"), through general call 55.
//
// The access word is a block-access code (11-13, 36-38, 40, 41, or 39: as 38
// but ignoring "Temp"/"MaxRow") plus flags: VQP_COMPACT numbers only the lines
// selected by the "Mask", VQP_ROW_INDEX hands the routine the running row
// number instead of the resolved line index, VQP_LINE_INDEX the logical line
// (the number the "Mask" counts). A routine that sets *index to -1
// ends its worker's share after that line; a negative result ends the share and
// is the call's result.

#include <cstdint>

#include "sdk/vq_matrix_access.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

inline constexpr int32_t VQP_COMPACT = VQMA_COMPACT;
inline constexpr int32_t VQP_ROW_INDEX = 0x2000000;
inline constexpr int32_t VQP_LINE_INDEX = 0x1000000;
inline constexpr int32_t VQP_FLAG_BITS = VQP_COMPACT | VQP_ROW_INDEX | VQP_LINE_INDEX;

// line: the line's floats (points of them); index: the resolved line index
// (or the row number with VQP_ROW_INDEX, the logical line with VQP_LINE_INDEX).
using VQLineProc = int32_t (*)(void* object, float* line, int32_t points, int32_t* index,
                               CVQStatus* ctx);

struct VQParallelJob {
    const CVQVar* pData = nullptr;  // the data node, "Datas"/<id>
    int32_t nPoints = 0;            // points expected per line
    VQLineProc pProc = nullptr;
    void* pObject = nullptr;
};

// General call 55: i1 the record's size, i2 the access word, p1 the record.
// S_OK when every line ran; E_INVALIDARG for a bad record or access code;
// E_FAIL (or the routine's failure) when a share failed.
inline int32_t VQRunParallel(IVQRoot* root, CVQStatus* ctx, int32_t access,
                             const VQParallelJob& job) {
    return root->RootCall(VQR_PARALLEL, ctx, static_cast<int32_t>(sizeof(VQParallelJob)), access,
                          const_cast<VQParallelJob*>(&job), nullptr, nullptr, nullptr);
}
