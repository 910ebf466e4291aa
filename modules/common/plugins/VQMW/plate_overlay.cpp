// VQMW: the "PaintImage" hook that turns an image whose axes count wells
// (columns along x, rows along y, from 1) into a multi-well plate. The plate
// body is painted line by line in the area's background, leaving round or
// square openings where the image shows; every well not skipped gets a rim.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "plate_overlay.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace ui = kestrola::ui;

namespace {

CVQModuleState g_Module;

// The value of the row of that name (ASCII letters without case) in a table
// of "Name"/"Value" rows; empty when absent.
CVQVar FindTableRow(const CVQVar& table, const char* name) {
    const auto sameText = [](const char* a, const char* b) {
        for (; *a && *b; ++a, ++b)
            if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
                return false;
        return *a == *b;
    };
    const int32_t n = table.GetSize();
    for (int32_t i = 0; i < n; ++i)
        if (sameText(table[i]["Name"].GetString().c_str(), name)) return table[i]["Value"];
    return CVQVar();
}

int32_t Channel(uint32_t colour, int shift) { return static_cast<int32_t>((colour >> shift) & 0xFF); }

class PlatePainter {
public:
    explicit PlatePainter(IVQDrawer* drawer) : m_pDrawer(drawer) {}
    ~PlatePainter() { Pen(-1); }

    // Selects a solid pen of that colour (a negative colour: the one selected
    // at first back), deleting the pen it replaces.
    void Pen(int64_t colour) {
        if (m_hPen) {
            m_pDrawer->RestoreStyle(VQST_PEN, m_hPen, m_pSaved);
            m_hPen = 0;
        }
        if (colour < 0) return;
        m_hPen = m_pDrawer->SelectStyle(nullptr, nullptr, static_cast<int32_t>(colour), 1, 0, VQST_PEN,
                                        &m_pSaved);
    }
    void Move(int32_t x, int32_t y) { m_pDrawer->DrawBox(x, y, x, y, VQDB_MOVE | VQDB_PIXELS); }
    void LineTo(int32_t x, int32_t y) { m_pDrawer->DrawBox(x, y, x, y, VQDB_LINE_TO | VQDB_PIXELS); }

private:
    IVQDrawer* m_pDrawer;
    HGDIOBJ m_hPen = 0;
    void* m_pSaved = nullptr;
};

// An elliptic arc of the box centred at (cx, cy) from angle a to angle b
// (x = sin, y = cos, as the rim's shading runs), in the pen of the DC.
void Arc(HDC dc, int32_t cx, int32_t cy, int32_t rx, int32_t ry, double a, double b, int32_t sign) {
    constexpr int kSteps = 8;
    POINT points[kSteps + 1];
    for (int i = 0; i <= kSteps; ++i) {
        const double t = a + (b - a) * i / kSteps;
        points[i].x = cx + sign * static_cast<int32_t>(std::sin(t) * rx);
        points[i].y = cy + sign * static_cast<int32_t>(std::cos(t) * ry);
    }
    ui::Polyline(dc, points, kSteps + 1);
}

void Rims(IVQDrawer* drawer, int32_t cols, int32_t rows, bool square, const std::string& skip,
          bool colsFlipped, bool rowsFlipped) {
    HDC dc = drawer->m_hDC;
    if (!dc) return;
    const double sx = colsFlipped ? -0.4 : 0.4, sy = rowsFlipped ? -0.4 : 0.4;
    HPEN pen = 0;
    HGDIOBJ old = 0;
    auto select = [&](COLORREF colour) {
        HPEN made = ui::CreatePen(0, 1, colour);
        HGDIOBJ previous = ui::SelectObject(dc, made);
        if (!old) old = previous;
        if (pen) ui::DeleteObject(pen);
        pen = made;
    };
    for (int32_t r = 1; r <= rows; ++r)
        for (int32_t c = 1; c <= cols; ++c) {
            if (mw::IsWellListed(skip.c_str(), c - 1, r - 1)) continue;
            const int32_t x0 = drawer->ValueToPixel(c - sx, VQ_AXIS_X);
            const int32_t x1 = drawer->ValueToPixel(c + sx, VQ_AXIS_X) + 1;
            const int32_t y0 = drawer->ValueToPixel(r - sy, VQ_AXIS_Y);
            const int32_t y1 = drawer->ValueToPixel(r + sy, VQ_AXIS_Y) + 1;
            if (square) {
                // A bevel: the top and left edges dark, the right and bottom
                // edges light over their whole length, corners included (a
                // polyline leaves out its last point).
                select(0x281400);
                const POINT topLeft[3] = {{x0, y1 - 1}, {x0, y0}, {x1 - 1, y0}};
                ui::Polyline(dc, topLeft, 3);
                select(0xFFF0DC);
                const POINT bottomRight[3] = {{x1 - 1, y0}, {x1 - 1, y1 - 1}, {x0 - 1, y1 - 1}};
                ui::Polyline(dc, bottomRight, 3);
                continue;
            }
            const int32_t cx = (x0 + x1 + 1) / 2, cy = (y0 + y1 + 1) / 2;
            const int32_t rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
            const int32_t n = std::min({std::abs(rx), std::abs(ry), 16});
            if (n <= 0) continue;  // too small for a rim
            for (int32_t s = 0; s <= n; ++s) {
                const double a = (n / 4 + s) * std::numbers::pi / (n + 1);
                const double b = (n / 4 + s + 1) * std::numbers::pi / (n + 1);
                select(RGB(220 * (n - s) / n, (240 * (n - s) + 20 * s) / n, (255 * (n - s) + 40 * s) / n));
                Arc(dc, cx, cy, rx, ry, a, b, 1);
                select(RGB(220 * s / n, (20 * (n - s) + 240 * s) / n, (40 * (n - s) + 255 * s) / n));
                Arc(dc, cx, cy, rx, ry, a, b, -1);
            }
        }
    if (old) ui::SelectObject(dc, old);
    if (pen) ui::DeleteObject(pen);
}

constexpr int32_t kMostRows = 26;
constexpr int32_t kMostColumns = 99;
// The axis style bit of the scale bar.
constexpr uint32_t kScaleBarShown = 0x1000000;

int32_t PaintPlateOverlay(void*, intptr_t dataPath, intptr_t drawerPointer, CVQStatus* ctx) {
    auto* data = reinterpret_cast<CVQVar*>(dataPath);
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerPointer);
    if (!data || !drawer) return 0;
    if (!(drawer->m_nStyle & 1) || (drawer->m_nStyle & 0x200000)) return 0;
    CVQVar table = (*data)["Tables"]["MW"];
    if (!table.Exists()) {
        const int32_t parent = (*data)["Parent"];
        if (parent == 0) return 0;
        const CVQVar parentData = DataNode(ctx, parent);
        if (!parentData.Exists()) return 0;
        table = parentData["Tables"]["MW"];
        if (!table.Exists()) return 0;
    }
    const int32_t cols = FindTableRow(table, "No. of columns");
    const int32_t rows = FindTableRow(table, "No. of rows");
    const bool square = static_cast<int32_t>(FindTableRow(table, "Well shape")) != 0;
    // A plate has at most 26 rows (the letters of the well names) and 99
    // columns, as the multi-well module's plates; a table beyond them is
    // not a plate and is not painted.
    if (cols <= 0 || rows <= 0 || cols > kMostColumns || rows > kMostRows) return 0;
    const std::string skip = FindTableRow(table, "Skip").GetString().c_str();

    const CVQVar area = drawer->m_Area;
    area["ImageMode"] &= ~3;
    // A plate is no picture to measure: no scale bar over it.
    drawer->m_nAxisStyle &= ~kScaleBarShown;
    const int32_t style = area["Style"];
    const int32_t set = (style & 0x200000) ? 0 : (style & 1) ? 1 : (style & 2) ? 2 : 0;
    const CVQVar back = area["BackPar"][set];
    const auto direction = static_cast<int8_t>(static_cast<int32_t>(back["BackColorDir"]) & 0xFF);
    const auto body = static_cast<uint32_t>(back["BackColor"].Get(0xFFFFFF));
    const auto c0 = static_cast<uint32_t>(static_cast<int32_t>(area["ParColor"][0]));
    const auto c1 = static_cast<uint32_t>(static_cast<int32_t>(area["ParColor"][1]));
    int32_t offset = 0, height = 0;
    if (direction < 0 && drawer->m_hWnd) {
        RECT window{}, top{};
        ui::GetWindowRect(drawer->m_hWnd, &window);
        HWND topLevel = drawer->m_hWnd;
        while (HWND parent = ui::GetParent(topLevel)) topLevel = parent;
        ui::GetWindowRect(topLevel, &top);
        offset = window.top - top.top;
        height = top.bottom - top.top;
    }
    const bool gradient = direction < 0 && c0 != c1 && height > 0;
    auto lineColour = [&](int32_t y) -> uint32_t {
        if (direction >= 0) return body;
        if (!gradient) return c0;
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int32_t a = Channel(c0, shift), b = Channel(c1, shift);
            out |= static_cast<uint32_t>(std::clamp(a + (b - a) * (y + offset) / height, 0, 255)) << shift;
        }
        return out;
    };

    PlatePainter painter(drawer);
    int32_t ya = drawer->ValueToPixel(0.5, VQ_AXIS_Y), yb = drawer->ValueToPixel(rows + 0.5, VQ_AXIS_Y);
    const bool rowsFlipped = ya > yb;
    if (rowsFlipped) std::swap(ya, yb);
    const int32_t xs = drawer->ValueToPixel(0.5, VQ_AXIS_X);
    const int32_t xe = drawer->ValueToPixel(cols + 0.5, VQ_AXIS_X) + 1;
    const bool colsFlipped = xs > xe;
    const int32_t flip = colsFlipped ? 1 : 0;
    uint32_t current = lineColour(ya);
    painter.Pen(current);
    for (int32_t y = ya; y < yb; ++y) {
        if (gradient && lineColour(y) != current) painter.Pen(current = lineColour(y));
        painter.Move(xs, y);
        const double v = drawer->PixelToValue(y, VQ_AXIS_Y);
        const int32_t r = std::fabs(v) <= rows + 1 ? static_cast<int32_t>(v + 100.5) - 100 : 0;
        if (std::fabs(v - r) <= 0.4 && r >= 1 && r <= rows) {
            const double d = square ? 0.4 : 0.4 * std::sin(std::acos((v - r) / 0.4));
            for (int32_t c = 1; c <= cols; ++c) {
                if (mw::IsWellListed(skip.c_str(), c - 1, r - 1)) continue;
                // The line runs in value order: up to the well's near edge,
                // then on from its far edge, whichever way the axis runs.
                painter.LineTo(drawer->ValueToPixel(c - d, VQ_AXIS_X) + 1 - flip, y);
                painter.Move(drawer->ValueToPixel(c + d, VQ_AXIS_X), y);
            }
        }
        painter.LineTo(xe - 2 * flip, y);
    }
    painter.Pen(-1);
    Rims(drawer, cols, rows, square, skip, colsFlipped, rowsFlipped);
    return 0;
}

}  // namespace


VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        VQRegisterHook(root, "PaintImage", PaintPlateOverlay, &g_Module, 0, VQH_PAINT,
                       g_Module.KeyAddress(), ctx);
        return 0;
    }
    return E_NOTIMPL;
}
