// The CLS results of the probe and the sum or subtraction of selected models.

#include <cmath>
#include <atomic>
#include <climits>
#include <mutex>
#include <set>

#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_paging.h"
#include "app/assembly/testing/number_blocks.h"
#include "app/core/tree/tree_state.h"
#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tests/mapping_fixture.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/vq_block.h"

namespace {

constexpr int kS = 40;

float BandA(int i) { return static_cast<float>(MappingGauss(i, 12, 4)); }
float BandB(int i) { return static_cast<float>(MappingGauss(i, 28, 5)); }

class MapperClsProbe : public MappingFixture {
protected:
    MapperClsProbe() { mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping"))); }
    int32_t Spectrum(const std::function<float(int)>& f) {
        const int32_t id = NewImage(1, 1, kS, [&](int, int i) { return f(i); }, false);
        Data()["Datas"][id]["Matrix"]["Axis"][3].Remove(1);
        Data()["Datas"][id]["Matrix"]["Axis"][2].Remove(1);
        return id;
    }
    // Row r: (r + 1) A + 2 B.
    int32_t Image() {
        return NewImage(3, 2, kS, [](int r, int i) { return (r + 1) * BandA(i) + 2 * BandB(i); });
    }
    // The spectral image that appeared since ids was taken.
    int32_t NewData(const std::set<int32_t>& ids) const {
        const CVQVar datas = Data()["Datas"];
        for (int32_t k = 0; k < datas.GetSize(); ++k)
            if (!ids.count(datas[k].GetID()) &&
                std::string(datas[k]["Type"].GetString().c_str()) == "SpIm")
                return datas[k].GetID();
        return 0;
    }
    std::set<int32_t> Ids() const {
        std::set<int32_t> out;
        const CVQVar datas = Data()["Datas"];
        for (int32_t k = 0; k < datas.GetSize(); ++k) out.insert(datas[k].GetID());
        return out;
    }
    // The models of band A and band B, in this order.
    void AddBandModels() {
        ASSERT_EQ(mapper.AddModel(Spectrum(BandA), 0, gui), 0);
        ASSERT_EQ(mapper.AddModel(Spectrum(BandB), 0, gui), 0);
    }
    // Score image n of the image, and its values.
    CVQVar Score(int32_t image, int n) const {
        return Data()["Datas"][Data()["Depends"][image]["Score"][n].Get(0)];
    }
    CVQVar ScoreValues(int32_t image, int n) const { return Score(image, n)["Matrix"]["Axis"][0]["Values"]; }
    CVQMapper mapper;
};

TEST_F(MapperClsProbe, NormalisedLoadingsGiveSharesOfTheProbesArea) {
    const int32_t image = Image();
    ASSERT_EQ(mapper.AddModel(Spectrum(BandA), 0, gui), 0);
    const int32_t probe = Spectrum([](int i) { return 2 * BandA(i); });
    const CVQVar p = Data()["Datas"][probe];
    Params()["ModelMode"] = 0x2;
    ASSERT_EQ(mapper.UpdateModels(Data()["Datas"][image], p, gui), 0);
    double area = 0;
    for (int i = 0; i < kS; ++i) area += std::fabs(BandA(i));
    const double f = 100.0 / area;
    EXPECT_NEAR(p["Real"][0].Get(0.0), 2.0 / f, 1e-3);
    EXPECT_NEAR(p["Conc"][0].Get(0.0), 2.0, 1e-4);
    EXPECT_NEAR(p["Perc"][0].Get(0.0), 100.0, 1e-3);
    EXPECT_NEAR(p["Conc"][1].Get(-1.0), 0.0, 1e-3);  // a perfect fit
    // The drawn component spans 0 .. 2 max(A); points where it is 0 do not count.
    EXPECT_NEAR(p["LimMaxz"][0].Get(0.0), 2.0, 1e-3);
    EXPECT_GT(p["LimMinz"][1].Get(0.0), 0.0);
    // An all-zero probe: coefficients 0 and no error (its area counts as 1).
    const int32_t zero = Spectrum([](int) { return 0.0f; });
    ASSERT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][zero], gui), 0);
    EXPECT_EQ(Data()["Datas"][zero]["Conc"][0].Get(-1.0), 0.0);
    EXPECT_EQ(Data()["Datas"][zero]["Conc"][1].Get(-1.0), 0.0);
    // A probe on another axis is refused and keeps the earlier results.
    const int32_t shorter = NewImage(1, 1, kS / 2, [](int, int i) { return BandA(i); }, false);
    Data()["Datas"][shorter]["Conc"][0] = 7.0;
    EXPECT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][shorter], gui), E_FAIL);
    EXPECT_EQ(Data()["Datas"][shorter]["Conc"][0].Get(0.0), 7.0);
}

// A probe of 2 A on a flat baseline of 3, fitted with one baseline term:
// the baseline is given apart, drawn as a curve that does not count as a
// change of the probe, and the drawn ranges take it in; the range outside
// the shown limits takes only the points below or above them. With both
// normalisations the shares follow the loadings.
TEST_F(MapperClsProbe, BaselineTermsAndDrawingRangesOfTheProbe) {
    const int32_t image = Image();
    ASSERT_EQ(mapper.AddModel(Spectrum(BandA), 0, gui), 0);
    const int32_t probe = Spectrum([](int i) { return 2 * BandA(i) + 3.0f; });
    const CVQVar p = Data()["Datas"][probe];
    p["Matrix"]["Axis"][0]["Stamp"]["Limits"][4] = 120.0;  // swapped: Hi below Lo
    p["Matrix"]["Axis"][0]["Stamp"]["Limits"][5] = 105.0;
    p["ModelBase"][3] = 9.0;  // left over from a fit of higher degree
    Params()["ModelMode"] = 0x2 | 0x10;
    Data()["Datas"][image]["ModelMode"] = 0x10000000;  // "Add baseline" of degree 0
    Data()["Datas"][image]["ModelDegree"] = 0;
    ASSERT_EQ(mapper.UpdateModels(Data()["Datas"][image], p, gui), 0);
    double area = 0, areaProbe = 0;
    for (int i = 0; i < kS; ++i) {
        area += std::fabs(BandA(i));
        areaProbe += std::fabs(2 * BandA(i) + 3.0f);
    }
    const double f = 100.0 / area;
    EXPECT_NEAR(p["Real"][0].Get(0.0), 2.0 / f, 1e-3);
    EXPECT_NEAR(p["Conc"][0].Get(0.0), 2.0, 1e-3);
    EXPECT_NEAR(p["Perc"][0].Get(0.0), 2.0 / f * 10000.0 / areaProbe, 1e-3);
    EXPECT_EQ(p["ModelBase"].GetSize(), 1);
    EXPECT_NEAR(p["ModelBase"][0].Get(0.0), 3.0, 1e-3);
    const std::vector<float> base = Floats(p["ModelBaseArr"]);
    ASSERT_EQ(base.size(), size_t{kS});
    for (float v : base) EXPECT_NEAR(v, 3.0, 1e-3);
    double outsideLo = 1e30, outsideHi = -1e30;
    for (int i = 0; i < kS; ++i) {
        if (100 + i >= 105 && 100 + i <= 120) continue;
        outsideLo = std::min(outsideLo, 2.0 * BandA(i) + 3.0);
        outsideHi = std::max(outsideHi, 2.0 * BandA(i) + 3.0);
    }
    EXPECT_NEAR(p["LimMinz"][0].Get(0.0), 3.0, 1e-3);
    EXPECT_NEAR(p["LimMaxz"][0].Get(0.0), 5.0, 1e-3);
    EXPECT_NEAR(p["LimMinz"][2].Get(0.0), outsideLo, 1e-3);
    EXPECT_NEAR(p["LimMaxz"][2].Get(0.0), outsideHi, 1e-3);
    // Writing the results changed the probe; the next update finds them
    // unchanged, and its drawn baseline is no change of the probe.
    ASSERT_EQ(mapper.UpdateModels(Data()["Datas"][image], p, gui), 0);
    EXPECT_EQ(p["Stamp"]["Model"]["DirtySpectr"].Get(0), StampOf(p));
    EXPECT_NEAR(p["Conc"][0].Get(0.0), 2.0, 1e-3);
}

TEST_F(MapperClsProbe, UseForSpectrumFitsTheActiveDataOnTheUpdatePass) {
    const int32_t active = Spectrum([](int i) { return 2 * BandA(i); });
    Data()["ActData1"] = active;
    Params()["ModelMode"] = 0x2 | 0x10000;  // "Use for spectrum": the models of the active data
    ASSERT_EQ(mapper.AddModel(Spectrum(BandA), 0, gui), 0);
    const CVQVar p = Data()["Datas"][active];
    mapper.UpdateMaps(false, gui);
    mapper.UpdateMaps(false, gui);
    EXPECT_NEAR(p["Conc"][0].Get(0.0), 2.0, 1e-4);
}

// Models used for a single spectrum fit no image: a sum asked then is an
// unchanged copy of the spectrum, and the spectrum's own results are fitted.
TEST_F(MapperClsProbe, ASumForASingleSpectrumIsAnUnchangedCopy) {
    const int32_t active = Spectrum([](int i) { return 2 * BandA(i) + BandB(i); });
    Data()["ActData1"] = active;
    Params()["ModelMode"] = 0x10000;
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const CVQVar p = Data()["Datas"][active];
    const std::vector<float> original = Floats(p["Matrix"]["Axis"][0]["Values"]);
    mapper.UpdateMaps(false, gui);
    Params()["NewSpIm"] = 1;
    mapper.OperModel(VQI_MODEL_NEW_SPIM, 0, gui);
    const std::set<int32_t> before = Ids();
    mapper.UpdateMaps(false, gui);
    EXPECT_EQ(mapper.m_nPendingSum, 0);
    int32_t made = 0;
    for (int32_t k = 0; k < Data()["Datas"].GetSize() && !made; ++k)
        if (!before.count(Data()["Datas"][k].GetID())) made = Data()["Datas"][k].GetID();
    ASSERT_NE(made, 0);
    EXPECT_EQ(Floats(Data()["Datas"][made]["Matrix"]["Axis"][0]["Values"]), original);
    EXPECT_NEAR(p["Conc"][0].Get(0.0), 2.0, 1e-3);
    EXPECT_NEAR(p["Conc"][1].Get(0.0), 1.0, 1e-3);
}

// With "Use for spectrum" and no active data the update of the active data
// fits nothing and makes no data.
TEST_F(MapperClsProbe, UseForSpectrumWithoutAnActiveDataMakesNoData) {
    Params()["ModelMode"] = 0x10000;
    ASSERT_EQ(mapper.AddModel(Spectrum(BandA), 0, gui), 0);
    Data()["ActData1"].Remove(1);
    const std::set<int32_t> before = Ids();
    mapper.UpdateMaps(false, gui);
    EXPECT_EQ(Ids(), before);
    EXPECT_FALSE(Data()["Datas"][-1].Exists());
}

// Each image keeps its own model list: the models of the image shown before
// leave the model area when another image's models are brought up to date.
TEST_F(MapperClsProbe, TheModelsOfAnotherImageLeaveTheModelArea) {
    const auto shown = [&](int32_t id) {
        const CVQVar entries = Data()["Areas"]["Model"]["Datas"];
        for (int32_t i = 0; i < entries.GetSize(); ++i) {
            const CVQVar entry = entries[i];
            if ((entry["ID"].Exists() ? entry["ID"].Get(0) : entry.Get(0)) == id) return true;
        }
        return false;
    };
    Data()["Areas"]["Model"]["Type"] = "Model";  // as the model panel makes it
    const int32_t first = Image(), second = Image();
    const int32_t probe = Spectrum(BandA);
    // The image becomes the active one, gets a model of the band and is brought up to date.
    const auto modelOf = [&](int32_t image, float (*band)(int)) {
        Data()["ActDataType"]["SpIm"] = image;
        EXPECT_EQ(mapper.AddModel(Spectrum(band), 0, gui), 0);
        EXPECT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui), 0);
        return Data()["Depends"][image]["Model"][0].Get(0);
    };
    const int32_t firstModel = modelOf(first, BandA);
    ASSERT_NE(firstModel, 0);
    ASSERT_TRUE(shown(firstModel));
    const int32_t secondModel = modelOf(second, BandB);
    ASSERT_NE(secondModel, 0);
    EXPECT_TRUE(shown(secondModel));
    EXPECT_FALSE(shown(firstModel));
    EXPECT_TRUE(Data()["Datas"][firstModel].Exists()) << "taken out of the area, not deleted";
    // Back on the first image: its model again, the second's gone.
    Data()["ActDataType"]["SpIm"] = first;
    ASSERT_EQ(mapper.UpdateModels(Data()["Datas"][first], Data()["Datas"][probe], gui), 0);
    EXPECT_TRUE(shown(firstModel));
    EXPECT_FALSE(shown(secondModel));
}

TEST_F(MapperClsProbe, SelectedModelsAreSummedOrSubtractedIntoANewImage) {
    const int32_t image = Image();
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const int32_t probe = Spectrum(BandA);
    root.RootCall(VQR_APP_OPTIONS, gui, 1, 0, nullptr, nullptr, nullptr, nullptr);
    std::vector<std::string> logged;
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              if (c.i1 == 32 && c.p2 && c.p3 && c.p4)
                                  logged.push_back(std::string(static_cast<char*>(c.p2)) + "/" +
                                                   static_cast<char*>(c.p3) + "/" +
                                                   static_cast<char*>(c.p4));
                              r = 0;
                              return true;
                          });
    VQSetModuleRoot(&root);
    // Each copy names its making in its history and on the operation log.
    const auto run = [&](int32_t argument, int32_t selected) {
        Params()["NewSpIm"] = selected;
        mapper.OperModel(VQI_MODEL_NEW_SPIM, argument, gui);
        const std::set<int32_t> before = Ids();
        logged.clear();
        EXPECT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui), 0);
        EXPECT_EQ(mapper.m_nPendingSum, 0);
        const int32_t made = NewData(before);
        EXPECT_NE(made, 0);
        const CVQVar history = Data()["Datas"][made]["Tables"]["History"];
        EXPECT_EQ(std::string(history[history.GetSize() - 1]["Name"].GetString().c_str()),
                  argument == 0 ? "Spectral Map:Sum models" : "Spectral Map:Subtract models");
        const std::string detail =
            argument == 0 ? "CLS Fitting/Sum selected models/" : "CLS Fitting/Subtract selected models/";
        EXPECT_EQ(logged, (std::vector<std::string>{detail + "Start", detail + "OK"}));
        return Floats(Data()["Datas"][made]["Matrix"]["Axis"][0]["Values"]);
    };
    const std::vector<float> original = Floats(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"]);
    // Sum of model A alone: row r is (r + 1) A; subtracting B leaves the same.
    std::vector<float> sum = run(0, 1);
    ASSERT_EQ(sum.size(), original.size());
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < kS; ++i) EXPECT_NEAR(sum[r * kS + i], (r + 1) * BandA(i), 1e-3);
    const std::vector<float> rest = run(1, 2);
    for (size_t k = 0; k < rest.size(); ++k) EXPECT_NEAR(rest[k], sum[k], 1e-3);
    // Nothing selected: a subtraction copies, a sum gives zeros.
    EXPECT_EQ(run(1, 0), original);
    for (float v : run(0, 0)) EXPECT_EQ(v, 0.0f);
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    VQSetModuleRoot(nullptr);
}

// An update that fails is not taken as done: the next pass, with nothing
// changed, tries again and fails again instead of answering 0 with the
// results missing.
TEST_F(MapperClsProbe, AFailedUpdateIsTriedAgainOnTheNextPass) {
    const struct {
        const char* what;
        bool modelAxis;  // else: a probe on another axis
    } cases[] = {{"a model's axis of bytes", true}, {"a probe on another axis", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t image = Image();
        Data()["ActDataType"]["SpIm"] = image;
        ASSERT_NO_FATAL_FAILURE(AddBandModels());
        int32_t probe = Spectrum(BandA);
        if (c.modelAxis) {
            const int32_t model = mapper.GetModelList(gui, 0)[0].Get(0);
            BlockAccess bytes(Data()["Datas"][model]["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK,
                              VQ_GRAY, kS);
            ASSERT_TRUE(bytes.data());
        } else {
            probe = NewImage(1, 1, kS / 2, [](int, int i) { return BandA(i); }, false);
        }
        // (The second pass still sees the score images of the first counted.)
        for (int pass = 0; pass < 3; ++pass)
            EXPECT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui),
                      E_FAIL)
                << "pass " << pass;
    }
}

// With no data IDs left the score images cannot be made: no document is
// taken over under a failed ID or added, and nothing is fitted into one.
TEST_F(MapperClsProbe, WithNoNewDataIdsNoScoreImageTakesOverADocument) {
    const int32_t image = Image();
    Data()["ActDataType"]["SpIm"] = image;
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const int32_t probe = Spectrum(BandA);
    const std::set<int32_t> before = Ids();
    (*gui->m_pConfigVars)["MaxDataID"] = 2147483647;
    root.Services().pDocuments->UpdateIDs(gui);
    for (int pass = 0; pass < 3; ++pass)
        mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui);
    EXPECT_EQ(Ids(), before);
    for (const int32_t id : before)
        EXPECT_NE(std::string(Data()["Datas"][id]["Type"].GetString().c_str()), "Score") << id;
    // The score list keeps no failed ID: the next pass asks again, as the maps do.
    const CVQVar scores = Data()["Depends"][image]["Score"];
    for (int32_t i = 0; i < scores.GetSize(); ++i) EXPECT_GE(scores[i].Get(0), 0) << i;
}

// A sum whose update fails (a model's spectral axis is no float block) is
// closed as not done, never as done.
TEST_F(MapperClsProbe, ASumWhoseUpdateFailsIsReportedNotDone) {
    const int32_t image = Image();
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const int32_t probe = Spectrum(BandA);
    std::vector<std::pair<std::string, std::string>> phases;
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              if (c.i1 == 32 && c.p3 && c.p4)
                                  phases.emplace_back(static_cast<char*>(c.p3),
                                                      static_cast<char*>(c.p4));
                              r = 0;
                              return true;
                          });
    VQSetModuleRoot(&root);
    const int32_t model = mapper.GetModelList(gui, 0)[1].Get(0);
    {
        BlockAccess bytes(Data()["Datas"][model]["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK,
                          VQ_GRAY, kS);
        ASSERT_TRUE(bytes.data());
    }
    Params()["NewSpIm"] = 1;
    mapper.OperModel(VQI_MODEL_NEW_SPIM, 0, gui);
    EXPECT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui), E_FAIL);
    EXPECT_EQ(mapper.m_nPendingSum, 0);
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    VQSetModuleRoot(nullptr);
    std::vector<std::string> sum;
    for (const auto& [detail, phase] : phases)
        if (detail == "Sum selected models") sum.push_back(phase);
    EXPECT_EQ(sum, (std::vector<std::string>{"Start", "Stop"}));
}

// A sum that cannot have its new image (no data IDs left) ends as not done,
// makes no data and is not asked again on the next pass.
TEST_F(MapperClsProbe, ASumWithoutANewImageIsReportedNotDoneAndNotRepeated) {
    const int32_t image = Image();
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const int32_t probe = Spectrum(BandA);
    std::vector<std::string> sum;
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              if (c.i1 == 32 && c.p3 && c.p4 &&
                                  std::string(static_cast<char*>(c.p3)) == "Sum selected models")
                                  sum.emplace_back(static_cast<char*>(c.p4));
                              r = 0;
                              return true;
                          });
    VQSetModuleRoot(&root);
    ASSERT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui), 0);
    const std::set<int32_t> before = Ids();
    (*gui->m_pConfigVars)["MaxDataID"] = 2147483647;
    root.Services().pDocuments->UpdateIDs(gui);
    ASSERT_NEAR(Floats(ScoreValues(image, 0))[0], 1.0, 1e-3);
    // The image changes in the same pass: the failed pass does not count it as fitted.
    {
        BlockAccess v(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK);
        for (int i = 0; i < kS; ++i) v.floats()[i] = 5 * BandA(i) + 2 * BandB(i);
    }
    Params()["NewSpIm"] = 1;
    mapper.OperModel(VQI_MODEL_NEW_SPIM, 0, gui);
    EXPECT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui), E_FAIL);
    EXPECT_EQ(mapper.m_nPendingSum, 0);
    EXPECT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui), 0);
    EXPECT_NEAR(Floats(ScoreValues(image, 0))[0], 5.0, 1e-3);
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    VQSetModuleRoot(nullptr);
    EXPECT_EQ(sum, (std::vector<std::string>{"Start", "Stop"}));
    EXPECT_EQ(Ids(), before);
}

// Models used for a single spectrum: a sum that cannot have its copy (no data
// IDs left) is not done either, although the spectrum itself is fitted.
TEST_F(MapperClsProbe, ASumOfASingleSpectrumWithoutACopyIsReportedNotDone) {
    const int32_t active = Spectrum([](int i) { return 2 * BandA(i) + BandB(i); });
    Data()["ActData1"] = active;
    Params()["ModelMode"] = 0x10000;
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    std::vector<std::string> sum;
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              if (c.i1 == 32 && c.p3 && c.p4 &&
                                  std::string(static_cast<char*>(c.p3)) == "Sum selected models")
                                  sum.emplace_back(static_cast<char*>(c.p4));
                              r = 0;
                              return true;
                          });
    VQSetModuleRoot(&root);
    const CVQVar p = Data()["Datas"][active];
    (*gui->m_pConfigVars)["MaxDataID"] = 2147483647;
    root.Services().pDocuments->UpdateIDs(gui);
    const std::set<int32_t> before = Ids();
    Params()["NewSpIm"] = 1;
    mapper.OperModel(VQI_MODEL_NEW_SPIM, 0, gui);
    EXPECT_EQ(mapper.UpdateModels(p, p, gui), 0);
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    VQSetModuleRoot(nullptr);
    EXPECT_EQ(mapper.m_nPendingSum, 0);
    EXPECT_EQ(Ids(), before);
    EXPECT_NEAR(p["Conc"][0].Get(0.0), 2.0, 1e-3);
    EXPECT_EQ(sum, (std::vector<std::string>{"Start", "Stop"}));
}

// A paged image of 2,000 spectra: the sum is written row by row into the new
// image, which stays paged, and the rows past the first page are right too.
TEST_F(MapperClsProbe, TheSumOfALargePagedImageStaysPaged) {
    constexpr int kRows = 2000;
    const int32_t image =
        NewImage(50, 40, kS, [](int r, int i) { return (r % 7 + 1) * BandA(i) + 2 * BandB(i); });
    const CVQVar values = Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"];
    const auto paged = [](const CVQVar& node) {
        BlockAccess block(node, VQT_GET_BLOCK_PAGED);
        return block.data() && VQPagingStore::Instance().IsPaged(
                                   BlockHeaderOf(static_cast<const uint8_t*>(block.data())));
    };
    { BlockAccess edit(values, VQT_EDIT_BLOCK_PAGED); }  // an image kept paged, as large ones are
    ASSERT_TRUE(paged(values));
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const int32_t probe = Spectrum(BandA);
    root.RootCall(VQR_APP_OPTIONS, gui, 1, 0, nullptr, nullptr, nullptr, nullptr);
    Params()["NewSpIm"] = 1;
    mapper.OperModel(VQI_MODEL_NEW_SPIM, 0, gui);
    const std::set<int32_t> before = Ids();
    ASSERT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui), 0);
    const int32_t made = NewData(before);
    ASSERT_NE(made, 0);
    const CVQVar sum = Data()["Datas"][made]["Matrix"]["Axis"][0]["Values"];
    EXPECT_TRUE(paged(sum));
    const std::vector<float> got = Floats(sum);
    ASSERT_EQ(got.size(), size_t{kRows} * kS);
    for (int r = 0; r < kRows; ++r)
        for (int i = 0; i < kS; ++i)
            ASSERT_NEAR(got[size_t(r) * kS + i], (r % 7 + 1) * BandA(i), 1e-3) << r << " " << i;
}

}  // namespace

namespace {

TEST_F(MapperClsProbe, ScoreImagesFillWhileTheFitRunsAtMostOnceASecond) {
    // Two models and the error column over four spectra, rows 0 and 1 fitted so far.
    const int32_t a = Spectrum(BandA), b = Spectrum(BandB);
    Data()["Datas"][a]["Title"] = u"A";
    Data()["Datas"][b]["Title"] = u"B";
    const CVQVar list = Data()["Lists"]["Models"];
    list[0] = a;
    list[1] = b;
    const CVQVar scores = Data()["Lists"]["Scores"];
    for (int n = 0; n < 3; ++n) scores[n] = Spectrum([](int) { return 0.0f; });
    std::vector<float> table = {1, 3, 0.5f, 2, 2, 0.25f, 0, 0, 0, 0, 0, 0};
    std::atomic<int32_t> highest{1};
    CVQClsFit fit;
    fit.H = 2, fit.K = 3, fit.rows = 4;
    fit.table = table.data();
    fit.list = list;
    fit.scores = scores;
    fit.highest = &highest;
    const auto image = [&](int n) {
        return Floats(Data()["Datas"][scores[n].Get(0)]["Matrix"]["Axis"][0]["Values"]);
    };
    // Before the deadline nothing is written.
    mapper.Cls().m_nFlushCount = 0;
    mapper.Cls().m_nFlushDeadline = INT64_MAX;
    mapper.Cls().FlushScores(fit, gui);
    EXPECT_EQ(image(0).size(), static_cast<size_t>(kS));
    // Past it: every image gets the rows fitted so far, named after its model.
    mapper.Cls().m_nFlushDeadline = 0;
    Params()["ModelMode"] = 0x10;
    mapper.Cls().FlushScores(fit, gui);
    EXPECT_EQ(mapper.Cls().m_nFlushCount.load(), 1);
    EXPECT_EQ(image(0), (std::vector<float>{25, 50, 0, 0}));
    EXPECT_EQ(image(1), (std::vector<float>{75, 50, 0, 0}));
    EXPECT_EQ(image(2), (std::vector<float>{0.5f, 0.25f, 0, 0}));
    EXPECT_EQ(std::u16string(Data()["Datas"][scores[2].Get(0)]["Title"].GetWString().c_str()),
              u"Error");
    EXPECT_EQ(std::u16string(Data()["Datas"][scores[1].Get(0)]["Title"].GetWString().c_str()),
              u"B");
    // The next flush waits for the new deadline, a second on.
    table[6] = 9;
    highest = 2;
    mapper.Cls().FlushScores(fit, gui);
    EXPECT_EQ(mapper.Cls().m_nFlushCount.load(), 1);
    EXPECT_GT(mapper.Cls().m_nFlushDeadline.load(), 0);
}

}  // namespace

namespace {

// "MaxRow" 2 fits rows 0 to 2 only. While the program acquires (its state
// word set) the score images keep one value per spectrum of the image, the
// rows not fitted yet at 0; otherwise they hold the fitted rows.
TEST_F(MapperClsProbe, MaxRowLimitsTheFitAndAcquisitionKeepsFullImages) {
    const int32_t image = Image();
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const int32_t probe = Spectrum(BandA);
    const CVQVar data = Data()["Datas"][image];
    const auto score = [&](int n) {
        return Floats(ScoreValues(image, n));
    };
    const auto expectA = [&](const std::vector<float>& got, int fitted) {
        for (int r = 0; r < static_cast<int>(got.size()); ++r)
            EXPECT_NEAR(got[r], r < fitted ? r + 1.0f : 0.0f, 1e-3) << r;
    };
    for (int32_t maxRow : {-1, 0}) {
        data["Temp"]["MaxRow"] = maxRow;
        data["Stamp"]["Model"].Remove(1);
        ASSERT_EQ(mapper.UpdateModels(data, Data()["Datas"][probe], gui), 0);
        ASSERT_EQ(score(0).size(), 6u) << maxRow;
        expectA(score(0), 6);
    }
    data["Temp"]["MaxRow"] = 2;
    data["Stamp"]["Model"].Remove(1);
    ASSERT_EQ(mapper.UpdateModels(data, Data()["Datas"][probe], gui), 0);
    ASSERT_EQ(score(0).size(), 3u);
    expectA(score(0), 3);
    root.RootCall(VQR_STATE_FLAGS, gui, 1, 0, nullptr, nullptr, nullptr, nullptr);
    data["Stamp"]["Model"].Remove(1);
    ASSERT_EQ(mapper.UpdateModels(data, Data()["Datas"][probe], gui), 0);
    root.RootCall(VQR_STATE_FLAGS, gui, 0, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(score(0).size(), 6u);
    expectA(score(0), 3);
    const std::vector<float> b = score(1);
    for (int r = 0; r < 6; ++r) EXPECT_NEAR(b[r], r < 3 ? 2.0f : 0.0f, 1e-3) << r;
}

// Toggling "Normalize scores" rebuilds the score images from their stored
// values, without a fit: the shares of each spectrum turn back into raw
// coefficients through "ScoreNorma", and the error image keeps its values.
TEST_F(MapperClsProbe, NormalisingScoresRebuildsTheImagesFromTheirStoredValues) {
    const int32_t image = Image();  // spectrum r: (r + 1) A + 2 B
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const CVQVar data = Data()["Datas"][image];
    const CVQVar probe = Data()["Datas"][Spectrum(BandA)];
    Params()["ModelMode"] = 0x8;  // with the error image
    for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(mapper.UpdateModels(data, probe, gui), 0);
    ASSERT_EQ(Floats(ScoreValues(image, 2)).size(), 6u);
    // Stored values no fit would give: a rebuild keeps to them.
    {
        BlockAccess a(ScoreValues(image, 0), VQT_EDIT_BLOCK), e(ScoreValues(image, 2), VQT_EDIT_BLOCK);
        ASSERT_TRUE(a.isFloats() && e.isFloats());
        a.floats()[0] = 6.0f;  // with B's 2: shares 75 and 25
        e.floats()[0] = 0.5f;
    }
    const auto expect = [&](int n, float row0, float row5, const char* what) {
        const std::vector<float> got = Floats(ScoreValues(image, n));
        ASSERT_EQ(got.size(), 6u) << what;
        EXPECT_NEAR(got[0], row0, 1e-3) << what << " image " << n;
        EXPECT_NEAR(got[5], row5, 1e-3) << what << " image " << n;
    };
    Params()["ModelMode"] = 0x8 | 0x10;
    ASSERT_EQ(mapper.UpdateModels(data, probe, gui), 0);
    expect(0, 75, 75, "shares");
    expect(1, 25, 25, "shares");
    expect(2, 0.5f, 0, "shares");
    Params()["ModelMode"] = 0x8;
    ASSERT_EQ(mapper.UpdateModels(data, probe, gui), 0);
    expect(0, 6, 6, "raw again");
    expect(1, 2, 2, "raw again");
    expect(2, 0.5f, 0, "raw again");
    EXPECT_FALSE(Score(image, 0)["ScoreNorma"].Exists());
}

// The score images carry their model's title, the error image its own name;
// each is a "Score" or "Error" in a.u. with the fit on record. The error of a
// spectrum is the root of the residual sum of squares of its least-squares
// fit over the spectral points.
TEST_F(MapperClsProbe, ScoreImagesAreNamedAndTheErrorIsTheRootResidualOverThePoints) {
    const auto bandC = [](int i) { return static_cast<float>(MappingGauss(i, 20, 3)); };
    const int32_t image = NewImage(3, 2, kS, [&](int r, int i) {
        return (r + 1) * BandA(i) + 2 * BandB(i) + (r == 0 ? 0.5f * bandC(i) : 0.0f);
    });
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const CVQVar list = Data()["Depends"][image]["Model"];
    Data()["Datas"][list[0].Get(0)]["Title"] = u"Band A";
    Data()["Datas"][list[1].Get(0)]["Title"] = u"Band B";
    const CVQVar probe = Data()["Datas"][Spectrum(BandA)];
    Params()["ModelMode"] = 0x8;
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_EQ(mapper.UpdateModels(Data()["Datas"][image], probe, gui), 0);

    // The residual of row 0 by the normal equations of A and B.
    double aa = 0, ab = 0, bb = 0, ay = 0, by = 0;
    std::vector<double> y(kS);
    for (int i = 0; i < kS; ++i) {
        y[i] = float(BandA(i) + 2 * BandB(i) + 0.5f * bandC(i));
        aa += BandA(i) * BandA(i), ab += BandA(i) * BandB(i), bb += BandB(i) * BandB(i);
        ay += BandA(i) * y[i], by += BandB(i) * y[i];
    }
    const double det = aa * bb - ab * ab;
    const double ca = (ay * bb - by * ab) / det, cb = (by * aa - ay * ab) / det;
    double r = 0;
    for (int i = 0; i < kS; ++i) r += std::pow(y[i] - ca * BandA(i) - cb * BandB(i), 2);
    ASSERT_GT(ca, 0);
    ASSERT_GT(cb, 0);

    const std::u16string titles[] = {u"Band A", u"Band B", u"Error"};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const CVQVar score = Score(image, n);
        EXPECT_EQ(std::u16string(score["Title"].GetWString().c_str()), titles[n]);
        EXPECT_EQ(std::string(score["Matrix"]["Axis"][0]["Type"].GetString().c_str()),
                  n == 2 ? "Error" : "Score");
        EXPECT_EQ(std::string(score["Matrix"]["Axis"][0]["Unit"].GetString().c_str()), "a.u.");
        const CVQVar entry = score["Tables"]["History"][0];
        EXPECT_EQ(std::string(entry["Name"].GetString().c_str()), "Generated");
        EXPECT_EQ(std::string(entry["Params"].GetString().c_str()), "CLS Fitting");
    }
    const std::vector<float> a = Floats(ScoreValues(image, 0)), e = Floats(ScoreValues(image, 2));
    ASSERT_EQ(e.size(), 6u);
    EXPECT_NEAR(a[0], ca, 1e-4);
    EXPECT_NEAR(e[0], std::sqrt(r) / kS, 1e-5);
    EXPECT_GT(e[0], 1e-4);
    EXPECT_NEAR(e[1], 0, 1e-5);
}

// The fit names its progress "CLS Fitting." and starts and stops the pane
// timer; while the program acquires it touches neither.
TEST_F(MapperClsProbe, FitProgressIsNamedAndSilentWhileAcquiring) {
    const int32_t image = Image();
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const int32_t probe = Spectrum(BandA);
    const CVQVar data = Data()["Datas"][image];
    std::mutex lock;
    std::set<std::string> texts;
    int progress = 0, timers = 0;
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        std::lock_guard guard(lock);
        ++progress;
        if (c.p1) texts.insert(static_cast<const char*>(c.p1));
        r = 0;
        return true;
    });
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Unlocked, [&](VQGeneralCall&, int32_t& r) {
        std::lock_guard guard(lock);
        ++timers;
        r = 0;
        return true;
    });
    for (const bool acquiring : {false, true}) {
        if (acquiring) root.RootCall(VQR_STATE_FLAGS, gui, 1, 0, nullptr, nullptr, nullptr, nullptr);
        progress = timers = 0;
        texts.clear();
        data["Stamp"]["Model"].Remove(1);
        EXPECT_EQ(mapper.UpdateModels(data, Data()["Datas"][probe], gui), 0);
        if (acquiring) {
            EXPECT_EQ(progress, 0);
            EXPECT_EQ(timers, 0);
        } else {
            EXPECT_EQ(texts, (std::set<std::string>{"CLS Fitting."}));
            EXPECT_EQ(timers, 2);  // started and stopped
        }
    }
    root.RootCall(VQR_STATE_FLAGS, gui, 0, 1, nullptr, nullptr, nullptr, nullptr);
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Unlocked, {});
}

// A spectral axis that changes length while the image is fitted no longer
// matches the resampled models: the update fails and the pane timer stops.
TEST_F(MapperClsProbe, AnAxisThatChangesLengthDuringTheFitFails) {
    const int32_t image = Image();
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const int32_t probe = Spectrum(BandA);
    const CVQVar data = Data()["Datas"][image];
    root.RootCall(VQR_APP_OPTIONS, gui, 1, 0, nullptr, nullptr, nullptr, nullptr);  // row by row
    bool changed = false;
    int timers = 0;
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.i1 >= 0 && !changed) {
            changed = true;
            CVQBlock longer(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kS + 1);
        }
        r = 0;
        return true;
    });
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Unlocked, [&](VQGeneralCall&, int32_t& r) {
        ++timers;
        r = 0;
        return true;
    });
    EXPECT_EQ(mapper.UpdateModels(data, Data()["Datas"][probe], gui), E_FAIL);
    EXPECT_TRUE(changed);
    EXPECT_EQ(timers, 2);
    root.Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Unlocked, {});
}

// When the program renumbered the change stamps since the last update, every
// stamp an image remembered differs although nothing changed: an image other
// than the one updated last is then not fitted again for its spectra or its
// geometry. Without a renumbering, or for the image updated last, a change of
// the spectra is fitted again.
TEST_F(MapperClsProbe, RenumberedStampsDoNotRefitAnImageOtherThanTheLastOne) {
    const int32_t first = Image(), second = Image();
    const int32_t probe = Spectrum(BandA);
    const auto update = [&](int32_t image) {
        Data()["ActDataType"]["SpIm"] = image;
        return mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui);
    };
    for (const int32_t image : {first, second}) {
        Data()["ActDataType"]["SpIm"] = image;
        ASSERT_EQ(mapper.AddModel(Spectrum(BandA), 0, gui), 0);
        ASSERT_EQ(update(image), 0);
    }
    const auto score = [&] {
        return Floats(ScoreValues(first, 0));
    };
    const auto scaleFirst = [&] {
        BlockAccess values(Data()["Datas"][first]["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK);
        ASSERT_TRUE(values.isFloats());
        for (int32_t i = 0; i < values.count(); ++i) values.floats()[i] *= 10.0f;
    };
    const std::vector<float> fitted = score();
    ASSERT_EQ(fitted.size(), 6u);
    ASSERT_GT(fitted[5], fitted[0]);
    const auto scaled = [&](float by) {
        std::vector<float> out(fitted);
        for (float& v : out) v *= by;
        return out;
    };
    const auto expectScores = [&](const std::vector<float>& want, const char* what) {
        const std::vector<float> got = score();
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t r = 0; r < got.size(); ++r)
            EXPECT_NEAR(got[r], want[r], 1e-3 * std::fabs(want[r]) + 1e-4) << what << " row " << r;
    };
    struct Step {
        bool renumbered;
        float expected;  // the scores as a multiple of the first fit
        const char* what;
    };
    // The second image was updated last; then the first, and so on.
    const Step steps[] = {
        {false, 10, "a change without renumbering is fitted"},
        {true, 100, "after renumbering, the image updated last is fitted"},
        {true, 100, "after renumbering, another image keeps its scores"},
    };
    for (const Step& step : steps) {
        if (&step == &steps[2]) {
            ASSERT_EQ(update(second), 0);
        }
        scaleFirst();
        if (step.renumbered) ++TreeCounters().nRenewedAfterWrap;
        ASSERT_EQ(update(first), 0) << step.what;
        expectScores(scaled(step.expected), step.what);
    }
}

}  // namespace

namespace {

// A probe cursor that moves once the fit has begun ends the fit, and the next
// pass fits again; while the program acquires, the probe's moves leave the fit
// running, on the parallel workers and row by row alike. The move is made when
// the fit asks for the program's state word, after the fit took the probe's
// stamp and before its first row.
TEST_F(MapperClsProbe, AProbeMovedDuringTheFitEndsItUnlessTheProgramAcquires) {
    const int32_t image = Image();  // spectrum r: (r + 1) A + 2 B
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const int32_t probe = Spectrum(BandA);
    const CVQVar data = Data()["Datas"][image];
    const CVQVar cursor = Data()["Cursors"]["Probe"]["Values"][0]["X"][0];
    double x = 0.0;
    root.Calls().Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, [&](VQGeneralCall&, int32_t&) {
        cursor = (x += 1.0);
        return false;  // the program's own state word answers
    });
    struct Case {
        bool acquiring, rowByRow;
        const char* what;
    };
    const Case cases[] = {
        {false, false, "parallel, not acquiring"},
        {false, true, "row by row, not acquiring"},
        {true, false, "parallel, acquiring"},
        {true, true, "row by row, acquiring"},
    };
    for (const Case& c : cases) {
        root.RootCall(VQR_APP_OPTIONS, gui, c.rowByRow ? 1 : 0, c.rowByRow ? 0 : 1, nullptr,
                      nullptr, nullptr, nullptr);
        root.RootCall(VQR_STATE_FLAGS, gui, c.acquiring ? 1 : 0, c.acquiring ? 0 : 1, nullptr,
                      nullptr, nullptr, nullptr);
        data["Stamp"]["Model"].Remove(1);
        ASSERT_EQ(mapper.UpdateModels(data, Data()["Datas"][probe], gui), 0) << c.what;
        const std::vector<float> a = Floats(ScoreValues(image, 0));
        ASSERT_EQ(a.size(), 6u) << c.what;
        const bool ended = data["Stamp"]["Model"]["ModelMode"].Get(0) == -1;
        EXPECT_EQ(ended, !c.acquiring) << c.what;
        for (int r = 0; r < 6; ++r)
            EXPECT_NEAR(a[r], c.acquiring ? r + 1.0f : 0.0f, 1e-3) << c.what << " row " << r;
    }
    root.RootCall(VQR_STATE_FLAGS, gui, 0, 1, nullptr, nullptr, nullptr, nullptr);
    root.RootCall(VQR_APP_OPTIONS, gui, 0, 1, nullptr, nullptr, nullptr, nullptr);
    root.Calls().Register(VQR_STATE_FLAGS, VQCallLock::Unlocked, {});
}

}  // namespace

namespace {

// An image read through its "LookUp" table: score pixel r is the fit of the
// spectrum at scan position r, as the intensity map places it, on the
// parallel workers and row by row alike.
TEST_F(MapperClsProbe, ScoresFollowTheScanOrderOfTheLookUpTable) {
    const int32_t image = Image();  // stored spectrum s: (s + 1) A + 2 B
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const CVQVar data = Data()["Datas"][image];
    kestrola::testing::SetNumbers(data["Matrix"]["Axis"][0]["LookUp"], VQ_INT, {6, 5, 4, 3, 2, 1});
    const CVQVar probe = Data()["Datas"][Spectrum(BandA)];
    for (const bool rowByRow : {false, true}) {
        SCOPED_TRACE(rowByRow ? "row by row" : "parallel");
        root.RootCall(VQR_APP_OPTIONS, gui, rowByRow ? 1 : 0, rowByRow ? 0 : 1, nullptr, nullptr,
                      nullptr, nullptr);
        data["Stamp"]["Model"].Remove(1);
        ASSERT_EQ(mapper.UpdateModels(data, probe, gui), 0);
        const std::vector<float> a = Floats(ScoreValues(image, 0));
        const std::vector<float> b = Floats(ScoreValues(image, 1));
        ASSERT_EQ(a.size(), 6u);
        ASSERT_EQ(b.size(), 6u);
        for (int r = 0; r < 6; ++r) {
            EXPECT_NEAR(a[r], 6.0f - r, 1e-3) << r;
            EXPECT_NEAR(b[r], 2.0f, 1e-3) << r;
        }
    }
    root.RootCall(VQR_APP_OPTIONS, gui, 0, 1, nullptr, nullptr, nullptr, nullptr);
    // A sum of model A goes into the spectrum its row fitted: stored spectrum
    // s of the new image is (s + 1) A.
    Params()["NewSpIm"] = 1;
    mapper.OperModel(VQI_MODEL_NEW_SPIM, 0, gui);
    const std::set<int32_t> before = Ids();
    ASSERT_EQ(mapper.UpdateModels(data, probe, gui), 0);
    const int32_t made = NewData(before);
    ASSERT_NE(made, 0);
    const std::vector<float> sum = Floats(Data()["Datas"][made]["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(sum.size(), size_t{6} * kS);
    for (int s = 0; s < 6; ++s)
        for (int i = 0; i < kS; ++i) ASSERT_NEAR(sum[s * kS + i], (s + 1) * BandA(i), 1e-3) << s;
}

// A pass whose score images cannot be read fails, and the next pass tries
// again although nothing the update watches changed since.
TEST_F(MapperClsProbe, AFailedRebuildOfTheScoreImagesIsTriedAgainOnTheNextPass) {
    const int32_t image = Image();  // spectrum r: (r + 1) A + 2 B
    ASSERT_NO_FATAL_FAILURE(AddBandModels());
    const CVQVar data = Data()["Datas"][image];
    const CVQVar probe = Data()["Datas"][Spectrum(BandA)];
    for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(mapper.UpdateModels(data, probe, gui), 0);
    const std::vector<float> raw = Floats(ScoreValues(image, 1));
    ASSERT_EQ(raw.size(), 6u);
    // The second image read as whole numbers: the rebuild for "Normalize scores" fails.
    kestrola::testing::SetNumbers(ScoreValues(image, 1), VQ_INT, {2, 2, 2, 2, 2, 2});
    Params()["ModelMode"] = 0x10;
    EXPECT_EQ(mapper.UpdateModels(data, probe, gui), E_FAIL);
    kestrola::testing::SetFloats(ScoreValues(image, 1), raw);
    ASSERT_EQ(mapper.UpdateModels(data, probe, gui), 0);
    const std::vector<float> a = Floats(ScoreValues(image, 0)), b = Floats(ScoreValues(image, 1));
    ASSERT_EQ(a.size(), 6u);
    ASSERT_EQ(b.size(), 6u);
    for (int r = 0; r < 6; ++r) {
        EXPECT_NEAR(a[r], 100.0f * (r + 1) / (r + 3), 1e-2) << r;
        EXPECT_NEAR(b[r], 200.0f / (r + 3), 1e-2) << r;
    }
}

}  // namespace

namespace {

// A baseline degree below 0 fits no baseline, as -1 does, whatever its size;
// one past what any fit can hold is refused.
TEST_F(MapperClsProbe, ABaselineDegreeBelowZeroFitsNoBaselineAndOnePastAnyFitIsRefused) {
    const int32_t image = Image();
    ASSERT_EQ(mapper.AddModel(Spectrum(BandA), 0, gui), 0);
    const CVQVar p = Data()["Datas"][Spectrum([](int i) { return 2 * BandA(i); })];
    const CVQVar options = Data()["Datas"][image];
    options["ModelMode"] = 0x10000000;  // "Add baseline", read from the image
    for (const int32_t degree : {-1, -2, -100, INT32_MIN}) {
        SCOPED_TRACE(degree);
        options["ModelDegree"] = degree;
        ASSERT_EQ(mapper.UpdateModels(options, p, gui), 0);
        EXPECT_NEAR(p["Conc"][0].Get(0.0), 2.0, 1e-3);
        EXPECT_EQ(p["ModelBase"].GetSize(), 0);
    }
    options["ModelDegree"] = INT32_MAX;
    EXPECT_EQ(mapper.UpdateModels(options, p, gui), E_FAIL);
    EXPECT_NEAR(p["Conc"][0].Get(0.0), 2.0, 1e-3);
}

}  // namespace

namespace {

class MapperClsUpkeep : public MapperClsProbe {
protected:
    MapperClsUpkeep() {
        Data()["Areas"]["Model"]["Type"] = "Model";
        Data()["Areas"]["Score"]["Type"] = "Score";
    }
    bool Listed(const char* area, int32_t id) const {
        return id != 0 && Data()["Areas"][area]["Datas"][id].Exists();
    }
    int32_t Update() { return mapper.UpdateModels(image, probe, gui); }
    // The image with its two band models, fitted (its first update keeps
    // what it has, the second fits).
    void Fitted() {
        const int32_t id = Image();
        image = Data()["Datas"][id];
        Data()["ActDataType"]["SpIm"] = id;
        ASSERT_NO_FATAL_FAILURE(AddBandModels());
        probe = Data()["Datas"][Spectrum(BandA)];
        for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(Update(), 0);
        models = {Data()["Depends"][id]["Model"][0].Get(0), Data()["Depends"][id]["Model"][1].Get(0)};
        scores = {Score(id, 0).GetID(), Score(id, 1).GetID()};
        ASSERT_EQ(Floats(ScoreValues(id, 0)).size(), 6u);
    }
    CVQVar image, probe;
    std::array<int32_t, 2> models{}, scores{};
};

// "Use CLS modeling" off takes the models and the score images out of the
// areas; on again, the next pass shows them again.
TEST_F(MapperClsUpkeep, SwitchingClsOffHidesModelsAndScoresAndOnShowsThemAgain) {
    ASSERT_NO_FATAL_FAILURE(Fitted());
    ASSERT_EQ(Update(), 0);
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(Listed("Model", models[n])) << n;
        ASSERT_TRUE(Listed("Score", scores[n])) << n;
    }
    Params()["ModelMode"] = 0x2000000;
    ASSERT_EQ(Update(), 0);
    for (int n = 0; n < 2; ++n) {
        EXPECT_FALSE(Listed("Model", models[n])) << n;
        EXPECT_FALSE(Listed("Score", scores[n])) << n;
        EXPECT_TRUE(Data()["Datas"][scores[n]].Exists()) << "hidden, not deleted";
    }
    Params()["ModelMode"] = 0;
    ASSERT_EQ(Update(), 0);
    for (int n = 0; n < 2; ++n) {
        EXPECT_TRUE(Listed("Model", models[n])) << n;
        EXPECT_TRUE(Listed("Score", scores[n])) << n;
    }
}

// An empty model list deletes every score image of the target and the
// probe's model links, and fits nothing.
TEST_F(MapperClsUpkeep, AnEmptyModelListRemovesEveryScoreImage) {
    ASSERT_NO_FATAL_FAILURE(Fitted());
    ASSERT_TRUE(Data()["Links"][probe.GetID()]["Models"].Exists());
    mapper.OperModel(VQI_MODEL_REMOVE, 1, gui);
    mapper.OperModel(VQI_MODEL_REMOVE, 0, gui);
    ASSERT_EQ(mapper.GetModelList(gui, 0).GetSize(), 0);
    ASSERT_EQ(Update(), 0);
    EXPECT_EQ(Data()["Depends"][image.GetID()]["Score"].GetSize(), 0);
    for (int n = 0; n < 2; ++n) EXPECT_FALSE(Data()["Datas"][scores[n]].Exists()) << n;
    EXPECT_FALSE(Data()["Links"][probe.GetID()]["Models"].Exists());
}

// Without models a requested sum or subtraction still ends on its pass: the
// copy is the image as it was, shown, and nothing is left pending for the
// models added later. A change of the options alone also clears the
// probe's model links.
TEST_F(MapperClsUpkeep, WithoutModelsASumEndsAsAnUnchangedCopyAndOptionsClearTheLinks) {
    ASSERT_NO_FATAL_FAILURE(Fitted());
    mapper.OperModel(VQI_MODEL_REMOVE, 1, gui);
    mapper.OperModel(VQI_MODEL_REMOVE, 0, gui);
    ASSERT_EQ(Update(), 0);
    const std::vector<float> original = Floats(image["Matrix"]["Axis"][0]["Values"]);
    for (const int32_t argument : {0, 1}) {
        SCOPED_TRACE(argument);
        Params()["NewSpIm"] = 1;
        mapper.OperModel(VQI_MODEL_NEW_SPIM, argument, gui);
        const std::set<int32_t> before = Ids();
        ASSERT_EQ(Update(), 0);
        EXPECT_EQ(mapper.m_nPendingSum, 0);
        const int32_t made = NewData(before);
        ASSERT_NE(made, 0);
        EXPECT_EQ(Floats(Data()["Datas"][made]["Matrix"]["Axis"][0]["Values"]), original);
    }
    // Links left from elsewhere go with the next change of the options.
    ASSERT_EQ(Update(), 0);
    ASSERT_EQ(Update(), 0);
    Data()["Links"][probe.GetID()]["Models"][5] = 5;
    ASSERT_EQ(Update(), 0);
    ASSERT_TRUE(Data()["Links"][probe.GetID()]["Models"].Exists()) << "nothing changed";
    Params()["ModelMode"] = 0x2;
    ASSERT_EQ(Update(), 0);
    EXPECT_FALSE(Data()["Links"][probe.GetID()]["Models"].Exists());
}

// "Use for spectrum" makes the image the wrong kind of target: its models and
// score images leave the areas (their data stay); back off, they return.
TEST_F(MapperClsUpkeep, UseForSpectrumTakesTheImagesModelsAndScoresOutOfTheAreas) {
    ASSERT_NO_FATAL_FAILURE(Fitted());
    ASSERT_EQ(Update(), 0);
    Params()["ModelMode"] = 0x10000;
    ASSERT_EQ(Update(), 0);
    for (int n = 0; n < 2; ++n) {
        EXPECT_FALSE(Listed("Model", models[n])) << n;
        EXPECT_FALSE(Listed("Score", scores[n])) << n;
        EXPECT_TRUE(Data()["Datas"][scores[n]].Exists()) << n;
    }
    Params()["ModelMode"] = 0;
    ASSERT_EQ(Update(), 0);
    for (int n = 0; n < 2; ++n) EXPECT_TRUE(Listed("Score", scores[n])) << n;
}

// The error image is the score image past the models: switched off, it is
// deleted and unlisted; the model scores stay.
TEST_F(MapperClsUpkeep, TheErrorImageGoesWhenTheErrorMapIsSwitchedOff) {
    Params()["ModelMode"] = 0x8;
    ASSERT_NO_FATAL_FAILURE(Fitted());
    const int32_t id = image.GetID();
    ASSERT_EQ(Data()["Depends"][id]["Score"].GetSize(), 3);
    const int32_t error = Score(id, 2).GetID();
    ASSERT_NE(error, 0);
    Params()["ModelMode"] = 0;
    ASSERT_EQ(Update(), 0);
    EXPECT_EQ(Data()["Depends"][id]["Score"].GetSize(), 2);
    EXPECT_FALSE(Data()["Datas"][error].Exists());
    for (int n = 0; n < 2; ++n) EXPECT_EQ(Score(id, n).GetID(), scores[n]) << n;
}

// Another probe takes the results: the previous probe's model links and
// concentrations are removed.
TEST_F(MapperClsUpkeep, AnotherProbeRemovesTheResultsOfThePreviousOne) {
    ASSERT_NO_FATAL_FAILURE(Fitted());
    const int32_t before = probe.GetID();
    ASSERT_TRUE(Data()["Links"][before]["Models"].Exists());
    ASSERT_TRUE(probe["Conc"].Exists());
    probe = Data()["Datas"][Spectrum(BandB)];
    ASSERT_EQ(Update(), 0);
    EXPECT_FALSE(Data()["Links"][before]["Models"].Exists());
    EXPECT_FALSE(Data()["Datas"][before]["Conc"].Exists());
    EXPECT_TRUE(Data()["Links"][probe.GetID()]["Models"].Exists());
}

// When the active data changes, what the previous active data listed under
// "Depends" leaves the areas.
TEST_F(MapperClsUpkeep, AnotherActiveDataTakesThePreviousOnesDependentsOutOfTheAreas) {
    ASSERT_NO_FATAL_FAILURE(Fitted());
    Params()["ModelMode"] = 0x10000;
    Data()["ActData1"] = image.GetID();
    mapper.UpdateActiveModels(gui);
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(Listed("Score", scores[n])) << n;
    Data()["ActData1"] = Spectrum(BandA);
    mapper.UpdateActiveModels(gui);
    for (int n = 0; n < 2; ++n) EXPECT_FALSE(Listed("Score", scores[n])) << n;
}

// A target loaded with its score images (every stamp new, no "Temp") keeps
// them at its first update while the options and counts match; a change of
// its values after that fits again.
TEST_F(MapperClsUpkeep, ALoadedTargetKeepsItsStoredScoresUntilItChanges) {
    ASSERT_NO_FATAL_FAILURE(Fitted());
    const int32_t id = image.GetID();
    const float fitted = Floats(ScoreValues(id, 0))[0];
    const auto renew = [&](const CVQVar& values) {
        const std::vector<float> same = Floats(values);
        kestrola::testing::SetFloats(values, same);
    };
    kestrola::testing::SetFloats(ScoreValues(id, 0), {9, 9, 9, 9, 9, 9});  // stored, not fitted here
    for (const CVQVar& data : {image, Data()["Datas"][models[0]], Data()["Datas"][models[1]]}) {
        renew(data["Matrix"]["Axis"][0]["Values"]);
        renew(data["Matrix"]["Axis"][1]["Values"]);
    }
    image["Stamp"]["Model"]["Temp"].Remove(1);
    ASSERT_EQ(Update(), 0);
    EXPECT_EQ(Floats(ScoreValues(id, 0))[0], 9.0f) << "the stored scores stay";
    renew(image["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(Update(), 0);
    EXPECT_NEAR(Floats(ScoreValues(id, 0))[0], fitted, 1e-3) << "a changed target is fitted";
}

// A grey image's sum is a float image of the contributions; colour pixels,
// which have no single value per point, fail the sum.
TEST_F(MapperClsProbe, TheSumOfAPixelImageIsWrittenAsFloatsOrFails) {
    root.RootCall(VQR_APP_OPTIONS, gui, 1, 0, nullptr, nullptr, nullptr, nullptr);
    const auto byteAt = [](int r, int i) {
        return static_cast<uint8_t>(std::lround((r + 1) * 40 * BandA(i)));
    };
    for (const int32_t kind : {VQ_GRAY, VQ_RGB}) {
        SCOPED_TRACE(kind);
        const int32_t image = NewImage(3, 1, kS, [](int, int) { return 0.0f; });
        const int32_t elements = kind == VQ_RGB ? 3 * kS * 3 : 3 * kS;
        {
            BlockAccess v(Data()["Datas"][image]["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK,
                          kind, 3 * kS);
            ASSERT_TRUE(v.data());
            for (int k = 0; k < elements; ++k)
                static_cast<uint8_t*>(v.data())[k] = byteAt(k / kS % 3, k % kS);
        }
        ASSERT_EQ(mapper.AddModel(Spectrum(BandA), 0, gui), 0);
        const int32_t probe = Spectrum(BandA);
        Params()["NewSpIm"] = 1;
        mapper.OperModel(VQI_MODEL_NEW_SPIM, 0, gui);
        const std::set<int32_t> before = Ids();
        const int32_t result =
            mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui);
        EXPECT_EQ(mapper.m_nPendingSum, 0);
        if (kind == VQ_RGB) {
            EXPECT_EQ(result, E_FAIL);
            continue;
        }
        EXPECT_EQ(result, 0);
        const CVQVar made = Data()["Datas"][NewData(before)];
        const std::vector<float> sum = Floats(made["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(sum.size(), size_t{3 * kS});
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < kS; ++i) EXPECT_NEAR(sum[r * kS + i], byteAt(r, i), 1.0);
    }
}

// Entries of the model and score lists that name no data (a number below the
// first data ID, as a damaged file may hold) take no data by its place in
// "Datas": the model entry leaves the list and fits nothing, the surplus score
// entry deletes nothing.
TEST_F(MapperClsProbe, ListEntriesNamingNoDataTakeNoDataByItsPlace) {
    const int32_t image = Image();
    const int32_t a = Spectrum(BandA);
    ASSERT_EQ(mapper.AddModel(a, 0, gui), 0);
    const int32_t probe = Spectrum([](int i) { return 2 * BandA(i); });
    ASSERT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui), 0);
    const CVQVar list = Data()["Depends"][image]["Model"];
    const CVQVar scores = Data()["Depends"][image]["Score"];
    ASSERT_EQ(list.GetSize(), 1);
    ASSERT_EQ(Data()["Datas"][0].GetID(), image);
    ASSERT_EQ(Data()["Datas"][1].GetID(), a);
    const int32_t datas = Data()["Datas"].GetSize();

    scores[std::numeric_limits<int32_t>::max() - 1] = 1;  // a surplus score entry naming no data
    ASSERT_GT(scores.GetSize(), 1);
    mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui);
    EXPECT_TRUE(Data()["Datas"][image].Exists());
    EXPECT_TRUE(Data()["Datas"][a].Exists());
    EXPECT_EQ(Data()["Datas"].GetSize(), datas);

    list[VQ_FIRST_DATA_ID + 900] = 1;  // the place of the spectrum a
    ASSERT_EQ(mapper.UpdateModels(Data()["Datas"][image], Data()["Datas"][probe], gui), 0);
    EXPECT_EQ(list.GetSize(), 1);
    EXPECT_NEAR(Data()["Datas"][probe]["Conc"][0].Get(0.0), 2.0, 1e-3);
    EXPECT_FALSE(Data()["Datas"][probe]["Conc"][2].Exists()) << "one model fitted, not two";
    EXPECT_EQ(Data()["Datas"].GetSize(), datas);
}

}  // namespace

namespace {

// A model entry that names no data by its ID (a small number, as a damaged
// file may hold it) leaves the list like the entry of a deleted model: a
// small number would name a data by its place in "Datas", which was then
// shown in the model area, fitted as a model and given a score image.
TEST_F(MapperClsUpkeep, AModelEntryOfASmallNumberLeavesTheListAndTheOtherDataAlone) {
    ASSERT_NO_FATAL_FAILURE(Fitted());
    const std::set<int32_t> before = Ids();
    const CVQVar list = Data()["Depends"][image.GetID()]["Model"];
    list[VQ_FIRST_DATA_ID + 900] = 1;
    ASSERT_EQ(list.GetSize(), 3);
    ASSERT_EQ(Update(), 0);
    EXPECT_EQ(Ids(), before) << "a score image was made for the entry";
    EXPECT_EQ(list.GetSize(), 2);
    EXPECT_EQ(Data()["Depends"][image.GetID()]["Score"].GetSize(), 2);
    const CVQVar datas = Data()["Datas"];
    for (int32_t k = 0; k < datas.GetSize(); ++k) {
        const int32_t id = datas[k].GetID();
        if (id == models[0] || id == models[1]) continue;
        EXPECT_FALSE(Listed("Model", id)) << id << " shown as a model";
    }
}

}  // namespace
