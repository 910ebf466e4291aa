// The paint handler of an area window: the newest picture, or the
// background and the wait note while none exists, and the area frame.
#include <cstdio>
#include <cstdlib>

#include "app/core/root.h"
#include "app/view/areas/mouser.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/gdi_extras.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace os = kestrola::os;
namespace ui = kestrola::ui;

namespace {

HBITMAP BitmapOf(int32_t value) {
    return static_cast<HBITMAP>(value);
}

}  // namespace

void CVQMouser::PaintAreaWindow(int32_t widget, CVQVar* areaPath, HWND wnd, HDC dc,
                                const RECT* rect, CVQStatus* ctx) {
    if (!areaPath || !rect || !ctx || !ctx->m_pCurrVars) return;
    CVQVar& area = *areaPath;
    CVQVar root = *ctx->m_pCurrVars;
    const int32_t areaID = area.GetID();

    // A window shows one area only.
    CVQVar areas = root["Areas"];
    for (int32_t i = 0, n = areas.GetSize(); i < n; ++i)
        if (static_cast<HWND>(static_cast<int32_t>(areas[i]["Temp"]["HWND"])) == wnd &&
            areas[i].GetID() != areaID)
            areas[i]["Temp"]["HWND"] = 0;

    if (Links().frameGradient) {
        const VQFrameGradient g = Links().frameGradient(widget, wnd, *rect);
        area["ParColor"][0] = g.c1;
        if (g.found) {
            area["ParColor"][1] = g.c2;
            area["ParColor"][2] = g.vertical;
            area["ParColor"][3] = g.start;
            area["ParColor"][4] = g.end;
        }
    } else {
        area["ParColor"][0] = 0;
    }

    const CVQVar bitmapNode = area["Temp"]["Bitmap"];
    const HBITMAP bmp = BitmapOf(bitmapNode.Exchange(0, VQT_OPT_EXCHANGE));
    bool repaint = true;
    bool hasData = false;
    CVQVar items = area["Datas"];
    const int32_t n = items.GetSize();
    for (int32_t i = 0; i < n && !hasData; ++i)
        hasData = root["Datas"][static_cast<int32_t>(items[i]["ID"])].Exists() != 0;

    const int32_t width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (bmp) {
        SIZE size;
        if (ui::GetBitmapSize(bmp, &size) && std::abs(size.cx) == width &&
            std::abs(size.cy) == height)
            repaint = false;
        if (n > 0 && !hasData) repaint = true;
        if (repaint) {
            HDC memory = dc;
            {
                CVQMemDC scope(&memory, width, height);
                const RECT local{0, 0, width, height};
                PaintParentBackground(&area, memory, &local, nullptr);
                if (hasData) vqdraw::DrawBitmap(memory, bmp, 0, 0);
            }
            // The scope's picture went to the window at (0, 0); rect starts there
            // for the area's client rectangle.
        } else {
            vqdraw::DrawBitmap(dc, bmp, rect->left, rect->top);
        }
        DrawWaitNote(wnd, dc, rect, true);
        // Back into the node unless the "Check" thread left a newer picture meanwhile.
        const int32_t previous =
            bitmapNode.Exchange(static_cast<int32_t>(bmp), VQT_OPT_KEEP_SET | VQT_OPT_EXCHANGE);
        if (previous != 0 && BitmapOf(previous) != bmp) {
            ui::DeleteObject(bmp);
            repaint = true;
        }
    } else {
        PaintParentBackground(&area, dc, rect, nullptr);
        DrawWaitNote(wnd, dc, rect, false);
    }

    const bool active = static_cast<int32_t>(root["ActArea"]) == areaID;
    DrawAreaFrame(&area, wnd, 0, rect, active, FrameMargin(ctx), ctx);
    if (repaint) {
        area["Redraw"] += 1;
        area["Stamp"]["Dirty"] = 0;
        QueueRefresh(false, ctx);
    }
}

void CVQMouser::DrawWaitNote(HWND wnd, HDC dc, const RECT* rect, bool onlyWhenSlow) {
    if (!rect) return;
    const uint32_t tick = m_nCheckTick.load();
    if (onlyWhenSlow &&
        (wnd != m_hNoteWnd.load() || tick == 0 || os::tickDiff(os::tickCount(), tick) < 1000))
        return;
    const HPEN pen = ui::CreatePen(PS_SOLID, 1, 0xFF8000);
    const HBRUSH brush = ui::CreateSolidBrush(0xCDFFFF);
    const HGDIOBJ oldPen = ui::SelectObject(dc, pen);
    const HGDIOBJ oldBrush = ui::SelectObject(dc, brush);
    const uint32_t style = m_nPaintStyle.load();
    const bool curves = !(style & 3) || (style & VQAS_CURVES);
    std::u16string text;
    auto translate = [this](const char* word) {
        return Links().translate ? Links().translate(word) : os::cp1252ToUtf16(word);
    };
    if (wnd == m_hNoteWnd.load() && curves && m_nPhase.load() == 0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%i%%", m_nPercent.load());
        text = translate("Painting") + u" " + os::cp1252ToUtf16(percent);
    } else {
        text = translate("Wait");
    }
    const HFONT font = Links().guiFont ? Links().guiFont() : 0;
    const HGDIOBJ oldFont = font ? ui::SelectObject(dc, font) : 0;
    SIZE size;
    ui::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int32_t>(text.size()), &size);
    const int32_t w = size.cx, h = size.cy;
    const int32_t cx = (rect->left + rect->right) / 2, cy = (rect->top + rect->bottom) / 2;
    const int32_t d = h / 4;
    vqdraw::RoundRect(dc, cx - w / 2 - h / 2, cy - h / 2 - d, cx + w / 2 + h / 2, cy + h / 2 + d,
                      2 * d);
    const int32_t mode = ui::SetBkMode(dc, TRANSPARENT);
    const COLORREF colour = ui::SetTextColor(dc, 0xFF8000);
    RECT box = *rect;
    ui::DrawTextW(dc, text.c_str(), static_cast<int32_t>(text.size()), &box,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ui::SetTextColor(dc, colour);
    ui::SetBkMode(dc, mode);
    if (oldFont) ui::SelectObject(dc, oldFont);
    ui::SelectObject(dc, oldBrush);
    ui::SelectObject(dc, oldPen);
    ui::DeleteObject(pen);
    ui::DeleteObject(brush);
}
