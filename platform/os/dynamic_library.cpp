#include "platform/os/dynamic_library.h"

#include <dlfcn.h>

#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace kestrola::os {

namespace fs = std::filesystem;

namespace {

std::string dlErrorText(std::string_view fallback) {
    const char* e = ::dlerror();
    return e ? std::string(e) : std::string(fallback);
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && equalsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace

DynamicLibrary::~DynamicLibrary() {
    close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), error_(std::move(other.error_)) {
    other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
        other.handle_ = nullptr;
    }
    return *this;
}

bool DynamicLibrary::open(const fs::path& file) {
    close();
    ::dlerror();
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = dlErrorText("cannot load " + file.string());
        return false;
    }
    path_ = file;
    error_.clear();
    return true;
}

std::vector<std::string> DynamicLibrary::nativeNames(std::string_view name) {
    std::string base(name);
    if (endsWithNoCase(base, ".so")) return {base};
    if (endsWithNoCase(base, ".dll")) base.resize(base.size() - 4);
    return {base + ".so", "lib" + base + ".so"};
}

std::optional<fs::path> DynamicLibrary::find(std::string_view name,
                                             const std::vector<fs::path>& folders) {
    std::error_code ec;
    for (const fs::path& folder : folders) {
        for (const std::string& candidate : nativeNames(name)) {
            const fs::path p = resolveCaseInsensitive(folder, utf8ToUtf16(candidate));
            if (fs::is_regular_file(p, ec)) return p;
        }
    }
    return std::nullopt;
}

bool DynamicLibrary::openByName(std::string_view name, const std::vector<fs::path>& folders) {
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        // A name with its folder: that folder alone, mapped like every Windows-form path.
        const fs::path folder = mapPath(name.substr(0, slash + 1));
        return openByName(name.substr(slash + 1), {folder});
    }
    if (auto file = find(name, folders)) return open(*file);
    if (!folders.empty()) {
        close();
        error_ = "library not found: " + std::string(name);
        return false;
    }
    std::string errors;
    for (const std::string& candidate : nativeNames(name)) {
        if (open(candidate)) return true;
        errors += (errors.empty() ? "" : "; ") + error_;
    }
    error_ = errors;
    return false;
}

void DynamicLibrary::close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

void* DynamicLibrary::symbol(const char* name) {
    if (handle_ == nullptr) {
        error_ = "no library loaded";
        return nullptr;
    }
    ::dlerror();
    void* s = ::dlsym(handle_, name);
    if (s == nullptr) error_ = dlErrorText(std::string("symbol not found: ") + name);
    return s;
}

}  // namespace kestrola::os
