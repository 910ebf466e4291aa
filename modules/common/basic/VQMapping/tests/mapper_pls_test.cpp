// PLS prediction of a map, of the probe and of a single spectrum from a
// calibration model whose concentrations are known.

#include <random>

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tests/mapping_fixture.h"
#include "modules/common/basic/VQMapping/tree_rows.h"

namespace {

constexpr int kS = 48;

float Band(int k, int i) {
    static const double centre[3] = {10, 24, 38}, width[3] = {4, 6, 3};
    return static_cast<float>(MappingGauss(i, centre[k], width[k]));
}

// Concentrations of spectrum r (seeded), and the spectrum they make.
struct Mixture {
    std::vector<float> c;
    Mixture(int rows, unsigned seed) : c(rows * 3) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> share(0.1, 1.0);
        for (float& v : c) v = static_cast<float>(share(rng));
    }
    float operator()(int r, int i) const {
        return 10 * (c[r * 3] * Band(0, i) + c[r * 3 + 1] * Band(1, i) + c[r * 3 + 2] * Band(2, i));
    }
};

class MapperPls : public MappingFixture {
protected:
    MapperPls() { mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping"))); }
    // A calibration model of n spectra with their concentrations.
    int32_t NewModel(const Mixture& cal, int n, int factors) {
        const int32_t model = NewImage(n, 1, kS, cal, false);
        const CVQVar m = Data()["Datas"][model];
        m["Type"] = "PLS";
        m["PLSCount"] = 3;
        m["PLSFactor"] = factors;
        for (int c = 0; c < 3; ++c) {
            m["PLSName"][c] = (std::string("C") + char('1' + c)).c_str();
            for (int s = 0; s < n; ++s) m["PLSTable"][c][s] = double(cal.c[s * 3 + c]);
        }
        return model;
    }
    std::vector<float> Score(int32_t image, int c) {
        return Floats(Data()["Datas"][Data()["Depends"][image]["PLSScore"][c].Get(0)]["Matrix"]
                                      ["Axis"][0]["Values"]);
    }
    CVQMapper mapper;
};

TEST_F(MapperPls, ConcentrationImagesMatchTheKnownMixture) {
    const Mixture cal(30, 3), img(40, 8);
    const int32_t image = NewImage(8, 5, kS, img);
    const int32_t model = NewModel(cal, 30, 3);
    Data()["Depends"][image]["PLS"][0] = model;
    Params()["ModelThr"] = 0.0;
    ASSERT_EQ(mapper.UpdatePls(image, 0, 0, gui), 0);
    for (int c = 0; c < 3; ++c) {
        const std::vector<float> score = Score(image, c);
        ASSERT_EQ(score.size(), 40u) << c;
        for (int r = 0; r < 40; ++r) EXPECT_NEAR(score[r], img.c[r * 3 + c], 0.02) << r << " " << c;
        const CVQVar data = Data()["Datas"][Data()["Depends"][image]["PLSScore"][c].Get(0)];
        EXPECT_EQ(std::string(data["Process"].GetString().c_str()), "PLS");
        EXPECT_EQ(std::string(data["Matrix"]["Axis"][0]["Unit"].GetString().c_str()), "a.u.");
    }
    // Nothing changed: no new prediction (the images keep their change stamps).
    const int32_t stamp = Data()["Datas"][Data()["Depends"][image]["PLSScore"][0].Get(0)]
                              ["Matrix"]["Axis"][0]["Values"]
                                  .GetStamp();
    mapper.UpdatePls(image, 0, 0, gui);
    EXPECT_EQ(Data()["Datas"][Data()["Depends"][image]["PLSScore"][0].Get(0)]["Matrix"]["Axis"][0]
                  ["Values"]
                      .GetStamp(),
              stamp);
    // Normalised: the concentrations of each spectrum sum to 100 %.
    Params()["ModelMode"] = 0x20;
    mapper.UpdatePls(image, 0, 0, gui);
    const std::vector<float> a = Score(image, 0), b = Score(image, 1), c = Score(image, 2);
    for (int r = 0; r < 40; ++r) EXPECT_NEAR(a[r] + b[r] + c[r], 100.0, 1e-3);
    EXPECT_EQ(std::string(Data()["Datas"][Data()["Depends"][image]["PLSScore"][0].Get(0)]["Matrix"]
                                  ["Axis"][0]["Unit"]
                                      .GetString()
                                      .c_str()),
              "%");
}

// A map larger than one page of the tree and kept paged (40 x 40 spectra of
// 48 points): the spectra past its first 65,536 values are read from the
// page, and every one gets its concentrations.
TEST_F(MapperPls, APagedMapPastItsFirstPageIsPredictedInFull) {
    const Mixture cal(30, 3), img(1600, 8);
    const int32_t image = NewImage(40, 40, kS, img);
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    ASSERT_EQ(values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED), 1600 * kS);
    values.Release(block, VQT_EDIT_BLOCK_PAGED);
    const int32_t model = NewModel(cal, 30, 3);
    Data()["Depends"][image]["PLS"][0] = model;
    Params()["ModelThr"] = 0.0;
    ASSERT_EQ(mapper.UpdatePls(image, 0, 0, gui), 0);
    for (int c = 0; c < 3; ++c) {
        const std::vector<float> score = Score(image, c);
        ASSERT_EQ(score.size(), 1600u) << c;
        for (int r = 0; r < 1600; ++r)
            ASSERT_NEAR(score[r], img.c[r * 3 + c], 0.02) << r << " " << c;
    }
}

TEST_F(MapperPls, TheProbeAndASingleSpectrumGetConcentrationsAndAnError) {
    const Mixture cal(30, 3), img(6, 11);
    const int32_t image = NewImage(3, 2, kS, img);
    const int32_t probe = NewImage(1, 1, kS, [&](int, int i) { return img(4, i); }, false);
    const int32_t model = NewModel(cal, 30, 3);
    Data()["Depends"][image]["PLS"][0] = model;
    mapper.UpdatePls(image, probe, 0, gui);
    const CVQVar conc = Data()["Datas"][probe]["PLSConc"];
    ASSERT_EQ(conc.GetSize(), 4);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(conc[c].Get(0.0), img.c[4 * 3 + c], 0.02) << c;
    EXPECT_LT(conc[3].Get(1.0), 0.1);
    EXPECT_EQ(Data()["Links"][probe]["PLS"][0].Get(-1), model);
    // A single spectrum as the target: count + 1 entries, the last the error in percent.
    const int32_t spectrum = NewImage(1, 1, kS, [&](int, int i) { return img(2, i); }, false);
    Data()["ActData1"] = spectrum;
    Params()["ModelMode"] = 0x10000;
    Data()["Depends"][spectrum]["PLS"][0] = model;
    mapper.UpdatePls(image, probe, 0, gui);
    const CVQVar own = Data()["Datas"][spectrum]["PLSConc"];
    ASSERT_EQ(own.GetSize(), 4);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(own[c].Get(0.0), img.c[2 * 3 + c], 0.02) << c;
}

// Without a probe (ID 0), or with the active data as the target while there
// is none, no other data receives the probe's link to the model.
TEST_F(MapperPls, WithoutAProbeOrATargetNoOtherDataIsLinkedToTheModel) {
    const Mixture cal(30, 3), img(6, 11);
    const int32_t image = NewImage(3, 2, kS, img);
    const int32_t model = NewModel(cal, 30, 3);
    Data()["Depends"][image]["PLS"][0] = model;
    const CVQVar bystander = Data()["Links"][image]["Marker"];
    bystander = 1;
    mapper.UpdatePls(image, 0, 0, gui);
    ASSERT_EQ(Data()["Depends"][image]["PLSScore"].GetSize(), 3);
    EXPECT_FALSE(Data()["Links"][image]["PLS"].Exists());
    EXPECT_FALSE(Data()["Datas"][image]["ConcDraw"].Exists());

    Data()["Links"][image]["PLS"].Remove(1);
    Data()["ActData1"].Remove(1);
    Data()["Locals"][GetHash("VQMapping")]["PredID"] = model;
    for (const int32_t mode : {0x10000 | 0x4000000, 0x10000 | 0x8000000}) {
        Params()["ModelMode"] = mode;
        mapper.UpdatePls(image, 0, 0, gui);
        EXPECT_FALSE(Data()["Links"][image]["PLS"].Exists()) << std::hex << mode;
        EXPECT_EQ(Data()["Links"].GetSize(), 1) << std::hex << mode;
    }
}

// Hidden results take the images out of their area and still hand the
// module's mode word to the probe; without a probe (ID 0) or a target (-1) no
// other data gets it, so a map keeps its own mode word (its baseline bit
// among it).
TEST_F(MapperPls, HiddenResultsLeaveTheAreaAndGiveTheModeWordToTheProbeAlone) {
    const Mixture cal(30, 3), img(6, 11);
    const int32_t image = NewImage(3, 2, kS, img);
    const int32_t probe = NewImage(1, 1, kS, [&](int, int i) { return img(4, i); }, false);
    const int32_t model = NewModel(cal, 30, 3);
    Data()["Depends"][image]["PLS"][0] = model;
    Data()["Areas"]["Score"]["Type"] = "Score";
    ASSERT_EQ(mapper.UpdatePls(image, 0, 0, gui), 0);
    ASSERT_EQ(Data()["Areas"]["Score"]["Datas"].GetSize(), 3);
    const struct {
        int32_t mode, probe;
    } cases[] = {{0x4000000, 0}, {0x4000000 | 0x10000, 0}, {0x4000000, probe}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " probe " << c.probe);
        Data()["Datas"][image]["ModelMode"] = 0x20000000;
        Data()["Datas"][model]["ModelMode"].Remove(1);
        Data()["Datas"][probe]["ModelMode"].Remove(1);
        Params()["ModelMode"] = c.mode;
        const int32_t datas = Data()["Datas"].GetSize();
        ASSERT_EQ(mapper.UpdatePls(image, c.probe, 0, gui), 0);
        EXPECT_EQ(Data()["Areas"]["Score"]["Datas"].GetSize(), 0);
        EXPECT_EQ(Data()["Datas"].GetSize(), datas) << "no entry made for a probe that is none";
        EXPECT_EQ(Data()["Datas"][image]["ModelMode"].Get(0), 0x20000000);
        EXPECT_FALSE(Data()["Datas"][model]["ModelMode"].Exists());
        if (c.probe)
            EXPECT_EQ(Data()["Datas"][probe]["ModelMode"].Get(0), c.mode);
        else
            EXPECT_FALSE(Data()["Datas"][probe]["ModelMode"].Exists());
    }
}

// The images are titled by the model's component names and coloured in the
// "Score" area by "PLSColors" or the default table; another model reference
// takes the previous model out of the "PLS" area and shows the new one there.
TEST_F(MapperPls, ImagesTakeTheModelsNamesAndColoursAndAnotherModelReplacesItInItsArea) {
    const Mixture cal(30, 3), img(6, 11);
    const int32_t image = NewImage(3, 2, kS, img);
    const int32_t first = NewModel(cal, 30, 3), second = NewModel(cal, 20, 2);
    Data()["Depends"][image]["PLS"][0] = first;
    Params()["PLSColors"][0] = 0x123456;
    for (const char* area : {"PLS", "Score"})
        Data()["Areas"][area]["Type"] = area;  // as the map tab makes them
    const auto shownIn = [this](const char* area) {
        std::vector<int32_t> ids;
        const CVQVar list = Data()["Areas"][area]["Datas"];
        for (int32_t i = 0; i < list.GetSize(); ++i) ids.push_back(AreaEntryId(list[i]));
        return ids;
    };
    const auto entryOf = [this](const char* area, int32_t id) {
        const CVQVar list = Data()["Areas"][area]["Datas"];
        for (int32_t i = 0; i < list.GetSize(); ++i)
            if (AreaEntryId(list[i]) == id) return list[i];
        return CVQVar();
    };
    ASSERT_EQ(mapper.UpdatePls(image, 0, 0, gui), 0);
    EXPECT_EQ(shownIn("PLS"), std::vector<int32_t>{first});
    const int32_t colours[3] = {0x123456, 0x00FF00, 0xFF0000};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const int32_t id = Data()["Depends"][image]["PLSScore"][c].Get(0);
        EXPECT_EQ(std::string(Data()["Datas"][id]["Title"].GetString().c_str()),
                  std::string("C") + char('1' + c));
        const CVQVar entry = entryOf("Score", id);
        ASSERT_TRUE(entry.Exists());
        EXPECT_EQ(entry["Color"].Get(-1), colours[c]);
    }
    // Another colour rewrites the colours alone: the concentrations stay.
    const std::vector<float> before = Score(image, 1);
    Params()["PLSColors"][1] = 0x654321;
    ASSERT_EQ(mapper.UpdatePls(image, 0, 0, gui), 0);
    EXPECT_EQ(entryOf("Score", Data()["Depends"][image]["PLSScore"][1].Get(0))["Color"].Get(-1),
              0x654321);
    EXPECT_EQ(Score(image, 1), before);
    Data()["Depends"][image]["PLS"][0] = second;
    ASSERT_EQ(mapper.UpdatePls(image, 0, 0, gui), 0);
    EXPECT_EQ(shownIn("PLS"), std::vector<int32_t>{second});
}

// Another probe takes the model's link over: the last probe's link goes.
TEST_F(MapperPls, AnotherProbeTakesTheModelsLinkFromTheLastOne) {
    const Mixture cal(30, 3), img(6, 11);
    const int32_t image = NewImage(3, 2, kS, img);
    const int32_t first = NewImage(1, 1, kS, [&](int, int i) { return img(1, i); }, false);
    const int32_t second = NewImage(1, 1, kS, [&](int, int i) { return img(5, i); }, false);
    const int32_t model = NewModel(cal, 30, 3);
    Data()["Depends"][image]["PLS"][0] = model;
    ASSERT_EQ(mapper.UpdatePls(image, first, 0, gui), 0);
    EXPECT_EQ(Data()["Links"][first]["PLS"][0].Get(-1), model);
    ASSERT_EQ(mapper.UpdatePls(image, second, 0, gui), 0);
    EXPECT_FALSE(Data()["Links"][first]["PLS"].Exists());
    EXPECT_EQ(Data()["Links"][second]["PLS"][0].Get(-1), model);
    const CVQVar conc = Data()["Datas"][second]["PLSConc"];
    ASSERT_EQ(conc.GetSize(), 4);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(conc[c].Get(0.0), img.c[5 * 3 + c], 0.02) << c;
}

TEST_F(MapperPls, ASingularCalibrationIsReportedAndPredictsNothing) {
    const Mixture img(12, 4);
    const int32_t image = NewImage(4, 3, kS, img);
    const int32_t model = NewModel(Mixture(10, 1), 10, 3);
    {
        BlockAccess zero(Data()["Datas"][model]["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK);
        std::fill(zero.floats(), zero.floats() + zero.count(), 0.0f);
    }
    Data()["Depends"][image]["PLS"][0] = model;
    ASSERT_EQ(mapper.UpdatePls(image, 0, 0, gui), 0);
    for (int c = 0; c < 3; ++c) {
        const std::vector<float> score = Score(image, c);
        ASSERT_EQ(score.size(), 12u);
        for (float v : score) EXPECT_EQ(v, 0.0f);
    }
    // A model of a single spectrum cannot be calibrated; clamped counts are used.
    const int32_t flat = NewImage(1, 1, kS, img, false);
    Data()["Datas"][flat]["PLSCount"] = 15;
    Data()["Depends"][image]["PLS"][0] = flat;
    int32_t count = 0, changes = 0;
    EXPECT_EQ(mapper.Pls().UpdatePlsScores(image, flat, &count, &changes, gui), E_FAIL);
    EXPECT_EQ(count, 10);
    Data()["Datas"][flat]["PLSCount"] = 0;
    EXPECT_EQ(mapper.Pls().UpdatePlsScores(image, flat, &count, &changes, gui), E_FAIL);
    EXPECT_EQ(count, 1);
}

}  // namespace

namespace {

// The scratch store in memory, its reads failing from a given one on (a
// full disk or a store that went away while the kernel runs).
struct FailingStore {
    std::vector<std::vector<char>> files;
    std::vector<int64_t> positions;
    int reads = 0, failFrom = 1 << 30;
    bool Serve(VQGeneralCall& c, int32_t& r) {
        r = 0;
        if (c.i1 == 0) {
            files.emplace_back();
            positions.push_back(0);
            *static_cast<void**>(c.p1) = reinterpret_cast<void*>(files.size());
            return true;
        }
        const size_t f = reinterpret_cast<size_t>(c.p1) - 1;
        if (c.i1 == 2) {
            positions[f] = *static_cast<int64_t*>(c.p2);
        } else if (c.i1 == 3 || c.i1 == 4) {
            const int64_t bytes =
                int64_t(*static_cast<int32_t*>(c.p3)) * *static_cast<int32_t*>(c.p4);
            char* buffer = static_cast<char*>(c.p2);
            std::vector<char>& file = files[f];
            if (c.i1 == 4) {
                if (static_cast<int64_t>(file.size()) < positions[f] + bytes)
                    file.resize(positions[f] + bytes);
                std::copy(buffer, buffer + bytes, file.begin() + positions[f]);
            } else if (reads++ >= failFrom ||
                       static_cast<int64_t>(file.size()) < positions[f] + bytes) {
                *static_cast<int32_t*>(c.p4) = 0;
                r = E_FAIL;
                return true;
            } else {
                std::copy(file.begin() + positions[f], file.begin() + positions[f] + bytes, buffer);
            }
            positions[f] += bytes;
        }
        return true;
    }
};

TEST_F(MapperPls, AScratchFileThatFailsDuringThePredictionIsAnErrorAndStoresNoImages) {
    const Mixture cal(30, 3), img(12, 8);
    const int32_t image = NewImage(4, 3, kS, img);
    const int32_t model = NewModel(cal, 30, 3);
    Data()["Depends"][image]["PLS"][0] = model;
    Params()["ModelThr"] = 0.0;
    FailingStore store;
    auto serve = [&](VQGeneralCall& c, int32_t& r) { return store.Serve(c, r); };
    root.Calls().Register(VQR_STORE_FILE, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_STORE_FILE, VQCallLock::Unlocked, serve);
    int32_t count = 0, changes = 0;
    ASSERT_EQ(mapper.Pls().UpdatePlsScores(image, model, &count, &changes, gui), 0);
    ASSERT_TRUE(Data()["Depends"][image]["PLSScore"].Exists());  // the store itself works
    const int reads = store.reads;
    // A second image, predicted with the last read of the kernel failing.
    const int32_t other = NewImage(4, 3, kS, img);
    Data()["Depends"][other]["PLS"][0] = model;
    store.reads = 0;
    store.failFrom = reads - 1;
    const CVQVar errors = Data()["Info"]["Temp"];
    const int32_t before = errors["ErrCount"];
    EXPECT_EQ(mapper.Pls().UpdatePlsScores(other, model, &count, &changes, gui), E_FAIL);
    EXPECT_EQ(static_cast<int32_t>(errors["ErrCount"]), before + 1);
    EXPECT_FALSE(Data()["Depends"][other]["PLSScore"].Exists());
    root.Calls().Register(VQR_STORE_FILE, VQCallLock::Unlocked, {});
}

// A prediction that failed on its scratch store is made again at the next
// pass once the store works, although no input of the map changed.
TEST_F(MapperPls, APredictionThatFailedIsMadeAgainAtTheNextPass) {
    const Mixture cal(30, 3), img(12, 8);
    const int32_t model = NewModel(cal, 30, 3);
    Params()["ModelThr"] = 0.0;
    FailingStore store;
    auto serve = [&](VQGeneralCall& c, int32_t& r) { return store.Serve(c, r); };
    root.Calls().Register(VQR_STORE_FILE, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_STORE_FILE, VQCallLock::Unlocked, serve);
    int32_t count = 0, changes = 0;
    const int32_t first = NewImage(4, 3, kS, img);
    Data()["Depends"][first]["PLS"][0] = model;
    ASSERT_EQ(mapper.Pls().UpdatePlsScores(first, model, &count, &changes, gui), 0);
    const std::vector<float> expected = Score(first, 0);
    const int reads = store.reads;

    const int32_t image = NewImage(4, 3, kS, img);
    Data()["Depends"][image]["PLS"][0] = model;
    store.reads = 0;
    store.failFrom = reads - 1;
    ASSERT_EQ(mapper.Pls().UpdatePlsScores(image, model, &count, &changes, gui), E_FAIL);
    store.failFrom = 1 << 30;
    changes = 0;
    EXPECT_EQ(mapper.Pls().UpdatePlsScores(image, model, &count, &changes, gui), 0);
    EXPECT_GT(changes, 0);
    ASSERT_TRUE(Data()["Depends"][image]["PLSScore"].Exists());
    EXPECT_EQ(Score(image, 0), expected);
    // Once made, the prediction is not made again.
    changes = 0;
    EXPECT_EQ(mapper.Pls().UpdatePlsScores(image, model, &count, &changes, gui), 0);
    EXPECT_EQ(changes, 0);
    root.Calls().Register(VQR_STORE_FILE, VQCallLock::Unlocked, {});
}

// With "Remove low intensity" the spectra that never rise above the
// threshold are left out and show 0 in every image; the others keep their
// concentrations.
TEST_F(MapperPls, SpectraBelowTheThresholdAreZeroInEveryImage) {
    const Mixture cal(30, 3), img(40, 8);
    // Odd rows a hundredth of the mixture: far below half the range.
    const auto value = [&](int r, int i) { return (r % 2 ? 0.01f : 1.0f) * img(r, i); };
    const int32_t image = NewImage(8, 5, kS, value);
    const int32_t model = NewModel(cal, 30, 3);
    Data()["Depends"][image]["PLS"][0] = model;
    Params()["ModelThr"] = 50.0;
    Params()["ModelMode"] = 0x80;
    float lo = 1e30f, hi = -1e30f;
    for (int r = 0; r < 40; ++r)
        for (int i = 0; i < kS; ++i) lo = std::min(lo, value(r, i)), hi = std::max(hi, value(r, i));
    const double threshold = lo + (hi - lo) * 0.5;
    ASSERT_EQ(mapper.UpdatePls(image, 0, 0, gui), 0);
    int keptRows = 0;
    for (int c = 0; c < 3; ++c) {
        const std::vector<float> score = Score(image, c);
        ASSERT_EQ(score.size(), 40u);
        for (int r = 0; r < 40; ++r) {
            bool above = false;
            for (int i = 0; i < kS; ++i) above |= value(r, i) > threshold;
            if (!above) {
                EXPECT_EQ(score[r], 0.0f) << r << " " << c;
                continue;
            }
            keptRows += c == 0;
            EXPECT_NEAR(score[r], img.c[r * 3 + c], 0.02) << r << " " << c;
        }
    }
    EXPECT_GT(keptRows, 5);
    EXPECT_LT(keptRows, 20);
}

// The calibration profiles hold the first 100 spectra of a larger model,
// and their axis has as many entries as their values.
TEST_F(MapperPls, ProfilesOfALargeCalibrationHoldItsFirstHundredSpectra) {
    const Mixture cal(120, 3), img(6, 8);
    const int32_t image = NewImage(3, 2, kS, img);
    const int32_t model = NewModel(cal, 120, 3);
    Data()["Depends"][image]["PLS"][0] = model;
    Data()["Areas"]["PLSConc"]["Style"] = 0;
    Params()["ModelThr"] = 0.0;
    Params()["ModelMode"] = 0x1000000;
    ASSERT_EQ(mapper.UpdatePls(image, 0, 0, gui), 0);
    const CVQVar list = Data()["Depends"][model]["PLSConc"];
    ASSERT_EQ(list.GetSize(), 3);
    for (int c = 0; c < 3; ++c) {
        const CVQVar profile = Data()["Datas"][list[c].Get(0)];
        const std::vector<float> values = Floats(profile["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(values.size(), 100u) << c;
        for (int s = 0; s < 100; ++s) EXPECT_FLOAT_EQ(values[s], cal.c[s * 3 + c]) << s;
        EXPECT_EQ(Floats(profile["Matrix"]["Axis"][1]["Values"]).size(), 100u) << c;
        EXPECT_EQ(profile["Parent"].Get(0), model);
    }
}

}  // namespace

namespace {

// Every baseline degree below 0 means no baseline terms, as -1 does: going
// from one to another predicts nothing again. The largest degree is taken
// whole; the prediction does not depend on it.
TEST_F(MapperPls, BaselineDegreesBelowZeroAreAllNoBaselineAndTheLargestIsTakenWhole) {
    const Mixture cal(30, 3), img(12, 8);
    const int32_t model = NewModel(cal, 30, 3);
    Params()["ModelThr"] = 0.0;
    const int32_t image = NewImage(4, 3, kS, img);
    Data()["Depends"][image]["PLS"][0] = model;
    const CVQVar map = Data()["Datas"][image];
    int32_t count = 0, changes = 0;
    ASSERT_EQ(mapper.Pls().UpdatePlsScores(image, model, &count, &changes, gui), 0);
    const std::vector<float> expected = Score(image, 0);
    map["ModelMode"] = 0x20000000;  // baseline terms, read from the map
    for (const int32_t degree : {-1, -2, -100, INT32_MIN}) {
        SCOPED_TRACE(degree);
        map["ModelDegree"] = degree;
        changes = 0;
        EXPECT_EQ(mapper.Pls().UpdatePlsScores(image, model, &count, &changes, gui), 0);
        EXPECT_EQ(changes, 0);
    }
    map["ModelDegree"] = INT32_MAX;
    changes = 0;
    EXPECT_EQ(mapper.Pls().UpdatePlsScores(image, model, &count, &changes, gui), 0);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(map["Stamp"]["PLS"]["ModelBase"].Get(0), INT32_MAX);
    EXPECT_EQ(Score(image, 0), expected);
}

}  // namespace
