// The report's parameter list and parameter table frames, the information
// table of the data and the continuation sheets that long tables need.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "modules/common/basic/VQReport/reporter.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_par.h"
#include "sdk/vq_table_parameters.h"

namespace {

// A value cell's text by the node's type; false when the node holds none.
bool ValueText(const CVQVar& node, std::u16string* text) {
    char buffer[64];
    // On a kind not listed here *text stays as it was, so a caller can try one node after another
    // with the same string. An empty text node still counts as a value and returns true.
    switch ((node.GetKind() & VQ_KIND_MASK)) {
        case VQ_INT:
            std::snprintf(buffer, sizeof buffer, "%i", static_cast<int32_t>(node));
            *text = kestrola::os::cp1252ToUtf16(buffer);
            return true;
        case VQ_DOUBLE:
            // %g keeps six significant digits and drops trailing zeros: 532.0 becomes "532" and
            // 0.000012345678 becomes "1.23457e-05".
            std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(node));
            *text = kestrola::os::cp1252ToUtf16(buffer);
            return true;
        case VQ_TEXT:
        case VQ_WTEXT:
            *text = NodeText(node);
            return true;
        default:
            return false;
    }
}

void DrawCellText(IVQDrawer* drawer, const std::u16string& text, int32_t x, int32_t y,
                  uint32_t flags, RECT* rect) {
    if (text.empty()) return;
    drawer->DrawLabel(x, y, reinterpret_cast<const char*>(text.c_str()), flags | VQDL_WIDE, nullptr,
                      0.0, rect);
}

// Chooses the table a frame lists: bit 0x1000 of its mode takes "Acq", else 0x2000 takes "Custom",
// else "History". With both bits set "Acq" wins. The adjusted mode goes to *mode, which may be
// null.
CVQVar InformationTable(const CVQVar& frame, CVQStatus* ctx, int32_t* mode) {
    int32_t m = frame["History"]["Mode"];
    const char* table = "History";
    if (m & 0x1000)
        table = "Acq";
    else if (m & 0x2000)
        table = "Custom";
    // For the two parameter tables the stored column bits are dropped and only 32, which hides
    // "Params", is set: 0x1007 becomes 0x1020.
    if (m & 0x3000) m = (m & 0x3000) | 32;
    if (mode) *mode = m;
    return CurrentData(ctx)["Tables"][table];
}

// Drawing and sheet counting both take their shape from here, so they agree on what fits one
// sheet. The lower bounds of 1 keep the divisors in both from being zero.
void TableShape(const CVQVar& frame, int32_t* groups, int32_t* rows) {
    *groups = std::clamp(frame["History"]["X"].Get(1), 1, 10);
    *rows = std::clamp(frame["History"]["Y"].Get(10), 1, 100);
}

}  // namespace

// Brings the report's parameter list up to date with the data's tables and gives the grid its
// default size of two name/value pairs across and five rows down.
int32_t CollectReportParameters(int32_t reportKey, CVQStatus* ctx) {
    const CVQVar report = ReportPath(ctx, reportKey);
    VQCollectTableParameters(report, CurrentData(ctx)["Tables"]);
    report["TableSize"][0].SetDefault(2);
    report["TableSize"][1].SetDefault(5);
    return 0;
}

// Fills the grid row by row with the ticked parameters, each taking a name cell and the value cell
// to its right. The list is collected first, so parameters new in the data can appear in this same
// drawing.
void DrawParameterTable(CVQStatus* ctx, int32_t reportKey, const CVQVar& frame, IVQDrawer* drawer,
                        const RECT& rect) {
    CollectReportParameters(reportKey, ctx);
    const CVQVar report = ReportPath(ctx, reportKey);
    const int64_t pairs = report["TableSize"][0].SetDefault(2).Get(2);
    const int64_t rowsAsked = report["TableSize"][1].SetDefault(5).Get(5);
    // Leaving here is possible without a restore because no style has been selected yet.
    if (pairs <= 0 || rowsAsked <= 0) return;
    // The sizes are the user's numbers: a grid finer than the frame's
    // pixels shows nothing more, so it has at most a row per pixel down and
    // a column per pixel across, and never more than 65,536 of either (the
    // cells are placed in 64-bit arithmetic).
    constexpr int64_t kMostCells = 65536;
    const int64_t w = int64_t{rect.right} - rect.left, h = int64_t{rect.bottom} - rect.top;
    // The pixel limit is rounded down to an even number so that no name column loses its value
    // column: 80 pairs in a frame 101 pixels wide give min(160, 100, 65536) = 100 columns. The
    // absolute width serves frames whose edges are swapped.
    const int64_t columns =
        std::min({2 * pairs, std::max<int64_t>(2, std::abs(w) / 2 * 2), kMostCells});
    const int64_t rows = std::min({rowsAsked, std::max<int64_t>(1, std::abs(h)), kMostCells});
    CVQVar penColour = frame["Color"], pen = frame["Pen"];
    CVQVar textColour = frame["TextColor"], font = frame["Font"];
    void *penSaved = nullptr, *fontSaved = nullptr;
    const HGDIOBJ madePen =
        drawer->SelectStyle(&penColour, &pen, kDefaultInk, 0, 0, VQST_PEN, &penSaved);
    const HGDIOBJ madeFont =
        drawer->SelectStyle(&textColour, &font, kDefaultInk, 0, 0, VQST_FONT, &fontSaved);
    // Measured after the font is selected, so the indent follows the size of the frame's own text.
    const int32_t p = HeightOfA(drawer) / 4;
    const CVQVar ids = report["TableIDs"];
    const int32_t n = ids.GetSize();
    const CVQVar tables = CurrentData(ctx)["Tables"];
    // Both outlive a single cell: the name cell sets key for the value cell after it, and i is the
    // next list entry to look at.
    int32_t i = 0, key = 0;
    // A cell's right edge is computed exactly as its neighbour's left edge, so rounding leaves no
    // gaps: 100 pixels in 3 parts give edges at 0, 33, 66 and 100.
    const auto at = [](int32_t origin, int64_t span, int64_t k, int64_t parts) {
        return static_cast<int32_t>(origin + span * k / parts);
    };
    for (int64_t y = 0; y < rows; ++y) {
        for (int64_t x = 0; x < columns; ++x) {
            RECT cell{at(rect.left, w, x, columns), at(rect.top, h, y, rows),
                      at(rect.left, w, x + 1, columns), at(rect.top, h, y + 1, rows)};
            drawer->DrawBox(cell.left, cell.top, cell.right, cell.bottom, 0x10003);
            RECT textRect{cell.left + p, cell.top, cell.right - p, cell.bottom};
            if (x % 2 == 0) {
                while (i < n && !(report["Use"][ids[i].GetID()].Get(0) & 1)) ++i;
                if (i < n) key = ids[i].GetID();
                // After the last entry is taken i equals n, and its value cell is still drawn.
                // Only a search that finds nothing makes i greater than n, which leaves this and
                // all later cells empty. Holding i at n + 1 keeps it from growing with every
                // further pair of a very large grid.
                ++i;
                if (i > n) i = n + 1;
            }
            // The box is already drawn, so unused cells still show the grid.
            if (i > n) continue;
            std::u16string text;
            if (x % 2 == 0) {
                // The report's own label comes first; without one the text stored in the parameter
                // list is used.
                text = NodeText(report["Names"][key]);
                if (text.empty()) text = NodeText(ids[key]);
            } else if (!ValueText(tables["Acq"][key]["Value"], &text)) {
                // "Custom" is asked only when "Acq" holds no value of a printable type; if neither
                // does, the cell stays empty.
                ValueText(tables["Custom"][key]["Value"], &text);
            }
            DrawCellText(drawer, text, cell.left + p, (cell.top + cell.bottom) / 2,
                         VQDL_LINE_ELLIPSIS | VQDL_MIDDLE, &textRect);
        }
    }
    drawer->RestoreStyle(VQST_FONT, madeFont, fontSaved);
    drawer->RestoreStyle(VQST_PEN, madePen, penSaved);
}

// A negative sheet shows the newest entries that fit, while sheet 0 and up page through the table
// from its start. *more is set to 1 when entries remain after this sheet and is never cleared
// here, so the caller must set it beforehand.
void DrawInformationTable(uint8_t* more, const CVQVar& frame, IVQDrawer* drawer, int32_t sheet,
                          CVQStatus* ctx, const RECT& rect) {
    // A column appears when the state of its mode bit equals shownWhenSet: bits 1, 2 and 32 hide
    // their columns, bits 4, 8 and 16 add theirs. Mode 0 gives Name, Time and Params; mode 12 adds
    // User and Level.
    struct Field {
        const char* key;
        uint32_t bit;
        bool shownWhenSet;
        const char* header;
    };
    int32_t mode = 0;
    const CVQVar table = InformationTable(frame, ctx, &mode);
    const bool history = !(mode & 0x3000);
    const Field all[] = {
        {"Name", 1, false, "Name"},     {"Value", 2, false, history ? "Time" : "Value"},
        {"User", 4, true, "User"},      {"Level", 8, true, "Level"},
        {"Reason", 16, true, "Reason"}, {"Params", 32, false, "Params"}};
    std::vector<Field> shown;
    for (const Field& field : all)
        if (((mode & field.bit) != 0) == field.shownWhenSet) shown.push_back(field);
    // The acquisition and custom tables show exactly their names and values.
    if (!history) shown = {all[0], all[1]};
    const int32_t fields = static_cast<int32_t>(shown.size());
    // Mode 35 hides every column; without this return the divisions by fields below would divide
    // by zero.
    if (fields == 0) return;
    int32_t groups = 1, rows = 10;
    TableShape(frame, &groups, &rows);

    CVQVar gridColour = frame["Color"], pen = frame["Pen"];
    CVQVar textColour = frame["TextColor"], font = frame["Font"];
    void *gridSaved = nullptr, *textSaved = nullptr;
    const HGDIOBJ grid = drawer->SelectStyle(&gridColour, &pen, kDefaultInk, 0, 0, 0, &gridSaved);
    const HGDIOBJ text =
        drawer->SelectStyle(&textColour, &font, kDefaultInk, 0, 0, VQST_FONT, &textSaved);
    const int32_t indent = HeightOfA(drawer) / 4;

    const int32_t n = table.GetSize();
    const int32_t capacity = rows * groups;
    int32_t first = 0;
    if (sheet < 0) {
        // With 25 entries and room for 10, the newest start at entry 15; sheet 1 starts at 10 and
        // sets *more, and sheet 2 starts at 20 and does not.
        first = std::max(0, n - capacity);
    } else {
        first = capacity * sheet;
        if (first + capacity < n && more) *more = 1;
    }
    const int32_t columns = groups * fields;
    // In 64 bits: a frame may span the page's whole pixel range.
    const int64_t w = int64_t{rect.right} - rect.left, h = int64_t{rect.bottom} - rect.top;
    const auto at = [](int32_t origin, int64_t span, int64_t k, int64_t parts) {
        return static_cast<int32_t>(origin + span * k / parts);
    };
    const auto middle = [](int32_t a, int32_t b) {
        return static_cast<int32_t>((int64_t{a} + b) / 2);
    };
    for (int32_t c = 0; c < columns; ++c) {
        const int32_t g = c / fields;
        const Field& field = shown[c % fields];
        // The grid is drawn column by column, so every column of a group starts again at that
        // group's first entry.
        int32_t j = first + g * rows;
        for (int32_t r = 0; r <= rows; ++r) {
            // The height is split into rows + 1 parts because row 0 holds the header.
            RECT cell{at(rect.left, w, c, columns), at(rect.top, h, r, rows + 1),
                      at(rect.left, w, c + 1, columns), at(rect.top, h, r + 1, rows + 1)};
            drawer->DrawBox(cell.left, cell.top, cell.right, cell.bottom, 0x10003);
            RECT textRect{cell.left + indent, cell.top, cell.right - indent, cell.bottom};
            const int32_t cy = middle(cell.top, cell.bottom);
            if (r == 0) {
                DrawCellText(drawer, kestrola::os::cp1252ToUtf16(field.header),
                             middle(cell.left, cell.right), cy, VQDL_CENTRE | VQDL_MIDDLE, nullptr);
                continue;
            }
            if (j >= n) continue;
            // The dots take the place of the oldest entry in the window, so 10 places show 9
            // entries. j still advances below, which keeps the later rows on their own entries.
            if (sheet < 0 && r == 1 && g == 0 && first > 0) {
                DrawCellText(drawer, u"...", middle(cell.left, cell.right), cy,
                             VQDL_CENTRE | VQDL_MIDDLE, nullptr);
            } else {
                const CVQVar value = table[j][field.key];
                std::u16string cellText;
                if (std::string(field.key) == "Level" &&
                    (value.GetKind() & VQ_KIND_MASK) == VQ_INT) {
                    // The root numbers levels from 1; a stored level with no
                    // successor (a damaged record) is no level and has no name.
                    const int32_t level = value;
                    if (level < std::numeric_limits<int32_t>::max())
                        cellText = LevelName(ctx, level + 1);
                } else
                    ValueText(value, &cellText);
                DrawCellText(drawer, cellText, cell.left + indent, cy, VQDL_FIT | VQDL_MIDDLE,
                             &textRect);
            }
            ++j;
        }
    }
    // Styles are restored in the reverse order of their selection.
    drawer->RestoreStyle(VQST_FONT, text, textSaved);
    drawer->RestoreStyle(0, grid, gridSaved);
}

int32_t CountInformationSheets(const CVQVar& frame, CVQStatus* ctx) {
    const CVQVar table = InformationTable(frame, ctx, nullptr);
    int32_t groups = 1, rows = 10;
    TableShape(frame, &groups, &rows);
    const int32_t per = groups * rows;
    const int32_t k = table.GetSize();
    // Rounds up to whole sheets and takes off the first, which the frame itself shows: 25 entries
    // at 10 per sheet give 34 / 10 - 1 = 2. An empty table would give -1, hence the lower bound.
    return std::max(0, (per + k - 1) / per - 1);
}

// Frames on one page share its continuation sheets, so a page adds the largest need among its
// frames, not their sum: needs of 2 and 3 on one page and 1 on the next make 4.
int32_t CountExtraSheets(int32_t pages, CVQStatus* ctx) {
    const CVQVar frames = ReportPath(ctx, GetReportKey(ctx))["Frames"];
    const int32_t n = frames.GetSize();
    int32_t total = 0;
    for (int32_t p = 0; p < pages; ++p) {
        int32_t m = 0;
        for (int32_t j = 0; j < n; ++j) {
            const CVQVar frame = frames[j];
            const int32_t type = frame["Type"];
            if ((type != VQI_FRAME_HISTORY && type != VQI_FRAME_PARTICLER) ||
                static_cast<int32_t>(frame["Page"]) != p)
                continue;
            int32_t w = 0;
            if (type == VQI_FRAME_HISTORY) {
                w = CountInformationSheets(frame, ctx);
            } else if (IVQRoot* root = ReportRoot()) {
                // The module gets a pointer to extra and answers through it; if it writes nothing,
                // the frame adds no sheets. The clamp limits what any answer can add to 64 sheets.
                int32_t extra = 0;
                CVQParList params("Extra", CVQPar::ByPointer(VQ_INT, &extra));
                root->CallModule("VQParticler", "GetPrintExtra", &params, ctx, 0);
                w = std::clamp(extra, 0, 64);
            }
            m = std::max(m, w);
        }
        total += m;
    }
    return total;
}
