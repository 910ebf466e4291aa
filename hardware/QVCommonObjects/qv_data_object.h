#pragma once
// CQVDataObject: the container in which measured data travel between the
// hardware components and their clients. A typed array of one to three
// dimensions (the first dimension fastest in one contiguous block) with an
// axis object per dimension, a bag of properties, event markers, the
// accumulation state of a running acquisition and its operations. Clients
// reach it through the coclass QVDataInterface, which forwards every method
// of IQVDataObject and IQVDataProvider here.
//
// Threads: every operation runs under the object's one lock, so producers
// and readers on several threads see whole operations. An operation on two
// data objects (an operand, an appended object) holds both locks, taken
// together so that two objects operating on each other cannot deadlock.
// Enumerations (properties, event markers) remember the last key handed
// out, not a position, so a change between two calls never leaves a stale
// cursor. Two things stay outside the lock by their nature: the element
// pointer of GetDataPtr and the array that GetDataAsArray hands out without
// a copy (a view of the elements in place) are valid only until the next
// change of the data.
//
// Element operations need a successful Initialize first; before it they are
// refused with E_UNEXPECTED.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/qv_data_formats.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"

namespace QVCOMMONOBJECTSLib {

using QVSYSTEMLIBLib::IQVAxis;
using QVSYSTEMLIBLib::IQVDataObject;
using QVSYSTEMLIBLib::IQVDataProvider;
using QVSYSTEMLIBLib::qvAnalysisOperation;
using QVSYSTEMLIBLib::qvAppendDataMode;
using QVSYSTEMLIBLib::qvDataItemProperty;
using QVSYSTEMLIBLib::qvDataLayout;
using QVSYSTEMLIBLib::qvGlueDataMode;
using QVSYSTEMLIBLib::qvOperation;
using QVSYSTEMLIBLib::qvSupportedFileType;

class CQVDataObject;

// One zero-filled block of memory for the elements (calloc: large blocks
// come as untouched pages).
class ElementBuffer {
public:
    ElementBuffer() = default;
    ~ElementBuffer() { std::free(data_); }
    ElementBuffer(const ElementBuffer&) = delete;
    ElementBuffer& operator=(const ElementBuffer&) = delete;

    // Replaces the block by `bytes` zero bytes; false (and no block) when
    // there is no memory.
    bool allocate(size_t bytes) {
        std::free(data_);
        data_ = bytes ? static_cast<uint8_t*>(std::calloc(bytes, 1)) : nullptr;
        size_ = data_ ? bytes : 0;
        return data_ || bytes == 0;
    }
    void swap(ElementBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Answered by the component's own data objects only: the implementation
// behind an interface pointer, for operations on two data objects. Not part
// of the type library and never marshalled.
struct IQVDataObjectAccess : com::IUnknown {
    static constexpr com::IID iid = com::makeGuid("{47149DF4-136F-4B3E-8AAD-0793CAFC29C6}");
    using Base = com::IUnknown;
    virtual CQVDataObject* DataObjectImplementation() = 0;
};

// The implementation behind an interface of a data object of this
// component; null for anything else.
CQVDataObject* DataObjectImplementationOf(com::IUnknown* object);

class CQVDataObject {
public:
    CQVDataObject();
    ~CQVDataObject();
    CQVDataObject(const CQVDataObject&) = delete;
    CQVDataObject& operator=(const CQVDataObject&) = delete;

    // Shape and storage.
    HRESULT Initialize(QVSYSTEMLIBLib::qvDataObjectDataFormat format, int32_t numDims,
                       const int32_t* dims, const com::VARIANT& accumMode,
                       const com::VARIANT& numAccumulations);
    // Writes the sizes of the first `room` dimensions (at most
    // NumberOfDimensions) into `dims`.
    HRESULT Dimensions(int32_t* dims, int32_t room);
    HRESULT GetDimension(int32_t whichDimension, int32_t* dimensionValue);
    HRESULT GetOffset(int32_t whichDimension, int32_t* offsetValue);
    HRESULT SetOffset(int32_t whichDimension, int32_t offsetValue);
    HRESULT get_NumberOfDimensions(int32_t* numDims);
    HRESULT get_DataFormat(QVSYSTEMLIBLib::qvDataObjectDataFormat* format);
    HRESULT get_DataLayout(qvDataLayout* layout);
    HRESULT MakeEven(const com::VARIANT& makeEvenBasedOn);
    HRESULT get_Description(com::BSTR* description);
    HRESULT put_Description(std::u16string_view description);
    HRESULT get_FileType(qvSupportedFileType* fileType);
    HRESULT put_FileType(qvSupportedFileType fileType);

    // Elements.
    HRESULT GetElement(int32_t numDims, const int32_t* elementDims, com::VARIANT* data);
    HRESULT SetElement(int32_t numDims, const int32_t* elementDims, const com::VARIANT& data);
    HRESULT GetRawData(com::VARIANT* rawData);
    HRESULT SetRawData(const com::VARIANT& rawData);
    HRESULT GetDataPtr(com::VARIANT* dataPtr);
    HRESULT Clear();
    HRESULT MakeFakeData(const com::VARIANT& functionType);

    // Axes, properties and event markers.
    HRESULT GetAxis(int32_t whichDimension, IQVAxis** axis);
    HRESULT SetAxis(int32_t whichDimension, IQVAxis* axis, int32_t isDefaultAxis);
    HRESULT GetPropertyValue(qvDataItemProperty property, com::VARIANT* value);
    HRESULT SetPropertyValue(qvDataItemProperty property, const com::VARIANT& value);
    HRESULT GetFirstProperty(qvDataItemProperty* property, com::VARIANT* value);
    HRESULT GetNextProperty(qvDataItemProperty* property, com::VARIANT* value);
    HRESULT SetEventMarker(const com::VARIANT& eventInfo);
    HRESULT GetEventMarker(com::VARIANT* eventInfo, int32_t dataIndex, int32_t accumulation);
    HRESULT GetFirstEventMarker(com::VARIANT* eventInfo, int32_t* dataPointIndex,
                                int32_t* accumulation);
    HRESULT GetNextEventMarker(com::VARIANT* eventInfo, int32_t* dataPointIndex,
                               int32_t* accumulation);
    HRESULT ClearEventMarkers();

    // Point appending and the accumulation state.
    HRESULT AppendDataPoint(const com::VARIANT& dataPoint);
    HRESULT AppendDataPointAsArray(const com::VARIANT& dataPoint);
    HRESULT put_CurrentDataPointIndex(int32_t index);
    HRESULT get_CurrentDataPointIndex(int32_t* index);
    HRESULT GetCurrentIndexByDimension(int32_t* index, int32_t dim);
    HRESULT put_AccumulationIndex(int32_t index);
    HRESULT get_AccumulationIndex(int32_t* index);
    HRESULT GetCurrentAccumulationIndex(int32_t* currentIndex);
    HRESULT put_AccumulationCount(int32_t count);
    HRESULT get_AccumulationCount(int32_t* count);
    HRESULT put_Cycle(int32_t cycle);
    HRESULT GetCycle(int32_t* cycle);
    HRESULT put_SignalIndex(int32_t index);
    HRESULT get_SignalIndex(int32_t* index);
    HRESULT put_AppendMode(qvAppendDataMode mode);
    HRESULT get_AppendMode(qvAppendDataMode* mode);
    HRESULT GetCCDDataAppendMode(qvAppendDataMode* mode);
    HRESULT CommitOperation();
    HRESULT OnAbort();

    // Whole data objects.
    HRESULT AppendDataObject(IQVDataObject* dataObject);
    HRESULT GlueDataObject(IQVDataObject* dataObject, qvGlueDataMode mode,
                           const com::VARIANT& overlap);

    // Arithmetic.
    HRESULT DoOperation(qvOperation operation, const com::VARIANT& operand1,
                        const com::VARIANT& operand2);
    // IQVScaledDifference (scaled_difference.h).
    HRESULT SubtractScaled(IQVDataObject* background, double factor, bool level,
                           int32_t levelCount, int32_t levelValue, int32_t* leadingMean);

    // Arrays, sub-regions and binning.
    HRESULT GetDataAsArray(com::VARIANT* dataAsSafeArray, const com::VARIANT& copy,
                           const com::VARIANT& accumulation);
    HRESULT GetDataBinned(int32_t xBin, int32_t yBin, com::VARIANT* binnedDataAsSafeArray);
    // `accumulation` 1 through the interface; -1 takes every accumulation.
    HRESULT GetSubRegionAsArray(int32_t newXStart, int32_t newXSize, int32_t newYStart,
                                int32_t newYSize, int32_t newXBin, int32_t newYBin,
                                com::VARIANT* subRegionAsArray, int32_t accumulation);
    HRESULT GetSubRegionAsDataObject(int32_t newXStart, int32_t newXSize, int32_t newYStart,
                                     int32_t newYSize, int32_t newXBin, int32_t newYBin,
                                     IQVDataObject** subRegionAsDataObject);
    HRESULT GetBinnedAsDataObject(int32_t newXBin, int32_t newYBin,
                                  IQVDataObject** subRegionAsDataObject);

    // Statistics.
    HRESULT PerformAnalysis(qvAnalysisOperation operation, com::VARIANT* result);

    // Files and dump.
    HRESULT Save(const std::u16string& fileName);
    HRESULT Load(const std::u16string& fileName);
    HRESULT LoadSPCSubfile(const std::u16string& fileName, int32_t subFile);
    HRESULT DumpToFile(const std::u16string& fileName);

    // Copies, flip, conversion and axis lookup.
    HRESULT MakeCopy(IQVDataObject** dataObjCopy);
    HRESULT MakeMirror(IQVDataObject** dataObjCopy);
    HRESULT FlipX();
    HRESULT ConvertToDouble();
    HRESULT GetDataForAxisValue(const com::VARIANT& axisValue, com::VARIANT* dataValue);
    HRESULT GroupDataObjects(IQVDataObject* dataObject);

private:
    using Lock = std::unique_lock<std::recursive_mutex>;
    // The locks of several data objects (null entries and repeats left out),
    // always taken in address order, so that objects operating on each other
    // from several threads cannot deadlock.
    class ObjectLock;

    struct Statistics {
        double sum = 0, sumOfSquares = 0, minimum = 0, maximum = 0, mean = 0, stdDev = 0;
    };

    // Storage.
    HRESULT RequireInitialized(const char* operation) const;
    HRESULT AllocateMemory();
    size_t ElementCount() const { return m_ElementSize ? m_Data.size() / m_ElementSize : 0; }
    template <class T>
    T* Elements() {
        return reinterpret_cast<T*>(m_Data.data());
    }
    template <class T>
    const T* Elements() const {
        return reinterpret_cast<const T*>(m_Data.data());
    }
    // Element number of 1-based indices; -1 outside the storage.
    int64_t GetDataPointIndex(int32_t numDims, const int32_t* indices) const;
    double GetValueAtIndex(size_t element) const;
    // The element read as GetElement gives it, as a double (16-bit unsigned).
    double ReadElementAsDouble(size_t element) const;
    // Stores a double in an element's type (integers truncated, wrapping).
    void WriteElementFromDouble(size_t element, double value);
    HRESULT StoreConverted(size_t element, const com::VARIANT& data);
    void InvalidateCaches();
    void InvalidateCacheFlags();
    int32_t LastDimensionSize() const { return m_Dims.empty() ? 0 : m_Dims.back(); }
    bool IsStackedWithAccumulations() const;
    int32_t EffectiveDimensionCount() const;

    // Point appending.
    void RollOver(bool accumulationUnbounded);
    int64_t GetCurrentRowOffset() const;
    HRESULT ApplyPointRule(int rule, const com::VARIANT& dataPoint);
    HRESULT ReplaceDataPoint(const com::VARIANT& dataPoint) { return ApplyPointRule(0, dataPoint); }
    HRESULT SumDataPoint(const com::VARIANT& dataPoint) { return ApplyPointRule(1, dataPoint); }
    HRESULT AvgDataPoint(const com::VARIANT& dataPoint) { return ApplyPointRule(2, dataPoint); }
    // `asArray`: the caches are only flagged, and every roll-over of the first
    // dimension counts an accumulation.
    HRESULT AppendPoint(const com::VARIANT& dataPoint, bool asArray);
    HRESULT GlueDataPoint(const com::VARIANT& dataPoint, qvGlueDataMode mode, int32_t operandIndex);
    bool IsFilling() const;
    int64_t ElementsPerAccumulation() const;

    // Whole objects.
    HRESULT AppendCompatible(CQVDataObject& operand);
    HRESULT AppendIncompatible(CQVDataObject& operand);
    HRESULT AppendImage(CQVDataObject& image);
    HRESULT CopyDataFrom(CQVDataObject& operand);
    void AverageWith(const CQVDataObject& operand, int32_t k);
    void CopyAcquisitionProperties(CQVDataObject& operand);

    // Arithmetic.
    bool IsDataFormatCompatible(int32_t operandFormat) const;
    bool CheckIfConstantIsCompatible(const com::VARIANT& value) const;
    bool CheckIfDataObjectIsCompatible(CQVDataObject* operand, bool dimensionsOnly);
    void SetOperationWindow(CQVDataObject* operand);
    void AdvanceAccumulationForOperation();
    HRESULT ApplyConstant(qvOperation operation, const com::VARIANT& constant);
    HRESULT ApplyDataObject(qvOperation operation, CQVDataObject& operand);
    HRESULT AddConstantToDataObject(const com::VARIANT& constant, bool subtract);
    HRESULT MultiplyDataObjectByConstant(const com::VARIANT& constant);
    HRESULT DivideDataObjectByConstant(const com::VARIANT& constant);
    HRESULT DoInterpolateOperation(qvOperation operation, CQVDataObject& operand);
    HRESULT BoxcarAverage(const com::VARIANT& halfWidth);

    // Cosmic-ray removal.
    struct CosmicSettings {
        double relative = 0, absolute = 0;
    };
    bool CosmicRemovalApplies(const char* operation, CosmicSettings* settings);
    bool IsSpike(double mean, double value, const CosmicSettings& settings);
    void DoCosmicRemovalIntermediate(CQVDataObject& operand);
    int ProcessDataPointForCosmic(com::VARIANT* point, bool* spikeInMean);

    // Arrays.
    HRESULT PackageRawDataAsVariant();
    HRESULT PackageDataAsSafeArray(const com::VARIANT& accumulation);
    // An array of `dims` over the elements from `firstElement` on, in place:
    // the packaged array, released (never freeing the elements) at the next
    // change of the data.
    com::SAFEARRAY* ViewArray(const std::vector<int32_t>& dims, size_t firstElement);
    // Unlocks and destroys the packaged array (a view lets go of the
    // elements first).
    void ReleasePackagedArray();

    // Statistics.
    HRESULT CalculateStats();

    // Axes and properties.
    com::ComPtr<IQVAxis> AxisOf(int32_t dimension);
    void ReleaseAxes();
    std::vector<double> AxisValues(int32_t dimension);
    void SetAxisValues(int32_t dimension, const std::vector<double>& values);
    void CopyAxisFrom(CQVDataObject& other, int32_t dimension);
    void GiveSourceNameTo(CQVDataObject& other);
    bool HasProperty(int32_t property) const;
    HRESULT CreateCompanion(IQVDataProvider** created, CQVDataObject** implementation);
    HRESULT InitializeLike(CQVDataObject& target, const std::vector<int32_t>& dims);
    // A new data object of this one's format, shape, append mode and
    // accumulation count.
    HRESULT CreateShapedLike(com::ComPtr<IQVDataProvider>* created, CQVDataObject** target);

    // Files.
    HRESULT LoadFile(const std::u16string& fileName, int32_t subFile, bool subFileMode);

    mutable std::recursive_mutex m_Lock;
    mutable CQVLogger m_Log;  // a sink: tracing changes nothing

    std::map<int32_t, com::ComPtr<IQVAxis>> m_Axes;
    qvSupportedFileType m_FileType = QVSYSTEMLIBLib::qvSPC;
    int32_t m_DataFormat = QVSYSTEMLIBLib::qvDFUndefined;
    qvAppendDataMode m_AppendMode = QVSYSTEMLIBLib::qvAppendModeReplace;
    std::map<int32_t, com::Variant> m_Properties;
    std::optional<int32_t> m_PropertyCursor;  // last property handed out
    bool m_PropertiesEnded = true;
    ElementBuffer m_Data;
    std::u16string m_Description = u"No Description Available";
    com::Variant m_Packaged;
    com::SAFEARRAY* m_PackagedArray = nullptr;  // a view, kept locked while the object owns it
    bool m_StatisticsValid = false, m_ArrayValid = false, m_PackagedValid = false;
    Statistics m_Statistics;
    std::vector<int32_t> m_Dims, m_Offsets, m_Fill;
    int32_t m_SignalIndex = 0;
    VARTYPE m_ElementVt = VT_I4;
    // A producer may have set an index to any value: one past the largest
    // stays there, never wraps into a negative position.
    static int32_t Advanced(int32_t index) {
        return index == std::numeric_limits<int32_t>::max() ? index : index + 1;
    }
    int32_t m_CurrentDataPointIndex = 0;
    int64_t m_OpWindowEnd = 0, m_OpWindowStart = 0;
    int32_t m_AccumulationCount = 1;
    int32_t m_AccumulationIndex = 1;
    int32_t m_Cycle = 1;
    int32_t m_ArrayAccumulation = -1;
    int32_t m_ElementSize = 0;
    int32_t m_NumberOfDimensions = 0;
    bool m_Flipped = false;
    int32_t m_CurrentRow = -1;
    std::map<std::pair<int32_t, int32_t>, com::Variant> m_EventMarkers;  // (accumulation, point)
    std::optional<std::pair<int32_t, int32_t>> m_MarkerCursor;           // last marker handed out
    int32_t m_RowReadOut = -1;
    bool m_OperandUsed = false;
    bool m_Initialized = false;
};

class CQVDataObject::ObjectLock {
public:
    explicit ObjectLock(std::initializer_list<const CQVDataObject*> objects) {
        for (const CQVDataObject* object : objects)
            if (object && std::find(locks_.begin(), locks_.end(), &object->m_Lock) == locks_.end())
                locks_.push_back(&object->m_Lock);
        std::sort(locks_.begin(), locks_.end(), std::less<std::recursive_mutex*>());
        for (std::recursive_mutex* lock : locks_) lock->lock();
    }
    ~ObjectLock() {
        for (auto lock = locks_.rbegin(); lock != locks_.rend(); ++lock) (*lock)->unlock();
    }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

private:
    std::vector<std::recursive_mutex*> locks_;
};

}  // namespace QVCOMMONOBJECTSLib
