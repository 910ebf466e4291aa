#pragma once
// The floor of a serial round trip: the peer's pseudo-terminal opened raw by
// the benchmark itself, a command written and a reply of known length read
// back, with nothing of the product in between.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrola::bench {

class RawTerminal {
public:
    explicit RawTerminal(const std::string& devicePath)
        : m_nFd(::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios tio{};
        ::tcgetattr(m_nFd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_nFd, TCSANOW, &tio);
    }
    ~RawTerminal() { ::close(m_nFd); }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Writes `command`, then reads until `replyLength` bytes came; false when
    // the write failed.
    bool RoundTrip(std::string_view command, size_t replyLength) {
        if (::write(m_nFd, command.data(), command.size()) < 0) return false;
        size_t got = 0;
        while (got < replyLength) {
            pollfd p{m_nFd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            const ssize_t n = ::read(m_nFd, m_aReply + got, sizeof m_aReply - got);
            if (n > 0) got += static_cast<size_t>(n);
        }
        return true;
    }
    const char* Reply() const { return m_aReply; }

private:
    int m_nFd;
    char m_aReply[64] = {};
};

}  // namespace kestrola::bench
