// The method recorder: while methods are recorded, the widget whose command
// the user sent to a call thread appends a step with its command and a copy
// of its module's parameters when it is declared next.
#include "app/core/root.h"
#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/widger.h"

namespace {

// Copies every parameter branch that the module links to its methods.
void CopyLinkedBranches(const CVQVar& step, const CVQVar& params, const CVQVar& links) {
    const int32_t count = links.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t key = links[i];
        if (key != 0) step["Params"][key].CopyFrom(params[key]);
    }
}

}  // namespace

namespace vqdeclare {

void RecordMethod(CVQWidger& widger, int32_t index, const char16_t* name, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars || !ctx->m_pConfigVars) return;
    // The stored record is still the last pass's: it carries the command the user ran.
    const CVQWid& widget = widger.Wid(index);
    const CVQVar data = *ctx->m_pCurrVars;
    const CVQVar methods = data["Info"]["Methods"];
    const int32_t number = methods.GetSize();
    const CVQVar step = methods[number];
    step["Name"] = name ? name : u"";
    step["Param1"] = widget.m_nParam1;
    step["Param2"] = widget.m_nParam2;
    step["ID"] = widget.m_nCommandKey;
    const int32_t module = widget.m_nOwnerKey;
    const CVQVar params = (*ctx->m_pParamVars)["Params"];
    step["Params"][module].CopyFrom(params[module]);
    CopyLinkedBranches(step, params, (*ctx->m_pConfigVars)["Common"]["Temp"]["MethodLink"][module]);
    if ((widget.m_nFlags & VQWF_THREAD_BITS) == VQWF_CALL_A)
        step["unit"].CopyFrom(data["Info"]["IndexUnit"]);
    if (widget.m_nOptions2 & VQWO2_RECORD_CURSORS)
        step["Cursors"]["Acq"].CopyFrom(data["Cursors"]["Acq"]);
    widger.Root().Runner().m_MethodRecorder.Call(number, static_cast<int32_t>(widget.m_nFlags),
                                                 nullptr, nullptr, nullptr, nullptr, ctx);
}

}  // namespace vqdeclare
