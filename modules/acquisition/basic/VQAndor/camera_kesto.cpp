// KESTO kinetic series: armed, started and stopped by the request "KESTO";
// the frames are handed out by "GetData". SetCameraReadMode switches the
// camera between series and single-image mode.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "camera.h"

namespace camera {

// Steers a kinetic series by one mode number: 1 stops it, 0 arms it and leaves the start to a
// later 2, and other values arm and start in one call. ControlKestoSeries sizes the series, has
// ApplyCameraSettings send speeds and exposure, then calls SetCameraReadMode, where a positive
// count selects the series with the shutter open and any other count returns to single images with
// it closed. The series length, settle time and delivered count stay in the camera object between
// requests.
int32_t SetCameraReadMode(CVQCamera& c, int32_t count, int32_t trigger, CVQStatus* ctx) {
    TraceSection section("Sync", count, trigger);
    if (count > 0) {
        if (!Guarded(c, c.sdk.SetReadMode(0), "SetReadMode(READMODE_FVB)", ctx)) return E_FAIL;
        if (!Guarded(c, c.sdk.SetAcquisitionMode(3), "SetAcquisitionMode(ACQMODE_KINETIC)", ctx)) return E_FAIL;
        if (!Guarded(c, c.sdk.SetNumberKinetics(count), "SetNumberKinetics(Size)", ctx)) return E_FAIL;
    } else {
        // The answer goes unchecked, since the library also returns an error code when no
        // acquisition is running.
        c.sdk.AbortAcquisition();
        if (!Guarded(c, c.sdk.SetReadMode(4), "SetReadMode(READMODE_IMAGE)", ctx)) return E_FAIL;
        if (!Guarded(c, c.sdk.SetAcquisitionMode(1), "SetAcquisitionMode(ACQMODE_SINGLE)", ctx)) return E_FAIL;
    }
    c.triggerMode = trigger;
    if (!Guarded(c, c.sdk.SetTriggerMode(trigger), "SetTriggerMode(m_TrigMode=Trigger)", ctx)) return E_FAIL;
    c.shutterState = count > 0 ? 1 : 2;
    return Guarded(c, c.sdk.SetShutter(c.shutterTtl, c.shutterState, c.shutterTime, c.shutterTime),
                   count > 0 ? "Shutter(SHUTTER_OPEN)" : "Shutter(SHUTTER_CLOSE)", ctx)
               ? 0
               : E_FAIL;
}

int32_t ControlKestoSeries(CVQCamera& c, int32_t mode, int32_t count, double* delay, CVQStatus* ctx,
                           double exposure) {
    TraceSection section("Kesto", mode, count);
    const int32_t init = InitAndorDetector(c, ctx);
    if (init < 0) return init;
    std::lock_guard guard(c.lock);
    if (mode == 1) {
        // ApplyCameraSettings adds 3 * seriesLength to its change key, so after a series of 12 the
        // key drops by 36 and the next request sends the single-image speeds again.
        c.seriesLength = 0;
        c.delivered = 0;
        SetCameraReadMode(c, 0, 0, ctx);
        return 0;
    }
    if (mode != 2) {
        const CVQVar config = Config(ctx);
        // The read-out takes the whole series in one buffer of 32-bit
        // samples whose size the library counts in 32 bits: a length it
        // cannot hold (or a negative count) arms nothing.
        const int32_t skipped = mode == 0 ? 2 : 0;
        // A count of 100 armed by mode 0 gives 102 frames. At 1024 columns the longest length is
        // 4194303, as one more frame would make 2^32 samples.
        const int64_t length = static_cast<int64_t>(count) + skipped;
        if (count < 0 || length * std::max<int64_t>(c.width, 1) > UINT32_MAX) {
            Report(count, "KESTO(Size)", ctx);
            return E_FAIL;
        }
        c.kestoExposure = exposure;
        c.skipped = skipped;
        // Set before ApplyCameraSettings, which takes the KESTO speeds only for a length above 1;
        // Expo is written first too, because the exposure is read from there.
        c.seriesLength = static_cast<int32_t>(length);
        Params(ctx)["Expo"] = exposure;
        const int32_t applied = ApplyCameraSettings(c, ctx);
        if (applied < 0) return applied;
        double readout = 0.0;
        GetKestoReadoutTime(c, &readout, ctx);
        // In seconds: a 10 ms readout gives 0.04, so the start pauses 40 ms. It is kept in the
        // camera because a later mode 2 skips this block.
        c.kestoSettle = 4 * readout;
        TraceEntry("time", std::trunc(readout * 1000), std::trunc(exposure * 1000));
        *delay = readout + exposure;
        if (mode == 3) {
            c.kestoSettle = 0;
            SetCameraReadMode(c, c.seriesLength, 0, ctx);
            c.sdk.SetExposureTime(static_cast<float>(exposure));
            c.sdk.SetKineticCycleTime(static_cast<float>(*delay));
            float e = static_cast<float>(exposure), a = 0, k = static_cast<float>(*delay);
            // The library answers with the timings it will really use, so the returned delay comes
            // from here and not from the request.
            c.sdk.GetAcquisitionTimings(&e, &a, &k);
            config["TimeDelay"] = static_cast<double>(k) - static_cast<double>(e);
            *delay = k;
        } else {
            SetCameraReadMode(c, c.seriesLength, 1, ctx);
            if (mode == 4) {
                c.sdk.SetExposureTime(static_cast<float>(exposure));
                CurrentRoot(ctx)["Info"]["Pane"][0] = "Waiting trigger signal";
            } else {
                const bool zero = (static_cast<int32_t>(config["SuppMode"]) & 16) != 0;
                c.sdk.SetExposureTime(zero ? 0.0f : static_cast<float>(exposure));
                if (mode == 0) return 0;  // armed, waiting for the start
            }
        }
    }
    if (!Guarded(c, c.sdk.StartAcquisition(), "StartAcquisition()", ctx)) return E_FAIL;
    TraceEntry("start");
    c.delivered = 0;
    PauseMs(static_cast<int64_t>(std::min(c.kestoSettle * 1000, kLongestWaitMs)), ctx);
    return 0;
}

}  // namespace camera
