// The point-detector side, each beside its plain counterpart:
//   a 10,000-point PMT scan with the emulator at exposure 0 (test clock,
//   simulated spectrometer) beside 10,000 "GetPMTData" calls through the
//   "Detector" selector (goal: at most 3x; the spectrometer's moves through
//   the motor service are measured alone as well);
//   one SR-830 reading through the module's GPIB link on the stand-in, its
//   pauses on the test clock, beside the raw ibwrt/ibrd calls of the same
//   exchange (goal: at most 2x);
//   100,000 live readings into the 1000-point strip chart beside the same
//   readings written into a plain ring buffer (goal: at most 5x).
// The ratios are reported as counters of the first benchmark of each pair.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "hardware/testing/gpib32/gpib32_test_client.h"
#include "modules/acquisition/testing/point_detector_world.h"

using kestrola::acquisition_testing::PointDetectorWorld;
using kestrola::hw::testing::GpibStandIn;

namespace {

constexpr int32_t kScanPoints = 10000;
constexpr int32_t kLiveReadings = 100000;

double ReadThroughSelector(PointDetectorWorld& w) {
    double value = 0.0;
    CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
    w.world->Root().CallModule("Detector", "GetPMTData", &list, w.Ctx(), VQM_NAME_IS_SELECTOR);
    return value;
}

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PmtScanBesideSelectorCalls(benchmark::State& state) {
    PointDetectorWorld w("bench-pmt");
    w.SetDetectors({"VQPMTEmulation"}, 0);
    w.Par()["Params"]["VQAcquisition"]["AcqExt"] = 1 << 13;  // the detector path once per scan
    double scan = 0, plain = 0, moves = 0;
    for (auto _ : state) {
        // The spectrometer's moves alone, through the motor service.
        moves += Seconds([&] {
            std::thread sender([&] {
                for (int32_t i = 0; i < kScanPoints; ++i)
                    w.world->Root().MoveStage("Spectro", 500.0 + i * 0.01, w.Ctx(), VQMS_NO_BACKLASH,
                                              nullptr, 0.0, 0.0, 0.0);
            });
            sender.join();
        });
        scan += Seconds([&] {
            CVQParList list("Expo", CVQPar(0.0), "From", CVQPar(500.0), "To", CVQPar(600.0),
                            "Size", CVQPar(kScanPoints), "Accum", CVQPar(1));
            std::thread sender([&] { w.world->Root().CallModule("VQPMTAcquisition", "GetData", &list, w.Ctx(), 0); });
            sender.join();
        });
        plain += Seconds([&] {
            std::thread sender([&] {
                for (int32_t i = 0; i < kScanPoints; ++i) benchmark::DoNotOptimize(ReadThroughSelector(w));
            });
            sender.join();
        });
    }
    state.counters["ratio"] = scan / plain;
    state.counters["scan_s"] = scan / static_cast<double>(state.iterations());
    // What the scan costs beyond its moves, beside the plain calls.
    state.counters["ratio_without_moves"] = (scan - moves) / plain;
}
BENCHMARK(BM_PmtScanBesideSelectorCalls)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LockInReadingBesideRawCalls(benchmark::State& state) {
    GpibStandIn bus;
    bus.add(8, 830);
    bus.signal(1.25e-6, 0.0);
    PointDetectorWorld w("bench-sr830");
    w.Load("VQStanford830");
    w.Config()["Hardware"]["Devices"]["VQStanford830"]["DeviceNum"] = 8;
    using Find = int (*)(const char*);
    using Wrt = int (*)(int, const void*, long);
    using Rd = int (*)(int, void*, long);
    auto find = reinterpret_cast<Find>(::dlsym(bus.handle, "ibfind"));
    auto wrt = reinterpret_cast<Wrt>(::dlsym(bus.handle, "ibwrt"));
    auto rd = reinterpret_cast<Rd>(::dlsym(bus.handle, "ibrd"));
    double first = 0.0;
    CVQParList connect("Value", CVQPar(static_cast<void*>(&first)));
    w.world->Root().CallModule("VQStanford830", "GetPMTData", &connect, w.Ctx(), 0);
    find("GPIB0");
    const int ud = find("Dev8");
    double module = 0, raw = 0;
    constexpr int kReadings = 2000;
    for (auto _ : state) {
        module += Seconds([&] {
            for (int i = 0; i < kReadings; ++i) {
                double value = 0.0;
                CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
                w.world->Root().CallModule("VQStanford830", "GetPMTData", &list, w.Ctx(), 0);
                benchmark::DoNotOptimize(value);
            }
        });
        raw += Seconds([&] {
            for (int i = 0; i < kReadings; ++i) {
                char reply[20] = {};
                wrt(ud, "STRT", 4);
                wrt(ud, "OUTP?3", 6);
                rd(ud, reply, sizeof reply);
                wrt(ud, "REST", 4);
                benchmark::DoNotOptimize(std::strtod(reply, nullptr));
            }
        });
    }
    state.counters["ratio"] = module / raw;
}
BENCHMARK(BM_LockInReadingBesideRawCalls)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LiveChartBesideRingBuffer(benchmark::State& state) {
    PointDetectorWorld w("bench-live");
    w.SetDetectors({"VQAcquisition"}, 0);
    double chart = 0, ring = 0;
    for (auto _ : state) {
        w.world->Root().CallModule("VQAcquisition", "ResetReadings", nullptr, w.Ctx(), 0);
        w.Par()["Params"]["VQAcquisition"]["StopAfter"] = kLiveReadings;
        chart += Seconds([&] {
            std::thread sender([&] { w.world->Root().CallModule("VQPMTAcquisition", "RTD", nullptr, w.Ctx(), 0); });
            sender.join();
        });
        w.Par()["Params"]["VQAcquisition"]["StopAfter"] = 0;
        ring += Seconds([&] {
            std::array<float, 1000> buffer{};
            size_t at = 0;
            for (int32_t i = 0; i < kLiveReadings; ++i) {
                buffer[at] = static_cast<float>(ReadThroughSelector(w));
                at = (at + 1) % buffer.size();
            }
            benchmark::DoNotOptimize(buffer);
        });
    }
    state.counters["ratio"] = chart / ring;
}
BENCHMARK(BM_LiveChartBesideRingBuffer)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
