// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_pass_state.h"

int32_t CVQWidger::LoadAppMode(CVQStatus*) { return 0; }
void CVQWidger::SetupFonts(uint32_t, CVQStatus*) {}
int32_t CVQWidger::TemplatePath(int32_t, int32_t, const char16_t*, int32_t* key, CVQStatus*) {
    if (key) *key = 0;
    return 0;
}
int32_t CVQWidger::LetterHeight() { return 13; }
