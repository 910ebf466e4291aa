#pragma once
// The child windows of a window, as a parent that hosts an outside window
// finds it.

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// The first child window of the window, in creation order; 0 when it has none.
HWND GetFirstChildWindow(HWND parent);

}  // namespace kestrola::ui
