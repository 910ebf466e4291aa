// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_input_state.h"

void CVQWidger::ActivateWidget(HWND, int32_t, int32_t, bool, bool, bool) {}
void CVQWidger::ExecuteCommand(const CVQWid&, int32_t, int32_t, CVQStatus*) {}
