#pragma once
// The numbers of the standard commands, parameter ids and device types the
// controller personas answer, as the controller interface numbers them:
// written out here rather than taken from the type library's header, so
// that a component sending another number than the interface's gets the
// answer an unknown command or a missing parameter gets.

#include <cstdint>

namespace qv_wire {

// Commands.
inline constexpr int32_t kCmdInit = 1;
inline constexpr int32_t kCmdGetFirmwareVersion = 10;
inline constexpr int32_t kCmdDetectorSetExposureTime = 12;
inline constexpr int32_t kCmdDetectorGetExposureTime = 13;
inline constexpr int32_t kCmdDetectorSetGain = 14;
inline constexpr int32_t kCmdDetectorReadGain = 15;
inline constexpr int32_t kCmdDetectorStart = 21;
inline constexpr int32_t kCmdDetectorStatus = 22;
inline constexpr int32_t kCmdDetectorStop = 23;
inline constexpr int32_t kCmdDetectorGetDataSize = 24;
inline constexpr int32_t kCmdDetectorSelectAdc = 28;
inline constexpr int32_t kCmdDetectorGetResult = 30;
inline constexpr int32_t kCmdDetectorGetFirstAvailableGain = 31;
inline constexpr int32_t kCmdDetectorGetNextAvailableGain = 32;
inline constexpr int32_t kCmdDetectorReadyForAcquisition = 34;
inline constexpr int32_t kCmdDetectorSetMultiacqTimeInterval = 39;
inline constexpr int32_t kCmdDetectorGetMultiacqTimeInterval = 40;
inline constexpr int32_t kCmdDetectorSetMultiacqCount = 43;
inline constexpr int32_t kCmdDetectorGetMultiacqCount = 44;
inline constexpr int32_t kCmdMcdReadChipInfo = 49;
inline constexpr int32_t kCmdMcdDefineAcqFormat = 50;
inline constexpr int32_t kCmdMcdDefineArea = 51;
inline constexpr int32_t kCmdMcdGetFirstAvailableAdc = 63;
inline constexpr int32_t kCmdMcdGetNextAvailableAdc = 64;
inline constexpr int32_t kCmdMcdGetCurrentAdc = 65;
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
inline constexpr int32_t kCmdMoveFilterwheel = 93;
inline constexpr int32_t kCmdReadFilterwheel = 94;
inline constexpr int32_t kCmdFilterwheelBusyCheck = 96;
inline constexpr int32_t kCmdMovesAllDoneCheck = 128;
inline constexpr int32_t kCmdGetFirstSupportedInputTrigger = 142;
inline constexpr int32_t kCmdGetNextSupportedInputTrigger = 143;
inline constexpr int32_t kCmdGetFirstSupportedInputTriggerEvent = 144;
inline constexpr int32_t kCmdGetNextSupportedInputTriggerEvent = 145;
inline constexpr int32_t kCmdGetFirstSupportedInputTriggerSignal = 146;
inline constexpr int32_t kCmdGetNextSupportedInputTriggerSignal = 147;
inline constexpr int32_t kCmdGetFirstSupportedOutputTrigger = 151;
inline constexpr int32_t kCmdGetNextSupportedOutputTrigger = 152;
inline constexpr int32_t kCmdGetFirstSupportedOutputTriggerEvent = 153;
inline constexpr int32_t kCmdGetNextSupportedOutputTriggerEvent = 154;
inline constexpr int32_t kCmdGetFirstSupportedOutputTriggerSignal = 155;
inline constexpr int32_t kCmdGetNextSupportedOutputTriggerSignal = 156;
inline constexpr int32_t kCmdDetectorCcdReadRefValue = 196;
inline constexpr int32_t kCmdDetectorCcdGetFirstRefGain = 199;
inline constexpr int32_t kCmdDetectorCcdGetNextRefGain = 200;
inline constexpr int32_t kCmdMonoEnable = 317;
inline constexpr int32_t kCmdMonoShutterAuto = 318;
inline constexpr int32_t kCmdMonoBacklashEnableSet = 397;
inline constexpr int32_t kCmdMonoBacklashEnableGet = 398;
inline constexpr int32_t kCmdLaserVersion = 403;
inline constexpr int32_t kCmdLaserPowerEmission = 404;
inline constexpr int32_t kCmdLaserSetPowerRate = 405;
inline constexpr int32_t kCmdLaserGetPowerRate = 406;
inline constexpr int32_t kCmdMonoSetLayout = 407;
inline constexpr int32_t kCmdMonoGetLayout = 408;
inline constexpr int32_t kCmdLaserSetEnable = 419;
inline constexpr int32_t kCmdLaserGetEnable = 420;
inline constexpr int32_t kCmdBiasSet = 117;
inline constexpr int32_t kCmdInterlockLidGetStatus = 421;
inline constexpr int32_t kCmdKeySwitchGetStatus = 422;
inline constexpr int32_t kCmdMonoGetSystemType = 423;

// Parameter ids.
inline constexpr int32_t kParFirmwareVersion = 6;
inline constexpr int32_t kParIntegrationTime = 18;
inline constexpr int32_t kParGain = 19;
inline constexpr int32_t kParCcdActiveXPixels = 22;
inline constexpr int32_t kParCcdActiveYPixels = 23;
inline constexpr int32_t kParCcdHorizontalPixelSpacing = 34;
inline constexpr int32_t kParCcdVerticalPixelSpacing = 35;
inline constexpr int32_t kParStatus = 38;
inline constexpr int32_t kParShutterFlag = 39;
inline constexpr int32_t kParCcdAreaNumber = 42;
inline constexpr int32_t kParCcdAreaXOrigin = 43;
inline constexpr int32_t kParCcdAreaYOrigin = 44;
inline constexpr int32_t kParCcdAreaXSize = 45;
inline constexpr int32_t kParCcdAreaYSize = 46;
inline constexpr int32_t kParCcdAreaXBin = 47;
inline constexpr int32_t kParCcdAreaYBin = 48;
inline constexpr int32_t kParCcdTotalDataPointsPlus1 = 50;
inline constexpr int32_t kParCcdReadoutRegisterLocationDirection = 51;
inline constexpr int32_t kParDetectorAdc = 57;
inline constexpr int32_t kParMonoMinFrequency = 66;
inline constexpr int32_t kParMonoMaxFrequency = 67;
inline constexpr int32_t kParMonoRampTime = 68;
inline constexpr int32_t kParMonoBusyStatus = 69;
inline constexpr int32_t kParMonoAbsPosition = 70;
inline constexpr int32_t kParIndexDeviceType = 74;
inline constexpr int32_t kParIndexDeviceNumber = 75;
inline constexpr int32_t kParIndexDevicePosition = 76;
inline constexpr int32_t kParGratingDensity = 77;
inline constexpr int32_t kParSlitNumber = 79;
inline constexpr int32_t kParSlitFrequency = 80;
inline constexpr int32_t kParSlitPosition = 81;
inline constexpr int32_t kParBiasChannel = 85;
inline constexpr int32_t kParBiasLevel = 86;
inline constexpr int32_t kParDetectorResult = 91;
inline constexpr int32_t kParShortDescription = 108;
inline constexpr int32_t kParLongDescription = 109;
inline constexpr int32_t kParValueToken = 110;
inline constexpr int32_t kParParameterValue = 111;
inline constexpr int32_t kParTrigAddressToken = 113;
inline constexpr int32_t kParTrigAddressString = 114;
inline constexpr int32_t kParTrigEventToken = 115;
inline constexpr int32_t kParTrigEventString = 116;
inline constexpr int32_t kParTrigSignalToken = 117;
inline constexpr int32_t kParTrigSignalString = 118;
inline constexpr int32_t kParDetectorReadyForAcquisition = 119;

// Device types.
inline constexpr int32_t kDeviceTypeFilterWheel = 4;
inline constexpr int32_t kDeviceTypeLaser = 23;

}  // namespace qv_wire
