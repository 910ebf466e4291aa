#pragma once
// The base of the lock-in amplifier controllers: a single-channel detector
// whose integration time is kept in milliseconds (converted through the
// attached detector's converter), a version text, the communication mode
// (1 GPIB, 2 serial, 3 network) and the delivery of a reading into the
// client's results object. A reading is the instrument's output times the
// integration time in seconds.
//
// Without a detector converter the integration time is refused (E_POINTER)
// rather than stored as 0, which would scale every reading to 0; one that
// does not convert to a finite number of milliseconds is refused
// (E_INVALIDARG) and the stored time kept; a reading
// whose reply did not come fails (kNoReply) instead of delivering 0.0.
// Every model answers the status request "not busy": a reading completes
// within its own request.

#include <array>
#include <initializer_list>
#include <string>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/outside/outside_support.h"

class CQVGenericLockinCtrlr : public CQVControllerBase {
public:
    enum CommMode : int32_t { kGpib = 1, kSerial = 2, kNetwork = 3 };

    CQVGenericLockinCtrlr(const qvstream& stream, int32_t commMode);
    ~CQVGenericLockinCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;

    double IntegrationMs() const { return m_dIntegrationMs; }
    int32_t CommMode() const { return m_nCommMode; }
    const std::u16string& Version() const { return m_strVersion; }
    const qvoutside::TraceRecord& Traces() const { return m_Trace; }
    int16_t SelectedChannel() const { return m_nChannel; }

    // The reading cache of the models that read several channels at once:
    // state 999 stale, 0 fresh (read, not delivered), 1 delivered.
    template <size_t N>
    struct ReadingCache {
        std::array<double, N> values{};
        std::array<int16_t, N> states{};
        ReadingCache() { Invalidate(); }
        void Invalidate() {
            values.fill(0.0);
            states.fill(999);
        }
        bool NeedsReading(size_t i) const { return i >= N || states[i] != 0; }
        // Channel i's value, marked delivered.
        double Take(size_t i) {
            states[i] = 1;
            return values[i];
        }
    };

    // Parses `count` values separated by "," from `text` (a missing value
    // reads the rest again, as the instruments' parsers do), each times
    // the integration time in seconds.
    void ParseValues(const std::string& text, double* values, size_t count) const;

protected:
    // The converter of the detector on the command's device number.
    kestrola::com::ComPtr<IQVConverter> detectorConverter(IQVParameterList* in);
    // The command's integration time in milliseconds: E_POINTER without a
    // converter, E_INVALIDARG when it does not convert to a finite number.
    HRESULT integrationMs(IQVParameterList* in, double* ms);
    // Delivers `value`: into the results object's first data object (and
    // labelled when `label` is not null) and under qv_pid_binary_data.
    HRESULT deliver(IQVParameterList* in, IQVParameterList* out, double value,
                    const std::u16string* label);
    static bool hasResults(IQVParameterList* in);
    HRESULT noReply(const char* function);
    // Reads until nothing more is waiting (bounded), then flushes.
    void drain();
    // Whether the probe's `identity` text names one of `models`.
    static bool namesModel(const std::string& identity, std::initializer_list<const char*> models);

    // The models that serve several outputs: display parameter i + 1 is
    // output i, named `names[i]`.
    void nameChannels(const std::u16string* names, int16_t count);
    // qv_std_detector_set_display_parameter: selects channel 1..count, else
    // fails (E_INVALIDARG, "No such channel") reported as `function`.
    HRESULT selectChannel(IQVParameterList* in, const char* function);
    // qv_std_detector_get_display_parameter's answer.
    void answerChannel(IQVParameterList* out) const;

    double m_dIntegrationMs = 0.0;
    std::u16string m_strVersion = u"Generic Lockin V1.0";
    int32_t m_nCommMode;
    qvoutside::TraceRecord m_Trace;
    int16_t m_nChannel = 1;
    int16_t m_nChannelCount = 0;
};
