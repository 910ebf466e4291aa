// The overlap shift search (see montage_shift.h).

#include "montage_shift.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace montage {

namespace {

int32_t BinningFactor(int32_t reduction, int32_t w, int32_t h, int32_t sx, int32_t sy) {
    if (reduction < 2) return 1;
    for (int32_t b = reduction; b >= 2; --b)
        if (w / b - sx / b >= 4 && h / b - sy / b >= 4) return 2;
    return 1;
}

bool Stopped(const std::atomic<uint32_t>* word, uint32_t mask) {
    return word && (word->load(std::memory_order_relaxed) & mask) != 0;
}

}  // namespace

float FindOverlapShift(int32_t reduction, float* buffer, int32_t w, int32_t h, int32_t p, int32_t sx, int32_t sy,
                       int32_t found[2], float* gainOut, const std::atomic<uint32_t>* stopWord, uint32_t stopMask) {
    const int32_t f = BinningFactor(reduction, w, h, sx, sy);
    if (f == 2) {
        const int32_t w2 = w / 2, h2 = h / 2;
        std::vector<float> row(static_cast<size_t>(2) * w2 * p);
        for (int32_t y = 0; y < h2; ++y) {
            const float* r0 = buffer + static_cast<size_t>(2 * y) * 2 * w * p;
            const float* r1 = r0 + static_cast<size_t>(2) * w * p;
            for (int32_t s = 0; s < p; ++s)
                for (int32_t half = 0; half < 2; ++half)
                    for (int32_t u = 0; u < w2; ++u) {
                        const size_t in = static_cast<size_t>(s) * 2 * w + static_cast<size_t>(half) * w + 2 * u;
                        row[static_cast<size_t>(s) * 2 * w2 + static_cast<size_t>(half) * w2 + u] =
                            r0[in] + r0[in + 1] + r1[in] + r1[in + 1];
                    }
            std::memcpy(buffer + static_cast<size_t>(y) * 2 * w2 * p, row.data(), row.size() * sizeof(float));
        }
        w = w2;
        h = h2;
        sx /= 2;
        sy /= 2;
    }
    const int32_t ow = w - sx, rows = h - sy;
    if (ow <= 0 || rows <= 0) return 0;
    const size_t stride = static_cast<size_t>(2) * w * p;
    float best = 0, bestSaa = 0, bestSbb = 0, bestS = 0;
    int32_t bx = 0, by = 0;
    for (int32_t dy = -sy; dy <= sy; ++dy)
        for (int32_t dx = -sx; dx <= sx; ++dx) {
            const int32_t c1 = (dx + sx) / 2, r1 = (dy + sy) / 2, c2 = (sx - dx) / 2, r2 = (sy - dy) / 2;
            float saa = 0, sab = 0, sbb = 0;
            for (int32_t i = 0; i < rows; ++i)
                for (int32_t s = 0; s < p; ++s) {
                    const float* a = buffer + (r1 + i) * stride + static_cast<size_t>(s) * 2 * w + c1;
                    const float* b = buffer + (r2 + i) * stride + static_cast<size_t>(s) * 2 * w + w + c2;
                    for (int32_t j = 0; j < ow; ++j) {
                        saa += a[j] * a[j];
                        sab += a[j] * b[j];
                        sbb += b[j] * b[j];
                    }
                }
            if (saa == 0 || sbb == 0) continue;
            const float scale = std::sqrt(sbb / saa), r = sab / (saa * scale);
            if (r > best) {
                best = r;
                bx = dx;
                by = dy;
                bestSaa = saa;
                bestSbb = sbb;
                bestS = scale;
            }
            if (Stopped(stopWord, stopMask)) return -1;
        }
    if (best <= 0) return 0;
    float sumA = 0, sumB = 0;
    const int32_t c1 = (bx + sx) / 2, r1 = (by + sy) / 2, c2 = (sx - bx) / 2, r2 = (sy - by) / 2;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t s = 0; s < p; ++s)
            for (int32_t j = 0; j < ow; ++j) {
                sumA += buffer[(r1 + i) * stride + static_cast<size_t>(s) * 2 * w + c1 + j];
                sumB += buffer[(r2 + i) * stride + static_cast<size_t>(s) * 2 * w + w + c2 + j];
            }
    const float n = static_cast<float>(ow) * static_cast<float>(rows * p);
    if (gainOut) *gainOut = std::sqrt(bestS);
    found[0] = bx * f;
    found[1] = by * f;
    return best * best * std::sqrt(std::max(0.f, bestS * (n * bestSaa - sumA * sumA) + (n * bestSbb - sumB * sumB) / bestS));
}

float FindOverlapShiftRgb(int32_t reduction, uint8_t* buffer, int32_t w, int32_t h, int32_t bpp, int32_t sx,
                          int32_t sy, int32_t found[2], float* gainOut, const std::atomic<uint32_t>* stopWord,
                          uint32_t stopMask) {
    const int32_t f = BinningFactor(reduction, w, h, sx, sy);
    if (f == 2) {
        const int32_t w2 = w / 2, h2 = h / 2;
        std::vector<uint8_t> row(static_cast<size_t>(2) * w2 * bpp);
        for (int32_t y = 0; y < h2; ++y) {
            const uint8_t* r0 = buffer + static_cast<size_t>(2 * y) * 2 * w * bpp;
            const uint8_t* r1 = r0 + static_cast<size_t>(2) * w * bpp;
            std::memcpy(row.data(), buffer + static_cast<size_t>(y) * 2 * w2 * bpp, 0);
            for (int32_t half = 0; half < 2; ++half)
                for (int32_t u = 0; u < w2; ++u) {
                    const size_t in = (static_cast<size_t>(half) * w + 2 * u) * bpp;
                    uint8_t* out = row.data() + (static_cast<size_t>(half) * w2 + u) * bpp;
                    for (int32_t c = 0; c < 3; ++c)
                        out[c] = static_cast<uint8_t>((r0[in + c] + r0[in + bpp + c] + r1[in + c] + r1[in + bpp + c]) >> 2);
                    if (bpp == 4) out[3] = buffer[static_cast<size_t>(y) * 2 * w2 * bpp + (static_cast<size_t>(half) * w2 + u) * bpp + 3];
                }
            std::memcpy(buffer + static_cast<size_t>(y) * 2 * w2 * bpp, row.data(), row.size());
        }
        w = w2;
        h = h2;
        sx /= 2;
        sy /= 2;
    }
    const int32_t ow = w - sx;
    int32_t rows = h - sy, rowStep = 1;
    if (rows > 400 && sx * sy > 400) {
        rowStep = 2;
        rows /= 2;
    }
    if (ow <= 0 || rows <= 0) return 0;
    const size_t stride = static_cast<size_t>(2) * w * bpp;
    float best = 0, bestSaa = 0, bestSbb = 0, bestS = 0;
    int32_t bx = 0, by = 0;
    for (int32_t dy = -sy; dy <= sy; ++dy)
        for (int32_t dx = -sx; dx <= sx; ++dx) {
            const int32_t c1 = (dx + sx) / 2, r1 = (dy + sy) / 2, c2 = (sx - dx) / 2, r2 = (sy - dy) / 2;
            float saa = 0, sab = 0, sbb = 0;
            for (int32_t i = 0; i < rows; ++i) {
                const uint8_t* a = buffer + (r1 + i * rowStep) * stride + static_cast<size_t>(c1) * bpp;
                const uint8_t* b = buffer + (r2 + i * rowStep) * stride + (static_cast<size_t>(w) + c2) * bpp;
                uint32_t raa = 0, rab = 0, rbb = 0;
                for (int32_t j = 0; j < ow; ++j)
                    for (int32_t c = 0; c < 3; ++c) {
                        const uint32_t x = a[j * bpp + c], y = b[j * bpp + c];
                        raa += x * x;
                        rab += x * y;
                        rbb += y * y;
                    }
                saa += static_cast<float>(raa);
                sab += static_cast<float>(rab);
                sbb += static_cast<float>(rbb);
            }
            if (saa == 0 || sbb == 0) continue;
            const float scale = std::sqrt(sbb / saa), r = sab / (saa * scale);
            if (r > best) {
                best = r;
                bx = dx;
                by = dy;
                bestSaa = saa;
                bestSbb = sbb;
                bestS = scale;
            }
            if (Stopped(stopWord, stopMask)) return -1;
        }
    if (best <= 0) return 0;
    float sumA = 0, sumB = 0;
    const int32_t c1 = (bx + sx) / 2, r1 = (by + sy) / 2, c2 = (sx - bx) / 2, r2 = (sy - by) / 2;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < ow; ++j)
            for (int32_t c = 0; c < 3; ++c) {
                sumA += buffer[(r1 + i * rowStep) * stride + static_cast<size_t>(c1 + j) * bpp + c];
                sumB += buffer[(r2 + i * rowStep) * stride + (static_cast<size_t>(w) + c2 + j) * bpp + c];
            }
    const float n = static_cast<float>(ow) * static_cast<float>(rows) * 3;
    if (gainOut) *gainOut = std::sqrt(bestS);
    found[0] = bx * f;
    found[1] = by * f;
    return best * best * std::sqrt(std::max(0.f, bestS * (n * bestSaa - sumA * sumA) + (n * bestSbb - sumB * sumB) / bestS));
}

}  // namespace montage
