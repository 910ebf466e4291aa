#pragma once
// A NESLAB RTE-111 circulating bath on a serial line: two-letter commands
// ("RT" reads the temperature, "SS37.5" sets the set point) ended by CR,
// each answered by one line; "!" begins an error reply. The bath units are
// learnt from "RU" at initialisation. Each request follows an input flush,
// so a silent bath fails the read (kNoReply) instead of repeating its last
// reply; a reply that is neither an error nor a number fails (kBadReply),
// a reading the device's converter cannot take fails (E_INVALIDARG). A
// setting without a temperature device has no value text and is refused
// unsent (E_POINTER), as is one its converter cannot take into the bath's
// units (E_INVALIDARG). The power switch waits 500 ms (on) or 2 s (off) on
// the clock.

#include "hardware/QVHardware/outside/generic_temp_controller.h"

class NESLabRTE111 : public CQVGenericTempCtrlr {
public:
    static constexpr int32_t kLinePauseMs = 10;
    static constexpr int32_t kRetryPauseMs = 100;
    static constexpr int32_t kPowerOnMs = 500;
    static constexpr int32_t kPowerOffMs = 2000;

    explicit NESLabRTE111(const qvstream& stream);
    ~NESLabRTE111() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    static constexpr size_t kLongestValue = 16;

    int32_t BathUnits() const { return m_nBathUnits; }

private:
    // The reply; kNoReply (posted) when none came, or when it is empty and
    // `lineWillDo` is false.
    HRESULT reply(std::string* text, bool lineWillDo = false);
    HRESULT errorCheck(const char* failure);
    HRESULT readValue(IQVParameterList* out, qvParamId id, std::string text);

    int32_t m_nBathUnits = QVSYSTEMLIBLib::qvuDegreesCelcius;
};
