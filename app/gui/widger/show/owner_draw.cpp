/*
 * Paints the owner-drawn widgets with GDI calls, leaving backgrounds and faces to the skin
 * wherever it can draw them. A typical paint sets the DC's background colour, has the skin draw or
 * fill the element, and then adds the caption or the picture and, on some widgets, a badge on top.
 * The widget record found through the window supplies flags and the widget's own colours; without
 * a record the defaults given by the caller apply. Window texts pass through one shared member
 * buffer, which later steps lengthen, cut or break into lines in place. Some steps read back
 * pixels that earlier ones painted, so the order of drawing matters.
 */
#include "app/gui/widger/show/owner_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/widget_table.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_widget_kinds.h"

namespace ui = kestrola::ui;

namespace {

constexpr COLORREF kNear = 0x010101;  // text black that is never taken for a key colour
constexpr COLORREF kDisabled = 0xB4B4B4;
constexpr COLORREF kDisabledFlat = 0xC4C4C4;
constexpr COLORREF kFrameGold = 0xFFD632;
constexpr COLORREF kFrameInner = 0x39CECD;
constexpr COLORREF kMenuHotBack = 0xC66932;
constexpr COLORREF kWindowColour = 0xFFFFFF;     // COLOR_WINDOW
constexpr COLORREF kHighlightColour = 0xFFFFFF;  // COLOR_BTNHIGHLIGHT
constexpr int32_t kMeasuredChars = 1024;
constexpr int32_t kBoxSize = 15;
// The box of a check or radio button covers the pixels from left + 1 up to left + 16, so an indent
// of one step (19) leaves three pixels between box and text.
constexpr int32_t kIndentPixels = 19;

// Fill: the background colour set, then painted opaque over the rectangle.
void Fill(HDC dc, const RECT& rect, COLORREF colour) {
    // The colour stays set in the DC after the call. DrawCommandBadge needs that: its opaque
    // letter is drawn on the background colour left here.
    ui::SetBkColor(dc, colour);
    HBRUSH brush = ui::CreateSolidBrush(colour);
    ui::FillRect(dc, &rect, brush);
    ui::DeleteObject(brush);
}

// Nothing is clamped: a rectangle 4 wide deflated by 3 comes out with its left edge beyond its
// right one.
RECT Deflated(const RECT& rect, int32_t by) {
    return {rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

int32_t TextHeight(HDC dc) {
    TEXTMETRICW metrics;
    // The fallback of 13 keeps the result positive, as callers derive title bands and indents from
    // it.
    if (!ui::GetTextMetricsW(dc, &metrics) || metrics.tmHeight <= 0) return 13;
    return metrics.tmHeight;
}

int32_t Length(const char16_t* text) {
    return static_cast<int32_t>(std::char_traits<char16_t>::length(text));
}

// The summed heights of the lines of text (at most kMeasuredChars characters looked at).
int32_t LinesHeight(HDC dc, const char16_t* text) {
    const std::u16string_view all(text);
    // The view is cut without copying, so line.data() below points into the caller's text and is
    // not terminated at the line's end; the length must go with it.
    const std::u16string_view measured =
        all.substr(0, std::min<size_t>(all.size(), kMeasuredChars));
    int32_t sum = 0;
    // The test is <= so that a text ending in a line break counts its empty last line: "a\n" has
    // size 2, and the second round starts at 2. An empty text counts as one line for the same
    // reason.
    for (size_t start = 0; start <= measured.size();) {
        size_t end = measured.find(u'\n', start);
        if (end == std::u16string_view::npos) end = measured.size();
        const std::u16string_view line = measured.substr(start, end - start);
        SIZE size{0, 0};
        // An empty line is measured as the letter A, so it adds a full line height to the sum.
        ui::GetTextExtentPoint32W(dc, line.empty() ? u"A" : line.data(),
                                  line.empty() ? 1 : static_cast<int32_t>(line.size()), &size);
        sum += size.cy;
        start = end + 1;
    }
    return sum;
}

// Selects a font for the life of the object (none when the font is 0).
class FontScope {
public:
    FontScope(HDC dc, HFONT font) : dc_(dc), old_(font ? ui::SelectObject(dc, font) : 0) {}
    // The font itself stays the caller's: it is taken out of the DC but not deleted. With a font
    // of 0 nothing was selected and nothing is put back.
    ~FontScope() {
        if (old_) ui::SelectObject(dc_, old_);
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A one-pixel solid pen and a brush, selected for the life of the object. A null brush colour
// selects the stock null brush, so shapes are drawn as outlines and what lies inside them stays as
// it was.
class PenBrush {
public:
    PenBrush(HDC dc, COLORREF pen, const COLORREF* brush)
        : dc_(dc),
          pen_(ui::CreatePen(PS_SOLID, 1, pen)),
          brush_(brush ? ui::CreateSolidBrush(*brush) : 0),
          oldPen_(ui::SelectObject(dc, pen_)),
          oldBrush_(ui::SelectObject(dc, brush_ ? brush_ : ui::GetStockObject(NULL_BRUSH))) {}
    ~PenBrush() {
        // The old objects go back first, because GDI objects must not be deleted while they are
        // selected into a DC. The stock brush is not deleted: brush_ is 0 in that case.
        ui::SelectObject(dc_, oldPen_);
        ui::SelectObject(dc_, oldBrush_);
        ui::DeleteObject(pen_);
        if (brush_) ui::DeleteObject(brush_);
    }
    PenBrush(const PenBrush&) = delete;
    PenBrush& operator=(const PenBrush&) = delete;

private:
    // The members are initialised in this order, so pen_ and brush_ must stay declared before
    // oldPen_ and oldBrush_, whose initialisers select them.
    HDC dc_;
    HPEN pen_;
    HBRUSH brush_;
    HGDIOBJ oldPen_;
    HGDIOBJ oldBrush_;
};

// Drawing without a window counts as enabled, so it gets the normal colours.
bool Enabled(HWND window) {
    return !window || ui::IsWindowEnabled(window);
}

bool IsGrey(COLORREF c) {
    return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c);
}

// The lifted grey of a disabled picture's coloured pixel.
COLORREF LiftedGrey(COLORREF c) {
    // The mean is moved halfway to white: pure red (255, 0, 0) has the mean 85 and becomes 85 +
    // 170 / 2 = 170. The darkest result is 127, so disabled pictures look pale.
    const int32_t m = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
    const int32_t g = m + (255 - m) / 2;
    return RGB(g, g, g);
}

// All three parts must be above 240; 0xF0F0F0, with 240 in each, does not count.
bool NearWhite(COLORREF c) {
    return GetRValue(c) > 240 && GetGValue(c) > 240 && GetBValue(c) > 240;
}

// The extent of a one-line caption as it is drawn: its mnemonic marks take no room.
SIZE CaptionExtent(HDC dc, const char16_t* text, int32_t length) {
    // DT_CALCRECT computes the box without drawing. DT_NOPREFIX is left out on purpose of the
    // measure: "&File" is as wide as "File", matching the DrawTextW calls that use this extent.
    RECT box{0, 0, 0, 0};
    ui::DrawTextW(dc, text, length, &box, DT_SINGLELINE | DT_LEFT | DT_CALCRECT);
    return {box.right - box.left, box.bottom - box.top};
}

}  // namespace

// Texts wrap at word boundaries in widgets the layout gave a fixed width
// (VQWS_FIXED_WIDTH), so a long label grows downwards instead of being cut.

const char16_t* CVQOwnerDraw::WindowText(HWND window) {
    // The result points into m_szText and holds until the next call, which overwrites it. Callers
    // use this: they append arrows or cut the text by writing to the buffer after the call. A null
    // window gives an empty text.
    m_szText[0] = 0;
    if (window) ui::GetWindowTextW(window, m_szText, kTextChars);
    m_szText[kTextChars - 1] = 0;
    return m_szText;
}

// A window without a widget gives index 0 here, while RecordOf gives null for it; use RecordOf
// where "no widget" must be told apart.
int32_t CVQOwnerDraw::WidgetOf(HWND window) const {
    const CVQWidgetTable* table = m_pSkin->Table();
    if (!table || !window) return 0;
    return std::max(table->WidgetOfWindow(window), 0);
}

// The pointer goes straight into the table, so a write through it changes the live widget, as
// DrawButton does for a moment.
const CVQWid* CVQOwnerDraw::RecordOf(HWND window) const {
    const CVQWidgetTable* table = m_pSkin->Table();
    if (!table || !window) return nullptr;
    const int32_t index = table->WidgetOfWindow(window);
    return index >= 0 ? &table->Wid(index) : nullptr;
}

bool CVQOwnerDraw::DrawOrFill(const VQDrawTarget& t, const RECT& rect, int32_t element,
                              int32_t faceHeight, int32_t rounded, int32_t radius) {
    // Adds the widget index to the skin's call. The paint methods set the DC's background colour
    // before they come here.
    return m_pSkin->DrawOrFill(t.window, t.dc, rect, WidgetOf(t.window), element, faceHeight,
                               rounded, radius);
}

void CVQOwnerDraw::SchemeText(HWND window, HDC dc, int32_t element, int32_t which) {
    // Works on the DC's text colour, so callers set their own default first and call this
    // afterwards; a SetTextColor after it would undo the scheme's choice.
    m_pSkin->SchemeColour(dc, WidgetOf(window), element, which);
}

bool CVQOwnerDraw::Flat() const {
    return (m_pSkin->Settings().nSkinMode & VQSKIN_FLAT) != 0;
}

void CVQOwnerDraw::DrawPushFrame(HWND window, HDC dc, const RECT& rect, bool pressed, bool hot,
                                 int32_t, uint32_t) {
    // No theme library here: the classic frame with its state flags.
    uint32_t state = DFCS_BUTTONPUSH;
    // One state at most is added: disabled wins over pressed, and pressed over hot.
    if (!Enabled(window))
        state |= DFCS_INACTIVE;
    else if (pressed)
        state |= DFCS_PUSHED;
    else if (hot)
        state |= DFCS_HOT;
    ui::DrawPushButtonFrame(dc, &rect, state);
}

void CVQOwnerDraw::DrawCommandBadge(int32_t widget, HDC dc, const RECT& rect, bool hot,
                                    uint32_t flags, int32_t radius, bool round) {
    (void)widget;
    // The badge needs all three: one of the thread bits on the widget, the cursor over it, and the
    // setting switched on.
    if (!(flags & VQWF_THREAD_BITS) || !hot || !m_pSkin->Settings().bAppFlag8) return;
    // The round clip keeps the filled rectangle from painting over the corners of a rounded
    // button.
    if (round) {
        const RECT clip{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
        ui::SelectClipRoundRect(dc, &clip, radius);
    }
    Fill(dc, rect, 0xC8FFFF);
    ui::SetTextColor(dc, 0x2191FF);
    // Opaque, so the letter's cell takes the background colour that Fill has just set.
    ui::SetBkMode(dc, OPAQUE);
    RECT place = rect;
    ui::DrawTextW(dc, u"M", 1, &place, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ui::SetBkMode(dc, TRANSPARENT);
    // The clip must go again, or whatever is drawn into this DC next would be cut to the badge's
    // shape.
    if (round) ui::SelectClipRect(dc, nullptr);
}

// Appends the arrows to the window text, breaks it into lines when asked, and draws it. Both
// changes are made in the shared buffer, so after the call m_szText holds the altered text and not
// the window's own.
void CVQOwnerDraw::DrawWindowText(uint32_t display, HDC dc, HWND window, RECT rect, int32_t indent,
                                  uint32_t format, bool multiLine, bool wrap) {
    char16_t* text = const_cast<char16_t*>(WindowText(window));
    int32_t length = Length(text);
    // WindowText leaves at most kTextChars - 1 characters. Two arrows bring that to kTextChars +
    // 1, and the terminator then lies at index kTextChars + 1, so the buffer needs room for
    // kTextChars + 2.
    if (display & kDisplayUpArrow) text[length++] = u'\u25B2';
    if (display & kDisplayDownArrow && length < kTextChars + 1) text[length++] = u'\u25BC';
    text[length] = 0;
    rect.left += indent * kIndentPixels;
    if (wrap && length > 0) {
        // Break at the last blank that keeps a line inside the rectangle; a
        // single word wider than the line breaks at its end, never inside it.
        const int32_t width = rect.right - rect.left;
        int32_t lineStart = 0, lastBlank = -1;
        // Measures at each blank and at the last character. With room for ten equal characters,
        // "alpha beta gamma" fits up to the blank at 10 and is too wide at its end, so the blank
        // at 10 becomes a line break and "gamma" is measured anew from 11.
        for (int32_t i = 0; i < length; ++i) {
            const bool blank = text[i] == u' ';
            // A break already in the text starts a fresh line, and a blank before it can no longer
            // be used for wrapping.
            if (text[i] == u'\n') {
                lineStart = i + 1;
                lastBlank = -1;
                continue;
            }
            if (!blank && i != length - 1) continue;
            SIZE size{0, 0};
            // The blank that ends a word is left out of the measure, so a word that just fits is
            // not wrapped because of it; the last character is counted in.
            const int32_t end = blank ? i : i + 1;
            ui::GetTextExtentPoint32W(dc, text + lineStart, end - lineStart, &size);
            if (size.cx > width) {
                if (lastBlank >= 0) {
                    text[lastBlank] = u'\n';
                    lineStart = lastBlank + 1;
                    // Goes back to the new break, so that the words after it are measured again
                    // from the new line start. Each break uses up one blank, which makes the loop
                    // end.
                    i = lastBlank;
                    lastBlank = -1;
                    // Without this the text would take the single-line path below, where line
                    // breaks do not break.
                    multiLine = true;
                    continue;
                }
                // The line holds a single word that is too wide: it breaks at the blank after that
                // word. If the word ends the text there is nothing to break, and it runs past the
                // edge.
                if (blank && i != length - 1) {
                    text[i] = u'\n';
                    lineStart = i + 1;
                    multiLine = true;
                    continue;
                }
            }
            if (blank) lastBlank = i;
        }
    }
    // A single line is cut with an ellipsis when it is too long, and DT_VCENTER can centre it.
    if (!multiLine) {
        ui::DrawTextW(dc, text, -1, &rect, format | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
        return;
    }
    // DT_VCENTER works for single lines only, so the block is centred by hand: two lines of 16 in
    // a height of 60 move the top down by (60 - 32) / 2 = 14.
    rect.top += (rect.bottom - rect.top - LinesHeight(dc, text)) / 2;
    ui::DrawTextW(dc, text, -1, &rect, format | DT_VCENTER);
}

void CVQOwnerDraw::DrawLabelText(const VQDrawTarget& t, int32_t indent, uint32_t format,
                                 bool multiLine, COLORREF colour) {
    ui::SetTextColor(t.dc, colour);
    const CVQWid* w = RecordOf(t.window);
    // The scheme's label colour is for enabled widgets with no text colour of their own; the
    // others keep the colour passed in.
    if (w && !w->m_nTextColour && Enabled(t.window)) SchemeText(t.window, t.dc, 7, 0);
    ui::SetBkMode(t.dc, TRANSPARENT);
    DrawWindowText(w ? w->m_nDisplayFlags : 0, t.dc, t.window, t.rect, indent, format, multiLine,
                   w && (w->m_nState & VQWS_FIXED_WIDTH));
}

// Paints from the outside in: background, push frame, an optional coloured ring, the face, the
// caption and last the badge, each step covering part of the one before.
void CVQOwnerDraw::DrawButton(const VQDrawTarget& t, int32_t, bool pressed, bool hot, COLORREF back,
                              COLORREF activeBack, COLORREF, uint32_t flags, uint32_t options) {
    const VQLookSettings& look = m_pSkin->Settings();
    const bool enabled = Enabled(t.window);
    const bool flat = Flat();
    // The treatment look is dropped here once, so the tests below and the badge see the same
    // flags.
    if (!look.bInfoModeBit2) flags &= ~VQWF_TREATMENT;
    CVQWid* w = const_cast<CVQWid*>(RecordOf(t.window));
    // A widget's own background replaces both the resting and the active colour, so such a button
    // does not change its outer colour when hovered or pressed.
    const int32_t own = w ? w->m_nBackColour : 0;
    if (own) back = activeBack = static_cast<COLORREF>(own);
    ui::SetBkColor(t.dc, (pressed || hot) && enabled ? activeBack : back);
    DrawOrFill(t, t.rect, 0);
    // The record is changed in place while the skin draws. It is restored at the end, so no return
    // may be added in between, or the widget would lose its colour.
    if (w) w->m_nBackColour = 0;  // the face below comes from the colour scheme
    if (!flat) DrawPushFrame(t.window, t.dc, t.rect, pressed, hot, 1, options);
    RECT face = Deflated(t.rect, 3);
    // A hot button with one of these flags gets a coloured ring two pixels wide, made by filling
    // the area and deflating it; other buttons keep one pixel of the frame's face. The face thus
    // starts 5 or 4 pixels in from the edge.
    if ((flags & (VQWF_HOT | VQWF_TREATMENT)) && enabled && hot) {
        Fill(t.dc, face, (flags & VQWF_TREATMENT) ? 0xCDFF6E : 0xFFC36E);
        face = Deflated(face, 2);
    } else {
        face = Deflated(face, 1);
    }
    const int32_t height = t.rect.bottom - t.rect.top;
    ui::SetBkColor(t.dc, VQC_WHITE);
    // The height passed is that of the whole button and not of the smaller face.
    m_pSkin->DrawOrFill(t.window, t.dc, face, WidgetOf(t.window), pressed ? 6 : 4, height, 1);
    if (!enabled) {
        ui::SetTextColor(t.dc, flat ? kDisabledFlat : kDisabled);
    } else {
        ui::SetTextColor(t.dc, kNear);
        SchemeText(t.window, t.dc, 5, 0);
    }
    ui::SetBkMode(t.dc, TRANSPARENT);
    RECT text = face;
    // Outside the flat look the caption of a pressed button moves one pixel right and down with
    // the face.
    if (!flat && pressed) text = {text.left + 1, text.top + 1, text.right + 1, text.bottom + 1};
    const char16_t* label = WindowText(t.window);
    int32_t length = Length(label);
    const uint32_t display = w ? w->m_nDisplayFlags : 0;
    // The arrows go into the buffer that label points to, so from here on the drawing uses
    // m_szText with its new terminator.
    if (display & kDisplayUpArrow) m_szText[length++] = u'\u25B2';
    if (display & kDisplayDownArrow) m_szText[length++] = u'\u25BC';
    m_szText[length] = 0;
    // A caption's "&" underlines the next character and "&&" is one ampersand,
    // as in Win32: every caption below is drawn so.
    if (w && (w->m_nState & VQWS_MULTI_LINE)) {
        // Several lines are centred by hand, because DT_VCENTER has no effect without
        // DT_SINGLELINE.
        text.top += (text.bottom - text.top - LinesHeight(t.dc, m_szText)) / 2;
        ui::DrawTextW(t.dc, m_szText, -1, &text, DT_CENTER | DT_VCENTER);
    } else {
        ui::DrawTextW(t.dc, m_szText, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    // The badge covers the whole button in the flat look and the inner face otherwise. Its corner
    // radius is four fifths of the height: 20 for a button 25 high.
    DrawCommandBadge(WidgetOf(t.window), t.dc, flat ? t.rect : face, hot, flags, height * 4 / 5,
                     flat);
    // Puts back the widget's own colour, which was set to 0 for the face.
    if (w) w->m_nBackColour = own;
}

void CVQOwnerDraw::DrawStatic(const VQDrawTarget& t, COLORREF text, int32_t kind, COLORREF back,
                              uint32_t options) {
    const bool enabled = Enabled(t.window);
    ui::SetBkColor(t.dc, back);
    DrawOrFill(t, t.rect, 0);
    uint32_t format = 0;
    if (kind == VQW_KIND_SMALL_LABEL) format |= DT_CENTER;
    if ((options & VQWO_ALIGN_MASK) == VQWO_ALIGN_RIGHT) format |= DT_RIGHT;
    const CVQWid* w = RecordOf(t.window);
    const bool multi = w && (w->m_nState & VQWS_MULTI_LINE);
    // A widget's own text colour counts while it is enabled; a disabled one goes on to
    // DrawLabelText with the disabled grey.
    if (enabled && w && w->m_nTextColour) {
        ui::SetTextColor(t.dc, static_cast<COLORREF>(w->m_nTextColour));
        ui::SetBkMode(t.dc, TRANSPARENT);
        DrawWindowText(w->m_nDisplayFlags, t.dc, t.window, t.rect, 0, format, multi,
                       (w->m_nState & VQWS_FIXED_WIDTH) != 0);
        return;
    }
    DrawLabelText(t, 0, format, multi, enabled ? text : kDisabled);
}

void CVQOwnerDraw::DrawCheckRadio(const VQDrawTarget& t, int32_t kind, bool checked, bool hot,
                                  COLORREF back, uint32_t) {
    const bool enabled = Enabled(t.window);
    ui::SetBkColor(t.dc, back);
    DrawOrFill(t, t.rect, 0);
    // Centres the box in the height: in a rectangle from 0 to 21 it lies from 3 to 18.
    const int32_t top = t.rect.top + (t.rect.bottom - t.rect.top - kBoxSize) / 2;
    const RECT box{t.rect.left + 1, top, t.rect.left + 1 + kBoxSize, top + kBoxSize};
    const CVQWid* w = RecordOf(t.window);
    const bool ownText = w && w->m_nTextColour;
    COLORREF text = 0x968045, outline = hot ? 0x0FFF37 : 0x0FFFFF;
    COLORREF fill = checked ? 0x371C37 : 0xFFEECD;
    // An own text colour also changes the outline and fill presets, but not those of a disabled
    // widget.
    if (enabled && ownText) {
        text = static_cast<COLORREF>(w->m_nTextColour);
        outline = 0x6B280C;
        fill = 0xFFFF00;
    }
    if (enabled) {
        const int32_t widget = WidgetOf(t.window);
        // With a DC of 0 the colour comes back through the pointer. The variables already hold the
        // presets, which are used unless the scheme writes others.
        m_pSkin->SchemeColour(0, widget, 10, hot ? 1 : 0, &outline);
        m_pSkin->SchemeColour(0, widget, 9, checked ? 1 : 0, &fill);
    } else {
        outline = text = kDisabled;
        fill = checked ? 0xB0B0B0 : 0xD7D7D7;
    }
    {
        // An unchecked box is drawn as an outline, and its fill colour is not used. The block ends
        // the life of the pen and brush before the text is drawn.
        PenBrush tools(t.dc, outline, checked ? &fill : nullptr);
        if (kind == VQW_KIND_RADIO)
            ui::Ellipse(t.dc, box.left, box.top, box.right, box.bottom);
        else
            ui::RoundRect(t.dc, box.left, box.top, box.right, box.bottom, 5, 5);
    }
    ui::SetTextColor(t.dc, text);
    if (!ownText && enabled) SchemeText(t.window, t.dc, 7, 0);
    ui::SetBkMode(t.dc, TRANSPARENT);
    // An indent of one step puts the text to the right of the box.
    DrawWindowText(w ? w->m_nDisplayFlags : 0, t.dc, t.window, t.rect, 1, DT_LEFT,
                   w && (w->m_nState & VQWS_MULTI_LINE), w && (w->m_nState & VQWS_FIXED_WIDTH));
}

bool CVQOwnerDraw::SplitCornerHit(const RECT& rect, int32_t x, int32_t y, int32_t cornerExtra) {
    // The corner is the triangle at the top right where x - y reaches the limit. For a rectangle
    // from 0 to 100 and an extra of 5 the width is 25 and the limit 75: the point (80, 3) gives 77
    // and hits, (80, 10) gives 70 and does not. Points count from a top edge at 0, as in client
    // coordinates.
    const int32_t w = (rect.right - rect.left) / 5 + cornerExtra;
    return x - y >= rect.right - w;
}

// Decides what is pressed, draws the rings and the face, then the picture, the split corner and
// the badge. The later parts lie on top of the earlier ones, and the split corner copies pixels
// already painted.
void CVQOwnerDraw::DrawImageButton(const VQDrawTarget& t, int32_t kind, bool pressed, bool hot,
                                   COLORREF, COLORREF activeBack, uint32_t flags) {
    const VQLookSettings& look = m_pSkin->Settings();
    const bool rounded = look.nSkin && (look.nSkinMode & VQSKIN_ROUNDED);
    const bool enabled = Enabled(t.window);
    const CVQWid* w = RecordOf(t.window);
    const uint32_t display = w ? w->m_nDisplayFlags : 0;
    const uint32_t extra = w ? w->m_nExtraFlags : 0;
    // Keeps the hover state for the picture apart from that of the face: a colourised button shows
    // no pressed or hot face, but its picture still reacts to the cursor. A flat one shows
    // neither.
    bool pictureHot = hot;
    if (display & kDisplayFlat) pressed = hot = pictureHot = false;
    if (display & kDisplayColourise) pressed = hot = false;
    bool facePressed = pressed, cornerPressed = false;
    // A pressed split button is pressed either in its corner or on its face, not in both; the
    // cursor position decides.
    if ((flags & VQWF_SPLIT) && pressed) {
        POINT p = look.cursor;
        // The cursor in the settings is in screen coordinates and the rectangle in client ones, so
        // it is converted before the test.
        if (t.window) ui::ScreenToClient(t.window, &p);
        // The same formula as the corner width in DrawSplitCorner, so that the hit area follows
        // the corner drawn; change both together.
        const int32_t more = rounded ? look.nSkinRadius / 2 + 1 : 5;
        cornerPressed = SplitCornerHit(t.rect, p.x, p.y, more);
        facePressed = !cornerPressed;
    }
    HBITMAP bitmap = 0;
    SIZE size{0, 0};
    if (t.window) {
        // The bitmap belongs to the control and is not deleted here. Without one the button is
        // drawn with no picture; one whose size cannot be read ends the drawing before anything is
        // painted.
        bitmap = static_cast<HBITMAP>(ui::SendMessageW(t.window, BM_GETIMAGE, IMAGE_BITMAP, 0));
        if (bitmap && !ui::GetBitmapSize(bitmap, &size)) return;
    }
    const int32_t widget = WidgetOf(t.window);
    COLORREF frame = enabled ? kFrameGold : kDisabled;
    // A "Group" button keeps square corners under a skin.
    const bool group = look.nSkin && w && w->m_nNameKey == static_cast<int32_t>(GetHash("Group"));
    const int32_t radius = group ? 1 : look.nSkinRadius;
    RECT r = t.rect;
    int32_t shift = 0;
    COLORREF schemePressed = 0;
    // Asked for its result: when the scheme has a colour for the pressed state, the two rings
    // below are not drawn.
    const bool schemeFrame = m_pSkin->SchemeColour(0, widget, 1, 0, &schemePressed);
    // Pressed but not hovered: two rings of one pixel each, the frame colour outside and the inner
    // colour within. The shift of -1 cancels the pressed offset below, so the picture stays in its
    // place.
    if (facePressed && !hot && kind != VQW_KIND_IMAGE && !schemeFrame) {
        Fill(t.dc, r, frame);
        r = Deflated(r, 1);
        Fill(t.dc, r, enabled ? kFrameInner : kDisabled);
        r = Deflated(r, 1);
        shift = -1;
        frame = kFrameInner;
    }
    const bool small = (flags & VQWF_COMPACT) != 0;
    // On a compact button this colour remains visible as a ring, since the inside is painted white
    // again below.
    const COLORREF highlight = small ? (facePressed ? VQC_WHITE : frame) : activeBack;
    ui::SetBkColor(t.dc, (facePressed || hot) && enabled ? highlight : VQC_WHITE);
    DrawOrFill(t, r, 0);
    if (facePressed) DrawOrFill(t, r, 1, 0, 1, radius);
    if (small) {
        const RECT inner = Deflated(r, 1);
        ui::SetBkColor(t.dc, VQC_WHITE);
        // The rounded look leaves the white inside to the skin; a plain fill would paint square
        // corners over it.
        if (rounded)
            DrawOrFill(t, inner, 0);
        else
            Fill(t.dc, inner, VQC_WHITE);
    }
    // Back to the full rectangle, as the rings may have shrunk r.
    r = t.rect;
    const int32_t p = facePressed ? 1 : 0;
    // Centred, and one pixel further right and down when pressed: a picture 16 wide in a button
    // from 0 to 32 starts at 8, or at 9 when pressed without rings.
    const int32_t x = (r.left + r.right) / 2 - size.cx / 2 + p + shift;
    int32_t y = (r.top + r.bottom) / 2 - size.cy / 2 + p + shift;
    // The other kinds get a raised face just while the cursor is over them and look flat at rest.
    const bool face =
        kind == VQW_KIND_IMAGE || kind == VQW_KIND_COLLAPSE || kind == VQW_KIND_FOLD_IMAGE || hot;
    if (!small && face) {
        if (!rounded) {
            DrawPushFrame(t.window, t.dc, r, facePressed, hot, 1, 0);
            RECT inner = Deflated(r, 3);
            if ((flags & (VQWF_HOT | VQWF_TREATMENT)) && enabled && hot) {
                Fill(t.dc, inner, (flags & VQWF_TREATMENT) ? 0xCDFF6E : 0xFFC36E);
                inner = Deflated(inner, 2);
            } else {
                inner = Deflated(inner, 1);  // as on a button: a ring of the frame's face
            }
            Fill(t.dc, inner, VQC_WHITE);
        } else {
            ui::SetBkColor(t.dc, VQC_WHITE);
            DrawOrFill(t, r, facePressed ? 1 : hot ? 3 : 0, 0, 1, radius);
        }
    }
    // Replaces the centred y; the pressed offset and the shift are applied as before.
    if (m_pSkin->PicturesAtBottom(widget)) y = r.bottom - size.cy + p + shift;
    // This setting and m_bColourise are shared state that the picture drawing reads. Both are
    // switched off again further down, or they would affect the next button as well; a return
    // added in between would have to do the same.
    if (extra & kExtraDarkDisabled) m_pSkin->SetDarkDisabled(true);
    if (display & kDisplayColourise) m_bColourise = true;
    if (bitmap) {
        uint32_t state = 0;
        if (enabled) state |= kPicEnabled;
        // Lit covers pressed and hovered, while the hot bit is set for hovering alone.
        if (facePressed || pictureHot) state |= kPicLit;
        if (pictureHot) state |= kPicHot;
        DrawBitmap(t.dc, bitmap, x, y, size, state, kind);
    }
    m_bColourise = false;
    // Comes after the picture, because it samples and moves pixels that are already in the DC.
    DrawSplitCorner(t, flags, cornerPressed, hot, radius);
    DrawCommandBadge(widget, t.dc, t.rect, hot, flags, radius, rounded);
    m_pSkin->SetDarkDisabled(false);
}

void CVQOwnerDraw::DrawSplitCorner(const VQDrawTarget& t, uint32_t flags, bool cornerPressed,
                                   bool hot, int32_t radius) {
    if (!(flags & VQWF_SPLIT)) return;
    const VQLookSettings& look = m_pSkin->Settings();
    const bool rounded = look.nSkin && (look.nSkinMode & VQSKIN_ROUNDED);
    const int32_t W = t.rect.right - t.rect.left;
    const int32_t c = W / 5;
    const int32_t ox = t.rect.left, oy = t.rect.top;
    if (rounded) {
        COLORREF colour = VQC_WHITE;
        if (cornerPressed || hot) m_pSkin->SchemeColour(0, WidgetOf(t.window), 0, 0, &colour);
        const int32_t f = radius / 2;
        // A filled triangle at the top right: c pixels in the first row and one less in each row
        // below. It is moved in by half the radius to stay within the rounded corner.
        for (int32_t row = 0; row < c; ++row)
            for (int32_t q = 0; q < c - row; ++q)
                ui::SetPixel(t.dc, ox + W - q - f - 2, oy + row + f + 1, colour);
    }
    // The full corner width: for a button 100 wide without the rounded look it is 20 + 5 = 25.
    const int32_t c2 = c + (rounded ? radius / 2 + 1 : 5);
    if (!rounded) {
        COLORREF edge[3];
        // Takes the colours of the top three rows where the diagonal begins, and then draws three
        // diagonals in them, so the frame's edge seems to run on around the corner. All three are
        // read first, since the diagonals start in the third row and would overwrite the sample
        // there.
        for (int32_t r = 0; r < 3; ++r) edge[r] = ui::GetPixel(t.dc, ox + W - c2, oy + r);
        const int32_t shift = cornerPressed ? 1 : 0;
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t i = 0; i <= c2 - r - 3; ++i)
                ui::SetPixel(t.dc, ox + W - c2 + i + r + shift, oy + i + 2, edge[r]);
    }
    if (!cornerPressed) return;
    // Shows the corner as pressed by moving its pixels: one to the right, and in the rounded look
    // one up as well. Columns run from right to left and rows from top to bottom, so each pixel is
    // read before it is overwritten.
    for (int32_t row = 0; row < c2; ++row) {
        if (rounded) {
            for (int32_t x = W; x >= W - c2; --x)
                ui::SetPixel(t.dc, ox + x, oy + row, ui::GetPixel(t.dc, ox + x - 1, oy + row + 1));
        } else {
            for (int32_t x = W; x > W - c2; --x)
                ui::SetPixel(t.dc, ox + x, oy + row, ui::GetPixel(t.dc, ox + x - 1, oy + row));
        }
    }
}

void CVQOwnerDraw::DrawBitmap(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, SIZE size,
                              uint32_t state, int32_t kind) {
    const VQLookSettings& look = m_pSkin->Settings();
    if (look.nSkin && (look.nSkinMode & VQSKIN_ROUNDED)) {
        DrawBitmapSkinned(dc, bitmap, x, y, size, state);
        return;
    }
    // Read before the picture is copied: this is the background at its centre, which later
    // replaces the picture's white.
    const COLORREF sampled = ui::GetPixel(dc, x + size.cx / 2, y + size.cy / 2);
    HDC source = ui::CreateCompatibleDC(dc);
    HGDIOBJ old = ui::SelectObject(source, bitmap);
    ui::BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before that is deleted; the bitmap itself lives on with
    // its control.
    ui::SelectObject(source, old);
    ui::DeleteDC(source);
    // The top left pixel of the picture serves as its key colour. It is read once, as the loop may
    // change that very pixel.
    const COLORREF key = ui::GetPixel(dc, x, y);
    const bool enabled = (state & kPicEnabled) != 0;
    const bool windowToBack = kind == VQW_KIND_IMAGE_BUTTON || kind == VQW_KIND_TOGGLE;
    // An enabled picture of another kind is finished with the plain copy, which spares the slow
    // loop over its pixels.
    if (!windowToBack && enabled) return;
    for (int32_t j = 0; j < size.cy; ++j)
        for (int32_t i = 0; i < size.cx; ++i) {
            COLORREF c = ui::GetPixel(dc, x + i, y + j);
            // GetPixel gives CLR_INVALID for points outside the clipping region; there is nothing
            // to change there.
            if (c == CLR_INVALID) continue;
            if (windowToBack && c == kWindowColour) {
                ui::SetPixel(dc, x + i, y + j, sampled);
                // The new colour then goes through the disabled rules below, like any other pixel.
                c = sampled;
            }
            if (enabled) continue;
            // On a disabled picture near-white and key pixels turn white, coloured ones a light
            // grey, and greys stay as they are.
            if (NearWhite(c) || c == key)
                ui::SetPixel(dc, x + i, y + j, kHighlightColour);
            else if (!IsGrey(c))
                ui::SetPixel(dc, x + i, y + j, LiftedGrey(c));
        }
}

void CVQOwnerDraw::DrawBitmapSkinned(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, SIZE size,
                                     uint32_t state) {
    // A hovered colourised picture is drawn by the skin as if pressed.
    if (m_bColourise && (state & kPicHot)) state |= kPicPressed;
    const bool registered = m_pSkin->DrawRegisteredImage(dc, bitmap, x, y, size.cx, size.cy, state);
    // A picture the skin has drawn is complete, unless it is to be colourised and is enabled: then
    // the loop below paints a tinted version over it, using the skin's pixels for the tint.
    if (registered && !(m_bColourise && (state & kPicEnabled))) return;
    HDC memory = ui::CreateCompatibleDC(dc);
    HGDIOBJ old = ui::SelectObject(memory, bitmap);
    // Read from the bitmap itself, not from the target, so what lies under the picture cannot
    // disturb the key.
    const COLORREF key = ui::GetPixel(memory, 0, 0);
    const bool enabled = (state & kPicEnabled) != 0;
    // The tint when the skin has no version of the picture or when its four corners give no usable
    // colour.
    COLORREF tint = RGB(38, 100, 164);
    if (registered) {
        // The mean of the picture's corners drawn by the skin that are not black.
        int32_t sum[3] = {0, 0, 0}, count = 0;
        for (const POINT corner :
             {POINT{x, y}, POINT{x + size.cx - 1, y}, POINT{x, y + size.cy - 1},
              POINT{x + size.cx - 1, y + size.cy - 1}}) {
            const COLORREF c = ui::GetPixel(dc, corner.x, corner.y);
            // Black corners and those outside the clipping region are left out of the mean.
            if (c == CLR_INVALID || (c & 0xFFFFFF) == 0) continue;
            sum[0] += GetRValue(c);
            sum[1] += GetGValue(c);
            sum[2] += GetBValue(c);
            ++count;
        }
        if (count) tint = RGB(sum[0] / count, sum[1] / count, sum[2] / count);
    }
    for (int32_t j = 0; j < size.cy; ++j)
        for (int32_t i = 0; i < size.cx; ++i) {
            const COLORREF c = ui::GetPixel(memory, i, j);
            // Key pixels are not drawn, so the background shows through them.
            if (c == key || c == CLR_INVALID) continue;
            COLORREF out = c;
            if (m_bColourise) {
                const int32_t top = std::max({GetRValue(c), GetGValue(c), GetBValue(c)});
                // Moves each part from the tint towards the pixel's own value by the pixel's
                // brightness: white stays white and black becomes the tint. For a part of 200 in a
                // pixel whose brightest part is 200, and a tint of 100, it gives 100 * 200 / 255 +
                // 100 = 178.
                const auto mix = [&](int32_t p, int32_t t) { return (p - t) * top / 255 + t; };
                out = RGB(mix(GetRValue(c), GetRValue(tint)), mix(GetGValue(c), GetGValue(tint)),
                          mix(GetBValue(c), GetBValue(tint)));
            }
            // The disabled colours are worked out from the original pixel and replace the tinted
            // one; a grey pixel keeps the value it has so far.
            if (!enabled) {
                if (NearWhite(c))
                    out = kHighlightColour;
                else if (!IsGrey(c))
                    out = LiftedGrey(c);
            }
            ui::SetPixel(dc, x + i, y + j, out);
        }
    ui::SelectObject(memory, old);
    ui::DeleteDC(memory);
}

void CVQOwnerDraw::DrawDataButton(const VQDrawTarget& t, COLORREF colour, bool pressed, bool hot,
                                  COLORREF back) {
    // DrawRoundBullet fades into this colour, so it must be set before that call.
    m_DataButtonBack = back;
    ui::SetBkColor(t.dc, back);
    DrawOrFill(t, t.rect, 0);
    const CVQWid* w = RecordOf(t.window);
    if (m_pSkin->Settings().nSkinMode & 0x800) {
        const uint32_t state = 1 | (pressed ? 2 : 0) | (hot ? 4 : 0);
        m_pSkin->DrawDataButtonImage(t.dc, t.rect, w ? static_cast<COLORREF>(w->m_nTextColour) : 0,
                                     state, w && (w->m_nExtraFlags & kExtraPressAtRest));
        return;
    }
    // A colour of 0 means no bullet: just the background is painted.
    if (!colour) return;
    // The bullet's radius leaves three pixels above and below: a height of 26 gives 10. Heights up
    // to 7 give 0 or less and draw nothing.
    const int32_t m = std::abs(t.rect.top - t.rect.bottom) / 2 - 3;
    if (m <= 0) return;
    const int32_t cx = (t.rect.left + t.rect.right) / 2, cy = (t.rect.top + t.rect.bottom) / 2;
    const POINT origin{cx - m, cy - m};
    POINT previous{0, 0};
    ui::GetViewportOrgEx(t.dc, &previous);
    // DrawRoundBullet draws from 0, 0, so the origin is moved to the bullet's corner, relative to
    // the caller's origin, and put back afterwards.
    ui::SetViewportOrgEx(t.dc, previous.x + origin.x, previous.y + origin.y, nullptr);
    DrawRoundBullet(t.dc, colour, pressed || hot, 2 * m, 2 * m);
    ui::SetViewportOrgEx(t.dc, previous.x, previous.y, nullptr);
}

void CVQOwnerDraw::DrawRoundBullet(HDC dc, COLORREF colour, bool active, int32_t width, int32_t) {
    const int32_t r = width / 2;
    if (r <= 0) return;
    const double half = r / 2.0;
    // Goes through the square around the circle, both ends included, and skips points farther from
    // the centre than the radius.
    for (int32_t i = 0; i <= 2 * r; ++i)
        for (int32_t j = 0; j <= 2 * r; ++j) {
            const double d = std::hypot(j - r, i - r);
            if (d > r) continue;
            double m;
            // The inner half is a spot drawn for an active bullet alone: full colour at the
            // centre, fading to the background at half the radius.
            if (d < half) {
                if (!active) continue;
                m = d / half;
            } else {
                // The ring has its full colour at three quarters of the radius and fades out to
                // both sides. With r = 20, a distance of 15 gives m = 0, 18 gives 3 / 5 = 0.6, and
                // 10 or 20 give 1, the plain background.
                m = std::abs(d - 3.0 * r / 4.0) / (r / 4.0);
            }
            m = std::min(m, 1.0);
            const auto blend = [&](int32_t a, int32_t b) {
                return static_cast<int32_t>((1 - m) * a + m * b);
            };
            ui::SetPixel(dc, j, i,
                         RGB(blend(GetRValue(colour), GetRValue(m_DataButtonBack)),
                             blend(GetGValue(colour), GetGValue(m_DataButtonBack)),
                             blend(GetBValue(colour), GetBValue(m_DataButtonBack))));
        }
}

void CVQOwnerDraw::DrawMenuEntry(const VQDrawTarget& t, int32_t kind, bool pressed, bool hot,
                                 COLORREF back, COLORREF, COLORREF, COLORREF hotText,
                                 int32_t secondChildX, bool checked) {
    const CVQWid* w = RecordOf(t.window);
    const bool plain = w && (w->m_nExtraFlags & kExtraMenuPlain);
    // A plain entry clears all mode bits at once, so each skin test below fails for it.
    const uint32_t mode = plain ? 0 : m_pSkin->Settings().nSkinMode;
    const bool enabled = Enabled(t.window);
    const bool lit = pressed || hot;
    ui::SetTextColor(t.dc, !enabled ? kDisabled : lit ? VQC_WHITE : VQC_LABEL);
    ui::SetBkColor(t.dc, !lit || !enabled ? back : kMenuHotBack);
    RECT r = t.rect;
    if (mode & 0x1000) {
        DrawOrFill(t, r, 0);
    } else if (lit) {
        // The frame is one pixel larger than the entry on each side, and after deflating by 3 the
        // face starts two pixels inside the entry.
        const RECT outer{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
        DrawPushFrame(t.window, t.dc, outer, pressed, false, 1, 0);
        r = Deflated(outer, 3);
        ui::SetBkColor(t.dc, VQC_TITLE_BAND);
        ui::SetTextColor(t.dc, VQC_LABEL);
    }
    const int32_t height = t.rect.bottom - t.rect.top;
    if (plain) {
        // Paints with whatever background colour the branches above have left, so a lit plain
        // entry gets the title band colour.
        Fill(t.dc, r, ui::GetBkColor(t.dc));
    } else {
        m_pSkin->DrawOrFill(t.window, t.dc, r, WidgetOf(t.window), lit ? 19 : 18, height, 1,
                            m_pSkin->Settings().nMenuRadius + 3);
    }
    // Set again, because the lit branch has put in the label colour even for a disabled entry.
    if (!enabled) ui::SetTextColor(t.dc, kDisabled);
    if (mode & 0x1000) SchemeText(t.window, t.dc, 20, 0);
    const int32_t textHeight = TextHeight(t.dc);
    // With a text height of 16 the text starts 4 + 2 = 6 pixels in, or 4 pixels after secondChildX
    // when that is given. The whole text rectangle moves, its right edge included.
    const int32_t indent = textHeight / 4 + (secondChildX > 0 ? secondChildX : 2);
    RECT text{t.rect.left + indent, t.rect.top, t.rect.right + indent, t.rect.bottom};
    if (kind == VQW_KIND_CHECK_ENTRY || kind == VQW_KIND_RADIO_ENTRY) {
        const int32_t mid = (t.rect.top + t.rect.bottom) / 2;
        // The mark is a square of six pixels, centred in the height and lying from 3 to 9; the
        // text then starts at 14 or later, clear of it.
        if (checked) Fill(t.dc, {t.rect.left + 3, mid - 3, t.rect.left + 9, mid + 3}, hotText);
        text.left = std::max<int32_t>(text.left, t.rect.left + 14);
    }
    ui::SetBkMode(t.dc, TRANSPARENT);
    DrawWindowText(w ? w->m_nDisplayFlags : 0, t.dc, t.window, text, 0, 0,
                   w && (w->m_nState & VQWS_MULTI_LINE), w && (w->m_nState & VQWS_FIXED_WIDTH));
    const uint32_t flags = w ? w->m_nFlags : 0;
    // The badge lies as on a button: over the whole entry in the flat look.
    const bool flat = (mode & VQSKIN_FLAT) != 0;
    DrawCommandBadge(WidgetOf(t.window), t.dc, flat ? t.rect : Deflated(t.rect, 3), hot, flags,
                     height * 4 / 5, flat);
    if (flags & VQWF_SPLIT) {
        SIZE arrow{0, 0};
        ui::GetTextExtentPoint32W(t.dc, u"\u25BA", 1, &arrow);
        // Outside this mode the arrow is opaque, so it stays readable where a long text runs under
        // it.
        ui::SetBkMode(t.dc, (mode & 0x1000) ? TRANSPARENT : OPAQUE);
        ui::TextOutW(t.dc, t.rect.right - textHeight / 4 - arrow.cx,
                     (t.rect.top + t.rect.bottom - arrow.cy) / 2, u"\u25BA", 1);
        ui::SetBkMode(t.dc, TRANSPARENT);
    }
    if (secondChildX > 0) {
        // Two pixels wide and as high as the entry, which leads DrawSeparator to its vertical
        // line. The background is not filled, as the entry is already painted.
        const VQDrawTarget line{
            t.window, t.dc, {secondChildX - 4, t.rect.top, secondChildX - 2, t.rect.bottom}};
        DrawSeparator(line, back, VQC_LABEL, 0, false);
    }
}

void CVQOwnerDraw::DrawLink(const VQDrawTarget& t, bool pressed, bool hot, COLORREF back,
                            COLORREF text, COLORREF hotText, COLORREF, HFONT font) {
    const bool enabled = Enabled(t.window);
    const CVQWid* w = RecordOf(t.window);
    const bool own = w && w->m_nTextColour;
    ui::SetTextColor(t.dc, !enabled ? kDisabled : (hot || pressed) ? hotText : text);
    ui::SetBkColor(t.dc, back);
    FontScope scope(t.dc, font);
    DrawOrFill(t, t.rect, 0);
    // A link's own text colour holds at rest; hovered or pressed it takes the scheme's colour like
    // other links. The flag passed picks the resting (0) or the active (1) colour.
    if (enabled && (!own || hot || pressed)) SchemeText(t.window, t.dc, 8, hot || pressed);
    ui::SetBkMode(t.dc, TRANSPARENT);
    DrawWindowText(w ? w->m_nDisplayFlags : 0, t.dc, t.window, t.rect, 0, 0,
                   w && (w->m_nState & VQWS_MULTI_LINE), w && (w->m_nState & VQWS_FIXED_WIDTH));
}

void CVQOwnerDraw::DrawSeparator(const VQDrawTarget& t, COLORREF back, COLORREF text, HFONT font,
                                 bool fill) {
    FontScope scope(t.dc, font);
    ui::SetBkColor(t.dc, back);
    if (fill) DrawOrFill(t, t.rect, 0);
    const char16_t* title = WindowText(t.window);
    // Cuts the title to 39 characters. It works on title as well, since that points to the same
    // buffer, and must come before the length is taken.
    m_szText[39] = 0;
    const int32_t length = Length(title);
    SIZE extent{0, 0};
    if (length > 0) extent = CaptionExtent(t.dc, title, length);
    RECT r = t.rect;
    // A rectangle with no height takes that of the title, so that the text has a band to stand in.
    if (length > 0 && r.bottom == r.top) r.bottom = r.top + extent.cy;
    const int32_t middle = (r.top + r.bottom) / 2;
    if (length > 0) {
        ui::SetTextColor(t.dc, text);
        SchemeText(t.window, t.dc, 7, 1);
        ui::SetBkMode(t.dc, TRANSPARENT);
        RECT band{r.left, middle - extent.cy / 2, r.right, middle - extent.cy / 2 + extent.cy};
        ui::DrawTextW(t.dc, title, length, &band, DT_SINGLELINE | DT_LEFT);
    }
    HPEN pen = ui::CreatePen(PS_SOLID, 1, VQC_EDGE);
    HGDIOBJ old = ui::SelectObject(t.dc, pen);
    // Wider than high gives a horizontal line that starts where the title ends, or at the left
    // edge without one, as the extent is then 0. Otherwise the line is vertical, in the middle.
    if (r.right - r.left > r.bottom - r.top) {
        ui::MoveToEx(t.dc, r.left + extent.cx, middle, nullptr);
        ui::LineTo(t.dc, r.right, middle);
    } else {
        const int32_t x = (r.left + r.right) / 2;
        ui::MoveToEx(t.dc, x, r.top, nullptr);
        ui::LineTo(t.dc, x, r.bottom);
    }
    ui::SelectObject(t.dc, old);
    ui::DeleteObject(pen);
}

int32_t CVQOwnerDraw::DrawFrame(const VQDrawTarget& t, COLORREF back, COLORREF panel,
                                HFONT titleFont, uint32_t flags, HFONT normalFont,
                                COLORREF titleColour, bool tabFrame, RECT* titleRect,
                                int32_t titleLeft) {
    const uint32_t mode = m_pSkin->Settings().nSkinMode;
    ui::SetBkColor(t.dc, back);
    DrawOrFill(t, t.rect, 0);
    const char16_t* title = WindowText(t.window);
    // Titles are cut to 79 characters in the shared buffer; the length below is that of the cut
    // title.
    m_szText[79] = 0;
    const int32_t length = Length(title);
    // A compact frame is just a titled line: nothing is written to titleRect, and the result is 0.
    if (flags & VQWF_COMPACT) {
        FontScope scope(t.dc, normalFont);
        const int32_t h = TextHeight(t.dc);
        // With a text height of 16 the line starts 23 pixels in, or 8 with compact titles.
        const int32_t left = (mode & VQSKIN_COMPACT_TITLES) ? h / 2 : std::max(h * 4 / 3, 23);
        const int32_t bottom = std::max(h * 4 / 3, 23);
        const VQDrawTarget line{
            t.window, t.dc, {t.rect.left + left, t.rect.top, t.rect.right, t.rect.top + bottom}};
        DrawSeparator(line, back, titleColour, normalFont, true);
        return 0;
    }
    FontScope scope(t.dc, titleFont);
    const int32_t h = TextHeight(t.dc);
    DrawOrFill(t, t.rect, 0);
    const bool round = !(mode & VQSKIN_SQUARE_FRAMES);
    if (round) {
        const RECT clip{t.rect.left, t.rect.top, t.rect.right, t.rect.bottom};
        // Keeps the panel and the title band, both plain rectangles, out of the rounded corners.
        ui::SelectClipRoundRect(t.dc, &clip, 10);
    }
    ui::SetBkColor(t.dc, panel);
    DrawOrFill(t, t.rect, 0);
    // The height of the title band: a text height of 16 gives 21 + 2 = 23.
    const int32_t band = std::max(h * 4 / 3, 16) + 2;
    if (titleRect) *titleRect = {t.rect.left, t.rect.top, t.rect.right, t.rect.top + band};
    // A title of one character gets the band but no text, since the text needs two; a window can
    // thus ask for an empty band.
    if (length >= 1) {
        ui::SetBkColor(t.dc, VQC_TITLE_BAND);
        m_pSkin->DrawOrFill(t.window, t.dc,
                            {t.rect.left, t.rect.top, t.rect.right, t.rect.top + band},
                            WidgetOf(t.window), 2, band);
    }
    int32_t extent = 0;
    if (length >= 2) {
        // A caller that asks for the title's rectangle gets the text in a fixed grey, without the
        // scheme's colour.
        if (titleRect) {
            ui::SetTextColor(t.dc, 0xC4C4C4);
        } else {
            ui::SetTextColor(t.dc, titleColour);
            SchemeText(t.window, t.dc, 5, 1);
        }
        ui::SetBkMode(t.dc, TRANSPARENT);
        int32_t x = std::max(h, 7);
        if (tabFrame) {
            x = (mode & VQSKIN_COMPACT_TITLES) ? std::max(h, 7) : std::max(h * 4 / 3, 25);
            // Kept before titleLeft is applied, so it holds the frame's own offset and not a
            // position pushed further right.
            m_nFrameTitleOffset = x;
        }
        x = std::max(x, titleLeft);
        const SIZE size = CaptionExtent(t.dc, title, length);
        // With a band of 23 and a text height of 16 the text lies from 2 to 19.
        const int32_t y = band / 2 - h / 2 - 1;
        RECT place{t.rect.left + x, t.rect.top + y, t.rect.right - h, t.rect.top + y + h + 1};
        ui::DrawTextW(t.dc, title, length, &place, DT_SINGLELINE | DT_LEFT);
        // Two values in one: the high word is the title's left offset and the low word its right
        // end. A title 100 wide at offset 20 gives 20 * 65536 + 120. Without a drawn title the
        // result is 0.
        extent = x * 65536 + x + size.cx;
    }
    if (round) {
        // The clip is lifted before the border is drawn, so the outline along the corners is not
        // cut.
        ui::SelectClipRect(t.dc, nullptr);
        PenBrush tools(t.dc, VQC_EDGE, nullptr);
        ui::RoundRect(t.dc, t.rect.left, t.rect.top, t.rect.right, t.rect.bottom, 10, 10);
    }
    return extent;
}

void CVQOwnerDraw::DrawInsetBox(const VQDrawTarget& t, COLORREF colour) {
    ui::SetBkColor(t.dc, 0x3F3F3F);
    // With kNoFill the skin reports whether it has drawn the box; if it has not, the plain box
    // below is drawn.
    if (m_pSkin->DrawOrFill(t.window, t.dc, t.rect, WidgetOf(t.window), 0, 0, 0, 0,
                            CVQSkin::kNoFill))
        return;
    // One pixel short at the right and bottom, so the last column and row keep what was there. The
    // two fills leave a grey edge one pixel wide around the colour.
    const RECT edge{t.rect.left, t.rect.top, t.rect.right - 1, t.rect.bottom - 1};
    Fill(t.dc, edge, 0x808080);
    Fill(t.dc, Deflated(edge, 1), colour);
}

void CVQOwnerDraw::DrawTabItem(const VQDrawTarget& t, bool selected, bool hot, COLORREF activeBack,
                               const char16_t* text) {
    ui::SetBkColor(t.dc, selected || hot ? activeBack : VQC_WHITE);
    DrawOrFill(t, t.rect, 0);
    const int32_t height = t.rect.bottom - t.rect.top;
    // Twice the tab's height: the lower edge of the frame falls below the tab, which so looks open
    // at the bottom. A tab 20 high is framed as if it were 40.
    RECT r{t.rect.left, t.rect.top, t.rect.right, t.rect.bottom + height};
    if (!Flat()) {
        DrawPushFrame(t.window, t.dc, r, selected, hot, 1, 0);
        r = Deflated(r, 3);
    }
    ui::SetBkColor(t.dc, VQC_WHITE);
    // Selected wins over hot when both hold. The height passed is the doubled one, to match the
    // rectangle.
    m_pSkin->DrawOrFill(t.window, t.dc, r, WidgetOf(t.window),
                        selected ? 12
                        : hot    ? 13
                                 : 11,
                        2 * height, 2, m_pSkin->Settings().nSkinRadius);
    ui::SetTextColor(t.dc, kNear);
    SchemeText(t.window, t.dc, 14, 0);
    ui::SetBkMode(t.dc, TRANSPARENT);
    // The caption is centred in the tab itself and not in the doubled rectangle.
    RECT place = t.rect;
    if (text)
        ui::DrawTextW(t.dc, text, -1, &place, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

void CVQOwnerDraw::DrawColourItem(const DRAWITEMSTRUCT& item, COLORREF colour,
                                  const char16_t* text) {
    Fill(item.hDC, item.rcItem, VQC_WHITE);
    const RECT swatch = Deflated(item.rcItem, 3);
    const bool dropped =
        item.hwndItem && ui::SendMessageW(item.hwndItem, CB_GETDROPPEDSTATE, 0, 0) != 0;
    // An item ID of -1 means the draw request is for no list item. For that and for the closed
    // control, the colour passed in is shown instead of the item's data.
    const bool realItem = dropped && item.itemID != 0xFFFFFFFFu;
    const auto data = static_cast<int32_t>(item.itemData);
    // An item whose data is -1 stands for no colour of its own and shows its text instead of a
    // swatch.
    if (realItem && data == -1) {
        ui::SetBkMode(item.hDC, OPAQUE);
        ui::SetBkColor(item.hDC, VQC_WHITE);
        ui::SetTextColor(item.hDC, 0x9B3737);
        ui::TextOutW(item.hDC, item.rcItem.left + 3, item.rcItem.top - 2, text, Length(text));
    } else {
        COLORREF shown = realItem ? static_cast<COLORREF>(item.itemData) : colour;
        // The disabled grey replaces either colour, so a disabled control does not show which
        // colour is chosen.
        if (item.itemState & ODS_DISABLED) shown = 0xBFBFBF;
        shown &= 0x00FFFFFF;
        Fill(item.hDC, swatch, shown);
        // A light swatch would be hard to see on the white item, so it gets a black outline when
        // all three parts are above 200.
        if (GetRValue(shown) > 200 && GetGValue(shown) > 200 && GetBValue(shown) > 200) {
            PenBrush tools(item.hDC, 0x000000, nullptr);
            ui::Rectangle(item.hDC, swatch.left, swatch.top, swatch.right, swatch.bottom);
        }
    }
    if (item.itemState & ODS_SELECTED) {
        // The selection is a black frame one pixel inside the item; it lies around the swatch,
        // which starts three pixels in.
        const RECT focus{item.rcItem.left + 1, item.rcItem.top + 1, item.rcItem.right - 1,
                         item.rcItem.bottom - 1};
        HBRUSH brush = ui::CreateSolidBrush(0x000000);
        ui::FrameRect(item.hDC, &focus, brush);
        ui::DeleteObject(brush);
    }
}
