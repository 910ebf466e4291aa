// "OptimizeLaserPosition": the laser spot found on one channel of a video
// image, its position handed to VQService's "OperScale".

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "calibration.h"
#include "laser_spot.h"
#include "sdk/vq_block.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"
#include "sdk/vq_tree.h"

namespace {

std::vector<float> AxisValues(const CVQVar& axis) {
    return FloatsOf(axis["Values"]);
}

bool FindLaserSpot(CVQVar data, double* x, double* y, int32_t channel, double fraction) {
    IVQRoot* root = Calibration().Root();
    int32_t lengths[VQ_MAX_AXES] = {};
    if (root->GetMatrixSize(&data, nullptr, lengths, nullptr, nullptr, nullptr) <= 1) return false;
    const CVQVar axes = data["Matrix"]["Axis"];
    const std::vector<float> xs = AxisValues(axes[1]), ys = AxisValues(axes[2]);
    if (xs.empty() || ys.empty()) return false;
    const int32_t width = std::min(lengths[0], static_cast<int32_t>(xs.size()));
    const int32_t height = std::min(lengths[1], static_cast<int32_t>(ys.size()));
    const CVQVar axis0 = axes[0];
    const CVQVar values = axis0["Values"], mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    void* block = nullptr;
    const int32_t count = values.Call(kind, &block, 0, VQT_GET_BLOCK_PAGED);
    if (!block) return false;
    // A colour image holds its three channels in the bytes of each pixel: the
    // line access reads them as three planes of lines, one byte a pixel.
    const int32_t planes = kind == VQ_RGB || kind == VQ_PIXEL ? 3 : 1;
    const int32_t points = static_cast<int32_t>(xs.size());
    int32_t lines = static_cast<int32_t>(std::min<int64_t>(int64_t{count} * planes / points, INT32_MAX));
    const int32_t maxRow = data["Temp"]["MaxRow"];
    lines = VQLinesUpToMaxRow(lines, maxRow);
    // The access triples the count it is given for colour kinds; a line of
    // one plane is still `points` long.
    int32_t accessPoints = points;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind, &accessPoints, &mask,
                           &real, &lookUp);
    // The access's work line, one image line at a time.
    auto line = [&](int32_t r) -> const float* {
        // A channel the image does not have gives no line (its number can lie
        // beyond the int range).
        const int64_t matrixLine = static_cast<int64_t>(channel) * height + r;
        if (channel < 0 || matrixLine >= lines || !data.Exists()) return nullptr;
        int32_t total = lines;
        return access.GetLine(static_cast<int32_t>(matrixLine), nullptr, nullptr, points, &total, nullptr, nullptr);
    };
    VQSpotResult spot;
    if (!FindSpot(line, xs.data(), width, ys.data(), height, fraction, spot)) return false;
    if (x) *x = spot.x;
    if (y) *y = spot.y;
    return true;
}

}  // namespace

int32_t CentreLaserSpot(int32_t videoId, int32_t channel, double fraction, CVQStatus* ctx) {
    const CVQVar data = CurrentRoot(ctx)["Datas"][videoId];
    if (!data.Exists()) return -1;
    if (!(fraction > 0)) fraction = 0.95;
    double x = 0, y = 0;
    if (!FindLaserSpot(data, &x, &y, channel, fraction)) return E_FAIL;
    CVQParList list("LaserX", CVQPar::ByPointer(VQ_DOUBLE, &x), "LaserY", CVQPar::ByPointer(VQ_DOUBLE, &y), "Mode",
                    CVQPar(1));
    Calibration().Root()->CallModule("VQService", "OperScale", &list, ctx, 0);
    return 0;
}
