// The "Motor" hook of the microscope spectrometer: the selectors that stand
// for an instrument state or a light path (microscope, detection path,
// entrance, video, laser bench), the polarisation modules with their linked
// motors, the diode, the monochromator head, the laser shutter closed around
// a filter move, the move of each motor on its board and the wait for the
// settle deadline of the motors moved. The edge-filter branches ("EdgeCut",
// "Measurement", the laser's filter mounts) are in tricen_edge.cpp.

#include <algorithm>
#include <cstdio>

#include "modules/acquisition/shared/selector_registration.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "tricen.h"

namespace {

constexpr uint32_t kAtOnce = 0x4000;

struct PathRow {
    const char* selector;
    const char* motor;
    int32_t positions[3];  // -1: left where it is
};

// The motors that a path selector stands for, by the selector's value.
const PathRow kPaths[] = {
    {"Video", "VideoAFM", {0, 1, 1}},     {"Entrance", "Fiber", {0, 1, 1}},
    {"Entrance", "TrFiber", {-1, 0, 1}},  {"Entrance", "InjFiber", {1, 0, 1}},
    {"DetPath", "SecExit", {1, 0, 0}},    {"DetPath", "ThirdExit", {0, 0, 1}},
    {"DetPath", "DetShutter", {0, 1, 0}},
};

int32_t Columns(const char* selector) {
    return CVQInstrument::Hash(selector) == CVQInstrument::Hash("Video") ? 2 : 3;
}

}  // namespace

int32_t CVQInstrument::MotorHook(int32_t k, int32_t target, CVQStatus* ctx) {
    const int32_t r = Move(k, target, ctx);
    WaitForSettle(ctx);
    return r;
}

void CVQInstrument::SetLightPath(int32_t k, int32_t value, CVQStatus* ctx) {
    for (const PathRow& row : kPaths) {
        if (k != Hash(row.selector)) continue;
        const int32_t column = std::clamp(value, 0, Columns(row.selector) - 1);
        if (row.positions[column] >= 0)
            MoveMotorByName(Hash(row.motor), row.positions[column], ctx);
    }
    if (k != Hash("Laser")) return;
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][Key()];
    const auto moveBench = static_cast<uint32_t>(static_cast<int32_t>(device["MoveBench"]));
    const auto useBench = static_cast<uint32_t>(static_cast<int32_t>(device["UseBench"]));
    for (int32_t n = 2; n <= 6; ++n) {
        // Unsigned, so that a large value (a laser's stored location) wraps
        // instead of overflowing; the bit is the same modulo 32.
        const uint32_t bit = (static_cast<uint32_t>(value) * 5u + static_cast<uint32_t>(n - 2)) % 32;
        if (!((useBench >> bit) & 1)) continue;
        char name[24];
        std::snprintf(name, sizeof name, "Laser%i", n);
        MoveMotorByName(Hash(name), static_cast<int32_t>((moveBench >> bit) & 1), ctx);
    }
}

void CVQInstrument::ApplyChooser(const CVQVar& linked, int32_t entry, double& a, double& b) {
    a = linked["Chooser"]["Af"][entry].Get(0.0);
    if (a == 0.0) return;
    b = -static_cast<double>(linked["Chooser"]["Bf"][entry]) / a;
    linked["Af"] = a;
    linked["Bf"] = b;
    linked["Minz"] = static_cast<double>(linked["Chooser"]["Minz"][entry]);
    linked["Maxz"] = static_cast<double>(linked["Chooser"]["Maxz"][entry]);
}

void CVQInstrument::SelectMicroscope(int32_t v, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar setup = ParamRoot(ctx)["Params"]["VQAcquisition"]["Setup"];
    const int32_t cur = Pos(ctx, Hash("Microscope"));
    // Each microscope keeps its own objective.
    if (v != cur) {
        const CVQVar remembered = TricenModule().Params(ctx)["Objective"];
        const double stored = remembered[v != 0 ? 1 : 0];
        remembered[cur != 0 ? 1 : 0] =
            static_cast<int32_t>(root->MoveMotor("Objective", ctx, 3, nullptr, nullptr));
        root->MoveStage("Objective", stored, ctx, 0x10004000 | 2, nullptr, 0, 0, 0);
        setup["Objective"] =
            static_cast<int32_t>(root->MoveMotor("Objective", ctx, 2, nullptr, nullptr));
    }
    root->MoveStage("Camera", v == 0 ? 1 : 0, ctx, 0x4002, nullptr, 0, 0, 0);
    ParamRoot(ctx)["Params"]["VQAcquisition"]["Video"]["Camera"] =
        root->MoveMotor("Camera", ctx, 2, nullptr, nullptr);
    root->MoveStage("StageXY", static_cast<int32_t>(GetHash(v == 0 ? "VQPI" : "VQMarz")), ctx,
                    kAtOnce, nullptr, 0, 0, 0);
    setup["StageXY"] = root->MoveMotor("StageXY", ctx, 2, nullptr, nullptr);
    root->MoveStage("StageZ", static_cast<int32_t>(GetHash(v == 0 ? "VQPifoc" : "VQMarz")), ctx,
                    kAtOnce, nullptr, 0, 0, 0);
    setup["StageZ"] = root->MoveMotor("StageZ", ctx, 2, nullptr, nullptr);
}

int32_t CVQInstrument::Move(int32_t k, int32_t v, CVQStatus* ctx) {
    const CVQVar entry = Motor(ctx, k);
    if (!entry.Exists() || (static_cast<int32_t>(entry["Mode"]) & 1)) return 0;
    if (k == Hash("Microscope")) SelectMicroscope(v, ctx);
    if (k == Hash("DetPath")) {
        const CVQVar detector = SelectorRecord("Detector", ctx);
        const bool noHead = Motor(ctx, "MonoHead")["Mode"].Get(1) & 1;
        if (v == 0 || noHead) {
            if (static_cast<int32_t>(detector["UseOrder"]) & 1) v = detector["Order"][v];
        } else {
            v = Pos(ctx, Hash("MonoHead"));
        }
    }
    FlagEntrance(k, v, ctx);
    if (KeepPolariserOutOfBeam(k, v, entry, ctx)) return 0;
    bool runPath = true;
    int32_t pathValue = -1;
    if (k == Hash("EdgeCut")) MoveEdgeFilter(v, true, ctx);
    if (k == Hash("Measurement")) {
        // A refused mount prompt has stopped the run; otherwise the move goes on.
        const int32_t r = MeasurementBranch(v, ctx);
        if (r < 0) return r;
    }
    if (k == Hash("Laser")) {
        const int32_t r = LaserBranch(k, v, ctx, runPath, pathValue);
        if (r < 0) return r;
    }
    if (SelectPolariser(k, v, ApplyChooser, ctx) != S_OK) return E_FAIL;
    RunDiodeDetector(k, v, ctx);
    FollowMonoHead(k, v, ctx);
    CloseShutterForFilter(k, ctx);
    if (runPath) SetLightPath(k, pathValue < 0 ? v : pathValue, ctx);
    if (k == 0) return 0;
    const int32_t result = MoveOnElectronics(k, v, entry["Card"], entry["Type"], entry["Addr"],
                                             entry["Speed"], entry["Accel"], ctx);
    ReopenShutterAfterFilter(k, ctx);
    // A board that cannot be reached fails the move, so the motor service
    // keeps the old position.
    return result < 0 ? result : 0;
}
