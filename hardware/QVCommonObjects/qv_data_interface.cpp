#include "hardware/QVCommonObjects/qv_data_interface.h"

#include <limits>
#include <new>

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using com::VARIANT;

CQVDataObject* DataObjectImplementationOf(com::IUnknown* object) {
    if (!object) return nullptr;
    com::ComPtr<IQVDataObjectAccess> access;
    if (FAILED(object->QueryInterface(IQVDataObjectAccess::iid, access.putVoid())) || !access)
        return nullptr;
    return access->DataObjectImplementation();
}

// A failed allocation leaves the shell without its data object; every
// operation then answers E_POINTER.
CQVDataInterface::CQVDataInterface() : m_pDataObject(new (std::nothrow) CQVDataObject) {}

CQVDataInterface::~CQVDataInterface() = default;

HRESULT CQVDataInterface::InterfaceSupportsErrorInfo(const com::IID& iid) {
    return iid == IQVDataObject::iid ? S_OK : S_FALSE;
}

HRESULT CQVDataInterface::Save(com::BSTR FileName) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->Save(std::u16string(com::bstrView(FileName)));
}

HRESULT CQVDataInterface::Load(com::BSTR FileName) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->Load(std::u16string(com::bstrView(FileName)));
}

HRESULT CQVDataInterface::get_FileType(qvSupportedFileType* FileType) {
    if (!FileType) return E_POINTER;
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->get_FileType(FileType);
}

HRESULT CQVDataInterface::put_FileType(qvSupportedFileType newVal) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->put_FileType(newVal);
}

HRESULT CQVDataInterface::get_Dimensions(int32_t* Dimensions) {
    if (!Dimensions) return E_POINTER;
    if (!m_pDataObject) return E_POINTER;
    // The caller's array holds NumberOfDimensions longs and receives every
    // size; late-bound callers reach this with room for every size too
    // (their member reads the first, qv_data_members.cpp).
    return m_pDataObject->Dimensions(Dimensions, std::numeric_limits<int32_t>::max());
}

HRESULT CQVDataInterface::GetDimension(int32_t whichDimension, int32_t* dimensionValue) {
    if (!dimensionValue) return E_POINTER;
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetDimension(whichDimension, dimensionValue);
}

HRESULT CQVDataInterface::GetOffset(int32_t whichDimension, int32_t* offsetValue) {
    if (!offsetValue) return E_POINTER;
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetOffset(whichDimension, offsetValue);
}

HRESULT CQVDataInterface::GetAxis(int32_t whichDimension, IQVAxis** axis) {
    if (!axis) return E_POINTER;
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetAxis(whichDimension, axis);
}

HRESULT CQVDataInterface::GetRawData(VARIANT* rawData) {
    if (!rawData) return E_POINTER;
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetRawData(rawData);
}

HRESULT CQVDataInterface::get_DataLayout(qvDataLayout* DataLayout) {
    if (!DataLayout) return E_POINTER;
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->get_DataLayout(DataLayout);
}

HRESULT CQVDataInterface::DoOperation(qvOperation operation, VARIANT operand1, VARIANT operand2) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->DoOperation(operation, operand1, operand2);
}

HRESULT CQVDataInterface::MakeEven(VARIANT makeEvenBasedOn) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->MakeEven(makeEvenBasedOn);
}

HRESULT CQVDataInterface::get_DataFormat(qvDataObjectDataFormat* DataFormat) {
    if (!DataFormat) return E_POINTER;
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->get_DataFormat(DataFormat);
}

HRESULT CQVDataInterface::GetElement(int32_t numDims, int32_t* elementDims, VARIANT* data) {
    if (!data) return E_POINTER;
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetElement(numDims, elementDims, data);
}

HRESULT CQVDataInterface::DumpToFile(com::BSTR FileName) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->DumpToFile(std::u16string(com::bstrView(FileName)));
}

HRESULT CQVDataInterface::get_NumberOfDimensions(int32_t* numDims) {
    if (!numDims) return E_POINTER;
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->get_NumberOfDimensions(numDims);
}

HRESULT CQVDataInterface::put_Description(com::BSTR newVal) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->put_Description(com::bstrView(newVal));
}

HRESULT CQVDataInterface::get_Description(com::BSTR* Description) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->get_Description(Description);
}

HRESULT CQVDataInterface::PerformAnalysis(qvAnalysisOperation analysisOperation, VARIANT* result) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->PerformAnalysis(analysisOperation, result);
}

HRESULT CQVDataInterface::GetDataAsArray(VARIANT* dataAsSafeArray, VARIANT copy,
                                         VARIANT accumulation) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetDataAsArray(dataAsSafeArray, copy, accumulation);
}

HRESULT CQVDataInterface::GetDataBinned(int32_t xBin, int32_t yBin,
                                        VARIANT* binnedDataAsSafeArray) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetDataBinned(xBin, yBin, binnedDataAsSafeArray);
}

HRESULT CQVDataInterface::GetPropertyValue(qvDataItemProperty property, VARIANT* value) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetPropertyValue(property, value);
}

HRESULT CQVDataInterface::GetCycle(int32_t* pVal) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetCycle(pVal);
}

HRESULT CQVDataInterface::MakeCopy(IQVDataObject** dataObjCopy) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->MakeCopy(dataObjCopy);
}

HRESULT CQVDataInterface::SetElement(int32_t numDims, int32_t* elementDims, VARIANT data) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->SetElement(numDims, elementDims, data);
}

HRESULT CQVDataInterface::GetSubRegionAsArray(int32_t newXStart, int32_t newXSize,
                                              int32_t newYStart, int32_t newYSize, int32_t newXBin,
                                              int32_t newYBin, VARIANT* subRegionAsArray) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetSubRegionAsArray(newXStart, newXSize, newYStart, newYSize, newXBin,
                                              newYBin, subRegionAsArray, 1);
}

HRESULT CQVDataInterface::GetSubRegionAsDataObject(int32_t newXStart, int32_t newXSize,
                                                   int32_t newYStart, int32_t newYSize,
                                                   int32_t newXBin, int32_t newYBin,
                                                   IQVDataObject** subRegionAsDataObject) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetSubRegionAsDataObject(newXStart, newXSize, newYStart, newYSize,
                                                   newXBin, newYBin, subRegionAsDataObject);
}

HRESULT CQVDataInterface::GetBinnedAsDataObject(int32_t newXBin, int32_t newYBin,
                                                IQVDataObject** subRegionAsDataObject) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetBinnedAsDataObject(newXBin, newYBin, subRegionAsDataObject);
}

HRESULT CQVDataInterface::GetDataForAxisValue(VARIANT axisValue, VARIANT* dataValue) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetDataForAxisValue(axisValue, dataValue);
}

HRESULT CQVDataInterface::OnAbort() {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->OnAbort();
}

HRESULT CQVDataInterface::ConvertToDouble() {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->ConvertToDouble();
}

HRESULT CQVDataInterface::LoadSPCSubfile(com::BSTR FileName, int32_t iSubFile) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->LoadSPCSubfile(std::u16string(com::bstrView(FileName)), iSubFile);
}

HRESULT CQVDataInterface::GetCCDDataAppendMode(qvAppendDataMode* mode) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetCCDDataAppendMode(mode);
}

HRESULT CQVDataInterface::Initialize(qvDataObjectDataFormat format, int32_t numDims, int32_t* dims,
                                     VARIANT accumMode, VARIANT numAccumulations) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->Initialize(format, numDims, dims, accumMode, numAccumulations);
}

HRESULT CQVDataInterface::SetOffset(int32_t whichDimension, int32_t offsetValue) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->SetOffset(whichDimension, offsetValue);
}

HRESULT CQVDataInterface::SetAxis(int32_t whichDimension, IQVAxis* axis, int32_t IsDefaultAxis) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->SetAxis(whichDimension, axis, IsDefaultAxis);
}

HRESULT CQVDataInterface::SetRawData(VARIANT rawData) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->SetRawData(rawData);
}

HRESULT CQVDataInterface::MakeFakeData(VARIANT functionType) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->MakeFakeData(functionType);
}

HRESULT CQVDataInterface::Clear() {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->Clear();
}

HRESULT CQVDataInterface::AppendDataPoint(VARIANT dataPoint) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->AppendDataPoint(dataPoint);
}

HRESULT CQVDataInterface::put_CurrentDataPointIndex(int32_t newVal) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->put_CurrentDataPointIndex(newVal);
}

HRESULT CQVDataInterface::get_CurrentDataPointIndex(int32_t* dataPointIndex) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->get_CurrentDataPointIndex(dataPointIndex);
}

HRESULT CQVDataInterface::GetDataPtr(VARIANT* dataPtr) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetDataPtr(dataPtr);
}

HRESULT CQVDataInterface::put_SignalIndex(int32_t newVal) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->put_SignalIndex(newVal);
}

HRESULT CQVDataInterface::get_SignalIndex(int32_t* SignalIndex) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->get_SignalIndex(SignalIndex);
}

HRESULT CQVDataInterface::AppendDataObject(IQVDataObject* dataObject) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->AppendDataObject(dataObject);
}

HRESULT CQVDataInterface::put_AppendMode(qvAppendDataMode newVal) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->put_AppendMode(newVal);
}

HRESULT CQVDataInterface::get_AppendMode(qvAppendDataMode* mode) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->get_AppendMode(mode);
}

HRESULT CQVDataInterface::GetCurrentIndexByDimension(int32_t* index, int32_t dim) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetCurrentIndexByDimension(index, dim);
}

HRESULT CQVDataInterface::SetPropertyValue(qvDataItemProperty property, VARIANT value) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->SetPropertyValue(property, value);
}

HRESULT CQVDataInterface::CommitOperation() {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->CommitOperation();
}

HRESULT CQVDataInterface::get_AccumulationIndex(int32_t* pVal) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->get_AccumulationIndex(pVal);
}

HRESULT CQVDataInterface::put_AccumulationIndex(int32_t newVal) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->put_AccumulationIndex(newVal);
}

HRESULT CQVDataInterface::put_Cycle(int32_t newVal) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->put_Cycle(newVal);
}

HRESULT CQVDataInterface::get_AccumulationCount(int32_t* count) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->get_AccumulationCount(count);
}

HRESULT CQVDataInterface::put_AccumulationCount(int32_t newVal) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->put_AccumulationCount(newVal);
}

HRESULT CQVDataInterface::GetFirstProperty(qvDataItemProperty* property, VARIANT* value) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetFirstProperty(property, value);
}

HRESULT CQVDataInterface::GetNextProperty(qvDataItemProperty* property, VARIANT* value) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetNextProperty(property, value);
}

HRESULT CQVDataInterface::MakeMirror(IQVDataObject** dataObjCopy) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->MakeMirror(dataObjCopy);
}

HRESULT CQVDataInterface::GlueDataObject(IQVDataObject* dataObject, qvGlueDataMode mode,
                                         VARIANT overlap) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GlueDataObject(dataObject, mode, overlap);
}

HRESULT CQVDataInterface::FlipX() {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->FlipX();
}

HRESULT CQVDataInterface::GetCurrentAccumulationIndex(int32_t* currentIndex) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetCurrentAccumulationIndex(currentIndex);
}

HRESULT CQVDataInterface::GetFirstEventMarker(VARIANT* eventInfo, int32_t* dataPointIndex,
                                              int32_t* accumluation) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetFirstEventMarker(eventInfo, dataPointIndex, accumluation);
}

HRESULT CQVDataInterface::GetNextEventMarker(VARIANT* eventInfo, int32_t* dataPointIndex,
                                             int32_t* accumluation) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetNextEventMarker(eventInfo, dataPointIndex, accumluation);
}

HRESULT CQVDataInterface::SetEventMarker(VARIANT eventInfo) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->SetEventMarker(eventInfo);
}

HRESULT CQVDataInterface::GetEventMarker(VARIANT* eventInfo, int32_t dataIndex,
                                         int32_t accumulation) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GetEventMarker(eventInfo, dataIndex, accumulation);
}

HRESULT CQVDataInterface::AppendDataPointAsArray(VARIANT dataPoint) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->AppendDataPointAsArray(dataPoint);
}

HRESULT CQVDataInterface::GroupDataObjects(IQVDataObject* dataObject) {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->GroupDataObjects(dataObject);
}

HRESULT CQVDataInterface::ClearEventMarkers() {
    if (!m_pDataObject) return E_POINTER;
    return m_pDataObject->ClearEventMarkers();
}

}  // namespace QVCOMMONOBJECTSLib
