// The CCD component's pixel-to-wavelength table: computed (a miss: every
// iteration asks for another centre wavelength) and answered from the cache
// (a hit), beside a plain loop of the grating equation and a copy of a table
// of the same size.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "hardware/QVCCD/ccd_calibration.h"
#include "hardware/QVCCD/ccd_engine.h"
#include "hardware/QVCommonObjects/axis_object.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/event_info.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"

#include <cstring>

namespace {

CQVCCDCalibration Spectrograph(int32_t pixels) {
    CQVCCDCalibration model;
    model.SetSpectrometerGeometry(0.0, 30.0, 1200.0, 300.0, 1, 1);
    model.SetDetectorGeometry(0.026, pixels / 2.0, pixels);
    return model;
}

void ComputeWavelengthsMiss(benchmark::State& state) {
    const auto pixels = static_cast<int32_t>(state.range(0));
    CQVCCDCalibration model = Spectrograph(pixels);
    CQVWavelengthTable table;
    double centre = 546.0;
    for (auto _ : state) {
        centre = centre == 546.0 ? 547.0 : 546.0;
        benchmark::DoNotOptimize(model.ComputeWavelengths(centre, &table));
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void ComputeWavelengthsHit(benchmark::State& state) {
    const auto pixels = static_cast<int32_t>(state.range(0));
    CQVCCDCalibration model = Spectrograph(pixels);
    CQVWavelengthTable table;
    model.ComputeWavelengths(546.0, &table);
    for (auto _ : state) benchmark::DoNotOptimize(model.ComputeWavelengths(546.0, &table));
    state.SetItemsProcessed(state.iterations() * pixels);
}

// The grating equation written out once per pixel, into a vector.
void PlainGratingLoop(benchmark::State& state) {
    const auto pixels = static_cast<int32_t>(state.range(0));
    const double pi = 3.141592653589793, dv = 30.0 * pi / 180.0, grooves = 1200.0;
    const double focal = 300.0, size = 0.026, centrePixel = pixels / 2.0;
    std::vector<double> table(static_cast<size_t>(pixels));
    double centre = 546.0;
    for (auto _ : state) {
        centre = centre == 546.0 ? 547.0 : 546.0;
        const double f = -centre * grooves / 1e6 / (2.0 * std::cos(dv / 2.0));
        const double psi = std::atan(f / std::sqrt(1.0 - f * f));
        const double alpha = (dv / 2.0 + psi) - dv;
        for (int32_t p = 0; p < pixels; ++p) {
            const double t = std::atan(((centrePixel - p) * size) / focal);
            const double beta = (dv / 2.0 + psi) - t;
            const double lambda = (std::sin(alpha) + std::sin(beta)) * 1e6 / -1.0 / grooves;
            table[static_cast<size_t>(p)] = static_cast<int32_t>(lambda * 1000.0) / 1000.0;
        }
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void CopyOfATable(benchmark::State& state) {
    const std::vector<double> source(static_cast<size_t>(state.range(0)), 546.0);
    std::vector<double> target;
    for (auto _ : state) {
        target = source;
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The post-processing of one 2048 x 512 int32 result as the acquisition
// thread runs it (dark subtraction, counts per second, axis types, offset
// correction), beside a memcpy of its bytes.
class BenchCcd final : public devicebase_testing::TestEngine<CQVCCDBase> {
public:
    explicit BenchCcd(CQVEventWindow* window) : TestEngine<CQVCCDBase>(window) {
        m_IntegrationTime = 0.5;
        m_autoCorrect = 1;
        m_rangeModePixelOverlap = 10;
    }
    void PostProcess(IQVResultsObject* result, IQVResultsObject* background) {
        using kestrola::com::Variant;
        result->DoOperation(QVSYSTEMLIBLib::qvSubtract,
                            Variant(static_cast<kestrola::com::IDispatch*>(background)),
                            Variant::missing());
        ScaleToCountsPerSecond(result);
        ApplyResultAxisTypes(result);
        AutoCorrectResult(result);
    }
};

constexpr int32_t kColumns = 2048, kRows = 512;

kestrola::com::ComPtr<IQVResultsProvider> Frame(int32_t level) {
    using namespace QVCOMMONOBJECTSLib;
    kestrola::com::ComPtr<IQVResultsProvider> results;
    kestrola::com::createInstance(kQVResultsProgId, &results);
    kestrola::com::ComPtr<IQVDataProvider> data;
    kestrola::com::createInstance(kQVDataObjectProgId, &data);
    int32_t dims[2] = {kColumns, kRows};
    data->Initialize(QVSYSTEMLIBLib::qvDFInt32, 2, dims, kestrola::com::Variant::missing(),
                     kestrola::com::Variant::missing());
    auto* array = kestrola::com::SafeArrayCreateVector(VT_I4, 0, kColumns * kRows);
    auto* values = static_cast<int32_t*>(array->pvData);
    for (int32_t i = 0; i < kColumns * kRows; ++i) values[i] = level + i % 1000;
    data->SetRawData(kestrola::com::Variant::adoptArray(array, VT_I4));
    results->AppendDataObject(data.get(), kestrola::com::Variant::missing());
    return results;
}

void PostProcessResult(benchmark::State& state) {
    using namespace QVCOMMONOBJECTSLib;
    devicebase_testing::DeviceWorld world(devicebase_testing::WorldOptions{true, false, true});
    auto& registry = kestrola::com::ClassRegistry::instance();
    registry.registerClass(eventInfoRegistration(), &kestrola::com::createObjectAs<CQVEventInfo>);
    registry.registerClass(dataInterfaceRegistration(), &kestrola::com::createObjectAs<CQVDataInterface>);
    registry.registerClass(axisInterfaceRegistration(), &kestrola::com::createObjectAs<CQVAxisInterface>);
    registry.registerClass(resultsInterfaceRegistration(),
                           &kestrola::com::createObjectAs<CQVResultsInterface>);
    devicebase_testing::DeviceHarness<BenchCcd> harness;
    harness.engine->SetDefaultUnits(QVSYSTEMLIBLib::qvutDataUnits, QVSYSTEMLIBLib::qvuCountsPerSecond);
    const auto light = Frame(100), dark = Frame(10);
    for (auto _ : state) {
        state.PauseTiming();
        kestrola::com::ComPtr<IQVResultsObject> copy;
        light->MakeCopy(copy.put());
        state.ResumeTiming();
        harness.engine->PostProcess(copy.get(), dark.get());
    }
    state.SetBytesProcessed(state.iterations() * kColumns * kRows * 4);
}

void MemcpyOfTheFrame(benchmark::State& state) {
    std::vector<int32_t> source(kColumns * kRows, 7), target(kColumns * kRows);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(int32_t));
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * kColumns * kRows * 4);
}

BENCHMARK(PostProcessResult)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyOfTheFrame)->Unit(benchmark::kMillisecond);

BENCHMARK(ComputeWavelengthsMiss)->Arg(2048)->Arg(16384);
BENCHMARK(PlainGratingLoop)->Arg(2048)->Arg(16384);
BENCHMARK(ComputeWavelengthsHit)->Arg(2048)->Arg(16384);
BENCHMARK(CopyOfATable)->Arg(2048)->Arg(16384);

}  // namespace
BENCHMARK_MAIN();
