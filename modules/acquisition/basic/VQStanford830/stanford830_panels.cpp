// The SR-830 panels: the device page of the hardware configuration and the
// auto-range panel of the acquisition side.

#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "stanford830.h"

namespace {

constexpr int32_t VQI_SAVE_CONFIG = 0;
constexpr uint32_t kFrameKeep = 0x10010400;
constexpr uint32_t kFrameFlags = 0x188000;

int32_t Oper(void* object, int32_t code, int32_t, CVQStatus* ctx) {
    if (code == VQI_SAVE_CONFIG) SaveConfig(*static_cast<CVQGPIB*>(object), Sr830Kind(), ctx);
    return 0;
}

// The frame with its fold button; the frame word is kept under "Widgets".
void OpenFrame(CVQPanelWriter& panel, const char* title) {
    panel.RecordFrame(title);
    const CVQVar frame = panel.WidgetState(title);
    frame.SetDefault(int32_t{0x180400});
    const uint32_t word = static_cast<uint32_t>(static_cast<int32_t>(frame));
    panel.Add(VQW_KIND_FRAME, title, &frame, (word & kFrameKeep) | kFrameFlags, 1);
    panel.Open();
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &frame, 0x80004, 0, 0, "Plus");
    panel.Close();
    panel.Open();
}

void Field(CVQPanelWriter& panel, const char* label, const CVQVar& node, int32_t initial) {
    panel.Label(label);
    node.SetDefault(initial);
    panel.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000);
    panel.NoCommand();
}

}  // namespace

int32_t BuildLockInConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, Sr830Module().Key(), object);
    const CVQVar device = LockInDevice(Sr830Kind(), ctx);
    OpenFrame(panel, "Stanford Lock-in SR-830");
    panel.Grid(264, 0, 2);
    Field(panel, "Board", device["BoardNum"], 0);
    Field(panel, "Device", device["DeviceNum"], 8);
    panel.Label("Load config on startup");
    const CVQVar load = device["LoadConfigOnStartup"];
    panel.Add(VQW_KIND_CHECK, "", &load, 0, 1);
    panel.NoCommand();
    panel.Close();
    panel.Grid(277, 0, 3);
    panel.Label("Model");
    const CVQVar model = device["Model"];
    panel.Add(VQW_KIND_RADIO, "SR-810", &model, 0, -1, 0);
    panel.NoCommand();
    panel.Add(VQW_KIND_RADIO, "SR-830", &model, 0, -1, 1);
    panel.NoCommand();
    panel.Close();
    panel.Add(VQW_KIND_BUTTON, "Save current configuration", nullptr, 0x10);
    panel.Bind(Oper, VQI_SAVE_CONFIG, 0,
               "&CVQStanfordDetector::Oper,GetParam_(VQI_SAVE_CONFIG),GetParam_()");
    panel.Close();
    return 0;
}

int32_t BuildAutoRangePanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, Sr830Module().Key(), object);
    const CVQVar range = Sr830Module().Params(ctx)["AutoRange"];
    OpenFrame(panel, "Auto Range");
    panel.Grid(231, 0, 2);
    panel.Label("Enable");
    const CVQVar enable = range["Enable"];
    panel.Add(VQW_KIND_CHECK, "", &enable, 0, 1);
    panel.NoCommand();
    Field(panel, "Min (%)", range["LowLimit"], 20);
    Field(panel, "Max (%)", range["HighLimit"], 80);
    Field(panel, "Lowest sensitivity (0-26)", range["LowestSensitivity"], 20);
    panel.Close();
    panel.Label("Auto Range method :");
    panel.Grid(244, 0, 2);
    const CVQVar method = range["Method"];
    panel.Add(VQW_KIND_RADIO, "SR-830 AutoGain", &method, 0, -1, 0);
    panel.NoCommand();
    panel.Add(VQW_KIND_RADIO, "Kestrola", &method, 0, -1, 1);
    panel.NoCommand();
    panel.Close();
    panel.Close();
    return 0;
}
