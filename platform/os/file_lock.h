#pragma once
// An advisory lock on a lock file (flock), held until release or destruction.
// Processes that take the same lock file exclude each other; within one process
// the lock is held per FileLock object.

#include <filesystem>

#include "platform/os/files.h"

namespace kestrola::os {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the lock file (0600) when missing; waits for the lock.
    IoStatus lock(const std::filesystem::path& lockFile);
    // Locks an existing folder itself (no lock file is left behind); waits.
    IoStatus lockFolder(const std::filesystem::path& folder);
    // Does not wait: false when another holder has it (or on error).
    bool tryLock(const std::filesystem::path& lockFile);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    IoStatus acquire(const std::filesystem::path& path, int openFlags, bool wait);
    int fd_ = -1;
};

}  // namespace kestrola::os
