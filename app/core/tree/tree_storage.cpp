#include "app/core/tree/tree_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_state.h"
#include "app/core/tree/tree_temp_files.h"

namespace {

constexpr int64_t kTransferChunk = 1048576;  // elements per read or write
constexpr int64_t kCopyPiece = 16384;        // elements per copy piece

int64_t transfer(bool write, int fd, uint8_t* data, int64_t bytes) {
    int64_t done = 0;
    while (done < bytes) {
        const ssize_t n = write ? ::write(fd, data + done, static_cast<size_t>(bytes - done))
                                : ::read(fd, data + done, static_cast<size_t>(bytes - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

}  // namespace

std::string CanonicalFileName(const std::string& name) {
    if (name.empty()) return name;
    char resolved[PATH_MAX];
    if (realpath(name.c_str(), resolved)) return resolved;
    return name;
}

VQTreeStorage& VQTreeStorage::Instance() {
    static VQTreeStorage storage;
    return storage;
}

VQStorageFile* VQTreeStorage::Open(const std::string& name, const char* mode) {
    if (!mode) return nullptr;
    if ((mode[0] == 'r' || mode[0] == 'R') && mode[1] == '+')
        return OpenFile(name, VQS_READ | VQS_WRITE);
    if (mode[0] == 'r' || mode[0] == 'R') return OpenFile(name, VQS_READ);
    return OpenFile(name, VQS_WRITE);
}

VQStorageFile* VQTreeStorage::OpenFile(const std::string& name, int32_t flags,
                                       std::string* outName) {
    auto* file = new VQStorageFile;
    if (flags & VQS_TEMP) {
        std::string made;
        file->fd = CreateTreeTempFile(false, &made);
        file->name = made;
        if (outName) *outName = made;
    } else {
        int mode = O_RDONLY;
        if ((flags & VQS_READ) && (flags & VQS_WRITE))
            mode = O_RDWR | O_CREAT;
        else if (flags & VQS_WRITE)
            mode = O_WRONLY | O_CREAT | O_TRUNC;
        const std::string canonical = CanonicalFileName(name);
        // pages still living in this file move out before it changes
        if ((flags & VQS_WRITE) && !(flags & VQS_OWN))
            VQPagingStore::Instance().UnborrowFile(canonical);
        file->fd = ::open(name.c_str(), mode | O_CLOEXEC, 0644);
        file->name = CanonicalFileName(name);
    }
    file->deleteOnClose = (flags & VQS_DELETE_ON_CLOSE) != 0;
    if (file->fd < 0) {
        delete file;
        return nullptr;
    }
    posix_fadvise(file->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

void VQTreeStorage::Close(VQStorageFile* file) {
    if (!file) return;
    ::close(file->fd);
    if (file->deleteOnClose && !file->name.empty()) ::unlink(file->name.c_str());
    delete file;
}

int64_t VQTreeStorage::ReadWrite(bool write, void* data, int32_t elementSize, int64_t count,
                                 VQStorageFile* file) {
    if (!file || !data || elementSize <= 0 || count <= 0) return 0;
    auto* bytes = static_cast<uint8_t*>(data);
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min(kTransferChunk, count - done);
        const int64_t want = n * elementSize;
        const int64_t got = transfer(write, file->fd, bytes + done * elementSize, want);
        done += got / elementSize;
        if (got < want) {
            if (write)
                ++TreeCounters().nWriteErrors;
            else
                TreeCounters().nReadCorruption += m_nBlockReading.load();
            break;
        }
    }
    return done;
}

int64_t VQTreeStorage::Seek(VQStorageFile* file, int64_t distance, int origin) {
    if (!file) return 0;
    const int whence = origin == 2 ? SEEK_END : origin == 1 ? SEEK_CUR : SEEK_SET;
    const off_t pos = ::lseek(file->fd, distance, whence);
    return pos < 0 ? 0 : pos;
}

int64_t VQTreeStorage::GetLength(VQStorageFile* file) {
    if (!file) return 0;
    struct stat st {};
    return fstat(file->fd, &st) == 0 ? st.st_size : 0;
}

int64_t VQTreeStorage::CopyRange(VQStorageFile* destination, int64_t destinationPos, int sourceFd,
                                 int64_t sourcePos, int32_t elementSize, int64_t count,
                                 const std::atomic<int32_t>* stop,
                                 const std::function<void()>& piece) {
    if (!destination || elementSize <= 0 || count <= 0) return 0;
    std::vector<uint8_t> buffer(static_cast<size_t>(kCopyPiece * elementSize));
    int64_t done = 0;
    while (done < count) {
        if (stop && stop->load()) break;
        const int64_t n = std::min(kCopyPiece, count - done);
        const size_t bytes = static_cast<size_t>(n * elementSize);
        ssize_t got = sourceFd >= 0
                          ? pread(sourceFd, buffer.data(), bytes, sourcePos + done * elementSize)
                          : 0;
        if (got < 0) got = 0;
        // without a source the range is zeros (a page never written), not a short read
        const bool shortRead = sourceFd >= 0 && static_cast<size_t>(got) < bytes;
        std::fill(buffer.begin() + got, buffer.begin() + static_cast<ptrdiff_t>(bytes), 0);
        if (pwrite(destination->fd, buffer.data(), bytes, destinationPos + done * elementSize) !=
            static_cast<ssize_t>(bytes)) {
            ++TreeCounters().nWriteErrors;
            break;
        }
        done += n;
        m_nCopied += static_cast<int64_t>(bytes);
        if (piece) piece();
        if (shortRead) break;
    }
    return done;
}

void VQTreeStorage::QueueCopy(const CopyJob& job) {
    std::lock_guard guard(m_lock);
    m_jobs.push_back(job);
    m_nToCopy += job.bytes >= 0 ? job.bytes : job.zeroBytes;
}

bool VQTreeStorage::ProcessCopies(const std::atomic<int32_t>* stop, const Progress& progress) {
    bool ok = true;
    std::function<void()> piece;
    if (progress) {
        piece = [&] {
            const int64_t total = std::max<int64_t>(1, m_nToCopy.load());
            progress(static_cast<int32_t>(std::min<int64_t>(100, 100 * m_nCopied.load() / total)),
                     "Data saving.");
        };
    }
    for (;;) {
        CopyJob job;
        {
            std::lock_guard guard(m_lock);
            if (m_jobs.empty()) break;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        if (!ok || (stop && stop->load())) {
            ok = false;  // stopped: left-over jobs are discarded
        } else {
            const int64_t at = Tell(job.destination);
            const int64_t bytes = job.bytes >= 0 ? job.bytes : job.zeroBytes;
            const int64_t copied =
                CopyRange(job.destination, at, job.bytes >= 0 ? job.sourceFd : -1, job.sourcePos, 1,
                          bytes, stop, piece);
            Seek(job.destination, at + copied, 0);
            ok = copied == bytes;
        }
        if (job.sourceFd >= 0) ::close(job.sourceFd);
    }
    m_nCopied = 0;
    m_nToCopy = 0;
    return ok;
}
