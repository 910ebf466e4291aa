// One board query (3-byte request, 9-byte answer) through the link over a
// pty against the persona, and the same bytes written and read raw on the
// same pty (the floor; the link should reach at least 0.8 of its rate).
// The laser-window search on 1024- and 2048-pixel zones beside one
// spectral-axis fill (it should need at most 20 fills) and beside plain
// stepping, whose proposal it must give.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/sorvex/sorvex_persona.h"
#include "modules/acquisition/basic/VQV58000/laser_window_search.h"
#include "modules/acquisition/shared/sorvex/sorvex_link.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola;

struct LinkBench {
    LinkBench() {
        os::resetRegistryForTests(scratch / "registry", scratch / "manifest");
        for (int port = 1; port <= 9; ++port)
            hw::testing::mapSerialPort(port, port == 3 ? board.devicePath() : "/nonexistent/tty");
        board.SetMotor(4, 1, 1234);
    }
    os::testing::ScratchFolder scratch;
    hw::testing::SorvexPersona board;
};

void BM_SorvexTransact(benchmark::State& state) {
    LinkBench bench;
    CVQSorvex link;
    link.m_nLastGoodPort = 6;
    if (!link.OpenBoard()) return state.SkipWithError("no board");
    for (auto _ : state) {
        uint8_t request[100] = {0, 0x10, 4};
        uint8_t answer[100] = {};
        if (!link.Transact(request, 3, answer)) return state.SkipWithError("no answer");
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SorvexTransact)->UseRealTime();

void BM_SorvexRawExchange(benchmark::State& state) {
    LinkBench bench;
    const int fd = ::open(bench.board.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    uint8_t seq = 0;
    for (auto _ : state) {
        const uint8_t request[3] = {++seq, 0x10, 4};
        if (::write(fd, request, sizeof request) < 0) return state.SkipWithError("write");
        uint8_t answer[64];
        size_t got = 0;
        while (got < 9) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            const ssize_t n = ::read(fd, answer + got, sizeof answer - got);
            if (n > 0) got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(answer);
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SorvexRawExchange)->UseRealTime();

// One spectral axis of a zone: 1200 g/mm, 408 mm focal length, 26 µm pixels,
// the centre pixel in the middle (about 0.05 nm per pixel near 560 nm).
struct Zone {
    explicit Zone(int pixels) : axis(static_cast<size_t>(pixels)) {}
    VQZoneRange Fill(double centre) {
        const double grooves = 1200e-6;  // per nm
        const double alpha = std::asin(grooves * centre / 2.0);
        const double mid = axis.size() / 2.0;
        for (size_t i = 0; i < axis.size(); ++i) {
            const double theta = std::atan((static_cast<double>(i) - mid) * 0.026 / 408.0);
            axis[i] = (std::sin(alpha) + std::sin(alpha + theta)) / grooves;
        }
        return {std::min(axis.front(), axis.back()), std::max(axis.front(), axis.back())};
    }
    std::vector<double> axis;
};

VQSafeSearchRequest Request(Zone& zone) {
    VQSafeSearchRequest r;
    r.request = 560.0;
    r.lo = 522.0;
    r.hi = 542.0;
    r.requested = zone.Fill(560.0);
    r.step = std::fabs(zone.axis[1] - zone.axis[0]);
    r.base = std::max(r.request, r.hi);
    return r;
}

void BM_SpectralAxisFill(benchmark::State& state) {
    Zone zone(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zone.Fill(560.0));
}
BENCHMARK(BM_SpectralAxisFill)->Arg(1024)->Arg(2048);

void BM_LaserWindowSearch(benchmark::State& state) {
    Zone zone(static_cast<int>(state.range(0)));
    const VQSafeSearchRequest r = Request(zone);
    const VQSafeSearch stepped = VQStepSafeCentre(r, [&](double c) { return zone.Fill(c); });
    VQSafeSearch found;
    for (auto _ : state) {
        found = VQSearchSafeCentre(r, [&](double c) { return zone.Fill(c); });
        benchmark::DoNotOptimize(found);
    }
    if (std::fabs(found.proposal - stepped.proposal) > 1e-9) state.SkipWithError("not the stepping's proposal");
    state.counters["fills"] = found.fills;
    state.counters["stepping_fills"] = stepped.fills;
    state.counters["proposal_nm"] = found.proposal;
}
BENCHMARK(BM_LaserWindowSearch)->Arg(1024)->Arg(2048);

void BM_LaserWindowStepping(benchmark::State& state) {
    Zone zone(static_cast<int>(state.range(0)));
    const VQSafeSearchRequest r = Request(zone);
    for (auto _ : state) benchmark::DoNotOptimize(VQStepSafeCentre(r, [&](double c) { return zone.Fill(c); }));
}
BENCHMARK(BM_LaserWindowStepping)->Arg(1024)->Arg(2048);

}  // namespace

BENCHMARK_MAIN();
