// The Ordavex controller's scan read-out (points handed out per second, each
// fetched with "Z555" over a pty from the controller persona), beside the
// same "Z555" texts sent and their replies read through the command stream
// alone.

#include <benchmark/benchmark.h>

#include <string>

#include "hardware/PortLink/communications.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/boards/ordavex_controller.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/testing/outside/acq_controller_persona.h"

namespace {

using namespace kestrola;
using com::Variant;
using namespace QVSYSTEMLIBLib;

constexpr int32_t kPoints = 500;

// Both benchmarks take their stream from here, so the controller's read-out and the bare round
// trips work with the same timeout. The port stays the caller's: each benchmark holds it in a
// local made before the stream's user, so it is released last.
qvstream streamOn(hw::CICommunications* port) {
    qvstream stream;
    stream.SetCommInterface(port);
    stream.SetTimeout(Variant(int32_t(2000)));
    return stream;
}

void BM_ScanReadOut(benchmark::State& state) {
    hw::testing::AcqControllerPersona persona;
    // The mapping comes first because Create below opens port 3 by its number; any result but S_OK
    // ends the benchmark before anything is timed.
    persona.mapToPort(3);
    auto port = com::makeObject<hw::CICommunications>();
    if (port->Create(Variant(u"S:3,19200")) != S_OK) return state.SkipWithError("no port");
    CQVOrdavexCtrlr controller(streamOn(port.get()));
    auto results = com::makeObject<QVCOMMONOBJECTSLib::CQVResultsInterface>();
    auto data = com::makeObject<QVCOMMONOBJECTSLib::CQVDataInterface>();
    int32_t one = 1;
    // One dimension of length one, so the data object has room for a single double: each get-data
    // command below fetches one point.
    data->Initialize(qvDFDouble, 1, &one, Variant::missing(), Variant::missing());
    results->AppendDataObject(data.get(), Variant(u"scd"));
    auto in = com::makeObject<CQVParameterList>();
    auto out = com::makeObject<CQVParameterList>();
    in->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
    in->AddParameter(Variant(static_cast<com::IDispatch*>(results.get())), qv_pid_detector_result);
    int64_t points = 0;
    for (auto _ : state) {
        // The scan state is set by hand in place of a start command, so the read-out alone is
        // timed. Resetting it in each iteration lets one controller go through the 500 points
        // again.
        auto& scan = controller.Scan();
        scan.Reset();
        scan.active = true;
        scan.lastPointAvailable = kPoints;
        scan.pointCount = kPoints;
        scan.cycleCount() = 1;
        // Marking every channel finished and then reopening channel 0 leaves that one alone with
        // points to read.
        for (auto& channel : scan.channels) channel.finished = 1;
        scan.channels[0].finished = 0;
        for (int32_t i = 0; i < kPoints; ++i) {
            controller.PreCommandEx(qv_std_detector_get_data, in.get());
            controller.SendCommandEx(qv_std_detector_get_data, in.get());
            if (controller.PostCommandEx(qv_std_detector_get_data, in.get(), out.get()) != S_OK)
                return state.SkipWithError("read-out");
        }
        // The loop above never clears the flag, so the controller itself has to drop it by the
        // 500th point. A flag still set means the read-out did not see the end of the scan.
        if (scan.active) return state.SkipWithError("the scan did not end");
        points += kPoints;
    }
    state.counters["points_per_s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
// The thread spends much of its time waiting on the pty, which CPU time would leave out; wall time
// is therefore also what points_per_s is divided by.
BENCHMARK(BM_ScanReadOut)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawZ555RoundTrips(benchmark::State& state) {
    hw::testing::AcqControllerPersona persona;
    persona.mapToPort(3);
    auto port = com::makeObject<hw::CICommunications>();
    if (port->Create(Variant(u"S:3,19200")) != S_OK) return state.SkipWithError("no port");
    qvstream stream = streamOn(port.get());
    int64_t points = 0;
    double sum = 0.0;
    for (auto _ : state) {
        for (int32_t j = 1; j <= kPoints; ++j) {
            // Point numbers start at 1, so the texts run from Z555,0,1 to Z555,0,500.
            const std::string text = "Z555,0," + std::to_string(j);
            stream << text.c_str() << qvsendCR;
            if (stream.Read() != S_OK) return state.SkipWithError("read");
            sum += stream.GetValue(0);
        }
        points += kPoints;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["points_per_s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawZ555RoundTrips)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
