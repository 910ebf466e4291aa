// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_input_state.h"

void CVQWidger::EnterLive(HWND, int32_t, int32_t, bool) {}
void CVQWidger::LeaveLive(bool, bool) {}
