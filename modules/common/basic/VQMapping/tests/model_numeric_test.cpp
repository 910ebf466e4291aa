// The least-squares core against independent references: Lawson-Hanson NNLS
// written here with Eigen, and hand-worked small cases.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <vector>

#include "modules/common/basic/VQMapping/model_engine.h"
#include "modules/common/basic/VQMapping/model_numeric.h"
#include "modules/common/basic/VQMapping/tests/reference_nnls.h"

namespace {

double Gauss(double x, double p, double w) {
    const double u = (x - p) / w;
    return std::exp(-4 * std::log(2.0) * u * u);
}

// count Gaussian references of n points, overlapping.
std::vector<float> References(int count, int n) {
    std::vector<float> r(static_cast<size_t>(count) * n);
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < n; ++i)
            r[k * n + i] = static_cast<float>(
                Gauss(i, 10 + k * (n - 20.0) / std::max(1, count - 1), 6 + k % 3));
    return r;
}

TEST(ModelNumeric, BaselineRowsAreThePowersOfThePosition) {
    CVQFloatArray rows;
    int32_t n = 0;
    float* data = nullptr;
    float* spare = nullptr;
    AppendBaselineRows(&data, rows, &n, 5, 3, &spare);
    ASSERT_EQ(n, 3);
    const float expect[3][5] = {
        {1, 1, 1, 1, 1}, {0, 0.25f, 0.5f, 0.75f, 1}, {0, 0.0625f, 0.25f, 0.5625f, 1}};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(data[k * 5 + i], expect[k][i]);
    EXPECT_EQ(spare, data + 15);
    EXPECT_GE(rows.GetSize(), 6 * 3);
    // One point: only the constant term is defined.
    CVQFloatArray one;
    int32_t m = 0;
    AppendBaselineRows(&data, one, &m, 1, 2, nullptr);
    EXPECT_FLOAT_EQ(data[0], 1.0f);
    EXPECT_FLOAT_EQ(data[1], 0.0f);
}

// Baseline rows whose array would pass its 32-bit count are not made: the
// rows already there stay as they were, whether the size would read as
// negative or wrap round to a small one.
TEST(ModelNumeric, BaselineRowsTooLargeForTheArrayLeaveItsRows) {
    struct Case {
        int32_t s, n, l;  // (s + 1) x (n + l) floats
    };
    const Case cases[] = {{65535, 39998, 2}, {65535, 65535, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s << " " << c.n << " " << c.l);
        CVQFloatArray rows;
        ASSERT_NE(rows.SetSize(1000), nullptr);
        for (int i = 0; i < 1000; ++i) rows.GetData()[i] = float(i);
        ReserveBaselineRows(rows, c.n, c.s, c.l);
        ASSERT_EQ(rows.GetSize(), 1000);
        EXPECT_EQ(rows.GetData()[999], 999.0f);
        int32_t n = c.n;
        float* data = nullptr;
        AppendBaselineRows(&data, rows, &n, c.s, c.l, nullptr);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(data, nullptr);
        ASSERT_EQ(rows.GetSize(), 1000);
        EXPECT_EQ(rows.GetData()[999], 999.0f);
    }
}

TEST(ModelNumeric, BaselineTestChecksThePointsOfItsDegree) {
    CVQFloatArray rows;
    int32_t n = 0;
    float* data = nullptr;
    AppendBaselineRows(&data, rows, &n, 5, 3, nullptr);
    struct Case {
        int l;
        std::vector<float> c;
        int expect;
    } cases[] = {
        {1, {-1.0f}, 0},  // constant below 0 at point 0
        {1, {2.0f}, 1},
        {2, {1.0f, -2.0f}, 0},        // linear, negative only at the last point
        {2, {1.0f, -1.0f}, 1},        // exactly 0 at the end is accepted
        {3, {0.1f, -1.0f, 1.0f}, 0},  // quadratic dipping between the ends
        {3, {0.3f, -1.0f, 1.0f}, 1},
        {0, {}, 1},
    };
    for (const Case& c : cases) {
        std::vector<float> coefficients(3, 0.0f);
        for (int k = 0; k < c.l; ++k) coefficients[3 - c.l + k] = c.c[k];
        // The last l of the three rows are rows 0 .. l - 1 of the baseline.
        std::vector<float> shifted(15, 0.0f);
        for (int k = 0; k < c.l; ++k)
            for (int i = 0; i < 5; ++i) shifted[(3 - c.l + k) * 5 + i] = data[k * 5 + i];
        EXPECT_EQ(BaselineNonNegative(shifted.data(), coefficients.data(), 3, 5, c.l), c.expect)
            << "terms " << c.l;
    }
}

TEST(ModelNumeric, InversionSwapsAZeroPivotAndReportsSingularMatrices) {
    float a[4] = {0, 1, 1, 0}, inv[4];
    ASSERT_EQ(InvertMatrix(a, inv, 2), 0);
    EXPECT_FLOAT_EQ(inv[0], 0);
    EXPECT_FLOAT_EQ(inv[1], 1);
    EXPECT_FLOAT_EQ(inv[2], 1);
    EXPECT_FLOAT_EQ(inv[3], 0);
    double s[4] = {1, 2, 2, 4}, sinv[4];
    EXPECT_EQ(InvertMatrixD(s, sinv, 2), -1);
    double g[9] = {4, 1, 0, 1, 3, 1, 0, 1, 2}, gi[9];
    Eigen::Matrix3d e;
    e << 4, 1, 0, 1, 3, 1, 0, 1, 2;
    ASSERT_EQ(InvertMatrixD(g, gi, 3), 0);
    const Eigen::Matrix3d ref = e.inverse();
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(gi[i], ref(i / 3, i % 3), 1e-12);
}

TEST(ModelNumeric, NonNegativeFitTakesTheSubsetWithoutTheNegativeReference) {
    // x = 2 r1 - 0.5 r0: the full set has a negative coefficient for r0.
    const int n = 40;
    std::vector<float> r = References(2, n), x(n);
    for (int i = 0; i < n; ++i) x[i] = 2 * r[n + i] - 0.5f * r[i];
    CVQGramTable inv;
    int32_t count = 2;
    ASSERT_EQ(BuildGramInverses(r.data(), &inv, &count, n, 0, 0, nullptr), 0);
    float c[2];
    double residual = 0;
    FitReferences(x.data(), r.data(), inv, 2, n, c, &residual, 0, false, false, 0);
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_GT(c[1], 0.0f);
    // A positive multiple of one reference is fitted exactly.
    for (int i = 0; i < n; ++i) x[i] = 3 * r[i];
    FitReferences(x.data(), r.data(), inv, 2, n, c, &residual, 0, false, false, 0);
    EXPECT_NEAR(c[0], 3.0f, 1e-4);
    EXPECT_NEAR(c[1], 0.0f, 1e-4);
    EXPECT_NEAR(residual, 0.0, 1e-6);
}

TEST(ModelNumeric, TiesKeepTheFirstSubsetAndNegativesEndAtTheFullSet) {
    // r2 = r0 + r1: the full set is singular, and {0,1}, {0,2} and {1,2} all fit
    // x = r0 + r1 exactly; the first of them in the visiting order stays chosen.
    const int n = 4;
    const std::vector<float> r = {1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0};
    std::vector<float> x = {1, 1, 0, 0};
    CVQGramTable inv;
    int32_t count = 3;
    ASSERT_EQ(BuildGramInverses(r.data(), &inv, &count, n, 0, 0, nullptr), 0);
    float c[3];
    double residual = -1;
    FitReferences(x.data(), r.data(), inv, 3, n, c, &residual, 0, false, false, 0);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 1.0f);
    EXPECT_EQ(c[2], 0.0f);
    EXPECT_EQ(residual, 0.0);

    // Negatives allowed: the full set alone, with its negative coefficient;
    // not allowed: the subset without it.
    x = {1, -1, 0, 2};
    CVQGramTable two;
    count = 2;
    ASSERT_EQ(BuildGramInverses(r.data(), &two, &count, n, 0, 0, nullptr), 0);
    FitReferences(x.data(), r.data(), two, 2, n, c, &residual, 1, false, false, 0);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], -1.0f);
    EXPECT_EQ(residual, 4.0);
    FitReferences(x.data(), r.data(), two, 2, n, c, &residual, 0, false, false, 0);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(residual, 5.0);

    // No references: the builder refuses, a fit gives nothing.
    CVQGramTable none;
    count = 0;
    EXPECT_EQ(BuildGramInverses(r.data(), &none, &count, n, 0, 0, nullptr), -1);
    EXPECT_EQ(count, 0);
    residual = -1;
    EXPECT_EQ(FitReferences(x.data(), r.data(), none, 0, n, c, &residual, 0, false, false, 0), 0);
    EXPECT_EQ(residual, 0.0);
}

// The strided fit reads every stride-th value only and, with the double
// inverses, chooses as the plain fit does: the subset without the negative
// reference, the full set when negatives are allowed, the same run measure.
TEST(ModelNumeric, AStridedFitReadsEveryStrideThValueAndChoosesAsThePlainFit) {
    const int n = 40, stride = 3;
    const std::vector<float> r = References(3, n);
    std::vector<float> x(n), spread(static_cast<size_t>(n) * stride, 1e6f);
    for (int i = 0; i < n; ++i) {
        x[i] = 2 * r[n + i] - 0.5f * r[i] + 0.3f * r[2 * n + i] + 0.01f * std::sin(i);
        spread[static_cast<size_t>(i) * stride] = x[i];
    }
    CVQGramTable single;
    CVQGramTableD wide;
    int32_t count = 3;
    ASSERT_EQ(BuildGramInverses(r.data(), &single, &count, n, 0, 0, nullptr), 0);
    ASSERT_EQ(BuildGramInversesD(r.data(), &wide, 3, n, 0), 0);
    EXPECT_EQ(wide.masks.size(), 7u);
    for (const int32_t allowNegative : {0, 1})
        for (const bool runs : {false, true}) {
            SCOPED_TRACE(testing::Message() << allowNegative << " " << runs);
            float plain[3], strided[3];
            double plainResidual = -1, stridedResidual = -1;
            FitReferences(x.data(), r.data(), single, 3, n, plain, &plainResidual, allowNegative,
                          runs, false, 0);
            EXPECT_EQ(FitReferencesStrided(spread.data(), r.data(), wide, 3, n, strided,
                                           &stridedResidual, allowNegative, runs, false, stride),
                      0);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(strided[k], plain[k], 1e-4) << k;
            EXPECT_EQ(strided[0] == 0.0f, allowNegative == 0);
            EXPECT_NEAR(stridedResidual, plainResidual, 1e-6 + 1e-4 * plainResidual);
        }
    // A double table without references is refused.
    CVQGramTableD none;
    EXPECT_EQ(BuildGramInversesD(r.data(), &none, 0, n, 0), -1);
}

TEST(ModelNumeric, RunCriterionCountsOnlyLongPositiveRuns) {
    const int n = 12;
    std::vector<float> ref(n, 0.0f), x(n, 0.0f), c(1, 0.0f);
    for (int i = 0; i < n; ++i) x[i] = (i % 2) ? 1.0f : -1.0f;  // alternating signs
    EXPECT_EQ(ResidualMeasure(x.data(), ref.data(), c.data(), 1, n, true), 0.0);
    std::fill(x.begin(), x.end(), 0.0f);
    for (int i = 2; i < 7; ++i) x[i] = static_cast<float>(i);  // five positive points
    EXPECT_EQ(ResidualMeasure(x.data(), ref.data(), c.data(), 1, n, true), 36.0);
}

TEST(ModelNumeric, SingularSubsetsAreNeverTaken) {
    // Two equal references: every subset holding both is singular.
    const int n = 30;
    std::vector<float> r = References(2, n);
    std::copy(r.begin(), r.begin() + n, r.begin() + n);
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = 2 * r[i];
    CVQGramTable inv;
    int32_t count = 2;
    ASSERT_EQ(BuildGramInverses(r.data(), &inv, &count, n, 0, 0, nullptr), 0);
    EXPECT_EQ(inv.valid[0], 0);  // the full set
    float c[2];
    double residual = -1;
    FitReferences(x.data(), r.data(), inv, 2, n, c, &residual, 0, false, false, 0);
    EXPECT_NEAR(c[0] + c[1], 2.0f, 1e-4);
    EXPECT_TRUE(std::isfinite(c[0]) && std::isfinite(c[1]));
    EXPECT_NEAR(residual, 0.0, 1e-6);
}

// Exact subsets (K <= 16) and the Lawson-Hanson fallback (K > 16) agree with
// an independent NNLS on noisy mixtures.
TEST(ModelNumeric, NonNegativeFitsAgreeWithLawsonHanson) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::uniform_real_distribution<double> amount(-0.3, 1.0);
    for (int count : {3, 5, 18}) {
        const int n = 120;
        std::vector<float> r = References(count, n);
        CVQGramTable inv;
        int32_t k = count;
        ASSERT_EQ(BuildGramInverses(r.data(), &inv, &k, n, 0, 0, nullptr), 0);
        EXPECT_EQ(inv.exact, count <= kMaxExactReferences);
        Eigen::MatrixXd a(n, count);
        for (int j = 0; j < count; ++j)
            for (int i = 0; i < n; ++i) a(i, j) = r[j * n + i];
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<float> x(n, 0.0f);
            for (int j = 0; j < count; ++j) {
                const double w = std::max(0.0, amount(rng));
                for (int i = 0; i < n; ++i) x[i] += static_cast<float>(w * r[j * n + i]);
            }
            for (auto& v : x) v += static_cast<float>(noise(rng));
            Eigen::VectorXd b(n);
            for (int i = 0; i < n; ++i) b[i] = x[i];
            const Eigen::VectorXd ref = ReferenceNnls(a, b);
            std::vector<float> c(count);
            double residual = 0;
            FitReferences(x.data(), r.data(), inv, count, n, c.data(), &residual, 0, false, false,
                          0);
            for (int j = 0; j < count; ++j)
                EXPECT_NEAR(c[j], ref[j], 1e-5 * std::max(1.0, std::fabs(ref[j])))
                    << "count " << count << " trial " << trial << " term " << j;
        }
    }
}

TEST(ModelNumeric, TheSubsetTableIsCappedAndHoldsOnlyTheFullSetAbove) {
    const int n = 50;
    std::vector<float> r = References(24, n);
    CVQGramTable inv;
    int32_t count = 24;
    ASSERT_EQ(BuildGramInverses(r.data(), &inv, &count, n, 0, 0, nullptr), 0);
    EXPECT_FALSE(inv.exact);
    EXPECT_EQ(inv.masks.size(), 1u);
    EXPECT_EQ(inv.blocks.size(), 24u * 24u);
}

// With the run criterion the subsets are compared by the squares of long
// positive residual runs alone, and with stopAtFirstLevel the largest size
// with a valid subset wins: checked against a plain enumeration of the
// subsets solved with Eigen, on mixtures with a band or a dip no reference
// explains.
TEST(ModelNumeric, RunCriterionAndFirstLevelChooseAsAPlainEnumeration) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> amount(-0.5, 1.0), place(20, 100);
    const int n = 120;
    const auto runMeasure = [&](const std::vector<float>& x, const Eigen::MatrixXd& a,
                                const Eigen::VectorXd& c) {
        double s = 0;
        int run = 0;
        const Eigen::VectorXd fit = a * c;
        for (int l = 0; l < n; ++l) {
            const double e = x[l] - fit[l];
            if (run * e < 0) run = 0;
            run += e < 0 ? -1 : e > 0 ? 1 : 0;
            if (run > 4) s += e * e;
        }
        return s;
    };
    for (int count : {3, 4}) {
        const std::vector<float> r = References(count, n);
        Eigen::MatrixXd a(n, count);
        for (int j = 0; j < count; ++j)
            for (int i = 0; i < n; ++i) a(i, j) = r[j * n + i];
        CVQGramTable inv;
        int32_t k = count;
        ASSERT_EQ(BuildGramInverses(r.data(), &inv, &k, n, 0, 0, nullptr), 0);
        for (int trial = 0; trial < 15; ++trial) {
            std::vector<float> x(n, 0.0f);
            for (int j = 0; j < count; ++j) {
                const double w = amount(rng);
                for (int i = 0; i < n; ++i) x[i] += static_cast<float>(w * r[j * n + i]);
            }
            // A band above the mixture, or a dip below it that a plain fit
            // pays for with positive runs elsewhere.
            const double band = place(rng), height = trial % 2 ? -0.6 : 0.4;
            for (int i = 0; i < n; ++i) x[i] += static_cast<float>(height * Gauss(i, band, 9));
            for (bool stop : {false, true}) {
                SCOPED_TRACE(testing::Message() << count << " refs, trial " << trial
                                                << (stop ? ", first level" : ""));
                Eigen::VectorXd want = Eigen::VectorXd::Zero(count);
                double best = 0;
                bool taken = false;
                for (int size = count; size >= 1 && !(taken && stop); --size)
                    for (uint32_t m = 1; m < (1u << count); ++m) {
                        if (std::popcount(m) != size) continue;
                        std::vector<int> members;
                        for (int j = 0; j < count; ++j)
                            if (m & (1u << j)) members.push_back(j);
                        Eigen::MatrixXd am(n, size);
                        for (int j = 0; j < size; ++j) am.col(j) = a.col(members[j]);
                        Eigen::VectorXd b(n);
                        for (int i = 0; i < n; ++i) b[i] = x[i];
                        const Eigen::VectorXd cm = am.colPivHouseholderQr().solve(b);
                        if ((cm.array() < 0).any()) continue;
                        Eigen::VectorXd c = Eigen::VectorXd::Zero(count);
                        for (int j = 0; j < size; ++j) c[members[j]] = cm[j];
                        const double s = runMeasure(x, a, c);
                        if (!taken || s < best * (1 - 1e-6)) {
                            taken = true;
                            best = s;
                            want = c;
                        }
                    }
                std::vector<float> c(count, -1.0f);
                double residual = -1;
                FitReferences(x.data(), r.data(), inv, count, n, c.data(), &residual, 0, true,
                              stop, 0);
                for (int j = 0; j < count; ++j)
                    EXPECT_NEAR(c[j], want[j], 1e-3) << "term " << j;
                EXPECT_NEAR(residual, best, 1e-4 * std::max(1.0, best));
            }
        }
    }

    // A spike that reference 0 soaks up only by leaving a long positive run:
    // by the plain residual both references fit; by the runs reference 1
    // alone, unless the first level (the full set) stops the search.
    const std::vector<float> r = {1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0,
                                  0, 0,  0,  0,  0,  0,  0,  1, 1, 1, 1, 1};
    const std::vector<float> x = {4, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    CVQGramTable inv;
    int32_t k = 2;
    ASSERT_EQ(BuildGramInverses(r.data(), &inv, &k, 12, 0, 0, nullptr), 0);
    const struct {
        bool runs, stop;
        float c0;
        double residual;
    } cases[] = {{false, false, 4.0f / 7, 672.0 / 49},
                 {true, false, 0.0f, 0.0},
                 {true, true, 4.0f / 7, 48.0 / 49}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "runs " << c.runs << " stop " << c.stop);
        float coef[2] = {-1, -1};
        double residual = -1;
        FitReferences(x.data(), r.data(), inv, 2, 12, coef, &residual, 0, c.runs, c.stop, 0);
        EXPECT_NEAR(coef[0], c.c0, 1e-6);
        EXPECT_NEAR(coef[1], 1.0f, 1e-6);
        EXPECT_NEAR(residual, c.residual, 1e-5);
    }
}

// More references than a subset mask has bits (a long model list): the full
// set holds every one of them, fitted with and without negative terms.
TEST(ModelNumeric, ReferenceSetsWiderThanAMaskFitEveryReference) {
    for (int count : {32, 33, 40}) {
        SCOPED_TRACE(count);
        const int n = count + 8;
        // Reference k is a unit peak at point k: the Gram matrix is the identity.
        std::vector<float> r(static_cast<size_t>(count) * n, 0.0f);
        for (int k = 0; k < count; ++k) r[static_cast<size_t>(k) * n + k] = 1.0f;
        std::vector<float> x(n, 0.0f);
        x[5] = 2.0f;
        x[count - 1] = 3.0f;
        x[count - 2] = -1.0f;
        for (int32_t fullOnly : {0, 1}) {
            CVQGramTable inv;
            int32_t k = count;
            ASSERT_EQ(BuildGramInverses(r.data(), &inv, &k, n, fullOnly, 0, nullptr), 0);
            ASSERT_EQ(k, count);
            ASSERT_EQ(inv.blocks.size(), static_cast<size_t>(count) * count);
            for (int32_t allowNegative : {0, 1}) {
                std::vector<float> c(count, -9.0f);
                double residual = -1;
                FitReferences(x.data(), r.data(), inv, count, n, c.data(), &residual,
                              allowNegative, false, false, 0);
                for (int j = 0; j < count; ++j) {
                    const float want = j == 5 ? 2.0f
                                       : j == count - 1 ? 3.0f
                                       : j == count - 2 && allowNegative ? -1.0f
                                                                         : 0.0f;
                    EXPECT_NEAR(c[j], want, 1e-5) << "term " << j << " negatives "
                                                  << allowNegative;
                }
                EXPECT_NEAR(residual, allowNegative ? 0.0 : 1.0, 1e-5);
            }
        }
    }
}

TEST(ModelNumeric, BaselineFitKeepsTheBaselineFreeAndNonNegative) {
    const int n = 60;
    std::vector<float> r = References(2, n), x(n);
    for (int i = 0; i < n; ++i) x[i] = r[i] + 0.5f * r[n + i] + 2.0f + 1.0f * i / (n - 1);
    CVQFloatArray poly;
    CVQGramTable inv;
    int32_t count = 2;
    ASSERT_EQ(BuildGramInverses(r.data(), &inv, &count, n, 0, 2, &poly), 0);
    EXPECT_EQ(count, 4);
    float c[2];
    float* baseline = nullptr;
    double residual = 0;
    CVQFloatArray work;
    CVQBaselineFit fit;
    fit.spectrum = x.data();
    fit.references = r.data();
    fit.inverses = &inv;
    fit.count = 2;
    fit.n = n;
    fit.coefficients = c;
    fit.residual = &residual;
    fit.polyCount = 2;
    fit.polyArray = &work;
    fit.baseline = &baseline;
    FitReferencesWithBaseline(fit);
    EXPECT_NEAR(c[0], 1.0f, 1e-3);
    EXPECT_NEAR(c[1], 0.5f, 1e-3);
    ASSERT_NE(baseline, nullptr);
    EXPECT_NEAR(baseline[0], 2.0f, 1e-3);
    EXPECT_NEAR(baseline[1], 1.0f, 1e-3);
}

// Reference rows and baseline rows that the 32-bit work array cannot count
// are refused before anything is allocated or copied: the builder answers -1
// with no references, and the work array and the table stay empty. The
// references are never read, so a few floats stand in for the rows.
TEST(ModelNumeric, BaselineRowsBeyondTheWorkArrayAreRefusedBeforeAnyCopy) {
    struct Case {
        int32_t count, polyCount, n;
    };
    const Case cases[] = {
        {3, 2, (1 << 30) + 4},  // the rows alone pass 2^32 by 16 floats
        {1, 1, INT32_MAX},      // the rows alone come to 2^32 - 2 floats
        {1, 3, 1 << 29},        // the rows fit, the baseline rows and spare row do not
    };
    const float standIn[16] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " + " << c.polyCount << " rows of " << c.n);
        CVQFloatArray poly;
        CVQGramTable inv;
        int32_t count = c.count;
        EXPECT_EQ(BuildGramInverses(standIn, &inv, &count, c.n, 1, c.polyCount, &poly), -1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(poly.GetSize(), 0);
        EXPECT_EQ(inv.count, 0);
        EXPECT_TRUE(inv.blocks.empty());
    }
}

// A fit never fails: rows and baseline rows the work array cannot count
// give no coefficients and no residual, and the caller's work array keeps
// what it held. Neither the spectrum nor the references are read.
TEST(ModelNumeric, ABaselineFitBeyondTheWorkArrayAnswersNothingAndKeepsTheArray) {
    const float standIn[16] = {};
    CVQGramTable inv;
    CVQFloatArray work;
    work.SetSize(10);
    work.GetData()[9] = 7.0f;
    float c[2] = {5.0f, 5.0f};
    double residual = 3.0;
    float* baseline = nullptr;
    CVQBaselineFit fit;
    fit.spectrum = standIn;
    fit.references = standIn;
    fit.inverses = &inv;
    fit.count = 2;
    fit.n = 1 << 30;  // three rows come to 3 x 2^30 floats
    fit.coefficients = c;
    fit.residual = &residual;
    fit.polyCount = 1;
    fit.polyArray = &work;
    fit.baseline = &baseline;
    EXPECT_EQ(FitReferencesWithBaseline(fit), 0);
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(residual, 0.0);
    EXPECT_EQ(baseline, nullptr);
    ASSERT_EQ(work.GetSize(), 10);
    EXPECT_EQ(work.GetData()[9], 7.0f);
}

TEST(ModelNumeric, PreTreatmentFollowsItsOptions) {
    CVQFloatArray work;
    const float zeros[4] = {0, 0, 0, 0};
    for (int options : {0, 0x4, 0x20, 0x80, 0xa4})
        EXPECT_EQ(CVQModelEngine::PrepareSpectrum(work, 0, options, zeros, 4, false), nullptr);
    const float low[3] = {5, 10, 3}, high[3] = {5, 10.5f, 3}, negative[3] = {-1, -2, -3};
    EXPECT_EQ(CVQModelEngine::PrepareSpectrum(work, 10, 0x80, low, 3, false), nullptr);
    EXPECT_NE(CVQModelEngine::PrepareSpectrum(work, 10, 0x80, high, 3, false), nullptr);
    EXPECT_EQ(CVQModelEngine::PrepareSpectrum(work, 0, 0x80, negative, 3, false), nullptr);
    // Without options and negatives the spectrum itself comes back.
    EXPECT_EQ(CVQModelEngine::PrepareSpectrum(work, 0, 0, high, 3, false), high);
    // A one-point spike is replaced by the mean of its neighbours; a two-point peak is kept.
    const float spike[6] = {1, 1, 9, 1, 1, 1}, wide[6] = {1, 9, 9, 1, 1, 1};
    const float* out = CVQModelEngine::PrepareSpectrum(work, 0, 0x4, spike, 6, false);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    out = CVQModelEngine::PrepareSpectrum(work, 0, 0x4, wide, 6, false);
    EXPECT_FLOAT_EQ(out[1], 9.0f);
    EXPECT_FLOAT_EQ(out[2], 9.0f);
    const float two[2] = {1, 9};
    out = CVQModelEngine::PrepareSpectrum(work, 0, 0x4, two, 2, false);
    EXPECT_FLOAT_EQ(out[1], 9.0f);
    out = CVQModelEngine::PrepareSpectrum(work, 0, 0x20, spike, 6, false);
    EXPECT_NEAR(SumAbs(out, 6), 100.0, 1e-4);
    out = CVQModelEngine::PrepareSpectrum(work, 0, 0, negative, 3, true);
    EXPECT_EQ(out, nullptr);  // clipped to all zero
}

// Despiking judges every point on the spectrum as given (two spikes side by
// side are each other's neighbours), never touches the end points, and
// leaves the caller's spectrum as it was; normalising scales by 100 over the
// absolute sum.
TEST(ModelNumeric, PreTreatmentDespikesOnTheInputAndLeavesItUntouched) {
    const struct {
        const char* what;
        int options;
        std::vector<float> in, out;
    } cases[] = {
        {"three points: the middle only", 0x4, {1, 9, 1}, {1, 1, 1}},
        {"one point", 0x4, {5}, {5}},
        {"raised ends stay", 0x4, {9, 1, 1, 1, 9}, {9, 1, 1, 1, 9}},
        {"spikes at 1 and 3 judged on the input", 0x4, {1, 9, 1, 9, 1, 1}, {1, 1, 1, 1, 1, 1}},
        {"a spike beside a step", 0x4, {0, 0, 12, 6, 6, 6}, {0, 0, 3, 6, 6, 6}},
        {"the lower neighbour of a spike judged on the input", 0x4, {1, 9, 5, 1, 1}, {1, 3, 5, 1, 1}},
        {"normalised with negatives", 0x20, {-1, 3, 0, 1}, {-20, 60, 0, 20}},
        {"despiked, then normalised", 0x24, {1, 1, 9, 1, 1, 1}, {100.0f / 6, 100.0f / 6,
                                                                  100.0f / 6, 100.0f / 6,
                                                                  100.0f / 6, 100.0f / 6}},
    };
    CVQFloatArray work;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> before = c.in;
        const int32_t n = static_cast<int32_t>(c.in.size());
        const float* out = CVQModelEngine::PrepareSpectrum(work, 0, c.options, c.in.data(), n, false);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(c.in, before) << "the caller's spectrum is never changed";
        for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-4f) << "point " << i;
    }
    // A spectrum of zeros normalised is still rejected, and so is one below
    // the threshold after despiking removed its only high point.
    const float zeros[3] = {0, 0, 0}, spiked[5] = {1, 1, 20, 1, 1};
    EXPECT_EQ(CVQModelEngine::PrepareSpectrum(work, 0, 0x20, zeros, 3, false), nullptr);
    EXPECT_EQ(CVQModelEngine::PrepareSpectrum(work, 5, 0x84, spiked, 5, false), nullptr);
    EXPECT_NE(CVQModelEngine::PrepareSpectrum(work, 5, 0x80, spiked, 5, false), nullptr);
}

TEST(ModelNumeric, RowCacheKeepsTheFirstRowsInMemoryAndPagesTheRest) {
    CVQRowCache cache;
    const int b = 8;
    float* low = cache.GetRow(1023, b, 1, 0, 1);
    ASSERT_NE(low, nullptr);
    for (int i = 0; i < b; ++i) low[i] = 1023 + i;
    float* high = cache.GetRow(1024, b, 1, 5, 64);
    for (int i = 0; i < b; ++i) high[i] = 1024 + i;
    // Slot 70 of 64 is slot 63: a different buffer from slot 5.
    float* other = cache.GetRow(2000, b, 1, 70, 64);
    EXPECT_NE(other, high);
    EXPECT_EQ(cache.GetRow(2000, b, 0, 63, 64), other);
    for (int i = 0; i < b; ++i) other[i] = 2000 + i;
    // Slot 5 takes another row: row 1024 is written back first.
    cache.GetRow(3000, b, 0, 5, 64);
    cache.Flush(b);
    const float* again = cache.GetRow(1024, b, 0, 5, 64);
    EXPECT_FLOAT_EQ(again[3], 1027.0f);
    again = cache.GetRow(2000, b, 0, 0, 64);
    EXPECT_FLOAT_EQ(again[7], 2007.0f);
    EXPECT_FLOAT_EQ(cache.GetRow(1023, b, 0, 0, 1)[2], 1025.0f);
}

// A cache told its size keeps up to its budget resident: every row there
// is the same buffer on any slot, readable without a lock; the rows past
// the budget still page through the slots and keep what was written.
TEST(ModelNumeric, RowCacheToldItsSizeKeepsItsBudgetResident) {
    struct Case {
        int32_t rows, width;
        int64_t floats;
        int32_t resident;
    };
    const Case cases[] = {{3000, 8, CVQRowCache::kResidentFloats, 3000},
                          {3000, 8, 8 * 2000, 2000},
                          {100, 8, CVQRowCache::kResidentFloats, CVQRowCache::kResidentRows},
                          {3000, 8, 8 * 10, CVQRowCache::kResidentRows}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, budget " << c.floats);
        CVQRowCache cache;
        cache.Reserve(c.rows, c.width, c.floats);
        EXPECT_EQ(cache.ResidentRows(), c.resident);
        for (int r = 0; r < c.rows; ++r) {
            float* row = cache.GetRow(r, c.width, 1, r % 3, 3);
            ASSERT_NE(row, nullptr);
            for (int i = 0; i < c.width; ++i) row[i] = float(r * 10 + i);
        }
        cache.Flush(c.width);
        int wrong = 0, moved = 0;
        for (int r = 0; r < c.rows; ++r) {
            const float* first = cache.GetRowLocked(r, c.width, 1, 3, 0);
            wrong += first[c.width - 1] != float(r * 10 + c.width - 1);
            const float* second = cache.GetRowLocked(r, c.width, 2, 3, 0);
            moved += r < c.resident && second != first;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(moved, 0);
    }
    // Told after the first row, the cache keeps its layout.
    CVQRowCache late;
    late.GetRow(0, 8, 1, 0, 1);
    late.Reserve(5000, 8);
    EXPECT_EQ(late.ResidentRows(), CVQRowCache::kResidentRows);
}

}  // namespace

// Rows so wide that the resident rows and the slots would pass the array's
// 32-bit count get no buffer, however the product wraps, rather than one
// that is too short for the row.
TEST(ModelNumeric, RowCacheRefusesRowsTooWideForItsArray) {
    const int64_t floats = int64_t(CVQRowCache::kResidentRows + CVQRowCache::kMaxSlots);
    for (const int64_t past : {int64_t(1) << 31, int64_t(1) << 32}) {
        // the first width whose array passes this size
        const int32_t width = static_cast<int32_t>((past + floats - 1) / floats);
        SCOPED_TRACE(width);
        CVQRowCache cache;
        EXPECT_EQ(cache.GetRow(0, width, 1, 0, 1), nullptr);
        EXPECT_EQ(cache.GetRowLocked(0, width, 0, 1, 1), nullptr);
    }
}
