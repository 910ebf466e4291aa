// VQManualStage in the assembled program: its selector attachment (the shared
// routine every selector device carries), its motor records and the prompt
// that stands in for a motor, answered by the scripted prompt.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/call_context.h"
#include "app/core/root.h"
#include "app/core/root_runner.h"
#include "modules/acquisition/testing/stage_world.h"

using kestrola::acquisition_testing::StageWorld;

namespace {

int32_t Key() {
    return static_cast<int32_t>(GetHash("VQManualStage"));
}

class ManualStageTest : public ::testing::Test {
protected:
    ManualStageTest() : w("manual-stage") {}
    CVQVar Choices() { return w.Config()["Hardware"]["Motors"]["StageXY"][0]; }
    int32_t Attach(const CVQPar* mode) {
        CVQParList list;
        if (mode) {
            CVQParList given("Mode", *mode);
            return w.Call("VQManualStage", "AttachModule", &given);
        }
        return w.Call("VQManualStage", "AttachModule", &list);
    }
    // Other modules' choices ahead of this one.
    void Others(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            const std::string name = "VQOther" + std::to_string(i);
            Choices()["Names"][i] = name.c_str();
            Choices()["Modules"][i] = name.c_str();
            Choices()["Values"][i] = static_cast<int32_t>(GetHash(name.c_str()));
        }
    }
    // The context the stop bits 16 name: the one of call thread 0x10.
    CVQStatus* CallThreadContext() {
        return w.Ctx() - CVQCallContexts::kGuiContext + CVQCallContexts::ContextForThreadBits(16);
    }
    std::vector<std::string> Names() { return w.Texts(Choices()["Names"]); }
    StageWorld w;
};

TEST_F(ManualStageTest, AttachAndDetachFollowTheSelectorLists) {
    w.Load("VQManualStage");
    const CVQPar one(1), three(3), zero(0);
    int32_t attach = 1, detach = 0;  // passed by their address
    const CVQPar attachAt(&attach), detachAt(&detach);
    struct Case {
        const char* what;
        int32_t others;     // choices of other modules first
        bool withSteps;     // the record keeps a "Steps" list
        int32_t skip;       // "Skip" before
        std::vector<const CVQPar*> modes;  // AttachModule calls; null: no "Mode"
        int32_t count;      // choices after
        int32_t at;         // this module's index, -1 none
        int32_t skipAfter;
    };
    const Case cases[] = {
        {"an empty configuration", 0, false, -1, {&one}, 1, 0, 0},
        {"twice", 0, false, -1, {&one, &one}, 1, 0, 0},
        {"mode 3", 2, false, 0x7, {&three}, 3, 2, 0x3},
        {"no mode detaches", 0, false, -1, {&one, nullptr}, 0, -1, 0},
        {"with steps", 2, true, 0, {&one}, 3, 2, 0},
        {"detach a missing one", 2, false, 0x2, {&zero}, 2, -1, 0x2},
        {"beyond the skip mask", 32, false, -1, {&one}, 33, 32, -1},
        {"a mode by its address", 1, false, -1, {&attachAt}, 2, 1, 0},
        {"then detached by its address", 1, false, -1, {&attachAt, &detachAt}, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.Config()["Hardware"]["Motors"]["StageXY"].Remove(1);
        Others(c.others);
        if (c.withSteps)
            for (int32_t i = 0; i < c.others; ++i) Choices()["Steps"][i] = i;
        if (c.skip != -1) Choices()["Skip"] = c.skip;
        for (const CVQPar* mode : c.modes) EXPECT_EQ(Attach(mode), 0);
        EXPECT_EQ(Choices()["Names"].GetSize(), c.count);
        EXPECT_EQ(Choices()["Values"].GetSize(), c.count);
        if (c.at >= 0) {
            EXPECT_STREQ(Choices()["Names"][c.at].GetString().c_str(), "Manual stage");
            EXPECT_STREQ(Choices()["Modules"][c.at].GetString().c_str(), "VQManualStage");
            EXPECT_EQ(static_cast<int32_t>(Choices()["Values"][c.at]), Key());
        }
        EXPECT_EQ(Choices()["Steps"].Exists(), c.withSteps);
        if (c.withSteps) {
            EXPECT_EQ(static_cast<int32_t>(Choices()["Steps"][c.at]), Key());
        }
        EXPECT_EQ(Choices()["Skip"].Get(-1), c.skipAfter);
    }
    // It serves no other request, the program's closing ones among them.
    CVQParList none;
    for (const char* command : {"PreClose", "Close", "Attach"})
        EXPECT_EQ(w.Call("VQManualStage", command, &none), E_NOTIMPL) << command;
}

TEST_F(ManualStageTest, DetachingTheMiddleChoiceMovesTheLaterOnesDownAndKeepsTheSkipBits) {
    w.Load("VQManualStage");
    Others(1);
    Choices()["Steps"][0] = 7;
    const CVQPar one(1), zero(0);
    Attach(&one);
    Choices()["Names"][2] = "Last";
    Choices()["Modules"][2] = "VQLast";
    Choices()["Values"][2] = 99;
    Choices()["Steps"][2] = 98;
    Choices()["Skip"] = 0x5;
    Attach(&zero);
    EXPECT_EQ(Names(), (std::vector<std::string>{"VQOther0", "Last"}));
    EXPECT_EQ(w.Texts(Choices()["Modules"]), (std::vector<std::string>{"VQOther0", "VQLast"}));
    EXPECT_EQ(static_cast<int32_t>(Choices()["Values"][1]), 99);
    EXPECT_EQ(static_cast<int32_t>(Choices()["Steps"][1]), 98);
    EXPECT_EQ(static_cast<int32_t>(Choices()["Skip"]), 0x5);
}

// The stage has no device to find: it is a hardware module, listed with the
// hardware configuration and, switched on there, loaded at start-up, so its
// motor records and its "Motor" hook are there before the first move.
TEST_F(ManualStageTest, SwitchedOnItLoadsWithTheHardwareConfiguration) {
    const CVQVar entry = w.Config()["Hardware"]["Modules"]["VQManualStage"];
    entry["Mode"] = 1;
    int32_t counter = 0;
    w.world->Root().Runner().m_Folders.LoadFolderModules(VQF_HARDWARE, "Modules\\Acquisition\\Config",
                                                         counter, w.Ctx());
    EXPECT_STREQ(entry["ID"].GetString().c_str(), "VQManualStage");
    ASSERT_NE(VQIsModuleLoaded(&w.Root(), "VQManualStage", w.Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Record("X", "VQManualStage")["Mode"]), 0x11048000);
    w.prompt.SetFixedAnswer(1);
    w.Move("X", 1.0);
    EXPECT_EQ(w.Messages().back(),
              "Manual operation|Please move manual stage to X=1.0 Y=0.0 \xC2\xB5m");
}

TEST_F(ManualStageTest, StartUpWritesFourMotorsAndKeepsTheUsersBitsAndStep) {
    w.Record("X", "VQManualStage")["Mode"] = 0x10003;
    w.Record("YT", "VQManualStage")["Af"] = 0.5;
    w.Record("XT", "VQManualStage")["Link"] = "Z";
    w.Load("VQManualStage");
    const struct {
        const char* motor;
        int32_t mode;
        const char* link;
        double af;
    } rows[] = {{"X", 0x11058001, "", 0.1},
                {"Y", 0x11048000, "", 0.1},
                {"XT", 0x11040180, "X", 0.1},
                {"YT", 0x11040180, "Y", 0.5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.motor);
        const CVQVar r = w.Record(row.motor, "VQManualStage");
        EXPECT_EQ(static_cast<int32_t>(r["Mode"]), row.mode);
        EXPECT_STREQ(r["ID"].GetString().c_str(), row.motor);
        EXPECT_STREQ(r["Link"].GetString().c_str(), row.link);
        EXPECT_STREQ(r["Unit"].GetString().c_str(), "\xB5m");
        EXPECT_DOUBLE_EQ(r["Af"].Get(0.0), row.af);
    }
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"]["Y"]),
              static_cast<int32_t>(GetHash("StageXY")));
    EXPECT_FALSE(Choices()["Names"].Exists()) << "attached only on request";
}

TEST_F(ManualStageTest, OkKeepsTheNewPositionsAndCancelStopsAndKeepsThePreviousOnes) {
    w.Load("VQManualStage");
    w.prompt.SetFixedAnswer(1);
    w.Move("Y", 5.0);
    ASSERT_EQ(w.Messages(), std::vector<std::string>{"Manual operation|Please move manual stage to X=0.0 Y=5.0 \xC2\xB5m"});
    EXPECT_EQ(w.Steps("Y", "VQManualStage"), 50);
    w.Move("X", 1234.5, "Y", -2.0);
    EXPECT_EQ(w.Messages().back(),
              "Manual operation|Please move manual stage to X=1234.5 Y=-2.0 \xC2\xB5m");
    EXPECT_EQ(w.Steps("X", "VQManualStage"), 12345);
    EXPECT_EQ(w.Steps("Y", "VQManualStage"), -20);

    EXPECT_FALSE(CallThreadContext()->IsStopped());
    w.prompt.SetFixedAnswer(2);  // Cancel
    w.Move("X", 10.0, "Y", 20.0);
    EXPECT_TRUE(CallThreadContext()->IsStopped()) << "the stop of the call thread 0x10";
    EXPECT_EQ(w.Messages().back(), "Manual operation|Please move manual stage to X=10.0 Y=20.0 \xC2\xB5m");
    EXPECT_EQ(w.Steps("X", "VQManualStage"), 12345);
    EXPECT_EQ(w.Steps("Y", "VQManualStage"), -20);
    w.prompt.SetFixedAnswer(1);
    w.Move("Y", 3.0);
    EXPECT_EQ(w.Messages().back(), "Manual operation|Please move manual stage to X=1234.5 Y=3.0 \xC2\xB5m")
        << "the cancelled X target is not offered again";
}

// A Cancel puts back the positions the configuration held from before the
// start, not zero: a confirmed move of Y alone confirms nothing for X, and
// an axis a move leaves alone keeps its position. The prompt of the first
// move offers the stored position of the axis it leaves alone, where the
// stage stands, not 0 (which the user would turn the stage to).
TEST_F(ManualStageTest, ACancelKeepsThePositionsStoredBeforeTheStart) {
    w.Config()["Common"]["MotorPos"]["X"][Key()] = 777;
    w.Config()["Common"]["MotorPos"]["Y"][Key()] = 333;
    w.Load("VQManualStage");
    w.prompt.SetFixedAnswer(1);
    w.Move("Y", 5.0);
    EXPECT_EQ(w.Messages().back(), "Manual operation|Please move manual stage to X=77.7 Y=5.0 \xC2\xB5m");
    EXPECT_EQ(w.Steps("Y", "VQManualStage"), 50);
    w.prompt.SetFixedAnswer(2);  // Cancel
    w.Move("X", 10.0);
    EXPECT_EQ(w.Steps("X", "VQManualStage"), 777);
    EXPECT_EQ(w.Steps("Y", "VQManualStage"), 50);
    w.Move("Y", 20.0);
    EXPECT_EQ(w.Steps("X", "VQManualStage"), 777);
    EXPECT_EQ(w.Steps("Y", "VQManualStage"), 50);
}

}  // namespace

TEST_F(ManualStageTest, TheChoiceGoesToTheSelectorsCurrentVariantOnly) {
    w.Load("VQManualStage");
    const CVQVar positions = w.Config()["Common"]["MotorPos"];
    positions[0][0] = 1;
    positions[1][0] = 2;
    positions[2][0] = 1;
    const CVQVar variants = w.Config()["Hardware"]["Motors"]["StageXY"];
    const CVQPar one(1);
    struct Case {
        const char* what;
        int32_t selector;  // Hardware/Selectors/StageXY, -1: missing
        int32_t variant;   // the record that gets the choice
    } cases[] = {{"no selector: variant 0", -1, 0}, {"selector 2", 2, 1}, {"selector 1", 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        variants.Remove(1);
        const CVQVar selector = w.Config()["Hardware"]["Selectors"]["StageXY"];
        if (c.selector < 0)
            selector.Remove(1);
        else
            selector = c.selector;
        EXPECT_EQ(Attach(&one), 0);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(variants[k]["Names"].GetSize(), k == c.variant ? 1 : 0) << "variant " << k;
    }
}
