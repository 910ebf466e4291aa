// Receiving HARDWARE.INI over a pty and parsing it through the Ordavex
// configuration component, beside a raw transfer of the same requests and
// bytes on the same pty (the floor).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/boards/hardware_ini.h"
#include "hardware/QVHardware/boards/ordavex_config.h"
#include "hardware/testing/outside/file_store_persona.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola;
using com::Variant;

// A HARDWARE.INI of about 6 kB as the component writes it.
std::string sampleFile() {
    // Eight monos with three gratings each give the writer 24 grating entries, and both benchmarks
    // below take their text from this one function, so they move the same bytes.
    QVHardwareIniModel m;
    m.model = "RK8-12";
    for (size_t i = 0; i < 8; ++i) {
        m.monos[i] = {static_cast<int32_t>(i + 1), 10, 0x20, 0};
        for (size_t g = 0; g < 3; ++g) m.gratings[i][g] = 1200.0f;
    }
    return QVWriteHardwareIni(m);
}

// Members are built in declaration order before the constructor body runs, so the scratch folder
// exists when the registry is pointed at it, and the text is ready when the store receives it. The
// folder is declared first and so outlives the store on destruction.
struct Bench {
    Bench() {
        os::resetRegistryForTests(scratch.path() / "registry", scratch.path() / "manifest");
        os::setUserDataFolderForTests(scratch.path() / "data");
        store.SetFile("hardware.ini", file);
        store.mapToPort(1);
    }
    os::testing::ScratchFolder scratch;
    hw::testing::FileStorePersona store;
    std::string file = sampleFile();
};

void BM_ReceiveAndParse(benchmark::State& state) {
    Bench bench;
    auto port = com::makeObject<hw::CICommunications>();
    // The 1 in the port string matches mapToPort(1) in the fixture. A failed open ends the run
    // with an error, so no time is reported for it.
    if (port->Create(Variant(u"S:1")) != S_OK) return state.SkipWithError("no port");
    qvstream stream;
    stream.SetCommInterface(port.get());
    CQVOrdavexConfig config(stream, nullptr);
    QVHardwareIniModel model;
    for (auto _ : state) {
        if (config.ReceiveFile({}, "hardware.ini") != S_OK) return state.SkipWithError("transfer");
        if (QVParseHardwareIni(config.Received(), &model) != 0) return state.SkipWithError("parse");
    }
    // Counts the file's own bytes and leaves out the protocol's, as the raw benchmark does, so the
    // two rates can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench.file.size()));
}
BENCHMARK(BM_ReceiveAndParse)->UseRealTime();

// Returns once n bytes have been appended, however the terminal splits them.
void readExactly(int fd, size_t n, std::string* into) {
    char buffer[2048];
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 1000);
        // Capping the read at n leaves bytes beyond this reply in the terminal for the next call.
        const ssize_t got = ::read(fd, buffer, std::min(n, sizeof buffer));
        // The descriptor is non-blocking, so after a poll that timed out read returns -1. The loop
        // then goes round again with n unchanged.
        if (got <= 0) continue;
        into->append(buffer, static_cast<size_t>(got));
        n -= static_cast<size_t>(got);
    }
}

void BM_RawTransfer(benchmark::State& state) {
    Bench bench;
    const int fd = ::open(bench.store.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Raw mode stops the terminal from echoing, from turning carriage returns into newlines and
    // from holding input back until a line ends. Any of these would upset the byte counts below.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    // Its length alone is used, to know how much to read: for 6000 bytes it is "ok 6000" and a
    // carriage return, 8 bytes.
    const std::string header = "ok " + std::to_string(bench.file.size()) + "\r";
    for (auto _ : state) {
        std::string got;
        (void)!::write(fd, "up hardware.ini \r\n", 18);
        readExactly(fd, header.size(), &got);
        // A 6000-byte file takes five blocks of 1024 and a last one of 880.
        for (size_t sent = 0; sent < bench.file.size(); sent += 1024) {
            const size_t n = std::min<size_t>(1024, bench.file.size() - sent);
            (void)!::write(fd, "ok\r", 3);
            // The reply is the decimal count n + 2, one separator, the n data bytes and two more.
            // A block of 1024 gives "1026", so 4 + 1 + 1024 + 2 = 1031 bytes; one of 880 has a
            // three-digit count and gives 886.
            readExactly(fd, std::to_string(n + 2).size() + 1 + n + 2, &got);
        }
        benchmark::DoNotOptimize(got);
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench.file.size()));
}
// Wall time is the measure because much of a transfer is spent waiting for the other end, which
// this thread's processor time would not show.
BENCHMARK(BM_RawTransfer)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
