// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_show_state.h"

void CVQWidger::PopupRequest(int32_t, int32_t, bool) {}
void CVQWidger::PopupCheck(int32_t) {}
