#pragma once
// CVQRS232: a serial port of a device module, as Win32's COM ports are
// opened: "COMn" (or "\\.\COMn", the same device) through the machine's
// serial-port map (platform/os/serial_line.h), a line definition such as
// "19200,n,8,1" or "baud=19200 parity=N data=8 stop=1", and read and write
// time-outs. Waits for replies go through the program's clock, so a silent
// instrument costs a test no real time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/clock.h"
#include "platform/os/serial_line.h"
#include "sdk/vq_root.h"

// Parses a line definition; false when it names no speed or framing the line can take.
bool ParseLineSettings(const std::string& text, kestrola::os::SerialSettings& settings);
// The COM number of "COMn" or "\\.\COMn", 0 when the name is neither.
int32_t ComNumber(const std::string& name);

class CVQRS232 {
public:
    // Which step of opening failed.
    enum OpenResult { kOpened = 0, kNoDevice, kTimeouts, kSettings };

    CVQRS232() = default;
    ~CVQRS232() { Close(); }
    CVQRS232(const CVQRS232&) = delete;
    CVQRS232& operator=(const CVQRS232&) = delete;

    void SetRoot(IVQRoot* root) { m_pRoot = root; }
    // Opens "COM<portIndex + 1>": S_OK, or E_FAIL at the first failing step.
    int32_t Open(int32_t portIndex, const char* settings, int32_t timeoutMs);
    // The same by name ("COM3", "\\.\COM9"), saying which step failed.
    OpenResult OpenNamed(const std::string& name, const char* settings, int32_t timeoutMs);
    bool IsOpen() const { return m_Line.isOpen(); }
    void Close();

    // Writes every byte within the time-out: S_OK or E_FAIL.
    int32_t Write(const void* bytes, size_t count);
    int32_t Write(const std::string& text) { return Write(text.data(), text.size()); }
    // One byte within the read time-out; false when none came.
    bool ReadByte(uint8_t& byte);
    // One reply: bytes are read up to `terminator` (or `maxBytes` of them, or
    // the read time-out, counted once for the whole reply); the reply is the
    // text before the first line end (CR, LF or NUL). The number of bytes
    // kept; -1 when the port is not open (nothing is read).
    int32_t ReadLine(std::string& reply, size_t maxBytes, char terminator = '\n');
    // Drops what was received and not read.
    void Purge();
    // A pause on the program's clock.
    void Pause(int64_t ms) const;

private:
    // One byte that arrives before `deadline` on the program's clock.
    bool ReadByteBefore(uint8_t& byte, kestrola::os::Clock::time_point deadline);

    IVQRoot* m_pRoot = nullptr;
    kestrola::os::SerialLine m_Line;
    int32_t m_nTimeoutMs = 500;
    std::string m_Pending;  // received, not yet read
    bool m_bAnswerOwed = false;  // written to, and the peer not found silent since
    bool m_bPeerSilent = false;  // its last owed answer did not come
};
