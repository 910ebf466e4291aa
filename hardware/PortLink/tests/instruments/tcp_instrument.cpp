#include "hardware/PortLink/tests/instruments/tcp_instrument.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kestrola::hw::testing {

TcpInstrument::TcpInstrument(std::vector<ScriptLine> script) : InstrumentBase(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        ::listen(listener_, 4) ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length))
        throw std::runtime_error("no loopback listener");
    port_ = ntohs(address.sin_port);
    start([this] { run(); });
}

TcpInstrument::~TcpInstrument() {
    stop();
    ::close(listener_);
}

std::string TcpInstrument::connection() const {
    return "127.0.0.1," + std::to_string(port_);
}

void TcpInstrument::run() {
    for (;;) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {wakeFd(), POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++connections_;
        serve(client);
        ::close(client);
    }
}

void TcpInstrument::serve(int client) {
    std::string pending;
    for (;;) {
        pollfd p[2] = {{client, POLLIN, 0}, {wakeFd(), POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
        char chunk[4096];
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) return;  // the port hung up
        const bool hangUp =
            take(pending, chunk, static_cast<size_t>(n), [client](const std::string& b) {
                (void)::send(client, b.data(), b.size(), MSG_NOSIGNAL);
            });
        if (hangUp) return;
    }
}

}  // namespace kestrola::hw::testing
