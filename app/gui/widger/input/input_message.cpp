// Queued messages: what the widget system does with every message taken from
// the queue before the window handles it, dropped files and the file handed
// over by a second instance.
#include <string>

#include "app/core/root.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/show/scroll_bars.h"
#include "app/gui/widger/show/skin.h"
#include "app/gui/widger/widger.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"

namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

constexpr int32_t kRecordEvent = 8;
constexpr int32_t kDroppedFileEvent = 29;
// Measured on each axis separately: a shift of 4 pixels still counts as resting, 5 does not.
constexpr int32_t kStillPixels = 4;

bool IsKeyMessage(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR;
}

// Window classes that deal with WM_SETCURSOR themselves; other windows have the question passed to
// their parent.
bool IsOwnClass(HWND window) {
    const std::u16string name = ui::GetWindowClassName(window);
    return name == u"VQGui" || name == u"VQArea" || name == u"VQFrame";
}

}  // namespace

void CVQWidgetInput::InstallInputFilter() {
    // Repeated calls do nothing, so the filter is set only once for this state.
    if (m_pState->bFilterInstalled) return;
    m_pState->bFilterInstalled = true;
    // The filter outlives no widget system: it asks for the current one each time.
    ui::SetInputFilter([](const MSG& message) {
        CVQWidger* widger = VQWidger();
        return widger ? widger->Input().FilterQueuedMessage(message) : false;
    });
}

// Sees each queued message before its window does; true means the window must not get it. Messages
// that pass the special cases here go on to OnWidgetMessage, whose answer becomes the result.
bool CVQWidgetInput::FilterQueuedMessage(const MSG& message) {
    VQInputState& input = *m_pState;
    if (message.message == VQInputState::kLeaveLiveMessage) {
        // Posted by a slider release, so it comes after the slider handled the release.
        MSG release = message;
        // The copy is turned back into a button release, because the live handling expects the
        // message it was waiting for and not the private one.
        release.message = WM_LBUTTONUP;
        m_Widger.Live().AfterDispatch(release);
        return true;
    }
    // Must come before any handling: clicks, the resting test and the records below all read the
    // cursor from here, not from the message.
    input.ptLastCursor = message.pt;
    m_Widger.Pass().NoteQueuedMessage(message.hwnd, message.message, message.wParam, message.lParam,
                                      message.pt);
    const int32_t index = m_Table.WidgetOfWindow(message.hwnd);

    if (message.message == WM_SETCURSOR) {
        // A standard control asks its parent, as the system's default handling does.
        if (IsOwnClass(message.hwnd)) return false;
        const HWND parent = ui::GetParent(message.hwnd);
        // The parent is asked only when it is a known widget window of an own class. The control
        // that got the message is passed along, and false is still returned so that it can answer
        // too.
        if (parent && m_Table.WidgetOfWindow(parent) >= 0 && IsOwnClass(parent))
            WindowProc(parent, WM_SETCURSOR, message.hwnd, message.lParam);
        return false;
    }
    if (index >= 0) {
        const int32_t kind = m_Table.Wid(index).m_nKind;
        // A wheel or a key never changes a drop-down list's selection by itself.
        if (message.message == WM_MOUSEWHEEL &&
            (kind == VQW_KIND_COMBO || kind == VQW_KIND_EDIT_COMBO))
            return true;
        // Only the plain list loses its keys; a list with an edit field still needs them for
        // typing.
        if (IsKeyMessage(message.message) && kind == VQW_KIND_COMBO) return true;
    }
    // Context help shows only while bit 0 of Mode is set, so 1 and 3 qualify and 2 does not. Moves
    // with the left button down are left alone, so that drags go on working.
    if (message.message == WM_MOUSEMOVE && !input.bLeftDown && index >= 1 &&
        (static_cast<int32_t>((*m_Widger.Context(0)->m_pCurrVars)["Info"]["Mode"]) & 1)) {
        bool helped = true;
        // One widget on the way up that refuses help is enough to turn it off. Widget 0 is tested
        // as well before the walk stops, and the level limit ends a walk through looping parent
        // links.
        for (int32_t at = index, level = 0; m_Table.IsIndex(at) && level < CVQWidgetTable::kMaxWalk;
             ++level) {
            if (m_Table.Wid(at).m_nOptions2 & VQWO2_NO_CONTEXT_HELP) helped = false;
            if (at == 0) break;
            at = m_Table.Wid(at).m_nParent;
        }
        if (helped) {
            ui::SetCursor(ui::LoadCursorW(0, IDC_HELP));
            // The move stops here, so the window under the cursor cannot set its own cursor over
            // the help one.
            return true;
        }
    }
    m_Widger.Live().BeforeDispatch(message);
    // Posting puts the private message behind the release being filtered now; a direct call would
    // end the live drag before the slider had seen that release.
    if (message.message == WM_LBUTTONUP && m_Widger.Live().IsLiveDrag())
        ui::PostMessageW(message.hwnd, VQInputState::kLeaveLiveMessage, 0, 0);
    return OnWidgetMessage(message.message, message.hwnd, message.wParam, message.lParam, true);
}

// Serves both queued messages and the pop-up call that imitates a right press. It updates the
// input state, starts widget actions and returns true when the window should not see the message.
bool CVQWidgetInput::OnWidgetMessage(UINT message, HWND window, WPARAM wParam, LPARAM lParam,
                                     bool fromPump) {
    VQInputState& input = *m_pState;
    const int32_t index = m_Table.WidgetOfWindow(window);
    // Only messages to windows in the widget table are recorded.
    if ((m_Widger.Pass().Options() & VQSF_LOG) && index >= 0) {
        MSG current{window, message, wParam, lParam, os::tickCount(), input.ptLastCursor};
        int32_t count = m_Table.Count();
        m_Widger.GeneralCall(VQR_RECORD_INPUT, m_Widger.Context(0), kRecordEvent, index, &current,
                             m_Table.Data(), &count);
    }
    // The button state is kept up to date before the panel handling, which may return early;
    // otherwise a release on a scroll panel would leave the button marked as down.
    if (message == WM_LBUTTONDOWN) input.bLeftDown = true;
    if (message == WM_LBUTTONUP) input.bLeftDown = false;
    if (PanelOrSkinMouse(message, window, index)) return true;

    switch (message) {
        case WM_NCLBUTTONDOWN:
            // A press on a title bar or border changes the last clicked window but not the click
            // point.
            if (index >= 1) input.hLastClick = window;
            return false;
        case WM_KEYDOWN: {
            ++input.nInputs;
            const auto key = static_cast<uint32_t>(wParam);
            // Help gets the first chance at a key; one it uses reaches neither Enter nor the
            // accelerators.
            if (m_Widger.Help().OnKey(key, m_Widger.Context(0))) {
                m_Widger.RequestUpdate();
                return true;
            }
            if (key == VK_CONTROL) input.bCtrlHeld = true;
            // Enter is handled before the dialog test, so it also activates the default widget
            // inside a dialog. The window still receives the key afterwards.
            if (key == VK_RETURN) {
                OnEnter(window);
                return false;
            }
            // Tab and the arrows inside a dialog move the focus here, not by the
            // toolkit's own focus chain as well.
            const bool dialogTab =
                m_pState->nDialog > 0 && (key == VK_TAB || key == VK_LEFT || key == VK_RIGHT ||
                                          key == VK_UP || key == VK_DOWN);
            // Outside a dialog, Tab first tries to move between edits. When that fails, it goes on
            // as an ordinary key.
            if (key == VK_TAB && !dialogTab &&
                TabToNextEdit(window, kestrola::ui::GetKeyState(VK_SHIFT) < 0))
                return true;
            OnKeyDown(window, key);
            return dialogTab;
        }
        case WM_KEYUP:
            if (wParam == VK_SHIFT) ShiftSwitch(false);
            if (wParam == VK_CONTROL) {
                input.bCtrlHeld = false;
                m_Widger.Live().Leave(false, true);
            }
            return false;
        case WM_TIMER:
            HoverTimer();
            return false;
        case WM_MOUSEMOVE: {
            const POINT at = input.ptLastCursor;
            // The resting point moves only when the distance is exceeded, so slow drift adds up:
            // from x = 100, steps of one pixel restart the clock at 105.
            if (std::abs(at.x - input.ptStill.x) > kStillPixels ||
                std::abs(at.y - input.ptStill.y) > kStillPixels) {
                input.ptStill = at;
                input.nStillTime = os::tickCount();
            }
            return false;
        }
        case WM_LBUTTONDOWN:
            if (m_Widger.Help().HelpMode() == 1) {
                m_Widger.Help().ShowContextHelp(WM_LBUTTONDOWN, nullptr, m_Widger.Context(0));
                m_Widger.RequestUpdate();
            }
            // A press in the split corner of an image opens its pop-up at once, and is still
            // remembered below as the last click.
            if (index >= 1 && m_Table.Wid(index).m_nKind == VQW_KIND_IMAGE &&
                (m_Table.Wid(index).m_nFlags & VQWF_SPLIT) &&
                m_Widger.Activation().InSplitCorner(index, window))
                OpenPopup(index);
            input.hLastClick = window;
            input.ptLastClick = input.ptLastCursor;
            ++input.nInputs;
            m_Widger.RequestUpdate();
            return false;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            ++input.nInputs;
            m_Widger.RequestUpdate();
            return false;
        case WM_LBUTTONDBLCLK:
            if (index >= 0 && m_Table.Wid(index).m_nKind == VQW_KIND_SMALL_LABEL)
                m_Widger.ActivateWidget(window, WM_LBUTTONDBLCLK, 0, false, false, false);
            return false;
        case WM_RBUTTONDOWN: {
            // The click is stored before the pop-up opens, so that a question about the last click
            // asked from then on refers to this press.
            input.hLastClick = window;
            input.ptLastClick = input.ptLastCursor;
            (void)fromPump;  // the press already lands on the enabled window under the cursor
            // Edits are left out, which leaves the right press to the control and its own menu.
            if (index >= 1 && m_Table.Wid(index).m_nKind != VQW_KIND_EDIT) {
                OpenPopup(index);
                ++input.nInputs;
            }
            return false;
        }
        case WM_DROPFILES:
            OnDroppedFiles(window, wParam);
            return false;
        default:
            return false;
    }
}

// Feeds scroll panels and keeps track of the pressed spinner or slider for the skin. Only a scroll
// panel can make the result true.
bool CVQWidgetInput::PanelOrSkinMouse(UINT message, HWND window, int32_t index) {
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN && message != WM_LBUTTONUP)
        return false;
    CVQScrollBars& bars = m_Widger.Painting().ScrollBars();
    // A release anywhere ends a press on a bar, so nothing repeats after it.
    if (message == WM_LBUTTONUP) {
        m_Widger.Painting().Skin().SetPressedWindow(0);
        // A bar released over another window is told here. When both windows are the same, the
        // call at the end delivers the release, so the bar does not get it twice.
        if (const HWND pressed = bars.PressedWindow(); pressed && pressed != window)
            bars.OnPanelMouse(pressed, m_Table.WidgetOfWindow(pressed), WM_LBUTTONUP);
    }
    // This test comes after the release handling on purpose: letting go outside all widgets must
    // still end the press.
    if (index < 1) return false;
    const int32_t kind = m_Table.Wid(index).m_nKind;
    if (message == WM_LBUTTONDOWN && (kind == VQW_KIND_SPINNER || kind == VQW_KIND_SLIDER))
        m_Widger.Painting().Skin().SetPressedWindow(window);
    if (kind != VQW_KIND_SCROLL) return false;
    return bars.OnPanelMouse(window, index, message);
}

void CVQWidgetInput::OpenPopup(int32_t index) {
    if (!m_Table.IsIndex(index)) return;
    if (m_Table.Wid(index).m_nKind == VQW_KIND_AREA) {
        // The area's id is stored before the command goes out, so the command's handler can tell
        // which area was meant.
        if (CVQVar* node = m_Table.BoundNode(index))
            (*m_Widger.Context(0)->m_pCurrVars)["MouseArea"] = node->GetID();
        // A command held while hovering the area goes out in place of the area's pop-up.
        if (!m_Widger.Pass().ReleaseHeldCommand(0))
            m_Widger.PostCommand(static_cast<int32_t>(GetHash("Area")), 0, 0, 0);
        // Dropped in both cases, so a command held for this area cannot go out later for another
        // one.
        m_Widger.Pass().DropHeldCommand();
        return;
    }
    // Climbs from the clicked widget until one has a pop-up among its children. The request names
    // that ancestor, not the widget that was clicked.
    for (int32_t at = index, level = 0; m_Table.IsIndex(at) && level < CVQWidgetTable::kMaxWalk;
         ++level) {
        for (int32_t child : m_Table.Children(at))
            if (m_Table.Wid(child).m_nKind == VQW_KIND_CONTEXT_POPUP) {
                m_Widger.RequestUpdate();
                m_Widger.PopupRequest(at, 20, true);
                return;
            }
        const int32_t kind = m_Table.Wid(at).m_nKind;
        // Buttons and images do not inherit a pop-up from the panel around them; their own
        // children were already searched above.
        if (kind == VQW_KIND_BUTTON || kind == VQW_KIND_IMAGE || at == 0) return;
        at = m_Table.Wid(at).m_nParent;
    }
}

bool CVQWidgetInput::LoadFile(const std::u16string& file) {
    // The parameter points into this copy, which has to live until the module call returns. A
    // negative result means that the file was not loaded.
    std::u16string name = file;
    CVQParList params("FileName", CVQPar::ByPointer(VQ_WTEXT, name.data()));
    return m_Widger.Root().CallModule("VQFiler", "LoadSave", &params, m_Widger.Context(0), 0) >= 0;
}

void CVQWidgetInput::OnDroppedFiles(HWND window, WPARAM drop) {
    VQInputState& input = *m_pState;
    // This index value asks for the number of files instead of a name.
    const uint32_t count = ui::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // The length query leaves out the closing null, hence the extra place. For "a.txt" the
        // buffer holds 6 characters, and the resize below cuts it back to the 5 copied.
        std::u16string name(ui::DragQueryFileW(drop, i, nullptr, 0) + 1, u'\0');
        name.resize(ui::DragQueryFileW(drop, i, name.data(), static_cast<uint32_t>(name.size())));
        const std::u16string lowered = os::toLowerUtf16(name);
        if (lowered.find(u".bmp") != std::u16string::npos ||
            lowered.find(u".png") != std::u16string::npos) {
            // The name keeps its case: file names are case-sensitive here.
            input.hDroppedPicture = window;
            // There is room for one picture, so the last of several dropped pictures is the one
            // kept. Pictures skip the question below and are not loaded as files.
            input.droppedPicture = name;
            m_Widger.RequestUpdate();
            continue;
        }
        // Starts at 0 so that a handler which sets nothing lets the file load.
        int32_t answer = 0;
        const int32_t result = m_Widger.GeneralCall(VQR_OPERATION_EVENT, m_Widger.Context(0),
                                                    kDroppedFileEvent, 0, &answer, name.data());
        // A refusal drops all remaining files, not just this one. Leaving by break still reaches
        // the release of the drop handle.
        if (answer < 0 || result < 0) break;
        LoadFile(name);
    }
    // Frees the drop data, so it must follow the last query on the handle.
    ui::DragFinish(drop);
}

// The path arrives as clipboard text and is put to the event handler before loading, as with a
// dropped file. The clipboard is emptied even after a refusal, so the same path is not picked up
// again.
void CVQWidgetInput::HandOverFile() {
    std::u16string file = ui::GetClipboardText();
    if (!file.empty()) {
        int32_t answer = 0;
        const int32_t result = m_Widger.GeneralCall(VQR_OPERATION_EVENT, m_Widger.Context(0),
                                                    VQEV_START_FILE, 0, &answer, file.data());
        if (answer >= 0 && result >= 0) LoadFile(file);
    }
    ui::EmptyClipboard();
}

HWND CVQWidgetInput::DroppedPictureWindow() const {
    return m_pState->hDroppedPicture;
}

std::u16string CVQWidgetInput::DroppedPictureFile() const {
    return m_pState->droppedPicture;
}

void CVQWidgetInput::ClearDroppedPicture() {
    // Only the window is reset; the file name stays. A window of 0 is therefore the sign that no
    // picture is waiting.
    m_pState->hDroppedPicture = 0;
}

bool CVQWidgetInput::LeftButtonDown() const {
    return m_pState->bLeftDown;
}

// A new call replaces the deadline instead of extending it: 200 ms at tick 1000 gives 1200, and 50
// ms at tick 1100 then gives 1150. Zero leaves a running delay as it is.
void CVQWidgetInput::PostponeMouseInput(int32_t ms) {
    if (ms == 0) return;
    m_pState->nPostponeUntil = os::tickCount() + static_cast<uint32_t>(ms);
    m_pState->bPostponed = true;
}

// The time of the last move beyond the resting distance, so small trembling of the mouse does not
// renew it.
uint32_t CVQWidgetInput::LastMouseMoveTime() const {
    return m_pState->nStillTime;
}

UINT CVQWidgetInput::LastMouseMessage() const {
    return m_pState->nLastMouseMessage;
}

UINT CVQWidgetInput::HoverTest() const {
    return m_pState->nHoverTest;
}

// Grows with key presses, button presses and releases, not with mouse moves. A plain left click
// adds 2; a right click on an edit adds 1, because only its release counts there.
int32_t CVQWidgetInput::InputCount() const {
    return m_pState->nInputs;
}

// The cursor of the last queued message, as the window layer's filter saw it.
POINT CVQWidgetInput::LastCursor() const {
    return m_pState->ptLastCursor;
}

// Holds until the next ordinary queued message overwrites it. A press sent through OnWidgetMessage
// in the meantime takes this as its click point.
void CVQWidgetInput::SetLastCursor(POINT cursor) {
    m_pState->ptLastCursor = cursor;
}
