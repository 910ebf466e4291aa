// The video treatment's kernels beside their references:
// - the per-frame flat-field mapping (three table lookups per pixel through
//   the reference word) and the contrast levels on a 1920 x 1080 BGR frame,
//   beside a plain 256-entry table lookup over the frame's bytes;
// - the overlap shift search on two 640 x 96 strips with +-30 px margins
//   beside OpenCV's matchTemplate (TM_CCORR_NORMED) over the same shifts.

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <random>
#include <vector>

#include "modules/acquisition/plugins/VQVideoTreatment/montage_shift.h"
#include "modules/acquisition/plugins/VQVideoTreatment/video_treatment.h"

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<uint8_t> RandomBytes(size_t n, int seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The flat-field mapping and the contrast levels of one frame, as the module runs them.
void FramePipeline(benchmark::State& state) {
    std::vector<uint8_t> frame = RandomBytes(static_cast<size_t>(kW) * kH * 3, 1);
    const std::vector<uint8_t> refBytes = RandomBytes(static_cast<size_t>(kW) * kH * 3, 2);
    std::vector<uint32_t> reference(static_cast<size_t>(kW) * kH);
    for (size_t i = 0; i < reference.size(); ++i)
        reference[i] = refBytes[3 * i] | (refBytes[3 * i + 1] << 8) | (refBytes[3 * i + 2] << 16);
    std::vector<uint8_t> tables(3 * 65536);
    const int32_t high[3] = {200, 200, 200};
    video_treatment::BuildTables(16, high, 20, tables.data());
    video_treatment::ContrastRing ring;
    for (auto _ : state) {
        video_treatment::MapFlatField(frame.data(), kW, kH, 3, reference.data(), kW, kH, tables.data());
        int32_t lo = 0, hi = 0;
        video_treatment::ContrastLevels(frame.data(), kW, kH, 3, 7, ring, lo, hi);
        benchmark::DoNotOptimize(lo + hi);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FramePipeline)->Unit(benchmark::kMillisecond);

void PlainLookup(benchmark::State& state) {
    std::vector<uint8_t> frame = RandomBytes(static_cast<size_t>(kW) * kH * 3, 1);
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    for (auto _ : state) {
        for (uint8_t& b : frame) b = table[b];
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainLookup)->Unit(benchmark::kMillisecond);

constexpr int kStripW = 640, kStripH = 96, kMargin = 30;

std::vector<float> Strips() {
    std::vector<float> buffer(static_cast<size_t>(2) * kStripW * kStripH);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 255);
    for (float& f : buffer) f = u(rng);
    return buffer;
}

void ShiftSearch(benchmark::State& state) {
    const std::vector<float> strips = Strips();
    std::vector<float> buffer;
    for (auto _ : state) {
        buffer = strips;
        int32_t found[2] = {0, 0};
        benchmark::DoNotOptimize(montage::FindOverlapShift(1, buffer.data(), kStripW, kStripH, 1, kMargin, kMargin, found, nullptr));
    }
}
BENCHMARK(ShiftSearch)->Unit(benchmark::kMillisecond);

void MatchTemplate(benchmark::State& state) {
    const std::vector<float> strips = Strips();
    cv::Mat first(kStripH, kStripW, CV_32F), second(kStripH, kStripW, CV_32F);
    for (int y = 0; y < kStripH; ++y)
        for (int x = 0; x < kStripW; ++x) {
            first.at<float>(y, x) = strips[static_cast<size_t>(y) * 2 * kStripW + x];
            second.at<float>(y, x) = strips[static_cast<size_t>(y) * 2 * kStripW + kStripW + x];
        }
    // The same (2 x 30 + 1)^2 shifts: a window of the second strip over the first, padded.
    const cv::Mat templ = second(cv::Rect(kMargin / 2, kMargin / 2, kStripW - kMargin, kStripH - kMargin));
    cv::Mat padded;
    cv::copyMakeBorder(first, padded, kMargin / 2, kMargin / 2, kMargin / 2, kMargin / 2, cv::BORDER_CONSTANT, 0);
    cv::Mat result;
    for (auto _ : state) {
        cv::matchTemplate(padded, templ, result, cv::TM_CCORR_NORMED);
        benchmark::DoNotOptimize(result.data);
    }
}
BENCHMARK(MatchTemplate)->Unit(benchmark::kMillisecond);

}  // namespace
