#include "hardware/QVCommonObjects/results_interface.h"

#include <new>

#include "hardware/QVSystemLib/qv_type_library.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

CQVResultsInterface::CQVResultsInterface() : results_(new (std::nothrow) CQVResultsObject) {}

const InterfaceInfo& CQVResultsInterface::dispatchInfo() {
    return infoOf<IQVResultsProvider>();
}

HRESULT CQVResultsInterface::Save(BSTR FileName) {
    if (!results_) return E_POINTER;
    return results_->Save(FileName);
}

HRESULT CQVResultsInterface::Load(BSTR FileName) {
    if (!results_) return E_POINTER;
    return results_->Load(FileName);
}

HRESULT CQVResultsInterface::GetFirstDataObject(IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    if (!results_) return E_POINTER;
    return results_->GetFirstDataObject(dataObj);
}

HRESULT CQVResultsInterface::GetNextDataObject(IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    if (!results_) return E_POINTER;
    return results_->GetNextDataObject(dataObj);
}

HRESULT CQVResultsInterface::get_FileType(qvSupportedFileType* FileType) {
    if (!FileType) return E_POINTER;
    if (!results_) return E_POINTER;
    return results_->get_FileType(FileType);
}

HRESULT CQVResultsInterface::put_FileType(qvSupportedFileType newVal) {
    if (!results_) return E_POINTER;
    return results_->put_FileType(newVal);
}

HRESULT CQVResultsInterface::put_Description(BSTR newVal) {
    if (!results_) return E_POINTER;
    return results_->put_Description(newVal);
}

HRESULT CQVResultsInterface::get_Description(BSTR* Description) {
    if (!results_) return E_POINTER;
    return results_->get_Description(Description);
}

HRESULT CQVResultsInterface::DumpToFile(BSTR FileName) {
    if (!results_) return E_POINTER;
    return results_->DumpToFile(FileName);
}

HRESULT CQVResultsInterface::DoOperation(qvOperation operation, VARIANT operand1,
                                         VARIANT operand2) {
    if (!results_) return E_POINTER;
    return results_->DoOperation(operation, operand1, operand2);
}

HRESULT CQVResultsInterface::get_DataObjectCount(int32_t* count) {
    if (!results_) return E_POINTER;
    return results_->get_DataObjectCount(count);
}

HRESULT CQVResultsInterface::InterpretAsImage(int32_t maxXCount, int32_t maxYCount,
                                              VARIANT* image) {
    if (!results_) return E_POINTER;
    return results_->InterpretAsImage(maxXCount, maxYCount, image);
}

HRESULT CQVResultsInterface::GetDataObjectByIndex(int32_t dataObjectIndex,
                                                  IQVDataObject** dataObj) {
    if (!results_) return E_POINTER;
    return results_->GetDataObjectByIndex(dataObjectIndex, dataObj);
}

HRESULT CQVResultsInterface::GetProperty(qvResultsProperty whichProperty, VARIANT* propValue) {
    if (!results_) return E_POINTER;
    return results_->GetProperty(whichProperty, propValue);
}

HRESULT CQVResultsInterface::get_CurrentCycle(int32_t* Cycle) {
    if (!results_) return E_POINTER;
    return results_->get_CurrentCycle(Cycle);
}

HRESULT CQVResultsInterface::MakeCopy(IQVResultsObject** resultObject) {
    if (!results_) return E_POINTER;
    return results_->MakeCopy(resultObject);
}

HRESULT CQVResultsInterface::AppendOverlayFile(BSTR FileName, BSTR identifier) {
    if (!results_) return E_POINTER;
    return results_->AppendOverlayFile(FileName, identifier);
}

HRESULT CQVResultsInterface::GetFirstOverlay(VARIANT* identifier, IQVDataObject** dataObj) {
    if (!results_) return E_POINTER;
    return results_->GetFirstOverlay(identifier, dataObj);
}

HRESULT CQVResultsInterface::GetNextOverlay(VARIANT* identifier, IQVDataObject** dataObj) {
    if (!results_) return E_POINTER;
    return results_->GetNextOverlay(identifier, dataObj);
}

HRESULT CQVResultsInterface::GetFirstDataObjectFromDataSet(int32_t dataSetIdx,
                                                           IQVDataObject** dataObj) {
    if (!results_) return E_POINTER;
    return results_->GetFirstDataObjectFromDataSet(dataSetIdx, dataObj);
}

HRESULT CQVResultsInterface::GetNextDataObjectFromDataSet(int32_t dataSetIdx,
                                                          IQVDataObject** dataObj) {
    if (!results_) return E_POINTER;
    return results_->GetNextDataObjectFromDataSet(dataSetIdx, dataObj);
}

HRESULT CQVResultsInterface::GetDataSetName(int32_t dataSetIdx, double* dsname) {
    if (!results_) return E_POINTER;
    return results_->GetDataSetName(dataSetIdx, dsname);
}

HRESULT CQVResultsInterface::GetFirstRawDataObject(IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    if (!results_) return E_POINTER;
    return results_->GetFirstRawDataObject(dataObj);
}

HRESULT CQVResultsInterface::GetNextRawDataObject(IQVDataObject** dataObj) {
    if (!dataObj) return E_POINTER;
    if (!results_) return E_POINTER;
    return results_->GetNextRawDataObject(dataObj);
}

HRESULT CQVResultsInterface::GetFirstDataObjectByCycle(int32_t cycleNumber,
                                                       IQVDataObject** dataObj) {
    if (!results_) return E_POINTER;
    return results_->GetFirstDataObjectByCycle(cycleNumber, dataObj);
}

HRESULT CQVResultsInterface::GetNextDataObjectByCycle(int32_t cycleNumber,
                                                      IQVDataObject** dataObj) {
    if (!results_) return E_POINTER;
    return results_->GetNextDataObjectByCycle(cycleNumber, dataObj);
}

HRESULT CQVResultsInterface::FinalizeResult() {
    if (!results_) return E_POINTER;
    return results_->FinalizeResult();
}

HRESULT CQVResultsInterface::GetFirstDataSource(VARIANT* dataSource) {
    if (!results_) return E_POINTER;
    return results_->GetFirstDataSource(dataSource);
}

HRESULT CQVResultsInterface::GetNextDataSource(VARIANT* dataSource) {
    if (!results_) return E_POINTER;
    return results_->GetNextDataSource(dataSource);
}

HRESULT CQVResultsInterface::GetFirstDataObjectBySource(VARIANT dataSource,
                                                        IQVDataObject** dataObj) {
    if (!results_) return E_POINTER;
    return results_->GetFirstDataObjectBySource(dataSource, dataObj);
}

HRESULT CQVResultsInterface::GetNextDataObjectBySource(VARIANT dataSource,
                                                       IQVDataObject** dataObj) {
    if (!results_) return E_POINTER;
    return results_->GetNextDataObjectBySource(dataSource, dataObj);
}

HRESULT CQVResultsInterface::GetSourceCount(int32_t* uniqueSourceCount) {
    if (!results_) return E_POINTER;
    return results_->GetSourceCount(uniqueSourceCount);
}

HRESULT CQVResultsInterface::AppendResult(IQVResultsObject* resultInterface) {
    if (!results_) return E_POINTER;
    return results_->AppendResult(resultInterface);
}

HRESULT CQVResultsInterface::AppendDataObject(IQVDataObject* dataObj, VARIANT dataObjId) {
    if (!results_) return E_POINTER;
    return results_->AppendDataObject(dataObj, dataObjId);
}

HRESULT CQVResultsInterface::GetDataObjectById(VARIANT dataObjId, IQVDataObject** dataObj,
                                               VARIANT Cycle) {
    if (!dataObj) return E_POINTER;
    if (!results_) return E_POINTER;
    return results_->GetDataObjectById(dataObjId, dataObj, Cycle);
}

HRESULT CQVResultsInterface::WriteExperimentInfo(BSTR FileName) {
    if (!results_) return E_POINTER;
    return results_->WriteExperimentInfo(FileName);
}

HRESULT CQVResultsInterface::Initialize(VARIANT numCycles) {
    if (!results_) return E_POINTER;
    return results_->Initialize(numCycles);
}

HRESULT CQVResultsInterface::Clear() {
    if (!results_) return E_POINTER;
    return results_->Clear();
}

HRESULT CQVResultsInterface::MakeFakeResult(qvDataObjectDataFormat DataFormat,
                                            int32_t numDataObjects, int32_t dimsPerDataObject,
                                            int32_t* dataObjectDims) {
    if (!results_) return E_POINTER;
    return results_->MakeFakeResult(DataFormat, numDataObjects, dimsPerDataObject, dataObjectDims);
}

HRESULT CQVResultsInterface::SetProperty(qvResultsProperty whichProperty, VARIANT value) {
    if (!results_) return E_POINTER;
    return results_->SetProperty(whichProperty, value);
}

HRESULT CQVResultsInterface::AppendUpdate(IQVResultsObject* resultInterface) {
    if (!results_) return E_POINTER;
    return results_->AppendUpdate(resultInterface);
}

HRESULT CQVResultsInterface::put_CurrentCycle(int32_t newVal) {
    if (!results_) return E_POINTER;
    return results_->put_CurrentCycle(newVal);
}

HRESULT CQVResultsInterface::get_CycleCount(int32_t* count) {
    if (!results_) return E_POINTER;
    return results_->get_CycleCount(count);
}

HRESULT CQVResultsInterface::GlueResult(IQVResultsObject* resultsObject, qvGlueDataMode mode,
                                        VARIANT overlap) {
    if (!results_) return E_POINTER;
    return results_->GlueResult(resultsObject, mode, overlap);
}

HRESULT CQVResultsInterface::AppendRawDataObject(IQVDataObject* dataObj, VARIANT dataObjId) {
    if (!results_) return E_POINTER;
    return results_->AppendRawDataObject(dataObj, dataObjId);
}

HRESULT CQVResultsInterface::GroupDataObjects() {
    if (!results_) return E_POINTER;
    return results_->GroupDataObjects();
}

}  // namespace QVCOMMONOBJECTSLib
