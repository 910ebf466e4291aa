#pragma once
// Skinned scroll bars of scrolled panels: with the skin's scroll-bar mode on,
// the panels have no system bars; this service keeps their scroll state,
// answers the layout's scroll queries in place of the system functions,
// hit-tests and drags the bars, and repeats a held arrow or page press once
// per update pass. With the mode off every query goes to the system bars.
// It also gives movable separators their sizing cursor.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/gdi_types.h"
#include "platform/ui/scroll_bars.h"

class CVQWidgetTable;

struct CVQScroller {
    HWND hWnd = 0;  // 0: a free record
    kestrola::ui::SCROLLINFO horizontal;
    kestrola::ui::SCROLLINFO vertical;
};

class CVQScrollBars {
public:
    // Parts of a bar, as the scroll codes they send.
    static constexpr int32_t kFirstArrow = 0, kSecondArrow = 1, kPageBefore = 2, kPageAfter = 3,
                             kThumb = 4;
    // Panel value bits.
    static constexpr int32_t kScrollsHorizontally = 0x1, kScrollsVertically = 0x2,
                             kNoSkinnedBars = 0x40;

    struct Hooks {
        std::function<bool()> skinned;  // the skin's scroll-bar mode is on
        // The widget system's scroll action: window, bar message, part, position.
        std::function<void(HWND, UINT, int32_t, int32_t)> scroll;
        std::function<void(HWND)> redraw;
        std::function<POINT()> cursor;    // the last cursor position, screen coordinates
        std::function<int32_t()> margin;  // the layout margin
        // The widget system's mouse handling of a widget window: the widget
        // is activated with the message as its type.
        std::function<void(HWND, UINT)> activate;
    };

    CVQScrollBars(const CVQWidgetTable& table, Hooks hooks);

    int32_t GetScrollPos(HWND window, int32_t bar);
    int32_t SetScrollPos(HWND window, int32_t bar, int32_t position);
    void GetScrollRange(HWND window, int32_t bar, int32_t* minimum, int32_t* maximum);
    int32_t SetScrollInfo(HWND window, int32_t bar, const kestrola::ui::SCROLLINFO& info,
                          bool redraw);
    bool GetScrollInfo(HWND window, int32_t bar, kestrola::ui::SCROLLINFO* info);
    void ShowScrollBar(HWND window, int32_t bar, bool show);
    void ReleaseScroller(HWND window);
    CVQScroller& FindScroller(HWND window);

    // Which skinned bars the panel shows: thickness of the vertical bar (cx)
    // and of the horizontal bar (cy), 0 when not shown.
    SIZE VisibleBars(int32_t panel) const;
    // Mouse messages of a scrolled panel; true when a scroll action ran.
    bool OnPanelMouse(HWND window, int32_t panel, UINT message);
    // Once per update pass: a held arrow or page area scrolls again.
    void RepeatScroll();
    // Hover and button messages of a separator. A movable separator (one that
    // carries a command, such as a panel's lower edge that its module lets the
    // user drag) shows the sizing cursor across its line, and every message but
    // the cursor question goes on to its command; true then (handled). Any
    // other separator is not handled here.
    bool OnSeparatorMouse(HWND window, int32_t separator, UINT message);

    int32_t PressedPart() const { return m_nPressedPart; }
    int32_t DragPart() const { return m_nDragPart; }
    UINT BarMessage() const { return m_nBarMessage; }
    HWND PressedWindow() const { return m_hPressed; }
    double DragScale() const { return m_fDragScale; }

private:
    bool Skinned() const { return m_Hooks.skinned && m_Hooks.skinned(); }
    static kestrola::ui::SCROLLINFO& Bar(CVQScroller& s, int32_t bar) {
        return bar == static_cast<int32_t>(SB_VERT) ? s.vertical : s.horizontal;
    }
    // Hit-tests one bar along its axis: the part, or -1 for a thumb press (a drag starts).
    int32_t PressBar(HWND window, int32_t bar, int32_t along, int32_t length, int32_t thickness,
                     POINT at);

    const CVQWidgetTable& m_Table;
    Hooks m_Hooks;
    double m_fDragScale = 1.0;
    int32_t m_nDragPart = -1;
    int32_t m_nLastPart = -1;
    int32_t m_nDragStart = 0;
    int32_t m_nDragMin = 0;
    int32_t m_nDragMax = 0;
    UINT m_nBarMessage = WM_VSCROLL;
    int32_t m_nPressedPart = -1;
    HWND m_hPressed = 0;
    POINT m_Press{0, 0};
    std::vector<CVQScroller> m_Scrollers;
};
