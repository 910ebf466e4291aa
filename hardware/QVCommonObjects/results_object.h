#pragma once
// The results object: the data objects of one acquisition, each stored under
// an identifier and tagged with its cycle, plus raw data objects, numbered
// data sets, overlays loaded from files, a table of results properties, a
// description and an index by source. Producers fill it through
// IQVResultsProvider, clients read it through IQVResultsObject; the coclass
// QVResultsInterface forwards both to one CQVResultsObject.
//
// Order: identifiers compare code unit by code unit (case-sensitive; a
// prefix comes first), equal identifiers keep the order in which they were
// added. Every enumeration, GetDataObjectByIndex, Save, DumpToFile, MakeCopy
// and the arithmetic follow it. An identifier carries one object per cycle:
// appending an identifier and cycle again replaces the earliest entry of
// that identifier when its cycle matches.
//
// Threads: one lock guards the whole object (stores, cursors, properties,
// data-set table, overlays, source index). GetFirstDataObject and
// GetNextDataObject keep one cursor per calling thread, so an acquisition
// thread and a client can each walk the store; the raw, by-cycle, overlay
// and source cursors are shared. Operations that walk the store themselves
// (arithmetic, combining, the source index, files) work on a snapshot taken
// under the lock and leave every cursor alone; the lock is never held while
// the object calls another results object or asks a data object to do work.
// A cursor never stands on a removed entry: removal moves it to the next.
//
// Data objects are reached only through IQVDataObject and IQVDataProvider.
// The store, the raw store and the overlays hold one reference per entry;
// every object handed out carries one for the caller.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hardware/QVCommonObjects/results_data_set.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"

namespace QVCOMMONOBJECTSLib {

class CQVResultsObject {
public:
    CQVResultsObject();
    virtual ~CQVResultsObject();
    CQVResultsObject(const CQVResultsObject&) = delete;
    CQVResultsObject& operator=(const CQVResultsObject&) = delete;

    // The store. An object whose qvDIPDataSet is 0 or more goes to that data
    // set instead; otherwise its identifier is dataObjId as text, or its
    // Description when dataObjId is missing.
    HRESULT AppendDataObject(QVSYSTEMLIBLib::IQVDataObject* dataObj,
                             const kestrola::com::VARIANT& dataObjId);
    HRESULT AppendRawDataObject(QVSYSTEMLIBLib::IQVDataObject* dataObj,
                                const kestrola::com::VARIANT& dataObjId);
    HRESULT GetFirstDataObject(QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT GetNextDataObject(QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT get_DataObjectCount(int32_t* count);
    // 1-based; null outside 1..count.
    HRESULT GetDataObjectByIndex(int32_t dataObjectIndex, QVSYSTEMLIBLib::IQVDataObject** dataObj);
    // The first object whose Description is the text and whose cycle is
    // Cycle (1 when missing).
    HRESULT GetDataObjectById(const kestrola::com::VARIANT& dataObjId,
                              QVSYSTEMLIBLib::IQVDataObject** dataObj,
                              const kestrola::com::VARIANT& Cycle);
    HRESULT GetFirstDataObjectByCycle(int32_t cycleNumber, QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT GetNextDataObjectByCycle(int32_t cycleNumber, QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT GetFirstRawDataObject(QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT GetNextRawDataObject(QVSYSTEMLIBLib::IQVDataObject** dataObj);

    HRESULT put_Description(kestrola::com::BSTR newVal);
    HRESULT get_Description(kestrola::com::BSTR* description);
    // A property never set reads VT_I4 0.
    HRESULT GetProperty(QVSYSTEMLIBLib::qvResultsProperty whichProperty,
                        kestrola::com::VARIANT* propValue);
    HRESULT SetProperty(QVSYSTEMLIBLib::qvResultsProperty whichProperty,
                        const kestrola::com::VARIANT& value);
    HRESULT get_CurrentCycle(int32_t* cycle);
    HRESULT put_CurrentCycle(int32_t cycle);
    HRESULT get_CycleCount(int32_t* count);
    HRESULT Initialize(const kestrola::com::VARIANT& numCycles);
    // Empties the store, the raw store and the overlays; properties,
    // description, cycles, data sets and the source index stay.
    HRESULT Clear();

    // Declared and not provided.
    HRESULT Load(kestrola::com::BSTR FileName);
    HRESULT get_FileType(QVSYSTEMLIBLib::qvSupportedFileType* fileType);
    HRESULT put_FileType(QVSYSTEMLIBLib::qvSupportedFileType fileType);
    HRESULT AppendResult(QVSYSTEMLIBLib::IQVResultsObject* resultInterface);
    HRESULT WriteExperimentInfo(kestrola::com::BSTR FileName);

    // Data sets; an index without data set reads the store instead.
    HRESULT GetFirstDataObjectFromDataSet(int32_t dataSetIdx,
                                          QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT GetNextDataObjectFromDataSet(int32_t dataSetIdx,
                                         QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT GetDataSetName(int32_t dataSetIdx, double* dsname);

    // The index by source, (re)built by FinalizeResult from the visible
    // objects of the store.
    HRESULT FinalizeResult();
    HRESULT GetFirstDataSource(kestrola::com::VARIANT* dataSource);
    HRESULT GetNextDataSource(kestrola::com::VARIANT* dataSource);
    HRESULT GetSourceCount(int32_t* uniqueSourceCount);
    HRESULT GetFirstDataObjectBySource(const kestrola::com::VARIANT& dataSource,
                                       QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT GetNextDataObjectBySource(const kestrola::com::VARIANT& dataSource,
                                      QVSYSTEMLIBLib::IQVDataObject** dataObj);

    // Add, subtract, multiply or divide every data object by another result
    // (object by object), one data object or a constant; operand2, when
    // given, is applied after operand1.
    HRESULT DoOperation(QVSYSTEMLIBLib::qvOperation operation,
                        const kestrola::com::VARIANT& operand1,
                        const kestrola::com::VARIANT& operand2);

    // Combining: the partner of another result's object is the own object of
    // the same Description and the current cycle.
    HRESULT GlueResult(QVSYSTEMLIBLib::IQVResultsObject* resultsObject,
                       QVSYSTEMLIBLib::qvGlueDataMode mode, const kestrola::com::VARIANT& overlap);
    HRESULT AppendUpdate(QVSYSTEMLIBLib::IQVResultsObject* resultInterface);
    HRESULT GroupDataObjects();
    // A new results object with copies of the stored objects only.
    HRESULT MakeCopy(QVSYSTEMLIBLib::IQVResultsObject** resultObject);

    // Overlays, image assembly and files.
    HRESULT AppendOverlayFile(kestrola::com::BSTR FileName, kestrola::com::BSTR identifier);
    HRESULT GetFirstOverlay(kestrola::com::VARIANT* identifier,
                            QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT GetNextOverlay(kestrola::com::VARIANT* identifier,
                           QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT InterpretAsImage(int32_t maxXCount, int32_t maxYCount, kestrola::com::VARIANT* image);
    // Object n of the store goes to FileName with n inserted before its first
    // "." (object 1 to FileName itself); the first failure is answered.
    HRESULT Save(kestrola::com::BSTR FileName);
    HRESULT DumpToFile(kestrola::com::BSTR FileName);
    HRESULT MakeFakeResult(QVSYSTEMLIBLib::qvDataObjectDataFormat DataFormat,
                           int32_t numDataObjects, int32_t dimsPerDataObject,
                           int32_t* dataObjectDims);

    // The name object n (counted from 1) of a result saved as `name` gets.
    static std::u16string numberedFileName(std::u16string_view name, int32_t n);

private:
    using DataObjectPtr = kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataObject>;
    using Store = std::multimap<std::u16string, DataObjectPtr>;
    using Entries = std::vector<std::pair<std::u16string, DataObjectPtr>>;

    struct SourceRecord {
        std::u16string source;
        int32_t cycle = 0;
        DataObjectPtr object;
    };

    // Under the lock: the store's entries in order, without moving a cursor.
    Entries snapshotLocked() const;
    Entries snapshot();
    // Removes one entry of the store or the raw store, moving every cursor
    // on it to the next entry; gives back the removed object to release once
    // the lock is dropped.
    DataObjectPtr eraseLocked(Store& store, Store::iterator entry);
    // Stores dataObj (of the given cycle) under the identifier, replacing the
    // earliest entry of that identifier when its cycle matches; gives back
    // the replaced object.
    DataObjectPtr storeLocked(Store& store, const std::u16string& identifier,
                              QVSYSTEMLIBLib::IQVDataObject* dataObj, int32_t cycle);
    // Data sets live as long as the results object, so the one found may be
    // used after the lock is dropped.
    CQVDataSet* dataSetLocked(int32_t index);
    HRESULT appendTo(Store& store, QVSYSTEMLIBLib::IQVDataObject* dataObj,
                     const kestrola::com::VARIANT& dataObjId);
    CQVDataSet* dataSetAt(int32_t index);
    std::vector<CQVDataSet*> dataSetsOneToCount();

    // Arithmetic.
    HRESULT applyOperand(QVSYSTEMLIBLib::qvOperation operation,
                         const kestrola::com::VARIANT& operand);
    HRESULT applyResult(QVSYSTEMLIBLib::qvOperation operation,
                        QVSYSTEMLIBLib::IQVResultsObject* other);
    HRESULT applyDataObject(QVSYSTEMLIBLib::qvOperation operation,
                            QVSYSTEMLIBLib::IQVDataObject* operand);
    HRESULT applyConstant(QVSYSTEMLIBLib::qvOperation operation,
                          const kestrola::com::VARIANT& constant);
    bool resultIsCompatible(QVSYSTEMLIBLib::IQVResultsObject* other, const char* routine);
    bool dataObjectIsCompatible(QVSYSTEMLIBLib::IQVDataObject* dataObj, const char* routine);

    // Combining: the own partner of another result's object, or null.
    DataObjectPtr partnerOf(QVSYSTEMLIBLib::IQVDataObject* other, std::u16string* key);

    // Gives the overlay under the cursor (identifier VT_I4 0 and a null
    // object at the end).
    HRESULT giveOverlayLocked(kestrola::com::VARIANT* identifier,
                              QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT copyDataObjectToImage(int32_t maxXCount, int32_t maxYCount,
                                  QVSYSTEMLIBLib::IQVDataObject* object, int32_t storeIndex,
                                  kestrola::com::SAFEARRAY* image);

    mutable std::mutex lock_;
    std::map<int32_t, kestrola::com::Variant> properties_;
    Store store_;
    std::map<std::thread::id, Store::iterator> threadCursors_;
    Store raw_;
    Store::iterator rawCursor_;
    std::u16string description_ = u"Not Available";
    int32_t cycleCount_ = 1;
    int32_t currentCycle_ = 1;
    Store::iterator cycleCursor_;
    std::map<int32_t, std::unique_ptr<CQVDataSet>> dataSets_;
    std::map<std::u16string, DataObjectPtr> overlays_;
    std::map<std::u16string, DataObjectPtr>::iterator overlayCursor_;

    std::vector<SourceRecord> records_;  // by source, each source's records in store order
    std::vector<std::u16string> sources_;
    size_t sourceCursor_ = 0;  // == sources_.size(): at the end or never set
    size_t objectCursor_ = 0;
    std::u16string walkSource_;
    bool walkStarted_ = false;

    CQVLogger log_;
};

}  // namespace QVCOMMONOBJECTSLib
