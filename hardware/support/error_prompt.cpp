#include "hardware/support/error_prompt.h"

#include <dlfcn.h>

#include <atomic>

#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

namespace {

std::atomic<IQVErrorPrompt*> g_installedPrompt{nullptr};

void logVerdict(const QVOperatorInputRequest& request, int32_t verdict) {
    kestrola::os::logf(kestrola::os::LogLevel::info, "hardware operator input", "%s::%s: %s -> %d",
                       kestrola::os::utf16ToUtf8(request.board).c_str(),
                       kestrola::os::utf16ToUtf8(request.test).c_str(),
                       kestrola::os::utf16ToUtf8(request.instruction).c_str(), verdict);
}

}  // namespace

int32_t IQVErrorPrompt::AskOperator(const QVOperatorInputRequest& request) {
    logVerdict(request, kQVHeadlessVerdict);
    return kQVHeadlessVerdict;
}

int32_t IQVErrorPrompt::AskUSBDevice(const QVUSBSelectionRequest& request) {
    kestrola::os::logf(kestrola::os::LogLevel::info, "hardware USB selection",
                       "%s: %zu boards without the configured serial number -> Cancel",
                       kestrola::os::utf16ToUtf8(request.deviceName).c_str(), request.rows.size());
    return -1;
}

bool IQVErrorPrompt::AskRequiredFile(const QVRequiredFileRequest& request, std::u16string*) {
    kestrola::os::logf(kestrola::os::LogLevel::info, "hardware required file", "%s -> Cancel",
                       kestrola::os::utf16ToUtf8(request.imageFileName).c_str());
    return false;
}

int32_t IQVErrorPrompt::RunControllerConfiguration(const QVControllerConfigRequest& request) {
    kestrola::os::logf(kestrola::os::LogLevel::info, "hardware configuration dialog",
                       "%zu pages -> Cancel", request.pages.size());
    return IDCANCEL;
}

bool IQVErrorPrompt::AskOpenFile(const QVOpenFileRequest& request, std::u16string*) {
    kestrola::os::logf(kestrola::os::LogLevel::info, "hardware file dialog", "%s: %s -> Cancel",
                       kestrola::os::utf16ToUtf8(request.title).c_str(),
                       kestrola::os::utf16ToUtf8(request.fileName).c_str());
    return false;
}

void IQVErrorPrompt::ShowOperatorInput(uint64_t, const QVOperatorInputRequest& request,
                                       std::function<void(int32_t)> answer) {
    logVerdict(request, kQVHeadlessVerdict);
    if (answer) answer(kQVHeadlessVerdict);
}

int32_t IQVErrorPrompt::RunComponentDialog(const QVComponentDialogRequest& request) {
    kestrola::os::logf(kestrola::os::LogLevel::info, "hardware dialog", "%s: skipped",
                       kestrola::os::utf16ToUtf8(request.name).c_str());
    return kQVDialogSkipped;
}

bool IQVErrorPrompt::ShowComponentDialog(uint64_t, const QVComponentDialogRequest& request) {
    kestrola::os::logf(kestrola::os::LogLevel::info, "hardware window", "%s: not shown",
                       kestrola::os::utf16ToUtf8(request.name).c_str());
    return false;
}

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

int32_t CQVHeadlessErrorPrompt::AskOperator(const QVOperatorInputRequest& request) {
    {
        std::lock_guard guard(m_Lock);
        m_OperatorQuestions.push_back(request);
    }
    return IQVErrorPrompt::AskOperator(request);
}

void CQVHeadlessErrorPrompt::ShowOperatorInput(uint64_t id, const QVOperatorInputRequest& request,
                                               std::function<void(int32_t)> answer) {
    {
        std::lock_guard guard(m_Lock);
        m_OperatorQuestions.push_back(request);
    }
    IQVErrorPrompt::ShowOperatorInput(id, request, std::move(answer));
}

std::vector<QVOperatorInputRequest> CQVHeadlessErrorPrompt::OperatorQuestions() const {
    std::lock_guard guard(m_Lock);
    return m_OperatorQuestions;
}

int32_t CQVHeadlessErrorPrompt::RunComponentDialog(const QVComponentDialogRequest& request) {
    {
        std::lock_guard guard(m_Lock);
        m_ComponentDialogs.push_back(request.name);
    }
    return IQVErrorPrompt::RunComponentDialog(request);
}

bool CQVHeadlessErrorPrompt::ShowComponentDialog(uint64_t id,
                                                 const QVComponentDialogRequest& request) {
    {
        std::lock_guard guard(m_Lock);
        m_ComponentDialogs.push_back(request.name);
    }
    return IQVErrorPrompt::ShowComponentDialog(id, request);
}

std::vector<std::u16string> CQVHeadlessErrorPrompt::ComponentDialogs() const {
    std::lock_guard guard(m_Lock);
    return m_ComponentDialogs;
}

std::vector<QVPromptRequest> CQVHeadlessErrorPrompt::Asked() const {
    std::lock_guard guard(m_Lock);
    return m_Asked;
}

void CQVHeadlessErrorPrompt::ClearLog() {
    std::lock_guard guard(m_Lock);
    m_Asked.clear();
    m_OperatorQuestions.clear();
    m_ComponentDialogs.clear();
}

CQVHeadlessErrorPrompt& QVHeadlessErrorPrompt() {
    static CQVHeadlessErrorPrompt prompt;
    return prompt;
}

// The program's installed prompt, seen from every binary of the process. Each
// server library keeps its copy of this file hidden, so a lookup in the
// global scope finds the program's (exported) one; a program that does not
// export it leaves its servers headless.
extern "C" __attribute__((visibility("default"))) IQVErrorPrompt* KestrolaHostErrorPrompt() {
    return g_installedPrompt.load();
}

namespace {

using HostPromptFunction = IQVErrorPrompt* (*)();

HostPromptFunction hostPromptFunction() {
    static const HostPromptFunction host = [] {
        void* symbol = dlsym(RTLD_DEFAULT, "KestrolaHostErrorPrompt");
        auto function = reinterpret_cast<HostPromptFunction>(symbol);
        return function == &KestrolaHostErrorPrompt ? nullptr : function;
    }();
    return host;
}

}  // namespace

IQVErrorPrompt& QVErrorPrompt() {
    IQVErrorPrompt* installed = g_installedPrompt.load();
    if (!installed) {
        if (HostPromptFunction host = hostPromptFunction()) installed = host();
    }
    return installed ? *installed : QVHeadlessErrorPrompt();
}

void QVSetErrorPrompt(IQVErrorPrompt* prompt) {
    g_installedPrompt.store(prompt);
}
