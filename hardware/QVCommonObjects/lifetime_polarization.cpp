// Polarized measurements: each acquisition's phase, modulation, level and
// AC amplitude by polarizer position; from VV/VH pairs the differential
// phase, the polarized modulation ratio and the anisotropy, and against a
// magic-angle standard the lifetimes.

#include <cmath>
#include <numbers>

#include "hardware/QVCommonObjects/lifetime_analysis.h"
#include "hardware/QVCommonObjects/lifetime_math.h"

namespace QVCOMMONOBJECTSLib {

namespace {

using namespace lifetime_math;
// These codes arrive as polPosition and are stored with each entry, so the pairing below depends
// on callers passing exactly these values.
constexpr int32_t kVH = 1022, kVV = 1023, kHH = 1024, kHV = 1025, kMA = 1026;

// Gives 0 when there are fewer values than the caller's minimum, and for fewer than two whatever
// the minimum, which keeps the n - 1 divisor above zero.
double spreadOf(const std::vector<double>& v, size_t least) {
    if (v.size() < least || v.size() < 2) return 0;
    return deviationOf(v);
}

bool isStandardIndex(int32_t sampleIndex) {
    return sampleIndex == 1 || sampleIndex == 3;
}

}  // namespace

// Stores one polarized acquisition, an entry per valid frequency, for CalculateLTPolParameters to
// pair up later. Phases are kept in radians, averaged over the frames.
HRESULT CQVAnalysisObject::CalculateSamplePolParameters(int32_t sampleIndex, int32_t polPosition,
                                                        int32_t sampleNumber, int32_t iKinetics) {
    if (!tableReady(sampleIndex)) return E_INVALIDARG;
    ++m_SampleCalls;
    // Here the polarizer position drives the counters, not the sample index. VV and VH count
    // separately and other positions borrow the VV count, so VV, VH, VV, MA are numbered 1, 1, 2,
    // 2.
    if (polPosition == kVV) ++m_StandardCount;
    if (polPosition == kVH) ++m_UnknownCount;
    int32_t number = polPosition == kVH ? m_UnknownCount : m_StandardCount;
    // In a kinetic run the caller's number replaces the counted one, though the counters above
    // have already moved on.
    if (iKinetics == 1) number = sampleNumber;
    int32_t valid = 0;
    for (int32_t k = 1; k <= m_NumFreq; ++k) {
        double f = 0;
        if (!validFrequency(k, &f)) continue;
        ++valid;
        const Level level = levelAndModulation(sampleIndex, k);
        const std::optional<double> reference =
            number != 1 ? earlierPhase(m_PolSamples, k,
                                       [&](const PolSampleEntry& entry) {
                                           // The position has to match as well, since unwrapping
                                           // VH toward a VV phase would mix the two signals whose
                                           // difference is wanted.
                                           return entry.sampleIndex == sampleIndex &&
                                                  entry.frequency == f &&
                                                  entry.polarizerPosition == polPosition;
                                       })
                        : std::nullopt;
        const double phase = summedPhase(level, reference);
        // Level and AC amplitude are stored too: the G factor and the anisotropy need the levels,
        // the modulation ratios need the AC amplitudes.
        m_PolSamples[storeKey(m_SampleCalls, k)] = {f,      phase / m_FrameCount, level.modulation,
                                                    number, sampleIndex,          polPosition,
                                                    level.level, level.ac};
    }
    m_ValidFreqCount = valid;
    return S_OK;
}

// Builds a row-major table of eight columns and stores nothing. Channels at frequency 0 take no
// row, so the filled rows come first and the rest stay zero.
HRESULT CQVAnalysisObject::CalculateSamplePolDataObject(int32_t sampleIndex, int32_t polPosition,
                                                        LifetimeTable* table) const {
    if (!table) return E_POINTER;
    if (!tableReady(sampleIndex)) return E_INVALIDARG;
    constexpr size_t columns = 8;
    LifetimeTable out(columns * static_cast<size_t>(m_NumFreq), 0.0);
    const int32_t number = isStandardIndex(sampleIndex) ? m_StandardCount : m_UnknownCount;
    size_t row = 0;
    for (int32_t k = 1; k <= m_NumFreq; ++k) {
        const double f = channelFrequency(k);
        if (f == 0) continue;
        const Level level = levelAndModulation(sampleIndex, k);
        const std::optional<double> reference =
            number != 1
                ? earlierPhase(m_Samples, k,
                               [&](const SampleEntry& entry) {
                                   return entry.sampleIndex == sampleIndex && entry.frequency == f;
                               })
                : std::nullopt;
        const double phase = summedPhase(level, reference);
        const double values[columns] = {static_cast<double>(sampleIndex), static_cast<double>(polPosition),
                                        f, phase / m_FrameCount * kDegrees, level.modulation, level.ac,
                                        level.level, dcOffset(sampleIndex)};
        std::copy(values, values + columns, out.begin() + static_cast<ptrdiff_t>(row++ * columns));
    }
    *table = std::move(out);
    return S_OK;
}

// Combines stored acquisitions into one polarized entry per frequency. It works frequency by
// frequency, so an early return leaves the entries of the frequencies before it in the store, and
// the call has been counted either way.
HRESULT CQVAnalysisObject::CalculateLTPolParameters(int32_t stdSampleNum, int32_t unkSampleNum,
                                                    int32_t isKinetics) {
    const bool kinetic = isKinetics == 1;
    // An own pair takes both VV and VH from unkSampleNum. Otherwise VV comes from stdSampleNum and
    // VH from unkSampleNum, which fits the separate counting of the two positions. A negative
    // stdSampleNum outside a kinetic run asks for an own pair that is not searched for, so it ends
    // in E_FAIL at the first valid frequency.
    const bool ownPair = kinetic || stdSampleNum < 1;
    const bool ownSought = kinetic || stdSampleNum == 0;
    // Modes 1 and 3 do without the magic-angle standard and so produce no lifetimes.
    const bool magicSought = isKinetics != 1 && isKinetics != 3;
    const int32_t t = ++m_LifetimeCalls;
    for (int32_t k = 1; k <= m_NumFreq; ++k) {
        double f = 0;
        if (!validFrequency(k, &f)) continue;
        // Asked at each frequency: a G factor measured at an earlier one
        // serves this one, which then needs no horizontal pair.
        const bool horizontalSought = m_PolGFactor == 0 || m_PolarizationFormat == 1;
        const PolSampleEntry *sVV = nullptr, *sVH = nullptr, *uVV = nullptr, *uVH = nullptr,
                             *ma = nullptr, *sHH = nullptr, *sHV = nullptr, *gHH = nullptr,
                             *gHV = nullptr, *u = nullptr;
        // Later entries overwrite earlier ones, so each pointer ends at the last match in store
        // order. The pointers stay valid because m_PolSamples is not changed in this function.
        for (const auto& [key, e] : m_PolSamples) {
            if (e.frequency != f) continue;
            const int32_t pos = e.polarizerPosition, num = e.sampleNumber;
            if (num == stdSampleNum && pos == kVV) sVV = &e;
            if (num == unkSampleNum && pos == kVH) sVH = &e;
            if (ownSought && num == unkSampleNum && pos == kVV) uVV = &e;
            if (ownSought && num == unkSampleNum && pos == kVH) uVH = &e;
            if (magicSought && num == stdSampleNum && pos == kMA && isStandardIndex(e.sampleIndex)) ma = &e;
            if (horizontalSought && num == stdSampleNum && pos == kHH) sHH = &e;
            if (horizontalSought && num == stdSampleNum && pos == kHV) sHV = &e;
            // Own pairs share the horizontal pair numbered 1, whatever sample number is being
            // worked on.
            if (horizontalSought && ownSought && num == 1 && pos == kHH) gHH = &e;
            if (horizontalSought && ownSought && num == 1 && pos == kHV) gHV = &e;
            // The position is not tested here, so the last stored acquisition of the unknown with
            // this number is the one set against the magic-angle standard.
            if (num == unkSampleNum && !isStandardIndex(e.sampleIndex)) u = &e;
        }
        if (!kinetic && stdSampleNum > 0 && (!sVV || !sVH)) return E_FAIL;
        if (magicSought && stdSampleNum > 0 && !ma) return E_FAIL;
        int64_t key = storeKey(t, k);
        if (kinetic) {
            // In a kinetic run an incomplete pair is not an error: the call ends with S_OK and
            // stores nothing for this frequency.
            if (!uVV || !uVH || (horizontalSought && (!gHH || !gHV))) return S_OK;
            // Keyed by sample number instead of by call, so repeating a kinetic sample replaces
            // its entry and does not add a second one to the averages.
            key = keyAt(int64_t{unkSampleNum} - 1, k);
        }
        if (isKinetics == 3 && ((!uVV && !sVV) || (!uVH && !sVH) ||
                                (horizontalSought && ((!gHH && !sHH) || (!gHV && !sHV)))))
            return E_FAIL;
        if (ownPair && (!uVV || !uVH)) return E_FAIL;
        const PolSampleEntry* vv = ownPair ? uVV : sVV;
        const PolSampleEntry* vh = ownPair ? uVH : sVH;
        if (!vv || !vh) return E_FAIL;

        // The horizontal-excitation correction.
        double gPhase = 0, gAc = 1;
        // The correction uses one complete horizontal pair, the standard's if it has both halves.
        // Without a pair, a phase of 0 and a ratio of 1 leave the values below unchanged.
        if (m_PolarizationFormat == 1) {
            const PolSampleEntry* hh = sHH && sHV ? sHH : gHH;
            const PolSampleEntry* hv = sHH && sHV ? sHV : gHV;
            if (hh && hv) {
                gPhase = hh->phase - hv->phase;
                gAc = hv->ac != 0 ? hh->ac / hv->ac : 1;
            }
        }
        const double d = inverseOmega(f);
        const double standardPhase = std::atan(m_StdValue / d);
        PolLifetimeEntry entry;
        entry.frequency = f;
        entry.differentialPhase = std::fabs(vh->phase - vv->phase - gPhase) * kDegrees;
        if (vv->ac != 0 && gAc != 0) entry.modulationRatio = (vh->ac / vv->ac) / gAc;
        // The G factor is the HV level over the HH level, so 80 against 100 gives 0.8. It is
        // measured while still 0 and then kept for later frequencies and calls. If both pairs
        // exist, the one numbered 1 is applied last and wins.
        if (m_PolGFactor == 0) {
            if (sHH && sHV && sHH->level != 0) m_PolGFactor = sHV->level / sHH->level;
            if (ownSought && gHH && gHV && gHH->level != 0) m_PolGFactor = gHV->level / gHH->level;
        }
        // Has to follow the measurement above, because it overrides whatever was found there. The
        // horizontal correction of this format is already in gPhase and gAc.
        if (!kinetic && m_PolarizationFormat == 1) m_PolGFactor = 1.0;
        if (m_PolGFactor <= 0)
            entry.correctedAcRatio = 1.0;
        else if (vv->level != 0 && vv->ac != 0)
            entry.correctedAcRatio = (vh->ac / vv->ac) / m_PolGFactor;
        if (!kinetic) {
            // r is the VV level over the VH level, divided by the G factor. Levels of 240 and 100
            // with a factor of 0.8 give r = 3 and an anisotropy of 2 / 5 = 0.4. Where no ratio can
            // be formed r stays 1, which makes the anisotropy 0.
            double r = 1.0;
            if (sVV && sVH) {
                if (sVH->level != 0 && m_PolGFactor != 0) r = (sVV->level / sVH->level) / m_PolGFactor;
            } else if (uVV && uVH && uVH->level != 0 && m_PolGFactor != 0) {
                r = (uVV->level / uVH->level) / m_PolGFactor;
            }
            entry.anisotropy = (r - 1) / (r + 2);
            // The same correction against a standard as in CalculateLTParameters, with the
            // magic-angle entry as the standard. The phase is stored with its sign here;
            // CalculateFinalLTADParameters takes the absolute value after averaging.
            if (ma && u) {
                const double instrument = UnwrapPhase(u->phase, ma->phase - standardPhase);
                double phi = u->phase - instrument;
                if (t > 1) {
                    const auto earlier = m_PolLifetimes.find(keyAt(int64_t{t} - 2, k));
                    if (earlier != m_PolLifetimes.end() && earlier->second.frequency == f)
                        phi = UnwrapPhase(earlier->second.phase * kRadians, phi);
                }
                entry.phase = phi * kDegrees;
                entry.phaseLifetime = std::fabs(std::tan(phi)) * d;
                const double standardModulation = std::sqrt(1 / (1 + m_StdValue * m_StdValue / (d * d)));
                const double ratio = ma->modulation / standardModulation;
                entry.modulation = ratio != 0 ? u->modulation / ratio : 0;
                const double m = entry.modulation;
                entry.modulationLifetime = m == 0 ? 0 : std::fabs(m) > 1 ? -1 : std::sqrt(1 / (m * m) - 1) * d;
            }
        }
        m_PolLifetimes[key] = entry;
    }
    return S_OK;
}

// Averages the polarized entries by frequency and reports means, spreads, lifetimes and their
// errors. Nothing is kept but m_StdErrorMet, which is set even when table is null. With no entries
// at all it fails before touching the flag.
HRESULT CQVAnalysisObject::CalculateFinalLTADParameters(LifetimeTable* table) {
    if (m_PolLifetimes.empty()) return E_FAIL;
    constexpr size_t columns = 17;
    const size_t rows = static_cast<size_t>(std::max(m_NumFreq, 0));
    m_StdErrorMet = 1;
    std::vector<double> filled;
    for (int32_t k = 1; k <= m_NumFreq; ++k) {
        double f = 0;
        if (!validFrequency(k, &f)) continue;
        std::vector<double> diff, phase, magicPhase, mod, ratio, corrected, aniso;
        for (const auto& [key, e] : m_PolLifetimes) {
            if (e.frequency != f) continue;
            diff.push_back(e.differentialPhase);
            phase.push_back(e.phase);
            // Entries without magic-angle data carry phase 0: no part of the spread.
            if (e.phase != 0) magicPhase.push_back(e.phase);
            mod.push_back(e.modulation);
            ratio.push_back(e.modulationRatio);
            corrected.push_back(e.correctedAcRatio);
            aniso.push_back(e.anisotropy);
        }
        const double b = static_cast<double>(diff.size()), d = inverseOmega(f);
        const double dm = meanOf(diff), pm = meanOf(phase), mm = meanOf(mod), lm = meanOf(ratio),
                     cm = meanOf(corrected), rm = meanOf(aniso);
        // A mean phase of exactly 0 is read as no magic-angle data and gives lifetime 0.
        const double tauP = pm == 0 ? 0 : std::fabs(std::tan(pm * kRadians) * d);
        const double tauM = std::fabs(mm) > 1 || mm == 0 ? -1 : std::sqrt(1 / (mm * mm) - 1) * d;
        const double sD = spreadOf(diff, 3), sP = spreadOf(magicPhase, 3), sM = spreadOf(mod, 2),
                     sC = spreadOf(corrected, 3), sL = spreadOf(ratio, 3), sR = spreadOf(aniso, 3);
        // Half the difference between the lifetimes at one deviation either side of the mean
        // phase. If either end is exactly 0, as when there are no phases, the error is reported as
        // 0.
        const double pError = pm + sP == 0 || pm - sP == 0
                                  ? 0
                                  : std::fabs((std::tan((pm + sP) * kRadians) * d -
                                               std::tan((pm - sP) * kRadians) * d) / 2);
        const double g = mm + sM, h = mm - sM;
        // Both ends of the modulation range must give a real, finite lifetime; otherwise -1 marks
        // the error as not available.
        const double mError = std::fabs(g) > 1 || std::fabs(h) > 1 || g == 0 || h == 0
                                  ? -1
                                  : std::fabs((std::sqrt(1 / (g * g) - 1) * d - std::sqrt(1 / (h * h) - 1) * d) / 2);
        // Just the differential phase and the modulation are held against the limit. One frequency
        // over it clears the flag for the whole result, while a frequency without entries does not
        // count against it.
        if (m_StdError >= 0 && b > 0 && (sD / std::sqrt(b) > m_StdError || sM / std::sqrt(b) > m_StdError))
            m_StdErrorMet = 0;
        // The order of these values is the column order callers receive, and the frequency must
        // stay first because the rows are sorted by it.
        filled.insert(filled.end(), {f, dm, sD, std::fabs(pm), sP, mm, sM, cm, sC, lm, sL, rm, sR, tauP,
                                     pError, tauM, mError});
    }
    const size_t filledRows = filled.size() / columns;
    SortRowsByFirstColumn(filled, filledRows, columns);
    if (!table) return S_OK;
    LifetimeTable out(columns * rows, 0.0);
    // Rows become columns here, so value c of row r is found at c * rows + r, where rows is
    // m_NumFreq and not the number of filled rows.
    for (size_t r = 0; r < filledRows && r < rows; ++r)
        for (size_t c = 0; c < columns; ++c) out[c * rows + r] = filled[r * columns + c];
    *table = std::move(out);
    return S_OK;
}

// Lists the stored entries unaveraged, three values to a row, and stays row-major, unlike the
// table of CalculateFinalLTADParameters.
void CQVAnalysisObject::GetFinalLTADKineticsData(LifetimeTable* table) const {
    if (!table) return;
    LifetimeTable out;
    for (const auto& [key, e] : m_PolLifetimes)
        out.insert(out.end(), {e.frequency, e.differentialPhase, e.correctedAcRatio});
    SortRowsWithinGroups(out, out.size() / 3, 3);
    *table = std::move(out);
}

}  // namespace QVCOMMONOBJECTSLib
