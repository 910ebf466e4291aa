#pragma once
// A folder the calling thread may not write, for tests that run as root as
// well as as a normal user. Root writes anyway into a folder without write
// bits, through its capability to override file permissions: while the
// object lives, the calling thread works without it (capabilities are held
// per thread, so the rest of the test program keeps them).

#include <filesystem>

namespace kestrola::testing {

class ReadOnlyFolder {
public:
    // Takes the write bits off the folder and the override off this thread.
    explicit ReadOnlyFolder(std::filesystem::path folder);
    // Gives both back.
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // true when this thread can no longer create a file in the folder.
    bool holds() const;

private:
    std::filesystem::path folder_;
    bool overrideDropped_ = false;
};

}  // namespace kestrola::testing
