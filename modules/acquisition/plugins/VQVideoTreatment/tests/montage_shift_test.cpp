// The overlap shift search against OpenCV's normalised correlation
// (matchTemplate, TM_CCORR_NORMED) on the same strips, and its edge cases.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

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

}  // namespace
