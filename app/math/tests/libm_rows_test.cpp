// The rows of exp and pow(b, 2) against the library calls, bit for bit: the
// formula steps and the fits rely on a row's value being the call's.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "app/math/libm_rows.h"

namespace {

using formula_math::ExpRow;
using formula_math::SquareRow;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bits of std::exp's value, NaNs as one value (the payload is the library's).
uint64_t Bits(double v) {
    return std::isnan(v) ? 0x7ff8000000000000ULL : std::bit_cast<uint64_t>(v);
}

// Each value through the row at every lane position and in place, then
// compared with the call.
template <typename Row, typename Call>
void ExpectRowIsCall(const std::vector<double>& values, Row row, Call call, const char* what) {
    for (size_t shift = 0; shift < 4; ++shift) {
        std::vector<double> in(shift, 0.5);
        in.insert(in.end(), values.begin(), values.end());
        std::vector<double> out(in.size(), -1.0);
        row(out.data(), in.data(), static_cast<uint32_t>(in.size()));
        std::vector<double> same = in;
        row(same.data(), same.data(), static_cast<uint32_t>(same.size()));
        for (size_t i = 0; i < in.size(); ++i) {
            const uint64_t expected = Bits(call(in[i]));
            ASSERT_EQ(Bits(out[i]), expected) << what << " of " << std::hexfloat << in[i];
            ASSERT_EQ(Bits(same[i]), expected) << what << " in place of " << std::hexfloat << in[i];
        }
    }
}

double Exp(double x) {
    return std::exp(x);
}
double Square(double b) {
    return std::pow(b, 2.0);
}

// The four-lane forms stand down when their check at first use fails, so
// the comparisons below would pass with them off: where they are written for
// (glibc's exp and pow on a processor with AVX2 and FMA) they must be on.
TEST(LibmRowsTest, FourLaneFormsRunWhereTheyAreWrittenFor) {
#if defined(__x86_64__) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "no AVX2 and FMA here";
    EXPECT_TRUE(formula_math::LibmRowsAreVectorised());
#else
    GTEST_SKIP() << "not glibc 2.28 or later on x86-64";
#endif
}

TEST(LibmRowsTest, ExponentialIsTheLibrarysAtTheEdgesOfEveryRange) {
    // Zero and tiny arguments, the ends of the plain range (2^-54, 512), the
    // small results down through the smallest normal and subnormal numbers
    // to 0, overflow, the infinities and NaN.
    ExpectRowIsCall({0.0,
                     -0.0,
                     0x1p-1074,
                     -0x1p-60,
                     0x1p-54,
                     -0x1p-54,
                     0x1.fffffffffffffp-55,
                     1.0,
                     -1.0,
                     0.5 * std::log(2.0) / 128,
                     511.99999999999994,
                     512.0,
                     -512.0,
                     -511.99999999999994,
                     700.0,
                     709.78271289338397,
                     709.79,
                     1023.9,
                     1024.0,
                     -700.0,
                     -708.39641853226408,
                     -708.4,
                     -709.0,
                     -744.0,
                     -745.13321910194111,
                     -745.2,
                     -745.99,
                     -746.0,
                     -746.01,
                     -1000.0,
                     -1023.99,
                     -1024.0,
                     -1100.0,
                     -1e300,
                     1e300,
                     kInf,
                     -kInf,
                     kNaN},
                    ExpRow, Exp, "exp");
}

TEST(LibmRowsTest, ExponentialIsTheLibrarysOverRandomArguments) {
    std::mt19937_64 random(11);
    const std::pair<double, double> ranges[] = {{-750.0, 10.0},   {-1030.0, 1030.0},
                                                {-1e-9, 1e-9},    {-709.0, -707.0},
                                                {-513.0, -511.0}, {-746.0, -708.0}};
    for (const auto& [low, high] : ranges) {
        std::uniform_real_distribution<double> pick(low, high);
        std::vector<double> values(1 << 16);
        for (double& v : values) v = pick(random);
        ExpectRowIsCall(values, ExpRow, Exp, "exp");
    }
}

TEST(LibmRowsTest, SquareIsTheLibrarysPowerOfTwo) {
    // Signs, zeros, powers of two, the ends of the range the lanes take
    // (squares 2^-900 .. 2^1000), overflow and underflow, NaN.
    ExpectRowIsCall({0.0,
                     -0.0,
                     1.0,
                     -1.0,
                     2.0,
                     0.75,
                     3.0,
                     1.0 + 0x1p-27,
                     1.0 + 0x1p-26,
                     0x1p-450,
                     0x1.0000000000001p-450,
                     0x1p-451,
                     0x1p500,
                     0x1.fffffffffffffp499,
                     1e154,
                     1.4e154,
                     -1e200,
                     1e-160,
                     0x1p-1074,
                     1e-300,
                     kInf,
                     -kInf,
                     kNaN},
                    SquareRow, Square, "square");
}

TEST(LibmRowsTest, SquareIsTheLibrarysNearTheEdgeOfItsRoundingInterval) {
    // Random bases, and apart those whose exact square lies nearest the edge
    // the lanes still take as theirs (1/16 to 1/8 ulp from the midpoint).
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> pick(-1.0, 1.0);
    std::uniform_int_distribution<int> power(-440, 490);
    std::vector<double> all(1 << 17), edge;
    for (double& b : all) {
        b = std::ldexp(pick(random), power(random));
        const double q = b * b, e = std::fabs(std::fma(b, b, -q));
        const double ulp = std::ldexp(1.0, std::ilogb(q) - 52);
        const double fromMidpoint = 0.5 - e / ulp;
        if (fromMidpoint > 1.0 / 16 && fromMidpoint < 1.0 / 8) edge.push_back(b);
    }
    ExpectRowIsCall(all, SquareRow, Square, "square");
    ASSERT_GT(edge.size(), 1000u);
    ExpectRowIsCall(edge, SquareRow, Square, "square");
}

}  // namespace
