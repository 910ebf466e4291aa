// A library with its own hidden copy of the error prompt, as a hardware
// server has: what it asks must reach the prompt its host program installed.
#include "hardware/support/error_prompt.h"
#include "platform/os/win_constants.h"

extern "C" __attribute__((visibility("default"))) int32_t ProbeAsk(const char16_t* text) {
    return QVErrorPrompt().Ask({text, u"Probe", MB_YESNO});
}
