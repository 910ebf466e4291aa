#pragma once
// Device contexts, pens, brushes, fonts and bitmaps behind small handles, with
// the GDI calls the painters use. Everything here works on off-screen bitmaps
// from any thread; a window's context (GetDC) belongs to the GUI thread.

#include <cstdint>
#include <string>

#include "platform/ui/gdi_types.h"
#include "platform/ui/ui_constants.h"

namespace kestrola::ui {

HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int32_t which);

HPEN CreatePen(int32_t style, int32_t width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreateHatchBrush(int32_t hatch, COLORREF colour);
HFONT CreateFontIndirectW(const LOGFONTW* logFont);
HFONT CreateFontW(int32_t height, int32_t weight, bool italic, const char16_t* face);
BOOL GetFontDescription(HFONT font, LOGFONTW* logFont);

// Bitmaps are 32-bit, top-down; bits (optional) receives the pixel words.
HBITMAP CreateCompatibleBitmap(HDC reference, int32_t width, int32_t height);
HBITMAP CreateDIBSection32(int32_t width, int32_t height, uint32_t** bits);
BOOL GetBitmapSize(HBITMAP bitmap, SIZE* size);
HBITMAP CopyBitmap(HBITMAP bitmap);

COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int32_t SetBkMode(HDC dc, int32_t mode);
COLORREF GetTextColor(HDC dc);
COLORREF GetBkColor(HDC dc);
int32_t GetBkMode(HDC dc);
// The colour a solid brush paints; CLR_INVALID for hatched and hollow brushes.
COLORREF GetSolidBrushColor(HBRUSH brush);
uint32_t SetTextAlign(HDC dc, uint32_t align);
BOOL MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous);
BOOL SetViewportOrgEx(HDC dc, int32_t x, int32_t y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);

BOOL LineTo(HDC dc, int32_t x, int32_t y);
BOOL Polyline(HDC dc, const POINT* points, int32_t count);
// True when the context's pen is solid and one pixel wide: Polyline then
// draws a run of more than four vertices in one pixel column as its first,
// lowest and highest (in their order) and last vertices, the same pixels.
BOOL HasThinSolidPen(HDC dc);
BOOL Polygon(HDC dc, const POINT* points, int32_t count);
BOOL Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
BOOL Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A rounded rectangle in the selected pen and brush (corner ellipse width x height).
BOOL RoundRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
               int32_t height);
// A two-colour linear gradient: left to right, or top to bottom when vertical.
BOOL GradientRect(HDC dc, const RECT* rect, COLORREF first, COLORREF second, bool vertical);
// The source rectangle of the bitmap stretched into the destination. With a
// matrix (3 rows of 4: red, green and blue each = m0 R + m1 G + m2 B + m3, in
// 0 ... 1) the colours pass through it; the bitmap's alpha blends it in.
BOOL DrawBitmapMatrix(HDC dc, const RECT* destination, HBITMAP bitmap, const RECT* source,
                      const float* matrix);
// A classic raised (or, with DFCS_PUSHED, sunken) push-button frame over the rectangle.
BOOL DrawPushButtonFrame(HDC dc, const RECT* rect, uint32_t state);
int32_t FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL TextOutW(HDC dc, int32_t x, int32_t y, const char16_t* text, int32_t length);
// length -1: the text ends at its terminating zero. Returns the text height.
int32_t DrawTextW(HDC dc, const char16_t* text, int32_t length, RECT* rect, uint32_t format);
BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int32_t length, SIZE* size);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);

BOOL BitBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
            int32_t sy, uint32_t rop);
BOOL StretchBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                int32_t sy, int32_t sourceWidth, int32_t sourceHeight, uint32_t rop);
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF colour);
COLORREF GetPixel(HDC dc, int32_t x, int32_t y);

int32_t IntersectClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// A null rectangle removes the clip.
int32_t SelectClipRect(HDC dc, const RECT* rect);
// Clips to a rounded rectangle (corner ellipse size) until the clip is next set or removed.
int32_t SelectClipRoundRect(HDC dc, const RECT* rect, int32_t corner);
int32_t GetClipBox(HDC dc, RECT* box);

int32_t GetDeviceCaps(HDC dc, int32_t index);
// The screen's logical pixels per inch in height; 96 without a screen.
int32_t ScreenPixelsPerInch();
// The bitmap a memory context draws into (a window context's backing image).
HBITMAP GetCurrentBitmap(HDC dc);

}  // namespace kestrola::ui
