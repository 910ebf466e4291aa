// The CCD bridge's zone copy of one 2048 x 512 zone, 16- and 32-bit data,
// binning 1 and 4, beside a memcpy of the zone's bytes. 16-bit data go over
// as 16-bit samples; the widened copy (16-bit data into 32-bit samples, as
// when zones of both widths come together) is measured as well.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "modules/acquisition/basic/VQQV/zone_copy.h"

namespace {

constexpr int32_t kWidth = 2048, kRows = 512;

template <class T, class Out>
void BM_ZoneCopy(benchmark::State& state) {
    const int32_t binning = static_cast<int32_t>(state.range(0));
    std::vector<T> zone(static_cast<size_t>(kWidth) * kRows);
    std::iota(zone.begin(), zone.end(), T{0});
    std::vector<Out> out(zone.size());
    const vqqv::ZoneShape shape{kWidth, kRows, 0, binning, kWidth, kWidth};
    for (auto _ : state) {
        benchmark::DoNotOptimize(vqqv::CopyZone(zone.data(), static_cast<int64_t>(zone.size()), shape, 100,
                                                out.data(), static_cast<int64_t>(out.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(zone.size() * sizeof(T)));
}

template <class T>
void BM_Memcpy(benchmark::State& state) {
    std::vector<T> zone(static_cast<size_t>(kWidth) * kRows, T{7});
    std::vector<T> out(zone.size());
    for (auto _ : state) {
        std::memcpy(out.data(), zone.data(), zone.size() * sizeof(T));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(zone.size() * sizeof(T)));
}

BENCHMARK_TEMPLATE(BM_ZoneCopy, uint16_t, uint16_t)->Arg(1)->Arg(4);
BENCHMARK_TEMPLATE(BM_ZoneCopy, uint32_t, int32_t)->Arg(1)->Arg(4);
BENCHMARK_TEMPLATE(BM_ZoneCopy, uint16_t, int32_t)->Arg(1)->Arg(4);
BENCHMARK_TEMPLATE(BM_Memcpy, uint16_t);
BENCHMARK_TEMPLATE(BM_Memcpy, uint32_t);

}  // namespace
BENCHMARK_MAIN();
