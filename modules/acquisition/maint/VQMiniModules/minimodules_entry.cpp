// VQMiniModules's entry point and start-up: the first call keeps the root and
// its key, asks about parked motors, writes the motor lists, registers the
// panels, the idle upkeep and the area tools, and takes the diode state, the
// intensity-correction flags and the calibration backup. The module answers
// no command.

#include <strings.h>

#include <cstdlib>

#include "minimodules.h"
#include "platform/os/win_constants.h"
#include "sdk/name_key.h"
#include "sdk/vq_builder_hook.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"

namespace {

// VQEntryPoint fills g_Module, and the free functions below take the root and the key from it.
// StartUp hands the address of g_Manager to the hooks as their object, so both stay in static
// storage for as long as hooks can arrive.
CVQModuleState g_Module;
CVQMiniModulesManager g_Manager;

// The cast holds because StartUp registers this hook with the manager itself as the object.
int32_t IdleHook(void* object, intptr_t first, intptr_t second, CVQStatus* ctx) {
    if (!ctx) return 0;
    return static_cast<CVQMiniModulesManager*>(object)->OnIdle(static_cast<int32_t>(first),
                                                               static_cast<int32_t>(second), ctx);
}

using Painter = int32_t (CVQMiniModulesManager::*)(IVQDrawer&, CVQStatus*);

// The method is a template argument, so each painter gets a plain function of its own with the
// hook signature and needs no lookup at run time.
template <Painter method>
int32_t DrawerHook(void* object, intptr_t, intptr_t drawerWord, CVQStatus* ctx) {
    // The drawer comes in the second word, whereas ServicePlace finds its widgets in the first.
    // Without a drawer, a context or its current variables the method is not run.
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerWord);
    if (!drawer || !ctx || !ctx->m_pCurrVars) return 0;
    return (static_cast<CVQMiniModulesManager*>(object)->*method)(*drawer, ctx);
}

// The Maintenance tab of the service mode: the service panels, one after the
// other, each through its hook (where the launcher puts only the calibration
// rows outside the service mode).
constexpr const char* kServicePanels[] = {"MotorScanGUI",     "ParkMotorsGUI",          "EdgeAngleGUI",
                                          "PremonoScaleGUI",  "OffsetKoeffGUI",         "LaserConfocalityGUI",
                                          "DiodeGUI",         "ServiceOptionsGUI",      "NormalizeProfileGUI",
                                          "SpectrumIntensitiesGUI", "MotorsICSGUI"};

// Fills "RightService" only while the service mode is on. The launcher tests the same bit the
// other way round for the same place, so the two never both fill it.
int32_t ServicePlace(void*, intptr_t widgets, intptr_t, CVQStatus* ctx) {
    if (!widgets || !ctx || !ServiceMode(ctx)) return 0;
    // The table order is the order of the panels on the tab. The names must match those registered
    // in StartUp, since the panels are reached only through them.
    for (const char* hook : kServicePanels)
        MiniRoot()->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>(hook), nullptr, nullptr, nullptr);
    return 0;
}

struct BuilderEntry {
    const char* name;
    VQHookProc proc;
};

}  // namespace

CVQModuleState& MiniModule() { return g_Module; }
CVQMiniModulesManager& MiniManager() { return g_Manager; }
IVQRoot* MiniRoot() { return g_Module.Root(); }
int32_t MiniKey() { return g_Module.Key(); }

// The cast keeps the low 32 bits, so the count starts again from 0 after 2^32 ms, about 49.7 days.
// Use it for periods, not as a time of day.
uint32_t MiniTicks(CVQStatus* ctx) {
    const auto now = VQProcessClock(MiniRoot(), ctx).now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

CVQVar Settings(const CVQStatus* ctx) { return ConfigRoot(ctx); }
CVQVar Parameters(const CVQStatus* ctx) { return ParamRoot(ctx); }
CVQVar Current(const CVQStatus* ctx) { return CurrentRoot(ctx); }
// The node is filed under the module's key, so this and the other own-node helpers work only after
// g_Module.Start.
CVQVar Setup(const CVQStatus* ctx) { return Settings(ctx)["Setup"][MiniKey()]; }
CVQVar OwnParams(const CVQStatus* ctx) { return Parameters(ctx)["Params"][MiniKey()]; }
CVQVar WidgetWord(const CVQStatus* ctx, const char* name) {
    return Current(ctx)["Widgets"][MiniKey()][name];
}
// Tests the bit of value 2 alone: a word of 3 means service mode, a word of 5 does not.
bool ServiceMode(const CVQStatus* ctx) {
    return (static_cast<int32_t>(Current(ctx)["Info"]["Modules"]) & 2) != 0;
}

// Goes from the motor to its selector, from the selector to its position in row 0, and from there
// to the entry. With selector 4 and Common/MotorPos/4/0 holding 2, the result is
// Hardware/Motors/NAME/2. A motor without a selector is looked up under -1.
CVQVar MotorEntry(const CVQStatus* ctx, const char* motor) {
    const CVQVar config = Settings(ctx);
    const int32_t selector = config["Hardware"]["Selectors"][motor].Get(-1);
    const int32_t position = config["Common"]["MotorPos"][selector][0];
    return config["Hardware"]["Motors"][motor][position];
}

// The usual default of 1 has bit 0 set, which ParkMotorOf and the diode step of StartUp take as
// not available. An entry without a mode therefore counts as absent.
int32_t MotorMode(const CVQStatus* ctx, const char* motor, int32_t def) {
    return MotorEntry(ctx, motor)["Mode"].Get(def);
}

// The mode decides what the number means: steps, a value or an entry index. Without a root the
// answer is 0.0, which an index caller cannot tell from the first entry.
double MotorAt(const char* motor, CVQStatus* ctx, uint32_t mode) {
    IVQRoot* root = MiniRoot();
    return root ? root->MoveMotor(motor, ctx, mode, nullptr, nullptr) : 0.0;
}

// Without a root the move is dropped and the caller is not told.
void Move(const char* motor, double value, CVQStatus* ctx, uint32_t flags) {
    if (IVQRoot* root = MiniRoot()) root->MoveStage(motor, value, ctx, flags, nullptr, 0, 0, 0);
}

// The 0 given without a root is neither IDYES nor IDNO, so a caller must not read "not No" as
// consent.
int32_t Ask(const char* text, const char* title, uint32_t style, CVQStatus* ctx) {
    IVQRoot* root = MiniRoot();
    return root ? root->ShowMessage(text, ctx, title, style, 0, 0, 0, 0) : 0;
}

// The instrument's name key; a value past the 32-bit range is no instrument's key.
int32_t Instrument(CVQStatus* ctx) { return VQClampToInt32(MotorAt("Instrument", ctx, VQMF_VALUE)); }
int32_t Grating(CVQStatus* ctx) { return static_cast<int32_t>(MotorAt("Grating", ctx, VQMF_ENTRY_INDEX)); }
int32_t MonoGrating(CVQStatus* ctx) {
    return static_cast<int32_t>(MotorAt("MonoGrating", ctx, VQMF_VISIBLE_ENTRY));
}
// Asks the Instrument motor at each call, so the node follows a change of instrument.
CVQVar InstrumentDevice(CVQStatus* ctx) { return Settings(ctx)["Hardware"]["Devices"][Instrument(ctx)]; }

// The index picks a name within the entry of the Instrument motor's current position.
std::string InstrumentName(CVQStatus* ctx) {
    const int32_t i = static_cast<int32_t>(MotorAt("Instrument", ctx, VQMF_ENTRY_INDEX));
    return MotorEntry(ctx, "Instrument")["Names"][i].GetString().c_str();
}

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// "Filter" in any letter case becomes "FilterV" only when the mode of FilterV has bit 0 clear.
// Other entries come back unchanged.
std::string ParkMotorOf(const std::string& entry, const CVQStatus* ctx) {
    if (EqualsNoCase(entry, "Filter") && !(MotorMode(ctx, "FilterV") & 1)) return "FilterV";
    return entry;
}

// The setup keeps an index, not a name: with the list StartUp writes, 1 gives "Filter". The result
// is a list entry, which OnIdle passes through ParkMotorOf before reading the motor.
std::string SelectedParkEntry(const CVQStatus* ctx) {
    const CVQVar setup = Setup(ctx);
    return setup["PARK_MOTOR_LIST"][static_cast<int32_t>(setup["SELECTED_PARK_MOTOR"])].GetString().c_str();
}

std::string SelectedScanMotor(const CVQStatus* ctx) {
    const CVQVar setup = Setup(ctx);
    return setup["MOTOR_LIST"][static_cast<int32_t>(setup["SELECTED_MOTOR"])].GetString().c_str();
}

// Needs a valid root and must follow g_Module.Start, because the node helpers and the hook owner
// depend on the key.
void CVQMiniModulesManager::StartUp(CVQStatus* ctx) {
    IVQRoot* root = MiniRoot();
    const CVQVar setup = Setup(ctx);
    // 1. Motors parked at the last session: the safety screws must be out.
    if (setup["MotorsParked"].Exists() && static_cast<int32_t>(setup["MotorsParked"]) == 1) {
        const int32_t answer = root->ShowMessage("Motors have been parked. Did you remove the safty screws ?",
                                                 nullptr, "Motors parked", MB_YESNO, 0, 0, 0, 0);
        // _Exit ends the process at once, without static destructors or exit handlers, and
        // MotorsParked stays 1.
        if (answer == IDNO) std::_Exit(0);
        // Only Yes clears the flag; after any answer but these two, start-up goes on with it still
        // set.
        if (answer == IDYES) setup["MotorsParked"] = 0;
    }
    // 2 to 5. The scan and park motors.
    *this = CVQMiniModulesManager();  // a new root starts from nothing
    // Has to come after the reset above, which zeroes the members. OnIdle writes the position only
    // when it differs from this one, so a motor that has not moved causes no write.
    motorPosition = setup["MotorPosition"];
    const char* scan[4] = {"Spectro", "Premono", "Slit", "Hole"};
    // The stored selection is an index into this list, so a new order would make an old selection
    // mean another motor.
    for (int32_t i = 0; i < 4; ++i) setup["MOTOR_LIST"][i] = scan[i];
    parkMotorPosition = setup["ParkMotorPosition"];
    const char* park[4] = {"ServiceEdges", "Filter", "LaserPol", "RamanPol"};
    for (int32_t i = 0; i < 4; ++i) setup["PARK_MOTOR_LIST"][i] = park[i];
    // 6. The hooks.
    const int32_t* owner = g_Module.KeyAddress();
    // The object handed with each entry is this manager, on which the wrapped method runs. The
    // order here does not set the order on the tab; kServicePanels does.
    const BuilderEntry builders[] = {
        {"MotorScanGUI", VQBuilderHook<&CVQMiniModulesManager::MotorScanGUI>},
        {"EdgeAngleGUI", VQBuilderHook<&CVQMiniModulesManager::EdgeAngleGUI>},
        {"ParkMotorsGUI", VQBuilderHook<&CVQMiniModulesManager::ParkMotorsGUI>},
        {"SpectrumIntensitiesGUI", VQBuilderHook<&CVQMiniModulesManager::SpectrumIntensitiesGUI>},
        {"NormalizeProfileGUI", VQBuilderHook<&CVQMiniModulesManager::NormalizeProfileGUI>},
        {"OffsetKoeffGUI", VQBuilderHook<&CVQMiniModulesManager::OffsetKoeffGUI>},
        {"SafeOffsetKoeffGUI", VQBuilderHook<&CVQMiniModulesManager::SafeOffsetKoeffGUI>},
        {"PremonoScaleGUI", VQBuilderHook<&CVQMiniModulesManager::PremonoScaleGUI>},
        {"DiodeGUI", VQBuilderHook<&CVQMiniModulesManager::DiodeGUI>},
        {"LaserConfocalityGUI", VQBuilderHook<&CVQMiniModulesManager::LaserConfocalityGUI>},
        {"ServiceOptionsGUI", VQBuilderHook<&CVQMiniModulesManager::ServiceOptionsGUI>},
        {"MotorsICSGUI", VQBuilderHook<&CVQMiniModulesManager::MotorsICSGUI>},
    };
    for (const BuilderEntry& b : builders) VQRegisterHook(root, b.name, b.proc, this, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "Idle", IdleHook, this, 0, VQH_CALL, owner, ctx);
    VQRegisterHook(root, "MouseTool", VQBuilderHook<&CVQMiniModulesManager::MiddleToolButton>, this, 0,
                   VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "Paint", DrawerHook<&CVQMiniModulesManager::PaintMiddleLines>, this, 0, VQH_PAINT,
                   owner, ctx);
    VQRegisterHook(root, "Paint", DrawerHook<&CVQMiniModulesManager::PaintCursorMiddle>, this, 0, VQH_PAINT,
                   owner, ctx);
    // Registered with the hash of "Middle", where the other hooks here pass 0.
    VQRegisterHook(root, "Mouse", DrawerHook<&CVQMiniModulesManager::DragMiddleLines>, this,
                   static_cast<int32_t>(GetHash("Middle")), VQH_PAINT, owner, ctx);
    VQRegisterHook(root, "RightService", ServicePlace, this, 0, VQH_BUILDER, owner, ctx);
    // 7. The diode state, unless the diode position is absent.
    if (!(MotorMode(ctx, "Diode") & 1))
        OwnParams(ctx)["DiodeOnOff"] = MotorAt("Diode", ctx, VQMF_VISIBLE_ENTRY);
    // 8. The idle periods start now.
    idleTick1 = idleTick2 = MiniTicks(ctx);
    // 9. The intensity-correction flags of the motors' current positions.
    const CVQVar ics = OwnParams(ctx)["ICS"];
    // The index is the motor's place in kIcsMotors and also the key of its two flags, so the bound
    // and the table must change together.
    for (int32_t i = 0; i < 9; ++i) {
        // Each flag is set to 0 first and raised only if its bit is there: a mode of 0x10000 gives
        // Source 1 and Response 0, and 0x30000 gives 1 for both.
        const int32_t mode = MotorEntry(ctx, kIcsMotors[i])["Mode"];
        ics["Source"][i] = 0;
        if (mode & kIcsSourceBit) ics["Source"][i] = 1;
        ics["Response"][i] = 0;
        if (mode & kIcsResponseBit) ics["Response"][i] = 1;
    }
    // 10. The calibration of every grating as it is at start-up.
    for (int32_t i = 0; i < MotorEntry(ctx, "Grating")["Names"].GetSize(); ++i) {
        // OnIdle compares the live Df and Af with these copies and saves only on a difference, so
        // nothing is written until a calibration changes. After a save it renews the copy.
        OwnParams(ctx)["BACKUP_SP_DFC"][i] = static_cast<double>(InstrumentDevice(ctx)["Df"][i]);
        OwnParams(ctx)["BACKUP_SP_AFC"][i] = static_cast<double>(InstrumentDevice(ctx)["Af"][i]);
    }
    // 11. Update information nobody reads.
    const CVQVar own = OwnParams(ctx);
    own["KRUpdateInfo"] = "";
    own["DownloadLink"] = "";
    own["InstallPath"] = "";
    own["UpdateChannel"] = 0;
    own["LatestVersion"] = "";
}

// Only the first call does any work; later ones get E_NOTIMPL. Start comes before StartUp, which
// reads the root and key it keeps.
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (!g_Module.IsFirstCall(key, params)) return E_NOTIMPL;
    g_Module.Start(root, key, ctx);
    g_Manager.StartUp(ctx);
    return 0;
}
