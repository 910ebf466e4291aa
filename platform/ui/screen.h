#pragma once
// The screens the windows live on: the primary screen's work area, every
// monitor's rectangle, the virtual screen that spans them, and the system
// metrics the layout reads (full-screen client area, scroll-bar thickness).
// Under the offscreen platform these are what its one virtual screen reports.

#include <cstdint>
#include <vector>

#include "platform/ui/gdi_types.h"
#include "platform/ui/ui_constants.h"

namespace kestrola::ui {

// One of the SM_ metrics; 0 for a metric this layer does not know.
int32_t GetSystemMetrics(int32_t index);
// The primary screen less task bars and docks, in screen pixels.
RECT GetWorkArea();
// Every monitor's full rectangle, the primary one first.
std::vector<RECT> GetMonitorRects();
// The rectangle that holds every monitor.
RECT GetVirtualScreen();

}  // namespace kestrola::ui
