// The resampling step of the calibration: every spectrum moved by its own
// offset and read off on the common axis, one paged line at a time.

#include <algorithm>
#include <cmath>

#include "calibration.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace calibration {

namespace {

// Linear resampling of y over an increasing axis x onto the increasing axis
// out, one merge pass; points outside take the nearest end value, as the
// program's interpolation does. False when an axis does not increase.
bool Resample(const float* x, const float* y, int32_t n, const float* out, float* result, int32_t m) {
    for (int32_t i = 1; i < n; ++i)
        if (!(x[i] > x[i - 1])) return false;
    for (int32_t i = 1; i < m; ++i)
        if (!(out[i] >= out[i - 1])) return false;
    int32_t j = 0;
    for (int32_t i = 0; i < m; ++i) {
        const float v = out[i];
        if (v <= x[0]) {
            result[i] = y[0];
            continue;
        }
        if (v >= x[n - 1]) {
            result[i] = y[n - 1];
            continue;
        }
        while (x[j + 1] < v) ++j;
        result[i] = static_cast<float>(y[j] + (static_cast<double>(y[j + 1]) - y[j]) * (v - x[j]) / (x[j + 1] - x[j]));
    }
    return true;
}

}  // namespace

void EvenAxis(float a0, float a1, int32_t n, float* out) {
    const float steps = static_cast<float>(n - 1);
    for (int32_t i = 0; i < n; ++i) out[i] = a0 + static_cast<float>(i) * (a1 - a0) / steps;
}

int32_t ResampleRows(IVQRoot* root, const CVQVar& data, const std::vector<float>& before,
                     const std::vector<float>& axis, const std::vector<float>& positions, float ref,
                     CVQStatus* ctx) {
    const int32_t n = static_cast<int32_t>(axis.size());
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    if (n == 0 || positions.empty() || (values.GetKind() & VQ_KIND_MASK) != VQ_FLOAT) return E_FAIL;
    void* block = nullptr;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
    if (!block) return E_FAIL;
    int32_t rows = count / n;
    rows = VQLinesUpToMaxRow(rows, data["Temp"]["MaxRow"]);
    const CVQVar mask = data["Matrix"]["Axis"][0]["Mask"], real = data["Matrix"]["Axis"][0]["Real"],
                 lookUp = data["Matrix"]["Axis"][0]["LookUp"];
    int32_t points = n;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &points, &mask,
                           &real, &lookUp);
    access.SetLineCount(nullptr, 1, 0, &rows);  // a "LookUp" gives the number of spectra
    std::vector<float> own(static_cast<size_t>(n)), resampled(static_cast<size_t>(n));
    const int32_t known = static_cast<int32_t>(positions.size());
    for (int32_t r = 0; r < rows; ++r) {
        int32_t total = rows, flags = 0;
        float* line = access.GetLine(r, nullptr, nullptr, n, &total, nullptr, &flags);
        if (!line || !data.Exists() || (ctx && ctx->IsStopped())) break;
        if (flags & 1) continue;  // not measured: nothing to move
        const float position = positions[std::min(r, known - 1)];
        const float d = std::isnan(position) ? 0.f : position - ref;
        for (int32_t i = 0; i < n; ++i) own[i] = before[i] - d;
        std::fill(resampled.begin(), resampled.end(), 0.f);
        // Increasing axes take one merge pass; any other the program's interpolation.
        if (n < 2 || !Resample(own.data(), line, n, axis.data(), resampled.data(), n))
            root->Interpolate(axis.data(), resampled.data(), n, own.data(), line, n, VQ_FLOAT, 0, 0, 0, 1);
        std::copy(resampled.begin(), resampled.end(), line);
    }
    return 0;
}

}  // namespace calibration
