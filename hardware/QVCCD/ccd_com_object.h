#pragma once
// The coclass QVMCD (ProgIDs "QVCCD.QVMCD.1" and "QVCCD.QVMCD"): the CCD
// detector as clients see it. It keeps no detector state of its own: it owns
// one engine, the CCD engine or (once emulation was asked for) the emulator,
// and hands almost every method to one engine operation. It adds the COM
// side: a failure the engine raises becomes an HRESULT and the calling
// thread's error information, described in the object's own error record
// for the wrapped methods.
//
// The engine is held by a shared pointer: each call keeps the engine it
// started with alive, so replacing the engine (emulation, Uninitialize)
// never deletes one a call on another thread still uses. The old engine is
// uninitialised and its acquisition thread ended before it is dropped.
//
// Events: the "CCD Event Monitor" event window, created on the object's
// thread, fires the device events (_IQVDeviceReqdEvents) on that thread;
// Update events never overlap.
//
// The object hands its own IUnknown to the engine only while connected
// (OpenCommunications, the emulator switch), as the device base expects;
// CloseCommunications and Uninitialize give it back.

#include <memory>
#include <mutex>

#include "hardware/QVCCD/ccd_engine.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "hardware/devicebase/qv_device_object.h"
#include "hardware/devicebase/qv_event_window.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/type_info.h"

namespace QVCCDLib {

using namespace QVSYSTEMLIBLib;
using kestrola::com::BSTR;
using kestrola::com::VARIANT;
using kestrola::com::VariantBool;

inline constexpr kestrola::com::CLSID CLSID_QVMCD = makeGuid("{4D7AAEFC-19F9-49B7-A5BB-814933694FD3}");
inline constexpr kestrola::com::GUID LIBID_QVCCDLib = makeGuid("{609CF98A-3973-4250-AFC9-0F5880896BFC}");

class CQVMCD final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<IQVCCDReqd, CQVMCD>,
          kestrola::com::SupportErrorInfoImpl<IQVCCDReqd::iid>,
          kestrola::com::ProvideClassInfoImpl<CQVMCD>, kestrola::com::IConnectionPointContainer,
          kestrola::com::DispatchImpl<IQVExperimentRequired,
                                      kestrola::devicebase::LibraryDispatch<IQVExperimentRequired>>,
          kestrola::com::DispatchImpl<IQVRT, kestrola::devicebase::LibraryDispatch<IQVRT>>> {
public:
    CQVMCD();

    static const kestrola::com::InterfaceInfo& dispatchInfo() { return infoOf<IQVCCDReqd>(); }
    static const kestrola::com::CoClassInfo& classInfo();
    static const kestrola::com::ClassRegistration& registration();
    static const kestrola::com::TypeLibraryInfo& library();

    // The engine of the moment (null without one); for the dialogs and tests.
    std::shared_ptr<CQVCCDBase> CurrentEngine() const;
    CQVErrHandler& ErrorRecord() { return m_ErrorInfo; }

    HRESULT EnumConnectionPoints(kestrola::com::IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(const kestrola::com::IID& iid,
                                kestrola::com::IConnectionPoint** point) override;

    // IQVDeviceReqd and IQVSystemReqd
    QV_SYSTEM_REQD_METHODS
    // IQVDetectorReqd
    HRESULT AcquisitionBusy(VariantBool* busy) override;
    HRESULT StartAcquisition(VariantBool ShutterOpen) override;
    HRESULT GetData(VARIANT* dataPtr) override;
    HRESULT get_DataSize(int32_t* pVal) override;
    HRESULT get_IntegrationTime(double* pVal) override;
    HRESULT put_IntegrationTime(double newVal) override;
    HRESULT GetFirstGain(BSTR* Description, int32_t* gainVal) override;
    HRESULT GetNextGain(BSTR* Description, int32_t* gainVal) override;
    HRESULT get_AccumulationMode(qvDetectorAccumulationMode* pVal) override;
    HRESULT put_AccumulationMode(qvDetectorAccumulationMode newVal) override;
    HRESULT get_NumberOfAccumulations(int32_t* pVal) override;
    HRESULT put_NumberOfAccumulations(int32_t newVal) override;
    HRESULT get_TimeInterval(double* pVal) override;
    HRESULT put_TimeInterval(double newVal) override;
    HRESULT get_ReadyForAcquisition(VariantBool* ready) override;
    HRESULT get_MultiAcqShutterMode(qvMultiAcqState* onFirstonEach) override;
    HRESULT put_MultiAcqShutterMode(qvMultiAcqState newVal) override;
    HRESULT SetMultiAcqDelay(qvMultiAcqState acqState, double delayForMode) override;
    HRESULT GetMultiAcqDelay(qvMultiAcqState acqState, double* delayForMode) override;
    HRESULT SetMultiAcqCleanCount(qvMultiAcqState acqState, int32_t cleansForMode) override;
    HRESULT GetMultiAcqCleanCount(qvMultiAcqState acqState, int32_t* cleansForMode) override;
    HRESULT get_MultiAcqHardwareMode(VariantBool* enabled) override;
    HRESULT put_MultiAcqHardwareMode(VariantBool newVal) override;
    HRESULT get_MultiAcqTotalTime(double* totalTime) override;
    HRESULT put_MultiAcqTotalTime(double newVal) override;
    HRESULT StopAcquisition() override;
    // IQVCCDReqd
    HRESULT DefineAcquisitionFormat(qvCCDDataType ccdDataType, int32_t numAreas) override;
    HRESULT DefineArea(int32_t areaNum, int32_t xOrigin, int32_t yOrigin, int32_t xSize, int32_t ySize, int32_t xBin, int32_t yBin) override;
    HRESULT SelectADC(qvADCType adc) override;
    HRESULT OpenShutter() override;
    HRESULT CloseShutter() override;
    HRESULT get_FlushCount(int32_t* pVal) override;
    HRESULT put_FlushCount(int32_t newVal) override;
    HRESULT get_Gain(int32_t* pVal) override;
    HRESULT put_Gain(int32_t newVal) override;
    HRESULT get_CurrentTemperature(double* pVal) override;
    HRESULT get_TemperatureSetPoint(double* pVal) override;
    HRESULT put_TemperatureSetPoint(double newVal) override;
    HRESULT TriggerEnable(VariantBool trigenable, int32_t flags) override;
    HRESULT GetChipSize(int32_t* activeXPixels, int32_t* activeYPixels) override;
    HRESULT GetPixelSpacing(int32_t* horizontalPixelSpacing, int32_t* verticalPixelSpacing) override;
    HRESULT DoAcquisition(VariantBool ShutterOpen) override;
    HRESULT GetResult(IQVResultsObject** resultObj) override;
    HRESULT GetFirstADC(BSTR* Description, int32_t* adcToken) override;
    HRESULT GetNextADC(BSTR* Description, int32_t* adcToken) override;
    HRESULT get_CurrentADC(int32_t* pVal) override;
    HRESULT put_CurrentADC(int32_t newVal) override;
    HRESULT get_AcquisitionCount(int32_t* pVal) override;
    HRESULT put_AcquisitionCount(int32_t newVal) override;
    HRESULT SetMono(IQVSystemReqd* iMono, VariantBool onExitPortAxial) override;
    HRESULT SetMonoProperty(qvHardwareProperty whichProperty, VARIANT propVal) override;
    HRESULT GetAxisAs(IQVDataObject* dataObj, int32_t whichAxis, qvDataAxisType axisType, IQVAxis** axis) override;
    HRESULT SetAreaSubtimer(int32_t areaNum, double time) override;
    HRESULT GetAreaSubtimer(int32_t areaNum, double* time) override;
    HRESULT get_ChipDescription(BSTR* pVal) override;
    HRESULT put_ChipDescription(BSTR newVal) override;
    HRESULT get_DarkSubtract(VariantBool* doSubtraction) override;
    HRESULT put_DarkSubtract(VariantBool newVal) override;
    HRESULT GetMono(IQVSystemReqd** iMono) override;
    HRESULT GetWavelengthCoverage(double position, qvUnits Units, double* start, double* end) override;
    HRESULT ReadReferenceValue(double* pRefVal) override;
    HRESULT SetReferenceGain(int32_t gainToken) override;
    HRESULT GetReferenceGain(int32_t* pGainToken) override;
    HRESULT GetFirstReferenceGain(BSTR* gainDescription, int32_t* pGainToken) override;
    HRESULT GetNextReferenceGain(BSTR* gainDescription, int32_t* pGainToken) override;
    HRESULT get_ReferenceMode(int32_t* pRefMode) override;
    HRESULT put_ReferenceMode(int32_t newVal) override;
    HRESULT get_AutoNormalize(VariantBool* pNormalize) override;
    HRESULT put_AutoNormalize(VariantBool newVal) override;
    HRESULT CalculateRangeModePositions(double desiredBegin, double desiredEnd, int32_t pixelOverlap, int32_t* numCovers, VARIANT* positions) override;
    HRESULT get_LedsOn(VariantBool* pLedsOn) override;
    HRESULT put_LedsOn(VariantBool newVal) override;
    HRESULT get_HasLaserControl(VariantBool* pHasLaserControl) override;
    HRESULT put_LaserEnabled(VariantBool newVal) override;
    HRESULT get_LaserEnabled(VariantBool* pHasLaserControl) override;
    HRESULT SetLaserProperty(qvLightSourceProperties propToSet, VARIANT propVal) override;
    HRESULT GetLaserProperty(qvLightSourceProperties propToGet, VARIANT* pPropVal) override;
    HRESULT get_HasLampControl(VariantBool* pHasLaserControl) override;
    HRESULT put_LampEnabled(VariantBool newVal) override;
    HRESULT get_LampEnabled(VariantBool* pHasLaserControl) override;
    HRESULT SetLampProperty(qvLightSourceProperties propToSet, VARIANT propVal) override;
    HRESULT GetLampProperty(qvLightSourceProperties propToGet, VARIANT* pPropVal) override;
    HRESULT LampFire() override;
    HRESULT GetFirstCalibrationCoefficient(float* coeff) override;
    HRESULT GetNextCalibrationCoefficient(float* coeff) override;
    HRESULT put_LinearizationMode(qvCCDLinearizationMode newVal) override;
    HRESULT get_LinearizationMode(qvCCDLinearizationMode* newMode) override;
    HRESULT SetLinearizationParams(VARIANT vtArrayFltParams) override;
    HRESULT GetLinearizationParams(VARIANT* vtArrayFltParams) override;
    HRESULT put_EMGain(int32_t newVal) override;
    HRESULT get_EMGain(int32_t* pVal) override;
    HRESULT SetEMFitParams(int32_t emParamCount, VARIANT vtArray) override;
    HRESULT GetEMFitParams(int32_t* emParamCount, VARIANT* vtArray) override;
    HRESULT GetEMState(VariantBool* bEMState) override;
    HRESULT GetEMADCMode(VariantBool* bEMADCMode) override;
    HRESULT GetFirstParallelSpeed(BSTR* Description, int32_t* parallelSpeedToken) override;
    HRESULT GetNextParallelSpeed(BSTR* Description, int32_t* parallelSpeedToken) override;
    HRESULT get_CurrentParallelSpeed(int32_t* pVal) override;
    HRESULT put_CurrentParallelSpeed(int32_t newVal) override;
    HRESULT GetChipReadoutLocationAndDirection(int32_t* readoutLD) override;

    // Operations no interface exposes (wrapped calls, for the component's
    // own callers).
    HRESULT get_ReadoutTime(int32_t* time);
    HRESULT get_TimeBasedCount(int32_t* count);
    HRESULT put_TimeBasedCount(int32_t count);
    HRESULT GetDataSize(int32_t* size);
    HRESULT put_DeviceClass(qvDeviceClass deviceClass);
    HRESULT put_DeviceType(qvDeviceType deviceType);

    // IQVRT
    HRESULT Test(BSTR detailedResultsFile, BSTR* resultsSummary, VariantBool* passed) override;
    HRESULT ValidateConfigs(BSTR detailedResultsFile, BSTR* resultsSummary,
                            VariantBool* passed) override;
    // IQVExperimentRequired
    HRESULT ActionSet(qvExpCommand cmd, IQVExpParamList* params) override;
    HRESULT ActionGet(qvExpCommand cmd, IQVExpParamList* params) override;
    HRESULT ValidateSet(qvExpCommand cmd, IQVExpParamList* params) override;
    HRESULT ValidateGet(qvExpCommand cmd, IQVExpParamList* params) override;

protected:
    ~CQVMCD() override;

private:
    // The engine, raising E_UNEXPECTED when the object has none.
    std::shared_ptr<CQVCCDBase> Engine() const;
    void ReplaceEngine(std::shared_ptr<CQVCCDBase> engine);
    void SwitchToEmulator();
    // A wrapped call: a raised failure is described under `trail` in the
    // object's error record, posted for the calling thread and returned.
    template <class Body>
    HRESULT Wrapped(const char* trail, Body&& body);
    HRESULT NullOutput(const char* trail, const char* message);

    CQVEventWindow m_Window;
    mutable std::mutex m_EngineLock;
    std::shared_ptr<CQVCCDBase> m_pEngine;
    CQVErrHandler m_ErrorInfo;
    CQVDeviceEvents m_Events;
};

}  // namespace QVCCDLib
