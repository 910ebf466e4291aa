// The module's entry: the services other modules call by name, the start-up
// that registers the hooks and writes the selector records, and the idle pass
// that keeps the active instrument, zones, motors and stage axes in step.

#include <cctype>
#include <string>

#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_real_address.h"
#include "service.h"

namespace service {

// Holds the module's one state object and one manager as function-local statics and routes outside
// calls to them. The entry point starts the module on the first call and registers the hook table;
// later calls run a service looked up by key. Hooks arrive through small adapters that cast their
// integer arguments back to pointers and pass them to the manager or to a free function. Each idle
// pass reconciles the instrument selector with the device node that remembers the choice, and
// copies run in both directions there, so the order of its steps matters.
CVQModuleState& Module() {
    static CVQModuleState state;
    return state;
}
IVQRoot* Root() { return Module().Root(); }
int32_t OwnKey() { return Module().Key(); }

CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

// Resolves a motor in three lookups: its selector key under Selectors, the record key that this
// selector holds at entry 0 of MotorPos, and that record under the motor. A motor without a
// selector gives -1 as the selector key. Callers write through the returned node to change the
// configuration.
CVQVar SelectedRecord(const CVQStatus* ctx, int32_t motorKey) {
    const CVQVar cfg = Cfg(ctx);
    const int32_t selector = cfg["Hardware"]["Selectors"][motorKey].Get(-1);
    const int32_t record = cfg["Common"]["MotorPos"][selector][0];
    return cfg["Hardware"]["Motors"][motorKey][record];
}

CVQVar SelectedRecord(const CVQStatus* ctx, const char* name) {
    return SelectedRecord(ctx, static_cast<int32_t>(GetHash(name)));
}

// Different lengths end the comparison at once. The casts to unsigned char are needed because
// tolower is undefined for the negative values that plain char can give for bytes above 0x7F.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

double MotorPosition(const char* motor, CVQStatus* ctx, uint32_t flags) {
    return Root()->MoveMotor(motor, ctx, flags, nullptr, nullptr);
}

int32_t AppFlags(CVQStatus* ctx) {
    return Root()->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

int32_t StateFlags(CVQStatus* ctx) {
    return Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

void ReportError(CVQStatus* ctx, const std::string& message) {
    Root()->ReportError("VQService", 0, message.c_str(), 0, 0, ctx, 0);
}

// Replaces characters one for one, so the length is kept except for an empty text. For example
// "../x" first becomes ".._x" and then "___x". Bytes from 0x80 up pass unchanged, which leaves
// UTF-8 names intact.
std::string SafeFileName(const std::string& text) {
    std::string name;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool bad = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' ||
                         c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        name += bad ? '_' : c;
    }
    // No name may climb out of its folder or hide itself.
    for (size_t at = name.find(".."); at != std::string::npos; at = name.find("..", at))
        name.replace(at, 2, "__");
    // A single dot slips past the search for two dots and still names the current folder, so it is
    // replaced here together with the empty name.
    if (name.empty() || name == ".") name = "_";
    return name;
}

namespace {

// Hook callbacks: the manager is the object of each.
int32_t ConfigMenuHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->BuildConfigMenu(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t CCDPanelHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->BuildCCDImagePanel(reinterpret_cast<IVQWidger*>(widger),
                                                                ctx);
}
int32_t MouseToolsHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->BuildMouseTools(reinterpret_cast<IVQWidger*>(widger), ctx);
}
// The painters and mouse handlers are free functions, so the registered object goes unused; the
// two integers carry the data node and the drawer.
int32_t PaintZonesHook(void*, intptr_t data, intptr_t drawer, CVQStatus* ctx) {
    return PaintCCDZones(reinterpret_cast<CVQVar*>(data), reinterpret_cast<IVQDrawer*>(drawer), ctx);
}
int32_t CCDMouseHook(void*, intptr_t data, intptr_t drawer, CVQStatus* ctx) {
    return OnCCDToolMouse(reinterpret_cast<CVQVar*>(data), reinterpret_cast<IVQDrawer*>(drawer), ctx);
}
int32_t OverlayHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->BuildServiceOverlay(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t TurretHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->BuildTurretSettings(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t PaintOverlayHook(void*, intptr_t data, intptr_t drawer, CVQStatus* ctx) {
    return PaintServiceOverlay(reinterpret_cast<CVQVar*>(data), reinterpret_cast<IVQDrawer*>(drawer), ctx);
}
int32_t LaserMouseHook(void*, intptr_t data, intptr_t drawer, CVQStatus* ctx) {
    return OnLaserToolMouse(reinterpret_cast<CVQVar*>(data), reinterpret_cast<IVQDrawer*>(drawer), ctx);
}
int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->OnIdle(ctx);
}

struct HookEntry {
    const char* name;
    const char* subKey;  // a name whose key is the sub key, or null for 0
    int32_t kind;
    VQHookProc proc;
};
// The kind decides how the callback reads its arguments: builder procs cast the first integer to a
// widger, paint procs cast the two to a data node and a drawer, and the idle proc uses neither.
// Pairing a proc with the wrong kind would make it cast the wrong pointer.
constexpr HookEntry kHooks[] = {
    {"Config", nullptr, VQH_BUILDER, ConfigMenuHook},
    {"Service", nullptr, VQH_BUILDER, CCDPanelHook},
    {"MouseTool", nullptr, VQH_BUILDER, MouseToolsHook},
    {"MainOverlay", nullptr, VQH_BUILDER, OverlayHook},
    {"Paint", nullptr, VQH_PAINT, PaintZonesHook},
    {"Mouse", "CCD", VQH_PAINT, CCDMouseHook},
    {"Paint", nullptr, VQH_PAINT, PaintOverlayHook},
    {"Mouse", "Laser", VQH_PAINT, LaserMouseHook},
    {"MotorParam", "Objective", VQH_BUILDER, TurretHook},
    {"Idle", nullptr, VQH_CALL, IdleHook},
};

// An integer parameter the service may write back: the caller's variable, or
// the list entry's own value when it was passed inline; null when missing.
int32_t* IntEntry(CVQParList* params, const char* name) {
    CVQPar* entry = params ? params->FindParam(name) : nullptr;
    // An entry of kind 0 counts as missing, the same as no entry or no list at all.
    if (!entry || !entry->m_nKind) return nullptr;
    return static_cast<int32_t*>(entry->GetData());
}

int32_t Close(CVQParList*, CVQStatus* ctx) {
    return Manager().m_MotorsPageBuilt ? PruneModuleMotors(ctx) : 0;
}

// Position 0 counts as shut, so the shutter is moved only when it stands elsewhere.
int32_t PreClose(CVQParList*, CVQStatus* ctx) {
    if (MotorPosition("LaserShutter", ctx) != 0.0) CloseLaserShutter(ctx);
    return 0;
}

int32_t OperScale(CVQParList* params, CVQStatus* ctx) {
    return AccessImageScale(Int(params, "Mode"), RealAddress(params, "ScaleX"),
                            RealAddress(params, "ScaleY"), RealAddress(params, "LaserX"),
                            RealAddress(params, "LaserY"), ctx);
}

int32_t OperScanner(CVQParList* params, CVQStatus* ctx) {
    return AccessScannerRange(ctx, Int(params, "Mode"), IntEntry(params, "Flag"),
                              RealAddress(params, "From"), RealAddress(params, "To"));
}

int32_t Acq(CVQParList* params, CVQStatus* ctx) {
    // Takes the data ID when the caller passed no variable for it, so AcquireCCDImage gets a valid
    // address and the value is dropped on return.
    int32_t none = 0;
    int32_t* dataID = IntEntry(params, "DataID");
    return AcquireCCDImage(Int(params, "Mode"), dataID ? dataID : &none, ctx);
}

const CVQCommandTable& Services() {
    static const CVQCommandTable table{{"Close", Close},
                                       {"PreClose", PreClose},
                                       {"OperScale", OperScale},
                                       {"OperScanner", OperScanner},
                                       {"Acq", Acq}};
    return table;
}

// The user seen by the last idle pass (the key of the logged-in name).
int32_t g_nLastUser = 0;

}  // namespace

int32_t CVQManager::InitModule(CVQStatus* ctx) {
    for (const HookEntry& hook : kHooks) {
        const int32_t subKey = hook.subKey ? static_cast<int32_t>(GetHash(hook.subKey)) : 0;
        VQRegisterHook(Root(), hook.name, hook.proc, this, subKey, hook.kind, Module().KeyAddress(),
                       ctx);
    }
    // Selector records are written before the instrument is applied, and both follow the hook
    // registration. ApplyActiveInstrument then puts the remembered instrument back into the
    // selector, so that the first idle pass finds the two equal.
    WriteSelectorRecords(ctx);
    ApplyActiveInstrument(ctx);
    // Bit 23 of the application flags is latched here once; the grating page reads it to decide
    // whether to add its Info column.
    if (AppFlags(ctx) & 0x800000) m_AppBit23 = 1;
    return 0;
}

int32_t CVQManager::OnIdle(CVQStatus* ctx) {
    const CVQVar own = Devices(ctx)[OwnKey()];
    const CVQVar setupInstrument = OwnParams(ctx)["Setup"]["Instrument"];
    // 1. The active instrument follows the instrument selector.
    const int32_t position = Cfg(ctx)["Common"]["MotorPos"]["Instrument"][OwnKey()];
    // Position 0 means that nothing is selected and must not erase the remembered instrument. This
    // step has to run before the user check: with both changes in one pass, the check would
    // overwrite the new setup index with the old stored one before it was saved.
    if (position != 0 && position != static_cast<int32_t>(own["ActInstr"])) {
        own["ActInstr"] = position;
        own["ActInstrInd"] = static_cast<int32_t>(setupInstrument);
    }
    // 2. A new user starts from the stored instrument choice.
    const int32_t user = Cfg(ctx)["Common"]["Temp"]["User"]["Name"];
    if (user != g_nLastUser) {
        setupInstrument = static_cast<int32_t>(own["ActInstrInd"]);
        g_nLastUser = user;
    }
    UpdateCommonMode(ctx);
    const int32_t detector = MotorKeyPosition("Detector", ctx);
    UpdateDetectorZones(*this, Devices(ctx)[detector], Par(ctx)["Params"][detector], 1, ctx);
    if (m_ScaleMeasuring) {
        // While a measurement runs, the stage travel since m_ScaleStart is published as the scale,
        // with its sign taken from the current image scale. A start of 100 and a position of 80
        // give a travel of 20, stored as -20 when the current X scale is negative.
        const double xt = MotorPosition("XT", ctx, 0x2000);
        const double yt = MotorPosition("YT", ctx);
        double sx = 0.0, sy = 0.0;
        AccessImageScale(0, &sx, &sy, nullptr, nullptr, ctx);
        const double dx = xt - m_ScaleStart[0], dy = yt - m_ScaleStart[1];
        OwnParams(ctx)["ScaleX"] = (sx > 0 ? 1.0 : -1.0) * (dx < 0 ? -dx : dx);
        OwnParams(ctx)["ScaleY"] = (sy > 0 ? 1.0 : -1.0) * (dy < 0 ? -dy : dy);
    }
    UpdateStageAxes(ctx);
    // A negative value marks the shutter position as not yet read, so it is fetched until a
    // position of 0 or more comes back.
    if (m_LaserShutterPos < 0) m_LaserShutterPos = MotorKeyPosition("LaserShutter", ctx);
    return 0;
}

// The reverse of the first idle step: the remembered key and index go back to the selector and the
// setup node. A remembered key of 0 leaves both untouched.
void ApplyActiveInstrument(CVQStatus* ctx) {
    const CVQVar own = Devices(ctx)[OwnKey()];
    const int32_t active = own["ActInstr"];
    if (active == 0) return;
    Cfg(ctx)["Common"]["MotorPos"]["Instrument"][OwnKey()] = active;
    OwnParams(ctx)["Setup"]["Instrument"] = static_cast<int32_t>(own["ActInstrInd"]);
}

}  // namespace service

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    using namespace service;
    if (Module().IsFirstCall(key, params)) {
        // Start must come before InitModule, because the hook registration takes the root and the
        // key address from the module state.
        Module().Start(root, key, ctx);
        Manager().InitModule(ctx);
        return 0;
    }
    return Services().Run(key, params, ctx);
}
