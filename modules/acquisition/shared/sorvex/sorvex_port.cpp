/*
 * Carries frames to and from the board over a serial line. Open must succeed first, since Write
 * and ReadAnswer return failure on a closed port. ReadAnswer takes two header bytes, looks up the
 * payload length from the second and reads exactly that many more through ReadBytes, whose
 * time-outs run on the program's clock.
 */
#include "sorvex_port.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "sdk/vq_clock.h"

namespace {

using std::chrono::milliseconds;

constexpr int32_t kBaud = 115200;
constexpr milliseconds kIntervalTimeout{50};
constexpr milliseconds kReadTotalBase{1000};
constexpr int32_t kPerByteMs = 10;
constexpr int32_t kWriteTotalBaseMs = 50;
// A read that finds nothing gives the board this much real time, then lets
// the clock count the rest of the poll step (at once on a test clock).
constexpr int kRealWaitMs = 1;
constexpr milliseconds kPollStep{5};

// "COMn" to its number; 0 for any other name.
int32_t PortNumber(const char* name) {
    const std::string text = name ? name : "";
    // "COM12" gives 12, while "COM" alone is too short and gives 0.
    if (text.size() < 4 || text.compare(0, 3, "COM") != 0) return 0;
    return std::atoi(text.c_str() + 3);
}

}  // namespace

// Counts the bytes after the two-byte header, so an answer with code 0x11 is nine bytes long in
// all. For -1 the length is unknown and ReadAnswer reads no further.
int32_t SorvexPayloadLength(uint8_t code) {
    switch (code) {
    case 0x00: case 0x02: case 0x08: case 0x0A: case 0x0C: case 0x96:
        return 0;
    case 0x04: case 0x06: case 0x09: case 0x0B: case 0x10: case 0x12: case 0x85: case 0x87:
    case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8D: case 0x91: case 0x92: case 0x93:
    case 0x97:
        return 1;
    case 0x01: case 0x05: case 0x07: case 0x0E: case 0x84: case 0x86: case 0x8C:
        return 2;
    case 0x0F:
        return 3;
    case 0x0D:
        return 4;
    case 0x13: case 0x17:
        return 5;
    case 0x11:
        return 7;
    case 0x15:
        return 8;
    case 0x03:
        return 9;
    case 0x90:
        return 10;
    default:
        return -1;
    }
}

CComPort::CComPort(const char* name, IVQRoot* root) : m_pName(name), m_pRoot(root) {}

CComPort::~CComPort() {
    m_Line.close();
}

// The step is set before each stage, so after a return of 0 it names the stage that failed: 1
// opening, 4 settings, 7 purge.
int32_t CComPort::Open(int32_t* step) {
    int32_t local = 0;
    if (!step) step = &local;
    *step = 1;
    const std::string device = kestrola::os::serialDeviceForPort(PortNumber(m_pName));
    m_nOpen = !device.empty() && m_Line.open(device, kestrola::os::SerialLine::Exclusive::lock) == 0;
    if (!m_nOpen) return 0;
    // The queues and the reads of settings and time-outs (steps 2, 3, 5, 6)
    // have nothing to fail on a terminal; writing the settings and the purge do.
    *step = 4;
    kestrola::os::SerialSettings settings;
    settings.baud = kBaud;
    settings.hardwareHandshake = false;
    settings.xonOutput = false;
    settings.xoffInput = false;
    m_nOpen = m_Line.configure(settings) == 0;
    if (!m_nOpen) return 0;
    *step = 7;
    m_nOpen = m_Line.flush() == 0;
    return m_nOpen;
}

bool CComPort::Write(const uint8_t* bytes, size_t count) {
    if (!m_nOpen) return false;
    // The limit grows with the frame: three bytes get 50 + 30 = 80 ms.
    const int limit = kWriteTotalBaseMs + kPerByteMs * static_cast<int>(count);
    return m_Line.writeAll(bytes, count, limit) == 0;
}

void CComPort::PurgeReceive() {
    if (m_nOpen) m_Line.flushInput();
}

// Two limits apply: seven bytes get 1000 + 70 = 1070 ms in total, but once a byte has come, a gap
// of 50 ms ends the read. The result may be short, so callers compare it with the count they asked
// for.
size_t CComPort::ReadBytes(uint8_t* into, size_t count) {
    kestrola::os::Clock& clock = VQProcessClock(m_pRoot);
    const auto deadline =
        clock.now() + kReadTotalBase + milliseconds(kPerByteMs * static_cast<int64_t>(count));
    auto lastByte = clock.now();
    size_t got = 0;
    while (got < count) {
        size_t received = 0;
        if (m_Line.read(into + got, count - got, &received, 0) != 0) break;
        if (received > 0) {
            got += received;
            lastByte = clock.now();
            continue;
        }
        const auto now = clock.now();
        if (now >= deadline || (got > 0 && now - lastByte >= kIntervalTimeout)) break;
        // The last step is cut at the deadline so that the sleep cannot run past it.
        const auto stepEnd = std::min(now + kPollStep, deadline);
        if (m_Line.read(into + got, count - got, &received, kRealWaitMs) != 0) break;
        if (received > 0) {
            got += received;
            lastByte = clock.now();
            continue;
        }
        clock.sleepUntil(stepEnd);
    }
    return got;
}

// The header count separates the failures: 0 means silence, while 2 with a return of 0 means an
// unknown code or a short payload.
int32_t CComPort::ReadAnswer(uint8_t* answer, int32_t* headerCount) {
    int32_t local = 0;
    if (!headerCount) headerCount = &local;
    *headerCount = 0;
    if (!m_nOpen) return 0;
    const size_t header = ReadBytes(answer, 2);
    *headerCount = static_cast<int32_t>(header);
    int32_t complete = 0;
    if (header == 2) {
        const int32_t payload = SorvexPayloadLength(answer[1]);
        if (payload == 0)
            complete = 1;
        else if (payload > 0)
            complete = ReadBytes(answer + 2, static_cast<size_t>(payload)) ==
                       static_cast<size_t>(payload);
    }
    // Runs after a failed read too, so that leftover bytes are not taken for the next answer's
    // header.
    PurgeReceive();
    return complete;
}
