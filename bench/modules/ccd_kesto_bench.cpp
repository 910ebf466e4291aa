// A fast series of 1,000 frames of 1,024 32-bit pixels handed out from the
// CCD bridge's frame store one frame per request, as the data requests take
// them after a series, beside one memcpy of a frame's bytes per frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/acquisition/basic/VQQV/frame_store.h"

namespace {

constexpr size_t kFrames = 1000, kPixels = 1024, kFrameBytes = kPixels * sizeof(int32_t);

void BM_FrameStoreHandOut(benchmark::State& state) {
    vqqv::FrameStore store;
    store.Reserve(kFrameBytes, kFrames);
    for (size_t i = 0; i < kFrames; ++i)
        std::memset(store.Slot(i), static_cast<int>(i), kFrameBytes);
    std::vector<int32_t> buffer(kPixels);
    benchmark::DoNotOptimize(buffer.data());
    for (auto _ : state) {
        // Frame 0 went to the first request's buffer; the others come from the store.
        for (size_t i = 1; i < kFrames; ++i) {
            benchmark::DoNotOptimize(store.HandOut(i, buffer.data()));
            benchmark::ClobberMemory();  // each frame is read by its caller
        }
    }
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * (kFrames - 1)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MemcpyPerFrame(benchmark::State& state) {
    std::vector<uint8_t> frames(kFrameBytes * kFrames, 7);
    std::vector<int32_t> buffer(kPixels);
    for (auto _ : state) {
        for (size_t i = 1; i < kFrames; ++i) {
            std::memcpy(buffer.data(), frames.data() + kFrameBytes * i, kFrameBytes);
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * (kFrames - 1)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FrameStoreHandOut);
BENCHMARK(BM_MemcpyPerFrame);

}  // namespace
BENCHMARK_MAIN();
