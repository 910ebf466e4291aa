// Member tables of the device interfaces: dispatch ids, kinds and parameter
// types, from which late binding and type information come.

#include "hardware/QVSystemLib/qv_type_library.h"

#include "hardware/QVSystemLib/qv_dispatch_args.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_left_out_arguments.h"
#include "hardware/QVSystemLib/qv_member_chain.h"

namespace QVSYSTEMLIBLib {

using namespace kestrola::com;

namespace {

// Shutdown's wait time is optional but a plain integer: one left out is taken
// as no wait.
constexpr MemberInfo kShutdownBound = methodNoResult<&IQVSystemReqd::Shutdown>(u"Shutdown", 146, 1);

constexpr MemberInfo kIQVDeviceReqdOwn[] = {
    methodNoResult<&IQVDeviceReqd::Load>(u"Load", 1),
    methodNoResult<&IQVDeviceReqd::Save>(u"Save", 2),
    methodNoResult<&IQVDeviceReqd::OpenCommunicationsEx>(u"OpenCommunicationsEx", 3, 5),
    methodNoResult<&IQVDeviceReqd::OpenCommunications>(u"OpenCommunications", 4),
    methodNoResult<&IQVDeviceReqd::SendString>(u"SendString", 5, 1),
    method<&IQVDeviceReqd::ReadString>(u"ReadString", 6),
    propGet<&IQVDeviceReqd::get_PassThruSendTerminationCharacter>(
        u"PassThruSendTerminationCharacter", 7),
    propPut<&IQVDeviceReqd::put_PassThruSendTerminationCharacter>(
        u"PassThruSendTerminationCharacter", 7),
    propGet<&IQVDeviceReqd::get_FirmwareVersion>(u"FirmwareVersion", 8),
    propGet<&IQVDeviceReqd::get_Emulating>(u"Emulating", 9),
    propGet<&IQVDeviceReqd::get_Name>(u"Name", 10),
    propPut<&IQVDeviceReqd::put_Name>(u"Name", 10),
    methodNoResult<&IQVDeviceReqd::CloseCommunications>(u"CloseCommunications", 11),
    methodNoResult<&IQVDeviceReqd::Initialize>(u"Initialize", 12, 3),
    propGet<&IQVDeviceReqd::get_LastError>(u"LastError", 13),
    methodNoResult<&IQVDeviceReqd::Uninitialize>(u"Uninitialize", 14),
    propPut<&IQVDeviceReqd::put_ErrDisplayMode>(u"ErrDisplayMode", 15),
    propGet<&IQVDeviceReqd::get_ErrDisplayMode>(u"ErrDisplayMode", 15),
    propGet<&IQVDeviceReqd::get_SupportFilesPath>(u"SupportFilesPath", 18),
    propPut<&IQVDeviceReqd::put_SupportFilesPath>(u"SupportFilesPath", 18),
    method<&IQVDeviceReqd::ReadCommSetting>(u"ReadCommSetting", 19),
    methodNoResult<&IQVDeviceReqd::UpdateCommSetting>(u"UpdateCommSetting", 20),
    method<&IQVDeviceReqd::CheckLightPath>(u"CheckLightPath", 21),
    methodNoResult<&IQVDeviceReqd::WriteI2C>(u"WriteI2C", 22),
    methodNoResult<&IQVDeviceReqd::ReadI2C>(u"ReadI2C", 23),
    propGet<&IQVDeviceReqd::get_InitializeComplete>(u"InitializeComplete", 24),
    methodNoResult<&IQVDeviceReqd::ValidateHW>(u"ValidateHW", 25),
    propGet<&IQVDeviceReqd::get_SerialNumber>(u"SerialNumber", 26),
    method<&IQVDeviceReqd::GetComponentVersion>(u"GetComponentVersion", 27),
};

constexpr MemberInfo kIQVSystemReqdOwn[] = {
    methodNoResult<&IQVSystemReqd::Configure>(u"Configure", 100),
    methodNoResult<&IQVSystemReqd::Setup>(u"Setup", 101),
    propGet<&IQVSystemReqd::get_Uniqueid>(u"Uniqueid", 103),
    propPut<&IQVSystemReqd::put_Uniqueid>(u"Uniqueid", 103),
    propGet<&IQVSystemReqd::get_DeviceClass>(u"DeviceClass", 104),
    propGet<&IQVSystemReqd::get_DeviceType>(u"DeviceType", 105),
    methodNoResult<&IQVSystemReqd::GetFirstSupportedUnits>(u"GetFirstSupportedUnits", 108, 1),
    methodNoResult<&IQVSystemReqd::GetNextSupportedUnits>(u"GetNextSupportedUnits", 109, 1),
    methodNoResult<&IQVSystemReqd::GetDefaultUnits>(u"GetDefaultUnits", 110, 1),
    methodNoResult<&IQVSystemReqd::SetDefaultUnits>(u"SetDefaultUnits", 111),
    methodNoResult<&IQVSystemReqd::GetConverterReference>(u"GetConverterReference", 112),
    propGet<&IQVSystemReqd::get_ControllerChannelIndex>(u"ControllerChannelIndex", 113),
    propPut<&IQVSystemReqd::put_ControllerChannelIndex>(u"ControllerChannelIndex", 113),
    methodNoResult<&IQVSystemReqd::GetFirstControllerOperation>(u"GetFirstControllerOperation",
                                                                114),
    methodNoResult<&IQVSystemReqd::GetNextControllerOperation>(u"GetNextControllerOperation", 115),
    methodNoResult<&IQVSystemReqd::SetControllerOperationValue>(u"SetControllerOperationValue",
                                                                116),
    method<&IQVSystemReqd::GetControllerOperationValue>(u"GetControllerOperationValue", 117),
    method<&IQVSystemReqd::IsControllerOperationSupported>(u"IsControllerOperationSupported", 118),
    method<&IQVSystemReqd::GetFirstOperatingMode>(u"GetFirstOperatingMode", 119),
    method<&IQVSystemReqd::GetNextOperatingMode>(u"GetNextOperatingMode", 120),
    method<&IQVSystemReqd::GetOperatingModeValue>(u"GetOperatingModeValue", 121),
    methodNoResult<&IQVSystemReqd::SetOperatingModeValue>(u"SetOperatingModeValue", 122),
    method<&IQVSystemReqd::IsOperatingModeSupported>(u"IsOperatingModeSupported", 123),
    methodNoResult<&IQVSystemReqd::GetFirstSupportedInputTriggerAddress>(
        u"GetFirstSupportedInputTriggerAddress", 124),
    methodNoResult<&IQVSystemReqd::GetNextSupportedInputTriggerAddress>(
        u"GetNextSupportedInputTriggerAddress", 125),
    methodNoResult<&IQVSystemReqd::GetFirstSupportedInputTriggerEvent>(
        u"GetFirstSupportedInputTriggerEvent", 126),
    methodNoResult<&IQVSystemReqd::GetNextSupportedInputTriggerEvent>(
        u"GetNextSupportedInputTriggerEvent", 127),
    methodNoResult<&IQVSystemReqd::GetFirstSupportedInputTriggerSignalType>(
        u"GetFirstSupportedInputTriggerSignalType", 128),
    methodNoResult<&IQVSystemReqd::GetNextSupportedInputTriggerSignalType>(
        u"GetNextSupportedInputTriggerSignalType", 129),
    methodNoResult<&IQVSystemReqd::EnableInputTrigger>(u"EnableInputTrigger", 130),
    methodNoResult<&IQVSystemReqd::DisableInputTrigger>(u"DisableInputTrigger", 131),
    methodNoResult<&IQVSystemReqd::DisableAllInputTriggers>(u"DisableAllInputTriggers", 132),
    methodNoResult<&IQVSystemReqd::GetFirstSupportedOutputTriggerAddress>(
        u"GetFirstSupportedOutputTriggerAddress", 133),
    methodNoResult<&IQVSystemReqd::GetNextSupportedOutputTriggerAddress>(
        u"GetNextSupportedOutputTriggerAddress", 134),
    methodNoResult<&IQVSystemReqd::GetFirstSupportedOutputTriggerEvent>(
        u"GetFirstSupportedOutputTriggerEvent", 135),
    methodNoResult<&IQVSystemReqd::GetNextSupportedOutputTriggerEvent>(
        u"GetNextSupportedOutputTriggerEvent", 136),
    methodNoResult<&IQVSystemReqd::GetFirstSupportedOutputTriggerSignalType>(
        u"GetFirstSupportedOutputTriggerSignalType", 137),
    methodNoResult<&IQVSystemReqd::GetNextSupportedOutputTriggerSignalType>(
        u"GetNextSupportedOutputTriggerSignalType", 138),
    methodNoResult<&IQVSystemReqd::EnableOutputTrigger>(u"EnableOutputTrigger", 139),
    methodNoResult<&IQVSystemReqd::DisableOutputTrigger>(u"DisableOutputTrigger", 140),
    methodNoResult<&IQVSystemReqd::DisableAllOutputTriggers>(u"DisableAllOutputTriggers", 141),
    method<&IQVSystemReqd::IsInputTriggerSupported>(u"IsInputTriggerSupported", 142),
    method<&IQVSystemReqd::IsOutputTriggerSupported>(u"IsOutputTriggerSupported", 143),
    method<&IQVSystemReqd::IsInputTriggerEnabled>(u"IsInputTriggerEnabled", 144),
    method<&IQVSystemReqd::IsOutputTriggerEnabled>(u"IsOutputTriggerEnabled", 145),
    leftOutAsEmpty<kShutdownBound>(),
    propGet<&IQVSystemReqd::get_Description>(u"Description", 147),
    propPut<&IQVSystemReqd::put_Description>(u"Description", 147),
    method<&IQVSystemReqd::GetDeviceConfigProperty>(u"GetDeviceConfigProperty", 148),
    methodNoResult<&IQVSystemReqd::SetDeviceConfigProperty>(u"SetDeviceConfigProperty", 149, 3),
    methodNoResult<&IQVSystemReqd::SetDeviceAddress>(u"SetDeviceAddress", 150),
    methodNoResult<&IQVSystemReqd::GetDeviceAddress>(u"GetDeviceAddress", 151),
    methodNoResult<&IQVSystemReqd::RebootDevice>(u"RebootDevice", 152),
    method<&IQVSystemReqd::CanDeviceChangeAddress>(u"CanDeviceChangeAddress", 153),
    methodNoResult<&IQVSystemReqd::TalkUSB>(u"TalkUSB", 154),
    methodNoResult<&IQVSystemReqd::SoftwareAssertHardwareTrigger>(u"SoftwareAssertHardwareTrigger",
                                                                  155),
};

constexpr MemberInfo kIQVRTOwn[] = {
    method<&IQVRT::Test>(u"Test", 1),
    method<&IQVRT::ValidateConfigs>(u"ValidateConfigs", 2),
};

constexpr MemberInfo k_IQVDeviceReqdEventsOwn[] = {
    methodNoResult<&_IQVDeviceReqdEvents::Initialize>(u"Initialize", 1),
    methodNoResult<&_IQVDeviceReqdEvents::OperationStatus>(u"OperationStatus", 2),
    methodNoResult<&_IQVDeviceReqdEvents::Update>(u"Update", 3),
    methodNoResult<&_IQVDeviceReqdEvents::CriticalError>(u"CriticalError", 4),
};

constexpr MemberInfo k_IQVSystemReqdEventsOwn[] = {
    methodNoResult<&_IQVSystemReqdEvents::Initialized>(u"Initialized", 1),
    methodNoResult<&_IQVSystemReqdEvents::OperationStatus>(u"OperationStatus", 2),
    methodNoResult<&_IQVSystemReqdEvents::Update>(u"Update", 3),
    methodNoResult<&_IQVSystemReqdEvents::CriticalError>(u"CriticalError", 4),
};

constexpr MemberInfo k_IQVSimpleDeviceEventsOwn[] = {
    methodNoResult<&_IQVSimpleDeviceEvents::SimpleEvent>(u"SimpleEvent", 1),
};

}  // namespace

template <>
const InterfaceInfo& infoOf<IQVDeviceReqd>() {
    static constexpr InterfaceInfo info =
        describe<IQVDeviceReqd>(u"IQVDeviceReqd", kIQVDeviceReqdOwn);
    return info;
}

template <>
const InterfaceInfo& infoOf<IQVSystemReqd>() {
    static const MemberChain chain(u"IQVSystemReqd", IQVSystemReqd::iid, infoOf<IQVDeviceReqd>(),
                                   kIQVSystemReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVRT>() {
    static constexpr InterfaceInfo info = describe<IQVRT>(u"IQVRT", kIQVRTOwn);
    return info;
}

template <>
const InterfaceInfo& infoOf<IQVSimpleDevice>() {
    static constexpr InterfaceInfo info{u"IQVSimpleDevice", IQVSimpleDevice::iid, nullptr, 0};
    return info;
}

template <>
const InterfaceInfo& infoOf<_IQVDeviceReqdEvents>() {
    static constexpr InterfaceInfo info =
        describe<_IQVDeviceReqdEvents>(u"_IQVDeviceReqdEvents", k_IQVDeviceReqdEventsOwn);
    return info;
}

template <>
const InterfaceInfo& infoOf<_IQVSystemReqdEvents>() {
    static constexpr InterfaceInfo info =
        describe<_IQVSystemReqdEvents>(u"_IQVSystemReqdEvents", k_IQVSystemReqdEventsOwn);
    return info;
}

template <>
const InterfaceInfo& infoOf<_IQVSimpleDeviceEvents>() {
    static constexpr InterfaceInfo info =
        describe<_IQVSimpleDeviceEvents>(u"_IQVSimpleDeviceEvents", k_IQVSimpleDeviceEventsOwn);
    return info;
}

}  // namespace QVSYSTEMLIBLib
