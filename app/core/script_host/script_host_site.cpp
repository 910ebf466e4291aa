#include "app/core/script_host/script_host_site.h"

#include "platform/os/wide_format.h"
#include "platform/os/win_constants.h"

std::u16string CSite::ErrorText(const kestrola::script::ScriptErrorInfo& error) {
    return kestrola::os::formatW(
        u"%s\nError: %s\nIn line %d At column %d Error Code:%d\nSource line: %s",
        error.source.c_str(), error.description.c_str(), error.line + 1, error.column, error.number,
        error.sourceLine.c_str());
}

void CSite::onScriptError(const kestrola::script::ScriptErrorInfo& error) {
    if (!m_pRoot) return;
    const std::u16string text = ErrorText(error);
    m_pRoot->ShowMessage(text.c_str(), m_pCtx, u"", MB_OK, 0, 0, VQB_WIDE, 0);
}

int32_t CSite::messageBox(const std::u16string& text, int32_t buttons,
                          const std::u16string& title) {
    if (!m_pRoot) return IDOK;
    return m_pRoot->ShowMessage(text.c_str(), m_pCtx, title.c_str(), static_cast<uint32_t>(buttons),
                                0, 0, VQB_WIDE, 0);
}
