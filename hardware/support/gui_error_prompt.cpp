#include "hardware/support/gui_error_prompt.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/win_constants.h"

namespace {

// How often a waiting asker looks whether the program ends.
constexpr auto kEndingPoll = std::chrono::milliseconds(50);

}  // namespace

struct CQVGuiErrorPrompt::Showing {
    std::function<void(int32_t)> answer;
    std::atomic<bool> answered{false};

    void Answer(int32_t verdict) {
        if (!answered.exchange(true) && answer) answer(verdict);
    }
};

CQVGuiErrorPrompt::CQVGuiErrorPrompt(QVPromptDialogs dialogs, QVGuiThreadLinks links)
    : m_Dialogs(std::move(dialogs)), m_Links(std::move(links)) {}

CQVGuiErrorPrompt::~CQVGuiErrorPrompt() {
    Cancel();
}

bool CQVGuiErrorPrompt::Cancelled() const {
    std::lock_guard guard(m_Lock);
    return m_bCancelled;
}

bool CQVGuiErrorPrompt::stopped() const {
    return Cancelled() || (m_Links.ending && m_Links.ending());
}

void CQVGuiErrorPrompt::Cancel() {
    std::map<uint64_t, std::shared_ptr<Showing>> shown;
    std::set<uint64_t> windows;
    {
        std::lock_guard guard(m_Lock);
        m_bCancelled = true;
        shown.swap(m_Shown);
        windows.swap(m_ComponentWindows);
    }
    // A component window's buttons reach nothing once the prompt is cancelled.
    if (m_Dialogs.hideComponentDialog)
        for (const uint64_t id : windows) post([hide = m_Dialogs.hideComponentDialog, id] { hide(id); });
    for (auto& [id, showing] : shown) {
        showing->Answer(kQVHeadlessVerdict);
        // copied: clang 14 cannot capture a structured binding
        if (m_Dialogs.hideOperator) post([hide = m_Dialogs.hideOperator, key = id] { hide(key); });
    }
}

void CQVGuiErrorPrompt::runLater(std::function<void()> task) {
    // A cancelled prompt may outlive the program's loop: it posts nothing.
    if (!Cancelled()) post(std::move(task));
}

void CQVGuiErrorPrompt::post(std::function<void()> task) {
    if (!m_Links.post || !m_Links.isGuiThread || m_Links.isGuiThread())
        task();
    else
        m_Links.post(std::move(task));
}

template <typename T>
T CQVGuiErrorPrompt::runOnGui(std::function<T()> dialog, T headless) {
    if (!dialog || stopped()) return headless;
    if (!m_Links.post || !m_Links.isGuiThread || m_Links.isGuiThread()) return dialog();
    struct Answer {
        std::mutex lock;
        std::condition_variable done;
        bool ready = false;
        bool abandoned = false;
        T value{};
    };
    auto answer = std::make_shared<Answer>();
    m_Links.post([answer, dialog = std::move(dialog)] {
        {
            // Nobody waits any more: no dialog for it.
            std::lock_guard guard(answer->lock);
            if (answer->abandoned) return;
        }
        T value = dialog();
        std::lock_guard guard(answer->lock);
        answer->value = std::move(value);
        answer->ready = true;
        answer->done.notify_all();
    });
    std::unique_lock guard(answer->lock);
    while (!answer->ready) {
        // The dialog may still be up; its late answer goes nowhere.
        if (stopped()) {
            answer->abandoned = true;
            return headless;
        }
        auto& clock = kestrola::os::currentClock();
        clock.waitUntil(guard, answer->done, clock.now() + kEndingPoll,
                        [&] { return answer->ready; });
    }
    return std::move(answer->value);
}

int32_t CQVGuiErrorPrompt::Ask(const QVPromptRequest& request) {
    const auto ask = m_Dialogs.ask;
    return runOnGui<int32_t>(
        ask ? [ask, request] { return ask(request); } : std::function<int32_t()>(),
        QVDefaultAnswer(request.boxType));
}

int32_t CQVGuiErrorPrompt::AskOperator(const QVOperatorInputRequest& request) {
    const auto ask = m_Dialogs.askOperator;
    if (!ask) return IQVErrorPrompt::AskOperator(request);
    return runOnGui<int32_t>([ask, request] { return ask(request); }, kQVHeadlessVerdict);
}

void CQVGuiErrorPrompt::ShowOperatorInput(uint64_t id, const QVOperatorInputRequest& request,
                                          std::function<void(int32_t)> answer) {
    if (!m_Dialogs.showOperator || stopped()) {
        IQVErrorPrompt::ShowOperatorInput(id, request, std::move(answer));
        return;
    }
    auto showing = std::make_shared<Showing>();
    showing->answer = std::move(answer);
    {
        std::lock_guard guard(m_Lock);
        m_Shown[id] = showing;
    }
    runLater([show = m_Dialogs.showOperator, id, request, showing] {
        show(id, request, [showing](int32_t verdict) { showing->Answer(verdict); });
    });
}

void CQVGuiErrorPrompt::HideOperatorInput(uint64_t id) {
    {
        std::lock_guard guard(m_Lock);
        m_Shown.erase(id);
    }
    if (m_Dialogs.hideOperator) runLater([hide = m_Dialogs.hideOperator, id] { hide(id); });
}

int32_t CQVGuiErrorPrompt::AskUSBDevice(const QVUSBSelectionRequest& request) {
    const auto ask = m_Dialogs.askUSBDevice;
    if (!ask) return IQVErrorPrompt::AskUSBDevice(request);
    return runOnGui<int32_t>([ask, request] { return ask(request); }, -1);
}

int32_t CQVGuiErrorPrompt::RunComponentDialog(const QVComponentDialogRequest& request) {
    const auto found = m_Dialogs.componentDialogs.find(request.name);
    if (found == m_Dialogs.componentDialogs.end()) return IQVErrorPrompt::RunComponentDialog(request);
    const auto run = found->second;
    return runOnGui<int32_t>([run, request] { return run(request); }, kQVDialogSkipped);
}

bool CQVGuiErrorPrompt::ShowComponentDialog(uint64_t id, const QVComponentDialogRequest& request) {
    const auto found = m_Dialogs.showComponentDialogs.find(request.name);
    if (found == m_Dialogs.showComponentDialogs.end() || stopped())
        return IQVErrorPrompt::ShowComponentDialog(id, request);
    {
        std::lock_guard guard(m_Lock);
        m_ComponentWindows.insert(id);
    }
    runLater([show = found->second, id, request] { show(id, request); });
    return true;
}

void CQVGuiErrorPrompt::HideComponentDialog(uint64_t id) {
    {
        std::lock_guard guard(m_Lock);
        m_ComponentWindows.erase(id);
    }
    if (m_Dialogs.hideComponentDialog) runLater([hide = m_Dialogs.hideComponentDialog, id] { hide(id); });
}

template <typename Request>
bool CQVGuiErrorPrompt::askFile(const std::function<bool(const Request&, std::u16string*)>& ask,
                                const Request& request, std::u16string* chosen) {
    struct FileAnswer {
        bool ok = false;
        std::u16string path;
    };
    const FileAnswer answer = runOnGui<FileAnswer>(
        [ask, request] {
            FileAnswer a;
            a.ok = ask(request, &a.path);
            return a;
        },
        {});
    if (answer.ok && chosen) *chosen = answer.path;
    return answer.ok;
}

bool CQVGuiErrorPrompt::AskRequiredFile(const QVRequiredFileRequest& request,
                                        std::u16string* chosen) {
    if (!m_Dialogs.askRequiredFile) return IQVErrorPrompt::AskRequiredFile(request, chosen);
    return askFile(m_Dialogs.askRequiredFile, request, chosen);
}

bool CQVGuiErrorPrompt::AskOpenFile(const QVOpenFileRequest& request, std::u16string* chosen) {
    if (!m_Dialogs.askOpenFile) return IQVErrorPrompt::AskOpenFile(request, chosen);
    return askFile(m_Dialogs.askOpenFile, request, chosen);
}

int32_t CQVGuiErrorPrompt::RunControllerConfiguration(const QVControllerConfigRequest& request) {
    const auto run = m_Dialogs.runControllerConfiguration;
    if (!run) return IQVErrorPrompt::RunControllerConfiguration(request);
    return runOnGui<int32_t>([run, request] { return run(request); }, IDCANCEL);
}

void CQVGuiErrorPrompt::Beep(uint32_t, uint32_t) {
    if (m_Dialogs.beep && !stopped()) runLater(m_Dialogs.beep);
}
