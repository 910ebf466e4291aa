#pragma once
// Windows behind small handles, with a window procedure per window and the
// Win32 message numbers as event codes. Windows of registered classes
// ("VQGui", "VQArea", "VQFrame" ...) are plain surfaces that report input,
// painting, sizes, timers and dropped files to their procedure; the standard
// control classes ("button", "edit", "combobox" ...) are Qt controls that
// answer their messages and notify their parent with WM_COMMAND / WM_NOTIFY.
// Windows belong to the GUI thread; PostMessageW may be called from any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/gdi_types.h"
#include "platform/ui/ui_constants.h"

namespace kestrola::ui {

using WNDPROC = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// background -1: no background brush (the procedure paints everything).
bool RegisterWindowClass(const std::u16string& name, WNDPROC proc, int32_t background,
                         uint32_t classStyle);
bool IsWindowClassRegistered(const std::u16string& name);

HWND CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* text,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     HWND parent, uintptr_t id);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
std::u16string GetWindowClassName(HWND window);

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Any thread. A message for window 0 goes to the thread-message handler.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SetThreadMessageHandler(std::function<void(UINT, WPARAM, LPARAM)> handler);

// Replaces the window procedure and returns the one it had (for CallWindowProc).
WNDPROC SubclassWindow(HWND window, WNDPROC proc);
LRESULT CallWindowProcW(const WNDPROC& proc, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam);

intptr_t SetWindowLongPtrW(HWND window, int32_t index, intptr_t value);
intptr_t GetWindowLongPtrW(HWND window, int32_t index);

BOOL MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags);
BOOL ShowWindow(HWND window, int32_t command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
// The window is disabled while a modal dialog of the program is up and
// enabled again when the last one closes (unless it was disabled already).
void DisableWhileModal(HWND window);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);  // screen coordinates
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
HWND GetParent(HWND window);
HWND GetDlgItem(HWND parent, int32_t id);
int32_t GetDlgCtrlID(HWND window);
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
BOOL SetWindowTextW(HWND window, const char16_t* text);
int32_t GetWindowTextW(HWND window, char16_t* buffer, int32_t size);
std::u16string GetWindowTextString(HWND window);

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
// With RDW_UPDATENOW the window is painted and put on screen before this
// returns, without the event loop running (RDW_INVALIDATE paints it all;
// with RDW_ALLCHILDREN its child windows paint afresh too).
BOOL RedrawWindow(HWND window, const RECT* rect, uint32_t flags);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int32_t ReleaseDC(HWND window, HDC dc);
// The window as it looks now (children included), as a new bitmap.
HBITMAP CaptureWindow(HWND window);
// The window shown at a screen point, 0 when none of ours.
HWND WindowFromPoint(POINT screen);

UINT_PTR SetTimer(HWND window, UINT_PTR id, uint32_t elapseMs);
BOOL KillTimer(HWND window, UINT_PTR id);

void DragAcceptFiles(HWND window, BOOL accept);
// index 0xFFFFFFFF: the number of files. Otherwise copies name index, returns its length.
uint32_t DragQueryFileW(WPARAM drop, uint32_t index, char16_t* buffer, uint32_t size);
void DragFinish(WPARAM drop);
// Delivers WM_DROPFILES as a drop of these files would (for tests and automation).
void SimulateFileDrop(HWND window, const std::vector<std::u16string>& files, POINT at);

}  // namespace kestrola::ui
