// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_pass_state.h"

void CVQWidger::RegisterCalls() {}
