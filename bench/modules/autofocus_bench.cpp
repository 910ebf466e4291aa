// The autofocus's video contrast of one 1280 x 1024 RGB32 frame beside a
// plain pass summing the pixels (their weighted colour bytes) of the same
// centre quarter.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "modules/acquisition/basic/VQAccessory/focus_measures.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 1024;

std::vector<uint8_t> Frame() {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    // A fixed start gives both benchmarks the same frame. It must not be 0, because the shifts and
    // exclusive-ors below would then yield 0 for ever.
    uint32_t seed = 2463534242u;
    for (auto& b : frame) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return frame;
}

void BM_VideoContrast(benchmark::State& state) {
    const std::vector<uint8_t> frame = Frame();
    for (auto _ : state) benchmark::DoNotOptimize(VideoContrast(frame.data(), kWidth, kHeight, 4));
}
BENCHMARK(BM_VideoContrast)->Unit(benchmark::kMicrosecond);

void BM_PlainQuarterSum(benchmark::State& state) {
    const std::vector<uint8_t> frame = Frame();
    // m = 80 and n = 64, so the region is 640 x 512 pixels, half of each side, starting at row 256
    // and column 320.
    const int32_t m = kWidth / 16, n = kHeight / 16;
    const int32_t row0 = (kHeight - 8 * n) / 2, col0 = (kWidth - 8 * m) / 2;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t y = row0; y < row0 + 8 * n; ++y) {
            const uint8_t* p = frame.data() + (static_cast<size_t>(y) * kWidth + col0) * 4;
            // Weights three colour bytes 1, 2, 1 and skips the fourth. A pixel adds at most 1,020.
            for (int32_t x = 0; x < 8 * m; ++x, p += 4) sum += p[2] + 2 * p[1] + p[0];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainQuarterSum)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
