#pragma once
// The coclass QVResultsInterface: IQVResultsObject (default, the read side)
// and IQVResultsProvider (the producer side, also its IDispatch), each
// operation forwarded to the one CQVResultsObject it owns. Without that
// object (its creation ran out of memory) every operation answers E_POINTER.

#include <memory>

#include "hardware/QVCommonObjects/results_object.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"

namespace QVCOMMONOBJECTSLib {

class CQVResultsInterface final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<QVSYSTEMLIBLib::IQVResultsProvider, CQVResultsInterface>,
          kestrola::com::SupportErrorInfoImpl<QVSYSTEMLIBLib::IQVResultsObject::iid>> {
public:
    CQVResultsInterface();
    static const kestrola::com::InterfaceInfo& dispatchInfo();

    // IQVResultsObject
    HRESULT Save(kestrola::com::BSTR FileName) override;
    HRESULT Load(kestrola::com::BSTR FileName) override;
    HRESULT GetFirstDataObject(QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetNextDataObject(QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT get_FileType(QVSYSTEMLIBLib::qvSupportedFileType* FileType) override;
    HRESULT put_FileType(QVSYSTEMLIBLib::qvSupportedFileType newVal) override;
    HRESULT put_Description(kestrola::com::BSTR newVal) override;
    HRESULT get_Description(kestrola::com::BSTR* Description) override;
    HRESULT DumpToFile(kestrola::com::BSTR FileName) override;
    HRESULT DoOperation(QVSYSTEMLIBLib::qvOperation operation, kestrola::com::VARIANT operand1,
                        kestrola::com::VARIANT operand2) override;
    HRESULT get_DataObjectCount(int32_t* count) override;
    HRESULT InterpretAsImage(int32_t maxXCount, int32_t maxYCount,
                             kestrola::com::VARIANT* image) override;
    HRESULT GetDataObjectByIndex(int32_t dataObjectIndex,
                                 QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetProperty(QVSYSTEMLIBLib::qvResultsProperty whichProperty,
                        kestrola::com::VARIANT* propValue) override;
    HRESULT get_CurrentCycle(int32_t* Cycle) override;
    HRESULT MakeCopy(QVSYSTEMLIBLib::IQVResultsObject** resultObject) override;
    HRESULT AppendOverlayFile(kestrola::com::BSTR FileName,
                              kestrola::com::BSTR identifier) override;
    HRESULT GetFirstOverlay(kestrola::com::VARIANT* identifier,
                            QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetNextOverlay(kestrola::com::VARIANT* identifier,
                           QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetFirstDataObjectFromDataSet(int32_t dataSetIdx,
                                          QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetNextDataObjectFromDataSet(int32_t dataSetIdx,
                                         QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetDataSetName(int32_t dataSetIdx, double* dsname) override;
    HRESULT GetFirstRawDataObject(QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetNextRawDataObject(QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetFirstDataObjectByCycle(int32_t cycleNumber,
                                      QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetNextDataObjectByCycle(int32_t cycleNumber,
                                     QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT FinalizeResult() override;
    HRESULT GetFirstDataSource(kestrola::com::VARIANT* dataSource) override;
    HRESULT GetNextDataSource(kestrola::com::VARIANT* dataSource) override;
    HRESULT GetFirstDataObjectBySource(kestrola::com::VARIANT dataSource,
                                       QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetNextDataObjectBySource(kestrola::com::VARIANT dataSource,
                                      QVSYSTEMLIBLib::IQVDataObject** dataObj) override;
    HRESULT GetSourceCount(int32_t* uniqueSourceCount) override;

    // IQVResultsProvider
    HRESULT AppendResult(QVSYSTEMLIBLib::IQVResultsObject* resultInterface) override;
    HRESULT AppendDataObject(QVSYSTEMLIBLib::IQVDataObject* dataObj,
                             kestrola::com::VARIANT dataObjId) override;
    HRESULT GetDataObjectById(kestrola::com::VARIANT dataObjId,
                              QVSYSTEMLIBLib::IQVDataObject** dataObj,
                              kestrola::com::VARIANT Cycle) override;
    HRESULT WriteExperimentInfo(kestrola::com::BSTR FileName) override;
    HRESULT Initialize(kestrola::com::VARIANT numCycles) override;
    HRESULT Clear() override;
    HRESULT MakeFakeResult(QVSYSTEMLIBLib::qvDataObjectDataFormat DataFormat,
                           int32_t numDataObjects, int32_t dimsPerDataObject,
                           int32_t* dataObjectDims) override;
    HRESULT SetProperty(QVSYSTEMLIBLib::qvResultsProperty whichProperty,
                        kestrola::com::VARIANT value) override;
    HRESULT AppendUpdate(QVSYSTEMLIBLib::IQVResultsObject* resultInterface) override;
    HRESULT put_CurrentCycle(int32_t newVal) override;
    HRESULT get_CycleCount(int32_t* count) override;
    HRESULT GlueResult(QVSYSTEMLIBLib::IQVResultsObject* resultsObject,
                       QVSYSTEMLIBLib::qvGlueDataMode mode,
                       kestrola::com::VARIANT overlap) override;
    HRESULT AppendRawDataObject(QVSYSTEMLIBLib::IQVDataObject* dataObj,
                                kestrola::com::VARIANT dataObjId) override;
    HRESULT GroupDataObjects() override;

private:
    std::unique_ptr<CQVResultsObject> results_;
};

}  // namespace QVCOMMONOBJECTSLib
