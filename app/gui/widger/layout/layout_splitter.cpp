// Splitters: the node keeps, per column c, a width change at 0/c and, per
// row r, a height change at 1/r. Panes only take room that others give up,
// the last pane takes what is left, and no pane gets under 40 pixels.
#include <algorithm>
#include <vector>

#include "app/gui/widger/layout/layout_state.h"
#include "app/gui/widger/widger.h"

namespace {

constexpr int32_t kMinPane = 40;

// The changes that apply to panes of these sizes, from the stored ones.
std::vector<int32_t> AppliedChanges(const std::vector<int32_t>& sizes,
                                    const std::vector<int32_t>& stored) {
    const size_t count = sizes.size();
    std::vector<int32_t> applied(count, 0);
    if (count <= 1) return applied;
    std::vector<int32_t> raised(count, 0);
    int32_t freed = 0;
    for (size_t c = 0; c < count; ++c) {
        raised[c] = std::max(stored[c], kMinPane - sizes[c]);
        if (raised[c] < 0) freed -= raised[c];
    }
    if (freed == 0) return applied;
    int32_t used = 0, sum = 0;
    for (size_t c = 0; c + 1 < count; ++c) {
        if (raised[c] < 0) {
            applied[c] = raised[c];
        } else {
            applied[c] = std::min(raised[c], freed - used);
            used += applied[c];
        }
        sum += applied[c];
    }
    applied[count - 1] = -sum;  // the splitter keeps its size
    return applied;
}

std::vector<int32_t> Stored(CVQVar* node, int32_t axis, size_t count) {
    std::vector<int32_t> values(count, 0);
    if (!node) return values;
    for (size_t c = 0; c < count; ++c)
        values[c] = static_cast<int32_t>((*node)[axis][static_cast<int32_t>(c)]);
    return values;
}

// Nothing shrinking leaves the node as it is too.
void WriteBack(CVQVar* node, int32_t axis, const std::vector<int32_t>& stored,
               const std::vector<int32_t>& applied) {
    if (!node || std::all_of(applied.begin(), applied.end(), [](int32_t v) { return v == 0; }))
        return;
    for (size_t c = 0; c < applied.size(); ++c)
        if (applied[c] != stored[c]) (*node)[axis][static_cast<int32_t>(c)] = applied[c];
}

}  // namespace

bool VQApplySplitter(CVQWidgetTable& table, VQLayoutState& state, int32_t splitter) {
    const auto grid = state.grids.find(splitter);
    if (grid == state.grids.end()) return false;
    CVQVar* node = table.BoundNode(splitter);
    VQLayoutState::Grid next;
    const auto& sizes = grid->second;
    const auto storedColumns = Stored(node, 0, sizes.columns.size());
    const auto storedRows = Stored(node, 1, sizes.rows.size());
    next.columns = AppliedChanges(sizes.columns, storedColumns);
    next.rows = AppliedChanges(sizes.rows, storedRows);
    WriteBack(node, 0, storedColumns, next.columns);
    WriteBack(node, 1, storedRows, next.rows);
    auto& current = state.splitDeltas[splitter];
    if (current.columns == next.columns && current.rows == next.rows) return false;
    current = std::move(next);
    return true;
}

void VQResetSubtree(CVQWidgetTable& table, int32_t index) {
    std::vector<int32_t> stack = table.Children(index);
    for (size_t visited = 0; !stack.empty() && visited < static_cast<size_t>(table.Count());
         ++visited) {
        const int32_t at = stack.back();
        stack.pop_back();
        CVQWid& widget = table.Wid(at);
        widget.m_nWidth = widget.m_nReqWidth;
        widget.m_nHeight = widget.m_nReqHeight;
        for (int32_t child : table.Children(at)) stack.push_back(child);
    }
}
