// Placeholder bodies until this part is built.
#include "app/gui/widger.h"
#include "app/gui/widger_pass_state.h"

void CVQWidger::Update() {}
void CVQWidger::PumpUpdates(CVQStatus*, const int32_t*) {}
void CVQWidger::Wake() {}
void CVQWidger::PostCommand(int32_t, int32_t, int32_t, int32_t) {}
int32_t CVQWidger::SendToMainLoop(int32_t, const char16_t*, CVQStatus*) { return 0; }
void CVQWidger::RequestFirstLayout(int32_t) {
    m_nFirstLayoutRequest = 1;
    m_bLayoutDone = false;
}
void CVQWidger::UpdateRunInfo(CVQStatus*) {}
void CVQWidger::Quit() { m_bQuit.store(true); }
