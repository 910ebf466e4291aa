// The interaction side of graph areas: the latency of a treatment preview
// once the 300 ms quiet period has ended (from the pass that finds the tree
// quiet to the stored result, one call on a 64 x 64 x 256 spectral image),
// and the cursor layer drawing a free-polygon cursor with a 100 x 100
// measurement grid, its mask kept and rebuilt.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/math/math_services.h"
#include "app/view/areas/area_world.h"
#include "app/view/areas/preview.h"
#include "app/view/painter/painter.h"
#include "bench/view/bench_world.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "sdk/vq_cursor_codes.h"

namespace {

namespace ui = kestrola::ui;

using World = VQBenchWorld;

// A treatment: scales every value of its context's current data.
int32_t Scale(void*, int32_t, int32_t, CVQStatus* ctx) {
    const CVQVar values =
        (*ctx->m_pCurrVars)["Datas"][ctx->m_nCurrData]["Matrix"]["Axis"][0]["Values"];
    BlockAccess block(values, VQT_EDIT_BLOCK);
    for (int32_t i = 0; i < block.count(); ++i) block.floats()[i] *= 1.5f;
    return 0;
}

void BM_PreviewAfterQuietPeriod(benchmark::State& state) {
    World w(8);
    CVQVar data = w.Data();
    constexpr int32_t id = 0x10000;
    data["Datas"][id] = 0;
    CVQVar doc = data["Datas"][id];
    doc["Type"] = "SpIm";
    World::Fill(doc["Matrix"]["Axis"][0]["Values"], 64 * 64 * 256, 0, 0.001f);
    World::Fill(doc["Matrix"]["Axis"][1]["Values"], 256, 100, 1);
    World::Fill(doc["Matrix"]["Axis"][2]["Values"], 64, 0, 1);
    World::Fill(doc["Matrix"]["Axis"][3]["Values"], 64, 0, 1);
    data["ActDataType"]["SpIm"] = id;
    data["Info"]["AppMode"] = static_cast<int32_t>(CVQAnticipation::kPreviewsOn);
    CVQAnticipation previews(w.world->Root());
    previews.Reset(1);
    previews.AddPreviewCall(CVQAntiCall{&Scale, nullptr, 0, 0, 1}, u"Smooth");
    previews.Reset(2);
    for (auto _ : state) {
        doc["Redraw"] += 1;                 // a change: the stored preview is stale
        previews.Schedule(0, w.Context());  // notes it: the quiet period starts
        std::this_thread::sleep_for(std::chrono::milliseconds(CVQAnticipation::kQuietMs + 5));
        const int32_t runs = previews.RunCount();
        const auto start = std::chrono::steady_clock::now();
        previews.Schedule(0, w.Context());
        while (previews.RunCount() == runs) std::this_thread::yield();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    previews.Stop();
}
BENCHMARK(BM_PreviewAfterQuietPeriod)
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

// A map with a free-polygon acquisition cursor of 100 x 100 grid points
// painted through the cursor layer alone; rebuild = 1 renews the mask each time.
void BM_CursorLayerCustomMask(benchmark::State& state) {
    World w(8);
    CVQVar data = w.Data();
    constexpr int32_t id = 0x10000;
    data["Datas"][id] = 0;
    CVQVar doc = data["Datas"][id];
    World::Fill(doc["Matrix"]["Axis"][0]["Values"], 200 * 150, 0, 1);
    World::Fill(doc["Matrix"]["Axis"][1]["Values"], 200, 0, 1);
    World::Fill(doc["Matrix"]["Axis"][2]["Values"], 150, 0, 1);
    doc["Matrix"]["Axis"][1]["Type"] = "X";
    doc["Matrix"]["Axis"][2]["Type"] = "Y";
    CVQVar area = data["Areas"]["Map"];
    area["Style"] = static_cast<int32_t>(VQAS_RASTER);
    area["Datas"][id] = 0;
    area["Datas"][id]["ID"] = id;
    area["ActData"] = 0;
    area["Cursor"] = static_cast<int32_t>(GetHash("Acq"));
    area["ActTool"] = "Custom";
    area["CursorTool"] = "Custom";
    data["ActArea"] = area.GetID();
    CVQVar cursor = data["Cursors"]["Acq"];
    cursor["ActIndex"] = VQI_CURSOR_CUSTOM;
    CVQVar set = cursor["Values"][VQI_CURSOR_CUSTOM];
    const int32_t x = static_cast<int32_t>(GetHash("X")), y = static_cast<int32_t>(GetHash("Y"));
    set[x][0] = 5.0, set[x][1] = 195.0, set[y][0] = 5.0, set[y][1] = 145.0;
    set["Acq"][x]["Size"] = 100;
    set["Acq"][y]["Size"] = 100;
    for (int32_t i = 0; i < 12; ++i) {
        const double a = i * 2 * 3.14159265358979 / 12, r = (i % 2) ? 45.0 : 70.0;
        set["Points"][i].SetPoint(VQPoint{static_cast<float>(100 + r * 1.3 * std::cos(a)),
                                          static_cast<float>(75 + r * std::sin(a))});
    }
    const int32_t width = 1100, height = 900;
    HBITMAP bitmap = ui::CreateDIBSection32(width, height, nullptr);
    HDC dc = ui::CreateCompatibleDC(0);
    HGDIOBJ old = ui::SelectObject(dc, bitmap);
    RECT rect{0, 0, width, height};
    CVQDrawer drawer(w.Context(), &area, dc, 0, &rect, 0, 0, 0, 1.0, nullptr);
    drawer.AutoLimits(w.Context());
    drawer.Layout(&doc, 0, w.Context());
    drawer.m_nItem = VQIF_ACTIVE_DATA | VQIF_FIRST | VQIF_LAST | VQIF_ACTIVE_AREA;
    const bool rebuild = state.range(0) != 0;
    w.painter.PaintCursors(&doc, &drawer, w.Context());  // the mask exists from here on
    for (auto _ : state) {
        if (rebuild) set["Stamp"]["Points"] = 0;
        w.painter.PaintCursors(&doc, &drawer, w.Context());
    }
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::DeleteObject(bitmap);
}
BENCHMARK(BM_CursorLayerCustomMask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
