// Declarative tools of the graph areas: the copy options sub-menu, the Z
// depth and stack block, the display-mode menu, the mouse-window menu with
// its cursor tools, the palette, line-style and smoothing choosers and the
// scale bar, colour bar and background blocks.

#include "modules/common/basic/VQApplicator/area_tools.h"

#include <string>

#include "modules/common/basic/VQApplicator/hooks.h"
#include "modules/common/basic/VQApplicator/panels.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"

namespace {

// Declares the menus and tool blocks that change how a graph area looks and which cursor it uses.
// The builders write controls to a panel in order, and most controls edit bit fields of the area's
// nodes directly, so one word such as "Style" is shared by many of them. The enabled state of a
// control comes from values read while the panel is built. BuildAreaMenu assembles the mouse menu
// from the smaller choosers, and SetCursor carries out its cursor choices. Open and Close calls
// must stay paired throughout.
const char kOper17[] = "&CVQDataManager::Oper,GetParam_(17),GetParam_()";

// Gives 0 when there is no root, which BuildDepthTool treats like data without depth. The cast is
// needed because GetMatrixSize takes a pointer to a non-const node.
int32_t Planes(const CVQVar& data) {
    IVQRoot* root = ApplicatorRoot();
    int32_t planes = 0;
    if (root)
        root->GetMatrixSize(const_cast<CVQVar*>(&data), nullptr, nullptr, nullptr, nullptr,
                            &planes);
    return planes;
}

// Selecting the button puts value into the bits of node covered by mask, with no command behind
// it. Buttons with the same node and mask form one group; a mask of -1 covers the whole node.
void PictureRadio(CVQPanel& panel, const CVQVar& node, int32_t mask, int32_t value,
                  const char* image, const char* tip, uint32_t flags = 0x800) {
    panel.Add(VQW_KIND_IMAGE_BUTTON, nullptr, &node, flags, mask, value, image, tip);
    panel.NoCommand();
}

}  // namespace

void BuildCopyOptions(CVQPanel& panel, uint32_t extraFlags, CVQStatus* ctx) {
    const CVQVar params = ModuleParams(ctx);
    const CVQVar copyMode = params["CopyMode"];
    const CVQVar extra = params["ExtraMode"];
    // An area with a nonzero Module gets its copy settings disabled. "Copy to file" at the end
    // depends on extraFlags instead.
    const uint32_t moduleFlag = static_cast<int32_t>(ActiveArea(ctx)["Module"]) ? VQWF_DISABLED : 0;
    const uint32_t mode = static_cast<uint32_t>(static_cast<int32_t>(copyMode));
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    panel.Open();
    // A negative mask inverts the box: -17 is ~0x10, so "Cursors" is checked while bit 0x10 is
    // clear. "Leave white space" uses -65, which is ~0x40, in the same way.
    panel.CheckEntry("Cursors", copyMode, -17, moduleFlag, 17, 0, kOper17);
    panel.CheckEntry("Gray scale", copyMode, 0x20, moduleFlag, 17, 0, kOper17);
    panel.CheckEntry("Inverse images", copyMode, 0x10000, moduleFlag, 17, 0, kOper17);
    panel.Separator();
    // Compatibility mode rules out the transparent background; the other two backgrounds stay
    // available.
    const uint32_t compatible = (static_cast<int32_t>(extra) & 1) ? VQWF_DISABLED : 0;
    // The three backgrounds share the field 0x600 and store 0, 0x200 or 0x400 in it.
    panel.RadioEntry("White background", copyMode, 0, moduleFlag, 17, 0, kOper17, 0, 0x600);
    panel.RadioEntry("Transparent background", copyMode, 0x200, moduleFlag | compatible, 17, 0,
                     kOper17, 0, 0x600);
    panel.RadioEntry("Screen background", copyMode, 0x400, moduleFlag, 17, 0, kOper17, 0, 0x600);
    panel.CheckEntry("Compatibility mode", extra, 0x1, moduleFlag);
    panel.Separator();
    if (static_cast<int32_t>(CurrentRoot(ctx)["Info"]["AppMode"]) & 0x80) {
        // Both branches edit bit 0x40, but this one shows it inverted. The default 64 sets the
        // bit, so "Leave white space" starts unchecked.
        copyMode.SetDefault(64);
        panel.CheckEntry("Leave white space", copyMode, -65, moduleFlag, 17, 0, kOper17);
    } else {
        panel.CheckEntry("Exclude white space", copyMode, 0x40, moduleFlag, 17, 0, kOper17);
    }
    struct Field {
        const char* caption;
        int32_t mask;
        const char* node;
        double value;
        uint32_t needs;
    };
    const bool sized = (mode & 0x80000000u) != 0;
    // SizedEntry leaves a level open for the controls that belong to the entry. That is why two
    // Close calls follow the edits: one for the grid and one for the entry.
    panel.SizedEntry("Sizes (mm)", copyMode, static_cast<int32_t>(0x80000000u), moduleFlag,
                     moduleFlag);
    panel.Identity(kRowCopyOptions);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr,
              0x40000000 | moduleFlag | (sized ? 0 : VQWF_DISABLED), 100);
    panel.Open();
    for (const char* name : {"CopyX", "CopyY"}) {
        const CVQVar node = params[name];
        // Character 4 is the one after "Copy", so "CopyX" starts at 300 mm and "CopyY" at 200 mm.
        node.SetDefault(name[4] == 'X' ? 300.0 : 200.0);
        panel.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000002, 5);
        panel.NoCommand();
        panel.Property(VQWP_SIZE, 5, 0);
    }
    panel.Close();
    panel.Close();
    const Field fields[] = {{"Resolution (dpi)", 0x100000, "Resol", 100.0, 0x100000},
                            {"Text (%)", 0x40000000, "CopyZ", 100.0, 0x40000000}};
    int32_t row = kRowCopyOptions + 1;
    for (const Field& f : fields) {
        // The resolution entry also needs "Sizes (mm)" to be on, while the text entry does not.
        // Each edit row below further depends on the entry's own bit in the copy mode.
        const uint32_t entryFlags = moduleFlag | (f.mask == 0x100000 && !sized ? VQWF_DISABLED : 0);
        panel.SizedEntry(f.caption, copyMode, f.mask, entryFlags, moduleFlag);
        panel.Identity(row++);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001 | moduleFlag, 100);
        panel.Identity(row++);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr,
                  0x40000000 | moduleFlag | ((mode & f.needs) ? 0 : VQWF_DISABLED), 100);
        panel.Open();
        const CVQVar node = params[f.node];
        node.SetDefault(f.value);
        panel.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000002, 5);
        panel.NoCommand();
        panel.Property(VQWP_SIZE, 5, 0);
        panel.Close();
        panel.Close();
    }
    panel.Separator();
    panel.PlainEntry("Copy to file", extraFlags, SavePictureAsFileProc,
                     "&CVQDataManager::SavePictureAsFile,GetParam_(),GetParam_()");
    panel.Close();
}

void BuildDisplayModeMenu(CVQPanel& panel, const CVQVar& area, CVQStatus* ctx) {
    const int32_t style = area["Style"];
    const bool appWord = static_cast<int32_t>(CurrentRoot(ctx)["Info"]["AppMode"]) & 0x2000;
    panel.Property(VQWP_APP_MODE_RULE, appWord ? 0 : 1);
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 5);
    panel.Open();
    const CVQVar styleNode = area["Style"];
    for (int32_t r = 0; r < 3; ++r) {
        // With bit 0x100000 set only the first row can be used, and dim becomes 0 so that the
        // buttons leave the low two bits of the style alone.
        const bool fixedDimension = (style & 0x100000) != 0;
        const uint32_t fixed = r > 0 && fixedDimension ? VQWF_DISABLED : 0;
        const int32_t dim = fixedDimension ? 0 : 3;
        const std::string digit = std::to_string(r + 1);
        const std::string single = digit + "DSingle", multi = digit + "DMulti",
                          field = digit + "DField", scale = digit + "DScale";
        // A fixed dimension stays whichever display is chosen.
        PictureRadio(panel, styleNode, 0x50 | dim, r, single.c_str(), "Single", fixed | 0x800);
        // The low two bits hold the dimension less one, and 0x10 and 0x40 the display. In the
        // second row r is 1, so with a free dimension the mask is 0x53 and the values are 0x01 for
        // "Single", 0x11 for "Overlay" and 0x51 for "Tile".
        PictureRadio(panel, styleNode, 0x50 | dim, 0x10 | r, multi.c_str(), "Overlay",
                     fixed | 0x800);
        PictureRadio(panel, styleNode, 0x50 | dim, 0x50 | r, field.c_str(), "Tile", fixed | 0x800);
        panel.Separator(2);
        // The "Normalize" toggles all edit the same bit 0x20, so only the one in the row of the
        // current dimension is enabled. A fixed dimension uses the first row.
        const bool shown = (style & 3) == r || (r == 0 && fixedDimension);
        panel.Add(VQW_KIND_TOGGLE, nullptr, &styleNode, fixed | 0x800 | (shown ? 0 : VQWF_DISABLED),
                  0x20, 0, scale.c_str(), "Normalize");
        panel.NoCommand();
    }
    panel.Close();
    // Puts the rule back to 0, so that it does not carry over to controls added after this menu.
    panel.Property(VQWP_APP_MODE_RULE, 0);
}

// Adds one of two tools, or nothing. An image with several planes gets a depth slider; overlaid
// line graphs get two stack shifts, each with a check box.
int32_t BuildDepthTool(void*, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!widger) return 0;
    CVQPanel panel(reinterpret_cast<IVQWidger*>(widger), ctx);
    const CVQVar area = ActiveArea(ctx);
    const int32_t style = area["Style"];
    const int32_t planes = Planes(DataNode(ctx, CommandDataID(ctx)));
    const bool imageView = IsImageStyle(style);
    if (imageView && planes > 1) {
        panel.Property(VQWP_NEXT_OPTIONS, 2);
        panel.NextFlags(0x1000);
        const CVQVar depth = area["Depth"];
        // Planes count from 0, so data with 5 planes gets 4 as the slider's upper end, converted
        // to the slider's thousandths.
        panel.Add(VQW_KIND_SLIDER, nullptr, &depth, 0x8400000, 0, VQSliderMilli(planes - 1),
                  nullptr, "Z depth");
        panel.BindTo(&DataManager(), SetZProc, 0, 0,
                     "&CVQDataManager::SetZ,GetParam_(),GetParam_()");
        return 0;
    }
    // Images with a single plane end here. For line graphs, 0x40 means tiled and a clear 0x10
    // means single, so only overlaid graphs go on to the stack controls.
    if (imageView || (style & 0x40) || !(style & 0x10)) return 0;
    IVQRoot* root = ApplicatorRoot();
    const int32_t layout =
        root ? root->RootCall(VQR_GUI_INDEX, ctx, 0, 2, nullptr, nullptr, nullptr, nullptr) : 0;
    // Without a root the layout counts as 0, and so as low.
    const bool low = layout <= 1024;
    const int32_t stackMode = area["StackMode"];
    struct Row {
        const char* node;
        int32_t bit;
        const char* tip;
    };
    const Row rows[] = {{"Stack", 0x1, "Stack V shift (%)"}, {"StackH", 0x2, "Stack H shift (%)"}};
    int32_t key = kRowDepth;
    for (const Row& row : rows) {
        panel.Identity(key++);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
        panel.Open();
        panel.Property(VQWP_NEXT_OPTIONS, 2);
        const CVQVar node = area[row.node];
        // The slider runs from 0 to 100 percent in thousandths and is enabled by its bit in
        // StackMode. The check box next to it edits that bit and stays enabled, so the shift can
        // be turned on again.
        panel.Add(VQW_KIND_SLIDER, nullptr, &node,
                  0x8400000 | ((stackMode & row.bit) ? 0 : VQWF_DISABLED), 0, 100000, nullptr,
                  row.tip);
        panel.NoCommand();
        if (low) panel.Property(VQWP_SIZE, 0, 10);
        const CVQVar modeNode = area["StackMode"];
        panel.Add(VQW_KIND_CHECK, nullptr, &modeNode, 0x400000, row.bit, 0, nullptr, row.tip);
        panel.NoCommand();
        panel.Close();
    }
    return 0;
}

void BuildPaletteChooser(CVQPanel& panel, const CVQVar& area, CVQStatus*) {
    struct Choice {
        int32_t value;
        const char* image;
        const char* tip;
    };
    // The table covers all eight values of the field 0x700. Its order is only the display order,
    // because each entry carries its own value.
    static const Choice kChoices[] = {{0x000, "PalTC", "True colors"}, {0x400, "PalGR", "Gray"},
                                      {0x100, "PalFC", "Bright"},      {0x200, "PalRY", "Hot"},
                                      {0x500, "PalJT", "Jet"},         {0x700, "PalFR", "Fire"},
                                      {0x300, "PalFal", "HSV"},        {0x600, "PalAFM", "AFM"}};
    for (const Choice& c : kChoices)
        PictureRadio(panel, area["Style"], 0x700, c.value, c.image, c.tip);
}

// Bit 0x80 in the area's own LineOption makes all data share one line setting; otherwise the
// active data's node is used. The caller then edits the LineOption below the node returned here,
// not the area's.
CVQVar LineNode(const CVQVar& area) {
    if (static_cast<int32_t>(area["LineOption"]) & 0x80) return area["CommonLine"];
    return area["Datas"][static_cast<int32_t>(area["ActData"])];
}

void BuildLineStyleChooser(CVQPanel& panel, const CVQVar& area, CVQStatus*) {
    const CVQVar node = LineNode(area)["LineOption"];
    // The four styles store 0, 2, 4 or 8 in the field 0xe, so the other bits of the word,
    // including bit 0, are kept.
    PictureRadio(panel, node, 0xe, 0, "Lines", "Line");
    PictureRadio(panel, node, 0xe, 2, "Points", "Point");
    PictureRadio(panel, node, 0xe, 4, "LnPt", "Line+Point");
    PictureRadio(panel, node, 0xe, 8, "Histo", "Histogram");
}

void BuildSmoothingChooser(CVQPanel& panel, const CVQVar& area, CVQStatus*) {
    const CVQVar node = area["ImageMode"];
    // Bit 0 smooths along X and bit 1 along Y, so 3 does both. "Color mixing" uses bit 0x4 of the
    // same word.
    PictureRadio(panel, node, 0x3, 0, "Smth0", "No smoothed");
    PictureRadio(panel, node, 0x3, 1, "SmthX", "X smoothed");
    PictureRadio(panel, node, 0x3, 2, "SmthY", "Y smoothed");
    PictureRadio(panel, node, 0x3, 3, "Smth2", "Smoothed");
}

// Records the choice in two places: the mouse area, and the shared entry for this kind of cursor.
// The tool is not an argument but is read from the area's ActTool, which must therefore hold the
// new tool before the call.
int32_t CVQDataManager::SetCursor(int32_t kind, int32_t index, CVQStatus* ctx) {
    const CVQVar area = MouseArea(ctx);
    const int32_t tool = area["ActTool"];
    area["Cursor"] = kind;
    area["CursorTool"] = tool;
    const CVQVar cursor = CurrentRoot(ctx)["Cursors"][kind];
    cursor["ActIndex"] = index;
    cursor["ActTool"] = tool;
    return 0;
}

// The object is the data manager that Attach registered with the hook. The style is read once, so
// the whole menu is built from one state. Areas with bit 0x8000 get only "Init scales" in place of
// the rescale and cursor entries, and no colour list.
int32_t BuildAreaMenu(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!widger) return 0;
    CVQDataManager& dm = *static_cast<CVQDataManager*>(object);
    CVQPanel panel(reinterpret_cast<IVQWidger*>(widger), ctx);
    const CVQVar area = MouseArea(ctx);
    const int32_t s = area["Style"];
    panel.Separator();
    if (!(s & 0x8000)) {
        panel.ImageEntry(
            "Rescale", "NormaMenu", 97,
            "&CVQDataManager::Oper,GetParam_(VQI_DM_INITIALIZE_MOUSE_WINDOW),GetParam_()");
        panel.ImageEntry(
            "Initialize cursor", "CursorMenu", 96,
            "&CVQDataManager::Oper,GetParam_(VQI_DM_INITIALIZE_MOUSE_CURSOR),GetParam_()");
        if (s & 0x400000) {
            const bool map =
                static_cast<int32_t>(area["Cursor"]) == static_cast<int32_t>(GetHash("Map"));
            panel.PlainEntry("Initialize RGB cursors", map ? 0 : VQWF_DISABLED, 92, 0,
                             "&CVQDataManager::Oper,GetParam_(VQI_DM_INIT_RGB),GetParam_()");
        }
        if (s & 0x200000) {
            panel.PlainEntry("Cursor", 0x4800, -1, 0, nullptr);
            panel.Open();
            panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
            panel.Open();
            struct Tool {
                const char* key;
                const char* image;
                const char* tip;
                int32_t kind;
                int32_t index;
                const char* command;
                bool offered;
            };
            const int32_t map = static_cast<int32_t>(GetHash("Map"));
            const int32_t probe = static_cast<int32_t>(GetHash("Probe"));
            const int32_t spectr = static_cast<int32_t>(0x6B65E2E7u);
            const int32_t integ = static_cast<int32_t>(GetHash("Integ"));
            // The colour cursors need bit 0x400000 and a dimension field of 0. The line tools need
            // the field at 0 as well, but that bit clear, so the two groups are not offered
            // together.
            const bool rgb = (s & 0x400000) && !(s & 3);
            const bool probeTools = (s & 0x800000) && (s & 0x200000);
            // In each entry the kind and index must match the command text, which names the same
            // call. "Integral" is offered in every case, so the list cannot be empty.
            const Tool tools[] = {
                {"Red", "Red", "Red map cursor", map, 64,
                 "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Map\")),GetParam_(64)", rgb},
                {"Green", "Green", "Green map cursor", map, 65,
                 "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Map\")),GetParam_(65)", rgb},
                {"Blue", "Blue", "Blue map cursor", map, 66,
                 "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Map\")),GetParam_(66)", rgb},
                {"Point", "Line", "Line spectrum cursor", probe, 0,
                 "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Probe\")),GetParam_(VQI_CURSOR_"
                 "POINT)",
                 probeTools},
                {"Rect", "Double", "Double line spectrum cursor", probe, 1,
                 "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Probe\")),GetParam_(VQI_CURSOR_"
                 "RECT)",
                 probeTools},
                {"Line", "Line", "Line cursor", spectr, 4,
                 "&CVQDataManager::SetCursor,GetParam_(0x6B65E2E7),GetParam_(VQI_CURSOR_LINE)",
                 !(s & 0x400003)},
                {"Double", "Double", "Double line cursor", spectr, 3,
                 "&CVQDataManager::SetCursor,GetParam_(0x6B65E2E7),GetParam_(VQI_CURSOR_DOUBLE)",
                 !(s & 0x400003)},
                {"Point", "Point", "Point cursor", spectr, 14,
                 "&CVQDataManager::SetCursor,GetParam_(0x6B65E2E7),GetParam_(VQI_CURSOR_CENTER)",
                 !(s & 0x800003)},
                {"Int", "Int", "Integral", integ, 11,
                 "&CVQDataManager::SetCursor,GetParam_(GetHash(\"Integ\")),GetParam_(VQI_CURSOR_"
                 "INT)",
                 true},
            };
            const CVQVar actTool = area["ActTool"];
            for (const Tool& t : tools) {
                if (!t.offered) continue;
                // Both "Point" entries hash to the same key and would appear selected together.
                // They cannot meet: the probe tool needs bit 0x800000 set, and the point cursor
                // needs it clear.
                const int32_t key = static_cast<int32_t>(GetHash(t.key));
                // With no tool chosen yet, the first offered one becomes active. If the style has
                // 0x200000 but none of 0xC00003, that is "Line", with index 4. The key is stored
                // before the call because SetCursor reads ActTool, and later passes then find a
                // tool set.
                if (static_cast<int32_t>(actTool) == 0) {
                    actTool = key;
                    dm.SetCursor(t.kind, t.index, ctx);
                }
                panel.Add(VQW_KIND_IMAGE_BUTTON, nullptr, &actTool, 0, -1, key, t.image, t.tip);
                panel.BindTo(&dm, CVQDataManager::SetCursorProc, t.kind, t.index, t.command);
            }
            panel.Close();
            panel.Close();
            panel.Separator();
        }
    } else {
        panel.PlainEntry("Init scales", 0, 68, 1,
                         "&CVQDataManager::Oper,GetParam_(VQI_DM_SWAP_X),GetParam_(1)");
    }
    panel.Separator();
    panel.PlainEntry("Display mode", 0x4800, -1, 0, nullptr);
    panel.Open();
    // This builder adds its own pop-up pane, so it is not wrapped in subMenu, which would add a
    // second one.
    BuildDisplayModeMenu(panel, area, ctx);
    panel.Close();
    auto subMenu = [&](const char* caption, auto&& content) {
        panel.PlainEntry(caption, 0x4800, -1, 0, nullptr);
        panel.Open();
        panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 4);
        panel.Open();
        content();
        panel.Close();
        panel.Close();
    };
    if (IsImageStyle(s)) {
        subMenu("Palette", [&] { BuildPaletteChooser(panel, area, ctx); });
        subMenu("Color mixing", [&] {
            PictureRadio(panel, area["ImageMode"], 0x4, 0, "Super", "Mixed");
            PictureRadio(panel, area["ImageMode"], 0x4, 0x4, "Max", "Unmixed");
        });
        subMenu("Smoothing", [&] { BuildSmoothingChooser(panel, area, ctx); });
    } else {
        subMenu("Style", [&] { BuildLineStyleChooser(panel, area, ctx); });
    }
    const bool legend = static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Areas"]["AxisMode"]) & 0x2;
    panel.CheckEntry("Legend", area["Style"], 0x10000, legend ? 0 : VQWF_DISABLED);
    if (!(s & 0x8000)) {
        panel.Add(VQW_KIND_MENU_ENTRY);
        panel.NoCommand();
        panel.Open();
        panel.Identity(kRowAreaMenu);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000000, 100);
        panel.Open();
        panel.Property(VQWP_NEXT_OPTIONS, 14);
        panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000, 0, 0, "ColorMenu");
        panel.NoCommand();
        panel.Separator(2);
        panel.Close();
        panel.Identity(kRowAreaMenu);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
        panel.Open();
        // The list edits the colour of the active data only. Unlike LineNode, it does not consider
        // the common line setting.
        const CVQVar colour = area["Datas"][static_cast<int32_t>(area["ActData"])]["Color"];
        panel.Add(VQW_KIND_COLOUR_LIST, nullptr, &colour, 0x10000001);
        panel.NoCommand();
        panel.Close();
        panel.Close();
    }
    return 0;
}

void CVQBeter::BuildScaleBarOptions(CVQPanel& panel, const CVQVar& area, const CVQVar& axisWord,
                                    uint32_t rowFlag, CVQStatus*) {
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    panel.Open();
    panel.Add(VQW_KIND_CHECK, nullptr, &axisWord, rowFlag | 0x80000 | 0x800, 0x1000000);
    panel.NoCommand();
    // The pane is the pop-up button's child: a click on the button opens it.
    panel.Add(VQW_KIND_LINK, "Scale bar", nullptr, rowFlag);
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 2);
    panel.Open();
    // The corner is stored as a whole number from 0 to 3. Bit 0 is set for the two "L" pictures
    // and bit 1 for the two "T" pictures, so "LT" is 3 and "RB" is 0.
    const CVQVar corner = area["SBPos"];
    PictureRadio(panel, corner, -1, 3, "LT", nullptr);
    PictureRadio(panel, corner, -1, 2, "RT", nullptr);
    PictureRadio(panel, corner, -1, 1, "LB", nullptr);
    PictureRadio(panel, corner, -1, 0, "RB", nullptr);
    panel.Close();  // pane
    panel.Close();  // pop-up button
    panel.Close();  // row
}

void CVQBeter::BuildColorBarOptions(CVQPanel& panel, CVQStatus* ctx) {
    panel.Add(VQW_KIND_LABEL);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    panel.Open();
    const CVQVar channel = ModuleParams(ctx)["CBIndex"];
    PictureRadio(panel, channel, -1, 0, "RGB", "All colors", 0);
    const char* images[] = {"R", "G", "B"};
    const char* tips[] = {"Red color", "Green color", "Blue color"};
    // Channel 0 stands for all colours, so the single ones are stored one higher than c: "Green
    // color" has c = 1 and stores 2.
    for (int32_t c = 0; c < 3; ++c) {
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x1, 1);
        PictureRadio(panel, channel, -1, c + 1, images[c], tips[c], 0);
    }
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x1, 1);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Init", "Initialize all colors");
    panel.BindTo(this, CVQBeter::OperProc, 91, 0,
                 "&CVQBeter::Oper,GetParam_(VQI_DM_INIT_BC_ALL),GetParam_()");
    panel.Close();
    panel.Add(VQW_KIND_LABEL);
    panel.Separator();
}

// Line graphs, images with style bit 0 set and other images each keep a background of their own,
// in slots 0, 1 and 2. Switching the display therefore brings back the colours set for it.
CVQVar BackgroundNode(const CVQVar& area, int32_t style) {
    const int32_t slot = IsImageStyle(style) ? ((style & 1) ? 1 : 2) : 0;
    return area["BackPar"][slot];
}

namespace {

// Near-black backgrounds are lifted so that black axes and texts stay visible.
void LiftDarkColours(const CVQVar& background) {
    for (const char* name : {"BackColor", "AxesBack"}) {
        const CVQVar node = background[name];
        if (!node.Exists()) continue;
        const uint32_t colour = static_cast<uint32_t>(static_cast<int32_t>(node));
        // All three bytes must be 10 or less: 0x050505 becomes 0x0B0A0A, while 0x000020 stays
        // because one byte is 32. The result has a byte of 11, so it does not match this test
        // again and repeated builds leave it alone.
        if ((colour & 0xFF) <= 10 && ((colour >> 8) & 0xFF) <= 10 && ((colour >> 16) & 0xFF) <= 10)
            node = static_cast<int32_t>(10 | (10 << 8) | (11 << 16));
    }
}

}  // namespace

void CVQDataManager::BuildBackgroundOptions(CVQPanel& panel, const CVQVar& area, int32_t style,
                                            CVQStatus* ctx) {
    const CVQVar b = BackgroundNode(area, style);
    // One word serves both blocks: 0x3 and 0xc hold the gradations of the axes and the plot
    // background, and 0x40 and 0x80 turn them off. A control must touch only its own bits.
    const CVQVar dirNode = b["BackColorDir"];
    const int32_t dir = dirNode;
    // The axes background, then the plot background: each with its two
    // colours, an "on" box (the inverted off bit) and its gradation.
    struct Block {
        const char* caption;
        const char* first;
        const char* second;
        int32_t offBit;
        int32_t gradation;
        int32_t step;
        uint32_t radioFlags;
    };
    const Block blocks[] = {{"Axes", "AxesBack", "AxesBack1", 0x40, 0x3, 1, 0x1},
                            {"Background", "BackColor", "BackColor1", 0x80, 0xc, 4, 0}};
    const char* names[] = {"No", "Hor", "Ver"};
    for (const Block& block : blocks) {
        const uint32_t off = (dir & block.offBit) ? VQWF_DISABLED : 0;
        panel.Add(VQW_KIND_LABEL, block.caption, nullptr, off);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
        panel.Open();
        // Runs once per build, in the second block. It changes the stored colours of the "Video"
        // area as well as this one, before the colour lists of this block are added.
        if (block.offBit == 0x80) {
            const CVQVar video = CurrentRoot(ctx)["Areas"]["Video"];
            LiftDarkColours(BackgroundNode(video, video["Style"]));
            LiftDarkColours(b);
        }
        const CVQVar first = b[block.first], second = b[block.second];
        panel.Add(VQW_KIND_COLOUR_LIST, nullptr, &first, 0x1 | off, 0xffffff);
        panel.NoCommand();
        panel.Property(VQWP_SIZE, 3, 0);
        // The second colour matters only with a gradation, so its list is disabled while the
        // block's field is 0.
        panel.Add(VQW_KIND_COLOUR_LIST, nullptr, &second,
                  0x1 | off | ((dir & block.gradation) == 0 ? VQWF_DISABLED : 0), 0xffffff);
        panel.NoCommand();
        panel.Property(VQWP_SIZE, 3, 0);
        // The box is checked while the off bit is clear. It does not take the off flag itself, so
        // a background that was turned off can be turned on again.
        panel.Add(VQW_KIND_CHECK, nullptr, &dirNode, 0, ~block.offBit);
        panel.NoCommand();
        panel.Close();
        panel.Add(VQW_KIND_LABEL, "Gradation", nullptr, off);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
        panel.Open();
        for (int32_t i = 0; i < 3; ++i) {
            // The step moves the choice into the block's field: "Ver" is 2 * 1 = 2 within 0x3 for
            // the axes and 2 * 4 = 8 within 0xc for the background.
            panel.Add(VQW_KIND_RADIO, names[i], &dirNode, block.radioFlags, block.gradation,
                      i * block.step);
            panel.NoCommand();
        }
        panel.Close();
    }
}
