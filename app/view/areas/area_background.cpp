// Area backgrounds, the gradient continued from the enclosing frame, the
// free margins of an image and the frame strips around an area window.
#include <algorithm>

#include "app/core/root.h"
#include "app/view/areas/mouser.h"
#include "app/view/drawer/gdi_extras.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

// The widget system's panel colour when it cannot be asked.
constexpr COLORREF kPanel = 0xF0F0F0;

}  // namespace

CVQVar CVQMouser::GetBackPar(const CVQVar& area, uint32_t style) {
    int32_t slot = 0;
    if ((style & 3) && !(style & VQAS_CURVES)) slot = (style & 1) ? 1 : 2;
    return area["BackPar"][slot];
}

int32_t CVQMouser::Darker(int32_t a, int32_t b) {
    auto luminance = [](int32_t x) {
        return (11 * (x & 0xFF) + 59 * ((x >> 8) & 0xFF) + 30 * ((x >> 16) & 0xFF)) / 100;
    };
    return luminance(a) < luminance(b) ? a : b;
}

int32_t CVQMouser::FrameMargin(CVQStatus* ctx) {
    int32_t width = 0;
    if (ctx && ctx->m_pConfigVars) {
        // The width of the current skin, as the GUI options keep it.
        const CVQVar custom = (*ctx->m_pConfigVars)["Setup"]["Custom"];
        width = custom["SkinAFrame"][static_cast<int32_t>(custom["Skin"])];
    }
    return width + 2;
}

void CVQMouser::PaintParentBackground(CVQVar* areaPath, HDC dc, const RECT* rect,
                                      CVQDrawer* drawer) {
    if (!areaPath || !rect) return;
    CVQVar& area = *areaPath;
    const bool setsBack = drawer && (!(drawer->m_nPaint & VQPF_OTHER_DEVICE) ||
                                     (drawer->m_nPaint & VQPF_BACK_COLOUR));
    const int32_t c1 = area["ParColor"][0];
    if (c1 == 0) {
        const HWND window = static_cast<HWND>(static_cast<int32_t>(area["Temp"]["HWND"]));
        COLORREF back = window ? WindowState(window).backColour : 0;
        if (back == 0) back = kPanel;
        vqdraw::FillSolid(dc, *rect, back);
        if (setsBack) drawer->m_nBackColor = static_cast<int32_t>(back);
        return;
    }
    const int32_t c2 = area["ParColor"][1];
    const bool vertical = static_cast<int32_t>(area["ParColor"][2]) != 0;
    // The span comes from the stored area: worked out in 64 bits, so no span
    // overflows, however far apart its ends lie.
    const int64_t start = static_cast<int32_t>(area["ParColor"][3]);
    int64_t end = static_cast<int32_t>(area["ParColor"][4]);
    if (end == start) ++end;
    RECT span = *rect;
    if (drawer && (drawer->m_nPaint & VQPF_OTHER_DEVICE)) {
        // Output to another device: the colours follow the window, not the device.
        const VQWindowState window =
            WindowState(static_cast<HWND>(static_cast<int32_t>(area["Temp"]["HWND"])));
        if (window.exists) span = window.client;
    }
    const int64_t p1 = vertical ? span.top : span.left;
    const int64_t p2 = vertical ? span.bottom : span.right;
    auto at = [&](int64_t p) {
        int32_t colour = 0;
        for (int32_t shift = 0; shift <= 16; shift += 8) {
            const int64_t a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
            const int64_t v = (b - a) * (p - start) / (end - start) + a;
            colour |= static_cast<int32_t>((v % 256 + 256) % 256) << shift;
        }
        return colour;
    };
    const int32_t e1 = at(p1), e2 = at(p2);
    vqdraw::GradientRect(dc, *rect, vertical, static_cast<COLORREF>(e1), static_cast<COLORREF>(e2));
    if (setsBack) drawer->m_nBackColor = Darker(e1, e2);
}

void CVQMouser::PaintBackPart(CVQVar* areaPath, HDC dc, const RECT* rect) {
    if (!areaPath || !rect) return;
    CVQVar back =
        GetBackPar(*areaPath, static_cast<uint32_t>(static_cast<int32_t>((*areaPath)["Style"])));
    const int32_t dir = back["BackColorDir"];
    if (dir & 0x80)
        PaintParentBackground(areaPath, dc, rect, nullptr);
    else if (dir & 0xC)
        vqdraw::GradientRect(dc, *rect, (dir & 8) != 0,
                             static_cast<COLORREF>(back["BackColor"].Get(0xFFFFFF)),
                             static_cast<COLORREF>(back["BackColor1"].Get(0xFFFFFF)));
}

void CVQMouser::PaintImageMargins(CVQVar* area, HDC dc, const RECT* plot, int32_t row0,
                                  int32_t col0, int32_t row1, int32_t col1, int32_t rows,
                                  int32_t cols) {
    if (!plot || rows <= 1 || cols <= 1) return;
    rows -= 1, cols -= 1;
    if (row0 == 0 && row1 == rows && col0 == 0 && col1 == cols) return;
    const int32_t H = plot->bottom - plot->top, W = plot->right - plot->left;
    const int32_t top = plot->top + row0 * H / rows, bottom = plot->top + row1 * H / rows;
    if (row0 > 0) {
        const RECT r{plot->left, plot->top, plot->right, top};
        PaintBackPart(area, dc, &r);
    }
    if (row1 < rows) {
        const RECT r{plot->left, bottom, plot->right, plot->bottom};
        PaintBackPart(area, dc, &r);
    }
    if (col0 > 0) {
        const RECT r{plot->left, top - 1, plot->left + col0 * W / cols, bottom + 1};
        PaintBackPart(area, dc, &r);
    }
    if (col1 < cols) {
        const RECT r{plot->left + col1 * W / cols, top - 1, plot->right, bottom + 1};
        PaintBackPart(area, dc, &r);
    }
}

void CVQMouser::DrawAreaFrame(CVQVar* areaPath, HWND wnd, HDC dc, const RECT* rect, bool active,
                              int32_t width, CVQStatus* ctx) {
    if (!areaPath) return;
    CVQVar& area = *areaPath;
    if ((static_cast<uint32_t>(static_cast<int32_t>(area["Style"])) & VQAS_NO_FRAME) ==
        VQAS_NO_FRAME)
        return;
    HDC target = dc;
    RECT r{};
    if (!target) {
        // On a window: only the GUI thread, and only a visible one.
        if (!wnd || !ui::IsWindowVisible(wnd)) return;
        target = ui::GetDC(wnd);
        if (!target) return;
        ui::GetClientRect(wnd, &r);
    } else if (rect) {
        r = *rect;
    }
    if (active && ctx && ctx->m_pCurrVars) {
        CVQVar areas = (*ctx->m_pCurrVars)["Areas"];
        int32_t shown = 0;
        for (int32_t i = 0, n = areas.GetSize(); i < n; ++i) {
            if (static_cast<int32_t>(areas[i]["Style"]) & static_cast<int32_t>(VQAS_STATIC))
                continue;
            const auto window = static_cast<HWND>(static_cast<int32_t>(areas[i]["Temp"]["HWND"]));
            if (window && WindowState(window).visible) ++shown;
        }
        if (shown <= 1) active = false;
    }
    const RECT strips[4] = {{r.left, r.top, r.left + width, r.bottom},
                            {r.right - width, r.top, r.right, r.bottom},
                            {r.left, r.top, r.right, r.top + width},
                            {r.left, r.bottom - width, r.right, r.bottom}};
    if (active) {
        // Each strip is the skin's area-frame element, or the window's
        // background colour where the skin has none.
        COLORREF back = wnd ? WindowState(wnd).backColour : 0;
        if (back == 0) back = kPanel;
        const auto& element = Links().frameElement;
        const COLORREF oldBack = ui::SetBkColor(target, back);
        for (const RECT& strip : strips) {
            if (element)
                element(wnd, target, strip);
            else
                vqdraw::FillSolid(target, strip, back);
        }
        ui::SetBkColor(target, oldBack);
    } else {
        for (const RECT& strip : strips) PaintParentBackground(&area, target, &strip, nullptr);
    }
    if (!dc) ui::ReleaseDC(wnd, target);
}
