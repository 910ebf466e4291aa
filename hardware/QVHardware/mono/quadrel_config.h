#pragma once
// The Quadrel controller's stored configuration: the Ashfrond board
// dialogue with a 51-byte block (firmware below 2.0: int16 grating offsets)
// or a 57-byte one (2.0 and above: int32 offsets), big-endian integers, and
// the grating densities as float32 after the offsets.

#include "hardware/QVHardware/mono/ashfrond_config.h"

class CQVQuadrelConfig : public CQVAshfrondConfig {
public:
    using CQVAshfrondConfig::CQVAshfrondConfig;

    HRESULT ReadFromController() override;
    HRESULT WriteToController() override;
    HRESULT ShowConfigurationDialog() override;
    HRESULT GetItem(int32_t item, int32_t index, int32_t sub,
                    kestrola::com::VARIANT* value) override;
    HRESULT SetItem(int32_t item, int32_t index, int32_t sub,
                    kestrola::com::VARIANT value) override;
    int32_t BlockLength() const { return m_nBlockLength; }

private:
    int32_t densityOffset() const { return m_nBlockFormat == 2 ? 45 : 39; }
    void swapIntegers(std::array<uint8_t, 57>& block);
};
