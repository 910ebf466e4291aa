// A bath's set point and read-back through its controller over a pty (the
// fixed waits on the test clock) beside a plain qvstream round trip of the
// same texts on the same pty; and the NKT laser's frame encoding and
// decoding (escapes and check value) beside a plain bytewise CRC-16 loop
// over the bytes the two check.

#include <benchmark/benchmark.h>

#include <vector>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/outside/julabo_controller.h"
#include "hardware/QVHardware/outside/nkt_laser_controller.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/testing/mono/stand_in_mono.h"
#include "hardware/testing/outside/bath_personas.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola;
using com::Variant;
using namespace QVSYSTEMLIBLib;

struct BathBench {
    BathBench() {
        os::resetRegistryForTests(scratch.path() / "registry", scratch.path() / "manifest");
        bath.mapToPort(1);
        port = com::makeObject<hw::CICommunications>();
        ok = port->Create(Variant(u"S:1")) == S_OK;
        port->put_TimeOut(Variant(int32_t{1000}));
        stream.SetCommInterface(port.get());
        os::installClockForTests(&clock);
    }
    ~BathBench() { os::installClockForTests(nullptr); }
    os::testing::ScratchFolder scratch;
    hw::testing::JulaboPersona bath;
    com::ComPtr<hw::CICommunications> port;
    qvstream stream;
    os::TestClock clock;
    bool ok = false;
};

void BM_BathSetPointAndReadBack(benchmark::State& state) {
    BathBench bench;
    if (!bench.ok) return state.SkipWithError("no port");
    CJulaboHD4 bath(bench.stream);
    auto device =
        com::makeObject<hw::testing::StandInMono>(0, qvDevClassAccessory, qvDevTypeTempControl);
    device->UseDefaultUnits(qvuDegreesCelcius);
    bath.AddControlledDevice(device.get());
    auto in = com::makeObject<CQVParameterList>();
    auto out = com::makeObject<CQVParameterList>();
    auto command = [&](qvStdCmdSet cmd) {
        bath.PreCommandEx(cmd, in.get());
        bath.SendCommandEx(cmd, in.get());
        return bath.PostCommandEx(cmd, in.get(), out.get());
    };
    for (auto _ : state) {
        in->Clear();
        in->AddParameter(Variant(25.5), qv_pid_parameter_value);
        command(qv_std_tc_set_temp_set_point);
        out->Clear();
        if (command(qv_std_tc_get_temp_set_point) != S_OK) return state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BathSetPointAndReadBack)->UseRealTime();

void BM_StreamSameTexts(benchmark::State& state) {
    BathBench bench;
    if (!bench.ok) return state.SkipWithError("no port");
    for (auto _ : state) {
        bench.stream << "out_sp_00 25.5" << qvsendCR;
        bench.stream << "in_sp_00" << qvsendCR;
        if (bench.stream.Read() != S_OK) return state.SkipWithError("no reply");
        benchmark::DoNotOptimize(bench.stream.GetValue(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamSameTexts)->UseRealTime();

// A register write of 64 data bytes, a few of which need escaping.
std::vector<uint8_t> message() {
    std::vector<uint8_t> bytes = {0x0F, 0x42, 0x05, 0x37};
    for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<uint8_t>(i * 37 + 11));
    bytes[10] = 0x0D;
    bytes[20] = 0x5E;
    bytes[30] = 0x0A;
    return bytes;
}

void BM_NktEncodeDecode(benchmark::State& state) {
    const std::vector<uint8_t> bytes = message();
    for (auto _ : state) {
        const std::vector<uint8_t> frame = CNKTLaserCtrlr::Encode(bytes);
        const auto decoded = CNKTLaserCtrlr::Decode(frame);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_NktEncodeDecode);

// The check values alone: the message once (encoding), the message with its
// check value once (decoding), one table step a byte.
void BM_PlainCrcLoop(benchmark::State& state) {
    std::vector<uint8_t> bytes = message();
    uint16_t table[256];
    for (int b = 0; b < 256; ++b) {
        uint16_t crc = static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        table[b] = crc;
    }
    auto crc = [&](const uint8_t* p, size_t n) {
        uint16_t c = 0;
        for (size_t i = 0; i < n; ++i) c = static_cast<uint16_t>((c << 8) ^ table[(c >> 8) ^ p[i]]);
        return c;
    };
    const uint16_t check = crc(bytes.data(), bytes.size());
    std::vector<uint8_t> withCheck = bytes;
    withCheck.push_back(static_cast<uint8_t>(check >> 8));
    withCheck.push_back(static_cast<uint8_t>(check & 0xFF));
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc(bytes.data(), bytes.size()));
        benchmark::DoNotOptimize(crc(withCheck.data(), withCheck.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PlainCrcLoop);

}  // namespace

BENCHMARK_MAIN();
