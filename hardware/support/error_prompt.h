#pragma once
// Where the hardware layer would show a message box (an error record's
// report), it asks through the installed error prompt, so library code never
// blocks on a person. The headless default answers with the box's default
// button and logs the question on the standard error stream; a front end
// installs its own prompt. Each binary (program, server library) has its own
// installed prompt.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct QVPromptRequest {
    std::u16string text;
    std::u16string caption;
    uint32_t boxType = 0;  // MB_OK, MB_YESNO ... with the default-button bits
};

class IQVErrorPrompt {
public:
    virtual ~IQVErrorPrompt() = default;
    // IDOK, IDYES, IDNO ...
    virtual int32_t Ask(const QVPromptRequest& request) = 0;
};

class CQVHeadlessErrorPrompt final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest& request) override;
    // What was asked so far, oldest first.
    std::vector<QVPromptRequest> Asked() const;
    void ClearLog();

private:
    mutable std::mutex m_Lock;
    std::vector<QVPromptRequest> m_Asked;
};

// The answer of a box's default button (MB_OK and MB_YESNO boxes).
int32_t QVDefaultAnswer(uint32_t boxType);

// The installed prompt, else the headless default of this binary.
IQVErrorPrompt& QVErrorPrompt();
// Installs a prompt (null restores the default); the caller keeps ownership.
void QVSetErrorPrompt(IQVErrorPrompt* prompt);
CQVHeadlessErrorPrompt& QVHeadlessErrorPrompt();
