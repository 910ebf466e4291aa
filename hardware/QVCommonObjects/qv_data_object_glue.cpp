// Whole data objects folded into a data object: accumulations appended by
// the append mode (running mean, sum, replacement, stacked slices) and
// spectral windows glued behind each other with an overlap.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "hardware/QVCommonObjects/qv_data_object.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using com::Variant;
using com::VARIANT;

HRESULT CQVDataObject::AppendDataObject(IQVDataObject* dataObject) {
    if (!dataObject) return E_POINTER;
    CQVDataObject* operand = DataObjectImplementationOf(dataObject);
    if (!operand) return E_NOINTERFACE;
    ObjectLock lock({this, operand});
    if (HRESULT hr = RequireInitialized("CQVDataObject::AppendDataObject"); FAILED(hr)) return hr;
    InvalidateCaches();
    const HRESULT hr = CheckIfDataObjectIsCompatible(operand, true) ? AppendCompatible(*operand)
                                                                    : AppendIncompatible(*operand);
    CopyAcquisitionProperties(*operand);
    InvalidateCaches();
    return hr;
}

HRESULT CQVDataObject::AppendCompatible(CQVDataObject& operand) {
    const int64_t count = static_cast<int64_t>(ElementCount());
    m_OpWindowEnd = count;
    m_OpWindowStart = std::min(m_OpWindowStart, m_OpWindowEnd);
    switch (m_AppendMode) {
        case qvAppendModeAvg:
            DoCosmicRemovalIntermediate(operand);
            AverageWith(operand, m_AccumulationIndex);
            m_AccumulationIndex = Advanced(m_AccumulationIndex);
            break;
        case qvAppendModeSum:
            ApplyDataObject(qvAdd, operand);
            m_AccumulationIndex = Advanced(m_AccumulationIndex);
            break;
        case qvAppendModeReplace:
            // A copy that does not fit leaves the elements as they were.
            CopyDataFrom(operand);
            break;
        default:
            break;
    }
    m_CurrentDataPointIndex = static_cast<int32_t>(std::min<int64_t>(count + 1, INT32_MAX));
    if (!m_Fill.empty()) m_Fill[0] = m_CurrentDataPointIndex;
    for (int32_t i = 1; i <= operand.m_NumberOfDimensions; ++i)
        if (i <= m_NumberOfDimensions && m_Dims[static_cast<size_t>(i - 1)] > 1)
            CopyAxisFrom(operand, i);
    GiveSourceNameTo(operand);
    return S_OK;
}

void CQVDataObject::AverageWith(const CQVDataObject& operand, int32_t accumulation) {
    // The running mean element x (k - 1), + operand element, / k in one pass.
    // Intermediate values are kept wide, so a mean of values within the
    // element's range never wraps; the quotient is rounded as the division by
    // a constant rounds it (32-bit elements to nearest, others truncated).
    const int64_t k = std::max(accumulation, 1);
    const size_t start = static_cast<size_t>(m_OpWindowStart);
    const size_t end = std::min(static_cast<size_t>(m_OpWindowEnd), operand.ElementCount());
    const bool integerOperand =
        operand.m_DataFormat >= qvDFInt8 && operand.m_DataFormat <= qvDFUInt32;
    const bool rounded = m_DataFormat == qvDFInt32 || m_DataFormat == qvDFUInt32;
    if (m_DataFormat == qvDFInt32 && operand.m_DataFormat == qvDFInt32 && k < (1 << 21)) {
        // The acquisition's own case, in doubles: element x (k - 1) + value is
        // exact there for any 32-bit values and fewer than 2^21 accumulations,
        // and the mean of 32-bit values is one again.
        int32_t* elements = Elements<int32_t>();
        const int32_t* values = operand.Elements<int32_t>();
        const double previous = static_cast<double>(k - 1), divisor = static_cast<double>(k);
        for (size_t n = start; n < end; ++n)
            elements[n] = static_cast<int32_t>(
                (static_cast<double>(elements[n]) * previous + values[n]) / divisor + 0.5);
        return;
    }
    VisitStorageType(m_DataFormat, [&](auto type) {
        using T = decltype(type);
        T* elements = Elements<T>();
        for (size_t n = start; n < end; ++n) {
            const double value = operand.ReadElementAsDouble(n);
            if constexpr (std::is_floating_point_v<T>) {
                const T scaled = static_cast<T>(static_cast<double>(elements[n]) * double(k - 1));
                const T sum = static_cast<T>(static_cast<double>(scaled) + value);
                elements[n] = static_cast<T>(static_cast<double>(sum) / static_cast<double>(k));
            } else if (rounded) {
                const int64_t scaled = static_cast<int64_t>(elements[n]) * (k - 1);
                const double sum = integerOperand
                                       ? static_cast<double>(scaled + static_cast<int64_t>(value))
                                       : std::trunc(static_cast<double>(scaled) + value);
                elements[n] = TruncateTo<T>(sum / static_cast<double>(k) + 0.5);
            } else {
                const uint64_t mask = sizeof(T) == 1   ? 0xFFu
                                      : sizeof(T) == 2 ? 0xFFFFu
                                                       : 0xFFFFFFFFu;
                const uint64_t scaled =
                    static_cast<uint64_t>(elements[n]) * static_cast<uint64_t>(k - 1);
                const uint64_t sum =
                    scaled + (static_cast<uint64_t>(TruncateTo<int64_t>(value)) & mask);
                elements[n] = static_cast<T>(sum / static_cast<uint64_t>(k));
            }
        }
    });
}

HRESULT CQVDataObject::CopyDataFrom(CQVDataObject& operand) {
    if (m_DataFormat == qvDFUInt || GetBytesForFormat(m_DataFormat) == 0) {
        m_Log.Log(3400, "%s: Unknown Data Format", "CQVDataObject::CopyDataFrom");
        return E_FAIL;
    }
    if (operand.m_DataFormat != m_DataFormat || operand.ElementCount() < ElementCount())
        return E_INVALIDARG;
    // The operand's buffer is reached as through its data pointer.
    operand.InvalidateCaches();
    if (m_Data.size()) std::memcpy(m_Data.data(), operand.m_Data.data(), m_Data.size());
    return S_OK;
}

HRESULT CQVDataObject::AppendIncompatible(CQVDataObject& operand) {
    for (const auto& [key, marker] : operand.m_EventMarkers) SetEventMarker(marker);

    // The operand's points are read first: it may be this object itself.
    auto pointsOf = [&operand](int32_t accumulationRow) {
        std::vector<Variant> points;
        const int32_t n = operand.m_Dims.empty() ? 0 : operand.m_Dims[0];
        for (int32_t j = 1; j <= n; ++j) {
            const int32_t indices[2] = {j, accumulationRow};
            Variant point;
            operand.GetElement(accumulationRow ? 2 : 1, indices, point.put());
            points.push_back(std::move(point));
        }
        return points;
    };
    auto appendPoints = [this](const std::vector<Variant>& points) {
        HRESULT result = S_OK;
        for (const Variant& point : points) {
            const HRESULT hr = AppendPoint(point, false);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        return result;
    };
    auto sourceOrAxis = [&](size_t points) {
        if (points < 2)
            GiveSourceNameTo(operand);
        else
            CopyAxisFrom(operand, 1);
    };

    switch (operand.m_NumberOfDimensions) {
        case 1: {
            const std::vector<Variant> points = pointsOf(0);
            const HRESULT hr = appendPoints(points);
            sourceOrAxis(points.size());
            return hr;
        }
        case 2:
            if (m_AppendMode != qvAppendModeStacked) return S_OK;
            if (m_NumberOfDimensions == 2 && m_AccumulationCount > 1) {
                const int32_t row =
                    m_AccumulationIndex +
                    (!m_Dims.empty() && m_CurrentDataPointIndex == m_Dims[0] ? 1 : 0);
                const std::vector<Variant> points = pointsOf(row);
                const HRESULT hr = appendPoints(points);
                sourceOrAxis(points.size());
                return hr;
            }
            if (m_NumberOfDimensions == 3) {
                const HRESULT hr = AppendImage(operand);
                m_AccumulationIndex = Advanced(m_AccumulationIndex);
                CopyAxisFrom(operand, 1);
                CopyAxisFrom(operand, 2);
                return hr;
            }
            return S_OK;
        default:
            m_Log.Log(3400, "Unsupported number of dimensions [%s]\n",
                      "CQVDataObject::AppendDataObject");
            return S_OK;
    }
}

HRESULT CQVDataObject::AppendImage(CQVDataObject& image) {
    static const char* const kName = "CQVDataObject::AppendImage";
    if (m_DataFormat == qvDFUInt) {
        m_Log.Log(3400, "%s: Unknown Data Format", kName);
        return E_FAIL;
    }
    if (m_DataFormat != qvDFInt32 && m_DataFormat != qvDFUInt32 && m_DataFormat != qvDFDouble) {
        m_CurrentDataPointIndex = Advanced(m_CurrentDataPointIndex);
        return S_OK;
    }
    // The image goes into the plane of the current accumulation, and only
    // when it fits there.
    const int64_t d1 = m_Dims[0], d2 = m_Dims[1], planes = m_Dims[2];
    const int64_t plane = int64_t{m_AccumulationIndex} - 1;
    if (image.m_NumberOfDimensions != 2 || image.m_Dims[0] > d1 || image.m_Dims[1] > d2 ||
        plane < 0 || plane >= planes) {
        m_Log.Log(3400, "%s: The image does not fit plane [%ld]", kName, plane);
        return E_INVALIDARG;
    }
    const int64_t columns = image.m_Dims[0], rows = image.m_Dims[1];
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < columns; ++c)
            WriteElementFromDouble(static_cast<size_t>(d1 * (r + d2 * plane) + c),
                                   image.ReadElementAsDouble(static_cast<size_t>(c + columns * r)));
    m_CurrentDataPointIndex = Advanced(m_CurrentDataPointIndex);
    return S_OK;
}

void CQVDataObject::CopyAcquisitionProperties(CQVDataObject& operand) {
    if (&operand == this) return;
    auto copy = [&](qvDataItemProperty property) {
        Variant value;
        operand.GetPropertyValue(property, value.put());
        SetPropertyValue(property, value);
    };
    if (operand.HasProperty(qvDIPAcqFailed)) {
        copy(qvDIPAcqFailed);
        copy(qvDIPAcqCount);
        copy(qvDIPAcqStdError);
    }
    if (operand.HasProperty(qvDIPSCDDataLabel)) copy(qvDIPSCDDataLabel);
}

HRESULT CQVDataObject::GlueDataObject(IQVDataObject* dataObject, qvGlueDataMode mode,
                                      const VARIANT& overlap) {
    static const char* const kName = "CQVDataObject::GlueDataObject";
    if (!dataObject) return E_POINTER;
    CQVDataObject* operand = DataObjectImplementationOf(dataObject);
    if (!operand) return E_NOINTERFACE;
    ObjectLock lock({this, operand});
    if (HRESULT hr = RequireInitialized(kName); FAILED(hr)) return hr;
    int32_t p = 0;
    get_CurrentDataPointIndex(&p);
    const int32_t n = operand->m_Dims.empty() ? 0 : operand->m_Dims[0];
    const int32_t d1 = m_Dims.empty() ? 0 : m_Dims[0];
    int32_t v = 0;
    if (overlap.vt != VT_ERROR && overlap.vt != VT_EMPTY && FAILED(Variant(overlap).toInt32(&v)))
        return E_INVALIDARG;
    v = std::max(v, 0);
    InvalidateCaches();

    // Counted in 64 bits: with the largest overlap a client can pass, the
    // first point kept lies one past what 32 bits hold.
    int64_t first = 1, last = n;
    switch (mode) {
        case qvGlueModeSimple:
        case qvGlueModeAverage: {
            const int64_t drop = mode == qvGlueModeSimple ? v / 2 : v;
            first = (p != 0 && p != d1) ? drop + 1 : 1;
            last = (int64_t{p} + n < d1 || p == d1) ? n - drop : n;
            break;
        }
        case qvGlueModeOffset:
            break;
        default:
            m_Log.Log(3400, "%s: Unknown Glue Mode", kName);
            return E_FAIL;
    }

    HRESULT result = S_OK;
    if (operand->m_NumberOfDimensions == 1) {
        std::vector<Variant> points;
        // first and last lie within 1 .. n here whenever a point is glued.
        for (int64_t i = std::max<int64_t>(first, 1); i <= last; ++i) {
            int32_t at = static_cast<int32_t>(i);
            Variant point;
            operand->GetElement(1, &at, point.put());
            points.push_back(std::move(point));
        }
        auto index = static_cast<int32_t>(std::clamp<int64_t>(first, 1, INT32_MAX));
        for (const Variant& point : points) {
            const HRESULT hr = GlueDataPoint(point, mode, index++);
            if (FAILED(hr) && SUCCEEDED(result) && mode != qvGlueModeOffset) result = hr;
        }
    } else if (operand->m_NumberOfDimensions != 2) {
        m_Log.Log(3400, "Unsupported number of dimensions [%s]\n", kName);
    }

    if (mode == qvGlueModeAverage) {
        const int64_t offset = GetCurrentRowOffset();
        for (int64_t q = std::max<int64_t>(int64_t{m_CurrentDataPointIndex} - v, 0);
             q < m_CurrentDataPointIndex; ++q) {
            const int64_t element = offset + q;
            if (element < 0 || static_cast<uint64_t>(element) >= ElementCount()) continue;
            const double halved = ReadElementAsDouble(static_cast<size_t>(element)) / 2;
            WriteElementFromDouble(static_cast<size_t>(element),
                                   (m_DataFormat >= qvDFInt8 && m_DataFormat <= qvDFUInt32)
                                       ? std::trunc(halved)
                                       : halved);
        }
    } else if (mode == qvGlueModeOffset) {
        m_Log.Log(3400, "%s: Unknown Glue Mode", kName);
        return E_FAIL;
    }

    GiveSourceNameTo(*operand);

    const std::vector<double> theirs = operand->AxisValues(1);
    std::vector<double> mine = AxisValues(1);
    const int32_t from = p > 0 ? v / 2 : 0;
    const int32_t to = int64_t{p} + n < d1 ? n - v / 2 : n;
    for (int32_t j = from, position = p; j < to; ++j, ++position)
        if (j >= 0 && static_cast<size_t>(j) < theirs.size() && position >= 0 &&
            static_cast<size_t>(position) < mine.size())
            mine[static_cast<size_t>(position)] = theirs[static_cast<size_t>(j)];
    SetAxisValues(1, mine);
    if (com::ComPtr<IQVAxis> axis = AxisOf(1), source = operand->AxisOf(1); axis && source) {
        qvUnits units = qvuUndefined;
        if (SUCCEEDED(source->get_Units(&units))) axis->put_Units(units);
        com::BStr label;
        if (SUCCEEDED(source->get_Label(label.put()))) axis->put_Label(label.get());
    }
    return result;
}

HRESULT CQVDataObject::GlueDataPoint(const VARIANT& dataPoint, qvGlueDataMode mode, int32_t) {
    RollOver(true);
    Variant point(dataPoint);
    bool spikeInMean = false;
    const bool spike = ProcessDataPointForCosmic(&point, &spikeInMean) != 0;
    if (mode != qvGlueModeSimple && mode != qvGlueModeAverage) {
        m_Log.Log(3400, "%s: Unknown Glue Mode", "CQVDataObject::GlueDataPoint");
        return E_FAIL;
    }
    HRESULT hr = S_OK;
    if (m_AppendMode == qvAppendModeAvg)
        hr = spike ? ReplaceDataPoint(point) : AvgDataPoint(point);
    else if (m_AppendMode == qvAppendModeSum)
        hr = SumDataPoint(point);
    else
        hr = ReplaceDataPoint(point);
    m_CurrentDataPointIndex = Advanced(m_CurrentDataPointIndex);
    if (!m_Fill.empty()) m_Fill[0] = m_CurrentDataPointIndex;
    return hr;
}

}  // namespace QVCOMMONOBJECTSLib
