/*
 * Checks how the parser treats a list of formula items and how CVQDiffFunction turns such lists
 * into a fit's parameters and sums. Items live in an in-memory tree; the parser compiles them,
 * lists their names, copies their values to or from a flat vector and evaluates their sum. Two
 * layouts must be kept apart: vectors exchanged with callers carry a reserved entry after each
 * item, while the vector inside CVQDiffFunction does not. TransferParameters has to load that
 * vector before Evaluate, and Evaluate with derivatives comes before Gradient and Curvature.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/math/diff_function.h"
#include "app/math/parser.h"
#include "memory_tree.h"
#include "test_host.h"

namespace {

class FormulaListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The parser has state that belongs to the process, so it is reset before a parser is
        // built and again after it is destroyed. Otherwise one test could see what another left
        // behind.
        CVQParser::ResetProcessState();
        parser = std::make_unique<CVQParser>(&host);
        parser->InitPresets(tree.Root());
    }
    void TearDown() override {
        parser.reset();
        CVQParser::ResetProcessState();
    }
    void Gauss(int index, double a, double w, double p) {
        list[index]["Formula"] = "Gauss()";
        list[index]["a"] = a;
        list[index]["w"] = w;
        list[index]["p"] = p;
    }
    std::vector<std::string> Rows(int32_t options, const char* text = nullptr, int width = 16,
                                  int maxRows = 10) {
        // The filler is not zero, so a row the parser failed to terminate would show up as
        // trailing # characters.
        std::vector<char> rows(width * maxRows, '#');
        int32_t written = -1;
        // A non-fatal check, because the fatal ones need a function that returns void. If the call
        // leaves written at -1, the loop below does not run.
        EXPECT_EQ(parser->GetParameterNames(&list, rows.data(), width, maxRows, &written, options,
                                            0, text),
                  S_OK);
        std::vector<std::string> result;
        for (int i = 0; i < written; ++i) result.emplace_back(rows.data() + i * width);
        return result;
    }

    TestHost host;
    MemoryTree tree;
    std::unique_ptr<CVQParser> parser;
    // Declared after tree, which has to exist when this initialiser asks it for the root.
    CVQVar list = tree.Root()["List"];
};

TEST_F(FormulaListTest, ExchangeParametersLaysOutEachItemWithAReservedEntry) {
    Gauss(0, 10, 2, 100);
    list[1]["Formula"] = "A0+A1*xn";
    list[1]["a0"] = 3.0;
    list[1]["a1"] = 4.0;
    float v[16];
    // The -1 shows which entries the call leaves alone: the reserved ones at 4 and 8 still hold it
    // afterwards, while x and xn are set to 0.
    std::fill(v, v + 16, -1.0f);
    int32_t total = 0, index = 0;
    ASSERT_EQ(parser->ExchangeParameters(&list, v, 16, &total, 0, 0, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(total, 5 + 4);
    const float expected[] = {10, 2, 0, 100, -1, 3, 4, 0, -1};  // a w x p | ar | a0 a1 xn | ar
    for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i], expected[i]) << i;

    // Given a name, the call answers a position in the flat vector. The reserved entry goes by the
    // name ar, and the first item's is at 4.
    EXPECT_EQ(parser->ExchangeParameters(&list, nullptr, 0, nullptr, 0, 0, 0, "ar", &index), S_OK);
    EXPECT_EQ(index, 4);
    // The search is limited to item 1 here but the position still counts from the start of the
    // list: item 1 begins at 5, so a1 is at 6. The name matches in either case.
    EXPECT_EQ(parser->ExchangeParameters(&list, nullptr, 0, &total, 0, 1, 0, "A1", &index), S_OK);
    EXPECT_EQ(index, 6);
    EXPECT_EQ(parser->ExchangeParameters(&list, nullptr, 0, nullptr, 0, 1, 0, "zz", &index), S_OK);
    EXPECT_EQ(index, -1);

    v[3] = 150.0f;  // p of the peak
    v[5] = 7.0f;    // a0 of the line, beyond the capacity below
    // Option 0x2 turns the direction round and stores the vector in the tree. The capacity of 5
    // ends after the first item, so the 7 meant for a0 must not arrive.
    ASSERT_EQ(parser->ExchangeParameters(&list, v, 5, &total, 0x2, 0, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(static_cast<double>(list[0]["p"]), 150.0);
    EXPECT_EQ(static_cast<double>(list[1]["a0"]), 3.0);

    // One item only: its own entries from position 0.
    ASSERT_EQ(parser->ExchangeParameters(&list, v, 16, &total, 0x1, 1, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(v[0], 3.0f);
}

TEST_F(FormulaListTest, ParameterNamesPutThePositionFirstAndListEachFormulaOnce) {
    Gauss(0, 1, 1, 1);
    Gauss(1, 1, 1, 1);
    // By default the position p leads, x is left out and ar closes the list. Two Gauss items share
    // their names, so each name appears once.
    EXPECT_EQ(Rows(0), (std::vector<std::string>{"p", "a", "w", "ar"}));
    // Option 0x8 adds x, and option 0x4 below keeps the formula's own order instead of moving p to
    // the front.
    EXPECT_EQ(Rows(0x8), (std::vector<std::string>{"p", "a", "w", "x", "ar"}));
    EXPECT_EQ(Rows(0x4), (std::vector<std::string>{"a", "w", "p", "ar"}));
    EXPECT_EQ(Rows(0, "Pk."), (std::vector<std::string>{"Pk.p", "Pk.a", "Pk.w", "Pk.ar"}));
    EXPECT_EQ(Rows(0, nullptr, 16, 2), (std::vector<std::string>{"p", "a"}));
    // Five bytes hold four characters and the terminator, so each row becomes Long. Repeated rows
    // are dropped after the cut, which leaves one.
    EXPECT_EQ(Rows(0, "LongPrefix", 5), (std::vector<std::string>{"Long"}));  // cut rows collide
    // With option 0x80 the text is a formula whose names are listed in place of the list's, not a
    // prefix. Option 0x20 puts p in front although the formula has none.
    EXPECT_EQ(Rows(0x80, "c*x+d"), (std::vector<std::string>{"c", "d", "ar"}));
    EXPECT_EQ(Rows(0x80 | 0x20, "c*x+d"), (std::vector<std::string>{"p", "c", "d", "ar"}));
    list[2]["Formula"] = "Loren()+q";
    // The new item shares a, w and p with the others and adds just q, which goes before the
    // closing ar.
    EXPECT_EQ(Rows(0), (std::vector<std::string>{"p", "a", "w", "q", "ar"}));
}

// A formula that does not compile (one still being typed) lists no names of
// its own, and the items after it keep theirs; the call still answers the
// failure.
TEST_F(FormulaListTest, ParameterNamesGoOnPastAFormulaThatDoesNotCompile) {
    Gauss(0, 10, 2, 100);
    list[1]["Formula"] = "c*(x";
    list[2]["Formula"] = "b0+b1*x";
    std::vector<char> rows(16 * 10, '#');
    int32_t written = -1;
    // Called directly because Rows expects success. The result is a failure and six names at the
    // same time, so a caller must not discard the rows on E_FAIL.
    EXPECT_EQ(parser->GetParameterNames(&list, rows.data(), 16, 10, &written, 0, 0, nullptr), E_FAIL);
    std::vector<std::string> names;
    for (int i = 0; i < written; ++i) names.emplace_back(rows.data() + i * 16);
    EXPECT_EQ(names, (std::vector<std::string>{"p", "a", "w", "b0", "b1", "ar"}));
}

TEST_F(FormulaListTest, ListModeSumsTheItemsAndBindsParametersInEntryOrder) {
    Gauss(0, 10, 2, 100);
    Gauss(1, 5, 4, 104);
    list[2]["Formula"] = "c";
    list[2]["c"] = 1.5;
    const float x[] = {100, 102, 104, 200};
    float r[4] = {};
    // Option 0x10 selects list mode, where the formula text is null and the items come from the
    // list.
    ASSERT_EQ(parser->Evaluate(nullptr, x, nullptr, r, 4, nullptr, 0, 0, &list, nullptr, 0,
                               VQ_FLOAT, 0x10),
              S_OK);
    auto g = [](double a, double w, double p, double xv) {
        const double u = (xv - p) / w;
        return a * std::exp(-2.7725887222398 * u * u);
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r[i], g(10, 2, 100, x[i]) + g(5, 4, 104, x[i]) + 1.5, 1e-4) << i;

    // Parameter values replace the tree's, item after item with the reserved entries.
    const float params[] = {20, 2, 0, 100, 0, 5, 4, 0, 104, 0, 0.5f, 0};
    ASSERT_EQ(parser->Evaluate(nullptr, x, nullptr, r, 4, params, 12, 0, &list, nullptr, 0,
                               VQ_FLOAT, 0x10),
              S_OK);
    // At x = 200 both peaks have fallen to nothing, so the constant from the vector stands alone.
    EXPECT_NEAR(r[3], 0.5, 1e-6);
    EXPECT_NEAR(r[0], g(20, 2, 100, 100) + g(5, 4, 104, 100) + 0.5, 1e-4);

    // One item only.
    ASSERT_EQ(parser->Evaluate(nullptr, x, nullptr, r, 4, nullptr, 0, 0, &list, nullptr, 1,
                               VQ_FLOAT, 0x11),
              S_OK);
    EXPECT_NEAR(r[2], 5.0, 1e-5);
    EXPECT_NEAR(r[0], g(5, 4, 104, 100), 1e-5);

    // One item that does not compile makes the whole sum fail; the good items are not summed
    // without it.
    list[1]["Formula"] = "(broken";
    EXPECT_EQ(parser->Evaluate(nullptr, x, nullptr, r, 4, nullptr, 0, 0, &list, nullptr, 0,
                               VQ_FLOAT, 0x10),
              E_FAIL);
}

// One item is evaluated from its own record: a record before it that does not
// compile has no say, unless a parameter vector is given, whose layout it
// would decide.
TEST_F(FormulaListTest, OneItemStandsOnItsOwnRecord) {
    list[0]["Formula"] = "c*(x";
    Gauss(1, 5, 4, 104);
    list[2]["Formula"] = "(broken";
    const float x[] = {104, 108};
    float r[2] = {-1, -1};
    ASSERT_EQ(parser->Evaluate(nullptr, x, nullptr, r, 2, nullptr, 0, 0, &list, nullptr, 1,
                               VQ_FLOAT, 0x11),
              S_OK);
    EXPECT_NEAR(r[0], 5.0, 1e-5);
    // At x = 108 the distance equals the width of 4, so u is 1 and the value is about 5 / 16 =
    // 0.31.
    EXPECT_NEAR(r[1], 5.0 * std::exp(-2.7725887222398), 1e-5);

    struct Case {
        int32_t item;
        bool withParameters;
        HRESULT expected;
    };
    const float params[] = {7, 4, 0, 104, 0};
    // Item 2 is broken itself. Item 1 is good, but with a vector its first entry depends on the
    // length of item 0, which does not compile. Item 5 does not exist and counts as an empty sum,
    // not as an error.
    for (const Case c : {Case{2, false, E_FAIL}, Case{1, true, E_FAIL}, Case{5, false, S_OK}}) {
        std::fill(r, r + 2, -1.0f);
        EXPECT_EQ(parser->Evaluate(nullptr, x, nullptr, r, 2, c.withParameters ? params : nullptr,
                                   c.withParameters ? 5 : 0, 0, &list, nullptr, c.item, VQ_FLOAT,
                                   0x11),
                  c.expected)
            << c.item;
        // The results were filled with -1, so this proves they are cleared in the failing cases as
        // well.
        EXPECT_EQ(r[0], 0.0f) << c.item;
    }

    // With a good record before it, the given values start after that record's entries.
    list[0]["Formula"] = "c";
    list[0]["c"] = 100.0;
    // The constant takes entries 0 and 1, value and reserved, so item 1 starts at 2 and its height
    // is 7.
    const float both[] = {1, 0, 7, 4, 0, 104, 0};
    ASSERT_EQ(parser->Evaluate(nullptr, x, nullptr, r, 2, both, 7, 0, &list, nullptr, 1, VQ_FLOAT,
                               0x11),
              S_OK);
    EXPECT_NEAR(r[0], 7.0, 1e-5);
}

// Regression: a list of several items with no results array wrote through a
// null pointer; now it is refused as a single formula is.
TEST_F(FormulaListTest, ListModeWithoutResultsIsRefused) {
    Gauss(0, 10, 2, 100);
    Gauss(1, 5, 4, 104);
    const float x[] = {100, 102};
    for (int32_t kind : {VQ_FLOAT, VQ_DOUBLE})
        EXPECT_EQ(parser->Evaluate(nullptr, x, nullptr, nullptr, 2, nullptr, 0, 0, &list, nullptr,
                                   0, kind, 0x10),
                  E_POINTER)
            << kind;
}

TEST_F(FormulaListTest, GaussWithZeroWidthFallsThroughToTheGeneralEvaluation) {
    Gauss(0, 7, 0, 100);
    const float x[] = {50, 100, 300};
    float r[3] = {};
    ASSERT_EQ(parser->Evaluate(nullptr, x, nullptr, r, 3, nullptr, 0, 0, &list, nullptr, 0,
                               VQ_FLOAT, 0x10),
              S_OK);
    // The exponent becomes 0 at each point, so the peak turns into the constant a, here 7, also
    // away from its centre.
    for (float v : r) EXPECT_EQ(v, 7.0f);  // (x-p)/0 is 0
}

TEST_F(FormulaListTest, NormalisedAbscissaFollowsTheDataLimits) {
    host.abscissas = {200.0f, 400.0f};
    const CVQVar data = tree.Root()["Datas"][4097];
    list[0]["Formula"] = "xn";
    const float x[] = {200, 300, 400};
    float r[3] = {};
    ASSERT_EQ(
        parser->Evaluate(nullptr, x, nullptr, r, 3, nullptr, 0, 0, &list, &data, 0, VQ_FLOAT, 0x10),
        S_OK);
    EXPECT_FLOAT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[1], 0.5f);
    EXPECT_FLOAT_EQ(r[2], 1.0f);
    // The limits are asked for again on each call, so changing the host is enough. With both
    // limits at 300 the difference is left undivided, and x = 400 gives 100.
    host.abscissas = {300.0f};  // no span: xn stays finite
    ASSERT_EQ(
        parser->Evaluate(nullptr, x, nullptr, r, 3, nullptr, 0, 0, &list, &data, 0, VQ_FLOAT, 0x10),
        S_OK);
    EXPECT_FLOAT_EQ(r[2], 100.0f);
}

TEST_F(FormulaListTest, FailedCompileOfSeveralPointsLeavesZeros) {
    const double x[] = {1, 2, 3};
    double r[3] = {9, 9, 9};
    // A single formula differs from list mode here: the unknown name leaves S_OK as the answer,
    // and the zeros replacing the 9s are the sign of failure.
    EXPECT_EQ(parser->Evaluate("x+nothing", x, nullptr, r, 3, nullptr, 0, 0, nullptr, nullptr, 0,
                               VQ_DOUBLE, 0),
              S_OK);
    for (double v : r) EXPECT_EQ(v, 0.0);
}

TEST_F(FormulaListTest, FitFunctionLoadsValuesFlagsAndDefaultLimits) {
    host.abscissas = {100.0f, 400.0f};
    host.values = {-30.0f, 90.0f};
    const CVQVar data = tree.Root()["Datas"][4097];
    Gauss(0, 10, 20, 250);
    list[0]["Mode"]["a"] = 1;
    list[1]["Formula"] = "A0+A1*xn+t*g";
    list[1]["a0"] = 1.0;
    // Loading needs no points, so the function gets null arrays and a count of 0. The default
    // ranges come from the data record.
    CVQDiffFunction function(&host, nullptr, nullptr, 0, &list, nullptr, &data, nullptr, nullptr);
    int32_t n = 0;
    double *v = nullptr, *lo = nullptr, *hi = nullptr;
    uint8_t* fixed = nullptr;
    ASSERT_EQ(function.TransferParameters(&data, 0, &n, &v, &fixed, &lo, &hi, nullptr, 1), S_OK);
    ASSERT_EQ(n, 4 + 5);  // a w x p | a0 a1 xn t g
    // The first 1 is the Mode set on a above; the other two are x and xn, which are never fitted.
    const uint8_t expectFixed[] = {1, 0, 1, 0, 0, 0, 1, 0, 0};
    for (int i = 0; i < n; ++i) EXPECT_EQ(fixed[i], expectFixed[i]) << i;
    EXPECT_EQ(v[0], 10.0);
    EXPECT_EQ(v[4], 1.0);
    // The values span 120, a third of which is 40, so the upper limit is 90 + 40 = 130. For p the
    // span is 300, and 100 on each side gives 0 to 500.
    EXPECT_DOUBLE_EQ(lo[0], 0.0);  // a: 0 to the highest value plus a third of the span
    EXPECT_DOUBLE_EQ(hi[0], 130.0);
    EXPECT_DOUBLE_EQ(lo[1], 0.0);  // w
    EXPECT_DOUBLE_EQ(hi[1], 300.0);
    EXPECT_DOUBLE_EQ(lo[3], 0.0);  // p: the abscissa range widened by a third each side
    EXPECT_DOUBLE_EQ(hi[3], 500.0);
    EXPECT_DOUBLE_EQ(lo[4], -900.0);  // a0: ten times the larger magnitude
    EXPECT_DOUBLE_EQ(hi[4], 900.0);
    EXPECT_DOUBLE_EQ(lo[7], 0.001);  // t
    EXPECT_DOUBLE_EQ(hi[7], 10.0);
    EXPECT_DOUBLE_EQ(lo[8], 0.0);  // g, any other name
    EXPECT_DOUBLE_EQ(hi[8], 1.0);

    // Option 0x1 admits negative amplitudes by mirroring the upper limit. The repeated call also
    // shows that loading twice is allowed.
    ASSERT_EQ(function.TransferParameters(&data, 0x1, &n, &v, &fixed, &lo, &hi, nullptr, 1), S_OK);
    EXPECT_DOUBLE_EQ(lo[0], -130.0);
}

TEST_F(FormulaListTest, SettingsLimitsAndOutsideVectors) {
    const CVQVar settings = tree.Root()["Settings"];
    settings["RelUnit"]["Centerp"] = 5.0;
    settings["FitLim"]["w"]["Max"] = 12.0;
    settings["RelUnit"]["Minw"] = 2.0;
    Gauss(0, 10, 20, 250);
    list[0]["Origin"]["p"] = 520.0;
    // Floats with 99 in the reserved entries at 4 and 9. These values take precedence over those
    // of the tree, so the heights are 1 and 4, not 10 and 11.
    float outside[] = {1, 2, 0, 3, 99, 4, 5, 0, 6, 99};
    Gauss(1, 11, 21, 251);
    CVQDiffFunction function(&host, nullptr, nullptr, 0, &list, nullptr, nullptr, outside, nullptr);
    int32_t n = 0;
    double *v = nullptr, *lo = nullptr, *hi = nullptr;
    uint8_t* fixed = nullptr;
    ASSERT_EQ(function.TransferParameters(nullptr, 0, &n, &v, &fixed, &lo, &hi, &settings, 1),
              S_OK);
    // The range is centred on the item's Origin of 520, 5 to either side, and not on the current
    // position.
    EXPECT_DOUBLE_EQ(lo[3], 515.0);
    EXPECT_DOUBLE_EQ(hi[3], 525.0);
    EXPECT_DOUBLE_EQ(lo[1], 2.0);
    EXPECT_DOUBLE_EQ(hi[1], 12.0);
    EXPECT_EQ(v[4], 4.0);  // the second item starts after the reserved entry
    EXPECT_EQ(v[7], 6.0);

    // The pointer v leads into the function's own vector, so this changes what the next call
    // stores. The last argument there is 0 for storing, where 1 means loading.
    for (int i = 0; i < n; ++i) v[i] += 100.0;
    ASSERT_EQ(function.TransferParameters(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          &settings, 0),
              S_OK);
    // The x entries stay 0 because they are fixed, and the 99s are not touched. The 103 for p lies
    // outside 515 to 525, so storing does not apply the limits.
    const float expected[] = {101, 102, 0, 103, 99, 104, 105, 0, 106, 99};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(outside[i], expected[i]) << i;
    EXPECT_EQ(static_cast<double>(list[0]["a"]), 10.0);  // the tree stays untouched
}

// Each list counts its own outside-vector positions from 0: list 1's vector
// of doubles (option 0x10) and list 2's floats, each with a reserved entry
// after every item; fixed parameters are read but never written back.
TEST_F(FormulaListTest, TwoListsReadAndStoreTheirOwnOutsideVectors) {
    Gauss(0, 0, 0, 0);
    const CVQVar baseline = tree.Root()["Baseline"];
    baseline[0]["Formula"] = "A0+A1*xn";
    baseline[0]["Mode"]["a1"] = 1;
    double outside1[] = {1, 2, 3, 4, 99};
    float outside2[] = {5, 6, 7, 99};
    CVQDiffFunction function(&host, nullptr, nullptr, 0, &list, &baseline, nullptr, outside1,
                             outside2);
    int32_t n = 0;
    double *v = nullptr, *lo = nullptr, *hi = nullptr;
    uint8_t* fixed = nullptr;
    // The option describes list 1's vector only; list 2's is still read as floats.
    ASSERT_EQ(function.TransferParameters(nullptr, CVQDiffFunction::kDoubleOutside, &n, &v, &fixed,
                                          &lo, &hi, nullptr, 1),
              S_OK);
    ASSERT_EQ(n, 4 + 3);  // a w x p | a0 a1 xn
    EXPECT_EQ(std::vector<double>(v, v + n), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::vector<uint8_t>(fixed, fixed + n), (std::vector<uint8_t>{0, 0, 1, 0, 0, 1, 1}));
    // 100.25 has an exact float form when added to these small numbers, so the comparisons can be
    // exact in both vectors.
    for (int i = 0; i < n; ++i) v[i] += 100.25;
    // The option has to be given again for storing, since it decides how the outside vector is
    // addressed.
    ASSERT_EQ(function.TransferParameters(nullptr, CVQDiffFunction::kDoubleOutside, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              S_OK);
    EXPECT_EQ(std::vector<double>(outside1, outside1 + 5),
              (std::vector<double>{101.25, 102.25, 3, 104.25, 99}));
    EXPECT_EQ(std::vector<float>(outside2, outside2 + 4), (std::vector<float>{105.25f, 6, 7, 99}));
    EXPECT_FALSE(baseline[0]["a0"].Exists());  // the tree stays untouched
}

// Item limits that are both 0 are no limits; option 0x2 takes the amplitude's
// range from the observed values instead of the data.
TEST_F(FormulaListTest, ZeroItemLimitsFallThroughAndAmplitudeMayFollowTheValues) {
    host.values = {-30.0f, 90.0f};
    const float x[] = {0, 1, 2}, y[] = {5, 50, 20};
    const CVQVar data = tree.Root()["Datas"][4097];
    Gauss(0, 10, 20, 250);
    // A range from 0 to 0 would pin the width to 0. It is passed over, and the default of 0 to 300
    // applies.
    list[0]["Min"]["w"] = 0.0;
    list[0]["Max"]["w"] = 0.0;
    CVQDiffFunction function(&host, x, y, 3, &list, nullptr, &data, nullptr, nullptr);
    int32_t n = 0;
    double *v = nullptr, *lo = nullptr, *hi = nullptr;
    uint8_t* fixed = nullptr;
    ASSERT_EQ(function.TransferParameters(&data, CVQDiffFunction::kAmplitudeFromValues, &n, &v,
                                          &fixed, &lo, &hi, nullptr, 1),
              S_OK);
    EXPECT_DOUBLE_EQ(lo[0], 0.0);
    EXPECT_DOUBLE_EQ(hi[0], 50.0 + 45.0 / 3);  // not 90 + 120 / 3 from the data
    EXPECT_DOUBLE_EQ(lo[1], 0.0);
    EXPECT_DOUBLE_EQ(hi[1], 300.0);
}

// Gauss-Newton sums of a straight line a0 + a1 x through (0,1), (1,2), (2,4)
// at a0 = a1 = 1: residuals 0, 0, -1; a fixed parameter has no column.
TEST_F(FormulaListTest, GradientAndCurvatureAreTheGaussNewtonSums) {
    const float x[] = {0, 1, 2}, y[] = {1, 2, 4};
    list[0]["Formula"] = "a0+a1*x";
    list[0]["a0"] = 1.0;
    list[0]["a1"] = 1.0;
    CVQDiffFunction function(&host, x, y, 3, &list, nullptr, nullptr, nullptr, nullptr);
    int32_t n = 0;
    double *v = nullptr, *lo = nullptr, *hi = nullptr;
    uint8_t* fixed = nullptr;
    ASSERT_EQ(function.TransferParameters(nullptr, 0, &n, &v, &fixed, &lo, &hi, nullptr, 1), S_OK);
    const VQNameList& names = function.Items().at(0).names;
    ASSERT_EQ(n, 3);
    // The order of the names is looked up, not assumed, so the sums below do not depend on how the
    // parser numbers them. What is neither a0 nor a1 is x.
    uint32_t a0 = 0, a1 = 0, xs = 0;
    for (uint32_t j = 0; j < 3; ++j) {
        const std::string name = names[static_cast<int32_t>(j)];
        (name == "a0" ? a0 : name == "a1" ? a1 : xs) = j;
    }
    double chi = -1;
    ASSERT_EQ(function.Evaluate(&chi, v, 1), S_OK);
    // The model gives 1, 2, 3 against 1, 2, 4, so one squared difference of 1 remains.
    EXPECT_DOUBLE_EQ(chi, 1.0);
    double g = 0;
    function.Gradient(&g, v, a0);
    // The gradient sums (y - model) times the derivative without a factor of 2. The last point
    // alone counts: 1 * 1 for a0 and 1 * 2 for a1.
    EXPECT_DOUBLE_EQ(g, 1.0);
    function.Gradient(&g, v, a1);
    EXPECT_DOUBLE_EQ(g, 2.0);
    const struct {
        uint32_t i, j;
        double want;
    } pairs[] = {{a0, a0, 3}, {a0, a1, 3}, {a1, a0, 3}, {a1, a1, 5}, {xs, a0, 0}, {a1, 7, 0}};
    for (const auto& p : pairs) {
        double c = -1;
        function.Curvature(&c, v, p.i, p.j);
        EXPECT_DOUBLE_EQ(c, p.want) << p.i << "," << p.j;
    }
    function.Gradient(&g, v, xs);
    // The variable still held 2 from the call before, so the 0 must have been written.
    EXPECT_EQ(g, 0.0);
}

}  // namespace
