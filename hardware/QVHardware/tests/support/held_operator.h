#pragma once
// An operator who answers the first question (Yes) only when let go: a test
// holds a board test in its question while it looks at the controller.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "hardware/support/error_prompt.h"
#include "platform/os/win_constants.h"

namespace qvhardware_testing {

class HeldOperator final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest&) override {
        std::unique_lock hold(lock_);
        ++asked_;
        changed_.notify_all();
        changed_.wait(hold, [this] { return released_; });
        return IDYES;
    }
    bool WaitAsked() {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(20), [this] { return asked_ > 0; });
    }
    void Release() {
        std::lock_guard hold(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int asked_ = 0;
    bool released_ = false;
};

}  // namespace qvhardware_testing
