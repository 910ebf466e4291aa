// Cost of one area check over 20 graph areas with visible windows, as the
// "Check" thread runs it: the windows come from the GUI thread's snapshot,
// every stamp is compared, and only changed areas are painted.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/view/areas/area_world.h"
#include "platform/ui/application.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"

namespace {

namespace ui = kestrola::ui;

constexpr int32_t kAreas = 20;
constexpr int32_t kPoints = 1024;

int32_t CountPaint(void* counter, intptr_t, intptr_t, CVQStatus*) {
    ++*static_cast<int64_t*>(counter);
    return 0;
}

struct Bench {
    Bench() {
        ui::ensureApplication();
        ResetTreeStateForTests();
        world = std::make_unique<CVQAreaWorld>();
        world->Root().Host().RegisterHook("Paint", &CountPaint, &paints, 0, VQH_PAINT, nullptr);
        ui::RegisterWindowClass(u"VQBenchArea", ui::DefWindowProcW, -1, 0);

        const CVQVar data = *Context()->m_pCurrVars;
        for (int32_t i = 0; i < kAreas; ++i) {
            const int32_t id = 0x10000 + i;
            data["Datas"][id] = 0;
            Fill(data["Datas"][id]["Matrix"]["Axis"][0]["Values"], 1.0f);
            Fill(data["Datas"][id]["Matrix"]["Axis"][1]["Values"], 0.5f);
            const CVQVar area = data["Areas"][0x20000 + i];
            area["Type"] = "Spectrum";
            area["Datas"][id]["ID"] = id;
            const HWND window = ui::CreateWindowExW(0, u"VQBenchArea", u"", WS_POPUP | WS_VISIBLE,
                                                    0, 0, 320, 200, 0, 0);
            ui::ShowWindow(window, SW_SHOWNORMAL);
            area["Temp"]["HWND"] = static_cast<int32_t>(window);
        }
        ui::FlushWindowEvents();
        world->Areas().SnapshotWindows(Context());
        Pass();  // every area gets its first picture
        Pass();
        // From here the bench thread is the "Check" thread, not the GUI thread.
        world->Root().Runner().SetGuiThread(std::thread::id());
    }
    CVQStatus* Context() { return world->Context(0); }
    static void Fill(const CVQVar& node, float step) {
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
        for (int32_t i = 0; i < kPoints; ++i) block.floats()[i] = step * static_cast<float>(i % 97);
    }
    int32_t Pass() {
        int32_t painted = 0;
        world->Areas().CheckAreas(false, &painted, Context());
        return painted;
    }

    std::unique_ptr<CVQAreaWorld> world;
    int64_t paints = 0;
};

Bench& Shared() {
    static Bench* bench = new Bench;  // lives to the end of the process, like the program's
    return *bench;
}

void BM_CheckAreas(benchmark::State& state) {
    Bench& bench = Shared();
    int64_t painted = 0;
    for (auto _ : state) painted += bench.Pass();
    state.counters["areas"] = kAreas;
    state.counters["painted"] =
        static_cast<double>(painted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CheckAreas)->Unit(benchmark::kMicrosecond);

// One document changes before each pass: that one area is painted again.
void BM_CheckAreasOneChanged(benchmark::State& state) {
    Bench& bench = Shared();
    const CVQVar title = (*bench.Context()->m_pCurrVars)["Datas"][0x10000 + 7]["Turn"];
    int64_t painted = 0;
    int32_t turn = 0;
    for (auto _ : state) {
        title = ++turn;
        painted += bench.Pass();
    }
    state.counters["painted"] =
        static_cast<double>(painted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CheckAreasOneChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
