#include "automation/clipboard_text.h"

#include "automation/automation_values.h"
#include "platform/ui/clipboard.h"

namespace VQAUTOMATIONLib {

bool SetClipboardText(const std::string& narrow) {
    return kestrola::ui::SetClipboardText(Wide(narrow));
}

}  // namespace VQAUTOMATIONLib
