#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "app/math/formula_presets.h"
#include "app/math/parser.h"
#include "memory_tree.h"

namespace {

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        CVQParser::ResetProcessState();
        parser = std::make_unique<CVQParser>();
        parser->InitPresets(tree.Root());
    }
    void TearDown() override {
        parser.reset();
        CVQParser::ResetProcessState();
    }
    // One point of a formula of the variable x alone.
    HRESULT At(const char* formula, double x, double* result) {
        return parser->Evaluate(formula, &x, nullptr, result, 1, nullptr, 0, 0, nullptr, nullptr, 0,
                                VQ_DOUBLE, 0);
    }
    double ValueAt(const char* formula, double x = 0.0) {
        double result = -999.0;
        EXPECT_EQ(At(formula, x, &result), S_OK) << formula;
        return result;
    }
    std::string Names(const char* formula) {
        VQNameList names;
        EXPECT_EQ(parser->CompileNames(formula, &names), S_OK) << formula;
        std::string joined;
        for (int32_t i = 0; i < names.m_nCount; ++i) joined += std::string(i ? "," : "") + names[i];
        return joined;
    }
    MemoryTree tree;
    std::unique_ptr<CVQParser> parser;
};

uint64_t Bits(double v) {
    return std::bit_cast<uint64_t>(v);
}
uint32_t Bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

struct Case {
    const char* formula;
    double x;
    double expected;
};

// The grouping and domain rules stored formulas rely on, odd ones included.
TEST_F(ParserTest, EvaluatesTheDocumentedCases) {
    const Case cases[] = {
        {"-x", 3, -3},
        {"2*-3", 0, -6},
        {"x^-2", 5, -1},  // x^ minus 2: x^0 - 2
        {"x^(-2)", 2, 0.25},
        {"x*(2e-3)", 10, 0.02},
        {"2^3^2", 0, 64},
        {"8/4/2", 0, 1},
        {"10-4-3", 0, 3},
        {"log(100)", 0, std::log(100.0)},
        {"log10(100)", 0, 2},
        {"ln(x)", std::exp(2.0), 2},
        {"(-8)^(1/3)", 0, 0},
        {"(-2)^3", 0, -8},
        {"1/0", 0, 0},
        {"sqrt(-1)", 0, 0},
        {"ln(0)", 0, 0},
        {"asin(2)+acos(-2)", 0, 0},
        {"gauss(0.5)", 0, 0.5},
        {"loren(0.5)", 0, 0.5},
        {"gauss(3)", 0, 0},
        {"step(0)+step(-x)", 1, 1},
        {"abs(x)+sqr(x)", -3, 12},
        {"exp(0)+sin(0)+cos(0)+atan(0)", 0, 2},
        {" 2 * X + 1 ", 4, 9},
        {"x*(5e-38)", 1, 0},
        {"1e40*x", 1, 1e37},
        {"-1e40*x", 1, -1e37},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ValueAt(c.formula, c.x), c.expected, 1e-12) << c.formula;
    EXPECT_NEAR(ValueAt("gauss(2.9)"), 7.5e-11, 0.1e-11);
}

TEST_F(ParserTest, SignedExponentInsideAProductSplitsTheProduct) {
    // x*2e-3 reads as x times a name "2e", minus 3, so with only x known it fails.
    double result = 0;
    EXPECT_EQ(At("x*2e-3", 1, &result), E_FAIL);
    EXPECT_EQ(Names("x*2e-3"), "x,2e");
}

TEST_F(ParserTest, NamesComeInParserOrderDivisorFirst) {
    EXPECT_EQ(Names("a*gauss((x-p)/w)"), "a,w,x,p");
    EXPECT_EQ(Names("Gauss()"), "a,w,x,p");
    EXPECT_EQ(Names("GAUSS()"), "a,w,x,p");
    EXPECT_EQ(Names("G a u s s ( )"), "a,w,x,p");
    EXPECT_EQ(Names("GaussLoren()"), "a,g,w,x,p");
    EXPECT_EQ(Names("A0+A1*xn+A2*(xn^2)"), "a0,a1,xn,a2");
    EXPECT_EQ(Names("Gauss()+Loren()"), "a,w,x,p");
}

TEST_F(ParserTest, SyntaxErrorsFail) {
    VQNameList names;
    for (const char* bad : {"(x+1", "sin(x", "abcdefgh+1", "x+longname8"})
        EXPECT_EQ(parser->CompileNames(bad, &names), E_FAIL) << bad;
    double result = 0;
    EXPECT_EQ(At("x+unknown", 1, &result), E_FAIL);
    EXPECT_EQ(parser->CompileNames("abcdefg+1", &names), S_OK);  // seven letters fit
}

// Regression: text that does not parse ("y*(2+") was compiled to a formula of
// value 0; now it fails where an unknown name fails. An empty operand stays
// 0 as the language has it (x^-2 is x^0 - 2).
TEST_F(ParserTest, TextThatDoesNotParseIsRefused) {
    VQNameList names;
    for (const char* bad : {"y*(2+", "x*(1", "x)(", "(x)(y)", "x(2)", "foo()", "sin(x)y", "(x+1))",
                            "((x)", "gauss((x-p)/w"})
        EXPECT_EQ(parser->CompileNames(bad, &names), E_FAIL) << bad;
    for (const char* good : {"-x", "+x", "2*-3", "x^-2", "x*(2e-3)", "sin(x)", "Gauss()", "((x))"})
        EXPECT_EQ(parser->CompileNames(good, &names), S_OK) << good;

    double result = -1;
    EXPECT_EQ(At("y*(2+", 1.0, &result), E_FAIL);
    // A list compiles its items for their names first, so the call fails.
    const CVQVar list = tree.Root()["List"];
    list[0]["Formula"] = "y*(2+";
    float x = 1, out = -1;
    EXPECT_EQ(parser->Evaluate(nullptr, &x, nullptr, &out, 1, nullptr, 0, 0, &list, nullptr, 0,
                               VQ_FLOAT, 0x10),
              E_FAIL);
}

// Points after the first run the program a block at a time; every value is
// the one the point gets when computed alone (compiled), to the last bit, on
// double and float data, across block boundaries.
TEST_F(ParserTest, PointsInBlocksEqualPointsComputedAlone) {
    constexpr uint32_t kCount = 203;
    std::vector<double> x(kCount), y(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        x[i] = -120.0 + 7.31 * i;
        y[i] = std::cos(0.1 * i) * 3.0;
    }
    for (const char* formula : {"x+y",
                                "x-y*2",
                                "y/x",
                                "x/(x-x)",
                                "(x/100)^y",
                                "(-2)^3+x^0.5",
                                "ln(x)",
                                "log(x)",
                                "exp(x/500)",
                                "sqr(x)-y",
                                "sin(x)*cos(y)",
                                "asin(x/1000)+acos(y/2)",
                                "atan(x)",
                                "abs(x-500)",
                                "sqrt(x-500)",
                                "step(x-500)",
                                "1000*gauss((x-300)/40)",
                                "600*loren((x-550)/60)",
                                "log10(x)",
                                "-x",
                                "2*-3+x",
                                "x^-2",
                                "1e-38*x",
                                "1e38*x",
                                // steps of numbers alone, and a number or
                                // variable as the whole formula
                                "2*3+x",
                                "x/0",
                                "x/(2-2)",
                                "1/(x-500)",
                                "sin(2)*x+exp(1)-gauss(0.25)",
                                "3",
                                "x",
                                "y",
                                "x*x-y*y",
                                "2^(x/100)",
                                "(x-x)/(x-x)",
                                "1000*gauss((x-300)/40)+600*gauss((x-550)/60)+800*gauss((x-800)/30)",
                                "1000*exp(-2.7725887222398*((x-300)/40)^2)",
                                // squares of every size, their rows without pow
                                "(x/7.3)^2-(y*1e160)^2+(x/1e200)^2",
                                // exponentials across the last non-zero double
                                "exp(x/100-752)",
                                "exp(-x)"}) {
        std::vector<double> all(kCount, -1.0);
        ASSERT_EQ(parser->Evaluate(formula, x.data(), y.data(), all.data(), kCount, nullptr, 0, 0,
                                   nullptr, nullptr, 0, VQ_DOUBLE, 0),
                  S_OK)
            << formula;
        std::vector<float> xf(x.begin(), x.end()), yf(y.begin(), y.end()), allf(kCount, -1.0f);
        ASSERT_EQ(parser->Evaluate(formula, xf.data(), yf.data(), allf.data(), kCount, nullptr, 0,
                                   0, nullptr, nullptr, 0, VQ_FLOAT, 0),
                  S_OK)
            << formula;
        for (uint32_t i = 0; i < kCount; ++i) {
            double one = -1.0;
            parser->Evaluate(formula, &x[i], &y[i], &one, 1, nullptr, 0, 0, nullptr, nullptr, 0,
                             VQ_DOUBLE, 0);
            EXPECT_EQ(Bits(all[i]), Bits(one)) << formula << " at " << i;
            float onef = -1.0f;
            parser->Evaluate(formula, &xf[i], &yf[i], &onef, 1, nullptr, 0, 0, nullptr, nullptr, 0,
                             VQ_FLOAT, 0);
            EXPECT_EQ(Bits(allf[i]), Bits(onef)) << formula << " at " << i;
        }
    }
}

// The same with parameters bound by name: rows of parameters alone are
// computed once per call, x, y and xn come from the data, on both kinds.
TEST_F(ParserTest, PointsInBlocksWithParametersEqualPointsComputedAlone) {
    constexpr uint32_t kCount = 150;
    std::vector<double> x(kCount), y(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        x[i] = 200.0 + 3.7 * i;
        y[i] = 0.5 * i - 20.0;
    }
    const float parameters[] = {950.0f, 41.5f, 0.0f, 410.0f, 0.25f, 3.0f, -1.5f};
    for (const char* formula : {"a*gauss((x-p)/w)", "a*(g*gauss((x-p)/w)+(1-g)*loren((x-p)/w))",
                                "a+b*xn+c*xn*xn", "a*y+b/(x-p)", "a*w/p+sin(g)*x", "a^(1/w)+xn",
                                "a*exp(-((x-p)/w)^2)+y*g"}) {
        std::vector<double> all(kCount, -1.0);
        ASSERT_EQ(parser->Evaluate(formula, x.data(), y.data(), all.data(), kCount, parameters, 7,
                                   0, nullptr, nullptr, 0, VQ_DOUBLE, 0),
                  S_OK)
            << formula;
        std::vector<float> xf(x.begin(), x.end()), yf(y.begin(), y.end()), allf(kCount, -1.0f);
        ASSERT_EQ(parser->Evaluate(formula, xf.data(), yf.data(), allf.data(), kCount, parameters,
                                   7, 0, nullptr, nullptr, 0, VQ_FLOAT, 0),
                  S_OK)
            << formula;
        for (uint32_t i = 0; i < kCount; ++i) {
            double one = -1.0;
            parser->Evaluate(formula, &x[i], &y[i], &one, 1, parameters, 7, 0, nullptr, nullptr, 0,
                             VQ_DOUBLE, 0);
            EXPECT_EQ(Bits(all[i]), Bits(one)) << formula << " at " << i;
            float onef = -1.0f;
            parser->Evaluate(formula, &xf[i], &yf[i], &onef, 1, parameters, 7, 0, nullptr, nullptr,
                             0, VQ_FLOAT, 0);
            EXPECT_EQ(Bits(allf[i]), Bits(onef)) << formula << " at " << i;
        }
    }
}

// The results may be written over the abscissas they are computed from.
TEST_F(ParserTest, ResultsMayReplaceTheirAbscissas) {
    constexpr uint32_t kCount = 130;
    std::vector<double> x(kCount), expected(kCount);
    for (uint32_t i = 0; i < kCount; ++i) x[i] = 1.5 * i - 40.0;
    for (const char* formula : {"x", "2*x+1", "1000*gauss((x-30)/20)"}) {
        std::vector<double> in = x;
        ASSERT_EQ(parser->Evaluate(formula, x.data(), nullptr, expected.data(), kCount, nullptr, 0,
                                   0, nullptr, nullptr, 0, VQ_DOUBLE, 0),
                  S_OK);
        ASSERT_EQ(parser->Evaluate(formula, in.data(), nullptr, in.data(), kCount, nullptr, 0, 0,
                                   nullptr, nullptr, 0, VQ_DOUBLE, 0),
                  S_OK);
        for (uint32_t i = 0; i < kCount; ++i)
            EXPECT_EQ(Bits(in[i]), Bits(expected[i])) << formula << " at " << i;
    }
}

// Regression: the closed form of a peak shape, asked for the derivative of a
// name index its formula does not have, read past the end of an empty name
// (its result hung on the bytes that followed); like the general evaluation
// it gives 0.
TEST_F(ParserTest, DerivativeForANameTheFormulaLacksIsZero) {
    VQNameList names;
    ASSERT_EQ(parser->CompileNames("Gauss()", &names), S_OK);
    ASSERT_EQ(names.m_nCount, 4);
    const double values[] = {100.0, 20.0, 0.0, 50.0};  // a, w, x, p
    const float x[3] = {40.0f, 50.0f, 61.0f};
    for (const char* formula : {"Gauss()", "a*gauss((x-p)/w)"}) {
        float out[3] = {-1.0f, -1.0f, -1.0f};
        ASSERT_EQ(parser->EvaluatePoints(nullptr, formula, 4, out, &names, values, 4, x, nullptr, 3,
                                         VQ_FLOAT, false),
                  S_OK);
        for (const float v : out) EXPECT_EQ(v, 0.0f) << formula;
    }
}

TEST_F(ParserTest, ThirtyThirdNameIsAnError) {
    std::string formula;
    for (int i = 0; i < 32; ++i) formula += (i ? "+n" : "n") + std::to_string(i);
    VQNameList names;
    EXPECT_EQ(parser->CompileNames(formula.c_str(), &names), S_OK);
    EXPECT_EQ(names.m_nCount, 32);
    EXPECT_EQ(parser->CompileNames((formula + "+n32").c_str(), &names), E_FAIL);
}

// Regression: a program past 256 steps used to be cut and the rest read as 0.
TEST_F(ParserTest, FormulaBeyondTheProgramCapacityIsAnError) {
    std::string fits = "x";
    for (int i = 0; i < 127; ++i) fits += "+x";  // 255 steps
    EXPECT_DOUBLE_EQ(ValueAt(fits.c_str(), 1.0), 128.0);
    double result = 0;
    EXPECT_EQ(At((fits + "+x+x").c_str(), 1.0, &result), E_FAIL);
}

// Regression: a preset naming itself recurred without end.
TEST_F(ParserTest, PresetsThatReferToThemselvesAreErrors) {
    tree.Root()["Entries"]["Loop()"] = "1+Loop()";
    tree.Root()["Entries"]["Ping()"] = "Pong()*2";
    tree.Root()["Entries"]["Pong()"] = "Ping()+1";
    tree.Root()["Entries"]["Twice()"] = "Gauss()+Gauss()";
    VQNameList names;
    EXPECT_EQ(parser->CompileNames("Loop()", &names), E_FAIL);
    EXPECT_EQ(parser->CompileNames("x+Ping()", &names), E_FAIL);
    EXPECT_EQ(parser->CompileNames("Twice()", &names), S_OK);  // reuse is not recursion
}

TEST_F(ParserTest, DeepNestingIsAnErrorNotACrash) {
    const std::string deep = std::string(100000, '(') + "x" + std::string(100000, ')');
    double result = 0;
    EXPECT_EQ(At(deep.c_str(), 1.0, &result), E_FAIL);
}

TEST_F(ParserTest, LaterPointsRunTheRecordedProgram) {
    const double x[] = {0.0, 1.0, 2.0, -1.5};
    double y[4] = {};
    ASSERT_EQ(parser->Evaluate("x*x-3*x+sqrt(x)", x, nullptr, y, 4, nullptr, 0, 0, nullptr, nullptr,
                               0, VQ_DOUBLE, 0),
              S_OK);
    for (int i = 0; i < 4; ++i) {
        const double expected = x[i] * x[i] - 3 * x[i] + (x[i] > 0 ? std::sqrt(x[i]) : 0.0);
        EXPECT_DOUBLE_EQ(y[i], expected);
    }
}

TEST_F(ParserTest, OptionNamesTheVariablesAB) {
    const double a[] = {2.0}, b[] = {5.0};
    double r = 0;
    EXPECT_EQ(
        parser->Evaluate("a*b+1", a, b, &r, 1, nullptr, 0, 0, nullptr, nullptr, 0, VQ_DOUBLE, 0x40),
        S_OK);
    EXPECT_DOUBLE_EQ(r, 11.0);
    EXPECT_EQ(
        parser->Evaluate("a*b+1", a, b, &r, 1, nullptr, 0, 0, nullptr, nullptr, 0, VQ_DOUBLE, 0),
        E_FAIL);
}

TEST_F(ParserTest, EvaluateWithoutFormulaOrListFails) {
    double r = 0;
    EXPECT_EQ(parser->Evaluate(nullptr, nullptr, nullptr, &r, 1, nullptr, 0, 0, nullptr, nullptr, 0,
                               VQ_DOUBLE, 0),
              E_FAIL);
    EXPECT_EQ(parser->Evaluate("", nullptr, nullptr, &r, 1, nullptr, 0, 0, nullptr, nullptr, 0,
                               VQ_DOUBLE, 0x10),
              E_FAIL);
}

TEST_F(ParserTest, PresetsAreInstalledAsWritten) {
    CVQString agl = tree.Root()["Entries"]["AGaussLor()"].GetString();
    EXPECT_STREQ(agl,
                 "a*g*(step(x-p)*gauss((x-p)/w)+(1-step(x-p))*gauss((x-p)/(w*(2*t))))+a*(1-g)*"
                 "(step(x-p)*loren((x-p)/w)+(1-step(x-p))*loren((x-p)/(w*(2*t))))");
    EXPECT_EQ(tree.Root()["Entries"].GetSize(), 16);
    EXPECT_EQ(Names("AGauss()"), "a,x,p,w,t");
    EXPECT_EQ(Names("Polyl2()"), "a,b,xl,c");
}

}  // namespace

namespace {

// With the window on, a peak item is computed only within three widths of
// its position (p - 3w < x < p + 3w); every other point is 0. Off, or for a
// formula that is no windowed peak, every point is computed.
TEST_F(ParserTest, TheWindowComputesAPeakOnlyWithinThreeWidthsOfItsPosition) {
    VQNameList names;
    ASSERT_EQ(parser->CompileNames("GaussLoren()", &names), S_OK);
    ASSERT_EQ(Names("GaussLoren()"), "a,g,w,x,p");
    const double values[] = {2.0, 0.0, 1.0, 0.0, 10.0};  // a, g (all Lorentz), w, x, p
    const double x[] = {6.9, 7.5, 10.0, 12.5, 13.0, 20.0};
    auto lorentz = [](double at) { return 2.0 / (4.0 * (at - 10.0) * (at - 10.0) + 1.0); };
    struct Run {
        const char* formula;
        bool window;
        bool onlyInside;
    };
    for (const Run run : {Run{"GaussLoren()", true, true}, Run{"GaussLoren()", false, false},
                          Run{"a*(g*gauss((x-p)/w)+(1-g)*loren((x-p)/w))", true, false}}) {
        SCOPED_TRACE(std::string(run.formula) + (run.window ? " window" : ""));
        double out[6];
        ASSERT_EQ(parser->EvaluatePoints(nullptr, run.formula, -1, out, &names, values, 5, x,
                                         nullptr, 6, VQ_DOUBLE, run.window),
                  S_OK);
        for (int i = 0; i < 6; ++i) {
            const bool inside = x[i] > 7.0 && x[i] < 13.0;
            EXPECT_NEAR(out[i], run.onlyInside && !inside ? 0.0 : lorentz(x[i]), 1e-12) << x[i];
        }
        // a derivative is windowed the same way
        ASSERT_EQ(parser->EvaluatePoints(nullptr, run.formula, 0, out, &names, values, 5, x,
                                         nullptr, 6, VQ_DOUBLE, run.window),
                  S_OK);
        EXPECT_NEAR(out[5], run.onlyInside ? 0.0 : lorentz(20.0) / 2.0, 1e-12);
        EXPECT_NEAR(out[2], 1.0, 1e-12);
    }
}

}  // namespace
