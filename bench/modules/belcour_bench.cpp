// The motor library's wait during a 2 s move of the "KVMOTR" stand-in (axis
// 0, 100000 steps at 50000 steps per second) on the steady clock: the CPU
// time the process spends against the wall time of the move. The wait
// pauses between polls, so the goal is at most 0.02 (a loop without pause
// takes a whole core: 1.0).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

#include <chrono>

#include "modules/acquisition/basic/VQBelcour/motor_library.h"

namespace {

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void BM_KvmotrWaitCpuPerWall(benchmark::State& state) {
    void* standIn = ::dlopen(KESTROLA_KVMOTR_STAND_IN_DIR "/KVMOTR.so", RTLD_NOW);
    if (!standIn) return state.SkipWithError("no stand-in");
    auto reset = reinterpret_cast<void (*)()>(::dlsym(standIn, "KvStandInReset"));
    auto place =
        reinterpret_cast<void (*)(int32_t, int32_t)>(::dlsym(standIn, "KvStandInSetPosition"));
    reset();
    CVQMotorLibrary library;
    library.SetFolders({KESTROLA_KVMOTR_STAND_IN_DIR});
    const VQMotorHost host;
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state) {
        place(0, 0);
        const double c0 = CpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        if (library.MoveLibraryMotor(host, 0, 0, 100000, 0, 500, 0) != 0)
            return state.SkipWithError("move failed");
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        cpu += CpuSeconds() - c0;
    }
    state.counters["cpu_per_wall"] = cpu / wall;
    state.counters["move_s"] = wall / static_cast<double>(state.iterations());
    library.Release();
    ::dlclose(standIn);
}
BENCHMARK(BM_KvmotrWaitCpuPerWall)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
