#include "app/gui/widger/loop.h"

#include "app/gui/widger/widger.h"
#include "platform/ui/application.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/window.h"

namespace {

// A thread message that only makes a waiting loop look at its queues.
constexpr UINT kLoopNudge = WM_APP + 1;

}  // namespace

CVQWidgerLoop::CVQWidgerLoop() {
    kestrola::ui::ensureApplication();
    kestrola::ui::SetThreadMessageHandler([this](UINT message, WPARAM wParam, LPARAM lParam) {
        OnThreadMessage(message, static_cast<intptr_t>(wParam), static_cast<intptr_t>(lParam));
    });
}

CVQWidgerLoop::~CVQWidgerLoop() {
    kestrola::ui::SetThreadMessageHandler(nullptr);
}

void CVQWidgerLoop::OnThreadMessage(uint32_t message, intptr_t wParam, intptr_t lParam) {
    if (message == kLoopNudge) {
        RunTasks();
        return;
    }
    if (message == WM_APP && wParam == 0) m_nPendingWakes.store(0);
    std::lock_guard guard(m_Lock);
    m_Messages.push_back({message, wParam, lParam});
}

void CVQWidgerLoop::RunTasks() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard guard(m_Lock);
        tasks.swap(m_Tasks);
    }
    for (auto& task : tasks) task();
}

bool CVQWidgerLoop::Wait(uint32_t timeoutMs,
                         const std::function<void(const VQLoopMessage&)>& handler) {
    if (!QuitRequested()) kestrola::ui::EventLoop::waitForMessages(timeoutMs);
    RunTasks();
    std::deque<VQLoopMessage> messages;
    {
        std::lock_guard guard(m_Lock);
        messages.swap(m_Messages);
    }
    if (handler)
        for (const auto& message : messages) handler(message);
    return !QuitRequested();
}

void CVQWidgerLoop::PostWake(intptr_t wParam) {
    if (wParam == 0) {
        if (CVQWidger* widger = VQWidger()) {
            widger->Wake();
            return;
        }
        if (m_nPendingWakes.fetch_add(1) >= kMaxPendingWakes) return;
    }
    kestrola::ui::PostMessageW(0, WM_APP, static_cast<WPARAM>(wParam), 0);
}

void CVQWidgerLoop::PostTask(std::function<void()> task) {
    {
        std::lock_guard guard(m_Lock);
        m_Tasks.push_back(std::move(task));
    }
    kestrola::ui::PostMessageW(0, kLoopNudge, 0, 0);
}

void CVQWidgerLoop::Quit() {
    m_bQuit.store(true);
    kestrola::ui::PostMessageW(0, kLoopNudge, 0, 0);
}

bool CVQWidgerLoop::QuitRequested() const {
    if (m_bQuit.load()) return true;
    CVQWidger* widger = VQWidger();
    return widger && widger->QuitRequested();
}
