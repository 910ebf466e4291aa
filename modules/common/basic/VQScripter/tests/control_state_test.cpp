// What the automation control keeps between calls carries from one script
// run to the next, as it would with one control for the whole module, while
// every run still gets a control bound to its own call context.

#include "scripter_fixture.h"

namespace {

int32_t Accumulation(CVQStatus* ctx) {
    return static_cast<int32_t>((*ctx->m_pParamVars)["Params"]["VQAcquisition"]["Accum"]);
}

// Adds 7 to the list of AddID and shows how long the list now is as the
// accumulation count.
constexpr const char* kAddSevenAndShowTheCount =
    "n = Kestrola.AddID(7)\n"
    "Kestrola.PutValue 0, \"KestrolaAccumulation\", n\n";

// The list of AddID reaches the next run; the list is the module's, so a
// run bound to another context adds to it too.
TEST_F(ScripterTest, AnAddIDListMadeInOneRunIsSeenInTheNext) {
    const auto first = WriteScript("first.vbs", "Kestrola.AddID 5\nKestrola.AddID 6\n");
    const auto second = WriteScript("second.vbs", kAddSevenAndShowTheCount);
    EXPECT_EQ(RunFile(first, gui), 0);
    EXPECT_EQ(RunFile(second, gui), 0);
    EXPECT_EQ(Accumulation(gui), 3);

    CVQStatus other = *gui;
    other.m_nRunID = 303;
    Vouch(&other, true);
    EXPECT_EQ(RunFile(second, &other), 0);
    EXPECT_EQ(Accumulation(gui), 4);
    EXPECT_TRUE(Messages().empty());
}

// Closing the module lets go of the state: a later run starts an empty list.
TEST_F(ScripterTest, TheControlsStateEndsWithTheModule) {
    const auto add = WriteScript("add.vbs", kAddSevenAndShowTheCount);
    EXPECT_EQ(RunFile(add, gui), 0);
    EXPECT_EQ(RunFile(add, gui), 0);
    EXPECT_EQ(Accumulation(gui), 2);
    Call("Close", nullptr, gui);
    EXPECT_EQ(RunFile(add, gui), 0);
    EXPECT_EQ(Accumulation(gui), 1);
}

}  // namespace
