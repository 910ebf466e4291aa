// Phase and modulation of each sample, the unknown's phase shift,
// demodulation and lifetimes against a standard of known lifetime, and the
// averages over repeated pairings.

#include <cmath>
#include <map>
#include <numbers>

#include "hardware/QVCommonObjects/lifetime_analysis.h"
#include "hardware/QVCommonObjects/lifetime_math.h"

namespace QVCOMMONOBJECTSLib {

namespace {

using namespace lifetime_math;

// Inverts m = 1 / sqrt(1 + (tau / d)^2), with d as 1 / omega in nanoseconds: m = 0.6 and d = 3
// give a root of 1.333 and a lifetime of 4 ns. Beyond 1 the root would be of a negative number, so
// -1 marks no lifetime.
double modulationLifetime(double m, double d) {
    if (m == 0) return 0;
    if (std::fabs(m) > 1) return -1;
    return std::sqrt(1 / (m * m) - 1) * d;
}

}  // namespace

// Averages harmonic k over the frames. Values lie in blocks of m_NumFreq + 1, so with three
// frequencies harmonic 2 is read at 2, 6, 10 and so on. The indexing relies on callers having
// passed tableReady and keeping k within 1 to m_NumFreq.
CQVAnalysisObject::Level CQVAnalysisObject::levelAndModulation(int32_t sampleIndex, int32_t k) const {
    const auto& x = m_Harmonics[sampleIndex];
    const size_t n = static_cast<size_t>(m_NumFreq);
    Level out{};
    double amplitude = 0, angleSum = 0;
    for (size_t b = 0; b < static_cast<size_t>(m_FrameCount); ++b) {
        const std::complex<double> v = x[(n + 1) * b + static_cast<size_t>(k)];
        const PolarValue polar = ToPolar(v.real(), v.imag());
        out.angles.push_back(polar.angle);
        angleSum += polar.angle;
        amplitude += 2 * polar.magnitude;
    }
    const double a = amplitude / m_FrameCount;
    out.meanAngle = angleSum / m_FrameCount;
    const double dc = x[0].real(), o = dcOffset(sampleIndex);
    // A system gain of 0 skips the gain correction. With dc 5, system offset 1, gain 2 and sample
    // offset 0.5 the level is 2.5.
    out.level = m_SystemGain != 0 ? std::fabs((dc - m_SystemOffset) / m_SystemGain + o)
                                  : std::fabs(dc - m_SystemOffset + o);
    out.modulation = out.level != 0 && m_SystemGain != 0 ? a / m_SystemGain / out.level : a;
    out.ac = m_SystemGain != 0 ? a / m_SystemGain : a;
    return out;
}

// Returns the sum over the frames in radians, so callers still divide by m_FrameCount. Each angle
// is unwrapped before it is added, because a mean of angles from both sides of a wrap would lie
// far from either.
double CQVAnalysisObject::summedPhase(const Level& level, std::optional<double> reference) {
    double phase = 0;
    for (double angle : level.angles) phase += reference ? UnwrapPhase(*reference, angle) : angle;
    return phase;
}

HRESULT CQVAnalysisObject::CalculateSampleParameters(int32_t sampleIndex) {
    if (!tableReady(sampleIndex)) return E_INVALIDARG;
    ++m_SampleCalls;
    // Standards and unknowns are numbered apart: standard, unknown, standard get 1, 1, 2.
    // CalculateLTParameters picks its pair by these numbers.
    const int32_t number = isStandard(sampleIndex) ? ++m_StandardCount : ++m_UnknownCount;
    int32_t valid = 0;
    for (int32_t k = 1; k <= m_NumFreq; ++k) {
        double f = 0;
        if (!validFrequency(k, &f)) continue;
        ++valid;
        const Level level = levelAndModulation(sampleIndex, k);
        // Later samples unwrap toward the same channel's entry of an earlier call.
        const std::optional<double> reference =
            number > 1
                ? earlierPhase(m_Samples, k,
                               [&](const SampleEntry& entry) {
                                   // The frequency must match exactly, so a channel moved to
                                   // another frequency since the earlier call is not unwrapped
                                   // toward its old phase.
                                   return entry.sampleIndex == sampleIndex && entry.frequency == f;
                               })
                : std::nullopt;
        const double phase = summedPhase(level, reference);
        m_Samples[storeKey(m_SampleCalls, k)] = {f, phase / m_FrameCount, level.modulation, number,
                                                 sampleIndex};
    }
    m_ValidFreqCount = valid;
    return S_OK;
}

// Reports a sample without touching the store or the counters. The phase is the plain mean angle
// in degrees, with no unwrapping toward earlier samples.
HRESULT CQVAnalysisObject::CalculateSampleDataObject(int32_t sampleIndex, LifetimeTable* table) const {
    if (!table) return E_POINTER;
    if (!tableReady(sampleIndex)) return E_INVALIDARG;
    constexpr size_t columns = 7;
    LifetimeTable out(columns * static_cast<size_t>(m_NumFreq), 0.0);
    size_t row = 0;
    for (int32_t k = 1; k <= m_NumFreq; ++k) {
        const double f = channelFrequency(k);
        if (f == 0) continue;
        const Level level = levelAndModulation(sampleIndex, k);
        const double values[columns] = {static_cast<double>(sampleIndex), f, level.meanAngle * kDegrees,
                                        level.modulation, level.ac, level.level, dcOffset(sampleIndex)};
        // The row index moves on just for channels with a frequency, so rows are packed: with
        // channel 2 of 3 at zero, rows 0 and 1 are filled and row 2 stays zero.
        std::copy(values, values + columns, out.begin() + static_cast<ptrdiff_t>(row++ * columns));
    }
    *table = std::move(out);
    return S_OK;
}

// Takes the instrument's phase and modulation from the standard, whose lifetime m_StdValue is
// known, and removes them from the unknown. Samples must have been stored by
// CalculateSampleParameters first; a frequency without a pair is passed over and the result is
// still S_OK.
HRESULT CQVAnalysisObject::CalculateLTParameters(int32_t stdSampleNum, int32_t unkSampleNum) {
    const int32_t t = ++m_LifetimeCalls;
    // The last standard and unknown of the numbers asked for at each
    // frequency, in one walk of the store (a kinetic series makes it long).
    struct Pair {
        const SampleEntry* standard = nullptr;
        const SampleEntry* unknown = nullptr;
    };
    std::map<double, Pair> latest;
    for (const auto& [key, entry] : m_Samples) {
        // A NaN key would also break the ordering that std::map depends on.
        if (std::isnan(entry.frequency)) continue;  // matches no frequency
        if (entry.sampleNumber == stdSampleNum && isStandard(entry.sampleIndex))
            latest[entry.frequency].standard = &entry;
        if (entry.sampleNumber == unkSampleNum && !isStandard(entry.sampleIndex))
            latest[entry.frequency].unknown = &entry;
    }
    for (int32_t k = 1; k <= m_NumFreq; ++k) {
        double f = 0;
        if (!validFrequency(k, &f) || std::isnan(f)) continue;
        const auto found = latest.find(f);
        // A frequency without both samples gets no entry.
        if (found == latest.end() || !found->second.standard || !found->second.unknown) continue;
        const SampleEntry* standard = found->second.standard;
        const SampleEntry* unknown = found->second.unknown;
        const double d = inverseOmega(f);
        const double standardPhase = std::atan(m_StdValue / d);
        // What the standard shows beyond its theoretical phase belongs to the instrument. If the
        // standard reads 60 degrees and theory says 45, the instrument adds 15; an unknown at 75
        // then has phi = 60 degrees, and with d = 2 a lifetime of 3.46 ns.
        const double instrument = UnwrapPhase(unknown->phase, standard->phase - standardPhase);
        double phi = unknown->phase - instrument;
        if (t > 1) {
            // Stored lifetime phases are in degrees while phi is in radians, hence the conversion
            // before unwrapping.
            const auto earlier = m_Lifetimes.find(keyAt(int64_t{t} - 2, k));
            if (earlier != m_Lifetimes.end() && earlier->second.frequency == f)
                phi = UnwrapPhase(earlier->second.phase * kRadians, phi);
        }
        const double standardModulation = std::sqrt(1 / (1 + m_StdValue * m_StdValue / (d * d)));
        // The instrument's modulation factor. For m_StdValue / d = 0.75 theory gives 0.8; a
        // standard measured at 0.4 makes the ratio 0.5, so an unknown at 0.3 is corrected to 0.6.
        const double ratio = standard->modulation / standardModulation;
        const double m = ratio != 0 ? unknown->modulation / ratio : 0;
        m_Lifetimes[storeKey(t, k)] = {f, std::fabs(phi) * kDegrees, std::fabs(std::tan(phi)) * d, m,
                                       modulationLifetime(m, d)};
    }
    return S_OK;
}

// Averages the stored lifetime entries by frequency. The results go into m_Finals and
// m_StdErrorMet even when table is null; a given table is filled column by column, sorted by
// frequency.
void CQVAnalysisObject::CalculateFinalLTParameters(LifetimeTable* table) {
    constexpr size_t columns = 9;
    const size_t rows = static_cast<size_t>(std::max(m_NumFreq, 0));
    m_StdErrorMet = 1;
    // Read before the loop adds to m_Finals, so the rows of this call share one group number.
    const int32_t existing = static_cast<int32_t>(m_Finals.size());
    std::vector<double> filled;
    // The phases and modulations of each frequency, in store order, in one
    // walk of the store.
    struct Series {
        std::vector<double> phases, modulations;
    };
    std::map<double, Series> byFrequency;
    for (const auto& [key, entry] : m_Lifetimes) {
        if (std::isnan(entry.frequency)) continue;  // matches no frequency
        Series& series = byFrequency[entry.frequency];
        series.phases.push_back(entry.phase);
        series.modulations.push_back(entry.modulation);
    }
    const Series none;
    int32_t v = 0;
    for (int32_t k = 1; k <= m_NumFreq; ++k) {
        double f = 0;
        if (!validFrequency(k, &f)) continue;
        ++v;
        // A NaN compares as neither less nor greater, so find would wrongly return the first
        // series.
        const auto found = std::isnan(f) ? byFrequency.end() : byFrequency.find(f);
        const Series& series = found != byFrequency.end() ? found->second : none;
        const std::vector<double>& phases = series.phases;
        const std::vector<double>& modulations = series.modulations;
        const double b = static_cast<double>(phases.size());
        const double d = inverseOmega(f);
        const double p = meanOf(phases), m = meanOf(modulations);
        const double tauP = std::fabs(std::tan(p * kRadians) * d);
        const double tauM = m > 1 || m == 0 ? -1 : std::sqrt(1 / (m * m) - 1) * d;
        // deviationOf divides by n - 1 and needs at least two values; phases must number three
        // before they count as having a spread.
        const double sP = phases.size() >= 3 ? deviationOf(phases) : 0;
        const double sM = modulations.size() >= 2 ? deviationOf(modulations) : 0;
        // Half the distance between the lifetimes at one deviation above and below the mean phase:
        // 45 ± 5 degrees with d = 2 gives about 0.35 ns.
        const double pError =
            std::fabs((std::tan((p + sP) * kRadians) * d - std::tan((p - sP) * kRadians) * d) / 2);
        const double g = m + sM, h = m - sM;
        const double mError = g > 1 || h > 1 || g == 0 || h == 0
                                  ? -1
                                  : std::fabs((std::sqrt(1 / (g * g) - 1) * d - std::sqrt(1 / (h * h) - 1) * d) / 2);
        // Compares the standard error, spread over sqrt(b), with the limit: a spread of 0.4 over 4
        // entries counts as 0.2. A negative limit turns the test off, and a frequency without
        // entries fails it.
        if (m_StdError >= 0 && (b < 1 || sP / std::sqrt(b) > m_StdError || sM / std::sqrt(b) > m_StdError))
            m_StdErrorMet = 0;
        FinalLifetimeEntry entry{{f, std::fabs(p), sP, m, sM, tauP, pError, tauM, mError}};
        filled.insert(filled.end(), entry.values, entry.values + columns);
        m_Finals[keyAt(existing, v)] = entry;
    }
    const size_t filledRows = filled.size() / columns;
    SortRowsByFirstColumn(filled, filledRows, columns);
    if (!table) return;
    LifetimeTable out(columns * rows, 0.0);
    // Turns the sorted rows into columns: with 4 rows, column 2 of row 1 lands at index 9. Rows
    // beyond the filled ones stay zero.
    for (size_t r = 0; r < filledRows && r < rows; ++r)
        for (size_t c = 0; c < columns; ++c) out[c * rows + r] = filled[r * columns + c];
    *table = std::move(out);
}

void CQVAnalysisObject::GetFinalLTKineticsData(LifetimeTable* table) const {
    if (!table) return;
    LifetimeTable out;
    for (const auto& [key, e] : m_Lifetimes)
        out.insert(out.end(), {e.frequency, e.phase, e.modulation, e.phaseLifetime, e.modulationLifetime});
    SortRowsWithinGroups(out, out.size() / 5, 5);
    *table = std::move(out);
}

// Returns the averages that CalculateFinalLTParameters has gathered over its calls, nine values to
// a row in the order it stored them. Entries with frequency 0 are left out.
void CQVAnalysisObject::GetFinalLTAvgKineticsData(LifetimeTable* table) const {
    if (!table) return;
    LifetimeTable out;
    for (const auto& [key, e] : m_Finals)
        if (e.values[0] != 0) out.insert(out.end(), e.values, e.values + 9);
    SortRowsWithinGroups(out, out.size() / 9, 9);
    *table = std::move(out);
}

}  // namespace QVCOMMONOBJECTSLib
