// The idle pass that keeps results in step with the active image, the stale
// warning, the analysis panels' flags in their three states, the deletion of
// results, the statistics table and the commands of the panels.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/tests/multivariate_world.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gdi.h"

namespace multivariate_testing {
namespace {

class IdlePanelTest : public MultivariateTest {
protected:
    // Whether any area lists the document.
    bool Shown(int32_t id) {
        const CVQVar areas = Data()["Areas"];
        for (int32_t a = 0; a < areas.GetSize(); ++a)
            for (int32_t i = 0; i < areas[a]["Datas"].GetSize(); ++i)
                if (static_cast<int32_t>(areas[a]["Datas"][i]["ID"]) == id) return true;
        return false;
    }
    // A map with PCA (2 components) and HCA results.
    int32_t MapWithResults() {
        const int32_t map = MixedMap(6, 6, 32);
        Params()["PCAMode"] = 2;
        Params()["PCACount"] = 2;
        Apply(0);
        Params()["HCACount"] = 2;
        Apply(3);
        return map;
    }
    std::vector<int32_t> Linked(int32_t key, const char* list) {
        std::vector<int32_t> ids;
        const CVQVar links = Data()["Depends"][key][list];
        for (int32_t j = 0; j < links.GetSize(); ++j) ids.push_back(links[j]);
        return ids;
    }
    int32_t Errors(const char* text = "MVA: Data changed - please recalculate") {
        const CVQVar list = Data()["Info"]["Temp"]["Error"];
        int32_t n = 0;
        for (int32_t i = 0; i < list.GetSize(); ++i)
            n += std::string(list[i].GetString().c_str()).find(text) != std::string::npos;
        return n;
    }
};

TEST_F(IdlePanelTest, SwitchingImagesShowsTheNewImagesResultsAsTheirSwitchesSay) {
    const int32_t a = MapWithResults();
    const int32_t b = MapWithResults();
    Params()["PCACheck"] = 1;
    Params()["HCACheck"] = 2;
    Data()["ActDataType"]["SpIm"] = a;
    Idle();
    for (const char* list : {"PCAM", "PCAS"})
        for (int32_t id : Linked(a, list)) EXPECT_TRUE(Shown(id)) << list << " " << id;
    for (const char* list : {"HCAM", "HCAS"})
        for (int32_t id : Linked(a, list)) EXPECT_FALSE(Shown(id)) << list << " " << id;
    Data()["ActDataType"]["SpIm"] = b;
    Idle();
    for (const char* list : {"PCAM", "PCAS", "HCAM", "HCAS", "SoloC"})
        for (int32_t id : Linked(a, list)) EXPECT_FALSE(Shown(id)) << "A's " << list << " " << id;
    for (const char* list : {"PCAM", "PCAS"})
        for (int32_t id : Linked(b, list)) EXPECT_TRUE(Shown(id)) << "B's " << list << " " << id;
    for (const char* list : {"HCAM", "HCAS", "SoloC"})
        for (int32_t id : Linked(b, list)) EXPECT_FALSE(Shown(id)) << "B's " << list << " " << id;
    EXPECT_EQ(static_cast<int32_t>(Params()["PCACount"]), 2) << "the counts follow the new image";
    EXPECT_EQ(static_cast<int32_t>(Locals()["SpImID"]), b);
    // No image: the old one's results are hidden.
    Data()["ActDataType"]["SpIm"] = -1;
    Idle();
    EXPECT_EQ(static_cast<int32_t>(Locals()["SpImID"]), -1);
    for (int32_t id : Linked(b, "PCAM")) EXPECT_FALSE(Shown(id));
}

// While a panel build or a show of results is under way the idle pass
// does nothing and leaves the nesting count as it found it; the next pass
// after it catches up.
TEST_F(IdlePanelTest, AnIdlePassDuringAPanelBuildDoesNothing) {
    const int32_t a = MapWithResults();
    const int32_t b = MapWithResults();
    Params()["PCACheck"] = 1;
    Data()["ActDataType"]["SpIm"] = a;
    Idle();
    ASSERT_EQ(static_cast<int32_t>(Locals()["SpImID"]), a);
    Data()["ActDataType"]["SpIm"] = b;
    Manager().m_nNesting = 1;
    Idle();
    EXPECT_EQ(Manager().m_nNesting.load(), 1);
    EXPECT_EQ(static_cast<int32_t>(Locals()["SpImID"]), a);
    for (int32_t id : Linked(a, "PCAM")) EXPECT_TRUE(Shown(id)) << id;
    Manager().m_nNesting = 0;
    Idle();
    EXPECT_EQ(Manager().m_nNesting.load(), 0);
    EXPECT_EQ(static_cast<int32_t>(Locals()["SpImID"]), b);
    for (int32_t id : Linked(b, "PCAM")) EXPECT_TRUE(Shown(id)) << id;
}

// Hiding keeps each component's colour in its document and takes the
// results and the scatter away; showing brings them back with the area's
// colours. DCA has no extra display to switch.
TEST_F(IdlePanelTest, HidingAndShowingAnAnalysisSwitchesItsResultsAndItsScatter) {
    const int32_t map = MapWithResults();
    Params()["PCAMode"] = 2 | 0x10;
    ShowExtraDisplay(VQ_SOLO_PCA, 1, gui);
    const int32_t scatter = Data()["Depends"][map]["SoloC"][0];
    ASSERT_TRUE(Doc(scatter).Exists());
    const int32_t colours[2] = {0x112233, 0x445566};
    for (int32_t j = 0; j < 2; ++j) Locals()["PCAColors"][j] = colours[j];
    const std::vector<int32_t> models = Linked(map, "PCAM"), scores = Linked(map, "PCAS");
    ASSERT_EQ(models.size(), 2u);

    ShowAnalysisResults(Manager(), VQ_SOLO_PCA, 2, gui);
    for (int32_t j = 0; j < 2; ++j) {
        EXPECT_EQ(static_cast<int32_t>(Doc(models[static_cast<size_t>(j)])["Color"]), colours[j]) << j;
        EXPECT_FALSE(Shown(models[static_cast<size_t>(j)])) << j;
        EXPECT_FALSE(Shown(scores[static_cast<size_t>(j)])) << j;
    }
    EXPECT_FALSE(Doc(scatter).Exists());
    EXPECT_EQ(static_cast<int32_t>(Data()["Depends"][map]["SoloC"][0]), scatter) << "the link stays";
    EXPECT_EQ(Manager().m_nNesting.load(), 0);

    ShowAnalysisResults(Manager(), VQ_SOLO_PCA, 1, gui);
    for (int32_t j = 0; j < 2; ++j) {
        EXPECT_TRUE(Shown(models[static_cast<size_t>(j)])) << j;
        EXPECT_TRUE(Shown(scores[static_cast<size_t>(j)])) << j;
        EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["PCA"]["Datas"][j]["Color"]), colours[j]) << j;
    }
    const int32_t rebuilt = Data()["Depends"][map]["SoloC"][0];
    EXPECT_TRUE(Doc(rebuilt).Exists()) << "the scatter is built again";

    Params()["PCAMode"] = 2;
    Params()["DCAMode"] = 0x10;
    ShowAnalysisResults(Manager(), VQ_SOLO_DCA, 2, gui);
    EXPECT_TRUE(Doc(rebuilt).Exists()) << "DCA switches no extra display";
}

// HCA's extra display is the dendrogram: showing builds it, hiding removes
// its document. PLS shows its data but builds no extra display here.
TEST_F(IdlePanelTest, TheDendrogramFollowsTheHCASwitchAndPLSBuildsNoExtraDisplay) {
    const int32_t map = MapWithResults();
    Params()["PCAMode"] = 2;
    Params()["HCAMode"] = 0x10;
    Data()["Depends"][map]["SoloC"][0] = 0;
    ShowAnalysisResults(Manager(), VQ_SOLO_HCA, 1, gui);
    const int32_t dendrogram = Data()["Depends"][map]["SoloC"][0];
    ASSERT_GT(dendrogram, 0);
    EXPECT_EQ(static_cast<int32_t>(Doc(dendrogram)["Type"]), static_cast<int32_t>(GetHash("Distr")));
    ShowAnalysisResults(Manager(), VQ_SOLO_HCA, 2, gui);
    EXPECT_FALSE(Doc(dendrogram).Exists());
    for (const int32_t id : Linked(map, "HCAM")) EXPECT_FALSE(Shown(id)) << id;

    Params()["HCAMode"] = 0;
    Params()["PLSMode"] = 0x10;
    const int32_t documents = Data()["Datas"].GetSize();
    ShowAnalysisResults(Manager(), VQ_SOLO_PLS, 1, gui);
    EXPECT_EQ(Data()["Datas"].GetSize(), documents);
    EXPECT_EQ(static_cast<int32_t>(Data()["Depends"][map]["SoloC"][0]), dendrogram);
    EXPECT_EQ(Manager().m_nNesting.load(), 0);
}

// Regression: showing a component whose document was deleted wrote its
// colour into an area entry that was not there, which made an entry with no
// data in the area. The colour goes only to an entry the area has.
TEST_F(IdlePanelTest, ShowingResultsWithADeletedComponentAddsNoEmptyAreaEntry) {
    const int32_t map = MapWithResults();
    for (int32_t j = 0; j < 2; ++j) Locals()["PCAColors"][j] = 0x111111 * (j + 1);
    ShowAnalysisResults(Manager(), VQ_SOLO_PCA, 2, gui);
    const std::vector<int32_t> models = Linked(map, "PCAM");
    ASSERT_EQ(models.size(), 2u);
    Doc(models[1]).Remove(1);
    ShowAnalysisResults(Manager(), VQ_SOLO_PCA, 1, gui);
    const CVQVar area = Data()["Areas"]["PCA"]["Datas"];
    ASSERT_EQ(area.GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(area[0]["ID"]), models[0]);
    EXPECT_EQ(static_cast<int32_t>(area[0]["Color"]), 0x111111);
}

TEST_F(IdlePanelTest, AChangedCurveColourIsTakenOverOnceAndTheScoreImagesFollow) {
    const int32_t map = MapWithResults();
    Idle();
    const CVQVar curve = Data()["Areas"]["PCA"]["Datas"][0];
    ASSERT_TRUE(curve.Exists());
    Locals()["PCAColors"][0] = 0x0000FF;
    Locals()["PCAColors"][1] = 0x00FF00;
    Idle();
    curve["Color"] = 0x123456;
    Idle();
    EXPECT_EQ(static_cast<int32_t>(Locals()["PCAColors"][0]), 0x123456);
    const int32_t model = Linked(map, "PCAM")[0], image = Linked(map, "PCAS")[0];
    EXPECT_EQ(static_cast<int32_t>(Doc(model)["Color"]), 0x123456);
    EXPECT_EQ(static_cast<int32_t>(Doc(image)["Color"]), 0x123456) << "the score images are made again";
    const int32_t stamp = Doc(image).GetStamp();
    Idle();
    EXPECT_EQ(Doc(image).GetStamp(), stamp) << "the next pass finds nothing changed";
}

// A count typed beyond what a run computes (64) makes no more class images
// and statistics rows than that when the idle pass rebuilds them.
TEST_F(IdlePanelTest, ACountBeyondWhatARunComputesRebuildsAtMostItsResults) {
    const int32_t map = MapWithResults();
    Idle();
    const CVQVar curve = Data()["Areas"]["HCA"]["Datas"][0];
    ASSERT_TRUE(curve.Exists());
    Locals()["HCAColors"][0] = 0x0000FF;
    Locals()["HCAColors"][1] = 0x00FF00;
    Idle();
    Params()["HCACount"] = 1000;
    curve["Color"] = 0x123456;
    Idle();
    EXPECT_EQ(static_cast<int32_t>(Locals()["HCAColors"][0]), 0x123456);
    EXPECT_EQ(Data()["Depends"][map]["HCAS"].GetSize(), kSoloMaxCount);
    std::u16string text;
    FormatHCAStatistics(text, gui);
    EXPECT_EQ(std::count(text.begin(), text.end(), u'\n'), 1 + kSoloMaxCount) << "the header and 64 rows";
}

// While the image stays, a score map whose map axis is off by more than a
// thousandth takes the image's axis again (by a thousandth or less it is
// left), and a component's title goes onto its score map. An image without
// results of its own sets the panel counts to 0.
TEST_F(IdlePanelTest, ScoreMapAxesAndTitlesFollowTheImageAndAnImageWithoutResultsCountsNone) {
    const int32_t map = MapWithResults();
    Params()["PCACheck"] = 1;
    Idle();
    ASSERT_EQ(static_cast<int32_t>(Locals()["SpImID"]), map);
    const int32_t model = Linked(map, "PCAM").at(0), score = Linked(map, "PCAS").at(0);
    const CVQVar axis = Doc(score)["Matrix"]["Axis"][1]["Values"];
    const std::vector<float> image = Read(Doc(map)["Matrix"]["Axis"][2]["Values"]);
    ASSERT_EQ(Read(axis), image);
    struct Case {
        float shift;
        bool replaced;
    } cases[] = {{0.0005f, false}, {0.01f, true}};
    for (const Case& c : cases) {
        std::vector<float> moved = image;
        moved.back() += c.shift;
        Write(axis, moved);
        Idle();
        EXPECT_EQ(Read(axis), c.replaced ? image : moved) << c.shift;
    }
    Doc(model)["Title"] = u"Quartz";
    Doc(score)["Title"] = u"quartz";
    Idle();
    EXPECT_EQ(WideText(Doc(score)["Title"]), u"quartz") << "the same title in other letters stays";
    Doc(model)["Title"] = u"Calcite";
    Idle();
    EXPECT_EQ(WideText(Doc(score)["Title"]), u"Calcite");

    const int32_t bare = MixedMap(4, 4, 32);
    Params()["PCACount"] = 5;
    Params()["HCACount"] = 5;
    Idle();
    ASSERT_EQ(static_cast<int32_t>(Locals()["SpImID"]), bare);
    for (const char* count : {"PCACount", "MCRCount", "DCACount", "HCACount", "PLSCount"}) {
        EXPECT_TRUE(Params()[count].Exists()) << count;
        EXPECT_EQ(static_cast<int32_t>(Params()[count]), 0) << count;
    }
}

// Shown results whose score list has fewer entries than the model list are
// deleted on the next pass, unless a run is under way; hidden results and
// PLS are left. A pass that leaves them copies no component title through
// a missing score map onto another document.
TEST_F(IdlePanelTest, ShownResultsMissingScoreMapsAreDeletedUnlessARunIsUnderWay) {
    const int32_t map = MapWithResults();
    // The first document, which a missing entry (0) would name.
    const CVQVar first = Doc(Data()["Datas"][0].GetID());
    first["Title"].Remove(1);
    first["Title"] = u"Sample";
    const std::u16string firstTitle = WideText(first["Title"]);
    ASSERT_EQ(firstTitle, u"Sample");
    Params()["PCACheck"] = 1;
    Params()["HCACheck"] = 2;
    Data()["Depends"][map]["HCAS"][1].Remove(1);
    Data()["Depends"][map]["PCAS"][1].Remove(1);
    Data()["Depends"][map]["PLSM"][0] = Linked(map, "PCAM").at(0);
    ASSERT_EQ(Data()["Depends"][map]["PCAS"].GetSize(), 1);
    ASSERT_EQ(Data()["Depends"][map]["PCAM"].GetSize(), 2);
    Doc(Linked(map, "PCAM").at(1))["Title"] = u"Calcite";
    ASSERT_NE(firstTitle, u"Calcite");
    struct Case {
        int32_t check, busy;
        bool deleted;
    } cases[] = {{1, 1, false}, {2, 0, false}, {1, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("check " + std::to_string(c.check) + " busy " + std::to_string(c.busy));
        Params()["PCACheck"] = c.check;
        Manager().m_bBusy = c.busy;
        Idle();  // the image's results come on display
        Idle();
        Manager().m_bBusy = 0;
        EXPECT_EQ(Data()["Depends"][map]["PCAM"].Exists() == 0, c.deleted);
        EXPECT_TRUE(Data()["Depends"][map]["HCAM"].Exists()) << "hidden results stay";
        EXPECT_TRUE(Data()["Depends"][map]["PLSM"].Exists()) << "PLS is not checked";
        EXPECT_EQ(WideText(first["Title"]), firstTitle);
    }
}

// A component title goes only onto a score map that is there: a deleted
// score map is not brought back as a document holding only a title, and a
// list entry without a model or score map names no other document.
TEST_F(IdlePanelTest, ATitleIsCopiedOnlyOntoAScoreMapThatExists) {
    const int32_t map = MapWithResults();
    const CVQVar first = Doc(Data()["Datas"][0].GetID());
    first["Title"].Remove(1);
    first["Title"] = u"Sample";
    Params()["PCACheck"] = 1;
    Params()["HCACheck"] = 2;
    Idle();  // the image's results come on display
    ASSERT_GE(Data()["Areas"]["PCA"]["Datas"].GetSize(), 2);
    const int32_t deleted = Linked(map, "PCAS").at(1);
    Doc(deleted).Remove(1);
    Doc(Linked(map, "PCAM").at(1))["Title"] = u"Calcite";
    Idle();
    EXPECT_FALSE(Doc(deleted).Exists()) << "the deleted score map stays deleted";
    // A score list longer than the model list: the entry without a model
    // takes no title from the first document.
    const int32_t score = Linked(map, "PCAS").at(0);
    Data()["Depends"][map]["PCAS"][1] = score;
    Data()["Depends"][map]["PCAM"][1].Remove(1);
    Doc(score)["Title"] = u"Quartz";
    Doc(Linked(map, "PCAM").at(0))["Title"] = u"Quartz";
    Idle();
    EXPECT_EQ(WideText(Doc(score)["Title"]), u"Quartz");
    EXPECT_EQ(WideText(first["Title"]), u"Sample");
}

// A pass with bit 0 of the status's flag word set does nothing; with HCA
// hidden no colour or title of HCA is taken over.
TEST_F(IdlePanelTest, AFlaggedPassDoesNothingAndAHiddenAnalysisKeepsItsColours) {
    const int32_t map = MapWithResults();
    Params()["HCACheck"] = 1;
    Idle();
    const CVQVar curve = Data()["Areas"]["HCA"]["Datas"][0];
    ASSERT_TRUE(curve.Exists());
    Locals()["HCAColors"][0] = 0x0000FF;
    Locals()["HCAColors"][1] = 0x00FF00;
    Idle();
    const int32_t kept = Locals()["HCAColors"][0];
    ASSERT_NE(kept, 0x123456);
    const int32_t model = Linked(map, "HCAM").at(0), score = Linked(map, "HCAS").at(0);
    const int32_t before = Doc(model)["Color"];

    const uint32_t flags = gui->m_nFlags;
    gui->m_nFlags = flags | 1;
    curve["Color"] = 0x123456;
    Data()["ActDataType"]["SpIm"] = -1;
    Idle();
    gui->m_nFlags = flags;
    EXPECT_EQ(static_cast<int32_t>(Locals()["SpImID"]), map) << "the image is not followed";
    EXPECT_EQ(static_cast<int32_t>(Locals()["HCAColors"][0]), kept);
    Data()["ActDataType"]["SpIm"] = map;

    Params()["HCACheck"] = 2;
    Doc(model)["Title"] = u"Calcite";
    Idle();
    EXPECT_EQ(static_cast<int32_t>(Locals()["HCAColors"][0]), kept);
    EXPECT_EQ(static_cast<int32_t>(Doc(model)["Color"]), before);
    EXPECT_NE(WideText(Doc(score)["Title"]), u"Calcite");

    Params()["HCACheck"] = 1;
    Idle();
    EXPECT_EQ(static_cast<int32_t>(Locals()["HCAColors"][0]), 0x123456) << "shown again it follows";
    EXPECT_EQ(static_cast<int32_t>(Doc(model)["Color"]), 0x123456);
}

TEST_F(IdlePanelTest, ChangedDataRaiseOneStaleWarningUntilTheyAreRecalculated) {
    const int32_t map = MapWithResults();
    Idle();
    EXPECT_EQ(Errors(), 0);
    Write(Doc(map)["Matrix"]["Axis"][0]["Values"], std::vector<float>(36 * 32, 1.0f));
    Doc(map)["Tables"]["History"][0]["Value"] = "01.01.2030 10:00:00";
    Idle();
    Idle();
    EXPECT_EQ(Errors(), 1);
    BuildPanels();
    // The results removed: the warning goes.
    Press("&CVQManager::Oper,GetParam_(VQI_SOLO_PCA_DELETE),GetParam_(0)");
    Press("&CVQManager::Oper,GetParam_(VQI_SOLO_HCA_DELETE),GetParam_(0)");
    EXPECT_EQ(Data()["Depends"][map]["PCAM"].Exists(), 0);
    EXPECT_EQ(Doc(map)["PCA"]["MD"]["Var"].Exists(), 0);
    EXPECT_EQ(static_cast<int32_t>(Doc(map)["PCA"]["MD"]["PCACount"]), 2) << "the count copied by the run stays";
    Idle();
    EXPECT_EQ(Errors(), 0);
}

// Results count as stale only while both marks differ: the matrix's stamp
// and the image's last history value. The same holds for the prediction's
// warning; each warning is shown once and goes when its condition ends.
TEST_F(IdlePanelTest, AWarningLastsOnlyWhileBothMarksDiffer) {
    const int32_t map = MapWithResults();
    Idle();
    const CVQVar model = Doc(Linked(map, "PCAM")[0]);
    const int32_t recorded = model["PCADirtyTime"];
    const CVQVar list = Doc(map)["Tables"]["History"];
    const CVQVar history = list[std::max(list.GetSize() - 1, 0)]["Value"];
    const CVQVar p = Doc(map)["PLS.Prediction"];
    struct Step {
        const char* what;
        bool newMatrix;
        int32_t historyShift;
        int32_t data, target;  // warnings expected after the pass
    };
    const Step steps[] = {{"history alone changed", false, 1, 0, 0},
                          {"both changed", true, 1, 1, 1},
                          {"another pass", false, 1, 1, 1},
                          {"history back to the recorded value", false, 0, 0, 0},
                          {"changed again", false, 2, 1, 1}};
    for (const Step& step : steps) {
        if (step.newMatrix) Write(Doc(map)["Matrix"]["Axis"][0]["Values"], std::vector<float>(36 * 32, 1.0f));
        history = recorded + step.historyShift;
        if (!p["PLSDirty"].Exists()) {
            // A prediction made before the matrix changed.
            p["PLSDirty"] = static_cast<int32_t>(model["PCADirty"]);
            p["PLSDirtyTime"] = recorded;
        }
        Idle();
        EXPECT_EQ(Errors(), step.data) << step.what;
        EXPECT_EQ(Errors("MVA: Target changed - re-apply model"), step.target) << step.what;
        EXPECT_EQ(Locals()["Temp"]["IsMVAErrorMatrix"].Exists() != 0, step.data == 1) << step.what;
        EXPECT_EQ(Locals()["Temp"]["IsPLSErrorMatrix"].Exists() != 0, step.target == 1) << step.what;
    }
    // No results at all: the warning goes.
    BuildPanels();
    Press("&CVQManager::Oper,GetParam_(VQI_SOLO_PCA_DELETE),GetParam_(0)");
    Press("&CVQManager::Oper,GetParam_(VQI_SOLO_HCA_DELETE),GetParam_(0)");
    p.Remove(1);
    Idle();
    EXPECT_EQ(Errors(), 0);
    EXPECT_EQ(Errors("MVA: Target changed - re-apply model"), 0);
}

// A result list whose first model has no marks, or names no document,
// counts as not stale: the changed data raise no warning for it.
TEST_F(IdlePanelTest, ResultsWithoutTheirMarksRaiseNoWarning) {
    const int32_t map = MapWithResults();
    Idle();
    Write(Doc(map)["Matrix"]["Axis"][0]["Values"], std::vector<float>(36 * 32, 1.0f));
    Doc(map)["Tables"]["History"][0]["Value"] = "01.01.2030 10:00:00";
    const CVQVar pca = Doc(Linked(map, "PCAM")[0]), hca = Doc(Linked(map, "HCAM")[0]);
    pca["PCADirty"].Remove(1);
    pca["PCADirtyTime"].Remove(1);
    hca["HCADirtyTime"].Remove(1);
    Idle();
    EXPECT_EQ(Errors(), 0) << "marks missing";
    Data()["Depends"][map]["HCAM"][0] = 999999;
    Idle();
    EXPECT_EQ(Errors(), 0) << "a model that is no document";
    // A link of 0 names no model, not the first document of the tree,
    // whatever marks that one carries.
    Data()["Depends"][map]["HCAM"][0] = 0;
    const CVQVar first = Doc(Data()["Datas"][0].GetID());
    ASSERT_TRUE(first.Exists());
    first["HCADirty"] = Doc(map)["Matrix"].GetStamp() + 1;
    first["HCADirtyTime"] = 12345;
    Idle();
    EXPECT_EQ(Errors(), 0) << "a link of 0";
}

TEST_F(IdlePanelTest, ThePanelsFlagsFollowTheDataAndARunningRun) {
    struct Case {
        const char* what;
        bool data;
        bool busy;
        uint32_t apply;  // flags of "Apply" in PCA and DCA
        uint32_t dcaApply;
        bool bodyGreyed;
    };
    const Case cases[] = {{"no data", false, false, 0x130, 0x30, true},
                          {"data", true, false, 0x30, 0x30, false},
                          {"a running run", true, true, 0x130, 0x130, false}};
    for (const Case& c : cases) {
        if (c.data && ActiveImage(gui) < 0) MixedMap(4, 4, 16);
        if (!c.data) Data()["ActDataType"]["SpIm"] = -1;
        Manager().m_bBusy = c.busy ? 1 : 0;
        BuildPanels();
        Manager().m_bBusy = 0;
        std::vector<const PanelRecorder::Widget*> applies;
        for (const auto& w : recorder.widgets)
            if (w.kind == VQW_KIND_BUTTON && w.text == "Apply") applies.push_back(&w);
        ASSERT_EQ(applies.size(), 4u) << c.what;
        EXPECT_EQ(applies[0]->flags, c.apply) << c.what << ": PCA";
        EXPECT_EQ(applies[3]->flags, c.dcaApply) << c.what << ": DCA";
        // The body follows "in use"; the count edit is an integer field.
        const auto* edit = recorder.Find(VQW_KIND_EDIT, "");
        ASSERT_NE(edit, nullptr);
        size_t body = 0;
        for (size_t i = 0; i < recorder.widgets.size(); ++i)
            if (recorder.widgets[i].kind == VQW_KIND_GRID && recorder.widgets[i].a == 1) {
                body = i;
                break;
            }
        EXPECT_EQ((recorder.widgets[body].flags & VQWF_DISABLED) != 0, c.bodyGreyed) << c.what;
        const auto* cut = [&]() -> const PanelRecorder::Widget* {
            for (const auto& w : recorder.widgets)
                if (w.image == "CUT") return &w;
            return nullptr;
        }();
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->flags, VQWF_DISABLED) << c.what << ": no curves";
    }
}

// The PCA panel's switches follow its nodes: the use picture and the body
// the check node, "Save preprocessed data" a preprocessing bit, the score
// scatter box a count above 1 with curves shown.
TEST_F(IdlePanelTest, ThePcaSwitchesFollowTheCheckModeAndCountNodes) {
    MapWithResults();
    struct Case {
        const char* what;
        int32_t check;  // -1: missing
        int32_t mode, count;
        bool use, savePreprocessed, scatter;
    };
    const Case cases[] = {
        {"in use, mean centred", 1, 2, 2, true, true, true},
        {"checked 2, only the save bit", 2, 8, 1, false, false, false},
        {"check missing, no bits", -1, 0, 2, false, false, true},
        {"autoscaled, one component", 1, 4, 1, true, true, false},
    };
    for (const Case& c : cases) {
        if (c.check < 0)
            Params()["PCACheck"].Remove(1);
        else
            Params()["PCACheck"] = c.check;
        Params()["PCAMode"] = c.mode;
        Params()["PCACount"] = c.count;
        BuildPanels();
        const auto* use = [&]() -> const PanelRecorder::Widget* {
            for (const auto& w : recorder.widgets)
                if (w.tip == "Use PCA") return &w;
            return nullptr;
        }();
        ASSERT_NE(use, nullptr) << c.what;
        EXPECT_EQ(use->image, c.use ? "USE" : "UNUSE") << c.what;
        const auto body = std::find_if(recorder.widgets.begin(), recorder.widgets.end(),
                                       [](const PanelRecorder::Widget& w) { return w.kind == VQW_KIND_GRID && w.a == 1; });
        ASSERT_NE(body, recorder.widgets.end()) << c.what;
        EXPECT_EQ((body->flags & VQWF_DISABLED) == 0, c.use) << c.what;
        const auto* save = recorder.Find(VQW_KIND_CHECK, "Save preprocessed data");
        ASSERT_NE(save, nullptr) << c.what;
        EXPECT_EQ(save->a, 8) << c.what;
        EXPECT_EQ((save->flags & VQWF_DISABLED) == 0, c.savePreprocessed) << c.what;
        const auto* scatter = recorder.Find(VQW_KIND_CHECK, "Show score scatter plot");
        ASSERT_NE(scatter, nullptr) << c.what;
        EXPECT_EQ(scatter->a, 16) << c.what;
        EXPECT_EQ((scatter->flags & VQWF_DISABLED) == 0, c.scatter) << c.what;
    }
}

TEST_F(IdlePanelTest, TheUseButtonTogglesBetweenOneAndTwo) {
    MixedMap(4, 4, 16);
    const char* use = "&CVQManager::Oper,GetParam_(VQI_SOLO_PCA_CHECK),GetParam_(0)";
    Params()["PCACheck"].Remove(1);
    EXPECT_EQ(Press(use), 0);
    EXPECT_EQ(static_cast<int32_t>(Params()["PCACheck"]), 1);
    EXPECT_EQ(Press(use), 0);
    EXPECT_EQ(static_cast<int32_t>(Params()["PCACheck"]), 2);
    Params()["PCACheck"] = 3;
    EXPECT_EQ(Press(use), 0);
    EXPECT_EQ(static_cast<int32_t>(Params()["PCACheck"]), 1);
    BuildPanels();
    const auto button = std::find_if(recorder.widgets.begin(), recorder.widgets.end(),
                                     [](const PanelRecorder::Widget& w) { return w.tip == "Use PCA"; });
    ASSERT_NE(button, recorder.widgets.end());
    EXPECT_EQ(button->image, "USE");
}

// The whole HCA panel in declaration order, two curves shown and its
// statistics window open: sections with their fold and detach buttons, the
// use button, the body, preprocessing, count and "Apply", the area, the
// dendrogram box, the curve list, the statistics table with read-only rows
// and its window's nested grid. Every row or column group has an identity of
// its own.
TEST_F(IdlePanelTest, TheHcaPanelDeclaresEveryRowInItsOrder) {
    const int32_t map = MixedMap(4, 4, 16);
    Params()["HCACheck"] = 1;
    Params()["HCAMode"] = 1;
    Params()["HCACount"] = 3;
    const CVQVar curves = Data()["Areas"]["HCA"]["Datas"];
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t id = MixedMap(2, 2, 16);
        curves[i]["ID"] = id;
        Doc(id)["Title"] = i == 0 ? u"Class 1" : u"Class 2";
        Doc(map)["HCA"]["MD"]["Count"][i] = 10 * (i + 1);
        Doc(map)["HCA"]["MD"]["CountPer"][i] = 25.0 * (i + 1);
    }
    Data()["ActDataType"]["SpIm"] = map;
    Manager().m_bPopupHCA = true;
    BuildPanels();
    Manager().m_bPopupHCA = false;

    // One line per declaration: kind, flags, value, text or picture, its
    // command (first parameter) or "-" for a binding without a method, "ro"
    // for a read-only field; sizes and next-flag words as their own lines.
    std::vector<std::string> lines;
    std::set<int64_t> identities;
    size_t property = 0;
    const auto properties = [&](size_t upTo) {
        for (; property < recorder.properties.size() && recorder.properties[property].after <= upTo; ++property) {
            const auto& p = recorder.properties[property];
            if (p.code == VQWP_SIZE)
                lines.push_back("size " + std::to_string(static_cast<int>(p.a)) + " " + std::to_string(static_cast<int>(p.b)));
            if (p.code == VQWP_NEXT_OPTION_WORDS) lines.push_back("next " + std::to_string(static_cast<int>(p.a)));
        }
    };
    size_t first = recorder.widgets.size(), last = first;
    for (size_t i = 0; i < recorder.widgets.size(); ++i) {
        if (recorder.widgets[i].kind == VQW_KIND_FRAME && recorder.widgets[i].text == "HCA") first = i;
        if (first < i && recorder.widgets[i].kind == VQW_KIND_FRAME && recorder.widgets[i].text == "DCA") {
            last = i;
            break;
        }
    }
    ASSERT_LT(first, last);
    while (property < recorder.properties.size() && recorder.properties[property].after <= first) ++property;
    for (size_t i = first; i < last; ++i) {
        const auto& w = recorder.widgets[i];
        if (w.kind == VQW_KIND_OPEN_GROUP || w.kind == VQW_KIND_CLOSE_GROUP) {
            lines.push_back(w.kind == VQW_KIND_OPEN_GROUP ? "(" : ")");
            properties(i + 1);
            continue;
        }
        if (w.kind == VQW_KIND_GRID) {
            EXPECT_NE(w.layout, 0) << "a group without its identity";
            EXPECT_TRUE(identities.insert(w.layout).second) << "identity given twice: " << w.layout;
        }
        char flags[16];
        std::snprintf(flags, sizeof flags, "%#x", w.flags);
        std::string line = std::to_string(w.kind) + " " + flags + " " + std::to_string(w.a);
        const std::string& name = w.text.empty() ? w.image : w.text;
        if (!name.empty()) line += " " + name;
        if (w.options == 2048) line += " ro";
        if (w.bound) line += w.method ? " cmd " + std::to_string(w.p1) : " -";
        lines.push_back(line);
        properties(i + 1);
    }
    const std::vector<std::string> row = {"8 0x8000000 0 ro -", "8 0x28000001 0 ro -", "8 0x28000001 0 ro -", "size 1 0"};
    std::vector<std::string> expected = {
        "7 0x8400 1 HCA", "(", "18 0x80004 0 Plus", "44 0x80005 0 Cutb", ")", "(",
        "6 0x40000005 100", "(", "22 0x80000 0 USE cmd 8", "44 0x80000 0 Cutb", ")",
        "6 0 1", "(",
        "7 0x88400 1 Preprocessing", "(", "18 0x80004 0", ")", "(",
        "9 0 1 Normalize -", "9 0 2 Mean center -", "9 0 4 Autoscale -", ")",
        "6 0 10", "(", "5 0 0 Number of classes", "next 1024", "6 0x40000001 100", "(", "8 0x8100001 4 -", "size 1 0",
        "15 0x100000 0 -", ")", "4 0x30 0 Apply cmd 3", ")",
        "13 0x3 0 HCA", "size 0 12",
        "6 0x40000001 100", "(", "9 0 16 Show dendrogram cmd 15", ")",
        "6 0 3", "(", "5 0 0 1", "8 0x8000001 8 -", "29 0x1 255", "5 0 0 2", "8 0x8000001 8 -", "29 0x1 65280", ")",
        "6 0 6", "(", "22 0 0 CUT cmd 38", "22 0 0 SAVE cmd 48", ")",
        "7 0x88400 1 Statistics", "(", "22 0x80005 0 POPUP cmd 39", ")", "(",
        "6 0 4", "(", "21 0 0", "21 0 0", "21 0 0 class", "21 0 0 counts %", "5 0 0 1"};
    expected.insert(expected.end(), row.begin(), row.end());
    expected.push_back("5 0 0 2");
    expected.insert(expected.end(), row.begin(), row.end());
    for (const char* line : {")", "6 0 6", "(", "22 0 0 COPY cmd 40", "22 0 0 SAVE cmd 41", ")", ")", ")", ")",
                             "42 0x800000 3 Statistics cmd 37", "(", "6 0 4", "(", "21 0 0", "21 0 0", "21 0 0 class",
                             "21 0 0 counts %", "5 0 0 1"})
        expected.push_back(line);
    expected.insert(expected.end(), row.begin(), row.end());
    expected.push_back("5 0 0 2");
    expected.insert(expected.end(), row.begin(), row.end());
    for (const char* line : {")", ")"}) expected.push_back(line);
    EXPECT_EQ(lines, expected);
}

// The PCA panel's header under each skin: the title row's fold and detach
// buttons, then the use button's row with the second set of them, by the
// skin's left-expander and no-picture bits.
TEST_F(IdlePanelTest, ThePanelHeaderFollowsTheSkinsTwoStyleBits) {
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    Params()["PCACheck"] = 1;
    const std::vector<std::string> frame = {"7 0x8400 1 PCA", "("};
    const struct {
        int32_t skin;
        std::vector<std::string> title, use;
    } cases[] = {
        {0, {"18 0x80004 0 Plus", "44 0x80005 0 Cutb"}, {"44 0x80000 0 Cutb"}},
        {0x8000,
         {"6 0x40000005 100", "(", "18 0x80000 0", "44 0x80000 0 Cutb", ")"},
         {"6 0x40000000 100", "(", "18 0x80000 0", "44 0x80000 0 Cutb", ")"}},
        {0x10000, {"18 0x80004 0 Plus"}, {}},
        {0x18000, {"18 0x80005 0"}, {"18 0x80000 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        custom["SkinMode"][1] = c.skin;
        BuildPanels();
        std::vector<std::string> lines;
        for (const auto& w : recorder.widgets) {
            if (w.kind == VQW_KIND_GRID && w.a == 1) break;  // the body
            if (w.kind == VQW_KIND_OPEN_GROUP || w.kind == VQW_KIND_CLOSE_GROUP) {
                lines.push_back(w.kind == VQW_KIND_OPEN_GROUP ? "(" : ")");
                continue;
            }
            char flags[16];
            std::snprintf(flags, sizeof flags, "%#x", w.flags);
            std::string line = std::to_string(w.kind) + " " + flags + " " + std::to_string(w.a);
            const std::string& name = w.text.empty() ? w.image : w.text;
            if (!name.empty()) line += " " + name;
            lines.push_back(line);
        }
        std::vector<std::string> expected = frame;
        expected.insert(expected.end(), c.title.begin(), c.title.end());
        for (const char* line : {")", "(", "6 0x40000005 100", "(", "22 0x80000 0 USE"}) expected.push_back(line);
        expected.insert(expected.end(), c.use.begin(), c.use.end());
        expected.push_back(")");
        EXPECT_EQ(lines, expected);
    }
}

// DCA needs no active data to run: without one its "Apply" and, with a
// class curve shown, its curve and statistics pictures stay usable; it has
// no extra display box, and its table shows only the header.
TEST_F(IdlePanelTest, WithoutDataTheDcaPanelFollowsItsCurvesAndHasNoExtraBox) {
    Data()["ActDataType"]["SpIm"] = -1;
    const int32_t curve = MixedMap(2, 2, 16);
    Data()["ActDataType"]["SpIm"] = -1;
    Data()["Areas"]["DCA"]["Datas"][0]["ID"] = curve;
    BuildPanels();
    size_t first = recorder.widgets.size(), last = recorder.widgets.size();
    for (size_t i = 0; i < recorder.widgets.size(); ++i) {
        const auto& w = recorder.widgets[i];
        if (w.kind == VQW_KIND_FRAME && w.text == "DCA") first = i;
        if (first < i && w.kind == VQW_KIND_FRAME && w.text == "PLS") {
            last = i;
            break;
        }
    }
    ASSERT_LT(first, recorder.widgets.size());
    std::map<std::string, uint32_t> pictures;
    int32_t checks = 0, rows = 0;
    for (size_t i = first; i < last; ++i) {
        const auto& w = recorder.widgets[i];
        if (w.kind == VQW_KIND_IMAGE && w.image != "UNUSE" && w.image != "USE" && w.image != "POPUP")
            pictures[w.image + std::to_string(pictures.size())] = w.flags;
        if (w.kind == VQW_KIND_CHECK && w.a == 16) ++checks;
        if (w.kind == VQW_KIND_EDIT && w.options == 2048) ++rows;
        if (w.kind == VQW_KIND_BUTTON) {
            EXPECT_EQ(w.flags, 0x30u) << "Apply without data";
        }
    }
    EXPECT_EQ(pictures, (std::map<std::string, uint32_t>{{"CUT0", 0}, {"SAVE1", 0}, {"COPY2", 0}, {"SAVE3", 0}}));
    EXPECT_EQ(checks, 0) << "DCA has no extra display box";
    EXPECT_EQ(rows, 0) << "no statistics rows without the data's model statistics";
    const auto* pca = recorder.WithImage("CUT");
    ASSERT_NE(pca, nullptr);
    EXPECT_EQ(pca->flags, VQWF_DISABLED) << "PCA's pictures need data";
}

TEST_F(IdlePanelTest, EachStatisticsTableHasItsHeaderRows) {
    MixedMap(4, 4, 16);
    Manager().m_bPopupPCA = Manager().m_bPopupHCA = Manager().m_bPopupDCA = true;
    BuildPanels();
    Manager().m_bPopupPCA = Manager().m_bPopupHCA = Manager().m_bPopupDCA = false;
    // Each run of header cells: the component tables two rows of four, the
    // class tables one row.
    std::vector<std::vector<std::string>> runs;
    for (size_t i = 0; i < recorder.widgets.size(); ++i) {
        if (recorder.widgets[i].kind != VQW_KIND_SMALL_LABEL) continue;
        if (i == 0 || recorder.widgets[i - 1].kind != VQW_KIND_SMALL_LABEL) runs.emplace_back();
        runs.back().push_back(recorder.widgets[i].text);
    }
    const std::vector<std::string> components = {"", "Component", "% variations", "accum. %", "", "", "", "variation"};
    const std::vector<std::string> loadings = {"", "Loading", "% variations", "accum. %", "", "", "", "variation"};
    const std::vector<std::string> classes = {"", "", "class", "counts %"};
    // PCA (panel and window), MCR, HCA (panel and window), DCA (panel and window).
    ASSERT_GE(runs.size(), 7u);
    EXPECT_EQ(runs[0], components);
    EXPECT_EQ(runs[1], components);
    EXPECT_EQ(runs[2], loadings);
    for (size_t r = 3; r < 7; ++r) EXPECT_EQ(runs[r], classes) << "table " << r;
}

TEST_F(IdlePanelTest, ThePcaStatisticsTableListsEachComponent) {
    const int32_t map = MapWithResults();
    const CVQVar md = Doc(map)["PCA"]["MD"];
    md["Var"][0] = 80.0;
    md["AccumVar"][0] = 80.0;
    md["Var"][1] = 15.0;
    md["AccumVar"][1] = 95.0;
    Doc(Data()["Areas"]["PCA"]["Datas"][0]["ID"])["Title"] = u"PC1";
    // A character the single-byte code page cannot hold comes out replaced; one it holds stays.
    Doc(Data()["Areas"]["PCA"]["Datas"][1]["ID"])["Title"] = u"PC2 \u03b1\u00e9";
    std::u16string text = u"before\n";
    FormatPCAStatistics(text, gui);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(text),
              "before\n\tComponents\t% variations\taccum. % variation\n1\tPC1\t80.000000\t80.000000\n"
              "2\tPC2 ?\u00e9\t15.000000\t95.000000\n");
    Params()["HCACount"] = 0;
    text = u"replaced";
    FormatHCAStatistics(text, gui);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(text), "\tComponents\tclass\tcounts %\n\n");
}

// A row the analysis' area shows no curve for has no curve's title: its
// missing ID names no data, never the first data of the list.
TEST_F(IdlePanelTest, AStatisticsRowWithoutACurveHasAnEmptyTitle) {
    const int32_t map = MapWithResults();
    const int32_t curves = Data()["Areas"]["PCA"]["Datas"].GetSize();
    ASSERT_GT(curves, 0);
    Doc(map)["PCA"]["MD"]["PCACount"] = curves + 1;
    ASSERT_FALSE(WideText(Data()["Datas"][0]["Title"]).empty());  // the first data of the list
    std::u16string text;
    FormatPCAStatistics(text, gui);
    const std::string lines = kestrola::os::utf16ToUtf8(text);
    const std::string row = "\n" + std::to_string(curves + 1) + "\t";
    const size_t at = lines.find(row);
    ASSERT_NE(at, std::string::npos) << lines;
    EXPECT_EQ(lines.substr(at + row.size(), 1), "\t") << lines;
}

// A curve entry of the area without its ID binds its title fields to no
// data: they never show the first data of the list as that curve's title.
TEST_F(IdlePanelTest, ACurveWithoutItsIdBindsItsTitleToNoData) {
    MapWithResults();
    const CVQVar curves = Data()["Areas"]["PCA"]["Datas"];
    ASSERT_GT(curves.GetSize(), 0);
    curves[0]["ID"].Remove(1);
    Manager().m_bPopupPCA = true;
    BuildPanels();
    Manager().m_bPopupPCA = false;
    const std::u16string first = WideText(Data()["Datas"][0]["Title"]);  // the first data of the list
    ASSERT_FALSE(first.empty());
    int32_t titles = 0;
    for (const auto& w : recorder.widgets) {
        if (w.kind != VQW_KIND_EDIT || w.a == VQ_INT || !w.hasNode) continue;
        ++titles;
        EXPECT_NE(WideText(w.node), first);
    }
    EXPECT_GT(titles, 0);
}

// A class run read back with a huge value (a damaged result file) still
// gives each value whole, in its own cell.
TEST_F(IdlePanelTest, HugeStatisticsValuesKeepAllTheirDigits) {
    const int32_t map = MapWithResults();
    const CVQVar md = Doc(map)["HCA"]["MD"];
    md["Count"][0] = 1e300;
    md["CountPer"][0] = -1e300;
    std::u16string text;
    FormatHCAStatistics(text, gui);
    const std::string row = kestrola::os::utf16ToUtf8(text).substr(text.find(u'\n') + 1);
    char first[400], second[400];
    std::snprintf(first, sizeof first, "%f", 1e300);
    std::snprintf(second, sizeof second, "%f", -1e300);
    const std::string cells = std::string("\t") + first + "\t" + second + "\n";
    ASSERT_GE(row.size(), cells.size());
    EXPECT_EQ(row.substr(row.find('\t', 2), cells.size()), cells);
}

// Each copy-statistics command puts its own analysis's table on the
// clipboard: the branch and the area the rows come from, the column names,
// the count (PCA's from its result, the others' from the panel) and the
// value nodes. What is pasted from a clipboard holding only a picture is
// no text.
TEST_F(IdlePanelTest, EachCopyStatisticsCommandCopiesItsOwnTable) {
    kestrola::ui::ensureApplication();  // the program's, whose clipboard the commands use
    const int32_t map = NewImage(std::vector<float>(4 * 3, 1.0f), 3, {2, 2});
    const auto curve = [&](const char* area, int32_t i, const char16_t* title) {
        int32_t id = -1;
        world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        Doc(id)["Title"] = title;
        Data()["Areas"][area]["Datas"][i]["ID"] = id;
    };
    const auto results = [&](const char* branch, const char* first, const char* second,
                             std::vector<std::pair<double, double>> rows) {
        for (size_t i = 0; i < rows.size(); ++i) {
            Doc(map)[branch]["MD"][first][static_cast<int32_t>(i)] = rows[i].first;
            Doc(map)[branch]["MD"][second][static_cast<int32_t>(i)] = rows[i].second;
        }
    };
    curve("PCA", 0, u"PC1");
    curve("PCA", 1, u"PC2");
    results("PCA", "Var", "AccumVar", {{70, 70}, {20, 90}});
    Doc(map)["PCA"]["MD"]["PCACount"] = 1;
    Params()["PCACount"] = 2;  // the panel's count is not the result's
    curve("MCR", 0, u"L1");
    curve("MCR", 1, u"L2");
    results("MCR", "Var", "AccumVar", {{60, 60}, {30, 90}});
    Params()["MCRCount"] = 2;
    curve("DCA", 0, u"D1");
    results("DCA", "Count", "CountPer", {{3, 75}, {1, 25}});
    Params()["DCACount"] = 1;
    curve("HCA", 0, u"H1");
    curve("HCA", 1, u"H2");
    curve("HCA", 2, u"H3");
    results("HCA", "Count", "CountPer", {{2, 50}, {1, 25}, {1, 25}});
    Params()["HCACount"] = 3;
    const struct {
        int32_t command;
        const char* text;
    } cases[] = {
        {VQI_SOLO_PCA_COPYSTAT,
         "\tComponents\t% variations\taccum. % variation\n1\tPC1\t70.000000\t70.000000\n"},
        {VQI_SOLO_MCR_COPYSTAT,
         "\tLoadings\t% variations\taccum. % variation\n1\tL1\t60.000000\t60.000000\n"
         "2\tL2\t30.000000\t90.000000\n"},
        {VQI_SOLO_DCA_COPYSTAT, "\tComponents\tclass\tcounts %\n1\tD1\t3.000000\t75.000000\n"},
        {VQI_SOLO_HCA_COPYSTAT,
         "\tComponents\tclass\tcounts %\n1\tH1\t2.000000\t50.000000\n2\tH2\t1.000000\t25.000000\n"
         "3\tH3\t1.000000\t25.000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(kestrola::ui::SetClipboardText(u"before"));
        EXPECT_EQ(Manager().Oper(c.command, 0, gui), 0);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(kestrola::ui::GetClipboardText()), c.text);
        std::u16string pasted = u"stale";
        EXPECT_EQ(PasteTextFromClipboard(pasted), 0);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(pasted), c.text);
    }
    HDC dc = kestrola::ui::CreateCompatibleDC(0);
    HBITMAP bitmap = kestrola::ui::CreateCompatibleBitmap(dc, 4, 4);
    ASSERT_TRUE(kestrola::ui::SetClipboardBitmap(bitmap));
    std::u16string pasted = u"stale";
    EXPECT_EQ(PasteTextFromClipboard(pasted), 0);
    EXPECT_TRUE(pasted.empty());
    kestrola::ui::EmptyClipboard();
    kestrola::ui::DeleteObject(bitmap);
    kestrola::ui::DeleteDC(dc);
}

// Each delete and pop-up command reaches its own analysis (HCA is index 3,
// DCA 2); a value bound to nothing only clears the progress display, as
// every command does but a cancelled statistics save.
TEST_F(IdlePanelTest, EachCommandReachesItsOwnAnalysisAndClearsTheProgress) {
    MixedMap(4, 4, 16);
    CVQManager& m = Manager();
    const CVQVar pane = Data()["Info"]["Pane"][0];
    const auto cleared = [&](int32_t command) {
        pane = "busy";
        EXPECT_EQ(m.Oper(command, 7, gui), 0);
        return std::string(pane.GetString().c_str()).empty();
    };
    const char* names[4] = {"PCA", "MCR", "DCA", "HCA"};
    const std::pair<int32_t, int32_t> deletes[] = {{VQI_SOLO_PCA_DELETE, 0},
                                                   {VQI_SOLO_MCR_DELETE, 1},
                                                   {VQI_SOLO_HCA_DELETE, 3},
                                                   {VQI_SOLO_DCA_DELETE, 2}};
    for (const auto& [command, index] : deletes) {
        for (const char* name : names) Data()["Areas"][name]["Datas"][0]["ID"] = 4097;
        EXPECT_TRUE(cleared(command)) << command;
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(Data()["Areas"][names[i]]["Datas"].GetSize(), i == index ? 0 : 1)
                << command << " " << names[i];
    }
    std::atomic<bool>* popups[4] = {&m.m_bPopupPCA, &m.m_bPopupMCR, &m.m_bPopupDCA,
                                    &m.m_bPopupHCA};
    const std::pair<int32_t, int32_t> opens[] = {{VQI_SOLO_PCA_POPUP, 0},
                                                 {VQI_SOLO_MCR_POPUP, 1},
                                                 {VQI_SOLO_HCA_POPUP, 3},
                                                 {VQI_SOLO_DCA_POPUP, 2}};
    for (const auto& [command, index] : opens) {
        EXPECT_TRUE(cleared(command));
        EXPECT_TRUE(popups[index]->load()) << command;
    }
    EXPECT_TRUE(cleared(VQI_SOLO_POPUPCLOSE));
    for (auto* flag : popups) EXPECT_FALSE(flag->load());

    const char* checks[5] = {"PCACheck", "MCRCheck", "DCACheck", "HCACheck", "PLSCheck"};
    for (const char* check : checks) Params()[check] = 1;
    for (const int32_t command : {4, 9, 23, 52, -1}) {
        EXPECT_TRUE(cleared(command)) << command;
        for (const char* check : checks) EXPECT_EQ(static_cast<int32_t>(Params()[check]), 1) << command;
    }

    const fs::path file = folder / "statistics.txt";
    kestrola::ui::setFileDialogAnswerForTests(u"");
    EXPECT_FALSE(cleared(VQI_SOLO_PCA_SAVESTAT)) << "a cancelled save";
    EXPECT_FALSE(fs::exists(file));
    kestrola::ui::setFileDialogAnswerForTests(kestrola::os::utf8ToUtf16(file.string()));
    EXPECT_TRUE(cleared(VQI_SOLO_HCA_SAVESTAT));
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.rfind("\tComponents\tclass\tcounts %\r\n", 0), 0u) << bytes;
}

// Saving an analysis's result data hands the file module the curves of its
// area by their IDs, in area order: the name typed into its save dialog gets
// one file that opens as those three curves.
TEST_F(IdlePanelTest, SavingResultDataHandsTheFileModuleTheAreasCurvesInOrder) {
    kestrola::ui::ensureApplication();  // the program's, whose dialogs the file module shows
    std::vector<int32_t> curves;
    for (const char16_t* title : {u"PC2", u"PC1", u"PC3"}) {
        const int32_t id = NewImage(std::vector<float>(8, 1.0f), 8, {});
        Doc(id)["Type"] = "Spectrum";
        Doc(id)["Title"] = title;
        curves.push_back(id);
    }
    for (size_t i = 0; i < curves.size(); ++i) Data()["Areas"]["PCA"]["Datas"][static_cast<int32_t>(i)]["ID"] = curves[i];
    const fs::path file = folder / "results.k6s";
    // The name is typed into the dialog when it is shown, and the dialog accepted.
    struct TypeName : QObject {
        QString path;
        bool typed = false;
        bool eventFilter(QObject* object, QEvent* event) override {
            auto* dialog = qobject_cast<QFileDialog*>(object);
            if (dialog && event->type() == QEvent::Show && !typed) {
                typed = true;
                QTimer::singleShot(0, dialog, [dialog, path = path] {
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
                    static_cast<QDialog*>(dialog)->accept();
                });
            }
            return false;
        }
    } typeName;
    typeName.path = QString::fromStdString(file.string());
    qApp->installEventFilter(&typeName);
    EXPECT_EQ(Manager().Oper(VQI_SOLO_PCA_SAVE, 0, gui), 0);
    qApp->removeEventFilter(&typeName);
    ASSERT_TRUE(typeName.typed);
    ASSERT_TRUE(fs::exists(file));
    int32_t opened[8] = {}, filled = 0, first = -1;
    VQIdList list{opened, 8, &filled};
    const std::u16string name = kestrola::os::utf8ToUtf16(file.string());
    world->Root().DataOperation(VQD_OPEN_ALL, 0, gui, nullptr, &first, 0, name.c_str(), nullptr, &list);
    std::vector<std::string> titles;
    for (int32_t i = 0; i < filled; ++i) titles.push_back(kestrola::os::utf16ToUtf8(WideText(Doc(opened[i])["Title"])));
    EXPECT_EQ(titles, (std::vector<std::string>{"PC2", "PC1", "PC3"}));
}

// A run copies the panel's count into the result's count before it starts;
// a run without an active image writes nothing anywhere.
TEST_F(IdlePanelTest, ARunKeepsTheCountItWasAskedFor) {
    const int32_t map = MixedMap(4, 4, 16);
    Params()["HCACount"] = 3;
    Apply(3);
    EXPECT_EQ(static_cast<int32_t>(Doc(map)["HCA"]["MD"]["HCACount"]), 3);
    Data()["ActDataType"]["SpIm"] = -1;
    Params()["HCACount"] = 4;
    EXPECT_EQ(Apply(3), 0);
    EXPECT_EQ(static_cast<int32_t>(Doc(map)["HCA"]["MD"]["HCACount"]), 3);
}

}  // namespace
}  // namespace multivariate_testing

namespace multivariate_testing {
namespace {

class DebugLogTest : public MultivariateTest {};

TEST_F(DebugLogTest, MessagesGoToTheUsersLogFolderOnlyWhenBothSwitchesAreOn) {
    const fs::path logs = folder / "user" / "Log";
    fs::create_directories(logs);
    // Each file by its number: "KRdebugYYYYmmdd_HHMMSS.<n>.txt".
    auto files = [&] {
        std::map<int32_t, std::string> byNumber;
        for (const auto& entry : fs::directory_iterator(logs)) {
            const std::string name = entry.path().filename().string();
            const size_t dot = name.find('.');
            EXPECT_EQ(name.rfind("KRdebug", 0), 0u) << name;
            EXPECT_EQ(dot, std::string("KRdebug20270101_033000").size()) << name;
            EXPECT_EQ(name.substr(name.size() - 4), ".txt") << name;
            byNumber[std::atoi(name.c_str() + dot + 1)] = name;
        }
        return byNumber;
    };
    auto bytesOf = [&](const std::string& name) {
        std::ifstream in(logs / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    Data()["Info"]["Modules"] = 1;
    Locals()["Log"] = 1;
    WriteDebugLog(gui, u"dropped");
    EXPECT_TRUE(files().empty());
    Data()["Info"]["Modules"] = 2;
    Locals()["Log"] = 2;
    WriteDebugLog(gui, u"dropped");
    EXPECT_TRUE(files().empty());
    Locals()["Log"] = 1;
    for (const char16_t* text : {u"one", u"two", u"three"}) WriteDebugLog(gui, text);
    std::map<int32_t, std::string> names = files();
    ASSERT_EQ(names.size(), 3u);
    const int32_t first = names.begin()->first;
    EXPECT_EQ(names.rbegin()->first, first + 2) << "consecutive numbers";
    // UTF-16 little-endian, no byte-order mark, no line break.
    EXPECT_EQ(bytesOf(names[first]), std::string("o\0n\0e\0", 6));
    EXPECT_EQ(bytesOf(names[first + 2]), std::string("t\0h\0r\0e\0e\0", 10));
    // A dropped message does not count.
    Data()["Info"]["Modules"] = 3;
    Locals()["Log"] = 0;
    WriteDebugLog(gui, u"dropped");
    Locals()["Log"] = 1;
    WriteDebugLog(gui, u"\u00e9");
    names = files();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(bytesOf(names[first + 3]), std::string("\xE9\0", 2));
    // A zero-terminated text goes the same way; none is an empty message.
    WriteDebugLogText(u"ab", gui);
    WriteDebugLogText(nullptr, gui);
    names = files();
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(bytesOf(names[first + 4]), std::string("a\0b\0", 4));
    EXPECT_EQ(bytesOf(names[first + 5]), "");
    // Without the folder the message is dropped without a word.
    fs::remove_all(logs);
    WriteDebugLog(gui, u"lost");
    EXPECT_FALSE(fs::exists(logs));
}

}  // namespace
}  // namespace multivariate_testing
