#pragma once
// CVQRS232: the serial port of one control state, over a serial line
// (platform/os/serial_line.h). Port k (from 0) is the device the machine
// settings name for "COM<k+1>" (default /dev/ttyS<k>). Reads and writes end
// after the time-out given at the open, counted over the whole call; every
// failure of the line is E_FAIL (open, read) or -1 (write).

#include <cstdint>
#include <string>

#include "platform/os/serial_line.h"

namespace VQAUTOMATIONLib {

class CVQRS232 {
public:
    // The line a write or read uses when it finds the port closed.
    static constexpr int32_t kDefaultPort = 1;  // COM2
    static constexpr const char* kDefaultSettings = "57600,n,8,1";
    static constexpr int32_t kDefaultTimeoutMs = 500;

    CVQRS232() = default;
    ~CVQRS232() { Close(); }
    CVQRS232(const CVQRS232&) = delete;
    CVQRS232& operator=(const CVQRS232&) = delete;

    // 0, or E_FAIL; a failure after the device was opened leaves it open.
    int32_t Open(int32_t port, const std::string& settings, int32_t timeoutMs);
    // 1 when the port is open afterwards (opening it with the default line).
    int32_t EnsureOpen();
    // Ordinary characters read (CR, LF and NUL become NUL and are not
    // counted), 0 when the port cannot be opened, E_FAIL when the read fails.
    int32_t Read(char* buffer, int32_t count);
    // 0 when every byte went out, -1 otherwise.
    int32_t Write(const std::string& bytes);
    void Close();
    bool IsOpen() const { return m_Line.isOpen(); }

    // The device of "COM<port + 1>"; tests name their own.
    static void SetDeviceOverrideForTests(const std::string& device);

private:
    kestrola::os::SerialLine m_Line;
    int32_t m_nTimeoutMs = 0;
};

}  // namespace VQAUTOMATIONLib
