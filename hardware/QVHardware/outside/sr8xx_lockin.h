#pragma once
// A Stanford Research SR810, SR830 or SR850 lock-in amplifier over GPIB or
// a serial line: one "SNAP?1,2,3,4,5" reads X, Y, R, theta and Aux In 1,
// cached and delivered one channel per request; with gain 0 ("Autogain")
// every new snapshot is preceded by "AGAN" and "STB?1" polls until the
// instrument answers 0, bounded by kAutoGainDeadlineMs (then kNoReply).
// A snapshot reply with fewer than five values fails the reading (kBadReply).

#include <map>

#include "hardware/QVHardware/outside/sr_lockin.h"

class CSRLockin8xx : public CSRLockin {
public:
    static constexpr int16_t kChannels = 5;
    static constexpr int32_t kPollMs = 20;
    static constexpr int32_t kAutoGainDeadlineMs = 30000;

    CSRLockin8xx(const qvstream& stream, int32_t commMode);
    ~CSRLockin8xx() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    int16_t SelectedGain() const { return m_nGain; }

private:
    // Raw on GPIB, CR-ended on a serial line, not sent on a network.
    void sendText(const char* text);
    // The auto-gain wait; kNoReply when it does not end in time.
    HRESULT autoGain();
    void gainAnswer(IQVParameterList* out);

    int16_t m_nGain = 1;
    ReadingCache<kChannels> m_Cache;
    std::map<int32_t, std::u16string> m_Gains{{0, u"Autogain"}, {1, u"None"}};
    std::map<int32_t, std::u16string>::iterator m_GainCursor;
    bool m_bGainTimedOut = false;
};
