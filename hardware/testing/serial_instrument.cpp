/*
 * Answers a scripted conversation over the master end of a pseudo-terminal. One thread, started by
 * the constructor, polls for input and passes each chunk to take() with a writer for the replies;
 * send() writes to the same descriptor from the caller's thread. An event on wakeFd() ends that
 * thread.
 */
#include "hardware/testing/serial_instrument.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "hardware/PortLink/portlink_settings.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace kestrola::hw::testing {

namespace {

void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A short write moves done on and the loop sends the rest; a full terminal buffer waits up
        // to 100 ms for room, and other errors drop what is left.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

}  // namespace

SerialInstrument::SerialInstrument(std::vector<ScriptLine> script)
    : InstrumentBase(std::move(script)) {
    start([this] { run(); });
}

SerialInstrument::~SerialInstrument() {
    // Comes before pty_ is destroyed, because run() still uses its descriptor.
    stop();
}

void SerialInstrument::send(const std::string& bytes) {
    writeAll(pty_.master(), bytes);
}

void SerialInstrument::run() {
    // Lives across reads, so a command split over two chunks can be completed.
    std::string pending;
    for (;;) {
        pollfd p[2] = {{pty_.master(), POLLIN, 0}, {wakeFd(), POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        char chunk[4096];
        const ssize_t n = ::read(pty_.master(), chunk, sizeof chunk);
        if (n <= 0) continue;
        take(pending, chunk, static_cast<size_t>(n),
             [this](const std::string& b) { writeAll(pty_.master(), b); });
    }
}

void mapSerialPort(int port, const std::string& device) {
    os::regSetString(HKEY_LOCAL_MACHINE, std::u16string(kPortLinkSettingsKey) + u"\\SerialPorts",
                     u"COM" + os::utf8ToUtf16(std::to_string(port)), os::utf8ToUtf16(device));
}

}  // namespace kestrola::hw::testing
