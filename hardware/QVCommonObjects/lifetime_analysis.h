#pragma once
// CQVAnalysisObject: the frequency-domain (phase and modulation) lifetime
// calculator behind the class QVAnalysis. A client describes the instrument
// (channel count, frequency plan, sampling), hands over the sampled detector
// signal of each sample, and reads tables of phase, modulation, lifetimes and
// anisotropy, one row per frequency.
//
// Units: channel frequencies in MHz; cross-correlation frequencies, sampling
// and synthesizer steps in Hz; times in seconds; lifetimes in nanoseconds;
// phases in radians inside, degrees in every table.
//
// Stores are keyed per call and channel: NumFreq x (call - 1) - 1 + k for
// channel k (1-based), for storing and for every look-up of an earlier
// entry, so a channel left out (frequency 0) shifts nothing. No lock: the
// class serialises the calls into one object.

#include <complex>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os/win_constants.h"

namespace QVCOMMONOBJECTSLib {


// A table handed out: `columns` x `rows` doubles, laid out by columns
// (element c * rows + r) or by rows (r * columns + c) as each operation says.
using LifetimeTable = std::vector<double>;

struct SampleEntry {
    double frequency = 0, phase = 0, modulation = 0;
    int32_t sampleNumber = 0, sampleIndex = 0;
};
struct LifetimeEntry {
    double frequency = 0, phase = 0, phaseLifetime = 0, modulation = 0, modulationLifetime = 0;
};
struct FinalLifetimeEntry {
    double values[9] = {};  // the columns of CalculateFinalLTParameters
};
struct PolSampleEntry {
    double frequency = 0, phase = 0, modulation = 0;
    int32_t sampleNumber = 0, sampleIndex = 0, polarizerPosition = 0;
    double level = 0, ac = 0;
};
struct PolLifetimeEntry {
    double frequency = 0, differentialPhase = 0, phase = 0, phaseLifetime = 0, modulation = 0,
           modulationLifetime = 0, modulationRatio = 0, correctedAcRatio = 0, anisotropy = 0;
};

// Shared routines.
struct PolarValue {
    double angle, magnitude;
};
// Angle in [0, 2 pi).
PolarValue ToPolar(double re, double im);
// One turn toward `reference` when the two lie more than 140 degrees apart.
double UnwrapPhase(double reference, double phase);
void SortRowsByFirstColumn(std::vector<double>& rows, size_t rowCount, size_t columns);
void SortRowsWithinGroups(std::vector<double>& rows, size_t rowCount, size_t columns);
// 20 MHz x m / 2^32: the frequency step of the synthesizers at clock multiplier m.
double SynthesizerStep(int32_t m);
// The integer part of x + 0.5.
double Nearest(double x);
// The integer part of x, or nothing when x is not a number or lies outside
// the 32-bit range (converting it would be undefined).
std::optional<int32_t> WholeInt32(double x);

class CQVAnalysisObject {
public:
    // Properties and channel tables.
    double RandomMultiplier = 1.00234;
    int32_t CalculationType = 0;  // qvFreqLog
    int32_t OverSamplingRate = 1;
    int32_t FreqRangeType = 0;
    int32_t FreqOrder = 1;  // qvFreqDesc
    double CalibrationFactor = 1.0;

    // Channel properties: a channel outside the tables (or before
    // SetChannelNumber) stores nothing; a get answers E_INVALIDARG and 0.
    HRESULT GetClockMultiplier(int32_t channel, int32_t* value) const;
    void PutClockMultiplier(int32_t channel, int32_t value);
    HRESULT GetScaleFactor(int32_t channel, double* value) const;
    void PutScaleFactor(int32_t channel, double value);
    HRESULT GetFilterState(int32_t channel, int16_t* value) const;
    void PutFilterState(int32_t channel, int16_t value);
    HRESULT GetChannelFrequency(int32_t channel, double* value) const;
    void PutChannelFrequency(int32_t channel, double value);
    HRESULT GetPhaseOffset(int32_t channel, double* value) const;
    void PutPhaseOffset(int32_t channel, double value);
    HRESULT GetAmplitude(int32_t channel, double* value) const;
    void PutAmplitude(int32_t channel, double value);
    // Channel 48: 8 x the sampling clock; 49: the quantised increment in
    // board steps; other channels leave *value as it is.
    void GetMBClockMultiplier(int32_t channel, int32_t* value);
    void PutMBClockMultiplier(int32_t channel, int32_t value);
    double GetCrossCorrelationInc() const { return m_CrossCorrInc; }
    void PutCrossCorrelationInc(double value);

    // The most modulation frequencies a measurement takes: far beyond any
    // instrument; a larger count is a wrong entry whose tables would take
    // gigabytes.
    static constexpr int32_t kMostFrequencies = 1 << 24;
    // E_INVALIDARG, nothing changed, for a count above kMostFrequencies.
    HRESULT SetChannelNumber(int32_t count);
    // E_INVALIDARG, nothing changed, for a number of frequencies above
    // kMostFrequencies.
    HRESULT SetLifetimeProperty(int32_t property, double value);
    // False (value untouched) for a property that is not answered.
    bool GetLifetimeProperty(int32_t property, double* value) const;
    // E_INVALIDARG (both 0) when the top cross-correlation frequency is
    // 20 kHz or more: no filter setting fits.
    HRESULT GetFilterValues(int16_t* taVal, int16_t* outVal) const;
    void ResetSampleParameters();
    void ResetLTParameters();
    int32_t GetNonZeroFreqCount() const { return m_ValidFreqCount; }

    // The plan (lifetime_plan.cpp).
    void CalculateFrequency(double startFreq, double endFreq, int32_t numFreq, int32_t incFreq,
                            int16_t mValue);
    void CalculateScale(double startFreq, double endFreq, int32_t numFreq, double hiScale,
                        double loScale, bool isSetA, int32_t scaleType);
    void CalculateClockFrequency(int32_t numFreq, double incFreq, int16_t mValue);
    // E_INVALIDARG (nothing changed) for a start frequency or times that
    // cannot make a frame.
    HRESULT CalculateDSPParameters(int32_t numFreq, double* startFreq, double intTime,
                                   double totalTime);

    // Demodulation (lifetime_transform.cpp). E_INVALIDARG, table unchanged,
    // for too few samples or a sampling plan without whole frames.
    HRESULT CalculateCZTransform(std::span<const double> samples, int32_t sampleIndex);
    HRESULT CalculateFFT(std::span<const double> samples, int32_t sampleIndex);
    // E_INVALIDARG for a sample kind outside 0..4 or a table the last frame
    // count does not fit; a DC offset of 0 leaves the level's row not finite.
    HRESULT CalculateZRWDisplayData(int32_t sampleIndex, LifetimeTable* table) const;
    HRESULT CalculateStdDevs(LifetimeTable* table) const;

    // Phase, modulation and lifetimes (lifetime_phase.cpp).
    HRESULT CalculateSampleParameters(int32_t sampleIndex);
    HRESULT CalculateSampleDataObject(int32_t sampleIndex, LifetimeTable* table) const;
    HRESULT CalculateLTParameters(int32_t stdSampleNum, int32_t unkSampleNum);
    void CalculateFinalLTParameters(LifetimeTable* table);
    void GetFinalLTKineticsData(LifetimeTable* table) const;
    void GetFinalLTAvgKineticsData(LifetimeTable* table) const;

    // Polarization (lifetime_polarization.cpp).
    HRESULT CalculateSamplePolParameters(int32_t sampleIndex, int32_t polPosition,
                                         int32_t sampleNumber, int32_t iKinetics);
    HRESULT CalculateLTPolParameters(int32_t stdSampleNum, int32_t unkSampleNum,
                                     int32_t isKinetics);
    HRESULT CalculateSamplePolDataObject(int32_t sampleIndex, int32_t polPosition,
                                         LifetimeTable* table) const;
    HRESULT CalculateFinalLTADParameters(LifetimeTable* table);
    void GetFinalLTADKineticsData(LifetimeTable* table) const;

    const std::vector<std::complex<double>>& HarmonicTable(int32_t sampleIndex) const {
        return m_Harmonics[static_cast<size_t>(sampleIndex)];
    }
    int32_t FrameCount() const { return m_FrameCount; }
    const std::map<int64_t, SampleEntry>& Samples() const { return m_Samples; }
    const std::map<int64_t, LifetimeEntry>& Lifetimes() const { return m_Lifetimes; }
    const std::map<int64_t, PolLifetimeEntry>& PolLifetimes() const { return m_PolLifetimes; }

private:
    struct Channels {
        std::vector<int32_t> clock;
        std::vector<double> scale;
        std::vector<int16_t> filter;
        std::vector<double> frequency, phaseOffset, amplitude;
    };
    struct Level {
        double modulation, level, ac, meanAngle;
        std::vector<double> angles;
    };
    struct Frames {
        int32_t frames = 0, accumulations = 0;
    };

    // Channels the channel tables hold (0 before SetChannelNumber).
    size_t channelTableSize() const;
    bool validFrequency(int32_t k, double* frequency) const;
    double channelFrequency(int32_t k) const;
    double dcOffset(int32_t sampleIndex) const;
    bool tableReady(int32_t sampleIndex) const;
    Level levelAndModulation(int32_t sampleIndex, int32_t k) const;
    // Stores a property whose field is real; false for any other property.
    bool setRealProperty(int32_t property, double value);
    std::optional<Frames> frameCounts(size_t sampleCount) const;
    std::vector<double> averagedFrames(std::span<const double> samples, const Frames& frames) const;
    // The direct transform's kernel, kept while its shape stays.
    const std::vector<std::complex<double>>& harmonicKernel();
    struct KernelShape {
        size_t frameSize = 0, frequencies = 0;
        int32_t overSampling = 0, order = 0;
        bool operator==(const KernelShape&) const = default;
    };
    // The key of channel k in row `row` of a store: NumFreq x row - 1 + k, in
    // 64 bits, so no count a client gives (a kinetic sample number) wraps.
    int64_t keyAt(int64_t row, int32_t k) const { return int64_t{NumFreq()} * row - 1 + k; }
    int64_t storeKey(int32_t call, int32_t k) const { return keyAt(int64_t{call} - 1, k); }
    int32_t NumFreq() const { return m_NumFreq; }
    // The phase of the latest earlier call's entry of channel k in `store`
    // that `matches`: what a later sample's phase unwraps toward.
    template <class Entry, class Matches>
    std::optional<double> earlierPhase(const std::map<int64_t, Entry>& store, int32_t k,
                                       Matches matches) const {
        for (int32_t c = m_SampleCalls - 2; c >= 0; --c) {
            const auto found = store.find(keyAt(c, k));
            if (found != store.end() && matches(found->second)) return found->second.phase;
        }
        return std::nullopt;
    }
    // A level's angles summed, each unwrapped toward `reference` when there
    // is one.
    static double summedPhase(const Level& level, std::optional<double> reference);
    static bool isStandard(int32_t sampleIndex) { return sampleIndex == 1 || sampleIndex == 3; }

    int32_t m_ClockMultiplier = 1;       // the last ClockMultiplier put
    int32_t m_BoardClockMultiplier = 0;  // the last MBClockMultiplier put
    double m_ScaleFactor = 1.0;
    int16_t m_FilterState = 1;
    double m_DataPoints = 0, m_CrossCorrInc = 0, m_CrossCorrFreqStart = 0;
    int32_t m_NumFreq = 1, m_ValidFreqCount = 0;
    double m_SampleRate = 0;
    int32_t m_FrameSize = 0;
    double m_IntegTime = 0.1, m_ExpTime = 0;
    int32_t m_AccumType = 1;
    double m_DCOffsetStd = 0, m_DCOffsetUnk = 0, m_CZindex = 0;
    std::optional<Channels> m_Channels;
    std::vector<std::complex<double>> m_Harmonics[5];
    int32_t m_FrameCount = 0;
    std::vector<std::complex<double>> m_Kernel;
    KernelShape m_KernelShape;
    int32_t m_DSPStorage = 1048576, m_NumPMTs = 1;
    int32_t m_SampleCalls = 0, m_StandardCount = 0, m_UnknownCount = 0, m_LifetimeCalls = 0;
    std::map<int64_t, SampleEntry> m_Samples;
    std::map<int64_t, LifetimeEntry> m_Lifetimes;
    std::map<int64_t, FinalLifetimeEntry> m_Finals;
    std::map<int64_t, PolSampleEntry> m_PolSamples;
    std::map<int64_t, PolLifetimeEntry> m_PolLifetimes;
    double m_StdValue = 0, m_StdError = -1.0;
    int32_t m_StdErrorMet = 0, m_PolarizerPosition = 1001;
    double m_PolGFactor = -1.0;
    int32_t m_PolarizationFormat = -1;
    double m_SystemGain = 1.0, m_SystemOffset = 0;
};

}  // namespace QVCOMMONOBJECTSLib
