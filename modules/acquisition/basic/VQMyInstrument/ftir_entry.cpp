// VQMyInstrument's entry: its requests, its hooks and panels, the scan
// control run by every pass of the acquisition panel and the aperture motor.

#include "ftir.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/module_utils.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"

namespace {

// Drives an FTIR control from the passes of the acquisition panel and answers the sequencer's
// requests. One static detector is shared by the command handlers, panel builders, buttons and
// trigger hook, which coordinate through bit 0 of its runState and armedState. A panel pass places
// the control in its host window, builds the rows and then compares the two bits to start or halt
// a scan. The first entry call registers the hooks; later ones go through the command table.
CVQModuleState g_Module;
CVQDetector g_Detector;

constexpr const char* kOper0 = "&CVQDetector::Oper,GetParam_(0),GetParam_()";
constexpr const char* kOper1 = "&CVQDetector::Oper,GetParam_(1),GetParam_()";
constexpr const char* kOper3 = "&CVQDetector::Oper,GetParam_(3),GetParam_()";

CVQVar Param(const CVQStatus* ctx, const char* name) {
    return g_Module.Params(ctx)[name];
}
CVQVar Config(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
}

// The scan control of every pass: starts a scan the sequencer waits for and
// halts one it no longer waits for.
void ScanControl(CVQDetector& d, CVQStatus* ctx) {
    const bool scanning = d.runState & 1, armed = d.armedState & 1;
    if (scanning && !armed) {
        d.runState &= ~1;
        d.CallControl("HALT");
        return;
    }
    // Equal bits leave nothing to do: the awaited scan already runs, or none is awaited and none
    // runs.
    if (scanning || !armed) return;
    d.runState |= 1;
    const int32_t mode = Param(ctx, "Mode");
    d.MoveAperture(Param(ctx, "Aperture"), ctx);
    d.SetControlProperty("IGRAMONLY", mode > 1 ? 1 : 0);
    // Both are cleared before the start call, so that nothing the new scan records gets wiped.
    d.lastEvent = 0;
    d.scanEnded = 0;
    // Bit 0 of Mode picks the member: 1 gives BScan, while 0 and 2 give Scan and differ by
    // IGRAMONLY.
    d.CallControl((mode & 1) ? "BScan" : "Scan");
}

int32_t BuildFtirPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    auto& d = *static_cast<CVQDetector*>(object);
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widger), ctx, g_Module.Key(), object);
    p.Grid(146, 0, 1);
    const auto host = static_cast<uint32_t>(p.Add(VQW_KIND_HOST, nullptr, nullptr, 3));
    d.PlaceControl(host, ctx);
    p.Size(0, -67);
    p.Grid(149, 0, 3);
    const int32_t mode = Param(ctx, "Mode");
    // Only bit 0 counts: an AppMode of 1 disables the motor's label, field and button, 2 leaves
    // them enabled.
    const bool noMotor = static_cast<int32_t>(Param(ctx, "AppMode")) & 1;
    const uint32_t motorOff = noMotor ? 0x100 : 0;
    p.Label("Mode");
    const CVQVar modeNode = Param(ctx, "Mode");
    p.Add(VQW_KIND_COMBO, nullptr, &modeNode, 0x8000001, -1);
    p.Bind(&CVQDetector::Oper, 3, 0, kOper3);
    p.Open();
    for (const char* entry : {"Signal", "Background", "Interferogramm"}) p.Label(entry);
    p.Close();
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, mode > 1 ? 0x100 : 0, 0, 0, "Setup", "Setup");
    p.Bind(&CVQDetector::Oper, 0, 0, kOper0);
    p.Label("Aperture", motorOff);
    p.Grid(156, 0x40000001, 100);
    const CVQVar aperture = Param(ctx, "Aperture"), appMode = Param(ctx, "AppMode");
    p.Add(VQW_KIND_EDIT, nullptr, &aperture, 0x8000001 | motorOff, 5);
    p.NoCommand();
    p.Add(VQW_KIND_CHECK, nullptr, &appMode, 0, -2);
    p.NoCommand();
    p.Close();
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, motorOff, 0, 0, "Run", "Move to");
    p.Bind(&CVQDetector::Oper, 1, 0, kOper1);
    p.Close();
    p.Close();
    // Comes after PlaceControl, so that a scan started in this pass goes to the control of the
    // current host.
    ScanControl(d, ctx);
    return 0;
}

int32_t BuildFtirConfigPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widger), ctx, g_Module.Key(), object);
    OpenPanelFrame(p, {"FTIR", 0x80400, 0x10400, 0x88000, 10}, ctx);
    p.Label("Coeff");
    const CVQVar config = Config(ctx);
    for (const auto& [name, value] : {std::pair{"Af", 0.0326}, std::pair{"Bf", 5.9205}, std::pair{"Cf", 640.42}}) {
        // Fills in a missing coefficient only: a stored Bf of 2.5 stays while an absent Af becomes
        // 0.0326.
        config[name].SetDefault(value);
        const CVQVar node = config[name];
        p.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000, 0);
        p.NoCommand();
    }
    p.Close();
    return 0;
}

int32_t GetSizes(CVQParList*, CVQStatus* ctx) {
    const CVQVar config = Config(ctx);
    config["Zonesd"][0] = 1024;
    config["Zonesd"][1] = 1;
    config["PixelSize"] = 27.0;
    return 0;
}

int32_t GetDataID(CVQParList* params, CVQStatus* ctx) {
    int32_t local = 0;
    // Without a DataID address the request still runs, and its id goes to the local and is
    // dropped.
    auto* id = static_cast<int32_t*>(Pointer(params, "DataID"));
    return g_Detector.GetDataID(Int(params, "AcqMode"), id ? id : &local, ctx);
}

int32_t Close(CVQParList*, CVQStatus*) {
    g_Detector.ReleaseControl();
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetSizes", GetSizes}, {"GetDataID", GetDataID}, {"Close", Close}};
    return table;
}

}  // namespace

CVQModuleState& FtirModule() {
    return g_Module;
}
CVQDetector& FtirDetector() {
    return g_Detector;
}

// Turns the aperture into an absolute step by the configured polynomial, then runs the motor by
// the difference from aperturePosition, which therefore has to follow every move. With the default
// coefficients an aperture of 10 gives 702.885, so step 703; from step 640 that is a run of 63 up.
void CVQDetector::MoveAperture(double x, CVQStatus* ctx) {
    if (static_cast<int32_t>(Param(ctx, "AppMode")) & 1) return;
    const CVQVar config = Config(ctx);
    const double af = config["Af"], bf = config["Bf"], cf = config["Cf"];
    int32_t target = Round(af * x * x + bf * x + cf);
    // A negative position has no known step to count from, so the motor homes first. A negative
    // target homes too and becomes 0, which the equality test below then ends without a run.
    if (aperturePosition < 0 || target < 0) {
        CallControlInts("I2_HOMEMOTOR", {0, 1});
        aperturePosition = 0;
        if (target <= 0) target = 0;
    }
    if (target == aperturePosition) return;
    const bool up = target > aperturePosition;
    const int32_t steps = up ? target - aperturePosition : aperturePosition - target;
    CallControlInts("I2_RUNMOTOR", {up ? 1 : 0, 0, steps, 1});
    aperturePosition = target;
}

int32_t CVQDetector::Oper(void* self, int32_t p1, int32_t, CVQStatus* ctx) {
    auto& d = *static_cast<CVQDetector*>(self);
    switch (p1) {
        case 0: d.CallControl((static_cast<int32_t>(Param(ctx, "Mode")) & 1) ? "BSetup" : "Setup"); break;
        case 1: d.MoveAperture(Param(ctx, "Aperture"), ctx); break;
        case 2: ScanControl(d, ctx); break;
        case 3:
            // Leaves armedState set, so the next pass finds an awaited scan that is not running
            // and starts it with the new Mode. A scan nobody awaits is left for ScanControl to
            // halt.
            if ((d.runState & 1) && (d.armedState & 1)) {
                d.runState &= ~1;
                d.CallControl("HALT");
            }
            break;
        default: break;
    }
    return 0;
}

// Code 8 just clears the armed bit; the HALT comes from the next panel pass, through ScanControl.
int32_t CVQDetector::OnAcqTrigger(void* self, intptr_t code, intptr_t, CVQStatus*) {
    if (code == 8) static_cast<CVQDetector*>(self)->armedState &= ~1;
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    // The first call only sets the module up and returns before the command table is consulted.
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        const int32_t own = static_cast<int32_t>(GetHash("VQMyInstrument"));
        VQRegisterHook(root, "GuiAcq", BuildFtirPanel, &g_Detector, own, VQH_BUILDER, g_Module.KeyAddress(), ctx);
        VQRegisterHook(root, "ConfigTree", BuildFtirConfigPage, &g_Detector, own, VQH_BUILDER,
                       g_Module.KeyAddress(), ctx);
        VQRegisterHook(root, "AcqTrigger", &CVQDetector::OnAcqTrigger, &g_Detector, 0, VQH_CALL2,
                       g_Module.KeyAddress(), ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
