// VQMaintenanceLauncher: while the service mode is off, the Maintenance tab's
// place "RightService" gets the frame "Instrument calibration", which the
// hooks "SafeOffsetKoeffGUI" of the service panels fill. Without those hooks
// the frame stays empty.

#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

CVQModuleState g_Module;
int32_t g_Object = 0;  // handed with the hook; the builder does not use it

int32_t RightService(void*, intptr_t widgets, intptr_t, CVQStatus* ctx) {
    if (!widgets || !ctx) return 0;
    if (static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2) return 0;
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widgets), ctx, g_Module.Key());
    const char* title = "Instrument calibration";
    p.SetCurrentFrame(title);
    const CVQVar word = CurrentRoot(ctx)["Widgets"][g_Module.Key()][GetHash(title)];
    word.SetDefault(0x400);
    const uint32_t stored = static_cast<uint32_t>(static_cast<int32_t>(word));
    const int32_t skin = CVQPanelWriter::SkinMode(ctx);
    const bool left = (skin & VQ_SKIN_LEFT_EXPANDERS) != 0;
    const bool noPicture = (skin & VQ_SKIN_NO_HEADER_PICTURE) != 0;
    p.Add(VQW_KIND_FRAME, title, &word, (stored & 0x10400u) | 0x8000u, 1, 0);
    p.Open();
    if (!left) p.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80004, 0, 0, "Plus");
    if (left && !noPicture) {
        p.Identity(43);
        p.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741829u, 100, 0);
        p.Open();
        p.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80000, 0, 0, "Plus");
    }
    if (left && noPicture) p.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80005, 0, 0, "Plus");
    if (!noPicture) p.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, left ? 0x80000 : 0x80005, 0, 0, "Cutb");
    if (left && !noPicture) p.Close();
    p.Close();
    p.Open();
    p.Hooks("SafeOffsetKoeffGUI");
    p.Close();
    return 0;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (!g_Module.IsFirstCall(key, params)) return E_NOTIMPL;
    g_Module.Start(root, key, ctx);
    VQRegisterHook(root, "RightService", RightService, &g_Object, 0, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    return 0;
}
