#include "app/gui/widger/show/owner_draw.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sdk/vq_widget_kinds.h"

namespace ui = kestrola::ui;

namespace {

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = ui::CreateSolidBrush(colour);
    ui::FillRect(dc, &rect, brush);
    ui::DeleteObject(brush);
}

void Edge(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = ui::CreateSolidBrush(colour);
    ui::FrameRect(dc, &rect, brush);
    ui::DeleteObject(brush);
}

RECT Deflated(const RECT& rect, int32_t by) {
    return {rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

void Text(HDC dc, const char16_t* text, RECT rect, COLORREF colour, uint32_t format) {
    if (!text || !*text) return;
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, colour);
    ui::DrawTextW(dc, text, -1, &rect, format | DT_NOPREFIX);
}

int32_t TextHeight(HDC dc) {
    TEXTMETRICW metrics;
    if (!ui::GetTextMetricsW(dc, &metrics) || metrics.tmHeight <= 0) return 13;
    return metrics.tmHeight;
}

void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF colour) {
    HPEN pen = ui::CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = ui::SelectObject(dc, pen);
    ui::MoveToEx(dc, x0, y0, nullptr);
    ui::LineTo(dc, x1, y1);
    ui::SelectObject(dc, old);
    ui::DeleteObject(pen);
}

// Selects a font for the life of the object (none when the font is 0).
class FontScope {
public:
    FontScope(HDC dc, HFONT font) : dc_(dc), old_(font ? ui::SelectObject(dc, font) : 0) {}
    ~FontScope() {
        if (old_) ui::SelectObject(dc_, old_);
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

bool Enabled(HWND window) {
    return !window || ui::IsWindowEnabled(window);
}

// The picture a button carries, centred in the rectangle (pressed pictures move by one pixel).
void DrawPicture(HDC dc, HWND window, const RECT& rect, bool pressed) {
    if (!window) return;
    const auto bitmap =
        static_cast<HBITMAP>(ui::SendMessageW(window, BM_GETIMAGE, IMAGE_BITMAP, 0));
    SIZE size;
    if (!bitmap || !ui::GetBitmapSize(bitmap, &size)) return;
    HDC source = ui::CreateCompatibleDC(dc);
    HGDIOBJ old = ui::SelectObject(source, bitmap);
    const int32_t p = pressed ? 1 : 0;
    const int32_t x = (rect.left + rect.right) / 2 - size.cx / 2 + p;
    const int32_t y = (rect.top + rect.bottom) / 2 - size.cy / 2 + p;
    ui::BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
    ui::SelectObject(source, old);
    ui::DeleteDC(source);
}

}  // namespace

const char16_t* CVQOwnerDraw::WindowText(HWND window) {
    m_szText[0] = 0;
    if (window) ui::GetWindowTextW(window, m_szText, kTextChars);
    m_szText[kTextChars - 1] = 0;
    return m_szText;
}

void CVQOwnerDraw::DrawButton(const VQDrawTarget& t, int32_t, bool pressed, bool hot, COLORREF back,
                              COLORREF activeBack, COLORREF, uint32_t flags, uint32_t options) {
    const bool enabled = Enabled(t.window);
    Fill(t.dc, t.rect, (pressed || hot) && enabled ? activeBack : back);
    Edge(t.dc, t.rect, (options & VQWO_DEFAULT) ? VQC_LABEL : VQC_BUTTON_EDGE);
    RECT face = Deflated(t.rect, 3);
    if ((flags & (VQWF_HOT | VQWF_TREATMENT)) && enabled && hot) {
        Fill(t.dc, face, (flags & VQWF_TREATMENT) ? 0xCDFF6E : 0xFFC36E);
        face = Deflated(face, 2);
    } else {
        face = Deflated(face, 1);
    }
    if (pressed) face = {face.left + 1, face.top + 1, face.right + 1, face.bottom + 1};
    Text(t.dc, WindowText(t.window), face, enabled ? VQC_LABEL : VQC_DISABLED_TEXT,
         DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DrawPicture(t.dc, t.window, t.rect, pressed);
}

void CVQOwnerDraw::DrawStatic(const VQDrawTarget& t, COLORREF text, int32_t kind, COLORREF back,
                              uint32_t options) {
    Fill(t.dc, t.rect, back);
    uint32_t format = DT_VCENTER | DT_SINGLELINE;
    if (kind == VQW_KIND_SMALL_LABEL) format |= DT_CENTER;
    if ((options & VQWO_ALIGN_MASK) == VQWO_ALIGN_RIGHT) format |= DT_RIGHT;
    Text(t.dc, WindowText(t.window), t.rect, Enabled(t.window) ? text : VQC_DISABLED_TEXT, format);
    DrawPicture(t.dc, t.window, t.rect, false);
}

void CVQOwnerDraw::DrawCheckRadio(const VQDrawTarget& t, int32_t kind, bool checked, bool hot,
                                  COLORREF back, uint32_t) {
    Fill(t.dc, t.rect, back);
    const int32_t size = 13;
    const int32_t top = (t.rect.top + t.rect.bottom - size) / 2;
    const RECT box{t.rect.left + 1, top, t.rect.left + 1 + size, top + size};
    const COLORREF mark = Enabled(t.window) ? VQC_LABEL : VQC_DISABLED_TEXT;
    if (kind == VQW_KIND_RADIO) {
        HBRUSH face = ui::CreateSolidBrush(hot ? VQC_HIGHLIGHT : VQC_WHITE);
        HPEN pen = ui::CreatePen(PS_SOLID, 1, mark);
        HGDIOBJ oldBrush = ui::SelectObject(t.dc, face);
        HGDIOBJ oldPen = ui::SelectObject(t.dc, pen);
        ui::Ellipse(t.dc, box.left, box.top, box.right, box.bottom);
        if (checked) {
            ui::SelectObject(t.dc, ui::GetStockObject(BLACK_BRUSH));
            ui::Ellipse(t.dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
        }
        ui::SelectObject(t.dc, oldBrush);
        ui::SelectObject(t.dc, oldPen);
        ui::DeleteObject(face);
        ui::DeleteObject(pen);
    } else {
        Fill(t.dc, box, hot ? VQC_HIGHLIGHT : VQC_WHITE);
        Edge(t.dc, box, mark);
        if (checked) {
            Line(t.dc, box.left + 3, box.top + 6, box.left + 5, box.top + 9, 0x000000);
            Line(t.dc, box.left + 5, box.top + 9, box.left + 10, box.top + 3, 0x000000);
        }
    }
    RECT label{box.right + 5, t.rect.top, t.rect.right, t.rect.bottom};
    Text(t.dc, WindowText(t.window), label, mark, DT_VCENTER | DT_SINGLELINE | DT_LEFT);
}

void CVQOwnerDraw::DrawImageButton(const VQDrawTarget& t, int32_t kind, bool pressed, bool hot,
                                   COLORREF back, COLORREF activeBack, uint32_t flags) {
    const bool enabled = Enabled(t.window);
    Fill(t.dc, t.rect, (pressed || hot) && enabled ? activeBack : back);
    if (kind != VQW_KIND_IMAGE && !(flags & VQWF_COMPACT))
        Edge(t.dc, t.rect, pressed ? VQC_LABEL : VQC_BUTTON_EDGE);
    DrawPicture(t.dc, t.window, t.rect, pressed);
}

void CVQOwnerDraw::DrawDataButton(const VQDrawTarget& t, COLORREF colour, bool pressed, bool hot,
                                  COLORREF back) {
    m_DataButtonBack = back;
    Fill(t.dc, t.rect, hot ? VQC_HIGHLIGHT : back);
    const RECT bullet = Deflated(t.rect, pressed ? 4 : 3);
    HBRUSH brush = ui::CreateSolidBrush(colour ? colour : VQC_LABEL);
    HGDIOBJ oldBrush = ui::SelectObject(t.dc, brush);
    HGDIOBJ oldPen = ui::SelectObject(t.dc, ui::GetStockObject(NULL_PEN));
    ui::Ellipse(t.dc, bullet.left, bullet.top, bullet.right, bullet.bottom);
    ui::SelectObject(t.dc, oldBrush);
    ui::SelectObject(t.dc, oldPen);
    ui::DeleteObject(brush);
}

void CVQOwnerDraw::DrawMenuEntry(const VQDrawTarget& t, int32_t kind, bool pressed, bool hot,
                                 COLORREF back, COLORREF activeBack, COLORREF text,
                                 COLORREF hotText, int32_t secondChildX, bool checked) {
    const bool lit = (pressed || hot) && Enabled(t.window);
    Fill(t.dc, t.rect, lit ? VQC_TITLE_BAND : back);
    if (lit) Edge(t.dc, t.rect, activeBack);
    RECT label{t.rect.left + TextHeight(t.dc) / 2 + 2, t.rect.top, t.rect.right, t.rect.bottom};
    if (kind == VQW_KIND_CHECK_ENTRY || kind == VQW_KIND_RADIO_ENTRY) {
        const int32_t mid = (t.rect.top + t.rect.bottom) / 2;
        if (checked) Fill(t.dc, {t.rect.left + 3, mid - 3, t.rect.left + 9, mid + 3}, hotText);
        label.left = t.rect.left + 14;
    }
    Text(t.dc, WindowText(t.window), label, lit ? VQC_LABEL : text,
         DT_VCENTER | DT_SINGLELINE | DT_LEFT);
    if (secondChildX > 4)
        Line(t.dc, secondChildX - 3, t.rect.top, secondChildX - 3, t.rect.bottom, VQC_EDGE);
}

void CVQOwnerDraw::DrawLink(const VQDrawTarget& t, bool pressed, bool hot, COLORREF back,
                            COLORREF text, COLORREF hotText, COLORREF pressedText, HFONT font) {
    Fill(t.dc, t.rect, back);
    FontScope scope(t.dc, font);
    const COLORREF colour = pressed ? pressedText : hot ? hotText : text;
    Text(t.dc, WindowText(t.window), t.rect, colour, DT_VCENTER | DT_SINGLELINE | DT_LEFT);
}

void CVQOwnerDraw::DrawSeparator(const VQDrawTarget& t, COLORREF back, COLORREF text, HFONT font,
                                 bool fill) {
    FontScope scope(t.dc, font);
    if (fill) Fill(t.dc, t.rect, back);
    const char16_t* title = WindowText(t.window);
    const int32_t length = static_cast<int32_t>(std::char_traits<char16_t>::length(title));
    SIZE extent{0, 0};
    if (length > 0) ui::GetTextExtentPoint32W(t.dc, title, std::min(length, 39), &extent);
    const int32_t middle = (t.rect.top + t.rect.bottom) / 2;
    if (length > 0) {
        m_szText[39] = 0;
        RECT band{t.rect.left, middle - extent.cy / 2, t.rect.right, middle + extent.cy / 2 + 1};
        Text(t.dc, title, band, text, DT_SINGLELINE | DT_LEFT);
    }
    const int32_t width = t.rect.right - t.rect.left;
    const int32_t height = t.rect.bottom - t.rect.top;
    if (width > height) {
        Line(t.dc, t.rect.left + extent.cx, middle, t.rect.right, middle, VQC_EDGE);
    } else {
        const int32_t x = (t.rect.left + t.rect.right) / 2;
        Line(t.dc, x, t.rect.top, x, t.rect.bottom, VQC_EDGE);
    }
}

int32_t CVQOwnerDraw::DrawFrame(const VQDrawTarget& t, COLORREF back, COLORREF panel,
                                HFONT titleFont, uint32_t flags, HFONT normalFont,
                                COLORREF titleColour, bool tabFrame, RECT* titleRect) {
    Fill(t.dc, t.rect, back);
    const char16_t* title = WindowText(t.window);
    m_szText[79] = 0;
    const int32_t length = static_cast<int32_t>(std::char_traits<char16_t>::length(title));
    if (flags & VQWF_COMPACT) {
        FontScope scope(t.dc, normalFont);
        const int32_t h = TextHeight(t.dc);
        const int32_t edge = std::max(h * 4 / 3, 23);
        const VQDrawTarget line{
            t.window, t.dc, {t.rect.left + edge, t.rect.top, t.rect.right, t.rect.top + edge}};
        DrawSeparator(line, back, titleColour, 0, true);
        return 0;
    }
    FontScope scope(t.dc, titleFont);
    const int32_t h = TextHeight(t.dc);
    Fill(t.dc, t.rect, panel);
    const int32_t band = std::max(h * 4 / 3, 16) + 2;
    if (titleRect) *titleRect = {t.rect.left, t.rect.top, t.rect.right, t.rect.top + band};
    if (length >= 1)
        Fill(t.dc, {t.rect.left, t.rect.top, t.rect.right, t.rect.top + band}, VQC_TITLE_BAND);
    int32_t extent = 0;
    if (length >= 2) {
        const int32_t x = tabFrame ? std::max(h * 4 / 3, 25) : std::max(h, 7);
        if (tabFrame) m_nFrameTitleOffset = x;
        SIZE size{0, 0};
        ui::GetTextExtentPoint32W(t.dc, title, length, &size);
        const int32_t y = band / 2 - h / 2 - 1;
        RECT place{t.rect.left + x, t.rect.top + y, t.rect.right - h, t.rect.top + y + h + 1};
        Text(t.dc, title, place, titleRect ? 0xC4C4C4 : titleColour, DT_SINGLELINE | DT_LEFT);
        extent = x * 65536 + x + size.cx;
    }
    Edge(t.dc, t.rect, VQC_EDGE);
    return extent;
}

void CVQOwnerDraw::DrawInsetBox(const VQDrawTarget& t, COLORREF colour) {
    Fill(t.dc, {t.rect.left, t.rect.top, t.rect.right - 1, t.rect.bottom - 1}, 0x808080);
    Fill(t.dc, {t.rect.left + 1, t.rect.top + 1, t.rect.right - 1, t.rect.bottom - 1}, colour);
}

void CVQOwnerDraw::DrawLabelText(const VQDrawTarget& t, int32_t indent, uint32_t format,
                                 bool multiLine, COLORREF colour) {
    constexpr int32_t kIndentPixels = 19;
    constexpr size_t kMeasuredChars = 1024;
    RECT place = t.rect;
    place.left += indent * kIndentPixels;
    const char16_t* text = WindowText(t.window);
    if (!multiLine) {
        Text(t.dc, text, place, colour, format | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
        return;
    }
    // Several lines: the block of lines is centred, each line measured on its own.
    const std::u16string_view all(text);
    const std::u16string_view measured = all.substr(0, std::min(all.size(), kMeasuredChars));
    int32_t sum = 0;
    for (size_t start = 0; start <= measured.size();) {
        size_t end = measured.find(u'\n', start);
        if (end == std::u16string_view::npos) end = measured.size();
        const std::u16string_view line = measured.substr(start, end - start);
        SIZE size{0, 0};
        ui::GetTextExtentPoint32W(t.dc, line.empty() ? u"A" : line.data(),
                                  line.empty() ? 1 : static_cast<int32_t>(line.size()), &size);
        sum += size.cy;
        start = end + 1;
    }
    place.top += (place.bottom - place.top - sum) / 2;
    Text(t.dc, text, place, colour, format | DT_VCENTER);
}

void CVQOwnerDraw::DrawColourItem(const DRAWITEMSTRUCT& item, COLORREF colour,
                                  const char16_t* text) {
    Fill(item.hDC, item.rcItem, VQC_WHITE);
    const RECT swatch = Deflated(item.rcItem, 3);
    const bool dropped =
        item.hwndItem && ui::SendMessageW(item.hwndItem, CB_GETDROPPEDSTATE, 0, 0) != 0;
    const bool realItem = dropped && item.itemID != 0xFFFFFFFFu;
    const auto data = static_cast<int32_t>(item.itemData);
    if (realItem && data == -1) {
        ui::SetBkMode(item.hDC, OPAQUE);
        ui::SetBkColor(item.hDC, VQC_WHITE);
        ui::SetTextColor(item.hDC, 0x9B3737);
        ui::TextOutW(item.hDC, item.rcItem.left + 3, item.rcItem.top - 2, text,
                     static_cast<int32_t>(std::char_traits<char16_t>::length(text)));
        return;
    }
    COLORREF shown = realItem ? static_cast<COLORREF>(item.itemData) : colour;
    if (item.itemState & ODS_DISABLED) shown = 0xBFBFBF;
    shown &= 0x00FFFFFF;
    Fill(item.hDC, swatch, shown);
    if (GetRValue(shown) > 200 && GetGValue(shown) > 200 && GetBValue(shown) > 200)
        Edge(item.hDC, swatch, 0x000000);
    if (item.itemState & ODS_SELECTED) Edge(item.hDC, Deflated(item.rcItem, 1), 0x000000);
}
