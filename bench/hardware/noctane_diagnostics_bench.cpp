// The CCD controller's board diagnostics on the emulated pre-amp/20 kHz
// fixture: one ADS7828 reading (50 + 2 conversions, a command write and a
// two-byte read each) through the port object into the emulator, beside the
// same 104 transfers fed to the emulator directly; and the board test
// catalogue on the test clock, wall time beside the simulated time it covers.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "bench/hardware/data_classes_scratch.h"
#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/usb_ccd/noctane_fixture.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/os/clock.h"

namespace {

using namespace kestrola;
using Unit = hw::testing::NoctaneFixture::Unit;

struct Bench {
    explicit Bench(Unit unit = Unit::preAmp, const char* name = "Pre Amp/20 KHz Fixture") {
        os::installClockForTests(&clock);
        // The integrator pattern folders (block 15 carries the switch).
        const std::filesystem::path root =
            std::filesystem::path(CQVNoctane::DownloadFolder()) / "20 KHz Test Pattern Tables";
        for (auto [folder, word] : {std::pair{"Negative Integrator", "00000000"},
                                    std::pair{"Positive Integrator", "00000001"}}) {
            std::filesystem::create_directories(root / folder);
            std::ofstream(root / folder / "INTG0001.ST") << "Table Block 15\n" << word << "\n";
        }
        persona = std::make_unique<hw::testing::NoctanePersona>(usb, 7);
        fixture = std::make_unique<hw::testing::NoctaneFixture>(*persona, unit);
        hw::installUsbBackend(usb.backend());
        port = com::makeObject<hw::CICommunications>();
        port->Create(com::Variant(u"U:,7,"));
        qvstream stream;
        stream.SetCommInterface(port.get());
        controller = std::make_unique<CQVNoctane>(stream);
        controller->SetDeviceName("U:,7,");
        controller->RememberDeviceName(name);
        QVSetErrorPrompt(&prompt);
    }
    ~Bench() {
        controller.reset();
        hw::installUsbBackend({});
        QVSetErrorPrompt(nullptr);
        os::installClockForTests(nullptr);
    }
    void clearLogs() {
        fixture->clearLog();
        persona->board().clearLog();
        std::lock_guard hold(persona->board().state().lock);
        persona->board().state().transfers.clear();
    }

    os::TestClock clock;
    hw::testing::ScriptedOperator prompt;
    hw::testing::FakeUsb usb;
    std::unique_ptr<hw::testing::NoctanePersona> persona;
    std::unique_ptr<hw::testing::NoctaneFixture> fixture;
    com::ComPtr<hw::CICommunications> port;
    std::unique_ptr<CQVNoctane> controller;
};

void BM_ADS7828ThroughPort(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    Bench b;
    b.controller->SelectI2CMuxChannel(0x71, 0, 0);
    b.controller->SelectI2CMuxChannel(0x74, 1, 0);
    for (auto _ : state) {
        double counts = 0;
        b.controller->ReadADS7828(0x49, 1, &counts, 50, false, 0);
        benchmark::DoNotOptimize(counts);
        // The logs of the fake USB stack and the board are instruments of
        // the tests, not part of the path: emptied as the emulator's is.
        state.PauseTiming();
        b.clearLogs();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ADS7828ThroughPort)->Unit(benchmark::kMicrosecond);

void BM_ADS7828Direct(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    Bench b;
    uint8_t select[1] = {4};
    b.fixture->transfer(0, 0x71, select);
    select[0] = 5;
    b.fixture->transfer(0, 0x74, select);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < 52; ++i) {
            uint8_t command[1] = {0xCC};
            b.fixture->transfer(0, 0x49, command);
            uint8_t word[2] = {0, 0};
            b.fixture->transfer(1, 0x49, word);
            sum += uint32_t(word[0] << 8 | word[1]) & 0x0FFF;
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        b.clearLogs();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ADS7828Direct)->Unit(benchmark::kMicrosecond);

// The catalogue as built, run whole on the test clock: the pre-amp board's
// tests 27, 41, 42, 43 (Yes to the factory gains, the input jumper fitted and
// taken off when asked), the 20 kHz board's 28, 30, 32, 34, 36, 37, 38, 39 (an operator
// answering Passed at POT1) and the power-supply board's 18, 19, 20, 21, 22
// (model 322, every box and verdict answered).
void BM_BoardCatalogue(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    double simulated = 0;
    int64_t tests = 0;
    for (auto _ : state) {
        struct Run {
            Unit unit;
            const char* name;
            int32_t board;
            std::initializer_list<int32_t> tests;
        };
        const Run runs[] = {
            {Unit::preAmp, "Pre Amp/20 KHz Fixture", 1, {27, 41, 42, 43}},
            {Unit::twentyKHz, "Pre Amp/20 KHz Fixture", 0, {28, 30, 32, 34, 36, 37, 38, 39}},
            {Unit::powerSupply, "Compact CCD PS Fixture", 7, {18, 19, 20, 21, 22}},
        };
        for (const Run& run : runs) {
            state.PauseTiming();
            auto b = std::make_unique<Bench>(run.unit, run.name);
            if (run.unit == Unit::preAmp) {
                b->prompt.queueAnswers({6});
                auto* fixture = b->fixture.get();
                b->prompt.setBoxHook([fixture](const std::string& text) -> std::optional<int32_t> {
                    if (text.find("Jumper J3") == std::string::npos) return std::nullopt;
                    fixture->setJumperJ3(text.find("Connect") != std::string::npos);
                    return 1;
                });
            } else {
                b->prompt.queueAnswers({322, 1, 1, 1, 1, 1, 1});
            }
            b->prompt.queueVerdicts({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
            VARIANT_BOOL ok = VARIANT_FALSE;
            b->controller->InitializeDiagnostics(&ok);
            state.ResumeTiming();
            const auto before = b->clock.elapsed();
            for (int32_t test : run.tests) {
                if (FAILED(b->controller->RunTest(run.board, test)))
                    return state.SkipWithError("a test of the catalogue failed");
                ++tests;
            }
            simulated += double((b->clock.elapsed() - before).count()) / 1000.0;
            state.PauseTiming();
            b.reset();
            state.ResumeTiming();
        }
    }
    const double n = double(state.iterations());
    state.counters["tests_per_run"] = double(tests) / n;
    state.counters["simulated_s_per_run"] = simulated / n;
}
BENCHMARK(BM_BoardCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
