#pragma once
// Trigger lines, the events they react to and their signal types.

#include <cstdint>

namespace QVSYSTEMLIBLib {

enum qvTriggerType : int32_t {
    qvTriggerTypeUndefined = -1,
    qvTriggerTypeInput1 = 0,
    qvTriggerTypeInput2 = 1,
    qvTriggerTypeInput3 = 2,
    qvTriggerTypeInput4 = 3,
    qvTriggerTypeInput5 = 4,
    qvTriggerTypeInput6 = 5,
    qvTriggerTypeInput7 = 6,
    qvTriggerTypeInput8 = 7,
    qvTriggerTypeInput9 = 8,
    qvTriggerTypeOutput1 = 9,
    qvTriggerTypeOutput2 = 10,
    qvTriggerTypeOutput3 = 11,
    qvTriggerTypeOutput4 = 12,
    qvTriggerTypeOutput5 = 13,
    qvTriggerTypeOutput6 = 14,
    qvTriggerTypeOutput7 = 15,
    qvTriggerTypeOutput8 = 16,
    qvTriggerTypeOutput9 = 17,
};

enum qvTriggerEvent : int32_t {
    qvTrigEventUndefined = -1,
    qvTrigEventOnStart = 0,
    qvTrigEventOnEnd = 1,
    qvTrigEventPerAccumulation = 2,
    qvTrigEventPerCycle = 3,
    qvTrigEventPerAcquisition = 4,
    qvTrigEventPerRegion = 5,
    qvTrigEventScanStart = 6,
    qvTrigEventOnReadyForTrigger = 7,
    qvTrigEventOnShutter = 8,
};

enum qvTriggerSignalType : int32_t {
    qvTrigSigTypeUndefined = -1,
    qvTrigSigTypeTTLHigh = 0,
    qvTrigSigTypeTTLLow = 1,
};

}  // namespace QVSYSTEMLIBLib
