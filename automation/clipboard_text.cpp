#include "automation/clipboard_text.h"

#include "platform/os/log.h"

namespace VQAUTOMATIONLib {

bool SetClipboardText(const std::string&) {
    // The clipboard belongs to the GUI thread, and the members run on the
    // caller's thread; until the window layer hands texts to its thread the
    // clipboard is left as it is.
    kestrola::os::log(kestrola::os::LogLevel::info, "VQAutomation",
                      "PutValue \"ClipBoard\": the clipboard cannot be reached from this thread");
    return false;
}

}  // namespace VQAUTOMATIONLib
