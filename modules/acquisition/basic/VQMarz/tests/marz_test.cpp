// VQMarz staged in the assembled program against a Tango or Venus persona on
// a pseudo-terminal; every wait of the module runs on the test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/marz/marz_persona.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"

using kestrola::acquisition_testing::StageWorld;
using kestrola::hw::testing::MarzPersona;

namespace {

constexpr int kPort = 4;  // COM5

class MarzTest : public ::testing::Test {
protected:
    explicit MarzTest(MarzPersona::Kind kind = MarzPersona::Kind::tango)
        : w("marz"), stage(kind, w.clock) {
        stage.mapToPort(kPort + 1);
        Device()["Port"] = kPort;
        Device()["Type"] = kind == MarzPersona::Kind::tango ? 0 : 1;
        Device()["SpeedX"] = 10.0;
        Device()["JoyStick"] = 5.0;
        Device()["AccelX"] = 0.1;
        Device()["SpeedZ"] = 1.0;
        Device()["AccelZ"] = 0.01;
        Device()["PitchX"] = 2.0;
        Device()["PitchZ"] = 0.5;
    }
    CVQVar Device() { return w.Device("VQMarz"); }
    CVQVar Params() { return w.ModuleParams("VQMarz"); }
    CVQVar Record(const char* motor) { return w.Record(motor, "VQMarz"); }
    std::vector<std::string> Sent() { return stage.commands(); }
    // Opens the controller with a first read-back, then forgets what it sent.
    void Open() {
        w.Load("VQMarz");
        w.Read("X");
        stage.clearCommands();
    }
    // The configuration page's "Initialise stage", pressed on a thread of its own.
    int32_t Initialise() {
        const auto page = kestrola::acquisition_testing::BuildHook(
            *w.world, w.Ctx(), "ConfigTree", static_cast<int32_t>(GetHash("VQMarz")));
        return kestrola::acquisition_testing::Press(page.Find(VQW_KIND_IMAGE, "Init"), w.Ctx());
    }
    int32_t Kesto(int32_t mode, double* step, double delay = 0.01, int32_t count = 10,
                  double angle = 0) {
        CVQParList list("Mode", CVQPar(mode), "Step", CVQPar(static_cast<void*>(step)), "Delay",
                        CVQPar(delay), "Count", CVQPar(count), "Angle", CVQPar(angle));
        return w.Call("VQMarz", "KESTO", &list);
    }

    StageWorld w;
    MarzPersona stage;
};

class MarzVenusTest : public MarzTest {
protected:
    MarzVenusTest() : MarzTest(MarzPersona::Kind::venus) {}
};

TEST_F(MarzTest, RegistrationWritesTheMotorRecordsAndKeepsTheUsersBits) {
    Record("X")["Mode"] = 0x11048001;  // a motor the user made absent
    Record("Y")["Back"] = 12.0;
    Device()["Mode"] = 1;
    w.Load("VQMarz");
    const struct {
        const char* motor;
        int32_t mode;
        const char* link;
        const char* selector;
    } rows[] = {{"X", 0x11048001, "", "StageXY"}, {"Y", 0x11048000, "", "StageXY"},
                {"Z", 0x11048000, "", "StageZ"},  {"XT", 0x11040180, "X", nullptr},
                {"YT", 0x11040180, "Y", nullptr}, {"Xabs", 0x11040080, "", nullptr},
                {"Yabs", 0x11040080, "", nullptr}, {"MarzLamp", 0x1884, "", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.motor);
        const CVQVar r = Record(row.motor);
        EXPECT_EQ(static_cast<int32_t>(r["Mode"]), row.mode);
        EXPECT_STREQ(r["ID"].GetString().c_str(), row.motor);
        EXPECT_STREQ(r["Name"].GetString().c_str(), row.motor);
        EXPECT_STREQ(r["Link"].GetString().c_str(), row.link);
        if (row.link[0]) {
            EXPECT_EQ(static_cast<int32_t>(r["Module"]), static_cast<int32_t>(GetHash("VQMarz")));
        }
        const bool lamp = std::string(row.motor) == "MarzLamp";
        EXPECT_STREQ(r["Unit"].GetString().c_str(), lamp ? "" : "\xB5m");
        if (!lamp) {
            EXPECT_DOUBLE_EQ(r["Af"].Get(0.0), 0.05);
        }
        const int32_t selector = w.Config()["Hardware"]["Selectors"][row.motor].Get(-1);
        EXPECT_EQ(selector, row.selector ? static_cast<int32_t>(GetHash(row.selector)) : -1);
    }
    EXPECT_DOUBLE_EQ(Record("Y")["Back"].Get(0.0), 12.0);
    EXPECT_DOUBLE_EQ(Record("X")["Back"].Get(0.0), 50.0);
    EXPECT_EQ(static_cast<int32_t>(Record("MarzLamp")["Type"]), -1);
    EXPECT_EQ(static_cast<int32_t>(Record("X")["SuppMode"]), 0x101);
}

TEST_F(MarzTest, AnXyMoveIsOneAbsoluteMoveWithTheJoystickOff) {
    Open();
    ASSERT_EQ(w.Move("X", 100.0, "Y", 50.0), 0);
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(StageWorld::Count(sent, "moa 100.00 50.00"), 1u);
    const size_t move = StageWorld::Index(sent, "moa 100.00 50.00");
    size_t off = move, on = sent.size();
    for (size_t i = 0; i < move; ++i)
        if (sent[i] == "!joy 0") off = i;
    for (size_t i = sent.size(); i-- > move;)
        if (sent[i] == "!joy 2") on = i;
    EXPECT_LT(off, move);
    EXPECT_LT(on, sent.size());
    for (size_t i = off + 1; i < on; ++i) {
        if (i == move) continue;
        EXPECT_NE(sent[i].rfind("mo", 0), 0u) << sent[i];
    }
    const std::vector<double> at = stage.position();
    EXPECT_DOUBLE_EQ(at[0], 100.0);
    EXPECT_DOUBLE_EQ(at[1], 50.0);
    EXPECT_EQ(w.Steps("X", "VQMarz"), 2000);
    EXPECT_EQ(w.Steps("Y", "VQMarz"), 1000);
    EXPECT_EQ(w.State("X", "VQMarz") & 1, 1);

    stage.clearCommands();
    ASSERT_EQ(w.Move("XT", 20.0), 0);  // the alias reaches the module as X
    // Below the current position: the backlash move of 50 steps comes first.
    EXPECT_EQ(StageWorld::Count(Sent(), "moa 17.50 50.00"), 1u);
    EXPECT_EQ(StageWorld::Count(Sent(), "moa 20.00 50.00"), 1u);
    EXPECT_NEAR(w.Read("X"), 20.0, 1e-9);
}

// The pending axes choose the move's form; travel speeds go out in
// revolutions per second and an unchanged acceleration is not sent again.
TEST_F(MarzTest, TheAxesSetChooseTheMoveCommandAndSpeedsAreRevolutions) {
    Device()["SpeedX"] = 100.0;  // mm/s over a 2 mm pitch
    w.Load("VQMarz");
    w.Read("X");
    const struct {
        const char* first;
        double a;
        const char* second;
        double b;
        const char* command;
    } moves[] = {{"X", 10.0, "Y", 20.0, "moa 10.00 20.00"},
                 {"Z", 3.0, nullptr, 0, "moa z 3.00"},
                 {"X", 30.0, "Z", 4.0, "moa 30.00 20.00 4.00"},
                 {"Y", 25.0, nullptr, 0, "moa 30.00 25.00"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.command);
        ASSERT_EQ(w.Move(m.first, m.a, m.second, m.b), 0);
        const std::vector<std::string> sent = Sent();
        const size_t move = StageWorld::Index(sent, m.command);
        ASSERT_LT(move, sent.size());
        size_t speed = sent.size();
        for (size_t i = 0; i < move; ++i)
            if (sent[i].rfind("!vel ", 0) == 0) speed = i;
        ASSERT_LT(speed, move);
        EXPECT_EQ(sent[speed], "!vel 50 50 2") << "travel speed during the move";
        stage.clearCommands();
    }
    ASSERT_EQ(w.Move("X", 40.0), 0);
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("!accel", 0) == 0; }), 0)
        << "the same accelerations are not sent again";
}

// The XY motors all take X's step, Z keeps its own (at least 0.01), and a
// request the module does not know is refused as such.
TEST_F(MarzTest, RegistrationGivesEveryXyMotorTheStepOfX) {
    Record("X")["Af"] = 0.2;
    Record("Y")["Af"] = 0.7;
    Record("Xabs")["Af"] = 0.3;
    Record("Z")["Af"] = 0.005;
    w.Load("VQMarz");
    EXPECT_DOUBLE_EQ(Params()["StepXY"].Get(0.0), 0.2);
    for (const char* motor : {"X", "Y", "XT", "YT", "Xabs", "Yabs"}) {
        SCOPED_TRACE(motor);
        EXPECT_DOUBLE_EQ(Record(motor)["Af"].Get(0.0), 0.2);
    }
    EXPECT_DOUBLE_EQ(Params()["StepZ"].Get(0.0), 0.005);
    EXPECT_DOUBLE_EQ(Record("Z")["Af"].Get(0.0), 0.01);
    CVQParList none;
    EXPECT_EQ(w.Call("VQMarz", "Unheard", &none), E_NOTIMPL);
}

// A step that is no number is no step: the motors take the finest one.
TEST_F(MarzTest, AStepThatIsNoNumberGivesTheMotorsTheFinestStep) {
    Record("X")["Af"] = std::nan("");
    Record("Z")["Af"] = std::nan("");
    w.Load("VQMarz");
    for (const char* motor : {"X", "Y", "Z"}) {
        SCOPED_TRACE(motor);
        EXPECT_DOUBLE_EQ(Record(motor)["Af"].Get(0.0), 0.01);
    }
}

// The lamp output repeats the white-lamp record that the lamp's selector
// has chosen, not its first one; without such a selector, the first.
TEST(MarzLampDoubler, TheChosenWhiteLampRecordIsRepeatedOnTheLampOutput) {
    for (const int32_t chosen : {1, 0, -1}) {
        SCOPED_TRACE(chosen);
        StageWorld w("marz-doubler");
        const CVQVar lamps = w.Config()["Hardware"]["Motors"]["WhiteLamp"];
        lamps["VQSim"]["Mode"] = 0;
        lamps["VQOther"]["Mode"] = 0;
        if (chosen >= 0) {
            const int32_t selector = static_cast<int32_t>(GetHash("Lamp"));
            w.Config()["Hardware"]["Selectors"]["WhiteLamp"] = selector;
            w.Config()["Common"]["MotorPos"][selector][0] = chosen;
        }
        w.Load("VQMarz");
        const int32_t doubled = chosen < 0 ? 0 : chosen;
        EXPECT_STREQ(lamps["VQSim"]["Doubler"].GetString().c_str(), doubled == 0 ? "MarzLamp" : "");
        EXPECT_STREQ(lamps["VQOther"]["Doubler"].GetString().c_str(), doubled == 1 ? "MarzLamp" : "");
    }
}

TEST_F(MarzTest, AWhiteLampMoveDrivesTheControllersLampOutput) {
    const CVQVar lamp = w.Config()["Hardware"]["Motors"]["WhiteLamp"]["VQSim"];
    lamp["Mode"] = VQMM_SIMULATED;
    lamp["Af"] = 1.0;
    Device()["LampControl"] = 1;
    w.Config()["Hardware"]["RunMode"] = 1;  // the lamp itself is simulated
    Open();
    ASSERT_EQ(w.Move("WhiteLamp", 10.0), 0);
    ASSERT_TRUE(stage.waitForCommand("!anaout c 0 1.6"));
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(StageWorld::Count(sent, "!adigout 0"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "!anaout c 0 1.6"), 1u);
    stage.clearCommands();
    ASSERT_EQ(w.Move("WhiteLamp", 0.0), 0);
    ASSERT_TRUE(stage.waitForCommand("!anaout c 0 0.0"));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"!adigout 1", "!anaout c 0 0.0"}));
}

// A speed asked for with a move holds for that move only: the next move
// runs at "SpeedX" again.
TEST_F(MarzTest, ARequestedSpeedHoldsForItsOwnMoveOnly) {
    Open();
    auto speedOf = [&](const std::string& move) {
        const std::vector<std::string> sent = Sent();
        const size_t at = StageWorld::Index(sent, move);
        std::string speed;
        for (size_t i = 0; i < at && i < sent.size(); ++i)
            if (sent[i].rfind("!vel ", 0) == 0) speed = sent[i];
        return at < sent.size() ? speed : "no " + move;
    };
    int32_t result = -1;
    std::thread([&] { result = w.Root().MoveStage("X", 100.0, w.Ctx(), VQMS_STORE_1, nullptr, 0, 2.0, 0); })
        .join();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(speedOf("moa 100.00 0.00"), "!vel 1 1 2") << "2 mm/s over the 2 mm pitch";
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 150.0), 0);
    EXPECT_EQ(speedOf("moa 150.00 0.00"), "!vel 5 5 2") << "SpeedX again";
}

// A move whose command cannot be written to the controller did not happen:
// the caller is told so, with a report, instead of a move answered done.
TEST_F(MarzTest, AMoveThatCannotBeSentFails) {
    Open();
    ASSERT_EQ(w.Move("X", 10.0), 0);
    stage.hangUp();
    EXPECT_LT(w.Move("X", 30.0), 0);
    EXPECT_DOUBLE_EQ(stage.position()[0], 10.0);
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors().back().find("Communication failed"), std::string::npos) << w.Errors().back();
}

// "Setup" mode 1 (a scan starts) turns the joystick off and then leaves it
// and the travel speeds alone at every move; mode 2 (the scan ends) gives the
// joystick back with its speed, and the next moves switch it around
// themselves again.
TEST_F(MarzTest, AScanLeavesTheJoystickAndSpeedsAloneUntilItEnds) {
    Open();
    auto setup = [&](int32_t mode) {
        CVQParList list("Mode", CVQPar(mode), "Axis", CVQPar(0));
        return w.Call("VQMarz", "Setup", &list);
    };
    auto joystickOrSpeed = [](const std::vector<std::string>& sent) {
        size_t n = 0;
        for (const std::string& c : sent)
            if (c.rfind("?joy", 0) == 0 || c.rfind("!joy", 0) == 0 || c.rfind("!vel", 0) == 0) ++n;
        return n;
    };
    ASSERT_EQ(setup(1), 0);
    w.Read("X");  // a reply: every line sent before it is in
    EXPECT_EQ(StageWorld::Count(Sent(), "!joy 0"), 1u) << "off as the scan starts";
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 10.0), 0);
    ASSERT_EQ(w.Move("Y", 5.0), 0);
    w.Read("X");
    std::vector<std::string> sent = Sent();
    EXPECT_EQ(StageWorld::Count(sent, "moa 10.00 0.00"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "moa 10.00 5.00"), 1u);
    EXPECT_EQ(joystickOrSpeed(sent), 0u) << "the scan lock holds the joystick off";

    stage.clearCommands();
    ASSERT_EQ(setup(2), 0);
    w.Read("X");
    sent = Sent();
    const size_t on = StageWorld::Index(sent, "!joy 2");
    ASSERT_LT(on, sent.size()) << "the joystick is back";
    EXPECT_LT(StageWorld::Index(sent, "!vel 2.5 2.5 2", on), sent.size()) << "at the joystick's speed";

    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 20.0), 0);
    w.Read("X");
    sent = Sent();
    const size_t move = StageWorld::Index(sent, "moa 20.00 5.00");
    ASSERT_LT(move, sent.size());
    EXPECT_LT(StageWorld::Index(sent, "!joy 0"), move);
    EXPECT_LT(StageWorld::Index(sent, "!vel 5 5 2"), move) << "SpeedX for the move";
    EXPECT_LT(StageWorld::Index(sent, "!joy 2", move), sent.size());
}

// The lamp curve (b + 2)(b + 3) + 5 is limited to 10000 however large the
// value asked for.
TEST_F(MarzTest, ALampValueBeyondTheCurvesEndDrivesTheFullOutput) {
    const CVQVar lamp = w.Config()["Hardware"]["Motors"]["WhiteLamp"]["VQSim"];
    lamp["Mode"] = VQMM_SIMULATED;
    lamp["Af"] = 1.0;
    Device()["LampControl"] = 1;
    w.Config()["Hardware"]["RunMode"] = 1;
    Open();
    const struct {
        double value;
        const char* output;
    } rows[] = {{100.0, "!anaout c 0 100.0"}, {60000.0, "!anaout c 0 100.0"},
                {1.0, "!anaout c 0 0.2"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        stage.clearCommands();
        ASSERT_EQ(w.Move("WhiteLamp", row.value), 0);
        EXPECT_TRUE(stage.waitForCommand(row.output, 1000));
        std::vector<std::string> outputs;
        for (const std::string& c : Sent())
            if (c.rfind("!anaout", 0) == 0) outputs.push_back(c);
        EXPECT_EQ(outputs, std::vector<std::string>{row.output});
    }
}

TEST_F(MarzTest, InitialisationSendsDirectionsAndResolution) {
    Device()["Inv"] = 5;
    Device()["JoyDir"] = 0;
    w.Load("VQMarz");
    stage.clearCommands();
    w.Read("X");
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(StageWorld::Count(sent, "!axisdir 1 0 1"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "!joydir -2 2 -2"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "!resolution 5"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "!pitch 2 2 0.5"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "!cal"), 0u) << "no calibration asked for";
    // The controller inverts X and Z itself: the user frame is not negated again.
    ASSERT_EQ(w.Move("X", 30.0), 0);
    EXPECT_DOUBLE_EQ(stage.position()[0], 30.0);
    // A reversed joystick on an inverted X follows the inverted axis: 2.
    Device()["Inv"] = 1;
    Device()["JoyDir"] = 3;
    stage.clearCommands();
    ASSERT_EQ(Initialise(), 0);
    EXPECT_EQ(StageWorld::Count(Sent(), "!axisdir 1 0 0"), 1u);
    EXPECT_EQ(StageWorld::Count(Sent(), "!joydir 2 -2 2"), 1u);
}

// Fast-mapping support wanted: a Tango whose trigger output is configured
// sets it up; one whose trigger is not is reported once and the wish is
// dropped; without the wish nothing is asked.
TEST_F(MarzTest, TheTriggerOutputIsSetUpOnlyWhenWantedAndConfigured) {
    struct Row {
        int32_t supp;
        bool configured;
        bool triggers, reported;
        int32_t suppAfter;
    };
    const auto Reports = [](const std::vector<std::string>& errors, const char* text) {
        size_t n = 0;
        for (const std::string& e : errors) n += e.find(text) != std::string::npos;
        return n;
    };
    Open();
    size_t reported = 0;
    for (const Row& row : {Row{1, true, true, false, 1}, Row{1, false, false, true, 0},
                           Row{0, false, false, false, 0}}) {
        SCOPED_TRACE(row.supp * 10 + row.configured);
        Record("X")["SuppMode"] = row.supp;
        stage.setConfigTrigger(row.configured);
        stage.clearCommands();
        ASSERT_EQ(Initialise(), 0);
        const std::vector<std::string> sent = Sent();
        EXPECT_EQ(StageWorld::Count(sent, "?configtrigger"), row.supp ? 1u : 0u);
        EXPECT_EQ(StageWorld::Count(sent, "!trig 0"), row.triggers ? 1u : 0u);
        EXPECT_EQ(StageWorld::Count(sent, "!trigs 500"), row.triggers ? 1u : 0u);
        const std::vector<std::string> errors = w.Errors();
        EXPECT_EQ(Reports(errors, "Marzhauser KESTO is not available ID=2") - reported,
                  row.reported ? 1u : 0u);
        reported = Reports(errors, "Marzhauser KESTO is not available ID=2");
        EXPECT_EQ(static_cast<int32_t>(Record("X")["SuppMode"]) & 1, row.suppAfter);
    }
}

// A controller that did not answer at the first use is opened again, the
// whole sequence through, by "Initialise stage".
TEST_F(MarzTest, InitialiseStageAfterAFailedOpenRunsTheWholeSequenceAgain) {
    stage.setSilent(true);
    w.Load("VQMarz");
    EXPECT_LT(w.Move("X", 10.0), 0);
    stage.setSilent(false);
    stage.clearCommands();
    ASSERT_EQ(Initialise(), 0);
    const std::vector<std::string> sent = Sent();
    EXPECT_LT(StageWorld::Index(sent, "!autostatus 0"), StageWorld::Index(sent, "!joydir 2 2 2"));
    EXPECT_EQ(StageWorld::Count(sent, "!pitch 2 2 0.5"), 1u);
    ASSERT_EQ(w.Move("X", 10.0), 0);
    EXPECT_DOUBLE_EQ(stage.position()[0], 10.0);
}

// A motor record of the module for a motor it does not drive fails its move
// and is marked failed; the stage itself is not moved.
TEST_F(MarzTest, AMoveOfAMotorTheModuleDoesNotDriveFails) {
    Open();
    const CVQVar record = Record("W");
    record["ID"] = "W";
    record["Mode"] = 0;
    record["Af"] = 1.0;
    w.Config()["Common"]["MotorState"]["W"][static_cast<int32_t>(GetHash("VQMarz"))] = 1;
    EXPECT_LT(w.Move("W", 5.0, nullptr, 0, 0x4000), 0);
    EXPECT_EQ(w.State("W", "VQMarz") & 1, 0) << "the module answered the move with a failure";
    for (const std::string& c : Sent()) EXPECT_EQ(c.rfind("moa", 0), std::string::npos) << c;
}

// The stage command with parameter 1 equal to 1 stores the settings in an
// open Tango and leaves the link as it is; a link that is not open is
// neither saved to nor opened by it.
TEST_F(MarzTest, TheSaveCommandStoresTheSettingsOfAnOpenTangoOnly) {
    const auto save = [&] {
        auto page = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree",
                                                             static_cast<int32_t>(GetHash("VQMarz")));
        auto* init = page.Find(VQW_KIND_IMAGE, "Init");
        if (!init) return -1;
        auto command = *init;
        command.p1 = 1;
        return kestrola::acquisition_testing::Press(&command, w.Ctx());
    };
    stage.setSilent(true);
    w.Load("VQMarz");
    EXPECT_LT(w.Move("X", 10.0), 0);  // the opening failed
    stage.setSilent(false);
    stage.clearCommands();
    ASSERT_EQ(save(), 0);
    EXPECT_TRUE(Sent().empty()) << "a failed link stays failed";
    ASSERT_EQ(Initialise(), 0);
    stage.clearCommands();
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"save"}));
    ASSERT_EQ(w.Move("X", 10.0), 0);
    EXPECT_EQ(StageWorld::Count(Sent(), "!autostatus 0"), 0u) << "not opened again";
}

TEST_F(MarzTest, ACoarseStepSendsNoFineResolution) {
    Record("X")["Af"] = 0.1;
    Record("Z")["Af"] = 0.1;
    w.Load("VQMarz");
    w.Read("X");  // the first use initialises
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(StageWorld::Count(sent, "!pitch 2 2 0.5"), 1u) << "initialised";
    EXPECT_EQ(StageWorld::Count(sent, "!resolution 5"), 0u);
}

// The calibration: stored limits that match skip it; otherwise the user is asked.
class MarzCalibrationTest : public MarzTest {
protected:
    MarzCalibrationTest() {
        Device()["Mode"] = 2;
        stage.setTravel(100000, 75000);
    }
};

TEST_F(MarzCalibrationTest, MatchingStoredLimitsSkipTheQuestion) {
    stage.setLimits(0, 100000, 0, 75000);
    const double stored[4] = {0, 0, 100000, 75000};
    for (int i = 0; i < 4; ++i) Params()["Lim"][i] = stored[i];
    Open();
    EXPECT_TRUE(w.Messages().empty());
    EXPECT_EQ(w.Move("Xabs", 10.0), 0) << "calibrated: the controller frame may be used";
}

// Encoders left on while the settings no longer want them are zeroed and
// switched off at the next initialisation, loop and all; once off, nothing
// more is sent for them.
TEST_F(MarzCalibrationTest, EncodersNoLongerWantedAreZeroedAndSwitchedOff) {
    stage.setLimits(0, 100000, 0, 75000);
    const double stored[4] = {0, 0, 100000, 75000};
    for (int i = 0; i < 4; ++i) Params()["Lim"][i] = stored[i];
    Device()["Mode"] = 2 | 4;
    Open();
    Device()["Mode"] = 2;
    const std::vector<std::string> off = {"!encpos x 0", "!encpos y 0", "!ctr x 0", "!ctr y 0",
                                          "!enc 0 0"};
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        stage.clearCommands();
        ASSERT_EQ(Initialise(), 0);
        const std::vector<std::string> sent = Sent();
        size_t last = StageWorld::Index(sent, "?enc");
        ASSERT_LT(last, sent.size()) << "asked whether they are on";
        for (const std::string& c : off) {
            const size_t at = StageWorld::Index(sent, c.c_str());
            if (!on) {
                EXPECT_EQ(at, sent.size()) << c;
                continue;
            }
            ASSERT_LT(at, sent.size()) << c;
            EXPECT_GT(at, last) << c << " in order";
            last = at;
        }
        EXPECT_EQ(StageWorld::Count(sent, "!encmask 1 1 0"), 0u);
    }
}

// Encoders: the closed loop is switched on after the calibration, opened for
// a move without backlash (a relative step from the last encoder reading)
// and closed again, window and all, before the next ordinary move.
TEST_F(MarzCalibrationTest, EncodersCloseTheLoopAndAStepWithoutBacklashOpensIt) {
    stage.setLimits(0, 100000, 0, 75000);
    const double stored[4] = {0, 0, 100000, 75000};
    for (int i = 0; i < 4; ++i) Params()["Lim"][i] = stored[i];
    Device()["Mode"] = 2 | 4;
    w.Load("VQMarz");
    w.Read("X");
    std::vector<std::string> sent = Sent();
    const size_t on = StageWorld::Index(sent, "!ctr 2 2");
    ASSERT_LT(on, sent.size()) << "closed loop switched on";
    EXPECT_EQ(StageWorld::Index(sent, "!twi 0.20 0.20"), on + 1);
    EXPECT_LT(StageWorld::Index(sent, "!trigenc 0"), sent.size());
    EXPECT_EQ(static_cast<int32_t>(Device()["Mode"]) & 4, 4);

    ASSERT_EQ(w.Move("X", 100.0, "Y", 50.0), 0);
    w.Read("X");
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 110.0, "Y", 50.0, VQMS_NO_BACKLASH), 0);
    sent = Sent();
    const size_t open = StageWorld::Index(sent, "!ctr 0 0");
    ASSERT_LT(open, sent.size()) << "the loop is opened for the step";
    EXPECT_EQ(StageWorld::Count(sent, "mor 10.00 0.00"), 1u) << "a step from the encoder reading";
    EXPECT_GT(StageWorld::Index(sent, "mor 10.00 0.00"), open);
    EXPECT_NEAR(stage.position()[0], 110.0, 1e-9);

    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 120.0, "Y", 50.0), 0);
    sent = Sent();
    const size_t close = StageWorld::Index(sent, "!ctr 2 2");
    ASSERT_LT(close, sent.size()) << "closed again before an ordinary move";
    EXPECT_EQ(StageWorld::Index(sent, "!twi 0.20 0.20"), close + 1);
    EXPECT_GT(StageWorld::Index(sent, "moa 120.00 50.00"), close + 1);

    // A long move polls many times; the readout is switched only when it changes.
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 5000.0, "Y", 50.0), 0);
    sent = Sent();
    ASSERT_GT(StageWorld::Count(sent, "statusaxis"), 10u);
    EXPECT_LE(StageWorld::Count(sent, "!encpos x 1"), 2u);
    EXPECT_EQ(StageWorld::Count(sent, "!encpos x 1"), StageWorld::Count(sent, "!encpos y 1"));
    EXPECT_EQ(StageWorld::Count(sent, "!encpos x 0"), 1u) << "once, at rest";
}

TEST_F(MarzCalibrationTest, EncodersThatDoNotSwitchOnAreReportedAndDropped) {
    stage.setLimits(0, 100000, 0, 75000);
    const double stored[4] = {0, 0, 100000, 75000};
    for (int i = 0; i < 4; ++i) Params()["Lim"][i] = stored[i];
    stage.setEncoderStuck(true);
    Device()["Mode"] = 2 | 4;
    Open();
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Encoder is not available"), std::string::npos) << errors[0];
    EXPECT_EQ(static_cast<int32_t>(Device()["Mode"]) & 4, 0);
    ASSERT_EQ(w.Move("X", 100.0, "Y", 50.0), 0);
    EXPECT_EQ(StageWorld::Count(Sent(), "!ctr 2 2"), 0u);
    EXPECT_EQ(StageWorld::Count(Sent(), "moa 100.00 50.00"), 1u);
}

TEST_F(MarzCalibrationTest, ZeroLimitsAskAndOkRunsTheTravel) {
    stage.setLimits(0, 0, 0, 0);
    w.prompt.SetFixedAnswer(1);  // OK
    w.Load("VQMarz");
    w.Read("X");
    ASSERT_EQ(w.Messages(), std::vector<std::string>{"XY calibration|XY stage will go to limit positions"});
    const std::vector<std::string> sent = Sent();
    const size_t open = StageWorld::Index(sent, "!lim x -454545.0 454545.0");
    const size_t cal = StageWorld::Index(sent, "!cal"), rm = StageWorld::Index(sent, "!rm");
    const size_t centre = StageWorld::Index(sent, "moa 50000.0 37500.0");
    EXPECT_LT(open, cal);
    EXPECT_LT(cal, rm);
    EXPECT_LT(rm, centre);
    EXPECT_LT(centre, sent.size());
    const double expected[4] = {0, 0, 100000, 75000};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(Params()["Lim"][i].Get(-1.0), expected[i]) << i;
    EXPECT_EQ(w.Move("Xabs", 10.0), 0);
}

TEST_F(MarzCalibrationTest, CancelLeavesTheStageUncalibrated) {
    stage.setLimits(0, 0, 0, 0);
    w.prompt.SetFixedAnswer(2);  // Cancel
    w.Load("VQMarz");
    w.Read("X");
    EXPECT_EQ(w.Messages().size(), 1u);
    EXPECT_EQ(StageWorld::Count(Sent(), "!cal"), 0u);
    EXPECT_LT(w.Move("Xabs", 10.0), 0);
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors().back().find("XY stage is not calibrated."), std::string::npos);
    EXPECT_EQ(w.State("Xabs", "VQMarz") & 1, 0);
}

TEST_F(MarzCalibrationTest, ATravelThatNeverEndsIsAbortedAndTheOldLimitsComeBack) {
    stage.setLimits(-10, 10, -20, 20);
    stage.setTravel(1e9, 1e9);  // the switches are never reached at this speed
    w.prompt.SetFixedAnswer(1);
    w.Load("VQMarz");
    w.Read("X");
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(StageWorld::Count(sent, "!rm"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "moa 50000.0 37500.0"), 0u) << "it stops at the time-out";
    EXPECT_EQ(StageWorld::Count(sent, "a"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "!lim x -10.0 10.0"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "!lim y -20.0 20.0"), 1u);
    EXPECT_LT(w.Move("Xabs", 10.0), 0);
}

// A stop given while the travel runs ends it as a time-out does: the travel
// is stopped, the old limits go back and the stage stays uncalibrated, with
// nothing read from the travel cut short stored as its limits.
TEST_F(MarzCalibrationTest, AStoppedTravelIsAbortedAndNothingIsStored) {
    stage.setLimits(-10, 10, -20, 20);
    struct StoppingPrompt final : IVQUserPrompt {
        std::atomic<uint32_t> word{0};
        int32_t Ask(const VQPromptRequest&) override {
            word = 1;  // the user stops the run while the travel starts
            return 1;  // OK
        }
    } prompt;
    CVQStatus* ctx = w.Ctx();
    std::atomic<uint32_t>* const own = ctx->m_pStopWord;
    const uint32_t mask = ctx->m_nStopMask;
    ctx->m_pStopWord = &prompt.word;
    ctx->m_nStopMask = 1;
    VQSetUserPrompt(&prompt);
    w.Load("VQMarz");
    w.Read("X");
    VQSetUserPrompt(&w.prompt);
    ctx->m_pStopWord = own;
    ctx->m_nStopMask = mask;
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(StageWorld::Count(sent, "!cal"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, "!rm"), 0u);
    EXPECT_EQ(StageWorld::Count(sent, "a"), 1u) << "the travel is stopped";
    EXPECT_EQ(StageWorld::Count(sent, "!lim x -10.0 10.0"), 1u) << "the old limits back";
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(Params()["Lim"][i].Get(-1.0), 0.0) << i;
    for (const std::string& e : w.Errors()) EXPECT_EQ(e.find("timed out"), std::string::npos) << e;
    EXPECT_LT(w.Move("Xabs", 10.0), 0) << "not calibrated";
}

// The calibration's travel waits for X and Y alone: a Z that the controller
// reports moving throughout does not stop it.
TEST_F(MarzCalibrationTest, AMovingZDoesNotHoldUpTheCalibration) {
    stage.setLimits(0, 0, 0, 0);
    stage.answerWith("statusaxis", "@@M-", "!cal");
    w.prompt.SetFixedAnswer(1);
    w.Load("VQMarz");
    w.Read("X");
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(StageWorld::Count(sent, "a"), 0u) << "not stopped as timed out";
    EXPECT_LT(StageWorld::Index(sent, "!axis 1 1 1 0"), sent.size());
    EXPECT_DOUBLE_EQ(Params()["Lim"][2].Get(-1.0), 100000.0) << "the new limits are stored";
    EXPECT_DOUBLE_EQ(Params()["Lim"][3].Get(-1.0), 75000.0);
}

// While the calibration's question is up, the module's lock is free: a box
// is drawn by the GUI thread, and a caller there waiting for the lock would
// never let it be drawn. A move of another thread ends during the question.
TEST_F(MarzCalibrationTest, AnotherThreadsMoveRunsWhileTheQuestionIsUp) {
    stage.setLimits(0, 0, 0, 0);
    struct MovingPrompt final : IVQUserPrompt {
        StageWorld* world = nullptr;
        bool endedDuringTheQuestion = false;
        std::future<int32_t> move;
        int32_t Ask(const VQPromptRequest&) override {
            move = std::async(std::launch::async, [this] { return world->Move("Z", 7.0); });
            endedDuringTheQuestion =
                move.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            return 2;  // Cancel
        }
    } prompt;
    prompt.world = &w;
    VQSetUserPrompt(&prompt);
    w.Load("VQMarz");
    w.Read("X");
    VQSetUserPrompt(&w.prompt);
    ASSERT_TRUE(prompt.move.valid()) << "the question was asked";
    EXPECT_TRUE(prompt.endedDuringTheQuestion);
    EXPECT_EQ(prompt.move.get(), 0);
    EXPECT_NEAR(stage.position()[2], 7.0, 1e-9);
}

// A far end of the travel or a limit that reads as no number is a failed
// read: no move or limit is formed from it and the stage stays uncalibrated.
TEST_F(MarzCalibrationTest, AFarEndWithoutANumberEndsTheCalibrationUnmoved) {
    w.prompt.SetFixedAnswer(1);
    w.Load("VQMarz");
    for (const char* farEnd : {"nan nan", "inf 37500.0", "50000.0 -inf", "1e999 37500.0"}) {
        SCOPED_TRACE(farEnd);
        MarzPersona persona(MarzPersona::Kind::tango, w.clock);
        persona.mapToPort(kPort + 1);
        persona.setTravel(100000, 75000);
        persona.setLimits(-10, 10, -20, 20);
        persona.answerWith("?pos", farEnd, "!rm");
        ASSERT_EQ(Initialise(), 0);
        const std::vector<std::string> sent = persona.commands();
        ASSERT_EQ(StageWorld::Count(sent, "!rm"), 1u);
        for (const std::string& c : sent) {
            EXPECT_EQ(c.find("nan"), std::string::npos) << c;
            EXPECT_EQ(c.find("inf"), std::string::npos) << c;
        }
        EXPECT_EQ(StageWorld::Count(sent, "a"), 1u) << "the travel is stopped";
        EXPECT_EQ(StageWorld::Count(sent, "!lim x -10.0 10.0"), 1u) << "the old limits back";
        EXPECT_EQ(StageWorld::Count(sent, "!lim y -20.0 20.0"), 1u);
        EXPECT_LT(w.Move("Xabs", 10.0), 0) << "not calibrated";
    }
}

TEST_F(MarzCalibrationTest, LimitsWithoutANumberAreNeitherSentBackNorStored) {
    stage.answerWith("?lim x", "nan nan");
    w.prompt.SetFixedAnswer(1);
    w.Load("VQMarz");
    w.Read("X");
    EXPECT_EQ(w.Messages().size(), 1u) << "unread limits never match the stored ones";
    EXPECT_EQ(StageWorld::Count(Sent(), "!cal"), 1u);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(Params()["Lim"][i].Get(-1.0), 0.0) << i;

    // A travel that times out does not hand the unread limits back.
    MarzPersona persona(MarzPersona::Kind::tango, w.clock);
    stage.setSilent(true);
    persona.mapToPort(kPort + 1);
    persona.setTravel(1e9, 1e9);
    persona.answerWith("?lim x", "nan nan");
    ASSERT_EQ(Initialise(), 0);
    for (const std::string& c : persona.commands()) EXPECT_EQ(c.find("nan"), std::string::npos) << c;
    EXPECT_EQ(StageWorld::Count(persona.commands(), "a"), 1u);
}

// A position reply that holds no usable number is a failed read: the last
// published position stays, whichever axis is unreadable.
TEST_F(MarzTest, APositionReplyWithoutANumberPublishesNothing) {
    Open();
    stage.setPosition(30, 40, 5);
    EXPECT_NEAR(w.Read("X"), 30.0, 1e-9);
    const int32_t x = w.Steps("X", "VQMarz"), y = w.Steps("Y", "VQMarz"),
                  z = w.Steps("Z", "VQMarz");
    const int32_t xabs = w.Steps("Xabs", "VQMarz");
    ASSERT_NE(x, 0);
    ASSERT_NE(z, 0);
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        double x, y, z;
    };
    // Not a number, infinite, and more steps than a position can hold.
    const std::vector<Case> cases = {{nan, nan, nan}, {30, 40, nan}, {inf, 40, 5},
                                     {30, -inf, 5},   {1e12, 40, 5}, {30, 40, -1e12}};
    for (const Case& c : cases) {
        stage.setPosition(c.x, c.y, c.z);
        w.Read("X");
        EXPECT_EQ(w.Steps("X", "VQMarz"), x) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(w.Steps("Y", "VQMarz"), y) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(w.Steps("Z", "VQMarz"), z) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(w.Steps("Xabs", "VQMarz"), xabs) << c.x << " " << c.y << " " << c.z;
    }
    stage.setPosition(31, 40, 5);
    EXPECT_NEAR(w.Read("X"), 31.0, 1e-9) << "a good reply is published again";
}

// The line settings are tried in their order until the controller answers.
TEST_F(MarzTest, TheLineSettingIsTheFirstTheControllerAnswersAt) {
    w.Load("VQMarz");
    const struct {
        int32_t baud;
        size_t probes;
    } cases[] = {{57600, 1}, {9600, 3}, {2400, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        stage.setAnswerBaud(c.baud);
        stage.clearCommands();
        ASSERT_EQ(Initialise(), 0);
        EXPECT_EQ(StageWorld::Count(Sent(), "?ipreter"), c.probes);
        EXPECT_TRUE(w.Errors().empty()) << w.Errors().front();
        EXPECT_EQ(w.Move("X", 10.0 * static_cast<double>(c.probes)), 0);
    }
}

// The probe tries the speeds and stop bits in their order: a Venus that
// answers only at 9600 baud with two stop bits is found at the fourth.
TEST_F(MarzVenusTest, AVenusAt9600WithTwoStopBitsIsFoundAtTheFourthSetting) {
    w.Load("VQMarz");
    stage.setAnswerBaud(9600);
    stage.setAnswerStopBits(2);
    stage.clearCommands();
    ASSERT_EQ(Initialise(), 0);
    const std::vector<std::string> sent = Sent();
    const auto probes = std::find_if(sent.begin(), sent.end(), [](const std::string& c) { return c != "st"; });
    EXPECT_EQ(probes - sent.begin(), 4);
    EXPECT_TRUE(w.Errors().empty()) << w.Errors().front();
    EXPECT_EQ(w.Move("X", 10.0), 0);
}

// The service panel's "Debug" box traces the link: the line setting being
// tried, then every command with the milliseconds before it, a tab, the
// command with its carriage return and, for a query, ":" the reply, " /"
// and the milliseconds it took; a command without reply ends its line.
TEST_F(MarzTest, TheDebugTraceHasOneLinePerCommand) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path log = std::filesystem::path(data) / "kestrola" / "Debug" / "table.txt";
    std::filesystem::remove(log);
    w.Load("VQMarz");
    w.Data()["Info"]["Modules"] = 2;  // service mode: the panel shows "Debug mode"
    Params()["Debug"] = 1;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", static_cast<int32_t>(GetHash("VQMarz")));
    w.Read("X");
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "57600,n,8,1");
    // "<ms>\t<command>\r" and, for a query, ":<reply> /<ms>".
    const auto split = [](const std::string& line, std::string& command, std::string& reply) {
        const size_t tab = line.find('\t'), cr = line.find('\r');
        if (tab == 0 || tab == std::string::npos || line.find_first_not_of("0123456789") != tab ||
            cr == std::string::npos)
            return false;
        command = line.substr(tab + 1, cr - tab - 1);
        reply = line.substr(cr + 1);
        return true;
    };
    std::string command, reply;
    ASSERT_TRUE(split(lines[1], command, reply)) << lines[1];
    EXPECT_EQ(command, "?ipreter");
    ASSERT_GE(reply.size(), 4u) << lines[1];
    EXPECT_EQ(reply.substr(0, 2), ":1") << lines[1];
    EXPECT_NE(reply.find(" /"), std::string::npos) << lines[1];
    bool plain = false;
    for (const std::string& line : lines)
        if (split(line, command, reply) && command == "!autostatus 0") plain = reply.empty();
    EXPECT_TRUE(plain) << "a command without reply: its line ends after the carriage return";
}

// A reply is read up to 79 characters; the rest is not part of it.
TEST_F(MarzTest, AReplyIsCutAfterItsSeventyNinthCharacter) {
    Open();
    stage.setPosition(30, 40, 5);
    ASSERT_NEAR(w.Read("X"), 30.0, 1e-9);
    const std::string xy = "12.000 20.000";
    for (const size_t zAt : {size_t{78}, size_t{79}}) {
        SCOPED_TRACE(zAt);
        stage.answerWith("?pos", xy + std::string(zAt - xy.size(), ' ') + "7");
        const int32_t before = w.Steps("Z", "VQMarz");
        w.Read("X");
        if (zAt == 78) EXPECT_NE(w.Steps("Z", "VQMarz"), before) << "z is the 79th character";
        else EXPECT_EQ(w.Steps("Z", "VQMarz"), before) << "z lies past the reply: no position";
    }
}

// A reply ends at its first line end or after 79 characters: a reply that
// begins with a line end reads as nothing, and what the controller sent
// after the end is discarded before the next command, never taken for its
// answer.
TEST_F(MarzTest, WhatFollowsTheEndOfAReplyIsNeverTheNextReply) {
    Open();
    stage.setPosition(30, 40, 5);
    ASSERT_NEAR(w.Read("X"), 30.0, 1e-9);
    const int32_t x = w.Steps("X", "VQMarz"), z = w.Steps("Z", "VQMarz");
    const std::string late = "12.000 20.000 7.000";
    const std::string cases[] = {"\r" + late, "\n" + late, std::string(79, ' ') + late};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.size());
        stage.answerWith("?pos", text);
        w.Read("X");
        EXPECT_EQ(w.Steps("X", "VQMarz"), x) << "an empty or blank reply is no position";
        EXPECT_EQ(w.Steps("Z", "VQMarz"), z);
        stage.answerWith("?pos", "30.000 40.000 5.000");
        EXPECT_NEAR(w.Read("X"), 30.0, 1e-9) << "the rest of the last reply was taken";
        EXPECT_EQ(w.Steps("Z", "VQMarz"), z);
    }
}

// A port index stored at the top of the integers names no port: the opening
// fails and is reported like a missing port.
TEST_F(MarzTest, APortIndexAtTheTopOfTheIntegersFailsLikeAMissingPort) {
    Device()["Port"] = 2147483647;
    w.Load("VQMarz");
    EXPECT_LT(w.Move("X", 10.0), 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Communication failed"), std::string::npos) << errors[0];
    EXPECT_TRUE(Sent().empty());
}

// The port index counts from COM1; from COM10 on the port is named in the
// long form, which leads to the same port.
TEST(MarzPortTest, IndexEightOpensComNineAndNineOpensComTen) {
    for (const int32_t index : {8, 9}) {
        SCOPED_TRACE(index);
        StageWorld w("marz-port");
        MarzPersona stage(MarzPersona::Kind::tango, w.clock);
        stage.mapToPort(index + 1);
        CVQVar device = w.Device("VQMarz");
        device["Port"] = index;
        device["Type"] = 0;
        device["SpeedX"] = 10.0;
        device["JoyStick"] = 5.0;
        device["PitchX"] = 2.0;
        device["PitchZ"] = 0.5;
        device["SpeedZ"] = 1.0;
        w.Load("VQMarz");
        w.Read("X");  // opens the port and takes the origin
        EXPECT_EQ(StageWorld::Count(stage.commands(), "?ipreter"), 1u);
        stage.setPosition(30, 40, 5);
        EXPECT_NEAR(w.Read("X"), 30.0, 1e-9);
        EXPECT_TRUE(w.Errors().empty()) << w.Errors().front();
    }
}

TEST_F(MarzTest, ASilentTangoFailsOnceInSimulatedTime) {
    stage.setSilent(true);
    w.Load("VQMarz");
    const auto before = w.clock.elapsed();
    EXPECT_LT(w.Move("X", 10.0), 0);
    EXPECT_LT(w.Move("X", 20.0), 0) << "no second opening until Initialise stage";
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Marzhauser Communication failed ID=1"), std::string::npos) << errors[0];
    EXPECT_EQ(w.State("X", "VQMarz") & 1, 0);
    EXPECT_EQ(StageWorld::Count(Sent(), "?ipreter"), 5u) << "one probe per line setting";
    EXPECT_GE((w.clock.elapsed() - before).count(), 5 * 500);
}

TEST_F(MarzTest, ATangoInInterpreterModeZeroIsSwitchedToOne) {
    stage.setIpreter(0);
    w.Load("VQMarz");
    w.Read("X");
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(StageWorld::Count(sent, "?ipreter"), 1u) << "accepted at the first line setting";
    EXPECT_EQ(StageWorld::Index(sent, "!ipreter 1"), StageWorld::Index(sent, "?ipreter") + 1);
}

TEST_F(MarzVenusTest, AVenusMovesAllAxesWithOneCommand) {
    Open();
    ASSERT_EQ(w.Move("X", 10.0), 0);
    EXPECT_EQ(StageWorld::Count(Sent(), "10.00 0.00 0.00 m"), 1u);
    EXPECT_LT(w.Move("Xabs", 1.0), 0) << "a Venus is never calibrated";
}

// A Venus move turns the joystick off ("0 j") and back on ("1 j") around
// itself and sets the Z speed in its own units ("%g sv", µm/s) with each; a
// speed asked for the move has no Venus command: the speeds stay as they
// are until the joystick is back.
TEST_F(MarzVenusTest, AVenusMoveSwitchesTheJoystickAroundItAndSetsTheZSpeed) {
    Open();
    const struct {
        double target, speed;
        uint32_t flags;
        const char* move;
        bool speedBefore;
    } cases[] = {{10.0, 0, 0, "10.00 0.00 0.00 m", true},
                 {20.0, 2.0, VQMS_STORE_1, "20.00 0.00 0.00 m", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.move);
        stage.clearCommands();
        int32_t result = -1;
        std::thread([&] { result = w.Root().MoveStage("X", c.target, w.Ctx(), c.flags, nullptr, 0, c.speed, 0); })
            .join();
        ASSERT_EQ(result, 0);
        w.Read("X");  // a reply: every line sent before it is in
        const std::vector<std::string> sent = Sent();
        const size_t move = StageWorld::Index(sent, c.move);
        ASSERT_LT(move, sent.size());
        const size_t off = StageWorld::Index(sent, "0 j"), on = StageWorld::Index(sent, "1 j", move);
        EXPECT_LT(off, move);
        EXPECT_EQ(StageWorld::Index(sent, "1000 sv", off) < move, c.speedBefore);
        ASSERT_LT(on, sent.size());
        EXPECT_LT(StageWorld::Index(sent, "1000 sv", on), sent.size());
        EXPECT_EQ(StageWorld::Count(sent, "2000 sv"), 0u);
        for (const std::string& line : sent) EXPECT_NE(line.rfind("!", 0), 0u) << line << ": a Tango command";
    }
}

// A Venus has no trigger output: a wish for fast mapping is neither asked
// about nor reported.
TEST_F(MarzVenusTest, AVenusNeverAsksForTheTriggerOutput) {
    w.Load("VQMarz");
    Record("X")["SuppMode"] = 1;
    w.Read("X");
    EXPECT_EQ(StageWorld::Count(Sent(), "?configtrigger"), 0u);
    EXPECT_EQ(StageWorld::Count(Sent(), "1 0 setunit"), 1u);
    EXPECT_TRUE(w.Errors().empty());
}

// A Venus has no travel calibration: asked for one, it is neither asked for
// its limits nor the user asked, and its controller frame stays refused.
TEST_F(MarzVenusTest, AVenusIsNeverCalibratedAndRefusesTheControllerFrame) {
    Device()["Mode"] = 2;
    w.Load("VQMarz");
    w.Read("X");
    for (const std::string& line : Sent()) EXPECT_NE(line.rfind("?lim", 0), 0u) << line;
    EXPECT_TRUE(w.Messages().empty());
    stage.clearCommands();
    EXPECT_LT(w.Move("Xabs", 10.0), 0);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("XY stage is not calibrated. ID=0"), std::string::npos) << w.Errors()[0];
    for (const std::string& line : Sent()) EXPECT_EQ(line.find(" m"), std::string::npos) << line;
}

// A Venus is set to microns on every axis and takes the spindle pitches of
// X, Y (X's) and Z, in that order, before its first move.
TEST_F(MarzVenusTest, AVenusIsSetToMicronsAndTheSpindlePitchesOfXyAndZ) {
    Device()["PitchX"] = 1.5;
    Device()["PitchZ"] = 0.25;
    w.Load("VQMarz");
    w.Read("X");
    const std::vector<std::string> sent = Sent();
    const std::vector<std::string> expected = {"3 setdim",     "0 j",          "1 0 setunit",
                                               "1 1 setunit",  "1 2 setunit",  "1 3 setunit",
                                               "1.5 0 setpitch", "1.5 1 setpitch", "0.25 2 setpitch"};
    size_t at = 0;
    for (const std::string& line : expected) {
        SCOPED_TRACE(line);
        at = StageWorld::Index(sent, line, at);
        ASSERT_LT(at, sent.size()) << "missing or out of order";
    }
    for (const std::string& line : sent) EXPECT_NE(line.rfind("!", 0), 0u) << line << ": a Tango command";
}

// A Venus does not invert an axis itself: the module sends the mirror image.
TEST_F(MarzVenusTest, AVenusInvertedAxisIsSentMirrored) {
    Device()["Inv"] = 1;
    Open();
    ASSERT_EQ(w.Move("X", 10.0), 0);
    EXPECT_EQ(StageWorld::Count(Sent(), "-10.00 0.00 0.00 m"), 1u);
    EXPECT_NEAR(w.Read("X"), 10.0, 1e-9) << "read back in the user's frame";
}

TEST_F(MarzVenusTest, AVenusThatFallsSilentMidMoveEndsAtItsDeadline) {
    Open();
    stage.silenceAfter("100.00");
    const auto before = w.clock.elapsed();
    EXPECT_LT(w.Move("X", 100.0), 0);
    // The abort byte is written before the move returns; the simulated
    // controller's thread may read it a moment later.
    EXPECT_TRUE(stage.waitForCommand("<03>"));
    EXPECT_TRUE(stage.waitForCommand("1 j")) << "the joystick comes back after the abort";
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(StageWorld::Count(sent, "<03>"), 1u);
    EXPECT_EQ(StageWorld::Count(sent, ""), 1u);
    EXPECT_EQ(StageWorld::Index(sent, ""), StageWorld::Index(sent, "<03>") + 1)
        << "the abort byte is followed by its carriage return";
    EXPECT_NE(w.Errors().back().find("did not reach its target"), std::string::npos);
    // 100 µm at 5 mm/s: the deadline is twice the travel time and a margin, no more.
    EXPECT_LT((w.clock.elapsed() - before).count(), 10000);
}

// A Tango that stops answering mid-move is not taken for one standing
// still: the wait runs to its deadline, aborts the move and says so.
TEST_F(MarzTest, ATangoThatFallsSilentMidMoveIsAbortedAtItsDeadline) {
    Open();
    stage.silenceAfter("moa 100.00");
    const auto before = w.clock.elapsed();
    EXPECT_LT(w.Move("X", 100.0), 0);
    EXPECT_TRUE(stage.waitForCommand("a"));
    const std::vector<std::string> sent = Sent();
    const size_t move = StageWorld::Index(sent, "moa 100.00 0.00");
    ASSERT_LT(move, sent.size());
    EXPECT_GT(StageWorld::Count(sent, "statusaxis"), 1u) << "the wait polled on";
    EXPECT_EQ(StageWorld::Count(sent, "a"), 1u);
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors().back().find("did not reach its target"), std::string::npos);
    EXPECT_GE((w.clock.elapsed() - before).count(), 5000);
    EXPECT_LT((w.clock.elapsed() - before).count(), 10000);
}

// A target at the far end of the step range is mirrored as it stands: an
// inverted axis sent to the most negative position goes to the positive end,
// not round to the negative one.
TEST_F(MarzVenusTest, AFarTargetOnAnInvertedAxisIsMirroredWithoutWrapping) {
    Device()["Inv"] = 1;
    Open();
    stage.setLimits(-1000, 1000, -1000, 1000);
    ASSERT_EQ(w.Move("X", -107374182.4), 0);  // -2^31 steps of 0.05 µm
    EXPECT_EQ(StageWorld::Count(Sent(), "107374182.40 0.00 0.00 m"), 1u);
    EXPECT_DOUBLE_EQ(stage.position()[0], 1000.0);
    EXPECT_NEAR(w.Read("X"), -1000.0, 1e-9);
}

// The settings frame's fold button takes the skin's form: 0x80005 where
// the skin puts expanders on the left.
TEST_F(MarzTest, TheSettingsFramesFoldButtonFollowsTheSkin) {
    Open();
    const auto key = static_cast<int32_t>(GetHash("VQMarz"));
    EXPECT_EQ(kestrola::acquisition_testing::FoldFormsUnderSkins(*w.world, w.Ctx(), "ConfigTree", key),
              (std::vector<std::string>{"F'M\xE4rzhauser'(+80004)", "F'M\xE4rzhauser'(+80005)"}));
}

}  // namespace

namespace {

// The rows of VQMarz's page that depend on the user's level: outside
// service mode the three inversion boxes only; in service mode also the
// extra pixels, the closed-loop box, the joystick directions, the lamp
// control and the debug switch, which turns debugging on and not off.
TEST_F(MarzTest, TheServiceRowsFollowTheLevelAndTheDebugSwitchOnlyTurnsDebuggingOn) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t key = static_cast<int32_t>(GetHash("VQMarz"));
    w.Load("VQMarz");
    Device()["Mode"] = 4;  // encoders: the closed-loop box can show
    const auto build = [&] { return BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key).Lines(key); };
    const auto has = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    const char* serviceOnly[] = {"Extra pixels", "Closed loop always ON", "Inv/Joyst", "White lamp control",
                                 "Debug mode"};
    const std::vector<std::string> user = build();
    EXPECT_TRUE(has(user, "5 0 0 Invert"));
    for (const char* text : serviceOnly) EXPECT_FALSE(has(user, text)) << text;
    w.Data()["Info"]["Modules"] = 2;
    Params()["Debug"] = 1;
    const std::vector<std::string> service = build();
    EXPECT_FALSE(has(service, "5 0 0 Invert"));
    for (const char* text : serviceOnly) EXPECT_TRUE(has(service, text)) << text;
    const auto tail = std::find(service.begin(), service.end(), "5 0 0 White lamp control");
    ASSERT_GE(service.end() - tail, 4);
    EXPECT_EQ(std::vector<std::string>(tail, tail + 4),
              (std::vector<std::string>{"5 0 0 White lamp control", "9 0 1", "5 0 0 Debug mode", "9 0 1"}));
    // Debugging stays on once the switch is cleared: the link is still traced.
    Params()["Debug"] = 0;
    build();
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path log = std::filesystem::path(data) / "kestrola" / "Debug" / "table.txt";
    std::filesystem::remove(log);
    w.Read("X");
    EXPECT_TRUE(std::filesystem::exists(log));
}

}  // namespace

namespace {

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::RowRecorder;

// The page's declaration as the hardware configuration sees it, one line a
// widget ("kind flags value text +row"); the port entries apart, as they
// depend on the ports this machine has.
struct DeclaredPage {
    std::vector<std::string> lines, ports;
};

DeclaredPage Declared(StageWorld& w) {
    const int32_t key = static_cast<int32_t>(GetHash("VQMarz"));
    DeclaredPage page;
    for (const std::string& line : BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key).Lines(key)) {
        if (line.rfind("28 0 0 ", 0) == 0) page.ports.push_back(line.substr(7));
        else page.lines.push_back(line);
    }
    return page;
}

// Every row of the page in its order, with its flags, masks, sizes and row
// identities: in service mode on a stage with encoders and without Z (every Z
// field greyed, the "Z" box unticked), and outside service mode.
TEST_F(MarzTest, ThePageDeclaresItsRowsInOrder) {
    w.Load("VQMarz");
    Device()["Mode"] = 4;
    Device()["Z"] = 1;
    Record("X")["SuppMode"] = 0x100;  // no KESTO: the extra pixels greyed
    const std::vector<std::string> head = {
        "7 0x188400 1 M\xE4rzhauser", "(", "18 0x80004 0 Plus", ")", "(",
        "6 0 6 +1500", "(", "5 0 0 Type", "14 0x8000000 -1", "size 12", "(", "5 0 0 Tango",
        "5 0 0 Venus", ")", "5 0 0   Port", "14 0x8000000 0", "size 11", "(", ")", "5 0x1 0",
        "6 0 3 +1530", "(", "22 0x1 0 Init", ")", ")",
        "6 0x40000001 100 +1541", "(", "9 0 2 Calibration  ", "9 0 4 Encoder ", "5 0 0 TW",
        "8 0x8000000 0", "size 5", "5 0 0 \xB5m", ")",
        "6 0x40000001 100 +1550", "(", "9 0 1 Support KESTO"};
    const std::vector<std::string> extraPixels = {
        "5 0x100 0     Extra pixels", "14 0x8000100 -1", "size 7", "(", "5 0 0 0", "5 0 0 1",
        "5 0 0 2", "5 0 0 3", "5 0 0 4", "5 0 0 5", "5 0 0 6", "5 0 0 7", "5 0 0 8", "5 0 0 9",
        "5 0 0 10", ")"};
    const std::vector<std::string> closedLoop = {")", "6 0x40000001 100 +1562", "(",
                                                 "9 0 -17 Closed loop always ON", ")"};
    const std::vector<std::string> axes = {
        "6 0 4 +1573", "(", "21 0 0", "21 0 0 XY", "9 0 -2 Z", "5 0 0", "5 0 0 Min.Step",
        "8 0x8000000 0", "8 0x8000100 0", "5 0 0 \xB5m", "5 0x200000 0 Backlash",
        "8 0x8000001 0", "8 0x8000101 0", "5 0 0 steps", "5 0 0 Pitch", "8 0x8000000 0",
        "8 0x8000100 0", "5 0 0 mm", "5 0 0 Speed", "8 0x8000000 0", "8 0x8000100 0",
        "5 0 0 mm/s", "5 0x200000 0 Joystick", "8 0x8000000 0", "5 0 0", "5 0 0 mm/s",
        "5 0 0 Accel", "8 0x8000000 0", "8 0x8000100 0", "5 0 0"};
    const std::vector<std::string> serviceTail = {
        "5 0 0 Inv/Joyst", "6 0x40000001 2 +1632", "(", "6 0x40000001 100 +1634", "(",
        "9 0 -2  X", "9 0 1", ")", "6 0x40000001 100 +1639", "(", "9 0 -3  Y", "9 0 2", ")", ")",
        "6 0x40000001 100 +1645", "(", "9 0 -5  Z", "9 0 4", ")", ")",
        "6 0 2 +1664", "(", "5 0 0 White lamp control", "9 0 1", "5 0 0 Debug mode", "9 0 1", ")",
        ")"};
    const std::vector<std::string> userTail = {"5 0 0 Invert", "6 0x40000001 100 +1622", "(",
                                               "9 0x1 -2", "9 0x1 -3", ")", "9 0 -5", ")", ")"};
    const auto join = [](std::initializer_list<const std::vector<std::string>*> parts) {
        std::vector<std::string> all;
        for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
        return all;
    };
    const std::vector<std::string> close = {")"};
    w.Data()["Info"]["Modules"] = 2;
    EXPECT_EQ(Declared(w).lines, join({&head, &extraPixels, &closedLoop, &axes, &serviceTail}));
    w.Data()["Info"]["Modules"] = 0;
    EXPECT_EQ(Declared(w).lines, join({&head, &close, &axes, &userTail}));
}

// A configured port that did not open at load is offered all the same, once,
// and stays chosen; another port chosen in the list becomes "Port" at the
// next pass, and the controller is opened there only by "Initialise stage".
TEST_F(MarzTest, TheConfiguredPortIsOfferedOnceAndAChosenOneWaitsForInitialisation) {
    Device()["Port"] = 11;  // COM12: no such port here
    w.Load("VQMarz");
    std::vector<std::string> ports = Declared(w).ports;
    ASSERT_EQ(std::count(ports.begin(), ports.end(), "COM12"), 1);
    EXPECT_EQ(ports.back(), "COM12") << "appended after the ports that opened";
    const auto com5 = std::find(ports.begin(), ports.end(), "COM5");
    ASSERT_NE(com5, ports.end()) << "the controller's port opened at load";
    EXPECT_EQ(static_cast<int32_t>(Params()["PortIndex"]), static_cast<int32_t>(ports.size()) - 1);
    EXPECT_EQ(static_cast<int32_t>(Device()["Port"]), 11);
    EXPECT_EQ(Declared(w).ports, ports) << "offered once, on every pass";

    Params()["PortIndex"] = static_cast<int32_t>(com5 - ports.begin());  // the user picks COM5
    Declared(w);
    EXPECT_EQ(static_cast<int32_t>(Device()["Port"]), 4);
    EXPECT_TRUE(Sent().empty()) << "nothing is opened by the choice itself";
    ASSERT_EQ(Initialise(), 0);
    EXPECT_EQ(StageWorld::Count(Sent(), "?ipreter"), 1u);
    EXPECT_EQ(w.Move("X", 10.0), 0);
}

// A stored port index at the top of the integers names no COM number: the
// list offers no such port, nothing is chosen, and the stored index stays.
TEST_F(MarzTest, APortIndexAtTheTopOfTheIntegersIsNotOfferedAndStays) {
    Device()["Port"] = 2147483647;
    w.Load("VQMarz");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const std::vector<std::string> ports = Declared(w).ports;
        for (const std::string& port : ports) EXPECT_EQ(port.find('-'), std::string::npos) << port;
        EXPECT_EQ(static_cast<int32_t>(Params()["PortIndex"]), static_cast<int32_t>(ports.size()));
        EXPECT_EQ(static_cast<int32_t>(Device()["Port"]), 2147483647);
    }
}

}  // namespace

namespace {

// Each pass of the page gives what has no value yet its initial value and
// keeps the user's; "Min.Step" becomes every motor's Af (never below the
// finest step), and Y takes the backlash of X.
// Every list, field, box and port entry of the page (service mode shows them
// all) only stores into its node under the module key; "Initialise stage"
// runs under its own command key; the frame, labels and groups carry none.
TEST_F(MarzTest, ThePagesInputsOnlyStoreIntoTheirNodes) {
    w.Load("VQMarz");
    Device()["Mode"] = 4;
    w.Data()["Info"]["Modules"] = 2;
    const auto key = static_cast<int32_t>(GetHash("VQMarz"));
    const auto page = kestrola::acquisition_testing::BuildHook<kestrola::testing::RecordingWidger>(
        *w.world, w.Ctx(), "ConfigTree", key);
    ASSERT_FALSE(page.Of(VQW_KIND_MENU_ENTRY).empty()) << "the configured port at least";
    const auto init =
        static_cast<int32_t>(GetHash("&CVQStage::Oper,GetParam_(),0") + static_cast<uint32_t>(key));
    for (const auto& widget : page.widgets) {
        SCOPED_TRACE(std::to_string(widget.kind) + " " + widget.text + widget.image);
        switch (widget.kind) {
            case VQW_KIND_COMBO:
            case VQW_KIND_EDIT:
            case VQW_KIND_CHECK:
            case VQW_KIND_MENU_ENTRY:
                EXPECT_TRUE(widget.bound && !widget.method && widget.key == key && widget.object);
                break;
            case VQW_KIND_IMAGE:
                EXPECT_TRUE(widget.bound && widget.method && widget.key == init && widget.p1 == 0);
                break;
            default:
                EXPECT_FALSE(widget.bound);
        }
    }
}

TEST_F(MarzTest, ThePagesPassGivesDefaultsAndCarriesStepsAndBacklashToTheMotors) {
    w.Load("VQMarz");
    Record("X")["Back"] = 7.0;
    Record("Z")["Back"].Remove(1);
    Params()["StepXY"] = 0.005;
    Params()["StepZ"] = 0.3;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree",
                                             static_cast<int32_t>(GetHash("VQMarz")));
    const struct {
        const char* node;
        double value;
    } device[] = {{"TargetW", 0.2}, {"SpeedX", 10.0}, {"PitchZ", 0.5}};
    for (const auto& d : device) EXPECT_DOUBLE_EQ(Device()[d.node].Get(-1.0), d.value) << d.node;
    EXPECT_DOUBLE_EQ(Record("Z")["Back"].Get(-1.0), 50.0);
    EXPECT_DOUBLE_EQ(Record("Y")["Back"].Get(-1.0), 7.0);
    for (const char* motor : {"X", "Y", "XT", "YT", "Xabs", "Yabs"})
        EXPECT_DOUBLE_EQ(Record(motor)["Af"].Get(0.0), 0.01) << motor;
    EXPECT_DOUBLE_EQ(Record("Z")["Af"].Get(0.0), 0.3);
}

}  // namespace
