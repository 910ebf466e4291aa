#pragma once
// The numbers of the standard commands, parameter ids and device type the
// accessory persona answers, as the controller interface numbers them:
// written out here rather than taken from the type library's header, so
// that a component sending another number than the interface's gets the
// answer an unknown command or a missing parameter gets.

#include <cstdint>

namespace accessory_wire {

// Commands.
inline constexpr int32_t kCmdMoveFilterwheel = 93;
inline constexpr int32_t kCmdReadFilterwheel = 94;
inline constexpr int32_t kCmdFilterwheelBusyCheck = 96;
inline constexpr int32_t kCmdMovesAllDoneCheck = 128;
inline constexpr int32_t kCmdLaserVersion = 403;
inline constexpr int32_t kCmdLaserPowerEmission = 404;
inline constexpr int32_t kCmdLaserSetPowerRate = 405;
inline constexpr int32_t kCmdLaserGetPowerRate = 406;

// Parameter ids.
inline constexpr int32_t kParStatus = 38;
inline constexpr int32_t kParMonoBusyStatus = 69;
inline constexpr int32_t kParIndexDeviceType = 74;
inline constexpr int32_t kParIndexDevicePosition = 76;
inline constexpr int32_t kParParameterValue = 111;

// The filter wheel's device type.
inline constexpr int32_t kDeviceTypeFilterWheel = 4;

}  // namespace accessory_wire
