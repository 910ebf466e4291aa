// The stand-alone pieces of the extended-focus scan: frame count, YUY2
// stacking form, the focus-stack merge and the topography's plane fit.

#include "extended_focus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sdk/vq_int_range.h"

namespace extended_focus {

int32_t FrameCount(double range, double& step) {
    step = std::max(step, 0.1);
    // Compared before they become integers: a range from a damaged preset
    // (no number, or past any count) takes the most frames.
    const double frames = range / step + 1.5;
    if (frames < 5) {
        step = 0.1 * VQClampToInt32(range * 10 / 4);
        return 5;
    }
    if (!(frames < 128)) {
        step = 0.1 * std::max(VQClampToInt32(range * 10 / 126), 0);
        return 127;
    }
    return static_cast<int32_t>(frames);
}

bool PassedFocus(int32_t peak, int32_t base, int32_t focus, int32_t previous, int32_t ratio) {
    // In 64 bits: the ratio is a parameter anyone may set to any integer.
    const int64_t p = peak, b = base, f = focus, q = previous;
    return p > ratio * b && (f < b || (4 * f < 5 * b && 10 * f > 9 * q));
}

namespace {

uint8_t Clamp(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// The 4-byte path: 15-bit coefficients on 64 x the value, high halves of the
// products, 16-bit saturated sums, shifted by 5.
int16_t Term(int32_t value, int32_t coefficient) {
    const int32_t product = (64 * value) * coefficient;
    return static_cast<int16_t>(product >> 16);  // floor of the product / 65536
}
int16_t SaturatedSum(std::initializer_list<int32_t> parts) {
    int32_t sum = 0;
    for (int32_t p : parts) sum = std::clamp(sum + p, -32768, 32767);
    return static_cast<int16_t>(sum);
}

void SinglePixel(uint8_t* out, int32_t b, int32_t g, int32_t r) {
    const uint8_t y = Clamp((16829 * r + 33039 * g + 6416 * b + 33 * 32768) >> 16);
    out[0] = y;
    out[1] = Clamp((-9714 * r - 19071 * g + 28784 * b + 257 * 32768) >> 16);
    out[2] = y;
    out[3] = Clamp((28784 * r - 24103 * g - 4681 * b + 257 * 32768) >> 16);
}

}  // namespace

// The chroma offset is 128.5 before truncation (128 after rounding) on both
// paths, as the 4-byte path has it and BT.601 wants it.
void ConvertFrameToYuy2(uint8_t* destination, const uint8_t* source, int32_t w, int32_t h, int32_t bpp) {
    const int32_t s = Yuy2RowLength(w);
    const int32_t even = w & ~1;
    // Rows are independent: the worker team takes them in small bands, so a
    // worker held up by another process delays only its band.
#pragma omp parallel for schedule(dynamic, 16)
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = source + static_cast<size_t>(y) * w * bpp;
        uint8_t* out = destination + static_cast<size_t>(y) * s;
        for (int32_t x = 0; x < even; x += 2, out += 4) {
            const uint8_t* p0 = in + static_cast<size_t>(x) * bpp;
            const uint8_t* p1 = p0 + bpp;
            const int32_t b0 = p0[0], g0 = p0[1], r0 = p0[2], b1 = p1[0], g1 = p1[1], r1 = p1[2];
            if (bpp == 4) {
                auto luma = [](int32_t b, int32_t g, int32_t r) {
                    return Clamp(SaturatedSum({528, Term(r, 8414), Term(g, 16519), Term(b, 3208)}) >> 5);
                };
                out[0] = luma(b0, g0, r0);
                out[2] = luma(b1, g1, r1);
                out[1] = Clamp(SaturatedSum({4112, Term(r0 + r1, -2427), Term(g0 + g1, -4767), Term(b0 + b1, 7196)}) >> 5);
                out[3] = Clamp(SaturatedSum({4112, Term(r0 + r1, 7196), Term(g0 + g1, -6025), Term(b0 + b1, -1169)}) >> 5);
                continue;
            }
            out[0] = Clamp((16829 * r0 + 33039 * g0 + 6416 * b0 + 33 * 32768) >> 16);
            out[2] = Clamp((16829 * r1 + 33039 * g1 + 6416 * b1 + 33 * 32768) >> 16);
            out[1] = Clamp((-9714 * (r0 + r1) - 19071 * (g0 + g1) + 28784 * (b0 + b1) + 257 * 65536) >> 17);
            out[3] = Clamp((28784 * (r0 + r1) - 24103 * (g0 + g1) - 4681 * (b0 + b1) + 257 * 65536) >> 17);
        }
        if (w & 1) {
            const uint8_t* p = in + static_cast<size_t>(w - 1) * bpp;
            SinglePixel(out, p[0], p[1], p[2]);
        }
    }
}

bool MergeFocusStack(uint8_t* destination, const uint8_t* stack, int32_t w, int32_t h, int32_t bpp,
                     int32_t count, int64_t threshold, int32_t k0) {
    if (count > 5 || count < 1 || k0 < 0 || k0 >= count) return false;
    if (bpp < 3 || h < 5 || w < 5) return true;
    const size_t image = static_cast<size_t>(w) * bpp * h, row = static_cast<size_t>(w) * bpp;
#pragma omp parallel for schedule(static)
    for (int32_t y = 2; y <= h - 3; ++y) {
        int64_t ring1[5][5] = {}, ring2[5][5] = {};  // [image][slot]
        auto column = [&](int32_t k, int32_t x, int64_t& s1, int64_t& s2) {
            s1 = s2 = 0;
            for (int32_t dy = -2; dy <= 2; ++dy) {
                const int64_t g = stack[k * image + (y + dy) * row + static_cast<size_t>(x) * bpp + 1];
                s1 += g;
                s2 += g * g;
            }
        };
        for (int32_t k = 0; k < count; ++k)
            for (int32_t c = 0; c < 5; ++c) column(k, c, ring1[k][c], ring2[k][c]);
        for (int32_t x = 2; x <= w - 3; ++x) {
            if (x > 2)
                for (int32_t k = 0; k < count; ++k)
                    column(k, x + 2, ring1[k][(x - 3) % 5], ring2[k][(x - 3) % 5]);
            int64_t best = threshold;
            int32_t choice = k0;
            for (int32_t k = 0; k < count; ++k) {
                int64_t s1 = 0, s2 = 0;
                for (int32_t c = 0; c < 5; ++c) {
                    s1 += ring1[k][c];
                    s2 += ring2[k][c];
                }
                const int64_t v = 25 * s2 - s1 * s1;
                if (v > best) {
                    best = v;
                    choice = k;
                }
            }
            const size_t at = y * row + static_cast<size_t>(x) * bpp;
            for (int32_t c = 0; c < 3; ++c) destination[at + c] = stack[choice * image + at + c];
        }
    }
    return true;
}

PlaneFit FitPlane(const std::vector<float>& z, int32_t nx, int32_t ny) {
    PlaneFit fit;
    if (nx < 1 || ny < 1 || z.size() < static_cast<size_t>(nx) * ny) return fit;
    const float cx = (nx - 1) * 0.5f, cy = (ny - 1) * 0.5f;
    double sz = 0, szz = 0, suz = 0, svz = 0, suv = 0;
    for (int32_t i = 0; i < ny; ++i)
        for (int32_t j = 0; j < nx; ++j) {
            const double v = z[static_cast<size_t>(i) * nx + j], u = cx - j, w = cy - i;
            sz += v;
            szz += v * v;
            suz += u * v;
            svz += w * v;
            suv += u * w;
        }
    double suu = 0, svv = 0;
    for (int32_t j = 0; j < nx; ++j) suu += (cx - j) * (cx - j);
    for (int32_t i = 0; i < ny; ++i) svv += (cy - i) * (cy - i);
    suu *= ny;
    svv *= nx;
    const double d = suu * svv - suv * suv;
    if (d == 0) return fit;
    const double a = (suz * svv - svz * suv) / d, b = (svz * suu - suz * suv) / d;
    const double n = static_cast<double>(nx) * ny;
    const double variance = (2 * (a * b * suv - a * suz - b * svz) + b * b * svv + a * a * suu + (szz - sz * sz / n)) / n;
    fit.d = std::sqrt(std::max(variance, 0.0));
    for (int32_t i = 0; i < ny; ++i)
        for (int32_t j = 0; j < nx; ++j)
            fit.m = std::max(fit.m, std::fabs(z[static_cast<size_t>(i) * nx + j] - sz / n - a * (cx - j) - b * (cy - i)));
    fit.a = a;
    fit.b = b;
    // A height that is not a number (or sums past the double range) gives no plane.
    fit.ok = std::isfinite(fit.d) && std::isfinite(fit.m) && std::isfinite(a) && std::isfinite(b);
    return fit;
}

std::string DeviationText(const PlaneFit& fit, const std::vector<float>& x, const std::vector<float>& y) {
    auto tilt = [](double slope, const std::vector<float>& axis) {
        const double span = axis.empty() ? 0 : axis.back() - axis.front();
        // The slope is per point towards the first point (u = centre - j): per axis unit
        // it takes the axis' own direction.
        if (span != 0) slope = (static_cast<double>(axis.size()) - 1) * slope / span;
        return std::fabs(std::atan(slope) * 57.29578);
    };
    char text[96];
    // A deviation past the integer range is shown at its end, not converted out of range.
    std::snprintf(text, sizeof text, "d %.1f m %i a %i %i", fit.d, VQClampToInt32(fit.m + 0.5),
                  VQClampToInt32(tilt(fit.a, x) + 0.5), VQClampToInt32(tilt(fit.b, y) + 0.5));
    return text;
}

}  // namespace extended_focus
