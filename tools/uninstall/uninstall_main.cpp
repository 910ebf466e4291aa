// VQUninst: without arguments the uninstall window for the installation in
// the program's own folder; with a path, the clean-up of that executable
// and its folder. The exit code is 0 either way.

#include <filesystem>
#include <string>

#include "platform/os/clock.h"
#include "platform/ui/application.h"
#include "tools/uninstall/uninstall_window.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc > 1) {
        std::string path = argv[1];
        for (int i = 2; i < argc; ++i) path += std::string(" ") + argv[i];
        kestrola::uninstall::cleanUp(path);
        return 0;
    }
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = program.parent_path();
    kestrola::ui::ensureApplication();
    kestrola::uninstall::UninstallWindow window(kestrola::uninstall::placesFor(folder), program);
    window.show();
    window.exec();
    return 0;
}
