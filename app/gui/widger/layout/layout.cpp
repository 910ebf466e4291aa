// The whole layout: spacing from the settings, flow attempts of container
// arrangement until stable, splitters, then every window to its place; and
// the requests and laid-out marks that decide what a layout touches.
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

// Containers whose laid-out bit stands for everything inside them.
constexpr std::initializer_list<int32_t> kLayoutRoots = {VQW_KIND_COMMAND_POPUP,
                                                         VQW_KIND_CONTEXT_POPUP, VQW_KIND_DIALOG,
                                                         VQW_KIND_POPUP, VQW_KIND_FLOATING};

bool IsLayoutRoot(int32_t kind) {
    return std::find(kLayoutRoots.begin(), kLayoutRoots.end(), kind) != kLayoutRoots.end();
}

void ReadSpacing(VQLayoutState& state, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return;
    const CVQVar spaces = (*ctx->m_pCurrVars)["Info"]["OutLook"]["Spaces"];
    state.margin = spaces["Margin"].SetDefault(1).Get(1);
    state.distX = spaces["DistX"].SetDefault(1).Get(1);
    state.distY = spaces["DistY"].SetDefault(2).Get(2);
}

bool Arranges(const CVQWidgetTable& table, int32_t index) {
    const CVQWid& widget = table.Wid(index);
    if (widget.IsFree() || !widget.m_hWnd || VQIsListKind(widget.m_nKind)) return false;
    if (widget.m_nState & VQWS_SKIP_ARRANGE) return false;
    return widget.m_nChildCount > 0 || VQIsContainerKind(widget.m_nKind);
}

int32_t InUse(const CVQWidgetTable& table) {
    return std::min(table.InUse(), table.Count());
}

// Widgets to lay out go back to their requested sizes (dialogs and floating
// panels to the rectangle they were given last); alignment groups forget the
// widths they gathered unless a fixed width set them.
void ResetSizes(CVQWidger& widger, const CVQWidgetLayout& layout) {
    CVQWidgetTable& table = widger.Table();
    for (int32_t i = 1; i < InUse(table); ++i) {
        CVQWid& widget = table.Wid(i);
        if (widget.IsFree() || layout.IsLaidOut(i) || (widget.m_nState & VQWS_KEEP_SIZE)) continue;
        widget.m_nWidth = widget.m_nReqWidth;
        widget.m_nHeight = widget.m_nReqHeight;
        if (VQIsAlignmentGroup(widget) && !(widget.m_nState & VQWS_GROUP_FIXED))
            widget.m_nValueB = 0;
        widger.Input().RestoreWindowPosition(i);
    }
}

// Containers from the last down to widget 0, again while any changed.
void Sweep(CVQWidgetTable& table, CVQWidgetLayout& layout, VQLayoutState& state, int32_t lowest,
           int32_t highest) {
    for (int32_t sweep = 0; sweep < kMaxSweeps; ++sweep) {
        // Breaks count for the arrangement the sweeps settle on.
        state.lineBreaksNeeded = state.columnBreaksNeeded = 0;
        bool changed = false;
        for (int32_t i = highest; i >= lowest; --i)
            if (Arranges(table, i) && !layout.IsLaidOut(i))
                changed = layout.ArrangeChildren(i, false) || changed;
        if (!changed) break;
    }
}

bool InSubtree(const CVQWidgetTable& table, int32_t root, int32_t index) {
    return index == root || table.IsInSubtree(root, index);
}

void SweepSubtree(CVQWidgetTable& table, CVQWidgetLayout& layout, int32_t root) {
    for (int32_t sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool changed = false;
        for (int32_t i = InUse(table) - 1; i >= root; --i)
            if (Arranges(table, i) && InSubtree(table, root, i))
                changed = layout.ArrangeChildren(i, false) || changed;
        if (!changed) break;
    }
}

void LayOutSplitters(CVQWidgetTable& table, CVQWidgetLayout& layout, VQLayoutState& state) {
    for (int32_t i = 0; i < InUse(table); ++i) {
        const CVQWid& widget = table.Wid(i);
        if (widget.m_nKind != VQW_KIND_SPLITTER || (widget.m_nState & VQWS_SKIP_ARRANGE) ||
            layout.IsLaidOut(i))
            continue;
        for (int32_t sweep = 0; sweep < kMaxSplitterSweeps; ++sweep) {
            if (!VQApplySplitter(table, state, i)) break;
            VQResetSubtree(table, i);
            SweepSubtree(table, layout, i);
        }
    }
}

// Where the flow attempts start: the last layout's limits when the interface
// and the window stayed much the same, else no breaks.
int32_t FirstAttempt(const CVQWidgetTable& table, VQLayoutState& state, SIZE client) {
    const int32_t dx = client.cx - state.lastClient.cx, dy = client.cy - state.lastClient.cy;
    const bool sameInterface = std::abs(table.Declarations() - state.lastDeclarations) < 1000;
    const bool sameWindow = (std::abs(dx) < 10 && std::abs(dy) < 10) || (dx <= 0 && dy <= 0);
    if (sameInterface && sameWindow) return state.lastAttempt;
    state.lineLimit = state.columnLimit = 0;
    return 0;
}

// One attempt's verdict: true when the attempts are over.
bool AttemptsEnd(VQLayoutState& state, int32_t fixedBefore, int32_t fixedNow) {
    if (fixedNow != fixedBefore) return true;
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

bool IsOpenDialog(const CVQWidgetTable& table, int32_t index) {
    if (index <= 0 || !table.IsIndex(index)) return false;
    const CVQWid& widget = table.Wid(index);
    return !widget.IsFree() && widget.m_nKind == VQW_KIND_DIALOG && widget.m_hWnd != 0;
}

// The open dialog, whose keys, tab order and closing the input handles and
// which general call 42 waits for.
int32_t OpenDialog(const CVQWidgetTable& table, int32_t placed, int32_t noted) {
    if (placed > 0) return placed;
    if (IsOpenDialog(table, noted)) return noted;
    for (int32_t i = 1; i < InUse(table); ++i)
        if (IsOpenDialog(table, i)) return i;
    return 0;
}

}  // namespace

CVQWidgetLayout::CVQWidgetLayout(CVQWidger& widger)
    : m_Widger(widger), m_Table(widger.Table()), m_pState(std::make_unique<VQLayoutState>()) {}

CVQWidgetLayout::~CVQWidgetLayout() = default;

void CVQWidgetLayout::LayoutWindows(HWND window, CVQStatus* ctx) {
    VQLayoutState& state = *m_pState;
    if (state.building || m_Table.Count() == 0) return;
    state.building = true;
    ReadSpacing(state, ctx ? ctx : m_Widger.Context(0));
    RECT client{0, 0, 0, 0};
    CVQWid& main = m_Table.Wid(0);
    ui::GetClientRect(window ? window : main.m_hWnd, &client);
    const SIZE given{client.right - client.left, client.bottom - client.top};
    // A main window of another size is laid out again, even when nothing else asked.
    if (given.cx != main.m_nWidth || given.cy != main.m_nHeight) main.m_nState &= ~VQWS_LAID_OUT;
    main.m_nWidth = given.cx;
    main.m_nHeight = given.cy;

    const int32_t fixedBefore = m_Widger.Windows().FixedWidthCount();
    const SIZE clientSize{main.m_nWidth, main.m_nHeight};
    int32_t attempt = FirstAttempt(m_Table, state, clientSize);
    for (; attempt < kMaxAttempts; ++attempt) {
        ResetSizes(m_Widger, *this);
        Sweep(m_Table, *this, state, 0, InUse(m_Table) - 1);
        if (AttemptsEnd(state, fixedBefore, m_Widger.Windows().FixedWidthCount())) break;
    }
    state.lastAttempt = std::min(attempt, kMaxAttempts - 1);
    state.lastDeclarations = m_Table.Declarations();
    state.lastClient = clientSize;

    LayOutSplitters(m_Table, *this, state);
    NoteOpenDialog(VQPlaceWindows(m_Widger));
    for (int32_t i = 0; i < InUse(m_Table); ++i) {
        CVQWid& widget = m_Table.Wid(i);
        widget.m_nState &= ~(VQWS_SKIP_ARRANGE | VQWS_KEEP_SIZE);
        widget.m_nState |= VQWS_LAID_OUT;
    }
    state.building = false;
    state.pending = false;
    state.done = true;
    if (m_Widger.Windows().FixedWidthCount() != fixedBefore) RequestFirstLayout();
}

void CVQWidgetLayout::NoteOpenDialog(int32_t placed) {
    m_Widger.Input().SetDialog(OpenDialog(m_Table, placed, m_Widger.Input().DialogIndex()));
}

void CVQWidgetLayout::RequestFirstLayout() {
    m_pState->firstRequest = 1;
    m_pState->done = false;
}

bool CVQWidgetLayout::FirstLayoutRequested() const {
    return m_pState->firstRequest != 0;
}

void CVQWidgetLayout::TakeFirstLayoutRequest() {
    m_pState->firstRequest = m_pState->firstFollowUp;
    m_pState->firstFollowUp = 0;
}

bool CVQWidgetLayout::LayoutDone() const {
    return m_pState->done;
}

void CVQWidgetLayout::SetLayoutDone(bool done) {
    m_pState->done = done;
}

bool CVQWidgetLayout::LayoutPending() const {
    return m_pState->pending;
}

bool CVQWidgetLayout::IsLaidOut(int32_t index) const {
    if (!m_pState->done || !m_Table.IsIndex(index)) return false;
    int32_t root = m_Table.AncestorOfKind(index, kLayoutRoots, true);
    if (root < 0) root = 0;
    return (m_Table.Wid(root).m_nState & VQWS_LAID_OUT) != 0;
}

void CVQWidgetLayout::InvalidateLayout(int32_t index) {
    RequestFirstLayout();
    int32_t at = index;
    for (int32_t level = 0; level < CVQWidgetTable::kMaxWalk && m_Table.IsIndex(at); ++level) {
        m_Table.Wid(at).m_nState &= ~VQWS_LAID_OUT;
        if (at == 0 || IsLayoutRoot(m_Table.Wid(at).m_nKind)) break;
        at = m_Table.Wid(at).m_nParent;
    }
}

bool CVQWidgetLayout::IsBuilding() const {
    return m_pState->building;
}

void CVQWidgetLayout::SetBuilding(bool building) {
    m_pState->building = building;
}

int32_t CVQWidgetLayout::TitleHeight() const {
    return m_pState->titleHeight;
}

int32_t CVQWidgetLayout::Margin() const {
    return m_pState->margin;
}

int32_t CVQWidgetLayout::LineBreakLimit() const {
    return m_pState->lineLimit;
}

int32_t CVQWidgetLayout::ColumnBreakLimit() const {
    return m_pState->columnLimit;
}
