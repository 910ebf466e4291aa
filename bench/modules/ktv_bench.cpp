// VQKTV's hot paths beside plain C++: channel expressions over a million
// channel sets; a point read of 150,000 raw samples (50,000 per channel of
// three) through the module and the "cbw32" stand-in, beside a plain loop
// doing the linear conversion and the average; and line reads of 50,000
// points of three channels (raw samples to volts to the expression to the
// image's values) in a line scan on the stand-in of the scanning-illumination
// module, beside a plain loop doing the conversion and the average per point.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <random>
#include <vector>

#include "hardware/testing/cbw32/cbw32_control.h"
#include "modules/acquisition/basic/VQKTV/tests/ktv_world.h"
#include "modules/acquisition/shared/expression.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace {

constexpr int kSets = 1000000;

std::vector<float> ChannelSets() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> volts(-5.0f, 5.0f);
    std::vector<float> sets(static_cast<size_t>(kSets) * 8);
    for (float& v : sets) v = volts(random);
    return sets;
}

template <typename Evaluate>
void OverSets(benchmark::State& state, Evaluate evaluate) {
    const std::vector<float> sets = ChannelSets();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kSets; ++i) sum += evaluate(&sets[static_cast<size_t>(i) * 8]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSets);
}

void BM_ExpressionAverage(benchmark::State& state) {
    CVQExpression e;
    e.Compile("(ai0+ai1)/2", 2);
    OverSets(state, [&](const float* v) { return e.Evaluate(v); });
}
BENCHMARK(BM_ExpressionAverage)->Unit(benchmark::kMillisecond);

void BM_CppAverage(benchmark::State& state) {
    OverSets(state, [](const float* v) { return (v[0] + v[1]) / 2.0f; });
}
BENCHMARK(BM_CppAverage)->Unit(benchmark::kMillisecond);

// Six operators: + - * / + *.
void BM_ExpressionSixOperators(benchmark::State& state) {
    CVQExpression e;
    e.Compile("(ai0+ai1)*(ai2-ai3)/(ai0*2+0.5)", 4);
    OverSets(state, [&](const float* v) { return e.Evaluate(v); });
}
BENCHMARK(BM_ExpressionSixOperators)->Unit(benchmark::kMillisecond);

// The same expression over the sets as a line, as a line read evaluates it.
void BM_ExpressionSixOperatorsAsLine(benchmark::State& state) {
    CVQExpression e;
    e.Compile("(ai0+ai1)*(ai2-ai3)/(ai0*2+0.5)", 4);
    const std::vector<float> sets = ChannelSets();
    std::vector<float> out(kSets);
    for (auto _ : state) {
        e.EvaluateLine(sets.data(), 8, kSets, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSets);
}
BENCHMARK(BM_ExpressionSixOperatorsAsLine)->Unit(benchmark::kMillisecond);

void BM_ExpressionAverageAsLine(benchmark::State& state) {
    CVQExpression e;
    e.Compile("(ai0+ai1)/2", 2);
    const std::vector<float> sets = ChannelSets();
    std::vector<float> out(kSets);
    for (auto _ : state) {
        e.EvaluateLine(sets.data(), 8, kSets, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSets);
}
BENCHMARK(BM_ExpressionAverageAsLine)->Unit(benchmark::kMillisecond);

void BM_CppSixOperators(benchmark::State& state) {
    OverSets(state, [](const float* v) {
        const float d = v[0] * 2.0f + 0.5f;
        return (v[0] + v[1]) * (v[2] - v[3]) / (d == 0.0f ? 1e-9f : d);
    });
}
BENCHMARK(BM_CppSixOperators)->Unit(benchmark::kMillisecond);

// 50,000 samples per channel of three (33,333 per second for 1.5 s), the
// board's scan complete when it starts.
void BM_KtvPointRead150000Samples(benchmark::State& state) {
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                               kestrola::os::utf8ToUtf16(KESTROLA_CBW32_STAND_IN_DIR));
    void* cb = ::dlopen(KESTROLA_CBW32_STAND_IN_DIR "/cbw32.so", RTLD_NOW);
    kestrola::acquisition_testing::PointDetectorWorld w("ktv-bench");
    reinterpret_cast<decltype(&CbStandInReset)>(::dlsym(cb, "CbStandInReset"))();
    reinterpret_cast<decltype(&CbStandInSetBoards)>(::dlsym(cb, "CbStandInSetBoards"))(1);
    reinterpret_cast<decltype(&CbStandInSetClock)>(::dlsym(cb, "CbStandInSetClock"))(&w.clock);
    // The samples are there at once: what is measured is their way to a value.
    reinterpret_cast<decltype(&CbStandInSetInstant)>(::dlsym(cb, "CbStandInSetInstant"))(1);
    auto volts = reinterpret_cast<decltype(&CbStandInSetVoltage)>(::dlsym(cb, "CbStandInSetVoltage"));
    for (int c = 0; c < 3; ++c) volts(c, 0.5 * (c + 1));
    w.Config()["Hardware"]["Devices"]["VQKTV"]["Usage"]["Expr"][0] = "(ai0+ai1+ai2)/3";
    w.Load("VQKTV");
    w.Par()["Params"]["VQKTV"]["ExpoTime"] = 1.5;
    double value = 0.0;
    for (auto _ : state) {
        CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
        w.world->Root().CallModule("VQKTV", "GetPMTData", &list, w.Ctx(), 0);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * 150000);
    reinterpret_cast<decltype(&CbStandInReset)>(::dlsym(cb, "CbStandInReset"))();
    ::dlclose(cb);
}
BENCHMARK(BM_KtvPointRead150000Samples)->Unit(benchmark::kMillisecond);

void BM_PlainConversionAndAverage150000Samples(benchmark::State& state) {
    std::vector<uint16_t> samples(150000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(32768 + 1638 * (i % 3 + 1));
    for (auto _ : state) {
        double sums[3] = {};
        for (size_t i = 0; i < samples.size(); ++i) sums[i % 3] += samples[i] / 65536.0 * 20.0 - 10.0;
        const double value = (sums[0] + sums[1] + sums[2]) / 3.0 / 50000.0;
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * 150000);
}
BENCHMARK(BM_PlainConversionAndAverage150000Samples)->Unit(benchmark::kMillisecond);

constexpr int32_t kLinePoints = 50000, kLines = 4;

// One line scan of state.range(0) lines of kLinePoints points, each line
// one hardware-clocked read of three channels. The difference between the
// scans of 1 and 1 + kLines lines is kLines line reads without the scan's
// set-up and restore.
void BM_KtvLineScan50000PointsPerLine(benchmark::State& state) {
    const auto lines = static_cast<int32_t>(state.range(0));
    kestrola::ktv_testing::KtvWorld k;
    reinterpret_cast<decltype(&CbStandInSetInstant)>(::dlsym(k.cb.handle, "CbStandInSetInstant"))(1);
    for (int c = 0; c < 3; ++c) k.cb.volts(c, 0.5 * (c + 1));
    k.Usage()["Expr"][0] = "(ai0+ai1+ai2)/3";
    k.Load();
    kestrola::ktv_testing::PanelRecorder panel =
        kestrola::ktv_testing::Declare(k.w, "GuiAcq", static_cast<int32_t>(GetHash("VQKTV")));
    const CVQVar p = k.Params();
    p["Axes"] = 3;
    const int32_t sizes[2] = {kLinePoints, lines};
    for (int32_t i = 0; i < 2; ++i) {
        p["From"][i] = 0.0;
        p["To"][i] = 10.0;
        p["Size"][i] = sizes[i];
        p["Step"][i] = 0.001;
    }
    p["Speed"] = 0;
    p["Accu"] = 1;
    k.Motor("X")["SuppMode"] = 1;
    if (panel.commands.size() != 2) {
        state.SkipWithError("no scan command");
        return;
    }
    // Each scan makes its image document; it is closed again after it.
    const auto c = panel.commands[1];
    for (auto _ : state) {
        const int32_t result = c.method(c.object, c.p1, c.p2, k.w.Ctx());
        if (result != 0) state.SkipWithError("the scan failed");
        const CVQVar datas = k.w.Data()["Datas"];
        datas[datas.GetSize() - 1].Remove(1);
    }
    state.SetItemsProcessed(state.iterations() * kLinePoints * lines);
}
BENCHMARK(BM_KtvLineScan50000PointsPerLine)->Arg(1)->Arg(1 + kLines)->Unit(benchmark::kMillisecond);

void BM_PlainLineConversionAndAverage(benchmark::State& state) {
    std::vector<uint16_t> samples(static_cast<size_t>(kLinePoints) * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(32768 + 1638 * (i % 3 + 1));
    std::vector<float> values(kLinePoints);
    for (auto _ : state) {
        for (int32_t line = 0; line < kLines; ++line) {
            for (int32_t i = 0; i < kLinePoints; ++i) {
                const uint16_t* s = &samples[static_cast<size_t>(i) * 3];
                float sum = 0.0f;
                for (int m = 0; m < 3; ++m) sum += s[m] / 65536.0f * 20.0f - 10.0f;
                values[static_cast<size_t>(i)] = sum / 3.0f;
            }
            benchmark::DoNotOptimize(values.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLinePoints * kLines);
}
BENCHMARK(BM_PlainLineConversionAndAverage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
