// HCA and DCA runs against the stand-in engine, and the dendrogram document.

#include <functional>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/tests/multivariate_world.h"

namespace multivariate_testing {
namespace {

using kestrola::testing::eigenvectorRecord;
using kestrola::testing::EigenvectorFault;

class ClusterRunTest : public MultivariateTest {
protected:
    // Four spectra of 8 points: the first and third nearly equal, the
    // second and fourth far from them and from each other.
    int32_t FourSpectra() {
        std::vector<float> values;
        const float levels[4] = {1.0f, 5.0f, 1.05f, 12.0f};
        for (float level : levels)
            for (int32_t p = 0; p < 8; ++p) values.push_back(level + 0.1f * p);
        return NewImage(values, 8, {2, 2});
    }
};

TEST_F(ClusterRunTest, HcaNumbersTheClassesOfItsRowAndMakesClassImagesAndTheDendrogram) {
    const int32_t data = FourSpectra();
    Params()["HCAMode"] = 0x10;
    Params()["HCACount"] = 3;
    Apply(3);
    // After one merge (samples 1 and 3) the row reads 5, 2, 5, 4: numbered 0, 1, 0, 2.
    EXPECT_EQ(Read(Doc(data)["HCA"]["Scores"]).size(), 12u);
    const std::vector<float> scores = Read(Doc(data)["HCA"]["Scores"]);
    EXPECT_EQ(std::vector<float>(scores.begin(), scores.begin() + 4), (std::vector<float>{1, 2, 1, 3}));
    const CVQVar md = Doc(data)["HCA"]["MD"];
    EXPECT_EQ(static_cast<int32_t>(md["Count"][0]), 2);
    EXPECT_NEAR(static_cast<double>(md["CountPer"][0]), 50.0, 1e-9);
    EXPECT_EQ(static_cast<int32_t>(md["Dendomax"]), 7);
    const CVQVar images = Data()["Depends"][data]["HCAS"];
    ASSERT_EQ(images.GetSize(), 3);
    const std::vector<std::vector<float>> expected = {
        {1.0f, 0.001f, 1.0f, 0.001f}, {0.001f, 1.0f, 0.001f, 0.001f}, {0.001f, 0.001f, 0.001f, 1.0f}};
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Read(Doc(images[c])["Matrix"]["Axis"][0]["Values"]), expected[c]) << c;
    // The class means: class 0 the mean of spectra 1 and 3.
    const std::vector<float> models = Read(Doc(data)["HCA"]["Models"]);
    EXPECT_NEAR(models[0], 1.025f, 1e-5);
    // The dendrogram: 7 nodes, the last merge first.
    const int32_t dendo = Data()["Depends"][data]["SoloC"][0];
    ASSERT_GT(dendo, 0);
    EXPECT_EQ(static_cast<int32_t>(Doc(dendo)["DendoMode"]), 2);
    EXPECT_EQ(std::string(Doc(dendo)["Type"].GetString().c_str()), "Distr");
    EXPECT_EQ(Read(Doc(dendo)["DendoDist"]).size(), 7u);
    const std::string script = kestrola::os::utf16ToUtf8(eigenvectorRecord().commands[1]);
    EXPECT_NE(script.find("script = @evriscript('cluster');"), std::string::npos);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(eigenvectorRecord().commands[2]),
              "\t\t    :xml;\t\t\tresults = script(1).results;\t\t\tresults.order;\t\t");
}

TEST_F(ClusterRunTest, AnXmlErrorAnswerStopsTheHcaRunWithItsText) {
    FourSpectra();
    Params()["HCACount"] = 2;
    kestrola::testing::injectEigenvectorFault("results.linkage", EigenvectorFault::XmlError);
    Apply(3);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(kestrola::os::utf16ToUtf8(Boxes()[0].text).find("</error>"), std::string::npos);
    EXPECT_EQ(Manager().m_bBusy.load(), 0);
}

// Anything raised on the way (here: memory running out in an engine call)
// is told in one box; the run then ends as a finished one does: marks set,
// results imported from what was stored, engine released, pane and busy
// word cleared; the next run works.
TEST_F(ClusterRunTest, AnExceptionDuringAClusterRunIsToldAndTheRunEnds) {
    struct Case {
        int32_t method;
        const char* mode;
        const char* count;
        const char* script;  // the script that raises
        const char* mark;
    };
    for (const Case c : {Case{3, "HCAMode", "HCACount", "results.linkage", "HCADirty"},
                         Case{2, "DCAMode", "DCACount", "cluster_img", "DCADirty"}}) {
        SCOPED_TRACE(c.script);
        kestrola::testing::registerEigenvectorStandIn();
        const int32_t data = FourSpectra();
        Params()[c.mode] = 0;
        Params()[c.count] = 2;
        m_nAsked = VQHeadlessPrompt().Asked().size();
        kestrola::testing::injectEigenvectorFault(c.script, EigenvectorFault::Throws);
        EXPECT_NO_THROW(Apply(c.method));
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"Can not run SOLO server");
        EXPECT_EQ(boxes[0].title, u"Catch");
        EXPECT_TRUE(Doc(data)["MVA"][c.mark].Exists());
        EXPECT_EQ(eigenvectorRecord().commands.back(), u":whos") << "the engine is released";
        EXPECT_FALSE(Manager().m_bConnected.load());
        EXPECT_EQ(Manager().m_bBusy.load(), 0);
        EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()), "");
        m_nAsked = VQHeadlessPrompt().Asked().size();
        Apply(c.method);
        EXPECT_TRUE(Boxes().empty());
    }
    // The image cluster run goes on with the classes it has: none, so every
    // spectrum is in the first class.
    const int32_t data = FourSpectra();
    kestrola::testing::injectEigenvectorFault("cluster_img", EigenvectorFault::Throws);
    Apply(2);
    EXPECT_EQ(static_cast<int32_t>(Doc(data)["DCA"]["MD"]["Count"][0]), 4);
    EXPECT_EQ(Read(Doc(data)["DCA"]["Models"]).size(), 2u * 8u);
}

// An engine answer whose size is garbled is read only as far as it goes; a
// sample number no spectrum has is refused before the tree grows to it.
TEST_F(ClusterRunTest, AGarbledAnswerSizeIsReadOnlyAsFarAsTheAnswerGoes) {
    const int32_t data = FourSpectra();
    Params()["HCAMode"] = 0;
    Params()["HCACount"] = 2;
    kestrola::testing::injectEigenvectorFault("results.order", EigenvectorFault::Oversized);
    Apply(3);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, u"Can not parse data in results.order;");
    EXPECT_LE(Doc(data)["HCA"]["MD"]["Dendo"].GetSize(), 1);
    EXPECT_EQ(Manager().m_bBusy.load(), 0);

    m_nAsked = VQHeadlessPrompt().Asked().size();
    kestrola::testing::injectEigenvectorFault("results.class", EigenvectorFault::Oversized);
    Apply(3);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Read(Doc(data)["HCA"]["Models"]).size(), 2u * 8u);

    Params()["DCAMode"] = 0;
    Params()["DCACount"] = 2;
    kestrola::testing::injectEigenvectorFault("cluster_img", EigenvectorFault::Oversized);
    Apply(2);
    EXPECT_TRUE(Boxes().empty());
    {
        std::lock_guard lock(Manager().m_ClassLock);
        EXPECT_LE(Manager().m_aClasses.GetSize(), 64);
    }
    EXPECT_EQ(Read(Doc(data)["DCA"]["Models"]).size(), 2u * 8u);
    // The first spectrum's class, 2000000000, counts in the last class: every
    // spectrum is in one of the two.
    const CVQVar counts = Doc(data)["DCA"]["MD"]["Count"];
    EXPECT_GE(counts[1].Get(0), 1);
    EXPECT_EQ(counts[0].Get(0) + counts[1].Get(0), 4);
}

// An answer cut short before its size or before the end of its size tag
// ends the run in a box naming the answer's script: the run gives up
// without marks or imports, clears the busy word and keeps the engine.
TEST_F(ClusterRunTest, AnAnswerCutBeforeItsValuesEndsTheRunInABoxNamingItsScript) {
    struct Case {
        int32_t method;
        const char* script;  // the script whose answer is cut
        const char* name;    // as the box names it
        const char* mark;
    };
    for (const Case c : {Case{3, "results.order", "results.order;", "HCADirty"},
                         Case{3, "results.linkage", "results.linkage;", "HCADirty"},
                         Case{3, "results.class", "results.class;", "HCADirty"},
                         Case{2, "cluster_img", "script.steps(1).clas;", "DCADirty"}}) {
        SCOPED_TRACE(c.script);
        kestrola::testing::registerEigenvectorStandIn();
        const int32_t data = FourSpectra();
        Params()["HCAMode"] = 0;
        Params()["HCACount"] = 2;
        Params()["DCAMode"] = 0;
        Params()["DCACount"] = 2;
        m_nAsked = VQHeadlessPrompt().Asked().size();
        kestrola::testing::injectEigenvectorFault(c.script, EigenvectorFault::Truncated);
        Apply(c.method);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        const std::string text = kestrola::os::utf16ToUtf8(boxes[0].text);
        EXPECT_TRUE(text == std::string("Can not find Size[] in ") + c.name ||
                    text == std::string("Can not parse data in ") + c.name)
            << text;
        EXPECT_EQ(boxes[0].title, u"Error");
        EXPECT_FALSE(Doc(data)["MVA"][c.mark].Exists()) << "the run gave up";
        EXPECT_FALSE(Doc(data)["HCA"]["Models"].Exists());
        EXPECT_FALSE(Doc(data)["DCA"]["Models"].Exists());
        EXPECT_TRUE(Manager().m_bConnected.load()) << "a failed run keeps the engine";
        EXPECT_EQ(Manager().m_bBusy.load(), 0);
    }
}

// An "ERROR" answer to the cluster script asks for the engine's error
// dialog and asks the engine nothing more; the run still ends as a finished
// one: marks set, the tree of an earlier run gone, the engine released.
TEST_F(ClusterRunTest, AnHcaErrorAnswerRequestsTheEngineDialogAndEndsTheRun) {
    const int32_t data = FourSpectra();
    Params()["HCAMode"] = 0;
    Params()["HCACount"] = 2;
    const CVQVar md = Doc(data)["HCA"]["MD"];
    md["Dendo"][1]["value"] = 0;
    md["Dendomax"] = 1;
    kestrola::testing::injectEigenvectorFault("@evriscript('cluster')", EigenvectorFault::ErrorAnswer);
    Apply(3);
    EXPECT_TRUE(Boxes().empty());
    const CVQVar temp = Locals()["Temp"];
    EXPECT_EQ(static_cast<int32_t>(temp["PLSDialog"]), 78);
    EXPECT_EQ(std::string(temp["SoloError"].GetString().c_str()), "ERROR: stand-in failure");
    for (const char* node : {"Dendo", "Dendomax", "HCAClass"}) EXPECT_FALSE(md[node].Exists()) << node;
    EXPECT_TRUE(Doc(data)["MVA"]["HCADirty"].Exists());
    const auto commands = eigenvectorRecord().commands;
    for (const auto& command : commands)
        EXPECT_EQ(command.find(u"results.order"), std::u16string::npos) << "nothing asked after the error";
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), u":whos");
    EXPECT_FALSE(Manager().m_bConnected.load());
    EXPECT_EQ(Manager().m_bBusy.load(), 0);
}

// The image cluster run tells its progress in its steps' order.
TEST_F(ClusterRunTest, DcaTellsItsProgressStepByStep) {
    FourSpectra();
    Params()["DCAMode"] = 0;
    Params()["DCACount"] = 2;
    std::vector<int32_t> shown;
    auto& calls = world->Root().Calls();
    calls.Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    calls.Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.i2 == 100) shown.push_back(c.i1);
        r = 0;
        return true;
    });
    Apply(2);
    calls.Register(VQR_PROGRESS, VQCallLock::Unlocked, {});
    std::vector<int32_t> steps;
    for (int32_t value : shown)
        if (steps.empty() || steps.back() != value) steps.push_back(value);
    const std::vector<int32_t> expected{0, 10, 15, 20, 30, 40, 50, 60, 70, 80};
    ASSERT_GE(steps.size(), expected.size());
    EXPECT_EQ(std::vector<int32_t>(steps.begin(), steps.begin() + static_cast<ptrdiff_t>(expected.size())), expected);
    EXPECT_EQ(steps.back(), 100);
}

TEST_F(ClusterRunTest, DcaFindsTheClassesOfAMapAndWithOneClassNeedsNoEngine) {
    const int32_t map = MixedMap(9, 3, 64);
    Params()["DCAMode"] = 0;
    Params()["DCACount"] = 3;
    Apply(2);
    {
        std::lock_guard lock(Manager().m_ClassLock);
        ASSERT_EQ(Manager().m_aClasses.GetSize(), 27);
        // The three bands of the map are three classes.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 9; ++x)
                EXPECT_EQ(Manager().m_aClasses[y * 9 + x], Manager().m_aClasses[x]) << x << "," << y;
        EXPECT_NE(Manager().m_aClasses[0], Manager().m_aClasses[4]);
        EXPECT_NE(Manager().m_aClasses[4], Manager().m_aClasses[8]);
    }
    EXPECT_EQ(Data()["Depends"][map]["DCAS"].GetSize(), 3);

    const int32_t created = eigenvectorRecord().created;
    Params()["DCACount"] = 1;
    Apply(2);
    EXPECT_EQ(eigenvectorRecord().created, created) << "one class asks no engine";
    const std::vector<float> models = Read(Doc(map)["DCA"]["Models"]);
    const std::vector<float> values = Read(Doc(map)["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(models.size(), 64u);
    double mean = 0;
    for (int32_t s = 0; s < 27; ++s) mean += values[static_cast<size_t>(s) * 64 + 10];
    EXPECT_NEAR(models[10], mean / 27, 1e-4);
    EXPECT_EQ(static_cast<int32_t>(Doc(map)["DCA"]["MD"]["Count"][0]), 27);
}

// A run of one class asks the engine nothing, yet ends as every run does:
// a connection an earlier failed run left open is released.
TEST_F(ClusterRunTest, AOneClassDcaRunReleasesAnEngineAFailedRunLeftConnected) {
    const int32_t map = FourSpectra();
    Params()["DCAMode"] = 0;
    Params()["DCACount"] = 2;
    kestrola::testing::injectEigenvectorFault("cluster_img", EigenvectorFault::XmlError);
    Apply(2);
    ASSERT_EQ(Boxes().size(), 1u);
    ASSERT_TRUE(Manager().m_bConnected.load()) << "a failed run keeps the engine";
    m_nAsked = VQHeadlessPrompt().Asked().size();
    const size_t sent = eigenvectorRecord().commands.size();
    Params()["DCACount"] = 1;
    Apply(2);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(static_cast<int32_t>(Doc(map)["DCA"]["MD"]["Count"][0]), 4);
    const auto commands = eigenvectorRecord().commands;
    ASSERT_EQ(commands.size(), sent + 1) << "only the release's workspace listing";
    EXPECT_EQ(commands.back(), u":whos");
    EXPECT_FALSE(Manager().m_bConnected.load());
    EXPECT_EQ(Manager().m_bBusy.load(), 0);
}

TEST_F(ClusterRunTest, TheDendrogramOfAThreeNodeTreeHasItsPositionsFlagsAndAxes) {
    const int32_t data = FourSpectra();
    const CVQVar md = Doc(data)["HCA"]["MD"];
    md["Dendo"][1]["value"] = 0;
    md["Dendo"][1]["index"] = 1;
    md["Dendo"][2]["value"] = 0;
    md["Dendo"][2]["index"] = 2;
    md["Dendo"][3]["up"] = 1;
    md["Dendo"][3]["down"] = 2;
    md["Dendo"][3]["value"] = 4.0;
    md["Dendomax"] = 3;
    Write(Doc(data)["HCA"]["Scores"], std::vector<float>(8, 1.0f));
    ASSERT_EQ(BuildDendrogram(0x10, data, 2, 3, gui), 0);
    const int32_t d = Data()["Depends"][data]["SoloC"][0];
    BlockAccess tree(Doc(d)["DendoTree"], VQT_GET_BLOCK, VQ_INT);
    ASSERT_EQ(tree.count(), 12);
    const auto* t = static_cast<const int32_t*>(tree.data());
    EXPECT_EQ(std::vector<int32_t>(t, t + 4), (std::vector<int32_t>{2, 1, 0, 0}));
    BlockAccess index(Doc(d)["DendoIndex"], VQT_GET_BLOCK, VQ_INT);
    const auto* i = static_cast<const int32_t*>(index.data());
    EXPECT_EQ(std::vector<int32_t>(i, i + 3), (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(Read(Doc(d)["DendoDist"]), (std::vector<float>{4.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Read(Doc(d)["Matrix"]["Axis"][1]["Values"]), (std::vector<float>{0.0f, 2.0f, 4.0f}));
    EXPECT_EQ(Read(Doc(d)["Matrix"]["Axis"][2]["Values"]), (std::vector<float>{0.0f, 1.0f, 2.0f}));
    // A rebuild writes into the same document; a scores block of the wrong size fails.
    ASSERT_EQ(BuildDendrogram(0x10, data, 2, 3, gui), 0);
    EXPECT_EQ(static_cast<int32_t>(Data()["Depends"][data]["SoloC"][0]), d);
    Write(Doc(data)["HCA"]["Scores"], std::vector<float>(9, 1.0f));
    EXPECT_EQ(BuildDendrogram(0x10, data, 2, 3, gui), E_FAIL);
    // A node count beyond the listed nodes is refused before anything is sized by it.
    Write(Doc(data)["HCA"]["Scores"], std::vector<float>(8, 1.0f));
    md["Dendomax"] = 0x7FFFFFFF;
    EXPECT_EQ(BuildDendrogram(0x10, data, 2, 3, gui), E_FAIL);
    EXPECT_EQ(Read(Doc(d)["DendoDist"]).size(), 3u) << "the last dendrogram stays";
    md["Dendomax"] = 3;
    // Switched off while the PCA plot is on, the document stays.
    Params()["PCAMode"] = 0x10;
    EXPECT_EQ(BuildDendrogram(0, data, 2, 3, gui), 0);
    EXPECT_EQ(Doc(d).Exists(), 1);
}

// A merge node whose child is itself a merge node flags that child: bit 0
// for the first child, bit 1 for the second. Switched off with no other
// analysis showing its plot, the dendrogram's document goes.
TEST_F(ClusterRunTest, AMergedChildIsFlaggedAndSwitchingOffRemovesTheDendrogram) {
    const int32_t data = FourSpectra();
    const CVQVar md = Doc(data)["HCA"]["MD"];
    Write(Doc(data)["HCA"]["Scores"], std::vector<float>(8, 1.0f));
    const struct {
        int32_t up, down;
        std::vector<int32_t> top;
    } cases[] = {{4, 3, {1, 2, 0, 1}}, {3, 4, {2, 1, 0, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.up);
        md["Dendo"].Remove(1);
        for (int32_t n = 1; n <= 3; ++n) {
            md["Dendo"][n]["value"] = 0;
            md["Dendo"][n]["index"] = n;
        }
        md["Dendo"][4]["up"] = 1;
        md["Dendo"][4]["down"] = 2;
        md["Dendo"][4]["value"] = 1.0;
        md["Dendo"][5]["up"] = c.up;
        md["Dendo"][5]["down"] = c.down;
        md["Dendo"][5]["value"] = 3.0;
        md["Dendomax"] = 5;
        ASSERT_EQ(BuildDendrogram(0x10, data, 2, 3, gui), 0);
        const int32_t d = Data()["Depends"][data]["SoloC"][0];
        BlockAccess tree(Doc(d)["DendoTree"], VQT_GET_BLOCK, VQ_INT);
        ASSERT_EQ(tree.count(), 20);
        const auto* t = static_cast<const int32_t*>(tree.data());
        EXPECT_EQ(std::vector<int32_t>(t, t + 4), c.top);
        EXPECT_EQ(std::vector<int32_t>(t + 4, t + 8), (std::vector<int32_t>{4, 3, 0, 0}));
        EXPECT_EQ(Read(Doc(d)["Matrix"]["Axis"][1]["Values"]),
                  (std::vector<float>{0.0f, 0.75f, 1.5f, 2.25f, 3.0f}));
        EXPECT_EQ(Read(Doc(d)["Matrix"]["Axis"][2]["Values"]),
                  (std::vector<float>{0.0f, 0.0f, 1.0f, 2.0f, 3.0f}))
            << "three terminal nodes, the fraction dropped";
    }
    const int32_t d = Data()["Depends"][data]["SoloC"][0];
    ASSERT_EQ(Doc(d).Exists(), 1);
    EXPECT_EQ(BuildDendrogram(0, data, 2, 3, gui), 0);
    EXPECT_EQ(Doc(d).Exists(), 0);
}

// Each missing precondition fails before anything is written: the area
// keeps its settings and the image gets no dendrogram link. The build that
// passes them sets the area, the document's type, colours and title.
TEST_F(ClusterRunTest, ADendrogramWithoutItsPreconditionsFailsAndWritesNothing) {
    const struct {
        const char* what;
        bool oneSpectrum;
        std::function<void(const CVQVar& cur, const CVQVar& md)> spoil;
    } cases[] = {
        {"no Dendomax", false, [](const CVQVar&, const CVQVar& md) { md["Dendomax"].Remove(1); }},
        {"no Distr area", false, [](const CVQVar& cur, const CVQVar&) { cur["Areas"]["Distr"].Remove(1); }},
        {"not a map", true, [](const CVQVar&, const CVQVar&) {}},
        {"scores of integers", false,
         [](const CVQVar& cur, const CVQVar&) {
             const CVQVar scores = cur["Datas"][static_cast<int32_t>(cur["ActDataType"]["SpIm"])]["HCA"]["Scores"];
             BlockAccess block(scores, VQT_NEW_BLOCK, VQ_INT, 8);
         }},
        {"one node", false, [](const CVQVar&, const CVQVar& md) { md["Dendomax"] = 1; }},
        {"nothing spoilt", false, [](const CVQVar&, const CVQVar&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> values(c.oneSpectrum ? 8 : 32, 1.0f);
        const int32_t data = NewImage(values, 8, c.oneSpectrum ? std::vector<int32_t>{1, 1} : std::vector<int32_t>{2, 2});
        const CVQVar md = Doc(data)["HCA"]["MD"];
        for (int32_t n = 1; n <= 2; ++n) md["Dendo"][n]["index"] = n;
        md["Dendo"][3]["up"] = 1;
        md["Dendo"][3]["down"] = 2;
        md["Dendo"][3]["value"] = 2.0;
        md["Dendomax"] = 3;
        Write(Doc(data)["HCA"]["Scores"], std::vector<float>(c.oneSpectrum ? 2 : 8, 1.0f));
        const CVQVar area = Data()["Areas"]["Distr"];
        area["PointsMode"] = 1;
        area["Style"] = 4;
        c.spoil(Data(), md);
        const bool passes = std::string(c.what) == "nothing spoilt";
        EXPECT_EQ(BuildDendrogram(0x10, data, 2, 3, gui), passes ? 0 : E_FAIL);
        if (!passes) {
            EXPECT_FALSE(Data()["Depends"][data]["SoloC"][0].Exists());
            if (area.Exists()) {
                EXPECT_EQ(static_cast<int32_t>(area["PointsMode"]), 1);
                EXPECT_EQ(static_cast<int32_t>(area["Style"]), 4);
            }
            continue;
        }
        EXPECT_EQ(static_cast<int32_t>(area["PointsMode"]), 3);
        EXPECT_EQ(static_cast<int32_t>(area["Style"]), 5);
        const CVQVar d = Doc(Data()["Depends"][data]["SoloC"][0]);
        EXPECT_EQ(std::string(d["Type"].GetString().c_str()), "Distr");
        EXPECT_EQ(std::u16string(d["Title"].GetWString().c_str()), u"HCA");
        EXPECT_EQ(d["Colors"].GetSize(), 11);
        EXPECT_EQ(std::string(d["Matrix"]["Axis"][1]["Label"].GetString().c_str()), "Distance");
        EXPECT_EQ(std::string(d["Matrix"]["Axis"][2]["Type"].GetString().c_str()), "Numbers");
        EXPECT_EQ(Read(d["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{0.0f}));
    }
}

// The terminal-number axis of a large tree: i x terminals passes the 32-bit
// range long before the last position, whose value is the terminal count.
TEST_F(ClusterRunTest, TheTerminalAxisOfALargeTreeEndsAtItsTerminalCount) {
    const int32_t data = FourSpectra();
    const CVQVar md = Doc(data)["HCA"]["MD"];
    constexpr int32_t kNodes = 46342;  // 46341 x 46342 is past 2^31
    for (int32_t n = 1; n <= kNodes; ++n) md["Dendo"][n]["value"] = 0;
    md["Dendomax"] = kNodes;
    Write(Doc(data)["HCA"]["Scores"], std::vector<float>(8, 1.0f));
    ASSERT_EQ(BuildDendrogram(0x10, data, 2, 3, gui), 0);
    const int32_t d = Data()["Depends"][data]["SoloC"][0];
    const std::vector<float> numbers = Read(Doc(d)["Matrix"]["Axis"][2]["Values"]);
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kNodes));
    EXPECT_EQ(numbers[1], 1.0f);
    EXPECT_EQ(numbers[kNodes / 2], static_cast<float>(kNodes / 2));
    EXPECT_EQ(numbers.back(), static_cast<float>(kNodes));
}

}  // namespace
}  // namespace multivariate_testing
