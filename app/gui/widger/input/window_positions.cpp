// Where dialogs and floating panels were: stored whenever their window moves
// or changes size, read back by the layout when they open again. Also the
// partial layout that a fold or a resized dialog asks for, and the closing
// of a floating panel.
#include <algorithm>

#include "app/core/root.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "sdk/vq_int_range.h"

namespace ui = kestrola::ui;

namespace {

constexpr uint32_t kNoPosition = 0x40000;  // option word of captioned panels
constexpr uint32_t kUpdateMarks = VQWS_SKIP_ARRANGE | VQWS_KEEP_SIZE;
constexpr int32_t kFoldBit = 0x400;  // a fold's value: its frame is collapsed

void MarkAll(CVQWidgetTable& table, uint32_t marks) {
    for (int32_t i = 0; i < std::min(table.InUse(), table.Count()); ++i)
        table.Wid(i).m_nState |= marks;
}

void ClearAll(CVQWidgetTable& table, uint32_t marks) {
    for (int32_t i = 0; i < std::min(table.InUse(), table.Count()); ++i)
        table.Wid(i).m_nState &= ~marks;
}

void ClearMarks(CVQWidgetTable& table, int32_t widget, int32_t depth) {
    if (!table.IsIndex(widget) || depth >= CVQWidgetTable::kMaxWalk) return;
    table.Wid(widget).m_nState &= ~kUpdateMarks;
    for (int32_t child : table.Children(widget)) ClearMarks(table, child, depth + 1);
}

}  // namespace

bool CVQWidgetInput::HasNoStoredPosition(int32_t widget) const {
    if (!m_Table.IsIndex(widget)) return true;
    const CVQWid& w = m_Table.Wid(widget);
    if (w.m_nKind == VQW_KIND_FLOATING) return false;
    if (w.m_nKind == VQW_KIND_DIALOG && !(w.m_nOptions & kNoPosition)) return false;
    return true;
}

void CVQWidgetInput::StoreWindowPosition(HWND window, int32_t widget) {
    if (m_Widger.Layout().IsBuilding()) return;
    const bool throughWindow = widget < 0;
    if (throughWindow) widget = m_Table.WidgetOfWindow(window);
    if (!m_Table.IsIndex(widget)) return;
    const CVQWid& w = m_Table.Wid(widget);
    if (throughWindow &&
        (w.m_nKind == VQW_KIND_FLOATING || w.m_nKind == VQW_KIND_MAIN || widget == 0)) {
        m_Widger.RequestUpdate();
        // Lengths and integrals measured on screen follow the moved window.
        if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
            areas->RedrawMeasureAreas(-1, m_Widger.Context(0));
    }
    // A note of a dialog that is gone goes; the dialog still open stays noted,
    // so moving the main window neither ends general call 42's wait for it nor its keys.
    if (widget == 0) m_Widger.Layout().NoteOpenDialog(0);
    if (widget == 0 || HasNoStoredPosition(widget) || !w.m_hWnd) return;
    CVQVar* node = m_Table.BoundNode(widget);
    if (!node) return;
    RECT rect;
    if (!ui::GetWindowRect(w.m_hWnd, &rect)) return;
    (*node)[0] = static_cast<int32_t>(rect.left);
    (*node)[1] = static_cast<int32_t>(rect.top);
    (*node)[2] = static_cast<int32_t>(rect.right - rect.left);
    (*node)[3] = static_cast<int32_t>(rect.bottom - rect.top);
    if (!throughWindow) SelectWidget(widget, false);
}

void CVQWidgetInput::RestoreWindowPosition(int32_t widget) {
    if (HasNoStoredPosition(widget)) return;
    CVQWid& w = m_Table.Wid(widget);
    const CVQVar* node = m_Table.BoundNode(widget);
    if (node && node->GetSize() > 0) {
        const int32_t width = (*node)[2], height = (*node)[3];
        // A position stored without a size keeps the size the layout asks for.
        if (VQIsStoredWindowSize(width, height)) {
            w.m_nWidth = width;
            w.m_nHeight = height;
        }
        const POINT at = VQKeepOnDesktop({(*node)[0], (*node)[1]}, {w.m_nWidth, w.m_nHeight});
        w.m_x = at.x;
        w.m_y = at.y;
        return;
    }
    if (w.m_nKind != VQW_KIND_FLOATING) return;
    const RECT work = ui::GetWorkArea();
    w.m_x = VQCentreAcrossMonitors(w.m_nWidth, (work.left + work.right - w.m_nWidth) / 2);
    w.m_y = (work.top + work.bottom - w.m_nHeight) / 2;
}

void CVQWidgetInput::SelectWidget(int32_t widget, bool focus) {
    // A layout that runs now would not take the marks away again.
    if (!m_Table.IsIndex(widget) || m_Widger.Layout().IsBuilding()) return;
    int32_t chosen = widget;
    const int32_t kind = m_Table.Wid(widget).m_nKind;
    if (kind == VQW_KIND_COLLAPSE || kind == VQW_KIND_FOLD_IMAGE) {
        MarkAll(m_Table, kUpdateMarks);
        CVQWid& fold = m_Table.Wid(widget);
        if (const CVQVar* node = m_Table.BoundNode(widget)) fold.m_dShown = node->Get(0.0);
        // The frame whose node the button folds, above any header rows.
        const int32_t frame = m_Table.EnclosingFrame(widget);
        if (m_Table.IsIndex(frame)) {
            CVQWid& target = m_Table.Wid(frame);
            // The stored value may be anything a file held: NaN or past the integers.
            if (VQClampToInt32(fold.m_dShown) & kFoldBit)
                target.m_nFlags |= VQWF_COLLAPSED;
            else
                target.m_nFlags &= ~VQWF_COLLAPSED;
        }
        // Only a scrolled or captioned panel around the fold bounds what moves.
        chosen = -1;
        int32_t at = fold.m_nParent;
        for (int32_t level = 0; level < CVQWidgetTable::kMaxWalk && m_Table.IsIndex(at); ++level) {
            const int32_t atKind = m_Table.Wid(at).m_nKind;
            if (at == 0) break;
            if (atKind == VQW_KIND_SCROLL) {
                chosen = at;
                break;
            }
            if (atKind == VQW_KIND_DIALOG) {
                chosen = at;
                focus = false;
                break;
            }
            at = m_Table.Wid(at).m_nParent;
        }
        if (chosen < 0) {
            ClearAll(m_Table, kUpdateMarks);
            m_Widger.RequestFirstLayout();
            return;
        }
    }
    m_pState->nDialog = 0;
    MarkAll(m_Table, kUpdateMarks);
    ClearUpdateMarks(chosen);
    if (focus) m_Table.Wid(chosen).m_nState |= VQWS_KEEP_SIZE;
    // What the last layout placed stays as it is; the marks bound the new one.
    m_Widger.Layout().SetLayoutDone(false);
    m_Widger.LayoutWindows(m_Table.Wid(0).m_hWnd, m_Widger.Context(0));
}

void CVQWidgetInput::ClearUpdateMarks(int32_t widget) {
    ClearMarks(m_Table, widget, 0);
}

void CVQWidgetInput::CloseDialog(HWND window, int32_t widget) {
    if (!m_Table.IsIndex(widget) || m_Table.Wid(widget).m_nKind != VQW_KIND_FLOATING) return;
    const int32_t pending = m_pState->nPendingDialogNode;
    if ((m_Table.Wid(widget).m_nOptions2 & VQWO2_DETACHABLE_TABS) && pending >= 0) {
        // The tab's companion node names the page that floats: no page now.
        if (const CVQVar* tab = m_Table.Var(pending); tab && tab->m_nCount > 0) {
            CVQVar companion = *tab;
            companion.m_aKeys[companion.m_nCount - 1] += 1;
            companion[0] = 0;
        }
        m_pState->nPendingDialogNode = -1;
    }
    m_Widger.ActivateWidget(window, WM_NULL, 0, false, false, false);
}

int32_t CVQWidgetInput::PendingDialogNode() const {
    return m_pState->nPendingDialogNode;
}

void CVQWidgetInput::SetPendingDialogNode(int32_t varIndex) {
    m_pState->nPendingDialogNode = varIndex;
}
