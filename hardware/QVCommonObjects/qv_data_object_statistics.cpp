// Summary values of all elements of the data object, computed together and
// cached until the elements change.

#include <cmath>

#include "hardware/QVCommonObjects/qv_data_object.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using com::VARIANT;

HRESULT CQVDataObject::PerformAnalysis(qvAnalysisOperation operation, VARIANT* result) {
    static const char* const kName = "CQVDataObject::PerformAnalysis";
    if (!result) return E_POINTER;
    com::VariantInit(result);
    result->vt = VT_R8;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized(kName); FAILED(hr)) return hr;
    CalculateStats();
    switch (operation) {
        case qvAnalysisStdDev:
            result->dblVal = m_Statistics.stdDev;
            return S_OK;
        case qvAnalysisAvg:
            result->dblVal = m_Statistics.mean;
            return S_OK;
        case qvAnalysisMin:
            result->dblVal = m_Statistics.minimum;
            return S_OK;
        case qvAnalysisMax:
            result->dblVal = m_Statistics.maximum;
            return S_OK;
        case qvAnalysisSum:
            result->dblVal = m_Statistics.sum;
            return S_OK;
        case qvAnalysisSumSqrs:
            result->dblVal = m_Statistics.sumOfSquares;
            return S_OK;
        default:
            m_Log.Log(3400, "%s: Unknown statistical value requested [%l]", kName, operation);
            return E_INVALIDARG;
    }
}

HRESULT CQVDataObject::CalculateStats() {
    if (m_StatisticsValid) return S_OK;
    Statistics stats;
    const size_t count = ElementCount();
    const bool known = m_DataFormat != qvDFUInt && VisitStorageType(m_DataFormat, [&](auto type) {
                           using T = decltype(type);
                           const T* elements = Elements<T>();
                           double sum = 0, squares = 0;
                           double minimum = count ? static_cast<double>(elements[0]) : 0;
                           double maximum = minimum;
                           for (size_t i = 0; i < count; ++i) {
                               const double value = static_cast<double>(elements[i]);
                               minimum = value < minimum ? value : minimum;
                               maximum = value > maximum ? value : maximum;
                               sum += value;
                               squares += value * value;
                           }
                           stats.sum = sum;
                           stats.sumOfSquares = squares;
                           stats.minimum = minimum;
                           stats.maximum = maximum;
                       });
    if (!known) {
        // Elements that cannot be read give zeros, never the summary of what
        // the object held before; the cache stays invalid.
        m_Statistics = Statistics{};
        m_Log.Log(3400, "%s: Unknown Data Format", "CQVDataObject::CalculateStats");
        return E_FAIL;
    }
    const double n = static_cast<double>(count);
    if (count > 1) {
        // The sample standard deviation; rounding can leave the variance of
        // equal values a hair below 0, which is 0.
        const double variance = (n * stats.sumOfSquares - stats.sum * stats.sum) / (n * (n - 1));
        stats.stdDev = variance > 0 ? std::sqrt(variance) : 0;
        stats.mean = stats.sum / n;
    } else {
        stats.stdDev = 0;
        stats.mean = stats.sum;
    }
    m_Statistics = stats;
    m_StatisticsValid = true;
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
