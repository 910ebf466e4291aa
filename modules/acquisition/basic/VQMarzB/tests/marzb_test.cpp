// VQMarzB staged in the assembled program against the Tango persona. It runs
// on the same stage core as VQMarz, so the same session of moves, read-backs,
// calibration and fast-mapping lines must put the same lines on the wire;
// what differs is its keyed entry in the selector lists and the end-of-mapping
// trace that goes to VQTrace.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

void Configure(StageWorld& w, const char* module) {
    const CVQVar device = w.Device(module);
    device["Port"] = kPort;
    device["Type"] = 0;
    device["Mode"] = 1 | 2 | 8;  // KESTO, calibration, trigger count checked
    device["SpeedX"] = 10.0;
    device["JoyStick"] = 5.0;
    device["AccelX"] = 0.1;
    device["SpeedZ"] = 1.0;
    device["AccelZ"] = 0.01;
    device["PitchX"] = 2.0;
    device["PitchZ"] = 0.5;
    w.ModuleParams(module)["ExtraStep"] = 2;
}

int32_t Kesto(StageWorld& w, const char* module, int32_t mode, double* step) {
    CVQParList list("Mode", CVQPar(mode), "Step", CVQPar(static_cast<void*>(step)), "Delay",
                    CVQPar(0.01), "Count", CVQPar(10), "Angle", CVQPar(0.0));
    return w.Call(module, "KESTO", &list);
}

int32_t SendSetup(StageWorld& w, const char* module, int32_t mode) {
    CVQParList list("Mode", CVQPar(mode), "Axis", CVQPar(0));
    return w.Call(module, "Setup", &list);
}

// The lines with runs of the same poll ("statusaxis" while a travel lasts)
// kept once: how often a poll repeats depends on the persona's thread.
std::vector<std::string> Collapsed(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (kept.empty() || line != kept.back() || (line.rfind("?", 0) != 0 && line != "statusaxis"))
            kept.push_back(line);
    return kept;
}

// One session: the first opening with its calibration (the user says OK),
// XY and Z moves with a backlash approach, a read-back, and a mapping of two
// KESTO lines. Answers every line the controller received.
std::vector<std::string> Session(const char* module) {
    StageWorld w(std::string("marzb-") + module);
    MarzPersona stage(MarzPersona::Kind::tango, w.clock);
    stage.mapToPort(kPort + 1);
    stage.setTravel(100000, 75000);
    stage.setLimits(0, 0, 0, 0);
    w.prompt.SetFixedAnswer(1);
    Configure(w, module);
    w.Load(module);
    w.Read("X");
    EXPECT_EQ(w.Move("X", 100.0, "Y", 50.0), 0);
    EXPECT_EQ(w.Move("X", 20.0), 0);
    EXPECT_EQ(w.Move("Z", 3.0), 0);
    w.Read("Y");
    EXPECT_EQ(SendSetup(w, module, 1), 0);
    double step = 1.0;
    EXPECT_EQ(Kesto(w, module, 0, &step), 0);
    stage.setTriggerCount(12);
    EXPECT_EQ(Kesto(w, module, 4, &step), 0);
    EXPECT_TRUE(stage.waitForCommand("mor -16.60 0.00 0.00"));
    EXPECT_EQ(Kesto(w, module, 4, &step), 0);
    EXPECT_EQ(SendSetup(w, module, 2), 0);
    // A last exchange: the lines before it, some sent without a reply, are in.
    w.Read("X");
    EXPECT_TRUE(w.Errors().empty());
    return Collapsed(stage.commands());
}

TEST(MarzBTest, TheSameSessionSendsWhatTheFirstStageModuleSends) {
    const std::vector<std::string> first = Session("VQMarz");
    const std::vector<std::string> second = Session("VQMarzB");
    ASSERT_GT(first.size(), 20u);
    EXPECT_EQ(StageWorld::Count(second, "!cal"), 1u) << "the calibration ran";
    EXPECT_EQ(StageWorld::Count(second, "!triga x"), 1u) << "the trigger was set up";
    size_t same = 0;
    while (same < first.size() && same < second.size() && first[same] == second[same]) ++same;
    EXPECT_EQ(same, first.size()) << "first difference at " << same << ": "
                                  << (same < first.size() ? first[same] : "(end)") << " | "
                                  << (same < second.size() ? second[same] : "(end)") << " after "
                                  << (same > 0 ? first[same - 1] : "");
    EXPECT_EQ(second.size(), first.size()) << "last: " << first.back() << " | " << second.back();
}

class MarzBWorldTest : public ::testing::Test {
protected:
    MarzBWorldTest() : w("marzb"), stage(MarzPersona::Kind::tango, w.clock) {
        stage.mapToPort(kPort + 1);
        Configure(w, "VQMarzB");
        w.Device("VQMarzB")["Mode"] = 1;
    }
    int32_t Key() const { return static_cast<int32_t>(GetHash("VQMarzB")); }
    int32_t Adjust(std::vector<double>* real, std::vector<double>* virt, int32_t count,
                   int32_t mode, int32_t* id) {
        CVQParList list("Real", CVQPar(real ? static_cast<void*>(real->data()) : nullptr),
                        "Virtual", CVQPar(virt ? static_cast<void*>(virt->data()) : nullptr),
                        "Count", CVQPar(count), "Mode", CVQPar(mode), "ID",
                        CVQPar(static_cast<void*>(id)));
        return w.Call("VQMarzB", "Adjust", &list);
    }
    CVQVar Choices(const char* selector) {
        return w.Config()["Hardware"]["Motors"][selector][0];
    }
    std::vector<std::string> Traces() {
        return w.Texts(w.Par()["Params"]["VQTrace"]["Lines"]);
    }
    // Opens a calibrated Tango with its encoders set up (closed loop).
    void OpenWithEncoders() {
        stage.setTravel(100000, 75000);
        stage.setLimits(0, 100000, 0, 75000);
        const double stored[4] = {0, 0, 100000, 75000};
        for (int i = 0; i < 4; ++i) w.ModuleParams("VQMarzB")["Lim"][i] = stored[i];
        w.Device("VQMarzB")["Mode"] = 2 | 4;
        w.Load("VQMarzB");
        w.Read("X");
    }
    StageWorld w;
    MarzPersona stage;
};

TEST_F(MarzBWorldTest, StartUpEntersItselfByKeyAndWritesFiveMotors) {
    Choices("StageXY")["Names"][Key()] = "My stage";  // the user's name stays
    w.Record("Xabs", "VQMarzB")["ID"] = "Xabs";
    w.Record("X", "VQMarzB")["Mode"] = 0x11048003;
    w.Load("VQMarzB");
    for (const char* selector : {"StageXY", "StageZ"}) {
        SCOPED_TRACE(selector);
        const CVQVar c = Choices(selector);
        EXPECT_STREQ(c["Modules"][Key()].GetString().c_str(), "VQMarzB");
        EXPECT_EQ(static_cast<int32_t>(c["Values"][Key()]), Key());
        EXPECT_EQ(static_cast<int32_t>(c["Steps"][Key()]), Key());
        EXPECT_FALSE(c["Skip"].Exists());
    }
    EXPECT_STREQ(Choices("StageXY")["Names"][Key()].GetString().c_str(), "My stage");
    EXPECT_STREQ(Choices("StageZ")["Names"][Key()].GetString().c_str(), "M\xE4rzhauser B");
    EXPECT_EQ(static_cast<int32_t>(w.Record("X", "VQMarzB")["Mode"]), 0x11048001);
    EXPECT_EQ(static_cast<int32_t>(w.Record("XT", "VQMarzB")["Mode"]), 0x11040180);
    EXPECT_STREQ(w.Record("YT", "VQMarzB")["Link"].GetString().c_str(), "Y");
    EXPECT_FALSE(w.Record("Xabs", "VQMarzB").Exists()) << "no controller-frame motors";
    EXPECT_FALSE(w.Record("MarzLamp", "VQMarzB").Exists());
    EXPECT_EQ(static_cast<int32_t>(w.Record("X", "VQMarzB")["SuppMode"]), 1);
    CVQParList attach("Mode", CVQPar(1));
    EXPECT_EQ(w.Call("VQMarzB", "AttachModule", &attach), E_NOTIMPL);
}

// Start-up takes the motor step as X's and Z's records hold it, a fine one
// too; only a step that cannot be one takes the finest the page allows.
TEST_F(MarzBWorldTest, StartUpKeepsTheStoredStepAndMendsOnlyOneThatIsNone) {
    w.Record("X", "VQMarzB")["Af"] = 0.005;
    w.Record("Z", "VQMarzB")["Af"] = 0.0;
    w.Load("VQMarzB");
    const CVQVar params = w.ModuleParams("VQMarzB");
    EXPECT_DOUBLE_EQ(static_cast<double>(params["StepXY"]), 0.005);
    for (const char* motor : {"X", "Y", "XT", "YT"})
        EXPECT_DOUBLE_EQ(static_cast<double>(w.Record(motor, "VQMarzB")["Af"]), 0.005) << motor;
    EXPECT_DOUBLE_EQ(static_cast<double>(params["StepZ"]), 0.01);
    EXPECT_DOUBLE_EQ(static_cast<double>(w.Record("Z", "VQMarzB")["Af"]), 0.01);
}

// Under closed-loop control a move that the motor service makes without
// backlash compensation is still the absolute "moa": this stage never opens
// the loop for a relative step. Its errors carry the source "Marzhauser".
TEST_F(MarzBWorldTest, AMoveWithoutBacklashUnderClosedLoopStaysAbsolute) {
    OpenWithEncoders();
    ASSERT_LT(StageWorld::Index(stage.commands(), "!ctr 2 2"), stage.commands().size())
        << "closed loop switched on";
    ASSERT_EQ(w.Move("X", 100.0, "Y", 50.0), 0);
    w.Read("X");
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 110.0, "Y", 50.0, VQMS_NO_BACKLASH), 0);
    const std::vector<std::string> sent = stage.commands();
    EXPECT_EQ(StageWorld::Count(sent, "moa 110.00 50.00"), 1u);
    for (const std::string& line : sent) {
        EXPECT_NE(line.rfind("mor", 0), 0u) << line;
        EXPECT_NE(line.rfind("!ctr", 0), 0u) << line;
    }
    EXPECT_NEAR(stage.position()[0], 110.0, 1e-9);
    EXPECT_TRUE(w.Errors().empty());
}

// A speed given with a move stays the stage's: the moves after it send the
// speeds the module holds (the joystick's, once it was back on) instead of
// going back to "SpeedX" when the joystick goes off.
TEST_F(MarzBWorldTest, ASpeedGivenWithAMoveIsKeptForTheMovesAfterIt) {
    w.Load("VQMarzB");
    w.Read("X");
    const auto speedBefore = [&](const std::string& move) {
        const std::vector<std::string> sent = stage.commands();
        const size_t at = StageWorld::Index(sent, move);
        std::string speed;
        for (size_t i = 0; i < at && i < sent.size(); ++i)
            if (sent[i].rfind("!vel ", 0) == 0) speed = sent[i];
        return at < sent.size() ? speed : "no " + move;
    };
    ASSERT_EQ(w.Move("X", 20.0), 0);
    EXPECT_EQ(speedBefore("moa 20.00 0.00"), "!vel 5 5 2") << "SpeedX 10 over the 2 mm pitch";
    stage.clearCommands();
    int32_t result = -1;
    std::thread([&] { result = w.Root().MoveStage("X", 100.0, w.Ctx(), VQMS_STORE_1, nullptr, 0, 2.0, 0); })
        .join();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(speedBefore("moa 100.00 0.00"), "!vel 1 1 2") << "2 mm/s asked with the move";
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 150.0), 0);
    EXPECT_EQ(speedBefore("moa 150.00 0.00"), "!vel 2.5 2.5 2") << "the joystick's 5 mm/s kept";
    EXPECT_NEAR(stage.position()[0], 150.0, 1e-9);
}

// A "Refresh" while a move holds the stage does not wait for it: the move
// publishes the position at every poll itself. The stop word then ends the
// move with the controller's abort.
TEST_F(MarzBWorldTest, ARefreshDuringAMoveReturnsAtOnce) {
    w.Load("VQMarzB");
    w.Read("X");
    stage.answerWith("statusaxis", "M--", "moa");  // X never arrives
    stage.clearCommands();
    std::atomic<bool> ended{false};
    int32_t result = -1;
    std::thread mover([&] {
        result = w.Move("X", 500000.0);
        ended = true;
    });
    ASSERT_TRUE(stage.waitForCommand("statusaxis"));
    CVQParList none("Mode", CVQPar(0), "Axis", CVQPar(0));
    EXPECT_EQ(w.Call("VQMarzB", "Refresh", &none), 0);
    EXPECT_FALSE(ended) << "the refresh waited for the move";
    std::thread([&] { w.Root().MoveStage("X", 0.0, w.Ctx(), VQMS_STOP, nullptr, 0, 0, 0); }).join();
    mover.join();
    EXPECT_EQ(result, 0) << "a stopped move is no failure";
    EXPECT_TRUE(stage.waitForCommand("a"));
}

// With encoders, the read at the end of a move finds the commanded position
// new and publishes what the encoders read; a second read at rest finds the
// commanded position unchanged and leaves X and Y as they were published.
TEST_F(MarzBWorldTest, AfterAMoveTheEncodersArePublishedOnceAndAnUnchangedReadPublishesNoXy) {
    OpenWithEncoders();
    stage.setEncoderError(0.5, -0.25);
    ASSERT_EQ(w.Move("X", 100.0, "Y", 50.0), 0);
    EXPECT_EQ(w.Steps("X", "VQMarzB"), 2010);
    EXPECT_EQ(w.Steps("Y", "VQMarzB"), 995);
    const CVQVar positions = w.Config()["Common"]["MotorPos"];
    positions["X"][Key()] = 7;
    positions["Y"][Key()] = 7;
    positions["Z"][Key()] = 7;
    stage.clearCommands();
    CVQParList none("Mode", CVQPar(0), "Axis", CVQPar(0));
    EXPECT_EQ(w.Call("VQMarzB", "Refresh", &none), 0);
    // The stage reads what it is sent on a thread of its own: the move's last
    // lines, the joystick's speeds handed back, which want no answer, may be
    // read only after the clear.
    std::vector<std::string> sent = stage.commands();
    const auto moveTail = [](const std::string& line) {
        return line.rfind("!vel", 0) == 0 || line.rfind("!accel", 0) == 0 || line.rfind("!joy", 0) == 0 ||
               line.rfind("?joy", 0) == 0;
    };
    while (!sent.empty() && moveTail(sent.front())) sent.erase(sent.begin());
    EXPECT_EQ(sent, (std::vector<std::string>{"!encpos x 0", "!encpos y 0", "?pos"}));
    EXPECT_EQ(w.Steps("X", "VQMarzB"), 7) << "no X published at rest";
    EXPECT_EQ(w.Steps("Y", "VQMarzB"), 7);
    EXPECT_EQ(w.Steps("Z", "VQMarzB"), 0) << "Z follows every read";
}

// A Tango inverts an axis itself once initialised: the module sends the
// target as it stands and reads it back so.
TEST_F(MarzBWorldTest, ATangoInvertedAxisIsSentAsItStands) {
    w.Device("VQMarzB")["Inv"] = 1;
    w.Load("VQMarzB");
    w.Read("X");
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 10.0), 0);
    EXPECT_EQ(StageWorld::Count(stage.commands(), "moa 10.00 0.00"), 1u);
    EXPECT_NEAR(w.Read("X"), 10.0, 1e-9);
}

TEST_F(MarzBWorldTest, TheControllerFrameBeforeACalibrationIsRefusedUnderTheStagesSource) {
    w.Load("VQMarzB");
    w.Read("X");
    w.Record("Xabs", "VQMarzB")["Mode"] = 0x11040080;
    w.Record("Xabs", "VQMarzB")["Af"] = 0.05;
    EXPECT_LT(w.Move("Xabs", 10.0), 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Marzhauser XY stage is not calibrated. ID=0"), std::string::npos)
        << errors[0];
    // No lamp motor: the key is one this stage does not drive.
    w.Device("VQMarzB")["LampControl"] = 1;
    w.Record("MarzLamp", "VQMarzB")["Mode"] = 0x1884;
    stage.clearCommands();
    EXPECT_LT(w.Move("MarzLamp", 10.0), 0);
    for (const std::string& line : stage.commands()) EXPECT_NE(line.rfind("!a", 0), 0u) << line;
}

TEST_F(MarzBWorldTest, EachEndOfAMappingSendsOneTraceWithItsLength) {
    w.Load("VQMarzB");
    w.Read("X");
    EXPECT_EQ(SendSetup(w, "VQMarzB", 0x101), 0) << "only the low byte counts";
    w.clock.advance(std::chrono::milliseconds(12600));
    EXPECT_EQ(SendSetup(w, "VQMarzB", 2), 0);
    w.clock.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(SendSetup(w, "VQMarzB", 2), 0);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"Finish mapping in 13 sec", "Finish mapping in 15 sec"}));
    // "ModuleName" a wide text, "LogLine" by address, "Level" an integer.
    const CVQVar trace = w.Par()["Params"]["VQTrace"];
    EXPECT_EQ(w.Texts(trace["Kinds"]), (std::vector<std::string>(2, "8 1000 4")));
    EXPECT_EQ(w.Texts(trace["Modules"]), (std::vector<std::string>(2, "Stage")));
    EXPECT_GE(StageWorld::Count(stage.commands(), "!joy 2"), 2u) << "the joystick is back on";
}

TEST_F(MarzBWorldTest, TheConfigurationPageDeclaresItsRowsInOrder) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    w.Load("VQMarzB");
    w.Device("VQMarzB")["Mode"] = 4;  // encoders: the target window is enabled
    w.Device("VQMarzB")["Z"] = 1;     // no Z axis: its fields are disabled
    w.Record("X", "VQMarzB")["SuppMode"] = 0;
    auto lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key()).Lines(Key());
    // The port entries are the ports found on this machine.
    std::erase_if(lines, [](const std::string& l) { return l.rfind("28 ", 0) == 0; });
    std::vector<std::string> expected = {"7 0x188400 1 M\xE4rzhauser B",
                                         "(",
                                         "18 0x80004 0 Plus",
                                         ")",
                                         "(",
                                         "6 0 6 +1405",
                                         "(",
                                         "5 0 0 Type",
                                         "14 0x8000000 -1",
                                         "size 12",
                                         "(",
                                         "5 0 0 Tango",
                                         "5 0 0 Venus",
                                         ")",
                                         "5 0 0   Port",
                                         "14 0x8000000 0",
                                         "size 11",
                                         "(",
                                         ")",
                                         "5 0x1 0",
                                         "6 0 3 +1435",
                                         "(",
                                         "22 0x1 0 Init",
                                         ")",
                                         ")",
                                         "6 0x40000001 100 +1446",
                                         "(",
                                         "9 0 2 Calibration  ",
                                         "9 0 4 Encoder ",
                                         "5 0 0 TW",
                                         "8 0x8000000 0",
                                         "size 5",
                                         "5 0 0 \xB5m",
                                         ")",
                                         "6 0x40000001 100 +1455",
                                         "(",
                                         "9 0 1 Support KESTO",
                                         "5 0x100 0     Extra pixels",
                                         "14 0x8000100 -1",
                                         "size 7",
                                         "("};
    for (int i = 0; i <= 10; ++i) expected.push_back("5 0 0 " + std::to_string(i));
    for (const char* line : {")",
                             ")",
                             "6 0 4 +1472",
                             "(",
                             "21 0 0",
                             "21 0 0 XY",
                             "9 0 -2 Z",
                             "5 0 0",
                             "5 0 0 Min.Step",
                             "8 0x8000000 0",
                             "8 0x8000100 0",
                             "5 0 0 \xB5m",
                             "5 0x200000 0 Backlash",
                             "8 0x8000001 0",
                             "8 0x8000101 0",
                             "5 0 0 steps",
                             "5 0 0 Pitch",
                             "8 0x8000000 0",
                             "8 0x8000100 0",
                             "5 0 0 mm",
                             "5 0 0 Speed",
                             "8 0x8000000 0",
                             "8 0x8000100 0",
                             "5 0 0 mm/s",
                             "5 0x200000 0 Joystick",
                             "8 0x8000000 0",
                             "5 0 0",
                             "5 0 0 mm/s",
                             "5 0 0 Accel",
                             "8 0x8000000 0",
                             "8 0x8000100 0",
                             "5 0 0",
                             "5 0 0 Invert",
                             "6 0x40000001 100 +1521",
                             "(",
                             "9 0x1 -2",
                             "9 0x1 -3",
                             ")",
                             "9 0 -5",
                             ")",
                             ")"})
        expected.push_back(line);
    EXPECT_EQ(lines, expected);
}

// The frame's one fold button takes the left-expander form where the skin
// puts expanders on the left, and the plain form elsewhere.
TEST_F(MarzBWorldTest, TheFoldButtonFollowsTheSkinsExpanderSide) {
    using namespace kestrola::acquisition_testing;
    w.Load("VQMarzB");
    const std::string headers[] = {"F'M\xE4rzhauser B'(+80004)(", "F'M\xE4rzhauser B'(+80005)(",
                                   "F'M\xE4rzhauser B'(+80005)(", "F'M\xE4rzhauser B'(+80004)("};
    for (size_t i = 0; i < std::size(headers); ++i)
        EXPECT_EQ(ShapeUnderSkin(*w.world, w.Ctx(), "ConfigTree", Key(), kSkinModes[i], headers[i].size()),
                  headers[i])
            << kSkinModes[i];
}

// At the service level the page adds the closed-loop box (only with the
// encoders on), the joystick directions beside the inversions and the debug
// switch.
TEST_F(MarzBWorldTest, TheServiceLevelAddsClosedLoopJoystickDirectionsAndDebug) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    w.Load("VQMarzB");
    w.Device("VQMarzB")["Mode"] = 4;
    const auto from = [](const std::vector<std::string>& lines, const std::string& first,
                         size_t count) {
        const auto at = std::find(lines.begin(), lines.end(), first);
        if (at == lines.end() || static_cast<size_t>(lines.end() - at) < count)
            return std::vector<std::string>{};
        return std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(count));
    };
    const auto build = [&] {
        return BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key()).Lines(Key());
    };
    w.Data()["Info"]["Modules"] = 2;
    std::vector<std::string> lines = build();
    EXPECT_EQ(from(lines, "6 0x40000001 100 +1464", 4),
              (std::vector<std::string>{"6 0x40000001 100 +1464", "(",
                                        "9 0 -17 Closed loop always ON", ")"}));
    EXPECT_EQ(from(lines, "5 0 0 Inv/Joyst", 26),
              (std::vector<std::string>{"5 0 0 Inv/Joyst",
                                        "6 0x40000001 2 +1531",
                                        "(",
                                        "6 0x40000001 100 +1533",
                                        "(",
                                        "9 0 -2  X",
                                        "9 0 1",
                                        ")",
                                        "6 0x40000001 100 +1538",
                                        "(",
                                        "9 0 -3  Y",
                                        "9 0 2",
                                        ")",
                                        ")",
                                        "6 0x40000001 100 +1544",
                                        "(",
                                        "9 0 -5  Z",
                                        "9 0 4",
                                        ")",
                                        ")",
                                        "6 0 2 +1563",
                                        "(",
                                        "5 0 0 Debug mode",
                                        "9 0 1",
                                        ")",
                                        ")"}));
    EXPECT_EQ(lines.back(), ")") << "the frame's group ends last";
    // Without encoders the closed-loop row is an empty group.
    w.Device("VQMarzB")["Mode"] = 0;
    lines = build();
    EXPECT_EQ(from(lines, "6 0x40000001 100 +1464", 3),
              (std::vector<std::string>{"6 0x40000001 100 +1464", "(", ")"}));
}

}  // namespace

TEST_F(MarzBWorldTest, ThePageGivesEveryXYMotorTheStepAtLeastOneHundredthAndKeepsTheEntry) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    w.Load("VQMarzB");
    EXPECT_FALSE(w.Record("Xabs", "VQMarzB").Exists());
    w.ModuleParams("VQMarzB")["StepXY"] = 0.005;
    w.ModuleParams("VQMarzB")["StepZ"] = 0.2;
    auto lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key()).Lines(Key());
    for (const char* motor : {"X", "Y", "XT", "YT", "Xabs", "Yabs"}) {
        SCOPED_TRACE(motor);
        EXPECT_DOUBLE_EQ(w.Record(motor, "VQMarzB")["Af"].Get(0.0), 0.01);
    }
    EXPECT_DOUBLE_EQ(w.Record("Z", "VQMarzB")["Af"].Get(0.0), 0.2);
    EXPECT_DOUBLE_EQ(w.ModuleParams("VQMarzB")["StepXY"].Get(0.0), 0.005) << "the entry stays";
    // The configured port is offered, as the last entry when it did not open.
    std::erase_if(lines, [](const std::string& l) { return l.rfind("28 ", 0) != 0; });
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("COM5"), std::string::npos) << lines.back();
}

// This stage traces its transforms only with debug on, a removal too, even
// into a trace folder that is already there.
TEST_F(MarzBWorldTest, WithoutDebugNoTransformLineIsTracedARemovalNeither) {
    w.Load("VQMarzB");
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path folder = std::filesystem::path(data) / "kestrola" / "Debug";
    std::filesystem::create_directories(folder);
    std::vector<double> real = {10, 20, 1}, virt = {0, 0, 0};
    int32_t id = 0;
    ASSERT_EQ(Adjust(&real, &virt, 1, 1, &id), 0);
    id = 0;
    ASSERT_EQ(Adjust(nullptr, nullptr, 0, -1, &id), 0);
    EXPECT_EQ(Adjust(nullptr, nullptr, 0, 0, nullptr), 0) << "the list is empty";
    EXPECT_FALSE(std::filesystem::exists(folder / "trans.txt"));
}

// With debug on (the service page's switch), every "Adjust" is traced: its
// count and mode with the first point of each array, and what became of it.
// Ids grow by one per fit and are not given again after a removal; a removal
// by id takes that record only, a fit of no points adds none.
TEST_F(MarzBWorldTest, WithDebugEveryAdjustmentIsTracedAndIdsAreNotReused) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    w.Load("VQMarzB");
    w.Data()["Info"]["Modules"] = 2;
    w.ModuleParams("VQMarzB")["Debug"] = 1;
    BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key());
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path trace = std::filesystem::path(data) / "kestrola" / "Debug" / "trans.txt";
    std::filesystem::remove(trace);

    // Three shifts of the sample: by (10, 20, 1), (100, 0, 0) and (0, 0, 5).
    const std::vector<std::vector<double>> shifts = {{10, 20, 1}, {100, 0, 0}, {0, 0, 5}};
    std::vector<int32_t> ids;
    for (const auto& shift : shifts) {
        std::vector<double> real = shift, virt = {0, 0, 0};
        int32_t id = 0;
        ASSERT_EQ(Adjust(&real, &virt, 1, 1, &id), 0);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Adjust(nullptr, nullptr, 0, 0, nullptr), 3);
    int32_t id = 2;
    ASSERT_EQ(Adjust(nullptr, nullptr, 0, -1, &id), 0);
    EXPECT_EQ(Adjust(nullptr, nullptr, 0, 0, nullptr), 2);
    std::vector<double> point = {0, 0, 0};
    ASSERT_EQ(Adjust(&point, nullptr, 1, 0, nullptr), 0);
    EXPECT_EQ(point, (std::vector<double>{10, 20, 6})) << "the second shift is gone";
    std::vector<double> none = {0, 0, 0};
    id = 7;
    EXPECT_EQ(Adjust(&none, &none, 0, 1, &id), E_FAIL);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(Adjust(nullptr, nullptr, 0, 0, nullptr), 2) << "a failed fit adds nothing";
    std::vector<double> real = {1, 2, 3}, virt = {0, 0, 0};
    ASSERT_EQ(Adjust(&real, &virt, 1, 1, &id), 0);
    EXPECT_EQ(id, 4);

    std::ifstream in(trace, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "adj count=1 mode=1\nreal 10 20 1\nvirtual 0 0 0\nadd ok\n"
              "adj count=1 mode=1\nreal 100 0 0\nvirtual 0 0 0\nadd ok\n"
              "adj count=1 mode=1\nreal 0 0 5\nvirtual 0 0 0\nadd ok\n"
              "adj count=0 mode=0\n"
              "adj count=0 mode=-1\nreset ok\n"
              "adj count=0 mode=0\n"
              "adj count=1 mode=0\nreal 0 0 0\n>> 10 20 6\nok\n"
              "adj count=0 mode=1\ndel ok\n"
              "adj count=0 mode=0\n"
              "adj count=1 mode=1\nreal 1 2 3\nvirtual 0 0 0\nadd ok\n");
}

// A cylinder asked of points that all stand at one place across its axis
// (four points in a line along it, with a bump in their heights) finds no
// circle: the fit keeps the plane through their mean height, with no table of
// the bump's residuals.
TEST_F(MarzBWorldTest, ACylinderOfPointsInALineAlongItsAxisKeepsThePlanesAlone) {
    w.Load("VQMarzB");
    std::vector<double> real = {0, -3, 0, 0, -1, 1, 0, 1, 1, 0, 3, 0};
    std::vector<double> virt = {0, -3, 0, 0, -1, 0, 0, 1, 0, 0, 3, 0};
    int32_t id = 0;
    ASSERT_EQ(Adjust(&real, &virt, 4, 2, &id), 0);
    EXPECT_EQ(id, 1);
    std::vector<double> point = {0, 0, 0};
    ASSERT_EQ(Adjust(&point, nullptr, 1, 0, nullptr), 0);
    EXPECT_NEAR(point[0], 0, 1e-12);
    EXPECT_NEAR(point[1], 0, 1e-12);
    EXPECT_NEAR(point[2], 0.5, 1e-12) << "a table would add 0.4 of the bump";
}
