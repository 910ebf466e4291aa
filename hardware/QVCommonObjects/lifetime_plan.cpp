// The frequency and sampling plan of a multi-frequency measurement: the
// synthesizer frequencies, filter states and scale factors of the channels,
// the board's sampling clock, and the frame and sample counts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "hardware/QVCommonObjects/lifetime_analysis.h"

namespace QVCOMMONOBJECTSLib {

namespace {

constexpr int32_t kLinear = 1;   // qvFreqLinear
constexpr int32_t kAscending = 0;  // qvFreqAsc

// A channel number worked out in 64 bits; one past every table (which the
// puts ignore) when no 32-bit channel holds it.
int32_t ChannelOf(int64_t channel) {
    return channel >= 0 && channel <= INT32_MAX ? static_cast<int32_t>(channel) : -1;
}

// The channels 0 .. count - 1 of a plan, as far as the tables hold them, and
// then its last one: a channel past the tables is written nowhere, and the
// last one still leaves its values as the current ones.
template <class Step>
void ForPlanChannels(int32_t count, size_t tableSize, Step step) {
    const int64_t held = std::min<int64_t>(count, static_cast<int64_t>(tableSize));
    for (int64_t i = 0; i < held; ++i) step(i);
    if (count > held) step(int64_t{count} - 1);
}

}  // namespace

size_t CQVAnalysisObject::channelTableSize() const {
    return m_Channels ? m_Channels->filter.size() : 0;
}

void CQVAnalysisObject::CalculateFrequency(double startFreq, double endFreq, int32_t numFreq,
                                           int32_t incFreq, int16_t mValue) {
    const double wordsPerHz = 1.0 / SynthesizerStep(m_ClockMultiplier);
    const double fs = startFreq * RandomMultiplier, fe = endFreq * RandomMultiplier;
    const double spacing = CalculationType == kLinear ? fs
                           : numFreq < 2              ? 1.0
                                                      : std::log2(fe / fs) / (numFreq - 1);
    const double a = Nearest(incFreq / (mValue + 1.0) * wordsPerHz / 2);
    const double b = Nearest(incFreq * wordsPerHz / 2);
    ForPlanChannels(numFreq, channelTableSize(), [&](int64_t i) {
        const double target = CalculationType == kLinear
                                  ? (static_cast<double>(i) * spacing + fs) * 1e6
                                  : std::pow(2.0, static_cast<double>(i) * spacing) * fs * 1e6;
        const int16_t filter = target >= 1.6e8 ? 2 : 1;
        // A whole number of synthesizer words, a multiple of the filter state.
        const double excitation = std::floor(target * wordsPerHz / filter + 0.5) * filter;
        const double offsets = FreqOrder == kAscending
                                   ? static_cast<double>(numFreq + i)
                                   : 2.0 * numFreq - static_cast<double>(i) - 1;
        const double gain = excitation + 2 * b + 2 * a * offsets;
        PutFilterState(ChannelOf(i), filter);
        PutFilterState(ChannelOf(numFreq + i), filter);
        PutChannelFrequency(ChannelOf(i), excitation / (1e6 * wordsPerHz));
        PutChannelFrequency(ChannelOf(numFreq + i), gain / (1e6 * wordsPerHz));
    });
}

void CQVAnalysisObject::CalculateScale(double startFreq, double endFreq, int32_t numFreq,
                                       double hiScale, double loScale, bool isSetA,
                                       int32_t scaleType) {
    const double fs = startFreq * RandomMultiplier, fe = endFreq * RandomMultiplier;
    const double spacing = numFreq < 2 ? 1.0 : std::log2(fe / fs) / (numFreq - 1);
    const double q = numFreq < 2 ? 1.0 : fs / (fe - fs);
    const double l = std::log2(hiScale / loScale) * q;
    const double c = CalibrationFactor;
    ForPlanChannels(numFreq, channelTableSize(), [&](int64_t i) {
        // Rising exponentially with frequency from c x lo to c x hi.
        const double k = static_cast<double>(i);
        const double value = scaleType == kLinear
                                 ? c * (hiScale + k * loScale)
                                 : c * loScale * std::pow(2.0, (std::pow(2.0, k * spacing) - 1) * l);
        PutScaleFactor(ChannelOf(isSetA ? i : numFreq + i), value);
    });
}

void CQVAnalysisObject::CalculateClockFrequency(int32_t numFreq, double incFreq, int16_t mValue) {
    const double h = incFreq / std::pow(2.0, mValue);
    const double top = incFreq + (2.0 * numFreq - 1) * h;
    PutChannelFrequency(48, 8.0 * OverSamplingRate * top);
    int32_t multiplier = 0;
    GetClockMultiplier(49, &multiplier);
    const double step = SynthesizerStep(multiplier);
    // Without a board clock there is no increment to quantise.
    if (step != 0) PutChannelFrequency(49, step * Nearest(incFreq / step));
}

HRESULT CQVAnalysisObject::CalculateDSPParameters(int32_t numFreq, double* startFreq,
                                                  double intTime, double totalTime) {
    if (!startFreq) return E_POINTER;
    if (!(*startFreq > 0) || !(intTime > 0) || !(totalTime >= intTime) || numFreq < 1)
        return E_INVALIDARG;
    int32_t multiplier = 0;
    GetClockMultiplier(1, &multiplier);
    if (multiplier == 0) multiplier = 20;
    const double step = SynthesizerStep(multiplier);
    double start = *startFreq;
    // Each further pass doubles the increment and so halves the frame, until
    // a frame is shorter than the integration time.
    for (int pass = 1; pass <= 64; ++pass) {
        if (pass > 1) start *= 2;
        const double f0 = step * std::floor(start / step + 0.5);
        if (!(f0 > 0)) continue;
        const double r = f0 / std::pow(2.0, m_CZindex);
        const double top = f0 + (2.0 * numFreq - 1) * r;
        const double sampleRate = OverSamplingRate * top;
        // The frame holds OverSamplingRate x (2^CZindex + 2 numFreq - 1)
        // samples whatever the increment: a count no 32-bit integer holds
        // is refused before anything is set.
        const std::optional<int32_t> frameSize =
            WholeInt32(std::pow(2.0, m_CZindex) * sampleRate / f0);
        if (!frameSize) return E_INVALIDARG;
        m_SampleRate = sampleRate;
        m_FrameSize = *frameSize;
        m_IntegTime = std::ceil(intTime * f0 + 0.5) / f0;
        m_ExpTime = std::floor(intTime / m_IntegTime + 0.5) * m_IntegTime;
        // The integer part of the number of integrations, kept as a double:
        // it may be larger than any integer type.
        m_DataPoints = Nearest(m_SampleRate * m_ExpTime) / std::trunc(totalTime / intTime);
        if (m_FrameSize / m_SampleRate < intTime) break;
    }
    *startFreq = start;
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
