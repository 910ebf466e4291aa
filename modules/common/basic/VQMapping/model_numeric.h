#pragma once
// The least-squares core of the mapping models: Gram inverses of every subset
// of a reference set, the non-negative fit by subset enumeration (Lawson-Hanson
// above kMaxExactReferences, where the subset table would not fit in memory),
// polynomial baseline rows and their non-negativity test, Gauss-Jordan
// inversion and the absolute sum used as a spectrum's norm.

#include <cstdint>
#include <vector>

#include "sdk/module_utils.h"

// Above this many references (models plus baseline terms) the subset table
// would hold K(K+1)2^(K-2) values and every fit would visit 2^K subsets.
inline constexpr int32_t kMaxExactReferences = 16;

double SumAbs(const float* values, int32_t n);

// Gauss-Jordan with row exchange; a is destroyed. 0, or -1 when singular.
int32_t InvertMatrix(float* a, float* inverse, int32_t n);
int32_t InvertMatrixD(double* a, double* inverse, int32_t n);

// Model matrix rows of S floats followed by L baseline rows (i / (S - 1))^k.
void ReserveBaselineRows(CVQFloatArray& rows, int32_t h, int32_t s, int32_t l);
// Appends L baseline rows after n rows; *data receives the rows, n grows by
// L, *spare (when given) the spare row after them.
void AppendBaselineRows(float** data, CVQFloatArray& rows, int32_t* n, int32_t s, int32_t l,
                        float** spare);
// 1 when the baseline of the last L of T rows with these coefficients is
// acceptable (not below 0 where tested), else 0.
int32_t BaselineNonNegative(const float* rows, const float* coefficients, int32_t t, int32_t s,
                            int32_t l);

// Inverses of the subsets' Gram matrices in subset order (size from count down,
// masks ascending), with a validity mark per subset: a singular subset is
// never taken. Above kMaxExactReferences only the full set is kept and the
// non-negative fit runs Lawson-Hanson instead.
template <typename T>
struct CVQGramInverses {
    std::vector<T> blocks;
    std::vector<uint32_t> masks;   // the subsets in visiting order (a full-set-only table:
                                   // its one subset is every reference, however many)
    std::vector<int64_t> offsets;  // block start of each subset
    std::vector<uint8_t> valid;    // 0: singular, never compared
    std::vector<double> gram;      // the full set's Gram matrix, for residuals without runs
    int32_t count = 0;
    bool fullSetOnly = false;
    bool exact = true;  // false: non-negative fits use Lawson-Hanson
};
using CVQGramTable = CVQGramInverses<float>;
using CVQGramTableD = CVQGramInverses<double>;

// references: count rows of n floats. With polyArray, the references are first
// copied there and polyCount baseline rows are appended (count grows by
// polyCount; polyArray's rows become the reference matrix). 0, or -1 when the
// memory is missing (count becomes 0).
int32_t BuildGramInverses(const float* references, CVQGramTable* inverses, int32_t* count,
                          int32_t n, int32_t fullSetOnly, int32_t polyCount,
                          CVQFloatArray* polyArray);
int32_t BuildGramInversesD(const float* references, CVQGramTableD* inverses, int32_t count,
                           int32_t n, int32_t fullSetOnly);

// Fits one spectrum with the references. Without allowNegative the first count -
// freeCount coefficients must be >= 0 and a baseline of the last freeCount rows
// must pass BaselineNonNegative. Smallest residual measure wins, the first on
// ties; with runCriterion only the squares from the fifth point of each run of
// positive residuals count. No valid subset: coefficients and residual 0.
int32_t FitReferences(const float* spectrum, const float* references, const CVQGramTable& inverses,
                      int32_t count, int32_t n, float* coefficients, double* residual,
                      int32_t allowNegative, bool runCriterion, bool stopAtFirstLevel,
                      int32_t freeCount);
int32_t FitReferencesStrided(const float* spectrum, const float* references,
                             const CVQGramTableD& inverses, int32_t count, int32_t n,
                             float* coefficients, double* residual, int32_t allowNegative,
                             bool runCriterion, bool stopAtFirstLevel, int32_t stride);

struct CVQBaselineFit {
    const float* spectrum = nullptr;
    const float* references = nullptr;  // count rows of n
    const CVQGramTable* inverses = nullptr;
    int32_t count = 0;
    int32_t n = 0;
    float* coefficients = nullptr;  // count values
    double* residual = nullptr;
    int32_t allowNegative = 0;
    int32_t polyCount = 0;
    CVQFloatArray* polyArray = nullptr;  // caller's work array (room for rows and coefficients)
    float** baseline = nullptr;          // out: the polyCount baseline coefficients
    bool runCriterion = false;
    bool stopAtFirstLevel = false;
};
int32_t FitReferencesWithBaseline(const CVQBaselineFit& fit);

// Lawson-Hanson non-negative least squares on the rows of a (count rows of n):
// minimises |x - a^T c|^2 with c >= 0 except the last freeCount terms.
// Double precision; returns the iterations used.
int32_t SolveNnls(const float* x, const float* a, int32_t count, int32_t n, int32_t freeCount,
                  double* c, int32_t stride = 1);

// The residual measure of a fit: the sum of squares, or with the run
// criterion only the squares from the fifth point of each positive run.
double ResidualMeasure(const float* x, const float* rows, const float* c, int32_t count, int32_t n,
                       bool runCriterion, int32_t stride = 1);
