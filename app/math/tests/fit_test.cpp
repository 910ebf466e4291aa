/*
 * Fits synthetic spectra and checks the resulting parameters, sums, iteration counts and reported
 * errors. Start values go into an in-memory tree, where CVQOptimizer finds them through a
 * VQFitRequest and stores its result, so a later fit continues from an earlier one unless the
 * start is rewritten. Below it, CVQDiffFunction computes chi-square, gradient and matrix from the
 * formulas, and CVQGPU computes them from a packed vector, on the processor or through a loaded
 * module. Evaluate comes before Gradient and Curvature on the same vector. The GPU state belongs
 * to the process, so the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "app/math/diff_function.h"
#include "app/math/gpu_bridge.h"
#include "app/math/optimizer.h"
#include "fit_world.h"
#include "memory_tree.h"
#include "test_host.h"

namespace {

struct Peak {
    double a, w, p;
};

double GaussAt(const Peak& peak, double x) {
    // Half a width from the centre u is 0.5 and the exponent -0.693, which halves the amplitude:
    // {1000, 40, 300} gives 500 at x = 320. So w is the full width at half height.
    const double u = (x - peak.p) / peak.w;
    return peak.a * std::exp(-2.7725887222398 * u * u);
}

// The formula function of one or two lists on (x, y) with its parameters loaded.
struct LoadedFunction {
    // Loading happens in the initialiser list, so a test must check loaded before it touches n or
    // the arrays. A null list2 means a single list, and a null data leaves the function without a
    // data record.
    LoadedFunction(TestHost& host, const std::vector<float>& x, const std::vector<float>& y,
                   const CVQVar* list1, const CVQVar* list2, const CVQVar* data)
        : function(&host, x.data(), y.data(), static_cast<uint32_t>(x.size()), list1, list2, data,
                   nullptr, nullptr),
          loaded(function.TransferParameters(data, 0, &n, &p, &fixed, &lo, &hi, nullptr, 1)) {}

    // Keeps the arrays that p, fixed, lo and hi point into, so those pointers are good only as
    // long as this object lives.
    CVQDiffFunction function;
    int32_t n = 0;
    double* p = nullptr;
    uint8_t* fixed = nullptr;
    double* lo = nullptr;
    double* hi = nullptr;
    // Declared last on purpose: members are initialised in declaration order, so the nulls and the
    // 0 above are set before TransferParameters fills them in. Placed earlier, it would have its
    // results overwritten by those defaults.
    HRESULT loaded;
};

class FitTest : public ::testing::Test, protected FitWorld {
protected:
    void SetUp() override { StartFit(); }
    void TearDown() override { EndFit(); }

    // Three peaks on a line a0 + a1 xn with Gaussian noise of sigma.
    void MakeSpectrum(double sigma, unsigned seed) {
        // A fixed seed repeats the same noise on each run with a given library, which keeps the
        // tolerances below meaningful.
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0.0, sigma);
        x.resize(1024);
        y.resize(1024);
        for (int i = 0; i < 1024; ++i) {
            // The abscissas run from 100 at i = 0 to 1100 at i = 1023, so xn runs from 0 to 1, the
            // same scale the formula's xn gets from the data limits.
            x[i] = 100.0f + i * (1000.0f / 1023.0f);
            const double xn = (x[i] - 100.0) / 1000.0;
            double v = kA0 + kA1 * xn;
            for (const Peak& peak : kPeaks) v += GaussAt(peak, x[i]);
            y[i] = static_cast<float>(v + noise(random));
        }
        // The host answers for the data record, and the limits behind xn and the default parameter
        // ranges come from there. They have to match the points handed to the fit.
        host.abscissas = x;
        host.values = y;
    }
    // The list is a handle into the tree, so these assignments change the tree although the
    // reference is const. An existing item at this index gets new values but keeps its other
    // entries, such as Mode or Min.
    void AddPeak(const CVQVar& list, int index, const char* formula, const Peak& start) {
        list[index]["Formula"] = formula;
        list[index]["a"] = start.a;
        list[index]["w"] = start.w;
        list[index]["p"] = start.p;
    }
    // The usual fit: three peaks over a baseline on the synthetic data.
    VQFitRequest PeaksOnBaseline() const {
        // The request holds pointers to the fixture's vectors and handles. MakeSpectrum must have
        // sized x and y to 1024 before, and they must not be resized until the fit is over.
        return {.x = x.data(),
                .y = y.data(),
                .count = 1024,
                .list1 = &peaks,
                .data = &data,
                .list2 = &baseline};
    }
    void StartFromOffsets() {
        // Near enough to the true peaks to converge, yet wrong in each value: the first starts at
        // 292 with height 800 instead of 300 and 1000. Calling this again also undoes what a fit
        // stored.
        const Peak starts[] = {{800, 50, 292}, {700, 48, 560}, {650, 36, 806}};
        for (int i = 0; i < 3; ++i) AddPeak(peaks, i, "Gauss()", starts[i]);
        baseline[0]["Formula"] = "A0+A1*xn";
        baseline[0]["a0"] = 40.0;
        baseline[0]["a1"] = 0.0;
    }

    static constexpr double kA0 = 50.0, kA1 = 30.0;
    // The centres lie 250 apart, more than four times the largest width, so the peaks hardly
    // overlap and their parameters can be told apart.
    static constexpr Peak kPeaks[3] = {{1000, 40, 300}, {600, 60, 550}, {800, 30, 800}};

    std::vector<float> x, y;
};

TEST_F(FitTest, ThreeGaussPeaksOnALineAreRecoveredWithinTheirErrors) {
    MakeSpectrum(10.0, 7);
    StartFromOffsets();
    CVQOptimizer optimizer(&host);
    ASSERT_EQ(optimizer.Fit(PeaksOnBaseline()), S_OK);
    EXPECT_TRUE(optimizer.LastUsedBridge());
    // LastIterations tells how many iterations the fit took.
    EXPECT_LE(optimizer.LastIterations(), 25);

    // Standard errors from the Gauss-Newton matrix at the solution.
    LoadedFunction f(host, x, y, &peaks, &baseline, &data);
    ASSERT_EQ(f.loaded, S_OK);
    double chi = 0;
    // The 1 asks for derivatives as well, which the Curvature calls below are built from.
    f.function.Evaluate(&chi, f.p, 1);
    std::vector<int> free;
    for (int k = 0; k < f.n; ++k)
        if (!f.fixed[k]) free.push_back(k);
    const int m = static_cast<int>(free.size());
    // Three peaks with a, w and p plus a0 and a1 make 11. The entries for x and xn are in the
    // vector too but are flagged as fixed.
    ASSERT_EQ(m, 11);
    Eigen::MatrixXd alpha(m, m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) f.function.Curvature(&alpha(i, j), f.p, free[i], free[j]);
    // Curvature gives plain sums of derivative products without a factor of 2, so the inverse
    // times the residual variance is the covariance. The variance divides by 1024 - 11 = 1013
    // degrees of freedom.
    const Eigen::MatrixXd covariance = alpha.inverse() * (chi / (1024 - m));
    // The expected value is sigma squared, 10 * 10. With 1013 degrees of freedom it scatters by
    // about 100 * sqrt(2 / 1013) = 4.4, so 15 leaves more than three deviations.
    EXPECT_NEAR(chi / (1024 - m), 100.0, 15.0);  // the residuals are the noise

    // Same order as the free entries: a, w, p of each peak, since the fixed x between w and p was
    // skipped, then the baseline's a0 and a1.
    const double truth[] = {kPeaks[0].a, kPeaks[0].w, kPeaks[0].p, kPeaks[1].a,
                            kPeaks[1].w, kPeaks[1].p, kPeaks[2].a, kPeaks[2].w,
                            kPeaks[2].p, kA0,         kA1};
    for (int i = 0; i < m; ++i) {
        const double error = std::sqrt(covariance(i, i));
        // Four standard errors keep the check tied to what the noise allows, parameter by
        // parameter, instead of one tolerance for heights and widths alike.
        EXPECT_NEAR(f.p[free[i]], truth[i], 4.0 * error) << "parameter " << i << " error " << error;
    }
}

TEST_F(FitTest, BridgeAndFormulaFunctionAgreeOnChiSquareGradientAndMatrix) {
    MakeSpectrum(10.0, 3);
    StartFromOffsets();
    LoadedFunction f(host, x, y, &peaks, &baseline, &data);
    ASSERT_EQ(f.loaded, S_OK);
    CVQGPU bridge(&host);
    // Prepare returns the function the optimizer should use: the bridge itself if it can pack the
    // items, otherwise the function passed in. Comparing the pointer proves that the bridge took
    // the job.
    ASSERT_EQ(bridge.Prepare(&f.function, x.data(), y.data(), 1024, f.n, VQ_FLOAT, &data, 0),
              &bridge);
    double chiFormula = 0, chiBridge = 0;
    f.function.Evaluate(&chiFormula, f.p, 1);
    bridge.Evaluate(&chiBridge, f.p, 1);
    EXPECT_NEAR(chiBridge / chiFormula, 1.0, 1e-5);
    for (int i = 0; i < f.n; ++i) {
        if (f.fixed[i]) continue;
        double g1 = 0, g2 = 0;
        f.function.Gradient(&g1, f.p, i);
        bridge.Gradient(&g2, f.p, i);
        // The absolute part of 1e-3 covers gradients near zero, where a purely relative tolerance
        // would shrink to nothing.
        EXPECT_NEAR(g2, g1, 1e-4 * std::fabs(g1) + 1e-3) << i;
        for (int j = 0; j < f.n; ++j) {
            if (f.fixed[j]) continue;
            // Compared on the scale of the diagonal: the formula function keeps
            // its derivative columns in floats, so far tails of peaks differ.
            double c1 = 0, c2 = 0, ii = 0, jj = 0;
            f.function.Curvature(&c1, f.p, i, j);
            bridge.Curvature(&c2, f.p, i, j);
            f.function.Curvature(&ii, f.p, i, i);
            f.function.Curvature(&jj, f.p, j, j);
            // The square root of the two diagonal sums is the largest magnitude the mixed sum can
            // reach, so the tolerance stays sensible when two distant peaks make c1 almost 0.
            EXPECT_NEAR(c2, c1, 1e-5 * std::sqrt(ii * jj)) << i << "," << j;
        }
    }

    // And whole fits through either function end at the same parameters.
    std::vector<double> viaFormula(f.p, f.p + f.n), viaBridge(f.p, f.p + f.n);
    CVQOptimizer optimizer(&host);
    optimizer.RunFit(&f.function, viaFormula.data(), f.n, f.fixed, f.lo, f.hi, nullptr, 25);
    // Read now, because the next RunFit replaces the optimizer's last chi-square.
    const double chiA = optimizer.LastChiSquare();
    optimizer.RunFit(&bridge, viaBridge.data(), f.n, f.fixed, f.lo, f.hi, nullptr, 25);
    EXPECT_NEAR(optimizer.LastChiSquare() / chiA, 1.0, 1e-3);
    for (int i = 0; i < f.n; ++i)
        EXPECT_NEAR(viaBridge[i], viaFormula[i], 1e-2 * (1 + std::fabs(viaFormula[i]))) << i;
}

// The bridge keeps the exponentials of the widths and positions it met, and
// chi-squares by packed vector: whatever it evaluated before, every sum is
// the one a fresh bridge computes, to the last bit. The sequence repeats
// vectors, changes only amplitudes, moves parameters by less than a float
// step, and cycles through more vectors than are kept.
TEST_F(FitTest, BridgeSumsDoNotDependOnWhatItEvaluatedBefore) {
    MakeSpectrum(10.0, 3);
    StartFromOffsets();
    // Different line shapes in one list make the kept values of several item types take part, not
    // just those of Gauss.
    peaks[1]["Formula"] = "Loren()";
    peaks[2]["Formula"] = "GaussLor()";
    peaks[2]["g"] = 0.4;
    LoadedFunction f(host, x, y, &peaks, &baseline, &data);
    ASSERT_EQ(f.loaded, S_OK);
    CVQGPU kept(&host);
    ASSERT_EQ(kept.Prepare(&f.function, x.data(), y.data(), 1024, f.n, VQ_FLOAT, &data, 0), &kept);
    const std::vector<double> start(f.p, f.p + f.n);
    // Each vector differs from the start in a single entry. For the first item, index 0 is a, 1 is
    // w and 3 is p; index 2 is the fixed x.
    auto moved = [&](int k, double by) {
        std::vector<double> v = start;
        v[k] += by;
        return v;
    };
    // The flag asks for derivatives. The step of 1e-9 on a width of 50 is far below the float
    // spacing there, about 4e-6, so the packed vector equals that of the start although the
    // doubles differ.
    std::vector<std::pair<std::vector<double>, bool>> sequence = {
        {start, false}, {moved(0, 25.0), false}, {moved(0, 25.0), true}, {start, false},
        {start, true},  {moved(1, 1e-9), false}, {moved(1, 1e-9), true}, {moved(3, 2.0), false}};
    // Widths 50.5 to 56 in steps of 0.5, with derivatives in rounds 0, 3, 6 and 9. Afterwards the
    // start and the width 50.5 return, which the bridge has to compute again if they were dropped.
    for (int round = 0; round < 12; ++round)  // more widths than the bridge keeps
        sequence.push_back({moved(1, 0.5 * (round + 1)), round % 3 == 0});
    sequence.push_back({start, true});
    sequence.push_back({moved(1, 0.5), false});
    sequence.push_back({moved(1, 0.5), true});
    sequence.push_back({moved(5, 3.0), false});
    sequence.push_back({moved(10, 2.0), true});

    // Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 count as different,
    // and equal NaNs as the same.
    auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (size_t step = 0; step < sequence.size(); ++step) {
        const auto& [vector, derivatives] = sequence[step];
        // A new bridge in each step has evaluated nothing before, so it gives the reference for
        // kept, which lives through the whole sequence.
        CVQGPU fresh(&host);
        ASSERT_EQ(fresh.Prepare(&f.function, x.data(), y.data(), 1024, f.n, VQ_FLOAT, &data, 0),
                  &fresh);
        double chiKept = 0, chiFresh = 0;
        kept.Evaluate(&chiKept, vector.data(), derivatives ? 1 : 0);
        fresh.Evaluate(&chiFresh, vector.data(), derivatives ? 1 : 0);
        EXPECT_EQ(bits(chiKept), bits(chiFresh)) << "step " << step;
        // Without derivatives there is just the chi-square to compare.
        if (!derivatives) continue;
        for (int i = 0; i < f.n; ++i) {
            double g1 = 0, g2 = 0;
            kept.Gradient(&g1, vector.data(), i);
            fresh.Gradient(&g2, vector.data(), i);
            EXPECT_EQ(bits(g1), bits(g2)) << "step " << step << " gradient " << i;
            // The matrix is symmetric, so the upper triangle with its diagonal is enough. Fixed
            // entries are compared too.
            for (int j = i; j < f.n; ++j) {
                double c1 = 0, c2 = 0;
                kept.Curvature(&c1, vector.data(), i, j);
                fresh.Curvature(&c2, vector.data(), i, j);
                EXPECT_EQ(bits(c1), bits(c2)) << "step " << step << " matrix " << i << "," << j;
            }
        }
    }
}

// A fit too large to keep its exponentials computes every evaluation afresh,
// with the same sums.
TEST_F(FitTest, FitsTooLargeToKeepTheirExponentialsGiveTheSameSums) {
    MakeSpectrum(10.0, 3);
    StartFromOffsets();
    // 1048576 points, 1024 times the usual count.
    constexpr uint32_t kCount = 1u << 20;
    std::vector<float> bigX(kCount), bigY(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        bigX[i] = 100.0f + static_cast<float>(i) * (1000.0f / kCount);
        // The ordinates repeat the small spectrum and do not match the peaks at these abscissas.
        // That is fine, since two sums are compared and nothing is fitted.
        bigY[i] = y[i % 1024];
    }
    LoadedFunction f(host, bigX, bigY, &peaks, &baseline, &data);
    ASSERT_EQ(f.loaded, S_OK);
    CVQGPU kept(&host);
    ASSERT_EQ(kept.Prepare(&f.function, bigX.data(), bigY.data(), kCount, f.n, VQ_FLOAT, &data, 0),
              &kept);
    std::vector<double> moved(f.p, f.p + f.n);
    moved[0] += 10.0;
    const std::vector<double> start(f.p, f.p + f.n);
    auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    // Both vectors come first without and then with derivatives, so each returns after the other
    // was evaluated, which is when a stale kept value would show.
    for (const auto& [vector, derivatives] :
         std::vector<std::pair<std::vector<double>, int>>{
             {start, 0}, {moved, 0}, {start, 1}, {moved, 1}}) {
        CVQGPU fresh(&host);
        ASSERT_EQ(fresh.Prepare(&f.function, bigX.data(), bigY.data(), kCount, f.n, VQ_FLOAT,
                                &data, 0),
                  &fresh);
        double chiKept = 0, chiFresh = 0;
        kept.Evaluate(&chiKept, vector.data(), derivatives);
        fresh.Evaluate(&chiFresh, vector.data(), derivatives);
        EXPECT_EQ(bits(chiKept), bits(chiFresh));
        double g1 = 0, g2 = 0;
        kept.Gradient(&g1, vector.data(), 0);
        fresh.Gradient(&g2, vector.data(), 0);
        EXPECT_EQ(bits(g1), bits(g2));
    }
}

TEST_F(FitTest, BridgePacksItemsInTheirDocumentedLayout) {
    MakeSpectrum(0.0, 1);
    AddPeak(peaks, 0, "Gauss()", {1, 2, 3});
    AddPeak(peaks, 1, "Gauss()", {4, 5, 6});
    baseline[0]["Formula"] = "A0+A1*xn";
    baseline[0]["a0"] = 7.0;
    baseline[0]["a1"] = 8.0;
    LoadedFunction first(host, x, y, &peaks, &baseline, &data);
    ASSERT_EQ(first.loaded, S_OK);
    CVQGPU bridge(&host);
    ASSERT_EQ(
        bridge.Prepare(&first.function, x.data(), y.data(), 1024, first.n, VQ_FLOAT, &data, 0),
        &bridge);
    double chi = 0;
    bridge.Evaluate(&chi, first.p, 0);
    // Each item is a type code followed by its fitted parameters: 0 with a, w, p for Gauss and 4
    // with a0, a1 for the line. The x and xn entries are left out.
    const std::vector<float> expected = {0, 1, 2, 3, 0, 4, 5, 6, 4, 7, 8};
    EXPECT_EQ(bridge.Packed(), expected);
    // Counts the parameters without the type codes: 3 + 3 + 2.
    EXPECT_EQ(bridge.GpuParameterCount(), 8);

    CVQVar mixed = tree.Root()["Mixed"];
    mixed[0]["Formula"] = "A0";
    mixed[0]["a0"] = 9.0;
    AddPeak(mixed, 1, "Gauss()", {1, 2, 3});
    LoadedFunction second(host, x, y, &mixed, nullptr, &data);
    ASSERT_EQ(second.loaded, S_OK);
    // The same bridge is prepared again for another list, and the layout of the first must be
    // gone. Here code 3 stands before the single value of the constant A0.
    ASSERT_EQ(
        bridge.Prepare(&second.function, x.data(), y.data(), 1024, second.n, VQ_FLOAT, &data, 0),
        &bridge);
    bridge.Evaluate(&chi, second.p, 0);
    EXPECT_EQ(bridge.Packed(), (std::vector<float>{3, 9, 0, 1, 2, 3}));
    EXPECT_EQ(bridge.GpuIndexOf(1), 1);  // full vector a0, a, w, x, p: the amplitude is GPU 1
    // Index 3 is the x of the peak, which has no place in the packed vector. It is also why p
    // moves from 4 in the full vector to 3 there.
    EXPECT_EQ(bridge.GpuIndexOf(3), -1);

    CVQVar asymmetric = tree.Root()["Asym"];
    AddPeak(asymmetric, 0, "AGauss()", {1, 2, 3});
    LoadedFunction third(host, x, y, &asymmetric, nullptr, &data);
    ASSERT_EQ(third.loaded, S_OK);
    // AGauss() has no packed form here, so Prepare hands back the formula function. The call below
    // does the same for points announced as doubles.
    EXPECT_EQ(
        bridge.Prepare(&third.function, x.data(), y.data(), 1024, third.n, VQ_FLOAT, &data, 0),
        &third.function);
    EXPECT_EQ(
        bridge.Prepare(&first.function, x.data(), y.data(), 1024, first.n, VQ_DOUBLE, &data, 0),
        &first.function);
}

// Without a data the processor path takes "xn" from the smaller of the first
// and last abscissa over their distance, as the GPU module does; abscissas
// that are all equal give xn = 0.
TEST_F(FitTest, BridgeWithoutADataNormalisesOverTheFirstAndLastAbscissa) {
    const struct {
        // The first case runs downwards: x[0] = 1123 gives xn = 1 and x[1023] = 100 gives xn = 0.
        // In the last case the slope of 7 must have no effect, and y is 3 throughout.
        float first, last;
        double a1;  // the slope of y over the normalised abscissa
    } cases[] = {{1123.0f, 100.0f, 2.0}, {100.0f, 1123.0f, -3.0}, {500.0f, 500.0f, 7.0}};
    for (const auto& c : cases) {
        x.resize(1024);
        y.resize(1024);
        const double x0 = std::min(c.first, c.last), span = std::fabs(c.last - c.first);
        for (int i = 0; i < 1024; ++i) {
            x[i] = c.first + (c.last - c.first) * static_cast<float>(i) / 1023.0f;
            const double xn = span > 0 ? (x[i] - x0) / span : 0.0;
            y[i] = static_cast<float>(3.0 + c.a1 * xn);
        }
        CVQVar line = tree.Root()["Line"];
        line[0]["Formula"] = "A0+A1*xn";
        line[0]["a0"] = 3.0;
        line[0]["a1"] = c.a1;
        LoadedFunction f(host, x, y, &line, nullptr, nullptr);
        ASSERT_EQ(f.loaded, S_OK);
        CVQGPU bridge(&host);
        ASSERT_EQ(bridge.Prepare(&f.function, x.data(), y.data(), 1024, f.n, VQ_FLOAT, nullptr, 0),
                  &bridge);
        double chi = -1.0;
        bridge.Evaluate(&chi, f.p, 1);
        // With values up to 5 the rounding of y is at most about 2.4e-7, and 1024 such squares add
        // up to roughly 6e-11, well inside the limit.
        EXPECT_LT(chi, 1e-8) << c.first << " to " << c.last;  // float rounding of y only
    }
}

TEST_F(FitTest, MissingGpuModuleIsReportedOnceAndFitsRunOnTheProcessor) {
    MakeSpectrum(5.0, 11);
    StartFromOffsets();
    CVQOptimizer optimizer(&host);
    ASSERT_EQ(optimizer.Fit(PeaksOnBaseline()), S_OK);
    // Converted to a double at once, since the next StartFromOffsets overwrites this tree entry.
    const double reference = peaks[0]["p"];

    StartFromOffsets();
    host.appMode = CVQGPU::kAppModeGpu;
    for (int run = 0; run < 2; ++run) {
        // Each run has to begin at the same values, otherwise the second would start from the
        // first one's result and could not match the reference exactly.
        StartFromOffsets();
        ASSERT_EQ(optimizer.Fit(PeaksOnBaseline()), S_OK);
        EXPECT_EQ(static_cast<double>(peaks[0]["p"]), reference);
    }
    // Two fits, one message: the state of -1 outlasts the first fit, so the second goes straight
    // to the processor.
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].source, "GPU Cuda");
    EXPECT_EQ(host.errors[0].id, 0);
    EXPECT_EQ(host.errors[0].message, "Cannot load VQCuda.dll");
    EXPECT_EQ(CVQGPU::GpuState(), -1);
}

// A module that computes on the host like the real one does on the device.
struct FakeModule {
    // Statics, because the module is a plain function pointer and has no object to keep state in.
    // They outlive a test, so each test that loads the module sets what it relies on.
    static inline int calls = 0;
    static inline int releases = 0;
    static inline bool fail = false;
    static inline double buffer = 0;
    static int32_t Point(VQGpuCall* call) {
        // Mode -1 releases the device memory and carries no points, so it is handled before
        // anything reads them and is not counted as a computation.
        if (call->nMode == -1) {
            ++releases;
            call->pDevice = nullptr;
            return 0;
        }
        ++calls;
        if (fail) {
            std::snprintf(call->pError, call->nErrorSize, "%s",
                          "out of memory on the device, sorry");
            return E_FAIL;
        }
        // A non-null pointer plays the part of device memory that is kept from call to call until
        // the release clears it.
        if (!call->pDevice) call->pDevice = &buffer;
        const int n = call->nParams;
        // Chi-square, then n gradient entries, then the triangle of the matrix: for n = 11 that is
        // 1 + 11 + 66 = 78 sums.
        std::vector<double> sums(1 + n + n * (n + 1) / 2), row(n);
        float lo = std::min(call->pX[0], call->pX[call->nPoints - 1]);
        float span = std::fabs(call->pX[call->nPoints - 1] - call->pX[0]);
        // With all abscissas equal the factor is 0 instead of a division by zero, which makes xn
        // 0.
        CVQGPU::ComputePoints(call->pPacked, call->nItems, n, call->pX, call->pY, call->nPoints, lo,
                              span ? 1.0 / span : 0.0, call->nMode == 1, sums.data(), row.data());
        // Without derivatives just the chi-square is written, and the other results are left
        // alone.
        const size_t used = call->nMode == 1 ? sums.size() : 1;
        for (size_t i = 0; i < used; ++i) call->pResults[i] = static_cast<float>(sums[i]);
        return 0;
    }
};

TEST_F(FitTest, LoadedGpuModuleComputesTheFitAndIsReleasedAfterIt) {
    MakeSpectrum(5.0, 13);
    StartFromOffsets();
    FakeModule::calls = FakeModule::releases = 0;
    FakeModule::fail = false;
    CVQGPU::SetModuleLoaderForTests([] { return &FakeModule::Point; });
    host.appMode = CVQGPU::kAppModeGpu;
    CVQOptimizer optimizer(&host);
    ASSERT_EQ(optimizer.Fit(PeaksOnBaseline()), S_OK);
    EXPECT_GT(FakeModule::calls, 5);
    // The memory is held through all calls of the fit and given back once, before Fit returns.
    EXPECT_EQ(FakeModule::releases, 1);
    EXPECT_EQ(CVQGPU::GpuState(), 1);
    EXPECT_TRUE(host.errors.empty());
    // The module returns floats, so the positions are compared with the true ones within 1 and not
    // with the processor's result bit for bit.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(static_cast<double>(peaks[i]["p"]), kPeaks[i].p, 1.0);
}

TEST_F(FitTest, FailingGpuCallIsReportedWithItsTextAndTheProcessorTakesOver) {
    MakeSpectrum(5.0, 17);
    StartFromOffsets();
    FakeModule::calls = 0;
    FakeModule::fail = true;
    CVQGPU::SetModuleLoaderForTests([] { return &FakeModule::Point; });
    host.appMode = CVQGPU::kAppModeGpu;
    CVQOptimizer optimizer(&host);
    ASSERT_EQ(optimizer.Fit(PeaksOnBaseline()), S_OK);
    // The first failure ends the use of the module. The fit is not abandoned: the processor goes
    // on and still finds the peaks.
    EXPECT_EQ(FakeModule::calls, 1);
    ASSERT_EQ(host.errors.size(), 1u);
    // The 32 bytes include the terminating zero, which leaves 31 characters of the text.
    EXPECT_EQ(host.errors[0].message, "out of memory on the device, so");  // cut to 32 bytes
    EXPECT_EQ(CVQGPU::GpuState(), -1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(static_cast<double>(peaks[i]["p"]), kPeaks[i].p, 1.0);
    FakeModule::fail = false;
}

TEST_F(FitTest, GpuModuleIsLoadedFromTheModuleFolderAndItsRefusalReported) {
    MakeSpectrum(5.0, 19);
    StartFromOffsets();
    // No loader is set here, so the bridge looks for a real module file in this folder, whose path
    // comes from the build. That module refuses with its own text, which must reach the host
    // unchanged.
    host.moduleFolder = KESTROLA_TEST_GPU_BASE;
    host.appMode = CVQGPU::kAppModeGpu;
    CVQOptimizer optimizer(&host);
    ASSERT_EQ(optimizer.Fit(PeaksOnBaseline()), S_OK);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].source, "GPU Cuda");
    EXPECT_EQ(host.errors[0].message, "no CUDA device");
    EXPECT_EQ(CVQGPU::GpuState(), -1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(static_cast<double>(peaks[i]["p"]), kPeaks[i].p, 1.0);
}

TEST_F(FitTest, StopsAtOnceOnAPerfectFitAndHonoursTheStopWord) {
    MakeSpectrum(0.0, 1);
    for (int i = 0; i < 3; ++i) AddPeak(peaks, i, "Gauss()", kPeaks[i]);
    baseline[0]["Formula"] = "A0+A1*xn";
    baseline[0]["a0"] = kA0;
    baseline[0]["a1"] = kA1;
    // A model the points follow exactly (float rounding aside) stops early.
    CVQOptimizer optimizer(&host);
    ASSERT_EQ(optimizer.Fit(PeaksOnBaseline()), S_OK);
    EXPECT_LE(optimizer.LastIterations(), 6);

    StartFromOffsets();
    int checks = 0;
    VQFitRequest stopping = PeaksOnBaseline();
    // False on the first call and true from the second on, so exactly one iteration is completed.
    stopping.stopped = [&] { return ++checks > 1; };
    ASSERT_EQ(optimizer.Fit(stopping), S_OK);
    EXPECT_EQ(optimizer.LastIterations(), 1);
    EXPECT_NE(static_cast<double>(peaks[0]["p"]), 292.0);  // what was reached is stored
}

// Data the start already matches exactly: the first iteration's chi-square is
// 0 and the fit ends there, with the parameter as it was.
TEST_F(FitTest, ExactlyZeroChiSquareEndsTheFitAfterOneIteration) {
    MakeSpectrum(0.0, 1);
    // 5 is exact in a float and in a double, so the residuals are truly 0 and not just small. From
    // the spectrum this test uses the abscissas alone.
    const std::vector<float> level(1024, 5.0f);
    CVQVar flat = tree.Root()["Flat"];
    flat[0]["Formula"] = "c";
    flat[0]["c"] = 5.0;
    // These limits keep the start value of 5 inside its range, so it is not moved before the first
    // evaluation.
    flat[0]["Min"]["c"] = 0.0;
    flat[0]["Max"]["c"] = 10.0;
    CVQOptimizer optimizer(&host);
    ASSERT_EQ(optimizer.Fit({.x = x.data(), .y = level.data(), .count = 1024, .list1 = &flat}),
              S_OK);
    EXPECT_EQ(optimizer.LastChiSquare(), 0.0);
    EXPECT_EQ(optimizer.LastIterations(), 1);
    EXPECT_EQ(static_cast<double>(flat[0]["c"]), 5.0);
}

TEST_F(FitTest, FixedAndLimitedParametersAreRespected) {
    MakeSpectrum(5.0, 5);
    StartFromOffsets();
    peaks[0]["Mode"]["w"] = 1;     // fixed: not fitted, not written back
    peaks[1]["Min"]["p"] = 500.0;  // explicit limits hold the position
    peaks[1]["Max"]["p"] = 540.0;
    CVQOptimizer optimizer(&host);
    VQFitRequest limited = PeaksOnBaseline();
    limited.iterationLimit = 10;
    ASSERT_EQ(optimizer.Fit(limited), S_OK);
    EXPECT_EQ(static_cast<double>(peaks[0]["w"]), 50.0);
    // The start at 560 and the true position at 550 both lie above the upper limit of 540, so the
    // fit has to end on the limit itself.
    EXPECT_DOUBLE_EQ(static_cast<double>(peaks[1]["p"]), 540.0);
    EXPECT_LE(optimizer.LastIterations(), 10);
}

TEST_F(FitTest, AllFixedWritesBackUnchangedAndBadFormulasFail) {
    MakeSpectrum(5.0, 5);
    AddPeak(peaks, 0, "Gauss()", {100, 20, 500});
    for (const char* name : {"a", "w", "p"}) peaks[0]["Mode"][name] = 1;
    CVQOptimizer optimizer(&host);
    EXPECT_EQ(optimizer.Fit(
                  {.x = x.data(), .y = y.data(), .count = 1024, .list1 = &peaks, .data = &data}),
              S_OK);
    // With nothing free there is no iteration to run, yet this counts as success.
    EXPECT_EQ(optimizer.LastIterations(), 0);
    EXPECT_EQ(static_cast<double>(peaks[0]["p"]), 500.0);

    // The closing parenthesis is missing. The compile failure must come through even though the
    // parameters are still marked as fixed.
    peaks[0]["Formula"] = "(a*(x-p)";
    EXPECT_EQ(optimizer.Fit(
                  {.x = x.data(), .y = y.data(), .count = 1024, .list1 = &peaks, .data = &data}),
              E_FAIL);
}

TEST_F(FitTest, GeneralFormulasFitThroughTheParserWithoutTheBridge) {
    MakeSpectrum(0.0, 1);
    std::vector<float> line(1024);
    for (int i = 0; i < 1024; ++i) line[i] = 3.0f + 0.002f * x[i] + 0.00001f * x[i] * x[i];
    CVQVar poly = tree.Root()["Poly"];
    poly[0]["Formula"] = "c0+c1*x+c2*sqr(x)";
    // The explicit ranges contain the true values 3, 0.002 and 0.00001. No start values are stored
    // for this item.
    poly[0]["Min"]["c0"] = -100.0;
    poly[0]["Max"]["c0"] = 100.0;
    poly[0]["Min"]["c1"] = -1.0;
    poly[0]["Max"]["c1"] = 1.0;
    poly[0]["Min"]["c2"] = -1.0;
    poly[0]["Max"]["c2"] = 1.0;
    CVQOptimizer optimizer(&host);
    ASSERT_EQ(optimizer.Fit({.x = x.data(),
                             .y = line.data(),
                             .count = 1024,
                             .list1 = &poly,
                             .data = &data,
                             .iterationLimit = 50}),
              S_OK);
    // The bridge has no packed form for this polynomial, so the sums come from the parsed formula.
    EXPECT_FALSE(optimizer.LastUsedBridge());
    EXPECT_NEAR(static_cast<double>(poly[0]["c0"]), 3.0, 0.05);
    EXPECT_NEAR(static_cast<double>(poly[0]["c1"]), 0.002, 2e-4);
    EXPECT_NEAR(static_cast<double>(poly[0]["c2"]), 0.00001, 2e-7);
}

}  // namespace
