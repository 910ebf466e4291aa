#pragma once
// A protected installation that refuses to start says why on standard error
// and in the log before any window exists. With a display the person who
// started it also gets the reason in a message box before the program ends.

#include <string>
#include <vector>

#include "app/core/messages/user_prompt.h"

// The refusal among the questions the headless prompt answered at start-up,
// empty when the start was not refused.
std::u16string VQStartRefusalText(const std::vector<VQPromptRequest>& asked);

// Shows the refusal in an error box when a person can see one; false (and
// nothing shown) without a display or on the offscreen platform.
bool VQShowStartRefusal(const std::u16string& text);
// The error box itself, waiting for the person's OK.
void VQStartRefusalBox(const std::u16string& text);
