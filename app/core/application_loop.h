#pragma once
// The main loop under the GUI thread: waits for a message or a timeout, takes
// the wake-up message (WM_APP, at most three queued) and tasks that other
// threads hand to the GUI thread, and ends when asked to quit. The widget
// system puts its own loop behind this interface; CVQEventLoop is the one
// without a display.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

struct VQLoopMessage {
    uint32_t message = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

class IVQMainLoop {
public:
    virtual ~IVQMainLoop() = default;
    // Waits up to timeoutMs for messages; every message taken goes to handler.
    // False once the loop was asked to quit.
    virtual bool Wait(uint32_t timeoutMs,
                      const std::function<void(const VQLoopMessage&)>& handler) = 0;
    // Posts WM_APP with wParam; plain wake-ups (wParam 0) are dropped while
    // three are pending.
    virtual void PostWake(intptr_t wParam = 0) = 0;
    // Runs task on the GUI thread at its next wait.
    virtual void PostTask(std::function<void()> task) = 0;
    virtual void Quit() = 0;
    virtual bool QuitRequested() const = 0;
};

class CVQEventLoop final : public IVQMainLoop {
public:
    static constexpr int32_t kMaxPendingWakes = 3;

    bool Wait(uint32_t timeoutMs,
              const std::function<void(const VQLoopMessage&)>& handler) override;
    void PostWake(intptr_t wParam = 0) override;
    void PostTask(std::function<void()> task) override;
    void Quit() override;
    bool QuitRequested() const override;

    int32_t PendingWakes() const;

private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<VQLoopMessage> m_Messages;
    std::deque<std::function<void()>> m_Tasks;
    int32_t m_nPendingWakes = 0;
    bool m_bQuit = false;
};
