// VQInit: registers the server libraries of the installation's "REGISTER"
// folder. With "Message" or "-Message" (any case, the whole command line) it
// tells the result of each registration. The exit code is 0 in every case.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tools/registration/server_registration.h"

int main(int argc, char** argv) {
    const bool tell = kestrola::registration::TellsFromCommandLine(argc, argv);
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder =
        error ? std::filesystem::current_path() : self.parent_path();
    const auto report = kestrola::registration::RegisterServers(
        folder, tell ? [](const std::string& text) { std::printf("Register: %s\n", text.c_str()); }
                     : std::function<void(const std::string&)>{});
    if (report.refused)
        std::fprintf(stderr, "VQInit: %s can be written by other users; nothing registered\n",
                     (folder / "REGISTER").c_str());
    return 0;
}
