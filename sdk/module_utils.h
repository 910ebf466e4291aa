#pragma once
// Helpers every module compiles in beside the node paths and parameter lists:
// plain arrays on the C allocator, a critical section with a scoped lock, the
// job queue between a caller and its worker thread with the worker loop, a
// temporary storage file, and the tiny functions of command macros.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/os/sync.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

// A count and realloc-grown elements, freed with free. Elements are plain data.
template <typename T>
class CVQArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");

public:
    int32_t m_nCount = 0;
    T* m_pData = nullptr;

    CVQArray() = default;
    // count elements copied from source, or zeroed; *out receives the data pointer.
    explicit CVQArray(int32_t count, const T* source = nullptr, T** out = nullptr) {
        SetSize(count, source, 0);
        if (out) *out = m_pData;
    }
    CVQArray(const CVQArray&) = delete;
    CVQArray& operator=(const CVQArray&) = delete;
    ~CVQArray() { std::free(m_pData); }

    void Clear() {
        std::free(m_pData);
        m_pData = nullptr;
        m_nCount = 0;
    }

    // Resizes (new elements zeroed when no source is given), then copies
    // count - index elements of source to positions index .. count - 1.
    // Null, with count 0, when the memory could not be had.
    T* SetSize(int32_t count, const T* source = nullptr, int32_t index = 0) {
        if (count < 0) count = 0;
        if (count != m_nCount) {
            if (count == 0) {
                Clear();
                return nullptr;
            }
            void* grown = std::realloc(m_pData, static_cast<size_t>(count) * sizeof(T));
            if (!grown) {
                Clear();
                return nullptr;
            }
            m_pData = static_cast<T*>(grown);
            if (!source && count > m_nCount)
                std::memset(static_cast<void*>(m_pData + m_nCount), 0,
                            static_cast<size_t>(count - m_nCount) * sizeof(T));
            m_nCount = count;
        }
        if (source && index >= 0 && index < count)
            std::memcpy(static_cast<void*>(m_pData + index), source,
                        static_cast<size_t>(count - index) * sizeof(T));
        return m_pData;
    }

    // Grows to index + 1 when needed (new elements zeroed) and stores the
    // value; a negative index, or no memory for the growth, stores nothing.
    void SetAtGrow(int32_t index, T value) {
        if (index < 0) return;
        if (index >= m_nCount && !SetSize(index + 1)) return;
        m_pData[index] = value;
    }

    int32_t GetSize() const { return m_nCount; }
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }
    T& operator[](int32_t i) { return m_pData[i]; }
    const T& operator[](int32_t i) const { return m_pData[i]; }
};

using CVQDoubleArray = CVQArray<double>;
using CVQFloatArray = CVQArray<float>;
using CVQIntArray = CVQArray<int32_t>;
using CVQWCharArray = CVQArray<char16_t>;
using CVQByteArray = CVQArray<uint8_t>;
using CVQParArray = CVQArray<CVQPar>;

// Halves away from zero: 2.5 gives 3, -2.5 gives -3, -0.4 gives 0. A value
// past the integer range gives the range's end, not a number gives 0.
inline int32_t Round(double value) {
    if (!(value == value)) return 0;
    // Inside a half of 0 nothing rounds away: 0.49999999999999994 + 0.5 is
    // 1.0 in floating point. From 0.5 on, adding 0.5 never crosses an integer
    // early (nor subtracting it from -0.5 on).
    if (value > -0.5 && value < 0.5) return 0;
    const double rounded = value >= 0 ? value + 0.5 : value - 0.5;
    if (rounded >= 2147483648.0) return INT32_MAX;
    if (rounded <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

// A recursive critical section.
class CVQCriticalSection {
public:
    void Enter() { m_Lock.lock(); }
    bool TryEnter() { return m_Lock.tryLock(); }
    void Leave() { m_Lock.unlock(); }

private:
    kestrola::os::RecursiveLock m_Lock;
};

// Holds the section for its scope; with the try flag (low byte not 0) it holds
// nothing when the section is busy, so a caller can skip work instead of waiting.
class CVQLock {
public:
    explicit CVQLock(CVQCriticalSection* section, int32_t tryFlag = 0);
    ~CVQLock();
    CVQLock(const CVQLock&) = delete;
    CVQLock& operator=(const CVQLock&) = delete;
    bool IsHeld() const { return m_pSection != nullptr; }

private:
    CVQCriticalSection* m_pSection = nullptr;
};

// Jobs of 16-byte records between callers and one worker thread. Waits are
// bounded to 100 ms so that a stop bit set meanwhile is seen within that time.
// A job's records may point into its caller's frame: once the stop bit is set
// a caller's wait still lasts while the worker runs (or has read out and not
// yet let go of) a job that caller pushed, and drops the caller's jobs not yet
// begun, so that no job of a caller runs after its wait has returned.
class CVQJobQueue {
public:
    static constexpr uint32_t kSkipWhenTwoWaiting = 0x2;

    CVQJobQueue();
    CVQJobQueue(const CVQJobQueue&) = delete;
    CVQJobQueue& operator=(const CVQJobQueue&) = delete;

    // Appends a job of n records, unless flags has kSkipWhenTwoWaiting and 2 x n
    // records or more are already queued. True when the job was queued. The
    // calling thread is noted as the job's caller.
    bool Push(const CVQPar* records, int32_t n, uint32_t flags = 0);
    // Waits for a job and copies the front job into destination; false when
    // the stop bit was set first. A true answer marks the job begun: the
    // worker then ends it with Take, or with Release when it does not run it.
    bool WaitAndRead(std::vector<CVQPar>& destination);
    // Marks the front job done and removes it.
    void Take();
    // Lets go of the front job read out without running it; it stays queued.
    void Release();
    // Returns once the queue is empty or the stop bit is set; with the stop
    // bit set, not while a job of the calling thread is begun, and the calling
    // thread's jobs not begun are dropped.
    void WaitEmpty();

    int32_t NotedSize() const { return m_nNotedSize.load(); }
    int32_t JobSize() const { return m_nJobSize.load(); }
    bool IsStopped() const { return (m_pStopWord.load()->load() & 1) != 0; }
    // The word whose bit 0 stops the worker (the root's common quit word once
    // the worker is registered; until then a word of the queue's own).
    std::atomic<int32_t>* StopWord() const { return m_pStopWord.load(); }
    void SetStopWord(std::atomic<int32_t>* word) { m_pStopWord = word ? word : &m_OwnStop; }
    // Stops this queue's worker alone, whatever word it was given.
    void Stop() {
        m_OwnStop |= 1;
        m_pStopWord = &m_OwnStop;
    }

    void* m_pOwner = nullptr;

private:
    struct Job {
        int32_t size;
        std::thread::id caller;
    };
    bool HasJob() const;
    // Under the lock: true when the wait of the calling thread may end on the
    // stop bit; drops that thread's jobs not begun.
    bool EndWaitOnStop();
    void Note();

    mutable std::mutex m_Lock;
    kestrola::os::AutoResetEvent m_Posted;
    kestrola::os::AutoResetEvent m_Taken;
    std::atomic<int32_t> m_nJobSize{0};
    std::atomic<int32_t> m_nNotedSize{0};
    std::vector<CVQPar> m_Records;
    std::deque<Job> m_Jobs;
    bool m_bFrontBegun = false;  // the worker has read out the front job
    std::atomic<int32_t> m_OwnStop{0};
    std::atomic<std::atomic<int32_t>*> m_pStopWord{&m_OwnStop};
};

// Counts a worker with the root (general call 8 with +1) and hands its queue
// the application's common stop word.
void VQRegisterWorker(IVQRoot* root, CVQJobQueue& queue, CVQStatus* ctx);

// The loop of every worker thread: waits for a job, runs it (an exception is
// shown in a message box titled "Exception" whose text is the thread's name,
// and the worker goes on), marks it taken; on leaving it unregisters from the
// root (general call 8 with -1). Returns 0.
using VQJobProc = std::function<void(const CVQPar* job, int32_t count)>;
int32_t VQRunWorkerLoop(CVQJobQueue& queue, const char* threadName, IVQRoot* root, CVQStatus* ctx,
                        const VQJobProc& job);

// A temporary storage file of the root (general call 76), deleted when closed.
class CVQTempFile {
public:
    CVQTempFile(IVQRoot* root, CVQStatus* ctx);
    ~CVQTempFile();
    CVQTempFile(const CVQTempFile&) = delete;
    CVQTempFile& operator=(const CVQTempFile&) = delete;

    bool IsOpen() const { return m_hFile != nullptr; }
    // Creates the file when none is held (the first Seek, Read or Write does it too);
    // a file the store could not create is asked for again. True when open.
    bool Open();
    // New position, -1 on failure.
    int64_t Seek(int64_t offset, int32_t origin);
    // Elements done.
    int32_t Read(void* buffer, int32_t elementSize, int32_t count);
    int32_t Write(const void* buffer, int32_t elementSize, int32_t count);

    void* m_hFile = nullptr;

private:
    int32_t Transfer(int32_t mode, void* buffer, int32_t elementSize, int32_t count);
    IVQRoot* m_pRoot;
    CVQStatus* m_pCtx;
};

// Announces a file dialog to the observers of operation events (event 27
// with the dialog's index, 64 + its kind): they get its starting folder as a
// narrow path (a std::string, ending with a slash) and may move it (the
// protected mode's enforced folders). Returns the folder the dialog starts
// in: the one given, or the one an observer put in its place.
std::u16string VQAnnounceFileDialog(IVQRoot* root, CVQStatus* ctx, int32_t dialog,
                                    const std::u16string& folder);
// Announces a folder dialog (event 38 with the dialog's index): observers
// get its starting folder as a wide text in a buffer of 1024 characters and
// may write another folder there. Returns the folder the dialog starts in.
std::u16string VQAnnounceFolderDialog(IVQRoot* root, CVQStatus* ctx, int32_t dialog,
                                      const std::u16string& folder);

// Functions of command macros (only used inside command strings).
inline int32_t GetParam_() {
    return 0;
}
inline int32_t GetParam_(int32_t x) {
    return x;
}
template <typename Handler, typename... Rest>
inline int32_t GetParam1_(Handler, int32_t first, Rest...) {
    return first;
}
template <typename Handler>
inline int32_t GetParam2_(Handler, int32_t, int32_t second) {
    return second;
}
inline int32_t NoParam_(int32_t, int32_t) {
    return -1;
}
// The table entry a motor stands at (MoveMotor with VQMF_ENTRY_INDEX) while
// it is an index a node path can take (0 to 4095); -1 otherwise: a motor
// without a table answers its step count, which names no entry.
int32_t VQMotorEntryIndex(IVQRoot* root, const char* motor, CVQStatus* ctx);
inline int32_t CombineFlags(int32_t a, int32_t b) {
    return a | b;
}
