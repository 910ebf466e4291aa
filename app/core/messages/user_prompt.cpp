#include "app/core/messages/user_prompt.h"

#include <atomic>

#include "platform/os/log.h"
#include "platform/os/message_box_buttons.h"
#include "platform/os/text.h"

namespace {

std::atomic<IVQUserPrompt*> g_installedPrompt{nullptr};

}  // namespace

int32_t VQDefaultAnswer(uint32_t boxType) {
    return kestrola::os::messageBoxDefaultAnswer(boxType);
}

int32_t CVQHeadlessPrompt::Ask(const VQPromptRequest& request) {
    int32_t answer = 0;
    {
        std::lock_guard guard(m_Lock);
        m_Asked.push_back(request);
        if (request.timeoutMs == 0)
            answer = m_nFixedAnswer ? m_nFixedAnswer : VQDefaultAnswer(request.boxType);
    }
    if (request.secret)
        kestrola::os::logf(kestrola::os::LogLevel::info, "message", "%s: (a message was shown) -> %d",
                           kestrola::os::utf16ToUtf8(request.title).c_str(), answer);
    else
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
