// The data object's state, storage and element access.

#include "hardware/QVCommonObjects/qv_data_object.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "hardware/QVCommonObjects/data_object_access.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using com::Variant;
using com::VARIANT;

CQVDataObject::CQVDataObject() {
    m_Log.Initialize("[CQVDataObject]");
    m_Log.Log(3400, "CQVDataObject class constructor");
}

// The body runs before the members are destroyed, so a packaged array that views the elements in
// place lets go of them while m_Data still owns its block.
CQVDataObject::~CQVDataObject() {
    ReleaseAxes();
    InvalidateCaches();
}

// Expects the caller to hold m_Lock. Callers return the failure before they touch m_Data, which
// may have no block until Initialize has succeeded.
HRESULT CQVDataObject::RequireInitialized(const char* operation) const {
    if (m_Initialized) return S_OK;
    m_Log.Log(3400, "%s: The data object is not initialized", operation);
    return E_UNEXPECTED;
}

// The argument checks come before the lock and before any field changes, so a call refused with
// E_POINTER or E_INVALIDARG leaves the object as it was. A failed allocation is different: the new
// shape and format are already in place, and the object stays uninitialized until a later call
// succeeds.
HRESULT CQVDataObject::Initialize(qvDataObjectDataFormat format, int32_t numDims,
                                  const int32_t* dims, const VARIANT& accumMode,
                                  const VARIANT& numAccumulations) {
    if (!dims) return E_POINTER;
    // One to three dimensions of data, and a fourth for the stacked
    // accumulations; negative sizes have no storage.
    if (numDims < 1 || numDims > 4) return E_INVALIDARG;
    // A size of 0 is accepted: the block then has no bytes, Initialize still succeeds, and
    // GetDataPointIndex finds every index outside the storage.
    for (int32_t i = 0; i < numDims; ++i)
        if (dims[i] < 0) return E_INVALIDARG;
    // Both values are taken only when both are given: an error value of
    // any code stands for one not given.
    std::optional<std::pair<int32_t, int32_t>> accumulation;
    if (accumMode.vt != VT_ERROR && numAccumulations.vt != VT_ERROR) {
        int32_t mode = 0, count = 0;
        // Converted into locals first, so a value that is no number is refused before m_AppendMode
        // or m_AccumulationCount is touched.
        if (FAILED(Variant(accumMode).toInt32(&mode)) ||
            FAILED(Variant(numAccumulations).toInt32(&count)))
            return E_INVALIDARG;
        accumulation.emplace(mode, count);
    }

    Lock lock(m_Lock);
    ReleaseAxes();
    // Without both values the append mode and count the object already has stay in force, and they
    // decide below whether a dimension is added.
    if (accumulation) {
        m_AppendMode = static_cast<qvAppendDataMode>(accumulation->first);
        m_AccumulationCount = accumulation->second;
    }
    m_Dims.assign(dims, dims + numDims);
    // The accumulations become the last, slowest dimension: sizes {1024} with a count of 5 give
    // {1024, 5}, which is 5120 elements. From here on m_NumberOfDimensions counts that dimension
    // too; EffectiveDimensionCount takes it off again.
    if (m_AppendMode == qvAppendModeStacked && m_AccumulationCount > 1)
        m_Dims.push_back(m_AccumulationCount);
    m_NumberOfDimensions = static_cast<int32_t>(m_Dims.size());
    m_DataFormat = format;
    m_ElementVt = VariantTypeFromQVFormat(format);
    m_Offsets.assign(m_Dims.size(), 0);
    // In replace mode the object counts as completely filled from the start; in the other modes
    // the fill of each dimension starts at 0.
    if (m_AppendMode == qvAppendModeReplace)
        m_Fill = m_Dims;
    else
        m_Fill.assign(m_Dims.size(), 0);
    // Cleared before the allocation, so that after a failure the element operations are refused
    // instead of working with the new shape on a block that is not there.
    m_Initialized = false;
    InvalidateCaches();
    const HRESULT hr = AllocateMemory();
    if (FAILED(hr)) return hr;
    m_Initialized = true;
    return S_OK;
}

// Needs m_Dims and m_DataFormat to be set already. A format of unknown size is logged but is no
// failure: the byte length is then 0, and the result is an object without elements. A new block is
// zero-filled, so earlier elements are never carried over.
HRESULT CQVDataObject::AllocateMemory() {
    // The packaged array shows the elements in place: gone before they are.
    ReleasePackagedArray();
    m_ArrayValid = false;
    m_ElementSize = GetBytesForFormat(m_DataFormat);
    if (m_ElementSize == 0)
        m_Log.Log(3400, "Unknown/Undefined DataType requested of data object [%l]\n", m_DataFormat);
    // The byte length is a 32-bit quantity.
    uint64_t bytes = static_cast<uint64_t>(m_ElementSize);
    for (int32_t size : m_Dims) {
        // The limit is checked after each factor, not once at the end: the running product is at
        // most 2^31 - 1 before it is multiplied by a size below 2^31, so 64 bits cannot overflow.
        // With 8-byte elements, 40000 x 40000 goes from 8 to 320000 to 12800000000 and is refused
        // at the second size.
        bytes *= static_cast<uint64_t>(size);
        if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            // Drops the previous block as well, so its length cannot be taken for that of the new
            // shape.
            m_Data.allocate(0);
            return E_OUTOFMEMORY;
        }
    }
    if (!m_Data.allocate(static_cast<size_t>(bytes))) return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CQVDataObject::Dimensions(int32_t* dims, int32_t room) {
    if (!dims) return E_POINTER;
    Lock lock(m_Lock);
    // A caller with less room gets only the leading sizes, without an error; a `room` of 0 or less
    // writes nothing.
    const int32_t n = std::min<int32_t>(room, m_NumberOfDimensions);
    for (int32_t i = 0; i < n; ++i) dims[i] = m_Dims[static_cast<size_t>(i)];
    return S_OK;
}

// Dimensions count from 1. Before Initialize m_NumberOfDimensions is 0, so every number is
// refused. The number is checked before the pointer: when both are bad, the answer is
// E_INVALIDARG.
HRESULT CQVDataObject::GetDimension(int32_t whichDimension, int32_t* dimensionValue) {
    Lock lock(m_Lock);
    if (whichDimension < 1 || whichDimension > m_NumberOfDimensions) return E_INVALIDARG;
    if (!dimensionValue) return E_POINTER;
    *dimensionValue = m_Dims[static_cast<size_t>(whichDimension - 1)];
    return S_OK;
}

HRESULT CQVDataObject::GetOffset(int32_t whichDimension, int32_t* offsetValue) {
    Lock lock(m_Lock);
    if (whichDimension < 1 || whichDimension > m_NumberOfDimensions) return E_INVALIDARG;
    if (!offsetValue) return E_POINTER;
    *offsetValue = m_Offsets[static_cast<size_t>(whichDimension - 1)];
    return S_OK;
}

HRESULT CQVDataObject::SetOffset(int32_t whichDimension, int32_t offsetValue) {
    Lock lock(m_Lock);
    if (whichDimension < 1 || whichDimension > m_NumberOfDimensions) return E_INVALIDARG;
    // Gives every dimension an offset, new ones being 0, so that the checked dimension number is a
    // valid position in m_Offsets.
    m_Offsets.resize(m_Dims.size(), 0);
    m_Offsets[static_cast<size_t>(whichDimension - 1)] = offsetValue;
    return S_OK;
}

HRESULT CQVDataObject::get_NumberOfDimensions(int32_t* numDims) {
    if (!numDims) return E_POINTER;
    Lock lock(m_Lock);
    *numDims = m_NumberOfDimensions;
    return S_OK;
}

HRESULT CQVDataObject::get_DataFormat(qvDataObjectDataFormat* format) {
    if (!format) return E_POINTER;
    Lock lock(m_Lock);
    *format = static_cast<qvDataObjectDataFormat>(m_DataFormat);
    return S_OK;
}

HRESULT CQVDataObject::get_DataLayout(qvDataLayout*) {
    return E_NOTIMPL;
}

HRESULT CQVDataObject::MakeEven(const VARIANT&) {
    return E_NOTIMPL;
}

HRESULT CQVDataObject::get_Description(com::BSTR* description) {
    if (!description) return E_POINTER;
    Lock lock(m_Lock);
    *description = com::allocBstr(m_Description);
    // A null string is a valid empty BSTR, so null means lack of memory only when there was text
    // to copy.
    return *description || m_Description.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CQVDataObject::put_Description(std::u16string_view description) {
    Lock lock(m_Lock);
    m_Description = description;
    return S_OK;
}

HRESULT CQVDataObject::get_FileType(qvSupportedFileType* fileType) {
    if (!fileType) return E_POINTER;
    Lock lock(m_Lock);
    *fileType = m_FileType;
    return S_OK;
}

HRESULT CQVDataObject::put_FileType(qvSupportedFileType fileType) {
    Lock lock(m_Lock);
    m_FileType = fileType;
    return S_OK;
}

// Turns 1-based indices into a 0-based element number, the first dimension running fastest.
// m_AccumulationIndex counts from 1 as well, but m_CurrentRow counts from 0. Callers hold the lock
// and must test for -1 before using the result.
int64_t CQVDataObject::GetDataPointIndex(int32_t numDims, const int32_t* indices) const {
    // Indices that were not given count as 0: a two-dimensional object read
    // with one index reads the current row.
    auto index = [&](int k) -> int64_t { return k < numDims ? indices[k] : 0; };
    const int64_t d1 = m_Dims.empty() ? 0 : m_Dims[0];
    int64_t element = 0;
    switch (m_NumberOfDimensions) {
        case 1:
            element = index(0) - 1;
            break;
        case 2:
            // With several accumulations the row comes from m_AccumulationIndex and a second index
            // is ignored. For rows of 100 and accumulation index 3, index 5 gives 4 + 100 * 2 =
            // 204. With a single accumulation, indices (5, 3) give the same 204, and so does index
            // 5 alone while m_CurrentRow is 2.
            if (m_AccumulationCount > 1)
                element = index(0) - 1 + d1 * (int64_t{m_AccumulationIndex} - 1);
            else if (index(1) > 0)
                element = index(0) - 1 + d1 * (index(1) - 1);
            else
                element = index(0) - 1 + d1 * m_CurrentRow;
            break;
        case 3:
            element = index(0) - 1 + d1 * (index(1) - 1) + d1 * m_Dims[1] * (index(2) - 1);
            break;
        default:
            element = 0;
            break;
    }
    // The sign is tested first, because a negative number cast to unsigned would look like a huge
    // one. An object without elements has a count of 0, so nothing passes.
    if (element < 0 || static_cast<uint64_t>(element) >= ElementCount()) return -1;
    return element;
}

// The result is initialized, not cleared: whatever the caller's variant held is overwritten
// without being released. After that point a failure leaves it VT_EMPTY. Unlike SetElement, an
// index of 0 is let through here and means "not given".
HRESULT CQVDataObject::GetElement(int32_t numDims, const int32_t* elementDims, VARIANT* data) {
    if (!data) return E_POINTER;
    com::VariantInit(data);
    if (numDims > 0 && !elementDims) return E_POINTER;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::GetElement"); FAILED(hr)) return hr;
    for (int32_t i = 0; i < numDims; ++i)
        if (elementDims[i] < 0) return E_INVALIDARG;
    const int64_t element = GetDataPointIndex(numDims, elementDims);
    // For a format of unknown size the element is -1 as well, but the call goes on to the default
    // case, which logs it and returns S_OK with an empty variant. The converted number is not used
    // there.
    if (element < 0 && GetBytesForFormat(m_DataFormat) != 0) return E_INVALIDARG;
    const size_t e = static_cast<size_t>(element);
    switch (m_DataFormat) {
        case qvDFInt8:
            data->vt = VT_UI1;
            data->bVal = Elements<uint8_t>()[e];
            break;
        // Both 16-bit formats are read as unsigned and widened: the stored bits 0xFFFF come back
        // as 65535, where GetValueAtIndex gives -1 for them.
        case qvDFInt16:
        case qvDFUInt16:
            data->vt = VT_I4;
            data->lVal = Elements<uint16_t>()[e];
            break;
        case qvDFUInt:
        case qvDFInt32:
            data->vt = VT_I4;
            data->lVal = Elements<int32_t>()[e];
            break;
        case qvDFUInt32:
            // Unsigned: values from 2^31 on stay positive.
            data->vt = VT_UI4;
            data->ulVal = Elements<uint32_t>()[e];
            break;
        case qvDFFloat:
            data->vt = VT_R4;
            data->fltVal = Elements<float>()[e];
            break;
        case qvDFDouble:
        case qvDFLongDouble:
            data->vt = VT_R8;
            data->dblVal = Elements<double>()[e];
            break;
        default:
            m_Log.Log(3400, "%s :Unknown Data Format [%d]", "CQVDataObject::GetElement",
                      m_DataFormat);
            break;
    }
    return S_OK;
}

HRESULT CQVDataObject::SetElement(int32_t numDims, const int32_t* elementDims,
                                  const VARIANT& data) {
    if (numDims > 0 && !elementDims) return E_POINTER;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::SetElement"); FAILED(hr)) return hr;
    // An unknown format is logged and reported as success with nothing stored, matching the S_OK
    // that GetElement returns for it.
    if (GetBytesForFormat(m_DataFormat) == 0) {
        m_Log.Log(3400, "%s :Unknown Data Format [%d]", "CQVDataObject::SetElement", m_DataFormat);
        return S_OK;
    }
    for (int32_t i = 0; i < numDims; ++i)
        if (elementDims[i] < 1) return E_INVALIDARG;
    const int64_t element = GetDataPointIndex(numDims, elementDims);
    if (element < 0) return E_INVALIDARG;
    const HRESULT hr = StoreConverted(static_cast<size_t>(element), data);
    if (FAILED(hr)) return hr;
    // Reached only after a successful store; a refused value changes no element, so the caches
    // stay usable.
    InvalidateCaches();
    return S_OK;
}

// Converts first and writes only on success, so a failed conversion leaves the element unchanged.
// The element number is not checked here: the caller must have it from GetDataPointIndex or keep
// it below ElementCount(). Dropping the caches is left to the caller too.
HRESULT CQVDataObject::StoreConverted(size_t element, const VARIANT& data) {
    uint32_t bits = 0;
    HRESULT hr = S_OK;
    switch (m_DataFormat) {
        case qvDFInt8:
            hr = ConvertToWidth(data, 8, &bits);
            if (SUCCEEDED(hr)) Elements<uint8_t>()[element] = static_cast<uint8_t>(bits);
            return hr;
        case qvDFInt16:
        case qvDFUInt16:
            hr = ConvertToWidth(data, 16, &bits);
            if (SUCCEEDED(hr)) Elements<uint16_t>()[element] = static_cast<uint16_t>(bits);
            return hr;
        case qvDFUInt:
        case qvDFInt32: {
            // Read back as signed 32-bit values: what lies beyond them is
            // refused, not wrapped.
            Variant converted;
            hr = com::VariantChangeType(&converted, &data, 0, VT_I4);
            if (SUCCEEDED(hr)) Elements<int32_t>()[element] = converted.lVal;
            return hr;
        }
        case qvDFUInt32:
            // Unsigned values, or the bits of a signed one.
            hr = ConvertToWidth(data, 32, &bits);
            if (SUCCEEDED(hr)) Elements<uint32_t>()[element] = bits;
            return hr;
        case qvDFFloat: {
            Variant converted;
            hr = com::VariantChangeType(&converted, &data, 0, VT_R4);
            if (SUCCEEDED(hr)) Elements<float>()[element] = converted.fltVal;
            return hr;
        }
        case qvDFDouble:
        case qvDFLongDouble: {
            Variant converted;
            hr = com::VariantChangeType(&converted, &data, 0, VT_R8);
            if (SUCCEEDED(hr)) Elements<double>()[element] = converted.dblVal;
            return hr;
        }
        default:
            return E_FAIL;
    }
}

// Does no range check, so `element` must be below ElementCount(). It differs from
// ReadElementAsDouble in the sign of 16-bit data; swapping one for the other changes results for
// stored values from 32768 on.
double CQVDataObject::GetValueAtIndex(size_t element) const {
    switch (m_DataFormat) {
        case qvDFInt8:
            return Elements<uint8_t>()[element];
        case qvDFInt16:
        case qvDFUInt16:
            // The cast reinterprets the bits as signed: 65535 becomes -1 and 32768 becomes -32768.
            return static_cast<int16_t>(Elements<uint16_t>()[element]);
        case qvDFInt32:
            return Elements<int32_t>()[element];
        case qvDFUInt32:
            return Elements<uint32_t>()[element];
        case qvDFFloat:
            return Elements<float>()[element];
        case qvDFDouble:
        case qvDFLongDouble:
            return Elements<double>()[element];
        default:
            m_Log.Log(3400, "%s: Unknown Data Format", "CQVDataObject::GetValueAtIndex");
            return 0;
    }
}

double CQVDataObject::ReadElementAsDouble(size_t element) const {
    double value = 0;
    // The argument only carries the storage type; its value is not used. If the visitor finds no
    // type for the format and makes no call, the result stays 0.
    VisitStorageType(m_DataFormat, [&](auto type) {
        value = static_cast<double>(Elements<decltype(type)>()[element]);
    });
    return value;
}

void CQVDataObject::WriteElementFromDouble(size_t element, double value) {
    VisitStorageType(m_DataFormat, [&](auto type) {
        using T = decltype(type);
        // Decided at compile time for each storage type. In 16-bit storage 70000.9 is cut to 70000
        // and wraps to 4464; floating-point storage takes the value by a plain cast. The caches
        // are not touched, so a caller drops them once after its loop.
        if constexpr (std::is_integral_v<T>)
            Elements<T>()[element] = TruncateTo<T>(value);
        else
            Elements<T>()[element] = static_cast<T>(value);
    });
}

HRESULT CQVDataObject::GetRawData(VARIANT* rawData) {
    if (!rawData) return E_POINTER;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::GetRawData"); FAILED(hr)) return hr;
    // The packaged array is built at most once between changes of the data. The caller receives
    // its own copy of it, so writing to the result does not reach the elements or the cache. When
    // packaging fails, `rawData` has not been touched.
    const HRESULT hr = PackageRawDataAsVariant();
    if (FAILED(hr)) return hr;
    com::VariantInit(rawData);
    return com::VariantCopy(rawData, &m_Packaged);
}

// Copies the elements into a flat one-dimensional array with lower bound 0, whatever the number of
// dimensions. The copy is reused until m_PackagedValid is cleared, so code that changes elements
// must end in InvalidateCaches or InvalidateCacheFlags.
HRESULT CQVDataObject::PackageRawDataAsVariant() {
    if (m_PackagedValid) return S_OK;
    m_Packaged.clear();
    if (m_ElementVt == VT_EMPTY) return DISP_E_BADVARTYPE;
    const size_t count = ElementCount();
    com::SAFEARRAY* array =
        com::SafeArrayCreateVector(m_ElementVt, 0, static_cast<uint32_t>(count));
    if (!array) return E_OUTOFMEMORY;
    // An empty object has no block, and memcpy must not be given a null pointer even for 0 bytes.
    if (count) std::memcpy(array->pvData, m_Data.data(), count * m_ElementSize);
    m_Packaged = Variant::adoptArray(array, m_ElementVt);
    m_PackagedValid = true;
    return S_OK;
}

// Replaces all elements at once while keeping shape and format. Only a one-dimensional array with
// a matching element type and exactly ElementCount() entries is taken; an image is passed as one
// flat run of rows.
HRESULT CQVDataObject::SetRawData(const VARIANT& rawData) {
    Lock lock(m_Lock);
    m_StatisticsValid = false;
    if (HRESULT hr = RequireInitialized("CQVDataObject::SetRawData"); FAILED(hr)) return hr;
    if (!(rawData.vt & VT_ARRAY)) return E_INVALIDARG;
    // An array passed by reference has one more level of pointer, and either level may be null;
    // both cases end in E_INVALIDARG below.
    com::SAFEARRAY* array =
        (rawData.vt & VT_BYREF) ? (rawData.pparray ? *rawData.pparray : nullptr) : rawData.parray;
    if (!array || com::SafeArrayGetDim(array) != 1) return E_INVALIDARG;
    // Strips the array and by-reference flags, leaving the element type to compare.
    const VARTYPE type = rawData.vt & VT_TYPEMASK;
    bool accepted = false;
    switch (m_DataFormat) {
        case qvDFInt8:
            accepted = type == VT_UI1;
            break;
        case qvDFInt16:
        case qvDFUInt16:
            accepted = type == VT_UI2 || type == VT_I2;
            break;
        case qvDFInt32:
        case qvDFUInt32:
            accepted = type == VT_I4;
            break;
        case qvDFFloat:
            accepted = type == VT_R4;
            break;
        case qvDFDouble:
            accepted = type == VT_R8;
            break;
        case qvDFUInt:
        case qvDFLongDouble:
            break;
        default:
            m_Log.Log(3400, "Unknown Data Format Encountered\n");
            break;
    }
    if (!accepted || com::safeArrayElementCount(array) != ElementCount() ||
        array->cbElements != static_cast<uint32_t>(m_ElementSize))
        return E_INVALIDARG;
    // Count and element size have both been compared above, so the array holds exactly the
    // m_Data.size() bytes copied here.
    if (ElementCount()) std::memcpy(m_Data.data(), array->pvData, m_Data.size());
    // The data now count as complete: every dimension is filled, and the operation window ends
    // after the last element.
    m_Fill = m_Dims;
    m_OpWindowEnd = static_cast<int64_t>(ElementCount());
    InvalidateCaches();
    return S_OK;
}

// Hands out the address of the elements without ownership, so the caller must not free it. The
// type in the variant gives the width, not the sign: unsigned 16-bit and 32-bit data are marked
// VT_I2 and VT_I4, and the reader has to apply the sign from get_DataFormat.
HRESULT CQVDataObject::GetDataPtr(VARIANT* dataPtr) {
    if (!dataPtr) return E_POINTER;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::GetDataPtr"); FAILED(hr)) return hr;
    VARTYPE type = VT_EMPTY;
    switch (m_DataFormat) {
        case qvDFInt8:
            type = VT_UI1;
            break;
        case qvDFInt16:
        case qvDFUInt16:
            type = VT_I2;
            break;
        case qvDFInt32:
        case qvDFUInt32:
            type = VT_I4;
            break;
        case qvDFFloat:
            type = VT_R4;
            break;
        case qvDFDouble:
        case qvDFLongDouble:
            type = VT_R8;
            break;
        default:
            m_Log.Log(3400, "%s: Unknown Data Format", "CQVDataObject::GetDataPtr");
            return E_FAIL;
    }
    // The caller may write through the reference.
    InvalidateCaches();
    com::VariantInit(dataPtr);
    dataPtr->vt = VT_BYREF | type;
    dataPtr->byref = m_Data.data();
    return S_OK;
}

// Zeroes the elements in place and keeps the block, so a pointer from GetDataPtr still points to
// it. Nothing here resets m_Dims, m_Fill or the accumulation count. It also works before
// Initialize, when there is no block and the memset is skipped.
HRESULT CQVDataObject::Clear() {
    Lock lock(m_Lock);
    ReleaseAxes();
    if (m_Data.size()) std::memset(m_Data.data(), 0, m_Data.size());
    m_CurrentDataPointIndex = 0;
    m_Flipped = false;
    InvalidateCaches();
    return S_OK;
}

// Fills the object with a stepped sine plus noise, ignoring its argument.
HRESULT CQVDataObject::MakeFakeData(const VARIANT&) {
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::MakeFakeData"); FAILED(hr)) return hr;
    const int64_t d1 = m_Dims.empty() ? 0 : m_Dims[0];
    // Sizes {100, 5} are five slices of one row when stacked with 5 accumulations, but one slice
    // of five rows otherwise.
    const int64_t slices = IsStackedWithAccumulations() ? m_AccumulationCount : 1;
    // Rows of one slice: the second dimension of an image; a three-dimensional
    // object gets only the first row of its first plane.
    const int64_t rows = EffectiveDimensionCount() == 2 ? m_Dims[1] : 1;
    const int64_t perSlice = ElementsPerAccumulation();
    const uint64_t count = ElementCount();
    for (int64_t slice = 0; slice < slices; ++slice)
        for (int64_t row = 0; row < rows; ++row)
            for (int64_t k = 0; k < d1; ++k) {
                // The noise spans 0..32767 whatever the generator's own range.
                const double r = std::rand() % 32768;
                // The integer division k / 10 holds the sine for ten points at a time. The sum
                // lies between 0 and 25000: points 0 to 9 start from 10000, points 10 to 19 from
                // about 18414, each plus up to 5000 of noise. The mask below therefore changes
                // nothing, but 8-bit storage wraps the value, 18414 becoming 238.
                const double signal =
                    std::sin(static_cast<double>(k / 10)) * 10000 + 10000 + r / 32767 * 5000;
                const int32_t value = static_cast<int32_t>(signal) & 0xFFFF;
                // Zero-based throughout, so it goes straight to WriteElementFromDouble and not
                // through GetDataPointIndex.
                const int64_t element = k + row * d1 + slice * perSlice;
                if (element < 0 || static_cast<uint64_t>(element) >= count) continue;
                WriteElementFromDouble(static_cast<size_t>(element), value);
            }
    m_Fill = m_Dims;
    InvalidateCaches();
    return S_OK;
}

// To be called under the lock whenever elements change or their block is about to go. It releases
// the packaged array and the packaged copy, so an array handed out as a view by GetDataAsArray is
// no longer valid afterwards.
void CQVDataObject::InvalidateCaches() {
    ReleasePackagedArray();
    m_ArrayValid = false;
    m_Packaged.clear();
    m_PackagedValid = false;
    m_StatisticsValid = false;
}

// The light form for frequent small changes: results are marked out of date, but the packaged
// array and copy keep their memory until they are rebuilt. It is not enough before the block
// itself is replaced, because a view would still point into it.
void CQVDataObject::InvalidateCacheFlags() {
    m_ArrayValid = false;
    m_PackagedValid = false;
    m_StatisticsValid = false;
}

bool CQVDataObject::IsStackedWithAccumulations() const {
    return m_AppendMode == qvAppendModeStacked && m_AccumulationCount > 1;
}

// The number of dimensions of one accumulation: {100, 5} stacked with 5 accumulations counts as 1.
// A one-dimensional object keeps its 1 even in stacked mode, so the result does not drop to 0.
int32_t CQVDataObject::EffectiveDimensionCount() const {
    return IsStackedWithAccumulations() && m_NumberOfDimensions > 1 ? m_NumberOfDimensions - 1
                                                                    : m_NumberOfDimensions;
}

}  // namespace QVCOMMONOBJECTSLib
