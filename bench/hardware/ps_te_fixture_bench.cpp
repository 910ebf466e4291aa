// The power-supply and TE board fixture's catalogue on the emulated fixture
// and the test clock: the power-supply board's tests (selection 220: 0, 6,
// 7) and the TE board's (selection 224: 47, 48, 53, 55), an operator
// answering Passed; wall time beside the simulated time it covers.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "bench/hardware/data_classes_scratch.h"
#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/diagnostics/noctane_fixture_ctrlr.h"
#include "hardware/support/component_dialog.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/usb_ccd/ps_te_fixture.h"
#include "platform/os/clock.h"

namespace {

using namespace kestrola;

// Picks the selection it is given, answers Yes and OK, and passes every
// verdict.
class Operator final : public IQVErrorPrompt {
public:
    // Set anew for each run before the diagnostics are initialized; 220 is just the value a fresh
    // operator starts with.
    int32_t selection = 220;
    // Box type 4 is the Yes/No box, where 6 means Yes; every other box gets 1, which is OK.
    int32_t Ask(const QVPromptRequest& request) override { return request.boxType == 4 ? 6 : 1; }
    int32_t AskOperator(const QVOperatorInputRequest&) override { return kQVVerdictPassed; }
    void ShowOperatorInput(uint64_t, const QVOperatorInputRequest&,
                           std::function<void(int32_t)> answer) override {
        // The answer is given inside the call, before it returns, so the callback must cope with
        // running on the caller's stack.
        answer(kQVVerdictPassed);
    }
    int32_t RunComponentDialog(const QVComponentDialogRequest&) override { return selection; }
};

struct Bench {
    Bench() {
        os::installClockForTests(&clock);
        std::filesystem::create_directories(CQVNoctane::DownloadFolder());
        // A minimal Intel HEX file: one record of three bytes at address 0, then the end record.
        // The record's check byte makes its sum zero: 03 + 02 + 01 = 06, and 100 - 06 = FA in hex.
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the controller is made.
        std::ofstream(CQVNoctane::DownloadFolder() + "NoctaneFixture.hex")
            << ":03000000020100FA\n:00000001FF\n";
        fixture = std::make_unique<hw::testing::PsTeFixture>(usb, false);
        hw::installUsbBackend(usb.backend());
        port = com::makeObject<hw::CICommunications>();
        port->Create(com::Variant(u"U:,506,"));
        qvstream stream;
        stream.SetCommInterface(port.get());
        controller = std::make_unique<CQVNoctaneFixtureCtrlr>(stream);
        QVSetErrorPrompt(&prompt);
    }
    // The controller goes first, while the backend, prompt and clock it may use are still
    // installed. The prompt and clock are then uninstalled because they are members here, and the
    // global pointers would otherwise outlive them.
    ~Bench() {
        controller.reset();
        hw::installUsbBackend({});
        QVSetErrorPrompt(nullptr);
        os::installClockForTests(nullptr);
    }

    os::TestClock clock;
    Operator prompt;
    hw::testing::FakeUsb usb;
    std::unique_ptr<hw::testing::PsTeFixture> fixture;
    com::ComPtr<hw::CICommunications> port;
    std::unique_ptr<CQVNoctaneFixtureCtrlr> controller;
};

void BM_PsTeCatalogue(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    double simulated = 0;
    int64_t tests = 0;
    for (auto _ : state) {
        struct Run {
            int32_t selection;
            std::initializer_list<std::pair<int32_t, int32_t>> tests;
        };
        // Pairs of board and test number under each selection: three tests and four, so
        // tests_per_run comes to 7.
        const Run runs[] = {{220, {{5, 0}, {5, 6}, {5, 7}}},
                            {224, {{5, 47}, {5, 48}, {5, 53}, {5, 55}}}};
        for (const Run& run : runs) {
            state.PauseTiming();
            auto b = std::make_unique<Bench>();
            b->prompt.selection = run.selection;
            VARIANT_BOOL ok = VARIANT_FALSE;
            b->controller->InitializeDiagnostics(&ok);
            state.ResumeTiming();
            // Read after the initialization, so simulated time spent there is not counted. The
            // division by 1000 below turns the clock's count into seconds: 2500 becomes 2.5.
            const auto before = b->clock.elapsed();
            for (auto [board, test] : run.tests) {
                if (FAILED(b->controller->RunTest(board, test)))
                    return state.SkipWithError("a test of the catalogue failed");
                ++tests;
            }
            simulated += double((b->clock.elapsed() - before).count()) / 1000.0;
            state.PauseTiming();
            // Destroyed by hand while the timer is paused, which keeps the teardown out of the
            // wall time. It also has to be gone before the next Bench is built, since its
            // destructor uninstalls the global clock, prompt and backend.
            b.reset();
            state.ResumeTiming();
        }
    }
    const double n = double(state.iterations());
    state.counters["tests_per_run"] = double(tests) / n;
    state.counters["simulated_s_per_run"] = simulated / n;
}
BENCHMARK(BM_PsTeCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
