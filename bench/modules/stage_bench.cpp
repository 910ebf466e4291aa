// The stage drivers' hot paths beside plain counterparts: the transform's
// virtual-to-real mapping with a residual table against a loop over the same
// squared distances, the cylinder fit against a plain triple loop over the
// same circle centres, and one Märzhäuser exchange over a pseudo-terminal
// against a raw write and read of the same bytes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "hardware/testing/marz/marz_persona.h"
#include "hardware/testing/serial_instrument.h"
#include "modules/acquisition/shared/marz_stage.h"
#include "modules/acquisition/shared/stage_transform.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

// n points on a gently warped sample, and the same points flat.
void Sample(int n, std::vector<double>& real, std::vector<double>& flat) {
    real.clear();
    flat.clear();
    for (int i = 0; i < n; ++i) {
        const double x = (i % 17) * 50.0, y = (i / 17) * 40.0 + (i % 3);
        real.insert(real.end(), {x + 5, y - 3, 0.01 * x + std::sin(i * 0.7)});
        flat.insert(flat.end(), {x, y, 0});
    }
}

void TransformToReal(benchmark::State& state) {
    std::vector<double> real, flat;
    Sample(static_cast<int>(state.range(0)), real, flat);
    const CVQTransform t(real.data(), flat.data(), static_cast<int32_t>(state.range(0)), 3);
    double p[3] = {123.4, 56.7, 0};
    for (auto _ : state) {
        p[0] += 1e-9;
        double q[3] = {p[0], p[1], p[2]};
        t.ToReal(q);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(TransformToReal)->Arg(10)->Arg(100)->Arg(1000);

// The same squared distances, their largest and the weighted mean, by hand.
void PlainSquaredDistances(benchmark::State& state) {
    std::vector<double> real, flat;
    const auto n = static_cast<size_t>(state.range(0));
    Sample(static_cast<int>(n), real, flat);
    double u = 123.4;
    for (auto _ : state) {
        u += 1e-9;
        double farthest = 0, weights = 0, sum = 0;
        for (size_t i = 0; i < n; ++i) {
            const double dx = real[3 * i] - u, dy = real[3 * i + 1] - 56.7;
            farthest = std::max(farthest, dx * dx + dy * dy);
        }
        for (size_t i = 0; i < n; ++i) {
            const double dx = real[3 * i] - u, dy = real[3 * i + 1] - 56.7;
            const double g = farthest / (dx * dx + dy * dy);
            weights += g;
            sum += g * real[3 * i + 2];
        }
        benchmark::DoNotOptimize(sum / weights);
    }
}
BENCHMARK(PlainSquaredDistances)->Arg(10)->Arg(100)->Arg(1000);

// Points of a trough across x, unrolled flat.
void Trough(int n, std::vector<double>& real, std::vector<double>& flat) {
    real.clear();
    flat.clear();
    for (int i = 0; i < n; ++i) {
        const double phi = (i - n / 2) * 0.8 / n;
        real.insert(real.end(), {1000 * std::sin(phi), (i % 5) * 30.0, 1000 - 1000 * std::cos(phi)});
        flat.insert(flat.end(), {1000 * phi, (i % 5) * 30.0, 0});
    }
}

void CylinderFit(benchmark::State& state) {
    std::vector<double> real, flat;
    const auto n = static_cast<int32_t>(state.range(0));
    Trough(n, real, flat);
    for (auto _ : state) {
        const CVQTransform t(real.data(), flat.data(), n, 2);
        benchmark::DoNotOptimize(t.State());
    }
}
BENCHMARK(CylinderFit)->Arg(10)->Arg(50)->Arg(100)->Arg(200);

// The circle centres of every admissible triple, by hand, over the same u and z.
void PlainCircleCentres(benchmark::State& state) {
    std::vector<double> real, flat;
    const auto n = static_cast<size_t>(state.range(0));
    Trough(static_cast<int>(n), real, flat);
    std::vector<double> u(n), z(n);
    for (size_t i = 0; i < n; ++i) u[i] = real[3 * i], z[i] = real[3 * i + 2];
    const double spread = (*std::max_element(u.begin(), u.end()) - *std::min_element(u.begin(), u.end())) / 5;
    for (auto _ : state) {
        double cx = 0, cz = 0;
        for (size_t k = 0; k < n; ++k)
            for (size_t l = 0; l < n; ++l)
                for (size_t m = 0; m < n; ++m) {
                    if (!(u[k] - spread > u[l] && u[k] + spread < u[m])) continue;
                    const double a1 = u[k] - u[l], a2 = u[k] - u[m], b1 = z[k] - z[l], b2 = z[k] - z[m];
                    const double c = 2 * (a1 * b2 - a2 * b1);
                    if (c == 0) continue;
                    const double s = u[k] * u[k] + z[k] * z[k];
                    const double r1 = s - u[l] * u[l] - z[l] * z[l], r2 = s - u[m] * u[m] - z[m] * z[m];
                    cx += (r1 * b2 - r2 * b1) / c;
                    cz += (r2 * a1 - r1 * a2) / c;
                }
        benchmark::DoNotOptimize(cx + cz);
    }
}
BENCHMARK(PlainCircleCentres)->Arg(10)->Arg(50)->Arg(100)->Arg(200);

// A registry and folders of the benchmark's own, so the port map is not the user's.
struct Scratch {
    Scratch() {
        kestrola::os::setUserDataFolderForTests(folder.path() / "data");
        kestrola::os::setConfigFolderForTests(folder.path() / "config");
        kestrola::os::resetRegistryForTests(folder.path() / "registry", folder.path() / "manifest");
    }
    kestrola::os::testing::ScratchFolder folder{"stage-bench"};
};

void MarzExchange(benchmark::State& state) {
    Scratch scratch;
    kestrola::hw::testing::MarzPersona persona(kestrola::hw::testing::MarzPersona::Kind::tango,
                                               kestrola::os::currentClock());
    persona.mapToPort(7);
    CVQStage stage;
    if (stage.OpenPort(kMarzTango, 6) != S_OK) {
        state.SkipWithError("the persona does not answer");
        return;
    }
    std::string reply;
    for (auto _ : state) {
        stage.SendCommand("?pos", &reply);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(MarzExchange)->UseRealTime();

void RawExchange(benchmark::State& state) {
    Scratch scratch;
    kestrola::hw::testing::MarzPersona persona(kestrola::hw::testing::MarzPersona::Kind::tango,
                                               kestrola::os::currentClock());
    kestrola::os::SerialLine line;
    line.open(persona.devicePath(), kestrola::os::SerialLine::Exclusive::lock);
    line.configure({});
    for (auto _ : state) {
        line.writeAll("?pos\r", 5, 500);
        std::string reply;
        char chunk[128];
        while (reply.find('\n') == std::string::npos) {
            size_t got = 0;
            if (line.read(chunk, sizeof chunk, &got, 500) != 0 || got == 0) break;
            reply.append(chunk, got);
        }
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(RawExchange)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
