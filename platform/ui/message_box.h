#pragma once
// Message boxes with MB_* flags and ID* answers. In headless mode (offscreen
// platform, no application, or forced) nothing waits for a person: the box
// answers its default button and the question is logged.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

struct MessageBoxRecord {
    std::u16string text;
    std::u16string caption;
    uint32_t type = 0;
    int32_t answer = 0;
    bool secret = false;  // the text holds a secret: the log says only that a message was shown
};

int32_t MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type,
                    bool secret = false);
// Receives every headless question; null restores the default (standard error).
void SetMessageBoxLogger(std::function<void(const MessageBoxRecord&)> logger);

}  // namespace kestrola::ui
