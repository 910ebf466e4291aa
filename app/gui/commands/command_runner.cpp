#include "app/gui/commands/command_runner.h"

#include "app/core/root.h"
#include "app/core/root_services.h"
#include "platform/os/clock.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Decrements a counter when the scope ends, also when a command threw.
class CountDown {
public:
    explicit CountDown(std::atomic<int32_t>* counter) : m_pCounter(counter) {}
    ~CountDown() {
        if (m_pCounter) m_pCounter->fetch_sub(1);
    }
    CountDown(const CountDown&) = delete;
    CountDown& operator=(const CountDown&) = delete;

private:
    std::atomic<int32_t>* m_pCounter;
};

bool KeepsPopUpOpen(int32_t kind) {
    switch (kind) {
        case VQW_KIND_BUTTON:
        case VQW_KIND_IMAGE:
        case VQW_KIND_CHECK:
        case VQW_KIND_RADIO:
        case VQW_KIND_COMBO:
        case VQW_KIND_SPINNER:
            return true;
        default:
            return false;
    }
}

}  // namespace

CVQCommandRunner::CVQCommandRunner(IVQRoot* root, CVQCallContexts* contexts, IVQCommandHost* host)
    : m_pRoot(root),
      m_pContexts(contexts),
      m_pHost(host),
      m_CallA("CallA", root,
              [this](const VQCommandJob& j) {
                  RunCommandOnThread(j.flags, j.method, j.object, j.param1, j.param2, j.ctx);
              }),
      m_CallV("CallV", root,
              [this](const VQCommandJob& j) {
                  RunCommand(j.flags, j.method, j.object, j.param1, j.param2, true, j.ctx);
              }),
      m_CallT("CallT", root,
              [this](const VQCommandJob& j) {
                  // The running job counts as pending until it has run.
                  CountDown pending(&m_nPendingCallT);
                  RunCommand(j.flags, j.method, j.object, j.param1, j.param2, true, j.ctx);
              }),
      m_CallO("CallO", root,
              [this](const VQCommandJob& j) {
                  RunCommand(j.flags, j.method, j.object, j.param1, j.param2, true, j.ctx);
              }),
      m_CallP("CallP", root, [this](const VQCommandJob& j) {
          RunCommand(j.flags, j.method, j.object, j.param1, j.param2, false, j.ctx);
      }) {}

CVQCommandRunner::~CVQCommandRunner() {
    Shutdown();
}

void CVQCommandRunner::Shutdown() {
    m_CallA.Shutdown();
    m_CallV.Shutdown();
    m_CallT.Shutdown();
    m_CallO.Shutdown();
    m_CallP.Shutdown();
}

void CVQCommandRunner::ExecuteCommand(const VQCommandSource& widget, int32_t activation,
                                      int32_t contextIndex, CVQStatus* ctx) {
    if (!ctx && m_pContexts && contextIndex >= 0 && contextIndex < CVQCallContexts::kContexts)
        ctx = m_pContexts->Context(contextIndex);
    if (!ctx) return;
    if ((widget.kind == VQW_KIND_BUTTON || widget.kind == VQW_KIND_IMAGE) && InHelpMode(ctx))
        return;
    HandlePopUp(widget, ctx);
    ctx->m_nMessage = activation;

    VQCommandJob job{widget.flags, widget.method, widget.object, widget.param1, widget.param2, ctx};
    if (ctx->IsPreview()) {
        m_CallP.Submit(job);
        return;
    }
    const uint32_t threadBits = widget.flags & VQWF_THREAD_BITS;
    const bool recording = (AppFlags(ctx) & VQAF_RECORDING) != 0;
    if (recording && threadBits != 0) return;
    if (threadBits == 0 || (widget.flags & VQWF_GUI_THREAD) != 0) RunDirect(job);
    if (recording) return;
    QueueToThread(widget, job);
}

void CVQCommandRunner::HandlePopUp(const VQCommandSource& widget, CVQStatus* ctx) {
    if (!m_pHost || KeepsPopUpOpen(widget.kind)) return;
    if ((widget.options2 & VQWO2_KEEP_POPUP) != 0 || ctx->IsPreview()) return;
    m_pHost->ClosePopUp();
}

bool CVQCommandRunner::InHelpMode(CVQStatus* ctx) const {
    if (!ctx->m_pCurrVars) return false;
    return (static_cast<int32_t>((*ctx->m_pCurrVars)["Info"]["Mode"]) & VQDM_HELP) != 0;
}

uint32_t CVQCommandRunner::AppFlags(CVQStatus* ctx) const {
    if (!m_pRoot) return 0;
    return static_cast<uint32_t>(
        m_pRoot->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
}

void CVQCommandRunner::RunDirect(const VQCommandJob& job) {
    m_bDirectRun = 1;
    struct ClearOnExit {
        std::atomic<uint8_t>& byte;
        ~ClearOnExit() { byte = 0; }
    } clear{m_bDirectRun};
    RunCommand(job.flags, job.method, job.object, job.param1, job.param2, false, job.ctx);
}

CVQCallThread* CVQCommandRunner::ThreadForBits(uint32_t threadBits) {
    switch (threadBits) {
        case VQWF_CALL_A:
            return &m_CallA;
        case VQWF_CALL_V:
            return &m_CallV;
        case VQWF_CALL_T:
            return &m_CallT;
        case VQWF_CALL_O:
            return &m_CallO;
        default:
            return nullptr;  // 0x50, 0x60, 0x70 queue nothing
    }
}

void CVQCommandRunner::QueueToThread(const VQCommandSource& widget, const VQCommandJob& job) {
    CVQCallThread* thread = ThreadForBits(widget.flags & VQWF_THREAD_BITS);
    if (!thread || thread->IsCurrent()) return;
    if (thread == &m_CallT) {
        SubmitToCallT(widget, job);
        return;
    }
    thread->Submit(job);
}

bool CVQCommandRunner::SubmitToCallT(const VQCommandSource& widget, const VQCommandJob& job) {
    const bool sameSlider = m_nLastCallTKind.load() == VQW_KIND_SLIDER &&
                            widget.kind == VQW_KIND_SLIDER &&
                            m_LastCallTWindow.load() == widget.window;
    if (sameSlider && m_nPendingCallT.load() > kMaxPendingSliderJobs) return false;
    m_nLastCallTKind = widget.kind;
    m_LastCallTWindow = widget.window;
    // Counted before the push so that the thread's decrement never comes first.
    m_nPendingCallT.fetch_add(1);
    if (m_CallT.Submit(job)) return true;
    m_nPendingCallT.fetch_sub(1);
    return false;
}

void CVQCommandRunner::Stop(int32_t code, CVQStatus* ctx) {
    if (m_pRoot) {
        m_pRoot->RootCall(VQR_STOP, ctx, code, 0, nullptr, nullptr, nullptr, nullptr);
    } else if (m_pContexts) {
        m_pContexts->Stop(code, ctx);
    }
}

void CVQCommandRunner::RegisterCalls(CVQRoot& root) {
    root.Calls().Register(VQR_IS_CALL_THREAD, VQCallLock::Unlocked,
                          [this](VQGeneralCall&, int32_t& result) {
                              result = IsCallTThread() ? 1 : 0;
                              return true;
                          });
}

int32_t CVQCommandRunner::RunCommandOnThread(uint32_t flags, VQCommandProc method, void* object,
                                             int32_t param1, int32_t param2, CVQStatus* ctx) {
    return RunCommand(flags, method, object, param1, param2, true, ctx);
}

int32_t CVQCommandRunner::RunCommand(uint32_t flags, VQCommandProc method, void* object,
                                     int32_t param1, int32_t param2, bool counted, CVQStatus* ctx) {
    const uint32_t started = kestrola::os::tickCount();
    if (counted) m_nRunning.fetch_add(1);
    int32_t result = 0;
    {
        CountDown running(counted ? &m_nRunning : nullptr);
        const uint32_t run = m_nRunCounter.fetch_add(1) + 1;
        if (ctx) {
            if (m_pContexts) {
                m_pContexts->BeginCommand(ctx, started, run);
            } else {
                if (!ctx->IsPreview() && ctx->m_pStopWord) ctx->m_pStopWord->store(0);
                ctx->m_nRunID = static_cast<int32_t>(started * run);
            }
        }
        result = CallMethod(flags, method, object, param1, param2, ctx);
    }
    IVQPreviewService* preview = m_pHost ? m_pHost->Preview() : nullptr;
    if (preview) preview->NoteResult(result, ctx);
    NoteElapsed(started, ctx);
    return result;
}
