#include "automation/clipboard_text.h"

#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/ui/clipboard.h"

namespace VQAUTOMATIONLib {

bool SetClipboardText(const std::string& narrow) {
    // The members run on the caller's thread (a script's, an outside
    // program's); the clipboard belongs to the GUI thread, which takes the
    // text and is waited for only briefly.
    if (kestrola::ui::SetClipboardTextFromAnyThread(kestrola::os::cp1252ToUtf16(narrow)))
        return true;
    kestrola::os::log(kestrola::os::LogLevel::info, "VQAutomation",
                      "PutValue \"ClipBoard\": no clipboard answered; it is left as it was");
    return false;
}

}  // namespace VQAUTOMATIONLib
