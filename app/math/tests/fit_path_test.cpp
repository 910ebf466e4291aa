// Fits on fixed data from fixed starts end at exactly the parameters and
// chi-square recorded here, bit for bit, through the formula function and
// through the bridge: the fit's arithmetic may get faster, its results may
// not move.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/math/diff_function.h"
#include "app/math/gpu_bridge.h"
#include "app/math/optimizer.h"
#include "fit_world.h"
#include "memory_tree.h"
#include "test_host.h"

namespace {

struct Item {
    const char* formula;
    std::vector<std::pair<const char*, double>> start;
};

struct PathCase {
    const char* what;
    std::vector<Item> peaks;
    std::vector<Item> baseline;
    bool withData;
    // Parameters of the formula-function fit in load order, then its
    // chi-square; the same for the bridge's fit.
    std::vector<double> formula;
    std::vector<double> bridge;
};

void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.what;
}

std::string Hex(const std::vector<double>& values) {
    std::string text;
    char buffer[64];
    for (const double v : values) {
        std::snprintf(buffer, sizeof buffer, "%a, ", v);
        text += buffer;
    }
    return text;
}

// Six close Gauss peaks with noise (the benchmark's fit), or three peaks of
// each shape on a sloping line.
void MakeSpectrum(bool six, std::vector<float>* x, std::vector<float>* y) {
    constexpr double k = 2.7725887222398;
    std::mt19937 random(six ? 42 : 5);
    std::normal_distribution<double> noise(0.0, 8.0);
    x->resize(1024);
    y->resize(1024);
    for (int i = 0; i < 1024; ++i) {
        (*x)[i] = 100.0f + i * (900.0f / 1023.0f);
        const double xi = (*x)[i];
        double v = 0.0;
        if (six) {
            const double truth[6][3] = {{900, 30, 200}, {500, 45, 320}, {700, 25, 450},
                                        {400, 60, 600}, {800, 35, 760}, {300, 40, 900}};
            for (const auto& p : truth) {
                const double u = (xi - p[2]) / p[1];
                v += p[0] * std::exp(-k * u * u);
            }
        } else {
            const double u1 = (xi - 300.0) / 40.0, u2 = (xi - 550.0) / 50.0,
                         u3 = (xi - 800.0) / 30.0;
            v = 40.0 + 20.0 * (xi - 100.0) / 900.0 + 900.0 * std::exp(-k * u1 * u1) +
                600.0 / (4.0 * u2 * u2 + 1.0) +
                700.0 * (0.4 * std::exp(-k * u3 * u3) + 0.6 / (4.0 * u3 * u3 + 1.0));
        }
        (*y)[i] = static_cast<float>(v + noise(random));
    }
}

class FitPath : public ::testing::TestWithParam<PathCase>, protected FitWorld {
protected:
    void SetUp() override { StartFit(); }
    void TearDown() override { EndFit(); }
    static void Load(const CVQVar& list, const std::vector<Item>& items) {
        for (size_t i = 0; i < items.size(); ++i) {
            list[static_cast<int>(i)]["Formula"] = items[i].formula;
            for (const auto& [name, value] : items[i].start)
                list[static_cast<int>(i)][name] = value;
        }
    }

};

TEST_P(FitPath, EndsWhereItAlwaysEnded) {
    const PathCase& c = GetParam();
    std::vector<float> x, y;
    MakeSpectrum(c.peaks.size() == 6, &x, &y);
    host.abscissas = x;
    host.values = y;
    const CVQVar* list2 = c.baseline.empty() ? nullptr : &baseline;
    const CVQVar* withData = c.withData ? &data : nullptr;

    Load(peaks, c.peaks);
    Load(baseline, c.baseline);
    std::vector<double> formula;
    {
        CVQDiffFunction function(&host, x.data(), y.data(), 1024, &peaks, list2, withData, nullptr,
                                 nullptr);
        int32_t n = 0;
        double *p = nullptr, *lo = nullptr, *hi = nullptr;
        uint8_t* fixed = nullptr;
        ASSERT_EQ(function.TransferParameters(withData, 0, &n, &p, &fixed, &lo, &hi, nullptr, 1),
                  S_OK);
        CVQOptimizer optimizer(&host);
        optimizer.RunFit(&function, p, n, fixed, lo, hi, nullptr, 100);
        formula.assign(p, p + n);
        formula.push_back(optimizer.LastChiSquare());
    }
    EXPECT_EQ(formula, c.formula) << Hex(formula);

    Load(peaks, c.peaks);
    Load(baseline, c.baseline);
    CVQOptimizer optimizer(&host);
    ASSERT_EQ(optimizer.Fit({.x = x.data(),
                             .y = y.data(),
                             .count = 1024,
                             .list1 = &peaks,
                             .data = withData,
                             .list2 = list2,
                             .iterationLimit = 100}),
              S_OK);
    EXPECT_TRUE(optimizer.LastUsedBridge());
    std::vector<double> bridge;
    {
        CVQDiffFunction function(&host, x.data(), y.data(), 1024, &peaks, list2, withData, nullptr,
                                 nullptr);
        int32_t n = 0;
        double *p = nullptr, *lo = nullptr, *hi = nullptr;
        uint8_t* fixed = nullptr;
        ASSERT_EQ(function.TransferParameters(withData, 0, &n, &p, &fixed, &lo, &hi, nullptr, 1),
                  S_OK);
        bridge.assign(p, p + n);
    }
    bridge.push_back(optimizer.LastChiSquare());
    EXPECT_EQ(bridge, c.bridge) << Hex(bridge);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FitPath,
    ::testing::Values(
        PathCase{"six close Gauss peaks",
                 {{"Gauss()", {{"a", 700}, {"w", 36}, {"p", 206}}},
                  {"Gauss()", {{"a", 600}, {"w", 38}, {"p", 312}}},
                  {"Gauss()", {{"a", 560}, {"w", 30}, {"p", 458}}},
                  {"Gauss()", {{"a", 480}, {"w", 50}, {"p", 592}}},
                  {"Gauss()", {{"a", 650}, {"w", 42}, {"p", 768}}},
                  {"Gauss()", {{"a", 360}, {"w", 32}, {"p", 893}}}},
                 {},
                 false,
                 {0x1.c0cbea7c7c5aap+9, 0x1.e14a4cead4a1bp+4, 0x0p+0, 0x1.901db9ae5fa95p+7,
                  0x1.f3025dca9320ap+8, 0x1.68a2807f70921p+5, 0x0p+0, 0x1.402cf4896a9f2p+8,
                  0x1.5bd8cbba0b86ap+9, 0x1.91c52578423a3p+4, 0x0p+0, 0x1.c20e7f4aa9182p+8,
                  0x1.90e8f9666e01cp+8, 0x1.e133773229eabp+5, 0x0p+0, 0x1.2bfe228567f0ep+9,
                  0x1.90b3d97fa073cp+9, 0x1.18800574dc42fp+5, 0x0p+0, 0x1.7bffe8d24501ap+9,
                  0x1.2b4686f67af3dp+8, 0x1.422d03ea83de8p+5, 0x0p+0, 0x1.c206b93ba876p+9,
                  0x1.148905b27dfb8p+16},
                 {0x1.c0cbeb0919b66p+9, 0x1.e14a4d1cbf761p+4, 0x0p+0, 0x1.901dba7e70b23p+7,
                  0x1.f3025e8429b4ap+8, 0x1.68a27fbdc7b5fp+5, 0x0p+0, 0x1.402cf40971d18p+8,
                  0x1.5bd8ca60d1959p+9, 0x1.91c5253731819p+4, 0x0p+0, 0x1.c20e7ebcec18ep+8,
                  0x1.90e8f8aad3112p+8, 0x1.e13376c48f6a2p+5, 0x0p+0, 0x1.2bfe220631ac6p+9,
                  0x1.90b3d97afedfap+9, 0x1.188005fb27075p+5, 0x0p+0, 0x1.7bffe8bbe133ap+9,
                  0x1.2b4685e547a2dp+8, 0x1.422d042e18902p+5, 0x0p+0, 0x1.c206b9142edb3p+9,
                  0x1.148907436c06ep+16}},
        PathCase{"three shapes on a line",
                 {{"Gauss()", {{"a", 800}, {"w", 50}, {"p", 292}}},
                  {"Loren()", {{"a", 500}, {"w", 40}, {"p", 560}}},
                  {"GaussLor()", {{"a", 600}, {"w", 36}, {"p", 806}, {"g", 0.5}}}},
                 {{"A0+A1*xn", {{"a0", 30.0}, {"a1", 0.0}}}},
                 true,
                 {0x1.c0cccb38697ddp+9, 0x1.406f7a2f27fd5p+5, 0x0p+0, 0x1.2c0b24e05c1a9p+8,
                  0x1.2c82f82c5b57cp+9, 0x1.8e06059ed8851p+5, 0x0p+0, 0x1.1304f001337bap+9,
                  0x1.5dd828008bd4cp+9, 0x1.898b7b4d358a8p-2, 0x1.e02b61d6d120bp+4, 0x0p+0,
                  0x1.9001c7d80664fp+9, 0x1.4a8ca693c47bbp+5, 0x1.1ab1df3de3e77p+4, 0x0p+0,
                  0x1.db3cfec1a4e96p+15},
                 {0x1.c0cccc8857e03p+9, 0x1.406f6b96f5768p+5, 0x0p+0, 0x1.2c0b22a18ca41p+8,
                  0x1.2c82f9a22cdb2p+9, 0x1.8e05d06abe372p+5, 0x0p+0, 0x1.1304f1014a5eap+9,
                  0x1.5dd7d205d3735p+9, 0x1.8991c2ee20a3ep-2, 0x1.e02c3e91c19aap+4, 0x0p+0,
                  0x1.9001c7f67ae77p+9, 0x1.4a8cdf39406c2p+5, 0x1.1ab33aeea5dc5p+4, 0x0p+0,
                  0x1.db3d04720ff2fp+15}}));

}  // namespace
