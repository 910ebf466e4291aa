#pragma once
// CMonochromator, the class QVMono.Monochromator: the public face of the
// monochromator component. It owns one driver (CMonoWork, or the emulated
// CMonoWorkEmulate once a client initialises with emulate = VT_BOOL true),
// forwards every method to it and turns the driver's raised errors into
// HRESULTs with COM error information under its own method name
// ("CMonochromator::MovetoWavelength").
//
// Rules of the boundary: no exception leaves a method; texts cross as BSTR
// and what comes back through an out parameter is the caller's to free.
// Threads: any thread may call; one recursive lock per object serialises
// the callers (the double monochromator's forwarding re-enters it), and the
// driver's events reach the clients on the thread that created the object,
// through its hidden event window ("Mono Event Monitor"), with no lock
// held. A client ends its use with CloseCommunications or Uninitialize: the
// driver keeps a reference to the object until then. After Uninitialize the
// object keeps no driver and answers E_POINTER.

#include <memory>
#include <mutex>
#include <string>

#include "hardware/QVMono/mono_work.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "hardware/devicebase/qv_device_object.h"
#include "hardware/devicebase/qv_event_window.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"

namespace QVMONOLib {

using namespace QVSYSTEMLIBLib;
using kestrola::com::BSTR;
using kestrola::com::VARIANT;
using kestrola::com::VariantBool;

inline constexpr kestrola::com::CLSID CLSID_Monochromator =
    makeGuid("{BFF968D4-7B20-4D16-BD3A-BDEFEB0863A4}");
inline constexpr kestrola::com::GUID LIBID_QVMONOLib =
    makeGuid("{D7E942DC-3716-4BC1-8DA2-08D273BDC501}");

class CMonochromator final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<IQVMonoReqd, CMonochromator>,
          kestrola::com::SupportErrorInfoImpl<IQVMonoReqd::iid, IQVExperimentRequired::iid>,
          kestrola::com::IConnectionPointContainer,
          kestrola::com::DispatchImpl<IQVExperimentRequired,
                                      kestrola::devicebase::LibraryDispatch<IQVExperimentRequired>>,
          kestrola::com::DispatchImpl<IQVRT, kestrola::devicebase::LibraryDispatch<IQVRT>>> {
public:
    CMonochromator();

    static const kestrola::com::InterfaceInfo& dispatchInfo() { return infoOf<IQVMonoReqd>(); }
    // ProgIDs "QVMono.Monochromator.1" and "QVMono.Monochromator", threading
    // model "Both", the component's type library.
    static const kestrola::com::ClassRegistration& registration();
    // The component's type library "QVMono 1.0 Type Library" with its one
    // class, Monochromator.
    static const kestrola::com::TypeLibraryInfo& library();

    // The driver, for tests; null after Uninitialize.
    CMonoWork* Driver() const { return m_driver.get(); }
    CQVErrHandler* ErrorHandler() const { return m_errHandler.get(); }
    HRESULT LastError() const { return m_lastError; }
    // DISP_E_EXCEPTION when the driver or the error handler could not be
    // made: the class object then hands out no object.
    HRESULT CreationResult() const { return m_creationResult; }

    // IQVDeviceReqd and IQVSystemReqd
    QV_SYSTEM_REQD_METHODS
    // IQVMonoReqd
    HRESULT MovetoGrating(double GratingDensity) override;
    HRESULT GetCurrentGrating(double* pGratingDensity, VARIANT* pGratings) override;
    HRESULT MovetoWavelength(double newWavelength) override;
    HRESULT GetCurrentWavelength(double* pWavelength) override;
    HRESULT Calibrate(double actualWavelength) override;
    HRESULT MovetoSlitWidth(SlitLocation sl, double newWidth) override;
    HRESULT GetCurrentSlitWidth(SlitLocation sl, double* pVal) override;
    HRESULT CalibrateSlitWidth(SlitLocation slitNumber) override;
    HRESULT IsBusy(VariantBool* BusyStatus) override;
    HRESULT MovetoMirrorPosition(MirrorLocation MirrorNumber, MirrorLocation NewMirrorPosition) override;
    HRESULT GetCurrentMirrorPosition(MirrorLocation MirrorNumber, MirrorLocation* pMirrorPostion) override;
    HRESULT OpenShutter() override;
    HRESULT CloseShutter() override;
    HRESULT GetCurrentShutterPosition(OpenOrClose* pShutterPosition) override;
    HRESULT Stop() override;
    HRESULT get_SlitMotorSpeed(SlitLocation sl, double* pFrequency) override;
    HRESULT put_SlitMotorSpeed(SlitLocation sl, double newVal) override;
    HRESULT GetGratingMotorSpeeds(double* pFrequencyMin, double* pFrequencyMax, double* pRampTime) override;
    HRESULT SetGratingMotorSpeeds(double FrequencyMin, double FrequencyMax, double RampTime) override;
    HRESULT IsReady(VariantBool* BusyStatus) override;
    HRESULT SetQVLoggerProperties(logLevel newLevel, BSTR newFileName, BSTR newFilePath, int32_t newMaxBackupFiles, int32_t newMaxFileSize) override;
    HRESULT IsSubItemInstalled(MonoSubItemType type, VariantBool* installed) override;
    HRESULT GetCurrentGratingWithDetails(double* pGratingDensity, VARIANT* pGratings, VARIANT* pBlaze, VARIANT* pDescription) override;
    HRESULT MovetoTurret(int32_t turretNumberZeroBased) override;
    HRESULT GetCurrentTurret(int32_t* turretNumberZeroBased) override;
    HRESULT IsTargetWithinLimits(qvMonoMoveType what, double where, VARIANT* withinLimits, double* minForCurrentGrating, double* maxForCurrentGrating, VARIANT whichSlit) override;
    HRESULT SetShutterToAuto() override;
    HRESULT SetMonoToManual(VariantBool fEnabled) override;
    HRESULT IsFixedPosition(VariantBool* isMonoFixed) override;
    HRESULT GetFixedPosition(double* fixedWavelength) override;
    HRESULT put_BacklashEnabled(VariantBool newVal) override;
    HRESULT get_BacklashEnabled(VariantBool* enabled) override;
    HRESULT put_LateralDetectorId(BSTR newVal) override;
    HRESULT get_LateralDetectorId(BSTR* detectorID) override;
    HRESULT put_AxialDetectorId(BSTR newVal) override;
    HRESULT get_AxialDetectorId(BSTR* detectorID) override;
    HRESULT SetActiveLayout(int32_t activeLayoutNum, int32_t turretNumberZeroBased) override;
    HRESULT GetActiveLayout(int32_t* activeLayoutNum) override;
    HRESULT put_LateralIntermediateDetectorId(BSTR newVal) override;
    HRESULT get_LateralIntermediateDetectorId(BSTR* detectorID) override;
    HRESULT put_AxialIntermediateDetectorId(BSTR newVal) override;
    HRESULT get_AxialIntermediateDetectorId(BSTR* detectorID) override;
    HRESULT put_MonoLaserPowerRate(int32_t newVal) override;
    HRESULT get_MonoLaserPowerRate(int32_t* laserPower) override;
    HRESULT put_MonoLaserEnable(VariantBool newVal) override;
    HRESULT get_MonoLaserEnable(VariantBool* enabled) override;
    HRESULT GetInterlockLidStatus(VariantBool* enabled) override;
    HRESULT GetKeySwitchStatus(VariantBool* enabled) override;
    HRESULT GetSystemType(int16_t* pSystemType) override;
    // IQVExperimentRequired
    HRESULT ActionSet(qvExpCommand cmd, IQVExpParamList* params) override;
    HRESULT ActionGet(qvExpCommand cmd, IQVExpParamList* params) override;
    HRESULT ValidateSet(qvExpCommand cmd, IQVExpParamList* params) override;
    HRESULT ValidateGet(qvExpCommand cmd, IQVExpParamList* params) override;
    // IQVRT
    HRESULT Test(BSTR detailedResultsFile, BSTR* resultsSummary, VariantBool* passed) override;
    HRESULT ValidateConfigs(BSTR detailedResultsFile, BSTR* resultsSummary, VariantBool* passed) override;

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(kestrola::com::IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(const kestrola::com::IID& iid,
                                kestrola::com::IConnectionPoint** point) override;

protected:
    ~CMonochromator() override;

private:
    // The guarded call: the driver check, the driver call, and a raised
    // error described under `trail`, reported (unless `report` is false)
    // and posted.
    template <class Body>
    HRESULT Guarded(const char* trail, Body&& body, bool report = true) {
        std::lock_guard lock(m_lock);
        if (!m_driver) return NoDriver(trail, false);
        try {
            return body(*m_driver);
        } catch (const _com_error& error) {
            if (m_errHandler) {
                m_errHandler->Reset();
                m_errHandler->SetFromComError(error);
                m_errHandler->AddFunctionName(trail);
                if (report) m_errHandler->Report();
                m_errHandler->PostErrorInfo();
            }
            return error.Error();
        }
    }
    HRESULT NoDriver(const char* trail, bool report);
    void FailCreation(const char16_t* description);
    // Closes and uninitialises the driver (a failure there ignored), then
    // frees it.
    void ReleaseDriver();
    void TakeDeviceName();
    void HandOwnerToDriver();
    void SwapInEmulator();

    std::recursive_mutex m_lock;
    CQVEventWindow m_eventWindow;
    CQVDeviceEvents m_events;
    CQVLogger m_log;
    std::unique_ptr<CMonoWork> m_driver;
    std::unique_ptr<CQVErrHandler> m_errHandler;
    std::u16string m_componentName;
    HRESULT m_lastError = S_OK;
    HRESULT m_creationResult = S_OK;
};

}  // namespace QVMONOLib
