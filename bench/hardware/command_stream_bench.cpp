// Commands per second through qvstream and the port object over a pty, and
// the same bytes written and read raw on the same pty (the floor).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "hardware/PortLink/communications.h"
#include "hardware/testing/serial_instrument.h"
#include "hardware/QVHardware/qvstream.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

using namespace kestrola;
using hw::testing::answer;
using hw::testing::SerialInstrument;

struct Bench {
    Bench() {
        os::resetRegistryForTests(scratch / "registry", scratch / "manifest");
        hw::testing::mapSerialPort(1, instrument.devicePath());
    }
    os::testing::ScratchFolder scratch;
    SerialInstrument instrument{{answer("Z,3,5\r", "o12.5,7,-3\r")}};
};

void BM_StreamRoundTrip(benchmark::State& state) {
    Bench bench;
    auto port = com::makeObject<hw::CICommunications>();
    if (port->Create(com::Variant(u"S:1")) != S_OK) return state.SkipWithError("no port");
    qvstream stream;
    stream.SetCommInterface(port.get());
    for (auto _ : state) {
        stream << "Z" << 3 << 5 << qvsendCR;
        if (stream.Read() != S_OK) return state.SkipWithError("no reply");
        benchmark::DoNotOptimize(stream.GetValue(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamRoundTrip)->UseRealTime();

void BM_RawRoundTrip(benchmark::State& state) {
    Bench bench;
    const int fd = ::open(bench.instrument.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const char command[] = "Z,3,5\r";
    const size_t replyLength = sizeof("o12.5,7,-3\r") - 1;
    for (auto _ : state) {
        if (::write(fd, command, sizeof command - 1) < 0) return state.SkipWithError("write");
        char reply[64];
        size_t got = 0;
        while (got < replyLength) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            const ssize_t n = ::read(fd, reply + got, sizeof reply - got);
            if (n > 0) got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(reply);
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
