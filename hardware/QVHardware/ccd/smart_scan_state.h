#pragma once
// The multi-acquisition settings of a CCD controller and the progress of a
// hardware series ("SmartScan"): one start makes the electronics take every
// acquisition, one read-out fetches them all, and the results go back one
// acquisition per result command. CanAskHardware is the gate that tells a
// controller whether a command may talk to the electronics or must be
// answered from what the series already holds.

#include <cstdint>
#include <map>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/com_ptr.h"

class CQVSmartScanState {
public:
    CQVSmartScanState() { Reset(); }
    virtual ~CQVSmartScanState() = default;

    // Every setting and the progress back to their defaults (the reference
    // sums stay).
    void Reset();
    // Ends a series; the settings stay.
    void ClearActive();
    // The count from the total time and the interval (milliseconds), the
    // interval raised to the exposure time first.
    void UpdateCount();
    bool CanAskHardware() const;
    // The series' progress to the debug trace.
    void TraceState() const;

    bool IsReferencePending() const { return m_referencePending; }
    void SetReferencePending(bool pending) { m_referencePending = pending; }
    int32_t GetPendingReference() const { return m_pendingReference; }
    // Storing a reference that waits empties the per-acquisition sums.
    void SetPendingReference(int32_t value) {
        m_pendingReference = value;
        m_referenceSums.clear();
    }

    double m_minInterval = 0.0;
    int32_t m_acquisitionCount = 1;
    int32_t m_mode = 0;
    int32_t m_totalTime = 0;
    int32_t m_interval = 0;
    int32_t m_active = 0;
    int32_t m_errorCode = 0;
    int32_t m_shutterMode = 2;
    double m_delay1 = 0.0;
    double m_delay2 = 0.0;
    int32_t m_cleanCount1 = 1;
    int32_t m_cleanCount2 = 1;
    int32_t m_flushMode = -1;
    bool m_doingDark = false;
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVResultsObject> m_darkResults;
    int32_t m_lastAcqRead = 0;
    int32_t m_lastAcqReturned = 0;
    std::map<int32_t, int32_t> m_referenceSums;

private:
    bool m_referencePending = false;
    int32_t m_pendingReference = 0;
};
