// The data object's elements as arrays: whole or one accumulation (a view
// of the elements, handed out as it is or copied), rectangular sub-regions with
// binning, and sub-regions as new data objects.

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "hardware/QVCommonObjects/qv_data_object.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using com::SAFEARRAY;
using com::Variant;
using com::VARIANT;

namespace {

// A copy of a plain numeric array (one block, no per-element work).
SAFEARRAY* CopyNumericArray(SAFEARRAY* array) {
    // A null source gives null back, so GetDataAsArray can pass on "nothing packaged" without a
    // test of its own.
    if (!array) return nullptr;
    // The copy has its own block and no lock on it, unlike the packaged array it is usually taken
    // from, so the client can destroy it.
    SAFEARRAY* copy = com::SafeArrayCreate(array->vt, array->cDims, array->bounds.data());
    if (!copy) return nullptr;
    // An array with a zero-sized dimension has no bytes to copy. The test keeps memcpy away from a
    // data pointer that may be null, as ViewArray leaves pvData unset for an empty view.
    const uint64_t bytes = com::safeArrayElementCount(array) * array->cbElements;
    if (bytes) std::memcpy(copy->pvData, array->pvData, static_cast<size_t>(bytes));
    return copy;
}

// a + b in the element's own width: integers wrap (a signed sum is taken
// unsigned, where wrapping is defined), reals add.
template <class T>
T BinSum(T a, T b) {
    // The sum has to stay in T because the binned arrays carry the element type of the source.
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        using W = std::common_type_t<U, unsigned>;
        // W is at least as wide as unsigned, so the sum of small types is not done in signed int.
        // For int16_t, 30000 + 10000 is 40000 and comes back as -25536; for uint8_t, 200 + 100
        // comes back as 44.
        return static_cast<T>(static_cast<U>(W{static_cast<U>(a)} + W{static_cast<U>(b)}));
    } else {
        return static_cast<T>(a + b);
    }
}

}  // namespace

// Describes part of m_Data as an array with the given sizes, first dimension running fastest. The
// result owns no elements, so it must go through ReleasePackagedArray and not straight to
// SafeArrayDestroy. Null means no array type, no dimensions, a range outside the elements, or a
// failed creation.
SAFEARRAY* CQVDataObject::ViewArray(const std::vector<int32_t>& dims, size_t firstElement) {
    if (m_ElementVt == VT_EMPTY || dims.empty()) return nullptr;
    std::vector<com::SAFEARRAYBOUND> bounds;
    uint64_t count = 1;
    for (int32_t size : dims) {
        // Negative sizes count as zero, and each lower bound is 0.
        bounds.push_back({static_cast<uint32_t>(std::max(size, 0)), 0});
        count *= static_cast<uint64_t>(std::max(size, 0));
    }
    // Checked before a pointer is formed. With 100 elements, a 10 by 5 view may start at element
    // 50 but not at 51.
    if (firstElement + count > ElementCount()) return nullptr;
    // Made empty, then given the shape and the elements: no block of its
    // own, so handing the data out costs no copy.
    const std::vector<com::SAFEARRAYBOUND> empty(bounds.size());
    SAFEARRAY* array =
        com::SafeArrayCreate(m_ElementVt, static_cast<uint32_t>(empty.size()), empty.data());
    if (!array) return nullptr;
    // The true sizes go in only after creation; CopyNumericArray later works out its byte count
    // from this array.
    array->bounds = std::move(bounds);
    // firstElement counts elements while m_Data is addressed in bytes, hence the factor.
    if (count) array->pvData = m_Data.data() + firstElement * m_ElementSize;
    return array;
}

// The member is cleared first, so a second call finds nothing to do. The order after that matters:
// SafeArrayDestroy refuses a locked array, and it would free the object's own elements if pvData
// still pointed at them.
void CQVDataObject::ReleasePackagedArray() {
    SAFEARRAY* array = std::exchange(m_PackagedArray, nullptr);
    if (!array) return;
    com::SafeArrayUnlock(array);
    // The elements are the object's.
    array->pvData = nullptr;
    com::SafeArrayDestroy(array);
}

// Makes m_PackagedArray answer the request, reusing it when the accumulation is the same and
// m_ArrayValid still holds. An accumulation that cannot be converted returns before anything is
// released, so callers must look at the result before they use the member.
HRESULT CQVDataObject::PackageDataAsSafeArray(const VARIANT& accumulation) {
    // VT_ERROR is how COM marks an optional argument that was left out; a then stays -1 and the
    // whole data is packaged.
    const bool given = accumulation.vt != VT_ERROR;
    int32_t a = -1;
    if (given && FAILED(Variant(accumulation).toInt32(&a))) return E_INVALIDARG;
    // The cached array belongs to one accumulation number. Asking for 2 after 1 drops it, even if
    // the data has not changed.
    if (a != m_ArrayAccumulation) {
        m_ArrayValid = false;
        m_ArrayAccumulation = a;
    }
    if (m_ArrayValid && m_PackagedArray) return S_OK;
    ReleasePackagedArray();
    m_ArrayValid = false;
    const size_t n = m_Dims.size();
    // Decides between one accumulation and the whole data. Whole data is also the answer to 0, to
    // 1 on one-dimensional data or with a single accumulation, and to any number in average mode.
    // Outside that mode a -1 passed explicitly counts as a selection and is refused below, unlike
    // an omitted argument.
    const bool selected = given && a != 0 && !(a == 1 && n == 1) &&
                          m_AppendMode != qvAppendModeAvg && (a != 1 || m_AccumulationCount != 1);
    SAFEARRAY* array = nullptr;
    bool keep = true;
    if (selected) {
        if (n == 1 || a < 1 || a > LastDimensionSize()) return E_INVALIDARG;
        // The last dimension counts the accumulations, so a slice has the sizes without it. For
        // sizes 100, 50, 4 and accumulation 3, perSlice is 5000 and the view starts at element
        // 10000.
        const std::vector<int32_t> slice(m_Dims.begin(), m_Dims.end() - 1);
        size_t perSlice = 1;
        for (int32_t size : slice) perSlice *= static_cast<size_t>(size);
        array = ViewArray(slice, static_cast<size_t>(a - 1) * perSlice);
    } else if (n == 2 && m_Dims[1] > 2 && m_OperandUsed) {
        // While the object serves as an operand, every read after the first
        // hands out the next row (the last one once they are used up).
        if (m_RowReadOut < 0) {
            m_RowReadOut = 0;
            array = ViewArray(m_Dims, 0);
        } else {
            // m_RowReadOut is already 1 on the second read, so row 0 is seen only as part of the
            // first, whole read. With three rows the reads give the whole image, row 1, row 2,
            // then row 2 again.
            const int32_t row = std::min(m_RowReadOut, m_Dims[1] - 1);
            array = ViewArray({m_Dims[0]}, static_cast<size_t>(row) * m_Dims[0]);
        }
        ++m_RowReadOut;
        // Not kept as valid, otherwise the next call would return this same array and the rows
        // would not advance.
        keep = false;
    } else {
        array = ViewArray(m_Dims, 0);
    }
    // Null from ViewArray ends here whatever its cause, so this code also covers elements without
    // an array type and sizes beyond the elements.
    if (!array) return E_OUTOFMEMORY;
    // Locked while the object owns it, so a client that was handed it
    // without a copy cannot destroy it.
    com::SafeArrayLock(array);
    m_PackagedArray = array;
    m_ArrayValid = keep;
    return S_OK;
}

// With copy omitted or true the client gets an array of its own. With copy false it gets the
// object's locked view, which lasts only until the object releases its packaged array, for
// instance when another accumulation is asked for.
HRESULT CQVDataObject::GetDataAsArray(VARIANT* dataAsSafeArray, const VARIANT& copy,
                                      const VARIANT& accumulation) {
    if (!dataAsSafeArray) return E_INVALIDARG;
    if (copy.vt != VT_ERROR && copy.vt != VT_BOOL) return E_INVALIDARG;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::GetDataAsArray"); FAILED(hr)) return hr;
    // An accumulation that could not be read packages nothing: the array of
    // an earlier call is not its answer.
    const bool packaged = SUCCEEDED(PackageDataAsSafeArray(accumulation));
    // Pure output: VariantInit does not free what the VARIANT held, so the client must pass one
    // that owns nothing.
    com::VariantInit(dataAsSafeArray);
    dataAsSafeArray->vt = VT_ARRAY | m_ElementVt;
    const bool copied = copy.vt == VT_ERROR || copy.boolVal != VARIANT_FALSE;
    SAFEARRAY* array = packaged ? m_PackagedArray : nullptr;
    // If nothing was packaged, or the copy failed, the call still returns S_OK with the array type
    // set and a null parray; clients have to test parray.
    dataAsSafeArray->parray = copied ? CopyNumericArray(array) : array;
    return S_OK;
}

HRESULT CQVDataObject::GetDataBinned(int32_t xBin, int32_t yBin, VARIANT* binnedDataAsSafeArray) {
    if (!binnedDataAsSafeArray) return E_POINTER;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::GetDataBinned"); FAILED(hr)) return hr;
    // The call takes m_Lock again on the same thread, so the lock has to allow re-entry.
    if (m_NumberOfDimensions == 1)
        return GetDataAsArray(binnedDataAsSafeArray, Variant(true), Variant(1));
    // Other shapes and column binning give S_OK and leave the client's VARIANT as it was.
    if (m_NumberOfDimensions != 2 || xBin != 1 || m_ElementVt == VT_EMPTY) return S_OK;
    // The first yBin rows summed column by column, in the element type.
    const size_t d1 = static_cast<size_t>(m_Dims[0]);
    // A yBin of zero or less sums no rows, and one above the height sums them all.
    const size_t rows = static_cast<size_t>(std::clamp(yBin, 0, m_Dims[1]));
    SAFEARRAY* array = com::SafeArrayCreateVector(m_ElementVt, 0, static_cast<uint32_t>(d1));
    if (!array) return E_OUTOFMEMORY;
    VisitStorageType(m_DataFormat, [&](auto type) {
        using T = decltype(type);
        // The sums build on the zeros a new array starts with. Two rows 1 2 3 and 4 5 6 with yBin
        // 2 give 5 7 9.
        T* out = static_cast<T*>(array->pvData);
        for (size_t r = 0; r < rows; ++r)
            for (size_t x = 0; x < d1; ++x)
                out[x] = BinSum(out[x], Elements<T>()[r * d1 + x]);
    });
    com::VariantInit(binnedDataAsSafeArray);
    // detach hands the array to the client, who then has to free it.
    Variant::adoptArray(array, m_ElementVt).detach(binnedDataAsSafeArray);
    return S_OK;
}

// Starts are 1-based and sizes count unbinned elements. Accumulation -1 asks for all slices, 1 and
// up for a single one.
HRESULT CQVDataObject::GetSubRegionAsArray(int32_t newXStart, int32_t newXSize, int32_t newYStart,
                                           int32_t newYSize, int32_t newXBin, int32_t newYBin,
                                           VARIANT* subRegionAsArray, int32_t accumulation) {
    if (!subRegionAsArray) return E_POINTER;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::GetSubRegionAsArray"); FAILED(hr))
        return hr;
    const int32_t slices = IsStackedWithAccumulations() ? m_AccumulationCount : 1;
    if (accumulation == 0 || accumulation > m_AccumulationCount || accumulation > slices ||
        accumulation < -1)
        return E_INVALIDARG;
    // As each bin is at least 1 and no larger than its size, columns and rows below cannot be
    // zero.
    if (newXStart < 1 || newYStart < 1 || newXBin < 1 || newXBin > newXSize || newYBin < 1 ||
        newYBin > newYSize)
        return E_INVALIDARG;
    // Computed in 64 bits, so a start and size near the int32_t limit cannot wrap round and pass
    // the range check.
    const int64_t xEnd = int64_t{newXStart} + newXSize - 1;
    const int64_t yEnd = int64_t{newYStart} + newYSize - 1;
    const int32_t n = m_NumberOfDimensions;
    // The dimension count is tested first because m_Dims[0] needs at least one entry.
    if (n < 1 || n > 3 || xEnd > m_Dims[0]) return E_INVALIDARG;
    // A stacked spectrum keeps its accumulations in the second dimension,
    // one row each.
    const bool stackedSpectrum = n == 2 && slices > 1;
    if (n == 1 || stackedSpectrum) {
        if (newYStart != 1 || newYBin != 1) return E_INVALIDARG;
    } else if (yEnd > m_Dims[1]) {
        return E_INVALIDARG;
    }

    // Elements that do not fill a bin are left out: size 10 with bin 3 gives 3 columns and drops
    // the tenth.
    const int32_t columns = newXSize / newXBin;
    const int32_t rows = (n == 1 || stackedSpectrum) ? 1 : newYSize / newYBin;
    const bool allSlices = accumulation == -1 && slices > 1;
    std::vector<int32_t> dims{columns};
    if (n >= 2 && !stackedSpectrum) dims.push_back(rows);
    if (allSlices) dims.push_back(slices);
    if (m_ElementVt == VT_EMPTY) return E_OUTOFMEMORY;
    std::vector<com::SAFEARRAYBOUND> bounds;
    for (int32_t size : dims) bounds.push_back({static_cast<uint32_t>(size), 0});
    SAFEARRAY* array =
        com::SafeArrayCreate(m_ElementVt, static_cast<uint32_t>(bounds.size()), bounds.data());
    if (!array) return E_OUTOFMEMORY;

    const int64_t d1 = m_Dims[0];
    const int64_t rowsPerSlice = (n == 1 || stackedSpectrum) ? 1 : m_Dims[1];
    const int64_t perSlice = d1 * rowsPerSlice;
    // With a single slice, -1 and 1 both mean slice 0. Three-dimensional data that is not stacked
    // therefore yields its first plane.
    const int32_t firstSlice = allSlices ? 0 : (accumulation > 0 ? accumulation - 1 : 0);
    const int32_t sliceCount = allSlices ? slices : 1;
    // The accumulation count is the client's to set: a slice it names that
    // the elements do not hold is refused, never read.
    if ((int64_t{firstSlice} + sliceCount) * perSlice > static_cast<int64_t>(ElementCount())) {
        com::SafeArrayDestroy(array);
        return E_INVALIDARG;
    }
    VisitStorageType(m_DataFormat, [&](auto type) {
        using T = decltype(type);
        T* out = static_cast<T*>(array->pvData);
        const T* in = Elements<T>();
        for (int32_t s = 0; s < sliceCount; ++s) {
            const int64_t base = (firstSlice + s) * perSlice;
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < columns; ++x) {
                    T sum{};
                    for (int32_t l = 0; l < newYBin; ++l) {
                        // Zero-based source row. With newYStart 3 and newYBin 2, output row 1 adds
                        // up source rows 4 and 5.
                        const int64_t row = (n == 1 || stackedSpectrum)
                                                ? 0
                                                : int64_t{newYStart} - 1 + int64_t{y} * newYBin + l;
                        for (int32_t m = 0; m < newXBin; ++m) {
                            const int64_t column =
                                int64_t{newXStart} - 1 + int64_t{x} * newXBin + m;
                            sum = BinSum(sum, in[base + row * d1 + column]);
                        }
                    }
                    out[(int64_t{s} * rows + y) * columns + x] = sum;
                }
        }
    });
    com::VariantInit(subRegionAsArray);
    Variant::adoptArray(array, m_ElementVt).detach(subRegionAsArray);
    return S_OK;
}

HRESULT CQVDataObject::GetSubRegionAsDataObject(int32_t newXStart, int32_t newXSize,
                                                int32_t newYStart, int32_t newYSize,
                                                int32_t newXBin, int32_t newYBin,
                                                IQVDataObject** subRegionAsDataObject) {
    if (!subRegionAsDataObject) return E_POINTER;
    *subRegionAsDataObject = nullptr;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::GetSubRegionAsDataObject"); FAILED(hr))
        return hr;
    if (newXStart < 1 || newYStart < 1 || newXBin < 1 || newYBin < 1 || newXSize < newXBin ||
        newYSize < newYBin)
        return E_INVALIDARG;
    const int32_t effective = EffectiveDimensionCount();
    if (int64_t{newXStart} + newXSize - 1 > m_Dims[0]) return E_INVALIDARG;
    if (effective == 1) {
        if (newYStart != 1) return E_INVALIDARG;
    } else if (effective == 2) {
        if (int64_t{newYStart} + newYSize - 1 > m_Dims[1]) return E_INVALIDARG;
    } else {
        return E_INVALIDARG;
    }
    std::vector<int32_t> dims{newXSize / newXBin};
    // One bin over the full height makes the result one-dimensional: 20 by 10 with bins 2 and 10
    // gives just 10 columns.
    if (effective == 2 && newYSize != newYBin) dims.push_back(newYSize / newYBin);

    Variant region;
    // Asks for all accumulations, since InitializeLike gives the new object the same append mode
    // and count. The result is only looked at once the new object exists.
    const HRESULT regionResult = GetSubRegionAsArray(newXStart, newXSize, newYStart, newYSize,
                                                     newXBin, newYBin, region.put(), -1);
    com::ComPtr<IQVDataProvider> created;
    CQVDataObject* target = nullptr;
    if (HRESULT hr = CreateCompanion(created.put(), &target); FAILED(hr)) return hr;
    if (HRESULT hr = InitializeLike(*target, dims); FAILED(hr)) return hr;
    target->put_Description(m_Description);
    target->SetOffset(1, newXStart);
    if (effective == 2) target->SetOffset(2, newYStart);
    // The region's elements go straight into the new object's buffer.
    if (SUCCEEDED(regionResult) && region.parray && target->m_DataFormat != qvDFUInt &&
        GetBytesForFormat(target->m_DataFormat) != 0) {
        // The smaller of the two sizes limits the copy, so neither buffer is overrun if the shapes
        // differ.
        const size_t bytes = std::min<size_t>(
            target->m_Data.size(),
            static_cast<size_t>(com::safeArrayElementCount(region.parray) * m_ElementSize));
        if (bytes) std::memcpy(target->m_Data.data(), region.parray->pvData, bytes);
        target->InvalidateCaches();
    } else {
        // Also reached when the region could not be read; the new object is handed out all the
        // same, without the region's elements.
        m_Log.Log(3400, "%s :Unknown Data Format [%d]", "CQVDataObject::FillData", m_DataFormat);
    }
    target->put_AccumulationIndex(m_AccumulationIndex);
    return created->QueryInterface(IQVDataObject::iid,
                                   reinterpret_cast<void**>(subRegionAsDataObject));
}

HRESULT CQVDataObject::GetBinnedAsDataObject(int32_t newXBin, int32_t newYBin,
                                             IQVDataObject** subRegionAsDataObject) {
    if (!subRegionAsDataObject) return E_POINTER;
    *subRegionAsDataObject = nullptr;
    Lock lock(m_Lock);
    // Makes sure m_Dims[1] exists before it is read below. Initialization, and bins larger than
    // the data, are checked by the call itself.
    if (m_NumberOfDimensions != 2 && m_NumberOfDimensions != 3) return E_INVALIDARG;
    return GetSubRegionAsDataObject(1, m_Dims[0], 1, m_Dims[1], newXBin, newYBin,
                                    subRegionAsDataObject);
}

}  // namespace QVCOMMONOBJECTSLib
