// The multi-channel video's panels: the channel table in the video part of
// the layout ("VideoA"), the start button of the acquisition tool bar
// ("AcqTopBarA") and the main tab of the channel images ("MainTab").

#include "illuminator.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widger.h"

namespace {

// At this count the "Add" button is greyed. kPalette also has six colours, so a table filled by
// "Add" up to here can give each channel its own.
constexpr int32_t kMostChannels = 6;

// The switch is the check box of the configuration page, kept with the parameters and not with the
// device; a value other than 1 counts as off.
bool Enabled(const CVQInstrument& self, const CVQStatus* ctx) {
    return static_cast<int32_t>(ParamRoot(ctx)["Params"][self.Key()]["EnableMultiChannelVideo"]) == 1;
}

// The "Images" area, made ready for the channel images.
CVQVar ImagesArea(const CVQStatus* ctx) {
    const CVQVar current = CurrentRoot(ctx);
    const CVQVar area = current["Areas"]["Images"];
    // An existing style only gains bits: 0x5 becomes 0x0A800005. A missing one is left to the
    // default below, which also carries the low bit.
    if (area["Style"].Exists()) area["Style"] |= 0x0A800000;
    // A missing "Type" marks an area not yet set up. One that has it keeps its cursor and tools,
    // so calling this on each build does not undo the user's choices.
    if (!area["Type"].Exists()) {
        area["Type"] = "Images";
        area["Style"].SetDefault(0x0A800001);
        area["Cursor"].SetDefault(static_cast<int32_t>(GetHash("Probe")));
        current["Cursors"]["Probe"]["ActIndex"].SetDefault(0);
        area["CursorTool"].SetDefault(static_cast<int32_t>(GetHash("Point")));
        area["ActTool"].SetDefault(static_cast<int32_t>(GetHash("Point")));
    }
    return area;
}

// These texts go to Bind() beside the function and its parameters and name the same operation, so
// a change to one must be made in the other.
const char* const kDelete = "&CVQInstrument::Oper,GetParam_(DEF_OP_CHANNEL_DEL),GetParam_(i)";
const char* const kAdd = "&CVQInstrument::Oper,GetParam_(DEF_OP_CHANNEL_ADD),GetParam_(0)";
const char* const kStart = "&CVQInstrument::Oper,GetParam_(START_COLORED_VIDEO_ACQ),GetParam_(0)";

}  // namespace

// Shows the button only with the video enabled and at least one channel in the table. A press
// reaches Oper(), which runs the acquisition within that call.
int32_t BuildStartButton(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQInstrument*>(object);
    if (self.Imaging(ctx)["IlluminatorIDs"].GetSize() == 0 || !Enabled(self, ctx)) return 0;
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, self.Key(), object);
    IVQRoot* root = self.Root();
    // With zero for both the bits to set and the bits to clear, the call only reads the state.
    const int32_t first = root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const int32_t second = root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const bool greyed = (first & 0x20) || (second & 0x2);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, greyed ? 0x110 : 0x10, 0, 0, "CVQVID",
              "Start multi-channel video image acquisition");
    panel.Bind(CVQInstrument::Oper, START_COLORED_VIDEO_ACQ, 0, kStart);
    return 0;
}

// Builds the channel table. The combo and colour list of a row write directly to entry i of
// "IlluminatorIDs" and "Color"; adding and deleting go through Oper(), which changes both lists
// together so that they stay parallel.
int32_t BuildMultiChannelPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQInstrument*>(object);
    const CVQVar config = ConfigRoot(ctx);
    const int32_t s = config["Hardware"]["Selectors"]["VideoIlluminator"].Get(-1);
    const int32_t k = config["Common"]["MotorPos"][s][0];
    // The selector leads through "MotorPos" to the motor record in use. A record without a "Mode"
    // reads as 1, so its bit 0 hides the panel just as a set one does; 0x100090 shows it.
    if (config["Hardware"]["Motors"]["VideoIlluminator"][k]["Mode"].Get(1) & 1) return 0;
    if (!Enabled(self, ctx)) return 0;
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, self.Key(), object);
    const CVQVar positions = self.Motor(ctx, "VideoIlluminator");
    const auto skip = static_cast<uint32_t>(static_cast<int32_t>(positions["Skip"]));
    // AcquireMultiChannelImage() sets "started" for the length of its run. The flag 0x100 then
    // greys the rows and the "Add" button, so the table is not edited while the run reads it.
    const uint32_t g = static_cast<int32_t>(self.Locals(ctx)["Imaging"]["started"]) != 0 ? 0x100 : 0;
    const CVQVar imaging = self.Imaging(ctx);

    panel.SetCurrentFrame("Illuminator");
    const CVQVar frame = panel.WidgetState("Illuminator");
    frame.SetDefault(0x180400);
    const auto f = static_cast<uint32_t>(static_cast<int32_t>(frame));
    panel.Add(VQW_KIND_FRAME, "Multi-channel image", &frame, (f & 0x10400) | 0x188000, 1);
    panel.Open();
    const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &frame, left ? 0x80005 : 0x80004, 0, 0, "Plus");
    panel.Close();
    panel.Open();
    panel.Identity(445);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    panel.Open();
    const int32_t n = imaging["IlluminatorIDs"].GetSize();
    if (n > 0) {
        panel.Add(VQW_KIND_SMALL_LABEL, "Filter", nullptr, g | 1);
        panel.Add(VQW_KIND_SMALL_LABEL, "Color", nullptr, g);
        // Fills the header cell above the delete buttons, which keeps the rows aligned in the grid
        // of three columns.
        panel.Label("");
    }
    const int32_t count = positions["Names"].GetSize();
    for (int32_t i = 0; i < n; ++i) {
        const CVQVar id = imaging["IlluminatorIDs"][i];
        panel.Add(VQW_KIND_COMBO, nullptr, &id, g | 0x8000001, -1);
        panel.NoCommand();
        panel.Open();
        for (int32_t j = 0; j < count; ++j) {
            // Skipped positions get no item, so the combo stores an index among the offered
            // positions. PositionOfItem() must filter in the same way to turn it back: with "Skip"
            // 0x2, item 1 is position 2. "Skip" has 32 bits, so positions from 32 on are always
            // offered, and the test on j also prevents a shift past the word's width.
            if (j < 32 && (skip & (1u << j))) continue;
            const CVQString name = positions["Names"][j].GetString();
            panel.Label(name.c_str());
        }
        panel.Close();
        const CVQVar colour = imaging["Color"][i];
        panel.Add(VQW_KIND_COLOUR_LIST, nullptr, &colour, g);
        panel.NoCommand();
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, g ? 0x100 : 0, 0, 0, "DEL", "Delete");
        // The row index is fixed when the panel is built. A delete moves the later rows up, so
        // their buttons fit the table again only after a rebuild.
        panel.Bind(CVQInstrument::Oper, DEF_OP_CHANNEL_DEL, i, kDelete);
        panel.Size(2);
    }
    panel.Close();
    const uint32_t addFlags = (g || n >= kMostChannels) ? 0x101 : 1;
    if (n > 0) {
        panel.Grid(477, 0, 5);
        // Three empty cells push "Add" into the fourth of the five columns.
        for (int i = 0; i < 3; ++i) panel.Label("", 1);
        panel.Add(VQW_KIND_BUTTON, "Add", nullptr, addFlags);
        panel.Bind(CVQInstrument::Oper, DEF_OP_CHANNEL_ADD, 0, kAdd);
        panel.Close();
        panel.Grid(484, 0, 2);
        panel.Label("Stabilization time (s)");
        const CVQVar settle = imaging["StabilizationTime"];
        // The acquisition reads a missing time as 0 and would not wait, so the 3 seconds take
        // effect through this write.
        settle.SetDefault(3.0);
        panel.Add(VQW_KIND_EDIT, nullptr, &settle, 0x8000000);
        panel.NoCommand();
        panel.Close();
    } else {
        panel.Add(VQW_KIND_BUTTON, "Add a video channel", nullptr, addFlags);
        panel.Bind(CVQInstrument::Oper, DEF_OP_CHANNEL_ADD, 0, kAdd);
    }
    // The area appears in one place: here, or in the tab once BuildImagesTab() has set
    // "ShowMainTab".
    if (static_cast<int32_t>(self.Locals(ctx)["ShowMainTab"]) == 0) {
        const CVQVar area = ImagesArea(ctx);
        panel.Add(VQW_KIND_AREA, "Images", &area, 0x10003);
    }
    panel.Close();
    return 0;
}

// Adds the tab only while the "Images" area holds data. Both outcomes record the state for others:
// "ShowMainTab" for the channel panel, and m_nMainTab for the acquisition, which brings the tab
// forward when the index is above -1.
int32_t BuildImagesTab(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQInstrument*>(object);
    const CVQVar area = CurrentRoot(ctx)["Areas"]["Images"];
    if (!area.Exists() || area["Datas"].GetSize() == 0) {
        self.Locals(ctx)["ShowMainTab"] = 0;
        self.m_nMainTab = -1;
        return 0;
    }
    self.Locals(ctx)["ShowMainTab"] = 1;
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, self.Key(), object);
    // The count is read before the grid is added, so it equals the index the new tab will have;
    // read after it, it would be one too high.
    self.m_nMainTab = panel.Property(VQWP_GROUP_CHILD_COUNT, 0, 0);
    panel.Identity(248);
    panel.Add(VQW_KIND_GRID, "Images", nullptr, 0, 1, 0);
    panel.Open();
    const CVQVar prepared = ImagesArea(ctx);
    panel.Add(VQW_KIND_AREA, "Images", &prepared, 3);
    panel.Close();
    return 0;
}
