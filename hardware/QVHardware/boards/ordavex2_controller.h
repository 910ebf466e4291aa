#pragma once
// The second-generation Ordavex acquisition controller: detector channels
// only (no motors, no shutter), one TTL trigger input and four detector
// trigger outputs. It keeps the Ashgrove controller's texts and scan and
// changes the initialisation (gains from the attached detector), the bias
// commands (always channel 0), the trigger commands and the read-out (a
// photomultiplier on channel 0 in counts per second).

#include "hardware/QVHardware/fluorescence/ashgrove_controller.h"

class CQVOrdavex2Ctrlr : public CQVAshgroveCtrlr {
public:
    explicit CQVOrdavex2Ctrlr(const qvstream& stream);
    ~CQVOrdavex2Ctrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    int32_t BuildInputTriggerList() override;
    int32_t BuildOutputTriggerList() override;
    HRESULT ReadandFillResultsObject(IQVParameterList* in, double* value, int32_t* gain,
                                     int16_t* overRange) override;

    // The value handed out: |value| per second of integration for a
    // photomultiplier (type 4) on channel 0, else the value; an
    // integration time of 0 leaves it as read.
    static double ScaledValue(double value, int32_t channel, int32_t detectorType,
                              int32_t integrationMs);
    bool InputTriggerArmed() const { return m_bInputTriggerArmed; }

private:
    bool m_bInputTriggerArmed = false;
};
