// VQPI: a Physik Instrumente piezo stage as the microscope's XY and Z stage.
// It registers X, Y and Z, answers "Setup" (the start and end of a map, the
// end reported to the trace log) and "KESTO", and shows its settings page in
// the hardware configuration.

#include <cstdio>

#include "modules/acquisition/shared/panel_frame.h"
#include "pi_stage.h"
#include "sdk/vq_clock.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_real_address.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Both objects are file-wide singles: the hooks get g_Stage as their object pointer, while the
// other VQPI sources reach the pair through PiStage() and PiModule().
CVQModuleState g_Module;
CVQStage g_Stage;

// Needs g_Module started first, since the hooks are registered under its key address. ID, Name,
// Unit and the selectors are rewritten at each start; Af and Back are only given defaults, so a
// user's values stay.
void RegisterPiezoStage(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    const int32_t* owner = g_Module.KeyAddress();
    VQRegisterHook(root, "Motor", CVQStage::MotorHook, &g_Stage, key, VQH_CALL2, owner, ctx);
    VQRegisterHook(root, "Refresh", CVQStage::RefreshHook, &g_Stage, key, VQH_CALL2, owner, ctx);
    VQRegisterHook(root, "ConfigTree", CVQStage::BuildConfigPanel, &g_Stage, key, VQH_BUILDER,
                   owner, ctx);
    const CVQVar config = ConfigRoot(ctx);
    for (const char* motor : {"X", "Y", "Z"}) {
        const CVQVar r = config["Hardware"]["Motors"][motor][key];
        r["ID"] = motor;
        r["Name"] = motor;
        const CVQVar mode = r["Mode"];
        // Keeps just bits 0x10000 and 0x1 of the stored mode and forces the rest: a stored 0x10003
        // becomes 0x15058001.
        mode = (mode.SetDefault(0x15048000).Get(0x15048000) & 0x10001) | 0x15048000;
        r["Af"].SetDefault(0.001);
        r["Back"].SetDefault(0.0);
        // X and Y share the selector StageXY, so one choice covers both; Z has its own.
        config["Hardware"]["Selectors"][motor] =
            static_cast<int32_t>(GetHash(motor[0] == 'Z' ? "StageZ" : "StageXY"));
        r["Unit"] = "\xB5m";
    }
    const CVQVar supp = config["Hardware"]["Motors"]["X"][key]["SuppMode"];
    // The default goes in before the or below, which itself gives the node a value.
    if (static_cast<int32_t>(PiDevice(ctx)["Mode"]) & 1) supp.SetDefault(1);
    supp |= 8;
}

// Only the low byte selects the action: 0x101 starts a map, 0x102 ends it, and 0x100 does nothing.
// MapSetup takes the stage lock itself, unlike FastMap, for which Kesto takes it.
int32_t Setup(CVQParList* params, CVQStatus* ctx) {
    return g_Stage.MapSetup(Int(params, "Mode") & 0xFF, ctx);
}

int32_t Kesto(CVQParList* params, CVQStatus* ctx) {
    std::lock_guard guard(g_Stage.lock);
    double local = Double(params, "Step");
    // Without an address behind "Step", FastMap works on the local copy, and whatever it writes
    // there is lost on return.
    auto* step = RealAddress(params, "Step");
    return g_Stage.FastMap(step ? step : &local, Int(params, "Mode"), Int(params, "Count"),
                           Double(params, "Delay"), ctx);
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"Setup", Setup}, {"KESTO", Kesto}};
    return table;
}

void Check(CVQPanelWriter& panel, const char* text, const CVQVar& node, int32_t mask,
           uint32_t flags = 0) {
    panel.Add(VQW_KIND_CHECK, text, &node, flags, mask);
    panel.NoCommand();
}

void Combo(CVQPanelWriter& panel, const CVQVar& node, std::initializer_list<const char*> items) {
    panel.Add(VQW_KIND_COMBO, nullptr, &node, 0x8000000, -1);
    panel.NoCommand();
    panel.Open();
    for (const char* item : items) panel.Label(item);
    panel.Close();
}

}  // namespace

CVQStage& PiStage() {
    return g_Stage;
}
CVQModuleState& PiModule() {
    return g_Module;
}
CVQVar PiDevice(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
}

// Mode 1 starts a map and mode 2 ends it; other modes change nothing. Bit 8 of axisMask marks the
// running map: it makes OnRefresh return early and keeps ReadPositions from querying idle axes.
// The bits below it are the pending X, Y and Z moves.
int32_t CVQStage::MapSetup(int32_t mode, CVQStatus* ctx) {
    std::lock_guard guard(lock);
    if (mode == 1) {
        mapStart = VQProcessClock(PiModule().Root(), ctx).now();
        axisMask |= 8;
    } else if (mode == 2) {
        waveArmed = false;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            VQProcessClock(PiModule().Root(), ctx).now() - mapStart);
        // Rounds to the nearest second: 2499 ms gives 2, 2500 ms gives 3.
        const auto seconds = static_cast<uint32_t>((ms.count() + 500) / 1000);
        char narrow[64];
        std::snprintf(narrow, sizeof narrow, "Finish mapping in %u sec", seconds);
        // Widening char by char is enough because the text is plain ASCII. The string must outlive
        // the Trace call, as the list holds only its address.
        std::u16string line(narrow, narrow + std::char_traits<char>::length(narrow));
        static const char16_t kName[] = u"PI";
        CVQPar name(static_cast<void*>(const_cast<char16_t*>(kName)));
        name.m_nKind = VQ_WTEXT;  // the wide text itself, not an address to write back
        CVQParList list("ModuleName", name, "LogLine",
                        CVQPar(static_cast<void*>(line.data())), "Level", CVQPar(int32_t{1}));
        PiModule().Root()->CallModule("VQTrace", "Trace", &list, ctx, 0);
        axisMask &= ~8;
    }
    return 0;
}

// Each Grid or Open needs its own Close, in nesting order, or later cells land in the wrong row.
// The boxes and fields are tied to the same configuration nodes that Initialise reads, so edits
// reach the stage when it is next initialised.
int32_t CVQStage::BuildConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& stage = *static_cast<CVQStage*>(object);
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    const CVQVar device = PiDevice(ctx);
    const bool service = static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2;
    OpenPanelFrame(panel, {"PI", 0x180400, 0x10400, 0x188000, 1}, ctx);
    panel.Grid(811, 0, 5);
    panel.Label("Type  ");
    Combo(panel, device["Type"], {"GCS", "E714", "E725", "E517"});
    panel.Label("    Port ");
    // The node holds the zero-based list index, not the port number: 0 stands for COM1, and
    // FindPort adds the 1.
    panel.Add(VQW_KIND_COMBO, nullptr, &device["Port"].SetDefault(0), 0x8000000, -1);
    panel.NoCommand();
    panel.Size(9);
    panel.Open();
    for (int i = 1; i <= 8; ++i) panel.Label(("COM" + std::to_string(i)).c_str());
    panel.Close();
    // The button ends the type and port row, as its fifth cell.
    panel.Grid(815, 1, 1);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x400000, 0, 0, "Init", "Initialise stage");
    // Oper closes the line and initialises again, which is how changed settings take effect in a
    // running program.
    panel.Bind(CVQStage::Oper, 0, 0, "&CVQStage::Oper,GetParam_(),0");
    panel.Close();
    panel.Close();
    panel.Grid(817, 0, 4);
    if (!service) {
        panel.Label("          ");
        // Building the page outside service mode switches the debug log off, even if it was on
        // before.
        stage.SetDebugging(false);
    }
    Check(panel, "Support KESTO  ", ConfigRoot(ctx)["Hardware"]["Motors"]["X"][g_Module.Key()]["SuppMode"], 1);
    if (service) {
        // The mask -3 is ~2, the complement of the Mode bit that makes Initialise skip its zeroing
        // steps.
        Check(panel, "Calibration", device["Mode"], -3);
        const CVQVar debug = Params(ctx, g_Module.Key())["Debug"];
        Check(panel, "Debug", debug, 1);
        stage.SetDebugging(static_cast<int32_t>(debug) & 1);
    }
    panel.Close();
    panel.Grid(845, 0, 5);
    panel.Label("");
    // X and Y share bit 2 and Z has bit 1, so that the value is also the axis count: 2 for XY, 1
    // for Z alone, 3 for all.
    Check(panel, "X", device["Axes"], 2);
    panel.Label(" Y");
    Check(panel, "Z", device["Axes"], 1);
    panel.Label(nullptr);
    const int32_t a = static_cast<int32_t>(device["Axes"]) & 3;
    // Fields of an axis that is not selected get the extra flag 0x100. This is worked out while
    // the page is built, from the Axes value at that moment.
    const uint32_t xy = (a & 2) ? 0 : 0x100, z = (a & 1) ? 0 : 0x100;
    if (service) Check(panel, "Range", device["AutoRange"], -2, 0x200000);
    else panel.Label("Range", 0x200000);
    for (const auto& [name, off] : {std::pair{"RangeX", xy}, {"RangeY", xy}, {"RangeZ", z}}) {
        const CVQVar range = device[name];
        // Ranges are full travel; Initialise halves them, so 200 allows targets from -100 to +100
        // \xB5m.
        range.SetDefault(200.0);
        panel.Add(VQW_KIND_EDIT, nullptr, &range, 0x8000000 | off);
        panel.NoCommand();
    }
    panel.Label("\xB5m");
    panel.Label("Invert");
    // The masks -2, -3 and -5 are ~1, ~2 and ~4, the complements of the bits Query tests for X, Y
    // and Z.
    Check(panel, nullptr, device["Inv"], -2, xy);
    Check(panel, nullptr, device["Inv"], -3, xy);
    Check(panel, nullptr, device["Inv"], -5, z);
    panel.Close();
    panel.Close();
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        // Start comes before the registration, which uses the module's key through KeyAddress and
        // PiDevice. No serial traffic happens here; the controller is first contacted by a move, a
        // refresh or the Init button.
        g_Module.Start(root, key, ctx);
        RegisterPiezoStage(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
