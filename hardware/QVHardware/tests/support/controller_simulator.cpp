/*
 * A worker thread waits on the pseudo-terminal's master side and hands each byte it reads to
 * answer(), which replies at once. The partly received command and the boot state are touched by
 * that thread alone once it runs, while the understood bytes are shared under the lock. A pipe
 * serves to end the wait.
 */
#include "hardware/QVHardware/tests/support/controller_simulator.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace qvhardware_testing {

ControllerSimulator::ControllerSimulator(int baud, std::string identity, bool booted)
    : baud_(baud), identity_(std::move(identity)), booted_(booted) {
    if (pipe(wake_) != 0) throw std::runtime_error("no wake-up pipe");
    // Started last, because run() polls the pipe at once; a throw above leaves no thread to join.
    thread_ = std::thread([this] { run(); });
}

ControllerSimulator::~ControllerSimulator() {
    const char stop = 0;
    (void)!write(wake_[1], &stop, 1);
    thread_.join();
    // Closed only after the join, since run() polls wake_[0] until it returns.
    for (int fd : {wake_[0], wake_[1]}) close(fd);
}

std::string ControllerSimulator::understood() const {
    std::lock_guard guard(lock_);
    return understood_;
}

void ControllerSimulator::answer(char byte) {
    auto send = [&](const std::string& bytes) {
        (void)!write(pty_.master(), bytes.data(), bytes.size());
    };
    // The pseudo-terminal's two sides share one termios: the port's rate.
    if (pty_.lineBaud() != baud_) {
        ++garbage_;
        send("~");
        return;
    }
    {
        std::lock_guard guard(lock_);
        understood_.push_back(byte);
    }
    const unsigned char b = static_cast<unsigned char>(byte);
    if (b == 0) {
        // Reached on the terminating null: "O2000" and a null give '*', and a following space then
        // gets 'F'.
        if (pending_ == "O2000") {
            booted_ = true;
            send("*");
        }
        pending_.clear();
    } else if (pending_.empty() && byte == ' ') {
        send(booted_ ? "F" : "B");
    } else if (pending_.empty() && byte == 'z') {
        send("o" + identity_ + "\r");
    } else if (b == 0xF7) {
        send("=");
    } else if (b == 0xF8 || b == 0xDE || byte == '\r') {
        pending_.clear();
    } else {
        pending_.push_back(byte);
    }
}

void ControllerSimulator::run() {
    for (;;) {
        pollfd fds[2] = {{pty_.master(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // Checked before the serial side, so a stop request wins over input still waiting.
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            char buffer[64];
            const ssize_t n = read(pty_.master(), buffer, sizeof buffer);
            // A failed read gives n = -1 and the loop body does not run.
            for (ssize_t i = 0; i < n; ++i) answer(buffer[i]);
        } else if (fds[0].revents) {
            // The port side closed between opens; wait for it to come back.
            usleep(1000);
        }
    }
}

}  // namespace qvhardware_testing
