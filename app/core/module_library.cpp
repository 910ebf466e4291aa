#include "app/core/module_library.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

namespace {

bool OwnedSafely(const fs::path& path, std::string* why) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (why) *why = "cannot inspect " + path.string();
        return false;
    }
    if (info.st_uid != ::getuid() && info.st_uid != 0) {
        if (why) *why = path.string() + " belongs to another user";
        return false;
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        if (why) *why = path.string() + " is writable by others";
        return false;
    }
    return true;
}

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
    if (!fs::is_regular_file(realFile, error)) {
        if (why) *why = file.string() + " is not a file";
        return false;
    }
    for (fs::path step = realFile;; step = step.parent_path()) {
        if (!OwnedSafely(step, why)) return false;
        if (step == realRoot || step == step.parent_path()) break;
    }
    return true;
}

fs::path VQResolveNoCase(const fs::path& base, const std::vector<std::string>& components) {
    fs::path current = base;
    for (const std::string& name : components) {
        std::error_code error;
        if (fs::exists(current / name, error)) {
            current /= name;
            continue;
        }
        fs::path found;
        for (fs::directory_iterator it(current, error), end; !error && it != end;
             it.increment(error)) {
            if (::strcasecmp(it->path().filename().c_str(), name.c_str()) == 0) {
                found = it->path();
                break;
            }
        }
        if (found.empty()) return {};
        current = found;
    }
    return current;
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
