#include "app/core/application_loop.h"

#include <chrono>

#include "platform/os/win_constants.h"

bool CVQEventLoop::Wait(uint32_t timeoutMs,
                        const std::function<void(const VQLoopMessage&)>& handler) {
    std::deque<VQLoopMessage> messages;
    std::deque<std::function<void()>> tasks;
    {
        std::unique_lock guard(m_Lock);
        m_Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_bQuit || !m_Messages.empty() || !m_Tasks.empty(); });
        messages.swap(m_Messages);
        tasks.swap(m_Tasks);
        m_nPendingWakes = 0;
    }
    for (auto& task : tasks) task();
    if (handler)
        for (const auto& message : messages) handler(message);
    return !QuitRequested();
}

void CVQEventLoop::PostWake(intptr_t wParam) {
    {
        std::lock_guard guard(m_Lock);
        if (wParam == 0) {
            if (m_nPendingWakes >= kMaxPendingWakes) return;
            ++m_nPendingWakes;
        }
        m_Messages.push_back({WM_APP, wParam, 0});
    }
    m_Changed.notify_all();
}

void CVQEventLoop::PostTask(std::function<void()> task) {
    {
        std::lock_guard guard(m_Lock);
        m_Tasks.push_back(std::move(task));
    }
    m_Changed.notify_all();
}

void CVQEventLoop::Quit() {
    {
        std::lock_guard guard(m_Lock);
        m_bQuit = true;
    }
    m_Changed.notify_all();
}

bool CVQEventLoop::QuitRequested() const {
    std::lock_guard guard(m_Lock);
    return m_bQuit;
}

int32_t CVQEventLoop::PendingWakes() const {
    std::lock_guard guard(m_Lock);
    return m_nPendingWakes;
}
