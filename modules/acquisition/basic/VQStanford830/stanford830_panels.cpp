// The SR-830 panels: the device page of the hardware configuration and the
// auto-range panel of the acquisition side.

#include "modules/acquisition/shared/lockin_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "stanford830.h"

// Both builders wrap the passed widger in a panel writer under the module's key and declare rows
// in display order. The device page is left to the shared lock-in builder; the auto-range panel is
// laid out here, bound to the nodes the next reading ranges by.
int32_t BuildLockInConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, Sr830Module().Key(), object);
    static const VQLockInPage page{"Stanford Lock-in SR-830", {"SR-810", "SR-830"}, {264, 277}};
    return BuildLockInDevicePage(panel, page, Sr830Kind());
}

int32_t BuildAutoRangePanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, Sr830Module().Key(), object);
    const CVQVar range = Sr830Module().Params(ctx)["AutoRange"];
    OpenLockInFrame(panel, "Auto Range");
    panel.Grid(231, 0, 2);
    panel.Label("Enable");
    const CVQVar enable = range["Enable"];
    // No default is written, so the node stays absent and auto-range off until ticked.
    panel.Add(VQW_KIND_CHECK, "", &enable, 0, 1);
    panel.NoCommand();
    // With the defaults, a 5 uV scale keeps readings from 1 to 4 uV.
    LockInField(panel, "Min (%)", range["LowLimit"], 20);
    LockInField(panel, "Max (%)", range["HighLimit"], 80);
    LockInField(panel, "Lowest sensitivity (0-26)", range["LowestSensitivity"], 20);
    panel.Close();
    panel.Label("Auto Range method :");
    panel.Grid(244, 0, 2);
    const CVQVar method = range["Method"];
    // Both buttons share one node; the last argument is the value each stores: 0 for the
    // amplifier's own gain, 1 for stepping.
    panel.Add(VQW_KIND_RADIO, "SR-830 AutoGain", &method, 0, -1, 0);
    panel.NoCommand();
    panel.Add(VQW_KIND_RADIO, "Kestrola", &method, 0, -1, 1);
    panel.NoCommand();
    panel.Close();
    panel.Close();
    return 0;
}
