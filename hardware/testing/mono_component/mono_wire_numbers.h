#pragma once
// The numbers of the standard commands and parameter ids the monochromator
// controller persona answers, as the controller interface numbers them:
// written out here rather than taken from the type library's header, so
// that a component sending another number than the interface's gets the
// answer an unknown command or a missing parameter gets.

#include <cstdint>

namespace mono_wire {

// Commands.
inline constexpr int32_t kCmdInit = 1;
inline constexpr int32_t kCmdMonoSetSpeed = 72;
inline constexpr int32_t kCmdMonoReadSpeed = 73;
inline constexpr int32_t kCmdMonoBusyCheck = 74;
inline constexpr int32_t kCmdMonoMoveAbsPosition = 75;
inline constexpr int32_t kCmdMonoReadPosition = 76;
inline constexpr int32_t kCmdMonoCalibrate = 77;
inline constexpr int32_t kCmdMonoStop = 79;
inline constexpr int32_t kCmdSlitSetSpeed = 80;
inline constexpr int32_t kCmdSlitReadSpeed = 81;
inline constexpr int32_t kCmdSlitMoveAbsPosition = 82;
inline constexpr int32_t kCmdSlitReadPosition = 83;
inline constexpr int32_t kCmdSlitCalibrate = 84;
inline constexpr int32_t kCmdAccShutterOpen = 85;
inline constexpr int32_t kCmdAccShutterClose = 86;
inline constexpr int32_t kCmdAccGetShutterPosition = 87;
inline constexpr int32_t kCmdAccMoveTurretPosition = 88;
inline constexpr int32_t kCmdAccGetTurretPosition = 89;
inline constexpr int32_t kCmdAccMirrorMove = 90;
inline constexpr int32_t kCmdAccGetMirrorPosition = 91;
inline constexpr int32_t kCmdAccBusyCheck = 92;
inline constexpr int32_t kCmdMovesAllDoneCheck = 128;
inline constexpr int32_t kCmdGetFirstSupportedInputTrigger = 142;
inline constexpr int32_t kCmdGetFirstSupportedOutputTrigger = 151;
inline constexpr int32_t kCmdMonoEnable = 317;
inline constexpr int32_t kCmdMonoShutterAuto = 318;
inline constexpr int32_t kCmdMonoBacklashEnableSet = 397;
inline constexpr int32_t kCmdMonoBacklashEnableGet = 398;
inline constexpr int32_t kCmdLaserSetPowerRate = 405;
inline constexpr int32_t kCmdLaserGetPowerRate = 406;
inline constexpr int32_t kCmdMonoSetLayout = 407;
inline constexpr int32_t kCmdMonoGetLayout = 408;
inline constexpr int32_t kCmdLaserSetEnable = 419;
inline constexpr int32_t kCmdLaserGetEnable = 420;
inline constexpr int32_t kCmdInterlockLidGetStatus = 421;
inline constexpr int32_t kCmdKeySwitchGetStatus = 422;
inline constexpr int32_t kCmdMonoGetSystemType = 423;

// Parameter ids.
inline constexpr int32_t kParStatus = 38;
inline constexpr int32_t kParMonoMinFrequency = 66;
inline constexpr int32_t kParMonoMaxFrequency = 67;
inline constexpr int32_t kParMonoRampTime = 68;
inline constexpr int32_t kParMonoBusyStatus = 69;
inline constexpr int32_t kParMonoAbsPosition = 70;
inline constexpr int32_t kParIndexDeviceNumber = 75;
inline constexpr int32_t kParIndexDevicePosition = 76;
inline constexpr int32_t kParGratingDensity = 77;
inline constexpr int32_t kParSlitNumber = 79;
inline constexpr int32_t kParSlitFrequency = 80;
inline constexpr int32_t kParSlitPosition = 81;
inline constexpr int32_t kParParameterValue = 111;
inline constexpr int32_t kParTrigAddressToken = 113;
inline constexpr int32_t kParTrigAddressString = 114;

}  // namespace mono_wire
