/*
 * Supplies named integer constants for talking to a controller: command numbers first, then the
 * ids under which parameters travel. Nothing here runs or holds state. The two groups are separate
 * numberings that overlap, so a value means something only with its group: 22 is both
 * kCmdDetectorStatus and kParCcdActiveXPixels, and 50 is both kCmdMcdDefineAcqFormat and
 * kParCcdTotalDataPointsPlus1. As all are plain int32_t, the compiler accepts a command where an
 * id belongs; the kCmd and kPar prefixes are the only guard.
 */
#pragma once
// The numbers of the standard commands and parameter ids the CCD controller
// persona answers, as the controller interface numbers them: written out
// here rather than taken from the type library's header, so that a
// component sending another number than the interface's gets the answer
// an unknown command or a missing parameter gets.

#include <cstdint>

namespace ccd_wire {

// Commands.
inline constexpr int32_t kCmdGetFirmwareVersion = 10;
inline constexpr int32_t kCmdDetectorSetGain = 14;
inline constexpr int32_t kCmdDetectorReadGain = 15;
inline constexpr int32_t kCmdDetectorStart = 21;
inline constexpr int32_t kCmdDetectorStatus = 22;
inline constexpr int32_t kCmdDetectorStop = 23;
inline constexpr int32_t kCmdDetectorGetDataSize = 24;
inline constexpr int32_t kCmdDetectorSelectAdc = 28;
inline constexpr int32_t kCmdDetectorGetResult = 30;
// Lists are walked with a first/next pair of commands, and in each pair here next is first plus
// one: 31 and 32, 63 and 64, 199 and 200.
inline constexpr int32_t kCmdDetectorGetFirstAvailableGain = 31;
inline constexpr int32_t kCmdDetectorGetNextAvailableGain = 32;
inline constexpr int32_t kCmdDetectorReadyForAcquisition = 34;
inline constexpr int32_t kCmdDetectorSetMultiacqCount = 43;
inline constexpr int32_t kCmdDetectorGetMultiacqCount = 44;
inline constexpr int32_t kCmdMcdReadChipInfo = 49;
inline constexpr int32_t kCmdMcdDefineAcqFormat = 50;
inline constexpr int32_t kCmdMcdDefineArea = 51;
inline constexpr int32_t kCmdMcdGetFirstAvailableAdc = 63;
inline constexpr int32_t kCmdMcdGetNextAvailableAdc = 64;
inline constexpr int32_t kCmdMcdGetCurrentAdc = 65;
// Input triggers take 142 to 147 in three first/next pairs, for lines, events and signals.
inline constexpr int32_t kCmdGetFirstSupportedInputTrigger = 142;
inline constexpr int32_t kCmdGetNextSupportedInputTrigger = 143;
inline constexpr int32_t kCmdGetFirstSupportedInputTriggerEvent = 144;
inline constexpr int32_t kCmdGetNextSupportedInputTriggerEvent = 145;
inline constexpr int32_t kCmdGetFirstSupportedInputTriggerSignal = 146;
inline constexpr int32_t kCmdGetNextSupportedInputTriggerSignal = 147;
// The output side repeats the input block in the same order, each number nine higher: 142 becomes
// 151 and 147 becomes 156. The numbers 148 to 150 between the blocks have no name here.
inline constexpr int32_t kCmdGetFirstSupportedOutputTrigger = 151;
inline constexpr int32_t kCmdGetNextSupportedOutputTrigger = 152;
inline constexpr int32_t kCmdGetFirstSupportedOutputTriggerEvent = 153;
inline constexpr int32_t kCmdGetNextSupportedOutputTriggerEvent = 154;
inline constexpr int32_t kCmdGetFirstSupportedOutputTriggerSignal = 155;
inline constexpr int32_t kCmdGetNextSupportedOutputTriggerSignal = 156;
inline constexpr int32_t kCmdDetectorCcdReadRefValue = 196;
inline constexpr int32_t kCmdDetectorCcdGetFirstRefGain = 199;
inline constexpr int32_t kCmdDetectorCcdGetNextRefGain = 200;

// Parameter ids.
inline constexpr int32_t kParFirmwareVersion = 6;
inline constexpr int32_t kParGain = 19;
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
inline constexpr int32_t kParDetectorResult = 91;
inline constexpr int32_t kParShortDescription = 108;
inline constexpr int32_t kParLongDescription = 109;
inline constexpr int32_t kParValueToken = 110;
inline constexpr int32_t kParParameterValue = 111;
// Token and string ids alternate from here to 118, for address, event and signal, so each string
// id is its token id plus one.
inline constexpr int32_t kParTrigAddressToken = 113;
inline constexpr int32_t kParTrigAddressString = 114;
inline constexpr int32_t kParTrigEventToken = 115;
inline constexpr int32_t kParTrigEventString = 116;
inline constexpr int32_t kParTrigSignalToken = 117;
inline constexpr int32_t kParTrigSignalString = 118;
inline constexpr int32_t kParDetectorReadyForAcquisition = 119;

// These two stand apart from the ascending list above; their values equal the status and stop
// commands, 22 and 23.
inline constexpr int32_t kParCcdActiveXPixels = 22;
inline constexpr int32_t kParCcdActiveYPixels = 23;

}  // namespace ccd_wire
