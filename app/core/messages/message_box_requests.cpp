#include "app/core/messages/message_box_requests.h"

#include <chrono>

#include "app/core/messages/message_text.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"

namespace {

constexpr uint32_t kWaitStepMs = 100;
constexpr auto kGuiLockTry = std::chrono::milliseconds(10);
constexpr int32_t kFirstLine = 3;
constexpr const char* kDefaultTitle = "Kestrola";

std::u16string WideOf(const void* text, bool wide) {
    if (!text) return {};
    if (wide) return static_cast<const char16_t*>(text);
    return kestrola::os::cp1252ToUtf16(static_cast<const char*>(text));
}

std::string NarrowOf(const void* text) {
    return text ? static_cast<const char*>(text) : "";
}

const char16_t* FormattedTitle(uint32_t flags) {
    if (flags & VQB_WARNING) return u"Warning";
    if (flags & VQB_SAFEPLEX) return u"Safeplex";
    return u"Error";
}

template <typename Text>
void WriteLines(const CVQVar& request, const Text& message) {
    int32_t index = kFirstLine;
    for (const Text& line : VQMessageLines(message)) request[index++] = line.c_str();
    if (request.GetSize() > index) request[index].Remove(-1);
}

}  // namespace

CVQVar VQMessageBoxNode(const CVQStatus& ctx) {
    return (*ctx.m_pCurrVars)["Temp"]["MessageBox"];
}

CVQMessageBoxRequests::CVQMessageBoxRequests(std::function<bool()> isGuiThread,
                                             const std::atomic<int32_t>& quitWord)
    : m_IsGuiThread(std::move(isGuiThread)), m_QuitWord(quitWord) {}

void CVQMessageBoxRequests::SetPump(IVQMessagePump* pump) {
    m_pPump.store(pump);
    if (pump) return;
    // No main window, no box: whoever waits gets Cancel.
    std::lock_guard guard(m_StateLock);
    CancelLocked(m_pOpen);
    m_Answered.notify_all();
}

void CVQMessageBoxRequests::SetTranslator(VQMessageTranslator translator) {
    m_Translate = std::move(translator);
}

CVQVar CVQMessageBoxRequests::PendingRequest() const {
    std::lock_guard guard(m_StateLock);
    return m_RequestPath;
}

CVQMessageBoxRequests::Prepared CVQMessageBoxRequests::Prepare(const void* text, const void* title,
                                                               uint32_t flags,
                                                               CVQStatus* ctx) const {
    Prepared box;
    box.flags = flags;
    box.wide = (flags & VQB_WIDE) != 0;
    const bool noTitle = !title || (box.wide ? *static_cast<const char16_t*>(title) == 0
                                             : *static_cast<const char*>(title) == 0);
    if (flags & VQB_TRANSLATE) {
        const std::string english =
            box.wide ? kestrola::os::utf16ToCp1252(WideOf(text, true)) : NarrowOf(text);
        const std::u16string format =
            m_Translate ? m_Translate(english, ctx) : kestrola::os::cp1252ToUtf16(english);
        box.wideText = VQInsertMessageArgument(format, WideOf(title, box.wide));
        box.wideTitle = FormattedTitle(flags);
        box.wide = true;
        box.flags |= VQB_WIDE;
    } else if (box.wide) {
        box.wideText = WideOf(text, true);
        box.wideTitle = noTitle ? kestrola::os::cp1252ToUtf16(kDefaultTitle) : WideOf(title, true);
    } else {
        box.text = NarrowOf(text);
        box.title = noTitle ? kDefaultTitle : NarrowOf(title);
    }
    if (box.wide) std::erase(box.wideText, u'\r');
    return box;
}

void CVQMessageBoxRequests::Write(const CVQVar& request, const Prepared& box, uint32_t boxType) {
    request[0] = static_cast<int32_t>(boxType);
    request[1] = static_cast<int32_t>(box.flags);
    if (box.wide) {
        request[2] = box.wideTitle.c_str();
        WriteLines(request, box.wideText);
    } else {
        request[2] = box.title.c_str();
        WriteLines(request, box.text);
    }
}

void CVQMessageBoxRequests::Open(const CVQVar& request, Waiter* waiter) {
    std::lock_guard guard(m_StateLock);
    m_RequestPath = request;
    m_pOpen = waiter;
    m_BoxRunning.store(1);
}

void CVQMessageBoxRequests::CancelLocked(Waiter* waiter) {
    if (waiter && !waiter->done) {
        waiter->done = true;
        waiter->answer = IDCANCEL;
    }
    if (waiter == m_pOpen) {
        m_pOpen = nullptr;
        m_BoxAnswer.store(IDCANCEL);
        m_BoxRunning.store(0);
    }
}

int32_t CVQMessageBoxRequests::OperDialog(int32_t answer, int32_t) {
    std::lock_guard guard(m_StateLock);
    if (m_pOpen) {
        m_pOpen->answer = answer;
        m_pOpen->done = true;
        m_pOpen = nullptr;
    }
    m_BoxAnswer.store(answer);
    m_BoxRunning.store(0);
    m_Answered.notify_all();
    return 0;
}

bool CVQMessageBoxRequests::Ending() const {
    return m_QuitWord.load() != 0 || !HasPump();
}

void CVQMessageBoxRequests::WaitStep(uint32_t waitMs, const Waiter* mine) {
    if (m_IsGuiThread()) {
        if (IVQMessagePump* pump = m_pPump.load()) pump->PumpUpdates(m_BoxRunning, waitMs);
        return;
    }
    std::unique_lock guard(m_StateLock);
    m_Answered.wait_for(guard, std::chrono::milliseconds(waitMs),
                        [this, mine] { return mine ? mine->done : m_BoxRunning.load() == 0; });
}

bool CVQMessageBoxRequests::AcquireLock() {
    const bool gui = m_IsGuiThread();
    const auto step = gui ? kGuiLockTry : std::chrono::milliseconds(kWaitStepMs);
    while (!m_MessageLock.try_lock_for(step)) {
        if (Ending()) return false;
        // The holder waits for a box only this thread can show.
        if (gui) WaitStep(kWaitStepMs, nullptr);
    }
    return true;
}

bool CVQMessageBoxRequests::WaitUntilFree() {
    while (m_BoxRunning.load() != 0) {
        if (Ending()) return false;
        WaitStep(kWaitStepMs, nullptr);
    }
    return true;
}

int32_t CVQMessageBoxRequests::AwaitAnswer(Waiter& mine) {
    for (;;) {
        {
            std::lock_guard guard(m_StateLock);
            if (!mine.done && Ending()) CancelLocked(&mine);
            if (mine.done) {
                if (m_pOpen == &mine) m_pOpen = nullptr;
                return mine.answer;
            }
        }
        WaitStep(kWaitStepMs, &mine);
    }
}

int32_t CVQMessageBoxRequests::RequestMessageBox(const void* text, CVQStatus* ctx,
                                                 const void* title, uint32_t boxType, int32_t,
                                                 int32_t, uint32_t flags, int32_t) {
    if (!ctx || !ctx->m_pCurrVars) return IDCANCEL;
    if (!AcquireLock()) return IDCANCEL;
    std::lock_guard owned(m_MessageLock, std::adopt_lock);
    if (!WaitUntilFree()) return IDCANCEL;
    const Prepared box = Prepare(text, title, flags, ctx);
    const CVQVar request = VQMessageBoxNode(*ctx);
    Write(request, box, boxType);
    Waiter mine;
    Open(request, &mine);
    if (IVQMessagePump* pump = m_pPump.load()) pump->Wake();
    return AwaitAnswer(mine);
}

bool CVQMessageBoxRequests::PostNotice(const char* text, CVQStatus* ctx, uint32_t boxType) {
    if (!ctx || !ctx->m_pCurrVars) return false;
    if (!m_MessageLock.try_lock()) return false;
    std::lock_guard owned(m_MessageLock, std::adopt_lock);
    if (m_BoxRunning.load() != 0) return false;
    const CVQVar request = VQMessageBoxNode(*ctx);
    Write(request, Prepare(text, nullptr, 0, ctx), boxType);
    Open(request, nullptr);
    return true;
}
