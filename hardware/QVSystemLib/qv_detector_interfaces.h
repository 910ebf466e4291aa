#pragma once
// Detector interfaces: every detector, array detectors (CCD) and their
// events, and the single-channel, phosphorimeter, lifetime-PMT and
// counting-data detectors.
//
// Methods are in slot order; a property's halves are get_<Name> and
// put_<Name>. The dispatch ids and late binding come from the member tables
// (infoOf<Interface>() in qv_type_library.h).

#include "hardware/QVSystemLib/qv_device_interfaces.h"
#include "hardware/QVSystemLib/qv_enums.h"
#include "hardware/QVSystemLib/qv_interfaces_fwd.h"

namespace QVSYSTEMLIBLib {

struct IQVDetectorReqd : IQVSystemReqd {
    static constexpr IID iid = makeGuid("{E0CB0E6C-1B50-4F2E-85EC-771E2217744B}");
    using Base = IQVSystemReqd;
    virtual HRESULT AcquisitionBusy(VariantBool* busy) = 0;
    virtual HRESULT StartAcquisition(VariantBool ShutterOpen) = 0;
    virtual HRESULT GetData(VARIANT* dataPtr) = 0;
    virtual HRESULT get_DataSize(int32_t* pVal) = 0;
    virtual HRESULT get_IntegrationTime(double* pVal) = 0;
    virtual HRESULT put_IntegrationTime(double newVal) = 0;
    virtual HRESULT GetFirstGain(BSTR* Description, int32_t* gainVal) = 0;
    virtual HRESULT GetNextGain(BSTR* Description, int32_t* gainVal) = 0;
    virtual HRESULT get_AccumulationMode(qvDetectorAccumulationMode* pVal) = 0;
    virtual HRESULT put_AccumulationMode(qvDetectorAccumulationMode newVal) = 0;
    virtual HRESULT get_NumberOfAccumulations(int32_t* pVal) = 0;
    virtual HRESULT put_NumberOfAccumulations(int32_t newVal) = 0;
    virtual HRESULT get_TimeInterval(double* pVal) = 0;
    virtual HRESULT put_TimeInterval(double newVal) = 0;
    virtual HRESULT get_ReadyForAcquisition(VariantBool* ready) = 0;
    virtual HRESULT get_MultiAcqShutterMode(qvMultiAcqState* onFirstonEach) = 0;
    virtual HRESULT put_MultiAcqShutterMode(qvMultiAcqState newVal) = 0;
    virtual HRESULT SetMultiAcqDelay(qvMultiAcqState acqState, double delayForMode) = 0;
    virtual HRESULT GetMultiAcqDelay(qvMultiAcqState acqState, double* delayForMode) = 0;
    virtual HRESULT SetMultiAcqCleanCount(qvMultiAcqState acqState, int32_t cleansForMode) = 0;
    virtual HRESULT GetMultiAcqCleanCount(qvMultiAcqState acqState, int32_t* cleansForMode) = 0;
    virtual HRESULT get_MultiAcqHardwareMode(VariantBool* enabled) = 0;
    virtual HRESULT put_MultiAcqHardwareMode(VariantBool newVal) = 0;
    virtual HRESULT get_MultiAcqTotalTime(double* totalTime) = 0;
    virtual HRESULT put_MultiAcqTotalTime(double newVal) = 0;
    virtual HRESULT StopAcquisition() = 0;
};

struct IQVCCDReqd : IQVDetectorReqd {
    static constexpr IID iid = makeGuid("{0D684CA0-9552-4B26-B420-2BEE5BD4F1A0}");
    using Base = IQVDetectorReqd;
    virtual HRESULT DefineAcquisitionFormat(qvCCDDataType ccdDataType, int32_t numAreas) = 0;
    virtual HRESULT DefineArea(int32_t areaNum, int32_t xOrigin, int32_t yOrigin, int32_t xSize,
                               int32_t ySize, int32_t xBin, int32_t yBin) = 0;
    virtual HRESULT SelectADC(qvADCType adc) = 0;
    virtual HRESULT OpenShutter() = 0;
    virtual HRESULT CloseShutter() = 0;
    virtual HRESULT get_FlushCount(int32_t* pVal) = 0;
    virtual HRESULT put_FlushCount(int32_t newVal) = 0;
    virtual HRESULT get_Gain(int32_t* pVal) = 0;
    virtual HRESULT put_Gain(int32_t newVal) = 0;
    virtual HRESULT get_CurrentTemperature(double* pVal) = 0;
    virtual HRESULT get_TemperatureSetPoint(double* pVal) = 0;
    virtual HRESULT put_TemperatureSetPoint(double newVal) = 0;
    virtual HRESULT TriggerEnable(VariantBool trigenable, int32_t flags) = 0;
    virtual HRESULT GetChipSize(int32_t* activeXPixels, int32_t* activeYPixels) = 0;
    virtual HRESULT GetPixelSpacing(int32_t* horizontalPixelSpacing,
                                    int32_t* verticalPixelSpacing) = 0;
    virtual HRESULT DoAcquisition(VariantBool ShutterOpen) = 0;
    virtual HRESULT GetResult(IQVResultsObject** resultObj) = 0;
    virtual HRESULT GetFirstADC(BSTR* Description, int32_t* adcToken) = 0;
    virtual HRESULT GetNextADC(BSTR* Description, int32_t* adcToken) = 0;
    virtual HRESULT get_CurrentADC(int32_t* pVal) = 0;
    virtual HRESULT put_CurrentADC(int32_t newVal) = 0;
    virtual HRESULT get_AcquisitionCount(int32_t* pVal) = 0;
    virtual HRESULT put_AcquisitionCount(int32_t newVal) = 0;
    virtual HRESULT SetMono(IQVSystemReqd* iMono, VariantBool onExitPortAxial) = 0;
    virtual HRESULT SetMonoProperty(qvHardwareProperty whichProperty, VARIANT propVal) = 0;
    virtual HRESULT GetAxisAs(IQVDataObject* dataObj, int32_t whichAxis, qvDataAxisType axisType,
                              IQVAxis** axis) = 0;
    virtual HRESULT SetAreaSubtimer(int32_t areaNum, double time) = 0;
    virtual HRESULT GetAreaSubtimer(int32_t areaNum, double* time) = 0;
    virtual HRESULT get_ChipDescription(BSTR* pVal) = 0;
    virtual HRESULT put_ChipDescription(BSTR newVal) = 0;
    virtual HRESULT get_DarkSubtract(VariantBool* doSubtraction) = 0;
    virtual HRESULT put_DarkSubtract(VariantBool newVal) = 0;
    virtual HRESULT GetMono(IQVSystemReqd** iMono) = 0;
    virtual HRESULT GetWavelengthCoverage(double position, qvUnits Units, double* start,
                                          double* end) = 0;
    virtual HRESULT ReadReferenceValue(double* pRefVal) = 0;
    virtual HRESULT SetReferenceGain(int32_t gainToken) = 0;
    virtual HRESULT GetReferenceGain(int32_t* pGainToken) = 0;
    virtual HRESULT GetFirstReferenceGain(BSTR* gainDescription, int32_t* pGainToken) = 0;
    virtual HRESULT GetNextReferenceGain(BSTR* gainDescription, int32_t* pGainToken) = 0;
    virtual HRESULT get_ReferenceMode(int32_t* pRefMode) = 0;
    virtual HRESULT put_ReferenceMode(int32_t newVal) = 0;
    virtual HRESULT get_AutoNormalize(VariantBool* pNormalize) = 0;
    virtual HRESULT put_AutoNormalize(VariantBool newVal) = 0;
    virtual HRESULT CalculateRangeModePositions(double desiredBegin, double desiredEnd,
                                                int32_t pixelOverlap, int32_t* numCovers,
                                                VARIANT* positions) = 0;
    virtual HRESULT get_LedsOn(VariantBool* pLedsOn) = 0;
    virtual HRESULT put_LedsOn(VariantBool newVal) = 0;
    virtual HRESULT get_HasLaserControl(VariantBool* pHasLaserControl) = 0;
    virtual HRESULT put_LaserEnabled(VariantBool newVal) = 0;
    virtual HRESULT get_LaserEnabled(VariantBool* pHasLaserControl) = 0;
    virtual HRESULT SetLaserProperty(qvLightSourceProperties propToSet, VARIANT propVal) = 0;
    virtual HRESULT GetLaserProperty(qvLightSourceProperties propToGet, VARIANT* pPropVal) = 0;
    virtual HRESULT get_HasLampControl(VariantBool* pHasLaserControl) = 0;
    virtual HRESULT put_LampEnabled(VariantBool newVal) = 0;
    virtual HRESULT get_LampEnabled(VariantBool* pHasLaserControl) = 0;
    virtual HRESULT SetLampProperty(qvLightSourceProperties propToSet, VARIANT propVal) = 0;
    virtual HRESULT GetLampProperty(qvLightSourceProperties propToGet, VARIANT* pPropVal) = 0;
    virtual HRESULT LampFire() = 0;
    virtual HRESULT GetFirstCalibrationCoefficient(float* coeff) = 0;
    virtual HRESULT GetNextCalibrationCoefficient(float* coeff) = 0;
    virtual HRESULT put_LinearizationMode(qvCCDLinearizationMode newVal) = 0;
    virtual HRESULT get_LinearizationMode(qvCCDLinearizationMode* newMode) = 0;
    virtual HRESULT SetLinearizationParams(VARIANT vtArrayFltParams) = 0;
    virtual HRESULT GetLinearizationParams(VARIANT* vtArrayFltParams) = 0;
    virtual HRESULT put_EMGain(int32_t newVal) = 0;
    virtual HRESULT get_EMGain(int32_t* pVal) = 0;
    virtual HRESULT SetEMFitParams(int32_t emParamCount, VARIANT vtArray) = 0;
    virtual HRESULT GetEMFitParams(int32_t* emParamCount, VARIANT* vtArray) = 0;
    virtual HRESULT GetEMState(VariantBool* bEMState) = 0;
    virtual HRESULT GetEMADCMode(VariantBool* bEMADCMode) = 0;
    virtual HRESULT GetFirstParallelSpeed(BSTR* Description, int32_t* parallelSpeedToken) = 0;
    virtual HRESULT GetNextParallelSpeed(BSTR* Description, int32_t* parallelSpeedToken) = 0;
    virtual HRESULT get_CurrentParallelSpeed(int32_t* pVal) = 0;
    virtual HRESULT put_CurrentParallelSpeed(int32_t newVal) = 0;
    virtual HRESULT GetChipReadoutLocationAndDirection(int32_t* readoutLD) = 0;
};

struct _IQVDetectorEvents : IDispatch {
    static constexpr IID iid = makeGuid("{43A0D125-3887-4723-B40F-F363CF646AC8}");
    using Base = IDispatch;
    virtual HRESULT AcquisitionStatus(qvMCDAcqStatus status) = 0;
};

struct IQVSCDReqd : IQVDetectorReqd {
    static constexpr IID iid = makeGuid("{3F657125-3CD5-40A6-B55E-C5320F5866DC}");
    using Base = IQVDetectorReqd;
    virtual HRESULT OpenShutter() = 0;
    virtual HRESULT CloseShutter() = 0;
    virtual HRESULT get_Gain(int16_t* pVal) = 0;
    virtual HRESULT put_Gain(int16_t newVal) = 0;
    virtual HRESULT get_Amplifier(int16_t* pVal) = 0;
    virtual HRESULT put_Amplifier(int16_t newVal) = 0;
    virtual HRESULT get_DataUnits(int16_t* pVal) = 0;
    virtual HRESULT put_DataUnits(int16_t newVal) = 0;
    virtual HRESULT get_TimeUnits(int16_t* pVal) = 0;
    virtual HRESULT put_TimeUnits(int16_t newVal) = 0;
    virtual HRESULT get_Bias(int32_t* pVal) = 0;
    virtual HRESULT put_Bias(int32_t newVal) = 0;
    virtual HRESULT get_ChannelNumber(int16_t* pVal) = 0;
    virtual HRESULT put_ChannelNumber(int16_t newVal) = 0;
    virtual HRESULT get_PhosEnabled(VariantBool* pVal) = 0;
    virtual HRESULT put_PhosEnabled(VariantBool newVal) = 0;
    virtual HRESULT get_FlashDelay(double* pVal) = 0;
    virtual HRESULT put_FlashDelay(double newVal) = 0;
    virtual HRESULT get_TimePerFlash(double* pVal) = 0;
    virtual HRESULT put_TimePerFlash(double newVal) = 0;
    virtual HRESULT get_FlashCount(double* pVal) = 0;
    virtual HRESULT put_FlashCount(double newVal) = 0;
    virtual HRESULT get_SampleWindow(double* pVal) = 0;
    virtual HRESULT put_SampleWindow(double newVal) = 0;
    virtual HRESULT GetOffsetForGain(int16_t Gain, double* offset) = 0;
    virtual HRESULT GetVoltageForGain(int16_t Gain, double* voltage) = 0;
    virtual HRESULT GetCurrentForGain(int16_t Gain, double* current) = 0;
    virtual HRESULT SetOffsetForGain(int16_t Gain, double offset) = 0;
    virtual HRESULT SetVoltageForGain(int16_t Gain, double voltage) = 0;
    virtual HRESULT SetCurrentForGain(int16_t Gain, double current) = 0;
    virtual HRESULT DoAcquisition(VariantBool ShutterOpen) = 0;
    virtual HRESULT SetSCDInfo(int32_t type, int32_t Model, int32_t Amplifier) = 0;
    virtual HRESULT GetSCDInfo(int32_t* type, int32_t* Model, int32_t* Amplifier) = 0;
    virtual HRESULT GetLabelForGain(int16_t Gain, BSTR* Label) = 0;
    virtual HRESULT SetLabelForGain(int16_t Gain, BSTR Label) = 0;
    virtual HRESULT get_PhosAvailable(VariantBool* hasPhos) = 0;
    virtual HRESULT get_DisplayParameter(int16_t* pVal) = 0;
    virtual HRESULT put_DisplayParameter(int16_t newVal) = 0;
    virtual HRESULT GetFirstDisplayParameter(BSTR* Description, int32_t* dpVal) = 0;
    virtual HRESULT GetNextDisplayParameter(BSTR* Description, int32_t* dpVal) = 0;
};

// FlashDelay, TimePerFlash, FlashCount and SampleWindow repeat the properties
// of IQVSCDReqd under their own dispatch ids; in C++ the redeclarations are
// the same functions, so one implementation answers both ids.
struct IQVPhosReqd : IQVSCDReqd {
    static constexpr IID iid = makeGuid("{791237ED-5146-4604-899C-CA35E9932702}");
    using Base = IQVSCDReqd;
    virtual HRESULT get_enabled(VariantBool* pVal) = 0;
    virtual HRESULT put_enabled(VariantBool newVal) = 0;
    virtual HRESULT get_FlashDelay(double* pVal) = 0;
    virtual HRESULT put_FlashDelay(double newVal) = 0;
    virtual HRESULT get_TimePerFlash(double* pVal) = 0;
    virtual HRESULT put_TimePerFlash(double newVal) = 0;
    virtual HRESULT get_FlashCount(double* pVal) = 0;
    virtual HRESULT put_FlashCount(double newVal) = 0;
    virtual HRESULT get_SampleWindow(double* pVal) = 0;
    virtual HRESULT put_SampleWindow(double newVal) = 0;
};

struct IQVZRWPMTReqd : IQVSCDReqd {
    static constexpr IID iid = makeGuid("{1510E1BA-7B13-407A-894C-236D59DD014E}");
    using Base = IQVSCDReqd;
    virtual HRESULT get_AcquisitionMode(VariantBool* newVal) = 0;
    virtual HRESULT put_AcquisitionMode(VariantBool newVal) = 0;
    virtual HRESULT get_FrequencyRange(VariantBool* pVal) = 0;
    virtual HRESULT put_FrequencyRange(VariantBool newVal) = 0;
    virtual HRESULT get_DCOffset(double* pVal) = 0;
    virtual HRESULT put_DCOffset(double newVal) = 0;
    virtual HRESULT get_TAFilterFrequency(VariantBool* pVal) = 0;
    virtual HRESULT put_TAFilterFrequency(VariantBool newVal) = 0;
    virtual HRESULT get_OutputFilterFrequency(int16_t* pVal) = 0;
    virtual HRESULT put_OutputFilterFrequency(int16_t newVal) = 0;
    virtual HRESULT get_DiscThresh(int32_t* pVal) = 0;
    virtual HRESULT put_DiscThresh(int32_t newVal) = 0;
    virtual HRESULT get_ConfigurationData(BSTR* pVal) = 0;
    virtual HRESULT put_ConfigurationData(BSTR newVal) = 0;
    virtual HRESULT get_SocketConfigurationData(BSTR* pVal) = 0;
    virtual HRESULT put_SocketConfigurationData(BSTR newVal) = 0;
    virtual HRESULT GetFirstFrequencyRange(int16_t* newToken, BSTR* Description) = 0;
    virtual HRESULT GetNextFrequencyRange(int16_t* newToken, BSTR* Description) = 0;
    virtual HRESULT ReadADCChannel(int16_t numValue, int16_t numChannel, VARIANT* pData) = 0;
    virtual HRESULT SetDSP(IQVSystemReqd* iDSP) = 0;
    virtual HRESULT SetZeroDCOffset() = 0;
    virtual HRESULT Optimize(double* DCOffset, int16_t* pgaGain, VariantBool* flag) = 0;
    virtual HRESULT LastError(double* pVal) = 0;
    virtual HRESULT InitializePMT() = 0;
    virtual HRESULT StartKinetics() = 0;
    virtual HRESULT StopKinetics() = 0;
    virtual HRESULT ReadKineticsDataCount(int16_t* dataCount) = 0;
    virtual HRESULT ReadKineticsData(int16_t dataCount, VARIANT* kineticsData) = 0;
    virtual HRESULT get_SocketBrdScalesOffsets(VARIANT* pVal) = 0;
    virtual HRESULT put_SocketBrdScalesOffsets(VARIANT newVal) = 0;
    virtual HRESULT get_ControllerBrdScalesOffsets(VARIANT* pVal) = 0;
    virtual HRESULT put_ControllerBrdScalesOffsets(VARIANT newVal) = 0;
    virtual HRESULT get_I2CAddress(BSTR* pVal) = 0;
    virtual HRESULT put_I2CAddress(BSTR newVal) = 0;
    virtual HRESULT ConvertDCOffset(int16_t rawVal, double* pVal) = 0;
    virtual HRESULT SaveDiscThresh(int32_t pVal) = 0;
};

struct IQVTCSPCdataReqd : IQVSystemReqd {
    static constexpr IID iid = makeGuid("{741D1929-DD4D-4526-A6C7-44D0FF9AF7EF}");
    using Base = IQVSystemReqd;
    virtual HRESULT get_mode(qvTCSPCMode* pMode) = 0;
    virtual HRESULT put_mode(qvTCSPCMode newVal) = 0;
    virtual HRESULT get_IsReverse(VariantBool* isreversed) = 0;
    virtual HRESULT put_IsReverse(VariantBool newVal) = 0;
    virtual HRESULT get_SubMode(qvTCSPCSubMode* pSubMode) = 0;
    virtual HRESULT put_SubMode(qvTCSPCSubMode newVal) = 0;
    virtual HRESULT get_IsRunning(VariantBool* IsRunning) = 0;
    virtual HRESULT get_LiveTime(double* time) = 0;
    virtual HRESULT put_LiveTime(double newVal) = 0;
    virtual HRESULT get_RunTime(double* time) = 0;
    virtual HRESULT put_RunTime(double newVal) = 0;
    virtual HRESULT get_NbOfSweeps(int32_t* lNbOfSweeps) = 0;
    virtual HRESULT put_NbOfSweeps(int32_t newVal) = 0;
    virtual HRESULT get_IsTCSPCModeSupported(qvTCSPCMode mode, VariantBool* isSupported) = 0;
    virtual HRESULT get_IsCommandImplemented(qvStdCmdSet command, VariantBool* IsImplemented) = 0;
    virtual HRESULT StartAcquire() = 0;
    virtual HRESULT StopAcquire() = 0;
    virtual HRESULT GetData(int32_t iChannelNumber, int32_t* dataout) = 0;
    virtual HRESULT SetData(int32_t iChannelNumber, int32_t datain) = 0;
    virtual HRESULT EraseCard() = 0;
    virtual HRESULT GenerateMCSSyncOutBetweenSweeps(VariantBool bEnabled) = 0;
    virtual HRESULT ControlHardware(qvTCSPCHardwareControlCommand tcspcHardwareControlCommand,
                                    int32_t lInputParameter, int32_t* lReturnParam) = 0;
};

}  // namespace QVSYSTEMLIBLib
