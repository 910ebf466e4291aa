#pragma once
// A C stream over a new file in the user's private temporary folder, removed
// when the object goes. Saving and opening stage bodies in these.

#include <cstdio>
#include <filesystem>

class TempStream {
public:
    TempStream();
    ~TempStream();
    TempStream(const TempStream&) = delete;
    TempStream& operator=(const TempStream&) = delete;

    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
};
