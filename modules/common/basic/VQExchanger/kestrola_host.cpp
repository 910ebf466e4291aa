// The host root of the format libraries: loading them beside the module.

#include <dlfcn.h>

#include <string>

#include "exchanger.h"
#include "platform/os/case_compare.h"

namespace {

constexpr const char* kLibraries[] = {"ZMBFileManager", "ZMBDataMatrix", "ZMBOrvelleFile",
                                      "ZMBBaseTable", "ZMBRQX"};

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() > tail.size() &&
           kestrola::os::equalsNoCaseAscii(text.substr(text.size() - tail.size()).c_str(),
                                           tail.c_str());
}

// The folder of this module's own file, with its separator; a build's
// Debug or Release sub-folder stands for the folder above it.
std::string ModuleFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) || !info.dli_fname) return "./";
    std::string folder = info.dli_fname;
    folder.erase(folder.rfind('/') + 1);
    if (EndsWithNoCase(folder, "/Debug/")) folder.erase(folder.size() - 6);
    if (EndsWithNoCase(folder, "/Release/")) folder.erase(folder.size() - 8);
    return folder;
}

}  // namespace

void CVQKestrola::LoadCreators() {
    const std::string folder = ModuleFolder();
    for (const char* name : kLibraries) {
        const std::string file = folder + name + ".so";
        void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) continue;
        void* creator = dlsym(library, "ZMBObjectCreator");
        if (!creator) {
            dlclose(library);
            continue;
        }
        // Loaded libraries stay for the life of the process.
        AddCreator(reinterpret_cast<ZMBObjectCreatorFn>(creator));
    }
}
