#pragma once
// The numeric engine of the mapping models: spectrum pre-treatment, initial
// loadings, MCR-ALS, k-means, one-pass clustering, classification, Ward HCA
// with its dendrogram, NIPALS PCA and the PLS kernel. The phases read spectra
// through a CVQRowSource so that the same code serves the tree and plain
// matrices; one computation runs on an engine at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "modules/common/basic/VQMapping/model_numeric.h"
#include "modules/common/basic/VQMapping/model_support.h"

// Pre-treatment option bits of "ModelMode".
inline constexpr int32_t kModeAllowNegative = 0x1;
inline constexpr int32_t kModeDespike = 0x4;
inline constexpr int32_t kModeNormalize = 0x20;
inline constexpr int32_t kModeLowIntensity = 0x80;

// The spectra of an image by scan position (visible spectra only).
class CVQRowSource {
public:
    virtual ~CVQRowSource() = default;
    virtual int32_t Points() const = 0;  // S
    virtual int32_t Rows() const = 0;    // visible spectra
    // Calls visit(line, length, position, matrixRow) in order; visit returns
    // false to end the scan. False when the data cannot be read.
    using Visit = std::function<bool(const float*, int32_t, int32_t, int32_t)>;
    virtual bool Scan(const Visit& visit) = 0;
    // The same visit concurrently over all rows. kNotOffered: the caller
    // scans serially; kFailed: a line could not be read.
    enum class Parallel { kNotOffered, kDone, kFailed };
    virtual Parallel ScanParallel(const Visit&) { return Parallel::kNotOffered; }
    // The spectrum at a scan position.
    virtual bool Read(int32_t position, std::vector<float>& out) = 0;
};

// Row-major spectra in memory, for callers that hold them already.
class CVQMatrixRows : public CVQRowSource {
public:
    CVQMatrixRows(const float* data, int32_t rows, int32_t points, int32_t threads = 1)
        : m_pData(data), m_nRows(rows), m_nPoints(points), m_nThreads(threads) {}
    int32_t Points() const override { return m_nPoints; }
    int32_t Rows() const override { return m_nRows; }
    bool Scan(const Visit& visit) override;
    Parallel ScanParallel(const Visit& visit) override;
    bool Read(int32_t position, std::vector<float>& out) override;

private:
    const float* m_pData;
    int32_t m_nRows, m_nPoints, m_nThreads;
};

// What every phase shares: sizes, options and the call's stop word.
struct CVQModelRun {
    int32_t S = 0;           // points of the spectral axis
    int32_t t = 0;           // kept models (rows 0 .. t - 1, never changed)
    int32_t m = 0;           // loadings handled
    int32_t P = 0;           // baseline terms
    int32_t mode = 0;        // "ModelMode"
    double T = 0.0;          // absolute threshold of the pre-treatment
    bool parallel = true;    // false: single-thread mode
    int32_t iterations = 0;  // "Iteration"/<method>
    int32_t sizingIterations = 0;  // iterations the progress total counts on (0: iterations)
    CVQStatus* ctx = nullptr;
    CVQModelProgress* progress = nullptr;
    bool Stopped() const { return ctx && ctx->IsStopped(); }
};

// The merges of a Ward clustering (rows of 4 ints: survivor node, absorbed
// node, survivor index, flags; row 0 the last merge), distances / S, and the
// class (1 .. m) of every spectrum when m clusters remained.
struct CVQDendrogram {
    std::vector<int32_t> tree;
    std::vector<float> dist;
    std::vector<int32_t> colors;
    std::vector<int32_t> index;  // row of each clustered spectrum
    bool reachedM = false;
};

class CVQModelEngine {
public:
    // Above this many spectra the cached HCA's pair cache (8 bytes a pair)
    // would pass 1 GiB; those runs use the in-memory chain.
    static constexpr int64_t kMaxCachedHcaSpectra = 15000;
    int64_t m_nMaxCachedHca = kMaxCachedHcaSpectra;
    // Floats of distance work below which the cached chain's distances
    // after a merge are measured on one thread.
    static constexpr int64_t kHcaParallelWork = 32768;
    int64_t m_nHcaParallelWork = kHcaParallelWork;
    // Bytes up to which the cached HCA keeps its pair distances as a
    // square table (each pair twice, rows read in order), past them as a
    // triangle.
    static constexpr int64_t kHcaSquareBudget = int64_t(1) << 30;
    int64_t m_nHcaSquareBudget = kHcaSquareBudget;
    // Active clusters below which a step's look-up of the nearest one in
    // the triangle runs on one thread.
    static constexpr int32_t kHcaParallelScan = 2048;
    int32_t m_nHcaParallelScan = kHcaParallelScan;
    // Points (doubles) of cluster means the cached HCA keeps in memory: up
    // to this many it measures distances from the means, past it from the
    // sums in the row cache (the same distances, more slowly).
    static constexpr int64_t kHcaMeanBudget = int64_t(1) << 25;  // 256 MiB
    int64_t m_nHcaMeanBudget = kHcaMeanBudget;

    // Floats of spectra curve resolution keeps in memory (95 MiB): a map
    // with more is thinned to this many.
    static constexpr int64_t kMcrMaxFloats = 24920064;
    int64_t m_nMcrMaxFloats = kMcrMaxFloats;

    // Rows of a PCA stretch (at most 64 stretches): the stretches, not the
    // threads, group the sums.
    static constexpr int32_t kPcaStretchRows = 256;

    static const float* PrepareSpectrum(CVQFloatArray& work, double threshold, int32_t options,
                                        const float* spectrum, int32_t n, bool clip);

    // Rows 0 .. m (and the full-set inverse of max(1, m) loadings plus P
    // baseline rows in *inverses) from the mean spectrum and the spectra worst
    // explained. Rows 0 .. t - 1 must hold the kept models. positions
    // receives the chosen scan positions (m + 1 entries, -1 unchosen), counter
    // the spectra that passed. remembered: positions to reuse (skips the search).
    int32_t InitialLoadings(CVQRowSource& rows, const CVQModelRun& run, CVQFloatArray& loadings,
                            CVQGramTable* inverses, std::vector<int32_t>& positions,
                            int32_t* counter, const std::vector<int32_t>* remembered);

    // The method phases; loadings holds rows 0 .. m - 1, initial the copy taken
    // after the initial loadings (with its P baseline rows for classification).
    int32_t Mcr(CVQRowSource& rows, const CVQModelRun& run, float* loadings, int32_t counter,
                int32_t* iterationsUsed);
    int32_t KMeans(CVQRowSource& rows, const CVQModelRun& run, float* loadings, int32_t counter,
                   int32_t* iterationsUsed);
    // classify true: "Classification", false: "One-pass clustering".
    int32_t Classify(CVQRowSource& rows, const CVQModelRun& run, float* loadings,
                     const CVQFloatArray& initial, const CVQGramTable& inverses, bool classify);
    int32_t Hca(CVQRowSource& rows, const CVQModelRun& run, float* loadings,
                const CVQFloatArray& initial, int32_t counter, CVQDendrogram& out, bool cached);

    // NIPALS, uncentred: count loadings of the W-point rows of the cache, the
    // rows deflated in place. Returns the iterations of every component.
    // The iterations run in a Krylov subspace of the rows' Gram matrix found
    // by a few block passes over them (the loadings are NIPALS's to rounding);
    // where that subspace does not hold the iterates, PcaNipals runs.
    std::vector<int32_t> Pca(CVQRowCache& cache, int32_t rows, int32_t w, int32_t count,
                             int32_t limit, float* loadings, const CVQModelRun& run, bool stopTest);
    // The same NIPALS one component at a time over the rows themselves.
    std::vector<int32_t> PcaNipals(CVQRowCache& cache, int32_t rows, int32_t w, int32_t count,
                                   int32_t limit, float* loadings, const CVQModelRun& run,
                                   bool stopTest);

    // The PLS kernel. Files hold rows of floats (prediction: Nu rows of S;
    // transposed: S rows of Nu), deflated in place. result: K x Nu (+1 with
    // Nu = 1). Returns 0, -1 when the score Gram matrix is singular, or E_FAIL
    // when a row of either file cannot be read or written; on both failures
    // the result is cleared, no regression is kept, and it must not be stored.
    struct RowFile {
        virtual ~RowFile() = default;
        virtual bool ReadRow(int64_t row, float* data, int32_t width) = 0;
        virtual bool WriteRow(int64_t row, const float* data, int32_t width) = 0;
    };
    int32_t RunPLS(RowFile& prediction, RowFile& transposed, float* xc, const float* yc,
                   float* result, int32_t s, int32_t nu, int32_t nc, int32_t k, int32_t f);

    IVQRoot* m_pRoot = nullptr;  // the temporary store of the row caches
    CVQCriticalSection m_Lock;
    std::atomic<int32_t> m_bBusy{0};
    std::vector<float> m_PlsLoadings;  // F rows of S
    std::vector<float> m_PlsB;         // F x K
    int32_t m_nPlsFactors = 0;
    int32_t m_nPlsComponents = 0;
};

// A spectrum pre-treated and padded with zeros to run.S points; null when rejected.
const float* PrepareRow(CVQFloatArray& work, std::vector<float>& padded, const CVQModelRun& run,
                        const float* line, int32_t length);
// Visits every row, concurrently when parallel is set and the source offers it;
// false when a line cannot be read (the phase then fails).
bool ScanRows(CVQRowSource& rows, bool parallel, const CVQRowSource::Visit& visit);
// Fits x (s points) on count rows of refs plus p baseline terms: c receives
// count coefficients, b p baseline coefficients. work: the caller's private room.
void FitWithBaseline(const float* x, const float* refs, const CVQGramTable& inv, int32_t count,
                     int32_t s, int32_t p, int32_t allowNegative, bool runCriterion,
                     CVQFloatArray& work, float* c, float* b, double* residual);

// Ward distance of two clusters from their sums and sizes, and the same
// distance (the same bits) from their means, each mean point being
// double(sum) / size.
double WardDistance(const float* sumA, int32_t na, const float* sumB, int32_t nb, int32_t points);
double WardMeanDistance(const double* meanA, int32_t na, const double* meanB, int32_t nb,
                        int32_t points);
// The sum of (a[j] - b[j])^2, in the same eight lanes.
double SquaredDifference(const double* a, const double* b, int32_t points);
inline int64_t PairIndex(int64_t i, int64_t j, int64_t n) {
    const int64_t lo = i < j ? i : j, hi = i < j ? j : i;
    return hi + n * lo - lo * (lo + 1) / 2;
}
