// The splitter container: its borders between the grid's cells are dragged
// to change the widths of its columns and the heights of its rows.
#include <algorithm>
#include <vector>

#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

// The column and row name the cell before the border, on its left or above it; -1 means that
// direction is not dragged. Where two borders cross, both are set.
struct SplitterHit {
    bool onColumn = false;
    bool onRow = false;
    int32_t column = -1;
    int32_t row = -1;
};

// Finds the gap between cells under the point. Children fill the grid row by row: with 3 columns,
// child 4 is in column 1, row 1. With cells at 0 to 100 and 104 to 200, x = 102 lies in no cell
// and only column 0 starts before it, so the border after column 0 is hit.
SplitterHit HitTest(const CVQWidger& widger, int32_t splitter, POINT at) {
    SplitterHit hit;
    const std::vector<int32_t> children = widger.Table().Children(splitter);
    if (children.empty()) return hit;
    // Kept between 1 and the number of children, since it is used as a divisor below.
    int32_t columns = widger.Wid(splitter).m_nValueA;
    if (columns <= 0) columns = 1;
    columns = std::min<int32_t>(columns, static_cast<int32_t>(children.size()));
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    bool inX = false, inY = false, inCell = false;
    for (size_t i = 0; i < children.size(); ++i) {
        const CVQWid& child = widger.Wid(children[i]);
        const int32_t x1 = child.m_x, y1 = child.m_y;
        const int32_t x2 = x1 + child.m_nWidth, y2 = y1 + child.m_nHeight;
        left = std::min(left, x1);
        top = std::min(top, y1);
        right = std::max(right, x2);
        bottom = std::max(bottom, y2);
        const bool hx = at.x >= x1 && at.x < x2;
        const bool hy = at.y >= y1 && at.y < y2;
        inX = inX || hx;
        inY = inY || hy;
        inCell = inCell || (hx && hy);
        const auto position = static_cast<int32_t>(i);
        if (x1 <= at.x) hit.column = std::max(hit.column, position % columns);
        if (y1 <= at.y) hit.row = position / columns;
    }
    // In the empty place of a short last row, x matches a cell above and y a cell beside it, so
    // neither direction counts as a border.
    if (at.x < left || at.x >= right || at.y < top || at.y >= bottom || inCell) return {};
    hit.onColumn = !inX;
    hit.onRow = !inY;
    if (!hit.onColumn) hit.column = -1;
    if (!hit.onRow) hit.row = -1;
    return hit;
}

}  // namespace

// A press on a border starts the drag, moves shift it and the release ends it. Other messages,
// WM_SETCURSOR among them, only test for a border and set the cursor. True means the message was
// used.
bool CVQWidgetInput::SplitterInput(int32_t index, HWND window, UINT message, POINT point) {
    VQInputState& input = *m_pState;
    if (m_Table.Wid(index).m_nFlags & VQWF_COMPACT) return false;
    if (message == WM_MOUSEMOVE && input.nSplitter == index) {
        RECT client;
        ui::GetClientRect(window, &client);
        // In a client area 300 wide, x stays within 1 to 299. The inner maximum keeps the upper
        // bound from falling below the lower one in a tiny window, which std::clamp does not
        // allow.
        point.x = std::clamp<int32_t>(point.x, 1, std::max<int32_t>(1, client.right - 1));
        point.y = std::clamp<int32_t>(point.y, 1, std::max<int32_t>(1, client.bottom - 1));
        CVQVar* node = m_Table.BoundNode(index);
        if (node) {
            const int32_t dx = point.x - input.ptSplitLast.x;
            const int32_t dy = point.y - input.ptSplitLast.y;
            // What one column gains its neighbour loses, so the total stays the same: widths 100
            // and 100 with dx = 5 become 105 and 95. Rows work likewise under node 1.
            if (input.nSplitColumn >= 0 && dx != 0) {
                (*node)[0][input.nSplitColumn] += dx;
                (*node)[0][input.nSplitColumn + 1] += -dx;
            }
            if (input.nSplitRow >= 0 && dy != 0) {
                (*node)[1][input.nSplitRow] += dy;
                (*node)[1][input.nSplitRow + 1] += -dy;
            }
        }
        input.ptSplitLast = point;
        // Only the splitter's own cells are laid out again.
        SelectWidget(index, true);
        return true;
    }
    if (message == WM_LBUTTONUP) {
        // Read before the reset, so that only the release of this splitter's own drag is reported
        // as used.
        const bool dragging = input.nSplitter == index;
        input.nSplitter = -1;
        return dragging;
    }
    const SplitterHit hit = HitTest(m_Widger, index, point);
    if (!hit.onColumn && !hit.onRow) return false;
    const uint32_t shape = hit.onColumn && hit.onRow ? IDC_SIZEALL
                           : hit.onColumn            ? IDC_SIZEWE
                                                     : IDC_SIZENS;
    ui::SetCursor(ui::LoadCursorW(0, shape));
    if (message == WM_LBUTTONDOWN) {
        input.nSplitter = index;
        input.nSplitColumn = hit.column;
        input.nSplitRow = hit.row;
        input.ptSplitLast = point;
    }
    return true;
}
