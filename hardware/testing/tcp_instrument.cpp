/*
 * Serves scripted replies over loopback TCP from a single thread. run() accepts a client and
 * serve() stays with it until it hangs up, the script asks for a hang-up or wakeFd() fires;
 * further clients wait in the listen queue meanwhile.
 */
#include "hardware/testing/tcp_instrument.h"

#include <poll.h>

#include <cerrno>
#include <stdexcept>

namespace kestrola::hw::testing {

TcpInstrument::TcpInstrument(std::vector<ScriptLine> script) : InstrumentBase(std::move(script)) {
    // Port 0 lets the system pick a free port, which is read back before the thread starts.
    if (listener_.listen("127.0.0.1", 0, 4) != 0) throw std::runtime_error("no loopback listener");
    port_ = listener_.port();
    start([this] { run(); });
}

TcpInstrument::~TcpInstrument() {
    stop();
}

std::string TcpInstrument::connection() const {
    return "127.0.0.1," + std::to_string(port_);
}

void TcpInstrument::run() {
    for (;;) {
        pollfd p[2] = {{listener_.fd(), POLLIN, 0}, {wakeFd(), POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
        // After a wake-up inside serve(), this check ends the outer loop as well.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        os::TcpSocket client;
        if (listener_.accept(&client) != 0) continue;
        ++connections_;
        serve(client);
    }
}

void TcpInstrument::serve(os::TcpSocket& client) {
    std::string pending;
    for (;;) {
        pollfd p[2] = {{client.fd(), POLLIN, 0}, {wakeFd(), POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        // POLLHUP must reach receive() too, or a closed connection would keep the loop spinning.
        if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
        char chunk[4096];
        size_t n = 0;
        if (client.receive(chunk, sizeof chunk, &n, 0) != 0 || n == 0) return;  // hung up
        const bool hangUp = take(pending, chunk, n, [&client](const std::string& b) {
            (void)client.sendAll(b.data(), b.size());
        });
        if (hangUp) return;
    }
}

}  // namespace kestrola::hw::testing
