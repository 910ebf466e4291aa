// The controller framework's hot paths:
// - the connection sequence against a port that never answers, on a
//   simulated clock: the probes it sends and the time they would take;
// - commands through the controller interface (its command lock and the
//   controller's three steps) over a pty, beside the same round trip on the
//   command stream alone.

#include <benchmark/benchmark.h>

#include "hardware/PortLink/communications.h"
#include "hardware/testing/serial_instrument.h"
#include "platform/os/clock.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/tests/support/fake_port.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola;
using qvhardware_testing::PortLog;
using qvhardware_testing::SimulatedClock;

com::ComPtr<CQVParameterList> serialList(int port, int controllerType) {
    auto list = com::makeObject<CQVParameterList>();
    list->AddParameter(com::Variant(int32_t{2}), qv_pid_comm_type);
    list->AddParameter(com::Variant(int32_t{port}), qv_pid_comm_port_num);
    list->AddParameter(com::Variant(int32_t{19200}), qv_pid_comm_bRate);
    list->AddParameter(com::Variant(int32_t{8}), qv_pid_comm_databits);
    for (qvParamId id : {qv_pid_comm_paritybits, qv_pid_comm_stopbits, qv_pid_comm_flowctrl})
        list->AddParameter(com::Variant(int32_t{0}), id);
    list->AddParameter(com::Variant(controllerType), qv_pid_controller_type);
    return list;
}

void BM_DeadPortSearch(benchmark::State& state) {
    os::testing::ScratchFolder scratch;
    os::resetRegistryForTests(scratch / "registry", scratch / "manifest");
    SimulatedClock clock;
    kestrola::os::installClockForTests(&clock);
    auto log = std::make_shared<PortLog>();
    log->clock = &clock;
    qvhardware_testing::RegisterFakePort(log);
    int64_t probes = 0, simulatedMs = 0;
    for (auto _ : state) {
        log->spaces = 0;
        const int64_t before = clock.elapsed().count();
        auto controller = com::makeObject<CQVControllerInterface>();
        benchmark::DoNotOptimize(controller->ConnectToController(serialList(3, 0).get()));
        probes = log->spaces;
        simulatedMs = clock.elapsed().count() - before;
        std::lock_guard guard(log->lock);
        log->calls.clear();
    }
    state.counters["probes"] = static_cast<double>(probes);
    state.counters["simulated_s"] = static_cast<double>(simulatedMs) / 1000.0;
    kestrola::os::installClockForTests(nullptr);
    com::ClassRegistry::instance().resetForTests();
}
BENCHMARK(BM_DeadPortSearch);

// Sends "Z,3,5" and reads the reply in its command steps.
class RoundTripController : public CQVNullController {
public:
    using CQVNullController::CQVNullController;
    HRESULT SendCommandEx(qvStdCmdSet, IQVParameterList*) override {
        m_Stream << "Z" << 3 << 5 << qvsendCR;
        return S_OK;
    }
    HRESULT PostCommandEx(qvStdCmdSet, IQVParameterList*, IQVParameterList*) override {
        const HRESULT hr = m_Stream.Read();
        benchmark::DoNotOptimize(m_Stream.GetValue(0));
        return hr;
    }
};

struct PtyWorld {
    PtyWorld() {
        os::resetRegistryForTests(scratch / "registry", scratch / "manifest");
        hw::testing::mapSerialPort(1, instrument.devicePath());
        hw::registerPortLinkClass();
    }
    ~PtyWorld() { com::ClassRegistry::instance().resetForTests(); }
    os::testing::ScratchFolder scratch;
    hw::testing::SerialInstrument instrument{{hw::testing::answer("Z,3,5\r", "o12.5,7,-3\r")}};
};

void BM_InterfaceCommand(benchmark::State& state) {
    PtyWorld world;
    // A fixed controller type: no handshake, the class is created directly.
    QVRegisterFixedController(4, {[](const QVControllerContext& c) {
                                  return std::make_unique<RoundTripController>(c.stream);
                              }});
    auto controller = com::makeObject<CQVControllerInterface>();
    if (controller->ConnectToController(serialList(1, 4).get()) != S_OK)
        return state.SkipWithError("no connection");
    auto out = com::makeObject<CQVParameterList>();
    for (auto _ : state) {
        if (controller->ExecuteCommandEx(qv_std_get_firmware_version, nullptr, out.get()) != S_OK)
            return state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
    QVResetControllerCatalogForTests();
}
BENCHMARK(BM_InterfaceCommand)->UseRealTime();

void BM_StreamCommand(benchmark::State& state) {
    PtyWorld world;
    auto port = com::makeObject<hw::CICommunications>();
    if (port->Create(com::Variant(u"SERIAL:1,19200,8,0,0,0")) != S_OK)
        return state.SkipWithError("no port");
    qvstream stream;
    stream.SetCommInterface(port.get());
    for (auto _ : state) {
        stream << "Z" << 3 << 5 << qvsendCR;
        if (stream.Read() != S_OK) return state.SkipWithError("no reply");
        benchmark::DoNotOptimize(stream.GetValue(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamCommand)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
