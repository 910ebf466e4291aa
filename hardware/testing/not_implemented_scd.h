#pragma once
// Every operation of the single-channel detector interface answering
// E_NOTIMPL, for stand-in detectors that fill in only what a controller calls.

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/testing/not_implemented_system.h"
#include "platform/com/dispatch.h"

namespace kestrola::hw::testing {

using namespace QVSYSTEMLIBLib;

class NotImplementedScd : public NotImplementedDispatch<NotImplementedSystem<IQVSCDReqd>> {
public:
    // IQVDetectorReqd
    HRESULT AcquisitionBusy(VariantBool*) override { return E_NOTIMPL; }
    HRESULT StartAcquisition(VariantBool) override { return E_NOTIMPL; }
    HRESULT GetData(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_DataSize(int32_t*) override { return E_NOTIMPL; }
    HRESULT get_IntegrationTime(double*) override { return E_NOTIMPL; }
    HRESULT put_IntegrationTime(double) override { return E_NOTIMPL; }
    HRESULT GetFirstGain(BSTR*, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetNextGain(BSTR*, int32_t*) override { return E_NOTIMPL; }
    HRESULT get_AccumulationMode(qvDetectorAccumulationMode*) override { return E_NOTIMPL; }
    HRESULT put_AccumulationMode(qvDetectorAccumulationMode) override { return E_NOTIMPL; }
    HRESULT get_NumberOfAccumulations(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_NumberOfAccumulations(int32_t) override { return E_NOTIMPL; }
    HRESULT get_TimeInterval(double*) override { return E_NOTIMPL; }
    HRESULT put_TimeInterval(double) override { return E_NOTIMPL; }
    HRESULT get_ReadyForAcquisition(VariantBool*) override { return E_NOTIMPL; }
    HRESULT get_MultiAcqShutterMode(qvMultiAcqState*) override { return E_NOTIMPL; }
    HRESULT put_MultiAcqShutterMode(qvMultiAcqState) override { return E_NOTIMPL; }
    HRESULT SetMultiAcqDelay(qvMultiAcqState, double) override { return E_NOTIMPL; }
    HRESULT GetMultiAcqDelay(qvMultiAcqState, double*) override { return E_NOTIMPL; }
    HRESULT SetMultiAcqCleanCount(qvMultiAcqState, int32_t) override { return E_NOTIMPL; }
    HRESULT GetMultiAcqCleanCount(qvMultiAcqState, int32_t*) override { return E_NOTIMPL; }
    HRESULT get_MultiAcqHardwareMode(VariantBool*) override { return E_NOTIMPL; }
    HRESULT put_MultiAcqHardwareMode(VariantBool) override { return E_NOTIMPL; }
    HRESULT get_MultiAcqTotalTime(double*) override { return E_NOTIMPL; }
    HRESULT put_MultiAcqTotalTime(double) override { return E_NOTIMPL; }
    HRESULT StopAcquisition() override { return E_NOTIMPL; }
    // IQVSCDReqd
    HRESULT OpenShutter() override { return E_NOTIMPL; }
    HRESULT CloseShutter() override { return E_NOTIMPL; }
    HRESULT get_Gain(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_Gain(int16_t) override { return E_NOTIMPL; }
    HRESULT get_Amplifier(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_Amplifier(int16_t) override { return E_NOTIMPL; }
    HRESULT get_DataUnits(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_DataUnits(int16_t) override { return E_NOTIMPL; }
    HRESULT get_TimeUnits(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_TimeUnits(int16_t) override { return E_NOTIMPL; }
    HRESULT get_Bias(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Bias(int32_t) override { return E_NOTIMPL; }
    HRESULT get_ChannelNumber(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_ChannelNumber(int16_t) override { return E_NOTIMPL; }
    HRESULT get_PhosEnabled(VariantBool*) override { return E_NOTIMPL; }
    HRESULT put_PhosEnabled(VariantBool) override { return E_NOTIMPL; }
    HRESULT get_FlashDelay(double*) override { return E_NOTIMPL; }
    HRESULT put_FlashDelay(double) override { return E_NOTIMPL; }
    HRESULT get_TimePerFlash(double*) override { return E_NOTIMPL; }
    HRESULT put_TimePerFlash(double) override { return E_NOTIMPL; }
    HRESULT get_FlashCount(double*) override { return E_NOTIMPL; }
    HRESULT put_FlashCount(double) override { return E_NOTIMPL; }
    HRESULT get_SampleWindow(double*) override { return E_NOTIMPL; }
    HRESULT put_SampleWindow(double) override { return E_NOTIMPL; }
    HRESULT GetOffsetForGain(int16_t, double*) override { return E_NOTIMPL; }
    HRESULT GetVoltageForGain(int16_t, double*) override { return E_NOTIMPL; }
    HRESULT GetCurrentForGain(int16_t, double*) override { return E_NOTIMPL; }
    HRESULT SetOffsetForGain(int16_t, double) override { return E_NOTIMPL; }
    HRESULT SetVoltageForGain(int16_t, double) override { return E_NOTIMPL; }
    HRESULT SetCurrentForGain(int16_t, double) override { return E_NOTIMPL; }
    HRESULT DoAcquisition(VariantBool) override { return E_NOTIMPL; }
    HRESULT SetSCDInfo(int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT GetSCDInfo(int32_t*, int32_t*, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetLabelForGain(int16_t, BSTR*) override { return E_NOTIMPL; }
    HRESULT SetLabelForGain(int16_t, BSTR) override { return E_NOTIMPL; }
    HRESULT get_PhosAvailable(VariantBool*) override { return E_NOTIMPL; }
    HRESULT get_DisplayParameter(int16_t*) override { return E_NOTIMPL; }
    HRESULT put_DisplayParameter(int16_t) override { return E_NOTIMPL; }
    HRESULT GetFirstDisplayParameter(BSTR*, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetNextDisplayParameter(BSTR*, int32_t*) override { return E_NOTIMPL; }
};

}  // namespace kestrola::hw::testing
