// The report module's page drawing: one A4 page with two graph areas (a
// spectrum and a map) and an information table, drawn for the printer at
// 300 dpi and for the page window at 100 % zoom on a 96 dpi screen (goal:
// within a 16 ms frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/view/bench_world.h"
#include "modules/common/basic/VQReport/reporter.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"

// Both benchmarks register the module through this entry point, fill a World with data and a
// layout, and then time DrawReportPage alone on a memory page.
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx);

namespace {

namespace ui = kestrola::ui;

constexpr int32_t kSpectrum = 0x10000, kMap = 0x10001;

// The base class is constructed first, so the root, Context() and Data() are ready when the module
// is registered and Build fills the tree.
struct World : VQBenchWorld {
    World() : VQBenchWorld(8) {
        VQEntryPoint(&world->Root(), static_cast<int32_t>(GetHash("VQReport")), nullptr, Context());
        Build();
    }
    // Reporter() is reached without a World and serves both benchmarks, so its state is reset
    // before this World's base goes away.
    ~World() { Reporter().ResetForTests(); }
    void Build() {
        const CVQVar s = Data()["Datas"][kSpectrum];
        s = 0;
        s["Type"] = "Spectrum";
        s["Title"] = "Wafer";
        Fill(s["Matrix"]["Axis"][1]["Values"], 1024, 100, 2);
        {
            BlockAccess y(s["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 1024);
            // A single peak on a baseline of 100: i = 400 gives 100 + 900 / 1 = 1000, and i = 410
            // gives 100 + 900 / 2 = 550.
            for (int32_t i = 0; i < 1024; ++i)
                y.floats()[i] = 100.0f + 900.0f / (1.0f + (i - 400) * (i - 400) / 100.0f);
        }
        for (int32_t r = 0; r < 30; ++r) {
            s["Tables"]["History"][r]["Name"] = "Baseline";
            s["Tables"]["History"][r]["Value"] = "12.05.2026 10:00";
        }
        const CVQVar m = Data()["Datas"][kMap];
        m = 0;
        m["Type"] = "Map";
        Fill(m["Matrix"]["Axis"][1]["Values"], 64, 0, 1);
        Fill(m["Matrix"]["Axis"][2]["Values"], 64, 0, 1);
        {
            // One value for each pair of the two 64-point axes, 4096 in all.
            BlockAccess v(m["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 64 * 64);
            for (int32_t i = 0; i < 64 * 64; ++i)
                v.floats()[i] = static_cast<float>(std::sin(i * 0.05) * std::cos(i * 0.013));
        }
        m["Matrix"]["Axis"][1]["Type"] = "X";
        m["Matrix"]["Axis"][2]["Type"] = "Y";
        // The first entry spells out std::tuple to give the list its element type; the second pair
        // of braces is converted to it.
        for (auto [name, id, style] : {std::tuple{"Spectrum", kSpectrum, 1}, {"Map", kMap, 2}}) {
            const CVQVar area = Data()["Areas"][name];
            area["Type"] = name;
            area["Style"] = style;
            area["Datas"][id] = 0;
            area["Datas"][id]["ID"] = id;
            area["ActData"] = 0;
        }
        Data()["ActArea"] = static_cast<int32_t>(GetHash("Spectrum"));
        Data()["ActData"] = kSpectrum;
        const CVQVar report =
            (*Context()
                  ->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQReport"))]["Spectrum"];
        // The default layout is written first, because the lines below change only single fields
        // of its frames and rely on it for the rest.
        WriteDefaultLayout(report);
        report["Skip"] = 0;
        // Page size in thousandths of an inch: 8267 at 300 dpi is 2480 pixels, the width of the
        // printed page below.
        report["X"] = 8267;
        report["Y"] = 11692;
        const CVQVar frames = report["Frames"];
        // Frame 2 ends at 0.45, clear of the band from 0.5 to 0.8 that the map and history frames
        // share.
        frames[2]["Y2"] = 0.45;
        frames[3]["Type"] = VQI_FRAME_MAP;
        frames[3]["Y1"] = 0.5;
        frames[3]["Y2"] = 0.8;
        frames[4]["Type"] = VQI_FRAME_HISTORY;
        frames[4]["Y1"] = 0.5;
        frames[4]["Y2"] = 0.8;
    }
};

using Page = VQMemoryPage;

// A4 portrait at 300 dpi, as a printer's printable area.
void BM_PrintedPage300Dpi(benchmark::State& state) {
    World world;
    // The page is created once and drawn over in each iteration, so creating it is not timed.
    Page page(2480, 3508);
    for (auto _ : state) {
        // The request holds a pointer to this flag, so it is set back to 0 and the request rebuilt
        // for every page.
        uint8_t more = 0;
        PageRequest request{&Reporter(), 2480, 3508, 1, 0, 1, &more, 0, 0, 0, world.Context(), 0.0};
        DrawReportPage(page.dc, page.dc, request);
    }
}
BENCHMARK(BM_PrintedPage300Dpi)->Unit(benchmark::kMillisecond);

// The page window at 100 %: the page in screen pixels (794 x 1123 at 96 dpi).
void BM_ScreenPage100Percent(benchmark::State& state) {
    World world;
    // Set before the conversions below, so the page size follows from 96 dpi and not from the
    // machine's screen: 8267 mils are 793.6 pixels, about 794.
    Reporter().m_fScreenDpi = 96;
    const int32_t w = Reporter().MilsToScreenPixels(8267), h = Reporter().MilsToScreenPixels(11692);
    (*world.Context()->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQReport"))]["Scale"] =
        2;
    Page page(w, h);
    for (auto _ : state) {
        uint8_t more = 0;
        PageRequest request{&Reporter(), w, h, 0, -1, 0, &more, -1, 0, 0, world.Context(), 1.0};
        // Unlike the printed page, which passes its device context twice, the screen page passes 0
        // as the second one.
        DrawReportPage(page.dc, 0, request);
    }
}
BENCHMARK(BM_ScreenPage100Percent)->Unit(benchmark::kMillisecond);

}  // namespace
