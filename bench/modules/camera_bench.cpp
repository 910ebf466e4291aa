// The camera modules' hot paths beside plain counterparts: KESTO frames
// handed out by "GetData" from the series buffer beside one memcpy per
// frame, soft EM binning beside a plain summing loop, and one emulator
// frame beside a plain loop evaluating the same formula.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "hardware/testing/camera_sdk/camera_sdk_control.h"
#include "modules/acquisition/basic/VQAndor/camera_binning.h"
#include "modules/acquisition/basic/VQEmulator/emulator.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace {

constexpr int32_t kFrames = 10000, kWidth = 1024;

// Each iteration arms a series and takes its first frame with the timer paused, so the timed part
// is the 9,999 remaining GetData calls alone.
void KestoHandOut(benchmark::State& state) {
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                               kestrola::os::utf8ToUtf16(KESTROLA_CAMERA_SDK_DIR));
    void* sdk = ::dlopen(KESTROLA_CAMERA_SDK_DIR "/libatmcd32d.so", RTLD_NOW);
    auto reset = reinterpret_cast<decltype(&CamSdkReset)>(::dlsym(sdk, "CamSdkReset"));
    auto add = reinterpret_cast<decltype(&CamSdkAddCamera)>(::dlsym(sdk, "CamSdkAddCamera"));
    auto clock = reinterpret_cast<decltype(&CamSdkSetClock)>(::dlsym(sdk, "CamSdkSetClock"));
    reset();
    {
        // Lives in an inner block so that it is destroyed before the reset and dlclose that
        // follow.
        kestrola::acquisition_testing::PointDetectorWorld w("camera-bench");
        clock(&w.clock);
        add(111, kWidth, 128);
        w.Load("VQAndor");
        const CVQVar params = w.Par()["Params"]["VQAndor"];
        const int32_t zone[6] = {1, kWidth, 1, 128, 1, 1};
        for (int32_t i = 0; i < 6; ++i) params["Zonesd"][i] = zone[i];
        IVQRoot& root = w.Root();
        std::vector<int32_t> frame(kWidth);
        CVQParList empty;
        root.CallModule("VQAndor", "GetSizes", &empty, w.Ctx(), 0);
        // The request carries a bare pointer into frame, so the vector must keep its size and
        // outlive every GetData call.
        CVQParList request("pData", CVQPar(static_cast<void*>(frame.data())), "Size", CVQPar(kWidth), "AcqMode",
                           CVQPar(int32_t{1 << 22 | 1 << 7}));
        double delay = 0.0;
        // Delay goes in by address, so the local variable has to outlive arm and the calls made
        // with it.
        CVQParList arm("Mode", CVQPar(int32_t{5}), "Size", CVQPar(kFrames), "Expo", CVQPar(0.001), "Delay",
                       CVQPar::ByPointer(VQ_DOUBLE, &delay));
        int64_t frames = 0;
        for (auto _ : state) {
            state.PauseTiming();
            root.CallModule("VQAndor", "KESTO", &arm, w.Ctx(), 0);
            root.CallModule("VQAndor", "GetData", &request, w.Ctx(), 0);  // reads the whole series
            state.ResumeTiming();
            for (int32_t f = 1; f < kFrames; ++f) root.CallModule("VQAndor", "GetData", &request, w.Ctx(), 0);
            benchmark::DoNotOptimize(frame.data());
            frames += kFrames - 1;
        }
        // Rate and invert together give seconds per frame: 5 iterations hand out 49,995 frames, so
        // 0.05 s in total would show as about 1 us.
        state.counters["per_frame"] =
            benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // Withdraws the address of w.clock while w is still alive; after this block it would
        // dangle.
        clock(nullptr);
    }
    reset();
    ::dlclose(sdk);
}
// With a fixed count the untimed series read happens five times; otherwise iterations would be
// added until the timed part alone filled the minimum time.
BENCHMARK(KestoHandOut)->Unit(benchmark::kMillisecond)->Iterations(5);

// Copies 9,999 frames per iteration, as KestoHandOut does, so the two iteration times compare
// directly.
void KestoMemcpy(benchmark::State& state) {
    std::vector<int32_t> series(static_cast<size_t>(kFrames) * kWidth, 7), frame(kWidth);
    for (auto _ : state) {
        for (int32_t f = 1; f < kFrames; ++f) {
            std::memcpy(frame.data(), series.data() + static_cast<size_t>(f) * kWidth, kWidth * sizeof(int32_t));
            benchmark::DoNotOptimize(frame.data());
        }
    }
}
BENCHMARK(KestoMemcpy)->Unit(benchmark::kMillisecond);

void SoftEmBinning(benchmark::State& state) {
    std::vector<int32_t> read(4096), out(1024);
    for (size_t i = 0; i < read.size(); ++i) read[i] = static_cast<int32_t>(i * 7 % 1000);
    for (auto _ : state) {
        camera::SoftBin(read.data(), out.data(), 1024, 4, 100);
        benchmark::DoNotOptimize(out.data());
        // Makes the writes to out count as observed, so the compiler can't drop them.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SoftEmBinning);

// Uses the same input pattern as SoftEmBinning. The first two sums are 0+7+14+21 = 42 and
// 28+35+42+49 = 154.
void PlainSumming(benchmark::State& state) {
    std::vector<int32_t> read(4096), out(1024);
    for (size_t i = 0; i < read.size(); ++i) read[i] = static_cast<int32_t>(i * 7 % 1000);
    for (auto _ : state) {
        for (size_t i = 0; i < 1024; ++i) out[i] = read[4 * i] + read[4 * i + 1] + read[4 * i + 2] + read[4 * i + 3];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainSumming);

// Runs from 400.0 to 502.3 in steps of 0.1; both frame benchmarks use it.
std::vector<float> Axis() {
    std::vector<float> axis(1024);
    for (size_t i = 0; i < axis.size(); ++i) axis[i] = 400.0f + 0.1f * static_cast<float>(i);
    return axis;
}

void EmulatorFrame(benchmark::State& state) {
    const std::vector<float> axis = Axis();
    std::vector<float> profile(1024);
    std::vector<uint16_t> frame(1024 * 128);
    emulator::CVQNoise noise;
    emulator::CVQFrameRecipe r;
    r.width = 1024;
    r.height = 128;
    for (auto _ : state) {
        // The profile is computed anew for every frame, as in PlainFrameLoop, so its cost is part
        // of both times.
        emulator::CombProfile(axis.data(), 1024, 0.8, profile.data());
        emulator::RenderFrame(r, profile.data(), noise, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(EmulatorFrame)->Unit(benchmark::kMicrosecond);

// The same formula written out in one loop.
void PlainFrameLoop(benchmark::State& state) {
    const std::vector<float> axis = Axis();
    std::vector<uint16_t> frame(1024 * 128);
    uint32_t seed = 1;
    // The unsigned seed wraps modulo 2^32, and bits 16 to 30 give a value from 0 to 32767; seed 1
    // yields 16838 first. The seed carries on between iterations, so successive frames differ in
    // noise.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 16) & 0x7FFF);
    };
    for (auto _ : state) {
        float profile[1024];
        for (int c = 0; c < 1024; ++c) {
            const double t = axis[static_cast<size_t>(c)];
            double sum = 0;
            // Only centres within about 75 of t are summed. On this axis k is always 2 and 3: at t
            // = 450 the centre 300 adds practically nothing and 450 gives the full 0.8 * 1.45 =
            // 1.16.
            for (auto k = static_cast<int64_t>((t - 75) / 150); k <= static_cast<int64_t>((t + 75) / 150); ++k) {
                const double d = (t - 150.0 * static_cast<double>(k)) / 25.0;
                sum += 0.8 * 1.45 * std::exp(-d * d);
            }
            profile[c] = static_cast<float>(sum);
        }
        for (int row = 0; row < 128; ++row) {
            // The row weight peaks at 250 in row 64, falls to about 92 in rows 48 and 80, and is
            // almost zero in row 0.
            const double i = 250 * std::exp(-(row - 64.0) * (row - 64.0) / 256.0);
            for (int c = 0; c < 1024; ++c) {
                auto v = static_cast<int32_t>(next() * 100.0 / 32767);
                // The second draw passes for values 0 to 327, about 1% of pixels, and only then is
                // a third draw taken, adding up to 100 more.
                if (next() * 100.0 / 32767 < 1.0) v = static_cast<int32_t>(v + next() * 100.0 / 32767);
                // The result lies between 300 and about 790 (noise 200, signal 1.16 * 250 = 290,
                // offset 300), so the narrowing to 16 bits loses nothing.
                v = static_cast<int32_t>(v + profile[c] * i) + 300;
                frame[static_cast<size_t>(row) * 1024 + static_cast<size_t>(c)] = static_cast<uint16_t>(v);
            }
        }
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(PlainFrameLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
