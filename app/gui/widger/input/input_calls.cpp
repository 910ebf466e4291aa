// The general calls that ask about widget windows: the widget under the last
// click (48), a window's widget kind and bound node (15), frame selection (51),
// and the pop-up of a window opened as by a right-button press (3); also the
// interface set-up's outline of the window it edits (48 in mode 3).
#include "app/core/root.h"
#include "app/gui/widger/call_handler.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/widger.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "platform/ui/screen_outline.h"
#include "platform/ui/window.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

// True while the focused widget is a list kind and its list is dropped down. The kind is tested
// first because CB_GETDROPPEDSTATE has a meaning only for combo box controls. WidgetFromPoint then
// reports no window, since an open list can cover the widgets beneath it.
bool DropDownOpen(const CVQWidger& widger) {
    const HWND focus = ui::GetFocus();
    const int32_t index = widger.Table().WidgetOfWindow(focus);
    if (index < 0) return false;
    const int32_t kind = widger.Wid(index).m_nKind;
    return (kind == VQW_KIND_COMBO || kind == VQW_KIND_EDIT_COMBO ||
            kind == VQW_KIND_COLOUR_LIST) &&
           ui::SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

}  // namespace

// The visible widget window inside the clicked one that lies under the click.
HWND CVQWidgetInput::ClickedChild() const {
    const VQInputState& input = *m_pState;
    // Widget 0 is left out, and the first match in table order wins when several children overlap.
    for (int32_t i = 1; i < m_Table.Count(); ++i) {
        const HWND child = m_Table.Wid(i).m_hWnd;
        // Only direct children of the clicked window count; a grandchild under the cursor is not
        // found here.
        if (!child || ui::GetParent(child) != input.hLastClick || !ui::IsWindowVisible(child))
            continue;
        RECT rect;
        ui::GetWindowRect(child, &rect);
        const POINT at = input.ptLastClick;
        // Both the rectangle and the click are in screen coordinates. The right and bottom edges
        // lie outside: with left 100 and right 200, x = 199 hits and x = 200 misses.
        if (at.x >= rect.left && at.x < rect.right && at.y >= rect.top && at.y < rect.bottom)
            return child;
    }
    return input.hLastClick;
}

// The answers go out through the pointers, each of which may be null, and the return value is 0 on
// every path. Mode 1 asks about the window passed in, mode 2 about its parent, and other modes
// about the last click.
int32_t CVQWidgetInput::WidgetFromPoint(int32_t mode, HWND* window, int32_t* key, int32_t* word) {
    const VQInputState& input = *m_pState;
    HWND found = DropDownOpen(m_Widger) ? 0 : ClickedChild();
    if (window && mode == 1) found = *window;
    if (window && mode == 2) found = ui::GetParent(*window);
    if (window) *window = found;
    if (key) *key = -1;
    if (word) *word = -1;
    // Before the first click every mode ends here, with both keys at -1 and the window already
    // written.
    if (!input.hLastClick) return 0;
    const int32_t index = m_Table.WidgetOfWindow(found);
    // Index 0 is treated like an unknown window: the keys stay at -1 and the caller's window is
    // cleared.
    if (index >= 1) {
        if (key) *key = m_Table.IdentityKey(index);
        if (word) *word = m_Table.Wid(index).m_nOwnerKey;
    } else if (window) {
        *window = 0;
    }
    return 0;
}

// Returns the widget kind, or 0 for a window that is not in the table. The key stays at -1 when no
// node is bound. Unlike WidgetFromPoint, this accepts widget 0.
int32_t CVQWidgetInput::GetWindowVarKey(HWND window, int32_t* key) {
    const int32_t index = m_Table.WidgetOfWindow(window);
    if (key) *key = -1;
    if (index < 0) return 0;
    if (key)
        if (CVQVar* node = m_Table.BoundNode(index)) *key = node->GetID();
    return m_Table.Wid(index).m_nKind;
}

void CVQWidgetInput::SelectFrame(HWND window) {
    const int32_t index = m_Table.WidgetOfWindow(window);
    if (index < 1 || m_Table.Wid(index).m_nKind != VQW_KIND_FRAME) return;
    // The index is stored before the command goes out, so whatever handles the command can already
    // read the new frame.
    m_pState->nCurrentFrame = index;
    m_Widger.PostCommand(static_cast<int32_t>(GetHash("Frame")), 0, 0, 0);
}

namespace {

// The interface set-up's outline of the window it edits, with its note.
int32_t OutlinePick(HWND window, VQPickOutline* request) {
    // A null or destroyed window ends the picking: the outline is hidden and the id reset to 0, so
    // no earlier control stays marked.
    if (!window || !ui::IsWindow(window) || !request) {
        ui::HideScreenOutline();
        if (request) request->controlId = 0;
        return 0;
    }
    const int32_t id = ui::GetDlgCtrlID(window);
    request->controlId = id;
    std::string info;
    if (request->notes) info = (*request->notes)[id].GetString().c_str();
    // With id 1200 and the note "Save" the text is "0_0_1200_Save"; without a note it ends after
    // the last underscore, as "0_0_1200_".
    const std::u16string note =
        os::formatW(u"%i_%i_%i_%s", 0, 0, id, os::cp1252ToUtf16(info).c_str());
    ui::ShowScreenOutline(window, request->lineColour, note, POINT{0, 30}, request->noteColour);
    return 0;
}

}  // namespace

void CVQWidgetInput::RegisterCalls() {
    CVQGeneralCallTable& calls = m_Widger.Root().Calls();
    calls.Register(VQR_POPUP_TARGET, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       // This code is caught before WidgetFromPoint, which would take it for a
                       // mode. Here p1 is only read, and p4 carries the request that receives the
                       // control id.
                       if (c.i1 == VQR_PICK_OUTLINE) {
                           r = OutlinePick(c.p1 ? *static_cast<HWND*>(c.p1) : 0,
                                           static_cast<VQPickOutline*>(c.p4));
                           return true;
                       }
                       r = w.WidgetFromPoint(c.i1, static_cast<HWND*>(c.p1),
                                             static_cast<int32_t*>(c.p2),
                                             static_cast<int32_t*>(c.p3));
                       return true;
                   }));
    calls.Register(VQR_WIDGET_FROM_WINDOW, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t& r) {
                       // The window handle travels in the integer argument, while p1 points to
                       // where the key is written.
                       r = w.GetWindowVarKey(static_cast<HWND>(c.i1), static_cast<int32_t*>(c.p1));
                       return true;
                   }));
    calls.Register(VQR_CONTEXT_MENU, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       // Handled as a real right press, so it also replaces the last clicked
                       // window and takes the last cursor position as the click point.
                       w.OnWidgetMessage(WM_RBUTTONDOWN, static_cast<HWND>(c.i1), 0, 0, false);
                       return true;
                   }));
    calls.Register(VQR_FRAME_POPUP, VQCallLock::Locked,
                   VQWithWidger([](CVQWidger& w, VQGeneralCall& c, int32_t&) {
                       w.SelectFrame(static_cast<HWND>(c.i1));
                       return true;
                   }));
}

void CVQWidgetInput::SetMessageBoxProbe(std::function<bool()> isOpen) {
    m_pState->messageBoxOpen = std::move(isOpen);
}
