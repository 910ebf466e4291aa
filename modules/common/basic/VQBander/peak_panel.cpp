// The peak panel: the search settings, the shape of new peaks, the fit
// statistics and the peak buttons, then the frames "Options", "Functions"
// (with the formula variables) and "Display options", and last the peak table.

#include <string>

#include "modules/common/basic/VQBander/panel_writer.h"

namespace {

// The last peak map intensity threshold applied from the panel.
double g_fAppliedIntensity = 0.0;

// The stored state starts as defaultState, and fixed is joined to whichever of its three frame
// bits are set. For "Options", 0x180400 leaves 0x400 after masking, and 0x188000 makes it
// 0x188400. The last field is passed on as the numeric argument of the frame widget.
struct FrameLayout {
    const char* name;
    int32_t defaultState;
    uint32_t fixed;
    int32_t a;
};

// A frame of the peak panel with its header; leaves the contents group open.
void DeclareFrame(CVQPanelWriter& p, const CVQVar& widgets, const FrameLayout& frame, uint32_t mode) {
    // The state node is found by the frame's caption, so renaming a frame also makes it start
    // again from its default state.
    const CVQVar state = widgets[frame.name];
    state.SetDefault(frame.defaultState);
    p.SetCurrentFrame(frame.name);
    p.Add(VQW_KIND_FRAME, frame.name, &state,
          (static_cast<uint32_t>(static_cast<int32_t>(state)) & 0x10010400u) | frame.fixed,
          frame.a);
    p.Open();
    if (!(mode & 0x1)) p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
    // Only the outer frame has the fold image, and the two low mode bits arrange its header. Mode
    // 0 gives the collapse button and then the image, mode 1 puts both in a small grid, and modes
    // 2 and 3 show the collapse button alone.
    if (std::string(frame.name) == "Peaks") {
        if ((mode & 0x1) && !(mode & 0x2)) {
            p.Grid(2963, kSmallMargins | 0x5, 100);
            p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80000, 0, 0, "Plus");
        } else if ((mode & 0x1) && (mode & 0x2)) {
            p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80005, 0, 0, "Plus");
        }
        if (!(mode & 0x2))
            p.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, (mode & 0x1) ? 0x80000 : 0x80005, 0, 0,
                  "Cutb");
        // Repeats the condition under which the grid was opened; if the two tests drift apart, the
        // groups no longer balance.
        if ((mode & 0x1) && !(mode & 0x2)) p.Close();
    } else if (mode & 0x1) {
        p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80005, 0, 0, "Plus");
    }
    // Ends the header group and starts the contents, which the caller must close.
    p.Close();
    p.Open();
}

// The arguments code and second are what OperPeak is called with, and binding spells out the same
// call as text, so all three have to agree.
void PeakButton(CVQPanelWriter& p, int32_t kind, const char* text, const char* image,
                const char* tip, uint32_t flags, int32_t code, int32_t second,
                const char* binding) {
    p.Add(kind, text, nullptr, flags, 0, 0, image, tip);
    p.Bind(OperPeak, code, second, binding);
}

// Three nested grids shape this section. The outer one has two columns: on the left a
// single-column grid stacks the settings over the row of icon buttons, on the right stand Find,
// Fit and Conv. The Close calls follow that nesting, so a widget moved across one of them changes
// its column.
void SearchSection(CVQPanelWriter& p, CVQStatus* ctx, const CVQVar& data) {
    const CVQVar params = ModuleParams(ctx);
    const char* find1 = "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_FIND),GetParam_(1)";
    p.Grid(2965, 1, 2);
    p.Grid(2967, 1, 1);
    p.Grid(2969, 1, 2);
    const CVQVar ampl = params["PeakAmpl"], size = params["PeakSize"];
    ampl.SetDefault(10);
    size.SetDefault(15);
    // An edit and a slider on one search setting, each running the search.
    const auto searchRow = [&](const char* label, int32_t grid, const CVQVar& node,
                               int32_t lowest) {
        p.Add(VQW_KIND_LABEL, label);
        p.Grid(grid, kSmallMargins | 0x1, 100);
        p.Add(VQW_KIND_EDIT, nullptr, &node, 0xA000000, 4);
        p.Bind(OperPeak, VQI_PEAK_FIND, 1, find1);
        p.Property(VQWP_SIZE, 5);
        p.Add(VQW_KIND_SLIDER, nullptr, &node, 0xA000001, lowest, 100000);
        p.Bind(OperPeak, VQI_PEAK_FIND, 1, find1);
        p.Close();
    };
    searchRow("Ampl(%)", 2972, ampl, 0);
    searchRow("Size(pix)", 2973, size, 1000);
    p.Add(VQW_KIND_LABEL, "Shape");
    p.Grid(2975, kSmallMargins | 0x1, 100);
    const CVQVar shape = params["PeakShape"];
    shape.SetDefault(kDefaultPeakShape);
    p.Add(VQW_KIND_COMBO, nullptr, &shape, 0x8000001, -1);
    p.NoCommand();
    // The list of the combo box comes in two groups: the seven built-in shapes 0 to 6, then the
    // named formulas whose bit is set in ShapeUse. With ShapeUse = 5, formulas 0 and 2 are listed.
    p.Open();
    for (int32_t s = 0; s <= 6; ++s) p.Add(VQW_KIND_LABEL, ShapeText(s));
    p.Close();
    p.Open();
    for (int32_t i = 0; i < 5; ++i) {
        if (!((static_cast<int32_t>(params["ShapeUse"]) >> i) & 1)) continue;
        // The local string keeps the text alive while its pointer is passed to Add. The wide text
        // flag goes with it because the name comes from GetWString, unlike the narrow literals
        // elsewhere.
        const CVQWString name = params["ShapeName"][i].GetWString();
        p.Add(VQW_KIND_MENU_ENTRY, name.c_str(), nullptr, VQW_WIDE_TEXT);
        p.NoCommand();
    }
    p.Close();
    PeakButton(p, VQW_KIND_IMAGE, nullptr, "Run", "Change all peaks", 0x2000000, VQI_PEAK_CHANGE, 0,
               "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_CHANGE),GetParam_()");
    p.Close();
    const CVQVar locals = ModuleLocals(ctx);
    const CVQVar error = locals["Error"], chi2 = locals["Chi2"];
    p.Add(VQW_KIND_LABEL, "Std. error", nullptr, 0, 0, 0, nullptr, "Standard error");
    p.Property(VQWP_NEXT_OPTIONS, 2048);
    p.Add(VQW_KIND_EDIT, nullptr, &error, 0x8000000, 0, 0, nullptr, "Standard error value");
    p.NoCommand();
    p.Add(VQW_KIND_LABEL, "Red. Chi2", nullptr, 0, 0, 0, nullptr, "Reduced Chi2");
    p.Property(VQWP_NEXT_OPTIONS, 2048);
    p.Add(VQW_KIND_EDIT, nullptr, &chi2, 0x8000000, 0, 0, nullptr, "Reduced Chi2 value");
    p.NoCommand();
    p.Close();

    const bool hasPeaks = data["Peaks"].Exists();
    // Copy, Remove and Refresh need existing peaks. Paste depends on PeaksCopy instead, so copied
    // peaks can be pasted into a spectrum that has none.
    const uint32_t off = hasPeaks ? 0u : kDisabled;
    p.Grid(2995, 0, 10);
    PeakButton(p, VQW_KIND_IMAGE, nullptr, "Copy", "Copy peaks", off, VQI_PEAK_COPY, 0,
               "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_COPY),GetParam_()");
    PeakButton(p, VQW_KIND_IMAGE, nullptr, "Paste", "Paste peaks",
               params["PeaksCopy"].Exists() ? 0u : kDisabled, VQI_PEAK_PASTE, 0,
               "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_PASTE),GetParam_()");
    PeakButton(p, VQW_KIND_IMAGE, nullptr, "Rem", "Remove peaks", 0x2000000 | off, VQI_PEAK_CLEAR,
               0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_CLEAR),GetParam_()");
    PeakButton(p, VQW_KIND_IMAGE, nullptr, "Refresh", "Initialize peak parameters", 0x800 | off,
               VQI_PEAK_REFRESH, 0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_REFRESH),GetParam_()");
    p.Close();
    p.Close();

    p.Grid(3003, 0, 1);
    // Runs the same operation as the edits and sliders above, but passes 0 as the second argument
    // where they pass 1, so OperPeak can tell the button from a changed setting.
    PeakButton(p, VQW_KIND_BUTTON, "Find", nullptr, nullptr, 0x2000830, VQI_PEAK_FIND, 0,
               "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_FIND),GetParam_()");
    p.Property(VQWP_NEXT_OPTION_WORDS, 3);
    PeakButton(p, VQW_KIND_BUTTON, "Fit", nullptr, nullptr, 0x2000830, VQI_PEAK_FIT, 0,
               "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_FIT),GetParam_()");
    PeakButton(p, VQW_KIND_BUTTON, "Conv", nullptr, nullptr, 0x2000000, VQI_PEAK_CONV, 0,
               "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_CONV),GetParam_()");
    p.Close();
    p.Close();
}

void OptionsFrame(CVQPanelWriter& p, CVQStatus* ctx) {
    const CVQVar params = ModuleParams(ctx);
    const CVQVar tree = *ctx->m_pCurrVars;
    const CVQVar fitMode = params["FitMode"];
    p.Grid(3012, 0, 2);
    p.Add(VQW_KIND_LABEL, "Iterations", nullptr, 0x200000);
    p.Property(VQWP_NEXT_OPTION_WORDS, 1024);
    const CVQVar iterations = params["CountIter"];
    iterations.SetDefault(25);
    p.Grid(3014, kSmallMargins | 0x1, 100);
    // The edit and the spinner act on one node, CountIter, so neither needs a command to keep the
    // other in step.
    p.Add(VQW_KIND_EDIT, nullptr, &iterations, 0x8100001, 4);
    p.NoCommand();
    p.Property(VQWP_SIZE, 3.5);
    p.Add(VQW_KIND_SPINNER, nullptr, &iterations, 0x100000);
    p.NoCommand();
    p.Close();
    // One line of the limits list: def fills the node under RelUnit, and identity is the number
    // given to the row's grid. Each row brings its own because a single Grid call in the loop
    // serves all four.
    struct Row {
        const char* caption;
        const char* node;
        double def;
        uint32_t flags;
        int32_t identity;
    };
    const Row rows[] = {{"Max shift", "CenterP", 15.0, 0x8000001, 3015},
                        {"Init width", "InitW", 10.0, 0x8000000, 3016},
                        {"Min width", "MinW", 0.01, 0x8000000, 3017},
                        {"Max width", "MaxW", 200.0, 0x8000000, 3018}};
    // The unit name is looked up once by the current unit index and held in a local, so the
    // pointer from c_str() stays valid for every row.
    const CVQString unit =
        tree["Info"]["NameBUnits()"][static_cast<int32_t>(tree["Info"]["IndexUnit"])].GetString();
    for (const Row& row : rows) {
        const CVQVar node = params["RelUnit"][row.node];
        node.SetDefault(row.def);
        p.Grid(row.identity, kSmallMargins, 100);
        p.Add(VQW_KIND_LABEL, row.caption, nullptr, 2);
        p.Add(VQW_KIND_LABEL, unit.c_str(), nullptr, 2);
        p.Close();
        p.Add(VQW_KIND_EDIT, nullptr, &node, row.flags, 0);
        p.NoCommand();
    }
    p.Close();
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    p.Grid(3042, 0, 1);
    struct Check {
        const char* text;
        int32_t mask;
    };
    // Offered only while the active map data exists.
    const int32_t map = tree["ActDataType"]["SpIm"];
    // Map data counts as present only with a non-zero index whose node exists. An index of 0 ends
    // the test before "Datas" is looked at.
    const bool mapData = map != 0 && tree["Datas"][map].Exists();
    // All six boxes share the FitMode word. A positive mask names the bit that is set when ticked,
    // while -2 is ~0x1 and works the other way round: "Fit baseline" is on while bit 0x1 is clear.
    for (const Check& c : {Check{"Convert peak fits to file", 0x10},
                           Check{"Allow fitting of negative peaks", 0x40},
                           Check{"Fit baseline", -2},
                           Check{"Use display digit number for copy", 0x1000},
                           Check{"Copy parameters of all spectra", 0x10000},
                           Check{"Use limits of each spectrum for fit", 0x2000}}) {
        const uint32_t flags = (c.mask == 0x10000 && !mapData) ? kDisabled : 0u;
        p.Add(VQW_KIND_CHECK, c.text, &fitMode, flags, c.mask);
        p.NoCommand();
    }
    // Runs at every build of this frame, so bit 0x400 does not survive a rebuild of the panel.
    fitMode &= ~0x400;
    const char* intens = "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_INTENS),GetParam_()";
    p.Grid(3062, kSmallMargins | 0x1, 100);
    p.Add(VQW_KIND_CHECK, "Peak map intensity threshold", &fitMode, 0, 0x800);
    p.Bind(OperPeak, VQI_PEAK_INTENS, 0, intens);
    const CVQVar threshold = params["FitIntens"];
    const bool thresholdOn = (static_cast<int32_t>(fitMode) & 0x800) != 0;
    p.Add(VQW_KIND_EDIT, nullptr, &threshold, 0x8000001 | (thresholdOn ? 0u : kDisabled), 5);
    p.Bind(OperPeak, VQI_PEAK_INTENS, 0, intens);
    p.Property(VQWP_SIZE, 1);
    if (thresholdOn) {
        const double value = threshold;
        // Compares with the value last applied here, so rebuilding the panel does not repeat the
        // operation for an unchanged threshold. The new value is recorded before the call, so a
        // rebuild started from within it would find nothing left to apply. While the threshold is
        // off, the recorded value stays as it was.
        if (value != g_fAppliedIntensity) {
            g_fAppliedIntensity = value;
            OperPeak(p.Object(), VQI_PEAK_INTENS, 0, ctx);
        }
    }
    p.Close();
    tree["Info"]["AppMode"] &= ~0x100000;
    p.Close();
    p.Add(VQW_KIND_SEPARATOR, "Auto adjust when modifying peaks", nullptr, 1);
    p.Grid(3099, 0, 2);
    const char* adjust = "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_ADJUST),GetParam_()";
    // Position uses bit 0x20 directly, while Height (-257, or ~0x100) and Width (-5, or ~0x4) are
    // inverted. A FitMode of 0 therefore means that height and width are adjusted and position is
    // not.
    p.Add(VQW_KIND_CHECK, "Position", &fitMode, 0x200000, 0x20);
    p.Bind(OperPeak, VQI_PEAK_ADJUST, 0, adjust);
    p.Add(VQW_KIND_CHECK, "Height", &fitMode, 0, -257);
    p.Bind(OperPeak, VQI_PEAK_ADJUST, 0, adjust);
    p.Add(VQW_KIND_CHECK, "Width", &fitMode, 0, -5);
    p.Bind(OperPeak, VQI_PEAK_ADJUST, 0, adjust);
    p.Close();
}

// Each of the five rows joins entry i of ShapeName and ShapeForm with bit i of ShapeUse. The check
// box is never disabled, since it is the way to switch an unused row back on.
void FunctionsFrame(CVQPanelWriter& p, CVQPeaker& module, CVQStatus* ctx) {
    const CVQVar params = ModuleParams(ctx);
    p.Grid(3109, kSmallMargins, 3);
    p.Add(VQW_KIND_SMALL_LABEL, "Name");
    p.Add(VQW_KIND_SMALL_LABEL, "Formula");
    p.Add(VQW_KIND_SMALL_LABEL);
    const CVQVar use = params["ShapeUse"];
    for (int32_t i = 0; i < 5; ++i) {
        const auto off = [&] {
            return ((static_cast<int32_t>(use) >> i) & 1) ? 0u : kDisabled;
        };
        const CVQVar name = params["ShapeName"][i], form = params["ShapeForm"][i];
        p.Add(VQW_KIND_EDIT, nullptr, &name, 0x8000000 | off(), 8);
        p.NoCommand();
        p.Property(VQWP_SIZE, 7);
        p.Add(VQW_KIND_EDIT, nullptr, &form, 0x8000001 | off(), 7);
        p.NoCommand();
        p.Add(VQW_KIND_CHECK, nullptr, &use, 0, 1 << i);
        p.NoCommand();
    }
    p.Close();
    // The variable table makes its own writer on the same widget builder, so the grid above has to
    // be closed first for the table to stand below it and not in its last cell.
    BuildVariableTable(module, *p.Widger(), ctx);
}

// Widgets come in pairs, a label and then its control; an empty label holds the left place where a
// control has no caption. The settings belong to the active graph area, not to the module's
// parameters.
void DisplayFrame(CVQPanelWriter& p, CVQStatus* ctx) {
    const CVQVar tree = *ctx->m_pCurrVars;
    const CVQVar peaks = tree["Areas"][tree["ActArea"].Get(-1)]["Peaks"];
    // A copy of the mode word taken once, used to decide what is disabled. The check boxes write
    // to the node itself, so a change made through them shows in the disabled states at the next
    // build.
    const int32_t m = peaks["Mode"];
    const auto bit = [m](int32_t b) { return (m & b) != 0; };
    const auto off = [](bool disabled) { return disabled ? kDisabled : 0u; };
    auto colour = [&](const char* node, int32_t def, bool disabled) {
        const CVQVar c = peaks[node];
        p.Add(VQW_KIND_COLOUR_LIST, nullptr, &c, 1 | off(disabled), def);
        p.NoCommand();
        // Set here for the edit that follows, which is why each colour call is directly followed
        // by a width call.
        p.Property(VQWP_NEXT_OPTION_WORDS, 1024);
    };
    auto width = [&](int32_t identity, const char* style, bool disabled) {
        const CVQVar w = peaks[style]["Width"];
        p.Grid(identity, kSmallMargins | 0x1, 100);
        p.Add(VQW_KIND_EDIT, nullptr, &w, 0x8100001 | off(disabled), 4);
        p.NoCommand();
        p.Property(VQWP_SIZE, 3.5);
        p.Add(VQW_KIND_SPINNER, nullptr, &w, off(disabled) | 0x100000);
        p.NoCommand();
        p.Close();
    };
    const CVQVar mode = peaks["Mode"];
    auto check = [&](const char* text, uint32_t flags, int32_t mask, bool disabled) {
        p.Add(VQW_KIND_CHECK, text, &mode, flags | off(disabled), mask);
        p.NoCommand();
    };
    p.Add(VQW_KIND_LABEL, "Labels");
    p.Grid(3125, kSmallMargins | 0x1, 100);
    // The label colour can be chosen only while labels are shown (bit 0x1 clear) and the data
    // colour is not used (bit 0x10 set). With m = 0 the labels are on but take the data colour, so
    // the list is disabled.
    colour("ArrowColor", 0x960F11, bit(0x1) || !bit(0x10));
    width(3128, "ArrowStyle", bit(0x1));
    // Mask -2 is ~0x1, so the box is ticked while the bit is clear. It stays enabled at all times,
    // because the other label controls are disabled once the bit is set.
    check(nullptr, 0x800, -2, false);
    p.Close();
    p.Add(VQW_KIND_LABEL);
    check("Attach to curve", 0x800, -3, bit(0x1));
    p.Add(VQW_KIND_LABEL);
    check("Use data color", 0x800, -17, bit(0x1));
    p.Add(VQW_KIND_LABEL, "Decimals", nullptr, off(bit(0x1)));
    p.Grid(3140, kSmallMargins | 0x1, 100);
    p.Property(VQWP_NEXT_OPTION_WORDS, 1024);
    const CVQVar prec = peaks["Prec"];
    prec.SetDefault(2);
    p.Grid(3143, kSmallMargins | 0x1, 100);
    p.Add(VQW_KIND_EDIT, nullptr, &prec, 0x8000001 | off(bit(0x1)), 4);
    p.NoCommand();
    p.Add(VQW_KIND_SPINNER, nullptr, &prec, off(bit(0x1)));
    p.NoCommand();
    p.Close();
    // Acts on the same bit 0x1 as the box in the "Labels" row, so either one switches the labels.
    check(nullptr, 0x10800, -2, false);
    p.Close();
    p.Add(VQW_KIND_LABEL, "Peaks");
    p.Grid(3148, kSmallMargins | 0x1, 100);
    colour("Color", 0x960F11, bit(0x4) || !bit(0x8));
    width(3151, "BandStyle", bit(0x4));
    check(nullptr, 0x800, -5, false);
    p.Close();
    p.Add(VQW_KIND_LABEL);
    // Mask -9 is ~0x8: ticking the box clears the bit, and the single peak colour above is then
    // disabled because it needs 0x8 set.
    check("Multi color", 0x800, -9, bit(0x4));
    p.Add(VQW_KIND_LABEL, "Sum");
    p.Grid(3157, kSmallMargins | 0x1, 100);
    // Sum and residual use plain bits, 0x20 and 0x40, and so are off in a mode word of 0, whereas
    // labels and peaks are on.
    colour("SumColor", 0x96C8FF, !bit(0x20));
    width(3160, "SumStyle", !bit(0x20));
    check(nullptr, 0x800, 0x20, false);
    p.Close();
    p.Add(VQW_KIND_LABEL, "Res");
    p.Grid(3164, kSmallMargins | 0x1, 100);
    colour("ResColor", 0xFAFF37, !bit(0x40));
    width(3167, "ResStyle", !bit(0x40));
    check(nullptr, 0x800, 0x40, false);
    p.Close();
}

}  // namespace

// Opens "Peaks" and keeps it open until the last Close, so the three inner frames and the table
// are nested in it. Each inner frame is closed before the next is declared, and BuildPeakTable
// closes whatever it opens.
int32_t BuildPeakPanel(CVQStatus* ctx, CVQPeaker& module, IVQWidger& widger) {
    if (!ctx || !ctx->m_pCurrVars) return 0;
    // The module is handed over as the writer's object; OperPeak in the options frame and the
    // casts in the peak table rely on getting exactly this pointer back.
    CVQPanelWriter p(&widger, ctx, BanderKey(), &module);
    const uint32_t mode = PanelModeWord(ctx);
    const CVQVar widgets = (*ctx->m_pCurrVars)["Widgets"][BanderKey()];
    const CVQVar data = CurrentSpectralData(ctx);
    // The table needs both nodes: peak values, limits and Fix flags come from data, while the Map
    // flags and the matrix size come from owner.
    const CVQVar owner = ResolveParentData(data, ctx);
    // The other frames and the table stand inside the contents of "Peaks".
    DeclareFrame(p, widgets, {"Peaks", 0x400, 0x8000, 1}, mode);
    SearchSection(p, ctx, data);
    DeclareFrame(p, widgets, {"Options", 0x180400, 0x188000, 1}, mode);
    OptionsFrame(p, ctx);
    p.Close();
    DeclareFrame(p, widgets, {"Functions", 0x80400, 0x88000, 1}, mode);
    FunctionsFrame(p, module, ctx);
    p.Close();
    DeclareFrame(p, widgets, {"Display options", 0x80400, 0x88000, 2}, mode);
    DisplayFrame(p, ctx);
    p.Close();
    BuildPeakTable(widger, ctx, module, data, owner);
    p.Close();
    return 0;
}
