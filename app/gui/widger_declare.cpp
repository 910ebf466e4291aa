// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_declare_state.h"

int32_t CVQWidger::AddWidget(int32_t, const void*, CVQVar*, uint32_t, int32_t, int32_t, const char*,
                             const void*) {
    return 0;
}
int32_t CVQWidger::SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) { return 0; }
void CVQWidger::BeginDeclarationPass() {}
int32_t CVQWidger::FindCommand(int32_t, VQCommandProc* method, void** object, int32_t* param1,
                               int32_t* param2) {
    if (method) *method = nullptr;
    if (object) *object = nullptr;
    if (param1) *param1 = 0;
    if (param2) *param2 = 0;
    return 0;
}
int32_t CVQWidger::IdentityKey(int32_t) const { return 0; }
bool CVQWidger::IsEmbeddedPopup(int32_t) const { return false; }
void CVQWidger::AnchorPosition(CVQWid&) {}
void CVQWidger::MoveWidgetWindow(HWND, int32_t, int32_t, int32_t, int32_t, bool, int32_t, POINT*) {}
int32_t CVQWidger::CurrentModuleKey() { return 0; }
bool CVQWidger::InPartialBuild(int32_t*) const { return false; }
