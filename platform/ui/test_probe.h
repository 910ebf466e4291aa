#pragma once
// A test hook on the live windows. With KESTROLA_UI_PROBE naming a socket
// path, the GUI thread listens there and answers one request a connection:
// a line "windows" is answered with one line per shown window (see
// test_probe.cpp); other commands are added by the layers above. Tests then
// drive the windows with real input (xdotool) at the places they read here.
// Nothing listens without the variable.

#include <functional>
#include <string>

namespace kestrola::ui {

// Called once the application object exists (ensureApplication does it).
void startTestProbe();
// Answers the request "name ARGS" on the GUI thread; ARGS is the rest of the line.
void addTestProbeCommand(const std::string& name,
                         std::function<std::string(const std::string& args)> answer);

}  // namespace kestrola::ui
