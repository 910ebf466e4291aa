/*
 * Holds the samples of a spectrofluorometer acquisition between the data thread and the readers of
 * three channels, with the counters that decide when a series is over. StoreRecords decodes a
 * filled transfer buffer and appends its records to one shared sequence; PopSample gives each
 * channel its own path through that sequence. A new series needs the transfer count and total
 * frames set first, then ClearQueues, MarkStarted and SignalStart in that order. The event lock
 * belongs to the start and terminate flags and is not held together with the other locks.
 */
#include "hardware/QVHardware/fluorescence/glowmark_acq_state.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Each byte is widened before its shift, since a byte of 0x80 or more moved up by 24 bits would
// not fit a signed int. The bytes 78 56 34 12 give 0x12345678 on a host of either byte order.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

CQVGlowmarkAcqState::CQVGlowmarkAcqState() = default;

// Wakes the waiting threads but does not wait for them to leave, so the data thread has to be
// finished before the members go.
CQVGlowmarkAcqState::~CQVGlowmarkAcqState() { SignalTerminate(); }

// The queue lock is needed because the buffer may be replaced, which ends the validity of an
// earlier TransferBuffer pointer. A count of 32 makes 512 zeroed bytes.
void CQVGlowmarkAcqState::SetTransferCount(uint32_t count) {
    std::lock_guard queue(m_QueueLock);
    std::lock_guard state(m_StateLock);
    if (!m_Buffer.empty() && count == m_nTransferCount) return;
    m_nTransferCount = count;
    m_Buffer.assign(size_t(count) * kGlowmarkRecordBytes, 0);
}

uint32_t CQVGlowmarkAcqState::GetTransferCount() {
    std::lock_guard state(m_StateLock);
    return m_nTransferCount;
}

void CQVGlowmarkAcqState::SetTotalFrames(int32_t frames) {
    std::lock_guard state(m_StateLock);
    m_nTotalFrames = frames;
}

// The counts and flags the data thread asks once a transfer are read
// without the lock: each is one word its writers set under the lock.
int32_t CQVGlowmarkAcqState::GetTotalFrames() { return m_nTotalFrames.load(std::memory_order_acquire); }

int32_t CQVGlowmarkAcqState::GetReceived() { return m_nReceived.load(std::memory_order_acquire); }

bool CQVGlowmarkAcqState::WaitForReceived(int32_t frames, std::chrono::milliseconds limit) {
    std::unique_lock state(m_StateLock);
    // A total of -1 means none was set and does not end the wait. With a total of 5, a wait for 10
    // frames ends at the fifth, and the test after it returns false.
    m_ReceivedChanged.wait_for(state, limit, [&] {
        const int32_t total = m_nTotalFrames;
        return m_nReceived >= frames || (total >= 0 && m_nReceived >= total) || m_bTerminate;
    });
    return m_nReceived >= frames;
}

int32_t CQVGlowmarkAcqState::FramesFromTotalTime() {
    std::lock_guard state(m_StateLock);
    if (m_nInterval == 0) return 0;
    const double quotient = m_dTotalTime / double(m_nInterval);
    // The limit leaves room for the 1 added at the end. A total of 1000000 over an interval of
    // 100000 gives 10, so 11 frames; 50000 over 100000 truncates to 0 and stays 0.
    if (quotient >= 2147483646.0) return INT32_MAX;
    if (std::isnan(quotient)) return 0;  // a total time that is no number
    const int32_t frames = quotient <= -2147483647.0 ? -2147483647 : static_cast<int32_t>(quotient);
    return frames == 0 ? 0 : frames + 1;
}

bool CQVGlowmarkAcqState::SetIntegrationTime(int32_t channel, uint32_t microseconds) {
    if (channel < 0 || channel >= kGlowmarkChannels) return false;
    std::lock_guard state(m_StateLock);
    m_nIntegrationTime = microseconds;
    // Clearing the flag keeps the next detector start from being skipped as already running. The
    // channel is only range-checked: one time serves all three.
    m_bRunning = false;
    return true;
}

uint32_t CQVGlowmarkAcqState::GetIntegrationTime() {
    std::lock_guard state(m_StateLock);
    return m_nIntegrationTime;
}

bool CQVGlowmarkAcqState::SetTotalTime(int32_t channel, double microseconds) {
    if (channel < 0 || channel >= kGlowmarkChannels) return false;
    std::lock_guard state(m_StateLock);
    m_dTotalTime = microseconds;
    return true;
}

double CQVGlowmarkAcqState::GetTotalTime() {
    std::lock_guard state(m_StateLock);
    return m_dTotalTime;
}

void CQVGlowmarkAcqState::SetInterval(uint32_t microseconds) {
    std::lock_guard state(m_StateLock);
    m_nInterval = microseconds;
}

uint32_t CQVGlowmarkAcqState::GetInterval() {
    std::lock_guard state(m_StateLock);
    return m_nInterval;
}

void CQVGlowmarkAcqState::SetTimeBased(bool on) {
    std::lock_guard state(m_StateLock);
    m_bTimeBased = on;
    if (!on) m_bRunning = false;
}

bool CQVGlowmarkAcqState::GetTimeBased() {
    std::lock_guard state(m_StateLock);
    return m_bTimeBased;
}

void CQVGlowmarkAcqState::MarkStarted() {
    {
        std::lock_guard state(m_StateLock);
        // A single frame does not count as running. The received count must be back at 0 before
        // the data thread is woken, or frames of the new series could be wiped from it.
        if (m_bTimeBased) m_bRunning = true;
        m_nReceived = 0;
    }
    m_ReceivedChanged.notify_all();
}

void CQVGlowmarkAcqState::SetAborting(bool on) {
    std::lock_guard state(m_StateLock);
    m_bAborting = on;
}

bool CQVGlowmarkAcqState::GetAborting() { return m_bAborting.load(std::memory_order_acquire); }

bool CQVGlowmarkAcqState::GetRunning() {
    std::lock_guard state(m_StateLock);
    return m_bRunning;
}

bool CQVGlowmarkAcqState::HasData(int32_t channel) {
    if (channel < 0 || channel >= kGlowmarkChannels) return false;
    std::lock_guard queue(m_QueueLock);
    return queued(channel) != 0;
}

size_t CQVGlowmarkAcqState::QueuedValues(int32_t channel) {
    if (channel < 0 || channel >= kGlowmarkChannels) return 0;
    std::lock_guard queue(m_QueueLock);
    return queued(channel);
}

void CQVGlowmarkAcqState::ClearQueues() {
    // Holding all three piece locks keeps readers out while everything is emptied. The stored and
    // popped counts are zeroed together because PopSample takes their equality to mean an empty
    // channel.
    std::scoped_lock pieces(m_Pieces[0].lock, m_Pieces[1].lock, m_Pieces[2].lock);
    for (int32_t c = 0; c < kGlowmarkChannels; ++c) {
        m_Pieces[c].records.clear();
        m_Pieces[c].next = 0;
        m_nInPiece[c] = 0;
    }
    std::lock_guard queue(m_QueueLock);
    m_Records.clear();
    m_Taken.fill(0);
    m_nStored = 0;
    for (auto& p : m_nPopped) p = 0;
}

void CQVGlowmarkAcqState::dropTaken() {
    // The caller holds the queue lock. With 256, 256 and 100 records taken, 100 are erased and the
    // positions become 156, 156 and 0. A channel nobody reads keeps the whole sequence in memory
    // until ClearQueues.
    size_t taken = m_Taken[0];
    for (int c = 1; c < kGlowmarkChannels; ++c) taken = std::min(taken, m_Taken[c]);
    if (taken == 0) return;
    m_Records.erase(m_Records.begin(), m_Records.begin() + long(taken));
    for (auto& t : m_Taken) t -= taken;
}

bool CQVGlowmarkAcqState::StoreRecords(uint32_t bytes) {
    // The records are decoded before the locks are taken: a reader popping
    // samples waits only for the append. Only the data thread replaces the
    // transfer buffer's contents, and SetTransferCount runs between starts.
    const size_t whole = std::min<size_t>(bytes, m_Buffer.size()) / kGlowmarkRecordBytes;
    std::vector<Record>& decoded = m_Decoded;
    decoded.clear();
    decoded.reserve(whole);
    for (size_t r = 0; r < whole; ++r) {
        const uint8_t* record = m_Buffer.data() + r * kGlowmarkRecordBytes;
        decoded.push_back({{le32(record), le32(record + 4), le32(record + 8)},
                           {record[13], record[14], record[15]},
                           record[12]});
    }
    std::lock_guard queue(m_QueueLock);
    std::lock_guard state(m_StateLock);
    // While the total is still -1 the last test holds, so nothing is stored before a total is set.
    // The abort flag drops a transfer that comes in after a stop.
    if (m_bAborting || bytes == 0 || m_nReceived >= m_nTotalFrames) return false;
    // Whole records only (a short transfer's tail is not a frame), never
    // more than the frames still expected.
    const size_t records = std::min<size_t>(whole, m_nTransferCount);
    int32_t received = m_nReceived;
    const int32_t total = m_nTotalFrames;
    const size_t before = m_Records.size();
    bool overflow = false;
    size_t take = 0;
    // The record that carries the overflow is itself kept. With 4 of 10 frames received and the
    // overflow in the third record, 3 are taken and 3 zero records follow, which brings the count
    // to 10.
    while (take < records && received + int32_t(take) < total) {
        if (decoded[take++].status & 0x20) {
            overflow = true;
            break;
        }
    }
    m_Records.insert(m_Records.end(), decoded.begin(), decoded.begin() + long(take));
    received += int32_t(take);
    if (overflow)
        for (; received < total; ++received) m_Records.push_back({{0, 0, 0}, {0, 0, 0}, 0});
    m_nReceived = received;
    // Zero records are counted too. The release pairs with the acquire in PopSample.
    m_nStored.fetch_add(m_Records.size() - before, std::memory_order_release);
    m_ReceivedChanged.notify_all();
    return overflow;
}

int32_t CQVGlowmarkAcqState::PopSample(int32_t channel, CQVGlowmarkSample* sample,
                                       bool phosphorescence) {
    if (channel < 0 || channel >= kGlowmarkChannels) return 1;
    *sample = {};
    int32_t result = 0;
    // A channel with nothing left answers 1 without the queue lock, but
    // still ends a finished series below (one of no frame ends here).
    if (m_nStored.load(std::memory_order_acquire) == m_nPopped[channel].load(std::memory_order_relaxed)) {
        result = 1;
    } else {
        Piece& piece = m_Pieces[size_t(channel)];
        std::lock_guard pop(piece.lock);
        if (piece.next == piece.records.size()) {
            // The next piece: every record of the sequence this channel has
            // not taken (at most 256), moved out under the queue lock once.
            piece.records.clear();
            piece.next = 0;
            std::lock_guard queue(m_QueueLock);
            const size_t from = m_Taken[channel];
            // Adding n to both the taken position and the piece count leaves queued() unchanged:
            // for 300 records, 300 - 256 + 256 is still 300.
            const size_t n = std::min<size_t>(m_Records.size() - from, 256);
            piece.records.assign(m_Records.begin() + long(from), m_Records.begin() + long(from + n));
            m_Taken[channel] += n;
            m_nInPiece[channel].store(n, std::memory_order_relaxed);
            dropTaken();
        }
        // Still empty after a refill when ClearQueues ran between the check without a lock and
        // this one.
        if (piece.next == piece.records.size()) {
            result = 1;
        } else {
            const Record& record = piece.records[piece.next++];
            m_nInPiece[channel].fetch_sub(1, std::memory_order_relaxed);
            m_nPopped[channel].fetch_add(1, std::memory_order_relaxed);
            sample->value = record.values[size_t(channel)];
            sample->status = record.status;
            const uint8_t range = record.ranges[size_t(channel)];
            // Channel 2 has a two-bit gain in which 3 is read as 2; the others use four bits held
            // at 10. A range byte of 0x8C on channel 1 gives gain 10 and over-range.
            if (channel == 2) {
                const int32_t gain = range & 0x03;
                sample->gain = gain == 3 ? 2 : gain;
            } else if (channel == 0 && phosphorescence) {
                sample->gain = 0;
            } else {
                sample->gain = std::min<int32_t>(range & 0x0F, 10);
            }
            sample->overRange = (range & 0x80) != 0;
        }
    }
    if (!m_bRunning.load(std::memory_order_relaxed)) return result;
    // Drained only once every frame is in: until then no pop takes the queue
    // lock for the check (the count is written under the queue lock, which
    // this reader took for the piece holding the last record).
    if (m_nReceived.load(std::memory_order_relaxed) < m_nTotalFrames.load(std::memory_order_relaxed))
        return result;
    std::lock_guard queue(m_QueueLock);
    std::lock_guard state(m_StateLock);
    if (m_nReceived >= m_nTotalFrames) {
        // A channel that still has every frame queued counts as unread and does not hold the
        // series open. With 50 frames, queues of 0, 50 and 50 are drained; 0, 20 and 50 are not.
        bool drained = true;
        for (int c = 0; c < kGlowmarkChannels; ++c)
            if (queued(c) != 0 && queued(c) != size_t(m_nTotalFrames)) drained = false;
        if (drained) m_bRunning = false;
    }
    return result;
}

void CQVGlowmarkAcqState::SignalStart() {
    {
        std::lock_guard hold(m_EventLock);
        // The flag stays set until WaitForStart takes it, so a start signalled before the wait is
        // not lost; two starts before one wait count as one.
        m_bStart = true;
    }
    m_Event.notify_all();
}

void CQVGlowmarkAcqState::SignalTerminate() {
    {
        std::lock_guard hold(m_EventLock);
        m_bTerminate = true;
    }
    m_Event.notify_all();
    // A wait for frames ends too: taking the state lock orders the flag
    // before the waiter's next look at it.
    { std::lock_guard state(m_StateLock); }
    m_ReceivedChanged.notify_all();
}

bool CQVGlowmarkAcqState::Terminated() { return m_bTerminate.load(std::memory_order_acquire); }

bool CQVGlowmarkAcqState::WaitForStart(int32_t ms) {
    std::unique_lock hold(m_EventLock);
    m_Event.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_bStart || m_bTerminate; });
    // Termination wins over a pending start. False also covers a plain timeout, so Terminated()
    // has to tell the two apart.
    if (!m_bStart || m_bTerminate) return false;
    m_bStart = false;
    return true;
}
