#pragma once
// Moving a child window under another parent window, and a top-level
// window into a window of another program (a host that embeds this one).

#include <cstdint>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// Makes a child window (WS_CHILD) a child of parent, keeping its place in
// client coordinates and its visibility. Returns the previous parent, 0 when
// nothing changed (no such window, not a child window, or no such parent).
HWND SetParent(HWND window, HWND parent);

// The native window (an X window id) a host hands this program to run in;
// 0 while there is none. Set before the program makes its main window.
void SetForeignHostWindow(uint64_t native);
uint64_t ForeignHostWindow();
// Puts a top-level window into that native window, at its top left corner,
// filling it, and keeps it the native window's size as that changes (on X
// the size is read from the window system, which reports each change;
// elsewhere from the toolkit, and a window of unknown size keeps its own). False
// when there is none, the window is not top-level, or the window system
// cannot (no native windows: the offscreen platform).
bool EmbedInForeignHostWindow(HWND window);

}  // namespace kestrola::ui
