#pragma once
// A Hamilton Microlab syringe pump (titrator) with one or two units on a
// serial line: commands "a" + unit letter ("B", or "C" for unit 2) + letters
// ("P250R" picks up 250 steps), CR-ended, 500 ms apart; each is answered by
// an acknowledgement byte and, for most, a text. Volumes are fractions of
// the stroke: 1000 steps per stroke, 48000 once the firmware is "NV01".
// A query whose answer does not come fails with kNoReply.

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/outside/outside_support.h"

class CQVMicrolabTitrator : public CQVControllerBase {
public:
    static constexpr int32_t kCommandPauseMs = 500;
    static constexpr int32_t kReadTimeoutMs = 1000;

    explicit CQVMicrolabTitrator(const qvstream& stream);
    ~CQVMicrolabTitrator() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    int32_t StepsPerStroke() const { return m_nStepsPerStroke; }
    bool IsHighResolution() const { return m_bHighResolution; }
    const qvoutside::TraceRecord& Traces() const { return m_Trace; }
    // Whether the unit-line parameter selects unit 2 ("C"): its 32-bit
    // integer field is 2.
    static bool IsSecondUnit(const kestrola::com::Variant& line);

private:
    std::string commandText(qvStdCmdSet cmd, IQVParameterList* in);
    // A query acknowledged without its answer: kNoReply, posted (the
    // stream would otherwise still hold the answer before).
    HRESULT noAnswer();

    int32_t m_nStepsPerStroke = 1000;
    bool m_bHighResolution = false;
    qvoutside::TraceRecord m_Trace;
};
