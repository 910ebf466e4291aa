#pragma once
// The Tricen-series CCD electronics on the text command stream: standard
// commands become "Z3xx" commands (tricen_commands.cpp), their replies fill
// the output lists (tricen_replies.cpp), the chip's read-out tables and
// geometry are downloaded at initialisation and on every gain or ADC change
// (tricen_tables.cpp), and an acquisition is read as one binary block of
// 16-bit points (tricen_readout.cpp).

#include <array>
#include <list>
#include <string>
#include <vector>

#include "hardware/QVHardware/ccd/base_ccd_controller.h"

struct CQVGainListEntry {
    int32_t id = 0;
    std::u16string display;
    std::u16string token;
};

class CQVCCDTricenCtrlr : public CQVBaseCCDCtrlr {
public:
    explicit CQVCCDTricenCtrlr(const qvstream& stream);
    ~CQVCCDTricenCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    void ReadRegistrySettings() override;
    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    int32_t BuildOperatingModeList() override;
    int32_t BuildInputTriggerList() override;
    int32_t BuildOutputTriggerList() override;
    HRESULT LoadTables() override;
    HRESULT SendChipGeometry() override;
    HRESULT ReadAndFillData(IQVParameterList*, IQVParameterList*) override { return S_OK; }
    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;
    HRESULT ReadTableDirectory() override;
    int32_t ReorderRawDataBasedOnChipType(uint8_t* data, int32_t byteCount, int32_t direction,
                                          int32_t acquisitions) override;
    // Rows of active x pixels (one per acquisition) of `points` 16-bit
    // points reordered for chip types 2 and 101 (the two-output read-outs);
    // used by the derived controllers. Rows beyond the points stay.
    virtual int32_t ReorderPixelsBasedOnChipType(uint16_t* data, size_t points);
    // The same on points of 2 or 4 bytes (whole points move, in any byte order).
    void ReorderPixelsOfWidth(uint8_t* bytes, size_t byteCount, int32_t width);
    virtual int32_t RefreshGain();
    // 1 when all eight table files for that ADC and gain exist.
    virtual int32_t FillTableFileList(int32_t adc, int32_t gain);
    virtual void BuildStartCommand(std::string* text, IQVParameterList* in);
    virtual int32_t BuildGainList();

    int32_t GetCCDTricenAcqFormatToSend(IQVParameterList* in);
    int32_t ResendAcqFormat();
    // A time in the controlled detector's own time unit in milliseconds (as
    // it stands without the device, its unit or a converter).
    double InMilliseconds(double value);
    HRESULT FlushInputIfEnabled();
    HRESULT ReadMuxAndAdc(int32_t device, std::array<int32_t, 16>* values);

    // A read block of 16-bit points into the areas' data objects: scaled,
    // reordered by the read-out direction, offset for ADC 0 and widened.
    HRESULT ProcessRawBlock(std::vector<uint16_t>* points, int32_t acquisitions);

    bool FlushForGPIBTiming() const { return m_flushForGPIBTiming; }
    int32_t SetPoint() const { return m_setPoint; }
    const std::list<std::string>& TableFiles() const { return m_tableFiles; }
    // The read-out's time-out (milliseconds): long enough for any frame.
    void SetReadoutTimeout(int32_t ms) { m_readoutTimeoutMs = ms; }

protected:
    // The suffix of the table file names for an ADC and gain ("1602").
    std::string TableSuffix(int32_t adc, int32_t gain);
    // "Z328,0" with the chip geometry of CCDLOAD.INI; E_FAIL unconfirmed.
    HRESULT SendGeometryNumbers();
    // The chip information from the CCDLOAD values; nothing kept on a failure.
    HRESULT LoadChipInfo();
    // A chip-information value in its field of `type` (VT_I2 or VT_I4), rounded
    // as VARIANT conversion rounds (halves to even); the conversion's failure
    // beyond the field.
    static HRESULT ChipField(double value, VARTYPE type, int32_t* out);
    // Sends a built command with CR and checks its confirmation.
    void SendAndConfirm(const std::string& command);
    // The points of `acquisitions` acquisitions of `bytes` bytes each (on
    // newer firmware a running series' whole block, whatever is kept of it),
    // or a failure (nothing handed out).
    HRESULT ReadRawBlock(int32_t bytes, int32_t acquisitions, std::vector<uint16_t>* points);
    HRESULT FillAreasFromRaw(const std::vector<uint16_t>& points, int32_t acquisitions,
                             uint16_t offset);

    bool m_flushForGPIBTiming = true;
    std::list<std::string> m_tableFiles;
    uint16_t m_ccdTemperature = 0;
    int32_t m_setPoint = 240;
    int32_t m_acqFormat = 1;
    std::vector<CQVGainListEntry> m_gainList;
    size_t m_gainCursor = 0;
    int32_t m_controllerTempUnits = 27;
    int32_t m_refGain = -1;
    // Per controller, not per process: two detectors' ADC lists walked
    // in turn would otherwise end or restart each other.
    bool m_adcCursorPastFirst = false;
    int32_t m_readoutTimeoutMs = 30000;
    // Raw readings of the multiplexer channels, per controller.
    std::array<int32_t, 16> m_muxRaw{};
};

// Registers the Tricen-series class for identity kind 1 in the selection.
void QVRegisterCCDControllers();  // kinds 1 (Tricen), 2 (Quessen) and 8 (InGaAs)
