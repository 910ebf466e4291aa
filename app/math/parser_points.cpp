// Evaluating a compiled formula over arrays of points.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "app/math/formula_rows.h"
#include "app/math/math_host.h"
#include "app/math/parser.h"
#include "platform/os/case_compare.h"

using kestrola::os::equalsNoCaseAscii;
using namespace formula_math;

namespace {

double NamedValue(const VQNameList* names, const double* parameters, const char* name,
                  double fallback) {
    const int32_t k = names->Find(name);
    return k >= 0 ? parameters[k] : fallback;
}

bool IsWindowedShape(const char* formula) {
    return formula &&
           (equalsNoCaseAscii(formula, "Gauss()") || equalsNoCaseAscii(formula, "Loren()") ||
            equalsNoCaseAscii(formula, "GaussLoren()"));
}

// Coefficient k of a name "a<k>" (either case), else -1.
int32_t CoefficientIndex(const char* name) {
    if ((name[0] == 'a' || name[0] == 'A') && name[1] >= '0' && name[1] <= '9' && name[2] == 0)
        return name[1] - '0';
    return -1;
}

}  // namespace

void CVQParser::NormalizationOf(const CVQVar* data) {
    m_dX0 = 0.0;
    m_dSpan = 1.0;
    if (!data || !m_pHost) return;
    double lowest = 0.0, span = 1.0;
    m_pHost->GetLimits(data, 1, &lowest, nullptr, &span, 0x40);
    m_dX0 = lowest;
    // A data with one abscissa has no span; xn then stays finite.
    m_dSpan = span != 0.0 && std::isfinite(span) ? span : 1.0;
}

void CVQParser::BindVariables(const char* formula, const VQNameList* names,
                              const double* parameters, int32_t count, double x, double y,
                              bool hasVariables) {
    // The parameters stay the same for every point of a call, so only the
    // first point (the one that compiles) loads them.
    if (formula) {
        for (double& value : m_aValues) value = 0.0;
        const int32_t copied = count < VQNameList::kCapacity ? count : VQNameList::kCapacity;
        for (int32_t i = 0; i < copied && parameters; ++i) m_aValues[i] = parameters[i];
    }
    if (!hasVariables || !names) return;
    if (formula) {
        m_nXIndex = names->Find(m_szXName);
        m_nYIndex = names->Find(m_szYName);
        m_nXnIndex = names->Find("xn");
    }
    if (m_nXIndex >= 0) m_aValues[m_nXIndex] = x;
    if (m_nYIndex >= 0) m_aValues[m_nYIndex] = y;
    if (m_nXnIndex >= 0) m_aValues[m_nXnIndex] = (x - m_dX0) / m_dSpan;
}

HRESULT CVQParser::EvaluatePoint(double* result, const char* formula, const VQNameList* names,
                                 const double* parameters, int32_t count, double x, double y,
                                 bool hasVariables) {
    return ComputePoint(result, false, -1, formula, names, parameters, count, x, y, hasVariables);
}

HRESULT CVQParser::DerivePoint(double* result, int32_t derive, const char* formula,
                               const VQNameList* names, const double* parameters, int32_t count,
                               double x, double y, bool hasVariables) {
    return ComputePoint(result, true, derive, formula, names, parameters, count, x, y,
                        hasVariables);
}

HRESULT CVQParser::ComputePoint(double* result, bool derivative, int32_t derive,
                                const char* formula, const VQNameList* names,
                                const double* parameters, int32_t count, double x, double y,
                                bool hasVariables) {
    BindVariables(formula, names, parameters, count, x, y, hasVariables);
    m_nError = 0;
    double value = 0.0;
    try {
        // The first point of a call compiles the text (its value is the
        // point's); later points re-run the recorded program.
        if (formula) {
            const std::string text = Normalize(formula);
            ResetCompiler();
            value = Compile(text, names);
        }
        if (derivative)
            value = RunDerivative(derive);
        else if (!formula)
            value = Run();
    } catch (...) {
        value = 0.0;
    }
    *result = Bound(value);
    return m_nError ? E_FAIL : S_OK;
}

bool CVQParser::EvaluateShape(const char* formula, int32_t derive, float* results,
                              const VQNameList* names, const double* parameters, const float* x,
                              uint32_t count) {
    if (!formula || !names || !parameters || !x) return false;
    // A derivative for a name the list does not have is 0, as in the general
    // evaluation.
    const char* derived = derive < 0 ? "" : derive < names->m_nCount ? (*names)[derive] : "?";
    const bool gauss = std::strcmp(formula, "Gauss()") == 0;
    const bool loren = std::strcmp(formula, "Loren()") == 0;
    const bool mixed = std::strcmp(formula, "GaussLor()") == 0;
    if (gauss || loren || mixed) {
        const double a = NamedValue(names, parameters, "a", 0.0);
        const double w = NamedValue(names, parameters, "w", 1.0);
        const double p = NamedValue(names, parameters, "p", 0.0);
        const double g = gauss ? 1.0 : loren ? 0.0 : NamedValue(names, parameters, "g", 0.0);
        if (w == 0.0) return false;
        const char d = derive < 0 ? 0 : (derived[0] && derived[1] ? '?' : derived[0]);
        // A pure shape multiplies the other factor by 0: either factor 0
        // gives the same values, zeros with their signs.
        formula_rows::ShapeBlock block;
        for (uint32_t from = 0; from < count; from += formula_rows::kShapeBlock) {
            const uint32_t n = std::min(formula_rows::kShapeBlock, count - from);
            formula_rows::ShapeFactors(&block, x + from, n, p, w, gauss, loren);
            formula_rows::ShapeValues(d, block, n, a, w, g, mixed, results + from);
        }
        return true;
    }
    if (std::strcmp(formula, "A0+A1*xn+A2*xn*xn+A3*xn*xn*xn") != 0 &&
        std::strcmp(formula, "A0+A1*xn+A2*xn*xn") != 0 && std::strcmp(formula, "A0+A1*xn") != 0 &&
        std::strcmp(formula, "A0") != 0)
        return false;
    double coefficients[10] = {};
    int32_t degree = -1;
    for (int32_t k = 0; k < names->m_nCount; ++k) {
        const int32_t c = CoefficientIndex((*names)[k]);
        if (c < 0) continue;
        coefficients[c] = parameters[k];
        if (c > degree) degree = c;
    }
    const int32_t power = derive >= 0 ? CoefficientIndex(derived) : -1;
    for (uint32_t i = 0; i < count; ++i) {
        const double t = (x[i] - m_dX0) / m_dSpan;
        double r = 0.0;
        if (derive >= 0) {
            r = power >= 0 ? std::pow(t, power) : 0.0;
        } else {
            for (int32_t k = degree; k >= 0; --k) r = r * t + coefficients[k];
        }
        results[i] = static_cast<float>(r);
    }
    return true;
}

bool CVQParser::EvaluateShapeColumns(const CVQVar* data, const char* formula, float* model,
                                     float* const* columns, const VQNameList* names,
                                     const double* parameters, const float* x, uint32_t count) {
    if (!formula || !names || !parameters || !x || !model) return false;
    const bool gauss = std::strcmp(formula, "Gauss()") == 0;
    const bool loren = std::strcmp(formula, "Loren()") == 0;
    const bool mixed = std::strcmp(formula, "GaussLor()") == 0;
    if (!gauss && !loren && !mixed) return false;
    const double a = NamedValue(names, parameters, "a", 0.0);
    const double w = NamedValue(names, parameters, "w", 1.0);
    const double p = NamedValue(names, parameters, "p", 0.0);
    const double g = gauss ? 1.0 : loren ? 0.0 : NamedValue(names, parameters, "g", 0.0);
    if (w == 0.0) return false;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    NormalizationOf(data);
    m_nOptions = 0;

    // The kernels are EvaluateShape's, so every value rounds as there.
    formula_rows::ShapeBlock block;
    const int32_t nameCount = names->m_nCount;
    for (uint32_t from = 0; from < count; from += formula_rows::kShapeBlock) {
        const uint32_t n = std::min(formula_rows::kShapeBlock, count - from);
        formula_rows::ShapeFactors(&block, x + from, n, p, w, gauss, loren);
        formula_rows::ShapeValues(0, block, n, a, w, g, mixed, model + from);
        for (int32_t j = 0; j < nameCount; ++j) {
            float* out = columns ? columns[j] : nullptr;
            if (!out) continue;
            const char* name = (*names)[j];
            // An empty name derives as the value itself.
            const char d = name[0] && name[1] ? '?' : name[0];
            formula_rows::ShapeValues(d, block, n, a, w, g, mixed, out + from);
        }
    }
    return true;
}

template <typename T>
void CVQParser::RunRemainingPoints(T* results, const T* x, const T* y, uint32_t count, bool bind) {
    PlanBlocks(bind);
    double xs[kBlockPoints], ys[kBlockPoints];
    std::fill(xs, xs + kBlockPoints, 0.0);
    std::fill(ys, ys + kBlockPoints, 0.0);
    for (uint32_t from = 0; from < count; from += kBlockPoints) {
        const uint32_t n = std::min(kBlockPoints, count - from);
        // Double data is read where it lies; float data is widened first.
        const double* bx = xs;
        const double* by = ys;
        if constexpr (std::is_same_v<T, double>) {
            if (x) bx = x + from;
            if (y) by = y + from;
        } else {
            for (uint32_t p = 0; x && p < n; ++p) xs[p] = static_cast<double>(x[from + p]);
            for (uint32_t p = 0; y && p < n; ++p) ys[p] = static_cast<double>(y[from + p]);
        }
        formula_rows::Bounded(results + from, RunBlock(bx, by, n), n);
    }
}

template <typename T>
HRESULT CVQParser::EvaluateAllPoints(const CVQVar* data, const char* formula, int32_t derive,
                                     T* results, const VQNameList* names, const double* parameters,
                                     int32_t parameterCount, const T* x, const T* y, uint32_t count,
                                     bool window) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    NormalizationOf(data);
    if constexpr (std::is_same_v<T, float>) {
        if (parameters && EvaluateShape(formula, derive, results, names, parameters, x, count)) {
            m_nOptions = 0;
            return S_OK;
        }
    }
    std::strcpy(m_szXName, "x");
    std::strcpy(m_szYName, "y");
    VQNameList variables;
    double zeros[2] = {0.0, 0.0};
    if (!parameters || !names) {
        const bool ab = (m_nOptions & 0x40) != 0;
        if (ab) {
            std::strcpy(m_szXName, "a");
            std::strcpy(m_szYName, "b");
        }
        variables.Add(ab ? "A" : "X", 1);
        variables.Add(ab ? "B" : "Y", 1);
        names = &variables;
        parameters = zeros;
        parameterCount = 2;
    }
    m_nOptions = 0;

    double low = 0.0, high = 0.0;
    bool windowed = false;
    if (window && names && IsWindowedShape(formula)) {
        const double p = NamedValue(names, parameters, "p", 0.0);
        const double w = std::fabs(NamedValue(names, parameters, "w", 0.0));
        windowed = p != 0.0 && w != 0.0;
        low = p - 3.0 * w;
        high = p + 3.0 * w;
    }

    const bool hasVariables = x || y;
    bool first = true;
    bool broken = false;
    for (uint32_t i = 0; i < count; ++i) {
        // Once the first point has compiled the program, the values of the
        // others come a block at a time.
        if (!first && !broken && derive < 0 && !windowed) {
            RunRemainingPoints(results + i, x ? x + i : nullptr, y ? y + i : nullptr, count - i,
                               hasVariables && names);
            break;
        }
        const double xi = x ? static_cast<double>(x[i]) : 0.0;
        const double yi = y ? static_cast<double>(y[i]) : 0.0;
        if ((windowed && !(low < xi && xi < high)) || broken) {
            results[i] = T(0);
            continue;
        }
        double value = 0.0;
        const char* text = first ? formula : nullptr;
        const HRESULT hr = derive < 0 ? EvaluatePoint(&value, text, names, parameters,
                                                      parameterCount, xi, yi, hasVariables)
                                      : DerivePoint(&value, derive, text, names, parameters,
                                                    parameterCount, xi, yi, hasVariables);
        if (FAILED(hr)) {
            if (count == 1) {
                results[i] = static_cast<T>(value);
                return E_FAIL;
            }
            // The program of a formula that failed to compile is not run.
            if (first) broken = true;
            value = 0.0;
        }
        first = false;
        results[i] = static_cast<T>(value);
    }
    return S_OK;
}

HRESULT CVQParser::EvaluatePoints(const CVQVar* data, const char* formula, int32_t derive,
                                  void* results, const VQNameList* names, const double* parameters,
                                  int32_t parameterCount, const void* x, const void* y,
                                  uint32_t count, int32_t kind, bool window) {
    if (!results && count) return E_POINTER;
    if (kind == VQ_FLOAT)
        return EvaluateAllPoints(data, formula, derive, static_cast<float*>(results), names,
                                 parameters, parameterCount, static_cast<const float*>(x),
                                 static_cast<const float*>(y), count, window);
    return EvaluateAllPoints(data, formula, derive, static_cast<double*>(results), names,
                             parameters, parameterCount, static_cast<const double*>(x),
                             static_cast<const double*>(y), count, window);
}
