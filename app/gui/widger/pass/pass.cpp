// The update pass: the pump, the quiet test, the drag throttle and the full
// pass in its fixed order; the requests other threads make of it.
#include <chrono>
#include <cstdlib>

#include "app/core/messages/message_service.h"
#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/pass/pass_state.h"
#include "app/gui/widger/widget_services.h"
#include "app/gui/widger/show/scroll_bars.h"
#include "app/gui/widger/show/widget_painting.h"
#include "app/gui/widger/widger.h"
#include "platform/os/clock.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_app_flags.h"

namespace {

constexpr int32_t kMaxPendingWakes = 3;
constexpr uint32_t kDragThrottleMs = 300;
constexpr uint32_t kHoverHoldMs = 300;
constexpr uint32_t kReleaseGraceMs = 100;
constexpr int32_t kHeldMoveLimit = 3;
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

VQPassState::VQPassState() = default;
VQPassState::~VQPassState() = default;

CVQUpdatePass::CVQUpdatePass(CVQWidger& widger)
    : m_Widger(widger), m_Table(widger.Table()), m_pState(std::make_unique<VQPassState>()) {}

CVQUpdatePass::~CVQUpdatePass() = default;

void CVQUpdatePass::NoteWindowState() {
    const HWND main = m_Table.Wid(0).m_hWnd;
    const bool minimised =
        main && kestrola::ui::IsWindow(main) &&
        (static_cast<uint32_t>(kestrola::ui::GetWindowLongPtrW(main, GWL_STYLE)) & WS_MINIMIZE);
    m_nWindowState = minimised ? (m_nWindowState | 1u) : (m_nWindowState & ~1u);
}

void CVQUpdatePass::Update() {
    auto& pass = *m_pState;
    PumpMessages();
    if (m_bQuit.load()) {
        DropTooltip();
        return;
    }
    m_Widger.Painting().ScrollBars().RepeatScroll();  // a held arrow scrolls once per pass
    NoteWindowState();
    CheckPostedCommand();
    if (pass.mainPopupRequest.exchange(false)) m_Widger.PopupRequest(0, kMainPopupReason, false);
    CVQStatus* mainCtx = m_Widger.Context(0);
    CVQStatus* passCtx = m_Widger.Context(m_Widger.Live().IsLive() ? 1 : 0);
    if (m_Widger.AppFlags() & VQAF_NO_IDLE) RequestUpdate();
    ServePanelFile(mainCtx);
    if (IsQuietPass()) {
        RunIdleWork(mainCtx);
        return;
    }
    if (ThrottleDrag(passCtx)) return;
    RunFullPass(mainCtx, passCtx);
}

void CVQUpdatePass::PumpMessages() {
    m_pState->pendingWakes.store(0);
    // Input waiting to be handled comes before a background preview of a treatment.
    if (kestrola::ui::GetInputState())
        if (IVQPreviewService* preview = m_Widger.Root().Services().pPreview)
            preview->Schedule(1, m_Widger.Context(0));
    kestrola::ui::EventLoop::processPending();
}

bool CVQUpdatePass::IsQuietPass() {
    auto& pass = *m_pState;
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

void CVQUpdatePass::RunIdleWork(CVQStatus* mainCtx) {
    auto& pass = *m_pState;
    ++pass.idlePasses;
    m_Widger.Popups().CheckIdle();
    if (pass.links.tidy) pass.links.tidy(1, mainCtx);
    if (pass.links.idleWork) pass.links.idleWork(mainCtx);
    if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
        if ((areas->ViewState() & VQVS_GRAPH_COMMAND) || areas->IsStale(mainCtx))
            areas->QueueRefresh(m_Widger.Live().IsLive(), mainCtx);
    if (CVQMessageService* messages = MessageService(m_Widger.Root()))
        messages->UpdateProgress(mainCtx);
}

bool CVQUpdatePass::ThrottleDrag(CVQStatus* passCtx) {
    auto& pass = *m_pState;
    const bool dragging = (m_Widger.Root().Runner().m_StateFlags.load() & VQCS_DRAG_AREA_CHECKS) &&
                          m_Widger.Input().LastMouseMessage() == WM_MOUSEMOVE;
    if (!dragging) return false;
    const uint32_t now = kestrola::os::tickCount();
    if (Before(now, pass.throttleDeadline)) {
        if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
            areas->QueueRefresh(m_Widger.Live().IsLive(), passCtx);
        return true;
    }
    pass.throttleDeadline = now + kDragThrottleMs;
    return false;
}

void CVQUpdatePass::RunFullPass(CVQStatus* mainCtx, CVQStatus* passCtx) {
    auto& pass = *m_pState;
    ++pass.fullPasses;
    pass.lastChange = TreeCounters().nStamp.load();
    pass.lastRequests = m_nUpdateRequests.load();
    IVQPreviewService* preview = m_Widger.Root().Services().pPreview;
    if (pass.links.scriptRequestBuild) pass.links.scriptRequestBuild(mainCtx);
    m_Widger.Help().BeginPass(mainCtx);  // help bookkeeping before the declarations
    m_Widger.Declarations().BeginDeclarationPass();
    if (pass.links.scriptSwapBuffers) pass.links.scriptSwapBuffers(1);
    if (preview) preview->Reset(1);
    m_Widger.Translator().LoadLanguage(false, mainCtx);
    m_Table.ClearDeclarations();
    m_Widger.LoadAppMode(mainCtx);
    m_Widger.Activation().ClearSentToCallThread();
    m_Widger.Input().ClearDroppedPicture();
    if (pass.links.scriptSwapBuffers) pass.links.scriptSwapBuffers(2);
    if (preview) preview->Reset(2);
    m_bRebuildNeeded = false;
    m_Widger.CreateWidgetWindows();
    if (!m_bRebuildNeeded) ShowPassResults(mainCtx, passCtx);
    if (pass.services) pass.services->SyncPump();
    RestoreFocus();
}

void CVQUpdatePass::ShowPassResults(CVQStatus* mainCtx, CVQStatus* passCtx) {
    auto& pass = *m_pState;
    if (m_Widger.Layout().FirstLayoutRequested() && m_Table.Count() > 0 && m_Table.Wid(0).m_hWnd) {
        m_Widger.LayoutWindows(m_Table.Wid(0).m_hWnd, mainCtx);
        m_Widger.Layout().TakeFirstLayoutRequest();
    }
    if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
        areas->QueueRefresh(m_Widger.Live().IsLive(), passCtx);
    if (CVQMessageService* messages = MessageService(m_Widger.Root()))
        messages->UpdateProgress(mainCtx);
    if (pass.links.idleWork) pass.links.idleWork(passCtx);
    if (pass.links.tidy) pass.links.tidy(0, passCtx);
    if (IVQPreviewService* preview = m_Widger.Root().Services().pPreview)
        preview->Schedule(0, mainCtx);
    if (const int32_t forward = m_nBringForward.exchange(0))
        m_Widger.Windows().BringForward(static_cast<HWND>(forward));
    m_Widger.RefreshWidgets(passCtx);
}

void CVQUpdatePass::RestoreFocus() {
    auto& pass = *m_pState;
    if (m_hFocusRestore && kestrola::ui::IsWindow(m_hFocusRestore) &&
        kestrola::ui::IsWindowVisible(m_hFocusRestore)) {
        kestrola::ui::SetFocus(m_hFocusRestore);
        m_hFocusRestore = 0;
    }
    const bool dialogOpen = m_Widger.Input().DialogIndex() != 0;
    if (!dialogOpen && pass.lastDialogOpen && m_Table.Wid(0).m_hWnd)
        kestrola::ui::SetFocus(m_Table.Wid(0).m_hWnd);
    pass.lastDialogOpen = dialogOpen;
}

void CVQUpdatePass::PumpUpdates(CVQStatus*, const int32_t* flags) {
    RequestUpdate();
    do {
        Update();
        if (m_bQuit.load()) break;
        const bool again =
            (!flags || (*flags & 1)) && (m_Widger.Input().DialogIndex() != 0 || m_bRebuildNeeded);
        if (!again) break;
        // A dialog may wait long for its user: let the loop sleep between passes.
        if (!m_bRebuildNeeded) kestrola::ui::EventLoop::waitForMessages(10);
    } while (true);
}

bool CVQUpdatePass::PostIsHeld() const {
    if (m_nHoverOverride >= 0) return m_nHoverOverride != 0;
    return m_Widger.Input().HoverTest() == WM_SETCURSOR;
}

void CVQUpdatePass::Wake() {
    if (m_pState->pendingWakes.fetch_add(1) < kMaxPendingWakes)
        kestrola::ui::PostMessageW(m_Table.Wid(0).m_hWnd, WM_APP, 0, 0);
}

void CVQUpdatePass::PostCommand(int32_t code, int32_t value, int32_t argument, int32_t delayMs) {
    auto& pass = *m_pState;
    if (PostIsHeld()) {
        std::lock_guard guard(pass.postLock);
        pass.held = true;
        pass.heldDue = kestrola::os::tickCount() + static_cast<uint32_t>(delayMs) + kHoverHoldMs;
        pass.heldCode = code;
        pass.heldValue = value;
        pass.heldArgument = argument;
        pass.heldAt = m_Widger.Input().LastCursor();
        return;
    }
    RequestUpdate();
    {
        std::lock_guard guard(pass.postLock);
        pass.postedCode = code;
        pass.postedValue = value;
        pass.postedArgument = argument;
    }
    if (m_Widger.Root().Runner().IsGuiThread())
        m_Widger.PopupRequest(0, kMainPopupReason, false);
    else
        pass.mainPopupRequest.store(true);
}

void CVQUpdatePass::CheckPostedCommand() {
    auto& pass = *m_pState;
    const uint32_t viewState = m_Widger.Root().Runner().m_ViewState;
    bool isHeld = false;
    {
        std::lock_guard guard(pass.postLock);
        isHeld = pass.held;
    }
    if (viewState != pass.lastViewState || !isHeld) {
        pass.lastViewState = viewState;
        if ((viewState & VQVS_GRAPH_COMMAND) && (viewState & VQVS_GRAPH_MODES)) {
            const int32_t saved = m_nHoverOverride;
            m_nHoverOverride = m_Widger.Input().LastMouseMessage() == WM_SETCURSOR ? 1 : 0;
            PostCommand(static_cast<int32_t>(GetHash("Graph")), 0, 0, 0);
            m_nHoverOverride = saved;
        }
    }
    ReleaseHeldCommand(kReleaseGraceMs);
}

bool CVQUpdatePass::ReleaseHeldCommand(uint32_t graceMs) {
    auto& pass = *m_pState;
    int32_t code = 0, value = 0, argument = 0;
    {
        std::lock_guard guard(pass.postLock);
        if (!pass.held) return false;
        if (Before(kestrola::os::tickCount(), pass.heldDue + graceMs)) return false;
        pass.held = false;
        const POINT now = m_Widger.Input().LastCursor();
        if (std::abs(now.x - pass.heldAt.x) >= kHeldMoveLimit ||
            std::abs(now.y - pass.heldAt.y) >= kHeldMoveLimit)
            return false;
        code = pass.heldCode;
        value = pass.heldValue;
        argument = pass.heldArgument;
    }
    const int32_t saved = m_nHoverOverride;
    m_nHoverOverride = 0;
    PostCommand(code, value, argument, 0);
    m_nHoverOverride = saved;
    return true;
}

void CVQUpdatePass::DropHeldCommand() {
    std::lock_guard guard(m_pState->postLock);
    m_pState->held = false;
}

bool CVQUpdatePass::PostedCommand(int32_t* code, int32_t* value, int32_t* argument) {
    auto& pass = *m_pState;
    std::lock_guard guard(pass.postLock);
    if (code) *code = pass.postedCode;
    if (value) *value = pass.postedValue;
    if (argument) *argument = pass.postedArgument;
    return pass.postedCode != -1;
}

int32_t CVQUpdatePass::SendToMainLoop(int32_t mode, const char16_t* file, CVQStatus* ctx) {
    auto& pass = *m_pState;
    if (m_Widger.Root().Runner().IsGuiThread()) {
        // Waiting here would wait for this very thread: the request another
        // thread waits for is served first, then this one, now.
        ServePanelFile(m_Widger.Context(0));
        bool claimed = false;
        {
            std::lock_guard guard(pass.panelLock);
            claimed = ClaimPanelFile(mode, file, nullptr);
        }
        if (claimed) ServePanelFile(m_Widger.Context(0));
        return 0;
    }
    auto stopped = [&] { return (ctx && ctx->IsStopped()) || m_bQuit.load(); };
    uint32_t ticket = 0;
    // the earlier request stays when the caller stops first
    if (!WaitForPanel([&] { return ClaimPanelFile(mode, file, &ticket); }, stopped)) return 0;
    RequestUpdate();
    Wake();
    WaitForPanel([&] { return pass.panelServed.load() != ticket; }, stopped);
    return 0;
}

bool CVQUpdatePass::WaitForPanel(const std::function<bool()>& done,
                                 const std::function<bool()>& stopped) {
    auto& pass = *m_pState;
    kestrola::os::Clock& clock = kestrola::os::currentClock();
    bool held = false;  // `done` may take the request: it is asked until it holds once
    const auto holds = [&] { return held || (held = done()); };
    for (;;) {
        // The lock is let go between rounds: a test clock ends each wait at once.
        std::unique_lock lock(pass.panelLock);
        if (holds()) return true;
        if (stopped()) return false;
        // A caller's stop word is set without a wake-up: it is looked at every poll.
        clock.waitUntil(lock, pass.panelWake, clock.now() + kSendPoll,
                        [&] { return holds() || stopped(); });
    }
}

bool CVQUpdatePass::ClaimPanelFile(int32_t mode, const char16_t* file, uint32_t* ticket) {
    auto& pass = *m_pState;
    // Checked and taken under one lock: a request never replaces one that waits.
    if (pass.panelMode.load() != 0) return false;
    pass.panelFile = file ? file : u"";
    pass.panelMode.store(mode + 1);
    if (ticket) *ticket = pass.panelServed.load();
    return true;
}

void CVQUpdatePass::ServePanelFile(CVQStatus* mainCtx) {
    auto& pass = *m_pState;
    const int32_t mode = pass.panelMode.load();
    if (mode == 0) return;
    std::u16string file;
    {
        std::lock_guard guard(pass.panelLock);
        file = pass.panelFile;
    }
    const auto key = static_cast<int32_t>(GetHash("RightAcq"));
    for (int32_t i = 1; i < m_Table.Count(); ++i) {
        if (m_Table.Wid(i).IsFree() || m_Table.Wid(i).m_nNameKey != key) continue;
        SaveFrameVars(i, mode - 1, file.c_str(), mainCtx, false);
        break;
    }
    {
        std::lock_guard guard(pass.panelLock);
        pass.panelMode.store(0);
        ++pass.panelServed;
    }
    pass.panelWake.notify_all();
}

void CVQUpdatePass::UpdateRunInfo(CVQStatus* ctx) {
    if (!ctx) ctx = m_Widger.Context(0);
    const CVQVar data = *ctx->m_pCurrVars;
    const int32_t running = m_Widger.Runner().RunningCount();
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
        int32_t lengths[VQ_MAX_AXES] = {};
        if (m_Widger.Root().GetMatrixSize(&path, &highest, lengths, &valueType, &product2,
                                          &product3) == 1)
            state |= 16;
    }
    const int32_t second = data["ActData1"];
    if (second && datas[second].Exists()) state |= 4;
    const int32_t typed = data["ActDataType"]["SpIm"];
    if (typed && datas[typed].Exists()) state |= 8;
    m_nRunState.store(state);
}

void CVQUpdatePass::Quit() {
    m_nOptions.store(0);
    {
        std::lock_guard guard(m_pState->panelLock);
        m_bQuit.store(true);
    }
    m_pState->panelWake.notify_all();
    if (m_Widger.Root().Runner().IsGuiThread()) DropTooltip();
    if (m_pState->links.onQuit) m_pState->links.onQuit();
}

void CVQUpdatePass::DropTooltip() {
    if (m_Widger.Root().Runner().IsGuiThread()) m_Widger.Windows().DropTooltip();
}

void CVQUpdatePass::NoteQueuedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      POINT cursor) {
    m_pState->currentMessage = {window, message, wParam, lParam, kestrola::os::tickCount(), cursor};
}

const MSG& CVQUpdatePass::CurrentMessage() const {
    return m_pState->currentMessage;
}

void CVQUpdatePass::RestoreCurrentMessage(const MSG& message) {
    m_pState->currentMessage = message;
}

int32_t CVQUpdatePass::FullPasses() const {
    return m_pState->fullPasses;
}

int32_t CVQUpdatePass::IdlePasses() const {
    return m_pState->idlePasses;
}

int32_t CVQUpdatePass::PanelFileRequest() const {
    return m_pState->panelMode.load();
}

void CVQUpdatePass::SetLinks(VQPassLinks links) {
    m_pState->links = std::move(links);
}

void CVQUpdatePass::UninstallServices() {
    if (m_pState->services) m_pState->services->Uninstall();
}
