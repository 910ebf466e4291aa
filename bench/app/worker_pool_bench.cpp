// The worker pool (general call 55) over a 1,000 x 1,024 float map against an
// OpenMP parallel for over the same lines with the same per-line work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <thread>

#include "app/core/root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/core/worker_pool.h"

namespace {

// The two sizes give a block of 1,000 x 1,024 = 1,024,000 floats. kLines is also the item count of
// each pass, so the reported rate is lines per second.
constexpr int32_t kLines = 1000;
constexpr int32_t kPoints = 1024;

// A three-point smoothing and a baseline shift: the kind of work a treatment does per spectrum.
void TreatLine(float* line, int32_t points) {
    // Keeps the left neighbour as it was before smoothing, because line[i - 1] is already
    // overwritten when point i is computed. The first and last points stay as they are. With 0, 4,
    // 0 the middle point becomes 0.5 * 4 - 0.001 = 1.999.
    float previous = line[0];
    for (int32_t i = 1; i + 1 < points; ++i) {
        const float current = line[i];
        line[i] = 0.25f * previous + 0.5f * current + 0.25f * line[i + 1] - 0.001f;
        previous = current;
    }
}

// Fits TreatLine to the callback form that VQParallelJob takes, so both benchmarks run the same
// arithmetic per line.
int32_t PoolLine(void*, float* line, int32_t points, int32_t*, CVQStatus*) {
    TreatLine(line, points);
    return S_OK;
}

struct Map {
    Map() {
        ResetTreeStateForTests();
        tree = std::make_unique<CVQTree>();
        root = std::make_unique<CVQRoot>();
        pool = std::make_unique<CVQWorkerPool>(root.get());
        pool->Register(root->Calls());
        data = tree->Root()["Datas"][4097];
        data = 0;
        float* block = nullptr;
        CVQVar values = data["Matrix"]["Axis"][0]["Values"];
        values.Call(VQ_FLOAT, &block, kLines * kPoints, VQT_NEW_BLOCK);
        for (int32_t i = 0; i < kLines * kPoints; ++i) block[i] = std::sin(0.001f * i);
        values.Release(block, VQT_NEW_BLOCK);
        CVQVar axis = data["Matrix"]["Axis"][1]["Values"];
        axis.Call(VQ_FLOAT, &block, kPoints, VQT_NEW_BLOCK);
        for (int32_t i = 0; i < kPoints; ++i) block[i] = float(i);
        axis.Release(block, VQT_NEW_BLOCK);
    }
    ~Map() {
        // The quit word is set before Join waits on the pool. Both steps belong in the destructor
        // body, where the root and the pool still exist.
        root->Runner().m_QuitWord = 1;
        pool->Join(10000);
    }
    // Members are destroyed in reverse order: the data handle goes before the tree, and the pool
    // before the root whose pointer it was given.
    std::unique_ptr<CVQTree> tree;
    std::unique_ptr<CVQRoot> root;
    std::unique_ptr<CVQWorkerPool> pool;
    CVQVar data;
    CVQStatus ctx;
};

void BM_WorkerPool(benchmark::State& state) {
    Map map;
    VQParallelJob job{&map.data, kPoints, PoolLine, nullptr};
    for (auto _ : state) {
        const int32_t result = VQRunParallel(map.root.get(), &map.ctx, VQT_EDIT_BLOCK, job);
        if (result != S_OK) state.SkipWithError("general call 55 failed");
    }
    state.counters["workers"] = map.pool->WorkerCount();
    state.SetItemsProcessed(state.iterations() * kLines);
}
// Real time is used because the work is spread over threads, and the calling thread's CPU time
// alone would not show it.
BENCHMARK(BM_WorkerPool)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KESTROLA_BENCH_OPENMP
void BM_OpenMP(benchmark::State& state) {
    Map map;
    CVQVar values = map.data["Matrix"]["Axis"][0]["Values"];
    // Takes the thread count from the pool's own limits, so that the two rows are compared at a
    // like number of workers.
    const int32_t workers = CVQWorkerPool::ClampWorkers(CVQWorkerPool::UsableProcessors());
    for (auto _ : state) {
        float* block = nullptr;
        values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK);
#pragma omp parallel for num_threads(workers) schedule(dynamic, 1)
        for (int32_t line = 0; line < kLines; ++line) TreatLine(block + line * kPoints, kPoints);
        values.Release(block, VQT_EDIT_BLOCK);
    }
    state.counters["workers"] = workers;
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_OpenMP)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
