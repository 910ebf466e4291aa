// The particle finder's kernel beside OpenCV: a whole segmentation of a
// 2048 x 2048 image with about 5,000 particles (goal: at most 3 times
// OpenCV's threshold, morphologyEx and connectedComponentsWithStats), and
// the labelling alone (goal: at most 2 times connectedComponents with
// connectivity 4). OpenCV runs on one thread, as the kernel does.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/common/custom/VQGrainseek/particle_kernel.h"
#include "modules/common/custom/VQGrainseek/tests/synthetic_particles.h"

namespace {

using namespace grainseek;

constexpr int32_t kSize = 2048;

const grainseek_testing::SyntheticImage& Image() {
    // Generated once on first use, so the finder and OpenCV work on the same pixels.
    static const grainseek_testing::SyntheticImage image =
        grainseek_testing::MakeCrowdedImage(kSize, 7600);
    return image;
}

ThresholdSettings Bright() {
    ThresholdSettings s;
    // These settings have to match the fixed cut of 110 in BM_OpenCvSegmentation: minimum 10 plus
    // 50 percent of the span of 200 is 110.
    s.thrMode = kThrAtLeastHigh;
    s.high = 50;
    s.minimum = 10;
    s.span = 200;
    return s;
}

std::vector<uint8_t> Thresholded() {
    const auto& image = Image();
    std::vector<uint8_t> mask(static_cast<size_t>(kSize) * kSize, 0);
    const ThresholdSettings s = Bright();
    for (int32_t y = 0; y < kSize; ++y)
        ThresholdRow(image.pixels.data() + static_cast<size_t>(y) * kSize, kSize, 1,
                     mask.data() + static_cast<size_t>(y) * kSize, s);
    return mask;
}

void BM_FinderSegmentation(benchmark::State& state) {
    const auto& image = Image();
    std::vector<float> x(kSize), y(kSize), table;
    // Pixel indices serve as coordinates on both axes.
    for (int32_t i = 0; i < kSize; ++i) x[i] = y[i] = static_cast<float>(i);
    std::vector<int32_t> labels(static_cast<size_t>(kSize) * kSize);
    LabelOptions options;
    // Hole filling is extra work that the OpenCV chain does not do.
    options.fillHoles = true;
    int32_t particles = 0;
    for (auto _ : state) {
        // The morphology changes the mask in place, so every pass starts from a new one.
        // Allocating and thresholding it are therefore timed too.
        std::vector<uint8_t> mask = Thresholded();
        ApplyMorphology(kOpen, mask.data(), 1, kSize, kSize);
        const int32_t count = LabelParticles(mask.data(), kSize, kSize, options, labels.data());
        // Takes the number of labels found and returns the number of particles, which becomes the
        // counter.
        particles = MeasureParticles(labels.data(), kSize, kSize, kSize, x.data(), y.data(), count,
                                     ImageRows{image.pixels.data(), kSize, 1}, {}, table);
        benchmark::DoNotOptimize(table.data());
    }
    state.counters["particles"] = particles;
}
BENCHMARK(BM_FinderSegmentation)->Unit(benchmark::kMillisecond);

void BM_OpenCvSegmentation(benchmark::State& state) {
    // The matrix wraps the shared pixels without copying. Its constructor wants a non-const
    // pointer, hence the cast; the pixels are only read, as threshold writes to mask.
    const cv::Mat image(kSize, kSize, CV_32F, const_cast<float*>(Image().pixels.data()));
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
    cv::Mat mask, opened, bytes, labels, stats, centroids;
    int particles = 0;
    for (auto _ : state) {
        cv::threshold(image, mask, 110.0, 1.0, cv::THRESH_BINARY);
        // The threshold result keeps the float type of its source, while the component labelling
        // needs an 8-bit image.
        mask.convertTo(bytes, CV_8U);
        cv::morphologyEx(bytes, opened, cv::MORPH_OPEN, kernel);
        // OpenCV counts the background as label 0, so one is subtracted to get particles.
        particles = cv::connectedComponentsWithStats(opened, labels, stats, centroids, 4, CV_32S) - 1;
        benchmark::DoNotOptimize(labels.data);
    }
    state.counters["particles"] = particles;
}
BENCHMARK(BM_OpenCvSegmentation)->Unit(benchmark::kMillisecond);

void BM_FinderLabelling(benchmark::State& state) {
    const std::vector<uint8_t> thresholded = Thresholded();
    // Both labelling benchmarks take the thresholded mask without the opening step, so the
    // labellers get the same input.
    std::vector<uint8_t> mask = thresholded;
    std::vector<int32_t> labels(mask.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(LabelParticles(mask.data(), kSize, kSize, {}, labels.data()));
    }
}
BENCHMARK(BM_FinderLabelling)->Unit(benchmark::kMillisecond);

void BM_OpenCvLabelling(benchmark::State& state) {
    std::vector<uint8_t> thresholded = Thresholded();
    // Wraps the vector without copying, so the vector must outlive the matrix.
    const cv::Mat mask(kSize, kSize, CV_8U, thresholded.data());
    cv::Mat labels;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cv::connectedComponents(mask, labels, 4, CV_32S));
    }
}
BENCHMARK(BM_OpenCvLabelling)->Unit(benchmark::kMillisecond);

}  // namespace

// Both sides on one thread: the finder's kernel is single-threaded.
int main(int argc, char** argv) {
    // Set before the benchmarks run, so it holds for each OpenCV call they time.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows; anything left over is reported and ends the run with
    // an error code.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
