#pragma once
// Non-linear least squares by Levenberg-Marquardt in Marquardt's form (the
// diagonal of the Gauss-Newton matrix scaled by 1 + lambda), with parameters
// clamped into their limits after every trial step, a short line search along
// each solved direction, and a fixed fraction of the step taken anyway once
// damping has reached its ceiling.
//
// An instance runs one fit at a time (its lock is held for the whole fit);
// its work arrays grow only and serve the next fit.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/math/gpu_bridge.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_function.h"
#include "sdk/vq_tree.h"

class IVQMathHost;

class CVQOptimizer {
public:
    // True when the caller asks the fit to stop; read before every iteration.
    using StopCheck = std::function<bool()>;

    explicit CVQOptimizer(IVQMathHost* host = nullptr);
    virtual ~CVQOptimizer();
    CVQOptimizer(const CVQOptimizer&) = delete;
    CVQOptimizer& operator=(const CVQOptimizer&) = delete;

    // Fits the formulas of list1 and list2 to (x, y); the fitted parameters
    // go back into the tree or the outside vectors. An iteration limit of 0
    // means 25. Returns S_OK or the error of loading or storing.
    HRESULT Fit(const float* x, const float* y, uint32_t count, const CVQVar* list1,
                const StopCheck& stopped, const CVQVar* data, const CVQVar* settings,
                const CVQVar* list2, int32_t kind, int32_t options, void* outside1, float* outside2,
                int32_t iterationLimit);

    // Figures of the last fit, for callers that report them.
    double LastChiSquare() const { return m_dChiSquare; }
    int32_t LastIterations() const { return m_nIterations; }
    bool LastUsedBridge() const { return m_bUsedBridge; }

    CVQGPU& Bridge() { return m_GPU; }

    // The fit loop on any function (the engine's core, also used directly by
    // tests and benchmarks). fixed, lower and upper describe the full vector.
    void RunFit(IVQFunction* function, double* parameters, int32_t length, const uint8_t* fixed,
                const double* lower, const double* upper, const StopCheck& stopped,
                int32_t iterationLimit);

private:
    void Prepare(double* parameters, int32_t length, const uint8_t* fixed, const double* lower,
                 const double* upper);
    double Iterate();
    bool MarquardtStep();
    bool LineSearch(double* p, const double* step);
    double TrialChiSquare(const double* p, const double* step, double t);
    void StepAndClamp(double* out, const double* p, const double* step, double t) const;
    double ComputeChiSquare(const double* p, bool withMatrix);
    bool Solve(double* matrix, double* rhs);
    void ExpandFree(const double* p);
    int32_t FullIndex(int32_t i) const { return m_FreeIndex[i]; }
    void Reset();

    IVQMathHost* m_pHost;
    std::recursive_mutex m_Lock;
    CVQGPU m_GPU;
    IVQFunction* m_pFunction = nullptr;

    std::vector<double> m_Alpha, m_Damped, m_Beta, m_Saved, m_Step, m_Compact, m_Trial;
    std::vector<int32_t> m_Pivots;
    std::vector<int32_t> m_FreeIndex;
    const double* m_pLower = nullptr;
    const double* m_pUpper = nullptr;
    const uint8_t* m_pFixed = nullptr;
    double* m_pFull = nullptr;
    bool m_bPrepared = false;
    double m_dLambda = -1.0;
    int32_t m_nFree = 0;
    int32_t m_nLength = 0;
    double m_dChiSquare = 0.0;
    double m_dPrevious = 0.0;
    bool m_bFirst = true;
    int32_t m_nIterations = 0;
    bool m_bUsedBridge = false;
};
