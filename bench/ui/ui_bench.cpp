// Off-screen canvas throughput: rectangle fills, curves and text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/gdi.h"

namespace {

using namespace kestrola::ui;

struct Surface {
    explicit Surface(int width, int height) {
        ensureApplication();
        dc = CreateCompatibleDC(0);
        bitmap = CreateCompatibleBitmap(dc, width, height);
        old = SelectObject(dc, bitmap);
    }
    ~Surface() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ old = 0;
};

void BM_FillRect(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    Surface surface(1024, 768);
    HBRUSH brush = CreateSolidBrush(RGB(30, 120, 200));
    int i = 0;
    for (auto _ : state) {
        int x = (i * 37) % (1024 - side), y = (i * 53) % (768 - side);
        RECT rect{x, y, x + side, y + side};
        FillRect(surface.dc, &rect, brush);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t{side} * side * 4);
    DeleteObject(brush);
}
BENCHMARK(BM_FillRect)->Arg(8)->Arg(64)->Arg(512);

void BM_Polyline(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Surface surface(1024, 768);
    std::vector<POINT> points(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) points[i] = {i * 1000 / count, 384 + (i * 7919) % 300 - 150};
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(surface.dc, pen);
    for (auto _ : state) Polyline(surface.dc, points.data(), count);
    state.SetItemsProcessed(state.iterations() * count);
    SelectObject(surface.dc, old);
    DeleteObject(pen);
}
BENCHMARK(BM_Polyline)->Arg(1024)->Arg(16384);

void BM_TextOut(benchmark::State& state) {
    Surface surface(1024, 768);
    HFONT font = CreateFontW(-12, FW_NORMAL, false, u"DejaVu Sans");
    HGDIOBJ old = SelectObject(surface.dc, font);
    SetBkMode(surface.dc, TRANSPARENT);
    const std::u16string label = u"1234.56 cm-1";
    int i = 0;
    for (auto _ : state) {
        TextOutW(surface.dc, (i * 31) % 900, (i * 17) % 740, label.c_str(),
                 static_cast<int32_t>(label.size()));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    SelectObject(surface.dc, old);
    DeleteObject(font);
}
BENCHMARK(BM_TextOut);

void BM_DrawTextCentred(benchmark::State& state) {
    Surface surface(1024, 768);
    SetBkMode(surface.dc, TRANSPARENT);
    for (auto _ : state) {
        RECT box{100, 100, 300, 130};
        DrawTextW(surface.dc, u"Intensity (counts)", -1, &box,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawTextCentred);

void BM_BitBlt(benchmark::State& state) {
    Surface target(1024, 768), source(1024, 768);
    for (auto _ : state) BitBlt(target.dc, 0, 0, 1024, 768, source.dc, 0, 0, SRCCOPY);
    state.SetBytesProcessed(state.iterations() * 1024 * 768 * 4);
}
BENCHMARK(BM_BitBlt);

}  // namespace

BENCHMARK_MAIN();
