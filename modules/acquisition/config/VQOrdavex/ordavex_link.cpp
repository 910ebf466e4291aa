// The serial link to the acquisition controller: the choice and opening of
// the port, the start-up handshake and the command-and-reply transaction.

#include <limits>

#include "ordavex.h"

namespace {

constexpr int32_t kTimeoutMs = 500;
constexpr size_t kLineChars = 127;

}  // namespace

void CVQOrdavexDetector::Report(CVQStatus* ctx, int32_t id, const char* message, int32_t code) {
    OrdavexModule().Root()->ReportError("Ordavex", id, message, code, 0, ctx, 0);
}

void CVQOrdavexDetector::ChoosePort(CVQStatus* ctx) {
    const CVQVar device = OrdavexDeviceNode(ctx);
    const int32_t index = (static_cast<int32_t>(device["UserPort"]) & 1)
                              ? static_cast<int32_t>(OrdavexModule().Params(ctx)["Port"])
                              : static_cast<int32_t>(device["Port"]);
    // COM number = index + 1; the largest index the number holds stays that
    // number (a port that is not there) instead of overflowing.
    const int32_t com = index < std::numeric_limits<int32_t>::max() ? index + 1 : index;
    if (com != m_nPort) {
        m_nPort = com;
        m_nState = kClosed;
        m_Port.Close();
    }
}

bool CVQOrdavexDetector::OpenPort(CVQStatus* ctx, int32_t com) {
    m_nState = kFailed;
    m_Port.SetRoot(OrdavexModule().Root());
    // Win32 reaches ports above 8 only by the device-namespace form.
    const std::string name = (com > 8 ? "\\\\.\\COM" : "COM") + std::to_string(com);
    switch (m_Port.OpenNamed(name, "19200,n,8,1", kTimeoutMs)) {
        case CVQRS232::kNoDevice:
            Report(ctx, com, "COM is not available", 112);
            return false;
        case CVQRS232::kTimeouts:
            Report(ctx, com, "Timeout", 123);
            return false;
        case CVQRS232::kSettings:
            Report(ctx, com, "Baudrate", 134);
            return false;
        case CVQRS232::kOpened:
            break;
    }
    if (!Handshake()) {
        m_Port.Close();
        Report(ctx, com, "Initialization fault", 182);
        return false;
    }
    m_nState = kExchanging;
    return true;
}

bool CVQOrdavexDetector::Handshake() {
    for (int attempt = 0; attempt < 3; ++attempt)
        if (HandshakeAttempt()) return true;
    return false;
}

bool CVQOrdavexDetector::HandshakeAttempt() {
    auto sendByte = [this](uint8_t b) { m_Port.Write(&b, 1); };
    m_Port.Purge();
    Pause(200);
    sendByte(0xF8);
    sendByte(0xDE);
    Pause(500);
    bool start = false;
    for (int tries = 0; tries < 4 && !start; ++tries) {
        sendByte(' ');
        Pause(500);
        uint8_t reply = 0;
        if (!ReadByte(reply)) reply = 0;
        if (reply == 'F') return true;
        if (reply == 'B') {
            start = true;
        } else if (reply == '*') {
            Pause(500);
            m_Port.Purge();
            sendByte(0xF7);
            uint8_t answer = 0;
            if (!ReadByte(answer) || answer != '=') return false;
            start = true;
        } else {
            Pause(100);
        }
    }
    if (!start) return false;
    m_Port.Write("O2000", 6);  // with its terminating zero
    Pause(500);
    for (int i = 0; i < 3; ++i) {
        uint8_t b = 0;
        if (ReadByte(b) && b == '*') break;
    }
    Pause(500);
    return true;
}

int32_t CVQOrdavexDetector::SendCommand(bool readLine, const std::string& command) {
    // The reply line of this transaction only: a command that is not written
    // leaves it empty, never the line of the one before.
    if (readLine) m_szBuffer.clear();
    if (!command.empty()) {
        m_Port.Purge();
        if (m_Port.Write(command) != S_OK) return E_FAIL;
    }
    uint8_t status = 0;
    if (!ReadByte(status)) status = 0;
    if (readLine) {
        uint8_t b = 0;
        while (m_szBuffer.size() < kLineChars && ReadByte(b) && b != '\r' && b != 0)
            m_szBuffer.push_back(static_cast<char>(b));
    }
    return status;
}
