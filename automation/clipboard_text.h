#pragma once
// The clipboard text of PutValue "ClipBoard". The clipboard belongs to the
// GUI thread: called elsewhere, or without a GUI application, the clipboard
// is left as it was.

#include <string>

namespace VQAUTOMATIONLib {

// False when the clipboard could not be reached.
bool SetClipboardText(const std::string& narrow);

}  // namespace VQAUTOMATIONLib
