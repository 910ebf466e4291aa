// Keys: Enter on the focused widget, Esc, mnemonics and Tab order in an open
// dialog, and Ctrl accelerators.
#include <cstring>
#include <vector>

#include "app/core/root.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/input/tab_order.h"
#include "app/gui/widger/widger.h"
#include "platform/os/clock.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_codes.h"

namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

constexpr int32_t kRecordEvent = 8;
// Only this many leading characters of a caption are searched. The ampersand needs a character
// after it, so index 13 is the last place where it works.
constexpr size_t kMnemonicChars = 15;

bool IsArrow(uint32_t key) {
    return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

// A window counts as lying within itself; a null window lies within nothing.
bool IsWithin(HWND window, HWND ancestor) {
    for (HWND at = window; at; at = ui::GetParent(at))
        if (at == ancestor) return true;
    return false;
}

// Folds ASCII letters only; accented letters come back unchanged.
char16_t Upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

}  // namespace

// Searches the focused widget and its descendants, depth first, for the one marked as default and
// activates it. When none is marked, the focused widget itself is activated.
void CVQWidgetInput::OnEnter(HWND window) {
    const int32_t focused = m_Table.WidgetOfWindow(window);
    if (focused < 0) return;
    int32_t target = focused;
    std::vector<int32_t> stack{focused};
    // The visit count is capped at the table size, so the loop ends even if the child links form a
    // ring.
    for (size_t visited = 0; !stack.empty() && visited < static_cast<size_t>(m_Table.Count());
         ++visited) {
        const int32_t at = stack.back();
        stack.pop_back();
        if (m_Table.Wid(at).m_nOptions2 & VQWO2_DEFAULT_WIDGET) {
            target = at;
            break;
        }
        const std::vector<int32_t> children = m_Table.Children(at);
        // Children are pushed in reverse so that the first one is popped first: for children 4 and
        // 7, widget 4 and its whole subtree are searched before 7.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    if (m_Table.Wid(target).m_hWnd)
        m_Widger.ActivateWidget(m_Table.Wid(target).m_hWnd, WM_KEYDOWN, 0, false, false, false);
}

// Returns true when the focus was moved and the key is used up. Any other focused kind, or an edit
// inside a captioned panel, leaves Tab to the caller.
bool CVQWidgetInput::TabToNextEdit(HWND window, bool backwards) {
    const HWND focus = ui::GetFocus() ? ui::GetFocus() : window;
    const int32_t focused = m_Table.WidgetOfWindow(focus);
    if (focused < 0 || m_Table.Wid(focused).m_nKind != VQW_KIND_EDIT) return false;
    if (VQIsInsideCaptionedPanel(m_Table, focused)) return false;
    return VQFocusNextEdit(m_Table, focused, backwards, [this](int32_t widget) {
        ui::SetFocus(m_Table.Wid(widget).m_hWnd);
        return true;
    });
}

// Works through the cases in a fixed order: recording, an open dialog, lone modifiers, key
// remapping, arrows, then accelerators. A true result means that the focused control should deal
// with the key itself.
bool CVQWidgetInput::OnKeyDown(HWND window, uint32_t key) {
    VQInputState& input = *m_pState;
    bool ctrl = ui::GetKeyState(VK_CONTROL) < 0;
    const bool shift = ui::GetKeyState(VK_SHIFT) < 0;
    // This record carries -1 instead of a widget index, together with the whole widget table, so
    // it does not depend on which window has the focus.
    if ((m_Widger.Pass().Options() & VQSF_LOG) && ctrl && key == 'W') {
        MSG current{window, WM_KEYDOWN, key, 0, os::tickCount(), input.ptLastCursor};
        int32_t count = m_Table.Count();
        m_Widger.GeneralCall(VQR_RECORD_INPUT, m_Widger.Context(0), kRecordEvent, -1, &current,
                             m_Table.Data(), &count);
    }
    // An open dialog takes every key, so no accelerator or area cursor reacts behind it. The index
    // and kind are checked again in case the stored number no longer names a dialog.
    if (m_pState->nDialog > 0 && m_Table.IsIndex(m_pState->nDialog) &&
        m_Table.Wid(m_pState->nDialog).m_nKind == VQW_KIND_DIALOG) {
        DialogKey(window, key, ctrl);
        return false;
    }
    if (shift && key == VK_TAB) return false;
    if (key == VK_SHIFT) {
        ShiftSwitch(true);
        return false;
    }
    if (key == VK_CONTROL) return false;

    // Ctrl+4/5/6 are also typed by some keyboards' Ctrl+Alt combinations:
    // only every second press from the third on counts as Ctrl.
    if (ctrl && (key == '4' || key == '5' || key == '6')) {
        // Six presses of Ctrl+4 count 1 to 6, and only the third and fifth keep Ctrl. Another
        // digit restarts at 1 and other keys reset to 0, but Shift and Ctrl returned earlier, so
        // letting go of Ctrl between presses does not break the run.
        input.nDigitPresses = key == input.nLastDigit ? input.nDigitPresses + 1 : 1;
        input.nLastDigit = key;
        ctrl = input.nDigitPresses >= 3 && input.nDigitPresses % 2 == 1;
    } else {
        input.nDigitPresses = 0;
        input.nLastDigit = 0;
    }
    // Ctrl+Insert and Shift+Insert are the older copy and paste keys. Turning them into Ctrl+C and
    // Ctrl+V lets the edit test below treat both forms alike.
    if (key == VK_INSERT && ctrl) {
        key = 'C';
    } else if (key == VK_INSERT && shift) {
        key = 'V';
        ctrl = true;
    }
    const HWND focus = ui::GetFocus() ? ui::GetFocus() : window;
    const int32_t focused = m_Table.WidgetOfWindow(focus);
    // An arrow passed on steps the cursor of a focused graph area, or elsewhere,
    // unless text is being edited, the active area's cursor; with Ctrl as well.
    auto arrowToArea = [&]() {
        if (!IsArrow(key)) return false;
        // A focused area uses up the arrow even when there is no area service, so the key never
        // falls through to another area.
        if (focused >= 0 && m_Table.Wid(focused).m_nKind == VQW_KIND_AREA) {
            if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
                areas->SendCursorKey(m_Table.BoundNode(focused), focus, WM_KEYDOWN,
                                     static_cast<int32_t>(key), m_Widger.Context(0));
            return true;
        }
        // Edits need the arrows for their own caret.
        if (focused >= 0 && (m_Table.Wid(focused).m_nKind == VQW_KIND_EDIT ||
                             m_Table.Wid(focused).m_nKind == VQW_KIND_EDIT_COMBO))
            return false;
        ArrowToActiveArea(key);
        return true;
    };
    // Without Ctrl there is no accelerator lookup, and the key ends here.
    if (!ctrl) {
        if (arrowToArea()) return false;
        return shift && focused >= 0 && m_Table.Wid(focused).m_nKind == VQW_KIND_EDIT;
    }
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    const bool editKey = key < 0x80 && std::strchr("XCVZY", static_cast<int>(key)) != nullptr;
    // Two cases go back to the control: a focus inside the main window that belongs to no widget,
    // and an editing key in an edit. Without this, an accelerator on C would take Ctrl+C away from
    // the text.
    if ((focused < 0 && m_Table.Wid(0).m_hWnd && IsWithin(focus, m_Table.Wid(0).m_hWnd)) ||
        (focused >= 0 && m_Table.Wid(focused).m_nKind == VQW_KIND_EDIT && editKey))
        return true;  // the control does it
    // Keys set through SetAccelerator come first; the window layer is asked only for keys that
    // have no entry.
    const auto found = input.accelerators.find(static_cast<int32_t>(key));
    const int32_t widget = found != input.accelerators.end()
                               ? found->second
                               : m_Widger.Windows().AcceleratorWidget(static_cast<char16_t>(key));
    if (widget > 0 && m_Table.IsIndex(widget)) {
        const HWND target = m_Table.Wid(widget).m_hWnd;
        // A vanished or disabled target is skipped, so an accelerator cannot trigger a widget that
        // a click could not.
        if (target && ui::IsWindow(target) && ui::IsWindowEnabled(target))
            m_Widger.ActivateWidget(target, WM_CHAR, 0, false, false, false);
    }
    arrowToArea();
    return false;
}

void CVQWidgetInput::ArrowToActiveArea(uint32_t key) {
    IVQAreaService* areas = m_Widger.Root().Services().pAreas;
    CVQStatus* ctx = m_Widger.Context(0);
    if (!areas || !ctx || !ctx->m_pCurrVars) return;
    const CVQVar data = *ctx->m_pCurrVars;
    CVQVar area = data["Areas"][data["ActArea"].Get(-1)];
    const HWND window = static_cast<HWND>(static_cast<int32_t>(area["Temp"]["HWND"]));
    // The handle was read from stored data and may outlive its window, so it is checked before
    // use.
    if (!area.Exists() || !window || !ui::IsWindow(window)) return;
    areas->SendCursorKey(&area, window, WM_KEYDOWN, static_cast<int32_t>(key), ctx);
}

// Shift down passes on the active area and whether its window is visible. Shift up needs neither
// and is sent first, so it still arrives when no data is loaded.
void CVQWidgetInput::ShiftSwitch(bool down) {
    CVQAreaHotSpots& spots = m_Widger.HotSpots();
    if (!down) {
        spots.ShiftUp();
        return;
    }
    CVQStatus* ctx = m_Widger.Context(0);
    if (!ctx || !ctx->m_pCurrVars) return;
    const CVQVar data = *ctx->m_pCurrVars;
    const CVQVar area = data["Areas"][data["ActArea"].Get(-1)];
    const HWND window = static_cast<HWND>(static_cast<int32_t>(area["Temp"]["HWND"]));
    spots.ShiftDown(area, window && ui::IsWindow(window) && ui::IsWindowVisible(window));
}

// Handles Esc, mnemonics and focus steps for the open dialog. It returns false on every path;
// keeping the key from the control is decided in OnWidgetMessage.
bool CVQWidgetInput::DialogKey(HWND window, uint32_t key, bool ctrl) {
    const HWND dialog = m_Table.Wid(m_pState->nDialog).m_hWnd;
    if (key == VK_ESCAPE) {
        if (dialog) m_Widger.ActivateWidget(dialog, WM_NULL, 0, false, false, false);
        return false;
    }
    // Collects the dialog's descendants that have a window, parents before children and siblings
    // in order. Both the mnemonic search and the Tab order follow this list.
    std::vector<int32_t> order;
    std::vector<int32_t> stack{m_pState->nDialog};
    for (size_t visited = 0; !stack.empty() && visited < static_cast<size_t>(m_Table.Count());
         ++visited) {
        const int32_t at = stack.back();
        stack.pop_back();
        if (at != m_pState->nDialog && m_Table.Wid(at).m_hWnd) order.push_back(at);
        const std::vector<int32_t> children = m_Table.Children(at);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    if (key != VK_TAB && !IsArrow(key)) {
        for (int32_t at : order) {
            if (!m_Table.Wid(at).HasCommand()) continue;
            const std::u16string text =
                ui::GetWindowTextString(m_Table.Wid(at).m_hWnd).substr(0, kMnemonicChars);
            // The key is compared with the character after an ampersand: "Sa&ve" answers to V. The
            // first matching widget in dialog order wins.
            for (size_t i = 0; i + 1 < text.size(); ++i)
                if (text[i] == u'&' && Upper(text[i + 1]) == static_cast<char16_t>(key)) {
                    m_Widger.ActivateWidget(m_Table.Wid(at).m_hWnd, WM_NULL, 0, false, false,
                                            false);
                    return false;
                }
        }
        return false;
    }
    std::vector<int32_t> focusable;
    for (int32_t at : order)
        if (m_Table.Wid(at).HasCommand() || m_Table.Wid(at).m_nKind == VQW_KIND_EDIT)
            focusable.push_back(at);
    if (focusable.empty()) return false;
    const HWND focus = ui::GetFocus() ? ui::GetFocus() : window;
    const int32_t count = static_cast<int32_t>(focusable.size());
    // Stays at -1 when the focus is on none of the listed widgets. A forward step then starts at
    // the first entry and a backward step at the last.
    int32_t position = -1;
    for (int32_t i = 0; i < count; ++i)
        if (m_Table.Wid(focusable[static_cast<size_t>(i)]).m_hWnd == focus) position = i;
    const bool backwards = ctrl || key == VK_LEFT || key == VK_UP;
    int32_t next;
    // Both directions wrap around: with three entries, forward from 2 gives 0 and backward from 0
    // gives 2.
    if (backwards)
        next = position <= 0 ? count - 1 : position - 1;
    else
        next = position < 0 || position == count - 1 ? 0 : position + 1;
    // Sets the owner-draw style again, since a focus change can switch a button to a standard
    // style; the final 1 asks for a redraw.
    auto restyle = [this](int32_t at) {
        if (m_Table.Wid(at).m_nKind == VQW_KIND_BUTTON && m_Table.Wid(at).m_hWnd)
            ui::SendMessageW(m_Table.Wid(at).m_hWnd, BM_SETSTYLE, BS_OWNERDRAW, 1);
    };
    // The guard is needed because -1 would turn into a huge index.
    if (position >= 0) restyle(focusable[static_cast<size_t>(position)]);
    const int32_t target = focusable[static_cast<size_t>(next)];
    restyle(target);
    const int32_t kind = m_Table.Wid(target).m_nKind;
    if (kind == VQW_KIND_BUTTON || kind == VQW_KIND_EDIT) ui::SetFocus(m_Table.Wid(target).m_hWnd);
    return false;
}

// A key has one widget, and a later call replaces it. Letters must be given in upper case, because
// OnKeyDown folds them before the lookup. An entry of 0 or less blocks the key, since the window
// layer is then not asked.
void CVQWidgetInput::SetAccelerator(int32_t key, int32_t widget) {
    m_pState->accelerators[key] = widget;
}

void CVQWidgetInput::ClearAccelerators() {
    m_pState->accelerators.clear();
}
