#include "hardware/testing/ordavex/ordavex_persona.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "hardware/testing/serial_instrument.h"

namespace kestrola::hw::testing {

OrdavexPersona::OrdavexPersona(char ready) : ready_(ready) {
    if (::pipe(wake_) != 0) throw std::runtime_error("no pipe");
    thread_ = std::thread([this] { run(); });
}

OrdavexPersona::~OrdavexPersona() {
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void OrdavexPersona::mapToPort(int port) const {
    mapSerialPort(port, pty_.devicePath());
}

void OrdavexPersona::setResult(const std::string& line) {
    std::lock_guard lock(mutex_);
    result_ = line;
}

void OrdavexPersona::setIdentityAnswers(const std::string& answers) {
    std::lock_guard lock(mutex_);
    identity_ = answers.empty() ? "=" : answers;
    identityShakes_ = 0;
}

void OrdavexPersona::setStartAnswer(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    start_ = bytes;
}

std::string OrdavexPersona::framing() const {
    termios t{};
    if (::tcgetattr(pty_.master(), &t) != 0) return {};
    const char parity = !(t.c_cflag & PARENB) ? 'n' : (t.c_cflag & PARODD) ? 'o' : 'e';
    const tcflag_t size = t.c_cflag & CSIZE;
    const int bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    return std::to_string(pty_.lineBaud()) + "," + parity + "," + std::to_string(bits) + "," +
           ((t.c_cflag & CSTOPB) ? "2" : "1");
}

std::vector<std::string> OrdavexPersona::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

bool OrdavexPersona::waitForCommand(const std::string& command, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return noted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::find(commands_.begin(), commands_.end(), command) != commands_.end();
    });
}

size_t OrdavexPersona::count(const std::string& command) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count(commands_.begin(), commands_.end(), command));
}

bool OrdavexPersona::waitForCount(const std::string& command, size_t times, int timeoutMs,
                                  const std::function<bool()>& stop) const {
    std::unique_lock lock(mutex_);
    return noted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count(commands_.begin(), commands_.end(), command)) >= times ||
               (stop && stop());
    });
}

void OrdavexPersona::wake() const {
    std::lock_guard lock(mutex_);
    noted_.notify_all();
}

void OrdavexPersona::answer(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(pty_.master(), bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void OrdavexPersona::finish(const std::string& command) {
    std::string result, start;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
        noted_.notify_all();
        result = result_;
        start = start_;
    }
    if (command == "O2000") {
        answer(start);
    } else if (command == "Q" && busy_.load()) {
        answer("q");
    } else if (command == "T0" || command == "T1") {
        answer("k" + result + "\r");
    } else {
        answer("k");
    }
}

void OrdavexPersona::take(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (pending_.empty() && (byte == 0xF8 || byte == 0xDE || byte == 0x20 || byte == 0xF7)) {
        char name[8];
        std::snprintf(name, sizeof name, "<%02X>", byte);
        char identity = '=';
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(name);
            noted_.notify_all();
            if (byte == 0xF7)
                identity = identity_[std::min(identityShakes_++, identity_.size() - 1)];
        }
        if (byte == 0x20 && ready_) answer(std::string(1, ready_));
        if (byte == 0xF7) answer(std::string(1, identity));
        return;
    }
    if (c == '\r' || c == '\0') {
        if (!pending_.empty()) finish(pending_);
        pending_.clear();
        return;
    }
    pending_.push_back(c);
    // "m<n>" and "Q" carry no carriage return.
    if ((pending_.size() == 2 && pending_[0] == 'm') || pending_ == "Q") {
        finish(pending_);
        pending_.clear();
    }
}

void OrdavexPersona::run() {
    for (;;) {
        pollfd p[2] = {{pty_.master(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0) continue;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        char chunk[256];
        const ssize_t n = ::read(pty_.master(), chunk, sizeof chunk);
        for (ssize_t i = 0; i < n; ++i) take(chunk[i]);
    }
}

}  // namespace kestrola::hw::testing
