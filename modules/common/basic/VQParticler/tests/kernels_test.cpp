// The particle table's arithmetic against the numbers it must give and an
// independent computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "modules/common/basic/VQParticler/particle_kernels.h"

TEST(ParticlerKernels, ColumnStatisticsOfSmallSets) {
    struct Case {
        std::vector<float> v;
        double mean, deviation, median;
    } cases[] = {{{5, 1, 3, 2}, 2.75, std::sqrt(2.1875), 2.5}, {{5, 1, 3}, 3, std::sqrt(8.0 / 3), 3}};
    for (const Case& c : cases) {
        const CVQColumnStats s = ColumnStatistics(c.v, {});
        EXPECT_NEAR(s.mean, c.mean, 1e-9);
        EXPECT_NEAR(s.deviation, c.deviation, 1e-6);
        EXPECT_NEAR(s.median, c.median, 1e-9);
    }
    EXPECT_NEAR(ColumnStatistics({5, 1, 3, 2}, {}).deviation, 1.479, 1e-3);
    // Every particle left out: zeros, while the limits still span all values.
    const CVQColumnStats none = ColumnStatistics({4, 9}, {false, false});
    EXPECT_EQ(none.mean, 0);
    EXPECT_EQ(none.minimum, 4);
    EXPECT_EQ(none.maximum, 9);
}

TEST(ParticlerKernels, FiltersPassOnTheirLimitsAndNameTheColumns) {
    float record[kColumns] = {};
    record[1] = 2.0f;
    record[4] = 7.0f;
    double lo[kColumns] = {}, hi[kColumns] = {};
    lo[1] = 2.0, hi[1] = 3.0;  // the value sits on the lower limit
    lo[4] = 0.0, hi[4] = 7.0;  // and on the upper one
    std::string text;
    EXPECT_TRUE(PassesFilters(record, (1u << 1) | (1u << 4), lo, hi, &text));
    EXPECT_EQ(text, "2,5");
    hi[4] = 6.9;
    EXPECT_FALSE(PassesFilters(record, (1u << 1) | (1u << 4), lo, hi, &text));
    EXPECT_EQ(text, "2");
}

TEST(ParticlerKernels, AnInfiniteOrMissingFeatureValueFallsIntoABinAndCountsOnce) {
    // A stored table may hold values no finder makes: the bin of such a value
    // is still one of the bins, and its weight is still counted.
    const double perc[3] = {10, 50, 90};
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::vector<float>& values :
         {std::vector<float>{1, inf}, std::vector<float>{-inf, 2}, std::vector<float>{nan, 1, 2}}) {
        const CVQDistribution d = FeatureDistribution(values, {}, perc, 5);
        ASSERT_EQ(d.counts.size(), 5u);
        double total = 0;
        for (double c : d.counts) total += c;
        EXPECT_EQ(total, static_cast<double>(values.size()));
    }
}

TEST(ParticlerKernels, DistributionsPercentilesAndBins) {
    const double perc[3] = {10, 50, 90};
    const double quarters[3] = {10, 50, 100};
    const CVQDistribution four = FeatureDistribution({4, 1, 3, 2}, {}, quarters, 10);
    EXPECT_EQ(four.median, 2.5);
    EXPECT_EQ(four.percentile[1], 3);  // rank 2 of 1, 2, 3, 4
    EXPECT_EQ(four.percentile[2], 4);
    EXPECT_EQ(FeatureDistribution({1, 2}, {}, perc, 1).counts.size(), 3u);
    EXPECT_EQ(FeatureDistribution({1, 2}, {}, perc, 100000).counts.size(), 16536u);
    const CVQDistribution same = FeatureDistribution({3, 3, 3}, {}, perc, 5);
    EXPECT_EQ(same.counts[0], 3);
    EXPECT_EQ(same.positions[4], 3);
    // 1,000 random values beside a computation of their own.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0, 100);
    std::vector<float> values(1000);
    for (float& v : values) v = uniform(random);
    const CVQDistribution d = FeatureDistribution(values, {}, perc, 20);
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double lo = sorted.front(), hi = sorted.back();
    for (int k = 0; k < 3; ++k) {
        const size_t rank = static_cast<size_t>(std::ceil(1000 * perc[k] / 100.0));
        EXPECT_EQ(d.percentile[k], sorted[std::min<size_t>(rank, 999)]) << perc[k];
    }
    std::vector<double> bins(20, 0);
    for (float v : values) bins[std::min<size_t>(19, static_cast<size_t>((v - lo) * 19 / (hi - lo)))] += 1;
    for (int b = 0; b < 20; ++b) EXPECT_EQ(d.counts[b], bins[b]) << b;
    // Weights count instead of particles.
    EXPECT_EQ(FeatureDistribution({1, 2}, {10, 1}, perc, 3).counts[0], 10);
}

TEST(ParticlerKernels, TheThresholdLiesInTheValleyBetweenTwoPeaks) {
    const auto gauss = [](double x, double m, double s) { return std::exp(-(x - m) * (x - m) / (2 * s * s)); };
    std::vector<float> bimodal(256);
    for (int k = 0; k < 256; ++k) bimodal[k] = static_cast<float>(1000 * gauss(k, 60, 12) + 600 * gauss(k, 180, 15));
    const int32_t thr = ThresholdValley(bimodal);
    EXPECT_GT(thr, 100);
    EXPECT_LT(thr, 150);
    std::vector<float> noisy = bimodal;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(0, 60);
    for (float& c : noisy) c += noise(random);
    const int32_t smoothed = ThresholdValley(noisy);
    EXPECT_GT(smoothed, 90);
    EXPECT_LT(smoothed, 160);
    std::vector<float> one(256);
    for (int k = 0; k < 256; ++k) one[k] = static_cast<float>(1000 * gauss(k, 128, 20));
    EXPECT_EQ(ThresholdValley(one), -1);
    // Two peaks as they stand: the first bin of a flat valley, unsmoothed.
    std::vector<float> flat(256);
    const float around[] = {5, 3, 1, 1, 1, 4, 6};
    std::copy(std::begin(around), std::end(around), flat.begin() + 10);
    EXPECT_EQ(ThresholdValley(flat), 12);
    EXPECT_EQ(ThresholdValley(std::vector<float>(256)), -1) << "no peak";
    EXPECT_EQ(HistogramBin(10, 0, 10), 255);
    EXPECT_EQ(HistogramBin(-3, 0, 10), 0);
    // Values far outside the limits still fall into the end bins.
    EXPECT_EQ(HistogramBin(1e30, 0, 10), 255);
    EXPECT_EQ(HistogramBin(3e12, 0, 1), 255);
    EXPECT_EQ(HistogramBin(-1e30, 0, 10), 0);
    EXPECT_EQ(HistogramBin(5, 10, 0), 127);
}

TEST(ParticlerKernels, TheTextFormReadsBackWhatItWrites) {
    std::vector<float> table(3 * kColumns);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) * 0.5f;
    const std::vector<int32_t> order = {2, 0, 1};
    const std::string text = TableText(table.data(), 3, order);
    EXPECT_EQ(text.substr(0, 12), "Index\tX pos\t");
    const std::vector<float> back = ReadTableText(text);
    ASSERT_EQ(back.size(), 3u * kColumns);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < kColumns; ++c)
            EXPECT_EQ(back[r * kColumns + c], c < 10 ? table[order[r] * kColumns + c] : 0.0f) << r << " " << c;
    const std::vector<float> three = ReadTableText("1(1)\t1.5\t-2\t3e2\n");
    ASSERT_EQ(three.size(), static_cast<size_t>(kColumns));
    EXPECT_EQ(three[0], 1.5f);
    EXPECT_EQ(three[2], 300.0f);
    EXPECT_EQ(three[3], 0.0f);
    // An exponent longer than any count is still far out of range, not wrapped.
    const std::vector<float> far = ReadTableText("1(1)\t1e4294967297\t1e-4294967297\t2.5e+1\t0e999\n");
    ASSERT_EQ(far.size(), static_cast<size_t>(kColumns));
    EXPECT_EQ(far[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(far[1], 0.0f);
    EXPECT_EQ(far[2], 25.0f);
    EXPECT_EQ(far[3], 0.0f);
    EXPECT_TRUE(ReadTableText("no numbers here").empty());
    EXPECT_TRUE(ReadTableText("Index\tX pos\n").empty());
    EXPECT_TRUE(ReadTableText("").empty());
    // At most 65536 records are taken; the rest of the text is ignored.
    std::vector<float> big(70000 * kColumns, 1.25f);
    EXPECT_EQ(ReadTableText(TableText(big.data(), 70000, {})).size(), 65536u * kColumns);
    // Random bytes read by the rules, without a crash.
    std::mt19937 random(11);
    std::string bytes(50000, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const std::vector<float> junk = ReadTableText(bytes);
    EXPECT_EQ(junk.size() % kColumns, 0u);
}

// The text as it stands: the header of the ten value columns, then per row
// its 1-based number and, in parentheses, the record it shows; a record named
// beyond the table is held to its ends and rows past the order are their own
// record; each value in "%g" with a point, each cell closed by a tab.
TEST(ParticlerKernels, TheTextNamesEachRowsRecordAndWritesTenValuesInTheGeneralFormat) {
    std::vector<float> table(3 * kColumns, 99.0f);
    for (int32_t r = 0; r < 3; ++r) {
        float* t = table.data() + r * kColumns;
        const float values[10] = {static_cast<float>(r), 1234567.0f, 1e-7f, -2.5f, 0.0f, 0.5f, 100.0f, 0.25f, 3.0f, 1e10f};
        std::copy(values, values + 10, t);
    }
    const std::string values = "\t1.23457e+06\t1e-07\t-2.5\t0\t0.5\t100\t0.25\t3\t1e+10\t\n";
    EXPECT_EQ(TableText(table.data(), 3, {5, -1}),
              "Index\tX pos\tY pos\tArea\tDiameter\tPerimeter\tMajor axis\tMinor Axis\tEllipse ratio\t"
              "Circularity\tBrightness\t\n"
              "1(3)\t2" + values + "2(1)\t0" + values + "3(3)\t2" + values);
}

// Reading: the header is skipped up to the first number, each line is a
// record in the text's order whatever its label says, a carriage return
// before the line feed and cells past the eleventh are ignored, and a cell
// that is no number reads 0.
TEST(ParticlerKernels, TheTextIsReadLineByLineInItsOwnOrder) {
    const std::vector<float> records =
        ReadTableText("Index\tX pos\t\r\n12(7)\t1\tx\t.5e1\r\n3(1)\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\n");
    ASSERT_EQ(records.size(), 2u * kColumns);
    EXPECT_EQ(records[0], 1.0f);
    EXPECT_EQ(records[1], 0.0f);
    EXPECT_EQ(records[2], 5.0f);
    EXPECT_EQ(records[kColumns + 0], 4.0f);
    EXPECT_EQ(records[kColumns + 9], 13.0f);
    for (int32_t c = 10; c < kColumns; ++c) EXPECT_EQ(records[kColumns + c], 0.0f) << c;
    // A text that starts with a number reads its first line as a record.
    const std::vector<float> bare = ReadTableText("7\t-1e2\t+3");
    ASSERT_EQ(bare.size(), static_cast<size_t>(kColumns));
    EXPECT_EQ(bare[0], -100.0f);
    EXPECT_EQ(bare[1], 3.0f);
}

// A cell reads as the float nearest to its decimal number, as the C
// library's reading gives it: digits summed one by one in double precision
// land one step off for some of the values the text itself writes.
TEST(ParticlerKernels, ACellReadsAsTheNearestFloatToItsNumber) {
    // The C library's reading in the C locale, whatever locale the program took.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    const auto nearest = [](const char* number) { return strtof_l(number, nullptr, c); };
    for (const char* number : {"9.60231e+07", "-8.38596e+08", "-1.97919e+08", "4.94922e+08", "-1.04062e+09",
                               "0.1", "3.40282e+38", "1.17549e-38", "1.4013e-45", "-7e-46", "123456789012345678901"}) {
        const std::vector<float> record = ReadTableText(std::string("1(1)\t") + number + "\n");
        ASSERT_EQ(record.size(), static_cast<size_t>(kColumns)) << number;
        EXPECT_EQ(record[0], nearest(number)) << number;
    }
    // Random floats as the text writes them, and with all their digits.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> decade(-30, 30);
    int32_t wrong = 0;
    for (int32_t i = 0; i < 20000; ++i) {
        const float v = static_cast<float>(std::pow(10.0, decade(random)));
        char text[64];
        std::snprintf(text, sizeof text, "1(1)\t%g\t%.9g\n", v, v);
        const std::vector<float> record = ReadTableText(text);
        char shortForm[32];
        std::snprintf(shortForm, sizeof shortForm, "%g", v);
        if (record[0] != nearest(shortForm) || record[1] != v) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// Medians and orders of larger columns against a plain sort: skewed, signed,
// tied and constant values, some particles left out.
TEST(ParticlerKernels, MediansAndOrdersAgreeWithASortOnAwkwardColumns) {
    std::mt19937 random(11);
    std::lognormal_distribution<float> skewed(0, 3);
    std::uniform_int_distribution<int> few(-3, 3);
    std::vector<std::vector<float>> columns(4, std::vector<float>(5001));
    for (size_t i = 0; i < 5001; ++i) {
        columns[0][i] = skewed(random);
        columns[1][i] = static_cast<float>(few(random)) * 0.5f;  // many ties, negatives, -0 and 0
        columns[2][i] = 7.0f;
        columns[3][i] = (i % 2 ? -1.0f : 1.0f) * skewed(random);
    }
    columns[1][3] = -0.0f;
    std::vector<bool> included(5001, true);
    for (size_t i = 0; i < included.size(); i += 7) included[i] = false;
    for (size_t c = 0; c < columns.size(); ++c) {
        for (const bool all : {true, false}) {
            std::vector<float> kept;
            for (size_t i = 0; i < columns[c].size(); ++i)
                if (all || included[i]) kept.push_back(columns[c][i]);
            std::sort(kept.begin(), kept.end());
            const size_t n = kept.size();
            const double want = n % 2 ? kept[n / 2] : (static_cast<double>(kept[n / 2 - 1]) + kept[n / 2]) / 2;
            EXPECT_EQ(ColumnStatistics(columns[c], all ? std::vector<bool>{} : included).median, want) << c;
        }
        std::vector<float> table(columns[c].size() * kColumns, 0.0f);
        for (size_t i = 0; i < columns[c].size(); ++i) table[i * kColumns + 4] = columns[c][i];
        std::vector<int32_t> want(columns[c].size());
        for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<int32_t>(i);
        std::stable_sort(want.begin(), want.end(), [&](int32_t a, int32_t b) { return columns[c][a] < columns[c][b]; });
        const std::vector<int32_t> order = SortOrder(table.data(), static_cast<int32_t>(columns[c].size()), 4, false);
        EXPECT_EQ(order, want) << c;
    }
}
