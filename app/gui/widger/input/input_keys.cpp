// Keys: Enter on the focused widget, Esc, mnemonics and Tab order in an open
// dialog, and Ctrl accelerators.
#include <cstring>
#include <vector>

#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/vq_codes.h"

namespace ui = kestrola::ui;

namespace {

constexpr uint32_t kDefaultOption2 = 0x1000000;
constexpr uint32_t kRecordingOption = 0x1000;
constexpr int32_t kRecordEvent = 8;
constexpr size_t kMnemonicChars = 15;

bool IsArrow(uint32_t key) {
    return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

bool IsWithin(HWND window, HWND ancestor) {
    for (HWND at = window; at; at = ui::GetParent(at))
        if (at == ancestor) return true;
    return false;
}

char16_t Upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

}  // namespace

void CVQWidger::OnEnter(HWND window) {
    const int32_t focused = WidgetOfWindow(window);
    if (focused < 0) return;
    int32_t target = focused;
    std::vector<int32_t> stack{focused};
    for (size_t visited = 0; !stack.empty() && visited < static_cast<size_t>(Count()); ++visited) {
        const int32_t at = stack.back();
        stack.pop_back();
        if (Wid(at).m_nOptions2 & kDefaultOption2) {
            target = at;
            break;
        }
        const std::vector<int32_t> children = Children(at);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    if (Wid(target).m_hWnd) ActivateWidget(Wid(target).m_hWnd, WM_KEYDOWN, 0, false, false, false);
}

bool CVQWidger::OnKeyDown(HWND window, uint32_t key) {
    InputState& input = *m_pInput;
    bool ctrl = ui::GetKeyState(VK_CONTROL) < 0;
    const bool shift = ui::GetKeyState(VK_SHIFT) < 0;
    if ((m_pPass->Options() & kRecordingOption) && ctrl && key == 'W')
        GeneralCall(VQR_RECORD_INPUT, Context(0), kRecordEvent, -1);
    if (m_nDialog > 0 && IsIndex(m_nDialog) && Wid(m_nDialog).m_nKind == VQW_KIND_DIALOG) {
        DialogKey(window, key, ctrl);
        return false;
    }
    if (shift && key == VK_TAB) return false;
    if (key == VK_CONTROL || key == VK_SHIFT) return false;

    // Ctrl+4/5/6 are also typed by some keyboards' Ctrl+Alt combinations:
    // only every second press from the third on counts as Ctrl.
    if (ctrl && (key == '4' || key == '5' || key == '6')) {
        input.nDigitPresses = key == input.nLastDigit ? input.nDigitPresses + 1 : 1;
        input.nLastDigit = key;
        ctrl = input.nDigitPresses >= 3 && input.nDigitPresses % 2 == 1;
    } else {
        input.nDigitPresses = 0;
        input.nLastDigit = 0;
    }
    if (key == VK_INSERT && ctrl) {
        key = 'C';
    } else if (key == VK_INSERT && shift) {
        key = 'V';
        ctrl = true;
    }
    const HWND focus = ui::GetFocus() ? ui::GetFocus() : window;
    const int32_t focused = WidgetOfWindow(focus);
    if (!ctrl) return shift && focused >= 0 && Wid(focused).m_nKind == VQW_KIND_EDIT;
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    const bool editKey = key < 0x80 && std::strchr("XCVZY", static_cast<int>(key)) != nullptr;
    if ((focused < 0 && Wid(0).m_hWnd && IsWithin(focus, Wid(0).m_hWnd)) ||
        (focused >= 0 && Wid(focused).m_nKind == VQW_KIND_EDIT && editKey))
        return true;  // the control does it
    const auto found = input.accelerators.find(static_cast<int32_t>(key));
    const int32_t widget = found != input.accelerators.end()
                               ? found->second
                               : m_pWindows->AcceleratorWidget(static_cast<char16_t>(key));
    if (widget > 0 && IsIndex(widget)) {
        const HWND target = Wid(widget).m_hWnd;
        if (target && ui::IsWindow(target) && ui::IsWindowEnabled(target))
            ActivateWidget(target, WM_CHAR, 0, false, false, false);
    }
    return false;
}

bool CVQWidger::DialogKey(HWND window, uint32_t key, bool ctrl) {
    const HWND dialog = Wid(m_nDialog).m_hWnd;
    if (key == VK_ESCAPE) {
        if (dialog) ActivateWidget(dialog, WM_NULL, 0, false, false, false);
        return false;
    }
    std::vector<int32_t> order;
    std::vector<int32_t> stack{m_nDialog};
    for (size_t visited = 0; !stack.empty() && visited < static_cast<size_t>(Count()); ++visited) {
        const int32_t at = stack.back();
        stack.pop_back();
        if (at != m_nDialog && Wid(at).m_hWnd) order.push_back(at);
        const std::vector<int32_t> children = Children(at);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    if (key != VK_TAB && !IsArrow(key)) {
        for (int32_t at : order) {
            if (!Wid(at).HasCommand()) continue;
            const std::u16string text =
                ui::GetWindowTextString(Wid(at).m_hWnd).substr(0, kMnemonicChars);
            for (size_t i = 0; i + 1 < text.size(); ++i)
                if (text[i] == u'&' && Upper(text[i + 1]) == static_cast<char16_t>(key)) {
                    ActivateWidget(Wid(at).m_hWnd, WM_NULL, 0, false, false, false);
                    return false;
                }
        }
        return false;
    }
    std::vector<int32_t> focusable;
    for (int32_t at : order)
        if (Wid(at).HasCommand() || Wid(at).m_nKind == VQW_KIND_EDIT) focusable.push_back(at);
    if (focusable.empty()) return false;
    const HWND focus = ui::GetFocus() ? ui::GetFocus() : window;
    const int32_t count = static_cast<int32_t>(focusable.size());
    int32_t position = -1;
    for (int32_t i = 0; i < count; ++i)
        if (Wid(focusable[static_cast<size_t>(i)]).m_hWnd == focus) position = i;
    const bool backwards = ctrl || key == VK_LEFT || key == VK_UP;
    int32_t next;
    if (backwards)
        next = position <= 0 ? count - 1 : position - 1;
    else
        next = position < 0 || position == count - 1 ? 0 : position + 1;
    auto restyle = [this](int32_t at) {
        if (Wid(at).m_nKind == VQW_KIND_BUTTON && Wid(at).m_hWnd)
            ui::SendMessageW(Wid(at).m_hWnd, BM_SETSTYLE, BS_OWNERDRAW, 1);
    };
    if (position >= 0) restyle(focusable[static_cast<size_t>(position)]);
    const int32_t target = focusable[static_cast<size_t>(next)];
    restyle(target);
    const int32_t kind = Wid(target).m_nKind;
    if (kind == VQW_KIND_BUTTON || kind == VQW_KIND_EDIT) ui::SetFocus(Wid(target).m_hWnd);
    return false;
}

void CVQWidger::SetAccelerator(int32_t key, int32_t widget) {
    m_pInput->accelerators[key] = widget;
}

void CVQWidger::ClearAccelerators() {
    m_pInput->accelerators.clear();
}
