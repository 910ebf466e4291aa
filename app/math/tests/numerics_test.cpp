/*
 * Checks nearest-index lookup, linear resampling, polynomial fitting and evaluation, and the FFT
 * of the numerics object against small inputs worked out by hand, closed forms and reference
 * transforms computed here in double precision. The fit writes its coefficients followed by a
 * centre and a scale, and the evaluation takes that same array, so the two are also tested as a
 * pair. The FFT overwrites its two arrays and takes the size through a pointer, which is why tests
 * copy their input before a call they compare it with. Forward and inverse calls run on the same
 * arrays, the inverse undoing the forward. The threaded tests share one object between workers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "app/math/numerics.h"

namespace {

// 15 lies halfway between 10 and 20 and gives index 0, as 25 does between 30 and 20 in the falling
// array. Targets beyond either end give the end index. A count of 0 also gives 0, so the result
// alone does not prove that an element exists.
TEST(FindNearest, BisectsRisingAndFallingArraysWithTiesToTheLowerIndex) {
    CVQNumerics numerics;
    const float rising[] = {10, 20, 30};
    const float falling[] = {30, 20, 10};
    EXPECT_EQ(numerics.FindNearest(rising, 3, 15), 0);
    EXPECT_EQ(numerics.FindNearest(rising, 3, 16), 1);
    EXPECT_EQ(numerics.FindNearest(rising, 3, 100), 2);
    EXPECT_EQ(numerics.FindNearest(rising, 3, -100), 0);
    EXPECT_EQ(numerics.FindNearest(falling, 3, 12), 2);
    EXPECT_EQ(numerics.FindNearest(falling, 3, 25), 0);
    EXPECT_EQ(numerics.FindNearest(rising, 1, 50), 0);
    EXPECT_EQ(numerics.FindNearest(rising, 0, 50), 0);

    std::vector<float> many(1001);
    for (int i = 0; i <= 1000; ++i) many[i] = 0.5f * i;
    // Each target lies 0.1 above element i and 0.4 below the next one, so i is the only right
    // answer. The last index tried is 999.
    for (int i = 0; i <= 1000; i += 37)
        EXPECT_EQ(numerics.FindNearest(many.data(), 1001, 0.5 * i + 0.1), i);
}

// 0.5 lies midway between 0 and 10 and gives 5; 3 lies midway between the points (2, 20) and (4,
// 0) and gives 10. The abscissas -1 and 9 are outside the range and take the end values, both 0,
// with no extrapolation.
TEST(Interpolate, ResamplesLinearlyAndHoldsTheEndsBeyondTheRange) {
    CVQNumerics numerics;
    const float oldX[] = {0, 1, 2, 4};
    const float oldY[] = {0, 10, 20, 0};
    const float newX[] = {-1, 0.5f, 1, 3, 9};
    float newY[5] = {};
    ASSERT_EQ(numerics.Interpolate(newX, newY, 5, oldX, oldY, 4, 6, 0, 0, 0, 0), S_OK);
    const float expected[] = {0, 5, 10, 10, 0};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(newY[i], expected[i]) << i;

    // The same four points in reverse order must give the same results, so the source axis may run
    // either way.
    const float fallingX[] = {4, 2, 1, 0};
    const float fallingY[] = {0, 20, 10, 0};
    ASSERT_EQ(numerics.Interpolate(newX, newY, 5, fallingX, fallingY, 4, 6, 0, 0, 0, 0), S_OK);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(newY[i], expected[i]) << i;
}

// The last argument is the distance between written elements: with 2, the results land at 0, 2 and
// 4, and the -1 values left between them show that the gaps stay untouched. The test above passes
// 0 and gets adjacent elements.
TEST(Interpolate, CopiesOnTheSameAxisAndWritesAtTheStride) {
    CVQNumerics numerics;
    const float x[] = {1, 2, 3};
    const float y[] = {7, 8, 9};
    float out[6] = {-1, -1, -1, -1, -1, -1};
    ASSERT_EQ(numerics.Interpolate(x, out, 3, x, y, 3, 6, 0, 0, 0, 2), S_OK);
    const float expected[] = {7, -1, 8, -1, 9, -1};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]);
}

// Each call differs in one argument from one that could succeed: 5 in place of 6, a single new
// point, a single old point, and no output array.
TEST(Interpolate, RejectsBadArguments) {
    CVQNumerics numerics;
    const float x[] = {1, 2};
    float out[2];
    EXPECT_EQ(numerics.Interpolate(x, out, 2, x, x, 2, 5, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(numerics.Interpolate(x, out, 1, x, x, 2, 6, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(numerics.Interpolate(x, out, 2, x, x, 1, 6, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(numerics.Interpolate(x, nullptr, 2, x, x, 2, 6, 0, 0, 0, 0), E_FAIL);
}

// The abscissas run from 100 to 198, so t = (x - 100) / 98 runs from 0 to 1, and the coefficients
// belong to t, not to x.
TEST(PolyFit, RecoversACubicOnTheNormalisedAbscissa) {
    CVQNumerics numerics;
    std::vector<float> x(50), y(50);
    for (int i = 0; i < 50; ++i) {
        x[i] = 100.0f + 2.0f * i;
        const double t = (x[i] - 100.0) / 98.0;
        y[i] = static_cast<float>(1.0 - 2.0 * t + 3.0 * t * t + 0.5 * t * t * t);
    }
    // The array needs degree + 3 elements: four coefficients for degree 3, then the centre in c[4]
    // and the scale in c[5].
    double c[6] = {};
    ASSERT_EQ(numerics.PolyFit(x.data(), y.data(), 50, 3, c, nullptr, nullptr, nullptr, 0), S_OK);
    EXPECT_NEAR(c[0], 1.0, 1e-4);
    EXPECT_NEAR(c[1], -2.0, 1e-3);
    EXPECT_NEAR(c[2], 3.0, 1e-3);
    EXPECT_NEAR(c[3], 0.5, 1e-3);
    EXPECT_DOUBLE_EQ(c[4], 100.0);
    EXPECT_DOUBLE_EQ(c[5], 98.0);
    // 148 is x[24]. PolyValue takes the raw abscissa and normalises it with the centre and scale
    // stored behind the coefficients.
    EXPECT_NEAR(numerics.PolyValue(3, c, 148.0, nullptr, 0, 0), y[24], 1e-4);
}

TEST(PolyFit, FewerPointsThanTermsFitsWhatTheyDetermine) {
    CVQNumerics numerics;
    const float x[] = {100, 200};
    const float y[] = {1, 3};
    double c[6] = {9, 9, 9, 9, 0, 0};
    ASSERT_EQ(numerics.PolyFit(x, y, 2, 3, c, nullptr, nullptr, nullptr, 0), S_OK);
    EXPECT_NEAR(c[0], 1.0, 1e-12);
    EXPECT_NEAR(c[1], 2.0, 1e-12);
    EXPECT_EQ(c[2], 0.0);
    EXPECT_EQ(c[3], 0.0);
    EXPECT_EQ(c[4], 100.0);
    EXPECT_EQ(c[5], 100.0);
}

TEST(PolyFit, GivenCentreScaleAndAllocatorAreUsed) {
    // The vector owns the memory, so the block lives until the allocator goes out of scope and the
    // fit has nothing to free. A further request would resize the same block and could move it,
    // and asked keeps only the latest size. The extra element covers byte counts that are no
    // multiple of a double.
    struct Counting : IVQAllocator {
        std::vector<double> block;
        size_t asked = 0;
        void* Allocate(size_t bytes) override {
            asked = bytes;
            block.resize(bytes / sizeof(double) + 1);
            return block.data();
        }
    } allocator;
    CVQNumerics numerics;
    const float x[] = {0, 1, 2, 3};
    const float y[] = {5, 7, 9, 11};
    const double centre = 1.0, scale = 0.5;
    double c[4] = {};
    ASSERT_EQ(numerics.PolyFit(x, y, 4, 1, c, &centre, &scale, &allocator, 0), S_OK);
    // Four points at degree 1 need a work area of ten doubles, requested in one block.
    EXPECT_EQ(allocator.asked, (4 + 4 + 2) * sizeof(double));
    // Normalising over the range of x, as in the cubic test, would give centre 0, scale 3 and the
    // coefficients 5 and 6. Getting 7 and 1 therefore shows that the given centre and scale were
    // used.
    EXPECT_NEAR(c[0], 7.0, 1e-12);
    EXPECT_NEAR(c[1], 1.0, 1e-12);  // y = 7 + 2 (x - 1) = 7 + t

    // An allocator that returns null makes the fit fail, whereas passing no allocator at all is
    // allowed. A fit of zero points fails as well.
    struct Empty : IVQAllocator {
        void* Allocate(size_t) override { return nullptr; }
    } empty;
    EXPECT_EQ(numerics.PolyFit(x, y, 4, 1, c, nullptr, nullptr, &empty, 0), E_FAIL);
    EXPECT_EQ(numerics.PolyFit(x, y, 0, 1, c, nullptr, nullptr, nullptr, 0), E_FAIL);
}

// A singular normal matrix drops the undetermined terms from the end: points
// all at one abscissa fit their mean at every degree, never a non-finite value.
TEST(PolyFit, SingularSystemDropsTheTermsThePointsCannotDetermine) {
    CVQNumerics numerics;
    const float same[] = {5, 5, 5, 5};
    const float y[] = {1, 2, 3, 4};
    for (int32_t degree : {1, 2, 3}) {
        SCOPED_TRACE(degree);
        // Filled with 9s so that every dropped coefficient must be written as 0. Six elements suit
        // the highest degree tried, 3 + 3.
        double c[6] = {9, 9, 9, 9, 9, 9};
        ASSERT_EQ(numerics.PolyFit(same, y, 4, degree, c, nullptr, nullptr, nullptr, 0), S_OK);
        EXPECT_NEAR(c[0], 2.5, 1e-12);
        for (int32_t i = 1; i <= degree; ++i) EXPECT_EQ(c[i], 0.0);
        EXPECT_EQ(c[degree + 1], 5.0);
        // The abscissas span nothing, yet the stored scale is 1: PolyValue answers 0 for a scale
        // of 0, which would lose the mean.
        EXPECT_EQ(c[degree + 2], 1.0);
        EXPECT_NEAR(numerics.PolyValue(degree, c, 7.0, nullptr, 0, 0), 2.5, 1e-12);
    }
    double c[5] = {};

    // A NaN abscissa is not treated as a term to drop: the fit reports failure.
    const float nan[] = {0, 1, NAN, 3};
    EXPECT_EQ(numerics.PolyFit(nan, y, 4, 1, c, nullptr, nullptr, nullptr, 0), E_FAIL);

    // A last term that the points cannot determine drops out: still a fit.
    const float twoPlaces[] = {0, 0, 1};
    const float line[] = {1, 1, 3};
    double d[5] = {};
    ASSERT_EQ(numerics.PolyFit(twoPlaces, line, 3, 2, d, nullptr, nullptr, nullptr, 0), S_OK);
    EXPECT_NEAR(d[0], 1.0, 1e-12);
    EXPECT_NEAR(d[1], 2.0, 1e-12);
    EXPECT_EQ(d[2], 0.0);
}

// At x = 14, t is 2, so the value is 17, the first derivative 2 + 6t = 14 and the second 6.
// Derivatives are taken in t and not divided by the scale: in x the first would be 7.
TEST(PolyValue, GivesThePolynomialAndItsDerivativesInT) {
    CVQNumerics numerics;
    const double c[] = {1.0, 2.0, 3.0, 10.0, 2.0};  // 1 + 2t + 3t^2, t = (x - 10) / 2
    double out = -1;
    EXPECT_DOUBLE_EQ(numerics.PolyValue(2, c, 14.0, &out, 0, 0), 1 + 4 + 12);
    EXPECT_DOUBLE_EQ(out, 17.0);
    EXPECT_DOUBLE_EQ(numerics.PolyValue(2, c, 14.0, nullptr, 1, 0), 2 + 6 * 2);
    EXPECT_DOUBLE_EQ(numerics.PolyValue(2, c, 14.0, nullptr, 2, 0), 6);
    // With a scale of 0 the abscissa can't be normalised; the result is 0, and the output is
    // overwritten with 0 too.
    const double flat[] = {1.0, 2.0, 3.0, 10.0, 0.0};
    EXPECT_EQ(numerics.PolyValue(2, flat, 14.0, &out, 0, 0), 0.0);
    EXPECT_EQ(out, 0.0);
}

// Null arrays turn the call into a size query, which replaces n by twice the smallest power of two
// that is at least n: 5 goes to 8, then 16, and 1025 to 2048, then 4096. The query returns 0, the
// same value a rejected size gives.
TEST(FFTSize, QueryGivesTwiceTheCoveringPowerOfTwo) {
    CVQNumerics numerics;
    const uint32_t cases[][2] = {{1, 2},       {5, 16},      {8, 16},
                                 {1000, 2048}, {1024, 2048}, {1025, 4096}};
    for (const auto& c : cases) {
        uint32_t n = c[0];
        EXPECT_EQ(numerics.FFT(0, nullptr, nullptr, &n, 0), 0);
        EXPECT_EQ(n, c[1]) << c[0];
    }
}

// Sums the definition directly, with n * n products. A sign of -1 gives the forward transform and
// +1 the inverse without its 1/n, which callers apply themselves. Taking k * j modulo n keeps the
// angle within one turn, so large products cost no precision. Both inputs must have the same
// length.
std::vector<std::complex<double>> NaiveDft(const std::vector<float>& re,
                                           const std::vector<float>& im, int sign) {
    const size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < n; ++j)
            out[k] +=
                std::complex<double>(re[j], im[j]) *
                std::polar(1.0, sign * 2.0 * std::numbers::pi * double(k * j % n) / double(n));
    return out;
}

class FFTSizes : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FFTSizes, MatchesTheDefinitionAndInvertsWithinRounding) {
    const uint32_t n = GetParam();
    // Seeding with the size gives each size its own input, the same on every run.
    std::mt19937 random(n);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> re(n), im(n);
    for (uint32_t i = 0; i < n; ++i) {
        re[i] = uniform(random);
        im[i] = uniform(random);
    }
    const auto expected = NaiveDft(re, im, -1);
    CVQNumerics numerics;
    std::vector<float> r = re, i = im;
    uint32_t count = n;
    ASSERT_EQ(numerics.FFT(0, r.data(), i.data(), &count, 0), 1);
    // A bin sums n values, so the allowed error grows with n: about 0.08 at 8192.
    const double tolerance = 1e-5 * n;
    for (uint32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(r[k], expected[k].real(), tolerance) << k;
        EXPECT_NEAR(i[k], expected[k].imag(), tolerance) << k;
    }
    // Runs on the spectrum just computed. Getting the input back unscaled shows that the inverse
    // includes the factor 1/n.
    ASSERT_EQ(numerics.FFT(1, r.data(), i.data(), &count, 0), 1);
    for (uint32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(r[k], re[k], 1e-5f);
        EXPECT_NEAR(i[k], im[k], 1e-5f);
    }
}
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FFTSizes,
                         ::testing::Values(1u, 2u, 4u, 8u, 16u, 32u, 64u, 512u, 8192u));

// The forward transform of (re, im) within 2e-6 of `expected`, relative to
// its largest value (given back in `largest`), and the inverse of the result
// within 1e-5 of the input.
void ExpectTransformAndBack(CVQNumerics& numerics, const std::vector<float>& re,
                            const std::vector<float>& im,
                            const std::vector<std::complex<double>>& expected, uint32_t& count,
                            double& largest) {
    const uint32_t n = count;
    // Only ever raises the caller's value, so callers must start it at 0. It must end above 0,
    // because the error is divided by it.
    for (const auto& v : expected) largest = std::max(largest, std::abs(v));
    std::vector<float> r = re, i = im;
    // A fatal assertion leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(numerics.FFT(0, r.data(), i.data(), &count, 0), 1);
    double worst = 0.0;
    for (uint32_t k = 0; k < n; ++k)
        worst = std::max(worst, std::abs(std::complex<double>(r[k], i[k]) - expected[k]));
    EXPECT_LT(worst / largest, 2e-6) << n;
    ASSERT_EQ(numerics.FFT(1, r.data(), i.data(), &count, 0), 1);
    worst = 0.0;
    for (uint32_t k = 0; k < n; ++k)
        worst = std::max(worst, std::hypot(double(r[k]) - re[k], double(i[k]) - im[k]));
    EXPECT_LT(worst, 1e-5) << n;
}

// Real input (imaginary parts all 0) takes its own route; odd and even
// powers of two, and the inverse of the spectrum it gives, against the
// definition within float rounding (relative to the largest value).
class FFTRealSizes : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FFTRealSizes, RealInputMatchesTheDefinitionAndInverts) {
    const uint32_t n = GetParam();
    std::mt19937 random(n + 1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> re(n), im(n, 0.0f);
    // The offset gives the input a mean near 0.3, so bin 0 holds roughly 0.3 n instead of a sum
    // near zero.
    for (uint32_t i = 0; i < n; ++i) re[i] = uniform(random) + 0.3f;
    const auto expected = NaiveDft(re, im, -1);
    double largest = 0.0;
    CVQNumerics numerics;
    uint32_t count = n;
    ASSERT_NO_FATAL_FAILURE(ExpectTransformAndBack(numerics, re, im, expected, count, largest));

    // The inverse of a purely imaginary array takes the same route.
    std::vector<float> zero(n, 0.0f), values = re;
    const auto inverse = NaiveDft(zero, re, 1);
    ASSERT_EQ(numerics.FFT(1, zero.data(), values.data(), &count, 0), 1);
    double worst = 0.0;
    for (uint32_t k = 0; k < n; ++k)
        worst = std::max(
            worst, std::abs(std::complex<double>(zero[k], values[k]) - inverse[k] / double(n)));
    // Multiplying by n undoes the inverse's 1/n. For real values the unscaled inverse has the same
    // magnitudes as the forward spectrum, so largest from above still serves as the reference.
    EXPECT_LT(worst * n / largest, 2e-6) << n;
}
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FFTRealSizes,
                         ::testing::Values(8u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u,
                                           8192u));

// The definition in double precision, computed fast enough for large sizes:
// radix 2 with every twiddle taken from its own angle.
std::vector<std::complex<double>> DoubleFft(const std::vector<float>& values) {
    // The length must be a power of two: otherwise the reversed index below could pass the end of
    // out.
    const size_t n = values.size();
    std::vector<std::complex<double>> out(n);
    size_t bits = 0;
    while ((size_t(1) << bits) < n) ++bits;
    // Places each value at its bit-reversed index, so the passes below can work in place. For n =
    // 8, index 1 (001) goes to 4 (100) and 3 (011) to 6 (110).
    for (size_t i = 0; i < n; ++i) {
        size_t r = 0;
        for (size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        out[r] = values[i];
    }
    // Each pass joins pairs of half-length transforms. The factor half a block further on is the
    // negative of w, hence a - b, and both inputs are read before either is overwritten.
    for (size_t length = 2; length <= n; length *= 2)
        for (size_t start = 0; start < n; start += length)
            for (size_t i = 0; i < length / 2; ++i) {
                const auto w = std::polar(1.0, -2.0 * std::numbers::pi * double(i) / double(length));
                const auto a = out[start + i], b = out[start + i + length / 2] * w;
                out[start + i] = a + b;
                out[start + i + length / 2] = a - b;
            }
    return out;
}

// Real input at the sizes spectra and maps use, odd and even powers of two,
// against the double-precision transform and back.
class FFTLargeRealSizes : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FFTLargeRealSizes, MatchTheDoubleTransformAndInvert) {
    const uint32_t n = GetParam();
    std::mt19937 random(n + 7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> re(n), im(n, 0.0f);
    for (uint32_t i = 0; i < n; ++i)
        re[i] = uniform(random) + std::sin(0.01f * static_cast<float>(i));
    // The direct sum would need about 10^12 products at 2^20 points.
    const auto expected = DoubleFft(re);
    double largest = 0.0;
    CVQNumerics numerics;
    uint32_t count = n;
    ASSERT_NO_FATAL_FAILURE(ExpectTransformAndBack(numerics, re, im, expected, count, largest));
}
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FFTLargeRealSizes,
                         ::testing::Values(1u << 14, 1u << 15, 1u << 16, 1u << 20));

// The constant 0.5 puts 0.5 * 256 = 128 into bin 0, and the cosine of five cycles splits into 256
// / 2 = 128 in bins 5 and 251. The other bins must be empty.
TEST(FFT, KnownSignalsLandInTheirBins) {
    CVQNumerics numerics;
    const uint32_t n = 256;
    std::vector<float> re(n), im(n, 0.0f);
    for (uint32_t j = 0; j < n; ++j) re[j] = std::cos(2.0 * std::numbers::pi * 5 * j / n) + 0.5f;
    uint32_t count = n;
    ASSERT_EQ(numerics.FFT(0, re.data(), im.data(), &count, 0), 1);
    EXPECT_NEAR(re[0], 128.0, 1e-3);
    EXPECT_NEAR(re[5], 128.0, 1e-3);
    EXPECT_NEAR(re[n - 5], 128.0, 1e-3);
    for (uint32_t k = 1; k < n; ++k)
        if (k != 5 && k != n - 5) {
            EXPECT_NEAR(std::hypot(re[k], im[k]), 0.0, 1e-3) << k;
        }

    std::vector<float> impulse(n, 0.0f), zero(n, 0.0f);
    impulse[3] = 1.0f;  // a delayed impulse: unit magnitude, linear phase
    ASSERT_EQ(numerics.FFT(0, impulse.data(), zero.data(), &count, 0), 1);
    for (uint32_t k = 0; k < n; k += 17) {
        EXPECT_NEAR(impulse[k], std::cos(2 * std::numbers::pi * 3 * k / n), 1e-5);
        EXPECT_NEAR(zero[k], -std::sin(2 * std::numbers::pi * 3 * k / n), 1e-5);
    }
}

// One imaginary value anywhere makes the input complex: it must not be
// taken for real input (X[k] = j e^(-2 pi j k p / n) for an impulse at p).
TEST(FFT, AnImaginaryImpulseAnywhereIsTransformedAsComplex) {
    CVQNumerics numerics;
    const uint32_t n = 1024;
    // Covers both ends of the array, the two sides of index 256 and a place further inside.
    for (uint32_t at : {0u, 255u, 256u, 700u, n - 1}) {
        std::vector<float> re(n, 0.0f), im(n, 0.0f);
        im[at] = 1.0f;
        uint32_t count = n;
        ASSERT_EQ(numerics.FFT(0, re.data(), im.data(), &count, 0), 1);
        for (uint32_t k = 0; k < n; k += 31) {
            const double angle = -2 * std::numbers::pi * double(uint64_t(k) * at % n) / n;
            // Multiplying e^(j angle) by j gives -sin(angle) + j cos(angle), hence the swapped
            // functions and the sign.
            EXPECT_NEAR(re[k], -std::sin(angle), 1e-5) << at << " " << k;
            EXPECT_NEAR(im[k], std::cos(angle), 1e-5) << at << " " << k;
        }
    }
}

TEST(FFT, RejectsSizesThatAreNotPowersOfTwo) {
    CVQNumerics numerics;
    std::vector<float> re(12), im(12);
    uint32_t count = 12;
    EXPECT_EQ(numerics.FFT(0, re.data(), im.data(), &count, 0), 0);
    count = 0;
    EXPECT_EQ(numerics.FFT(0, re.data(), im.data(), &count, 0), 0);
}

// Four workers share one object, two of them at the same size. Each writes only its own flag,
// which is read after the joins, so the flags need no lock.
TEST(FFT, ThreadsOfDifferentSizesNeverSeeTablesChangeUnderThem) {
    CVQNumerics numerics;
    auto worker = [&numerics](uint32_t n, bool* ok) {
        std::vector<float> re(n), im(n);
        for (int round = 0; round < 200; ++round) {
            // Refilled every round, so rounding errors can't build up over 200 round trips.
            for (uint32_t i = 0; i < n; ++i) {
                re[i] = static_cast<float>(i % 7);
                im[i] = 0.0f;
            }
            uint32_t count = n;
            numerics.FFT(0, re.data(), im.data(), &count, 0);
            numerics.FFT(1, re.data(), im.data(), &count, 0);
            for (uint32_t i = 0; i < n; ++i)
                if (std::fabs(re[i] - static_cast<float>(i % 7)) > 1e-3f) *ok = false;
        }
    };
    bool ok[4] = {true, true, true, true};
    std::thread a(worker, 64u, &ok[0]), b(worker, 128u, &ok[1]), c(worker, 64u, &ok[2]),
        d(worker, 1024u, &ok[3]);
    a.join();
    b.join();
    c.join();
    d.join();
    for (bool each : ok) EXPECT_TRUE(each);
}

// Large real transforms take a scratch buffer each while they run; side by
// side, and with sizes that rebuild the tables between them, each still gives
// exactly the transform computed alone.
TEST(FFT, LargeRealTransformsSideBySideMatchTheTransformAlone) {
    const uint32_t sizes[4] = {1u << 14, 1u << 15, 1u << 14, 1u << 15};
    std::vector<float> inputs[4], expected[4];
    for (int t = 0; t < 4; ++t) {
        std::mt19937 random(t + 11);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        inputs[t].resize(sizes[t]);
        for (float& v : inputs[t]) v = uniform(random);
        // The references come from separate objects and are complete before any worker starts.
        CVQNumerics alone;
        std::vector<float> re = inputs[t], im(sizes[t], 0.0f);
        uint32_t count = sizes[t];
        ASSERT_EQ(alone.FFT(0, re.data(), im.data(), &count, 0), 1);
        expected[t] = re;
        // Appending the imaginary half lets one vector comparison cover the whole spectrum. That
        // comparison is exact, with no tolerance.
        expected[t].insert(expected[t].end(), im.begin(), im.end());
    }
    CVQNumerics numerics;
    bool same[4] = {true, true, true, true};
    auto worker = [&](int t) {
        for (int round = 0; round < 20; ++round) {
            std::vector<float> re = inputs[t], im(sizes[t], 0.0f);
            uint32_t count = sizes[t];
            numerics.FFT(0, re.data(), im.data(), &count, 0);
            re.insert(re.end(), im.begin(), im.end());
            if (re != expected[t]) same[t] = false;
        }
    };
    std::thread a(worker, 0), b(worker, 1), c(worker, 2), d(worker, 3);
    a.join();
    b.join();
    c.join();
    d.join();
    for (bool each : same) EXPECT_TRUE(each);
}

}  // namespace

// The inverse of data with no real part (the transform's shortcut for one
// zero half) matches the definition with e^(+2πjkn/N) and 1/N.
TEST(FFT, InverseOfPurelyImaginaryDataMatchesTheDefinition) {
    for (uint32_t n : {8u, 16u, 64u, 1024u}) {
        SCOPED_TRACE(n);
        std::mt19937 random(n + 7);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<float> re(n, 0.0f), im(n);
        for (float& v : im) v = uniform(random);
        const auto expected = NaiveDft(re, im, +1);
        CVQNumerics numerics;
        std::vector<float> r = re, i = im;
        uint32_t count = n;
        ASSERT_EQ(numerics.FFT(1, r.data(), i.data(), &count, 0), 1);
        for (uint32_t k = 0; k < n; ++k) {
            // NaiveDft leaves out the 1/n, so it is applied here. Each result is then a mean of
            // values no larger than 1, which is why one absolute tolerance serves every size.
            EXPECT_NEAR(r[k], expected[k].real() / n, 1e-5) << k;
            EXPECT_NEAR(i[k], expected[k].imag() / n, 1e-5) << k;
        }
    }
}
