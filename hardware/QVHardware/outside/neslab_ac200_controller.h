#pragma once
// A NESLAB bath with an AC200 controller on a serial line: text lines ended
// by CR, "R ..." reads and "W ..." writes; a write is accepted with "$", a
// temperature reply begins with "T", a value is the reply less its first
// three characters and its terminator. Each line is sent after an input
// flush and followed by a 70 ms pause. Numbers are written in the C locale.
// A read that gets no reply fails (kNoReply) with no output; one whose value
// is no number fails (kBadReply), one the temperature device's converter
// cannot take fails with E_INVALIDARG. A setting without a temperature device has
// no value text and is refused unsent (E_POINTER); one its converter cannot
// take into degrees is refused unsent too (E_INVALIDARG).

#include "hardware/QVHardware/outside/generic_temp_controller.h"

class NESLabAC200 : public CQVGenericTempCtrlr {
public:
    static constexpr int32_t kLinePauseMs = 70;
    static constexpr int32_t kRetryPauseMs = 100;
    static constexpr int32_t kSetPointPauseMs = 100;

    explicit NESLabAC200(const qvstream& stream);
    ~NESLabAC200() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    // The value text of a reply ("T1 24.37\r" gives "24.37").
    static std::string ValueText(const std::string& reply);
    static constexpr size_t kLongestValue = 16;

private:
    // The reply, or kNoReply posted when none came.
    HRESULT reply(std::string* text);
    HRESULT acknowledge(const char* failure);
    HRESULT readValue(IQVParameterList* out, const char* prefix);
    // The reply's value converted to the default units as `id`; kBadReply
    // (posted) when it is no number.
    HRESULT addValue(IQVParameterList* out, qvParamId id, const std::string& reply);

    int32_t m_nBathUnits = QVSYSTEMLIBLib::qvuDegreesCelcius;
    int32_t m_nEnabled = 0;
    bool m_bFirstSensor = true;
};
