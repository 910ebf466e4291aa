// VQPI staged in the assembled program against a piezo controller persona
// on a pseudo-terminal; its pauses run on the test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/pi/pi_persona.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"

using kestrola::acquisition_testing::StageWorld;
using kestrola::hw::testing::PiPersona;

namespace {

class PiTest : public ::testing::Test {
protected:
    explicit PiTest(PiPersona::Kind kind = PiPersona::Kind::gcs, const char* model = "E-725")
        : w("pi"), pi(kind, model) {
        pi.mapToPort(3);
        Device()["Port"] = 2;
        Device()["Type"] = kind == PiPersona::Kind::gcs ? 0 : 1;
        Device()["Axes"] = 3;
        Device()["RangeX"] = 200.0;
        Device()["RangeY"] = 200.0;
        Device()["RangeZ"] = 200.0;
        w.Load("VQPI");
    }
    CVQVar Device() { return w.Device("VQPI"); }
    void Open() {
        w.Read("X");
        pi.clearCommands();
    }
    int32_t Kesto(int32_t mode, double step = 0.5, int32_t count = 99, double delay = 0.01) {
        CVQParList list("Mode", CVQPar(mode), "Step", CVQPar(step), "Delay", CVQPar(delay), "Count",
                        CVQPar(count));
        return w.Call("VQPI", "KESTO", &list);
    }
    size_t Starting(const std::string& prefix) {
        size_t n = 0;
        for (const std::string& c : pi.commands()) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    StageWorld w;
    PiPersona pi;
};

class PiE714Test : public PiTest {
protected:
    PiE714Test() : PiTest(PiPersona::Kind::e714) {}
};

TEST_F(PiTest, RegistrationKeepsTheAbsentBitAndSetsTheDefaults) {
    const CVQVar x = w.Record("X", "VQPI");
    EXPECT_EQ(static_cast<int32_t>(x["Mode"]), 0x15048000);
    EXPECT_DOUBLE_EQ(x["Af"].Get(0.0), 0.001);
    EXPECT_EQ(static_cast<int32_t>(x["SuppMode"]), 8);
    EXPECT_EQ(w.Config()["Hardware"]["Selectors"]["Z"].Get(0), static_cast<int32_t>(GetHash("StageZ")));
}

// A restart keeps only the absent bit (and bit 16) of a stored motor mode;
// a KESTO wish preset on the device keeps a stored SuppMode and adds 8.
TEST(PiRegistration, ARestartKeepsTheAbsentBitAndTheStoredKestoWish) {
    StageWorld w("pi-restart");
    w.Record("X", "VQPI")["Mode"] = 0x7;
    w.Record("Y", "VQPI")["Mode"] = 0x10002;
    w.Record("X", "VQPI")["SuppMode"] = 4;
    w.Device("VQPI")["Mode"] = 1;
    w.Load("VQPI");
    EXPECT_EQ(static_cast<int32_t>(w.Record("X", "VQPI")["Mode"]), 0x15048001);
    EXPECT_EQ(static_cast<int32_t>(w.Record("Y", "VQPI")["Mode"]), 0x15058000);
    EXPECT_EQ(static_cast<int32_t>(w.Record("Z", "VQPI")["Mode"]), 0x15048000);
    EXPECT_EQ(static_cast<int32_t>(w.Record("X", "VQPI")["SuppMode"]), 12);
    EXPECT_STREQ(w.Record("Z", "VQPI")["Unit"].GetString().c_str(), "\xB5m");
}

TEST_F(PiTest, AGcsControllerAnsweringAt57600IsFoundAtTheSecondAttempt) {
    pi.setAnswerBaud(57600);
    w.Read("X");
    const std::vector<std::string> sent = pi.commands();
    EXPECT_EQ(StageWorld::Count(sent, "ERR?") >= 2, true);
    EXPECT_EQ(sent[0], "ERR?");
    EXPECT_EQ(sent[1], "ERR?") << "the first setting got no answer";
    EXPECT_EQ(StageWorld::Count(sent, "*IDN?"), 1u);
    EXPECT_EQ(static_cast<int32_t>(Device()["Type"]), 2) << "identified as an E-725";
    EXPECT_EQ(StageWorld::Count(sent, "SVO 1 1"), 1u);
    EXPECT_TRUE(w.Errors().empty());
}

// Each setting's "ERR?" waits for its first reply character 1000 ms and one
// more read of 700 ms begun within them: about 1.4 s a setting.
TEST_F(PiTest, ASilentControllerIsTriedAtFiveSettings) {
    pi.setSilent(true);
    const auto before = w.clock.elapsed();
    w.Read("X");
    const auto searched = (w.clock.elapsed() - before).count();
    EXPECT_GE(searched, 5 * 1000) << "a reply character is waited for 1000 ms";
    EXPECT_LE(searched, 5 * 1700);
    EXPECT_EQ(StageWorld::Count(pi.commands(), "ERR?"), 5u);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("PI Controller does not respond ID=1"), std::string::npos);
    EXPECT_LT(w.Move("X", 10.0), 0);
    EXPECT_EQ(w.Errors().size(), 1u) << "no second search until Initialise stage";
    EXPECT_GE((w.clock.elapsed() - before).count(), 5 * 700);
}

// A port that cannot be opened ends the search at once with its own report:
// a port that is not there, one below COM1, and an index at the top of the
// integers, which names no port.
TEST(PiPort, APortThatCannotBeOpenedIsReportedOnceAndNotSearchedFurther) {
    for (const int32_t index : {5, -1, INT32_MAX}) {
        SCOPED_TRACE(index);
        StageWorld w("pi-port");
        PiPersona pi(PiPersona::Kind::gcs);
        pi.mapToPort(3);
        w.Device("VQPI")["Port"] = index;
        w.Device("VQPI")["Axes"] = 3;
        w.Load("VQPI");
        w.Read("X");
        const std::vector<std::string> errors = w.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("PI Can not open communication ID=1"), std::string::npos) << errors[0];
        EXPECT_LT(w.Move("X", 10.0), 0);
        EXPECT_EQ(w.Errors().size(), 1u) << "no second search until Initialise stage";
        EXPECT_TRUE(pi.commands().empty()) << "the controller on COM3 heard nothing";
    }
}

// "Initialise stage" closes the link and initialises the controller again:
// a controller found silent is searched for anew (moves do not search
// again on their own), and one that answers is identified afresh.
TEST_F(PiTest, InitialiseStageClosesTheLinkAndInitialisesAgain) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::Press;
    const auto key = static_cast<int32_t>(GetHash("VQPI"));
    const auto initialise = [&] {
        const auto panel = BuildHook(*w.world, w.Ctx(), "ConfigTree", key);
        const auto* button = panel.Find(VQW_KIND_IMAGE, "Init");
        return button ? Press(button, w.Ctx()) : -1;
    };
    // The servo switched on: what every initialisation of a GCS controller sends.
    const auto initialised = [&] { return StageWorld::Count(pi.commands(), "SVO 1 1"); };
    pi.setSilent(true);
    w.Read("X");
    ASSERT_EQ(w.Errors().size(), 1u);
    pi.setSilent(false);
    pi.clearCommands();
    EXPECT_LT(w.Move("X", 10.0), 0);
    EXPECT_TRUE(pi.commands().empty()) << "a failed link is not searched by a move";
    EXPECT_EQ(initialise(), 0);
    EXPECT_EQ(StageWorld::Count(pi.commands(), "*IDN?"), 1u);
    EXPECT_EQ(initialised(), 1u);
    EXPECT_EQ(w.Move("X", 10.0), 0);
    EXPECT_EQ(w.Errors().size(), 1u);
    // With the link open the button initialises the identified controller again.
    pi.clearCommands();
    EXPECT_EQ(initialise(), 0);
    EXPECT_EQ(initialised(), 1u);
    EXPECT_EQ(w.Move("X", 20.0), 0);
    EXPECT_EQ(w.Errors().size(), 1u);
}

TEST_F(PiTest, ATargetBeyondTheTravelIsReportedAndClamped) {
    Open();
    ASSERT_EQ(w.Move("X", 120.0), 0);
    EXPECT_EQ(StageWorld::Count(pi.commands(), "MOV 1 200.000"), 1u);
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors().back().find("120 is out of range +-100"), std::string::npos) << w.Errors().back();
    pi.clearCommands();
    ASSERT_EQ(w.Move("Y", 0.0), 0);
    EXPECT_TRUE(pi.waitForCommand("MOV 2 100.000")) << "0 is the middle of the travel";
}

// An inverted axis counts from the other end of its travel, both ways: a
// target of 25 µm is the controller's 75, and a reading of 75 publishes
// 25 µm again.
TEST_F(PiTest, AnInvertedAxisMovesFromTheOtherEndAndReadsBackInItsOwnCoordinates) {
    Device()["Inv"] = 1;  // X only
    Open();
    ASSERT_EQ(w.Move("X", 25.0), 0);
    EXPECT_EQ(StageWorld::Count(pi.commands(), "MOV 1 75.000"), 1u);
    EXPECT_NEAR(pi.position('1'), 75.0, 1e-9);
    EXPECT_EQ(w.Steps("X", "VQPI"), 25000);
    ASSERT_EQ(w.Move("Y", 25.0), 0);
    EXPECT_EQ(StageWorld::Count(pi.commands(), "MOV 2 125.000"), 1u) << "Y is not inverted";
    EXPECT_EQ(w.Steps("Y", "VQPI"), 25000);
}

// After a line played by the wave generator the next move of one axis is
// not waited for (the sequencer goes back to the line's start); a move of
// X and Y together is.
TEST_F(PiTest, AfterAWaveLineAMoveOfOneAxisIsNotWaitedForButOneOfBothIs) {
    Open();
    ASSERT_EQ(Kesto(0), 0);
    ASSERT_EQ(Kesto(4), 0);
    ASSERT_TRUE(pi.waitForCommand("WGO 1 1"));
    pi.clearCommands();
    ASSERT_EQ(w.Move("X", 10.0), 0);
    ASSERT_TRUE(pi.waitForCommand("MOV 1 110.000"));
    EXPECT_EQ(Starting("POS?"), 0u);
    ASSERT_EQ(Kesto(4), 0);
    ASSERT_TRUE(pi.waitForCommand("WGO 1 1"));
    pi.clearCommands();
    ASSERT_EQ(w.Move("X", 20.0, "Y", 5.0), 0);
    ASSERT_TRUE(pi.waitForCommand("POS? 1"));
    EXPECT_TRUE(pi.waitForCommand("POS? 2"));
    EXPECT_NEAR(pi.position('1'), 120.0, 1e-9);
}

// An axis that stops short of its target counts as arrived, and the
// position published is where it stands, not the target it was sent to.
TEST_F(PiTest, AnAxisThatStopsShortOfItsTargetPublishesWhereItStands) {
    Open();
    ASSERT_EQ(w.Move("X", 10.0), 0);
    EXPECT_EQ(w.Steps("X", "VQPI"), 10000);
    pi.setHold(true);
    ASSERT_EQ(w.Move("X", 30.0), 0);
    EXPECT_NEAR(pi.position('1'), 110.0, 1e-9);
    EXPECT_EQ(w.Steps("X", "VQPI"), 10000) << "not the target of 30 um";
}

// An axis at rest within 0.1 µm of its target publishes the target; one
// further off publishes its reading.
TEST_F(PiTest, AnAxisAtRestNearItsTargetPublishesTheTargetAndFartherOffItsReading) {
    Open();
    struct Case {
        double settle, target;
        int32_t published;
    } cases[] = {{0.04, 10.0, 10000}, {-0.08, 12.0, 12000}, {0.25, 20.0, 20250}, {-0.5, 30.0, 29500}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.settle);
        pi.setSettle(k.settle);
        ASSERT_EQ(w.Move("X", k.target), 0);
        EXPECT_EQ(w.Steps("X", "VQPI"), k.published);
    }
}

// A position answer without a number reads as the target: the axis counts
// as arrived at the first poll, wherever the controller holds it.
TEST_F(PiTest, APositionAnswerWithoutANumberCountsAsOnTarget) {
    Open();
    ASSERT_EQ(w.Move("X", 10.0), 0);
    pi.setHold(true);
    pi.setNumberless(true);
    pi.clearCommands();
    ASSERT_EQ(w.Move("X", 30.0), 0);
    EXPECT_EQ(Starting("POS? 1"), 1u);
    EXPECT_EQ(Starting("STP"), 0u);
    EXPECT_EQ(w.Steps("X", "VQPI"), 30000);
    EXPECT_NEAR(pi.position('1'), 110.0, 1e-9) << "the controller never moved";
}

TEST_F(PiTest, AStageThatNeverArrivesFailsTheMoveAtItsDeadline) {
    Open();
    pi.setHold(true);
    pi.setSilent(true);
    EXPECT_LT(w.Move("X", 10.0), 0);
    EXPECT_TRUE(pi.waitForCommand("STP 1"));
    EXPECT_NE(w.Errors().back().find("did not reach its target"), std::string::npos);
}

// The user's stop during a move ends the wait: every axis still moving is
// stopped with its own command and the move returns without an error.
class PiStopTest : public PiTest, public ::testing::WithParamInterface<PiPersona::Kind> {
protected:
    PiStopTest() : PiTest(GetParam()) {}
};

TEST_P(PiStopTest, TheStopWordStopsEveryAxisStillMoving) {
    const bool e714 = GetParam() == PiPersona::Kind::e714;
    Open();
    pi.setSilent(true);  // no position comes back: both axes stay pending
    int32_t result = -1;
    std::thread mover([&] { result = w.Move("X", 10.0, "Y", 5.0); });
    ASSERT_TRUE(pi.waitForCommand(e714 ? "2TS" : "POS? 2"));
    const auto before = w.clock.elapsed();
    std::thread stopper([&] { w.Root().MoveStage("X", 0.0, w.Ctx(), VQMS_STOP, nullptr, 0, 0, 0); });
    stopper.join();
    mover.join();
    EXPECT_EQ(result, 0) << "a stop is not a failure";
    // The controller reads the stops on its own thread: wait until it has.
    ASSERT_TRUE(pi.waitForCommand(e714 ? "1MR0" : "STP 1"));
    ASSERT_TRUE(pi.waitForCommand(e714 ? "2MR0" : "STP 2"));
    EXPECT_EQ(Starting(e714 ? "1MR0" : "STP 1"), 1u);
    EXPECT_EQ(Starting(e714 ? "2MR0" : "STP 2"), 1u);
    EXPECT_EQ(Starting(e714 ? "3MR0" : "STP 3"), 0u) << "Z was not moved";
    EXPECT_LT((w.clock.elapsed() - before).count(), 10000) << "ended by the stop, not the deadline";
    for (const std::string& error : w.Errors()) EXPECT_EQ(error.find("did not reach"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PiStopTest, ::testing::Values(PiPersona::Kind::gcs, PiPersona::Kind::e714));

// Any motor other than X and Y addresses the third letter, which is the
// first channel of a one-axis controller.
TEST_F(PiTest, AOneAxisControllerMovesZOnItsFirstChannel) {
    Device()["Axes"] = 1;
    Open();
    ASSERT_EQ(w.Move("Z", 10.0), 0);
    EXPECT_EQ(StageWorld::Count(pi.commands(), "MOV 1 110.000"), 1u);
    EXPECT_EQ(w.Steps("Z", "VQPI"), 10000);
}

TEST_F(PiTest, AnE725LineRunTwiceWritesTheWaveTableOnce) {
    Open();
    ASSERT_EQ(Kesto(0), 0);
    ASSERT_EQ(Kesto(4), 0);
    ASSERT_TRUE(pi.waitForCommand("WGO 1 1"));
    EXPECT_EQ(Starting("WAV 1 X RAMP"), 1u);
    EXPECT_EQ(StageWorld::Count(pi.commands(), "WGO 1 1"), 1u);
    pi.clearCommands();
    ASSERT_EQ(Kesto(0), 0);  // the same preparation again sends nothing
    ASSERT_EQ(Kesto(4), 0);
    ASSERT_TRUE(pi.waitForCommand("WGO 1 1"));
    EXPECT_EQ(pi.commands(), std::vector<std::string>{"WGO 1 1"});
}

// An E-725 line of 100 points of 10 ms: the wave generator steps every 125
// cycles of 40 µs, the ramp starts at point 11 with trigger pulses on every
// second point from 13, and the run waits the whole ramp on the test clock.
TEST_F(PiTest, AnE725LineIsARampWithTriggerPointsTimedInServoCycles) {
    Open();
    ASSERT_EQ(Kesto(0), 0);
    ASSERT_TRUE(pi.waitForCommand("WSL 1 1"));
    const std::vector<std::string> prepared = pi.commands();
    const std::vector<std::string> tail = {"CTO 1 2 1", "WTR 0 125 1", "WSL 1 1"};
    ASSERT_GE(prepared.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(prepared.end() - 3, prepared.end()), tail);
    EXPECT_EQ(Starting("CTO 1 3 4"), 1u);
    EXPECT_EQ(Starting("SPA 1 0x0E000900 100"), 1u);
    pi.clearCommands();
    const auto before = w.clock.elapsed();
    ASSERT_EQ(Kesto(4), 0);
    // 1 + 1000 x 40 µs x 125 x (11 + 200 + 4 + 3) ms
    EXPECT_GE((w.clock.elapsed() - before).count(), 1091);
    ASSERT_TRUE(pi.waitForCommand("WGO 1 1"));
    std::vector<std::string> line = {"WAV 1 X RAMP 218 49.500 100.500 207 11 1 202", "TWC",
                                     "TWS 1 1 1"};
    for (int32_t p = 13; p <= 213; p += 8)
        line.push_back("TWS 1 " + std::to_string(p) + " 1 1 " + std::to_string(p + 2) + " 1 1 " +
                       std::to_string(p + 4) + " 1 1 " + std::to_string(p + 6) + " 1");
    line.push_back("WGO 1 1");
    EXPECT_EQ(pi.commands(), line);
}

class PiE517Test : public PiTest {
protected:
    PiE517Test() : PiTest(PiPersona::Kind::gcs, "E-517") {}
};

// The E-517 has no wave table segments: each line is a linear lead-in to the
// start and then a ramp, both run on their own, with the table rate in
// controller cycles and no trigger output set.
TEST_F(PiE517Test, ALineIsALeadInAndARampRunEveryTime) {
    Open();
    ASSERT_EQ(Kesto(0), 0);  // Count 99: 100 points of 0.5 µm, 10 ms each
    ASSERT_TRUE(pi.waitForCommand("WTR 1 250 0")) << "10 ms in 40 µs cycles";
    const std::vector<std::string> prepared = pi.commands();
    EXPECT_EQ(StageWorld::Count(prepared, "WTR 1 250 0"), 1u) << "10 ms in 40 µs cycles";
    EXPECT_EQ(Starting("WSL"), 0u);
    EXPECT_EQ(Starting("CTO 1 2"), 0u);
    const std::vector<std::string> line = {"WAV 1 X LIN 1 0 100.500 1 0 0", "WGO 1 9",
                                           "WAV 1 X RAMP 108 49.500 100.500 108 0 1 101", "WGO 1 9"};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        pi.clearCommands();
        const auto before = w.clock.elapsed();
        ASSERT_EQ(Kesto(4), 0);
        // The persona reads the line on its own thread.
        ASSERT_TRUE(pi.waitForCommands(line.size()));
        EXPECT_EQ(pi.commands(), line);
        // The lead-in (51 ms) and the ramp's run time (1071 ms) on the clock.
        EXPECT_GE((w.clock.elapsed() - before).count(), 51 + 1071);
        if (run == 0) {
            ASSERT_EQ(Kesto(0), 0);
        }
    }
}

// A line of more points than the controller's commands can number is
// refused with nothing sent; a long one that can be numbered waits its run
// time, held at the longest wait a millisecond count holds.
TEST_F(PiE517Test, ALineBeyondWhatItsCommandsCanNumberIsRefused) {
    Open();
    for (const int32_t count : {INT32_MAX - 10, INT32_MAX / 2}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(Kesto(0, 0.5, count), E_FAIL);
    }
    EXPECT_TRUE(pi.commands().empty());
    ASSERT_EQ(Kesto(0, 0.5, 1000000, 5.0), 0);  // a million points of 5 s
    const auto before = w.clock.elapsed();
    ASSERT_EQ(Kesto(4), 0);
    EXPECT_GE((w.clock.elapsed() - before).count(), int64_t{INT32_MAX});
}

// The servo cycle time is read once, from the controller's answer. One that
// no line can be timed in (a point of 10 ms would be more cycles than an
// int holds, or one cycle longer than any point) is reported and the
// default 40 µs cycle is taken, as for an answer without a number.
struct CycleCase {
    const char* answer;
    const char* rate;  // the table rate the line is prepared with
    bool reported;
};

void PrintTo(const CycleCase& c, std::ostream* out) { *out << '"' << c.answer << '"'; }

class PiCycleTest : public PiE517Test, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(PiCycleTest, AServoCycleTimeNoLineCanBeTimedInIsReportedAndTheDefaultTaken) {
    pi.setServoCycle(GetParam().answer);
    Open();
    ASSERT_EQ(Kesto(0), 0);  // 10 ms a point
    EXPECT_TRUE(pi.waitForCommand(GetParam().rate));
    size_t reports = 0;
    for (const std::string& e : w.Errors()) reports += e.find("Servo cycle time") != std::string::npos;
    EXPECT_EQ(reports, GetParam().reported ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, PiCycleTest,
                         ::testing::Values(CycleCase{"5.000000e-05", "WTR 1 200 0", false},
                                           CycleCase{"0", "WTR 1 250 0", false},
                                           CycleCase{"none", "WTR 1 250 0", false},
                                           CycleCase{"1e-300", "WTR 1 250 0", true},
                                           CycleCase{"1e300", "WTR 1 250 0", true}));

TEST_F(PiTest, ImpossibleLinesAreRefusedWithNothingSent) {
    Open();
    EXPECT_EQ(Kesto(0, 0.5, 1), E_FAIL) << "two points";
    EXPECT_EQ(Kesto(0, 0.5, 99, 10.0), E_FAIL);
    EXPECT_EQ(Kesto(0, 0.5, 99, std::nan("")), E_FAIL) << "a delay that is no number";
    EXPECT_EQ(Kesto(4), E_FAIL) << "nothing prepared";
    EXPECT_EQ(Kesto(-1), E_FAIL) << "no axis below X";
    // Mode 3 names no axis: it passes the check, and its line has nothing to play.
    EXPECT_EQ(Kesto(3), 0);
    EXPECT_EQ(Kesto(4), E_FAIL) << "no line of a fourth axis";
    EXPECT_TRUE(pi.commands().empty());
    CVQParList list("Mode", CVQPar(8), "Step", CVQPar(0.0));
    double step = 0;
    CVQParList byAddress("Mode", CVQPar(8), "Step", CVQPar(static_cast<void*>(&step)));
    EXPECT_EQ(w.Call("VQPI", "KESTO", &byAddress), 0);
    EXPECT_DOUBLE_EQ(step, 0.001);
}

TEST_F(PiTest, TheEndOfAMapIsTracedWithItsDuration) {
    CVQParList start("Mode", CVQPar(0x101));
    w.Call("VQPI", "Setup", &start);
    w.clock.advance(std::chrono::milliseconds(2500));  // rounds up
    CVQParList end("Mode", CVQPar(0x102));
    w.Call("VQPI", "Setup", &end);
    const CVQVar lines = w.ModuleParams("VQTrace")["Lines"];
    ASSERT_EQ(lines.GetSize(), 1);
    EXPECT_STREQ(lines[0].GetString().c_str(), "Finish mapping in 3 sec");
    // "ModuleName" a wide text, "LogLine" by address, "Level" an integer.
    EXPECT_STREQ(w.ModuleParams("VQTrace")["Kinds"][0].GetString().c_str(), "8 1000 4");
    EXPECT_STREQ(w.ModuleParams("VQTrace")["Modules"][0].GetString().c_str(), "PI");
}

// Only "Setup" and "KESTO" are answered; the stage requests of the other
// stage modules and the program's closing calls are not this module's.
TEST_F(PiTest, RequestsOtherThanSetupAndKestoAreNotAnswered) {
    for (const char* command : {"PreClose", "Close", "Adjust", "Refresh", "SetSpot"}) {
        SCOPED_TRACE(command);
        CVQParList none;
        EXPECT_EQ(w.Call("VQPI", command, &none), E_NOTIMPL);
    }
    // A map of 2.4 s is traced as 2 seconds; a mode word above its low byte is ignored.
    CVQParList start("Mode", CVQPar(0x201));
    ASSERT_EQ(w.Call("VQPI", "Setup", &start), 0);
    w.clock.advance(std::chrono::milliseconds(2499));
    CVQParList other("Mode", CVQPar(0x103));  // low byte 3: nothing
    ASSERT_EQ(w.Call("VQPI", "Setup", &other), 0);
    EXPECT_EQ(w.ModuleParams("VQTrace")["Lines"].GetSize(), 0);
    CVQParList end("Mode", CVQPar(2));
    ASSERT_EQ(w.Call("VQPI", "Setup", &end), 0);
    const CVQVar lines = w.ModuleParams("VQTrace")["Lines"];
    ASSERT_EQ(lines.GetSize(), 1);
    EXPECT_STREQ(lines[0].GetString().c_str(), "Finish mapping in 2 sec");
}

TEST_F(PiE714Test, ATableLineCarriesTheTimingOfItsPoints) {
    Open();
    ASSERT_EQ(Kesto(0, 0.5, 99, 0.01), 0);
    ASSERT_TRUE(pi.waitForCommand("1CF1"));
    const std::vector<std::string> sent = pi.commands();
    // o = 51, t = 5355: the table's header lines, then e + 1 FT commands from 253.
    EXPECT_EQ(StageWorld::Count(sent, "1PT5355"), 2u);
    EXPECT_EQ(StageWorld::Count(sent, "1CP5104"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "1PA251"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "253FT1"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "5353FT1"), 1u);
    EXPECT_EQ(Starting("5404FT1"), 0u);
    pi.clearCommands();
    const auto before = w.clock.elapsed();
    ASSERT_EQ(Kesto(4), 0);
    ASSERT_TRUE(pi.waitForCommand("1SC0"));
    EXPECT_EQ(pi.commands(), std::vector<std::string>{"1SC0"});
    EXPECT_EQ((w.clock.elapsed() - before).count(), 1081) << "d = t / 5 + 10";
}

// The table parameter 130 of an axis is read once per load: its bit 4 clear
// (or no number to read it from), the axis is told to set it and given 3 s.
// A word wider than 32 bits keeps its own bit 4.
struct TableParameterCase {
    const char* answer;
    bool written;
};

class PiTableParameterLoadTest : public PiE714Test,
                                 public ::testing::WithParamInterface<TableParameterCase> {};

TEST_P(PiTableParameterLoadTest, BitFourOfTheTableParameterIsSetOnlyWhereItIsClear) {
    pi.setTableParameter(GetParam().answer);
    Open();
    const auto before = w.clock.elapsed();
    ASSERT_EQ(Kesto(0, 0.5, 99, 0.01), 0);
    ASSERT_TRUE(pi.waitForCommand("1CF1"));
    EXPECT_EQ(Starting("1DP0,130DR"), 1u);
    EXPECT_EQ(Starting("1DP0,130DW16"), GetParam().written ? 1u : 0u);
    // The table's own wait e / 5 and the 200 ms after "1CF1", and 3 s more
    // after the write.
    EXPECT_EQ((w.clock.elapsed() - before).count(), 20 + 200 + (GetParam().written ? 3000 : 0));
    pi.clearCommands();
    ASSERT_EQ(Kesto(0, 0.5, 49, 0.01), 0);
    ASSERT_TRUE(pi.waitForCommand("1CF1"));
    EXPECT_EQ(Starting("1DP0,130DR"), 0u) << "read once per load";
}

// Answers that come some real milliseconds late, as from a peer scheduled
// late on a loaded machine, are waited for: the clock counts the table's own
// waits and nothing for the answers.
TEST_F(PiE714Test, AnswersLateInRealTimeCostTheClockNothing) {
    pi.setTableParameter("16");
    Open();
    pi.setReplyDelay(std::chrono::milliseconds(30));
    const auto before = w.clock.elapsed();
    ASSERT_EQ(Kesto(0, 0.5, 99, 0.01), 0);
    ASSERT_TRUE(pi.waitForCommand("1CF1"));
    EXPECT_EQ(Starting("1DP0,130DR"), 1u);
    EXPECT_EQ((w.clock.elapsed() - before).count(), 20 + 200);
}

INSTANTIATE_TEST_SUITE_P(Answers, PiTableParameterLoadTest,
                         ::testing::Values(TableParameterCase{"16", false}, TableParameterCase{"48", false},
                                           TableParameterCase{"0", true}, TableParameterCase{"15", true},
                                           TableParameterCase{"", true}, TableParameterCase{"4294967312", false}));

// An E-714 that answers only at 9600 baud (attempt 2) is told "BR115200"
// and searched again from attempt 0, then "BR57600" and searched from
// attempt 1; the third find at attempt 2 is taken. Each failed attempt sends
// "GI" twice.
TEST_F(PiE714Test, AControllerFoundOnlyAtASlowLineIsSwitchedUpTwiceThenTaken) {
    pi.setAnswerBaud(9600);
    w.Read("X");
    const std::vector<std::string> sent = pi.commands();
    EXPECT_EQ(StageWorld::Count(sent, "GI"), 13u) << "2 + 2 + 1, 2 + 2 + 1, 2 + 1";
    const auto up = std::find(sent.begin(), sent.end(), "BR115200");
    const auto half = std::find(sent.begin(), sent.end(), "BR57600");
    ASSERT_NE(up, sent.end());
    ASSERT_NE(half, sent.end());
    EXPECT_LT(up, half);
    EXPECT_EQ(StageWorld::Count(sent, "BR115200"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "BR57600"), 1u);
    EXPECT_EQ(std::count(half, sent.end(), "GI"), 3) << "the last search starts at attempt 1";
    EXPECT_EQ(StageWorld::Count(sent, "0RT"), 1u) << "the controller is initialised";
    EXPECT_TRUE(w.Errors().empty());
}

TEST_F(PiE714Test, AStuckAutoZeroEndsAtItsLimit) {
    pi.setZeroParameter(0);
    pi.setAutoZeroStuck(true);
    w.Read("X");
    EXPECT_EQ(StageWorld::Count(pi.commands(), "0AZ"), 1u);
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors()[0].find("Auto zero does not end"), std::string::npos);
    EXPECT_EQ(StageWorld::Count(pi.commands(), "1SL1"), 1u) << "the initialisation goes on";
}

// With AutoRange bit 0 each axis's travel is asked; only a travel strictly
// between 3 and 1000 is taken. A one-axis E-517 drives Z on channel 'A', so
// its travel is the Z range and the only one asked. A reply is read up to its
// 79th character.
struct TravelAnswer {
    const char* text;
    double rangeZ;
};
void PrintTo(const TravelAnswer& a, std::ostream* os) { *os << '"' << a.text << '"'; }

class PiTravelTest : public PiE517Test, public ::testing::WithParamInterface<TravelAnswer> {};

TEST_P(PiTravelTest, AOneAxisControllersTravelIsTheZRangeWithinItsBounds) {
    Device()["Axes"] = 1;
    Device()["AutoRange"] = 1;
    pi.setTravel(GetParam().text);
    w.Read("X");
    EXPECT_EQ(StageWorld::Count(pi.commands(), "TMX? A"), 1u);
    EXPECT_EQ(Starting("TMX?"), 1u);
    EXPECT_EQ(static_cast<double>(Device()["RangeZ"]), GetParam().rangeZ);
    EXPECT_EQ(static_cast<double>(Device()["RangeX"]), 200.0);
}

INSTANTIATE_TEST_SUITE_P(Bounds, PiTravelTest,
                         ::testing::Values(TravelAnswer{"3.000", 200.0}, TravelAnswer{"1000.000", 200.0},
                                           TravelAnswer{"150.500", 150.5}, TravelAnswer{"", 200.0},
                                           // The reply is cut after 79 characters: "A=" and
                                           // 77 of the zeros, no travel.
                                           TravelAnswer{"000000000000000000000000000000000000000000000000"
                                                        "00000000000000000000000000000000000150.500",
                                                        200.0}));

// The initialisation dialogue of each model as the controller receives it
// (the position queries of the centring left out): an E-714 is zeroed when a
// channel's parameter 4 reads 0, a GCS controller or E-517 is put online
// with drift compensation, every model gets its servos on, and the axes are
// centred from the last down, then all but the last again from the first.
// "Mode" bit 1 leaves the zeroing and the drift compensation out.
TEST(PiInitialisation, EachModelGetsItsDialogueAndTheAxesAreCentredInOrder) {
    using Kind = PiPersona::Kind;
    const struct {
        const char* what;
        Kind kind;
        const char* model;
        int32_t axes, mode, zeroParameter;
        std::vector<std::string> sent;
    } cases[] = {
        {"E-517, three axes", Kind::gcs, "E-517", 3, 0, 1,
         {"ERR?", "*IDN?", "ONL 1 1", "ONL 2 1", "ONL 3 1", "DCO A 1", "DCO B 1", "DCO C 1", "DCO? A",
          "SVO A 1", "SVO B 1", "SVO C 1", "ERR?", "MOV C 100.000", "MOV B 100.000", "MOV A 100.000",
          "MOV A 100.000", "MOV B 100.000"}},
        {"E-517, two axes, no drift compensation", Kind::gcs, "E-517", 2, 2, 1,
         {"ERR?", "*IDN?", "ONL 1 1", "ONL 2 1", "SVO A 1", "SVO B 1", "SVO C 1", "ERR?",
          "MOV B 100.000", "MOV A 100.000", "MOV A 100.000"}},
        {"E-725", Kind::gcs, "E-725", 3, 0, 1,
         {"ERR?", "*IDN?", "SVO 1 1", "SVO 2 1", "SVO 3 1", "ERR?", "MOV 3 100.000", "MOV 2 100.000",
          "MOV 1 100.000", "MOV 1 100.000", "MOV 2 100.000"}},
        {"E-714, channel 2 unzeroed", Kind::e714, "", 3, 0, 0,
         {"GI", "0RT", "1DP0,4DR", "1DP0,4DW1", "2DP0,4DW1", "3DP0,4DW1", "0AZ", "1GI8", "1SL1", "2SL1",
          "3SL1", "3MA100.000", "2MA100.000", "1MA100.000", "1MA100.000", "2MA100.000"}},
        {"E-714, every channel zeroed", Kind::e714, "", 2, 0, 1,
         {"GI", "0RT", "1DP0,4DR", "2DP0,4DR", "1SL1", "2SL1", "3SL1", "2MA100.000", "1MA100.000",
          "1MA100.000"}},
        {"E-714, no zeroing", Kind::e714, "", 3, 2, 0,
         {"GI", "0RT", "1SL1", "2SL1", "3SL1", "3MA100.000", "2MA100.000", "1MA100.000", "1MA100.000",
          "2MA100.000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StageWorld w("pi-init");
        PiPersona pi(c.kind, c.model);
        pi.mapToPort(3);
        pi.setZeroParameter(c.zeroParameter);
        const CVQVar device = w.Device("VQPI");
        device["Port"] = 2;
        device["Type"] = c.kind == Kind::gcs ? 0 : 1;
        device["Axes"] = c.axes;
        device["Mode"] = c.mode;
        for (const char* range : {"RangeX", "RangeY", "RangeZ"}) device[range] = 200.0;
        w.Load("VQPI");
        w.Read("X");
        std::vector<std::string> sent = pi.commands();
        std::erase_if(sent, [](const std::string& line) {
            return line.rfind("POS? ", 0) == 0 || (line.size() == 3 && line.compare(1, 2, "TS") == 0);
        });
        EXPECT_EQ(sent, c.sent);
        EXPECT_TRUE(w.Errors().empty());
    }
}

// An identification naming neither model keeps type 0, driven with the
// letters 'A', 'B', 'C'.
class PiUnknownModelTest : public PiTest {
protected:
    PiUnknownModelTest() : PiTest(PiPersona::Kind::gcs, "E-709") {}
};

TEST_F(PiUnknownModelTest, AnUnknownModelKeepsTypeZeroAndTheLettersAToC) {
    w.Read("X");
    EXPECT_EQ(static_cast<int32_t>(Device()["Type"]), 0);
    for (const char* line : {"ONL 1 1", "ONL 3 1", "DCO A 1", "SVO A 1", "SVO B 1", "SVO C 1"})
        EXPECT_EQ(StageWorld::Count(pi.commands(), line), 1u) << line;
}

// An unidentified model plays its lines like an E-725 but on the wave
// generator of the line's own axis: a line on an inverted Y from Y = 10 µm
// (the controller's 90) runs down its travel on generator 2. The generators
// are set up once, the last first.
TEST_F(PiUnknownModelTest, ALineRunsOnTheWaveGeneratorOfItsAxisAndFollowsItsInversion) {
    Device()["Inv"] = 2;
    Open();
    ASSERT_EQ(w.Move("Y", 10.0), 0);
    pi.clearCommands();
    ASSERT_EQ(Kesto(1), 0);
    ASSERT_TRUE(pi.waitForCommand("WSL 2 2"));
    EXPECT_EQ(pi.commands(),
              (std::vector<std::string>{"WGO 3 0", "WGC 3 1", "WGO 2 0", "WGC 2 1", "WGO 1 0", "WGC 1 1",
                                        "CTO 1 3 4", "SPA 1 0x0E000900 100", "ERR?", "SPA? 1 0x0E000200",
                                        "CTO 1 2 2", "WTR 2 125 1", "WSL 2 2"}));
    pi.clearCommands();
    ASSERT_EQ(Kesto(4), 0);
    ASSERT_TRUE(pi.waitForCommand("WGO 2 1"));
    const std::vector<std::string> run = pi.commands();
    ASSERT_GE(run.size(), 3u);
    EXPECT_EQ(run[0], "WAV 2 X RAMP 218 -49.500 89.500 207 11 1 202");
    EXPECT_EQ(run.back(), "WGO 2 1");
    EXPECT_EQ(Starting("TWS 1 13 1 1 15 1 1 17 1 1 19 1"), 1u) << "the trigger line is the same";
}

// The auto zero's "1GI8" answer is a flag word: the integer that starts its
// text after any '=', held to 32 bits, so a number written otherwise or
// beyond the range never decides the busy bit by chance.
struct AutoZeroAnswer {
    const char* text;
    bool stuck;
};
void PrintTo(const AutoZeroAnswer& a, std::ostream* os) { *os << '"' << a.text << '"'; }

class PiAutoZeroTest : public PiE714Test, public ::testing::WithParamInterface<AutoZeroAnswer> {};

TEST_P(PiAutoZeroTest, TheAnswerIsReadAsAnIntegerWord) {
    pi.setZeroParameter(0);
    pi.setAutoZeroAnswer(GetParam().text);
    w.Read("X");
    EXPECT_EQ(StageWorld::Count(pi.commands(), "0AZ"), 1u);
    const std::vector<std::string> errors = w.Errors();
    const bool reported = std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.find("Auto zero does not end") != std::string::npos;
    });
    EXPECT_EQ(reported, GetParam().stuck);
}

INSTANTIATE_TEST_SUITE_P(Answers, PiAutoZeroTest,
                         ::testing::Values(AutoZeroAnswer{"0", false}, AutoZeroAnswer{"1=8192", true},
                                           AutoZeroAnswer{"1e4", false},
                                           AutoZeroAnswer{"99999999999", true},
                                           AutoZeroAnswer{"1e30", false}, AutoZeroAnswer{"-1", true}));

// The settings frame's fold button takes the skin's form: 0x80005 where
// the skin puts expanders on the left.
// The service panel's "Debug" box logs every exchange with the milliseconds
// since the previous entry; the automatic error query after each exchange
// shows only an answer that is not 0.
TEST_F(PiTest, TheDebugLogTimesEachExchangeOnTheProgramClock) {
    // The module's own folder layer reads the scratch XDG data folder.
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path log = std::filesystem::path(data) / "kestrola" / "Debug" / "pi.txt";
    std::filesystem::remove(log);
    w.Data()["Info"]["Modules"] = 2;  // service mode: the panel shows "Debug"
    w.Par()["Params"]["VQPI"]["Debug"] = 1;
    const auto panel = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree",
                                                                static_cast<int32_t>(GetHash("VQPI")));
    bool shown = false;
    for (const auto& widget : panel.widgets) shown |= widget.text == "Debug";
    ASSERT_TRUE(shown);
    Open();
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    // A query's line: the milliseconds before it, the command, the reply and
    // the milliseconds the reply took (a slow reply moves the program clock
    // by its polls, so those are not fixed).
    // (No std::regex: GCC warns of its own library code at -O1.)
    const auto queryMillis = [](const std::string& line) -> int {
        const size_t tab = line.find('\t');
        const std::string middle = "\tERR?: 0\t";
        const bool digits = tab > 0 && tab != std::string::npos &&
                            line.find_first_not_of("0123456789") == tab;
        if (!digits || line.compare(tab, middle.size(), middle) != 0) return -1;
        const std::string after = line.substr(tab + middle.size());
        if (after.empty() || after.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stoi(line.substr(0, tab));
    };
    ASSERT_EQ(queryMillis(lines[0]), 0) << "the stopwatch starts at the first entry: " << lines[0];
    // The servo commands go without reply, each followed by the error query
    // (answered 0, so not shown); the query after them waits 300 ms.
    const auto svo = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        const std::string end = "\tSVO 3 1";
        return line.size() > end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    });
    ASSERT_NE(svo, lines.end());
    ASSERT_NE(svo + 1, lines.end());
    const int waited = queryMillis(*(svo + 1));
    EXPECT_GE(waited, 300) << *(svo + 1);
    EXPECT_LT(waited, 1000) << *(svo + 1);
    for (const std::string& line : lines) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

// An error code other than 0 from the automatic error query is logged after
// the exchange it follows, a command's and a query's alike.
TEST_F(PiTest, TheDebugLogShowsAnErrorCodeAfterItsExchange) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path log = std::filesystem::path(data) / "kestrola" / "Debug" / "pi.txt";
    std::filesystem::remove(log);
    w.Data()["Info"]["Modules"] = 2;
    w.Par()["Params"]["VQPI"]["Debug"] = 1;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", static_cast<int32_t>(GetHash("VQPI")));
    pi.setErrorCode("10");
    Open();
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const auto ending = [&](const std::string& end) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
        });
    };
    const auto svo = ending("\tSVO 3 1\tERROR 10");
    ASSERT_NE(svo, lines.end()) << "a command without reply, then its error";
    ASSERT_NE(svo + 1, lines.end());
    EXPECT_EQ(*(svo + 1), "") << "the command's line ends after its error";
    const auto idn = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("\t*IDN?: ") != std::string::npos;
    });
    ASSERT_NE(idn, lines.end());
    ASSERT_NE(idn + 1, lines.end());
    EXPECT_EQ(*(idn + 1), "\tERROR 10") << "a query's error follows its line";
    // The automatic query itself is not logged: only the search's and the
    // one after the servos are, as queries of their own.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("\tERR?: 10\t") != std::string::npos; }),
              2);
}

// The settings page: the range fields keep what was typed and fill only
// empty ones, the axes that are not there show disabled, and the expert
// rows come only in service mode.
TEST_F(PiTest, TheSettingsPageDisablesAbsentAxesAndShowsExpertRowsOnlyInServiceMode) {
    Device()["Axes"] = 1;  // Z only
    Device()["RangeX"] = 150.0;
    Device()["RangeY"].Remove(1);
    const auto key = static_cast<int32_t>(GetHash("VQPI"));
    const auto Build = [&] {
        return kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
            *w.world, w.Ctx(), "ConfigTree", key);
    };
    for (int pass = 0; pass < 2; ++pass) {
        const auto panel = Build();
        std::vector<uint32_t> edits, inverts;
        for (const auto& widget : panel.widgets) {
            if (widget.kind == VQW_KIND_EDIT) edits.push_back(widget.flags);
            if (widget.kind == VQW_KIND_CHECK && widget.a < -1) inverts.push_back(widget.flags & 0x100);
        }
        EXPECT_EQ(edits, (std::vector<uint32_t>{0x8000100, 0x8000100, 0x8000000})) << pass;
        EXPECT_EQ(inverts, (std::vector<uint32_t>{0x100, 0x100, 0})) << pass;
    }
    EXPECT_DOUBLE_EQ(Device()["RangeX"].Get(0.0), 150.0);
    EXPECT_DOUBLE_EQ(Device()["RangeY"].Get(0.0), 200.0);
    w.Par()["Params"]["VQPI"]["Debug"] = 1;
    for (const int32_t modules : {0, 2}) {
        w.Data()["Info"]["Modules"] = modules;
        const auto panel = Build();
        std::vector<std::string> texts;
        for (const auto& widget : panel.widgets) texts.push_back(widget.text);
        const auto shown = [&](const char* t) { return std::count(texts.begin(), texts.end(), t); };
        EXPECT_EQ(shown("Calibration"), modules ? 1 : 0);
        EXPECT_EQ(shown("Debug"), modules ? 1 : 0);
        EXPECT_EQ(shown("          "), modules ? 0 : 1);
    }
}

// The debug log follows the last build of the settings page: switched on by
// the page in service mode, off again when the page is built outside it,
// whatever "Debug" still holds.
TEST_F(PiTest, ThePageBuiltOutsideServiceModeEndsTheDebugLog) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path log = std::filesystem::path(data) / "kestrola" / "Debug" / "pi.txt";
    std::filesystem::remove(log);
    w.Par()["Params"]["VQPI"]["Debug"] = 1;
    for (const int32_t modules : {2, 0}) {
        w.Data()["Info"]["Modules"] = modules;
        kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree",
                                                 static_cast<int32_t>(GetHash("VQPI")));
    }
    Open();
    EXPECT_FALSE(std::filesystem::exists(log)) << "nothing is logged";
}

// The settings page in service mode, row by row: the "Init" button's row
// is the last cell of the type and port row, and the check and axis rows
// follow it under the frame.
TEST_F(PiTest, TheSettingsPageDeclaresItsRowsInTheirGroups) {
    w.Data()["Info"]["Modules"] = 2;
    Device()["Axes"] = 3;
    const auto key = static_cast<int32_t>(GetHash("VQPI"));
    const auto panel = kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
        *w.world, w.Ctx(), "ConfigTree", key);
    const std::vector<std::string> expected{
        "7 0x188400 1 PI", "(", "18 0x80004 0 Plus", ")", "(",
        "6 0 5 +811", "(",
        "5 0 0 Type  ", "14 0x8000000 -1", "(", "5 0 0 GCS", "5 0 0 E714", "5 0 0 E725", "5 0 0 E517", ")",
        "5 0 0     Port ", "14 0x8000000 -1", "size 9", "(", "5 0 0 COM1", "5 0 0 COM2", "5 0 0 COM3",
        "5 0 0 COM4", "5 0 0 COM5", "5 0 0 COM6", "5 0 0 COM7", "5 0 0 COM8", ")",
        "6 0x1 1 +815", "(", "22 0x400000 0 Init", ")",
        ")",
        "6 0 4 +817", "(", "9 0 1 Support KESTO  ", "9 0 -3 Calibration", "9 0 1 Debug", ")",
        "6 0 5 +845", "(", "5 0 0", "9 0 2 X", "5 0 0  Y", "9 0 1 Z", "5 0 0", "9 0x200000 -2 Range",
        "8 0x8000000 0", "8 0x8000000 0", "8 0x8000000 0", "5 0 0 \xB5m", "5 0 0 Invert",
        "9 0 -2", "9 0 -3", "9 0 -5", ")",
        ")"};
    EXPECT_EQ(panel.Lines(key), expected);
}

TEST_F(PiTest, TheSettingsFramesFoldButtonFollowsTheSkin) {
    const auto key = static_cast<int32_t>(GetHash("VQPI"));
    EXPECT_EQ(kestrola::acquisition_testing::FoldFormsUnderSkins(*w.world, w.Ctx(), "ConfigTree", key),
              (std::vector<std::string>{"F'PI'(+80004)", "F'PI'(+80005)"}));
}

}  // namespace

// A line whose table would be longer than the E-714 holds (1 s a point) is
// stepped by the module: a start half a step on, then e + 1 timed moves,
// each after "1SC0", held within the axis's travel.
TEST_F(PiE714Test, ASlowLineIsSteppedWithTimedMovesHeldInTheTravel) {
    Open();
    ASSERT_EQ(Kesto(0, 60.0, 3, 1.0), 0);  // e = 4 points, 60 µm apart
    ASSERT_TRUE(pi.waitForCommand("1CF1"));
    EXPECT_EQ(StageWorld::Count(pi.commands(), "1FS0,rp4"), 1u) << "step mode";
    EXPECT_EQ(Starting("1GL"), 0u) << "no table";
    pi.clearCommands();
    const auto before = w.clock.elapsed();
    ASSERT_EQ(Kesto(4), 0);
    ASSERT_TRUE(pi.waitForCommands(12));
    const std::vector<std::string> sent = pi.commands();
    // h = 100 µm, target 0: start 100 + 30, then 190 and the travel's end.
    const std::vector<std::string> line = {"1SC0", "1MA130.000", "1SC0", "1MA190.000",
                                           "1SC0", "1MA200.000", "1SC0", "1MA200.000",
                                           "1SC0", "1MA200.000", "1SC0", "1MA200.000"};
    EXPECT_EQ(sent, line);
    // d = 1001 ms: the start's d + 50, then d for each of the e + 1 steps.
    EXPECT_EQ((w.clock.elapsed() - before).count(), 1051 + 5 * 1001);
}

// The table parameter's "%cDP0,130DR" answer is a flag word read as the
// auto zero's is (the integer after any '=', held to 32 bits): bit 4 clear
// writes it with a 3 s wait, set writes nothing. A reply beyond the range
// was converted to an integer undefined, and by chance read as clear.
struct TableParameterAnswer {
    const char* text;
    bool written;
};
void PrintTo(const TableParameterAnswer& a, std::ostream* os) { *os << '"' << a.text << '"'; }

class PiTableParameterTest : public PiE714Test,
                             public ::testing::WithParamInterface<TableParameterAnswer> {};

TEST_P(PiTableParameterTest, TheAnswerIsReadAsAnIntegerWord) {
    Open();
    pi.setTableParameter(GetParam().text);
    pi.clearCommands();
    ASSERT_EQ(Kesto(0, 0.5, 99, 0.01), 0);
    ASSERT_TRUE(pi.waitForCommand("1CF1"));
    EXPECT_EQ(StageWorld::Count(pi.commands(), "1DP0,130DW16"), GetParam().written ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PiTableParameterTest,
    ::testing::Values(TableParameterAnswer{"16", false}, TableParameterAnswer{"0", true},
                      TableParameterAnswer{"1=20", false}, TableParameterAnswer{"3e1", true},
                      TableParameterAnswer{"99999999999", false},
                      TableParameterAnswer{"-99999999999", true}));

// A delay of 0 is taken as the shortest, 0.1 ms: preparing that line again
// with 0.1 ms, or with the same values, sends nothing.
TEST_F(PiE714Test, ADelayOfNothingIsTheShortestAndARepeatedPreparationSendsNothing) {
    Open();
    ASSERT_EQ(Kesto(1, 0.5, 99, 0.0), 0);
    ASSERT_TRUE(pi.waitForCommand("2CF1"));
    // o = 2, t = 2·100 + 2 + 204.
    EXPECT_EQ(StageWorld::Count(pi.commands(), "1PT406"), 2u);
    pi.clearCommands();
    for (const double delay : {0.0001, 0.0, -1.0}) {
        SCOPED_TRACE(delay);
        EXPECT_EQ(Kesto(1, 0.5, 99, delay), 0);
    }
    EXPECT_TRUE(pi.commands().empty());
}

// A ramp that would leave the travel ends exactly at its end, in either
// direction; its trigger points run on every second point from c + 2.
struct RampCase {
    double step;
    const char* ramp;
};

class PiRampTest : public PiTest, public ::testing::WithParamInterface<RampCase> {};

TEST_P(PiRampTest, ARampBeyondTheTravelEndsAtItsEnd) {
    Open();
    ASSERT_EQ(Kesto(0, GetParam().step), 0);  // e = 100, 10 ms a point: c = 11
    ASSERT_EQ(Kesto(4), 0);
    ASSERT_TRUE(pi.waitForCommand("WGO 1 1"));
    EXPECT_EQ(StageWorld::Count(pi.commands(), GetParam().ramp), 1u);
    EXPECT_EQ(StageWorld::Count(pi.commands(), "TWS 1 13 1 1 15 1 1 17 1 1 19 1"), 1u);
    EXPECT_EQ(Starting("TWS 1 "), 1u + 26u) << "k = 0, 4 .. 100";
}

INSTANTIATE_TEST_SUITE_P(Directions, PiRampTest,
                         ::testing::Values(RampCase{5.0, "WAV 1 X RAMP 218 95.000 105.000 207 11 1 202"},
                                           RampCase{-5.0, "WAV 1 X RAMP 218 -95.000 95.000 207 11 1 202"}));

// A travel configured below nothing leaves a line no room: it is held at 0
// instead of being sent below the travel.
TEST(PiTravel, ALineOnANegativeTravelStaysAtItsStart) {
    StageWorld w("pi");
    PiPersona pi(PiPersona::Kind::gcs, "E-725");
    pi.mapToPort(3);
    const CVQVar device = w.Device("VQPI");
    device["Port"] = 2;
    device["Type"] = 0;
    device["Axes"] = 3;
    device["RangeX"] = -200.0;
    device["RangeY"] = 200.0;
    device["RangeZ"] = 200.0;
    w.Load("VQPI");
    w.Read("X");
    pi.clearCommands();
    CVQParList prepare("Mode", CVQPar(0), "Step", CVQPar(0.5), "Delay", CVQPar(0.01), "Count", CVQPar(99));
    ASSERT_EQ(w.Call("VQPI", "KESTO", &prepare), 0);
    CVQParList run("Mode", CVQPar(4));
    ASSERT_EQ(w.Call("VQPI", "KESTO", &run), 0);
    ASSERT_TRUE(pi.waitForCommand("WGO 1 1"));
    EXPECT_EQ(StageWorld::Count(pi.commands(), "WAV 1 X RAMP 218 0.000 0.000 207 11 1 202"), 1u);
}
