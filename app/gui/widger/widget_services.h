#pragma once
// What the application core asks of the widget system, over the one
// CVQWidger: the widget service of the root, the message pump of the
// message-box requests (installed while the main window exists), the tip
// anchors of the message service and the user prompt that asks through a
// real message box on the GUI thread.

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/core/messages/message_box_requests.h"
#include "app/core/messages/message_tip.h"
#include "app/core/root_services.h"
#include "app/core/messages/user_prompt.h"

class CVQWidger;
class CVQMessageService;

class CVQWidgetServices final : public IVQWidgetService,
                                public IVQMessagePump,
                                public IVQTipAnchors {
public:
    explicit CVQWidgetServices(CVQWidger& widger);
    ~CVQWidgetServices();
    CVQWidgetServices(const CVQWidgetServices&) = delete;
    CVQWidgetServices& operator=(const CVQWidgetServices&) = delete;

    // Registers the widget service and the tip anchors with the root; Uninstall undoes both
    // and removes the pump.
    void Install();
    void Uninstall();
    // The pump follows the main window: installed while it exists.
    void SyncPump();

    // IVQWidgetService
    IVQWidger* Widger() override;
    void RequestUpdate(int32_t mode) override;
    void Wake() override;
    bool InPartialBuild(int32_t* selector) const override;
    int32_t ReservedCall(int32_t widget, CVQStatus* ctx) override;
    int32_t CurrentModuleKey() const override;
    uint32_t Flags() const override;
    void SetUserLevel(int32_t level, bool toDefault) override;
    int32_t UserLevel() const override;
    void RequestDeclarationReset() override;
    void BringForward(int32_t window) override;
    bool WindowShown(int32_t window) override;
    bool IdleOnGuiThread() const override;

    // IVQMessagePump
    void PumpUpdates(const std::atomic<int32_t>& pending, uint32_t waitMs) override;

    // IVQTipAnchors
    int32_t CurrentWidget() override;
    uint32_t WidgetState(int32_t widget) override;
    int32_t Parent(int32_t widget) override;
    int32_t FirstChild(int32_t widget) override;
    int32_t NextSibling(int32_t widget) override;
    bool VisibleWindow(int32_t widget, RECT* rect, bool* focused) override;
    bool IsWindowVisible(HWND window) override;
    void HideWindow(HWND window) override;

private:
    CVQMessageService* Messages() const;
    void InstallTips();

    CVQWidger& m_Widger;
    bool m_bInstalled = false;
    bool m_bPumpInstalled = false;
    bool m_bTipsInstalled = false;
};

// Asks the user through a message box on the GUI thread; a question from
// another thread is handed to the GUI thread and waited for. Transient
// messages (with a time-out) are not questions: they answer 0 at once.
class CVQGuiPrompt final : public IVQUserPrompt {
public:
    using RunOnGui = std::function<void(std::function<void()>)>;

    CVQGuiPrompt(std::function<bool()> isGuiThread, RunOnGui runOnGui, std::function<HWND()> owner,
                 std::function<bool()> ending);
    int32_t Ask(const VQPromptRequest& request) override;

private:
    std::function<bool()> m_IsGuiThread;
    RunOnGui m_RunOnGui;
    std::function<HWND()> m_Owner;
    std::function<bool()> m_Ending;
};
