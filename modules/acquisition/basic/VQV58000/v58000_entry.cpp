// VQV58000: the entry point, the module start (hooks and the device tree)
// and the release of the board's port at "Close".

#include "sdk/vq_general_call.h"
#include "v58000.h"

namespace {

// Connects the host program to one static driver object. The first accepted call of VQEntryPoint
// starts the module state, then InitModule wires the link and motion objects and registers the
// hooks with the driver's address. From then on the host reaches the driver through small adapter
// functions, which cast the untyped arguments and forward them to a member. Root and key come from
// the module state, so it must be started before anything else here runs.
CVQModuleState g_Module;
// Defined after g_Module, so it is constructed later and destroyed earlier than the state it
// relies on.
CVQV58000 g_Driver;

// The cast is unchecked: object must be the &g_Driver that Register handed over.
CVQV58000& Self(void* object) {
    return *static_cast<CVQV58000*>(object);
}

// Builder hooks receive their IVQWidger pointer packed in an integer word.
IVQWidger* Widger(intptr_t word) {
    return reinterpret_cast<IVQWidger*>(word);
}

int32_t MotorHook(void* o, intptr_t key, intptr_t target, CVQStatus* ctx) {
    return Self(o).OnMotor(static_cast<int32_t>(key), static_cast<int32_t>(target), ctx);
}
int32_t IdleHook(void* o, intptr_t, intptr_t, CVQStatus* ctx) {
    return Self(o).OnIdle(ctx);
}
int32_t TriggerHook(void* o, intptr_t first, intptr_t, CVQStatus* ctx) {
    return Self(o).OnAcqTrigger(static_cast<int32_t>(first), ctx);
}
int32_t ConfigTree(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return Self(o).OnConfigTree(Widger(w), ctx);
}
int32_t SetupTree(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return Self(o).OnSetupTree(Widger(w), ctx);
}
int32_t PreMono(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return Self(o).OnPreMono(Widger(w), ctx);
}
int32_t SpectroMenu(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return Self(o).OnSpectroMenu(Widger(w), ctx);
}
int32_t AlignFirst(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return Self(o).OnAlignSlit(Widger(w), ctx, 1);
}
int32_t AlignSecond(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return Self(o).OnAlignSlit(Widger(w), ctx, 2);
}
int32_t InstrGratings(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return Self(o).OnInstrGratings(Widger(w), ctx);
}

// A reset seen by a query clears the spectrograph's or premonochromator's offsets.
void OnCounterReset(CVQSorvex&, int32_t motorKey, CVQStatus* ctx) {
    // The long form: the offsets of all gratings go, not just the current one's.
    ClearCalibrationAfterReset(g_Driver, motorKey, true, ctx);
}
void OnSearchReset(CVQSorvexMotion&, int32_t motorKey, CVQStatus* ctx) {
    // The short form: only the current grating's offset is cleared.
    ClearCalibrationAfterReset(g_Driver, motorKey, false, ctx);
}

void Register(const char* name, VQHookProc proc, int32_t subKey, int32_t kind, CVQStatus* ctx) {
    VQRegisterHook(g_Module.Root(), name, proc, &g_Driver, subKey, kind, g_Module.KeyAddress(), ctx);
}

int32_t InitModule(CVQStatus* ctx) {
    const int32_t key = g_Module.Key();
    const int32_t own = CVQV58000::Hash("VQV58000");
    const CVQVar cfg = ConfigRoot(ctx);
    // True when the tree has no com1stStageLateralEntrance entry for this module. It is taken
    // before WriteDeviceTree, which needs it as an argument.
    const bool old = !cfg["Hardware"]["Motors"]["com1stStageLateralEntrance"][key].Exists();
    // Root, key and reset callbacks are set before the first hook is registered, so no hook can
    // run on a half-wired driver.
    g_Driver.link.SetRoot(g_Module.Root());
    g_Driver.link.SetCounterResetProc(OnCounterReset);
    g_Driver.motion.SetModuleKey(key);
    g_Driver.motion.SetClearProc(OnSearchReset);
    Register("Motor", MotorHook, own, VQH_CALL2, ctx);
    Register("ConfigTree", ConfigTree, own, VQH_BUILDER, ctx);
    Register("SetupTree", SetupTree, own, VQH_BUILDER, ctx);
    Register("PreMono", PreMono, 0, VQH_BUILDER, ctx);
    Register("SpectroMenu", SpectroMenu, 0, VQH_BUILDER, ctx);
    Register("AcqTrigger", TriggerHook, 0, VQH_CALL2, ctx);
    Register("Align", AlignFirst, CVQV58000::Hash("FirstSlit"), VQH_BUILDER, ctx);
    Register("Align", AlignSecond, CVQV58000::Hash("SecondSlit"), VQH_BUILDER, ctx);
    Register("Idle", IdleHook, 0, VQH_CALL, ctx);
    WriteDeviceTree(ctx, key, old);
    // Makes the next idle call bring the spectrograph mode up to date.
    g_Driver.spectrographChecked = false;
    Register("InstrGratings", InstrGratings, own, VQH_BUILDER, ctx);
    const CVQVar par = Params(ctx, key);
    par["SecurityLimitUnit"].SetDefault("nm");
    // A flag of 1 has the counter re-established at the first move, even if the board has not lost
    // its position.
    for (const char* motor : {"Spectro", "PreMono", "FirstSlit", "SecondSlit"}) par["FirstFlag"][motor] = 1;
    // Sets two bits and keeps the others already stored there.
    cfg["Hardware"]["Devices"][key]["CommonMode"] |= 0x30;
    return 0;
}

}  // namespace

// g_Driver and g_Module have internal linkage; these two accessors are how other source files
// reach them.
CVQV58000& Driver() {
    return g_Driver;
}

CVQModuleState& V58000Module() {
    return g_Module;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // Both tests must hold, so a started module is never initialised twice. Start comes first
    // because InitModule reads Root and Key.
    if (!g_Module.Started() && g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        return InitModule(ctx);
    }
    // The port goes back when the program releases the module, not at the
    // library's static destruction.
    if (static_cast<uint32_t>(key) == GetHash("Close")) g_Driver.link.Close();
    // Every call but the starting one ends here, "Close" included.
    return E_NOTIMPL;
}
