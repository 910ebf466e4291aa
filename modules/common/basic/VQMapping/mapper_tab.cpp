// The map tab: its panes and tab groups by display mode, the map windows with
// their maximise buttons, and the popup menu that reorders the tiled rows.

#include <algorithm>
#include <vector>

#include "modules/common/basic/VQMapping/map_panel.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"

namespace {

// Declares the map tab's windows into a panel and lets the user reorder the tiled ones.
// BuildMainTab picks a layout by "DispMode" and passes lists of window numbers to
// DeclareMapWindows, which drops the hidden or empty ones and adds the rest. In the tiled layout
// the numbers come from "MapOrders", two rows kept in the parameters. BuildAreaMenu looks up the
// window under the mouse in those rows to set its move entries, and OperWindow rewrites the rows,
// so a later build shows the new order. "MapIndex", written while windows are declared in mode 1,
// links an area back to its number.
struct MapWindow {
    const char* area;
    const char* caption;
    const char* type;
    int32_t style;
    const char* cursor;
    int32_t actIndex;
    const char* tool;
    bool needsData;
};

// The position in this table is the window's number: it is the bit tested in "MapWindow", the
// value of "ShowArea" and "MapIndex", and what "MapOrders" and the lists in BuildMainTab hold.
// Reordering the rows would change the meaning of stored settings. The size 9 and the limit 8 are
// repeated as literals in DeclareMapWindows.
constexpr MapWindow kWindows[9] = {
    {"SpIm", "All spectra", "SpIm", 0x400000, "Map", 64, "Red", false},
    {"Map", "Intensity", "Map", 0x800001, "Probe", 0, "Point", false},
    {"Probe", "Cursor spectrum", "Probe", 0x401000, "Map", 64, "Red", false},
    {"Score", "Score", "Score", 0x800001, "Probe", 0, "Point", true},
    {"Distr", "Distr", "Distr", 0x800001, "Distr", 0, "Distr", true},
    {"Band", "Peak fit", "Band", 0x800001, "Probe", 0, "Point", true},
    {"MapVideo", "Video", "Video", 0xA800001, "Probe", 0, "Point", false},
    {"ZoomVideo", "Zoom", "Video", 0x2800001, "Probe", 0, "Point", false},
    {"ExtraImage", "ExtraImage", "ExtraImage", 0x800001, "Probe", 0, "Point", true},
};

// The hash of a name as a signed ID, the form in which areas refer to cursors and tools and in
// which the active area is compared with a table row.
int32_t Key(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

// Gives an area its table defaults the first time and can be called again at no cost: once "Type"
// exists, cursor and tools keep what they hold.
void PrepareArea(const CVQVar& cur, const MapWindow& w) {
    const CVQVar area = cur["Areas"][w.area];
    // An area that already has a style still gets the table's bits within the mask; no bit is
    // cleared. For "Map", 0x800001 & 0x2BC01000 is 0x800000, so bit 0 stays as it was stored.
    if (area["Style"].Exists()) area["Style"] |= (w.style & 0x2BC01000);
    if (area["Type"].Exists()) return;
    area["Type"] = w.type;
    area["Style"].SetDefault(w.style);
    area["Cursor"].SetDefault(Key(w.cursor));
    cur["Cursors"][w.cursor]["ActIndex"].SetDefault(w.actIndex);
    area["CursorTool"].SetDefault(Key(w.tool));
    area["ActTool"].SetDefault(Key(w.tool));
}

// The cast is unchecked: the pointer must have been made from a CVQMapper*, not from one of its
// parts.
CVQMapper* MapperOf(void* object) {
    return static_cast<CVQMapper*>(object);
}

// The tiled rows as the user ordered them.
std::vector<int32_t> Row(const CVQVar& row) {
    // A copy, so OperWindow can write to the row while it still reads the old entries.
    std::vector<int32_t> out;
    const int32_t n = row.GetSize();
    for (int32_t j = 0; j < n; ++j) out.push_back(row[j].Get(0));
    return out;
}

}  // namespace

// A null list means the nine windows of the table, whatever count says. Callers with an empty list
// must therefore skip the call.
void CVQMapper::DeclareMapWindows(CVQMapPanel& panel, const int32_t* list, int32_t count) {
    const CVQVar cur = panel.Cur();
    const CVQVar params = panel.Params();
    params["DispMode"].SetDefault(1);
    int32_t show = params["ShowArea"];
    const int32_t mode = params["DispMode"];
    const int32_t showMode = params["ShowMode"];
    for (int32_t i = 0; i < 9; ++i) {
        PrepareArea(cur, kWindows[i]);
        // The window order menu reads which tiled place an area has.
        if (mode == 1) cur["Areas"][kWindows[i].area]["MapIndex"].Exchange(i, 1);
    }
    // A stored number outside the table is brought to its nearest end, so the maximised view
    // matches some window.
    show = std::clamp(show, 0, 8);
    static constexpr int32_t kAll[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    if (!list) {
        list = kAll;
        count = 9;
    }
    // One mask for each display mode: bit i hides window i, so 0x20 hides window 5, the peak fit,
    // in this mode alone.
    const int32_t hidden = params["MapWindow"][mode];
    const int32_t skin =
        (*panel.Ctx()->m_pConfigVars)["Setup"]["Custom"]["Skin"].Get(0) != 0 ? 0x80000 : 0;
    const CVQVar active = cur["Areas"][cur["ActArea"].Get(-1)];
    for (int32_t n = 0; n < count; ++n) {
        const int32_t i = list[n];
        if (i < 0 || i > 8) continue;
        const MapWindow& w = kWindows[i];
        const CVQVar area = cur["Areas"][w.area];
        if (showMode & 1) {
            // Maximised, the chosen window is shown even if it is hidden in this mode or has no
            // data.
            if (i != show) continue;
        } else {
            // Windows marked needsData are left out until their area lists a data.
            if (w.needsData && area["Datas"].GetSize() == 0) continue;
            if (hidden & (1 << i)) continue;
        }
        // A fresh copy for each window, as 0x10000 may be added below and must not carry over to
        // the next one.
        uint32_t skinWord = static_cast<uint32_t>(skin);
        panel.Identity(kMapRowWindow);
        panel.Add(VQW_KIND_GRID, w.caption, nullptr, 0x40000003, 1);
        panel.Open();
        PrepareArea(cur, w);
        panel.Add(VQW_KIND_AREA, w.area, &area, 3);
        panel.Open();
        if (i == 2) {
            // The cursor spectrum alone gets this button. It is added before 0x10000 can enter the
            // word, so it looks the same whether or not the area is active.
            panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, skinWord | 7, 0, 0, "Correct",
                      "Correct spectrum");
            panel.Bind(&CVQMapper::Correct, 0, 0, "&CVQMapper::Correct,GetParam_(0),GetParam_()");
        }
        if (!(showMode & 1) && active.GetID() != Key(w.area)) skinWord += 0x10000;
        const bool maximised = (showMode & 1) != 0;
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, skinWord | 5, 0, 0,
                  maximised ? "Return" : "Extend",
                  maximised ? "Restore window" : "Maximize window");
        // The same command maximises and restores; it receives the window number i, while the
        // picture and hint follow the present state.
        panel.Bind(&CVQMapper::Correct, 1, i, "&CVQMapper::Correct,GetParam_(1),GetParam_(i)");
        panel.Close();
        panel.Close();
    }
}

int32_t CVQMapper::BuildMainTab(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQMapper* self = MapperOf(object);
    if (!self || !widger || !ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars) return 0;
    CVQMapPanel panel(*self, reinterpret_cast<IVQWidger*>(widger), ctx);
    const CVQVar params = panel.Params();
    const int32_t showMode = params["ShowMode"];
    // A maximised window is declared straight into the tab, without panes or tab groups, whatever
    // the display mode.
    if (showMode & 1) {
        self->DeclareMapWindows(panel, nullptr, 0);
        return 0;
    }
    const uint32_t paneFlags = (showMode & 2) ? 0x80003 : 3;
    const auto pane = [&](const char* name, int32_t columns) {
        const CVQVar node = panel.Widgets()[name];
        panel.Add(VQW_KIND_SPLITTER, name, &node, paneFlags, columns);
    };
    const auto tab = [&](const char* name) {
        const CVQVar node = panel.Widgets()[name];
        panel.Add(VQW_KIND_TAB, nullptr, &node, 3);
    };
    // The list's array lives until the call ends, which is long enough because DeclareMapWindows
    // reads it at once.
    const auto windows = [&](std::initializer_list<int32_t> list) {
        self->DeclareMapWindows(panel, list.begin(), static_cast<int32_t>(list.size()));
    };
    const int32_t mode = params["DispMode"];
    switch (mode) {
        case 0:
            pane("PMap", 2);
            panel.Open();
            tab("TMap1");
            panel.Open();
            windows({1, 3, 4});
            panel.Close();
            pane("PMapR", 1);
            panel.Open();
            tab("TMap2");
            panel.Open();
            windows({0, 2});
            panel.Close();
            windows({5});
            panel.Close();
            panel.Close();
            break;
        case 2:
            pane("PSp", 1);
            panel.Open();
            pane("PSp1", 2);
            panel.Property(VQWP_SPLIT_RATIO, 0.33, 0);
            panel.Open();
            windows({0, 2});
            panel.Close();
            pane("PSp2", 4);
            panel.Open();
            windows({1, 3, 4, 5});
            panel.Close();
            panel.Close();
            break;
        case 3:
            pane("PVid", 2);
            panel.Open();
            pane("PVid1", 1);
            panel.Open();
            tab("TVid1");
            panel.Open();
            windows({1, 3, 4});
            panel.Close();
            tab("TVid2");
            panel.Open();
            windows({0, 2});
            panel.Close();
            panel.Close();
            pane("PVid2", 1);
            panel.Open();
            windows({6, 5});
            panel.Close();
            panel.Close();
            break;
        // Mode 1 and any number without a case of its own get the tiled layout, but "MapIndex" and
        // the move menu work in mode 1 alone.
        default: {
            const CVQVar orders = params["MapOrders"];
            if (!orders.Exists()) {
                orders[0][0] = 0;
                orders[0][1] = 2;
                // Gives the lower row 1, 3, 4, 5, 6: window 2 is already in the upper row.
                for (int32_t j = 0; j < 5; ++j) orders[1][j] = j == 0 ? 1 : j + 2;
            }
            // Outside the block above, so a stored lower row with five entries also gains window
            // 8. If it is already there, rowList drops the repeat.
            orders[1][5].SetDefault(8);
            const std::vector<int32_t> upper = Row(orders[0]);
            std::vector<int32_t> seenUpper;
            // Keeps the first occurrence of each number among a row's first seven entries. The
            // lower row also loses what the upper one shows, so a window is not declared twice.
            const auto rowList = [&](const std::vector<int32_t>& row, bool lower) {
                std::vector<int32_t> out;
                for (size_t j = 0; j < row.size() && j < 7; ++j) {
                    const int32_t m = row[j];
                    if (std::find(out.begin(), out.end(), m) != out.end()) continue;
                    if (lower && std::find(seenUpper.begin(), seenUpper.end(), m) !=
                                     seenUpper.end())
                        continue;
                    out.push_back(m);
                }
                return out;
            };
            pane("PTiled", 1);
            panel.Open();
            pane("PTiled1", 10);
            panel.Open();
            // Must be set before the lower row is filtered, as rowList reads it by reference.
            seenUpper = rowList(upper, false);
            // An empty vector may give a null data pointer, which DeclareMapWindows would take as
            // a request for the whole table.
            if (!seenUpper.empty())
                self->DeclareMapWindows(panel, seenUpper.data(),
                                        static_cast<int32_t>(seenUpper.size()));
            panel.Close();
            pane("PTiled2", 10);
            panel.Open();
            const std::vector<int32_t> lower = rowList(Row(orders[1]), true);
            if (!lower.empty())
                self->DeclareMapWindows(panel, lower.data(), static_cast<int32_t>(lower.size()));
            panel.Close();
            panel.Close();
            break;
        }
    }
    return 0;
}

int32_t CVQMapper::BuildAreaMenu(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQMapper* self = MapperOf(object);
    if (!self || !widger || !ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars) return 0;
    CVQMapPanel panel(*self, reinterpret_cast<IVQWidger*>(widger), ctx);
    const CVQVar cur = panel.Cur();
    const CVQVar index = cur["Areas"][cur["MouseArea"].Get(-1)]["MapIndex"];
    if (panel.Params()["DispMode"].Get(0) != 1 || !index.Exists()) return 0;
    const int32_t m = index;
    // Bit 1: has a left neighbour; bit 2: has a right one; bit 4: stands in the lower row. For
    // window 3 in a lower row 1, 3, 4, j is 1 and n is 3, which gives 7: up, left and right apply,
    // down does not.
    int32_t position = 0;
    bool placed = false;
    for (int32_t r = 0; r < 2 && !placed; ++r) {
        const std::vector<int32_t> row = Row(panel.Params()["MapOrders"][r]);
        const auto at = std::find(row.begin(), row.end(), m);
        if (at == row.end()) continue;
        placed = true;
        const size_t j = static_cast<size_t>(at - row.begin());
        const size_t n = row.size();
        if (j > 0 && n > 1) position |= 1;
        if (j + 1 < n && n > 1) position |= 2;
        if (r == 1) position |= 4;
    }
    panel.Separator(1);
    panel.Add(VQW_KIND_MENU_ENTRY, "Move", nullptr, 0x4800);
    panel.NoCommand();
    panel.Open();
    panel.Identity(kMapRowOrderMark);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000002, 100);
    panel.Open();
    panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000);
    panel.Separator(2);
    panel.Add(VQW_KIND_LABEL, "Move", nullptr, 0x10000);
    panel.Close();
    panel.Close();
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    panel.Open();
    // An entry gets 0x100 when its move does not apply; the bound numbers 0 to 3 are the p1 that
    // OperWindow receives.
    panel.Add(VQW_KIND_MENU_ENTRY, "Up", nullptr, (position & 4) ? 0 : 0x100);
    panel.Bind(&CVQMapper::OperWindow, 0, 0, "&CVQMapper::OperWindow,GetParam_(0),GetParam_()");
    panel.Add(VQW_KIND_MENU_ENTRY, "Down", nullptr, (position & 4) ? 0x100 : 0);
    panel.Bind(&CVQMapper::OperWindow, 1, 0, "&CVQMapper::OperWindow,GetParam_(1),GetParam_()");
    panel.Add(VQW_KIND_MENU_ENTRY, "Left", nullptr, (position & 1) ? 0 : 0x100);
    panel.Bind(&CVQMapper::OperWindow, 2, 0, "&CVQMapper::OperWindow,GetParam_(2),GetParam_()");
    panel.Add(VQW_KIND_MENU_ENTRY, "Right", nullptr, (position & 2) ? 0 : 0x100);
    panel.Bind(&CVQMapper::OperWindow, 3, 0, "&CVQMapper::OperWindow,GetParam_(3),GetParam_()");
    panel.Close();
    panel.Close();
    return 0;
}

// p1 of 0 or 1 moves the window to the other row, 2 and 3 move it left and right within its row.
int32_t CVQMapper::OperWindow(int32_t p1, int32_t, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars) return 0;
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t m = cur["Areas"][cur["MouseArea"].Get(-1)]["MapIndex"];
    const CVQVar orders = Params(ctx)["MapOrders"];
    for (int32_t r = 0; r < 2; ++r) {
        const CVQVar row = orders[r];
        const std::vector<int32_t> entries = Row(row);
        const int32_t n = static_cast<int32_t>(entries.size());
        const auto at = std::find(entries.begin(), entries.end(), m);
        const bool found = at != entries.end();
        if (found && p1 > 1) {
            const int32_t j = static_cast<int32_t>(at - entries.begin());
            // Wraps round at the ends: with n = 4, left from 0 gives (0 + 4 - 1) % 4 = 3. Adding n
            // keeps the dividend from going negative. The two entries trade places; the ones
            // between them stay. In a row of one, to equals j and nothing is written.
            const int32_t to = p1 == 3 ? (j + n + 1) % n : (j + n - 1) % n;
            if (to != j) {
                row[j] = entries[static_cast<size_t>(to)];
                row[to] = m;
            }
            return 0;
        }
        if (p1 > 1) continue;
        // Up and down share this step: the row that holds the window loses it and the row that
        // lacks it gets it at the end. The loop must visit both rows, so there is no early return
        // here.
        if (found)
            row[static_cast<int32_t>(at - entries.begin())].Remove(1);
        else
            row[n] = m;
    }
    return 0;
}
