// The 3-D view's two heavy builds beside plain loops over the same data:
// the volume quads of a 256 x 256 x 64 voxel buffer beside a loop that
// visits every voxel with its six neighbour tests, and the surface build of
// a 1000 x 1000 topography at interpolation 2 (B-spline resampling and the
// smooth-normal mesh, no list compile) beside a plain bicubic resampling.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "modules/common/custom/VQ3D/scene_kernels.h"

namespace {

constexpr int32_t kNx = 256, kNy = 256, kNz = 64;

const std::vector<uint8_t>& Voxels() {
    static const std::vector<uint8_t> v = [] {
        const int32_t aw = ArrayWidth(kNx);
        std::vector<uint8_t> out(static_cast<size_t>(aw) * kNy * kNz, 0);
        for (int32_t z = 0; z < kNz; ++z)
            for (int32_t y = 0; y < kNy; ++y)
                for (int32_t x = 0; x < kNx; ++x) {
                    const double d = std::hypot(x - 128.0, y - 128.0, 2.0 * (z - 32.0));
                    uint8_t* p = &out[(static_cast<size_t>(z) * kNy + y) * aw + 3 * x];
                    const uint8_t level = static_cast<uint8_t>(std::max(0.0, 255.0 - 2.0 * d));
                    p[0] = level / 2;
                    p[1] = level;
                    p[2] = static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
                }
        return out;
    }();
    return v;
}

CVQSceneSettings VolumeSettings() {
    CVQSceneSettings s;
    s.slice = {0, kNx, 0, kNy, 0, kNz};
    s.filter = {0, 20, 0, 40, 255, 255, 255, 765};       // the dark outside is not drawn
    s.threshold = {0, 150, 0, 200, 255, 255, 255, 765};  // the bright core is class 1
    s.opacity1 = 1.0;
    s.opacity0 = 0.5;
    s.tolerance = 100;
    return s;
}

struct CountSink : CVQGeometrySink {
    void Quad(const float*, float a, const float*, const float (*v)[3], const float (*)[3]) override {
        sum += a + v[0][0];
    }
    void Triangle(const float (*c)[3], const float (*n)[3], const float (*v)[3]) override {
        sum += c[0][0] + n[0][2] + v[0][2];
    }
    double sum = 0;
};

void VolumeQuads(benchmark::State& state) {
    const auto& v = Voxels();
    const CVQSceneSettings s = VolumeSettings();
    for (auto _ : state) {
        CountSink sink;
        const CVQVolumeResult r =
            BuildVolumeQuads(v.data(), 1, 1, 1, kNx, kNy, kNz, ArrayWidth(kNx), s, 30, 60, nullptr, sink);
        benchmark::DoNotOptimize(r.faces);
        benchmark::DoNotOptimize(sink.sum);
    }
}
BENCHMARK(VolumeQuads)->Unit(benchmark::kMillisecond);

// Every voxel with its class and six neighbour tests, nothing emitted.
void PlainVoxelLoop(benchmark::State& state) {
    const auto& v = Voxels();
    const CVQSceneSettings s = VolumeSettings();
    const int32_t aw = ArrayWidth(kNx);
    for (auto _ : state) {
        int64_t visible = 0;
        for (int32_t z = 0; z < kNz; ++z)
            for (int32_t y = 0; y < kNy; ++y)
                for (int32_t x = 0; x < kNx; ++x) {
                    const size_t o = (static_cast<size_t>(z) * kNy + y) * aw + 3 * x;
                    const int32_t c = ClassifyVoxel(s, v[o + 2], v[o + 1], v[o]);
                    if (c == 2) continue;
                    const int64_t steps[6] = {3, aw, static_cast<int64_t>(aw) * kNy, -3, -aw,
                                              -static_cast<int64_t>(aw) * kNy};
                    for (int64_t st : steps) {
                        const int64_t n = static_cast<int64_t>(o) + st;
                        if (n < 0 || n + 2 >= static_cast<int64_t>(v.size())) continue;
                        visible += ClassifyVoxel(s, v[n + 2], v[n + 1], v[n]) != c;
                    }
                }
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(PlainVoxelLoop)->Unit(benchmark::kMillisecond);

const std::vector<float>& Topography() {
    static const std::vector<float> g = [] {
        std::vector<float> out(1000 * 1000);
        for (int32_t y = 0; y < 1000; ++y)
            for (int32_t x = 0; x < 1000; ++x)
                out[static_cast<size_t>(y) * 1000 + x] =
                    static_cast<float>(std::sin(x * 0.02) * std::cos(y * 0.03) * 5 + x * 0.001);
        return out;
    }();
    return g;
}

void SurfaceBuild(benchmark::State& state) {
    const auto& g = Topography();
    CVQSceneSettings s;
    s.smoothSurface = 1;
    std::vector<float> grid(2000 * 2000);
    for (auto _ : state) {
        ResampleBSpline(g.data(), 1000, 1000, grid.data(), 2000, 2000);
        CountSink sink;
        const CVQSurfaceResult r = CompileSurfaceMesh(grid.data(), nullptr, 0, -6, 6, 2000, 2000, 0.3f, "x",
                                                      "y", 0.5, 0.5, s, nullptr, sink);
        benchmark::DoNotOptimize(r.triangles);
        benchmark::DoNotOptimize(sink.sum);
    }
}
BENCHMARK(SurfaceBuild)->Unit(benchmark::kMillisecond);

// Catmull-Rom bicubic resampling 1000 x 1000 to 2000 x 2000, written plainly.
void PlainBicubic(benchmark::State& state) {
    const auto& g = Topography();
    std::vector<float> out(2000 * 2000);
    const auto w = [](double t, int k) {
        const double a = -0.5;
        const double x = std::fabs(t - k);
        if (x < 1) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
        if (x < 2) return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
        return 0.0;
    };
    for (auto _ : state) {
        for (int32_t i = 0; i < 2000; ++i) {
            const double y = i * 0.5;
            const int32_t iy = static_cast<int32_t>(y);
            for (int32_t j = 0; j < 2000; ++j) {
                const double x = j * 0.5;
                const int32_t ix = static_cast<int32_t>(x);
                double sum = 0;
                for (int k = -1; k <= 2; ++k)
                    for (int l = -1; l <= 2; ++l) {
                        const int32_t r = std::clamp(iy + k, 0, 999), c = std::clamp(ix + l, 0, 999);
                        sum += w(y - iy, k) * w(x - ix, l) * g[static_cast<size_t>(r) * 1000 + c];
                    }
                out[static_cast<size_t>(i) * 2000 + j] = static_cast<float>(sum);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(PlainBicubic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
