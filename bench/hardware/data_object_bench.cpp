// The data object's hot paths beside plain loops over the same arrays:
// average-mode appending of 2,048 x 2,048 32-bit accumulations (bytes of one
// accumulation per append) beside adding the arrays, the copy-free array of
// GetDataAsArray (beside the copying one), and statistics over 4 million
// floats beside one pass of sum, sum of squares, minimum and maximum.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "hardware/QVCommonObjects/tests/data_object_companions.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace data_object_test;
namespace os = kestrola::os;

constexpr int32_t kSide = 2048;
constexpr int64_t kElements = int64_t{kSide} * kSide;

// The class registry over scratch folders, with the data interface and its
// companions built in.
struct Registry {
    Registry() {
        os::setUserDataFolderForTests(scratch / "data");
        os::resetRegistryForTests(scratch / "user", scratch / "manifest");
        RegisterDataInterface();
        RegisterCompanions();
    }
    os::testing::ScratchFolder scratch;
};

ComPtr<IQVDataProvider> MakeImage(qvDataObjectDataFormat format, qvAppendDataMode mode,
                                  int32_t count) {
    static Registry registry;
    ComPtr<IQVDataProvider> data;
    com::createInstance(kDataInterfaceProgId, &data);
    int32_t dims[2] = {kSide, kSide};
    data->Initialize(format, 2, dims, Variant(int32_t{mode}), Variant(count));
    return data;
}

std::vector<int32_t> Frame() {
    std::vector<int32_t> frame(static_cast<size_t>(kElements));
    for (int64_t n = 0; n < kElements; ++n) frame[n] = static_cast<int32_t>(1000 + n % 4093);
    return frame;
}

void BM_AverageAppend(benchmark::State& state) {
    ComPtr<IQVDataProvider> target = MakeImage(qvDFInt32, qvAppendModeAvg, 1 << 30);
    ComPtr<IQVDataProvider> operand = MakeImage(qvDFInt32, qvAppendModeReplace, 1);
    Variant pointer;
    operand->GetDataPtr(pointer.put());
    const std::vector<int32_t> frame = Frame();
    std::copy(frame.begin(), frame.end(), pointer.plVal);
    ComPtr<IQVDataObject> accumulation = operand.as<IQVDataObject>();
    for (auto _ : state) target->AppendDataObject(accumulation.get());
    state.SetBytesProcessed(state.iterations() * kElements * 4);
}
BENCHMARK(BM_AverageAppend)->Unit(benchmark::kMillisecond);

void BM_PlainAddLoop(benchmark::State& state) {
    const std::vector<int32_t> frame = Frame();
    std::vector<int32_t> sum(frame.size(), 0);
    for (auto _ : state) {
        for (size_t n = 0; n < frame.size(); ++n) sum[n] += frame[n];
        benchmark::DoNotOptimize(sum.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements * 4);
}
BENCHMARK(BM_PlainAddLoop)->Unit(benchmark::kMillisecond);

void BM_GetDataAsArray(benchmark::State& state) {
    const bool copy = state.range(0) != 0;
    ComPtr<IQVDataProvider> data = MakeImage(qvDFInt32, qvAppendModeReplace, 1);
    for (auto _ : state) {
        Variant array;
        data->GetDataAsArray(array.put(), Variant(copy), Variant::missing());
        benchmark::DoNotOptimize(array.parray);
        // The copy-free array stays the object's.
        if (!copy) static_cast<VARIANT&>(array) = VARIANT();
    }
    state.SetLabel(copy ? "copy" : "no copy");
}
BENCHMARK(BM_GetDataAsArray)->Arg(0)->Arg(1);

void BM_Statistics(benchmark::State& state) {
    ComPtr<IQVDataProvider> data = MakeImage(qvDFFloat, qvAppendModeReplace, 1);
    Variant pointer;
    data->GetDataPtr(pointer.put());
    for (int64_t n = 0; n < kElements; ++n) pointer.pfltVal[n] = static_cast<float>(n % 1009);
    for (auto _ : state) {
        // The data pointer marks the statistics stale, as a producer's write does.
        data->GetDataPtr(pointer.put());
        Variant deviation;
        data->PerformAnalysis(qvAnalysisStdDev, deviation.put());
        benchmark::DoNotOptimize(deviation.dblVal);
    }
    state.SetBytesProcessed(state.iterations() * kElements * 4);
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond);

void BM_OnePassOverFloats(benchmark::State& state) {
    std::vector<float> values(static_cast<size_t>(kElements));
    for (int64_t n = 0; n < kElements; ++n) values[n] = static_cast<float>(n % 1009);
    for (auto _ : state) {
        double sum = 0, squares = 0, minimum = values[0], maximum = values[0];
        for (float v : values) {
            const double value = v;
            minimum = value < minimum ? value : minimum;
            maximum = value > maximum ? value : maximum;
            sum += value;
            squares += value * value;
        }
        benchmark::DoNotOptimize(sum + squares + minimum + maximum);
    }
    state.SetBytesProcessed(state.iterations() * kElements * 4);
}
BENCHMARK(BM_OnePassOverFloats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
