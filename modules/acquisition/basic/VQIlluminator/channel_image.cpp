#include "channel_image.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "sdk/vq_block.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"
#include "sdk/vq_tree.h"

namespace {

constexpr int32_t kMostPlanes = 3;

// The floats of an axis' "Values", copied; empty when missing or not float.
std::vector<float> AxisValues(const CVQVar& axis) {
    return FloatsOf(axis["Values"]);
}

bool NewAxis(const CVQVar& axis, const std::vector<float>& values) {
    const CVQVar node = axis["Values"];
    float* block = nullptr;
    const auto n = static_cast<int32_t>(values.size());
    if (node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) return false;
    for (int32_t i = 0; i < n; ++i) block[i] = values[static_cast<size_t>(i)];
    node.Release(block, VQT_NEW_BLOCK);
    axis["Unit"] = "\xB5m";
    return true;
}

// Lines of a pixel block of `points` per line, limited by "Temp"/"MaxRow".
int32_t LineCount(const CVQVar& data, int32_t length, int32_t points) {
    return VQLinesUpToMaxRow(points > 0 ? length / points : 0, data["Temp"]["MaxRow"]);
}

// The planes summed from the whole pixel block: a source without line
// tables holds its lines in order.
int32_t SumWhole(const CVQVar& source, const CVQVar& image, int32_t width, int32_t height) {
    const CVQVar in = source["Matrix"]["Axis"][0]["Values"];
    const CVQVar out = image["Matrix"]["Axis"][0]["Values"];
    const int32_t total = width * height;
    float* target = nullptr;
    if (out.Call(VQ_FLOAT, &target, total, VQT_NEW_BLOCK) != total || !target) {
        if (target) out.Release(target, VQT_NEW_BLOCK);
        return E_FAIL;
    }
    float* block = nullptr;
    const int32_t length = (in.GetKind() & VQ_KIND_MASK) == VQ_FLOAT ? in.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK) : 0;
    const int32_t lines = block ? LineCount(source, length, width) : 0;
    const int32_t planes = lines >= height ? std::min(lines / height, kMostPlanes) : 0;
    const float* rows[kMostPlanes] = {};
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t k = 0; k < planes; ++k) rows[k] = block + static_cast<ptrdiff_t>(r + k * height) * width;
        SumPlaneLines(rows, planes, width, target + static_cast<ptrdiff_t>(r) * width);
    }
    if (block) in.Release(block, VQT_GET_BLOCK);
    out.Release(target, VQT_NEW_BLOCK);
    return 0;
}

// The planes summed line by line through the line access, which honours the
// source's "Mask", "Real" and "LookUp" tables.
int32_t SumByLines(const CVQVar& source, const CVQVar& image, int32_t width, int32_t height) {
    const CVQVar axis0 = source["Matrix"]["Axis"][0];
    const CVQVar in = axis0["Values"];
    const CVQVar out = image["Matrix"]["Axis"][0]["Values"];
    float* created = nullptr;
    const int32_t total = width * height;
    if (out.Call(VQ_FLOAT, &created, total, VQT_NEW_BLOCK_PAGED) != total || !created) {
        if (created) out.Release(created, VQT_NEW_BLOCK_PAGED);
        return E_FAIL;
    }
    out.Release(created, VQT_NEW_BLOCK_PAGED);
    void* sourceBlock = nullptr;
    int32_t sourceKind = VQ_FLOAT;
    int32_t length = in.Call(VQ_FLOAT, &sourceBlock, 0, VQT_GET_BLOCK_PAGED, &sourceKind);
    // A block of another kind holds no lines of floats: it gives no planes.
    if (sourceBlock && (sourceKind & VQ_KIND_MASK) != VQ_FLOAT) {
        in.Release(sourceBlock, VQT_GET_BLOCK_PAGED);
        sourceBlock = nullptr;
        length = 0;
    }
    int32_t lines = sourceBlock ? LineCount(source, length, width) : 0;
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t sourcePoints = width;
    CVQMatrixAccess reader(&in, static_cast<float*>(sourceBlock), VQT_GET_BLOCK_PAGED, VQ_FLOAT,
                           &sourcePoints, &mask, &real, &lookUp);
    // With a "LookUp" table the lines are those it names (the stored count
    // is kept for the access's bound check).
    if (sourceBlock) reader.SetLineCount(&in, 1, 0, &lines);
    const int32_t planes = lines >= height ? std::min(lines / height, kMostPlanes) : 0;
    std::vector<std::vector<float>> buffers(static_cast<size_t>(planes),
                                            std::vector<float>(static_cast<size_t>(width), 0.0f));
    std::vector<const float*> planeLines;
    for (const auto& b : buffers) planeLines.push_back(b.data());
    void* block = nullptr;
    const int32_t outLength = out.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
    int32_t outPoints = width;
    CVQMatrixAccess writer(&out, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &outPoints);
    const int32_t rows = block ? LineCount(image, outLength, width) : 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t k = 0; k < planes; ++k) {
            const int32_t line = r + k * height;
            if (line >= lines || !source.Exists()) continue;
            int32_t sourceTotal = lines;
            const float* values = reader.GetLine(line, nullptr, nullptr, width, &sourceTotal, nullptr, nullptr);
            if (values) std::copy(values, values + width, buffers[static_cast<size_t>(k)].begin());
        }
        int32_t outTotal = rows;
        float* target = writer.GetLine(r, nullptr, nullptr, width, &outTotal, nullptr, nullptr);
        if (!target || !image.Exists()) break;
        SumPlaneLines(planeLines.data(), planes, width, target);
    }
    return 0;
}

}  // namespace

namespace {

// A value cut toward zero to a whole number. A float of 2^23 or more (or
// not a number) is whole already and stays: it is never converted to an
// integer, whose range it may leave.
inline float Whole(float v) {
    return std::fabs(v) < 8388608.0f ? static_cast<float>(static_cast<int32_t>(v)) : v;
}

#ifdef __SSE2__
inline __m128 Whole(__m128 v) {
    const __m128i cut = _mm_cvttps_epi32(v);
    const __m128 whole = _mm_cvtepi32_ps(cut);
    // The conversion marks a lane beyond the integer range (or not a
    // number) with 0x80000000: that lane keeps its own value.
    const __m128i beyond = _mm_cmpeq_epi32(cut, _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
    if (_mm_movemask_epi8(beyond) == 0) return whole;
    const __m128 keep = _mm_castsi128_ps(beyond);
    return _mm_or_ps(_mm_andnot_ps(keep, whole), _mm_and_ps(keep, v));
}
#endif

// One pass for each plane count, four pixels at a time where the processor
// has SSE2.
template <int32_t N>
void SumFixed(const float* const* lines, int32_t points, float* out) {
    const float* a = lines[0];
    const float* b = N > 1 ? lines[1] : nullptr;
    const float* c = N > 2 ? lines[2] : nullptr;
    int32_t x = 0;
#ifdef __SSE2__
    for (; x + 4 <= points; x += 4) {
        __m128 sum = Whole(_mm_loadu_ps(a + x));
        if constexpr (N > 1) sum = Whole(_mm_add_ps(sum, _mm_loadu_ps(b + x)));
        if constexpr (N > 2) sum = Whole(_mm_add_ps(sum, _mm_loadu_ps(c + x)));
        _mm_storeu_ps(out + x, sum);
    }
#endif
    for (; x < points; ++x) {
        float sum = Whole(a[x]);
        if constexpr (N > 1) sum = Whole(sum + b[x]);
        if constexpr (N > 2) sum = Whole(sum + c[x]);
        out[x] = sum;
    }
}

}  // namespace

void SumPlaneLines(const float* const* lines, int32_t planes, int32_t points, float* out) {
    switch (planes) {
        case 0: std::fill(out, out + points, 0.0f); return;
        case 1: SumFixed<1>(lines, points, out); return;
        case 2: SumFixed<2>(lines, points, out); return;
        case 3: SumFixed<3>(lines, points, out); return;
        default: break;
    }
    for (int32_t x = 0; x < points; ++x) {
        float sum = 0;
        for (int32_t k = 0; k < planes; ++k) sum = Whole(sum + lines[k][x]);
        out[x] = sum;
    }
}

int32_t BuildChannelImage(IVQRoot* root, int32_t videoId, int32_t colour, CVQStatus* ctx) {
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    const CVQVar source = datas[videoId];
    const CVQVar sourceAxes = source["Matrix"]["Axis"];
    const std::vector<float> xs = AxisValues(sourceAxes[1]);
    const std::vector<float> ys = AxisValues(sourceAxes[2]);
    if (xs.empty() || ys.empty()) return E_FAIL;
    const auto width = static_cast<int32_t>(xs.size());
    const auto height = static_cast<int32_t>(ys.size());

    int32_t id = 0;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr)))
        return E_FAIL;
    const CVQVar image = datas[id];
    const CVQVar axes = image["Matrix"]["Axis"];
    if (!NewAxis(axes[1], xs) || !NewAxis(axes[2], ys)) return E_FAIL;
    axes[1]["Type"] = "X";
    axes[2]["Type"] = "Y";
    // X x Y pixels beyond the range of a block's count cannot be had.
    if (static_cast<int64_t>(width) * height > INT32_MAX) return E_FAIL;
    const CVQVar sourceAxis0 = sourceAxes[0];
    const bool tables = sourceAxis0["Mask"].Exists() || sourceAxis0["Real"].Exists() ||
                        sourceAxis0["LookUp"].Exists();
    const int32_t result = tables ? SumByLines(source, image, width, height)
                                  : SumWhole(source, image, width, height);
    if (result < 0) return result;
    image["Type"] = "Images";
    image["Color"] = colour;
    return id;
}
