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
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/object.h"
#include "platform/com/safe_array.h"

#include <atomic>
#include <cstdlib>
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

// The post-processing and hand-over of one 2048 x 512 int32 result, as the
// acquisition thread runs it: a dark frame and a light frame from the
// controller, both in counts per second, the dark one subtracted, the axis
// types, the offset correction, the Update event on the client's thread and
// the client's look at the data as an array (without asking for a copy). The
// frames the controller hands over are made before each iteration; what the
// iteration costs is everything from the acquisition request to the client
// holding the array. The argument is the integration time in milliseconds:
// 500 ms makes the rate a whole multiple of the counts, 300 ms does not.
//
// Beside it, memcpys of the frame's bytes. MemcpyOfTheHandedFrame is the
// reference: the controller's two frames made exactly as for the hand-over
// (copies into new data objects, the dark one first), then the light frame's
// bytes copied over the dark frame's block, so the copy reads and writes the
// memory the hand-over reads and writes, in the state the hand-over finds it.
// (A frame copied into new memory is written past the processor's caches,
// so it is read back from main memory.) MemcpyOfAFrameInCache copies between
// two blocks used again and again, both in the caches: the same bytes, not
// the same state.
//
// frame_copies counts, per hand-over, the blocks of a frame's size allocated
// while the iteration runs: each is one copy of the data (0: the client's
// array shows the result's elements in place).

constexpr int32_t kColumns = 2048, kRows = 512;
constexpr size_t kFrameBytes = size_t{kColumns} * kRows * sizeof(int32_t);

std::atomic<bool> g_countBlocks{false};
std::atomic<int64_t> g_frameBlocks{0};

void CountBlock(size_t bytes) {
    if (bytes >= kFrameBytes && g_countBlocks.load(std::memory_order_relaxed))
        g_frameBlocks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Every allocation of the process passes here (the allocator itself stays
// glibc's), so the blocks a hand-over allocates can be counted.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* malloc(size_t size) {
    CountBlock(size);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    CountBlock(count * size);
    return __libc_calloc(count, size);
}

namespace {

double g_integrationTime = 0.5;

class HandOverCcd final : public devicebase_testing::TestEngine<CQVCCDBase> {
public:
    explicit HandOverCcd(CQVEventWindow* window) : TestEngine<CQVCCDBase>(window) {
        m_IntegrationTime = g_integrationTime;
        m_autoCorrect = 1;
        m_rangeModePixelOverlap = 10;
    }
};

kestrola::com::ComPtr<IQVDataProvider> Frame(int32_t level) {
    using namespace QVCOMMONOBJECTSLib;
    kestrola::com::ComPtr<IQVDataProvider> data;
    kestrola::com::createInstance(kQVDataObjectProgId, &data);
    int32_t dims[2] = {kColumns, kRows};
    data->Initialize(QVSYSTEMLIBLib::qvDFInt32, 2, dims, kestrola::com::Variant::missing(),
                     kestrola::com::Variant::missing());
    auto* array = kestrola::com::SafeArrayCreateVector(VT_I4, 0, kColumns * kRows);
    auto* values = static_cast<int32_t*>(array->pvData);
    for (int32_t i = 0; i < kColumns * kRows; ++i) values[i] = level + i % 1000;
    data->SetRawData(kestrola::com::Variant::adoptArray(array, VT_I4));
    return data;
}

// The controller's side: starts and the busy query answered at once, the
// chip size, and each result filled with the frame made for its shutter.
class FrameController {
public:
    void Prepare(IQVDataObject* dark, IQVDataObject* light) {
        using kestrola::com::ComPtr;
        m_Dark.reset();
        m_Light.reset();
        dark->MakeCopy(m_Dark.put());
        light->MakeCopy(m_Light.put());
    }
    HRESULT Answer(qvStdCmdSet command, const devicebase_testing::Values& inputs,
                   devicebase_testing::Values& outputs) {
        using kestrola::com::Variant;
        switch (command) {
            case qv_std_detector_start: {
                const auto flag = inputs.find(qv_pid_shutter_flag);
                int32_t shutter = 1;
                if (flag != inputs.end()) Variant(flag->second).toInt32(&shutter);
                m_Shutter = shutter;
                return S_OK;
            }
            case qv_std_detector_status:
                outputs[qv_pid_status] = Variant(int16_t{0});
                return S_OK;
            case qv_std_mcd_read_chip_info:
                outputs[qv_pid_ccd_activeX_pixels] = Variant(kColumns);
                outputs[qv_pid_ccd_activeY_pixels] = Variant(kRows);
                return S_OK;
            case qv_std_detector_get_result: {
                const auto found = inputs.find(qv_pid_detector_result);
                if (found == inputs.end() || found->second.vt != VT_DISPATCH) return E_INVALIDARG;
                kestrola::com::ComPtr<IQVResultsProvider> results;
                found->second.pdispVal->QueryInterface(IQVResultsProvider::iid, results.putVoid());
                if (!results) return E_NOINTERFACE;
                return results->AppendDataObject(m_Shutter ? m_Light.get() : m_Dark.get(),
                                                 Variant::missing());
            }
            default:
                return S_FALSE;
        }
    }

    IQVDataObject* dark() const { return m_Dark.get(); }
    IQVDataObject* light() const { return m_Light.get(); }

private:
    kestrola::com::ComPtr<IQVDataObject> m_Dark, m_Light;
    int32_t m_Shutter = 1;
};

// The client: on each Update it takes the result's first data object as an
// array, without asking for a copy, and keeps its first value.
class ArrayClient final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<QVSYSTEMLIBLib::_IQVDeviceReqdEvents, ArrayClient>> {
public:
    static const kestrola::com::InterfaceInfo& dispatchInfo() {
        return QVSYSTEMLIBLib::infoOf<QVSYSTEMLIBLib::_IQVDeviceReqdEvents>();
    }
    HRESULT Initialize(int32_t, IQVEventInfo*) override { return S_OK; }
    HRESULT OperationStatus(int32_t, IQVEventInfo*) override { return S_OK; }
    HRESULT CriticalError(int32_t, IQVEventInfo*) override { return S_OK; }
    HRESULT Update(int32_t, IQVEventInfo* info) override {
        using kestrola::com::ComPtr;
        using kestrola::com::Variant;
        ComPtr<IQVResultsObject> result;
        ComPtr<IQVDataObject> data;
        if (info) info->GetResult(result.put());
        if (result) result->GetFirstDataObject(data.put());
        if (data) {
            Variant array;
            data->GetDataAsArray(array.put(), Variant(false), Variant::missing());
            if ((array.vt & VT_ARRAY) && array.parray)
                firstValue = static_cast<const int32_t*>(array.parray->pvData)[0];
            // Not ours: the object keeps the array it handed out.
            array.vt = VT_EMPTY;
        }
        updates.fetch_add(1);
        return S_OK;
    }
    std::atomic<int64_t> updates{0};
    std::atomic<int32_t> firstValue{0};
};

void RegisterDataClasses() {
    using namespace QVCOMMONOBJECTSLib;
    auto& registry = kestrola::com::ClassRegistry::instance();
    registry.registerClass(eventInfoRegistration(), &kestrola::com::createObjectAs<CQVEventInfo>);
    registry.registerClass(dataInterfaceRegistration(), &kestrola::com::createObjectAs<CQVDataInterface>);
    registry.registerClass(axisInterfaceRegistration(), &kestrola::com::createObjectAs<CQVAxisInterface>);
    registry.registerClass(resultsInterfaceRegistration(),
                           &kestrola::com::createObjectAs<CQVResultsInterface>);
}

int32_t* ElementsOf(IQVDataObject* object) {
    kestrola::com::ComPtr<IQVDataProvider> provider;
    object->QueryInterface(IQVDataProvider::iid, provider.putVoid());
    kestrola::com::Variant pointer;
    if (!provider || FAILED(provider->GetDataPtr(pointer.put()))) return nullptr;
    return static_cast<int32_t*>(pointer.byref);
}

void PostProcessAndHandOver(benchmark::State& state) {
    devicebase_testing::DeviceWorld world(devicebase_testing::WorldOptions{true, false, true});
    RegisterDataClasses();
    g_integrationTime = static_cast<double>(state.range(0)) / 1000.0;
    FrameController controller;
    world.Controller().SetHandler(
        [&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
            devicebase_testing::Values& outputs) { return controller.Answer(command, inputs, outputs); });
    {
        devicebase_testing::DeviceHarness<HandOverCcd> harness;
        auto client = kestrola::com::makeObject<ArrayClient>();
        uint32_t cookie = 0;
        kestrola::com::adviseSink(harness.component->identity(),
                                  QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, client.get(), &cookie);
        HandOverCcd& engine = *harness.engine;
        engine.OpenCommunications();
        engine.SetDefaultUnits(QVSYSTEMLIBLib::qvutDataUnits, QVSYSTEMLIBLib::qvuCountsPerSecond);
        engine.SetDarkSubtract(VARIANT_TRUE);
        const auto light = Frame(100), dark = Frame(10);
        int64_t copies = 0;
        for (auto _ : state) {
            state.PauseTiming();
            controller.Prepare(dark.get(), light.get());
            const int64_t before = client->updates.load();
            g_frameBlocks = 0;
            g_countBlocks = true;
            state.ResumeTiming();
            engine.DoAcquisition(VARIANT_TRUE);
            if (!harness.PumpUntil([&] { return client->updates.load() > before; })) {
                state.SkipWithError("no Update arrived");
                break;
            }
            state.PauseTiming();
            g_countBlocks = false;
            copies += g_frameBlocks.load();
            state.ResumeTiming();
        }
        // 100 and 10 counts at the first point, each as a rate, the second
        // taken off (180 counts per second at 0.5 s); the offset correction
        // may move a fractional rate by the rounding of its two means.
        const double rate = 1.0 / g_integrationTime;
        const auto expected = static_cast<int32_t>(100 * rate) - static_cast<int32_t>(10 * rate);
        if (std::abs(client->firstValue.load() - expected) > (rate == std::trunc(rate) ? 0 : 1) &&
            state.iterations() > 0)
            state.SkipWithError("the client's first value is not the rate's difference");
        state.counters["frame_copies"] =
            benchmark::Counter(static_cast<double>(copies), benchmark::Counter::kAvgIterations);
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameBytes));
        kestrola::com::unadviseSink(harness.component->identity(),
                                    QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, cookie);
    }
}

// The post-processing steps alone on the benchmark's thread, on a copy of a
// light frame made before each iteration: the dark frame subtracted, counts
// per second, the axis types and the offset correction (no second frame
// scaled, no thread, no event).
class StepsCcd final : public devicebase_testing::TestEngine<CQVCCDBase> {
public:
    explicit StepsCcd(CQVEventWindow* window) : TestEngine<CQVCCDBase>(window) {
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

kestrola::com::ComPtr<IQVResultsProvider> ResultOf(IQVDataObject* data) {
    using namespace QVCOMMONOBJECTSLib;
    kestrola::com::ComPtr<IQVResultsProvider> results;
    kestrola::com::createInstance(kQVResultsProgId, &results);
    results->AppendDataObject(data, kestrola::com::Variant::missing());
    return results;
}

void PostProcessResult(benchmark::State& state) {
    using namespace QVCOMMONOBJECTSLib;
    devicebase_testing::DeviceWorld world(devicebase_testing::WorldOptions{true, false, true});
    RegisterDataClasses();
    g_integrationTime = 0.5;
    devicebase_testing::DeviceHarness<StepsCcd> harness;
    harness.engine->SetDefaultUnits(QVSYSTEMLIBLib::qvutDataUnits, QVSYSTEMLIBLib::qvuCountsPerSecond);
    const auto light = ResultOf(Frame(100).get()), dark = ResultOf(Frame(10).get());
    for (auto _ : state) {
        state.PauseTiming();
        kestrola::com::ComPtr<IQVResultsObject> copy;
        light->MakeCopy(copy.put());
        state.ResumeTiming();
        harness.engine->PostProcess(copy.get(), dark.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameBytes));
}

// The reference: the frames made as for the hand-over, then the light
// frame's bytes over the dark frame's block.
void MemcpyOfTheHandedFrame(benchmark::State& state) {
    devicebase_testing::DeviceWorld world(devicebase_testing::WorldOptions{true, false, true});
    RegisterDataClasses();
    FrameController controller;
    const auto light = Frame(100), dark = Frame(10);
    for (auto _ : state) {
        state.PauseTiming();
        controller.Prepare(dark.get(), light.get());
        int32_t* target = ElementsOf(controller.dark());
        const int32_t* source = ElementsOf(controller.light());
        if (!target || !source) {
            state.SkipWithError("no frame elements");
            break;
        }
        state.ResumeTiming();
        std::memcpy(target, source, kFrameBytes);
        benchmark::DoNotOptimize(target);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameBytes));
}

void MemcpyOfAFrameInCache(benchmark::State& state) {
    std::vector<int32_t> source(kColumns * kRows, 7), target(kColumns * kRows);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(int32_t));
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameBytes));
}

BENCHMARK(PostProcessAndHandOver)->Arg(500)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PostProcessResult)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyOfTheHandedFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyOfAFrameInCache)->Unit(benchmark::kMillisecond);

BENCHMARK(ComputeWavelengthsMiss)->Arg(2048)->Arg(16384);
BENCHMARK(PlainGratingLoop)->Arg(2048)->Arg(16384);
BENCHMARK(ComputeWavelengthsHit)->Arg(2048)->Arg(16384);
BENCHMARK(CopyOfATable)->Arg(2048)->Arg(16384);

}  // namespace
BENCHMARK_MAIN();
