// Special 2-D data: the tree of a hierarchical clustering with its clusters
// in their colours and the labels of its end nodes beside the vertical
// axis; point sets drawn as squares and lines per class; and the image
// limits that black out a raster outside a rectangle set on the area.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/data/tree_values.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_data.h"
#include "platform/ui/gdi.h"
#include "sdk/vq_int_range.h"

namespace ui = kestrola::ui;

namespace {

// Recursion below the root stops after this many levels.
constexpr int32_t kMaxDepth = 33;

bool IsIntegers(const BlockAccess& block) {
    return block.data() && block.kind() == VQ_INT;
}

// The blocks of a dendrogram: four integers per tree node (left child,
// right child, a word not read here, flags: bit 0 left and bit 1 right
// child is a tree node), then per-node distances and per-end-node tables.
struct Tree {
    const int32_t* nodes = nullptr;
    int32_t nodeCount = 0;
    const float* distances = nullptr;
    const int32_t* table = nullptr;  // colours or labels by end-node number
    int32_t tableCount = 0;
    int32_t mode = 0;
    // a tree read from a file may reach a node twice (or itself): each is walked once
    std::vector<uint8_t> visited;
    bool FirstVisit(int32_t number) {
        if (visited.size() != static_cast<size_t>(nodeCount))
            visited.assign(static_cast<size_t>(nodeCount), 0);
        if (visited[static_cast<size_t>(number)]) return false;
        visited[static_cast<size_t>(number)] = 1;
        return true;
    }
};

// Solid pens of the cluster colours "Colors"/<index>; a new one whenever the
// colour changes, all of them gone when the node is drawn.
class ClusterPens {
public:
    ClusterPens(HDC dc, const CVQVar& colours) : m_hDC(dc), m_Colours(colours) {}
    ~ClusterPens() {
        if (!m_hMade) return;
        ui::SelectObject(m_hDC, m_hOld);
        ui::DeleteObject(m_hMade);
    }
    ClusterPens(const ClusterPens&) = delete;
    ClusterPens& operator=(const ClusterPens&) = delete;

    void Use(int32_t index) {
        if (index == m_nIndex) return;
        m_nIndex = index;
        const auto colour = static_cast<COLORREF>(static_cast<int32_t>(m_Colours[index]));
        const HPEN pen = ui::CreatePen(PS_SOLID, 0, colour & 0xFFFFFF);
        const HGDIOBJ previous = ui::SelectObject(m_hDC, pen);
        if (m_hMade)
            ui::DeleteObject(m_hMade);
        else
            m_hOld = previous;
        m_hMade = pen;
    }

private:
    HDC m_hDC;
    CVQVar m_Colours;
    HPEN m_hMade = 0;
    HGDIOBJ m_hOld = 0;
    int32_t m_nIndex = -1;
};

struct Branch {
    double height = 0;
    double position = 0;
    int32_t colour = -1;
};

// Draws one node (a tree node when isNode, else an end node) and gives its
// height, position and colour index; end nodes are numbered 1, 2, 3 ... in
// the order of the walk, left child first.
Branch DrawBranch(CVQDrawer* drawer, Tree& tree, const CVQVar& colours, int32_t number, bool isNode,
                  int32_t depth, int32_t colour, int32_t* counter) {
    Branch b;
    b.colour = colour;
    if (!isNode) {
        if (number >= 0 && number < tree.tableCount) b.colour = tree.table[number];
        b.position = (*counter)++;
        return b;
    }
    if (number < 0 || number >= tree.nodeCount || depth >= kMaxDepth || !tree.FirstVisit(number)) {
        b.position = *counter;
        return b;
    }
    const int32_t* node = tree.nodes + 4 * static_cast<size_t>(number);
    const Branch left =
        DrawBranch(drawer, tree, colours, node[0], (node[3] & 1) != 0, depth + 1, colour, counter);
    const Branch right =
        DrawBranch(drawer, tree, colours, node[1], (node[3] & 2) != 0, depth + 1, colour, counter);
    ClusterPens pens(drawer->m_hDC, colours);
    if (colour != -1) pens.Use(colour);
    const double higher = std::max(left.height, right.height);
    const double distance = tree.distances[number];
    if (tree.mode & 2)
        b.height = distance;
    else if (tree.mode & 1)
        b.height = higher + 1;
    else
        b.height = higher + distance;
    b.colour = left.colour == right.colour ? left.colour : 0;
    pens.Use(b.colour);
    drawer->DrawBox(b.height, left.position, b.height, right.position, VQDB_LINE);
    pens.Use(left.colour);
    drawer->DrawBox(left.height, left.position, b.height, left.position, VQDB_LINE);
    pens.Use(right.colour);
    drawer->DrawBox(right.height, right.position, b.height, right.position, VQDB_LINE);
    b.position = (left.position + right.position) / 2;
    return b;
}

struct LabelWalk {
    CVQDrawer* drawer;
    Tree* tree;
    int32_t axisX, from, to, step, offset;
    int32_t counter = 1;
};

void DrawLabels(LabelWalk& walk, int32_t number, bool isNode, int32_t depth) {
    Tree& tree = *walk.tree;
    if (isNode) {
        if (number < 0 || number >= tree.nodeCount || depth >= kMaxDepth ||
            !tree.FirstVisit(number))
            return;
        const int32_t* node = tree.nodes + 4 * static_cast<size_t>(number);
        DrawLabels(walk, node[0], (node[3] & 1) != 0, depth + 1);
        DrawLabels(walk, node[1], (node[3] & 2) != 0, depth + 1);
        return;
    }
    const int32_t y = walk.drawer->ValueToPixel(walk.counter, 1);
    if (walk.from < y && y < walk.to && (walk.counter - 1) % walk.step == 0) {
        char text[16];
        const int32_t label = number >= 0 && number < tree.tableCount ? tree.table[number] : number;
        std::snprintf(text, sizeof text, "%i", label);
        const int32_t x = walk.axisX + walk.offset;
        walk.drawer->DrawLabel(x, y, text, 0x3010A, nullptr, 0.0, nullptr);
        walk.drawer->DrawBox(x, y, walk.axisX, y, 0x90000);
    }
    ++walk.counter;
}

}  // namespace

int32_t CVQPainter::PaintDendrogram(CVQVar* data, CVQDrawer* drawer, CVQDrawer*) {
    const BlockAccess nodes((*data)["DendoTree"], VQT_GET_BLOCK);
    const BlockAccess distances((*data)["DendoDist"], VQT_GET_BLOCK);
    const BlockAccess colours((*data)["DendoColors"], VQT_GET_BLOCK);
    if (!IsIntegers(nodes) || !IsIntegers(colours) || !distances.isFloats()) return E_FAIL;
    Tree tree;
    tree.nodes = static_cast<const int32_t*>(nodes.data());
    tree.nodeCount = std::min(nodes.count() / 4, distances.count());
    tree.distances = distances.floats();
    tree.table = static_cast<const int32_t*>(colours.data());
    tree.tableCount = colours.count();
    tree.mode = (*data)["DendoMode"];
    int32_t counter = 1;
    DrawBranch(drawer, tree, (*data)["Colors"], 0, true, 0, -1, &counter);
    return S_OK;
}

int32_t CVQPainter::PaintDendrogramLabels(CVQVar* data, CVQDrawer* drawer, int32_t axisX,
                                          int32_t from, int32_t to, int32_t offset) {
    const BlockAccess nodes((*data)["DendoTree"], VQT_GET_BLOCK);
    const BlockAccess labels((*data)["DendoIndex"], VQT_GET_BLOCK);
    if (!IsIntegers(nodes) || !IsIntegers(labels)) return E_FAIL;
    CVQVar& area = drawer->m_Area;
    CVQVar colour = area["Axis"]["Values"]["Color"], style = area["Axis"]["Values"]["Pen"];
    CVQDrawScope pen(drawer, VQST_PEN, &colour, &style, static_cast<int32_t>(0x80010000u), 1, 0);
    CVQDrawScope text(drawer, VQST_TEXT_COLOUR, &colour, &style, static_cast<int32_t>(0x80010000u),
                      0, 0);
    if (from > to) std::swap(from, to);
    SIZE size{0, 0};
    drawer->TextExtent(nullptr, &size, 0);
    const double covered = std::fabs(drawer->PixelToValue(0, 1) -
                                     drawer->PixelToValue(static_cast<int32_t>(1.5 * size.cy), 1));
    // End nodes far apart give a step below one: every end node is labelled.
    // A degenerate scale saturates: NaN labels every end node, a huge step the first.
    const auto step = std::max<int32_t>(1, VQClampToInt32(covered + 0.95));

    Tree tree;
    tree.nodes = static_cast<const int32_t*>(nodes.data());
    tree.nodeCount = nodes.count() / 4;
    tree.table = static_cast<const int32_t*>(labels.data());
    tree.tableCount = labels.count();
    LabelWalk walk{drawer, &tree, axisX, from, to, step, offset};
    DrawLabels(walk, 0, true, 0);
    return S_OK;
}

int32_t CVQPainter::PaintPointSet(CVQVar* data, CVQDrawer* drawer, CVQDrawer*) {
    const vqpaint::VQAxisValues xs(*data, 1), ys(*data, 2);
    if (!xs.IsFloat() || !ys.IsFloat()) return E_FAIL;
    vqpaint::VQMatrixLines matrix(*data, xs.Count(), VQT_GET_BLOCK_PAGED);
    if (!matrix.IsOpen() || matrix.Kind() != VQ_FLOAT) return E_FAIL;
    const int32_t line = matrix.PresentLine(0);
    const float* classes = line >= 0 ? matrix.Line(line) : nullptr;
    if (!classes) return E_FAIL;
    const int32_t n = std::min(xs.Count(), ys.Count());
    const CVQVar pointColours = (*data)["PointColors"];
    const bool own = pointColours.Exists() != 0;
    auto colourOf = [&](int32_t i) {
        // A class value that is no integer (NaN, past the range) saturates.
        const int32_t c = VQClampToInt32(classes[i]);
        if (own) return static_cast<int32_t>(pointColours[c]);
        return ((c & 1) ? 0x0000FF : 0) | ((c & 2) ? 0x00FF00 : 0) | ((c & 4) ? 0xFF0000 : 0);
    };
    const int32_t mode = (*data)["PointsMode"].Get(1);
    if (mode & 1) {
        const COLORREF back = ui::GetBkColor(drawer->m_hDC);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = drawer->ValueToPixel(xs[i], 0), y = drawer->ValueToPixel(ys[i], 1);
            const HBRUSH brush =
                ui::CreateSolidBrush(static_cast<COLORREF>(colourOf(i)) & 0xFFFFFF);
            const RECT square{x - 1, y - 1, x + 2, y + 2};
            ui::FillRect(drawer->m_hDC, &square, brush);
            ui::DeleteObject(brush);
        }
        ui::SetBkColor(drawer->m_hDC, back);
    }
    if (mode & 2) {
        CVQVar& area = drawer->m_Area;
        CVQVar colour = area["PointsColor"], style = area["Datas"][drawer->m_nData]["Pen"];
        for (int32_t start = 0; start < n;) {
            int32_t end = start + 1;
            while (end < n && classes[end] == classes[start]) ++end;
            CVQDrawScope pen(drawer, VQST_PEN, &colour, &style, colourOf(start), 1, 0);
            for (int32_t i = start; i + 1 < end; ++i)
                drawer->DrawBox(xs[i], ys[i], xs[i + 1], ys[i + 1], VQDB_LINE);
            start = end;
        }
    }
    return S_OK;
}

void CVQPainter::MaskImageLimits(CVQDrawer* drawer, uint8_t* raster, int32_t width, int32_t rows,
                                 int32_t stride) {
    if (!(drawer->m_nStyle & 0x80000000u) || !raster || width <= 0) return;
    const CVQVar limits = drawer->m_Area["ImLim"];
    const RECT& plot = drawer->m_rcPlot;
    int32_t y0 = drawer->ValueToPixel(static_cast<double>(limits[2]), 1) - plot.top;
    int32_t y1 = drawer->ValueToPixel(static_cast<double>(limits[3]), 1) - plot.top;
    if (y0 > y1) std::swap(y0, y1);
    int32_t x0 = drawer->ValueToPixel(static_cast<double>(limits[0]), 0) - plot.left;
    int32_t x1 = drawer->ValueToPixel(static_cast<double>(limits[1]), 0) - plot.left;
    if (x0 > x1) std::swap(x0, x1);
    // The columns kept stay within each row, whatever side of the plot the limits lie.
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1 + 1, 0, width);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = raster + static_cast<size_t>(y) * stride;
        if (y < y0 || y > y1) {
            std::memset(row, 0, static_cast<size_t>(stride));
            continue;
        }
        if (x0 > 0) std::memset(row, 0, 3 * static_cast<size_t>(x0));
        if (x1 < width) std::memset(row + 3 * x1, 0, 3 * static_cast<size_t>(width - x1));
    }
}
