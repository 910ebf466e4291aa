#pragma once
// The widget system in the program's start-up, main loop and shutdown. The
// program calls VQWireWidgetSystem after the other subsystems are wired: the
// main loop becomes the toolkit's, the "fonts" step makes the one widget
// system on the application's root (with its calls, services, translator,
// call threads and the real user prompt), every turn of the main loop runs an
// update pass, and the last step of shutdown frees it.

#include <functional>

#include "app/core/application.h"

class CVQScripter;
class CVQWidger;

// What the pass reaches beyond the root; looked up when used, since these
// subsystems are made after the widget system.
struct VQWidgetSystemLinks {
    std::function<CVQScripter*(CVQApplication&)> scripter;
    std::function<void(CVQApplication&, int32_t mode, CVQStatus* ctx)> tidy;
};

void VQWireWidgetSystem(VQApplicationWiring& wiring, VQWidgetSystemLinks links = {});
// The widget system of the running application, null outside its life.
CVQWidger* VQWidgetSystem();
// Frees the widget system now (hosts that end the application themselves).
void VQEndWidgetSystem();
// Whether the last shutdown took long enough to show the closing splash.
bool VQClosingSplashWasShown();
