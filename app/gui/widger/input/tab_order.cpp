/*
 * Moves the keyboard focus between edit fields by walking the widget tree, and tells whether a
 * widget lies inside a dialog. The next field is sought among later siblings, then one level
 * further up, until a frame or the root is reached, where the search starts over from that
 * container's first field. Each field found is offered to the caller's function, and a refusal
 * lets the search go on.
 */
#include "app/gui/widger/input/tab_order.h"

#include <algorithm>
#include <vector>

#include "app/gui/widger/widget_table.h"
#include "platform/ui/window.h"
#include "sdk/vq_widget_kinds.h"

namespace ui = kestrola::ui;

namespace {

// Bounds the climbs through parents, so a cycle in the parent links cannot hang them.
constexpr int32_t kMaxLevels = 256;
constexpr uint32_t kNoTabStop = 0x800;  // option word of edit fields

bool IsFrame(const CVQWid& w) {
    return w.m_nKind == VQW_KIND_FRAME && !(w.m_nFlags & VQWF_COMPACT);
}

}  // namespace

bool VQFocusFirstEdit(const CVQWidgetTable& table, int32_t widget, bool backwards,
                      const std::function<bool(int32_t)>& take) {
    if (!table.IsIndex(widget)) return false;
    const CVQWid& w = table.Wid(widget);
    if (w.IsFree()) return false;
    if (w.m_nKind == VQW_KIND_FRAME && (w.m_nFlags & VQWF_COLLAPSED)) return false;
    // An edit field that fails one of these tests is not offered, but its children are still
    // searched.
    if (w.m_nKind == VQW_KIND_EDIT && w.m_hWnd && !(w.m_nOptions & kNoTabStop) &&
        ui::IsWindowVisible(w.m_hWnd) && ui::IsWindowEnabled(w.m_hWnd))
        return take(widget);
    std::vector<int32_t> children = table.Children(widget);
    if (backwards) std::reverse(children.begin(), children.end());
    for (int32_t child : children)
        if (child != widget && VQFocusFirstEdit(table, child, backwards, take)) return true;
    return false;
}

bool VQFocusNextEdit(const CVQWidgetTable& table, int32_t widget, bool backwards,
                     const std::function<bool(int32_t)>& take) {
    int32_t at = widget;
    for (int32_t level = 0; level < kMaxLevels && table.IsIndex(at); ++level) {
        const CVQWid& w = table.Wid(at);
        // A compact frame is no boundary and is climbed through. The wrap may come back to the
        // starting field when no other one accepts.
        if (at == 0 || IsFrame(w)) {
            // Around inside the frame: its own fields from the start (or the end).
            std::vector<int32_t> children = table.Children(at);
            if (backwards) std::reverse(children.begin(), children.end());
            for (int32_t child : children)
                if (child != at && VQFocusFirstEdit(table, child, backwards, take)) return true;
            return false;
        }
        const int32_t parent = w.m_nParent;
        if (!table.IsIndex(parent)) return false;
        std::vector<int32_t> siblings = table.Children(parent);
        if (backwards) std::reverse(siblings.begin(), siblings.end());
        for (int32_t sibling : siblings) {
            // Order goes by widget index. From 7 among siblings 5, 7 and 9, forwards tries 9 and
            // backwards tries 5; the reversal above makes the nearest one come first.
            const bool after = backwards ? sibling < at : sibling > at;
            if (after && VQFocusFirstEdit(table, sibling, backwards, take)) return true;
        }
        at = parent;
    }
    return false;
}

bool VQIsInsideCaptionedPanel(const CVQWidgetTable& table, int32_t widget) {
    int32_t at = widget;
    for (int32_t level = 0; level < kMaxLevels && table.IsIndex(at); ++level) {
        // Tested before the root check, so the widget itself and the root count too.
        if (table.Wid(at).m_nKind == VQW_KIND_DIALOG) return true;
        if (at == 0) return false;
        at = table.Wid(at).m_nParent;
    }
    return false;
}
