// VQMainer, the program as a shared library: hosts (the automation control)
// load it and run CreateApplication on a thread of their own. It runs
// headless (the subsystems behind the root and the display-free main loop,
// with the install tree taken from the library's own folder) unless the
// host first hands it a window to run in: then the widget system and the
// graph areas are wired too, and the main window lives inside the host's.

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/assembly/subsystems.h"
#include "app/assembly/subsystems_wiring.h"
#include "app/core/application.h"
#include "app/data/document_service.h"
#include "app/gui/widger/wiring.h"
#include "app/program/automation_wiring.h"
#include "app/program/widget_links.h"
#include "app/view/areas/area_wiring.h"
#include "app/view/painter/painter_wiring.h"
#include "platform/com/process_services.h"
#include "platform/os/folders.h"
#include "platform/ui/window_parent.h"

namespace {

std::filesystem::path LibraryFile() {
    Dl_info self{};
    if (!::dladdr(reinterpret_cast<const void*>(&LibraryFile), &self) || !self.dli_fname) return {};
    // Normalised as the install root is: a host that loads the library by a
    // path with ".." in it would otherwise have a program folder that does not
    // lie below the install root, and the settings would be written into the
    // install tree instead of the user's data folder.
    return std::filesystem::absolute(self.dli_fname).lexically_normal();
}

// A host that ends without closing the program first: the program shuts
// down in order before the process takes its memory away.
void QuitBeforeExit() {
    if (!VQApplication()) return;
    VQRequestQuit();
    for (int i = 0; i < 100 && VQApplication(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

struct MainerSetUp {
    MainerSetUp() {
        const std::filesystem::path file = LibraryFile();
        if (!file.empty()) {
            kestrola::os::setInstallRoot(file.parent_path());
            VQWiring().programFile = file;
        }
        VQWireSubsystems(VQWiring());
        VQWireAutomation(VQWiring());
        std::atexit(QuitBeforeExit);
    }
} g_setUp;

}  // namespace

// A window of the host to run in (an X window id), given before
// CreateApplication: the program then shows its windows, its main window
// inside that one. Once per process; false for 0 or a second call.
extern "C" __attribute__((visibility("default"))) bool VQRunInHostWindow(uint64_t window) {
    static bool wired = false;
    if (!window || wired || VQApplication()) return false;
    wired = true;
    kestrola::ui::SetForeignHostWindow(window);
    VQWireWidgetSystem(VQWiring(), VQSubsystemWidgetLinks());
    VQWireGraphAreas(VQWiring(), VQGraphAreaLinks{{VQPainterLayers()}});
    return true;
}

// Asks the program's main loop to end; the host waits for CreateApplication
// to return (a host that is ending ends the program first).
extern "C" __attribute__((visibility("default"))) void VQQuitApplication() {
    VQRequestQuit();
}

// The host's object layer serves this library too: one class registry, one
// set of error records and one list of vouched addresses.
extern "C" __attribute__((visibility("default"))) void KestrolaComAttach(
    kestrola::com::ProcessServices* host) {
    kestrola::com::attachProcessServices(host);
}
