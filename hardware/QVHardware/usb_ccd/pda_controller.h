#pragma once
// A linear photodiode array on an EZ-USB board, shown as a one-row CCD of
// its pixel count. The board's protocol: 0xB0 commands (index 1 identify,
// 2 status, 'R'/'T' start with/without the shutter, 0x56/0x58 triggers),
// 0xB1 announces a read-out and answers its byte count, 0xB2 parameters
// (25 sum divisor, 32 pixel spacing, 100/101 gain, 111 fit coefficient
// texts). The spectrum arrives on bulk pipe 0x86 as big-endian 16-bit
// pixels. Identification reads the pixel count, exposure and five fit
// coefficients from the board and the firmware text from the product
// string.

#include <array>

#include "hardware/QVHardware/usb_ccd/usb_ccd_controller.h"

class CQVUSBPDACtrlr : public CQVUSBCCDCtrlr {
public:
    explicit CQVUSBPDACtrlr(const qvstream& stream);
    ~CQVUSBPDACtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;
    int32_t BuildInputTriggerList() override;
    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;

    int32_t PixelCount() const { return m_chipInfo.activeX; }
    int32_t ExposureTime() const { return m_exposureMs; }
    uint16_t SumDivisor() const { return m_dataDivisor; }
    // A copy of the fit coefficients read at identification.
    kestrola::com::Variant FitCoefficients() const;
    // The text a fit coefficient is sent as ("%.5e", two exponent digits).
    static std::string FitText(double value);

protected:
    // The spectrum of the announced byte count into the master data object.
    virtual HRESULT ReadSpectrum();
    // Big-endian pixels of `bytes` into the master object's values.
    void DecodePixels(const uint8_t* bytes, size_t count, int32_t* values, int32_t pixels) const;
    IQVDataProvider* Master() const { return m_area ? m_area->data.get() : nullptr; }

    int32_t m_exposureMs = 0;
    std::unique_ptr<CQVAreaInfo> m_area;
    uint8_t m_pipe = 0;
    uint16_t m_maxPacket = 0;
    uint32_t m_readChunk = 0;
    int32_t m_gainIndex = 0;
    std::array<float, 64> m_gainTable{};
    kestrola::com::Variant m_fitCoefficients;
    bool m_i2cVariant = false;
    std::vector<uint8_t> m_spectrum;  // the read-out bytes, kept between frames

private:
    void PostGainEntry(IQVParameterList* out);
    std::u16string ReadProductString();
};
