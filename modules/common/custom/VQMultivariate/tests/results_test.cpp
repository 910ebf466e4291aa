// The services the analyses share on their results: deleting them, the
// history mark and the generated history, the score scatter document and
// the PLS statistics report's number format.

#include <cstdlib>
#include <optional>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/pls.h"
#include "modules/common/custom/VQMultivariate/tests/multivariate_world.h"
#include "sdk/module_request.h"

namespace multivariate_testing {
namespace {

// These tests put results, document lists and settings into the test program's data tree, call one
// service, and read the same tree back. A result is found along two paths: the Depends lists under
// the map's id link it to its own documents, and the Areas branch holds the curves on show. Most
// tests therefore fill both the map's nodes and the settings in Params() before the call. The
// class array on Manager() is shared state outside the tree and is reached here only under
// m_ClassLock.
class ResultsTest : public MultivariateTest {
protected:
    // The new id comes back through the pointer argument. The starting value of -1 lets a test
    // tell an id that was never written from a real one.
    int32_t NewDoc() {
        int32_t id = -1;
        world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        Doc(id)["Type"] = "Spec";
        return id;
    }
    static std::string Narrow(const CVQVar& node) { return NarrowText(node); }
};

// TZ set for the test's life, the previous value put back.
class ZoneForTest {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change of the variable. tzset then makes the C library take up the new
    // zone.
    explicit ZoneForTest(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_Old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that was not set before is removed, not set to an empty text, because the C
    // library treats those two states differently.
    ~ZoneForTest() {
        if (m_Old)
            ::setenv("TZ", m_Old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at construction, which tells the destructor to unset it.
    std::optional<std::string> m_Old;
};

TEST_F(ResultsTest, DeletingResultsRemovesTheirNodesAndListedDocumentsOnly) {
    const int32_t map = MixedMap(2, 2, 16);
    const int32_t scoreA = NewDoc(), scoreB = NewDoc(), model = NewDoc(), plot = NewDoc();
    const CVQVar md = Doc(map)["PCA"]["MD"];
    md["Var"][0] = 60.0;
    md["AccumVar"][0] = 60.0;
    md["PCACount"] = 2;
    Doc(map)["MVA"]["PCADirty"] = 5;
    Doc(map)["MVA"]["PCADirtyTime"] = 6;
    Doc(map)["PCA"]["Scores"] = 1;
    Doc(map)["PCA"]["Models"] = 1;
    Data()["Areas"]["PCA"]["Datas"][0]["ID"] = model;
    const CVQVar links = Data()["Depends"][map];
    links["PCAS"][0] = scoreA;
    // The zero link sits between two real ids on purpose: scoreB behind it must be deleted as
    // well, so a link of 0 may neither end the walk through the list nor count as a document.
    links["PCAS"][1] = 0;
    links["PCAS"][2] = scoreB;
    links["PCAM"][0] = model;
    links["SoloC"][0] = plot;
    {
        // The block ends the lock before the deletion is called. The deletion works on this same
        // array when the analysis is DCA, so the test must not still hold the lock then.
        std::lock_guard lock(Manager().m_ClassLock);
        Manager().m_aClasses.SetSize(4);
    }
    // Bit 0x10 of the mode is the analysis's plot flag. With it clear, the document linked under
    // SoloC must outlive the deletion.
    Params()["PCAMode"] = 0;
    EXPECT_EQ(DeleteAnalysisResults(Manager(), VQ_SOLO_PCA, gui), 0);
    for (const char* node : {"Var", "AccumVar"}) EXPECT_FALSE(md[node].Exists()) << node;
    EXPECT_EQ(static_cast<int32_t>(md["PCACount"]), 2) << "the count copied by the run stays";
    for (const char* node : {"PCADirty", "PCADirtyTime"}) EXPECT_FALSE(Doc(map)["MVA"][node].Exists()) << node;
    for (const char* node : {"Scores", "Models"}) EXPECT_FALSE(Doc(map)["PCA"][node].Exists()) << node;
    EXPECT_FALSE(Data()["Areas"]["PCA"]["Datas"].Exists());
    for (int32_t id : {scoreA, scoreB, model}) EXPECT_FALSE(Doc(id).Exists()) << id;
    for (const char* list : {"PCAS", "PCAM"}) EXPECT_FALSE(links[list].Exists()) << list;
    EXPECT_TRUE(Doc(plot).Exists()) << "the scatter is not the analysis's while its bit is clear";
    EXPECT_TRUE(Doc(map).Exists());
    {
        std::lock_guard lock(Manager().m_ClassLock);
        EXPECT_EQ(Manager().m_aClasses.GetSize(), 4) << "only a DCA deletion empties the classes";
    }
    Params()["PCAMode"] = 0x10;
    // This second call finds the result nodes and lists already gone, so it also shows that a
    // repeated deletion copes with absent nodes and still reaches the scatter.
    DeleteAnalysisResults(Manager(), VQ_SOLO_PCA, gui);
    EXPECT_FALSE(Doc(plot).Exists());
    EXPECT_EQ(static_cast<int32_t>(links["SoloC"][0]), plot) << "the list itself stays";

    Doc(map)["DCA"]["MD"]["DCA"] = 1;
    DeleteAnalysisResults(Manager(), VQ_SOLO_DCA, gui);
    EXPECT_FALSE(Doc(map)["DCA"]["MD"]["DCA"].Exists());
    std::lock_guard lock(Manager().m_ClassLock);
    EXPECT_EQ(Manager().m_aClasses.GetSize(), 0);
    // Emptying the classes gives up the buffer too, so the data pointer is null and not merely
    // unused.
    EXPECT_EQ(Manager().m_aClasses.GetData(), nullptr);
}

// The cluster tree, its size and the classes go with the HCA results; the
// DCA classes of the command object stay.
TEST_F(ResultsTest, DeletingHCAResultsRemovesTheClusterTreeAndKeepsTheImageClasses) {
    const int32_t map = MixedMap(2, 2, 16);
    const CVQVar md = Doc(map)["HCA"]["MD"];
    // HCACount is filled along with the result nodes, although it is the one in this list that
    // must survive: it is the count, not a result.
    for (const char* node : {"Dendo", "Dendomax", "HCAClass", "HCA", "Count", "CountPer", "HCACount"}) md[node][0] = 1;
    md["DCA"] = 1;
    {
        std::lock_guard lock(Manager().m_ClassLock);
        Manager().m_aClasses.SetSize(3);
    }
    EXPECT_EQ(DeleteAnalysisResults(Manager(), VQ_SOLO_HCA, gui), 0);
    for (const char* node : {"Dendo", "Dendomax", "HCAClass", "HCA", "Count", "CountPer"})
        EXPECT_FALSE(md[node].Exists()) << node;
    EXPECT_TRUE(md["HCACount"].Exists());
    EXPECT_TRUE(md["DCA"].Exists()) << "only a DCA deletion removes a \"DCA\" node";
    std::lock_guard lock(Manager().m_ClassLock);
    EXPECT_EQ(Manager().m_aClasses.GetSize(), 3);
}

// With the user flag the generated entry names the logged-in user and level.
TEST_F(ResultsTest, AGeneratedHistoryNamesTheUserWhenTheProgramAsks) {
    const CVQVar user = (*gui->m_pConfigVars)["Common"]["Temp"]["User"];
    user["Name"] = "operator";
    user["Level"] = 3;
    const int32_t doc = NewDoc();
    WriteGeneratedHistory(Doc(doc), "HCA", gui);
    // The first entry is written with the flag clear, so the user name in the tree alone must not
    // bring a User node into the history.
    EXPECT_FALSE(Doc(doc)["Tables"]["History"][0]["User"].Exists());
    world->Root().RootCall(VQR_APP_FLAGS, gui, 0x1000000, 0, nullptr, nullptr, nullptr, nullptr);
    WriteGeneratedHistory(Doc(doc), "HCA", gui);
    // The first number of this call holds the bits to set and the second the bits to clear. The
    // flag is taken back before the checks, so it is in force only for the one write above.
    world->Root().RootCall(VQR_APP_FLAGS, gui, 0, 0x1000000, nullptr, nullptr, nullptr, nullptr);
    const CVQVar entry = Doc(doc)["Tables"]["History"][0];
    EXPECT_EQ(Narrow(entry["User"]), "operator");
    EXPECT_EQ(static_cast<int32_t>(entry["Level"]), 3);
    // Two histories were generated for this document, yet one entry remains: a generated history
    // replaces what was there and does not append to it.
    EXPECT_EQ(Doc(doc)["Tables"]["History"].GetSize(), 1);
}

// Without an active image only the area's curve list goes: no other
// document's results are touched.
TEST_F(ResultsTest, DeletingWithoutAnActiveImageLeavesEveryDocumentsResults) {
    const int32_t map = MixedMap(2, 2, 16);
    const int32_t score = NewDoc();
    Doc(map)["PCA"]["Scores"] = 1;
    Doc(map)["PCA"]["MD"]["Var"][0] = 60.0;
    Data()["Depends"][map]["PCAS"][0] = score;
    Data()["Areas"]["PCA"]["Datas"][0]["ID"] = score;
    // An id of -1 for SpIm means that no image is active. The map's own nodes and links stay
    // filled, so a deletion that fell back on some other document would show up below.
    Data()["ActDataType"]["SpIm"] = -1;
    EXPECT_EQ(DeleteAnalysisResults(Manager(), VQ_SOLO_PCA, gui), 0);
    EXPECT_FALSE(Data()["Areas"]["PCA"]["Datas"].Exists());
    EXPECT_TRUE(Doc(map)["PCA"]["Scores"].Exists());
    EXPECT_TRUE(Doc(map)["PCA"]["MD"]["Var"].Exists());
    EXPECT_TRUE(Doc(score).Exists());
    EXPECT_EQ(static_cast<int32_t>(Data()["Depends"][map]["PCAS"][0]), score);
}

TEST_F(ResultsTest, TheHistoryMarkIsTheKeyOfTheNewestEntrysValueText) {
    const int32_t map = MixedMap(2, 2, 16);
    const CVQVar history = Doc(map)["Tables"]["History"];
    history.Remove(1);
    // An empty history gives the mark 0 and no failure.
    EXPECT_EQ(GetHistoryMark(gui), 0);
    history[0]["Value"] = "01.01.2030 10:00:00";
    const int32_t first = GetHistoryMark(gui);
    EXPECT_EQ(first, static_cast<int32_t>(GetHash("01.01.2030 10:00:00")));
    history[1]["Value"] = "01.01.2030 10:00:00";
    // The mark depends on the text alone, not on the number of entries. Two steps stamped within
    // the same second therefore share one mark, and only the later stamp below moves it.
    EXPECT_EQ(GetHistoryMark(gui), first) << "the same stamp text";
    history[2]["Value"] = "01.01.2030 10:00:01";
    EXPECT_EQ(GetHistoryMark(gui), static_cast<int32_t>(GetHash("01.01.2030 10:00:01")));
}

// The generated entry's time stamp is the program's own: with the zone
// flag, the standard zone's name follows it, also while summer time runs.
TEST_F(ResultsTest, AGeneratedHistoryIsOneEntryWithTheProgramsTimeStamp) {
    const ZoneForTest zone("STD0DST,J1/0,J365/25");  // summer time all year
    world->Root().RootCall(VQR_APP_FLAGS, gui, 0x2000000, 0, nullptr, nullptr, nullptr, nullptr);
    // The reset comes after both the zone and the flag are set, so the stamp is made under these
    // settings. It is repeated at the end, once the flag is cleared.
    VQResetTimeStampForTests();
    const int32_t doc = NewDoc();
    const CVQVar history = Doc(doc)["Tables"]["History"];
    // Five older entries are written first, so a count of one afterwards proves that they were
    // replaced.
    for (int32_t i = 0; i < 5; ++i) history[i]["Name"] = "Step";
    WriteGeneratedHistory(Doc(doc), "PCA", gui);
    ASSERT_EQ(history.GetSize(), 1);
    EXPECT_EQ(Narrow(history[0]["Name"]), "Generated");
    EXPECT_EQ(Narrow(history[0]["Params"]), "PCA");
    const std::string value = Narrow(history[0]["Value"]);
    // The length is 19 characters of date and time plus the 6 of " (STD)". This check must stop
    // the test on failure, because substr(19) throws on a text shorter than 19 characters.
    ASSERT_EQ(value.size(), 25u) << value;
    EXPECT_EQ(value.substr(19), " (STD)") << value;
    world->Root().RootCall(VQR_APP_FLAGS, gui, 0, 0x2000000, nullptr, nullptr, nullptr, nullptr);
    VQResetTimeStampForTests();
}

TEST_F(ResultsTest, TheScoreScatterPlotsTheChosenComponentsAndMarksEachSpectrumsBest) {
    const int32_t map = MixedMap(2, 2, 16);
    // Three components for four spectra; spectrum 1 ties components 0 and 2.
    Write(Doc(map)["PCA"]["Scores"], {1, 5, 0, 2, /**/ 3, 1, 0, 9, /**/ 2, 5, 7, 4});
    // Both choices lie outside the components 0 to 2 and are brought to the nearest end: 7 becomes
    // 2 and -1 becomes 0. The first axis therefore shows PC 3 and the second PC 1, as the names
    // count from 1.
    Params()["PCAShow"][0] = 7;
    Params()["PCAShow"][1] = -1;
    ASSERT_EQ(UpdateScoreScatter(0x10, map, 3, VQ_SOLO_PCA, gui), S_OK);
    const int32_t id = Data()["Depends"][map]["SoloC"][0];
    ASSERT_GT(id, 0);
    const CVQVar scatter = Doc(id);
    const CVQVar axes = scatter["Matrix"]["Axis"];
    // The scores are stored component after component, four spectra to a component, so the third
    // component is the last group of four values.
    EXPECT_EQ(Read(axes[1]["Values"]), (std::vector<float>{2, 5, 7, 4}));
    EXPECT_EQ(Read(axes[2]["Values"]), (std::vector<float>{1, 5, 0, 2}));
    EXPECT_EQ(Narrow(axes[1]["Type"]), "PC 3");
    EXPECT_EQ(Narrow(axes[1]["Label"]), "PC 3%s");
    EXPECT_EQ(static_cast<int32_t>(axes[1]["QType"]), 1);
    EXPECT_EQ(Narrow(axes[2]["Type"]), "PC 1");
    // Axis 0 holds the index of the component with the highest score for each spectrum. Spectrum 0
    // has 1, 3 and 2, which gives 1; spectrum 1 has 5, 1 and 5, and the lower index wins the tie;
    // spectrum 2 gives 2 and spectrum 3 gives 1.
    EXPECT_EQ(Read(axes[0]["Values"]), (std::vector<float>{1, 0, 2, 1}));
    for (int32_t c = 0; c < 3; ++c) EXPECT_TRUE(scatter["PointColors"][c].Exists()) << c;
    EXPECT_EQ(Narrow(scatter["Type"]), "Distr");
    EXPECT_EQ(WideText(scatter["Title"]), u"PCA_3_1");
    EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["Distr"]["PointsMode"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["Distr"]["MarginXY"]), 5);
    EXPECT_EQ(scatter["Tables"]["History"].GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(scatter["Parent"]), map);

    // A rebuild reuses the document; mis-sized scores fail.
    ASSERT_EQ(UpdateScoreScatter(0x10, map, 3, VQ_SOLO_PCA, gui), S_OK);
    EXPECT_EQ(static_cast<int32_t>(Data()["Depends"][map]["SoloC"][0]), id);
    // The map holds 12 scores for 4 spectra. Two components would need 8, so the sizes disagree
    // and the call fails.
    EXPECT_EQ(UpdateScoreScatter(0x10, map, 2, VQ_SOLO_PCA, gui), E_FAIL);
    // Off for PCA while MCR shows its scatter: it stays; off for the last: it goes.
    Params()["MCRMode"] = 0x10;
    // The scatter document is shared by the analyses, so PCA switching its plot off may delete it
    // only when no other mode still has bit 0x10.
    EXPECT_EQ(UpdateScoreScatter(0, map, 3, VQ_SOLO_PCA, gui), S_OK);
    EXPECT_TRUE(Doc(id).Exists());
    Params()["MCRMode"] = 0;
    EXPECT_EQ(UpdateScoreScatter(0, map, 3, VQ_SOLO_PCA, gui), S_OK);
    EXPECT_FALSE(Doc(id).Exists());
    // Without its area nothing is built.
    Data()["Areas"]["Distr"].Remove(1);
    // The old link is removed first, so that the last check can show that the failed build leaves
    // no new one.
    Data()["Depends"][map]["SoloC"].Remove(1);
    EXPECT_EQ(UpdateScoreScatter(0x10, map, 3, VQ_SOLO_PCA, gui), E_FAIL);
    EXPECT_FALSE(Data()["Depends"][map]["SoloC"].Exists());
}

TEST_F(ResultsTest, CompactExponentsLoseTheirLeadingZeros) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.00012345, "1.234500e-4"}, {567.8, "5.678000e+2"}, {1.0e10, "1.000000e+10"},
                 {2.5, "2.500000e+"},          {0.0, "0.000000e+"},   {-3.0e-12, "-3.000000e-12"}};
    // The sign of the exponent is kept while its leading zeros go: e-04 becomes e-4 and e+10 stays
    // whole. An exponent of zero loses both digits, so 2.5 ends in a bare "e+".
    for (const auto& c : cases) EXPECT_EQ(FormatCompactExponent(c.value), c.text) << c.value;
}

TEST_F(ResultsTest, TheStatisticsReportAddsTheCrossValidationLinesOnlyWithIt) {
    const CVQVar s = GetModelNode(gui)["Statistics"];
    s["PLSCount"] = 1;
    s["rmsec"][0] = 0.5;
    s["rmsec"][1] = 2.0;
    // A plain value is reported like a list of one, in contrast to rmsec above with its two
    // entries.
    s["rmsecv"] = 0.25;
    s["bias"] = 0.0;
    s["cvbias"] = 1.0;
    s["r2cv"] = 0.9;
    // Column 0 of a variance row is the factor number; the percentages follow it.
    s["ssqvals"][0][0] = 1;
    s["ssqvals"][0][1] = 95.0;
    // Bit 0x80 stands for cross-validation. The cross-validated figures are in the tree in both
    // rounds, so it is the bit and not their presence that decides whether their lines appear.
    for (int32_t mode : {0, 0x80}) {
        s["Mode"] = mode;
        std::u16string report;
        EXPECT_EQ(StatisticsReport(report, gui), 0);
        const std::string text = kestrola::os::utf16ToUtf8(report);
        const std::string middle =
            mode ? "RMSEC:,5.000000e-1,2.000000e+\r\nRMSECV:,2.500000e-1\r\nBias:,0.000000e+\r\n"
                   "Bias for CV:,1.000000e+\r\nR2Cal:\r\nR2CV:,9.000000e-1\r\n"
                 : "RMSEC:,5.000000e-1,2.000000e+\r\nBias:,0.000000e+\r\nR2Cal:\r\n";
        // The whole text is compared, line ends included. R2Cal has no value in the tree and so
        // keeps a bare label, and no line end follows the last variance row.
        EXPECT_EQ(text, std::string("Preprocessing options:\r\nNormalize:,OFF,Normalize:,OFF\r\n") +
                            "Mean Center:,OFF,Mean Center:,OFF\r\nAutoscale:,OFF,Autoscale:,OFF\r\n" +
                            "Cross-validation:," + (mode ? "ON" : "OFF") + "\r\nNumber of factors:,1\r\n" +
                            middle +
                            "Factors,%Variance Cal.,Cum %Variance Cal.,%Variance Conc.,Cum %Variance Conc.\r\n"
                            "1,9.500000e+1");
    }
}

// A model without statistics still gives every label, "OFF" for each option
// and 0 factors, without values or variance rows; the variance rows give
// their factor number as an integer and as many figures as each row holds.
TEST_F(ResultsTest, TheStatisticsReportOfAModelWithoutStatisticsAndItsVarianceRows) {
    const std::string labels =
        "Preprocessing options:\r\nNormalize:,OFF,Normalize:,OFF\r\nMean Center:,OFF,Mean Center:,OFF\r\n"
        "Autoscale:,OFF,Autoscale:,OFF\r\nCross-validation:,OFF\r\nNumber of factors:,0\r\nRMSEC:\r\nBias:\r\n"
        "R2Cal:\r\nFactors,%Variance Cal.,Cum %Variance Cal.,%Variance Conc.,Cum %Variance Conc.";
    // The text passed in must be replaced, not extended, so it starts out filled.
    std::u16string report = u"left over";
    EXPECT_EQ(StatisticsReport(report, gui), 0);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(report), labels);

    const CVQVar s = GetModelNode(gui)["Statistics"];
    // Three bits switch on three options, and the two columns of a line are independent: Normalize
    // is on in the first column only, Mean Center and Autoscale in the second only.
    s["Mode"] = 0x1 | 0x1000 | 0x2000;
    s["ssqvals"][0][0] = 1.0;
    s["ssqvals"][0][1] = 80.0;
    s["ssqvals"][0][2] = 80.0;
    s["ssqvals"][1][0] = 2.0;
    s["ssqvals"][1][1] = 15.5;
    s["ssqvals"][1][2] = 95.5;
    // The second row is one figure longer than the first, so the row length must be read row by
    // row.
    s["ssqvals"][1][3] = 0.00012345;
    EXPECT_EQ(StatisticsReport(report, gui), 0);
    const std::string text = kestrola::os::utf16ToUtf8(report);
    // rfind with start position 0 can match only at the beginning, which makes this a test of the
    // prefix.
    EXPECT_EQ(text.rfind("Preprocessing options:\r\nNormalize:,ON,Normalize:,OFF\r\nMean Center:,OFF,Mean Center:,ON\r\n"
                         "Autoscale:,OFF,Autoscale:,ON\r\n",
                         0),
              0u)
        << text;
    const std::string rows = "\r\n1,8.000000e+1,8.000000e+1\r\n2,1.550000e+1,9.550000e+1,1.234500e-4";
    // Without this stop, a report shorter than the expected rows would make the unsigned
    // subtraction below wrap round.
    ASSERT_GE(text.size(), rows.size());
    EXPECT_EQ(text.substr(text.size() - rows.size()), rows) << text;
}

}  // namespace
}  // namespace multivariate_testing
