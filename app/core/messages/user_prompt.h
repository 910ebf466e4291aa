#pragma once
// Questions to the user. Library code never blocks on a person: it asks
// through the one installed prompt. The headless default answers with the
// box's default button and logs the question; the widget system installs the
// real one at start-up and removes it before it goes away.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct CVQStatus;

struct VQPromptRequest {
    std::u16string text;
    std::u16string title;
    uint32_t boxType = 0;   // MB_* type, icon and default-button bits
    int32_t timeoutMs = 0;  // 0: wait for an answer; otherwise a transient message
    CVQStatus* ctx = nullptr;
    bool secret = false;  // the text holds a password or key: the log says only that it was shown
};

class IVQUserPrompt {
public:
    virtual ~IVQUserPrompt() = default;
    // Returns IDOK, IDCANCEL, IDYES ... (0 for a transient message).
    virtual int32_t Ask(const VQPromptRequest& request) = 0;
};

// Answers with the default button of the box type and keeps a log of what was asked.
class CVQHeadlessPrompt final : public IVQUserPrompt {
public:
    int32_t Ask(const VQPromptRequest& request) override;

    // Tests may force one answer for every question (0 restores the default button).
    void SetFixedAnswer(int32_t answer);
    std::vector<VQPromptRequest> Asked() const;
    void ClearLog();

private:
    mutable std::mutex m_Lock;
    int32_t m_nFixedAnswer = 0;
    std::vector<VQPromptRequest> m_Asked;
};

// The default button's answer of an MB_* box type.
int32_t VQDefaultAnswer(uint32_t boxType);

// The prompt in use: the installed one, else the process-wide headless default.
IVQUserPrompt& VQUserPrompt();
// Installs a prompt (null restores the headless default). The caller keeps ownership.
void VQSetUserPrompt(IVQUserPrompt* prompt);
CVQHeadlessPrompt& VQHeadlessPrompt();
