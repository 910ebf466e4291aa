#pragma once
// Accessories (indexed and stepper accessories, filter wheels, lasers,
// stages, sample changers, polarisers, titrators, temperature controllers,
// microscopes, stirrers, counting hub, focus mounts, high-voltage supplies),
// light sources and the lifetime DSP and main boards.
//
// Methods are in slot order; a property's halves are get_<Name> and
// put_<Name>. The dispatch ids and late binding come from the member tables
// (infoOf<Interface>() in qv_type_library.h).

#include "hardware/QVSystemLib/qv_device_interfaces.h"
#include "hardware/QVSystemLib/qv_enums.h"
#include "hardware/QVSystemLib/qv_interfaces_fwd.h"

namespace QVSYSTEMLIBLib {

struct IQVAccessoryReqd : IQVSystemReqd {
    static constexpr IID iid = makeGuid("{CE2CF430-F785-416B-B27D-FCE780F7DAAC}");
    using Base = IQVSystemReqd;
    virtual HRESULT get_AccessoryClass(qvAccessoryClass* pVal) = 0;
    virtual HRESULT get_AccessoryType(qvAccessoryType* pVal) = 0;
    virtual HRESULT get_AccessoryBusy(VariantBool* IsBusy) = 0;
    virtual HRESULT get_AccessoryReady(VariantBool* IsReady) = 0;
};

struct IQVAccIndexReqd : IQVAccessoryReqd {
    static constexpr IID iid = makeGuid("{09C9F0D5-C011-4F50-BF05-99801E6F3DD2}");
    using Base = IQVAccessoryReqd;
    virtual HRESULT SetIndexPosition(int32_t newVal, VARIANT devNum) = 0;
    virtual HRESULT GetIndexPosition(int32_t* pVal, VARIANT devNum) = 0;
    virtual HRESULT GetIndexMinPosition(int32_t* pVal, VARIANT devNum) = 0;
    virtual HRESULT GetIndexMaxPosition(int32_t* pVal, VARIANT devNum) = 0;
    virtual HRESULT GetExtendedPositionInfo(int32_t whichPosition, VARIANT* info) = 0;
    virtual HRESULT SetExtendedPositionInfo(int32_t whichPosition, VARIANT info) = 0;
};

struct IQVFilterWheelReqd : IQVAccIndexReqd {
    static constexpr IID iid = makeGuid("{BE039FA4-9BE7-4881-A2A1-2204CFC21B12}");
    using Base = IQVAccIndexReqd;
    virtual HRESULT GetFilterInfo(int32_t index, BSTR* Description, double* min_wl,
                                  double* max_wl) = 0;
    virtual HRESULT SetFilterInfo(int32_t index, BSTR Description, double min_wl,
                                  double max_wl) = 0;
};

struct IQVLaserReqd : IQVAccessoryReqd {
    static constexpr IID iid = makeGuid("{558DC5C7-0702-4CA9-A672-285961F87DB1}");
    using Base = IQVAccessoryReqd;
    virtual HRESULT GetVersion(BSTR* version) = 0;
    virtual HRESULT get_PowerPercentage(int32_t* powerRate) = 0;
    virtual HRESULT put_PowerPercentage(int32_t newVal) = 0;
    virtual HRESULT SetEmissionLightOn(VariantBool isSetOn) = 0;
    virtual HRESULT SetEmissionLightOff(VariantBool isSetOff) = 0;
};

struct IQVAccStepperReqd : IQVAccessoryReqd {
    static constexpr IID iid = makeGuid("{C470C988-2E40-4EB9-8CD5-0B65669E6FF0}");
    using Base = IQVAccessoryReqd;
    virtual HRESULT SetStepperPosition(double newVal, VARIANT devNum) = 0;
    virtual HRESULT GetStepperPosition(double* pVal, VARIANT devNum) = 0;
    virtual HRESULT GetStepperMinPosition(double* pVal, VARIANT devNum) = 0;
    virtual HRESULT GetStepperMaxPosition(double* pVal, VARIANT devNum) = 0;
};

struct IQVLightSourceReqd : IQVSystemReqd {
    static constexpr IID iid = makeGuid("{0DABCD1C-4A57-4E78-AD6B-C28A89CB9E80}");
    using Base = IQVSystemReqd;
    virtual HRESULT GetFirstAvailableLampType(qvLampType* pType, BSTR* pName) = 0;
    virtual HRESULT GetNextAvailableLampType(qvLampType* pType, BSTR* pName) = 0;
    virtual HRESULT GetCurrentLamp(qvLampType* pType, BSTR* pName) = 0;
    virtual HRESULT SetCurrentLamp(qvLampType sourceTypeToken, VARIANT typeIndex) = 0;
    virtual HRESULT SetOperatingFrequency(qvLampType sourceTypeToken, double frequency) = 0;
    virtual HRESULT GetOperatingFrequency(qvLampType sourceTypeToken, double* frequency) = 0;
    virtual HRESULT get_On(VariantBool* pVal) = 0;
    virtual HRESULT put_On(VariantBool newVal) = 0;
    virtual HRESULT get_Auto(VariantBool* pVal) = 0;
    virtual HRESULT SetLampInfo(qvLampType type, BSTR Name, VARIANT typeIndex) = 0;
    virtual HRESULT GetLampInfo(qvLampType type, BSTR* pName, VARIANT typeIndex) = 0;
    virtual HRESULT SetLampSyncDelay(qvLampType type, double delay) = 0;
    virtual HRESULT SetLampSyncInternal(qvLampType type, VariantBool bInternal) = 0;
};

struct IQVXYStageReqd : IQVAccStepperReqd {
    static constexpr IID iid = makeGuid("{78F53AB7-ADAA-456E-A87E-22A1D61B0B1B}");
    using Base = IQVAccStepperReqd;
    virtual HRESULT SetXPosition(double position) = 0;
    virtual HRESULT SetYPosition(double position) = 0;
    virtual HRESULT GetXPosition(double* position) = 0;
    virtual HRESULT GetYPosition(double* position) = 0;
    virtual HRESULT GetMinXPosition(double* position) = 0;
    virtual HRESULT GetMaxXPosition(double* position) = 0;
    virtual HRESULT GetMinYPosition(double* position) = 0;
    virtual HRESULT GetMaxYPosition(double* position) = 0;
    virtual HRESULT GetFirstPlate(BSTR* Name, int32_t* token) = 0;
    virtual HRESULT GetNextPlate(BSTR* Name, int32_t* token) = 0;
    virtual HRESULT GetCurrentPlate(BSTR* Name, int32_t* token) = 0;
    virtual HRESULT SetCurrentPlate(BSTR Name) = 0;
    virtual HRESULT GetCurrentPlateProperty(qvPlateProperty property, VARIANT* value) = 0;
    virtual HRESULT SetPlateInfo(BSTR Description, int32_t Rows, int32_t Columns, double xOrigin,
                                 double yOrigin, double xSize, double ySize, int32_t token) = 0;
    virtual HRESULT SetStageInfo(BSTR Description, int32_t caltype, double stpesperinch,
                                 double homeX, double homeY) = 0;
    virtual HRESULT GetStageInfo(BSTR* Description, int32_t* caltype, double* stepsperinch,
                                 double* homeX, double* homeY) = 0;
    virtual HRESULT GetXPosition_SS(VARIANT* position_ss) = 0;
    virtual HRESULT GetYPosition_SS(VARIANT* position_ss) = 0;
    virtual HRESULT SetXPosition_SS(VARIANT position_ss) = 0;
    virtual HRESULT SetYPosition_SS(VARIANT position_ss) = 0;
    virtual HRESULT SetHomePosition() = 0;
};

struct IQVSampleChangerReqd : IQVAccIndexReqd {
    static constexpr IID iid = makeGuid("{087ACD3F-34C0-4E3A-BE99-1553F6B8E2BC}");
    using Base = IQVAccIndexReqd;
    virtual HRESULT SetDSP(IQVSystemReqd* iDSP) = 0;
    virtual HRESULT GetSampleType(int32_t samplePos, qvSampleIndex* pVal) = 0;
    virtual HRESULT Calibrate() = 0;
};

struct IQVPolarizerReqd : IQVAccIndexReqd {
    static constexpr IID iid = makeGuid("{F48CB3C5-0F72-4046-A5A0-5E28474DB94A}");
    using Base = IQVAccIndexReqd;
    virtual HRESULT Enable(VARIANT devNum, VARIANT forceEnable) = 0;
    virtual HRESULT Disable(VARIANT devNum) = 0;
    virtual HRESULT DefinePosition(double newVal, VARIANT devNum) = 0;
    virtual HRESULT SetPosition(double newVal, VARIANT devNum) = 0;
    virtual HRESULT GetPosition(double* pVal, VARIANT devNum) = 0;
    virtual HRESULT IsDisabled(VariantBool* pVal) = 0;
    virtual HRESULT Calibrate(double actualPosition) = 0;
    virtual HRESULT SetDSP(IQVSystemReqd* iDSP) = 0;
    virtual HRESULT SetCurrentSubindex(int32_t subIndex) = 0;
    virtual HRESULT GetPolarizerPosition(qvPolCommand* pVal) = 0;
};

struct IQVTitratorReqd : IQVAccessoryReqd {
    static constexpr IID iid = makeGuid("{A43929D5-3114-4E3A-819E-C88963E14C82}");
    using Base = IQVAccessoryReqd;
    virtual HRESULT Pickup(int32_t syringeNum, double amount) = 0;
    virtual HRESULT Dispense(int32_t syringeNum, double amount) = 0;
    virtual HRESULT ConnectToReservoir(int32_t valveNum) = 0;
    virtual HRESULT ConnectToSample(int32_t valveNum) = 0;
    virtual HRESULT SetSpeed(int32_t syringeNum, int32_t speed) = 0;
    virtual HRESULT SetSyringeResolution(int32_t syringeNum, int32_t resolution) = 0;
    virtual HRESULT GetSyringePosition(int32_t syringeNum, double* position) = 0;
    virtual HRESULT GetSyringeCapacity(int32_t syringeNum, double* capacity) = 0;
    virtual HRESULT GetStatus(int32_t* status) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Resume() = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Fill(int32_t line) = 0;
    virtual HRESULT PickupFromSample(int32_t line, double amount) = 0;
    virtual HRESULT DispenseToSample(int32_t line, double amount, VariantBool smartRefill) = 0;
    virtual HRESULT PickupFromReservoir(int32_t line, double amount) = 0;
    virtual HRESULT DispenseToReservoir(int32_t line, double amount) = 0;
    virtual HRESULT CV(double amount) = 0;
    virtual HRESULT Mix(double amount, int32_t cycles, double delay) = 0;
    virtual HRESULT GetSyringeUnits(int32_t syringeNum, int32_t* Units) = 0;
    virtual HRESULT SetSyringeSpeed(int32_t syringeNum, int32_t speed) = 0;
    virtual HRESULT SetCapacity(int32_t syringeNum, double capacity) = 0;
    virtual HRESULT SetLabel(int32_t syringeNum, BSTR Label) = 0;
    virtual HRESULT SetUnits(int32_t syringeNum, qvUnits syrUnits) = 0;
};

struct IQVTemperatureControllerReqd : IQVAccessoryReqd {
    static constexpr IID iid = makeGuid("{F9412F3B-7EA9-42C4-988A-B13AC60179FF}");
    using Base = IQVAccessoryReqd;
    virtual HRESULT GetCurrentTemperature(double* actualTemperature, int32_t sensor) = 0;
    virtual HRESULT SetActiveSensor(int32_t sensor) = 0;
    virtual HRESULT get_enabled(VariantBool* isEnabled) = 0;
    virtual HRESULT put_enabled(VariantBool newVal) = 0;
    virtual HRESULT get_SetPoint(double* targetTemp) = 0;
    virtual HRESULT put_SetPoint(double newVal) = 0;
    virtual HRESULT get_TemperatureLimitHi(double* maxtemp) = 0;
    virtual HRESULT put_TemperatureLimitHi(double newVal) = 0;
    virtual HRESULT get_TemperatureLimitLo(double* minTemp) = 0;
    virtual HRESULT put_TemperatureLimitLo(double newVal) = 0;
    virtual HRESULT GetFirstTableSetPoint(double* SetPoint, double* tolerance, double* eq_time) = 0;
    virtual HRESULT GetNextTableSetPoint(double* SetPoint, double* tolerance, double* eq_time,
                                         VariantBool* more) = 0;
    virtual HRESULT ClearTemperatureTable() = 0;
    virtual HRESULT AddSetPointToTable(double SetPoint, double tolerance, double eq_time) = 0;
    virtual HRESULT WaitForTemp(VariantBool bShowUI) = 0;
    virtual HRESULT putDefaultSetPoint(double SetPoint, double tolerance, double eq_time) = 0;
    virtual HRESULT getDefaultSetPoint(double* SetPoint, double* tolerance, double* eq_time) = 0;
    virtual HRESULT isTemperatureValid(VariantBool* isValid) = 0;
    virtual HRESULT get_TemperatureStatus(int32_t* status) = 0;
    virtual HRESULT put_TemperatureStatus(int32_t newVal) = 0;
    virtual HRESULT put_tolerance(double newVal) = 0;
    virtual HRESULT get_tolerance(double* pValTolerance) = 0;
    virtual HRESULT put_EqTime(double newVal) = 0;
    virtual HRESULT get_EqTime(double* pValEqtime) = 0;
    virtual HRESULT get_Circulate(VariantBool* isCirculating) = 0;
    virtual HRESULT put_Circulate(VariantBool newVal) = 0;
    virtual HRESULT GetActiveSensor(int32_t* sensor) = 0;
    virtual HRESULT get_RestingTemperature(double* restingtemp) = 0;
    virtual HRESULT put_RestingTemperature(double restingtemp) = 0;
};

struct IQVMicroscopeReqd : IQVAccessoryReqd {
    static constexpr IID iid = makeGuid("{E56A6CBD-1D3A-4FB4-8BCC-83C9D1E3F453}");
    using Base = IQVAccessoryReqd;
    virtual HRESULT StageMove(double xInMM, double yInMM, double zInMM) = 0;
    virtual HRESULT StageRead(double* xInMM, double* yInMM, double* zInMM) = 0;
    virtual HRESULT StageMoveX(double positionInMM) = 0;
    virtual HRESULT StageMoveY(double positionInMM) = 0;
    virtual HRESULT StageMoveZ(double positionInMM) = 0;
    virtual HRESULT get_StageJoystickEnabled(VariantBool* isEnabled) = 0;
    virtual HRESULT put_StageJoystickEnabled(VariantBool newVal) = 0;
    virtual HRESULT get_StageXAxisDirection(int16_t* positive) = 0;
    virtual HRESULT put_StageXAxisDirection(int16_t newVal) = 0;
    virtual HRESULT get_StageCOMPort(int32_t* port) = 0;
    virtual HRESULT put_StageCOMPort(int32_t newVal) = 0;
    virtual HRESULT CameraCaptureStillPicture(VARIANT* image) = 0;
    virtual HRESULT get_CameraName(BSTR* Name) = 0;
    virtual HRESULT put_CameraName(BSTR newVal) = 0;
    virtual HRESULT get_CameraLiveMode(VariantBool* isLive) = 0;
    virtual HRESULT put_CameraLiveMode(VariantBool newVal) = 0;
    virtual HRESULT get_CameraContrast(int32_t* contrastValue) = 0;
    virtual HRESULT put_CameraContrast(int32_t newVal) = 0;
    virtual HRESULT get_CameraBrightness(int32_t* brightnessValue) = 0;
    virtual HRESULT put_CameraBrightness(int32_t newVal) = 0;
    virtual HRESULT get_CameraGain(int32_t* gainValue) = 0;
    virtual HRESULT put_CameraGain(int32_t newVal) = 0;
    virtual HRESULT get_CameraImageVisible(VariantBool* isVisible) = 0;
    virtual HRESULT put_CameraImageVisible(VariantBool newVal) = 0;
    virtual HRESULT get_CameraImageWidth(int32_t* width) = 0;
    virtual HRESULT put_CameraImageWidth(int32_t newVal) = 0;
    virtual HRESULT get_CameraImageHeight(int32_t* height) = 0;
    virtual HRESULT put_CameraImageHeight(int32_t newVal) = 0;
    virtual HRESULT get_Objective(int32_t* obj) = 0;
    virtual HRESULT put_Objective(int32_t newVal) = 0;
    virtual HRESULT get_CalibrationObjective(int32_t* cal) = 0;
    virtual HRESULT put_CalibrationObjective(int32_t newVal) = 0;
    virtual HRESULT get_PinholeDiameter(double* Val) = 0;
    virtual HRESULT put_PinholeDiameter(double newVal) = 0;
    virtual HRESULT get_AnchorPicture(VARIANT* Val) = 0;
    virtual HRESULT put_AnchorPicture(VARIANT newVal) = 0;
    virtual HRESULT get_CalibrationFactor(double* Val) = 0;
    virtual HRESULT put_CalibrationFactor(double newVal) = 0;
    virtual HRESULT get_RotationAngle(double* Val) = 0;
    virtual HRESULT put_RotationAngle(double newVal) = 0;
    virtual HRESULT get_PinholeCalibrationFactor(double* Val) = 0;
    virtual HRESULT put_PinholeCalibrationFactor(double newVal) = 0;
    virtual HRESULT MoveToTargetPosition(double xPositionInPixels, double yPositionInPixels) = 0;
    virtual HRESULT SetupSinglePoint(int32_t* selectedXPixel, int32_t* selectedYPixel,
                                     int32_t* selectedZPixel) = 0;
    virtual HRESULT SetupMapping(VARIANT* xData, VARIANT* yData, VARIANT* zData,
                                 int32_t* numPoints) = 0;
    virtual HRESULT get_StageYAxisDirection(int16_t* positive) = 0;
    virtual HRESULT put_StageYAxisDirection(int16_t newVal) = 0;
    virtual HRESULT StageCalibrateX(double positionInMM) = 0;
    virtual HRESULT StageCalibrateY(double positionInMM) = 0;
    virtual HRESULT StageCalibrateZ(double positionInMM) = 0;
    virtual HRESULT StageMoveRelative(double xInMM, double yInMM, double zInMM) = 0;
    virtual HRESULT CameraPropertiesDialog() = 0;
    virtual HRESULT CalibrateDialog(VariantBool* exit_statez) = 0;
    virtual HRESULT ShowAnchorDialog(int32_t mode) = 0;
    virtual HRESULT ShowStageControlDialog(int32_t mode) = 0;
    virtual HRESULT CameraCaptureToFile(BSTR* fullFileName) = 0;
    virtual HRESULT get_ScaleFactor(double* Val) = 0;
    virtual HRESULT put_ScaleFactor(double newVal) = 0;
    virtual HRESULT get_CameraScaleFactor(double* Val) = 0;
    virtual HRESULT put_CameraScaleFactor(double newVal) = 0;
    virtual HRESULT Display2DMap(BSTR Text, VariantBool Modal, BSTR spath, VARIANT* param1,
                                 VARIANT* param2, VARIANT* param3, VARIANT* param4,
                                 VARIANT* sParamList, VARIANT* ix, VARIANT* iy, float ipinholediam,
                                 int16_t iPointCount, float photoscale2, float scalingfactor,
                                 int16_t camerawidth, int16_t cameraheight, VARIANT Objective,
                                 VARIANT CalObjective, VARIANT CalPinhole) = 0;
    virtual HRESULT get_PinholeX(int32_t* xval) = 0;
    virtual HRESULT put_PinholeX(int32_t newVal) = 0;
    virtual HRESULT get_PinholeY(int32_t* yval) = 0;
    virtual HRESULT put_PinholeY(int32_t newVal) = 0;
    virtual HRESULT get_StageBaudRate(int32_t* baudRate) = 0;
    virtual HRESULT put_StageBaudRate(int32_t newVal) = 0;
    virtual HRESULT SetTimePerPoint(double timePerPoint) = 0;
};

struct IQVStirrerReqd : IQVAccessoryReqd {
    static constexpr IID iid = makeGuid("{C2928100-1CE5-4BFB-9DFD-C3227BBEEC0B}");
    using Base = IQVAccessoryReqd;
    virtual HRESULT get_StirrerDirection(VariantBool* fClockwise) = 0;
    virtual HRESULT get_StirrerSpeed(int16_t* iSpeed) = 0;
    virtual HRESULT get_IsStirrerRunning(int16_t iStirrerNumber, VariantBool* fIsRunning) = 0;
    virtual HRESULT put_StirrerDirection(VariantBool newVal) = 0;
    virtual HRESULT put_StirrerSpeed(int16_t newVal) = 0;
    virtual HRESULT GetStirrerConfig(int16_t* iConfig) = 0;
    virtual HRESULT StartAllStirrers() = 0;
    virtual HRESULT StopAllStirrers() = 0;
    virtual HRESULT StartOneStirrer(int16_t iStirrerNumber) = 0;
    virtual HRESULT StopOneStirrer(int16_t iStirrerNumber) = 0;
};

struct IQVTCSPCReqd : IQVAccessoryReqd {
    static constexpr IID iid = makeGuid("{344D8662-1D97-49EA-9982-2C709D0A07B7}");
    using Base = IQVAccessoryReqd;
    virtual HRESULT get_BiasAmpOn(VariantBool* fBiasAmpOn) = 0;
    virtual HRESULT get_NsDelay(int16_t* idelay) = 0;
    virtual HRESULT get_TACrange(qvHubTACRange* itacrange) = 0;
    virtual HRESULT get_TACmultiplier(qvHubTACMul* itacmultiplier) = 0;
    virtual HRESULT put_BiasAmpOn(VariantBool newVal) = 0;
    virtual HRESULT put_NsDelay(int16_t newVal) = 0;
    virtual HRESULT put_TACrange(qvHubTACRange newVal) = 0;
    virtual HRESULT put_TACmultiplier(qvHubTACMul newVal) = 0;
    virtual HRESULT DisplayStatusMessage(BSTR sMessage) = 0;
    virtual HRESULT EnableMonoPort(int16_t iMonoType, VariantBool fEnabled) = 0;
    virtual HRESULT GetSampleTemperature(double* dTemp) = 0;
    virtual HRESULT ZPD_GetDefault(uint8_t bPot, uint8_t* bValue) = 0;
    virtual HRESULT ZPD_GetWCR(uint8_t bPot, uint8_t* bValue) = 0;
    virtual HRESULT ZPD_SetWCR(uint8_t bPot, uint8_t bValue, VariantBool* fSuccess) = 0;
    virtual HRESULT ZPD_Program(uint8_t bPot) = 0;
    virtual HRESULT ZP03_GetDefault(uint8_t bPot, uint8_t* bValue) = 0;
    virtual HRESULT ZP03_GetWCR(uint8_t bPot, uint8_t* bValue) = 0;
    virtual HRESULT ZP03_SetWCR(uint8_t bPot, uint8_t bValue, VariantBool* fSuccess) = 0;
    virtual HRESULT ZP03_Program(uint8_t bPot) = 0;
};

struct IQVFocusMountReqd : IQVAccIndexReqd {
    static constexpr IID iid = makeGuid("{87C830F9-22AA-440D-AC66-5BDA5A606B1C}");
    using Base = IQVAccIndexReqd;
    virtual HRESULT Calibrate() = 0;
};

struct IQVHVControllerReqd : IQVAccessoryReqd {
    static constexpr IID iid = makeGuid("{295DA3C7-D66F-4F3D-B693-D00269B6ADD9}");
    using Base = IQVAccessoryReqd;
    virtual HRESULT get_POLARITY(VariantBool* fpolarity) = 0;
    virtual HRESULT get_HV(VariantBool* fHVon) = 0;
    virtual HRESULT put_HV(VariantBool newVal) = 0;
    virtual HRESULT get_ILOCK(VariantBool* fILOCK) = 0;
    virtual HRESULT get_V_LIMIT(int16_t* iVlimit) = 0;
    virtual HRESULT put_V_LIMIT(int16_t newVal) = 0;
    virtual HRESULT get_V_PROG(int16_t* iVprog) = 0;
    virtual HRESULT put_V_PROG(int16_t newVal) = 0;
};

struct IQVZRWDSPReqd : IQVSystemReqd {
    static constexpr IID iid = makeGuid("{F8B6C5A2-DCEC-4607-A033-CA5F12977658}");
    using Base = IQVSystemReqd;
    virtual HRESULT PADSetProgram(BSTR program) = 0;
    virtual HRESULT PADGetProgram(BSTR* program) = 0;
    virtual HRESULT PADEnableChannel(int32_t index, VariantBool enabled) = 0;
    virtual HRESULT PADIsChannelEnabled(int32_t index, VariantBool* enabled) = 0;
    virtual HRESULT PADReset() = 0;
    virtual HRESULT PADStartAcquisition(int32_t enumAcqType, int32_t lAmount,
                                        int32_t lFrameSize) = 0;
    virtual HRESULT PADAcquisitionBusy(int32_t channel, VariantBool* IsBusy) = 0;
    virtual HRESULT PADGetData(int32_t enumDataType, int32_t channel, VARIANT* data,
                               int32_t* Payload) = 0;
    virtual HRESULT put_PADDataSampleCount(int32_t newVal) = 0;
    virtual HRESULT get_PADDataSampleCount(int32_t* pValue) = 0;
    virtual HRESULT PADInitialize(int32_t bForceInit, int32_t bEmulate) = 0;
    virtual HRESULT PADIsInitialized(VariantBool* isInitialized) = 0;
    virtual HRESULT PADGetChannelCount(int32_t* pValue) = 0;
    virtual HRESULT PADStopAcquisition() = 0;
    virtual HRESULT put_LifetimeProperty(qvZRWProperty zrwProperty, VARIANT newVal) = 0;
    virtual HRESULT get_LifetimeProperty(qvZRWProperty zrwProperty, VARIANT* pVal) = 0;
    virtual HRESULT SetSampleChanger(IQVSystemReqd* iSampleChanger) = 0;
    virtual HRESULT SetPolarizer(IQVSystemReqd* iPolarizer, qvPolarizerType polType) = 0;
    virtual HRESULT GetSampleChanger(IQVSystemReqd** iSampleChanger) = 0;
    virtual HRESULT GetPolarizer(qvPolarizerType polType, IQVSystemReqd** iPolarizer) = 0;
};

struct IQVZRWMBoardReqd : IQVSystemReqd {
    static constexpr IID iid = makeGuid("{F9C10665-B9A6-48AA-9FB8-DD4003AB77E0}");
    using Base = IQVSystemReqd;
    virtual HRESULT get_ConfigData(BSTR* pVal) = 0;
    virtual HRESULT put_ConfigData(BSTR newVal) = 0;
    virtual HRESULT get_frequency(int32_t channelNum, double* pVal) = 0;
    virtual HRESULT put_frequency(int32_t channelNum, double newVal) = 0;
    virtual HRESULT get_PhaseOffset(int32_t channelNum, double* pVal) = 0;
    virtual HRESULT put_PhaseOffset(int32_t channelNum, double newVal) = 0;
    virtual HRESULT get_ScaleFactor(int32_t channelNum, double* pVal) = 0;
    virtual HRESULT put_ScaleFactor(int32_t channelNum, double newVal) = 0;
    virtual HRESULT get_ClockMultiplier(int32_t channelNum, uint8_t* pVal) = 0;
    virtual HRESULT put_ClockMultiplier(int32_t channelNum, uint8_t newVal) = 0;
    virtual HRESULT get_FilterState(int32_t channelNum, double* pVal) = 0;
    virtual HRESULT put_FilterState(int32_t channelNum, double newVal) = 0;
    virtual HRESULT get_Register(int32_t channelNum, uint8_t* pVal) = 0;
    virtual HRESULT put_Register(int32_t channelNum, uint8_t newVal) = 0;
    virtual HRESULT get_AcqMode(VariantBool* pVal) = 0;
    virtual HRESULT put_AcqMode(VariantBool newVal) = 0;
    virtual HRESULT AcquisitionBusy(VariantBool* busy) = 0;
    virtual HRESULT ReadAvSynths(VariantBool isSource, int16_t* numChannel) = 0;
    virtual HRESULT Initiate() = 0;
    virtual HRESULT SynthInitialize() = 0;
    virtual HRESULT SetAllFreqs(int16_t nGroupToken, VariantBool isSetHW) = 0;
    virtual HRESULT get_FrequencyRange(int16_t* pVal) = 0;
    virtual HRESULT put_FrequencyRange(int16_t newVal) = 0;
    virtual HRESULT GetFirstSet(int16_t resolution, int16_t modGain, double* minVal,
                                double* maxVal) = 0;
    virtual HRESULT GetNextSet(int16_t resolution, int16_t modGain, double* minVal,
                               double* maxVal) = 0;
    virtual HRESULT ReadAvFreqs(int16_t* numFreqs) = 0;
    virtual HRESULT GetNumGroups(int16_t* numGroups) = 0;
    virtual HRESULT SetAllGroups(double minVal, double maxVal, int16_t resolution,
                                 int16_t modGain) = 0;
    virtual HRESULT GetFreqSet(double* minFreqVal, double* maxFreqVal, int16_t* totalNumFreqs) = 0;
    virtual HRESULT GetTotalNumFreqs(int16_t* totalNumFreqs) = 0;
    virtual HRESULT IsMLEDPresent(VariantBool* busy) = 0;
    virtual HRESULT InitializeMLED(VariantBool* busy) = 0;
    virtual HRESULT get_MLED_Config(VARIANT* newVal) = 0;
    virtual HRESULT put_MLED_Config(VARIANT newVal) = 0;
    virtual HRESULT get_MLED_BiasPowerState(int16_t* newVal) = 0;
    virtual HRESULT put_MLED_BiasPowerState(int16_t newVal) = 0;
    virtual HRESULT get_MLED_BiasValue(int16_t* newVal) = 0;
    virtual HRESULT put_MLED_BiasValue(int16_t newVal) = 0;
    virtual HRESULT get_MLED_RFPowerState(int16_t* newVal) = 0;
    virtual HRESULT put_MLED_RFPowerState(int16_t newVal) = 0;
    virtual HRESULT get_I2CData(int32_t address, int32_t count, VARIANT* newVal) = 0;
    virtual HRESULT put_I2CData(int32_t address, int32_t count, VARIANT newVal) = 0;
    virtual HRESULT ReadMLED_ADC(int16_t numChannel, double* newVal) = 0;
    virtual HRESULT get_MLED_DiodeCurrent(double* newVal) = 0;
    virtual HRESULT put_MLED_DiodeCurrent(double newVal) = 0;
    virtual HRESULT get_MLED_DiodeVoltage(double* newVal) = 0;
    virtual HRESULT put_MLED_DiodeVoltage(double newVal) = 0;
    virtual HRESULT get_MLED_Supply33(double* newVal) = 0;
    virtual HRESULT put_MLED_Supply33(double newVal) = 0;
    virtual HRESULT get_MLED_RFPower(double* newVal) = 0;
    virtual HRESULT put_MLED_RFPower(double newVal) = 0;
    virtual HRESULT get_MLED_Supply12(double* newVal) = 0;
    virtual HRESULT put_MLED_Supply12(double newVal) = 0;
    virtual HRESULT get_MLED_TemperatureSensor(double* newVal) = 0;
    virtual HRESULT put_MLED_TemperatureSensor(double newVal) = 0;
    virtual HRESULT ReadGroupPGAGain(int16_t* pgaGain) = 0;
    virtual HRESULT get_EmFrequency(int32_t channelNum, double* pVal) = 0;
    virtual HRESULT put_EmFrequency(int32_t channelNum, double newVal) = 0;
    virtual HRESULT get_EmScaleFactor(int32_t channelNum, double* pVal) = 0;
    virtual HRESULT put_EmScaleFactor(int32_t channelNum, double newVal) = 0;
    virtual HRESULT GetCurrentGroupNumber(int16_t* currentGroupNumber) = 0;
    virtual HRESULT get_EnableHWTrigger(int16_t* pVal) = 0;
    virtual HRESULT put_EnableHWTrigger(int16_t newVal) = 0;
    virtual HRESULT SetStartExpMethod(int16_t pVal) = 0;
    virtual HRESULT SWTriggerAcq(int16_t pVal) = 0;
    virtual HRESULT SetDBScaleFactorForChannel(double newVal, int16_t channelNum) = 0;
    virtual HRESULT CreateFreqsSet(int32_t numFreq, int32_t groupNums, double startFreq,
                                   double endFreq) = 0;
    virtual HRESULT GetBrdType(int16_t* pVal) = 0;
    virtual HRESULT CreateGroupFreqsSet(int32_t numFreq, int32_t groupNumber) = 0;
    virtual HRESULT get_EmPhaseOffset(int32_t channelNum, double* pVal) = 0;
    virtual HRESULT put_EmPhaseOffset(int32_t channelNum, double newVal) = 0;
    virtual HRESULT get_EmFilterState(int32_t channelNum, int16_t* pVal) = 0;
    virtual HRESULT put_EmFilterState(int32_t channelNum, int16_t newVal) = 0;
    virtual HRESULT get_EmClockMult(int32_t channelNum, uint8_t* pVal) = 0;
    virtual HRESULT put_EmClockMult(int32_t channelNum, uint8_t newVal) = 0;
    virtual HRESULT SaveZRWDB() = 0;
    virtual HRESULT ReadMinMaxLTRange(double* minLTRange, double* maxLTRange) = 0;
};

}  // namespace QVSYSTEMLIBLib
