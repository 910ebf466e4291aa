#pragma once
// Acquisition of array and single-channel detectors: accumulation and
// multi-acquisition modes, read-out, ADCs, data formats, linearisation,
// cosmic-ray removal, single-channel detector kinds and bias.

#include <cstdint>

namespace QVSYSTEMLIBLib {

enum qvDetectorAccumulationMode : int32_t {
    qvDetAccModeNormal = 0,
    qvDetAccModeSummed = 1,
    qvDetAccModeAveraged = 2,
    qvDetAccModeStacked = 3,
};

enum qvMultiAcqState : int32_t {
    qvMultiAcqStateNever = 0,
    qvMultiAcqStateBeforeFirstOnly = 1,
    qvMultiAcqStateBetweenOnly = 2,
    qvMultiAcqStateBeforeEach = 3,
};

enum qvMCDAcqStatus : int32_t {
    qvMCD_Idle = 0,
    qvMCD_Acq_Integrating = 1,
    qvMCD_Acq_Transferring = 2,
    qvMCD_Acq_Processing = 3,
    qvMCD_Acq_Complete = 4,
};

enum qvMCDChipReadOut : int32_t {
    qvLeftBottomToTop = 0,
    qvTopLeftToRight = 1,
    qvRightTopToBotton = 2,
    qvBottomRightToLeft = 3,
    qvLeftTopToBottom = 4,
    qvTopRightToLeft = 5,
    qvRightBottomToTop = 6,
    qvBottomLeftToRight = 7,
};

enum qvADCType : int32_t {
    QV_ADC_16_BIT = 0,
    QV_ADC_14_BIT = 1,
    QV_ADC_18_BIT = 2,
};

enum qvCCDDataType : int32_t {
    QVMCD_ACQ_FORMAT_IMAGE = 0,
    QVMCD_ACQ_FORMAT_SCAN = 1,
    QVMCD_ACQ_FORMAT_CROP = 2,
    QVMCD_ACQ_FORMAT_BURST = 3,
};

enum qvCCDLinearizationMode : int32_t {
    qvCCDLinearModeGratingEquation = 0,
    qvCCDLinearModeHardwareCoeffs = 1,
    qvCCDLinearModeSoftwareCoeffs = 2,
};

enum qvCosmicRemovalMethod : int32_t {
    qvCRMUndefined = -1,
    qvCRMSingleAccumulation = 0,
    qvCRMSpectralComparison = 1,
};

enum qvSCDType : int32_t {
    qvSCDUndefined = 0,
    qvSCDCounting = 1,
    qvSCDCurrent = 2,
    qvSCDVoltage = 3,
    qvSCDPMT = 4,
    qvSCDSolidState = 5,
};

enum qvSCDBiasType : int32_t {
    None = 0,
    Fixed = 1,
    Controllable = 2,
};

enum qvDataOrientation : int32_t {
    qv_Rotate0 = 0,
    qv_Rotate90 = 1,
    qv_Rotate180 = 2,
    qv_Rotate270 = 3,
};

}  // namespace QVSYSTEMLIBLib
