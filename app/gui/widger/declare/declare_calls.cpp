// The general call the declaration part answers: 40 finds the widget that
// bears a command key (macros, scripts and recorded methods run commands by key).
#include "app/core/root.h"
#include "app/gui/widger/call_handler.h"
#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/widger.h"

void CVQDeclarations::RegisterCalls() {
    m_Widger.Root().Calls().Register(
        VQR_FIND_COMMAND, VQCallLock::Unlocked,
        VQWithWidger([](CVQWidger& w, VQGeneralCall& call, int32_t& result) {
            result = w.FindCommand(call.i1, static_cast<VQCommandProc*>(call.p1),
                                   static_cast<void**>(call.p2), static_cast<uint32_t*>(call.p3));
            return true;
        }));
}
