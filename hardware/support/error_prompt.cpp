#include "hardware/support/error_prompt.h"

#include <atomic>

#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

namespace {

std::atomic<IQVErrorPrompt*> g_installedPrompt{nullptr};

}  // namespace

int32_t QVDefaultAnswer(uint32_t boxType) {
    if ((boxType & MB_TYPEMASK) != MB_YESNO) return IDOK;
    return (boxType & MB_DEFMASK) == MB_DEFBUTTON2 ? IDNO : IDYES;
}

int32_t CQVHeadlessErrorPrompt::Ask(const QVPromptRequest& request) {
    const int32_t answer = QVDefaultAnswer(request.boxType);
    {
        std::lock_guard guard(m_Lock);
        m_Asked.push_back(request);
    }
    kestrola::os::logf(kestrola::os::LogLevel::info, "hardware message", "%s: %s -> %d",
                       kestrola::os::utf16ToUtf8(request.caption).c_str(),
                       kestrola::os::utf16ToUtf8(request.text).c_str(), answer);
    return answer;
}

std::vector<QVPromptRequest> CQVHeadlessErrorPrompt::Asked() const {
    std::lock_guard guard(m_Lock);
    return m_Asked;
}

void CQVHeadlessErrorPrompt::ClearLog() {
    std::lock_guard guard(m_Lock);
    m_Asked.clear();
}

CQVHeadlessErrorPrompt& QVHeadlessErrorPrompt() {
    static CQVHeadlessErrorPrompt prompt;
    return prompt;
}

IQVErrorPrompt& QVErrorPrompt() {
    IQVErrorPrompt* installed = g_installedPrompt.load();
    return installed ? *installed : QVHeadlessErrorPrompt();
}

void QVSetErrorPrompt(IQVErrorPrompt* prompt) {
    g_installedPrompt.store(prompt);
}
