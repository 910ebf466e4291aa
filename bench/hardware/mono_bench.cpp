// Spectrometer controllers' round trips beside the raw transfers of the
// same bytes: Ashfrond commands over a pty (the controller's three steps
// against a write and read on the terminal), and Minivex board requests on
// the fake USB board (prepare, dispatch, decode against the port's
// pass-through of the same vendor request).

#include <benchmark/benchmark.h>

#include "bench/hardware/raw_terminal.h"
#include "hardware/PortLink/communications.h"
#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/QVHardware/mono/ashfrond_controller.h"
#include "hardware/QVHardware/mono/minivex_controller.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/mono/minivex_persona.h"
#include "hardware/testing/mono/motor_board_persona.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola;

// The folder member is constructed before the body runs, so its path is ready when the registry is
// redirected into it.
struct Scratch {
    Scratch() { os::resetRegistryForTests(folder / "registry", folder / "manifest"); }
    os::testing::ScratchFolder folder;
};

// Times the controller's three steps as one item. Port, stream, controller and parameter lists are
// set up once beforehand and reused, so their construction is not measured.
void BM_AshfrondCommandRoundTrip(benchmark::State& state) {
    Scratch scratch;
    hw::testing::AshfrondPersona persona;
    // This number must match the one in the "S:3,19200" port string below.
    persona.mapToPort(3);
    auto port = com::makeObject<hw::CICommunications>();
    if (port->Create(com::Variant(u"S:3,19200")) != S_OK) return state.SkipWithError("no port");
    qvstream stream;
    stream.SetCommInterface(port.get());
    CQVAshfrondCtrlr controller(stream);
    auto in = com::makeObject<CQVParameterList>();
    auto out = com::makeObject<CQVParameterList>();
    // Device 0 and slit 1 are the same two numbers that the raw benchmark writes out in "h0,1".
    in->AddParameter(com::Variant(int32_t(0)), qv_pid_device_number);
    in->AddParameter(com::Variant(int32_t(1)), qv_pid_slit_number);
    for (auto _ : state) {
        // The steps share the input list and run in this order: prepare, send, then decode into
        // the output list.
        controller.PreCommandEx(qv_std_slit_read_speed, in.get());
        controller.SendCommandEx(qv_std_slit_read_speed, in.get());
        controller.PostCommandEx(qv_std_slit_read_speed, in.get(), out.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AshfrondCommandRoundTrip)->UseRealTime();

// Opens the persona's terminal by its path, so neither the port object nor the registry mapping is
// involved.
void BM_AshfrondRawRoundTrip(benchmark::State& state) {
    hw::testing::AshfrondPersona persona;
    bench::RawTerminal terminal(persona.devicePath());
    for (auto _ : state) {
        // sizeof counts the literal's closing null, so subtracting one gives the 5 bytes of the
        // expected reply: "o500" and a carriage return.
        if (!terminal.RoundTrip("h0,1\r", sizeof("o500\r") - 1)) return state.SkipWithError("write");
        benchmark::DoNotOptimize(terminal.Reply());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AshfrondRawRoundTrip)->UseRealTime();

// Members are destroyed in reverse order: the port goes first, then the persona, the board and the
// fake USB they were built on. Keep that order when adding members.
struct UsbBench {
    UsbBench() {
        // The 256 here is the number that the "U:,256," port string asks for, and the backend has
        // to be installed before the port is created so that the port can find this board.
        board = usb.addLibraryBoard(256, u"MV1");
        persona = std::make_unique<hw::testing::MinivexPersona>(board);
        hw::installUsbBackend(usb.backend());
        port = com::makeObject<hw::CICommunications>();
        // A constructor cannot skip a benchmark, so the outcome is kept here for the callers to
        // test before they start timing.
        ok = port->Create(com::Variant(u"U:,256,")) == S_OK;
    }
    // The backend is a global setting. Clearing it in the destructor body takes effect before any
    // member is destroyed, so it does not go on referring to a fake that is gone.
    ~UsbBench() { hw::installUsbBackend({}); }
    Scratch scratch;
    hw::testing::FakeUsb usb;
    std::shared_ptr<hw::testing::FakeBoardState> board;
    std::unique_ptr<hw::testing::MinivexPersona> persona;
    com::ComPtr<hw::CICommunications> port;
    bool ok = false;
};

// The stream and controller are declared after the bench and are therefore destroyed before the
// port they use.
void BM_MinivexRequestRoundTrip(benchmark::State& state) {
    UsbBench bench;
    if (!bench.ok) return state.SkipWithError("no port");
    qvstream stream;
    stream.SetCommInterface(bench.port.get());
    CQVMinivexCtrlr controller(stream);
    auto in = com::makeObject<CQVParameterList>();
    auto out = com::makeObject<CQVParameterList>();
    // The output list keeps one value per parameter: no clearing needed.
    for (auto _ : state) {
        controller.PreCommandEx(qv_std_acc_busy_check, in.get());
        controller.SendCommandEx(qv_std_acc_busy_check, in.get());
        controller.PostCommandEx(qv_std_acc_busy_check, in.get(), out.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MinivexRequestRoundTrip)->UseRealTime();

void BM_MinivexRawPassThrough(benchmark::State& state) {
    UsbBench bench;
    if (!bench.ok) return state.SkipWithError("no port");
    // Board command 21 (accessory busy), read, wValue 0.
    uint8_t request[10] = {1, 2, 0, 0, 0xB3, 0, 0, 0, 21, 0};
    // Request and reply live outside the loop because the packet holds pointers to them.
    uint8_t reply[4] = {};
    for (auto _ : state) {
        // The packet is filled afresh in each iteration, so this small cost is part of the floor.
        // The reply buffer is named twice, in the packet and as ReadDevice's own output argument,
        // with the same 4-byte size.
        hw::UsbPassThroughPacket packet;
        packet.ioControlCode = 0x222059;
        packet.request = request;
        packet.requestSize = sizeof request;
        packet.data = reply;
        packet.dataSize = sizeof reply;
        bench.port->ReadDevice(hw::kUsbPassThrough, reinterpret_cast<uint8_t*>(&packet),
                               sizeof packet, reply, sizeof reply);
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MinivexRawPassThrough)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
