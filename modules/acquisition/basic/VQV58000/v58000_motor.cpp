// The "Motor" hook: one call per step of the motor service, turned into the
// moves the optics imply (the spectrograph's backlash pre-step kept for the
// final call, the premonochromator coupled to the spectrograph, counters
// re-established after a start or a restart, the laser line kept off the
// detector, the filter shutter and the path mirrors following), and the idle
// and acquisition-trigger hooks.

#include <cstdio>
#include <string>

#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "v58000.h"

namespace {

// Decides, for each motor call, what must happen before, instead of and after the plain one-motor
// order. OnMotor hands the target by reference to a step for that motor, which may change it or
// set done when nothing is left to drive; otherwise DriveMotor makes the final move. Stages of one
// move arrive as separate calls, so pre-step targets and first-move flags are kept in the
// parameter tree between them. Automatic recalibrations go through Oper, and targets are then
// recomputed because the steps of a given value have changed.
bool Is(int32_t key, const char* name) {
    return key == CVQV58000::Hash(name);
}

// The alignment page edits the slit's width as text: a number stored there
// would show as an empty field and calibrate nothing.
void ShowSlitWidth(const CVQVar& node, double width) {
    char text[32];
    // Six significant digits are kept: 12.34567 is shown as 12.3457.
    std::snprintf(text, sizeof text, "%g", width);
    node = text;
}

}  // namespace

bool CVQV58000::SecurityActive(CVQStatus* ctx) const {
    // More than one zone on the selected detector means multichannel, and that decides which of
    // the two security settings counts. Only the value 1 switches it on.
    const bool multichannel = static_cast<int32_t>(SelectedDevice("Detector", ctx)["Zonesd"][0]) > 1;
    const CVQVar par = Par(ctx);
    return multichannel ? static_cast<int32_t>(par["UseCCDSecurity"]) == 1
                        : static_cast<int32_t>(par["UsePMTSecurity"]) == 1;
}

// State 0 closes the shutter and 1 opens it.
void CVQV58000::SetLaserShutter(int32_t state, CVQStatus* ctx) const {
    MoveAtOnce("LaserShutter", state, ctx);
}

void CVQV58000::RecalibrateSlit(int32_t motorKey, int32_t& target, CVQStatus* ctx) {
    const bool first = Is(motorKey, "FirstSlit");
    const char* slit = first ? "FirstSlit" : "SecondSlit";
    const CVQVar flag = Par(ctx)["FirstFlag"][slit];
    // Nothing to do when the board still knows its position and the slit has had its first move.
    if (!motion.IsPositionLost(Axis(ctx, motorKey), ctx) && static_cast<int32_t>(flag) != 1) return;
    // Keeps the wanted width under the old calibration. Oper changes Bf below, after which the
    // same step number would stand for another width.
    const double v = StepsToValue(slit, target, ctx);
    flag = 0;
    // The width the slit has now, which Calibrate reads back for kinds 11 and 12 without asking
    // the user.
    Par(ctx)[first ? "FirstSlitCalibrationAutoValue" : "SecondSlitCalibrationAutoValue"] = Value(slit, ctx);
    Oper(VQI_CALIBRATE_SLIT_COUNTER, first ? 11 : 12, ctx);
    target = ValueToSteps(slit, v, ctx);
}

// Spectrograph steps 2 to 4: the pre-step kept, the protection prompt, the
// counter, the coupled or the single pre-move. done: the call is finished.
int32_t CVQV58000::SpectroMove(int32_t motorKey, int32_t& target, CVQStatus* ctx, bool& done) {
    // Preset so that each early return ends the call; only the single-motor path at the bottom
    // clears it.
    done = true;
    // -2 has all bits set but the lowest, so bit 0 is cleared and the rest kept: 3 becomes 2.
    CurrentRoot(ctx)["Temp"]["MotorState"][Key()]["Spectro"] &= -2;
    int32_t flags = 0;
    Root()->MoveMotor(VQKeyAsText(static_cast<uint32_t>(motorKey)), ctx, 0x2001000, &flags, nullptr);
    const CVQVar par = Par(ctx);
    // An earlier stage of the move: its target is stored and nothing is driven. The final call
    // makes the pre-step and the move together, once the protection test has been passed.
    if (!(flags & kLastStep)) {
        par["tmpSpectroBack"] = target;
        return S_OK;
    }
    double w = StepsToValue("Spectro", target, ctx);
    if (SecurityActive(ctx)) {
        double p = w;
        // A reference run is not a requested wavelength, so no other position is proposed for it.
        if (target != kReferenceTarget) CheckLaserSafety(&p, ctx, w);
        // An exact comparison is enough, since p is a copy of w unless CheckLaserSafety wrote to
        // it.
        if (p != w) {
            const std::string unit = DisplayUnit(ctx);
            char text[400];
            std::snprintf(text, sizeof text,
                          "Laser beam may damage the detector\nRequested Position : %0.2f %s\n"
                          "Optimized Position : %0.2f %s\nGo to this position ?",
                          Root()->ConvertUnits(w, "nm", unit.c_str(), nullptr, nullptr, 0, nullptr, 0, 0),
                          unit.c_str(),
                          Root()->ConvertUnits(p, "nm", unit.c_str(), nullptr, nullptr, 0, nullptr, 0, 0),
                          unit.c_str());
            if (!Ask(text, "Spectro Security Warning", ctx)) {
                // The refusal stops the running work; nothing moved, the
                // position stays as it was.
                Root()->RootCall(VQR_STOP, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
                return E_FAIL;
            }
            target = ValueToSteps("Spectro", p, ctx);
            w = p;
            // The pre-step belonged to the refused target and has to follow the new one: with
            // target 12000 and Back 500 it becomes 11500.
            if (par["tmpSpectroBack"].Exists())
                par["tmpSpectroBack"] = target - static_cast<double>(Motor(ctx, "Spectro")["Back"]);
        }
        // The shutter is closed before any motor starts, not after arrival.
        if (CheckLaserSafety(nullptr, ctx, w) < 0) SetLaserShutter(0, ctx);
    }
    const VQSorvexAxis spectro = Axis(ctx, motorKey);
    if (motion.IsPositionLost(spectro, ctx) || static_cast<int32_t>(par["FirstFlag"]["Spectro"]) == 1) {
        if (motion.IsPositionLost(spectro, ctx))
            Root()->ReportError("V58000", 1, "Electronics has been restarted", 558, 0, ctx, 2);
        // The wavelength is held across the calibration, because the new Df changes the steps that
        // belong to it.
        const double b = StepsToValue("Spectro", target, ctx);
        // Tells Calibrate that the automatic value is already in nm, so it is used unconverted.
        par["SpectroCalibrationUnit"] = 1;
        par["SpectroCalibrationAutoValue"] = Value("Spectro", ctx);
        Oper(VQI_CALIBRATE_SPECTRO_COUNTER, 1, ctx);
        par["FirstFlag"]["Spectro"] = 0;
        target = ValueToSteps("Spectro", b, ctx);
    }
    const CVQVar back = par["tmpSpectroBack"];
    // The two axes move as a pair only while the link is on and the Spectrograph selector is not
    // at 2.
    if (static_cast<int32_t>(par["LinkSpectroMono"]) == 1 &&
        static_cast<int32_t>(Value("Spectrograph", ctx, 3)) != 2) {
        const VQSorvexAxis premono = Axis(ctx, Hash("PreMono"));
        if (motion.IsPositionLost(premono, ctx) || static_cast<int32_t>(par["FirstFlag"]["Premono"]) == 1) {
            // With 2, the next PremonoMove clears the flag and returns without moving, since the
            // premonochromator has been handled here.
            par["FirstFlag"]["Premono"] = 2;
            par["MonoCalibrationUnit"] = 1;
            par["MonoCalibrationAutoValue"] = Value("Premono", ctx);
            Oper(VQI_CALIBRATE_MONO_COUNTER, 1, ctx);
        }
        int32_t result = S_OK;
        const double monoBack = Motor(ctx, "PreMono")["Back"];
        if (back.Exists()) {
            // Copied before Remove takes the node away. Removing it makes the pre-step serve one
            // move only.
            const int32_t s0 = back;
            back.Remove(1);
            if (CheckLaserSafety(nullptr, ctx, StepsToValue("Spectro", s0, ctx)) < 0) SetLaserShutter(0, ctx);
            // The premonochromator gets a pre-step by its own Back: 8000 steps with a Back of 200
            // give 7800.
            int32_t p0 = HeldSteps(ValueToSteps("Premono", w, ctx) - monoBack);
            if (s0 == kReferenceTarget) p0 = kReferenceTarget;
            result = motion.MoveTwoMotors(spectro, s0, premono, p0, ctx);
        }
        // Both final targets are worked out from w after the calibrations, so the paired axes aim
        // at the same wavelength.
        int32_t p1 = ValueToSteps("Premono", w, ctx);
        int32_t s1 = ValueToSteps("Spectro", w, ctx);
        // A reference run has no wavelength to convert; both axes are sent to the reference
        // target.
        if (target == kReferenceTarget) p1 = s1 = kReferenceTarget;
        const int32_t safety = CheckLaserSafety(nullptr, ctx, w);
        if (safety < 0) SetLaserShutter(0, ctx);
        if (result == S_OK) result = motion.MoveTwoMotors(spectro, s1, premono, p1, ctx);
        // The result 0 opens the shutter; a negative one closed it earlier and a positive one
        // leaves it alone.
        if (result == S_OK && CheckLaserSafety(nullptr, ctx, Value("Spectro", ctx)) == 0)
            SetLaserShutter(1, ctx);
        return result;
    }
    int32_t result = S_OK;
    if (back.Exists()) {
        const int32_t s0 = back;
        back.Remove(1);
        if (CheckLaserSafety(nullptr, ctx, StepsToValue("Spectro", s0, ctx)) < 0) SetLaserShutter(0, ctx);
        result = motion.MoveOneMotor(spectro, s0, spectro.speed, spectro.speed, spectro.speed, ctx);
        // Recomputed from w for the final move, which DriveMotor makes after this returns.
        target = ValueToSteps("Spectro", w, ctx);
    }
    // On success done becomes false and OnMotor carries on; a failed pre-step stops the call, so
    // the target is not approached.
    done = result != S_OK;
    return result;
}

int32_t CVQV58000::PremonoMove(int32_t& target, CVQStatus* ctx, bool& done) {
    done = true;
    const CVQVar par = Par(ctx);
    // Taken before a possible calibration, for the same reason as in SpectroMove.
    const double w = StepsToValue("premono", target, ctx);
    const CVQVar flag = par["FirstFlag"]["Premono"];
    // The paired move has already positioned this axis; the mark is used up and this one call
    // skipped.
    if (static_cast<int32_t>(flag) == 2) {
        flag = 0;
        return S_OK;
    }
    const VQSorvexAxis premono = Axis(ctx, Hash("PreMono"));
    if (motion.IsPositionLost(premono, ctx) || static_cast<int32_t>(flag) == 1) {
        flag = 0;
        par["MonoCalibrationUnit"] = 1;
        par["MonoCalibrationAutoValue"] = Value("Premono", ctx);
        Oper(VQI_CALIBRATE_MONO_COUNTER, 1, ctx);
        target = ValueToSteps("premono", w, ctx);
    }
    int32_t flags = 0;
    Root()->MoveMotor(VQKeyAsText(static_cast<uint32_t>(Hash("Premono"))), ctx, 0x2001000, &flags, nullptr);
    // As for the spectrograph, the earlier stage is only remembered and run as the pre-step of the
    // final call.
    if (!(flags & kLastStep)) {
        par["tmpMonoBack"] = target;
        return S_OK;
    }
    int32_t result = S_OK;
    const CVQVar back = par["tmpMonoBack"];
    if (back.Exists()) {
        const int32_t pre = back;
        back.Remove(1);
        result = motion.MoveOneMotor(premono, pre, premono.speed, premono.speed, premono.speed, ctx);
    }
    done = result != S_OK;
    return result;
}

int32_t CVQV58000::OnMotor(int32_t motorKey, int32_t target, CVQStatus* ctx) {
    if (motorKey == 0) return 0;
    // The spectrograph, premonochromator and slit checks reach the board
    // before the one-motor order: the link settings come first.
    LoadLinkSettings(ctx);
    // The hole has no motor: the user is told the position to set by hand, and nothing is driven.
    if (Is(motorKey, "Hole")) {
        char text[64];
        std::snprintf(text, sizeof text, "Move manual hole to: %i", target);
        Root()->ShowMessage(text, ctx, "Move manual hole", MB_OK, 0, 0, 0, 0);
        return 0;
    }
    bool done = false;
    int32_t result = S_OK;
    if (Is(motorKey, "Spectro")) {
        result = SpectroMove(motorKey, target, ctx, done);
    } else if (Is(motorKey, "Premono")) {
        result = PremonoMove(target, ctx, done);
    } else if (Is(motorKey, "FirstSlit") || Is(motorKey, "SecondSlit")) {
        RecalibrateSlit(motorKey, target, ctx);
    } else if (Is(motorKey, "Filter")) {
        // The filter shutter is put to 1 before the filter turns and back to 0 near the end of
        // this method.
        MoveAtOnce("FilterShutter", 1, ctx);
    } else if (Is(motorKey, "MonoGrating")) {
        // Each grating has its own scale and offsets. The target is the index of the new grating,
        // whose three values are made current before it moves.
        const CVQVar par = Par(ctx);
        const CVQVar premono = Motor(ctx, "PreMono");
        premono["Af"] = static_cast<double>(par["PremonoCoeff"][target]);
        premono["Bf"] = static_cast<double>(par["PremonoOffset"][target]);
        premono["Df"] = static_cast<double>(par["PremonoShift"][target]);
    }
    if (done) {
        // A pre-step or paired move that failed for want of a board says so
        // as the one-motor order does.
        if (result < 0 && link.m_bFailed) return ReportMissingBoard(ctx);
        return result < 0 ? result : 0;
    }
    // The path mirrors are set before the selector itself is driven.
    SelectPathMotors(motorKey, target, ctx);
    result = DriveMotor(motorKey, target, Axis(ctx, motorKey), ctx);
    if (Is(motorKey, "Spectrograph")) {
        // Stored before the update, which reads the mode from this very node.
        ConfigRoot(ctx)["Common"]["MotorPos"]["Spectrograph"][Key()] = target;
        UpdateSpectrographMode(ctx);
    }
    // The shutter opens only for the position read back after the move.
    if (!Is(motorKey, "LaserShutter") && result == S_OK &&
        CheckLaserSafety(nullptr, ctx, Value("Spectro", ctx)) == 0)
        SetLaserShutter(1, ctx);
    // Both shutters are left out, so an order for the filter shutter is not answered with another
    // order for it.
    if (!Is(motorKey, "FilterShutter") && !Is(motorKey, "LaserShutter"))
        MoveAtOnce("FilterShutter", 0, ctx);
    if (Is(motorKey, "FirstSlit"))
        ShowSlitWidth(Par(ctx)["FirstSlitCalibrationValue"], Value("FirstSlit", ctx));
    if (Is(motorKey, "SecondSlit"))
        ShowSlitWidth(Par(ctx)["SecondSlitCalibrationValue"], Value("SecondSlit", ctx));
    return result < 0 ? result : 0;
}

int32_t CVQV58000::OnIdle(CVQStatus* ctx) {
    // The bit is set again at each idle call, so it comes back if something rewrites Mode.
    Motor(ctx, "FirstSlit")["Mode"] |= 0x80000;
    Motor(ctx, "SecondSlit")["Mode"] |= 0x80000;
    // Runs once after each module start, as InitModule clears the flag.
    if (!spectrographChecked) {
        UpdateSpectrographMode(ctx);
        spectrographChecked = true;
    }
    const CVQVar par = Par(ctx);
    const CVQVar premono = Motor(ctx, "PreMono");
    // Copies the current grating's row from the parameter tables into the motor entry at each idle
    // call. A value written to the entry alone would therefore be overwritten.
    for (const auto& [table, target] :
         {std::pair{"PremonoOffset", "Bf"}, {"PremonoCoeff", "Af"}, {"PremonoShift", "Df"}}) {
        // The position is a double; the clamp keeps it inside int32_t before it serves as index.
        const int32_t g = VQClampToInt32(Value("MonoGrating", ctx, 2));
        premono[target] = par[table][g].Get(0.0);
    }
    return 0;
}

int32_t CVQV58000::OnAcqTrigger(int32_t first, CVQStatus* ctx) {
    // Only the first trigger, numbered 0, sends the premonochromator to MonoPos.
    if (first == 0) Oper(VQI_MOVE_MONO, 0, ctx);
    return 0;
}
