#include "modules/acquisition/shared/rs232.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "sdk/vq_clock.h"

namespace {

// Between looks at the line; a test clock with a real pause gives the peer real time here.
constexpr auto kPollStep = std::chrono::milliseconds(10);
// Each look first waits this long on the line itself, so a prompt reply is
// taken as it arrives rather than at the next step of the clock.
constexpr int kRealWaitMs = 2;
// While an answer is owed (bytes went out to a peer that answered its last
// command), a look waits up to this long instead: a peer that answers at
// once is taken when it answers, however loaded the machine, so a test
// clock counts no poll step for it. A look that finds nothing ends the
// owing and marks the peer silent; a silent peer is given the short wait
// until it answers again, so a run of unanswered commands costs this once.
constexpr int kAnswerWaitMs = 250;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ParseParity(const std::string& p, kestrola::os::SerialParity& parity) {
    using kestrola::os::SerialParity;
    if (p == "n") parity = SerialParity::none;
    else if (p == "o") parity = SerialParity::odd;
    else if (p == "e") parity = SerialParity::even;
    else if (p == "m") parity = SerialParity::mark;
    else if (p == "s") parity = SerialParity::space;
    else return false;
    return true;
}

}  // namespace

bool ParseLineSettings(const std::string& text, kestrola::os::SerialSettings& settings) {
    std::string t = Lower(text);
    std::string baud, parity = "n", data = "8", stop = "1";
    if (t.find('=') != std::string::npos) {
        std::istringstream words(t);
        for (std::string word; words >> word;) {
            const size_t eq = word.find('=');
            if (eq == std::string::npos) return false;
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "baud") baud = value;
            else if (key == "parity") parity = value;
            else if (key == "data") data = value;
            else if (key == "stop") stop = value;
        }
    } else {
        std::replace(t.begin(), t.end(), ',', ' ');
        std::istringstream fields(t);
        fields >> baud >> parity >> data >> stop;
    }
    char* end = nullptr;
    const long speed = std::strtol(baud.c_str(), &end, 10);
    if (baud.empty() || *end || !kestrola::os::serialSpeedSupported(static_cast<int32_t>(speed)))
        return false;
    const long bits = std::strtol(data.c_str(), &end, 10);
    if (*end || bits < 5 || bits > 8) return false;
    if (!ParseParity(parity.substr(0, 1), settings.parity)) return false;
    if (stop != "1" && stop != "1.5" && stop != "2") return false;
    settings.baud = static_cast<int32_t>(speed);
    settings.dataBits = static_cast<int32_t>(bits);
    settings.twoStopBits = stop != "1";
    return true;
}

int32_t ComNumber(const std::string& name) {
    std::string n = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
    if (Lower(n.substr(0, 3)) != "com" || n.size() < 4) return 0;
    char* end = nullptr;
    const long number = std::strtol(n.c_str() + 3, &end, 10);
    return *end || number <= 0 || number > INT32_MAX ? 0 : static_cast<int32_t>(number);
}

int32_t CVQRS232::Open(int32_t portIndex, const char* settings, int32_t timeoutMs) {
    // In 64 bits: a stored index at the top of the range names no port, and does not overflow.
    return OpenNamed("COM" + std::to_string(int64_t{portIndex} + 1), settings, timeoutMs) == kOpened ? S_OK
                                                                                            : E_FAIL;
}

CVQRS232::OpenResult CVQRS232::OpenNamed(const std::string& name, const char* settings,
                                         int32_t timeoutMs) {
    Close();
    const std::string device = kestrola::os::serialDeviceForPort(ComNumber(name));
    if (device.empty() ||
        m_Line.open(device, kestrola::os::SerialLine::Exclusive::lock) != 0)
        return kNoDevice;
    if (timeoutMs < 0) {
        Close();
        return kTimeouts;
    }
    m_nTimeoutMs = timeoutMs;
    kestrola::os::SerialSettings line;
    if (!settings || !ParseLineSettings(settings, line) || m_Line.configure(line) != 0) {
        Close();
        return kSettings;
    }
    return kOpened;
}

void CVQRS232::Close() {
    if (m_Line.isOpen()) m_Line.close();
    m_Pending.clear();
}

int32_t CVQRS232::Write(const void* bytes, size_t count) {
    if (!m_Line.isOpen()) return E_FAIL;
    m_bAnswerOwed = !m_bPeerSilent;
    return m_Line.writeAll(bytes, count, m_nTimeoutMs) == 0 ? S_OK : E_FAIL;
}

bool CVQRS232::ReadByte(uint8_t& byte) {
    if (!m_Line.isOpen()) return false;
    return ReadByteBefore(byte, VQProcessClock(m_pRoot).now() + std::chrono::milliseconds(m_nTimeoutMs));
}

bool CVQRS232::ReadByteBefore(uint8_t& byte, kestrola::os::Clock::time_point deadline) {
    kestrola::os::Clock& clock = VQProcessClock(m_pRoot);
    for (;;) {
        char chunk[128];
        size_t got = 0;
        const auto look = clock.now();
        if (m_Pending.empty()) {
            const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - look).count();
            const int wait = m_bAnswerOwed ? static_cast<int>(std::clamp<int64_t>(left, kRealWaitMs, kAnswerWaitMs))
                                           : kRealWaitMs;
            if (m_Line.read(chunk, sizeof chunk, &got, wait) == 0 && got > 0) {
                m_Pending.append(chunk, got);
                m_bPeerSilent = false;
            } else if (m_bAnswerOwed) {
                m_bAnswerOwed = false;
                m_bPeerSilent = true;
            }
        }
        if (!m_Pending.empty()) {
            byte = static_cast<uint8_t>(m_Pending.front());
            m_Pending.erase(0, 1);
            return true;
        }
        if (clock.now() >= deadline) return false;
        clock.sleepUntil(look + kPollStep);
    }
}

int32_t CVQRS232::ReadLine(std::string& reply, size_t maxBytes, char terminator) {
    reply.clear();
    if (!m_Line.isOpen()) return -1;
    // One time-out for the whole reply: a reply still coming in when it
    // passes ends there, however closely its bytes follow each other.
    const auto deadline = VQProcessClock(m_pRoot).now() + std::chrono::milliseconds(m_nTimeoutMs);
    // The reply ends at its first line end (CR, LF or NUL); the bytes after
    // it, up to the terminator, are read and dropped.
    bool ended = false;
    for (size_t n = 0; n < maxBytes; ++n) {
        uint8_t byte = 0;
        if (!ReadByteBefore(byte, deadline)) break;
        if (byte == '\r' || byte == '\n' || byte == 0) ended = true;
        else if (!ended) reply.push_back(static_cast<char>(byte));
        if (static_cast<char>(byte) == terminator) break;
    }
    return static_cast<int32_t>(reply.size());
}

void CVQRS232::Purge() {
    m_Pending.clear();
    if (m_Line.isOpen()) m_Line.flushInput();
}

void CVQRS232::Pause(int64_t ms) const {
    VQPause(m_pRoot, ms);
}
