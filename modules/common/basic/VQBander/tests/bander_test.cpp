// The peak module through VQEntryPoint with the assembled program's root.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_paging.h"
#include "modules/common/basic/VQBander/tests/bander_fixture.h"
#include "sdk/tests/quiet_drawer.h"

namespace {

TEST_F(Bander, FitRecoversGaussAndLorentzPeaksOnABaseline) {
    const int32_t id = NewSpectrum();
    const CVQVar table = Data()["Datas"][id]["Peaks"]["Table"];
    table[0]["Formula"] = "Gauss()";
    table[0]["p"] = 247.0;
    table[0]["Origin"]["p"] = 247.0;
    table[1]["Formula"] = "Loren()";
    table[1]["p"] = 303.0;
    table[1]["Origin"]["p"] = 303.0;

    CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x2}), "Iter",
                   CVQPar(int32_t{200}));
    ASSERT_EQ(Call("Fit", &fit), 0);
    EXPECT_NEAR(static_cast<double>(table[0]["p"]), 250.0, 0.05);
    EXPECT_NEAR(static_cast<double>(table[0]["a"]), 100.0, 0.5);
    EXPECT_NEAR(static_cast<double>(table[0]["w"]), 12.0, 0.1);
    EXPECT_NEAR(static_cast<double>(table[1]["p"]), 300.0, 0.05);
    EXPECT_NEAR(static_cast<double>(table[1]["a"]), 60.0, 0.5);
    EXPECT_NEAR(static_cast<double>(table[1]["w"]), 8.0, 0.1);
    EXPECT_FALSE(Data()["Datas"][id]["Base"]["Points"].Exists());
    // Type 0x2 gave the data the quadratic baseline; one spectrum keeps its
    // results in the tables, with no parameter rows.
    const CVQVar base = Data()["Datas"][id]["Base"];
    EXPECT_STREQ(base["Table"][0]["Formula"].GetString().c_str(), "a0+a1*xn+a2*xn*xn");
    EXPECT_EQ(static_cast<int32_t>(base["Mode"]), 1);
    EXPECT_FALSE(Data()["Datas"][id]["PeaksArray"].Exists());
    EXPECT_FALSE(Data()["Datas"][id]["BaseArray"].Exists());

    // Areas, error and chi-square against a computation of our own.
    CVQParList area("DataID", CVQPar(id));
    ASSERT_EQ(Call("GetArea", &area), 0);
    const double p0 = table[0]["p"], a0 = table[0]["a"], w0 = table[0]["w"];
    double expected = 0;
    for (int i = 0; i + 1 < kPoints; ++i)
        expected += (Gauss(200 + i, a0, p0, w0) + Gauss(201 + i, a0, p0, w0)) / 2;
    EXPECT_NEAR(static_cast<double>(table[0]["ar"]), expected, 1e-3 * expected);

    // Error and chi-square from the background refresh, against our own model.
    gui->m_nCurrData = id;
    VQCallHooks(&root, "Background", 0, 0, gui);
    gui->m_nCurrData = 0;
    const CVQVar data = Data()["Datas"][id];
    const CVQVar b = data["Base"]["Table"][0];
    const std::vector<float> y = Values(data);
    std::vector<double> d(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double x = 200 + i, xn = (x - 200) / (kPoints - 1);
        const double model = static_cast<double>(b["a0"]) + static_cast<double>(b["a1"]) * xn +
                             static_cast<double>(b["a2"]) * xn * xn + Gauss(x, a0, p0, w0) +
                             Loren(x, table[1]["a"], table[1]["p"], table[1]["w"]);
        d[i] = model - y[i];
    }
    double s2 = 0;
    for (double v : d) s2 += v * v;
    const double error = data["Peaks"]["Error"];
    EXPECT_NEAR(error, std::sqrt(s2 / kPoints), 1e-4);
    EXPECT_LT(error, 0.05);  // the ripple's size
    const double sigma = Noise(y) / 4;
    // The free parameters: the baseline's stored degree and max(0, q - 2) per peak,
    // q being the peak's slot count in the parser's parameter vector.
    int dof = kPoints - static_cast<int32_t>(data["Base"]["Degree"]);
    for (int j = 0; j < 2; ++j) {
        CVQVar list = table;
        int32_t q = 0;
        root.ExchangeParameters(&list, nullptr, 0, &q, 1, j, 0, nullptr, nullptr);
        dof -= std::max(0, q - 2);
    }
    const double chi2 = s2 / (sigma * sigma) / dof;
    EXPECT_NEAR(static_cast<double>(data["Peaks"]["Chi2"]), chi2, 1e-3 * chi2);
    EXPECT_NEAR(
        static_cast<double>(Data()["Locals"][static_cast<int32_t>(GetHash("VQBander"))]["Chi2"]),
        chi2, 1e-3 * chi2);
}

TEST_F(Bander, UserFormulaParametersKeepTheirFullNames) {
    const int32_t id = NewSpectrum();
    const CVQVar params = (*gui->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQBander"))];
    params["PeakShape"] = 7;
    params["ShapeUse"] = 0b100;
    params["ShapeForm"][2] = "amp1*gauss((x-p)/w)+amp2*loren((x-p)/w)";
    params["FitLim"]["amp1"]["Init"] = 3.0;
    params["FitLim"]["amp2"]["Init"] = 5.0;
    CVQParList approx("DataID", CVQPar(id), "Index", CVQPar(int32_t{0}), "Pos", CVQPar(250.0));
    EXPECT_EQ(Call("Approx", &approx), 0);
    const CVQVar rec = Data()["Datas"][id]["Peaks"]["Table"][0];
    EXPECT_EQ(std::string(rec["Formula"].GetString().c_str()),
              "amp1*gauss((x-p)/w)+amp2*loren((x-p)/w)");
    EXPECT_EQ(static_cast<double>(rec["amp1"]), 3.0);
    EXPECT_EQ(static_cast<double>(rec["amp2"]), 5.0);
    EXPECT_FALSE(rec["amp"].Exists());
}

// A spectral axis kept as bytes, integers or doubles is read as the values it
// holds, never as floats (bytes read so ran past the block, doubles gave
// nonsense positions): the fit and the area come from those values.
TEST_F(Bander, AnAxisOfAnotherKindIsReadAsTheValuesItHolds) {
    for (const int32_t kind : {VQ_GRAY, VQ_INT, VQ_DOUBLE}) {
        SCOPED_TRACE(kind);
        const int32_t id = NewSpectrum();
        const CVQVar data = Data()["Datas"][id];
        // Bytes cannot hold 200 + i: that axis starts at 0.
        const double start = kind == VQ_GRAY ? 0 : 200;
        data["Matrix"]["Axis"][1]["Values"].Remove(1);
        {
            BlockAccess xs(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, kind, kPoints);
            for (int i = 0; i < kPoints; ++i) {
                if (kind == VQ_GRAY)
                    static_cast<uint8_t*>(xs.data())[i] = static_cast<uint8_t>(i);
                else if (kind == VQ_INT)
                    static_cast<int32_t*>(xs.data())[i] = 200 + i;
                else
                    static_cast<double*>(xs.data())[i] = 200 + i;
            }
        }
        const CVQVar table = data["Peaks"]["Table"];
        table[0]["Formula"] = "Gauss()";
        table[0]["p"] = start + 47.0;
        table[0]["Origin"]["p"] = start + 47.0;
        table[0]["a"] = 90.0;
        table[0]["w"] = 10.0;
        CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x2}), "Iter",
                       CVQPar(int32_t{50}));
        EXPECT_EQ(Call("Fit", &fit), 0);
        EXPECT_NEAR(static_cast<double>(table[0]["p"]), start + 50.0, 0.5);
        CVQParList area("DataID", CVQPar(id));
        EXPECT_EQ(Call("GetArea", &area), 0);
        EXPECT_GT(static_cast<double>(table[0]["ar"]), 0.0);
    }
}

TEST_F(Bander, UnknownServiceAnswersNotImplemented) {
    CVQParList none("DataID", CVQPar(int32_t{1}));
    EXPECT_EQ(Call("NoSuchThing", &none), E_NOTIMPL);
}

// Loading attaches the module with its nine hooks; a later request under the
// module's own name is no service and attaches nothing again.
TEST_F(Bander, LoadingRegistersTheHooksOnceAndTheOwnNameIsNoService) {
    const size_t before = root.Host().HookCount();
    ASSERT_EQ(root.CallModule("VQBander", nullptr, nullptr, gui, 0), 0);
    EXPECT_EQ(root.Host().HookCount(), before + 9);
    EXPECT_EQ(Call("VQBander", nullptr), E_NOTIMPL);
    CVQParList empty;
    EXPECT_EQ(Call("VQBander", &empty), E_NOTIMPL);
    EXPECT_EQ(root.Host().HookCount(), before + 9);
}

// Identifiers and positions passed by the caller's address are read through it.
TEST_F(Bander, ServiceParametersGivenByAddressAreReadThroughIt) {
    const int32_t id = NewSpectrum();
    int32_t index = 0;
    double position = 251.0;
    CVQParList approx("DataID", CVQPar::ByPointer(VQ_INT, const_cast<int32_t*>(&id)), "Index",
                      CVQPar::ByPointer(VQ_INT, &index), "Pos",
                      CVQPar::ByPointer(VQ_DOUBLE, &position));
    ASSERT_EQ(Call("Approx", &approx), 0);
    const CVQVar rec = Data()["Datas"][id]["Peaks"]["Table"][0];
    EXPECT_NEAR(static_cast<double>(rec["p"]), 251.0, 1e-9);
    CVQParList area("DataID", CVQPar::ByPointer(VQ_INT, const_cast<int32_t*>(&id)));
    ASSERT_EQ(Call("GetArea", &area), 0);
    EXPECT_GT(static_cast<double>(rec["ar"]), 1000.0);
}

// "Approx" clears the initialised mark first, so a table already initialised
// for the same peak count and unit starts again from the peak's new place.
TEST_F(Bander, ApproxInitialisesAnInitialisedTableAgain) {
    const int32_t id = NewSpectrum();
    const CVQVar data = Data()["Datas"][id];
    const CVQVar rec = data["Peaks"]["Table"][0];
    CVQParList first("DataID", CVQPar(id), "Index", CVQPar(int32_t{0}), "Pos", CVQPar(251.0));
    ASSERT_EQ(Call("Approx", &first), 0);
    EXPECT_GT(static_cast<double>(rec["a"]), 90.0);
    EXPECT_EQ(static_cast<int32_t>(data["AppoxPeaks"]), 1);
    CVQParList second("DataID", CVQPar(id), "Index", CVQPar(int32_t{0}), "Pos", CVQPar(300.0));
    ASSERT_EQ(Call("Approx", &second), 0);
    EXPECT_NEAR(static_cast<double>(rec["p"]), 300.0, 1.5);
    EXPECT_GT(static_cast<double>(rec["a"]), 50.0);  // the Lorentz peak's height, not 100
    EXPECT_LT(static_cast<double>(rec["a"]), 80.0);
    EXPECT_LT(static_cast<double>(rec["w"]), 12.0);
    EXPECT_EQ(static_cast<int32_t>(data["AppoxPeaks"]), 1);
}

TEST_F(Bander, ApproxPlacesAndInitialisesAPeak) {
    const int32_t id = NewSpectrum();
    CVQParList approx("DataID", CVQPar(id), "Index", CVQPar(int32_t{0}), "Pos", CVQPar(251.0),
                      "Mode", CVQPar(int32_t{0}));
    Data()["Params"];
    EXPECT_EQ(Call("Approx", &approx), 0);
    const CVQVar rec = Data()["Datas"][id]["Peaks"]["Table"][0];
    EXPECT_NEAR(static_cast<double>(rec["p"]), 251.0, 1e-9);
    EXPECT_GT(static_cast<double>(rec["a"]), 90.0);
    EXPECT_GT(static_cast<double>(rec["w"]), 8.0);
    EXPECT_LT(static_cast<double>(rec["w"]), 16.0);
    CVQParList far("DataID", CVQPar(id), "Index", CVQPar(int32_t{176}), "Pos", CVQPar(251.0));
    EXPECT_EQ(Call("Approx", &far), 0);
    EXPECT_FALSE(Data()["Datas"][id]["Peaks"]["Table"][176].Exists());
}

// An identifier that names no data document leaves the data tree as it was:
// no empty document appears under "Datas".
TEST_F(Bander, ApproxForAMissingDataCreatesNoDocument) {
    const int32_t id = NewSpectrum();
    const int32_t before = Data()["Datas"].GetSize();
    for (const int32_t missing : {id + 1000, -1}) {
        CVQParList approx("DataID", CVQPar(missing), "Index", CVQPar(int32_t{0}), "Pos",
                          CVQPar(251.0));
        EXPECT_EQ(Call("Approx", &approx), 0) << missing;
        EXPECT_FALSE(Data()["Datas"][missing].Exists()) << missing;
    }
    EXPECT_EQ(Data()["Datas"].GetSize(), before);
}

}  // namespace

namespace {

class BanderMap : public Bander {
protected:
    static constexpr int kSide = 20, kN = 100;
    static double Truth(int r, int k) {  // 0: Gauss height, 1: Lorentz height
        return k == 0 ? 80 + (r % 7) : 40 + (r % 5);
    }
    static double MapModel(double x, int r) {
        return 3 + 0.01 * x + Gauss(x, Truth(r, 0), 30, 8) + Loren(x, Truth(r, 1), 65, 6);
    }
    int32_t NewMap() {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        const CVQVar axes = data["Matrix"]["Axis"];
        BlockAccess xs(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kN);
        for (int i = 0; i < kN; ++i) xs.floats()[i] = static_cast<float>(i);
        for (int a = 2; a <= 3; ++a) {
            BlockAccess side(axes[a]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kSide);
            for (int i = 0; i < kSide; ++i) side.floats()[i] = static_cast<float>(i);
        }
        BlockAccess ys(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kSide * kSide * kN);
        for (int r = 0; r < kSide * kSide; ++r)
            for (int i = 0; i < kN; ++i)
                ys.floats()[r * kN + i] =
                    static_cast<float>(MapModel(i, r) + 0.03 * std::sin(i * 1.7 + r));
        const CVQVar table = data["Peaks"]["Table"];
        table[0]["Formula"] = "Gauss()";
        table[0]["p"] = 31.0;
        table[0]["Origin"]["p"] = 31.0;
        table[1]["Formula"] = "Loren()";
        table[1]["p"] = 64.0;
        table[1]["Origin"]["p"] = 64.0;
        return id;
    }
    int32_t Slot(const CVQVar& table, int item, const char* name) {
        CVQVar list = table;
        int32_t index = -1;
        root.ExchangeParameters(&list, nullptr, 0, nullptr, 0, item, 0, name, &index);
        return index;
    }
};

TEST_F(BanderMap, FitRecoversEveryPixelRowParallel) {
    const int32_t id = NewMap();
    CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x2}), "Iter",
                   CVQPar(int32_t{200}));
    ASSERT_EQ(Call("Fit", &fit), 0);
    const CVQVar data = Data()["Datas"][id];
    const CVQVar table = data["Peaks"]["Table"];
    BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);
    ASSERT_TRUE(rows.isFloats());
    const int32_t spectra = kSide * kSide;
    ASSERT_EQ(rows.count() % spectra, 0);
    const int32_t length = rows.count() / spectra;
    const int32_t a0 = Slot(table, 0, "a"), p0 = Slot(table, 0, "p"), w0 = Slot(table, 0, "w");
    const int32_t a1 = Slot(table, 1, "a"), w1 = Slot(table, 1, "w");
    for (int r = 0; r < spectra; ++r) {
        const float* row = rows.floats() + r * length;
        ASSERT_NEAR(row[a0], Truth(r, 0), 0.5) << r;
        ASSERT_NEAR(row[p0], 30.0, 0.05) << r;
        ASSERT_NEAR(row[w0], 8.0, 0.1) << r;
        ASSERT_NEAR(row[a1], Truth(r, 1), 0.5) << r;
        ASSERT_NEAR(row[w1], 6.0, 0.1) << r;
    }
    // Each spectrum's baseline goes into its own row, not into the shared table.
    BlockAccess bases(data["BaseArray"], VQT_GET_BLOCK);
    ASSERT_TRUE(bases.isFloats());
    ASSERT_EQ(bases.count() % spectra, 0);
    const int32_t b0 = Slot(data["Base"]["Table"], 0, "a0");
    for (int r : {0, 250})
        EXPECT_NEAR(bases.floats()[r * (bases.count() / spectra) + b0], 3.0, 0.3);

    // The areas of every spectrum go into the area slots of its row.
    CVQParList area("DataID", CVQPar(id));
    ASSERT_EQ(Call("GetArea", &area), 0);
    BlockAccess again(data["PeaksArray"], VQT_GET_BLOCK);
    const int32_t ar0 = Slot(table, 0, "ar");
    for (int r : {0, 133, 399}) {
        const float* row = again.floats() + r * length;
        double expected = 0;
        for (int i = 0; i + 1 < kN; ++i)
            expected +=
                (Gauss(i, row[a0], row[p0], row[w0]) + Gauss(i + 1, row[a0], row[p0], row[w0])) / 2;
        EXPECT_NEAR(row[ar0], expected, 1e-3 * expected) << r;
    }
}

// A map without a baseline has nothing to subtract line by line: with
// several fit engines its lines go to the workers (the fit tells no progress
// from this thread), and each row is the one the serial fit gives.
TEST_F(BanderMap, AMapWithoutABaselineIsFittedOnTheWorkers) {
    std::vector<float> rows[2];
    int32_t progress[2] = {0, 0};
    auto& calls = root.Calls();
    for (int parallel : {0, 1}) {
        SCOPED_TRACE(parallel);
        root.Runner().m_Options = parallel ? 0 : 1;
        calls.Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
        calls.Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            if (c.i2 == kSide * kSide) ++progress[parallel];
            r = 0;
            return true;
        });
        const int32_t id = NewMap();
        CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "Iter",
                       CVQPar(int32_t{30}));
        ASSERT_EQ(Call("Fit", &fit), 0);
        const CVQVar data = Data()["Datas"][id];
        EXPECT_FALSE(data["Base"]["Table"].Exists());
        BlockAccess block(data["PeaksArray"], VQT_GET_BLOCK);
        ASSERT_TRUE(block.isFloats());
        rows[parallel].assign(block.floats(), block.floats() + block.count());
        ASSERT_EQ(rows[parallel].size() % (kSide * kSide), 0u);
        ASSERT_FALSE(rows[parallel].empty());
    }
    calls.Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    // The serial fit tells one step per line more than the row initialisation does.
    EXPECT_EQ(progress[0], progress[1] + kSide * kSide);
    EXPECT_EQ(rows[0], rows[1]);
}

// The points a fit takes: a map's spectrum that is zero over exactly those
// points gets a zeroed row and no fit, one that is not zero on one of them
// is fitted. Reversed ends are swapped, a range of fewer than four points is
// widened, and one that cannot be widened inside the spectrum takes it whole;
// with type bit 0x400 a zero spectrum is fitted too.
TEST_F(Bander, AFitTakesThePointsOfItsRangeAndSkipsSpectraZeroThere) {
    const struct {
        int32_t n, from, to, zeroFirst, zeroLast;
        uint32_t extra;
        bool zeroed;
    } cases[] = {
        {20, 10, 5, 5, 10, 0, true}, {20, 10, 5, 6, 10, 0, false}, {20, 10, 5, 5, 9, 0, false},
        {20, 7, 7, 6, 9, 0, true},   {20, 7, 7, 7, 9, 0, false},   {20, 7, 7, 6, 8, 0, false},
        {5, 4, 4, 0, 4, 0, true},    {5, 4, 4, 1, 4, 0, false},    {20, 10, 5, 5, 10, 0x400, false},
    };
    for (int parallel : {0, 1}) {
        root.Runner().m_Options = parallel ? 0 : 1;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "n " << c.n << " " << c.from << ".." << c.to << " zero " << c.zeroFirst
                         << ".." << c.zeroLast << " type " << c.extra << " parallel " << parallel);
            std::vector<float> x(static_cast<size_t>(c.n)), shown(x.size()), empty(x.size());
            for (int i = 0; i < c.n; ++i) {
                x[i] = static_cast<float>(i);
                shown[i] = static_cast<float>(1 + Gauss(i, 50, c.n / 2.0, 3));
                empty[i] = i >= c.zeroFirst && i <= c.zeroLast ? 0.0f : shown[i];
            }
            const int32_t id = NewData(x, {shown, empty});
            const CVQVar table = Data()["Datas"][id]["Peaks"]["Table"];
            table[0]["Formula"] = "Gauss()";
            table[0]["p"] = c.n / 2.0;
            table[0]["Origin"]["p"] = c.n / 2.0;
            CVQParList fit("DataID", CVQPar(id), "Type",
                           CVQPar(static_cast<int32_t>(0x80 | c.extra)), "From", CVQPar(c.from),
                           "To", CVQPar(c.to), "Iter", CVQPar(int32_t{5}));
            ASSERT_EQ(Call("Fit", &fit), 0);
            BlockAccess rows(Data()["Datas"][id]["PeaksArray"], VQT_GET_BLOCK);
            ASSERT_TRUE(rows.isFloats());
            const int32_t length = rows.count() / 2;
            ASSERT_GT(length, 0);
            const float* first = rows.floats();
            const float* second = first + length;
            const bool allZero =
                std::all_of(second, second + length, [](float v) { return v == 0.0f; });
            EXPECT_EQ(allZero, c.zeroed);
            EXPECT_FALSE(std::all_of(first, second, [](float v) { return v == 0.0f; }));
        }
    }
}

// A growing map whose acquired lines ("Temp"/"MaxRow") are fewer than its
// spectra fails before any spectrum is fitted: the rows stay zero, the
// working copies of the tables and the created baseline formula stay.
// A stop request with flag bit 0 ends the fit before its first spectrum and
// answers 0 (the fitted baseline's points still go).
TEST_F(Bander, AFitOfMoreSpectraThanLinesFailsAndAStopEndsItBetweenSpectra) {
    constexpr int kPoints = 40;
    std::vector<float> x(kPoints), line(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        x[i] = static_cast<float>(i);
        line[i] = static_cast<float>(1 + Gauss(i, 50, 20, 4));
    }
    const auto newMap = [&] {
        const int32_t id = NewData(x, {line, line, line, line}, 2);
        const CVQVar table = Data()["Datas"][id]["Peaks"]["Table"];
        table[0]["Formula"] = "Gauss()";
        table[0]["p"] = 20.0;
        table[0]["Origin"]["p"] = 20.0;
        Data()["Datas"][id]["Base"]["Points"][0].SetPoint({0.0f, 1.0f});
        return id;
    };
    // Rows the fit reached: the start width of the initialisation (6) moved
    // to the spectra's own (4).
    const auto fittedRows = [&](int32_t id) {
        const CVQVar data = Data()["Datas"][id];
        CVQVar table = data["Peaks"]["Table"];
        int32_t w = -1;
        root.ExchangeParameters(&table, nullptr, 0, nullptr, 0, 0, 0, "w", &w);
        BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);
        if (w < 0 || !rows.isFloats() || rows.count() % 4 != 0) return -1;
        const int32_t length = rows.count() / 4;
        int32_t fitted = 0;
        for (int32_t r = 0; r < 4; ++r)
            if (std::abs(rows.floats()[r * length + w] - 4.0f) < 0.2f) ++fitted;
        return fitted;
    };
    for (int parallel : {0, 1}) {
        SCOPED_TRACE(parallel);
        root.Runner().m_Options = parallel ? 0 : 1;
        {
            const int32_t id = newMap();
            const CVQVar data = Data()["Datas"][id];
            data["Temp"]["MaxRow"] = 1;
            Params()["Temp"].Remove(1);
            CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x2}), "Iter",
                           CVQPar(int32_t{10}));
            EXPECT_EQ(Call("Fit", &fit), E_FAIL);
            EXPECT_EQ(fittedRows(id), 0);
            EXPECT_STREQ(data["Base"]["Table"][0]["Formula"].GetString().c_str(),
                         "a0+a1*xn+a2*xn*xn");
            EXPECT_EQ(Params()["Temp"]["Peaks"].GetSize(), 1);
            EXPECT_TRUE(Params()["Temp"]["Base"].Exists());
            EXPECT_EQ(data["Base"]["Points"].GetSize(), 1);
        }
        for (const bool stopped : {true, false}) {
            SCOPED_TRACE(stopped);
            const int32_t id = newMap();
            const CVQVar data = Data()["Datas"][id];
            if (stopped) gui->m_pStopWord->fetch_or(gui->m_nStopMask);
            CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x2}), "Iter",
                           CVQPar(int32_t{20}), "Flag", CVQPar(int32_t{1}));
            const int32_t hr = Call("Fit", &fit);
            gui->m_pStopWord->store(0);
            EXPECT_EQ(hr, 0);
            EXPECT_EQ(fittedRows(id), stopped ? 0 : 4);
            EXPECT_FALSE(data["Base"]["Points"].Exists());
        }
    }
}

TEST_F(BanderMap, AreasOfAMapWithoutParameterRowsFail) {
    const int32_t id = NewMap();
    CVQParList area("DataID", CVQPar(id));
    EXPECT_EQ(Call("GetArea", &area), E_FAIL);
}

}  // namespace

namespace {

CVQParList FitSub(int32_t id, int32_t flag) {
    return CVQParList("DataID", CVQPar(id), "Type", CVQPar(int32_t{1}), "Degree",
                      CVQPar(int32_t{1}), "Mode", CVQPar(int32_t{1}), "Flag", CVQPar(flag));
}

TEST_F(Bander, TreatBaseFitsAndSubtractsTheBaseline) {
    const int32_t id = NewSpectrum();
    const CVQVar data = Data()["Datas"][id];
    CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "Degree", CVQPar(int32_t{1}),
                   "Mode", CVQPar(int32_t{1}));
    ASSERT_EQ(Call("TreatBase", &fit), 0);
    EXPECT_GE(data["Base"]["Points"].GetSize(), 4);
    EXPECT_LE(data["Base"]["Points"].GetSize(), 64);
    EXPECT_TRUE(data["Base"]["Table"][0]["Formula"].Exists());

    CVQParList sub = FitSub(id, 0);
    ASSERT_EQ(Call("TreatBase", &sub), 0);
    const std::vector<float> after = Values(data);
    ASSERT_EQ(after.size(), size_t(kPoints));
    // Far from the peaks only the ripple and the Lorentz tail, partly taken
    // as background, are left; the peak keeps its height.
    for (int i : {0, 5, 150, 159}) EXPECT_NEAR(after[i], Model(200 + i) - (5 + 0.02 * i), 0.6) << i;
    EXPECT_NEAR(after[50], 100.0, 1.5);
    EXPECT_FALSE(data["Base"]["Points"].Exists());
    EXPECT_FALSE(data["Base"]["Table"].Exists());
}

// A fit range shorter than four points is widened to four starting one point
// earlier; one that cannot be widened at the end of the spectrum falls back
// to the whole spectrum. The range fitted is kept as the normalisation range.
TEST_F(Bander, TreatBaseFitsTheFitRangeWidenedToFourPoints) {
    const struct {
        int32_t from, to;
        double first, last;  // x of the first and last point fitted (x = 200 + index)
    } cases[] = {{10, 11, 209, 212},          {11, 10, 209, 212},
                 {-5, 20, 200, 220},          {0, 1, 200, 203},
                 {kPoints - 2, kPoints - 1, 200, 200 + kPoints - 1},
                 {40, 400, 240, 200 + kPoints - 1}};
    for (const auto& c : cases) {
        const int32_t id = NewSpectrum();
        CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "Degree",
                       CVQPar(int32_t{1}), "Mode", CVQPar(int32_t{0x8}), "From", CVQPar(c.from),
                       "To", CVQPar(c.to));
        ASSERT_EQ(Call("TreatBase", &fit), 0);
        const CVQVar norma = Data()["Datas"][id]["Base"]["FitNorma"];
        EXPECT_EQ(static_cast<double>(norma[0]), c.first) << c.from << ".." << c.to;
        EXPECT_EQ(static_cast<double>(norma[1]), c.last) << c.from << ".." << c.to;
    }
}

// Copy keeps the baseline in the module, paste brings it back and drops the
// rows of a map, clear removes both; without a baseline or a copy nothing changes.
TEST_F(Bander, TreatBaseCopiesPastesAndClearsTheBaseline) {
    auto request = [](int32_t id, int32_t type) {
        return CVQParList("DataID", CVQPar(id), "Type", CVQPar(type), "Degree", CVQPar(int32_t{1}),
                          "Mode", CVQPar(int32_t{0}));
    };
    const int32_t bare = NewSpectrum();
    CVQParList copyBare = request(bare, 2);
    ASSERT_EQ(Call("TreatBase", &copyBare), 0);
    EXPECT_FALSE(Params()["BaseCopy"].Exists());
    CVQParList pasteNothing = request(bare, 3);
    ASSERT_EQ(Call("TreatBase", &pasteNothing), 0);
    EXPECT_FALSE(Data()["Datas"][bare]["Base"].Exists());
    CVQParList clearNothing = request(bare, 4);
    ASSERT_EQ(Call("TreatBase", &clearNothing), 0);
    EXPECT_FALSE(Data()["Datas"][bare]["Base"].Exists());

    const int32_t fitted = NewSpectrum();
    CVQParList fit = request(fitted, 0);
    ASSERT_EQ(Call("TreatBase", &fit), 0);
    const CVQVar base = Data()["Datas"][fitted]["Base"];
    const int32_t points = base["Points"].GetSize();
    ASSERT_GE(points, 4);
    CVQParList copy = request(fitted, 2);
    ASSERT_EQ(Call("TreatBase", &copy), 0);
    EXPECT_EQ(Params()["BaseCopy"]["Points"].GetSize(), points);
    // A copy on a data without a baseline leaves the copy buffer as it was.
    ASSERT_EQ(Call("TreatBase", &copyBare), 0);
    EXPECT_EQ(Params()["BaseCopy"]["Points"].GetSize(), points);

    const CVQVar target = Data()["Datas"][bare];
    target["BaseArray"] = 1;
    CVQParList paste = request(bare, 3);
    ASSERT_EQ(Call("TreatBase", &paste), 0);
    EXPECT_EQ(target["Base"]["Points"].GetSize(), points);
    EXPECT_TRUE(target["Base"]["Table"][0]["Formula"].Exists());
    EXPECT_FALSE(target["BaseArray"].Exists());

    target["BaseArray"] = 1;
    CVQParList clear = request(bare, 4);
    ASSERT_EQ(Call("TreatBase", &clear), 0);
    EXPECT_FALSE(target["Base"].Exists());
    EXPECT_FALSE(target["BaseArray"].Exists());
    EXPECT_EQ(Params()["BaseCopy"]["Points"].GetSize(), points);
}

// A request without a data ID (0), or with another number below the first
// data ID, names no data: clearing finds no baseline, pasting and fitting
// fail, and the data that stands at that place in the list keeps its
// baseline, its values and its history.
TEST_F(Bander, RequestsOfNoDataIdLeaveTheDataAtThatPlaceAlone) {
    const int32_t id = NewSpectrum();
    const CVQVar data = Data()["Datas"][id];
    const CVQVar datas = Data()["Datas"];
    int32_t place = -1;
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (datas[i].GetID() == id) place = i;
    ASSERT_GE(place, 0);
    CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "Degree", CVQPar(int32_t{1}),
                   "Mode", CVQPar(int32_t{1}));
    ASSERT_EQ(Call("TreatBase", &fit), 0);
    CVQParList copy("DataID", CVQPar(id), "Type", CVQPar(int32_t{2}));
    ASSERT_EQ(Call("TreatBase", &copy), 0);
    data["Peaks"]["Table"][0]["Formula"] = "Gauss()";
    data["Peaks"]["Table"][0]["p"] = 249.0;
    data["Peaks"]["Table"][0]["Origin"]["p"] = 249.0;
    const int32_t points = data["Base"]["Points"].GetSize();
    ASSERT_GE(points, 4);
    const std::vector<float> values = Values(data);
    const int32_t history = data["Tables"]["History"].GetSize();
    const struct {
        const char* service;
        int32_t type;
        int32_t result;
    } cases[] = {{"TreatBase", 4, 0}, {"TreatBase", 3, E_FAIL}, {"TreatBase", 1, E_FAIL},
                 {"Fit", 0x2, E_FAIL}};
    for (const auto& c : cases) {
        for (const int32_t given : {place, 0, 4096}) {
            SCOPED_TRACE(testing::Message() << c.service << " " << c.type << " id " << given);
            CVQParList request("DataID", CVQPar(given), "Type", CVQPar(c.type), "Degree",
                               CVQPar(int32_t{1}), "Mode", CVQPar(int32_t{1}), "Flag",
                               CVQPar(int32_t{3}));
            EXPECT_EQ(Call(c.service, &request), c.result);
            EXPECT_EQ(data["Base"]["Points"].GetSize(), points);
            EXPECT_EQ(Values(data), values);
            EXPECT_EQ(data["Tables"]["History"].GetSize(), history);
            EXPECT_EQ(static_cast<double>(data["Peaks"]["Table"][0]["p"]), 249.0);
        }
    }
}

TEST_F(Bander, StoppedTreatmentLeavesDataAndHistoryAsBefore) {
    const int32_t id = NewSpectrum();
    const CVQVar data = Data()["Datas"][id];
    const std::vector<float> before = Values(data);
    gui->m_pStopWord->fetch_or(gui->m_nStopMask);
    CVQParList sub = FitSub(id, 1);
    Call("TreatBase", &sub);
    gui->m_pStopWord->store(0);
    EXPECT_EQ(Values(data), before);
    EXPECT_EQ(data["Tables"]["History"].GetSize(), 0);
}

TEST_F(Bander, FinishedTreatmentIsUndone) {
    const int32_t id = NewSpectrum();
    const CVQVar data = Data()["Datas"][id];
    const std::vector<float> before = Values(data);
    CVQParList sub = FitSub(id, 1);
    ASSERT_EQ(Call("TreatBase", &sub), 0);
    EXPECT_NE(Values(data), before);
    EXPECT_EQ(data["Tables"]["History"].GetSize(), 1);
    ASSERT_EQ(root.DataOperation(VQD_UNDO, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(Values(Data()["Datas"][id]), before);
}

}  // namespace

namespace {

std::vector<float> Floats(const CVQVar& node) {
    BlockAccess block(node, VQT_GET_BLOCK);
    if (!block.isFloats()) return {};
    return {block.floats(), block.floats() + block.count()};
}

CVQParList BaseRequest(int32_t id, int32_t type, int32_t flag = 0) {
    return CVQParList("DataID", CVQPar(id), "Type", CVQPar(type), "Degree", CVQPar(int32_t{1}),
                      "Mode", CVQPar(int32_t{1}), "Flag", CVQPar(flag));
}

TEST_F(BanderMap, BaselineRowsOnTheWorkersEqualTheSerialOnes) {
    std::vector<float> rows[2], values[2];
    for (int parallel : {0, 1}) {
        root.Runner().m_Options = parallel ? 0 : 1;
        const int32_t id = NewMap();
        WriteBounds(id);
        const CVQVar data = Data()["Datas"][id];
        CVQParList fit = BaseRequest(id, 0, 1);
        ASSERT_EQ(Call("TreatBase", &fit), 0);
        rows[parallel] = Floats(data["BaseArray"]);
        ASSERT_EQ(rows[parallel].size(), size_t(kSide * kSide * 3));  // A0, A1 and the xn place
        EXPECT_FALSE(data["Base"]["Points"].Exists());
        // The formula comes from the lower envelope, once.
        EXPECT_EQ(std::string(data["Base"]["Table"][0]["Formula"].GetString().c_str()), "A0+A1*xn");
        EXPECT_EQ(ReadNarrowText(data["Tables"]["History"][0]["Params"]), "Degree=1,Max Points=64");
        // Each row is the baseline that the line alone would get.
        const std::vector<float> y = Values(data);
        std::vector<float> x(kN);
        for (int i = 0; i < kN; ++i) x[i] = static_cast<float>(i);
        for (int r : {0, 211, 399}) {
            const int32_t alone = NewData(x, {std::vector<float>(&y[r * kN], &y[(r + 1) * kN])});
            CVQParList own = BaseRequest(alone, 0);
            ASSERT_EQ(Call("TreatBase", &own), 0);
            const CVQVar formula = Data()["Datas"][alone]["Base"]["Table"][0];
            EXPECT_NEAR(rows[parallel][r * 3], static_cast<double>(formula["A0"]), 1e-5) << r;
            EXPECT_NEAR(rows[parallel][r * 3 + 1], static_cast<double>(formula["A1"]), 1e-5) << r;
        }
        // Each line loses its own row's line.
        CVQParList sub = BaseRequest(id, 1);
        ASSERT_EQ(Call("TreatBase", &sub), 0);
        values[parallel] = Values(data);
        for (int r : {0, 211, 399})
            for (int i : {0, 50, 99}) {
                const float* row = rows[parallel].data() + r * 3;
                const double expected =
                    MapModel(i, r) + 0.03 * std::sin(i * 1.7 + r) - (row[0] + row[1] * i / 99.0);
                EXPECT_NEAR(values[parallel][r * kN + i], expected, 1e-4) << r << " " << i;
            }
        EXPECT_FALSE(data["BaseArray"].Exists());
        EXPECT_FALSE(data["Base"]["Table"].Exists());
    }
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_EQ(values[0], values[1]);
}

// A growing map whose acquired lines ("Temp"/"MaxRow") are fewer than its
// spectra gets no baseline: its rows stay zero, no formula is fitted, and
// the points a single spectrum would keep are gone.
TEST_F(BanderMap, ABaselineFitOfMoreSpectraThanAcquiredLinesFitsNoRow) {
    for (int parallel : {0, 1}) {
        SCOPED_TRACE(parallel);
        root.Runner().m_Options = parallel ? 0 : 1;
        const int32_t id = NewMap();
        WriteBounds(id);
        const CVQVar data = Data()["Datas"][id];
        data["Temp"]["MaxRow"] = 9;
        data["Base"]["Points"][0].SetPoint({0.0f, 1.0f});
        CVQParList fit = BaseRequest(id, 0, 1);
        ASSERT_EQ(Call("TreatBase", &fit), 0);
        const std::vector<float> rows = Floats(data["BaseArray"]);
        ASSERT_EQ(rows.size(), size_t(kSide * kSide * 3));
        EXPECT_EQ(std::count(rows.begin(), rows.end(), 0.0f), kSide * kSide * 3);
        EXPECT_FALSE(data["Base"]["Table"].Exists());
        EXPECT_FALSE(data["Base"]["Points"].Exists());
        EXPECT_EQ(static_cast<int32_t>(data["Base"]["Degree"]), 1);
    }
}

TEST_F(BanderMap, FitSubtractionOnTheWorkersEqualsTheSerialOne) {
    std::vector<float> values[2];
    for (int parallel : {0, 1}) {
        root.Runner().m_Options = parallel ? 0 : 1;
        const int32_t id = NewMap();
        CVQParList sub = BaseRequest(id, 1, 1);
        ASSERT_EQ(Call("TreatBase", &sub), 0);
        const CVQVar data = Data()["Datas"][id];
        EXPECT_EQ(ReadNarrowText(data["Tables"]["History"][0]["Name"]), "Base:Fit Sub");
        values[parallel] = Values(data);
        // Each line is what the line alone becomes.
        std::vector<float> x(kN);
        for (int i = 0; i < kN; ++i) x[i] = static_cast<float>(i);
        for (int r : {0, 211, 399}) {
            std::vector<float> line(kN);
            for (int i = 0; i < kN; ++i)
                line[i] = static_cast<float>(MapModel(i, r) + 0.03 * std::sin(i * 1.7 + r));
            const int32_t alone = NewData(x, {line});
            CVQParList own = BaseRequest(alone, 1);
            ASSERT_EQ(Call("TreatBase", &own), 0);
            const std::vector<float> expected = Values(Data()["Datas"][alone]);
            EXPECT_EQ(
                std::vector<float>(&values[parallel][r * kN], &values[parallel][(r + 1) * kN]),
                expected)
                << r;
        }
    }
    EXPECT_EQ(values[0], values[1]);
}

// A baseline pasted onto a map takes the place of its rows: a subtraction
// then takes the pasted points' curve from every spectrum alike. A pasted
// baseline without points leaves the subtraction to fit every spectrum anew.
TEST_F(BanderMap, APastedBaselineReplacesTheRowsOfAMap) {
    std::vector<float> x(kN);
    for (int i = 0; i < kN; ++i) x[i] = static_cast<float>(i);
    std::vector<float> line(kN);
    for (int i = 0; i < kN; ++i) line[i] = static_cast<float>(MapModel(i, 0));
    const int32_t single = NewData(x, {line});
    CVQParList fit = BaseRequest(single, 0);
    ASSERT_EQ(Call("TreatBase", &fit), 0);
    ASSERT_GT(Data()["Datas"][single]["Base"]["Points"].GetSize(), 1);
    CVQParList copy = BaseRequest(single, 2);
    ASSERT_EQ(Call("TreatBase", &copy), 0);

    const int32_t id = NewMap();
    WriteBounds(id);
    const CVQVar data = Data()["Datas"][id];
    CVQParList mapFit = BaseRequest(id, 0);
    ASSERT_EQ(Call("TreatBase", &mapFit), 0);
    ASSERT_TRUE(data["BaseArray"].Exists());
    CVQParList paste = BaseRequest(id, 3);
    ASSERT_EQ(Call("TreatBase", &paste), 0);
    EXPECT_FALSE(data["BaseArray"].Exists());
    const std::vector<float> before = Values(data);
    CVQParList sub = BaseRequest(id, 1);
    ASSERT_EQ(Call("TreatBase", &sub), 0);
    const std::vector<float> after = Values(data);
    ASSERT_EQ(after.size(), before.size());
    for (int r : {1, 211, 399})
        for (int i : {0, 30, 99})
            EXPECT_NEAR(before[r * kN + i] - after[r * kN + i], before[i] - after[i], 1e-4)
                << r << " " << i;
    EXPECT_GT(std::fabs(before[99] - after[99]), 1.0);

    // The single spectrum after its subtraction keeps its settings, no points.
    CVQParList singleSub = BaseRequest(single, 1);
    ASSERT_EQ(Call("TreatBase", &singleSub), 0);
    ASSERT_EQ(Call("TreatBase", &copy), 0);
    ASSERT_FALSE(Params()["BaseCopy"]["Points"].Exists());
    const int32_t again = NewMap(), fresh = NewMap();
    CVQParList pasteAgain = BaseRequest(again, 3), subAgain = BaseRequest(again, 1),
               subFresh = BaseRequest(fresh, 1);
    ASSERT_EQ(Call("TreatBase", &pasteAgain), 0);
    ASSERT_EQ(Call("TreatBase", &subAgain), 0);
    ASSERT_EQ(Call("TreatBase", &subFresh), 0);
    EXPECT_EQ(Values(Data()["Datas"][again]), Values(Data()["Datas"][fresh]));
}

// A map of four spectra of which the values block stores three, through a
// look-up table, a real table or a mask.
class BanderRowMap : public BanderMap {
protected:
    static constexpr int kRows = 4;
    static constexpr double kTop[4][2] = {{50, 20}, {70, 30}, {30, 25}, {60, 22}};  // a, p
    int32_t NewRowMap(const char* table, int32_t kind, const std::vector<uint8_t>& entries,
                      int stored = 3) {
        std::vector<std::vector<float>> lines(stored, std::vector<float>(kN));
        for (int s = 0; s < stored; ++s)
            for (int i = 0; i < kN; ++i)
                lines[s][i] = static_cast<float>(2 + Gauss(i, kTop[s][0], kTop[s][1], 8) +
                                                 0.02 * std::sin(i * 1.3 + s));
        std::vector<float> x(kN);
        for (int i = 0; i < kN; ++i) x[i] = static_cast<float>(i);
        const int32_t id = NewData(x, lines, kRows);
        const CVQVar data = Data()["Datas"][id];
        { BlockAccess side(data["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kRows); }
        const int32_t count = static_cast<int32_t>(kind == VQ_INT ? entries.size() / sizeof(int32_t)
                                                                  : entries.size());
        BlockAccess map(data["Matrix"]["Axis"][0][table], VQT_NEW_BLOCK, kind, count);
        std::copy(entries.begin(), entries.end(), static_cast<uint8_t*>(map.data()));
        WriteBounds(id);
        const CVQVar peak = data["Peaks"]["Table"][0];
        peak["Formula"] = "Gauss()";
        peak["p"] = 25.0;
        peak["Origin"]["p"] = 25.0;
        Params()["FitMode"] = 0x20;  // each spectrum's start on its own top
        return id;
    }
};

std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(int32_t));
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

TEST_F(BanderRowMap, SpectraAreFittedThroughTheirRowTables) {
    const struct {
        const char* table;
        int32_t kind;
        std::vector<uint8_t> entries;
        int lines;
        int stored[kRows];  // the stored line of each spectrum, -1 for none
    } cases[] = {
        {"LookUp", VQ_INT, Ints({1, 0, 3, 2}), 3, {0, -1, 2, 1}},
        {"Real", VQ_BYTES, {0x0D}, 3, {0, -1, 1, 2}},
        {"Mask", VQ_BYTES, {0x0B}, 4, {0, 1, -1, 3}},
    };
    for (const auto& c : cases) {
        for (int parallel : {0, 1}) {
            root.Runner().m_Options = parallel ? 0 : 1;
            const int32_t id = NewRowMap(c.table, c.kind, c.entries, c.lines);
            CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x2}), "Iter",
                           CVQPar(int32_t{100}));
            ASSERT_EQ(Call("Fit", &fit), 0) << c.table;
            const CVQVar data = Data()["Datas"][id];
            const std::vector<float> rows = Floats(data["PeaksArray"]);
            ASSERT_EQ(rows.size() % kRows, 0u) << c.table;
            const size_t length = rows.size() / kRows;
            const int32_t a = Slot(data["Peaks"]["Table"], 0, "a");
            const int32_t p = Slot(data["Peaks"]["Table"], 0, "p");
            for (int r = 0; r < kRows; ++r) {
                const float* row = rows.data() + r * length;
                const int s = c.stored[r];
                if (s < 0) {
                    EXPECT_EQ(row[a], 0.0f) << c.table << " " << r;  // a hidden line reads as zeros
                    continue;
                }
                // Within the root fit's reach with a quadratic baseline under a broad peak.
                EXPECT_NEAR(row[a], kTop[s][0], 0.03 * kTop[s][0])
                    << c.table << " " << r << " " << parallel;
                EXPECT_NEAR(row[p], kTop[s][1], 0.05) << c.table << " " << r << " " << parallel;
            }
        }
    }
}

// A fit without an iteration count stores and takes 25; a baseline that may
// not be fitted (Mode bit 0 clear) is subtracted, gets no formula and keeps
// its points, where a fitted one loses them.
TEST_F(BanderRowMap, TheIterationsDefaultToAStored25AndAFixedBaselineKeepsItsPoints) {
    for (int parallel : {0, 1}) {
        SCOPED_TRACE(parallel);
        root.Runner().m_Options = parallel ? 0 : 1;
        Params()["CountIter"].Remove(1);
        const int32_t id = NewRowMap("Mask", VQ_BYTES, {0x0F}, kRows);
        const CVQVar data = Data()["Datas"][id];
        data["Base"]["Points"][0].SetPoint({0.0f, 2.0f});
        CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x2}));
        ASSERT_EQ(Call("Fit", &fit), 0);
        EXPECT_EQ(static_cast<int32_t>(Params()["CountIter"]), 25);
        const std::vector<float> rows = Floats(data["PeaksArray"]);
        ASSERT_EQ(rows.size() % kRows, 0u);
        EXPECT_NEAR(rows[Slot(data["Peaks"]["Table"], 0, "p")], kTop[0][1], 0.05);
        EXPECT_EQ(static_cast<int32_t>(data["Base"]["Mode"]), 1);
        EXPECT_FALSE(data["Base"]["Points"].Exists());
    }
    const int32_t id = NewRowMap("Mask", VQ_BYTES, {0x0F}, kRows);
    const CVQVar base = Data()["Datas"][id]["Base"];
    base["Mode"] = 0;
    base["Points"][0].SetPoint({0.0f, 2.0f});
    base["Points"][1].SetPoint({static_cast<float>(kN - 1), 2.0f});
    CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}));
    ASSERT_EQ(Call("Fit", &fit), 0);
    EXPECT_EQ(base["Points"].GetSize(), 2);
    EXPECT_FALSE(base["Table"].Exists());
}

TEST_F(BanderRowMap, BackgroundRefreshShowsTheStatisticsOfTheMapsCurrentSpectrum) {
    const int32_t map = NewRowMap("LookUp", VQ_INT, Ints({1, 2, 3, 0}));
    const int32_t single = NewSpectrum();
    Data()["Datas"][single]["Peaks"]["Table"][0]["Formula"] = "Gauss()";
    Data()["Datas"][single]["Peaks"]["Table"][0]["p"] = 250.0;
    Data()["Datas"][single]["Peaks"]["Table"][0]["a"] = 100.0;
    Data()["Datas"][single]["Peaks"]["Table"][0]["w"] = 12.0;
    Data()["Children"][map]["Spectr"][0] = single;
    // A mapped area: every spectrum's area in its row.
    Data()["Datas"][map]["Peaks"]["Table"][0]["Mode"]["ar"] = 2;
    CVQParList fit("DataID", CVQPar(map), "Type", CVQPar(int32_t{0x2}), "Iter",
                   CVQPar(int32_t{100}));
    ASSERT_EQ(Call("Fit", &fit), 0);
    Data()["ActData"] = map;
    Data()["ActDataType"]["SpIm"] = map;
    VQCallHooks(&root, "Background", 0, 0, gui);
    const CVQVar locals = Data()["Locals"][static_cast<int32_t>(GetHash("VQBander"))];
    EXPECT_TRUE(Data()["Datas"][single]["Peaks"]["Chi2"].Exists());
    EXPECT_EQ(static_cast<double>(locals["Chi2"]),
              static_cast<double>(Data()["Datas"][single]["Peaks"]["Chi2"]));
    EXPECT_FALSE(Data()["Datas"][map]["Peaks"]["Chi2"].Exists());
    const CVQVar data = Data()["Datas"][map];
    const std::vector<float> rows = Floats(data["PeaksArray"]);
    const size_t length = rows.size() / kRows;
    const int32_t a = Slot(data["Peaks"]["Table"], 0, "a"),
                  w = Slot(data["Peaks"]["Table"], 0, "w"),
                  ar = Slot(data["Peaks"]["Table"], 0, "ar");
    for (int r = 0; r < 3; ++r) {
        const float* row = rows.data() + r * length;
        // The area of a Gauss peak well inside the axis: a w sqrt(pi / (4 ln 2)).
        EXPECT_NEAR(row[ar], row[a] * row[w] * std::sqrt(M_PI / (4 * std::log(2.0))),
                    1e-3 * row[ar])
            << r;
    }
    EXPECT_EQ(rows[3 * length + ar], 0.0f);  // the missing spectrum's zero peak
}

}  // namespace

namespace {

// A drawing service of one pixel per unit on both axes, as the mouse hooks see it.
class UnitDrawer : public CVQQuietDrawer {
public:
    int32_t ValueToPixel(double value, int32_t) override {
        return static_cast<int32_t>(std::lround(value));
    }
    int32_t DrawShape(int32_t kind, int32_t cursor, double x1, double y1, double, double) override {
        if (kind == VQDS_ANY) this->cursor = cursor;
        return kind == VQDS_POINT && std::fabs(m_ptMouse.x - x1) <= 3 &&
               std::fabs(m_ptMouse.y - y1) <= 3;
    }
    int32_t cursor = -1;
};

class BaselineTool : public Bander {
protected:
    BaselineTool() {
        CVQParList none("DataID", CVQPar(int32_t{0}));
        Call("Load", &none);  // loads the module, which registers its hooks
    }
    // A mouse event of the tool "Base" at (x, y) on a data.
    void Mouse(int32_t id, uint32_t message, int x, int y) {
        UnitDrawer drawer;
        drawer.m_nMouseMsg = message;
        drawer.m_ptMouse = {x, y};
        const CVQVar path = Data()["Datas"][id];
        root.Host().CallHooks("Mouse", static_cast<int32_t>(GetHash("Base")), 0, gui,
                              reinterpret_cast<intptr_t>(&path),
                              reinterpret_cast<intptr_t>(&drawer), 0);
    }
    int32_t WithPoints(std::initializer_list<VQPoint> points) {
        const int32_t id = NewSpectrum();
        int i = 0;
        for (const VQPoint& p : points) Data()["Datas"][id]["Base"]["Points"][i++].SetPoint(p);
        return id;
    }
    std::vector<std::pair<float, float>> Points(int32_t id) {
        const CVQVar points = Data()["Datas"][id]["Base"]["Points"];
        std::vector<std::pair<float, float>> out;
        for (int32_t i = 0; i < points.GetSize(); ++i)
            out.emplace_back(points[i].GetPoint().x, points[i].GetPoint().y);
        return out;
    }
    enum Change { kClear, kRemovePoint, kPasteOther, kNone };
    void Apply(Change change, int32_t id, int32_t other) {
        if (change == kClear) {
            CVQParList clear("DataID", CVQPar(id), "Type", CVQPar(int32_t{4}));
            Call("TreatBase", &clear);
        } else if (change == kRemovePoint) {
            Data()["Datas"][id]["Base"]["Points"][1].Remove(1);
        } else if (change == kPasteOther) {
            CVQParList copy("DataID", CVQPar(other), "Type", CVQPar(int32_t{2}));
            CVQParList paste("DataID", CVQPar(id), "Type", CVQPar(int32_t{3}));
            Call("TreatBase", &copy);
            Call("TreatBase", &paste);
        }
    }
    static constexpr uint32_t kPress = 0x201, kMove = 0x200;
};

using Pairs = std::vector<std::pair<float, float>>;

TEST_F(BaselineTool, PressBesideThePointsAndDragAddsOneLastPointAndOneUndoStep) {
    const int32_t id = WithPoints({{210, 5}, {350, 8}});
    Data()["Datas"][id]["Base"]["FitNorma"][0] = 200.0;
    Mouse(id, kPress, 280, 50);
    Mouse(id, kMove, 281, 51);
    Mouse(id, kMove, 282, 52);
    EXPECT_EQ(Points(id), (Pairs{{210, 5}, {350, 8}, {282, 52}}));
    const CVQVar history = Data()["Datas"][id]["Tables"]["History"];
    ASSERT_EQ(history.GetSize(), 1);
    EXPECT_EQ(ReadNarrowText(history[0]["Name"]), "Base:Edit");
    EXPECT_FALSE(Data()["Datas"][id]["Base"]["FitNorma"].Exists());
    // A press on a point picks it: the drag moves it, without an undo step.
    Mouse(id, kPress, 351, 7);
    Mouse(id, kMove, 340, 9);
    EXPECT_EQ(Points(id), (Pairs{{210, 5}, {340, 9}, {282, 52}}));
    EXPECT_EQ(history.GetSize(), 1);
    ASSERT_EQ(root.DataOperation(VQD_UNDO, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(Points(id), (Pairs{{210, 5}, {350, 8}}));
}

// The operation observer may refuse a new point: nothing is added, and no
// undo step is left. A cursor request on a point offers its menu; one beside
// every point offers nothing.
TEST_F(BaselineTool, ARefusedNewPointIsNotAddedAndCursorRequestsOfferThePointsMenu) {
    struct Observer {
        bool refuse = true;
        static int32_t Proc(void* object, int32_t event, int32_t, void* answer, void*, void*, void*,
                            CVQStatus*) {
            if (event == 32 && static_cast<Observer*>(object)->refuse && answer)
                *static_cast<int32_t*>(answer) = -1;
            return 0;
        }
    } observer;
    VQRegisterEventObserver(&root, &Observer::Proc, &observer, gui);
    int32_t posted = 0, postedKey = 0;
    root.Calls().Register(VQR_POST_COMMAND, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              ++posted;
                              postedKey = c.i2;
                              r = 0;
                              return true;
                          });
    const int32_t id = WithPoints({{210, 5}, {350, 8}});
    Mouse(id, kPress, 280, 50);
    Mouse(id, kMove, 281, 51);
    EXPECT_EQ(Points(id), (Pairs{{210, 5}, {350, 8}}));
    EXPECT_EQ(Data()["Datas"][id]["Tables"]["History"].GetSize(), 0);

    Mouse(id, 0x20, 280, 50);
    EXPECT_EQ(posted, 0);
    Mouse(id, 0x20, 351, 7);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(postedKey, static_cast<int32_t>(GetHash("VQBander")));
    EXPECT_EQ(Points(id), (Pairs{{210, 5}, {350, 8}}));
}

// A press on a data that is then closed: the drag that follows writes
// nothing, so no document of a lone baseline point appears in its place.
TEST_F(BaselineTool, ADragAfterTheDataWasClosedCreatesNothing) {
    const int32_t id = NewSpectrum();
    Mouse(id, kPress, 280, 50);
    ASSERT_EQ(root.DataOperation(VQD_CLOSE, id, gui, nullptr, nullptr, 0, nullptr, nullptr,
                                 nullptr),
              S_OK);
    ASSERT_FALSE(Data()["Datas"][id].Exists());
    Mouse(id, kMove, 281, 51);
    EXPECT_FALSE(Data()["Datas"][id].Exists());
}

TEST_F(BaselineTool, PaintingTheBaselineAndPeaksOfAPagedMapLeavesItPaged) {
    const int32_t id = WithPoints({{210, 5}, {350, 8}});
    const CVQVar values = Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"];
    constexpr int32_t kLines = 500;  // 80,000 values: the tail is paged
    { BlockAccess paged(values, VQT_NEW_BLOCK_PAGED, VQ_FLOAT, kPoints * kLines); }
    auto paged = [&] {
        BlockAccess block(values, VQT_GET_BLOCK_PAGED);
        return block.count() == kPoints * kLines &&
               VQPagingStore::Instance().IsPaged(
                   BlockHeaderOf(static_cast<const uint8_t*>(block.data())));
    };
    ASSERT_TRUE(paged());
    UnitDrawer drawer;
    const CVQVar path = Data()["Datas"][id];
    root.Host().CallHooks("Paint", 0, 0, gui, reinterpret_cast<intptr_t>(&path),
                          reinterpret_cast<intptr_t>(&drawer), 0);
    EXPECT_TRUE(paged());
    // Its peaks too are drawn from the first line without paging the map in.
    const CVQVar peak = Data()["Datas"][id]["Peaks"]["Table"][0];
    peak["Formula"] = "Gauss()";
    peak["p"] = 250.0;
    peak["a"] = 10.0;
    peak["w"] = 12.0;
    root.Host().CallHooks("Paint", 0, 0, gui, reinterpret_cast<intptr_t>(&path),
                          reinterpret_cast<intptr_t>(&drawer), 0);
    EXPECT_TRUE(paged());
}

TEST_F(BaselineTool, AnXAxisStoredAsBytesIsReadAsItsValues) {
    // The spectrum follows its axis (y = x), and the points sit on the curve
    // (mode 2): a press on a point hits it only where the axis reads right.
    const int32_t id = WithPoints({{50, 0}, {120, 0}});
    const CVQVar data = Data()["Datas"][id];
    data["Base"]["Mode"] = 2;
    {
        BlockAccess xs(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_GRAY, kPoints);
        BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
        for (int i = 0; i < kPoints; ++i) {
            static_cast<uint8_t*>(xs.data())[i] = static_cast<uint8_t>(i);
            ys.floats()[i] = static_cast<float>(i);
        }
    }
    Mouse(id, kPress, 120, 120);
    Mouse(id, kMove, 125, 118);
    EXPECT_EQ(Points(id), (Pairs{{50, 0}, {125, 118}}));
    UnitDrawer drawer;
    const CVQVar path = data;
    EXPECT_EQ(root.Host().CallHooks("Paint", 0, 0, gui, reinterpret_cast<intptr_t>(&path),
                                    reinterpret_cast<intptr_t>(&drawer), 0),
              0);
}

TEST_F(BaselineTool, DragsAfterTheBaselineChangedMoveNothing) {
    const struct {
        const char* name;
        int pressX, pressY;
        Change change;
        bool onOther;  // the drag reaches the other data
    } cases[] = {
        {"new point, baseline cleared", 280, 50, kClear, false},
        {"new point, a point removed", 280, 50, kRemovePoint, false},
        {"point picked, another baseline pasted", 210, 5, kPasteOther, false},
        {"point picked, drag on another data", 210, 5, kNone, true},
    };
    for (const auto& c : cases) {
        const int32_t id = WithPoints({{210, 5}, {350, 8}});
        const int32_t other = WithPoints({{220, 1}, {300, 2}});
        Mouse(id, kPress, c.pressX, c.pressY);
        Apply(c.change, id, other);
        const Pairs before = Points(id), otherBefore = Points(other);
        Mouse(c.onOther ? other : id, kMove, 250, 40);
        EXPECT_EQ(Points(id), before) << c.name;
        EXPECT_EQ(Points(other), otherBefore) << c.name;
        EXPECT_EQ(Data()["Datas"][c.onOther ? other : id]["Tables"]["History"].GetSize(), 0)
            << c.name;
    }
}

}  // namespace

namespace {

TEST_F(BanderMap, EveryRowIsInitialisedFromItsOwnSpectrum) {
    // Heights and widths kept where the table has them: these peaks have none,
    // so every spectrum's row gets its own, not the first row's.
    Params()["FitMode"] = 0x104;
    const int32_t id = NewMap();
    WriteBounds(id);
    CVQParList approx("DataID", CVQPar(id), "Index", CVQPar(int32_t{0}), "Pos", CVQPar(30.0),
                      "Mode", CVQPar(int32_t{0x104}));
    ASSERT_EQ(Call("Approx", &approx), 0);
    const CVQVar data = Data()["Datas"][id];
    const std::vector<float> rows = Floats(data["PeaksArray"]);
    const size_t length = rows.size() / (kSide * kSide);
    const int32_t a = Slot(data["Peaks"]["Table"], 0, "a");
    for (int r : {0, 1, 2, 3}) {
        const float* row = rows.data() + r * length;
        EXPECT_NEAR(row[a], MapModel(30, r) + 0.03 * std::sin(30 * 1.7 + r), 1e-3) << r;
    }
}

TEST_F(BanderMap, ZeroingTheBaselineRowsOfEmptySpectraLeavesTheBackupAlone) {
    const int32_t id = NewMap();
    const CVQVar data = Data()["Datas"][id];
    {
        BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK);
        std::fill(ys.floats() + 5 * kN, ys.floats() + 6 * kN, 0.0f);  // spectrum 5 is empty
        BlockAccess bases(data["BaseArray"], VQT_NEW_BLOCK, VQ_FLOAT, kSide * kSide * 3);
        std::fill(bases.floats(), bases.floats() + bases.count(), 1.5f);
    }
    WriteBounds(id);
    ASSERT_EQ(
        root.DataOperation(VQD_BACKUP, id, gui, nullptr, nullptr, 0, "Test", nullptr, nullptr),
        S_OK);
    CVQParList approx("DataID", CVQPar(id), "Index", CVQPar(int32_t{0}), "Pos", CVQPar(30.0));
    ASSERT_EQ(Call("Approx", &approx), 0);
    std::vector<float> bases = Floats(data["BaseArray"]);
    EXPECT_EQ(bases[5 * 3], 0.0f);
    EXPECT_EQ(bases[4 * 3], 1.5f);
    ASSERT_EQ(root.DataOperation(VQD_UNDO, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              S_OK);
    bases = Floats(Data()["Datas"][id]["BaseArray"]);
    EXPECT_EQ(bases[5 * 3], 1.5f);  // the copy kept its values
}

// A constant spectrum has no noise: no chi-square, but the error of the
// model all the same. The results are stored quietly, so the next pass finds
// the stamps equal and only shows the stored values; a change of the data
// computes them again.
TEST_F(Bander, FitStatisticsFollowTheDataStamp) {
    std::vector<float> x(40), y(40, 3.0f);
    for (int i = 0; i < 40; ++i) x[i] = static_cast<float>(i);
    const int32_t id = NewData(x, {y});
    const CVQVar data = Data()["Datas"][id];
    const CVQVar peak = data["Peaks"]["Table"][0];
    peak["Formula"] = "Gauss()";
    peak["p"] = 20.0;
    peak["a"] = 2.0;
    peak["w"] = 6.0;
    CVQParList area("DataID", CVQPar(id));
    ASSERT_EQ(Call("GetArea", &area), 0);  // loads the module, which registers its hooks
    Data()["ActData"] = id;
    const CVQVar locals = Data()["Locals"][static_cast<int32_t>(GetHash("VQBander"))];
    // The model of the peak as the table holds it after the pass (the pass
    // may set the peak up first).
    auto expectedError = [&] {
        const double a = peak["a"], p = peak["p"], w = peak["w"];
        double s2 = 0;
        for (int i = 0; i < 40; ++i) s2 += std::pow(Gauss(i, a, p, w) - 3.0, 2);
        return std::sqrt(s2 / 40);
    };

    VQCallHooks(&root, "Background", 0, 0, gui);
    EXPECT_EQ(static_cast<double>(data["Peaks"]["Chi2"]), 0.0);
    EXPECT_NEAR(static_cast<double>(data["Peaks"]["Error"]), expectedError(), 1e-4);
    EXPECT_NEAR(static_cast<double>(locals["Error"]), expectedError(), 1e-4);
    EXPECT_EQ(static_cast<int32_t>(data["Stamp"]["ChiPeaks"]), data.GetStamp())
        << "the results are written without moving the data's stamp";

    // Equal stamps: the stored values are shown, nothing is computed.
    data["Peaks"]["Error"].Set(42.0, 1);
    data["Peaks"]["Chi2"].Set(7.0, 1);
    locals["Error"] = 0.0;
    VQCallHooks(&root, "Background", 0, 0, gui);
    EXPECT_EQ(static_cast<double>(locals["Error"]), 42.0);
    EXPECT_EQ(static_cast<double>(locals["Chi2"]), 7.0);
    EXPECT_EQ(static_cast<double>(data["Peaks"]["Error"]), 42.0);

    // A changed peak moves the stamp: computed again.
    peak["a"] = static_cast<double>(peak["a"]) * 2;
    VQCallHooks(&root, "Background", 0, 0, gui);
    EXPECT_NEAR(static_cast<double>(data["Peaks"]["Error"]), expectedError(), 1e-4);
    EXPECT_NEAR(static_cast<double>(locals["Error"]), expectedError(), 1e-4);
}

TEST_F(Bander, BackgroundRefreshWithoutAnImageLeavesOtherDataAlone) {
    const int32_t first = NewSpectrum();  // the first data: what a position index 0 names
    Data()["Datas"][first]["Peaks"]["Table"][0]["Formula"] = "Gauss()";
    const int32_t active = NewSpectrum();
    Data()["Datas"][active]["Peaks"]["Table"][0]["Formula"] = "Gauss()";
    Data()["Datas"][active]["Peaks"]["Table"][0]["p"] = 250.0;
    Data()["Datas"][active]["Peaks"]["Table"][0]["a"] = 100.0;
    Data()["Datas"][active]["Peaks"]["Table"][0]["w"] = 12.0;
    CVQParList area("DataID", CVQPar(active));
    ASSERT_EQ(Call("GetArea", &area), 0);  // loads the module, which registers its hooks
    Data()["ActData"] = active;
    VQCallHooks(&root, "Background", 0, 0, gui);
    EXPECT_TRUE(Data()["Datas"][active]["Peaks"]["Chi2"].Exists());
    EXPECT_FALSE(Data()["Datas"][first]["Peaks"]["Chi2"].Exists());
}

}  // namespace

namespace {

TEST_F(Bander, BaselineStepsRecordTheirParametersInTheHistory) {
    const struct {
        int32_t type, mode;
        const char* name;
        const char* params;
    } cases[] = {
        {0, 1, "Base:Fit", "Degree=1,Max Points=64"},
        {0, 5, "Base:Fit", "Degree=1,Max Points=64,Noise Points=10"},
        {1, 1, "Base:Sub", ""},  // the points of the fit before it are subtracted
        {4, 1, "Base:Clear", ""},
    };
    const int32_t id = NewSpectrum();
    const CVQVar history = Data()["Datas"][id]["Tables"]["History"];
    for (const auto& c : cases) {
        if (c.type == 4) {
            CVQParList fit = BaseRequest(id, 0, 1);
            ASSERT_EQ(Call("TreatBase", &fit), 0);
        }
        CVQParList request("DataID", CVQPar(id), "Type", CVQPar(c.type), "Degree",
                           CVQPar(int32_t{1}), "Mode", CVQPar(c.mode), "Flag", CVQPar(int32_t{1}));
        ASSERT_EQ(Call("TreatBase", &request), 0) << c.name;
        const CVQVar entry = history[history.GetSize() - 1];
        EXPECT_EQ(ReadNarrowText(entry["Name"]), c.name);
        EXPECT_EQ(ReadNarrowText(entry["Params"]), c.params) << c.name;
    }
}

}  // namespace

namespace {

// A broad peak on a sloped line: the fit drops the peak pass after pass
// until only the line is left, then keeps at most MaxBasePoints of the line
// (never fewer than four) spread evenly from its first point to its last.
// "Base:Fit Sub" of the same spectrum leaves the peak alone and no baseline.
TEST_F(Bander, TheFittedBaselineKeepsAtMostMaxPointsOfTheBackgroundSpreadEvenly) {
    constexpr int n = 100;
    std::vector<float> x(n), y(n);
    auto line = [](double at) { return 2 + 0.1 * at; };
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i);
        y[i] = static_cast<float>(line(i) + Gauss(i, 100, 50, 15));
    }
    const struct {
        int32_t maxPoints, stored;
    } cases[] = {{0, 4}, {1, 4}, {4, 4}, {7, 7}, {20, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxPoints);
        Params()["MaxBasePoints"] = c.maxPoints;
        const int32_t id = NewData(x, {y});
        const CVQVar points = Data()["Datas"][id]["Base"]["Points"];
        CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "Degree",
                       CVQPar(int32_t{1}), "Mode", CVQPar(int32_t{0}));
        ASSERT_EQ(Call("TreatBase", &fit), 0);
        ASSERT_EQ(points.GetSize(), c.stored);
        for (int i = 0; i < c.stored; ++i) {
            const VQPoint p = points[i].GetPoint();
            EXPECT_NEAR(p.y, line(p.x), 0.02) << i;
        }
        EXPECT_EQ(points[0].GetPoint().x, 0.0);
        EXPECT_EQ(points[c.stored - 1].GetPoint().x, n - 1.0);
    }

    const int32_t id = NewData(x, {y});
    CVQParList fitSub("DataID", CVQPar(id), "Type", CVQPar(int32_t{1}), "Degree",
                      CVQPar(int32_t{1}), "Mode", CVQPar(int32_t{0}));
    ASSERT_EQ(Call("TreatBase", &fitSub), 0);
    const CVQVar data = Data()["Datas"][id];
    const std::vector<float> after = Values(data);
    ASSERT_EQ(after.size(), size_t(n));
    for (int i = 0; i < n; i += 7) EXPECT_NEAR(after[i], Gauss(i, 100, 50, 15), 0.05) << i;
    EXPECT_FALSE(data["Base"]["Points"].Exists());
    EXPECT_FALSE(data["Base"]["Table"].Exists());
    EXPECT_EQ(static_cast<int32_t>(data["Base"]["Degree"]), 1);
}

// A fit whose rms falls to 0.01 % of the intensity range ends after that
// pass, keeping more points than MaxBasePoints, and stores MaxBasePoints of
// them spread evenly. Offsets of -d, -d, 0, +3d on a line: the first pass
// drops the +3d points (rms 1.64 d, below the tolerance); a second pass
// would drop the 0 ones too.
TEST_F(Bander, ABaselineMetToTheToleranceStopsAndStoresMaxPointsOfTheKeptOnes) {
    constexpr int n = 100;
    constexpr double d = 1e-4;
    const double offsets[4] = {-d, -d, 0, 3 * d};
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i);
        y[i] = static_cast<float>(2 + 0.1 * i + offsets[i % 4]);
    }
    Params()["MaxBasePoints"] = 10;
    const int32_t id = NewData(x, {y});
    CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "Degree", CVQPar(int32_t{1}),
                   "Mode", CVQPar(int32_t{0}));
    ASSERT_EQ(Call("TreatBase", &fit), 0);
    const CVQVar points = Data()["Datas"][id]["Base"]["Points"];
    ASSERT_EQ(points.GetSize(), 10);
    constexpr int kept = n / 4 * 3;  // every point but the +3d ones
    for (int i = 0; i < 10; ++i) {
        const int j = i * (kept - 1) / 9;
        EXPECT_EQ(points[i].GetPoint().x, j / 3 * 4 + j % 3) << i;
    }
}

// A map of grey or colour pixels is fitted spectrum by spectrum, each
// spectrum read as its first colour plane; the other planes hold something else.
TEST_F(Bander, AColourMapIsFittedOnePlaneLinePerSpectrum) {
    for (const int32_t kind : {VQ_GRAY, VQ_RGB, VQ_PIXEL}) {
        SCOPED_TRACE(kind);
        constexpr int n = 60, spectra = 4;
        std::vector<float> x;
        for (int i = 0; i < n; ++i) x.push_back(200.0f + i);
        const int32_t id =
            NewData(x, std::vector<std::vector<float>>(spectra, std::vector<float>(n)), 2);
        const CVQVar data = Data()["Datas"][id];
        const int bytes = kind == VQ_GRAY ? 1 : kind == VQ_RGB ? 3 : 4;
        const double amplitudes[spectra] = {80, 120, 160, 200};
        {
            BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, kind, n * spectra);
            auto* pixels = static_cast<uint8_t*>(ys.data());
            std::fill(pixels, pixels + n * spectra * bytes, uint8_t{200});
            for (int r = 0; r < spectra; ++r)
                for (int i = 0; i < n; ++i)
                    pixels[bytes * (r * n + i)] = static_cast<uint8_t>(
                        std::lround(10 + Gauss(200.0 + i, amplitudes[r], 230, 8)));
        }
        const CVQVar table = data["Peaks"]["Table"];
        table[0]["Formula"] = "Gauss()";
        table[0]["p"] = 228.0;
        table[0]["Origin"]["p"] = 228.0;
        table[0]["a"] = 100.0;
        table[0]["w"] = 6.0;
        CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x2}), "Iter",
                       CVQPar(int32_t{50}));
        ASSERT_EQ(Call("Fit", &fit), 0);
        BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);
        ASSERT_GT(rows.count(), 0);
        ASSERT_EQ(rows.count() % spectra, 0);
        const int slots = rows.count() / spectra;
        for (int r = 0; r < spectra; ++r) {
            const float* row = rows.floats() + r * slots;
            const auto near = [&](double value, double tolerance) {
                return std::any_of(row, row + slots,
                                   [&](float v) { return std::abs(v - value) < tolerance; });
            };
            EXPECT_TRUE(near(230, 0.2)) << r;
            EXPECT_TRUE(near(amplitudes[r], 0.02 * amplitudes[r])) << r;
            EXPECT_TRUE(near(8, 0.2)) << r;
        }
    }
}

}  // namespace

namespace {

// A map of 2^28 spectra: its per-spectrum rows would hold more values than a
// block counts (2 peaks of 5 parameters, or a baseline of 9 terms): the fit
// and the baseline fit are refused before anything is made.
TEST_F(Bander, RowsOfMoreValuesThanABlockCountsAreRefused) {
    constexpr int n = 16, side = 16384;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = 200.0f + i;
    std::vector<float> line(n);
    for (int i = 0; i < n; ++i) line[i] = static_cast<float>(10 + Gauss(200.0 + i, 50, 207, 3));
    const int32_t id = NewData(x, {line, line}, 2);
    const CVQVar data = Data()["Datas"][id];
    for (int axis : {2, 3}) {
        BlockAccess values(data["Matrix"]["Axis"][axis]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, side);
        for (int i = 0; i < side; ++i) values.floats()[i] = static_cast<float>(i);
    }
    const CVQVar table = data["Peaks"]["Table"];
    for (int j = 0; j < 2; ++j) {
        table[j]["Formula"] = "Gauss()";
        table[j]["p"] = 205.0 + j;
        table[j]["a"] = 50.0;
        table[j]["w"] = 3.0;
    }
    CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x1}), "Iter", CVQPar(int32_t{5}));
    EXPECT_EQ(Call("Fit", &fit), E_FAIL);
    EXPECT_FALSE(data["PeaksArray"].Exists());
    EXPECT_EQ(static_cast<double>(table[1]["p"]), 206.0);
    CVQParList base("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "Degree", CVQPar(int32_t{7}),
                    "Mode", CVQPar(int32_t{1}), "Flag", CVQPar(int32_t{0}));
    EXPECT_EQ(Call("TreatBase", &base), E_FAIL);
    EXPECT_FALSE(data["BaseArray"].Exists());
}

}  // namespace

namespace {

// Areas asked for on demand: each peak's trapezoid area over the axis into
// its record; a data without peaks and a stopped context get nothing.
TEST_F(Bander, GetAreaWritesEachPeaksAreaAndNothingWithoutPeaksOrWhenStopped) {
    constexpr double a = 50, w = 6;
    const struct {
        const char* name;
        int peaks;
        bool stopped;
    } cases[] = {{"two equal Gauss peaks", 2, false},
                 {"no peaks", 0, false},
                 {"a stopped context", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = NewSpectrum();
        const CVQVar table = Data()["Datas"][id]["Peaks"]["Table"];
        for (int j = 0; j < c.peaks; ++j) {
            table[j]["Formula"] = "Gauss()";
            table[j]["p"] = 240.0 + 60 * j;
            table[j]["a"] = a;
            table[j]["w"] = w;
        }
        if (c.stopped) gui->m_pStopWord->fetch_or(gui->m_nStopMask);
        CVQParList area("DataID", CVQPar(id));
        EXPECT_EQ(Call("GetArea", &area), 0);
        gui->m_pStopWord->store(0);
        EXPECT_EQ(table.GetSize(), c.peaks);
        if (c.peaks == 0 || c.stopped) {
            for (int j = 0; j < c.peaks; ++j) EXPECT_FALSE(table[j]["ar"].Exists()) << j;
            continue;
        }
        const double expected = a * w * std::sqrt(std::acos(-1.0) / (4 * std::log(2.0)));
        EXPECT_NEAR(static_cast<double>(table[0]["ar"]), expected, 1e-3 * expected);
        EXPECT_NEAR(static_cast<double>(table[1]["ar"]), static_cast<double>(table[0]["ar"]),
                    1e-6 * expected);
    }
}

// Areas are derived values: written without renewing the data's stamp. A
// spectrum whose axis or values cannot be read fails and gets no areas.
TEST_F(Bander, GetAreaKeepsTheStampAndFailsWithoutAxisOrValues) {
    const struct {
        const char* name;
        int32_t removed;  // the axis whose values are taken away, or -1
    } cases[] = {{"whole", -1}, {"no spectral axis", 1}, {"no intensities", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = NewSpectrum();
        const CVQVar data = Data()["Datas"][id];
        const CVQVar peak = data["Peaks"]["Table"][0];
        peak["Formula"] = "Gauss()";
        peak["p"] = 250.0;
        peak["a"] = 40.0;
        peak["w"] = 8.0;
        if (c.removed >= 0) data["Matrix"]["Axis"][c.removed]["Values"].Remove(1);
        const int32_t stamp = data.GetStamp();
        CVQParList area("DataID", CVQPar(id));
        EXPECT_EQ(Call("GetArea", &area), c.removed < 0 ? 0 : E_FAIL);
        EXPECT_EQ(peak["ar"].Exists(), c.removed < 0);
        EXPECT_EQ(data.GetStamp(), stamp);
    }
}

// A matrix that does not hold one line per spectrum (a map still being
// acquired, a spectrum whose values run on) gives no areas: the service
// answers 0 and leaves the records and the rows as they were.
TEST_F(Bander, GetAreaLeavesTheAreasAloneWhenTheLinesDoNotMatchTheSpectra) {
    constexpr int n = 60;
    std::vector<float> x(n), line(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 200.0f + i;
        line[i] = static_cast<float>(10 + Gauss(200.0 + i, 80, 230, 8));
    }
    const auto peak = [](const CVQVar& data) {
        const CVQVar record = data["Peaks"]["Table"][0];
        record["Formula"] = "Gauss()";
        record["p"] = 229.0;
        record["Origin"]["p"] = 229.0;
        record["a"] = 70.0;
        record["w"] = 7.0;
    };
    {
        SCOPED_TRACE("one spectrum over two lines of values");
        const int32_t id = NewData(x, {line});
        const CVQVar data = Data()["Datas"][id];
        {
            BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 2 * n);
            std::copy(line.begin(), line.end(), ys.floats());
            std::copy(line.begin(), line.end(), ys.floats() + n);
        }
        peak(data);
        CVQParList area("DataID", CVQPar(id));
        EXPECT_EQ(Call("GetArea", &area), 0);
        EXPECT_FALSE(data["Peaks"]["Table"][0]["ar"].Exists());
    }
    {
        SCOPED_TRACE("a map of four spectra with two acquired");
        const int32_t id = NewData(x, {line, line, line, line}, 2);
        const CVQVar data = Data()["Datas"][id];
        peak(data);
        CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0x2}), "Iter",
                       CVQPar(int32_t{20}));
        ASSERT_EQ(Call("Fit", &fit), 0);
        std::vector<float> before;
        {
            BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);
            ASSERT_TRUE(rows.isFloats());
            before.assign(rows.floats(), rows.floats() + rows.count());
        }
        data["Temp"]["MaxRow"] = 1;
        CVQParList area("DataID", CVQPar(id));
        EXPECT_EQ(Call("GetArea", &area), 0);
        BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);
        EXPECT_EQ(std::vector<float>(rows.floats(), rows.floats() + rows.count()), before);
    }
}

}  // namespace
