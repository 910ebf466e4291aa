// The quality of a data's fit: model, peak areas, chi-square per degree of
// freedom and standard error, on this program's copy of the module.

#include <cmath>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "modules/common/basic/VQBander/tests/bander_fixture.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

class FitStatistics : public Bander {
protected:
    FitStatistics() { VQEntryPoint(&root, static_cast<int32_t>(GetHash("VQBander")), nullptr, gui); }
    int32_t Call(const char* service, CVQParList* params) override {
        return VQEntryPoint(&root, static_cast<int32_t>(GetHash(service)), params, gui);
    }
    CVQVar Locals() const { return Data()["Locals"][static_cast<int32_t>(GetHash("VQBander"))]; }
};

// One Gauss peak on a rippled floor: the model is the peak alone (no
// baseline), k is the peak's parameters less two, the noise scale a quarter
// of the spectrum's noise level, and a spectrum of fewer points than k + 2
// has one degree of freedom.
TEST_F(FitStatistics, ChiSquarePerDegreeOfFreedomAndErrorOfOneSpectrum) {
    constexpr double a = 50, p = 30, w = 8;
    for (const int n : {60, 4, 2}) {
        SCOPED_TRACE(n);
        std::vector<float> x(n), y(n);
        for (int i = 0; i < n; ++i) {
            x[i] = static_cast<float>(i * 60.0 / n);
            y[i] = static_cast<float>(2 + Gauss(x[i], a, p, w) + 0.7 * std::sin(i * 1.7));
        }
        const int32_t id = NewData(x, {y});
        const CVQVar data = Data()["Datas"][id];
        CVQVar table = data["Peaks"]["Table"];
        table[0]["Formula"] = "Gauss()";
        table[0]["a"] = a;
        table[0]["p"] = p;
        table[0]["w"] = w;
        int32_t q = 0;
        root.ExchangeParameters(&table, nullptr, 0, &q, 1, 0, 0, nullptr, nullptr);
        const int32_t k = std::max(0, q - 2);
        ASSERT_GT(k, 0);

        const double s = EstimateNoise(y.data(), n) / 4;
        ASSERT_NE(s, 0.0);
        double s2 = 0, c = 0, area = 0;
        for (int i = 0; i < n; ++i) {
            const double d = static_cast<float>(Gauss(x[i], a, p, w)) - y[i];
            s2 += d * d;
            c += (d / s) * (d / s);
            if (i + 1 < n)
                area += std::fabs(x[i] - x[i + 1]) *
                        (static_cast<float>(Gauss(x[i], a, p, w)) +
                         static_cast<float>(Gauss(x[i + 1], a, p, w))) /
                        2;
        }
        const double chi2 = c / std::max(1, n - k), error = std::sqrt(s2 / n);

        ASSERT_EQ(ComputeFitStatistics(data, gui), 0);
        EXPECT_NEAR(static_cast<double>(data["Peaks"]["Chi2"]), chi2, 1e-4 * chi2);
        EXPECT_NEAR(static_cast<double>(data["Peaks"]["Error"]), error, 1e-4 * error);
        EXPECT_NEAR(static_cast<double>(Locals()["Chi2"]), chi2, 1e-4 * chi2);
        EXPECT_NEAR(static_cast<double>(Locals()["Error"]), error, 1e-4 * error);
        EXPECT_NEAR(static_cast<double>(table[0]["ar"]), area, 1e-4 * std::fabs(area) + 1e-9);
    }
}

// A map computes areas only for the peaks it maps (bit 1 of the area's mode
// word); with none mapped nothing is computed or written. A map whose lines
// do not match its spectra fails, and the refresh keeps the new stamp so it
// is not tried again until the data changes.
TEST_F(FitStatistics, MapsComputeOnlyMappedAreasAndAMismatchedMapFailsOnce) {
    constexpr int n = 40;
    std::vector<float> x(n), line(n);
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i);
        line[i] = static_cast<float>(1 + Gauss(i, 20, 20, 5));
    }
    const auto addPeak = [](const CVQVar& data, int32_t mode) {
        const CVQVar record = data["Peaks"]["Table"][0];
        record["Formula"] = "Gauss()";
        record["a"] = 20.0;
        record["p"] = 20.0;
        record["w"] = 5.0;
        if (mode) record["Mode"]["ar"] = mode;
    };
    Locals()["Chi2"] = 9.0;
    {
        SCOPED_TRACE("no mapped peak");
        const int32_t id = NewData(x, {line, line, line, line}, 2);
        const CVQVar data = Data()["Datas"][id];
        addPeak(data, 1);
        EXPECT_EQ(ComputeFitStatistics(data, gui), 0);
        EXPECT_FALSE(data["Peaks"]["Table"][0]["ar"].Exists());
        EXPECT_FALSE(data["Peaks"]["Chi2"].Exists());
        EXPECT_FALSE(data["Peaks"]["Error"].Exists());
        EXPECT_EQ(static_cast<double>(Locals()["Chi2"]), 9.0);
    }
    {
        SCOPED_TRACE("a map of four spectra with three lines of values");
        const int32_t id = NewData(x, {line, line, line, line}, 2);
        const CVQVar data = Data()["Datas"][id];
        {
            BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 3 * n);
            for (int r = 0; r < 3; ++r) std::copy(line.begin(), line.end(), ys.floats() + r * n);
        }
        addPeak(data, 2);
        EXPECT_EQ(ComputeFitStatistics(data, gui), E_FAIL);
        EXPECT_EQ(RefreshFitStatistics(data, gui), E_FAIL);
        EXPECT_EQ(static_cast<int32_t>(data["Stamp"]["ChiPeaks"]), data.GetStamp());
        EXPECT_EQ(RefreshFitStatistics(data, gui), 0);  // equal stamps: not computed again
        EXPECT_FALSE(data["Peaks"]["Table"][0]["ar"].Exists());
    }
}

}  // namespace
