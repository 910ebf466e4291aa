/*
 * Runs jobs on a worker thread and wraps several root calls for modules. A caller pushes records
 * and may wait in WaitEmpty; the worker loop copies the front job out, runs it without the queue's
 * lock and then takes it off. One mutex guards records, jobs and the begun flag, while the stop
 * word is an atomic that may belong to the root, so waits poll it. The temporary file and the
 * dialog announcements hand the root pointers that it may write its answers through.
 */
#include "sdk/module_utils.h"

#include <algorithm>
#include <exception>

#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"

CVQLock::CVQLock(CVQCriticalSection* section, int32_t tryFlag) {
    if (!section) return;
    // Only the low byte counts: 0x100 still waits for the section, 1 does not. m_pSection is set
    // only once the section is held, so the destructor never leaves one it did not enter.
    if ((tryFlag & 0xFF) != 0) {
        if (section->TryEnter()) m_pSection = section;
        return;
    }
    section->Enter();
    m_pSection = section;
}

CVQLock::~CVQLock() {
    if (m_pSection) m_pSection->Leave();
}

CVQJobQueue::CVQJobQueue() = default;

bool CVQJobQueue::Push(const CVQPar* records, int32_t n, uint32_t flags) {
    if (!records || n <= 0) return false;
    std::lock_guard guard(m_Lock);
    // With n = 3, a queue of 6 records turns the job away and one of 5 still accepts it.
    if ((flags & kSkipWhenTwoWaiting) && m_Records.size() >= 2 * static_cast<size_t>(n))
        return false;
    // Records and job entry are added under one lock, so the job sizes always sum to the record
    // count; finding a job's records by offset relies on that.
    m_Records.insert(m_Records.end(), records, records + n);
    m_Jobs.push_back({n, std::this_thread::get_id()});
    m_nJobSize = n;
    m_Posted.set();
    Note();
    return true;
}

// Takes the lock itself, and std::mutex is not recursive, so never call this with m_Lock held.
bool CVQJobQueue::HasJob() const {
    std::lock_guard guard(m_Lock);
    return !m_Jobs.empty();
}

// Call with m_Lock held. The atomic copy lets NotedSize answer without the lock.
void CVQJobQueue::Note() {
    m_nNotedSize = static_cast<int32_t>(m_Records.size());
}

bool CVQJobQueue::WaitAndRead(std::vector<CVQPar>& destination) {
    while (!IsStopped() && !HasJob()) m_Posted.wait(100);
    std::lock_guard guard(m_Lock);
    // The stop bit is looked at under the lock, so a caller's wait that has
    // seen it set and found no job begun cannot have one begin behind it.
    if (m_Jobs.empty() || IsStopped()) return false;
    const auto size = static_cast<size_t>(m_Jobs.front().size);
    // This is a copy: the job and its records stay queued until Take, so WaitEmpty does not see an
    // empty queue while the job runs.
    destination.assign(m_Records.begin(), m_Records.begin() + static_cast<ptrdiff_t>(size));
    m_bFrontBegun = true;
    Note();
    return true;
}

void CVQJobQueue::Take() {
    std::lock_guard guard(m_Lock);
    m_bFrontBegun = false;
    m_Taken.set();
    // After a stop the finished job is left in place. With the begun flag cleared, its caller's
    // EndWaitOnStop drops it like a job that never ran.
    if (!m_Jobs.empty() && !IsStopped()) {
        const auto size = static_cast<ptrdiff_t>(m_Jobs.front().size);
        m_Records.erase(m_Records.begin(), m_Records.begin() + size);
        m_Jobs.pop_front();
    }
    Note();
}

void CVQJobQueue::Release() {
    std::lock_guard guard(m_Lock);
    m_bFrontBegun = false;
    m_Taken.set();
}

bool CVQJobQueue::EndWaitOnStop() {
    const std::thread::id self = std::this_thread::get_id();
    // The worker may still be using memory of this caller's frame, so the wait has to go on until
    // Take or Release clears the flag.
    if (m_bFrontBegun && !m_Jobs.empty() && m_Jobs.front().caller == self) return false;
    // Offset is the record position of the current job. With sizes 2 (other caller), 3 (own) and 1
    // (other), records 2 to 4 are erased and offset stays 2, where the last job now starts.
    size_t offset = 0;
    for (auto job = m_Jobs.begin(); job != m_Jobs.end();) {
        const auto size = static_cast<size_t>(job->size);
        const bool begun = m_bFrontBegun && job == m_Jobs.begin();
        if (job->caller == self && !begun) {
            const auto first = m_Records.begin() + static_cast<ptrdiff_t>(offset);
            m_Records.erase(first, first + static_cast<ptrdiff_t>(size));
            job = m_Jobs.erase(job);
        } else {
            offset += size;
            ++job;
        }
    }
    Note();
    return true;
}

// Without a stop this waits for other callers' jobs too. A job must not call it on its own queue,
// since that job is removed only after it returns.
void CVQJobQueue::WaitEmpty() {
    for (;;) {
        {
            std::lock_guard guard(m_Lock);
            if (IsStopped()) {
                if (EndWaitOnStop()) return;
            } else if (m_Jobs.empty()) {
                return;
            }
        }
        // Waits outside the lock, which Take needs to remove the job. The 100 ms bound covers a
        // stop bit set without this event being signalled.
        m_Taken.wait(100);
    }
}

void VQRegisterWorker(IVQRoot* root, CVQJobQueue& queue, CVQStatus* ctx) {
    if (!root) return;
    std::atomic<int32_t>* word = nullptr;
    root->RootCall(VQR_THREAD_COUNT, ctx, 1, 0, &word, nullptr, nullptr, nullptr);
    // If the root supplies no word, the queue keeps the stop word it has.
    if (word) queue.SetStopWord(word);
}

namespace {

void ShowException(IVQRoot* root, const char* threadName, CVQStatus* ctx) {
    if (root) root->ShowMessage(threadName, ctx, "Exception", MB_OK, 0, 0, 0, 0);
}

}  // namespace

int32_t VQRunWorkerLoop(CVQJobQueue& queue, const char* threadName, IVQRoot* root, CVQStatus* ctx,
                        const VQJobProc& job) {
    std::vector<CVQPar> records;
    while (!queue.IsStopped()) {
        if (!queue.WaitAndRead(records)) continue;
        // The stop bit can be set after WaitAndRead let go of the lock. Release then clears the
        // begun flag; without it the job's caller would wait forever.
        if (queue.IsStopped()) {
            queue.Release();
            break;
        }
        try {
            // An exception must not leave this loop: it would end the thread's function before
            // Take and leave the job marked begun.
            job(records.data(), static_cast<int32_t>(records.size()));
        } catch (...) {
            ShowException(root, threadName, ctx);
        }
        queue.Take();
    }
    // Balances the +1 of VQRegisterWorker, so both need the same root.
    if (root) root->RootCall(VQR_THREAD_COUNT, ctx, -1, 0, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

// The file is created by the first access (or an explicit Open), not here.
CVQTempFile::CVQTempFile(IVQRoot* root, CVQStatus* ctx) : m_pRoot(root), m_pCtx(ctx) {}

// The fourth argument picks the file action, here and below: 0 creates, 1 closes, 2 seeks, 3
// reads, 4 writes.
bool CVQTempFile::Open() {
    if (m_pRoot && !m_hFile)
        m_pRoot->RootCall(VQR_STORE_FILE, m_pCtx, 0, 0, &m_hFile, nullptr, nullptr, nullptr);
    return m_hFile != nullptr;
}

CVQTempFile::~CVQTempFile() {
    if (m_pRoot && m_hFile)
        m_pRoot->RootCall(VQR_STORE_FILE, m_pCtx, 1, 0, m_hFile, nullptr, nullptr, nullptr);
}

int64_t CVQTempFile::Seek(int64_t offset, int32_t origin) {
    if (!Open()) return -1;
    // One variable serves both ways: the offset goes in and the new position comes back.
    int64_t position = offset;
    if (FAILED(m_pRoot->RootCall(VQR_STORE_FILE, m_pCtx, 2, origin, m_hFile, &position, nullptr,
                                 nullptr)))
        return -1;
    return position;
}

int32_t CVQTempFile::Transfer(int32_t mode, void* buffer, int32_t elementSize, int32_t count) {
    if (!Open()) return 0;
    // Starts as the requested count and is passed by address for the root to correct; a failed
    // call reports 0 elements instead.
    int32_t done = count;
    if (FAILED(m_pRoot->RootCall(VQR_STORE_FILE, m_pCtx, mode, 0, m_hFile, buffer, &elementSize,
                                 &done)))
        return 0;
    return done;
}

int32_t CVQTempFile::Read(void* buffer, int32_t elementSize, int32_t count) {
    return Transfer(3, buffer, elementSize, count);
}

int32_t CVQTempFile::Write(const void* buffer, int32_t elementSize, int32_t count) {
    return Transfer(4, const_cast<void*>(buffer), elementSize, count);
}

std::u16string VQAnnounceFileDialog(IVQRoot* root, CVQStatus* ctx, int32_t dialog,
                                    const std::u16string& folder) {
    if (!root) return folder;
    std::string start = kestrola::os::utf16ToUtf8(folder);
    if (start.empty() || (start.back() != '/' && start.back() != '\\')) start += '/';
    const std::string announced = start;
    root->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_FILE_DIALOG, dialog, &start, nullptr, nullptr,
                   nullptr);
    // Compared with the text as announced, slash included: "/data" goes out as "/data/", and if
    // that comes back unchanged the caller gets "/data" without a conversion.
    return start == announced ? folder : kestrola::os::narrowPathToUtf16(start);
}

std::u16string VQAnnounceFolderDialog(IVQRoot* root, CVQStatus* ctx, int32_t dialog,
                                      const std::u16string& folder) {
    if (!root) return folder;
    constexpr size_t kChars = 1024;  // what an observer may write, terminator included
    std::u16string buffer(kChars, u'\0');
    // At most 1023 characters are copied, which leaves the terminator in place. An unchanged
    // buffer returns the original folder, so a longer path is not cut.
    std::copy_n(folder.c_str(), std::min(folder.size(), kChars - 1), buffer.begin());
    const std::u16string announced = buffer;
    root->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_FOLDER_DIALOG, dialog, buffer.data(), nullptr,
                   nullptr, nullptr);
    if (buffer == announced) return folder;
    // An observer may have filled the whole buffer, so it is terminated before its length is
    // measured.
    buffer[kChars - 1] = u'\0';
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    return buffer;
}

int32_t VQMotorEntryIndex(IVQRoot* root, const char* motor, CVQStatus* ctx) {
    if (!root) return -1;
    const double index = root->MoveMotor(motor, ctx, VQMF_ENTRY_INDEX, nullptr, nullptr);
    // The range is tested before the cast, as converting an out-of-range double is undefined. Not
    // a number fails both tests and gives -1; 2.7 gives 2.
    return index >= 0 && index < VQ_FIRST_KEY ? static_cast<int32_t>(index) : -1;
}
