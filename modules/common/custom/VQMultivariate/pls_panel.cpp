// The PLS panel: the main section "PLS" with "Calibration", "Model" (and
// its "Statistics") and "Prediction", declared from the tree on every pass,
// with the upkeep of the concentration table.

#include <algorithm>
#include <cstdio>
#include <string>

#include "modules/common/custom/VQMultivariate/pls.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Bit 30 on its own (0x40000000), so the callers' small additions, +1 or +5, only set low bits
// beside it and never disturb it.
constexpr uint32_t kSmallMargin = 1073741824u;
// Value kinds handed to Edit: integers for the counts, reals for concentrations and limits, wide
// strings for ingredient and row names.
constexpr int32_t kKrInt = 4, kKrReal = 5, kKrWstr = 8;

// Thin helpers over the panel writer. Widgets are declared in order: an Add is followed by the
// calls that belong to it, such as Size, Bind or NoCommand, and an Open must be matched by a
// Close. Container and Section return with a level still open, so the caller closes it.
class CVQPlsPanel : public CVQPanelWriter {
public:
    // The two style bits are read once here, so the title row drawn by Section and the second
    // button row in BuildPLSPanel follow the same skin within a pass.
    CVQPlsPanel(IVQWidger* widger, CVQStatus* ctx, void* object) : CVQPanelWriter(widger, ctx, SoloKey(), object) {
        const int32_t skin = SkinMode(ctx);
        m_bStyle1 = (skin & 0x8000) != 0;
        m_bStyle2 = (skin & 0x10000) != 0;
    }
    // Declares a grid with the given number of columns and leaves it open. Children fill it cell
    // by cell, row after row, so the count of widgets added per row must equal the columns.
    void Container(int32_t id, uint32_t flags, int32_t columns, const char* text = nullptr) {
        Identity(id);
        Add(VQW_KIND_GRID, text, nullptr, flags, columns);
        Open();
    }
    // Attaches OperPLSProc to the widget just added. The text is built from the command's name:
    // VQI_SOLO_PLS_CHECK gives "&CVQManager::Oper_PLS,GetParam_(VQI_SOLO_PLS_CHECK),GetParam_(0)".
    // With noParam only the tail changes, to "GetParam_()"; the number passed to Bind stays 0
    // either way, so command and name must be kept in step by the caller.
    void Pls(int32_t command, const char* name, bool noParam = false) {
        const std::string binding = std::string("&CVQManager::Oper_PLS,GetParam_(") + name + ")," +
                                    (noParam ? "GetParam_()" : "GetParam_(0)");
        Bind(OperPLSProc, command, 0, binding.c_str());
    }
    // A picture button with its PLS command. The command is bound even when the button is
    // disabled; the flag alone tells the two states apart.
    void Picture(const char* picture, const char* tip, bool enabled, int32_t command, const char* name) {
        Add(VQW_KIND_IMAGE, nullptr, nullptr, enabled ? 0 : VQWF_DISABLED, 0, 0, picture, tip);
        Pls(command, name);
    }
    // Declares a collapsible section whose state is kept in the tree under its key. The first Open
    // and Close enclose the title widgets; the second Open starts the contents and is left for the
    // caller to close. The state is returned so that further collapse buttons can share it.
    CVQVar Section(const char* key, int32_t defaults, uint32_t flags, bool main) {
        SetCurrentFrame(key);
        const CVQVar state = WidgetState(key);
        state.SetDefault(defaults);
        const int32_t s = state;
        // Only bits 0x10400 of the stored state reach the frame; other bits must come through
        // flags. With a state of 0x80400 and flags 0x88000 the frame gets 0x400 | 0x88000 =
        // 0x88400. This is why Calibration passes its busy bit 0x100 in both arguments.
        Add(VQW_KIND_FRAME, key, &state, static_cast<uint32_t>(s & 0x10400) | flags, 1);
        Open();
        if (main) {
            // The main title depends on both style bits. Without style 1 the collapse button
            // carries the "Plus" picture; with style 1 alone, the collapse and fold buttons share
            // a small grid; with both, one collapse button stands alone. The fold button is left
            // out whenever style 2 is set.
            if (!m_bStyle1) Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
            if (m_bStyle1 && !m_bStyle2) {
                Container(8043, kSmallMargin + 5, 100);
                Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80000);
            }
            if (m_bStyle1 && m_bStyle2) Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80005);
            if (!m_bStyle2) Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, m_bStyle1 ? 0x80000 : 0x80005, 0, 0, "Cutb");
            if (m_bStyle1 && !m_bStyle2) Close();
        } else {
            Add(VQW_KIND_COLLAPSE, nullptr, &state, m_bStyle1 ? 0x80005 : 0x80004);
        }
        Close();
        Open();
        return state;
    }
    // An edit field tied directly to a tree node, with no command of its own. Code that needs the
    // value reads the node.
    void Edit(const CVQVar& node, uint32_t flags, int32_t kind) {
        Add(VQW_KIND_EDIT, nullptr, &node, flags, kind);
        NoCommand();
    }
    bool m_bStyle1 = false, m_bStyle2 = false;
};

// The concentration table is one grid of a name column and a column per
// ingredient, and a grid holds at most 512 columns.
constexpr int32_t kMaxIngredients = 511;

// Rows and columns of the concentration table follow the calibration spectra and ingredients.
void TableUpkeep(const CVQVar& c, int32_t spectra, CVQStatus* ctx) {
    // The count is brought into 1..511 in the tree itself, not just in a local, so the edit field,
    // the spinner and later readers see the corrected number.
    c["CountCols"].SetDefault(2);
    if (static_cast<int32_t>(c["CountCols"]) < 1) c["CountCols"] = 1;
    if (static_cast<int32_t>(c["CountCols"]) > kMaxIngredients) {
        // Typed in or read from a file: more ingredients than the table can show.
        c["CountCols"] = kMaxIngredients;
        SoloRoot()->ReportError("PLS: at most 511 ingredients - the number of ingredients was set to 511", 3, "", 0,
                                0, ctx, 0);
    }
    const int32_t columns = c["CountCols"];
    // Starts at the present size, so existing names are kept. A new column is named by the single
    // character 65 + j: an empty list with two columns gets "A" and "B".
    for (int32_t j = c["Cols"].GetSize(); j < columns; ++j) {
        const char16_t name[2] = {static_cast<char16_t>(65 + j), 0};
        c["Cols"][j] = name;
    }
    // Surplus names go from the last index down, so the indices still to be visited do not shift.
    for (int32_t j = c["Cols"].GetSize() - 1; j >= columns; --j) c["Cols"][j].Remove(1);
    // New rows are labelled from 1: row index 0 becomes "1". Labels already present keep their
    // text.
    for (int32_t r = c["Rows"].GetSize(); r < spectra; ++r) c["Rows"][r] = Widen(std::to_string(r + 1)).c_str();
    const int32_t rows = c["Matrix"].GetSize();
    // Runs only when spectra were added. A row with fewer values than columns is filled with zeros
    // from its first cell; a row already wide enough keeps its values. With two full rows, three
    // spectra and two columns, only row 2 is new and gets two zeros. A change in columns alone is
    // dealt with cell by cell while the table is drawn.
    if (rows < spectra) {
        for (int32_t r = 0; r < spectra; ++r)
            if (c["Matrix"][r].GetSize() < columns)
                for (int32_t j = 0; j < columns; ++j) c["Matrix"][r][j] = 0.0;
    } else {
        // Rows beyond the last spectrum are removed from the end; with equal counts the loop does
        // nothing.
        for (int32_t r = rows - 1; r >= spectra; --r) c["Matrix"][r].Remove(1);
    }
}

}  // namespace

// Builds the whole PLS section in one pass, top to bottom. It first brings the concentration table
// in line with the spectra, then declares Calibration, Model with its Statistics, and Prediction.
// Values found while drawing steer later buttons: a positive concentration enables "Create model",
// a drawn result row enables the prediction buttons. The order of these parts therefore matters,
// as does the balance of Open and Close.
int32_t BuildPLSPanel(CVQManager& m, IVQWidger* widger, CVQStatus* ctx) {
    CVQPlsPanel panel(widger, ctx, &m);
    const CVQVar c = GetConcentrationNode(ctx), model = GetModelNode(ctx), r = GetPredictionNode(ctx);
    const CVQVar params = SoloParams(ctx), cur = Cur(ctx);
    const int32_t spectra = CountCalibrationSpectra(GetCalibrationList(ctx), ctx);
    // Must come before the table is drawn: it settles the ingredient count, the names and the
    // number of matrix rows that the loops below index.
    TableUpkeep(c, spectra, ctx);
    const bool inUse = static_cast<int32_t>(params["PLSCheck"]) == 1;
    CVQVar active = cur["Datas"][ActiveImage(ctx)];
    // Without an active data set the shape is 0, so both tests for shape 2 fail and "Add" and
    // "Apply Model" are disabled.
    const int32_t shape = active.Exists() ? SoloRoot()->GetMatrixSize(&active, nullptr, nullptr, nullptr, nullptr, nullptr) : 0;
    const bool busy = m.m_bBusy != 0, hasSpectra = spectra > 0;
    // One reading serves the whole pass. A null pointer counts as 0, which leaves bit 8 clear and
    // the "Add" picture disabled.
    const int32_t runInfo = ctx->m_pBusyWord ? ctx->m_pBusyWord->load() : 0;
    // Set by the table loop below, then used by "Copy concentrations" and "Create model", so those
    // must be declared after the table.
    bool anyConcentration = false;

    const CVQVar mainState = panel.Section("PLS", 0x400, 0x8000, true);
    panel.Container(8045, kSmallMargin + 5, 100);
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80000, 0, 0, inUse ? "USE" : "UNUSE", "Use PLS");
    panel.Pls(VQI_SOLO_PLS_CHECK, "VQI_SOLO_PLS_CHECK");
    // The title buttons once more, in this row.
    if (panel.m_bStyle1 && !panel.m_bStyle2) {
        panel.Container(8048, kSmallMargin, 100);
        panel.Add(VQW_KIND_COLLAPSE, nullptr, &mainState, 0x80000);
    }
    if (panel.m_bStyle1 && panel.m_bStyle2) panel.Add(VQW_KIND_COLLAPSE, nullptr, &mainState, 0x80000);
    if (!panel.m_bStyle2) panel.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "Cutb");
    if (panel.m_bStyle1 && !panel.m_bStyle2) panel.Close();
    panel.Close();
    // The body of the panel, open until just before the log check box. It carries the disabled
    // flag unless PLSCheck is exactly 1; the USE picture above lies outside it and can still
    // switch PLS on.
    panel.Container(8050, inUse ? 0 : VQWF_DISABLED, 1);
    // The target changed since the prediction: a tip.
    if (r["PLSDirty"].Exists() && r["PLSDirtyTime"].Exists() &&
        static_cast<int32_t>(r["PLSDirty"]) != cur["Datas"][ActiveImage(ctx)]["Matrix"].GetStamp() &&
        static_cast<int32_t>(r["PLSDirtyTime"]) != GetHistoryMark(ctx))
        SoloRoot()->RootCall(VQR_SHOW_TIP, ctx, 5, 0, const_cast<char*>("Target changed - re-apply model"), nullptr,
                             nullptr, nullptr);

    // Calibration.
    panel.Section("Calibration", 0x80400 | (busy ? 0x100 : 0), 0x88000 | (busy ? 0x100 : 0), false);
    const CVQVar calibrationTab = cur["Widgets"][SoloKey()]["Arbitrary Name..."];
    panel.Add(VQW_KIND_TAB, nullptr, &calibrationTab);
    panel.Open();
    panel.Container(8064, 0, 1, "Spectra");
    const char* areaName = "PLSModel";
    const CVQVar area = cur["Areas"][areaName];
    PrepareResultArea(areaName, ctx);
    panel.Add(VQW_KIND_AREA, areaName, &area, 3);
    panel.Size(0, 12);
    panel.Open();
    // Adding needs both bit 8 of the run information and an active data set of shape 2; either one
    // missing sets the disabled flag.
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80005 | (((runInfo & 8) && shape == 2) ? 0 : VQWF_DISABLED), 0, 0,
              "Add", "Add calibration spectra");
    // Bound directly rather than through Pls, because this command has its own handler and passes
    // the ID of the active data set as its number.
    panel.Bind(AddPLSModelProc, active.GetID(), 0, "&CVQManager::Add_PLSModel,GetParam_(From.GetID()),GetParam_(0)");
    panel.Close();
    panel.Container(8074, 0, 10);
    panel.Picture("CUT", "Delete spectra", hasSpectra, VQI_SOLO_PLS_CALIBRATION_DELETE, "VQI_SOLO_PLS_CALIBRATION_DELETE");
    panel.Close();
    panel.Close();
    panel.Container(8082, spectra < 1 ? VQWF_DISABLED : 0, 1, "Concentration");
    panel.Container(8084, 0, 1);
    panel.Container(8086, 0, 2);
    panel.Label("Ingredients");
    panel.NextFlags(1024);
    panel.Container(8089, kSmallMargin + 1, 100);
    panel.Edit(c["CountCols"], 0x8100001, kKrInt);
    panel.Size(1, 0);
    const CVQVar countCols = c["CountCols"];
    // The spinner works on the same node as the edit field before it. A number out of range set
    // through either is corrected by TableUpkeep on a later pass.
    panel.Add(VQW_KIND_SPINNER, nullptr, &countCols, 0x100000);
    panel.NoCommand();
    panel.Close();
    panel.Close();
    const int32_t columns = c["CountCols"];
    if (columns > 0) {
        const CVQVar table = cur["Widgets"][SoloKey()][""];
        panel.Add(VQW_KIND_SCROLL, nullptr, &table, 3, 3, 3);
        panel.Size(0, 35);
        panel.Open();
        // One column more than there are ingredients, for the row names. Two ingredients and three
        // spectra give 3 columns and 4 rows, the first row being the headings.
        panel.Container(8097, 0, columns + 1);
        // Fills the corner cell; without it each heading would sit one column too far left.
        panel.Label("");
        for (int32_t j = 0; j < columns; ++j) panel.Edit(c["Cols"][j], 0x8000000, kKrWstr);
        for (int32_t row = 0; row < spectra; ++row) {
            panel.Edit(c["Rows"][row], 0x8000000, kKrWstr);
            for (int32_t j = 0; j < columns; ++j) {
                const CVQVar cell = c["Matrix"][row][j];
                // Widens a row after the ingredient count grew. If the row holds 2 values, j = 2
                // meets 2 <= 2 and the new cell is set to 0 before it is shown and tested.
                if (c["Matrix"][row].GetSize() <= j) cell = 0;
                panel.Edit(cell, 0x8000000, kKrReal);
                // Zeros and negative values do not count, so a table with nothing but its initial
                // zeros keeps "Create model" disabled.
                if (static_cast<double>(cell) > 0) anyConcentration = true;
            }
            // Drops values of removed ingredients. TableUpkeep shortens the name list and the
            // rows, but the width of the remaining rows is cut only here.
            for (int32_t j = c["Matrix"][row].GetSize() - 1; j >= columns; --j) c["Matrix"][row][j].Remove(1);
        }
        panel.Close();
        panel.Close();
    }
    panel.Container(8144, 0, 10);
    panel.Picture("CUT", "Delete concentrations", hasSpectra, VQI_SOLO_PLS_CALIBRATION_CONC_DELETE,
                  "VQI_SOLO_PLS_CALIBRATION_CONC_DELETE");
    panel.Picture("OPEN", "Open concentrations", hasSpectra, VQI_SOLO_PLS_CALIBRATION_CONC_OPEN,
                  "VQI_SOLO_PLS_CALIBRATION_CONC_OPEN");
    panel.Picture("SAVE", "Save concentrations", hasSpectra, VQI_SOLO_PLS_CALIBRATION_CONC_SAVE,
                  "VQI_SOLO_PLS_CALIBRATION_CONC_SAVE");
    // Copying also needs a positive concentration; opening and pasting do not, as they can fill an
    // empty table.
    panel.Picture("COPY", "Copy concentrations", hasSpectra && anyConcentration, VQI_SOLO_PLS_CALIBRATION_CONC_COPY,
                  "VQI_SOLO_PLS_CALIBRATION_CONC_COPY");
    panel.Picture("PASTE", "Paste concentrations", hasSpectra, VQI_SOLO_PLS_CALIBRATION_CONC_PASTE,
                  "VQI_SOLO_PLS_CALIBRATION_CONC_PASTE");
    panel.Close();
    panel.Close();
    panel.Close();
    panel.Close();  // the tab control
    const CVQVar mode = params["PLSMode"];
    panel.Add(VQW_KIND_SEPARATOR, "Preprocessing", nullptr, 1);
    panel.Container(8158, 0, 2);
    panel.Label("Spectra");
    panel.Label("Concentration");
    // Listed in pairs to fill the two-column grid: left the bit for spectra, right the one for
    // concentrations. All six are bits of the same PLSMode number, so spectra normalized and mean
    // centered give 1 + 2 = 3.
    const struct {
        const char* text;
        int32_t bit;
    } boxes[] = {{"Normalize", 1}, {"Normalize", 0x800}, {"Mean center", 2}, {"Mean center", 0x1000},
                 {"Autoscale", 4}, {"Autoscale", 0x2000}};
    for (const auto& box : boxes) {
        // Normalizing concentrations is disabled with fewer than two ingredients; the other boxes
        // stay available.
        panel.Add(VQW_KIND_CHECK, box.text, &mode, box.bit == 0x800 && columns < 2 ? VQWF_DISABLED : 0, box.bit);
        panel.NoCommand();
    }
    panel.Close();
    panel.Add(VQW_KIND_SEPARATOR, "Cross-validation", nullptr, 1);
    panel.Container(8175, 0, 1);
    panel.Add(VQW_KIND_CHECK, "Use cross-validation", &mode, 0, 0x80);
    panel.NoCommand();
    panel.Close();
    panel.Close();  // "Calibration"

    // Model.
    panel.Section("Model", 0x80400, 0x88000, false);
    panel.Container(8182, 0, 2);
    panel.Label("Factors", 1);
    const CVQVar factors = params["PLSCount"];
    // The assignment writes to the tree, so PLSCount itself is kept within 1..20 before the edit
    // field and the spinner show it: 0 becomes 1 and 25 becomes 20.
    if (static_cast<int32_t>(factors) < 1)
        factors = 1;
    else if (static_cast<int32_t>(factors) > 20)
        factors = 20;
    panel.NextFlags(1024);
    panel.Container(8197, kSmallMargin + 1, 100);
    panel.Edit(factors, 0x8100001, kKrInt);
    panel.Size(1, 0);
    panel.Add(VQW_KIND_SPINNER, nullptr, &factors, 0x100000);
    panel.NoCommand();
    panel.Close();
    // Bit 0x80 is the cross-validation box above; the suggested factor is shown only while it is
    // set.
    if (static_cast<int32_t>(mode) & 0x80) {
        panel.Label("Suggested factor:", 1);
        panel.NextOptions(2048);
        panel.Edit(model["Suggested"], 0x8000001, 0);
    }
    // The settings check comes last in the condition, so it is called only when a positive
    // concentration exists and no run is busy.
    panel.Add(VQW_KIND_BUTTON, "Create model", nullptr,
              0x30 | ((anyConcentration && !busy && CheckPLSModelSettings(ctx) != 0) ? 0 : VQWF_DISABLED));
    panel.Pls(VQI_SOLO_PLS_CREATEMODEL, "VQI_SOLO_PLS_CREATEMODEL", true);
    panel.Add(VQW_KIND_BUTTON, "Restore data", nullptr, 0x30 | ((CheckPLSModelState(ctx) >= 1 && !busy) ? 0 : VQWF_DISABLED));
    panel.Pls(VQI_SOLO_PLS_RESTOREDATA, "VQI_SOLO_PLS_RESTOREDATA", true);
    panel.Close();
    // Statistics must exist to delete, save or copy. "Open model" needs only that nothing is busy,
    // since it can bring in a model where none is present.
    const bool hasStatistics = model["Statistics"].Exists() != 0;
    panel.Container(8217, 0, 10);
    panel.Picture("CUT", "Delete model", !busy && hasStatistics, VQI_SOLO_PLS_MODELSTAT_DELETE, "VQI_SOLO_PLS_MODELSTAT_DELETE");
    panel.Picture("OPEN", "Open model", !busy, VQI_SOLO_PLS_MODELSTAT_OPEN, "VQI_SOLO_PLS_MODELSTAT_OPEN");
    panel.Picture("SAVE", "Save model", !busy && hasStatistics, VQI_SOLO_PLS_MODELSTAT_SAVE, "VQI_SOLO_PLS_MODELSTAT_SAVE");
    panel.Close();
    panel.Section("Statistics", 0x80400, 0x88000, false);
    const std::string name = NarrowText(model["Model"]);
    panel.Container(8249, 0, 3);
    panel.Label("Model:");
    panel.Label("");
    panel.Label(name.c_str());
    panel.Close();
    panel.Container(8253, 0, 3);
    panel.Label("Preprocessing options:");
    panel.Label("");
    panel.Label("");
    panel.Close();
    const bool hasModel = model["model_pls"].Exists() != 0;
    // Taken from the model's own statistics, not from PLSMode, so changing a box under Calibration
    // does not by itself change the options listed here.
    const int32_t modelMode = model["Statistics"]["Mode"];
    // Gives blank text without a model, so that "OFF" appears only for a model that lacks the
    // option. A mode of 0x1002 shows Mean Center as ON for both spectra (0x2) and concentrations
    // (0x1000).
    auto state = [&](int32_t bit) { return hasModel ? ((modelMode & bit) ? "ON" : "OFF") : ""; };
    panel.Container(8257, 0, 4);
    const struct {
        const char* label;
        int32_t spectra, concentrations;
    } options[] = {{nullptr, 0, 0}, {"Normalize:", 0x1, 0x800}, {"Mean Center:", 0x2, 0x1000}, {"Autoscale:", 0x4, 0x2000}};
    // The entry with a null label is the heading row: its last two cells read "Sp." and "Cn."
    // instead of a state. Each entry adds four labels to match the four columns.
    for (const auto& option : options) {
        panel.Label(" ");
        panel.Label(option.label);
        panel.Label(option.label ? state(option.spectra) : "Sp.");
        panel.Label(option.label ? state(option.concentrations) : "Cn.");
    }
    panel.Close();
    panel.Container(8278, 0, 3);
    panel.Label("Cross-validation:");
    panel.Label(state(0x80));
    panel.Label("");
    panel.Close();
    panel.Container(8282, 0, 3);
    panel.Label("Number of factors:");
    panel.Label("");
    const std::string count = model["PLSCount"].Exists() ? std::to_string(static_cast<int32_t>(model["PLSCount"])) : "";
    panel.Label(count.c_str());
    const struct {
        const char* label;
        const char* node;
        bool cross;
    } statistics[] = {{"RMSEC:", "rmsec", false}, {"RMSECV:", "rmsecv", true}, {"Bias:", "bias", false},
                      {"Bias for CV:", "cvbias", true}, {"R2Cal:", "r2c", false}, {"R2CV:", "r2cv", true}};
    for (const auto& statistic : statistics) {
        // The cross-validation figures are left out unless the model's mode has bit 0x80.
        if (statistic.cross && !(modelMode & 0x80)) continue;
        const CVQVar values = model["Statistics"][statistic.node];
        // One row per value, with the label on the first row only. Two RMSEC values give a
        // labelled row and an unlabelled one; an empty node gives no row at all.
        for (int32_t i = 0; i < values.GetSize(); ++i) {
            panel.Label(i == 0 ? statistic.label : "");
            panel.Label("");
            const std::string text = FormatCompactExponent(static_cast<double>(values[i]));
            panel.Label(text.c_str());
        }
    }
    panel.Close();
    const CVQVar ssq = model["Statistics"]["ssqvals"];
    panel.Container(8441, 0, 5);
    // Fifteen labels in five columns make three heading rows, to be read downwards: the third
    // column says "Cum.", "%Var.", "Cal.".
    for (const char* header : {"", "", "Cum.", "", "Cum.", "Factor", "%Var.", "%Var.", "%Var.", "%Var.", "", "Cal.", "Cal.",
                               "Conc.", "Conc."})
        panel.Add(VQW_KIND_SMALL_LABEL, header);
    // Each row is drawn to its own length, so it needs five values to stay under the headings. The
    // first column, the factor, is narrower than the rest.
    for (int32_t row = 0; row < ssq.GetSize(); ++row)
        for (int32_t col = 0; col < ssq[row].GetSize(); ++col) {
            panel.NextOptions(2048);
            panel.Edit(ssq[row][col], col ? 0x28400801 : 0x8400801, 0);
            panel.Size(col ? 6 : 3, 0);
        }
    panel.Close();
    panel.Container(8465, 0, 10);
    panel.Picture("SAVE", "Save statistics", !busy && hasStatistics, VQI_SOLO_PLS_MODELSTAT_STATSAVE,
                  "VQI_SOLO_PLS_MODELSTAT_STATSAVE");
    panel.Picture("COPY", "Copy statistics", !busy && hasStatistics, VQI_SOLO_PLS_MODELSTAT_COPY, "VQI_SOLO_PLS_MODELSTAT_COPY");
    panel.Close();
    panel.Close();  // "Statistics"
    panel.Close();  // "Model"

    // Prediction.
    panel.Section("Prediction", 0x80400, 0x88000, false);
    panel.Container(8492, 0, 10);
    // Either the manager's created flag or a stored model_pls node is enough, so a model can be
    // applied without the flag.
    const bool canApply = !busy && shape == 2 && (m.m_bModelCreated != 0 || model["model_pls"].Exists());
    panel.Add(VQW_KIND_BUTTON, "Apply Model", nullptr, 0x30 | (canApply ? 0 : VQWF_DISABLED));
    panel.Pls(VQI_SOLO_PLS_APPLYMODEL, "VQI_SOLO_PLS_APPLYMODEL", true);
    panel.Close();
    panel.Container(8502, 0, 10);
    const CVQVar validation = r["Use validation data"];
    panel.Add(VQW_KIND_CHECK, "Use validation data", &validation, busy ? VQWF_DISABLED : 0, 0x200);
    panel.Pls(VQI_SOLO_PLS_SHOW_KNOWN_CONCENTRATION, "VQI_SOLO_PLS_SHOW_KNOWN_CONCENTRATION", true);
    panel.Close();
    // Read after the check box was declared; it decides below between the tabbed layout and the
    // plain one.
    const bool validating = (static_cast<int32_t>(validation) & 0x200) != 0;
    const int32_t predicted = r["CountCols"];
    // Becomes true once a result row is drawn. A column count without any rows leaves the
    // prediction buttons disabled.
    bool hasPrediction = false;
    const CVQVar resultsTab = cur["Widgets"][SoloKey()]["Prediction results..."];
    const CVQVar tableNode = cur["Widgets"][SoloKey()][""];
    // A table's scrolling window, opened.
    auto tableWindow = [&] {
        panel.Add(VQW_KIND_SCROLL, nullptr, &tableNode, 3, 3, 3);
        panel.Size(0, 35);
        panel.Open();
    };
    // Draws the editable table of known concentrations, with names and size chosen by the caller
    // but the values always from KnownMatrix. It closes both levels it opens, including the one
    // from tableWindow.
    auto knownTable = [&](int32_t id, int32_t width, const CVQVar& names, const CVQVar& rowNames, int32_t rows) {
        tableWindow();
        panel.Container(id, 0, width + 1);
        panel.Label("");
        for (int32_t j = 0; j < width; ++j) {
            const std::string text = kestrola::os::utf16ToCp1252(WideText(names[j]));
            panel.Label(text.c_str());
        }
        for (int32_t row = 0; row < rows; ++row) {
            const std::string text = kestrola::os::utf16ToCp1252(WideText(rowNames[row]));
            panel.Label(text.c_str());
            for (int32_t j = 0; j < width; ++j) {
                const CVQVar cell = r["KnownMatrix"][row][j];
                // Missing known values are created as 0, so the table can grow to the caller's
                // size without being prepared first.
                if (!cell.Exists()) cell = 0;
                panel.Edit(cell, 0x8000000, kKrReal);
            }
        }
        panel.Close();
        panel.Close();
    };
    // The tab control opened here stays open across the prediction page and is closed in the
    // second validating block below. Both tests must agree, or Open and Close lose their balance.
    if (validating) {
        panel.Add(VQW_KIND_TAB, nullptr, &resultsTab);
        panel.Open();
        panel.Container(8520, 0, 1, "Known concentration");
        // With a prediction the table takes its size and names from the results. Before one, it
        // uses the model's ingredients and the rows of the calibration matrix, so values can be
        // entered in advance. If results exist but their column count is 0, no table is drawn.
        if (r["ApplyMatrix"].Exists() && predicted > 0)
            knownTable(8529, predicted, r["Cols"], r["Rows"], r["ApplyMatrix"].GetSize());
        else if (!r["ApplyMatrix"].Exists() && static_cast<int32_t>(model["CountCols"]) > 0)
            knownTable(8567, model["CountCols"], model["Cols"], model["Rows"], c["Matrix"].GetSize());
        panel.Container(8598, 0, 10);
        panel.Picture("CUT", "Delete known concentrations", true, VQI_SOLO_PLS_KNOWN_DELETE, "VQI_SOLO_PLS_KNOWN_DELETE");
        panel.Picture("OPEN", "Load known concentrations", true, VQI_SOLO_PLS_KNOWN_LOAD, "VQI_SOLO_PLS_KNOWN_LOAD");
        panel.Picture("PASTE", "Paste known concentrations", true, VQI_SOLO_PLS_KNOWN_PASTE, "VQI_SOLO_PLS_KNOWN_PASTE");
        panel.Close();
        panel.Close();
    } else {
        panel.Add(VQW_KIND_SEPARATOR, "Prediction", nullptr, 1);
    }
    panel.Container(8610, 0, 1, "Prediction");
    if (predicted > 0) {
        tableWindow();
        panel.Container(8616, 0, predicted + 1);
        panel.Label("");
        for (int32_t j = 0; j < predicted; ++j) {
            const std::string text = kestrola::os::utf16ToCp1252(WideText(r["Cols"][j]));
            panel.Label(text.c_str());
        }
        for (int32_t row = 0; row < r["ApplyMatrix"].GetSize(); ++row) {
            const std::string text = kestrola::os::utf16ToCp1252(WideText(r["Rows"][row]));
            panel.Label(text.c_str());
            hasPrediction = true;
            for (int32_t j = 0; j < predicted; ++j) {
                panel.NextOptions(2048);
                panel.Edit(r["ApplyMatrix"][row][j], 0x28000800, 0);
            }
        }
        panel.Close();
        panel.Close();
    }
    panel.Container(8644, 0, 10);
    panel.Picture("CUT", "Delete prediction", hasPrediction, VQI_SOLO_PLS_PREDICTION_DELETE, "VQI_SOLO_PLS_PREDICTION_DELETE");
    panel.Picture("SAVE", "Save prediction", hasPrediction, VQI_SOLO_PLS_PREDICTION_SAVE, "VQI_SOLO_PLS_PREDICTION_SAVE");
    panel.Picture("COPY", "Copy prediction", hasPrediction, VQI_SOLO_PLS_PREDICTION_COPY, "VQI_SOLO_PLS_PREDICTION_COPY");
    panel.Close();
    panel.Close();
    if (validating) {
        panel.Close();  // the tab control
        panel.Container(8654, 0, 1);
        // Another bit of PLSMode, stored beside the preprocessing and cross-validation bits.
        panel.Add(VQW_KIND_CHECK, "Show validation scatter plot", &mode, 0, 0x10);
        panel.Pls(VQI_SOLO_SHOW_SCATTER_PLS, "VQI_SOLO_SHOW_SCATTER_PLS", true);
        panel.Close();
    }
    const CVQVar limits = cur["Areas"]["Score"]["MVA"];
    panel.Container(8660, 0, 1);
    const CVQVar showLimit = limits["ShowLimit"];
    panel.Add(VQW_KIND_CHECK, "Show pass/fail threshold", &showLimit, 0, 0x100);
    panel.Pls(VQI_SOLO_SHOW_PASS_PLS, "VQI_SOLO_SHOW_PASS_PLS", true);
    panel.Close();
    panel.Container(8664, 0, 4);
    // Blank labels fill the first and last of the four columns, so each limit takes exactly one
    // row.
    for (const char* name2 : {"Target", "Acceptance"}) {
        panel.Label("");
        panel.Label(name2);
        panel.Edit(limits[name2], 0x8000000, kKrReal);
        panel.Label("");
    }
    panel.Close();
    panel.Add(VQW_KIND_SEPARATOR, "Statistics", nullptr, 1);
    panel.Container(8680, 0, 1, "Statistics");
    panel.Container(8682, 0, 3);
    panel.Label("Model:");
    panel.Label("");
    // Comes from the prediction node, so it may differ from the name shown under Model.
    const std::string predictionModel = NarrowText(r["Model"]);
    panel.Label(predictionModel.c_str());
    if (validating) {
        const CVQVar rmsep = r["Statistics"]["rmsep"];
        const int32_t n = rmsep.GetSize();
        // At least one row is drawn. A missing node gives the label with blank text, a single
        // number (size 0) is read directly, and a list gives one row per element.
        for (int32_t i = 0; i < std::max(1, n); ++i) {
            panel.Label(i == 0 ? "RMSEP:" : "");
            panel.Label("");
            const std::string text = !rmsep.Exists() ? std::string()
                                     : n == 0 ? FormatCompactExponent(static_cast<double>(rmsep))
                                              : FormatCompactExponent(static_cast<double>(rmsep[i]));
            panel.Label(text.c_str());
        }
    }
    panel.Close();
    panel.Close();
    panel.Close();  // "Prediction"
    panel.Close();  // the body
    // Declared after the body is closed, so the log box does not sit inside the grid disabled when
    // PLS is unused. It appears only if bit 2 of the module mask is set.
    if (static_cast<int32_t>(cur["Info"]["Modules"]) & 2) {
        const CVQVar log = SoloLocals(ctx)["Log"];
        panel.Add(VQW_KIND_CHECK, "Save log file", &log, 0, 1);
        panel.NoCommand();
    }
    panel.Close();  // "PLS"
    (void)mainState;
    return 0;
}
