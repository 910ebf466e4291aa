#pragma once
// The clipboard text of PutValue "ClipBoard".

#include <string>

namespace VQAUTOMATIONLib {

// False when the clipboard could not be reached (it is then left as it was).
bool SetClipboardText(const std::string& narrow);

}  // namespace VQAUTOMATIONLib
