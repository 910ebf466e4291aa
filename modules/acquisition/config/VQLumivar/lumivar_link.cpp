// The Lumivar link: one exchange per command under the device lock, replies
// read up to their line end (at most 79 bytes) within 500 ms. A port that is
// not open is never replaced by another one: the move fails instead.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lumivar.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_clock.h"

namespace {

constexpr int32_t kTimeoutMs = 500;
constexpr size_t kReplyBytes = 79;
constexpr int32_t kCloseEnoughMw = 3;
constexpr auto kPollPeriod = std::chrono::milliseconds(5000);
constexpr auto kSettleStep = std::chrono::milliseconds(100);

bool Accepted(const std::string& reply) {
    return reply.size() >= 2 && std::toupper(static_cast<unsigned char>(reply[0])) == 'O' &&
           std::toupper(static_cast<unsigned char>(reply[1])) == 'K';
}

// Watts read to whole milliwatts, cut toward zero; no number gives 0, a
// reading beyond the range of a count the range's end.
int32_t Milliwatts(double watts) {
    return VQClampToInt32(watts * 1000.0);
}

}  // namespace

void LumivarDevice::Bind(IVQRoot* root, int32_t key) {
    m_pRoot = root;
    m_nKey = key;
    m_Port.SetRoot(root);
}

CVQVar LumivarDevice::Record(const CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"]["LaserPower"][m_nKey];
}

CVQVar LumivarDevice::Position(const CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Common"]["MotorPos"]["LaserPower"][m_nKey];
}

void LumivarDevice::Report(const char* message, int32_t id, CVQStatus* ctx) {
    m_pRoot->ReportError("Lumivar", 0, message, id, 0, ctx, 0);
}

int32_t LumivarDevice::OpenPort(CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    if (m_Port.IsOpen()) return S_OK;
    const int32_t port = Record(ctx)["Port"];
    if (m_Port.Open(port, "115200,n,8,1", kTimeoutMs) == S_OK) {
        m_bOpenReported = false;
        return S_OK;
    }
    if (!m_bOpenReported) Report("Cannot open COM port.", 166, ctx);
    m_bOpenReported = true;
    return E_FAIL;
}

void LumivarDevice::Query() {
    m_Port.Purge();
    std::string reply;
    if (m_Port.Write("pa?\r\n") == S_OK) m_Port.ReadLine(reply, kReplyBytes);
    m_nLastPower = Milliwatts(std::strtod(reply.c_str(), nullptr));
}

int32_t LumivarDevice::SetPower(int32_t milliwatts, CVQStatus* ctx) {
    const double limit = Record(ctx)["Maxz"].Get(200.0);
    if (milliwatts > limit) {
        char text[96];
        std::snprintf(text, sizeof text, "Laser power %i mW is above the limit of %g mW", milliwatts,
                      limit);
        Report(text, 137, ctx);
        return E_FAIL;
    }
    m_bReady = false;
    std::lock_guard guard(m_Lock);
    int32_t result = S_OK;
    char command[48];
    std::snprintf(command, sizeof command, "p %g\r\n", milliwatts / 1000.0);
    std::string reply;
    m_Port.Purge();
    if (m_Port.Write(command) != S_OK) {
        // A closed or failing port is told at every move, not only when
        // the opening first failed.
        Report("Communication error.", 178, ctx);
        result = E_FAIL;
    } else if (m_Port.ReadLine(reply, kReplyBytes), !Accepted(reply)) {
        Report(reply.empty() ? "Communication error." : reply.c_str(), reply.empty() ? 178 : 137, ctx);
        result = E_FAIL;
    } else {
        Position(ctx) = milliwatts;
        const int32_t delay = Record(ctx)["Delay"];
        if (delay > 0) {
            kestrola::os::Clock& clock = VQProcessClock(m_pRoot, ctx);
            const auto deadline = clock.now() + std::chrono::milliseconds(delay);
            while (!ctx->IsStopped()) {
                const auto now = clock.now();
                if (now >= deadline) break;
                clock.sleepUntil(std::min(deadline, now + kSettleStep));
                Query();
                if (std::abs(m_nLastPower.load() - milliwatts) <= kCloseEnoughMw) break;
            }
        }
    }
    m_bReady = true;
    return result;
}

void LumivarDevice::Poll(CVQStatus* ctx) {
    if (!m_bReady) return;
    kestrola::os::Clock& clock = VQProcessClock(m_pRoot, ctx);
    const auto now = clock.now();
    if (m_bPolled && now < m_NextPoll) return;
    m_bPolled = true;
    m_NextPoll = now + kPollPeriod;
    std::lock_guard guard(m_Lock);
    Query();
}

int32_t LumivarDevice::MotorHook(void* object, intptr_t, intptr_t target, CVQStatus* ctx) {
    auto& device = *static_cast<LumivarDevice*>(object);
    device.OpenPort(ctx);  // a port it cannot open fails the setting below
    return device.SetPower(static_cast<int32_t>(target), ctx);
}

int32_t LumivarDevice::IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    static_cast<LumivarDevice*>(object)->Poll(ctx);
    return 0;
}
