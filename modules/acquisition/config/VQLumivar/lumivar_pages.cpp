// VQLumivar's user interface: the status-bar entry that shows the laser
// switch and the last measured power and toggles the switch, and the page of
// the hardware configuration with the port, the power limits and the
// settling time.

#include <cstdio>
#include <string>

#include "lumivar.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widger.h"

namespace {

constexpr uint32_t kField = 0x8000000;

// The integer part of the switch's position is not 0; one past the integers
// (a damaged step size) is on, with no undefined conversion.
bool SwitchOn(LumivarDevice& device, CVQStatus* ctx) {
    return VQClampToInt32(device.Root()->MoveMotor("LaserSwitch", ctx, 0, nullptr, nullptr)) != 0;
}

int32_t ToggleLaserSwitch(void* object, int32_t, int32_t, CVQStatus* ctx) {
    auto& device = *static_cast<LumivarDevice*>(object);
    const bool on = SwitchOn(device, ctx);
    device.Root()->MoveStage("LaserSwitch", on ? 0.0 : 1.0, ctx, 0, nullptr, 0, 0, 0);
    return 0;
}

void Edit(CVQPanelWriter& panel, const CVQVar& node) {
    panel.Add(VQW_KIND_EDIT, nullptr, &node, kField);
    panel.NoCommand();
}

}  // namespace

int32_t BuildLaserStatusEntry(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& device = *static_cast<LumivarDevice*>(object);
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, device.Key(), object);
    const bool on = SwitchOn(device, ctx);
    char tip[48];
    std::snprintf(tip, sizeof tip, "Laser power = %i mW", device.LastPower());
    panel.Property(VQWP_NEXT_OPTIONS, 1);
    panel.Property(VQWP_NEXT_OPTION_WORDS, 0x100000);
    panel.Add(VQW_KIND_FRAMED_LABEL, on ? "Power On" : "Power Off", nullptr, on ? 0x80000 : 0, 0, 0,
              nullptr, tip);
    panel.Property(VQWP_DEFAULT_SIZE, 8.5);
    panel.Bind(ToggleLaserSwitch, 0, 0, "PROC(Oper)");
    if (on) panel.Property(VQWP_COLOURS, 0xF0F0F0, 0xAFF);
    else panel.Property(VQWP_COLOURS, 0, 0);
    return 0;
}

int32_t BuildLumivarConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& device = *static_cast<LumivarDevice*>(object);
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, device.Key(), object);
    const CVQVar record = device.Record(ctx);
    OpenPanelFrameWithHeader(panel, {"Lumivar", 0x400, 0x10010400, 0x8000, 2}, 77, ctx);
    panel.Label("Port");
    const CVQVar port = record["Port"];
    panel.Add(VQW_KIND_COMBO, nullptr, &port, kField, -1);
    panel.NoCommand();
    panel.Open();
    for (int i = 1; i <= 13; ++i) panel.Label(("COM" + std::to_string(i)).c_str());
    panel.Close();
    panel.Label("Limits(mW)");
    panel.Grid(82, 0, 10);
    Edit(panel, record["Minz"]);
    Edit(panel, record["Maxz"]);
    panel.Close();
    panel.Label("Timeout(ms)");
    Edit(panel, record["Delay"]);
    panel.Close();
    return 0;
}
