// The notes module's painter: 50 notes with 6 connectors each on a graph area
// of 1,000 x 700 pixels over a spectrum of 4,000 points, beside the same area
// painted without notes (what the painter itself costs).
#include <benchmark/benchmark.h>

#include "app/view/drawer/gdi_extras.h"
#include "bench/view/bench_world.h"
#include "modules/common/plugins/VQNotes/notes.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

namespace ui = kestrola::ui;

constexpr int32_t kId = 0x10000, kPoints = 4000, kNotes = 50, kConnectors = 6;
constexpr int32_t kWidth = 1000, kHeight = 700;

struct World : VQBenchWorld {
    World() : VQBenchWorld(8) {
        VQEntryPoint(&world->Root(), static_cast<int32_t>(GetHash("VQNotes")), nullptr, Context());
        const CVQVar d = Data()["Datas"][kId];
        d = 0;
        d["Type"] = "Spectrum";
        Fill(d["Matrix"]["Axis"][1]["Values"], kPoints, 0, 0.5f);
        Fill(d["Matrix"]["Axis"][0]["Values"], kPoints, 10, 0.01f);
        area = Data()["Areas"]["Notes"];
        area["Type"] = "Spectrum";
        area["Style"] = 0;
        area["Datas"][kId] = 0;
        area["Datas"][kId]["ID"] = kId;
        area["ActData"] = 0;
        area["ActTool"] = static_cast<int32_t>(GetHash("Notes"));
        for (int32_t i = 0; i < kNotes; ++i) {
            const CVQVar note = area["Notes"][i];
            const int32_t x = 100 + (i % 10) * 80, y = 60 + (i / 10) * 120;
            note["Point"][0] = x;
            note["Point"][1] = y;
            note["Point"][2] = x + 60;
            note["Point"][3] = y + 50;
            note["Text"] = u"Peak 1,332 cm-1";
            note["Mode"] = VQN_CONNECTORS;
            note["Connectors"] = kConnectors;
        }
        bitmap = ui::CreateDIBSection32(kWidth, kHeight, &bits);
        dc = ui::CreateCompatibleDC(0);
        old = ui::SelectObject(dc, bitmap);
    }
    ~World() {
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
        ui::DeleteObject(bitmap);
    }
    void Paint() {
        RECT rect{0, 0, kWidth, kHeight};
        vqdraw::FillSolid(dc, rect, 0xFFFFFF);
        world->Areas().PaintArea(&area, dc, 0, &rect, Context(), 0, 1.0, nullptr);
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

void BM_PaintFiftyNotes(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) w.Paint();
    state.counters["notes"] = kNotes;
    state.counters["connectors"] = kNotes * kConnectors;
}
BENCHMARK(BM_PaintFiftyNotes)->Unit(benchmark::kMillisecond);

// The same notes without their texts: what the text drawing takes.
void BM_PaintFiftyNotesWithoutText(benchmark::State& state) {
    World& w = TheWorld();
    for (int32_t i = 0; i < kNotes; ++i) w.area["Notes"][i]["Mode"] = VQN_CONNECTORS | VQN_NO_TEXT;
    for (auto _ : state) w.Paint();
    for (int32_t i = 0; i < kNotes; ++i) w.area["Notes"][i]["Mode"] = VQN_CONNECTORS;
}
BENCHMARK(BM_PaintFiftyNotesWithoutText)->Unit(benchmark::kMillisecond);

// The first paint after a change: one note moves by a pixel and back at
// every paint (a note dragged), so that the notes are drawn each time.
void BM_PaintFiftyNotesAfterAChange(benchmark::State& state) {
    World& w = TheWorld();
    const CVQVar point = w.area["Notes"][17]["Point"];
    int32_t step = 1;
    for (auto _ : state) {
        point[0] = static_cast<int32_t>(point[0]) + step;
        step = -step;
        w.Paint();
    }
    if (step < 0) point[0] = static_cast<int32_t>(point[0]) - 1;
}
BENCHMARK(BM_PaintFiftyNotesAfterAChange)->Unit(benchmark::kMillisecond);

// The two paints after a change: drawn as the first, drawn and kept as the second.
void BM_PaintFiftyNotesTwiceAfterAChange(benchmark::State& state) {
    World& w = TheWorld();
    const CVQVar point = w.area["Notes"][17]["Point"];
    int32_t step = 1;
    for (auto _ : state) {
        point[0] = static_cast<int32_t>(point[0]) + step;
        step = -step;
        w.Paint();
        w.Paint();
    }
    if (step < 0) point[0] = static_cast<int32_t>(point[0]) - 1;
}
BENCHMARK(BM_PaintFiftyNotesTwiceAfterAChange)->Unit(benchmark::kMillisecond);

void BM_PaintWithoutNotes(benchmark::State& state) {
    World& w = TheWorld();
    const CVQVar saved = w.Data()["Temp"]["BenchNotes"];
    saved.CopyFrom(w.area["Notes"]);
    w.area["Notes"].Remove(1);
    for (auto _ : state) w.Paint();
    w.area["Notes"].CopyFrom(saved);
}
BENCHMARK(BM_PaintWithoutNotes)->Unit(benchmark::kMillisecond);

}  // namespace
