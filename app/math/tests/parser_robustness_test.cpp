// Formula texts come from users and files: random texts over the parser's
// alphabet must compile or fail cleanly, and threads sharing one parser must
// each get their own formula's values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/math/parser.h"
#include "memory_tree.h"

namespace {

// The parser's process-wide state is reset before and after, so nothing carries over between
// tests. The fixed seed repeats the same 20000 texts on each run.
TEST(ParserRobustness, RandomTextsNeverCrashAndResultsStayBounded) {
    CVQParser::ResetProcessState();
    MemoryTree tree;
    CVQParser parser;
    parser.InitPresets(tree.Root());
    // A preset that names itself, so random texts containing Self() also exercise endless
    // recursion.
    tree.Root()["Entries"]["Self()"] = "x+Self()";
    const std::string alphabet = "x+-*/^()0123456789.e ,abgpwlnsqrtuocGL";
    const char* const pieces[] = {"gauss(", "loren(", "log10(", "sqrt(", "Gauss()", "Self()",
                                  "exp(",   "^-",     "1e308",  "(((",   ")))",     "xn"};
    std::mt19937 random(2024);
    const double x[] = {-2.0, 0.0, 0.5, 3.0};
    double y[4];
    int succeeded = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Counts pieces, not characters: 0 to 39 of them, where 0 gives an empty text. About one
        // in six is a whole fragment such as "gauss(", which single letters would rarely spell.
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            if (random() % 6 == 0)
                text += pieces[random() % std::size(pieces)];
            else
                text += alphabet[random() % alphabet.size()];
        }
        VQNameList names;
        parser.CompileNames(text.c_str(), &names);
        const HRESULT hr = parser.Evaluate(text.c_str(), x, nullptr, y, 4, nullptr, 0, 0, nullptr,
                                           nullptr, 0, VQ_DOUBLE, 0);
        if (SUCCEEDED(hr)) ++succeeded;
        // Checked whether or not the call succeeded.
        for (double v : y) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1e37) << text;
    }
    // Guards the test itself: if nearly every text were refused, the bounds above would say little
    // about evaluation.
    EXPECT_GT(succeeded, 100);
    CVQParser::ResetProcessState();
}

TEST(ParserRobustness, ThreadsSharingOneParserGetTheirOwnFormulas) {
    CVQParser parser;
    const char* const formulas[] = {"x+1", "2*x", "x*x", "10-x"};
    auto expected = [](int f, double x) {
        switch (f) {
            case 0:
                return x + 1;
            case 1:
                return 2 * x;
            case 2:
                return x * x;
            default:
                return 10 - x;
        }
    };
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    // Each thread captures f by value, since the loop variable changes while threads run, and
    // counts only in its own element of wrong.
    for (int f = 0; f < 4; ++f)
        threads.emplace_back([&, f] {
            std::vector<double> x(257), y(257);
            for (int i = 0; i < 257; ++i) x[i] = i * 0.25;
            for (int round = 0; round < 300; ++round) {
                parser.Evaluate(formulas[f], x.data(), nullptr, y.data(), 257, nullptr, 0, 0,
                                nullptr, nullptr, 0, VQ_DOUBLE, 0);
                // Exact comparison is sound here: x is a multiple of 0.25 up to 64, so all four
                // formulas have results that a double holds without rounding.
                for (int i = 0; i < 257; ++i)
                    if (y[i] != expected(f, x[i])) ++wrong[f];
            }
        });
    for (std::thread& t : threads) t.join();
    for (int f = 0; f < 4; ++f) EXPECT_EQ(wrong[f], 0) << formulas[f];
}

}  // namespace
