// The quality of a data's fit: model, peak areas, chi-square per degree of
// freedom and standard error, on this program's copy of the module.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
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

// The areas of a map's mapped peak go into each spectrum's row, from that
// row's own parameters. The pass has no stop: a context whose stop word is
// set (the user stopped something else) still fills every row, since the
// refresh keeps the new stamp and would not come back to the rows left out.
TEST_F(FitStatistics, MapAreasFillEveryRowAlsoUnderAStoppedContext) {
    constexpr int n = 60, spectra = 4;
    std::vector<float> x(n), line(n, 1.f);
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(i);
    const int32_t id = NewData(x, std::vector<std::vector<float>>(spectra, line), 2);
    const CVQVar data = Data()["Datas"][id];
    CVQVar table = data["Peaks"]["Table"];
    table[0]["Formula"] = "Gauss()";
    table[0]["a"] = 1.0;
    table[0]["p"] = 30.0;
    table[0]["w"] = 5.0;
    table[0]["Mode"]["ar"] = 2;
    int32_t q = 0;
    root.ExchangeParameters(&table, nullptr, 0, &q, 1, 0, 0, nullptr, nullptr);
    const auto slot = [&](const char* name) {
        int32_t index = -1;
        root.ExchangeParameters(&table, nullptr, 0, nullptr, 0, 0, 0, name, &index);
        return index;
    };
    const int32_t a = slot("a"), p = slot("p"), w = slot("w");
    ASSERT_GE(q, 4);
    ASSERT_TRUE(a >= 0 && p >= 0 && w >= 0 && a < q - 1 && p < q - 1 && w < q - 1);
    {
        BlockAccess rows(data["PeaksArray"], VQT_NEW_BLOCK, VQ_FLOAT, spectra * q);
        std::fill(rows.floats(), rows.floats() + spectra * q, 0.f);
        for (int r = 0; r < spectra; ++r) {
            rows.floats()[r * q + a] = static_cast<float>(10 * (r + 1));
            rows.floats()[r * q + p] = 30.f;
            rows.floats()[r * q + w] = 6.f;
        }
    }
    std::atomic<uint32_t> stop{1};
    std::atomic<uint32_t>* const word = gui->m_pStopWord;
    const uint32_t mask = gui->m_nStopMask;
    gui->m_pStopWord = &stop;
    gui->m_nStopMask = 1;
    const int32_t hr = ComputeFitStatistics(data, gui);
    gui->m_pStopWord = word;
    gui->m_nStopMask = mask;
    ASSERT_EQ(hr, 0);
    BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);
    ASSERT_EQ(rows.count(), spectra * q);
    for (int r = 0; r < spectra; ++r) {
        double area = 0;
        for (int i = 0; i + 1 < n; ++i)
            area += (Gauss(x[i], 10.0 * (r + 1), 30, 6) + Gauss(x[i + 1], 10.0 * (r + 1), 30, 6)) / 2;
        EXPECT_NEAR(rows.floats()[r * q + q - 1], area, 1e-3 * area) << r;
    }
}

// A baseline is part of the model, and with its fit flag (bit 0 of the
// baseline's mode) its degree counts among the free parameters: the same
// residuals over fewer degrees of freedom.
TEST_F(FitStatistics, ABaselineIsInTheModelAndItsDegreeCountsWhenFitted) {
    constexpr int n = 30;
    constexpr double a = 40, p = 15, w = 5;
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i);
        y[i] = static_cast<float>(3 + Gauss(x[i], a, p, w) + 0.5 * std::sin(i * 2.3));
    }
    const int32_t id = NewData(x, {y});
    const CVQVar data = Data()["Datas"][id];
    CVQVar table = data["Peaks"]["Table"];
    table[0]["Formula"] = "Gauss()";
    table[0]["a"] = a;
    table[0]["p"] = p;
    table[0]["w"] = w;
    data["Base"]["Table"][0]["Formula"] = "3";
    data["Base"]["Degree"] = 4;
    int32_t q = 0;
    root.ExchangeParameters(&table, nullptr, 0, &q, 1, 0, 0, nullptr, nullptr);
    const double s = EstimateNoise(y.data(), n) / 4;
    ASSERT_NE(s, 0.0);
    double s2 = 0, c = 0;
    for (int i = 0; i < n; ++i) {
        const double d = (3.0f + static_cast<float>(Gauss(x[i], a, p, w))) - y[i];
        s2 += d * d;
        c += (d / s) * (d / s);
    }
    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        data["Base"]["Mode"] = mode;
        const int32_t k = std::max(0, q - 2) + (mode ? 4 : 0);
        ASSERT_EQ(ComputeFitStatistics(data, gui), 0);
        EXPECT_NEAR(static_cast<double>(data["Peaks"]["Error"]), std::sqrt(s2 / n), 1e-4);
        EXPECT_NEAR(static_cast<double>(data["Peaks"]["Chi2"]), c / (n - k), 1e-4 * c / (n - k));
    }
}

// The background pass only tries the peak table's lock: while an
// initialisation or a fit holds it (here on another thread) the pass is
// skipped and leaves the stamp alone, so the next pass computes; a context
// with flag bit 0 is skipped outright.
TEST_F(FitStatistics, TheBackgroundPassSkipsABusyTableAndAFlaggedContext) {
    constexpr int n = 40;
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i);
        y[i] = static_cast<float>(1 + Gauss(i, 20, 20, 5) + 0.3 * std::sin(i * 1.3));
    }
    const int32_t id = NewData(x, {y});
    const CVQVar data = Data()["Datas"][id];
    const CVQVar record = data["Peaks"]["Table"][0];
    record["Formula"] = "Gauss()";
    record["a"] = 20.0;
    record["p"] = 20.0;
    record["w"] = 5.0;
    Data()["ActData"] = id;

    const uint32_t flags = gui->m_nFlags;
    gui->m_nFlags = flags | 1;
    EXPECT_EQ(BackgroundRefresh(&Peaker(), 0, 0, gui), 0);
    gui->m_nFlags = flags;
    EXPECT_FALSE(data["Peaks"]["Chi2"].Exists());
    EXPECT_FALSE(data["Stamp"]["ChiPeaks"].Exists());

    std::mutex m;
    std::condition_variable changed;
    bool held = false, release = false;
    std::thread holder([&] {
        CVQLock lock(&Peaker().m_TableLock);
        std::unique_lock guard(m);
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    {
        std::unique_lock guard(m);
        changed.wait(guard, [&] { return held; });
    }
    // The pass runs beside the holder, so that one that waits for the table
    // fails the test instead of hanging it.
    auto pass =
        std::async(std::launch::async, [&] { return BackgroundRefresh(&Peaker(), 0, 0, gui); });
    const bool returned = pass.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    {
        std::lock_guard guard(m);
        release = true;
    }
    changed.notify_all();
    holder.join();
    ASSERT_TRUE(returned) << "the pass waited for the busy table";
    EXPECT_EQ(pass.get(), 0);
    EXPECT_FALSE(data["Peaks"]["Chi2"].Exists());
    EXPECT_FALSE(data["Stamp"]["ChiPeaks"].Exists());

    EXPECT_EQ(BackgroundRefresh(&Peaker(), 0, 0, gui), 0);
    EXPECT_TRUE(data["Peaks"]["Chi2"].Exists());
    EXPECT_EQ(static_cast<int32_t>(data["Stamp"]["ChiPeaks"]), data.GetStamp());
}

}  // namespace
