// The Linkam panel ("AcqTab": the frames "Linkam" and "Temperature ramps")
// and the configuration page ("ConfigTree": the link and the rate limits).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "linkam.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "platform/os/folders.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widger.h"

namespace {

constexpr uint32_t kField = 0x8000000;
// Bit 8, which is why the masks below shift bit 0 of a setting left by eight.
constexpr uint32_t kDisabled = 0x100;

// Indexed directly by the operation code, without a range check, so the order must match the VQI_
// codes 0 to 9. The text is not just a description: the command's key is its hash plus the
// module's, so editing a string changes the key of that control.
const char* Command(int32_t oper, bool row = false) {
    static const char* const kCommands[] = {
        "&CVQStage::Oper,GetParam_(VQI_SET_TEMP),GetParam_()",
        "&CVQStage::Oper,GetParam_(VQI_FREE_TEMP),GetParam_()",
        "&CVQStage::Oper,GetParam_(VQI_PUMP_AUTO),GetParam_()",
        "&CVQStage::Oper,GetParam_(VQI_PUMP_MAX),GetParam_()",
        "&CVQStage::Oper,GetParam_(VQI_LOAD_LINKAM_SCRIPT),GetParam_()",
        "&CVQStage::Oper,GetParam_(VQI_REMOVE),GetParam_(i)",
        "&CVQStage::Oper,GetParam_(VQI_INSERT),GetParam_(i)",
        "&CVQStage::Oper,GetParam_(VQI_START_SCRIPT),GetParam_()",
        "&CVQStage::Oper,GetParam_(VQI_LOAD_SAVE_PATH),GetParam_()",
        "&CVQStage::Oper,GetParam_(VQI_RETRY_CONNECTION),GetParam_()"};
    (void)row;
    return kCommands[oper];
}

// Type 0 lets the field take the kind of its node, so the default written to the node beforehand
// decides whether it edits a whole number, a real or a text. NoCommand leaves the field editing
// its node and nothing more.
void Edit(CVQPanelWriter& panel, const CVQVar& node, uint32_t flags = kField, int32_t type = 0,
          const char* tip = nullptr) {
    panel.Add(VQW_KIND_EDIT, nullptr, &node, flags, type, 0, nullptr, tip);
    panel.NoCommand();
}

void Button(CVQPanelWriter& panel, const char* text, int32_t oper, int32_t argument = 0, uint32_t flags = 0) {
    panel.Add(VQW_KIND_BUTTON, text, nullptr, flags);
    panel.Bind(CVQStage::Oper, oper, argument, Command(oper));
}

void Image(CVQPanelWriter& panel, const char* image, const char* tip, int32_t oper, uint32_t flags = 0) {
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, flags, 0, 0, image, tip);
    panel.Bind(CVQStage::Oper, oper, 0, Command(oper));
}

// The frame's state node; `window` receives the frame's window.
CVQVar Frame(CVQPanelWriter& panel, const char* name, const char* title, int32_t initial, uint32_t keep,
             uint32_t flags, int32_t* window = nullptr) {
    panel.SetCurrentFrame(name);
    const CVQVar frame = panel.WidgetState(name);
    frame.SetDefault(initial);
    // SetDefault has filled a missing state, so this reads the stored fold word. Only the bits in
    // `keep` survive, then `flags` is added: a stored 0x10403 with keep 0x10400 and flags 0x108000
    // gives 0x118400, while a stored 7 gives just 0x108000.
    const auto s = static_cast<uint32_t>(static_cast<int32_t>(frame));
    const int32_t shown = panel.Add(VQW_KIND_FRAME, title, &frame, (s & keep) | flags, 1);
    if (window) *window = shown;
    return frame;
}

// A temperature (degC) within the stage's limits "MinTemp" to "MaxTemp".
bool IsInTemperatureRange(CVQStatus* ctx, double value) {
    const CVQVar device = Linkam().Device(ctx);
    // Both ends are inside the range. A limit with no value reads as 0, so with neither set only 0
    // passes.
    return device["MinTemp"].Get(0.0) <= value && value <= device["MaxTemp"].Get(0.0);
}

void LinkamFrame(CVQPanelWriter& panel, CVQStage& stage, CVQStatus* ctx) {
    const CVQVar device = stage.Device(ctx), params = stage.Params(ctx);
    int32_t window = 0;
    const CVQVar frame = Frame(panel, "LinkamGUI", "Linkam", 0x100400, 0x10400, 0x108000, &window);
    // The "Idle" hook refreshes the temperature only while this frame shows.
    stage.m_hPanel = window;
    panel.Open();
    TitleExpander(panel, frame, ctx);
    ClosePanelHeader(panel, frame, 869, {0x40000005, 0x80005, 0x80000, 0x80005}, ctx);
    panel.Open();
    if (stage.Fallback()) Button(panel, "Retry connection", VQI_RETRY_CONNECTION);
    // Grid opens a group of its own and needs a matching Close. Its first number is added to the
    // module key to name the layout, and no two grids of this module share one.
    panel.Grid(873, 0, 2);
    panel.Label("Current temperature: ");
    char current[32];
    // The stage keeps tenths of a degree: 253 shows as "25.3".
    std::snprintf(current, sizeof current, "%.1f", stage.Current() / 10);
    panel.Label(current);
    panel.Close();
    panel.Grid(879, 0, 4);
    panel.Label("Temp. (\xB0""C)", 0x200000);
    // The default comes before the edit, and as 20.0 rather than 20, because the field takes the
    // kind of its node and must accept fractions.
    device["Temperature"].SetDefault(20.0);
    Edit(panel, device["Temperature"]);
    Image(panel, "Run", "Change temperature", VQI_SET_TEMP);
    Button(panel, "Free", VQI_FREE_TEMP);
    panel.Close();
    panel.Separator();
    panel.Grid(887, 0, 3);
    panel.Label("");
    panel.Add(VQW_KIND_SMALL_LABEL, "Min");
    panel.Add(VQW_KIND_SMALL_LABEL, "Max");
    panel.Label("Limits (\xB0""C)", 0x200000);
    device["MinTemp"].SetDefault(-50.0);
    Edit(panel, device["MinTemp"]);
    device["MaxTemp"].SetDefault(50.0);
    Edit(panel, device["MaxTemp"]);
    panel.Close();
    panel.Separator();
    const int32_t u = params["TemperatureUnit"];
    // Bit 0 of the unit lands on the disabled bit, and 0x80000 shifted by eight is kField: unit 0
    // gives 0x8000000, enabled, and unit 1 gives 0x8000100, disabled.
    const uint32_t speedWord = static_cast<uint32_t>(((u & 1) | 0x80000) << 8);
    // The complement turns this round for the times: unit 0 gives 0x8000100 and unit 1 gives
    // 0x8000000, so one pair of fields is editable at a time. Other units follow their bit 0, so 2
    // acts like 0.
    const uint32_t timeWord = (~(static_cast<uint32_t>(u) << 8) & kDisabled) | kField;
    panel.Grid(898, 0, 4);
    // Empty labels fill the corners, since every row of this grid needs four cells: a label,
    // heating, cooling and the unit's radio.
    panel.Label("");
    panel.Add(VQW_KIND_SMALL_LABEL, "Heating");
    panel.Add(VQW_KIND_SMALL_LABEL, "Cooling");
    panel.Label("");
    panel.Label("Rate (\xB0""C/min)");
    for (const char* speed : {"HeatingSpeed", "CoolingSpeed"}) {
        params[speed].SetDefault(10);
        Edit(panel, params[speed], speedWord, 4);
        // Size and Property act on the widget added last, so they must directly follow its Edit.
        panel.Size(5);
        const int32_t value = params[speed];
        // Limits that are not set read as 0, which marks every rate but 0. With a maximum of 20, a
        // rate of 25 is marked with 255 and 10 is not.
        const bool outside = value < device["MinSpeed"].Get(0.0) || value > device["MaxSpeed"].Get(0.0);
        panel.Property(VQWP_COLOURS, outside ? 255 : 0);
    }
    const CVQVar unit = params["TemperatureUnit"];
    // The last argument is the value this radio stores. Both radios share the node: 0 selects
    // rates, 1 selects times, and the masks above follow on the next build.
    panel.Add(VQW_KIND_RADIO, nullptr, &unit, 0, -1, 0);
    panel.NoCommand();
    panel.Label("Time (s)");
    for (const char* time : {"HeatingTime", "CoolingTime"}) {
        params[time].SetDefault(10);
        Edit(panel, params[time], timeWord);
        panel.Size(5);
    }
    panel.Add(VQW_KIND_RADIO, nullptr, &unit, 0, -1, 1);
    panel.NoCommand();
    panel.Close();
    panel.Separator();
    panel.Grid(914, 0, 2);
    panel.Label("Stabilization Time (s)");
    params["HoldingTime"].SetDefault(10);
    Edit(panel, params["HoldingTime"]);
    panel.Close();
    panel.Separator();
    panel.Grid(922, 0, 2);
    panel.Label("Always hold temperature");
    const CVQVar hold = params["AlwaysHold"];
    panel.Add(VQW_KIND_CHECK, nullptr, &hold, 0, 1);
    panel.NoCommand();
    panel.Close();
    panel.Separator();
    panel.Grid(929, 0, 3);
    panel.Label("LNP Pump");
    const CVQVar pump = params["LN2Pump"];
    panel.Add(VQW_KIND_RADIO, "Auto", &pump, 0, -1, 0);
    // Unlike the unit's radios, these also run a command besides storing 0 or 1 in "LN2Pump".
    panel.Bind(CVQStage::Oper, VQI_PUMP_AUTO, 0, Command(VQI_PUMP_AUTO));
    panel.Add(VQW_KIND_RADIO, "Maximum", &pump, 0, -1, 1);
    panel.Bind(CVQStage::Oper, VQI_PUMP_MAX, 0, Command(VQI_PUMP_MAX));
    panel.Close();
    const int32_t flags = stage.Root()->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // The application flag adds the disabled bit 0x100 to the path fields. The chooser buttons
    // beside them do not get it.
    const uint32_t l = (flags & 0x2000000) ? 0x101 : 1;
    const struct {
        bool shown;
        int32_t first, second;
        const char* label;
        const char* node;
        const char* tip;
        int32_t oper;
    } paths[] = {{static_cast<int32_t>(params["HideSearchScript"]) == 0, 939, 944, "Linkam script", "LinkamScript",
                  "Load Linkam script", VQI_LOAD_LINKAM_SCRIPT},
                 {true, 951, 956, "Data Path", "SavePath", "Set data path", VQI_LOAD_SAVE_PATH}};
    for (const auto& p : paths) {
        if (!p.shown) continue;
        panel.Separator();
        panel.Grid(p.first, 0, 2);
        panel.Label(p.label);
        panel.Label("");
        panel.Close();
        panel.Grid(p.second, 0, 2);
        Edit(panel, params[p.node], l | kField, 8);
        Image(panel, "OPEN_FILE", p.tip, p.oper);
        panel.Close();
    }
    // Ends the body opened after the header; the header's own group was ended by ClosePanelHeader.
    panel.Close();
}

void RampFrame(CVQPanelWriter& panel, CVQStage& stage, CVQStatus* ctx) {
    const CVQVar device = stage.Device(ctx), params = stage.Params(ctx);
    const CVQVar frame = Frame(panel, "LinkamRamps", "Temperature ramps", 0x100400, 0x10400, 0x108000);
    panel.Open();
    TitleExpander(panel, frame, ctx);
    panel.Close();
    panel.Open();
    panel.Grid(965, 0x40000005, 100);
    Image(panel, "Run", "Run Script", VQI_START_SCRIPT, 0x80040);
    // This also ends the group of the grid above, so that grid has no Close of its own.
    ClosePanelHeader(panel, frame, 969, {0x40000000, 0x80000, 0x80000, 0x80000}, ctx);
    std::error_code ignored;
    const std::u16string script = params["LinkamScript"].GetWString().c_str();
    // The error_code overload makes a file system error count as a missing script instead of
    // throwing out of the panel's build.
    if (script.empty() || !std::filesystem::exists(kestrola::os::mapPath(script), ignored)) {
        panel.Label("Set linkam script path first");
        // The early return must still end the body group, or the groups that follow would nest
        // inside it.
        panel.Close();
        return;
    }
    // Seven cells to a row: the number, five values and the active box.
    panel.Grid(975, 0, 7);
    panel.Label("#");
    panel.Add(VQW_KIND_SMALL_LABEL, "From", nullptr, 0, 0, 0, nullptr, "From (\xB0""C)");
    panel.Add(VQW_KIND_SMALL_LABEL, "To", nullptr, 0, 0, 0, nullptr, "To (\xB0""C)");
    const int32_t u = params["TemperatureUnit"];
    if (u == 1) panel.Add(VQW_KIND_SMALL_LABEL, "Time", nullptr, 0, 0, 0, nullptr, "Time (s)");
    if (u == 0) panel.Add(VQW_KIND_SMALL_LABEL, "Rate", nullptr, 0, 0, 0, nullptr, "Rate (\xB0""C/min)");
    panel.Add(VQW_KIND_SMALL_LABEL, "Step", nullptr, 0, 0, 0, nullptr, "Step(\xB0""C)");
    panel.Add(VQW_KIND_SMALL_LABEL, "Hold", nullptr, 0, 0, 0, nullptr, "Hold(s)");
    panel.Label("");
    params["RampSize"].SetDefault(1);
    // Only the number of rows shown is clamped; the stored count stays. A stored 40 shows 16 rows
    // and a stored 0 shows one.
    const int32_t rows = std::clamp(static_cast<int32_t>(params["RampSize"]), 1, 16);
    char tip[64];
    std::snprintf(tip, sizeof tip, "Temperature range (%g to %g \xB0""C)", device["MinTemp"].Get(0.0),
                  device["MaxTemp"].Get(0.0));
    for (int32_t r = 0; r < rows; ++r) {
        // The number shown counts from 1, while the buttons inside its pop-up carry the row index
        // from 0: "Remove" under the link "3" sends 2.
        panel.Add(VQW_KIND_LINK, std::to_string(r + 1).c_str());
        panel.NoCommand();
        panel.Open();
        panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 1);
        panel.Open();
        Button(panel, "Remove", VQI_REMOVE, r);
        Button(panel, "Insert", VQI_INSERT, r);
        panel.Close();
        panel.Close();
        const int32_t active = params["RampActive"][r];
        // An inactive row (0) gives 0x8000100, disabled; an active one (1) gives 0x8000000. Only
        // bit 0 counts, the bit that the row's check box toggles.
        const uint32_t d = (~(static_cast<uint32_t>(active) << 8) & kDisabled) | kField;
        for (const char* column : {"RampFrom", "RampTo"}) {
            params[column][r].SetDefault(0.0);
            Edit(panel, params[column][r], d, 5, tip);
            panel.Size(4);
            // Out of range is only marked, not corrected: with limits of -100 to 100, 150 gets 255
            // while -100 itself gets 0.
            panel.Property(VQWP_COLOURS, IsInTemperatureRange(ctx, params[column][r].Get(0.0)) ? 0 : 255);
        }
        for (const char* column : {"RampTimeSpeed", "RampStep", "RampHoldTime"}) {
            params[column][r].SetDefault(0.0);
            Edit(panel, params[column][r], d, 5);
            panel.Size(4);
        }
        const CVQVar check = params["RampActive"][r];
        panel.Add(VQW_KIND_CHECK, nullptr, &check, 0, 1);
        panel.NoCommand();
    }
    panel.Close();
    panel.Separator();
    panel.Grid(1012, 0, 2);
    for (const auto& [text, node] : {std::pair{"Spectrum acq", "RampSpectrum"}, std::pair{"Video acq", "RampVideo"}}) {
        const CVQVar box = params[node];
        panel.Add(VQW_KIND_CHECK, text, &box, 0, 1);
        panel.NoCommand();
    }
    panel.Close();
    panel.Close();
}

}  // namespace

int32_t BuildLinkamPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    // The hook passes untyped words, so this function must be registered with a CVQStage as its
    // object and be called with the widget interface in the second argument; neither cast is
    // checked.
    auto& stage = *static_cast<CVQStage*>(object);
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, stage.Key(), object);
    // This frame has to be built first: it writes the default temperature limits that the ramp
    // table reads for its tip and its marks. In a new configuration the table would otherwise show
    // a range of 0 to 0.
    LinkamFrame(panel, stage, ctx);
    RampFrame(panel, stage, ctx);
    return 0;
}

int32_t BuildLinkamConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& stage = *static_cast<CVQStage*>(object);
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, stage.Key(), object);
    const CVQVar device = stage.Device(ctx);
    const CVQVar frame = Frame(panel, "Linkam", "Linkam", 0x180400, 0x10400, 0x188000);
    panel.Open();
    const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &frame, left ? 0x80005 : 0x80004, 0, 0, "Plus");
    panel.Close();
    panel.Open();
    panel.Grid(1035, 0, 2);
    // Offers COM1 to COM8. The stored value counts from 0, so 2 means COM3.
    PortCombo(panel, device["Port"], 8);
    panel.Label("Param");
    device["PortParam"].SetDefault("19200,n,8,1");
    Edit(panel, device["PortParam"]);
    panel.Label("TimeOut (ms)");
    // This default and the delay of 200 below equal the values the link code uses for missing
    // nodes, so the link behaves the same whether or not this page was ever opened. Change them in
    // both places.
    device["PortTimeOut"].SetDefault(7000);
    Edit(panel, device["PortTimeOut"]);
    panel.Label("Delay (ms)");
    device["ComDelay"].SetDefault(200);
    Edit(panel, device["ComDelay"]);
    panel.Label("Min rate (\xB0""C/min)");
    // A real here and an integer for the maximum below: the fields follow the kinds of their
    // nodes, so the minimum takes fractions and a new maximum is a whole number.
    device["MinSpeed"].SetDefault(0.1);
    Edit(panel, device["MinSpeed"]);
    panel.Label("Max rate (\xB0""C/min)");
    device["MaxSpeed"].SetDefault(20);
    Edit(panel, device["MaxSpeed"]);
    // The boxes toggle bit 0, so "Emul" goes between 0 and 1, the two values InitCommunication
    // compares with.
    for (const auto& [label, node] : {std::pair{"Emulation", "Emul"}, std::pair{"Trace debug", "TraceDebug"}}) {
        panel.Label(label);
        const CVQVar box = device[node];
        panel.Add(VQW_KIND_CHECK, nullptr, &box, 0, 1);
        panel.NoCommand();
    }
    panel.Close();
    panel.Close();
    return 0;
}
