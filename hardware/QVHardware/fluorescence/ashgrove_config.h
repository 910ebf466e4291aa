#pragma once
// The Ashgrove controllers' stored hardware configuration: the Ashfrond
// family's 57-byte block, with the slit, drive, limit and filter-wheel
// types in nibbles, the automatic-calibration bit, the high-voltage and
// accessory flags and limits, and the GPIB address; from firmware 4.0 on
// (format 2) the address byte carries 101 in its top bits. Edited in the
// four-page sheet ("General", "Mono 1", "Mono 2", "System Accessory").

#include "hardware/QVHardware/mono/ashfrond_config.h"

class CQVAshgroveConfig : public CQVAshfrondConfig {
public:
    CQVAshgroveConfig(const qvstream& stream, CQVControllerBase* controller);
    ~CQVAshgroveConfig() override;

    HRESULT ReadFromController() override;
    HRESULT WriteToController() override;
    HRESULT ShowConfigurationDialog() override;
    HRESULT GetItem(int32_t item, int32_t position, int32_t index,
                    kestrola::com::VARIANT* value) override;
    HRESULT SetItem(int32_t item, int32_t position, int32_t index,
                    kestrola::com::VARIANT value) override;

    // The block as read (16-bit fields in host order) and the firmware
    // version, without the serial line (what a read would leave).
    void LoadBlock(const std::array<uint8_t, 57>& block, int32_t major, int32_t minor);
    int32_t Format() const { return m_nFormat; }
    // The bytes a write would send (16-bit fields big-endian again).
    std::array<uint8_t, 57> SendBuffer() const;
    // The sheet alone, run modally: IDOK or IDCANCEL.
    int32_t RunConfigurationSheet();

private:
    static void swapWords(std::array<uint8_t, 57>& block);
    HRESULT readItem(int32_t item, int32_t position, kestrola::com::Variant* out);
    HRESULT writeItem(int32_t item, int32_t position, const kestrola::com::Variant& value);

    int32_t m_nFormat = 1;
    uint8_t m_nNibbleMask = 0x0F;
};
