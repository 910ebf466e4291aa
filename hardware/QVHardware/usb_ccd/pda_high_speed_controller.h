#pragma once
// The faster photodiode-array board: the family's identification, gains and
// triggers, plus dark pixels at both ends of each frame, exposure in
// microseconds, coefficients, firmware text and serial number by their own
// requests, controller-specific parameters, and hardware series read in one
// bulk transfer and handed out frame by frame. Frames go into a buffer of
// the controller's own, sized at ready-for-acquisition with a 512-byte spare
// for the board's short last packet.

#include "hardware/QVHardware/usb_ccd/pda_controller.h"

class CQVUSBPDAHighSpeedCtrl : public CQVUSBPDACtrlr {
public:
    static constexpr uint32_t kShortPacket = 512;

    explicit CQVUSBPDAHighSpeedCtrl(const qvstream& stream);
    ~CQVUSBPDAHighSpeedCtrl() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    int32_t BuildOperatingModeList() override;
    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;
    virtual int32_t GetLeadingDarkPixels();
    virtual int32_t GetTrailingDarkPixels();

    // The coefficient text of this board: "%.5e" with three exponent digits.
    static std::string FitText3(double value);
    int32_t LeadingDark() const { return m_leadingDark; }
    int32_t TrailingDark() const { return m_trailingDark; }
    // The sizes of the bulk reads of the last read-out.
    const std::vector<uint32_t>& LastReads() const { return m_lastReads; }
    // Converts the points of `frames` frames into the areas' data objects.
    HRESULT DecodeFrames(const uint8_t* bytes, size_t count, int32_t frames);

protected:
    int32_t m_leadingDark = 0;
    int32_t m_trailingDark = 0;
    int32_t m_rowLength = 0;
    // The tick count at which the last series handed out its last frame.
    uint32_t m_multiAcqEnd = 0;

private:
    void Initialize();
    HRESULT Start(IQVParameterList* in);
    HRESULT SendFitCoefficients(IQVParameterList* in);
    HRESULT ReadFrames(size_t bytes, const char* function);
    // Converts between the device's default time unit and microseconds.
    bool ConvertTime(IQVParameterList* in, double value, bool toMicroseconds, double* result);
    void HandOut(int32_t frame, QVSYSTEMLIBLib::IQVResultsProvider* results);
    bool FramesPending() const {
        return m_smartScan.m_active && m_smartScan.m_lastAcqReturned < m_smartScan.m_lastAcqRead;
    }

    std::vector<uint8_t> m_data;
    std::vector<uint32_t> m_lastReads;
};
