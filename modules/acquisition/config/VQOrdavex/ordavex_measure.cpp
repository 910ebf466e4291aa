// What the acquisition controller measures and how it drives the high
// voltage: one pass brings the TTL outputs and the high voltage up to date,
// then integrates on the chosen channel and converts the result.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "ordavex.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"

namespace {

constexpr double kGainFactors[8] = {3.05e-13, 3.05e-14, 3.05e-15, 3.05e-16,
                                    3.05e-7,  3.05e-8,  3.05e-9,  3.05e-10};
constexpr double kUnitFactors[6] = {1, 1e3, 1e6, 1e9, 1e12, 1e15};
constexpr int32_t kMostMs = 300000;
// After the integration time the controller gets as long again, and at least
// this long, to stop answering "Q" with 'q' (busy).
constexpr int64_t kLeastPollMs = 5000;

double g_dSimulatedLevel = 0.0;
std::minstd_rand g_Random{12345};

std::string Format(const char* format, int32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Offset, gain, inversion and unit of a voltage or current reading.
double Convert(CVQStatus* ctx, double raw, int32_t channel, int32_t gain, int32_t ms) {
    const CVQVar params = OrdavexModule().Params(ctx);
    const double offset = params["Offset"][channel][gain].Get(0.0);
    double v = (raw - offset * 0.001 * ms) * GainFactor(channel, gain);
    if (static_cast<int32_t>(params["Invert"]) & InvertBit(channel)) v = -v;
    return v * UnitFactor(params["Units"][channel & 1]);
}

}  // namespace

int32_t IntegrationMs(double exposure, bool clamp) {
    // Held to the int range before the conversion (none for NaN).
    constexpr double kHalfRange = 1073741823.0;
    const double halves = std::trunc(exposure * 500.0);
    const int32_t ms = 2 * static_cast<int32_t>(std::isnan(halves) ? 0.0 : std::clamp(halves, -kHalfRange, kHalfRange));
    return clamp ? std::clamp(ms, 2, kMostMs) : ms;
}

double GainFactor(int32_t channel, int32_t gain) {
    return kGainFactors[(channel & 1) * 4 + (gain & 3)];
}

int32_t InvertBit(int32_t channel) {
    return channel >= 0 && channel < 32 ? static_cast<int32_t>(1u << channel) : 0;
}

double UnitFactor(int32_t unit) {
    return kUnitFactors[std::clamp(unit, 0, 5)];
}

double CVQOrdavexDetector::Simulated(CVQStatus* ctx, double exposure) {
    const CVQVar params = OrdavexModule().Params(ctx);
    const int32_t ms = IntegrationMs(exposure, false);
    Pause(ms);
    double result = (static_cast<double>(g_Random() % 100) + g_dSimulatedLevel) * ms * 1000.0;
    g_dSimulatedLevel = 100.0 - g_dSimulatedLevel;
    return Convert(ctx, result, params["Channel"], static_cast<int32_t>(params["Gain"]) & 3, ms);
}

void CVQOrdavexDetector::ApplyOutputs(CVQStatus* ctx) {
    const int32_t out = OrdavexDeviceNode(ctx)["Out"];
    if (out == m_nOut) return;
    m_nOut = out;
    SendCommand(false, Format("m%i", out));
}

void CVQOrdavexDetector::ApplyHighVoltage(CVQStatus* ctx) {
    const CVQVar params = OrdavexModule().Params(ctx);
    const CVQVar device = OrdavexDeviceNode(ctx);
    const bool off = static_cast<int32_t>(params["HVset"]) == HV_OFF || m_nHVRequest == -1;
    const int32_t requested = off ? 0 : static_cast<int32_t>(params["HV"]);
    const double scale = device["HVScale"].Get(0.0);
    const int32_t most = device["HVmax"];
    if (requested == m_nHV && scale == m_dHVScale && most == m_nHVMax) return;
    m_dHVScale = scale;
    m_nHVMax = most;
    m_nHV = requested;
    if (most < requested) {
        m_nHV = most;
        params["HV"] = most;
    } else if (requested < 0) {
        m_nHV = 0;
        params["HV"] = 0;
    }
    // A scale past the range of the controller's number sends its end.
    SendCommand(false, Format("U0,%i\r", VQClampToInt32(std::trunc(m_nHV * m_dHVScale))));
}

bool CVQOrdavexDetector::Measure(CVQStatus* ctx, double& result, double exposure) {
    const CVQVar params = OrdavexModule().Params(ctx);
    const int32_t channel = params["Channel"];
    if (channel != m_nChannel) {
        m_nChannel = channel;
        m_nExpoMs = m_nGain = -1;
    }
    const bool photons = channel == 0;
    const int32_t ms = IntegrationMs(exposure, true);
    if (ms != m_nExpoMs) {
        m_nExpoMs = ms;
        SendCommand(false, Format(photons ? "O0,%i\r" : "O1,%i\r", ms));
    }
    if (!photons) {
        const int32_t gain = params["Gain"];
        if (gain != m_nGain) {
            m_nGain = gain;
            SendCommand(false, Format("R1,%i\r", gain));
        }
    }
    SendCommand(false, photons ? "M0\r" : "M1\r");
    m_nState = kIntegrating;
    Pause(ms);
    // The polls are bounded: a controller that stays busy past its deadline
    // has no result to give, and the reading fails with a report.
    kestrola::os::Clock& clock = VQProcessClock(OrdavexModule().Root(), ctx);
    const auto deadline = clock.now() + std::chrono::milliseconds(std::max<int64_t>(ms, kLeastPollMs));
    while (SendCommand(false, "Q") == 'q') {
        if (clock.now() >= deadline) {
            m_nState = kExchanging;
            Report(ctx, m_nPort, "The controller did not end the integration", 0);
            return false;
        }
    }
    m_nState = kExchanging;
    // A result request that could not be written has no result to give.
    if (SendCommand(true, photons ? "T0\r" : "T1\r") == E_FAIL) {
        Report(ctx, m_nPort, "The controller could not be written to", 0);
        return false;
    }
    // "#1234.5,0,2": a leading mark is skipped; fields that cannot be read keep their presets.
    const char* line = m_szBuffer.c_str();
    if (*line && !std::isdigit(static_cast<unsigned char>(*line)) && *line != '.' && *line != '-')
        ++line;
    double value = result;
    int32_t overRange = 0, gain = m_nGain;
    std::sscanf(line, "%lf,%i,%i", &value, &overRange, &gain);
    if (gain < 0 || gain > 3) gain = 0;
    result = value;
    if (overRange) Report(ctx, 1, "Over Range", 0);
    if (!photons) result = Convert(ctx, result, channel, gain, ms);
    return true;
}

int32_t CVQOrdavexDetector::ReadValue(CVQStatus* ctx, double& result, double exposure) {
    std::lock_guard pass(m_Lock);
    ChoosePort(ctx);
    if (m_nState == kClosed && !OpenPort(ctx, m_nPort)) {
        result = 0.0;
        return E_FAIL;
    }
    if (m_nState == kFailed) {
        result = Simulated(ctx, exposure);
        return E_FAIL;
    }
    m_nState = kExchanging;
    ApplyOutputs(ctx);
    ApplyHighVoltage(ctx);
    bool measured = true;
    if (m_nHVRequest != 0) {
        m_nHVRequest = 0;
    } else {
        measured = Measure(ctx, result, exposure);
    }
    m_nState = kIdle;
    return measured ? 0 : E_FAIL;
}

int32_t CVQOrdavexDetector::ReadExtra(CVQStatus* ctx, double& result) {
    ReadValue(ctx, result, OrdavexModule().Params(ctx)["ExtraTime"].Get(0.0));
    return 0;
}

int32_t CVQOrdavexDetector::Oper(int32_t code, CVQStatus* ctx) {
    const CVQVar params = OrdavexModule().Params(ctx);
    // A pass running on another thread holds the lock: the link is busy, and
    // the command does not wait for it.
    std::unique_lock pass(m_Lock, std::try_to_lock);
    const bool idle = pass.owns_lock() && m_nState == kIdle;
    if (code == HV_OFF || code == HV_ON || code == HV_AUTO) {
        params["HVset"] = code;
        if (idle) {
            m_nHVRequest = code == HV_ON ? 1 : -1;
            double ignored = 0.0;
            ReadValue(ctx, ignored, params["ExpoTime"].Get(0.0));
        }
        return 0;
    }
    // The dark offset: ten readings of 0.1 s in controller units per second.
    const int32_t gain = params["Gain"];
    if (gain > 3 || gain < 0 || !pass.owns_lock() || m_nState > kIdle) return E_FAIL;
    const int32_t c = params["Channel"];
    const CVQVar offset = params["Offset"][c][gain];
    const bool had = offset.Exists();
    const double before = offset.Get(0.0);
    offset = 0.0;
    double sum = 0.0;
    for (int i = 0; i < 10; ++i) {
        double reading = 0.0;
        // A controller that failed a reading leaves no offset (simulated
        // readings, which also fail, still make one).
        if (ReadValue(ctx, reading, 0.1) != 0 && m_nState == kIdle) {
            if (had)
                offset = before;
            else
                offset.Remove(1);
            return E_FAIL;
        }
        sum += reading;
    }
    if (c != 0) {
        if (static_cast<int32_t>(params["Invert"]) & InvertBit(c)) sum = -sum;
        const double unit = UnitFactor(params["Units"][c & 1]);
        if (unit != 0) sum /= unit;
        sum /= GainFactor(c, gain);
    }
    offset = sum;
    return 0;
}

int32_t CVQOrdavexDetector::OnAcqTrigger(int32_t event, CVQStatus* ctx) {
    const CVQVar params = OrdavexModule().Params(ctx);
    const int32_t mode = params["HVset"];
    double ignored = 0.0;
    if (event == 7 && mode != HV_OFF) {
        const double chosen = OrdavexModule().Root()->MoveMotor("Detector", ctx, VQMF_VALUE, nullptr, nullptr);
        if (VQClampToInt32(chosen) == OrdavexModule().Key()) {
            std::lock_guard pass(m_Lock);
            m_nHVRequest = 1;
            ReadValue(ctx, ignored, params["ExpoTime"].Get(0.0));
        }
    } else if (event == 8 && mode == HV_AUTO) {
        std::unique_lock pass(m_Lock, std::try_to_lock);
        if (pass.owns_lock() && m_nState == kIdle) {
            m_nHVRequest = -1;
            ReadValue(ctx, ignored, params["ExpoTime"].Get(0.0));
        }
    }
    return 0;
}

void CVQOrdavexDetector::Close(CVQStatus* ctx) {
    std::lock_guard pass(m_Lock);
    if (m_nState != kIdle) return;
    m_nHVRequest = -1;
    double ignored = 0.0;
    ReadValue(ctx, ignored, 0.0);
}
