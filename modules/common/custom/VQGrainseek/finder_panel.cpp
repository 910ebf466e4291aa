// The finder panel of the extra right tab: threshold, image-processing and
// display settings. No widget runs a command: using one only writes its
// node, and the "Background" hook segments again when the settings change.

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "grainseek.h"
#include "particle_kernel.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"

namespace {

using namespace grainseek;

// Declares the finder's settings as widgets tied to nodes of the settings tree, and tidies those
// nodes in the same pass. FinderPanel opens the nested groups and fills three sections through
// ThresholdSettingsRows, FilterList and DisplayOptions, which share one FinderWriter. Nodes are
// read and written between the widget calls, so a write has to keep its place before the reads
// that depend on it. Open and Close calls must balance across functions, because Section leaves a
// group open for its caller to close.
constexpr uint32_t kNatural = 0x8000000;  // edit fields, combo boxes and sliders
constexpr uint32_t kDisabled = 0x100;
constexpr int32_t kColourBox = 29;
constexpr int32_t kSeparatorLine = 37;
constexpr int32_t kColumnHeader = 21;

class FinderWriter : public CVQPanelWriter {
public:
    using CVQPanelWriter::CVQPanelWriter;

    void Check(const char* text, const CVQVar& node, int32_t mask, uint32_t flags = 0) {
        Add(VQW_KIND_CHECK, text, &node, flags, mask);
        NoCommand();
    }
    void Radio(const char* text, const CVQVar& node, int32_t mask, int32_t value,
               uint32_t flags = 0) {
        Add(VQW_KIND_RADIO, text, &node, flags, mask, value);
        NoCommand();
    }
    void Edit(const CVQVar& node, int32_t valueKind, uint32_t flags) {
        Add(VQW_KIND_EDIT, nullptr, &node, kNatural | flags, valueKind);
        NoCommand();
    }
    // The items are declared as labels inside the combo's own group, so the node's value is the
    // position in the list, starting at 0 with the first item.
    void Combo(const CVQVar& node, std::initializer_list<const char*> items, uint32_t flags = 0) {
        Add(VQW_KIND_COMBO, nullptr, &node, kNatural | flags, -1);
        NoCommand();
        Open();
        for (const char* item : items) Label(item);
        Close();
    }
    // The box shows the offered colour while its node is empty.
    void ColourBox(const CVQVar& node, int32_t offered, uint32_t flags) {
        Add(kColourBox, nullptr, &node, flags, offered);
        NoCommand();
    }
    // A collapsible section whose open state lives in "Widgets"/<own key>/<name>,
    // with its fold button in the title row unless the skin puts expanders on
    // the left; leaves the content group open.
    void Section(const char* name, int32_t value, CVQStatus* ctx) {
        const CVQVar state = WidgetState(name);
        state.SetDefault(1024);
        const int32_t stored = state;
        // Only the three state bits in the mask pass from the stored node into the widget flags;
        // the default 1024 is one of them (0x400), and other stored bits are dropped.
        Add(VQW_KIND_FRAME, name, &state, (static_cast<uint32_t>(stored) & 0x10010400u) | 0x8000,
            value);
        NoCommand();
        Open();
        if (!(SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS)) {
            Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
            NoCommand();
        }
        // Closes the title row and opens the content group. The caller owes one Close after its
        // rows, or the next section would land inside this one.
        Close();
        Open();
    }
};

// Threshold mode from the automatic choice, limits from the histogram cursors.
void ThresholdSettingsRows(FinderWriter& w, const CVQVar& settings, CVQStatus* ctx) {
    const CVQVar thrMode = settings["ThrMode"], thrAuto = settings["ThrAuto"];
    const CVQVar background = settings["Background"], segmMode = settings["SegmMode"];
    // Taken before the mode is rewritten further down, so the row's disabled state follows the
    // mode left by the previous pass.
    const int32_t before = thrMode;
    const bool bothLimits = (before & 3) == 3;
    const uint32_t rowDisabled = bothLimits && (static_cast<int32_t>(segmMode) & 2) ? kDisabled : 0;

    const CVQVar bins = CurrentRoot(ctx)["Cursors"]["HistoGrad"]["Values"][3]["Bin"];
    double first = bins[0], second = bins[1];
    int32_t reversed = 0;
    // Crossed cursors, say 180 and 60, are put in order in the tree only when no drag is under
    // way. During a drag the nodes stay as they are, and reversed = 1 makes the fields pick
    // bins[1] = 60 first and bins[0] = 180 second.
    if (first > second) {
        int32_t dragging = 0;
        Root()->RootCall(VQR_DELAY_REFRESH, ctx, 0, 0, &dragging, nullptr, nullptr, nullptr);
        if (!dragging) {
            bins[0] = second;
            bins[1] = first;
            std::swap(first, second);
        } else {
            reversed = 1;
        }
    }
    w.Check("Auto threshold", thrAuto, 1);
    const bool automatic = static_cast<int32_t>(thrAuto) & 1;
    w.Radio("Light background", background, -1, 1, automatic ? 0 : kDisabled);
    w.Label(nullptr);
    w.Radio("Dark background", background, -1, 0, automatic ? 0 : kDisabled);
    // Bit 2 of ThrAuto mirrors the automatic choice in bit 1. Automatic mode keeps one limit, 1
    // for a light background and 2 for a dark one; manual mode uses both, which is 3.
    if (automatic) {
        thrAuto |= 2;
        thrMode = (static_cast<int32_t>(background) & 1) ? 1 : 2;
    } else {
        thrMode = 3;
        thrAuto &= ~2;
    }
    const int32_t mode = thrMode, autoBits = thrAuto;
    w.Label("Limits");
    w.Identity(181);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, (1u << 30) | rowDisabled, 100);
    w.Open();
    const bool both = (mode & 3) == 3;
    // Automatic mode has both ThrAuto bits set and a mode of 1 or 2, so both fields are disabled.
    // Manual mode gives 3, so both can be edited.
    const bool smallerOn = (mode & 2) && (!(autoBits & 2) || both);
    const bool largerOn = (mode & 1) && (!(autoBits & 1) || both);
    w.Edit(bins[reversed], VQ_DOUBLE, smallerOn ? 0 : kDisabled);
    w.Edit(bins[1 - reversed], VQ_DOUBLE, largerOn ? 0 : kDisabled);
    w.Close();
    // The scale takes 255 as 100 percent, so bin 51 becomes 20.0. Indexing through reversed keeps
    // each node on the same end of the range while the cursors are crossed.
    settings["Low"] = static_cast<double>(bins[1 - reversed]) * 100.0 / 255.0;
    settings["High"] = static_cast<double>(bins[reversed]) * 100.0 / 255.0;
    thrMode = mode & 3;
    const uint32_t regionDisabled = both ? 0 : kDisabled;
    w.Label("Cursor region", regionDisabled);
    w.Identity(199);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, (1u << 30) | regionDisabled, 100);
    w.Open();
    // Both radios use mask 1 of SegmMode; bit 2 of the same node is a separate setting, read above
    // for the limits row.
    w.Radio("Inside", segmMode, 1, 0);
    w.Radio("Outside", segmMode, 1, 1);
    w.Property(VQWP_NEXT_OPTIONS, 1);
    w.Add(kSeparatorLine, nullptr, nullptr, 0x10000);
    w.Close();
    w.Label(nullptr);
    w.Check("Use data specific options", settings["UserMode"], 1);
}

// The list of filter passes, one row more than there are passes.
void FilterList(FinderWriter& w, const CVQVar& settings) {
    // ProcMode is shared with the check boxes FinderPanel adds after this list: 1 is the filters,
    // 2 the minimum area, 4 hole filling and 16 edge removal. The default 3 turns on the first
    // two.
    settings["ProcMode"].SetDefault(3);
    w.Check("Apply morphological filters", settings["ProcMode"], 1);
    w.Identity(216);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    w.Open();
    w.Add(kColumnHeader, " Function        ");
    w.Add(kColumnHeader, "Structure ");
    const CVQVar methods = settings["ProcMethod"], sizes = settings["ProcSize"];
    const CVQVar procCount = settings["ProcCount"];
    procCount.SetDefault(0);
    int32_t n = procCount;
    // A count from a damaged file is bounded by the passes the tree holds:
    // those past them have no operation and would only leave the list one
    // row at a time, each shifting every row below; a negative count would
    // show no row to add a pass in.
    const int32_t bounded = std::max(0, std::min(n, methods.GetSize()));
    if (bounded != n) {
        procCount = bounded;
        n = bounded;
    }
    // The bound is inclusive because row n is the empty one for adding a pass. Each row drops at
    // most one empty pass, so a second empty pass directly below it stays visible until the next
    // draw.
    for (int32_t z = 0; z <= n; ++z) {
        if (z < n && static_cast<int32_t>(methods[z]) < 1) {
            // A pass set to the empty item leaves the list: the rows below
            // it, the empty last row with what is chosen there, move up.
            procCount = n - 1;
            // With methods 1, 0, 3 and an empty last row, n is 3 and z is 1: the 3 moves to row 1,
            // the empty row to row 2, and n becomes 2.
            for (int32_t i = z; i < n; ++i) {
                methods[i] = static_cast<int32_t>(methods[i + 1]);
                sizes[i] = static_cast<int32_t>(sizes[i + 1]);
            }
            --n;
        }
        methods[z].SetDefault(0);
        w.Combo(methods[z], {" ", "Erode", "Dilate", "Open", "Close", "Majority"});
        // A pass with an operation needs a structure size; 2 is the 5x5 item.
        if (static_cast<int32_t>(methods[z]) > 0 && static_cast<int32_t>(sizes[z]) < 1) sizes[z] = 2;
        sizes[z].SetDefault(0);
        w.Combo(sizes[z], {" ", "3x3", "5x5", "7x7", "9x9"});
        // Choosing an operation in the last row makes it a pass. The row after it is cleared
        // because a removal above can leave an old value there: methods 0, 5 with a count of 1
        // shift to 5, 5, and the second 5 must not appear as another pass. The loop bound n is not
        // raised, so the new empty row shows at the next draw.
        if (static_cast<int32_t>(procCount) == z && static_cast<int32_t>(methods[z]) > 0) {
            procCount = z + 1;
            methods[z + 1] = 0;
            sizes[z + 1] = 0;
        }
    }
    w.Close();
}

void DisplayOptions(FinderWriter& w, const CVQVar& settings, CVQStatus* ctx) {
    const CVQVar colorMode = settings["ColorMode"];
    // The colour-by-number bit is cleared and written back on every draw. The enabled states below
    // use this one snapshot of the mode.
    const int32_t mode = static_cast<int32_t>(colorMode) & ~kColourByNumber;
    colorMode = mode;
    const auto off = [](bool disabled) { return disabled ? kDisabled : 0u; };
    // The masks -2, -5 and -9 are the complements of bits 1, 4 and 8, unlike the plain bit masks
    // of the other boxes here.
    w.Check("Area", colorMode, -2);
    w.ColourBox(settings["ColorArea"], 0xFF7F00, 1 | off(mode & (kAreasHidden | kAnalysisColours)));
    w.Label(nullptr);
    // Analysis colours are offered only while bit 8 of the busy word is set; a missing context or
    // word counts as not set.
    const bool analysisColours = ctx && ctx->m_pBusyWord && (ctx->m_pBusyWord->load() & 8);
    w.Check("Use Analysis colors", colorMode, kAnalysisColours,
            off((mode & kAreasHidden) || !analysisColours));
    w.Check("Perimeter", colorMode, -5);
    w.Identity(382);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 1u << 30, 2);
    w.Open();
    const uint32_t edgeOff = off(mode & kNoEdgeColour);
    w.ColourBox(settings["ColorEdge"], 0x00FF00, 1 | edgeOff);
    settings["WidthEdge"].SetDefault(0);
    w.Combo(settings["WidthEdge"], {"1 pix.", "2 pix.", "3 pix.", "4 pix."}, edgeOff);
    w.Close();
    w.Check("Background", colorMode, kBackgroundShown);
    w.ColourBox(settings["ColorBack"], 0x7F7F7F, 1 | off(!(mode & kBackgroundShown)));
    w.Check("Transparency", colorMode, kTransparency);
    w.Identity(401);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    w.Open();
    const CVQVar transparency = settings["Transp"];
    w.Add(VQW_KIND_SLIDER, nullptr, &transparency,
          kNatural | off(!(mode & kTransparency)), 0, 255000);
    w.NoCommand();
    w.Close();
    w.Check("Center", colorMode, -9);
    w.ColourBox(settings["ColorCenter"], 0x0000FF, off(mode & kNoCentres));
    w.Check("Number", colorMode, kNumbersShown);
    w.ColourBox(settings["ColorNumber"], 0x0000FF, off(!(mode & kNumbersShown)));
}

}  // namespace

int32_t FinderPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!widger || !Root()) return 0;
    auto& m = *static_cast<CVQManager*>(object);
    const int32_t appFlags =
        Root()->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const CVQVar settings = Settings(ctx);
    FinderWriter w(reinterpret_cast<IVQWidger*>(widger), ctx, OwnKey(), object);
    w.Identity(249);
    w.Add(VQW_KIND_GRID, "Grainseek", nullptr, 0x8000, 1);
    w.Open();
    const CVQVar scroll = w.WidgetState("GrainseekScroll");
    w.Add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 2);
    w.NoCommand();
    w.Open();
    w.Identity(253);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0x20000, 1);
    w.Open();
    // Application flag 0x400 leaves out the "PartMeas" hooks; the "PartThr" hooks below run
    // regardless.
    if (!(appFlags & 0x400)) w.Hooks("PartMeas");

    w.Section("Thresholds", 2, ctx);
    w.Hooks("PartThr");
    ThresholdSettingsRows(w, settings, ctx);
    w.Close();

    w.Section("Image Processing ", 1, ctx);
    FilterList(w, settings);
    w.Identity(270);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    w.Open();
    w.Check("Remove edge particles", settings["ProcMode"], 16);
    w.Check("Fill holes", settings["ProcMode"], 4);
    w.Close();
    w.Identity(275);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    w.Open();
    w.Check("Min. particle area", settings["ProcMode"], 2);
    const CVQVar minArea = settings["MinArea"];
    minArea.SetDefault(0.0);
    w.Edit(minArea, 0, 0);
    w.Size(8);
    // The escapes are the single-byte codes of the micro sign and the superscript two, so this
    // text is not UTF-8.
    w.Label("\xB5m\xB2");
    w.Close();
    w.Close();

    w.Section("Display ", 2, ctx);
    DisplayOptions(w, settings, ctx);
    // The first Close ends the Display section; the other three end the inner grid, the scroll
    // area and the outer grid.
    w.Close();
    w.Close();
    w.Close();
    w.Close();
    {
        // The flag is set under the manager's lock, held just for this block, and only after the
        // whole panel has been declared.
        CVQLock lock(&m.m_Lock);
        m.m_bPanelShown = true;
    }
    return 0;
}
