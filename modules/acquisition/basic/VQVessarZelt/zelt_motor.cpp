// The "Motor" hook of the second microscope: the couplings between its
// motors (beam expander after the laser and the stage path, detector path
// after the mono head and the detector's order, the entrance's acquisition
// flag, the measurement kind's lasers, the laser's edge filter and bench,
// the polariser selectors with their prompts and linked polarisers, the
// diode's detector, the laser shutter closed around a filter move), the
// path selectors expanded into real motors, and the wait for the settle
// deadline of the motors moved. The edge-filter logic is in zelt_edge.cpp.

#include <algorithm>

#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "zelt.h"

namespace {

struct PathRow {
    const char* selector;
    const char* motor;
    int32_t positions[6];  // -1: left where it is
};

// The motors that a path selector stands for, by the selector's position.
const PathRow kPaths[] = {
    {"Video", "VideoAFM", {0, 1}},
    {"Entrance", "Fiber", {0, 1, 1}},
    {"Entrance", "TrFiber", {-1, 0, 1}},
    {"Entrance", "InjFiber", {1, 0, 1}},
    {"DetPath", "SecExit", {1, 0, 0}},
    {"DetPath", "ThirdExit", {0, 0, 1}},
    {"DetPath", "DetShutter", {0, 1, 0}},
    {"Laser", "Laser2", {1, 0, 0, 0, 0, 0}},
    {"Laser", "Laser3", {-1, 0, 1, -1, -1, -1}},
    {"Laser", "Laser4", {-1, 0, 0, 1, 1, 1}},
    {"Laser", "Laser5", {-1, -1, -1, 1, 0, -1}},
    {"Laser", "Laser6", {-1, -1, -1, 1, 1, 0}},
};

int32_t LastColumn(const char* selector) {
    const int32_t k = CVQInstrument::Hash(selector);
    if (k == CVQInstrument::Hash("Video")) return 1;
    if (k == CVQInstrument::Hash("Laser")) return 5;
    return 2;
}

}  // namespace

int32_t CVQInstrument::OnMotor(int32_t k, int32_t target, CVQStatus* ctx) {
    settleDelay = 0;
    const int32_t r = Move(k, target, ctx);
    WaitForSettle(ctx);
    return r;
}

void CVQInstrument::MovePathMotors(int32_t selector, int32_t p, CVQStatus* ctx) {
    for (const PathRow& row : kPaths) {
        if (selector != Hash(row.selector)) continue;
        const int32_t column = std::clamp(p, 0, LastColumn(row.selector));
        MoveMotorTo(Hash(row.motor), row.positions[column], ctx);
    }
}

int32_t CVQInstrument::MoveMotorTo(int32_t k, int32_t p, CVQStatus* ctx) {
    const CVQVar entry = Motor(ctx, k);
    if (p < 0 || k == 0 || !entry.Exists() || (static_cast<int32_t>(entry["Mode"]) & 1)) return 0;
    DriveMotor(k, p, entry["Card"], entry["Type"], entry["Addr"], entry["Speed"], entry["Accel"],
               ctx);
    return 0;
}

// The beam expander is in the beam for lasers above 400 nm, unless the laser
// skips it or the scanning illumination is the stage or runs its macro.
void CVQInstrument::CoupleBeamExpander(int32_t k, int32_t p, CVQStatus* ctx) {
    if (!Fitted(ctx, "BeamExp")) return;
    IVQRoot* root = Root();
    double value = p;
    double i = 0, w = 0, s = 0;
    if (k == Hash("Laser")) {
        i = root->MoveMotor("Laser", ctx, 0x40003, nullptr, &value);
        value = p;
        w = root->MoveMotor("Laser", ctx, 0x40000, nullptr, &value);
        s = root->MoveMotor("StageXY", ctx, 0, nullptr, nullptr);
    } else {
        i = root->MoveMotor("Laser", ctx, 3, nullptr, nullptr);
        w = root->MoveMotor("Laser", ctx, 0, nullptr, nullptr);
        s = root->MoveMotor("StageXY", ctx, 0x80000, nullptr, &value);
    }
    const auto index = static_cast<uint32_t>(VQClampToInt32(i)) % 32;
    const int32_t skip = Motor(ctx, "Laser")["BeamExpSkip"];
    const int32_t macro = ParamRoot(ctx)["Params"]["VQTandrel"]["MacroRun"];
    // A damaged stored value of the stage names no module rather than an undefined one.
    const bool tandrel = VQClampToInt32(s) == Hash("VQTandrel");
    const int32_t e = !tandrel && w > 400.0 && !((skip >> index) & 1) && macro == 0 ? 1 : 0;
    if (e == lastBeamExp) return;
    Move(Hash("BeamExp"), e, ctx);
    lastBeamExp = e;
}

int32_t CVQInstrument::Move(int32_t k, int32_t p, CVQStatus* ctx) {
    const CVQVar entry = Motor(ctx, k);
    if (!entry.Exists() || (static_cast<int32_t>(entry["Mode"]) & 1)) return 0;
    const CVQVar cfg = ConfigRoot(ctx);
    int32_t location = -1;
    bool pathStep = true;
    if (k == Hash("Laser") || k == Hash("StageXYPath")) CoupleBeamExpander(k, p, ctx);
    if (k == Hash("DetPath")) {
        const int32_t selector = cfg["Hardware"]["Selectors"]["Detector"].Get(-1);
        const int32_t c = cfg["Common"]["MotorPos"][selector][0];
        const CVQVar detector = cfg["Hardware"]["Motors"]["Detector"][c];
        if (p != 0 && Fitted(ctx, "MonoHead"))
            p = Pos(ctx, "MonoHead");
        else if (static_cast<int32_t>(detector["UseOrder"]) & 1)
            p = detector["Order"][p];
    }
    FlagEntrance(k, p, ctx);
    if (k == Hash("EdgeCut")) MeasureEdge(p, true, ctx);
    if (k == Hash("Measurement")) {
        const CVQVar laser = Motor(ctx, "Laser");
        cfg["Common"]["MotorPos"]["Laser"]["Side"]["Skip"] =
            static_cast<int32_t>(laser["EdgeMeas"][p]["Skip"]);
        double r = Root()->MoveMotor("Laser", ctx, 2, nullptr, nullptr);
        ParamRoot(ctx)["Params"]["VQAcquisition"]["Setup"]["Laser"] = VQClampToInt32(r);
        const int32_t l = VQClampToInt32(Root()->MoveMotor("Laser", ctx, 0x80001, nullptr, &r));
        Pos(ctx, k) = p;
        Move(Hash("Laser"), l, ctx);
    }
    if (k == Hash("Laser")) {
        const int32_t r = LaserChange(p, ctx, pathStep);
        if (r < 0) return r;
        location = Motor(ctx, "Laser")["Location"][p].Get(p);
    }
    if (KeepPolariserOutOfBeam(k, p, entry, ctx)) return 0;
    if (SelectPolariser(k, p, ApplyChooser, ctx) != S_OK) return E_FAIL;
    RunDiodeDetector(k, p, ctx);
    FollowMonoHead(k, p, ctx);
    CloseShutterForFilter(k, ctx);
    if (pathStep) MovePathMotors(k, location >= 0 ? location : p, ctx);
    const int32_t result = DriveMotor(k, p, entry["Card"], entry["Type"], entry["Addr"],
                                      entry["Speed"], entry["Accel"], ctx);
    ReopenShutterAfterFilter(k, ctx);
    // A board that cannot be reached fails the request, so the motor service
    // keeps the old position.
    return result < 0 ? result : 0;
}
