#pragma once
// Shared libraries loaded at run time. Names given in their Windows form
// ("VQMapping.dll", "GPIB-32.DLL") are looked up as "<name>.so" and
// "lib<name>.so" (file names matched case-insensitively) in the given folders,
// else by the loader's own search. A name with a folder is looked up in that
// folder only (mapped like any Windows-form path).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrola::os {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads a file by path (RTLD_NOW, RTLD_LOCAL).
    bool open(const std::filesystem::path& file);
    // Loads by the Windows-form name from the folders, in order; with no folder
    // found, hands the native names to the loader.
    bool openByName(std::string_view name, const std::vector<std::filesystem::path>& folders);
    void close();
    bool isOpen() const { return handle_ != nullptr; }

    // Null when missing; the reason is in lastError().
    void* symbol(const char* name);
    template <typename Function>
    Function function(const char* name) {
        return reinterpret_cast<Function>(symbol(name));
    }

    const std::string& lastError() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

    // "X.dll" -> {"X.so", "libX.so"}; a name already ending in ".so" is kept.
    static std::vector<std::string> nativeNames(std::string_view name);
    static std::optional<std::filesystem::path> find(
        std::string_view name, const std::vector<std::filesystem::path>& folders);

private:
    void* handle_ = nullptr;
    std::filesystem::path path_;
    std::string error_;
};

}  // namespace kestrola::os
