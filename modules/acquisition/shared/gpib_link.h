#pragma once
// CVQGPIB: one GPIB instrument of a module, through the NI-488.2 language
// interface "GPIB-32" (GPIB-32.so or libGPIB-32.so, looked up in the driver
// folder of the settings, HKEY_LOCAL_MACHINE\SOFTWARE\Kestrola\PortLink
// \DriverFolder, then the install tree, then by the loader), loaded at the
// first call. Without the library ibfind finds nothing and every write fails.
//
// Every write and every read is preceded by a 100 ms pause, on the
// program's clock. The link holds a lock for callers that make one exchange
// of several writes and reads (Pass()): readings come from the sequencer's
// thread, panel commands from widget-call threads.

#include <cstdint>
#include <mutex>
#include <string>

#include "sdk/vq_root.h"

class CVQGPIB {
public:
    static constexpr int32_t kTimeout30s = 14;  // NI-488.2 time-out code T30s
    static constexpr int32_t kErrBit = 0x8000;  // ibsta ERR

    CVQGPIB() = default;
    virtual ~CVQGPIB() { m_nDevice = -1; }
    CVQGPIB(const CVQGPIB&) = delete;
    CVQGPIB& operator=(const CVQGPIB&) = delete;

    // The root whose clock the pauses use.
    void SetRoot(IVQRoot* root) { m_pRoot = root; }
    IVQRoot* Root() const { return m_pRoot; }

    // ibfind "GPIB<board>", then "Dev<device>"; keeps and answers the second
    // descriptor (negative: failure).
    int32_t Open(int32_t board, int32_t device);
    // Time-out, pause, ibwrt; S_OK, or E_FAIL on a closed link or the ERR bit.
    int32_t Write(const char* text, int32_t length);
    int32_t Write(const std::string& text) {
        return Write(text.c_str(), static_cast<int32_t>(text.size()));
    }
    // The same steps without looking at the status; nothing on a closed link.
    void Send(const std::string& text);
    // Pause, then at most maxBytes; empty on a closed link or a silent device.
    // With `failed`, whether the read ended with the ERR bit or was not made.
    std::string Read(int32_t maxBytes, bool* failed = nullptr);
    // Pause, then exactly up to length bytes of a binary reply into buffer;
    // S_OK, or E_FAIL on a closed link or the ERR bit (a silent device).
    int32_t ReadBytes(char* buffer, int32_t length);
    // The pause before each exchange, in milliseconds, on the program's clock.
    void Pause(int64_t ms) const;

    bool IsOpen() const { return m_nDevice >= 0; }
    // The status word (ibsta) of the last transfer; the ERR bit alone when
    // none could be made (no library, a closed link).
    int32_t Status() const { return m_nStatus; }
    std::unique_lock<std::recursive_mutex> Pass() { return std::unique_lock(m_Lock); }

    int32_t m_nDevice = -1;
    int32_t m_nEmulation = 0;
    int32_t m_nConnected = 0;

private:
    IVQRoot* m_pRoot = nullptr;
    int32_t m_nStatus = kErrBit;
    std::recursive_mutex m_Lock;
};
