// The "Motor" hook of the microscope spectrometer: the selectors that stand
// for an instrument state or a light path (microscope, detection path,
// entrance, video, laser bench), the polarisation modules with their linked
// motors, the diode, the monochromator head, the laser shutter closed around
// a filter move, the move of each motor on its board and the wait for the
// settle deadline of the motors moved. The edge-filter branches ("EdgeCut",
// "Measurement", the laser's filter mounts) are in tricen_edge.cpp.

#include <algorithm>
#include <cstdio>
#include <string>
#include <strings.h>

#include "platform/os/win_constants.h"
#include "sdk/module_utils.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "tricen.h"

namespace {

constexpr uint32_t kLastStep = 0x8000000;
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
    const int32_t r = DispatchMotor(k, target, ctx);
    kestrola::os::Clock& clock = VQProcessClock(Root(), ctx);
    while (clock.now() < deadline && !(ctx && ctx->IsStopped()))
        clock.sleepFor(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(100),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now())));
    return r;
}

void CVQInstrument::SetLightPath(int32_t k, int32_t value, CVQStatus* ctx) {
    for (const PathRow& row : kPaths) {
        if (k != Hash(row.selector)) continue;
        const int32_t column = std::clamp(value, 0, Columns(row.selector) - 1);
        if (row.positions[column] >= 0) MoveMotorByName(Hash(row.motor), row.positions[column], ctx);
    }
    if (k != Hash("Laser")) return;
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][Key()];
    const auto moveBench = static_cast<uint32_t>(static_cast<int32_t>(device["MoveBench"]));
    const auto useBench = static_cast<uint32_t>(static_cast<int32_t>(device["UseBench"]));
    for (int32_t n = 2; n <= 6; ++n) {
        const uint32_t bit = static_cast<uint32_t>(value * 5 + n - 2) % 32;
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
        remembered[cur != 0 ? 1 : 0] = static_cast<int32_t>(root->MoveMotor("Objective", ctx, 3, nullptr, nullptr));
        root->MoveStage("Objective", stored, ctx, 0x10004000 | 2, nullptr, 0, 0, 0);
        setup["Objective"] = static_cast<int32_t>(root->MoveMotor("Objective", ctx, 2, nullptr, nullptr));
    }
    root->MoveStage("Camera", v == 0 ? 1 : 0, ctx, 0x4002, nullptr, 0, 0, 0);
    ParamRoot(ctx)["Params"]["VQAcquisition"]["Video"]["Camera"] = root->MoveMotor("Camera", ctx, 2, nullptr, nullptr);
    root->MoveStage("StageXY", static_cast<int32_t>(GetHash(v == 0 ? "VQPI" : "VQMarz")), ctx, kAtOnce, nullptr, 0,
                    0, 0);
    setup["StageXY"] = root->MoveMotor("StageXY", ctx, 2, nullptr, nullptr);
    root->MoveStage("StageZ", static_cast<int32_t>(GetHash(v == 0 ? "VQPifoc" : "VQMarz")), ctx, kAtOnce, nullptr,
                    0, 0, 0);
    setup["StageZ"] = root->MoveMotor("StageZ", ctx, 2, nullptr, nullptr);
}

// A polarisation module is set by hand; the linked motor takes the new
// module's calibration. E_FAIL when the operator cancels.
int32_t CVQInstrument::SelectPolariser(int32_t k, int32_t v, CVQStatus* ctx) {
    if (v == static_cast<int32_t>(Pos(ctx, k))) return S_OK;
    const CVQVar entry = Motor(ctx, k);
    const std::string name = entry["Names"][v].GetString().c_str();
    char text[200];
    if (strcasecmp(name.c_str(), "No") == 0)
        std::snprintf(text, sizeof text, "Please remove %s polarization module.",
                      k == Hash("PolSel1") ? "laser" : "raman");
    else
        std::snprintf(text, sizeof text, "Please setup <%s> module.", name.c_str());
    const CVQVar setup = ParamRoot(ctx)["Params"]["VQAcquisition"]["Setup"];
    if (Root()->ShowMessage(text, ctx, "Manual operation", MB_OKCANCEL, 0, 0, 0, 0) != IDOK) {
        setup[k] = static_cast<int32_t>(Pos(ctx, k));
        Root()->RootCall(VQR_STOP, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        return E_FAIL;
    }
    Pos(ctx, k) = v;
    const int32_t linkTo = entry["LinkTo"];
    if (v == entry["Names"].GetSize() - 1 || linkTo == 0) return S_OK;
    const CVQVar linked = Motor(ctx, linkTo);
    double a = 0.0, b = 0.0;
    ApplyChooser(linked, v, a, b);
    if (a == 0.0) return S_OK;
    const double p = Root()->MoveMotor(VQKeyAsText(static_cast<uint32_t>(linkTo)), ctx, 0x1000, nullptr, nullptr);
    const double minz = linked["Minz"], maxz = linked["Maxz"];
    const double q = minz > p ? minz : (maxz < p ? maxz : p);
    if (q != p) setup[linkTo] = q;
    const int32_t steps = Round(q / a + b);
    DispatchMotor(linkTo, -10000, ctx);
    DispatchMotor(linkTo, steps, ctx);
    Pos(ctx, linkTo) = steps;
    return S_OK;
}

int32_t CVQInstrument::DispatchMotor(int32_t k, int32_t v, CVQStatus* ctx) {
    const CVQVar entry = Motor(ctx, k);
    if (!entry.Exists() || (static_cast<int32_t>(entry["Mode"]) & 1)) return 0;
    const CVQVar cfg = ConfigRoot(ctx);
    if (k == Hash("Microscope")) SelectMicroscope(v, ctx);
    if (k == Hash("DetPath")) {
        const int32_t selector = cfg["Hardware"]["Selectors"]["Detector"].Get(-1);
        const CVQVar owners = cfg["Common"]["MotorPos"][selector];
        const CVQVar detector = cfg["Hardware"]["Motors"]["Detector"][owners.GetSize() > 0 ? owners[0].GetID() : 0];
        const bool noHead = Motor(ctx, "MonoHead")["Mode"].Get(1) & 1;
        if (v == 0 || noHead) {
            if (static_cast<int32_t>(detector["UseOrder"]) & 1) v = detector["Order"][v];
        } else {
            v = Pos(ctx, Hash("MonoHead"));
        }
    }
    if (k == Hash("Entrance")) {
        const CVQVar acqExt = ParamRoot(ctx)["Params"]["VQAcquisition"]["AcqExt"];
        if (v == 2)
            acqExt |= 0x800;
        else
            acqExt &= ~0x800;
    }
    if (k == Hash("Pol1") || k == Hash("Pol2")) {
        const int32_t from = entry["LinkFrom"];
        if (from != 0 && Motor(ctx, from)["Names"].GetSize() == static_cast<int32_t>(Pos(ctx, from)) + 1) {
            Pos(ctx, k) = v;  // no module fitted: only the position is kept
            return 0;
        }
    }
    bool runPath = true;
    int32_t pathValue = -1;
    if (k == Hash("EdgeCut")) MoveEdgeFilter(v, true, ctx);
    if (k == Hash("Measurement")) return MeasurementBranch(v, ctx);
    if (k == Hash("Laser")) {
        const int32_t r = LaserBranch(k, v, ctx, runPath, pathValue);
        if (r < 0) return r;
    }
    if ((k == Hash("PolSel1") || k == Hash("PolSel2")) && SelectPolariser(k, v, ctx) != S_OK) return E_FAIL;
    if (k == Hash("Diode")) {
        CVQParList mode("Mode", CVQPar(v == 0 ? 1 : 0));
        Root()->CallModule("Detector", "Run", &mode, ctx, 0x20000);
    }
    if (k == Hash("MonoHead")) {
        Pos(ctx, k) = v;
        DispatchMotor(Hash("DetPath"), static_cast<int32_t>(Root()->MoveMotor("Detector", ctx, 2, nullptr, nullptr)),
                      ctx);
    }
    const int32_t laserShutter = Hash("LaserShutter");
    if (k == Hash("Filter")) {
        // The laser shutter closes for a filter move and reopens after its last step.
        const int32_t s = Pos(ctx, laserShutter);
        if (s != 0) {
            DispatchMotor(laserShutter, 0, ctx);
            Pos(ctx, laserShutter) = 0;
            shutterMemory = s;
        }
    } else {
        shutterMemory = 0;
    }
    if (runPath) SetLightPath(k, pathValue < 0 ? v : pathValue, ctx);
    if (k == 0) return 0;
    const int32_t result = MoveOnElectronics(k, v, entry["Card"], entry["Type"], entry["Addr"], entry["Speed"],
                                             entry["Accel"], ctx);
    if (shutterMemory != 0) {
        int32_t flags = 0;
        Root()->MoveMotor(VQKeyAsText(static_cast<uint32_t>(k)), ctx, 0x2001000, &flags, nullptr);
        if (flags & kLastStep) {
            const int32_t s = shutterMemory;
            DispatchMotor(laserShutter, s, ctx);
            Pos(ctx, laserShutter) = s;
            shutterMemory = 0;
        }
    }
    // A board that cannot be reached fails the move, so the motor service
    // keeps the old position.
    return result < 0 ? result : 0;
}
