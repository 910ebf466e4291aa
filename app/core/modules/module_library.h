#pragma once
// Opening module libraries. The module host sees only IVQLibraryLoader, so
// tests can stand a table of in-process modules in for dlopen. The dlopen
// loader opens only files that no one but their owner (the user or root) can
// change: the file and every folder from the install root down to it.
// Libraries are never closed: a module stays loaded until the process ends.

#include <filesystem>
#include <string>

class IVQLibraryLoader {
public:
    virtual ~IVQLibraryLoader() = default;
    // Null with a reason in *error when the file is missing, refused or broken.
    virtual void* Open(const std::filesystem::path& file, std::string* error) = 0;
    virtual void* Symbol(void* library, const char* name) = 0;
};

class CVQDlopenLoader final : public IVQLibraryLoader {
public:
    // Only libraries below trustedRoot are opened.
    explicit CVQDlopenLoader(std::filesystem::path trustedRoot);
    void SetTrustedRoot(std::filesystem::path root) { m_TrustedRoot = std::move(root); }
    void* Open(const std::filesystem::path& file, std::string* error) override;
    void* Symbol(void* library, const char* name) override;

private:
    std::filesystem::path m_TrustedRoot;
};

// True when file lies below root (after resolving links) and neither it nor
// any folder between root and it is writable by group or others or owned by
// another user than the current one or root. *why says what failed.
bool VQIsTrustedLibrary(const std::filesystem::path& file, const std::filesystem::path& root,
                        std::string* why);
