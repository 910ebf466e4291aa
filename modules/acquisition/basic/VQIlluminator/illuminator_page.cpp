// The illuminator's page in the hardware configuration: the turret control
// (by hand or BX-UCB) with the unit's serial settings, the multi-channel
// video switch, and the positions' names and availability.

#include <cstdio>
#include <string>

#include "illuminator.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kField = 0x8000000;

// One line of the position table. Both indexes point into the record of the motor named by
// `motor`, so a row can be moved in the table without changing what it edits.
struct PositionRow {
    const char* label;
    const char* motor;
    int32_t name;   // index in the motor's "Names"
    int32_t bit;    // the position's bit in its "Skip"
    uint32_t flags; // the edit's and the check's extra flags
};

// The labels are cube numbers, not indexes. Cube 1 serves both motors: entry 0 of
// "RamanIlluminator" and entry 5 of "VideoIlluminator", so the video motor's last entry stands
// second here. Its entries 0 to 4 are cubes 2 to 6.
constexpr PositionRow kRows[] = {
    {"1", "RamanIlluminator", 0, 0, 0x100}, {"1", "VideoIlluminator", 5, 5, 0x100},
    {"2", "VideoIlluminator", 0, 0, 0},     {"3", "VideoIlluminator", 1, 1, 0},
    {"4", "VideoIlluminator", 2, 2, 0},     {"5", "VideoIlluminator", 3, 3, 0},
    {"6", "VideoIlluminator", 4, 4, 0},
};

}  // namespace

// Builds the page by declaring widgets bound to tree nodes: a change is written straight to its
// node, and NoCommand() leaves the widget without an operation. Each Open() needs its Close(), or
// later widgets land in the wrong group.
int32_t BuildIlluminatorConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQInstrument*>(object);
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, self.Key(), object);
    const CVQVar device = self.Device(ctx);
    // The frame "Illuminator" keeps its state under "IlluminatorConfig".
    panel.SetCurrentFrame("IlluminatorConfig");
    const CVQVar word = panel.WidgetState("IlluminatorConfig");
    word.SetDefault(0x180400);
    const auto stored = static_cast<uint32_t>(static_cast<int32_t>(word));
    // Only bits 0x10400 are taken from the stored word; the rest is fixed. The default 0x180400
    // gives 0x400 | 0x188000 = 0x188400.
    panel.Add(VQW_KIND_FRAME, "Illuminator", &word, (stored & 0x10400) | 0x188000, 1);
    panel.Open();
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80004, 0, 0, "Plus");
    if (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS)
        panel.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80005, 0, 0, "Plus");
    panel.Close();
    panel.Open();
    panel.Identity(514);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    panel.Open();
    const CVQVar electronics = device["Electronics"];
    panel.Add(VQW_KIND_RADIO, "Manual", &electronics, 0, -1, 1);
    panel.NoCommand();
    panel.Add(VQW_KIND_RADIO, "BX-UCB", &electronics, 0, -1, 2);
    panel.NoCommand();
    // The defaults below are written only when this branch is first shown; a manual turret's
    // record gets neither setting.
    if (static_cast<int32_t>(electronics) == 2) {
        // The stored index counts from 0, so 2 means COM3 and the last of the eight is COM8.
        PortCombo(panel, device["Port"], 8);
        panel.Label("Param");
        const CVQVar settings = device["PortParam"];
        settings.SetDefault("19200,e,8,2");
        panel.Add(VQW_KIND_EDIT, nullptr, &settings, kField);
        panel.NoCommand();
        panel.Label("TimeOut (ms)");
        const CVQVar timeout = device["PortTimeOut"];
        timeout.SetDefault(100);
        panel.Add(VQW_KIND_EDIT, nullptr, &timeout, kField);
        panel.NoCommand();
    }
    panel.Close();
    const CVQVar enable = ParamRoot(ctx)["Params"][self.Key()]["EnableMultiChannelVideo"];
    panel.Add(VQW_KIND_CHECK, "Enable multi-channel video acquisition", &enable, 0, 1);
    panel.NoCommand();
    panel.Identity(531);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    panel.Open();
    for (const PositionRow& row : kRows) {
        const CVQVar motor = self.Motor(ctx, row.motor);
        panel.Label(row.label);
        const CVQVar name = motor["Names"][row.name];
        panel.Add(VQW_KIND_EDIT, nullptr, &name, kField | row.flags, 7);
        panel.NoCommand();
        const CVQVar skip = motor["Skip"];
        // The boxes of one motor share a single "Skip" word, so each gets a mask with just its own
        // bit cleared: bit 5 gives ~32. A set bit takes the position out of the channel lists.
        panel.Add(VQW_KIND_CHECK, nullptr, &skip, row.flags, ~(1 << row.bit));
        panel.NoCommand();
    }
    panel.Close();
    panel.Close();
    return 0;
}
