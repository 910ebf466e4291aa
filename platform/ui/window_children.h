#pragma once
// The child windows of a window, as a parent that hosts an outside window
// finds it.

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// The first child window of the window, in creation order; 0 when it has none.
HWND GetFirstChildWindow(HWND parent);
// The child window beside this one in its parent's z-order: GW_HWNDNEXT the
// one just below it, GW_HWNDPREV the one just above; 0 when none (or for a
// top-level window, whose order is the window manager's).
HWND GetWindow(HWND window, uint32_t relation);

}  // namespace kestrola::ui
