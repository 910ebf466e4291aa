#pragma once
// The hardware layer's questions answered by the platform's dialogs: the
// error prompt whose message boxes, operator verdicts, USB board selection
// and file questions run on the GUI thread.

#include <memory>

#include "hardware/support/gui_error_prompt.h"

QVPromptDialogs VQHardwareDialogs();
std::unique_ptr<CQVGuiErrorPrompt> VQMakeHardwarePrompt(QVGuiThreadLinks links);
