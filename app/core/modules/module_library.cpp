#include "app/core/modules/module_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/os/trusted_file.h"

namespace fs = std::filesystem;

namespace {

bool IsBelow(const fs::path& file, const fs::path& root) {
    auto rootIt = root.begin();
    auto fileIt = file.begin();
    for (; rootIt != root.end(); ++rootIt, ++fileIt) {
        if (fileIt == file.end() || *rootIt != *fileIt) return false;
    }
    return true;
}

}  // namespace

bool VQIsTrustedLibrary(const fs::path& file, const fs::path& root, std::string* why) {
    std::error_code error;
    const fs::path realFile = fs::canonical(file, error);
    if (error) {
        if (why) *why = "no such library " + file.string();
        return false;
    }
    const fs::path realRoot = fs::canonical(root, error);
    if (error || !IsBelow(realFile, realRoot)) {
        if (why) *why = file.string() + " lies outside the install tree";
        return false;
    }
    return kestrola::os::isTrustedFile(realFile, realRoot, why);
}

CVQDlopenLoader::CVQDlopenLoader(fs::path trustedRoot) : m_TrustedRoot(std::move(trustedRoot)) {}

void* CVQDlopenLoader::Open(const fs::path& file, std::string* error) {
    if (!VQIsTrustedLibrary(file, m_TrustedRoot, error)) return nullptr;
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) *error = ::dlerror();
    return library;
}

void* CVQDlopenLoader::Symbol(void* library, const char* name) {
    return ::dlsym(library, name);
}
