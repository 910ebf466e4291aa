#pragma once
// A fresh private folder below the temporary folder, removed with everything
// in it when the object goes.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrola::testing {

class ScratchFolder {
public:
    // The folder's name is the prefix and six random characters.
    explicit ScratchFolder(std::string_view prefix = "kestrola-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes bytes to a file, creating its folders; reads a whole file ("" when missing).
    static void write(const std::filesystem::path& file, const std::string& bytes);
    static std::string read(const std::filesystem::path& file);

private:
    std::filesystem::path path_;
};

}  // namespace kestrola::testing
