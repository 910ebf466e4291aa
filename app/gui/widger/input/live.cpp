// The live mode: a command previewed on a copy of the data while the user
// drags a slider, browses a colour list or hovers with Ctrl held.
#include "app/core/root.h"
#include "app/gui/widger/input/live_mode.h"
#include "app/gui/widger/widger.h"
#include "platform/os/clock.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {}  // namespace

CVQLiveMode::CVQLiveMode(CVQWidger& widger) : m_Widger(widger) {}

void CVQLiveMode::Enter(HWND window, int32_t type, int32_t step, bool hold) {
    if (!m_bLive) {
        m_bLive = true;
        m_bHold = hold;
        const CVQVar& liveRoot = m_Widger.Contexts().RootPath(CVQCallContexts::kLiveContext);
        liveRoot.CopyFrom(m_Widger.Contexts().RootPath(0));
        if (CVQStatus* live = m_Widger.Context(CVQCallContexts::kLiveContext); live->m_pStopWord)
            live->m_pStopWord->fetch_and(~live->m_nStopMask);
    }
    m_Widger.RequestUpdate();
    m_Widger.ActivateWidget(window, type, step, true, true, false);
    m_nDeadline = os::tickCount() + kHoldMs;
    // The control that drives the preview carries the "Preview" tag.
    m_Widger.Help().ShowPreviewTag(0, window);
}

void CVQLiveMode::Leave(bool afterDelay, bool force) {
    if (m_bHold && !force) return;
    m_Widger.Contexts().Stop(0, m_Widger.Context(CVQCallContexts::kLiveContext));
    const uint32_t now = os::tickCount();
    if (m_bLive) {
        m_bLive = false;
        m_bHold = false;
        m_bLiveDrag = false;
        m_nDeadline = afterDelay ? now + kAfterDelayMs : 0;
        m_Widger.RequestUpdate();
        m_Widger.Help().ShowPreviewTag(1, 0);
        if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
            areas->QueueRefresh(false, m_Widger.Context(0));
    } else if (m_nDeadline != 0 && os::tickDiff(now, m_nDeadline) >= 0) {
        const uint32_t deadline = m_nDeadline;
        m_nDeadline = 0;
        if (deadline > 1) m_Widger.RequestUpdate();
    }
}

// A left press on a slider with the live-drag option starts a held live mode.
void CVQLiveMode::BeforeDispatch(const MSG& message) {
    if (message.message != WM_LBUTTONDOWN) return;
    const int32_t index = m_Widger.Table().WidgetOfWindow(message.hwnd);
    if (index < 1 || m_Widger.Table().Wid(index).m_nKind != VQW_KIND_SLIDER ||
        !(m_Widger.Table().Wid(index).m_nOptions2 & VQWO2_LIVE_DRAG))
        return;
    m_bLiveDrag = true;
    // Held also when a hover preview was already live: only the release ends the drag.
    m_bHold = true;
    if (!m_bLive) {
        m_bLive = true;
        m_Widger.Contexts()
            .RootPath(CVQCallContexts::kLiveContext)
            .CopyFrom(m_Widger.Contexts().RootPath(0));
        if (CVQStatus* live = m_Widger.Context(CVQCallContexts::kLiveContext); live->m_pStopWord)
            live->m_pStopWord->fetch_and(~live->m_nStopMask);
        m_nDeadline = kestrola::os::tickCount() + kHoldMs;
        m_Widger.RequestUpdate();
    }
    m_Widger.Help().ShowPreviewTag(0, message.hwnd);
}

// The release ends the drag once the slider has handled it.
void CVQLiveMode::AfterDispatch(const MSG& message) {
    if (message.message != WM_LBUTTONUP || !m_bLiveDrag) return;
    m_bLiveDrag = false;
    Leave(false, true);
}
