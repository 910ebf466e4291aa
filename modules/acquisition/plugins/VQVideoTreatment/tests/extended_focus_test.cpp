// The stand-alone pieces of the extended focus: frame counts, the YUY2 form
// against OpenCV's BT.601 conversion, the focus-stack merge and its limit,
// and the deviation report of a topography.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "modules/acquisition/plugins/VQVideoTreatment/extended_focus.h"

namespace {

TEST(ExtendedFocus, FrameCounts) {
    struct Stepped {
        double range, step;
        int32_t count;
        double taken;  // the step the scan goes with
    };
    // Too few frames take five of a quarter of the range cut to tenths (none
    // below 0.4 um: all at one height); too fine a step is raised to 0.1 um.
    for (const Stepped& c : {Stepped{14, 0.4, 36, 0.4}, Stepped{100, 0.8, 126, 0.8}, Stepped{20, 0.1, 127, 0.1},
                             Stepped{1, 0.4, 5, 0.2}, Stepped{2, 1, 5, 0.5}, Stepped{0.3, 0.1, 5, 0},
                             Stepped{1, 0.05, 11, 0.1}}) {
        double step = c.step;
        EXPECT_EQ(extended_focus::FrameCount(c.range, step), c.count) << c.range << " " << c.step;
        EXPECT_NEAR(step, c.taken, 1e-9) << c.range << " " << c.step;
    }
    double step = 0.3;
    EXPECT_EQ(extended_focus::FrameCount(50, step), 127);
    EXPECT_NEAR(step, 0.3, 1e-9);  // 50 / 0.3 + 1.5 = 168: 127 frames of 0.1 x (int)(500 / 126) = 0.3
    // A range from a damaged preset (no number, or past any count) gives the
    // most frames, with a step that is a number: never an undefined conversion.
    for (double range : {std::nan(""), 1e300}) {
        step = 1.0;
        EXPECT_EQ(extended_focus::FrameCount(range, step), 127) << range;
        EXPECT_TRUE(std::isfinite(step) && step >= 0) << range << ": step " << step;
    }
}

// The early stop needs a peak above ratio x base and a focus fallen below
// the base or levelling off under 1.25 x base; a ratio from the parameters
// may be any integer, and its product with the base is never cut to 32 bits.
TEST(ExtendedFocus, TheFocusIsPassedOnlyAfterAPeakAboveRatioTimesBase) {
    struct Case {
        int32_t peak, base, focus, previous, ratio;
        bool passed;
    };
    const Case cases[] = {
        {600, 100, 90, 500, 5, true},    // fallen below the base
        {600, 100, 110, 110, 5, true},   // levelling off under 1.25 x base
        {600, 100, 110, 200, 5, false},  // still falling fast
        {600, 100, 130, 130, 5, false},  // above 1.25 x base
        {500, 100, 90, 500, 5, false},   // the peak only reaches ratio x base
        {1000, 4, 1, 1000, 0x40000000, false},
        {1000, 2, 1, 1000, 0x7FFFFFFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extended_focus::PassedFocus(c.peak, c.base, c.focus, c.previous, c.ratio), c.passed)
            << c.peak << " " << c.base << " " << c.focus << " " << c.previous << " " << c.ratio;
}

TEST(ExtendedFocus, Yuy2MatchesOpenCvsStudioRangeConversion) {
    // 64 x 48 colour pixels in blocks of 2 x 2 alike, so that OpenCV's chroma
    // of a 2 x 2 block and the chroma of a YUY2 pair stand for the same colour.
    constexpr int w = 64, h = 48;
    std::mt19937 rng(4);
    cv::Mat bgr(h, w, CV_8UC3);
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2)
            for (int c = 0; c < 3; ++c) {
                const auto v = static_cast<uint8_t>(rng());
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) bgr.at<cv::Vec3b>(y + dy, x + dx)[c] = v;
            }
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    for (int bpp : {3, 4}) {
        std::vector<uint8_t> source(static_cast<size_t>(w) * h * bpp), out(static_cast<size_t>(extended_focus::Yuy2RowLength(w)) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) source[(static_cast<size_t>(y) * w + x) * bpp + c] = bgr.at<cv::Vec3b>(y, x)[c];
        extended_focus::ConvertFrameToYuy2(out.data(), source.data(), w, h, bpp);
        const uint8_t* yPlane = i420.data;
        const uint8_t* uPlane = yPlane + w * h;
        const uint8_t* vPlane = uPlane + w * h / 4;
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2) {
                const uint8_t* q = out.data() + static_cast<size_t>(y) * extended_focus::Yuy2RowLength(w) + 2 * x;
                const int chroma = (y / 2) * (w / 2) + x / 2;
                worst = std::max({worst, std::abs(q[0] - yPlane[y * w + x]), std::abs(q[2] - yPlane[y * w + x + 1]),
                                  std::abs(q[1] - uPlane[chroma]), std::abs(q[3] - vPlane[chroma])});
            }
        EXPECT_LE(worst, 1) << bpp;
    }
}

TEST(ExtendedFocus, TheMergeTakesEveryBandFromItsSharpFrame) {
    // Five frames of 50 x 50; frame k is sharp (a fine checker) in band k of ten rows, flat elsewhere.
    constexpr int w = 50, h = 50, bpp = 3;
    std::vector<uint8_t> stack(static_cast<size_t>(5) * w * h * bpp, 100), out(static_cast<size_t>(w) * h * bpp, 0);
    for (int k = 0; k < 5; ++k)
        for (int y = 10 * k; y < 10 * k + 10; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    stack[((static_cast<size_t>(k) * h + y) * w + x) * bpp + c] = static_cast<uint8_t>((x + y) % 2 ? 40 + k : 200 - k);
    ASSERT_TRUE(extended_focus::MergeFocusStack(out.data(), stack.data(), w, h, bpp, 5, 0, 4));
    for (int k = 0; k < 5; ++k)
        for (int y = 10 * k + 2; y < 10 * k + 8; ++y)
            for (int x = 2; x < w - 2; ++x)
                ASSERT_EQ(out[(static_cast<size_t>(y) * w + x) * bpp], stack[((static_cast<size_t>(k) * h + y) * w + x) * bpp]) << k << " " << x << " " << y;
    // The border keeps what the destination held.
    EXPECT_EQ(out[0], 0);
    // More than five images: refused, nothing written.
    std::vector<uint8_t> six(static_cast<size_t>(6) * w * h * bpp, 9), untouched(static_cast<size_t>(w) * h * bpp, 1);
    EXPECT_FALSE(extended_focus::MergeFocusStack(untouched.data(), six.data(), w, h, bpp, 6, 0, 5));
    EXPECT_EQ(untouched, std::vector<uint8_t>(static_cast<size_t>(w) * h * bpp, 1));
}

// A default image outside the stack is refused with nothing written, rather
// than read from beyond the images.
TEST(ExtendedFocus, TheMergeRefusesADefaultImageOutsideTheStack) {
    constexpr int w = 12, h = 9, bpp = 3, count = 2;
    const std::vector<uint8_t> stack(static_cast<size_t>(count) * w * h * bpp, 9);
    for (int32_t k0 : {-1, count, 5}) {
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * bpp, 1);
        EXPECT_FALSE(extended_focus::MergeFocusStack(out.data(), stack.data(), w, h, bpp, count, int64_t{1} << 40, k0))
            << k0;
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 1)) << k0;
    }
}

// Fewer than three bytes per pixel or fewer than five rows: accepted, and
// the destination is left as it was.
TEST(ExtendedFocus, TheMergeWritesNothingForGreyPixelsOrShortImages) {
    struct Case {
        int w, h, bpp;
    } cases[] = {{12, 9, 2}, {12, 9, 1}, {12, 4, 3}, {12, 4, 4}};
    for (const Case& c : cases) {
        const size_t image = static_cast<size_t>(c.w) * c.h * c.bpp;
        std::vector<uint8_t> stack(2 * image);
        for (size_t i = 0; i < stack.size(); ++i) stack[i] = static_cast<uint8_t>(i * 37);
        std::vector<uint8_t> out(image, 0x5A);
        EXPECT_TRUE(extended_focus::MergeFocusStack(out.data(), stack.data(), c.w, c.h, c.bpp, 2, 0, 1));
        EXPECT_EQ(out, std::vector<uint8_t>(image, 0x5A)) << c.w << "x" << c.h << " bpp " << c.bpp;
    }
}

// Each pixel against the whole 5 x 5 window summed afresh: the image whose
// green contrast is largest and beats the threshold, else the default one;
// only the first three bytes of an inner pixel are written.
TEST(ExtendedFocus, TheMergeChoosesByTheWholeWindowAndTheThreshold) {
    constexpr int w = 23, h = 17, bpp = 4, count = 3;
    const size_t image = static_cast<size_t>(w) * h * bpp;
    std::mt19937 random(7);
    std::vector<uint8_t> noisy(count * image);
    for (auto& b : noisy) b = static_cast<uint8_t>(random() % 64);
    std::vector<uint8_t> identical(count * image);
    for (int k = 0; k < count; ++k) std::copy(noisy.begin(), noisy.begin() + image, identical.begin() + k * image);
    auto contrast = [&](const std::vector<uint8_t>& stack, int k, int x, int y) {
        int64_t s1 = 0, s2 = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int64_t g = stack[k * image + (static_cast<size_t>(y + dy) * w + x + dx) * bpp + 1];
                s1 += g;
                s2 += g * g;
            }
        return 25 * s2 - s1 * s1;
    };
    struct Case {
        const char* name;
        const std::vector<uint8_t>& stack;
        int64_t threshold;
        int32_t k0;
    } cases[] = {{"noise", noisy, 25 * 10, 2},
                 {"identical", identical, 25 * 10, 2},
                 {"nothing beats it", noisy, int64_t{1} << 40, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(image, 0xEE);
        ASSERT_TRUE(extended_focus::MergeFocusStack(out.data(), c.stack.data(), w, h, bpp, count, c.threshold, c.k0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t at = (static_cast<size_t>(y) * w + x) * bpp;
                const bool inner = x >= 2 && x <= w - 3 && y >= 2 && y <= h - 3;
                EXPECT_EQ(out[at + 3], 0xEE);
                if (!inner) {
                    ASSERT_EQ(out[at], 0xEE) << x << " " << y;
                    continue;
                }
                int64_t best = c.threshold;
                int choice = c.k0;
                for (int k = 0; k < count; ++k)
                    if (const int64_t v = contrast(c.stack, k, x, y); v > best) best = v, choice = k;
                for (int b = 0; b < 3; ++b)
                    ASSERT_EQ(out[at + b], c.stack[choice * image + at + b]) << x << " " << y << " " << b;
            }
    }
}

TEST(ExtendedFocus, TheDeviationOfPlanes) {
    constexpr int nx = 20, ny = 15;
    std::vector<float> x(nx), y(ny), flat(nx * ny, 3.f), rising(nx * ny);
    for (int j = 0; j < nx; ++j) x[j] = static_cast<float>(j);
    for (int i = 0; i < ny; ++i) y[i] = static_cast<float>(i);
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) rising[i * nx + j] = static_cast<float>(j);
    EXPECT_EQ(extended_focus::DeviationText(extended_focus::FitPlane(flat, nx, ny), x, y), "d 0.0 m 0 a 0 0");
    EXPECT_EQ(extended_focus::DeviationText(extended_focus::FitPlane(rising, nx, ny), x, y), "d 0.0 m 0 a 45 0");
    EXPECT_FALSE(extended_focus::FitPlane(flat, 1, 1).ok);  // no plane through one point
    // The tilt is per axis unit: x values 2 apart halve the slope; x values
    // that all stand at one place leave the slope per point.
    std::vector<float> wide(nx), still(nx, 7.f);
    for (int j = 0; j < nx; ++j) wide[j] = 2.f * static_cast<float>(j);
    EXPECT_EQ(extended_focus::DeviationText(extended_focus::FitPlane(rising, nx, ny), wide, y), "d 0.0 m 0 a 27 0");
    EXPECT_EQ(extended_focus::DeviationText(extended_focus::FitPlane(rising, nx, ny), still, y), "d 0.0 m 0 a 45 0");
    // A tilted 3 x 3 plane (1 per x point, 2 per y line) with its centre raised
    // by 9: the spike leaves the slopes, the mean rises by 1, so the residuals
    // are 8 once and -1 eight times (variance 8).
    std::vector<float> peak(9), x3{0.f, 1.f, 2.f}, y3{0.f, 1.f, 2.f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) peak[i * 3 + j] = static_cast<float>(j + 2 * i + (i == 1 && j == 1 ? 9 : 0));
    const extended_focus::PlaneFit fit = extended_focus::FitPlane(peak, 3, 3);
    ASSERT_TRUE(fit.ok);
    EXPECT_NEAR(fit.d, std::sqrt(8.0), 1e-5);
    EXPECT_NEAR(fit.m, 8.0, 1e-5);
    EXPECT_EQ(extended_focus::DeviationText(fit, x3, y3), "d 2.8 m 8 a 45 63");
    // One spike of 3e9 on a level plane: the largest deviation is shown at the
    // integer range's end; a height that is not a number gives no plane.
    std::vector<float> spiked(nx * ny, 0.f), broken = flat;
    spiked[0] = 3e9f;
    const std::string text = extended_focus::DeviationText(extended_focus::FitPlane(spiked, nx, ny), x, y);
    EXPECT_NE(text.find(" m 2147483647 "), std::string::npos) << text;
    broken[7] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(extended_focus::FitPlane(broken, nx, ny).ok);
    broken[7] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(extended_focus::FitPlane(broken, nx, ny).ok);
}

}  // namespace
