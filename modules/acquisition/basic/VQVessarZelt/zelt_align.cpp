// The edge shift check of the ULF mode and its alignment page, the set-up
// page's cut-off kept in step with the remembered cut-offs, the polarisers'
// calibration command and the debug move.

#include <algorithm>
#include <cstdint>
#include <string>

#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"
#include "zelt.h"

namespace {

constexpr uint32_t kDisabled = 0x100;

// Adapter for panel bindings: the panel hands back the instrument as an untyped pointer and the
// first bound number as the operation. The second bound number is ignored.
int32_t CheckShiftProc(void* o, int32_t operation, int32_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->CheckShift(operation, ctx);
}

// Clears bit 0 of RunMode and keeps the other bits, so 5 becomes 4. The node is written only when
// the bit is set; a value of 4 is left untouched.
void ClearRunBit(CVQStatus* ctx) {
    const CVQVar run = ParamRoot(ctx)["Params"]["VQAcquisition"]["RunMode"];
    if (static_cast<int32_t>(run) & 1) run &= -2;
}

}  // namespace

// Serves four operations picked by the bound widget: 0 applies an edited shift, 1 starts the
// alignment run, 2 follows the lamp check box, and 3 refreshes the cut-off limits after a table
// edit on the configuration page. Any other number does nothing and still returns 0.
int32_t CVQInstrument::CheckShift(int32_t operation, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar alignMode = ZeltModule().Params(ctx)["AlignMode"];
    switch (operation) {
        case 0: {
            const int32_t laser = Pos(ctx, "Laser");
            const CVQVar e = Motor(ctx, "Laser")["EdgeMeas"][2];
            // Sums of 32-bit table values, taken in 64 bits: a shift typed at
            // the end of the range is held at the limit like any other.
            const int64_t s = static_cast<int32_t>(e["Steps"][laser]);
            const int64_t h = static_cast<int32_t>(e["Shift"][laser]);
            const int64_t a = static_cast<int32_t>(e["MinAngle"][laser]);
            const int64_t b = static_cast<int32_t>(e["MaxAngle"][laser]);
            const auto stored = [](int64_t v) {
                return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            };
            // The correction goes back to the table so the page shows the shift really used. With
            // Steps 1000, Shift 500 and limits 800 to 1200, the sum 1500 is too high, so Shift
            // becomes 200.
            if (s + h < a)
                e["Shift"][laser] = stored(a - s);
            else if (s + h > b)
                e["Shift"][laser] = stored(b - s);
            // h still holds the shift as it was read, before the correction above, so the target
            // has to be limited again here. In the same example t is 1500 and becomes 1200, which
            // is what Edge42 is sent to.
            int64_t t = s + h;
            if (t < a)
                t = a;
            else if (t > b)
                t = b;
            root->MoveStage("Edge42", static_cast<double>(t), ctx, 1, nullptr, 0, 0, 0);
            return 0;
        }
        case 1: {
            ClearRunBit(ctx);
            if (static_cast<int32_t>(alignMode) & 1) {
                // Set before the move because DriveMotor, while this flag is non-zero, does not
                // drive "Video" to a non-zero target; it marks the motor state -2 and reports
                // success. Setting it later would let this order reach the board.
                shiftCheck = 1;
                root->MoveStage("Video", 1.0, ctx, 0, nullptr, 0, 0, 0);
            }
            CVQParList mode("AcqMode", CVQPar(16));
            root->CallModule("VQAcquisition", "Command", &mode, ctx, 0);
            // Dropped once the command has returned; left set, it would keep swallowing later
            // "Video" orders with a non-zero target.
            shiftCheck = 0;
            return 0;
        }
        case 2:
            ClearRunBit(ctx);
            // Must come before the move, or DriveMotor would skip the order that puts "Video" at
            // 1.
            shiftCheck = 0;
            root->MoveStage("Video", (static_cast<int32_t>(alignMode) & 1) ? 1.0 : 0.0, ctx, 0,
                            nullptr, 0, 0, 0);
            return 0;
        case 3:
            UpdateEdgeCut(-1, ctx);
            return 0;
        default:
            return 0;
    }
}

// Builds the alignment page for the current laser. The widgets work directly on the module's
// AlignMode and on the laser's Shift in table 2, and their bindings end in CheckShift with
// operations 2, 1 and 0 for the lamp, the start button and the shift.
int32_t CVQInstrument::OnAlign(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    const int32_t laser = Pos(ctx, "Laser");
    const int32_t state =
        Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const uint32_t busy = (state & 2) ? kDisabled : 0;
    // The page is usable only while the measurement selector stands at 2, the kind whose table
    // holds the shift edited here. The start button is also greyed while bit 1 of the state flags
    // is set.
    const uint32_t off = static_cast<int32_t>(Pos(ctx, "Measurement")) == 2 ? 0 : kDisabled;
    const CVQVar shift = Motor(ctx, "Laser")["EdgeMeas"][2]["Shift"][laser];
    const CVQVar alignMode = ZeltModule().Params(ctx)["AlignMode"];
    panel.Label("Alignnment", off | 0x200000);
    panel.Grid(1112, 0x40000001, 100);
    panel.Add(VQW_KIND_CHECK, "White lamp", &alignMode, off | 1, 1);
    panel.Bind(CheckShiftProc, 2, 0, "&CVQInstrument::CheckShift,GetParam_(2),GetParam_()");
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, busy | 0x10 | off, 0, 0, "Run", "Start");
    panel.Bind(CheckShiftProc, 1, 0, "&CVQInstrument::CheckShift,GetParam_(1),GetParam_()");
    panel.Close();
    panel.Label("Shift", off);
    panel.NextFlags(1024);
    panel.Grid(1119, 0x40000001, 100);
    panel.Add(VQW_KIND_EDIT, nullptr, &shift, off | 1 | 0x8000000, 4);
    panel.Bind(CheckShiftProc, 0, 0, "&CVQInstrument::CheckShift,GetParam_(),GetParam_()");
    panel.Size(3, 0);
    // Edit field and spinner share one node and one operation, so either way of changing the shift
    // passes through the same limits and moves the filter.
    panel.Add(VQW_KIND_SPINNER, nullptr, &shift, off);
    panel.Bind(CheckShiftProc, 0, 0, "&CVQInstrument::CheckShift,GetParam_(),GetParam_()");
    panel.Close();
    return 0;
}

// Reconciles three places that hold a cut-off: the set-up page, the value remembered per
// measurement kind and laser, and the configured default. lastCut, lastLaser and lastUnit describe
// the previous pass, and comparing with them tells which side has changed.
int32_t CVQInstrument::OnSetupTree(CVQStatus* ctx) {
    if (firstSetupPass) {
        ClearRunBit(ctx);
        firstSetupPass = false;
    }
    const CVQVar setupCut = ParamRoot(ctx)["Params"]["VQAcquisition"]["Setup"]["EdgeCut"];
    if (!setupCut.Exists()) {
        // -12345 marks "no previous value", so the first pass that finds the node again does not
        // take its content for a user's entry.
        lastCut = -12345.0;
        return 0;
    }
    const int32_t m = MeasurementMode(ctx);
    if (m != 0 && m != 2) return 0;
    double v = setupCut;
    const int32_t laser = Pos(ctx, "Laser");
    const CVQVar info = CurrentRoot(ctx)["Info"];
    const int32_t unit = info["IndexUnit"];
    const CVQVar locals = CurrentRoot(ctx)["Locals"][Key()];
    if (lastCut != v && lastCut != -12345.0) {
        // Changed from outside: remembered for the current laser.
        locals["EdgePos"][m][laser] = v;
        // Only kind 0 has a spectral unit to remember with the value; in kind 2 the cut is an
        // angle and is never converted.
        if (m == 0) locals["EdgeUnit"][laser] = unit;
    } else {
        const double c = Motor(ctx, "Laser")["EdgeMeas"][m]["Cut"][laser];
        // A configured default that differs from the one last taken over replaces the remembered
        // cut-off. Setting lastLaser to another number then forces the reload just below, although
        // the laser itself has not changed.
        if (locals["EdgeDef"][m][laser].Get(-12345.0) != c) {
            locals["EdgeDef"][m][laser] = c;
            locals["EdgePos"][m][laser] = c;
            if (m == 0) locals["EdgeUnit"][laser] = 0;
            lastLaser = laser - 1;
        }
        if (laser != lastLaser) {
            v = locals["EdgePos"][m][laser];
            if (m == 0)
                v = Convert(v, UnitName(ctx, locals["EdgeUnit"][laser]), UnitName(ctx, unit));
            setupCut = v;
            // Marks the unit as handled. Without it, a laser and unit change in the same pass
            // would convert v a second time in the next block.
            lastUnit = unit;
            UpdateEdgeCut(-1, ctx);
        }
        // Only the page value is converted; the remembered value stays in the unit stored beside
        // it, so switching units back and forth adds no rounding there.
        if (unit != lastUnit && m == 0) {
            v = Convert(v, UnitName(ctx, lastUnit), UnitName(ctx, unit));
            setupCut = v;
            UpdateEdgeCut(-1, ctx);
        }
    }
    // Stores the value this pass may have written itself, so the next pass does not mistake it for
    // a change from outside.
    lastCut = v;
    lastLaser = laser;
    lastUnit = info["IndexUnit"];
    return 0;
}

// Applies the calibration table to both polarisers, each for the element its selector stands on.
// The numbers a and b are not read here after the calls.
int32_t CVQInstrument::SetPol(CVQStatus* ctx) {
    double a = 0.0, b = 0.0;
    ApplyChooser(Motor(ctx, "Pol1"), Pos(ctx, "PolSel1"), a, b);
    ApplyChooser(Motor(ctx, "Pol2"), Pos(ctx, "PolSel2"), a, b);
    return 0;
}

int32_t CVQInstrument::Debug(int32_t flags, CVQStatus* ctx) {
    const CVQVar par = ZeltModule().Params(ctx);
    // The name is copied into a local string so that the pointer passed to MoveStage stays valid
    // for the whole call.
    const std::string motor = par["MDebug"].GetString().c_str();
    Root()->MoveStage(motor.c_str(), static_cast<double>(par["PDebug"]), ctx,
                      static_cast<uint32_t>(flags) | 1, nullptr, 0, 0, 0);
    return 0;
}
