// The module's start-up defaults and the requests it answers.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/tests/multivariate_world.h"

namespace multivariate_testing {
namespace {

class StartUpTest : public MultivariateTest {};

TEST_F(StartUpTest, CountsBelowTwoAndUnsetSwitchesGetTheirDefaultsAndTheRestStays) {
    const CVQVar p = Params();
    p.Remove(1);
    p["PCACount"] = 1;
    p["MCRCount"] = 0;
    p["DCACount"] = -4;
    p["HCACount"] = 5;
    p["PCACheck"] = 2;
    p["HCACheck"] = 3;
    p["PCAShow"][0] = 4;
    p["PCAShow"][1] = 0;
    // The start-up as the first call of a loaded module makes it.
    ASSERT_EQ(VQEntryPoint(&world->Root(), m_nKey, nullptr, gui), 0);
    const std::pair<const char*, int32_t> expected[] = {
        {"PCACount", 2}, {"MCRCount", 2}, {"DCACount", 2}, {"HCACount", 5}, {"PLSCount", 2},
        {"PCACheck", 2}, {"MCRCheck", 1}, {"DCACheck", 1}, {"HCACheck", 3}, {"PLSCheck", 1},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(static_cast<int32_t>(p[name]), value) << name;
    EXPECT_EQ(static_cast<int32_t>(p["PCAShow"][0]), 4);
    EXPECT_EQ(static_cast<int32_t>(p["PCAShow"][1]), 0);
    EXPECT_EQ(static_cast<int32_t>(p["MCRShow"][1]), 1);
}

TEST_F(StartUpTest, OnlyCloseIsAnsweredAndItNeedsNoEngine) {
    CVQParList none("Mode", CVQPar(int32_t{0}));
    for (const char* request : {"PreClose", "Open", "Apply"})
        EXPECT_EQ(VQEntryPoint(&world->Root(), static_cast<int32_t>(GetHash(request)), &none, gui), E_NOTIMPL)
            << request;
    EXPECT_EQ(Close(), 0);
    EXPECT_TRUE(kestrola::testing::eigenvectorRecord().commands.empty()) << "nothing sent without an engine";
    EXPECT_FALSE(Manager().m_bConnected.load());
}

// Both right-panel hooks build the same panels; the busy flag greys what a
// run forbids but does not keep the panels from being built.
TEST_F(StartUpTest, BothRightPanelHooksBuildThePanelsBusyOrNot) {
    const auto pass = [&](const char* hook) {
        recorder.Clear();
        world->Root().Runner().m_Host.CallHooks(hook, 0, 0, gui, 0, 0, 0);
        std::vector<std::string> texts;
        for (const auto& widget : recorder.widgets) texts.push_back(widget.text);
        return texts;
    };
    const std::vector<std::string> panels = pass("RightMap");
    ASSERT_FALSE(panels.empty());
    for (const char* text : {"PCA", "MCR", "HCA", "DCA", "PLS"})
        EXPECT_NE(std::find_if(panels.begin(), panels.end(),
                               [&](const std::string& t) { return t.find(text) != std::string::npos; }),
                  panels.end())
            << text;
    EXPECT_EQ(pass("RightMapi"), panels);
    Manager().m_bBusy = 1;
    EXPECT_EQ(pass("RightMapi").size(), panels.size());
    Manager().m_bBusy = 0;
    EXPECT_EQ(Manager().m_nNesting.load(), 0);
}

// The panels prepare each analysis's result area before declaring it: a new
// area gets its type, style and cursor set; an existing style keeps its bits.
// The PLS panel prepares its calibration area the same way.
TEST_F(StartUpTest, ThePanelsPrepareTheResultAreasAndSeedTheClassColours) {
    NewImage(std::vector<float>(8, 1.0f), 4, {2});
    Data()["Areas"]["MCR"]["Style"] = 0x4;
    Data()["Areas"]["PLSModel"]["Style"] = 0x4;
    Data()["Areas"]["PLSModel"]["ActTool"] = 77;
    for (int32_t i = 0; i < 4; ++i) Data()["Areas"]["DCA"]["Datas"][i]["ID"] = 0;
    Data()["Areas"]["DCA"]["Datas"][1]["Color"] = 0x123456;
    for (int32_t i = 0; i < 3; ++i) Locals()["DCAColors"][i] = 0x654321;  // remembered for 0 to 2
    BuildPanels();
    for (const char* name : {"PCA", "MCR", "HCA", "DCA"}) {
        SCOPED_TRACE(name);
        const CVQVar area = Data()["Areas"][name];
        const int32_t key = static_cast<int32_t>(GetHash(name));
        EXPECT_EQ(static_cast<int32_t>(area["Type"]), key);
        EXPECT_EQ(static_cast<int32_t>(area["Style"]), std::string(name) == "MCR" ? 0x20001004 : 0x2000F010);
        for (const char* cursor : {"Cursor", "CursorTool", "ActTool"}) EXPECT_EQ(static_cast<int32_t>(area[cursor]), key);
        EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"][key]["ActIndex"]), -1);
    }
    const CVQVar pls = Data()["Areas"]["PLSModel"];
    const int32_t plsKey = static_cast<int32_t>(GetHash("PLSModel"));
    EXPECT_EQ(static_cast<int32_t>(pls["Type"]), plsKey);
    EXPECT_EQ(static_cast<int32_t>(pls["Style"]), 0x20001004);
    EXPECT_EQ(static_cast<int32_t>(pls["Cursor"]), plsKey);
    EXPECT_EQ(static_cast<int32_t>(pls["CursorTool"]), plsKey);
    EXPECT_EQ(static_cast<int32_t>(pls["ActTool"]), 77) << "a tool already chosen stays";
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"][plsKey]["ActIndex"]), -1);
    // A later pass keeps what the user changed since.
    Data()["Areas"]["PCA"]["Style"] = 0x2000F010 & ~0x10;
    Data()["Areas"]["PCA"]["Cursor"] = 5;
    BuildPanels();
    EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["PCA"]["Style"]), 0x2000F000);
    EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["PCA"]["Cursor"]), 5);
    // Class colours: a curve without one gets the palette's, unless one is remembered.
    const CVQVar curves = Data()["Areas"]["DCA"]["Datas"];
    EXPECT_FALSE(curves[0]["Color"].Exists());
    EXPECT_EQ(static_cast<int32_t>(curves[1]["Color"]), 0x123456);
    EXPECT_FALSE(curves[2]["Color"].Exists());
    EXPECT_EQ(static_cast<int32_t>(curves[3]["Color"]), 0x670067);
}

// The result-change warning: a tip beside the panel's body when both the
// values' stamp and the history mark of the active data differ from what
// the first listed result recorded.
TEST_F(StartUpTest, TheChangeWarningShowsOnlyWhenTheValuesAndTheHistoryBothMoved) {
    struct Tip {
        int32_t style, second;
        std::string text;
    };
    std::vector<Tip> tips;
    auto& calls = world->Root().Calls();
    calls.Register(VQR_SHOW_TIP, VQCallLock::Unlocked, {});
    calls.Register(VQR_SHOW_TIP, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        tips.push_back({c.i1, c.i2, c.p1 ? static_cast<const char*>(c.p1) : ""});
        r = 0;
        return true;
    });
    const int32_t image = NewImage(std::vector<float>(8, 1.0f), 4, {2});
    Doc(image)["Tables"]["History"][0]["Value"] = 10;
    Doc(image)["Tables"]["History"][1]["Value"] = 20;
    auto newDoc = [&] {
        int32_t id = -1;
        world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        Doc(id)["Type"] = "PCA";
        return id;
    };
    const int32_t stale = newDoc(), fresh = newDoc();
    const int32_t stamp = Doc(image)["Matrix"].GetStamp();
    Doc(fresh)["PCADirty"] = stamp;
    Doc(fresh)["PCADirtyTime"] = 20;
    struct Case {
        const char* what;
        int32_t dirty, time;
        bool listed, first, tip;
    } cases[] = {
        {"both recorded values still hold", stamp, 20, true, true, false},
        {"the values changed, the history did not", stamp + 1, 20, true, true, false},
        {"the history changed, the values did not", stamp, 19, true, true, false},
        {"both changed", stamp + 1, 19, true, true, true},
        {"only a later result is stale", stamp + 1, 19, true, false, false},
        {"no results listed", stamp + 1, 19, false, true, false},
        // A link of 0 would read the tree's first document (the image, which
        // has no marks) by its position; a result without marks says nothing.
        {"a link of 0", stamp + 1, 19, true, true, false},
        {"a result without its marks", stamp + 1, 19, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tips.clear();
        Doc(stale)["PCADirty"] = c.dirty;
        Doc(stale)["PCADirtyTime"] = c.time;
        const bool unmarked = std::string(c.what) == "a result without its marks";
        if (unmarked) {
            Doc(stale)["PCADirty"].Remove(1);
            Doc(stale)["PCADirtyTime"].Remove(1);
        }
        const CVQVar list = Data()["Depends"][image]["PCAM"];
        list.Remove(1);
        if (c.listed) {
            list[0] = std::string(c.what) == "a link of 0" ? 0 : (c.first ? stale : fresh);
            list[1] = c.first ? fresh : stale;
        }
        CheckResultsUpToDate(VQ_SOLO_PCA, gui);
        ASSERT_EQ(tips.size(), c.tip ? 1u : 0u);
        if (c.tip) {
            EXPECT_EQ(tips[0].text, "Data changed - please recalculate");
            EXPECT_EQ(tips[0].style, 5);
            EXPECT_EQ(tips[0].second, 0);
        }
    }
    // Each analysis reads its own list and marks; the panels ask on every pass.
    Data()["Depends"][image]["PCAM"].Remove(1);
    Data()["Depends"][image]["HCAM"][0] = stale;
    Doc(stale)["HCADirty"] = stamp + 1;
    Doc(stale)["HCADirtyTime"] = 19;
    tips.clear();
    BuildPanels();
    BuildPanels();
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[1].text, "Data changed - please recalculate");
    // Without an active image nothing is compared.
    Data()["ActDataType"]["SpIm"] = -1;
    tips.clear();
    for (int32_t index : {VQ_SOLO_PCA, VQ_SOLO_MCR, VQ_SOLO_HCA, VQ_SOLO_DCA}) CheckResultsUpToDate(index, gui);
    EXPECT_TRUE(tips.empty());
    calls.Register(VQR_SHOW_TIP, VQCallLock::Unlocked, {});
}

// At most one analysis shows its plot: the lowest flagged one is found, and
// showing one clears the flag of the others, keeping their other bits.
TEST_F(StartUpTest, OnlyOneAnalysisKeepsItsPlotFlag) {
    const char* modes[5] = {"PCAMode", "MCRMode", "DCAMode", "HCAMode", "PLSMode"};
    const auto set = [&](std::array<int32_t, 5> values) {
        for (int32_t i = 0; i < 5; ++i) Params()[modes[i]] = values[static_cast<size_t>(i)];
    };
    const auto read = [&] {
        std::array<int32_t, 5> values{};
        for (int32_t i = 0; i < 5; ++i) values[static_cast<size_t>(i)] = Params()[modes[i]];
        return values;
    };
    set({0, 2, 0, 0, 0x80});
    EXPECT_EQ(FindShownAnalysisPlot(gui), -1);
    EXPECT_EQ(IsOtherAnalysisPlotShown(VQ_SOLO_PCA, gui), E_FAIL);
    set({0x12, 0x3, 0, 0x10, 0x90});
    EXPECT_EQ(FindShownAnalysisPlot(gui), 0);
    EXPECT_EQ(IsOtherAnalysisPlotShown(VQ_SOLO_MCR, gui), S_OK);
    EXPECT_EQ(MakeAnalysisPlotExclusive(VQ_SOLO_MCR, gui), 0);
    EXPECT_EQ(read(), (std::array<int32_t, 5>{0x12, 0x3, 0, 0x10, 0x90})) << "MCR shows no plot: nothing changes";
    EXPECT_EQ(MakeAnalysisPlotExclusive(VQ_SOLO_HCA, gui), 0);
    EXPECT_EQ(read(), (std::array<int32_t, 5>{0x2, 0x3, 0, 0x10, 0x80}));
    EXPECT_EQ(FindShownAnalysisPlot(gui), VQ_SOLO_HCA);
    EXPECT_EQ(IsOtherAnalysisPlotShown(VQ_SOLO_HCA, gui), E_FAIL);
    EXPECT_EQ(IsOtherAnalysisPlotShown(VQ_SOLO_PLS, gui), S_OK);
}

}  // namespace
}  // namespace multivariate_testing
