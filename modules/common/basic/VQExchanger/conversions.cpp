// Parameter tables, the peak table and axis texts between a document and a
// data matrix.

#include <cstdio>

#include "exchanger.h"
#include "formats/common/zmb_filter_support.h"
#include "formats/common/zmb_names.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"

namespace {

// Each row pairs a document's table name with the matrix's name for the same table, so the tree's
// "Custom" is the matrix's "Param". ConvertTables walks the list in both directions.
struct TableName {
    const char* tree;
    const char* matrix;
};
constexpr TableName kTables[] = {{"Acq", "Acq"}, {"Custom", "Param"}, {"History", "Hist"}};
constexpr const char* kPeakFields[] = {"p", "a", "w", "g", "t"};

// Matrix to tree: each table entry becomes a child of node keyed by its name, and each field a
// child of that entry. Keys are converted to code page 1252 first, as the tree's texts are. The
// first entry without a name ends the whole copy, the first field without a name only that entry's
// cells.
void ParameterTableToTree(IZMBTable* table, const CVQVar& node) {
    int32_t entries = 0, fields = 0;
    table->GetCount(&entries, &fields);
    for (int32_t e = 0; e < entries; ++e) {
        const char* name = nullptr;
        if (FAILED(table->GetEntryName(e, &name)) || !name) break;
        const CVQVar entry = node[kestrola::os::utf8ToCp1252(name).c_str()];
        for (int32_t f = 0; f < fields; ++f) {
            const char* field = nullptr;
            if (FAILED(table->GetFieldName(f, &field, 0)) || !field) break;
            const std::string fieldName = kestrola::os::utf8ToCp1252(field);
            const char* text = nullptr;
            int32_t when = 0;
            // Text is tried first; a cell that yields none is asked for as a time, stored as an
            // integer. If both fail, nothing is assigned for that field.
            if (SUCCEEDED(table->GetField(nullptr, &e, nullptr, &f, &text, ZMB_CELL_TEXT)) && text)
                SetTreeText(entry[fieldName.c_str()], text);
            else if (SUCCEEDED(table->GetField(nullptr, &e, nullptr, &f, &when, ZMB_CELL_TIME)))
                entry[fieldName.c_str()] = when;
        }
        // The name goes after the cells, so that the value and the unit stay
        // the entry's first two children when the document is saved again.
        SetTreeText(entry["Name"], name);
    }
}

// Numbers also travel as text, with type telling the table what the text stands for. "%g" keeps
// six significant digits, so 1234567.0 becomes "1.23457e+06". A missing child or another kind
// gives an empty text cell.
std::string CellText(const CVQVar& cell, int32_t& type) {
    char number[64];
    type = ZMB_CELL_TEXT;
    switch (cell.GetKind() & VQ_KIND_MASK) {
        case VQ_INT:
            std::snprintf(number, sizeof number, "%i", static_cast<int32_t>(cell));
            type = ZMB_CELL_NUMBER;
            return number;
        case VQ_DOUBLE:
            std::snprintf(number, sizeof number, "%g", static_cast<double>(cell));
            type = ZMB_CELL_NUMBER;
            return number;
        case VQ_TEXT:
        case VQ_WTEXT:
            return TreeText(cell);
        default:
            return {};
    }
}

// Tree to matrix: cells are taken by position, from the entry's first two children, not by their
// names. That is why the order in which ParameterTableToTree creates the children matters.
void ParameterTableToMatrix(IZMBTable* table, const CVQVar& node) {
    const int32_t entries = node.GetSize();
    const int32_t nameKey = static_cast<int32_t>(GetHash("Name"));
    const int32_t laserKey = static_cast<int32_t>(GetHash("Laser"));
    for (int32_t e = 0; e < entries; ++e) {
        const CVQVar entry = node[e];
        // Counts the cells written, apart from the child index u. If child 0 is "Name", it is
        // skipped and child 1 still lands in cell 0, the "Value" column.
        int32_t cell = 0;
        for (int32_t u = 0; u < 2; ++u) {
            // A position without a child goes out as an empty cell.
            const CVQVar child = entry[u];
            if (child.Exists() && child.GetID() == nameKey) continue;
            int32_t type = ZMB_CELL_TEXT;
            std::string text = CellText(child, type);
            const double position = entry["Pos"].Exists() ? static_cast<double>(entry["Pos"]) : 0.0;
            // The limit is strict: a "Pos" of exactly 10, or a missing one read as 0, leaves the
            // cell's own text in place.
            if (entry.GetID() == laserKey && position > 10.0) {
                char number[64];
                std::snprintf(number, sizeof number, "%g", position);
                text = number;
            }
            table->SetField(nullptr, &e, nullptr, &cell, text.c_str(), type);
            ++cell;
        }
    }
    for (int32_t e = 0; e < entries; ++e) {
        const CVQVar entry = node[e];
        // The temporary string from TreeText lives until the end of this statement, so its pointer
        // stays valid during the call.
        table->SetEntryName(e, entry.GetID() == laserKey ? "Laser" : TreeText(entry["Name"]).c_str());
    }
    table->SetFieldName(0, "Value", 0);
    table->SetFieldName(1, "Unit", 0);
}

// Rows are matched by index: table row i fills peaks[i]. The formula is "Formule" in the matrix
// and "Formula" in the tree, while the numeric fields share their names.
void PeakTableToTree(const CVQVar& peaks, IZMBTable* table, const CVQVar& data) {
    int32_t entries = 0;
    table->GetCount(&entries, nullptr);
    for (int32_t i = 0; i < entries; ++i) {
        const CVQVar peak = peaks[i];
        const char* formula = nullptr;
        if (SUCCEEDED(table->GetField(nullptr, &i, "Formule", nullptr, &formula, ZMB_CELL_TEXT)) &&
            formula)
            SetTreeText(peak["Formula"], formula);
        for (const char* field : kPeakFields) {
            float v = 0;
            // A field that cannot be read is skipped alone; the peak's other fields are still
            // copied.
            if (FAILED(table->GetField(nullptr, &i, field, nullptr, &v, ZMB_CELL_FLOAT))) continue;
            peak[field] = static_cast<double>(v);
            // Comparing pointers is enough here, because field is a copy of an element of
            // kPeakFields itself.
            if (field == kPeakFields[0]) peak["Origin"]["p"] = static_cast<double>(v);
        }
    }
    // The count goes on the document node, not under the peak table.
    data["AppoxPeaks"] = entries;
}

void PeakTableToMatrix(const CVQVar& peaks, IZMBTable* table) {
    for (int32_t i = 0; i < peaks.GetSize(); ++i) {
        const CVQVar peak = peaks[i];
        const std::string formula = TreeText(peak["Formula"]);
        if (!formula.empty())
            table->SetField(nullptr, &i, "Formule", nullptr, formula.c_str(), ZMB_CELL_TEXT);
        for (const char* field : kPeakFields) {
            if (!peak[field].Exists()) continue;
            // The cell is passed by address as ZMB_CELL_FLOAT, so the tree's double must first be
            // narrowed into a real float variable.
            const float v = static_cast<float>(static_cast<double>(peak[field]));
            table->SetField(nullptr, &i, field, nullptr, &v, ZMB_CELL_FLOAT);
        }
    }
}

}  // namespace

std::string TreeText(const CVQVar& node) {
    if ((node.GetKind() & VQ_KIND_MASK) == VQ_WTEXT)
        return kestrola::os::utf16ToUtf8(node.GetWString().c_str());
    return kestrola::os::cp1252ToUtf8(node.GetString().c_str());
}

// Stored as code page 1252 whatever the input, so TreeText returns the same text only for
// characters which that page holds.
void SetTreeText(const CVQVar& node, const std::string& utf8) {
    node = kestrola::os::utf8ToCp1252(utf8).c_str();
}

void ConvertTables(const CVQVar& data, IZMBDataMatrix* matrix, bool toTree) {
    CVQKestrola& host = Host();
    for (const TableName& t : kTables) {
        const CVQVar node = data["Tables"][t.tree];
        // The last argument of ZMBTableOf is false when reading and true when writing. A null
        // table skips just that table, and an empty tree table is never requested from the matrix.
        if (toTree) {
            if (IZMBTable* table = ZMBTableOf(&host, matrix, t.matrix, false))
                ParameterTableToTree(table, node);
        } else if (node.GetSize() > 0) {
            if (IZMBTable* table = ZMBTableOf(&host, matrix, t.matrix, true))
                ParameterTableToMatrix(table, node);
        }
    }
    const CVQVar peaks = data["Peaks"]["Table"];
    if (toTree) {
        if (IZMBTable* table = ZMBTableOf(&host, matrix, "Peak", false))
            PeakTableToTree(peaks, table, data);
    } else if (peaks.Exists()) {
        if (IZMBTable* table = ZMBTableOf(&host, matrix, "Peak", true)) PeakTableToMatrix(peaks, table);
    }
}

// treeAxis and dim count in opposite directions: ExportDocument passes n and k - n, so with two
// sizes tree axis 1 is dimension 1 and axis 2 is dimension 0.
void ConvertAxisNames(IZMBDataMatrix* matrix, const CVQVar& data, int32_t treeAxis, int32_t dim,
                      bool toTree, bool intensity) {
    const CVQVar axis = data["Matrix"]["Axis"][treeAxis];
    if (!toTree) {
        // Only texts are sent here; ExportDocument passes the axis values in a separate SetAxis
        // call with null texts.
        matrix->SetAxis(dim, nullptr, 0, TreeText(axis["Label"]).c_str(),
                        TreeText(axis["Type"]).c_str(), TreeText(axis["Unit"]).c_str(), 0, 8);
        return;
    }
    const char *name = nullptr, *shortName = nullptr, *unit = nullptr;
    matrix->GetAxis(dim, nullptr, nullptr, &name, &shortName, &unit, 0, nullptr);
    std::string type = shortName ? shortName : "";
    // Both lists are indexed by treeAxis, and the range checks below keep it within them. "Points"
    // on axis 2 becomes "Y", whereas an empty type there becomes "X"; an empty type on axis 1
    // stays empty.
    static const char* const kPointsNames[] = {"X", "X", "Y", "Z"};
    static const char* const kEmptyNames[] = {"", "", "X", "Y"};
    if (ZMBSameName(type.c_str(), "Points") && treeAxis >= 1 && treeAxis <= 3)
        type = kPointsNames[treeAxis];
    else if (type.empty() && treeAxis >= 2 && treeAxis <= 3)
        type = kEmptyNames[treeAxis];
    // Returns before the label and unit are written, so those of the intensity axis keep what the
    // tree already holds.
    if (treeAxis == 0 && intensity) {
        axis["Type"] = "Intens";
        return;
    }
    SetTreeText(axis["Type"], type);
    SetTreeText(axis["Label"], name ? name : "");
    SetTreeText(axis["Unit"], unit ? unit : "");
}
