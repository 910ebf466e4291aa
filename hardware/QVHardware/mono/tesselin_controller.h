#pragma once
// The small Raman spectrometer's USB board: the Quadrel USB transfers with
// board model 2 and the board's own codes for its fixed spectrograph (one
// or two identical gratings, 685/988), shutter, turret, stop and
// initialisation, and the excitation laser with its interlock lid (an open
// lid switches the laser off and zeroes its power) and key switch.

#include "hardware/QVHardware/mono/quadrel_usb_controller.h"

class CQVTesselinCtrlr : public CQVQuadrelUSBCtrlr {
public:
    static constexpr float kDensity = 685.0f;
    static constexpr float kBlaze = 988.0f;

    explicit CQVTesselinCtrlr(const qvstream& stream);
    ~CQVTesselinCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;

    int32_t SystemType() const { return m_nSystemType; }

private:
    void performInitialization();
    void setUpGratings(IQVSystemReqd* mono);
    // Runs one of this controller's own commands with a parameter value.
    void runOwn(qvStdCmdSet cmd, const kestrola::com::Variant& value);
    void postDefaultWavelength(IQVParameterList* out);
    // The power rate of the input; one that is no number from 0 to 65535 is
    // refused with E_INVALIDARG from `function`.
    uint16_t powerRateOf(IQVParameterList* in, const char* function);

    bool m_bInitialised = false;
    int32_t m_nSystemType = 0xFF;
};
