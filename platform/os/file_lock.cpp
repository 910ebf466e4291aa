#include "platform/os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kestrola::os {

FileLock::~FileLock() {
    release();
}

IoStatus FileLock::acquire(const std::filesystem::path& lockFile, bool wait) {
    release();
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return IoStatus::fromErrno(errno, "open lock", lockFile);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        return IoStatus::fromErrno(err, "lock", lockFile);
    }
    fd_ = fd;
    return {};
}

IoStatus FileLock::lock(const std::filesystem::path& lockFile) {
    return acquire(lockFile, true);
}

bool FileLock::tryLock(const std::filesystem::path& lockFile) {
    return acquire(lockFile, false).ok();
}

void FileLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace kestrola::os
