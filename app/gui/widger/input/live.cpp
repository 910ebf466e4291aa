// The live mode: a command previewed on a copy of the data while the user
// drags a slider, browses a colour list or hovers with Ctrl held.
#include "app/core/root.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/widger.h"
#include "platform/os/clock.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

constexpr uint32_t kLiveDragOption2 = 0x200000;

}  // namespace

void CVQWidger::EnterLive(HWND window, int32_t type, int32_t step, bool hold) {
    InputState& input = *m_pInput;
    if (!m_bLive) {
        m_bLive = true;
        input.bHold = hold;
        const CVQVar& liveRoot = m_Contexts.RootPath(CVQCallContexts::kLiveContext);
        liveRoot.CopyFrom(m_Contexts.RootPath(0));
        if (CVQStatus* live = Context(CVQCallContexts::kLiveContext); live->m_pStopWord)
            live->m_pStopWord->fetch_and(~live->m_nStopMask);
    }
    RequestUpdate();
    ActivateWidget(window, type, step, true, true, false);
    input.nLiveDeadline = os::tickCount() + InputState::kLiveHoldMs;
}

void CVQWidger::LeaveLive(bool afterDelay, bool force) {
    InputState& input = *m_pInput;
    if (input.bHold && !force) return;
    m_Contexts.Stop(0, Context(CVQCallContexts::kLiveContext));
    const uint32_t now = os::tickCount();
    if (m_bLive) {
        m_bLive = false;
        input.bHold = false;
        input.bLiveDrag = false;
        input.nLiveDeadline = afterDelay ? now + InputState::kLiveAfterDelayMs : 0;
        RequestUpdate();
        if (IVQAreaService* areas = m_Root.Services().pAreas)
            areas->QueueRefresh(false, Context(0));
    } else if (input.nLiveDeadline != 0 && os::tickDiff(now, input.nLiveDeadline) >= 0) {
        const uint32_t deadline = input.nLiveDeadline;
        input.nLiveDeadline = 0;
        if (deadline > 1) RequestUpdate();
    }
}

// A left press on a slider with the live-drag option starts a held live mode.
void CVQWidger::LiveBeforeDispatch(const MSG& message) {
    if (message.message != WM_LBUTTONDOWN) return;
    const int32_t index = WidgetOfWindow(message.hwnd);
    if (index < 1 || Wid(index).m_nKind != VQW_KIND_SLIDER ||
        !(Wid(index).m_nOptions2 & kLiveDragOption2))
        return;
    m_pInput->bLiveDrag = true;
    if (!m_bLive) {
        m_bLive = true;
        m_pInput->bHold = true;
        m_Contexts.RootPath(CVQCallContexts::kLiveContext).CopyFrom(m_Contexts.RootPath(0));
        if (CVQStatus* live = Context(CVQCallContexts::kLiveContext); live->m_pStopWord)
            live->m_pStopWord->fetch_and(~live->m_nStopMask);
        m_pInput->nLiveDeadline = kestrola::os::tickCount() + InputState::kLiveHoldMs;
        RequestUpdate();
    }
}

// The release ends the drag once the slider has handled it.
void CVQWidger::LiveAfterDispatch(const MSG& message) {
    if (message.message != WM_LBUTTONUP || !m_pInput->bLiveDrag) return;
    m_pInput->bLiveDrag = false;
    LeaveLive(false, true);
}

bool CVQWidger::IsLiveDrag() const {
    return m_pInput->bLiveDrag;
}

uint32_t CVQWidger::LiveDeadline() const {
    return m_pInput->nLiveDeadline;
}
