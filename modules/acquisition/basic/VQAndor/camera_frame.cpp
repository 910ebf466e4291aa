// "GetData": one frame into the caller's buffer. A plain acquisition applies
// the settings, programs the zone, starts the camera and waits for it
// (watching the stop word and changed settings; on the camera's own trigger
// up to the exposure plus a margin); a KESTO series, whose read-outs and
// outside triggers no exposure bounds, is waited for until the camera is
// idle or the stop word is set, read whole once and then handed out frame
// by frame. Every copy is bounded by the frame and by "Size".

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "camera.h"
#include "camera_binning.h"
#include "sdk/vq_codes.h"

namespace camera {
namespace {

constexpr int32_t kKestoBit = 1 << 22;

// Samples of the readout zone of the parameters, 0 when it names none.
int32_t ZoneSamples(const CVQVar& params) {
    const CVQVar zones = params["Zonesd"];
    const int32_t x1 = zones[0], x2 = zones[1];
    if (x1 < 1 || x2 < x1) return 0;
    const int32_t bx = std::max(1, static_cast<int32_t>(zones[4]));
    return (x2 - x1 + 1) / bx;
}

bool ReadPassed(CVQCamera& c, uint32_t result) {
    const bool ok = result == static_cast<uint32_t>(kSdkSuccess) || c.passOnce;
    c.passOnce = false;
    return ok;
}

int32_t DarkLevel(const CVQVar& params, CVQStatus* ctx) {
    // The selector answers its choice's name key, any 32-bit integer: an
    // answer past that range (or no number) is taken as the first device.
    const double position = Root()->MoveMotor("Detector", ctx, 0, nullptr, nullptr);
    constexpr double kLow = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double kHigh = static_cast<double>(std::numeric_limits<int32_t>::max());
    const int32_t k = position > kLow - 1.0 && position < kHigh + 1.0 ? static_cast<int32_t>(position) : 0;
    return ConfigRoot(ctx)["Hardware"]["Devices"][k]["Dark"][static_cast<int32_t>(params["DarkIndex"])];
}

// Hands out the next frame of the series, when the buffer holds it.
void Deliver(CVQCamera& c, const CVQVar& params, int32_t* data, int32_t size) {
    const int32_t w = c.width;
    if (!c.seriesLength || w <= 0) return;
    const size_t frame = static_cast<size_t>(c.skipped + c.delivered);
    if (c.seriesBuffer.size() < (frame + 1) * static_cast<size_t>(w)) return;
    const CVQVar zones = params["Zonesd"];
    const int32_t x = zones[0];
    int32_t b = zones[4];
    if (b < 1 || b > w) b = zones[6];
    if (b < 1 || b > w) b = 1;
    int32_t offset = x - 1;
    if (offset < 0 || offset > int64_t{w} - int64_t{b} * size) offset = 0;
    const int32_t count = std::min(size, (w - offset) / b);
    const int32_t* source = c.seriesBuffer.data() + frame * static_cast<size_t>(w) + offset;
    if (b == 1)
        std::copy(source, source + count, data);
    else
        SoftBin(source, data, count, b, 0);
    ++c.delivered;
}

// Sizes the module's buffer for a read; false, with a report, when the
// memory for it cannot be had (a series of millions of frames).
bool SizeBuffer(std::vector<int32_t>& buffer, size_t samples, CVQStatus* ctx) {
    try {
        buffer.assign(samples, 0);
        return true;
    } catch (const std::bad_alloc&) {
        buffer.clear();
        buffer.shrink_to_fit();
        char text[128];
        std::snprintf(text, sizeof text, "GetAcquiredData: no memory for %zu samples", samples);
        Report(0, text, ctx);
        return false;
    }
}

}  // namespace

int32_t AcquireCameraFrame(CVQCamera& c, int32_t extMode, int32_t mode, int32_t* data, int32_t size, int32_t* format,
                           CVQStatus* ctx) {
    TraceSection section("GetData", size, static_cast<double>(reinterpret_cast<uintptr_t>(data)));
    *format = 4;
    const CVQVar config = Config(ctx), params = Params(ctx);
    const int32_t zone = ZoneSamples(params);
    const auto refuse = [&] {
        char text[128];
        std::snprintf(text, sizeof text, "GetData: a buffer of %d samples for a zone of %d", data ? size : 0, zone);
        Report(0, text, ctx);
        return E_FAIL;
    };
    if (!data || size <= 0) return refuse();
    const int32_t init = InitAndorDetector(c, ctx);
    if (init < 0) return init;
    std::lock_guard guard(c.lock);

    const bool kesto = (mode & kKestoBit) != 0;
    if (c.seriesLength > 1 && !kesto && !(extMode & ((1 << 23) | (1 << 19)))) {
        c.rememberedLength = c.seriesLength;
        SetCameraReadMode(c, 0, 0, ctx);
    } else if (c.seriesLength <= 1 && c.rememberedLength > 0 && kesto) {
        const int32_t length = c.rememberedLength;
        c.rememberedLength = 0;
        double delay = 0.0;
        ControlKestoSeries(c, 0, length, &delay, ctx, c.kestoExposure);
    }
    // A plain frame is read whole into the caller's buffer; a series frame
    // is copied from the series buffer, at most "Size" samples of it.
    if (!c.seriesLength && size < zone) return refuse();

    if (!(kesto && (mode & (1 << 7)))) {
        const int32_t shutter = (mode & (1 << 13)) ? 2 : (mode & (1 << 11)) ? 1 : 0;
        if (shutter != c.shutterState) {
            c.shutterState = shutter;
            c.sdk.SetShutter(c.shutterTtl, shutter, c.shutterTime, c.shutterTime);
        }
    }
    if ((static_cast<int32_t>(config["SuppMode"]) & 4) && (extMode & (1 << 21))) {
        if (c.triggerMode != 1) {
            c.triggerMode = 1;
            c.sdk.SetTriggerMode(1);
        }
    } else if (c.triggerMode != 0 && c.seriesLength == 0) {
        c.triggerMode = 0;
        c.sdk.SetTriggerMode(0);
    }

    bool read = false;
    while (!Stopped(ctx)) {
        if (c.seriesLength) {
            if (c.delivered) break;
        } else {
            int32_t r = ApplyCameraSettings(c, ctx);
            if (r < 0) return r;
            r = SetCameraZones(c, ctx);
            if (r < 0) return r;
            if (!Guarded(c, c.sdk.StartAcquisition(), "StartAcquisition()", ctx)) return E_FAIL;
            TraceEntry("start");
        }
        const int32_t deviceStamp = config.GetStamp(), paramStamp = params.GetStamp();
        int32_t status = kSdkIdle;
        const int64_t t0 = NowMs(ctx);
        const int32_t n = std::max(1, c.seriesLength);
        const double expo = std::max(0.0, static_cast<double>(params["Expo"]));
        // Held below a bound far past any exposure before the conversion:
        // an exposure beyond it waits as long as the bound.
        const int64_t deadline = t0 + static_cast<int64_t>(std::min(expo * 1000 * n, kLongestWaitMs));
        // Only a single frame on the camera's own trigger has a known end.
        const bool bounded = !c.seriesLength && c.triggerMode == 0;
        const int64_t limit = deadline + kPollMarginMs;
        bool changed = false;
        for (;;) {
            const int64_t tick = NowMs(ctx);
            c.sdk.GetStatus(&status);
            changed = config.GetStamp() != deviceStamp || params.GetStamp() != paramStamp;
            if (status == kSdkIdle || Stopped(ctx) || changed) break;
            if (bounded && tick >= limit) {
                c.sdk.AbortAcquisition();
                char text[128];
                std::snprintf(text, sizeof text, "GetStatus(&status): the exposure did not end within %lld ms",
                              static_cast<long long>(limit - t0));
                Report(status, text, ctx);
                return E_FAIL;
            }
            PauseMs(tick + 100 < deadline ? 100 : 5, ctx);
        }
        TraceEntry("end", kSdkIdle - status);
        if (changed) {
            c.sdk.AbortAcquisition();
            if (Stopped(ctx)) break;
            continue;  // the new settings, a new frame
        }
        if (Stopped(ctx)) {
            c.sdk.AbortAcquisition();
            if (!c.seriesLength) return 0;
            double delay = 0.0;
            ControlKestoSeries(c, 1, 0, &delay, ctx, 0);
            break;
        }
        read = true;
        break;
    }

    if (read) {
        const int32_t w = c.width;
        if (c.seriesLength) {
            const size_t total = static_cast<size_t>(std::max(0, w)) * static_cast<size_t>(c.seriesLength);
            if (!SizeBuffer(c.seriesBuffer, total, ctx)) return E_FAIL;
            if (!ReadPassed(c, c.sdk.GetAcquiredData(c.seriesBuffer.data(), static_cast<uint32_t>(total)))) {
                c.seriesBuffer.clear();
                return E_FAIL;
            }
        } else {
            const int32_t count = zone > 0 ? zone : size;
            const int32_t b = params["Zonesd"][4];
            const bool soft = kMain && b >= 2 && b <= w - 1 && static_cast<int32_t>(config["Type"]) == 2 &&
                              (static_cast<int32_t>(params["EMCCD"]) & 6) == 6;
            if (soft) {
                if (!SizeBuffer(c.seriesBuffer, static_cast<size_t>(b) * static_cast<size_t>(count), ctx))
                    return E_FAIL;
                if (!ReadPassed(c, c.sdk.GetAcquiredData(c.seriesBuffer.data(),
                                                         static_cast<uint32_t>(c.seriesBuffer.size()))))
                    return E_FAIL;
                SoftBin(c.seriesBuffer.data(), data, count, b, DarkLevel(params, ctx));
            } else if (!ReadPassed(c, c.sdk.GetAcquiredData(data, static_cast<uint32_t>(count)))) {
                return E_FAIL;
            }
        }
    }
    Deliver(c, params, data, size);
    return 0;
}

}  // namespace camera
