#pragma once
// Lifetime boards and their analysis, samples, polarisation formats and the
// photon-counting modes.

#include <cstdint>

namespace QVSYSTEMLIBLib {

enum qvOrdavexState : int32_t {
    qv_Steady_State = 0,
    qv_Lifetime_State = 1,
};

enum qvZRWProperty : int32_t {
    qvLTDataPoints = 0,
    qvLTCrossCorrInc = 1,
    qvLTCrossCorrFreqStart = 2,
    qvLTNumSamples = 3,
    qvLTNumFreq = 4,
    qvLTSampleRate = 5,
    qvLTFrameSize = 6,
    qvLTIntegTime = 7,
    qvLTAccumType = 8,
    qvLTDCOffsetStd = 9,
    qvLTDCOffsetUnk = 10,
    qvLTPMTGain = 11,
    qvLTCZindex = 12,
    qvLTDSPStorage = 13,
    qvLTNumPMTs = 14,
    qvLTExpTime = 15,
    qvLTFreq = 16,
    qvLTChannelNum = 17,
    qvLTSampleType = 18,
    qvLTOverSamplingRate = 19,
    qvLTStdValue = 20,
    qvLTExperimentsPoints = 21,
    qvLTExpTimePoints = 22,
    qvLTExpNumAvgs = 23,
    qvLTStdError = 24,
    qvLTStdErrorMet = 25,
    qvLTTotalTime = 26,
    qvLTGroupNumber = 27,
    qvLTPolarizerPosition = 28,
    qvLTPolGFactor = 29,
    qvLTUsePolarizer = 30,
    qvLTAxisStdPolarizerPoints = 31,
    qvLTAxisUnkPolarizerPoints = 32,
    qvLTPolarizationFormat = 33,
    qvLTFreqOrder = 34,
    qvLTSystemGain = 35,
    qvLTSystemOffset = 36,
    qvLTPGAGain = 37,
    qvLTStdKinState = 38,
    qvLTStdExpFileName = 39,
};

enum qvSampleType : int32_t {
    qvSTUnknown = 0,
    qvSTStandard = 1,
    qvSTBlank = 2,
    qvSTEmpty = 3,
};

enum qvSampleIndex : int32_t {
    qvUnknown_1 = 0,
    qvStandard_1 = 1,
    qvUnknown_2 = 2,
    qvStandard_2 = 3,
    qvUnknown_3 = 4,
};

enum qvTCProbeType : int32_t {
    qvTCProbeInternal = 0,
    qvTCProbeExternal = 1,
};

enum qvCalculationType : int32_t {
    qvFreqLog = 0,
    qvFreqLinear = 1,
};

enum qvFreqRangeType : int32_t {
    qvFreqHi = 0,
    qvFreqLo = 1,
};

enum qvFreqOrderType : int32_t {
    qvFreqAsc = 0,
    qvFreqDesc = 1,
};

enum qvExpPolFormat : int32_t {
    qvPFUndefined = 0,
    qvPFTFormat = 1,
    qvPFLSSideFormat = 2,
    qvPFLTSideFormat = 3,
    qvPFRawFormat = 4,
};

enum qvTCSPCMode : int32_t {
    qvSimpleTCSPC = 0,
    qvMCS = 1,
    qvFastMCS = 2,
    qvSinglePoint = 3,
    qvGatedSinglePoint = 4,
    qvRateMeter = 5,
    qvHardwareControl = 6,
};

enum qvTCSPCSubMode : int32_t {
    qvMCSHandshake = 0,
    qvMCSSlave = 1,
    qvMCSMaster = 2,
};

enum qvTCSPCHardwareControlCommand : int32_t {
    qvTCSPCHardwareControl_LetPhosphorimeterLamp = 0,
    qvTCSPCHardwareControl_GetPhosphorimeterLamp = 1,
    qvTCSPCHardwareControl_DisconnectPhosphorimeterLamp = 2,
};

enum qvTCSPCSignalTypes : int32_t {
    qvSignalIsNIM = 0,
    qvSignalIsTTLcompatible = 1,
};

}  // namespace QVSYSTEMLIBLib
