// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_declare_state.h"

void CVQWidger::ApplyRights(int32_t, CVQStatus*) {}
void CVQWidger::ApplyWidgetScheme(int32_t, CVQStatus*) {}
int32_t CVQWidger::RecorderKey(int32_t) const { return -1; }
void CVQWidger::SetUserLevel(int32_t, bool) {}
