// The module's start-up defaults and the requests it answers.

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

// The panels prepare each analysis's result area before declaring it: a new
// area gets its type, style and cursor set; an existing style keeps its bits.
TEST_F(StartUpTest, ThePanelsPrepareTheResultAreasAndSeedTheClassColours) {
    NewImage(std::vector<float>(8, 1.0f), 4, {2});
    Data()["Areas"]["MCR"]["Style"] = 0x4;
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
    // Class colours: a curve without one gets the palette's, unless one is remembered.
    const CVQVar curves = Data()["Areas"]["DCA"]["Datas"];
    EXPECT_FALSE(curves[0]["Color"].Exists());
    EXPECT_EQ(static_cast<int32_t>(curves[1]["Color"]), 0x123456);
    EXPECT_FALSE(curves[2]["Color"].Exists());
    EXPECT_EQ(static_cast<int32_t>(curves[3]["Color"]), 0x670067);
}

}  // namespace
}  // namespace multivariate_testing
