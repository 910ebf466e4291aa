#include "app/core/messages/message_service.h"

#include <algorithm>

#include "app/core/messages/error_list.h"
#include "app/core/messages/message_box_layout.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace {

constexpr size_t kTranslationChars = 200;

int32_t OperDialogCommand(void* object, int32_t answer, int32_t ignored, CVQStatus*) {
    return static_cast<CVQMessageService*>(object)->OperDialog(answer, ignored);
}

std::string NarrowOf(const void* text, bool wide) {
    if (!text) return {};
    if (wide) return kestrola::os::utf16ToCp1252(static_cast<const char16_t*>(text));
    return static_cast<const char*>(text);
}

}  // namespace

CVQMessageService::CVQMessageService(CVQRoot& root)
    : m_Root(root),
      m_Requests([&root] { return root.Runner().IsGuiThread(); }, root.Runner().m_QuitWord),
      m_Progress(root.Runner().m_Lock) {
    m_Requests.SetTranslator(
        [this](const std::string& english, CVQStatus* ctx) { return Translate(english, ctx); });
}

void CVQMessageService::RegisterCalls() {
    auto& calls = m_Root.Calls();
    calls.Register(VQR_TIME_ESTIMATE, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        m_Progress.TimeEstimate(c.i1, c.i2, Resolve(c.pCtx));
        r = 0;
        return true;
    });
    calls.Register(VQR_PANE_TIMER, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        m_Progress.PaneTimer(c.i1, c.i2, static_cast<const int32_t*>(c.p1),
                             static_cast<const int32_t*>(c.p2), Resolve(c.pCtx));
        r = 0;
        return true;
    });
    calls.Register(VQR_SHOW_TIP, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        IVQWidgetService* widgets = m_Root.Services().pWidgets;
        r = ShowTip(widgets ? widgets->Widger() : nullptr, c.pCtx, static_cast<uint32_t>(c.i1),
                    static_cast<const char*>(c.p1), static_cast<int32_t*>(c.p2));
        return true;
    });
}

CVQStatus* CVQMessageService::Resolve(CVQStatus* ctx) const {
    if (!ctx && m_Root.Contexts()) ctx = m_Root.Contexts()->Context(CVQCallContexts::kGuiContext);
    return ctx && ctx->m_pCurrVars ? ctx : nullptr;
}

int32_t CVQMessageService::ReportError(const char* source, int32_t id, const char* message,
                                       CVQStatus* ctx, uint32_t flags) {
    CVQStatus* target = Resolve(ctx);
    if (!target) {
        VQLogErrorReport(source, id, message, flags);
        return 0;
    }
    VQAddErrorReport((*target->m_pCurrVars)["Info"]["Temp"], source, id, message, flags);
    return 0;
}

int32_t CVQMessageService::ShowMessage(const void* text, CVQStatus* ctx, const void* title,
                                       uint32_t boxType, int32_t timeoutMs, int32_t transparency,
                                       uint32_t flags, int32_t reserved) {
    CVQStatus* target = Resolve(ctx);
    if (timeoutMs != 0 || transparency != 0) {
        ShowTransient(text, target, title, timeoutMs, transparency, flags);
        return 0;
    }
    if (target && m_Requests.HasPump()) {
        return m_Requests.RequestMessageBox(text, target, title, boxType, timeoutMs, transparency,
                                            flags, reserved);
    }
    return AskSystemBox(text, target, title, boxType, flags);
}

void CVQMessageService::ShowTransient(const void* text, CVQStatus* ctx, const void* title,
                                      int32_t timeoutMs, int32_t transparency, uint32_t flags) {
    if (ctx) {
        const bool wide = (flags & VQB_WIDE) != 0;
        const CVQVar message = (*ctx->m_pCurrVars)["Info"]["Temp"]["Message"];
        message["Text"] = NarrowOf(text, wide).c_str();
        message["Title"] = NarrowOf(title, wide).c_str();
        message["Transp"] = transparency;
        message["Time"] =
            static_cast<int32_t>(kestrola::os::tickCount() + static_cast<uint32_t>(timeoutMs));
    }
    if (IVQWidgetService* widgets = m_Root.Services().pWidgets) widgets->RequestUpdate(0);
}

int32_t CVQMessageService::AskSystemBox(const void* text, CVQStatus* ctx, const void* title,
                                        uint32_t boxType, uint32_t flags) {
    const CVQMessageBoxRequests::Prepared box = m_Requests.Prepare(text, title, flags, ctx);
    VQPromptRequest request;
    request.text = box.wide ? box.wideText : kestrola::os::cp1252ToUtf16(box.text);
    request.title = box.wide ? box.wideTitle : kestrola::os::cp1252ToUtf16(box.title);
    request.boxType = boxType;
    request.ctx = ctx;
    request.secret = (flags & VQB_SECRET) != 0;
    return VQUserPrompt().Ask(request);
}

std::u16string CVQMessageService::Translate(const std::string& english, CVQStatus* ctx) {
    // The English text stands where the language has no translation.
    char16_t buffer[kTranslationChars] = {};
    const std::u16string plain = kestrola::os::cp1252ToUtf16(english);
    std::copy_n(plain.c_str(), std::min(plain.size(), kTranslationChars - 1), buffer);
    m_Root.RootCall(VQR_TRANSLATE, ctx, static_cast<int32_t>(kTranslationChars), 0,
                    const_cast<char*>(english.c_str()), buffer, nullptr, nullptr);
    buffer[kTranslationChars - 1] = 0;
    return buffer;
}

int32_t CVQMessageService::LayoutMessageBox(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger) return 0;
    if (m_Requests.IsPending() || PostDeferredReport(Resolve(ctx)))
        VQDeclareMessageBox(*widger, m_Requests.PendingRequest(), this, OperDialogCommand);
    return 0;
}

bool CVQMessageService::PostDeferredReport(CVQStatus* ctx) {
    VQTreeCounters& counters = TreeCounters();
    if (const int32_t failures = counters.nAllocFailures.load(); failures > 0) {
        if (!m_Requests.PostNotice("Not enough memory", ctx, MB_OK)) return false;
        counters.nAllocFailures -= failures;
        return true;
    }
    const int32_t damaged = counters.nReadCorruption.load();
    if (damaged <= 0) return false;
    const bool show = m_bSettingsRead.load() && !m_bCorruptionShown.load();
    if (show &&
        !m_Requests.PostNotice("File structure was corrupted.", ctx, MB_OK | MB_SYSTEMMODAL))
        return false;
    counters.nReadCorruption -= damaged;
    if (show) m_bCorruptionShown.store(true);
    return show;
}

int32_t CVQMessageService::ShowTip(IVQWidger* widger, CVQStatus*, uint32_t flags, const char* text,
                                   int32_t* answerWord) {
    IVQTipAnchors* anchors = m_pAnchors.load();
    if (!widger || !anchors) return 0;
    return VQShowTip(*widger, *anchors, flags, text, answerWord);
}
