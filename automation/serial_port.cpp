/*
 * Opens a serial device, checks and applies a settings text, and moves bytes within a time-out.
 * Open keeps the time-out that later Read and Write calls work with, so it has to come before
 * them; Read makes up for a closed port by opening the default one through EnsureOpen. The device
 * name comes from a process-wide override when one is set, else from the port number. That
 * override is consulted at each Open, so changing it leaves a line that is already open alone.
 */
#include "automation/serial_port.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/com/hresult.h"
#include "platform/os/serial_line.h"

namespace VQAUTOMATIONLib {

namespace {

using kestrola::os::SerialParity;
using kestrola::os::SerialSettings;

std::mutex g_overrideLock;
std::string g_deviceOverride;

// "9600,n,8,1": speed, parity, data bits, stop bits; false for a text the
// line cannot take.
bool ParseSettings(const std::string& text, SerialSettings* settings) {
    std::string fields[4];
    size_t f = 0;
    for (char c : text) {
        if (c == ',') {
            // A fourth comma would start a fifth field, so "9600,n,8,1," is refused.
            if (++f >= 4) return false;
        } else if (c != ' ') {
            // Spaces are dropped wherever they stand: "9600, n" equals "9600,n".
            fields[f] += c;
        }
    }
    if (fields[0].empty()) return false;
    char* end = nullptr;
    const long baud = std::strtol(fields[0].c_str(), &end, 10);
    // A character left after the number, as in "9600x", fails here before the range is looked at.
    if (*end || baud < 300 || baud > 230400 ||
        !kestrola::os::serialSpeedSupported(static_cast<int32_t>(baud)))
        return false;
    settings->baud = static_cast<int32_t>(baud);
    // Only the first letter counts, in either case, so "Even" and "e" mean the same.
    const char parity = fields[1].empty() ? 'n' : static_cast<char>(std::tolower(fields[1][0]));
    if (parity == 'e')
        settings->parity = SerialParity::even;
    else if (parity == 'o')
        settings->parity = SerialParity::odd;
    else if (parity != 'n')
        return false;
    // Text that is no number becomes 0 and fails the range check below.
    settings->dataBits = fields[2].empty() ? 8 : std::atoi(fields[2].c_str());
    if (settings->dataBits < 5 || settings->dataBits > 8) return false;
    const std::string& stop = fields[3];
    if (stop == "2" || stop == "1.5")
        settings->twoStopBits = true;
    else if (!stop.empty() && stop != "1")
        return false;
    // Output is never paused by the peer's XOFF; the other handshakes stay.
    settings->xonOutput = false;
    return true;
}

int LeftMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already passed gives 0 rather than a negative wait.
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

}  // namespace

void CVQRS232::SetDeviceOverrideForTests(const std::string& device) {
    std::lock_guard guard(g_overrideLock);
    g_deviceOverride = device;
}

int32_t CVQRS232::Open(int32_t port, const std::string& settings, int32_t timeoutMs) {
    Close();
    std::string device;
    {
        std::lock_guard guard(g_overrideLock);
        device = g_deviceOverride;
    }
    if (device.empty()) device = kestrola::os::serialDeviceForPort(port + 1);
    // Exclusive: a second instance cannot open the port the first holds.
    if (m_Line.open(device, kestrola::os::SerialLine::Exclusive::terminal) != 0) return E_FAIL;
    m_nTimeoutMs = timeoutMs > 0 ? timeoutMs : 0;
    SerialSettings parsed;
    if (!ParseSettings(settings, &parsed) || m_Line.configure(parsed) != 0) return E_FAIL;
    return 0;
}

int32_t CVQRS232::EnsureOpen() {
    if (!IsOpen()) Open(kDefaultPort, kDefaultSettings, kDefaultTimeoutMs);
    return IsOpen() ? 1 : 0;
}

int32_t CVQRS232::Read(char* buffer, int32_t count) {
    if (!EnsureOpen()) return 0;
    if (count <= 0) return 0;
    // One deadline covers the whole loop: with 500 ms, a first piece after 200 ms leaves 300 ms
    // for the rest.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
    int32_t got = 0;
    while (got < count) {
        size_t n = 0;
        if (m_Line.read(buffer + got, static_cast<size_t>(count - got), &n, LeftMs(deadline)) != 0)
            return E_FAIL;
        // No bytes and no error ends the loop, and what came so far is still a good result.
        if (n == 0) break;
        got += static_cast<int32_t>(n);
    }
    // Line ends are zeroed in place and nothing is moved: "OK\r\n" becomes 'O', 'K', 0, 0 and the
    // answer is 2, though four bytes were filled.
    int32_t ordinary = 0;
    for (int32_t i = 0; i < got; ++i) {
        if (buffer[i] == '\r' || buffer[i] == '\n' || buffer[i] == 0)
            buffer[i] = 0;
        else
            ++ordinary;
    }
    return ordinary;
}

int32_t CVQRS232::Write(const std::string& bytes) {
    return m_Line.writeAll(bytes.data(), bytes.size(), m_nTimeoutMs) == 0 ? 0 : -1;
}

void CVQRS232::Close() {
    m_Line.close();
}

}  // namespace VQAUTOMATIONLib
