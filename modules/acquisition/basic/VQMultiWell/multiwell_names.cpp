// Names of wells, rows and columns (defaults and the user's renames) and the
// hidden-well list.

#include <cstdio>

#include "multiwell.h"
#include "sdk/name_key.h"

// Builds the names shown for wells, rows and columns and keeps the list of hidden wells. Rows and
// columns count from 0 and a negative one means none, so (1, 2) gives "B3", (1, -1) gives "B" and
// (-1, 2) gives "3". Renames are stored under the hash of this default name, so display and
// renaming must build it the same way. Hidden wells are flags at row * columns + column.
std::string CVQManager::DefaultWellName(int32_t row, int32_t column) const {
    char text[32] = "";
    if (row >= 0 && column >= 0)
        std::snprintf(text, sizeof text, "%c%i", 'A' + row, column + 1);
    else if (column >= 0)
        std::snprintf(text, sizeof text, "%i", column + 1);
    else if (row >= 0)
        std::snprintf(text, sizeof text, "%c", 'A' + row);
    return text;
}

// A rename of the well itself wins over those of its row and column. Otherwise the parts are
// joined: for B3, a row renamed "Ctl" gives "Ctl 3", a column renamed "pH7" gives "B pH7".
std::string CVQManager::WellDisplayName(int32_t row, int32_t column, const CVQStatus* ctx) const {
    const CVQVar renames = RenameList(ctx);
    auto renameOf = [&](const std::string& name) -> std::string {
        return renames[GetHash(name.c_str())].GetString().c_str();
    };
    const std::string d = DefaultWellName(row, column);
    const std::string r = renameOf(d);
    if (!r.empty()) return r;
    if (row < 0 || column < 0) return d;
    const std::string rowName = renameOf(DefaultWellName(row, -1));
    const std::string columnName = renameOf(DefaultWellName(-1, column));
    const std::string number = std::to_string(column + 1);
    if (!rowName.empty()) return rowName + " " + (columnName.empty() ? number : columnName);
    return DefaultWellName(row, -1) + (columnName.empty() ? number : " " + columnName);
}

int32_t CVQManager::IsWellHidden(int32_t index, const CVQStatus* ctx) const {
    return static_cast<int32_t>(SkipList(ctx)[index]) & 1;
}

// Covers m_nColumns * m_nRows entries, so both must be set before the call. Without a list the
// count is 0.
void CVQManager::CountHidden(CVQStatus* ctx) {
    const CVQVar skip = SkipList(ctx);
    int32_t hidden = 0;
    if (skip.Exists())
        for (int32_t i = m_nColumns * m_nRows - 1; i >= 0; --i)
            if (static_cast<int32_t>(skip[i]) & 1) ++hidden;
    m_nHidden = hidden;
}

void CVQManager::Rename(int32_t param, CVQStatus* ctx) {
    const CVQVar renames = RenameList(ctx);
    if (param == 0) {
        renames.Remove(1);
    } else {
        // The halves count from 1, so that 0 can mean no row or no column: param 3 gives (-1, 2),
        // which is column "3". A param of 0 above drops all renames.
        const std::string d = DefaultWellName((param >> 16) - 1, (param & 0xFFFF) - 1);
        const CVQVar typed = Locals(ctx)["NewName"];
        const std::string text = typed.GetString().c_str();
        // Typing nothing, or the default name itself, removes the rename instead of storing it.
        if (!text.empty() && text != d) {
            renames[GetHash(d.c_str())] = text.c_str();
            typed = "";
        } else {
            renames[GetHash(d.c_str())].Remove(1);
        }
    }
    Params(ctx)["Redraw"] += 1;
}

void CVQManager::ShowHide(int32_t param, int32_t value, CVQStatus* ctx) {
    const int32_t c = param & 0xFFFF, r = param >> 16;
    // The plate's numbers as the plate tab copies them for its view.
    const int32_t w = multiwell::HeldColumns(Params(ctx)["W"]), h = multiwell::HeldRows(Params(ctx)["H"]);
    const CVQVar skip = SkipList(ctx);
    if (c > 0 && r > 0) {
        // On a plate 4 wide, row 2 and column 3 reach index 1 * 4 + 2 = 6.
        skip[(r - 1) * w + c - 1] = value;
    } else if (c > 0) {
        for (int32_t j = 0; j < h; ++j) skip[c - 1 + j * w] = value;
    } else if (r > 0) {
        for (int32_t i = 0; i < w; ++i) skip[(r - 1) * w + i] = value;
    } else if (value) {
        for (int32_t i = 0; i < w * h; ++i) skip[i] = 1;
    } else {
        skip.Remove(1);
    }
    CountHidden(ctx);
    // Once the last hidden well is shown again the list goes too, so a plate with nothing hidden
    // keeps no list.
    if (m_nHidden.load() == 0) skip.Remove(1);
    Params(ctx)["Redraw"] += 1;
}
