// VQInit: registers the server libraries of the installation's "REGISTER"
// folder. With "Message" or "-Message" (any case, the whole command line) it
// tells the result of each registration in a message box. The exit code is 0
// in every case.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "tools/registration/server_registration.h"

namespace {

using Teller = std::function<void(const std::string&)>;

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// One box per result, captioned "Register", waiting for its OK; run where
// no box can be shown (a remote terminal), the text goes to the output.
Teller MessageTeller() {
    if (!HasDisplay())
        return [](const std::string& text) { std::printf("Register: %s\n", text.c_str()); };
    kestrola::ui::ensureApplication();
    return [](const std::string& text) {
        kestrola::ui::MessageBoxW(0, kestrola::os::utf8ToUtf16(text).c_str(), u"Register",
                                  MB_OK);
    };
}

}  // namespace

int main(int argc, char** argv) {
    const bool tell = kestrola::registration::TellsFromCommandLine(argc, argv);
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder =
        error ? std::filesystem::current_path() : self.parent_path();
    const auto report =
        kestrola::registration::RegisterServers(folder, tell ? MessageTeller() : Teller{});
    if (report.refused)
        std::fprintf(stderr, "VQInit: %s can be written by other users; nothing registered\n",
                     (folder / "REGISTER").c_str());
    return 0;
}
