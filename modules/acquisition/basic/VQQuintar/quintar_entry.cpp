// VQQuintar: the entry point ("GetDiode" after the start), the start-up with
// its hooks and motor records, the default filter tables restored, and the
// board's port given back at "Close".

#include "modules/acquisition/shared/sorvex/sorvex_motor_records.h"
#include "quintar.h"
#include "sdk/vq_general_call.h"

namespace {

CVQModuleState g_Module;
CVQInstrument g_Instrument;

int32_t MotorHookProc(void* o, intptr_t key, intptr_t value, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->MotorHook(static_cast<int32_t>(key), static_cast<int32_t>(value), ctx);
}

int32_t ConfigTreeProc(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->AddConfigPages(reinterpret_cast<IVQWidger*>(w), ctx);
}

int32_t InstrGratingsProc(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->AddInstrumentTypePage(reinterpret_cast<IVQWidger*>(w), ctx);
}

int32_t RunStartup(CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    const int32_t own = CVQInstrument::Hash("VQQuintar");
    g_Instrument.board.SetRoot(root);
    g_Instrument.motion.SetModuleKey(g_Module.Key());
    VQRegisterHook(root, "Motor", MotorHookProc, &g_Instrument, own, VQH_CALL2, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "ConfigTree", ConfigTreeProc, &g_Instrument, own, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "InstrGratings", InstrGratingsProc, &g_Instrument, own, VQH_BUILDER, g_Module.KeyAddress(),
                   ctx);
    WriteQuintarTree(ctx, g_Module.Key());
    return 0;
}

}  // namespace

CVQInstrument& Instrument() {
    return g_Instrument;
}

CVQModuleState& QuintarModule() {
    return g_Module;
}

int32_t CVQInstrument::InitConfig(void* object, int32_t, int32_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQInstrument*>(object);
    const CVQVar filterV = self.Motor(ctx, "FilterV");
    for (const char* list : {"Names", "Values", "Steps"}) filterV[list].Remove(1);
    filterV[kExtraFilterBuilt].Remove(1);
    const CVQVar filter = self.Motor(ctx, "Filter");
    for (const char* list : {"Names", "Values", "Steps"}) filter[list].Remove(1);
    self.Motor(ctx, "FilterR").Remove(1);
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        return RunStartup(ctx);
    }
    if (static_cast<uint32_t>(key) == GetHash("GetDiode")) {
        // The "Value" entry (the closing entry when there is none), through
        // its pointer when it holds one, else in the entry itself.
        int32_t local = 0;
        int32_t* value = DiodeValue(params, local);
        return g_Instrument.GetDiode(value, ctx);
    }
    // The port goes back when the program releases the module.
    if (static_cast<uint32_t>(key) == GetHash("Close")) g_Instrument.board.Close();
    return E_NOTIMPL;
}
