/*
 * Puts COM interfaces in front of a single CQVDataObject that the class owns. Early-bound callers
 * use the virtual methods directly, while late-bound ones come in through com::DispatchImpl, which
 * works from the type information that dispatchInfo() names. Two further interfaces skip the
 * automation types: IQVDataObjectAccess hands out the data object itself, and IQVScaledDifference
 * runs a scaled subtraction on it. The interfaces share the one m_pDataObject, so a change made
 * through one of them shows through the others.
 */
#pragma once
// The coclass QVDataInterface (ProgID "QVCommonObjects.QVDataInterface"):
// the COM shell of one CQVDataObject. It answers IQVDataObject (its default
// interface), IQVDataProvider (also as IDispatch) and ISupportErrorInfo,
// makes the null-pointer checks of the interface and forwards every
// operation to the data object, returning its status unchanged.

#include <memory>

#include "hardware/QVCommonObjects/qv_data_object.h"
#include "hardware/QVCommonObjects/scaled_difference.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"

namespace QVCOMMONOBJECTSLib {

// The methods grouped under IQVDataObject are marked override although that interface is not in
// the base list, so they must come in through one of the bases that are. The marking also guards
// the interface contract: a signature changed here alone stops compiling instead of quietly adding
// a second, unreachable method.
class CQVDataInterface final
    : public com::Object<com::DispatchImpl<IQVDataProvider, CQVDataInterface>,
                         com::ISupportErrorInfo, IQVDataObjectAccess, IQVScaledDifference> {
public:
    // COM creation passes no constructor arguments, so the format, the dimensions and the data can
    // only arrive afterwards, through calls such as Initialize or Load.
    CQVDataInterface();

    // Static, so that it can be asked through the class without an object. The interface named
    // here has to stay the one given to DispatchImpl in the base list; otherwise late-bound names
    // would be looked up in the description of another interface.
    static const com::InterfaceInfo& dispatchInfo() {
        return QVSYSTEMLIBLib::infoOf<IQVDataProvider>();
    }

    // IQVDataObject
    HRESULT Save(com::BSTR FileName) override;
    HRESULT Load(com::BSTR FileName) override;
    HRESULT get_FileType(qvSupportedFileType* FileType) override;
    HRESULT put_FileType(qvSupportedFileType newVal) override;
    // Writes every dimension's size into the caller's array; late-bound
    // callers, who have room for one, get the first (qv_data_members.cpp).
    HRESULT get_Dimensions(int32_t* Dimensions) override;
    HRESULT GetDimension(int32_t whichDimension, int32_t* dimensionValue) override;
    HRESULT GetOffset(int32_t whichDimension, int32_t* offsetValue) override;
    // By COM's rules an interface pointer handed out through a parameter carries a reference that
    // the caller must release. The same holds for MakeCopy, MakeMirror and the methods that return
    // a region or a binned object.
    HRESULT GetAxis(int32_t whichDimension, IQVAxis** axis) override;
    HRESULT GetRawData(com::VARIANT* rawData) override;
    HRESULT get_DataLayout(qvDataLayout* DataLayout) override;
    HRESULT DoOperation(qvOperation operation, com::VARIANT operand1,
                        com::VARIANT operand2) override;
    HRESULT MakeEven(com::VARIANT makeEvenBasedOn) override;
    HRESULT get_DataFormat(QVSYSTEMLIBLib::qvDataObjectDataFormat* DataFormat) override;
    // The bare pointer elementDims carries no length, so numDims has to tell how many indices the
    // caller really supplies. SetElement takes its indices in the same way.
    HRESULT GetElement(int32_t numDims, int32_t* elementDims, com::VARIANT* data) override;
    HRESULT DumpToFile(com::BSTR FileName) override;
    HRESULT get_NumberOfDimensions(int32_t* numDims) override;
    HRESULT put_Description(com::BSTR newVal) override;
    // Under the COM memory rules the caller frees the string it gets here, whereas a BSTR passed
    // in, as to put_Description, stays the property of the caller.
    HRESULT get_Description(com::BSTR* Description) override;
    HRESULT PerformAnalysis(qvAnalysisOperation analysisOperation, com::VARIANT* result) override;
    // As VARIANTs, copy and accumulation can arrive holding different types, and an optional
    // argument that a late-bound caller leaves out arrives as VT_ERROR with DISP_E_PARAMNOTFOUND.
    // Their type has to be looked at before their value is used.
    HRESULT GetDataAsArray(com::VARIANT* dataAsSafeArray, com::VARIANT copy,
                           com::VARIANT accumulation) override;
    HRESULT GetDataBinned(int32_t xBin, int32_t yBin, com::VARIANT* binnedDataAsSafeArray) override;
    HRESULT GetPropertyValue(qvDataItemProperty property, com::VARIANT* value) override;
    HRESULT GetCycle(int32_t* pVal) override;
    HRESULT MakeCopy(IQVDataObject** dataObjCopy) override;
    HRESULT SetElement(int32_t numDims, int32_t* elementDims, com::VARIANT data) override;
    HRESULT GetSubRegionAsArray(int32_t newXStart, int32_t newXSize, int32_t newYStart,
                                int32_t newYSize, int32_t newXBin, int32_t newYBin,
                                com::VARIANT* subRegionAsArray) override;
    HRESULT GetSubRegionAsDataObject(int32_t newXStart, int32_t newXSize, int32_t newYStart,
                                     int32_t newYSize, int32_t newXBin, int32_t newYBin,
                                     IQVDataObject** subRegionAsDataObject) override;
    HRESULT GetBinnedAsDataObject(int32_t newXBin, int32_t newYBin,
                                  IQVDataObject** subRegionAsDataObject) override;
    HRESULT GetDataForAxisValue(com::VARIANT axisValue, com::VARIANT* dataValue) override;
    HRESULT OnAbort() override;
    HRESULT ConvertToDouble() override;
    HRESULT LoadSPCSubfile(com::BSTR FileName, int32_t iSubFile) override;
    HRESULT GetCCDDataAppendMode(qvAppendDataMode* mode) override;

    // IQVDataProvider
    HRESULT Initialize(QVSYSTEMLIBLib::qvDataObjectDataFormat format, int32_t numDims,
                       int32_t* dims, com::VARIANT accumMode,
                       com::VARIANT numAccumulations) override;
    HRESULT SetOffset(int32_t whichDimension, int32_t offsetValue) override;
    HRESULT SetAxis(int32_t whichDimension, IQVAxis* axis, int32_t IsDefaultAxis) override;
    HRESULT SetRawData(com::VARIANT rawData) override;
    HRESULT MakeFakeData(com::VARIANT functionType) override;
    HRESULT Clear() override;
    HRESULT AppendDataPoint(com::VARIANT dataPoint) override;
    HRESULT put_CurrentDataPointIndex(int32_t newVal) override;
    HRESULT get_CurrentDataPointIndex(int32_t* dataPointIndex) override;
    HRESULT GetDataPtr(com::VARIANT* dataPtr) override;
    HRESULT put_SignalIndex(int32_t newVal) override;
    HRESULT get_SignalIndex(int32_t* SignalIndex) override;
    HRESULT AppendDataObject(IQVDataObject* dataObject) override;
    HRESULT put_AppendMode(qvAppendDataMode newVal) override;
    HRESULT get_AppendMode(qvAppendDataMode* mode) override;
    // The result pointer comes first here and the dimension second, the reverse of GetDimension
    // and GetOffset.
    HRESULT GetCurrentIndexByDimension(int32_t* index, int32_t dim) override;
    HRESULT SetPropertyValue(qvDataItemProperty property, com::VARIANT value) override;
    HRESULT CommitOperation() override;
    HRESULT get_AccumulationIndex(int32_t* pVal) override;
    HRESULT put_AccumulationIndex(int32_t newVal) override;
    HRESULT put_Cycle(int32_t newVal) override;
    HRESULT get_AccumulationCount(int32_t* count) override;
    HRESULT put_AccumulationCount(int32_t newVal) override;
    HRESULT GetFirstProperty(qvDataItemProperty* property, com::VARIANT* value) override;
    HRESULT GetNextProperty(qvDataItemProperty* property, com::VARIANT* value) override;
    HRESULT MakeMirror(IQVDataObject** dataObjCopy) override;
    HRESULT GlueDataObject(IQVDataObject* dataObject, qvGlueDataMode mode,
                           com::VARIANT overlap) override;
    HRESULT FlipX() override;
    HRESULT GetCurrentAccumulationIndex(int32_t* currentIndex) override;
    HRESULT GetFirstEventMarker(com::VARIANT* eventInfo, int32_t* dataPointIndex,
                                int32_t* accumluation) override;
    HRESULT GetNextEventMarker(com::VARIANT* eventInfo, int32_t* dataPointIndex,
                               int32_t* accumluation) override;
    HRESULT SetEventMarker(com::VARIANT eventInfo) override;
    HRESULT GetEventMarker(com::VARIANT* eventInfo, int32_t dataIndex,
                           int32_t accumulation) override;
    HRESULT AppendDataPointAsArray(com::VARIANT dataPoint) override;
    HRESULT GroupDataObjects(IQVDataObject* dataObject) override;
    HRESULT ClearEventMarkers() override;

    // ISupportErrorInfo: S_OK for IQVDataObject only.
    HRESULT InterfaceSupportsErrorInfo(const com::IID& iid) override;
    // IQVDataObjectAccess
    CQVDataObject* DataObjectImplementation() override { return m_pDataObject.get(); }
    // IQVScaledDifference
    HRESULT SubtractScaled(IQVDataObject* background, double factor, bool level,
                           int32_t levelCount, int32_t levelValue, int32_t* leadingMean) override {
        // The status of the subtraction is passed back as it is, and E_POINTER stands for an
        // interface object that holds no data object. The background pointer is not tested at this
        // level, so a null one reaches the data object.
        return m_pDataObject ? m_pDataObject->SubtractScaled(background, factor, level, levelCount,
                                                             levelValue, leadingMean)
                             : E_POINTER;
    }

protected:
    // Protected, so that outside code can neither delete the object nor place it on the stack; its
    // end has to come from within the class and its bases.
    ~CQVDataInterface() override;

private:
    // Sole owner of the data object. The raw pointer from DataObjectImplementation() is only
    // borrowed, so whoever uses it must keep a reference on this interface object for as long as
    // the pointer is in use.
    std::unique_ptr<CQVDataObject> m_pDataObject;
};

}  // namespace QVCOMMONOBJECTSLib
