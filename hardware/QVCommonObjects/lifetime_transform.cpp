// Demodulation of the cross-correlation signal: frames averaged over their
// accumulations, then one DC level and N complex amplitudes per frame, by
// the direct transform of the N harmonics or by one FFT of the record; and
// the scatter of the demodulated values over the frames.

#include <cmath>
#include <numbers>

#include "hardware/QVCommonObjects/fft.h"
#include "hardware/QVCommonObjects/lifetime_analysis.h"
#include "hardware/QVCommonObjects/lifetime_math.h"

namespace QVCOMMONOBJECTSLib {

namespace {

using Complex = std::complex<double>;
using namespace lifetime_math;

}  // namespace

std::optional<CQVAnalysisObject::Frames> CQVAnalysisObject::frameCounts(size_t sampleCount) const {
    if (m_FrameSize < 1 || m_NumFreq < 1) return std::nullopt;
    Frames counts;
    std::optional<int32_t> frames, accumulations = 1;
    if (m_AccumType < 2) {
        // A sample rate or integration time of 0 (the defaults) makes F
        // infinite or not a number: no frame count then.
        const double f = m_DataPoints / (m_SampleRate * m_IntegTime);
        frames = WholeInt32(Nearest(f));
        accumulations = WholeInt32(Nearest(m_DataPoints / (m_FrameSize * f)));
    } else {
        frames = WholeInt32(Nearest(m_DataPoints / m_FrameSize));
    }
    if (!frames || !accumulations) return std::nullopt;
    counts.frames = *frames;
    counts.accumulations = *accumulations;
    if (counts.frames < 1 || counts.accumulations < 1) return std::nullopt;
    const double needed = static_cast<double>(counts.frames) * counts.accumulations * m_FrameSize;
    if (needed > static_cast<double>(sampleCount)) return std::nullopt;
    return counts;
}

// Accumulation h of frame b is stored frame (h - 1) x frames + b: the record
// holds all frames of one accumulation after the other.
std::vector<double> CQVAnalysisObject::averagedFrames(std::span<const double> samples,
                                                      const Frames& counts) const {
    const size_t frameSize = static_cast<size_t>(m_FrameSize);
    std::vector<double> averaged(static_cast<size_t>(counts.frames) * frameSize, 0.0);
    for (int32_t h = 0; h < counts.accumulations; ++h) {
        const double* block = samples.data() + static_cast<size_t>(h) * averaged.size();
        for (size_t i = 0; i < averaged.size(); ++i) averaged[i] += block[i];
    }
    if (counts.accumulations > 1)
        for (double& x : averaged) x /= counts.accumulations;
    return averaged;
}

const std::vector<std::complex<double>>& CQVAnalysisObject::harmonicKernel() {
    const size_t n = static_cast<size_t>(m_NumFreq), frameSize = static_cast<size_t>(m_FrameSize);
    const KernelShape shape{frameSize, n, OverSamplingRate, FreqOrder};
    if (shape == m_KernelShape && !m_Kernel.empty()) return m_Kernel;
    // e^(i w e h) for the harmonic h of each frequency, w the phase step per
    // sample of the cross-correlation increment.
    const double w = -2.0 * std::numbers::pi / (2.0 * OverSamplingRate * m_NumFreq);
    m_Kernel.resize(frameSize * n);
    for (size_t f = 0; f < n; ++f) {
        const double harmonic = FreqOrder == 0 ? static_cast<double>(f + n + 1) : 2.0 * n - f;
        for (size_t e = 0; e < frameSize; ++e) {
            const double angle = std::fmod(w * harmonic * static_cast<double>(e), 2 * std::numbers::pi);
            m_Kernel[e * n + f] = {std::cos(angle), std::sin(angle)};
        }
    }
    m_KernelShape = shape;
    return m_Kernel;
}

HRESULT CQVAnalysisObject::CalculateCZTransform(std::span<const double> samples, int32_t sampleIndex) {
    if (sampleIndex < 0 || sampleIndex > 4) return E_INVALIDARG;
    const std::optional<Frames> counts = frameCounts(samples.size());
    if (!counts) return E_INVALIDARG;
    const size_t n = static_cast<size_t>(m_NumFreq), frameSize = static_cast<size_t>(m_FrameSize);
    const size_t frames = static_cast<size_t>(counts->frames);
    // A single accumulation is read in place.
    std::vector<double> averaged;
    if (counts->accumulations > 1) averaged = averagedFrames(samples, *counts);
    const double* d = counts->accumulations > 1 ? averaged.data() : samples.data();
    const std::vector<Complex>& kernel = harmonicKernel();
    std::vector<Complex>& table = m_Harmonics[sampleIndex];
    table.assign((n + 1) * frames, Complex());
    std::vector<Complex> sums(n);
    for (size_t b = 0; b < frames; ++b) {
        const double* frame = d + b * frameSize;
        double dc = 0;
        std::fill(sums.begin(), sums.end(), Complex());
        for (size_t e = 0; e < frameSize; ++e) {
            dc += frame[e];
            const Complex* row = kernel.data() + e * n;
            for (size_t f = 0; f < n; ++f) sums[f] += row[f] * frame[e];
        }
        table[(n + 1) * b] = dc / static_cast<double>(frameSize);
        for (size_t f = 0; f < n; ++f) table[(n + 1) * b + f + 1] = sums[f] / static_cast<double>(frameSize);
    }
    m_FrameCount = counts->frames;
    return S_OK;
}

HRESULT CQVAnalysisObject::CalculateFFT(std::span<const double> samples, int32_t sampleIndex) {
    if (sampleIndex < 0 || sampleIndex > 4) return E_INVALIDARG;
    const std::optional<Frames> counts = frameCounts(samples.size());
    if (!counts) return E_INVALIDARG;
    const std::vector<double> d = averagedFrames(samples, *counts);
    const size_t n = static_cast<size_t>(m_NumFreq), frames = static_cast<size_t>(counts->frames);
    if ((n + 1) * frames > d.size()) return E_INVALIDARG;
    std::vector<Complex> record(d.begin(), d.end());
    CQVFourierTransform(record.size()).Forward(record.data());
    const double length = static_cast<double>(record.size());
    std::vector<Complex>& table = m_Harmonics[sampleIndex];
    table.assign((n + 1) * frames, Complex());
    // Harmonic k of frame b is bin (N + 1) b + k of the record's transform.
    for (size_t j = 0; j < table.size(); ++j)
        table[j] = j % (n + 1) == 0 ? Complex(record[j].real() / length, 0.0) : record[j] * (2.0 / length);
    m_FrameCount = counts->frames;
    return S_OK;
}

bool CQVAnalysisObject::tableReady(int32_t sampleIndex) const {
    if (sampleIndex < 0 || sampleIndex > 4 || m_FrameCount < 1 || m_NumFreq < 1) return false;
    return m_Harmonics[sampleIndex].size() >=
           static_cast<size_t>(m_NumFreq + 1) * static_cast<size_t>(m_FrameCount);
}

HRESULT CQVAnalysisObject::CalculateZRWDisplayData(int32_t sampleIndex, LifetimeTable* table) const {
    if (!table) return E_POINTER;
    // A DC offset of 0 leaves row 0 not finite; the harmonic rows do not use it.
    const double c = dcOffset(sampleIndex);
    if (!tableReady(sampleIndex)) return E_INVALIDARG;
    const auto& x = m_Harmonics[sampleIndex];
    const size_t n = static_cast<size_t>(m_NumFreq), rows = n + 1;
    const size_t frames = static_cast<size_t>(m_FrameCount);
    LifetimeTable out(5 * rows, 0.0);
    auto at = [&](size_t column, size_t row) -> double& { return out[column * rows + row]; };
    std::vector<double> level(frames), magnitude(frames), phase(frames);
    for (size_t b = 0; b < frames; ++b) level[b] = x[(n + 1) * b].real();
    at(1, 0) = 2 * meanOf(level) / c + c;
    at(2, 0) = 2 * deviationOf(level) / c;
    for (size_t k = 1; k <= n; ++k) {
        for (size_t b = 0; b < frames; ++b) {
            const Complex v = x[(n + 1) * b + k];
            magnitude[b] = std::abs(v);
            phase[b] = std::atan(v.imag() / v.real()) * kDegrees;
        }
        at(0, k) = static_cast<double>(k) * m_CrossCorrInc + m_CrossCorrFreqStart;
        at(1, k) = 2 * meanOf(magnitude);
        at(2, k) = 2 * deviationOf(magnitude);
        at(3, k) = meanOf(phase);
        at(4, k) = deviationOf(phase);
    }
    *table = std::move(out);
    return S_OK;
}

HRESULT CQVAnalysisObject::CalculateStdDevs(LifetimeTable* table) const {
    if (!table) return E_POINTER;
    if (!tableReady(0) || !tableReady(1)) return E_INVALIDARG;
    const auto& unknown = m_Harmonics[0];
    const auto& standard = m_Harmonics[1];
    const size_t n = static_cast<size_t>(m_NumFreq), frames = static_cast<size_t>(m_FrameCount);
    LifetimeTable out(2 * n, 0.0);
    std::vector<double> amplitude(frames), phase(frames);
    auto fold = [](double angle) { return std::asin(std::sin(angle)); };
    for (size_t k = 1; k <= n; ++k) {
        for (size_t b = 0; b < frames; ++b) {
            const Complex u = unknown[(n + 1) * b + k], s = standard[(n + 1) * b + k];
            amplitude[b] = std::abs(u - s);
            phase[b] = fold(std::arg(u)) - fold(std::arg(s));
        }
        out[k - 1] = deviationOf(amplitude);
        out[n + k - 1] = deviationOf(phase) * kDegrees;
    }
    *table = std::move(out);
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
