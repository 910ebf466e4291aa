// The spectrofluorometer's data thread at 1 kHz frames in transfers of 32
// records (4096 frames an iteration: started, read on the thread into the
// queues, every sample popped) beside a raw loop of bulk reads of the same
// bytes from the simulated pipe, copied out; and one vendor request through
// the port object beside the same control transfer on the fake backend.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/hardware/data_classes_scratch.h"
#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fluorescence/glowmark_persona.h"

namespace {

using namespace kestrola;
using com::Variant;

constexpr int32_t kFrames = 4096;

struct Bench {
    Bench() {
        board = usb.addLibraryBoard(0x0404, u"GM1");
        persona = std::make_unique<hw::testing::GlowmarkPersona>(board);
        hw::installUsbBackend(usb.backend());
        port = com::makeObject<hw::CICommunications>();
        port->Create(Variant(u"USB:,1028,"));
        qvstream stream;
        stream.SetCommInterface(port.get());
        controller = std::make_unique<CQVGlowmarkUSB>(stream);
        controller->SetDeviceName("USB:,1028,");
        run(qv_std_init, {{qv_pid_force_init, Variant(true)}});
    }
    HRESULT run(qvStdCmdSet cmd, std::initializer_list<std::pair<qvParamId, Variant>> params = {}) {
        in = com::makeObject<CQVParameterList>();
        out = com::makeObject<CQVParameterList>();
        for (const auto& [id, value] : params) in->AddParameter(value, id);
        controller->PreCommandEx(cmd, in.get());
        controller->SendCommandEx(cmd, in.get());
        return controller->PostCommandEx(cmd, in.get(), out.get());
    }
    bench::DataClassesScratch scratch;
    hw::testing::FakeUsb usb;
    std::shared_ptr<hw::testing::FakeBoardState> board;
    std::unique_ptr<hw::testing::GlowmarkPersona> persona;
    com::ComPtr<hw::CICommunications> port;
    std::unique_ptr<CQVGlowmarkUSB> controller;
    com::ComPtr<CQVParameterList> in, out;
};

void BM_GlowmarkDataThread(benchmark::State& state) {
    Bench b;
    CQVGlowmarkAcqState& acq = *b.controller->AcqState();
    int64_t lost = 0;
    for (auto _ : state) {
        b.run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(kFrames))}});
        acq.SetTransferCount(32);
        acq.SetInterval(1000);
        b.run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}});
        int32_t popped = 0;
        CQVGlowmarkSample sample;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (uint32_t empty = 0; popped < kFrames;) {
            if (acq.PopSample(0, &sample) == 0) {
                if (sample.value != uint32_t(popped) * 10) ++lost;
                ++popped;
                continue;
            }
            // The clock only now and then: the client's own polling is not measured.
            if (++empty % 1024 == 0 && std::chrono::steady_clock::now() > limit) break;
            std::this_thread::yield();
        }
        lost += kFrames - popped;
        acq.ClearQueues();
    }
    state.counters["frames_lost"] = double(lost);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_GlowmarkDataThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawBulkCopy(benchmark::State& state) {
    Bench b;
    std::vector<uint8_t> buffer(32 * 16), copy;
    copy.reserve(size_t(kFrames) * 16);
    for (auto _ : state) {
        b.run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(kFrames))}});
        // The board's start request, then bulk reads as the thread makes them.
        b.controller->SendRequest(CQVGlowmarkUSB::kAcquisition, 0x01, 0);
        copy.clear();
        for (int32_t got = 0; got < kFrames;) {
            uint8_t pipe[4] = {0, 0, 0, 0};
            uint32_t read = 0;
            HRESULT hr = S_OK;
            b.port->ReadDeviceWithResult(0x22204E, pipe, 4, buffer.data(), uint32_t(buffer.size()), &read, &hr);
            if (FAILED(hr) || read == 0) return state.SkipWithError("bulk read");
            copy.insert(copy.end(), buffer.begin(), buffer.begin() + read);
            got += int32_t(read / 16);
        }
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_RawBulkCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlowmarkVendorRequest(benchmark::State& state) {
    Bench b;
    uint8_t mode = 0;
    for (auto _ : state) {
        b.controller->ReadRequest8(CQVGlowmarkUSB::kAcquisition, 0x1D, 0, &mode);
        benchmark::DoNotOptimize(mode);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GlowmarkVendorRequest);

void BM_FakeControlTransfer(benchmark::State& state) {
    Bench b;
    auto devices = hw::usbBackend().library->devices();
    auto& device = *devices.front();
    device.open();
    hw::UsbControlSetup setup;
    setup.requestType = 2;
    setup.direction = 1;
    setup.request = 0xBA;
    setup.index = 0x1D;
    uint8_t mode = 0;
    for (auto _ : state) {
        uint32_t length = 1;
        device.controlTransfer(setup, &mode, &length, 1000);
        benchmark::DoNotOptimize(mode);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FakeControlTransfer);

}  // namespace

BENCHMARK_MAIN();
