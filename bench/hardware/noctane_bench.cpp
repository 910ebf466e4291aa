// The CCD controller board's read-out of a 1392 x 1040 frame of 16-bit
// points (read-out direction 3, so every frame is reordered, then copied
// into the full-chip area's data object) beside a plain memcpy of the same
// bytes; once with the frame already in the controller's buffer, and once
// the whole way from the simulated board's bulk queue (start, bulk reads on
// the read thread, result). A 100-frame SmartScan series then counts the
// allocations of the results 2 to 100: in all, and of 64 KB or more (the
// buffers; none expected).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/hardware/data_classes_scratch.h"
#include "hardware/PortLink/communications.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

std::atomic<uint64_t> g_allocations{0}, g_largeAllocations{0};

}  // namespace

// The counting allocator of this benchmark program: new takes from malloc, so
// delete gives back to free (the compiler cannot see the pair once inlined).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (size >= 65536) g_largeAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace kestrola;
using com::ComPtr;
using com::Variant;
using namespace QVSYSTEMLIBLib;

constexpr int32_t kColumns = 1392, kRows = 1040;

using Scratch = kestrola::bench::DataClassesScratch;

// A controller on a persona of the simulated board, with one area of the
// given size, ready for acquisitions of `frames` frames.
struct Bench {
    Bench(int32_t rows, int32_t frames) {
        persona = std::make_unique<hw::testing::NoctanePersona>(usb, 7);
        persona->chip().chipType = 200;  // rows follow each other without extra points
        persona->chip().readOut = 3;
        persona->setRepeatsFrame(true);
        const uint32_t points = uint32_t(kColumns) * uint32_t(rows);
        persona->setGeometry(uint16_t(points), points);
        hw::installUsbBackend(usb.backend());  // it lists the boards attached so far
        port = com::makeObject<hw::CICommunications>();
        port->Create(Variant(u"U:,7,"));  // a board not found fails every acquisition
        qvstream stream;
        stream.SetCommInterface(port.get());
        controller = std::make_unique<CQVNoctane>(stream);
        controller->SetDeviceName("U:,7,");
        run(qv_std_init);
        if (frames > 1) {
            run(qv_std_set_operating_mode_value, {{qv_pid_value_token, Variant(int32_t(qvDevOpModeAcqHWTimeBased))},
                                                  {qv_pid_parameter_value, Variant(true)}});
            run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(frames)}});
        }
        run(qv_std_mcd_define_acq_format,
            {{qv_pid_acq_format, Variant(int32_t(1))}, {qv_pid_ccd_num_areas, Variant(int32_t(1))}});
        run(qv_std_mcd_define_area,
            {{qv_pid_ccd_area_number, Variant(int32_t(1))}, {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
             {qv_pid_ccd_area_y_origin, Variant(int32_t(1))}, {qv_pid_ccd_area_x_size, Variant(kColumns)},
             {qv_pid_ccd_area_y_size, Variant(rows)}, {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
             {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}});
        run(qv_std_detector_get_data_size);
        run(qv_std_detector_ready_for_acquisition);
        com::createInstance(QVCOMMONOBJECTSLib::kResultsInterfaceProgId, &results);
        resultList = com::makeObject<CQVParameterList>();
        resultList->AddParameter(Variant(static_cast<com::IDispatch*>(results.get())), qv_pid_detector_result);
    }
    ~Bench() {
        controller.reset();
        hw::installUsbBackend({});
    }

    HRESULT run(qvStdCmdSet cmd, std::initializer_list<std::pair<qvParamId, Variant>> params = {}) {
        auto in = com::makeObject<CQVParameterList>();
        for (const auto& [id, value] : params) in->AddParameter(value, id);
        return runWith(cmd, in.get());
    }
    HRESULT runWith(qvStdCmdSet cmd, IQVParameterList* in) {
        try {
            if (FAILED(controller->PreCommandEx(cmd, in))) return E_FAIL;
            controller->SendCommandEx(cmd, in);
            return controller->PostCommandEx(cmd, in, out.get());
        } catch (const _com_error& error) {
            return error.Error();
        }
    }
    HRESULT acquire() {
        if (HRESULT hr = run(qv_std_detector_start, {{qv_pid_shutter_flag, Variant(true)}}); FAILED(hr))
            return hr;
        return runWith(qv_std_detector_get_result, resultList.get());
    }

    hw::testing::FakeUsb usb;
    std::unique_ptr<hw::testing::NoctanePersona> persona;
    ComPtr<hw::CICommunications> port;
    std::unique_ptr<CQVNoctane> controller;
    ComPtr<IQVResultsProvider> results;
    ComPtr<CQVParameterList> resultList;
    ComPtr<CQVParameterList> out = com::makeObject<CQVParameterList>();
};

void BM_NoctaneReadOutFromBuffer(benchmark::State& state) {
    Scratch scratch;
    Bench bench(kRows, 1);
    if (FAILED(bench.acquire())) return state.SkipWithError("acquisition");
    for (auto _ : state) {
        if (FAILED(bench.controller->ReadAndFillResultsObject(bench.resultList.get(), nullptr)))
            return state.SkipWithError("read-out");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kColumns * kRows * 2);
}
BENCHMARK(BM_NoctaneReadOutFromBuffer)->Unit(benchmark::kMicrosecond);

void BM_NoctaneReadOutFromBoard(benchmark::State& state) {
    Scratch scratch;
    Bench bench(kRows, 1);
    for (auto _ : state)
        if (FAILED(bench.acquire())) return state.SkipWithError("acquisition");
    state.SetBytesProcessed(int64_t(state.iterations()) * kColumns * kRows * 2);
}
BENCHMARK(BM_NoctaneReadOutFromBoard)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainMemcpy(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(kColumns) * kRows * 2, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}
BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMicrosecond);

// One series of 100 frames of 1392 x 16 per iteration: start, the first
// result (the read-out), then results 2 to 100 counted.
void BM_NoctaneSeriesAllocations(benchmark::State& state) {
    Scratch scratch;
    Bench bench(16, 100);
    uint64_t total = 0, large = 0;
    for (auto _ : state) {
        if (FAILED(bench.acquire())) return state.SkipWithError("acquisition");
        const uint64_t all = g_allocations.load(), big = g_largeAllocations.load();
        for (int frame = 2; frame <= 100; ++frame)
            if (FAILED(bench.runWith(qv_std_detector_get_result, bench.resultList.get())))
                return state.SkipWithError("result");
        total += g_allocations.load() - all;
        large += g_largeAllocations.load() - big;
    }
    const double n = double(state.iterations());
    state.counters["allocations_results_2_to_100"] = double(total) / n;
    state.counters["large_allocations_results_2_to_100"] = double(large) / n;
}
BENCHMARK(BM_NoctaneSeriesAllocations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
