// Commands per second through qvstream and the port object over a pty, and
// the same bytes written and read raw on the same pty (the floor); replies
// of many fields split into numbers from a stand-in port (the cost should
// grow with the reply's length).

#include <benchmark/benchmark.h>

#include "bench/hardware/raw_terminal.h"
#include "hardware/PortLink/communications.h"
#include "hardware/testing/serial_instrument.h"
#include "hardware/QVHardware/qvstream.h"
#include "hardware/QVHardware/tests/support/fake_port.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola;
using hw::testing::answer;
using hw::testing::SerialInstrument;

struct Bench {
    Bench() {
        os::resetRegistryForTests(scratch / "registry", scratch / "manifest");
        hw::testing::mapSerialPort(1, instrument.devicePath());
    }
    os::testing::ScratchFolder scratch;
    SerialInstrument instrument{{answer("Z,3,5\r", "o12.5,7,-3\r")}};
};

void BM_StreamRoundTrip(benchmark::State& state) {
    Bench bench;
    auto port = com::makeObject<hw::CICommunications>();
    if (port->Create(com::Variant(u"S:1")) != S_OK) return state.SkipWithError("no port");
    qvstream stream;
    stream.SetCommInterface(port.get());
    for (auto _ : state) {
        stream << "Z" << 3 << 5 << qvsendCR;
        if (stream.Read() != S_OK) return state.SkipWithError("no reply");
        benchmark::DoNotOptimize(stream.GetValue(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamRoundTrip)->UseRealTime();

void BM_RawRoundTrip(benchmark::State& state) {
    Bench bench;
    kestrola::bench::RawTerminal terminal(bench.instrument.devicePath());
    for (auto _ : state) {
        if (!terminal.RoundTrip("Z,3,5\r", sizeof("o12.5,7,-3\r") - 1)) return state.SkipWithError("write");
        benchmark::DoNotOptimize(terminal.Reply());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime();

void BM_StreamLongReply(benchmark::State& state) {
    std::string reply = "o";
    for (int64_t k = 0; k < state.range(0); ++k) reply += (k ? "," : "") + std::to_string(k);
    auto log = std::make_shared<qvhardware_testing::PortLog>();
    log->reply = [&reply](const std::string&, int32_t) { return reply; };
    auto port = com::makeObject<qvhardware_testing::FakePort>(log);
    qvstream stream;
    stream.SetCommInterface(port.get());
    for (auto _ : state) {
        if (stream.Read() != S_OK) return state.SkipWithError("no reply");
        benchmark::DoNotOptimize(stream.GetValue(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StreamLongReply)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
