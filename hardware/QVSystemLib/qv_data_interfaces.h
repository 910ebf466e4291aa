#pragma once
// The objects that carry measured data between components: data objects
// and their producer side, axes, results objects and their producer side,
// event descriptions, the units converter and the lifetime analysis.
//
// Methods are in slot order; a property's halves are get_<Name> and
// put_<Name>. The dispatch ids and late binding come from the member tables
// (infoOf<Interface>() in qv_type_library.h).

#include "hardware/QVSystemLib/qv_enums.h"
#include "hardware/QVSystemLib/qv_interfaces_fwd.h"

namespace QVSYSTEMLIBLib {

struct IQVDataObject : IDispatch {
    static constexpr IID iid = makeGuid("{429CB47A-B0AA-4788-B5A1-78FA15BC554B}");
    using Base = IDispatch;
    virtual HRESULT Save(BSTR FileName) = 0;
    virtual HRESULT Load(BSTR FileName) = 0;
    virtual HRESULT get_FileType(qvSupportedFileType* FileType) = 0;
    virtual HRESULT put_FileType(qvSupportedFileType newVal) = 0;
    virtual HRESULT get_Dimensions(int32_t* Dimensions) = 0;
    virtual HRESULT GetDimension(int32_t whichDimension, int32_t* dimensionValue) = 0;
    virtual HRESULT GetOffset(int32_t whichDimension, int32_t* offsetValue) = 0;
    virtual HRESULT GetAxis(int32_t whichDimension, IQVAxis** axis) = 0;
    virtual HRESULT GetRawData(VARIANT* rawData) = 0;
    virtual HRESULT get_DataLayout(qvDataLayout* DataLayout) = 0;
    virtual HRESULT DoOperation(qvOperation operation, VARIANT operand1, VARIANT operand2) = 0;
    virtual HRESULT MakeEven(VARIANT makeEvenBasedOn) = 0;
    virtual HRESULT get_DataFormat(qvDataObjectDataFormat* DataFormat) = 0;
    virtual HRESULT GetElement(int32_t numDims, int32_t* elementDims, VARIANT* data) = 0;
    virtual HRESULT DumpToFile(BSTR FileName) = 0;
    virtual HRESULT get_NumberOfDimensions(int32_t* numDims) = 0;
    virtual HRESULT put_Description(BSTR newVal) = 0;
    virtual HRESULT get_Description(BSTR* Description) = 0;
    virtual HRESULT PerformAnalysis(qvAnalysisOperation analysisOperation, VARIANT* result) = 0;
    virtual HRESULT GetDataAsArray(VARIANT* dataAsSafeArray, VARIANT copy,
                                   VARIANT accumulation) = 0;
    virtual HRESULT GetDataBinned(int32_t xBin, int32_t yBin, VARIANT* binnedDataAsSafeArray) = 0;
    virtual HRESULT GetPropertyValue(qvDataItemProperty property, VARIANT* value) = 0;
    virtual HRESULT GetCycle(int32_t* pVal) = 0;
    virtual HRESULT MakeCopy(IQVDataObject** dataObjCopy) = 0;
    virtual HRESULT SetElement(int32_t numDims, int32_t* elementDims, VARIANT data) = 0;
    virtual HRESULT GetSubRegionAsArray(int32_t newXStart, int32_t newXSize, int32_t newYStart,
                                        int32_t newYSize, int32_t newXBin, int32_t newYBin,
                                        VARIANT* subRegionAsArray) = 0;
    virtual HRESULT GetSubRegionAsDataObject(int32_t newXStart, int32_t newXSize, int32_t newYStart,
                                             int32_t newYSize, int32_t newXBin, int32_t newYBin,
                                             IQVDataObject** subRegionAsDataObject) = 0;
    virtual HRESULT GetBinnedAsDataObject(int32_t newXBin, int32_t newYBin,
                                          IQVDataObject** subRegionAsDataObject) = 0;
    virtual HRESULT GetDataForAxisValue(VARIANT axisValue, VARIANT* dataValue) = 0;
    virtual HRESULT OnAbort() = 0;
    virtual HRESULT ConvertToDouble() = 0;
    virtual HRESULT LoadSPCSubfile(BSTR FileName, int32_t iSubFile) = 0;
    virtual HRESULT GetCCDDataAppendMode(qvAppendDataMode* mode) = 0;
};

struct IQVDataProvider : IQVDataObject {
    static constexpr IID iid = makeGuid("{7135B4D1-2238-44D2-B97D-0EEEB291B85A}");
    using Base = IQVDataObject;
    virtual HRESULT Initialize(qvDataObjectDataFormat format, int32_t numDims, int32_t* dims,
                               VARIANT accumMode, VARIANT numAccumulations) = 0;
    virtual HRESULT SetOffset(int32_t whichDimension, int32_t offsetValue) = 0;
    virtual HRESULT SetAxis(int32_t whichDimension, IQVAxis* axis, int32_t IsDefaultAxis) = 0;
    virtual HRESULT SetRawData(VARIANT rawData) = 0;
    virtual HRESULT MakeFakeData(VARIANT functionType) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT AppendDataPoint(VARIANT dataPoint) = 0;
    virtual HRESULT put_CurrentDataPointIndex(int32_t newVal) = 0;
    virtual HRESULT get_CurrentDataPointIndex(int32_t* dataPointIndex) = 0;
    virtual HRESULT GetDataPtr(VARIANT* dataPtr) = 0;
    virtual HRESULT put_SignalIndex(int32_t newVal) = 0;
    virtual HRESULT get_SignalIndex(int32_t* SignalIndex) = 0;
    virtual HRESULT AppendDataObject(IQVDataObject* dataObject) = 0;
    virtual HRESULT put_AppendMode(qvAppendDataMode newVal) = 0;
    virtual HRESULT get_AppendMode(qvAppendDataMode* mode) = 0;
    virtual HRESULT GetCurrentIndexByDimension(int32_t* index, int32_t dim) = 0;
    virtual HRESULT SetPropertyValue(qvDataItemProperty property, VARIANT value) = 0;
    virtual HRESULT CommitOperation() = 0;
    virtual HRESULT get_AccumulationIndex(int32_t* pVal) = 0;
    virtual HRESULT put_AccumulationIndex(int32_t newVal) = 0;
    virtual HRESULT put_Cycle(int32_t newVal) = 0;
    virtual HRESULT get_AccumulationCount(int32_t* count) = 0;
    virtual HRESULT put_AccumulationCount(int32_t newVal) = 0;
    virtual HRESULT GetFirstProperty(qvDataItemProperty* property, VARIANT* value) = 0;
    virtual HRESULT GetNextProperty(qvDataItemProperty* property, VARIANT* value) = 0;
    virtual HRESULT MakeMirror(IQVDataObject** dataObjCopy) = 0;
    virtual HRESULT GlueDataObject(IQVDataObject* dataObject, qvGlueDataMode mode,
                                   VARIANT overlap) = 0;
    virtual HRESULT FlipX() = 0;
    virtual HRESULT GetCurrentAccumulationIndex(int32_t* currentIndex) = 0;
    virtual HRESULT GetFirstEventMarker(VARIANT* eventInfo, int32_t* dataPointIndex,
                                        int32_t* accumluation) = 0;
    virtual HRESULT GetNextEventMarker(VARIANT* eventInfo, int32_t* dataPointIndex,
                                       int32_t* accumluation) = 0;
    virtual HRESULT SetEventMarker(VARIANT eventInfo) = 0;
    virtual HRESULT GetEventMarker(VARIANT* eventInfo, int32_t dataIndex, int32_t accumulation) = 0;
    virtual HRESULT AppendDataPointAsArray(VARIANT dataPoint) = 0;
    virtual HRESULT GroupDataObjects(IQVDataObject* dataObject) = 0;
    virtual HRESULT ClearEventMarkers() = 0;
};

struct IQVAxis : IDispatch {
    static constexpr IID iid = makeGuid("{75F30081-BED4-4B0A-AB8B-5D3DFEC775D2}");
    using Base = IDispatch;
    virtual HRESULT SetLimits(int32_t min, int32_t max) = 0;
    virtual HRESULT GetLimits(int32_t* min, int32_t* max) = 0;
    virtual HRESULT SetValue(int32_t index, VARIANT value) = 0;
    virtual HRESULT GetValue(int32_t index, VARIANT* value) = 0;
    virtual HRESULT SetValuesByArray(VARIANT value) = 0;
    virtual HRESULT GetValuesByArray(VARIANT* value) = 0;
    virtual HRESULT GetIndexNearestValue(VARIANT value, int32_t* index) = 0;
    virtual HRESULT put_Label(BSTR newVal) = 0;
    virtual HRESULT get_Label(BSTR* Label) = 0;
    virtual HRESULT put_Units(qvUnits newVal) = 0;
    virtual HRESULT get_Units(qvUnits* type) = 0;
    virtual HRESULT DumpToFile(BSTR FileName) = 0;
};

struct IQVResultsObject : IDispatch {
    static constexpr IID iid = makeGuid("{3948DB1C-95F8-4F57-AE15-2A5FC0B04CF1}");
    using Base = IDispatch;
    virtual HRESULT Save(BSTR FileName) = 0;
    virtual HRESULT Load(BSTR FileName) = 0;
    virtual HRESULT GetFirstDataObject(IQVDataObject** dataObj) = 0;
    virtual HRESULT GetNextDataObject(IQVDataObject** dataObj) = 0;
    virtual HRESULT get_FileType(qvSupportedFileType* FileType) = 0;
    virtual HRESULT put_FileType(qvSupportedFileType newVal) = 0;
    virtual HRESULT put_Description(BSTR newVal) = 0;
    virtual HRESULT get_Description(BSTR* Description) = 0;
    virtual HRESULT DumpToFile(BSTR FileName) = 0;
    virtual HRESULT DoOperation(qvOperation operation, VARIANT operand1, VARIANT operand2) = 0;
    virtual HRESULT get_DataObjectCount(int32_t* count) = 0;
    virtual HRESULT InterpretAsImage(int32_t maxXCount, int32_t maxYCount, VARIANT* image) = 0;
    virtual HRESULT GetDataObjectByIndex(int32_t dataObjectIndex, IQVDataObject** dataObj) = 0;
    virtual HRESULT GetProperty(qvResultsProperty whichProperty, VARIANT* propValue) = 0;
    virtual HRESULT get_CurrentCycle(int32_t* Cycle) = 0;
    virtual HRESULT MakeCopy(IQVResultsObject** resultObject) = 0;
    virtual HRESULT AppendOverlayFile(BSTR FileName, BSTR identifier) = 0;
    virtual HRESULT GetFirstOverlay(VARIANT* identifier, IQVDataObject** dataObj) = 0;
    virtual HRESULT GetNextOverlay(VARIANT* identifier, IQVDataObject** dataObj) = 0;
    virtual HRESULT GetFirstDataObjectFromDataSet(int32_t dataSetIdx, IQVDataObject** dataObj) = 0;
    virtual HRESULT GetNextDataObjectFromDataSet(int32_t dataSetIdx, IQVDataObject** dataObj) = 0;
    virtual HRESULT GetDataSetName(int32_t dataSetIdx, double* dsname) = 0;
    virtual HRESULT GetFirstRawDataObject(IQVDataObject** dataObj) = 0;
    virtual HRESULT GetNextRawDataObject(IQVDataObject** dataObj) = 0;
    virtual HRESULT GetFirstDataObjectByCycle(int32_t cycleNumber, IQVDataObject** dataObj) = 0;
    virtual HRESULT GetNextDataObjectByCycle(int32_t cycleNumber, IQVDataObject** dataObj) = 0;
    virtual HRESULT FinalizeResult() = 0;
    virtual HRESULT GetFirstDataSource(VARIANT* dataSource) = 0;
    virtual HRESULT GetNextDataSource(VARIANT* dataSource) = 0;
    virtual HRESULT GetFirstDataObjectBySource(VARIANT dataSource, IQVDataObject** dataObj) = 0;
    virtual HRESULT GetNextDataObjectBySource(VARIANT dataSource, IQVDataObject** dataObj) = 0;
    virtual HRESULT GetSourceCount(int32_t* uniqueSourceCount) = 0;
};

struct IQVResultsProvider : IQVResultsObject {
    static constexpr IID iid = makeGuid("{5EF255B2-C040-4801-84FF-BD1C2679F3A8}");
    using Base = IQVResultsObject;
    virtual HRESULT AppendResult(IQVResultsObject* resultInterface) = 0;
    virtual HRESULT AppendDataObject(IQVDataObject* dataObj, VARIANT dataObjId) = 0;
    virtual HRESULT GetDataObjectById(VARIANT dataObjId, IQVDataObject** dataObj,
                                      VARIANT Cycle) = 0;
    virtual HRESULT WriteExperimentInfo(BSTR FileName) = 0;
    virtual HRESULT Initialize(VARIANT numCycles) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT MakeFakeResult(qvDataObjectDataFormat DataFormat, int32_t numDataObjects,
                                   int32_t dimsPerDataObject, int32_t* dataObjectDims) = 0;
    virtual HRESULT SetProperty(qvResultsProperty whichProperty, VARIANT value) = 0;
    virtual HRESULT AppendUpdate(IQVResultsObject* resultInterface) = 0;
    virtual HRESULT put_CurrentCycle(int32_t newVal) = 0;
    virtual HRESULT get_CycleCount(int32_t* count) = 0;
    virtual HRESULT GlueResult(IQVResultsObject* resultsObject, qvGlueDataMode mode,
                               VARIANT overlap) = 0;
    virtual HRESULT AppendRawDataObject(IQVDataObject* dataObj, VARIANT dataObjId) = 0;
    virtual HRESULT GroupDataObjects() = 0;
};

struct IQVEventInfo : IDispatch {
    static constexpr IID iid = makeGuid("{F7D651D7-D95D-4D49-A2BD-789987BF1D22}");
    using Base = IDispatch;
    virtual HRESULT get_Source(IQVDeviceReqd** pVal) = 0;
    virtual HRESULT put_Source(IQVDeviceReqd* newVal) = 0;
    virtual HRESULT get_Description(BSTR* pVal) = 0;
    virtual HRESULT put_Description(BSTR newVal) = 0;
    virtual HRESULT get_Val(VARIANT* pVal) = 0;
    virtual HRESULT put_Val(VARIANT newVal) = 0;
    virtual HRESULT AttachData(IQVDataObject* dataObject) = 0;
    virtual HRESULT AttachResults(IQVResultsObject* resultsObject) = 0;
    virtual HRESULT GetResult(IQVResultsObject** resultsObjectPtr) = 0;
};

struct IQVConverter : IDispatch {
    static constexpr IID iid = makeGuid("{88E3B2DB-44E7-4E37-822B-17D3F604E069}");
    using Base = IDispatch;
    virtual HRESULT Convert(VARIANT sourceVal, qvUnits convertFrom, qvUnits convertTo,
                            VARIANT* convertedVal) = 0;
    virtual HRESULT SetHardwareProperty(qvHardwareProperty qvProperty, VARIANT newVal) = 0;
    virtual HRESULT GetHardwareProperty(qvHardwareProperty qvProperty, VARIANT* pVal) = 0;
    virtual HRESULT GetUnitsFromString(BSTR unitsString, qvUnits* pVal) = 0;
    virtual HRESULT GetStringFromUnits(qvUnits curUnits, BSTR* pVal) = 0;
    virtual HRESULT GetFirstQVUnits(qvUnits* pVal, VARIANT* unitsString) = 0;
    virtual HRESULT GetNextQVUnits(qvUnits* pVal, VARIANT* unitsString) = 0;
    virtual HRESULT SetHardwarePropertySlits(qvHardwareProperty qvProperty, SlitLocation whichSlit,
                                             VARIANT newVal) = 0;
    virtual HRESULT GetHardwarePropertySlits(qvHardwareProperty qvProperty, SlitLocation whichSlit,
                                             VARIANT* pVal) = 0;
    virtual HRESULT ValidateHardwareProperty(qvDeviceType devType, qvSubDeviceType subDevType,
                                             int32_t subDevIndex, VARIANT targetVal,
                                             qvUnits targetUnits, VariantBool* pVal) = 0;
    virtual HRESULT GetStringFromUnitsType(qvUnitsType unitsType, BSTR* pVal) = 0;
    virtual HRESULT ConvertToBaseGrating(VARIANT posInCurrentGrating, qvUnits workingUnits,
                                         VARIANT* baseGratingValue) = 0;
    virtual HRESULT RoundOff(qvUnitsType unitsType, qvUnits curUnits, double curVal,
                             int32_t numDigits, VARIANT whichSlit, BSTR* pVal) = 0;
};

struct IQVAnalysisReqd : IDispatch {
    static constexpr IID iid = makeGuid("{FAD86B05-955D-47D6-9061-A48D4D4A7C0D}");
    using Base = IDispatch;
    virtual HRESULT get_RandomMultiplier(double* pVal) = 0;
    virtual HRESULT put_RandomMultiplier(double newVal) = 0;
    virtual HRESULT get_CalculationType(qvCalculationType* pVal) = 0;
    virtual HRESULT put_CalculationType(qvCalculationType newVal) = 0;
    virtual HRESULT get_ClockMultiplier(int32_t numChannel, int32_t* pVal) = 0;
    virtual HRESULT put_ClockMultiplier(int32_t numChannel, int32_t newVal) = 0;
    virtual HRESULT get_OverSamplingRate(int32_t* pVal) = 0;
    virtual HRESULT put_OverSamplingRate(int32_t newVal) = 0;
    virtual HRESULT get_FreqRangeType(qvFreqRangeType* pVal) = 0;
    virtual HRESULT put_FreqRangeType(qvFreqRangeType newVal) = 0;
    virtual HRESULT get_ScaleFactor(int32_t numChannel, double* pVal) = 0;
    virtual HRESULT put_ScaleFactor(int32_t numChannel, double newVal) = 0;
    virtual HRESULT get_FilterState(int32_t numChannel, int16_t* pVal) = 0;
    virtual HRESULT put_FilterState(int32_t numChannel, int16_t newVal) = 0;
    virtual HRESULT get_CalibrationFactor(double* pVal) = 0;
    virtual HRESULT put_CalibrationFactor(double newVal) = 0;
    virtual HRESULT get_ChannelFrequency(int32_t numChannel, double* pVal) = 0;
    virtual HRESULT put_ChannelFrequency(int32_t numChannel, double newVal) = 0;
    virtual HRESULT get_PhaseOffset(int32_t numChannel, double* pVal) = 0;
    virtual HRESULT put_PhaseOffset(int32_t numChannel, double newVal) = 0;
    virtual HRESULT get_Amplitude(int32_t numChannel, double* pVal) = 0;
    virtual HRESULT put_Amplitude(int32_t numChannel, double newVal) = 0;
    virtual HRESULT get_FreqOrder(qvFreqOrderType* pVal) = 0;
    virtual HRESULT put_FreqOrder(qvFreqOrderType newVal) = 0;
    virtual HRESULT get_MBClockMultiplier(int32_t numChannel, int32_t* pVal) = 0;
    virtual HRESULT put_MBClockMultiplier(int32_t numChannel, int32_t newVal) = 0;
    virtual HRESULT get_CrossCorrelationInc(double* pVal) = 0;
    virtual HRESULT put_CrossCorrelationInc(double newVal) = 0;
    virtual HRESULT SetChannelNumber(int32_t pVal) = 0;
    virtual HRESULT CalculateFrequency(double startFreq, double endFreq, int32_t numFreq,
                                       int32_t incFreq, int16_t mValue) = 0;
    virtual HRESULT CalculateScale(double startFreq, double endFreq, int32_t numFreq,
                                   double hiScale, double loScale, VariantBool isSetA,
                                   qvCalculationType scaleType) = 0;
    virtual HRESULT SetLifetimeProperty(qvZRWProperty zrwProperty, double pVal) = 0;
    virtual HRESULT GetLifetimeProperty(qvZRWProperty zrwProperty, double* pVal) = 0;
    virtual HRESULT CalculateCZTransform(VARIANT* pData, qvSampleIndex sampleIndex) = 0;
    virtual HRESULT CalculateZRWDisplayData(qvSampleIndex sampleIndex, VARIANT* pData) = 0;
    virtual HRESULT CalculateStdDevs(VARIANT* pData) = 0;
    virtual HRESULT CalculateLTParameters(int32_t stdSampleNum, int32_t unkSampleNum,
                                          VARIANT* pData) = 0;
    virtual HRESULT CalculateClockFrequency(int32_t numFreq, double incFreq, int16_t mValue) = 0;
    virtual HRESULT CalculateDSPParameters(int32_t numFreq, double* startFreq, double intTime,
                                           double totalTime) = 0;
    virtual HRESULT CalculateFinalLTParameters(VARIANT* pData) = 0;
    virtual HRESULT CalculateSampleParameters(qvSampleIndex sampleIndex) = 0;
    virtual HRESULT CalculateFFT(VARIANT* pData, qvSampleIndex sampleIndex) = 0;
    virtual HRESULT CalculateSampleDataObject(qvSampleIndex sampleIndex, VARIANT* pData) = 0;
    virtual HRESULT GetFinalLTKineticsData(VARIANT* pData) = 0;
    virtual HRESULT GetFinalLTAvgKineticsData(VARIANT* pData) = 0;
    virtual HRESULT GetFilterValues(int16_t* taVal, int16_t* outVal) = 0;
    virtual HRESULT ResetSampleParameters() = 0;
    virtual HRESULT ResetLTParameters() = 0;
    virtual HRESULT GetNonZeroFreqCount(int32_t* freqCount) = 0;
    virtual HRESULT CalculateSamplePolParameters(qvSampleIndex sampleIndex,
                                                 qvPolCommand polPosition, int32_t sampleNumber,
                                                 int32_t iKinetics) = 0;
    virtual HRESULT CalculateLTPolParameters(int32_t stdSampleNum, int32_t unkSampleNum,
                                             int32_t isKinetics, VARIANT* pData) = 0;
    virtual HRESULT CalculateSamplePolDataObject(qvSampleIndex sampleIndex,
                                                 qvPolCommand polPosition, VARIANT* pData) = 0;
    virtual HRESULT CalculateFinalLTADParameters(VARIANT* pData) = 0;
    virtual HRESULT GetFinalLTADKineticsData(VARIANT* pData) = 0;
};

}  // namespace QVSYSTEMLIBLib
