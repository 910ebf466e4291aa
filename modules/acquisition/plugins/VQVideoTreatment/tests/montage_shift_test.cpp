// The overlap shift search against OpenCV's normalised correlation
// (matchTemplate, TM_CCORR_NORMED) on the same strips, and its edge cases.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>
#include <type_traits>
#include <vector>

#include "modules/acquisition/plugins/VQVideoTreatment/montage_shift.h"

namespace {

// A textured scene: smoothed noise, so that the correlation has one clear peak.
cv::Mat Scene(int w, int h, int seed) {
    cv::Mat noise(h, w, CV_32F);
    cv::randu(noise, cv::Scalar(0), cv::Scalar(255));
    cv::theRNG().state = static_cast<uint64_t>(seed);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 2.0);
    return smooth + 20;
}

// The overlap buffer of two strips W x H: the first from the scene at (x1, y1),
// the second at (x1 + tx, y1 + ty).
std::vector<float> Buffer(const cv::Mat& scene, int x1, int y1, int tx, int ty, int w, int h) {
    std::vector<float> buffer(static_cast<size_t>(2) * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            buffer[static_cast<size_t>(y) * 2 * w + x] = scene.at<float>(y1 + y, x1 + x);
            buffer[static_cast<size_t>(y) * 2 * w + w + x] = scene.at<float>(y1 + ty + y, x1 + tx + x);
        }
    return buffer;
}

TEST(OverlapShift, FindsTheShiftOpenCvFinds) {
    const cv::Mat scene = Scene(400, 200, 3);
    constexpr int w = 96, h = 64, sx = 12, sy = 8;
    struct Case {
        int tx, ty;
    };
    // Shifts within half the margins, where the template OpenCV slides covers them.
    for (const Case& c : {Case{0, 0}, Case{3, -2}, Case{-5, 3}, Case{6, 4}}) {
        std::vector<float> buffer = Buffer(scene, 100, 60, c.tx, c.ty, w, h);
        // OpenCV: the second strip's centre window over the first strip.
        cv::Mat first(h, w, CV_32F), second(h, w, CV_32F);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                first.at<float>(y, x) = buffer[static_cast<size_t>(y) * 2 * w + x];
                second.at<float>(y, x) = buffer[static_cast<size_t>(y) * 2 * w + w + x];
            }
        const cv::Mat templ = second(cv::Rect(sx / 2, sy / 2, w - sx, h - sy));
        cv::Mat result;
        cv::matchTemplate(first, templ, result, cv::TM_CCORR_NORMED);
        cv::Point at;
        cv::minMaxLoc(result, nullptr, nullptr, nullptr, &at);
        const int ocvX = at.x - sx / 2, ocvY = at.y - sy / 2;
        int32_t found[2] = {99, 99};
        float gain = 0;
        const float score = montage::FindOverlapShift(1, buffer.data(), w, h, 1, sx, sy, found, &gain);
        EXPECT_GT(score, 0) << c.tx;
        EXPECT_EQ(found[0], ocvX) << c.tx << " " << c.ty;
        EXPECT_EQ(found[1], ocvY) << c.tx << " " << c.ty;
        // The second strip lies (tx, ty) further: the first window moves by the shift.
        EXPECT_EQ(found[0], c.tx);
        EXPECT_EQ(found[1], c.ty);
        EXPECT_NEAR(gain, 1.0f, 0.01f);
    }
}

TEST(OverlapShift, EdgeCases) {
    constexpr int w = 32, h = 24;
    int32_t found[2] = {5, 5};
    // All zero: every shift skipped, the result 0 and found unchanged.
    std::vector<float> zero(static_cast<size_t>(2) * w * h, 0.f);
    EXPECT_EQ(montage::FindOverlapShift(1, zero.data(), w, h, 1, 3, 3, found, nullptr), 0.f);
    EXPECT_EQ(found[0], 5);
    // Uniform: correlation 1 at the first shift, but no contrast: score 0.
    std::vector<float> uniform(static_cast<size_t>(2) * w * h, 7.f);
    EXPECT_EQ(montage::FindOverlapShift(1, uniform.data(), w, h, 1, 3, 3, found, nullptr), 0.f);
    EXPECT_EQ(found[0], -3);
    EXPECT_EQ(found[1], -3);
    // Margins 0: one shift, (0, 0).
    const cv::Mat scene = Scene(200, 100, 5);
    std::vector<float> buffer = Buffer(scene, 20, 20, 0, 0, w, h);
    EXPECT_GT(montage::FindOverlapShift(1, buffer.data(), w, h, 1, 0, 0, found, nullptr), 0.f);
    EXPECT_EQ(found[0], 0);
    EXPECT_EQ(found[1], 0);
    // Reduction 2: binned, the shift in unbinned (even) pixels.
    buffer = Buffer(scene, 40, 30, -4, 2, 64, 40);
    EXPECT_GT(montage::FindOverlapShift(2, buffer.data(), 64, 40, 1, 12, 8, found, nullptr), 0.f);
    EXPECT_EQ(found[0], -4);
    EXPECT_EQ(found[1], 2);
    // A stop request: -1.
    std::atomic<uint32_t> stop{1};
    buffer = Buffer(scene, 20, 20, 1, 1, w, h);
    EXPECT_EQ(montage::FindOverlapShift(1, buffer.data(), w, h, 1, 3, 3, found, nullptr, &stop, 1), -1.f);
}

// The stop request is the stop word under its mask, asked after each shift
// that was evaluated: a word outside the mask stops nothing, and a search
// whose every shift is skipped (strips of zeros) ends with 0, not -1.
TEST(OverlapShift, AStopIsAskedUnderItsMaskAfterEvaluatedShifts) {
    constexpr int32_t w = 32, h = 24;
    const cv::Mat scene = Scene(200, 100, 7);
    const struct {
        const char* name;
        bool textured;
        uint32_t word, mask;
        bool stopped;
    } cases[] = {
        {"stop asked", true, 0x4, 0x4, true},
        {"word outside the mask", true, 0x4, 0x3, false},
        {"every shift skipped", false, 0x4, 0x4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> floats = Buffer(scene, 20, 20, 1, -1, w, h);
        if (!c.textured) std::fill(floats.begin(), floats.end(), 0.f);
        std::vector<uint8_t> bytes(floats.size() * 3);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(std::min(255.f, floats[i / 3]));
        const std::atomic<uint32_t> stop{c.word};
        int32_t found[2] = {};
        const float floatScore = montage::FindOverlapShift(1, floats.data(), w, h, 1, 3, 3, found, nullptr, &stop, c.mask);
        const float colourScore = montage::FindOverlapShiftRgb(1, bytes.data(), w, h, 3, 3, 3, found, nullptr, &stop, c.mask);
        for (const float score : {floatScore, colourScore}) {
            if (c.stopped)
                EXPECT_EQ(score, -1.f);
            else if (c.textured)
                EXPECT_GT(score, 0.f);
            else
                EXPECT_EQ(score, 0.f);
        }
    }
}

TEST(OverlapShift, ColourStripsFindTheSameShift) {
    const cv::Mat scene = Scene(300, 160, 7);
    constexpr int w = 80, h = 48, sx = 10, sy = 6, tx = 4, ty = -3;
    std::vector<uint8_t> buffer(static_cast<size_t>(2) * w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                buffer[(static_cast<size_t>(y) * 2 * w + x) * 3 + c] =
                    static_cast<uint8_t>(std::min(255.f, scene.at<float>(50 + y, 90 + x) * (0.6f + 0.2f * c)));
                buffer[(static_cast<size_t>(y) * 2 * w + w + x) * 3 + c] =
                    static_cast<uint8_t>(std::min(255.f, scene.at<float>(50 + ty + y, 90 + tx + x) * (0.6f + 0.2f * c)));
            }
    int32_t found[2] = {0, 0};
    EXPECT_GT(montage::FindOverlapShiftRgb(1, buffer.data(), w, h, 3, sx, sy, found, nullptr), 0.f);
    EXPECT_EQ(found[0], tx);
    EXPECT_EQ(found[1], ty);
    // A stop request ends the colour search too.
    std::atomic<uint32_t> stop{4};
    EXPECT_EQ(montage::FindOverlapShiftRgb(1, buffer.data(), w, h, 3, sx, sy, found, nullptr, &stop, 4), -1.f);
}

// The 2 x 2 binning rewrites the buffer in place, packed: floats are the
// sum of the four pixels of the same half of the same segment, colour
// channels the sum shifted right by 2, and a fourth colour byte is left as
// it lay.
TEST(OverlapShift, BinningPacksEachSegmentsHalvesInPlace) {
    constexpr int w = 16, h = 12, p = 2, sx = 2, sy = 2;
    auto value = [](int y, int s, int half, int x) { return float(((y * 7 + s * 13 + half * 5 + x * 3) % 17) + 1); };
    std::vector<float> floats(static_cast<size_t>(2) * w * h * p);
    for (int y = 0; y < h; ++y)
        for (int s = 0; s < p; ++s)
            for (int half = 0; half < 2; ++half)
                for (int x = 0; x < w; ++x)
                    floats[((static_cast<size_t>(y) * p + s) * 2 + half) * w + x] = value(y, s, half, x);
    int32_t found[2] = {};
    montage::FindOverlapShift(2, floats.data(), w, h, p, sx, sy, found, nullptr);
    for (int y = 0; y < h / 2; ++y)
        for (int s = 0; s < p; ++s)
            for (int half = 0; half < 2; ++half)
                for (int u = 0; u < w / 2; ++u) {
                    const float sum = value(2 * y, s, half, 2 * u) + value(2 * y, s, half, 2 * u + 1) +
                                      value(2 * y + 1, s, half, 2 * u) + value(2 * y + 1, s, half, 2 * u + 1);
                    ASSERT_EQ(floats[((static_cast<size_t>(y) * p + s) * 2 + half) * (w / 2) + u], sum)
                        << y << " " << s << " " << half << " " << u;
                }

    constexpr int bpp = 4;
    auto channel = [](int y, int x, int c) { return uint8_t((y * 31 + x * 17 + c * 59) % 251); };
    std::vector<uint8_t> colour(static_cast<size_t>(2) * w * h * bpp, 0xAB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 2 * w; ++x)
            for (int c = 0; c < 3; ++c) colour[(static_cast<size_t>(y) * 2 * w + x) * bpp + c] = channel(y, x, c);
    montage::FindOverlapShiftRgb(2, colour.data(), w, h, bpp, sx, sy, found, nullptr);
    for (int y = 0; y < h / 2; ++y)
        for (int half = 0; half < 2; ++half)
            for (int u = 0; u < w / 2; ++u) {
                const size_t out = (static_cast<size_t>(y) * w + half * (w / 2) + u) * bpp;
                const int x = half * w + 2 * u;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(colour[out + c], (channel(2 * y, x, c) + channel(2 * y, x + 1, c) +
                                                channel(2 * y + 1, x, c) + channel(2 * y + 1, x + 1, c)) >> 2)
                        << y << " " << half << " " << u << " " << c;
                ASSERT_EQ(colour[out + 3], 0xAB);
            }
}

// Two image pairs searched together: the segments of each buffer row are
// walked pair by pair, and a pair that holds no texture of its own (flat)
// does not move the shift the other one shows.
TEST(OverlapShift, SeveralPairsShareOneShift) {
    constexpr int w = 40, h = 30, sx = 6, sy = 5, tx = 3, ty = -2;
    const cv::Mat scene = Scene(200, 120, 11);
    const std::vector<float> textured = Buffer(scene, 50, 40, tx, ty, w, h);
    std::vector<float> both(static_cast<size_t>(2) * w * h * 2, 9.f);
    for (int y = 0; y < h; ++y)
        std::copy_n(textured.begin() + static_cast<std::ptrdiff_t>(y) * 2 * w, 2 * w,
                    both.begin() + static_cast<std::ptrdiff_t>(y) * 4 * w + 2 * w);
    int32_t found[2] = {};
    EXPECT_GT(montage::FindOverlapShift(1, both.data(), w, h, 2, sx, sy, found, nullptr), 0.f);
    EXPECT_EQ(found[0], tx);
    EXPECT_EQ(found[1], ty);
}

}  // namespace

namespace {

// A plain search shift by shift in single precision, as the search is
// meant to be: binning decided from the reduction, windows from the halved
// offsets, the first best correlation kept, and the contrast score.
struct Search {
    float score = 0, gain = 0;
    int32_t dx = 0, dy = 0;
};

template <typename T>
Search Reference(int32_t reduction, std::vector<T> buffer, int32_t w, int32_t h, int32_t p, int32_t bpp, int32_t sx,
                 int32_t sy) {
    constexpr bool colour = std::is_same_v<T, uint8_t>;
    const int32_t lanes = colour ? bpp : 1, channels = colour ? 3 : 1;
    int32_t f = 1;
    for (int32_t b = reduction; b >= 2; --b)
        if (w / b - sx / b >= 4 && h / b - sy / b >= 4) {
            f = 2;
            break;
        }
    auto at = [&](const std::vector<T>& v, int32_t ww, int32_t y, int32_t s, int32_t half, int32_t x, int32_t c) {
        return v[((static_cast<size_t>(y) * p + s) * 2 * ww + static_cast<size_t>(half) * ww + x) * lanes + c];
    };
    if (f == 2) {
        std::vector<T> out(buffer.size(), 0);
        for (int32_t y = 0; y < h / 2; ++y)
            for (int32_t s = 0; s < p; ++s)
                for (int32_t half = 0; half < 2; ++half)
                    for (int32_t u = 0; u < w / 2; ++u)
                        for (int32_t c = 0; c < channels; ++c) {
                            const float sum = float(at(buffer, w, 2 * y, s, half, 2 * u, c)) +
                                              float(at(buffer, w, 2 * y, s, half, 2 * u + 1, c)) +
                                              float(at(buffer, w, 2 * y + 1, s, half, 2 * u, c)) +
                                              float(at(buffer, w, 2 * y + 1, s, half, 2 * u + 1, c));
                            out[((static_cast<size_t>(y) * p + s) * 2 * (w / 2) + half * (w / 2) + u) * lanes + c] =
                                colour ? T(int(sum) >> 2) : T(sum);
                        }
        buffer = out;
        w /= 2, h /= 2, sx /= 2, sy /= 2;
    }
    const int32_t ow = w - sx;
    int32_t rows = h - sy, step = 1;
    if (colour && rows > 400 && sx * sy > 400) step = 2, rows /= 2;
    Search r;
    float best = 0, bestSaa = 0, bestSbb = 0, bestS = 0;
    for (int32_t dy = -sy; dy <= sy; ++dy)
        for (int32_t dx = -sx; dx <= sx; ++dx) {
            float saa = 0, sab = 0, sbb = 0;
            for (int32_t i = 0; i < rows; ++i)
                for (int32_t s = 0; s < p; ++s)
                    for (int32_t j = 0; j < ow; ++j)
                        for (int32_t c = 0; c < channels; ++c) {
                            const float a = float(at(buffer, w, (dy + sy) / 2 + i * step, s, 0, (dx + sx) / 2 + j, c));
                            const float b = float(at(buffer, w, (sy - dy) / 2 + i * step, s, 1, (sx - dx) / 2 + j, c));
                            saa += a * a, sab += a * b, sbb += b * b;
                        }
            if (saa == 0 || sbb == 0) continue;
            const float scale = std::sqrt(sbb / saa), corr = sab / (saa * scale);
            if (corr > best) best = corr, r.dx = dx, r.dy = dy, bestSaa = saa, bestSbb = sbb, bestS = scale;
        }
    if (best <= 0) return r;
    float sumA = 0, sumB = 0;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t s = 0; s < p; ++s)
            for (int32_t j = 0; j < ow; ++j)
                for (int32_t c = 0; c < channels; ++c) {
                    sumA += float(at(buffer, w, (r.dy + sy) / 2 + i * step, s, 0, (r.dx + sx) / 2 + j, c));
                    sumB += float(at(buffer, w, (sy - r.dy) / 2 + i * step, s, 1, (sx - r.dx) / 2 + j, c));
                }
    const float n = float(ow) * float(rows * p * channels);
    r.gain = std::sqrt(bestS);
    r.dx *= f, r.dy *= f;
    r.score = best * best * std::sqrt(bestS * (n * bestSaa - sumA * sumA) + (n * bestSbb - sumB * sumB) / bestS);
    return r;
}

// Both twins against the plain search: the shift, the gain and the score,
// with several pairs, binning allowed by a reduction whose own factor fails,
// a colour overlap tall enough to skip every other row, and a second strip
// brighter than the first.
TEST(OverlapShift, MatchesAPlainSearchShiftByShift) {
    struct Case {
        const char* name;
        int32_t reduction, w, h, p, bpp, sx, sy, tx, ty;
        float gain;
    };
    const Case cases[] = {
        {"float, one pair", 1, 40, 30, 1, 0, 5, 4, 2, -1, 1.0f},
        {"float, three pairs, brighter", 1, 36, 28, 3, 0, 4, 3, -3, 2, 1.5f},
        {"float, reduction 5 binned by 2", 5, 14, 14, 1, 0, 2, 2, 0, 0, 1.0f},
        {"float, reduction 2 binned", 2, 48, 40, 2, 0, 10, 8, 4, -2, 1.0f},
        {"colour 3 bytes", 1, 40, 30, 1, 3, 5, 4, -2, 3, 1.0f},
        {"colour 4 bytes binned", 3, 48, 40, 1, 4, 8, 6, 2, 2, 0.8f},
        {"colour 500 rows, every other row", 1, 60, 500, 1, 3, 30, 30, 4, -6, 1.0f},
    };
    const cv::Mat scene = Scene(400, 700, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t lanes = c.bpp ? c.bpp : 1, channels = c.bpp ? 3 : 1;
        const size_t count = static_cast<size_t>(2) * c.w * c.h * c.p * lanes;
        std::vector<float> floats(count, 0.f);
        std::vector<uint8_t> bytes(count, 0x5A);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t s = 0; s < c.p; ++s)
                for (int32_t half = 0; half < 2; ++half)
                    for (int32_t x = 0; x < c.w; ++x)
                        for (int32_t ch = 0; ch < channels; ++ch) {
                            const float v = scene.at<float>(60 + y + half * c.ty + 37 * s, 80 + x + half * c.tx + 11 * ch) *
                                            (half ? c.gain : 1.0f);
                            const size_t k = ((static_cast<size_t>(y) * c.p + s) * 2 * c.w + half * c.w + x) * lanes + ch;
                            floats[k] = v;
                            bytes[k] = static_cast<uint8_t>(std::clamp(v * 0.7f, 0.f, 255.f));
                        }
        int32_t found[2] = {99, 99};
        float gain = 0, score = 0;
        Search want;
        if (c.bpp) {
            want = Reference(c.reduction, bytes, c.w, c.h, 1, c.bpp, c.sx, c.sy);
            score = montage::FindOverlapShiftRgb(c.reduction, bytes.data(), c.w, c.h, c.bpp, c.sx, c.sy, found, &gain);
        } else {
            want = Reference(c.reduction, floats, c.w, c.h, c.p, 0, c.sx, c.sy);
            score = montage::FindOverlapShift(c.reduction, floats.data(), c.w, c.h, c.p, c.sx, c.sy, found, &gain);
        }
        ASSERT_GT(want.score, 0.f);
        EXPECT_EQ(found[0], want.dx);
        EXPECT_EQ(found[1], want.dy);
        EXPECT_NEAR(gain, want.gain, 1e-4f * want.gain);
        EXPECT_NEAR(score, want.score, 2e-3f * want.score);
        if (c.reduction < 2) {
            EXPECT_EQ(found[0], c.tx);
            EXPECT_EQ(found[1], c.ty);
        }
    }
}

// Equal correlations: the first met in scan order (lowest dy, then lowest
// dx) wins. Strips that repeat every two columns and never change down the
// rows correlate exactly alike at every dy and at every other dx.
TEST(OverlapShift, TheFirstOfEqualCorrelationsWins) {
    constexpr int32_t w = 20, h = 12, sx = 4, sy = 3;
    std::vector<float> floats(static_cast<size_t>(2) * w * h);
    std::vector<uint8_t> bytes(floats.size() * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < 2 * w; ++x) {
            floats[static_cast<size_t>(y) * 2 * w + x] = float(1 + x % 2);
            for (int32_t c = 0; c < 3; ++c) bytes[(static_cast<size_t>(y) * 2 * w + x) * 3 + c] = uint8_t(1 + x % 2);
        }
    // dx = -4 takes columns 0 and 4; the next shift with like parity is -3
    // (columns 0 and 3 are not), so -4 at dy = -3 comes first.
    const Search want = Reference(1, floats, w, h, 1, 0, sx, sy);
    ASSERT_GT(want.score, 0.f);
    ASSERT_EQ(want.dx, -4);
    ASSERT_EQ(want.dy, -3);
    int32_t found[2] = {};
    EXPECT_GT(montage::FindOverlapShift(1, floats.data(), w, h, 1, sx, sy, found, nullptr), 0.f);
    EXPECT_EQ(found[0], -4);
    EXPECT_EQ(found[1], -3);
    found[0] = found[1] = 0;
    EXPECT_GT(montage::FindOverlapShiftRgb(1, bytes.data(), w, h, 3, sx, sy, found, nullptr), 0.f);
    EXPECT_EQ(found[0], -4);
    EXPECT_EQ(found[1], -3);
}

}  // namespace
