#pragma once
// The common base of the CCD and array-detector controllers: the read-out
// areas of an acquisition with one 32-bit data object per area and
// acquisition, the chip description file CCDLOAD.INI with its bad pixels and
// their correction, a divisor for raw data, the multi-acquisition settings
// (CQVSmartScanState) and tick timing of acquisition, read-out and
// processing. The electronics-specific steps (table download, read-out, chip
// reordering) answer E_NOTIMPL or neutral values here; each family overrides
// them.
//
// Waits of a family's protocol (settle times between a command and its
// data) go through Wait, which tests replace so no test waits real time.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hardware/QVHardware/ccd/smart_scan_state.h"
#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/os/clock.h"

using QVSYSTEMLIBLib::IQVDataProvider;

struct CQVAreaInfo {
    uint32_t areaNumber = 0;
    int32_t xOrigin = 0, yOrigin = 0, xSize = 0, ySize = 0, xBin = 0, yBin = 0;
    kestrola::com::ComPtr<IQVDataProvider> data;
    // The value type `data` was made with.
    QVSYSTEMLIBLib::qvDataObjectDataFormat format = QVSYSTEMLIBLib::qvDFInt32;

    bool SameGeometry(const CQVAreaInfo& o) const {
        return xOrigin == o.xOrigin && yOrigin == o.yOrigin && xSize == o.xSize &&
               ySize == o.ySize && xBin == o.xBin && yBin == o.yBin;
    }
    int32_t Columns() const { return xBin > 0 ? xSize / xBin : 0; }
    int32_t Rows() const { return yBin > 0 ? ySize / yBin : 0; }
};

struct CQVChipInfo {
    int32_t chipType = 0, activeX = 0, activeY = 0, serialBefore = 0, serialAfter = 0,
            parallelBefore = 0, parallelAfter = 0, readOutDirection = 0, minTemperature = 0,
            maxTemperature = 0, minShutter = 0, maxShutter = 0, minGain = 0, maxGain = 0,
            horizontalSpacing = 0, verticalSpacing = 0, totalParallel = 0, totalSerial = 0;
};

// Adds the chip geometry and limits to a reply list in the order both
// series answer them (out may be null).
void AddChipInfoParameters(const CQVChipInfo& chip, IQVParameterList* out);

class CQVBaseCCDCtrlr : public CQVControllerBase {
public:
    explicit CQVBaseCCDCtrlr(const qvstream& stream);
    ~CQVBaseCCDCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;

    virtual int32_t CorrectBadPixels();
    virtual HRESULT LoadCCDLoadIni();
    // Defines one area in every acquisition of the series; an area of no
    // pixels or a data object that cannot be made raises the failure.
    virtual HRESULT DefineArea(IQVParameterList* in);
    virtual void ClearAreas();
    // The record of that area and acquisition, made empty when missing.
    virtual CQVAreaInfo* GetAreaInfo(uint32_t area, int32_t acquisition);
    virtual HRESULT ReplicateAreas();
    virtual void PrepareForAcquisition(IQVParameterList* in);
    virtual bool IsSubTimerDevice(IQVParameterList* in);
    virtual HRESULT LoadTables() { return E_NOTIMPL; }
    virtual HRESULT SendChipGeometry() { return E_NOTIMPL; }
    virtual HRESULT ReadAndFillData(IQVParameterList*, IQVParameterList*) { return E_NOTIMPL; }
    virtual HRESULT ReadAndFillResultsObject(IQVParameterList*, IQVParameterList*) {
        return E_NOTIMPL;
    }
    virtual HRESULT ReadTableDirectory() { return E_NOTIMPL; }
    virtual int32_t ReorderRawDataBasedOnChipType(uint8_t*, int32_t, int32_t, int32_t) { return 0; }
    virtual int32_t IsReadyForAcquisition(int32_t*, std::u16string*) { return 1; }
    virtual int32_t ScaleData32(uint8_t* data, int32_t byteCount);
    virtual int32_t ScaleData16(uint8_t* data, int32_t byteCount);
    virtual int32_t ScaleData(uint8_t* data, int32_t byteCount) {
        return ScaleData16(data, byteCount);
    }
    virtual bool IsMultiAcquisition() const { return m_smartScan.m_acquisitionCount > 1; }

    void SetAcqStartTime();
    void SetReadoutStartTime();
    void SetReadoutEndTime();
    void SetProcessingStartTime();
    void SetProcessingEndTime();
    void SetAcqEndTime();
    // The last acquisition's total, read-out and processing times to the
    // trace. The series times go to the debug trace only, which writes
    // nothing, so ShowMultiAcqTiming has no output of its own.
    void ShowAcqTiming();
    void ShowMultiAcqTiming() {}

    // State that the families and their tests read.
    CQVSmartScanState& SmartScan() { return m_smartScan; }
    const std::vector<std::pair<int32_t, int32_t>>& BadPixels() const { return m_badPixels; }
    const std::array<int32_t, 21>& CCDLoadValues() const { return m_ccdLoadValues; }
    const CQVChipInfo& ChipInfo() const { return m_chipInfo; }
    const std::string& TablePath() const { return m_tablePath; }
    void SetTablePath(std::string path) { m_tablePath = std::move(path); }
    int32_t AreaCount() const { return m_areaCount; }
    void SetAreaCount(int32_t n) { m_areaCount = n; }
    void SetRowPrefixCount(int32_t n) { m_rowPrefixCount = n; }
    void SetDataDivisor(uint16_t divisor) { m_dataDivisor = divisor; }
    int32_t BadPixelMode() const { return m_badPixelMode; }
    int32_t Gain() const { return m_gain; }
    int32_t Adc() const { return m_adc; }

protected:
    // The protocol's waits go through the process clock, which tests replace
    // by one that moves at once.
    void Wait(int32_t ms) { kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(ms)); }
    // Appends the data objects of acquisition `acquisition`'s areas to the
    // results, each named by QVAreaResultName; E_FAIL when one has none.
    HRESULT HandOutAcquisition(int32_t acquisition, QVSYSTEMLIBLib::IQVResultsProvider* results);
    // Logs `message`, fills the error record and posts it (raising it as a
    // _com_error, which ends the command) and returns `hr`.
    HRESULT Fail(HRESULT hr, const char* message, const char* function);
    // The bytes one acquisition can fill at `width` bytes a point: the
    // chip's pixels (or, larger, the defined areas') with their row prefixes
    // and suffixes, and one point more.
    int64_t AcquisitionCapacityBytes(int32_t width) const;
    // A read-out of `perAcquisition` bytes an acquisition, `total` in all,
    // within that capacity and the 32-bit count of a block read.
    bool ReadSizeFits(int64_t perAcquisition, int64_t total, int32_t width) const;
    // S_OK when it fits; else E_INVALIDARG with the error posted (which the
    // error record throws unless it is told not to).
    HRESULT CheckReadSize(int64_t perAcquisition, int64_t total, int32_t width,
                          const char* function);
    // Appends the stored dark results again and clears the dark flag.
    void ReplayDarkResults(QVSYSTEMLIBLib::IQVResultsProvider* results);
    // The end of a read-out: a dark acquisition's results are kept (a copy)
    // for replay where `keep`, and the dark flag clears.
    void EndDarkAcquisition(QVSYSTEMLIBLib::IQVResultsObject* results, bool keep);
    // The temperature `t` (in `from`) in the controlled device's unit as
    // qv_pid_temperature; nothing without a device or converter.
    void AddDeviceTemperature(IQVParameterList* in, IQVParameterList* out, double t, int32_t from);
    // `value` in the default unit of `type` of `device` converted into `to`
    // by the converter of detector `number`; none without the device, its
    // unit or the converter.
    std::optional<double> FromDeviceUnits(IQVSystemReqd* device, QVSYSTEMLIBLib::qvUnitsType type,
                                          double value, int32_t to, int32_t number);
    // The value of a local operating mode as a flag; false when absent.
    bool OperatingModeFlag(int32_t id);
    // A table folder or file as a native path: the built-in folders
    // "C:\Tab1\" and "C:\Tab2\" live under the user's data folder.
    std::string NativeTablePath(const std::string& name) const;
    HRESULT NewAreaObject(const CQVAreaInfo& area, QVSYSTEMLIBLib::qvDataObjectDataFormat format,
                          kestrola::com::ComPtr<IQVDataProvider>* created);
    // The data object of `area` in acquisition `acquisition`: the one the
    // cleared definition had for the same area, geometry and value type,
    // else a new one.
    HRESULT AreaObject(const CQVAreaInfo& area, int32_t acquisition,
                       QVSYSTEMLIBLib::qvDataObjectDataFormat format,
                       kestrola::com::ComPtr<IQVDataProvider>* object);

    CQVSmartScanState m_smartScan;
    int32_t m_dataBufferSize = 0;
    int32_t m_readSize = 0;
    int32_t m_rowPrefixCount = 0;
    int32_t m_adc = 0;
    int32_t m_gain = 0;
    int32_t m_areasDefined = 0;
    int32_t m_areaCount = 0;
    std::map<int32_t, std::map<uint32_t, std::unique_ptr<CQVAreaInfo>>> m_areas;
    // The areas of the last cleared definition, by acquisition and area
    // number, whose data objects a definition of the same geometry takes.
    std::map<std::pair<int32_t, uint32_t>, CQVAreaInfo> m_spareAreas;
    int32_t m_badPixelMode = 0;
    int32_t m_badPixelLineCount = 0;
    std::vector<std::pair<int32_t, int32_t>> m_badPixels;
    int32_t m_badPixelValue = 0;
    int32_t m_rowSuffixCount = 0;
    uint16_t m_dataDivisor = 1;
    bool m_chipInfoLoaded = false;
    CQVChipInfo m_chipInfo;
    std::string m_tablePath = "C:\\Tab1\\";
    int32_t m_bytesPerDataPoint = 0;
    kestrola::com::CLSID m_dataObjectClsid{};
    uint32_t m_acqStart = 0, m_readoutStart = 0, m_readoutEnd = 0, m_processingStart = 0,
             m_processingEnd = 0, m_acqEnd = 0;
    // Values 1 to 20 (index 0 unused).
    std::array<int32_t, 21> m_ccdLoadValues{};
    int32_t m_temperatureUnits = 27;
    // Row layout and area handling of the USB families (usb_ccd/): the
    // per-row leading skip is m_rowPrefixCount and the extra skip
    // (CCDLOAD.INI value 17) m_rowSuffixCount.
    int32_t m_rowStartOffset = 0;   // first sample of a row in the frame buffer
    int32_t m_rowTrailingSkip = 0;  // samples after a row's data
    bool m_signedData = false;      // the board's samples are signed
    // The board keeps the areas itself (the area commands go to it).
    bool m_areasHandledByController = false;

private:
};

// A parameter of the list as a 32-bit integer (`fallback` when absent or not
// a number) and as a flag (VARIANT_BOOL rules: non-zero is true).
int32_t QVParamLong(IQVParameterList* list, qvParamId id, int32_t fallback = 0);
bool QVParamFlag(IQVParameterList* list, qvParamId id);
// The parameter's text form ("0" for the device number when absent).
std::string QVParamText(IQVParameterList* list, qvParamId id, const char* fallback = "");
// The parameter less one, as text: what the electronics counts from 0 (an
// area number or origin counted from 1). Taken in 64 bits, so the lowest
// 32-bit value does not wrap to the highest.
std::string QVParamFromZero(IQVParameterList* list, qvParamId id);
// A command's parts joined by the separator ",".
std::string QVJoinCommand(std::initializer_list<std::string> parts);
// A number as the VARIANT conversion writes it.
std::string QVNumberText(double value);
// The result name of an area's data object: "0002:AREA2:1".
std::u16string QVAreaResultName(int32_t area, int32_t acquisition);
