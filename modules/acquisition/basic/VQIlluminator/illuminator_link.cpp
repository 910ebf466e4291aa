// The BX-UCB link. Each move opens the configured port, logs in, selects the
// cube, opens the shutter, logs out and closes the port. A port that does not
// open is never replaced by another device's: the unit then stays silent, and
// after 100 unanswered log-ins the module reports it once and emulates.

#include <cstring>
#include <strings.h>

#include "illuminator.h"

namespace {

constexpr int32_t kAttempts = 100;
constexpr int64_t kRetryPauseMs = 100;
constexpr int32_t kDefaultTimeoutMs = 100;  // a zero time-out would not bound a read
constexpr size_t kReplyBytes = 20;
constexpr const char* kSource = "Illuminator Error";

bool LoggedIn(const std::string& reply) {
    return strcasecmp(reply.c_str(), "1LOG +") == 0;
}

}  // namespace

std::string IlluminatorController::Reply() {
    std::string reply;
    m_Port.ReadLine(reply, kReplyBytes);
    return reply;
}

int32_t IlluminatorController::InitCommunication(CVQStatus* ctx) {
    if (m_bInitialised || m_bEmulation) return 0;
    try {
        const CVQVar device = Instrument().Device(ctx);
        const CVQString settings = device["PortParam"].GetString();
        int32_t timeout = device["PortTimeOut"];
        if (timeout <= 0) timeout = kDefaultTimeoutMs;
        m_Port.Open(device["Port"], settings.c_str(), timeout);  // a failure shows as silence
        m_bInitialised = true;
    } catch (...) {
        Instrument().Root()->ReportError(kSource, 0, "IlluminatorController InitCommunication", 0, 0,
                                         ctx, 0);
        m_bEmulation = true;
    }
    return 0;
}

bool IlluminatorController::Handshake(const char* command) {
    for (int32_t attempt = 1; attempt <= kAttempts; ++attempt) {
        m_Port.Purge();
        m_Port.Write(command);
        if (LoggedIn(Reply())) return true;
        m_Port.Pause(kRetryPauseMs);
    }
    return false;
}

int32_t IlluminatorController::MoveCube(CVQStatus* ctx, int32_t cube) {
    InitCommunication(ctx);
    if (m_bEmulation) return 0;
    auto fail = [&] {
        Instrument().Root()->ReportError(
            kSource, 0,
            "Failed to communicate with the Illuminator controller. Please check your settings. "
            "Switching to emulation mode",
            0, 0, ctx, 0);
        m_bEmulation = true;
    };
    if (!Handshake("1LOG IN\r\n")) fail();
    if (!m_bEmulation) {
        char command[32];
        std::snprintf(command, sizeof command, "1CUBE %i\r\n", cube);
        m_Port.Purge();
        m_Port.Write(command);
        Reply();
        m_Port.Purge();
        m_Port.Write("1SHUTTER OUT\r\n");
        if (!LoggedIn(Reply()) && !Handshake("1LOG OUT\r\n")) fail();
    }
    m_Port.Close();
    m_bInitialised = false;
    return 0;
}
