#pragma once
// The tree storage: file primitives behind VQT_READ_STORE / VQT_WRITE_STORE
// and the root's temporary-file call (64-bit positions, chunked transfers
// with error counts, temporary files deleted on close), and the copy jobs
// that assemble data files.
//
// A sub-tree written through the storage is serialised under the tree lock;
// the tails of paged float blocks are queued as copy jobs straight from their
// page files, which the caller runs with ProcessCopies before it writes on or
// closes the file.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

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

class VQTreeStorage {
public:
    static VQTreeStorage& Instance();

    // "r"/"R": existing file for reading; "r+": open or create for reading and
    // writing; anything else: created anew for writing. Null when it fails.
    VQStorageFile* Open(const std::string& name, const char* mode);
    VQStorageFile* OpenFile(const std::string& name, int32_t flags, std::string* outName = nullptr);
    VQStorageFile* OpenTemp(int32_t flags, std::string* outName = nullptr) {
        return OpenFile({}, flags | VQS_TEMP | VQS_OWN, outName);
    }
    void Close(VQStorageFile* file);

    // Elements transferred; chunks of 1,048,576 elements. A short read counts
    // as corruption while a sub-tree is read, a short write as a write error.
    int64_t ReadWrite(bool write, void* data, int32_t elementSize, int64_t count,
                      VQStorageFile* file);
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
    int64_t BytesCopied() const { return m_nCopied; }
    int64_t BytesToCopy() const { return m_nToCopy; }

    std::atomic<int32_t> m_nBlockReading{0};  // set while sub-tree readers read block elements

private:
    std::mutex m_lock;
    std::deque<CopyJob> m_jobs;
    std::atomic<int64_t> m_nCopied{0};
    std::atomic<int64_t> m_nToCopy{0};
};

// The canonical form of a file name (so that pages borrowed from a file are found by it).
std::string CanonicalFileName(const std::string& name);
