// The body of a command run: the treatment-preview hand-off, the per-item
// mode over the data of the active area, and the timing of commands.

#include "app/core/root_services.h"
#include "app/gui/commands/command_runner.h"
#include "platform/os/clock.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace {

CVQVar CurrentData(const CVQVar& root, const CVQStatus* ctx) {
    const int32_t id = ctx->m_nCurrData ? ctx->m_nCurrData : static_cast<int32_t>(root["ActData"]);
    return root["Datas"][id];
}

// Resets the per-item state of the context and the backup id when the loop ends.
class PerItemScope {
public:
    PerItemScope(CVQStatus* ctx, IVQCommandHost* host) : m_pCtx(ctx), m_pHost(host) {}
    ~PerItemScope() {
        if (m_pHost) m_pHost->SetCurrentBackupID(0);
        m_pCtx->m_nCurrData = 0;
        m_pCtx->m_nLoopIndex = 0;
    }
    PerItemScope(const PerItemScope&) = delete;
    PerItemScope& operator=(const PerItemScope&) = delete;

private:
    CVQStatus* m_pCtx;
    IVQCommandHost* m_pHost;
};

}  // namespace

int32_t CVQCommandRunner::CallMethod(uint32_t flags, VQCommandProc method, void* object,
                                     int32_t param1, int32_t param2, CVQStatus* ctx) {
    IVQPreviewService* preview = m_pHost ? m_pHost->Preview() : nullptr;
    int32_t result = 0;
    if (preview && preview->QueuePreview(flags, method, object, param1, param2, &result, ctx))
        return 0;
    if (!method) return 0;
    const bool perItem =
        (flags & VQWF_TREATMENT) != 0 && ctx && ctx->m_pCurrVars &&
        (static_cast<int32_t>((*ctx->m_pCurrVars)["Info"]["Mode"]) & VQDM_PER_ITEM) != 0;
    if (perItem) return RunPerItem(method, object, param1, param2, ctx);
    return method(object, param1, param2, ctx);
}

int32_t CVQCommandRunner::RunPerItem(VQCommandProc method, void* object, int32_t param1,
                                     int32_t param2, CVQStatus* ctx) {
    const CVQVar& root = *ctx->m_pCurrVars;
    const CVQVar area = root["Areas"][static_cast<int32_t>(root["ActArea"])];
    if (m_pHost) m_pHost->SetCurrentBackupID(CurrentData(root, ctx)["BackID"]);
    PerItemScope scope(ctx, m_pHost);
    const CVQVar items = area["Datas"];
    const int32_t count = items.GetSize();
    int32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        ctx->m_nCurrData = items[i]["ID"];
        ctx->m_nLoopIndex = i;
        result = method(object, param1, param2, ctx);
        if (ctx->m_nCurrData == -1) break;
    }
    return result;
}

void CVQCommandRunner::NoteElapsed(uint32_t started, CVQStatus* ctx) {
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars) return;
    const int32_t options =
        m_pRoot->RootCall(VQR_DISPLAY_OPTIONS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if ((options & VQDO_COMMAND_TIMING) == 0) return;
    const int32_t elapsed = kestrola::os::tickDiff(kestrola::os::tickCount(), started);
    (*ctx->m_pCurrVars)["Info"]["Pane"][4] = elapsed;
}
