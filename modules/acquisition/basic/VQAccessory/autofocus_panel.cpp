// The autofocus panel on the acquisition tab: the measure, the offset, the
// Z range and step, the spectral options, the reflection monitor and the
// graph of the last focus curve.

#include <string>

#include "accessory.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widger.h"

namespace {

// Builds the autofocus panel afresh from the stored parameters. It first sets defaults, then works
// out which measure is chosen, as that decides which rows appear and which are greyed, and writes
// header, body and curve graph in this order. The edits and boxes are bound to the parameter nodes
// that the focus run reads, while the start and AGC buttons call the autofocus object. Each Open
// or Grid needs its own Close, also on the branches that depend on layout.
constexpr uint32_t kField = 0x8000000;
constexpr uint32_t kGrey = 0x100;
constexpr const char* kOper = "&CVQAutofocus::Oper,GetParam_(),GetParam_()";
constexpr const char* kAgc = "&CVQAutofocus::AGC,GetParam_(-1),GetParam_()";

// Bit 18 of the skin's mode word.
constexpr int32_t kCompactLayout = 0x40000;

void StartButton(CVQPanelWriter& panel) {
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80090, 0, 0, "Run", "Start autofocus");
    panel.Bind(CVQAutofocus::Oper, 0, 0, kOper);
}

// A width of 0 leaves the size of the field as the writer made it.
void Edit(CVQPanelWriter& panel, const CVQVar& node, uint32_t flags, int32_t width = 0) {
    panel.Add(VQW_KIND_EDIT, nullptr, &node, flags);
    panel.NoCommand();
    if (width) panel.Size(width);
}

}  // namespace

int32_t BuildAutofocusPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, g_Accessory.Key(), object);
    const CVQVar params = ParamRoot(ctx)["Params"]["VQAccessory"];
    const CVQVar widgets = CurrentRoot(ctx)["Widgets"]["VQAccessory"];
    // The defaults come before the nodes are read or bound below, so a first build already shows
    // usable values.
    widgets["AutoFocus"].SetDefault(1024);
    widgets["Profile"].SetDefault(0x80400);
    params["OffsetAF"].SetDefault(0.0);
    params["From"].SetDefault(-10.0);
    params["To"].SetDefault(10.0);
    params["Step"].SetDefault(1.0);
    params["Unit"]["SpFrom"].SetDefault(-40);
    params["Unit"]["SpTo"].SetDefault(10);
    params["Expo"].SetDefault(0.3);
    params["ReadDiode"].SetDefault(0);

    const CVQVar config = ConfigRoot(ctx);
    const int32_t s = config["Hardware"]["Selectors"]["Accessory"].Get(-1);
    const int32_t skip = config["Hardware"]["Motors"]["Accessory"][static_cast<int32_t>(config["Common"]["MotorPos"][s][0])]["Skip"];
    const int32_t bit4 = (skip & 0x10) ? 1 : 0;
    const bool topography = FindTopography(ctx) != 0;
    // The kind the rows are laid out for: 0 reflection, 1 spectral, 2 video, 3 without own Z
    // limits. It follows the decoding in Run, so Mode 3 without the skip bit gives 1; the first
    // surface entry is shown as 3.
    int32_t v = 0;
    if (topography) {
        const int32_t mode = params["Mode"];
        v = mode > 1 ? mode - 2 + bit4 : mode == 1 ? 1 : 3;
    } else {
        v = static_cast<int32_t>(params["Type"]) + bit4;
    }

    // Header: the frame with its fold box and the start button; the compact
    // layout has a picture for a header and the start button in the rows.
    const int32_t skin = CVQPanelWriter::SkinMode(ctx);
    const bool compact = (skin & kCompactLayout) != 0;
    const bool leftExpander = (skin & VQ_SKIN_LEFT_EXPANDERS) != 0;
    const bool noPicture = (skin & VQ_SKIN_NO_HEADER_PICTURE) != 0;
    const CVQVar frame = widgets["AutoFocus"];
    // Three bits of the stored state are kept for the frame; other stored bits do not reach its
    // flags.
    const uint32_t frameFlags = (static_cast<uint32_t>(static_cast<int32_t>(frame)) & 0x10010400) | 0x8000;
    if (compact) {
        // A picture for a header, bound to no state: without a fold box
        // nothing could unfold it.
        panel.Add(VQW_KIND_FRAME, nullptr, nullptr, 0, 1, 0, "AFSmall");
    } else {
        panel.SetCurrentFrame("AutoFocus");
        panel.Add(VQW_KIND_FRAME, "AutoFocus", &frame, frameFlags, 1);
        panel.Open();
        if (!leftExpander) panel.Add(VQW_KIND_COLLAPSE, nullptr, &frame, 0x80004, 0, 0, "Plus");
        panel.Close();
        panel.Open();
        panel.Grid(405, 1073741829, 100);
        StartButton(panel);
        if (leftExpander && !noPicture) panel.Grid(408, 1073741824, 100);
        if (leftExpander) panel.Add(VQW_KIND_COLLAPSE, nullptr, &frame, 0x80000, 0, 0, "Plus");
        if (!noPicture) panel.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "Cutb");
        // Closes the inner grid opened above under the same condition; the two tests have to
        // change together.
        if (leftExpander && !noPicture) panel.Close();
        panel.Close();
        panel.Close();
    }

    // The body: the measure and the offset, then one grid for the Z range
    // with the spectral options in its rows.
    panel.Open();
    panel.Grid(413, 0, 3);
    panel.Label("Type", 0x200000);
    // The combo writes to Mode with a topography and to Type without one, the same choice Run
    // makes when it reads them.
    const CVQVar chosen = params[topography ? "Mode" : "Type"];
    panel.Add(VQW_KIND_COMBO, nullptr, &chosen, 0x8000001);
    panel.NoCommand();
    panel.Open();
    // The entries only store their index into the combo's node.
    const auto entry = [&panel](const char* text) {
        panel.Add(VQW_KIND_MENU_ENTRY, text);
        panel.NoCommand();
    };
    // The order of the entries is a contract with Run, as the stored number is the position in the
    // list. The two surface entries push the others up by 2, and a missing reflection entry moves
    // them down by 1.
    if (topography) {
        entry("Surface (Focura)");
        entry("Surface + Spectral");
    }
    if (!bit4) entry("Reflection");
    entry("Spectral");
    entry("Video");
    // "Build" while the Z stage in use offers the piezo focus as a choice
    // that is not skipped.
    const int32_t z = config["Hardware"]["Selectors"]["StageZ"].Get(-1);
    const CVQVar zRecord = config["Hardware"]["Motors"]["StageZ"][static_cast<int32_t>(config["Common"]["MotorPos"][z][0])];
    const int32_t zSkip = zRecord["Skip"];
    // A shift by 32 or more is undefined, so choices from index 32 on are never taken as skipped.
    // One match is enough, as the entry may appear once.
    for (int32_t k = zRecord["Names"].GetSize() - 1; k >= 0; --k)
        if (static_cast<int32_t>(zRecord["Values"][k]) == static_cast<int32_t>(GetHash("VQPifoc")) &&
            !(k < 32 && (zSkip & (1 << k)))) {
            entry("Build");
            break;
        }
    panel.Close();
    if (compact)
        StartButton(panel);
    else
        panel.Label("");
    panel.Label("Offset");
    Edit(panel, params["OffsetAF"], kField);
    panel.Label("");
    panel.Close();

    panel.Grid(471, 0, 5);
    // The controller search and the first surface entry show the Z limits greyed.
    const uint32_t grey = v == 3 ? kGrey : 0;
    panel.Label("Z limits&&step", 0x200000 | grey);
    Edit(panel, params["From"], kField | 1 | grey, 5);
    Edit(panel, params["To"], kField | 1 | grey, 5);
    Edit(panel, params["Step"], kField | grey, 4);
    panel.Label("");

    if (v == 1) {
        // The range fields are greyed until bit 1 of SpMode is set, the bit SpectralMeasure tests
        // before it uses them.
        const uint32_t h = (static_cast<int32_t>(params["SpMode"]) & 1) ? 0 : kGrey;
        panel.Grid(479, 1073741824, 100);
        panel.Label("Range", h + 2);
        const CVQVar info = CurrentRoot(ctx)["Info"];
        const std::string unit = info["NameBUnits()"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
        panel.Label(unit.c_str(), h + 2);
        panel.Close();
        Edit(panel, params["Unit"]["SpFrom"], h | kField, 5);
        Edit(panel, params["Unit"]["SpTo"], h | kField, 5);
        const CVQVar spMode = params["SpMode"];
        panel.Add(VQW_KIND_CHECK, nullptr, &spMode, 0, 1);
        panel.NoCommand();
        panel.Label("");
        panel.Label("Acq. time (s)");
        Edit(panel, params["Expo"], kField, 5);
        panel.Label("Base");
        // Both boxes share the SpMode node and differ in the bit they stand for: 1 for the range,
        // 2 for the base.
        panel.Add(VQW_KIND_CHECK, nullptr, &spMode, 0, 2);
        panel.NoCommand();
    }
    panel.Close();

    // The same module bit as in the idle hook, so the monitor is offered only where the hook would
    // read.
    if ((static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2) && v == 0) {
        panel.Grid(487, 0, 3);
        panel.Label("Reflection", 0x200000);
        panel.Grid(490, 1073741825, 100);
        const CVQVar read = params["ReadDiode"];
        panel.Add(VQW_KIND_CHECK, "", &read, 0, 1);
        panel.NoCommand();
        panel.Property(2, 2048);
        Edit(panel, params["Reflect"], 0x18000000 | (static_cast<int32_t>(read) == 0 ? kGrey : 0), 5);
        panel.Label("% ");
        panel.Add(VQW_KIND_BUTTON, "AGC");
        panel.Bind(CVQAutofocus::AGC, -1, 0, kAgc);
        panel.Close();
        panel.Close();
    } else {
        // With the box out of sight the monitor is switched off too, or the idle hook would go on
        // reading with no way to stop it here.
        params["ReadDiode"] = 0;
    }

    // The focus curve, inside the body.
    const CVQVar profile = widgets["Profile"];
    panel.SetCurrentFrame("Profile");
    panel.Add(VQW_KIND_FRAME, "Profile", &profile,
              (static_cast<uint32_t>(static_cast<int32_t>(profile)) & 0x10010400) | 0x88000, 1);
    panel.Open();
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &profile, leftExpander ? 0x80005 : 0x80004, 0, 0, "Plus");
    panel.Close();
    panel.Open();
    const CVQVar area = CurrentRoot(ctx)["Areas"]["AFProfile"];
    // An existing area only gains bit 4096, which the default style 61456 already contains; its
    // other settings stay.
    if (area["Style"].Exists()) area["Style"] = static_cast<int32_t>(area["Style"]) | 4096;
    // The missing Type marks an area not set up yet, so cursor and tools are assigned once and
    // later choices survive a rebuild.
    if (!area["Type"].Exists()) {
        const auto cursor = static_cast<int32_t>(GetHash("AfProfile"));
        area["Type"] = "AFProfile";
        area["Style"].SetDefault(61456);
        area["Cursor"].SetDefault(cursor);
        CurrentRoot(ctx)["Cursors"]["AfProfile"]["ActIndex"].SetDefault(4);
        area["CursorTool"].SetDefault(cursor);
        area["ActTool"].SetDefault(cursor);
    }
    panel.Add(VQW_KIND_AREA, "AFProfile", &area, 3);
    panel.Size(0, 14);
    panel.Close();
    panel.Close();
    return 0;
}
