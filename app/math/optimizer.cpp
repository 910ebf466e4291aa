#include "app/math/optimizer.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "app/math/diff_function.h"

CVQOptimizer::CVQOptimizer(IVQMathHost* host) : m_pHost(host), m_GPU(host) {}

CVQOptimizer::~CVQOptimizer() = default;

HRESULT CVQOptimizer::Fit(const VQFitRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_dChiSquare = 0.0;
    m_nIterations = 0;
    m_bUsedBridge = false;

    CVQDiffFunction function(m_pHost, r.x, r.y, r.count, r.list1, r.list2, r.data, r.outside1,
                             r.outside2);
    int32_t length = 0;
    double* parameters = nullptr;
    uint8_t* fixed = nullptr;
    double *lower = nullptr, *upper = nullptr;
    HRESULT hr = function.TransferParameters(r.data, r.options, &length, &parameters, &fixed,
                                             &lower, &upper, r.settings, 1);
    if (FAILED(hr)) return hr;

    IVQFunction* used =
        m_GPU.Prepare(&function, r.x, r.y, r.count, length, r.kind, r.data, r.options);
    m_bUsedBridge = used == &m_GPU;
    RunFit(used, parameters, length, fixed, lower, upper, r.stopped, r.iterationLimit);
    if (m_bUsedBridge) m_GPU.Release();

    return function.TransferParameters(r.data, r.options, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, r.settings, 0);
}

void CVQOptimizer::RunFit(IVQFunction* function, double* parameters, int32_t length,
                          const uint8_t* fixed, const double* lower, const double* upper,
                          const StopCheck& stopped, int32_t iterationLimit) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (iterationLimit == 0) iterationLimit = kDefaultIterations;
    m_pFunction = function;
    m_nIterations = 0;
    Prepare(parameters, length, fixed, lower, upper);
    int32_t small = 0;  // small changes in a row before this iteration
    double previous = 0.0;
    for (int32_t iteration = 0; m_bPrepared && iteration < iterationLimit; ++iteration) {
        if (stopped && stopped()) break;
        const double chiSquare = Iterate();
        ++m_nIterations;
        if (chiSquare == 0.0) break;
        if (std::fabs(chiSquare - previous) / chiSquare < kSmallChange) {
            if (small + 1 >= kSmallChangesInARow) break;
            ++small;
        } else {
            small = 0;
        }
        previous = chiSquare;
    }
    Reset();
}

void CVQOptimizer::Prepare(double* parameters, int32_t length, const uint8_t* fixed,
                           const double* lower, const double* upper) {
    m_bPrepared = false;
    m_nLength = length;
    m_FreeIndex.clear();
    for (int32_t k = 0; k < length; ++k)
        if (!fixed[k]) m_FreeIndex.push_back(k);
    m_nFree = static_cast<int32_t>(m_FreeIndex.size());
    if (m_nFree == 0) return;
    const size_t n = m_nFree;
    if (m_Alpha.size() < n * n) {
        m_Alpha.resize(n * n);
        m_Damped.resize(n * n);
    }
    if (m_Beta.size() < n) m_Beta.resize(n);
    if (m_Saved.size() < static_cast<size_t>(length)) m_Saved.resize(length);
    if (m_Pivots.size() < 2 * n) m_Pivots.resize(2 * n);
    if (m_Step.size() < n) {
        m_Step.resize(n);
        m_Compact.resize(n);
        m_Trial.resize(n);
    }
    if (m_Tried.size() < kMaxTrials * n) m_Tried.resize(kMaxTrials * n);
    m_nTried = 0;
    m_pFull = parameters;
    m_pFixed = fixed;
    m_pLower = lower;
    m_pUpper = upper;
    m_dLambda = -1.0;
    m_bFirst = true;
    m_dChiSquare = 0.0;
    m_dPrevious = 0.0;
    m_bPrepared = true;
}

void CVQOptimizer::Reset() {
    m_bPrepared = false;
    m_pFull = nullptr;
    m_pFixed = nullptr;
    m_pLower = nullptr;
    m_pUpper = nullptr;
    m_pFunction = nullptr;
}

double CVQOptimizer::Iterate() {
    if (!m_bPrepared) return 0.0;
    std::memcpy(m_Saved.data(), m_pFull, sizeof(double) * m_nLength);
    const bool success = MarquardtStep();
    // A chi-square that is no number (the model undefined there) is worse
    // than any.
    const bool worse = !m_bFirst && !(m_dChiSquare <= m_dPrevious) && !std::isnan(m_dPrevious);
    if (!success || worse) {
        std::memcpy(m_pFull, m_Saved.data(), sizeof(double) * m_nLength);
        if (worse) m_dChiSquare = m_dPrevious;
    }
    m_dPrevious = m_dChiSquare;
    m_bFirst = false;
    return m_dChiSquare;
}

bool CVQOptimizer::MarquardtStep() {
    const int32_t n = m_nFree;
    double* p = m_Compact.data();
    for (int32_t i = 0; i < n; ++i) p[i] = m_pFull[FullIndex(i)];
    if (m_dLambda < 0.0) {
        m_dChiSquare = ComputeChiSquare(p, true);
        m_dLambda = kFirstLambda;
    }
    std::memcpy(m_Damped.data(), m_Alpha.data(), sizeof(double) * n * n);
    std::memcpy(m_Step.data(), m_Beta.data(), sizeof(double) * n);
    for (int32_t i = 0; i < n; ++i) m_Damped[i * n + i] *= 1.0 + m_dLambda;
    if (!Solve(m_Damped.data(), m_Step.data())) return false;

    if (LineSearch(p, m_Step.data())) {
        m_dChiSquare = ComputeChiSquare(p, true);
        m_dLambda /= 2.0;
        return m_dLambda != 0.0;
    }
    if (m_dLambda >= kLambdaCeiling) {
        StepAndClamp(p, p, m_Step.data(), kForcedFraction);
        m_dChiSquare = ComputeChiSquare(p, true);
        return true;
    }
    m_dLambda = std::min(m_dLambda * kLambdaGrowth, kLambdaCeiling);
    return false;
}

bool CVQOptimizer::LineSearch(double* p, const double* step) {
    m_nTried = 0;
    double f = kFirstTrialFactor;
    double best = TrialChiSquare(p, step, f);
    bool halved = false;
    for (int32_t i = 0; i < kHalvings; ++i) {
        const double trial = TrialChiSquare(p, step, f / 2.0);
        if (!(trial < best)) break;
        best = trial;
        f /= 2.0;
        halved = true;
    }
    if (!halved) {
        const double trial = TrialChiSquare(p, step, 2.0 * f);
        if (trial < best) {
            best = trial;
            f *= 2.0;
        }
    }
    for (const double s : {kRefinement, kRefinement * kRefinement}) {
        double trial = TrialChiSquare(p, step, f * s);
        if (trial < best) {
            best = trial;
            f *= s;
            continue;
        }
        trial = TrialChiSquare(p, step, f / s);
        if (trial < best) {
            best = trial;
            f /= s;
        }
    }
    // Only a lower chi-square moves p; a trial that is no number never does.
    if (!(best < m_dChiSquare)) return false;
    StepAndClamp(p, p, step, f);
    return true;
}

void CVQOptimizer::StepAndClamp(double* out, const double* p, const double* step, double t) const {
    for (int32_t i = 0; i < m_nFree; ++i) {
        const int32_t k = FullIndex(i);
        double v = p[i] + t * step[i];
        if (v < m_pLower[k]) v = m_pLower[k];
        if (v > m_pUpper[k]) v = m_pUpper[k];
        out[i] = v;
    }
}

double CVQOptimizer::TrialChiSquare(const double* p, const double* step, double t) {
    const size_t n = m_nFree;
    double* trial = m_Trial.data();
    StepAndClamp(trial, p, step, t);
    for (int32_t k = 0; k < m_nTried; ++k)
        if (std::memcmp(m_Tried.data() + k * n, trial, sizeof(double) * n) == 0)
            return m_aTriedChiSquare[k];
    double chiSquare = ComputeChiSquare(trial, false);
    // A point where the model is undefined ranks behind every other.
    if (std::isnan(chiSquare)) chiSquare = std::numeric_limits<double>::infinity();
    if (m_nTried < kMaxTrials) {
        std::memcpy(m_Tried.data() + m_nTried * n, trial, sizeof(double) * n);
        m_aTriedChiSquare[m_nTried++] = chiSquare;
    }
    return chiSquare;
}

void CVQOptimizer::ExpandFree(const double* p) {
    for (int32_t i = 0; i < m_nFree; ++i) m_pFull[FullIndex(i)] = p[i];
}

double CVQOptimizer::ComputeChiSquare(const double* p, bool withMatrix) {
    ExpandFree(p);
    double chiSquare = 0.0;
    m_pFunction->Evaluate(&chiSquare, m_pFull, withMatrix ? 1 : 0);
    if (!withMatrix) return chiSquare;
    const int32_t n = m_nFree;
    for (int32_t i = 0; i < n; ++i)
        m_pFunction->Gradient(&m_Beta[i], m_pFull, static_cast<uint32_t>(FullIndex(i)));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i; j < n; ++j) {
            double value = 0.0;
            m_pFunction->Curvature(&value, m_pFull, static_cast<uint32_t>(FullIndex(i)),
                                   static_cast<uint32_t>(FullIndex(j)));
            m_Alpha[i * n + j] = m_Alpha[j * n + i] = value;
        }
    return chiSquare;
}

bool CVQOptimizer::Solve(double* a, double* b) {
    const int32_t n = m_nFree;
    int32_t* rows = m_Pivots.data();
    int32_t* cols = rows + n;
    for (int32_t i = 0; i < n; ++i) rows[i] = cols[i] = i;
    auto at = [a, n](int32_t r, int32_t c) -> double& { return a[r * n + c]; };

    int32_t stages = n;
    for (int32_t j = 0; j < n; ++j) {
        int32_t pr = j, pc = j;
        double largest = -1.0;
        for (int32_t r = j; r < n; ++r)
            for (int32_t c = j; c < n; ++c) {
                const double magnitude = std::fabs(at(rows[r], cols[c]));
                if (magnitude > largest) {
                    largest = magnitude;
                    pr = r;
                    pc = c;
                }
            }
        std::swap(rows[j], rows[pr]);
        std::swap(cols[j], cols[pc]);
        const double pivot = at(rows[j], cols[j]);
        if (pivot == 0.0) {
            stages = j;
            break;
        }
        for (int32_t r = j + 1; r < n; ++r) {
            const double factor = at(rows[r], cols[j]) / pivot;
            if (factor == 0.0) continue;
            for (int32_t c = j; c < n; ++c) at(rows[r], cols[c]) -= factor * at(rows[j], cols[c]);
            b[rows[r]] -= factor * b[rows[j]];
        }
    }
    for (int32_t j = stages - 1; j >= 0; --j) {
        const double pivot = at(rows[j], cols[j]);
        for (int32_t r = 0; r < j; ++r) {
            const double factor = at(rows[r], cols[j]) / pivot;
            b[rows[r]] -= factor * b[rows[j]];
        }
        b[rows[j]] /= pivot;
    }
    // The unknown of stage j is column cols[j]; its value sits in row rows[j].
    // For the symmetric damped matrix the two orders agree.
    double* solution = m_Trial.data();
    for (int32_t j = 0; j < n; ++j) solution[cols[j]] = b[rows[j]];
    std::memcpy(b, solution, sizeof(double) * n);
    return true;
}

CVQOptimizerPool::Lease CVQOptimizerPool::Take() {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Idle.empty()) {
        m_All.push_back(std::make_unique<CVQOptimizer>(m_pHost));
        m_Idle.push_back(m_All.back().get());
    }
    CVQOptimizer* optimizer = m_Idle.back();
    m_Idle.pop_back();
    return Lease(optimizer, GiveBack{this});
}

size_t CVQOptimizerPool::Made() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_All.size();
}

void CVQOptimizerPool::Return(CVQOptimizer* optimizer) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Idle.push_back(optimizer);
}
