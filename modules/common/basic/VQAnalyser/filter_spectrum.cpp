// The per-spectrum filter: moving polynomial (value and derivatives), moving
// median and FFT low-pass, each acquisition piece filtered by itself so that
// no window reaches across the seam of two stitched pieces.

#include <algorithm>
#include <cmath>
#include <vector>

#include "filter.h"
#include "local_fit.h"
#include "sdk/module_request.h"
#include "sdk/vq_allocator.h"
#include "sdk/vq_root.h"

namespace {

constexpr int32_t kLongestPiece = 1000000;

void WindowFilter(IVQRoot* root, CVQStatus* ctx, float* values, const float* original,
                  const float* x, int32_t length, int32_t type, int32_t size, int32_t degree) {
    const int32_t half = size / 2;
    std::vector<float> window(static_cast<size_t>(2 * half + 1));
    std::vector<double> coefficients(static_cast<size_t>(degree + 4));
    CVQAllocator allocator;
    for (int32_t p = 0; p < length; ++p) {
        if (ctx && ctx->IsStopped()) return;
        const int32_t lo = std::max(p - half, 0);
        const int32_t hi = std::min(p + half + 1, length);
        const int32_t n = hi - lo;
        if (type == VQF_MEDIAN) {
            std::copy(original + lo, original + hi, window.begin());
            std::sort(window.begin(), window.begin() + n);
            values[p] = window[static_cast<size_t>(n / 2)];
        } else if (type == VQF_POLYNOMIAL || type == VQF_DERIVATIVE1 || type == VQF_DERIVATIVE2) {
            const int32_t fitDegree = std::min(degree, n - 1);
            if (FAILED(root->PolyFit(x + lo, original + lo, n, fitDegree, coefficients.data(),
                                     nullptr, nullptr, &allocator, 0)))
                continue;
            const int32_t order = type == VQF_POLYNOMIAL ? 0 : (type == VQF_DERIVATIVE1 ? 1 : 2);
            values[p] = static_cast<float>(
                root->PolyValue(fitDegree, coefficients.data(), x[p], nullptr, order, 0));
        }
    }
}

// The pieces' end entries: an integer block (as the extract and resample
// treatments store them) or a list of numbers.
std::vector<int32_t> PieceEnds(const CVQVar& pieces) {
    std::vector<int32_t> ends;
    if (!pieces.Exists()) return ends;
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = pieces.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    if (block && (kind & VQ_KIND_MASK) == VQ_INT && count > 0)
        ends.assign(static_cast<int32_t*>(block), static_cast<int32_t*>(block) + count);
    if (block) pieces.Release(block, VQT_GET_BLOCK);
    if (ends.empty())
        for (int32_t i = 0; i < pieces.GetSize(); ++i)
            ends.push_back(static_cast<int32_t>(pieces[i]));
    return ends;
}

void FftLowPass(IVQRoot* root, float* values, const float* original, int32_t length,
                double keptPercent) {
    uint32_t m = static_cast<uint32_t>(length);
    root->FFT(0, nullptr, nullptr, &m, 0);
    if (m == 0) return;
    std::vector<float> re(m, 0.f), im(m, 0.f);
    std::copy(original, original + length, re.begin());
    root->FFT(0, re.data(), im.data(), &m, 0);
    const uint32_t halfM = m / 2;
    const uint32_t c =
        std::min(static_cast<uint32_t>(static_cast<double>(halfM) * keptPercent / 100.0), halfM);
    std::fill(re.begin() + c, re.end() - c, 0.f);
    std::fill(im.begin() + c, im.end() - c, 0.f);
    root->FFT(1, re.data(), im.data(), &m, 0);
    std::copy(re.begin(), re.begin() + length, values);
}

}  // namespace

int32_t FilterSpectrum(const CVQVar* data, CVQStatus* ctx, float* values, const float* x, int32_t n,
                       int32_t type, int32_t size, int32_t degree, double factor) {
    IVQRoot* root = VQModuleRoot();
    if (!root || !values || !x || n <= 0) return 0;
    const std::vector<int32_t> pieces = PieceEnds((*data)["Matrix"]["Axis"][1]["Pieces"]);
    const int32_t pieceCount = static_cast<int32_t>(pieces.size());
    type = std::clamp(type, 0, 8);
    degree = std::clamp(degree, 1, 10);
    // A factor that is not a number reads as the lowest one: the cut-off's
    // bin count is an integer conversion of it.
    factor = std::isnan(factor) ? 0.0 : std::clamp(factor, 0.0, 100.0);
    std::vector<float> original;
    int32_t start = 0;
    for (int32_t i = 0; i <= pieceCount; ++i) {
        if (start >= n) break;  // a piece boundary at or past the end: nothing is left
        int32_t end = i < pieceCount ? pieces[static_cast<size_t>(i)] : n;
        end = std::clamp(end, start + 1, n);
        const int32_t length = end - start;
        if (length > 2) {
            const int32_t pieceSize = size > 2 ? std::min(size, length - 1) : 3;
            original.assign(values + start, values + end);
            switch (type) {
                case VQF_DESPIKE:
                    if (length >= 30 && length <= kLongestPiece)
                        Despike(values + start, length, pieceSize);
                    break;
                case VQF_DENOISE:
                    if (length >= 30 && length <= kLongestPiece) {
                        const float strength = 0.2f + static_cast<float>(factor) * 2.5f / 100.0f;
                        Denoise(values + start, length, true, strength, 3, std::min(pieceSize, 25));
                    }
                    break;
                case VQF_FFT:
                    FftLowPass(root, values + start, original.data(), length, 100.0 - factor);
                    break;
                default:
                    WindowFilter(root, ctx, values + start, original.data(), x + start, length,
                                 type, pieceSize, degree);
                    break;
            }
        }
        start = end;
    }
    return 0;
}
