/*
 * Offers the widget system to the rest of the program as a service and shows prompts on the GUI
 * thread. Install() enters the object in the root's service table, and SyncPump() then keeps the
 * message service's link to it in step with the main window. Most other methods forward to a part
 * of the widget system or read one widget record. CVQGuiPrompt is separate: it reaches the GUI
 * thread only through the callbacks it is given.
 */
#include "app/gui/widger/widget_services.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/core/messages/message_service.h"
#include "app/core/root.h"
#include "app/gui/widger/widger.h"
#include "platform/os/clock.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"

namespace {

constexpr uint32_t kPumpStepMs = 10;

}  // namespace

CVQWidgetServices::CVQWidgetServices(CVQWidger& widger) : m_Widger(widger) {}

CVQWidgetServices::~CVQWidgetServices() {
    Uninstall();
}

CVQMessageService* CVQWidgetServices::Messages() const {
    // The cast gives null both when no message service is set and when it is of another class, so
    // callers test the result.
    return dynamic_cast<CVQMessageService*>(m_Widger.Root().Services().pMessages);
}

void CVQWidgetServices::Install() {
    if (m_bInstalled) return;
    CVQRoot& root = m_Widger.Root();
    // The table is copied, changed in one entry and set again, which leaves the other services as
    // they were.
    VQServices services = root.Services();
    services.pWidgets = this;
    root.SetServices(services);
    // Must be set before InstallTips(), which returns at once while the flag is false.
    m_bInstalled = true;
    InstallTips();
}

void CVQWidgetServices::Uninstall() {
    if (!m_bInstalled) return;
    // Clearing the flag first makes a second call harmless, such as the destructor's after an
    // explicit Uninstall().
    m_bInstalled = false;
    CVQRoot& root = m_Widger.Root();
    if (CVQMessageService* messages = Messages()) {
        // Only links made here are withdrawn.
        if (m_bPumpInstalled) messages->SetPump(nullptr);
        if (m_bTipsInstalled) messages->SetTipAnchors(nullptr);
    }
    m_bPumpInstalled = false;
    m_bTipsInstalled = false;
    VQServices services = root.Services();
    // If another object has since taken the entry, it stays.
    if (services.pWidgets == this) {
        services.pWidgets = nullptr;
        root.SetServices(services);
    }
}

// The message service may arrive after the widget system: looked for again.
void CVQWidgetServices::InstallTips() {
    if (m_bTipsInstalled || !m_bInstalled) return;
    if (CVQMessageService* messages = Messages()) {
        messages->SetTipAnchors(this);
        m_bTipsInstalled = true;
    }
}

void CVQWidgetServices::SyncPump() {
    InstallTips();
    CVQMessageService* messages = Messages();
    if (!messages || !m_bInstalled) return;
    const HWND main = m_Widger.Wid(0).m_hWnd;
    const bool exists = main && kestrola::ui::IsWindow(main);
    // Acts only on a change: the pump is set when the main window appears and removed when it is
    // gone. Repeated calls in between cost only the checks.
    if (exists == m_bPumpInstalled) return;
    messages->SetPump(exists ? this : nullptr);
    m_bPumpInstalled = exists;
}

IVQWidger* CVQWidgetServices::Widger() {
    return &m_Widger;
}

// Every mode requests an update; 1, 3 and 4 add fonts, a full redraw or a wake-up. Any other
// value, such as 2, is a plain update.
void CVQWidgetServices::RequestUpdate(int32_t mode) {
    m_Widger.RequestUpdate();
    if (mode == 1) m_Widger.Build().RequestFonts();
    if (mode == 3) m_Widger.Build().RequestRedrawAll();
    if (mode == 4) m_Widger.Wake();
}

void CVQWidgetServices::BringForward(int32_t window) {
    m_Widger.Pass().RequestBringForward(static_cast<HWND>(window));
}

bool CVQWidgetServices::WindowShown(int32_t window) {
    // The unqualified name finds the member function below, which answers false for a zero handle.
    return IsWindowVisible(static_cast<HWND>(window));
}

bool CVQWidgetServices::IdleOnGuiThread() const {
    return m_Widger.Root().Runner().IsGuiThread() && !m_Widger.Runner().IsDirectRun();
}

void CVQWidgetServices::Wake() {
    m_Widger.Wake();
}

bool CVQWidgetServices::InPartialBuild(int32_t* selector) const {
    return m_Widger.Declarations().InPartialBuild(selector);
}

int32_t CVQWidgetServices::ReservedCall(int32_t, CVQStatus*) {
    return 0;
}

int32_t CVQWidgetServices::CurrentModuleKey() const {
    return const_cast<CVQWidger&>(m_Widger).Declarations().CurrentModuleKey();
}

uint32_t CVQWidgetServices::Flags() const {
    return m_Widger.Pass().Options();
}

void CVQWidgetServices::SetUserLevel(int32_t level, bool toDefault) {
    m_Widger.Rights().SetUserLevel(level, toDefault);
}

int32_t CVQWidgetServices::UserLevel() const {
    return m_Widger.Rights().UserLevel();
}

void CVQWidgetServices::RequestDeclarationReset() {
    m_Widger.Build().RequestDeclarationReset();
    m_Widger.RequestUpdate();
}

// Runs updates on the calling thread until pending drops to 0, quitting is requested or waitMs has
// passed. At least one update runs if pending is set at entry and no quit is requested, even with
// waitMs 0.
void CVQWidgetServices::PumpUpdates(const std::atomic<int32_t>& pending, uint32_t waitMs) {
    const uint32_t start = kestrola::os::tickCount();
    while (pending.load() != 0 && !m_Widger.QuitRequested()) {
        m_Widger.RequestUpdate();
        m_Widger.Update();
        const int32_t spent = kestrola::os::tickDiff(kestrola::os::tickCount(), start);
        // Tested again because the update itself may have cleared pending; this avoids a needless
        // wait.
        if (pending.load() == 0 || spent >= static_cast<int32_t>(waitMs)) break;
        const auto left = static_cast<uint32_t>(static_cast<int32_t>(waitMs) - spent);
        // Waits are cut to the time left: with waitMs 25 and instant updates they are at most 10,
        // 10 and 5 ms.
        kestrola::ui::EventLoop::waitForMessages(std::min(left, kPumpStepMs));
    }
}

int32_t CVQWidgetServices::CurrentWidget() {
    return m_Widger.Table().Current();
}

uint32_t CVQWidgetServices::WidgetState(int32_t widget) {
    // An index outside the table gives 0 here and in the walks below, so a caller can't tell it
    // from a record that holds 0.
    return m_Widger.IsIndex(widget) ? m_Widger.Wid(widget).m_nState : 0;
}

int32_t CVQWidgetServices::Parent(int32_t widget) {
    return m_Widger.IsIndex(widget) ? m_Widger.Wid(widget).m_nParent : 0;
}

int32_t CVQWidgetServices::FirstChild(int32_t widget) {
    // The link is reported only while the child count is above 0; otherwise the answer is 0,
    // meaning none.
    return m_Widger.IsIndex(widget) && m_Widger.Wid(widget).m_nChildCount > 0
               ? m_Widger.Wid(widget).m_nFirstChild
               : 0;
}

int32_t CVQWidgetServices::NextSibling(int32_t widget) {
    return m_Widger.IsIndex(widget) ? m_Widger.Wid(widget).m_nNext : 0;
}

// On false neither output is written. Both pointers may be null.
bool CVQWidgetServices::VisibleWindow(int32_t widget, RECT* rect, bool* focused) {
    if (!m_Widger.IsIndex(widget)) return false;
    const HWND window = m_Widger.Wid(widget).m_hWnd;
    if (!window || !kestrola::ui::IsWindow(window) || !kestrola::ui::IsWindowVisible(window))
        return false;
    if (rect) kestrola::ui::GetWindowRect(window, rect);
    if (focused) {
        HWND focus = kestrola::ui::GetFocus();
        // Climbs from the focused window through its parents, so focus in a child of the widget
        // counts as well. The level limit bounds the climb; if it runs out of parents, focus is
        // null and the answer is false.
        for (int32_t level = 0; focus && focus != window && level < CVQWidgetTable::kMaxWalk;
             ++level)
            focus = kestrola::ui::GetParent(focus);
        *focused = focus == window;
    }
    return true;
}

bool CVQWidgetServices::IsWindowVisible(HWND window) {
    return window && kestrola::ui::IsWindowVisible(window);
}

void CVQWidgetServices::HideWindow(HWND window) {
    if (window) kestrola::ui::ShowWindow(window, SW_HIDE);
}

CVQGuiPrompt::CVQGuiPrompt(std::function<bool()> isGuiThread, RunOnGui runOnGui,
                           std::function<HWND()> owner, std::function<bool()> ending)
    : m_IsGuiThread(std::move(isGuiThread)),
      m_RunOnGui(std::move(runOnGui)),
      m_Owner(std::move(owner)),
      m_Ending(std::move(ending)) {}

int32_t CVQGuiPrompt::Ask(const VQPromptRequest& request) {
    // A request with a time limit is not shown here: it returns 0 at once.
    if (request.timeoutMs != 0) return 0;
    // Owner and request are captured by value, because the box may be shown after Ask() has
    // returned. The owner window is looked up only at that moment.
    auto show = [owner = m_Owner, request] {
        return kestrola::ui::MessageBoxW(owner ? owner() : 0, request.text.c_str(),
                                         request.title.c_str(), request.boxType, request.secret);
    };
    // On the GUI thread the box must be shown directly: waiting there for work queued to the same
    // thread would never end. The same path serves when either callback is empty.
    if (!m_IsGuiThread || m_IsGuiThread() || !m_RunOnGui) return show();
    // The GUI thread shows the box; this thread waits for its answer, and
    // takes the default button if the program ends first.
    struct Answer {
        std::mutex lock;
        std::condition_variable done;
        bool ready = false;
        int32_t value = 0;
    };
    // Shared ownership keeps the answer alive for the GUI thread if the waiting thread gives up
    // early.
    auto answer = std::make_shared<Answer>();
    m_RunOnGui([answer, show] {
        // The box is shown before the lock is taken. Holding the lock while it is open would keep
        // the waiting thread from waking to check m_Ending.
        const int32_t value = show();
        std::lock_guard guard(answer->lock);
        answer->value = value;
        answer->ready = true;
        answer->done.notify_all();
    });
    std::unique_lock guard(answer->lock);
    while (!answer->ready) {
        if (m_Ending && m_Ending()) return VQDefaultAnswer(request.boxType);
        // The wait is limited to 100 ms because only an answer signals the condition; the end of
        // the program is noticed by asking again. The loop also absorbs wake-ups without an
        // answer.
        answer->done.wait_for(guard, std::chrono::milliseconds(100));
    }
    return answer->value;
}
