#pragma once
// The acquisition state the spectrofluorometer controller shares with its
// data thread: per-channel queues of values, range bytes and frame status
// bytes filled from the 16-byte records of the bulk pipe, the frame counts
// and times of the running acquisition, and the flags that end it.
//
// Record (little-endian): three 32-bit channel values, the frame status
// (0x80 hardware trigger, 0x40 data paused, 0x20 FIFO overflow) and the
// range bytes of channels 0, 1 and 2 (gain in the low bits, 0x80 over-range).
//
// Locks: a channel's pop lock guards the records its reader has taken out
// of the shared sequence in one piece, the queue lock the sequence and the
// transfer buffer, the state lock the counters, times and flags; they are
// taken in that order. A reader takes the queue lock once for every piece,
// not for every sample, so the data thread's appends are seldom held up.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "hardware/QVHardware/parameter_list.h"

inline constexpr size_t kGlowmarkRecordBytes = 16;
inline constexpr int32_t kGlowmarkChannels = 3;

// One sample taken from the queues.
struct CQVGlowmarkSample {
    uint32_t value = 0;
    int32_t gain = 0;
    bool overRange = false;
    uint8_t status = 0;
};

class CQVGlowmarkAcqState {
public:
    CQVGlowmarkAcqState();
    ~CQVGlowmarkAcqState();
    CQVGlowmarkAcqState(const CQVGlowmarkAcqState&) = delete;
    CQVGlowmarkAcqState& operator=(const CQVGlowmarkAcqState&) = delete;

    // Frames per bulk transfer; the buffer is re-made when the count changes.
    void SetTransferCount(uint32_t count);
    uint32_t GetTransferCount();
    void SetTotalFrames(int32_t frames);
    int32_t GetTotalFrames();
    int32_t GetReceived();
    // Waits, at most `limit`, until `frames` frames of the running series
    // are in; false when the limit passes first, or at once when the series
    // can no longer bring them (complete with fewer frames, or the data
    // thread ended). Woken by every store of records and by each start.
    bool WaitForReceived(int32_t frames, std::chrono::milliseconds limit);
    // The integer part of total time / interval, plus one when it is not 0.
    int32_t FramesFromTotalTime();
    bool SetIntegrationTime(int32_t channel, uint32_t microseconds);
    uint32_t GetIntegrationTime();
    bool SetTotalTime(int32_t channel, double microseconds);
    double GetTotalTime();
    void SetInterval(uint32_t microseconds);
    uint32_t GetInterval();
    void SetTimeBased(bool on);
    bool GetTimeBased();
    void MarkStarted();
    void SetAborting(bool on);
    bool GetAborting();
    bool GetRunning();

    bool HasData(int32_t channel);
    size_t QueuedValues(int32_t channel);
    void ClearQueues();
    // Stores the whole records among the first `bytes` bytes of the transfer
    // buffer (never more than the frames still expected). True when a record
    // carried the FIFO overflow: the missing frames are then filled with
    // zero samples and the caller stops the instrument.
    bool StoreRecords(uint32_t bytes);
    // The transfer buffer, for the data thread's read (between starts only
    // SetTransferCount replaces it).
    uint8_t* TransferBuffer() { return m_Buffer.data(); }
    size_t TransferBytes() { return m_Buffer.size(); }

    // The front sample of `channel`: 0 when every queue of the channel had
    // an entry, else 1 (the queues that had one are still taken). The
    // phosphorescence form always gives gain 0 on channel 0.
    int32_t PopSample(int32_t channel, CQVGlowmarkSample* sample, bool phosphorescence = false);

    // The data thread's hand-over: a start, and the end of the thread.
    void SignalStart();
    void SignalTerminate();
    bool Terminated();
    // Waits up to `ms` for a start; true when one came.
    bool WaitForStart(int32_t ms);

private:
    // The queues of the three channels share one sequence of records: each
    // channel has its own read position, and a record goes once every
    // channel has taken it.
    struct Record {
        std::array<uint32_t, kGlowmarkChannels> values;
        std::array<uint8_t, kGlowmarkChannels> ranges;
        uint8_t status;
    };
    // Records of the channel not yet popped: in the sequence and in its piece.
    size_t queued(int32_t channel) const {
        return m_Records.size() - m_Taken[channel] + m_nInPiece[channel].load(std::memory_order_relaxed);
    }
    void dropTaken();
    // The records a channel's reader took out in one piece.
    struct Piece {
        std::mutex lock;
        std::vector<Record> records;
        size_t next = 0;
    };
    std::array<Piece, kGlowmarkChannels> m_Pieces;
    alignas(64) std::array<std::atomic<size_t>, kGlowmarkChannels> m_nInPiece{};
    std::vector<Record> m_Decoded;  // the data thread's decoded transfer

    std::mutex m_QueueLock, m_StateLock;
    std::deque<Record> m_Records;
    std::array<size_t, kGlowmarkChannels> m_Taken{};
    // Records stored and taken per channel since the last clear (a pop on
    // an empty queue answers without the lock, so it never holds up the
    // data thread).
    // The data thread's counter and the readers' on lines of their own, so
    // that each pop does not pull the data thread's line over (and back).
    alignas(64) std::atomic<uint64_t> m_nStored{0};
    alignas(64) std::array<std::atomic<uint64_t>, kGlowmarkChannels> m_nPopped{};
    std::vector<uint8_t> m_Buffer;
    uint32_t m_nTransferCount = 0;
    // Written under the state lock; read without it where a stale value
    // only delays a decision (the drained check of each pop).
    std::atomic<int32_t> m_nTotalFrames{-1};
    std::atomic<int32_t> m_nReceived{0};
    uint32_t m_nIntegrationTime = 100000;
    uint32_t m_nInterval = 100000;
    double m_dTotalTime = 100000.0;
    bool m_bTimeBased = false;
    // Written under the state lock; the data thread reads it without, once
    // a transfer.
    std::atomic<bool> m_bAborting{false};
    std::atomic<bool> m_bRunning{false};
    // Signalled whenever the received count changes or the thread ends.
    std::condition_variable m_ReceivedChanged;

    std::mutex m_EventLock;
    std::condition_variable m_Event;
    bool m_bStart = false;
    std::atomic<bool> m_bTerminate{false};  // set under the event lock, read without
};
