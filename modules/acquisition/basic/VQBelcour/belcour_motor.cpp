// The moves of the motor-library spectrometer: one device through the motor
// library (its range scaling, the short-move speed rule of axis 2, the
// restart check), switch values turned into targets, the switch tables of
// the selectors without a motor, the density met by the two filter wheels,
// and the "Motor" hook that couples them.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "belcour.h"
#include "sdk/vq_codes.h"

namespace {

// Target that asks for a reference run. It is negative, which is what the library's wait looks for
// before it zeroes the counter, and MoveMotorTo exempts it from scaling.
constexpr int32_t kReference = -100000000;
constexpr int32_t kLeave = -1;
// Table value for a switch that goes back to its remembered setting. It is negative too, so
// SetMotorState has to test for it before it treats negative values as "leave alone".
constexpr int32_t kRestore = -12345;

struct SwitchRow {
    const char* device;
    // One value per stop of the selector, indexed by position. -1 leaves the switch where it is; a
    // row shorter than seven is filled with zeros, which the clamp to the table's last stop keeps
    // from being read.
    int32_t values[7];
};

struct SwitchTable {
    const char* selector;
    int32_t last;  // the selector's last stop
    std::vector<SwitchRow> rows;
};

const std::vector<SwitchTable>& Tables() {
    static const std::vector<SwitchTable> tables = {
        {"Laser",
         6,
         {{"Notch", {0, 1, 2, 3, 4, 5, 6}},
          {"ComHeNe", {2, 2, 1, 0, 2, 2, 2}},
          {"ComLaser1", {0, 2, 0, 0, 0, 0, 0}},
          {"ComLaserPol1", {-1, 0, -1, -1, -1, -1, -1}}}},
        {"UvVisible", 1, {{"ComLinePointDC", {0, 1}}, {"ComLinePointStep", {0, 1}}}},
        {"Location",
         3,
         {{"ComMic90Mac180", {2, 0, 0, -1}},
          {"ComMicMac", {0, 0, 2, -1}},
          {"ComFiber", {0, 0, 0, 2}},
          {"ComLaserInj", {0, 0, 0, 2}},
          {"ComScrambler", {kRestore, kRestore, kRestore, 2}}}},
        {"LinePoint",
         1,
         {{"ComLinePointDC", {0, 1}},
          {"ComLinePointStep", {0, 1}},
          {"ComPinHoleDC", {1, 0}},
          {"ComPinHoleStep", {2, 0}}}},
        {"Measure",
         1,
         {{"ComLinePointDC", {0, 1}},
          {"ComLinePointStep", {0, 1}},
          {"ComPinHoleDC", {1, 0}},
          {"ComPinHoleStep", {2, 0}}}},
    };
    return tables;
}

// Motors are identified by the hash of their name, so every test for a particular motor compares
// hashes.
bool Is(int32_t key, const char* name) {
    return key == CVQInstrument::Hash(name);
}

// Transmission is in percent: 100 gives density 0, 10 gives 1 and 0.01 gives 4. The caller must
// keep out 0 and negative values, which have no finite density.
double OpticalDensity(double transmission) {
    return std::log10(100.0 / transmission);
}

}  // namespace

// Carries out one move and waits for its end. The result is 0 for a move done or not needed and
// negative for a failure; positive library results are folded into 0.
int32_t CVQInstrument::MoveMotorTo(int32_t key, int32_t target, int32_t type, int32_t addr,
                                   int32_t speed, int32_t accel, int32_t range, CVQStatus* ctx) {
    const CVQVar entry = Motor(ctx, key);
    // Bit 0 marks an absent device and bit 2 a selector without a motor of its own. Both count as
    // success, which lets OnMotor call this for every key.
    if (static_cast<int32_t>(entry["Mode"]) & 5) return 0;
    if (!entry.Exists()) return 0;
    // Remembered for the "Current" line of the debug panel.
    currentMotor = key;
    // Scaled in 64 bits; the reference target goes through as it is.
    int64_t t = target;
    if (target != kReference) {
        // With Range 1000, target 3 becomes 300000 and target 0 becomes -100000, a negative target
        // that runs to the reference. A negative Range mirrors instead: with -1, target 1 goes out
        // as 0 and target 0 as 1.
        if (range > 0)
            t = target == 0 ? -100LL * range : int64_t{target} * range * 100;
        else if (range < 0)
            t = -(int64_t{target} + range);
    }
    // With Range 1000, a target of 30000 would be 3000000000, beyond 32 bits; it is refused before
    // any order goes out, because a wrapped value would drive the motor the wrong way.
    if (t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max()) {
        Root()->ReportError(entry["Name"].GetString().c_str(), 1, "Target out of range", 0, 0, ctx,
                            0);
        return E_FAIL;
    }
    const auto scaled = static_cast<int32_t>(t);
    int32_t s = speed, a = accel;
    if (addr == 2) {
        // The distance is taken in 64 bits because the difference of two 32-bit positions can
        // overflow. With speed 20000 and accel 10 the factor is 400 / d, so moves under 400 steps
        // count as short; a distance of 0 keeps the normal speed.
        const int64_t d = std::llabs(int64_t{scaled} - static_cast<int32_t>(Pos(ctx, key)));
        const double v = d == 0 ? 0.0 : speed * 0.002 * accel / static_cast<double>(d);
        if (v > 1.0) {
            // A short move: no ramp, and slower the shorter it is.
            a = 0;
            // For speed 20000 and accel 10, d = 4 gives v = 100, q = 2000 and a speed of 1000; d =
            // 100 gives q = 10000, halved to 5000 and capped at 1500. The floor of 1 keeps the
            // speed from reaching 0.
            int32_t q = static_cast<int32_t>(speed / std::sqrt(v));
            if (q < 1) {
                s = 1;
            } else {
                if (q > 2) q /= 2;
                s = std::min(q, 1500);
            }
        }
    }
    const VQMotorHost host = Host(ctx);
    if (type == 0) {
        const int32_t r = library.ResetLostMotorPosition(host, addr);
        if (r < 0) return r;
        // A result of 1 means the axis had lost its position and its counter was just set to 0.
        // The restart is reported for the first such axis only, as the flag is cleared with the
        // report.
        if (r == 1) {
            if (restartPending) {
                Root()->ReportError("Belcour", 1, "Electronics has been restarted", 198, 0, ctx, 2);
                restartPending = false;
            }
            // The counter is meaningless until the axis has found its reference, so that run comes
            // before the real move. It is skipped when the request is itself the reference run.
            if (scaled != kReference)
                library.MoveLibraryMotor(host, key, 0, kReference, addr, s, a);
        }
    }
    const int32_t r = library.MoveLibraryMotor(host, key, type, scaled, addr, s, a);
    return r < 0 ? r : 0;
}

// Reads the movement parameters from the device record at each call, so an edited record applies
// from the next move on.
int32_t CVQInstrument::MoveDevice(int32_t key, int32_t target, CVQStatus* ctx) {
    const CVQVar e = Motor(ctx, key);
    const int32_t range = e["Range"], accel = e["Accel"], speed = e["Speed"], addr = e["Addr"],
                  type = e["Type"];
    return MoveMotorTo(key, target, type, addr, speed, accel, range, ctx);
}

// Turns a switch value (0, 1 or 2 from the tables) into a target for MoveDevice. It bypasses
// OnMotor, so setting a switch here neither couples further motors nor changes the remembered
// scrambler setting.
int32_t CVQInstrument::SetMotorState(int32_t key, int32_t value, CVQStatus* ctx) {
    // For the notch the incoming value is a laser stop; the configuration page's notch table says
    // which notch belongs to it, with the stop number handed over as the fallback.
    if (Is(key, "Notch"))
        value = ConfigRoot(ctx)["Hardware"]["Motors"]["Laser"][Key()]["Notch"][value].Get(value);
    int32_t target = 0;
    if (value == kRestore) {
        target = CurrentRoot(ctx)["Locals"][Key()]["Scrambler"];
    } else {
        if (value < 0) return 0;
        const CVQVar e = Motor(ctx, key);
        const int32_t n = e["Steps"].GetSize();
        // Three-stop switches run against an end for 0 and 2, far beyond their travel; only the
        // middle stop is taken from the record, for example 650 for ComLaserPol1.
        if (n != 0) {
            target =
                value == 0 ? -300000 : (value == 2 ? 300000 : static_cast<int32_t>(e["Steps"][1]));
        } else if (static_cast<int32_t>(e["Type"]) != 0) {
            target = value;
        } else {
            // MoveMotorTo multiplies by Range again, so the end target is divided first: Range
            // 1000 gives 300, sent out as 30000000. A missing or zero Range counts as 1 to avoid
            // dividing by zero.
            int32_t r = e["Range"];
            if (r == 0) r = 1;
            target = (value == 0 ? -300000 : 300000) / r;
        }
    }
    if (key == 0) return 0;
    const int32_t r = MoveDevice(key, target, ctx);
    return r < 0 ? r : 0;
}

// A key that is no selector matches no table and yields 0, so OnMotor can pass any motor here. A
// position past the end uses the last column: 9 on "Laser" reads column 6.
int32_t CVQInstrument::SelectPathMotors(int32_t key, int32_t position, CVQStatus* ctx) {
    // The tables set every switch of a row whatever one of them does; a
    // switch that could not move fails the selection it belongs to.
    int32_t result = 0;
    for (const SwitchTable& table : Tables()) {
        if (!Is(key, table.selector)) continue;
        const int32_t column = std::clamp(position, 0, table.last);
        for (const SwitchRow& row : table.rows)
            result = std::min(result, SetMotorState(Hash(row.device), row.values[column], ctx));
    }
    const int32_t laser = Pos(ctx, "Laser");
    // At laser stop 1 the polarisation is set by ComLaserPol2, whose stops 0 and 1 are swapped:
    // position 0 sends 1 and position 1 sends 0. All other lasers use ComLaserPol1 in plain order.
    if (Is(key, "LaserPol")) {
        static const int32_t second[3] = {1, 0, 2}, first[3] = {0, 1, 2};
        const int32_t column = std::clamp(position, 0, 2);
        const int32_t r = laser == 1 ? SetMotorState(Hash("ComLaserPol2"), second[column], ctx)
                                     : SetMotorState(Hash("ComLaserPol1"), first[column], ctx);
        result = std::min(result, r);
    }
    return result;
}

// Finds the pair of wheel stops whose densities add up closest to the wanted one and moves both
// wheels there. "FilterOD1" takes the density in hundredths (150 is 1.5), "FilterOD" an index into
// the density table.
int32_t CVQInstrument::SelectDensityFilters(int32_t key, int32_t position, CVQStatus* ctx) {
    double wanted = 0.0;
    if (Is(key, "FilterOD1")) {
        wanted = position / 100.0;
    } else {
        // An index outside the table is refused; the wheels stay as they are.
        const CVQVar table = Motor(ctx, "FilterOD")["Values"];
        if (position < 0 || position >= table.GetSize()) {
            Root()->ReportError("Belcour", 1, "Density not in the table", 0, 0, ctx, 0);
            return E_FAIL;
        }
        wanted = table[position];
    }
    // The stops a wheel offers: an absent wheel counts as clear (one stop of
    // density 0 that moves nothing), so the other meets the density alone; a
    // transmission of 0 or less is no stop.
    struct Stop {
        // Index into the wheel's "Steps"; -1 stands for an absent wheel and is never moved.
        int32_t index;
        double density;
    };
    auto stops = [&](const char* wheel) {
        std::vector<Stop> out;
        const CVQVar w = Motor(ctx, wheel);
        if (static_cast<int32_t>(w["Mode"]) & 1) {
            out.push_back({-1, 0.0});
            return out;
        }
        for (int32_t i = 0; i < w["Values"].GetSize(); ++i) {
            // The mask holds the first 32 stops; a stop past them is used.
            if (i < 32 && ((static_cast<uint32_t>(static_cast<int32_t>(w["Skip"])) >> i) & 1)) continue;
            const double t = w["Values"][i];
            if (t > 0.0) out.push_back({i, OpticalDensity(t)});
        }
        return out;
    };
    const std::vector<Stop> a = stops("Filter"), b = stops("FilterB");
    bool chosen = false;
    Stop bestA{}, bestB{};
    double error = 0.0;
    // All pairs are tried, and only a strictly smaller error replaces the best, so the first of
    // equal pairs stays. With the default wheels a wanted 1.5 gives 25% and 10%: 0.602 + 1 =
    // 1.602, an error of 0.102.
    for (const Stop& sa : a)
        for (const Stop& sb : b) {
            const double e = std::fabs(sa.density + sb.density - wanted);
            if (!chosen || e < error) {
                chosen = true;
                error = e;
                bestA = sa;
                bestB = sb;
            }
        }
    if (!chosen) return 0;
    int32_t r = 0;
    // The wheels move through OnMotor rather than MoveDevice so that the laser shutter is closed
    // around each move.
    if (bestA.index >= 0)
        r = OnMotor(Hash("Filter"), Motor(ctx, "Filter")["Steps"][bestA.index].Get(bestA.index),
                    ctx);
    if (bestB.index >= 0) {
        const int32_t rb = OnMotor(
            Hash("FilterB"), Motor(ctx, "FilterB")["Steps"][bestB.index].Get(bestB.index), ctx);
        r = std::min(r, rb);
    }
    return r;
}

// Handles a motor request with all its couplings: first the motors that depend on it, then its own
// move, then what has to be put back. It calls itself for coupled motors, so their couplings run
// as well.
int32_t CVQInstrument::OnMotor(int32_t key, int32_t position, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar locals = CurrentRoot(ctx)["Locals"][Key()];
    // At location 3 the Location table holds the scrambler at 2. A request made meanwhile is only
    // remembered, and kRestore applies it when another location is selected.
    if (Is(key, "ComScrambler") && static_cast<int32_t>(Pos(ctx, "Location")) == 3) {
        locals["Scrambler"] = position;
        return 0;
    }
    int32_t result = 0;
    if (Is(key, "FilterOD") || Is(key, "FilterOD1"))
        result = SelectDensityFilters(key, position, ctx);
    // Both switches have Range 1000, so 3 and -3 go out as 300000 and -300000. The first follows
    // the number the "Detector" motor returns for this position, the second only whether the
    // position is 0.
    if (Is(key, "DetPath")) {
        double value = position;
        const auto n =
            static_cast<int32_t>(root->MoveMotor("Detector", ctx, 0x80003, nullptr, &value));
        // The path is its two switches: either failing fails the request.
        const int32_t pmt = OnMotor(Hash("ComCCDPMT"), n >= 8 ? 3 : -3, ctx);
        const int32_t ccd = OnMotor(Hash("ComCCDCCD"), position != 0 ? 3 : -3, ctx);
        result = std::min({result, pmt, ccd});
    }
    if (Is(key, "Trino")) {
        double value = position;
        const auto i = static_cast<int32_t>(root->MoveMotor(VQKeyAsText(static_cast<uint32_t>(key)),
                                                            ctx, 0x41003, nullptr, &value));
        const CVQVar trino = Motor(ctx, "Trino");
        // "Camera" is a bit mask over the trinocular positions: where the bit is set, the camera
        // number stored for that position is selected and also written to the video parameters.
        if ((static_cast<uint32_t>(static_cast<int32_t>(trino["Camera"])) >>
             (static_cast<uint32_t>(i) % 32)) &
            1) {
            const int32_t c = trino["Cameras"][i];
            root->MoveStage("Camera", c, ctx, 0x4002, nullptr, 0, 0, 0);
            ParamRoot(ctx)["Params"]["VQAcquisition"]["Video"]["Camera"] = c;
        }
    }
    int32_t shutter = 0;
    // A wheel passes its other stops on the way, so an open shutter is closed first. The old
    // position is kept for reopening; 0 means it was closed and nothing is put back.
    if (Is(key, "Filter") || Is(key, "FilterB")) {
        shutter = Pos(ctx, "LaserShutter");
        if (shutter != 0) OnMotor(Hash("LaserShutter"), 0, ctx);
    }
    result = std::min(result, SelectPathMotors(key, position, ctx));
    if (key == 0) return result;
    const int32_t own = MoveDevice(key, position, ctx);
    // A failure of the motor's own move takes precedence; otherwise an earlier failure of a
    // coupled motor is still returned.
    if (own < 0) result = own;
    if (shutter != 0) {
        OnMotor(Hash("LaserShutter"), shutter, ctx);
        // The shutter's Range of -1 sends 1 out as 0, and the library records the target as sent.
        // The unscaled position is therefore written back, or the next filter move would read the
        // shutter as closed.
        Pos(ctx, "LaserShutter") = shutter;
    }
    if (Is(key, "ComScrambler")) locals["Scrambler"] = position;
    // The flip mirror option concerns the external lasers only: stop 0 gives 0 and stops 4 to 6
    // give 1, while stops 1 to 3 leave that motor alone.
    if (Is(key, "Laser") &&
        (static_cast<int32_t>(ConfigRoot(ctx)["Hardware"]["Devices"][Key()]["FSMode"]) & 1) &&
        (position == 0 || position >= 4))
        root->MoveStage("FSExternalLaser", position / 4, ctx, 0x4000, nullptr, 0, 0, 0);
    return result;
}
