// The update pass: the pump, the quiet test, the drag throttle and the full
// pass in its fixed order; the requests other threads make of it.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/core/messages/message_service.h"
#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/pass/pass_state.h"
#include "app/gui/widger/services.h"
#include "app/gui/widger/widger.h"
#include "platform/os/clock.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"

namespace {

constexpr int32_t kMaxPendingWakes = 3;
constexpr uint32_t kDragThrottleMs = 300;
constexpr uint32_t kHoverHoldMs = 300;
constexpr uint32_t kReleaseGraceMs = 100;
constexpr int32_t kHeldMoveLimit = 3;
constexpr uint32_t kBusyDragFlag = 0x2;
constexpr uint32_t kEveryPassFull = 0x1;
constexpr uint32_t kAreaRefreshState = 0x20000;
constexpr uint32_t kGraphViewBits = 0xF00;
constexpr int32_t kMainPopupReason = 19;
constexpr int32_t kRunningState = 256;
constexpr auto kSendPoll = std::chrono::milliseconds(100);

CVQMessageService* MessageService(CVQRoot& root) {
    return dynamic_cast<CVQMessageService*>(root.Services().pMessages);
}

bool Before(uint32_t now, uint32_t deadline) {
    return kestrola::os::tickDiff(now, deadline) < 0;
}

}  // namespace

CVQWidger::PassState::PassState() = default;
CVQWidger::PassState::~PassState() {
    services.reset();
    if (ownerFonts)
        for (int32_t i = 0; i < 4; ++i)
            if (ownerFonts[i]) kestrola::ui::DeleteObject(ownerFonts[i]);
}

void CVQWidger::Update() {
    PassState& pass = *m_pPass;
    PumpMessages();
    if (m_bQuit.load()) {
        DropTooltip();
        return;
    }
    const HWND main = Wid(0).m_hWnd;
    const bool minimised =
        main && kestrola::ui::IsWindow(main) &&
        (static_cast<uint32_t>(kestrola::ui::GetWindowLongPtrW(main, GWL_STYLE)) & WS_MINIMIZE);
    m_nWindowState = minimised ? (m_nWindowState | 1u) : (m_nWindowState & ~1u);
    CheckPostedCommand();
    if (pass.mainPopupRequest.exchange(false)) PopupRequest(0, kMainPopupReason, false);
    CVQStatus* mainCtx = Context(0);
    CVQStatus* passCtx = Context(m_bLive ? 1 : 0);
    if (AppFlags() & kEveryPassFull) RequestUpdate();
    ServePanelFile(mainCtx);
    if (IsQuietPass()) {
        RunIdleWork(mainCtx);
        return;
    }
    if (ThrottleDrag(passCtx)) return;
    RunFullPass(mainCtx, passCtx);
}

void CVQWidger::PumpMessages() {
    m_pPass->pendingWakes.store(0);
    // Input waiting to be handled comes before a background preview of a treatment.
    if (kestrola::ui::GetInputState())
        if (IVQPreviewService* preview = m_Root.Services().pPreview)
            preview->Schedule(1, Context(0));
    kestrola::ui::EventLoop::processPending();
}

bool CVQWidger::IsQuietPass() {
    PassState& pass = *m_pPass;
    const int32_t change = TreeCounters().nStamp.load();
    const int32_t requests = m_nUpdateRequests.load();
    if (change == pass.lastChange && requests == pass.lastRequests) {
        const int32_t taken = pass.quietCountdown--;
        if (taken < 0) {
            pass.quietCountdown = -1;  // stays idle without counting down for ever
            return true;
        }
        return false;
    }
    pass.quietCountdown = 3;
    return false;
}

void CVQWidger::RunIdleWork(CVQStatus* mainCtx) {
    PassState& pass = *m_pPass;
    ++pass.idlePasses;
    CheckPopupsIdle();
    if (pass.links.tidy) pass.links.tidy(1, mainCtx);
    if (pass.links.idleWork) pass.links.idleWork(mainCtx);
    if (IVQAreaService* areas = m_Root.Services().pAreas)
        if ((areas->MouseState() & kAreaRefreshState) || areas->IsStale(mainCtx))
            areas->QueueRefresh(m_bLive, mainCtx);
    if (CVQMessageService* messages = MessageService(m_Root)) messages->UpdateProgress(mainCtx);
}

bool CVQWidger::ThrottleDrag(CVQStatus* passCtx) {
    PassState& pass = *m_pPass;
    const bool dragging =
        (m_Root.Runner().m_StateFlags.load() & kBusyDragFlag) && LastMouseMessage() == WM_MOUSEMOVE;
    if (!dragging) return false;
    const uint32_t now = kestrola::os::tickCount();
    if (Before(now, pass.throttleDeadline)) {
        if (IVQAreaService* areas = m_Root.Services().pAreas) areas->QueueRefresh(m_bLive, passCtx);
        return true;
    }
    pass.throttleDeadline = now + kDragThrottleMs;
    return false;
}

void CVQWidger::RunFullPass(CVQStatus* mainCtx, CVQStatus* passCtx) {
    PassState& pass = *m_pPass;
    ++pass.fullPasses;
    pass.lastChange = TreeCounters().nStamp.load();
    pass.lastRequests = m_nUpdateRequests.load();
    IVQPreviewService* preview = m_Root.Services().pPreview;
    if (pass.links.scriptRequestBuild) pass.links.scriptRequestBuild(mainCtx);
    m_pDeclare->BeginDeclarationPass();
    if (pass.links.scriptSwapBuffers) pass.links.scriptSwapBuffers(1);
    if (preview) preview->Reset(1);
    m_pTranslator->LoadLanguage(false, mainCtx);
    m_Table.ClearDeclarations();
    LoadAppMode(mainCtx);
    ClearSentToCallThread();
    ClearDroppedPicture();
    if (pass.links.scriptSwapBuffers) pass.links.scriptSwapBuffers(2);
    if (preview) preview->Reset(2);
    m_bRebuildNeeded = false;
    CreateWidgetWindows();
    if (!m_bRebuildNeeded) ShowPassResults(mainCtx, passCtx);
    if (pass.services) pass.services->SyncPump();
    RestoreFocus();
}

void CVQWidger::ShowPassResults(CVQStatus* mainCtx, CVQStatus* passCtx) {
    PassState& pass = *m_pPass;
    if (m_pLayout->FirstLayoutRequested() && Count() > 0 && Wid(0).m_hWnd) {
        LayoutWindows(Wid(0).m_hWnd, mainCtx);
        m_pLayout->TakeFirstLayoutRequest();
    }
    if (IVQAreaService* areas = m_Root.Services().pAreas) areas->QueueRefresh(m_bLive, passCtx);
    if (CVQMessageService* messages = MessageService(m_Root)) messages->UpdateProgress(mainCtx);
    if (pass.links.idleWork) pass.links.idleWork(passCtx);
    if (pass.links.tidy) pass.links.tidy(0, passCtx);
    if (IVQPreviewService* preview = m_Root.Services().pPreview) preview->Schedule(0, mainCtx);
    RefreshWidgets(passCtx);
}

void CVQWidger::RestoreFocus() {
    PassState& pass = *m_pPass;
    if (m_hFocusRestore && kestrola::ui::IsWindow(m_hFocusRestore) &&
        kestrola::ui::IsWindowVisible(m_hFocusRestore)) {
        kestrola::ui::SetFocus(m_hFocusRestore);
        m_hFocusRestore = 0;
    }
    const bool dialogOpen = m_nDialog != 0;
    if (!dialogOpen && pass.lastDialogOpen && Wid(0).m_hWnd) kestrola::ui::SetFocus(Wid(0).m_hWnd);
    pass.lastDialogOpen = dialogOpen;
}

void CVQWidger::PumpUpdates(CVQStatus*, const int32_t* flags) {
    RequestUpdate();
    do {
        Update();
        if (m_bQuit.load()) break;
        const bool again = (!flags || (*flags & 1)) && (m_nDialog != 0 || m_bRebuildNeeded);
        if (!again) break;
        // A dialog may wait long for its user: let the loop sleep between passes.
        if (!m_bRebuildNeeded) kestrola::ui::EventLoop::waitForMessages(10);
    } while (true);
}

bool CVQWidger::PostIsHeld() const {
    if (m_nHoverOverride >= 0) return m_nHoverOverride != 0;
    return HoverTest() == WM_SETCURSOR;
}

void CVQWidger::Wake() {
    if (m_pPass->pendingWakes.fetch_add(1) < kMaxPendingWakes)
        kestrola::ui::PostMessageW(Wid(0).m_hWnd, WM_APP, 0, 0);
}

void CVQWidger::PostCommand(int32_t code, int32_t value, int32_t argument, int32_t delayMs) {
    PassState& pass = *m_pPass;
    if (PostIsHeld()) {
        std::lock_guard guard(pass.postLock);
        pass.held = true;
        pass.heldDue = kestrola::os::tickCount() + static_cast<uint32_t>(delayMs) + kHoverHoldMs;
        pass.heldCode = code;
        pass.heldValue = value;
        pass.heldArgument = argument;
        pass.heldAt = LastCursor();
        return;
    }
    RequestUpdate();
    {
        std::lock_guard guard(pass.postLock);
        pass.postedCode = code;
        pass.postedValue = value;
        pass.postedArgument = argument;
    }
    if (m_Root.Runner().IsGuiThread())
        PopupRequest(0, kMainPopupReason, false);
    else
        pass.mainPopupRequest.store(true);
}

void CVQWidger::CheckPostedCommand() {
    PassState& pass = *m_pPass;
    const uint32_t viewState = m_Root.Runner().m_ViewState;
    bool isHeld = false;
    {
        std::lock_guard guard(pass.postLock);
        isHeld = pass.held;
    }
    if (viewState != pass.lastViewState || !isHeld) {
        pass.lastViewState = viewState;
        if ((viewState & kAreaRefreshState) && (viewState & kGraphViewBits)) {
            const int32_t saved = m_nHoverOverride;
            m_nHoverOverride = LastMouseMessage() == WM_SETCURSOR ? 1 : 0;
            PostCommand(static_cast<int32_t>(GetHash("Graph")), 0, 0, 0);
            m_nHoverOverride = saved;
        }
    }
    ReleaseHeldCommand(kReleaseGraceMs);
}

void CVQWidger::ReleaseHeldCommand(uint32_t graceMs) {
    PassState& pass = *m_pPass;
    int32_t code = 0, value = 0, argument = 0;
    {
        std::lock_guard guard(pass.postLock);
        if (!pass.held) return;
        if (Before(kestrola::os::tickCount(), pass.heldDue + graceMs)) return;
        pass.held = false;
        const POINT now = LastCursor();
        if (std::abs(now.x - pass.heldAt.x) >= kHeldMoveLimit ||
            std::abs(now.y - pass.heldAt.y) >= kHeldMoveLimit)
            return;
        code = pass.heldCode;
        value = pass.heldValue;
        argument = pass.heldArgument;
    }
    const int32_t saved = m_nHoverOverride;
    m_nHoverOverride = 0;
    PostCommand(code, value, argument, 0);
    m_nHoverOverride = saved;
}

bool CVQWidger::PostedCommand(int32_t* code, int32_t* value, int32_t* argument) {
    PassState& pass = *m_pPass;
    std::lock_guard guard(pass.postLock);
    if (code) *code = pass.postedCode;
    if (value) *value = pass.postedValue;
    if (argument) *argument = pass.postedArgument;
    return pass.postedCode != -1;
}

int32_t CVQWidger::SendToMainLoop(int32_t mode, const char16_t* file, CVQStatus* ctx) {
    PassState& pass = *m_pPass;
    if (m_Root.Runner().IsGuiThread()) {
        // Waiting here would wait for this very thread: serve it now.
        {
            std::lock_guard guard(pass.panelLock);
            pass.panelFile = file ? file : u"";
        }
        pass.panelMode.store(mode + 1);
        ServePanelFile(Context(0));
        return 0;
    }
    auto stopped = [ctx] { return ctx && ctx->IsStopped(); };
    auto waitServed = [&] {
        while (pass.panelMode.load() != 0 && !stopped() && !m_bQuit.load())
            std::this_thread::sleep_for(kSendPoll);
    };
    waitServed();
    if (pass.panelMode.load() != 0) return 0;  // stopped: the earlier request stays
    {
        std::lock_guard guard(pass.panelLock);
        pass.panelFile = file ? file : u"";
        pass.panelMode.store(mode + 1);
    }
    RequestUpdate();
    Wake();
    waitServed();
    return 0;
}

void CVQWidger::ServePanelFile(CVQStatus* mainCtx) {
    PassState& pass = *m_pPass;
    const int32_t mode = pass.panelMode.load();
    if (mode == 0) return;
    std::u16string file;
    {
        std::lock_guard guard(pass.panelLock);
        file = pass.panelFile;
    }
    const auto key = static_cast<int32_t>(GetHash("RightAcq"));
    for (int32_t i = 1; i < Count(); ++i) {
        if (Wid(i).IsFree() || Wid(i).m_nNameKey != key) continue;
        SaveFrameVars(i, mode - 1, file.c_str(), mainCtx, false);
        break;
    }
    pass.panelMode.store(0);
}

void CVQWidger::UpdateRunInfo(CVQStatus* ctx) {
    if (!ctx) ctx = Context(0);
    const CVQVar data = *ctx->m_pCurrVars;
    const int32_t running = m_pRunner->RunningCount();
    data["Info"]["Run"] = running;
    int32_t state = running > 0 ? kRunningState : 0;
    const CVQVar datas = data["Datas"];
    const int32_t area = data["ActArea"];
    if (area && data["Areas"][area].Exists()) state |= 1;
    const int32_t current =
        ctx->m_nCurrData > 0 ? ctx->m_nCurrData : static_cast<int32_t>(data["ActData"]);
    if (current && datas[current].Exists()) {
        state |= 2;
        CVQVar path = datas[current];
        int32_t highest = 0, valueType = 0, product2 = 0, product3 = 0;
        int32_t lengths[VQ_MAX_PATH] = {};
        if (m_Root.GetMatrixSize(&path, &highest, lengths, &valueType, &product2, &product3) == 1)
            state |= 16;
    }
    const int32_t second = data["ActData1"];
    if (second && datas[second].Exists()) state |= 4;
    const int32_t typed = data["ActDataType"]["SpIm"];
    if (typed && datas[typed].Exists()) state |= 8;
    m_nRunState.store(state);
}

void CVQWidger::Quit() {
    m_nOptions.store(0);
    m_bQuit.store(true);
    if (m_Root.Runner().IsGuiThread()) DropTooltip();
    if (m_pPass->links.onQuit) m_pPass->links.onQuit();
}

void CVQWidger::DropTooltip() {
    if (m_Root.Runner().IsGuiThread()) m_pWindows->DropTooltip();
}

void CVQWidger::NoteQueuedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                  POINT cursor) {
    m_pPass->currentMessage = {window, message, wParam, lParam, kestrola::os::tickCount(), cursor};
}

// The cursor of the last queued message, as the window layer's filter saw it.
POINT CVQWidger::LastCursor() const {
    return m_pInput->ptLastCursor;
}

int32_t CVQWidger::FullPasses() const {
    return m_pPass->fullPasses;
}

int32_t CVQWidger::IdlePasses() const {
    return m_pPass->idlePasses;
}
