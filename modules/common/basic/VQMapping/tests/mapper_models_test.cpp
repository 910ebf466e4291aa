// Model creation and PCA smoothing on the real root and tree.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "app/core/general_call.h"
#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/model_team.h"
#include "modules/common/basic/VQMapping/tests/mapping_fixture.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "platform/ui/testing/module_dialog_answers.h"

namespace {

constexpr int kS = 64;

float Pure(int k, int i) {
    switch (k) {
        case 0:
            return static_cast<float>(MappingGauss(i, 12, 5));
        case 1:
            return static_cast<float>(MappingGauss(i, 32, 7));
        default:
            return static_cast<float>(MappingGauss(i, 50, 4) + 0.3 * MappingGauss(i, 18, 3));
    }
}

// Row r mostly of component r % 3 (concentrations from a fixed generator).
struct MixtureImage {
    std::vector<float> c;
    explicit MixtureImage(int rows) : c(rows * 3) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> small(0.0, 0.15);
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < 3; ++k)
                c[r * 3 + k] = static_cast<float>((k == r % 3 ? 1.0 : 0.0) + small(rng));
    }
    float operator()(int r, int i) const {
        return 10 * (c[r * 3] * Pure(0, i) + c[r * 3 + 1] * Pure(1, i) + c[r * 3 + 2] * Pure(2, i));
    }
};

double Cosine(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ab += a[i] * b[i], aa += a[i] * a[i], bb += b[i] * b[i];
    return ab / std::sqrt(aa * bb + 1e-300);
}

class MapperModels : public MappingFixture {
protected:
    MapperModels() { mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping"))); }
    // Each pure spectrum is matched by a model with |cos| above limit.
    void ExpectPureRecovered(int32_t image, double limit) {
        const auto models = Models(image);
        ASSERT_EQ(models.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            std::vector<float> pure(kS);
            for (int i = 0; i < kS; ++i) pure[i] = Pure(k, i);
            double best = 0;
            for (const auto& m : models) best = std::max(best, std::fabs(Cosine(m, pure)));
            EXPECT_GT(best, limit) << "pure " << k;
        }
    }
    // A 6 x 10 mixture image shown in the image area, its distribution area
    // in style 1, with three models built in 40 iterations; the image.
    // A failed build is reported as a test failure.
    int32_t ImageWithThreeModels() {
        MixtureImage mix(60);
        const int32_t image = NewImage(6, 10, kS, mix);
        Data()["Areas"]["SpIm"]["Datas"][0] = image;
        Data()["Areas"]["Distr"]["Style"] = 1;
        Params()["Iteration"][2] = 40;
        EXPECT_EQ(mapper.BuildModels(0.0, 3, 0x200, true, gui), 0);
        return image;
    }
    CVQMapper mapper;
};

TEST_F(MapperModels, PcaModelsSpanTheSvdOfTheImage) {
    MixtureImage mix(120);
    const int32_t image = NewImage(12, 10, kS, mix);
    Params()["ModelMode"] = 0x100;
    Params()["ModelThr"] = 0.0;
    std::vector<int32_t> earlier;
    for (int single : {1, 0}) {
        root.RootCall(VQR_APP_OPTIONS, gui, single ? 1 : 0, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(mapper.NewModel(1, 0, gui), 0);
        // Replacing removed the models of the earlier run.
        for (int32_t old : earlier) EXPECT_FALSE(Data()["Datas"][old].Exists());
        earlier.clear();
        const CVQVar list = Data()["Depends"][image]["Model"];
        for (int i = 0; i < list.GetSize(); ++i) earlier.push_back(list[i]);
        const auto models = Models(image);
        ASSERT_EQ(models.size(), 3u) << "single " << single;
        Eigen::MatrixXd x(120, kS);
        for (int r = 0; r < 120; ++r)
            for (int i = 0; i < kS; ++i) x(r, i) = mix(r, i);
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(x, Eigen::ComputeThinV);
        for (int k = 0; k < 3; ++k) {
            std::vector<float> v(kS);
            for (int i = 0; i < kS; ++i) v[i] = static_cast<float>(svd.matrixV()(i, k));
            EXPECT_GT(std::fabs(Cosine(models[k], v)), 0.999) << "component " << k;
        }
    }
    // Replacing: still three models, the old model data gone.
    EXPECT_EQ(Data()["Depends"][image]["Model"].GetSize(), 3);
}

TEST_F(MapperModels, ParallelPcaWithoutAnIterationLimitUsesTwentyIterations) {
    MixtureImage mix(60);
    const int32_t image = NewImage(6, 10, kS, mix);
    Params()["ModelMode"] = 0x100;
    Params()["ModelCount"] = 2;
    ASSERT_FALSE(Params()["Iteration"][1].Exists());
    ASSERT_EQ(mapper.NewModel(1, 0, gui), 0);
    const auto models = Models(image);
    ASSERT_EQ(models.size(), 2u);
    for (const auto& m : models) {
        double s = 0;
        for (float v : m) s += v * v;
        EXPECT_NEAR(s, 1.0, 1e-3);  // unit loadings, not all zero
    }
    EXPECT_EQ(Data()["Datas"][Data()["Depends"][image]["Model"][0].Get(0)]["ModelMode"].Get(0) & 1,
              1);
}

// What a PCA run says to the progress and the pane timer: the timer runs
// from the data preparation on (the costly part), the loadings step shows its
// text and counts its steps against count x (3 x limit + 1) without starting
// it again, and the end stops it. The model build and "Smooth" alike.
struct Seen {
    int32_t code, i1, i2;
    std::string text;
    bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.code << " " << s.i1 << " " << s.i2 << " \"" << s.text << "\"}";
}

// The progress reporter's own calls: Begin and Start show their text at 0 of
// 0, Begin starts the pane timer with the call status and a negative total
// sets it to its counting mode without one, each step reports the count
// before it grows, and End stops the timer and clears the bar, neither with
// a call status.
TEST_F(MapperModels, TheProgressReporterSaysItsStepsInItsOrder) {
    struct Call {
        int32_t code, i1, i2;
        std::string text;
        bool withStatus;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    for (const int32_t code : {int32_t(VQR_PROGRESS), int32_t(VQR_PANE_TIMER)}) {
        root.Calls().Register(code, VQCallLock::Unlocked, {});
        root.Calls().Register(code, VQCallLock::Unlocked, [&, code](VQGeneralCall& c, int32_t& r) {
            calls.push_back({code, c.i1, c.i2, c.p1 ? static_cast<const char*>(c.p1) : "",
                             c.pCtx != nullptr});
            r = 0;
            return true;
        });
    }
    CVQModelProgress progress(&root);
    progress.Begin("Preparing", gui);
    EXPECT_EQ(progress.m_nCount, 0);
    EXPECT_EQ(progress.m_nTotal, 0);
    progress.Start("Counting", -1, gui);
    EXPECT_EQ(progress.m_nTotal, -1);
    progress.Step(7, gui);
    progress.Step(7, gui);
    EXPECT_EQ(progress.m_nCount, 2);
    progress.Start("Again", 3, gui);  // no timer change for a total of 0 or more
    EXPECT_EQ(progress.m_nCount, 0);
    progress.End();
    const int32_t P = VQR_PROGRESS, T = VQR_PANE_TIMER;
    const std::vector<Call> expected = {
        {P, 0, 0, "Preparing", true}, {T, -3, 0, "", true}, {P, 0, 0, "Counting", true},
        {T, -5, 0, "", false},       {P, 0, 7, "", true},  {P, 1, 7, "", true},
        {P, 0, 0, "Again", true},    {T, -4, 0, "", false}, {P, -1, -1, "", false}};
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].code, expected[i].code) << i;
        EXPECT_EQ(calls[i].i1, expected[i].i1) << i;
        EXPECT_EQ(calls[i].i2, expected[i].i2) << i;
        EXPECT_EQ(calls[i].text, expected[i].text) << i;
        EXPECT_EQ(calls[i].withStatus, expected[i].withStatus) << i;
    }
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Unlocked, {});
}

TEST_F(MapperModels, PcaRunsThePaneTimerFromTheDataPreparation) {
    std::mutex lock;
    std::vector<Seen> seen;
    for (const int32_t code : {int32_t(VQR_PROGRESS), int32_t(VQR_PANE_TIMER)}) {
        root.Calls().Register(code, VQCallLock::Unlocked, {});
        root.Calls().Register(code, VQCallLock::Unlocked, [&, code](VQGeneralCall& c, int32_t& r) {
            const std::lock_guard<std::mutex> held(lock);
            seen.push_back({code, c.i1, c.i2, c.p1 ? static_cast<const char*>(c.p1) : ""});
            r = 0;
            return true;
        });
    }
    // The texts, the pane timer and the first step after the loadings' text.
    const auto outline = [&] {
        std::vector<Seen> kept;
        bool loadings = false, stepped = false;
        for (const Seen& s : seen) {
            const bool step = s.code == VQR_PROGRESS && s.text.empty() && s.i1 >= 0;
            if (s.text == "PCA Loadings Generation") loadings = true;
            if (!step || (loadings && !stepped)) kept.push_back(s);
            if (step && loadings) stepped = true;
        }
        seen.clear();
        return kept;
    };
    const int32_t P = VQR_PROGRESS, T = VQR_PANE_TIMER;
    MixtureImage mix(60);
    const int32_t image = NewImage(6, 10, kS, mix);
    Params()["ModelMode"] = 0x100;
    Params()["ModelCount"] = 2;
    Params()["Iteration"][1] = 10;
    ASSERT_EQ(mapper.NewModel(1, 0, gui), 0);
    const std::vector<Seen> build = {{P, 0, 0, "PCA Data Preparation"},
                                     {T, -3, 0, ""},
                                     {P, 0, 0, "PCA Loadings Generation"},
                                     {P, 0, 2 * 31, ""},
                                     {T, -4, 0, ""},
                                     {P, -1, -1, ""}};
    EXPECT_EQ(outline(), build);
    ASSERT_EQ(mapper.SmoothByPca(image, 2, gui), 0);
    const std::vector<Seen> smooth = {{P, 0, 0, "PCA Data Preparation"},
                                      {T, -3, 0, ""},
                                      {P, 0, 0, "PCA Loadings Generation"},
                                      {P, 0, 2 * 61, ""},
                                      {T, -4, 0, ""},
                                      {P, -1, -1, ""}};
    EXPECT_EQ(outline(), smooth);
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Unlocked, {});
}

// K-means on the worker pool sizes its progress by the passes of the run
// before ("KMeansIter") times the spectra that passed the pre-treatment, and
// by the iteration limit when no run came before; run alone by the rows x 10.
TEST_F(MapperModels, KMeansProgressCountsOnThePassesOfTheRunBefore) {
    std::mutex lock;
    int32_t largest = 0;
    bool counting = false;
    for (const int32_t code : {int32_t(VQR_PROGRESS), int32_t(VQR_PANE_TIMER)}) {
        root.Calls().Register(code, VQCallLock::Unlocked, {});
        root.Calls().Register(code, VQCallLock::Unlocked, [&, code](VQGeneralCall& c, int32_t& r) {
            const std::lock_guard<std::mutex> held(lock);
            if (code == VQR_PROGRESS && c.p1)
                counting = std::string(static_cast<const char*>(c.p1)) == "K-Means Loading Updating";
            else if (code == VQR_PROGRESS && counting && c.i1 >= 0)
                largest = std::max(largest, c.i2);
            r = 0;
            return true;
        });
    }
    MixtureImage mix(60);
    NewImage(6, 10, kS, mix);
    Params()["ModelMode"] = 0x400;
    Params()["Iteration"][4] = 10;
    const CVQVar locals = mapper.Locals(gui);
    const struct {
        int single;
        int32_t stored;  // -1: none
        int32_t total;
    } cases[] = {{0, -1, 10 * 60}, {0, 4, 4 * 60}, {1, 4, 60 * 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "single " << c.single << " stored " << c.stored);
        root.RootCall(VQR_APP_OPTIONS, gui, c.single, 1, nullptr, nullptr, nullptr, nullptr);
        if (c.stored < 0)
            locals["KMeansIter"].Remove(1);
        else
            locals["KMeansIter"] = c.stored;
        largest = 0;
        ASSERT_EQ(mapper.BuildModels(0.0, 3, 0x400, true, gui), 0);
        EXPECT_EQ(largest, c.total);
    }
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Unlocked, {});
}

// Threads page rows through the store file (and the private buffer) at once:
// each modifies its own rows, and after Flush every row holds what its
// thread wrote. PCA gives the same loadings on one thread and on many.
TEST_F(MapperModels, RowCacheOfManyThreadsKeepsEveryRowAndPcaAgrees) {
    constexpr int kRows = 1600, kThreads = 6;
    const MixtureImage mix(kRows);
    for (IVQRoot* store : {static_cast<IVQRoot*>(&root), static_cast<IVQRoot*>(nullptr)}) {
        SCOPED_TRACE(store ? "store file" : "private buffer");
        CVQRowCache cache(store, gui);
        for (int r = 0; r < kRows; ++r) {
            float* row = cache.GetRow(r, kS, 1, 0, 1);
            for (int i = 0; i < kS; ++i) row[i] = mix(r, i);
        }
        cache.Flush(kS);
        std::vector<std::thread> team;
        for (int t = 0; t < kThreads; ++t)
            team.emplace_back([&, t] {
                for (int r = t; r < kRows; r += kThreads) {
                    float* row = cache.GetRowLocked(r, kS, t, kThreads, 1);
                    row[0] += static_cast<float>(r);
                }
            });
        for (auto& th : team) th.join();
        cache.Flush(kS);
        int wrong = 0;
        for (int r = 0; r < kRows; ++r) {
            const float* row = cache.GetRow(r, kS, 0, 0, 1);
            wrong += row[0] != mix(r, 0) + static_cast<float>(r) || row[kS - 1] != mix(r, kS - 1);
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(cache.HasFile(), store != nullptr);

        std::vector<std::vector<float>> loadings;
        for (bool parallel : {false, true}) {
            CVQRowCache fresh(store, gui);
            for (int r = 0; r < kRows; ++r) {
                float* row = fresh.GetRow(r, kS, 1, 0, 1);
                for (int i = 0; i < kS; ++i) row[i] = mix(r, i);
            }
            fresh.Flush(kS);
            CVQModelEngine engine;
            engine.m_pRoot = store;
            CVQModelRun run;
            run.S = kS;
            run.ctx = gui;
            run.parallel = parallel;
            std::vector<float> p(3 * kS);
            engine.Pca(fresh, kRows, kS, 3, 20, p.data(), run, false);
            loadings.push_back(p);
        }
        for (int k = 0; k < 3; ++k) {
            const std::vector<float> a(loadings[0].begin() + k * kS,
                                       loadings[0].begin() + (k + 1) * kS);
            const std::vector<float> b(loadings[1].begin() + k * kS,
                                       loadings[1].begin() + (k + 1) * kS);
            EXPECT_GT(std::fabs(Cosine(a, b)), 0.9999) << "component " << k;
        }
    }
}

TEST_F(MapperModels, MultivariateMethodsRecoverThePureSpectra) {
    MixtureImage mix(90);
    const int32_t image = NewImage(9, 10, kS, mix);
    Params()["ModelThr"] = 0.0;
    Params()["Iteration"][2] = 60;
    Params()["Iteration"][4] = 30;
    const struct {
        int mode;
        double limit;
    } methods[] = {{0x200, 0.995}, {0x400, 0.97}, {0x300, 0.97}, {0x000, 0.97}, {0x500, 0.97}};
    for (int single : {1, 0}) {
        root.RootCall(VQR_APP_OPTIONS, gui, single, 1, nullptr, nullptr, nullptr, nullptr);
        for (const auto& method : methods) {
            SCOPED_TRACE(testing::Message() << "method " << method.mode << " single " << single);
            Params()["ModelMode"] = method.mode;
            ASSERT_EQ(mapper.BuildModels(0.0, 3, method.mode, true, gui), 0);
            ExpectPureRecovered(image, method.limit);
        }
    }
    // The HCA run left its dendrogram: N - 1 merges, a class per spectrum.
    const CVQVar data = Data()["Datas"][image];
    EXPECT_EQ(Ints(data["DendoTree"]).size(), 89u * 4);
    EXPECT_EQ(Floats(data["DendoDist"]).size(), 89u);
    EXPECT_EQ(Ints(data["DendoColors"]).size(), 90u);
    EXPECT_EQ(Ints(data["DendoIndex"]).size(), 90u);
}

// Every model run drops the dendrogram's tree; only a clustering run
// replaces its distances, colours and spectrum rows.
TEST_F(MapperModels, OnlyAClusteringRunReplacesTheDendrogramButEveryRunDropsItsTree) {
    MixtureImage mix(40);
    const int32_t image = NewImage(4, 10, kS, mix);
    const CVQVar data = Data()["Datas"][image];
    Params()["ModelThr"] = 0.0;
    Params()["Iteration"][4] = 30;
    Params()["ModelMode"] = 0x500;
    ASSERT_EQ(mapper.BuildModels(0.0, 3, 0x500, true, gui), 0);
    const std::vector<float> dist = Floats(data["DendoDist"]);
    const std::vector<int32_t> colours = Ints(data["DendoColors"]),
                               index = Ints(data["DendoIndex"]);
    ASSERT_EQ(Ints(data["DendoTree"]).size(), 39u * 4);
    ASSERT_EQ(dist.size(), 39u);

    Params()["ModelMode"] = 0x400;
    ASSERT_EQ(mapper.BuildModels(0.0, 3, 0x400, true, gui), 0);
    EXPECT_FALSE(data["DendoTree"].Exists());
    EXPECT_EQ(Floats(data["DendoDist"]), dist);
    EXPECT_EQ(Ints(data["DendoColors"]), colours);
    EXPECT_EQ(Ints(data["DendoIndex"]), index);

    // More clusters than spectra: the tree again, no colours of this run.
    Params()["ModelMode"] = 0x500;
    data["DendoColors"].Remove(1);
    ASSERT_EQ(mapper.BuildModels(0.0, 41, 0x500, true, gui), 0);
    EXPECT_EQ(Ints(data["DendoTree"]).size(), 39u * 4);
    EXPECT_FALSE(data["DendoColors"].Exists());
}

TEST_F(MapperModels, KeptModelsStayAndNewOnesAreAdded) {
    MixtureImage mix(60);
    const int32_t image = NewImage(6, 10, kS, mix);
    Params()["Iteration"][2] = 40;
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x200, true, gui), 0);
    const CVQVar list = Data()["Depends"][image]["Model"];
    ASSERT_EQ(list.GetSize(), 2);
    const int32_t first = list[0], second = list[1];
    const auto before = Models(image);
    ASSERT_EQ(mapper.BuildModels(0.0, 1, 0x200 | 0x40, false, gui), 0);
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list[0].Get(0), first);
    EXPECT_EQ(list[1].Get(0), second);
    const auto after = Models(image);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(Data()["Datas"][list[2].Get(0)]["Title"].GetWString().c_str(), std::u16string(u"C"));
}

// Two kept models and three new ones: every method handles five loadings,
// leaves the two kept model data as they were (values, title) and adds
// models for the non-zero rows of 2 to 4 only, run alone or on the worker
// pool.
TEST_F(MapperModels, EveryMethodKeepsTheKeptModelsAndAddsOnlyTheNewRows) {
    MixtureImage mix(60);
    const int32_t image = NewImage(6, 10, kS, mix);
    Params()["Iteration"][2] = 20;
    Params()["Iteration"][4] = 10;
    const CVQVar list = Data()["Depends"][image]["Model"];
    for (int single : {1, 0}) {
        root.RootCall(VQR_APP_OPTIONS, gui, single, 1, nullptr, nullptr, nullptr, nullptr);
        for (const int method : {0x000, 0x200, 0x300, 0x400, 0x500}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " single " << single);
            Params()["ModelMode"] = method;
            ASSERT_EQ(mapper.BuildModels(0.0, 2, method, true, gui), 0);
            ASSERT_EQ(list.GetSize(), 2);
            const int32_t kept[2] = {list[0], list[1]};
            const auto before = Models(image);
            const std::u16string titles[2] = {
                Data()["Datas"][kept[0]]["Title"].GetWString().c_str(),
                Data()["Datas"][kept[1]]["Title"].GetWString().c_str()};
            ASSERT_EQ(mapper.BuildModels(0.0, 3, method | 0x40, false, gui), 0);
            // A new loading that ends all zero makes no model. On the pool the
            // rows come in any order, so the sums and with them which new
            // loadings end all zero may differ from run to run; alone, the
            // run adds at least one.
            const int32_t n = list.GetSize();
            if (single)
                ASSERT_GT(n, 2);
            else
                ASSERT_GE(n, 2);
            ASSERT_LE(n, 5);
            EXPECT_EQ(list[0].Get(0), kept[0]);
            EXPECT_EQ(list[1].Get(0), kept[1]);
            const auto after = Models(image);
            EXPECT_EQ(after[0], before[0]);
            EXPECT_EQ(after[1], before[1]);
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(Data()["Datas"][kept[k]]["Title"].GetWString().c_str(), titles[k]);
            std::set<int32_t> ids;
            for (int k = 0; k < n; ++k) {
                ids.insert(list[k].Get(0));
                EXPECT_EQ(after[k].size(), static_cast<size_t>(kS)) << k;
                if (k >= 2) {
                    EXPECT_TRUE(std::any_of(after[k].begin(), after[k].end(), [](float v) {
                        return v != 0.0f;
                    })) << k;
                }
            }
            EXPECT_EQ(ids.size(), static_cast<size_t>(n));
        }
    }
}

// Replacing removes every listed model data and the list before the new
// models are written, however few the new ones are.
TEST_F(MapperModels, ReplacingRemovesEveryOldModelBeforeWritingTheNewOnes) {
    MixtureImage mix(20);
    const int32_t image = NewImage(4, 5, kS, mix);
    ASSERT_EQ(mapper.BuildModels(0.0, 3, 0x300, true, gui), 0);
    const CVQVar list = Data()["Depends"][image]["Model"];
    ASSERT_EQ(list.GetSize(), 3);
    const int32_t old[3] = {list[0], list[1], list[2]};
    ASSERT_EQ(mapper.BuildModels(0.0, 1, 0x300, true, gui), 0);
    ASSERT_EQ(list.GetSize(), 1);
    const int32_t now = list[0];
    for (const int32_t id : old) {
        if (id == now) continue;
        EXPECT_FALSE(Data()["Datas"][id].Exists()) << id;
    }
    EXPECT_EQ(Models(image).size(), 1u);
}

TEST_F(MapperModels, RememberedInitialSpectraFollowTheMask) {
    MixtureImage mix(40);
    const int32_t image = NewImage(4, 10, kS, mix);
    const CVQVar data = Data()["Datas"][image];
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, gui), 0);
    std::vector<int32_t> first;
    for (int k = 0; k <= 3; ++k) first.push_back(data["ModelStart"][k]);
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, gui), 0);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(data["ModelStart"][k].Get(-1), first[k]);
    // Hiding spectrum 0 shifts every scan position by one: the remembered
    // positions would name other spectra, so the search runs again.
    {
        BlockAccess mask(data["Matrix"]["Axis"][0]["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 5);
        auto* bits = static_cast<uint8_t*>(mask.data());
        std::fill(bits, bits + 5, 0xff);
        bits[0] = 0xfe;
    }
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, gui), 0);
    for (int k = 0; k <= 2; ++k) {
        if (first[k] > 0) {
            EXPECT_EQ(data["ModelStart"][k].Get(-1), first[k] - 1) << k;
        }
    }
}

// The remembered choice is taken again while the image, the pre-treatment
// bits 0x80, 0x20 and 0x4, the count and the threshold stay: a planted
// position is then read back as it stands. Another pre-treatment bit searches
// again; bit 0x1 or another method does not. With a baseline the last pass
// chooses nothing, and the choice is still taken again.
TEST_F(MapperModels, TheRememberedChoiceHoldsUntilAPreTreatmentBitChanges) {
    const struct {
        const char* name;
        int32_t mode;
        bool baseline;
        bool reused;
    } cases[] = {
        {"same settings", 0x300, false, true},
        {"bit 0x1", 0x301, false, true},
        {"another method", 0x400, false, true},
        {"normalize", 0x320, false, false},
        {"with a baseline", 0x300, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixtureImage mix(40);
        const int32_t image = NewImage(4, 10, kS, mix);
        const CVQVar data = Data()["Datas"][image];
        if (c.baseline) {
            data["ModelMode"] = 0x10000000;
            data["ModelDegree"] = 0;
        }
        ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, gui), 0);
        const int32_t chosen = data["ModelStart"][0].Get(-1);
        ASSERT_GE(chosen, 0);
        const int32_t planted = chosen == 7 ? 8 : 7;
        data["ModelStart"][0] = planted;
        ASSERT_EQ(mapper.BuildModels(0.0, 2, c.mode, true, gui), 0);
        // A search chooses afresh (normalized spectra pick another one).
        if (c.reused)
            EXPECT_EQ(data["ModelStart"][0].Get(-1), planted);
        else
            EXPECT_NE(data["ModelStart"][0].Get(-1), planted);
        EXPECT_EQ(data["Stamp"]["StartModel"]["ModelMode"].Get(-1), c.mode & 0xa4);
        EXPECT_EQ(data["Stamp"]["StartModel"]["ModelCount"].Get(-1), 2);
    }
}

// A stop seen when the initial loadings end fails the build before anything
// changes: the old models stay, the remembered choice goes, and the progress
// is reported done and closed. A stop during a method's own steps is no
// failure: the loadings of that moment replace the old models.
TEST_F(MapperModels, AStopAfterTheInitialLoadingsFailsAndAStopInAMethodWritesItsLoadings) {
    MixtureImage mix(20);
    const int32_t image = NewImage(4, 5, kS, mix);
    const CVQVar data = Data()["Datas"][image];
    const CVQVar list = Data()["Depends"][image]["Model"];
    std::mutex lock;
    std::atomic<uint32_t> stop{0};
    std::string stopAt;
    std::vector<std::pair<int32_t, int32_t>> calls;
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        std::lock_guard guard(lock);
        if (c.p1 && stopAt == static_cast<const char*>(c.p1)) stop.store(1);
        if (!c.p1) calls.emplace_back(c.i1, c.i2);
        r = 0;
        return true;
    });
    Params()["Iteration"][2] = 40;
    Params()["Iteration"][4] = 40;
    const struct {
        int32_t mode;
        const char* stopAt;
        int32_t result;
    } cases[] = {
        {0x300, "Initial Loading Calculation", E_FAIL},
        {0x400, "Initial Loading Calculation", E_FAIL},
        {0x200, "Loadings Updating Step", 0},
        {0x400, "K-Means Loading Updating", 0},
        {0x000, "Loading Updating Step", 0},
        {0x300, "Loading Updating Step", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.stopAt);
        gui->m_pStopWord = nullptr;
        stopAt.clear();
        ASSERT_EQ(mapper.BuildModels(0.0, 3, 0x300, true, gui), 0);
        ASSERT_EQ(list.GetSize(), 3);
        ASSERT_GT(data["ModelStart"].GetSize(), 0);
        const std::vector<int32_t> old = {list[0], list[1], list[2]};
        data["Stamp"]["StartModel"].Remove(1);  // the next build searches again
        stop.store(0);
        stopAt = c.stopAt;
        calls.clear();
        gui->m_pStopWord = &stop;
        EXPECT_EQ(mapper.BuildModels(0.0, 3, c.mode, true, gui), c.result);
        gui->m_pStopWord = nullptr;
        EXPECT_EQ(stop.load(), 1u) << "the stop was never reached";
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], (std::pair<int32_t, int32_t>{0, 0}));
        EXPECT_EQ(calls.back(), (std::pair<int32_t, int32_t>{-1, -1}));
        if (c.result != 0) {
            ASSERT_EQ(list.GetSize(), 3);
            for (int32_t k = 0; k < 3; ++k) {
                EXPECT_EQ(list[k].Get(0), old[k]);
                EXPECT_TRUE(Data()["Datas"][old[k]]["Matrix"]["Axis"][0]["Values"].Exists());
            }
            EXPECT_EQ(data["ModelStart"].GetSize(), 0);
        } else {
            EXPECT_GE(list.GetSize(), 1);
            for (const int32_t id : old) EXPECT_FALSE(Data()["Datas"][id].Exists()) << id;
            for (const auto& model : Models(image)) {
                ASSERT_EQ(model.size(), static_cast<size_t>(kS));
                EXPECT_TRUE(
                    std::any_of(model.begin(), model.end(), [](float v) { return v != 0; }));
                EXPECT_TRUE(std::all_of(model.begin(), model.end(),
                                        [](float v) { return std::isfinite(v); }));
            }
        }
    }
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
}

// Each method shows its own progress texts after the two of the initial
// loadings, which are shown also when a remembered choice is taken; the
// in-memory clustering of the single-thread mode shows none of its own.
TEST_F(MapperModels, EveryMethodShowsItsProgressTextsInOrder) {
    MixtureImage mix(20);
    NewImage(4, 5, kS, mix);
    std::mutex lock;
    std::vector<std::string> texts;
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        std::lock_guard guard(lock);
        if (c.p1) texts.emplace_back(static_cast<const char*>(c.p1));
        r = 0;
        return true;
    });
    Params()["Iteration"][2] = 5;
    Params()["Iteration"][4] = 5;
    const std::vector<std::string> start = {"Mean Spectrum Calculation",
                                            "Initial Loading Calculation"};
    const auto with = [&](std::vector<std::string> own) {
        own.insert(own.begin(), start.begin(), start.end());
        return own;
    };
    const struct {
        int32_t mode;
        bool single;
        std::vector<std::string> texts;
    } cases[] = {
        {0x000, false, with({"Loading Updating Step"})},
        {0x300, false, with({"Loading Updating Step"})},
        {0x700, false, with({"Loading Updating Step"})},
        {0x200, false, with({"Data Preparation Step", "Loadings Updating Step"})},
        {0x400, false, with({"K-Means Loading Updating"})},
        {0x500, false, with({"Data Preparation Step", "Cluster Updating Step"})},
        {0x500, true, start},
        {0x200, true, with({"Data Preparation Step", "Loadings Updating Step"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.single ? " alone" : " on the pool"));
        root.RootCall(VQR_APP_OPTIONS, gui, c.single ? 1 : 0, c.single ? 0 : 1, nullptr, nullptr,
                      nullptr, nullptr);
        for (int32_t run = 0; run < 2; ++run) {  // searched, then remembered
            texts.clear();
            ASSERT_EQ(mapper.BuildModels(0.0, 2, c.mode, true, gui), 0);
            EXPECT_EQ(texts, c.texts) << "run " << run;
        }
    }
    root.RootCall(VQR_APP_OPTIONS, gui, 0, 1, nullptr, nullptr, nullptr, nullptr);
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
}

// A "Real" table keeps only the lines whose bits it sets: 16 stored lines
// stand for 20, and every scan, alone or on the worker pool, visits the real
// ones the "Mask" shows, in order (their matrix rows, their stored values),
// never the absent ones as zeros; a hidden real line still holds its stored
// row, so the last real line is reached.
TEST_F(MapperModels, AScanVisitsTheRealLinesOfARealTableAndNoAbsentOnes) {
    const int32_t image = NewImage(4, 4, kS, [](int r, int i) { return i == 0 ? r + 1.0f : 1.0f; });
    const CVQVar data = Data()["Datas"][image];
    const std::set<int32_t> absent = {2, 5, 11, 17};
    std::vector<int32_t> real;
    {
        BlockAccess table(data["Matrix"]["Axis"][0]["Real"], VQT_NEW_BLOCK, VQ_BYTES, 3);
        auto* bits = static_cast<uint8_t*>(table.data());
        std::fill(bits, bits + 3, 0);
        for (int32_t n = 0; n < 20; ++n)
            if (!absent.count(n)) {
                bits[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
                real.push_back(n);
            }
    }
    for (const std::set<int32_t>& hidden : {std::set<int32_t>{}, std::set<int32_t>{3, 5}}) {
        SCOPED_TRACE(hidden.size());
        data["Matrix"]["Axis"][0]["Mask"].Remove(1);
        if (!hidden.empty()) {
            BlockAccess mask(data["Matrix"]["Axis"][0]["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 3);
            auto* bits = static_cast<uint8_t*>(mask.data());
            std::fill(bits, bits + 3, 0xff);
            for (const int32_t n : hidden) bits[n / 8] &= static_cast<uint8_t>(~(1u << (n % 8)));
        }
        // Matrix row and stored value (its stored row + 1) of each visible line.
        std::vector<std::pair<int32_t, float>> expected;
        for (size_t k = 0; k < real.size(); ++k)
            if (!hidden.count(real[k])) expected.emplace_back(real[k], k + 1.0f);
        CVQTreeRows rows(data, &root, gui);
        EXPECT_EQ(rows.Rows(), static_cast<int32_t>(expected.size()));
        std::mutex held;
        std::map<int32_t, std::pair<int32_t, float>> seen;  // position: row, first value
        const CVQRowSource::Visit visit = [&](const float* x, int32_t, int32_t pos, int32_t row) {
            std::lock_guard lock(held);
            seen[pos] = {row, x[0]};
            return true;
        };
        for (bool parallel : {false, true}) {
            SCOPED_TRACE(parallel);
            seen.clear();
            ASSERT_TRUE(ScanRows(rows, parallel, visit));
            ASSERT_EQ(seen.size(), expected.size());
            for (size_t pos = 0; pos < expected.size(); ++pos)
                EXPECT_EQ(seen[static_cast<int32_t>(pos)], expected[pos]) << pos;
        }
        std::vector<float> line;
        ASSERT_TRUE(rows.Read(3, line));
        EXPECT_EQ(line[0], expected[3].second);
    }
}

// A "Mask" held as 32-bit words (bit n of word n / 32) shows every line its
// words hold, not only the first quarter.
TEST_F(MapperModels, AMaskOfWordsShowsEveryLineItsWordsHold) {
    MixtureImage mix(40);
    const int32_t image = NewImage(4, 10, kS, mix);
    const CVQVar data = Data()["Datas"][image];
    {
        BlockAccess mask(data["Matrix"]["Axis"][0]["Mask"], VQT_NEW_BLOCK, VQ_INT, 2);
        auto* words = static_cast<int32_t*>(mask.data());
        words[0] = -1;
        words[1] = 0xFE;  // line 32 hidden
    }
    CVQTreeRows rows(data, &root, gui);
    EXPECT_EQ(rows.Rows(), 39);
}

// The threshold is the user's number: its remembered value is the threshold
// truncated and held to the integer range (NaN as 0), so a threshold past the
// top and one past the bottom are told apart (both were the same undefined
// conversion, and the choice of one was reused for the other).
TEST_F(MapperModels, TheRememberedThresholdIsHeldToTheIntegerRange) {
    MixtureImage mix(40);
    const int32_t image = NewImage(4, 10, kS, mix);
    const CVQVar stamp = Data()["Datas"][image]["Stamp"]["StartModel"]["ModelThr"];
    const struct {
        double percent;
        int32_t kept;
    } cases[] = {{1e30, INT32_MAX},
                 {-1e30, INT32_MIN},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        mapper.BuildModels(c.percent, 2, 0x300, true, gui);
        EXPECT_EQ(stamp.Get(-1), c.kept);
    }
}

// A build that fails leaves no remembered choice behind: the same settings
// search again (and fail again) instead of taking the spectra an earlier
// build with other settings chose.
TEST_F(MapperModels, AFailedBuildForgetsTheRememberedInitialSpectra) {
    MixtureImage mix(40);
    const int32_t image = NewImage(4, 10, kS, mix);
    const CVQVar data = Data()["Datas"][image];
    const int32_t mode = 0x300 | 0x80;  // one-pass clustering, low intensities removed
    ASSERT_EQ(mapper.BuildModels(0.0, 2, mode, true, gui), 0);
    ASSERT_GT(data["ModelStart"].GetSize(), 0);
    // At the top of the range no spectrum rises above the threshold.
    EXPECT_EQ(mapper.BuildModels(100.0, 2, mode, true, gui), E_FAIL);
    EXPECT_EQ(data["ModelStart"].GetSize(), 0);
    EXPECT_EQ(mapper.BuildModels(100.0, 2, mode, true, gui), E_FAIL);
    // The first settings search afresh and succeed.
    EXPECT_EQ(mapper.BuildModels(0.0, 2, mode, true, gui), 0);
    EXPECT_GT(data["ModelStart"].GetSize(), 0);
}

// The model build reads an image's values as the kind they hold: grey bytes
// give the models of the same values held as floats (read as floats, the
// bytes were taken four at a time, past the block's end); colour pixels,
// three channels a line, give no models.
TEST_F(MapperModels, PcaModelsOfGreyBytesAreThoseOfTheSameValuesAsFloats) {
    MixtureImage mix(60);
    const auto byteOf = [&](int r, int i) {
        return static_cast<uint8_t>(std::lround(std::min(mix(r, i) * 20.0f, 255.0f)));
    };
    Params()["ModelMode"] = 0x100;
    Params()["ModelThr"] = 0.0;
    root.RootCall(VQR_APP_OPTIONS, gui, 1, 1, nullptr, nullptr, nullptr, nullptr);
    const int32_t floats =
        NewImage(6, 10, kS, [&](int r, int i) { return static_cast<float>(byteOf(r, i)); });
    ASSERT_EQ(mapper.NewModel(1, 0, gui), 0);
    const auto expected = Models(floats);
    ASSERT_EQ(expected.size(), 3u);
    for (const int32_t kind : {VQ_GRAY, VQ_RGB}) {
        SCOPED_TRACE(kind);
        const int32_t image = NewImage(6, 10, kS, [](int, int) { return 0.0f; });
        const int32_t size = kind == VQ_GRAY ? 60 * kS : 60 * kS / 3;
        {
            BlockAccess v(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK,
                          kind, size);
            auto* bytes = static_cast<uint8_t*>(v.data());
            ASSERT_TRUE(bytes);
            for (int r = 0; r < 60; ++r)
                for (int i = 0; i < kS; ++i)
                    if (kind == VQ_GRAY || r * kS + i < 3 * size) bytes[r * kS + i] = byteOf(r, i);
        }
        ASSERT_EQ(mapper.NewModel(1, 0, gui), 0);
        const auto models = Models(image);
        if (kind == VQ_RGB) {
            EXPECT_TRUE(models.empty());
            continue;
        }
        ASSERT_EQ(models.size(), 3u);
        for (int k = 0; k < 3; ++k)
            EXPECT_GT(std::fabs(Cosine(models[k], expected[k])), 0.9999) << k;
    }
}

TEST_F(MapperModels, AnImageOfOneSpectrumMakesNoModels) {
    const int32_t image = NewImage(1, 1, kS, [](int, int i) { return Pure(0, i); });
    EXPECT_EQ(mapper.BuildModels(0.0, 2, 0x200, true, gui), E_FAIL);
    Params()["ModelMode"] = 0x100;
    EXPECT_EQ(mapper.NewModel(1, 0, gui), 0);
    EXPECT_FALSE(Data()["Depends"][image]["Model"].Exists());
}

// An image that is gone, or whose spectral axis is not of floats, makes no
// models and leaves the old ones as they were.
TEST_F(MapperModels, AMissingImageOrASpectralAxisNotOfFloatsKeepsTheModels) {
    MixtureImage mix(20);
    const int32_t image = NewImage(4, 5, kS, mix);
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, gui), 0);
    const CVQVar list = Data()["Depends"][image]["Model"];
    ASSERT_EQ(list.GetSize(), 2);
    const std::vector<int32_t> old = {list[0], list[1]};
    const auto models = Models(image);
    const auto unchanged = [&] {
        ASSERT_EQ(list.GetSize(), 2);
        for (int32_t k = 0; k < 2; ++k) EXPECT_EQ(list[k].Get(0), old[k]);
        EXPECT_EQ(Models(image), models);
    };
    for (const int32_t method : {0x000, 0x200, 0x300, 0x400, 0x500}) {
        SCOPED_TRACE(method);
        Data()["ActDataType"]["SpIm"] = image + 1000;
        EXPECT_EQ(mapper.BuildModels(0.0, 2, method, true, gui), E_FAIL);
        Data()["ActDataType"]["SpIm"] = image;
        unchanged();
    }
    const CVQVar axis = Data()["Datas"][image]["Matrix"]["Axis"][1]["Values"];
    {
        BlockAccess x(axis, VQT_NEW_BLOCK, VQ_DOUBLE, kS);
        auto* v = static_cast<double*>(x.data());
        for (int i = 0; i < kS; ++i) v[i] = 100 + i;
    }
    for (const int32_t method : {0x000, 0x200, 0x300, 0x400, 0x500}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(mapper.BuildModels(0.0, 2, method, true, gui), E_FAIL);
        unchanged();
    }
}

// A kept model is read by its data ID: an entry of a small number (as a
// damaged file may hold it) names no model data, so the build fails as for
// a model that cannot be read and changes nothing, where it read the data
// at that place in "Datas" (here the image itself) as a kept model.
TEST_F(MapperModels, AKeptModelEntryOfASmallNumberFailsTheBuildAndChangesNothing) {
    MixtureImage mix(20);
    const int32_t image = NewImage(4, 5, kS, mix);
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, gui), 0);
    const CVQVar list = Data()["Depends"][image]["Model"];
    ASSERT_EQ(list.GetSize(), 2);
    list[VQ_FIRST_DATA_ID + 900] = 0;  // the image's place in "Datas"
    ASSERT_EQ(list.GetSize(), 3);
    const auto models = Models(image);
    for (const int32_t method : {0x100, 0x300, 0x500}) {
        SCOPED_TRACE(method);
        const int32_t result = method == 0x100
                                   ? mapper.RunPcaModel(0.0, 1, method | 0x40, false, gui)
                                   : mapper.BuildModels(0.0, 1, method | 0x40, false, gui);
        EXPECT_EQ(result, E_FAIL);
        EXPECT_EQ(list.GetSize(), 3);
        EXPECT_EQ(Models(image), models);
    }
}

// A model count whose loadings cannot be held (more floats than a count
// holds, or a count past the integers with the kept models) fails cleanly:
// the models already there stay.
TEST_F(MapperModels, AModelCountBeyondTheLoadingsBufferFailsAndKeepsTheModels) {
    MixtureImage mix(20);
    const int32_t image = NewImage(4, 5, kS, mix);
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, gui), 0);
    const CVQVar list = Data()["Depends"][image]["Model"];
    ASSERT_EQ(list.GetSize(), 2);
    const auto before = Models(image);
    // Below one nothing is made: with the two kept models a count of -1
    // would leave one loading row for two kept ones.
    const struct {
        int32_t count;
        bool replace;
    } cases[] = {{1 << 28, true},    {INT32_MAX / kS, true},
                 {INT32_MAX, false}, {INT32_MAX - 1, false},
                 {0, true},          {-1, false},
                 {-2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(mapper.BuildModels(0.0, c.count, 0x300, c.replace, gui), E_FAIL);
        EXPECT_EQ(list.GetSize(), 2);
        EXPECT_EQ(Models(image), before);
    }
}

// A call on a given data builds the models of that image, not of the active
// one; a second data beside it names, through its model list, the model data
// written over in place (keeping their titles and colours).
TEST_F(MapperModels, ACallOnAGivenDataBuildsItsModelsAndWritesOverTheNamedOnes) {
    MixtureImage mix(20);
    const int32_t active = NewImage(4, 5, kS, mix);
    const int32_t other = NewImage(5, 4, kS, [&](int r, int i) { return mix(19 - r, i); }, false);
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, gui), 0);
    const CVQVar activeList = Data()["Depends"][active]["Model"];
    const CVQVar otherList = Data()["Depends"][other]["Model"];
    ASSERT_EQ(activeList.GetSize(), 2);
    const int32_t m0 = activeList[0], m1 = activeList[1];
    const CVQVar first = Data()["Datas"][m0];
    first["Title"] = u"first";
    first["Color"] = 0x123456;
    const auto activeModels = Models(active);

    // Written over in place: the same data, no new ones, no list of the other's.
    CVQStatus given = *gui;
    given.m_nFlags |= VQS_GIVEN_DATA;
    given.m_nGivenData = other;
    given.m_nGivenData2 = active;
    const int32_t datas = Data()["Datas"].GetSize();
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, &given), 0);
    EXPECT_EQ(Data()["Datas"].GetSize(), datas);
    EXPECT_FALSE(otherList.Exists());
    ASSERT_EQ(activeList.GetSize(), 2);
    EXPECT_EQ(activeList[0].Get(0), m0);
    EXPECT_EQ(activeList[1].Get(0), m1);
    EXPECT_EQ(first["Title"].GetWString().c_str(), std::u16string(u"first"));
    EXPECT_EQ(first["Color"].Get(0), 0x123456);
    const auto written = Models(active);
    EXPECT_NE(written, activeModels) << "the named models hold the other's loadings";

    // Without a second data the other image gets models of its own.
    given.m_nGivenData2 = 0;
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, &given), 0);
    ASSERT_EQ(otherList.GetSize(), 2);
    const auto own = Models(other);
    for (size_t k = 0; k < 2; ++k) EXPECT_GT(Cosine(own[k], written[k]), 0.999) << k;
    EXPECT_EQ(Models(active), written);
    EXPECT_EQ(activeList.GetSize(), 2);
}

// The principal components of a given data: its own models, or written over
// the models a second data names, never the active image's.
TEST_F(MapperModels, PcaOfAGivenDataBuildsItsModelsAndWritesOverTheNamedOnes) {
    MixtureImage mix(20);
    const int32_t active = NewImage(4, 5, kS, mix);
    const int32_t other = NewImage(5, 4, kS, [&](int r, int i) { return mix(r, kS - 1 - i); }, false);
    ASSERT_EQ(mapper.RunPcaModel(0.0, 2, 0, true, gui), 0);
    const CVQVar activeList = Data()["Depends"][active]["Model"];
    const CVQVar otherList = Data()["Depends"][other]["Model"];
    ASSERT_EQ(activeList.GetSize(), 2);
    const int32_t m0 = activeList[0], m1 = activeList[1];
    const auto activeModels = Models(active);

    CVQStatus given = *gui;
    given.m_nFlags |= VQS_GIVEN_DATA;
    given.m_nGivenData = other;
    given.m_nGivenData2 = 0;
    ASSERT_EQ(mapper.RunPcaModel(0.0, 2, 0, true, &given), 0);
    ASSERT_EQ(otherList.GetSize(), 2);
    const auto own = Models(other);
    EXPECT_EQ(activeList[0].Get(0), m0);
    EXPECT_EQ(Models(active), activeModels) << "the active image's models stay";

    // Written over in place: the given data's own models go, no new ones come.
    given.m_nGivenData2 = active;
    const int32_t datas = Data()["Datas"].GetSize();
    ASSERT_EQ(mapper.RunPcaModel(0.0, 2, 0, true, &given), 0);
    EXPECT_EQ(Data()["Datas"].GetSize(), datas - 2);
    EXPECT_FALSE(otherList.Exists());
    ASSERT_EQ(activeList.GetSize(), 2);
    EXPECT_EQ(activeList[0].Get(0), m0);
    EXPECT_EQ(activeList[1].Get(0), m1);
    const auto written = Models(active);
    for (size_t k = 0; k < 2; ++k) EXPECT_GT(std::fabs(Cosine(written[k], own[k])), 0.999) << k;
}

// A second data number below the first data ID names no model list: the
// given image's loadings become models of its own, and the image whose list
// stands at that place in "Depends" keeps its models as they were.
TEST_F(MapperModels, PcaOfAGivenDataWritesOverNoListByItsPlace) {
    MixtureImage mix(20);
    const int32_t active = NewImage(4, 5, kS, mix);
    const int32_t other = NewImage(5, 4, kS, [&](int r, int i) { return mix(r, kS - 1 - i); }, false);
    const CVQVar depends = Data()["Depends"];
    depends[other]["Note"] = 1;  // the other image's entry first: the list's place is not 0
    ASSERT_EQ(mapper.RunPcaModel(0.0, 2, 0, true, gui), 0);
    int32_t place = -1;
    for (int32_t i = 0; i < depends.GetSize(); ++i)
        if (depends[i].GetID() == active) place = i;
    ASSERT_GT(place, 0);
    const CVQVar activeList = depends[active]["Model"];
    ASSERT_EQ(activeList.GetSize(), 2);
    const int32_t m0 = activeList[0], m1 = activeList[1];
    const auto activeModels = Models(active);

    CVQStatus given = *gui;
    given.m_nFlags |= VQS_GIVEN_DATA;
    given.m_nGivenData = other;
    given.m_nGivenData2 = place;
    ASSERT_EQ(mapper.RunPcaModel(0.0, 2, 0, true, &given), 0);
    EXPECT_EQ(Models(active), activeModels);
    EXPECT_EQ(activeList[0].Get(0), m0);
    EXPECT_EQ(activeList[1].Get(0), m1);
    EXPECT_EQ(depends[other]["Model"].GetSize(), 2);
}

// Written over in place, a loading document keeps its own "ModelMode" (whose
// bit 0x1 the model fitting reads): the serial build leaves it as it is, the
// parallel one adds bit 0x1 to what it holds.
TEST_F(MapperModels, PcaWritingOverAModelKeepsItsModeWord) {
    MixtureImage mix(20);
    const int32_t active = NewImage(4, 5, kS, mix);
    const int32_t other = NewImage(5, 4, kS, [&](int r, int i) { return mix(r, kS - 1 - i); }, false);
    ASSERT_EQ(mapper.RunPcaModel(0.0, 2, 0, true, gui), 0);
    const CVQVar list = Data()["Depends"][active]["Model"];
    ASSERT_EQ(list.GetSize(), 2);
    const CVQVar modes[] = {Data()["Datas"][list[0].Get(0)]["ModelMode"],
                            Data()["Datas"][list[1].Get(0)]["ModelMode"]};
    CVQStatus given = *gui;
    given.m_nFlags |= VQS_GIVEN_DATA;
    given.m_nGivenData = other;
    given.m_nGivenData2 = active;
    const struct {
        int32_t single, before, after;
    } cases[] = {{1, 1, 1}, {1, 0x40, 0x40}, {0, 0x40, 0x41}, {0, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.single << " " << c.before);
        root.RootCall(VQR_APP_OPTIONS, gui, c.single, 1, nullptr, nullptr, nullptr, nullptr);
        for (const CVQVar& mode : modes) mode = c.before;
        ASSERT_EQ(mapper.RunPcaModel(0.0, 2, 0, true, &given), 0);
        ASSERT_EQ(list.GetSize(), 2);
        for (const CVQVar& mode : modes) EXPECT_EQ(mode.Get(-1), c.after);
    }
}

// A component count whose loadings no buffer can hold fails before anything
// changes: "Smooth" leaves the data, the model build the models.
TEST_F(MapperModels, APcaCountBeyondTheLoadingsBufferFailsAndChangesNothing) {
    MixtureImage mix(20);
    const int32_t image = NewImage(4, 5, kS, mix);
    ASSERT_EQ(mapper.RunPcaModel(0.0, 2, 0, true, gui), 0);
    const CVQVar list = Data()["Depends"][image]["Model"];
    const auto models = Models(image);
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    const auto data = Floats(values);
    for (const int32_t count : {INT32_MAX, INT32_MAX / kS + 1}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(mapper.SmoothByPca(image, count, gui), E_FAIL);
        EXPECT_EQ(Floats(values), data);
        EXPECT_EQ(mapper.RunPcaModel(0.0, count, 0, true, gui), E_FAIL);
        EXPECT_EQ(list.GetSize(), 2);
        EXPECT_EQ(Models(image), models);
    }
}

// An iteration limit far up the integers gives the loadings step the largest
// total a progress can show, where count x (3 x limit + 1) overflowed.
TEST_F(MapperModels, APcaIterationLimitFarUpTheIntegersHoldsTheProgressTotal) {
    std::mutex lock;
    std::vector<int32_t> totals;
    bool loadings = false;
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        const std::lock_guard<std::mutex> held(lock);
        if (c.p1) loadings = std::string(static_cast<const char*>(c.p1)) == "PCA Loadings Generation";
        if (loadings && !c.p1 && c.i1 >= 0) totals.push_back(c.i2);
        r = 0;
        return true;
    });
    MixtureImage mix(60);
    const int32_t image = NewImage(6, 10, kS, mix);
    Params()["ModelMode"] = 0x100;
    Params()["ModelCount"] = 2;
    Params()["Iteration"][1] = 1000000000;
    ASSERT_EQ(mapper.NewModel(1, 0, gui), 0);
    EXPECT_EQ(Models(image).size(), 2u);
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.front(), INT32_MAX);
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
}

// "MaxRow" names the last row the models read: 9 reads ten rows, 0 and -1
// read all, and a limit past the image (the largest integer included)
// reads all of it. The count of spectra read is the last remembered value.
TEST_F(MapperModels, MaxRowLimitsTheRowsTheModelsRead) {
    MixtureImage mix(40);
    const int32_t image = NewImage(4, 10, kS, mix);
    const CVQVar data = Data()["Datas"][image];
    const struct {
        int32_t maxRow;
        int32_t read;
    } cases[] = {{9, 10}, {0, 40}, {-1, 40}, {39, 40}, {1000, 40}, {INT32_MAX, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxRow);
        data["Temp"]["MaxRow"] = c.maxRow;
        data["ModelStart"].Remove(1);  // the limit is no input of the remembered choice
        ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, gui), 0);
        EXPECT_EQ(data["ModelStart"][3].Get(-1), c.read);
    }
}

// The remembered threshold is the absolute one truncated to an integer;
// one past the integers stops at the largest rather than wrapping.
TEST_F(MapperModels, ThresholdBeyondTheIntegersIsRememberedAtTheirEnd) {
    MixtureImage mix(40);
    const int32_t image = NewImage(4, 10, kS, [&](int r, int i) { return 1e9f * mix(r, i); });
    const CVQVar stamp = Data()["Datas"][image]["Stamp"]["StartModel"]["ModelThr"];
    ASSERT_EQ(mapper.BuildModels(100.0, 2, 0x300, true, gui), 0);
    EXPECT_EQ(stamp.Get(0), INT32_MAX);
    ASSERT_EQ(mapper.BuildModels(0.0, 2, 0x300, true, gui), 0);
    EXPECT_GE(stamp.Get(-1), 0);
    EXPECT_LT(stamp.Get(-1), 1e9);
}

TEST_F(MapperModels, SmoothThroughTheEntryPointKeepsTheMainComponents) {
    MixtureImage mix(100);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.2);
    std::vector<float> noisy(100 * kS);
    for (int r = 0; r < 100; ++r)
        for (int i = 0; i < kS; ++i) noisy[r * kS + i] = mix(r, i) + static_cast<float>(noise(rng));
    const int32_t image = NewImage(10, 10, kS, [&](int r, int i) { return noisy[r * kS + i]; });
    CVQParList params("DataID", CVQPar(image), "Count", CVQPar(int32_t{3}));
    ASSERT_EQ(root.CallModule("VQMapping", "Smooth", &params, gui, 0), 0);
    const auto smooth = Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(smooth.size(), noisy.size());
    double before = 0, after = 0;
    for (int r = 0; r < 100; ++r)
        for (int i = 0; i < kS; ++i) {
            const double truth = mix(r, i);
            before += std::pow(noisy[r * kS + i] - truth, 2);
            after += std::pow(smooth[r * kS + i] - truth, 2);
        }
    EXPECT_LT(after, before / 5);
    // No such data: the failure is reported, nothing is written.
    CVQParList missing("DataID", CVQPar(int32_t{999999}), "Count", CVQPar(int32_t{3}));
    EXPECT_EQ(root.CallModule("VQMapping", "Smooth", &missing, gui, 0), E_FAIL);
    // Count 0: every value becomes 0.
    CVQParList zero("DataID", CVQPar(image), "Count", CVQPar(int32_t{0}));
    ASSERT_EQ(root.CallModule("VQMapping", "Smooth", &zero, gui, 0), 0);
    for (float v : Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]))
        ASSERT_NEAR(v, 0.0f, 1e-5);
}

// A map larger than one page of the tree (1,600 spectra of 64 points): every
// spectrum past the first page is rebuilt from the data too, not from zeros.
TEST_F(MapperModels, SmoothRebuildsTheSpectraPastTheFirstPageOfALargeMap) {
    constexpr int kSide = 40;
    MixtureImage mix(kSide * kSide);
    const int32_t image = NewImage(kSide, kSide, kS, mix);
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    const std::vector<float> before = Floats(values);
    ASSERT_GT(before.size(), 65536u);
    CVQParList params("DataID", CVQPar(image), "Count", CVQPar(int32_t{3}));
    ASSERT_EQ(root.CallModule("VQMapping", "Smooth", &params, gui, 0), 0);
    const std::vector<float> after = Floats(values);
    ASSERT_EQ(after.size(), before.size());
    // Three components hold the whole of this image.
    for (size_t at = 0; at < after.size(); ++at)
        ASSERT_NEAR(after[at], before[at], 1e-3 + 1e-3 * std::fabs(before[at])) << at;
}

// "MaxRow" limits the lines of every colour plane of a pixel image: the
// lines up to it are smoothed in each of the three planes, those past it in
// none.
TEST_F(MapperModels, SmoothKeepsMaxRowInEveryPlaneOfAPixelImage) {
    constexpr int kLines = 20, kMaxRow = 11;
    MixtureImage mix(3 * kLines);
    const auto byteOf = [&](int r, int i) {
        return static_cast<uint8_t>(std::lround(std::min(mix(r, i) * 20.0f, 255.0f)));
    };
    const int32_t image = NewImage(kLines, 1, kS, [](int, int) { return 0.0f; });
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    {
        BlockAccess v(values, VQT_NEW_BLOCK, VQ_RGB, kLines * kS);
        auto* bytes = static_cast<uint8_t*>(v.data());
        ASSERT_TRUE(bytes);
        for (int p = 0; p < 3; ++p)
            for (int l = 0; l < kLines; ++l)
                for (int i = 0; i < kS; ++i) bytes[3 * (l * kS + i) + p] = byteOf(p * kLines + l, i);
    }
    Data()["Datas"][image]["Temp"]["MaxRow"] = kMaxRow;
    CVQParList params("DataID", CVQPar(image), "Count", CVQPar(int32_t{2}));
    ASSERT_EQ(root.CallModule("VQMapping", "Smooth", &params, gui, 0), 0);
    BlockAccess v(values, VQT_GET_BLOCK);
    const auto* bytes = static_cast<const uint8_t*>(v.data());
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        int changed = 0;
        for (int l = 0; l < kLines; ++l)
            for (int i = 0; i < kS; ++i) {
                const bool differs = bytes[3 * (l * kS + i) + p] != byteOf(p * kLines + l, i);
                if (l > kMaxRow) {
                    ASSERT_FALSE(differs) << l << " " << i;
                }
                changed += differs;
            }
        EXPECT_GT(changed, 0);
    }
}

// Smoothing reads the values as the kind they hold: grey bytes and each colour
// plane of an image smooth as the same values held as floats would (rows of
// the planes one after the other), written back rounded to bytes; a block
// that holds no lines of values is refused and left as it was.
TEST_F(MapperModels, SmoothReadsPixelImagesAsTheirOwnKind) {
    constexpr int kLines = 20;
    MixtureImage mix(3 * kLines);
    const auto byteOf = [&](int r, int i) {
        return static_cast<uint8_t>(std::lround(std::min(mix(r, i) * 20.0f, 255.0f)));
    };
    for (const int32_t kind : {VQ_GRAY, VQ_RGB}) {
        SCOPED_TRACE(kind);
        const int planes = kind == VQ_RGB ? 3 : 1;
        const int rows = kLines * planes;
        const int32_t floats =
            NewImage(rows, 1, kS, [&](int r, int i) { return static_cast<float>(byteOf(r, i)); });
        CVQParList asFloats("DataID", CVQPar(floats), "Count", CVQPar(int32_t{2}));
        ASSERT_EQ(root.CallModule("VQMapping", "Smooth", &asFloats, gui, 0), 0);
        const auto expected = Floats(Data()["Datas"][floats]["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(expected.size(), size_t(rows) * kS);

        const int32_t image = NewImage(kLines, 1, kS, [](int, int) { return 0.0f; });
        const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
        {
            BlockAccess v(values, VQT_NEW_BLOCK, kind, kLines * kS);
            auto* bytes = static_cast<uint8_t*>(v.data());
            ASSERT_TRUE(bytes);
            // Channel p of pixel (l, i) is point i of row p * kLines + l.
            for (int p = 0; p < planes; ++p)
                for (int l = 0; l < kLines; ++l)
                    for (int i = 0; i < kS; ++i)
                        bytes[planes * (l * kS + i) + p] = byteOf(p * kLines + l, i);
        }
        CVQParList params("DataID", CVQPar(image), "Count", CVQPar(int32_t{2}));
        ASSERT_EQ(root.CallModule("VQMapping", "Smooth", &params, gui, 0), 0);
        BlockAccess v(values, VQT_GET_BLOCK);
        ASSERT_EQ(v.kind(), kind);
        ASSERT_EQ(v.count(), kLines * kS);
        const auto* bytes = static_cast<const uint8_t*>(v.data());
        int changed = 0;
        for (int p = 0; p < planes; ++p)
            for (int l = 0; l < kLines; ++l)
                for (int i = 0; i < kS; ++i) {
                    const int r = p * kLines + l;
                    const float want = std::clamp(std::round(expected[r * kS + i]), 0.0f, 255.0f);
                    const int got = bytes[planes * (l * kS + i) + p];
                    ASSERT_NEAR(got, want, 1.0) << p << " " << l << " " << i;
                    changed += got != byteOf(r, i);
                }
        EXPECT_GT(changed, 0);
    }
    // Integers are no lines of values.
    const int32_t image = NewImage(4, 1, kS, [](int, int) { return 0.0f; });
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    {
        BlockAccess v(values, VQT_NEW_BLOCK, VQ_INT, 4 * kS);
        for (int n = 0; n < 4 * kS; ++n) static_cast<int32_t*>(v.data())[n] = n * (n % 7);
    }
    CVQParList params("DataID", CVQPar(image), "Count", CVQPar(int32_t{1}));
    EXPECT_EQ(root.CallModule("VQMapping", "Smooth", &params, gui, 0), E_FAIL);
    const auto ints = Ints(values);
    ASSERT_EQ(ints.size(), size_t(4) * kS);
    for (int n = 0; n < 4 * kS; ++n) ASSERT_EQ(ints[n], n * (n % 7));
}

}  // namespace

namespace {

TEST_F(MapperModels, SubFitRemovesTheModelsAndTheBaselineThroughTheEntryPoint) {
    // Spectra of model 0 and 1 in known amounts on a quadratic baseline.
    auto baseline = [](int r, int i) {
        const double x = i / double(kS - 1);
        return static_cast<float>(2 + r % 3 + 1.5 * x - 0.7 * x * x);
    };
    const int32_t image = NewImage(4, 3, kS, [&](int r, int i) {
        return (1 + r) * Pure(0, i) + 0.5f * r * Pure(1, i) + baseline(r, i);
    });
    int32_t ids[2];
    for (int m = 0; m < 2; ++m) {
        ids[m] = NewImage(
            1, 1, kS, [&](int, int i) { return Pure(m, i); }, false);
        // Models of one spectrum: only the spectral axis.
        Data()["Datas"][ids[m]]["Matrix"]["Axis"][3].Remove(1);
        Data()["Datas"][ids[m]]["Matrix"]["Axis"][2].Remove(1);
    }
    CVQParList params("DataID", CVQPar(image), "ModelIDs", CVQPar::ByPointer(VQ_INT, ids), "Count",
                      CVQPar(int32_t{2}), "BaseDegree", CVQPar(int32_t{3}));
    ASSERT_EQ(root.CallModule("VQMapping", "SubFit", &params, gui, 0), 0);
    for (float v : Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]))
        ASSERT_NEAR(v, 0.0f, 1e-3);
    // Out-of-range counts are refused and change nothing.
    const auto before = Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]);
    CVQParList bad("DataID", CVQPar(image), "Count", CVQPar(int32_t{33}), "BaseDegree",
                   CVQPar(int32_t{0}));
    EXPECT_EQ(root.CallModule("VQMapping", "SubFit", &bad, gui, 0), E_FAIL);
    EXPECT_EQ(Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]), before);
    // Only a baseline: a quadratic spectrum loses everything.
    const int32_t quad = NewImage(2, 2, kS, baseline, false);
    CVQParList only("DataID", CVQPar(quad), "Count", CVQPar(int32_t{0}), "BaseDegree",
                    CVQPar(int32_t{3}));
    ASSERT_EQ(root.CallModule("VQMapping", "SubFit", &only, gui, 0), 0);
    for (float v : Floats(Data()["Datas"][quad]["Matrix"]["Axis"][0]["Values"]))
        ASSERT_NEAR(v, 0.0f, 1e-3);
}

}  // namespace

namespace {

// "ModelIDs" given in the parameter record itself holds two IDs at most: two
// are fitted as from a list, a larger "Count" is refused and changes nothing.
TEST_F(MapperModels, SubFitTakesNoMoreIdsThanAnInlineRecordHolds) {
    const int32_t image = NewImage(2, 2, kS, [](int r, int i) {
        return (1 + r) * Pure(0, i) + 0.5f * r * Pure(1, i);
    });
    int32_t ids[2];
    for (int m = 0; m < 2; ++m)
        ids[m] = NewImage(
            1, 1, kS, [&](int, int i) { return Pure(m, i); }, false);
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    const auto before = Floats(values);
    for (const int32_t count : {3, 4, 32}) {
        SCOPED_TRACE(count);
        CVQParList params("DataID", CVQPar(image), "ModelIDs", CVQPar::FromHalves(VQ_INT, ids[0], ids[1]),
                          "Count", CVQPar(count), "BaseDegree", CVQPar(int32_t{0}));
        EXPECT_EQ(root.CallModule("VQMapping", "SubFit", &params, gui, 0), E_FAIL);
        EXPECT_EQ(Floats(values), before);
    }
    CVQParList two("DataID", CVQPar(image), "ModelIDs", CVQPar::FromHalves(VQ_INT, ids[0], ids[1]),
                   "Count", CVQPar(int32_t{2}), "BaseDegree", CVQPar(int32_t{0}));
    ASSERT_EQ(root.CallModule("VQMapping", "SubFit", &two, gui, 0), 0);
    for (float v : Floats(values)) ASSERT_NEAR(v, 0.0f, 1e-3);
}

// A data still being acquired is corrected up to its last acquired row only.
TEST_F(MapperModels, SubFitStopsAtTheLastAcquiredRow) {
    const auto level = [](int r, int) { return static_cast<float>(3 + r); };
    const int32_t growing = NewImage(8, 1, kS, level, false);
    Data()["Datas"][growing]["Temp"]["MaxRow"] = 4;
    CVQParList params("DataID", CVQPar(growing), "Count", CVQPar(int32_t{0}), "BaseDegree",
                      CVQPar(int32_t{1}));
    ASSERT_EQ(root.CallModule("VQMapping", "SubFit", &params, gui, 0), 0);
    const auto after = Floats(Data()["Datas"][growing]["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(after.size(), size_t{8} * kS);
    for (size_t at = 0; at < after.size(); ++at)
        ASSERT_NEAR(after[at], at / kS < 5 ? 0.0f : level(int(at / kS), 0), 1e-4) << at;
}

// A request without a data ID (read as 0) names no data: 0 would select the
// first data of the list by its position. An add without "SpImID" goes to the
// last profile, one without "SpectrumID" adds nothing; a subtraction without
// "DataID", or with a model ID 0, changes nothing.
TEST_F(MapperModels, RequestsWithoutTheirDataIdsNameNoData) {
    const int32_t first = NewImage(
        1, 1, kS, [](int, int i) { return 1.0f + Pure(0, i); }, false);
    const CVQVar spectrum = Data()["Datas"][first];
    spectrum["Type"] = "Spectrum";
    spectrum["Matrix"]["Axis"][3].Remove(1);
    spectrum["Matrix"]["Axis"][2].Remove(1);
    const int32_t image = NewImage(
        4, 1, kS, [](int r, int i) { return float(r) + Pure(1, i); }, false);
    const auto values = [&](int32_t id) {
        return Floats(Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"]);
    };
    const auto firstBefore = values(first), imageBefore = values(image);

    int32_t profile = 0;
    CVQParList start("Mode", CVQPar(2), "SpImID", CVQPar::ByPointer(VQ_INT, &profile), "SpectrumID",
                     CVQPar(first));
    ASSERT_EQ(root.CallModule("VQMapping", "Run", &start, gui, 0), 0);
    CVQParList noSource("Mode", CVQPar(0), "SpImID", CVQPar(image));
    EXPECT_EQ(root.CallModule("VQMapping", "Run", &noSource, gui, 0), E_FAIL);
    EXPECT_EQ(values(image), imageBefore);
    CVQParList noProfile("Mode", CVQPar(0), "SpectrumID", CVQPar(first));
    EXPECT_EQ(root.CallModule("VQMapping", "Run", &noProfile, gui, 0), 0);
    EXPECT_EQ(values(profile).size(), size_t{2} * kS);

    CVQParList noData("Count", CVQPar(int32_t{0}), "BaseDegree", CVQPar(int32_t{1}));
    EXPECT_EQ(root.CallModule("VQMapping", "SubFit", &noData, gui, 0), E_FAIL);
    int32_t noModel[1] = {0};
    CVQParList zeroModel("DataID", CVQPar(image), "ModelIDs", CVQPar::ByPointer(VQ_INT, noModel),
                         "Count", CVQPar(int32_t{1}), "BaseDegree", CVQPar(int32_t{0}));
    EXPECT_EQ(root.CallModule("VQMapping", "SubFit", &zeroModel, gui, 0), E_FAIL);
    EXPECT_EQ(values(first), firstBefore);
    EXPECT_EQ(values(image), imageBefore);
}

// A model acquired as a map gives only its first spectrum: a data made of
// that spectrum loses everything, one made of its second spectrum keeps it.
TEST_F(MapperModels, SubFitTakesOnlyTheFirstSpectrumOfAMapModel) {
    const int32_t model = NewImage(
        2, 1, kS, [](int r, int i) { return Pure(r, i); }, false);
    const auto subtract = [&](int k) {
        const int32_t id = NewImage(
            1, 1, kS, [k](int, int i) { return 3 * Pure(k, i); }, false);
        int32_t ids[1] = {model};
        CVQParList params("DataID", CVQPar(id), "ModelIDs", CVQPar::ByPointer(VQ_INT, ids),
                          "Count", CVQPar(int32_t{1}), "BaseDegree", CVQPar(int32_t{0}));
        EXPECT_EQ(root.CallModule("VQMapping", "SubFit", &params, gui, 0), 0);
        return Floats(Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"]);
    };
    for (float v : subtract(0)) ASSERT_NEAR(v, 0.0f, 1e-4);
    double left = 0;
    for (float v : subtract(1)) left += std::fabs(v);
    EXPECT_GT(left, 1.0);  // the second band is no part of the model
}

// Data the fit cannot take is refused with E_FAIL and left as it was.
TEST_F(MapperModels, SubFitRefusesDataItCannotFit) {
    const auto flat = [](int, int) { return 5.0f; };
    struct Case {
        const char* name;
        std::function<void(const CVQVar& data, const CVQVar& model)> damage;
    };
    const Case cases[] = {
        {"no spectral axis", [](const CVQVar& data,
                                const CVQVar&) { data["Matrix"]["Axis"][1]["Values"].Remove(1); }},
        {"an axis of integers",
         [](const CVQVar& data, const CVQVar&) {
             BlockAccess x(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_INT, kS);
         }},
        {"no spectra", [](const CVQVar& data,
                          const CVQVar&) { data["Matrix"]["Axis"][0]["Values"].Remove(1); }},
        {"lines of another length",
         [](const CVQVar& data, const CVQVar&) {
             BlockAccess x(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kS - 3);
             for (int i = 0; i < kS - 3; ++i) x.floats()[i] = static_cast<float>(100 + i);
         }},
        {"a model whose axis holds integers",
         [](const CVQVar&, const CVQVar& model) {
             BlockAccess x(model["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_INT, kS);
         }},
        {"a model without an axis",
         [](const CVQVar&, const CVQVar& model) {
             model["Matrix"]["Axis"][1]["Values"].Remove(1);
         }},
        {"a model without spectra",
         [](const CVQVar&, const CVQVar& model) {
             model["Matrix"]["Axis"][0]["Values"].Remove(1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = NewImage(2, 2, kS, flat, false);
        const int32_t model = NewImage(
            1, 1, kS, [](int, int i) { return Pure(0, i); }, false);
        const CVQVar data = Data()["Datas"][id];
        c.damage(data, Data()["Datas"][model]);
        const auto before = Floats(data["Matrix"]["Axis"][0]["Values"]);
        int32_t ids[1] = {model};
        CVQParList params("DataID", CVQPar(id), "ModelIDs", CVQPar::ByPointer(VQ_INT, ids),
                          "Count", CVQPar(int32_t{1}), "BaseDegree", CVQPar(int32_t{2}));
        EXPECT_EQ(root.CallModule("VQMapping", "SubFit", &params, gui, 0), E_FAIL);
        EXPECT_EQ(Floats(data["Matrix"]["Axis"][0]["Values"]), before);
    }
}

// A map larger than one page of the tree (1,100 spectra): each spectrum past
// the first page loses the model as the same spectrum of a small map does.
TEST_F(MapperModels, SubFitTreatsTheSpectraPastTheFirstPageOfALargeMap) {
    const auto value = [](int r, int i) { return (1 + r % 5) * Pure(0, i) + Pure(1, i); };
    const int32_t model = NewImage(
        1, 1, kS, [](int, int i) { return Pure(0, i); }, false);
    Data()["Datas"][model]["Matrix"]["Axis"][3].Remove(1);
    Data()["Datas"][model]["Matrix"]["Axis"][2].Remove(1);
    const auto subtract = [&](int32_t id) {
        int32_t ids[1] = {model};
        CVQParList params("DataID", CVQPar(id), "ModelIDs", CVQPar::ByPointer(VQ_INT, ids),
                          "Count", CVQPar(int32_t{1}), "BaseDegree", CVQPar(int32_t{0}));
        EXPECT_EQ(root.CallModule("VQMapping", "SubFit", &params, gui, 0), 0);
        return Floats(Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"]);
    };
    const auto small = subtract(NewImage(5, 1, kS, value, false));
    const auto large = subtract(NewImage(100, 11, kS, value, false));
    ASSERT_EQ(small.size(), size_t{5} * kS);
    ASSERT_GT(large.size(), 65536u);
    for (size_t at = 0; at < large.size(); ++at)
        ASSERT_NEAR(large[at], small[(at / kS) % 5 * kS + at % kS], 1e-4) << at;
}

TEST_F(MapperModels, ClassViewShowsClustersAndRebuildsAfterAFailedBuild) {
    const int32_t image = ImageWithThreeModels();
    ASSERT_FALSE(HasFailure());
    // "Dendoscatter" before any clustering: the builder fails for want of a dendrogram.
    Params()["ModelMode"] = 0x500000;
    CVQMapper::Background(&mapper, 0, 0, gui);  // the score images appear
    EXPECT_EQ(mapper.UpdateClassView(image, gui), E_FAIL);
    const CVQVar child = Data()["Datas"][Data()["Children"][image]["Class"][0].Get(0)];
    ASSERT_TRUE(child.Exists());
    EXPECT_FALSE(child["Stamp"]["Dirty"].Exists());
    // Once the image has its dendrogram the next pass builds the class image.
    ASSERT_EQ(mapper.BuildModels(0.0, 3, 0x500 | 0x40, false, gui), 0);
    Params()["ModelMode"] = 0x500000;
    EXPECT_EQ(mapper.UpdateClassView(image, gui), 0);
    EXPECT_EQ(std::u16string(child["Title"].GetWString().c_str()), u"Dendogramm");
    EXPECT_TRUE(child["Stamp"]["Dirty"].Exists());
    // "Cluster Bin.": each spectrum takes the class of its nearest model; with
    // three models again the three mixture groups fall into three classes.
    ASSERT_EQ(mapper.BuildModels(0.0, 3, 0x200, true, gui), 0);
    CVQMapper::Background(&mapper, 0, 0, gui);
    Params()["ModelMode"] = 0x200000;
    ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
    const auto classes = Floats(child["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(classes.size(), 60u);
    std::map<int, std::set<float>> byGroup;
    for (int r = 0; r < 60; ++r) byGroup[r % 3].insert(classes[r]);
    std::set<float> all;
    for (const auto& [group, values] : byGroup) {
        EXPECT_EQ(values.size(), 1u) << "group " << group;
        all.insert(*values.begin());
    }
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(std::u16string(child["Title"].GetWString().c_str()), u"Clusters");
    EXPECT_EQ(child["Colors"][0].Get(0), 0xFFFFFF);
}

}  // namespace

namespace {

// The target and the list in force follow the mode: the data given, the
// active data with "Use for spectrum", else the active spectral image; the
// global list serves every image. A missing target finds no models.
TEST_F(MapperModels, ModelTargetAndListFollowTheMode) {
    const CVQVar cur = Data();
    int32_t ids[3] = {};
    for (int32_t& id : ids)
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const int32_t active = ids[0], image = ids[1], given = ids[2];
    cur["ActData1"] = active;
    cur["ActDataType"]["SpIm"] = image;
    for (const int32_t id : ids) cur["Depends"][id]["Model"][id] = id;
    const int32_t global = 0x7000;
    mapper.Locals(gui)["CLSModels"][global] = global;
    struct Case {
        int32_t mode, given, target, model;
    };
    const Case cases[] = {
        {0, 0, image, image},          {0x10000, 0, active, active},
        {0, given, given, given},      {0x10000, given, given, given},
        {0x8000000, 0, image, global}, {0x8000000, given, given, global},
        {0x8010000, 0, active, global},
    };
    for (const Case& c : cases) {
        Params()["ModelMode"] = c.mode;
        const CVQVar target = mapper.GetModelTarget(gui, c.given);
        EXPECT_EQ(target.GetID(), c.target) << c.mode << " " << c.given;
        EXPECT_TRUE(target.Exists()) << c.mode << " " << c.given;
        const CVQVar list = mapper.GetModelList(gui, c.given);
        ASSERT_EQ(list.GetSize(), 1) << c.mode << " " << c.given;
        EXPECT_EQ(list[0].Get(0), c.model) << c.mode << " " << c.given;
    }
    // No active spectral image: a target that does not exist, and no models.
    cur["ActDataType"]["SpIm"].Remove(1);
    Params()["ModelMode"] = 0;
    EXPECT_FALSE(mapper.GetModelTarget(gui, 0).Exists());
    EXPECT_EQ(mapper.GetModelList(gui, 0).GetSize(), 0);
}

// Attaching makes a data the next model of the list in force: type, letter
// title by the count already listed, no file, the list's colour only where one
// is set, and the entry keyed by its ID. With the global list two images
// share the models; without it each image has its own.
TEST_F(MapperModels, AttachingAModelTitlesItByTheCountAndKeepsItsColourWithoutOne) {
    const CVQVar cur = Data();
    int32_t ids[4] = {};
    for (int32_t& id : ids)
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const int32_t first = ids[0], second = ids[1], imageA = ids[2], imageB = ids[3];
    for (const int32_t id : {first, second}) {
        cur["Datas"][id]["Color"] = 0x123456;
        cur["Datas"][id]["File"] = "C:\\spectra\\one.spc";
    }
    cur["ActDataType"]["SpIm"] = imageA;
    Params()["ModelMode"] = 0x8000000;
    ASSERT_EQ(mapper.AttachModel(CVQVar(), cur["Datas"][first], first, gui, 0), 0);
    Params()["Colors"][1] = 0x00FF00;  // none for the first model
    cur["ActDataType"]["SpIm"] = imageB;
    ASSERT_EQ(mapper.AttachModel(CVQVar(), cur["Datas"][second], second, gui, 0), 0);

    const CVQVar global = mapper.Locals(gui)["CLSModels"];
    ASSERT_EQ(global.GetSize(), 2);
    EXPECT_EQ(global[first].Get(0), first);
    EXPECT_EQ(global[second].Get(0), second);
    EXPECT_EQ(global[1].GetID(), second) << "the order of attaching";
    struct Expect {
        int32_t id;
        const char16_t* title;
        int32_t colour;
    };
    for (const Expect& e : {Expect{first, u"A", 0x123456}, Expect{second, u"B", 0x00FF00}}) {
        const CVQVar model = cur["Datas"][e.id];
        EXPECT_EQ(std::string(model["Type"].GetString().c_str()), "Model");
        EXPECT_EQ(std::u16string(model["Title"].GetWString().c_str()), e.title);
        EXPECT_EQ(model["Color"].Get(0), e.colour);
        EXPECT_FALSE(model["File"].Exists());
    }
    for (const int32_t image : {imageA, imageB}) {
        EXPECT_FALSE(cur["Depends"][image]["Model"].Exists());
        EXPECT_EQ(mapper.GetModelList(gui, image).GetSize(), 2) << "both images fit the same";
    }

    // Data-specific lists: the second image's list starts at "A" again.
    Params()["ModelMode"] = 0;
    ASSERT_EQ(mapper.AttachModel(CVQVar(), cur["Datas"][second], second, gui, 0), 0);
    EXPECT_EQ(cur["Depends"][imageB]["Model"].GetSize(), 1);
    EXPECT_FALSE(cur["Depends"][imageA]["Model"].Exists());
    EXPECT_EQ(std::u16string(cur["Datas"][second]["Title"].GetWString().c_str()), u"A");
}

TEST_F(MapperModels, ModelCommandsAddRemoveCutAndPaste) {
    MixtureImage mix(20);
    const int32_t image = NewImage(4, 5, kS, mix);
    const int32_t spectrum = NewImage(
        1, 1, kS, [](int, int i) { return Pure(1, i); }, false);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][3].Remove(1);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][2].Remove(1);
    Params()["Colors"][1] = 0x00FF00;
    // A map is refused; a single spectrum becomes model "A", then "B" with colour 1.
    EXPECT_EQ(mapper.AddModel(image, 0, gui), E_FAIL);
    ASSERT_EQ(mapper.AddModel(spectrum, 0, gui), 0);
    ASSERT_EQ(mapper.AddModel(spectrum, 0, gui), 0);
    const CVQVar list = Data()["Depends"][image]["Model"];
    ASSERT_EQ(list.GetSize(), 2);
    const CVQVar second = Data()["Datas"][list[1].Get(0)];
    EXPECT_EQ(std::u16string(second["Title"].GetWString().c_str()), u"B");
    EXPECT_EQ(second["Color"].Get(0), 0x00FF00);
    EXPECT_EQ(std::string(second["Type"].GetString().c_str()), "Model");
    // Remove the first: one left, and the next added model is "B" again.
    const int32_t first = list[0];
    mapper.OperModel(VQI_MODEL_REMOVE, 0, gui);
    EXPECT_EQ(list.GetSize(), 1);
    EXPECT_FALSE(Data()["Datas"][first].Exists());
    ASSERT_EQ(mapper.AddModel(spectrum, 0, gui), 0);
    EXPECT_EQ(std::u16string(Data()["Datas"][list[1].Get(0)]["Title"].GetWString().c_str()), u"B");
    // Cut empties the list into the clipboard; paste brings new data with the same titles.
    mapper.OperModel(VQI_MODEL_CUT, 0, gui);
    EXPECT_FALSE(list.Exists());
    EXPECT_EQ(Params()["CopyModel"].GetSize(), 2);
    mapper.OperModel(VQI_MODEL_PASTE, 0, gui);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(std::u16string(Data()["Datas"][list[0].Get(0)]["Title"].GetWString().c_str()), u"B");
    EXPECT_EQ(Floats(Data()["Datas"][list[1].Get(0)]["Matrix"]["Axis"][0]["Values"]),
              Floats(Data()["Datas"][spectrum]["Matrix"]["Axis"][0]["Values"]));
}

// Paste puts the clipboard in place of the models there are; copying an empty
// list empties the clipboard; the operation values without a command change
// nothing, and 4 remembers the active data.
TEST_F(MapperModels, PasteReplacesTheModelsAndUnusedOperationsChangeNothing) {
    MixtureImage mix(4);
    const int32_t image = NewImage(2, 2, kS, mix);
    Data()["ActDataType"]["SpIm"] = image;
    const auto spectrum = [&](int k) {
        const int32_t id = NewImage(
            1, 1, kS, [k](int, int i) { return Pure(k, i); }, false);
        Data()["Datas"][id]["Matrix"]["Axis"][3].Remove(1);
        Data()["Datas"][id]["Matrix"]["Axis"][2].Remove(1);
        return id;
    };
    const CVQVar list = Data()["Depends"][image]["Model"];
    const auto models = [&] {
        std::vector<std::vector<float>> out;
        for (int32_t i = 0; i < list.GetSize(); ++i)
            out.push_back(Floats(Data()["Datas"][list[i].Get(0)]["Matrix"]["Axis"][0]["Values"]));
        return out;
    };
    ASSERT_EQ(mapper.AddModel(spectrum(0), 0, gui), 0);
    ASSERT_EQ(mapper.AddModel(spectrum(1), 0, gui), 0);
    const auto copied = models();
    mapper.OperModel(VQI_MODEL_COPY, 0, gui);
    ASSERT_EQ(mapper.AddModel(spectrum(2), 0, gui), 0);
    const int32_t third = list[2];
    mapper.OperModel(VQI_MODEL_PASTE, 0, gui);
    EXPECT_EQ(models(), copied);
    EXPECT_FALSE(Data()["Datas"][third].Exists());

    const auto before = models();
    const int32_t pending = mapper.m_nPendingSum;
    for (int32_t operation : {7, 10, 100, -1}) {
        EXPECT_EQ(mapper.OperModel(operation, 0, gui), 0);
        EXPECT_EQ(models(), before) << operation;
        EXPECT_EQ(Params()["CopyModel"].GetSize(), 2) << operation;
        EXPECT_EQ(mapper.m_nPendingSum, pending) << operation;
    }
    mapper.OperModel(VQI_MODEL_REMOVE, 5, gui);  // past the list: nothing goes
    EXPECT_EQ(models(), before);

    Data()["ActData1"] = third + 1;
    mapper.OperModel(4, 0, gui);
    EXPECT_EQ(mapper.Locals(gui)["SpModelID"].Get(0), third + 1);
    mapper.OperModel(VQI_MODEL_NEW_SPIM, 1, gui);
    EXPECT_EQ(mapper.m_nPendingSum, 2);

    // An empty list copied empties the clipboard; a paste then leaves no models.
    mapper.OperModel(VQI_MODEL_CUT, 0, gui);
    EXPECT_FALSE(list.Exists());
    mapper.OperModel(VQI_MODEL_COPY, 0, gui);
    EXPECT_FALSE(Params()["CopyModel"].Exists());
    mapper.OperModel(VQI_MODEL_PASTE, 0, gui);
    EXPECT_EQ(list.GetSize(), 0);
}

// Adding a loading goes on the operation log under its own name; a map
// refused as a loading logs nothing.
TEST_F(MapperModels, AddingALoadingIsLogged) {
    MixtureImage mix(4);
    const int32_t image = NewImage(2, 2, kS, mix);
    const int32_t spectrum = NewImage(
        1, 1, kS, [](int, int i) { return Pure(0, i); }, false);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][3].Remove(1);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][2].Remove(1);
    std::vector<std::string> events;
    int32_t answer = 0;
    RecordOperations(&events, &answer);
    EXPECT_EQ(mapper.AddModel(image, 0, gui), E_FAIL);
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(mapper.AddModel(spectrum, 0, gui), 0);
    StopRecordingOperations();
    EXPECT_NE(std::find(events.begin(), events.end(), "Add loading"), events.end());
}

// A list entry whose value names no data (a small number, as a damaged file
// may hold) removes, cuts and copies no other data.
TEST_F(MapperModels, AModelEntryNamingNoDataLeavesTheOtherDataAlone) {
    MixtureImage mix(4);
    struct Case {
        int32_t operation, argument;
    };
    for (const Case c : {Case{VQI_MODEL_REMOVE, 1}, Case{VQI_MODEL_CUT, 0},
                         Case{VQI_MODEL_COPY, 0}}) {
        SCOPED_TRACE(c.operation);
        Data()["Datas"].Remove(1);
        Data()["Depends"].Remove(1);
        Params()["CopyModel"].Remove(1);
        const int32_t image = NewImage(2, 2, kS, mix);
        Data()["ActDataType"]["SpIm"] = image;
        const int32_t spectrum = NewImage(
            1, 1, kS, [](int, int i) { return Pure(0, i); }, false);
        Data()["Datas"][spectrum]["Matrix"]["Axis"][3].Remove(1);
        Data()["Datas"][spectrum]["Matrix"]["Axis"][2].Remove(1);
        ASSERT_EQ(mapper.AddModel(spectrum, 0, gui), 0);
        const CVQVar list = Data()["Depends"][image]["Model"];
        list[VQ_FIRST_DATA_ID + 900] = 1;  // the place of the spectrum in "Datas"
        mapper.OperModel(c.operation, c.argument, gui);
        EXPECT_TRUE(Data()["Datas"][image].Exists());
        EXPECT_TRUE(Data()["Datas"][spectrum].Exists());
        if (c.operation == VQI_MODEL_REMOVE) {
            EXPECT_EQ(list.GetSize(), 1) << "the entry itself goes";
        } else {
            EXPECT_EQ(Params()["CopyModel"].GetSize(), 1);
        }
    }
}

// A number below the first data ID names no data: adding it as a model or
// converting its residual touches no data by its place in "Datas".
TEST_F(MapperModels, ASmallNumberNamesNoSourceNorProbe) {
    MixtureImage mix(4);
    const int32_t image = NewImage(2, 2, kS, mix);
    Data()["ActDataType"]["SpIm"] = image;
    const int32_t spectrum = NewImage(
        1, 1, kS, [](int, int i) { return 2 + Pure(0, i); }, false);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][3].Remove(1);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][2].Remove(1);
    const int32_t place = 1;  // the spectrum is the second child of "Datas"
    ASSERT_EQ(Data()["Datas"][place].GetID(), spectrum);
    const int32_t datas = Data()["Datas"].GetSize();
    EXPECT_EQ(mapper.AddModel(place, 0, gui), E_FAIL);
    EXPECT_FALSE(Data()["Depends"][image]["Model"].Exists());
    EXPECT_EQ(Data()["Datas"].GetSize(), datas);

    ASSERT_EQ(mapper.AddModel(spectrum, 0, gui), 0);
    const int32_t model = Data()["Depends"][image]["Model"][0];
    Data()["Datas"][model]["Color"] = 0x00C000;
    Data()["Links"][spectrum]["Models"][0] = model;
    Data()["Datas"][spectrum]["Conc"][0] = 1.0;
    const std::vector<float> measured =
        Floats(Data()["Datas"][spectrum]["Matrix"]["Axis"][0]["Values"]);
    Data()["ActDataType"]["Probe"] = place;
    EXPECT_EQ(mapper.ConvertResidual(place, gui), E_FAIL);
    mapper.OperModel(VQI_MODEL_CONVERT, 0, gui);
    EXPECT_EQ(Floats(Data()["Datas"][spectrum]["Matrix"]["Axis"][0]["Values"]), measured);
    // Named by its ID the same spectrum converts.
    EXPECT_EQ(mapper.ConvertResidual(spectrum, gui), 0);
    EXPECT_NE(Floats(Data()["Datas"][spectrum]["Matrix"]["Axis"][0]["Values"]), measured);
}

// With no "ModelThr" and "ModelCount" the model run sets 10 and 3; bit 0x40
// keeps the models there are and adds the new ones.
TEST_F(MapperModels, NewModelSetsItsDefaultsAndKeepsModelsWithBit40) {
    MixtureImage mix(20);
    const int32_t image = NewImage(4, 5, kS, mix);
    Params()["ModelMode"] = 0x300;
    ASSERT_EQ(mapper.NewModel(1, 0, gui), 0);
    EXPECT_EQ(Params()["ModelThr"].Get(0.0), 10.0);
    EXPECT_EQ(Params()["ModelCount"].Get(0), 3);
    EXPECT_EQ(mapper.m_Engine.m_bBusy, 0);
    const CVQVar list = Data()["Depends"][image]["Model"];
    Params()["ModelThr"] = 0.0;
    Params()["ModelCount"] = 2;
    ASSERT_EQ(mapper.NewModel(1, 0, gui), 0);
    ASSERT_EQ(list.GetSize(), 2);
    const int32_t first = list[0], second = list[1];
    Params()["ModelMode"] = 0x300 | 0x40;
    ASSERT_EQ(mapper.NewModel(1, 0, gui), 0);
    ASSERT_EQ(list.GetSize(), 4);
    EXPECT_EQ(list[0].Get(0), first);
    EXPECT_EQ(list[1].Get(0), second);
    Params()["ModelMode"] = 0x300;
    ASSERT_EQ(mapper.NewModel(1, 0, gui), 0);
    EXPECT_EQ(list.GetSize(), 2);
}

// A file may hold a data at the end of the ID range: then no new data can be
// made. Adding a model fails, and a paste keeps the models there are.
TEST_F(MapperModels, WithNoDataIdLeftAddingFailsAndPastingKeepsTheModels) {
    MixtureImage mix(4);
    const int32_t image = NewImage(2, 2, kS, mix);
    Data()["ActDataType"]["SpIm"] = image;
    const int32_t spectrum = NewImage(
        1, 1, kS, [](int, int i) { return Pure(0, i); }, false);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][3].Remove(1);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][2].Remove(1);
    ASSERT_EQ(mapper.AddModel(spectrum, 0, gui), 0);
    mapper.OperModel(VQI_MODEL_COPY, 0, gui);
    const CVQVar list = Data()["Depends"][image]["Model"];
    const int32_t model = list[0];

    Data()["Datas"][std::numeric_limits<int32_t>::max()] = 0;
    root.Services().pDocuments->UpdateIDs(gui);
    const int32_t datas = Data()["Datas"].GetSize();
    EXPECT_EQ(mapper.AddModel(spectrum, 0, gui), E_FAIL);
    mapper.OperModel(VQI_MODEL_PASTE, 0, gui);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list[0].Get(0), model);
    EXPECT_TRUE(Data()["Datas"][model].Exists());
    EXPECT_EQ(Data()["Datas"].GetSize(), datas);
}

// "Convert to spectrum" makes the probe's spectrum the residual its fitted
// models leave (the baseline too), on record: a refusal changes nothing and
// undo gives the measured spectrum back.
TEST_F(MapperModels, ConvertingTheResidualReplacesTheSpectrumAndIsUndone) {
    auto single = [&](const std::function<float(int, int)>& value) {
        const int32_t id = NewImage(1, 1, kS, value, false);
        Data()["Datas"][id]["Matrix"]["Axis"][3].Remove(1);
        Data()["Datas"][id]["Matrix"]["Axis"][2].Remove(1);
        return id;
    };
    const int32_t probe = single([](int, int i) { return 5 + 3 * Pure(0, i) + Pure(1, i); });
    const int32_t model = single([](int, int i) { return Pure(0, i); });
    const CVQVar data = Data()["Datas"][probe];
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    const std::vector<float> measured = Floats(values);
    Data()["Datas"][model]["Color"] = 0x00C000;
    Data()["ActDataType"]["Probe"] = probe;
    data["Conc"][0] = 3.0;
    data["ModelBase"][0] = 5.0;
    {
        BlockAccess base(data["ModelBaseArr"], VQT_NEW_BLOCK, VQ_FLOAT, kS);
        std::fill(base.floats(), base.floats() + kS, 5.0f);
    }

    std::vector<std::string> events;
    int32_t answer = 0;
    RecordOperations(&events, &answer);
    // Without a linked model there is no residual: nothing changes.
    EXPECT_EQ(mapper.OperModel(VQI_MODEL_CONVERT, 0, gui), 0);
    EXPECT_EQ(Floats(values), measured);
    Data()["Links"][probe]["Models"][0] = model;
    answer = -1;
    mapper.OperModel(VQI_MODEL_CONVERT, 0, gui);
    EXPECT_EQ(Floats(values), measured);

    answer = 0;
    mapper.OperModel(VQI_MODEL_CONVERT, 0, gui);
    const std::vector<float> converted = Floats(values);
    ASSERT_EQ(converted.size(), measured.size());
    for (int i = 0; i < kS; ++i) EXPECT_NEAR(converted[i], Pure(1, i), 1e-5) << i;
    EXPECT_NE(std::find(events.begin(), events.end(), "Convert residual"), events.end());
    root.DataOperation(VQD_UNDO, probe, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Floats(values), measured);
    StopRecordingOperations();
}

}  // namespace

// A tree of a file may reach a node along two roads or reach itself: each node
// is measured once, its height counted along its first road.
TEST(MapperDendrogram, NodeReachedTwiceIsMeasuredOnce) {
    struct Case {
        std::vector<int32_t> tree;
        int32_t depth;
        double height;
    };
    std::vector<int32_t> shared;  // both children of node n are node n + 1
    for (int32_t n = 0; n < 30; ++n) shared.insert(shared.end(), {n + 1, n + 1, 0, n < 29 ? 3 : 0});
    for (const Case& c : {Case{{0, 0, 0, 3}, 1, 1.0}, Case{shared, 30, 30.0}}) {
        const auto nodes = static_cast<int32_t>(c.tree.size() / 4);
        const std::vector<float> heights(static_cast<size_t>(nodes), 1.0f);
        double height = 0;
        int32_t depth = 0;
        CVQMapClasses::MeasureDendrogram(c.tree.data(), 0, nodes, 0, 4, 3, heights.data(), &height,
                                         &depth, false);
        EXPECT_EQ(depth, c.depth) << nodes;
        EXPECT_DOUBLE_EQ(height, c.height) << nodes;
    }
}

// A store that cannot create its file loses the rows past the resident ones:
// the computation says so and stores nothing, where it once read zeros back.
TEST_F(MapperModels, RowCacheWithoutAStoreFileIsAnErrorNotZeros) {
    root.Runner().m_Calls.Register(VQR_STORE_FILE, VQCallLock::Unlocked, {});
    ASSERT_TRUE(root.Runner().m_Calls.Register(VQR_STORE_FILE, VQCallLock::Unlocked,
                                               [](VQGeneralCall&, int32_t& r) {
                                                   r = 0;  // no file, nothing transferred
                                                   return true;
                                               }));
    constexpr int kRows = 1100;
    const MixtureImage mix(kRows);
    CVQRowCache cache(&root, gui);
    for (int r = 0; r < kRows; ++r) {
        float* row = cache.GetRow(r, kS, 1, 0, 1);
        for (int i = 0; i < kS; ++i) row[i] = mix(r, i);
    }
    cache.Flush(kS);
    EXPECT_TRUE(cache.StoreFailed());
    const CVQVar errors = Data()["Info"]["Temp"];
    const int32_t before = errors["ErrCount"];
    EXPECT_EQ(cache.ReportStoreFailure(gui), E_FAIL);
    EXPECT_EQ(static_cast<int32_t>(errors["ErrCount"]), before + 1);

    // The same through a model build: no models, an error in the list.
    const int32_t image = NewImage(110, 10, kS, mix);
    Params()["ModelMode"] = 0x500;
    root.RootCall(VQR_APP_OPTIONS, gui, 0, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(mapper.BuildModels(0.0, 3, 0x500, true, gui), 0);
    EXPECT_FALSE(Data()["Datas"][image]["DendoTree"].Exists());
    EXPECT_EQ(static_cast<int32_t>(errors["ErrCount"]), before + 2);
}

// A store whose reads come back short (a damaged or truncated temporary
// file) fails the computation: a row read short of what was written would
// otherwise go on as zeros. Rows never written still read as zeros silently.
TEST_F(MapperModels, RowCacheReadingARowBackShortIsAStoreFailure) {
    root.Runner().m_Calls.Register(VQR_STORE_FILE, VQCallLock::Unlocked, {});
    static int handle = 0;
    ASSERT_TRUE(root.Runner().m_Calls.Register(
        VQR_STORE_FILE, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
            r = 0;
            if (c.i1 == 0) *static_cast<void**>(c.p1) = &handle;
            if (c.i1 == 5) *static_cast<int32_t*>(c.p4) /= 2;  // half of what was asked
            return true;  // writes (6) transfer all they are given
        }));
    constexpr int kRows = 1100;
    const MixtureImage mix(kRows);
    CVQRowCache cache(&root, gui);
    for (int r = 0; r < kRows; ++r) {
        float* row = cache.GetRow(r, kS, 1, 0, 1);
        for (int i = 0; i < kS; ++i) row[i] = mix(r, i);
    }
    cache.Flush(kS);
    EXPECT_FALSE(cache.StoreFailed());  // every row read before it was written
    cache.GetRow(1050, kS, 0, 0, 1);
    EXPECT_TRUE(cache.StoreFailed());
}

// A look-up entry past the stored lines makes line 30 of the image unreadable:
// every method, run alone or on the worker pool, then fails and says so, and
// the models of the build before stay as they were.
TEST_F(MapperModels, AnImageWithALineThatCannotBeReadKeepsItsModelsAndSaysSo) {
    const MixtureImage mix(60);
    const CVQVar errors = Data()["Info"]["Temp"];
    Params()["Iteration"][2] = Params()["Iteration"][4] = 10;
    for (int32_t method : {0x200, 0x400, 0x300, 0x000, 0x500, 0x100}) {
        for (int single : {1, 0}) {
            SCOPED_TRACE(testing::Message() << std::hex << method << " single " << single);
            root.RootCall(VQR_APP_OPTIONS, gui, single, 1, nullptr, nullptr, nullptr, nullptr);
            const int32_t image = NewImage(6, 10, kS, mix);
            const auto build = [&] {
                return method == 0x100 ? mapper.RunPcaModel(0.0, 3, method, true, gui)
                                       : mapper.BuildModels(0.0, 3, method, true, gui);
            };
            ASSERT_EQ(build(), 0);
            const auto models = Models(image);
            ASSERT_FALSE(models.empty());
            {
                BlockAccess lookUp(Data()["Datas"][image]["Matrix"]["Axis"][0]["LookUp"],
                                   VQT_NEW_BLOCK, VQ_INT, 60);
                auto* entries = static_cast<int32_t*>(lookUp.data());
                for (int r = 0; r < 60; ++r) entries[r] = r == 30 ? 1000 : r + 1;
            }
            const int32_t before = errors["ErrCount"];
            const CVQVar locals = mapper.Locals(gui);
            const int32_t iterations[] = {locals["MCRIter"].Get(-1), locals["KMeansIter"].Get(-1)};
            EXPECT_EQ(build(), E_FAIL);
            EXPECT_EQ(Models(image), models);
            EXPECT_EQ(static_cast<int32_t>(errors["ErrCount"]), before + 1);
            EXPECT_EQ(locals["MCRIter"].Get(-1), iterations[0]);
            EXPECT_EQ(locals["KMeansIter"].Get(-1), iterations[1]);
        }
    }
}

// A cluster image is not drawn from the lines read before one that cannot be
// read: the build fails and the image of the last build stays.
TEST_F(MapperModels, AClusterImageOfAnImageWithALineThatCannotBeReadIsNotRebuilt) {
    const int32_t image = ImageWithThreeModels();
    CVQMapper::Background(&mapper, 0, 0, gui);
    Params()["ModelMode"] = 0x200000;
    ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
    const CVQVar child = Data()["Datas"][Data()["Children"][image]["Class"][0].Get(0)];
    const auto classes = Floats(child["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(classes.size(), 60u);
    {
        BlockAccess lookUp(Data()["Datas"][image]["Matrix"]["Axis"][0]["LookUp"], VQT_NEW_BLOCK,
                           VQ_INT, 60);
        auto* entries = static_cast<int32_t*>(lookUp.data());
        for (int r = 0; r < 60; ++r) entries[r] = r == 30 ? 1000 : r + 1;
    }
    Params()["ModelMode"] = 0x300000;
    EXPECT_EQ(mapper.UpdateClassView(image, gui), E_FAIL);
    EXPECT_EQ(Floats(child["Matrix"]["Axis"][0]["Values"]), classes);
}

namespace {

// A line of spectra gives one-line score maps: its cluster image is shown as
// three identical lines, and the build reports its progress line by line.
TEST_F(MapperModels, ClusterImageOfALineOfSpectraHasThreeEqualLinesAndReportsProgress) {
    constexpr int kRows = 30;
    MixtureImage mix(kRows);
    const int32_t image = NewImage(kRows, 1, kS, mix);
    Data()["Areas"]["SpIm"]["Datas"][0] = image;
    Data()["Areas"]["Distr"]["Style"] = 1;
    Params()["Iteration"][2] = 40;
    ASSERT_EQ(mapper.BuildModels(0.0, 3, 0x200, true, gui), 0);
    CVQMapper::Background(&mapper, 0, 0, gui);
    std::vector<std::pair<int32_t, int32_t>> steps;
    std::set<std::string> texts;
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              steps.emplace_back(c.i1, c.i2);
                              if (c.p1) texts.insert(static_cast<const char*>(c.p1));
                              r = 0;
                              return true;
                          });
    Params()["ModelMode"] = 0x200000;
    const int32_t result = mapper.UpdateClassView(image, gui);
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    ASSERT_EQ(result, 0);
    const CVQVar child = Data()["Datas"][Data()["Children"][image]["Class"][0].Get(0)];
    EXPECT_EQ(Floats(child["Matrix"]["Axis"][2]["Values"]), (std::vector<float>{1, 2, 3}));
    const auto classes = Floats(child["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(classes.size(), size_t(3 * kRows));
    for (int l = 1; l < 3; ++l)
        for (int r = 0; r < kRows; ++r) ASSERT_EQ(classes[l * kRows + r], classes[r]) << l << r;
    std::map<int, std::set<float>> byGroup;
    for (int r = 0; r < kRows; ++r) byGroup[r % 3].insert(classes[r]);
    std::set<float> all;
    for (const auto& [group, values] : byGroup) {
        EXPECT_EQ(values.size(), 1u) << "group " << group;
        all.insert(*values.begin());
    }
    EXPECT_EQ(all.size(), 3u);
    EXPECT_FALSE(all.count(0.0f));
    // One step per line, then the reset.
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int r = 0; r < kRows; ++r) want.emplace_back(r, kRows);
    want.emplace_back(-1, -1);
    EXPECT_EQ(steps, want);
    EXPECT_EQ(texts, (std::set<std::string>{"Cluster image generation"}));
}

}  // namespace

namespace {

// Hand-measured trees: heights along the deepest branch, the depth reached,
// the level scale, a child index outside the tree and a chain deeper than 32.
TEST(MapperDendrogram, MeasureFollowsTheFlagsAndStopsBelowDepth32) {
    struct Case {
        const char* name;
        std::vector<int32_t> tree;
        std::vector<float> heights;
        bool level;
        int32_t depth;
        double height;
    };
    // Node 0: left child merge node 1, right child end node 0; node 1: two end nodes.
    const std::vector<int32_t> small{1, 0, 0, 1, 1, 2, 0, 0};
    std::vector<int32_t> chain;  // 40 merge nodes, each the left child of the one before
    for (int32_t n = 0; n < 40; ++n) chain.insert(chain.end(), {n + 1, 0, 0, n < 39 ? 1 : 0});
    const std::vector<Case> cases{
        {"heights", small, {3.0f, 1.0f}, false, 2, 4.0},
        {"levels", small, {3.0f, 1.0f}, true, 2, 2.0},
        {"right branch", {0, 1, 0, 2, 1, 2, 0, 0}, {3.0f, 1.5f}, false, 2, 4.5},
        {"child outside", {99, 0, 0, 1}, {2.0f}, false, 1, 2.0},
        {"deep chain", chain, std::vector<float>(40, 1.0f), false, 33, 33.0},
        {"deep chain, levels", chain, std::vector<float>(40, 5.0f), true, 33, 33.0},
    };
    for (const Case& c : cases) {
        const auto nodes = static_cast<int32_t>(c.tree.size() / 4);
        double height = 0;
        int32_t depth = 0;
        CVQMapClasses::MeasureDendrogram(c.tree.data(), 0, nodes, 0, 4, 3, c.heights.data(),
                                         &height, &depth, c.level);
        EXPECT_EQ(depth, c.depth) << c.name;
        EXPECT_DOUBLE_EQ(height, c.height) << c.name;
    }
}

template <typename T>
void SetBlock(const CVQVar& node, int32_t kind, const std::vector<T>& values) {
    BlockAccess b(node, VQT_NEW_BLOCK, kind, static_cast<int32_t>(values.size()));
    std::copy(values.begin(), values.end(), static_cast<T*>(b.data()));
}

TEST_F(MapperModels, DendrogramViewAndClassImageFromAHandMadeTree) {
    const int32_t image = NewImage(3, 2, kS, [](int r, int i) { return float(r + i); });
    const CVQVar img = Data()["Datas"][image];
    SetBlock<int32_t>(img["DendoTree"], VQ_INT, {1, 0, 0, 1, 1, 2, 0, 0});
    SetBlock<float>(img["DendoDist"], VQ_FLOAT, {3.0f, 1.0f});
    // Index 7 and -1 name no spectrum; the fifth index has no colour.
    SetBlock<int32_t>(img["DendoIndex"], VQ_INT, {2, 7, -1, 0, 5});
    SetBlock<int32_t>(img["DendoColors"], VQ_INT, {1, 2, 2, 3});
    Data()["Depends"][image]["Model"][0] = 901;
    Data()["Depends"][image]["Model"][1] = 902;
    Params()["Colors"][0] = 0x0000FF;
    Params()["Colors"][1] = 0x00FF00;
    const int32_t score = NewImage(3, 2, 1, [](int r, int) { return float(r); }, false);
    Data()["Depends"][image]["Score"][0] = score;

    int32_t viewId = 0;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &viewId, 0, nullptr, nullptr, nullptr);
    const CVQVar view = Data()["Datas"][viewId];
    view["Colors"][3] = 0x123456;  // left from a build with more models
    ASSERT_EQ(mapper.Classes().BuildDendrogramView(img, view, 0, gui), 0);
    EXPECT_EQ(view["DendoMode"].Get(-1), 0);
    EXPECT_EQ(Floats(view["Matrix"]["Axis"][1]["Values"]), (std::vector<float>{0.0f, 4.4f}));
    EXPECT_EQ(std::string(view["Matrix"]["Axis"][1]["Type"].GetString().c_str()), "Distance");
    EXPECT_EQ(Floats(view["Matrix"]["Axis"][2]["Values"]), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(std::string(view["Matrix"]["Axis"][2]["Type"].GetString().c_str()), "Index");
    EXPECT_EQ(view["Colors"].GetSize(), 3);
    EXPECT_EQ(view["Colors"][0].Get(0), 0xB0B0B0);
    EXPECT_EQ(view["Colors"][2].Get(0), 0x00FF00);
    EXPECT_EQ(std::u16string(view["Title"].GetWString().c_str()), u"Dendogram");
    EXPECT_EQ(Ints(view["DendoIndex"]), (std::vector<int32_t>{2, 7, -1, 0, 5}));
    // Level scale: each merge counts 1.
    ASSERT_EQ(mapper.Classes().BuildDendrogramView(img, view, 0x800000, gui), 0);
    EXPECT_EQ(view["DendoMode"].Get(-1), 1);
    EXPECT_EQ(Floats(view["Matrix"]["Axis"][1]["Values"]), (std::vector<float>{0.0f, 2.2f}));
    EXPECT_EQ(std::string(view["Matrix"]["Axis"][1]["Type"].GetString().c_str()), "Level");
    // A tree of the wrong kind is refused.
    SetBlock<float>(img["DendoTree"], VQ_FLOAT, {1, 0, 0, 1});
    EXPECT_EQ(mapper.Classes().BuildDendrogramView(img, view, 0, gui), E_FAIL);

    int32_t classId = 0;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &classId, 0, nullptr, nullptr, nullptr);
    const CVQVar k = Data()["Datas"][classId];
    ASSERT_EQ(mapper.Classes().BuildDendrogramClassImage(img, k, 6, gui), 0);
    EXPECT_EQ(Floats(k["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{3, 0, 1, 0, 0, 0}));
    EXPECT_EQ(k["Colors"].GetSize(), 3);
    EXPECT_EQ(k["Colors"][0].Get(0), 0xFFFFFF);
    EXPECT_EQ(k["Colors"][1].Get(0), 0x0000FF);
    EXPECT_DOUBLE_EQ(k["KfColors"][0].Get(-1.0), 0.0);
    EXPECT_DOUBLE_EQ(k["KfColors"][2].Get(-1.0), 1.5);
    EXPECT_EQ(k["KfColors"][3].Get(0), 3);
    EXPECT_EQ(std::u16string(k["Title"].GetWString().c_str()), u"Dendogramm");
    SetBlock<float>(img["DendoColors"], VQ_FLOAT, {1, 2});
    EXPECT_EQ(mapper.Classes().BuildDendrogramClassImage(img, k, 6, gui), E_FAIL);
}

}  // namespace

namespace {

// The store file is created by the first access, not before; a seek on a
// fresh handle applies to the new, empty file; a read past the end returns
// what there is and leaves the rest of the buffer alone.
TEST_F(MapperModels, TemporaryStoreFileOpensOnFirstUseAndReadsShortAtTheEnd) {
    {
        CVQTempFile file(&root, gui);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Seek(8, 0), 8);
        ASSERT_TRUE(file.IsOpen());
        const float three[3] = {1.5f, 2.5f, 3.5f};
        EXPECT_EQ(file.Write(three, 4, 3), 3);
        EXPECT_EQ(file.Seek(0, 2), 20);
        EXPECT_EQ(file.Seek(4, 0), 4);
        std::vector<float> back(8, -1.0f);
        EXPECT_EQ(file.Read(back.data(), 4, 8), 4);
        EXPECT_EQ(back, (std::vector<float>{0.0f, 1.5f, 2.5f, 3.5f, -1, -1, -1, -1}));
        EXPECT_EQ(file.Read(back.data(), 4, 8), 0);
        EXPECT_EQ(back[0], 0.0f);
    }
    // A handle never used asks the store for nothing, not even to close.
    std::vector<int32_t> modes;
    root.Calls().Register(VQR_STORE_FILE, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_STORE_FILE, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        modes.push_back(c.i1);
        r = 0;
        return true;
    });
    { CVQTempFile unused(&root, gui); }
    EXPECT_TRUE(modes.empty());
}

// A store that could not create the file is asked again at the next access,
// and the file then made is the one every later access and the close use.
// A row cache whose rows all stay resident asks the store for nothing.
TEST_F(MapperModels, ATemporaryStoreFileNotCreatedIsAskedForAgain) {
    static int handle = 0;
    std::vector<int32_t> modes;
    int32_t refusals = 1;
    std::vector<const void*> handles;
    root.Calls().Register(VQR_STORE_FILE, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_STORE_FILE, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        modes.push_back(c.i1);
        r = 0;
        if (c.i1 == 0) {
            if (refusals-- <= 0) *static_cast<void**>(c.p1) = &handle;
        } else {
            handles.push_back(c.p1);
            if (c.i1 == 2) *static_cast<int64_t*>(c.p2) = 12;
        }
        return true;
    });
    {
        CVQTempFile file(&root, gui);
        EXPECT_EQ(file.Seek(12, 0), -1);  // no file: no position, nothing sent
        EXPECT_FALSE(file.IsOpen());
        const float one = 1.0f;
        EXPECT_EQ(file.Write(&one, 4, 1), 1);  // a refused file is no error for ever
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.Seek(12, 0), 12);
    }
    EXPECT_EQ(modes, (std::vector<int32_t>{0, 0, 4, 2, 1}));
    for (const void* h : handles) EXPECT_EQ(h, &handle);

    modes.clear();
    {
        CVQRowCache cache(&root, gui);
        for (int32_t r = 0; r < CVQRowCache::kResidentRows; ++r)
            cache.GetRow(r, kS, 1, 0, 1)[0] = static_cast<float>(r);
        cache.Flush(kS);
        EXPECT_EQ(cache.GetRow(7, kS, 0, 0, 1)[0], 7.0f);
        EXPECT_FALSE(cache.HasFile());
        EXPECT_FALSE(cache.StoreFailed());
    }
    EXPECT_TRUE(modes.empty());
}

}  // namespace

namespace {

// Curve resolution reports one step per fitted spectrum and per fitted point:
// the serial run with the total (N + S) x iterations, the parallel run from
// its first thread with its share of "MCRIter" x (N + S).
TEST_F(MapperModels, CurveResolutionStepsItsProgressPerSpectrumAndPoint) {
    constexpr int kRows = 30, kIterations = 4;
    const MixtureImage mix(kRows);
    std::vector<float> data(static_cast<size_t>(kRows) * kS);
    for (int r = 0; r < kRows; ++r)
        for (int i = 0; i < kS; ++i) data[static_cast<size_t>(r) * kS + i] = mix(r, i);
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> steps;
    bool updating = false;
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        std::lock_guard held(lock);
        if (c.p1) updating = std::string(static_cast<const char*>(c.p1)) == "Loadings Updating Step";
        else if (updating && c.i2 > 0) steps.emplace_back(c.i1, c.i2);
        r = 0;
        return true;
    });
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        steps.clear();
        updating = false;
        CVQMatrixRows rows(data.data(), kRows, kS, parallel ? 4 : 1);
        CVQModelProgress progress(&root);
        CVQModelRun run;
        run.S = kS;
        run.m = 3;
        run.parallel = parallel;
        run.iterations = kIterations;
        run.sizingIterations = parallel ? 2 * kIterations : 0;
        run.ctx = gui;
        run.progress = &progress;
        std::vector<float> loadings(static_cast<size_t>(3) * kS);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < kS; ++i) loadings[k * kS + i] = Pure(k, i) + 0.2f * Pure((k + 1) % 3, i);
        int32_t used = 0;
        CVQModelEngine engine;
        engine.Mcr(rows, run, loadings.data(), kRows, &used);
        ASSERT_FALSE(steps.empty());
        const int32_t threads = parallel ? CVQTeam::Size() : 1;
        const int32_t total =
            parallel ? (kRows + kS) * 2 * kIterations / threads : (kRows + kS) * kIterations;
        for (size_t i = 0; i < steps.size(); ++i) {
            ASSERT_EQ(steps[i].first, static_cast<int32_t>(i));
            ASSERT_EQ(steps[i].second, total);
        }
        if (!parallel) {
            EXPECT_EQ(steps.size() % (kRows + kS), 0u);
        }
    }
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
}

}  // namespace

namespace {

// A baseline degree read from the options that is below 0 fits no baseline,
// as one of -1 does; one past what any fit can hold fails the build and
// leaves the models as they were.
TEST_F(MapperModels, ABaselineDegreeOutOfRangeFitsNoBaselineOrFails) {
    MixtureImage mix(20);
    const int32_t image = NewImage(4, 5, kS, mix);
    const CVQVar options = Data()["Datas"][image];
    const CVQVar list = Data()["Depends"][image]["Model"];
    // The same models, up to the order the parallel sums were taken in.
    const auto expectSame = [&](const std::vector<std::vector<float>>& want) {
        const auto got = Models(image);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(got[k].size(), want[k].size());
            for (size_t i = 0; i < got[k].size(); ++i)
                EXPECT_NEAR(got[k][i], want[k][i], 1e-4 * (1 + std::fabs(want[k][i]))) << k << "," << i;
        }
    };
    for (const int32_t method : {0x000, 0x300}) {
        SCOPED_TRACE(method);
        options["ModelMode"] = 0;
        ASSERT_EQ(mapper.BuildModels(0.0, 2, method, true, gui), 0);
        const auto plain = Models(image);
        ASSERT_EQ(plain.size(), 2u);
        for (const int32_t degree : {-2, -100, INT32_MIN}) {
            SCOPED_TRACE(degree);
            options["ModelMode"] = 0x10000000;
            options["ModelDegree"] = degree;
            EXPECT_EQ(mapper.BuildModels(0.0, 2, method, true, gui), 0);
            expectSame(plain);
        }
        options["ModelDegree"] = INT32_MAX;
        EXPECT_EQ(mapper.BuildModels(0.0, 2, method, true, gui), E_FAIL);
        EXPECT_EQ(list.GetSize(), 2);
        expectSame(plain);
    }
}

}  // namespace

namespace {

// The progress reporter's calls, in order: which call, its two numbers, its
// text and whether the call status went with it.
TEST_F(MapperModels, TheModelProgressReporterSpeaksToTheProgressAndThePaneTimer) {
    struct Seen {
        int32_t code, i1, i2;
        std::string text;
        bool withStatus;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const int32_t code : {int32_t(VQR_PROGRESS), int32_t(VQR_PANE_TIMER)}) {
        root.Calls().Register(code, VQCallLock::Unlocked, {});
        root.Calls().Register(code, VQCallLock::Unlocked, [&, code](VQGeneralCall& c, int32_t& r) {
            seen.push_back({code, c.i1, c.i2, c.p1 ? static_cast<const char*>(c.p1) : "",
                            c.pCtx != nullptr});
            r = 0;
            return true;
        });
    }
    CVQModelProgress progress(&root);
    progress.Begin("Prepare", gui);
    EXPECT_EQ(progress.m_nCount, 0);
    EXPECT_EQ(progress.m_nTotal, 0);
    progress.Start("Known", 7, gui);
    progress.Step(7, gui);
    progress.Step(9, gui);
    EXPECT_EQ(progress.m_nCount, 2);
    EXPECT_EQ(progress.m_nTotal, 9);
    progress.Start("Open-ended", -1, gui);
    EXPECT_EQ(progress.m_nCount, 0);
    EXPECT_EQ(progress.m_nTotal, -1);
    progress.End();
    const int32_t P = VQR_PROGRESS, T = VQR_PANE_TIMER;
    const std::vector<Seen> want = {
        {P, 0, 0, "Prepare", true}, {T, -3, 0, "", true},   {P, 0, 0, "Known", true},
        {P, 0, 7, "", true},        {P, 1, 9, "", true},    {P, 0, 0, "Open-ended", true},
        {T, -5, 0, "", false},      {T, -4, 0, "", false},  {P, -1, -1, "", false},
    };
    EXPECT_TRUE(seen == want);
    for (size_t i = 0; i < std::min(seen.size(), want.size()); ++i)
        EXPECT_TRUE(seen[i] == want[i]) << i << ": " << seen[i].code << " " << seen[i].i1 << " "
                                        << seen[i].i2 << " " << seen[i].text;
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Unlocked, {});
}

}  // namespace

namespace {

// "Scatter": the two chosen score maps (clamped to the list) become the
// child's axes, each point's value is the map with the largest score there,
// the first on ties. A redraw without a change keeps the child as it is; "No
// plots" takes it out of the areas and keeps it.
TEST_F(MapperModels, TheScoreScatterPlotsTwoChosenMapsColouredByTheLargestScore) {
    const int32_t image = ImageWithThreeModels();
    ASSERT_FALSE(HasFailure());
    Data()["Areas"]["Distr"]["Type"] = "Distr";
    CVQMapper::Background(&mapper, 0, 0, gui);
    const CVQVar scores = Data()["Depends"][image]["Score"];
    ASSERT_EQ(scores.GetSize(), 3);
    std::vector<std::vector<float>> maps;
    const char16_t* const titles[3] = {u"First", u"Second", u"Third"};
    for (int j = 0; j < 3; ++j) {
        const CVQVar map = Data()["Datas"][scores[j].Get(0)];
        map["Title"] = titles[j];
        maps.push_back(Floats(map["Matrix"]["Axis"][0]["Values"]));
        ASSERT_EQ(maps.back().size(), 60u);
    }
    // A tie between the first two maps at point 0 goes to the first.
    {
        BlockAccess second(Data()["Datas"][scores[1].Get(0)]["Matrix"]["Axis"][0]["Values"],
                           VQT_EDIT_BLOCK);
        ASSERT_TRUE(second.isFloats());
        maps[1][0] = second.floats()[0] = std::max(maps[0][0], maps[2][0]);
        maps[0][0] = maps[1][0];
        BlockAccess first(Data()["Datas"][scores[0].Get(0)]["Matrix"]["Axis"][0]["Values"],
                          VQT_EDIT_BLOCK);
        first.floats()[0] = maps[0][0];
    }
    Params()["ModelMode"] = 0x100000;
    Params()["ClassShow"][0] = 5;
    Params()["ClassShow"][1] = -1;
    ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
    const CVQVar child = Data()["Datas"][Data()["Children"][image]["Class"][0].Get(0)];
    ASSERT_TRUE(child.Exists());
    EXPECT_EQ(Floats(child["Matrix"]["Axis"][1]["Values"]), maps[2]);
    EXPECT_EQ(Floats(child["Matrix"]["Axis"][2]["Values"]), maps[0]);
    EXPECT_STREQ(child["Matrix"]["Axis"][1]["Type"].GetString().c_str(), "Third");
    EXPECT_EQ(std::u16string(child["Title"].GetWString().c_str()), u"Scores_Third_First");
    const std::vector<float> largest = Floats(child["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(largest.size(), 60u);
    for (int i = 0; i < 60; ++i) {
        int b = 0;
        for (int j = 1; j < 3; ++j)
            if (maps[j][i] > maps[b][i]) b = j;
        EXPECT_EQ(largest[i], static_cast<float>(b)) << i;
    }
    EXPECT_EQ(largest[0], 0.0f);
    EXPECT_EQ(Data()["Areas"]["Distr"]["PointsMode"].Get(0), 1);
    EXPECT_EQ(Data()["Areas"]["Distr"]["MarginXY"].Get(0), 5);
    const auto inDistr = [&] {
        const CVQVar shown = Data()["Areas"]["Distr"]["Datas"];
        for (int32_t i = 0; i < shown.GetSize(); ++i)
            if (AreaEntryId(shown[i]) == child.GetID()) return true;
        return false;
    };
    EXPECT_TRUE(inDistr());
    // Nothing changed: the child is only shown again, not rebuilt.
    child["Title"] = u"kept";
    ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
    EXPECT_EQ(std::u16string(child["Title"].GetWString().c_str()), u"kept");
    // Another pair of maps rebuilds it.
    Params()["ClassShow"][1] = 1;
    ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
    EXPECT_EQ(std::u16string(child["Title"].GetWString().c_str()), u"Scores_Third_Second");
    Params()["ModelMode"] = 0;
    ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
    EXPECT_TRUE(child.Exists());
    EXPECT_FALSE(inDistr());
}

// The scatter's axis types are the narrow forms of the maps' titles, and
// its title keeps every character of them, however long they are.
TEST_F(MapperModels, TheScoreScatterTitleKeepsTheMapsWholeTitles) {
    const int32_t image = ImageWithThreeModels();
    ASSERT_FALSE(HasFailure());
    CVQMapper::Background(&mapper, 0, 0, gui);
    const CVQVar scores = Data()["Depends"][image]["Score"];
    ASSERT_EQ(scores.GetSize(), 3);
    const std::u16string first = u"Caf\u00e9 \u2013 " + std::u16string(120, u'a');
    const std::u16string second = u"5 \u00b5m " + std::u16string(100, u'b');
    Data()["Datas"][scores[0].Get(0)]["Title"] = first.c_str();
    Data()["Datas"][scores[1].Get(0)]["Title"] = second.c_str();
    Params()["ModelMode"] = 0x100000;
    Params()["ClassShow"][0] = 0;
    Params()["ClassShow"][1] = 1;
    ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
    const CVQVar child = Data()["Datas"][Data()["Children"][image]["Class"][0].Get(0)];
    EXPECT_EQ(std::string(child["Matrix"]["Axis"][1]["Type"].GetString().c_str()),
              "Caf\xE9 \x96 " + std::string(120, 'a'));
    EXPECT_EQ(std::string(child["Matrix"]["Axis"][2]["Type"].GetString().c_str()),
              "5 \xB5m " + std::string(100, 'b'));
    EXPECT_EQ(std::u16string(child["Title"].GetWString().c_str()), u"Scores_" + first + u"_" + second);
}

}  // namespace

namespace {

// "Cluster Grad.": each class runs from its integer value at the pixel
// nearest its model down to 0.9 below at the farthest, and the palette holds
// eight shades per model after white, closed by the key past the last class.
TEST_F(MapperModels, TheGradedClusterImageShadesEachClassByItsDistance) {
    const int32_t image = ImageWithThreeModels();
    ASSERT_FALSE(HasFailure());
    CVQMapper::Background(&mapper, 0, 0, gui);
    Params()["Colors"][0] = 0x0000FF;
    Params()["Colors"][1] = 0x00FF00;
    Params()["Colors"][2] = 0xFF0000;
    Params()["ModelMode"] = 0x300000;
    ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
    const CVQVar child = Data()["Datas"][Data()["Children"][image]["Class"][0].Get(0)];
    const std::vector<float> values = Floats(child["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(values.size(), 60u);
    std::map<int, std::pair<float, float>> range;  // by class: lowest and highest value
    for (const float v : values) {
        const int c = static_cast<int>(std::ceil(v - 1e-6f));
        ASSERT_GE(c, 1);
        ASSERT_LE(c, 3);
        auto [at, fresh] = range.try_emplace(c, v, v);
        at->second.first = std::min(at->second.first, v);
        at->second.second = std::max(at->second.second, v);
    }
    for (const auto& [c, r] : range) {
        EXPECT_NEAR(r.second, c, 1e-5) << c;
        EXPECT_NEAR(r.first, c - 0.9, 1e-5) << c;
    }
    const CVQVar colours = child["Colors"], keys = child["KfColors"];
    ASSERT_EQ(colours.GetSize(), 25);
    EXPECT_EQ(colours[0].Get(0), 0xFFFFFF);
    EXPECT_EQ(colours[1].Get(0), 109);        // red 255, first shade
    EXPECT_EQ(colours[8].Get(0), 235);        // red 255, last shade
    EXPECT_EQ(colours[9].Get(0), 109 << 8);   // green
    EXPECT_EQ(colours[24].Get(0), 235 << 16); // blue
    EXPECT_DOUBLE_EQ(keys[1].Get(0.0), 0.1);
    EXPECT_DOUBLE_EQ(keys[8].Get(0.0), 0.1 + 7 / 8.0);
    EXPECT_DOUBLE_EQ(keys[17].Get(0.0), 2.1);
    EXPECT_EQ(keys[25].Get(0), 4);
}

}  // namespace

namespace {

// A spectrum the pre-processing rejects (all zero under "Exclude low
// intensity") has class 0 and is drawn white; of two models at the same
// distance the earlier one in the list wins, in both cluster images; with
// no models at all every pixel is class 0 and the palette holds white alone.
TEST_F(MapperModels, ClusterImagesGiveRejectedPixelsClassZeroAndTiesTheEarlierModel) {
    const int32_t image = ImageWithThreeModels();
    ASSERT_FALSE(HasFailure());
    CVQMapper::Background(&mapper, 0, 0, gui);
    {
        BlockAccess values(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK);
        ASSERT_TRUE(values.isFloats());
        std::fill(values.floats(), values.floats() + kS, 0.0f);  // spectrum 0
    }
    const CVQVar list = mapper.GetModelList(gui, 0);
    ASSERT_EQ(list.GetSize(), 3);
    const CVQVar second = Data()["Datas"][list[1].Get(0)]["Matrix"]["Axis"][0]["Values"];
    const std::vector<float> first = Floats(Data()["Datas"][list[0].Get(0)]["Matrix"]["Axis"][0]["Values"]);
    {
        BlockAccess same(second, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(first.size()));
        std::copy(first.begin(), first.end(), same.floats());
    }
    Params()["ModelThr"] = 0.0;
    for (const int32_t field : {2, 3}) {
        SCOPED_TRACE(field);
        Params()["ModelMode"] = (field << 20) | 0x80;
        ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
        const CVQVar k = Data()["Datas"][Data()["Children"][image]["Class"][0].Get(0)];
        const std::vector<float> classes = Floats(k["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(classes.size(), 60u);
        EXPECT_EQ(classes[0], 0.0f) << "the rejected spectrum";
        std::set<int> seen;
        for (size_t n = 1; n < classes.size(); ++n) seen.insert(static_cast<int>(std::ceil(classes[n] - 1e-6f)));
        EXPECT_EQ(seen, (std::set<int>{1, 3})) << "the copy of the first model takes no pixel";
        EXPECT_EQ(k["Colors"][0].Get(0), 0xFFFFFF);
        EXPECT_EQ(k["KfColors"][0].Get(-1.0), 0.0);
    }
    list.Remove(1);
    Params()["ModelMode"] = 0x200000;
    ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
    const CVQVar k = Data()["Datas"][Data()["Children"][image]["Class"][0].Get(0)];
    const std::vector<float> classes = Floats(k["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(classes.size(), 60u);
    EXPECT_TRUE(std::all_of(classes.begin(), classes.end(), [](float c) { return c == 0.0f; }));
    EXPECT_EQ(k["Colors"].GetSize(), 1);
    EXPECT_EQ(k["KfColors"][1].Get(0), 1);
}

// The view needs its area and every score map it names: a lost map takes the
// class child out of the tree and the pass fails; without the "Distr" area
// nothing is built at all.
TEST_F(MapperModels, AClassViewWithoutItsAreaOrItsScoreMapsFailsAndDropsTheChild) {
    const int32_t image = ImageWithThreeModels();
    ASSERT_FALSE(HasFailure());
    CVQMapper::Background(&mapper, 0, 0, gui);
    Params()["ModelMode"] = 0x200000;
    Params()["ClassShow"][0] = 0;
    Params()["ClassShow"][1] = 2;
    ASSERT_EQ(mapper.UpdateClassView(image, gui), 0);
    const int32_t w = Data()["Children"][image]["Class"][0].Get(0);
    ASSERT_NE(w, 0);
    ASSERT_TRUE(Data()["Datas"][w].Exists());

    const CVQVar scores = Data()["Depends"][image]["Score"];
    const int32_t last = scores[2].Get(0);
    Data()["Datas"][last].Remove(1);
    EXPECT_EQ(mapper.UpdateClassView(image, gui), E_FAIL);
    EXPECT_FALSE(Data()["Datas"][w].Exists());

    Data()["Areas"]["Distr"].Remove(1);
    EXPECT_EQ(mapper.UpdateClassView(image, gui), E_FAIL);
    EXPECT_FALSE(Data()["Datas"][w].Exists());
}

// The cluster image takes the first score map's geometry and writes its
// classes as floats: a map whose values are bytes is refused, its bytes kept.
TEST_F(MapperModels, AClusterImageOverAByteScoreMapIsRefused) {
    const int32_t image = ImageWithThreeModels();
    ASSERT_FALSE(HasFailure());
    CVQMapper::Background(&mapper, 0, 0, gui);
    const int32_t first = Data()["Depends"][image]["Score"][0].Get(0);
    const CVQVar values = Data()["Datas"][first]["Matrix"]["Axis"][0]["Values"];
    const int32_t count = BlockSize(values);
    ASSERT_GT(count, 0);
    {
        BlockAccess bytes(values, VQT_NEW_BLOCK, VQ_BYTES, count);
        ASSERT_NE(bytes.data(), nullptr);
        std::memset(bytes.data(), 7, static_cast<size_t>(count));
    }
    Params()["ModelMode"] = 0x200000;
    EXPECT_EQ(mapper.UpdateClassView(image, gui), E_FAIL);
    BlockAccess kept(values, VQT_GET_BLOCK);
    ASSERT_EQ(kept.kind(), VQ_BYTES);
    const auto* b = static_cast<const uint8_t*>(kept.data());
    EXPECT_TRUE(std::all_of(b, b + count, [](uint8_t v) { return v == 7; }));
}

}  // namespace

// The search's progress text is shown before the search, whether the choice
// is searched or taken from the remembered positions.
TEST_F(MapperModels, TheInitialLoadingTextIsShownAlsoForARememberedChoice) {
    constexpr int kRows = 12;
    MixtureImage mix(kRows);
    std::vector<float> data(kRows * kS);
    for (int r = 0; r < kRows; ++r)
        for (int i = 0; i < kS; ++i) data[r * kS + i] = mix(r, i);
    CVQMatrixRows rows(data.data(), kRows, kS);
    CVQModelEngine engine;
    CVQModelProgress progress(&root);
    CVQModelRun run;
    run.S = kS;
    run.m = 2;
    run.ctx = gui;
    run.progress = &progress;
    const std::vector<int32_t> remembered = {3, 4, 5, kRows};
    const std::vector<int32_t>* choices[] = {&remembered, nullptr};
    for (const std::vector<int32_t>* choice : choices) {
        SCOPED_TRACE(choice ? "remembered" : "searched");
        Data()["Info"]["Pane"][0] = "";
        CVQFloatArray loadings;
        CVQGramTable inverses;
        std::vector<int32_t> positions;
        int32_t counter = 0;
        ASSERT_EQ(engine.InitialLoadings(rows, run, loadings, &inverses, positions, &counter, choice),
                  0);
        EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()),
                  "Initial Loading Calculation");
    }
}

namespace {

// The subtraction reads the values as the kind they hold: on grey bytes and
// on each colour plane of an image, every line of the planes loses its fit
// (a level and a slope here, gone but for the bytes' rounding), written
// back as bytes.
TEST_F(MapperModels, SubFitCorrectsEveryLineOfAPixelImage) {
    constexpr int kLines = 4;
    for (const int32_t kind : {VQ_GRAY, VQ_RGB}) {
        SCOPED_TRACE(kind);
        const int planes = kind == VQ_RGB ? 3 : 1;
        const int32_t image = NewImage(kLines, 1, kS, [](int, int) { return 0.0f; }, false);
        const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
        {
            BlockAccess v(values, VQT_NEW_BLOCK, kind, kLines * kS);
            auto* bytes = static_cast<uint8_t*>(v.data());
            ASSERT_TRUE(bytes);
            // Channel p of pixel (l, i): a straight line of its own.
            for (int p = 0; p < planes; ++p)
                for (int l = 0; l < kLines; ++l)
                    for (int i = 0; i < kS; ++i)
                        bytes[planes * (l * kS + i) + p] =
                            static_cast<uint8_t>(40 + 10 * p + 5 * l + (i * 60) / (kS - 1));
        }
        CVQParList params("DataID", CVQPar(image), "Count", CVQPar(int32_t{0}), "BaseDegree",
                          CVQPar(int32_t{2}));
        ASSERT_EQ(root.CallModule("VQMapping", "SubFit", &params, gui, 0), 0);
        BlockAccess v(values, VQT_GET_BLOCK);
        ASSERT_EQ(v.kind(), kind);
        const auto* bytes = static_cast<const uint8_t*>(v.data());
        for (int p = 0; p < planes; ++p)
            for (int l = 0; l < kLines; ++l)
                for (int i = 0; i < kS; ++i)
                    ASSERT_LE(bytes[planes * (l * kS + i) + p], 1) << p << " " << l << " " << i;
    }
}

}  // namespace

namespace {

// A model measured on another grid is resampled onto the data's axis, and a
// model may enter with a negative amount: a data of -2.5 times a ramp over a
// level of 7 loses everything to a ramp model sampled every half point.
// Baseline degrees outside 0..32 are refused and change nothing.
TEST_F(MapperModels, SubFitResamplesTheModelAndTakesNegativeAmounts) {
    const int32_t id = NewImage(
        2, 1, kS, [](int r, int i) { return static_cast<float>(7 + r - 2.5 * i); }, false);
    const int32_t model = NewImage(
        1, 1, 2 * kS - 1, [](int, int j) { return static_cast<float>(j) / 2; }, false);
    {
        BlockAccess x(Data()["Datas"][model]["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        for (int j = 0; j < 2 * kS - 1; ++j) x.floats()[j] = static_cast<float>(100 + j / 2.0);
    }
    const CVQVar values = Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"];
    const auto before = Floats(values);
    int32_t ids[1] = {model};
    const auto request = [&](int32_t degree) {
        CVQParList params("DataID", CVQPar(id), "ModelIDs", CVQPar::ByPointer(VQ_INT, ids),
                          "Count", CVQPar(int32_t{1}), "BaseDegree", CVQPar(degree));
        return root.CallModule("VQMapping", "SubFit", &params, gui, 0);
    };
    for (const int32_t degree : {-1, 33}) {
        SCOPED_TRACE(degree);
        EXPECT_EQ(request(degree), E_FAIL);
        EXPECT_EQ(Floats(values), before);
    }
    const int32_t stamp = StampOf(Data()["Datas"][id]);
    ASSERT_EQ(request(1), 0);
    for (float v : Floats(values)) ASSERT_NEAR(v, 0.0f, 1e-3);
    EXPECT_NE(StampOf(Data()["Datas"][id]), stamp) << "views see the changed spectra";
}

}  // namespace

// The edges of the PCA build and of "Smooth": one spectrum is no image to
// analyse (only the dendrogram goes), a count of 0 still replaces the old
// models by none, and a stopped "Smooth" answers 0 and leaves the data.
TEST_F(MapperModels, PcaEdgesOneSpectrumNoCountAndAStoppedSmooth) {
    for (int single : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "single " << single);
        root.RootCall(VQR_APP_OPTIONS, gui, single, 1, nullptr, nullptr, nullptr, nullptr);
        const int32_t one = NewImage(1, 1, kS, [](int, int i) { return Pure(0, i); });
        const CVQVar lone = Data()["Datas"][one];
        lone["DendoTree"][0] = 1;
        const auto before = Floats(lone["Matrix"]["Axis"][0]["Values"]);
        EXPECT_EQ(mapper.RunPcaModel(0.0, 2, 0x100, true, gui), E_FAIL);
        EXPECT_FALSE(lone["DendoTree"].Exists());
        EXPECT_TRUE(Models(one).empty());
        EXPECT_EQ(Floats(lone["Matrix"]["Axis"][0]["Values"]), before);
        EXPECT_EQ(mapper.SmoothByPca(one, 2, gui), E_FAIL);
        EXPECT_EQ(Floats(lone["Matrix"]["Axis"][0]["Values"]), before);

        MixtureImage mix(30);
        const int32_t image = NewImage(5, 6, kS, mix);
        Params()["Iteration"][1] = 20;
        ASSERT_EQ(mapper.RunPcaModel(0.0, 2, 0x100, true, gui), 0);
        ASSERT_EQ(Models(image).size(), 2u);
        ASSERT_EQ(mapper.RunPcaModel(0.0, 0, 0x100, true, gui), 0);
        EXPECT_TRUE(Models(image).empty()) << "the old models are removed, none written";

        const auto values = Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]);
        std::atomic<uint32_t> stop{1};
        gui->m_pStopWord = &stop;
        EXPECT_EQ(mapper.SmoothByPca(image, 1, gui), 0);
        gui->m_pStopWord = nullptr;
        EXPECT_EQ(Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]), values);
    }
}

// An active image of a small number (0 when none is shown, or a damaged
// value) names no data: the build fails and touches none, where the number
// would otherwise pick a data by its place in the list.
TEST_F(MapperModels, AModelBuildOfNoImageIdTouchesNoDataByItsPlace) {
    MixtureImage mix(30);
    const int32_t images[] = {NewImage(5, 6, kS, mix), NewImage(5, 6, kS, mix)};
    const CVQVar datas = Data()["Datas"];
    Params()["Iteration"][1] = 20;
    Params()["Iteration"][2] = 20;
    for (const int32_t image : images) {
        int32_t place = -1;
        for (int32_t i = 0; i < datas.GetSize(); ++i)
            if (datas[i].GetID() == image) place = i;
        ASSERT_GE(place, 0);
        SCOPED_TRACE(place);
        datas[image]["DendoTree"][0] = 1;
        Data()["ActDataType"]["SpIm"] = place;
        EXPECT_EQ(mapper.RunPcaModel(0.0, 2, 0x100, true, gui), E_FAIL);
        EXPECT_EQ(mapper.BuildModels(0.0, 2, 0x200, true, gui), E_FAIL);
        EXPECT_TRUE(datas[image]["DendoTree"].Exists());
        EXPECT_TRUE(Models(image).empty());
    }
    Data()["ActDataType"]["SpIm"] = images[1];
    EXPECT_EQ(mapper.RunPcaModel(0.0, 2, 0x100, true, gui), 0);
    EXPECT_EQ(Models(images[1]).size(), 2u);
}

// Of exactly 1,025 spectra the last is the first row the row cache keeps in
// its file: it must reach the loops. That spectrum alone holds a strong
// narrow band, so the first loading is that band (and "Smooth" with one
// component gives it back) only when the row was not lost.
TEST_F(MapperModels, ThePcaOf1025SpectraTakesTheFirstRowKeptInTheFile) {
    constexpr int kWide = 41, kHigh = 25, kLast = kWide * kHigh - 1;
    const MixtureImage mix(kWide * kHigh);
    const auto band = [](int i) { return static_cast<float>(MappingGauss(i, 58, 2)); };
    const auto value = [&](int r, int i) { return r == kLast ? 1000 * band(i) : mix(r, i); };
    std::vector<float> last(kS);
    for (int i = 0; i < kS; ++i) last[i] = value(kLast, i);
    for (int single : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "single " << single);
        root.RootCall(VQR_APP_OPTIONS, gui, single, 1, nullptr, nullptr, nullptr, nullptr);
        const int32_t image = NewImage(kWide, kHigh, kS, value);
        Params()["Iteration"][1] = 20;
        ASSERT_EQ(mapper.RunPcaModel(0.0, 1, 0x100, true, gui), 0);
        const auto models = Models(image);
        ASSERT_EQ(models.size(), 1u);
        EXPECT_GT(std::fabs(Cosine(models[0], last)), 0.999);

        ASSERT_EQ(mapper.SmoothByPca(image, 1, gui), 0);
        const std::vector<float> values = Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(values.size(), size_t{kLast + 1} * kS);
        for (int i = 0; i < kS; i += 7)
            EXPECT_NEAR(values[size_t{kLast} * kS + i], last[i], 1e-3 * 1000) << i;
    }
}

// Every line rejected by the pre-processing ("Exclude low intensity" with
// the threshold at the top of the range) leaves no row: the build fails and
// writes no model. "Smooth" with Count 0 keeps no component: every value
// becomes 0.
TEST_F(MapperModels, PcaOfOnlyRejectedLinesFailsAndASmoothOfNoComponentZeroesTheData) {
    for (int single : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "single " << single);
        root.RootCall(VQR_APP_OPTIONS, gui, single, 1, nullptr, nullptr, nullptr, nullptr);
        MixtureImage mix(30);
        const int32_t image = NewImage(5, 6, kS, mix);
        Params()["Iteration"][1] = 20;
        EXPECT_EQ(mapper.RunPcaModel(100.0, 2, 0x100 | kModeLowIntensity, true, gui), E_FAIL);
        EXPECT_TRUE(Models(image).empty());
        ASSERT_EQ(mapper.RunPcaModel(50.0, 2, 0x100 | kModeLowIntensity, true, gui), 0);
        EXPECT_EQ(Models(image).size(), 2u) << "lines above half the range are kept";

        const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
        ASSERT_EQ(mapper.SmoothByPca(image, 0, gui), 0);
        const std::vector<float> smoothed = Floats(values);
        ASSERT_EQ(smoothed.size(), size_t{30} * kS);
        EXPECT_TRUE(std::all_of(smoothed.begin(), smoothed.end(), [](float v) { return v == 0; }));
    }
}

// With "Keep existing models" each kept model is resampled onto the image's
// axis and fitted out of every row first: a model of component 0 over an
// axis of its own (half the step, another start) leaves loadings with
// nothing of component 0 in them.
TEST_F(MapperModels, PcaWithKeptModelsTakesThemResampledOutOfEveryRow) {
    std::vector<float> pure(kS);
    for (int i = 0; i < kS; ++i) pure[i] = Pure(0, i);
    for (int single : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "single " << single);
        root.RootCall(VQR_APP_OPTIONS, gui, single, 1, nullptr, nullptr, nullptr, nullptr);
        MixtureImage mix(30);
        const int32_t image = NewImage(5, 6, kS, mix);
        int32_t model = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &model, 0, nullptr, nullptr, nullptr);
        {
            const CVQVar axes = Data()["Datas"][model]["Matrix"]["Axis"];
            constexpr int kPoints = 160;
            BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
            BlockAccess y(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
            for (int j = 0; j < kPoints; ++j) {
                x.floats()[j] = static_cast<float>(96 + 0.5 * j);
                y.floats()[j] = static_cast<float>(MappingGauss(x.floats()[j] - 100.0, 12, 5));
            }
        }
        Data()["Depends"][image]["Model"][model] = model;
        Params()["Iteration"][1] = 20;
        ASSERT_EQ(mapper.RunPcaModel(0.0, 2, 0x100 | 0x40, false, gui), 0);
        const auto models = Models(image);
        ASSERT_EQ(models.size(), 3u);
        EXPECT_EQ(Data()["Depends"][image]["Model"][0].Get(0), model) << "the kept model stays first";
        for (int k = 1; k < 3; ++k) {
            EXPECT_LT(std::fabs(Cosine(models[k], pure)), 1e-3) << "loading " << k;
            double s = 0;
            for (float v : models[k]) s += v * v;
            EXPECT_NEAR(s, 1.0, 1e-3) << "loading " << k;
        }
    }
}

namespace {

// "Open models" keeps what the file module opened only when it is a single
// spectrum: it joins the model list as a "Model" bound to no file; a map
// opened the same way is closed again. "Save models" hands every model to the
// file module's save dialog, which writes them into the file chosen; with no
// models nothing is asked.
TEST_F(MapperModels, OpenedSpectraBecomeModelsOtherDataCloseAndSaveWritesTheModels) {
    MixtureImage mix(4);
    const int32_t image = NewImage(2, 2, kS, mix);
    Data()["ActDataType"]["SpIm"] = image;
    const int32_t spectrum = NewImage(
        1, 1, kS, [](int, int i) { return Pure(1, i); }, false);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][3].Remove(1);
    Data()["Datas"][spectrum]["Matrix"]["Axis"][2].Remove(1);
    // The file module is loaded on its first call: before it, its dialogs cannot be answered.
    ASSERT_NE(root.Host().LoadModule("VQFiler", gui, 0, false), nullptr);
    const std::filesystem::path filer =
        std::filesystem::path(KESTROLA_MODULE_TREE) / "MODULES/COMMON/BASIC/VQFiler.so";
    const auto answer = [&](const std::optional<std::filesystem::path>& file) {
        std::optional<std::u16string> text;
        if (file) text = kestrola::os::utf8ToUtf16(file->string());
        ASSERT_TRUE(
            kestrola::testing::AnswerModuleDialog(filer, kestrola::ui::ScriptedDialog::file, text));
    };
    const auto save = [&](int32_t id, const std::filesystem::path& file) {
        std::u16string name = kestrola::os::utf8ToUtf16(file.string());
        int32_t saved = id;
        CVQParList params("Mode", CVQPar(int32_t{0x1 | 0x10000}), "DataID",
                          CVQPar::ByPointer(VQ_INT, &saved), "FileName",
                          CVQPar(static_cast<void*>(name.data())));
        return root.CallModule("VQFiler", "LoadSave", &params, gui, 0);
    };
    ASSERT_EQ(save(spectrum, folder / "one.k6s"), S_OK);
    ASSERT_EQ(save(image, folder / "map.k6m"), S_OK);
    const CVQVar list = Data()["Depends"][image]["Model"];
    const int32_t open = Data()["Datas"].GetSize();

    answer(folder / "one.k6s");
    EXPECT_EQ(mapper.OperModel(VQI_MODEL_OPEN, 0, gui), 0);
    ASSERT_EQ(list.GetSize(), 1);
    const CVQVar model = Data()["Datas"][list[0].Get(0)];
    EXPECT_NE(list[0].Get(0), spectrum);
    EXPECT_EQ(std::string(model["Type"].GetString().c_str()), "Model");
    EXPECT_FALSE(model["File"].Exists());
    EXPECT_EQ(Floats(model["Matrix"]["Axis"][0]["Values"]),
              Floats(Data()["Datas"][spectrum]["Matrix"]["Axis"][0]["Values"]));
    EXPECT_EQ(Data()["Datas"].GetSize(), open + 1);

    answer(folder / "map.k6m");
    EXPECT_EQ(mapper.OperModel(VQI_MODEL_OPEN, 0, gui), 0);
    EXPECT_EQ(list.GetSize(), 1);
    EXPECT_EQ(Data()["Datas"].GetSize(), open + 1) << "the opened map is closed again";

    answer(folder / "models.k6s");
    EXPECT_EQ(mapper.OperModel(VQI_MODEL_SAVE, 0, gui), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "models.k6s"));
    mapper.OperModel(VQI_MODEL_CUT, 0, gui);
    answer(folder / "none.k6s");
    EXPECT_EQ(mapper.OperModel(VQI_MODEL_SAVE, 0, gui), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "none.k6s"));
    answer(std::nullopt);
}

}  // namespace
