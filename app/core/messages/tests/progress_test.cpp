// Progress timers behind general calls 23 and 24 and the pane text the update
// pass makes of them. Ticks are set by the test; real time only adds the few
// milliseconds a test takes, which the chosen margins absorb.

#include <gtest/gtest.h>

#include "app/core/messages/tests/message_test_support.h"
#include "platform/os/clock.h"

namespace {

using kestrola::os::setTickCountForTests;

struct Progress : ::testing::TestWithParam<uint32_t> {
    VQMessageWorld world;
    CVQVar info = (*world.Gui()->m_pCurrVars)["Info"];
    uint32_t base = GetParam();  // tick of step 0; one base makes the ticks wrap

    ~Progress() override { kestrola::os::resetTickCountForTests(); }

    void At(uint32_t ms) { setTickCountForTests(base + ms); }
    void Step(uint32_t ms, int32_t step, int32_t count, int32_t expected, int32_t correction = 0) {
        At(ms);
        world.root.RootCall(VQR_PANE_TIMER, world.Gui(), step, count, &expected, &correction,
                            nullptr, nullptr);
    }
    std::string PaneAt(uint32_t ms) {
        At(ms);
        world.messages.UpdateProgress(world.Gui());
        return TextOf(info["Pane"][0]);
    }
};

}  // namespace

TEST_P(Progress, StepsGiveTheRemainingTime) {
    struct Case {
        const char* name;
        std::vector<std::array<int32_t, 2>> steps;  // tick, step
        int32_t count;
        int32_t expected;
        int32_t correction;
        uint32_t now;
        const char* pane;
    };
    const Case cases[] = {
        // T = 2000 + 9 x 6000 / 3 = 20000 ms from step 0
        {"from the first steps",
         {{0, 0}, {2000, 1}, {8000, 4}},
         10,
         1,
         0,
         8500,
         "Ready 40%. Estimated time remaining 11 sec."},
        {"one step takes the expected time",
         {{0, 0}},
         1,
         90000,
         0,
         500,
         "Acquisition time remaining 1:29."},
        // T = 5 x 4000 / 2 - 1000
        {"the mean step without an expected time",
         {{0, 0}, {1000, 1}, {4000, 2}},
         5,
         0,
         1000,
         4500,
         "Ready 40%. Estimated time remaining 4 sec."},
        {"step 0 of several takes the expected time each",
         {{0, 0}},
         4,
         3000,
         0,
         200,
         "Ready 0%. Estimated time remaining 11 sec."},
        {"hours", {{0, 0}}, 1, 3725 * 1000 + 600, 0, 100, "Acquisition time remaining 1:02:05."},
    };
    for (const Case& c : cases) {
        info["Pane"][0] = "before";
        for (const auto& [tick, step] : c.steps)
            Step(static_cast<uint32_t>(tick), step, c.count, c.expected, c.correction);
        EXPECT_EQ(PaneAt(c.now), c.pane) << c.name;
    }
}

TEST_P(Progress, NothingIsWrittenOnceNoTimeIsLeft) {
    info["Pane"][0] = "before";
    Step(0, 0, 1, 0);  // no expected time: nothing left to show
    EXPECT_EQ(PaneAt(100), "before");
    Step(0, 0, 1, 2000);
    EXPECT_EQ(PaneAt(2500), "before");  // past the end: 0 seconds left
}

TEST_P(Progress, SwitchesHoldAndStopThePane) {
    Step(0, 0, 1, 60000);
    Step(0, -3, 0, 0);  // hold: steps are ignored
    Step(0, 0, 1, 10000);
    EXPECT_EQ(PaneAt(100), "Acquisition time remaining 59 sec.");
    Step(0, -5, 0, 0);
    EXPECT_EQ(world.messages.Progress().PaneFlags(), 0x3u);
    Step(0, -4, 0, 0);
    EXPECT_EQ(world.messages.Progress().PaneFlags(), 0x0u);
    Step(200, -1, 0, 0);
    EXPECT_EQ(TextOf(info["Pane"][0]), "");
    EXPECT_EQ(PaneAt(300), "");
}

TEST_P(Progress, QuietContextsLeaveTheTimersAlone) {
    CVQStatus quiet = *world.Gui();
    quiet.m_nFlags = 0x4;
    int32_t expected = 50000;
    At(0);
    world.root.RootCall(VQR_PANE_TIMER, &quiet, 0, 1, &expected, nullptr, nullptr, nullptr);
    world.root.RootCall(VQR_TIME_ESTIMATE, &quiet, 0, 1000, nullptr, nullptr, nullptr, nullptr);
    info["Pane"][0] = "before";
    EXPECT_EQ(PaneAt(100), "before");
    EXPECT_FALSE(info["Progress"].Exists());
}

TEST_P(Progress, EstimatedTimeDrivesThePercentage) {
    At(0);
    world.root.RootCall(VQR_TIME_ESTIMATE, world.Gui(), 0, 10001, nullptr, nullptr, nullptr,
                        nullptr);
    PaneAt(5020);
    EXPECT_EQ(static_cast<int32_t>(info["Progress"]), 50);
    world.root.RootCall(VQR_TIME_ESTIMATE, world.Gui(), 1, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(static_cast<int32_t>(info["Progress"]), 0);
    PaneAt(9000);
    EXPECT_EQ(static_cast<int32_t>(info["Progress"]), 0);
}

INSTANTIATE_TEST_SUITE_P(Ticks, Progress, ::testing::Values(1000u, 0xFFFFF000u));

TEST(ProgressText, TimeFormats) {
    EXPECT_EQ(VQRemainingTimeText(0, 1, nullptr, 59), "59 sec.");
    EXPECT_EQ(VQRemainingTimeText(0, 1, nullptr, 60), "1:00.");
    EXPECT_EQ(VQRemainingTimeText(0, 1, nullptr, 3599), "59:59.");
    EXPECT_EQ(VQRemainingTimeText(0, 1, "", 3725), "1:02:05.");
    EXPECT_EQ(VQRemainingTimeText(3, 4, "Left ", 7), "Ready 75%. Left 7 sec.");
}
