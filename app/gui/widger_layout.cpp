// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_layout_state.h"

bool CVQWidger::ArrangeChildren(int32_t, bool) { return false; }
void CVQWidger::LayoutWindows(HWND, CVQStatus*) {}
void CVQWidger::UpdateScrollBars(int32_t, bool) {}
void CVQWidger::ScrollPanel(HWND, UINT, int32_t, int32_t) {}
