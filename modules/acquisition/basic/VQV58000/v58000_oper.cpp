// The command handler behind the panels and the automatic recalibrations:
// the premonochromator move and link, the moves to zero order, the counter
// calibrations, the laser shutter by the protection test and the switching
// motors' buttons.

#include <cmath>
#include <cstdlib>
#include <string>

#include "v58000.h"

namespace {

// The number a calibration text holds; false for text that is not one.
bool ParseNumber(const char* text, double& value) {
    // strtod must not be given a null pointer.
    if (!text) return false;
    char* end = nullptr;
    value = std::strtod(text, &end);
    // Nothing was read: the text is empty or does not start with a number.
    if (end == text) return false;
    while (*end == ' ') ++end;
    // Trailing spaces are allowed, other text is not: "500 " passes and "500 nm" fails. strtod
    // also accepts "inf" and "nan", which isfinite turns away.
    return *end == '\0' && std::isfinite(value);
}

// A calibration that cannot be worked out is told, never dropped in silence.
int32_t RefuseCalibration(IVQRoot* root, const char* why, CVQStatus* ctx) {
    root->ReportError("V58000", 1, why, 0, 0, ctx, 2);
    return 0;
}

constexpr const char* kNoScale = "Calibration not done: the motor's scale (Af) is 0";
constexpr const char* kNoGrating = "Calibration not done: the current grating has no value";

}  // namespace

int32_t OperProc(void* object, int32_t operation, int32_t kind, CVQStatus* ctx) {
    return static_cast<CVQV58000*>(object)->Oper(operation, kind, ctx);
}

// Ties the present motor position to a given value by resetting the counter and computing a new
// offset. Kind 0, or 1 and 2 for the slits, takes the text typed in the panel and asks first. The
// automatic kinds, 1 for the two monochromators and 11 and 12 for the slits, take the value stored
// by the motor hook and ask nothing.
int32_t CVQV58000::Calibrate(int32_t operation, int32_t kind, CVQStatus* ctx) {
    const CVQVar par = Par(ctx);
    const bool slit = operation == VQI_CALIBRATE_SLIT_COUNTER;
    const bool mono = operation == VQI_CALIBRATE_MONO_COUNTER;
    double v = 0.0;
    if (kind == 0 || (slit && (kind == 1 || kind == 2))) {
        const char* node = mono ? "MonoCalibrationValue"
                                : (!slit ? "SpectroCalibrationValue"
                                         : (kind == 1 ? "FirstSlitCalibrationValue" : "SecondSlitCalibrationValue"));
        // Copied out before the fields are blanked. They are blanked even if the value is then
        // refused or the user says no.
        const std::string text = par[node].GetString().c_str();
        if (slit) {
            par["FirstSlitCalibrationValue"] = "";
            par["SecondSlitCalibrationValue"] = "";
        } else {
            par[node] = "";
        }
        // A value that is not a number calibrates nothing.
        if (!ParseNumber(text.c_str(), v)) {
            Root()->ReportError("V58000", 1, "Calibration value is not a number", 0, 0, ctx, 2);
            return 0;
        }
        const char* title = mono ? "Foremono Calibration" : (slit ? "Slit Calibration" : "Spectro Calibration");
        if (!Ask("You are about to change the system calibration.\nAre you sure you want to continue?",
                 title, ctx))
            return 0;
    } else {
        v = par[mono ? "MonoCalibrationAutoValue"
                     : (!slit ? "SpectroCalibrationAutoValue"
                              : (kind == 11 ? "FirstSlitCalibrationAutoValue" : "SecondSlitCalibrationAutoValue"))];
        // Once the source of the value is chosen, 11 and 12 become 1 and 2, so the motor is picked
        // in one way for both origins.
        if (kind == 11) kind = 1;
        if (kind == 12) kind = 2;
    }
    const char* motor = mono ? "premono" : (!slit ? "Spectro" : (kind == 1 ? "FirstSlit" : "SecondSlit"));
    const CVQVar entry = Motor(ctx, motor);
    if (slit) {
        const double af = entry["Af"];
        // Tested before the counter is reset, so a refusal leaves count and offset untouched. The
        // other two axes keep the same order.
        if (af == 0.0) return RefuseCalibration(Root(), kNoScale, ctx);  // no step for the value
        motion.ResetCounter(Axis(ctx, Hash(motor)), ctx);
        // With v = 10 and Af = 0.5 the offset becomes -10 / 0.5 = -20 steps.
        entry["Bf"] = -v / af;
        return 0;
    }
    double w = 0.0;
    // Either setting being nonzero means the value is a wavelength; otherwise it is a reading that
    // depends on the grating.
    const bool inUnits = static_cast<int32_t>(par["CalibrationType"]) != 0 ||
                         static_cast<int32_t>(par[mono ? "MonoCalibrationUnit" : "SpectroCalibrationUnit"]) != 0;
    if (inUnits) {
        // Typed values are in the unit on display and are converted; automatic ones are in nm
        // already.
        if (kind == 0)
            w = Root()->ConvertUnits(v, DisplayUnit(ctx).c_str(), "nm", nullptr, nullptr, 0, nullptr, 0, 0);
        else if (kind == 1)
            w = v;
    } else {
        const double grating = Value(mono ? "MonoGrating" : "Grating", ctx);
        if (grating == 0.0) return RefuseCalibration(Root(), kNoGrating, ctx);
        // With BaseGrating 1200, v = 5000 and a grating of 600, w = 1200 * 500 / 600 = 1000.
        w = static_cast<double>(par["BaseGrating"]) * (v / 10.0) / grating;
    }
    if (mono) {
        const double af = entry["Af"];
        if (af == 0.0) return RefuseCalibration(Root(), kNoScale, ctx);
        motion.ResetCounter(Axis(ctx, Hash("PreMono")), ctx);
        ClearCalibrationAfterReset(*this, Hash("Premono"), false, ctx);
        const auto g = static_cast<int32_t>(Value("MonoGrating", ctx, 2));
        // Bf stays as it is and Df takes up the rest: w = 500, Af = 0.05 and Bf = -9000 give
        // -10000 + 9000 = -1000.
        const double df = -w / af - static_cast<double>(entry["Bf"]);
        // Stored in the table as well as in the entry, because OnIdle copies the table over the
        // entry.
        par["PremonoShift"][g] = df;
        entry["Df"] = df;
    } else {
        double g = Value("Grating", ctx, 2);
        // The grating's position is handed back to MoveMotor, which returns the index used for the
        // device's Af, Bf and Df lists.
        const auto index = static_cast<int32_t>(Root()->MoveMotor("Grating", ctx, 0x80003, nullptr, &g));
        const CVQVar device = InstrumentDevice(ctx);
        const double af = device["Af"][index];
        if (af == 0.0) return RefuseCalibration(Root(), kNoScale, ctx);
        motion.ResetCounter(Axis(ctx, Hash("Spectro")), ctx);
        ClearCalibrationAfterReset(*this, Hash("Spectro"), false, ctx);
        const double df = -w / af - static_cast<double>(device["Bf"][index]);
        const int32_t n = Motor(ctx, "Grating")["Names"].GetSize();
        device["Df"][index] = df;
        // One counter serves all gratings, so the new offset is written for each of them.
        for (int32_t i = 0; i < n; ++i) device["Df"][i] = df;
    }
    // Only a calibration by hand checks the pair. An automatic one runs in the middle of a move,
    // when the two axes may well differ.
    if (kind == 0) CheckForemonoSync(ctx, -1);
    return 0;
}

int32_t CVQV58000::Oper(int32_t operation, int32_t kind, CVQStatus* ctx) {
    // Counter resets reach the board without a motor order.
    LoadLinkSettings(ctx);
    const CVQVar par = Par(ctx);
    switch (operation) {
    case VQI_LINK:
        par["LinkSpectroMono"].SetDefault(1);
        // Works as a toggle: a link of 1 requests 0, anything else requests 1.
        CheckForemonoSync(ctx, static_cast<int32_t>(par["LinkSpectroMono"]) != 1 ? 1 : 0);
        return 0;
    case VQI_MOVE_MONO: {
        // MonoPos is typed in the unit on display, while the stage is ordered in nm.
        const double nm = Root()->ConvertUnits(par["MonoPos"], DisplayUnit(ctx).c_str(), "nm", nullptr,
                                               nullptr, 0, nullptr, 0, 0);
        Root()->MoveStage("PreMono", nm, ctx, 0, nullptr, 0, 0, 0);
        return 0;
    }
    case VQI_MONO_ZERO: {
        // The reference run comes first, so that the second order counts from a known end. That
        // order goes to the sum of the two offsets, in steps.
        OnMotor(Hash("Premono"), kReferenceTarget, ctx);
        const CVQVar m = Motor(ctx, "Premono");
        OnMotor(Hash("Premono"), HeldSteps(static_cast<double>(m["Bf"]) + static_cast<double>(m["Df"])), ctx);
        return 0;
    }
    case VQI_SPECTRO_ZERO: {
        OnMotor(Hash("Spectro"), kReferenceTarget, ctx);
        double g = Value("Grating", ctx, 2);
        const auto index = static_cast<int32_t>(Root()->MoveMotor("Grating", ctx, 0x80003, nullptr, &g));
        const CVQVar device = InstrumentDevice(ctx);
        // The same two-stage move as for the premonochromator, but with the offsets taken from the
        // instrument device for the current grating.
        OnMotor(Hash("Spectro"),
                HeldSteps(static_cast<double>(device["Bf"][index]) + static_cast<double>(device["Df"][index])),
                ctx);
        return 0;
    }
    case VQI_MONO_AFBF: {
        // Makes the stored values of the current grating valid at once, without waiting for the
        // next idle call.
        const auto g = static_cast<int32_t>(Value("MonoGrating", ctx, 2));
        const CVQVar premono = Motor(ctx, "PreMono");
        premono["Bf"] = static_cast<double>(par["PremonoOffset"][g]);
        premono["Af"] = static_cast<double>(par["PremonoCoeff"][g]);
        premono["Df"] = static_cast<double>(par["PremonoShift"][g]);
        return 0;
    }
    case VQI_CALIBRATE_MONO_COUNTER:
    case VQI_CALIBRATE_SPECTRO_COUNTER:
    case VQI_CALIBRATE_SLIT_COUNTER:
        return Calibrate(operation, kind, ctx);
    case VQI_CHECK_LASER_SHUTTER:
        // Here any result that is not negative opens the shutter, whereas the moves open it only
        // on 0.
        SetLaserShutter(CheckLaserSafety(nullptr, ctx, Value("Spectro", ctx)) < 0 ? 0 : 1, ctx);
        return 0;
    default:
        // The range test keeps the index into kSwitchingMotors between 0 and 11; kind is the
        // position to move to. Other operations are ignored.
        if (operation >= VQI_SWITCH_MOTOR && operation < VQI_SWITCH_MOTOR + 12)
            Root()->MoveStage(kSwitchingMotors[operation - VQI_SWITCH_MOTOR], kind, ctx, 0, nullptr, 0, 0, 0);
        return 0;
    }
}
