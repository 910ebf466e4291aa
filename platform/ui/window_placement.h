#pragma once
// Where a top-level window stands on the screen and how it is shown
// (normal, minimised, maximised), read and restored as one record, and the
// opacity of translucent (layered) windows.

#include <cstdint>

#include "platform/ui/gdi_types.h"
#include "platform/ui/ui_constants.h"

namespace kestrola::ui {

// The placement record; its length field is 44 when it is valid.
struct WINDOWPLACEMENT {
    uint32_t length = 44;
    uint32_t flags = 0;
    uint32_t showCmd = 0;  // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;  // screen coordinates of the restored window
};

// Fails without a window or when placement->length is not 44.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
BOOL IsIconic(HWND window);
// Places a top-level window of no stored place at the top-left corner of
// the primary screen's work area with its frame (title bar included) on the
// screen, as a window made at (0, 0) stands where the frame is the window's
// outer edge: the window system puts the frame, not the client area, there.
BOOL PlaceAtWorkAreaOrigin(HWND window);
BOOL IsZoomed(HWND window);

// flags LWA_ALPHA: the window is drawn with alpha / 255 opacity.
BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, uint8_t alpha, uint32_t flags);
// The opacity last set (255 for an opaque window).
BOOL GetLayeredWindowAttributes(HWND window, COLORREF* key, uint8_t* alpha, uint32_t* flags);

}  // namespace kestrola::ui
