// Sends the camera settings of the data tree to the camera, only when they
// changed: the gate of the intensified camera, the set point, EM gain,
// speeds and readout combination, exposure, and the readout zone. The
// change keys are the stamps taken before any setting is read, stored only
// once everything was sent: a send that failed part-way is tried again at
// the next request, and so is a setting changed while the settings went out.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "camera.h"
#include "sdk/vq_stamp_sum.h"

namespace camera {
namespace {

constexpr double kUnitFactors[4] = {1e3, 1e6, 1e9, 1e12};  // to picoseconds

float Exposure(const CVQVar& params) {
    const double expo = params["Expo"];
    return expo > 0 ? static_cast<float>(expo) : 0.0f;
}

// A gate time in whole picoseconds: 0 for a negative time (or NaN), the
// longest time beyond the 64-bit range.
uint64_t Picoseconds(double ps) {
    if (!(ps > 0)) return 0;
    if (ps >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(ps);
}

int32_t ParamKey(const CVQCamera& c, int32_t paramStamp) {
    return paramStamp + 3 * c.seriesLength;
}

// A write of the module's own under a node whose stamp was taken as its
// change key: the stamp follows the write only while nothing else changed
// the node since, so that a change from elsewhere is still seen.
template <class Write>
void OwnWrite(const CVQVar& node, int32_t& stamp, Write write) {
    const bool unchanged = node.GetStamp() == stamp;
    write();
    if (unchanged) stamp = node.GetStamp();
}

void SendGate(CVQCamera& c, const CVQVar& params) {
    const CVQVar iccd = params["iccd"];
    const int32_t stamp = iccd.GetStamp();
    if (stamp != c.gateKey) {
        c.gateKey = stamp;
        TraceEntry("iccd");
        c.sdk.SetExposureTime(Exposure(params));
        auto time = [&](int32_t i) {
            return static_cast<double>(iccd["pulse"][i]) * kUnitFactors[static_cast<int32_t>(iccd["unit"][i]) & 3];
        };
        const double delay = time(0), width = time(1), output = time(2);
        c.sdk.SetDDGTimes(output * 0.001, delay, width);
        c.sdk.SetDDGGateTime(Picoseconds(delay), Picoseconds(width));
        c.sdk.SetDDGExternalOutputEnabled(0, 1);
        c.sdk.SetDDGExternalOutputTime(0, 0, 100000000);
        c.sdk.SetDDGExternalOutputEnabled(1, 1);
        c.sdk.SetDDGExternalOutputTime(1, Picoseconds(output), 100000000);
        const int32_t trig = iccd["trig"], idelay = iccd["idelay"], ioc = iccd["ioc"];
        c.sdk.SetDDGGain(iccd["gain"]);
        c.sdk.SetDDGTriggerMode(trig & 1);
        c.sdk.SetDDGInsertionDelay(idelay & 1);
        c.sdk.SetDDGIntelligate(idelay >> 1);
        c.sdk.SetDDGIOCFrequency(static_cast<double>(iccd["freq"]));
        c.sdk.SetDDGIOC(ioc & 1);
        c.sdk.SetGateMode((ioc & 2) ? 2 : 5 - (trig & 2));
    }
    const int32_t pulses = iccd["pulses"];
    if ((static_cast<int32_t>(iccd["ioc"]) & 1) && pulses > 0) c.sdk.SetDDGIOCNumber(static_cast<uint32_t>(pulses));
}

}  // namespace

double DefaultKestoReadoutMs(int32_t type, int32_t h, int32_t width, int32_t height) {
    const int32_t q = h / 3;
    switch (type) {
        case 0:
            if (width == 1024) return 50;
            if (h == 0) return 40;
            if (h == 1) return 80;
            return 150;
        case 1: {
            static constexpr double times[4] = {10, 15, 35, 120};
            return q >= 0 && q < 4 ? times[q] : 150;
        }
        case 2:
            if (q == 0) return height == 200 ? 3.7 : 5.0;
            if (q == 1) return height == 200 ? 6.5 : 7.5;
            return 150;
        default:
            return 150;
    }
}

int32_t GetKestoReadoutTime(CVQCamera&, double* seconds, const CVQStatus* ctx) {
    const CVQVar config = Config(ctx);
    const int32_t type = config["Type"];
    const int32_t h = std::max(0, static_cast<int32_t>(config["KestoHGain"]));
    const int32_t v = std::max(0, static_cast<int32_t>(config["KestoVSpeed"]));
    // Worked out as a word, which wraps: settings far past their ranges
    // (a hand-edited configuration) overflow a signed sum.
    const auto key = static_cast<int32_t>(static_cast<uint32_t>(h) + 8u * static_cast<uint32_t>(v) +
                                          64u * static_cast<uint32_t>(type));
    const CVQVar stored = config["KestoRT"][key];
    double ms = stored;
    if (!(ms > 0)) {
        ms = DefaultKestoReadoutMs(type, h, config["Zonesd"][0], config["Zonesd"][1]);
        stored = ms;
    }
    if (seconds) *seconds = ms * 0.001;
    return key;
}

int32_t SetCameraReadout(CVQCamera& c, int32_t index, CVQStatus* ctx) {
    if (index < 0 || index >= static_cast<int32_t>(c.readouts.size())) return E_FAIL;
    const CVQReadout& r = c.readouts[static_cast<size_t>(index)];
    TraceSection section("gain", index);
    if (!Guarded(c, c.sdk.SetADChannel(r.channel), "SetADChannel(Channel)", ctx)) return E_FAIL;
    if (!Guarded(c, c.sdk.SetPreAmpGain(r.gain), "SetPreAmpGain(Gain)", ctx)) return E_FAIL;
    if (!Guarded(c, c.sdk.SetHSSpeed(r.amplifier, r.speed), "SetHSSpeed(Amp,HSpeed)", ctx)) return E_FAIL;
    TraceEntry("chan", r.channel);
    return kSdkSuccess;
}

int32_t ApplyCameraSettings(CVQCamera& c, CVQStatus* ctx) {
    const CVQVar config = Config(ctx), params = Params(ctx);
    int32_t deviceStamp = config.GetStamp(), paramStamp = params.GetStamp();
    TraceSection section("Setup");
    const int32_t type = config["Type"];
    if (type == 3) SendGate(c, params);

    if (deviceStamp == c.deviceKey && ParamKey(c, paramStamp) == c.paramKey) {
        if (c.seriesLength > 1) return 0;
        int32_t t = 0;
        c.sdk.GetTemperature(&t);
        // The reading is no settings change.
        OwnWrite(params, paramStamp, [&] { params["CurTemp"] = t; });
        c.paramKey = ParamKey(c, paramStamp);
        return 0;
    }

    const int32_t t = config["UseTemp"][type];
    if (t != c.appliedSetPoint) {
        c.appliedSetPoint = t;
        const uint32_t r = c.sdk.SetTemperature(t);
        TraceEntry("temperature", t, static_cast<double>(r) - kSdkSuccess);
        OwnWrite(config, deviceStamp, [&] { config["SetTemp"] = t; });
        if (t < 20)
            c.sdk.CoolerON();
        else
            c.sdk.CoolerOFF();
    }

    if (type == 2) {
        TraceEntry("EM");
        bool on;
        if constexpr (kMain) {
            OwnWrite(params, paramStamp, [&] { params["EMCCD"].SetDefault(int32_t{0}); });
            on = (static_cast<int32_t>(params["EMCCD"]) & 2) != 0;
        } else {
            OwnWrite(params, paramStamp, [&] { params["EmUse"].SetDefault(int32_t{0}); });
            on = (static_cast<int32_t>(params["EmUse"]) & 1) != 0;
        }
        if (on) {
            c.sdk.SetOutputAmplifier(0);
            const uint32_t r = c.sdk.SetEMCCDGain(params["EmGain"]);
            TraceEntry("on", static_cast<double>(r) - kSdkSuccess);
        } else {
            c.sdk.SetEMCCDGain(0);
            const uint32_t r = c.sdk.SetOutputAmplifier(1);
            TraceEntry("off", static_cast<double>(r) - kSdkSuccess);
        }
    }

    int32_t v, h;
    if (c.seriesLength > 1) {
        v = config["KestoVSpeed"];
        h = config["KestoHGain"];
    } else if (static_cast<int32_t>(params["Custom"]) != 0) {
        v = params["VSpeed"];
        h = params["HGain"];
    } else {
        v = config["DefVSpeed"];
        h = config["DefHGain"];
    }
    TraceEntry("speed", v);
    if (!Guarded(c, c.sdk.SetVSSpeed(v), "SetVSSpeed(vspeed)", ctx)) return E_FAIL;
    const int32_t count = static_cast<int32_t>(c.readouts.size());
    if (h >= count || h < 0) h = 0;
    TraceEntry("gain", h);
    const int32_t readout = SetCameraReadout(c, h, ctx);
    if (readout != kSdkSuccess) {
        if (!c.passOnce) {
            Report(readout, "SetGain(hgain,Status)", ctx);
            return E_FAIL;
        }
        c.passOnce = false;
    }
    if (!Guarded(c, c.sdk.SetNumberAccumulations(1), "SetNumberAccumulations(1)", ctx)) return E_FAIL;
    const float expo = Exposure(params);
    TraceEntry("expo", std::trunc(static_cast<double>(expo) * 1000));
    const char* expoText = kMain ? "SetExposureTime(expo)" : "SetExposureTime(max((float)(double)Params[\"Expo\"],0))";
    if (!Guarded(c, c.sdk.SetExposureTime(expo), expoText, ctx)) return E_FAIL;
    c.passOnce = true;
    OwnWrite(params, paramStamp, [&] { params["DarkIndex"] = v * std::max(count, 1) + h; });
    // Everything went out: the keys taken at the start, past the own writes.
    c.deviceKey = deviceStamp;
    c.paramKey = ParamKey(c, paramStamp);
    return 0;
}

int32_t SetCameraZones(CVQCamera& c, CVQStatus* ctx) {
    const CVQVar config = Config(ctx), params = Params(ctx);
    const CVQVar zones = params["Zonesd"];
    const int32_t key = VQStampSum(zones.GetStamp(),
                                   kMain ? 1000LL * static_cast<int32_t>(params["EMCCD"]) : 0);
    if (key == c.zoneKey) return 0;
    TraceSection section("Zone");
    const int32_t w = c.width;
    // Mirrored in 64 bits: a column stored far outside the chip must not
    // wrap into a valid one.
    int64_t x1 = static_cast<int32_t>(zones[0]), x2 = static_cast<int32_t>(zones[1]);
    if (static_cast<int32_t>(config["InvLim"]) & 1) {
        const int64_t m1 = w - x2 + 1, m2 = w - x1 + 1;
        x1 = m1;
        x2 = m2;
    }
    if (!(w > 0 && w <= 10000 && x1 >= 1 && x2 >= x1 && x2 <= w)) return E_FAIL;
    const auto first = static_cast<int32_t>(x1), last = static_cast<int32_t>(x2);
    int32_t bx = zones[4];
    const int32_t by = zones[5], y1 = zones[2], y2 = zones[3];
    // Soft EM binning, in the range where the frame acquisition sums the
    // columns itself (a binning of the whole width is the camera's).
    if (kMain && bx >= 2 && bx <= w - 1 && static_cast<int32_t>(config["Type"]) == 2 &&
        (static_cast<int32_t>(params["EMCCD"]) & 6) == 6)
        bx = 1;
    TraceEntry("x", first, last);
    TraceEntry("y", y1, y2);
    TraceEntry("b", bx, by);
    const char* text = kMain ? "SetImage(xb,yb,x1,x2,y1,y2)"
                             : "SetImage(Zones[VQI_DETP_XB],Zones[VQI_DETP_YB],x1,x2,Zones[VQI_DETP_Y1],Zones[VQI_DETP_Y2])";
    const uint32_t r = c.sdk.SetImage(bx, by, first, last, y1, y2);
    if (!Guarded(c, r, text, ctx)) return E_FAIL;
    // A zone the camera refused is sent again, even when the pass-once
    // flag let the failure through this time.
    if (r == static_cast<uint32_t>(kSdkSuccess)) c.zoneKey = key;
    return 0;
}

}  // namespace camera
