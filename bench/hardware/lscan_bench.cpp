// The line-scan fixture on its emulator: the Toshiba main board's catalogue
// with its bootstrap (blank EEPROM, loader, main program, tables) on the test
// clock, wall time beside the simulated time it covers; and the I2C main
// program's Intel-HEX download through the port object into the emulated
// board, beside the same control transfers handed to the emulator directly.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "bench/hardware/data_classes_scratch.h"
#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"
#include "hardware/QVHardware/ezusb_board.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/usb_ccd/lscan_fixture_persona.h"
#include "hardware/testing/usb_ccd/lscan_main_board.h"
#include "hardware/testing/usb_ccd/noctane_fixture.h"
#include "platform/os/clock.h"

namespace {

using namespace kestrola;
using hw::testing::LScanMainBoard;

const std::string kHexFile = std::string(KESTROLA_SOURCE_DIR) + "/hardware/QVHardware/tests/lscan/pda_usb_I2C.hex";

void installFirmware() {
    auto image = [](uint8_t first) {
        CQVFirmwareRecord record;
        record.length = 3;
        record.data[0] = first;
        CQVFirmwareRecord end;
        end.type = 1;
        return std::vector<CQVFirmwareRecord>{record, end};
    };
    CQVEzUsbDevice::SetBuiltInFirmware(0, image(LScanMainBoard::kLoaderMarker));
    CQVEzUsbDevice::SetBuiltInFirmware(1, image(LScanMainBoard::kTestProgramMarker));
    CQVEzUsbDevice::SetBuiltInFirmware(2, image(0x02));
}

struct Rig {
    Rig() {
        os::installClockForTests(&clock);
        installFirmware();
        QVSetErrorPrompt(&prompt);
        const std::string folder = CQVLScanBoardTest::DownloadFolder();
        std::filesystem::create_directories(folder);
        for (const char* name : {"LineScan_Toshiba1.txt", "LineScan_Toshiba2.txt", "ToshibaTheWorks.txt",
                                 "LineScan_Toshiba.txt"})
            std::ofstream(folder + name) << "// table\n";
        fixture = std::make_unique<hw::testing::LScanFixturePersona>(usb);
        board = std::make_unique<LScanMainBoard>(usb, fixture.get(), LScanMainBoard::kBlankProduct, 1024);
        fixture->setHealthySupplies(false);
        fixture->setBoardId(0);
        hw::installUsbBackend(usb.backend());
        port = com::makeObject<hw::CICommunications>();
        port->Create(com::Variant(u"U:,505,"));
        qvstream stream;
        stream.SetCommInterface(port.get());
        controller = std::make_unique<CQVUSBLScanFixture>(stream);
        controller->SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            if (event != QVDiagnosticEvent::TestComplete) return;
            std::lock_guard hold(lock);
            statuses.push_back(info.GetStatusToken());
            done.notify_all();
        });
    }
    ~Rig() {
        controller.reset();
        hw::installUsbBackend({});
        QVSetErrorPrompt(nullptr);
        os::installClockForTests(nullptr);
    }
    bool waitFor(size_t n) {
        std::unique_lock hold(lock);
        return done.wait_for(hold, std::chrono::seconds(120), [&] { return statuses.size() >= n; });
    }

    os::TestClock clock;
    hw::testing::ScriptedOperator prompt;
    hw::testing::FakeUsb usb;
    std::unique_ptr<hw::testing::LScanFixturePersona> fixture;
    std::unique_ptr<LScanMainBoard> board;
    com::ComPtr<hw::CICommunications> port;
    std::unique_ptr<CQVUSBLScanFixture> controller;
    std::mutex lock;
    std::condition_variable done;
    std::vector<int32_t> statuses;
};

// Every test the Toshiba main board lists, queued as a client queues them,
// from a blank board: the first power-up bootstraps it.
void BM_ToshibaCatalogue(benchmark::State& state) {
    bench::DataClassesScratch scratch;
    const std::vector<int32_t> tests = {9, 11, 24, 22, 17, 26, 27, 33};
    double simulated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        rig->prompt.queueAnswers({1});
        rig->prompt.queueVerdicts({1, 1, 1, 1, 1, 1});
        VARIANT_BOOL ok = VARIANT_FALSE;
        rig->controller->InitializeDiagnostics(&ok);
        state.ResumeTiming();
        const auto before = rig->clock.elapsed();
        for (int32_t t : tests) rig->controller->StartTest(1, t);
        if (!rig->waitFor(tests.size())) return state.SkipWithError("the catalogue did not finish");
        for (int32_t s : rig->statuses)
            if (s != 1) return state.SkipWithError("a test of the catalogue failed");
        simulated += double((rig->clock.elapsed() - before).count()) / 1000.0;
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    state.counters["simulated_s_per_run"] = simulated / double(state.iterations());
}
BENCHMARK(BM_ToshibaCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The hex file's data bytes.
int64_t hexBytes() {
    std::ifstream in(kHexFile);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> image;
    std::vector<CQVHexSegment> segments;
    return QVParseHexFile(text.str(), &image, &segments);
}

struct HexRig {
    HexRig() {
        os::installClockForTests(&clock);
        installFirmware();
        board = std::make_unique<LScanMainBoard>(usb, nullptr, LScanMainBoard::kBlankProduct, 16);
        hw::installUsbBackend(usb.backend());
        port = com::makeObject<hw::CICommunications>();
        port->Create(com::Variant(u"U:,34323,"));
        qvstream stream;
        stream.SetCommInterface(port.get());
        ezusb.Attach(stream);
    }
    ~HexRig() {
        hw::installUsbBackend({});
        os::installClockForTests(nullptr);
    }
    os::TestClock clock;
    hw::testing::FakeUsb usb;
    std::unique_ptr<LScanMainBoard> board;
    com::ComPtr<hw::CICommunications> port;
    CQVEzUsbDevice ezusb;
};

// The records the emulated board and the fake keep of each transfer are
// cleared after every download, inside the timed loop, on every side alike.
// Pausing the timer around it would read the clocks twice per download (the
// processor time is a system call, ~0.2 us here): the same fixed cost added
// to both sides, which would hide part of the difference between them.
void clearRecords(HexRig& rig) {
    rig.board->board().clearLog();
    std::lock_guard hold(rig.board->board().state().lock);
    rig.board->board().state().transfers.clear();
}

void BM_I2CHexDownloadThroughPort(benchmark::State& state) {
    HexRig rig;
    const int64_t bytes = hexBytes();
    for (auto _ : state) {
        rig.ezusb.DownloadHexFile(kHexFile);
        clearRecords(rig);
    }
    if (rig.board->lastProgram().size() != size_t(bytes)) state.SkipWithError("the download differs");
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_I2CHexDownloadThroughPort)->Unit(benchmark::kMicrosecond);

// The control transfers one download made, handed to the emulated board
// as the port hands them.
void BM_I2CHexRawTransfers(benchmark::State& state) {
    HexRig rig;
    const int64_t bytes = hexBytes();
    rig.board->board().clearLog();
    rig.ezusb.DownloadHexFile(kHexFile);
    const auto requests = rig.board->board().requests();
    auto& board = rig.board->board().state();
    for (auto _ : state) {
        for (const auto& r : requests) {
            hw::UsbControlSetup setup;
            setup.direction = r.direction;
            setup.request = r.request;
            setup.value = r.value;
            setup.index = r.index;
            std::vector<uint8_t> data = r.data;
            if (r.direction == 1) data.resize(64);
            uint32_t length = static_cast<uint32_t>(data.size());
            board.onControl(setup, data.data(), &length);
        }
        rig.board->board().clearLog();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_I2CHexRawTransfers)->Unit(benchmark::kMicrosecond);

// The same control transfers made on the fake itself: each through the fake
// device's transfer call (which records it and hands it to the emulated
// board), the way the port's last step makes it, with the bytes staged as a
// caller would hold them.
void BM_I2CHexRawTransfersOnTheFake(benchmark::State& state) {
    HexRig rig;
    const int64_t bytes = hexBytes();
    rig.board->board().clearLog();
    rig.ezusb.DownloadHexFile(kHexFile);
    const auto requests = rig.board->board().requests();
    auto devices = hw::usbBackend().library->devices();
    if (devices.empty() || !devices.front()->open()) return state.SkipWithError("no fake device");
    hw::UsbLibraryDevice& device = *devices.front();
    std::vector<std::vector<uint8_t>> staged;
    for (const auto& r : requests) {
        staged.push_back(r.data);
        if (r.direction == 1) staged.back().resize(64);
    }
    for (auto _ : state) {
        for (size_t n = 0; n < requests.size(); ++n) {
            const auto& r = requests[n];
            hw::UsbControlSetup setup;
            setup.direction = r.direction;
            setup.request = r.request;
            setup.value = r.value;
            setup.index = r.index;
            uint32_t length = static_cast<uint32_t>(staged[n].size());
            device.controlTransfer(setup, staged[n].data(), &length, 1000);
        }
        clearRecords(rig);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_I2CHexRawTransfersOnTheFake)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
