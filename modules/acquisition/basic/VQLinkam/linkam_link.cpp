// The Linkam link: commands ended by CR, each answer drained up to its CR,
// the status "T" read as 11 bytes. A controller that does not answer is
// reported once and the module falls back to emulation until "Retry
// connection"; a port that does not open is never replaced by another.

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "linkam.h"
#include "sdk/vq_clock.h"

namespace {

// Source and text of the one report that LinkFailure makes.
constexpr const char* kSource = "Linkam Error";
constexpr const char* kLinkFailure =
    "Failed to receive data from the Linkam stage. Please check your settings. Switching to emulation mode";
constexpr int32_t kDrainLimit = 500;

}  // namespace

void CVQStage::Bind(IVQRoot* root, int32_t key) {
    m_pRoot = root;
    m_nKey = key;
    m_Port.SetRoot(root);
}

CVQVar CVQStage::Device(const CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Devices"][m_nKey];
}
CVQVar CVQStage::Params(const CVQStatus* ctx) const {
    return ParamRoot(ctx)["Params"][m_nKey];
}

kestrola::os::Clock& CVQStage::ProgramClock(CVQStatus* ctx) const {
    return VQProcessClock(m_pRoot, ctx);
}

bool CVQStage::Emulated(const CVQStatus* ctx) const {
    // Configuration or a lost link is enough; callers test this before InitCommunication, so
    // emulation opens no port.
    return static_cast<int32_t>(Device(ctx)["Emul"]) != 0 || m_bFallback.load();
}

void CVQStage::LinkFailure(CVQStatus* ctx) {
    // exchange returns the old flag, so of several failures in a row, even on different threads,
    // just the first reports.
    if (!m_bFallback.exchange(true)) m_pRoot->ReportError(kSource, 0, kLinkFailure, 0, 0, ctx, 0);
}

bool CVQStage::ReadByte(uint8_t& byte) {
    return m_Port.ReadByte(byte);
}

int32_t CVQStage::InitCommunication(CVQStatus* ctx) {
    // GetStatus and SendCommand already hold m_Link here, and EmptyBuffer below takes it again, so
    // the mutex must allow the same thread to lock it repeatedly.
    std::lock_guard guard(m_Link);
    const int32_t emul = Device(ctx)["Emul"];
    // Configured emulation clears the fallback, so setting "Emul" back to 0 gives the link another
    // try.
    if (emul == 1) m_bFallback = false;
    if (emul == 0 && !m_bPortTried) {
        const CVQVar device = Device(ctx);
        const CVQString settings = device["PortParam"].GetString();
        m_Port.Open(device["Port"], settings.c_str(), device["PortTimeOut"].Get(7000));
        // Set whatever Open returned: the port is tried once, and a dead one shows up when the
        // drain below gets no byte.
        m_bPortTried = true;
        m_Port.Write("Pa0\r");
        EmptyBuffer(ctx);
    }
    return 0;
}

int32_t CVQStage::SendCommand(CVQStatus* ctx, const char* command) {
    std::lock_guard guard(m_Link);
    if (Emulated(ctx)) return 0;
    InitCommunication(ctx);
    // Purging has to precede the write; afterwards it could discard the answer.
    m_Port.Purge();
    const bool failed = m_Port.Write(command) != S_OK;
    if (failed) LinkFailure(ctx);
    Log(std::string("Sending ") + command + (failed ? " : FAILED" : " : OK"), ctx);
    // The pause follows a failed write too, so the timing does not depend on the outcome.
    VQPause(m_pRoot, Device(ctx)["ComDelay"].Get(200), ctx);
    return 0;
}

int32_t CVQStage::EmptyBuffer(CVQStatus* ctx) {
    std::lock_guard guard(m_Link);
    if (Emulated(ctx)) return 0;
    for (int32_t attempt = 1; attempt <= kDrainLimit; ++attempt) {
        uint8_t byte = 0;
        if (!ReadByte(byte)) {
            LinkFailure(ctx);
            Log("Linkam error, aborting", ctx);
            return E_FAIL;
        }
        if (byte == '\r') {
            // A CR as byte 499 succeeds; as byte 500 it counts as not drained, and the fallback is
            // set without a report.
            if (attempt < kDrainLimit) return 0;
            break;
        }
    }
    m_bFallback = true;
    return E_FAIL;
}

// Returns 0 in emulation and after a failed reading, leaving both outputs unwritten, so callers
// must initialise them.
int32_t CVQStage::GetStatus(CVQStatus* ctx, int32_t* error, float* temperature) {
    std::lock_guard guard(m_Link);
    if (Emulated(ctx)) return 0;
    InitCommunication(ctx);
    m_Port.Purge();
    uint8_t reply[11] = {};
    bool ok = m_Port.Write("T\r") == S_OK;
    // The first missing byte ends the loop, so silence costs one timeout, not eleven.
    for (size_t i = 0; ok && i < sizeof reply; ++i) ok = ReadByte(reply[i]);
    // A temperature that is not four hexadecimal digits is a garbled line,
    // not a reading.
    for (size_t i = 6; ok && i < 10; ++i) ok = std::isxdigit(reply[i]) != 0;
    if (!ok) {
        LinkFailure(ctx);
        return 0;
    }
    const int32_t status = reply[0];
    // The low six bits are errors: 0xA0 gives 0x20, 0xC0 gives 0.
    const int32_t bits = reply[1] & 0x3F;
    if (error) *error = bits;
    char digits[5] = {static_cast<char>(reply[6]), static_cast<char>(reply[7]), static_cast<char>(reply[8]),
                      static_cast<char>(reply[9]), 0};
    // Four hex digits are a signed 16-bit count of tenths: "FF38" is 65336, which becomes -200, or
    // -20.0 degrees.
    const auto value = static_cast<int16_t>(static_cast<uint16_t>(std::strtoul(digits, nullptr, 16)));
    const double t = value + 0.0000001;
    if (temperature) *temperature = static_cast<float>(t);
    // Reached by valid replies only, so a failed one keeps the last measured temperature.
    m_dCurrent = t;
    char line[80];
    std::snprintf(line, sizeof line, "GetStatus : temp : %g err : %i", t / 10, bits);
    Log(line, ctx);
    return bits != 0 ? -1 : status;
}
