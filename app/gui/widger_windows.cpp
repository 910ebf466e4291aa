// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_layout_state.h"

void CVQWidger::RegisterWindowClasses() {}
void CVQWidger::CreateWidgetWindows() {}
HWND CVQWidger::CreateWidgetWindow(int32_t, const char16_t*, uint32_t, uint32_t) { return 0; }
void CVQWidger::MeasureWidget(CVQWid&, int32_t, const char16_t*, const char*) {}
void CVQWidger::SetTooltip(HWND, const char16_t*, const void*, const RECT*) {}
void CVQWidger::SelectTabPage(int32_t) {}
void CVQWidger::TrimItems(int32_t) {}
