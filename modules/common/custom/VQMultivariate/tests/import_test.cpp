// The results of a run brought into the tree, called directly on results
// stored by hand: the component spectra with their links, colours and titles,
// and the score and class images shaped like the analysed map.

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/pls.h"
#include "modules/common/custom/VQMultivariate/tests/multivariate_world.h"
#include "sdk/vq_block.h"

namespace multivariate_testing {
namespace {

class ImportTest : public MultivariateTest {
protected:
    // A 4 x 3 map of 6-point spectra (12 spectra).
    int32_t Map() { return NewImage(std::vector<float>(12 * 6, 1.0f), 6, {4, 3}); }
    // count model spectra of 6 points: spectrum j holds j + 1 everywhere.
    void Models(int32_t id, const char* kind, int32_t count) {
        std::vector<float> values;
        for (int32_t j = 0; j < count; ++j) values.insert(values.end(), 6, static_cast<float>(j + 1));
        Write(Doc(id)[kind]["Models"], values);
    }
    std::u16string Title(int32_t id) { return Doc(id)["Title"].GetWString().c_str(); }
    static std::string Narrow(const CVQVar& node) { return NarrowText(node); }
};

TEST_F(ImportTest, ComponentSpectraGetTheirAxisValuesTitlesAndOnlyTheColoursThatExist) {
    const int32_t map = Map();
    Models(map, "PCA", 4);  // one model short of the five components asked for
    Locals()["PCAColors"][0] = 0x0000FF;
    Locals()["PCAColors"][1] = 0x00FF00;
    ASSERT_EQ(ImportModelSpectra(map, 5, -3, gui), S_OK) << "a kind below 0 is PCA";
    const CVQVar links = Data()["Depends"][map]["PCAM"];
    ASSERT_EQ(links.GetSize(), 5);
    for (int32_t j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        const CVQVar doc = Doc(links[j]);
        ASSERT_TRUE(doc.Exists());
        EXPECT_EQ(static_cast<int32_t>(doc["Mode"]), 4);
        EXPECT_EQ(Title(links[j]), u"PCA_" + std::u16string(1, static_cast<char16_t>(u'1' + j)));
        EXPECT_STREQ(doc["Type"].GetString().c_str(), "PCA");
        EXPECT_EQ(Read(doc["Matrix"]["Axis"][1]["Values"]), Read(Doc(map)["Matrix"]["Axis"][1]["Values"]));
        const float expected = j < 4 ? static_cast<float>(j + 1) : 0.0f;  // the fifth does not fit: zeros
        EXPECT_EQ(Read(doc["Matrix"]["Axis"][0]["Values"]), std::vector<float>(6, expected));
        EXPECT_EQ(doc["Color"].Exists() != 0, j < 2);
    }
    EXPECT_EQ(static_cast<int32_t>(Doc(links[1])["Color"]), 0x00FF00);
    EXPECT_EQ(Locals()["PCAColors"].GetSize(), 5) << "the colour list is extended to the count";

    // The same count again reuses every document; fewer removes the surplus
    // documents and keeps their links; none removes them all.
    const int32_t first = links[0], third = links[2];
    ASSERT_EQ(ImportModelSpectra(map, 5, 0, gui), S_OK);
    EXPECT_EQ(static_cast<int32_t>(links[0]), first);
    ASSERT_EQ(ImportModelSpectra(map, 2, 0, gui), S_OK);
    EXPECT_FALSE(Doc(third).Exists());
    EXPECT_EQ(links.GetSize(), 5);
    // More components again: the removed ones come back as new documents.
    ASSERT_EQ(ImportModelSpectra(map, 5, 0, gui), S_OK);
    EXPECT_NE(static_cast<int32_t>(links[2]), third);
    EXPECT_TRUE(Doc(links[2]).Exists());
    EXPECT_EQ(Title(links[2]), u"PCA_3");
    // Only the first result carries the marks of the active data.
    EXPECT_EQ(static_cast<int32_t>(Doc(links[0])["PCADirty"]), Doc(map)["Matrix"].GetStamp());
    EXPECT_TRUE(Doc(links[0])["PCADirtyTime"].Exists());
    EXPECT_FALSE(Doc(links[1])["PCADirty"].Exists());
    ASSERT_EQ(ImportModelSpectra(map, 0, 0, gui), S_OK);
    EXPECT_FALSE(Doc(first).Exists());

    // A kind above 4 is PLS, with its own names.
    Models(map, "PLS", 1);
    ASSERT_EQ(ImportModelSpectra(map, 1, 9, gui), S_OK);
    EXPECT_EQ(Title(Data()["Depends"][map]["PLSM"][0]), u"PLS_1");
}

// A component spectrum written again goes through its document's own line
// tables: a masked-out or unstored first line keeps the fresh zeros, a
// reused spectrum's old values do not survive, and a line the tables keep
// takes the model.
TEST_F(ImportTest, AComponentSpectrumIsWrittenThroughItsLineTables) {
    const int32_t map = Map();
    Models(map, "PCA", 2);
    ASSERT_EQ(ImportModelSpectra(map, 2, 0, gui), S_OK);
    const CVQVar axis0 = Doc(Data()["Depends"][map]["PCAM"][1])["Matrix"]["Axis"][0];
    auto bytes = [](const CVQVar& node, std::vector<uint8_t> entries) {
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_BYTES, static_cast<int32_t>(entries.size()));
        std::copy(entries.begin(), entries.end(), static_cast<uint8_t*>(block.data()));
    };
    const struct {
        const char* what;
        const char* table;
        uint8_t entry;
        float expected;
    } cases[] = {
        {"the line masked out", "Mask", 0, 0.0f},
        {"the line not stored", "Real", 0, 0.0f},
        {"the line kept by the mask", "Mask", 1, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        axis0["Mask"].Remove(1);
        axis0["Real"].Remove(1);
        bytes(axis0[c.table], {c.entry});
        ASSERT_EQ(ImportModelSpectra(map, 2, 0, gui), S_OK);
        EXPECT_EQ(Read(axis0["Values"]), std::vector<float>(6, c.expected));
    }
}

TEST_F(ImportTest, SourcesThatCannotGiveResultsFailAndWriteNothing) {
    const int32_t spectrum = NewImage(std::vector<float>(6, 1.0f), 6, {});
    Models(spectrum, "PCA", 2);
    EXPECT_EQ(ImportModelSpectra(spectrum, 2, 0, gui), E_FAIL) << "a single spectrum";
    const int32_t map = Map();
    EXPECT_EQ(ImportModelSpectra(map, 2, 0, gui), E_FAIL) << "no models";
    Doc(map)["PCA"]["Models"] = 5;
    EXPECT_EQ(ImportModelSpectra(map, 2, 0, gui), E_FAIL) << "models that are no float block";
    for (const int32_t kind : {VQ_INT, VQ_DOUBLE}) {
        Doc(map)["PCA"]["Models"].Remove(1);
        {
            CVQBlock block(Doc(map)["PCA"]["Models"], VQT_NEW_BLOCK, kind, 2 * 6);
            ASSERT_NE(block.Data(), nullptr);
        }
        EXPECT_EQ(ImportModelSpectra(map, 2, 0, gui), E_FAIL) << "a block of kind " << kind;
    }
    Write(Doc(map)["PCA"]["Scores"], std::vector<float>(2 * 12 - 1, 0.5f));
    EXPECT_EQ(ImportScoreImages(map, 2, 0, gui), E_FAIL) << "scores that are not count x spectra";
    EXPECT_FALSE(Data()["Depends"].Exists());
}

// A count below zero is no run's result: the import fails and the results
// of the earlier run stay, documents and links.
TEST_F(ImportTest, ANegativeCountFailsAndKeepsTheEarlierResults) {
    const int32_t map = Map();
    Models(map, "PCA", 3);
    ASSERT_EQ(ImportModelSpectra(map, 3, 0, gui), S_OK);
    const CVQVar links = Data()["Depends"][map]["PCAM"];
    ASSERT_EQ(links.GetSize(), 3);
    const int32_t colours = Locals()["PCAColors"].GetSize();
    for (int32_t count : {-1, -5}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(ImportModelSpectra(map, count, 0, gui), E_FAIL);
        EXPECT_EQ(links.GetSize(), 3);
        for (int32_t j = 0; j < 3; ++j) EXPECT_TRUE(Doc(links[j]).Exists()) << j;
        EXPECT_EQ(Locals()["PCAColors"].GetSize(), colours);
    }
}

// The class images likewise: a count below zero names no class, and
// tidying from it would remove every image of the earlier run.
TEST_F(ImportTest, ANegativeClassCountFailsAndKeepsTheEarlierImages) {
    const int32_t map = Map();
    Write(Doc(map)["HCA"]["Scores"], std::vector<float>(12, 1.0f));
    CVQManager& m = Manager();
    {
        std::lock_guard lock(m.m_ClassLock);
        m.m_aClasses.Clear();
        for (int32_t s = 0; s < 12; ++s) m.m_aClasses.SetAtGrow(s, 1);
    }
    ASSERT_EQ(ImportHCAClassImages(map, 2, gui), S_OK);
    ASSERT_EQ(ImportDCAClassImages(m, map, 2, 0, gui), S_OK);
    for (const char* list : {"HCAS", "DCAS"}) {
        SCOPED_TRACE(list);
        const CVQVar links = Data()["Depends"][map][list];
        const HRESULT hr = std::string(list) == "HCAS" ? ImportHCAClassImages(map, -1, gui)
                                                       : ImportDCAClassImages(m, map, -1, 0, gui);
        EXPECT_EQ(hr, E_FAIL);
        ASSERT_EQ(links.GetSize(), 2);
        for (int32_t j = 0; j < 2; ++j) EXPECT_TRUE(Doc(links[j]).Exists()) << j;
    }
}

// No data ID left to give (the counter at the end of its range): the import
// fails instead of writing a result into no document, and the documents
// there are left as they were.
TEST_F(ImportTest, AResultWithoutADataIDFailsTheImportAndChangesNoDocument) {
    const int32_t map = Map();
    Models(map, "PCA", 2);
    Write(Doc(map)["PCA"]["Scores"], std::vector<float>(2 * 12, 0.5f));
    const int32_t documents = Data()["Datas"].GetSize();
    (*gui->m_pConfigVars)["MaxDataID"] = INT32_MAX;
    world->Root().Services().pDocuments->UpdateIDs(gui);
    int32_t none = 0;
    ASSERT_EQ(world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &none, 0, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(ImportModelSpectra(map, 2, 0, gui), E_FAIL);
    EXPECT_EQ(ImportScoreImages(map, 2, 0, gui), E_FAIL);
    EXPECT_EQ(Data()["Datas"].GetSize(), documents);
    for (int32_t i = 0; i < documents; ++i) {
        const CVQVar doc = Data()["Datas"][i];
        const std::string type = doc["Type"].GetString().c_str();
        EXPECT_NE(type, "PCA") << i;
        EXPECT_NE(type, "Score") << i;
        EXPECT_NE(static_cast<int32_t>(doc["Mode"]), 4) << i;
    }
}

// A surplus link that holds no data ID (a damaged saved link list) removes
// nothing: as a path component it would name a document by its position.
TEST_F(ImportTest, ASurplusLinkWithoutADataIDRemovesNoDocument) {
    const int32_t map = Map();
    Models(map, "PCA", 1);
    ASSERT_EQ(ImportModelSpectra(map, 1, 0, gui), S_OK);
    const CVQVar links = Data()["Depends"][map]["PCAM"];
    links[1] = 0;
    links[2] = 1;
    const int32_t documents = Data()["Datas"].GetSize();
    ASSERT_GE(documents, 2);
    const int32_t second = Data()["Datas"][1].GetID();
    ASSERT_EQ(ImportModelSpectra(map, 1, 0, gui), S_OK);
    EXPECT_EQ(Data()["Datas"].GetSize(), documents);
    EXPECT_TRUE(Doc(second).Exists());
    EXPECT_TRUE(Doc(map).Exists());
}

// A result document the user closed cannot come back once no data ID is
// left: the import fails and writes no node where the closed document was.
TEST_F(ImportTest, AClosedResultWithoutAnIDLeftIsNotWrittenAsALooseNode) {
    const int32_t map = Map();
    Models(map, "PCA", 2);
    ASSERT_EQ(ImportModelSpectra(map, 2, 0, gui), S_OK);
    const CVQVar links = Data()["Depends"][map]["PCAM"];
    const int32_t closed = links[0];
    Doc(closed).Remove(1);
    (*gui->m_pConfigVars)["MaxDataID"] = INT32_MAX;
    world->Root().Services().pDocuments->UpdateIDs(gui);
    EXPECT_EQ(ImportModelSpectra(map, 2, 0, gui), E_FAIL);
    EXPECT_FALSE(Doc(closed).Exists());
}

TEST_F(ImportTest, ScoreImagesTakeTheMapsAxesTheScoresAndTheTitlesOfTheirSpectra) {
    const int32_t map = Map();
    Models(map, "PCA", 2);
    ASSERT_EQ(ImportModelSpectra(map, 2, 0, gui), S_OK);
    std::vector<float> scores(24);
    for (int32_t i = 0; i < 24; ++i) scores[static_cast<size_t>(i)] = static_cast<float>(i);
    Write(Doc(map)["PCA"]["Scores"], scores);
    ASSERT_EQ(ImportScoreImages(map, 2, 0, gui), S_OK);
    const CVQVar images = Data()["Depends"][map]["PCAS"];
    ASSERT_EQ(images.GetSize(), 2);
    for (int32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const CVQVar image = Doc(images[c]);
        EXPECT_EQ(Read(image["Matrix"]["Axis"][0]["Values"]),
                  std::vector<float>(scores.begin() + 12 * c, scores.begin() + 12 * (c + 1)));
        EXPECT_EQ(Read(image["Matrix"]["Axis"][1]["Values"]).size(), 4u);
        EXPECT_EQ(Read(image["Matrix"]["Axis"][2]["Values"]).size(), 3u);
        EXPECT_STREQ(image["Matrix"]["Axis"][0]["Unit"].GetString().c_str(), "a.u.");
        EXPECT_EQ(Title(images[c]), Title(Data()["Depends"][map]["PCAM"][c]));
        EXPECT_EQ(static_cast<int32_t>(image["Parent"]), map);
        EXPECT_EQ(static_cast<int32_t>(image["ParentType"]), -2);
    }
}

// Each image takes the map's tables without their history, a history of its
// own ("Generated" by the analysis), its colour and the type "Score"; a run
// with fewer components removes the surplus images and keeps their links.
TEST_F(ImportTest, ScoreImagesCarryTheMapsTablesAndAHistoryOfTheirOwn) {
    const int32_t map = Map();
    const CVQVar tables = Doc(map)["Tables"];
    tables["Calib"]["Laser"] = 633;
    tables["History"][0]["Name"] = "Load";
    tables["History"][1]["Name"] = "Smooth";
    Locals()["PCAColors"][1] = 0x00FF00;
    Write(Doc(map)["PCA"]["Scores"], std::vector<float>(3 * 12, 1.0f));
    ASSERT_EQ(ImportScoreImages(map, 3, 0, gui), S_OK);
    const CVQVar links = Data()["Depends"][map]["PCAS"];
    ASSERT_EQ(links.GetSize(), 3);
    for (int32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const CVQVar image = Doc(links[c]);
        EXPECT_EQ(static_cast<int32_t>(image["Tables"]["Calib"]["Laser"]), 633);
        const CVQVar history = image["Tables"]["History"];
        ASSERT_EQ(history.GetSize(), 1);
        EXPECT_EQ(Narrow(history[0]["Name"]), "Generated");
        EXPECT_EQ(Narrow(history[0]["Params"]), "PCA");
        EXPECT_EQ(Narrow(image["Type"]), "Score");
        EXPECT_EQ(Narrow(image["Matrix"]["Axis"][0]["Type"]), "Score");
        EXPECT_EQ(static_cast<int32_t>(image["Color"]), c == 1 ? 0x00FF00 : 0);
    }
    EXPECT_EQ(tables["History"].GetSize(), 2) << "the map's own history";

    const int32_t kept = links[0], surplus = links[2];
    Doc(map)["PCA"]["Scores"].Remove(1);
    Write(Doc(map)["PCA"]["Scores"], std::vector<float>(12, 2.0f));
    ASSERT_EQ(ImportScoreImages(map, 1, 0, gui), S_OK);
    EXPECT_EQ(static_cast<int32_t>(links[0]), kept) << "reused";
    EXPECT_EQ(Read(Doc(kept)["Matrix"]["Axis"][0]["Values"]), std::vector<float>(12, 2.0f));
    EXPECT_FALSE(Doc(links[1]).Exists());
    EXPECT_FALSE(Doc(surplus).Exists());
    EXPECT_EQ(links.GetSize(), 3) << "the links stay";
}

// Images made before their component spectra have no spectrum to take a
// title from: they read the title of whatever document came first in
// "Datas" (here the map itself); now they stay untitled.
TEST_F(ImportTest, AnImageWithoutItsComponentSpectrumGetsNoTitle) {
    const int32_t map = Map();
    Write(Doc(map)["PCA"]["Scores"], std::vector<float>(12, 1.0f));
    ASSERT_EQ(ImportScoreImages(map, 1, 0, gui), S_OK);
    EXPECT_EQ(Title(Data()["Depends"][map]["PCAS"][0]), u"");
}

TEST_F(ImportTest, ClassImagesMarkTheirMembersAndAWrongClassListWritesNoValues) {
    const int32_t map = Map();
    // HCA: cluster numbers from 1; the block is shorter than the map.
    Write(Doc(map)["HCA"]["Scores"], {1, 2, 2, 3});
    ASSERT_EQ(ImportHCAClassImages(map, 3, gui), S_OK);
    const CVQVar hca = Data()["Depends"][map]["HCAS"];
    const std::vector<float> first = Read(Doc(hca[1])["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(std::vector<float>(first.begin(), first.begin() + 5), (std::vector<float>{0.001f, 1, 1, 0.001f, 0.001f}));
    EXPECT_FALSE(Doc(hca[1])["Matrix"]["Axis"][0]["Unit"].Exists());

    // DCA: class 0 matches nothing, a class above the spectra counts as the last spectrum's number.
    CVQManager& m = Manager();
    {
        std::lock_guard lock(m.m_ClassLock);
        m.m_aClasses.Clear();
        for (int32_t s = 0; s < 12; ++s) m.m_aClasses.SetAtGrow(s, s == 0 ? 0 : s == 1 ? 99 : 1);
    }
    ASSERT_EQ(ImportDCAClassImages(m, map, 11, 0, gui), S_OK);
    const CVQVar dca = Data()["Depends"][map]["DCAS"];
    const std::vector<float> one = Read(Doc(dca[0])["Matrix"]["Axis"][0]["Values"]);
    const std::vector<float> eleven = Read(Doc(dca[10])["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(one.size(), 12u);
    EXPECT_EQ(one[0], 0.001f);
    EXPECT_EQ(one[2], 1.0f);
    EXPECT_EQ(eleven[1], 1.0f) << "99 is taken as 11";
    {
        std::lock_guard lock(m.m_ClassLock);
        m.m_aClasses.Clear();
        m.m_aClasses.SetAtGrow(0, 1);
    }
    Data()["Depends"][map]["DCAS"].Remove(1);
    ASSERT_EQ(ImportDCAClassImages(m, map, 1, 0, gui), S_OK);
    EXPECT_EQ(Read(Doc(dca[0])["Matrix"]["Axis"][0]["Values"]), std::vector<float>(12, 0.0f));
}

// The DCA run's import moves the progress from 80 towards 100 before each
// line it writes; with the low byte of its progress argument clear (the idle
// handler's call) it reports nothing.
TEST_F(ImportTest, ClassImagesReportTheirProgressOnlyWhenAsked) {
    const int32_t map = Map();  // 3 lines of 4 spectra
    CVQManager& m = Manager();
    {
        std::lock_guard lock(m.m_ClassLock);
        m.m_aClasses.Clear();
        for (int32_t s = 0; s < 12; ++s) m.m_aClasses.SetAtGrow(s, 1);
    }
    struct Case {
        int32_t progress, count;
        int32_t last;  // the last percentage shown, -1 for none
    } const cases[] = {
        {1, 1, 93},      // spectrum 8 of 12: 8/12 x 20 + 80
        {1, 2, 96},      // second class, spectrum 8: 8/12 x 10 + 10 + 80
        {0x100, 1, -1},  // the low byte clear
        {0, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        Data()["Info"]["Progress"].Remove(1);
        ASSERT_EQ(ImportDCAClassImages(m, map, c.count, c.progress, gui), S_OK);
        const CVQVar shown = Data()["Info"]["Progress"];
        EXPECT_EQ(shown.Exists() ? static_cast<int32_t>(shown) : -1, c.last) << "count " << c.count;
    }
}

// An image written again keeps the line tables its axis 0 was given: the
// values go line by line through its "Mask" and "LookUp", the spectra in
// order, and never past the last spectrum however many lines a table makes.
TEST_F(ImportTest, ImagesAreWrittenLineByLineThroughTheirLineTables) {
    const int32_t map = Map();  // 4 points a line (axis 2), 3 lines
    std::vector<float> scores(12);
    for (int32_t s = 0; s < 12; ++s) scores[static_cast<size_t>(s)] = static_cast<float>(s + 1);
    Write(Doc(map)["PCA"]["Scores"], scores);
    ASSERT_EQ(ImportScoreImages(map, 1, 0, gui), S_OK);
    const CVQVar image = Doc(Data()["Depends"][map]["PCAS"][0]);
    auto table = [](const CVQVar& node, std::vector<int32_t> entries) {
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_INT, static_cast<int32_t>(entries.size()));
        std::copy(entries.begin(), entries.end(), static_cast<int32_t*>(block.data()));
    };
    auto line = [](float first) {
        return std::vector<float>{first, first + 1, first + 2, first + 3};
    };
    auto lines = [&](std::vector<float> a, std::vector<float> b, std::vector<float> c) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    const std::vector<float> zero(4, 0.0f);
    struct Case {
        const char* what;
        std::vector<int32_t> lookUp;
        std::vector<uint8_t> mask;
        int32_t maxRow;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"lines in reverse", {3, 2, 1}, {}, 0, lines(line(9), line(5), line(1))},
        {"the middle line masked out", {}, {0x5}, 0, lines(line(1), zero, line(9))},
        {"a fourth line of the table finds no spectrum",
         {1, 2, 3, 1},
         {},
         0,
         lines(line(1), line(5), line(9))},
        {"rows up to MaxRow 1", {}, {}, 1, lines(line(1), line(5), zero)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const CVQVar axis0 = image["Matrix"]["Axis"][0];
        axis0["LookUp"].Remove(1);
        axis0["Mask"].Remove(1);
        image["Temp"]["MaxRow"] = k.maxRow;
        if (!k.lookUp.empty()) table(axis0["LookUp"], k.lookUp);
        if (!k.mask.empty()) {
            BlockAccess block(axis0["Mask"], VQT_NEW_BLOCK, VQ_BYTES,
                              static_cast<int32_t>(k.mask.size()));
            std::copy(k.mask.begin(), k.mask.end(), static_cast<uint8_t*>(block.data()));
        }
        ASSERT_EQ(ImportScoreImages(map, 1, 0, gui), S_OK);
        EXPECT_EQ(Read(axis0["Values"]), k.expected);
    }

    // The DCA classes go the same way and are never read past their end.
    CVQManager& m = Manager();
    {
        std::lock_guard lock(m.m_ClassLock);
        m.m_aClasses.Clear();
        for (int32_t s = 0; s < 12; ++s) m.m_aClasses.SetAtGrow(s, s < 4 ? 1 : 2);
    }
    ASSERT_EQ(ImportDCAClassImages(m, map, 1, 1, gui), S_OK);
    const CVQVar dca = Doc(Data()["Depends"][map]["DCAS"][0])["Matrix"]["Axis"][0];
    table(dca["LookUp"], {3, 1, 2, 1, 2});
    ASSERT_EQ(ImportDCAClassImages(m, map, 1, 1, gui), S_OK);
    const std::vector<float> one(4, 1.0f), other(4, 0.001f);
    EXPECT_EQ(Read(dca["Values"]), lines(other, other, one));
}

TEST_F(ImportTest, APredictionGivesOneColouredScoreDocumentPerConcentration) {
    const int32_t data = NewImage(std::vector<float>(7 * 6, 1.0f), 6, {7});
    const CVQVar p = Doc(data)["PLS.Prediction"];
    EXPECT_EQ(ImportPredictionScores(data, 0, gui), E_FAIL) << "nothing predicted";
    for (int32_t r = 0; r < 7; ++r) {
        p["ApplyMatrix"][r][0] = 10.0 * r;
        p["ApplyMatrix"][r][1] = 100.0 - 10.0 * r;
    }
    p["Cols"][0] = u"Sugar";
    p["Cols"][1] = u"Water";
    p["CountCols"] = 2;
    ASSERT_EQ(ImportPredictionScores(data, 0, gui), S_OK);
    const CVQVar links = Data()["Depends"][data]["PLSS"];
    ASSERT_EQ(links.GetSize(), 2);
    const int32_t colours[2] = {0x0000FF, 0x00FF00};
    const char16_t* titles[2] = {u"Sugar", u"Water"};
    for (int32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const CVQVar doc = Doc(links[c]);
        const std::vector<float> values = Read(doc["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(values.size(), 7u);
        EXPECT_EQ(values[3], c == 0 ? 30.0f : 70.0f);
        EXPECT_EQ(Title(links[c]), titles[c]);
        EXPECT_STREQ(doc["Matrix"]["Axis"][0]["Unit"].GetString().c_str(), "%");
        EXPECT_EQ(Read(doc["Matrix"]["Axis"][1]["Values"]), Read(Doc(data)["Matrix"]["Axis"][2]["Values"]));
        EXPECT_EQ(static_cast<int32_t>(doc["PointColors"][0]), colours[c]);
        EXPECT_EQ(static_cast<int32_t>(doc["PointsMode"]), 3);
        EXPECT_EQ(static_cast<int32_t>(doc["Parent"]), data);
    }

    // A document written again keeps its line tables: the rows go line by
    // line (a line is axis 1's seven points here) through its "LookUp".
    const CVQVar axis0 = Doc(links[0])["Matrix"]["Axis"][0];
    {
        BlockAccess block(axis0["LookUp"], VQT_NEW_BLOCK, VQ_INT, 2);
        static_cast<int32_t*>(block.data())[0] = 2;
        static_cast<int32_t*>(block.data())[1] = 1;
    }
    for (int32_t r = 7; r < 14; ++r) p["ApplyMatrix"][r][0] = 10.0 * r;
    ASSERT_EQ(ImportPredictionScores(data, 0, gui), S_OK);
    std::vector<float> expected;
    for (int32_t r : {7, 8, 9, 10, 11, 12, 13, 0, 1, 2, 3, 4, 5, 6}) expected.push_back(10.0f * r);
    EXPECT_EQ(Read(axis0["Values"]), expected) << "lines in reverse";
    p["CountCols"] = 0;
    EXPECT_EQ(ImportPredictionScores(data, 0, gui), S_OK);
    EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["Score"]["PointsMode"]), 0);
}

}  // namespace
}  // namespace multivariate_testing
