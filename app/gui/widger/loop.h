#pragma once
// The main loop of the program with a display: waits in the GUI toolkit's
// event loop, so window input is handled while it waits. Wake-ups and tasks
// from other threads arrive as thread messages; plain wake-ups go through
// the widget system's cap of three between pumps when it exists.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "app/core/application_loop.h"

class CVQWidgerLoop final : public IVQMainLoop {
public:
    static constexpr int32_t kMaxPendingWakes = 3;

    CVQWidgerLoop();
    ~CVQWidgerLoop();
    CVQWidgerLoop(const CVQWidgerLoop&) = delete;
    CVQWidgerLoop& operator=(const CVQWidgerLoop&) = delete;

    bool Wait(uint32_t timeoutMs,
              const std::function<void(const VQLoopMessage&)>& handler) override;
    void PostWake(intptr_t wParam = 0) override;
    void PostTask(std::function<void()> task) override;
    void Quit() override;
    bool QuitRequested() const override;

private:
    void OnThreadMessage(uint32_t message, intptr_t wParam, intptr_t lParam);
    void RunTasks();

    mutable std::mutex m_Lock;
    std::deque<std::function<void()>> m_Tasks;
    std::deque<VQLoopMessage> m_Messages;
    std::atomic<int32_t> m_nPendingWakes{0};
    std::atomic<bool> m_bQuit{false};
};
