// VQLinkam in the assembled program against the Linkam persona on a
// pseudo-terminal, every wait on the test clock: targets and rates on the
// wire, the retries of a rejected rate, the hold policy, the status reply,
// a controller that falls silent, emulation and the ramp table's commands.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hardware/testing/linkam/linkam_persona.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::Press;
using kestrola::acquisition_testing::StageWorld;
using kestrola::hw::testing::LinkamPersona;

namespace {

constexpr const char* kModule = "VQLinkam";

class LinkamTest : public ::testing::Test {
protected:
    LinkamTest() : w("linkam"), stage(w.clock) {
        stage.mapToPort(3);
        Device()["Port"] = 2;
        Device()["PortParam"] = "19200,n,8,1";
        Device()["PortTimeOut"] = 100;
        Device()["ComDelay"] = 0;
        Device()["MinTemp"] = -100.0;
        Device()["MaxTemp"] = 100.0;
        Device()["MinSpeed"] = 0.1;
        Device()["MaxSpeed"] = 20.0;
        Device()["Unit"] = 0;
        Params()["HeatingSpeed"] = 10.0;
        Params()["CoolingSpeed"] = 10.0;
        Params()["HoldingTime"] = 1.0;
        Params()["AlwaysHold"] = 1;
        w.clock.setRealPause(std::chrono::milliseconds(1));
        w.Load(kModule);
    }
    CVQVar Device() { return w.Device(kModule); }
    CVQVar Params() { return w.ModuleParams(kModule); }
    std::vector<std::string> Sent(const char* prefix) {
        std::vector<std::string> found;
        for (const std::string& c : stage.commands())
            if (c.rfind(prefix, 0) == 0) found.push_back(c);
        return found;
    }
    StageWorld w;
    LinkamPersona stage;
};

TEST_F(LinkamTest, StartUpRegistersTheTemperatureMotor) {
    const CVQVar record = w.Record("Temperature", kModule);
    EXPECT_EQ(static_cast<int32_t>(record["Mode"]), 0x8000);
    EXPECT_DOUBLE_EQ(record["Af"].Get(0.0), 0.1);
    EXPECT_EQ(static_cast<int32_t>(Params()["HideSearchScript"]), 0) << "no ramp script staged";
    EXPECT_TRUE(stage.commands().empty()) << "the port opens at the first use";
}

TEST_F(LinkamTest, ATargetAboveTheLimitIsClampedAndReachedAndHeld) {
    stage.setTemperature(990);
    ASSERT_EQ(w.Move("Temperature", 150.0), 0);
    EXPECT_EQ(Sent("L1"), std::vector<std::string>{"L11000"});
    EXPECT_NEAR(stage.temperature(), 1000, 1e-9);
    EXPECT_EQ(Sent("O").size(), 1u) << "AlwaysHold 1 holds";
    EXPECT_EQ(Sent("Pa0").size(), 1u) << "the pump command when the port opened";
    EXPECT_TRUE(w.Errors().empty());
}

TEST_F(LinkamTest, RatesComeFromSpeedsOrDurationsWithinTheLimits) {
    const struct {
        int32_t unit;
        double from, to;  // tenths
        double heating;   // speed (unit 0) or time (unit 1)
        const char* rate;
    } rows[] = {{0, 250, 500, 10, "R11000"},
                {1, 200, 500, 1200, "R11500"},
                {1, 200, 510, 600, "R12000"},  // 3100 above the most
                {0, 250, 260, 0.05, "R110"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        Device()["Unit"] = row.unit;
        Params()["HeatingSpeed"] = row.heating;
        Params()["HeatingTime"] = row.heating;
        Params()["HoldingTime"] = 0.0;
        stage.setTemperature(row.from);
        stage.clearCommands();
        ASSERT_EQ(w.Move("Temperature", row.to / 10), 0);
        ASSERT_FALSE(Sent("R1").empty());
        EXPECT_EQ(Sent("R1").front(), row.rate);
    }
}

TEST_F(LinkamTest, ARejectedRateIsHalvedDownToTheMinimumThenTheMoveFails) {
    Params()["HeatingSpeed"] = 8.0;
    Device()["MinSpeed"] = 1.0;
    stage.setRateErrorBits(1);
    EXPECT_LT(w.Move("Temperature", 50.0), 0);
    EXPECT_EQ(Sent("R1"), (std::vector<std::string>{"R1800", "R1400", "R1200", "R1100"}));
    EXPECT_EQ(Sent("E").size(), 4u);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Linkam Error Failed to set temperature to 50 deg"), std::string::npos)
        << w.Errors()[0];
}

TEST_F(LinkamTest, TheStatusReplyReadsNegativeTemperaturesAndHoldPolicyTwoSendsNothing) {
    stage.setTemperature(-200);  // FF38
    EXPECT_NEAR(w.Read("Temperature"), -20.0, 1e-6);
    Params()["AlwaysHold"] = 2;
    Params()["HoldingTime"] = 0.0;
    stage.clearCommands();
    ASSERT_EQ(w.Move("Temperature", -19.0), 0);
    EXPECT_TRUE(Sent("O").empty());
    EXPECT_TRUE(Sent("E").empty());
}

TEST_F(LinkamTest, AControllerThatFallsSilentFailsTheMoveAndKeepsTheMeasuredTemperature) {
    stage.setTemperature(300);
    EXPECT_NEAR(w.Read("Temperature"), 30.0, 1e-6);
    stage.setSilent(true);
    EXPECT_LT(w.Move("Temperature", 60.0), 0);
    EXPECT_NEAR(w.Read("Temperature"), 30.0, 1e-6) << "not the target nobody measured";
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors()[0].find("Failed to receive data from the Linkam stage"), std::string::npos);
    EXPECT_LT(w.Move("Temperature", 70.0), 0) << "still failing in the fallback";
}

TEST_F(LinkamTest, ConfiguredEmulationTakesTheTargetAtOnceAndSendsNothing) {
    Device()["Emul"] = 1;
    Device()["HoldingTime"] = 0;
    ASSERT_EQ(w.Move("Temperature", 42.0), 0);
    EXPECT_NEAR(w.Read("Temperature"), 42.0, 1e-6);
    EXPECT_TRUE(stage.commands().empty());
}

TEST_F(LinkamTest, InsertAndRemoveMoveTheRampRows) {
    const std::filesystem::path script = w.folder / "LinkamScript.vbs";
    std::ofstream(script) << "' ramps";
    Params()["LinkamScript"] = kestrola::os::utf8ToUtf16(script.string()).c_str();
    Params()["RampSize"] = 2;
    for (int32_t r = 0; r < 2; ++r) {
        Params()["RampFrom"][r] = 10.0 * (r + 1);
        Params()["RampActive"][r] = 0;
    }
    auto press = [&](const char* button, size_t row) {
        const auto panel = BuildHook(*w.world, w.Ctx(), "AcqTab", 0);
        std::vector<const kestrola::acquisition_testing::CommandRecorder::Widget*> found;
        for (const auto& widget : panel.widgets)
            if (widget.kind == VQW_KIND_BUTTON && widget.text == button) found.push_back(&widget);
        ASSERT_GT(found.size(), row);
        Press(found[row], w.Ctx());
    };
    press("Insert", 0);
    EXPECT_EQ(static_cast<int32_t>(Params()["RampSize"]), 3);
    EXPECT_DOUBLE_EQ(Params()["RampFrom"][0].Get(-1.0), 0.0);
    EXPECT_EQ(static_cast<int32_t>(Params()["RampActive"][0]), 1);
    EXPECT_DOUBLE_EQ(Params()["RampFrom"][1].Get(-1.0), 10.0);
    EXPECT_DOUBLE_EQ(Params()["RampFrom"][2].Get(-1.0), 20.0);
    press("Remove", 1);
    EXPECT_EQ(static_cast<int32_t>(Params()["RampSize"]), 2);
    EXPECT_DOUBLE_EQ(Params()["RampFrom"][1].Get(-1.0), 20.0);
}

}  // namespace
