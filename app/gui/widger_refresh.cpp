// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_show_state.h"

void CVQWidger::RefreshWidgets(CVQStatus*) {}
void CVQWidger::ShowOrHide(CVQWid&, int32_t) {}
bool CVQWidger::ShouldShow(const CVQWid&) { return true; }
int32_t CVQWidger::SaveMainPlacement(HWND, bool, CVQStatus*) { return 0; }
bool CVQWidger::IsLaidOut(int32_t) const { return false; }
void CVQWidger::InvalidateLayout(int32_t) { RequestFirstLayout(); }
