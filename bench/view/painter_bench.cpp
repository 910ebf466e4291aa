// Cost of the painter's layers through the graph areas' PaintArea: the
// curves of 10,000 spectra of 1,024 points in a 1,000 x 600 area with the
// band cache cold (rebuilt from the matrix) and warm; the raster of a
// 512 x 512 map cell by cell and mixed bilinearly; a 1,024 x 1,024 RGB image
// on the fast path; and, as the floor of that path, a plain scaled blit of
// an image of the same size. The references are plain Qt, without the
// project's canvas layer: beside the map, the same floats mapped through a
// 256-colour palette into a QImage drawn scaled by QPainter onto a QImage of
// the target's size and format; beside one spectrum of 10^5 points, a
// QPainter polyline of each pixel column's minimum and maximum; and the
// floor of the image path, QPainter drawing an image of the same size scaled
// onto that target.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/math/math_services.h"
#include "app/view/areas/area_world.h"
#include "app/view/painter/painter.h"
#include "bench/view/bench_world.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"

namespace {

namespace ui = kestrola::ui;

constexpr int32_t kWidth = 1000, kHeight = 600;
constexpr int32_t kSpectra = 10000, kPoints = 1024;
constexpr int32_t kMap = 512, kImage = 1024;
constexpr int32_t kLongSpectrum = 100000;

// An off-screen 1,000 x 600 target.
struct Target {
    Target() {
        bitmap = ui::CreateDIBSection32(kWidth, kHeight, nullptr);
        dc = ui::CreateCompatibleDC(0);
        old = ui::SelectObject(dc, bitmap);
    }
    ~Target() {
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
        ui::DeleteObject(bitmap);
    }
    HBITMAP bitmap;
    HDC dc;
    HGDIOBJ old;
};

struct Bench : VQBenchWorld {
    Bench() : VQBenchWorld(9) {
        MakeSpectra();
        MakeMap();
        MakeImage();
        MakeLongSpectrum();
    }

    // One spectrum of 10^5 points: a peak on a sloped, noisy baseline.
    void MakeLongSpectrum() {
        const CVQVar d = Data()["Datas"][0x10003];
        d = 0;
        {
            BlockAccess values(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                               kLongSpectrum);
            for (int32_t i = 0; i < kLongSpectrum; ++i) values.floats()[i] = LongSpectrumValue(i);
        }
        Fill(d["Matrix"]["Axis"][1]["Values"], kLongSpectrum, 100, 0.01f);
        Fill(d["Matrix"]["Axis"][2]["Values"], 1, 0, 1);
        NewArea("Long", 0, 0x10003, 0xA04000);
    }
    static float LongSpectrumValue(int32_t i) {
        return static_cast<float>(100 + i * 0.002 + 900 / (1 + std::pow((i - 40000) / 300.0, 2)) +
                                  (i * 7) % 23);
    }
    void MakeSpectra() {
        const CVQVar d = Data()["Datas"][0x10000];
        d = 0;
        {
            BlockAccess values(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                               kSpectra * kPoints);
            for (int32_t L = 0; L < kSpectra; ++L)
                for (int32_t i = 0; i < kPoints; ++i)
                    values.floats()[static_cast<size_t>(L) * kPoints + i] = static_cast<float>(
                        100 + 900 / (1 + std::pow((i - 300 - L % 50) / 8.0, 2)) + (L * 7 + i) % 13);
        }
        Fill(d["Matrix"]["Axis"][1]["Values"], kPoints, 100, 1.5f);
        Fill(d["Matrix"]["Axis"][2]["Values"], kSpectra, 0, 1);
        NewArea("Curves", 0, 0x10000, 0xA04000);
    }

    void MakeMap() {
        const CVQVar d = Data()["Datas"][0x10001];
        d = 0;
        {
            BlockAccess values(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                               kMap * kMap);
            for (int32_t r = 0; r < kMap; ++r)
                for (int32_t c = 0; c < kMap; ++c)
                    values.floats()[static_cast<size_t>(r) * kMap + c] =
                        static_cast<float>(std::sin(c / 40.0) * std::cos(r / 30.0) * 500 + 500);
        }
        Fill(d["Matrix"]["Axis"][1]["Values"], kMap, 0, 1);
        Fill(d["Matrix"]["Axis"][2]["Values"], kMap, 0, 1);
        NewArea("Map", VQAS_RASTER | VQ_PALETTE_JET, 0x10001, 0xFFFFFF)["Axis"]["Style"] = 0;
    }

    void MakeImage() {
        const CVQVar d = Data()["Datas"][0x10002];
        d = 0;
        {
            BlockAccess pixels(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_RGB,
                               kImage * kImage);
            auto* bytes = static_cast<uint8_t*>(pixels.data());
            for (size_t i = 0; i < static_cast<size_t>(kImage) * kImage * 3; ++i)
                bytes[i] = static_cast<uint8_t>(i * 7 % 251);
        }
        Fill(d["Matrix"]["Axis"][1]["Values"], kImage, 0, 1);
        Fill(d["Matrix"]["Axis"][2]["Values"], kImage, 0, 1);
        const CVQVar area = NewArea("Image", VQAS_RASTER, 0x10002, 0xFFFFFF);
        area["Axis"]["Style"] = 0;
        area["Axis"]["Mode"] = 1;  // the value limits stay 0 .. 255: the straight path
        area["Limits"][0][0] = 0.0;
        area["Limits"][0][1] = 255.0;
    }

    // An area showing the one data item.
    CVQVar NewArea(const char* name, uint32_t style, int32_t id, int32_t colour) {
        const CVQVar area = Data()["Areas"][name];
        area["Style"] = static_cast<int32_t>(style);
        area["Datas"][id] = 0;
        area["Datas"][id]["ID"] = id;
        area["Datas"][id]["Color"] = colour;
        return area;
    }

    void Paint(const char* name) {
        CVQVar area = Data()["Areas"][name];
        RECT rect{0, 0, kWidth, kHeight};
        world->Areas().PaintArea(&area, target.dc, 0, &rect, Context(), 0, 1.0, nullptr);
    }

    Target target;
};

Bench& Shared() {
    static Bench* bench = new Bench;  // lives to the end of the process, like the program's
    return *bench;
}

// state.range(0): the line option (0 about a hundred spectra drawn, 0x20 about ten thousand).
void BM_CurvesWarmBand(benchmark::State& state) {
    Bench& bench = Shared();
    bench.Data()["Areas"]["Curves"]["Datas"][0]["LineOption"] =
        static_cast<int32_t>(state.range(0));
    bench.Paint("Curves");  // builds the band cache
    for (auto _ : state) bench.Paint("Curves");
    state.counters["spectra"] = kSpectra;
}
BENCHMARK(BM_CurvesWarmBand)->Arg(0)->Arg(0x20)->Unit(benchmark::kMillisecond);

void BM_CurvesColdBand(benchmark::State& state) {
    Bench& bench = Shared();
    bench.Data()["Areas"]["Curves"]["Datas"][0]["LineOption"] =
        static_cast<int32_t>(state.range(0));
    const CVQVar cache = bench.Data()["Datas"][0x10000]["Matrix"]["Axis"][0]["Stamp"]["Bounds"];
    for (auto _ : state) {
        state.PauseTiming();
        cache.Remove(1);
        state.ResumeTiming();
        bench.Paint("Curves");
    }
}
BENCHMARK(BM_CurvesColdBand)->Arg(0)->Arg(0x20)->Unit(benchmark::kMillisecond);

// state.range(0): the image mode (0 cell by cell, 3 bilinear both ways).
void BM_MapRaster512(benchmark::State& state) {
    Bench& bench = Shared();
    bench.Data()["Areas"]["Map"]["ImageMode"] = static_cast<int32_t>(state.range(0));
    for (auto _ : state) bench.Paint("Map");
}
BENCHMARK(BM_MapRaster512)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

// The plain-Qt target: a QImage of the area's size in the format of the
// canvas's off-screen bitmaps.
QImage& QtTarget() {
    static QImage target(kWidth, kHeight, QImage::Format_RGB32);
    return target;
}

// The map's reference: its floats through a 256-colour palette into a plain
// 32-bit QImage, drawn scaled onto the target by QPainter; state.range(0) 1
// scales it smoothly (bilinear), the counterpart of image mode 3.
void BM_PaletteFillReference512(benchmark::State& state) {
    Bench& bench = Shared();
    const CVQVar values = bench.Data()["Datas"][0x10001]["Matrix"]["Axis"][0]["Values"];
    BlockAccess floats(values, VQT_GET_BLOCK, VQ_FLOAT, 0);
    QImage image(kMap, kMap, QImage::Format_RGB32);
    uint32_t palette[256];
    for (int k = 0; k < 256; ++k)
        palette[k] = 0xFF000000u | uint32_t(k) << 16 | uint32_t(255 - k) << 8 | uint32_t(k / 2);
    QImage& target = QtTarget();
    for (auto _ : state) {
        const float* f = floats.floats();
        float low = f[0], high = f[0];
        for (int32_t i = 0; i < kMap * kMap; ++i) {
            low = std::min(low, f[i]);
            high = std::max(high, f[i]);
        }
        const float scale = high > low ? 255.0f / (high - low) : 0.0f;
        for (int32_t r = 0; r < kMap; ++r) {
            auto* line = reinterpret_cast<uint32_t*>(image.scanLine(r));
            for (int32_t c = 0; c < kMap; ++c)
                line[c] = palette[static_cast<int>((f[size_t(r) * kMap + c] - low) * scale)];
        }
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, state.range(0) != 0);
        painter.drawImage(QRect(0, 0, kWidth, kHeight), image);
    }
}
BENCHMARK(BM_PaletteFillReference512)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One spectrum of 10^5 points in the 1,000 x 600 area.
void BM_LongSpectrum(benchmark::State& state) {
    Bench& bench = Shared();
    bench.Paint("Long");
    for (auto _ : state) bench.Paint("Long");
    state.SetItemsProcessed(state.iterations() * kLongSpectrum);
}
BENCHMARK(BM_LongSpectrum)->Unit(benchmark::kMillisecond);

// Its reference: each pixel column's minimum and maximum, joined by one
// QPainter polyline on the plain-Qt target.
void BM_MinMaxPolylineReference(benchmark::State& state) {
    Bench& bench = Shared();
    const CVQVar values = bench.Data()["Datas"][0x10003]["Matrix"]["Axis"][0]["Values"];
    BlockAccess floats(values, VQT_GET_BLOCK, VQ_FLOAT, 0);
    std::vector<QPoint> points(2 * kWidth);
    QImage& target = QtTarget();
    const QPen pen(QColor(0x00, 0x40, 0xA0), 1);  // the area's colour 0xA04000 (BGR)
    for (auto _ : state) {
        const float* f = floats.floats();
        float low = f[0], high = f[0];
        for (int32_t i = 0; i < kLongSpectrum; ++i) {
            low = std::min(low, f[i]);
            high = std::max(high, f[i]);
        }
        const float scale = high > low ? (kHeight - 1) / (high - low) : 0.0f;
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t begin = int32_t(int64_t(x) * kLongSpectrum / kWidth);
            const int32_t end = int32_t(int64_t(x + 1) * kLongSpectrum / kWidth);
            float a = f[begin], b = f[begin];
            for (int32_t i = begin; i < end; ++i) {
                a = std::min(a, f[i]);
                b = std::max(b, f[i]);
            }
            points[size_t(2 * x)] = QPoint(x, int32_t((high - a) * scale));
            points[size_t(2 * x + 1)] = QPoint(x, int32_t((high - b) * scale));
        }
        QPainter painter(&target);
        painter.setPen(pen);
        painter.drawPolyline(points.data(), int32_t(points.size()));
    }
    state.SetItemsProcessed(state.iterations() * kLongSpectrum);
}
BENCHMARK(BM_MinMaxPolylineReference)->Unit(benchmark::kMillisecond);

void BM_FastImage1024(benchmark::State& state) {
    Bench& bench = Shared();
    for (auto _ : state) bench.Paint("Image");
}
BENCHMARK(BM_FastImage1024)->Unit(benchmark::kMillisecond);

// The floor: an image of the same size drawn scaled onto the plain-Qt
// target by QPainter.
void BM_ScaledBlitFloor1024(benchmark::State& state) {
    const QImage image(kImage, kImage, QImage::Format_RGB32);
    QImage& target = QtTarget();
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(QRect(0, 0, kWidth, kHeight), image);
    }
}
BENCHMARK(BM_ScaledBlitFloor1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
