#pragma once
// The process's GUI application object. Created once, on the thread that then
// owns every window; library code calls ensureApplication() before making one.

namespace kestrola::ui {

void ensureApplication();
bool hasApplication();
bool isGuiThread();
// True when no person can answer: the offscreen or minimal platform, or forced.
bool isHeadless();
void setHeadless(bool headless);

}  // namespace kestrola::ui
