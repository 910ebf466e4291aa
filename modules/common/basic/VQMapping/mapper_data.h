#pragma once
// Small questions the mapping module's operations ask of the main program.

#include <cstdint>

#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// Iterations of a PCA run that are not set.
inline constexpr int32_t kDefaultPcaIterations = 20;

// The data a request names by its ID. A missing ID reads as 0, which names
// no data: a small number would select a data by its place in the list.
inline CVQVar DataOfId(const CVQVar& datas, int32_t id) {
    return datas[VQDataKey(id)];
}

// True when the program's options ask for one row after the other here
// (no worker pool).
inline bool SingleThread(IVQRoot* root, CVQStatus* ctx) {
    return (root->RootCall(VQR_APP_OPTIONS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1) !=
           0;
}

// The matrix dimensions of a data as the main program counts them (its
// highest axis with more than one point); 0 for a data that is not there.
inline int32_t MatrixDimensions(IVQRoot* root, CVQVar data) {
    if (!root || !data.Exists()) return 0;
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    return root->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
}
