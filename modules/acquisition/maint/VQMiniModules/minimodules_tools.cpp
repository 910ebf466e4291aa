// The graph-area tools of the service mode: the "Set Middle" tool with its two
// draggable lines and the halfway line, the middle marker of spectrum cursor
// 3, and the profile normalisation of the active map.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "minimodules.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_max_row.h"

namespace {

// A drawing style selected for a scope.
class Style {
public:
    // colour and pen are taken by value, since SelectStyle wants non-const pointers to them. It
    // also fills m_pSaved, which the destructor hands back together with the handle and the same
    // flags.
    Style(IVQDrawer& drawer, CVQVar colour, CVQVar pen, int32_t defColour, int32_t width, int32_t style,
          uint32_t flags)
        : m_Drawer(drawer), m_nFlags(flags) {
        m_hMade = drawer.SelectStyle(&colour, &pen, defColour, width, style, flags, &m_pSaved);
    }
    ~Style() { m_Drawer.RestoreStyle(m_nFlags, m_hMade, m_pSaved); }
    // A copy would restore the same saved style a second time.
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;

private:
    IVQDrawer& m_Drawer;
    uint32_t m_nFlags;
    HGDIOBJ m_hMade = 0;
    void* m_pSaved = nullptr;
};

// The box has the same y at top and bottom, so it comes out as a line across the plot's width.
void HorizontalLine(IVQDrawer& drawer, int32_t y) {
    drawer.DrawBox(drawer.m_rcPlot.left, y, drawer.m_rcPlot.right, y, 0x10000);
}

}  // namespace

// The area's style must have bits 0x1000000 and 0x1 set and 0x8000 clear: 0x1000001 gets the
// button, 0x1008001 does not.
int32_t CVQMiniModulesManager::MiddleToolButton(IVQWidger* w, CVQStatus* ctx) {
    if (!ServiceMode(ctx)) return 0;
    const CVQVar cur = Current(ctx);
    const CVQVar area = cur["Areas"][cur["ActArea"].Get(-1)];
    const uint32_t style = static_cast<uint32_t>(static_cast<int32_t>(area["Style"]));
    if (!(style & 0x1000000) || !(style & 0x1) || (style & 0x8000)) return 0;
    const int32_t middle = static_cast<int32_t>(GetHash("Middle"));
    const CVQVar tool = area["ActTool"];
    // Only an area with no tool yet (0) is given this one; a tool already chosen stays.
    if (static_cast<int32_t>(tool) == 0) tool = middle;
    w->AddWidget(VQW_KIND_IMAGE_BUTTON, nullptr, const_cast<CVQVar*>(&tool), 0, -1, middle, "Middle",
                 "Set Middle");
    // No method is bound: the button just stores its value in the ActTool node.
    w->SetCommand(this, nullptr, 0, 0, MiniKey());
    return 0;
}

int32_t CVQMiniModulesManager::PaintMiddleLines(IVQDrawer& drawer, CVQStatus* ctx) {
    if (!ServiceMode(ctx) || !(drawer.m_nStyle & 0x1000000)) return 0;
    const CVQVar area = drawer.m_Area;
    const double m0 = area["Middle"][0], m1 = area["Middle"][1];
    {
        // The inner scope ends before the second line is drawn, so only the first line uses the
        // area's pen; the second uses the pen the drawer had before.
        Style line(drawer, area["MiddleColor"], area["MiddlePen"], 255, 1, 0, 0);
        HorizontalLine(drawer, drawer.ValueToPixel(m0, 1));
    }
    HorizontalLine(drawer, drawer.ValueToPixel(m1, 1));
    // The order of the two values does not matter: 10 and 30, or 30 and 10, both give 10 + 20 *
    // 0.5 = 20.
    const double half = std::min(m0, m1) + std::fabs(m1 - m0) * 0.5;
    Style dotted(drawer, area["MiddleColor"], area["MiddlePenDot"], 255, 1, 1, 0);
    HorizontalLine(drawer, drawer.ValueToPixel(half, 1));
    return 0;
}

// Acts on mouse moves (0x200) only; button messages leave both lines where they are.
int32_t CVQMiniModulesManager::DragMiddleLines(IVQDrawer& drawer, CVQStatus* ctx) {
    if (!ServiceMode(ctx) || drawer.m_nMouseMsg != 0x200) return 0;
    const CVQVar middle = drawer.m_Area["Middle"];
    const double x = drawer.PixelToValue(drawer.m_ptMouse.y, 1);
    const double d0 = std::fabs(x - static_cast<double>(middle[0]));
    const int32_t nearer = std::fabs(x - static_cast<double>(middle[1])) > d0 ? 0 : 1;
    // The assignment writes through to the area's node, so the next paint sees the new value.
    middle[nearer] = x;
    return 0;
}

int32_t CVQMiniModulesManager::PaintCursorMiddle(IVQDrawer& drawer, CVQStatus* ctx) {
    if (!ServiceMode(ctx)) return 0;
    const int32_t entry = drawer.m_Area["Cursor"];
    if (entry == 0 || (drawer.m_nPaint & 0x10) || (drawer.m_nStyle & 0x8000)) return 0;
    const CVQVar cur = Current(ctx);
    // The low six bits hold the cursor's index; 0x43 still means cursor 3.
    if ((static_cast<int32_t>(cur["Cursors"][entry]["ActIndex"]) & 0x3F) != 3) return 0;
    const int32_t id = ctx->m_nCurrData != 0 ? ctx->m_nCurrData : cur["ActData"].Get(-1);
    // The axis type is the key under which the cursor keeps its pair of values for that unit.
    const std::string unit = cur["Datas"][id]["Matrix"]["Axis"][1]["Type"].GetString().c_str();
    const CVQVar cursor = cur["Cursors"]["Spectr"]["Values"][3];
    const double v0 = cursor[unit.c_str()][0], v1 = cursor[unit.c_str()][1];
    const double c = std::min(v0, v1) + std::fabs(v0 - v1) * 0.5;
    char text[64];
    std::snprintf(text, sizeof text, "%g", c);
    const uint32_t s = drawer.m_nStyle;
    const int32_t colour = ((s & 0x3) && !(s & 0x200000)) ? 0xFA6E : 0x260CB2;
    const RECT& plot = drawer.m_rcPlot;
    int32_t x = 0;
    {
        Style line(drawer, cursor["Color"], cursor["Pen"], colour, 1, 1, 0);
        x = drawer.ValueToPixel(c, 0);
        drawer.DrawBox(x, plot.top + 12, x, plot.bottom, 0x10000);
    }
    {
        Style box(drawer, cursor["Color"], cursor["Pen"], colour, 1, 0, 0);
        // The right edge grows by 10 pixels a character: at x = 450 the text "450" gives a box
        // from 453 to 480.
        drawer.DrawBox(x + 3, plot.top + 15, x + 10 * static_cast<int32_t>(std::strlen(text)), plot.top + 35,
                       0x10003);
    }
    drawer.DrawLabel(x + 13, plot.top + 17, text, 0, nullptr, 0, nullptr);
    return 0;
}

int32_t CVQMiniModulesManager::NormalizeProfile(CVQStatus* ctx, double target) {
    IVQRoot* root = MiniRoot();
    const CVQVar cur = Current(ctx);
    const int32_t id = cur["ActDataType"]["Map"].Get(-1);
    const CVQVar data = cur["Datas"][id];
    const CVQVar axis1 = data["Matrix"]["Axis"][1];
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const int32_t unit = axis1["Type"];
    const double probe = cur["Cursors"]["Probe"]["Values"][0][unit][0];
    const CVQVar xValues = axis1["Values"], xMask = axis1["Mask"], xReal = axis1["Real"], xLookUp = axis1["LookUp"];
    // Only float blocks are read (and written) as floats: another kind would
    // be misread, and read or written past its end.
    void* xBlock = nullptr;
    int32_t xKind = 0;
    const int32_t n = xValues.Call(VQ_FLOAT, &xBlock, 0, VQT_GET_BLOCK, &xKind);
    if (!xBlock || n <= 0 || (xKind & VQ_KIND_MASK) != VQ_FLOAT) {
        // No accessor holds the block yet, so it is released by hand, with the access code it was
        // fetched with.
        if (xBlock) xValues.Release(xBlock, VQT_GET_BLOCK);
        return E_FAIL;
    }
    int32_t xPoints = n;
    CVQMatrixAccess xs(&xValues, static_cast<float*>(xBlock), VQT_GET_BLOCK, VQ_FLOAT, &xPoints, &xMask, &xReal,
                       &xLookUp);
    const CVQVar values = axis0["Values"], mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t total = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED, &kind);
    if (block && (kind & VQ_KIND_MASK) != VQ_FLOAT) {
        values.Release(block, VQT_EDIT_BLOCK_PAGED);
        return E_FAIL;
    }
    if (!block) return E_FAIL;
    int32_t points = n;
    CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &points, &mask, &real,
                          &lookUp);
    // n is above 0 here, as checked earlier. Six values over a three-point axis make two lines.
    int32_t r = total / n;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    r = VQLinesUpToMaxRow(r, maxRow);
    // The table is a block of entries, one per logical line.
    if (lines.m_LookUp.count > 0) r = lines.m_LookUp.count;
    if (r <= 0 || !data.Exists()) return 0;
    int32_t count = r;
    float* line = lines.GetLine(0, nullptr, nullptr, points, &count, nullptr, nullptr);
    if (!line) return 0;
    int32_t xCount = 1;
    const float* axis = xs.GetLine(0, nullptr, nullptr, xPoints, &xCount, nullptr, nullptr);
    if (!axis) return 0;
    // The clamp keeps k inside the line whatever the search returns. On an axis of 100, 110, 120 a
    // probe at 111 gives k = 1.
    const int32_t k = std::clamp(root->FindNearest(axis, n, probe), 0, n - 1);
    // Copied before the loop, which overwrites line[k]; reading it there would give the points
    // after k another divisor.
    const double f = line[k];
    // A zero at the probe point gives no scale; the line is left as it is.
    if (f == 0) return 0;
    for (int32_t i = 0; i < points; ++i) line[i] = static_cast<float>(target * line[i] / f);
    return 0;
}
