#pragma once
// The error prompt of a program with a person in front of it: every question
// runs its dialog on the GUI thread. A question from another thread is handed
// to the GUI thread and waited for; the wait ends with the headless answer
// when the program ends or the prompt is cancelled, so no instrument thread
// hangs on a window nobody will close. Qt-free: the program supplies the
// dialogs and the way to the GUI thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "hardware/support/error_prompt.h"

// The dialogs, each called on the GUI thread only.
struct QVPromptDialogs {
    std::function<int32_t(const QVPromptRequest&)> ask;
    // The verdict, or kQVVerdictNone for "Redo Test".
    std::function<int32_t(const QVOperatorInputRequest&)> askOperator;
    std::function<void(uint64_t id, const QVOperatorInputRequest&, std::function<void(int32_t)>)>
        showOperator;
    std::function<void(uint64_t id)> hideOperator;
    std::function<int32_t(const QVUSBSelectionRequest&)> askUSBDevice;
    std::function<bool(const QVRequiredFileRequest&, std::u16string*)> askRequiredFile;
    std::function<bool(const QVOpenFileRequest&, std::u16string*)> askOpenFile;
    std::function<void()> beep;
    std::function<int32_t(const QVControllerConfigRequest&)> runControllerConfiguration;
    // Component dialogs by name (component_dialog.h).
    std::map<std::u16string, std::function<int32_t(const QVComponentDialogRequest&)>>
        componentDialogs;
    // Modeless component windows by name: show (make or raise) the window
    // `id`, and close one.
    std::map<std::u16string,
             std::function<void(uint64_t id, const QVComponentDialogRequest&)>>
        showComponentDialogs;
    std::function<void(uint64_t id)> hideComponentDialog;
};

struct QVGuiThreadLinks {
    std::function<bool()> isGuiThread;
    // Runs a task on the GUI thread later (never waits for it).
    std::function<void(std::function<void()>)> post;
    // True once the program ends: waiting questions take the headless answer.
    std::function<bool()> ending;
};

class CQVGuiErrorPrompt final : public IQVErrorPrompt {
public:
    CQVGuiErrorPrompt(QVPromptDialogs dialogs, QVGuiThreadLinks links);
    ~CQVGuiErrorPrompt() override;
    CQVGuiErrorPrompt(const CQVGuiErrorPrompt&) = delete;
    CQVGuiErrorPrompt& operator=(const CQVGuiErrorPrompt&) = delete;

    int32_t Ask(const QVPromptRequest& request) override;
    int32_t AskOperator(const QVOperatorInputRequest& request) override;
    void ShowOperatorInput(uint64_t id, const QVOperatorInputRequest& request,
                           std::function<void(int32_t)> answer) override;
    void HideOperatorInput(uint64_t id) override;
    int32_t AskUSBDevice(const QVUSBSelectionRequest& request) override;
    bool AskRequiredFile(const QVRequiredFileRequest& request, std::u16string* chosen) override;
    bool AskOpenFile(const QVOpenFileRequest& request, std::u16string* chosen) override;
    void Beep(uint32_t hertz, uint32_t ms) override;
    int32_t RunControllerConfiguration(const QVControllerConfigRequest& request) override;
    int32_t RunComponentDialog(const QVComponentDialogRequest& request) override;
    bool ShowComponentDialog(uint64_t id, const QVComponentDialogRequest& request) override;
    void HideComponentDialog(uint64_t id) override;

    // From now on every question takes the headless answer at once: waiting
    // askers are released, shown operator windows answer the headless
    // verdict (their tests end) and are closed.
    void Cancel();
    bool Cancelled() const;

private:
    struct Showing;
    template <typename T>
    T runOnGui(std::function<T()> dialog, T headless);
    template <typename Request>
    bool askFile(const std::function<bool(const Request&, std::u16string*)>& ask,
                 const Request& request, std::u16string* chosen);
    void runLater(std::function<void()> task);
    void post(std::function<void()> task);
    bool stopped() const;

    const QVPromptDialogs m_Dialogs;
    const QVGuiThreadLinks m_Links;
    mutable std::mutex m_Lock;
    bool m_bCancelled = false;
    // The latest showing of each operator window, answered by Cancel when
    // the operator has not.
    std::map<uint64_t, std::shared_ptr<Showing>> m_Shown;
    // The component windows shown and not hidden, closed by Cancel.
    std::set<uint64_t> m_ComponentWindows;
};
