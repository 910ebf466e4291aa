// VQInit: registers the server libraries of the installation's "REGISTER"
// folder. With "Message" or "-Message" it tells the result of each file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/registration/server_registration.h"

int main(int argc, char** argv) {
    bool tell = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "Message") == 0 || std::strcmp(argv[i], "-Message") == 0)
            tell = true;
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
    return report.refused || report.failed ? 1 : 0;
}
