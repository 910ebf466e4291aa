// The Kestrola program: runs the application on the main thread, which
// becomes the GUI thread. SIGINT, SIGTERM and SIGHUP (its terminal closed)
// end the main loop, so shutdown runs as when the user closes the program.
// SIGPIPE is ignored.
#include <signal.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/subsystems_wiring.h"
#include "app/core/application.h"
#include "app/core/application_object.h"
#include "app/data/document_service.h"
#include "app/gui/widger/wiring.h"
#include "app/program/automation_wiring.h"
#include "app/program/hardware_prompt_wiring.h"
#include "app/program/registration_wiring.h"
#include "app/program/start_refusal.h"
#include "app/program/widget_links.h"
#include "app/view/areas/area_wiring.h"
#include "app/view/painter/painter_wiring.h"
#include "platform/os/log.h"

namespace {

void QuitOnSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every later thread inherits it
    // A write to a closed peer (the display's connection, a client's socket)
    // fails with EPIPE and is handled where it happens; it ends no process.
    ::signal(SIGPIPE, SIG_IGN);
    std::thread([signals] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) == 0) VQRequestQuit();
        }
    }).detach();
}

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// Without a display Qt ends the process with a bare abort: say what to do.
bool DisplayOrOffscreen() {
    if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return true;
    kestrola::os::log(kestrola::os::LogLevel::error, "Kestrola",
                      "no display: DISPLAY and WAYLAND_DISPLAY are not set. Start it on a "
                      "desktop, or with QT_QPA_PLATFORM=offscreen to run without a window.");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QuitOnSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    VQWireSubsystems(VQWiring());
    VQWireWidgetSystem(VQWiring(), VQSubsystemWidgetLinks());
    VQWireHardwarePrompt(VQWiring());
    VQWireGraphAreas(VQWiring(), VQGraphAreaLinks{{VQPainterLayers()}});
    VQWireAutomation(VQWiring());
    VQWireRegistration(VQWiring());
    CVQFasterApp app;
    app.m_StartCheck = DisplayOrOffscreen;
    if (app.InitInstance(args)) return 0;
    // A refused start was asked before the widget system put up its prompt.
    VQShowStartRefusal(VQStartRefusalText(VQHeadlessPrompt().Asked()));
    return 1;
}
