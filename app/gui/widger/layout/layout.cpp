// The whole layout: spacing from the settings, flow attempts of container
// arrangement until stable, splitters, then every window to its place.
#include <algorithm>
#include <cstdlib>

#include "app/gui/widger/layout/layout_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kMaxSweeps = 256;
constexpr int32_t kMaxAttempts = 4;
constexpr int32_t kMaxSplitterSweeps = 16;

void ReadSpacing(CVQWidger& widger, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return;
    const CVQVar spaces = (*ctx->m_pCurrVars)["Info"]["OutLook"]["Spaces"];
    widger.m_nMargin = spaces["Margin"].SetDefault(1).Get(1);
    widger.m_nDistX = spaces["DistX"].SetDefault(1).Get(1);
    widger.m_nDistY = spaces["DistY"].SetDefault(2).Get(2);
}

bool Arranges(const CVQWidger& widger, int32_t index) {
    const CVQWid& widget = widger.Wid(index);
    if (widget.IsFree() || !widget.m_hWnd || VQIsListKind(widget.m_nKind)) return false;
    if (widget.m_nState & VQWS_SKIP_ARRANGE) return false;
    return widget.m_nChildCount > 0 || VQIsContainerKind(widget.m_nKind);
}

int32_t InUse(const CVQWidger& widger) {
    return std::min(widger.Table().InUse(), widger.Count());
}

// Widgets to lay out go back to their requested sizes; alignment groups
// forget the widths they gathered unless a fixed width set them.
void ResetSizes(CVQWidger& widger) {
    for (int32_t i = 1; i < InUse(widger); ++i) {
        CVQWid& widget = widger.Wid(i);
        if (widget.IsFree() || widger.IsLaidOut(i) || (widget.m_nState & VQWS_KEEP_SIZE)) continue;
        widget.m_nWidth = widget.m_nReqWidth;
        widget.m_nHeight = widget.m_nReqHeight;
        if ((widget.m_nFlags & VQWF_ALIGN_GROUP) && !(widget.m_nState & VQWS_GROUP_FIXED))
            widget.m_nValueB = 0;
    }
}

// Containers from the last down to widget 0, again while any changed.
void Sweep(CVQWidger& widger, int32_t lowest, int32_t highest) {
    auto& state = *widger.m_pLayout;
    for (int32_t sweep = 0; sweep < kMaxSweeps; ++sweep) {
        // Breaks count for the arrangement the sweeps settle on.
        state.lineBreaksNeeded = state.columnBreaksNeeded = 0;
        bool changed = false;
        for (int32_t i = highest; i >= lowest; --i)
            if (Arranges(widger, i) && !widger.IsLaidOut(i))
                changed = widger.ArrangeChildren(i, false) || changed;
        if (!changed) break;
    }
}

bool InSubtree(const CVQWidger& widger, int32_t root, int32_t index) {
    return index == root || widger.IsInSubtree(root, index);
}

void SweepSubtree(CVQWidger& widger, int32_t root) {
    for (int32_t sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool changed = false;
        for (int32_t i = InUse(widger) - 1; i >= root; --i)
            if (Arranges(widger, i) && InSubtree(widger, root, i))
                changed = widger.ArrangeChildren(i, false) || changed;
        if (!changed) break;
    }
}

void LayOutSplitters(CVQWidger& widger) {
    for (int32_t i = 0; i < InUse(widger); ++i) {
        const CVQWid& widget = widger.Wid(i);
        if (widget.m_nKind != VQW_KIND_SPLITTER || (widget.m_nState & VQWS_SKIP_ARRANGE) ||
            widger.IsLaidOut(i))
            continue;
        for (int32_t sweep = 0; sweep < kMaxSplitterSweeps; ++sweep) {
            if (!VQApplySplitter(widger, i)) break;
            VQResetSubtree(widger, i);
            SweepSubtree(widger, i);
        }
    }
}

// Where the flow attempts start: the last layout's limits when the interface
// and the window stayed much the same, else no breaks.
int32_t FirstAttempt(CVQWidger& widger, SIZE client) {
    auto& state = *widger.m_pLayout;
    const int32_t dx = client.cx - state.lastClient.cx, dy = client.cy - state.lastClient.cy;
    const bool sameInterface =
        std::abs(widger.Table().Declarations() - state.lastDeclarations) < 1000;
    const bool sameWindow = (std::abs(dx) < 10 && std::abs(dy) < 10) || (dx <= 0 && dy <= 0);
    if (sameInterface && sameWindow) return state.lastAttempt;
    state.lineLimit = state.columnLimit = 0;
    return 0;
}

// One attempt's verdict: true when the attempts are over.
bool AttemptsEnd(CVQWidger::LayoutState& state, int32_t fixedBefore) {
    if (state.fixedCount != fixedBefore) return true;
    if (state.lineLimit == 1 && state.columnLimit == 1) return true;
    if (state.lineBreaksNeeded == 0 && state.columnBreaksNeeded == 0) return true;
    bool moved = false;
    if (state.lineBreaksNeeded != state.lineLimit && state.lineLimit != 1) {
        state.lineLimit = 1;
        moved = true;
    }
    if (state.columnBreaksNeeded != state.columnLimit && state.columnLimit != 1) {
        state.columnLimit = 1;
        moved = true;
    }
    return !moved;
}

}  // namespace

void CVQWidger::LayoutWindows(HWND window, CVQStatus* ctx) {
    if (m_bBuilding || Count() == 0) return;
    m_bBuilding = true;
    ReadSpacing(*this, ctx ? ctx : Context(0));
    RECT client{0, 0, 0, 0};
    ui::GetClientRect(window ? window : Wid(0).m_hWnd, &client);
    const SIZE given{client.right - client.left, client.bottom - client.top};
    // A main window of another size is laid out again, even when nothing else asked.
    if (given.cx != Wid(0).m_nWidth || given.cy != Wid(0).m_nHeight)
        Wid(0).m_nState &= ~VQWS_LAID_OUT;
    Wid(0).m_nWidth = given.cx;
    Wid(0).m_nHeight = given.cy;

    LayoutState& state = *m_pLayout;
    const int32_t fixedBefore = state.fixedCount;
    const SIZE clientSize{Wid(0).m_nWidth, Wid(0).m_nHeight};
    int32_t attempt = FirstAttempt(*this, clientSize);
    for (; attempt < kMaxAttempts; ++attempt) {
        ResetSizes(*this);
        Sweep(*this, 0, InUse(*this) - 1);
        if (AttemptsEnd(state, fixedBefore)) break;
    }
    state.lastAttempt = std::min(attempt, kMaxAttempts - 1);
    state.lastDeclarations = m_Table.Declarations();
    state.lastClient = clientSize;

    LayOutSplitters(*this);
    VQPlaceWindows(*this);
    for (int32_t i = 0; i < InUse(*this); ++i) {
        CVQWid& widget = Wid(i);
        widget.m_nState &= ~(VQWS_SKIP_ARRANGE | VQWS_KEEP_SIZE);
        widget.m_nState |= VQWS_LAID_OUT;
    }
    m_bBuilding = false;
    m_bLayoutPending = false;
    m_bLayoutDone = true;
    if (state.fixedCount != fixedBefore) RequestFirstLayout();
}
