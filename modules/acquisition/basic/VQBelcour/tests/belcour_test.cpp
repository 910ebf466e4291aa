// VQBelcour staged in the assembled program with the "KVMOTR" stand-in in
// the driver folder of the settings (or no library at all), the test clock
// installed and shared with the stand-in's axes.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "hardware/testing/kvmotr/kvmotr_control.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::PointDetectorWorld;
using kestrola::acquisition_testing::Press;

namespace {

int32_t Key(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

// The stand-in as the module loaded it (dlopen hands out the one copy).
struct StandIn {
    StandIn() {
        handle = ::dlopen(KESTROLA_KVMOTR_STAND_IN_DIR "/KVMOTR.so", RTLD_NOW);
        auto fn = [&](const char* name) { return ::dlsym(handle, name); };
        reset = reinterpret_cast<decltype(reset)>(fn("KvStandInReset"));
        setClock = reinterpret_cast<decltype(setClock)>(fn("KvStandInSetClock"));
        setPosition = reinterpret_cast<decltype(setPosition)>(fn("KvStandInSetPosition"));
        position = reinterpret_cast<decltype(position)>(fn("KvStandInPosition"));
        lose = reinterpret_cast<decltype(lose)>(fn("KvStandInLosePosition"));
        stuck = reinterpret_cast<decltype(stuck)>(fn("KvStandInSetStuck"));
        reference = reinterpret_cast<decltype(reference)>(fn("KvStandInSetReference"));
        log = reinterpret_cast<decltype(log)>(fn("KvStandInLog"));
        setSwitch = reinterpret_cast<decltype(setSwitch)>(fn("KvStandInSetSwitch"));
        reset();
    }
    ~StandIn() {
        reset();
        ::dlclose(handle);
    }
    std::vector<std::string> Lines(const std::string& prefix = "") {
        std::string text(static_cast<size_t>(log(nullptr, 0)) + 1, '\0');
        log(text.data(), static_cast<int32_t>(text.size()));
        std::vector<std::string> lines;
        std::istringstream in(text.c_str());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }
    void* handle = nullptr;
    void (*reset)() = nullptr;
    void (*setClock)(kestrola::os::Clock*) = nullptr;
    void (*setPosition)(int32_t, int32_t) = nullptr;
    int32_t (*position)(int32_t) = nullptr;
    void (*lose)(int32_t, int32_t) = nullptr;
    void (*stuck)(int32_t, int32_t) = nullptr;
    void (*reference)(int32_t, int32_t) = nullptr;
    int32_t (*log)(char*, int32_t) = nullptr;
    void (*setSwitch)(int32_t, int32_t, int32_t) = nullptr;
};

class BelcourTest : public ::testing::Test {
protected:
    explicit BelcourTest(bool library = true,
                         const std::function<void(const CVQVar& config)>& stored = {})
        : BelcourTest(library ? KESTROLA_KVMOTR_STAND_IN_DIR : "/nonexistent", stored) {}
    // The driver folder the library is looked for in.
    explicit BelcourTest(const char* folder,
                         const std::function<void(const CVQVar& config)>& stored = {})
        : w("belcour") {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                                   kestrola::os::utf8ToUtf16(folder));
        kv.setClock(&w.clock);
        for (const char* own : {"Spectro", "Laser", "LaserShutter", "Video", "Grating"})
            w.Config()["Hardware"]["Motors"][own]["VQSim"].Remove(1);
        if (stored) stored(w.Config());
        w.Load("VQBelcour");
        w.Config()["Hardware"]["RunMode"] = 0;
    }
    CVQVar Motor(const char* name) { return w.Config()["Hardware"]["Motors"][name]["VQBelcour"]; }
    CVQVar Pos(const char* name) { return w.Config()["Common"]["MotorPos"][name]["VQBelcour"]; }
    int32_t Hook(const char* motor, int32_t target) {
        return w.world->Root().Host().CallHooks("Motor", Key("VQBelcour"), 0, w.Ctx(), 0,
                                                motor ? Key(motor) : 0, target);
    }
    int CountErrors(const std::string& text) {
        int n = 0;
        for (const std::string& e : w.Errors()) n += e.find(text) != std::string::npos;
        return n;
    }
    // The step targets sent to an axis, in order (repeats folded).
    std::vector<int32_t> StepTargets(int32_t axis) {
        std::vector<int32_t> out;
        const std::string prefix = "Move_to_Step_Position " + std::to_string(axis) + " ";
        for (const std::string& line : kv.Lines(prefix)) {
            const int32_t t = std::stoi(line.substr(prefix.size()));
            if (out.empty() || out.back() != t) out.push_back(t);
        }
        return out;
    }

    // The targets one hook call sent, by "kind axis" ("S 13" a stepper axis,
    // "D 4" a DC axis), the last of each.
    std::map<std::string, int32_t> Moves(const char* motor, int32_t position) {
        const size_t before = kv.Lines().size();
        EXPECT_EQ(Hook(motor, position), 0) << motor;
        const std::vector<std::string> lines = kv.Lines();
        std::map<std::string, int32_t> out;
        for (size_t i = before; i < lines.size(); ++i) {
            std::istringstream in(lines[i]);
            std::string call;
            int32_t axis = 0, first = 0, second = 0;
            in >> call >> axis >> first >> second;
            if (call == "Move_to_Step_Position") out["S " + std::to_string(axis)] = first;
            if (call == "DCM_Move_to_Position") out["D " + std::to_string(axis)] = second;
        }
        return out;
    }

    StandIn kv;
    PointDetectorWorld w;
};

TEST_F(BelcourTest, TheStartWritesThirtyEightDevicesWithTheWheelRulesAndTheDensityTable) {
    int32_t records = 0, absent = 0;
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    for (int32_t i = 0; i < motors.GetSize(); ++i) {
        const CVQVar e = motors[i]["VQBelcour"];
        if (!e.Exists()) continue;
        ++records;
        absent += static_cast<int32_t>(e["Mode"]) & 1;
    }
    EXPECT_EQ(records, 38);
    EXPECT_EQ(absent, 5) << "FilterB, FilterOD, ComCCDCCD, ComLaserInj, Diode";
    EXPECT_STREQ(Motor("Filter")["Name"].GetString().c_str(), "Filter A")
        << "FilterB had no Mode yet";
    EXPECT_EQ(static_cast<int32_t>(Motor("Filter")["Mode"]), 0x800c22);
    EXPECT_EQ(static_cast<int32_t>(Motor("FilterB")["Mode"]), 0x800c23);
    EXPECT_STREQ(Motor("UvVisible")["Name"].GetString().c_str(), "Range");
    EXPECT_STREQ(Motor("Laser")["Names"][0].GetString().c_str(), "Ext1(565)");
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Laser")["Values"][0]), 656.0);
    const CVQVar od = Motor("FilterOD");
    ASSERT_EQ(od["Values"].GetSize(), 31);
    EXPECT_STREQ(od["Names"][13].GetString().c_str(), "2.3");
    EXPECT_DOUBLE_EQ(static_cast<double>(od["Values"][30]), 8.0);
    EXPECT_EQ(static_cast<int32_t>(Motor("RamanPol")["Steps"][1]), 850);
}

// Every stop list of a start on an empty configuration, element by element
// and kind by kind: "Steps" integers, "Values" doubles, "Names" texts; the
// devices without a list get none, and FilterOD's 31 densities are named
// with one decimal.
TEST_F(BelcourTest, TheStopListsAreWrittenAsTheTableGivesThem) {
    using Doubles = std::vector<double>;
    using Names = std::vector<std::string>;
    const Names offMedOn = {"Off", "Med", "On"};
    const Names wheel = {"100%", "50%", "25%", "10%", "1%", "0.1%", "0.01%", "0.001%", "0.0001%"};
    const Doubles wheelValues = {100, 50, 25, 10, 1, 0.1, 0.01, 0.001, 0.0001};
    const std::vector<int32_t> wheelSteps = {4, 9, 14, 19, 24, 29, 34, 39, 44};
    struct Lists {
        const char* device;
        std::vector<int32_t> steps;
        Doubles values;
        Names names;
    } const table[] = {
        {"Filter", wheelSteps, wheelValues, wheel},
        {"FilterB", wheelSteps, wheelValues, wheel},
        {"Laser", {}, {656, 532, 921, 525, 320, 735, 354},
         {"Ext1(565)", "532", "921", "He-Ne(525)", "Ext2(320)", "Ext3(735)", "Ext4(354)"}},
        {"LaserPol", {}, {0, 1, 2}, {"Horizontal", "Vertical", "Circular"}},
        {"RamanPol", {-1, 850, 10000}, {0, 1, 2}, {"None", "Lambda/2", "Lambda/4"}},
        {"ComScrambler", {-1, 10, 10000}, {0, 1, 2}, offMedOn},
        {"Location", {}, {0, 1, 2, 3}, {"Macro90", "Retro", "Micro", "External"}},
        {"LinePoint", {}, {0, 1}, {"Line", "Point"}},
        {"Measure", {}, {0, 1}, {"Line", "Point"}},
        {"UvVisible", {}, {0, 1}, {"Visible", "Uv"}},
        {"Trino", {-1, 10, 1000}, {0, 1, 2}, {"Off", "FTIR", "On"}},
        {"ComMic90Mac180", {-1, 10, 10000}, {0, 1, 2}, offMedOn},
        {"ComMicMac", {-1, 10, 10000}, {0, 1, 2}, offMedOn},
        {"ComFiber", {-1, 10, 10000}, {0, 1, 2}, offMedOn},
        {"ComLaserInj", {-1, 10, 10000}, {0, 1, 2}, offMedOn},
        {"LaserShutter", {}, {0, 1}, {"Off", "On"}},
        {"ComHeNe", {-1, 10, 10000}, {0, 1, 2}, offMedOn},
        {"ComLaserPol1", {-1, 650, 10000}, {0, 1, 2}, offMedOn},
        {"ComLaserPol2", {-1, 150, 10000}, {0, 1, 2}, offMedOn},
        {"Grating", {}, {}, {}},
        {"Slit", {}, {}, {}},
        {"Video", {}, {}, {}},
        {"CameraPol", {}, {}, {}},
        {"Diode", {}, {}, {}},
    };
    for (const Lists& l : table) {
        SCOPED_TRACE(l.device);
        const CVQVar e = Motor(l.device);
        ASSERT_TRUE(e.Exists());
        ASSERT_EQ(e["Steps"].GetSize(), int32_t(l.steps.size()));
        ASSERT_EQ(e["Values"].GetSize(), int32_t(l.values.size()));
        ASSERT_EQ(e["Names"].GetSize(), int32_t(l.names.size()));
        for (int32_t i = 0; i < int32_t(l.steps.size()); ++i) {
            EXPECT_EQ(e["Steps"][i].GetKind() & ~VQ_BLOCK_FLAG, VQ_INT) << i;
            EXPECT_EQ(static_cast<int32_t>(e["Steps"][i]), l.steps[size_t(i)]) << i;
        }
        for (int32_t i = 0; i < int32_t(l.values.size()); ++i) {
            EXPECT_EQ(e["Values"][i].GetKind() & ~VQ_BLOCK_FLAG, VQ_DOUBLE) << i;
            EXPECT_DOUBLE_EQ(static_cast<double>(e["Values"][i]), l.values[size_t(i)]) << i;
        }
        for (int32_t i = 0; i < int32_t(l.names.size()); ++i) {
            EXPECT_EQ(e["Names"][i].GetKind() & ~VQ_BLOCK_FLAG, VQ_TEXT) << i;
            EXPECT_EQ(std::string(e["Names"][i].GetString().c_str()), l.names[size_t(i)]) << i;
        }
    }
    const double densities[31] = {0.0, 0.3, 0.6, 0.9, 1.0, 1.2, 1.3, 1.5, 1.6, 1.8, 1.9,
                                  2.0, 2.1, 2.3, 2.5, 2.6, 2.8, 3.0, 3.3, 3.5, 3.6, 4.0,
                                  4.3, 4.5, 4.6, 5.0, 5.3, 5.5, 6.0, 7.0, 8.0};
    const CVQVar od = Motor("FilterOD");
    EXPECT_FALSE(od["Steps"].Exists());
    EXPECT_FALSE(od["Addr"].Exists());
    ASSERT_EQ(od["Values"].GetSize(), 31);
    ASSERT_EQ(od["Names"].GetSize(), 31);
    for (int32_t i = 0; i < 31; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%.1f", densities[i]);
        EXPECT_EQ(od["Values"][i].GetKind() & ~VQ_BLOCK_FLAG, VQ_DOUBLE) << i;
        EXPECT_DOUBLE_EQ(static_cast<double>(od["Values"][i]), densities[i]) << i;
        EXPECT_STREQ(od["Names"][i].GetString().c_str(), name) << i;
    }
}

// Only the first entry call starts the module: a second one, and the
// shutdown's calls, are commands it does not know, and register nothing.
TEST_F(BelcourTest, EveryEntryCallAfterTheFirstAnswersNotImplemented) {
    const size_t hooks = w.world->Root().Host().HookCount();
    CVQParList none;
    for (const char* command : {"VQBelcour", "PreClose", "Close"})
        EXPECT_EQ(w.Call("VQBelcour", command, &none), E_NOTIMPL) << command;
    EXPECT_EQ(w.world->Root().Host().HookCount(), hooks);
    EXPECT_EQ(Hook("Slit", 500), 0) << "the motor hook still answers";
}

TEST_F(BelcourTest, TargetsAreScaledByTheRangeOfTheirDevice) {
    ASSERT_EQ(Hook("LaserShutter", 1), 0);
    EXPECT_EQ(kv.Lines("DCM_Move_to_Position"),
              (std::vector<std::string>{"DCM_Move_to_Position 1 0 0 1000"}))
        << "Range -1 turns 1 into 0";
    EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutter")), 0) << "the wait wrote the target sent";
    for (const auto& [target, sent] : {std::pair{1, 100000}, {0, -100000}, {-300, -30000000}}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(Hook("Video", target), 0);
        EXPECT_EQ(StepTargets(5).back(), sent);
    }
    EXPECT_EQ(kv.Lines("Move_to_Step_Position 5 100000").size(), 14u)
        << "axis 5 takes the order 14 times";
}

TEST_F(BelcourTest, AScaledTargetOutsideThirtyTwoBitsIsRefused) {
    EXPECT_LT(Hook("Video", 30000), 0);  // 30000 x 1000 x 100
    EXPECT_EQ(CountErrors("Target out of range"), 1);
    EXPECT_TRUE(kv.Lines("Move_to_Step_Position 5").empty());
    EXPECT_EQ(Hook("Video", -100000000), 0) << "the reference target goes through unscaled";
    EXPECT_EQ(StepTargets(5).back(), -100000000);
}

TEST_F(BelcourTest, ShortSpectrometerMovesGoSlowerWithoutARamp) {
    Pos("Spectro") = 0;
    ASSERT_EQ(Hook("Spectro", 100), 0);
    EXPECT_EQ(kv.Lines("Move_to_Step_Position 2"),
              (std::vector<std::string>{"Move_to_Step_Position 2 100 0 1500"}))
        << "axis 2 takes the order once";
    // Speed, acceleration, position and target -> the order's target,
    // acceleration and speed.
    const struct {
        int32_t speed, accel, from, target;
        const char* sent;
    } cases[] = {
        {20000, 10, 0, 10000, "10000 10 20000"},  // v = 0.04: as configured
        {20000, 10, 500, 500, "500 10 20000"},    // no distance
        {1, 10000, 0, 1, "1 0 1"},                // s = 0 becomes 1
        {3, 1000, 0, 4, "4 0 2"},                 // s = 2 is not halved
        {3000, 10, 0, 40, "40 0 1224"},           // s = 2449 halved
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        Motor("Spectro")["Speed"] = c.speed;
        Motor("Spectro")["Accel"] = c.accel;
        Pos("Spectro") = c.from;
        ASSERT_EQ(Hook("Spectro", c.target), 0);
        EXPECT_EQ(kv.Lines("Move_to_Step_Position 2").back(),
                  std::string("Move_to_Step_Position 2 ") + c.sent);
    }
}

TEST_F(BelcourTest, ANegativeTargetOfAxisThreeOrFilterBRunsToTheLimit) {
    Motor("FilterB")["Mode"] &= ~1;
    kv.setPosition(3, 700);
    ASSERT_EQ(Hook("Filter", -1), 0);
    EXPECT_EQ(kv.Lines("Move_to_Limit_Position"),
              (std::vector<std::string>{"Move_to_Limit_Position 3 0 0 30"}));
    EXPECT_EQ(static_cast<int32_t>(Pos("Filter")), 0);
    EXPECT_EQ(kv.position(3), 0);
    ASSERT_EQ(Hook("FilterB", -1), 0);
    EXPECT_EQ(kv.Lines("Move_to_Limit_Position").back(), "Move_to_Limit_Position 19 1 0 50");
    ASSERT_EQ(Hook("Filter", 24), 0);
    EXPECT_EQ(kv.Lines("Move_to_Step_Position 3").size(), 1u);
}

TEST_F(BelcourTest, ALostPositionWarnsOnceAndSendsTheAxisToItsEndFirst) {
    kv.setPosition(0, -99999);  // the slit: still a valid position
    ASSERT_EQ(Hook("Slit", 500), 0);
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 0);
    EXPECT_EQ(StepTargets(0), (std::vector<int32_t>{500}));
    kv.lose(1, 1);
    ASSERT_EQ(Hook("Hole", 300), 0);
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 1);
    EXPECT_EQ(StepTargets(1), (std::vector<int32_t>{-100000000, 300}));
    EXPECT_EQ(kv.Lines("Set_Motor_Position 1 0").size(), 1u);
    kv.lose(1, 1);
    ASSERT_EQ(Hook("Hole", 200), 0);
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 1) << "no second warning";
    EXPECT_EQ(StepTargets(1), (std::vector<int32_t>{-100000000, 300, -100000000, 200}));
    // A move to the negative end itself after a lost position is sent once,
    // not once more before it.
    const auto references = [&] { return kv.Lines("Move_to_Step_Position 1 -100000000").size(); };
    const size_t perMove = references() / 2;
    ASSERT_GT(perMove, 0u);
    kv.lose(1, 1);
    const size_t before = references();
    ASSERT_EQ(Hook("Hole", -100000000), 0);
    EXPECT_EQ(references() - before, perMove);
    EXPECT_EQ(kv.Lines("Set_Motor_Position 1 0").size(), 3u);
}

// Only steppers are checked for a lost position: a DC move on the same axis
// leaves the loss for the next stepper move, which warns and sends its
// reference with the speed and ramp of the move it precedes.
TEST_F(BelcourTest, OnlyAStepperMoveChecksForALostPosition) {
    kv.lose(1, 1);
    ASSERT_EQ(Hook("LaserShutter", 1), 0);  // axis 1, kind 1
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 0);
    EXPECT_TRUE(kv.Lines("Set_Motor_Position").empty());
    EXPECT_TRUE(kv.Lines("Move_to_Step_Position").empty());
    ASSERT_EQ(Hook("Hole", 300), 0);  // axis 1, kind 0
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 1);
    EXPECT_EQ(StepTargets(1), (std::vector<int32_t>{-100000000, 300}));
    // Axis 2's short move: both orders at speed 1500 without a ramp.
    Pos("Spectro") = 0;
    kv.lose(2, 1);
    ASSERT_EQ(Hook("Spectro", 100), 0);
    EXPECT_EQ(kv.Lines("Move_to_Step_Position 2"),
              (std::vector<std::string>{"Move_to_Step_Position 2 -100000000 0 1500",
                                        "Move_to_Step_Position 2 100 0 1500"}));
}

// The reference state zeroes the axis only on the way to a negative target:
// there the run to the end stops at 0, a move up passes it untouched.
TEST_F(BelcourTest, TheReferenceStateZeroesOnlyAMoveToANegativeTarget) {
    kv.setPosition(1, 4000);
    kv.reference(1, 1);
    ASSERT_EQ(Hook("Hole", 4300), 0);
    EXPECT_TRUE(kv.Lines("Set_Motor_Position").empty());
    EXPECT_EQ(kv.position(1), 4300);
    EXPECT_EQ(static_cast<int32_t>(Pos("Hole")), 4300);
    ASSERT_EQ(Hook("Hole", -100000000), 0);
    EXPECT_FALSE(kv.Lines("Set_Motor_Position 1 0").empty());
    EXPECT_EQ(kv.position(1), 0) << "stopped at the reference, not at the end of travel";
    EXPECT_EQ(static_cast<int32_t>(Pos("Hole")), 0);
}

TEST_F(BelcourTest, AnAxisNoStatusRecordCoversIsRefusedBeforeAnythingIsSent) {
    int refused = 0;
    for (const int32_t type : {0, 1})
        for (const int32_t addr : {20, 25, -1}) {
            SCOPED_TRACE(std::to_string(type) + " " + std::to_string(addr));
            Motor("Slit")["Type"] = type;
            Motor("Slit")["Addr"] = addr;
            const size_t before = kv.Lines().size();
            EXPECT_EQ(Hook("Slit", 500), E_FAIL);
            EXPECT_EQ(kv.Lines().size(), before) << "nothing reached the library";
            EXPECT_EQ(CountErrors("Motor number out of range"), ++refused);
        }
}

TEST_F(BelcourTest, AnAxisThatClaimsToMoveForEverIsStoppedAndTheMoveFails) {
    kv.stuck(0, 1);
    Motor("Slit")["Name"] = "Entrance slit";
    const auto start = w.clock.elapsed();
    EXPECT_LT(Hook("Slit", 500), 0);
    EXPECT_EQ(CountErrors("Motor timeout Entrance slit ID=0"), 1)
        << "the report names the motor as its detail and its number as identifier";
    EXPECT_EQ(kv.Lines("Stop_Motor"), (std::vector<std::string>{"Stop_Motor 0"}));
    const double waited = std::chrono::duration<double>(w.clock.elapsed() - start).count();
    EXPECT_GE(waited, 6.0) << "3 s without change, 3 s after the stop";
    EXPECT_LT(waited, 6.5);
    // Creeping for ever: no stall, the overall deadline ends it.
    kv.stuck(0, 2);
    EXPECT_LT(Hook("Slit", 900), 0);
    EXPECT_EQ(CountErrors("Motor timeout"), 1);
    EXPECT_EQ(kv.Lines("Stop_Motor").size(), 2u);
}

TEST_F(BelcourTest, TheWaitPausesBetweenPolls) {
    Pos("Slit") = 0;
    ASSERT_EQ(Hook("Slit", 10000), 0);  // 10000 steps at 50000 steps/s: 0.2 s
    const std::string line = "Move_to_Step_Position 0 10000 10 500";
    EXPECT_EQ(kv.Lines(line).size(), 1u);
    // Status polls are not logged; the clock moved by the pauses only.
    EXPECT_GE(w.clock.elapsed(), std::chrono::milliseconds(200));
}

struct DensityCase {
    const char* device;
    int32_t position;
    int32_t skipFilter;
    int32_t filter, filterB;
};

TEST_F(BelcourTest, TheDensityIsMetByTheNearestPairOfWheelStops) {
    Motor("FilterB")["Mode"] &= ~1;
    const DensityCase cases[] = {
        {"FilterOD", 0, 0, 4, 4},       {"FilterOD", 3, 0, 9, 14},
        {"FilterOD1", 130, 0, 9, 19},   {"FilterOD1", 120, 0, 14, 14},
        {"FilterOD", 3, 1 << 1, 14, 9}, {"FilterOD1", 1200, 0, 44, 44},
    };
    for (const DensityCase& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.position));
        Motor("Filter")["Skip"] = c.skipFilter;
        ASSERT_EQ(Hook(c.device, c.position), 0);
        EXPECT_EQ(StepTargets(3).back(), c.filter);
        EXPECT_EQ(StepTargets(19).back(), c.filterB);
    }
}

TEST_F(BelcourTest, AbsentWheelsClearStopsAndPositionsOutsideTheTableTakeNoPart) {
    // FilterB absent (its default): Filter alone meets the density.
    ASSERT_EQ(Hook("FilterOD", 4), 0);  // 1.0: the 10 % stop
    EXPECT_EQ(StepTargets(3).back(), 19);
    EXPECT_TRUE(StepTargets(19).empty());
    // A stop of transmission 0 is no stop.
    Motor("Filter")["Values"][0] = 0.0;
    ASSERT_EQ(Hook("FilterOD", 0), 0);  // 0.0: the clearest stop left is 50 %
    EXPECT_EQ(StepTargets(3).back(), 9);
    const size_t moves = kv.Lines("Move_to_Step_Position").size();
    EXPECT_LT(Hook("FilterOD", 31), 0);
    EXPECT_EQ(CountErrors("Density not in the table"), 1);
    EXPECT_EQ(kv.Lines("Move_to_Step_Position").size(), moves) << "the current pair is kept";
}

// A wheel without stops leaves both wheels where they are; the skip mask
// holds 32 stops, so a stop past them is never skipped by a lower bit.
TEST_F(BelcourTest, AWheelWithoutStopsMovesNothingAndStopsPastTheMaskAreNotSkipped) {
    Motor("FilterB")["Mode"] &= ~1;
    Motor("FilterB")["Values"].Remove(1);
    const size_t moves = kv.Lines("Move_to_Step_Position").size();
    ASSERT_EQ(Hook("FilterOD", 3), 0);
    EXPECT_EQ(kv.Lines("Move_to_Step_Position").size(), moves);

    Motor("FilterB")["Mode"] |= 1;
    const CVQVar filter = Motor("Filter");
    filter["Values"].Remove(1);
    filter["Steps"].Remove(1);
    for (int32_t i = 0; i < 33; ++i) filter["Values"][i] = i == 0 || i == 32 ? 100.0 : 0.001;
    filter["Skip"] = 1;  // stop 0 only
    ASSERT_EQ(Hook("FilterOD", 0), 0);  // 0.0: the clear stop 32
    ASSERT_FALSE(StepTargets(3).empty());
    EXPECT_EQ(StepTargets(3).back(), 32);
}

TEST_F(BelcourTest, WithTheFirstWheelAbsentTheSecondMeetsTheDensityAlone) {
    Motor("Filter")["Mode"] |= 1;
    Motor("FilterB")["Mode"] &= ~1;
    ASSERT_EQ(Hook("FilterOD", 4), 0);  // 1.0: FilterB's 10 % stop
    ASSERT_FALSE(StepTargets(19).empty()) << "FilterB did not move";
    EXPECT_EQ(StepTargets(19).back(), 19);
    EXPECT_TRUE(StepTargets(3).empty()) << "the absent wheel does not move";
    // With both wheels absent nothing moves.
    Motor("FilterB")["Mode"] |= 1;
    const size_t moves = kv.Lines("Move_to_Step_Position").size();
    ASSERT_EQ(Hook("FilterOD", 17), 0);
    EXPECT_EQ(kv.Lines("Move_to_Step_Position").size(), moves);
}

TEST_F(BelcourTest, SelectorsSetTheirSwitchesByTheirTables) {
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(kv.Lines("DCM_Move_to_Position 2").back(), "DCM_Move_to_Position 2 0 1 1000")
        << "Notch 1";
    EXPECT_EQ(StepTargets(13).back(), 300000) << "ComHeNe 2";
    EXPECT_EQ(StepTargets(12).back(), 30000000) << "ComLaser1 2: +300 x Range";
    EXPECT_EQ(StepTargets(9).back(), -300000) << "ComLaserPol1 0";
    Motor("ComLaserInj")["Mode"] &= ~1;
    ASSERT_EQ(Hook("Location", 3), 0);
    EXPECT_EQ(StepTargets(8).back(), 300000) << "ComFiber 2";
    EXPECT_EQ(kv.Lines("Move_to_Step_Position 11 300000").size(), 28u)
        << "ComLaserInj and ComScrambler 2";
    EXPECT_TRUE(StepTargets(7).empty()) << "ComMic90Mac180 left";
    // At "External" a scrambler request is only kept.
    Pos("Location") = 3;
    const size_t moves = kv.Lines("Move_to_Step_Position").size();
    ASSERT_EQ(Hook("ComScrambler", 10000), 0);
    EXPECT_EQ(kv.Lines("Move_to_Step_Position").size(), moves);
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Locals"]["VQBelcour"]["Scrambler"]), 10000);
    Pos("Location") = 3;
    ASSERT_EQ(Hook("Location", 1), 0);
    EXPECT_EQ(StepTargets(11).back(), 10000) << "leaving External restores the kept scrambler";
}

// Every device's Mode on an empty configuration: its forced bits, and the
// absent bit on the five devices that are absent by default.
TEST_F(BelcourTest, AnEmptyConfigurationGetsEveryDevicesModeAndName) {
    const struct {
        const char* device;
        const char* name;
        int32_t mode;
    } rows[] = {{"Grating", "Grating", 0x24420},        {"Filter", "Filter A", 0x800c22},
                {"FilterB", "Filter B", 0x800c23},      {"FilterOD", "ND filter", 0x100425},
                {"Laser", "Laser", 0xa1424},            {"Notch", "Notch", 0xca0},
                {"Slit", "Slit", 0x808422},             {"Hole", "Hole", 0x808422},
                {"LaserPol", "LaserPol", 0x424},        {"RamanPol", "RamanPol", 0x420},
                {"ComScrambler", "Scrambler", 0x420},   {"Location", "Location", 0x424},
                {"LinePoint", "LinePoint", 0x1ca4},     {"Measure", "Measure", 0x424},
                {"UvVisible", "Range", 0x424},          {"CameraPol", "CameraPol", 0xd00ca2},
                {"LightPol", "LightPol", 0xd00ca2},     {"Spectro", "Spectro", 0x804c22},
                {"Trino", "Trino", 0x1004a0},           {"Video", "Video", 0xcb2},
                {"Chopper", "Chopper", 0xcb2},          {"ComCCDPMT", "ComCCDPMT", 0xcb2},
                {"ComCCDCCD", "ComCCDCCD", 0xcb3},      {"ComMic90Mac180", "ComMic90Mac180", 0xca0},
                {"ComMicMac", "ComMicMac", 0xca0},      {"ComFiber", "ComFiber", 0xca0},
                {"ComLaserInj", "ComLaserInj", 0xca1},  {"LaserShutter", "Laser", 0x100cb0},
                {"ComPinHoleStep", "ComPinHoleStep", 0xcb2}, {"ComPinHoleDC", "ComPinHoleDC", 0xcb0},
                {"ComLinePointStep", "ComLinePointStep", 0xcb2},
                {"ComLinePointDC", "ComLinePointDC", 0xcb0}, {"ComHeNe", "ComHeNe", 0xca0},
                {"ComLaser1", "ComLaser1", 0xcb2},      {"ComLaserPol1", "ComLaserPol1", 0xca0},
                {"ComLaserPol2", "ComLaserPol2", 0xca0}, {"DetPath", "DetPath", 0x1ca4},
                {"Diode", "Diode", 0xcb5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        EXPECT_EQ(static_cast<int32_t>(Motor(row.device)["Mode"]), row.mode);
        EXPECT_STREQ(Motor(row.device)["Name"].GetString().c_str(), row.name);
        EXPECT_STREQ(Motor(row.device)["ID"].GetString().c_str(), row.device);
        EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"][row.device]),
                  Key("Instrument"));
    }
}

// Every device's parameter defaults on an empty configuration, stored as
// doubles; the devices without a motor of their own have no "Addr".
TEST_F(BelcourTest, AnEmptyConfigurationGetsEveryDevicesParameterDefaults) {
    using P = std::map<std::string, double>;
    const P stepper = {{"Type", 0}, {"Speed", 500}, {"Accel", 10}};
    const auto with = [](P p, const P& more) {
        for (const auto& [name, value] : more) p[name] = value;
        return p;
    };
    const P ranged = with(stepper, {{"Range", 1000}});
    const std::map<std::string, P> rows = {
        {"Grating", {{"Addr", 0}, {"Type", 1}}},
        {"Filter", {{"Addr", 3}, {"Type", 0}, {"Speed", 30}}},
        {"FilterB", {{"Addr", 19}, {"Type", 0}, {"Speed", 50}}},
        {"FilterOD", {{"Type", 0}}},
        {"Laser", {{"Type", 0}}},
        {"Notch", {{"Addr", 2}, {"Type", 1}}},
        {"Slit", with(stepper, {{"Addr", 0}, {"Af", 0.25}, {"Bf", 530}, {"Back", 400}})},
        {"Hole", with(stepper, {{"Addr", 1}, {"Af", 0.25}, {"Bf", 540}, {"Back", 400}})},
        {"LaserPol", {{"Type", 0}}},
        {"RamanPol", with(stepper, {{"Addr", 10}})},
        {"ComScrambler", with(stepper, {{"Addr", 11}})},
        {"Location", {{"Type", 0}}},
        {"LinePoint", {{"Type", 0}}},
        {"Measure", {{"Type", 0}}},
        {"UvVisible", {{"Type", 0}}},
        {"CameraPol", {{"Type", 0}, {"Af", 2}, {"Addr", 17}, {"Speed", 50}, {"Maxz", 180}}},
        {"LightPol", {{"Type", 0}, {"Af", 2}, {"Addr", 18}, {"Speed", 50}, {"Maxz", 180}}},
        {"Spectro", {{"Type", 0}, {"Addr", 2}, {"Speed", 20000}, {"Accel", 10}, {"Back", 20000}}},
        {"Trino", with(stepper, {{"Addr", 6}})},
        {"Video", with(ranged, {{"Addr", 5}})},
        {"Chopper", with(ranged, {{"Addr", 19}})},
        {"ComCCDPMT", with(ranged, {{"Addr", 16}})},
        {"ComCCDCCD", with(ranged, {{"Addr", 16}})},
        {"ComMic90Mac180", with(stepper, {{"Addr", 7}})},
        {"ComMicMac", with(stepper, {{"Addr", 4}})},
        {"ComFiber", with(stepper, {{"Addr", 8}})},
        {"ComLaserInj", with(stepper, {{"Addr", 11}})},
        {"LaserShutter", {{"Addr", 1}, {"Type", 1}, {"Range", -1}}},
        {"ComPinHoleStep", with(ranged, {{"Addr", 16}})},
        {"ComPinHoleDC", {{"Addr", 3}, {"Type", 1}}},
        {"ComLinePointStep", with(ranged, {{"Addr", 15}})},
        {"ComLinePointDC", {{"Addr", 4}, {"Type", 1}}},
        {"ComHeNe", with(stepper, {{"Addr", 13}})},
        {"ComLaser1", with(ranged, {{"Addr", 12}})},
        {"ComLaserPol1", with(stepper, {{"Addr", 9}})},
        {"ComLaserPol2", with(stepper, {{"Addr", 14}})},
        {"DetPath", {{"Type", -1}}},
        {"Diode", {{"Type", -1}}},
    };
    ASSERT_EQ(rows.size(), 38u);
    const char* all[] = {"Addr", "Type", "Speed", "Accel", "Range", "Back", "Af", "Bf", "Maxz"};
    for (const auto& [device, params] : rows) {
        SCOPED_TRACE(device);
        const CVQVar entry = Motor(device.c_str());
        ASSERT_TRUE(entry.Exists());
        for (const char* name : all) {
            const auto it = params.find(name);
            if (it == params.end()) {
                EXPECT_FALSE(entry[name].Exists()) << name;
                continue;
            }
            EXPECT_EQ(entry[name].GetKind(), VQ_DOUBLE) << name;
            EXPECT_DOUBLE_EQ(static_cast<double>(entry[name]), it->second) << name;
        }
    }
}

// Each entry is written in one order: "ID", "Name", "Mode", the parameters
// in the order of the device's list (a name listed twice once), then its
// stop lists.
TEST_F(BelcourTest, EachEntryIsWrittenIdNameModeParametersThenLists) {
    using Names = std::vector<std::string>;
    const struct {
        const char* device;
        Names children;
    } rows[] = {
        {"Grating", {"ID", "Name", "Mode", "Addr", "Type"}},
        {"Filter", {"ID", "Name", "Mode", "Addr", "Type", "Speed", "Steps", "Values", "Names"}},
        {"FilterOD", {"ID", "Name", "Mode", "Type", "Values", "Names"}},
        {"Slit", {"ID", "Name", "Mode", "Type", "Addr", "Speed", "Accel", "Af", "Bf", "Back"}},
        {"CameraPol", {"ID", "Name", "Mode", "Type", "Af", "Addr", "Speed", "Maxz"}},
        {"ComCCDPMT", {"ID", "Name", "Mode", "Addr", "Type", "Speed", "Accel", "Range"}},
        {"LaserShutter", {"ID", "Name", "Mode", "Addr", "Type", "Range", "Values", "Names"}},
        {"Trino",
         {"ID", "Name", "Mode", "Type", "Addr", "Speed", "Accel", "Steps", "Values", "Names"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        const CVQVar entry = Motor(row.device);
        ASSERT_EQ(entry.GetSize(), static_cast<int32_t>(row.children.size()));
        for (size_t i = 0; i < row.children.size(); ++i)
            EXPECT_EQ(entry[static_cast<int32_t>(i)].GetID(), Key(row.children[i].c_str()))
                << row.children[i];
    }
}

// The start loads no motor library and moves nothing: it writes the device
// records under Hardware only. Both hooks answer with the module's own name
// key as sub key and the module key as owner.
TEST_F(BelcourTest, TheStartTouchesNoHardwareAndItsHooksCarryTheModulesKeys) {
    EXPECT_TRUE(kv.Lines().empty()) << "no call reached the motor library";
    for (const char* area : {"MotorPos", "MotorState"})
        EXPECT_FALSE(w.Config()["Common"][area]["Slit"]["VQBelcour"].Exists()) << area;
    auto& host = w.world->Root().Host();
    const int32_t own = Key("VQBelcour");
    EXPECT_EQ(host.CallHooks("Motor", own, own, w.Ctx(), 0, Key("Slit"), 500), 0);
    EXPECT_FALSE(kv.Lines("Move_to_Step_Position 0 ").empty()) << "the slit moved through its own hook";
    const size_t lines = kv.Lines().size();
    host.CallHooks("Motor", own, own + 1, w.Ctx(), 0, Key("Slit"), 700);
    EXPECT_EQ(kv.Lines().size(), lines) << "no hook of another owner";
    EXPECT_FALSE(BuildHook(*w.world, w.Ctx(), "ConfigTree", own).widgets.empty()) << "the page of its own key";
}

// A start over a stored configuration: the absent bits, parameters and stop
// lists are the configuration's; names, selector entries and the other Mode
// bits are the module's; the wheels follow the stored absent bits of FilterB
// and FilterOD.
class BelcourStoredTest : public BelcourTest {
protected:
    BelcourStoredTest()
        : BelcourTest(true, [](const CVQVar& config) {
              config["Hardware"]["Selectors"]["Grating"] = 5;
              const CVQVar motors = config["Hardware"]["Motors"];
              const CVQVar filterB = motors["FilterB"]["VQBelcour"];
              filterB["Mode"] = 0x900423;
              motors["FilterOD"]["VQBelcour"]["Mode"] = 0x100425;
              for (int32_t i = 0; i < 3; ++i) {
                  motors["FilterOD"]["VQBelcour"]["Values"][i] = 0.5 * i;
                  motors["FilterOD"]["VQBelcour"]["Names"][i] = "mine";
              }
              motors["Filter"]["VQBelcour"]["Values"][4] = 5.0;
              // A list the user made longer than the default.
              motors["Location"]["VQBelcour"]["Values"][4] = 4.0;
              motors["Location"]["VQBelcour"]["Names"][4] = "Elsewhere";
              motors["Location"]["VQBelcour"]["Names"][1] = "Back";
              motors["Grating"]["VQBelcour"]["Mode"] = static_cast<int32_t>(0xFFFFFFFF);
              motors["Diode"]["VQBelcour"]["Mode"] = 0;
              motors["Slit"]["VQBelcour"]["Speed"] = 100.0;
              motors["Slit"]["VQBelcour"]["Name"] = "My slit";
          }) {}
};

TEST_F(BelcourStoredTest, TheStoredAbsentBitsParametersAndListsWinOverTheDefaults) {
    EXPECT_STREQ(Motor("Filter")["Name"].GetString().c_str(), "Filter") << "FilterB absent";
    EXPECT_EQ(static_cast<int32_t>(Motor("Filter")["Mode"]), 0x900422) << "FilterOD absent";
    EXPECT_EQ(static_cast<int32_t>(Motor("FilterB")["Mode"]), 0x900423);
    EXPECT_EQ(static_cast<int32_t>(Motor("Grating")["Mode"]), 0x24421) << "all bits: forced | 1";
    EXPECT_EQ(static_cast<int32_t>(Motor("Diode")["Mode"]), 0xcb4) << "0: fitted";
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Slit")["Speed"]), 100.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Slit")["Back"]), 400.0);
    EXPECT_STREQ(Motor("Slit")["Name"].GetString().c_str(), "Slit");
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"]["Grating"]),
              Key("Instrument"));
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Filter")["Values"][4]), 5.0);
    EXPECT_STREQ(Motor("Filter")["Names"][4].GetString().c_str(), "1%");
    const CVQVar location = Motor("Location");
    ASSERT_EQ(location["Values"].GetSize(), 5) << "the defaults fill in, the extra entry stays";
    ASSERT_EQ(location["Names"].GetSize(), 5);
    EXPECT_DOUBLE_EQ(static_cast<double>(location["Values"][2]), 2.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(location["Values"][4]), 4.0);
    EXPECT_STREQ(location["Names"][0].GetString().c_str(), "Macro90");
    EXPECT_STREQ(location["Names"][1].GetString().c_str(), "Back");
    EXPECT_STREQ(location["Names"][4].GetString().c_str(), "Elsewhere");
    const CVQVar od = Motor("FilterOD");
    ASSERT_EQ(od["Values"].GetSize(), 3) << "a stored density table is kept whole";
    EXPECT_EQ(od["Names"].GetSize(), 3);
    EXPECT_STREQ(od["Names"][2].GetString().c_str(), "mine");
}

// Each selector without a motor sets its switches by its table; the
// switches get -300000 / +300000 at their ends, their list's middle stop,
// or (without a list) +-300 scaled by Range, or the value itself on a DC
// motor; a leave value moves nothing.
TEST_F(BelcourTest, SelectorStopsBecomeSwitchTargets) {
    Motor("ComLaserInj")["Mode"] &= ~1;
    // The page's notch positions for lasers 0 to 5; laser 6 has none.
    for (int32_t i = 0; i < 6; ++i) Motor("Laser")["Notch"][i] = i == 5 ? 0 : 10 + i;
    using M = std::map<std::string, int32_t>;
    const struct {
        const char* selector;
        int32_t position, laser;
        M moves;
    } rows[] = {
        // Notch D 2, ComHeNe S 13, ComLaser1 S 12, ComLaserPol1 S 9 (left but at laser 1).
        {"Laser", 3, 0, M{{"D 2", 13}, {"S 13", -300000}, {"S 12", -30000000}}},
        {"Laser", 1, 0, M{{"D 2", 11}, {"S 13", 300000}, {"S 12", 30000000}, {"S 9", -300000}}},
        {"Laser", 9, 0, M{{"D 2", 6}, {"S 13", 300000}, {"S 12", -30000000}}},
        {"Laser", -2, 0, M{{"D 2", 10}, {"S 13", 300000}, {"S 12", -30000000}}},
        {"Laser", 5, 0, M{{"D 2", 0}, {"S 13", 300000}, {"S 12", -30000000}}},
        {"Laser", 2, 0, M{{"D 2", 12}, {"S 13", 10}, {"S 12", -30000000}}},
        // ComLinePointDC D 4, ComLinePointStep S 15, ComPinHoleDC D 3, ComPinHoleStep S 16.
        {"UvVisible", 1, 0, M{{"D 4", 1}, {"S 15", 30000000}}},
        {"Measure", 1, 0, M{{"D 4", 1}, {"S 15", 30000000}, {"D 3", 0}, {"S 16", -30000000}}},
        {"LinePoint", 1, 0, M{{"D 4", 1}, {"S 15", 30000000}, {"D 3", 0}, {"S 16", -30000000}}},
        {"LinePoint", 0, 0, M{{"D 4", 0}, {"S 15", -30000000}, {"D 3", 1}, {"S 16", 30000000}}},
        // ComMic90Mac180 S 7, ComMicMac S 4, ComFiber S 8, ComLaserInj and ComScrambler S 11.
        {"Location", 2, 0, M{{"S 7", -300000}, {"S 4", 300000}, {"S 8", -300000}, {"S 11", 0}}},
        {"Location", 3, 0, M{{"S 8", 300000}, {"S 11", 300000}}},
        {"Location", 1, 0, M{{"S 7", -300000}, {"S 4", -300000}, {"S 8", -300000}, {"S 11", 0}}},
        {"LaserPol", 0, 1, M{{"S 14", 150}}},
        {"LaserPol", 0, 4, M{{"S 9", -300000}}},
        {"LaserPol", 2, 1, M{{"S 14", 300000}}},
        {"Slit", 500, 0, M{{"S 0", 500}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.selector) + " " + std::to_string(row.position));
        Pos("Laser") = row.laser;
        EXPECT_EQ(Moves(row.selector, row.position), row.moves);
    }
}

// The switches of a selector move one after the other in the order of its
// table's rows.
TEST_F(BelcourTest, TheSwitchesOfASelectorMoveInTheOrderOfItsRows) {
    Motor("ComLaserInj")["Mode"] &= ~1;
    const auto order = [&](const char* selector, int32_t position) {
        const size_t before = kv.Lines().size();
        EXPECT_EQ(Hook(selector, position), 0);
        const std::vector<std::string> lines = kv.Lines();
        std::vector<std::string> out;
        for (size_t i = before; i < lines.size(); ++i) {
            std::istringstream in(lines[i]);
            std::string call, axis;
            in >> call >> axis;
            const std::string move = call == "DCM_Move_to_Position"    ? "D " + axis
                                     : call == "Move_to_Step_Position" ? "S " + axis
                                                                       : "";
            if (!move.empty() && (out.empty() || out.back() != move)) out.push_back(move);
        }
        return out;
    };
    using Moves = std::vector<std::string>;
    EXPECT_EQ(order("Laser", 1), (Moves{"D 2", "S 13", "S 12", "S 9"}));
    EXPECT_EQ(order("LinePoint", 0), (Moves{"D 4", "S 15", "D 3", "S 16"}));
    EXPECT_EQ(order("Location", 0), (Moves{"S 7", "S 4", "S 8", "S 11"}))
        << "ComLaserInj, then the scrambler, on axis 11";
    EXPECT_EQ(kv.Lines("Move_to_Step_Position 11 -300000").size(), 14u);
    EXPECT_EQ(kv.Lines("Move_to_Step_Position 11 0 ").size(), 14u);
    EXPECT_EQ(kv.Lines("Move_to_Step_Position 11").back(), "Move_to_Step_Position 11 0 10 500");
}

// A stepper switch without a list and with Range 0 goes to -300000 or
// +300000 unscaled; a restore value takes the kept scrambler position as
// it is.
TEST_F(BelcourTest, ASwitchWithoutRangeAndTheRestoredScramblerTakeTheirTargetsAsTheyAre) {
    Motor("ComLaser1")["Range"] = 0.0;
    EXPECT_EQ(Moves("Laser", 1)["S 12"], 300000);
    EXPECT_EQ(Moves("Laser", 0)["S 12"], -300000);
    w.Data()["Locals"]["VQBelcour"]["Scrambler"] = 10000;
    EXPECT_EQ(Moves("Location", 1)["S 11"], 10000);
    w.Data()["Locals"]["VQBelcour"]["Scrambler"].Remove(1);
    const auto moves = Moves("Location", 1);
    ASSERT_EQ(moves.count("S 11"), 1u);
    EXPECT_EQ(moves.at("S 11"), 0) << "no kept position";
}

// The notch value is looked up before it is judged: a laser whose notch
// entry holds a leave value leaves the notch where it is, while the other
// switches of its column still move; a switch without an entry is skipped.
TEST_F(BelcourTest, ANotchEntryHoldingALeaveValueLeavesTheNotch) {
    Motor("Laser")["Notch"][4] = -1;
    using M = std::map<std::string, int32_t>;
    EXPECT_EQ(Moves("Laser", 4), (M{{"S 13", 300000}, {"S 12", -30000000}}));
    Motor("ComLaser1").Remove(1);
    Motor("Laser")["Notch"][4] = 3;
    EXPECT_EQ(Moves("Laser", 4), (M{{"D 2", 3}, {"S 13", 300000}}));
}

// At the external location a scrambler request is only kept; elsewhere the
// scrambler moves and the request is kept after it. A request without a
// device moves nothing.
TEST_F(BelcourTest, AtTheExternalLocationTheScramblerRequestIsOnlyKept) {
    const CVQVar kept = w.Data()["Locals"]["VQBelcour"]["Scrambler"];
    Pos("Location") = 3;
    EXPECT_TRUE(Moves("ComScrambler", 10000).empty());
    EXPECT_EQ(static_cast<int32_t>(kept), 10000);
    Pos("Location") = 2;
    EXPECT_EQ(Moves("ComScrambler", 10).count("S 11"), 1u);
    EXPECT_EQ(static_cast<int32_t>(kept), 10);
    EXPECT_TRUE(Moves(nullptr, 5).empty());
}

// With the switch box option an external laser (0, or 4 and up) also sets
// the box's motor to the laser's quarter; lasers 1 to 3 leave it alone.
TEST_F(BelcourTest, AnExternalLaserSetsTheSwitchBoxMotorOnlyWithItsOption) {
    w.SetLinear("FSExternalLaser", 1.0, 7.0);
    const CVQVar fsMode = w.Config()["Hardware"]["Devices"]["VQBelcour"]["FSMode"];
    fsMode = 1;
    const struct {
        int32_t laser;
        double box;
    } cases[] = {{5, 1.0}, {2, 1.0}, {0, 0.0}, {9, 2.0}};
    for (const auto& c : cases) {
        ASSERT_EQ(Hook("Laser", c.laser), 0);
        EXPECT_DOUBLE_EQ(w.Position("FSExternalLaser"), c.box) << c.laser;
    }
    fsMode = 0;
    ASSERT_EQ(Hook("Laser", 4), 0);
    EXPECT_DOUBLE_EQ(w.Position("FSExternalLaser"), 2.0) << "without the option";
}

// A detection-path request sets ComCCDPMT by where the position stands in
// the "Detector" selector's list (index 8 and up: the point detectors) and
// ComCCDCCD by the position itself, as nested requests (the CCD switch is
// put on an axis of its own here to tell the two apart).
TEST_F(BelcourTest, ADetectionPathRequestSetsBothDetectorSwitches) {
    std::vector<std::string> modules;
    for (int32_t i = 0; i < 10; ++i) modules.push_back("Det" + std::to_string(i));
    w.SetDetectors(modules, 0);
    Motor("ComCCDCCD")["Mode"] = 0xcb2;  // fitted
    Motor("ComCCDCCD")["Addr"] = 17;
    const CVQVar skip = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Skip"];
    const struct {
        int32_t position, skip, pmt, ccd;
    } cases[] = {{1, 0x1fe, 300000, 300000},  // shown stop 1 is entry 9
                 {0, 0x0, -300000, -300000},
                 {2, 0x0, -300000, 300000},
                 {0, 0xff, 300000, -300000}};  // shown stop 0 is entry 8
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        skip = c.skip;
        auto moves = Moves("DetPath", c.position);
        EXPECT_EQ(moves["S 16"], c.pmt);
        EXPECT_EQ(moves["S 17"], c.ccd);
    }
}

// A trinocular request switches to the camera of the stop nearest to the
// position when that stop has one, and tells the sequencer its number.
TEST_F(BelcourTest, ATrinocularStopWithACameraSwitchesToThatCamera) {
    const CVQVar camera = w.Config()["Hardware"]["Motors"]["Camera"]["VQSim"];
    camera["Mode"] = VQMM_SIMULATED;
    for (int32_t i = 0; i < 3; ++i) {
        camera["Steps"][i] = i;
        camera["Values"][i] = static_cast<double>(i);
        camera["Names"][i] = std::to_string(i).c_str();
    }
    const CVQVar cameraPos = w.Config()["Common"]["MotorPos"]["Camera"]["VQSim"];
    const CVQVar told = w.Par()["Params"]["VQAcquisition"]["Video"]["Camera"];
    cameraPos = 0;
    Motor("Trino")["Cameras"][2] = 1;
    Motor("Trino")["Cameras"][0] = 2;
    Motor("Trino")["Camera"] = 0b011;
    ASSERT_EQ(Hook("Trino", 990), 0);  // nearest stop: 2, which has no camera
    EXPECT_EQ(static_cast<int32_t>(cameraPos), 0);
    EXPECT_FALSE(told.Exists());
    Motor("Trino")["Camera"] = 0b100;
    ASSERT_EQ(Hook("Trino", 990), 0);
    EXPECT_EQ(static_cast<int32_t>(cameraPos), 1);
    EXPECT_EQ(static_cast<int32_t>(told), 1);
}

TEST_F(BelcourTest, AFilterMoveClosesAndReopensTheLaserShutter) {
    Pos("LaserShutter") = 1;
    ASSERT_EQ(Hook("Filter", 14), 0);
    // Off, the wheel (axis 3), then back on.
    std::vector<std::string> moves;
    for (const std::string& line : kv.Lines())
        if (line.find("Move_to_") != std::string::npos) moves.push_back(line);
    EXPECT_EQ(moves, (std::vector<std::string>{"DCM_Move_to_Position 1 0 1 1000",
                                               "Move_to_Step_Position 3 14 0 30",
                                               "DCM_Move_to_Position 1 0 0 1000"}));
    EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutter")), 1);
    // A shutter that is off stays untouched, and its state is not written.
    Pos("LaserShutter").Remove(1);
    kv.reset();
    ASSERT_EQ(Hook("FilterB", 14), 0);
    EXPECT_TRUE(kv.Lines("DCM_Move_to_Position 1 ").empty());
    EXPECT_FALSE(Pos("LaserShutter").Exists());
}

// A density request moves Filter, then FilterB, each as a request of its
// own with the laser shutter off around its move and back on after it.
TEST_F(BelcourTest, ADensityRequestClosesTheShutterAroundEachWheel) {
    Motor("FilterB")["Mode"] &= ~1;
    Pos("LaserShutter") = 1;
    ASSERT_EQ(Hook("FilterOD", 3), 0);  // 0.9: Filter to 9, FilterB to 14
    std::vector<std::string> moves;
    for (const std::string& line : kv.Lines())
        if (line.find("Move_to_") != std::string::npos && (moves.empty() || moves.back() != line))
            moves.push_back(line);
    EXPECT_EQ(moves, (std::vector<std::string>{
                         "DCM_Move_to_Position 1 0 1 1000", "Move_to_Step_Position 3 9 0 30",
                         "DCM_Move_to_Position 1 0 0 1000", "DCM_Move_to_Position 1 0 1 1000",
                         "Move_to_Step_Position 19 14 0 50", "DCM_Move_to_Position 1 0 0 1000"}));
    EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutter")), 1);
}

}  // namespace

namespace {

class BelcourWithoutLibrary : public BelcourTest {
protected:
    BelcourWithoutLibrary() : BelcourTest(false) {}
};

TEST_F(BelcourWithoutLibrary, EveryMoveReportsTheMissingLibraryAndFails) {
    kv.lose(0, 1);
    EXPECT_LT(Hook("Slit", 500), 0);
    EXPECT_EQ(CountErrors("Can not load KVMOTR.dll"), 1);
    bool path = false;
    for (const std::string& e : w.Errors()) path = path || e.find("KVMOTR.so") != std::string::npos;
    EXPECT_TRUE(path) << "the file tried";
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 0);
    EXPECT_LT(Hook("LaserShutter", 1), 0);
    EXPECT_EQ(CountErrors("Can not load KVMOTR.dll"), 2) << "tried and reported again";
    EXPECT_TRUE(kv.Lines().empty());
    // Through the motor service: the old position stays.
    Pos("Notch") = 2;
    w.Root().MoveStage("Notch", 5, w.Ctx(), 0x4001, nullptr, 0, 0, 0);
    EXPECT_EQ(CountErrors("Can not load KVMOTR.dll"), 3);
    EXPECT_EQ(static_cast<int32_t>(Pos("Notch")), 2);
}

// A selector without a motor is only its switches: when they cannot move,
// the request fails, so the motor service keeps the selection it had; every
// row was still tried.
TEST_F(BelcourWithoutLibrary, ASelectorWhoseSwitchesCannotMoveFails) {
    EXPECT_LT(Hook("Laser", 1), 0);
    EXPECT_EQ(CountErrors("Can not load KVMOTR.dll"), 4)
        << "the notch, ComHeNe, ComLaser1 and ComLaserPol1 were tried";
    EXPECT_EQ(Hook(nullptr, 0), 0) << "a request without a device tries nothing";
    // Through the motor service: the old stop stays.
    Pos("Location") = 2;
    w.Root().MoveStage("Location", 0, w.Ctx(), 0x4001, nullptr, 0, 0, 0);
    EXPECT_EQ(CountErrors("Can not load KVMOTR.dll"), 8) << "four location switches";
    EXPECT_EQ(static_cast<int32_t>(Pos("Location")), 2);
}

// A library that lacks an entry point the moves use is reported as not
// loadable, naming what it lacks, and nothing is answered as moved.
class BelcourWithPartialLibrary : public BelcourTest {
protected:
    BelcourWithPartialLibrary() : BelcourTest(KESTROLA_KVMOTR_PARTIAL_DIR) {}
};

TEST_F(BelcourWithPartialLibrary, AMoveIsRefusedWithTheEntryPointTheLibraryLacks) {
    const int32_t before = Pos("Slit");
    EXPECT_LT(Hook("Slit", 500), 0);
    EXPECT_EQ(CountErrors("Can not load KVMOTR.dll"), 1);
    EXPECT_EQ(CountErrors("no Move_to_Step_Position"), 1);
    EXPECT_EQ(static_cast<int32_t>(Pos("Slit")), before) << "the position is not taken as reached";
    EXPECT_LT(Hook("Slit", 700), 0);
    EXPECT_EQ(CountErrors("Can not load KVMOTR.dll"), 2) << "tried and reported again";
}

// A detection path is only its two switches: when they cannot move, the
// request fails too, so the motor service keeps the path it had.
TEST_F(BelcourWithoutLibrary, ADetectionPathWhoseSwitchesCannotMoveFails) {
    w.SetDetectors({"Det0", "Det1"}, 0);
    Motor("ComCCDCCD")["Mode"] = 0xcb2;
    EXPECT_LT(Hook("DetPath", 1), 0);
    EXPECT_EQ(CountErrors("Can not load KVMOTR.dll"), 2) << "both switches were tried";
}

}  // namespace

namespace {

class BelcourPageTest : public BelcourTest {
protected:
    kestrola::acquisition_testing::CommandRecorder Page() {
        return BuildHook(*w.world, w.Ctx(), "ConfigTree", Key("VQBelcour"));
    }
};

TEST_F(BelcourPageTest, TheCalibrationStoresHalfATurnOverTheStepsToTheSwitch) {
    const auto page = Page();
    const auto* camera = page.Find(VQW_KIND_BUTTON, "Camera polarizer");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->flags & 0x70, 0x10) << "on the call thread";
    // A failed calibration keeps the factor the case before stored. Without
    // a switch the forward move runs its full 300 steps; a polariser marked
    // absent (Mode bit 0) is not moved and reads 0.
    struct Case {
        int32_t at;
        bool hasSwitch;
        bool absent;
        double af;
        bool found;
    } cases[] = {{11, true, false, 180.0 / 11, true},   {10, true, false, 180.0 / 11, false},
                 {280, true, false, 180.0 / 11, false}, {279, true, false, 180.0 / 279, true},
                 {0, false, false, 180.0 / 279, false}, {100, true, true, 180.0 / 279, false}};
    const int32_t mode = Motor("CameraPol")["Mode"];
    int errors = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << (c.hasSwitch ? "" : " no switch")
                                        << (c.absent ? " absent" : ""));
        kv.setSwitch(17, c.hasSwitch ? 1 : 0, c.at);
        Motor("CameraPol")["Mode"] = c.absent ? (mode | 1) : (mode & ~1);
        ASSERT_EQ(Press(camera, w.Ctx()), 0);
        EXPECT_NEAR(static_cast<double>(Motor("CameraPol")["Af"]), c.af, 1e-9);
        if (!c.found) ++errors;
        EXPECT_EQ(CountErrors("Cannot find switch"), errors);
    }
}

TEST_F(BelcourPageTest, TheNotchTableGetsItsDefaultsAndTheFramesStartFolded) {
    const auto page = Page();
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(static_cast<int32_t>(Motor("Laser")["Notch"][i]), i < 4 ? i : 0) << i;
    int frames = 0;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_FRAME) {
            ++frames;
            EXPECT_EQ(widget.flags, 0x88400);
        }
    EXPECT_EQ(frames, 4);
    EXPECT_STREQ(w.Par()["Params"]["VQBelcour"]["MDebug"].GetString().c_str(), "Filter");
}

// The page as declared on a fresh configuration, frame by frame: the
// trino grid (a corner cell, the positions' names, then per position a
// camera edit locked until its box is ticked), the notch grid (names and
// edits, a skipped line locked) with the switch box's option, and the
// debug grid whose "Current" row has no motor before the first move.
TEST_F(BelcourPageTest, TheTrinoNotchAndDebugFramesDeclareTheirGridsInOrder) {
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t own = Key("VQBelcour");
    Motor("Laser")["Skip"] = 4;  // the third line
    const auto build = [&] { return BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", own); };
    // The lines from a frame's title to the next frame's.
    const auto frame = [&](const RowRecorder& page, const std::string& title) {
        const std::vector<std::string> lines = page.Lines(own);
        std::vector<std::string> out;
        bool in = false;
        for (const std::string& line : lines) {
            if (line.rfind("7 ", 0) == 0) in = line.find(" " + title) != std::string::npos;
            if (in) out.push_back(line);
        }
        return out;
    };
    const std::vector<std::string> head = {"(", "18 0x80004 0 Plus", ")", "("};
    const auto cell = [](const char* flags, int bit) {
        return std::vector<std::string>{"6 0 3 +479",
                                        "(",
                                        std::string("8 ") + flags + " 4",
                                        "size 4",
                                        "9 0 " + std::to_string(bit),
                                        ")"};
    };
    std::vector<std::string> trino = {"7 0x88400 1 Trino camera"};
    trino.insert(trino.end(), head.begin(), head.end());
    trino.insert(trino.end(), {"6 0 4 +469", "(", "5 0 0", "5 0 0 Off", "5 0 0 FTIR", "5 0 0 On",
                               "5 0 0 Camera"});
    for (int i = 0; i < 3; ++i) {
        const auto c = cell("0x8000100", 1 << i);
        trino.insert(trino.end(), c.begin(), c.end());
    }
    trino.insert(trino.end(), {")", ")"});
    RowRecorder page = build();
    EXPECT_EQ(frame(page, "Trino camera"), trino);

    std::vector<std::string> notch = {"7 0x88400 1 Notch and Flipsel"};
    notch.insert(notch.end(), head.begin(), head.end());
    notch.push_back("6 0 7 +494");
    notch.push_back("(");
    const CVQVar names = Motor("Laser")["Names"];
    for (int32_t i = 0; i < 7; ++i)
        notch.push_back(std::string(i == 2 ? "5 0x100 0 " : "5 0 0 ") +
                        names[i].GetString().c_str());
    for (int32_t i = 0; i < 7; ++i) notch.push_back(i == 2 ? "8 0x8000100 4" : "8 0x8000000 4");
    notch.insert(notch.end(), {")", "9 0 1 Use <FSExternalLaser> motor for external lasers", ")"});
    EXPECT_EQ(frame(page, "Notch and Flipsel"), notch);

    std::vector<std::string> debug = {"7 0x88400 1 Debug"};
    debug.insert(debug.end(), head.begin(), head.end());
    debug.insert(debug.end(), {"6 0 6 +509", "(", "5 0 0 Motor", "8 0x8000000 0", "8 0x8000000 0",
                               "8 0x8000000 4", "22 0 0 Run", "22 0 0 Init", "5 0 0 Current",
                               "8 0x8000000 0", "8 0x8000000 0", ")", ")"});
    EXPECT_EQ(frame(page, "Debug"), debug);
    // Before the first move the "Current" row's edits lead to no node.
    size_t edits = 0;
    for (size_t i = page.widgets.size(); i-- > 0 && edits < 2;) {
        if (page.widgets[i].kind != VQW_KIND_EDIT) continue;
        ++edits;
        EXPECT_FALSE(page.widgets[i].node.Exists()) << "edit " << edits << " from the end";
    }

    // A ticked position frees its camera edit at the next build.
    Motor("Trino")["Camera"] = 2;
    page = build();
    const auto second = cell("0x8000000", 2);
    trino.erase(trino.begin() + 18, trino.begin() + 24);
    trino.insert(trino.begin() + 18, second.begin(), second.end());
    EXPECT_EQ(frame(page, "Trino camera"), trino);
}

// The calibration frame (head value 2) holds its two buttons, run on the
// call thread. Each frame and its fold button are bound to the frame's own
// word under "Widgets"/<module>/<title>: folding one leaves the others, and
// the bits 0x10400 of a stored word reach its frame's flags. The notch
// positions a user set outlast the rebuild.
TEST_F(BelcourPageTest, EachFrameFoldsByItsOwnWordAndTheNotchesOutlastARebuild) {
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t own = Key("VQBelcour");
    const auto build = [&] { return BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", own); };
    RowRecorder page = build();
    const std::vector<std::string> lines = page.Lines(own);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 8),
        (std::vector<std::string>{"7 0x88400 2 Calibration", "(", "18 0x80004 0 Plus", ")", "(",
                                  "4 0x10 0 Camera polarizer", "4 0x10 0 Light polarizer", ")"}));
    const CVQVar words = w.Data()["Widgets"]["VQBelcour"];
    const char* titles[] = {"Calibration", "Trino camera", "Notch and Flipsel", "Debug"};
    const auto fold = [&](const RowRecorder& built,
                          const char* title) -> const RowRecorder::Widget* {
        for (size_t i = 0; i + 2 < built.widgets.size(); ++i)
            if (built.widgets[i].kind == VQW_KIND_FRAME && built.widgets[i].text == title)
                return &built.widgets[i + 2];
        return nullptr;
    };
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        EXPECT_EQ(static_cast<int32_t>(words[title]), 0x80400);
        const auto* button = fold(page, title);
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(button->kind, VQW_KIND_COLLAPSE);
        EXPECT_EQ(static_cast<int32_t>(button->node), 0x80400);
    }
    // What the widget system does on a click: bit 0x400 of the bound word.
    fold(page, "Trino camera")->node ^= 0x400;
    words["Debug"] = 0x90400;
    const CVQVar notch = Motor("Laser")["Notch"];
    notch[0] = 4;
    notch[5] = 9;
    notch[6].Remove(1);
    page = build();
    const std::map<std::string, int32_t> flags = {{"Calibration", 0x88400},
                                                  {"Trino camera", 0x88000},
                                                  {"Notch and Flipsel", 0x88400},
                                                  {"Debug", 0x98400}};
    for (const auto& widget : page.widgets) {
        if (widget.kind == VQW_KIND_FRAME) {
            EXPECT_EQ(widget.flags, flags.at(widget.text)) << widget.text;
        }
    }
    EXPECT_EQ(static_cast<int32_t>(words["Calibration"]), 0x80400);
    EXPECT_EQ(static_cast<int32_t>(words["Trino camera"]), 0x80000);
    const int32_t expected[] = {4, 1, 2, 3, 0, 9, 0};
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(static_cast<int32_t>(notch[i]), expected[i]) << i;
}

// The debug grid's position edit follows the motor named in "MDebug", and
// once a motor has moved the "Current" row shows its name and position.
TEST_F(BelcourPageTest, TheDebugRowsShowTheNamedMotorAndTheOneMovedLast) {
    using kestrola::acquisition_testing::RowRecorder;
    w.Par()["Params"]["VQBelcour"]["MDebug"] = "CameraPol";
    Pos("CameraPol") = 77;
    Pos("Filter") = 4321;
    Hook("Filter", 3);
    const RowRecorder page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQBelcour"));
    std::vector<CVQVar> edits;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_EDIT) edits.push_back(widget.node);
    ASSERT_GE(edits.size(), 5u);
    const size_t n = edits.size();
    // Motor, its position, target; then the current motor's name and position.
    EXPECT_STREQ(edits[n - 5].GetString().c_str(), "CameraPol");
    EXPECT_EQ(static_cast<int32_t>(edits[n - 4]), 77);
    ASSERT_TRUE(edits[n - 2].Exists());
    EXPECT_STREQ(edits[n - 2].GetString().c_str(), Motor("Filter")["Name"].GetString().c_str());
    EXPECT_FALSE(std::string(edits[n - 2].GetString().c_str()).empty());
    EXPECT_EQ(static_cast<int32_t>(edits[n - 1]), static_cast<int32_t>(Pos("Filter")));
}

// The "Current" row follows the device that last started to move: a device
// marked absent (Mode bit 0), one without a motor of its own (bit 2) and a
// key without an entry move nothing and leave it as it was.
TEST_F(BelcourPageTest, OnlyADeviceThatMovesBecomesTheCurrentMotor) {
    using kestrola::acquisition_testing::RowRecorder;
    const auto current = [&] {
        const RowRecorder page =
            BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQBelcour"));
        std::vector<CVQVar> edits;
        for (const auto& widget : page.widgets)
            if (widget.kind == VQW_KIND_EDIT) edits.push_back(widget.node);
        return edits.size() < 2 ? std::string() : edits[edits.size() - 2].GetString().c_str();
    };
    ASSERT_EQ(Hook("Slit", 500), 0);
    ASSERT_EQ(current(), "Slit");
    const size_t lines = kv.Lines().size();
    Motor("Hole")["Mode"] |= 4;
    Motor("Spectro")["Mode"] |= 1;
    for (const char* device : {"Hole", "Spectro", "Diode", "ComCCDCCD", "Nowhere"}) {
        SCOPED_TRACE(device);
        EXPECT_EQ(Hook(device, 100), 0);
        EXPECT_EQ(current(), "Slit");
    }
    EXPECT_EQ(kv.Lines().size(), lines) << "nothing reached the library";
}

// Of the debug grid's five edits the named motor's position and the current
// motor's name and position are read-only (window style 0x800 given just
// before each); the motor name and the target take input.
TEST_F(BelcourPageTest, TheDebugGridShowsPositionsAndTheCurrentMotorReadOnly) {
    using Recorder = kestrola::testing::RecordingWidger;
    const Recorder page = BuildHook<Recorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQBelcour"));
    std::vector<uint32_t> options;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_EDIT) options.push_back(widget.options);
    ASSERT_GE(options.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(options.end() - 5, options.end()),
              (std::vector<uint32_t>{0, 0x800, 0, 0x800, 0x800}));
    EXPECT_EQ(std::count(options.begin(), options.end(), 0x800u), 3) << "no other edit is locked";
}

// Each command of the page is keyed by the name key of its own command text
// plus the module key, wrapping at 32 bits; a field that only stores its
// value carries the module key alone.
TEST_F(BelcourPageTest, EachCommandOfThePageCarriesTheKeyOfItsText) {
    using Recorder = kestrola::testing::RecordingWidger;
    const uint32_t own = static_cast<uint32_t>(Key("VQBelcour"));
    const Recorder page = BuildHook<Recorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQBelcour"));
    const auto keyOf = [own](const char* text) {
        return static_cast<int32_t>(GetHash(text) + own);
    };
    const auto find = [&page](int32_t kind, const std::string& name) -> const Recorder::Widget* {
        for (const auto& widget : page.widgets)
            if (widget.kind == kind && (widget.text == name || widget.image == name))
                return &widget;
        return nullptr;
    };
    const struct {
        int32_t kind;
        const char* textOrImage;
        int32_t p1;
        const char* command;
    } cases[] = {
        {VQW_KIND_BUTTON, "Camera polarizer", 0, "&CVQInstrument::Calibr,GetParam_(0),0"},
        {VQW_KIND_BUTTON, "Light polarizer", 1, "&CVQInstrument::Calibr,GetParam_(1),0"},
        {VQW_KIND_IMAGE, "Run", 0, "&CVQInstrument::Debug,GetParam_(0),0"},
        {VQW_KIND_IMAGE, "Init", 0x8000, "&CVQInstrument::Debug,GetParam_(VQB_MOTOR_INIT),0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textOrImage);
        const auto* widget = find(c.kind, c.textOrImage);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->key, keyOf(c.command));
        EXPECT_EQ(widget->p1, c.p1);
        EXPECT_NE(widget->method, nullptr);
    }
    // The target field runs the move when a value is committed in it; the
    // other fields only store.
    std::vector<int32_t> editKeys;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_EDIT && widget.bound) editKeys.push_back(widget.key);
    ASSERT_FALSE(editKeys.empty());
    const int32_t target = keyOf("&CVQInstrument::Debug,GetParam_(),0");
    EXPECT_EQ(std::count(editKeys.begin(), editKeys.end(), target), 1);
    EXPECT_EQ(std::count(editKeys.begin(), editKeys.end(), static_cast<int32_t>(own)),
              static_cast<std::ptrdiff_t>(editKeys.size()) - 1);
}

// A configuration may list more trino positions than the 32-bit "Camera"
// mask holds: a position past bit 31 takes bit i mod 32, the bit its edit's
// lock and the motor hook read, so box, edit and move agree.
TEST_F(BelcourPageTest, TrinoPositionsPastTheMasksBitsShareTheBitTheirMovesRead) {
    const CVQVar names = Motor("Trino")["Names"];
    for (int32_t i = 0; i < 34; ++i) names[i] = ("P" + std::to_string(i)).c_str();
    Motor("Trino")["Camera"] = 2;
    using kestrola::acquisition_testing::RowRecorder;
    const RowRecorder page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQBelcour"));
    // Each camera cell: its edit, then its box.
    std::vector<int32_t> bits, editFlags;
    int32_t lastEdit = -1;
    for (const auto& widget : page.widgets) {
        if (widget.kind == VQW_KIND_EDIT) lastEdit = widget.flags;
        if (widget.kind != VQW_KIND_CHECK || !widget.text.empty()) continue;
        bits.push_back(widget.a);
        editFlags.push_back(lastEdit);
    }
    ASSERT_EQ(bits.size(), 34u);
    for (const int32_t i : {0, 1, 31, 32, 33}) {
        SCOPED_TRACE(i);
        const auto at = static_cast<size_t>(i);
        EXPECT_EQ(static_cast<uint32_t>(bits[at]), 1u << (i % 32));
        EXPECT_EQ((editFlags[at] & 0x100) == 0, i % 32 == 1) << "the edit is free where the bit is set";
    }
}

// Any parameter but 0 calibrates the light polariser; the camera
// polariser's factor stays.
TEST_F(BelcourPageTest, ACalibrationWithAnyOtherParameterTakesTheLightPolariser) {
    const auto page = Page();
    const auto* light = page.Find(VQW_KIND_BUTTON, "Light polarizer");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->p1, 1);
    auto five = *light;
    five.p1 = 5;
    Motor("CameraPol")["Af"] = 2.0;
    kv.setSwitch(18, 1, 279);
    ASSERT_EQ(Press(&five, w.Ctx()), 0);
    EXPECT_NEAR(static_cast<double>(Motor("LightPol")["Af"]), 180.0 / 279, 1e-9);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("CameraPol")["Af"]), 2.0);
    EXPECT_EQ(CountErrors("Cannot find switch"), 0);
}

// The "Init" button asks the motor service for the reference run first: a
// polariser goes to -100000000 steps, then to the target.
TEST_F(BelcourPageTest, TheDebugInitRunsTheReferenceBeforeTheTarget) {
    w.Par()["Params"]["VQBelcour"]["MDebug"] = "CameraPol";
    w.Par()["Params"]["VQBelcour"]["PDebug"] = 25;
    const auto page = Page();
    const auto* init = page.Find(VQW_KIND_IMAGE, "Init");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->p1, 0x8000);
    ASSERT_EQ(Press(init, w.Ctx()), 0);
    // On the window thread the move is only queued for the motor thread.
    ASSERT_TRUE(w.WaitForMotors());
    EXPECT_EQ(StepTargets(17), (std::vector<int32_t>{-100000000, 25}));
}

TEST_F(BelcourPageTest, TheDebugMoveTakesTheMotorByNameInRawSteps) {
    w.Par()["Params"]["VQBelcour"]["PDebug"] = 25;
    const auto page = Page();
    const auto* run = page.Find(VQW_KIND_IMAGE, "Run");
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(Press(run, w.Ctx()), 0);
    ASSERT_TRUE(w.WaitForMotors());
    EXPECT_EQ(StepTargets(3), (std::vector<int32_t>{25}));
}

}  // namespace

namespace {

// Every fold button of the configuration page takes the skin's side: 0x80005
// where the skin puts expanders on the left, 0x80004 elsewhere.
TEST_F(BelcourPageTest, TheConfigurationPagesFoldButtonsFollowTheSkinsExpanderSide) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree", Key("VQBelcour")), 4);
}

}  // namespace

namespace {

// The module's part of a configuration, node by node: Hardware/Selectors
// and every device entry of the module, by the path of keys below
// Hardware (positions for list entries), each leaf with its kind and value.
struct StoredValue {
    int32_t kind = 0;
    int32_t integer = 0;
    double number = 0;
    std::string text;
    bool operator==(const StoredValue&) const = default;
};
using Snapshot = std::map<std::vector<int32_t>, StoredValue>;

void Walk(const CVQVar& node, std::vector<int32_t>& path, Snapshot& out) {
    const int32_t kind = node.GetKind() & ~VQ_BLOCK_FLAG;
    if (kind == VQ_BRANCH) {
        for (int32_t i = 0; i < node.GetSize(); ++i) {
            const CVQVar child = node[i];
            path.push_back(child.GetID());
            Walk(child, path, out);
            path.pop_back();
        }
        return;
    }
    StoredValue& v = out[path];
    v.kind = kind;
    if (kind == VQ_INT) v.integer = node;
    if (kind == VQ_DOUBLE) v.number = node;
    if (kind == VQ_TEXT) v.text = node.GetString().c_str();
}

Snapshot ModuleConfiguration(const CVQVar& config) {
    Snapshot out;
    const CVQVar hardware = config["Hardware"];
    std::vector<int32_t> path = {Key("Selectors")};
    const CVQVar selectors = hardware["Selectors"];
    for (int32_t i = 0; i < selectors.GetSize(); ++i) {
        path.push_back(selectors[i].GetID());
        if (static_cast<int32_t>(selectors[i]) == Key("Instrument") ||
            hardware["Motors"][selectors[i].GetID()]["VQBelcour"].Exists())
            Walk(selectors[i], path, out);
        path.pop_back();
    }
    const CVQVar motors = hardware["Motors"];
    path = {Key("Motors")};
    for (int32_t i = 0; i < motors.GetSize(); ++i) {
        const CVQVar entry = motors[i]["VQBelcour"];
        if (!entry.Exists()) continue;
        path.push_back(motors[i].GetID());
        path.push_back(Key("VQBelcour"));
        Walk(entry, path, out);
        path.resize(1);
    }
    return out;
}

void Store(const CVQVar& config, const Snapshot& nodes) {
    for (const auto& [path, value] : nodes) {
        CVQVar node = config["Hardware"];
        for (const int32_t key : path) node = node[key];
        if (value.kind == VQ_INT) node = value.integer;
        if (value.kind == VQ_DOUBLE) node = value.number;
        if (value.kind == VQ_TEXT) node = value.text.c_str();
    }
}

// A start over the configuration a first start left, with every value
// changed as a user might (the absent bits kept): the selector entries,
// "ID", "Name" and the forced Mode bits are set back, every parameter and
// stop list keeps the user's value, and nothing is added. The wheels now see
// FilterB and FilterOD stored absent: "Filter", with 0x900422 as forced bits.
TEST(BelcourStartTest, ASecondStartChangesOnlyTheNodesWrittenAtEveryStart) {
    Snapshot first;
    {
        PointDetectorWorld world("belcour-first");
        world.Load("VQBelcour");
        first = ModuleConfiguration(world.Config());
    }
    ASSERT_GT(first.size(), 38u * 4);
    const int32_t id = Key("ID"), name = Key("Name"), mode = Key("Mode");
    Snapshot changed = first, expected;
    for (auto& [path, value] : changed) {
        const bool always = path[0] == Key("Selectors") || path.back() == id ||
                            path.back() == name || path.back() == mode;
        if (path.back() == mode)
            value.integer ^= 0x7ffffffe;
        else if (value.kind == VQ_INT)
            value.integer += 1;
        else if (value.kind == VQ_DOUBLE)
            value.number += 0.5;
        else
            value.text = "user " + value.text;
        expected[path] = always ? first.at(path) : value;
    }
    const std::vector<int32_t> motors = {Key("Motors")};
    const auto at = [&](const char* device, const char* node) {
        std::vector<int32_t> path = motors;
        path.insert(path.end(), {Key(device), Key("VQBelcour"), Key(node)});
        return path;
    };
    ASSERT_EQ(expected.at(at("Filter", "Name")).text, "Filter A");
    expected.at(at("Filter", "Name")).text = "Filter";
    expected.at(at("Filter", "Mode")).integer = 0x900422;
    expected.at(at("FilterB", "Mode")).integer = 0x900423;

    PointDetectorWorld world("belcour-second");
    Store(world.Config(), changed);
    world.Load("VQBelcour");
    const Snapshot second = ModuleConfiguration(world.Config());
    EXPECT_EQ(second.size(), expected.size()) << "no node added or lost";
    for (const auto& [path, value] : expected) {
        std::string where;
        for (const int32_t key : path) where += " " + std::to_string(key);
        const auto it = second.find(path);
        ASSERT_NE(it, second.end()) << where;
        EXPECT_EQ(it->second.kind, value.kind) << where;
        EXPECT_EQ(it->second.integer, value.integer) << where;
        EXPECT_EQ(it->second.number, value.number) << where;
        EXPECT_EQ(it->second.text, value.text) << where;
    }
}

// The wheels follow the absent bits stored before the start: the first is
// "Filter" alone when FilterB is absent, and both take 0x100000 where the
// density selector is absent, 0x800 where it is fitted; each wheel keeps
// its own absent bit.
TEST(BelcourStartTest, TheWheelsFollowTheStoredAbsentBitsOfTheSecondWheelAndTheDensitySelector) {
    const struct {
        int32_t filter, filterB, filterOD;  // stored Mode words
        const char* name;
        int32_t filterMode, filterBMode, filterODMode;
    } cases[] = {
        {0, 0, 0, "Filter A", 0x800c22, 0x800c22, 0x100424},
        {0, 1, 0, "Filter", 0x800c22, 0x800c23, 0x100424},
        {0, 0, 1, "Filter A", 0x900422, 0x900422, 0x100425},
        {1, 1, 1, "Filter", 0x900423, 0x900423, 0x100425},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filter << c.filterB << c.filterOD);
        PointDetectorWorld world("belcour-wheels");
        const CVQVar motors = world.Config()["Hardware"]["Motors"];
        motors["Filter"]["VQBelcour"]["Mode"] = c.filter;
        motors["FilterB"]["VQBelcour"]["Mode"] = c.filterB;
        motors["FilterOD"]["VQBelcour"]["Mode"] = c.filterOD;
        world.Load("VQBelcour");
        EXPECT_STREQ(motors["Filter"]["VQBelcour"]["Name"].GetString().c_str(), c.name);
        EXPECT_STREQ(motors["FilterB"]["VQBelcour"]["Name"].GetString().c_str(), "Filter B");
        EXPECT_EQ(static_cast<int32_t>(motors["Filter"]["VQBelcour"]["Mode"]), c.filterMode);
        EXPECT_EQ(static_cast<int32_t>(motors["FilterB"]["VQBelcour"]["Mode"]), c.filterBMode);
        EXPECT_EQ(static_cast<int32_t>(motors["FilterOD"]["VQBelcour"]["Mode"]), c.filterODMode);
    }
}

// A density table whose "Values" the user removed is written whole again,
// names included, over the names left behind.
TEST(BelcourStartTest, ADensityTableWithoutValuesIsWrittenWholeOverItsNames) {
    PointDetectorWorld world("belcour-density");
    const CVQVar od = world.Config()["Hardware"]["Motors"]["FilterOD"]["VQBelcour"];
    for (int32_t i = 0; i < 3; ++i) od["Names"][i] = "mine";
    world.Load("VQBelcour");
    ASSERT_EQ(od["Values"].GetSize(), 31);
    ASSERT_EQ(od["Names"].GetSize(), 31);
    EXPECT_STREQ(od["Names"][0].GetString().c_str(), "0.0");
    EXPECT_STREQ(od["Names"][2].GetString().c_str(), "0.6");
    EXPECT_DOUBLE_EQ(static_cast<double>(od["Values"][28]), 6.0);
}

// The first entry call registers exactly the module's two hooks; a second
// one registers nothing more.
TEST(BelcourStartTest, TheFirstCallRegistersTwoHooksAndALaterOneNone) {
    PointDetectorWorld world("belcour-start");
    auto& host = world.world->Root().Host();
    const size_t before = host.HookCount();
    world.Load("VQBelcour");
    EXPECT_EQ(host.HookCount(), before + 2);
    world.Load("VQBelcour");
    EXPECT_EQ(host.HookCount(), before + 2);
}

}  // namespace
