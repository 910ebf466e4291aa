/*
 * Builds the stage's configuration page by declaring groups and controls on a panel writer in a
 * fixed order, with group numbers and optional rows taken from the layout. BuildMarzPage fetches
 * the shared nodes and hands them to three section helpers, which bind controls to them and read
 * stored bits back to disable or add rows. Building also has effects of its own: it stores the
 * chosen port, copies the X backlash to Y and passes the step sizes to the stage. Opens and closes
 * must stay paired, as a new group nests in whichever one is still open.
 */
#include "modules/acquisition/shared/marz_page.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/acquisition/shared/marz_requests.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kField = 0x8000000;
constexpr uint32_t kDisabled = 0x100;
// The configured port is looked up once per load; every module compiles this
// file in, so each has its own.
bool g_bPortMatched = false;

// The mask picks one bit of the node, given directly (4) or as its complement (-2 is ~1, -5 is
// ~4), so several boxes can share one word.
void Check(CVQPanelWriter& panel, const char* text, const CVQVar& node, int32_t mask,
           uint32_t flags = 0) {
    panel.Add(VQW_KIND_CHECK, text, &node, flags, mask);
    panel.NoCommand();
}

void Edit(CVQPanelWriter& panel, const CVQVar& node, uint32_t flags = kField) {
    panel.Add(VQW_KIND_EDIT, nullptr, &node, flags);
    panel.NoCommand();
}

void Combo(CVQPanelWriter& panel, const CVQVar& node, int32_t mask, uint32_t flags, int32_t width) {
    panel.Add(VQW_KIND_COMBO, nullptr, &node, flags, mask);
    panel.NoCommand();
    panel.Size(width);
}

// "Port" holds the COM number less one, while the combo works on "PortIndex", a position in the
// port list; this section converts both ways. With ports {1, 3} and "Port" 2 the configured number
// is 3 and the index 1; reading index 1 back gives 3 - 1 = 2.
void TypeAndPort(CVQPanelWriter& panel, const MarzPageLayout& layout, CVQStage& stage,
                 const CVQVar& device, const CVQVar& params) {
    panel.Grid(layout.typeGroup, 0, 6);
    panel.Label("Type");
    Combo(panel, device["Type"], -1, kField, 12);
    panel.Open();
    panel.Label("Tango");
    panel.Label("Venus");
    panel.Close();
    panel.Label("  Port");
    std::vector<int32_t>& ports = stage.AvailablePorts();
    const CVQVar index = params["PortIndex"];
    // Matching again on a later build would overwrite an index picked in the combo with that of
    // the old port, before the pick is stored below.
    if (!g_bPortMatched) {
        g_bPortMatched = true;
        // In 64 bits: a stored index at the top of the integers names no
        // COM number; it is neither matched nor offered, and stays stored.
        const int64_t configured = int64_t{static_cast<int32_t>(device["Port"])} + 1;
        // Without a match, i stops at the old list size, which is the place of the entry appended
        // next: ports {1, 3} with "Port" 4 give COM5 at index 2. If nothing is appended, the index
        // lies past the end.
        size_t i = 0;
        while (i < ports.size() && ports[i] != configured) ++i;
        if (i == ports.size() && configured <= INT32_MAX)
            ports.push_back(static_cast<int32_t>(configured));  // offered even when it did not open
        index = static_cast<int32_t>(i);
    }
    Combo(panel, index, 0, kField, 11);
    panel.Open();
    for (const int32_t port : ports) {
        char name[16];
        std::snprintf(name, sizeof name, "COM%i", port);
        panel.Add(VQW_KIND_MENU_ENTRY, name, &index);
        panel.NoCommand();
    }
    panel.Close();
    // An index outside the list, as left by a port number too large to offer, must leave the
    // stored port alone.
    const int32_t chosen = index;
    if (chosen >= 0 && chosen < static_cast<int32_t>(ports.size()))
        device["Port"] = ports[static_cast<size_t>(chosen)] - 1;
    panel.Label("", 1);
    panel.Grid(layout.initGroup, 0, 3);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 1, 0, 0, "Init", "Initialise stage");
    panel.Bind(CVQStage::Oper, 0, 0, "&CVQStage::Oper,GetParam_(),0");
    panel.Close();
    panel.Close();
}

void Options(CVQPanelWriter& panel, const MarzPageLayout& layout, const CVQVar& device,
             const CVQVar& supp, const CVQVar& params, bool service) {
    const CVQVar mode = device["Mode"];
    panel.Grid(layout.optionsGroup, 0x40000001, 100);
    Check(panel, "Calibration  ", mode, 2);
    Check(panel, "Encoder ", mode, 4);
    // Without the encoder bit the target window row stays on the page, but its label, field and
    // unit are disabled.
    const uint32_t window = (static_cast<int32_t>(mode) & 4) ? 0 : kDisabled;
    panel.Add(VQW_KIND_LABEL, "TW", nullptr, window, 0, 0, nullptr, "Closed loop target window");
    const CVQVar target = device["TargetW"];
    panel.Add(VQW_KIND_EDIT, nullptr, &target, kField | window, 0, 0, nullptr,
              "Closed loop target window");
    panel.NoCommand();
    panel.Size(5);
    // The hex escape ends at the m, which is no hex digit; a unit beginning with a to f would be
    // swallowed into it.
    panel.Label("\xB5m", window);
    panel.Close();
    panel.Grid(layout.kestoGroup, 0x40000001, 100);
    Check(panel, "Support KESTO", supp, 1);
    if (service || layout.extraPixelsAlways) {
        const uint32_t off = (static_cast<int32_t>(supp) & 1) ? 0 : kDisabled;
        panel.Label("    Extra pixels", off);
        Combo(panel, params["ExtraStep"], -1, kField | off, 7);
        panel.Open();
        for (int i = 0; i <= 10; ++i) panel.Label(std::to_string(i).c_str());
        panel.Close();
    }
    panel.Close();
    if (service) {
        panel.Grid(layout.closedLoopGroup, 0x40000001, 100);
        // The group is opened even without an encoder; only the box depends on it. Bit 0x10 is the
        // one RunExecute tests when it closes the loop again: "!ctr 1 1" if set, "!ctr 2 2" if
        // clear.
        if (static_cast<int32_t>(mode) & 4) Check(panel, "Closed loop always ON", mode, ~0x10);
        panel.Close();
    }
}

// The grid has four columns: name, XY, Z and unit. A row without a Z value still adds an empty
// label, or its unit would slip into the Z column.
void Axes(CVQPanelWriter& panel, const MarzPageLayout& layout, CVQStage& stage,
          const CVQVar& device, const CVQVar& params, bool service) {
    CVQStatus* ctx = const_cast<CVQStatus*>(panel.Ctx());
    // A set bit disables here: "Z" = 1 greys the Z fields, "Z" = 0 leaves them editable.
    const uint32_t z = (static_cast<int32_t>(device["Z"]) & 1) ? kDisabled : 0;
    panel.Grid(layout.axesGroup, 0, 4);
    panel.Add(VQW_KIND_SMALL_LABEL, "");
    panel.Add(VQW_KIND_SMALL_LABEL, "XY");
    Check(panel, "Z", device["Z"], -2);
    panel.Label("");
    panel.Label("Min.Step");
    Edit(panel, params["StepXY"]);
    Edit(panel, params["StepZ"], kField | z);
    panel.Label("\xB5m");
    // Runs on each build, so the stage's steps and the motors' Af follow the two fields without
    // waiting for an initialisation.
    ApplyMarzStageSteps(stage, layout.xyMotors, ctx);
    panel.Label("Backlash", 0x200000);
    Edit(panel, stage.Motor(ctx, "X")["Back"], kField | 1);
    Edit(panel, stage.Motor(ctx, "Z")["Back"], kField | 1 | z);
    panel.Label("steps");
    // The XY column edits only the X record, so Y is given the same backlash, with 50 as the
    // fallback.
    stage.Motor(ctx, "Y")["Back"] = stage.Motor(ctx, "X")["Back"].Get(50.0);
    const struct {
        const char* label;
        const char* xy;
        const char* z;
        const char* unit;
        uint32_t flags;
    } rows[] = {{"Pitch", "PitchX", "PitchZ", "mm", 0},
                {"Speed", "SpeedX", "SpeedZ", "mm/s", 0},
                {"Joystick", "JoyStick", nullptr, "mm/s", 0x200000},
                {"Accel", "AccelX", "AccelZ", "", 0}};
    for (const auto& row : rows) {
        panel.Label(row.label, row.flags);
        Edit(panel, device[row.xy]);
        if (row.z)
            Edit(panel, device[row.z], kField | z);
        else
            panel.Label("");
        panel.Label(row.unit);
    }
    // Both words use bit 1 for X, 2 for Y and 4 for Z; "Inv" is addressed by the complements -2,
    // -3 and -5, "JoyDir" by the bits themselves.
    const CVQVar inv = device["Inv"], joy = device["JoyDir"];
    if (!service) {
        panel.Label("Invert");
        panel.Grid(layout.invertGroup, 0x40000001, 100);
        Check(panel, nullptr, inv, -2, 1);
        Check(panel, nullptr, inv, -3, 1);
        panel.Close();
        Check(panel, nullptr, inv, -5);
    } else {
        panel.Label("Inv/Joyst");
        panel.Grid(layout.directionsGroup, 0x40000001, 2);
        const struct {
            const char* label;
            int32_t inverted;
            int32_t joystick;
        } axes[] = {{" X", -2, 1}, {" Y", -3, 2}, {" Z", -5, 4}};
        for (int i = 0; i < 3; ++i) {
            // This ends the group of the X and Y rows, so no close for it follows the loop; the
            // one after the branch belongs to the axes grid.
            if (i == 2) panel.Close();  // Z stands on a row of its own
            panel.Grid(layout.directionGroups[i], 0x40000001, 100);
            Check(panel, axes[i].label, inv, axes[i].inverted);
            Check(panel, nullptr, joy, axes[i].joystick);
            panel.Close();
        }
    }
    panel.Close();
}

}  // namespace

int32_t BuildMarzPage(CVQStage& stage, const MarzPageLayout& layout, intptr_t widgerWord,
                      CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, stage.Key(), &stage);
    const CVQVar device = stage.Device(ctx), params = stage.Params(ctx);
    const CVQVar supp = stage.Motor(ctx, "X")["SuppMode"];
    const bool service = static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2;
    OpenPanelFrame(panel, layout.frame, ctx);
    TypeAndPort(panel, layout, stage, device, params);
    Options(panel, layout, device, supp, params, service);
    Axes(panel, layout, stage, device, params, service);
    if (service) {
        panel.Grid(layout.serviceGroup, 0, 2);
        if (layout.lampControl) {
            panel.Label("White lamp control");
            Check(panel, nullptr, device["LampControl"], 1);
        }
        panel.Label("Debug mode");
        Check(panel, nullptr, params["Debug"], 1);
        panel.Close();
        const bool debug = static_cast<int32_t>(params["Debug"]) != 0;
        // With debugFollowsSwitch unset, a cleared switch makes no call, so debugging that is
        // already on stays on.
        if (layout.debugFollowsSwitch || debug) stage.SetDebugging(debug);
    }
    panel.Close();
    return 0;
}
