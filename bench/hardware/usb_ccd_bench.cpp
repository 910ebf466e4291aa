// The USB photodiode-array read-out beside a plain loop over the same bytes:
// 100 frames of 1030 big-endian points (3 dark pixels at each end) decoded
// into the 100 frames' area objects, against a loop that byte-swaps the same
// block into a 32-bit buffer.

#include <benchmark/benchmark.h>

#include <vector>

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVHardware/usb_ccd/pda_high_speed_controller.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola;
using com::Variant;

constexpr int32_t kFrames = 100, kRaw = 1030, kDark = 3, kActive = kRaw - 2 * kDark;

struct Scratch {
    Scratch() {
        os::setUserDataFolderForTests(folder / "data");
        os::setConfigFolderForTests(folder / "config");
        os::resetRegistryForTests(folder / "registry", folder / "manifest");
        com::ClassRegistry::instance().registerClass(
            QVCOMMONOBJECTSLib::dataInterfaceRegistration(),
            &com::createObjectAs<QVCOMMONOBJECTSLib::CQVDataInterface>);
    }
    ~Scratch() {
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }
    os::testing::ScratchFolder folder;
};

struct Board : CQVUSBPDAHighSpeedCtrl {
    using CQVUSBPDAHighSpeedCtrl::CQVUSBPDAHighSpeedCtrl;
    void Prepare() {
        m_leadingDark = m_trailingDark = kDark;
        m_rowLength = kActive;
        m_smartScan.m_acquisitionCount = kFrames;
        m_areaCount = 1;
        auto in = com::makeObject<CQVParameterList>();
        for (auto [id, value] : {std::pair{qv_pid_ccd_area_number, 1}, {qv_pid_ccd_area_x_origin, 1},
                                 {qv_pid_ccd_area_y_origin, 1}, {qv_pid_ccd_area_x_size, kActive},
                                 {qv_pid_ccd_area_y_size, 1}, {qv_pid_ccd_area_x_bin, 1},
                                 {qv_pid_ccd_area_y_bin, 1}})
            in->AddParameter(Variant(int32_t(value)), id);
        DefineArea(in.get());
    }
};

std::vector<uint8_t> frames() {
    std::vector<uint8_t> bytes(size_t(kFrames) * kRaw * 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

void BM_PdaDecode(benchmark::State& state) {
    Scratch scratch;
    qvstream stream;
    Board board(stream);
    board.Prepare();
    const std::vector<uint8_t> bytes = frames();
    for (auto _ : state) {
        if (FAILED(board.DecodeFrames(bytes.data(), bytes.size(), kFrames))) state.SkipWithError("decode");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PdaDecode);

void BM_PlainByteSwap(benchmark::State& state) {
    const std::vector<uint8_t> bytes = frames();
    std::vector<int32_t> out(bytes.size() / 2);
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) out[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainByteSwap);

}  // namespace

BENCHMARK_MAIN();
