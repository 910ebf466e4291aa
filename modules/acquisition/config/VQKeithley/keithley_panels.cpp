// The meter's panels: the extra panel ("ExtraGui") with one radio button
// per configured channel, and the frame "Keithley" of the instrument
// configuration ("ConfigTree"). Both rewrite the extra-map record when the
// channel or its settings changed.

#include <string>

#include "keithley.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr int32_t kRealText = 5, kText = 7;
// Tested against the "Modules" word; while the bit is set, the configuration frame shows the
// command texts.
constexpr uint32_t kServiceMode = 2;

CVQVar Params(CVQStatus* ctx) {
    return KeithleyModule().Params(ctx);
}
// The index of the last configured channel: the meter has eight (0-7), so a
// larger stored value offers the eight.
int32_t Last(CVQStatus* ctx) {
    const int32_t last = ConfigRoot(ctx)["Hardware"]["Devices"][KeithleyModule().Key()]["Last"];
    // The value is an index, so 0 offers one channel. A negative value passes through and the
    // loops in both panels then offer none.
    return last > 7 ? 7 : last;
}

void Edit(CVQPanelWriter& panel, const CVQVar& node, uint32_t flags, int32_t type) {
    panel.Add(VQW_KIND_EDIT, nullptr, &node, flags, type);
    panel.NoCommand();
}

// A name that is missing or stored empty (a cleared field) gets its default.
void FillWhereEmpty(const CVQVar& node, const char* text) {
    if (node.GetString().c_str()[0] == 0) node = text;
}

// A command text, shown in the service mode only.
void CommandText(CVQPanelWriter& panel, const char* label, const CVQVar& node, uint32_t flags,
                 int32_t height) {
    panel.Label(label);
    panel.Property(2, 0x2000C4);
    Edit(panel, node, flags, kText);
    panel.Size(0, height);
}

}  // namespace

int32_t KeithleyBuildExtraPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, KeithleyModule().Key(), object);
    // The object is the address of g_State given when the hook was registered.
    auto& s = *static_cast<KeithleyMeterState*>(object);
    const CVQVar params = Params(ctx);
    // The title follows the channel last registered, not the stored choice. After a change this
    // build still shows the old title, and the registration at the end makes the next build show
    // the new one.
    panel.Add(VQW_KIND_LINK, params[s.channelName.c_str()]["Type"].GetString().c_str(), nullptr, 0x200000);
    panel.NoCommand();
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    panel.Open();
    const CVQVar channel = params["Channel"];
    for (int32_t i = 0; i <= Last(ctx); ++i) {
        const std::string name = "Ch" + std::to_string(i);
        // All buttons share the "Channel" node and differ in the value i they stand for. A channel
        // with an empty "Type" gets a button without a title.
        panel.Add(VQW_KIND_RADIO, params[name.c_str()]["Type"].GetString().c_str(), &channel, 0, -1, i);
        panel.NoCommand();
    }
    panel.Grid(338, 0, 3);
    panel.Label("Acq.time");
    Edit(panel, params["ExtraTime"], 0x8000001, kRealText);
    panel.Label("s");
    // The three closings end the grid, the popup and the link in that order; Grid opens its level
    // itself, without a call of Open.
    panel.Close();
    panel.Close();
    panel.Close();
    // Only the channel number is compared here. Edited names or units reach the record through the
    // configuration panel or the next preparation.
    if ("Ch" + std::to_string(static_cast<int32_t>(channel)) != s.channelName)
        KeithleyRegisterExtraMap(ctx, s);
    return 0;
}

int32_t KeithleyBuildConfigPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, KeithleyModule().Key(), object);
    auto& s = *static_cast<KeithleyMeterState*>(object);
    const CVQVar params = Params(ctx);
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][KeithleyModule().Key()];
    const bool service = static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & kServiceMode;
    // Leaves the frame's level open for the rows that follow; the last Close of this function ends
    // it.
    OpenPanelFrame(panel, {"Keithley", 0x80400, 0x10010400, 0x88000, 2}, ctx);
    panel.Label("Device name");
    Edit(panel, device["Ident"], 0x8000000, kText);
    if (service) CommandText(panel, "Initialization", params["Init"], 0x8000001, 9);
    panel.Label("Channel #");
    panel.Grid(368, 0x40000001, 100);
    const CVQVar channel = params["Channel"];
    panel.Add(VQW_KIND_COMBO, nullptr, &channel, 0x8000000, 0);
    panel.NoCommand();
    panel.Open();
    for (int32_t i = 0; i <= Last(ctx); ++i) {
        // Channels are stored from 0 but shown from 1, so Ch0 appears as 1.
        panel.Add(VQW_KIND_MENU_ENTRY, std::to_string(i + 1).c_str());
        panel.NoCommand();
    }
    panel.Close();
    panel.Label(" of ");
    const CVQVar last = device["Last"];
    panel.Add(VQW_KIND_COMBO, nullptr, &last, 0x8000000, -1);
    panel.NoCommand();
    panel.Open();
    // "Last" holds an index while the labels show a count: a stored 3 corresponds to the label 4,
    // meaning Ch0 to Ch3.
    for (const char* n : {"1", "2", "3", "4", "5", "6", "7", "8"}) panel.Label(n);
    panel.Close();
    panel.Label(" :");
    panel.Close();
    // Taken from the stored choice rather than s.channelName, so the rows below already belong to
    // a newly chosen channel.
    const std::string name = "Ch" + std::to_string(static_cast<int32_t>(channel));
    const CVQVar ch = params[name.c_str()];
    panel.Label("Value name");
    // Filled before the field is declared and before the record is rewritten at the end, so both
    // get the default.
    FillWhereEmpty(ch["Type"], "Keithley value");
    Edit(panel, ch["Type"], 0x8000001, kText);
    panel.Label("Data name");
    FillWhereEmpty(ch["Name"], "Keithley data");
    Edit(panel, ch["Name"], 0x8000001, kText);
    panel.Label("Units");
    panel.Grid(390, 0x40000001, 100);
    const CVQVar scale = ch["Scale"];
    panel.Add(VQW_KIND_COMBO, nullptr, &scale, 0x8000000, -1);
    panel.NoCommand();
    panel.Open();
    // The order must match the scale indices of kScalePrefixes: 0 automatic, 1 no prefix, 2 milli,
    // up to 5 pico, the highest AutoScale picks.
    for (const char* p : {"Auto", "=", "m", "\xB5", "n", "p"}) panel.Label(p);
    panel.Close();
    // Left empty, this makes Prepare determine the unit with a trial measurement.
    Edit(panel, ch["UserUnit"], 0x8000001, kText);
    panel.Close();
    if (service) {
        CommandText(panel, "Start measure", ch["Start"], 0x8000000, 11);
        CommandText(panel, "Read the value", ch["Read"], 0x8000000, 7);
    }
    panel.Close();
    // Placed after the defaults are filled in, so they are copied too. The stamp catches edits
    // within the same channel, which the name comparison alone would miss; registering updates
    // both remembered values, so an unedited rebuild leaves the record alone.
    if (name != s.channelName || ch.GetStamp() != s.recordStamp) KeithleyRegisterExtraMap(ctx, s);
    return 0;
}
