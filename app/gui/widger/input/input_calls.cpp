// The general calls that ask about widget windows: the widget under the last
// click (48), a window's widget kind and bound node (15), frame selection (51),
// and the pop-up of a window opened as by a right-button press (3).
#include "app/core/root.h"
#include "app/gui/widger/call_handler.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/window.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;

namespace {

bool DropDownOpen(const CVQWidger& widger) {
    const HWND focus = ui::GetFocus();
    const int32_t index = widger.WidgetOfWindow(focus);
    if (index < 0) return false;
    const int32_t kind = widger.Wid(index).m_nKind;
    return (kind == VQW_KIND_COMBO || kind == VQW_KIND_EDIT_COMBO ||
            kind == VQW_KIND_COLOUR_LIST) &&
           ui::SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

}  // namespace

// The visible widget window inside the clicked one that lies under the click.
HWND CVQWidger::ClickedChild() const {
    const InputState& input = *m_pInput;
    for (int32_t i = 1; i < Count(); ++i) {
        const HWND child = Wid(i).m_hWnd;
        if (!child || ui::GetParent(child) != input.hLastClick || !ui::IsWindowVisible(child))
            continue;
        RECT rect;
        ui::GetWindowRect(child, &rect);
        const POINT at = input.ptLastClick;
        if (at.x >= rect.left && at.x < rect.right && at.y >= rect.top && at.y < rect.bottom)
            return child;
    }
    return input.hLastClick;
}

int32_t CVQWidger::WidgetFromPoint(int32_t mode, HWND* window, int32_t* key, int32_t* word) {
    const InputState& input = *m_pInput;
    HWND found = DropDownOpen(*this) ? 0 : ClickedChild();
    if (window && mode == 1) found = *window;
    if (window && mode == 2) found = ui::GetParent(*window);
    if (window) *window = found;
    if (key) *key = -1;
    if (word) *word = -1;
    if (!input.hLastClick) return 0;
    const int32_t index = WidgetOfWindow(found);
    if (index >= 1) {
        if (key) *key = m_Table.IdentityKey(index);
        if (word) *word = Wid(index).m_nOwnerKey;
    } else if (window) {
        *window = 0;
    }
    return 0;
}

int32_t CVQWidger::GetWindowVarKey(HWND window, int32_t* key) {
    const int32_t index = WidgetOfWindow(window);
    if (key) *key = -1;
    if (index < 0) return 0;
    if (key)
        if (CVQVar* node = BoundNode(index)) *key = node->GetID();
    return Wid(index).m_nKind;
}

void CVQWidger::SelectFrame(HWND window) {
    const int32_t index = WidgetOfWindow(window);
    if (index < 1 || Wid(index).m_nKind != VQW_KIND_FRAME) return;
    m_nCurrentFrame = index;
    PostCommand(static_cast<int32_t>(GetHash("Frame")), 0, 0, 0);
}

void CVQWidger::RegisterInputCalls() {
    CVQGeneralCallTable& calls = m_Root.Calls();
    calls.Register(VQR_POPUP_TARGET, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       r = w.WidgetFromPoint(c.i1, static_cast<HWND*>(c.p1),
                                             static_cast<int32_t*>(c.p2),
                                             static_cast<int32_t*>(c.p3));
                       return true;
                   }));
    calls.Register(VQR_WIDGET_FROM_WINDOW, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       r = w.GetWindowVarKey(static_cast<HWND>(c.i1), static_cast<int32_t*>(c.p1));
                       return true;
                   }));
    calls.Register(VQR_CONTEXT_MENU, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       w.OnWidgetMessage(WM_RBUTTONDOWN, static_cast<HWND>(c.i1), 0, 0, false);
                       return true;
                   }));
    calls.Register(VQR_FRAME_POPUP, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       w.SelectFrame(static_cast<HWND>(c.i1));
                       return true;
                   }));
}

int32_t CVQWidger::SentToCallThread() const {
    return m_pInput->nSentToThread;
}

void CVQWidger::ClearSentToCallThread() {
    m_pInput->nSentToThread = 0;
}

int32_t CVQWidger::ActivationType() const {
    return m_pInput->nActivationType;
}

void CVQWidger::SetColourChooser(std::function<int32_t(int32_t, uint32_t)> chooser) {
    m_pInput->colourChooser = std::move(chooser);
}

void CVQWidger::SetMessageBoxProbe(std::function<bool()> isOpen) {
    m_pInput->messageBoxOpen = std::move(isOpen);
}
