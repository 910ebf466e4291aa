#pragma once
// The script host's site: script errors and the questions of MsgBox and
// InputBox become message boxes of the root.

#include <cstdint>
#include <string>

#include "platform/script/engine_host.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

class CSite final : public kestrola::script::ScriptHost {
public:
    CSite(IVQRoot* root, CVQStatus* ctx) : m_pRoot(root), m_pCtx(ctx) {}

    // The text of the error box; the line is counted from 1.
    static std::u16string ErrorText(const kestrola::script::ScriptErrorInfo& error);

    void onScriptError(const kestrola::script::ScriptErrorInfo& error) override;
    int32_t messageBox(const std::u16string& text, int32_t buttons,
                       const std::u16string& title) override;

private:
    IVQRoot* m_pRoot;
    CVQStatus* m_pCtx;
};
