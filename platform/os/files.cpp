#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>

namespace kestrola::os {

namespace fs = std::filesystem;

namespace {

std::atomic<int> injectedCommitFailures{0};

std::mutex tempMutex;
fs::path tempBaseOverride;
std::set<fs::path> ownTempFiles;

constexpr size_t kSuffixLength = 10;

std::string randomSuffix() {
    static thread_local std::mt19937_64 engine{std::random_device{}() ^
                                               static_cast<uint64_t>(getpid())};
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (size_t i = 0; i < kSuffixLength; ++i) out += kDigits[engine() % (sizeof kDigits - 1)];
    return out;
}

IoStatus syncFolder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return IoStatus::fromErrno(errno, "open folder", folder);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Some file systems do not sync folders; the rename itself has happened.
    if (rc != 0 && err != EINVAL && err != EROFS)
        return IoStatus::fromErrno(err, "sync folder", folder);
    return {};
}

fs::path resolveLink(const fs::path& target) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) return resolved;
    }
    return target;
}

// ".<name>.<10 random characters>.tmp": a temporary twin of the target <name>.
bool isTemporaryTwin(const std::string& entry, const std::string& target) {
    const std::string head = "." + target + ".";
    const std::string tail = ".tmp";
    if (entry.size() != head.size() + kSuffixLength + tail.size()) return false;
    if (entry.compare(0, head.size(), head) != 0) return false;
    if (entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0) return false;
    for (size_t i = head.size(); i < head.size() + kSuffixLength; ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// A writer holds an exclusive lock on its temporary file while it writes, so a
// twin nobody holds was left by a writer that died (a kill, a power cut).
void removeStaleTwins(const fs::path& folder, const std::string& target) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (!isTemporaryTwin(entry, target)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(it->path().c_str());
        ::close(fd);
    }
}

// The temporary file is still the one at its name (a cleaner of another
// process may have taken it between its creation and its lock).
bool stillNamed(int fd, const fs::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

IoStatus writeAll(int fd, const char* data, size_t size, const fs::path& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoStatus::fromErrno(errno, "write", path);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

IoStatus IoStatus::fromErrno(int err, std::string_view operation, const fs::path& path) {
    IoStatus s;
    s.error = err == 0 ? EIO : err;
    s.message = std::string(operation) + " '" + path.string() +
                "': " + std::system_category().message(s.error);
    return s;
}

AtomicFileWriter::~AtomicFileWriter() {
    abandon();
}

IoStatus AtomicFileWriter::open(const fs::path& target) {
    abandon();
    target_ = resolveLink(target);
    failed_ = {};
    mode_t mode = 0666;  // narrowed by the umask like any new file
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return IoStatus::fromErrno(EISDIR, "replace", target_);
    if (exists && !S_ISREG(st.st_mode)) return openDevice();
    const fs::path folder = target_.parent_path();
    const std::string name = target_.filename().string();
    removeStaleTwins(folder, name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = folder / ("." + name + "." + randomSuffix() + ".tmp");
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ < 0 && errno == EEXIST) continue;
        if (fd_ < 0) break;
        // A file system without locks keeps the twin unlocked (and so
        // unprotected from a cleaner), rather than failing the save.
        const bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        if ((locked || errno != EWOULDBLOCK) && stillNamed(fd_, temp_)) break;
        ::close(fd_);
        fd_ = -1;
        errno = EEXIST;
    }
    if (fd_ < 0) {
        IoStatus s = IoStatus::fromErrno(errno, "create temporary file for", target_);
        temp_.clear();
        return s;
    }
    if (exists) ::fchmod(fd_, st.st_mode & 07777);
    return {};
}

// A device or pipe cannot be replaced: its bytes go to it as they come.
IoStatus AtomicFileWriter::openDevice() {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return IoStatus::fromErrno(errno, "open", target_);
    direct_ = true;
    return {};
}

IoStatus AtomicFileWriter::write(std::string_view bytes) {
    if (fd_ < 0) return failed_.ok() ? IoStatus::fromErrno(EBADF, "write", target_) : failed_;
    IoStatus s = writeAll(fd_, bytes.data(), bytes.size(), direct_ ? target_ : temp_);
    if (!s) {
        failed_ = s;
        abandon();
    }
    return s;
}

IoStatus AtomicFileWriter::commit() {
    if (fd_ < 0) return failed_.ok() ? IoStatus::fromErrno(EBADF, "commit", target_) : failed_;
    IoStatus s;
    if (injectedCommitFailures.load() > 0 && injectedCommitFailures.fetch_sub(1) > 0) {
        s = IoStatus::fromErrno(ENOSPC, "sync", temp_);
    } else if (::fsync(fd_) != 0 && !(direct_ && (errno == EINVAL || errno == EROFS))) {
        // (a device or pipe may not sync)
        s = IoStatus::fromErrno(errno, "sync", direct_ ? target_ : temp_);
    }
    if (s && ::close(fd_) != 0) s = IoStatus::fromErrno(errno, "close", direct_ ? target_ : temp_);
    if (!s) {
        abandon();
        return s;
    }
    fd_ = -1;
    if (direct_) {
        direct_ = false;
        return {};
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        s = IoStatus::fromErrno(errno, "rename over", target_);
        ::unlink(temp_.c_str());
        temp_.clear();
        return s;
    }
    temp_.clear();
    return syncFolder(target_.parent_path());
}

void AtomicFileWriter::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    direct_ = false;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

IoStatus replaceFileAtomically(const fs::path& target, std::string_view bytes) {
    AtomicFileWriter writer;
    if (IoStatus s = writer.open(target); !s) return s;
    if (IoStatus s = writer.write(bytes); !s) return s;
    return writer.commit();
}

void injectAtomicCommitFailuresForTests(int count) {
    injectedCommitFailures.store(count);
}

IoStatus readWholeFile(const fs::path& path, std::string& bytes) {
    bytes.clear();
    File file;
    if (IoStatus s = file.open(path, OpenMode::read); !s) return s;
    char buffer[65536];
    for (uint64_t offset = 0;;) {
        size_t done = 0;
        if (IoStatus s = file.readAt(offset, buffer, sizeof buffer, done); !s) return s;
        if (done == 0) break;
        bytes.append(buffer, done);
        offset += done;
    }
    return {};
}

IoStatus writeWholeFile(const fs::path& path, std::string_view bytes) {
    return replaceFileAtomically(path, bytes);
}

File::~File() {
    close();
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

IoStatus File::open(const fs::path& path, OpenMode mode) {
    close();
    int flags = O_CLOEXEC | (hasMode(mode, OpenMode::readWrite) ? O_RDWR : O_RDONLY);
    if (hasMode(mode, OpenMode::create)) flags |= O_CREAT;
    if (hasMode(mode, OpenMode::truncate)) flags |= O_TRUNC;
    if (hasMode(mode, OpenMode::exclusive)) flags |= O_EXCL;
    if ((flags & (O_CREAT | O_TRUNC)) && !hasMode(mode, OpenMode::readWrite)) {
        flags = (flags & ~O_RDONLY) | O_RDWR;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return IoStatus::fromErrno(errno, "open", path);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return IoStatus::fromErrno(EISDIR, "open", path);
    }
    fd_ = fd;
    path_ = path;
    return {};
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

IoStatus File::readAt(uint64_t offset, void* data, size_t size, size_t& done) const {
    done = 0;
    auto* out = static_cast<char*>(data);
    while (done < size) {
        const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoStatus::fromErrno(errno, "read", path_);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return {};
}

IoStatus File::writeAt(uint64_t offset, const void* data, size_t size) {
    const auto* in = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoStatus::fromErrno(errno, "write", path_);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

IoStatus File::size(uint64_t& bytes) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return IoStatus::fromErrno(errno, "size of", path_);
    bytes = static_cast<uint64_t>(st.st_size);
    return {};
}

IoStatus File::truncate(uint64_t bytes) {
    if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
        return IoStatus::fromErrno(errno, "truncate", path_);
    }
    return {};
}

IoStatus File::sync() {
    if (::fsync(fd_) != 0) return IoStatus::fromErrno(errno, "sync", path_);
    return {};
}

File File::adopt(int fd, fs::path path) {
    File f;
    f.fd_ = fd;
    f.path_ = std::move(path);
    return f;
}

namespace {

// The folder, made with mode 0700 when missing; it must be a real folder of
// ours that nobody else may enter.
fs::path privateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error(IoStatus::fromErrno(errno, "create", folder).message);
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        throw std::runtime_error(IoStatus::fromErrno(errno, "inspect", folder).message);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        throw std::runtime_error("temporary folder '" + folder.string() +
                                 "' is not a private folder of this user");
    }
    return folder;
}

}  // namespace

fs::path privateTempFolder() {
    fs::path base;
    {
        std::lock_guard lock(tempMutex);
        base = tempBaseOverride;
    }
    if (base.empty()) {
        const char* env = std::getenv("TMPDIR");
        base = (env && *env) ? fs::path(env) : fs::path("/tmp");
    }
    return privateFolder(base / ("kestrola-" + std::to_string(geteuid())));
}

fs::path applicationTempFolder() {
    const fs::path folder = privateTempFolder() / "Kestrola6";
    // Only this user may enter the folder around it: a mode an earlier run
    // left open is closed again.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
        ::chmod(folder.c_str(), 0700);
    return privateFolder(folder);
}

void setTempBaseForTests(const fs::path& base) {
    std::lock_guard lock(tempMutex);
    tempBaseOverride = base;
}

IoStatus createTempFile(std::string_view prefix, std::string_view suffix, File& file) {
    fs::path folder;
    try {
        folder = privateTempFolder();
    } catch (const std::exception& e) {
        IoStatus s;
        s.error = EACCES;
        s.message = e.what();
        return s;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path path = folder / (std::string(prefix) + randomSuffix() + std::string(suffix));
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            std::lock_guard lock(tempMutex);
            ownTempFiles.insert(path);
            file = File::adopt(fd, path);
            return {};
        }
        if (errno != EEXIST) return IoStatus::fromErrno(errno, "create", path);
    }
    return IoStatus::fromErrno(EEXIST, "create temporary file in", folder);
}

bool removeTempFile(const fs::path& path) {
    std::lock_guard lock(tempMutex);
    auto it = ownTempFiles.find(path);
    if (it == ownTempFiles.end()) return false;
    ownTempFiles.erase(it);
    return ::unlink(path.c_str()) == 0;
}

void removeAllTempFiles() {
    std::lock_guard lock(tempMutex);
    for (const fs::path& p : ownTempFiles) ::unlink(p.c_str());
    ownTempFiles.clear();
}

}  // namespace kestrola::os
