// Analytic derivatives of the peak shapes and polynomials against central
// differences of their values, for every road that computes them: the
// parser's forward mode, the closed forms on float data and the GPU bridge's
// processor path.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/math/gpu_bridge.h"
#include "app/math/parser.h"
#include "memory_tree.h"

namespace {

// One formula evaluated at one abscissa. The map is keyed by parameter name and may hold more
// names than the formula uses, because SetUp looks up just the names that the compiled formula
// reports.
struct ShapeCase {
    const char* formula;
    double x;
    std::map<std::string, double> values;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShapeCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.formula << " at x=" << c.x;
}

class ShapeDerivatives : public ::testing::TestWithParam<ShapeCase> {
protected:
    // The process state is reset before the parser exists and again after it is destroyed, so no
    // case sees presets or compiled formulas left by another. The order of names fixed here
    // defines the index k used by every test, and values runs parallel to it.
    void SetUp() override {
        CVQParser::ResetProcessState();
        parser = std::make_unique<CVQParser>();
        parser->InitPresets(tree.Root());
        const ShapeCase& c = GetParam();
        ASSERT_EQ(parser->CompileNames(c.formula, &names), S_OK);
        for (int32_t k = 0; k < names.m_nCount; ++k) {
            const auto found = c.values.find(names[k]);
            // A name that the map lacks gets 0.0. That suits x and xn, whose value reaches the
            // parser through the separate abscissa argument, but a misspelt parameter would also
            // be tested at zero without any message.
            values.push_back(found == c.values.end() ? 0.0 : found->second);
        }
    }
    void TearDown() override {
        parser.reset();
        CVQParser::ResetProcessState();
    }
    // A derive of -1 asks for the formula's value, and an index into names asks for the derivative
    // by that parameter. Numeric uses the first form, the forward mode test the second.
    double General(const std::vector<double>& v, int32_t derive) {
        const double x = GetParam().x;
        double r = 0;
        EXPECT_EQ(parser->EvaluatePoints(nullptr, GetParam().formula, derive, &r, &names, v.data(),
                                         names.m_nCount, &x, nullptr, 1, VQ_DOUBLE, false),
                  S_OK);
        return r;
    }
    double Numeric(int32_t k) {
        // The step grows with the parameter but never falls below 1e-6: p = 500 moves by 5e-4, g =
        // 0.3 by 1e-6. A fixed tiny step would lose the difference of large parameters in
        // rounding.
        const double h = 1e-6 * std::max(1.0, std::fabs(values[k]));
        std::vector<double> up = values, down = values;
        up[k] += h;
        down[k] -= h;
        return (General(up, -1) - General(down, -1)) / (2 * h);
    }
    static bool IsVariable(const char* name) {
        return std::string(name) == "x" || std::string(name) == "xn";
    }

    MemoryTree tree;
    std::unique_ptr<CVQParser> parser;
    VQNameList names;
    std::vector<double> values;
};

TEST_P(ShapeDerivatives, ForwardModeMatchesCentralDifferences) {
    for (int32_t k = 0; k < names.m_nCount; ++k) {
        if (IsVariable(names[k])) continue;
        const double numeric = Numeric(k);
        EXPECT_NEAR(General(values, k), numeric, 1e-5 * (1.0 + std::fabs(numeric))) << names[k];
    }
}

// The derived fixtures add nothing but a suite name, which lets each road be instantiated with its
// own list of formulas.
class ClosedFormDerivatives : public ShapeDerivatives {};
class BridgeDerivatives : public ShapeDerivatives {};

TEST_P(ClosedFormDerivatives, OnFloatDataMatchCentralDifferences) {
    const char* formula = GetParam().formula;
    const float x = static_cast<float>(GetParam().x);
    for (int32_t k = 0; k < names.m_nCount; ++k) {
        if (IsVariable(names[k])) continue;
        float r = 0;
        // The assertion matters as much as the number: a formula that the closed forms decline
        // fails here instead of being compared with the initial zero.
        ASSERT_TRUE(parser->EvaluateShape(formula, k, &r, &names, values.data(), &x, 1));
        const double numeric = Numeric(k);
        // The tolerance is ten times that of the forward mode, since x and the result are floats
        // while Numeric works in double; 0.8, for one, has no exact float.
        EXPECT_NEAR(r, numeric, 1e-4 * (1.0 + std::fabs(numeric))) << names[k];
    }
}

TEST_P(BridgeDerivatives, RowsMatchCentralDifferences) {
    const int32_t type = CVQGPU::ClassifyFormula(GetParam().formula);
    ASSERT_GE(type, 0);
    // Pack the item by hand in the bridge's layout and read the point's row.
    static const char* const kPacked[7][4] = {
        {"a", "w", "p"}, {"a", "w", "p"},    {"a", "w", "p", "g"},    {"a0"},
        {"a0", "a1"},    {"a0", "a1", "a2"}, {"a0", "a1", "a2", "a3"}};
    // The order in which the derivatives come back. It differs from kPacked for type 2 alone: g is
    // packed last but its derivative is row[1], ahead of w and p.
    static const char* const kNumbered[7][4] = {
        {"a", "w", "p"}, {"a", "w", "p"},    {"a", "g", "w", "p"},    {"a0"},
        {"a0", "a1"},    {"a0", "a1", "a2"}, {"a0", "a1", "a2", "a3"}};
    const int counts[7] = {3, 3, 4, 1, 2, 3, 4};
    // The item starts with its type as a float, followed by the parameters in kPacked order. Type
    // 4 with the polynomial values gives {4, 1.5, -2}.
    std::vector<float> packed = {static_cast<float>(type)};
    for (int i = 0; i < counts[type]; ++i)
        packed.push_back(static_cast<float>(values[names.Find(kPacked[type][i])]));
    const float x = static_cast<float>(GetParam().x), y = 0.0f;
    std::vector<double> sums(64), row(counts[type]);
    CVQGPU::ComputePoints(packed.data(), 1, counts[type], &x, &y, 1, 0.0, 1.0, true, sums.data(),
                          row.data());
    for (int i = 0; i < counts[type]; ++i) {
        const double numeric = Numeric(names.Find(kNumbered[type][i]));
        EXPECT_NEAR(row[i], numeric, 1e-4 * (1.0 + std::fabs(numeric))) << kNumbered[type][i];
    }
}

const std::map<std::string, double> kPeak = {
    {"a", 120.0}, {"w", 8.0}, {"p", 500.0}, {"g", 0.3}, {"t", 0.7}};
const std::map<std::string, double> kPoly = {{"a0", 1.5}, {"a1", -2.0}, {"a2", 0.75}, {"a3", 3.0}};

// kClosedShapes picks entries from this array by index, so new cases belong at the end; one
// inserted earlier would shift the selection.
const ShapeCase kBridgeShapes[] = {
    {"Gauss()", 497.0, kPeak},
    {"Gauss()", 504.0, kPeak},
    {"Gauss()", 512.0, kPeak},
    {"Loren()", 493.0, kPeak},
    {"Loren()", 530.0, kPeak},
    {"GaussLor()", 495.5, kPeak},
    {"GaussLor()", 509.0, kPeak},
    {"GaussLoren()", 502.0, kPeak},
    {"A0", 0.25, kPoly},
    {"A0+A1*xn", 0.25, kPoly},
    {"A0+A1*xn+A2*xn*xn", -0.6, kPoly},
    {"A0+A1*xn+A2*xn*xn+A3*xn*xn*xn", 0.8, kPoly},
    {"A0+A1*xn+A2*(xn^2)+A3*(xn^3)", 0.8, kPoly},
};
// The closed forms take the texts exactly: "GaussLoren()" and the "^" forms
// of the polynomials go to the general road.
const ShapeCase kClosedShapes[] = {
    kBridgeShapes[0], kBridgeShapes[1],  kBridgeShapes[2],  kBridgeShapes[3],
    kBridgeShapes[4], kBridgeShapes[5],  kBridgeShapes[6],  kBridgeShapes[8],
    kBridgeShapes[9], kBridgeShapes[10], kBridgeShapes[11],
};
// The arguments stay inside the functions' domains and off their kinks, where a central difference
// would mean nothing: acos gets 4/8 = 0.5, and abs gets 0.3 - 4 = -3.7.
const ShapeCase kOtherShapes[] = {
    {"AGauss()", 494.0, kPeak},
    {"AGauss()", 506.0, kPeak},
    {"ALoren()", 490.0, kPeak},
    {"AGaussLor()", 497.0, kPeak},
    {"AGaussLor()", 505.0, kPeak},
    {"a*exp(-x/t)+sqrt(w*x)-log10(p)/g", 3.0, kPeak},
    {"a*sin(x/w)^2+atan(x-p)*abs(g-x)", 4.0, kPeak},
    {"acos(x/w)*asin(g)+a/(x*x)+cos(p/x)", 4.0, kPeak},
};

INSTANTIATE_TEST_SUITE_P(BridgeShapes, ShapeDerivatives, ::testing::ValuesIn(kBridgeShapes));
INSTANTIATE_TEST_SUITE_P(OtherShapes, ShapeDerivatives, ::testing::ValuesIn(kOtherShapes));
INSTANTIATE_TEST_SUITE_P(Shapes, ClosedFormDerivatives, ::testing::ValuesIn(kClosedShapes));
INSTANTIATE_TEST_SUITE_P(Shapes, BridgeDerivatives, ::testing::ValuesIn(kBridgeShapes));

}  // namespace
