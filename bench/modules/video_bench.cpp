// Live video's frame store: 1,920 x 1,200 BGR32 frames from a fake V4L2
// camera stored into the tree by the staged video module, one frame an
// iteration, beside a plain memcpy of the same bytes. The fake camera fills
// each frame (a memset of its buffer) inside the measured time too.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/module_test_world.h"
#include "app/core/tree/tree_object.h"
#include "app/data/tree_values.h"
#include "hardware/testing/video/fake_v4l2.h"
#include "sdk/vq_codes.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1200;

void FrameStore(benchmark::State& state) {
    using namespace kestrola::testing;
    ::setenv("KESTROLA_VIDEO_SYSTEM_CALLS", kFakeV4L2Library, 1);
    CleanModuleProcess clean;
    FakeV4L2Reset();
    const int32_t camera = FakeV4L2Add({"bench camera", V4L2_PIX_FMT_BGR32, kWidth, kHeight});
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrola-video-bench-" + std::to_string(::getpid()));
    PrepareModuleFolders(folder);
    std::unique_ptr<CVQModuleWorld> world = MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
    CVQStatus* gui = world->Gui();
    CVQParList none;
    world->Root().CallModule("VQVideo", "Load", &none, gui, 0);

    std::atomic<int32_t> runId{0};
    std::atomic<bool> finished{false};
    std::thread running([&] {
        CVQParList params("Mode", CVQPar(1), "VideoID",
                          CVQPar::ByPointer(VQ_INT, reinterpret_cast<int32_t*>(&runId)));
        world->Root().CallModule("VQVideo", "Run", &params, gui, 0);
        finished = true;
    });
    while (runId == 0 && !finished) std::this_thread::yield();
    const int32_t id = runId;
    const auto frame = [&] { return static_cast<int32_t>((*gui->m_pCurrVars)["Datas"][id]["Frame"]); };
    // One frame pushed, and pushed again while delivery is not on yet, until one is stored.
    int32_t pushed = 0;
    const auto storeOne = [&] {
        const int32_t start = frame();
        while (frame() == start && !finished) {
            if (FakeV4L2Delivered(camera) >= pushed) {
                FakeV4L2Push(camera, 1);
                ++pushed;
            }
            std::this_thread::yield();
        }
    };
    storeOne();
    for (auto _ : state) storeOne();
    if (finished) state.SkipWithError("the live request ended");
    {
        BlockAccess block((*gui->m_pCurrVars)["Datas"][id]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (block.kind() != VQ_PIXEL || block.count() != kWidth * kHeight)
            state.SkipWithError("the stored frame is not the camera's");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);

    CVQParList stop("Mode", CVQPar(2));
    while (!finished) {
        world->Root().CallModule("VQVideo", "Run", &stop, gui, 0);
        std::this_thread::yield();
    }
    running.join();
    EndModuleWorld(world, folder);
}
BENCHMARK(FrameStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainCopy(benchmark::State& state) {
    std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * 4, 7), to(from.size());
    for (auto _ : state) {
        from[0] = static_cast<uint8_t>(from[0] + 1);
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
