// Cosmic-ray removal while accumulations are averaged: each new accumulation
// is compared with the running mean point by point, and an upward spike is
// taken out of whichever side has it before the averaging step.

#include <cmath>

#include "hardware/QVCommonObjects/qv_data_object.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using com::Variant;
using com::VARIANT;

bool CQVDataObject::CosmicRemovalApplies(const char* operation, CosmicSettings* settings) {
    auto enabled = m_Properties.find(qvDIPCosmicEnabled);
    bool on = false;
    if (enabled == m_Properties.end() || enabled->second.vt == VT_EMPTY ||
        FAILED(enabled->second.toBool(&on)) || !on)
        return false;
    if (m_AppendMode != qvAppendModeAvg) {
        m_Log.Log(3400, "[%s] Attempt to Do Cosmic Removal in non-average mode. NOT SUPPORTED\n",
                  operation);
        return false;
    }
    if (m_AccumulationCount <= 1 || m_AccumulationIndex <= 1 || m_NumberOfDimensions != 1)
        return false;
    auto threshold = [this](int32_t property) {
        double value = 0;
        if (auto found = m_Properties.find(property); found != m_Properties.end())
            found->second.toDouble(&value);
        return value;
    };
    settings->relative = threshold(qvDIPCosmicParameter1);
    settings->absolute = threshold(qvDIPCosmicParameter2);
    return true;
}

bool CQVDataObject::IsSpike(double mean, double value, const CosmicSettings& settings) {
    // Against a mean of 0 the quotient is infinite (or undefined for a
    // difference of 0): it counts only as far as the comparison says.
    const double d = mean - value;
    return std::fabs(d) > settings.absolute && std::fabs(d / mean) > settings.relative;
}

void CQVDataObject::DoCosmicRemovalIntermediate(CQVDataObject& operand) {
    CosmicSettings settings;
    if (!CosmicRemovalApplies("CQVDataObject::DoCosmicRemovalIntermediate", &settings)) return;
    const int32_t d1 = m_Dims[0];
    // A point index put by a producer may lie before the first point too:
    // no own point is there, so the comparison starts at the first one.
    const int32_t p =
        m_CurrentDataPointIndex < 1 || m_CurrentDataPointIndex >= d1 ? 1 : m_CurrentDataPointIndex;
    const int32_t n = operand.m_Dims.empty() ? 0 : operand.m_Dims[0];
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t i = p + k - 1;
        if (i > d1) break;
        if (static_cast<size_t>(k - 1) >= operand.ElementCount()) break;
        const double mean = ReadElementAsDouble(static_cast<size_t>(i - 1));
        const double value = operand.ReadElementAsDouble(static_cast<size_t>(k - 1));
        if (!IsSpike(mean, value, settings)) continue;
        if (mean < value)
            operand.SetElement(1, &k, Variant(mean));
        else if (m_AccumulationIndex == 2 && value < mean)
            SetElement(1, &i, Variant(value));
    }
}

int CQVDataObject::ProcessDataPointForCosmic(VARIANT* point, bool* spikeInMean) {
    CosmicSettings settings;
    if (!CosmicRemovalApplies("CQVDataObject::ProcessDataPointForCosmic", &settings)) return 0;
    const int32_t d1 = m_Dims[0];
    const int64_t position =
        m_CurrentDataPointIndex == d1 ? 1 : int64_t{m_CurrentDataPointIndex} + 1;
    if (position < 1 || static_cast<uint64_t>(position) > ElementCount()) return 0;
    const double mean = ReadElementAsDouble(static_cast<size_t>(position - 1));
    if (FAILED(com::VariantChangeType(point, point, 0, VT_R8))) return 0;
    const double value = point->dblVal;
    if (!IsSpike(mean, value, settings)) return 0;
    if (mean < value) {
        point->dblVal = mean;
        *spikeInMean = false;
    } else {
        *spikeInMean = true;
    }
    return 1;
}

}  // namespace QVCOMMONOBJECTSLib
