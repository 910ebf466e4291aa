#pragma once
// The OEM board with an ICX414 head: a fixed sensor, binning in hardware
// (the frame shrinks and the table files change with the bins), several
// samples per pixel averaged on the host, every row corrected by the mean of
// 16 reference pixels of its overscan, and six controller-specific
// parameters: the head's bias and red offset, and four values in the head's
// I2C memory (device 0x50: gain at 9, bias at 10, red offset at 12, serial
// number at 14, words low byte first).

#include "hardware/QVHardware/usb_ccd/oem_ccd_controller.h"

class CQVOEMVarennaCCDCtrlr : public CQVOEMCCD {
public:
    static constexpr double kBiasVoltsPerCount = 0.000795;
    static constexpr uint8_t kHeadMemory = 0x50;

    explicit CQVOEMVarennaCCDCtrlr(const qvstream& stream);
    ~CQVOEMVarennaCCDCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT RearrangeData(IQVDataProvider* data) override;
    HRESULT ReadData() override;

    virtual HRESULT SetBias(const kestrola::com::Variant& value);
    virtual HRESULT GetBias(kestrola::com::Variant* value);
    virtual HRESULT SetRedOffset(const kestrola::com::Variant& value);
    virtual HRESULT GetRedOffset(kestrola::com::Variant* value);
    virtual HRESULT SetBiasE2Prom(const kestrola::com::Variant& value);
    virtual HRESULT GetBiasE2Prom(kestrola::com::Variant* value);
    virtual HRESULT SetGainE2Prom(const kestrola::com::Variant& value);
    virtual HRESULT GetGainE2Prom(kestrola::com::Variant* value);
    virtual HRESULT SetRedOffsetE2Prom(const kestrola::com::Variant& value);
    virtual HRESULT GetRedOffsetE2Prom(kestrola::com::Variant* value);
    virtual HRESULT SetSerialNumberE2Prom(const kestrola::com::Variant& value);
    virtual HRESULT GetSerialNumberE2Prom(kestrola::com::Variant* value);

    // New bins for the full-chip area: the binning's table files and a new
    // data object (nothing when the bins are those of the area).
    HRESULT SetBinning(int32_t xBin, int32_t yBin);
    int32_t SamplesPerPixel() const { return m_samplesPerPixel; }

protected:
    size_t FrameBytes() const override;
    void IdentifySensor() override {}
    CQVAreaInfo FullChipGeometry() const override;
    std::vector<std::filesystem::path> InitTableFiles() override;
    // The register pair of the red offset (low byte, high byte).
    virtual std::pair<uint16_t, uint16_t> RedOffsetRegisters() const { return {0x4010, 0x4011}; }
    // A word of the head memory: its address written twice, two bytes read.
    HRESULT ReadHeadWord(uint8_t address, bool wordValue, double* value);
    HRESULT HeadValue(uint8_t address, bool wordValue, double scale, kestrola::com::Variant* value);
    HRESULT WriteHeadBytes(std::initializer_list<uint8_t> bytes);
    // A value for the head's memory as a 32-bit integer; false when none
    // holds it (out of range, not a number).
    static bool WholeHeadValue(const kestrola::com::Variant& value, int32_t* out);

    std::string m_sensorName = "ICX414";
    kestrola::com::Variant m_lastRedOffset;
    int32_t m_overscanPixels = 37;
    int32_t m_samplesPerPixel = 1;
};

// The OEM board with a TC255p head: the base's protocol and frame read, each
// area copied straight out of the frame into its own data object and handed
// out as "AREA<n>".
class CQVOEMAmberwickCCDCtrlr : public CQVOEMCCD {
public:
    explicit CQVOEMAmberwickCCDCtrlr(const qvstream& stream);
    ~CQVOEMAmberwickCCDCtrlr() override;

    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;
};
