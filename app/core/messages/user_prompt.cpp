#include "app/core/messages/user_prompt.h"

#include <atomic>
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

namespace {

std::atomic<IVQUserPrompt*> g_installedPrompt{nullptr};

// Buttons of each MB_* type, in the order the default-button bits count them.
const std::vector<int32_t>& ButtonsOf(uint32_t type) {
    static const std::vector<int32_t> table[] = {
        {IDOK},                              // MB_OK
        {IDOK, IDCANCEL},                    // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},        // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},             // MB_YESNOCANCEL
        {IDYES, IDNO},                       // MB_YESNO
        {IDRETRY, IDCANCEL},                 // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE},  // MB_CANCELTRYCONTINUE
    };
    return type < std::size(table) ? table[type] : table[0];
}

}  // namespace

int32_t VQDefaultAnswer(uint32_t boxType) {
    const auto& buttons = ButtonsOf(boxType & MB_TYPEMASK);
    const size_t index = (boxType & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int32_t CVQHeadlessPrompt::Ask(const VQPromptRequest& request) {
    int32_t answer = 0;
    {
        std::lock_guard guard(m_Lock);
        m_Asked.push_back(request);
        if (request.timeoutMs == 0)
            answer = m_nFixedAnswer ? m_nFixedAnswer : VQDefaultAnswer(request.boxType);
    }
    kestrola::os::logf(kestrola::os::LogLevel::info, "message", "%s: %s -> %d",
                       kestrola::os::utf16ToUtf8(request.title).c_str(),
                       kestrola::os::utf16ToUtf8(request.text).c_str(), answer);
    return answer;
}

void CVQHeadlessPrompt::SetFixedAnswer(int32_t answer) {
    std::lock_guard guard(m_Lock);
    m_nFixedAnswer = answer;
}

std::vector<VQPromptRequest> CVQHeadlessPrompt::Asked() const {
    std::lock_guard guard(m_Lock);
    return m_Asked;
}

void CVQHeadlessPrompt::ClearLog() {
    std::lock_guard guard(m_Lock);
    m_Asked.clear();
}

CVQHeadlessPrompt& VQHeadlessPrompt() {
    static CVQHeadlessPrompt prompt;
    return prompt;
}

IVQUserPrompt& VQUserPrompt() {
    IVQUserPrompt* installed = g_installedPrompt.load();
    return installed ? *installed : VQHeadlessPrompt();
}

void VQSetUserPrompt(IVQUserPrompt* prompt) {
    g_installedPrompt.store(prompt);
}
