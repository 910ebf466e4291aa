/*
 * Builds the device page of a lock-in module: one row for the GPIB address and startup loading,
 * one for the model, then the save button. The edits, the check box and the radios are bound
 * straight to nodes under the module's device node, so none of them needs a handler here. Only the
 * button runs code, and that code depends on the kind stored while the page was built.
 */
#include "modules/acquisition/shared/lockin_panel.h"

#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr int32_t VQI_SAVE_CONFIG = 0;
constexpr uint32_t kFrameFlags = 0x188000;

// "Save current configuration": the hook object is the module's link. Each
// lock-in module builds this file in, so its copy knows the one kind.
const VQLockInKind* g_pSaveKind = nullptr;

int32_t Oper(void* object, int32_t code, int32_t, CVQStatus* ctx) {
    if (code == VQI_SAVE_CONFIG && g_pSaveKind)
        SaveConfig(*static_cast<CVQGPIB*>(object), *g_pSaveKind, ctx);
    return 0;
}

}  // namespace

void OpenLockInFrame(CVQPanelWriter& panel, const char* title, uint32_t keep) {
    OpenPanelFrame(panel, {title, 0x180400, keep, kFrameFlags, 1}, panel.Ctx());
}

void LockInField(CVQPanelWriter& panel, const char* label, const CVQVar& node, int32_t initial) {
    panel.Label(label);
    node.SetDefault(initial);
    panel.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000);
    panel.NoCommand();
}

int32_t BuildLockInDevicePage(CVQPanelWriter& panel, const VQLockInPage& page,
                              const VQLockInKind& kind) {
    // Must be set before the button can be pressed: Oper receives only the link object and ignores
    // a save without a kind. The address is kept, not a copy, so `kind` has to outlive the page.
    g_pSaveKind = &kind;
    const CVQVar device = LockInDevice(kind, panel.Ctx());
    OpenLockInFrame(panel, page.title, page.frameKeep);
    panel.Grid(page.rowIdentities[0], 0, 2);
    LockInField(panel, "Board", device["BoardNum"], 0);
    LockInField(panel, "Device", device["DeviceNum"], 8);
    panel.Label("Load config on startup");
    const CVQVar load = device["LoadConfigOnStartup"];
    panel.Add(VQW_KIND_CHECK, "", &load, 0, 1);
    panel.NoCommand();
    panel.Close();
    panel.Grid(page.rowIdentities[1], 0, 3);
    panel.Label("Model");
    const CVQVar model = device["Model"];
    for (int32_t m = 0; m < 2; ++m) {
        panel.Add(VQW_KIND_RADIO, page.models[m], &model, 0, -1, m);
        panel.NoCommand();
    }
    panel.Close();
    panel.Add(VQW_KIND_BUTTON, "Save current configuration", nullptr, 0x10);
    panel.Bind(Oper, VQI_SAVE_CONFIG, 0,
               "&CVQStanfordDetector::Oper,GetParam_(VQI_SAVE_CONFIG),GetParam_()");
    panel.Close();
    return 0;
}
