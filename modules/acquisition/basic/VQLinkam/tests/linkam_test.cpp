// VQLinkam in the assembled program against the Linkam persona on a
// pseudo-terminal, every wait on the test clock: targets and rates on the
// wire, the retries of a rejected rate, the hold policy, the status reply,
// a controller that falls silent, emulation and the ramp table's commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/linkam/linkam_persona.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::kSkinModes;
using kestrola::acquisition_testing::ShapeUnderSkin;
using kestrola::acquisition_testing::Press;
using kestrola::acquisition_testing::StageWorld;
using kestrola::hw::testing::LinkamPersona;
using kestrola::ui::ScriptedDialog;

namespace {

constexpr const char* kModule = "VQLinkam";

class LinkamTest : public ::testing::Test {
protected:
    LinkamTest() : w("linkam"), stage(w.clock) {
        stage.mapToPort(3);
        Device()["Port"] = 2;
        Device()["PortParam"] = "19200,n,8,1";
        Device()["PortTimeOut"] = 1000;  // a loaded machine may hold the peer's reply past 100 ms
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
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_DEVICE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
            w.folder / "tree/MODULES/ACQUISITION/BASIC");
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

// Only the first entry call starts the module: a second one and the
// shutdown's calls are commands it does not know and register nothing;
// "FreeTemperature" (any letter case) answers 0.
TEST_F(LinkamTest, EntryCallsAfterTheFirstAnswerNotImplementedButFreeTemperature) {
    const size_t hooks = w.world->Root().Host().HookCount();
    CVQParList none;
    for (const char* command : {"VQLinkam", "PreClose", "Close", "Free"})
        EXPECT_EQ(w.Call(kModule, command, &none), E_NOTIMPL) << command;
    EXPECT_EQ(w.Call(kModule, "freetemperature", &none), 0);
    EXPECT_EQ(w.world->Root().Host().HookCount(), hooks);
    const CVQVar record = w.Record("Temperature", kModule);
    EXPECT_STREQ(record["Name"].GetString().c_str(), "Temperature");
    EXPECT_STREQ(record["ID"].GetString().c_str(), "Temperature");
}

// A loaded configuration keeps its step and the motor's absent bits; of the
// ramp scripts beside the modules the ".vbs" wins over the ".vbc", a ".vbc"
// alone is taken, and with neither the path stored before stays.
TEST(LinkamStartUp, AStoredRecordKeepsItsStepAndTheVbsScriptWins) {
    const struct {
        std::vector<const char*> staged;
        const char* stored;  // the end of the path taken
    } cases[] = {{{"LinkamScript.vbc", "LinkamScript.vbs"}, "Acquisition\\Basic\\LinkamScript.vbs"},
                 {{"LinkamScript.vbc"}, "Acquisition\\Basic\\LinkamScript.vbc"},
                 {{}, "/data/ramps.vbs"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        StageWorld w("linkam-start");
        const std::filesystem::path modules = w.folder / "tree/MODULES/ACQUISITION/BASIC";
        for (const char* name : c.staged) std::ofstream(modules / name) << "'";
        const CVQVar record = w.Record("Temperature", kModule);
        record["Mode"] = 0x10041;
        record["Af"] = 0.25;
        const CVQVar params = w.ModuleParams(kModule);
        params["LinkamScript"] = u"/data/ramps.vbs";
        params["HideSearchScript"] = 1;
        w.Load(kModule);
        EXPECT_STREQ(record["ID"].GetString().c_str(), "Temperature");
        EXPECT_EQ(static_cast<int32_t>(record["Mode"]), 0x18001);
        EXPECT_DOUBLE_EQ(record["Af"].Get(0.0), 0.25);
        EXPECT_EQ(static_cast<int32_t>(params["HideSearchScript"]), c.staged.empty() ? 0 : 1);
        const std::string script = kestrola::os::utf16ToUtf8(params["LinkamScript"].GetWString().c_str());
        EXPECT_TRUE(script.ends_with(c.stored)) << script;
    }
}

// A port that does not open is no other port: nothing is tried elsewhere
// and nothing is taken as sent; the first exchange reports the link failure
// once and the module falls back to emulation, where the move fails.
TEST(LinkamNoPort, APortThatDoesNotOpenIsReportedOnceAndTheLinkFallsBack) {
    StageWorld w("linkam-no-port");
    w.Device(kModule)["Port"] = 40;  // COM41: no such device
    w.Device(kModule)["ComDelay"] = 0;
    w.Device(kModule)["MinTemp"] = -100.0;
    w.Device(kModule)["MaxTemp"] = 100.0;
    w.Load(kModule);
    EXPECT_TRUE(w.Errors().empty()) << "the start-up sends nothing";
    EXPECT_LT(w.Move("Temperature", 42.0), 0);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Linkam Error Failed to receive data from the Linkam stage. Please check your "
                                 "settings. Switching to emulation mode"),
              std::string::npos)
        << w.Errors()[0];
    const auto panel = BuildHook(*w.world, w.Ctx(), "AcqTab", 0);
    EXPECT_NE(panel.Find(VQW_KIND_BUTTON, "Retry connection"), nullptr) << "the link is given up";
}

// A command whose write fails still takes its pause after the command
// before the module goes on (here: gives the move up on the lost link).
TEST(LinkamNoPort, AFailedWriteStillWaitsTheCommandDelay) {
    for (const int32_t delay : {0, 300}) {
        SCOPED_TRACE(delay);
        StageWorld w("linkam-no-port-delay");
        w.Device(kModule)["Port"] = 40;  // COM41: no such device
        w.Device(kModule)["ComDelay"] = delay;
        w.Device(kModule)["MinTemp"] = -100.0;
        w.Device(kModule)["MaxTemp"] = 100.0;
        w.Load(kModule);
        const auto before = w.clock.elapsed();
        EXPECT_LT(w.Move("Temperature", 42.0), 0);
        EXPECT_EQ((w.clock.elapsed() - before).count(), delay);
    }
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
        double cooling = 0;  // the same, cooling
    } rows[] = {{0, 250, 500, 10, "R11000", 3},
                {1, 200, 500, 1200, "R11500", 1800},
                {1, 200, 510, 600, "R12000"},  // 3100 above the most
                {0, 250, 260, 0.05, "R110"},
                {0, 250, 500, 1e12, "R12000"},  // beyond an int: the most, not the least
                {1, 200, 510, 1e-300, "R12000"},
                {0, 500, 250, 10, "R1300", 3},  // cooling: its own speed
                {1, 500, 200, 1200, "R11000", 1800},  // 300 x 6000 / 1800
                {0, 250, 250, 10, "R110", 3}};  // already there: no rate but the least
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        Device()["Unit"] = row.unit;
        Params()["HeatingSpeed"] = row.heating;
        Params()["HeatingTime"] = row.heating;
        Params()["CoolingSpeed"] = row.cooling;
        Params()["CoolingTime"] = row.cooling;
        Params()["HoldingTime"] = 0.0;
        stage.setTemperature(row.from);
        stage.clearCommands();
        ASSERT_EQ(w.Move("Temperature", row.to / 10), 0);
        ASSERT_FALSE(Sent("R1").empty());
        EXPECT_EQ(Sent("R1").front(), row.rate);
    }
}

// A far target within wide limits: its distance times 6000 passes an int,
// and the rate is still the distance over the duration.
TEST_F(LinkamTest, ARateFromTheDurationOfAFarTargetIsNotOverflowed) {
    Device()["Unit"] = 1;
    Device()["MaxTemp"] = 1e6;
    Device()["MaxSpeed"] = 1000.0;
    Params()["HeatingTime"] = 1e6;
    stage.setTemperature(250);
    stage.setRateErrorBits(2);  // the controller refuses: only the rate sent is looked at
    EXPECT_LT(w.Move("Temperature", 1e6), 0);
    // (10000000 - 250) x 6000 / 1000000
    EXPECT_EQ(Sent("R1"), std::vector<std::string>{"R159998"});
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

// A target above "MaxTemp" is sent clamped every time the limit goes out
// again, while the failure names the target the caller asked for.
TEST_F(LinkamTest, AFailedMoveToAClampedTargetNamesTheTargetAsked) {
    Params()["HeatingSpeed"] = 8.0;
    Device()["MinSpeed"] = 1.0;
    stage.setRateErrorBits(1);
    EXPECT_LT(w.Move("Temperature", 150.0), 0);
    EXPECT_EQ(Sent("L1"), std::vector<std::string>(5, "L11000")) << "the first and one after each E";
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Failed to set temperature to 150 deg"), std::string::npos)
        << w.Errors()[0];
}

TEST_F(LinkamTest, TheStatusReplyReadsNegativeTemperaturesAndHoldPolicyTwoSendsNothing) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    const std::filesystem::path log = std::filesystem::path(dataHome) / "kestrola" / "logs" / "Linkam.log";
    std::filesystem::remove(log);
    Device()["TraceDebug"] = 1;
    stage.setTemperature(-200);  // FF38
    EXPECT_NEAR(w.Read("Temperature"), -20.0, 1e-6);
    Device()["TraceDebug"] = 0;
    std::ifstream file(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with("] GetStatus : temp : -20 err : 0");
    })) << "the status line in degrees with the error bits";
    Params()["AlwaysHold"] = 2;
    Params()["HoldingTime"] = 0.0;
    stage.clearCommands();
    ASSERT_EQ(w.Move("Temperature", -19.0), 0);
    EXPECT_TRUE(Sent("O").empty());
    EXPECT_TRUE(Sent("E").empty());
}

// Once the target is reached "AlwaysHold" 1 holds it ("O"), 0 releases the
// control ("E") and any other value leaves the controller as it is.
TEST_F(LinkamTest, TheHoldPolicyHoldsOrReleasesTheReachedTemperature) {
    const struct {
        int32_t always;
        size_t held, released;
    } rows[] = {{1, 1, 0}, {0, 0, 1}, {2, 0, 0}, {-1, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.always);
        Params()["AlwaysHold"] = row.always;
        Params()["HoldingTime"] = 0.0;
        stage.setTemperature(250);
        stage.clearCommands();
        ASSERT_EQ(w.Move("Temperature", 30.0), 0);
        EXPECT_EQ(Sent("O").size(), row.held);
        EXPECT_EQ(Sent("E").size(), row.released);
    }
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

// A status whose temperature is not four hexadecimal digits is no reading:
// the temperature read before stays and the link is given up as for a
// reply that did not come.
TEST_F(LinkamTest, AStatusWithGarbledTemperatureDigitsIsNoReading) {
    stage.setTemperature(300);
    EXPECT_NEAR(w.Read("Temperature"), 30.0, 1e-6);
    ASSERT_TRUE(w.Errors().empty());
    stage.garbleNextStatusDigits("12G4");
    w.clock.advance(std::chrono::milliseconds(600));  // past the last status kept
    EXPECT_NEAR(w.Read("Temperature"), 30.0, 1e-6) << "not the 0x12 read up to the bad digit";
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Failed to receive data from the Linkam stage"), std::string::npos);
    EXPECT_LT(w.Move("Temperature", 40.0), 0) << "the link is given up";
}

// A stabilisation time beyond the range of a millisecond count still holds
// the move once the target is reached, until the call is stopped.
TEST_F(LinkamTest, AHoldingTimeBeyondAMillisecondCountStillHolds) {
    stage.setTemperature(250);
    Params()["HoldingTime"] = 1e7;  // seconds
    std::atomic<bool> done{false};
    const auto start = w.clock.now();
    std::thread move([&] {
        w.Move("Temperature", 26.0);
        done = true;
    });
    // The waiting move's status polls still come two minutes later on the
    // program clock (a move that ended would ask nothing more).
    const bool asked = stage.waitUntilAskedAt(start + std::chrono::minutes(2), std::chrono::seconds(20));
    EXPECT_TRUE(asked) << "the move stopped asking for the status";
    EXPECT_FALSE(done);
    EXPECT_NEAR(stage.temperature(), 260, 1e-9) << "reached";
    // The stop of every call, as the stop button sends it: the move's own included.
    w.Root().RootCall(VQR_STOP, w.Ctx(), -1, 0, nullptr, nullptr, nullptr, nullptr);
    move.join();
}

// "FreeTemperature" during the stabilisation wait releases the control and
// ends the wait at its next poll: the move answers 0 after the hold policy
// ("AlwaysHold" 1 holds the released stage again).
TEST_F(LinkamTest, FreeTemperatureEndsAWaitingMoveAndTheHoldPolicyFollows) {
    stage.setTemperature(250);
    Params()["HoldingTime"] = 1e7;  // the wait would not end by itself
    std::promise<int32_t> moved;
    std::future<int32_t> result = moved.get_future();
    std::thread move([&] { moved.set_value(w.Move("Temperature", 26.0)); });
    const bool holding = stage.waitUntilHolding(std::chrono::seconds(20));
    EXPECT_TRUE(holding) << "the stage never reported holding its limit";
    stage.clearCommands();
    CVQParList none;
    if (holding) {
        EXPECT_EQ(w.Call(kModule, "FreeTemperature", &none), 0);
    }
    const bool ended = holding && result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the move still waits";
    if (!ended) w.Root().RootCall(VQR_STOP, w.Ctx(), -1, 0, nullptr, nullptr, nullptr, nullptr);
    move.join();
    if (!ended) return;
    EXPECT_EQ(result.get(), 0);
    const std::vector<std::string> sent = stage.commands();
    const size_t released = StageWorld::Index(sent, "E"), held = StageWorld::Index(sent, "O");
    EXPECT_EQ(StageWorld::Count(sent, "E"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "O"), 1u);
    EXPECT_LT(released, held) << "the hold policy after the release";
    EXPECT_TRUE(w.Errors().empty());
}

TEST_F(LinkamTest, AnAnswerIsDrainedUpToItsCarriageReturnWithinFiveHundredBytes) {
    const struct {
        std::string answer;
        bool drained;
    } rows[] = {{std::string(498, 'x') + "\r", true},
                {std::string(499, 'x') + "\r", false},  // the return is the 500th byte
                {std::string(500, 'x'), false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer.size());
        const auto panel = BuildHook(*w.world, w.Ctx(), "AcqTab", 0);
        if (const auto* retry = panel.Find(VQW_KIND_BUTTON, "Retry connection")) Press(retry, w.Ctx());
        Params()["HoldingTime"] = 0.0;
        stage.setTemperature(250);
        ASSERT_EQ(w.Move("Temperature", 25.0), 0);  // the port is open and the link up
        stage.clearCommands();
        stage.answerNextWith(row.answer);
        w.Move("Temperature", 26.0);
        EXPECT_EQ(Sent("L1"), std::vector<std::string>{"L1260"});
        EXPECT_EQ(!Sent("R1").empty(), row.drained) << "a link given up sends nothing more";
        EXPECT_TRUE(w.Errors().empty()) << "the long answer is not reported";
    }
}

TEST_F(LinkamTest, OnlyTheLowSixBitsOfTheErrorByteAreErrors) {
    const struct {
        int bits;  // the error byte is 0x80 with these
        bool aborted;
    } rows[] = {{0x40, false}, {0x20, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bits);
        Params()["HoldingTime"] = 0.0;
        stage.setTemperature(250);
        stage.setRateErrorBits(row.bits);
        stage.clearCommands();
        const int32_t result = w.Move("Temperature", 30.0);
        EXPECT_EQ(result < 0, row.aborted);
        EXPECT_EQ(Sent("R1").size(), 1u);
        EXPECT_EQ(Sent("S").size(), row.aborted ? 0u : 1u);
        EXPECT_EQ(w.Errors().size(), row.aborted ? 1u : 0u);
    }
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors().back().find("Linkam error, Set Temperature aborted"), std::string::npos) << w.Errors().back();
}

TEST_F(LinkamTest, ConfiguredEmulationTakesTheTargetAtOnceAndSendsNothing) {
    Device()["Emul"] = 1;
    Device()["HoldingTime"] = 0;
    ASSERT_EQ(w.Move("Temperature", 42.0), 0);
    EXPECT_NEAR(w.Read("Temperature"), 42.0, 1e-6);
    EXPECT_TRUE(stage.commands().empty());
}

// The trace log: nothing, not even the file, unless "TraceDebug" is above
// 0; then every line is "[hh:mm:ss:mmm] text" with two-digit time fields and
// three-digit milliseconds (a command's line keeps its carriage return).
TEST_F(LinkamTest, TheTraceLogWritesStampedLinesOnlyWhileTraceDebugIsOn) {
    // The module's folders are those of the environment (the scratch data
    // home), not the test's own user folder.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    const std::filesystem::path log =
        std::filesystem::path(dataHome) / "kestrola" / "logs" / "Linkam.log";
    std::filesystem::remove(log);
    for (const int32_t trace : {0, -1}) {
        Device()["TraceDebug"] = trace;
        ASSERT_EQ(w.Move("Temperature", 30.0), 0);
        EXPECT_FALSE(std::filesystem::exists(log)) << trace;
    }
    Device()["TraceDebug"] = 1;
    ASSERT_EQ(w.Move("Temperature", 31.0), 0);
    std::ifstream file(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    // "[hh:mm:ss:mmm] " and then the line's text.
    const auto stamped = [](const std::string& line) {
        const std::string form = "[00:00:00:000] ";
        if (line.size() <= form.size() || std::isspace(static_cast<unsigned char>(line[form.size()])))
            return false;
        for (size_t i = 0; i < form.size(); ++i) {
            const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
            if (form[i] == '0' ? !digit : line[i] != form[i]) return false;
        }
        return true;
    };
    for (const std::string& line : lines) EXPECT_TRUE(stamped(line)) << line;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with("] Sending L1310\r : OK");
    }));
}

// The idle refresh queries the stage only while the panel's "Linkam" frame
// shows: a panel declared without a window asks the controller nothing.
TEST_F(LinkamTest, TheIdleRefreshAsksNothingWithoutAShownPanel) {
    stage.setTemperature(250);
    BuildHook(*w.world, w.Ctx(), "AcqTab", 0);  // the recorder gives the frame no window
    stage.clearCommands();
    // On a worker, as the program's idle work runs (the motor service
    // refreshes no position on the GUI thread).
    std::thread idle([&] { w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0); });
    idle.join();
    EXPECT_TRUE(stage.commands().empty());
    // The motor's own position query still reaches the controller.
    EXPECT_NEAR(w.Read("Temperature"), 25.0, 1e-6);
    EXPECT_FALSE(Sent("T").empty());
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

// Every column of a row moves with it: an insert copies the five numbers and
// the active flag one row down and makes a zero, active row; a remove takes
// them all out. A table of one row, or of no count, keeps its row.
TEST_F(LinkamTest, EveryColumnOfARampRowMovesWithItAndTheLastRowStays) {
    constexpr const char* kNumbers[] = {"RampFrom", "RampTo", "RampTimeSpeed", "RampStep", "RampHoldTime"};
    const auto fill = [&](int32_t rows) {
        for (const char* column : kNumbers) Params()[column].Remove(1);
        Params()["RampActive"].Remove(1);
        Params()["RampSize"] = rows;
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < 5; ++c) Params()[kNumbers[c]][r] = 100.0 * (r + 1) + c;
            Params()["RampActive"][r] = r % 2;
        }
    };
    const auto row = [&](int32_t r) {
        std::vector<double> values;
        for (const char* column : kNumbers) values.push_back(Params()[column][r].Get(-1.0));
        values.push_back(static_cast<int32_t>(Params()["RampActive"][r].Get(-1)));
        return values;
    };
    const std::filesystem::path script = w.folder / "LinkamScript.vbs";
    std::ofstream(script) << "' ramps";
    Params()["LinkamScript"] = kestrola::os::utf8ToUtf16(script.string()).c_str();
    Params()["RampSize"] = 1;
    const auto panel = BuildHook(*w.world, w.Ctx(), "AcqTab", 0);
    const kestrola::acquisition_testing::CommandRecorder::Widget* buttons[2] = {};
    for (const auto& widget : panel.widgets) {
        if (widget.kind != VQW_KIND_BUTTON) continue;
        if (widget.text == "Insert" && !buttons[0]) buttons[0] = &widget;
        if (widget.text == "Remove" && !buttons[1]) buttons[1] = &widget;
    }
    ASSERT_NE(buttons[0], nullptr);
    ASSERT_NE(buttons[1], nullptr);
    enum { kInsert, kRemove };
    const auto oper = [&](int32_t which, int32_t argument) {
        const auto* b = buttons[which];
        EXPECT_EQ(b->method(b->object, b->p1, argument, w.Ctx()), 0);
    };
    fill(2);
    oper(kInsert, 1);
    EXPECT_EQ(static_cast<int32_t>(Params()["RampSize"]), 3);
    EXPECT_EQ(row(0), (std::vector<double>{100, 101, 102, 103, 104, 0}));
    EXPECT_EQ(row(1), (std::vector<double>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(row(2), (std::vector<double>{200, 201, 202, 203, 204, 1}));
    fill(3);
    oper(kRemove, 1);
    EXPECT_EQ(static_cast<int32_t>(Params()["RampSize"]), 2);
    EXPECT_EQ(row(0), (std::vector<double>{100, 101, 102, 103, 104, 0}));
    EXPECT_EQ(row(1), (std::vector<double>{300, 301, 302, 303, 304, 0}));
    EXPECT_EQ(Params()["RampActive"].GetSize(), 2);
    for (const bool counted : {true, false}) {
        SCOPED_TRACE(counted);
        fill(1);
        if (!counted) Params()["RampSize"].Remove(1);
        oper(kRemove, 0);
        EXPECT_EQ(row(0), (std::vector<double>{100, 101, 102, 103, 104, 0}));
        EXPECT_EQ(static_cast<int32_t>(Params()["RampSize"].Get(-1)), counted ? 1 : -1);
    }
}

// "Change temperature" moves the stage to the panel's target, 20 degC when
// the target has no value; a command outside the panel's ten does nothing.
TEST_F(LinkamTest, ChangeTemperatureMovesToThePanelsTargetAndOtherCommandsDoNothing) {
    Params()["HoldingTime"] = 0.0;
    const auto panel = BuildHook(*w.world, w.Ctx(), "AcqTab", 0);
    const kestrola::acquisition_testing::CommandRecorder::Widget* change = nullptr;
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_IMAGE && widget.tip == "Change temperature") change = &widget;
    ASSERT_NE(change, nullptr);
    stage.setTemperature(250);
    Device()["Temperature"] = 42.5;
    stage.clearCommands();
    EXPECT_EQ(Press(change, w.Ctx()), 0);
    EXPECT_EQ(Sent("L1"), std::vector<std::string>{"L1425"});
    EXPECT_NEAR(stage.temperature(), 425, 1e-9);
    Device()["Temperature"].Remove(1);
    stage.clearCommands();
    EXPECT_EQ(Press(change, w.Ctx()), 0);
    EXPECT_EQ(Sent("L1"), std::vector<std::string>{"L1200"});
    stage.clearCommands();
    for (const int32_t command : {-1, 10, 1000}) {
        std::thread t([&] { EXPECT_EQ(change->method(change->object, command, 0, w.Ctx()), 0); });
        t.join();
    }
    EXPECT_TRUE(stage.commands().empty());
}

// A row the table does not have is neither removed nor inserted at: the
// rows and the count stay as they were.
TEST_F(LinkamTest, ARowOutsideTheTableChangesNothing) {
    const std::filesystem::path script = w.folder / "LinkamScript.vbs";
    std::ofstream(script) << "' ramps";
    Params()["LinkamScript"] = kestrola::os::utf8ToUtf16(script.string()).c_str();
    Params()["RampSize"] = 2;
    const auto panel = BuildHook(*w.world, w.Ctx(), "AcqTab", 0);
    const kestrola::acquisition_testing::CommandRecorder::Widget* insert = nullptr;
    const kestrola::acquisition_testing::CommandRecorder::Widget* remove = nullptr;
    for (const auto& widget : panel.widgets) {
        if (widget.kind != VQW_KIND_BUTTON) continue;
        if (widget.text == "Insert" && !insert) insert = &widget;
        if (widget.text == "Remove" && !remove) remove = &widget;
    }
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(remove, nullptr);
    const struct {
        const kestrola::acquisition_testing::CommandRecorder::Widget* button;
        int32_t row;
    } cases[] = {{insert, -1}, {insert, 3}, {remove, -1}, {remove, 2}, {remove, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->text + " " + std::to_string(c.row));
        Params()["RampSize"] = 2;
        for (int32_t r = 0; r < 2; ++r) {
            Params()["RampFrom"][r] = 10.0 * (r + 1);
            Params()["RampActive"][r] = 0;
        }
        EXPECT_EQ(c.button->method(c.button->object, c.button->p1, c.row, w.Ctx()), 0);
        EXPECT_EQ(static_cast<int32_t>(Params()["RampSize"]), 2);
        EXPECT_DOUBLE_EQ(Params()["RampFrom"][0].Get(-1.0), 10.0);
        EXPECT_DOUBLE_EQ(Params()["RampFrom"][1].Get(-1.0), 20.0);
        EXPECT_EQ(static_cast<int32_t>(Params()["RampActive"][0]), 0);
    }
}

// A damaged "RampSize" far past the rows the columns hold moves only the
// rows there are; at the largest count an insert changes nothing.
TEST_F(LinkamTest, AnInsertUnderADamagedRowCountMovesOnlyTheStoredRows) {
    const std::filesystem::path script = w.folder / "LinkamScript.vbs";
    std::ofstream(script) << "' ramps";
    Params()["LinkamScript"] = kestrola::os::utf8ToUtf16(script.string()).c_str();
    Params()["RampSize"] = 2;
    const auto panel = BuildHook(*w.world, w.Ctx(), "AcqTab", 0);
    const kestrola::acquisition_testing::CommandRecorder::Widget* insert = nullptr;
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_BUTTON && widget.text == "Insert" && !insert) insert = &widget;
    ASSERT_NE(insert, nullptr);
    const struct {
        int32_t count, after;
    } cases[] = {{1 << 30, (1 << 30) + 1}, {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        for (const char* column : {"RampFrom", "RampActive"}) Params()[column].Remove(1);
        Params()["RampSize"] = c.count;
        for (int32_t r = 0; r < 2; ++r) {
            Params()["RampFrom"][r] = 10.0 * (r + 1);
            Params()["RampActive"][r] = 0;
        }
        const bool moves = c.after != c.count;
        EXPECT_EQ(insert->method(insert->object, insert->p1, 0, w.Ctx()), 0);
        EXPECT_EQ(static_cast<int32_t>(Params()["RampSize"]), c.after);
        EXPECT_DOUBLE_EQ(Params()["RampFrom"][0].Get(-1.0), moves ? 0.0 : 10.0);
        EXPECT_DOUBLE_EQ(Params()["RampFrom"][1].Get(-1.0), moves ? 10.0 : 20.0);
        EXPECT_DOUBLE_EQ(Params()["RampFrom"][2].Get(-1.0), moves ? 20.0 : -1.0);
        EXPECT_EQ(static_cast<int32_t>(Params()["RampActive"][0]), moves ? 1 : 0);
        EXPECT_LE(Params()["RampFrom"].GetSize(), 3);
    }
}

// "Run Script" hands "LinkamScript" to the script module from a call thread,
// also when the file is missing (the script module then starts nothing); from
// the GUI thread it does nothing.
TEST_F(LinkamTest, RunScriptStartsTheRampScriptFromACallThreadOnly) {
    const auto panel = BuildHook(*w.world, w.Ctx(), "AcqTab", 0);
    const kestrola::acquisition_testing::CommandRecorder::Widget* run = nullptr;
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_IMAGE && widget.tip == "Run Script") run = &widget;
    ASSERT_NE(run, nullptr);
    const std::string missing = (w.folder / "no such ramps.vbs").string();
    Params()["LinkamScript"] = kestrola::os::utf8ToUtf16(missing).c_str();
    const CVQVar started = w.Par()["Params"]["VQScript"]["Started"];
    run->method(run->object, run->p1, run->p2, w.Ctx());  // on the GUI thread
    EXPECT_EQ(started.GetSize(), 0);
    Press(run, w.Ctx());
    ASSERT_EQ(started.GetSize(), 1);
    EXPECT_EQ(std::string(started[0].GetString().c_str()), missing);
}

// The frame headers of the panel and the page by the skin's layout bits
// (left expanders, no header picture): the expander in the title row or in
// a row of its own, the fold picture, with their words.
TEST_F(LinkamTest, TheFrameHeadersFollowTheSkinsLayoutBits) {
    Params()["LinkamScript"] = u"";  // the ramp frame shows its header and the hint only
    const struct {
        std::string linkam, ramps, page;
    } rows[] = {
        {"F'Linkam'(+80004x80005)(", "F'Temperature ramps'(+80004)(G(Ix80000)L)", "F'Linkam'(+80004)(G("},
        {"F'Linkam'(G(+80000x80000))(", "F'Temperature ramps'()(G(IG(+80000x80000))L)", "F'Linkam'(+80005)(G("},
        {"F'Linkam'(+80005)(", "F'Temperature ramps'()(G(I+80000)L)", "F'Linkam'(+80005)(G("},
        {"F'Linkam'(+80004)(", "F'Temperature ramps'(+80004)(G(I)L)", "F'Linkam'(+80004)(G("},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(kSkinModes[i]);
        const std::string panel = ShapeUnderSkin(*w.world, w.Ctx(), "AcqTab", 0, kSkinModes[i]);
        EXPECT_EQ(panel.substr(0, rows[i].linkam.size()), rows[i].linkam) << panel;
        const size_t ramps = panel.find("F'Temperature ramps'");
        ASSERT_NE(ramps, std::string::npos);
        EXPECT_EQ(panel.substr(ramps), rows[i].ramps);
        const auto key = static_cast<int32_t>(GetHash(kModule));
        EXPECT_EQ(ShapeUnderSkin(*w.world, w.Ctx(), "ConfigTree", key, kSkinModes[i], rows[i].page.size()),
                  rows[i].page);
    }
}

// The configuration page declares the link and the rate limits in its
// order and writes the defaults of a new configuration, in their own types;
// values already set stay.
TEST_F(LinkamTest, TheConfigurationPageWritesTheDefaultsOfANewConfigurationOnly) {
    for (const char* node : {"PortParam", "PortTimeOut", "ComDelay", "MinSpeed", "MaxSpeed"})
        Device()[node].Remove(1);
    const auto key = static_cast<int32_t>(GetHash(kModule));
    const auto page = BuildHook(*w.world, w.Ctx(), "ConfigTree", key);
    std::vector<std::string> labels;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_LABEL) labels.push_back(widget.text);
    const std::vector<std::string> expected = {
        "Port", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "Param",
        "TimeOut (ms)", "Delay (ms)", "Min rate (\xB0""C/min)", "Max rate (\xB0""C/min)",
        "Emulation", "Trace debug"};
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(std::string(Device()["PortParam"].GetString().c_str()), "19200,n,8,1");
    const struct {
        const char* node;
        int32_t kind;
        double value;
    } defaults[] = {{"PortTimeOut", VQ_INT, 7000}, {"ComDelay", VQ_INT, 200},
                    {"MinSpeed", VQ_DOUBLE, 0.1}, {"MaxSpeed", VQ_INT, 20}};
    for (const auto& d : defaults) {
        EXPECT_EQ(Device()[d.node].GetKind(), d.kind) << d.node;
        EXPECT_DOUBLE_EQ(Device()[d.node].Get(0.0), d.value) << d.node;
    }
    Device()["PortParam"] = "9600,n,8,1";
    Device()["MaxSpeed"] = 15;
    Device()["MinSpeed"] = 0.5;
    BuildHook(*w.world, w.Ctx(), "ConfigTree", key);
    EXPECT_EQ(std::string(Device()["PortParam"].GetString().c_str()), "9600,n,8,1");
    EXPECT_EQ(static_cast<int32_t>(Device()["MaxSpeed"]), 15);
    EXPECT_DOUBLE_EQ(Device()["MinSpeed"].Get(0.0), 0.5);
}

// The page's widgets in order: the frame keeps its state word's bits, the
// port is a whole-value list, edits take their node's own kind and the
// check boxes toggle bit 0.
TEST_F(LinkamTest, TheConfigurationPageDeclaresItsFrameListEditsAndChecks) {
    const auto key = static_cast<int32_t>(GetHash(kModule));
    const auto page = BuildHook(*w.world, w.Ctx(), "ConfigTree", key);
    std::vector<std::string> lines;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_FRAME || widget.kind == VQW_KIND_COMBO || widget.kind == VQW_KIND_EDIT ||
            widget.kind == VQW_KIND_CHECK)
            lines.push_back(std::to_string(widget.kind) + " " + widget.text + " " + std::to_string(widget.flags) +
                            " " + std::to_string(widget.a));
    const auto line = [](int32_t kind, const char* text, int32_t flags, int32_t a) {
        return std::to_string(kind) + " " + text + " " + std::to_string(flags) + " " + std::to_string(a);
    };
    std::vector<std::string> expected = {line(VQW_KIND_FRAME, "Linkam", 0x188400, 1),
                                         line(VQW_KIND_COMBO, "", 0x8000001, -1)};
    for (int i = 0; i < 5; ++i) expected.push_back(line(VQW_KIND_EDIT, "", 0x8000000, 0));
    for (int i = 0; i < 2; ++i) expected.push_back(line(VQW_KIND_CHECK, "", 0, 1));
    EXPECT_EQ(lines, expected);
}

// Each value widget of the page with the key of the node it is bound to, and
// the grid's block number (less the module key).
struct BoundRecord {
    int32_t kind = 0;
    std::string text;
    int32_t node = 0;
    int32_t block = 0;
    void* object = nullptr;
    VQCommandProc method = nullptr;
    int32_t p1 = 0, p2 = 0;
};
class BoundRecorder final : public kestrola::acquisition_testing::RecordedWidgets<BoundRecord> {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t, int32_t, int32_t, const char*,
                      const void*) override {
        widgets.push_back({kind, text ? static_cast<const char*>(text) : "", node ? node->GetID() : 0, m_nBlock});
        m_nBlock = 0;
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double) override {
        if (code == VQWP_NEXT_LAYOUT) m_nBlock = static_cast<int32_t>(a);
        return 0;
    }

private:
    int32_t m_nBlock = 0;
};

// Each label of the page is followed by the widget of its own device node,
// in the grid of block +1035.
TEST_F(LinkamTest, EachSettingOfTheConfigurationPageIsBoundToItsOwnNode) {
    const auto key = static_cast<int32_t>(GetHash(kModule));
    const auto page = kestrola::acquisition_testing::BuildHook<BoundRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    std::vector<std::pair<std::string, int32_t>> bound;
    int32_t block = 0;
    std::string label;
    for (const auto& widget : page.widgets) {
        if (widget.block) {
            EXPECT_EQ(block, 0) << "one grid";
            block = widget.block - key;
        }
        if (widget.kind == VQW_KIND_LABEL) label = widget.text;
        if (widget.kind == VQW_KIND_COMBO || widget.kind == VQW_KIND_EDIT || widget.kind == VQW_KIND_CHECK) {
            bound.emplace_back(label, widget.node);
            EXPECT_EQ(widget.method, nullptr) << label << ": no command";
        }
    }
    EXPECT_EQ(block, 1035);
    const auto node = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"Port", node("Port")},
        {"Param", node("PortParam")},
        {"TimeOut (ms)", node("PortTimeOut")},
        {"Delay (ms)", node("ComDelay")},
        {"Min rate (\xB0""C/min)", node("MinSpeed")},
        {"Max rate (\xB0""C/min)", node("MaxSpeed")},
        {"Emulation", node("Emul")},
        {"Trace debug", node("TraceDebug")}};
    EXPECT_EQ(bound, expected);
}

// The operation events of the choosers as an observer sees them; the answer
// word of the folder chooser's event 40 is set to `folderAnswer`.
struct ChooserEvents {
    static int32_t Observe(void* object, int32_t event, int32_t value, void* p1, void* p2, void*, void*,
                           CVQStatus*) {
        auto& self = *static_cast<ChooserEvents*>(object);
        std::string line = std::to_string(event) + " " + std::to_string(value);
        if (event == 27 && p1)  // the dialog opens in the folder of the script chosen before
            line += " " + *static_cast<std::string*>(p1);
        if (event == 28 && p1) line += " " + std::to_string(*static_cast<int32_t*>(p1));
        if ((event == 28 || event == 40) && p2)
            line += " " + kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(p2));
        if (event == 40 && p1) *static_cast<int32_t*>(p1) = self.folderAnswer;
        if (event == 28 && p1 && self.scriptAnswer) *static_cast<int32_t*>(p1) = *self.scriptAnswer;
        self.seen.push_back(line);
        return 0;
    }
    std::vector<std::string> seen;
    int32_t folderAnswer = 1;
    std::optional<int32_t> scriptAnswer;  // the result word turned to this
};

// "LinkamScript" takes the chosen file between the events 27 and 28 of code
// 70 (the first with the dialog, which opens in the current script's folder,
// the second with the result and the path); "SavePath" takes the chosen
// folder after the events 38 and 40 of code 65 while the answer word stays 1.
// Cancel, and an observer that turns the answer word to 0, change nothing.
TEST_F(LinkamTest, TheScriptAndDataFolderChoosersStoreOnlyAConfirmedChoice) {
    ChooserEvents events;
    ASSERT_EQ(VQRegisterEventObserver(&w.Root(), &ChooserEvents::Observe, &events, w.Ctx()), 0);
    const auto panel = BuildHook(*w.world, w.Ctx(), "AcqTab", 0);
    auto button = [&](const char* tip) {
        for (const auto& widget : panel.widgets)
            if (widget.kind == VQW_KIND_IMAGE && widget.tip == tip) return &widget;
        return static_cast<const kestrola::acquisition_testing::CommandRecorder::Widget*>(nullptr);
    };
    const auto* script = button("Load Linkam script");
    const auto* folder = button("Set data path");
    ASSERT_NE(script, nullptr);
    ASSERT_NE(folder, nullptr);
    const std::u16string old = u"/old/ramps.vbs", chosen = u"/scripts/ramps.vbs";
    Params()["LinkamScript"] = old.c_str();
    Params()["SavePath"] = u"/old/data";

    ASSERT_TRUE(w.AnswerDialog(kModule, ScriptedDialog::file, u""));
    Press(script, w.Ctx());
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Params()["LinkamScript"].GetWString().c_str()), "/old/ramps.vbs");
    ASSERT_TRUE(w.AnswerDialog(kModule, ScriptedDialog::file, chosen));
    Press(script, w.Ctx());
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Params()["LinkamScript"].GetWString().c_str()), "/scripts/ramps.vbs");
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{"27 70 /old/", "28 70 2", "27 70 /old/", "28 70 1 /scripts/ramps.vbs"}));
    events.seen.clear();
    Press(script, w.Ctx());
    EXPECT_EQ(events.seen.front(), "27 70 /scripts/") << "the folder of the script chosen last";
    events.scriptAnswer = 2;
    ASSERT_TRUE(w.AnswerDialog(kModule, ScriptedDialog::file, u"/other/ramps.vbs"));
    Press(script, w.Ctx());
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Params()["LinkamScript"].GetWString().c_str()), "/scripts/ramps.vbs")
        << "the observer turned the result away from OK";

    events.seen.clear();
    ASSERT_TRUE(w.AnswerDialog(kModule, ScriptedDialog::folder, u""));
    Press(folder, w.Ctx());
    ASSERT_TRUE(w.AnswerDialog(kModule, ScriptedDialog::folder, u"/data/new"));
    events.folderAnswer = 0;
    Press(folder, w.Ctx());
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Params()["SavePath"].GetWString().c_str()), "/old/data");
    events.folderAnswer = 1;
    Press(folder, w.Ctx());
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Params()["SavePath"].GetWString().c_str()), "/data/new");
    EXPECT_EQ(events.seen, (std::vector<std::string>{"38 65", "38 65", "40 65 /data/new", "38 65",
                                                     "40 65 /data/new"}));
    w.AnswerDialog(kModule, ScriptedDialog::file, std::nullopt);
    w.AnswerDialog(kModule, ScriptedDialog::folder, std::nullopt);
}

}  // namespace

namespace {

// The panel as declared: each widget with its kind, text or image, flag
// word, first value, tip, and the size and style given to it.
struct Declared {
    int32_t kind;
    std::string text;
    uint32_t flags;
    int32_t a;
    std::string tip;
    int32_t size = -1, style = -1;
    int64_t block = -1;  // the layout word set just before it, -1 when none
    int32_t b = 0;
    bool bound = false, method = false;  // a command bound; with a method
    int32_t p1 = 0, p2 = 0, key = 0;
};

class PanelRecorder final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t a, int32_t b,
                      const char* image, const void* tip) override {
        std::string name = text ? static_cast<const char*>(text) : "";
        if (name.empty() && image) name = image;
        widgets.push_back({kind, name, flags, a, tip ? static_cast<const char*>(tip) : ""});
        widgets.back().block = std::exchange(nextBlock, -1);
        widgets.back().b = b;
        return 0;
    }
    int32_t SetCommand(void*, VQCommandProc method, int32_t p1, int32_t p2, int32_t key) override {
        if (widgets.empty()) return 0;
        Declared& last = widgets.back();
        last.bound = true;
        last.method = method != nullptr;
        last.p1 = p1, last.p2 = p2, last.key = key;
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double) override {
        if (code == VQWP_NEXT_LAYOUT) nextBlock = static_cast<int64_t>(a);
        if (widgets.empty()) return 0;
        if (code == VQWP_SIZE) widgets.back().size = static_cast<int32_t>(a);
        if (code == VQWP_COLOURS) widgets.back().style = static_cast<int32_t>(a);
        return 0;
    }
    // The widget of `kind` that follows the first one with `text`, `skip` on.
    const Declared* After(const std::string& text, int32_t kind, size_t skip = 0) const {
        size_t i = 0;
        while (i < widgets.size() && widgets[i].text != text) ++i;
        for (++i; i < widgets.size(); ++i)
            if (widgets[i].kind == kind && skip-- == 0) return &widgets[i];
        return nullptr;
    }
    size_t Count(int32_t kind, const std::string& text) const {
        size_t n = 0;
        for (const Declared& w : widgets) n += w.kind == kind && w.text == text;
        return n;
    }
    std::vector<Declared> widgets;
    int64_t nextBlock = -1;
};

class LinkamPanel : public LinkamTest {
protected:
    LinkamPanel() {
        script = w.folder / "LinkamScript.vbs";
        std::ofstream(script) << "' ramps";
        Params()["LinkamScript"] = kestrola::os::utf8ToUtf16(script.string()).c_str();
    }
    PanelRecorder Build() { return BuildHook<PanelRecorder>(*w.world, w.Ctx(), "AcqTab", 0); }
    // The row numbers of the ramp table.
    std::vector<std::string> Rows(const PanelRecorder& panel) {
        std::vector<std::string> rows;
        for (const Declared& d : panel.widgets)
            if (d.kind == VQW_KIND_LINK) rows.push_back(d.text);
        return rows;
    }
    std::filesystem::path script;
};

// The ramp table shows "RampSize" rows within 1 to 16 and leaves the stored
// count alone; a missing count starts at one row.
TEST_F(LinkamPanel, TheRampTableShowsOneToSixteenRowsAndKeepsTheStoredCount) {
    const struct {
        int32_t stored;  // -1: no node
        size_t rows;
    } cases[] = {{-1, 1}, {0, 1}, {3, 3}, {40, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Params()["RampSize"].Remove(1);
        ASSERT_FALSE(c.stored < 0 && Params()["RampSize"].Exists());
        if (c.stored >= 0) Params()["RampSize"] = c.stored;
        const PanelRecorder panel = Build();
        const std::vector<std::string> rows = Rows(panel);
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.back(), std::to_string(c.rows));
        EXPECT_EQ(static_cast<int32_t>(Params()["RampSize"]), c.stored >= 0 ? c.stored : 1);
        EXPECT_EQ(panel.Count(VQW_KIND_BUTTON, "Remove"), c.rows);
        EXPECT_EQ(panel.Count(VQW_KIND_BUTTON, "Insert"), c.rows);
    }
}

// A row's cells are disabled until its box is ticked; the temperatures
// outside the stage's limits are marked, and their tip names the limits.
TEST_F(LinkamPanel, ARampRowIsDisabledUntilActiveAndMarksTemperaturesOutsideTheLimits) {
    Params()["RampSize"] = 2;
    Params()["RampActive"][1] = 1;
    Params()["RampFrom"][1] = 150.0;  // above MaxTemp 100
    Params()["RampTo"][1] = -100.0;   // the limit itself
    const PanelRecorder panel = Build();
    for (size_t row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const uint32_t word = row == 0 ? 0x8000100u : 0x8000000u;
        for (size_t cell = 0; cell < 5; ++cell) {
            const Declared* edit = panel.After(std::to_string(row + 1), VQW_KIND_EDIT, cell);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->flags, word) << cell;
            EXPECT_EQ(edit->a, 5) << "a real";
            EXPECT_EQ(edit->size, 4);
            if (cell < 2) {
                EXPECT_EQ(edit->tip, "Temperature range (-100 to 100 \xB0""C)");
                EXPECT_EQ(edit->style, row == 1 && cell == 0 ? 255 : 0) << cell;
            }
        }
        const Declared* box = panel.After(std::to_string(row + 1), VQW_KIND_CHECK);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->a, 1);
    }
}

// "TemperatureUnit" picks rates or durations: bit 0 disables the rate edits
// and enables the time edits; the ramp table's column says "Rate" for 0,
// "Time" for 1 and neither for other values. A rate outside the stage's
// rates is marked.
TEST_F(LinkamPanel, TheUnitChoosesRatesOrTimesAndARateOutsideTheLimitsIsMarked) {
    Params()["HeatingSpeed"] = 25;  // MaxSpeed 20
    Params()["CoolingSpeed"] = 10;
    const struct {
        int32_t unit;
        uint32_t speed, time;
        const char* column;  // null: neither
    } cases[] = {{0, 0x8000000, 0x8000100, "Rate"}, {1, 0x8000100, 0x8000000, "Time"},
                 {2, 0x8000000, 0x8000100, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        Params()["TemperatureUnit"] = c.unit;
        const PanelRecorder panel = Build();
        for (size_t i = 0; i < 2; ++i) {
            const Declared* speed = panel.After("Rate (\xB0""C/min)", VQW_KIND_EDIT, i);
            const Declared* time = panel.After("Time (s)", VQW_KIND_EDIT, i);
            ASSERT_NE(speed, nullptr);
            ASSERT_NE(time, nullptr);
            EXPECT_EQ(speed->flags, c.speed);
            EXPECT_EQ(speed->a, 4) << "an integer";
            EXPECT_EQ(speed->size, 5);
            EXPECT_EQ(speed->style, i == 0 ? 255 : 0);
            EXPECT_EQ(time->flags, c.time);
            EXPECT_EQ(time->size, 5);
        }
        EXPECT_EQ(panel.Count(VQW_KIND_SMALL_LABEL, "Rate"), c.column && std::string(c.column) == "Rate" ? 1u : 0u);
        EXPECT_EQ(panel.Count(VQW_KIND_SMALL_LABEL, "Time"), c.column && std::string(c.column) == "Time" ? 1u : 0u);
    }
}

// "HideSearchScript" hides the script row; without its file the ramp frame
// holds only the "Run Script" header and the hint.
TEST_F(LinkamPanel, TheScriptRowAndTheRampTableFollowTheScript) {
    PanelRecorder panel = Build();
    EXPECT_EQ(panel.Count(VQW_KIND_LABEL, "Linkam script"), 1u);
    EXPECT_EQ(panel.Count(VQW_KIND_LABEL, "Data Path"), 1u);
    EXPECT_EQ(panel.Count(VQW_KIND_LABEL, "Set linkam script path first"), 0u);
    Params()["HideSearchScript"] = 1;
    std::filesystem::remove(script);
    panel = Build();
    EXPECT_EQ(panel.Count(VQW_KIND_LABEL, "Linkam script"), 0u);
    EXPECT_EQ(panel.Count(VQW_KIND_IMAGE, "OPEN_FILE"), 1u) << "the data folder's chooser stays";
    EXPECT_EQ(panel.Count(VQW_KIND_LABEL, "Data Path"), 1u);
    EXPECT_EQ(panel.Count(VQW_KIND_LABEL, "Set linkam script path first"), 1u);
    EXPECT_TRUE(Rows(panel).empty());
    EXPECT_EQ(panel.Count(VQW_KIND_CHECK, "Spectrum acq"), 0u);
    EXPECT_EQ(panel.Count(VQW_KIND_IMAGE, "Run"), 2u) << "the target's and the script's";
}

// The body of the "Linkam" frame row by row: each grid with its block (the
// module key plus its number) and column count, each widget with its kind,
// text or image, flag word and first value; rates in degrees per minute, so
// the time edits are the disabled ones.
TEST_F(LinkamPanel, TheLinkamFrameDeclaresItsRowsInOrder) {
    Params()["TemperatureUnit"] = 0;
    const PanelRecorder panel = Build();
    const auto first = std::find_if(panel.widgets.begin(), panel.widgets.end(),
                                    [](const Declared& d) { return d.text == "Current temperature: "; });
    ASSERT_GE(first - panel.widgets.begin(), 2);
    const int64_t key = static_cast<int64_t>(static_cast<int32_t>(GetHash("VQLinkam")));
    struct Row {
        int32_t kind;
        const char* text;  // nullptr: any
        uint32_t flags;
        int32_t a;
        int64_t block;  // relative to the module key, -1: none
    };
    constexpr uint32_t F = 0x8000000, H = 0x200000;
    const int32_t G = VQW_KIND_GRID, O = VQW_KIND_OPEN_GROUP, C = VQW_KIND_CLOSE_GROUP,
                  L = VQW_KIND_LABEL, E = VQW_KIND_EDIT, T = VQW_KIND_SMALL_LABEL,
                  S = VQW_KIND_SEPARATOR, R = VQW_KIND_RADIO;
    const Row rows[] = {
        {G, "", 0, 2, 873}, {O, "", 0, 0, -1}, {L, "Current temperature: ", 0, 0, -1},
        {L, nullptr, 0, 0, -1}, {C, "", 0, 0, -1},
        {G, "", 0, 4, 879}, {O, "", 0, 0, -1}, {L, "Temp. (\xB0" "C)", H, 0, -1}, {E, "", F, 0, -1},
        {VQW_KIND_IMAGE, "Run", 0, 0, -1}, {VQW_KIND_BUTTON, "Free", 0, 0, -1}, {C, "", 0, 0, -1},
        {S, "", 1, 0, -1},
        {G, "", 0, 3, 887}, {O, "", 0, 0, -1}, {L, "", 0, 0, -1}, {T, "Min", 0, 0, -1},
        {T, "Max", 0, 0, -1}, {L, "Limits (\xB0" "C)", H, 0, -1}, {E, "", F, 0, -1},
        {E, "", F, 0, -1}, {C, "", 0, 0, -1}, {S, "", 1, 0, -1},
        {G, "", 0, 4, 898}, {O, "", 0, 0, -1}, {L, "", 0, 0, -1}, {T, "Heating", 0, 0, -1},
        {T, "Cooling", 0, 0, -1}, {L, "", 0, 0, -1}, {L, "Rate (\xB0" "C/min)", 0, 0, -1},
        {E, "", F, 4, -1}, {E, "", F, 4, -1}, {R, "", 0, -1, -1}, {L, "Time (s)", 0, 0, -1},
        {E, "", F | 0x100, 0, -1}, {E, "", F | 0x100, 0, -1}, {R, "", 0, -1, -1},
        {C, "", 0, 0, -1}, {S, "", 1, 0, -1},
        {G, "", 0, 2, 914}, {O, "", 0, 0, -1}, {L, "Stabilization Time (s)", 0, 0, -1},
        {E, "", F, 0, -1}, {C, "", 0, 0, -1}, {S, "", 1, 0, -1},
        {G, "", 0, 2, 922}, {O, "", 0, 0, -1}, {L, "Always hold temperature", 0, 0, -1},
        {VQW_KIND_CHECK, "", 0, 1, -1}, {C, "", 0, 0, -1}, {S, "", 1, 0, -1},
        {G, "", 0, 3, 929}, {O, "", 0, 0, -1}, {L, "LNP Pump", 0, 0, -1}, {R, "Auto", 0, -1, -1},
        {R, "Maximum", 0, -1, -1}, {C, "", 0, 0, -1},
        {S, "", 1, 0, -1}, {G, "", 0, 2, 939}, {O, "", 0, 0, -1}, {L, "Linkam script", 0, 0, -1},
        {L, "", 0, 0, -1}, {C, "", 0, 0, -1}, {G, "", 0, 2, 944}, {O, "", 0, 0, -1},
        {E, "", F | 1, 8, -1}, {VQW_KIND_IMAGE, "OPEN_FILE", 0, 0, -1}, {C, "", 0, 0, -1},
        {S, "", 1, 0, -1}, {G, "", 0, 2, 951}, {O, "", 0, 0, -1}, {L, "Data Path", 0, 0, -1},
        {L, "", 0, 0, -1}, {C, "", 0, 0, -1}, {G, "", 0, 2, 956}, {O, "", 0, 0, -1},
        {E, "", F | 1, 8, -1}, {VQW_KIND_IMAGE, "OPEN_FILE", 0, 0, -1}, {C, "", 0, 0, -1},
        {C, "", 0, 0, -1},  // the body
    };
    auto at = first - 2;
    for (const Row& row : rows) {
        const size_t n = static_cast<size_t>(&row - rows);
        SCOPED_TRACE(::testing::Message() << "declaration " << n);
        ASSERT_NE(at, panel.widgets.end());
        EXPECT_EQ(at->kind, row.kind);
        if (row.text) {
            EXPECT_EQ(at->text, row.text);
        }
        EXPECT_EQ(at->flags, row.flags);
        EXPECT_EQ(at->a, row.a);
        EXPECT_EQ(at->block, row.block < 0 ? -1
                                          : int64_t{static_cast<int32_t>(static_cast<uint32_t>(key) +
                                                                         static_cast<uint32_t>(row.block))});
        ++at;
    }
    ASSERT_NE(at, panel.widgets.end());
    EXPECT_EQ(at->kind, VQW_KIND_FRAME) << "the ramp frame follows";
    EXPECT_EQ(at->text, "Temperature ramps");
}

// What the panel's controls run: each button and image button its command
// (operation, argument and the key of its command text), each radio its
// value, the pump's radios also their command; the ramp rows' buttons carry
// their row, the frames their stored fold state.
TEST_F(LinkamPanel, EachControlRunsItsCommandWithItsKey) {
    Params()["RampSize"] = 2;
    w.Data()["Widgets"]["VQLinkam"]["LinkamGUI"] = 0x7;  // folded bits clear, others kept out
    w.Data()["Widgets"]["VQLinkam"]["LinkamRamps"] = 0x10400 | 0x3;
    const PanelRecorder panel = Build();
    const uint32_t module = GetHash("VQLinkam");
    const auto keyOf = [&](const char* command) { return static_cast<int32_t>(GetHash(command) + module); };
    const struct {
        int32_t kind;
        const char* text;  // the text, or the image, or the tip where several share an image
        int32_t p1, p2, b;
        const char* command;
    } controls[] = {
        {VQW_KIND_IMAGE, "Change temperature", 0, 0, 0, "&CVQStage::Oper,GetParam_(VQI_SET_TEMP),GetParam_()"},
        {VQW_KIND_BUTTON, "Free", 1, 0, 0, "&CVQStage::Oper,GetParam_(VQI_FREE_TEMP),GetParam_()"},
        {VQW_KIND_RADIO, "Auto", 2, 0, 0, "&CVQStage::Oper,GetParam_(VQI_PUMP_AUTO),GetParam_()"},
        {VQW_KIND_RADIO, "Maximum", 3, 0, 1, "&CVQStage::Oper,GetParam_(VQI_PUMP_MAX),GetParam_()"},
        {VQW_KIND_IMAGE, "Load Linkam script", 4, 0, 0,
         "&CVQStage::Oper,GetParam_(VQI_LOAD_LINKAM_SCRIPT),GetParam_()"},
        {VQW_KIND_IMAGE, "Set data path", 8, 0, 0, "&CVQStage::Oper,GetParam_(VQI_LOAD_SAVE_PATH),GetParam_()"},
        {VQW_KIND_IMAGE, "Run Script", 7, 0, 0, "&CVQStage::Oper,GetParam_(VQI_START_SCRIPT),GetParam_()"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.text);
        const auto found = std::find_if(panel.widgets.begin(), panel.widgets.end(), [&](const Declared& d) {
            return d.kind == c.kind && (d.text == c.text || d.tip == c.text);
        });
        ASSERT_NE(found, panel.widgets.end());
        EXPECT_TRUE(found->bound && found->method);
        EXPECT_EQ(found->p1, c.p1);
        EXPECT_EQ(found->p2, c.p2);
        EXPECT_EQ(found->key, keyOf(c.command));
        if (c.kind == VQW_KIND_RADIO) {
            EXPECT_EQ(found->b, c.b);
        }
    }
    const auto* run = panel.After("Temperature ramps", VQW_KIND_IMAGE);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->flags, 0x80040u);
    // The unit's radios store 0 and 1 and only edit their node.
    std::vector<int32_t> units;
    for (const Declared& d : panel.widgets)
        if (d.kind == VQW_KIND_RADIO && d.text.empty()) {
            units.push_back(d.b);
            EXPECT_FALSE(d.method);
            EXPECT_EQ(d.key, static_cast<int32_t>(module));
        }
    EXPECT_EQ(units, (std::vector<int32_t>{0, 1}));
    for (int32_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const Declared* remove = panel.After(std::to_string(r + 1), VQW_KIND_BUTTON, 0);
        const Declared* insert = panel.After(std::to_string(r + 1), VQW_KIND_BUTTON, 1);
        ASSERT_TRUE(remove && insert);
        EXPECT_EQ(remove->text, "Remove");
        EXPECT_EQ(insert->text, "Insert");
        EXPECT_EQ(std::pair(remove->p1, remove->p2), std::pair(5, r));
        EXPECT_EQ(std::pair(insert->p1, insert->p2), std::pair(6, r));
        EXPECT_EQ(remove->key, keyOf("&CVQStage::Oper,GetParam_(VQI_REMOVE),GetParam_(i)"));
        EXPECT_EQ(insert->key, keyOf("&CVQStage::Oper,GetParam_(VQI_INSERT),GetParam_(i)"));
    }
    std::vector<uint32_t> frames;
    for (const Declared& d : panel.widgets)
        if (d.kind == VQW_KIND_FRAME) frames.push_back(d.flags);
    EXPECT_EQ(frames, (std::vector<uint32_t>{0x108000, 0x118400}));
}

// While the link has fallen back to emulation the body begins with "Retry
// connection"; once pressed, the next pass no longer declares it.
TEST_F(LinkamPanel, TheRetryRowShowsOnlyWhileTheLinkIsInItsFallback) {
    auto retries = [&] { return BuildHook(*w.world, w.Ctx(), "AcqTab", 0); };
    EXPECT_EQ(retries().Find(VQW_KIND_BUTTON, "Retry connection"), nullptr);
    stage.setSilent(true);
    EXPECT_LT(w.Move("Temperature", 60.0), 0);
    const PanelRecorder panel = Build();
    const auto first = std::find_if(panel.widgets.begin(), panel.widgets.end(),
                                    [](const Declared& d) { return d.text == "Current temperature: "; });
    ASSERT_NE(first, panel.widgets.end());
    const auto retry = std::find_if(panel.widgets.begin(), first,
                                    [](const Declared& d) { return d.kind == VQW_KIND_BUTTON; });
    ASSERT_NE(retry, first) << "before the temperature row";
    EXPECT_EQ(retry->text, "Retry connection");
    const auto built = retries();
    const auto* button = built.Find(VQW_KIND_BUTTON, "Retry connection");
    ASSERT_NE(button, nullptr);
    Press(button, w.Ctx());
    EXPECT_EQ(retries().Find(VQW_KIND_BUTTON, "Retry connection"), nullptr);
}

}  // namespace
