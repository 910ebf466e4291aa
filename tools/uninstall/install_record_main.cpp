// VQInstallRecord <folder>: what the install step leaves beside an
// installation for its uninstaller: FileList.txt of the installed files,
// the menu group and desktop entries, and the uninstall key.

#include <cstdio>
#include <filesystem>

#include "tools/uninstall/uninstall.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: VQInstallRecord <installation folder>\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    if (!std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "VQInstallRecord: no folder %s\n", folder.string().c_str());
        return 1;
    }
    namespace u = kestrola::uninstall;
    u::writeInstallation(u::placesFor(folder), folder / "VQUninst");
    return 0;
}
