/*
 * Works out a series' acquisition count from its timing, and decides from that count and the
 * series' progress whether a command may reach the electronics.
 */
#include "hardware/QVHardware/ccd/smart_scan_state.h"

#include "hardware/support/qv_logger.h"
#include "hardware/support/truncated_int.h"

void CQVSmartScanState::Reset() {
    m_minInterval = 0.0;
    m_acquisitionCount = 1;
    m_mode = 0;
    m_totalTime = 0;
    m_interval = 0;
    m_active = 0;
    m_errorCode = 0;
    m_shutterMode = 2;
    m_delay1 = m_delay2 = 0.0;
    m_cleanCount1 = m_cleanCount2 = 1;
    m_flushMode = -1;
    m_doingDark = false;
    m_darkResults = nullptr;
    m_lastAcqRead = m_lastAcqReturned = 0;
    m_referencePending = false;
}

void CQVSmartScanState::ClearActive() {
    m_active = 0;
    m_lastAcqRead = m_lastAcqReturned = 0;
    m_errorCode = 0;
    m_doingDark = false;
    m_darkResults = nullptr;
}

// A total time or interval below 1 leaves the count as it was. Otherwise the first acquisition at
// time zero adds one: 1000 at an interval of 300 gives 3 + 1 = 4.
void CQVSmartScanState::UpdateCount() {
    if (m_totalTime < 1 || m_interval < 1) return;
    if (m_interval < m_minInterval) m_interval = kestrola::hw::TruncInt32(m_minInterval);
    // Held at the type's end: a total time of 2^31 - 1 at an interval of 1
    // would pass it.
    m_acquisitionCount =
        m_interval < 1 ? 1 : kestrola::hw::TruncInt32(double(m_totalTime / m_interval) + 1.0);
}

void CQVSmartScanState::TraceState() const {
    CQVLogger::Trace("*******SmartScan:************\n");
    CQVLogger::Trace("Acq Count %ld\n", static_cast<long>(m_acquisitionCount));
    CQVLogger::Trace("Active: %s\n", m_active ? "True" : "False");
    CQVLogger::Trace("Doing Dark: %s\n", m_doingDark ? "True" : "False");
    CQVLogger::Trace("Last Acq Read: %ld\n", static_cast<long>(m_lastAcqRead));
    CQVLogger::Trace("Last Acq Returned: %ld\n", static_cast<long>(m_lastAcqReturned));
}

// A single acquisition passes whatever the progress says. A series blocks while it is active,
// while dark results are held, or while results wait to be returned: with 5 read and 3 returned
// the gate is closed, at 5 and 5 it opens.
bool CQVSmartScanState::CanAskHardware() const {
    TraceState();
    if (m_acquisitionCount < 2) return true;
    if (m_active) return false;
    if (m_doingDark && m_darkResults) return false;
    return m_lastAcqReturned >= m_lastAcqRead;
}
