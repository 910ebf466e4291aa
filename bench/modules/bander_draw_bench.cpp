// The peak module's peak drawing: 50 Gauss peaks with their sum and residual
// and a baseline, over a spectrum of 4,000 points in a graph area whose plot
// is 1,000 pixels wide. The curves are evaluated once per pixel column of the
// plot (the drawer hands a column every two pixels), not per data point; the
// reference evaluates the same 50 peaks at the 4,000 data points. The same
// area painted without peaks shows what the painter itself costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "app/math/parser.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/gdi_extras.h"
#include "bench/view/bench_world.h"
#include "modules/common/basic/VQBander/peaker.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

namespace ui = kestrola::ui;

constexpr int32_t kId = 0x10000, kPoints = 4000, kPeaks = 50;
constexpr int32_t kWidth = 1060, kHeight = 400;

struct World : VQBenchWorld {
    World() : VQBenchWorld(8) {
        CVQParser::ResetProcessState();
        world->Root().SetFormulaFactory(math->FormulaFactory());
        CVQParser::ProcessParser()->InitPresets(Data());
        VQEntryPoint(&world->Root(), static_cast<int32_t>(GetHash("VQBander")), nullptr,
                     Context());
        const CVQVar d = Data()["Datas"][kId];
        d = 0;
        d["Type"] = "Spectrum";
        Fill(d["Matrix"]["Axis"][1]["Values"], kPoints, 0, 0.5f);
        {
            BlockAccess y(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
            for (int32_t i = 0; i < kPoints; ++i) {
                double v = 10 + 0.002 * i;
                for (int32_t j = 0; j < kPeaks; ++j) {
                    const double u = (0.5 * i - (20 + 39.5 * j)) / 6;
                    v += (40 + j) * std::exp(-2.7725887222398 * u * u);
                }
                y.floats()[i] = static_cast<float>(v);
            }
        }
        const CVQVar table = d["Peaks"]["Table"];
        for (int32_t j = 0; j < kPeaks; ++j) {
            table[j]["p"] = 20 + 39.5 * j;
            table[j]["a"] = 40.0 + j;
            table[j]["w"] = 6.0;
            table[j]["Formula"] = "Gauss()";
        }
        d["Base"]["Points"][0].SetPoint({0, 10});
        d["Base"]["Points"][1].SetPoint({2000, 18});
        area = Data()["Areas"]["Peaks"];
        area["Type"] = "Spectrum";
        area["Style"] = 0;
        area["Datas"][kId] = 0;
        area["Datas"][kId]["ID"] = kId;
        area["ActData"] = 0;
        area["Peaks"]["Mode"] = 0x60;
        bitmap = ui::CreateDIBSection32(kWidth, kHeight, &bits);
        dc = ui::CreateCompatibleDC(0);
        old = ui::SelectObject(dc, bitmap);
    }
    ~World() {
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
        ui::DeleteObject(bitmap);
        world->Root().SetFormulaFactory({});
    }
    void Paint() {
        RECT rect{0, 0, kWidth, kHeight};
        vqdraw::FillSolid(dc, rect, 0xFFFFFF);
        world->Areas().PaintArea(&area, dc, 0, &rect, Context(), 0, 1.0, nullptr);
    }
    // The columns the drawer hands the peak drawing, and the plot's width.
    std::pair<int32_t, int32_t> Columns() {
        RECT rect{0, 0, kWidth, kHeight};
        CVQDrawer drawer(Context(), &area, dc, 0, &rect, 0, 0, 0, 1.0, nullptr);
        drawer.AutoLimits(Context());
        CVQVar data = Data()["Datas"][kId];
        drawer.Layout(&data, 0, Context());
        POINT* points = nullptr;
        int32_t count = 0;
        drawer.AxisSpan(&data, &points, &count);
        return {count, drawer.m_rcPlot.right - drawer.m_rcPlot.left};
    }

    CVQVar area;
    HBITMAP bitmap = 0;
    HDC dc = 0;
    HGDIOBJ old = 0;
    uint32_t* bits = nullptr;
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_PaintFiftyPeaks(benchmark::State& state) {
    World& w = TheWorld();
    w.Data()["Datas"][kId]["Peaks"]["Table"].GetSize();
    const auto [columns, plot] = w.Columns();
    for (auto _ : state) w.Paint();
    state.counters["plot_px"] = plot;
    state.counters["columns"] = columns;
    state.counters["evals_per_column"] = kPeaks;
    state.counters["evals"] = static_cast<double>(columns) * kPeaks;
}
BENCHMARK(BM_PaintFiftyPeaks)->Unit(benchmark::kMillisecond);

void BM_PaintWithoutPeaks(benchmark::State& state) {
    World& w = TheWorld();
    const CVQVar d = w.Data()["Datas"][kId];
    const CVQVar saved = w.Data()["Temp"]["BenchPeaks"];
    saved.CopyFrom(d["Peaks"]);
    d["Peaks"].Remove(1);
    for (auto _ : state) w.Paint();
    d["Peaks"].CopyFrom(saved);
}
BENCHMARK(BM_PaintWithoutPeaks)->Unit(benchmark::kMillisecond);

// Reference: the 50 peaks evaluated at every data point instead of every column.
void BM_PeaksAtEveryDataPoint(benchmark::State& state) {
    World& w = TheWorld();
    const CVQVar d = w.Data()["Datas"][kId];
    std::vector<float> x(kPoints), out(kPoints);
    for (int32_t i = 0; i < kPoints; ++i) x[i] = 0.5f * static_cast<float>(i);
    for (auto _ : state)
        for (int32_t m = 0; m < kPeaks; ++m) EvaluatePeak(d, m, x.data(), out.data(), kPoints);
    state.counters["evals"] = static_cast<double>(kPoints) * kPeaks;
}
BENCHMARK(BM_PeaksAtEveryDataPoint)->Unit(benchmark::kMillisecond);

}  // namespace
