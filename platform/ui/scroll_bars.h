#pragma once
// The scroll bars of a window of a registered class ("VQGui" ...): a
// horizontal bar along the bottom edge and a vertical one along the right
// edge, each with a range, a page and a position. The application moves the
// position itself: a bar only reports what the user did, as WM_HSCROLL or
// WM_VSCROLL (scroll code in the low word, thumb position in the high word)
// to the window's procedure. A shown bar takes its room from the client area.

#include <cstdint>

#include "platform/ui/gdi_types.h"
#include "platform/ui/ui_constants.h"

namespace kestrola::ui {

struct SCROLLINFO {
    uint32_t cbSize = sizeof(SCROLLINFO);
    uint32_t fMask = 0;  // SIF_ bits
    int32_t nMin = 0;
    int32_t nMax = 0;
    uint32_t nPage = 0;
    int32_t nPos = 0;
    int32_t nTrackPos = 0;
};

// bar: SB_HORZ or SB_VERT. Returns the position after the change (clamped to
// nMin .. nMax - nPage + 1), 0 for a bad window or bar.
int32_t SetScrollInfo(HWND window, int32_t bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int32_t bar, SCROLLINFO* info);
// bar: SB_HORZ, SB_VERT or SB_BOTH.
BOOL ShowScrollBar(HWND window, int32_t bar, BOOL show);
bool IsScrollBarShown(HWND window, int32_t bar);
// The room the shown bars take: cx the vertical bar's width, cy the horizontal bar's height.
SIZE ScrollBarInsets(HWND window);

}  // namespace kestrola::ui
