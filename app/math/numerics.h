#pragma once
// Numeric services on float arrays: nearest-value search in a monotonic
// array, linear resampling, least-squares polynomials on a normalised
// abscissa and a power-of-two FFT whose tables are cached per size.
//
// All services are reentrant. Transforms of one size run side by side; a
// transform of another size waits until none runs on the cached tables.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/os/win_constants.h"
#include "sdk/vq_allocator.h"

class CVQNumerics {
public:
    CVQNumerics() = default;
    ~CVQNumerics();
    CVQNumerics(const CVQNumerics&) = delete;
    CVQNumerics& operator=(const CVQNumerics&) = delete;

    // Index of the value nearest to x in a rising or falling array; a tie
    // gives the lower index.
    int32_t FindNearest(const float* values, int32_t count, double x) const;

    // Linear resampling of (oldX, oldY) at newX; results at multiples of the
    // stride (0 counts as 1). Float data only (kind 6).
    HRESULT Interpolate(const float* newX, float* newY, int32_t newCount, const float* oldX,
                        const float* oldY, int32_t oldCount, int32_t kind, int32_t, int32_t,
                        int32_t, int32_t stride) const;

    // Least squares of degree d in t = (x - x0) / s; coefficients receives
    // c0 ... cd, x0 and s (d + 3 doubles). E_FAIL on bad input or a singular
    // system.
    HRESULT PolyFit(const float* x, const float* y, int32_t count, int32_t degree,
                    double* coefficients, const double* centre, const double* scale,
                    IVQAllocator* allocator, int32_t) const;

    // The polynomial (order 0) or its first or second derivative in t.
    double PolyValue(int32_t degree, const double* coefficients, double x, double* out,
                     int32_t order, int32_t) const;

    // With both arrays: transform in place (count a power of two), result 1.
    // With either absent: count becomes twice the smallest power of two that
    // holds it, result 0.
    int32_t FFT(int32_t inverse, float* real, float* imaginary, uint32_t* count, int32_t);

    uint32_t CachedSize() const { return m_nSize; }

private:
    bool Transform(bool inverse, float* real, float* imaginary, uint32_t n);
    // Forward transforms on the cached tables: complex of size n (n divides
    // the cached size; reverse is n's bit-reversal table, or null to leave the
    // result in bit-reversed order), and real input of
    // the cached size through a complex transform of half of it.
    void ComplexForward(float* real, float* imaginary, uint32_t n, const uint32_t* reverse) const;
    // scratch: a buffer the real transform may size and use.
    void RealForward(float* real, float* imaginary, uint32_t n, std::vector<float>& scratch) const;
    // Real input through self-sorting passes, the transform in natural order.
    void RealForwardSorted(float* real, float* imaginary, uint32_t n,
                           std::vector<float>& scratch) const;
    void BuildTables(uint32_t n);
    void ClearTables();
    static bool SolveNormal(double* matrix, double* rhs, int32_t m, double* solution);

    std::mutex m_Lock;  // guards the tables
    uint32_t m_nSize = 0;
    std::vector<float> m_Cos;
    std::vector<float> m_NegSin;
    std::vector<uint32_t> m_BitReverse;
    std::vector<uint32_t> m_HalfReverse;  // of N/2, for real input
    // Per pass block length 4 ... N, from m_PassOffsets[log2 length]: the
    // real and imaginary parts of w^i, w^2i and w^3i.
    std::vector<float> m_PassTwiddles;
    std::vector<uint32_t> m_PassOffsets;
    // The pass table of length N/8 with each value four times, for real input.
    std::vector<float> m_SortedRep;
    // Scratch buffers of the real transforms not running now; guarded by m_Lock.
    std::vector<std::vector<float>> m_Scratch;
    std::atomic<int32_t> m_nRunning{0};
};
