// Member tables of the mono interfaces: dispatch ids, kinds and parameter
// types, from which late binding and type information come.

#include "hardware/QVSystemLib/qv_type_library.h"

#include "hardware/QVSystemLib/qv_dispatch_args.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_left_out_arguments.h"
#include "hardware/QVSystemLib/qv_member_chain.h"

namespace QVSYSTEMLIBLib {

using namespace kestrola::com;

namespace {

// The logger's file name, path and sizes may be left out.
constexpr MemberInfo kSetQVLoggerPropertiesBound =
    methodNoResult<&IQVMonoReqd::SetQVLoggerProperties>(u"SetQVLoggerProperties", 623, 4);

constexpr MemberInfo kIQVMonoReqdOwn[] = {
    methodNoResult<&IQVMonoReqd::MovetoGrating>(u"MovetoGrating", 601),
    methodNoResult<&IQVMonoReqd::GetCurrentGrating>(u"GetCurrentGrating", 602),
    methodNoResult<&IQVMonoReqd::MovetoWavelength>(u"MovetoWavelength", 603),
    method<&IQVMonoReqd::GetCurrentWavelength>(u"GetCurrentWavelength", 604),
    methodNoResult<&IQVMonoReqd::Calibrate>(u"Calibrate", 605),
    methodNoResult<&IQVMonoReqd::MovetoSlitWidth>(u"MovetoSlitWidth", 606),
    method<&IQVMonoReqd::GetCurrentSlitWidth>(u"GetCurrentSlitWidth", 607),
    methodNoResult<&IQVMonoReqd::CalibrateSlitWidth>(u"CalibrateSlitWidth", 608),
    method<&IQVMonoReqd::IsBusy>(u"IsBusy", 611),
    methodNoResult<&IQVMonoReqd::MovetoMirrorPosition>(u"MovetoMirrorPosition", 612),
    method<&IQVMonoReqd::GetCurrentMirrorPosition>(u"GetCurrentMirrorPosition", 613),
    methodNoResult<&IQVMonoReqd::OpenShutter>(u"OpenShutter", 614),
    methodNoResult<&IQVMonoReqd::CloseShutter>(u"CloseShutter", 615),
    method<&IQVMonoReqd::GetCurrentShutterPosition>(u"GetCurrentShutterPosition", 616),
    methodNoResult<&IQVMonoReqd::Stop>(u"Stop", 617),
    propGet<&IQVMonoReqd::get_SlitMotorSpeed>(u"SlitMotorSpeed", 619),
    propPut<&IQVMonoReqd::put_SlitMotorSpeed>(u"SlitMotorSpeed", 619),
    methodNoResult<&IQVMonoReqd::GetGratingMotorSpeeds>(u"GetGratingMotorSpeeds", 620),
    methodNoResult<&IQVMonoReqd::SetGratingMotorSpeeds>(u"SetGratingMotorSpeeds", 621),
    method<&IQVMonoReqd::IsReady>(u"IsReady", 622),
    leftOutAsEmpty<kSetQVLoggerPropertiesBound>(),
    method<&IQVMonoReqd::IsSubItemInstalled>(u"IsSubItemInstalled", 624),
    methodNoResult<&IQVMonoReqd::GetCurrentGratingWithDetails>(u"GetCurrentGratingWithDetails",
                                                               625),
    methodNoResult<&IQVMonoReqd::MovetoTurret>(u"MovetoTurret", 626),
    method<&IQVMonoReqd::GetCurrentTurret>(u"GetCurrentTurret", 627),
    methodNoResult<&IQVMonoReqd::IsTargetWithinLimits>(u"IsTargetWithinLimits", 628, 1),
    methodNoResult<&IQVMonoReqd::SetShutterToAuto>(u"SetShutterToAuto", 629),
    methodNoResult<&IQVMonoReqd::SetMonoToManual>(u"SetMonoToManual", 630),
    method<&IQVMonoReqd::IsFixedPosition>(u"IsFixedPosition", 631),
    method<&IQVMonoReqd::GetFixedPosition>(u"GetFixedPosition", 632),
    propPut<&IQVMonoReqd::put_BacklashEnabled>(u"BacklashEnabled", 633),
    propGet<&IQVMonoReqd::get_BacklashEnabled>(u"BacklashEnabled", 633),
    propPut<&IQVMonoReqd::put_LateralDetectorId>(u"LateralDetectorId", 634),
    propGet<&IQVMonoReqd::get_LateralDetectorId>(u"LateralDetectorId", 634),
    propPut<&IQVMonoReqd::put_AxialDetectorId>(u"AxialDetectorId", 635),
    propGet<&IQVMonoReqd::get_AxialDetectorId>(u"AxialDetectorId", 635),
    methodNoResult<&IQVMonoReqd::SetActiveLayout>(u"SetActiveLayout", 636),
    method<&IQVMonoReqd::GetActiveLayout>(u"GetActiveLayout", 637),
    propPut<&IQVMonoReqd::put_LateralIntermediateDetectorId>(u"LateralIntermediateDetectorId", 638),
    propGet<&IQVMonoReqd::get_LateralIntermediateDetectorId>(u"LateralIntermediateDetectorId", 638),
    propPut<&IQVMonoReqd::put_AxialIntermediateDetectorId>(u"AxialIntermediateDetectorId", 639),
    propGet<&IQVMonoReqd::get_AxialIntermediateDetectorId>(u"AxialIntermediateDetectorId", 639),
    propPut<&IQVMonoReqd::put_MonoLaserPowerRate>(u"MonoLaserPowerRate", 640),
    propGet<&IQVMonoReqd::get_MonoLaserPowerRate>(u"MonoLaserPowerRate", 640),
    propPut<&IQVMonoReqd::put_MonoLaserEnable>(u"MonoLaserEnable", 641),
    propGet<&IQVMonoReqd::get_MonoLaserEnable>(u"MonoLaserEnable", 641),
    method<&IQVMonoReqd::GetInterlockLidStatus>(u"GetInterlockLidStatus", 642),
    method<&IQVMonoReqd::GetKeySwitchStatus>(u"GetKeySwitchStatus", 643),
    method<&IQVMonoReqd::GetSystemType>(u"GetSystemType", 644),
};

constexpr MemberInfo k_IQVMonoEventsOwn[] = {
    methodNoResult<&_IQVMonoEvents::Initialized>(u"Initialized", 1),
};

}  // namespace

template <>
const InterfaceInfo& infoOf<IQVMonoReqd>() {
    static const MemberChain chain(u"IQVMonoReqd", IQVMonoReqd::iid, infoOf<IQVSystemReqd>(),
                                   kIQVMonoReqdOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<_IQVMonoEvents>() {
    static constexpr InterfaceInfo info =
        describe<_IQVMonoEvents>(u"_IQVMonoEvents", k_IQVMonoEventsOwn);
    return info;
}

}  // namespace QVSYSTEMLIBLib
