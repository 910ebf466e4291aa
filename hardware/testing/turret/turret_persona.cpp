#include "hardware/testing/turret/turret_persona.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "hardware/testing/serial_instrument.h"

namespace kestrola::hw::testing {

TurretPersona::TurretPersona() : pty_(std::make_unique<os::PseudoTerminal>()) {
    path_ = pty_->devicePath();
    if (::pipe(wake_) != 0) throw std::runtime_error("no pipe");
    thread_ = std::thread([this] { run(); });
}

TurretPersona::~TurretPersona() {
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TurretPersona::mapToPort(int port) const {
    mapSerialPort(port, path_);
}

std::string TurretPersona::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool TurretPersona::waitForReceived(const std::string& tail, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string all = received();
        if (all.size() >= tail.size() && all.compare(all.size() - tail.size(), tail.size(), tail) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void TurretPersona::hangUpAfter(const std::string& line) {
    std::lock_guard lock(mutex_);
    hangUp_ = line;
}

std::string TurretPersona::framing() const {
    std::lock_guard lock(mutex_);
    return framing_;
}

void TurretPersona::run() {
    for (;;) {
        int master = -1;
        {
            std::lock_guard lock(mutex_);
            if (pty_) master = pty_->master();
        }
        pollfd p[2] = {{master, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, master < 0 ? 0 : 2, master < 0 ? 0 : 1000) < 0) continue;
        if (master < 0) {
            pollfd w{wake_[0], POLLIN, 0};
            ::poll(&w, 1, 1000);
            if (w.revents) return;
            continue;
        }
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        char chunk[256];
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        std::lock_guard lock(mutex_);
        termios t{};
        if (::tcgetattr(master, &t) == 0) {
            const char parity = !(t.c_cflag & PARENB) ? 'n' : (t.c_cflag & PARODD) ? 'o' : 'e';
            framing_ = std::to_string(pty_->lineBaud()) + "," + parity + ",8," +
                       ((t.c_cflag & CSTOPB) ? "2" : "1");
        }
        for (ssize_t i = 0; i < n; ++i) {
            received_.push_back(chunk[i]);
            line_.push_back(chunk[i]);
            if (line_.size() < 2 || line_.compare(line_.size() - 2, 2, "\r\n") != 0) continue;
            const std::string done = line_.substr(0, line_.size() - 2);
            line_.clear();
            if (!hangUp_.empty() && done == hangUp_) {
                pty_.reset();  // the port's next write meets a hung-up line
                break;
            }
            [[maybe_unused]] const ssize_t w = ::write(master, "OK\r\n", 4);
        }
    }
}

}  // namespace kestrola::hw::testing
