// The lifetime calculator's state: properties, channel tables, lifetime
// properties, resets, and the routines its operations share.

#include <cmath>
#include <numbers>

#include "hardware/QVCommonObjects/lifetime_analysis.h"
#include "hardware/QVSystemLib/qv_lifetime_enums.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;

namespace {

template <class T>
HRESULT getChannel(const std::vector<T>* table, int32_t channel, T* value) {
    if (!value) return E_POINTER;
    if (!table || channel < 0 || static_cast<size_t>(channel) >= table->size()) {
        *value = T{};
        return E_INVALIDARG;
    }
    *value = (*table)[static_cast<size_t>(channel)];
    return S_OK;
}

template <class T>
void putChannel(std::vector<T>* table, int32_t channel, T value) {
    if (table && channel >= 0 && static_cast<size_t>(channel) < table->size())
        (*table)[static_cast<size_t>(channel)] = value;
}

}  // namespace

double Nearest(double x) {
    return std::trunc(x + 0.5);
}

std::optional<int32_t> WholeInt32(double x) {
    // Compared before truncating: every value in (-2^31 - 1, 2^31) truncates
    // into range, and a NaN fails both comparisons.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return std::nullopt;
    return static_cast<int32_t>(x);
}

double SynthesizerStep(int32_t m) {
    return 20.0e6 * m / 4294967296.0;
}

PolarValue ToPolar(double re, double im) {
    constexpr double pi = std::numbers::pi;
    const double x = re != 0 ? im / re : (im < 0 ? -1e6 : 1e6);
    double angle;
    if (std::fabs(x) <= 1e4) {
        if (std::fabs(x) < 1e-4)
            angle = re >= 0 ? 0 : pi;
        else
            angle = std::atan(x) + (re < 0 ? pi : im < 0 ? 2 * pi : 0);
    } else {
        angle = im >= 0 ? pi / 2 : 3 * pi / 2;
    }
    return {angle, std::sqrt(re * re + im * im)};
}

double UnwrapPhase(double reference, double phase) {
    if (std::fabs(reference - phase) <= 2.443460952792061) return phase;
    return reference > phase ? phase + 2 * std::numbers::pi : phase - 2 * std::numbers::pi;
}

void SortRowsByFirstColumn(std::vector<double>& rows, size_t rowCount, size_t columns) {
    for (size_t i = 0; i < rowCount; ++i)
        for (size_t j = i + 1; j < rowCount; ++j)
            if (rows[i * columns] > rows[j * columns])
                for (size_t c = 0; c < columns; ++c) std::swap(rows[i * columns + c], rows[j * columns + c]);
}

void SortRowsWithinGroups(std::vector<double>& rows, size_t rowCount, size_t columns) {
    if (rowCount == 0) return;
    const double first = rows[0];
    size_t group = 0, groups = 0;
    for (size_t r = 0; r < rowCount; ++r) {
        if (rows[r * columns] != first) continue;
        ++groups;
        if (r > 0 && group == 0) group = r;
    }
    if (group == 0) group = 1;
    for (size_t g = 0; g < groups && g * group < rowCount; ++g) {
        std::vector<double> part(rows.begin() + static_cast<ptrdiff_t>(g * group * columns),
                                 rows.begin() + static_cast<ptrdiff_t>(
                                                    std::min(rowCount, (g + 1) * group) * columns));
        const size_t count = part.size() / columns;
        SortRowsByFirstColumn(part, count, columns);
        std::copy(part.begin(), part.end(), rows.begin() + static_cast<ptrdiff_t>(g * group * columns));
    }
}

HRESULT CQVAnalysisObject::GetClockMultiplier(int32_t channel, int32_t* value) const {
    return getChannel(m_Channels ? &m_Channels->clock : nullptr, channel, value);
}
void CQVAnalysisObject::PutClockMultiplier(int32_t channel, int32_t value) {
    if (value == 0) value = 20;
    m_ClockMultiplier = value;
    putChannel(m_Channels ? &m_Channels->clock : nullptr, channel, value);
}
HRESULT CQVAnalysisObject::GetScaleFactor(int32_t channel, double* value) const {
    return getChannel(m_Channels ? &m_Channels->scale : nullptr, channel, value);
}
void CQVAnalysisObject::PutScaleFactor(int32_t channel, double value) {
    m_ScaleFactor = value;
    putChannel(m_Channels ? &m_Channels->scale : nullptr, channel, value);
}
HRESULT CQVAnalysisObject::GetFilterState(int32_t channel, int16_t* value) const {
    return getChannel(m_Channels ? &m_Channels->filter : nullptr, channel, value);
}
void CQVAnalysisObject::PutFilterState(int32_t channel, int16_t value) {
    m_FilterState = value;
    putChannel(m_Channels ? &m_Channels->filter : nullptr, channel, value);
}
HRESULT CQVAnalysisObject::GetChannelFrequency(int32_t channel, double* value) const {
    return getChannel(m_Channels ? &m_Channels->frequency : nullptr, channel, value);
}
void CQVAnalysisObject::PutChannelFrequency(int32_t channel, double value) {
    putChannel(m_Channels ? &m_Channels->frequency : nullptr, channel, value);
}
HRESULT CQVAnalysisObject::GetPhaseOffset(int32_t channel, double* value) const {
    return getChannel(m_Channels ? &m_Channels->phaseOffset : nullptr, channel, value);
}
void CQVAnalysisObject::PutPhaseOffset(int32_t channel, double value) {
    putChannel(m_Channels ? &m_Channels->phaseOffset : nullptr, channel, value);
}
HRESULT CQVAnalysisObject::GetAmplitude(int32_t channel, double* value) const {
    return getChannel(m_Channels ? &m_Channels->amplitude : nullptr, channel, value);
}
void CQVAnalysisObject::PutAmplitude(int32_t channel, double value) {
    putChannel(m_Channels ? &m_Channels->amplitude : nullptr, channel, value);
}

void CQVAnalysisObject::GetMBClockMultiplier(int32_t channel, int32_t* value) {
    if (!value) return;
    const double top = 2.0 * m_NumFreq * m_CrossCorrInc;
    const double samplingClock = OverSamplingRate * top;
    // A value no 32-bit integer holds leaves the caller's variable as it was.
    std::optional<int32_t> whole;
    if (channel == 48) {
        whole = WholeInt32(8 * samplingClock);
    } else if (channel == 49) {
        const double step = SynthesizerStep(m_BoardClockMultiplier);
        if (step != 0) whole = WholeInt32(Nearest(m_CrossCorrInc / step) / step);
    }
    if (whole) *value = *whole;
}

void CQVAnalysisObject::PutMBClockMultiplier(int32_t channel, int32_t value) {
    m_BoardClockMultiplier = value;
    putChannel(m_Channels ? &m_Channels->clock : nullptr, channel, value);
}

void CQVAnalysisObject::PutCrossCorrelationInc(double value) {
    const double step = SynthesizerStep(m_ClockMultiplier);
    m_CrossCorrInc = 2 * step * Nearest((value / 2) / step);
}

HRESULT CQVAnalysisObject::SetChannelNumber(int32_t count) {
    if (count > kMostFrequencies) return E_INVALIDARG;
    m_NumFreq = m_ValidFreqCount = count;
    const size_t size = count / 2 > 51 ? static_cast<size_t>(count) : 51;
    m_Channels = Channels{std::vector<int32_t>(size), std::vector<double>(size),
                          std::vector<int16_t>(size), std::vector<double>(size),
                          std::vector<double>(size), std::vector<double>(size)};
    m_Finals.clear();
    ResetSampleParameters();
    ResetLTParameters();
    return S_OK;
}

void CQVAnalysisObject::ResetSampleParameters() {
    m_Samples.clear();
    m_PolSamples.clear();
    m_SampleCalls = m_StandardCount = m_UnknownCount = 0;
}

void CQVAnalysisObject::ResetLTParameters() {
    m_Lifetimes.clear();
    m_PolLifetimes.clear();
    m_LifetimeCalls = 0;
}

HRESULT CQVAnalysisObject::SetLifetimeProperty(int32_t property, double value) {
    if (setRealProperty(property, value)) return S_OK;
    // An integer field takes the integer part; a value no 32-bit integer
    // holds leaves the field as it was.
    const std::optional<int32_t> whole = WholeInt32(value);
    if (!whole) return S_OK;
    switch (property) {
    case qvLTNumFreq:
        if (*whole > kMostFrequencies) return E_INVALIDARG;
        m_NumFreq = *whole;
        break;
    case qvLTFrameSize: m_FrameSize = *whole; break;
    case qvLTAccumType: m_AccumType = *whole; break;
    case qvLTDSPStorage: m_DSPStorage = *whole; break;
    case qvLTNumPMTs: m_NumPMTs = *whole; break;
    case qvLTOverSamplingRate: OverSamplingRate = *whole; break;
    case qvLTPolarizerPosition: m_PolarizerPosition = *whole; break;
    case qvLTPolarizationFormat: m_PolarizationFormat = *whole; break;
    default: break;  // read only, or not kept
    }
    return S_OK;
}

bool CQVAnalysisObject::setRealProperty(int32_t property, double value) {
    switch (property) {
    case qvLTDataPoints: m_DataPoints = value; break;
    case qvLTCrossCorrInc: m_CrossCorrInc = value; break;
    case qvLTCrossCorrFreqStart: m_CrossCorrFreqStart = value; break;
    case qvLTSampleRate: m_SampleRate = value; break;
    case qvLTIntegTime: m_IntegTime = value; break;
    case qvLTDCOffsetStd: m_DCOffsetStd = value; break;
    case qvLTDCOffsetUnk: m_DCOffsetUnk = value; break;
    case qvLTCZindex: m_CZindex = value; break;
    case qvLTExpTime: m_ExpTime = value; break;
    case qvLTStdValue: m_StdValue = value; break;
    case qvLTStdError: m_StdError = value; break;
    case qvLTPolGFactor: m_PolGFactor = value; break;
    case qvLTSystemGain: m_SystemGain = value; break;
    case qvLTSystemOffset: m_SystemOffset = value; break;
    default: return false;
    }
    return true;
}

bool CQVAnalysisObject::GetLifetimeProperty(int32_t property, double* value) const {
    double v = 0;
    switch (property) {
    case qvLTDataPoints: v = m_DataPoints; break;
    case qvLTCrossCorrInc: v = m_CrossCorrInc; break;
    case qvLTCrossCorrFreqStart: v = m_CrossCorrFreqStart; break;
    case qvLTNumFreq: v = m_NumFreq; break;
    case qvLTSampleRate: v = m_SampleRate; break;
    case qvLTFrameSize: v = m_FrameSize; break;
    case qvLTIntegTime: v = m_IntegTime; break;
    case qvLTAccumType: v = m_AccumType; break;
    case qvLTDCOffsetStd: v = m_DCOffsetStd; break;
    case qvLTDCOffsetUnk: v = m_DCOffsetUnk; break;
    case qvLTCZindex: v = m_CZindex; break;
    case qvLTDSPStorage: v = m_DSPStorage; break;
    case qvLTNumPMTs: v = m_NumPMTs; break;
    case qvLTExpTime: v = m_ExpTime; break;
    case qvLTOverSamplingRate: v = OverSamplingRate; break;
    case qvLTStdValue: v = m_StdValue; break;
    case qvLTStdErrorMet: v = m_StdErrorMet; break;
    case qvLTPolarizerPosition: v = m_PolarizerPosition; break;
    case qvLTPolGFactor: v = m_PolGFactor; break;
    case qvLTPolarizationFormat: v = m_PolarizationFormat; break;
    case qvLTSystemGain: v = m_SystemGain; break;
    case qvLTSystemOffset: v = m_SystemOffset; break;
    default: return false;
    }
    if (value) *value = v;
    return true;
}

HRESULT CQVAnalysisObject::GetFilterValues(int16_t* taVal, int16_t* outVal) const {
    if (!taVal || !outVal) return E_POINTER;
    const double top = 2.0 * m_NumFreq * m_CrossCorrInc;
    *taVal = *outVal = 0;
    if (top < 40) {
        *outVal = 2;
    } else if (top < 400) {
        *outVal = 1;
    } else if (top < 2400) {
        *taVal = *outVal = 1;
    } else if (top < 20000) {
        *taVal = 1;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

double CQVAnalysisObject::channelFrequency(int32_t k) const {
    double f = 0;
    GetChannelFrequency(k - 1, &f);
    return f;
}

bool CQVAnalysisObject::validFrequency(int32_t k, double* frequency) const {
    double f = 0, s = 0;
    GetChannelFrequency(k - 1, &f);
    GetScaleFactor(k - 1, &s);
    if (frequency) *frequency = f;
    return f != 0 && s != 0;
}

double CQVAnalysisObject::dcOffset(int32_t sampleIndex) const {
    return isStandard(sampleIndex) ? m_DCOffsetStd : m_DCOffsetUnk;
}

}  // namespace QVCOMMONOBJECTSLib
