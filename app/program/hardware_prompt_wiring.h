#pragma once
// Once the widget system is up (and someone can answer), the hardware layer's
// questions get the platform's dialogs; the last step of shutdown releases
// every waiting question and returns the hardware layer to its headless
// answers.

#include "app/core/application.h"

void VQWireHardwarePrompt(VQApplicationWiring& wiring);
