#pragma once
// The monochromator interface and its events.
//
// Methods are in slot order; a property's halves are get_<Name> and
// put_<Name>. The dispatch ids and late binding come from the member tables
// (infoOf<Interface>() in qv_type_library.h).

#include "hardware/QVSystemLib/qv_device_interfaces.h"
#include "hardware/QVSystemLib/qv_enums.h"
#include "hardware/QVSystemLib/qv_interfaces_fwd.h"

namespace QVSYSTEMLIBLib {

struct IQVMonoReqd : IQVSystemReqd {
    static constexpr IID iid = makeGuid("{7963F672-D074-4F67-B15C-AF022065927E}");
    using Base = IQVSystemReqd;
    virtual HRESULT MovetoGrating(double GratingDensity) = 0;
    virtual HRESULT GetCurrentGrating(double* pGratingDensity, VARIANT* pGratings) = 0;
    virtual HRESULT MovetoWavelength(double newWavelength) = 0;
    virtual HRESULT GetCurrentWavelength(double* pWavelength) = 0;
    virtual HRESULT Calibrate(double actualWavelength) = 0;
    virtual HRESULT MovetoSlitWidth(SlitLocation sl, double newWidth) = 0;
    virtual HRESULT GetCurrentSlitWidth(SlitLocation sl, double* pVal) = 0;
    virtual HRESULT CalibrateSlitWidth(SlitLocation slitNumber) = 0;
    virtual HRESULT IsBusy(VariantBool* BusyStatus) = 0;
    virtual HRESULT MovetoMirrorPosition(MirrorLocation MirrorNumber,
                                         MirrorLocation NewMirrorPosition) = 0;
    virtual HRESULT GetCurrentMirrorPosition(MirrorLocation MirrorNumber,
                                             MirrorLocation* pMirrorPostion) = 0;
    virtual HRESULT OpenShutter() = 0;
    virtual HRESULT CloseShutter() = 0;
    virtual HRESULT GetCurrentShutterPosition(OpenOrClose* pShutterPosition) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT get_SlitMotorSpeed(SlitLocation sl, double* pFrequency) = 0;
    virtual HRESULT put_SlitMotorSpeed(SlitLocation sl, double newVal) = 0;
    virtual HRESULT GetGratingMotorSpeeds(double* pFrequencyMin, double* pFrequencyMax,
                                          double* pRampTime) = 0;
    virtual HRESULT SetGratingMotorSpeeds(double FrequencyMin, double FrequencyMax,
                                          double RampTime) = 0;
    virtual HRESULT IsReady(VariantBool* BusyStatus) = 0;
    virtual HRESULT SetQVLoggerProperties(logLevel newLevel, BSTR newFileName, BSTR newFilePath,
                                          int32_t newMaxBackupFiles, int32_t newMaxFileSize) = 0;
    virtual HRESULT IsSubItemInstalled(MonoSubItemType type, VariantBool* installed) = 0;
    virtual HRESULT GetCurrentGratingWithDetails(double* pGratingDensity, VARIANT* pGratings,
                                                 VARIANT* pBlaze, VARIANT* pDescription) = 0;
    virtual HRESULT MovetoTurret(int32_t turretNumberZeroBased) = 0;
    virtual HRESULT GetCurrentTurret(int32_t* turretNumberZeroBased) = 0;
    virtual HRESULT IsTargetWithinLimits(qvMonoMoveType what, double where, VARIANT* withinLimits,
                                         double* minForCurrentGrating, double* maxForCurrentGrating,
                                         VARIANT whichSlit) = 0;
    virtual HRESULT SetShutterToAuto() = 0;
    virtual HRESULT SetMonoToManual(VariantBool fEnabled) = 0;
    virtual HRESULT IsFixedPosition(VariantBool* isMonoFixed) = 0;
    virtual HRESULT GetFixedPosition(double* fixedWavelength) = 0;
    virtual HRESULT put_BacklashEnabled(VariantBool newVal) = 0;
    virtual HRESULT get_BacklashEnabled(VariantBool* enabled) = 0;
    virtual HRESULT put_LateralDetectorId(BSTR newVal) = 0;
    virtual HRESULT get_LateralDetectorId(BSTR* detectorID) = 0;
    virtual HRESULT put_AxialDetectorId(BSTR newVal) = 0;
    virtual HRESULT get_AxialDetectorId(BSTR* detectorID) = 0;
    virtual HRESULT SetActiveLayout(int32_t activeLayoutNum, int32_t turretNumberZeroBased) = 0;
    virtual HRESULT GetActiveLayout(int32_t* activeLayoutNum) = 0;
    virtual HRESULT put_LateralIntermediateDetectorId(BSTR newVal) = 0;
    virtual HRESULT get_LateralIntermediateDetectorId(BSTR* detectorID) = 0;
    virtual HRESULT put_AxialIntermediateDetectorId(BSTR newVal) = 0;
    virtual HRESULT get_AxialIntermediateDetectorId(BSTR* detectorID) = 0;
    virtual HRESULT put_MonoLaserPowerRate(int32_t newVal) = 0;
    virtual HRESULT get_MonoLaserPowerRate(int32_t* laserPower) = 0;
    virtual HRESULT put_MonoLaserEnable(VariantBool newVal) = 0;
    virtual HRESULT get_MonoLaserEnable(VariantBool* enabled) = 0;
    virtual HRESULT GetInterlockLidStatus(VariantBool* enabled) = 0;
    virtual HRESULT GetKeySwitchStatus(VariantBool* enabled) = 0;
    virtual HRESULT GetSystemType(int16_t* pSystemType) = 0;
};

struct _IQVMonoEvents : IDispatch {
    static constexpr IID iid = makeGuid("{EEEFB438-DD9C-4411-BAD2-29A7BF2D0C02}");
    using Base = IDispatch;
    virtual HRESULT Initialized(int32_t status) = 0;
};

}  // namespace QVSYSTEMLIBLib
