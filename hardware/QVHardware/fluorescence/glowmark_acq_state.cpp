#include "hardware/QVHardware/fluorescence/glowmark_acq_state.h"

#include <chrono>
#include <cstring>

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

CQVGlowmarkAcqState::CQVGlowmarkAcqState() = default;

CQVGlowmarkAcqState::~CQVGlowmarkAcqState() { SignalTerminate(); }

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

int32_t CQVGlowmarkAcqState::GetTotalFrames() {
    std::lock_guard state(m_StateLock);
    return m_nTotalFrames;
}

int32_t CQVGlowmarkAcqState::GetReceived() {
    std::lock_guard state(m_StateLock);
    return m_nReceived;
}

int32_t CQVGlowmarkAcqState::FramesFromTotalTime() {
    std::lock_guard state(m_StateLock);
    if (m_nInterval == 0) return 0;
    const double quotient = m_dTotalTime / double(m_nInterval);
    if (quotient >= 2147483646.0) return INT32_MAX;
    const int32_t frames = static_cast<int32_t>(quotient);
    return frames == 0 ? 0 : frames + 1;
}

bool CQVGlowmarkAcqState::SetIntegrationTime(int32_t channel, uint32_t microseconds) {
    if (channel < 0 || channel >= kGlowmarkChannels) return false;
    std::lock_guard state(m_StateLock);
    m_nIntegrationTime = microseconds;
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
    std::lock_guard state(m_StateLock);
    if (m_bTimeBased) m_bRunning = true;
    m_nReceived = 0;
}

void CQVGlowmarkAcqState::SetAborting(bool on) {
    std::lock_guard state(m_StateLock);
    m_bAborting = on;
}

bool CQVGlowmarkAcqState::GetAborting() {
    std::lock_guard state(m_StateLock);
    return m_bAborting;
}

bool CQVGlowmarkAcqState::GetRunning() {
    std::lock_guard state(m_StateLock);
    return m_bRunning;
}

bool CQVGlowmarkAcqState::HasData(int32_t channel) {
    if (channel < 0 || channel >= kGlowmarkChannels) return false;
    std::lock_guard queue(m_QueueLock);
    return !m_Values[channel].empty();
}

size_t CQVGlowmarkAcqState::QueuedValues(int32_t channel) {
    if (channel < 0 || channel >= kGlowmarkChannels) return 0;
    std::lock_guard queue(m_QueueLock);
    return m_Values[channel].size();
}

void CQVGlowmarkAcqState::ClearQueues() {
    std::lock_guard queue(m_QueueLock);
    for (int c = 0; c < kGlowmarkChannels; ++c) {
        m_Values[c].clear();
        m_Ranges[c].clear();
        m_Status[c].clear();
    }
}

bool CQVGlowmarkAcqState::StoreRecords(uint32_t bytes) {
    std::lock_guard queue(m_QueueLock);
    std::lock_guard state(m_StateLock);
    if (m_bAborting || bytes == 0 || m_nReceived >= m_nTotalFrames) return false;
    // Whole records only: a short transfer's tail is not a frame.
    const size_t records =
        std::min<size_t>(std::min<size_t>(bytes, m_Buffer.size()) / kGlowmarkRecordBytes,
                         m_nTransferCount);
    for (size_t r = 0; r < records && m_nReceived < m_nTotalFrames; ++r) {
        const uint8_t* record = m_Buffer.data() + r * kGlowmarkRecordBytes;
        for (int c = 0; c < kGlowmarkChannels; ++c) {
            m_Values[c].push_back(le32(record + 4 * c));
            m_Ranges[c].push_back(record[13 + c]);
            m_Status[c].push_back(record[12]);
        }
        ++m_nReceived;
        if (record[12] & 0x20) {
            while (m_nReceived < m_nTotalFrames) {
                for (int c = 0; c < kGlowmarkChannels; ++c) {
                    m_Values[c].push_back(0);
                    m_Ranges[c].push_back(0);
                    m_Status[c].push_back(0);
                }
                ++m_nReceived;
            }
            return true;
        }
    }
    return false;
}

int32_t CQVGlowmarkAcqState::PopSample(int32_t channel, CQVGlowmarkSample* sample,
                                       bool phosphorescence) {
    if (channel < 0 || channel >= kGlowmarkChannels) return 1;
    std::lock_guard queue(m_QueueLock);
    int32_t result = 0;
    *sample = {};
    if (!m_Values[channel].empty()) {
        sample->value = m_Values[channel].front();
        m_Values[channel].pop_front();
    } else {
        result = 1;
    }
    if (!m_Ranges[channel].empty()) {
        const uint8_t range = m_Ranges[channel].front();
        m_Ranges[channel].pop_front();
        if (channel == 2) {
            const int32_t gain = range & 0x03;
            sample->gain = gain == 3 ? 2 : gain;
        } else if (channel == 0 && phosphorescence) {
            sample->gain = 0;
        } else {
            sample->gain = std::min<int32_t>(range & 0x0F, 10);
        }
        sample->overRange = (range & 0x80) != 0;
    } else {
        result = 1;
    }
    if (!m_Status[channel].empty()) {
        sample->status = m_Status[channel].front();
        m_Status[channel].pop_front();
    } else {
        result = 1;
    }
    std::lock_guard state(m_StateLock);
    if (m_nReceived >= m_nTotalFrames) {
        bool drained = true;
        for (int c = 0; c < kGlowmarkChannels; ++c)
            if (!m_Values[c].empty() && m_Values[c].size() != size_t(m_nTotalFrames))
                drained = false;
        if (drained) m_bRunning = false;
    }
    return result;
}

void CQVGlowmarkAcqState::SignalStart() {
    {
        std::lock_guard hold(m_EventLock);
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
}

bool CQVGlowmarkAcqState::Terminated() {
    std::lock_guard hold(m_EventLock);
    return m_bTerminate;
}

bool CQVGlowmarkAcqState::WaitForStart(int32_t ms) {
    std::unique_lock hold(m_EventLock);
    m_Event.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_bStart || m_bTerminate; });
    if (!m_bStart || m_bTerminate) return false;
    m_bStart = false;
    return true;
}
