// The PLS validation plot, the model's settings check, the PLS node paths
// and the score scatter pop-up, on small trees made by hand.

#include <cmath>
#include <functional>

#include "modules/common/custom/VQMultivariate/pls.h"
#include "modules/common/custom/VQMultivariate/tests/multivariate_world.h"
#include "sdk/vq_general_call.h"

namespace multivariate_testing {
namespace {

// The helpers below rely on the base fixture making a new image the active one: GetPredictionNode
// follows the active spectral image, so the image has to exist before any prediction value is
// written.
class PlotCheckTest : public MultivariateTest {
protected:
    // A prediction of `rows` rows and `columns` columns on a fresh image:
    // known r + c, predicted (r + c) * 1.5; the plot switched on.
    int32_t Prediction(int32_t rows, int32_t columns) {
        // One four-point spectrum per row, filled with 1.0; the tests using this helper check the
        // prediction tables, not the spectra. Calling the helper again moves the active image, so
        // a prediction node fetched earlier belongs to the earlier image.
        const int32_t id = NewImage(std::vector<float>(static_cast<size_t>(rows) * 4, 1.0f), 4, {rows});
        const CVQVar p = GetPredictionNode(gui);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) {
                p["KnownMatrix"][r][c] = static_cast<double>(r + c);
                // The residual is 0.5 * (r + c), zero only at row 0 of column 0, which gives the
                // RMSEP tests a result that can be worked out by hand.
                p["ApplyMatrix"][r][c] = 1.5 * (r + c);
            }
        p["CountCols"] = columns;
        // The plot needs two switches at once: this validation bit on the prediction node and bit
        // 0x10 of the PLS mode. The switching-off test clears them one at a time.
        p["Use validation data"] = 0x200;
        Params()["PLSMode"] = 0x10;
        return id;
    }
    // Holds one document ID per concentration column, indexed by column. It is a link only, so an
    // ID can stay here after its document has been removed.
    CVQVar Plots(int32_t id) const { return Data()["Depends"][id]["SoloC"]; }
};

TEST_F(PlotCheckTest, EachConcentrationColumnGetsAKnownAgainstPredictedPlot) {
    // Twelve columns go one past the eleven distinct colours, so the repeat of the palette is
    // covered as well.
    const int32_t id = Prediction(4, 12);
    ASSERT_EQ(ShowPLSPrediction(0x10, id, gui), S_OK);
    EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["Distr"]["PointsMode"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["Distr"]["MarginXY"]), 5);
    ASSERT_EQ(Plots(id).GetSize(), 12);
    // The last entry equals the first: column 11 starts the palette again.
    const uint32_t colours[12] = {0x0000FF, 0x00FF00, 0xFF0000, 0x670067, 0x00BFFF, 0xCC9900,
                                  0x009965, 0xCB65FF, 0xFF0080, 0xFF8080, 0x80A080, 0x0000FF};
    for (int32_t c = 0; c < 12; ++c) {
        SCOPED_TRACE(c);
        const int32_t plot = Plots(id)[c];
        ASSERT_GT(plot, 0);
        const CVQVar doc = Doc(plot);
        EXPECT_EQ(static_cast<int32_t>(doc["Type"]), static_cast<int32_t>(GetHash("Distr")));
        const std::vector<float> known = Read(doc["Matrix"]["Axis"][1]["Values"]);
        const std::vector<float> predicted = Read(doc["Matrix"]["Axis"][2]["Values"]);
        // Known values of column c over the four rows. For c = 2 they are 2, 3, 4, 5, and the
        // predicted ones 3, 4.5, 6, 7.5; floats hold these exactly, so the vectors can be compared
        // with ==.
        const std::vector<float> c0 = {static_cast<float>(c), c + 1.0f, c + 2.0f, c + 3.0f};
        EXPECT_EQ(known, c0);
        EXPECT_EQ(predicted, (std::vector<float>{1.5f * c, 1.5f * (c + 1), 1.5f * (c + 2), 1.5f * (c + 3)}));
        EXPECT_EQ(Read(doc["Matrix"]["Axis"][0]["Values"]), std::vector<float>(4, 0.0f));
        // Known values lie on x and predicted ones on y. Both grow with the row, so row 0 gives
        // the minimum and row 3 the maximum: for c = 2, x runs from 2 to 5 and y from 3 to 7.5.
        EXPECT_DOUBLE_EQ(static_cast<double>(doc["minx"]), c);
        EXPECT_DOUBLE_EQ(static_cast<double>(doc["maxx"]), c + 3.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(doc["miny"]), 1.5 * c);
        EXPECT_DOUBLE_EQ(static_cast<double>(doc["maxy"]), 1.5 * (c + 3));
        EXPECT_STREQ(doc["Matrix"]["Axis"][1]["Label"].GetString().c_str(), "Known%s");
        EXPECT_STREQ(doc["Matrix"]["Axis"][2]["Label"].GetString().c_str(), "Prediction%s");
        EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(doc["PointColors"][0])), colours[c]);
        EXPECT_EQ(static_cast<int32_t>(doc["Parent"]), id);
    }
    // Drawn again: the same documents are reused.
    const int32_t first = Plots(id)[0];
    ASSERT_EQ(ShowPLSPrediction(0x10, id, gui), S_OK);
    EXPECT_EQ(static_cast<int32_t>(Plots(id)[0]), first);
}

// Switched off (option bit or validation bit clear), the plots go unless
// another analysis shows its scatter there; the links stay.
TEST_F(PlotCheckTest, SwitchedOffThePlotsGoUnlessAnotherScatterIsShown) {
    struct Case {
        int32_t plsMode, validation, pcaMode;
        bool kept;
    };
    // The cases are: option bit clear, validation bit clear, and option bit clear while PCA shows
    // its scatter. Their sums 512, 16 and 528 differ, so the trace number tells which one failed.
    for (const Case k : {Case{0, 0x200, 0, false}, Case{0x10, 0, 0, false}, Case{0, 0x200, 0x10, true}}) {
        SCOPED_TRACE(k.plsMode + k.validation + k.pcaMode);
        // A fresh image per case starts with no plot links, so documents left by the previous case
        // cannot be mistaken for reused ones.
        const int32_t id = Prediction(3, 2);
        ASSERT_EQ(ShowPLSPrediction(0x10, id, gui), S_OK);
        // The IDs are copied now because switching on again may overwrite the links, and the later
        // comparisons need the old values.
        const int32_t plots[2] = {Plots(id)[0], Plots(id)[1]};
        GetPredictionNode(gui)["Use validation data"] = k.validation;
        Params()["PCAMode"] = k.pcaMode;
        // The mode is handed in as an argument. Params()["PLSMode"] still holds 0x10 here, so in
        // the first case it is the argument's clear bit that removes the plots.
        EXPECT_EQ(ShowPLSPrediction(k.plsMode, id, gui), S_OK);
        for (int32_t plot : plots) EXPECT_EQ(Doc(plot).Exists() != 0, k.kept) << plot;
        // The link keeps its old ID even where the document is gone, so callers must check that
        // the document exists before using the ID.
        EXPECT_EQ(static_cast<int32_t>(Plots(id)[1]), plots[1]);
        // Switched on again: removed plots come back as new documents under
        // new IDs, kept ones are reused.
        GetPredictionNode(gui)["Use validation data"] = 0x200;
        ASSERT_EQ(ShowPLSPrediction(0x10, id, gui), S_OK);
        for (int32_t c = 0; c < 2; ++c) {
            const int32_t plot = Plots(id)[c];
            EXPECT_TRUE(Doc(plot).Exists());
            EXPECT_EQ(plot == plots[c], k.kept) << c;
            // Three rows give three known values: a recreated document has to be filled again, not
            // merely created.
            EXPECT_EQ(Read(Doc(plot)["Matrix"]["Axis"][1]["Values"]).size(), 3u);
        }
    }
}

TEST_F(PlotCheckTest, APredictionThatCannotBePlottedFailsAndChangesNothing) {
    struct Case {
        const char* what;
        void (*spoil)(const CVQVar& cur, const CVQVar& p);
    };
    // Each spoiler runs after a complete prediction has been built and damages one thing only.
    // Removing known row 3 leaves three known rows against four predicted ones.
    const Case cases[] = {
        {"no Distr area", [](const CVQVar& cur, const CVQVar&) { cur["Areas"]["Distr"].Remove(1); }},
        {"no known values", [](const CVQVar&, const CVQVar& p) { p["KnownMatrix"].Remove(1); }},
        {"rows differ", [](const CVQVar&, const CVQVar& p) { p["KnownMatrix"][3].Remove(1); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The area is rebuilt for each case because the first case removes it, and because a
        // leftover PointsMode would spoil the last check.
        Data()["Areas"]["Distr"].Remove(1);
        Data()["Areas"]["Distr"]["Type"] = "Distr";
        const int32_t id = Prediction(4, 2);
        k.spoil(Data(), GetPredictionNode(gui));
        EXPECT_EQ(ShowPLSPrediction(0x10, id, gui), E_FAIL);
        // Neither the links nor the area's settings may appear: the input has to be checked before
        // the first write, so a failure leaves no half-made plot behind.
        EXPECT_FALSE(Plots(id).Exists());
        EXPECT_FALSE(Data()["Areas"]["Distr"]["PointsMode"].Exists());
    }
}

TEST_F(PlotCheckTest, TheModelCheckNamesTheFirstSettingThatDiffers) {
    const CVQVar calibration = GetConcentrationNode(gui), model = GetModelNode(gui);
    EXPECT_EQ(CheckPLSModelSettings(gui), -1) << "no model";
    // Rebuilds both trees from nothing and makes the model agree with the calibration, so a change
    // made by one case cannot leak into the next.
    auto inStep = [&] {
        model.Remove(1);
        calibration.Remove(1);
        calibration["Rows"][0] = u"1";
        calibration["Cols"][0] = u"A";
        calibration["Matrix"][0][0] = 5.0;
        calibration["Models"][0] = 4097;
        for (const char* name : {"Rows", "Cols", "Matrix", "Models"}) {
            model[name].CopyFrom(calibration[name]);
            // Next to each copied branch the model keeps the stamp of its calibration source, for
            // example "Rows.Dirty" beside "Rows". It is taken after the branch has been filled, so
            // the unchanged case counts as in step.
            model[(std::string(name) + ".Dirty").c_str()] = calibration[name].GetStamp();
        }
        // The mode and the factor count are stored under different names on the two sides: PLSMode
        // against Statistics/Mode, and PLSCount against Factors.
        Params()["PLSMode"] = 0x2;
        Params()["PLSCount"] = 3;
        model["Statistics"]["Mode"] = 0x2;
        model["Factors"] = 3;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        int32_t result;
    };
    // The result says which setting differs: 0 for none, -1 for an unusable model, otherwise a
    // code per setting. The plot option alone already gives 7, so the mode is compared with its
    // display bit included.
    const Case cases[] = {
        {"nothing", [] {}, 0},
        {"model without rows", [&] { model["Rows"].Remove(1); }, -1},
        {"model without spectra", [&] { model["Models"].Remove(1); }, -1},
        {"a row label", [&] { calibration["Rows"][1] = u"2"; }, 1},
        {"a column name", [&] { calibration["Cols"][0] = u"B"; }, 2},
        {"a concentration", [&] { calibration["Matrix"][0][0] = 6.0; }, 3},
        {"the plot option only", [&] { Params()["PLSMode"] = 0x2 | 0x10; }, 7},
        {"the factor count", [&] { Params()["PLSCount"] = 4; }, 8},
        {"the spectra", [&] { calibration["Models"][1] = 4098; }, 4},
        {"the spectra and the mode", [&] {
             // With two differences the mode's 7 wins over the spectra's 4, so the codes do not
             // follow the order in which the settings are checked.
             calibration["Models"][1] = 4098;
             Params()["PLSMode"] = 0x1;
         }, 7},
    };
    for (const Case& k : cases) {
        inStep();
        k.change();
        EXPECT_EQ(CheckPLSModelSettings(gui), k.result) << k.what;
    }
}

// Without an active spectral image the prediction path reaches no document:
// it reads 0 and keeps nothing written through it.
TEST_F(PlotCheckTest, WithoutAnActiveImageThePredictionPathHoldsNothing) {
    // The image exists but is deactivated in the loop, first by a missing entry and then by the ID
    // -1. This shows that a write through the path does not land in it by mistake.
    const int32_t id = NewImage(std::vector<float>(8, 1.0f), 4, {2});
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing);
        if (missing)
            Data()["ActDataType"]["SpIm"].Remove(1);
        else
            Data()["ActDataType"]["SpIm"] = -1;
        const CVQVar p = GetPredictionNode(gui);
        p["CountCols"] = 3;
        EXPECT_EQ(static_cast<int32_t>(p["CountCols"]), 0);
        EXPECT_FALSE(p.Exists());
        EXPECT_FALSE(Doc(id)["PLS.Prediction"].Exists());
    }
    // Deleting without a model is a success, so callers need not test for one first.
    EXPECT_EQ(DeleteModel(gui), 0) << "nothing to remove";
    EXPECT_FALSE(GetModelNode(gui).Exists());
}

TEST_F(PlotCheckTest, TheScatterPopUpListsTheComponentsOfTheShownScatter) {
    const int32_t id = NewImage(std::vector<float>(8, 1.0f), 4, {2});
    int32_t scatter = 0;
    world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &scatter, 0, nullptr, nullptr, nullptr);
    Doc(scatter)["Type"] = "Distr";
    // The pop-up goes by the active document, which is set separately from the active spectral
    // image.
    Data()["ActData"] = scatter;
    // The widget system's word for the pop-up: which axis of the scatter it chooses.
    int32_t selector = 0;
    // The handler captures selector by reference, so the assignments further down change its
    // answer without registering it again.
    world->Root().Calls().Register(VQR_WIDGET_HELPER_STATE, VQCallLock::Unlocked,
                                   [&selector](VQGeneralCall&, int32_t& r) {
                                       r = selector;
                                       return true;
                                   });
    auto popUp = [&] {
        recorder.Clear();
        world->Root().Runner().m_Host.CallHooks("MainPopUp", static_cast<int32_t>(GetHash("QFormat")), 0, gui, 0, 0, 0);
        std::vector<std::pair<std::string, int32_t>> entries;
        // Keeps only the menu entries. Their b value is the zero-based component, while the text
        // counts from one: "Scores of 1" carries 0.
        for (const auto& w : recorder.widgets)
            if (w.kind == 40) entries.emplace_back(w.text, w.b);
        return entries;
    };
    Params()["PCAMode"] = 0x10;
    Params()["PCACount"] = 3;
    using Entries = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(popUp(), (Entries{{"Scores of 1", 0}, {"Scores of 2", 1}, {"Scores of 3", 2}}));
    // Each entry and its radio button edit the component of that axis.
    Params()["PCAShow"][0] = 0;
    Params()["PCAShow"][1] = 1;
    for (const int32_t s : {0, 1}) {
        selector = s;
        popUp();
        int32_t bound = 0;
        for (const auto& w : recorder.widgets)
            if ((w.kind == 40 || w.kind == 10) && w.hasNode) {
                // Assigning to the recorded node writes through to the parameter it is bound to,
                // as a user's choice would.
                w.node = 7 + s;
                ++bound;
            }
        // Three components, each with a menu entry and a radio button, make six bound widgets.
        EXPECT_EQ(bound, 6) << s;
        EXPECT_EQ(static_cast<int32_t>(Params()["PCAShow"][s]), 7 + s);
        // Pass 0 writes 7 to axis 0 and leaves axis 1 at its initial 1. Pass 1 writes 8 to axis 1,
        // while axis 0 still holds the 7 from the pass before.
        EXPECT_EQ(static_cast<int32_t>(Params()["PCAShow"][1 - s]), s == 0 ? 1 : 7) << "the other axis stays";
    }
    // The scatter has axes 0 and 1 only; any other answer must list nothing rather than edit a
    // PCAShow entry that belongs to no axis.
    for (const int32_t s : {2, -1}) {
        selector = s;
        EXPECT_TRUE(popUp().empty()) << s;
    }
    selector = 0;
    // Only a PCA or MCR scatter, and only on a scatter document.
    Params()["PCAMode"] = 0;
    Params()["HCAMode"] = 0x10;
    EXPECT_TRUE(popUp().empty());
    Params()["HCAMode"] = 0;
    Params()["MCRMode"] = 0x10;
    Params()["MCRCount"] = 2;
    EXPECT_EQ(popUp().size(), 2u);
    Data()["ActData"] = id;
    EXPECT_TRUE(popUp().empty());
    // A count beyond what a run computes (64 components) lists no more.
    Data()["ActData"] = scatter;
    // 100000 is cut to 64 entries, and a negative count gives an empty list.
    for (const int32_t count : {100000, -3}) {
        Params()["MCRCount"] = count;
        EXPECT_EQ(popUp().size(), count > 0 ? 64u : 0u) << count;
    }
    // The handler refers to the local selector, but the world is torn down only in the fixture's
    // destructor, so it has to be replaced before this function returns.
    world->Root().Calls().Register(VQR_WIDGET_HELPER_STATE, VQCallLock::Unlocked, {});
}

// One component's declarations: a menu entry, then a row with a radio
// button and its label, the entry and the radio bound to the scatter command
// of the analysis that owns the scatter.
TEST_F(PlotCheckTest, EachScatterComponentIsAMenuEntryAndARadioRow) {
    int32_t scatter = 0;
    world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &scatter, 0, nullptr, nullptr, nullptr);
    Doc(scatter)["Type"] = "Distr";
    Data()["ActData"] = scatter;
    // The fixed answer 1 selects the second axis, which is why the radio button is later expected
    // to edit element 1 of the show setting.
    world->Root().Calls().Register(VQR_WIDGET_HELPER_STATE, VQCallLock::Unlocked,
                                   [](VQGeneralCall&, int32_t& r) {
                                       r = 1;
                                       return true;
                                   });
    struct Case {
        const char *mode, *count, *show;
        int32_t command;
        uint32_t id;
        const char* binding;
    };
    const Case cases[] = {
        {"PCAMode", "PCACount", "PCAShow", VQI_SOLO_SHOW_SCATTER_PCA, 5662,
         "&CVQManager::Oper,GetParam_(VQI_SOLO_SHOW_SCATTER_PCA),GetParam_()"},
        {"MCRMode", "MCRCount", "MCRShow", VQI_SOLO_SHOW_SCATTER_MCR, 5667,
         "&CVQManager::Oper,GetParam_(VQI_SOLO_SHOW_SCATTER_MCR),GetParam_()"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Both modes are cleared first; otherwise the PCA mode set by the first case would still
        // claim the scatter in the second.
        Params()["PCAMode"] = 0;
        Params()["MCRMode"] = 0;
        Params()[c.mode] = 0x10;
        Params()[c.count] = 1;
        recorder.Clear();
        world->Root().Runner().m_Host.CallHooks("MainPopUp", static_cast<int32_t>(GetHash("QFormat")), 0, gui, 0, 0, 0);
        std::vector<int32_t> kinds;
        for (const auto& w : recorder.widgets) kinds.push_back(w.kind);
        // The checks below address widgets by position: 2 is the menu entry, 4 the row, 6 the
        // radio button and 9 its label. ASSERT stops here on a different sequence, before an index
        // could run past the end.
        ASSERT_EQ(kinds, (std::vector<int32_t>{19, 1, 40, 1, 6, 1, 10, 32, 2, 5, 2, 2}));
        const auto& w = recorder.widgets;
        EXPECT_EQ(w[0].flags, 4096u);
        EXPECT_EQ(w[0].a, 1);
        // The key is the hash of the command text plus the module key, the same sum Press uses. It
        // is added unsigned, so that an overflow wraps instead of being undefined.
        const int32_t key = static_cast<int32_t>(GetHash(c.binding) + static_cast<uint32_t>(m_nKey));
        for (const size_t i : {size_t{2}, size_t{6}}) {
            EXPECT_EQ(w[i].a, -1) << i;
            EXPECT_EQ(w[i].b, 0) << i;
            EXPECT_TRUE(w[i].hasNode) << i;
            EXPECT_TRUE(w[i].bound && w[i].method) << i;
            EXPECT_EQ(w[i].p1, c.command) << i;
            EXPECT_EQ(w[i].p2, 0) << i;
            EXPECT_EQ(w[i].key, key) << i;
        }
        EXPECT_EQ(w[2].text, "Scores of 1");
        EXPECT_EQ(w[2].flags, 0u);
        EXPECT_EQ(w[6].flags, 0x200000u);
        w[6].node = 4;
        EXPECT_EQ(static_cast<int32_t>(Params()[c.show][1]), 4) << "the radio edits the axis the pop-up is for";
        EXPECT_EQ(w[4].flags, 0x40000000u | 2u);
        EXPECT_EQ(w[4].a, 100);
        // The sum wraps to 32 bits and is then widened as a signed value, so a result with its top
        // bit set is expected as a negative layout number.
        EXPECT_EQ(w[4].layout, int64_t{static_cast<int32_t>(static_cast<uint32_t>(m_nKey) + c.id)});
        EXPECT_EQ(w[7].flags, 2u);
        EXPECT_EQ(w[9].text, "Scores of 1");
        EXPECT_EQ(w[9].flags, 0x10000u);
        bool entryWord = false;
        for (const auto& p : recorder.properties)
            if (p.code == VQWP_NEXT_OPTION_WORDS && p.after == 2 && p.a == 4194304) entryWord = true;
        EXPECT_TRUE(entryWord) << "bit 22 goes before the menu entry";
    }
    world->Root().Calls().Register(VQR_WIDGET_HELPER_STATE, VQCallLock::Unlocked, {});
}

// While a run rebuilds the prediction, the RMSEP waits for the whole of it.
TEST_F(PlotCheckTest, TheRmsepWaitsUntilTheRunThatRebuildsThePredictionEnds) {
    Prediction(3, 1);
    const CVQVar p = GetPredictionNode(gui);
    p["ApplyMatrix"][1].Remove(-1);  // rows 1 and 2 not written yet
    Manager().m_bBusy = 1;
    // While the busy flag is set the update must leave everything alone: the known matrix has
    // three rows but the predicted one only its first, so a result now would rest on part of the
    // data.
    UpdatePLSRMSEP(gui);
    EXPECT_FALSE(p["Statistics"]["rmsep"].Exists());
    EXPECT_FALSE(p["KnownMatrix.RMSEP"].Exists());
    for (int32_t r = 1; r < 3; ++r) p["ApplyMatrix"][r][0] = 1.5 * r;
    // Clearing the flag is not expected to compute anything by itself; the update is called again
    // once the rows are complete.
    Manager().m_bBusy = 0;
    UpdatePLSRMSEP(gui);
    // The residuals 0, 0.5 and 1 have squares adding up to 1.25, and over three rows the root is
    // about 0.6455.
    EXPECT_NEAR(static_cast<double>(p["Statistics"]["rmsep"][0]), std::sqrt(1.25 / 3), 1e-12);
}

// A concentration count that a damaged model brought in beyond the
// predicted columns: the RMSEP, the plots, the concentration images and the
// prediction table stay with the columns there are.
TEST_F(PlotCheckTest, AColumnCountBeyondThePredictedColumnsIsNotTakenForColumns) {
    const int32_t id = Prediction(3, 2);
    const CVQVar p = GetPredictionNode(gui);
    // Overwrites the correct count of 2, while the matrices keep their two columns.
    p["CountCols"] = 500;
    UpdatePLSRMSEP(gui);
    ASSERT_EQ(p["Statistics"]["rmsep"].GetSize(), 2);
    // known r + c against 1.5 (r + c): column 0 gives sqrt((0 + 0.25 + 1) / 3).
    EXPECT_NEAR(static_cast<double>(p["Statistics"]["rmsep"][0]), std::sqrt(1.25 / 3), 1e-12);
    // ShowPLSPrediction is not called in this test: the plots come from UpdatePLSRMSEP, with the
    // plot option that Prediction switched on.
    EXPECT_EQ(Plots(id).GetSize(), 2);
    EXPECT_EQ(ImportPredictionScores(id, 0, gui), S_OK);
    EXPECT_EQ(Data()["Depends"][id]["PLSS"].GetSize(), 2);
    std::u16string table;
    FormatPLSPrediction(table, gui);
    const std::u16string header = table.substr(0, table.find(u"\r\n"));
    // The heading line has one tab per predicted column, so two tabs mean that the count of 500
    // was not followed.
    EXPECT_EQ(std::count(header.begin(), header.end(), u'\t'), 2) << "one heading per predicted column";
}

}  // namespace
}  // namespace multivariate_testing
