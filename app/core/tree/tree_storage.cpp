/*
 * Moves bytes between memory and files and from file to file, for application, temporary and page
 * files. Save jobs wait per thread in m_saves and run on the thread that queued them, through
 * processBatch or, if left over, Close. Background copies wait in m_background and run front first
 * by whoever holds m_runLock, either the worker or a waiting thread. Both kinds go through
 * copyPieces with no other lock held: m_lock covers the two lists, m_workerLock the root, stop
 * word, queue and thread.
 */
#include "app/core/tree/tree_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_state.h"
#include "app/core/tree/tree_temp_files.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

namespace {

constexpr int64_t kTransferChunk = 1048576;      // elements per read or write
constexpr int64_t kCopyPiece = 16384;            // elements per copy piece
// 65,536 bytes whatever the element size: 16,384 floats, or 8,192 elements of eight bytes.
constexpr int64_t kPieceBytes = 4 * kCopyPiece;  // a piece of floats
// Longest single sleep in WaitForBackground before the waiter tries again to take over the
// copying.
constexpr auto kWaitStep = std::chrono::milliseconds(100);

// A negative at moves the file position; from at on the position stays put.
int64_t transfer(bool write, int fd, uint8_t* data, int64_t bytes, int64_t at = -1) {
    // One system call may move fewer bytes than asked, so the loop goes on from done until all are
    // moved.
    int64_t done = 0;
    while (done < bytes) {
        const auto left = static_cast<size_t>(bytes - done);
        ssize_t n;
        if (at < 0)
            n = write ? ::write(fd, data + done, left) : ::read(fd, data + done, left);
        else
            n = write ? ::pwrite(fd, data + done, left, at + done)
                      : ::pread(fd, data + done, left, at + done);
        if (n < 0 && errno == EINTR) continue;
        // End of file (0) and an error look the same to the caller: a count below bytes.
        if (n <= 0) break;
        done += n;
    }
    return done;
}

}  // namespace

// realpath resolves links and relative parts only for a path that exists; any other name comes
// back as given.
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

// The worker is joined first because it closes descriptors and removes entries of m_background
// itself.
VQTreeStorage::~VQTreeStorage() {
    StopCopyWorker();
    for (const auto& copy : m_background) {
        if (copy->sourceFd >= 0) ::close(copy->sourceFd);
        if (copy->destinationFd >= 0) ::close(copy->destinationFd);
    }
}

// Only the first two characters of mode count. VQS_OWN is not passed, so opening for writing goes
// through UnborrowFile.
VQStorageFile* VQTreeStorage::Open(const std::string& name, const char* mode) {
    if (!mode) return nullptr;
    if ((mode[0] == 'r' || mode[0] == 'R') && mode[1] == '+')
        return OpenFile(name, VQS_READ | VQS_WRITE);
    if (mode[0] == 'r' || mode[0] == 'R') return OpenFile(name, VQS_READ);
    return OpenFile(name, VQS_WRITE);
}

// The caller owns the returned handle and gives it back through Close. Reading with writing keeps
// the contents of an existing file, writing alone empties it, and VQS_TEMP ignores both the name
// and the access flags.
VQStorageFile* VQTreeStorage::OpenFile(const std::string& name, int32_t flags,
                                       std::string* outName) {
    auto* file = new VQStorageFile;
    if (flags & VQS_TEMP) {
        std::string made;
        // The name is kept rather than unlinked at once, so Close can remove it when deleteOnClose
        // is set.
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
        // pages still living in this file move out before it changes; a page
        // that cannot move keeps the file as it is (no handle)
        if ((flags & VQS_WRITE) && !(flags & VQS_OWN) &&
            !VQPagingStore::Instance().UnborrowFile(canonical)) {
            delete file;
            return nullptr;
        }
        file->fd = ::open(name.c_str(), mode | O_CLOEXEC, 0644);
        // Resolved again: the open may just have created the file, and before that realpath had
        // nothing to resolve.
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
    // left-over save jobs for this file: this thread's are copied, any other's
    // dropped (their destination is about to go)
    std::deque<CopyJob> mine;
    {
        // Jobs are only taken out under the lock and copied after its release, so a long copy does
        // not hold up other threads.
        std::lock_guard guard(m_lock);
        for (auto& [thread, batch] : m_saves) {
            for (auto it = batch.jobs.begin(); it != batch.jobs.end();) {
                if (it->destination != file) {
                    ++it;
                } else if (thread == std::this_thread::get_id()) {
                    mine.push_back(*it);
                    it = batch.jobs.erase(it);
                } else {
                    if (it->sourceFd >= 0) ::close(it->sourceFd);
                    it = batch.jobs.erase(it);
                }
            }
        }
        // this thread's batch left empty is over: its totals start again
        if (auto own = m_saves.find(std::this_thread::get_id());
            own != m_saves.end() && own->second.jobs.empty())
            m_saves.erase(own);
    }
    // Each job starts where the one before ended: from position 100, jobs of 50 and 30 bytes land
    // at 100 and 150 and leave the file at 180.
    for (const CopyJob& job : mine) {
        const int64_t at = Tell(file);
        const int64_t bytes = job.bytes >= 0 ? job.bytes : job.zeroBytes;
        bool cutShort = false;
        // A negative job.bytes marks a run of zeros, which copyPieces writes when the source is
        // -1.
        const int64_t copied = copyPieces(file->fd, at, job.bytes >= 0 ? job.sourceFd : -1,
                                          job.sourcePos, bytes, {}, {}, &cutShort);
        Seek(file, at + copied, 0);
        // the file lacks what the job should have brought: the save failed
        if (cutShort || copied != bytes) ++TreeCounters().nWriteErrors;
        if (job.sourceFd >= 0) ::close(job.sourceFd);
    }
    ::close(file->fd);
    if (file->deleteOnClose && !file->name.empty()) ::unlink(file->name.c_str());
    delete file;
}

int64_t VQTreeStorage::ReadWrite(bool write, void* data, int32_t elementSize, int64_t count,
                                 VQStorageFile* file) {
    return transferElements(write, data, elementSize, count, file, -1);
}

int64_t VQTreeStorage::ReadWriteAt(bool write, void* data, int32_t elementSize, int64_t count,
                                   VQStorageFile* file, int64_t position) {
    // Refused here because transferElements takes a negative position to mean the current file
    // position.
    if (position < 0) return 0;
    return transferElements(write, data, elementSize, count, file, position);
}

int64_t VQTreeStorage::transferElements(bool write, void* data, int32_t elementSize, int64_t count,
                                        VQStorageFile* file, int64_t position) {
    if (!file || !data || elementSize <= 0 || count <= 0) return 0;
    auto* bytes = static_cast<uint8_t*>(data);
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min(kTransferChunk, count - done);
        const int64_t want = n * elementSize;
        const int64_t got =
            transfer(write, file->fd, bytes + done * elementSize, want,
                     position < 0 ? -1 : position + done * static_cast<int64_t>(elementSize));
        // Only whole elements count: 10 bytes of 4-byte elements give 2.
        done += got / elementSize;
        if (got < want) {
            // A short read adds the value of m_nBlockReading, so while that is 0 it leaves the
            // corruption count alone.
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
    // Origin 1 is the current position and 2 the end; other values mean the start.
    const int whence = origin == 2 ? SEEK_END : origin == 1 ? SEEK_CUR : SEEK_SET;
    // A seek the system refuses (before the start) answers -1, the file
    // staying where it was: 0 would name a place it is not at.
    const off_t pos = ::lseek(file->fd, distance, whence);
    return pos < 0 ? -1 : pos;
}

// A null handle and a failed fstat give 0, the same as an empty file.
int64_t VQTreeStorage::GetLength(VQStorageFile* file) {
    if (!file) return 0;
    struct stat st {};
    return fstat(file->fd, &st) == 0 ? st.st_size : 0;
}

int64_t VQTreeStorage::copyPieces(int destinationFd, int64_t destinationPos, int sourceFd,
                                  int64_t sourcePos, int64_t bytes, const Stopped& stopped,
                                  const std::function<void(int64_t)>& piece, bool* cutShort) {
    // Positional reads and writes leave both file positions alone. For 100,000 bytes the pieces
    // are 65,536 and 34,464. If the source ends after 70,000, the second piece reads 4,464 bytes,
    // adds 30,000 zeros and the result is still 100,000, so only cutShort tells the caller.
    if (cutShort) *cutShort = false;
    if (destinationFd < 0 || bytes <= 0) return 0;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(kPieceBytes, bytes)));
    int64_t done = 0;
    while (done < bytes) {
        // Tested between pieces, so a stop leaves only whole pieces written.
        if (stopped && stopped()) break;
        const auto n = static_cast<size_t>(std::min(kPieceBytes, bytes - done));
        ssize_t got = sourceFd >= 0 ? pread(sourceFd, buffer.data(), n, sourcePos + done) : 0;
        // A failed read is treated as an empty one: the piece becomes zeros and ends the copy as a
        // short read.
        if (got < 0) got = 0;
        // without a source the range is zeros (a page never written), not a short read
        const bool shortRead = sourceFd >= 0 && static_cast<size_t>(got) < n;
        std::fill(buffer.begin() + got, buffer.begin() + static_cast<ptrdiff_t>(n), 0);
        if (pwrite(destinationFd, buffer.data(), n, destinationPos + done) !=
            static_cast<ssize_t>(n)) {
            ++TreeCounters().nWriteErrors;
            break;
        }
        done += static_cast<int64_t>(n);
        // Called after the write, so whoever counts these bytes can rely on them being in the
        // destination.
        if (piece) piece(static_cast<int64_t>(n));
        if (shortRead) {
            if (cutShort) *cutShort = true;
            break;
        }
    }
    return done;
}

int64_t VQTreeStorage::CopyRange(VQStorageFile* destination, int64_t destinationPos, int sourceFd,
                                 int64_t sourcePos, int32_t elementSize, int64_t count,
                                 const std::atomic<int32_t>* stop,
                                 const std::function<void()>& piece) {
    if (!destination || elementSize <= 0 || count <= 0) return 0;
    const Stopped stopped = [stop] { return stop && stop->load() != 0; };
    std::function<void(int64_t)> each;
    if (piece) each = [&piece](int64_t) { piece(); };
    // whole elements only: a piece of bytes is a multiple of the element size
    // unless the source ended early
    const int64_t bytes = copyPieces(destination->fd, destinationPos, sourceFd, sourcePos,
                                     count * elementSize, stopped, each);
    // Elements filled with zeros after a short read count as copied.
    return bytes / elementSize;
}

// The first job of a thread creates its batch. The queue takes over job.sourceFd and closes it
// when the job is run or dropped.
void VQTreeStorage::QueueCopy(const CopyJob& job) {
    std::lock_guard guard(m_lock);
    SaveBatch& batch = m_saves[std::this_thread::get_id()];
    batch.jobs.push_back(job);
    batch.toCopy += job.bytes >= 0 ? job.bytes : job.zeroBytes;
}

// Gives 0 once processBatch has erased the batch, so the figure is of use only during a save.
int64_t VQTreeStorage::BytesCopied() const {
    std::lock_guard guard(m_lock);
    auto it = m_saves.find(std::this_thread::get_id());
    return it == m_saves.end() ? 0 : it->second.copied;
}

int64_t VQTreeStorage::BytesToCopy() const {
    std::lock_guard guard(m_lock);
    auto it = m_saves.find(std::this_thread::get_id());
    return it == m_saves.end() ? 0 : it->second.toCopy;
}

// Takes this thread's jobs one by one from the front; with none queued it returns true. After a
// stop or failure the loop still empties the queue, because each job's source descriptor has to be
// closed.
bool VQTreeStorage::processBatch(const Stopped& stopped, const Progress& progress) {
    const std::thread::id self = std::this_thread::get_id();
    bool ok = true;
    for (;;) {
        CopyJob job;
        SaveBatch* batch = nullptr;
        {
            std::lock_guard guard(m_lock);
            auto it = m_saves.find(self);
            if (it == m_saves.end() || it->second.jobs.empty()) break;
            // Map entries stay in place when other threads add theirs, so the pointer outlives the
            // lock. The contents still need m_lock, as another thread's Close may remove jobs.
            batch = &it->second;  // only this thread erases it
            job = batch->jobs.front();
            batch->jobs.pop_front();
        }
        if (!ok || (stopped && stopped())) {
            ok = false;  // stopped: left-over jobs are discarded
        } else {
            // progress is called after m_lock is released, so it may call BytesCopied or
            // BytesToCopy. With 65,536 of 262,144 bytes copied it hears 25.
            auto piece = [&](int64_t bytes) {
                int64_t copied = 0, total = 1;
                {
                    std::lock_guard guard(m_lock);
                    batch->copied += bytes;
                    copied = batch->copied;
                    // At least 1, so the division below is defined.
                    total = std::max<int64_t>(1, batch->toCopy);
                }
                if (progress)
                    progress(static_cast<int32_t>(std::min<int64_t>(100, 100 * copied / total)),
                             "Data saving.");
            };
            const int64_t at = Tell(job.destination);
            const int64_t bytes = job.bytes >= 0 ? job.bytes : job.zeroBytes;
            bool cutShort = false;
            // A null destination gives descriptor -1, which copies nothing and so fails a job that
            // has bytes.
            const int64_t copied = copyPieces(job.destination ? job.destination->fd : -1, at,
                                              job.bytes >= 0 ? job.sourceFd : -1, job.sourcePos,
                                              bytes, stopped, piece, &cutShort);
            // copyPieces left the position alone; moving it lets the next job, and the caller's
            // later writes, follow on.
            Seek(job.destination, at + copied, 0);
            // a source that ended early gave zeros in place of the data saved
            if (cutShort) ++TreeCounters().nWriteErrors;
            ok = copied == bytes && !cutShort;
        }
        if (job.sourceFd >= 0) ::close(job.sourceFd);
    }
    std::lock_guard guard(m_lock);
    m_saves.erase(self);  // the totals start again with the next save
    return ok;
}

bool VQTreeStorage::ProcessCopies(const std::atomic<int32_t>* stop, const Progress& progress) {
    return processBatch([stop] { return stop && stop->load() != 0; }, progress);
}

bool VQTreeStorage::ProcessCopies(CVQStatus* status) {
    IVQRoot* root = nullptr;
    {
        std::lock_guard guard(m_workerLock);
        root = m_pRoot;
    }
    // Without a root or a status progress stays empty and the copies run unreported.
    Progress progress;
    if (root && status) {
        // general call 1 with 101 steps gives the percentage itself
        progress = [root, status](int32_t percent, const char* text) {
            root->RootCall(VQR_PROGRESS, status, percent, 101, const_cast<char*>(text), nullptr,
                           nullptr, nullptr);
        };
    }
    return processBatch([status] { return status && status->IsStopped(); }, progress);
}

// ---- background copies and the "Copy" worker ----

void VQTreeStorage::QueueBackground(const VQBackgroundCopyPtr& copy) {
    if (!copy) return;
    {
        std::lock_guard guard(m_lock);
        m_background.push_back(copy);
    }
    // The copy is listed before the worker is woken, so the worker finds it. m_lock is released by
    // now and is not held together with m_workerLock.
    StartCopyWorker();
}

size_t VQTreeStorage::PendingBackground() const {
    std::lock_guard guard(m_lock);
    // Includes the copy now running, which leaves the list only when it ends.
    return m_background.size();
}

bool VQTreeStorage::runFirstBackground() {
    VQBackgroundCopyPtr copy;
    {
        std::lock_guard guard(m_lock);
        if (m_background.empty()) return false;
        copy = m_background.front();  // stays listed until done: it is still pending
    }
    // A waiter tests done under m_lock and then sleeps. Passing through the lock before notifying
    // keeps the new count from falling between that test and the sleep, where the wake-up would be
    // lost.
    auto notify = [this] {
        { std::lock_guard guard(m_lock); }
        m_progress.notify_all();
    };
    copyPieces(
        copy->destinationFd, copy->destinationPos, copy->sourceFd, copy->sourcePos, copy->bytes,
        [&copy] { return copy->cancelled.load(); },
        [&](int64_t bytes) {
            copy->done += bytes;
            notify();
        });
    if (copy->sourceFd >= 0) ::close(copy->sourceFd);
    if (copy->destinationFd >= 0) ::close(copy->destinationFd);
    // Cleared before finished is set, so a thread that sees finished no longer finds the closed
    // descriptors.
    copy->sourceFd = copy->destinationFd = -1;
    {
        std::lock_guard guard(m_lock);
        m_background.pop_front();  // only the holder of m_runLock removes copies
        // Set however the copy ended, cancelled ones included, so waiters are released even when
        // done stays below bytes.
        copy->finished = true;
    }
    m_progress.notify_all();
    return true;
}

// bytes counts from the start of the copy. Since done grows by pieces, a reader needing 70,000
// bytes of a long copy goes on when done is 131,072.
void VQTreeStorage::WaitForBackground(const VQBackgroundCopyPtr& copy, int64_t bytes) {
    if (!copy) return;
    auto reached = [&] { return copy->finished.load() || copy->done.load() >= bytes; };
    while (!reached()) {
        // try_to_lock, because a held m_runLock means another thread is copying and it is enough
        // to wait for its progress.
        std::unique_lock run(m_runLock, std::try_to_lock);
        if (run.owns_lock()) {
            // nobody copies right now: do it here, in order, up to this copy
            if (!runFirstBackground()) break;
            continue;
        }
        std::unique_lock lock(m_lock);
        // The wait is limited because the running thread may stop between copies; the next round
        // can then take m_runLock.
        m_progress.wait_for(lock, kWaitStep, reached);
    }
}

void VQTreeStorage::WaitForAllBackground() {
    VQBackgroundCopyPtr last;
    {
        std::lock_guard guard(m_lock);
        if (m_background.empty()) return;
        // Copies run in list order, so the end of the last one means all before it have ended.
        // Copies queued later are not waited for.
        last = m_background.back();
    }
    // No done count reaches INT64_MAX in practice, so this waits for finished.
    WaitForBackground(last, INT64_MAX);
}

void VQTreeStorage::workerBody(const CVQJobQueue& queue) {
    while (!queue.IsStopped()) {
        // Taken anew for each copy, which lets a waiting thread step in between two. A stop also
        // takes effect only there: a copy under way ends early only through its cancelled flag.
        std::unique_lock run(m_runLock);
        if (!runFirstBackground()) break;
    }
}

void VQTreeStorage::StartCopyWorker(std::atomic<int32_t>* stop) {
    std::lock_guard guard(m_workerLock);
    // The first stop word given stays until StopCopyWorker clears it.
    if (stop && !m_pStopWord) m_pStopWord = stop;
    // A stopped queue is not replaced here; StopCopyWorker has to remove it before a new worker
    // can start.
    if (m_pQueue && m_pQueue->IsStopped()) return;  // this run's worker is over
    if (!m_pQueue) {
        // Assigning to a std::thread that is still joinable would terminate the program.
        if (m_Worker.joinable()) m_Worker.join();
        m_pQueue = std::make_unique<CVQJobQueue>();
        if (!m_pRoot && m_pStopWord) m_pQueue->SetStopWord(m_pStopWord);
        // Cleared before the thread exists, so JoinCopyWorker cannot take the old value for the
        // end of the new worker.
        m_bWorkerEnded = false;
        // Local copies spare the thread from taking m_workerLock, which JoinCopyWorker holds while
        // joining.
        IVQRoot* root = m_pRoot;
        CVQJobQueue* queue = m_pQueue.get();
        m_Worker = std::thread([this, root, queue] {
            pthread_setname_np(pthread_self(), "Copy");
            // counted from its own thread: the caller may hold the tree lock
            VQRegisterWorker(root, *queue, nullptr);
            VQRunWorkerLoop(*queue, "Copy", root, nullptr,
                            [this, queue](const CVQPar*, int32_t) { workerBody(*queue); });
            m_bWorkerEnded = true;
        });
    }
    // The job carries no data and only wakes the worker. workerBody works through m_background
    // itself, so a job dropped while two wait costs no copy.
    CVQPar job(static_cast<void*>(nullptr));
    m_pQueue->Push(&job, 1, CVQJobQueue::kSkipWhenTwoWaiting);
}

// std::thread has no join with a time limit, so the flag is polled every 5 ms. Returns true at
// once when no worker was started.
bool VQTreeStorage::JoinCopyWorker(uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_bWorkerEnded) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The flag is the last thing the worker sets, so this join is short.
    std::lock_guard guard(m_workerLock);
    if (m_Worker.joinable()) m_Worker.join();
    return true;
}

bool VQTreeStorage::CopyWorkerRunning() const {
    return !m_bWorkerEnded;
}

// Must not run on the worker itself, which would then join itself. The thread is moved out and
// joined without m_workerLock, so Root and others are not held up meanwhile.
void VQTreeStorage::StopCopyWorker() {
    std::thread worker;
    {
        std::lock_guard guard(m_workerLock);
        if (m_pQueue) m_pQueue->Stop();
        worker = std::move(m_Worker);
    }
    if (worker.joinable()) worker.join();
    std::lock_guard guard(m_workerLock);
    // Only after the join: the worker uses the queue through a plain pointer.
    m_pQueue.reset();
    m_pStopWord = nullptr;
    m_bWorkerEnded = true;
}

void VQTreeStorage::SetRoot(IVQRoot* root) {
    {
        std::lock_guard guard(m_workerLock);
        // The same root again leaves a running worker alone.
        if (root == m_pRoot) return;
    }
    // The worker keeps its own copy of the root pointer, so it has to end before the root changes.
    // StopCopyWorker takes m_workerLock itself, hence the scope above.
    StopCopyWorker();
    std::lock_guard guard(m_workerLock);
    m_pRoot = root;
}

IVQRoot* VQTreeStorage::Root() const {
    std::lock_guard guard(m_workerLock);
    return m_pRoot;
}
