#pragma once
// The tree storage: file primitives behind VQT_READ_STORE / VQT_WRITE_STORE
// and the root's temporary-file call (64-bit positions, chunked transfers
// with error counts, temporary files deleted on close), the copy jobs that
// assemble data files, and the background copies of page files run by the
// "Copy" worker.
//
// A sub-tree written through the storage is serialised under the tree lock;
// the tails of paged float blocks are queued as copy jobs straight from their
// page files, which the caller runs with ProcessCopies before it writes on or
// closes the file. Save jobs belong to the thread that queued them, so two
// threads saving at once never run each other's jobs.
//
// Copy-on-write of a paged block gives the copy a page file of its own that
// the "Copy" worker fills in the background; readers of that page wait until
// the copy has passed what they read, writers until it is done.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CVQJobQueue;
class IVQRoot;
struct CVQStatus;

struct VQStorageFile {
    int fd = -1;
    std::string name;  // canonical name of an application file; empty for anonymous temporaries
    bool deleteOnClose = false;
};

enum VQStorageFlags : int32_t {
    VQS_READ = 0x1,
    VQS_WRITE = 0x2,
    VQS_TEMP = 0x4,  // a new temporary file ("KRT" prefix, private folder)
    VQS_OWN = 0x8,   // one of the storage's own files
    VQS_DELETE_ON_CLOSE = 0x10,
};

// One background copy of a page file's tail into another page file.
struct VQBackgroundCopy {
    int sourceFd = -1;  // owned by the copy (closed when done); -1: nothing to copy
    int destinationFd = -1;
    int64_t sourcePos = 0;
    int64_t destinationPos = 0;
    int64_t bytes = 0;
    std::atomic<int64_t> done{0};  // bytes copied so far, read by waiting readers
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};  // the destination page is gone: nothing more to copy
};
using VQBackgroundCopyPtr = std::shared_ptr<VQBackgroundCopy>;

class VQTreeStorage {
public:
    static VQTreeStorage& Instance();
    ~VQTreeStorage();

    // "r"/"R": existing file for reading; "r+": open or create for reading and
    // writing; anything else: created anew for writing. Null when it fails.
    VQStorageFile* Open(const std::string& name, const char* mode);
    VQStorageFile* OpenFile(const std::string& name, int32_t flags, std::string* outName = nullptr);
    VQStorageFile* OpenTemp(int32_t flags, std::string* outName = nullptr) {
        return OpenFile({}, flags | VQS_TEMP | VQS_OWN, outName);
    }
    // Save jobs of this thread still queued for the file are copied first, so
    // a caller that forgot ProcessCopies still gets a whole file.
    void Close(VQStorageFile* file);

    // Elements transferred; chunks of 1,048,576 elements. A short read counts
    // as corruption while a sub-tree is read, a short write as a write error.
    int64_t ReadWrite(bool write, void* data, int32_t elementSize, int64_t count,
                      VQStorageFile* file);
    // The same at a byte position, leaving the file position alone: threads
    // may read and write distinct ranges of one file at once.
    int64_t ReadWriteAt(bool write, void* data, int32_t elementSize, int64_t count,
                        VQStorageFile* file, int64_t position);
    int64_t Seek(VQStorageFile* file, int64_t distance, int origin);
    int64_t Tell(VQStorageFile* file) { return Seek(file, 0, 1); }
    int64_t GetLength(VQStorageFile* file);

    // Copies count elements between positions through a buffer of 16,384
    // elements; a short source read is padded with zeros and ends the copy. A
    // source of -1 gives zeros.
    // With a stop word the copy ends as soon as it is raised.
    int64_t CopyRange(VQStorageFile* destination, int64_t destinationPos, int sourceFd,
                      int64_t sourcePos, int32_t elementSize, int64_t count,
                      const std::atomic<int32_t>* stop = nullptr,
                      const std::function<void()>& piece = {});

    // Save jobs queued by a sub-tree write: run them in order at the
    // destination's current position. False when stopped or a write failed.
    struct CopyJob {
        VQStorageFile* destination;
        int sourceFd;  // owned by the job (closed when done)
        int64_t sourcePos;
        int64_t bytes;  // -1: zeros of zeroBytes
        int64_t zeroBytes;
    };
    void QueueCopy(const CopyJob& job);
    // progress, when given, hears the percentage of the bytes copied so far
    // with the text "Data saving." after each piece.
    using Progress = std::function<void(int32_t percent, const char* text)>;
    bool ProcessCopies(const std::atomic<int32_t>* stop = nullptr, const Progress& progress = {});
    // The same for a call context: stops when the context is stopped, and
    // reports the progress through the root's general call 1.
    bool ProcessCopies(CVQStatus* status);
    // Of this thread's save jobs.
    int64_t BytesCopied() const;
    int64_t BytesToCopy() const;

    // The application's root: the "Copy" worker counts itself with it
    // (general call 8), takes its common quit word as stop word and reports
    // exceptions and saving progress through it. Null (the default, and at the
    // end of a run) leaves the worker uncounted. A worker of the previous root
    // is stopped and joined first.
    void SetRoot(IVQRoot* root);
    IVQRoot* Root() const;
    // Starts the "Copy" worker on first use (with that stop word when no root
    // gives one) and hands it one job (dropped while two wait). Never talks to
    // the root itself, so it may run under the tree lock.
    void StartCopyWorker(std::atomic<int32_t>* stop = nullptr);
    // Waits until the worker has ended (its stop word must be raised); false
    // when it still runs after timeoutMs.
    bool JoinCopyWorker(uint32_t timeoutMs);
    bool CopyWorkerRunning() const;
    // Stops and joins the worker and forgets its stop word; the next
    // StartCopyWorker starts a fresh one.
    void StopCopyWorker();

    // Background copies, run in order by the "Copy" worker.
    void QueueBackground(const VQBackgroundCopyPtr& copy);
    // Returns once copy has copied at least bytes (or ended). When the worker
    // is not copying, the waiting thread runs the pending copies itself, so a
    // reader never depends on a worker that has been stopped.
    void WaitForBackground(const VQBackgroundCopyPtr& copy, int64_t bytes);
    void WaitForAllBackground();
    size_t PendingBackground() const;

    std::atomic<int32_t> m_nBlockReading{0};  // set while sub-tree readers read block elements

private:
    struct SaveBatch {
        std::deque<CopyJob> jobs;
        int64_t copied = 0;
        int64_t toCopy = 0;
    };
    using Stopped = std::function<bool()>;
    // position -1: at the file position.
    int64_t transferElements(bool write, void* data, int32_t elementSize, int64_t count,
                             VQStorageFile* file, int64_t position);
    bool processBatch(const Stopped& stopped, const Progress& progress);
    // cutShort, when given, hears whether the source ended early (the rest of
    // the piece was padded with zeros).
    int64_t copyPieces(int destinationFd, int64_t destinationPos, int sourceFd, int64_t sourcePos,
                       int64_t bytes, const Stopped& stopped,
                       const std::function<void(int64_t)>& piece, bool* cutShort = nullptr);
    // Runs the first pending background copy; false when none is pending.
    // The caller holds m_runLock.
    bool runFirstBackground();
    void workerBody(const CVQJobQueue& queue);

    mutable std::mutex m_lock;  // save batches and background list
    std::map<std::thread::id, SaveBatch> m_saves;
    std::deque<VQBackgroundCopyPtr> m_background;
    std::mutex m_runLock;  // held by whoever runs background copies, so they run in order
    std::condition_variable m_progress;

    mutable std::mutex m_workerLock;
    IVQRoot* m_pRoot = nullptr;
    std::atomic<int32_t>* m_pStopWord = nullptr;
    std::unique_ptr<CVQJobQueue> m_pQueue;
    std::thread m_Worker;
    std::atomic<bool> m_bWorkerEnded{true};
};

// The canonical form of a file name (so that pages borrowed from a file are found by it).
std::string CanonicalFileName(const std::string& name);
