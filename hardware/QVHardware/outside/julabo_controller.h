#pragma once
// A Julabo circulating bath on a serial line: one CR-ended text command per
// standard command ("in_pv_00", "out_sp_00 25.5", ...), 150 ms after each;
// the read commands parse the bath's reply in PostCommandEx. The bath speaks
// degrees Celsius; values cross in the attached device's units.
//
// The input is flushed before every request, so a bath that falls silent
// answers the read with kNoReply and no output, never with its last value.

#include "hardware/QVHardware/outside/generic_temp_controller.h"

class CJulaboHD4 : public CQVGenericTempCtrlr {
public:
    static constexpr int32_t kSettleMs = 150;

    explicit CJulaboHD4(const qvstream& stream);
    ~CJulaboHD4() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

private:
    // The value text of a set command, in the bath's units.
    std::string setValue(IQVParameterList* in, bool asDouble);
    HRESULT readConverted(IQVParameterList* out, qvParamId id);

    int32_t m_nWorkingUnits = QVSYSTEMLIBLib::qvuDegreesCelcius;
};
