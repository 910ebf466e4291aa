// The CCD controllers' hot paths beside plain loops over the same bytes:
// - a Tricen read-out of a 2048 x 2048 frame (row prefix 4, direction 3, the
//   ADC offset) widened into two area objects, against a loop that widens
//   the same 16-bit block into a 32-bit buffer;
// - a Quessen series of 100 acquisitions of 1024 big-endian 32-bit points
//   (swap, copy, hand-out of all 100), against a byte-swap loop;
// - a Tricen table upload over a pty to the CCD persona, against a raw
//   write of the same bytes to a pty instrument.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/hardware/data_classes_scratch.h"
#include "hardware/PortLink/communications.h"
#include "hardware/testing/serial_instrument.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/ccd/quessen_controller.h"
#include "hardware/testing/ccd/ccd_persona.h"
#include "platform/os/clock.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola;
using com::Variant;

using Scratch = kestrola::bench::DataClassesScratch;

template <class Base>
struct Exposed : Base {
    using Base::Base;
    void Direction(int32_t d) { this->m_chipInfo.readOutDirection = d; }
    void Series(int32_t count) { this->m_smartScan.m_acquisitionCount = count; }
    void BytesPerPoint(int32_t n) { this->m_bytesPerDataPoint = n; }
};

void defineArea(CQVBaseCCDCtrlr& c, int32_t number, int32_t xs, int32_t ys) {
    auto in = com::makeObject<CQVParameterList>();
    for (auto [id, v] : {std::pair{qv_pid_ccd_area_number, number},
                         {qv_pid_ccd_area_x_origin, 1},
                         {qv_pid_ccd_area_y_origin, 1},
                         {qv_pid_ccd_area_x_size, xs},
                         {qv_pid_ccd_area_y_size, ys},
                         {qv_pid_ccd_area_x_bin, 1},
                         {qv_pid_ccd_area_y_bin, 1}})
        in->AddParameter(Variant(v), id);
    c.DefineArea(in.get());
}

constexpr int32_t kSide = 2048, kPrefix = 4;

void BM_TricenReadout2048(benchmark::State& state) {
    Scratch scratch;
    Exposed<CQVCCDTricenCtrlr> c{qvstream()};
    c.SetAreaCount(2);
    defineArea(c, 1, kSide, kSide / 2);
    defineArea(c, 2, kSide, kSide / 2);
    c.SetRowPrefixCount(kPrefix);
    c.Direction(3);
    const std::vector<uint16_t> raw(static_cast<size_t>(kSide + kPrefix) * kSide, 1234);
    // In place: the row reversal of one pass is undone by the next.
    std::vector<uint16_t> points = raw;
    for (auto _ : state) benchmark::DoNotOptimize(c.ProcessRawBlock(&points, 1));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(raw.size() * 2));
}
BENCHMARK(BM_TricenReadout2048)->Unit(benchmark::kMillisecond);

void BM_WidenLoop2048(benchmark::State& state) {
    const std::vector<uint16_t> raw(static_cast<size_t>(kSide) * kSide, 1234);
    std::vector<uint32_t> wide(raw.size());
    for (auto _ : state) {
        for (size_t i = 0; i < raw.size(); ++i) wide[i] = raw[i];
        benchmark::DoNotOptimize(wide.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(raw.size() * 2));
}
BENCHMARK(BM_WidenLoop2048)->Unit(benchmark::kMillisecond);

constexpr int32_t kSeries = 100, kPoints = 1024;

void BM_QuessenSeries100(benchmark::State& state) {
    Scratch scratch;
    Exposed<CQVCCDQuessenCtrlr> c{qvstream()};
    c.Series(kSeries);
    c.SetAreaCount(1);
    defineArea(c, 1, kPoints, 1);
    c.BytesPerPoint(4);
    std::vector<uint8_t> raw(static_cast<size_t>(kSeries) * kPoints * 4, 0x12);
    com::ComPtr<QVSYSTEMLIBLib::IQVResultsProvider> results;
    com::createInstance(QVCOMMONOBJECTSLib::kResultsInterfaceProgId, &results);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.UnpackRawBlock(&raw, kSeries));
        // Hand-out: every acquisition's object goes into the caller's results.
        results->Clear();
        for (int32_t k = 1; k <= kSeries; ++k)
            results->AppendDataObject(c.GetAreaInfo(1, k)->data.get(), Variant(k));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(raw.size()));
}
BENCHMARK(BM_QuessenSeries100)->Unit(benchmark::kMicrosecond);

void BM_ByteSwapLoop100(benchmark::State& state) {
    const std::vector<uint8_t> raw(static_cast<size_t>(kSeries) * kPoints * 4, 0x12);
    std::vector<uint32_t> words(raw.size() / 4);
    for (auto _ : state) {
        std::memcpy(words.data(), raw.data(), raw.size());
        for (uint32_t& w : words) w = __builtin_bswap32(w);
        benchmark::DoNotOptimize(words.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(raw.size()));
}
BENCHMARK(BM_ByteSwapLoop100)->Unit(benchmark::kMicrosecond);

// Eight table files of 1024 entries: 32 planes of 1024 bytes.
void writeTables(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const char* code : {"stid", "serw", "serc", "serb", "part", "bcon", "econ", "nidl"}) {
        std::ofstream file(folder / (std::string(code) + "1601.tab"));
        file << "00000400\n";
        for (int i = 0; i < 1024; ++i) file << "12345678\n";
    }
}

com::ComPtr<hw::CICommunications> openPort(int port, const std::string& device) {
    hw::testing::mapSerialPort(port, device);
    auto comm = com::makeObject<hw::CICommunications>();
    comm->Create(Variant(std::u16string(u"S:") + char16_t(u'0' + port) + u",115200"));
    return comm;
}

void BM_TableUploadOverPty(benchmark::State& state) {
    Scratch scratch;
    writeTables(os::userDataFolder() / "Tab1");
    // A serial line: no input flush before every plane (that is for GPIB).
    os::regSetDword(HKEY_LOCAL_MACHINE,
                    u"SOFTWARE\\Tarvek Ulmen\\General Settings\\ControllerTypes\\CCDTricen",
                    u"dwFlushForGPIBTiming", 0);
    hw::testing::CcdPersona persona("1.8");
    auto port = openPort(5, persona.devicePath());
    qvstream stream;
    stream.SetCommInterface(port.get());
    stream.SetTimeout(Variant(int32_t(3000)));
    CQVCCDTricenCtrlr c(stream);
    // The protocol's pauses between planes are not what is measured.
    os::TestClock clock;
    os::installClockForTests(&clock);
    c.FillTableFileList(0, 1);
    for (auto _ : state) {
        const uint64_t before = persona.payloadBytes();
        benchmark::DoNotOptimize(c.LoadTables());
        while (persona.payloadBytes() - before < 32 * 1024) std::this_thread::yield();
    }
    os::installClockForTests(nullptr);
    state.SetBytesProcessed(state.iterations() * 32 * 1024);
}
BENCHMARK(BM_TableUploadOverPty)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawWriteOverPty(benchmark::State& state) {
    Scratch scratch;
    hw::testing::CcdPersona persona("1.8");
    auto port = openPort(6, persona.devicePath());
    qvstream stream;
    stream.SetCommInterface(port.get());
    // The same bytes as one payload the persona takes in (one "Z340" ahead).
    const std::vector<uint8_t> plane(1024, 0x12);
    for (auto _ : state) {
        const uint64_t before = persona.payloadBytes();
        for (int i = 0; i < 32; ++i) {
            stream << "Z340" << 0 << 0 << 53248 << 1024 << qvsendCR;
            stream.Confirm();
            stream.WriteBinary(plane.data(), 1024);
        }
        while (persona.payloadBytes() - before < 32 * 1024) std::this_thread::yield();
    }
    state.SetBytesProcessed(state.iterations() * 32 * 1024);
}
BENCHMARK(BM_RawWriteOverPty)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
