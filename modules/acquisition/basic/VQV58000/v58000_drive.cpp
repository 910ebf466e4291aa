// The motor order of the module (Mode gating, inverted outputs, the link's
// settings, a lost count run to the low end first, the board report), the
// state requests and mirror tables of the optical path, the spectrograph
// mode and the premonochromator link.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/acquisition/shared/selector_registration.h"
#include "platform/os/win_constants.h"
#include "v58000.h"

// Turns motor orders given in steps into moves on the board and keeps the selectors, the
// spectrograph mode and the premonochromator in step with them. DriveMotor is the funnel:
// SetMotorState and SelectPathMotors work out a target and end there. Its moves go through motion,
// which is built on the same link object whose failure flag DriveMotor tests. Settings are read
// from the configuration trees at each use, except the link's, which are loaded once before the
// board is first used.
CVQV58000::CVQV58000() : motion(link, 0) {
    link.SetOptions({6, 20});
}

IVQRoot* CVQV58000::Root() const {
    return V58000Module().Root();
}

int32_t CVQV58000::Key() const {
    return V58000Module().Key();
}

CVQVar CVQV58000::Motor(CVQStatus* ctx, int32_t motorKey) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"][motorKey][Key()];
}

// Reads the motor's entry afresh on each call, so an axis kept in a local does not follow later
// changes to the configuration.
VQSorvexAxis CVQV58000::Axis(CVQStatus* ctx, int32_t motorKey) const {
    const CVQVar m = Motor(ctx, motorKey);
    VQSorvexAxis axis;
    axis.motorKey = motorKey;
    axis.accel = m["Accel"];
    axis.speed = m["Speed"];
    axis.addr = m["Addr"];
    axis.type = m["Type"];
    return axis;
}

// Uses MoveMotor as a query rather than a move: flags choose what is asked, and value, when given,
// hands in the number to convert.
double CVQV58000::Value(const char* motor, CVQStatus* ctx, uint32_t flags, double* value) const {
    return Root()->MoveMotor(motor, ctx, flags, nullptr, value);
}

CVQVar CVQV58000::SelectedDevice(const char* selector, CVQStatus* ctx) const {
    const double position = Value(selector, ctx);
    int32_t key = -1;
    // The range is tested first because casting a double that does not fit an int32_t is
    // undefined. NaN fails both comparisons and leaves -1.
    if (position > -2147483649.0 && position < 2147483648.0) key = static_cast<int32_t>(position);
    // Device keys may be negative as signed numbers, so only values from 0 up to VQ_FIRST_KEY are
    // turned into -1.
    if (key >= 0 && key < VQ_FIRST_KEY) key = -1;
    return ConfigRoot(ctx)["Hardware"]["Devices"][key];
}

double CVQV58000::StepsToValue(const char* motor, int32_t steps, CVQStatus* ctx) const {
    double v = steps;
    return Value(motor, ctx, kStepsGiven, &v);
}

int32_t CVQV58000::ValueToSteps(const char* motor, double value, CVQStatus* ctx) const {
    double v = value;
    return HeldSteps(Value(motor, ctx, 1, &v));
}

void CVQV58000::MoveAtOnce(const char* motor, double position, CVQStatus* ctx) const {
    Root()->MoveStage(motor, position, ctx, kAtOnce, nullptr, 0, 0, 0);
}

std::string CVQV58000::DisplayUnit(CVQStatus* ctx) const {
    const CVQVar info = CurrentRoot(ctx)["Info"];
    // The text is copied into a std::string, so it outlives the temporary that GetString returns.
    return info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
}

bool CVQV58000::Ask(const char* text, const char* title, CVQStatus* ctx) const {
    return Root()->ShowMessage(text, ctx, title, MB_YESNO, 0, 0, 0, 0) == IDYES;
}

int32_t CVQV58000::DriveMotor(int32_t motorKey, int32_t target, const VQSorvexAxis& given,
                              CVQStatus* ctx) {
    // The stored number is signed; the second cast makes it unsigned so that the top bit can be
    // tested as a plain flag.
    const auto mode = static_cast<uint32_t>(static_cast<int32_t>(Motor(ctx, motorKey)["Mode"]));
    // Either of bits 0 and 2 makes the order succeed without reaching the board: Mode 4 gives 4 &
    // 5 = 4.
    if (mode & 0x5) return S_OK;
    // With the top bit set, 0 becomes 1 and any other target becomes 0, so even 300000 ends as 0.
    if (mode & 0x80000000u) target = target == 0 ? 1 : 0;
    if (!Motor(ctx, motorKey).Exists()) return S_OK;
    // A board that was not found stays failed: later orders fail without a new search.
    if (link.m_bFailed) return ReportMissingBoard(ctx);
    LoadLinkSettings(ctx);
    VQSorvexAxis axis = given;
    axis.motorKey = motorKey;
    int32_t result = S_OK;
    // Only a positive target needs the count first. If the reference run fails, its result is
    // returned and the real target is not tried.
    if (target > 0 && motion.IsPositionLost(axis, ctx))
        result =
            motion.MoveOneMotor(axis, kReferenceTarget, axis.speed, axis.speed, axis.speed, ctx);
    if (result == S_OK)
        result = motion.MoveOneMotor(axis, target, axis.speed, axis.speed, axis.speed, ctx);
    // The board may also be found missing during the moves above, so the flag is tested again
    // before their result is used.
    if (link.m_bFailed) return ReportMissingBoard(ctx);
    return result;
}

void CVQV58000::LoadLinkSettings(CVQStatus* ctx) {
    if (!settingsPending) return;
    // Cleared before the reads, so the first call alone does the work and later edits of these
    // nodes do not reach the link.
    settingsPending = false;
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][Key()];
    link.m_nPasses = device["Attempt"];
    link.m_nLog = device["Log"];
    link.m_nSkipMask = device["SkipPort"];
    link.m_nLastGoodPort = CurrentRoot(ctx)["Locals"][Key()]["PrevPort"][0];
}

int32_t CVQV58000::ReportMissingBoard(CVQStatus* ctx) {
    // The message appears once; while the flag stays set, each further call just returns E_FAIL.
    if (!missingBoardReported) {
        missingBoardReported = true;
        Root()->ReportError("V58000", 2, "Connection with electronics failed", 249, 0, ctx, 0);
    }
    return E_FAIL;
}

// Translates a logical state into steps. With a Steps list, 0 runs to -300000, 2 to 300000 and any
// other state to Steps[1]. Without one, a motor of Type 1 knows only the two ends, and other types
// receive the state itself as target.
int32_t CVQV58000::SetMotorState(int32_t motorKey, int32_t state, CVQStatus* ctx) {
    const CVQVar m = Motor(ctx, motorKey);
    const int32_t n = m["Steps"].GetSize();
    int32_t target = state;
    if (n != 0) {
        target = state == 0 ? -300000 : (state == 2 ? 300000 : static_cast<int32_t>(m["Steps"][1]));
    } else if (static_cast<int32_t>(m["Type"]) == 1) {
        target = state == 0 ? -300000 : 300000;
    }
    if (motorKey == 0) return 0;
    DriveMotor(motorKey, target, Axis(ctx, motorKey), ctx);
    return 0;
}

namespace {

struct PathRow {
    const char* motor;
    int32_t states[3];  // -1: left where it is
};

// The columns field tells how many of the three states are in use. In a table of two columns the
// third state is a filler that the clamp in SelectPathMotors keeps out of reach.
struct PathTable {
    const char* selector;
    int32_t columns;
    std::vector<PathRow> rows;
};

const std::vector<PathTable>& PathTables() {
    // Each row holds one state per selector position. Spectrograph at 2 puts both comSpectrograph
    // motors in state 1 and leaves both comPremonochromator motors alone.
    static const std::vector<PathTable> tables = {
        {"DetPath", 2, {{"comDetection", {0, 1, -1}}, {"DetShutter", {0, 1, -1}}}},
        {"Entrance",
         3,
         {{"com1stStageLateralEntrance", {1, 1, 0}}, {"comAnalysisMode", {0, 1, -1}}}},
        {"Spectrograph",
         3,
         {{"comSpectrograph1", {0, 0, 1}},
          {"comSpectrograph2", {0, 0, 1}},
          {"comPremonochromator1", {0, 1, -1}},
          {"comPremonochromator2", {0, 1, -1}}}},
        {"Fluorescence", 2, {{"com2nd3rdStage1", {0, 1, -1}}, {"com2nd3rdStage2", {0, 1, -1}}}},
    };
    return tables;
}

}  // namespace

// Does nothing for a motor that is no selector. The followers go straight to DriveMotor through
// SetMotorState, not through OnMotor, so they trigger none of its side effects.
void CVQV58000::SelectPathMotors(int32_t motorKey, int32_t target, CVQStatus* ctx) {
    for (const PathTable& table : PathTables()) {
        if (motorKey != Hash(table.selector)) continue;
        // Clamps the target to a valid column: Entrance at 5 uses column 2, and a negative target
        // uses column 0.
        const int32_t column =
            target < 0 ? 0 : (target >= table.columns ? table.columns - 1 : target);
        for (const PathRow& row : table.rows)
            if (row.states[column] >= 0) SetMotorState(Hash(row.motor), row.states[column], ctx);
    }
}

void CVQV58000::UpdateSpectrographMode(CVQStatus* ctx) {
    // Reads the stored position, not the motor, so OnMotor must write this node before it calls
    // here.
    const int32_t mode = ConfigRoot(ctx)["Common"]["MotorPos"]["Spectrograph"][Key()];
    Motor(ctx, "Spectro")["Triple"] = mode == 0 ? 3.0 : 1.0;
    // Mode 0 switches the link on; -1 matches neither request and keeps the link as it is.
    CheckForemonoSync(ctx, mode == 0 ? 1 : -1);
}

int32_t CVQV58000::CheckForemonoSync(CVQStatus* ctx, int32_t request) {
    const auto mode = static_cast<int32_t>(Value("Spectrograph", ctx, 3));
    // Hides the member link. Assigning to it writes the stored parameter.
    const CVQVar link = Par(ctx)["LinkSpectroMono"];
    if (request == 1) link = 1;
    if (request == 0) link = 0;
    if (static_cast<int32_t>(link) == 1 && mode != 2) {
        const double s = Value("Spectro", ctx);
        const double p = Value("PreMono", ctx);
        // A gap of 0.01 or less counts as equal, so 500.00 against 500.02 asks and 500.00 against
        // 500.005 does not.
        if (std::fabs(s - p) > 0.01 && Ask("Spectro and Foremono should be synchronized.\nDo you "
                                           "want to adjust the Foremono position ?",
                                           "Foremono warning", ctx))
            MoveAtOnce("Premono", s, ctx);
    }
    return link;
}

// Offsets measured against the old count mean nothing after a reset. The short form clears the
// current grating's offset, the long form those of all gratings in the list. Calibrate calls it
// before it stores the new offset.
void ClearCalibrationAfterReset(CVQV58000& d, int32_t motorKey, bool longForm, CVQStatus* ctx) {
    IVQRoot* root = d.Root();
    if (motorKey == CVQV58000::Hash("Spectro")) {
        // Without an instrument module the offsets belong to no device: none
        // is cleared (the first device of the list is another module's).
        const CVQVar device = d.InstrumentDevice(ctx);
        if (!device.Exists()) return;
        if (!longForm) {
            double g = d.Value("Grating", ctx, 2);
            const auto m =
                static_cast<int32_t>(root->MoveMotor("Grating", ctx, 0x80003, nullptr, &g));
            device["Df"][m] = 0;
            return;
        }
        for (int32_t j = 0;; ++j) {
            const int32_t n = SelectorRecord("Grating", ctx)["Names"].GetSize();
            if (j >= n) break;
            device["Df"][j] = 0;
        }
        return;
    }
    if (motorKey == CVQV58000::Hash("Premono")) {
        // Only this table entry depends on longForm; the Df of the selector record is cleared in
        // both forms.
        if (longForm)
            d.Par(ctx)["PremonoShift"][static_cast<int32_t>(d.Value("MonoGrating", ctx, 2))] = 0;
        SelectorRecord("Premono", ctx)["Df"] = 0;
    }
}
