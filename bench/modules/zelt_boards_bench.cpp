// Exchanges on the two boards of the second microscope: kind-1 motor queries
// on board 0 (what a wait on the motor thread sends) and photodiode reads on
// board 1 (another module's thread), each alone and both at once from two
// threads. Each board's rate with both running should stay at least 0.9 of
// its rate alone: the per-board locks never serialise the two links.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/sorvex/sorvex_persona.h"
#include "modules/acquisition/shared/sorvex/sorvex_link.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola;

constexpr int kBatch = 200;

struct Boards {
    Boards() {
        os::resetRegistryForTests(scratch / "registry", scratch / "manifest");
        for (int port = 1; port <= 9; ++port) hw::testing::mapSerialPort(port, "/nonexistent/tty");
        board0.mapToPort(4);
        board1.mapToPort(3);
        board0.SetMotor(1, 1, 1234);
        board1.SetDiode(1, 500);
        links[0].m_nLastGoodPort = 5;  // COM4
        links[1].m_nLastGoodPort = 6;  // COM3
        links[0].m_nSkipMask = 0x1FF & ~(1 << 5);
        links[1].m_nSkipMask = 0x1FF & ~(1 << 6);
        ok = links[0].OpenBoard() && links[1].OpenBoard();
    }
    void Motor() {
        for (int i = 0; i < kBatch; ++i) {
            VQSorvexState s;
            links[0].GetMotorState(1, 1, s);
            benchmark::DoNotOptimize(s);
        }
    }
    void Diode() {
        for (int i = 0; i < kBatch; ++i) {
            VQSorvexState s;
            links[1].GetMotorState(6, 1, s);
            benchmark::DoNotOptimize(s);
        }
    }
    os::testing::ScratchFolder scratch;
    hw::testing::SorvexPersona board0, board1;
    CVQSorvex links[2];
    bool ok = false;
};

void BM_ZeltMotorQueriesAlone(benchmark::State& state) {
    Boards b;
    if (!b.ok) return state.SkipWithError("no boards");
    for (auto _ : state) b.Motor();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ZeltMotorQueriesAlone)->UseRealTime();

void BM_ZeltDiodeReadsAlone(benchmark::State& state) {
    Boards b;
    if (!b.ok) return state.SkipWithError("no boards");
    for (auto _ : state) b.Diode();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ZeltDiodeReadsAlone)->UseRealTime();

// One batch on each board at once, each timed on its own thread: the
// counters are each board's rate (exchanges per second) while the other runs,
// to compare with the two above.
void BM_ZeltBothBoardsAtOnce(benchmark::State& state) {
    Boards b;
    if (!b.ok) return state.SkipWithError("no boards");
    double motorSeconds = 0.0, diodeSeconds = 0.0;
    auto timed = [](auto&& work) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (auto _ : state) {
        std::thread diode([&] { diodeSeconds += timed([&] { b.Diode(); }); });
        motorSeconds += timed([&] { b.Motor(); });
        diode.join();
    }
    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["motor_per_s"] = n / motorSeconds;
    state.counters["diode_per_s"] = n / diodeSeconds;
}
BENCHMARK(BM_ZeltBothBoardsAtOnce)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
