// The peak module's peak search over a 100 x 100 x 1,024 map (four Gauss
// peaks on a straight line, with noise, and the line's coefficient rows as a
// map's baseline fit leaves them): the search on the map's upper envelope and
// the start values of every spectrum over its own baseline, with the program
// held to one fit engine and with its row workers allowed. Both run on the
// calling thread: a spectrum's start values cost less than the tree operations
// they need, and on the workers those only queue for the tree (measured slower).
// The panel's search command has no service name, so this program holds its
// own copy of the module, attached to the root.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/modules/bander_world.h"
#include "modules/common/basic/VQBander/peaker.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

constexpr int kSide = 100, kSpectra = kSide * kSide, kN = 1024;
const double kPeaks[4][3] = {{100, 200, 12}, {60, 420, 20}, {80, 640, 9}, {40, 860, 15}};

struct SearchMap : BanderWorld {
    SearchMap() { VQEntryPoint(&root, static_cast<int32_t>(GetHash("VQBander")), nullptr, gui); }

    int32_t NewMap() {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        const CVQVar axes = data["Matrix"]["Axis"];
        BlockAccess xs(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kN);
        for (int i = 0; i < kN; ++i) xs.floats()[i] = static_cast<float>(i);
        for (int a = 2; a <= 3; ++a) {
            BlockAccess side(axes[a]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kSide);
            for (int i = 0; i < kSide; ++i) side.floats()[i] = static_cast<float>(i);
        }
        BlockAccess ys(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kSpectra * kN);
        BlockAccess bounds(axes[0]["Stamp"]["Bounds"], VQT_NEW_BLOCK, VQ_FLOAT, 2 * kN);
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0.0, 0.5);
        for (int i = 0; i < kN; ++i) {
            bounds.floats()[i] = 1e30f;
            bounds.floats()[kN + i] = -1e30f;
        }
        for (int r = 0; r < kSpectra; ++r) {
            const double scale = 0.8 + 0.4 * (r % 13) / 12.0;
            float* line = ys.floats() + static_cast<size_t>(r) * kN;
            for (int i = 0; i < kN; ++i) {
                double v = 20 + 10 * i / double(kN - 1);
                for (const auto& p : kPeaks) {
                    const double u = (i - p[1]) / p[2];
                    v += scale * p[0] * std::exp(-2.7725887222398 * u * u);
                }
                line[i] = static_cast<float>(v + noise(random));
                bounds.floats()[i] = std::min(bounds.floats()[i], line[i]);
                bounds.floats()[kN + i] = std::max(bounds.floats()[kN + i], line[i]);
            }
        }
        const CVQVar base = data["Base"];
        base["Table"][0]["Formula"] = "A0+A1*xn";
        base["Table"][0]["A0"] = 20.0;
        base["Table"][0]["A1"] = 10.0;
        base["Mode"] = 1;
        base["Degree"] = 1;
        // As after the map's baseline fit: one coefficient row per spectrum.
        BlockAccess rows(data["BaseArray"], VQT_NEW_BLOCK, VQ_FLOAT, kSpectra * 3);
        for (int r = 0; r < kSpectra; ++r) {
            rows.floats()[r * 3] = 20.0f;
            rows.floats()[r * 3 + 1] = 10.0f;
        }
        return id;
    }
};

void PeakSearch(benchmark::State& state, bool parallel) {
    SearchMap world;
    world.root.Runner().m_Options = parallel ? 0 : 1;
    int32_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t id = world.NewMap();
        state.ResumeTiming();
        FindPeaks(Peaker(), id, 15, 0, world.gui, 0.3);
        state.PauseTiming();
        found = world.Data()["Datas"][id]["Peaks"]["Table"].GetSize();
        world.Data()["Datas"][id].Remove(1);
        state.ResumeTiming();
    }
    state.counters["peaks"] = found;
    state.counters["per_spectrum_us"] =
        benchmark::Counter(double(kSpectra) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}

void BM_BanderPeakSearchSerial(benchmark::State& state) {
    PeakSearch(state, false);
}
void BM_BanderPeakSearchAllCores(benchmark::State& state) {
    PeakSearch(state, true);
}

BENCHMARK(BM_BanderPeakSearchSerial)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BanderPeakSearchAllCores)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
