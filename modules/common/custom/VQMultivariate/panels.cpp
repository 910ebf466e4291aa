// The four analysis panels, declared on every GUI pass from the tree by one
// builder, with the checks and defaults that run inside it, and the dialog
// of engine errors (and the other pending dialogs' frames).

#include <cstdio>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Declares the four analysis panels, rebuilding each from the tree on every GUI pass.
// BuildAnalysisPanel joins three sources: the node names from Analysis, the kPanels row with its
// texts and commands, and the current values in the tree; CVQSoloPanel turns them into widgets.
// Edit fields and check boxes are bound to nodes, while buttons send their command to the
// manager's Oper through OperProc. Containers must be opened and closed in pairs, and their
// identities are handed out in sequence. The checks for stale results, area defaults and class
// colours run inside the same pass.
constexpr uint32_t kSmallMargin = 1073741824u;

// What differs between the four panels.
struct PanelRow {
    int32_t index;
    const char* useTip;
    int32_t check;
    const char* checkBinding;
    const char* boxes[4];  // preprocessing check boxes, null-ended
    // The bit of the mode node that belongs to each box; 8 is special, as the builder enables that
    // box only with one of bits 1, 2 and 4 set.
    int32_t boxBits[4];
    const char* extraBox;  // step 8 (null: none)
    int32_t extraCommand;
    const char* extraBinding;
    const char* cutTip;
    int32_t cut;
    const char* cutBinding;
    const char* saveTip;
    int32_t save;
    const char* saveBinding;
    int32_t popup;
    const char* popupBinding;
    int32_t copy;
    const char* copyBinding;
    int32_t saveStat;
    const char* saveStatBinding;
    // Eight cells fill two rows of the four-column grid in the component tables; class tables read
    // only the first four and leave the rest null.
    const char* headers[8];
    bool classTable;  // HCA, DCA: the floating window nests a 4-column grid
};

// Each command stands beside the binding text that names it, so the two have to be changed
// together. RowOf searches by index, so the order of the rows is free.
constexpr PanelRow kPanels[4] = {
    {VQ_SOLO_PCA, "Use PCA", VQI_SOLO_PCA_CHECK, "&CVQManager::Oper,GetParam_(VQI_SOLO_PCA_CHECK),GetParam_(0)",
     {"Normalize", "Mean center", "Autoscale", "Save preprocessed data"}, {1, 2, 4, 8}, "Show score scatter plot",
     VQI_SOLO_SHOW_SCATTER_PCA, "&CVQManager::Oper,GetParam_(VQI_SOLO_SHOW_SCATTER_PCA),GetParam_()",
     "Delete all components", VQI_SOLO_PCA_DELETE, "&CVQManager::Oper,GetParam_(VQI_SOLO_PCA_DELETE),GetParam_(0)",
     "Save component spectra", VQI_SOLO_PCA_SAVE, "&CVQManager::Oper,GetParam_(VQI_SOLO_PCA_SAVE),GetParam_(0)",
     VQI_SOLO_PCA_POPUP, "&CVQManager::Oper,GetParam_(VQI_SOLO_PCA_POPUP),GetParam_(0)", VQI_SOLO_PCA_COPYSTAT,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_PCA_COPYSTAT),GetParam_(0)", VQI_SOLO_PCA_SAVESTAT,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_PCA_SAVESTAT),GetParam_(0)",
     {nullptr, "Component", "% variations", "accum. %", nullptr, nullptr, nullptr, "variation"}, false},
    {VQ_SOLO_MCR, "Use MCR", VQI_SOLO_MCR_CHECK, "&CVQManager::Oper,GetParam_(VQI_SOLO_MCR_CHECK),GetParam_(0)",
     {"Normalize", "Save preprocessed data", nullptr, nullptr}, {1, 8, 0, 0}, "Show score scatter plot",
     VQI_SOLO_SHOW_SCATTER_MCR, "&CVQManager::Oper,GetParam_(VQI_SOLO_SHOW_SCATTER_MCR),GetParam_()",
     "Delete all loadings", VQI_SOLO_MCR_DELETE, "&CVQManager::Oper,GetParam_(VQI_SOLO_MCR_DELETE),GetParam_(0)",
     "Save loading spectra", VQI_SOLO_MCR_SAVE, "&CVQManager::Oper,GetParam_(VQI_SOLO_MCR_SAVE),GetParam_(0)",
     VQI_SOLO_MCR_POPUP, "&CVQManager::Oper,GetParam_(VQI_SOLO_MCR_POPUP),GetParam_(0)", VQI_SOLO_MCR_COPYSTAT,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_MCR_COPYSTAT),GetParam_(0)", VQI_SOLO_MCR_SAVESTAT,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_MCR_SAVESTAT),GetParam_(0)",
     {nullptr, "Loading", "% variations", "accum. %", nullptr, nullptr, nullptr, "variation"}, false},
    {VQ_SOLO_DCA, "Use DCA", VQI_SOLO_DCA_CHECK, "&CVQManager::Oper,GetParam_(VQI_SOLO_DCA_CHECK),GetParam_(0)",
     {"Normalize", "Mean center", "Autoscale", nullptr}, {1, 2, 4, 0}, nullptr, 0, nullptr, "Delete all classes",
     VQI_SOLO_DCA_DELETE, "&CVQManager::Oper,GetParam_(VQI_SOLO_DCA_DELETE),GetParam_(0)", "Save class spectra",
     VQI_SOLO_DCA_SAVE, "&CVQManager::Oper,GetParam_(VQI_SOLO_DCA_SAVE),GetParam_(0)", VQI_SOLO_DCA_POPUP,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_DCA_POPUP),GetParam_(0)", VQI_SOLO_DCA_COPYSTAT,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_DCA_COPYSTAT),GetParam_(0)", VQI_SOLO_DCA_SAVESTAT,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_DCA_SAVESTAT),GetParam_(0)",
     {nullptr, "", "class", "counts %"}, true},
    {VQ_SOLO_HCA, "Use HCA", VQI_SOLO_HCA_CHECK, "&CVQManager::Oper,GetParam_(VQI_SOLO_HCA_CHECK),GetParam_(0)",
     {"Normalize", "Mean center", "Autoscale", nullptr}, {1, 2, 4, 0}, "Show dendrogram", VQI_SOLO_SHOW_DENDO,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_SHOW_DENDO),GetParam_()", "Delete all classes", VQI_SOLO_HCA_DELETE,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_HCA_DELETE),GetParam_(0)", "Save class spectra", VQI_SOLO_HCA_SAVE,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_HCA_SAVE),GetParam_(0)", VQI_SOLO_HCA_POPUP,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_HCA_POPUP),GetParam_(0)", VQI_SOLO_HCA_COPYSTAT,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_HCA_COPYSTAT),GetParam_(0)", VQI_SOLO_HCA_SAVESTAT,
     "&CVQManager::Oper,GetParam_(VQI_SOLO_HCA_SAVESTAT),GetParam_(0)",
     {nullptr, "", "class", "counts %"}, true},
};

const PanelRow& RowOf(int32_t index) {
    for (const PanelRow& row : kPanels)
        if (row.index == index) return row;
    // An index without a row, such as VQ_SOLO_PLS, gets the PCA row.
    return kPanels[0];
}

class CVQSoloPanel : public CVQPanelWriter {
public:
    // Each panel has its own range of 100 container identities: PCA counts from 1000, HCA (index
    // 3) from 1300. A panel opening more than 100 would run into the range of the next index.
    CVQSoloPanel(IVQWidger* widger, CVQStatus* ctx, void* object, int32_t index)
        : CVQPanelWriter(widger, ctx, SoloKey(), object), m_nIdentity(1000 + index * 100) {
        const int32_t skin = SkinMode(ctx);
        m_bStyle1 = (skin & 0x8000) != 0;
        m_bStyle2 = (skin & 0x10000) != 0;
    }
    // container(f, a): a fresh identity, a grid, opened.
    void Container(uint32_t flags, int32_t columns) { Grid(m_nIdentity++, flags, columns); }
    void Oper(int32_t command, const char* binding) { Bind(OperProc, command, 0, binding); }

    // A section frame with its state node; returns the state node.
    CVQVar SectionStart(const char* key, const char* title, bool main) {
        SetCurrentFrame(key);
        const CVQVar state = WidgetState(key);
        // The default serves a section declared for the first time; later passes take what the
        // node holds, so the section's state survives the rebuilding of the panel.
        state.SetDefault(main ? 1024 : 0x80400);
        const int32_t s = state;
        // Only bits 0x10000 and 0x400 of the state reach the frame; the others depend on whether
        // the section is the main one. A fresh main section gives 0x400 | 0x8000 = 0x8400, an
        // inner one 0x400 | 0x88000 = 0x88400.
        Add(VQW_KIND_FRAME, title, &state, static_cast<uint32_t>((s & 0x10400) | (main ? 0x8000 : 0x88000)), 1);
        Open();
        return state;
    }
    // The collapse button has three layouts, by skin: first style bit off, on alone, or on
    // together with the second. The last Close and Open leave the title level and start the
    // content level, so the section is still one level deep on return and the caller's single
    // Close ends it.
    void MainTitleButtons(const CVQVar& state) {
        if (!m_bStyle1) Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
        if (m_bStyle1 && !m_bStyle2) {
            Container(kSmallMargin + 5, 100);
            Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80000);
        }
        if (m_bStyle1 && m_bStyle2) Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80005);
        if (!m_bStyle2) Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, m_bStyle1 ? 0x80000 : 0x80005, 0, 0, "Cutb");
        if (m_bStyle1 && !m_bStyle2) Close();
        Close();
        Open();
    }
    void InnerTitleButtons(const CVQVar& state) {
        Add(VQW_KIND_COLLAPSE, nullptr, &state, m_bStyle1 ? 0x80005 : 0x80004);
        Close();
        Open();
    }
    bool m_bStyle1 = false, m_bStyle2 = false;

private:
    int32_t m_nIdentity;
};

// The data of a curve of the area; an ID below the first key names none (as a
// path component it would pick a data by its position).
CVQVar CurveData(const CVQVar& cur, int32_t id) { return cur["Datas"][id >= VQ_FIRST_KEY ? id : -1]; }

// The statistics rows of the table or of the floating window.
void StatisticsRows(CVQSoloPanel& panel, int32_t index, int32_t n, const CVQVar& md, bool floating) {
    const CVQAnalysisNames& a = Analysis(index);
    const CVQVar cur = Cur(panel.Ctx());
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = cur["Areas"][a.name]["Datas"][i]["ID"];
        char number[16];
        std::snprintf(number, sizeof number, "%d", i + 1);
        panel.Label(number);
        const CVQVar title = CurveData(cur, id)["Title"];
        const CVQVar first = md[a.stat1][i], second = md[a.stat2][i];
        panel.NextOptions(2048);
        panel.Add(VQW_KIND_EDIT, nullptr, &title, 0x8000000, 0);
        panel.NoCommand();
        panel.NextOptions(2048);
        panel.Add(VQW_KIND_EDIT, nullptr, &first, 0x28000001, 0);
        panel.NoCommand();
        panel.NextOptions(2048);
        panel.Add(VQW_KIND_EDIT, nullptr, &second, 0x28000001, 0);
        panel.NoCommand();
        panel.Size(floating ? (RowOf(index).classTable ? 1 : 5) : 1, 0);
    }
}

// Two header rows of four cells for the component tables, one row for the
// class tables.
void Headers(CVQSoloPanel& panel, const PanelRow& row) {
    const int32_t cells = row.classTable ? 4 : 8;
    for (int32_t i = 0; i < cells; ++i) panel.Add(VQW_KIND_SMALL_LABEL, row.headers[i]);
}

}  // namespace

// Shows the tip only when both marks differ from the current data: the matrix stamp and the
// history mark. With a stored stamp of 12 and a current one of 15, an unchanged history mark still
// keeps it quiet. Only the first model link is looked at, and without a link list there is nothing
// to compare.
void CheckResultsUpToDate(int32_t index, CVQStatus* ctx) {
    const CVQAnalysisNames& a = Analysis(index);
    const CVQVar cur = Cur(ctx);
    const int32_t image = ActiveImage(ctx);
    const int32_t key = cur["Datas"][image].GetID();
    const CVQVar list = cur["Depends"][key][a.models];
    if (!list.Exists()) return;
    // A link below the first key names no result (as a path component it
    // would pick a document by its position), and a result without its two
    // marks records nothing to compare: neither is stale, as for the idle
    // pass's warning.
    const int32_t r = list[0];
    if (r < VQ_FIRST_KEY) return;
    const CVQVar result = cur["Datas"][r];
    if (!result[a.dirty].Exists() || !result[a.dirtyTime].Exists()) return;
    const int32_t stamp = cur["Datas"][image]["Matrix"].GetStamp();
    if (static_cast<int32_t>(result[a.dirty]) == stamp) return;
    if (static_cast<int32_t>(result[a.dirtyTime]) == GetHistoryMark(ctx)) return;
    SoloRoot()->RootCall(VQR_SHOW_TIP, ctx, 5, 0, const_cast<char*>("Data changed - please recalculate"), nullptr,
                         nullptr, nullptr);
}

void PrepareResultArea(int32_t index, CVQStatus* ctx) { PrepareResultArea(Analysis(index).name, ctx); }

void PrepareResultArea(const char* name, CVQStatus* ctx) {
    const int32_t key = static_cast<int32_t>(GetHash(name));
    const CVQVar area = Cur(ctx)["Areas"][key];
    // Runs on every pass: an existing style gets these two bits back if they were cleared. The
    // default below, 0x2000F010, holds both already.
    if (area["Style"].Exists()) area["Style"] |= 0x20001000;
    // A "Type" node marks an area that has been set up, so this block is skipped on later passes
    // and changes made since then are kept.
    if (!area["Type"].Exists()) {
        area["Type"] = name;
        area["Style"].SetDefault(0x2000F010);
        // Cursor, cursor tool and active tool all use the hash of the area's name, so each
        // analysis has a cursor of its own, starting with index -1.
        area["Cursor"].SetDefault(key);
        Cur(ctx)["Cursors"][key]["ActIndex"].SetDefault(-1);
        area["CursorTool"].SetDefault(key);
        area["ActTool"].SetDefault(key);
    }
}

// Writes a default only where the curve has no colour and "DCAColors" in the locals holds none for
// this class; otherwise the node is left as it is, so a chosen colour is not overwritten.
void SeedDcaColours(int32_t i, CVQStatus* ctx) {
    const CVQVar colour = Cur(ctx)["Areas"]["DCA"]["Datas"][i]["Color"];
    if (colour.Exists()) return;
    if (!SoloLocals(ctx)["DCAColors"][i].Exists()) colour = static_cast<int32_t>(DefaultColour(i));
}

// Declares one panel from top to bottom; whatever must last from one pass to the next has to live
// in the tree or the manager. index must be 0 to 3: RowOf falls back for others, but the popups
// array at the end has just four entries.
int32_t BuildAnalysisPanel(CVQManager& m, int32_t index, IVQWidger* widger, CVQStatus* ctx) {
    const CVQAnalysisNames& a = Analysis(index);
    const PanelRow& row = RowOf(index);
    CVQSoloPanel panel(widger, ctx, &m, index);
    const CVQVar cur = Cur(ctx);
    const CVQVar params = SoloParams(ctx);
    const int32_t image = ActiveImage(ctx);
    const bool present = cur["Datas"][image].Exists() != 0;
    const CVQVar checkNode = params[a.check], modeNode = params[a.mode], countNode = params[a.count];
    const bool inUse = static_cast<int32_t>(checkNode) == 1 && present;
    const bool idle = m.m_bBusy == 0;
    // DCA can be applied without an active data document; the others need one. While m_bBusy is
    // set no panel is ready, which also turns off the buttons that depend on hasCurves.
    const bool ready = index == VQ_SOLO_DCA ? idle : idle && present;
    const CVQVar area = cur["Areas"][a.name];
    const int32_t n = area["Datas"].GetSize();
    const bool hasCurves = (index == VQ_SOLO_DCA ? idle : ready) && n >= 1;
    const CVQVar md = present ? cur["Datas"][image][a.name]["MD"] : CVQVar();

    // 1-2: the main section and its use button.
    const CVQVar mainState = panel.SectionStart(a.name, a.name, true);
    panel.MainTitleButtons(mainState);
    panel.Container(kSmallMargin + 5, 100);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80000, 0, 0,
              static_cast<int32_t>(checkNode) == 1 ? "USE" : "UNUSE", row.useTip);
    panel.Oper(row.check, row.checkBinding);
    if (panel.m_bStyle1 && !panel.m_bStyle2) {
        panel.Container(kSmallMargin, 100);
        panel.Add(VQW_KIND_COLLAPSE, nullptr, &mainState, 0x80000);
    }
    if (panel.m_bStyle1 && panel.m_bStyle2) panel.Add(VQW_KIND_COLLAPSE, nullptr, &mainState, 0x80000);
    if (!panel.m_bStyle2) panel.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "Cutb");
    if (panel.m_bStyle1 && !panel.m_bStyle2) panel.Close();
    panel.Close();

    // 3-5: the body, the change warning, preprocessing.
    panel.Container(inUse ? 0 : VQWF_DISABLED, 1);
    CheckResultsUpToDate(index, ctx);
    char key[16];
    std::snprintf(key, sizeof key, "%sM", a.name);
    const CVQVar ppState = panel.SectionStart(key, "Preprocessing", false);
    panel.InnerTitleButtons(ppState);
    const int32_t mode = modeNode;
    for (int32_t b = 0; b < 4 && row.boxes[b]; ++b) {
        // "Save preprocessed data" needs a preprocessing step: with mode 8 the test 8 & 7 gives 0
        // and the box is disabled, with mode 9 it gives 1 and the box is enabled.
        const uint32_t flags = row.boxBits[b] == 8 && (mode & 7) == 0 ? VQWF_DISABLED : 0;
        panel.Add(VQW_KIND_CHECK, row.boxes[b], &modeNode, flags, row.boxBits[b]);
        panel.NoCommand();
    }
    panel.Close();

    // 6: the count and "Apply".
    panel.Container(0, 10);
    panel.Label(a.countLabel);
    panel.NextFlags(1024);
    panel.Container(kSmallMargin + 1, 100);
    panel.Add(VQW_KIND_EDIT, nullptr, &countNode, 0x8100001, 4);
    panel.NoCommand();
    panel.Size(1, 0);
    panel.Add(VQW_KIND_SPINNER, nullptr, &countNode, 0x100000);
    panel.NoCommand();
    panel.Close();
    panel.Add(VQW_KIND_BUTTON, "Apply", nullptr, ready ? 0x30 : 0x130);
    // The analysis index itself is the command, 0 to 3, which keeps "Apply" apart from the panel
    // commands, as those begin at 5.
    panel.Oper(index, "&CVQManager::Oper,GetParam_(Method),GetParam_()");
    panel.Close();

    // 7: the result area.
    PrepareResultArea(index, ctx);
    panel.Add(VQW_KIND_AREA, a.name, &area, 3);
    panel.Size(0, 12);

    // 8: the extra display's check box.
    if (row.extraBox) {
        panel.Container(kSmallMargin + 1, 100);
        // The scatter plot or dendrogram needs a count of at least two and existing curves. The
        // box holds bit 16 of the mode, the one DeleteAnalysisResults tests.
        const bool enabled = static_cast<int32_t>(countNode) > 1 && hasCurves;
        panel.Add(VQW_KIND_CHECK, row.extraBox, &modeNode, enabled ? 0 : VQWF_DISABLED, 16);
        panel.Oper(row.extraCommand, row.extraBinding);
        panel.Close();
    }

    // 9: the curve list.
    panel.Container(0, 3);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = area["Datas"][i]["ID"];
        char number[16];
        std::snprintf(number, sizeof number, "%d", i + 1);
        panel.Label(number);
        const CVQVar title = CurveData(cur, id)["Title"];
        panel.Add(VQW_KIND_EDIT, nullptr, &title, 0x8000001, 8);
        panel.NoCommand();
        // Seeded before the colour list is declared, so that the list finds the default in its
        // node on the first pass.
        if (index == VQ_SOLO_DCA) SeedDcaColours(i, ctx);
        const CVQVar colour = area["Datas"][i]["Color"];
        panel.Add(VQW_KIND_COLOUR_LIST, nullptr, &colour, 1, static_cast<int32_t>(DefaultColour(i)));
    }
    panel.Close();

    // 10: delete and save.
    const uint32_t buttons = hasCurves ? 0 : VQWF_DISABLED;
    panel.Container(0, 6);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, buttons, 0, 0, "CUT", row.cutTip);
    panel.Oper(row.cut, row.cutBinding);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, buttons, 0, 0, "SAVE", row.saveTip);
    panel.Oper(row.save, row.saveBinding);
    panel.Close();

    // 11-13: statistics.
    std::snprintf(key, sizeof key, "%sS", a.name);
    const CVQVar statState = panel.SectionStart(key, "Statistics", false);
    if (panel.m_bStyle1) {
        panel.Container(kSmallMargin + 5, 100);
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "POPUP", "Show popup");
        panel.Oper(row.popup, row.popupBinding);
        panel.Add(VQW_KIND_COLLAPSE, nullptr, &statState, 0x80000);
        panel.Close();
    } else {
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80005, 0, 0, "POPUP", "Show popup");
        panel.Oper(row.popup, row.popupBinding);
    }
    panel.Close();
    panel.Open();
    panel.Container(0, 4);
    Headers(panel, row);
    if (md.Exists()) StatisticsRows(panel, index, n, md, false);
    panel.Close();
    panel.Container(0, 6);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, buttons, 0, 0, "COPY", "Copy to Clipboard");
    panel.Oper(row.copy, row.copyBinding);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, buttons, 0, 0, "SAVE", "Save as txt file");
    panel.Oper(row.saveStat, row.saveStatBinding);
    panel.Close();
    panel.Close();  // the "Statistics" section
    panel.Close();  // the body
    panel.Close();  // the main section

    // 14: the floating statistics window.
    const std::atomic<bool>* popups[4] = {&m.m_bPopupPCA, &m.m_bPopupMCR, &m.m_bPopupDCA, &m.m_bPopupHCA};
    if (*popups[index]) {
        const CVQVar node = cur["Widgets"][SoloKey()]["Statistics"];
        // Component tables lie directly in the window's four columns; class tables get three and a
        // nested grid of four.
        panel.Add(VQW_KIND_FLOATING, "Statistics", &node, 0x800000, row.classTable ? 3 : 4);
        panel.Oper(VQI_SOLO_POPUPCLOSE, "&CVQManager::Oper,GetParam_(VQI_SOLO_POPUPCLOSE),GetParam_(0)");
        panel.Open();
        if (row.classTable) panel.Container(0, 4);
        Headers(panel, row);
        if (md.Exists()) StatisticsRows(panel, index, n, md, true);
        if (row.classTable) panel.Close();
        panel.Close();
    }
    return 0;
}
