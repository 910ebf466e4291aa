// The filter that keeps the laser line out: without the two-axis mount a
// filter number per laser (changed by hand) and the two-position "Edge"; with
// it the mount changer "Edge41" (mount 3 and up changed by hand), the
// filter's angle "Edge42" that sets its cut-off, and the cut-off motor
// "EdgeCut" the user asks for. The measurement kinds (Raman, PL, ULF) choose
// which tables apply.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "zelt.h"

namespace {

// The modulo keeps the shift within the word's width: bit 33 reads bit 1, and -1 reads bit 31.
bool Bit(int32_t word, int32_t bit) {
    return (static_cast<uint32_t>(word) >> (static_cast<uint32_t>(bit) % 32)) & 1;
}

}  // namespace

double CVQInstrument::Convert(double value, const std::string& from, const std::string& to) const {
    return Root()->ConvertUnits(value, from.c_str(), to.c_str(), nullptr, nullptr, 1, nullptr, 6,
                                0);
}

// Brings the limits and name of the "EdgeCut" motor in line with a laser's table. A laser of -1
// means the current one; LaserChange passes the new laser explicitly. A negative set-up mode
// leaves the motor record as it is.
void CVQInstrument::UpdateEdgeCut(int32_t a, CVQStatus* ctx) {
    const int32_t m = EdgeCutSetupMode(ctx);
    if (m < 0) return;
    if (a == -1) a = Pos(ctx, "Laser");
    const CVQVar e = Motor(ctx, "Laser")["EdgeMeas"][m];
    double lo = e["MinCut"][a], hi = e["MaxCut"][a];
    const int32_t index = CurrentRoot(ctx)["Info"]["IndexUnit"];
    // The kind 0 table is kept in 1/cm while the user works in the selected unit, so both limits
    // are converted. In the other kind the limits are angles and are used as stored.
    if (m == 0) {
        lo = Convert(lo, "1/cm", UnitName(ctx, index));
        hi = Convert(hi, "1/cm", UnitName(ctx, index));
    }
    const CVQVar cut = Motor(ctx, "EdgeCut");
    cut["Minz"].Set(lo, 1);
    cut["Maxz"].Set(hi, 1);
    if (m != 0) {
        cut["Name"] = "ULF Filter Angle";
    } else {
        char name[160];
        std::snprintf(name, sizeof name, "Cut-off %s",
                      CurrentRoot(ctx)["Info"]["NameBUnits()"][index].GetString().c_str());
        cut["Name"] = name;
    }
}

// Works out the "Edge42" angle for the current laser and measurement kind, then orders it. With n
// true, v is a requested position of "EdgeCut"; with n false, v is ignored and the remembered
// cut-off is used, as after a laser change.
int32_t CVQInstrument::MeasureEdge(int32_t v, bool n, CVQStatus* ctx) {
    const int32_t c = Pos(ctx, "Laser");
    int32_t m = MeasurementMode(ctx);
    const bool cutFitted = Fitted(ctx, "EdgeCut");
    const CVQVar l = Motor(ctx, "Laser");
    const CVQVar locals = CurrentRoot(ctx)["Locals"][Key()];
    int32_t t = 0;
    // An initialising move takes the configured default over again.
    if (n && m != 1 && RestoreCutDefault(m, c, ctx)) n = false;
    int32_t g = 0;
    if (m == 1 || !cutFitted) {
        // A laser whose bit is clear in kind 1's Mode word is treated as kind 0, the same fallback
        // LaserChange uses to pick the mount.
        if (m == 1 && !Bit(l["EdgeMeas"][1]["Mode"], c)) m = 0;
        if (m != 0) {
            if (m == 1) t = l["EdgeMeas"][1]["MountTypes"][c];
            // A non-zero mount type takes its angle from the record shared by all lasers with that
            // type; type 0 falls back to the laser's own entry.
            g = t != 0 ? static_cast<int32_t>(l["EdgeMeasType"][t]["Steps"])
                       : static_cast<int32_t>(l["EdgeMeas"][m]["Steps"][c]);
        } else {
            g = Motor(ctx, "Edge42")["Steps"][c];
        }
    } else {
        // The table gives three points: MinCut at MinAngle, Cut at the nominal Steps, MaxCut at
        // MaxAngle. The angle is interpolated between the two points around the wanted cut-off.
        const CVQVar e = l["EdgeMeas"][m];
        const int32_t a0 = e["MinAngle"][c], a1 = Motor(ctx, "Edge42")["Steps"][c],
                      a2 = e["MaxAngle"][c];
        const double c0 = e["MinCut"][c], c1 = e["Cut"][c], c2 = e["MaxCut"][c];
        double f = Motor(ctx, "EdgeCut")["Af"];
        // A missing scale counts as 1, because f is also a divisor further down.
        if (f == 0.0) f = 1.0;
        const int32_t index = CurrentRoot(ctx)["Info"]["IndexUnit"];
        double x = 0.0;
        if (n) {
            x = v * f;
            if (m == 0) x = Convert(x, UnitName(ctx, index), "1/cm");
        } else {
            x = locals["EdgePos"][m][c];
            if (m == 0) x = Convert(x, UnitName(ctx, locals["EdgeUnit"][c]), "1/cm");
        }
        // Limiting x to the table's range keeps the interpolation from running past its end
        // points.
        if (c0 > x)
            x = c0;
        else if (x > c2)
            x = c2;
        const double y = m == 0 ? Convert(x, "1/cm", UnitName(ctx, index)) : x;
        // The position is written back from the limited value, so a request beyond the range reads
        // back as the cut-off really set.
        Pos(ctx, "EdgeCut") = Round(y / f);
        // Equal neighbouring cut-offs would give a zero divisor; 1 replaces it, and the numerator
        // is then zero, so the angle is that of the middle point.
        const double d1 = c0 - c1 == 0.0 ? 1.0 : c0 - c1;
        const double d3 = c1 - c2 == 0.0 ? 1.0 : c1 - c2;
        const double angle =
            c1 > x ? a0 + (a1 - a0) * (x - c0) / (-d1) : a1 + (a2 - a1) * (x - c1) / (-d3);
        g = Round(angle);
    }
    if (m == 2) {
        // A stored shift may be anything: the sum is held to the integer
        // range, so that the limits below still apply on the right side.
        const int64_t shift = t != 0 ? static_cast<int32_t>(l["EdgeMeasType"][t]["Shift"])
                                     : static_cast<int32_t>(l["EdgeMeas"][2]["Shift"][c]);
        g = static_cast<int32_t>(std::clamp<int64_t>(g + shift, INT32_MIN, INT32_MAX));
    }
    // Kind 1 takes its angle without limits, and so does kind 0 when no cut-off motor is fitted.
    // Kind 2 is always limited, since its shift has just been added.
    if (m != 1 && (m == 2 || cutFitted)) {
        const int32_t lo = l["EdgeMeas"][m]["MinAngle"][c], hi = l["EdgeMeas"][m]["MaxAngle"][c];
        if (g < lo)
            g = lo;
        else if (g > hi)
            g = hi;
    }
    ApplyBacklash(Hash("Edge42"), g, ctx);
    return 0;
}

// Puts the edge filter for laser p in place before Move drives the laser motor itself. A negative
// result makes Move stop there. pathStep is cleared when the path motors have been moved here, so
// that Move does not move them again.
int32_t CVQInstrument::LaserChange(int32_t p, CVQStatus* ctx, bool& pathStep) {
    const int32_t laserKey = Hash("Laser");
    const CVQVar l = Motor(ctx, laserKey);
    if (!Fitted(ctx, "Edge41")) {
        const int32_t n = l["NumberEdge"][p];
        // The first change after the start has no known filter (-1) and asks nothing. If the
        // prompt fails, the old number is kept, so the next attempt asks again.
        if (lastEdgeNumber != -1 && lastEdgeNumber != n &&
            AskMountChange(laserKey, p, false, 0, "", ctx) < 0)
            return E_FAIL;
        lastEdgeNumber = n;
        Move(Hash("Edge"), Bit(l["Edge"], p) ? 1 : 0, ctx);
        return S_OK;
    }
    const int32_t location = l["Location"][p].Get(p);
    MovePathMotors(laserKey, location < 0 ? p : location, ctx);
    pathStep = false;
    int32_t k = l["Mounts"][p].Get(p);
    int32_t m = MeasurementMode(ctx);
    if (m == 1 && !Bit(l["EdgeMeas"][1]["Mode"], p)) m = 0;
    if (m != 0) k = l["EdgeMeas"][m]["Mounts"][p].Get(p);
    const int32_t s = Motor(ctx, "Edge41")["Steps"][k];
    // t identifies the filter that is mounted by hand: normally the laser, but in kind 1 the mount
    // type. Two lasers sharing a type therefore need no second prompt.
    int32_t t = p;
    const std::string plType = l["EdgeMeas"][1]["MountTypes"][p].GetString().c_str();
    if (m == 1 && k >= 3 && !plType.empty()) t = l["EdgeMeas"][1]["MountTypes"][p];
    const CVQVar locals = CurrentRoot(ctx)["Locals"][Key()];
    const int32_t o = locals["OldLaser4"];
    const int32_t q = locals["OldMeas4"];
    lastEdgeNumber = o;
    ApplyBacklash(Hash("Edge41"), s, ctx);
    // Mounts 0 to 2 never prompt and leave the remembered pair alone, so a return to the same
    // hand-fitted filter is recognised. The pair is stored only after the prompt succeeds.
    if ((t != o || m != q) && k >= 3) {
        const std::string text = l["EdgeMeas"][m]["MountTypes"][p].GetString().c_str();
        if (AskMountChange(laserKey, p, true, m, text, ctx) < 0) return E_FAIL;
        locals["OldLaser4"] = t;
        locals["OldMeas4"] = m;
    }
    // MeasureEdge reads the laser from this position, so it must be stored first; otherwise the
    // angle would be taken from the previous laser's table.
    Pos(ctx, laserKey) = p;
    MeasureEdge(0, false, ctx);
    UpdateEdgeCut(p, ctx);
    return S_OK;
}
