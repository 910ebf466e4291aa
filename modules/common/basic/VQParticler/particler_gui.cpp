// The main-tab page with its five views, the result table panel, the area
// menu, the top-bar button, and the idle-time driver.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "particler.h"
#include "platform/os/log.h"
#include "platform/ui/input_state.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"

namespace {

// Bindings get this free function along with a manager pointer, and it turns their code and
// argument into a call of Oper. The cast is unchecked, so the object bound with it has to be a
// CVQManager; the builders here pass this or &m.
int32_t OperProc(void* object, int32_t code, int32_t arg, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(code, arg, ctx);
}

// The tab, the top-bar button and the area menu ask this first and add no widgets while the
// VQGrainseek module is not loaded.
bool FinderLoaded(IVQRoot* root, CVQStatus* ctx) { return VQIsModuleLoaded(root, "VQGrainseek", ctx) != 0; }

// The table's colours (0xBBGGRR): text, flat backgrounds and the two ends
// of the gradients of header, label and index cells.
constexpr int32_t kTextDark = 0x331515, kTextLight = 0xF1F1F1, kTextSelectedNumber = 0x471515;
constexpr int32_t kFlat = 0xFBFBFB, kFlatSelected = 0xF0CE88;
constexpr int32_t kPlain[2] = {0xDDDDDD, 0xDDFBFB}, kSortable[2] = {0xFBEFDD, 0xF9DBC4},
                  kChosen[2] = {0xCE924C, 0x8B460F};

// A cell's gradient: drawn by the skin; without a skin, which draws no
// gradients, the cell is filled with the colour halfway between the two
// ends, so that light text on a dark gradient stays readable.
void Gradient(CVQPanelWriter& w, bool skinned, const int32_t (&ends)[2], int32_t text) {
    if (skinned) {
        w.Property(VQWP_COLOUR_SCHEME, -ends[0], ends[1]);
        w.Property(VQWP_COLOURS, text, 0);
        return;
    }
    // Each 8-bit channel is averaged on its own, so no carry runs into its neighbour. For kChosen,
    // 0xCE924C and 0x8B460F give 0xAC, 0x6C and 0x2D, so the cell is filled with 0xAC6C2D.
    int32_t middle = 0;
    for (int32_t shift = 0; shift < 24; shift += 8)
        middle |= ((((ends[0] >> shift) & 0xFF) + ((ends[1] >> shift) & 0xFF)) / 2) << shift;
    w.Property(VQWP_COLOURS, text, middle);
}

// The order is fixed by the code that uses it. Columns 3 to 12 are the ten measured values and are
// addressed elsewhere as j = column - 3, so "Area" is column 5 and j = 2. Sorting bits, filter
// bits, limits, statistics and row values share that j, and moving a title alone would put it over
// the wrong numbers.
const char* const kHeaders[16] = {"Include", "Class",     "Index",      "X pos",         "Y pos",
                                  "Area",    "Diameter",  "Perimeter",  "Major axis",    "Minor Axis",
                                  "Ellipse ratio", "Circularity", "Brightness", "Image", "Raman", "ID"};

struct Page {
    const char* title;
    const char* area;
    const char* type;
    int32_t style;
    const char* cursor;
    int32_t actIndex;
    const char* tool;
};
// Indexed by the view number for views 0 to 3. Views 4 and 5 have no entry, because BuildPage
// turns to the result panel before it reads this table. The last title is a pattern that BuildPage
// fills in with its own format string instead of taking it from here.
const Page kPages[4] = {{"All spectra", "SpImP", "SpIm", 0x400000, "Map", 64, "Red"},
                        {"Particle spectrum", "ProbeP", "Probe", 0x401000, "Map", 64, "Red"},
                        {"Image", "VideoP", "Gradient", 0x18800001, "Probe", 0, "Point"},
                        {"Differential Distribution of <%%1%s>", "HistoSelP", "HistoSel", 0x10030, "HistoSel", 0,
                         "HistoSel"}};

// Adds one view to the writer's open container: a title row with the extend button, then either
// the result panel or a drawing area with its extras. Views 0 to 3 are the entries of kPages, 4
// and 5 both show the result table. The outer grid opened here is closed on both ways out, so the
// caller's nesting stays balanced.
void BuildPage(CVQManager& m, CVQPanelWriter& w, int32_t a, CVQStatus* ctx) {
    a = std::clamp(a, 0, 5);
    const CVQVar S = m.Settings(ctx), cur = *ctx->m_pCurrVars;
    const int32_t e = S["Extend"];
    w.Identity(519);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 3, 1);
    w.Open();
    w.Identity(522);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    w.Open();
    static const char* names[11] = {"X pos", "Y pos", "Area", "Diameter", "Perimeter", "Major axis",
                                    "Minor Axis", "Ellipse ratio", "Circularity", "Brightness", "Image"};
    char title[96];
    // The doubled percent sign leaves a literal %1 in front of the value's name: SelHist = 2 gives
    // "Differential Distribution of <%1Area>". SelHist is clamped because it is a stored setting
    // and indexes an array of eleven names.
    if (a == 3)
        std::snprintf(title, sizeof title, "Differential Distribution of <%%1%s>",
                      names[std::clamp(static_cast<int32_t>(S["SelHist"]), 0, 10)]);
    else
        std::snprintf(title, sizeof title, "%s", a == 4 ? "Best" : a == 5 ? "Results" : kPages[a].title);
    w.Add(VQW_KIND_SMALL_LABEL, title, nullptr, a == 5 ? 0x8001 : 1);
    // Extend is 0 while the views are shown together, otherwise the number of the enlarged view
    // plus one, as BuildMainTab reads it. The icon and tip follow that value, and the view's own
    // number goes along as the argument.
    w.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, e == 0 ? "Extend" : "Return",
          e == 0 ? "Maximize window" : "Restore window");
    w.BindTo(&m, OperProc, VQI_PARTICLER_EXTEND, a, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_EXTEND),GetParam_(Index)");
    w.Close();
    if (a >= 4) {
        // The panel is built through the same widger, inside the grid opened above. The title row
        // has been closed by then, so one Close is left to do before returning.
        m.BuildResultPanel(w.Widger(), ctx);
        w.Close();
        return;
    }
    const Page& p = kPages[a];
    const CVQVar area = cur["Areas"][p.area];
    // An area that already has a style keeps the user's bits and only regains those the view
    // cannot do without. For "VideoP", 0x18800001 under the mask gives 0x08800000; for "HistoSelP"
    // the mask leaves 0, so nothing is added.
    if (area["Style"].Exists()) area["Style"] |= p.style & 0x2bc01000;
    // A missing Type marks an area that was not set up yet. Type is written outright and thereby
    // ends this first setup, while SetDefault leaves a style, cursor or tool that already has a
    // value as it is.
    if (!area["Type"].Exists()) {
        area["Type"] = p.type;
        area["Style"].SetDefault(p.style);
        area["Cursor"].SetDefault(static_cast<int32_t>(GetHash(p.cursor)));
        cur["Cursors"][p.cursor]["ActIndex"].SetDefault(p.actIndex);
        area["CursorTool"].SetDefault(static_cast<int32_t>(GetHash(p.tool)));
        area["ActTool"].SetDefault(static_cast<int32_t>(GetHash(p.tool)));
    }
    // The particle spectrum is hidden while the selected particle counts as excluded, except
    // during a measurement, when the area stays in view.
    const uint32_t hidden = (a == 1 && m.m_nSelectedExcluded != 0 && !m.m_bMeasuring) ? 0x10000 : 0;
    w.Add(VQW_KIND_AREA, p.area, &area, 3 | hidden);
    if (a == 1) {
        w.Open();
        w.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80007, 0, 0, "Correct", "Correct spectrum");
        w.BindTo(&m, OperProc, VQI_PARTICLER_CORRECT_SPECTRUM, 0,
                 "&CVQManager::Oper,GetParam_(VQI_PARTICLER_CORRECT_SPECTRUM),GetParam_()");
        w.Close();
    }
    area["Axis"]["Style"].SetDefault(0x10307f7);
    area["Style"] |= 0x10000000;
    {
        // The background slot the area's style paints with.
        const uint32_t style = static_cast<uint32_t>(static_cast<int32_t>(area["Style"]));
        // Bit 0 is tested before bit 1, so a style with both low bits set uses slot 1. A curve
        // style, or one with neither bit, uses slot 0.
        const int32_t slot = (style & 3) && !(style & VQAS_CURVES) ? ((style & 1) ? 1 : 2) : 0;
        area["BackPar"][slot]["BackColorDir"].SetDefault(64);
    }
    area["SubType"].Remove(1);
    if (a == 3) {
        const CVQVar L = m.LocalsOf(ctx);
        // These defaults have to stand before the fields below are bound to the nodes, so that a
        // fresh setting shows 10 bins and the 10th, 50th and 90th percentiles instead of empty
        // fields.
        S["Bin"].SetDefault(10);
        S["Perc"][0].SetDefault(10.0);
        S["Perc"][1].SetDefault(50.0);
        S["Perc"][2].SetDefault(90.0);
        // A label and the edit of its value; labelFlags only on the label,
        // the option word only on the edit.
        const auto store = [&](const char* label, const CVQVar& node, uint32_t flags = 0,
                               uint32_t labelFlags = 0, int32_t editOptions = 0) {
            w.Add(VQW_KIND_LABEL, label, nullptr, flags | labelFlags);
            if (editOptions) w.Property(VQWP_NEXT_OPTIONS, editOptions);
            w.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000 | flags);
            w.NoCommand();
        };
        const CVQVar mode = S["Mode"];
        w.Add(VQW_KIND_CHECK, "Correction for clipped particles", &mode, 0, 16);
        w.NoCommand();
        w.Identity(562);
        w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
        w.Open();
        // A distribution the area holds is drawn as bars, unless the user chose otherwise.
        if (area["Datas"][0].Exists()) area["Datas"][0]["LineOption"].SetDefault(8);
        w.Identity(570);
        w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
        w.Open();
        store("Count", L["PartCount"], 0, 0, 2048);
        store("Bin", S["Bin"]);
        // StatH is read by position: 0 is the mean, 1 the standard deviation, 2 the median, and 3
        // to 5 belong to the three percentiles in the order of Perc.
        store("Mean", L["Temp"]["StatH"][0], 0, 0x200000);
        store("StDev", L["Temp"]["StatH"][1], 0, 0x200000);
        store("Median", L["Temp"]["StatH"][2], 0, 0x200000);
        w.Close();
        w.Separator(2);
        w.Identity(584);
        w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
        w.Open();
        // Bit 16 of Mode is the one the check box above switches. While it is clear, the corrected
        // count's label and field carry the 0x100 flag.
        const uint32_t off = (static_cast<int32_t>(S["Mode"]) & 16) ? 0 : 0x100;
        store("Corrected count", L["CorrPartCount"], off, 0, 2048);
        for (int i = 0; i < 3; ++i) {
            // The percentile's own field with its word, then its value.
            w.Identity(593);
            w.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
            w.Open();
            const CVQVar perc = S["Perc"][i];
            w.Add(VQW_KIND_EDIT, nullptr, &perc, 0x8000000, 5);
            w.NoCommand();
            w.Size(4, 0);
            w.Label("percentile");
            w.Close();
            w.Property(VQWP_NEXT_OPTIONS, 2048);
            const CVQVar value = L["Temp"]["StatH"][3 + i];
            w.Add(VQW_KIND_EDIT, nullptr, &value, 0x8000000);
            w.NoCommand();
        }
        w.Close();
        w.Close();
    }
    w.Close();
}

}  // namespace

// Builds either all the views between splitters or, with Extend set, a single one over the whole
// page. It also records whether the page's window can be seen, which Idle and IdlePass use to
// decide whether the particle-image area has to be kept in step.
int32_t CVQManager::BuildMainTab(IVQWidger* widger, CVQStatus* ctx) {
    if (!FinderLoaded(m_pRoot, ctx)) return 0;
    CVQPanelWriter w(widger, ctx, m_nKey, this);
    const CVQVar S = Settings(ctx), widgets = (*ctx->m_pCurrVars)["Widgets"][m_nKey];
    w.Identity(617);
    const HWND page = static_cast<HWND>(w.Add(VQW_KIND_GRID, "Grainseek", nullptr, 0x8003, 1));
    w.Open();
    const int32_t e = S["Extend"];
    if (e != 0) {
        // Extend holds the view number plus one, so 6 shows view 5, the results. A stored number
        // beyond the views is caught by the clamp in BuildPage.
        BuildPage(*this, w, e - 1, ctx);
    } else {
        const CVQVar pf = widgets["PF"], top = widgets["Top"], bottom = widgets["Bottom"];
        w.Add(VQW_KIND_SPLITTER, "PF", &pf, 3, 1);
        w.Open();
        w.Add(VQW_KIND_SPLITTER, "Top", &top, 3, 3);
        w.Open();
        // The order in the list is the order on screen, not the numbering: image, all spectra and
        // particle spectrum on top, then the distribution and the results below.
        for (int32_t a : {2, 0, 1}) BuildPage(*this, w, a, ctx);
        w.Close();
        w.Add(VQW_KIND_SPLITTER, "Bottom", &bottom, 3, 3);
        w.Open();
        for (int32_t a : {3, 5}) BuildPage(*this, w, a, ctx);
        w.Close();
        w.Close();
    }
    w.Close();
    // The window is asked in this order because a page without a handle, or with one whose window
    // is gone, has no visibility to ask for.
    m_bMainTabVisible = page != 0 && kestrola::ui::IsWindow(page) && kestrola::ui::IsWindowVisible(page);
    return 0;
}

int32_t CVQManager::BuildTopBar(IVQWidger* widger, CVQStatus* ctx) {
    if (!FinderLoaded(m_pRoot, ctx)) return 0;
    CVQPanelWriter w(widger, ctx, m_nKey, this);
    const int32_t state = m_pRoot->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // If one of the state bits in 0x27 is set, the button gets the 0x100 flag, the same one the
    // area menu puts on entries that are off.
    w.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x8010 | ((state & 0x27) ? 0x100 : 0), 0, 0, "Part", "Start Grainseek");
    w.BindTo(this, OperProc, VQI_PARTICLER_MEASUREMENT, 0, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_MEASUREMENT),GetParam_()");
    return 0;
}

// Adds the entries that suit the area under the mouse. The image area gets the choice between full
// and particle image and the mosaic switches, other areas may get "Send to Grainseek", and the
// distribution area gets its two log scale switches on top of that.
int32_t CVQManager::BuildAreaMenu(IVQWidger* widger, CVQStatus* ctx) {
    if (!FinderLoaded(m_pRoot, ctx)) return 0;
    CVQPanelWriter w(widger, ctx, m_nKey, this);
    const CVQVar cur = *ctx->m_pCurrVars, S = Settings(ctx);
    const CVQVar area = cur["Areas"][cur["MouseArea"].Get(-1)];
    // An area's ID is compared with the hash of its name, so the tests below need no string. With
    // no area under the mouse the key -1 is looked up.
    const int32_t k = area.GetID();
    if (kestrola::os::logs(kestrola::os::LogLevel::debug))
        kestrola::os::logf(kestrola::os::LogLevel::debug, "VQParticler", "area menu: area %d, style 0x%x, %d documents", k,
                           static_cast<uint32_t>(static_cast<int32_t>(area["Style"])), area["Datas"].GetSize());
    const CVQVar P = ParticleData(ctx);
    // The three mosaic switches depend on bit 0 of PartMode in the particle data; without that bit
    // they get the 0x100 flag.
    const uint32_t off = (static_cast<int32_t>(P["PartMode"]) & 1) ? 0 : 0x100;
    // An entry's drawn content: its mark row (the mark bound as the entry is,
    // by bind) and its text.
    const auto content = [&](int32_t n, const char* text, int32_t kind, const CVQVar* node, uint32_t flags,
                             int32_t a, int32_t b, const auto& bind) {
        w.Identity(n);
        w.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000002, 100);
        w.Open();
        if (kind) {
            w.Add(kind, nullptr, node, flags | 0x200000, a, b);
            bind();
        } else {
            w.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000);
        }
        w.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
        w.Close();
        w.Add(VQW_KIND_LABEL, text, nullptr, 0x10000);
        // This second Close ends the menu entry that the caller opened just before calling
        // content, while the first one ended the mark's grid. A caller must therefore open the
        // entry itself and must not close it afterwards.
        w.Close();
    };
    if (k == static_cast<int32_t>(GetHash("VideoP"))) {
        const CVQVar mode = S["Mode"];
        w.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
        w.Property(VQWP_NEXT_OPTION_WORDS, 0x400000);
        const auto zoom = [&] {
            w.BindTo(this, OperProc, VQI_PARTICLER_ZOOM, 0, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_ZOOM),GetParam_()");
        };
        const auto store = [&] { w.NoCommand(); };
        // Both radio entries stand for bit 0 of Mode, with value 0 for the full image and 1 for
        // the particle. IdlePass reads the same bit to show the particle's clip or to put the full
        // image back. Only the full image entry also sends a command, the zoom.
        w.Add(VQW_KIND_RADIO_ENTRY, "Full sample image", &mode, 0, 1, 0);
        zoom();
        w.Open();
        content(1057, "Full sample image", VQW_KIND_RADIO, &mode, 0, 1, 0, zoom);
        w.Property(VQWP_NEXT_OPTION_WORDS, 0x400000);
        w.Add(VQW_KIND_RADIO_ENTRY, "Selected particle image", &mode, 0, 1, 1);
        w.NoCommand();
        w.Open();
        content(1058, "Selected particle image", VQW_KIND_RADIO, &mode, 0, 1, 1, store);
        w.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
        const CVQVar partMode = P["PartMode"];
        const struct {
            const char* text;
            int32_t mask, n;
        } switches[3] = {{"Mosaic image grid", 2, 1060}, {"Mosaic particle position", 4, 1061}, {"Mosaic image", -9, 1062}};
        // The masks 2 and 4 name a bit directly. The -9 is ~8, the complemented form that the
        // Include boxes of the result table use for a bit whose set state means "excluded".
        for (const auto& sw : switches) {
            w.Property(VQWP_NEXT_OPTION_WORDS, 0x400000);
            w.Property(VQWP_NEXT_OPTION_WORDS, 0x800000);
            w.Add(VQW_KIND_CHECK_ENTRY, sw.text, &partMode, off, sw.mask);
            w.NoCommand();
            w.Open();
            content(sw.n, sw.text, VQW_KIND_CHECK, &partMode, off, sw.mask, 0, store);
        }
    } else {
        const int32_t style = area["Style"];
        // Sending is offered only for a style with one of its two low bits set and without bit
        // 0x200000. Other areas get no such entry at all.
        if ((style & 3) && !(style & 0x200000)) {
            w.Add(VQW_KIND_MENU_ENTRY, "Send to Grainseek", nullptr, 64);
            w.BindTo(this, OperProc, VQI_PARTICLER_COPY_TO_GRADIENT, 0,
                     "&CVQManager::Oper,GetParam_(VQI_PARTICLER_COPY_TO_GRADIENT),GetParam_()");
            w.Open();
            content(1068, "Send to Grainseek", 0, nullptr, 0, 0, 0, [] {});
        }
    }
    if (k == static_cast<int32_t>(GetHash("HistoSelP"))) {
        const CVQVar axis = cur["Areas"]["HistoSelP"]["Axis"]["Style"];
        const struct {
            const char* text;
            int32_t mask, n;
        } logs[2] = {{"Log Scale X", 0x40000, 1073}, {"Log Scale Y", static_cast<int32_t>(0x80000000u), 1074}};
        // Both switches are bits of the axis style itself, bit 18 and bit 31. The default
        // 0x10307f7 that BuildPage gives the axis contains neither, so both scales start out
        // linear.
        for (const auto& l : logs) {
            w.Property(VQWP_NEXT_OPTION_WORDS, 0x400000);
            w.Property(VQWP_NEXT_OPTION_WORDS, 0x800000);
            w.Add(VQW_KIND_CHECK_ENTRY, l.text, &axis, 0, l.mask);
            w.NoCommand();
            w.Open();
            content(l.n, l.text, VQW_KIND_CHECK, &axis, 0, l.mask, 0, [&] { w.NoCommand(); });
        }
    }
    return 0;
}

// The colour column's popup: which colours the rows show (cursor, scores or
// peak fit colours) and whether that colour area mixes its layers.
void CVQManager::ColourChoices(CVQPanelWriter& w, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars, S = Settings(ctx);
    // A menu entry followed by what it draws: its button, a separator, its text.
    const auto entry = [&](const char* text, const CVQVar& node, int32_t mask, int32_t value, int32_t n,
                           int32_t code) {
        w.Property(VQWP_NEXT_OPTION_WORDS, 0x400000);
        w.Add(VQW_KIND_RADIO_ENTRY, text, &node, 0, mask, value);
        char command[96];
        std::snprintf(command, sizeof command, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_ID),GetParam_(%d)",
                      static_cast<int>(value));
        // The entry and the radio mark drawn inside it are two widgets, so the same binding is
        // made for both; a click on the mark then acts like one on the entry. A negative code
        // means that storing the value is enough.
        const auto bind = [&] {
            if (code >= 0) w.BindTo(this, OperProc, code, value, command);
            else w.NoCommand();
        };
        bind();
        w.Open();
        w.Identity(n);
        w.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000002, 100);
        w.Open();
        w.Add(VQW_KIND_RADIO, nullptr, &node, 0x200000, mask, value);
        bind();
        w.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
        w.Close();
        w.Add(VQW_KIND_LABEL, text, nullptr, 0x10000);
        // Ends the radio entry opened above, as the Close before it ended the mark's grid, so that
        // the next entry lands beside this one and not inside it.
        w.Close();
    };
    w.Open();
    w.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, 0x101000, 1);
    w.Open();
    static const char* const kChoices[3] = {"Display cursor colors", "Display scores colors",
                                            "Display peak fit colors"};
    const CVQVar id = S["ID"];
    // The mask -1 covers the whole value, so the three entries compare ID with 0, 1 and 2 as
    // numbers. The two entries for mixing below look at bit 4 of their node only.
    for (int32_t i = 0; i < 3; ++i) entry(kChoices[i], id, -1, i, 753 + i, VQI_PARTICLER_ID);
    w.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    static const char* const kColourAreas[3] = {"Map", "Score", "Band"};
    // The mixing choice belongs to the colour area that ID currently names. ID 1, for example,
    // leads to the ImageMode of "Score". The clamp keeps a stored ID outside 0 to 2 from indexing
    // past the names.
    const CVQVar mode = cur["Areas"][kColourAreas[std::clamp(static_cast<int32_t>(S["ID"]), 0, 2)]]["ImageMode"];
    entry("Mixed color", mode, 4, 0, 759, -1);
    entry("Unmixed color", mode, 4, 4, 760, -1);
    w.Close();
    w.Close();
}

// Builds the table from the top down: header, three filter rows, as many particle rows as the
// height allows, three statistics rows, then the scroll column and the buttons. Sizes and places
// come back from widgets as they were laid out and are kept in m_Layout, where TableMouse and
// SnapColumns look them up. Cells are added strictly 16 to a row, because the grid breaks its rows
// by counting.
int32_t CVQManager::BuildResultPanel(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter w(widger, ctx, m_nKey, this);
    const CVQVar cur = *ctx->m_pCurrVars, S = Settings(ctx);
    const CVQVar L = LocalsOf(ctx)["Temp"];
    const CVQVar P = ParticleData(ctx);
    w.Identity(673);
    w.Add(VQW_KIND_GRID, "ResultTable", nullptr, 0x8003, 10);
    w.Open();
    const CVQVar scroll = (*ctx->m_pCurrVars)["Widgets"][m_nKey]["Table"];
    w.Add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 1);
    // Taken right after the scroll frame was added, since the call refers to the current widget.
    // SnapColumns at the end needs this name to have the frame rebuilt.
    const int32_t tableFrame = w.Property(VQWP_NEXT_NAME, 0, 0);
    w.Open();
    w.Identity(679);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0x100002, 1);
    // The height left for the body rows: the frame's (400 px until it was
    // laid out), less the header's and the filter rows'.
    const int32_t frameHeight = w.Property(VQWP_READ_SIZE, 0, 0);
    int32_t available = frameHeight > 0 ? frameHeight : 400;
    w.Open();
    // The table's own window hears the mouse: border drags, row clicks.
    w.NextFlags(VQWO2_GRID_EVENTS);
    w.Identity(699);
    m_hTableWindow = static_cast<uint32_t>(w.Add(VQW_KIND_GRID, nullptr, nullptr, 2, 16));
    w.BindTo(this, OperProc, VQI_PARTICLER_CURSOR, 0, "PROC(Oper,VQI_PARTICLER_CURSOR)");
    w.Open();
    const int32_t sortColumn = S["SelCol"];
    const CVQVar sizes = LocalsOf(ctx)["Size"];
    const int32_t sortDown = S["SelMode"];
    const bool skinned = ctx->m_pConfigVars && (*ctx->m_pConfigVars)["Setup"]["Custom"]["Skin"].Get(0) > 0;
    // A column's dragged width in pixels; 0 where it keeps its natural one.
    const auto dragged = [&](int32_t c) { return std::max(sizes[c].Get(0), 0); };
    const auto width = [&](int32_t c) {
        if (const int32_t px = dragged(c)) w.Size(-px, 0);
    };
    for (int32_t c = 0; c < 16; ++c) {
        int32_t title = 0;  // the title's window, 0 before it has one
        if (c < 3) {
            w.Property(VQWP_NEXT_OPTION_WORDS, 0, 1);
            title = w.Add(VQW_KIND_SMALL_LABEL, kHeaders[c]);
            Gradient(w, skinned, kPlain, kTextDark);
        } else {
            const int32_t j = c - 3;
            // The option word read back from this title in the last build goes in again with bit 0
            // set, and the word read back below replaces it for the next build.
            w.Property(VQWP_NEXT_OPTION_WORDS, 0, static_cast<int32_t>(m_Layout.headerWords[c] | 1));
            // A column nobody sized takes its title's natural width.
            const uint32_t natural = c != 13 && c != 14 && dragged(c) == 0 ? 0x200000 : 0;
            title = w.Add(VQW_KIND_SMALL_LABEL, kHeaders[c], nullptr, natural | 0x400000);
            const bool chosen = j == sortColumn;
            // Bit j of SelMode is the direction of column j and is kept even while another column
            // sorts. With SelCol = 2 and SelMode = 4, (4 >> 2) & 1 is 1 and "Area" gets mark 2;
            // with the bit clear it gets mark 4.
            const int32_t mark = !chosen ? 0 : (sortDown >> j) & 1 ? 2 : 4;
            m_Layout.headerWords[c] = static_cast<uint32_t>(w.Property(VQWP_THIRD_OPTIONS, mark, 6));
            Gradient(w, skinned, chosen ? kChosen : kSortable, chosen ? kTextLight : kTextDark);
        }
        w.BindTo(this, OperProc, VQI_PARTICLER_CURSOR, 1, "PROC(Oper,VQI_PARTICLER_CURSOR,1)");
        // The column's width: dragged, else the width the last build laid it
        // out at. That is the width read now (a width read a build earlier
        // would make every other build its own layout, each keeping its
        // own widths); and only once the title had its window there, since
        // before that it was laid out without its text.
        const int32_t measured = w.Property(VQWP_READ_SIZE, 1, 0);
        const int32_t px = dragged(c) > 0 ? dragged(c) : m_Layout.headerShown[c] ? measured : 0;
        if (px > 0) w.Size(-px, 0);
        m_Layout.widths[c] = measured;
        m_Layout.headerShown[c] = title != 0;
        if (c == 0) {
            // Column 0 stands for the whole header row. TableMouse takes a y below this height as
            // a click on the header, and the height is taken off once for the row count.
            m_Layout.headerHeight = w.Property(VQWP_READ_SIZE, 0, 0);
            available -= m_Layout.headerHeight;
        }
        m_Layout.borders[c] = w.Property(VQWP_READ_PLACE, 1, 0);
        // The next column overwrites this entry with its own place. After column 15 it remains as
        // the right edge of the table, borders[16], so the array holds one entry more than there
        // are columns.
        m_Layout.borders[c + 1] = m_Layout.borders[c] + m_Layout.widths[c];
        if (c == 0) {
            w.Open();
            w.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, 0x101000, 1);
            w.Open();
            w.Add(VQW_KIND_MENU_ENTRY, "Include all");
            w.BindTo(this, OperProc, VQI_PARTICLER_INCLUDE, 0, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_INCLUDE),GetParam_(0)");
            w.Add(VQW_KIND_MENU_ENTRY, "Include none");
            w.BindTo(this, OperProc, VQI_PARTICLER_INCLUDE, 1, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_INCLUDE),GetParam_(1)");
            w.Close();
            w.Close();
        }
        if (c == 15) ColourChoices(w, ctx);
    }
    static const char* const kFilterLabels[3] = {" Use filtering", " Filter limits(min)", " Filter limits(max)"};
    static const char* const kStatLabels[3] = {" Mean", " Stdev", " Median"};
    // Adds three full rows of 16 cells, either the filter switches with their limits or the
    // statistics. It draws on the same available height as the header, so the filter rows must be
    // added before the number of body rows is worked out.
    const auto statRows = [&](bool filters) {
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t c = 0; c < 16; ++c) {
                if (c == 0) {
                    w.Property(VQWP_NEXT_OPTION_WORDS, static_cast<int32_t>(0x80000000u), 0);
                    w.Add(VQW_KIND_LABEL, filters ? kFilterLabels[i] : kStatLabels[i]);
                    if (dragged(0) == 0) w.Size(1, 0);
                    available -= w.Property(VQWP_READ_SIZE, 0, 0);
                    Gradient(w, skinned, kPlain, kTextDark);
                    width(0);
                } else if (c < 3 || c > 12) {
                    w.Add(VQW_KIND_LABEL, "", nullptr, c < 3 ? 0x10000 : 0);
                    width(c);
                } else {
                    const int32_t j = c - 3;
                    // The values 7 and 8 are the ellipse ratio and the circularity, the two ratios
                    // among the ten, and they get another number format than the rest. The body
                    // rows make the same choice, so the two places must stay alike.
                    const uint32_t format = (j == 7 || j == 8) ? 0x20000000 : 0x10000000;
                    if (filters && i == 0) {
                        const CVQVar filter = S["Filter"];
                        w.Add(VQW_KIND_CHECK, "", &filter, 0, 1 << j);
                    } else {
                        w.Property(VQWP_NEXT_OPTIONS, filters ? 2 : 2050);
                        if (filters) w.Property(VQWP_NEXT_OPTION_WORDS, 64, 0);
                        w.Property(VQWP_NEXT_OPTION_WORDS, 0, 8);
                        // Filter row 0 holds the check boxes, so rows 1 and 2 map to Limits 0, the
                        // minimum, and Limits 1, the maximum. Statistics use the row number
                        // directly: mean, standard deviation, median.
                        const CVQVar node = filters ? S["Limits"][i - 1][j] : L["Stat"][i][j];
                        w.Add(VQW_KIND_EDIT, nullptr, &node, 0x8080000 | format, 5);
                    }
                    w.NoCommand();
                    w.Property(VQWP_COLOURS, 0, kFlat);
                }
            }
    };
    statRows(true);
    // A row is counted as 40 pixels and one row is held back. A frame of 600 with a header and
    // three filter rows of 20 each leaves 520, so 520 / 40 - 1 = 12 rows. A frame too low for a
    // row gives 0 instead of a negative count.
    const int32_t rows = std::max(0, available / 40 - 1);
    // From here the number reaches the idle pass, which fills that many rows, and also ScrollRows
    // and TableMouse. Idle notices a change of it and starts a new pass.
    m_nVisibleRows = rows;
    // A first row stored at the end of the integer range (the row refresh
    // holds it in the table afterwards) still numbers its rows within it.
    const int32_t slv = std::min(static_cast<int32_t>(S["Slv"]), INT32_MAX - rows - 1);
    const int32_t selected = S["SelPart"], filled = m_nRowsFilled;
    // The two small areas of a row: the particle's image and its spectrum.
    const auto rowArea = [&](int32_t r, bool image, uint32_t flags) {
        // r / rows stays below 1, so k runs from 0 to at most 841. Spectra are named from 0 and
        // images from 1000 up, and the two ranges cannot meet. With 10 rows, row 5 gives k = 479.4
        // and the names SpectrumPar479 and SpectrumPar1479. The names depend on rows, so another
        // table height uses other areas.
        const double k = 1000.0 * std::sin(static_cast<double>(r) / std::max(rows, 1));
        char name[32];
        std::snprintf(name, sizeof name, "SpectrumPar%i", static_cast<int32_t>(image ? 1000.0 + k : k));
        const CVQVar area = cur["Areas"][static_cast<const char*>(name)];
        // 4096 is part of both default styles below, 61440 and 61441. An area that already exists
        // gets it back if its stored style lacks it.
        if (area["Style"].Exists()) area["Style"] |= 4096;
        if (!area["Type"].Exists()) {
            // Each only where it has no value: the "Line" cursor's active
            // index is shared by every area that shows that cursor.
            area["Type"] = image ? "Video" : "SpPart";
            area["Style"].SetDefault(image ? 61441 : 61440);
            area["Cursor"].SetDefault(static_cast<int32_t>(GetHash("Line")));
            cur["Cursors"]["Line"]["ActIndex"].SetDefault(-1);
            area["CursorTool"].SetDefault(static_cast<int32_t>(GetHash("Line")));
            area["ActTool"].SetDefault(static_cast<int32_t>(GetHash("Line")));
        }
        w.Add(VQW_KIND_AREA, name, &area, flags);
        w.NoCommand();
        return area;
    };
    for (int32_t r = 0; r < rows; ++r) {
        // The cells of a row without data are still added, only with the hidden flag 0x10000.
        // Leaving them out would shift the cells behind them into wrong columns.
        const uint32_t empty = r >= filled || !RowMeasured(r, ctx) ? 0x10000 : 0;
        const uint32_t noSpectrum = RowHasSpectrum(r, false, ctx) ? 0 : 0x10000;
        // A row past the refreshed ones may hold a stale index, or one a
        // loaded workspace brought: it names a particle of this table.
        const int32_t p = std::clamp(static_cast<int32_t>(L["Index"][r]), 0, std::max(m_nParticleCount.load() - 1, 0));
        // SelMode packs one bit per particle into 32-bit words, and a set bit means excluded.
        // Particle 37 is bit 5 of word 1.
        const uint32_t excluded = (static_cast<int32_t>(P["SelMode"][p / 32]) >> (p % 32)) & 1 ? 0x100 : 0;
        const CVQVar word = P["SelMode"][p / 32];
        const bool chosen = slv + r == selected;
        // The box says "Include" while the bit says "excluded", hence the complemented mask; for
        // particle 37 it is ~0x20. The box works on the whole word that 32 particles share.
        w.Add(VQW_KIND_CHECK, "", &word, excluded | empty | 2, ~(1 << (p % 32)));
        w.BindTo(this, OperProc, VQI_PARTICLER_SELECT, r, "PROC(Oper,VQI_PARTICLER_SELECT)");
        width(0);
        // The row arrays of the layout and the row colours are used for the first 256 rows only,
        // here as in TableMouse. A taller table still shows its further rows, but they have no
        // stored place for clicks.
        if (r < 256) {
            m_Layout.rowHeight[r] = w.Property(VQWP_READ_SIZE, 0, 0);
            m_Layout.rowTop[r] = w.Property(VQWP_READ_PLACE, 0, 0);
        }
        const CVQString cls = L["Class"][r].GetString();
        w.Property(VQWP_NEXT_OPTION_WORDS, 2048, 0);
        w.Add(VQW_KIND_LABEL, cls.c_str() ? cls.c_str() : "", nullptr, excluded | empty);
        w.BindTo(this, OperProc, VQI_PARTICLER_CURSOR, 1, "PROC(Oper,VQI_PARTICLER_CURSOR,1)");
        width(1);
        char index[32];
        // First the place in the sorted table, then the particle's own number, both counted from
        // 1. With first row 20, r = 3 and p = 6 the cell reads "24(7) ".
        std::snprintf(index, sizeof index, "%i(%i) ", slv + r + 1, p + 1);
        w.Property(VQWP_NEXT_OPTIONS, 2);
        w.Property(VQWP_NEXT_OPTION_WORDS, 2048, 0);
        w.Add(VQW_KIND_LABEL, index, nullptr, excluded | empty);
        Gradient(w, skinned, chosen ? kChosen : kSortable, chosen ? kTextLight : kTextDark);
        // The command carries the place in the whole table, slv + r, whereas the Include box above
        // sends the row on screen, r.
        w.BindTo(this, OperProc, VQI_PARTICLER_ROW, slv + r, "PROC(Oper,VQI_PARTICLER_ROW,j+(int)Params[\"Slv\"])");
        width(2);
        for (int32_t j = 0; j < 10; ++j) {
            // Each number sits in a cell of the row's flat background.
            w.Identity(900);
            w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
            w.Property(VQWP_COLOURS, chosen ? kTextLight : kTextDark, chosen ? kFlatSelected : kFlat);
            w.Open();
            const CVQVar value = L["Part"][r][j];
            const uint32_t format = (j == 7 || j == 8) ? 0x20000000 : 0x10000000;
            w.Property(VQWP_NEXT_OPTIONS, 2050);
            w.Property(VQWP_NEXT_OPTION_WORDS, 0, 8);
            w.Add(VQW_KIND_EDIT, nullptr, &value, format | excluded | empty | 0x8080002);
            w.NoCommand();
            w.Property(VQWP_COLOURS, chosen ? kTextSelectedNumber : kTextDark, chosen ? kFlatSelected : kFlat);
            w.Close();
            width(3 + j);
        }
        const CVQVar image = rowArea(r, true, excluded | empty);
        width(13);
        ShowParticle(image, slv + r, false, ctx);
        const CVQVar spectrum = rowArea(r, false, excluded | noSpectrum | empty);
        width(14);
        ParticleSpectrum(spectrum, r, rows, false, ctx);
        w.Add(VQW_KIND_LABEL, "", nullptr, excluded | noSpectrum | empty);
        w.BindTo(this, OperProc, VQI_PARTICLER_CURSOR, 0, "PROC(Oper,VQI_PARTICLER_CURSOR)");
        width(15);
        // The swatch in the row's colour, grey for a row without one.
        int32_t colour = 0;
        if (r < 256) {
            // The lock covers just the copy of one colour, so it is not held while widgets are
            // added.
            std::lock_guard lock(m_Lock);
            colour = m_RowColours[r];
        }
        w.Property(VQWP_COLOURS, 0, colour != 0 ? colour : 0xDDDDDD);
    }
    if (rows > 0) ParticleSpectrum(cur["Areas"]["SpectrumPar0"], -12345, rows, false, ctx);
    statRows(false);
    w.Close();
    w.Close();
    w.Close();
    // Beside the table frame, the column whose scroll moves the rows.
    w.Identity(928);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    w.Open();
    // This comes after the rows were added, so a first row changed here shows in the next build
    // and not in this one.
    ScrollRows(w, ctx);
    SnapColumns(tableFrame, ctx);
    w.Close();
    // The table's row ends here: the footer lies below it, not beside it,
    // where it left the stretching table frame no width.
    w.Close();
    w.Identity(1023);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 6);
    w.Open();
    const struct {
        const char* name;
        const char* tip;
        int32_t code;
        uint32_t flags;
        const char* command;
    } buttons[6] = {
        {"Open", "Open statistics", VQI_PARTICLER_OPEN, 0, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_OPEN),GetParam_()"},
        {"Save", "Save statistics", VQI_PARTICLER_SAVE, 0, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_SAVE),GetParam_()"},
        {"Copy", "Copy statistics", VQI_PARTICLER_COPY, 0, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_COPY),GetParam_()"},
        {"Paste", "Paste statistics", VQI_PARTICLER_PASTE, 0, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_PASTE),GetParam_()"},
        {"Print", "Print table", VQI_PARTICLER_PRINT, 64, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_PRINT),GetParam_(0)"},
        {"Show", "Open report page", VQI_PARTICLER_ACT_TABLE, 0, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_ACT_TABLE),GetParam_()"}};
    for (const auto& b : buttons) {
        w.Add(VQW_KIND_IMAGE, nullptr, nullptr, b.flags, 0, 0, b.name, b.tip);
        w.BindTo(this, OperProc, b.code, 0, b.command);
    }
    w.Close();
    const CVQVar mode = S["Mode"];
    w.Add(VQW_KIND_CHECK, "Print selected and filtered particles only", &mode, 0, 32);
    w.NoCommand();
    return 0;
}

namespace {

// The part of a scroll bar the user last pressed, handed out once by the
// widget system: 0 a line up (left), 1 a line down (right), -1 none.
int32_t ScrollRequest(IVQRoot* root, CVQStatus* ctx) {
    // Starts at -1 so that it reports "none" if the call leaves it alone. Asking uses the request
    // up, which is why ScrollRows and SnapColumns ask only after their own bar has moved;
    // otherwise one could take the request meant for the other.
    int32_t part = -1;
    root->RootCall(VQR_LAYOUT_INFO, ctx, 0, 0, nullptr, nullptr, nullptr, &part);
    return part;
}

}  // namespace

// Keeps two things in agreement, the first table row Slv and the place of the scroll bar beside
// the table. If the bar moved, the row follows; if the row moved, the bar follows. The
// m_nLastScroll members hold what was seen last and tell the two cases apart.
void CVQManager::ScrollRows(CVQPanelWriter& w, CVQStatus* ctx) {
    const CVQVar S = Settings(ctx), position = (*ctx->m_pCurrVars)["Widgets"][m_nKey]["Empty"];
    const int32_t count = m_nParticleCount, rows = m_nVisibleRows;
    if (rows >= count && static_cast<int32_t>(S["Slv"]) != 0) S["Slv"] = 0;
    // A scroll area whose content is as high as the table would be, five
    // frames at most: its bar stands for the rows, and every scroll brings
    // a GUI pass that reads it.
    w.NextFlags(VQWO2_SCROLL_UPDATES);
    w.Add(VQW_KIND_SCROLL, nullptr, &position, 3, VQSP_SCROLL_Y);
    const int32_t area = w.Property(VQWP_NEXT_NAME, 0, 0);
    const int32_t h = w.Property(VQWP_READ_SIZE, 0, 0);
    // With a height of 400 and 10 rows, 15 particles give 1.5 frames or 600 pixels, and 100
    // particles are held at 5 frames or 2000. It is 0 as long as there is no height, no particle
    // or no row, and the division by rows is skipped then.
    const int32_t t = h != 0 && count != 0 && rows != 0
                          ? static_cast<int32_t>(h * std::min(static_cast<double>(count) / rows, 5.0))
                          : 0;
    w.Open();
    w.Add(VQW_KIND_LABEL, "");
    w.Size(-1, -t);
    w.Close();
    const VQPoint at = position.GetPoint();
    const int32_t y = VQClampToInt32(at.y);  // a stored place that is no number reads as 0
    int32_t s = S["Slv"];
    // The bar at the place of first row s.
    const auto placeBar = [&](int32_t first) {
        // The rows 0 to count - rows are spread over the scrollable part t - h. With h = 400, t =
        // 2000, 100 particles and 10 rows, row 45 lies at 45 * 1600 / 90 = 800. The lower limit of
        // 1 prevents a division by zero when the rows show everything.
        const double place = static_cast<double>(first) * (t - h) / std::max(count - rows, 1);
        position.SetPoint(VQPoint{at.x, static_cast<float>(place)});
        m_pRoot->RootCall(VQR_REBUILD_WIDGETS, ctx, area, 2, nullptr, nullptr, nullptr, nullptr);
        return VQClampToInt32(static_cast<float>(place));
    };
    // A new particle count is treated like a moved bar, because the same place then stands for
    // another row. Before the area has a height there is nothing to compare yet.
    if ((y == m_nLastScrollY && count == m_nLastScrollCount) || h == 0 || t == 0) {
        // The first row moved without the bar (the probe's particle brought
        // into view, the row refresh holding the row inside the table): the
        // bar follows, so that its next scroll starts from the rows shown.
        if (h != 0 && t != 0 && s != m_nLastScrollSlv && m_nLastScrollSlv >= 0 && count > rows)
            m_nLastScrollY = placeBar(s);
        m_nLastScrollSlv = s;
        return;
    }
    m_nLastScrollY = y;
    m_nLastScrollCount = count;
    const int32_t request = ScrollRequest(m_pRoot, ctx);
    if (request == 0 || request == 1) {
        // A line up or down moves one row; the row refresh holds the first
        // row below the particle count.
        if (request == 0 && s <= 0) {
            m_nLastScrollSlv = s;
            return;
        }
        // A first row stored at the end of the range stays there.
        if (request == 0 || s < INT32_MAX) s += request == 0 ? -1 : 1;
        S["Slv"] = s;
        placeBar(s);
        m_nLastScrollSlv = s;
        return;
    }
    // A drag, a page or the wheel: the row at the bar's place, to the nearest
    // row (a row's own place read back gives that row).
    const int32_t first = h < t && count > rows
                              ? VQClampToInt32(std::floor(static_cast<double>(count - rows) * at.y / (t - h) + 0.5))
                              : 0;
    // Writing only a changed value keeps the tree's stamp still, which Idle watches.
    if (first != s) S["Slv"] = first;
    m_nLastScrollSlv = first;
}

// Makes the arrows of the horizontal bar move by whole columns. Drags, pages and wheel moves are
// left where the user put them; only the new place is remembered.
void CVQManager::SnapColumns(int32_t frame, CVQStatus* ctx) {
    const CVQVar position = (*ctx->m_pCurrVars)["Widgets"][m_nKey]["Table"];
    const VQPoint at = position.GetPoint();
    const int32_t x = VQClampToInt32(at.x);
    if (x == m_nLastScrollX) return;
    m_nLastScrollX = x;
    const int32_t request = ScrollRequest(m_pRoot, ctx);
    if (request != 0 && request != 1) return;
    // A line left or right goes to the border of the column at the left edge.
    const int32_t* border = m_Layout.borders;
    // The search ends at column 14 at the latest, so border[i + 1] below stays inside the array. A
    // place at or before the first border keeps column 0.
    int32_t i = 0;
    if (x > border[0])
        while (i < 14 && !(border[i] <= x && x < border[i + 1])) ++i;
    // With borders 0, 50 and 120 and x = 70, right goes to 120 and left to 50, the start of the
    // column that is partly cut off. With x = 50, exactly on a border, left goes on to 0.
    const int32_t target = request == 1 ? border[i + 1] : (i > 0 && x == border[i] ? border[i - 1] : border[i]);
    if (target == m_nLastScrollX) return;
    // Stored before the frame is rebuilt, so that the next build finds the bar where it expects it
    // and does not snap again.
    m_nLastScrollX = target;
    position.SetPoint(VQPoint{static_cast<float>(target), at.y});
    m_pRoot->RootCall(VQR_REBUILD_WIDGETS, ctx, frame, 6, nullptr, nullptr, nullptr, nullptr);
}

// The gate in front of IdlePass. Because the stamps kept are those from before the pass, anything
// the pass itself writes into the trees also brings another pass. Writes in the pass therefore
// have to be limited to real changes, or the idle loop would not come to rest.
int32_t CVQManager::Idle(CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars, par = *ctx->m_pParamVars;
    // Nothing in either tree changed since the last pass ended (the roots'
    // stamps follow every write below them): nothing to recompute.
    // The main tab shown brings the particle-image area into step, also
    // without a change in a tree.
    // The stamps are those from before the pass: a change another thread
    // makes while the pass runs is followed up by the next one.
    const int32_t rows = m_nVisibleRows, tab = m_bMainTabVisible ? 1 : 0;
    const int32_t curStamp = cur.GetStamp(), parStamp = par.GetStamp();
    // The measuring flags override the stamps. m_bLastPassQuiet makes sure that a pass which
    // skipped the probe and selection steps is followed by another one, even if nothing changes
    // afterwards.
    if (curStamp == m_nLastTreeStamps[0] && parStamp == m_nLastTreeStamps[1] && rows == m_nLastTreeStamps[2] &&
        tab == m_nLastTreeStamps[3] && !m_bMeasuring && !m_bWasRunning && !m_bLastPassQuiet)
        return 0;
    IdlePass(ctx);
    m_nLastTreeStamps[0] = curStamp;
    m_nLastTreeStamps[1] = parStamp;
    m_nLastTreeStamps[2] = rows;
    m_nLastTreeStamps[3] = tab;
    return 0;
}

// Brings everything derived up to date in a fixed order: settings and links first, then the
// selection from the probe, then the statistics and the table rows, and last the clip and the
// histogram. Old and new values are compared at each stage, so unchanged parts cost little.
int32_t CVQManager::IdlePass(CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars, par = *ctx->m_pParamVars;
    const CVQVar S = Settings(ctx);
    const CVQVar mapping = par["Params"]["VQMapping"]["Mode"];
    if (static_cast<int32_t>(mapping) & 0x10000000) mapping &= static_cast<int32_t>(0xEFFFFFFFu);
    // The mapping panel disables "Use data specific parameters" while this
    // bit is set in its data root's locals: the line above clears that
    // option on every pass, so the box is not offered.
    const CVQVar partMode = cur["Locals"]["VQMapping"]["Temp"]["PartMode"];
    // Tested before it is set, so that a bit already there does not cause a write and with it a
    // new stamp.
    if (!(static_cast<int32_t>(partMode) & 1)) partMode |= 1;
    const int32_t gradient = cur["ActDataType"]["Gradient"].Get(-1);
    const CVQVar P = cur["Datas"][gradient];
    const CVQVar spim = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)];
    const CVQVar probe = cur["Cursors"]["Probe"]["Values"][0];
    const double x = probe["X"][0], y = probe["Y"][0];
    // The selection and the stamps are read before the steps that may change them. A change made
    // later in this pass thus differs from the remembered value and is handled in the next one.
    const int32_t selPart = S["SelPart"];
    const int32_t dataStamp = P.GetStamp(), spimStamp = spim.GetStamp();
    const CVQVar finder = par["Params"]["VQGrainseek"];
    const int32_t colours[3] = {finder["ColorMode"], finder["ColorCenter"], finder["ColorNumber"]};
    if (!std::equal(colours, colours + 3, m_nLastColours)) {
        std::copy(colours, colours + 3, m_nLastColours);
        m_pRoot->DataOperation(VQD_REDRAW, P.GetID(), ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    // True during a measurement and for one pass after it, as m_bWasRunning is only updated
    // further down. In such a pass the probe selects no particle and the excluded state is not
    // worked out anew.
    const bool quiet = m_bWasRunning || m_bMeasuring;
    m_bLastPassQuiet = quiet;
    if (P.Exists() && (static_cast<int32_t>(finder["UserMode"]) & 1)) ExchangeFinderSettings(P, ctx);
    // Also for a particle data that is gone: its ID still names its links.
    if (P.GetID() != -1 && m_bMainTabVisible) KeepParticleImageArea(P, ctx);
    if ((x != m_fLastProbeX || y != m_fLastProbeY) && !quiet) {
        // The flag stands for one move. A move the module made itself is let through without
        // selecting a particle, and the flag is cleared so that the user's next move counts again.
        if (!m_bProbeMovedByModule) SelectParticleAtProbe(ctx, x, y);
        m_bProbeMovedByModule = false;
    }
    if ((selPart != m_nLastSelPart || dataStamp != m_nLastDataStamp || spimStamp != m_nLastSpimStamp) && !quiet) {
        UpdateSelectedParticleExcluded(selPart, ctx);
        // These two are stored only when the step ran. Data that changed during a measurement
        // therefore still counts as changed once the quiet passes are over. The probe's place
        // below is stored in any case, so moves made meanwhile are not acted on later.
        m_nLastDataStamp = dataStamp;
        m_nLastSpimStamp = spimStamp;
    }
    m_fLastProbeX = x;
    m_fLastProbeY = y;
    m_nLastSelPart = selPart;
    m_bWasRunning = m_bMeasuring.load();
    ExperimentIdle(ctx);
    const int32_t areaKey = cur["Areas"][cur["ActArea"].Get(-1)].GetID();
    if (areaKey != m_nLastAreaKey) {
        m_nLastAreaKey = areaKey;
        // The entry kept for this module belongs to the area that was active before, so it is
        // dropped as soon as another area becomes active.
        par["Locals"]["VQReport"]["Temp"]["Area"][m_nKey].Remove(1);
    }
    if (!P.Exists()) {
        // Without particle data the first data shown in "HistoGrad" has lost its source and is
        // removed. The IDs 0 and -1 stand for none and are not looked up.
        const int32_t id = cur["Areas"]["HistoGrad"]["Datas"][0]["ID"].Get(-1);
        if (id != 0 && id != -1) cur["Datas"][id].Remove(1);
    }
    UpdateFeatureStatistics(ctx);
    ComputeTableStatistics(ctx);
    int32_t rows = m_nVisibleRows;
    // rows goes in as the number on screen and is read back afterwards, as the call may change it.
    // BuildResultPanel hides the rows from this number on.
    if (rows != 0) RefreshResultRows(&rows, ctx);
    m_nRowsFilled = rows;
    // Clip mode: the particle image shows the selected particle's clip in place.
    if (static_cast<int32_t>(S["Mode"]) & 1) {
        const int32_t counter = m_nRefreshCounter;
        // The clip is drawn again only when the refresh counter has moved on, not in every pass.
        if (counter != m_nLastClipCounter) {
            ShowParticle(cur["Areas"]["VideoP"], S["SelPart"], true, ctx);
            m_nLastClipCounter = counter;
        }
    } else {
        // FullVideo holds the full image while the clip is shown in Matrix. On leaving clip mode
        // it is copied back and removed, so the copy happens once and later passes find nothing to
        // restore.
        if (P.Exists() && P["FullVideo"].Exists()) {
            P["Matrix"].CopyFrom(P["FullVideo"]);
            P["FullVideo"].Remove(1);
        }
        // Forgetting the counter makes the clip appear at once when the mode is switched on again,
        // even if no refresh happened in between.
        m_nLastClipCounter = -1;
    }
    UpdateThresholdHistogram(ctx);
    return 0;
}

namespace {

const char* const kFinderInts[4] = {"ThrMode", "ThrAuto", "SegmMode", "ProcMode"};

}  // namespace

// Settings flow one way or the other depending on the data's ID. As long as the same particle data
// is active, changes in the panel are stored with it; in the pass where another one becomes
// active, its stored settings go to the panel. Mixing up the order would overwrite the stored
// settings with those of the previous data.
void CVQManager::ExchangeFinderSettings(const CVQVar& P, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar G = (*ctx->m_pParamVars)["Params"]["VQGrainseek"];
    const CVQVar bins = cur["Cursors"]["HistoGrad"]["Values"][3]["Bin"];
    const CVQVar saved = P["PartPar"];
    const int32_t key = P.GetID();
    if (key == m_nLastPartParKey) {
        // The same particle data: its stored settings follow the finder panel.
        for (int32_t i = 0; i < 2; ++i)
            if (saved["Values"][i].Get(0.0) != bins[i].Get(0.0)) saved["Values"][i] = bins[i].Get(0.0);
        for (const char* name : kFinderInts)
            if (saved[name].Get(0) != G[name].Get(0) || !saved[name].Exists()) saved[name] = G[name].Get(0);
        if (saved["MinArea"].Get(0.0) != G["MinArea"].Get(0.0) || !saved["MinArea"].Exists())
            saved["MinArea"] = G["MinArea"].Get(0.0);
        if (saved["ProcCount"].Get(0) != G["ProcCount"].Get(0) || !saved["ProcCount"].Exists())
            saved["ProcCount"] = G["ProcCount"].Get(0);
        // The list length comes from the tree, so it is held between 0 and 16 before it drives the
        // loop.
        const int32_t n = std::clamp(G["ProcMethod"].GetSize(), 0, 16);
        for (int32_t i = 0; i < n; ++i) {
            if (saved["ProcMethod"][i].Get(0) != G["ProcMethod"][i].Get(0) || !saved["ProcMethod"][i].Exists())
                saved["ProcMethod"][i] = G["ProcMethod"][i].Get(0);
            if (saved["ProcSize"][i].Get(0) != G["ProcSize"][i].Get(0) || !saved["ProcSize"][i].Exists())
                saved["ProcSize"][i] = G["ProcSize"][i].Get(0);
        }
        return;
    }
    // Recorded before the check for stored settings. Data without any thus counts as known, and
    // the next pass stores the panel's present settings with it.
    m_nLastPartParKey = key;
    if (!saved.Exists()) return;
    // Another particle data became active: the panel takes its stored settings.
    for (int32_t i = 0; i < 2; ++i) bins[i] = saved["Values"][i].Get(0.0);
    for (const char* name : kFinderInts) G[name] = saved[name].Get(0);
    G["MinArea"] = saved["MinArea"].Get(0.0);
    G["ProcCount"] = saved["ProcCount"].Get(0);
    const int32_t n = std::clamp(saved["ProcMethod"].GetSize(), 0, 16);
    for (int32_t i = 0; i < n; ++i) {
        G["ProcMethod"][i] = saved["ProcMethod"][i].Get(0);
        G["ProcSize"][i] = saved["ProcSize"][i].Get(0);
    }
}

// Keeps the spectra area down to the data linked to the active particle data. Unlinked entries are
// removed, the area's active entry and the active spectra data are moved to a kept one if needed,
// and if nothing is left although links exist, the linked data is shown anew.
void CVQManager::KeepParticleImageArea(const CVQVar& P, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar area = cur["Areas"]["SpImP"];
    const CVQVar links = cur["Depends"][P.GetID()]["Particle"];
    const int32_t m = links.GetSize();
    std::vector<int32_t> linked;
    for (int32_t j = 0; j < m; ++j) linked.push_back(links[j].Get(-1));
    const int32_t current = cur["ActDataType"]["SpIm"].Get(-1);
    int32_t active = area["ActData"].Get(-1);
    int32_t lastKept = -1, lastKeptId = -1;
    bool currentKept = false, activeRemoved = false;
    const CVQVar entries = area["Datas"];
    int32_t n = entries.GetSize();
    // The index advances only past a kept entry. After a removal the next entry has moved to the
    // same index and must be looked at there.
    for (int32_t i = 0; i < n;) {
        const int32_t id = entries[i]["id"].Get(-1);
        if (std::find(linked.begin(), linked.end(), id) != linked.end()) {
            lastKept = i;
            lastKeptId = id;
            currentKept = currentKept || id == current;
            ++i;
            continue;
        }
        entries[i].Remove(1);
        --n;
        // The entries behind close up: the active one is followed to its new place.
        if (i == active) {
            active = -1;
            activeRemoved = true;
        } else if (i < active) {
            // For example, with entry 2 active, removing entry 0 makes the active one number 1.
            // Without this step the area would jump to another spectrum.
            --active;
        }
    }
    // If the active entry itself was removed, the last kept one takes over, both in the area and
    // as the active spectra data. Otherwise the active entry is kept, and the active spectra data
    // is replaced only if it was not among the kept ones.
    if (lastKept >= 0 && activeRemoved && n > 0) {
        cur["ActDataType"]["SpIm"] = lastKeptId;
        area["ActData"] = lastKept;
    } else {
        if (active >= 0 && active != area["ActData"].Get(-1)) area["ActData"] = active;
        if (!currentKept && lastKept >= 0) cur["ActDataType"]["SpIm"] = lastKeptId;
    }
    if (n == 0 && m > 0) {
        for (int32_t id : linked) m_pRoot->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        // After showing the linked data, the area is taken to hold one entry per link, and the
        // last one becomes active.
        area["ActData"] = m - 1;
        cur["ActDataType"]["SpIm"] = area["Datas"][m - 1]["id"].Get(-1);
    }
}

// Handles the mouse for the table from the places BuildResultPanel left in m_Layout. Messages have
// their Win32 numbers: 0x20 asks for the cursor, 0x200 is a move, 0x201 and 0x202 are left button
// down and up, 0x203 is a double click. Calls with a = 0 can drag borders; with a = 1 a message is
// either a double click or taken as a press.
int32_t CVQManager::TableMouse(int32_t a, uint32_t message, int32_t x, int32_t y, CVQStatus* ctx) {
    const CVQVar S = Settings(ctx);
    const uint32_t m = a == 1 && message != 0x203 ? 0x201 : message;
    const CVQTableLayout& L = m_Layout;
    auto nearBorder = [&] {
        for (int32_t b = 1; b <= 16; ++b)
            if (std::abs(x - L.borders[b]) <= 3) return b;
        return 0;
    };
    auto redrawTable = [&] {
        if (m_hTableWindow) kestrola::ui::InvalidateRect(m_hTableWindow, nullptr, 1);
    };
    if (m == 0x20 && a == 0) return ChooseTableCursor(m, x, y);
    if (m == 0x200 && a == 0) {
        if (m_nDraggedBorder) {
            MoveDragGuide(x);
            m_nLastLineX = x;
        }
        return 0;
    }
    if (m == 0x202 && a == 0) {
        // The guide goes away on every release, even if no drag is under way, so that no line
        // stays behind on the table.
        RemoveDragGuide();
        if (!m_nDraggedBorder) return 0;
        const int32_t c = m_nDraggedBorder - 1;
        // Border b is the right edge of column b - 1, so that column changes. A width of 80,
        // pressed at 200 and released at 230, becomes 110; results are held between 5 and 300. The
        // next build reads the value from "Size" as the dragged width.
        const int32_t width = std::clamp(L.widths[c] + x - m_DragStart[0], 5, 300);
        LocalsOf(ctx)["Size"][c] = width;
        m_nDraggedBorder = 0;
        redrawTable();
        const auto main =
            static_cast<HWND>(m_pRoot->RootCall(VQR_MAIN_WINDOW, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
        if (main) kestrola::ui::InvalidateRect(main, nullptr, 1);
        m_pRoot->RootCall(VQR_REBUILD_WIDGETS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    if (m != 0x201 && m != 0x203) return 0;
    // A press within 3 pixels of a border belongs to the drag, so it neither sorts nor selects a
    // row. ChooseTableCursor then records the border and the starting point.
    if (m == 0x201 && nearBorder()) {
        if (a == 1) return 0;
        m_nDraggedBorder = 0;
        return ChooseTableCursor(m, x, y);
    }
    if (y < L.headerHeight) {
        // The header cells of the columns from "X pos" on; only the ten
        // measured ones sort.
        for (int32_t j = 0; j + 3 < 16; ++j) {
            if (!(L.borders[j + 3] < x && x < L.borders[j + 3] + L.widths[j + 3])) continue;
            if (j < 10) {
                if (m == 0x203) {
                    // A double click on a measured column picks the value for the distribution
                    // view, which reads SelHist for its title.
                    S["SelHist"] = j;
                } else {
                    // A click on the sorting column flips its direction bit; for "Area", j = 2,
                    // that is SelMode ^ 4. A click on another column only makes it the sorting
                    // one, and it sorts in the direction it had last.
                    if (static_cast<int32_t>(S["SelCol"]) == j) S["SelMode"] ^= 1 << j;
                    else S["SelCol"] = j;
                    // The cells show the sort: they are redrawn with the table.
                    if (m_hTableWindow)
                        kestrola::ui::RedrawWindow(m_hTableWindow, nullptr,
                                                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
                }
            }
            break;
        }
    } else {
        const int32_t rows = std::min(m_nVisibleRows.load(), 256);
        for (int32_t j = 0; j < rows; ++j)
            if (L.rowTop[j] < y && y < L.rowTop[j] + L.rowHeight[j]) {
                // The row on screen plus the first row shown gives the place in the whole table,
                // the same sum that the index cell sends.
                PlaceProbeOnParticle(j + static_cast<int32_t>(S["Slv"]), ctx);
                redrawTable();
                break;
            }
    }
    if (a == 0) {
        m_nDraggedBorder = 0;
        RemoveDragGuide();
        return ChooseTableCursor(m, x, y);
    }
    return 0;
}

namespace {

constexpr char16_t kGuideClass[] = u"VQParticlerGuide";

}  // namespace

// Shows the place of a dragged border as a child window of the table, one pixel wide and as high
// as its client area. The window is made on the first move and then only shifted.
void CVQManager::MoveDragGuide(int32_t x) {
    namespace ui = kestrola::ui;
    const HWND table = m_hTableWindow;
    if (!table || !ui::IsWindow(table)) return;
    // Registering happens once; later drags find the class by its name.
    if (!ui::IsWindowClassRegistered(kGuideClass))
        ui::RegisterWindowClass(
            kGuideClass, [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                return ui::DefWindowProcW(window, message, wParam, lParam);
            },
            0xFFFF96, 0);
    RECT client{};
    ui::GetClientRect(table, &client);
    // The handle alone is not enough: a guide destroyed together with its table leaves an old
    // handle behind, so the window is asked for as well and made anew if it is gone.
    if (!m_hDragGuide || !ui::IsWindow(m_hDragGuide))
        m_hDragGuide = ui::CreateWindowExW(0, kGuideClass, u"", WS_CHILD | WS_VISIBLE, x, 0, 1, client.bottom, table, 0);
    // Above the cells, which a pass may have made since.
    if (m_hDragGuide) ui::SetWindowPos(m_hDragGuide, 0, x, 0, 1, client.bottom, SWP_SHOWWINDOW);
}

// May be called at any time and repeatedly. The handle is cleared even if the window has already
// gone, so the next drag starts with a new guide.
void CVQManager::RemoveDragGuide() {
    if (m_hDragGuide && kestrola::ui::IsWindow(m_hDragGuide)) kestrola::ui::DestroyWindow(m_hDragGuide);
    m_hDragGuide = 0;
}

// Sets the pointer for a place in the table and, on a press near a border, also starts the drag.
// If two borders lie close together, the one further left is taken, as the search runs upwards.
int32_t CVQManager::ChooseTableCursor(uint32_t message, int32_t x, int32_t y) {
    for (int32_t b = 1; b <= 16; ++b)
        if (std::abs(x - m_Layout.borders[b]) <= 3) {
            if (message == 0x201) {
                m_nDraggedBorder = b;
                m_DragStart[0] = x;
                m_DragStart[1] = y;
                m_nLastLineX = -10;
            }
            kestrola::ui::SetCursor(kestrola::ui::LoadCursorW(0, IDC_SIZEWE));
            return 0;
        }
    // During a drag the sizing pointer stays even where the mouse is away from the borders
    // recorded at the last build.
    kestrola::ui::SetCursor(kestrola::ui::LoadCursorW(0, m_nDraggedBorder ? IDC_SIZEWE : IDC_ARROW));
    return 0;
}
