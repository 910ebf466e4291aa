#pragma once
// A Stanford Research SR510 or SR530 lock-in amplifier over GPIB or a serial
// line: "Q" (or "Q<n>" for device number n) reads one output per request,
// with no cache. The probe answers "I" and rejects an instrument whose
// "*IDN?" names one of the newer SR810/SR830/SR850 models.

#include "hardware/QVHardware/outside/generic_lockin_controller.h"

class CSRLockin : public CQVGenericLockinCtrlr {
public:
    CSRLockin(const qvstream& stream, int32_t commMode);
    ~CSRLockin() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

protected:
    // Mode 0 on a serial line, else the raw mode (and GPIB from then on).
    void sendText(const char* text);
};
