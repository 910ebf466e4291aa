// Temperature control: the target clamped to the limits, the rate from
// speeds or durations, the start with retries that halve a rejected rate,
// the stabilisation hold, then hold or release. A link failure fails the
// move and keeps the last measured temperature: data never get a
// temperature nobody measured. Configured emulation takes the target at once.

#include <cmath>
#include <cstdio>

#include "linkam.h"
#include "platform/ui/window.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"

namespace {

// Carries a temperature move from its limit to its hold, and serves the hooks that watch the
// stage. OnMotor hands a target in tenths of a degree to SetTemperature, which sends limit and
// rate, starts the ramp, polls CheckHolding until the hold is over and finishes in
// ApplyHoldPolicy. OnRefresh polls the same CheckHolding, so both share its cached status and hold
// start under the link lock. A lost link shows as m_bFallback, which SetTemperature tests after
// its status reads; FreeTemperature ends a waiting move through m_bFree.
constexpr const char* kSource = "Linkam Error";
// With MinSpeed 0 a halved rate never falls below the minimum, so this count is what ends the
// retries.
constexpr int32_t kMostRateTries = 20;

// Settings taken as whole tenths or hundredths: a value past the range of
// an int stops at its end, so a huge rate is bounded like any other.
int32_t Truncate(double value) {
    return VQClampToInt32(value);
}

}  // namespace

int32_t CVQStage::SetTemperature(int32_t a, CVQStatus* ctx) {
    char line[96];
    std::snprintf(line, sizeof line, "Moving likam to : %g", a / 10.0);
    Log(line, ctx);
    const CVQVar device = Device(ctx), params = Params(ctx);
    if (static_cast<int32_t>(device["Emul"]) == 1) {
        m_dCurrent = a;
        return 0;
    }
    auto linkLost = [&] {
        m_pRoot->ReportError(kSource, 0,
                             "Failed to receive data from the Linkam stage. Please check your settings. "
                             "Switching to emulation mode",
                             0, 0, ctx, 0);
        return E_FAIL;
    };
    // The flag stays set until Retry clears it, so moves keep failing here without a command being
    // sent.
    if (m_bFallback) return linkLost();
    // Cleared before anything is sent: a release asked for before this move must not end its wait.
    m_bFree = false;
    int32_t c = a;
    // Limits are in degrees, the target in tenths: with MinTemp -50 a target of -800 becomes -500.
    // MaxTemp is applied last and wins if the two cross.
    if (device["MinTemp"].Get(0.0) * 10 > a) c = Truncate(device["MinTemp"].Get(0.0) * 10);
    if (device["MaxTemp"].Get(0.0) * 10 < c) c = Truncate(device["MaxTemp"].Get(0.0) * 10);
    char limit[32];
    // The text is kept for the whole move, as each retry sends the same limit again.
    std::snprintf(limit, sizeof limit, "L1%i\r", c);
    SendCommand(ctx, limit);
    EmptyBuffer(ctx);
    float t = 0;
    GetStatus(ctx, nullptr, &t);
    if (m_bFallback) return E_FAIL;

    int32_t r = 0;
    const int32_t unit = device["Unit"];
    if (unit == 0) {
        // Both temperatures are in tenths. At equal values neither line applies and r stays 0, to
        // be raised to MinSpeed below.
        if (t < c) r = Truncate(params["HeatingSpeed"].Get(0.0) * 100);
        if (t > c) r = Truncate(params["CoolingSpeed"].Get(0.0) * 100);
    } else if (unit == 1) {
        // In doubles: a far target's distance times 6000 passes an int.
        const double d = Truncate(std::abs(c - t));
        // The test for zero avoids the division; the rate then stays 0 and the minimum speed takes
        // over.
        if (t < c && params["HeatingTime"].Get(0.0) != 0) r = Truncate(d * 6000 / params["HeatingTime"].Get(0.0));
        if (t > c && params["CoolingTime"].Get(0.0) != 0) r = Truncate(d * 6000 / params["CoolingTime"].Get(0.0));
    }
    const double minSpeed = device["MinSpeed"].Get(0.0), maxSpeed = device["MaxSpeed"].Get(0.0);
    if (minSpeed * 100 > r) r = Truncate(minSpeed * 100);
    if (maxSpeed * 100 < r) r = Truncate(maxSpeed * 100);

    bool started = false;
    // The rate is sent first and the start only if the status after it reports error 0. Error 1 at
    // either step leads to a retry at half the rate: 3000, 1500, 750 and so on.
    for (int32_t n = 0; n < kMostRateTries;) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "R1%i\r", r);
        SendCommand(ctx, rate);
        EmptyBuffer(ctx);
        int32_t e = 0;
        GetStatus(ctx, &e, nullptr);
        if (m_bFallback) return E_FAIL;
        if (e == 0) {
            SendCommand(ctx, "S\r");
            EmptyBuffer(ctx);
            GetStatus(ctx, &e, nullptr);
            if (m_bFallback) return E_FAIL;
            if (e == 0) {
                started = true;
                break;
            }
        }
        // Only error 1 is worth another try; a different non-zero code aborts the move at once.
        if (e != 0 && e != 1) {
            Log("Linkam error, Set Temperature aborted", ctx);
            m_pRoot->ReportError(kSource, 0, "Linkam error, Set Temperature aborted", 0, 0, ctx, 0);
            return E_FAIL;
        }
        r /= 2;
        // Ends the loop once the halved rate is below the minimum: with MinSpeed 5, a rate of 750
        // halves to 375, which is under 500. The commands below still run, so the stage gets its
        // "E" and limit before the move reports failure.
        if (minSpeed * 100 > r) n = kMostRateTries;
        SendCommand(ctx, "E\r");
        EmptyBuffer(ctx);
        SendCommand(ctx, limit);
        EmptyBuffer(ctx);
        VQPause(m_pRoot, 500, ctx);
        ++n;
    }
    if (!started) {
        std::snprintf(line, sizeof line, "Failed to set temperature to %g deg", a / 10.0);
        m_pRoot->ReportError(kSource, 0, line, 0, 0, ctx, 0);
        return E_FAIL;
    }
    int32_t busy = 1;
    // A stop or a release from another thread leaves the loop early; both still pass through
    // ApplyHoldPolicy and return 0.
    while (!ctx->IsStopped() && !m_bFree) {
        double now = 0;
        CheckHolding(&now, &busy, ctx);
        if (m_bFallback) return E_FAIL;
        VQPause(m_pRoot, 100, ctx);
        if (busy != 1) break;
    }
    Log("Linkam ready", ctx);
    ApplyHoldPolicy(ctx);
    return 0;
}

// Takes the first case that fits: configured emulation, lost link, recent cached status, then a
// real status read. The lock is recursive, so the exchanges made inside can take it again.
int32_t CVQStage::CheckHolding(double* temperature, int32_t* busy, CVQStatus* ctx) {
    // The waiting move and the refresh hooks poll from different threads:
    // the hold start, the status time and the cached busy flag are theirs
    // together.
    std::lock_guard guard(m_Link);
    InitCommunication(ctx);
    kestrola::os::Clock& clock = ProgramClock(ctx);
    const auto now = clock.now();
    if (static_cast<int32_t>(Device(ctx)["Emul"]) != 0) {
        if (!m_bHolding) {
            m_bHolding = true;
            m_HoldStart = now;
        }
        // Here the time is in milliseconds. With 2000 the stage is busy up to and including 2000
        // ms after the first call; the first call later than that reports it ready and clears the
        // flag, so the call after it begins a new hold.
        const auto hold = std::chrono::milliseconds(static_cast<int32_t>(Device(ctx)["HoldingTime"]));
        *busy = m_HoldStart + hold >= now ? 1 : 0;
        if (!*busy) m_bHolding = false;
        *temperature = m_dCurrent;
        return 0;
    }
    if (m_bFallback) {  // the last measured value, nothing waited for
        *busy = 0;
        *temperature = m_dCurrent;
        return 0;
    }
    // Polls closer than 500 ms share one status read, which keeps the 100 ms wait loop and the
    // refresh hook from crowding the port. The flag covers the first call, when m_LastStatus holds
    // no real time yet.
    if (m_bStatusTaken && now < m_LastStatus + std::chrono::milliseconds(500)) {
        *temperature = m_dCurrent;
        *busy = m_nCachedBusy;
        return 0;
    }
    m_bStatusTaken = true;
    m_LastStatus = now;
    float t = 0;
    const int32_t s = GetStatus(ctx, nullptr, &t);
    *temperature = t;
    if (m_bFallback) {
        *temperature = m_dCurrent;
        *busy = 0;
        return 0;
    }
    // These statuses count as not yet settled, and each one moves the hold start to now. The hold
    // is thus timed from the last such reading, and a stage that drifts off during it starts over.
    if (s == 16 || s == 32 || s < 0) {
        *busy = m_nCachedBusy = 1;
        m_HoldStart = now;
        m_bHolding = true;
        return 0;
    }
    const double holding = Params(ctx)["HoldingTime"].Get(0.0);
    char line[96];
    const double held = std::chrono::duration<double>(now - m_HoldStart).count();
    // This time is in seconds. With 30, a reading 30.0 s after the last unsettled one is still
    // busy and a later one is done. Without a preceding unsettled reading m_bHolding is false and
    // no hold is waited for.
    if (m_bHolding && held <= holding) {
        std::snprintf(line, sizeof line, "Temperature reached, holding %0.1f s / %0.1f s", held, holding);
        Log(line, ctx);
        *busy = m_nCachedBusy = 1;
        return 0;
    }
    *busy = m_nCachedBusy = 0;
    m_bHolding = false;
    std::snprintf(line, sizeof line, "Temperature reached, %0.1f s holding done", holding);
    Log(line, ctx);
    return 0;
}

// AlwaysHold 1 sends "O" and 0 sends "E", each only when the status is not 0; another value sends
// nothing.
int32_t CVQStage::ApplyHoldPolicy(CVQStatus* ctx) {
    InitCommunication(ctx);
    if (Emulated(ctx)) return 0;
    const int32_t always = Params(ctx)["AlwaysHold"];
    if (always == 1 && GetStatus(ctx, nullptr, nullptr) != 0) {
        SendCommand(ctx, "O\r");
        EmptyBuffer(ctx);
    }
    if (always == 0 && GetStatus(ctx, nullptr, nullptr) != 0) {
        SendCommand(ctx, "E\r");
        EmptyBuffer(ctx);
    }
    return 0;
}

int32_t CVQStage::FreeTemperature(CVQStatus* ctx) {
    InitCommunication(ctx);
    if (Emulated(ctx)) return 0;
    SendCommand(ctx, "E\r");
    // Seen by the wait loop of a running SetTemperature, which then stops polling.
    m_bFree = true;
    EmptyBuffer(ctx);
    return 0;
}

int32_t CVQStage::SetPumpAuto(CVQStatus* ctx, int32_t mode) {
    InitCommunication(ctx);
    if (Emulated(ctx) || mode != 0) return 0;
    for (const char* command : {"Pa0\r", "Pm0\r", "PNC\r"}) {
        SendCommand(ctx, command);
        EmptyBuffer(ctx);
    }
    return 0;
}

int32_t CVQStage::OnMotor(void* object, intptr_t motorKey, intptr_t target, CVQStatus* ctx) {
    if (motorKey == 0) return 0;
    return static_cast<CVQStage*>(object)->SetTemperature(static_cast<int32_t>(target), ctx);
}

int32_t CVQStage::OnRefresh(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQStage*>(object);
    double t = 0;
    int32_t busy = 0;
    self.CheckHolding(&t, &busy, ctx);
    // Stored in tenths, as CheckHolding gives it; with the link lost this is the last measured
    // value.
    ConfigRoot(ctx)["Common"]["MotorPos"]["Temperature"][self.m_nKey] = t;
    return 0;
}

int32_t CVQStage::OnIdle(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQStage*>(object);
    const auto panel = static_cast<HWND>(static_cast<int32_t>(self.m_hPanel.load()));
    if (!panel || !kestrola::ui::IsWindowVisible(panel)) return 0;
    const auto now = self.ProgramClock(ctx).now();
    // Idle calls can come far more often than a reading is wanted, so at most one in 5 s gets
    // through, and only while the panel is visible.
    if (now < self.m_NextIdle) return 0;
    self.m_NextIdle = now + std::chrono::milliseconds(5000);
    self.m_pRoot->MoveMotor("Temperature", ctx, 0x2000, nullptr, nullptr);
    return 0;
}
