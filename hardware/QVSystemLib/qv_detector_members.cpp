// Member tables of the detector interfaces: dispatch ids, kinds and parameter
// types, from which late binding and type information come.

#include "hardware/QVSystemLib/qv_type_library.h"

#include "hardware/QVSystemLib/qv_dispatch_args.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_left_out_arguments.h"
#include "hardware/QVSystemLib/qv_member_chain.h"

namespace QVSYSTEMLIBLib {

using namespace kestrola::com;

namespace {

constexpr MemberInfo kIQVDetectorReqdOwn[] = {
    method<&IQVDetectorReqd::AcquisitionBusy>(u"AcquisitionBusy", 200),
    methodNoResult<&IQVDetectorReqd::StartAcquisition>(u"StartAcquisition", 201),
    methodNoResult<&IQVDetectorReqd::GetData>(u"GetData", 202),
    propGet<&IQVDetectorReqd::get_DataSize>(u"DataSize", 203),
    propGet<&IQVDetectorReqd::get_IntegrationTime>(u"IntegrationTime", 204),
    propPut<&IQVDetectorReqd::put_IntegrationTime>(u"IntegrationTime", 204),
    method<&IQVDetectorReqd::GetFirstGain>(u"GetFirstGain", 205),
    method<&IQVDetectorReqd::GetNextGain>(u"GetNextGain", 206),
    propGet<&IQVDetectorReqd::get_AccumulationMode>(u"AccumulationMode", 207),
    propPut<&IQVDetectorReqd::put_AccumulationMode>(u"AccumulationMode", 207),
    propGet<&IQVDetectorReqd::get_NumberOfAccumulations>(u"NumberOfAccumulations", 208),
    propPut<&IQVDetectorReqd::put_NumberOfAccumulations>(u"NumberOfAccumulations", 208),
    propGet<&IQVDetectorReqd::get_TimeInterval>(u"TimeInterval", 209),
    propPut<&IQVDetectorReqd::put_TimeInterval>(u"TimeInterval", 209),
    propGet<&IQVDetectorReqd::get_ReadyForAcquisition>(u"ReadyForAcquisition", 210),
    propGet<&IQVDetectorReqd::get_MultiAcqShutterMode>(u"MultiAcqShutterMode", 211),
    propPut<&IQVDetectorReqd::put_MultiAcqShutterMode>(u"MultiAcqShutterMode", 211),
    methodNoResult<&IQVDetectorReqd::SetMultiAcqDelay>(u"SetMultiAcqDelay", 212),
    method<&IQVDetectorReqd::GetMultiAcqDelay>(u"GetMultiAcqDelay", 213),
    methodNoResult<&IQVDetectorReqd::SetMultiAcqCleanCount>(u"SetMultiAcqCleanCount", 214),
    method<&IQVDetectorReqd::GetMultiAcqCleanCount>(u"GetMultiAcqCleanCount", 215),
    propGet<&IQVDetectorReqd::get_MultiAcqHardwareMode>(u"MultiAcqHardwareMode", 216),
    propPut<&IQVDetectorReqd::put_MultiAcqHardwareMode>(u"MultiAcqHardwareMode", 216),
    propGet<&IQVDetectorReqd::get_MultiAcqTotalTime>(u"MultiAcqTotalTime", 217),
    propPut<&IQVDetectorReqd::put_MultiAcqTotalTime>(u"MultiAcqTotalTime", 217),
    methodNoResult<&IQVDetectorReqd::StopAcquisition>(u"StopAcquisition", 218),
};

constexpr MemberInfo kIQVCCDReqdOwn[] = {
    methodNoResult<&IQVCCDReqd::DefineAcquisitionFormat>(u"DefineAcquisitionFormat", 301),
    methodNoResult<&IQVCCDReqd::DefineArea>(u"DefineArea", 302),
    methodNoResult<&IQVCCDReqd::SelectADC>(u"SelectADC", 303),
    methodNoResult<&IQVCCDReqd::OpenShutter>(u"OpenShutter", 304),
    methodNoResult<&IQVCCDReqd::CloseShutter>(u"CloseShutter", 305),
    propGet<&IQVCCDReqd::get_FlushCount>(u"FlushCount", 307),
    propPut<&IQVCCDReqd::put_FlushCount>(u"FlushCount", 307),
    propGet<&IQVCCDReqd::get_Gain>(u"Gain", 308),
    propPut<&IQVCCDReqd::put_Gain>(u"Gain", 308),
    propGet<&IQVCCDReqd::get_CurrentTemperature>(u"CurrentTemperature", 310),
    propGet<&IQVCCDReqd::get_TemperatureSetPoint>(u"TemperatureSetPoint", 311),
    propPut<&IQVCCDReqd::put_TemperatureSetPoint>(u"TemperatureSetPoint", 311),
    methodNoResult<&IQVCCDReqd::TriggerEnable>(u"TriggerEnable", 312),
    methodNoResult<&IQVCCDReqd::GetChipSize>(u"GetChipSize", 316),
    methodNoResult<&IQVCCDReqd::GetPixelSpacing>(u"GetPixelSpacing", 317),
    methodNoResult<&IQVCCDReqd::DoAcquisition>(u"DoAcquisition", 318),
    method<&IQVCCDReqd::GetResult>(u"GetResult", 319),
    method<&IQVCCDReqd::GetFirstADC>(u"GetFirstADC", 320),
    method<&IQVCCDReqd::GetNextADC>(u"GetNextADC", 321),
    propGet<&IQVCCDReqd::get_CurrentADC>(u"CurrentADC", 322),
    propPut<&IQVCCDReqd::put_CurrentADC>(u"CurrentADC", 322),
    propGet<&IQVCCDReqd::get_AcquisitionCount>(u"AcquisitionCount", 323),
    propPut<&IQVCCDReqd::put_AcquisitionCount>(u"AcquisitionCount", 323),
    methodNoResult<&IQVCCDReqd::SetMono>(u"SetMono", 324),
    methodNoResult<&IQVCCDReqd::SetMonoProperty>(u"SetMonoProperty", 325),
    method<&IQVCCDReqd::GetAxisAs>(u"GetAxisAs", 326),
    methodNoResult<&IQVCCDReqd::SetAreaSubtimer>(u"SetAreaSubtimer", 327),
    methodNoResult<&IQVCCDReqd::GetAreaSubtimer>(u"GetAreaSubtimer", 328),
    propGet<&IQVCCDReqd::get_ChipDescription>(u"ChipDescription", 329),
    propPut<&IQVCCDReqd::put_ChipDescription>(u"ChipDescription", 329),
    propGet<&IQVCCDReqd::get_DarkSubtract>(u"DarkSubtract", 330),
    propPut<&IQVCCDReqd::put_DarkSubtract>(u"DarkSubtract", 330),
    methodNoResult<&IQVCCDReqd::GetMono>(u"GetMono", 331),
    methodNoResult<&IQVCCDReqd::GetWavelengthCoverage>(u"GetWavelengthCoverage", 332),
    method<&IQVCCDReqd::ReadReferenceValue>(u"ReadReferenceValue", 333),
    methodNoResult<&IQVCCDReqd::SetReferenceGain>(u"SetReferenceGain", 334),
    method<&IQVCCDReqd::GetReferenceGain>(u"GetReferenceGain", 335),
    method<&IQVCCDReqd::GetFirstReferenceGain>(u"GetFirstReferenceGain", 336),
    method<&IQVCCDReqd::GetNextReferenceGain>(u"GetNextReferenceGain", 337),
    propGet<&IQVCCDReqd::get_ReferenceMode>(u"ReferenceMode", 338),
    propPut<&IQVCCDReqd::put_ReferenceMode>(u"ReferenceMode", 338),
    propGet<&IQVCCDReqd::get_AutoNormalize>(u"AutoNormalize", 339),
    propPut<&IQVCCDReqd::put_AutoNormalize>(u"AutoNormalize", 339),
    methodNoResult<&IQVCCDReqd::CalculateRangeModePositions>(u"CalculateRangeModePositions", 340),
    propGet<&IQVCCDReqd::get_LedsOn>(u"LedsOn", 341),
    propPut<&IQVCCDReqd::put_LedsOn>(u"LedsOn", 341),
    propGet<&IQVCCDReqd::get_HasLaserControl>(u"HasLaserControl", 342),
    propPut<&IQVCCDReqd::put_LaserEnabled>(u"LaserEnabled", 343),
    propGet<&IQVCCDReqd::get_LaserEnabled>(u"LaserEnabled", 343),
    methodNoResult<&IQVCCDReqd::SetLaserProperty>(u"SetLaserProperty", 344),
    method<&IQVCCDReqd::GetLaserProperty>(u"GetLaserProperty", 345),
    propGet<&IQVCCDReqd::get_HasLampControl>(u"HasLampControl", 346),
    propPut<&IQVCCDReqd::put_LampEnabled>(u"LampEnabled", 347),
    propGet<&IQVCCDReqd::get_LampEnabled>(u"LampEnabled", 347),
    methodNoResult<&IQVCCDReqd::SetLampProperty>(u"SetLampProperty", 348),
    method<&IQVCCDReqd::GetLampProperty>(u"GetLampProperty", 349),
    methodNoResult<&IQVCCDReqd::LampFire>(u"LampFire", 350),
    method<&IQVCCDReqd::GetFirstCalibrationCoefficient>(u"GetFirstCalibrationCoefficient", 351),
    method<&IQVCCDReqd::GetNextCalibrationCoefficient>(u"GetNextCalibrationCoefficient", 352),
    propPut<&IQVCCDReqd::put_LinearizationMode>(u"LinearizationMode", 353),
    propGet<&IQVCCDReqd::get_LinearizationMode>(u"LinearizationMode", 353),
    methodNoResult<&IQVCCDReqd::SetLinearizationParams>(u"SetLinearizationParams", 354),
    methodNoResult<&IQVCCDReqd::GetLinearizationParams>(u"GetLinearizationParams", 355),
    propPut<&IQVCCDReqd::put_EMGain>(u"EMGain", 356),
    propGet<&IQVCCDReqd::get_EMGain>(u"EMGain", 356),
    methodNoResult<&IQVCCDReqd::SetEMFitParams>(u"SetEMFitParams", 357),
    methodNoResult<&IQVCCDReqd::GetEMFitParams>(u"GetEMFitParams", 358),
    method<&IQVCCDReqd::GetEMState>(u"GetEMState", 359),
    method<&IQVCCDReqd::GetEMADCMode>(u"GetEMADCMode", 360),
    method<&IQVCCDReqd::GetFirstParallelSpeed>(u"GetFirstParallelSpeed", 361),
    method<&IQVCCDReqd::GetNextParallelSpeed>(u"GetNextParallelSpeed", 362),
    propGet<&IQVCCDReqd::get_CurrentParallelSpeed>(u"CurrentParallelSpeed", 363),
    propPut<&IQVCCDReqd::put_CurrentParallelSpeed>(u"CurrentParallelSpeed", 363),
    method<&IQVCCDReqd::GetChipReadoutLocationAndDirection>(u"GetChipReadoutLocationAndDirection",
                                                            364),
};

constexpr MemberInfo k_IQVDetectorEventsOwn[] = {
    methodNoResult<&_IQVDetectorEvents::AcquisitionStatus>(u"AcquisitionStatus", 1),
};

constexpr MemberInfo kIQVSCDReqdOwn[] = {
    methodNoResult<&IQVSCDReqd::OpenShutter>(u"OpenShutter", 506),
    methodNoResult<&IQVSCDReqd::CloseShutter>(u"CloseShutter", 507),
    propGet<&IQVSCDReqd::get_Gain>(u"Gain", 509),
    propPut<&IQVSCDReqd::put_Gain>(u"Gain", 509),
    propGet<&IQVSCDReqd::get_Amplifier>(u"Amplifier", 510),
    propPut<&IQVSCDReqd::put_Amplifier>(u"Amplifier", 510),
    propGet<&IQVSCDReqd::get_DataUnits>(u"DataUnits", 511),
    propPut<&IQVSCDReqd::put_DataUnits>(u"DataUnits", 511),
    propGet<&IQVSCDReqd::get_TimeUnits>(u"TimeUnits", 512),
    propPut<&IQVSCDReqd::put_TimeUnits>(u"TimeUnits", 512),
    propGet<&IQVSCDReqd::get_Bias>(u"Bias", 513),
    propPut<&IQVSCDReqd::put_Bias>(u"Bias", 513),
    propGet<&IQVSCDReqd::get_ChannelNumber>(u"ChannelNumber", 516),
    propPut<&IQVSCDReqd::put_ChannelNumber>(u"ChannelNumber", 516),
    propGet<&IQVSCDReqd::get_PhosEnabled>(u"PhosEnabled", 524),
    propPut<&IQVSCDReqd::put_PhosEnabled>(u"PhosEnabled", 524),
    propGet<&IQVSCDReqd::get_FlashDelay>(u"FlashDelay", 525),
    propPut<&IQVSCDReqd::put_FlashDelay>(u"FlashDelay", 525),
    propGet<&IQVSCDReqd::get_TimePerFlash>(u"TimePerFlash", 526),
    propPut<&IQVSCDReqd::put_TimePerFlash>(u"TimePerFlash", 526),
    propGet<&IQVSCDReqd::get_FlashCount>(u"FlashCount", 527),
    propPut<&IQVSCDReqd::put_FlashCount>(u"FlashCount", 527),
    propGet<&IQVSCDReqd::get_SampleWindow>(u"SampleWindow", 528),
    propPut<&IQVSCDReqd::put_SampleWindow>(u"SampleWindow", 528),
    method<&IQVSCDReqd::GetOffsetForGain>(u"GetOffsetForGain", 517),
    method<&IQVSCDReqd::GetVoltageForGain>(u"GetVoltageForGain", 518),
    method<&IQVSCDReqd::GetCurrentForGain>(u"GetCurrentForGain", 519),
    methodNoResult<&IQVSCDReqd::SetOffsetForGain>(u"SetOffsetForGain", 520),
    methodNoResult<&IQVSCDReqd::SetVoltageForGain>(u"SetVoltageForGain", 521),
    methodNoResult<&IQVSCDReqd::SetCurrentForGain>(u"SetCurrentForGain", 522),
    methodNoResult<&IQVSCDReqd::DoAcquisition>(u"DoAcquisition", 523),
    methodNoResult<&IQVSCDReqd::SetSCDInfo>(u"SetSCDInfo", 529),
    methodNoResult<&IQVSCDReqd::GetSCDInfo>(u"GetSCDInfo", 530),
    method<&IQVSCDReqd::GetLabelForGain>(u"GetLabelForGain", 531),
    methodNoResult<&IQVSCDReqd::SetLabelForGain>(u"SetLabelForGain", 532),
    propGet<&IQVSCDReqd::get_PhosAvailable>(u"PhosAvailable", 533),
    propGet<&IQVSCDReqd::get_DisplayParameter>(u"DisplayParameter", 534),
    propPut<&IQVSCDReqd::put_DisplayParameter>(u"DisplayParameter", 534),
    method<&IQVSCDReqd::GetFirstDisplayParameter>(u"GetFirstDisplayParameter", 535),
    method<&IQVSCDReqd::GetNextDisplayParameter>(u"GetNextDisplayParameter", 536),
};

constexpr MemberInfo kIQVPhosReqdOwn[] = {
    propGet<&IQVPhosReqd::get_enabled>(u"enabled", 1700),
    propPut<&IQVPhosReqd::put_enabled>(u"enabled", 1700),
    propGet<&IQVPhosReqd::get_FlashDelay>(u"FlashDelay", 1701),
    propPut<&IQVPhosReqd::put_FlashDelay>(u"FlashDelay", 1701),
    propGet<&IQVPhosReqd::get_TimePerFlash>(u"TimePerFlash", 1702),
    propPut<&IQVPhosReqd::put_TimePerFlash>(u"TimePerFlash", 1702),
    propGet<&IQVPhosReqd::get_FlashCount>(u"FlashCount", 1703),
    propPut<&IQVPhosReqd::put_FlashCount>(u"FlashCount", 1703),
    propGet<&IQVPhosReqd::get_SampleWindow>(u"SampleWindow", 1704),
    propPut<&IQVPhosReqd::put_SampleWindow>(u"SampleWindow", 1704),
};

constexpr MemberInfo kIQVZRWPMTReqdOwn[] = {
    propGet<&IQVZRWPMTReqd::get_AcquisitionMode>(u"AcquisitionMode", 1901),
    propPut<&IQVZRWPMTReqd::put_AcquisitionMode>(u"AcquisitionMode", 1901),
    propGet<&IQVZRWPMTReqd::get_FrequencyRange>(u"FrequencyRange", 1902),
    propPut<&IQVZRWPMTReqd::put_FrequencyRange>(u"FrequencyRange", 1902),
    propGet<&IQVZRWPMTReqd::get_DCOffset>(u"DCOffset", 1903),
    propPut<&IQVZRWPMTReqd::put_DCOffset>(u"DCOffset", 1903),
    propGet<&IQVZRWPMTReqd::get_TAFilterFrequency>(u"TAFilterFrequency", 1904),
    propPut<&IQVZRWPMTReqd::put_TAFilterFrequency>(u"TAFilterFrequency", 1904),
    propGet<&IQVZRWPMTReqd::get_OutputFilterFrequency>(u"OutputFilterFrequency", 1905),
    propPut<&IQVZRWPMTReqd::put_OutputFilterFrequency>(u"OutputFilterFrequency", 1905),
    propGet<&IQVZRWPMTReqd::get_DiscThresh>(u"DiscThresh", 1906),
    propPut<&IQVZRWPMTReqd::put_DiscThresh>(u"DiscThresh", 1906),
    propGet<&IQVZRWPMTReqd::get_ConfigurationData>(u"ConfigurationData", 1907),
    propPut<&IQVZRWPMTReqd::put_ConfigurationData>(u"ConfigurationData", 1907),
    propGet<&IQVZRWPMTReqd::get_SocketConfigurationData>(u"SocketConfigurationData", 1908),
    propPut<&IQVZRWPMTReqd::put_SocketConfigurationData>(u"SocketConfigurationData", 1908),
    methodNoResult<&IQVZRWPMTReqd::GetFirstFrequencyRange>(u"GetFirstFrequencyRange", 1909),
    methodNoResult<&IQVZRWPMTReqd::GetNextFrequencyRange>(u"GetNextFrequencyRange", 1910),
    method<&IQVZRWPMTReqd::ReadADCChannel>(u"ReadADCChannel", 1911),
    methodNoResult<&IQVZRWPMTReqd::SetDSP>(u"SetDSP", 1912),
    methodNoResult<&IQVZRWPMTReqd::SetZeroDCOffset>(u"SetZeroDCOffset", 1913),
    method<&IQVZRWPMTReqd::Optimize>(u"Optimize", 1914),
    method<&IQVZRWPMTReqd::LastError>(u"LastError", 1915),
    methodNoResult<&IQVZRWPMTReqd::InitializePMT>(u"InitializePMT", 1916),
    methodNoResult<&IQVZRWPMTReqd::StartKinetics>(u"StartKinetics", 1917),
    methodNoResult<&IQVZRWPMTReqd::StopKinetics>(u"StopKinetics", 1918),
    methodNoResult<&IQVZRWPMTReqd::ReadKineticsDataCount>(u"ReadKineticsDataCount", 1919),
    methodNoResult<&IQVZRWPMTReqd::ReadKineticsData>(u"ReadKineticsData", 1920),
    propGet<&IQVZRWPMTReqd::get_SocketBrdScalesOffsets>(u"SocketBrdScalesOffsets", 1921),
    propPut<&IQVZRWPMTReqd::put_SocketBrdScalesOffsets>(u"SocketBrdScalesOffsets", 1921),
    propGet<&IQVZRWPMTReqd::get_ControllerBrdScalesOffsets>(u"ControllerBrdScalesOffsets", 1922),
    propPut<&IQVZRWPMTReqd::put_ControllerBrdScalesOffsets>(u"ControllerBrdScalesOffsets", 1922),
    propGet<&IQVZRWPMTReqd::get_I2CAddress>(u"I2CAddress", 1923),
    propPut<&IQVZRWPMTReqd::put_I2CAddress>(u"I2CAddress", 1923),
    methodNoResult<&IQVZRWPMTReqd::ConvertDCOffset>(u"ConvertDCOffset", 1924),
    methodNoResult<&IQVZRWPMTReqd::SaveDiscThresh>(u"SaveDiscThresh", 1925),
};

// GetData's channel and ControlHardware's input are optional plain
// integers: one left out is taken as 0.
constexpr MemberInfo kTcspcGetDataBound = method<&IQVTCSPCdataReqd::GetData>(u"GetData", 2812, 1);
constexpr MemberInfo kTcspcControlHardwareBound =
    method<&IQVTCSPCdataReqd::ControlHardware>(u"ControlHardware", 2816, 1);

constexpr MemberInfo kIQVTCSPCdataReqdOwn[] = {
    propGet<&IQVTCSPCdataReqd::get_mode>(u"mode", 2801),
    propPut<&IQVTCSPCdataReqd::put_mode>(u"mode", 2801),
    propGet<&IQVTCSPCdataReqd::get_IsReverse>(u"IsReverse", 2802),
    propPut<&IQVTCSPCdataReqd::put_IsReverse>(u"IsReverse", 2802),
    propGet<&IQVTCSPCdataReqd::get_SubMode>(u"SubMode", 2803),
    propPut<&IQVTCSPCdataReqd::put_SubMode>(u"SubMode", 2803),
    propGet<&IQVTCSPCdataReqd::get_IsRunning>(u"IsRunning", 2804),
    propGet<&IQVTCSPCdataReqd::get_LiveTime>(u"LiveTime", 2805),
    propPut<&IQVTCSPCdataReqd::put_LiveTime>(u"LiveTime", 2805),
    propGet<&IQVTCSPCdataReqd::get_RunTime>(u"RunTime", 2806),
    propPut<&IQVTCSPCdataReqd::put_RunTime>(u"RunTime", 2806),
    propGet<&IQVTCSPCdataReqd::get_NbOfSweeps>(u"NbOfSweeps", 2807),
    propPut<&IQVTCSPCdataReqd::put_NbOfSweeps>(u"NbOfSweeps", 2807),
    propGet<&IQVTCSPCdataReqd::get_IsTCSPCModeSupported>(u"IsTCSPCModeSupported", 2808),
    propGet<&IQVTCSPCdataReqd::get_IsCommandImplemented>(u"IsCommandImplemented", 2809),
    methodNoResult<&IQVTCSPCdataReqd::StartAcquire>(u"StartAcquire", 2810),
    methodNoResult<&IQVTCSPCdataReqd::StopAcquire>(u"StopAcquire", 2811),
    leftOutAsEmpty<kTcspcGetDataBound>(),
    methodNoResult<&IQVTCSPCdataReqd::SetData>(u"SetData", 2813),
    methodNoResult<&IQVTCSPCdataReqd::EraseCard>(u"EraseCard", 2814),
    methodNoResult<&IQVTCSPCdataReqd::GenerateMCSSyncOutBetweenSweeps>(
        u"GenerateMCSSyncOutBetweenSweeps", 2815),
    leftOutAsEmpty<kTcspcControlHardwareBound>(),
};

}  // namespace

template <>
const InterfaceInfo& infoOf<IQVDetectorReqd>() {
    static const MemberChain chain(u"IQVDetectorReqd", IQVDetectorReqd::iid,
                                   infoOf<IQVSystemReqd>(), kIQVDetectorReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVCCDReqd>() {
    static const MemberChain chain(u"IQVCCDReqd", IQVCCDReqd::iid, infoOf<IQVDetectorReqd>(),
                                   kIQVCCDReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<_IQVDetectorEvents>() {
    static constexpr InterfaceInfo info =
        describe<_IQVDetectorEvents>(u"_IQVDetectorEvents", k_IQVDetectorEventsOwn);
    return info;
}

template <>
const InterfaceInfo& infoOf<IQVSCDReqd>() {
    static const MemberChain chain(u"IQVSCDReqd", IQVSCDReqd::iid, infoOf<IQVDetectorReqd>(),
                                   kIQVSCDReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVPhosReqd>() {
    static const MemberChain chain(u"IQVPhosReqd", IQVPhosReqd::iid, infoOf<IQVSCDReqd>(),
                                   kIQVPhosReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVZRWPMTReqd>() {
    static const MemberChain chain(u"IQVZRWPMTReqd", IQVZRWPMTReqd::iid, infoOf<IQVSCDReqd>(),
                                   kIQVZRWPMTReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVTCSPCdataReqd>() {
    static const MemberChain chain(u"IQVTCSPCdataReqd", IQVTCSPCdataReqd::iid,
                                   infoOf<IQVSystemReqd>(), kIQVTCSPCdataReqdOwn);
    return chain.info();
}

}  // namespace QVSYSTEMLIBLib
