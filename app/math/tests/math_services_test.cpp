/*
 * Checks how the math services hand out parsers, run fits and behave when several threads fit at
 * once. Apart from one test on the optimiser pool alone, a test builds CVQMathServices over the
 * fixture's registry and makes formula services through the factory, which is what puts parsers at
 * its disposal. Fits read the formula from a MemoryTree list and write the coefficients back into
 * it. GetParser returns null once the formula services are gone, so tests that expect a fit to
 * succeed keep at least one alive throughout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/math/math_services.h"
#include "memory_tree.h"

namespace {

class MathServicesTest : public ::testing::Test {
protected:
    // The parser state belongs to the process and would carry over from one test to the next. It
    // is reset on both sides, and a test's own services are locals, so they are gone before
    // TearDown runs.
    void SetUp() override { CVQParser::ResetProcessState(); }
    void TearDown() override { CVQParser::ResetProcessState(); }
    VQServices registry;
    bool sharedOnly = false;
};

// The first service made holds the process parser, and the rotation passes over it: nine calls
// give parsers 1 to 8 and then 1 again, as 1 + 8 % 8 is 1. With the option on, each call gives
// parser 0.
TEST_F(MathServicesTest, ParsersAreHandedOutInTurnOrAllSharedWithTheOption) {
    CVQMathServices services(&registry, {nullptr, nullptr, nullptr, [this] { return sharedOnly; }});
    const VQFormulaFactory make = services.FormulaFactory();
    std::vector<std::unique_ptr<IVQFormulaService>> made;
    for (int i = 0; i < 9; ++i) made.push_back(make());
    auto parserOf = [&](int i) {
        return &static_cast<CVQFormulaService*>(made[i].get())->Parser();
    };
    EXPECT_EQ(CVQParser::ProcessParser(), parserOf(0));
    for (int call = 0; call < 9; ++call) EXPECT_EQ(services.GetParser(), parserOf(1 + call % 8));
    // The hook reads this flag through the fixture, so the change takes effect on services that
    // already exist.
    sharedOnly = true;
    for (int call = 0; call < 3; ++call) EXPECT_EQ(services.GetParser(), parserOf(0));
    made.clear();
    EXPECT_EQ(services.GetParser(), nullptr);
}

TEST_F(MathServicesTest, FitServiceStopsOnTheContextStopWordAndEvaluatesThroughTheParser) {
    CVQMathServices services(&registry, {});
    auto formula = services.FormulaFactory()();
    auto fit = services.FitFactory()();
    MemoryTree tree;
    const CVQVar list = tree.Root()["List"];
    list[0]["Formula"] = "A0+A1*xn";
    list[0]["a0"] = 0.0;
    list[0]["a1"] = 0.0;
    std::vector<float> x(64), y(64);
    for (int i = 0; i < 64; ++i) {
        x[i] = static_cast<float>(i);
        y[i] = 2.0f + 0.5f * i;
    }
    // The stop word is set before the fit begins. The fit still returns S_OK and leaves the
    // starting coefficients in the list, so the return value alone does not tell a stopped fit
    // from a finished one.
    std::atomic<uint32_t> stop{1};
    CVQStatus ctx;
    ctx.m_pStopWord = &stop;
    CVQVar path = list;
    ASSERT_EQ(fit->Fit(x.data(), y.data(), 64, &path, &ctx, nullptr, nullptr, nullptr, VQ_FLOAT, 0,
                       nullptr, nullptr, 0),
              S_OK);
    EXPECT_EQ(static_cast<double>(list[0]["a1"]), 0.0);  // stopped before the first iteration

    // The context holds the address of the word, so clearing it here is enough to let the same
    // context run the second fit.
    stop = 0;
    ASSERT_EQ(fit->Fit(x.data(), y.data(), 64, &path, &ctx, nullptr, nullptr, nullptr, VQ_FLOAT, 0,
                       nullptr, nullptr, 0),
              S_OK);
    // Without a data document the fit (on the GPU bridge) takes xn from the
    // first to the last abscissa, 0 to 63.
    const double a0 = list[0]["a0"], a1 = list[0]["a1"];
    EXPECT_NEAR(a0, 2.0, 1e-3);
    // The data rise by 0.5 * 63 = 31.5 from the first point to the last. A slope of 31.5 means
    // that xn grew by 1 over that span.
    EXPECT_NEAR(a1, 0.5 * 63, 1e-3);

    // The parser evaluates the list; without a data document its xn is x.
    float model[64] = {};
    ASSERT_EQ(formula->Evaluate(nullptr, x.data(), nullptr, model, 64, nullptr, 0, 0, &path,
                                nullptr, 0, VQ_FLOAT, 0x10),
              S_OK);
    // Here xn is x itself, so point 10 gives about 2 + 31.5 * 10 = 317, not the 7 that was fitted
    // there.
    EXPECT_NEAR(model[10], a0 + a1 * 10, 1e-3);

    uint32_t size = 1000;
    // With null buffers the call only reports a size through its argument: 1000 becomes 2048, not
    // the nearest power of two, 1024.
    EXPECT_EQ(services.Numerics()->FFT(0, nullptr, nullptr, &size, 0), 0);
    EXPECT_EQ(size, 2048u);
}

TEST(OptimizerPool, FitsAtTheSameTimeHoldOptimisersOfTheirOwnAndReuseThem) {
    CVQOptimizerPool pool(nullptr);
    auto a = pool.Take();
    auto b = pool.Take();
    EXPECT_NE(a.get(), b.get());
    CVQOptimizer* first = a.get();
    // Resetting the handle gives the optimiser back to the pool. As b is still out, the next Take
    // has just this one to reuse, and Made stays at 2.
    a.reset();
    EXPECT_EQ(pool.Take().get(), first);
    EXPECT_EQ(pool.Made(), 2u);
}

// Workers fitting through the one fit service at once get exactly what each
// fit gives alone.
TEST_F(MathServicesTest, ConcurrentFitsThroughOneServiceMatchTheSerialFits) {
    CVQMathServices services(&registry, {});
    // Nothing reads this vector again, but it must stay: it keeps four parsers alive for the fits
    // below.
    std::vector<std::unique_ptr<IVQFormulaService>> parsers;
    for (int i = 0; i < 4; ++i) parsers.push_back(services.FormulaFactory()());
    auto fit = services.FitFactory()();
    constexpr int kFits = 24, kPoints = 128;
    // Each call has its own tree and points, so workers share the fit service but no data. Failure
    // comes back as a bool because gtest's ASSERT macros need a function returning void.
    auto fitOne = [&](int k, double* a0, double* a1) {
        MemoryTree tree;
        CVQVar list = tree.Root()["List"];
        list[0]["Formula"] = "A0+A1*xn+A2*xn*xn";
        std::vector<float> x(kPoints), y(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            x[i] = static_cast<float>(i);
            // The curvature depends on k % 5: k = 7 gives 7 + 0.25 i + 0.002 i^2, while k = 5
            // gives a straight line.
            y[i] = static_cast<float>(k + 0.25 * i + 0.001 * (k % 5) * i * i);
        }
        if (fit->Fit(x.data(), y.data(), kPoints, &list, nullptr, nullptr, nullptr, nullptr,
                     VQ_FLOAT, 0, nullptr, nullptr, 0) != S_OK)
            return false;
        *a0 = list[0]["a0"];
        *a1 = list[0]["a1"];
        return true;
    };
    std::vector<double> serial(2 * kFits), parallel(2 * kFits);
    for (int k = 0; k < kFits; ++k) ASSERT_TRUE(fitOne(k, &serial[2 * k], &serial[2 * k + 1]));
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            // The atomic increment gives each k to one worker, which alone writes slots 2k and 2k
            // + 1, so the results need no lock.
            for (int k; (k = next++) < kFits;)
                failed += !fitOne(k, &parallel[2 * k], &parallel[2 * k + 1]);
        });
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failed, 0);
    // The comparison is exact, with no tolerance, so any state leaking between concurrent fits
    // shows up even in the last bit.
    EXPECT_EQ(parallel, serial);
}

// With application option bit 0 the fits through the shared instance queue:
// one runs at a time, so one optimiser serves them all.
TEST_F(MathServicesTest, SharedOnlyFitsQueueOnTheSharedInstance) {
    sharedOnly = true;
    CVQMathServices services(&registry, {nullptr, nullptr, nullptr, [this] { return sharedOnly; }});
    auto parser = services.FormulaFactory()();
    auto fit = services.FitFactory()();
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            // The loop's w changes while threads start, hence its capture by value.
            for (int k = 0; k < 6; ++k) {
                MemoryTree tree;
                CVQVar list = tree.Root()["List"];
                list[0]["Formula"] = "A0+A1*xn+A2*xn*xn";
                std::vector<float> x(256), y(256);
                for (int i = 0; i < 256; ++i) {
                    x[i] = static_cast<float>(i);
                    y[i] = static_cast<float>(w + k + 0.25 * i + 0.001 * i * i);
                }
                failed += fit->Fit(x.data(), y.data(), 256, &list, nullptr, nullptr, nullptr,
                                   nullptr, VQ_FLOAT, 0, nullptr, nullptr, 0) != S_OK;
            }
        });
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(static_cast<CVQFitService*>(fit.get())->Optimizers().Made(), 1u);
}

TEST_F(MathServicesTest, RootPickIsFollowedWhenGiven) {
    std::unique_ptr<IVQFormulaService> picked;
    VQMathRootHooks hooks;
    // The hook captures the pointer by reference, so it sees the service assigned after the
    // services object was built, and null again after the reset.
    hooks.rootParser = [&picked] { return picked.get(); };
    CVQMathServices services(&registry, hooks);
    picked = services.FormulaFactory()();
    EXPECT_EQ(services.GetParser(), &static_cast<CVQFormulaService*>(picked.get())->Parser());
    picked.reset();
    EXPECT_EQ(services.GetParser(), nullptr);
}

TEST_F(MathServicesTest, FitWithoutAnyParserFailsCleanly) {
    CVQMathServices services(&registry, {});
    // No formula service is made here, so there is no parser to evaluate even a constant formula,
    // and the fit reports E_FAIL.
    auto fit = services.FitFactory()();
    MemoryTree tree;
    CVQVar list = tree.Root()["List"];
    list[0]["Formula"] = "A0";
    const float x[] = {1, 2}, y[] = {3, 4};
    EXPECT_EQ(fit->Fit(x, y, 2, &list, nullptr, nullptr, nullptr, nullptr, VQ_FLOAT, 0, nullptr,
                       nullptr, 0),
              E_FAIL);
}

}  // namespace
