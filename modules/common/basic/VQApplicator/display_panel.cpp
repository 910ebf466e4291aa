// The display options panel of the right-hand side: scales and stacks, axes,
// spectra and images, image options and 3-D view, colours and texts,
// superposition and the program options. Every widget only stores into its
// node unless a command is named; the painter reads the nodes.

#include <string>

#include "modules/common/basic/VQApplicator/area_tools.h"
#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/hooks.h"
#include "modules/common/basic/VQApplicator/panel_builder.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"

namespace {

// Builds the display options as one tree of widgets, top to bottom. BuildDisplayPanel reads the
// nodes and style values once into a DisplayPass, and the section builders share it together with
// its one CVQPanel. That panel keeps the current nesting, so each Open or Section needs its Close,
// or the widgets that follow land in the wrong container. A widget either stores into its node
// through Bound or carries a command code for the data manager. Much of the logic works out from
// style bits which widgets are disabled, and a few nodes get default values on the way.
struct DisplayPass {
    CVQPanel& panel;
    CVQStatus* ctx;
    CVQVar root, area, data, line;
    int32_t style = 0;
    // Stays 1 when the matrix size call leaves it untouched, which disables the image slice
    // widgets.
    int32_t planes = 1;
    // The context's busy word as it was when the pass began; its bits 1 and 4 are tested below.
    int32_t gui = 0;
    bool imageView = false;
    // 2 when style bit 1 is set, else 1 for bit 0, else 0; 0x200000 forces 0. It is nonzero
    // exactly when imageView is true.
    int32_t imageKind = 0;
};

// For checks, a is the mask of the bit in the node. An inverted mask such as -2 or ~0x20 ticks the
// box while that bit is clear. For radios and image buttons, a is the mask and b the value stored
// under it, with -1 covering the whole value.
void Bound(DisplayPass& p, int32_t kind, const char* text, const CVQVar& node, uint32_t flags,
           int32_t a = 0, int32_t b = 0, const char* image = nullptr, const char* tip = nullptr) {
    p.panel.Add(kind, text, &node, flags, a, b, image, tip);
    // Applies to the widget just added, so nothing may come between the two calls.
    p.panel.NoCommand();
}

// Opens a grid and leaves it open: the caller adds the widgets and then calls Close. The default
// of 100 columns is far more than a row here holds, so its widgets stay side by side.
void Row(DisplayPass& p, uint32_t flags = 0x40000001, int32_t columns = 100) {
    p.panel.Add(VQW_KIND_GRID, nullptr, nullptr, flags, columns);
    p.panel.Open();
}

// The number and the command text describe the same command, so a changed code has to be changed
// in both.
void InitButton(DisplayPass& p, int32_t code, const char* command, uint32_t flags = 0,
                const char* tip = "Initialize") {
    p.panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, flags, 0, 0, "Init", tip);
    p.panel.Oper(code, 0, command);
}

void Scales(DisplayPass& p) {
    CVQPanel& panel = p.panel;
    panel.Section("Scales", nullptr, 0x100400, 1, true);
    panel.Identity(kRowDisplay);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 5);
    panel.Open();
    panel.Add(VQW_KIND_SMALL_LABEL, nullptr, nullptr, 0x200000);
    for (const char* title : {"From", "", "To", "Fix"}) panel.Add(VQW_KIND_SMALL_LABEL, title);
    const char* letters[] = {"X", "Y", "I"};
    const CVQVar limits = p.area["Limits"];
    const CVQVar axisMode = p.area["Axis"]["Mode"];
    for (int32_t row = 0; row < 3; ++row) {
        // Rows are shown as X, Y, I, but Limits keeps intensity at 0: rows 0, 1, 2 give axes 1, 2,
        // 0. The edits, the swap code and the Fix bit below all use this axis, not the row.
        const int32_t axis = (row + 1) % 3;
        // The Y row is usable in image view only; this condition is the opposite of IsImageStyle.
        const uint32_t rowFlag =
            row == 1 && ((p.style & 3) == 0 || (p.style & 0x200000)) ? VQWF_DISABLED : 0;
        panel.Add(VQW_KIND_SMALL_LABEL, letters[row], nullptr, rowFlag);
        panel.Property(VQWP_SIZE, 1.5, 0);
        // One command text for all rows, as stored methods know it; the
        // parameters carry the axis.
        const char edit[] = "&CVQDataManager::Oper,GetParam_(VQI_DM_EDIT_LIM),GetParam_(j)";
        const char swap[] = "&CVQDataManager::Oper,GetParam_(VQI_DM_SWAP_X+j),GetParam_()";
        for (int32_t edge = 0; edge < 2; ++edge) {
            panel.NextFlags(0x200);
            const CVQVar node = limits[axis][edge];
            panel.Add(VQW_KIND_EDIT, nullptr, &node, rowFlag | 0x1 | 0x2000 | 0x8000000);
            // Code 76 sets bit 1 << axis of Axis/Mode, the bit the Fix check of this row shows.
            // Typing an X limit thus sets bit 2 and ticks Fix for X.
            panel.Oper(76, axis, edit);
            // The swap button follows the From edit alone, which puts it under the empty third
            // title and the To edit under the fourth.
            if (edge == 0) {
                panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, rowFlag | 0x800, 0, 0, "Swap",
                          "Swap limits");
                // X gives 69, Y 70 and I 68. The argument must be 0, because SwapLimits takes a
                // nonzero one as an order to remove the limits.
                panel.Oper(68 + axis, 0, swap);
            }
        }
        Bound(p, VQW_KIND_CHECK, nullptr, axisMode, rowFlag, 1 << axis);
    }
    panel.Close();

    panel.Identity(kRowDisplay + 1);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    panel.Open();
    panel.Add(VQW_KIND_SMALL_LABEL, nullptr, nullptr, 0x200000);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    panel.Open();
    const CVQVar scale = p.area["Scale"];
    const CVQVar mode = scale["Mode"];
    Bound(p, VQW_KIND_CHECK, "Ignore region with zero intensity", mode, 0, 1);
    Bound(p, VQW_KIND_CHECK, "Ignore region for max scale", mode, 0, 4);
    Bound(p, VQW_KIND_CHECK, "Ignore region for min scale", mode, 0, 2);
    const bool region = (static_cast<int32_t>(mode) & 6) != 0;
    // Start values are worked out only once a region mode is on and From is still missing, so a
    // region that already has one is not recalculated each time the panel is built.
    if (region && !scale["From"].Exists()) {
        double lo = limits[1][0], hi = limits[1][1];
        // The swap button can leave the limits reversed, and the formulas below need lo to be the
        // smaller.
        if (lo > hi) std::swap(lo, hi);
        double from, to;
        // With zero in view the region lies around it, at most 5 to either side: limits -4 to 100
        // give -2 to 5.
        if (lo <= 0 && 0 <= hi) {
            from = std::max(lo / 2, -5.0);
            to = std::min(hi / 2, 5.0);
        } else {
            // Otherwise the region is centred and takes two sevenths of the width: limits 100 to
            // 800 have centre 450 and a seventh of 100, which gives 350 to 550.
            from = (lo + hi) / 2 - (hi - lo) / 7;
            to = (lo + hi) / 2 + (hi - lo) / 7;
        }
        scale["From"].SetDefault(from);
        scale["To"].SetDefault(to);
    }
    const uint32_t off = region ? 0 : VQWF_DISABLED;
    Row(p);
    panel.LinkWithEntry("Region", off, 1, "Copy from scales", 101,
                        "&CVQDataManager::Oper,GetParam_(VQI_DM_COPY_REGION),GetParam_()");
    Bound(p, VQW_KIND_EDIT, nullptr, scale["From"], off | 0x8000000, 5);
    Bound(p, VQW_KIND_EDIT, nullptr, scale["To"], off | 0x8000000, 5);
    panel.Close();
    panel.Close();
    panel.Close();

    // Stacks
    panel.Section("Stacks", nullptr, 0x80400, 4, false);
    const uint32_t slice = p.imageView && p.planes > 1 ? 0 : VQWF_DISABLED;
    // The stack shifts need a view that is not an image, with style bit 0x10 set and 0x40 clear;
    // if one of these fails, both rows are disabled.
    const uint32_t stack =
        ((p.style & 3) == 0 || (p.style & 0x200000)) && !(p.style & 0x40) && (p.style & 0x10)
            ? 0
            : VQWF_DISABLED;
    const char kSetZ[] = "&CVQDataManager::SetZ,GetParam_(),GetParam_()";
    panel.Add(VQW_KIND_LABEL, "Image", nullptr, slice, 0, 0, nullptr, "Image slice");
    Bound(p, VQW_KIND_EDIT, nullptr, p.area["Depth"], slice | 0x8000000, 4, 0, nullptr,
          "Image slice");
    panel.Property(VQWP_SIZE, 5, 0);
    const CVQVar depth = p.area["Depth"];
    // Slices count from 0, so 8 planes give a slider from 0 to 7.
    panel.Add(VQW_KIND_SLIDER, nullptr, &depth, slice | 0x1 | 0x8000000, 0,
              VQSliderMilli(p.planes - 1), nullptr, "Z depth (\xB5m)");
    // Unlike the edit above, the slider runs SetZ when moved, which passes the depth on to the
    // image areas showing data from the same source.
    panel.BindTo(&DataManager(), SetZProc, 0, 0, kSetZ);
    panel.Add(VQW_KIND_LABEL);
    const int32_t stackMode = p.area["StackMode"];
    struct StackRow {
        const char* caption;
        const char* tip;
        const char* node;
        int32_t bit;
    };
    const StackRow rows[] = {{"Vertical", "Stack V shift (%)", "Stack", 1},
                             {"Horizontal", "Stack H shift (%)", "StackH", 2}};
    for (const StackRow& r : rows) {
        // A row is disabled when stacking does not apply or when its own bit in StackMode is off.
        // The check at the row's end gets no such flag, otherwise a direction once switched off
        // could not be switched on again.
        const uint32_t flags = stack | ((stackMode & r.bit) ? 0 : VQWF_DISABLED);
        panel.Add(VQW_KIND_LABEL, r.caption, nullptr, flags, 0, 0, nullptr, r.tip);
        const CVQVar node = p.area[r.node];
        Bound(p, VQW_KIND_EDIT, nullptr, node, flags | 0x8000000, 4, 0, nullptr, r.tip);
        panel.Property(VQWP_SIZE, 5, 0);
        panel.Add(VQW_KIND_SLIDER, nullptr, &node, flags | 0x1 | 0x8000000, 0, VQSliderMilli(100),
                  nullptr, r.tip);
        panel.BindTo(&DataManager(), SetZProc, 0, 0, kSetZ);
        Bound(p, VQW_KIND_CHECK, nullptr, p.area["StackMode"], 0, r.bit);
    }
    panel.Close();
    panel.Close();  // Scales content
}

void Axes(DisplayPass& p) {
    CVQPanel& panel = p.panel;
    const CVQVar areas = p.root["Info"]["Areas"];
    const int32_t axisMode = areas["AxisMode"];
    const CVQVar own = p.area["Axis"]["Style"];
    // In modes 0 and 1 the axis checks write to a common word, so a tick here reaches other areas
    // that use it. Above 1 they write to this area's own word.
    const bool shared = axisMode <= 1;
    // Only a shared mode has a common word: above 1 its position is no word's.
    const CVQVar common = shared ? areas["AxisStylem"][axisMode * 3 + p.imageKind] : own;
    const CVQVar axisWord = shared ? common : own;
    const CVQVar displayWord = shared ? common : p.area["Style"];
    // The legend and preserve flags sit at different bits in the two words: 0x8000000 and
    // 0x10000000 in the common word, 0x10000 and 0x4000000 in the area's Style. Word and bit must
    // be chosen by the same test, or a tick would change an unrelated flag.
    const int32_t legendBit = shared ? 0x8000000 : 0x10000;
    const int32_t preserveBit = shared ? 0x10000000 : 0x4000000;
    // Both words are read once, so the disabled states below show the values at the time of
    // building.
    const int32_t word = axisWord;
    const int32_t ownWord = own;

    panel.Section("Axes", nullptr, 0x100400, 1, true);
    panel.Add(VQW_KIND_SEPARATOR, "Units", nullptr, 1);
    panel.Identity(kRowDisplay + 10);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    panel.Open();
    const CVQVar info = p.root["Info"];
    const char* units[][3] = {{"Frequency", "IndexUnit", "NameBUnits"},
                              {"Intensity", "IndexIUnit", "NameBIUnits"}};
    for (const auto& u : units) {
        panel.Add(VQW_KIND_LABEL, u[0]);
        Bound(p, VQW_KIND_COMBO, nullptr, info[u[1]], 0x1 | 0x8000000);
        panel.Open();
        const CVQVar names = info[u[2]];
        for (int32_t i = 0; i < names.GetSize(); ++i) {
            // Held in a local string so that the pointer given to Add stays valid through the
            // call.
            const std::string name = names[i].GetString().c_str();
            panel.Add(VQW_KIND_MENU_ENTRY, name.c_str());
        }
        panel.Close();
    }
    panel.Close();
    Row(p);
    panel.Add(VQW_KIND_SEPARATOR, "Style", nullptr, 1);
    InitButton(p, 84, "&CVQDataManager::Oper,GetParam_(VQI_DM_INIT_AXIS),GetParam_()", 0, "Reset");
    panel.Close();

    panel.Identity(kRowDisplay + 11);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 6);
    panel.Open();
    for (const char* title : {"", "Show", "Tick", "Name", "", "Custom"})
        panel.Add(VQW_KIND_SMALL_LABEL, title);
    const char* letters[] = {"X", "Y", "Z", "I"};
    for (int32_t i = 0; i < 4; ++i) {
        uint32_t rowFlag = 0;
        if (i == 2 && p.imageKind != 2) rowFlag = VQWF_DISABLED;
        if (i == 3 && !p.imageView) rowFlag = VQWF_DISABLED;
        panel.Add(VQW_KIND_LABEL, letters[i], nullptr, rowFlag | 0x200000);
        // Each row has one bit in each group of four: for Y these are 0x2 for Show, 0x20 for Tick,
        // 0x200 for Name and 0x2000 for Custom.
        Bound(p, VQW_KIND_CHECK, nullptr, axisWord, rowFlag | 0x800, 1 << i);
        // Set after the Show check was added, so a hidden axis disables the rest of its row but
        // can still be shown again.
        if (!(word & (1 << i))) rowFlag |= VQWF_DISABLED;
        Bound(p, VQW_KIND_CHECK, nullptr, axisWord, rowFlag, 0x10 << i);
        Bound(p, VQW_KIND_CHECK, nullptr, axisWord, rowFlag, 0x100 << i);
        // The Custom flag goes to the area's own word even in a shared mode, because the text it
        // enables belongs to this area.
        Bound(p, VQW_KIND_CHECK, nullptr, own, rowFlag, 0x1000 << i);
        Bound(p, VQW_KIND_EDIT, nullptr, p.area["Axis"]["Custom"][i],
              rowFlag | 0x1 | 0x8000000 | ((ownWord & (0x1000 << i)) ? 0 : VQWF_DISABLED), 7);
    }
    panel.Close();

    panel.Add(VQW_KIND_SEPARATOR, "Options", nullptr, 1);
    panel.Identity(kRowDisplay + 12);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    panel.Open();
    const uint32_t imageOff = p.imageView ? VQWF_DISABLED : 0;
    Bound(p, VQW_KIND_CHECK, "GridX", axisWord, 0x1 | 0x800 | imageOff, 0x10000);
    // Style bit 0x1000 blocks the legend widgets only when the area has its own style; in a shared
    // mode they stay usable.
    const uint32_t l = (p.style & 0x1000) && axisMode > 1 ? VQWF_DISABLED : 0;
    Row(p);
    Bound(p, VQW_KIND_CHECK, nullptr, displayWord, l | 0x80000 | 0x800, legendBit);
    panel.Add(VQW_KIND_LINK, "Legend", nullptr, l);
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 2);
    panel.Open();
    // The stack legend choices need all four: 0x40 clear, 0x10 and 0x100000 set, and the vertical
    // shift switched on in StackMode.
    const bool stacked = !(p.style & 0x40) && (p.style & 0x10) && (p.style & 0x100000) &&
                         (static_cast<int32_t>(p.area["StackMode"]) & 1);
    const bool stackLegend = (ownWord & 0x800000) != 0;
    panel.Add(VQW_KIND_LABEL, "Type");
    Row(p);
    Bound(p, VQW_KIND_CHECK, "Frame", own, stacked && stackLegend ? VQWF_DISABLED : 0, ~0x100000);
    Bound(p, VQW_KIND_CHECK, "Stack", own, stacked ? 0 : VQWF_DISABLED, 0x800000);
    panel.Close();
    panel.Separator();
    panel.Separator();
    panel.Add(VQW_KIND_LABEL, "Position");
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    panel.Open();
    const uint32_t position = stackLegend && stacked ? 0 : VQWF_DISABLED;
    // The three positions share the two bits of 0x600000. Right is stored as 0, so it is also what
    // a word with neither bit set shows.
    Bound(p, VQW_KIND_RADIO, "Left", own, position | 0x800, 0x600000, 0x200000);
    Bound(p, VQW_KIND_RADIO, "Center", own, position | 0x800, 0x600000, 0x400000);
    Bound(p, VQW_KIND_RADIO, "Right", own, position | 0x800, 0x600000, 0);
    panel.Close();
    panel.Separator();
    panel.Separator();
    panel.Add(VQW_KIND_LABEL, "Background", nullptr, stackLegend ? VQWF_DISABLED : 0);
    Row(p);
    Bound(p, VQW_KIND_COLOUR_LIST, nullptr, p.area["Legende"]["Brush"],
          0x1 | ((ownWord & 0x80000) ? 0 : VQWF_DISABLED), 0xfff0e6);
    Bound(p, VQW_KIND_CHECK, nullptr, own, 0, 0x80000);
    panel.Close();
    panel.Close();  // legend pane
    panel.Close();  // legend pop-up button
    panel.Close();  // legend row
    Bound(p, VQW_KIND_CHECK, "GridY", axisWord, 0x800 | imageOff, 0x20000);
    Row(p);
    Bound(p, VQW_KIND_CHECK, "Title +", axisWord, 0, 0x2000000);
    Bound(p, VQW_KIND_CHECK, "Type", axisWord, (word & 0x2000000) ? 0 : VQWF_DISABLED, 0x40000000);
    panel.Close();
    Bound(p, VQW_KIND_CHECK, "Preserve X/Y", displayWord, 0x800 | (p.imageView ? 0 : VQWF_DISABLED),
          preserveBit);
    // Tests style bit 0 alone, so a style with just bit 1 disables the scale bar options although
    // it is an image view.
    const uint32_t rowFlag = (p.style & 1) && !(p.style & 0x200000) ? 0 : VQWF_DISABLED;
    Beter().BuildScaleBarOptions(panel, p.area, axisWord, rowFlag, p.ctx);
    Bound(p, VQW_KIND_CHECK, "3D frame", axisWord,
          0x1 | 0x800 | (p.imageKind == 2 ? VQWF_DISABLED : 0), ~0x20000000);
    // The cast is needed because bit 31 does not fit a positive int32_t.
    Bound(p, VQW_KIND_CHECK, "Log scale", own, 0x800, static_cast<int32_t>(0x80000000u));
    panel.Close();
    panel.Separator();
    // -3 is every bit except 2, so the box is ticked while that bit is clear: AxisMode 1 counts as
    // common, and clearing the tick makes it 3, which is above 1 and selects the area's own style.
    Bound(p, VQW_KIND_CHECK, "Use common style and options", areas["AxisMode"], 0, -3);
    panel.Close();
}

void Spectra(DisplayPass& p) {
    CVQPanel& panel = p.panel;
    // 0x100 stays off only when the style has 0x200000 and the busy word has bit 1; if either is
    // missing, it is set.
    int32_t defaults = 0x400;
    if (!(p.style & 0x200000)) defaults |= 0x100;
    if (!(p.gui & 2)) defaults |= 0x100;
    panel.Section("Spectra", nullptr, defaults, 2, true);
    const CVQVar colour = p.area["Datas"][static_cast<int32_t>(p.area["ActData"])]["Color"];
    const int32_t option = p.line["LineOption"];
    panel.Add(VQW_KIND_LABEL, "Line", nullptr, 0x200000);
    Row(p);
    Bound(p, VQW_KIND_COLOUR_LIST, nullptr, colour, 0x10000001);
    panel.NextFlags(0x400);
    Row(p, 0x40000000);
    Bound(p, VQW_KIND_EDIT, nullptr, p.line["Pen"]["Width"], 0x100000 | 0x8000000, 4);
    panel.Property(VQWP_SIZE, 3.5, 0);
    Bound(p, VQW_KIND_SPINNER, nullptr, p.line["Pen"]["Width"], 0x100000);
    panel.Close();
    panel.Close();
    panel.Add(VQW_KIND_LABEL, "Point");
    Row(p);
    // The area may have no line node; the root is told about the width only when there is one.
    if (p.line.Exists()) {
        CVQVar width = p.line["Point"]["Width"];
        ApplicatorRoot()->RootCall(VQR_RECORD_INPUT, p.ctx, 4, 0, &width, nullptr, nullptr,
                                   nullptr);
    }
    // The point colour can be edited only while bit 0 of LineOption is set. The "Use line color"
    // check below shows the inverse of that bit, so ticking it clears the bit and disables this
    // list.
    Bound(p, VQW_KIND_COLOUR_LIST, nullptr, p.line["Point"]["Color"],
          0x1 | ((option & 1) ? 0 : VQWF_DISABLED), 0xfe7ff);
    panel.NextFlags(0x400);
    Row(p, 0x40000000);
    Bound(p, VQW_KIND_EDIT, nullptr, p.line["Point"]["Width"], 0x1 | 0x100000 | 0x8000000, 4);
    panel.Property(VQWP_SIZE, 3.5, 0);
    Bound(p, VQW_KIND_SPINNER, nullptr, p.line["Point"]["Width"], 0);
    panel.Close();
    panel.Close();
    panel.Add(VQW_KIND_LABEL);
    Bound(p, VQW_KIND_CHECK, "Use line color", p.line["LineOption"], 0, -2);
    panel.Add(VQW_KIND_LABEL, "Mode");
    Row(p);
    BuildLineStyleChooser(panel, p.area, p.ctx);
    panel.Close();
    const uint32_t single = (p.gui & 0x10) ? VQWF_DISABLED : 0;
    panel.Add(VQW_KIND_LABEL, "Display", nullptr, single);
    Row(p);
    const CVQVar lineOption = p.line["LineOption"];
    // The three buttons share the two-bit field 0x30 of LineOption, with the values 0, 0x10 and
    // 0x20, so choosing one releases the others.
    Bound(p, VQW_KIND_IMAGE_BUTTON, nullptr, lineOption, single | 0x800, 0x30, 0, "SpAuto",
          "Partial");
    Bound(p, VQW_KIND_IMAGE_BUTTON, nullptr, lineOption, single | 0x800, 0x30, 0x10, "SpLims",
          "Limits");
    Bound(p, VQW_KIND_IMAGE_BUTTON, nullptr, lineOption, single | 0x800, 0x30, 0x20, "Sp100p",
          "All");
    panel.Close();
    panel.Add(VQW_KIND_LABEL);
    Bound(p, VQW_KIND_CHECK, "Fill internal space", lineOption, single, -257);
    panel.Add(VQW_KIND_LABEL);
    // This flag lives in the area's LineOption, not in the one of the line node used by the
    // widgets above.
    Bound(p, VQW_KIND_CHECK, "Use common style", p.area["LineOption"], 0, 0x80);
    panel.Close();
}

void Images(DisplayPass& p) {
    CVQPanel& panel = p.panel;
    panel.Section("Images 2D & 3D", "Images", 0x400 | (p.imageView ? 0 : 0x100), 1, true);
    panel.Identity(kRowDisplay + 20);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    panel.Open();
    panel.Add(VQW_KIND_LABEL, "Palette", nullptr, 0x200000);
    Row(p, 0x40000000, 4);
    BuildPaletteChooser(panel, p.area, p.ctx);
    panel.Close();
    const uint32_t m = (p.style & 0x10) && !(p.style & 0x40) ? 0 : VQWF_DISABLED;
    panel.Add(VQW_KIND_LABEL, "Mode", nullptr, m);
    Row(p, m | 0x40000000);
    Bound(p, VQW_KIND_IMAGE_BUTTON, nullptr, p.area["ImageMode"], 0x800, 0x4, 0, "Super", "Mixed");
    Bound(p, VQW_KIND_IMAGE_BUTTON, nullptr, p.area["ImageMode"], 0x800, 0x4, 0x4, "Max",
          "Unmixed");
    panel.Close();
    panel.Add(VQW_KIND_LABEL, "Smoothing");
    Row(p);
    BuildSmoothingChooser(panel, p.area, p.ctx);
    panel.Close();
    panel.Add(VQW_KIND_LABEL);
    // Read once and used twice: bits 0 and 1 enable the smoothing strength, and bit 2, set by the
    // Unmixed button, is required for the area table.
    const int32_t imageMode = p.area["ImageMode"];
    Bound(p, VQW_KIND_SLIDER, nullptr, p.area["SmoothFact"],
          0x1 | 0x8000000 | ((imageMode & 3) ? 0 : VQWF_DISABLED), 0, VQSliderMilli(100));
    panel.Close();

    // Area
    const CVQVar widgets = p.root["Widgets"][ApplicatorKey()];
    panel.Section("Area", nullptr, 0x80400, 1, false);
    // Bit 0x400 in the stored state of this section or of the enclosing Images section keeps the
    // table from being built. The two node names match the names given to Section, so renaming a
    // section means changing them here too.
    const bool collapsed = (static_cast<int32_t>(widgets["Area"]) & 0x400) ||
                           (static_cast<int32_t>(widgets["Images"]) & 0x400);
    if (!(imageMode & 4) || collapsed) {
        panel.Add(VQW_KIND_LABEL, "Requires unmixed color mode.");
    } else if (p.area["Datas"].GetSize() > 1 && (p.style & 0x10)) {
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000000, 3);
        panel.Open();
        const CVQVar statics = p.area["Static"];
        const int32_t shown = p.area["Datas"].GetSize();
        // Stops at the first position without a stored value: 4 datas with 2 entries in Colors
        // give 2 rows. The title row is built at position 0, so without entries there are no
        // titles either.
        for (int32_t i = 0; i < shown && statics["Colors"][i].Exists(); ++i) {
            if (i == 0) {
                panel.Add(VQW_KIND_SMALL_LABEL);
                panel.Add(VQW_KIND_SMALL_LABEL, "Area %");
                Row(p);
                panel.Add(VQW_KIND_SMALL_LABEL, "Area");
                const std::string unit = statics["Unit"].GetString().c_str();
                panel.Add(VQW_KIND_SMALL_LABEL, unit.c_str());
                panel.Close();
            }
            // NEXT_OPTIONS is set before the widget it is meant for, while SIZE and COLOURS are
            // set after it. Moving one of these lines across an Add would hit a different widget.
            panel.Property(VQWP_NEXT_OPTIONS, 1);
            panel.Add(VQW_KIND_FRAMED_LABEL);
            panel.Property(VQWP_SIZE, 3.5, 0);
            panel.Property(VQWP_COLOURS, 0, static_cast<int32_t>(p.area["Datas"][i]["Color"]));
            panel.Property(VQWP_NEXT_OPTIONS, 2048);
            Bound(p, VQW_KIND_EDIT, nullptr, statics["Colors"][i], 0x10080001 | 0x8000000);
            panel.Property(VQWP_SIZE, 5, 0);
            panel.Property(VQWP_NEXT_OPTIONS, 2048);
            Bound(p, VQW_KIND_EDIT, nullptr, statics["Areas"][i], 0x80001 | 0x8000000);
            panel.Property(VQWP_SIZE, 5, 0);
        }
        panel.Close();
    } else {
        panel.Add(VQW_KIND_LABEL, "Requires multi data.");
    }
    panel.Close();

    // Options
    panel.Section("Options", nullptr, 0x80400, 2, false);
    // The sliders show the channel selected by CBIndex, and codes 66 and 67 read the same
    // parameter when their buttons are pressed.
    const int32_t channel = ModuleParams(p.ctx)["CBIndex"];
    struct Slider {
        const char* caption;
        CVQVar node;
        int32_t range;
        int32_t code;
        const char* command;
    };
    const Slider first[] = {{"Brightness", p.area["Bright"][channel], 256, 66,
                             "&CVQDataManager::Oper,GetParam_(VQI_DM_INIT_BRIGHT),GetParam_()"},
                            {"Contrast", p.area["Contr"][channel], 256, 67,
                             "&CVQDataManager::Oper,GetParam_(VQI_DM_INIT_CONTR),GetParam_()"}};
    const Slider second[] = {{"Hue", p.area["Hue"], 100, 78,
                              "&CVQDataManager::Oper,GetParam_(VQI_DM_INIT_HUE),GetParam_()"},
                             {"Lightness", p.area["Light"], 100, 79,
                              "&CVQDataManager::Oper,GetParam_(VQI_DM_INIT_LIGHT),GetParam_()"},
                             {"Saturation", p.area["Satur"], 100, 80,
                              "&CVQDataManager::Oper,GetParam_(VQI_DM_INIT_SATUR),GetParam_()"}};
    // Each row runs from -range to +range, so Brightness covers -256 to 256 and Hue -100 to 100,
    // with a reset button behind the slider.
    auto sliderRow = [&](const Slider& s) {
        panel.Add(VQW_KIND_LABEL, s.caption);
        Row(p);
        Bound(p, VQW_KIND_SLIDER, nullptr, s.node, 0x1 | 0x8000000, VQSliderMilli(-s.range),
              VQSliderMilli(s.range));
        InitButton(p, s.code, s.command);
        panel.Close();
    };
    for (const Slider& s : first) sliderRow(s);
    Beter().BuildColorBarOptions(panel, p.ctx);
    for (const Slider& s : second) sliderRow(s);
    DataManager().BuildHistogramPanel(panel, p.ctx);
    panel.Close();

    // 3D
    panel.Section("3D", nullptr, 0x80400 | (p.imageKind == 2 ? 0 : 0x100), 2, false);
    const CVQVar view = p.area["3D"];
    const int32_t mask = view["Mask"];
    const struct {
        const char* caption;
        const char* node;
        int32_t bit;
    } views[] = {{"ZoomXY", "ZoomXY", 1},
                 {"ZoomZ", "ZoomZ", 2},
                 {"Perspective", "Persp", 4},
                 {"Lighting", "Light", 8}};
    // A slider is usable while its bit in Mask is set, and the check behind it toggles that bit.
    // Light here is a child of the 3D node, separate from the area's own Light that the Lightness
    // slider changes.
    for (const auto& v : views) {
        const uint32_t off = (mask & v.bit) ? 0 : VQWF_DISABLED;
        panel.Add(VQW_KIND_LABEL, v.caption, nullptr, 0x200000 | off);
        Row(p);
        Bound(p, VQW_KIND_SLIDER, nullptr, view[v.node], off | 0x1 | 0x8000000, VQSliderMilli(-100),
              VQSliderMilli(100));
        Bound(p, VQW_KIND_CHECK, nullptr, view["Mask"], 0x800, v.bit);
        panel.Close();
    }
    panel.Add(VQW_KIND_LABEL, "Mode");
    Bound(p, VQW_KIND_COMBO, nullptr, view["Mode"], 0x8000000, -1);
    panel.Open();
    for (const char* choice : {"Fill", "Points", "Planes X", "Planes Y", "Planes XY", "Contour"})
        panel.Add(VQW_KIND_LABEL, choice);
    panel.Close();
    panel.Add(VQW_KIND_LABEL);
    panel.Add(VQW_KIND_BUTTON, "Reset axes");
    panel.Oper(88, 0, "&CVQDataManager::Oper,GetParam_(VQI_DM_INIT_AXIS_3D),GetParam_()");
    panel.Close();

    panel.Close();  // Images content
    // Run after the Images content is closed, so hooked widgets follow that section instead of
    // landing inside it.
    panel.Hooks("Extra3D");
    panel.Hooks("DispTag");
}

void ColourAndText(DisplayPass& p) {
    CVQPanel& panel = p.panel;
    panel.Section("Color & Text", nullptr, 0x400 | ((p.gui & 2) ? 0 : 0x100), 2, true);
    panel.Add(VQW_KIND_LABEL, "Data", nullptr, 0x200000);
    // This is the node the Line colour list of the Spectra section edits too, so a change in
    // either place applies to both.
    Bound(p, VQW_KIND_COLOUR_LIST, nullptr,
          p.area["Datas"][static_cast<int32_t>(p.area["ActData"])]["Color"], 0x10000001);
    panel.LinkWithEntry("Colors", 0, 1, "Use current colors as custom color scheme", 104,
                        "&CVQDataManager::Oper,GetParam_(VQI_DM_CUSTOM_COLORS),GetParam_()");
    Row(p);
    // The choice opens up once SchemeColors holds an entry; code 104, behind the Colors link
    // above, fills it from the colours of the area's datas.
    const uint32_t noScheme = p.area["SchemeColors"].GetSize() > 0 ? 0 : VQWF_DISABLED;
    Bound(p, VQW_KIND_RADIO, "Standard", p.area["SchemeMode"], noScheme, -1, 0);
    Bound(p, VQW_KIND_RADIO, "Custom", p.area["SchemeMode"], noScheme, -1, 1);
    panel.Close();
    DataManager().BuildBackgroundOptions(panel, p.area, p.style, p.ctx);
    panel.Add(VQW_KIND_LABEL, "Legend");
    // Bit 0 of InfoMode selects a separate legend text; without it the edit works on the title
    // itself, so typing there renames the data's title. The check below shows the inverse of the
    // bit.
    if (static_cast<int32_t>(p.data["InfoMode"]) & 1) {
        Bound(p, VQW_KIND_EDIT, nullptr, p.data["Legende"], 0x8000000, 8);
    } else {
        panel.Property(VQWP_NEXT_OPTIONS, 2048);
        Bound(p, VQW_KIND_EDIT, nullptr, p.data["Title"], 0x8000000);
    }
    panel.Add(VQW_KIND_LABEL);
    Bound(p, VQW_KIND_CHECK, "Use title as legend", p.data["InfoMode"], 0, -2);
    panel.Close();
}

void Superposition(DisplayPass& p) {
    CVQPanel& panel = p.panel;
    panel.Section("Superposition", nullptr, 0x100400, 1, true);
    const bool a2 = (p.style & 1) && !(p.style & 0x200000);
    const bool pBit = (p.style & 0x100000) != 0;
    // Axis types are stored as name keys, hence the comparison with GetHash instead of the text.
    // When the data's second axis has this type, the Image or Profile check below is disabled.
    const bool s = pBit && static_cast<int32_t>(p.data["Matrix"]["Axis"][1]["Type"]) ==
                               static_cast<int32_t>(GetHash("Spectr"));
    const bool sa = (p.style & 0x2000000) != 0;
    const CVQVar imposition = p.area["Imposition"];
    const int32_t impo = imposition;
    const bool b = (impo & 0x20) != 0;
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    panel.Open();
    panel.Property(VQWP_NEXT_OPTIONS, 14);
    panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 0, 0, 0, "SuperAB",
              "Imposition data B on the background image A");
    panel.Separator(2);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x1, 1);
    panel.Open();
    // The A check needs style bit 0x2000000 and the B check needs it clear, so one of the two is
    // disabled at any time.
    Bound(p, VQW_KIND_CHECK, "Use active image as A", p.area["Style"],
          0x800 | (sa ? 0 : VQWF_DISABLED), ~0x10000000);
    panel.Separator(0);
    panel.Property(VQWP_SIZE, 0, 1);
    Bound(p, VQW_KIND_CHECK, "Use active data as B", imposition, 0x800 | (sa ? VQWF_DISABLED : 0),
          0x20);
    panel.Close();
    panel.Close();
    // The rest of the section works only for an area that is not itself A and that has taken the
    // active data as B, which is bit 0x20 of Imposition.
    const uint32_t overlay = !sa && b ? 0 : VQWF_DISABLED;
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, overlay, 3);
    panel.Open();
    Bound(p, VQW_KIND_CHECK, a2 ? "Image" : "Profile", imposition,
          0x800 | ((a2 || pBit) && !s ? 0 : VQWF_DISABLED), 0x1);
    const uint32_t on = (impo & 1) ? 0 : VQWF_DISABLED;
    // The second place in the row depends on the view: transparency with reset code 81 for an
    // image, profile size with reset code 82 otherwise. The profile slider also needs style bit
    // 0x100000.
    if (a2) {
        Bound(p, VQW_KIND_SLIDER, nullptr, p.area["ImpoTransp"], 0x1 | 0x8000000 | on,
              VQSliderMilli(-255), VQSliderMilli(255), nullptr, "Transparency");
        InitButton(p, 81, "&CVQDataManager::Oper,GetParam_(VQI_DM_INIT_TRANSP),GetParam_()", on);
    } else {
        const uint32_t off = pBit ? on : VQWF_DISABLED;
        Bound(p, VQW_KIND_SLIDER, nullptr, p.area["ImpoSize"], 0x1 | 0x8000000 | off,
              VQSliderMilli(-255), VQSliderMilli(255), nullptr, "Profile size");
        InitButton(p, 82, "&CVQDataManager::Oper,GetParam_(VQI_DM_INIT_PROFILE),GetParam_()", off);
    }
    panel.Close();
    p.area["ImpoIm"].SetDefault(2);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, overlay, 2);
    panel.Open();
    Bound(p, VQW_KIND_CHECK, "Positions", imposition, 0x1 | 0x800, 0x2);
    // Index depends on Positions (bit 2) and Title on Limits (bit 8); both are disabled while
    // their parent bit is off, but keep their own value.
    Bound(p, VQW_KIND_CHECK, "Index", imposition, (impo & 2) ? 0 : VQWF_DISABLED, 0x4);
    Bound(p, VQW_KIND_CHECK, "Limits", imposition, 0, 0x8);
    Bound(p, VQW_KIND_CHECK, "Title", imposition, (impo & 8) ? 0 : VQWF_DISABLED, 0x10);
    panel.Close();
    panel.Add(VQW_KIND_BUTTON, "Clear for all datas");
    // Code 90 goes through the areas of the root, so this reaches beyond the active one.
    panel.Oper(90, 0, "&CVQDataManager::Oper,GetParam_(VQI_DM_CLEAR_SUPER),GetParam_()");
    panel.Close();
}

void ProgramOptions(DisplayPass& p) {
    CVQPanel& panel = p.panel;
    panel.NextFlags(4);
    panel.Section("Kestrola options", nullptr, 0x400, 1, true, 4);
    const CVQVar outlook = p.root["Info"]["OutLook"];
    panel.Section("Fonts", nullptr, 0x80400, 5, false);
    struct FontRow {
        const char* caption;
        const char* name;
        const char* size;
        int32_t sizeCode;  // -1: no command on the size widgets
        int32_t dialog, reset;
    };
    // The GUI size is just stored, as -1 leads to NoCommand below, while a new data font size runs
    // code 2 of OutLook. The other two numbers are the OutLook codes of the font dialog and the
    // reset button.
    const FontRow rows[] = {{"GUI", "FontName", "FontSize", -1, 0, 3},
                            {"Data", "FontDataName", "FontDataSize", 2, 1, 4}};
    for (const FontRow& r : rows) {
        panel.Add(VQW_KIND_LABEL, r.caption);
        panel.Property(VQWP_NEXT_OPTIONS, 2048);
        Bound(p, VQW_KIND_EDIT, nullptr, outlook[r.name], 0x1 | 0x8000000);
        panel.Property(VQWP_SIZE, 5.5, 0);
        Row(p, 0x40000000);
        panel.NextFlags(0x400);
        Row(p);
        const CVQVar size = outlook[r.size];
        const std::string sizeCommand =
            "&CVQDataManager::OutLook,GetParam_(" + std::to_string(r.sizeCode) + "),GetParam_()";
        panel.Add(VQW_KIND_EDIT, nullptr, &size, 0x2000 | 0x8000000, 4);
        if (r.sizeCode >= 0)
            panel.BindTo(&DataManager(), OutLookProc, r.sizeCode, 0, sizeCommand.c_str());
        else
            panel.NoCommand();
        panel.Property(VQWP_SIZE, 3.5, 0);
        panel.Add(VQW_KIND_SPINNER, nullptr, &size, 0x2000);
        if (r.sizeCode >= 0)
            panel.BindTo(&DataManager(), OutLookProc, r.sizeCode, 0, sizeCommand.c_str());
        else
            panel.NoCommand();
        panel.Close();
        panel.Close();
        const std::string dialog =
            "&CVQDataManager::OutLook,GetParam_(" + std::to_string(r.dialog) + "),GetParam_()";
        const std::string reset =
            "&CVQDataManager::OutLook,GetParam_(" + std::to_string(r.reset) + "),GetParam_()";
        panel.Add(VQW_KIND_BUTTON, "...");
        panel.BindTo(&DataManager(), OutLookProc, r.dialog, 0, dialog.c_str());
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Init", "Initialize");
        panel.BindTo(&DataManager(), OutLookProc, r.reset, 0, reset.c_str());
    }
    panel.Close();

    panel.Section("Languages", nullptr, 0x80400, 2, false);
    const char* languages[] = {"English", "French", "German", "Japanese", "Chinese", "Russian"};
    // The position in the list is the stored value, 1 for French and 5 for Russian, so new
    // languages belong at the end; reordering would change what a saved setting means.
    for (int32_t i = 0; i < 6; ++i)
        Bound(p, VQW_KIND_RADIO, languages[i], p.root["Info"]["Lang"], 0x800 | (i < 2 ? 0x1 : 0),
              -1, i);
    panel.Close();

    panel.Section("Options", "AppMode", 0x180400, 1, false);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000000, 2);
    panel.Open();
    const CVQVar custom = ConfigRoot(p.ctx)["Setup"]["Custom"];
    const char kRefresh[] = "&CVQDataManager::Oper,GetParam_(VQI_OPER_REFRESH),GetParam_()";
    panel.Add(VQW_KIND_LABEL, "Skin", nullptr, 0x200000);
    const CVQVar skinNode = custom["Skin"];
    panel.Add(VQW_KIND_COMBO, nullptr, &skinNode, 0x1 | 0x8000000, -1);
    panel.Oper(14, 0, kRefresh);
    panel.Open();
    for (const char* choice : {"Standard", "Custom A", "Custom B"})
        panel.Add(VQW_KIND_LABEL, choice);
    panel.Close();
    panel.Hooks("SkinGUI");
    const int32_t skin = skinNode;
    // The first skin has no choice of button size. The others each keep their own under SkinMode,
    // indexed by skin, so switching between them loses nothing.
    if (skin != 0) {
        panel.Add(VQW_KIND_LABEL, "Buttons");
        const CVQVar modeNode = custom["SkinMode"][skin];
        panel.Add(VQW_KIND_COMBO, nullptr, &modeNode, 0x1 | 0x8000000, 0x400000);
        panel.Oper(14, 0, kRefresh);
        panel.Open();
        panel.Add(VQW_KIND_LABEL, "Small");
        panel.Add(VQW_KIND_LABEL, "Big");
        panel.Close();
    }
    panel.Close();
    const CVQVar appMode = p.root["Info"]["AppMode"];
    struct Bit {
        const char* caption;
        int32_t mask;
    };
    const Bit bits[] = {{"Treatment preview (mouse +CTRL)", ~0x20},
                        {"Display preview (mouse +CTRL)", ~0x2000},
                        {"Apply preview scale", 0x20000},
                        {"Enable legend quick formatting", 0x40000},
                        {"Enable smooth messages", 0x80000},
                        {"Enable GPU calculation", 0x100000},
                        {"Enable anticipation", 0x200000},
                        {"Show anticipation info", 0x400},
                        {"Enable Undo for display settings", 0x2000000}};
    // The two preview options have inverted masks and are ticked while their bit is clear; the
    // others are ticked while it is set.
    for (const Bit& bit : bits) Bound(p, VQW_KIND_CHECK, bit.caption, appMode, 0, bit.mask);
    Bound(p, VQW_KIND_CHECK, "Use script customization", p.root["Info"]["Scripts"]["Mode"], 0, 1);
    Bound(p, VQW_KIND_CHECK, "Use not a number (NaN)", appMode, 0, 0x200);
    ApplicatorRoot()->RootCall(VQR_RECORD_INPUT, p.ctx, 6, 0, panel.Widger(), nullptr, nullptr,
                               nullptr);
    Bound(p, VQW_KIND_CHECK, "Use extra options", appMode, 0, 0x10000000);
    panel.Close();
    panel.Close();  // program options content
    // Sent after the last Close, so a handler that adds widgets finds the containers of this
    // section already shut.
    ApplicatorRoot()->RootCall(VQR_OPERATION_EVENT, p.ctx, VQEV_OPTIONS_PANEL, 0, panel.Widger(),
                               nullptr, nullptr, nullptr);
}

}  // namespace

int32_t BuildDisplayPanel(void*, intptr_t widger, intptr_t, CVQStatus* ctx) {
    // The builders call ApplicatorRoot() without testing it again and rely on this check. Without
    // a widger or a root nothing is built, and the answer is 0 as for a full build.
    if (!widger || !ApplicatorRoot()) return 0;
    CVQPanel panel(reinterpret_cast<IVQWidger*>(widger), ctx);
    // The initialisers follow the declaration order of DisplayPass, so its first members must not
    // be reordered. line starts empty because it is looked up from the area, and panel is held by
    // reference and has to outlive p.
    DisplayPass p{
        panel, ctx, CurrentRoot(ctx), ActiveArea(ctx), DataNode(ctx, CommandDataID(ctx)), CVQVar()};
    p.style = p.area["Style"];
    p.line = LineNode(p.area);
    int32_t planes = 1;
    ApplicatorRoot()->GetMatrixSize(&p.data, nullptr, nullptr, nullptr, nullptr, &planes);
    p.planes = planes;
    // The word is atomic and may change during the build; one load gives all sections the same
    // bits. A missing context or word counts as 0.
    p.gui = ctx && ctx->m_pBusyWord ? ctx->m_pBusyWord->load() : 0;
    p.imageView = IsImageStyle(p.style);
    // Has to match the kind worked out in InitAxisStyle, or the Reset button would restore a
    // different common word from the one the axes section edits.
    p.imageKind = (p.style & 2) && !(p.style & 0x200000)   ? 2
                  : (p.style & 1) && !(p.style & 0x200000) ? 1
                                                           : 0;
    // The call order is the order of the sections on the panel.
    Scales(p);
    Axes(p);
    Spectra(p);
    Images(p);
    ColourAndText(p);
    Superposition(p);
    ProgramOptions(p);
    return 0;
}
