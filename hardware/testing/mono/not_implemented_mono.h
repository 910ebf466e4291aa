/*
 * Gives each monochromator call a body, so that a test double has to override only the few calls
 * its test depends on. The bodies leave their arguments unnamed, touch none of them and return a
 * failing HRESULT at once. StandInMono builds on this class and replaces a handful of calls with
 * real answers; a monochromator call it leaves alone ends here. Calls such as Save and
 * get_DeviceClass, which it also overrides, are not declared here and come from the base classes.
 */
#pragma once
// Every operation of the monochromator interface answering E_NOTIMPL, for
// stand-in devices that fill in only what a controller calls.

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/testing/not_implemented_system.h"
#include "platform/com/dispatch.h"

namespace kestrola::hw::testing {

using namespace QVSYSTEMLIBLib;

// Holds no state of its own, so a derived class can override any subset without calling back into
// this one. The override keyword ties each body to a virtual in the bases: if a signature there
// changes, the build stops here instead of leaving an unrelated second method behind.
class NotImplementedMono : public NotImplementedDispatch<NotImplementedSystem<IQVMonoReqd>> {
public:
    HRESULT MovetoGrating(double) override { return E_NOTIMPL; }
    // Out-pointers stay unwritten here and in the other getters, so a caller has to check the
    // HRESULT before it reads the result.
    HRESULT GetCurrentGrating(double*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT MovetoWavelength(double) override { return E_NOTIMPL; }
    HRESULT GetCurrentWavelength(double*) override { return E_NOTIMPL; }
    HRESULT Calibrate(double) override { return E_NOTIMPL; }
    HRESULT MovetoSlitWidth(SlitLocation, double) override { return E_NOTIMPL; }
    HRESULT GetCurrentSlitWidth(SlitLocation, double*) override { return E_NOTIMPL; }
    HRESULT CalibrateSlitWidth(SlitLocation) override { return E_NOTIMPL; }
    // This is a failure, not an answer of idle. A wait loop that looks only at the flag would be
    // reading its own starting value.
    HRESULT IsBusy(VariantBool*) override { return E_NOTIMPL; }
    HRESULT MovetoMirrorPosition(MirrorLocation, MirrorLocation) override { return E_NOTIMPL; }
    HRESULT GetCurrentMirrorPosition(MirrorLocation, MirrorLocation*) override { return E_NOTIMPL; }
    HRESULT OpenShutter() override { return E_NOTIMPL; }
    HRESULT CloseShutter() override { return E_NOTIMPL; }
    HRESULT GetCurrentShutterPosition(OpenOrClose*) override { return E_NOTIMPL; }
    HRESULT Stop() override { return E_NOTIMPL; }
    HRESULT get_SlitMotorSpeed(SlitLocation, double*) override { return E_NOTIMPL; }
    HRESULT put_SlitMotorSpeed(SlitLocation, double) override { return E_NOTIMPL; }
    HRESULT GetGratingMotorSpeeds(double*, double*, double*) override { return E_NOTIMPL; }
    HRESULT SetGratingMotorSpeeds(double, double, double) override { return E_NOTIMPL; }
    HRESULT IsReady(VariantBool*) override { return E_NOTIMPL; }
    HRESULT SetQVLoggerProperties(logLevel, BSTR, BSTR, int32_t, int32_t) override {
        return E_NOTIMPL;
    }
    HRESULT IsSubItemInstalled(MonoSubItemType, VariantBool*) override { return E_NOTIMPL; }
    HRESULT GetCurrentGratingWithDetails(double*, VARIANT*, VARIANT*, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT MovetoTurret(int32_t) override { return E_NOTIMPL; }
    HRESULT GetCurrentTurret(int32_t*) override { return E_NOTIMPL; }
    // Neither the verdict nor the limits are written; the failure does not mean that the target is
    // out of range.
    HRESULT IsTargetWithinLimits(qvMonoMoveType, double, VARIANT*, double*, double*,
                                 VARIANT) override {
        return E_NOTIMPL;
    }
    HRESULT SetShutterToAuto() override { return E_NOTIMPL; }
    HRESULT SetMonoToManual(VariantBool) override { return E_NOTIMPL; }
    HRESULT IsFixedPosition(VariantBool*) override { return E_NOTIMPL; }
    HRESULT GetFixedPosition(double*) override { return E_NOTIMPL; }
    HRESULT put_BacklashEnabled(VariantBool) override { return E_NOTIMPL; }
    HRESULT get_BacklashEnabled(VariantBool*) override { return E_NOTIMPL; }
    HRESULT put_LateralDetectorId(BSTR) override { return E_NOTIMPL; }
    HRESULT get_LateralDetectorId(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_AxialDetectorId(BSTR) override { return E_NOTIMPL; }
    HRESULT get_AxialDetectorId(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetActiveLayout(int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT GetActiveLayout(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_LateralIntermediateDetectorId(BSTR) override { return E_NOTIMPL; }
    HRESULT get_LateralIntermediateDetectorId(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_AxialIntermediateDetectorId(BSTR) override { return E_NOTIMPL; }
    HRESULT get_AxialIntermediateDetectorId(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_MonoLaserPowerRate(int32_t) override { return E_NOTIMPL; }
    HRESULT get_MonoLaserPowerRate(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_MonoLaserEnable(VariantBool) override { return E_NOTIMPL; }
    HRESULT get_MonoLaserEnable(VariantBool*) override { return E_NOTIMPL; }
    HRESULT GetInterlockLidStatus(VariantBool*) override { return E_NOTIMPL; }
    HRESULT GetKeySwitchStatus(VariantBool*) override { return E_NOTIMPL; }
    HRESULT GetSystemType(int16_t*) override { return E_NOTIMPL; }
};

}  // namespace kestrola::hw::testing
