/*
 * Replaces the parts of CQVCCDBase that talk to a controller while leaving the rest of the engine
 * in place. Control still enters through the base: its OnInitialized calls the firmware, list,
 * gain, chip size and area methods virtually, and with this class those calls land on the
 * overrides declared here. Settings that a controller would remember have private fields instead,
 * separate from the base's own fields of similar name. Methods that are not overridden, such as
 * GetArea, GetFirstADC and SetMono, run the base's code, so a new base operation that needs an
 * answer without a controller has to be overridden here too.
 */
#pragma once
// CQVCCDEmulator: the CCD engine with every operation that would reach the
// controller answered from memory, so the whole component (acquisitions,
// areas, axes, data objects, events) runs without a camera. Acquisitions
// make fake spectra (MakeFakeData), one data object per defined area with
// the properties, offsets, identifiers and axes of real data; the capability
// lists come from fixed tables. No thread: DoAcquisition fires its Update on
// the caller's way through the event window.

#include "hardware/QVCCD/ccd_engine.h"

class CQVCCDEmulator : public CQVCCDBase {
public:
    explicit CQVCCDEmulator(CQVEventWindow* eventWindow);
    ~CQVCCDEmulator() override;

    HRESULT GetPassThruTerminatingSendCharacter(kestrola::com::BSTR* character) override;
    HRESULT SetPassThruTerminatingSendCharacter(kestrola::com::BSTR character) override;
    HRESULT ReadString(int32_t charCount, kestrola::com::BSTR* text) override;
    HRESULT SendString(kestrola::com::BSTR text, const kestrola::com::VARIANT& count) override;
    HRESULT GetFirmwareVersion(kestrola::com::BSTR* version) override;
    HRESULT Initialize(const kestrola::com::VARIANT& forceInit, const kestrola::com::VARIANT& emulate,
                       const kestrola::com::VARIANT& nonThreaded) override;
    HRESULT ActionGet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ActionSet(qvExpCommand command, IQVExpParamList* params) override;
    int32_t IsBusy() override;
    HRESULT GetData(kestrola::com::VARIANT* data) override;
    HRESULT SetIntegrationTime(double time) override;
    HRESULT ReadTemperature(double* temperature) override;
    HRESULT SetNumberOfAccumulations(int32_t count) override;
    HRESULT GetNumberOfAccumulations(int32_t* count) override;
    HRESULT SetTimeInterval(double interval) override;
    HRESULT GetTimeInterval(double* interval) override;
    HRESULT DoAcquisition(VARIANT_BOOL shutterOpen) override;
    HRESULT DoExpAcquisition(int32_t shutterFlag) override;
    HRESULT GetPixelSpacing(int32_t* horizontal, int32_t* vertical) override;
    // DefineDefaultReadout and the centre pixel default in the base both ask this method for the
    // chip size, so its answer fixes the width and height of the first area defined after
    // initialisation.
    HRESULT GetChipSize(int32_t* width, int32_t* height) override;
    HRESULT GetResult(IQVResultsObject** result) override;
    // There is no shutter to move and no state is kept for one: the call succeeds at any time, in
    // any order with OpenShutter.
    HRESULT CloseShutter() override { return S_OK; }
    HRESULT OpenShutter() override { return S_OK; }
    HRESULT SetADC(int32_t token) override;
    HRESULT GetDataSize(int32_t* size) override;
    // Succeeds without starting anything, so no data or Update follows from this call itself; an
    // emulated measurement goes through DoAcquisition.
    HRESULT StartAcquisition(int32_t) override { return S_OK; }
    HRESULT DefineArea(int32_t areaNum, int32_t xOrigin, int32_t yOrigin, int32_t xSize,
                       int32_t ySize, int32_t xBin, int32_t yBin) override;
    HRESULT DefineAcqFormat(int32_t format, int32_t numAreas) override;
    HRESULT GetFlushCount(int32_t* count) override;
    HRESULT SetFlushCount(int32_t count) override;
    HRESULT GetGain(int32_t* gain) override;
    HRESULT SetGain(int32_t gain) override;
    HRESULT GetTimeBasedCount(int32_t* count) override;
    HRESULT SetTimeBasedCount(int32_t count) override;
    HRESULT GetTemperatureSetPoint(double* temperature) override;
    HRESULT SetTemperatureSetPoint(double temperature) override;
    HRESULT TriggerEnable(VARIANT_BOOL enable, int32_t flags) override;
    HRESULT GetReadoutTime(int32_t* time) override;
    HRESULT GetCurrentADC(int32_t* token) override;
    HRESULT GetAcquisitionCount(int32_t* count) override;
    HRESULT SetAcquisitionCount(int32_t count) override;
    // Overridden because the base's OnInitialized calls it virtually, as it does BuildADCList and
    // BuildGainList, once the device is initialised.
    void BuildReferenceGainList() override;
    HRESULT SetReferenceGain(int32_t token) override;
    HRESULT GetReferenceGain(int32_t* token) override;
    HRESULT GetFirstReferenceGain(kestrola::com::BSTR* description, int32_t* token) override;
    HRESULT GetNextReferenceGain(kestrola::com::BSTR* description, int32_t* token) override;
    HRESULT SetReferenceMode(int32_t mode) override;
    HRESULT SetEMGain(int32_t gain) override;
    HRESULT GetEMGain(int32_t* gain) override;
    HRESULT GetEMState(VARIANT_BOOL* state) override;
    HRESULT GetFirstParallelSpeed(kestrola::com::BSTR* description, int32_t* token) override;
    HRESULT GetNextParallelSpeed(kestrola::com::BSTR* description, int32_t* token) override;
    HRESULT GetParallelSpeed(int32_t* token) override;
    HRESULT SetParallelSpeed(int32_t token) override;
    HRESULT GetChipReadoutLocationAndDirection(int32_t* location) override;
    void BuildADCList() override;
    void BuildGainList() override;
    // The electron-multiplying ADC, gain and parallel-speed tables.
    virtual void BuildEMLists();

private:
    // Starts at 1, a usable gain, whereas the base's m_gain starts at -1; the two are separate
    // values.
    int32_t m_emuGain = 1;
    int32_t m_readoutTime = 100;
    int32_t m_timeBasedCount = 0;
    double m_setPoint = 0.0;
    double m_temperature = 0.0;
    int32_t m_triggerEnable = 0, m_triggerFlags = 0;
    int32_t m_adc = 0;
    int32_t m_count = 1;
    int32_t m_referenceMode = 0;
    int32_t m_referenceGain = 0;
    int32_t m_parallelSpeed = 0;
    int32_t m_emuEMGain = 1;
    // Holds plain values that go away with the emulator, unlike the base's m_ReferenceGains, whose
    // entries are pointers that the engine's destructor deletes.
    std::vector<CQVCCDChoice> m_referenceGainList;
};
