// The block sums of the fits' normal equations against the plain loop that
// adds one point's product at a time, bit for bit: the fits' results rest on
// every sum being added in the order of the points.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "app/math/formula_rows.h"

namespace {

using formula_rows::kSumChunk;

struct Block {
    int32_t length = 0, stride = 0;
    uint32_t points = 0;
    std::vector<double> rows, start;
};

// Point rows of awkward values (products that round), each followed by the
// readable padding the sums may read; a triangle already holding earlier sums.
Block MakeBlock(int32_t length, uint32_t points, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    Block b;
    b.length = length;
    b.points = points;
    b.stride = length + kSumChunk;
    b.rows.assign(static_cast<size_t>(b.stride) * points + kSumChunk, 0.0);
    for (uint32_t i = 0; i < points; ++i)
        for (int32_t k = 0; k < length; ++k)
            b.rows[static_cast<size_t>(i) * b.stride + k] = value(random) / 7.0;
    b.start.resize(static_cast<size_t>(length) * (length + 1) / 2);
    for (double& s : b.start) s = value(random) * 1e3;
    return b;
}

std::vector<uint64_t> Bits(const std::vector<double>& values) {
    std::vector<uint64_t> bits;
    for (const double v : values) bits.push_back(std::bit_cast<uint64_t>(v));
    return bits;
}

// Row j of the triangle: sum over points of row[j] * row[k], k = j .. length - 1.
std::vector<double> PlainTriangle(const Block& b) {
    std::vector<double> t = b.start;
    size_t at = 0;
    for (int32_t j = 0; j < b.length; ++j) {
        for (int32_t k = j; k < b.length; ++k, ++at) {
            double s = t[at];
            for (uint32_t i = 0; i < b.points; ++i) {
                const double* r = b.rows.data() + static_cast<size_t>(i) * b.stride;
                s += r[j] * r[k];
            }
            t[at] = s;
        }
    }
    return t;
}

TEST(SumRowsTest, TriangleAndRowsAddEveryPointInOrder) {
    for (const int32_t length : {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 18, 20, 21, 24, 31, 33, 40}) {
        for (const uint32_t points : {1u, 5u, 64u}) {
            SCOPED_TRACE(testing::Message() << length << " sums, " << points << " points");
            const Block b = MakeBlock(length, points, 31u * length + points);
            const std::vector<double> expected = PlainTriangle(b);

            std::vector<double> triangle = b.start;
            formula_rows::AccumulateTriangle(triangle.data(), length, b.rows.data(), b.stride,
                                             points);
            EXPECT_EQ(Bits(triangle), Bits(expected));

            std::vector<double> byRows = b.start;
            double* target = byRows.data();
            for (int32_t j = 0; j < length; ++j) {
                formula_rows::AccumulateRow(target, length - j, b.rows.data() + j, b.stride,
                                            b.rows.data() + j, b.stride, points);
                target += length - j;
            }
            EXPECT_EQ(Bits(byRows), Bits(expected));
        }
    }
}

}  // namespace
