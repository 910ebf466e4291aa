// Point appending and the accumulation state of the data object.
//
// The fill counters behave like an odometer whose first wheel is the point
// position within the current row: a full first dimension rolls over to the
// next accumulation (or, in the stacked mode, to the next slice).

#include <algorithm>
#include <cstring>
#include <limits>

#include "hardware/QVCommonObjects/qv_data_object.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using com::VARIANT;

namespace {

// One point into an integer element of N bits: replace, sum (wrapping in the
// element's width) or running mean. The mean is taken in 64 bits, so large
// values and accumulation counts beyond the element's width stay right.
template <class T>
T CombineInteger(int rule, T element, T value, int64_t k) {
    using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
    // For the mean, the element already holds the mean of k - 1 points, and the integer division
    // drops the fraction at every step: a mean of 10 after two points and a third point of 13 give
    // (10 * 2 + 13) / 3 = 11. With k = 1 the old element is weighted by 0, so the first
    // accumulation just stores its value.
    switch (rule) {
        case 0:
            return value;
        case 1:
            return static_cast<T>(static_cast<Wide>(element) + static_cast<Wide>(value));
        default:
            return static_cast<T>(
                (static_cast<Wide>(element) * static_cast<Wide>(k - 1) + static_cast<Wide>(value)) /
                static_cast<Wide>(k));
    }
}

template <class T>
T CombineFloating(int rule, T element, T value, int64_t k) {
    switch (rule) {
        case 0:
            return value;
        case 1:
            return element + value;
        default:
            return (element * static_cast<T>(k - 1) + value) / static_cast<T>(k);
    }
}

}  // namespace

// Runs before a point is stored, so a row that has just been filled still reads as full until the
// next point arrives. The carry goes into the next counter before the loop reaches it, so one pass
// settles every dimension: with m_Dims {4, 3} and m_Fill {4, 2}, the row counter becomes 3, is
// full as well, and both counters end at 0. The last dimension has nowhere to carry to and simply
// restarts.
void CQVDataObject::RollOver(bool accumulationUnbounded) {
    for (size_t i = 0; i < m_Fill.size() && i < m_Dims.size(); ++i) {
        if (m_Fill[i] < m_Dims[i]) continue;
        m_CurrentDataPointIndex = 0;
        m_Fill[i] = 0;
        // Only a full first dimension ends an accumulation. Without accumulationUnbounded the
        // index stops at m_AccumulationCount, and later rows keep that index.
        if (i == 0 && (accumulationUnbounded || m_AccumulationIndex < m_AccumulationCount))
            m_AccumulationIndex = Advanced(m_AccumulationIndex);
        if (i + 1 < m_Fill.size()) ++m_Fill[i + 1];
    }
}

// Element index at which the current row starts. With m_Dims[0] = 4 and m_Fill[1] = 2 it is 8,
// while during accumulation 1 it is 0. The product is formed in 64 bits, so large frames do not
// overflow before the range check in ApplyPointRule.
int64_t CQVDataObject::GetCurrentRowOffset() const {
    if (m_AccumulationIndex == 1 || m_Dims.empty()) return 0;
    int64_t rows = 0;
    for (size_t i = 1; i < m_Fill.size(); ++i)
        if (m_Fill[i] > 0) rows += m_Fill[i];
    return int64_t{m_Dims[0]} * rows;
}

// Combines one point with the element at row offset plus point index; rule 0 replaces, 1 sums and
// any other value takes the running mean. Each case converts the variant first and writes only if
// that succeeds, so a value that cannot be converted leaves the element as it was.
HRESULT CQVDataObject::ApplyPointRule(int rule, const VARIANT& dataPoint) {
    const int64_t element = GetCurrentRowOffset() + m_CurrentDataPointIndex;
    // A producer may have set the point or accumulation index beyond the
    // storage: such a point is refused, never written outside.
    if (element < 0 || static_cast<uint64_t>(element) >= ElementCount()) {
        // A format without an element size is let through here, so that the switch below reports
        // it as an unknown format instead of as a bad index.
        if (GetBytesForFormat(m_DataFormat) != 0) {
            m_Log.Log(3400, "%s: Data point [%ld] lies outside the data", "CQVDataObject::Append",
                      element);
            return E_INVALIDARG;
        }
    }
    const size_t e = static_cast<size_t>(element);
    // The index can be set from outside to 0 or less; the lower bound of 1 keeps the mean from
    // dividing by zero.
    const int64_t k = std::max(m_AccumulationIndex, 1);
    uint32_t bits = 0;
    HRESULT hr = S_OK;
    switch (m_DataFormat) {
        case qvDFInt8:
            if (SUCCEEDED(hr = ConvertToWidth(dataPoint, 8, &bits)))
                Elements<uint8_t>()[e] =
                    CombineInteger<uint8_t>(rule, Elements<uint8_t>()[e], uint8_t(bits), k);
            return hr;
        case qvDFInt16:
        case qvDFUInt16:
            if (SUCCEEDED(hr = ConvertToWidth(dataPoint, 16, &bits)))
                Elements<uint16_t>()[e] =
                    CombineInteger<uint16_t>(rule, Elements<uint16_t>()[e], uint16_t(bits), k);
            return hr;
        case qvDFInt32: {
            // Signed values: what lies beyond them is refused, not wrapped.
            com::Variant value;
            if (SUCCEEDED(hr = com::VariantChangeType(&value, &dataPoint, 0, VT_I4)))
                Elements<int32_t>()[e] =
                    CombineInteger<int32_t>(rule, Elements<int32_t>()[e], value.lVal, k);
            return hr;
        }
        case qvDFUInt32:
            if (SUCCEEDED(hr = ConvertToWidth(dataPoint, 32, &bits)))
                Elements<uint32_t>()[e] =
                    CombineInteger<uint32_t>(rule, Elements<uint32_t>()[e], bits, k);
            return hr;
        case qvDFFloat: {
            com::Variant value;
            if (SUCCEEDED(hr = com::VariantChangeType(&value, &dataPoint, 0, VT_R4)))
                Elements<float>()[e] =
                    CombineFloating<float>(rule, Elements<float>()[e], value.fltVal, k);
            return hr;
        }
        case qvDFDouble:
        case qvDFLongDouble: {
            com::Variant value;
            if (SUCCEEDED(hr = com::VariantChangeType(&value, &dataPoint, 0, VT_R8)))
                Elements<double>()[e] =
                    CombineFloating<double>(rule, Elements<double>()[e], value.dblVal, k);
            return hr;
        }
        default:
            m_Log.Log(3400, "%s: Unknown Data Format", "CQVDataObject::Append");
            return E_FAIL;
    }
}

// Common path of both append calls, which hold m_Lock around it. The roll-over has to come before
// the point is combined, because the row offset, the accumulation weight and the point index all
// change when a row is full. The array variant lets the accumulation index grow past
// m_AccumulationCount.
HRESULT CQVDataObject::AppendPoint(const VARIANT& dataPoint, bool asArray) {
    if (HRESULT hr = RequireInitialized("CQVDataObject::AppendDataPoint"); FAILED(hr)) return hr;
    if (asArray)
        InvalidateCacheFlags();
    else
        InvalidateCaches();
    RollOver(asArray);
    HRESULT hr = S_OK;
    switch (m_AppendMode) {
        case qvAppendModeAvg:
            hr = AvgDataPoint(dataPoint);
            break;
        case qvAppendModeSum:
            hr = SumDataPoint(dataPoint);
            break;
        case qvAppendModeReplace:
        case qvAppendModeStacked:
            hr = ReplaceDataPoint(dataPoint);
            break;
        default:
            m_Log.Log(3400, "%s: Unknown Data Format", "CQVDataObject::AppendDataPoint");
            return E_FAIL;
    }
    // The position moves on even when the point was refused, so the points after it still land in
    // their own places. Copying it into m_Fill[0] is what lets the next RollOver notice a full
    // row.
    m_CurrentDataPointIndex = Advanced(m_CurrentDataPointIndex);
    if (!m_Fill.empty()) m_Fill[0] = m_CurrentDataPointIndex;
    return hr;
}

HRESULT CQVDataObject::AppendDataPoint(const VARIANT& dataPoint) {
    Lock lock(m_Lock);
    return AppendPoint(dataPoint, false);
}

HRESULT CQVDataObject::AppendDataPointAsArray(const VARIANT& dataPoint) {
    Lock lock(m_Lock);
    return AppendPoint(dataPoint, true);
}

HRESULT CQVDataObject::put_CurrentDataPointIndex(int32_t index) {
    Lock lock(m_Lock);
    m_CurrentDataPointIndex = index;
    return S_OK;
}

// The reported index stops at the size of the first dimension. Operations leave the end of their
// window in the field, so after a whole 4 x 3 frame was processed it holds 12 and this returns 4.
HRESULT CQVDataObject::get_CurrentDataPointIndex(int32_t* index) {
    if (!index) return E_POINTER;
    Lock lock(m_Lock);
    *index =
        m_Dims.empty() ? m_CurrentDataPointIndex : std::min(m_CurrentDataPointIndex, m_Dims[0]);
    return S_OK;
}

// dim counts from 1, while the counter returned is the raw fill count, starting at 0.
HRESULT CQVDataObject::GetCurrentIndexByDimension(int32_t* index, int32_t dim) {
    Lock lock(m_Lock);
    if (dim < 1 || dim > m_NumberOfDimensions) return E_INVALIDARG;
    if (!index) return E_POINTER;
    *index = m_Fill[static_cast<size_t>(dim - 1)];
    return S_OK;
}

HRESULT CQVDataObject::put_AccumulationIndex(int32_t index) {
    Lock lock(m_Lock);
    m_AccumulationIndex = index;
    return S_OK;
}

HRESULT CQVDataObject::get_AccumulationIndex(int32_t* index) {
    if (!index) return E_POINTER;
    Lock lock(m_Lock);
    *index = m_AppendMode == qvAppendModeStacked ? m_AccumulationIndex : 1;
    return S_OK;
}

// Depends on the accumulation count, whereas get_AccumulationIndex depends on the append mode.
HRESULT CQVDataObject::GetCurrentAccumulationIndex(int32_t* currentIndex) {
    if (!currentIndex) return E_POINTER;
    Lock lock(m_Lock);
    *currentIndex = m_AccumulationCount < 2 ? 1 : m_AccumulationIndex;
    return S_OK;
}

HRESULT CQVDataObject::put_AccumulationCount(int32_t count) {
    Lock lock(m_Lock);
    m_AccumulationCount = count;
    return S_OK;
}

HRESULT CQVDataObject::get_AccumulationCount(int32_t* count) {
    if (!count) return E_POINTER;
    Lock lock(m_Lock);
    *count = m_AppendMode == qvAppendModeStacked ? m_AccumulationCount : 1;
    return S_OK;
}

HRESULT CQVDataObject::put_Cycle(int32_t cycle) {
    Lock lock(m_Lock);
    m_Cycle = cycle;
    return S_OK;
}

HRESULT CQVDataObject::GetCycle(int32_t* cycle) {
    if (!cycle) return E_POINTER;
    Lock lock(m_Lock);
    *cycle = m_Cycle;
    return S_OK;
}

HRESULT CQVDataObject::put_SignalIndex(int32_t index) {
    Lock lock(m_Lock);
    m_SignalIndex = index;
    return S_OK;
}

HRESULT CQVDataObject::get_SignalIndex(int32_t* index) {
    if (!index) return E_POINTER;
    Lock lock(m_Lock);
    *index = m_SignalIndex;
    return S_OK;
}

// A new mode restarts the fill counters and the window start; the point index, the accumulation
// index and the window end keep their values.
HRESULT CQVDataObject::put_AppendMode(qvAppendDataMode mode) {
    Lock lock(m_Lock);
    std::fill(m_Fill.begin(), m_Fill.end(), 0);
    m_OpWindowStart = 0;
    m_AppendMode = mode;
    return S_OK;
}

HRESULT CQVDataObject::get_AppendMode(qvAppendDataMode* mode) {
    if (!mode) return E_POINTER;
    Lock lock(m_Lock);
    *mode = m_AppendMode;
    return S_OK;
}

HRESULT CQVDataObject::GetCCDDataAppendMode(qvAppendDataMode* mode) {
    return get_AppendMode(mode);
}

// Closes the processed range. The next operation with a data object on a filling,
// single-accumulation frame starts where this one ended: after a window ending at 100, an operand
// filled to 150 gives the window 100 to 150.
HRESULT CQVDataObject::CommitOperation() {
    Lock lock(m_Lock);
    m_OpWindowStart = m_OpWindowEnd;
    return S_OK;
}

bool CQVDataObject::IsFilling() const {
    return !m_Fill.empty() && !m_Dims.empty() && m_Fill.back() < m_Dims.back();
}

// In stacked mode the last dimension counts the accumulations and is left out: {1024, 10} gives
// 1024. Without dimensions the result is 0, not the empty product 1.
int64_t CQVDataObject::ElementsPerAccumulation() const {
    size_t dims = m_Dims.size();
    if (IsStackedWithAccumulations() && dims > 1) --dims;
    int64_t count = 1;
    for (size_t i = 0; i < dims; ++i) count *= m_Dims[i];
    return m_Dims.empty() ? 0 : count;
}

// Completes an interrupted acquisition by repeating the last point in both the data and the values
// of axis 1. m_Lock is already held when get_CurrentDataPointIndex takes it again, so the lock
// must be re-entrant.
HRESULT CQVDataObject::OnAbort() {
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::OnAbort"); FAILED(hr)) return hr;
    int32_t p = 0;
    get_CurrentDataPointIndex(&p);
    if (p <= 0) return S_OK;
    // The rest of the data holds the last value that arrived.
    std::vector<double> values = AxisValues(1);
    const double held =
        static_cast<size_t>(p - 1) < values.size() ? values[static_cast<size_t>(p - 1)] : 0;
    const size_t count = ElementCount();
    const size_t size = m_ElementSize;
    // Each element is copied from the one before it, so the loop must run upwards: with p = 3 and
    // a size of 6, element 2 spreads to 3, 4 and 5. p is at least 1 here, which keeps position - 1
    // valid.
    for (int64_t q = p; q < LastDimensionSize(); ++q) {
        const size_t position = static_cast<size_t>(q);
        if (position < values.size()) values[position] = held;
        if (position < count)
            std::memcpy(m_Data.data() + position * size, m_Data.data() + (position - 1) * size,
                        size);
    }
    SetAxisValues(1, values);
    InvalidateCaches();
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
