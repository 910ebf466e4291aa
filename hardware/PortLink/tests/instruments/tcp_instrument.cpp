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

TcpInstrument::TcpInstrument(std::vector<ScriptLine> script) : script_(std::move(script)) {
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
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    thread_ = std::thread([this] { run(); });
}

TcpInstrument::~TcpInstrument() {
    const char stop = 1;
    (void)::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(listener_);
}

std::string TcpInstrument::connection() const {
    return "127.0.0.1," + std::to_string(port_);
}

std::string TcpInstrument::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool TcpInstrument::waitForReceived(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return received_.size() >= n; });
}

void TcpInstrument::run() {
    for (;;) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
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
        pollfd p[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
        char chunk[4096];
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) return;  // the port hung up
        {
            std::lock_guard lock(mutex_);
            received_.append(chunk, static_cast<size_t>(n));
        }
        arrived_.notify_all();
        pending.append(chunk, static_cast<size_t>(n));
        for (int line; (line = nextCommand(script_, pending)) >= 0;) {
            for (const ReplyPiece& piece : script_[line].reply) {
                if (piece.delay.count() > 0) std::this_thread::sleep_for(piece.delay);
                (void)::send(client, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
            }
            if (script_[line].closeAfter) return;
        }
    }
}

}  // namespace kestrola::hw::testing
