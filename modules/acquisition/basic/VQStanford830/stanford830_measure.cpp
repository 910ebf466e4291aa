// The SR-830 reading and its auto range. One reading holds the link for the
// whole exchange: readings come from the sequencer's thread and the save
// from a widget-call thread.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <random>

#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "stanford830.h"

namespace {

constexpr int32_t kReplyBytes = 20;
constexpr int32_t kHighestIndex = 26;

std::minstd_rand g_Random;
std::once_flag g_Seeded;

uint32_t NextRandom(CVQStatus* ctx) {
    std::call_once(g_Seeded, [ctx] {
        const CVQVar seed = Sr830Module().Params(ctx)["Seed"];
        g_Random.seed(seed.Exists() ? static_cast<uint32_t>(static_cast<int32_t>(seed))
                                    : std::random_device{}());
    });
    return static_cast<uint32_t>(g_Random() % 32768u);
}

// A reply's number; none when the query went unanswered or the reply holds
// no number.
std::optional<double> ParseReading(const std::string& reply, bool unanswered) {
    char* end = nullptr;
    const double value = std::strtod(reply.c_str(), &end);
    if (unanswered || end == reply.c_str()) return std::nullopt;
    return value;
}

// Milliseconds of the program's clock, as a 32-bit tick: compared only by
// signed difference.
uint32_t Tick(CVQStatus* ctx) {
    const auto now = VQProcessClock(Sr830Module().Root(), ctx).now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The magnitude output of a stepping's step; none when the query went
// unanswered or the reply holds no number.
std::optional<double> ReadOutput(CVQGPIB& gpib) {
    gpib.Send("OUTP?3");
    bool unanswered = true;
    const std::string reply = gpib.Read(kReplyBytes, &unanswered);
    return ParseReading(reply, unanswered);
}

// x in single precision; beyond its range, infinite (not an undefined
// conversion).
float Single(double x) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    if (std::isfinite(x) && std::fabs(x) > std::numeric_limits<float>::max())
        return x > 0 ? kInfinity : -kInfinity;
    return static_cast<float>(x);
}

}  // namespace

int32_t AutoRangeLockIn(CVQStatus* ctx, float reading) {
    CVQGPIB& gpib = Sr830Link();
    const CVQVar params = Sr830Module().Params(ctx);
    const CVQVar range = params["AutoRange"];
    if (static_cast<int32_t>(range["Enable"]) == 0) return 1;
    const CVQVar device = LockInDevice(Sr830Kind(), ctx);
    device["SensDelay"].SetDefault(int32_t{5000});
    const int32_t delay = device["SensDelay"];
    const uint32_t now = Tick(ctx);
    if (!params["SensTick"].Exists() ||
        static_cast<int32_t>(now - static_cast<uint32_t>(static_cast<int32_t>(params["SensTick"]))) > delay) {
        gpib.Write("SENS?");
        bool unanswered = true;
        const std::string reply = gpib.Read(kReplyBytes, &unanswered);
        // An unanswered query, or a reply that holds no index (garbled), is
        // no sensitivity: the stored one stays, and the next reading asks
        // again.
        char* end = nullptr;
        const long index = std::strtol(reply.c_str(), &end, 10);
        if (!unanswered && end != reply.c_str()) {
            params["CurrentSens"] = VQClampToInt32(static_cast<double>(index));
            params["SensTick"] = static_cast<int32_t>(Tick(ctx));
        }
    }
    // The band's edge in the reading's single precision: a reading on the
    // edge is inside the band, where a float against the double edge would
    // fall on either side of it.
    auto edge = [&](const char* limit) {
        return Single(device["Sensitivity"][static_cast<int32_t>(params["CurrentSens"])].Get(0.0) *
                      range[limit].Get(0.0) / 100.0);
    };
    auto above = [&](double v) { return Single(v) > edge("HighLimit"); };
    auto below = [&](double v) { return Single(v) < edge("LowLimit"); };
    if (!above(reading) && !below(reading)) return 0;
    const int32_t method = range["Method"];
    if (method == 0) {
        gpib.Write("AGAN");
        gpib.Write("*STB?");
        gpib.Read(kReplyBytes);
        return -1;
    }
    if (method != 1) return -1;
    const int32_t lowest = range["LowestSensitivity"];
    auto setSensitivity = [&](int32_t index, bool checked) {
        char text[20];
        std::snprintf(text, sizeof text, "SENS%i", index);
        if (checked)
            gpib.Write(text);
        else
            gpib.Send(text);
        params["CurrentSens"] = index;
        gpib.Pause(ExposureMs(params));
    };
    if (static_cast<int32_t>(params["CurrentSens"]) < lowest) setSensitivity(lowest, true);
    // A step's output that cannot be read (no reply, no number) is no
    // reading of 0 V: the stepping ends at that step, which the measurement
    // reads again.
    std::optional<double> value = reading;
    if (above(*value)) {
        do {
            if (static_cast<int32_t>(params["CurrentSens"]) >= kHighestIndex) return 1;
            setSensitivity(static_cast<int32_t>(params["CurrentSens"]) + 1, false);
            value = ReadOutput(gpib);
        } while (value && above(*value));
        return -1;
    }
    if (!below(*value)) return -1;
    do {
        if (static_cast<int32_t>(params["CurrentSens"]) <= lowest) return 1;
        setSensitivity(static_cast<int32_t>(params["CurrentSens"]) - 1, false);
        value = ReadOutput(gpib);
    } while (value && below(*value));
    return -1;
}

int32_t MeasureSr830(double* value, CVQStatus* ctx) {
    CVQGPIB& gpib = Sr830Link();
    auto pass = gpib.Pass();
    const CVQVar params = Sr830Module().Params(ctx);
    if (!gpib.m_nConnected) ConnectLockIn(gpib, Sr830Kind(), ctx);
    // Emulated: a failed open, or "Emul" set (the link then stays closed).
    if (gpib.m_nEmulation || !gpib.IsOpen()) {
        *value = EmulatedLockInReading(gpib, params, NextRandom(ctx));
        return E_FAIL;
    }
    params["IntensityUnit"] = "\xB5V";
    gpib.Send("STRT");
    gpib.Pause(ExposureMs(params));
    std::optional<double> reading = ReadOutput(gpib);
    // The auto range sees an unreadable output as 0 V, below its band.
    if (AutoRangeLockIn(ctx, Single(reading.value_or(0.0))) < 0) {
        gpib.Write("OUTP?3");
        bool unanswered = true;
        const std::string reply = gpib.Read(kReplyBytes, &unanswered);
        reading = ParseReading(reply, unanswered);
    }
    gpib.Send("REST");
    // An output that did not come, or holds no number, is no measurement of
    // 0 uV: the request fails as the instrument's failure (E_FAIL stays the
    // answer of an emulated reading), and the sender's value is 0.
    if (!reading) {
        *value = 0.0;
        return VQ_E_INSTRUMENT;
    }
    *value = *reading * 1000000.0;
    return S_OK;
}
