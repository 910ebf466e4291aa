// VQVessarTricen: the entry point ("GetDiode" after the start), the start-up
// with its hooks and motor records, the boards page, and the ports given
// back at "Close".

#include "modules/acquisition/shared/sorvex/sorvex_motor_records.h"
#include "sdk/vq_general_call.h"
#include "tricen.h"

namespace {

CVQModuleState g_Module;
CVQInstrument g_Instrument;

int32_t MotorHookProc(void* o, intptr_t key, intptr_t value, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->MotorHook(static_cast<int32_t>(key), static_cast<int32_t>(value), ctx);
}

int32_t ConfigTreeProc(void* o, intptr_t w, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->AddConfigPages(reinterpret_cast<IVQWidger*>(w), ctx);
}

}  // namespace

CVQInstrument& Instrument() {
    return g_Instrument;
}

CVQModuleState& TricenModule() {
    return g_Module;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        for (CVQSorvex& b : g_Instrument.boards) b.SetRoot(root);
        g_Instrument.motion.SetModuleKey(key);
        const int32_t own = CVQInstrument::Hash("VQVessarTricen");
        VQRegisterHook(root, "Motor", MotorHookProc, &g_Instrument, own, VQH_CALL2, g_Module.KeyAddress(), ctx);
        VQRegisterHook(root, "ConfigTree", ConfigTreeProc, &g_Instrument, own, VQH_BUILDER, g_Module.KeyAddress(),
                       ctx);
        WriteTricenTree(ctx, key);
        g_Instrument.SetupEdgeCut(-1, ctx);
        return 0;
    }
    if (static_cast<uint32_t>(key) == GetHash("GetDiode")) {
        int32_t local = 0;
        int32_t* value = DiodeValue(params, local);
        return g_Instrument.GetDiode(value, ctx);
    }
    // The ports go back when the program releases the module, board 1 first.
    if (static_cast<uint32_t>(key) == GetHash("Close")) {
        g_Instrument.boards[1].Close();
        g_Instrument.boards[0].Close();
    }
    return E_NOTIMPL;
}
