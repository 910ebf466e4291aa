#include "hardware/testing/pty_peer.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "hardware/testing/serial_instrument.h"

namespace kestrola::hw::testing {

PtyPeer::PtyPeer() : pty_(std::make_unique<os::PseudoTerminal>()), path_(pty_->devicePath()) {
    if (::pipe(wake_) != 0) throw std::runtime_error("no pipe");
}

PtyPeer::~PtyPeer() {
    stop();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void PtyPeer::start() {
    thread_ = std::thread([this] { run(); });
}

void PtyPeer::stop() {
    if (!thread_.joinable()) return;
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &wake, 1);
    thread_.join();
}

void PtyPeer::mapToPort(int port) const {
    mapSerialPort(port, path_);
}

std::vector<std::string> PtyPeer::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void PtyPeer::clearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

bool PtyPeer::waitForCommand(const std::string& command, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return noted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::find(commands_.begin(), commands_.end(), command) != commands_.end();
    });
}

bool PtyPeer::waitForCommands(size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return noted_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return commands_.size() >= count; });
}

std::string PtyPeer::framing() const {
    std::lock_guard lock(mutex_);
    return framing_;
}

void PtyPeer::noteFraming() {
    termios t{};
    if (::tcgetattr(master(), &t) != 0) return;
    const char parity = !(t.c_cflag & PARENB) ? 'n' : (t.c_cflag & PARODD) ? 'o' : 'e';
    framing_ = std::to_string(lineBaud()) + "," + parity + ",8," + ((t.c_cflag & CSTOPB) ? "2" : "1");
}

void PtyPeer::takeCrLfLines(const char* bytes, size_t n, const std::function<void(const std::string&)>& line) {
    partialLine_.append(bytes, n);
    for (size_t end; (end = partialLine_.find("\r\n")) != std::string::npos;) {
        const std::string text = partialLine_.substr(0, end);
        partialLine_.erase(0, end + 2);
        note(text);
        line(text);
    }
}

void PtyPeer::reply(const std::string& bytes) {
    if (const int64_t delay = replyDelayMs_.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    size_t done = 0;
    while (pty_ && done < bytes.size()) {
        const ssize_t n = ::write(pty_->master(), bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void PtyPeer::hangUp() {
    pty_.reset();
}

void PtyPeer::run() {
    for (;;) {
        int fd = -1;
        {
            std::lock_guard lock(mutex_);
            fd = master();
        }
        pollfd p[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(p, fd < 0 ? 1 : 2, 1000) < 0) continue;
        if (p[0].revents) return;
        if (fd < 0 || !(p[1].revents & POLLIN)) continue;
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) continue;
        std::lock_guard lock(mutex_);
        received(chunk, static_cast<size_t>(n));
    }
}

}  // namespace kestrola::hw::testing
