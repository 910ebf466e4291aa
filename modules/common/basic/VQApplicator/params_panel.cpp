// The parameters panel: the "Acq", "Custom" and "History" tables of the
// current data, the latest 40 rows of each, then the data range panel.

#include <algorithm>
#include <string>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/hooks.h"
#include "modules/common/basic/VQApplicator/panel_builder.h"
#include "sdk/vq_codes.h"

namespace {

// Declares the parameter tables as tabs inside one of three containers: a floating window, a
// collapsible frame or a plain section, picked from the application flags and bit 0 of ParamsMode.
// Each tab holds a scroll region with a grid of name and value cells, and for the first and third
// tables a row of display choices below it. Those choices write the ShowTable node, which the
// build reads once at its start to settle columns and cells. Each Open needs its Close on every
// path, since the three containers share the closing code at the end.
constexpr int32_t kShownRows = 40;

// Indexed by a row's Level; the clamp to 0..4 further down must match these five entries.
const char* const kLevels[] = {"Administrator", "Expert", "Operator (full)", "Operator (basic)",
                               ""};

// Differs from Edit by the option set first, which has to precede the Add it is meant for.
void ReadOnlyEdit(CVQPanel& panel, const CVQVar& node, int32_t kind = 0) {
    panel.Property(VQWP_NEXT_OPTIONS, 2048);
    panel.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000001, kind);
    panel.NoCommand();
    panel.Property(VQWP_SIZE, 4, 0);
}

void Edit(CVQPanel& panel, const CVQVar& node, int32_t kind = 0) {
    panel.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000001, kind);
    panel.NoCommand();
    panel.Property(VQWP_SIZE, 4, 0);
}

}  // namespace

// object must be the CVQDataManager. The result is 0 both when the panel was built and when there
// is no widget or root, so it tells a caller nothing.
int32_t BuildParametersPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    if (!widger || !root) return 0;
    CVQDataManager& dm = *static_cast<CVQDataManager*>(object);
    CVQPanel panel(reinterpret_cast<IVQWidger*>(widger), ctx);
    const int32_t id = CommandDataID(ctx);
    const CVQVar data = DataNode(ctx, id);
    const uint32_t flags = static_cast<uint32_t>(
        root->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
    const CVQVar params = ModuleParams(ctx);
    const CVQVar locals = ModuleLocals(ctx);
    const CVQVar widgets = CurrentRoot(ctx)["Widgets"][ApplicatorKey()];
    // Bit 0 picks value or position in the first table; bits 1 and 2 (mask 6) pick the extra
    // history column: 0 none, 2 Params, 4 Reason. One reading serves the whole build, so the
    // column count and the cells agree.
    const int32_t showTable = params["ShowTable"];
    const bool records = (flags & 0x1000000) != 0;
    const bool separate = (flags & 0x2000000) && (static_cast<int32_t>(locals["ParamsMode"]) & 1);
    const CVQVar frameState = widgets["Parameters"];

    if (separate) {
        const CVQVar small = widgets["SmParameters"];
        // Tested before the window is declared on this node, so the starting size is set just for
        // a window with no stored state.
        const bool fresh = !small.Exists();
        panel.Add(VQW_KIND_FLOATING, "Parameters", &small, 0x800003, 1);
        panel.Oper(103, 0, "&CVQDataManager::Oper,GetParam_(VQI_DM_CLOSE_PARAM),GetParam_()");
        if (fresh) panel.Property(VQWP_SIZE, 0, 36);
        panel.Open();
    } else if (flags & 0x2000000) {
        frameState.SetDefault(0x400);
        const int32_t stored = frameState;
        // Of the stored state, the bits in 0x10010400 alone pass into the frame's flags: a stored
        // 0x400 gives 0x8400.
        panel.Add(VQW_KIND_FRAME, "Parameters", &frameState,
                  static_cast<uint32_t>(0x8000 | (stored & 0x10010400)), 1);
        panel.Open();
        // A collapsed header's expander: none where the skin puts them on the left.
        if (!(CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS))
            panel.Add(VQW_KIND_COLLAPSE, nullptr, &frameState, 0x80004, 0, 0, "Plus");
        panel.Identity(kRowParams);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 5 | 0x40000000, 100);
        panel.Open();
        const CVQVar mode = locals["ParamsMode"];
        // Bound to bit 0 of ParamsMode, the bit that separate tests, so switching it moves the
        // panel to its own window at the next build.
        panel.Add(VQW_KIND_TOGGLE, nullptr, &mode, 0, 1, 0, "Extend", "Open as separete window");
        panel.NoCommand();
        panel.Close();
        panel.Close();
        // The frame has two groups: the one just closed held the header, and this one holds the
        // tabs until the last Close.
        panel.Open();
    } else {
        panel.Section("Parameters", nullptr, 0x400, 1, true);
    }

    const CVQVar tabs = widgets["DataInfo"];
    panel.Add(VQW_KIND_TAB, nullptr, &tabs, separate ? 2 : 0);
    panel.NoCommand();
    panel.Open();
    int32_t tables = 3;
    const char* names[] = {"Acq", "Custom", "History"};
    root->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_PARAMETER_TABLES, -1, &tables, names, nullptr,
                   nullptr);
    // A handler of the event may change the count and the names, but names has three slots, so a
    // larger count must not get through.
    tables = std::clamp(tables, 0, 3);
    const int32_t height = locals["ParamH"].Get(250);
    for (int32_t t = 0; t < tables; ++t) {
        const CVQVar table = data["Tables"][names[t]];
        CVQVar dataPath = data, tablePath = table;
        // Sent before the rows are counted, so changes a handler makes to the table show in the
        // count.
        root->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_PARAMETER_TABLES, t, &dataPath, &tablePath,
                       nullptr, nullptr);
        const int32_t rows = table.GetSize();
        const bool history = t == 2;
        panel.Identity(kRowParams + 10 + t);
        panel.Add(VQW_KIND_GRID, names[t], nullptr, 0x100001 | (separate ? 2 : 0), 1);
        if (!separate) {
            panel.Property(VQWP_SIZE, 0, -height);
            // Overwritten on each pass, so the last table's height is what stays.
            dm.m_nParamsHeight = panel.Property(VQWP_READ_SIZE, 0);  // its height
        }
        panel.Open();
        const CVQVar region = widgets[names[t]];
        panel.Add(VQW_KIND_SCROLL, nullptr, &region, 3, 3);
        panel.NoCommand();
        panel.Open();
        // Must equal the cells each row declares below, or later cells slip into the wrong column.
        const int32_t columns = history && (showTable & 6) ? 3 : 2;
        panel.Identity(kRowParams + 20 + t);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 3, columns);
        panel.Open();
        // With 55 rows this runs from 15 to 54, with 10 rows from 0 to 9. Rows skipped below still
        // count towards the 40, so fewer may appear.
        for (int32_t r = std::max(rows - kShownRows, 0); r < rows; ++r) {
            const CVQVar row = table[r];
            const int32_t lineMode = row["LineMode"];
            if (lineMode & 1) continue;
            const std::string narrow = row["Name"].GetString().c_str();
            const std::u16string wide = row["Name"].GetWString().c_str();
            if (narrow.empty() && wide.empty()) continue;
            if (history) panel.NextFlags(0x10);
            if (!narrow.empty()) {
                panel.Add(VQW_KIND_LABEL, narrow.c_str(), nullptr, 0x200000, 0, 0, nullptr,
                          narrow.c_str());
            } else {
                panel.AddWide(VQW_KIND_LABEL, wide.c_str(), nullptr, 0x200000, 0, 0, nullptr,
                              wide.c_str());
            }
            if (!separate) panel.Property(VQWP_SIZE, 12, 0);
            const int32_t show = showTable & 6;
            if (history && show == 2) {
                if (records)
                    ReadOnlyEdit(panel, row["Params"]);
                else
                    Edit(panel, row["Params"]);
            } else if (history && show != 0) {
                if (!(lineMode & 4) && !records)
                    Edit(panel, row["Reason"], VQ_WTEXT);
                else
                    ReadOnlyEdit(panel, row["Reason"]);
            }
            // For records the first and third tables are read-only, while the second stays
            // editable.
            if (records && t != 1) {
                ReadOnlyEdit(panel, row["Value"]);
            } else if (t == 0 && (showTable & 1) && row["Pos"].Exists()) {
                Edit(panel, row["HumanPos"].Exists() ? row["HumanPos"] : row["Pos"]);
            } else {
                Edit(panel, row["Value"]);
            }
            if (records && history) {
                // A record's history entry takes six cells either way. With three columns the
                // second line is blank, user, level; with two columns the extra blank below pushes
                // the level onto a third line, under the user.
                panel.Add(VQW_KIND_LABEL);
                ReadOnlyEdit(panel, row["User"]);
                if (show == 0) panel.Add(VQW_KIND_LABEL);
                const int32_t level = std::clamp(static_cast<int32_t>(row["Level"]), 0, 4);
                // The edit needs a node to show, so the level's name is put in one; rows of the
                // same level share it.
                const CVQVar levelName = locals["Temp"]["User"][level];
                levelName.SetDefault(kLevels[level]);
                ReadOnlyEdit(panel, levelName);
            }
        }
        panel.Close();
        if (t == 0) {
            panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
            panel.Open();
            panel.Add(VQW_KIND_LABEL, "Show", nullptr, 0x200000);
            const CVQVar node = params["ShowTable"];
            panel.Add(VQW_KIND_RADIO, "Name", &node, 0, 1, 0);
            panel.NoCommand();
            panel.Add(VQW_KIND_RADIO, "Value", &node, 0, 1, 1);
            panel.NoCommand();
            panel.Close();
        } else if (history) {
            panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
            panel.Open();
            const CVQVar node = params["ShowTable"];
            if (flags & 0x2000000) {
                panel.Add(VQW_KIND_LABEL, "Info");
                const char* captions[] = {"No", "Params", "Reasons"};
                for (int32_t c = 0; c < 3; ++c) {
                    // c * 2 gives 0, 2 and 4, the values of the two-bit field under mask 6,
                    // leaving bit 0 to the Name/Value choice.
                    panel.Add(VQW_KIND_RADIO, captions[c], &node, 0, 6, c * 2);
                    panel.NoCommand();
                }
            } else {
                // The check box below handles bit 2 alone, so the Reason bit is cleared: 5 becomes
                // 1 and 6 becomes 2. Cells already declared in this build keep the earlier
                // reading.
                node &= ~4;
                panel.Add(VQW_KIND_CHECK, "Show parameters", &node, 0, 2);
                panel.NoCommand();
            }
            panel.Close();
        }
        panel.Close();  // scroll region
        panel.Close();  // page
    }
    panel.Close();  // tabs
    if (!separate) {
        const int32_t state = frameState;
        panel.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, static_cast<uint32_t>(state & 0x10000));
        // Oper 94 is bound when both bits are clear: state 0 gets it, while 0x400 or 0x10000
        // leaves the separator without it.
        if (!(state & 0x400) && !(state & 0x10000)) panel.Oper(94, 0, "PROC(Oper,VQI_DM_MOVE)");
    }
    panel.Close();
    // Comes after the container's Close, so what follows stands beside the parameters and not
    // inside them, even when they have their own window.
    if (flags & 0x200000)
        panel.Hooks("TilSizes");
    else
        dm.BuildRangePanel(panel, ctx);
    return 0;
}
