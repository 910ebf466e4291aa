// The filter that separates the laser line: the mount changer ("Edge41")
// that brings a filter mount into the beam (mount 3 is changed by hand), the
// filter's angle ("Edge42") that shifts its cut-off, the cut-off motor
// ("EdgeCut") the user sets, the older two-position "Edge", and the
// measurement modes (Raman, PL, ULF) that choose which settings apply.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "modules/acquisition/shared/sorvex/sorvex_edge_table.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "tricen.h"

double CVQInstrument::Convert(double value, const std::string& from, const std::string& to) const {
    return Root()->ConvertUnits(value, from.c_str(), to.c_str(), nullptr, nullptr, 0, nullptr, 0, 0);
}

// A negative setup mode leaves the limits and caption untouched. Mode 0 keeps its cut limits in
// 1/cm and converts them to the displayed unit; other modes copy theirs unconverted.
void CVQInstrument::SetupEdgeCut(int32_t laser, CVQStatus* ctx) {
    const int32_t m = EdgeCutSetupMode(ctx);
    if (m < 0) return;
    if (laser == -1) laser = Pos(ctx, Hash("Laser"));
    const CVQVar e = Motor(ctx, "Laser")["EdgeMeas"][m];
    double low = e["MinCut"][laser], high = e["MaxCut"][laser];
    const int32_t index = CurrentRoot(ctx)["Info"]["IndexUnit"];
    if (m == 0) {
        low = Convert(low, "1/cm", UnitName(ctx, index));
        high = Convert(high, "1/cm", UnitName(ctx, index));
    }
    const CVQVar cut = Motor(ctx, "EdgeCut");
    cut["Minz"] = low;
    cut["Maxz"] = high;
    if (m == 2) {
        cut["Name"] = "ULF Filter Angle";
    } else {
        char name[128];
        std::snprintf(name, sizeof name, "Cut-off %s",
                      CurrentRoot(ctx)["Info"]["NameBUnits()"][index].GetString().c_str());
        cut["Name"] = name;
    }
}

// Works out the filter angle for the current laser and mode, then moves Edge42. The steps in s
// count only when fromCut is true; otherwise the cut comes from the saved EdgePos of that mode and
// laser.
void CVQInstrument::MoveEdgeFilter(int32_t s, bool fromCut, CVQStatus* ctx) {
    const int32_t laser = Pos(ctx, Hash("Laser"));
    int32_t m = MeasurementMode(ctx);
    const bool cutOn = Fitted(ctx, "EdgeCut");
    const CVQVar l = Motor(ctx, "Laser");
    const CVQVar locals = CurrentRoot(ctx)["Locals"][Key()];
    const CVQVar cut = Motor(ctx, "EdgeCut");
    // A missing or zero factor becomes 1, since the cut is divided by it further down.
    const double af = cut["Af"].Get(0.0) == 0.0 ? 1.0 : static_cast<double>(cut["Af"]);
    const int32_t nominal = Motor(ctx, "Edge42")["Steps"][laser];
    // A reference run of the cut-off motor restores its stored default.
    if (fromCut && m != 1 && RestoreCutDefault(m, laser, ctx)) fromCut = false;
    // Summed in 64 bits: a stored angle plus its shift may pass the integers,
    // and the limits then hold it.
    int64_t angle = nominal;
    // Without a cut-off motor, the Raman angle is the nominal one and is not limited.
    bool limit = cutOn;
    if (m == 1) {
        if (EdgeTableBit(l["EdgeMeas"][1]["Mode"], laser)) {
            const std::string type = l["EdgeMeas"][1]["MountTypes"][laser].GetString().c_str();
            const auto t = static_cast<int32_t>(GetHash(type.c_str()));
            // A named filter type shares one angle among the lasers that use it; an empty name
            // falls back to the laser's own steps.
            angle = !type.empty() ? static_cast<int32_t>(l["EdgeMeasType"][t]["Steps"])
                                  : static_cast<int32_t>(l["EdgeMeas"][1]["Steps"][laser]);
            limit = false;
        } else {
            // The interpolation below is skipped on this path, so the angle stays nominal, but
            // with a cut-off motor the limits of mode 0 still apply.
            m = 0;  // no PL settings of its own: the Raman angle
        }
    } else if (cutOn) {
        const CVQVar e = l["EdgeMeas"][m];
        const int32_t lowA = e["MinAngle"][laser], highA = e["MaxAngle"][laser];
        const double low = e["MinCut"][laser], mid = e["Cut"][laser], high = e["MaxCut"][laser];
        const int32_t index = CurrentRoot(ctx)["Info"]["IndexUnit"];
        double x = 0.0;
        if (fromCut) {
            x = af * s;
            if (m == 0) x = Convert(x, UnitName(ctx, index), "1/cm");
        } else {
            x = locals["EdgePos"][m][laser];
            // The saved cut is converted from the unit stored with it, which may differ from the
            // one displayed now.
            if (m == 0) x = Convert(x, UnitName(ctx, locals["EdgeUnit"][laser]), "1/cm");
        }
        const double d1 = low - mid == 0.0 ? 1.0 : low - mid;
        // If mid equals high, a cut at that point would give zero over zero; a divisor of 1 yields
        // the nominal angle instead.
        const double d2 = mid - high == 0.0 ? 1.0 : mid - high;
        if (x < low)
            x = low;
        else if (x > high)
            x = high;
        const double shown = m == 0 ? Convert(x, "1/cm", UnitName(ctx, index)) : x;
        // Writes the limited cut back as motor steps, the inverse of af * s. In mode 2 with af
        // 0.1, 1500 steps mean 150; a MaxCut of 120 stores 1200.
        Pos(ctx, Hash("EdgeCut")) = Round(shown / af);
        const double n = nominal;
        // Two straight lines meet at the nominal angle. With cuts 50, 100, 200 and angles 1000,
        // 2000, 4000, a cut of 75 gives 1500 and 150 gives 3000.
        angle =
            Round(x < mid ? lowA - (n - lowA) * (x - low) / d1 : n - (highA - n) * (x - mid) / d2);
        // Added before the limits below, so they hold the shifted angle.
        if (m == 2) angle += static_cast<int32_t>(e["Shift"][laser]);
    } else if (m == 2) {
        const CVQVar e = l["EdgeMeas"][2];
        angle = int64_t{static_cast<int32_t>(e["Steps"][laser])} +
                static_cast<int32_t>(e["Shift"][laser]);
        limit = true;
    }
    if (limit) {
        const CVQVar e = l["EdgeMeas"][m];
        const int32_t lo = e["MinAngle"][laser], hi = e["MaxAngle"][laser];
        if (angle < lo)
            angle = lo;
        else if (angle > hi)
            angle = hi;
    }
    MoveWithBacklash(Hash("Edge42"),
                     static_cast<int32_t>(std::clamp<int64_t>(angle, INT32_MIN, INT32_MAX)), ctx);
}

int32_t CVQInstrument::MeasurementBranch(int32_t m, CVQStatus* ctx) {
    const CVQVar cfg = ConfigRoot(ctx);
    cfg["Common"]["MotorPos"]["Laser"]["Side"]["Skip"] = static_cast<int32_t>(Motor(ctx, "Laser")["EdgeMeas"][m]["Skip"]);
    double visible = Root()->MoveMotor("Laser", ctx, 2, nullptr, nullptr);
    ParamRoot(ctx)["Params"]["VQAcquisition"]["Setup"]["Laser"] = static_cast<int32_t>(visible);
    const auto laser = static_cast<int32_t>(Root()->MoveMotor("Laser", ctx, 0x80001, nullptr, &visible));
    // Stored before the laser request because LaserBranch and the filter angle depend on the
    // current mode.
    Pos(ctx, Hash("Measurement")) = m;
    return Move(Hash("Laser"), laser, ctx);
}

// Sets pathValue in every case, but clears runPath only with Edge41 fitted, where the light path
// is set here. A negative answer from AskMountChange is returned at once, before the laser
// position is stored.
int32_t CVQInstrument::LaserBranch(int32_t k, int32_t v, CVQStatus* ctx, bool& runPath, int32_t& pathValue) {
    const CVQVar l = Motor(ctx, "Laser");
    const int32_t location = l["Location"][v].Get(-1);
    pathValue = location < 0 ? v : location;
    if (!Fitted(ctx, "Edge41")) {
        const int32_t n = l["NumberEdge"][v];
        // With -1 no mount is known yet, so the first laser change asks nothing.
        if (previousMount != -1 && previousMount != n) {
            const int32_t r = AskMountChange(k, v, false, 0, "", ctx);
            if (r < 0) return r;
        }
        previousMount = n;
        Move(Hash("Edge"), EdgeTableBit(l["Edge"], v) ? 1 : 0, ctx);
        return S_OK;
    }
    SetLightPath(Hash("Laser"), pathValue, ctx);
    runPath = false;
    // Without an entry the laser's own index is the mount, so laser 2 uses mount 2. The
    // measurement mode may then override it.
    int32_t mount = l["Mounts"][v].Get(v);
    int32_t mode = 0;
    if (Fitted(ctx, "Measurement")) {
        mode = Pos(ctx, Hash("Measurement"));
        if (mode == 1) {
            if (EdgeTableBit(l["EdgeMeas"][1]["Mode"], v))
                mount = l["EdgeMeas"][1]["Mounts"][v].Get(mount);
            else
                mode = 0;
        } else if (mode != 0) {
            mount = l["EdgeMeas"][mode]["Mounts"][v].Get(mount);
        }
    }
    const int32_t steps = Motor(ctx, "Edge41")["Steps"][mount];
    const CVQVar locals = CurrentRoot(ctx)["Locals"][Key()];
    const int32_t oldMode = locals["OldMeas4"];
    const std::string type = l["EdgeMeas"][mode]["MountTypes"][v].GetString().c_str();
    int32_t filter = v;
    const std::string plType = l["EdgeMeas"][1]["MountTypes"][v].GetString().c_str();
    // Identifies the filter by its type, so two PL lasers sharing a type in a hand-changed mount
    // cause no new question.
    if (mode == 1 && mount >= 3 && !plType.empty()) filter = static_cast<int32_t>(GetHash(plType.c_str()));
    const int32_t previous = locals["OldLaser4"];
    previousMount = previous;
    MoveWithBacklash(Hash("Edge41"), steps, ctx);
    // Lower mounts leave the remembered filter alone: going from a mount 3 laser to mount 1 and
    // back asks nothing. A refused change is not remembered either, so the next attempt asks
    // again.
    if (mount >= 3 && (filter != previous || mode != oldMode)) {
        const int32_t r = AskMountChange(k, v, true, mode, type, ctx);
        if (r < 0) return r;
        locals["OldLaser4"] = filter;
        locals["OldMeas4"] = mode;
    }
    // Must precede the filter move, which reads the laser from this position.
    Pos(ctx, Hash("Laser")) = v;
    MoveEdgeFilter(0, false, ctx);
    SetupEdgeCut(v, ctx);
    return S_OK;
}
