#pragma once
// Data objects, results objects and axes: file types, layouts, formats,
// operations and analyses, append and glue modes, properties of data items
// and results, save modes and axis kinds.

#include <cstdint>

namespace QVSYSTEMLIBLib {

enum qvSupportedFileType : int32_t {
    qvUndefinedFileType = 0,
    qvTabDelimitted = 1,
    qvSPC = 2,
    qvSPCAsBlob = 3,
};

enum qvFileFormat : int32_t {
    qvFileFormatUndefined = 0,
    qvFileFormatSPC = 1,
    qvFileFormatTabDelimitted = 2,
    qvFileFormatOPJ = 3,
};

enum qvDataLayout : int32_t {
    qvDataLayoutUnknown = 0,
    qvDataLayoutImage = 1,
    qvDataLayoutSpectra = 2,
    qvDataLayoutDataPoint = 3,
};

enum qvDataObjectDataFormat : int32_t {
    qvDFUndefined = 0,
    qvDFInt8 = 1,
    qvDFUInt = 2,
    qvDFInt16 = 3,
    qvDFUInt16 = 4,
    qvDFInt32 = 5,
    qvDFUInt32 = 6,
    qvDFFloat = 7,
    qvDFDouble = 8,
    qvDFLongDouble = 9,
};

enum qvOperation : int32_t {
    qvOperationUndefined = 0,
    qvAdd = 1,
    qvSubtract = 2,
    qvMultiply = 3,
    qvDivide = 4,
    qvCosmicRemovalSingle = 5,
    qvCosmicRemovalMultiple = 6,
    qvBoxcarAverage = 7,
};

enum qvAnalysisOperation : int32_t {
    qvAnalysisUndefined = 0,
    qvAnalysisStdDev = 1,
    qvAnalysisAvg = 2,
    qvAnalysisMin = 3,
    qvAnalysisMax = 4,
    qvAnalysisSum = 5,
    qvAnalysisSumSqrs = 6,
};

enum qvAppendDataMode : int32_t {
    qvAppendModeUndefined = 0,
    qvAppendModeAvg = 1,
    qvAppendModeSum = 2,
    qvAppendModeReplace = 3,
    qvAppendModeStacked = 4,
};

enum qvGlueDataMode : int32_t {
    qvGlueModeSimple = 0,
    qvGlueModeAverage = 1,
    qvGlueModeOffset = 2,
};

enum qvDataItemProperty : int32_t {
    qvDIPUndefined = 0,
    qvDIPDescription = 1,
    qvDIPSourceName = 2,
    qvDIPXAxisLabel = 3,
    qvDIPXAxisUnitsVal = 4,
    qvDIPXAxisUnitsString = 5,
    qvDIPYAxisLabel = 6,
    qvDIPYAxisUnitsVal = 7,
    qvDIPYAxisUnitsString = 8,
    qvDIPZAxisLabel = 9,
    qvDIPZAxisUnitsVal = 10,
    qvDIPZAxisUnitsString = 11,
    qvDIPTAxisLabel = 12,
    qvDIPTAxisUnitsVal = 13,
    qvDIPTAxisUnitsString = 14,
    qvDIPDataLabel = 15,
    qvDIPDataUnitsVal = 16,
    qvDIPDataUnitsString = 17,
    qvDIPDataOverrange = 18,
    qvDIPHidden = 19,
    qvDIPCosmicEnabled = 20,
    qvDIPCosmicMethod = 21,
    qvDIPCosmicParameter1 = 22,
    qvDIPCosmicParameter2 = 23,
    qvDIPFlippedX = 24,
    qvDIPDataSet = 25,
    qvDIPDataSetName = 26,
    qvDIPSampleIndex = 27,
    qvDIPSampleID = 28,
    qvDIPSampleType = 29,
    qvDIPConcentration = 30,
    qvDIPAcqFailed = 31,
    qvDIPAcqCount = 32,
    qvDIPAcqStdError = 33,
    qvDIPSignalIndex = 34,
    qvDIPDataEventMarker = 35,
    qvDIPDataEventMarkerDesc = 36,
    qvDIPDCOffset = 37,
    qvDIPPMTGain = 38,
    qvDIPProcessedCalc = 39,
    qvDIPDataPoints = 40,
    qvDIPArraySize = 41,
    qvDIPDataDim = 42,
    qvDIPSampleGroupName = 43,
    qvDIPSampleGroupId = 44,
    qvDIPLTDataFormat = 45,
    qvDIPFinalizedCalc = 46,
    qvDIPLTGroupNumber = 47,
    qvDIPLTFreqCount = 48,
    qvDIPDataIndexAcqAbortedAt = 49,
    qvDIPCycleAcqAbortedAt = 50,
    qvDIPAccumuAcqAbortedAt = 51,
    qvDIPPolarizerPosition = 52,
    qvDIPTimeInterval = 53,
    qvDIPSystemGain = 54,
    qvDIPSystemOffset = 55,
    qvDIPPGAGain = 56,
    qvDIPCycleInterval = 57,
    qvDIPAccumulationInterval = 58,
    qvDIPTimeStamp = 59,
    qvDIPTotalAccumulations = 60,
    qvDIPCurrentAccumulation = 61,
    qvDIPSCDDataLabel = 62,
    qvDIPAcqStdError1 = 63,
    qvDIPAcqStdError2 = 64,
    qvDIPAcqStdError3 = 65,
    qvDIPAcqStdError4 = 66,
    qvDIPAcqStdError5 = 67,
    qvDIPAcqStdError6 = 68,
    qvDIPSCDMaxSignalLimit = 69,
    qvDIPSCDName = 70,
    qvDIPOperandUsed = 71,
};

enum qvDIPLTDataFormat : int32_t {
    qvLTDFFullyProcessed = 0,
    qvLTDFKineticsProcessed = 1,
    qvLTDFKineticsAvgProcessed = 2,
    qvLTDFADFullyProcessed = 3,
    qvLTDFADKineticsProcessed = 4,
};

enum qvResultsProperty : int32_t {
    qvRPUndefined = 0,
    qvRPDescription = 1,
    qvRPHeader = 2,
    qvRPTime = 3,
    qvRPDate = 4,
    qvRPSaveMode = 5,
    qvRPDataSetCurrent = 6,
    qvRPDataSetCount = 7,
    qvRPSampleCount = 8,
    qvRPSignalCount = 9,
    qvRPDataSetName = 10,
    qvRPCycleCount = 11,
    qvRPLTFreqCount = 12,
};

enum qvSaveMode : int32_t {
    qvSMOverwriteAlways = 0,
    qvSMSaveAsNew = 1,
    qvSMPrompt = 2,
    qvSMAutoIncrement4Digit = 3,
    qvSMTimeStamp = 4,
};

enum qvDataAxisType : int32_t {
    qvDATUndefined = 0,
    qvDATWavelength = 1,
    qvDATPixel = 2,
    qvDATMillimeters = 3,
    qvDATMicrometers = 4,
};

enum qvAxisType : int32_t {
    qvAxisUndefined = 0,
    qvAxisPoint = 1,
    qvAxisSpectral = 2,
    qvAxisTime = 3,
    qvAxisSpace = 4,
    qvAxisPressure = 5,
    qvAxisTemperature = 6,
    qvAxisVoltage = 7,
    qvAxisCurrent = 8,
    qvAxisAngle = 9,
    qvAxisIntensity = 10,
};

enum qvAuxRefMode : int32_t {
    qv_aux_ref_mode_averaged = 0,
    qv_aux_ref_mode_first_data_point = 1,
    qv_aux_ref_mode_last_data_point = 2,
    qv_aux_ref_mode_all = 3,
};

}  // namespace QVSYSTEMLIBLib
