#pragma once
// The plate view: the window of the plate tab that draws the wells, the row
// and column names, the hidden wells, the well under the objective and the
// stage marker, and records the click that picks a menu.

#include <cstdint>

#include "platform/ui/gdi_types.h"

class CVQManager;
struct CVQStatus;

namespace multiwell {
// Draws the whole view into dc, width x height pixels, and keeps the cell
// pitch and the grid origin in the manager's plate copy.
void DrawPlateView(HDC dc, int32_t width, int32_t height, CVQManager& m, const CVQStatus* ctx);
// The view's window inside the plate tab's host window, made on first use
// and kept the host's size.
HWND PlateViewWindow(CVQManager& m, HWND host);
}  // namespace multiwell
