// The TE cooler and shutter control board's six tests on the emulated
// fixture and the test clock (wall time beside the simulated time), and one
// five-sample channel read through the controller's command-data transfers
// beside the same transfers fed to the emulated board directly.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/hardware/data_classes_scratch.h"
#include "hardware/PortLink/communications.h"
#include "hardware/PortLink/usb_backend.h"
#include "hardware/QVHardware/diagnostics/te_board_ctrlr.h"
#include "hardware/QVHardware/diagnostics/te_board_sequence.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/usb_ccd/cooler_fixture.h"
#include "platform/os/clock.h"

namespace {

using namespace kestrola;

struct Bench {
    // The fixture is attached before the backend is installed, and the backend before the port is
    // created, as the port finds its device through it. The stream is local; the controller is
    // built from it, while the port stays a member.
    Bench() {
        os::installClockForTests(&clock);
        fixture = std::make_unique<hw::testing::CoolerFixture>(usb);
        hw::installUsbBackend(usb.backend());
        port = com::makeObject<hw::CICommunications>();
        port->Create(com::Variant(u"U:,7,"));
        qvstream stream;
        stream.SetCommInterface(port.get());
        controller = std::make_unique<CQVTEBoardTestCtrlr>(stream);
        // The sink is in place before the diagnostics are initialized and captures this, so a
        // Bench must stay at its address while the controller lives. Only a completed test with
        // status token 1 adds to the count.
        controller->SetDiagnosticEventSink(
            [this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
                if (event == QVDiagnosticEvent::TestComplete) passed += info.GetStatusToken() == 1;
            });
        VARIANT_BOOL ok = VARIANT_FALSE;
        controller->InitializeDiagnostics(&ok);
    }
    ~Bench() {
        // The controller is destroyed before the backend and clock are taken away, so nothing it
        // does while closing finds them missing.
        controller.reset();
        hw::installUsbBackend({});
        os::installClockForTests(nullptr);
    }

    os::TestClock clock;
    hw::testing::FakeUsb usb;
    std::unique_ptr<hw::testing::CoolerFixture> fixture;
    com::ComPtr<hw::CICommunications> port;
    std::unique_ptr<CQVTEBoardTestCtrlr> controller;
    int passed = 0;
};

void BM_TEBoardSixTests(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    double simulated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Bench>();
        state.ResumeTiming();
        const auto before = b->clock.elapsed();
        // Each test has its own sequence, run as board 5. The outcome is not taken from Run but
        // from the events that the sink counts.
        for (int32_t test = 1; test <= 6; ++test)
            CQVTEBoardTestCtrlr::SequenceFor(test, b->controller.get())
                ->Run(5, test, b->controller.get());
        simulated += double((b->clock.elapsed() - before).count()) / 1000.0;
        // A fresh Bench starts with a count of zero, so six means that each of this iteration's
        // tests passed.
        if (b->passed != 6) return state.SkipWithError("a test of the board failed");
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["simulated_s_per_run"] = simulated / double(state.iterations());
}
BENCHMARK(BM_TEBoardSixTests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One five-sample read of fixture channel 95 through the board link.
void BM_ReadChannelThroughController(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    Bench b;
    auto* sequence = CQVTEBoardTestCtrlr::SequenceFor(6, b.controller.get());
    // The board link is reached through a run; the read itself is timed.
    struct Probe final : CQVTEBoardTest {
        Probe(CQVTEBoardTestSequence& s, benchmark::State& st) : CQVTEBoardTest(s, "probe"), st(st) {}
        int32_t Run() override {
            float value = 0;
            // The timing loop sits inside the test itself, so whatever the sequence does before
            // and after calling Run stays out of the measurement.
            for (auto _ : st) Sequence().ReadChannel(1, 95, nullptr, &value, 0);
            return 1;
        }
        benchmark::State& st;
    };
    CQVTEBoardTestSequence probe("probe");
    // The sequence takes ownership of the probe, which keeps only a reference to the benchmark
    // state; the state outlives both.
    probe.AddTest(std::make_unique<Probe>(probe, state));
    (void)sequence;
    probe.Run(5, 6, b.controller.get());
}
BENCHMARK(BM_ReadChannelThroughController)->Unit(benchmark::kMicrosecond);

// The same transfers handed to the emulated board's transfer entry.
void BM_ReadChannelFedDirectly(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    Bench b;
    const auto& board = b.fixture->state();
    struct Transfer {
        uint8_t direction;
        uint16_t value;
        std::vector<uint8_t> bytes;
    };
    std::vector<Transfer> transfers;
    // A device write takes two transfers: the same bytes go to 0x40 first and then to the device
    // itself.
    auto write = [&](uint16_t device, std::vector<uint8_t> bytes) {
        transfers.push_back({0, 0x40, bytes});
        transfers.push_back({0, device, bytes});
    };
    // Three writes, hence six transfers: 5 to 0x71, then the value with the register number and
    // its top bit set, then FF FF. Register 13 with value 1 goes out as 01 8D.
    auto fpgaWrite = [&](uint8_t reg, uint8_t value) {
        write(0x71, {5});
        write(0x24, {value, uint8_t(reg | 0x80)});
        write(0x24, {0xFF, 0xFF});
    };
    fpgaWrite(13, 1);
    fpgaWrite(5, 95);
    // Each sample is one register write (6 transfers) and two register reads (9 each), 24 in all.
    // Five samples make 120; with the 12 set-up transfers before and the 2 of the closing write,
    // the list holds 134.
    for (int i = 0; i < 5; ++i) {
        fpgaWrite(14, 0);
        for (uint8_t reg : {uint8_t{9}, uint8_t{10}}) {
            write(0x71, {5});
            // A read marks the register with 0x40 instead of 0x80, so 9 and 10 become 49 and 4A;
            // the single byte is then fetched by a transfer of direction 1.
            write(0x24, {0xFF, uint8_t(reg | 0x40)});
            transfers.push_back({1, 0x24, {0}});
            write(0x24, {0xFF, 0xFF});
            write(0x71, {0});
        }
    }
    write(0x71, {0});
    for (auto _ : state) {
        // Taken by reference, so the board works on the list's own buffers and no vector is copied
        // in the timed loop.
        for (auto& t : transfers) {
            hw::UsbControlSetup setup;
            setup.direction = t.direction;
            setup.request = 0xB3;
            setup.value = t.value;
            setup.index = t.direction ? 2 : 1;
            // Passed by address, so it is set again from the buffer's size for every transfer.
            uint32_t length = static_cast<uint32_t>(t.bytes.size());
            board->onControl(setup, t.bytes.data(), &length);
        }
        benchmark::ClobberMemory();
    }
    state.counters["transfers"] = double(transfers.size());
}
BENCHMARK(BM_ReadChannelFedDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
