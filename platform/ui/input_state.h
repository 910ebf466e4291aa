#pragma once
// The state of mouse and keyboard as the GUI thread sees it, the cursor
// shape, and a filter that sees every input message of every window before
// the window handles it (the place where a Win32 message pump looks at
// queued messages before dispatching them).

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// Starts following mouse and keyboard on the GUI thread of a running
// application (nothing elsewhere). The layer does so by itself when it is
// loaded into a running application and when ensureApplication makes one.
void StartInputTracking();

// Screen position of the cursor: where the last mouse event was, or where
// SetCursorPos put it.
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int32_t x, int32_t y);

// High bit (the result is negative) while the key is down. Known keys:
// VK_CONTROL, VK_SHIFT, VK_MENU, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON.
int16_t GetKeyState(int32_t virtualKey);
int16_t GetAsyncKeyState(int32_t virtualKey);

// Cursors by their resource numbers (IDC_ARROW ...); 0 for an unknown one.
HCURSOR LoadCursorW(uintptr_t instance, uint32_t resource);
// A cursor of its own picture: width x height pixels 0xAARRGGBB, row by row
// from the top, and the pixel that is the pointer's position. 0 when the
// picture is empty. Cursors made here live until the process ends.
HCURSOR CreateCursorFromPixels(int32_t width, int32_t height, const uint32_t* argb, int32_t hotX,
                               int32_t hotY);
// The size, the pointer's pixel and (optional) the pixels of a cursor made
// from a picture; false for the standard shapes and unknown handles.
bool GetCursorPicture(HCURSOR cursor, SIZE* size, POINT* hot,
                      std::vector<uint32_t>* argb = nullptr);
// Shows the cursor over the window the mouse is in; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// True when input arrived since the last call (mouse buttons, keys, wheel).
BOOL GetInputState();

// Called on the GUI thread with every input message (keys and characters,
// mouse buttons and moves, the wheel, the cursor question WM_SETCURSOR that
// precedes a move, dropped files), every posted window message and every
// window timer, before the window handles it. Answering true drops the
// message. An empty function removes the filter.
using InputFilter = std::function<bool(const MSG&)>;
void SetInputFilter(InputFilter filter);
// A message as the queue would hold it: stamped with the time and the cursor of now.
MSG makeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// What the event delivery calls; false (keep) without a filter.
bool FilterMessage(const MSG& message);

// Test hook: forgets the key, button and cursor state.
void ResetInputStateForTests();

}  // namespace kestrola::ui
