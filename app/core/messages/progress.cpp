#include "app/core/messages/progress.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/os/clock.h"
#include "sdk/vq_status.h"

namespace {

constexpr uint32_t kPaneHeld = 0x1;
constexpr uint32_t kPaneSecondSwitch = CVQProgress::kSecondSwitch;
constexpr int32_t kHoldPane = -3;
constexpr int32_t kReleasePane = -4;
constexpr int32_t kSetSecondSwitch = -5;

CVQVar InfoOf(const CVQStatus* ctx) {
    return (*ctx->m_pCurrVars)["Info"];
}

bool CanWrite(const CVQStatus* ctx) {
    return ctx && ctx->m_pCurrVars;
}

int32_t Clamped(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string TimeText(int64_t seconds) {
    char text[64];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%lld sec.", static_cast<long long>(seconds));
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld.", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld.", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    }
    return text;
}

}  // namespace

std::string VQRemainingTimeText(int32_t step, int32_t count, const char* label, int64_t seconds) {
    std::string text;
    if (count > 1) {
        text = "Ready " +
               std::to_string(static_cast<int64_t>(step) * 100 / static_cast<int64_t>(count)) +
               "%. ";
    }
    if (label) text += label;
    return text + TimeText(seconds);
}

void CVQProgress::TimeEstimate(int32_t stop, int32_t durationMs, CVQStatus* ctx) {
    if (ctx && ctx->IsQuiet()) return;
    std::lock_guard guard(m_Lock);
    if (stop != 0) {
        m_EstimateMode = 0;
        if (CanWrite(ctx)) InfoOf(ctx)["Progress"] = 0;
        return;
    }
    m_EstimateMode = kEstimateMode;
    m_EstimateDuration = durationMs;
    m_EstimateStart = kestrola::os::tickCount();
}

void CVQProgress::PaneTimer(int32_t step, int32_t count, const int32_t* expectedMs,
                            const int32_t* correctionMs, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    switch (step) {
        case kHoldPane:
            m_PaneFlags |= kPaneHeld;
            return;
        case kReleasePane:
            m_PaneFlags &= ~(kPaneHeld | kPaneSecondSwitch);
            return;
        case kSetSecondSwitch:
            m_PaneFlags |= kPaneSecondSwitch;
            return;
        default:
            break;
    }
    if ((m_PaneFlags & kPaneHeld) || (ctx && ctx->IsQuiet())) return;
    if (step < 0) {
        m_PaneMode = 0;
        if (CanWrite(ctx)) InfoOf(ctx)["Pane"][0] = "";
        return;
    }
    const uint32_t now = kestrola::os::tickCount();
    if (step == 0) m_Tick0 = now;
    if (step == 1) m_Tick1 = now;
    m_TickLast = now;
    m_PaneMode = kPaneMode;
    m_Step = step;
    m_Count = count;
    m_Expected = expectedMs ? *expectedMs : 0;
    m_Correction = correctionMs ? *correctionMs : 0;
}

void CVQProgress::UpdateProgress(CVQStatus* ctx) {
    if (!CanWrite(ctx)) return;
    std::lock_guard guard(m_Lock);
    const uint32_t now = kestrola::os::tickCount();
    const CVQVar info = InfoOf(ctx);
    if (m_EstimateMode == kEstimateMode) {
        const int64_t elapsed = kestrola::os::tickDiff(now, m_EstimateStart);
        const int64_t span = std::max<int64_t>(static_cast<int64_t>(m_EstimateDuration) - 1, 1);
        info["Progress"] = Clamped(elapsed * 100 / span);
    }
    if (m_PaneMode != kPaneMode) return;
    // Ticks are compared by difference from step 0, so a wrap-around is harmless.
    const int64_t s = m_Step;
    const int64_t n = m_Count;
    const int64_t first = kestrola::os::tickDiff(m_Tick1, m_Tick0);
    const int64_t latest = kestrola::os::tickDiff(m_TickLast, m_Tick0);
    int64_t total = 0;
    const char* label = "Estimated time remaining ";
    if (s > 1 && m_Expected != 0 && first > 0) {
        total = first + (n - 1) * (latest - first) / (s - 1);
    } else if (n < 2) {
        total = m_Expected;
        label = m_Expected != 0 ? "Acquisition time remaining " : nullptr;
    } else {
        total = s != 0 ? n * latest / s - m_Correction : static_cast<int64_t>(m_Expected) * n;
    }
    const int64_t seconds =
        std::max<int64_t>((total - kestrola::os::tickDiff(now, m_Tick0)) / 1000, 0);
    if (seconds != 0)
        info["Pane"][0] = VQRemainingTimeText(m_Step, m_Count, label, seconds).c_str();
}

