// VQVessarZelt: the entry point ("GetDiode" after the start), the start-up
// with its four hooks, its motor records and the edge cut-off limits, and
// the ports given back when the program releases the module.

#include "modules/acquisition/shared/sorvex/sorvex_motor_records.h"
#include "sdk/vq_general_call.h"
#include "zelt.h"

namespace {

// The order of these two matters: the instrument's constructor calls ZeltModule(), so g_Module has
// to be constructed first. On exit the instrument is destroyed first and closes its links.
CVQModuleState g_Module;
CVQInstrument g_Instrument;

// The hook passes both numbers in pointer-sized arguments; they are narrowed to the 32-bit motor
// key and target that OnMotor takes.
int32_t MotorHookProc(void* o, intptr_t key, intptr_t value, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->OnMotor(static_cast<int32_t>(key),
                                                   static_cast<int32_t>(value), ctx);
}

// Here the first argument carries the page's widget builder as an integer and is cast back to a
// pointer.
int32_t ConfigTreeProc(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->OnConfigTree(reinterpret_cast<IVQWidger*>(w), ctx);
}

int32_t SetupTreeProc(void* o, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->OnSetupTree(ctx);
}

int32_t AlignProc(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->OnAlign(reinterpret_cast<IVQWidger*>(w), ctx);
}

}  // namespace

CVQInstrument& Instrument() {
    return g_Instrument;
}

CVQModuleState& ZeltModule() {
    return g_Module;
}

// The first call does the start-up whatever its key is, and that key becomes the module's own. In
// later calls the key is a hashed command name.
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (!g_Module.Started()) {
        g_Module.Start(root, key, ctx);
        // Both boards get their root and module key before any hook is registered, so an order
        // arriving through a hook finds them set.
        for (int i = 0; i < 2; ++i) {
            g_Instrument.boards[i].SetRoot(root);
            g_Instrument.motions[i].SetModuleKey(key);
        }
        const int32_t own = CVQInstrument::Hash("VQVessarZelt");
        VQRegisterHook(root, "Motor", MotorHookProc, &g_Instrument, own, VQH_CALL2,
                       g_Module.KeyAddress(), ctx);
        VQRegisterHook(root, "ConfigTree", ConfigTreeProc, &g_Instrument, own, VQH_BUILDER,
                       g_Module.KeyAddress(), ctx);
        VQRegisterHook(root, "SetupTree", SetupTreeProc, &g_Instrument, own, VQH_BUILDER,
                       g_Module.KeyAddress(), ctx);
        VQRegisterHook(root, "Align", AlignProc, &g_Instrument, own, VQH_BUILDER,
                       g_Module.KeyAddress(), ctx);
        WriteZeltTree(ctx, key);
        // Comes after the tree has been written, because it reads the laser table and writes into
        // the "EdgeCut" record.
        g_Instrument.UpdateEdgeCut(-1, ctx);
        return 0;
    }
    if (static_cast<uint32_t>(key) == GetHash("GetDiode")) {
        // Declared outside the helper call so that it still exists while GetDiode uses a pointer
        // to it.
        int32_t local = 0;
        int32_t* value = DiodeValue(params, local);
        return g_Instrument.GetDiode(value, ctx);
    }
    // The ports go back when the program releases the module.
    if (static_cast<uint32_t>(key) == GetHash("Close")) g_Instrument.CloseLinks();
    // "Close" ends here too, so its caller gets the same E_NOTIMPL as for an unknown key.
    return E_NOTIMPL;
}
