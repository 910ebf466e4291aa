#pragma once
// A serial line over a terminal device (termios), and the machine's map
// from "COM<n>" to a device: the registry value
// HKEY_LOCAL_MACHINE\SOFTWARE\Kestrola\PortLink\SerialPorts\COM<n> names the
// device file, by default /dev/ttyS<n-1>. The port object's serial transport
// and the automation control's serial port use these and map their error
// codes to their own.
//
// Error mapping: a call returns 0 on success, else the errno value of the
// system call that failed, with these of its own:
//   ENOENT     the port number names no device (serialDeviceForPort is empty)
//   EBUSY      the line is held by another open (exclusive lock)
//   EINVAL     settings the line cannot take (a speed outside the baud table,
//              data bits other than 5-8)
//   EIO        the device reports an error or hang-up while reading or writing
//   ETIMEDOUT  a write ran past its limit
//   EBADF      the line is not open
// EINTR and EAGAIN are never returned: interrupted or would-block calls are
// repeated within their limit. Nothing throws.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrola::os {

// The device of "COM<port>"; empty when the port number names none (0 or
// below without a setting).
std::string serialDeviceForPort(int32_t port);

// True when `baud` is in the one baud table of the program (50 ... 1000000
// in the standard steps).
bool serialSpeedSupported(int32_t baud);

enum class SerialParity { none, odd, even, mark, space };

struct SerialSettings {
    int32_t baud = 9600;
    int32_t dataBits = 8;
    SerialParity parity = SerialParity::none;
    bool twoStopBits = false;  // one and a half stop bits ask for two here
    // Handshakes; an empty one is left as the device has it.
    std::optional<bool> hardwareHandshake;  // RTS/CTS
    std::optional<bool> xonOutput;          // IXON: the peer may pause our output
    std::optional<bool> xoffInput;          // IXOFF: we may pause the peer
};

class SerialLine {
public:
    // How a second open of the same line is refused: an advisory lock that
    // every open of the device takes (EBUSY for anyone, this process too), or
    // the terminal's exclusive mode (TIOCEXCL: EBUSY at the second open;
    // ignored by devices that have none).
    enum class Exclusive { lock, terminal };

    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    int open(const std::string& device, Exclusive exclusive);
    bool isOpen() const { return m_nFd >= 0; }
    // Raw bytes both ways (no echo, no line editing, no translation), then
    // the speed, framing and handshakes of `settings`.
    int configure(const SerialSettings& settings);
    // Asserts DTR and RTS; lines without modem signals (a pseudo-terminal)
    // are not an error.
    void raiseModemLines();

    // Reads what has arrived, up to `capacity`; with nothing there, waits up
    // to `waitMs` (-1: without limit) for the first arrival. *received 0:
    // nothing came in time.
    int read(void* buffer, size_t capacity, size_t* received, int waitMs);
    // Writes every byte; `timeoutMs` (-1: without limit) bounds the whole write.
    int writeAll(const void* bytes, size_t count, int timeoutMs = -1);
    // Drops what is received and not read, and what is written and not sent.
    int flush();
    // Drops only what is received and not read: bytes written just before
    // still go out.
    int flushInput();
    int close();

private:
    int m_nFd = -1;
};

// A pseudo-terminal pair, the far end of a serial line for simulated
// instruments: a serial line opens devicePath(); the instrument reads and
// writes master(). Both ends start raw. Throws std::runtime_error when the
// system has no pseudo-terminal to give.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& devicePath() const { return m_Path; }
    int master() const { return m_nMaster; }
    // The speed the line's side set last (both sides share one termios), 0
    // when it is none of the baud table's.
    int32_t lineBaud() const;

private:
    int m_nMaster = -1;
    int m_nSlave = -1;  // kept open so the terminal stays up between opens of the line
    std::string m_Path;
};

}  // namespace kestrola::os
