#pragma once
// A prompt that keeps the modeless component windows it is asked to show
// and close, so a test can press their buttons after the call that showed
// them returned. Every box answers OK.

#include <cstdint>
#include <utility>
#include <vector>

#include "hardware/support/error_prompt.h"
#include "platform/os/win_constants.h"

namespace devicebase_testing {

class WindowPrompt final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest&) override { return IDOK; }
    bool ShowComponentDialog(uint64_t id, const QVComponentDialogRequest& request) override {
        shown.emplace_back(id, request);
        return true;
    }
    void HideComponentDialog(uint64_t id) override { hidden.push_back(id); }

    std::vector<std::pair<uint64_t, QVComponentDialogRequest>> shown;
    std::vector<uint64_t> hidden;
};

}  // namespace devicebase_testing
