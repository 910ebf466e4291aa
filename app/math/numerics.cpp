// Search, resampling and polynomials.
#include <cmath>
#include <cstring>
#include <vector>

#include "app/math/numerics.h"
#include "sdk/vq_nearest.h"

int32_t CVQNumerics::FindNearest(const float* v, int32_t n, double x) const {
    return VQFindNearest(v, n, x);
}

HRESULT CVQNumerics::Interpolate(const float* newX, float* newY, int32_t newCount,
                                 const float* oldX, const float* oldY, int32_t oldCount,
                                 int32_t kind, int32_t, int32_t, int32_t, int32_t stride) const {
    if (kind != 6 || !newX || !newY || !oldX || !oldY || newCount < 2 || oldCount < 2)
        return E_FAIL;
    const size_t step = stride > 0 ? static_cast<size_t>(stride) : 1;
    if (newCount == oldCount && std::memcmp(newX, oldX, sizeof(float) * newCount) == 0) {
        if (step == 1)
            std::memcpy(newY, oldY, sizeof(float) * newCount);
        else
            for (int32_t i = 0; i < newCount; ++i) newY[i * step] = oldY[i];
        return S_OK;
    }
    for (int32_t i = 0; i < newCount; ++i) {
        const float x = newX[i];
        const int32_t k = FindNearest(oldX, oldCount, x);
        float result = oldY[k];
        if (oldX[k] != x) {
            int32_t j = k;
            auto between = [x](float a, float b) { return (a < x && x < b) || (b < x && x < a); };
            if (k > 0 && between(oldX[k - 1], oldX[k]))
                j = k - 1;
            else if (k < oldCount - 1 && between(oldX[k], oldX[k + 1]))
                j = k + 1;
            if (j != k && oldX[j] != oldX[k])
                result = static_cast<float>(oldY[k] + (static_cast<double>(oldY[j]) - oldY[k]) *
                                                          (x - oldX[k]) / (oldX[j] - oldX[k]));
        }
        newY[i * step] = result;
    }
    return S_OK;
}

bool CVQNumerics::SolveNormal(double* a, double* b, int32_t m, double* solution) {
    constexpr double kTiny = 1e-20;
    int32_t size = m;
    auto at = [a, m](int32_t r, int32_t c) -> double& { return a[r * m + c]; };
    for (int32_t i = 0; i < size;) {
        if (std::fabs(at(i, i)) > kTiny) {
            for (int32_t r = i + 1; r < size; ++r) {
                const double f = at(r, i) / at(i, i);
                for (int32_t c = i; c < size; ++c) at(r, c) -= f * at(i, c);
                b[r] -= f * b[i];
            }
            ++i;
            continue;
        }
        int32_t swap = -1;
        for (int32_t r = i + 1; r < size && swap < 0; ++r)
            if (std::fabs(at(r, i)) >= kTiny) swap = r;
        if (swap >= 0) {
            for (int32_t c = 0; c < m; ++c) std::swap(at(i, c), at(swap, c));
            std::swap(b[i], b[swap]);
            continue;
        }
        // No pivot: the last unknown drops out and the column is retried, so
        // every term the points cannot determine stays 0.
        --size;
    }
    for (int32_t i = size - 1; i >= 0; --i) {
        double sum = b[i];
        for (int32_t c = i + 1; c < size; ++c) sum -= at(i, c) * solution[c];
        solution[i] = sum / at(i, i);
    }
    return true;
}

HRESULT CVQNumerics::PolyFit(const float* x, const float* y, int32_t count, int32_t degree,
                             double* coefficients, const double* centre, const double* scale,
                             IVQAllocator* allocator, int32_t) const {
    if (count <= 0 || degree < 0 || !x || !y || !coefficients) return E_FAIL;
    for (int32_t i = 0; i <= degree; ++i) coefficients[i] = 0.0;
    for (int32_t j = 0; j < count; ++j)
        if (!std::isfinite(x[j]) || !std::isfinite(y[j])) return E_FAIL;
    const int32_t m = count < degree + 1 ? count : degree + 1;
    const size_t doubles = static_cast<size_t>(count) + static_cast<size_t>(m) * m + m;
    std::vector<double> local;
    double* work = nullptr;
    if (allocator) {
        work = static_cast<double*>(allocator->Allocate(doubles * sizeof(double)));
    } else {
        local.resize(doubles);
        work = local.data();
    }
    if (!work) return E_FAIL;
    double* powers = work;
    double* matrix = work + count;
    double* rhs = matrix + static_cast<size_t>(m) * m;

    const double x0 = centre ? *centre : x[0];
    double s = scale ? *scale : static_cast<double>(x[count - 1]) - x[0];
    if (s == 0.0) s = 1.0;
    coefficients[degree + 1] = x0;
    coefficients[degree + 2] = s;

    for (int32_t j = 0; j < count; ++j) powers[j] = 1.0;
    for (int32_t p = 0; p <= 2 * (m - 1); ++p) {
        double sum = 0.0, weighted = 0.0;
        for (int32_t j = 0; j < count; ++j) {
            sum += powers[j];
            if (p < m) weighted += y[j] * powers[j];
            powers[j] *= (x[j] - x0) / s;
        }
        for (int32_t i = 0; i < m; ++i)
            if (p - i >= 0 && p - i < m) matrix[i * m + (p - i)] = sum;
        if (p < m) rhs[p] = weighted;
    }
    double solution[64];
    std::vector<double> large;
    double* c = solution;
    if (m > 64) {
        large.assign(m, 0.0);
        c = large.data();
    }
    for (int32_t i = 0; i < m; ++i) c[i] = 0.0;
    if (!SolveNormal(matrix, rhs, m, c)) return E_FAIL;
    for (int32_t i = 0; i < m; ++i)
        if (!std::isfinite(c[i])) return E_FAIL;
    for (int32_t i = 0; i < m; ++i) coefficients[i] = c[i];
    return S_OK;
}

double CVQNumerics::PolyValue(int32_t degree, const double* coefficients, double x, double* out,
                              int32_t order, int32_t) const {
    if (out) *out = 0.0;
    if (!coefficients || degree < 0 || order < 0 || order > 2) return 0.0;
    const double s = coefficients[degree + 2];
    if (s == 0.0) return 0.0;
    const double t = (x - coefficients[degree + 1]) / s;
    double result = 0.0;
    double power = 1.0;
    for (int32_t i = order; i <= degree; ++i) {
        const double factor = order == 1 ? i : order == 2 ? i * (i - 1.0) : 1.0;
        result += coefficients[i] * factor * power;
        power *= t;
    }
    if (out) *out = result;
    return result;
}
