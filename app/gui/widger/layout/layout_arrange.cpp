// Arranging one container: its children go into a grid of columns and rows
// (or flow into lines or columns, or stack at one place) inside the
// container's margins; the container grows to what they need, and spare room
// goes to the columns and rows that stretch.
#include <algorithm>
#include <vector>

#include "app/gui/widger/layout/layout_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "sdk/vq_draw_codes.h"

namespace ui = kestrola::ui;

namespace {

// What an arrangement reads besides the table: the layout's settings and the
// interface settings of the widget system.
struct Env {
    CVQWidger& widger;
    CVQWidgetTable& table;
    VQLayoutState& state;
};

constexpr int32_t kMaxColumns = 512;

struct Margins {
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t titleItem = 0;
    int32_t titleLine = 0;
    int32_t gapX = 0;
    int32_t gapY = 0;
};

struct Cell {
    int32_t index = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool stretchX = false;
    bool stretchY = false;
    bool ownHeight = false;
    bool label = false;
};

struct Plan {
    std::vector<int32_t> columns;
    std::vector<int32_t> rows;
    std::vector<bool> stretchColumns;
    std::vector<bool> stretchRows;
    std::vector<POINT> at;  // per cell
    SIZE content{0, 0};
};

bool IsMenuKind(int32_t kind) {
    return kind == VQW_KIND_MENU_ENTRY || kind == VQW_KIND_CHECK_ENTRY ||
           kind == VQW_KIND_RADIO_ENTRY;
}

bool IsLabel(int32_t kind) {
    return kind == VQW_KIND_LABEL || kind == VQW_KIND_SMALL_LABEL;
}

// A declared text gives the widget its name key; the window text may also be set later.
bool HasTitle(const CVQWid& widget) {
    return widget.m_nNameKey != 0 ||
           (widget.m_hWnd && !ui::GetWindowTextString(widget.m_hWnd).empty());
}

int32_t AreaStyle(const Env& env, int32_t index) {
    CVQVar* node = env.table.BoundNode(index);
    return node ? static_cast<int32_t>((*node)["Style"]) : 0;
}

Margins MarginsOf(const Env& env, int32_t index) {
    const CVQWid& box = env.table.Wid(index);
    const uint32_t flags = box.m_nFlags;
    const int32_t kind = box.m_nKind;
    const int32_t m = (flags & VQWF_MARGIN_10) ? 10 : env.state.margin;
    int32_t left = (flags & VQWF_NO_MARGINS) ? 0 : m;
    Margins out;
    out.gapX = env.state.distX + 1;
    out.gapY = env.state.distY;
    if (kind == VQW_KIND_SPLITTER) {
        out.gapX += 1;
        out.gapY += 2;
    }
    if (kind == VQW_KIND_GRID && (flags & VQWF_MARGIN_10) && (flags & VQWF_NO_MARGINS))
        out.gapX = out.gapY = 10;
    if ((kind == VQW_KIND_GRID || kind == VQW_KIND_STACK || kind == VQW_KIND_BOX) &&
        (flags & VQWF_COMPACT))
        out.gapX = out.gapY = 0;
    int32_t titleLine = 0;
    switch (kind) {
        case VQW_KIND_FRAME:
            left += 2;
            if (HasTitle(box)) {
                titleLine = std::max(16, env.widger.Build().LetterHeight() * 4 / 3) + 2;
                env.state.titleHeight = titleLine;
            }
            break;
        case VQW_KIND_AREA:
            if (!(AreaStyle(env, index) & VQAS_STATIC)) left = env.state.areaMargin + 2;
            break;
        case VQW_KIND_COMMAND_POPUP:
        case VQW_KIND_CONTEXT_POPUP:
            left += (flags & VQWF_NO_MARGINS) ? 1 : 3;
            break;
        case VQW_KIND_SCROLL:
            left = 0;
            break;
        default:
            if (IsMenuKind(kind)) left += 1;
            break;
    }
    out.titleLine = titleLine;
    out.startX = left;
    // No margins (and scroll panels, whose content moves to minus the scroll position)
    // start at the very top; everything else keeps at least 2 pixels above its children.
    const bool flush = (flags & VQWF_NO_MARGINS) || kind == VQW_KIND_SCROLL;
    out.startY = flush ? 0 : std::max(left, titleLine + 2);
    out.right = out.bottom = out.titleItem = left;
    if (kind == VQW_KIND_TAB && box.m_hWnd) {
        RECT client;
        ui::GetClientRect(box.m_hWnd, &client);
        RECT display = client;
        ui::SendMessageW(box.m_hWnd, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&display));
        out.startX = display.left - client.left;
        out.startY = display.top - client.top;
        out.right = std::max<int32_t>(client.right - display.right, 0);
        out.bottom = std::max<int32_t>(client.bottom - display.bottom, 0);
    }
    if (kind == VQW_KIND_SCROLL && (flags & VQWF_COMPACT)) {
        out.right += 3;
        out.bottom += 3;
    }
    if (IsMenuKind(kind)) {
        out.startX += 1;
        out.right += 1;
    }
    if (kind == VQW_KIND_FRAME && (env.widger.Build().SkinMode() & VQSKIN_SQUARE_FRAMES))
        out.titleItem -= 1;
    if (flags & VQWF_NO_LEFT_MARGIN) out.startX = 0;
    return out;
}

int32_t ColumnsOf(const Env& env, const CVQWid& box, int32_t childCount, Margins& m) {
    int32_t n = box.m_nValueA;
    if (IsMenuKind(box.m_nKind)) n = childCount;
    if (box.m_nOptions2 & VQWO2_FLOW_COLUMN_COUNT) n = env.state.columnLimit + 1;
    if (box.m_nKind == VQW_KIND_SCROLL) n = 1;
    if (box.m_nKind == VQW_KIND_BOX && box.m_nValueA < 0) {
        n = -box.m_nValueA;
        m.gapX = 0;
    }
    return std::clamp(n, 1, kMaxColumns);
}

SIZE WindowFrame(HWND window) {
    RECT outer, client;
    if (!window || !ui::GetWindowRect(window, &outer) || !ui::GetClientRect(window, &client))
        return {0, 0};
    return {std::max<int32_t>((outer.right - outer.left) - client.right, 0),
            std::max<int32_t>((outer.bottom - outer.top) - client.bottom, 0)};
}

// Stretch bits of a child: its own, and always horizontal in a one-column container.
void StretchOf(const CVQWid& box, int32_t columns, const CVQWid& child, Cell& cell) {
    uint32_t bits = child.m_nFlags & (VQWF_STRETCH_X | VQWF_STRETCH_Y);
    const bool panelKeeps = box.m_nKind == VQW_KIND_SCROLL && (box.m_nValueA & VQSP_NATURAL_WIDTHS);
    if (columns == 1 && !panelKeeps) bits |= VQWF_STRETCH_X;
    if (child.m_nState & VQWS_FIXED_WIDTH) bits &= ~VQWF_STRETCH_X;
    cell.stretchX = (bits & VQWF_STRETCH_X) != 0;
    cell.stretchY = (bits & VQWF_STRETCH_Y) != 0;
}

// The first child of a column with a fixed width gives it to the later ones.
void EqualiseFixedColumns(const Env& env, std::vector<Cell>& cells, int32_t columns) {
    for (int32_t c = 0; c < columns; ++c) {
        int32_t width = -1;
        for (size_t k = static_cast<size_t>(c); k < cells.size();
             k += static_cast<size_t>(columns)) {
            CVQWid& child = env.table.Wid(cells[k].index);
            if (width < 0) {
                if (child.m_nState & VQWS_FIXED_WIDTH) width = cells[k].w;
                continue;
            }
            cells[k].w = width;
            child.m_nReqWidth = width;
            child.m_nState |= VQWS_FIXED_WIDTH;
            cells[k].stretchX = false;
        }
    }
}

int32_t AlignmentGroup(const Env& env, int32_t container) {
    int32_t at = container;
    for (int32_t level = 0; level < CVQWidgetTable::kMaxWalk && env.table.IsIndex(at); ++level) {
        if (VQIsAlignmentGroup(env.table.Wid(at))) return at;
        if (at == 0) break;
        at = env.table.Wid(at).m_nParent;
    }
    return -1;
}

// Members of an alignment group take the greatest width of their column so
// far and raise it; a fixed member fixes the whole group's width.
void AlignWithGroup(const Env& env, int32_t container, std::vector<Cell>& cells, int32_t columns) {
    const CVQWid& box = env.table.Wid(container);
    for (size_t k = 0; k < cells.size(); ++k) {
        CVQWid& child = env.table.Wid(cells[k].index);
        int32_t slot = -1;
        if (child.m_nFlags & VQWF_ALIGN_MEMBER) slot = (k % static_cast<size_t>(columns)) ? 1 : 0;
        if (k == 0 && (box.m_nOptions2 & VQWO2_ALIGN_FIRST)) slot = 0;
        if (k == 1 && (box.m_nOptions2 & VQWO2_ALIGN_SECOND)) slot = 1;
        if (slot < 0) continue;
        const int32_t group = AlignmentGroup(env, container);
        if (group < 0) continue;
        CVQWid& owner = env.table.Wid(group);
        if (owner.m_nState & VQWS_GROUP_FIXED) {
            cells[k].w = owner.m_nValueB;
            child.m_nReqWidth = owner.m_nValueB;
            child.m_nState |= VQWS_FIXED_WIDTH;
            cells[k].stretchX = false;
            continue;
        }
        if (child.m_nState & VQWS_FIXED_WIDTH) {
            owner.m_nValueB = cells[k].w;
            owner.m_nState |= VQWS_GROUP_FIXED;
            continue;
        }
        const int32_t shift = slot * 16;
        const auto word = static_cast<uint32_t>(owner.m_nValueB);
        const int32_t widest =
            std::max<int32_t>(static_cast<int32_t>((word >> shift) & 0xFFFF), cells[k].w);
        cells[k].w = widest;
        const uint32_t mask = 0xFFFFu << shift;
        owner.m_nValueB = static_cast<int32_t>((word & ~mask) |
                                               ((static_cast<uint32_t>(widest) & 0xFFFF) << shift));
    }
}

// Column share i of s stretching columns: the shares add up to the spare room exactly.
void ShareSpare(std::vector<int32_t>& sizes, const std::vector<bool>& stretching, int32_t spare) {
    if (spare <= 0) return;
    const auto s = static_cast<int32_t>(std::count(stretching.begin(), stretching.end(), true));
    if (s == 0) return;
    int32_t i = 0;
    for (size_t c = 0; c < sizes.size(); ++c) {
        if (!stretching[c]) continue;
        sizes[c] += ((i + 1) * spare / s) - (i * spare / s);
        ++i;
    }
}

Plan GridPlan(const CVQWid& box, const std::vector<Cell>& cells, int32_t columns, bool stacked,
              const Margins& m) {
    Plan plan;
    const auto count = static_cast<int32_t>(cells.size());
    const int32_t usedColumns = stacked ? 1 : std::min(columns, std::max(count, 1));
    const int32_t rows = stacked ? 1 : (count + columns - 1) / columns;
    plan.columns.assign(static_cast<size_t>(usedColumns), 0);
    plan.stretchColumns.assign(plan.columns.size(), false);
    plan.rows.assign(static_cast<size_t>(std::max(rows, 0)), 0);
    plan.stretchRows.assign(plan.rows.size(), false);
    std::vector<bool> hasControl(plan.columns.size(), false);
    for (int32_t k = 0; k < count; ++k) {
        const Cell& cell = cells[static_cast<size_t>(k)];
        const auto c = static_cast<size_t>(stacked ? 0 : k % columns);
        const auto r = static_cast<size_t>(stacked ? 0 : k / columns);
        plan.columns[c] = std::max(plan.columns[c], cell.w);
        plan.rows[r] = std::max(plan.rows[r], cell.h);
        if (cell.stretchX) plan.stretchColumns[c] = true;
        if (cell.stretchY) plan.stretchRows[r] = true;
        if (!cell.label) hasControl[c] = true;
    }
    if (box.m_nFlags & VQWF_EQUAL_WIDTHS)
        for (size_t c = 1; c < plan.columns.size(); ++c)
            if (hasControl[c]) plan.columns[c] = std::max(plan.columns[c], plan.columns[c - 1]);
    int32_t right = m.startX, bottom = m.startY;
    if (!plan.columns.empty() && count > 0) {
        right = m.startX;
        for (size_t c = 0; c < plan.columns.size(); ++c)
            right += plan.columns[c] + (c + 1 < plan.columns.size() ? m.gapX : 0);
        bottom = m.startY;
        for (size_t r = 0; r < plan.rows.size(); ++r)
            bottom += plan.rows[r] + (r + 1 < plan.rows.size() ? m.gapY : 0);
    }
    plan.content = {right + m.right, bottom + m.bottom};
    return plan;
}

void PlaceGrid(Plan& plan, int32_t columns, bool stacked, const Margins& m, size_t count) {
    plan.at.assign(count, POINT{0, 0});
    for (size_t k = 0; k < count; ++k) {
        const size_t c = stacked ? 0 : k % static_cast<size_t>(columns);
        const size_t r = stacked ? 0 : k / static_cast<size_t>(columns);
        int32_t x = m.startX, y = m.startY;
        for (size_t j = 0; j < c; ++j) x += plan.columns[j] + m.gapX;
        for (size_t i = 0; i < r; ++i) y += plan.rows[i] + m.gapY;
        plan.at[k] = {x, y};
    }
}

// Flowing: left to right into lines (or top to bottom into columns); a child
// that would pass the far margin needs a break, made while the limit allows.
struct FlowResult {
    std::vector<POINT> at;
    SIZE content{0, 0};
    int32_t needed = 0;
};

FlowResult Flow(const std::vector<Cell>& cells, const Margins& m, SIZE room, bool intoColumns,
                int32_t limit) {
    FlowResult out;
    int32_t x = m.startX, y = m.startY, line = 0, made = 0, furthestX = m.startX,
            furthestY = m.startY;
    const auto count = static_cast<int32_t>(cells.size());
    bool first = true;
    int32_t widest = 0, tallest = 0;
    for (int32_t k = 0; k < count; ++k) {
        const Cell& cell = cells[static_cast<size_t>(k)];
        widest = std::max(widest, cell.w);
        tallest = std::max(tallest, cell.h);
        bool breakHere = false;
        if (!intoColumns) {
            if (!first && x + cell.w > room.cx - m.right) {
                ++out.needed;
                breakHere = made < limit;
            }
        } else {
            const bool passes = !first && y + cell.h > room.cy - m.bottom;
            if (passes) ++out.needed;
            breakHere =
                limit == 1 ? (k == (count + 1) / 2 && made < limit) : (passes && made < limit);
        }
        if (breakHere) {
            ++made;
            if (!intoColumns) {
                x = m.startX;
                y += line + m.gapY;
            } else {
                y = m.startY;
                x += line + m.gapX;
            }
            line = 0;
        }
        out.at.push_back({x, y});
        furthestX = std::max(furthestX, x + cell.w);
        furthestY = std::max(furthestY, y + cell.h);
        if (!intoColumns) {
            x += cell.w + m.gapX;
            line = std::max(line, cell.h);
        } else {
            y += cell.h + m.gapY;
            line = std::max(line, cell.w);
        }
        first = false;
    }
    // Along the flow a container asks only for its largest child: the rest may break.
    if (!intoColumns)
        out.content = {m.startX + widest + m.right, furthestY + m.bottom};
    else
        out.content = {furthestX + m.right, m.startY + tallest + m.bottom};
    return out;
}

bool Resize(CVQWid& widget, int32_t width, int32_t height) {
    if (widget.m_nWidth == width && widget.m_nHeight == height) return false;
    widget.m_nWidth = width;
    widget.m_nHeight = height;
    return true;
}

bool Move(CVQWid& widget, int32_t x, int32_t y) {
    if (widget.m_x == x && widget.m_y == y) return false;
    widget.m_x = x;
    widget.m_y = y;
    return true;
}

// The top of a child on the title line: centred in it, or at its bottom. A
// container without a title line has its free children over its whole
// client area: at its bottom margin then (clientHeight < 0: not known yet,
// the child counts from the top).
int32_t TitleChildY(const CVQWid& child, const Margins& m, int32_t clientHeight) {
    if (!(child.m_nFlags & VQWF_STRETCH_Y))
        return std::max(m.titleItem, (m.titleLine - child.m_nHeight) / 2 + 1);
    if (m.titleLine == 0 && clientHeight >= 0)
        return std::max(m.titleItem, clientHeight - m.bottom - child.m_nHeight);
    return std::max(m.titleItem, m.titleLine - child.m_nHeight);
}

void PlaceTitleChildren(const Env& env, const std::vector<int32_t>& title, const Margins& m,
                        SIZE client) {
    for (int32_t index : title) {
        CVQWid& child = env.table.Wid(index);
        if (child.m_nFlags & VQWF_NO_ANCHOR) continue;
        const int32_t x =
            (child.m_nFlags & VQWF_STRETCH_X) ? client.cx - m.right - child.m_nWidth : m.startX;
        Move(child, x, TitleChildY(child, m, client.cy));
    }
}

}  // namespace

std::vector<int32_t> VQLaidOutChildren(const CVQWidgetTable& table, int32_t container) {
    std::vector<int32_t> kept;
    for (int32_t index : table.Children(container)) {
        const CVQWid& child = table.Wid(index);
        const bool hiddenFrame = child.m_nKind == VQW_KIND_FRAME &&
                                 (child.m_nFlags & VQWF_HIDDEN) &&
                                 !(child.m_nOptions2 & VQWO2_KEEPS_PLACE_HIDDEN);
        if (hiddenFrame || (child.m_nFlags & (VQWF_NO_GRID | VQWF_TOP_LEVEL | VQWF_NO_LAYOUT)))
            continue;
        kept.push_back(index);
    }
    return kept;
}

namespace {

// One container's arrangement: its margins, columns and the cells of its children.
struct Arrangement {
    int32_t container = 0;
    Margins m;
    int32_t columns = 1;
    bool stacked = false;
    bool lines = false;
    bool flowColumns = false;
    bool panel = false;
    SIZE frame{0, 0};
    std::vector<int32_t> title;
    std::vector<Cell> cells;
    Plan plan;
    VQScrollFit fit;
};

Arrangement Prepare(const Env& env, int32_t container) {
    Arrangement a;
    a.container = container;
    const std::vector<int32_t> children = VQLaidOutChildren(env.table, container);
    a.m = MarginsOf(env, container);
    const CVQWid& box = env.table.Wid(container);
    a.columns = ColumnsOf(env, box, static_cast<int32_t>(children.size()), a.m);
    a.stacked = box.m_nKind == VQW_KIND_TAB || box.m_nKind == VQW_KIND_STACK;
    a.lines = (box.m_nOptions2 & VQWO2_FLOW_LINES) && !a.stacked;
    a.flowColumns = !a.lines && (box.m_nOptions2 & VQWO2_FLOW_COLUMNS) && !a.stacked;
    a.panel = box.m_nKind == VQW_KIND_SCROLL;
    a.frame = container == 0 ? SIZE{0, 0} : WindowFrame(box.m_hWnd);
    // Panes of a splitter are sized by it alone: they start from their requested
    // size every time, so the changes the splitter applies do not pile up.
    const bool panes = box.m_nKind == VQW_KIND_SPLITTER;
    for (int32_t index : children) {
        const CVQWid& child = env.table.Wid(index);
        if (child.m_nFlags & VQWF_TITLE_LINE) {
            if (!(child.m_nFlags & VQWF_HIDDEN)) a.title.push_back(index);
            continue;
        }
        Cell cell;
        cell.index = index;
        cell.w = panes ? child.m_nReqWidth : child.m_nWidth;
        cell.h = panes ? child.m_nReqHeight : child.m_nHeight;
        cell.label = IsLabel(child.m_nKind);
        // 0x400 keeps a child's own height in its row (a folded frame among them).
        cell.ownHeight = (child.m_nFlags & VQWF_COLLAPSED) != 0;
        StretchOf(box, a.columns, child, cell);
        a.cells.push_back(cell);
    }
    if (env.widger.Windows().FixedWidthCount() > 0 && !a.stacked)
        EqualiseFixedColumns(env, a.cells, a.columns);
    if (!a.stacked) AlignWithGroup(env, container, a.cells, a.columns);
    return a;
}

SIZE ClientOf(const Arrangement& a, SIZE size, SIZE bars) {
    return {size.cx - a.frame.cx - bars.cx, size.cy - a.frame.cy - bars.cy};
}

int32_t FlowLimit(const Env& env, const Arrangement& a) {
    return a.lines ? env.state.lineLimit : env.state.columnLimit;
}

// First pass: what the children need.
void Demand(const Env& env, Arrangement& a, SIZE size) {
    const CVQWid& box = env.table.Wid(a.container);
    if (a.lines || a.flowColumns)
        a.plan.content =
            Flow(a.cells, a.m, ClientOf(a, size, {0, 0}), a.flowColumns, FlowLimit(env, a)).content;
    else
        a.plan = GridPlan(box, a.cells, a.columns, a.stacked, a.m);
    // Children placed freely (on the title line, or where their position was
    // set) are held too: the container reaches past their right and bottom
    // edges by its margins, so none is cut off by its window.
    for (int32_t index : a.title) {
        const CVQWid& child = env.table.Wid(index);
        const bool free = (child.m_nFlags & VQWF_NO_ANCHOR) != 0;
        const int32_t x = free ? child.m_x : a.m.startX;
        const int32_t y = free ? child.m_y : TitleChildY(child, a.m, -1);
        a.plan.content.cx = std::max<int32_t>(a.plan.content.cx, x + child.m_nWidth + a.m.right);
        a.plan.content.cy = std::max<int32_t>(a.plan.content.cy, y + child.m_nHeight + a.m.bottom);
    }
}

SIZE BarsOf(const VQScrollFit& fit) {
    return {fit.vertical ? ui::GetSystemMetrics(SM_CXVSCROLL) : 0,
            fit.horizontal ? ui::GetSystemMetrics(SM_CYHSCROLL) : 0};
}

// The container grows to its content, in the directions it does not scroll.
SIZE Grow(const Env& env, const Arrangement& a, SIZE size, SIZE bars) {
    const CVQWid& box = env.table.Wid(a.container);
    const SIZE content = a.plan.content;
    const bool inSplitter = a.container != 0 && env.table.IsIndex(box.m_nParent) &&
                            env.table.Wid(box.m_nParent).m_nKind == VQW_KIND_SPLITTER;
    if (a.container != 0 && !inSplitter) {
        const bool growX =
            !(a.panel && (box.m_nValueA & VQSP_SCROLL_X)) && !(box.m_nState & VQWS_FIXED_WIDTH);
        const bool growY = !(a.panel && (box.m_nValueA & VQSP_SCROLL_Y));
        if (growX) size.cx = std::max(size.cx, content.cx + a.frame.cx + bars.cx);
        if (growY) size.cy = std::max(size.cy, content.cy + a.frame.cy + bars.cy);
        // A flow gets lower as it gets wider: it asks for what its lines need now.
        if (a.lines && !(box.m_nFlags & VQWF_STRETCH_Y))
            size.cy = std::max(box.m_nReqHeight, content.cy + a.frame.cy);
        if (a.flowColumns && !(box.m_nFlags & VQWF_STRETCH_X))
            size.cx = std::max(box.m_nReqWidth, content.cx + a.frame.cx);
    }
    if (box.m_nKind == VQW_KIND_FRAME && (box.m_nFlags & VQWF_COLLAPSED))
        size.cy = a.m.titleLine + a.frame.cy;
    return size;
}

void ApplySplitterChanges(const Env& env, Arrangement& a) {
    env.state.grids[a.container] = {a.plan.columns, a.plan.rows};
    const auto& delta = env.state.splitDeltas[a.container];
    if (a.plan.columns.size() > 1)
        for (size_t c = 0; c < a.plan.columns.size() && c < delta.columns.size(); ++c)
            a.plan.columns[c] += delta.columns[c];
    if (a.plan.rows.size() > 1)
        for (size_t r = 0; r < a.plan.rows.size() && r < delta.rows.size(); ++r)
            a.plan.rows[r] += delta.rows[r];
}

// Second pass of a grid: spare room to the stretching columns and rows.
std::vector<SIZE> GridSizes(const Env& env, Arrangement& a, SIZE client) {
    ShareSpare(a.plan.columns, a.plan.stretchColumns, client.cx - a.plan.content.cx);
    ShareSpare(a.plan.rows, a.plan.stretchRows, client.cy - a.plan.content.cy);
    if (env.table.Wid(a.container).m_nKind == VQW_KIND_SPLITTER) ApplySplitterChanges(env, a);
    PlaceGrid(a.plan, a.columns, a.stacked, a.m, a.cells.size());
    std::vector<SIZE> sizes;
    const auto n = static_cast<size_t>(a.columns);
    for (size_t k = 0; k < a.cells.size(); ++k) {
        const Cell& cell = a.cells[k];
        const size_t c = a.stacked ? 0 : k % n;
        const size_t r = a.stacked ? 0 : k / n;
        const bool ownHeight = cell.ownHeight || (!a.stacked && a.cells[r * n].ownHeight);
        // A fixed width is kept; every other child takes its column's width.
        const bool fixed = (env.table.Wid(cell.index).m_nState & VQWS_FIXED_WIDTH) != 0;
        sizes.push_back({fixed ? cell.w : a.plan.columns[c], ownHeight ? cell.h : a.plan.rows[r]});
    }
    return sizes;
}

// Second pass: the children's places and sizes; true when a size changed.
bool Settle(const Env& env, Arrangement& a, SIZE client) {
    std::vector<POINT> at;
    std::vector<SIZE> sizes;
    if (a.lines || a.flowColumns) {
        const FlowResult flow = Flow(a.cells, a.m, client, a.flowColumns, FlowLimit(env, a));
        auto& state = env.state;
        (a.lines ? state.lineBreaksNeeded : state.columnBreaksNeeded) += flow.needed;
        at = flow.at;
        for (const Cell& cell : a.cells) sizes.push_back({cell.w, cell.h});
    } else {
        sizes = GridSizes(env, a, client);
        at = a.plan.at;
    }
    bool resized = false;
    for (size_t k = 0; k < a.cells.size(); ++k) {
        CVQWid& child = env.table.Wid(a.cells[k].index);
        resized |= Resize(child, sizes[k].cx, sizes[k].cy);
        Move(child, at[k].x + a.fit.offset.x, at[k].y + a.fit.offset.y);
    }
    PlaceTitleChildren(env, a.title, a.m, client);
    return resized;
}

}  // namespace

bool CVQWidgetLayout::ArrangeChildren(int32_t container, bool changed) {
    const Env env{m_Widger, m_Table, *m_pState};
    if (!m_Table.IsIndex(container)) return changed;
    if (!m_Table.Wid(container).m_hWnd || VQIsListKind(m_Table.Wid(container).m_nKind))
        return changed;
    Arrangement a = Prepare(env, container);
    CVQWid& box = m_Table.Wid(container);
    const SIZE before{box.m_nWidth, box.m_nHeight};
    Demand(env, a, before);
    SIZE bars{0, 0};
    if (a.panel) {
        a.fit = VQFitScrollPanel(m_Table, container, a.plan.content, ClientOf(a, before, {0, 0}));
        bars = BarsOf(a.fit);
    }
    const SIZE size = Grow(env, a, before, bars);
    bool moved = Resize(box, size.cx, size.cy);
    if (a.panel) {
        a.fit = VQFitScrollPanel(m_Table, container, a.plan.content, ClientOf(a, size, {0, 0}));
        bars = BarsOf(a.fit);
    }
    moved |= Settle(env, a, ClientOf(a, size, bars));
    return changed || moved;
}
