// The compact CCD board's diagnostics on the emulated fixture, translator
// and board: the FPGA address wrap (256 chunks of 256 values) through the
// port object into the emulator, beside 256 bulk reads of the same bytes
// from the fake board directly; and the whole compact catalogue,
// forwarded from the fixture's controller for versions A to D, on the test
// clock (wall time beside the simulated time it covers).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "bench/hardware/data_classes_scratch.h"
#include "hardware/PortLink/communications.h"
#include "hardware/QVCommonObjects/axis_object.h"
#include "hardware/QVHardware/controller_factory.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/usb_ccd/compact_board.h"
#include "hardware/testing/usb_ccd/compact_fixture.h"
#include "hardware/testing/usb_ccd/noctane_fixture.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/os/clock.h"

void QVRegisterUSBCCDControllers();

namespace {

using namespace kestrola;

void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(CQVNoctane::DownloadFolder());
    std::ofstream(CQVNoctane::DownloadFolder() + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The fixture (product 7), its translator and a compact board.
struct Bench {
    explicit Bench(bool blank) {
        os::installClockForTests(&clock);
        fixturePersona = std::make_unique<hw::testing::NoctanePersona>(usb, 7);
        board = std::make_unique<hw::testing::CompactBoard>(usb, blank);
        fixture = std::make_unique<hw::testing::CompactFixture>(*fixturePersona, *board);
        hw::installUsbBackend(usb.backend());
        QVSetErrorPrompt(&prompt);
    }
    ~Bench() {
        controller.reset();
        if (factory) static_cast<CQVControllerFactory*>(factory.get())->ResetForTests();
        hw::installUsbBackend({});
        QVSetErrorPrompt(nullptr);
        os::installClockForTests(nullptr);
    }
    template <class Controller>
    Controller& connect(const char16_t* text) {
        port = com::makeObject<hw::CICommunications>();
        port->Create(com::Variant(text));
        qvstream stream;
        stream.SetCommInterface(port.get());
        auto made = std::make_unique<Controller>(stream);
        Controller& c = *made;
        controller = std::move(made);
        return c;
    }

    os::TestClock clock;
    hw::testing::ScriptedOperator prompt;
    hw::testing::FakeUsb usb;
    std::unique_ptr<hw::testing::NoctanePersona> fixturePersona;
    std::unique_ptr<hw::testing::CompactBoard> board;
    std::unique_ptr<hw::testing::CompactFixture> fixture;
    com::ComPtr<hw::CICommunications> port;
    com::ComPtr<IQVControllerFactory> factory;
    std::unique_ptr<CQVControllerBase> controller;
};

void BM_CompactFpgaWrapThroughPort(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    // The axis class as well, as the program's common objects register it:
    // an area's axes are made with its data object and kept with it.
    com::ClassRegistry::instance().registerClass(QVCOMMONOBJECTSLib::axisInterfaceRegistration(),
                                                 &com::createObjectAs<QVCOMMONOBJECTSLib::CQVAxisInterface>);
    Bench b(false);
    auto& ccd = b.connect<CQVCompactCCDCtrlr>(u"U:,8,");
    ccd.SetDeviceName("U:,8,");
    VARIANT_BOOL request = 314;
    ccd.InitializeDiagnostics(&request);
    request = -1;
    ccd.InitializeDiagnostics(&request);
    for (auto _ : state) {
        if (ccd.TestFPGAWrap() != S_OK) return state.SkipWithError("the wrap failed");
        // The fake stack's logs are the tests' instruments, not the path.
        state.PauseTiming();
        b.board->board().clearLog();
        {
            std::lock_guard hold(b.board->board().state().lock);
            b.board->board().state().transfers.clear();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CompactFpgaWrapThroughPort)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the wrap frame's 128 KB queued on the fake board and read
// back in 256 bulk reads of 512 bytes through its own handler.
void BM_CompactWrapBulkDirect(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    Bench b(false);
    std::vector<uint8_t> frame(256 * 512);
    for (uint32_t a = 0; a < 65536; ++a) {
        frame[2 * a] = uint8_t(a);
        frame[2 * a + 1] = uint8_t(a >> 8);
    }
    auto& board = b.board->board();
    for (auto _ : state) {
        board.queueBulk(hw::testing::NoctanePersona::kBulkEndpoint, frame);
        uint8_t chunk[512];
        uint32_t sum = 0;
        for (int i = 0; i < 256; ++i) {
            uint32_t length = sizeof chunk;
            board.state().onBulk(hw::testing::NoctanePersona::kBulkEndpoint, chunk, &length);
            sum += chunk[2];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CompactWrapBulkDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compact catalogue, each version on a bench of its own: every test
// its list has, forwarded from the fixture's controller, the operator
// answering Passed.
void BM_CompactCatalogue(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    {
        std::filesystem::create_directories(CQVNoctane::DownloadFolder());
        std::ofstream(CQVNoctane::DownloadFolder() + "CompactCCDdiag.hex")
            << ":03000000020100FA\n:0401000012345678E7\n:00000001FF\n";
    }
    writeFile("usb_bootldr.iic", {0xC2, 0x47, 0x05});
    writeFile("CompactCCD.iic", std::vector<uint8_t>(1500, 0x3C));
    // The test tables' clock levels (block 0 of table 1, millivolts).
    for (const auto& [table, level] : {std::pair{"Test Table 1", "000007D0"}, {"Test Table 2", "FFFFD0EE"}}) {
        const std::string folder = CQVNoctane::DownloadFolder() + "CompactCCD/" + table + "/";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "bcon0001.st") << "Block 0\n" << level << "\n";
    }
    double simulated = 0;
    int64_t tests = 0;
    for (auto _ : state) {
        for (int32_t type : {314, 315, 316, 106}) {
            state.PauseTiming();
            auto b = std::make_unique<Bench>(true);
            RegisterQVHardwareClasses();
            hw::registerPortLinkClass();
            CQVControllerFactory::CreateSingleton(IQVControllerFactory::iid, b->factory.putVoid());
            static_cast<CQVControllerFactory*>(b->factory.get())->ResetForTests();
            QVResetControllerCatalogForTests();
            QVRegisterUSBCCDControllers();
            auto& n = b->connect<CQVNoctane>(u"U:,7,");
            n.SetDeviceName("U:,7,");
            n.RememberDeviceName("USB Compact CCD Board Fixture");
            b->board->setVersion(type);
            b->prompt.queueAnswers({type});
            b->prompt.queueVerdicts(std::initializer_list<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
            // The operator fits the noise-test jumper when asked and takes
            // it off when told.
            auto* board = b->board.get();
            b->prompt.setBoxHook([board](const std::string& text) -> std::optional<int32_t> {
                if (text.find("Setup For Noise Test") != std::string::npos) {
                    board->awaitReads(144, 30);
                    board->setNoiseJumper(true);
                }
                if (text.find("Move Noise Test Jumper") != std::string::npos) board->setNoiseJumper(false);
                return 1;
            });
            VARIANT_BOOL ok = VARIANT_FALSE;
            n.InitializeDiagnostics(&ok);
            state.ResumeTiming();
            const auto before = b->clock.elapsed();
            // The version's whole list.
            std::vector<int32_t> run = {1, 29, 12, 13, 11, 14};
            if (type != 316) run.push_back(49);
            if (type == 314 || type == 315) run.push_back(50);
            if (type == 314) run.push_back(51);
            run.insert(run.end(), {52, 56});
            for (int32_t test : run) {
                if (FAILED(n.RunTest(8, test))) return state.SkipWithError("a test of the catalogue failed");
                ++tests;
            }
            simulated += double((b->clock.elapsed() - before).count()) / 1000.0;
            state.PauseTiming();
            b.reset();
            QVResetControllerCatalogForTests();
            state.ResumeTiming();
        }
    }
    const double n = double(state.iterations());
    state.counters["tests_per_run"] = double(tests) / n;
    state.counters["simulated_s_per_run"] = simulated / n;
}
BENCHMARK(BM_CompactCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
