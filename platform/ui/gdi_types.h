#pragma once
// Handles, rectangles, points, colours and the records that travel in window
// messages. Handles are small integers of the handle table, so they fit the
// 32-bit fields of tree nodes and command parameters.

#include <cstdint>

// HWND, HDC, HGDIOBJ, RECT, POINT and SIZE are shared with the module headers.
#include "platform/os/win_constants.h"

using HBITMAP = uint32_t;
using HPEN = uint32_t;
using HBRUSH = uint32_t;
using HFONT = uint32_t;
using HIMAGELIST = uint32_t;
using COLORREF = uint32_t;
using UINT_PTR = uintptr_t;

constexpr COLORREF RGB(uint32_t r, uint32_t g, uint32_t b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr uint32_t GetRValue(COLORREF c) {
    return c & 0xFF;
}
constexpr uint32_t GetGValue(COLORREF c) {
    return (c >> 8) & 0xFF;
}
constexpr uint32_t GetBValue(COLORREF c) {
    return (c >> 16) & 0xFF;
}
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct LOGFONTW {
    int32_t lfHeight = 0;  // negative: em height in pixels; positive: cell height
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 400;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char16_t lfFaceName[32] = {};
};

struct TEXTMETRICW {
    int32_t tmHeight = 0;
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
    int32_t tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0;
    int32_t tmMaxCharWidth = 0;
    int32_t tmWeight = 0;
};

struct PAINTSTRUCT {
    HDC hdc = 0;
    BOOL fErase = 0;
    RECT rcPaint;
};

struct NMHDR {
    HWND hwndFrom = 0;
    UINT_PTR idFrom = 0;
    int32_t code = 0;
};

struct NMUPDOWN {
    NMHDR hdr;
    int32_t iPos = 0;
    int32_t iDelta = 0;
};

struct NMCUSTOMDRAW {
    NMHDR hdr;
    uint32_t dwDrawStage = 0;
    HDC hdc = 0;
    RECT rc;
    uintptr_t dwItemSpec = 0;
    uint32_t uItemState = 0;
};

struct DRAWITEMSTRUCT {
    uint32_t CtlType = 0;
    uint32_t CtlID = 0;
    uint32_t itemID = 0;
    uint32_t itemAction = 0;
    uint32_t itemState = 0;
    HWND hwndItem = 0;
    HDC hDC = 0;
    RECT rcItem;
    uintptr_t itemData = 0;
};

struct TCITEMW {
    uint32_t mask = 0;
    uint32_t dwState = 0;
    uint32_t dwStateMask = 0;
    char16_t* pszText = nullptr;
    int32_t cchTextMax = 0;
    int32_t iImage = -1;
    LPARAM lParam = 0;
};

struct TCHITTESTINFO {
    POINT pt{0, 0};
    uint32_t flags = 0;
};

struct TOOLINFOW {
    uint32_t cbSize = sizeof(TOOLINFOW);
    uint32_t uFlags = 0;
    HWND hwnd = 0;
    UINT_PTR uId = 0;
    RECT rect;
    const char16_t* lpszText = nullptr;
    LPARAM lParam = 0;
};

// One message as the queue hands it out: window, code, parameters, the tick
// when it arrived and the cursor's screen position then.
struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
    POINT pt;
};
