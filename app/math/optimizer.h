#pragma once
// Non-linear least squares by Levenberg-Marquardt in Marquardt's form (the
// diagonal of the Gauss-Newton matrix scaled by 1 + lambda), with parameters
// clamped into their limits after every trial step, a short line search along
// each solved direction, and a fixed fraction of the step taken anyway once
// damping has reached its ceiling.
//
// The fit loop stops after the iteration limit (0 means kDefaultIterations),
// when the context asks it to, at a chi-square of exactly 0, or on the
// kSmallChangesInARow-th iteration in a row whose chi-square changed by less
// than kSmallChange (relative to the new value); a larger change starts the
// count again.
//
// A step solves the damped system, then searches along the solved direction
// from kFirstTrialFactor times the step: halving up to kHalvings times, else
// doubling once, then two refinements by kRefinement and its square. An
// improving step halves lambda; a failing one multiplies it by kLambdaGrowth
// up to kLambdaCeiling, where kForcedFraction of the step is taken anyway.
// Lambda starts at kFirstLambda.
//
// Within one line search a trial that lands on a vector already tried (the
// refinements revisit halved and doubled factors, and clamping folds trials
// together) takes the chi-square found before instead of evaluating again;
// the function is deterministic, so the fit follows the same path.
//
// An instance runs one fit at a time (its lock is held for the whole fit);
// its work arrays grow only and serve the next fit. Concurrent fits each take
// an instance of their own from a CVQOptimizerPool.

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

// True when the caller asks the fit to stop; read before every iteration.
using VQStopCheck = std::function<bool()>;

// The arguments of the root operation Fit, by name.
struct VQFitRequest {
    const float* x = nullptr;  // abscissas
    const float* y = nullptr;  // observed values
    uint32_t count = 0;
    const CVQVar* list1 = nullptr;  // formula lists; either may be absent
    VQStopCheck stopped;
    const CVQVar* data = nullptr;      // limits and the normalisation of "xn"
    const CVQVar* settings = nullptr;  // "RelUnit", "FitLim"
    const CVQVar* list2 = nullptr;
    int32_t kind = VQ_FLOAT;   // only float data may go through the GPU bridge
    int32_t options = 0;       // 0x1, 0x2, 0x10 as the formula function reads them
    void* outside1 = nullptr;  // doubles with option 0x10, else floats
    float* outside2 = nullptr;
    int32_t iterationLimit = 0;  // 0: kDefaultIterations
};

class CVQOptimizer {
public:
    using StopCheck = VQStopCheck;

    static constexpr int32_t kDefaultIterations = 25;
    static constexpr double kSmallChange = 0.01;
    static constexpr int32_t kSmallChangesInARow = 5;
    static constexpr double kFirstLambda = 0.00048828125;  // 2^-11
    static constexpr double kLambdaGrowth = 8.0;
    static constexpr double kLambdaCeiling = 256.0;
    static constexpr double kForcedFraction = 0.03125;  // 1/32
    static constexpr double kFirstTrialFactor = 2.0;
    static constexpr int32_t kHalvings = 2;
    static constexpr double kRefinement = 0.70710678118654752440;  // sqrt(2) / 2

    explicit CVQOptimizer(IVQMathHost* host = nullptr);
    virtual ~CVQOptimizer();
    CVQOptimizer(const CVQOptimizer&) = delete;
    CVQOptimizer& operator=(const CVQOptimizer&) = delete;

    // Fits the formulas of list1 and list2 to (x, y); the fitted parameters
    // go back into the tree or the outside vectors. Returns S_OK or the error
    // of loading or storing.
    HRESULT Fit(const VQFitRequest& request);

    // Figures of the last fit, for callers that report them.
    double LastChiSquare() const { return m_dChiSquare; }
    int32_t LastIterations() const { return m_nIterations; }
    bool LastUsedBridge() const { return m_bUsedBridge; }

    CVQGPU& Bridge() { return m_GPU; }

    // The fit loop on any function (the engine's core, also used directly by
    // tests and benchmarks). fixed, lower and upper describe the full vector;
    // an iteration limit of 0 means kDefaultIterations.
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
    // Trial vectors of the current line search (kMaxTrials of m_nFree each)
    // and their chi-squares.
    static constexpr int32_t kMaxTrials = 8;
    std::vector<double> m_Tried;
    double m_aTriedChiSquare[kMaxTrials] = {};
    int32_t m_nTried = 0;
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

// Optimisers for fits that run at the same time (the workers of a map fit):
// each fit takes one that no other fit holds, and gives it back when done, so
// fits never wait on each other's state. As many exist as fits ever ran at once.
class CVQOptimizerPool {
    struct GiveBack {
        CVQOptimizerPool* pool;
        void operator()(CVQOptimizer* optimizer) const { pool->Return(optimizer); }
    };

public:
    using Lease = std::unique_ptr<CVQOptimizer, GiveBack>;

    explicit CVQOptimizerPool(IVQMathHost* host) : m_pHost(host) {}
    CVQOptimizerPool(const CVQOptimizerPool&) = delete;
    CVQOptimizerPool& operator=(const CVQOptimizerPool&) = delete;

    Lease Take();
    // How many optimisers the pool made.
    size_t Made() const;

private:
    void Return(CVQOptimizer* optimizer);

    IVQMathHost* m_pHost;
    mutable std::mutex m_Lock;
    std::vector<std::unique_ptr<CVQOptimizer>> m_All;
    std::vector<CVQOptimizer*> m_Idle;
};
