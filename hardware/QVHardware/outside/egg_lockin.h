#pragma once
// An EG&G 7225, 7260 or 7265 lock-in amplifier over GPIB or a serial line
// (with the instrument's character echo): "XY." reads X and Y, "MP."
// magnitude and phase; one command serves both channels of its pair from a
// cache. Channels: 1 "X", 2 "Y", 3 "Magnitude (R)", 4 "Phase (Theta)".

#include "hardware/QVHardware/outside/generic_lockin_controller.h"

class CEGGLockin : public CQVGenericLockinCtrlr {
public:
    static constexpr int16_t kChannels = 4;

    CEGGLockin(const qvstream& stream, int32_t commMode);
    ~CEGGLockin() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

private:
    // False when an echo did not match (serial) or nothing can be sent.
    bool sendCommand(const char* text);
    // The reply text; false when none came.
    bool readReply(std::string* text);

    ReadingCache<kChannels> m_Cache;
};
