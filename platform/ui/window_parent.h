#pragma once
// Moving a child window under another parent window.

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// Makes a child window (WS_CHILD) a child of parent, keeping its place in
// client coordinates and its visibility. Returns the previous parent, 0 when
// nothing changed (no such window, not a child window, or no such parent).
HWND SetParent(HWND window, HWND parent);

}  // namespace kestrola::ui
