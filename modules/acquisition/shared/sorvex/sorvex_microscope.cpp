/*
 * Carries out the microscope-specific steps around a motor move and builds the matching parts of
 * the setup panels. The steps read motor descriptions and stored positions from the configuration
 * tree, ask the user for changes that must be made by hand, move linked motors and write the new
 * positions back. A refused prompt stops the run and returns E_FAIL. The shutter pair shares
 * shutterMemory: the shutter is closed before a filter move and reopened after it. The panel
 * builders bind widgets to the same configuration values that the steps read.
 */
#include "modules/acquisition/shared/sorvex/sorvex_microscope.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "modules/acquisition/shared/panel_frame.h"
#include "platform/os/win_constants.h"
#include "sdk/module_utils.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr int32_t kLastStep = 0x8000000;
constexpr int32_t kMotorInit = 0x8000;
constexpr uint32_t kDisabled = 0x100;
constexpr uint32_t kEdit = 0x8000000;

}  // namespace

// Gives this module's own entry below the motor, as several modules can describe the same motor
// key. Pos uses the same layout for stored positions, and assigning to its result is how a new
// position is recorded.
CVQVar CVQSorvexMicroscope::Motor(CVQStatus* ctx, int32_t motorKey) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"][motorKey][Key()];
}

CVQVar CVQSorvexMicroscope::Pos(CVQStatus* ctx, int32_t motorKey) const {
    return ConfigRoot(ctx)["Common"]["MotorPos"][motorKey][Key()];
}

bool CVQSorvexMicroscope::Fitted(CVQStatus* ctx, const char* motor) const {
    // Bit 0 of Mode marks a motor as absent. The default of 1 makes an entry without a Mode count
    // as not fitted.
    return !(Motor(ctx, motor)["Mode"].Get(1) & 1);
}

int32_t CVQSorvexMicroscope::MeasurementMode(CVQStatus* ctx) const {
    // An absent measurement motor reads as mode 0, the first entry of the measurement chooser,
    // whatever position is stored for it.
    return Fitted(ctx, "Measurement") ? static_cast<int32_t>(Pos(ctx, "Measurement")) : 0;
}

std::string CVQSorvexMicroscope::UnitName(CVQStatus* ctx, int32_t index) const {
    return CurrentRoot(ctx)["Info"]["NameUnits"][index].GetString().c_str();
}

// Sleeps in slices of at most 100 ms so that a stop request is noticed soon. With 250 ms left the
// slices are 100, 100 and 50.
void CVQSorvexMicroscope::WaitForSettle(CVQStatus* ctx) const {
    kestrola::os::Clock& clock = VQProcessClock(Root(), ctx);
    while (clock.now() < deadline && !(ctx && ctx->IsStopped()))
        clock.sleepFor(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(100),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now())));
}

// Has the user swap a polarisation module by hand, then moves the motor linked to it. Other motors
// and an unchanged position return S_OK without a prompt. The new position is stored only after
// OK.
int32_t CVQSorvexMicroscope::SelectPolariser(int32_t k, int32_t v, ChooserApply apply,
                                             CVQStatus* ctx) {
    if (k != Hash("PolSel1") && k != Hash("PolSel2")) return S_OK;
    if (v == static_cast<int32_t>(Pos(ctx, k))) return S_OK;
    const CVQVar entry = Motor(ctx, k);
    const std::string name = entry["Names"][v].GetString().c_str();
    char text[256];
    if (strcasecmp(name.c_str(), "No") == 0)
        std::snprintf(text, sizeof text, "Please remove %s polarization module.",
                      k == Hash("PolSel1") ? "laser" : "raman");
    else
        std::snprintf(text, sizeof text, "Please setup <%s> module.", name.c_str());
    const CVQVar setup = ParamRoot(ctx)["Params"]["VQAcquisition"]["Setup"];
    if (Root()->ShowMessage(text, ctx, "Manual operation", MB_OKCANCEL, 0, 0, 0, 0) != IDOK) {
        // On refusal the setup value goes back to the stored position, so that the panel does not
        // show a module that was never mounted.
        setup[k] = static_cast<int32_t>(Pos(ctx, k));
        Root()->RootCall(VQR_STOP, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        return E_FAIL;
    }
    Pos(ctx, k) = v;
    const int32_t linkTo = entry["LinkTo"];
    // The last entry of Names stands for no module in the beam, so there is no linked motor to
    // set. KeepPolariserOutOfBeam tests for the same last entry, and the two must agree.
    if (v == entry["Names"].GetSize() - 1 || linkTo == 0) return S_OK;
    const CVQVar linked = Motor(ctx, linkTo);
    double a = 0.0, b = 0.0;
    apply(linked, v, a, b);
    // a is the divisor below, so a scale that apply left at 0 ends the step before the linked
    // motor moves.
    if (a == 0.0) return S_OK;
    const double p = Root()->MoveMotor(VQKeyAsText(static_cast<uint32_t>(linkTo)), ctx, 0x1000,
                                       nullptr, nullptr);
    const double minz = linked["Minz"], maxz = linked["Maxz"];
    // Holds the present value inside the linked motor's range for the new module; the setup is
    // rewritten only when the limit changed it.
    const double q = minz > p ? minz : (maxz < p ? maxz : p);
    if (q != p) setup[linkTo] = q;
    // Converts the value to steps: with a = 0.5, b = 10 and q = 45 this is 45 / 0.5 + 10 = 100.
    // The motor is first sent to -10000 and then to this target, and the target alone is stored.
    const int32_t steps = Round(q / a + b);
    Move(linkTo, -10000, ctx);
    Move(linkTo, steps, ctx);
    Pos(ctx, linkTo) = steps;
    return S_OK;
}

// While the selector named by LinkFrom stands at its last entry, the polariser's new position is
// recorded without moving the motor. True tells the caller that the request is settled; false
// means that it still has to be carried out.
bool CVQSorvexMicroscope::KeepPolariserOutOfBeam(int32_t k, int32_t v, const CVQVar& entry,
                                                 CVQStatus* ctx) {
    if (k != Hash("Pol1") && k != Hash("Pol2")) return false;
    const int32_t from = entry["LinkFrom"];
    if (from == 0 ||
        static_cast<int32_t>(Pos(ctx, from)) != Motor(ctx, from)["Names"].GetSize() - 1)
        return false;
    Pos(ctx, k) = v;
    return true;
}

// Makes the final approach from the same side each time. With Back = 20, going from 100 to 50 runs
// to 30 first and then up to 50, while going from 10 to 50 is direct. A negative Back mirrors
// this, and 0 gives a single move. The stored position is read here but not updated.
int32_t CVQSorvexMicroscope::MoveWithBacklash(int32_t k, int32_t target, CVQStatus* ctx) {
    const int32_t back = Motor(ctx, k)["Back"];
    const int32_t pos = Pos(ctx, k);
    // Past the target by "Back", held at the range's ends: a backlash of any
    // integer neither overflows nor turns the approach into a reference run.
    const int32_t past = VQClampToInt32(static_cast<double>(target) - back);
    if ((back > 0 && target < pos) || (back < 0 && target > pos)) Move(k, past, ctx);
    Move(k, target, ctx);
    return 0;
}

// Bit 0x800 of AcqExt follows the entrance: set for position 2, cleared for any other, with the
// remaining bits kept.
void CVQSorvexMicroscope::FlagEntrance(int32_t k, int32_t v, CVQStatus* ctx) const {
    if (k != Hash("Entrance")) return;
    const CVQVar acqExt = ParamRoot(ctx)["Params"]["VQAcquisition"]["AcqExt"];
    if (v == 2)
        acqExt |= 0x800;
    else
        acqExt &= ~0x800;
}

void CVQSorvexMicroscope::RunDiodeDetector(int32_t k, int32_t v, CVQStatus* ctx) const {
    if (k != Hash("Diode")) return;
    // The mode is the reverse of the position: position 0 runs the detector with Mode 1, any other
    // with Mode 0.
    CVQParList mode("Mode", CVQPar(v == 0 ? 1 : 0));
    Root()->CallModule("Detector", "Run", &mode, ctx, 0x20000);
}

void CVQSorvexMicroscope::FollowMonoHead(int32_t k, int32_t v, CVQStatus* ctx) {
    if (k != Hash("MonoHead")) return;
    // The head's position is stored before the detector is asked, so whatever reads it while
    // working out the answer sees the new head.
    Pos(ctx, k) = v;
    Move(Hash("DetPath"),
         VQClampToInt32(Root()->MoveMotor("Detector", ctx, 2, nullptr, nullptr)), ctx);
}

// Closes an open laser shutter before the filter moves and remembers its position. A move of any
// other motor drops the memory. When the shutter is already closed the memory is left alone, so a
// second filter move before the reopening does not lose the position to return to.
void CVQSorvexMicroscope::CloseShutterForFilter(int32_t k, CVQStatus* ctx) {
    if (k != Hash("Filter")) {
        shutterMemory = 0;
        return;
    }
    const int32_t laserShutter = Hash("LaserShutter");
    const int32_t s = Pos(ctx, laserShutter);
    if (s == 0) return;
    Move(laserShutter, 0, ctx);
    Pos(ctx, laserShutter) = 0;
    shutterMemory = s;
}

void CVQSorvexMicroscope::ReopenShutterAfterFilter(int32_t k, CVQStatus* ctx) {
    if (shutterMemory == 0) return;
    int32_t flags = 0;
    Root()->MoveMotor(VQKeyAsText(static_cast<uint32_t>(k)), ctx, 0x2001000, &flags, nullptr);
    // Without this flag the shutter stays closed and the memory is kept, which leaves the
    // reopening to a later call.
    if (!(flags & kLastStep)) return;
    const int32_t laserShutter = Hash("LaserShutter");
    const int32_t s = shutterMemory;
    Move(laserShutter, s, ctx);
    Pos(ctx, laserShutter) = s;
    shutterMemory = 0;
}

int32_t CVQSorvexMicroscope::AskMountChange(int32_t laserKey, int32_t target, bool injection,
                                            int32_t mode, const std::string& type, CVQStatus* ctx) {
    // The target goes in through value, and the returned number is used as an index into the
    // laser's Names.
    double value = target;
    const std::optional<int32_t> i = VQWholeInt32(Root()->MoveMotor(
        VQKeyAsText(static_cast<uint32_t>(laserKey)), ctx, 0x41003, nullptr, &value));
    if (!i) {
        // An entry index no integer holds names no mount to ask for: the
        // change cannot be confirmed, as when the prompt is refused.
        Root()->RootCall(VQR_STOP, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        return E_FAIL;
    }
    const std::string name = Motor(ctx, laserKey)["Names"][*i].GetString().c_str();
    static const char* const prefixes[3] = {"", "PL ", "ULF "};
    char message[512];
    if (injection)
        std::snprintf(
            message, sizeof message, "Please change injection/rejection %s%s%sfilter mount to %s.",
            prefixes[std::clamp(mode, 0, 2)], type.c_str(), type.empty() ? "" : " ", name.c_str());
    else
        std::snprintf(message, sizeof message, "Please change the edge filter mount to %s.",
                      name.c_str());
    if (Root()->ShowMessage(message, ctx, "Manual operation", MB_OK, 0, 0, 0, 0) == IDOK) return 0;
    Root()->RootCall(VQR_STOP, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return E_FAIL;
}

// Acts only while the EdgeCut motor reports the kMotorInit flag; otherwise nothing is written and
// the result is false.
bool CVQSorvexMicroscope::RestoreCutDefault(int32_t m, int32_t laser, CVQStatus* ctx) {
    int32_t flags = 0;
    Root()->MoveMotor("EdgeCut", ctx, 0x2000000, &flags, nullptr);
    if (!(flags & kMotorInit)) return false;
    const CVQVar locals = CurrentRoot(ctx)["Locals"][Key()];
    const double d = locals["EdgeDef"][m][laser].Get(0.0);
    locals["EdgePos"][m][laser] = d;
    // The default is left one above the position just restored: a default of 12 gives EdgePos 12
    // and EdgeDef 13, so the two differ afterwards.
    locals["EdgeDef"][m][laser] = d + 1;
    if (m == 0) locals["EdgeUnit"][laser] = 0;
    return true;
}

// Returns the measurement mode to set the edge cut up for, or -1 when there is nothing to set up:
// no EdgeCut motor, or mode 1. Mode 1 also sets bit 0 of the setup flag. In the other modes a flag
// with that bit is reset to 0 as a whole, while a flag without it is kept.
int32_t CVQSorvexMicroscope::EdgeCutSetupMode(CVQStatus* ctx) const {
    if (!Fitted(ctx, "EdgeCut")) return -1;
    const int32_t m = MeasurementMode(ctx);
    const CVQVar flag = ParamRoot(ctx)["Params"]["VQAcquisition"]["SetupMode"]["Setup"]["EdgeCut"];
    if (m == 1) {
        flag |= 1;
        return -1;
    }
    if (static_cast<int32_t>(flag) & 1) flag = 0;
    return m;
}

// Reports a pair of set points once, when either differs from the pair remembered last. With both
// low bits of TempMode clear, t0 and t1 are not written, so the caller may use them only after
// true.
bool CVQSorvexMicroscope::TakeChangedSetPoints(CVQStatus* ctx, int32_t& t0, int32_t& t1) {
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][Key()];
    if (!(static_cast<int32_t>(device["TempMode"]) & 3)) return false;
    t0 = device["Temperature"][0];
    t1 = device["Temperature"][1];
    if (t0 == setPoints[0] && t1 == setPoints[1]) return false;
    setPoints[0] = t0;
    setPoints[1] = t1;
    return true;
}

// Opens a frame with the settings common to these panels. The caller adds the content and must end
// it with panel.Close().
void OpenMicroscopeFrame(CVQPanelWriter& panel, const char* title, int32_t initial, uint32_t orWord,
                         int32_t columns) {
    OpenPanelFrame(panel, {title, initial, 0x10010400, orWord, columns}, panel.Ctx());
}

void BuildDetectorExits(CVQPanelWriter& panel, const CVQVar& detector, int32_t group, VQExitSlot slot) {
    const auto skip = static_cast<uint32_t>(static_cast<int32_t>(detector["Skip"]));
    std::vector<int32_t> shown;
    // Bit e of Skip hides entry e. The remainder keeps the shift within 32 bits, so entry 32
    // shares bit 0 with entry 0.
    for (int32_t e = 0; e < detector["Names"].GetSize(); ++e)
        if (!((skip >> (static_cast<uint32_t>(e) % 32)) & 1)) shown.push_back(e);
    panel.Grid(group, 0, static_cast<int32_t>(shown.size()) + 1);
    panel.Label("Detector");
    for (int32_t e : shown) panel.Label(detector["Names"][e].GetString().c_str());
    const CVQVar useOrder = detector["UseOrder"];
    panel.Add(VQW_KIND_CHECK, "Exit", &useOrder, 0, 1);
    panel.NoCommand();
    for (size_t row = 0; row < shown.size(); ++row) {
        // The Detector slot addresses Order by the entry's own number, the other by its place
        // among the shown entries. With three names and Skip = 2, entries 0 and 2 are shown, and
        // the second combo is bound to Order[2] or Order[1].
        const int32_t entry = slot == VQExitSlot::Detector ? shown[row] : static_cast<int32_t>(row);
        const CVQVar order = detector["Order"][entry];
        panel.Add(VQW_KIND_COMBO, nullptr, &order,
                  kEdit | ((static_cast<int32_t>(useOrder) & 1) ? 0 : kDisabled), -1);
        panel.NoCommand();
        panel.Size(4, 0);  // before the entries, as the type lists above
        panel.Open();
        for (const char* exit : {"2nd exit(Top)", "1st exit(Side)", "3rd exit(Extra)"})
            panel.Label(exit);
        panel.Close();
    }
    panel.Close();
}

void BuildMotorDelaysFrame(CVQPanelWriter& panel, const CVQVar& config, int32_t moduleKey) {
    OpenMicroscopeFrame(panel, "Delays (ms)", 0x80400, 0x88000, 4);
    const CVQVar motors = config["Hardware"]["Motors"];
    for (int32_t i = 0; i < motors.GetSize(); ++i) {
        const CVQVar entry = motors[i][moduleKey];
        const int32_t type = entry["Type"];
        // Lists motors of types 2, 3 and 7 that are fitted, by the same Mode bit that Fitted
        // tests. The fiber injection radio buttons store 2 or 7, so either choice keeps that motor
        // eligible here.
        if (!entry.Exists() || (type != 2 && type != 3 && type != 7) ||
            (static_cast<int32_t>(entry["Mode"]) & 1))
            continue;
        panel.Label(entry["Name"].GetString().c_str());
        const CVQVar delay = entry["Delay"];
        panel.Add(VQW_KIND_EDIT, nullptr, &delay, kEdit, 4);
        panel.NoCommand();
    }
    panel.Close();
}

void BuildFansFrame(CVQPanelWriter& panel, const CVQVar& device) {
    OpenMicroscopeFrame(panel, "Temperature", 0x80400, 0x88000, 3);
    const CVQVar tempMode = device["TempMode"];
    for (int32_t fan = 0; fan < 2; ++fan) {
        // Bit 0 of TempMode belongs to fan 1 and bit 1 to fan 2. Both check boxes are bound to
        // this one variable with masks 1 and 2; a value of 2 greys out fan 1 and leaves fan 2
        // editable.
        const bool on = (static_cast<int32_t>(tempMode) >> fan) & 1;
        panel.Label(fan == 0 ? "Fan 1" : "Fan 2", on ? 0 : kDisabled);
        const CVQVar point = device["Temperature"][fan];
        panel.Add(VQW_KIND_EDIT, nullptr, &point, kEdit | (on ? 0 : kDisabled), 4);
        panel.NoCommand();
        panel.Add(VQW_KIND_CHECK, nullptr, &tempMode, 0, 1 << fan);
        panel.NoCommand();
    }
    panel.Close();
}

void BuildMeasurementChooser(CVQPanelWriter& panel, const CVQVar& measurement,
                             const CVQVar& measMode, int32_t group) {
    // Building the panel also writes to the configuration: bit 0x80000 of Mode is brought in line
    // with bit 2 of Skip each time.
    if ((static_cast<int32_t>(measurement["Skip"]) >> 2) & 1)
        measurement["Mode"] &= ~0x80000;
    else
        measurement["Mode"] |= 0x80000;
    panel.Grid(group, 0x40000001, 100);
    panel.Label("Measurement", 0x200000);
    panel.Add(VQW_KIND_COMBO, nullptr, &measMode, kEdit, -1);
    panel.NoCommand();
    panel.Size(12, 0);
    panel.Open();
    // The order fixes the stored numbers 0, 1 and 2. EdgeCutSetupMode treats 1 as a special case
    // and AskMountChange picks its prefix by the same number, so new entries belong at the end.
    for (const char* entry : {"Raman", "PL", "ULF"}) panel.Label(entry);
    panel.Close();
    panel.Close();
}

void BuildInjectionKind(CVQPanelWriter& panel, const CVQVar& injection, int32_t group) {
    // The group is greyed out when bit 0 of Mode marks the injection motor as absent.
    panel.Grid(group, (static_cast<int32_t>(injection["Mode"]) & 1) ? kDisabled : 0, 10);
    panel.Label("Fiber Injection Motor");
    const CVQVar type = injection["Type"];
    panel.Add(VQW_KIND_RADIO, "DC", &type, 0, -1, 2);
    panel.NoCommand();
    panel.Add(VQW_KIND_RADIO, "DC 50", &type, 0, -1, 7);
    panel.NoCommand();
    panel.Close();
}
