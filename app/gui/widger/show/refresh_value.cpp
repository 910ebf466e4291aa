// What a refresh does by widget kind: the kind's own upkeep before the value,
// and the value shown by kind.
#include <cmath>
#include <cstdint>

#include "app/gui/widger/show/show_state.h"
#include "app/gui/widger/widger.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "platform/ui/window.h"
#include "platform/ui/window_children.h"
#include "sdk/vq_int_range.h"

namespace ui = kestrola::ui;
using kestrola::os::formatW;

namespace {

constexpr int32_t kAnimationResource = 162;

// Nearest integer, halves away from zero.
int32_t RoundHalfAway(double v) {
    return VQClampToInt32(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

bool IsWindowInside(HWND window, HWND container) {
    for (int32_t level = 0; window && level < 64; ++level) {
        if (window == container) return true;
        window = ui::GetParent(window);
    }
    return false;
}

// Item index of a list from the node's integer under the widget's mask.
int32_t ListSelection(const CVQWid& widget, int32_t n) {
    uint32_t mask = widget.m_nValueA ? static_cast<uint32_t>(widget.m_nValueA) : 0xFFFFFFFFu;
    uint32_t s = static_cast<uint32_t>(n) & mask;
    for (int32_t k = 0; k < 32 && mask != 0 && !(mask & 1); ++k) {
        s >>= 1;
        mask >>= 1;
    }
    // In 64 bits: an index past the end of any list selects nothing, reversed or not.
    int64_t selection = s;
    if (widget.m_nOptions2 & VQWO2_REVERSED) selection = widget.m_nChildCount - selection - 1;
    return selection >= 0 && selection <= INT32_MAX ? static_cast<int32_t>(selection) : -1;
}

void SetCheck(CVQWid& widget, bool checked) {
    ui::SendMessageW(widget.m_hWnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (checked)
        widget.m_nState |= VQWS_CHECKED;
    else
        widget.m_nState &= ~VQWS_CHECKED;
}

}  // namespace

void CVQWidgetRefresh::RefreshByKind(CVQWid& widget, int32_t index, HWND focusAreaWindow,
                                     bool& usedFocus) {
    switch (widget.m_nKind) {
        case VQW_KIND_AREA: {
            CVQVar* node = m_Table.BoundNode(index);
            if (!node) return;
            const CVQVar place = (*node)["Temp"]["Hwnd"];
            if (static_cast<int32_t>(place) != static_cast<int32_t>(widget.m_hWnd)) {
                place = static_cast<int32_t>(widget.m_hWnd);
                ui::InvalidateRect(widget.m_hWnd, nullptr, 0);
            }
            return;
        }
        case VQW_KIND_COMBO:
        case VQW_KIND_LIST:
        case VQW_KIND_EDIT_COMBO:
            m_Widger.Windows().TrimItems(index);
            return;
        case VQW_KIND_HOST: {
            // The outside window a module put into the host: the layout makes
            // it fill the host, so a new one asks for a layout.
            HWND child = ui::GetFirstChildWindow(widget.m_hWnd);
            if (m_Table.WidgetOfWindow(child) >= 0) child = 0;  // a widget's own window
            const auto inner = static_cast<double>(child);
            if (inner == widget.m_dShown) return;
            widget.m_dShown = inner;
            m_Widger.RequestUpdate();
            m_Widger.RequestFirstLayout();
            return;
        }
        case VQW_KIND_TAB: {
            const std::vector<int32_t> pages = m_Table.Children(index);
            CVQVar* node = m_Table.BoundNode(index);
            const HWND targets[2] = {focusAreaWindow, m_pState->hPreferred};
            for (int32_t t = 0; t < 2; ++t) {
                if (!targets[t]) continue;
                for (size_t p = 0; p < pages.size(); ++p) {
                    const HWND page = m_Table.Wid(pages[p]).m_hWnd;
                    if (!page || !IsWindowInside(targets[t], page)) continue;
                    if (t == 0) usedFocus = true;
                    if (node && static_cast<int32_t>(*node) != static_cast<int32_t>(p))
                        *node = static_cast<int32_t>(p);
                    break;
                }
            }
            m_Widger.Windows().TrimItems(index);
            return;
        }
        default:
            return;
    }
}

void CVQWidgetRefresh::ShowValueByKind(CVQWid& widget, int32_t index, const CVQVar& node,
                                       double v) {
    const int32_t n = node;
    const auto mask = static_cast<uint32_t>(widget.m_nValueA);
    const HWND window = widget.m_hWnd;
    switch (widget.m_nKind) {
        case VQW_KIND_BUTTON:
            if (!(widget.m_nOptions & VQWO_TOGGLE)) return;
            [[fallthrough]];
        case VQW_KIND_CHECK:
        case VQW_KIND_TOGGLE:
        case VQW_KIND_CHECK_ENTRY: {
            const bool both = (mask & 0xC) && (mask & 0x3);
            const auto bits = static_cast<uint32_t>(n);
            const bool checked = ((bits & mask) != 0 && !both) || ((bits & ~mask) == 0 && both);
            SetCheck(widget, checked);
            return;
        }
        case VQW_KIND_RADIO:
        case VQW_KIND_IMAGE_BUTTON:
        case VQW_KIND_DATA_BUTTON:
        case VQW_KIND_RADIO_ENTRY:
            SetCheck(widget,
                     static_cast<int32_t>(static_cast<uint32_t>(n) & mask) == widget.m_nValueB);
            return;
        case VQW_KIND_EDIT:
        case VQW_KIND_EDIT_COMBO:
            ShowEditText(widget, node, v);
            return;
        case VQW_KIND_COMBO:
            ui::SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(ListSelection(widget, n)),
                             0);
            return;
        case VQW_KIND_LIST:
            ui::SendMessageW(window, LB_SETCURSEL, static_cast<WPARAM>(ListSelection(widget, n)),
                             0);
            return;
        case VQW_KIND_SLIDER: {
            const bool topToBottom =
                (widget.m_nOptions & VQWO_TOP_TO_BOTTOM) && !(widget.m_nOptions2 & VQWO2_REVERSED);
            if (topToBottom) v = (widget.m_nValueB - (v * 1000 - widget.m_nValueA)) / 1000;
            ui::SendMessageW(window, TBM_SETPOS, 1,
                             static_cast<LPARAM>(VQClampToInt32(std::round(v * 1000))));
            return;
        }
        case VQW_KIND_TAB:
            m_Widger.Windows().SelectTabPage(index);
            return;
        case VQW_KIND_COLLAPSE:
            m_Widger.RequestFirstLayout();
            return;
        case VQW_KIND_PROGRESS:
            ui::SendMessageW(window, PBM_SETPOS, static_cast<WPARAM>(n), 0);
            return;
        case VQW_KIND_ANIMATION:
            if (v != 0) {
                ui::SendMessageW(window, ACM_OPEN, 0, kAnimationResource);
                ui::SendMessageW(window, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, -1));
                if (ShouldShow(widget)) ui::ShowWindow(window, SW_SHOW);
            } else {
                ui::SendMessageW(window, ACM_OPEN, 0, 0);
                ui::ShowWindow(window, SW_HIDE);
            }
            return;
        default:
            return;
    }
}

std::u16string CVQWidgetRefresh::EditText(const CVQWid& widget, int32_t nodeKind, bool nodeExists,
                                          double v, const CVQVar* node) {
    const int32_t type = widget.m_nValueA ? widget.m_nValueA : nodeKind;
    const uint32_t flags = widget.m_nFlags;
    const uint32_t options2 = widget.m_nOptions2;
    if (type == VQ_TEXT) {
        if (!node) return {};
        const CVQString text = node->GetString();
        return kestrola::os::cp1252ToUtf16(text.c_str());
    }
    if (type == VQ_WTEXT) {
        if (!node) return {};
        const CVQWString text = node->GetWString();
        return std::u16string(text.c_str());
    }
    if (type != VQ_INT && type != VQ_DOUBLE) return {};
    if (flags & VQWF_POSITIVE_ONLY) {
        if (type == VQ_DOUBLE && !(v > 0)) v = 0;
        if (type == VQ_INT && !(v > 1)) v = 1;
    }
    const bool big = std::fabs(v) > 1e8;
    std::u16string text;
    if (type == VQ_DOUBLE && !big && (flags & VQWF_WHOLE_NUMBER) == VQWF_WHOLE_NUMBER)
        text = formatW(u"%i", RoundHalfAway(v));
    else if (type == VQ_DOUBLE && !big && (flags & VQWF_ONE_DECIMAL))
        text = formatW(u"%.1f", v);
    else if (type == VQ_DOUBLE && !big && (flags & VQWF_TWO_DECIMALS))
        text = formatW(u"%.2f", v);
    else if (type == VQ_INT)
        text = formatW(u"%i", VQClampToInt32(v));
    else if (options2 & VQWO2_FULL_PRECISION)
        text = formatW(u"%.*g", 15, v);
    else if (options2 & VQWO2_EMPTY_WHEN_MISSING)
        text = nodeExists ? formatW(u"%g", v) : std::u16string();
    else
        text = formatW(u"%g", v);
    if (type == VQ_INT && nodeKind == VQ_EMPTY && widget.m_nValueB != 0)
        text = formatW(u"%i", widget.m_nValueB);
    if ((flags & VQWF_WHOLE_NUMBER) && (options2 & VQWO2_EMPTY_WHEN_MISSING) && !nodeExists)
        text.clear();
    return text;
}

void CVQWidgetRefresh::ShowEditText(CVQWid& widget, const CVQVar& node, double v) {
    const int32_t kind = node.GetKind() & VQ_KIND_MASK;
    const bool exists = node.Exists() != 0;
    const std::u16string text = EditText(widget, kind, exists, v, &node);
    ui::SetWindowTextW(widget.m_hWnd, text.c_str());
}
