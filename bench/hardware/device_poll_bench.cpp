// IsBusy polled on the component's thread, as clients do during an
// acquisition: every call is one controller command (a stand-in controller
// in process, so the figure is the device layer's own cost), and the
// trigger-wait status events it raises go to the same thread's queue.
//   BM_IsBusyPoll          the thread pumps only after the loop (queue kept
//                          to one event per change of state)
//   BM_IsBusyPollAndPump   the thread pumps after every call
//   BM_StatusEventPerPoll  the reference: one posted status event per call,
//                          what the queue would hold without coalescing

#include <benchmark/benchmark.h>

#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "platform/com/thread_dispatcher.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;

struct PollBench {
    PollBench() {
        harness.engine->OpenCommunications();
        world.Controller().Answer(
            qv_std_detector_status,
            {{qv_pid_status, Variant(int32_t{1})}, {qv_pid_parameter_value, Variant(true)}});
    }
    ~PollBench() { PumpThread(); }
    size_t Queued() const { return kestrola::com::ThreadDispatcher::current()->pending(); }

    DeviceWorld world;
    DeviceHarness<TestDetector> harness;
};

void BM_IsBusyPoll(benchmark::State& state) {
    PollBench bench;
    TestDetector& detector = *bench.harness.engine;
    size_t maxQueued = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(detector.IsBusy());
        maxQueued = std::max(maxQueued, bench.Queued());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["queued_events"] = static_cast<double>(maxQueued);
}
BENCHMARK(BM_IsBusyPoll);

void BM_IsBusyPollAndPump(benchmark::State& state) {
    PollBench bench;
    TestDetector& detector = *bench.harness.engine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(detector.IsBusy());
        PumpThread();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["events"] = static_cast<double>(bench.harness.sink->Events().size());
}
BENCHMARK(BM_IsBusyPollAndPump);

void BM_StatusEventPerPoll(benchmark::State& state) {
    PollBench bench;
    TestDetector& detector = *bench.harness.engine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(detector.IsBusy());
        detector.PostStatusEvent(u"WAITING FOR TRIGGER", qvSUTriggerWait, 0);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["queued_events"] = static_cast<double>(bench.Queued());
}
BENCHMARK(BM_StatusEventPerPoll);

}  // namespace

BENCHMARK_MAIN();
