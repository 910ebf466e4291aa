// The "Motor" hook of the compact microscope: the motors that stand for
// others (variable illuminator, stage path, all laser shutters, the logical
// laser shutter, the output selector, the combined filter value), the laser
// change between its shutters, and the video switch that moves illuminator,
// AFM video, trinocular output, laser and positioner between the Raman and
// the viewing positions.

#include <algorithm>

#include "platform/os/win_constants.h"
#include "quintar.h"
#include "sdk/vq_int_range.h"

namespace {

// Serves one motor request (hashed motor k, target v) by turning motors that stand for others into
// moves of the real ones and handing the rest to MoveOnElectronics. Those inner moves can come
// back into MotorHook, so the members videoOn, outputSwitch and divertedMotor tell a nested
// request from a direct one and have to be set before the move they concern. SwitchVideo brings
// the parts around the video to their viewing or Raman places. It relies on the recorded Output
// and Camera values and on the TandStep parameter that the stage path may have left for it.
constexpr uint32_t kAtOnce = 0x4000;
// Used where the target is a position index of the wheel and not one of its values.
constexpr uint32_t kAtOnceIndex = 0x4003;

}  // namespace

int32_t CVQInstrument::MotorHook(int32_t k, int32_t v, CVQStatus* ctx) {
    const CVQVar entry = Motor(ctx, k);
    // Bit 0 of Mode marks a motor as not in use. Such a request, like one for a motor without a
    // record, is answered 0 with nothing moved or recorded.
    if (!entry.Exists() || (static_cast<int32_t>(entry["Mode"]) & 1)) return 0;
    const CVQVar device = Device(ctx);
    if (k == Hash("IlluminatorV")) Move("Illuminator", v, ctx);
    // With bit 0 of Option set and the camera selector at 2, a request to switch the video on is
    // carried out as a request to switch it off.
    if (k == Hash("Video") && v != 0 && (static_cast<int32_t>(device["Option"]) & 1) &&
        VQClampToInt32(Value("Camera", ctx)) == 2)
        v = 0;
    if (k == Hash("StageXYPath") && Active(ctx, "TandPos")) {
        double position = v;
        const auto stage = VQClampToInt32(Value("StageXY", ctx, 0x80000, &position));
        const bool tandrel = stage == Hash("VQTandrel") ||
                             static_cast<int32_t>(ParamRoot(ctx)["Params"]["VQTandrel"]["MacroType"]) != 0;
        // Entry 2 is the scan-mirror place (6500 in the default record), entry 1 the mirror place
        // (3600).
        const int32_t s = Motor(ctx, "TandPos")["Steps"][tandrel ? 2 : 1];
        // While the video is on the positioner is held at a viewing place, so the step is only
        // stored; SwitchVideo reads TandStep as the place to return to.
        if (static_cast<int32_t>(Pos(ctx, "Video")) != 0)
            QuintarModule().Params(ctx)["TandStep"] = s;
        else
            Move("TandPos", s, ctx);
        return 0;
    }
    // A shutter state is recorded only once the shutters took it; a failed
    // move fails the request.
    if (k == Hash("LaserShutterAll")) {
        // Each shutter is tried even after one failed; min keeps the lowest negative result, and
        // positive results do not count.
        int32_t r = 0;
        for (const char* shutter : {"LaserShutter1", "LaserShutter2", "LaserShutter3"})
            r = std::min(r, Move(shutter, v, ctx));
        if (r < 0) return r;
        Pos(ctx, "LaserShutterAll") = v;
        return 0;
    }
    if (k == Hash("LaserShutter")) {
        const int32_t r = SetLaserShutter(v, ctx);
        if (r < 0) return r;
        Pos(ctx, "LaserShutter") = v;
        return 0;
    }
    if (k == Hash("Laser")) {
        if (videoOn) {
            // The laser stays at its viewing position; v is the Raman laser to return to.
            SetLaserShutter(0, ctx);
            // The old laser's shutter closes before the recorded laser changes and the new laser's
            // opens after it. Swapping the steps would act on the wrong shutter.
            Pos(ctx, "Laser") = v;
            SetLaserShutter(VQClampToInt32(Value("LaserShutter", ctx)), ctx);
            return 0;
        }
        // Closed for the move only: the wanted state stays in LaserShutter and is applied again
        // once the laser has moved. From 786 nm to 532 nm the output byte goes from 0x01 to 0x00,
        // then to 0x04.
        SetLaserShutter(0, ctx);
    }
    // A move to a lower grating drops the spectrometer's motor state, so its next move starts with
    // a reference run: 2 to 1 drops it, 1 to 2 keeps it.
    if (k == Hash("Grating") && v < static_cast<int32_t>(Pos(ctx, "Grating")))
        ConfigRoot(ctx)["Common"]["MotorState"]["Spectro"][Key()].Remove(1);
    if (k == Hash("Microscope") && Active(ctx, "VideoAFM")) {
        Root()->MoveStage("Camera", v != 0 ? 2 : 0, ctx, kAtOnce, nullptr, 0, 0, 0);
        ParamRoot(ctx)["Params"]["VQAcquisition"]["Video"]["Camera"] =
            VQClampToInt32(Value("Camera", ctx, 2));
    } else if (k == Hash("Output")) {
        // Recorded before the video moves, because SwitchVideo picks its path from this position.
        Pos(ctx, "Output") = v;
        // Keeps the nested Video request from resetting Output to 0, as a direct video request
        // does.
        outputSwitch = true;
        Move("Video", 1, ctx);
        outputSwitch = false;
    } else if (k == Hash("Video")) {
        if (!outputSwitch && Active(ctx, "Output")) {
            ParamRoot(ctx)["Params"]["VQAcquisition"]["Video"]["Output"] = 0;
            Pos(ctx, "Output") = 0;
        }
    } else if (k == 0) {
        return 0;
    }
    const int32_t result = MoveOnElectronics(k, v, entry["Type"], entry["Addr"], entry["Speed"], entry["Accel"],
                                             entry["MinSpeed"], entry["MaxSpeed"], ctx);
    if (k == Hash("Laser")) SetLaserShutter(VQClampToInt32(Value("LaserShutter", ctx)), ctx);
    if (Active(ctx, "FilterV")) {
        if (k == Hash("Filter")) {
            // The combined value is recorded only once both wheels reached
            // their parts of it; a failed move fails the request.
            if (result < 0) return result;
            // The combined code holds the base wheel's index in its last digit and the extra
            // filter in the tens: 13 sends FilterV to index 3 and VideoF to 1.
            const int32_t base = Root()->MoveStage("FilterV", v % 10, ctx, kAtOnceIndex, nullptr, 0, 0, 0);
            if (base < 0) return base;
            const int32_t video = Move("VideoF", v / 10, ctx);
            if (video < 0) return video;
            Pos(ctx, "Filter") = v;
            return 0;
        }
        // Moving the base wheel on its own clears bit 0 of the combined Filter's run state, for
        // example 3 becomes 2.
        if (k == Hash("FilterV")) CurrentRoot(ctx)["Temp"]["MotorState"][Key()]["Filter"] &= ~1;
    }
    return result < 0 ? result : 0;
}

void CVQInstrument::SwitchVideo(int32_t v, int32_t shutters[3], CVQStatus* ctx) {
    // With the variable illuminator in use, switching on leaves the illuminator as the user set
    // it; switching off still turns it off.
    if (v == 0 || !Active(ctx, "IlluminatorV")) Move("Illuminator", v, ctx);
    Move("VideoAFM", v, ctx);
    const CVQVar tand = Motor(ctx, "TandPos");
    const CVQVar kept = QuintarModule().Params(ctx)["TandStep"];
    // The place to return to is the stored TandStep, or entry 1 of the positioner while none was
    // stored.
    const int32_t raman = kept.Exists() ? static_cast<int32_t>(kept) : static_cast<int32_t>(tand["Steps"][1]);
    int32_t target = raman;
    const auto camera = VQClampToInt32(Value("Camera", ctx));
    const int32_t afm = Active(ctx, "VideoAFM") ? 2 : 0;
    // Path 0, or 2 when the AFM video is driven, leads through the trinocular; other values are
    // the camera path. The output selector counts the other way round, so Output 1 gives path 0
    // and Output 0 gives path 1.
    const int32_t path = Active(ctx, "Output") ? (static_cast<int32_t>(Pos(ctx, "Output")) == 0 ? 1 : 0) : camera;
    if (path != 0 && path != afm) {
        Move("Trino", 0, ctx);
        if (v != 0) target = tand["Steps"][VQClampToInt32(Value("Camera", ctx))];
    } else {
        const bool raman3 = (static_cast<int32_t>(Device(ctx)["Option"]) & 1) && path == 2;
        if (!Active(ctx, "Illuminator") && !Active(ctx, "TandPos") && !raman3 && (v == 0 || v == 1))
            Root()->ShowMessage(v == 1 ? "Please Set the illuminator to the Viewing Position (2)"
                                       : "Please Set the illuminator to the Raman Position (1)",
                                ctx, "Quintar Video", 0, 4000, 255, 0, 0);
        Move("Trino", v, ctx);
        if (v != 0) target = tand["Steps"][0];
    }
    const CVQVar laserSteps = Motor(ctx, "Laser")["Steps"];
    if (v == 1) {
        divertedMotor = Hash("Laser");
        // Must be 0 during the laser's move, since MotorHook only records a laser request while
        // videoOn is set. The recorded laser still names the Raman one: the board goes to 0 while
        // Pos("Laser") stays 280.
        videoOn = 0;
        Move("Laser", laserSteps[3], ctx);
    }
    videoOn = v;
    if (v == 0) {
        const auto i = VQClampToInt32(Value("Laser", ctx, 3));
        divertedMotor = Hash("Laser");
        Move("Laser", laserSteps[i].Get(i), ctx);
        shutters[0] = shutters[1] = shutters[2] = 0;
    }
    Move("TandPos", target, ctx);
    // Written after the positioner's move so that TandStep ends as the Raman place, for example
    // 3600 while the positioner stands at 0 for viewing.
    kept = raman;
}
