// The overlap shift search against OpenCV's normalised correlation
// (matchTemplate, TM_CCORR_NORMED) on the same strips, and its edge cases.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>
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
