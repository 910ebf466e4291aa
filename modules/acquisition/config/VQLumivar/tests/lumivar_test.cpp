// VQLumivar in the assembled program against the Lumivar persona on a
// pseudo-terminal: the records it writes, the power settings on the wire,
// the settling wait on the test clock, and what it refuses.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "app/core/root.h"
#include "app/core/root_runner.h"
#include "hardware/testing/lumivar/lumivar_persona.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::kSkinModes;
using kestrola::acquisition_testing::ShapeUnderSkin;
using kestrola::acquisition_testing::StageWorld;
using kestrola::hw::testing::LumivarPersona;

namespace {

class LumivarTest : public ::testing::Test {
protected:
    LumivarTest() : w("lumivar") { laser.mapToPort(7); }  // the default port index 6
    CVQVar Power() { return w.Record("LaserPower", "VQLumivar"); }
    int32_t Position() { return w.Steps("LaserPower", "VQLumivar"); }
    std::vector<std::string> Sent() { return laser.commands(); }
    // Loads the module with a record that waits for nothing unless told.
    void Open(int32_t delay = 0, double maxz = 200) {
        w.Load("VQLumivar");
        Power()["Delay"] = delay;
        Power()["Maxz"] = maxz;
    }
    void Idle() {
        w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    }
    std::string StatusTip();
    StageWorld w;
    LumivarPersona laser;
};

TEST_F(LumivarTest, StartUpWritesThePowerAndSwitchRecordsAndAdjustsTheShutters) {
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    motors["LaserShutter1"][0]["Type"] = 5;
    motors["LaserShutter1"][0]["Addr"] = 9;
    motors["LaserShutter2"][0]["Mode"] = 6;
    Power()["Mode"] = static_cast<int32_t>(0xFFFFFFFF);
    Power()["Maxz"] = 150.0;
    w.Load("VQLumivar");
    EXPECT_EQ(static_cast<int32_t>(Power()["Mode"]), 0x2818401);
    EXPECT_STREQ(Power()["Name"].GetString().c_str(), "Laser power");
    EXPECT_EQ(static_cast<int32_t>(Power()["Port"]), 6);
    EXPECT_DOUBLE_EQ(Power()["Maxz"].Get(0.0), 150.0) << "the user's limit stays";
    EXPECT_EQ(static_cast<int32_t>(Power()["Delay"]), 1000);
    EXPECT_STREQ(Power()["Unit"].GetString().c_str(), "mW");
    const CVQVar laserSwitch = w.Record("LaserSwitch", "VQQuintar");
    EXPECT_EQ(static_cast<int32_t>(laserSwitch["Mode"]), 0xCB0);
    EXPECT_EQ(static_cast<int32_t>(laserSwitch["Addr"]), 2);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"]["LaserSwitch"]),
              static_cast<int32_t>(GetHash("Instrument")));
    EXPECT_EQ(static_cast<int32_t>(motors["LaserShutter1"][0]["Type"]), 2);
    EXPECT_EQ(static_cast<int32_t>(motors["LaserShutter1"][0]["Addr"]), 2);
    EXPECT_EQ(static_cast<int32_t>(motors["LaserShutter2"][0]["Mode"]), 7);
    const CVQVar accessory = motors["Accessory"][0];
    EXPECT_STREQ(accessory["Names"][0].GetString().c_str(), "Lumivar");
    EXPECT_EQ(static_cast<int32_t>(accessory["Skip"]), 1) << "offered as a skipped choice";

    CVQParList keep("Mode", CVQPar(1));
    EXPECT_EQ(w.Call("VQLumivar", "AttachModule", &keep), 0);
    EXPECT_TRUE(Power().Exists());
    CVQParList none;
    EXPECT_EQ(w.Call("VQLumivar", "AttachModule", &none), 0);
    EXPECT_FALSE(Power().Exists());
    EXPECT_FALSE(laserSwitch.Exists());
    EXPECT_FALSE(motors["LaserShutter1"][0].Exists());
    EXPECT_EQ(accessory["Names"].GetSize(), 0);
}

// What a start-up finds in place stays: a choice already offered (with its
// Skip bit), a first shutter of type 2 with its address, a second shutter
// whose mode is 0.
TEST_F(LumivarTest, AStartUpLeavesWhatItFindsInPlace) {
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    const CVQVar accessory = motors["Accessory"][0];
    accessory["Names"][0] = "Lumivar";
    accessory["Modules"][0] = "VQLumivar";
    accessory["Values"][0] = static_cast<int32_t>(GetHash("VQLumivar"));
    accessory["Skip"] = 0;
    motors["LaserShutter1"][0]["Type"] = 2;
    motors["LaserShutter1"][0]["Addr"] = 9;
    motors["LaserShutter2"][0]["Mode"] = 0;
    w.Load("VQLumivar");
    EXPECT_EQ(accessory["Names"].GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(accessory["Skip"]), 0);
    EXPECT_EQ(static_cast<int32_t>(motors["LaserShutter1"][0]["Addr"]), 9);
    EXPECT_EQ(static_cast<int32_t>(motors["LaserShutter2"][0]["Mode"]), 0);
    CVQParList none;
    EXPECT_EQ(w.Call("VQLumivar", "Setup", &none), E_NOTIMPL);
}

// The shutters' records adjusted and removed are those their selectors
// choose, not their first ones; the first shutter's new type and address
// bring no new change stamp; a stored power "Mode" keeps only bits 0 and 16;
// a "Mode" passed by address is read through it.
TEST_F(LumivarTest, TheSelectedShutterRecordsAreAdjustedAndRemoved) {
    const CVQVar config = w.Config();
    const CVQVar motors = config["Hardware"]["Motors"];
    for (const char* shutter : {"LaserShutter1", "LaserShutter2"}) {
        const int32_t selector = static_cast<int32_t>(GetHash(shutter)) ^ 0x5a5a;
        config["Hardware"]["Selectors"][shutter] = selector;
        config["Common"]["MotorPos"][selector][0] = 1;
        motors[shutter][0]["Type"] = 5;
        motors[shutter][0]["Mode"] = 6;
        motors[shutter][1]["Type"] = 5;
        motors[shutter][1]["Addr"] = 9;
        motors[shutter][1]["Mode"] = 7;
    }
    Power()["Mode"] = 0x10001;
    const int32_t stamp = motors["LaserShutter1"][1].GetStamp();
    w.Load("VQLumivar");
    EXPECT_EQ(static_cast<int32_t>(Power()["Mode"]), 0x2818401);
    EXPECT_EQ(static_cast<int32_t>(motors["LaserShutter1"][1]["Type"]), 2);
    EXPECT_EQ(static_cast<int32_t>(motors["LaserShutter1"][1]["Addr"]), 2);
    EXPECT_EQ(motors["LaserShutter1"][1].GetStamp(), stamp) << "no new change stamp";
    EXPECT_EQ(static_cast<int32_t>(motors["LaserShutter1"][0]["Type"]), 5) << "not the selected record";
    EXPECT_EQ(static_cast<int32_t>(motors["LaserShutter2"][1]["Mode"]), 7);
    EXPECT_EQ(static_cast<int32_t>(motors["LaserShutter2"][0]["Mode"]), 6) << "not the selected record";

    int32_t mode = 1;
    CVQParList keep("Mode", CVQPar::ByPointer(VQ_INT, &mode));
    EXPECT_EQ(w.Call("VQLumivar", "AttachModule", &keep), 0);
    EXPECT_TRUE(Power().Exists());
    mode = 0;
    EXPECT_EQ(w.Call("VQLumivar", "AttachModule", &keep), 0);
    EXPECT_FALSE(Power().Exists());
    for (const char* shutter : {"LaserShutter1", "LaserShutter2"}) {
        SCOPED_TRACE(shutter);
        EXPECT_EQ(motors[shutter].GetSize(), 1) << "the selected record removed";
        EXPECT_EQ(static_cast<int32_t>(motors[shutter][0]["Type"]), 5) << "the other one kept";
    }
}

TEST_F(LumivarTest, PowersGoOutInWattsAndAnAcceptedOneBecomesThePosition) {
    Open(0, 2000);
    const struct {
        double mw;
        const char* line;
    } rows[] = {{50, "p 0.05"}, {123, "p 0.123"}, {0, "p 0"}, {1500, "p 1.5"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        laser.clearCommands();
        ASSERT_EQ(w.Move("LaserPower", row.mw), 0);
        EXPECT_EQ(Sent(), std::vector<std::string>{row.line}) << "no query without a delay";
        EXPECT_EQ(Position(), static_cast<int32_t>(row.mw));
    }
    EXPECT_EQ(laser.framing(), "115200,n,8,1");
    EXPECT_TRUE(w.Errors().empty());
}

TEST_F(LumivarTest, WithADelayTheSetWaitsUntilTheOutputIsWithinThreeMilliwatts) {
    Open(1000);
    laser.setLag(3);
    const auto before = w.clock.elapsed();
    ASSERT_EQ(w.Move("LaserPower", 50.0), 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"p 0.05", "pa?", "pa?", "pa?"}));
    EXPECT_LE(w.clock.elapsed() - before, std::chrono::milliseconds(1000));
    EXPECT_EQ(Position(), 50);

    laser.clearCommands();
    laser.setLag(1000);  // never gets there: the wait ends at its deadline
    ASSERT_EQ(w.Move("LaserPower", 100.0), 0);
    EXPECT_GE(StageWorld::Count(Sent(), "pa?"), 2u);
    EXPECT_LE(StageWorld::Count(Sent(), "pa?"), 10u);
    EXPECT_EQ(Position(), 100);
}

// A reply beginning with "OK" in any case is an acceptance.
TEST_F(LumivarTest, AnOkInAnyCaseIsAccepted) {
    Open();
    const struct {
        const char* reply;
        int32_t target;
    } rows[] = {{"OK", 50}, {"ok", 60}, {"Ok", 70}, {"oK done", 80}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        laser.setSetReply(row.reply);
        ASSERT_EQ(w.Move("LaserPower", row.target), 0);
        EXPECT_EQ(Position(), row.target);
    }
    EXPECT_TRUE(w.Errors().empty());
}

// The status entry as declared now: its text and tip.
std::string LumivarTest::StatusTip() {
    const auto entry = BuildHook(*w.world, w.Ctx(), "StatusBar", 0);
    const auto* label = entry.Find(VQW_KIND_FRAMED_LABEL, "Power Off");
    if (!label) label = entry.Find(VQW_KIND_FRAMED_LABEL, "Power On");
    return label ? label->text + "|" + label->tip : "";
}

TEST_F(LumivarTest, TheIdlePollReadsTheOutputAtMostEveryFiveSeconds) {
    Open();
    Idle();
    EXPECT_TRUE(Sent().empty()) << "no poll before a power was set";
    ASSERT_EQ(w.Move("LaserPower", 50.0), 0);
    laser.setOutput(0.0499);
    laser.clearCommands();
    Idle();
    w.clock.advance(std::chrono::milliseconds(4000));
    Idle();
    EXPECT_EQ(Sent(), std::vector<std::string>{"pa?"});
    EXPECT_EQ(StatusTip(), "Power Off|Laser power = 49 mW");
    w.Config()["Common"]["MotorPos"]["LaserSwitch"][static_cast<int32_t>(GetHash("VQQuintar"))] = 1;
    EXPECT_EQ(StatusTip(), "Power On|Laser power = 49 mW");
    w.clock.advance(std::chrono::milliseconds(1000));
    Idle();
    EXPECT_EQ(StageWorld::Count(Sent(), "pa?"), 2u);
}

// A query answered with no number reads 0 mW; one beyond what a count of
// milliwatts holds reads the end of that range.
TEST_F(LumivarTest, AnOutputReadBeyondTheRangeOfMilliwattsIsCutToIt) {
    Open();
    ASSERT_EQ(w.Move("LaserPower", 50.0), 0);
    const struct {
        double watts;
        const char* tip;
    } cases[] = {{std::nan(""), "Power Off|Laser power = 0 mW"},
                 {1e300, "Power Off|Laser power = 2147483647 mW"},
                 {-std::numeric_limits<double>::infinity(), "Power Off|Laser power = -2147483648 mW"},
                 {0.0499, "Power Off|Laser power = 49 mW"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.watts);
        laser.setOutput(c.watts);
        w.clock.advance(std::chrono::milliseconds(5000));
        Idle();
        EXPECT_EQ(StatusTip(), c.tip);
    }
}

TEST_F(LumivarTest, RefusedAndUnansweredSettingsFailAndKeepThePosition) {
    Open(0, 200);
    ASSERT_EQ(w.Move("LaserPower", 20.0), 0);
    laser.clearCommands();
    EXPECT_LT(w.Move("LaserPower", 500.0), 0);
    EXPECT_TRUE(Sent().empty()) << "above Maxz nothing is sent";
    laser.setSetReply("ERR");
    EXPECT_LT(w.Move("LaserPower", 30.0), 0);
    laser.setSilent(true);
    EXPECT_LT(w.Move("LaserPower", 40.0), 0);
    EXPECT_EQ(Position(), 20);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("Lumivar Laser power 500 mW is above the limit of 200 mW"), std::string::npos)
        << errors[0];
    EXPECT_NE(errors[1].find("Lumivar ERR"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("Lumivar Communication error."), std::string::npos) << errors[2];
}

// The port that does not open is said once; every move that cannot reach
// the controller is told as a communication error, none answered in silence.
TEST(LumivarPort, APortThatDoesNotOpenIsReportedOnceAndNothingGoesElsewhere) {
    StageWorld w("lumivar-port");
    LumivarPersona other;  // an unrelated device where a fallback would land
    other.mapToPort(2);
    w.Load("VQLumivar");
    w.Record("LaserPower", "VQLumivar")["Port"] = 11;  // COM12: nothing there
    EXPECT_LT(w.Move("LaserPower", 10.0), 0);
    EXPECT_LT(w.Move("LaserPower", 20.0), 0);
    EXPECT_TRUE(other.commands().empty());
    EXPECT_EQ(w.Steps("LaserPower", "VQLumivar"), 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("Lumivar Cannot open COM port."), std::string::npos) << errors[0];
    for (size_t i : {1u, 2u})
        EXPECT_NE(errors[i].find("Lumivar Communication error."), std::string::npos) << errors[i];
}

// The configuration page's header by the skin's layout bits: the expander in
// the title row or in a row of its own, and the fold picture.
TEST_F(LumivarTest, ThePageHeaderFollowsTheSkinsLayoutBits) {
    w.Load("VQLumivar");
    const std::string headers[] = {"F'Lumivar'(+80004x80005)(L", "F'Lumivar'(G(+80000x80000))(L",
                                   "F'Lumivar'(+80005)(L", "F'Lumivar'(+80004)(L"};
    const auto key = static_cast<int32_t>(GetHash("VQLumivar"));
    for (size_t i = 0; i < std::size(headers); ++i)
        EXPECT_EQ(ShapeUnderSkin(*w.world, w.Ctx(), "ConfigTree", key, kSkinModes[i], headers[i].size()), headers[i])
            << kSkinModes[i];
}

// The status entry in both switch positions: its text, tip, flags, the
// properties around it and the command bound to it; using it moves the
// switch to the other position.
TEST_F(LumivarTest, TheStatusEntryShowsTheSwitchAndItsUseTogglesIt) {
    using kestrola::testing::RecordingWidger;
    Open();
    ASSERT_EQ(w.Move("LaserPower", 120.0), 0);
    laser.setOutput(0.12);
    Idle();
    w.clock.advance(std::chrono::milliseconds(5000));
    Idle();
    const CVQVar position = w.Config()["Common"]["MotorPos"]["LaserSwitch"][static_cast<int32_t>(GetHash("VQQuintar"))];
    const int32_t key = static_cast<int32_t>(GetHash("VQLumivar"));
    const struct {
        int32_t switchAt;
        const char* text;
        uint32_t flags;
        double style1, style2;
        int32_t movedTo;
    } cases[] = {{1, "Power On", 0x80000, 0xF0F0F0, 0xAFF, 0},
                 {0, "Power Off", 0, 0, 0, 1},
                 {3, "Power On", 0x80000, 0xF0F0F0, 0xAFF, 0}};
    for (const auto& c : cases) {
        position = c.switchAt;
        const auto entry = BuildHook<RecordingWidger>(*w.world, w.Ctx(), "StatusBar", 0);
        ASSERT_EQ(entry.widgets.size(), 1u) << c.switchAt;
        const RecordingWidger::Widget& label = entry.widgets[0];
        EXPECT_EQ(label.kind, VQW_KIND_FRAMED_LABEL);
        EXPECT_EQ(label.text, c.text);
        EXPECT_EQ(label.tip, "Laser power = 120 mW");
        EXPECT_EQ(label.flags, c.flags);
        EXPECT_FALSE(label.hasNode);
        EXPECT_EQ(label.key, static_cast<int32_t>(GetHash("PROC(Oper)") + static_cast<uint32_t>(key)));
        EXPECT_NE(label.object, nullptr);
        ASSERT_EQ(entry.properties.size(), 4u);
        const double expected[][4] = {{VQWP_NEXT_OPTIONS, 1, 0, 0},
                                      {VQWP_NEXT_OPTION_WORDS, 0x100000, 0, 0},
                                      {VQWP_DEFAULT_SIZE, 8.5, 0, 1},
                                      {VQWP_COLOURS, c.style1, c.style2, 1}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(entry.properties[i].code, static_cast<int32_t>(expected[i][0])) << i;
            EXPECT_EQ(entry.properties[i].a, expected[i][1]) << i;
            EXPECT_EQ(entry.properties[i].b, expected[i][2]) << i;
            EXPECT_EQ(entry.properties[i].after, static_cast<size_t>(expected[i][3])) << i;
        }
        ASSERT_NE(label.method, nullptr);
        int32_t result = -1;
        std::thread use([&] { result = label.method(label.object, 0, 0, w.Ctx()); });
        use.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(static_cast<int32_t>(position), c.movedTo) << c.switchAt;
    }
}

// A switch position past what an integer holds (a damaged step size) is a
// switch that is on: shown so, and used, it goes off.
TEST_F(LumivarTest, ASwitchPositionPastTheIntegerRangeIsOn) {
    w.Load("VQLumivar");
    const int32_t quintar = static_cast<int32_t>(GetHash("VQQuintar"));
    w.Config()["Hardware"]["Motors"]["LaserSwitch"][quintar]["Af"] = 1e12;
    const CVQVar position = w.Config()["Common"]["MotorPos"]["LaserSwitch"][quintar];
    position = 1;
    ASSERT_GT(w.Root().MoveMotor("LaserSwitch", w.Ctx(), 0, nullptr, nullptr), 2147483648.0);
    const auto entry = BuildHook<kestrola::testing::RecordingWidger>(*w.world, w.Ctx(), "StatusBar", 0);
    ASSERT_EQ(entry.widgets.size(), 1u);
    EXPECT_EQ(entry.widgets[0].text, "Power On");
    ASSERT_NE(entry.widgets[0].method, nullptr);
    std::thread use([&] { entry.widgets[0].method(entry.widgets[0].object, 0, 0, w.Ctx()); });
    use.join();
    EXPECT_EQ(static_cast<int32_t>(position), 0);
}

// The page on a new configuration: the frame's state starts at 0x400, and the
// port list holds COM1 to COM13 over the record's "Port", the limits and the
// settling time each bound to their node, all store-only.
TEST_F(LumivarTest, TheConfigurationPageBindsPortLimitsAndSettlingTime) {
    using kestrola::testing::RecordingWidger;
    w.Load("VQLumivar");
    const int32_t key = static_cast<int32_t>(GetHash("VQLumivar"));
    const CVQVar state = w.Data()["Widgets"][key][static_cast<int32_t>(GetHash("Lumivar"))];
    ASSERT_FALSE(state.Exists());
    const auto page = BuildHook<RecordingWidger>(*w.world, w.Ctx(), "ConfigTree", key);
    EXPECT_EQ(static_cast<int32_t>(state), 0x400);
    EXPECT_TRUE(page.Balanced());
    const auto* frame = page.Find(VQW_KIND_FRAME, "Lumivar");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->flags, 0x8400u);
    EXPECT_EQ(frame->a, 2);
    const auto combos = page.Of(VQW_KIND_COMBO);
    ASSERT_EQ(combos.size(), 1u);
    size_t at = 0;
    while (&page.widgets[at] != combos[0]) ++at;
    ASSERT_EQ(page.widgets[at + 1].kind, VQW_KIND_OPEN_GROUP);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(page.widgets[at + 2 + static_cast<size_t>(i)].kind, VQW_KIND_LABEL);
        EXPECT_EQ(page.widgets[at + 2 + static_cast<size_t>(i)].text, "COM" + std::to_string(i + 1));
    }
    EXPECT_EQ(page.widgets[at + 15].kind, VQW_KIND_CLOSE_GROUP);
    EXPECT_EQ(combos[0]->a, -1);
    // The combo box stores the chosen item's index: "COM13" stores 12.
    CVQVar chosen = combos[0]->node;
    chosen = 12;
    EXPECT_EQ(static_cast<int32_t>(Power()["Port"]), 12);
    std::vector<const RecordingWidger::Widget*> fields = combos;
    for (const auto* edit : page.Of(VQW_KIND_EDIT)) fields.push_back(edit);
    ASSERT_EQ(fields.size(), 4u);
    const char* names[] = {"Port", "Minz", "Maxz", "Delay"};
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i]->flags, 0x8000000u) << names[i];
        EXPECT_TRUE(fields[i]->bound && fields[i]->method == nullptr && fields[i]->key == key) << names[i];
        EXPECT_TRUE(fields[i]->object != nullptr && fields[i]->object == fields[0]->object) << names[i];
        Power()[names[i]] = 40 + static_cast<int32_t>(i);
        EXPECT_EQ(static_cast<int32_t>(fields[i]->node), 40 + static_cast<int32_t>(i)) << names[i];
    }
    for (const char* label : {"Port", "Limits(mW)", "Timeout(ms)"})
        EXPECT_NE(page.Find(VQW_KIND_LABEL, label), nullptr) << label;
    // After the port list: the limits in a row of their own (identity key + 82,
    // ten columns), then the settling time, and the body closed.
    const std::vector<std::string> tail = {"L'Limits(mW)'", "G10@82", "(", "E'Minz'", "E'Maxz'", ")",
                                           "L'Timeout(ms)'", "E'Delay'", ")"};
    std::vector<std::string> seen;
    for (size_t i = at + 16; i < page.widgets.size(); ++i) {
        const auto& x = page.widgets[i];
        if (x.kind == VQW_KIND_LABEL) seen.push_back("L'" + x.text + "'");
        else if (x.kind == VQW_KIND_GRID)
            seen.push_back("G" + std::to_string(x.a) + "@" +
                           std::to_string(static_cast<int64_t>(static_cast<uint32_t>(x.layout) - static_cast<uint32_t>(key))));
        else if (x.kind == VQW_KIND_OPEN_GROUP) seen.push_back("(");
        else if (x.kind == VQW_KIND_CLOSE_GROUP) seen.push_back(")");
        else if (x.kind == VQW_KIND_EDIT) {
            // The loop above left 41, 42 and 43 in "Minz", "Maxz" and "Delay".
            const int32_t v = static_cast<int32_t>(x.node);
            seen.push_back(std::string("E'") + (v == 41 ? "Minz" : v == 42 ? "Maxz" : v == 43 ? "Delay" : "?") + "'");
        }
        else seen.push_back("kind " + std::to_string(x.kind));
    }
    EXPECT_EQ(seen, tail);
}

}  // namespace

// The service module may hand the "Mode" word by address: it is read through
// the address, so a set bit 0 keeps the records and a clear one removes them.
TEST_F(LumivarTest, AnAttachModeHandedByAddressIsReadThroughIt) {
    w.Load("VQLumivar");
    int32_t mode = 0x101;
    CVQParList keep("Mode", CVQPar::ByPointer(VQ_INT, &mode));
    EXPECT_EQ(w.Call("VQLumivar", "AttachModule", &keep), 0);
    EXPECT_TRUE(Power().Exists());
    mode = 0x100;
    CVQParList drop("Mode", CVQPar::ByPointer(VQ_INT, &mode));
    EXPECT_EQ(w.Call("VQLumivar", "AttachModule", &drop), 0);
    EXPECT_FALSE(Power().Exists());
}

// The settling wait: a controller already at the target ends it at the first
// query; a stop request ends it before any query, the new target already the
// position.
TEST_F(LumivarTest, TheSettlingWaitEndsAtTheTargetOrAtAStop) {
    Open(1000);
    const int32_t key = static_cast<int32_t>(GetHash("VQLumivar"));
    const struct {
        int lag;
        uint32_t stopWord;
        int32_t target;
        std::vector<std::string> sent;
    } cases[] = {{0, 0, 50, {"p 0.05", "pa?"}}, {1000, 1, 80, {"p 0.08"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        laser.clearCommands();
        laser.setLag(c.lag);
        std::atomic<uint32_t> stop{c.stopWord};
        CVQStatus ctx = *w.Ctx();
        ctx.m_pStopWord = &stop;
        ctx.m_nStopMask = 1;
        int32_t result = -1;
        std::thread mover([&] {
            result = w.world->Root().Host().CallHooks("Motor", key, 0, &ctx, 0, 0, c.target);
        });
        mover.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(Position(), c.target);
    }
}

// The laser power is a hardware module: listed with the hardware
// configuration and, switched on there, loaded at start-up, so the motor
// "LaserPower" and its hooks are there before anything calls the module; the
// status entry shows the power last set before the program started.
TEST_F(LumivarTest, SwitchedOnItLoadsWithTheHardwareConfigurationAndKeepsTheLastPower) {
    const CVQVar entry = w.Config()["Hardware"]["Modules"]["VQLumivar"];
    entry["Mode"] = 1;
    w.Config()["Common"]["MotorPos"]["LaserPower"][static_cast<int32_t>(GetHash("VQLumivar"))] = 85;
    int32_t counter = 0;
    w.world->Root().Runner().m_Folders.LoadFolderModules(VQF_HARDWARE, "Modules\\Acquisition\\Config",
                                                         counter, w.Ctx());
    EXPECT_STREQ(entry["ID"].GetString().c_str(), "VQLumivar");
    ASSERT_NE(VQIsModuleLoaded(&w.Root(), "VQLumivar", w.Ctx()), 0);
    EXPECT_STREQ(Power()["ID"].GetString().c_str(), "LaserPower");
    const auto status = BuildHook<kestrola::testing::RecordingWidger>(*w.world, w.Ctx(), "StatusBar", 0);
    ASSERT_EQ(status.widgets.size(), 1u);
    EXPECT_EQ(status.widgets[0].tip, "Laser power = 85 mW");
}
