#include "platform/os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kestrola::os {

FileLock::~FileLock() {
    release();
}

IoStatus FileLock::acquire(const std::filesystem::path& path, int openFlags, bool wait) {
    release();
    const int fd = ::open(path.c_str(), openFlags | O_CLOEXEC, 0600);
    if (fd < 0) return IoStatus::fromErrno(errno, "open lock", path);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        return IoStatus::fromErrno(err, "lock", path);
    }
    fd_ = fd;
    return {};
}

IoStatus FileLock::lock(const std::filesystem::path& lockFile) {
    return acquire(lockFile, O_RDWR | O_CREAT, true);
}

IoStatus FileLock::lockFolder(const std::filesystem::path& folder) {
    return acquire(folder, O_RDONLY | O_DIRECTORY, true);
}

bool FileLock::tryLock(const std::filesystem::path& lockFile) {
    return acquire(lockFile, O_RDWR | O_CREAT, false).ok();
}

void FileLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace kestrola::os
