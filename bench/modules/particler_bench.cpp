// The particle analysis on a 10,000-particle table: an idle pass with
// nothing changed beside an empty hook call, and the statistics, row order
// and distribution beside std::sort of the same column plus one pass of sums.
// The sample schema of a surveyed 256 x 256 grid: one pass over the tiles
// (testing each tile against every other took about 26 s a paint).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/view/areas/area_world.h"
#include "modules/common/basic/VQParticler/particler.h"
#include "sdk/name_key.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"

// World calls this entry point directly with its own root and the hash of the module's name, so
// the benchmarks work on the module linked in here. They then reach the same module object through
// Particler().
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

constexpr int32_t kParticles = 10000;

// Every benchmark builds its own World before its timing loop, so table generation and module
// setup stay out of the measured time.
struct World {
    World() {
        ResetTreeStateForTests();
        world = std::make_unique<CVQAreaWorld>();
        ctx = world->Context(0);
        VQEntryPoint(&world->Root(), static_cast<int32_t>(GetHash("VQParticler")), nullptr, ctx);
        // The fixed seed gives each World the same table, so the module's figures and the
        // std::sort baseline are taken on equal data.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> uniform(0, 1000);
        // Rows lie one after another: column c of particle i is at i * kColumns + c, the layout
        // SortAndSums reads back.
        std::vector<float> t(static_cast<size_t>(kParticles) * kColumns);
        for (float& v : t) v = uniform(random);
        const CVQVar cur = *ctx->m_pCurrVars;
        const CVQVar d = cur["Datas"][0x10000];
        d = 0;
        BlockAccess block(d["PartTable"], VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(t.size()));
        std::copy(t.begin(), t.end(), block.floats());
        cur["ActDataType"]["Gradient"] = 0x10000;
        // A plain copy outside the tree lets SortAndSums read the values without any tree access
        // in its timing.
        table = t;
        Particler().m_nVisibleRows = 10;
    }
    // The checks are stopped in the destructor's body, while the area world still exists; the
    // members are destroyed only after it.
    ~World() { world->Areas().StopChecks(); }
    std::unique_ptr<CVQAreaWorld> world;
    // Borrowed from the area world, so it must not be used after that is gone.
    CVQStatus* ctx = nullptr;
    std::vector<float> table;
};

void IdleUnchanged(benchmark::State& state) {
    World w;
    Particler().Idle(w.ctx);  // computes once
    for (auto _ : state) benchmark::DoNotOptimize(Particler().Idle(w.ctx));
}
BENCHMARK(IdleUnchanged);

// Both through the program's hook dispatch: the module's "Idle" beside an empty hook.
void IdleHookUnchanged(benchmark::State& state) {
    World w;
    // One call before timing takes the first computation out of the loop, as in IdleUnchanged.
    VQCallHooks(&w.world->Root(), "Idle", 0, 0, w.ctx);
    for (auto _ : state) VQCallHooks(&w.world->Root(), "Idle", 0, 0, w.ctx);
}
BENCHMARK(IdleHookUnchanged);

// Passing both pointers to DoNotOptimize keeps the arguments alive, so the dispatch cost remains
// measurable though the hook does no work.
int32_t EmptyHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    benchmark::DoNotOptimize(object);
    benchmark::DoNotOptimize(ctx);
    return 0;
}

void EmptyHookCall(benchmark::State& state) {
    World w;
    // The hook's owner is given by address, so the variable is static and keeps that address after
    // the function returns.
    static const int32_t owner = 0;
    VQRegisterHook(&w.world->Root(), "BenchEmpty", EmptyHook, &w, 0, VQH_CALL, &owner, w.ctx);
    for (auto _ : state) VQCallHooks(&w.world->Root(), "BenchEmpty", 0, 0, w.ctx);
}
BENCHMARK(EmptyHookCall);

void StatisticsOrderDistribution(benchmark::State& state) {
    World w;
    CVQManager& m = Particler();
    const CVQVar s = m.Settings(w.ctx);
    int32_t flip = 0;
    for (auto _ : state) {
        // The value alternates 4, 0, 4, 0, so no pass finds the setting the previous one left.
        // With a constant value the loop could measure an unchanged table instead.
        s["SelMode"] = (flip ^= 4);  // a new sort direction: everything is recomputed
        m.ComputeTableStatistics(w.ctx);
        m.UpdateFeatureStatistics(w.ctx);
    }
}
BENCHMARK(StatisticsOrderDistribution)->Unit(benchmark::kMillisecond);

void SortAndSums(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        // The vector is created inside the loop, so its allocation counts as part of the baseline.
        std::vector<std::pair<float, int32_t>> column(kParticles);
        double sum = 0, squares = 0;
        for (int32_t c = 0; c < kColumns; ++c)
            for (int32_t i = 0; i < kParticles; ++i) {
                const float v = w.table[static_cast<size_t>(i) * kColumns + c];
                sum += v;
                squares += v * v;
            }
        // Only column 2 is sorted. The pair carries the row index, which gives the row order after
        // sorting and decides between equal values.
        for (int32_t i = 0; i < kParticles; ++i) column[i] = {w.table[static_cast<size_t>(i) * kColumns + 2], i};
        std::sort(column.begin(), column.end());
        benchmark::DoNotOptimize(sum + squares);
        benchmark::DoNotOptimize(column.data());
    }
}
BENCHMARK(SortAndSums)->Unit(benchmark::kMillisecond);

// Draws nothing: the schema's own work is measured.
class BoxCountingDrawer final : public CVQQuietDrawer {
public:
    // Both directions use ten pixels per unit whatever the axis: -400 becomes -4000 and converts
    // back to -400.
    int32_t ValueToPixel(double value, int32_t) override { return static_cast<int32_t>(value * 10); }
    double PixelToValue(int32_t pixel, int32_t) override { return pixel / 10.0; }
    void DrawBox(double, double, double, double, uint32_t) override { ++boxes; }
    // Runs on over all iterations without a reset, which is why the final check multiplies by the
    // iteration count.
    int64_t boxes = 0;
};

// Integer division gives 21845 tiles, the number of boxes one paint has to draw.
constexpr int32_t kSurveyTiles = 65536 / 3;

void SchemaSurveyOfTheLargestGrid(benchmark::State& state) {
    World w;
    const CVQVar cur = *w.ctx->m_pCurrVars;
    const CVQVar d = cur["Datas"][0x10001];
    d = 0;
    d["PartMode"] = 1;
    d["ExpX"] = 1000.0;
    d["ExpY"] = 1000.0;
    // The 256 x 256 entries describe 65536 grid points, and the last entry is the tile count that
    // the check after the loop relies on.
    const double grid[] = {-400, -400, 400, 400, 256, 256, 1, 1, 65535, kSurveyTiles};
    for (int32_t i = 0; i < 10; ++i) d["Part"]["Limits"][i] = grid[i];
    (*w.ctx->m_pParamVars)["Params"]["VQGrainseek"]["ColorMode"] = 8;
    BoxCountingDrawer drawer;
    drawer.m_nStyle = 1;
    drawer.m_Area = cur["Areas"]["VideoP"];
    drawer.m_Area["PartMode"] = 2;
    for (auto _ : state) benchmark::DoNotOptimize(Particler().PaintSchema(d, &drawer, w.ctx));
    // Guards the timing: a schema that returned early or skipped tiles would look fast, so a
    // differing box count turns the result into an error.
    if (drawer.boxes != static_cast<int64_t>(kSurveyTiles) * state.iterations())
        state.SkipWithError("the survey drew another number of tiles");
}
BENCHMARK(SchemaSurveyOfTheLargestGrid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
