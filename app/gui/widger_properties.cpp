// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_declare_state.h"

int32_t CVQWidger::SetProperty(int32_t, double, double) { return 0; }
