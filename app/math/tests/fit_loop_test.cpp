// The stopping rule of the fit loop, on a chi-square that follows a script.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/math/optimizer.h"

namespace {

// Every evaluation with derivatives (the optimiser asks for them only where it
// starts and at points it accepts) takes the next value of the script, the
// last one once the script is used up; trial points in between are always
// better than the current one, so every step is accepted and the loop sees
// the script from its second value on, one value per iteration.
class ScriptedChiSquare final : public IVQFunction {
public:
    explicit ScriptedChiSquare(std::vector<double> script) : m_Script(std::move(script)) {}

    HRESULT Evaluate(double* chiSquare, const double*, int32_t withDerivatives) override {
        if (withDerivatives && m_nNext < m_Script.size()) m_dCurrent = m_Script[m_nNext++];
        *chiSquare = withDerivatives ? m_dCurrent : m_dCurrent / 2.0;
        return S_OK;
    }
    HRESULT Gradient(double* value, const double*, uint32_t) override {
        *value = 1.0;
        return S_OK;
    }
    HRESULT Curvature(double* value, const double*, uint32_t, uint32_t) override {
        *value = 1.0;
        return S_OK;
    }

private:
    std::vector<double> m_Script;
    size_t m_nNext = 0;
    double m_dCurrent = 0.0;
};

struct LoopCase {
    const char* what;
    std::vector<double> script;  // the start, then one value per iteration
    int32_t limit;
    int32_t iterations;
};

void PrintTo(const LoopCase& c, std::ostream* out) {
    *out << c.what;
}

std::vector<double> Halving(int count) {
    std::vector<double> script;
    for (double v = 1000.0; count-- > 0; v /= 2.0) script.push_back(v);
    return script;
}

class FitLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(FitLoop, StopsWhereTheRuleSays) {
    const LoopCase& c = GetParam();
    ScriptedChiSquare function(c.script);
    double parameter = 0.0;
    const uint8_t fixed = 0;
    const double lower = -1e30, upper = 1e30;
    CVQOptimizer optimizer;
    optimizer.RunFit(&function, &parameter, 1, &fixed, &lower, &upper, nullptr, c.limit);
    EXPECT_EQ(optimizer.LastIterations(), c.iterations);
}

INSTANTIATE_TEST_SUITE_P(
    Script, FitLoop,
    ::testing::Values(
        // Changes under 1 % on iterations 2 to 6: the fifth of them ends the fit.
        LoopCase{
            "five small changes", {1000, 100, 99.5, 99.0, 98.6, 98.2, 97.8, 97.4, 97.0}, 50, 6},
        // Four small changes, a larger one, then five small ones again.
        LoopCase{"reset by a larger change",
                 {1000, 100, 99.5, 99.0, 98.6, 98.2, 90, 89.9, 89.8, 89.7, 89.6, 89.5, 89.4},
                 50,
                 11},
        // 1.5 % changes never count, however many there are.
        LoopCase{"changes just over the threshold",
                 {1000, 100, 98.5, 97.03, 95.58, 94.15, 92.74, 91.35, 89.98, 88.63},
                 9,
                 9},
        LoopCase{"exact zero", {1000, 100, 10, 0, 0, 0}, 50, 3},
        LoopCase{"zero at the start point", {0}, 50, 1},
        // A fit that keeps changing runs to the limit; 0 means 25.
        LoopCase{"default limit", Halving(40), 0, 25}, LoopCase{"given limit", Halving(40), 7, 7}),
    [](const ::testing::TestParamInfo<LoopCase>& tested) {
        std::string name = tested.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

}  // namespace

namespace {

// chi-square = (p - 3)^2 + 1 for p below 4; past 4 the model cannot be
// evaluated and answers a non-number. From p = 0 the solved step points far
// past 4, so the line search meets non-numbers first.
class UndefinedPast4 final : public IVQFunction {
public:
    HRESULT Evaluate(double* chiSquare, const double* p, int32_t) override {
        *chiSquare = p[0] < 4.0 ? (p[0] - 3.0) * (p[0] - 3.0) + 1.0
                                : std::numeric_limits<double>::quiet_NaN();
        return S_OK;
    }
    HRESULT Gradient(double* value, const double* p, uint32_t) override {
        *value = -(p[0] - 3.0) * 10.0;  // a step ten times too long
        return S_OK;
    }
    HRESULT Curvature(double* value, const double*, uint32_t, uint32_t) override {
        *value = 1.0;
        return S_OK;
    }
};

TEST(FitLoopNumbers, APointWhoseChiSquareIsNoNumberIsNeverKept) {
    UndefinedPast4 function;
    double parameter = 0.0;
    const uint8_t fixed = 0;
    const double lower = -1e30, upper = 1e30;
    CVQOptimizer optimizer;
    optimizer.RunFit(&function, &parameter, 1, &fixed, &lower, &upper, nullptr, 25);
    ASSERT_TRUE(std::isfinite(parameter));
    EXPECT_LT(parameter, 4.0);
    // Never worse than the start (chi-square 10 at p = 0).
    EXPECT_LE((parameter - 3.0) * (parameter - 3.0) + 1.0, 10.0);
}

}  // namespace

namespace {

// chi-square = 1 + (p - c)' A (p - c) over the full vector: the gradient the
// optimiser takes is -A (p - c) and the matrix A, so one undamped step lands
// on c. A row of zeros is a parameter the model does not depend on.
class Bowl final : public IVQFunction {
public:
    Bowl(std::vector<std::vector<double>> a, std::vector<double> centre)
        : m_A(std::move(a)), m_C(std::move(centre)) {}

    HRESULT Evaluate(double* chiSquare, const double* p, int32_t) override {
        double sum = 1.0;
        for (size_t i = 0; i < m_C.size(); ++i)
            for (size_t j = 0; j < m_C.size(); ++j)
                sum += (p[i] - m_C[i]) * m_A[i][j] * (p[j] - m_C[j]);
        *chiSquare = sum;
        return S_OK;
    }
    HRESULT Gradient(double* value, const double* p, uint32_t k) override {
        double sum = 0.0;
        for (size_t j = 0; j < m_C.size(); ++j) sum -= m_A[k][j] * (p[j] - m_C[j]);
        *value = sum;
        return S_OK;
    }
    HRESULT Curvature(double* value, const double*, uint32_t i, uint32_t j) override {
        *value = m_A[i][j];
        return S_OK;
    }

private:
    std::vector<std::vector<double>> m_A;
    std::vector<double> m_C;
};

struct BowlCase {
    const char* what;
    std::vector<std::vector<double>> a;
    std::vector<uint8_t> fixed;
    std::vector<double> upper;
    std::vector<double> expected;  // from a start of 7.5 everywhere
};

void PrintTo(const BowlCase& c, std::ostream* out) {
    *out << c.what;
}

class FitBowl : public ::testing::TestWithParam<BowlCase> {};

// Where the fit of a quadratic bowl ends says whether the solved step, the
// mapping of free to full parameters and the clamping are right.
TEST_P(FitBowl, EndsAtTheLowestPointItMayReach) {
    const BowlCase& c = GetParam();
    Bowl function(c.a, {1.0, -2.0, 3.0});
    std::vector<double> parameters(3, 7.5);
    const std::vector<double> lower(3, -1e30);
    CVQOptimizer optimizer;
    optimizer.RunFit(&function, parameters.data(), 3, c.fixed.data(), lower.data(), c.upper.data(),
                     nullptr, 25);
    for (size_t i = 0; i < 3; ++i) {
        if (c.fixed[i] || c.expected[i] == 7.5 || c.expected[i] == c.upper[i])
            EXPECT_EQ(parameters[i], c.expected[i]) << "parameter " << i;  // never moved off
        else
            EXPECT_NEAR(parameters[i], c.expected[i], 1e-6) << "parameter " << i;
    }
    // The chi-square reported is the one of the point the fit ended at.
    double atEnd = 0.0;
    function.Evaluate(&atEnd, c.expected.data(), 0);
    EXPECT_NEAR(optimizer.LastChiSquare(), atEnd, 1e-9);
}

const std::vector<double> kFree(3, 1e30);

INSTANTIATE_TEST_SUITE_P(
    Bowls, FitBowl,
    ::testing::Values(
        // The largest element lies on the last diagonal entry: the solver's
        // pivots leave the first row and column.
        BowlCase{"coupled", {{1, 0.5, 0}, {0.5, 4, 1}, {0, 1, 9}}, {0, 0, 0}, kFree, {1, -2, 3}},
        // The third parameter moves nothing: the damped matrix is singular and
        // its step comes out of the partial elimination as 0.
        BowlCase{"a parameter the model does not use",
                 {{2, 0.5, 0}, {0.5, 3, 0}, {0, 0, 0}},
                 {0, 0, 0},
                 kFree,
                 {1, -2, 7.5}},
        // Only the second and third are free: their gradient and matrix are
        // asked by full index.
        BowlCase{"the first fixed",
                 {{5, 0, 0}, {0, 1, 0.5}, {0, 0.5, 2}},
                 {1, 0, 0},
                 kFree,
                 {7.5, -2, 3}},
        // The first one's lowest point lies past its upper limit.
        BowlCase{"held at a limit",
                 {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}},
                 {0, 0, 0},
                 {0.5, 1e30, 1e30},
                 {0.5, -2, 3}}),
    [](const ::testing::TestParamInfo<BowlCase>& tested) {
        std::string name = tested.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

}  // namespace
