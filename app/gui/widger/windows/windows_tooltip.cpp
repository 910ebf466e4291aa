// Tooltips of widget windows and the Ctrl+ keys their tips announce.
#include <string>

#include "app/gui/widger/widger.h"
#include "app/gui/widger/windows/windows_state.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

std::u16string TipText(const void* tip, bool wide) {
    if (!tip) return {};
    if (wide) return std::u16string(static_cast<const char16_t*>(tip));
    std::u16string text;
    for (const auto* at = static_cast<const unsigned char*>(tip); *at; ++at)
        text.push_back(static_cast<char16_t>(*at));
    return text;
}

char16_t Upper(char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - u'a' + u'A') : ch;
}

// The key of "(Ctrl+K ...)": the letter after the first opening parenthesis's "Ctrl+".
char16_t AcceleratorOf(const std::u16string& tip) {
    const size_t open = tip.find(u'(');
    if (open == std::u16string::npos) return 0;
    static constexpr char16_t kCtrl[] = u"CTRL+";
    size_t at = open + 1;
    for (size_t i = 0; kCtrl[i]; ++i, ++at)
        if (at >= tip.size() || Upper(tip[at]) != kCtrl[i]) return 0;
    return at < tip.size() ? Upper(tip[at]) : 0;
}

}  // namespace

void CVQWidgetWindows::SetTooltip(HWND window, int32_t owner, bool wideTip,
                                  const char16_t* displayTip, const void* declaredTip,
                                  const RECT* rect) {
    if (m_pState->tooltipsOff || !window || !displayTip || !*displayTip || !declaredTip) return;
    const std::u16string declared = TipText(declaredTip, wideTip);
    if (declared.empty()) return;

    if (!m_pState->tooltip || !ui::IsWindow(m_pState->tooltip)) {
        m_pState->tooltip = ui::CreateWindowExW(0, u"tooltips_class32", nullptr, TTS_ALWAYSTIP, 0,
                                                0, 0, 0, m_pState->mainWindow, 0);
        if (!m_pState->tooltip) return;
        ui::SendMessageW(m_pState->tooltip, TTM_ACTIVATE, 1, 0);
    }
    TOOLINFOW tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = ui::GetParent(window);
    tool.uId = window;
    if (rect)
        tool.rect = *rect;
    else
        ui::GetClientRect(window, &tool.rect);
    tool.lpszText = displayTip;
    const bool remove = displayTip[0] == u'@';
    ui::SendMessageW(m_pState->tooltip, remove ? TTM_DELTOOL : TTM_ADDTOOL, 0,
                     reinterpret_cast<LPARAM>(&tool));

    if (const char16_t key = AcceleratorOf(declared); key && m_Table.IsIndex(owner)) {
        m_pState->accelerators[key] = owner;
        m_Widger.Input().SetAccelerator(key, owner);  // the key handling reads its own table
    }
}

int32_t CVQWidgetWindows::AcceleratorWidget(char16_t key) const {
    const auto found = m_pState->accelerators.find(Upper(key));
    return found == m_pState->accelerators.end() ? 0 : found->second;
}
