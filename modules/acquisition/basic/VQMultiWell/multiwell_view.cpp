// The plate view window, drawn through the canvas of platform/ui.

#include "multiwell_view.h"

#include <algorithm>
#include <cmath>

#include "multiwell.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/window.h"
#include "sdk/vq_codes.h"

namespace ui = kestrola::ui;

namespace {

constexpr COLORREF kBackground = 0xC89050, kCurrent = 0xF0AA64, kBevelLight = 0xFFA064,
                   kBevelDark = 0x645014, kWell = 0x966432, kSquareDark = 0x281400,
                   kSquareLight = 0xFFF0C8, kText = 0xFFFFFF, kMarker = 0x0096FF;

void Fill(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, COLORREF colour) {
    const RECT r{x, y, x + w, y + h};
    const HBRUSH brush = ui::CreateSolidBrush(colour);
    ui::FillRect(dc, &r, brush);
    ui::DeleteObject(brush);
}

void Line(HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    ui::MoveToEx(dc, x1, y1, nullptr);
    ui::LineTo(dc, x2, y2);
}

void Bevel(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, COLORREF light, COLORREF dark) {
    HPEN pen = ui::CreatePen(PS_SOLID, 1, light);
    HGDIOBJ old = ui::SelectObject(dc, pen);
    Line(dc, x, y + h - 1, x, y);
    Line(dc, x, y, x + w - 1, y);
    ui::SelectObject(dc, old);
    ui::DeleteObject(pen);
    pen = ui::CreatePen(PS_SOLID, 1, dark);
    old = ui::SelectObject(dc, pen);
    Line(dc, x + w - 1, y, x + w - 1, y + h - 1);
    Line(dc, x + w - 1, y + h - 1, x - 1, y + h - 1);
    ui::SelectObject(dc, old);
    ui::DeleteObject(pen);
}

COLORREF Rgb(int32_t red, int32_t green, int32_t blue) {
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
           (static_cast<COLORREF>(blue) << 16);
}

// The arc of the ellipse around (cx, cy) with radii rx and ry from the
// point at angle `from` to the one at `to` (the point at angle t lies at
// (sin t × rx, cos t × ry) off the centre), in one colour.
void Arc(HDC dc, int32_t cx, int32_t cy, int32_t rx, int32_t ry, double from, double to,
         COLORREF colour) {
    POINT points[64];
    const double length = (to - from) * std::max(rx, ry);
    const int32_t pieces = std::clamp(static_cast<int32_t>(std::ceil(length)), 1, 63);
    for (int32_t k = 0; k <= pieces; ++k) {
        const double t = from + (to - from) * k / pieces;
        points[k] = {cx + static_cast<int32_t>(std::lround(std::sin(t) * rx)),
                     cy + static_cast<int32_t>(std::lround(std::cos(t) * ry))};
    }
    const HPEN pen = ui::CreatePen(PS_SOLID, 1, colour);
    const HGDIOBJ old = ui::SelectObject(dc, pen);
    ui::Polyline(dc, points, pieces + 1);
    ui::SelectObject(dc, old);
    ui::DeleteObject(pen);
}

struct View {
    HDC dc;
    const CVQPlate& plate;
    int32_t textHeight;
};

// One cell: flags 1 background only, 2 the current well, 0x100 a label cell.
void DrawCell(const View& v, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags,
              const std::string* text, COLORREF colour) {
    if (w < 1 || h < 1) return;
    const HDC dc = v.dc;
    ui::SelectClipRect(dc, nullptr);
    ui::IntersectClipRect(dc, x, y, x + w + 1, y + h + 1);
    const bool small = w < 8 || h < 8;
    Fill(dc, x, y, w, h, small && flags == 0 ? colour : (flags & 2) ? kCurrent : kBackground);
    if (flags & 1) return;
    if (flags & 2)
        Bevel(dc, x, y, w, h, kBevelDark, kBevelLight);
    else
        Bevel(dc, x, y, w, h, kBevelLight, kBevelDark);
    if (small) return;
    const int32_t cx = x + w / 2, cy = y + h / 2;
    if (!(flags & 0x100)) {
        const CVQPlate& p = v.plate;
        // The well's share of its spacing, whatever their signs; a share that
        // is no number or too large fills the cell.
        auto radius = [](int32_t size, double well, double spacing) {
            const double r =
                (spacing != 0 ? (size / 2) * std::fabs(well) / std::fabs(spacing) : size / 2) + 1;
            const int32_t most = size / 2 - 2;
            return std::max(r < most ? static_cast<int32_t>(r) : most, 3);
        };
        const int32_t rx = radius(w, p.sizeX, p.spacingX), ry = radius(h, p.sizeY, p.spacingY);
        if (p.shape == 0) {
            const HBRUSH brush = ui::CreateSolidBrush(colour);
            const HPEN pen = ui::CreatePen(PS_SOLID, 1, colour);
            const HGDIOBJ oldBrush = ui::SelectObject(dc, brush), oldPen = ui::SelectObject(dc, pen);
            ui::Ellipse(dc, cx - rx, cy - ry, cx + rx, cy + ry);
            ui::SelectObject(dc, oldBrush);
            ui::SelectObject(dc, oldPen);
            ui::DeleteObject(brush);
            ui::DeleteObject(pen);
            // The rim: n arcs on each half of the ellipse, one half fading
            // from light to dark, the other from dark to light.
            const int32_t n = std::min({rx, ry, 16});
            for (int32_t s = 0; s <= n; ++s) {
                const double a = (n / 4 + s) * M_PI / (n + 1), b = (n / 4 + s + 1) * M_PI / (n + 1);
                Arc(dc, cx, cy, rx, ry, a, b,
                    Rgb(200 * (n - s) / n, (240 * (n - s) + 20 * s) / n,
                        (255 * (n - s) + 40 * s) / n));
                Arc(dc, cx, cy, rx, ry, a + M_PI, b + M_PI,
                    Rgb(200 * s / n, (20 * (n - s) + 240 * s) / n, (40 * (n - s) + 255 * s) / n));
            }
        } else {
            Bevel(dc, cx - rx, cy - ry, 2 * rx, 2 * ry, kSquareDark, kSquareLight);
            Fill(dc, cx - rx + 1, cy - ry + 1, 2 * rx - 2, 2 * ry - 2, colour);
        }
    }
    if (text && !text->empty()) {
        ui::SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
        ui::SetBkMode(dc, TRANSPARENT);
        ui::SetTextColor(dc, kText);
        const std::u16string wide = kestrola::os::utf8ToUtf16(*text);
        ui::TextOutW(dc, cx, cy + v.textHeight / 2, wide.c_str(), static_cast<int32_t>(wide.size()));
    }
}

LRESULT PlateProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CVQManager& m = Manager();
    if (message == WM_DESTROY) m.m_Plate.viewShown = false;
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        const HDC dc = ui::BeginPaint(window, &paint);
        RECT client{};
        ui::GetClientRect(window, &client);
        multiwell::DrawPlateView(dc, client.right - client.left, client.bottom - client.top, m, m.m_Plate.ctx);
        ui::EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_LBUTTONDOWN) {
        const CVQStatus* ctx = m.m_Plate.ctx;
        if (ctx && static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Help"]["Mode"]) != 0) {
            // The help window takes its topic as a wide text.
            m.Root()->RootCall(
                VQR_HELP, const_cast<CVQStatus*>(ctx), 0, 0,
                const_cast<char16_t*>(u"CONTEXT\\mw\\Working_with_the_MultiWell_Application.htm"),
                nullptr, nullptr, nullptr);
            return 0;
        }
        ui::SetFocus(window);
        CVQPlate& p = m.m_Plate;
        const int32_t x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        p.clickX = x;
        p.clickY = y;
        p.menuOpened = 1;
        if (x > p.originX - p.pitchX && x < p.originX + p.columns * p.pitchX && y > p.originY &&
            y < p.originY + (p.rows + 1) * p.pitchY) {
            const HWND parent = ui::GetParent(window);
            m.Root()->RootCall(VQR_CONTEXT_MENU, nullptr, static_cast<int32_t>(parent), 0, nullptr, nullptr,
                               nullptr, nullptr);
        }
    }
    return ui::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

namespace multiwell {

void DrawPlateView(HDC dc, int32_t width, int32_t height, CVQManager& m, const CVQStatus* ctx) {
    CVQPlate& p = m.m_Plate;
    SIZE text{};
    ui::GetTextExtentPoint32W(dc, u"Ay", 2, &text);
    const int32_t textHeight = text.cy;
    p.textHeight = textHeight;
    const int32_t labelHeight = textHeight + 10;
    const int32_t cols = std::max(p.columns, 1), rows = std::max(p.rows, 1);
    int32_t px = width / (cols + 1);
    int32_t py = (height - labelHeight) / rows;
    // The wells keep the plate's aspect (a spacing is negative on a plate
    // aligned along a reversed axis); spacings without a ratio leave the
    // window's.
    double sx = std::fabs(p.spacingX), sy = std::fabs(p.spacingY);
    if (std::isfinite(sy / sx) && sy / sx > 0) {
        if (!std::isfinite(px * sy) || !std::isfinite(py * sx)) {
            const double most = std::max(sx, sy);
            sx /= most;
            sy /= most;
        }
        if (px * sy < py * sx)
            py = static_cast<int32_t>(px * sy / sx);
        else
            px = static_cast<int32_t>(py * sx / sy);
    }
    const int32_t ox = px + (width - px * (cols + 1)) / 2;
    const int32_t oy = (height - rows * py - labelHeight) / 2;
    p.pitchX = px;
    p.pitchY = py;
    p.originX = ox;
    p.originY = oy;
    const View v{dc, p, textHeight};
    const CVQVar skip = m.SkipList(ctx);
    const bool anyHidden = skip.Exists() != 0;
    DrawCell(v, 0, 0, width, oy, 1, nullptr, kBackground);
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t y = oy + i * py;
        DrawCell(v, 0, y, ox - px, py, 1, nullptr, kBackground);
        const std::string rowName = m.WellDisplayName(i, -1, ctx);
        DrawCell(v, ox - px, y, px, py, 0x100, &rowName, kBackground);
        for (int32_t j = 0; j < cols; ++j) {
            // The hidden-well word by the plate's own column count.
            const int32_t index = i * p.columns + j;
            uint32_t flags =
                anyHidden && index >= 0 ? static_cast<uint32_t>(m.IsWellHidden(index, ctx)) : 0;
            if (j == m.m_nColumn.load() && i == m.m_nRow.load()) flags |= 2;
            DrawCell(v, ox + j * px, y, px, py, flags, nullptr, kWell);
        }
        DrawCell(v, ox + cols * px, y, width - ox - cols * px, py, 1, nullptr, kBackground);
    }
    const int32_t yb = oy + rows * py;
    DrawCell(v, 0, yb, width, height - yb, 1, nullptr, kBackground);
    for (int32_t j = 0; j < cols; ++j) {
        const std::string columnName = m.WellDisplayName(-1, j, ctx);
        DrawCell(v, ox + j * px, yb, px, labelHeight, 0x100, &columnName, kBackground);
    }
    ui::SelectClipRect(dc, nullptr);
    const int32_t state = m.m_nState.load();
    const double c = m.m_aObjective[0], r = m.m_aObjective[1], z = m.m_aObjective[2];
    if ((state == VQ_MW_ALIGNED || state == VQ_MW_RUNNING) && c > -0.5 && c < p.columns - 0.5 &&
        r > -0.5 && r < p.rows - 0.5) {
        const auto x0 = static_cast<int32_t>((c + 0.5) * px + ox), y0 = static_cast<int32_t>((r + 0.5) * py + oy);
        const HPEN pen = ui::CreatePen(PS_SOLID, 1, kMarker);
        const HGDIOBJ old = ui::SelectObject(dc, pen);
        const HGDIOBJ oldBrush = ui::SelectObject(dc, ui::GetStockObject(NULL_BRUSH));
        const auto radius = static_cast<int32_t>(std::fabs(std::atan(z) / 3.15 * std::min(px, py)));
        if (radius > 1) ui::Ellipse(dc, x0 - radius, y0 - radius, x0 + radius, y0 + radius);
        Line(dc, x0, y0 - 12, x0, y0 - 2);
        Line(dc, x0 - 12, y0, x0 - 2, y0);
        Line(dc, x0 + 2, y0, x0 + 12, y0);
        Line(dc, x0, y0 + 2, x0, y0 + 12);
        ui::SelectObject(dc, oldBrush);
        ui::SelectObject(dc, old);
        ui::DeleteObject(pen);
    }
}

HWND PlateViewWindow(CVQManager& m, HWND host) {
    static HWND view = 0;
    static const bool registered =
        ui::RegisterWindowClass(u"VQMultiWellPlate", PlateProc, -1, CS_DBLCLKS);
    (void)registered;
    RECT client{};
    ui::GetClientRect(host, &client);
    if (!view || !ui::IsWindow(view)) {
        view = ui::CreateWindowExW(0, u"VQMultiWellPlate", u"", WS_CHILD | WS_VISIBLE, 0, 0,
                                   client.right, client.bottom, host, static_cast<uintptr_t>(-1));
    } else {
        RECT now{};
        ui::GetClientRect(view, &now);
        if (now.right != client.right || now.bottom != client.bottom)
            ui::MoveWindow(view, 0, 0, client.right, client.bottom, 1);
    }
    (void)m;
    return view;
}

}  // namespace multiwell

namespace {

// The plate tab's copy of the geometry, taken from the parameters as its
// pass takes it.
void CopyGeometryForTests(CVQManager& m, CVQStatus* ctx) {
    CVQPlate& p = m.m_Plate;
    const CVQVar params = m.Params(ctx);
    p.ctx = ctx;
    p.viewShown = true;
    // No larger than the plate the set-up panel holds.
    p.columns = std::min<int32_t>(params["W"], multiwell::kMaxColumns);
    p.rows = std::min<int32_t>(params["H"], multiwell::kMaxRows);
    p.shape = params["Shape"];
    p.spacingX = static_cast<double>(params["Spacing"][0]) * 1000;
    p.spacingY = static_cast<double>(params["Spacing"][1]) * 1000;
    p.sizeX = static_cast<double>(params["WellSize"][0]) * 1000;
    p.sizeY = static_cast<double>(params["WellSize"][1]) * 1000;
}

// Draws the view at width x height into a bitmap of its own, as its window
// would; with a path, the bitmap is saved there (true when saved).
bool DrawOffscreen(CVQManager& m, int32_t width, int32_t height, const char* path, CVQStatus* ctx) {
    const HDC dc = ui::CreateCompatibleDC(0);
    const HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, width, height);
    const HGDIOBJ old = ui::SelectObject(dc, bitmap);
    multiwell::DrawPlateView(dc, width, height, m, ctx);
    ui::SelectObject(dc, old);
    const bool saved = path && ui::SaveBitmapFile(bitmap, path);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(dc);
    return saved;
}

}  // namespace

// Tests take a picture of the view as the plate tab would show it, drawn by
// this module's own copy of the canvas: the geometry is copied from the
// parameters and the idle pass places the objective first.
VQ_MODULE_EXPORT bool VQMultiWellPlatePictureForTests(const char* path, int32_t width,
                                                      int32_t height, CVQStatus* ctx) {
    CVQManager& m = Manager();
    CopyGeometryForTests(m, ctx);
    m.m_nNextIdleTick = kestrola::os::tickCount();
    m.OnIdle(0, 0, ctx);
    const bool saved = DrawOffscreen(m, width, height, path, ctx);
    m.m_Plate.ctx = nullptr;
    return saved;
}

// Tests run the idle pass with the plate view shown and the tick count held
// at `tick`; the well under the objective comes back in column and row.
VQ_MODULE_EXPORT void VQMultiWellIdleForTests(uint32_t tick, int32_t* column, int32_t* row,
                                              CVQStatus* ctx) {
    CVQManager& m = Manager();
    CopyGeometryForTests(m, ctx);
    kestrola::os::holdTickCountForTests(tick);
    m.OnIdle(0, 0, ctx);
    kestrola::os::resetTickCountForTests();
    m.m_Plate.ctx = nullptr;
    *column = m.m_nColumn.load();
    *row = m.m_nRow.load();
}

// Tests run the idle pass once the plate tab was shown and its view hidden
// again, at the tick count `tick`; the answer is whether "Redraw" moved.
VQ_MODULE_EXPORT bool VQMultiWellHiddenViewIdleForTests(uint32_t tick, CVQStatus* ctx) {
    CVQManager& m = Manager();
    CopyGeometryForTests(m, ctx);
    m.m_Plate.viewShown = false;
    const int32_t before = m.Params(ctx)["Redraw"];
    kestrola::os::holdTickCountForTests(tick);
    m.OnIdle(0, 0, ctx);
    kestrola::os::resetTickCountForTests();
    m.m_Plate.ctx = nullptr;
    return static_cast<int32_t>(m.Params(ctx)["Redraw"]) != before;
}

// Tests press the left button on the view, laid out at width x height, at
// (x, y) as the view's window procedure gets it; layout receives the pitch
// and the origin (x, y, x, y) and the text height. Answers the clicked flag.
VQ_MODULE_EXPORT int32_t VQMultiWellPlateClickForTests(int32_t x, int32_t y, int32_t width,
                                                       int32_t height, double* layout,
                                                       CVQStatus* ctx) {
    CVQManager& m = Manager();
    CVQPlate& p = m.m_Plate;
    CopyGeometryForTests(m, ctx);
    DrawOffscreen(m, width, height, nullptr, ctx);
    layout[0] = p.pitchX;
    layout[1] = p.pitchY;
    layout[2] = p.originX;
    layout[3] = p.originY;
    layout[4] = p.textHeight;
    p.menuOpened = 0;
    PlateProc(0, WM_LBUTTONDOWN, 0, MAKELPARAM(x, y));
    p.ctx = nullptr;
    return p.menuOpened.load();
}

// Tests show the plate tab's host window at width x height, as the widget
// system makes it for the tab, through this module's own window layer (the
// one the tab asks whether the host is shown); made on first use, resized
// on later calls, and gone again for a width of 0. Answers its handle.
VQ_MODULE_EXPORT HWND VQMultiWellHostWindowForTests(int32_t width, int32_t height) {
    static HWND host = 0;
    if (width <= 0) {
        if (host && ui::IsWindow(host)) ui::DestroyWindow(host);
        host = 0;
        return 0;
    }
    if (!host || !ui::IsWindow(host)) {
        static const bool registered = ui::RegisterWindowClass(
            u"VQMultiWellTestHost",
            [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                return ui::DefWindowProcW(window, message, wParam, lParam);
            },
            -1, 0);
        (void)registered;
        host = ui::CreateWindowExW(0, u"VQMultiWellTestHost", u"", WS_VISIBLE, 0, 0, width, height, 0, 0);
    }
    RECT client{};
    ui::GetClientRect(host, &client);
    if (client.right != width || client.bottom != height) ui::MoveWindow(host, 0, 0, width, height, 1);
    return host;
}
