// The service module's hot paths, each beside its plain counterpart:
//   an idle pass with a 200-motor configuration and nothing changed, beside
//   a plain read of the motor table's stamp and each motor's record stamp
//   (goal: at most 2x);
//   the CCD zone paint of a 2048 x 512 image, the first paint of an image
//   and the next one of the same image, beside a plain loop that sums its
//   columns and rows (goals: at most 1.5x and at most 0.1x).
// The ratios are reported as counters.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "modules/acquisition/testing/point_detector_world.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"

using kestrola::acquisition_testing::PointDetectorWorld;

namespace {

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int32_t Idle(PointDetectorWorld& w) { return w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0); }

void BM_IdlePassBesideStampReads(benchmark::State& state) {
    PointDetectorWorld w("bench-service-idle");
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    for (int32_t m = 0; m < 200; ++m) {
        const CVQVar record = motors[("Motor" + std::to_string(m)).c_str()]["VQSim"];
        record["Mode"] = VQMM_SIMULATED | (m % 3 == 0 ? 0x2000000 : 0);
        record["Values"][0] = 1.0;
    }
    w.Load("VQService");
    Idle(w);  // settles the records
    constexpr int kPasses = 2000;
    double idle = 0, plain = 0;
    for (auto _ : state) {
        idle += Seconds([&] {
            for (int i = 0; i < kPasses; ++i) benchmark::DoNotOptimize(Idle(w));
        });
        plain += Seconds([&] {
            for (int i = 0; i < kPasses; ++i) {
                int64_t sum = motors.GetStamp();
                for (int32_t m = 0; m < motors.GetSize(); ++m) sum += motors[m][0].GetStamp();
                benchmark::DoNotOptimize(sum);
            }
        });
    }
    state.counters["ratio"] = idle / plain;
}
BENCHMARK(BM_IdlePassBesideStampReads)->Unit(benchmark::kMillisecond)->Iterations(3);

// A drawer that draws nothing.
class NullDrawer final : public CVQQuietDrawer {
public:
    NullDrawer() {
        m_rcPlot = {0, 0, 640, 480};
        m_nItem = 1;
        m_nStyle = 0x1000001;
    }
};

constexpr int32_t kWidth = 2048, kHeight = 512;

int32_t NewImage(PointDetectorWorld& w, float offset) {
    int32_t id = -1;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
    const int32_t sizes[3] = {kWidth * kHeight, kWidth, kHeight};
    for (int32_t axis = 0; axis < 3; ++axis) {
        float* block = nullptr;
        axes[axis]["Values"].Call(VQ_FLOAT, &block, sizes[axis], VQT_NEW_BLOCK);
        for (int32_t i = 0; i < sizes[axis]; ++i)
            block[i] = axis == 0 ? offset + static_cast<float>(i % 977) : static_cast<float>(i + 1);
        axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
    }
    return id;
}

void BM_ZonePaintBesideSums(benchmark::State& state) {
    PointDetectorWorld w("bench-service-zones");
    w.SetDetectors({"VQAcquisition"}, 0);
    w.Load("VQService");
    const CVQVar z = w.Config()["Hardware"]["Devices"][GetHash("VQAcquisition")]["Zonesd"];
    const CVQVar p = w.Par()["Params"][GetHash("VQAcquisition")]["Zonesd"];
    const int32_t zones[] = {kWidth, kHeight, 1, kWidth, 200, 300, 100, 400};
    for (int32_t i = 0; i < 8; ++i) z[i] = zones[i];
    p[11] = 1;
    p[12] = kHeight;
    const int32_t images[2] = {NewImage(w, 0.0f), NewImage(w, 5.0f)};
    const auto paint = [&](int32_t id) {
        NullDrawer drawer;
        CVQVar path = w.Data()["Datas"][id];
        w.world->Root().Host().CallHooks("Paint", 0, 0, w.Ctx(), reinterpret_cast<intptr_t>(&path),
                                         reinterpret_cast<intptr_t>(&drawer), 0);
    };
    double first = 0, again = 0, plain = 0;
    int32_t next = 0;
    for (auto _ : state) {
        // Two images in turn: each paint is the first of its image.
        first += Seconds([&] { paint(images[next ^= 1]); });
        again += Seconds([&] { paint(images[next]); });
        plain += Seconds([&] {
            const CVQVar values = w.Data()["Datas"][images[next]]["Matrix"]["Axis"][0]["Values"];
            float* block = nullptr;
            const int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
            std::vector<double> columns(kWidth, 0.0), rows(kHeight, 0.0);
            for (int32_t i = 0; i < n; ++i) {
                columns[static_cast<size_t>(i % kWidth)] += block[i];
                rows[static_cast<size_t>(i / kWidth)] += block[i];
            }
            values.Release(block, VQT_GET_BLOCK);
            benchmark::DoNotOptimize(columns.data());
            benchmark::DoNotOptimize(rows.data());
        });
    }
    state.counters["first_ratio"] = first / plain;
    state.counters["again_ratio"] = again / plain;
}
BENCHMARK(BM_ZonePaintBesideSums)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
