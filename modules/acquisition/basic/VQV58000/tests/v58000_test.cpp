// VQV58000 staged in the assembled program, its board persona on a
// pseudo-terminal as "COM3", the test clock installed.

#include <gtest/gtest.h>

#include <map>

#include <atomic>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/test_widget_service.h"
#include "app/core/general_call.h"
#include "app/core/root.h"
#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/sorvex/sorvex_persona.h"
#include "modules/acquisition/basic/VQV58000/laser_window_search.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::CommandRecorder;
using kestrola::acquisition_testing::PointDetectorWorld;
using kestrola::hw::testing::SorvexPersona;

namespace {

constexpr int32_t kSpectro = 1, kPremono = 2, kFilter = 3, kSecondSlit = 4, kFirstSlit = 5;

class V58000Test : public ::testing::Test {
protected:
    V58000Test() : w("v58000") {
        for (int port = 1; port <= 9; ++port)
            kestrola::hw::testing::mapSerialPort(port, "/nonexistent/tty" + std::to_string(port));
        board.mapToPort(3);
        for (const char* own : {"Spectro", "Laser", "LaserShutter", "DetShutter", "Video"})
            w.Config()["Hardware"]["Motors"][own]["VQSim"].Remove(1);
        w.Load("VQV58000");
        w.Config()["Hardware"]["RunMode"] = 0;
        Device()["SkipPort"] = 0x1FF & ~(1 << 6);  // only COM3 (port index 6)
        w.Data()["Locals"]["VQV58000"]["PrevPort"][0] = 6;
        Motor("Laser")["Values"][0] = 532.0;
        Pos("Laser") = 0;
        Motor("PreMono")["Af"] = 0.001;
        for (int32_t addr : {kSpectro, kPremono, kFilter, kSecondSlit, kFirstSlit})
            board.SetMotor(addr, 1, 0);
    }
    CVQVar Device() { return w.Config()["Hardware"]["Devices"]["VQV58000"]; }
    CVQVar Motor(const char* name) { return w.Config()["Hardware"]["Motors"][name]["VQV58000"]; }
    CVQVar Pos(const char* name) { return w.Config()["Common"]["MotorPos"][name]["VQV58000"]; }
    CVQVar Par() { return w.Par()["Params"]["VQV58000"]; }
    // The motor stands at `steps` on the board and in the tree, its position established.
    void Place(const char* name, int32_t addr, int32_t steps) {
        board.SetMotor(addr, 1, steps);
        Pos(name) = steps;
        w.Config()["Common"]["MotorState"][name]["VQV58000"] = 1;
        Par()["FirstFlag"][name] = 0;
    }
    int32_t Move(const char* name, double value) {
        return w.Root().MoveStage(name, value, w.Ctx(), VQMS_AT_ONCE, nullptr, 0, 0, 0);
    }
    // The 0x90 moves of an address: {direction, steps} in order, stops left out.
    std::vector<std::pair<int, int64_t>> Moves(int32_t addr) {
        std::vector<std::pair<int, int64_t>> out;
        for (const std::string& f : board.FramesWith(0x90)) {
            const auto* b = reinterpret_cast<const uint8_t*>(f.data());
            const int64_t steps = b[4] | (b[5] << 8) | (b[6] << 16) | (int64_t{b[7]} << 24);
            if (b[2] == addr && steps != 0) out.emplace_back(b[3], steps);
        }
        return out;
    }
    CommandRecorder Build(const char* hook, int32_t subKey) {
        return kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), hook, subKey);
    }
    int32_t Press(const CommandRecorder::Widget* widget) {
        return kestrola::acquisition_testing::Press(widget, w.Ctx());
    }
    bool HasError(const std::string& text) {
        for (const std::string& e : w.Errors())
            if (e.find(text) != std::string::npos) return true;
        return false;
    }
    int CountErrors(const std::string& text) {
        int n = 0;
        for (const std::string& e : w.Errors()) n += e.find(text) != std::string::npos;
        return n;
    }

    SorvexPersona board;
    PointDetectorWorld w;
};

TEST_F(V58000Test, TheStartWritesTheDeviceTreeAndTheStartFlags) {
    EXPECT_EQ(static_cast<int32_t>(Motor("DetShutter")["Mode"]), 0xcb1);
    EXPECT_EQ(static_cast<int32_t>(Motor("comAnalysisMode")["Mode"]), 0xcb8);
    EXPECT_EQ(static_cast<int32_t>(Motor("Laser")["Mode"]), 0x200a0428);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Spectro")["Back"]), 2000.0);
    EXPECT_EQ(static_cast<int32_t>(Motor("Filter")["Steps"][1]), 38);
    EXPECT_STREQ(Motor("Laser")["Names"][1].GetString().c_str(), "666 nm");
    EXPECT_STREQ(Motor("Spectrograph")["Name"].GetString().c_str(), "V58000 Mode");
    EXPECT_STREQ(Motor("FirstSlit")["AlignID"].GetString().c_str(), "FirstSlit");
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"]["Video"]),
              static_cast<int32_t>(GetHash("Instrument")));
    for (const char* m : {"Spectro", "PreMono", "FirstSlit", "SecondSlit"})
        EXPECT_EQ(static_cast<int32_t>(Par()["FirstFlag"][m]), 1) << m;
    EXPECT_EQ(static_cast<int32_t>(Device()["CommonMode"]), 0x30);
    EXPECT_STREQ(Par()["SecurityLimitUnit"].GetString().c_str(), "nm");
    // A second entry call, even with the module's own key, starts nothing again.
    const size_t hooks = w.world->Root().Host().HookCount();
    EXPECT_EQ(w.Root().CallModule("VQV58000", "Anything", nullptr, w.Ctx(), 0), E_NOTIMPL);
    EXPECT_EQ(w.Root().CallModule("VQV58000", "VQV58000", nullptr, w.Ctx(), 0), E_NOTIMPL);
    EXPECT_EQ(w.world->Root().Host().HookCount(), hooks);
}

// On an empty tree every class gets its display name, its device kind and
// address and the axis values it has; nothing else is written.
TEST_F(V58000Test, AnEmptyTreeGetsEveryClassesNameAndDeviceValues) {
    const double none = NAN;
    const struct {
        const char* id;
        const char* name;
        double type, addr, speed, accel, back;
    } classes[] = {
        {"Laser", "Laser", -1, none, none, none, none},
        {"Grating", "Grating", 2, 7, none, none, none},
        {"MonoGrating", "Mono grating", -1, none, none, none, none},
        {"Entrance", "Entrance", -1, none, none, none, none},
        {"Spectrograph", "V58000 Mode", -1, none, none, none, none},
        {"Fluorescence", "Fluorescence", -1, none, none, none, none},
        {"Hole", "Hole", none, none, none, none, none},
        {"FirstSlit", "First Slit", 1, 5, 3000, none, none},
        {"SecondSlit", "Second Slit", 1, 4, 3000, none, none},
        {"Spectro", "Spectro", 1, 1, 10000, 5000, 2000},
        {"PreMono", "PreMono", 1, 2, 10000, 5000, 2000},
        {"Filter", "Filter", 1, 3, 50, 0, 0},
        {"DetPath", "DetPath", -1, none, none, none, none},
        {"DetShutter", "Detector Shutter", 3, 2, none, none, none},
        {"FilterShutter", "FilterShutter", 2, 6, none, none, none},
        {"com1stStageLateralEntrance", "com1stStageLateralEntrance", 2, 1, none, none, none},
        {"comAnalysisMode", "comAnalysisMode", 2, 1, none, none, none},
        {"comSpectrograph1", "comSpectrograph1", 2, 5, none, none, none},
        {"comSpectrograph2", "comSpectrograph2", 2, 0, none, none, none},
        {"comPremonochromator1", "comPremonochromator1", 2, 2, none, none, none},
        {"comPremonochromator2", "comPremonochromator2", 2, 3, none, none, none},
        {"com2nd3rdStage1", "com2nd3rdStage1", 2, 4, none, none, none},
        {"com2nd3rdStage2", "com2nd3rdStage2", 2, 5, none, none, none},
        {"comDetection", "comDetection", 2, 4, none, none, none},
        {"Video", "Video", 2, 8, none, none, none},
        {"LaserShutter", "LaserShutter", 3, 4, none, none, none},
    };
    for (const auto& c : classes) {
        SCOPED_TRACE(c.id);
        const CVQVar m = Motor(c.id);
        EXPECT_STREQ(m["ID"].GetString().c_str(), c.id);
        EXPECT_STREQ(m["Name"].GetString().c_str(), c.name);
        const std::pair<const char*, double> values[] = {
            {"Type", c.type}, {"Addr", c.addr}, {"Speed", c.speed}, {"Accel", c.accel}, {"Back", c.back}};
        for (const auto& [node, value] : values) {
            SCOPED_TRACE(node);
            ASSERT_EQ(m[node].Exists() != 0, !std::isnan(value));
            if (!std::isnan(value)) {
                EXPECT_DOUBLE_EQ(static_cast<double>(m[node]), value);
            }
        }
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("FirstSlit")["Af"]), -0.625);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Hole")["Af"]), 1.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Filter")["Skip"]), 384.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Filter")["Values"][6]), 0.01);
    EXPECT_STREQ(Motor("Filter")["Names"][8].GetString().c_str(), "---");
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Laser")["Values"][1]), 656.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("MonoGrating")["Values"][4]), 2400.0);
    EXPECT_STREQ(Motor("Fluorescence")["Names"][1].GetString().c_str(), "Adaptation");
    EXPECT_FALSE(Motor("Fluorescence")["Names"][2].Exists());
}

TEST_F(V58000Test, AMuteBoardFailsTheOrderOnceWithTheMessageAndLaterOrdersSendNothing) {
    board.goSilent();
    Place("FirstSlit", kFirstSlit, 100);
    EXPECT_LT(Move("FirstSlit", -50.0), 0) << "the search runs in the slit's counter check";
    EXPECT_EQ(CountErrors("Connection with electronics failed"), 1);
    Pos("Video") = 0;
    w.Config()["Common"]["MotorState"]["Video"]["VQV58000"] = 1;
    EXPECT_LT(Move("Video", 1.0), 0);
    EXPECT_TRUE(HasError("Connection with electronics failed"));
    ASSERT_EQ(board.Frames().size(), 1u) << "the identify request, once";
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorState"]["Video"]["VQV58000"]) & 1, 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Video")), 0) << "the failed move keeps the old position";
    EXPECT_LT(Move("Video", 0.0), 0);
    EXPECT_EQ(board.Frames().size(), 1u) << "no new search";
    // An order with Mode bit 2 is dropped before the board is looked at.
    Motor("Video")["Mode"] |= 4;
    EXPECT_EQ(Move("Video", 1.0), 0) << "dropped, not failed";
    EXPECT_EQ(board.Frames().size(), 1u);
    EXPECT_TRUE(w.clock.elapsed() >= std::chrono::milliseconds(1000))
        << "the read time-out, on the clock";
    EXPECT_EQ(CountErrors("Connection with electronics failed"), 1);
}

// The first order of the spectrograph reaches the board through the paired
// move, not the one-motor order: its board search keeps to the configured
// ports too. With every port left out nothing is sent to the board.
TEST_F(V58000Test, TheFirstSpectrographOrderSearchesOnlyThePortsTheSettingsAllow) {
    Device()["SkipPort"] = 0x1FF;
    Place("Spectro", kSpectro, 1000);
    EXPECT_LT(Move("Spectro", 600.0), 0);
    EXPECT_TRUE(board.Frames().empty()) << "the board's port was left out";
}

// A spectrograph or premonochromator move that finds no board fails with
// the message, whether the spectrograph moves alone or paired with the
// premonochromator, upward or downward (where its pre-step comes first).
struct MissingBoardCase {
    const char* what;
    const char* motor;
    int32_t link, mode;
    double to;
};

class V58000MissingBoardTest : public V58000Test, public ::testing::WithParamInterface<MissingBoardCase> {};

TEST_P(V58000MissingBoardTest, AMoveWithoutABoardFailsWithTheMessage) {
    const MissingBoardCase& c = GetParam();
    board.goSilent();
    Place("Spectro", kSpectro, 620000);
    Place("PreMono", kPremono, 620000);
    Pos("Spectrograph") = c.mode;
    Par()["LinkSpectroMono"] = c.link;
    EXPECT_LT(Move(c.motor, c.to), 0);
    EXPECT_EQ(CountErrors("Connection with electronics failed"), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, V58000MissingBoardTest,
                         ::testing::Values(MissingBoardCase{"SingleUp", "Spectro", 0, 2, 640.0},
                                           MissingBoardCase{"SingleDown", "Spectro", 0, 2, 600.0},
                                           MissingBoardCase{"PairedUp", "Spectro", 1, 1, 640.0},
                                           MissingBoardCase{"PairedDown", "Spectro", 1, 1, 600.0},
                                           MissingBoardCase{"PremonoUp", "PreMono", 0, 2, 640.0},
                                           MissingBoardCase{"PremonoDown", "PreMono", 0, 2, 600.0}),
                         [](const auto& param) { return std::string(param.param.what); });

// An order to a motor whose count says its position was lost (a board
// powered off and on) runs it to the low end first, then to the target.
TEST_F(V58000Test, ALostPositionRunsToTheLowEndFirstThenToTheTarget) {
    Place("Filter", kFilter, 19);
    board.PowerCycle();  // the counts read 8388607: the position is lost
    ASSERT_EQ(Move("Filter", 50.0), 0) << ::testing::PrintToString(w.Errors());  // "50%": 38 steps
    const auto moves = Moves(kFilter);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves.front().first, 0) << "towards the low end";
    EXPECT_EQ(moves.back(), std::make_pair(1, int64_t{38}));
    EXPECT_EQ(board.Position(kFilter), 38);
}

// A target of 0 or below on a stepper other than the slits and the two gratings is a
// reference search: a run of a million steps downward whatever the count
// says, then the counter reset once the board shows the switch.
TEST_F(V58000Test, AFilterOrderedBelowZeroRunsItsReferenceSearch) {
    Place("Filter", kFilter, 19);
    const size_t resets = board.Count(0x92);
    const auto key = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    EXPECT_EQ(w.world->Root().Host().CallHooks("Motor", key("VQV58000"), 0, w.Ctx(), 0, key("Filter"),
                                               -300000),
              0)
        << ::testing::PrintToString(w.Errors());
    const auto moves = Moves(kFilter);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), std::make_pair(0, int64_t{1000000})) << "downward, a million steps";
    EXPECT_GT(board.Count(0x92), resets) << "the counter reset on the switch";
    EXPECT_EQ(board.Position(kFilter), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Filter")), 0);
    // A slit ordered below zero makes an ordinary move towards its target.
    Place("FirstSlit", kFirstSlit, 100);
    w.world->Root().Host().CallHooks("Motor", key("VQV58000"), 0, w.Ctx(), 0, key("FirstSlit"), -300000);
    for (const auto& move : Moves(kFirstSlit)) EXPECT_NE(move.second, 1000000);
    EXPECT_FALSE(Moves(kFirstSlit).empty());
}

// A stepper of kind 0 ordered below zero searches its reference: its count
// reset (mode 3), the reference run at the third speed (mode 1), then twice
// onto the switch (mode 2), first at ten times the second speed and after a
// move to -4700 at the second speed, each followed by a counter reset; the
// runs onto the switch carry no acceleration.
TEST_F(V58000Test, AKindZeroStepperSearchesItsReferenceInTheOrderOfItsRuns) {
    board.SetMotor(kFilter, 0, 300);
    Motor("Filter")["Type"] = 0;
    Motor("Filter")["Speed"] = 600;
    Motor("Filter")["Accel"] = 5;
    Pos("Filter") = 300;
    w.Config()["Common"]["MotorState"]["Filter"]["VQV58000"] = 1;
    Par()["FirstFlag"]["Filter"] = 0;
    const auto key = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    EXPECT_EQ(w.world->Root().Host().CallHooks("Motor", key("VQV58000"), 0, w.Ctx(), 0, key("Filter"),
                                               -300000),
              0)
        << ::testing::PrintToString(w.Errors());
    struct Run {
        int mode, speed, accel;
    };
    std::vector<Run> runs;
    for (const std::string& f : board.FramesWith(0x96)) {
        const auto* b = reinterpret_cast<const uint8_t*>(f.data());
        if (b[2] != kFilter) continue;
        const Run run{b[3], b[5] | (b[6] << 8), b[7] | (b[8] << 8)};
        // Repeated counter resets until the count reads 0 are one step.
        if (run.mode == 3 && !runs.empty() && runs.back().mode == 3) continue;
        runs.push_back(run);
    }
    const std::vector<Run> expected = {{3, 0, 0}, {1, 600, 5}, {2, 6000, 0}, {3, 0, 0}, {2, 600, 0}, {3, 0, 0}};
    ASSERT_EQ(runs.size(), expected.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].mode, expected[i].mode) << "run " << i;
        EXPECT_EQ(runs[i].speed, expected[i].speed) << "run " << i;
        EXPECT_EQ(runs[i].accel, expected[i].accel) << "run " << i;
    }
    EXPECT_EQ(CountErrors("Motor timeout"), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Filter")), 0) << "the count established at the switch";
}

// The speed fields carry the low 16 bits of the speeds: ten times a speed
// of 300 000 000 passes the 32-bit range, and its low 16 bits (24 064) are
// what the runs onto the switch and the move to -4700 send.
TEST_F(V58000Test, AKindZeroSearchSendsTheLowBitsOfTenTimesAHugeSpeed) {
    board.SetMotor(kFilter, 0, 300);
    Motor("Filter")["Type"] = 0;
    Motor("Filter")["Speed"] = 300000000;
    Motor("Filter")["Accel"] = 5;
    Pos("Filter") = 300;
    w.Config()["Common"]["MotorState"]["Filter"]["VQV58000"] = 1;
    Par()["FirstFlag"]["Filter"] = 0;
    const auto key = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    w.world->Root().Host().CallHooks("Motor", key("VQV58000"), 0, w.Ctx(), 0, key("Filter"), -300000);
    std::vector<int> runs;  // mode 1 and 2 speeds, in order
    for (const std::string& f : board.FramesWith(0x96)) {
        const auto* b = reinterpret_cast<const uint8_t*>(f.data());
        if (b[2] == kFilter && b[3] != 3) runs.push_back(b[5] | (b[6] << 8));
    }
    EXPECT_EQ(runs, (std::vector<int>{41728, 24064, 41728})) << "300 000 000 is 41 728 in 16 bits";
    bool tenfoldMove = false;
    for (const std::string& f : board.FramesWith(0x94)) {
        const auto* b = reinterpret_cast<const uint8_t*>(f.data());
        tenfoldMove |= b[2] == kFilter && (b[4] | b[5] | b[6] | b[7]) != 0 && (b[8] | (b[9] << 8)) == 24064;
    }
    EXPECT_TRUE(tenfoldMove) << "the move to -4700 at ten times the second speed";
}

// A kind-0 stepper on its low switch whose count the board does not set to
// 0 and which stands 100 steps below the top of the position range: the
// run off the switch is held at the range's end, 100 steps upward, where
// the position plus 49 623 in 32 bits sent it the other way round the count.
TEST_F(V58000Test, AKindZeroStepperNearTheTopOfTheRangeRunsOffItsSwitchUpward) {
    board.SetMotor(kFilter, 0, 0);
    board.IgnoreCountReset(kFilter, true);
    board.SetCount(kFilter, -(INT32_MAX - 100));
    Motor("Filter")["Type"] = 0;
    Motor("Filter")["Speed"] = 600;
    Motor("Filter")["Accel"] = 5;
    w.Config()["Common"]["MotorState"]["Filter"]["VQV58000"] = 1;
    Par()["FirstFlag"]["Filter"] = 0;
    const auto key = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    w.world->Root().Host().CallHooks("Motor", key("VQV58000"), 0, w.Ctx(), 0, key("Filter"), -300000);
    std::vector<std::pair<int, int64_t>> moves;
    for (const std::string& f : board.FramesWith(0x94)) {
        const auto* b = reinterpret_cast<const uint8_t*>(f.data());
        const int64_t steps = b[4] | (b[5] << 8) | (b[6] << 16) | (int64_t{b[7]} << 24);
        if (b[2] == kFilter && steps != 0) moves.emplace_back(b[3], steps);
    }
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front(), std::make_pair(0, int64_t{100})) << "off the switch, upward";
}

TEST_F(V58000Test, ASwitchingMotorMovesThroughTheBoardAndInverseFlipsTheStateRequests) {
    ASSERT_EQ(Move("comSpectrograph1", 1.0), 0);
    EXPECT_EQ(board.Output(5), 2);
    // The path selection sets the mirrors of "Single"; an inverted mirror gets the opposite.
    Motor("comSpectrograph2")["Mode"] |= static_cast<int32_t>(0x80000000u);
    Pos("Spectrograph") = 0;
    ASSERT_EQ(Move("Spectrograph", 2.0), 0);
    EXPECT_EQ(board.Output(5), 2) << "comSpectrograph1 to 1";
    EXPECT_EQ(board.Output(0), 0) << "comSpectrograph2 inverted";
    EXPECT_EQ(static_cast<int32_t>(Pos("Spectrograph")), 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Spectro")["Triple"]), 1.0);
    // Absent (bit 0) outputs are left alone.
    Motor("comDetection")["Mode"] |= 1;
    const size_t before = board.Count(0x84);
    ASSERT_EQ(Move("DetPath", 1.0), 0);
    EXPECT_EQ(board.Count(0x84), before) << "only the detector shutter, a bit of the output byte";
}

// Each value of a path selector sets its own mirrors and leaves the rest
// where they are; a target past the table's ends counts as its end. (The
// detector shutter, a bit of the output byte, is in the test above.)
TEST_F(V58000Test, APathSelectorSetsTheMirrorsOfItsValueOnly) {
    const char* mirrors[] = {"comDetection",         "com1stStageLateralEntrance", "comAnalysisMode",
                             "comSpectrograph1",     "comSpectrograph2",           "comPremonochromator1",
                             "comPremonochromator2", "com2nd3rdStage1",            "com2nd3rdStage2"};
    std::map<int32_t, std::string> byAddress;
    for (int32_t i = 0; i < 9; ++i) {
        Motor(mirrors[i])["Addr"] = 10 + i;
        Motor(mirrors[i])["Mode"] = 0xcb0;
        byAddress[10 + i] = mirrors[i];
    }
    const struct {
        const char* selector;
        double target;
        std::map<std::string, int> states;
    } cases[] = {
        {"DetPath", 5, {{"comDetection", 1}}},
        {"DetPath", -1, {{"comDetection", 0}}},
        {"Entrance", 2, {{"com1stStageLateralEntrance", 0}}},
        {"Entrance", 1, {{"com1stStageLateralEntrance", 1}, {"comAnalysisMode", 1}}},
        {"Spectrograph", 2, {{"comSpectrograph1", 1}, {"comSpectrograph2", 1}}},
        {"Spectrograph", 1,
         {{"comSpectrograph1", 0}, {"comSpectrograph2", 0}, {"comPremonochromator1", 1},
          {"comPremonochromator2", 1}}},
        {"Fluorescence", 3, {{"com2nd3rdStage1", 1}, {"com2nd3rdStage2", 1}}},
    };
    w.prompt.SetFixedAnswer(IDNO);
    Par()["EnableAdditiveMode"] = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + std::to_string(c.target));
        Pos(c.selector) = c.target > 0 ? 0 : 1;
        const size_t before = board.FramesWith(0x84).size();
        ASSERT_EQ(Move(c.selector, c.target), 0);
        const std::vector<std::string> frames = board.FramesWith(0x84);
        std::map<std::string, int> states;
        for (size_t k = before; k < frames.size(); ++k) {
            const auto* b = reinterpret_cast<const uint8_t*>(frames[k].data());
            if (byAddress.count(b[2])) states[byAddress[b[2]]] = b[3] ? 1 : 0;
        }
        EXPECT_EQ(states, c.states);
    }
}

// A spectrometer-mode move sets the spectrograph's dispersion factor (3 in
// "Triple Additive", 1 otherwise); "Triple Additive" links the
// premonochromator, the other modes keep whatever link there was.
TEST_F(V58000Test, TheModeSetsTheDispersionFactorAndOnlyTripleAdditiveLinksThePremonochromator) {
    const struct {
        double mode;
        int32_t linkBefore, linkAfter;
        double triple;
    } cases[] = {{0, 0, 1, 3.0}, {1, 0, 0, 1.0}, {1, 1, 1, 1.0}, {2, 0, 0, 1.0}, {2, 1, 1, 1.0}};
    w.prompt.SetFixedAnswer(IDNO);  // the premonochromator is not brought along
    Par()["EnableAdditiveMode"] = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " link " + std::to_string(c.linkBefore));
        Pos("Spectrograph") = c.mode == 0 ? 1 : 0;
        Par()["LinkSpectroMono"] = c.linkBefore;
        Motor("Spectro")["Triple"] = 7.0;
        ASSERT_EQ(Move("Spectrograph", c.mode), 0);
        EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Spectro")["Triple"]), c.triple);
        EXPECT_EQ(static_cast<int32_t>(Par()["LinkSpectroMono"]), c.linkAfter);
    }
}

// A path output given a stepper's entry: with a step table state 0 runs to
// the low end, state 1 to the table's second entry; without one a stepper
// (Type 1) runs to either end. The order goes to the entry's own address
// (the switch outputs, target = state, are in the test below).
TEST_F(V58000Test, AStateRequestTurnsTheStateIntoTheTargetOfTheClassesKind) {
    const struct {
        bool stepTable;
        int32_t state;
        std::pair<int, int64_t> move;  // direction, steps from 0 (0: the low-end run)
    } cases[] = {
        {true, 1, {1, 38}}, {true, 0, {0, 0}}, {false, 1, {1, 300000}}, {false, 0, {0, 0}}};
    for (const auto& c : cases) {
        const CVQVar entry = Motor("comDetection");
        entry["Steps"].Remove(entry["Steps"].GetSize());
        if (c.stepTable)
            for (int32_t i = 0; i < 9; ++i) entry["Steps"][i] = i * 38;
        entry["Type"] = 1;
        entry["Addr"] = kFilter;
        Motor("DetShutter")["Mode"] |= 1;
        Place("comDetection", kFilter, 0);
        Pos("DetPath") = 1 - c.state;
        ASSERT_EQ(Move("DetPath", c.state), 0);
        const auto moves = Moves(kFilter);
        ASSERT_FALSE(moves.empty()) << c.stepTable << " " << c.state;
        EXPECT_EQ(moves.back().first, c.move.first) << c.stepTable << " " << c.state;
        if (c.move.second != 0) {
            EXPECT_EQ(moves.back().second, c.move.second) << c.stepTable << " " << c.state;
        }
    }
}

// A state request reads the entry's speed as an integer, the stored value
// cut towards zero.
TEST_F(V58000Test, AStateRequestTakesTheEntrysSpeedCutToAnInteger) {
    const CVQVar entry = Motor("comDetection");
    entry["Steps"].Remove(entry["Steps"].GetSize());
    entry["Type"] = 1;
    entry["Addr"] = kFilter;
    entry["Speed"] = 2999.7;
    entry["Accel"] = 0;
    Motor("DetShutter")["Mode"] |= 1;
    Place("comDetection", kFilter, 0);
    Pos("DetPath") = 0;
    ASSERT_EQ(Move("DetPath", 1.0), 0);
    int32_t speed = -1, target = 0;
    for (const std::string& f : board.FramesWith(0x90)) {
        const auto* b = reinterpret_cast<const uint8_t*>(f.data());
        const int32_t steps = b[4] | (b[5] << 8) | (b[6] << 16);
        if (b[2] == kFilter && steps != 0) speed = b[8] | (b[9] << 8), target = steps;
    }
    EXPECT_EQ(speed, 2999);
    EXPECT_EQ(target, 300000) << "a stepper without a step table runs to its high end";
}

TEST_F(V58000Test, ASpectrographMoveWithBacklashRunsThePreStepThenTheTarget) {
    Place("Spectro", kSpectro, 620000);  // 620 nm at 0.001 nm per step
    ASSERT_EQ(Move("Spectro", 600.0), 0);
    const auto moves = Moves(kSpectro);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], std::make_pair(0, int64_t{22000}));
    EXPECT_EQ(moves[1], std::make_pair(1, int64_t{2000}));
    EXPECT_EQ(board.Position(kSpectro), 600000);
    EXPECT_FALSE(Par()["tmpSpectroBack"].Exists());
    EXPECT_EQ(static_cast<int32_t>(Pos("Spectro")), 600000);
}

TEST_F(V58000Test, LinkedInTripleSubtractiveThePremonochromatorFollowsToTheSameWavelength) {
    Place("Spectro", kSpectro, 620000);
    Place("PreMono", kPremono, 620000);
    Pos("Spectrograph") = 1;
    Par()["LinkSpectroMono"] = 1;
    ASSERT_EQ(Move("Spectro", 600.0), 0);
    const auto spectro = Moves(kSpectro);
    const auto premono = Moves(kPremono);
    ASSERT_EQ(spectro.size(), 2u);
    ASSERT_EQ(premono.size(), 2u);
    EXPECT_EQ(premono[0], std::make_pair(0, int64_t{22000}))
        << "the premonochromator's own pre-step";
    EXPECT_EQ(board.Position(kSpectro), 600000);
    EXPECT_EQ(board.Position(kPremono), 600000);
    // "Single" leaves the premonochromator where it is.
    Pos("Spectrograph") = 2;
    ASSERT_EQ(Move("Spectro", 610.0), 0);
    EXPECT_EQ(Moves(kPremono).size(), 2u);
    EXPECT_EQ(board.Position(kSpectro), 610000);
}

// Right after a start a linked move resets the premonochromator's counter
// at its last known position (620 nm is then step 0), and of the
// premonochromator's next move its first call, the backlash pre-step, is
// skipped; the move after that has its pre-step again.
TEST_F(V58000Test, ALinkedMoveAfterTheStartRecalibratesThePremonochromatorAndSkipsItsNextCall) {
    Place("Spectro", kSpectro, 620000);
    Place("PreMono", kPremono, 620000);
    Pos("Spectrograph") = 1;
    Par()["LinkSpectroMono"] = 1;
    Par()["FirstFlag"]["Premono"] = 1;
    ASSERT_EQ(Move("Spectro", 600.0), 0);
    EXPECT_EQ(static_cast<int32_t>(Par()["FirstFlag"]["Premono"]), 2);
    EXPECT_EQ(static_cast<int32_t>(Par()["MonoCalibrationUnit"]), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(Par()["MonoCalibrationAutoValue"]), 620.0);
    EXPECT_EQ(board.Count(0x92), 1u) << "only the premonochromator's counter is reset";
    EXPECT_EQ(board.Position(kPremono), -20000) << "600 nm, 20 nm below the recalibrated 620 nm";
    EXPECT_EQ(board.Position(kSpectro), 600000);
    const size_t before = Moves(kPremono).size();
    ASSERT_EQ(Move("PreMono", 590.0), 0);
    EXPECT_EQ(Moves(kPremono).size(), before + 1) << "the pre-step call is ignored";
    EXPECT_EQ(static_cast<int32_t>(Par()["FirstFlag"]["Premono"]), 0);
    EXPECT_EQ(board.Position(kPremono), -30000);
    ASSERT_EQ(Move("PreMono", 580.0), 0);
    EXPECT_EQ(Moves(kPremono).size(), before + 3) << "pre-step and final step";
    EXPECT_EQ(board.Position(kPremono), -40000);
    EXPECT_EQ(board.Count(0x92), 1u);
}

// Linked, the spectrograph and the premonochromator move together; a pass
// whose smaller distance is below MinStepForPause moves them one after the
// other, each waited for, with a pause after each.
TEST_F(V58000Test, LinkedMotorsMoveOneAfterTheOtherOnlyForAStepBelowMinStepForPause) {
    struct Case {
        int32_t minStep;
        bool sequential;  // the final 2000-step pass
    } cases[] = {{0, false}, {5000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minStep);
        Place("Spectro", kSpectro, 620000);
        Place("PreMono", kPremono, 620000);
        Pos("Spectrograph") = 1;
        Par()["LinkSpectroMono"] = 1;
        Par()["MinStepForPause"] = c.minStep;
        Par()["PauseTimeForSmallSteps"] = 700;
        const size_t from = board.Frames().size();
        const auto before = w.clock.elapsed();
        ASSERT_EQ(Move("Spectro", 600.0), 0);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.elapsed() - before);
        EXPECT_EQ(board.Position(kSpectro), 600000);
        EXPECT_EQ(board.Position(kPremono), 600000);
        // Frames from the spectrograph's last move order to the premonochromator's.
        const std::vector<std::string> frames = board.Frames();
        size_t lastSpectro = frames.size(), lastPremono = frames.size();
        for (size_t i = from; i < frames.size(); ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(frames[i].data());
            if (frames[i].size() < 8 || b[1] != 0x90) continue;
            const int64_t steps = b[4] | (b[5] << 8) | (b[6] << 16) | (int64_t{b[7]} << 24);
            if (steps == 0) continue;
            if (b[2] == kSpectro) lastSpectro = i;
            if (b[2] == kPremono) lastPremono = i;
        }
        ASSERT_LT(lastSpectro, lastPremono);
        bool spectroAskedBetween = false;  // waited for before the premonochromator moved
        for (size_t i = lastSpectro + 1; i < lastPremono; ++i)
            spectroAskedBetween |= static_cast<uint8_t>(frames[i][2]) == kSpectro;
        EXPECT_EQ(spectroAskedBetween, c.sequential);
        if (c.sequential) {
            EXPECT_GE(waited.count(), 3 * 700) << "a pause after each motor, and once more at the end";
        }
    }
}

TEST_F(V58000Test, AfterAPowerCycleTheSpectrographIsRecalibratedToItsLastPositionAndSaysSo) {
    Place("Spectro", kSpectro, 600000);
    board.PowerCycle();
    ASSERT_EQ(Move("Spectro", 610.0), 0);
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 1);
    EXPECT_EQ(board.Count(0x92), 1u) << "the counter reset at the present position";
    EXPECT_EQ(board.Position(kSpectro), 10000) << "610 nm, 10 nm above the recalibrated 600 nm";
    const double df = w.Instrument()["Df"][0];
    EXPECT_DOUBLE_EQ(df, -600000.0);
    EXPECT_EQ(static_cast<int32_t>(Par()["FirstFlag"]["Spectro"]), 0);
}

// A motor that keeps moving ends its wait after its class's time-out: 60 s
// for a slit, 600 s for the spectrograph; the order fails with the motor's
// name and is left running.
TEST_F(V58000Test, AMotorThatKeepsMovingEndsItsWaitAfterItsClasssTimeOutAndTheMoveFails) {
    struct Case {
        const char* motor;
        int32_t addr, from;
        double target;
        int64_t seconds;
        const char* name;
    } cases[] = {{"FirstSlit", kFirstSlit, 100, -50.0, 60, "First Slit"},
                 {"Spectro", kSpectro, 600000, 610.0, 600, "Spectro"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motor);
        const int timeouts = CountErrors("Motor timeout");
        Place(c.motor, c.addr, c.from);
        board.SetStuck(c.addr, true);
        const size_t before0x90 = board.Count(0x90) - Moves(c.addr).size();
        const auto before = w.clock.elapsed();
        EXPECT_LT(Move(c.motor, c.target), 0);
        const auto waited =
            std::chrono::duration_cast<std::chrono::seconds>(w.clock.elapsed() - before);
        EXPECT_GE(waited.count(), c.seconds);
        EXPECT_LT(waited.count(), c.seconds + 10);
        EXPECT_EQ(CountErrors("Motor timeout"), timeouts + 1);
        EXPECT_TRUE(HasError(c.name + std::string(" Motor timeout"))) << ::testing::PrintToString(w.Errors());
        const size_t stops = board.Count(0x90) - Moves(c.addr).size() - before0x90;
        EXPECT_EQ(stops, 1u) << "only the stop order before the move: the motor is left running";
        board.SetStuck(c.addr, false);
    }
}

// A stop request that arrives while a motor still moves sends the motor's
// stop order and ends the wait, without the time-out message.
TEST_F(V58000Test, AStopRequestDuringAWaitSendsTheStopOrderAndEndsWithoutAMessage) {
    Place("FirstSlit", kFirstSlit, 100);
    board.SetStuck(kFirstSlit, true);
    // Each pause of the wait also lets a little real time pass, so that the
    // request below lands inside the wait.
    w.clock.setRealPause(std::chrono::milliseconds(1));
    const auto start = w.clock.elapsed();
    std::thread request([&] {
        while (w.clock.elapsed() - start < std::chrono::seconds(5)) std::this_thread::yield();
        w.Root().MoveStage(nullptr, 0, w.Ctx(), VQMS_STOP, nullptr, 0, 0, 0);
    });
    const int32_t hr = Move("FirstSlit", -50.0);
    request.join();
    w.clock.setRealPause(std::chrono::milliseconds(0));
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(w.clock.elapsed() - start);
    EXPECT_LT(hr, 0) << "the order did not reach its target";
    EXPECT_LT(waited.count(), 60) << "ended by the request, not by the time-out";
    EXPECT_EQ(CountErrors("Motor timeout"), 0);
    const size_t stops = board.Count(0x90) - Moves(kFirstSlit).size();
    EXPECT_EQ(stops, 2u) << "the stop order before the move and the one the request sent";
}

// A board that falls silent while a motor moves: the wait ends, but the
// order is not taken as done and the last position the board reported stays
// in the tree instead of the zeros of the unanswered queries.
TEST_F(V58000Test, ABoardFallingSilentDuringAWaitFailsTheMoveAndKeepsTheLastPosition) {
    Place("FirstSlit", kFirstSlit, 100);
    board.SetStuck(kFirstSlit, true);
    w.clock.setRealPause(std::chrono::milliseconds(1));
    const auto start = w.clock.elapsed();
    std::thread silence([&] {
        while (w.clock.elapsed() - start < std::chrono::seconds(5)) std::this_thread::yield();
        // For good: silence that ended within the wait would meet the stuck
        // motor again, and where it ends depends on when in a query it began.
        board.SetFault(SorvexPersona::Fault::silent);
    });
    const int32_t hr = Move("FirstSlit", -50.0);
    silence.join();
    w.clock.setRealPause(std::chrono::milliseconds(0));
    EXPECT_LT(hr, 0) << "the motor was never seen to arrive";
    EXPECT_EQ(static_cast<int32_t>(Pos("FirstSlit")), 100);
    EXPECT_EQ(CountErrors("Motor timeout"), 0);
}

// A board whose state answers say "stopped" while the motor still runs:
// each stop is looked at again 300 ms later, and a position that changed in
// between keeps the wait polling until the motor stands where it went.
TEST_F(V58000Test, AStopWhosePositionStillChangesIsPolledAgain) {
    Place("Filter", kFilter, 19);
    board.MuteMovingFlag(kFilter, true);
    const auto key = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    EXPECT_EQ(w.world->Root().Host().CallHooks("Motor", key("VQV58000"), 0, w.Ctx(), 0, key("Filter"), 400),
              0)
        << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(board.Position(kFilter), 400);
    EXPECT_EQ(static_cast<int32_t>(Pos("Filter")), 400) << "the wait ended before the motor stood";
}

// A step without a motor is no order: no shutter, mirror or motor is set,
// though the spectrograph stands where the laser shutter could open.
TEST_F(V58000Test, AStepWithoutAMotorSendsNothing) {
    Place("Spectro", kSpectro, 600000);
    ASSERT_EQ(Move("Filter", 50.0), 0) << "the board is found";
    const size_t sets = board.FramesWith(0x84).size(), moves = board.FramesWith(0x90).size();
    const auto key = static_cast<int32_t>(GetHash("VQV58000"));
    EXPECT_EQ(w.world->Root().Host().CallHooks("Motor", key, 0, w.Ctx(), 0, 0, 1234), 0);
    EXPECT_EQ(board.FramesWith(0x84).size(), sets);
    EXPECT_EQ(board.FramesWith(0x90).size(), moves);
    EXPECT_TRUE(w.Messages().empty());
}

TEST_F(V58000Test, TheFilterWheelOpensTheFilterShutterForItsMoveAndClosesItAfter) {
    Place("Filter", kFilter, 19);
    ASSERT_EQ(Move("Filter", 50.0), 0);  // "50%": 38 steps
    EXPECT_EQ(board.Position(kFilter), 38);
    const std::vector<std::string> sets = board.FramesWith(0x84);
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(sets.front().substr(2), std::string("\x06\x01", 2));
    EXPECT_EQ(sets.back().substr(2), std::string("\x06\x00", 2));
}

TEST_F(V58000Test, ASlitCalibrationFromItsPageTakesOnlyANumberAndAsksFirst) {
    Place("FirstSlit", kFirstSlit, 100);
    Motor("FirstSlit")["Bf"] = 7.0;
    const int32_t page = static_cast<int32_t>(GetHash("FirstSlit"));
    Par()["FirstSlitCalibrationValue"] = "abc";
    Par()["SecondSlitCalibrationValue"] = "3";
    w.prompt.SetFixedAnswer(IDYES);
    ASSERT_EQ(Press(Build("Align", page).Find(VQW_KIND_IMAGE, "Run")), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("FirstSlit")["Bf"]), 7.0);
    EXPECT_EQ(board.Count(0x92), 0u);
    EXPECT_STREQ(Par()["SecondSlitCalibrationValue"].GetString().c_str(), "")
        << "both slit texts cleared";
    Par()["FirstSlitCalibrationValue"] = "12.5";
    ASSERT_EQ(Press(Build("Align", page).Find(VQW_KIND_IMAGE, "Run")), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("FirstSlit")["Bf"]), 20.0) << "-12.5 / -0.625";
    EXPECT_EQ(board.Count(0x92), 1u);
    EXPECT_EQ(board.Position(kFirstSlit), 0);
    // Refused at the prompt: nothing is calibrated.
    w.prompt.SetFixedAnswer(IDNO);
    Par()["FirstSlitCalibrationValue"] = "5";
    ASSERT_EQ(Press(Build("Align", page).Find(VQW_KIND_IMAGE, "Run")), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("FirstSlit")["Bf"]), 20.0);
    // A slit without a scale has no step for the value: that is told.
    w.prompt.SetFixedAnswer(IDYES);
    Motor("FirstSlit")["Af"] = 0.0;
    Par()["FirstSlitCalibrationValue"] = "5";
    ASSERT_EQ(Press(Build("Align", page).Find(VQW_KIND_IMAGE, "Run")), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("FirstSlit")["Bf"]), 20.0);
    EXPECT_EQ(board.Count(0x92), 1u) << "no counter reset";
    EXPECT_TRUE(HasError("Calibration not done: the motor's scale (Af) is 0"));
}

// After a slit move its alignment page's edit, a text edit, holds the slit's
// new width as text, and "Run" without an edit calibrates to that width.
TEST_F(V58000Test, ASlitMoveLeavesItsWidthOnTheAlignmentPageAsText) {
    Place("FirstSlit", kFirstSlit, 100);
    ASSERT_EQ(Move("FirstSlit", 25.0), 0) << ::testing::PrintToString(w.Errors());
    const std::string shown = Par()["FirstSlitCalibrationValue"].GetString().c_str();
    ASSERT_FALSE(shown.empty()) << "the page's text edit shows nothing";
    const double width = w.Root().MoveMotor("FirstSlit", w.Ctx(), 0, nullptr, nullptr);
    EXPECT_NEAR(std::stod(shown), width, 1e-4);
    w.prompt.SetFixedAnswer(IDYES);
    const int32_t page = static_cast<int32_t>(GetHash("FirstSlit"));
    ASSERT_EQ(Press(Build("Align", page).Find(VQW_KIND_IMAGE, "Run")), 0);
    EXPECT_FALSE(HasError("Calibration value is not a number"))
        << ::testing::PrintToString(w.Errors());
    EXPECT_NEAR(static_cast<double>(Motor("FirstSlit")["Bf"]),
                -std::stod(shown) / static_cast<double>(Motor("FirstSlit")["Af"]), 1e-9);
}

TEST_F(V58000Test, TheMotorsPanelHasARowPerFittedSwitchAndItsButtonsKeepTheirOperations) {
    Motor("comAnalysisMode")["Mode"] |= 1;
    const CommandRecorder page = Build("ConfigTree", static_cast<int32_t>(GetHash("VQV58000")));
    int rows = 0;
    std::vector<int32_t> high;
    for (const CommandRecorder::Widget& widget : page.widgets) {
        if (widget.kind == VQW_KIND_BUTTON && widget.text == ">") high.push_back(widget.p1);
        rows += widget.kind == VQW_KIND_BUTTON && widget.text == "<";
    }
    EXPECT_EQ(rows, 11);
    ASSERT_EQ(high.size(), 11u);
    EXPECT_EQ(high[1], 101);
    EXPECT_EQ(high[2], 103) << "the absent row keeps its number";
    EXPECT_EQ(high.back(), 111);
    ASSERT_NE(page.Find(VQW_KIND_LABEL, "Board X"), nullptr) << "before any order";
    ASSERT_NE(page.Find(VQW_KIND_LABEL, "?"), nullptr);
    // A ">" press reaches the board; then the boards row shows the port found.
    const CommandRecorder::Widget* video = nullptr;
    for (const CommandRecorder::Widget& widget : page.widgets)
        if (widget.kind == VQW_KIND_BUTTON && widget.text == ">" && widget.p1 == 110)
            video = &widget;
    ASSERT_EQ(Press(video), 0);
    EXPECT_EQ(board.Output(8), 2);
    const CommandRecorder after = Build("ConfigTree", static_cast<int32_t>(GetHash("VQV58000")));
    EXPECT_NE(after.Find(VQW_KIND_LABEL, "Board 0 :"), nullptr);
    EXPECT_NE(after.Find(VQW_KIND_LABEL, "COM3"), nullptr);
}

// The panel's head and each row as declared: the frame (its word kept under
// the frame's mask), the five-column grid with its headings, and per motor
// its name, "Inverse" (bit 31) and "Manual" (bit 3) on the motor's own Mode
// with no operation, and the two buttons with their tips, operations and the
// command keys every row shares.
TEST_F(V58000Test, TheMotorsPanelDeclaresItsGridAndEachRowOnTheMotorsMode) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    using kestrola::testing::RecordingWidger;
    const int32_t key = static_cast<int32_t>(GetHash("VQV58000"));
    const char* const kSwitchingMotors[12] = {
        "FilterShutter",        "com1stStageLateralEntrance", "comAnalysisMode", "comSpectrograph1",
        "comSpectrograph2",     "comPremonochromator1",       "comPremonochromator2", "com2nd3rdStage1",
        "com2nd3rdStage2",      "comDetection",               "Video",           "LaserShutter"};
    // A mark in each row's Mode (bit 6 means nothing here) tells the rows' nodes apart.
    for (int32_t i = 0; i < 12; ++i) Motor(kSwitchingMotors[i])["Mode"] = 0x40 * (i + 1) & ~1;
    Motor("comAnalysisMode")["Mode"] = 1;

    const RowRecorder rows = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    const std::vector<std::string> lines = rows.Lines(key);
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 20),
              (std::vector<std::string>{"7 0x188400 1 Motors config", "(", "18 0x80004 0 Plus", ")", "(",
                                        "6 0 5 +836", "(", "21 0 0 Motor", "21 0 0 Inverse", "21 0 0 Manual",
                                        "21 0 0 Move low", "21 0 0 Move high", "5 0 0 FilterShutter", "9 0 -2147483648",
                                        "9 0 8", "4 0 0 <", "4 0 0 >", "5 0 0 com1stStageLateralEntrance",
                                        "9 0 -2147483648", "9 0 8"}));

    const RecordingWidger panel = BuildHook<RecordingWidger>(*w.world, w.Ctx(), "ConfigTree", key);
    const auto commandKey = [key](const char* command) {
        return static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(key));
    };
    std::vector<std::string> names;
    size_t boards = 0;  // the boards section follows the rows
    while (boards < panel.widgets.size() &&
           !(panel.widgets[boards].kind == VQW_KIND_FRAME && panel.widgets[boards].text == "Boards"))
        ++boards;
    ASSERT_LT(boards, panel.widgets.size());
    for (size_t n = 0; n + 4 < boards; ++n) {
        const auto& label = panel.widgets[n];
        if (label.kind != VQW_KIND_LABEL || panel.widgets[n + 1].kind != VQW_KIND_CHECK) continue;
        names.push_back(label.text);
        int32_t row = 0;
        while (row < 12 && label.text != kSwitchingMotors[row]) ++row;
        ASSERT_LT(row, 12) << label.text;
        SCOPED_TRACE(label.text);
        for (size_t c = 1; c <= 2; ++c) {
            const auto& check = panel.widgets[n + c];
            ASSERT_TRUE(check.hasNode);
            EXPECT_EQ(static_cast<int32_t>(check.node.Get(0)), 0x40 * (row + 1) & ~1) << "the row's own Mode";
            EXPECT_EQ(check.a, c == 1 ? static_cast<int32_t>(0x80000000u) : 8);
            EXPECT_TRUE(check.bound);
            EXPECT_EQ(check.method, nullptr);
            EXPECT_EQ(check.key, key);
        }
        const struct {
            const char* text;
            const char* tip;
            int32_t position;
            const char* command;
        } buttons[] = {{"<", "Move to low switch", 0, "&CVQInstrument::Oper,GetParam_(100+i),GetParam_(0)"},
                       {">", "Move to high switch", 1, "&CVQInstrument::Oper,GetParam_(100+i),GetParam_(1)"}};
        for (size_t b = 0; b < 2; ++b) {
            const auto& button = panel.widgets[n + 3 + b];
            EXPECT_EQ(button.text, buttons[b].text);
            EXPECT_EQ(button.tip, buttons[b].tip);
            EXPECT_NE(button.method, nullptr);
            EXPECT_EQ(button.p1, 100 + row);
            EXPECT_EQ(button.p2, buttons[b].position);
            EXPECT_EQ(button.key, commandKey(buttons[b].command));
        }
    }
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(std::find(names.begin(), names.end(), "comAnalysisMode"), names.end());
    EXPECT_EQ(names.back(), "LaserShutter");
}

// The "<" and ">" buttons go through the motor service: an "Inverse" mirror
// still reaches the low and the high output as asked (the service and the
// module each invert), and a "Manual" one only has the position recorded.
TEST_F(V58000Test, TheMotorsPanelsButtonsDriveAnInverseMirrorAsAskedAndAManualOneNotAtAll) {
    const int32_t video = static_cast<int32_t>(GetHash("VQV58000"));
    const auto press = [&](const char* text, int32_t operation) {
        const CommandRecorder page = Build("ConfigTree", video);
        for (const CommandRecorder::Widget& widget : page.widgets)
            if (widget.kind == VQW_KIND_BUTTON && widget.text == text && widget.p1 == operation)
                return Press(&widget);
        return -1;
    };
    // comSpectrograph2: row 4, output address 0.
    const struct {
        uint32_t bits;
        const char* button;
        int32_t output;
        bool ordered;
    } cases[] = {{0, ">", 2, true},           {0, "<", 0, true},           {0x80000000u, ">", 2, true},
                 {0x80000000u, "<", 0, true}, {8, ">", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " with Mode bits " + std::to_string(c.bits));
        Motor("comSpectrograph2")["Mode"] = static_cast<int32_t>(c.bits);
        board.SetOutput(0, 0);
        const size_t before = board.Count(0x84);
        ASSERT_EQ(press(c.button, 104), 0);
        EXPECT_EQ(board.Output(0), c.output);
        EXPECT_EQ(board.Count(0x84) > before, c.ordered);
        EXPECT_EQ(static_cast<int32_t>(Pos("comSpectrograph2")), std::string(c.button) == ">" ? 1 : 0);
    }
}

// A 1024-pixel zone of about 0.05 nm per pixel around 560 nm (1200 g/mm,
// 26 µm pixels, 408 mm focal length), the laser at 532 nm.
class V58000SafetyTest : public V58000Test {
protected:
    V58000SafetyTest() {
        w.SetDetectors({"VQCcdStandIn"}, 0);
        const int32_t ccd = static_cast<int32_t>(GetHash("VQCcdStandIn"));
        w.Config()["Hardware"]["Devices"][ccd]["Zonesd"][0] = 1024;
        w.Config()["Hardware"]["Devices"][ccd]["PixelSize"] = 26.0;
        w.Par()["Params"][ccd]["Zonesd"][0] = 0;
        w.Par()["Params"][ccd]["Zonesd"][1] = 1023;
        w.Instrument()["Focal"][0] = 408.0;
        Par()["UseCCDSecurity"] = 1;
        Par()["CCDSecurityLimit"] = 10.0;
        Par()["UsePMTSecurity"] = 1;
        Par()["PMTSecurityLimit"] = 10.0;
        Place("Spectro", kSpectro, 600000);
        board.SetOutputByte(0x04);  // the laser shutter open
    }
    // The proposal of the prompt, 0 when none was asked.
    double Proposed() {
        for (const std::string& m : w.Messages()) {
            const size_t at = m.find("Optimized Position : ");
            if (at != std::string::npos) return std::atof(m.c_str() + at + 21);
        }
        return 0.0;
    }
};

TEST_F(V58000SafetyTest, ARefusedProposalMovesNothingAndLeavesPositionAndShutter) {
    w.prompt.SetFixedAnswer(IDNO);
    EXPECT_LT(Move("Spectro", 560.0), 0);
    EXPECT_NEAR(Proposed(), 567.65, 0.3);
    EXPECT_TRUE(Moves(kSpectro).empty());
    EXPECT_EQ(board.Position(kSpectro), 600000);
    EXPECT_EQ(static_cast<int32_t>(Pos("Spectro")), 600000);
    EXPECT_EQ(board.OutputByte(), 0x04);
}

// Closing the laser shutter by hand keeps it closed, though the spectrograph
// stands at a safe wavelength; any other motor's move reopens it there.
TEST_F(V58000SafetyTest, ClosingTheLaserShutterIsNotUndoneByTheSafetyCheck) {
    Pos("LaserShutter") = 1;
    ASSERT_EQ(Move("LaserShutter", 0.0), 0) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(board.OutputByte() & 0x04, 0);
    Place("FirstSlit", kFirstSlit, 100);
    ASSERT_EQ(Move("FirstSlit", 120.0), 0) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(board.OutputByte() & 0x04, 0x04);
}

TEST_F(V58000SafetyTest, AnAcceptedProposalIsWhereTheSpectrographGoes) {
    w.prompt.SetFixedAnswer(IDYES);
    ASSERT_EQ(Move("Spectro", 560.0), 0);
    const double proposal = Proposed();
    EXPECT_NEAR(board.Position(kSpectro) / 1000.0, proposal, 0.01);
    EXPECT_EQ(board.OutputByte() & 0x04, 0x04) << "open again at the safe position";
}

TEST_F(V58000SafetyTest, ASingleChannelDetectorIsJudgedByTheWavelengthAtBothEnds) {
    w.SetDetectors({"VQPmtStandIn"}, 0);
    w.prompt.SetFixedAnswer(IDNO);
    struct Case {
        double request, proposal;
    } cases[] = {{540.0, 542.0}, {500.0, 0.0}, {542.004, 0.0}, {530.0, 522.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        w.prompt.ClearLog();
        Place("Spectro", kSpectro, 600000);
        Move("Spectro", c.request);
        EXPECT_NEAR(Proposed(), c.proposal, 1e-6);
    }
}

// Without a detector module (its position 0) no device of the list is the
// detector, though the first ones have zones: the single-channel rule and
// its switch decide, as the set-up panel shows.
TEST_F(V58000SafetyTest, WithoutADetectorModuleTheSingleChannelRuleJudges) {
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    for (int32_t i = 0; i < devices.GetSize(); ++i) devices[i]["Zonesd"][0] = 1024;
    w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Values"][0] = 0.0;
    ASSERT_EQ(w.Root().MoveMotor("Detector", w.Ctx(), 0, nullptr, nullptr), 0.0);
    Par()["UseCCDSecurity"] = 0;
    w.prompt.SetFixedAnswer(IDNO);
    Move("Spectro", 540.0);
    EXPECT_NEAR(Proposed(), 542.0, 1e-6);
}

// A multichannel zone is judged by both ranges: a move from below the window
// to above it is unsafe with the request itself as the answer (no prompt, the
// move goes on behind the closed shutter); a request below the laser line is
// moved down in pixel steps until the zone's upper end is under the window.
TEST_F(V58000SafetyTest, AMultichannelZoneCrossingTheWindowKeepsTheRequestAndALowRequestStepsDown) {
    w.prompt.SetFixedAnswer(IDNO);
    Place("Spectro", kSpectro, 480000);
    EXPECT_EQ(Move("Spectro", 600.0), 0) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(Proposed(), 0.0) << "nothing to propose";
    EXPECT_EQ(board.Position(kSpectro), 600000);

    w.prompt.ClearLog();
    EXPECT_LT(Move("Spectro", 500.0), 0);
    const double proposal = Proposed();
    // 1024 pixels of about 0.05 nm with the centre at pixel 512: the upper
    // end lies about 25.55 nm above the centre, so under 522 nm from about 496.4.
    EXPECT_NEAR(proposal, 496.4, 0.3);
    EXPECT_LT(proposal, 500.0);
    EXPECT_EQ(board.Position(kSpectro), 600000) << "a refused proposal moves nothing";
}

}  // namespace

namespace {

TEST_F(V58000Test, TheSetUpPanelKeepsTheLimitsInTheDisplayUnitAndHidesModes) {
    const CVQVar info = w.Data()["Info"];
    auto useUnit = [&](const char* unit) {
        for (int32_t i = 0; i < info["NameUnits"].GetSize(); ++i)
            if (std::string(info["NameUnits"][i].GetString().c_str()) == unit)
                info["IndexUnit"] = i;
    };
    Par()["CCDSecurityLimitCurrentUnit"] = 20.0;
    Par()["PMTSecurityLimitCurrentUnit"] = 10.0;
    Par()["UseCCDSecurity"] = 1;
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    useUnit("1/cm");
    Build("SetupTree", own);
    EXPECT_NEAR(static_cast<double>(Par()["CCDSecurityLimitCurrentUnit"]), 681.05, 0.05);
    EXPECT_NEAR(static_cast<double>(Par()["PMTSecurityLimitCurrentUnit"]), 346.81, 0.05);
    EXPECT_NEAR(static_cast<double>(Par()["CCDSecurityLimit"]), 20.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(Par()["PMTSecurityLimit"]), 10.0, 1e-9);
    const CVQVar device = w.Instrument();
    EXPECT_NEAR(static_cast<double>(device["Security"]["Limits"]), 20.0, 1e-9);
    EXPECT_EQ(static_cast<int32_t>(device["Security"]["Mode"]) & 1, 1);
    useUnit("nm");
    Build("SetupTree", own);
    EXPECT_NEAR(static_cast<double>(Par()["CCDSecurityLimitCurrentUnit"]), 20.0, 1e-6);
    // "Lateral" hides "Single"; additive mode off hides "Triple Additive".
    Pos("Entrance") = 2;
    Build("SetupTree", own);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectrograph")["Skip"]), 5);
    Pos("Entrance") = 0;
    Par()["EnableAdditiveMode"] = 1;
    Build("SetupTree", own);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectrograph")["Skip"]), 0);
}

}  // namespace

namespace {

// The counter calibrations of the foremono and spectro menus: the text must
// be a number and the scale must not be 0, else nothing is reset or stored.
TEST_F(V58000Test, ACounterCalibrationNeedsANumberAndAScaleAndThenResetsTheCounter) {
    Place("Spectro", kSpectro, 600000);
    Place("PreMono", kPremono, 600000);
    Pos("Spectrograph") = 1;
    Par()["CalibrationType"] = 1;
    Par()["MonoCalibrationUnit"] = 1;
    Par()["SpectroCalibrationUnit"] = 1;
    w.prompt.SetFixedAnswer(IDYES);
    struct Case {
        const char* menu;
        const char* node;
        const char* text;
        bool zeroScale;
        bool calibrates;
    } cases[] = {
        {"PreMono", "MonoCalibrationValue", "abc", false, false},
        {"PreMono", "MonoCalibrationValue", "600", true, false},
        {"PreMono", "MonoCalibrationValue", "600", false, true},
        {"SpectroMenu", "SpectroCalibrationValue", "12x", false, false},
        {"SpectroMenu", "SpectroCalibrationValue", "600", true, false},
        {"SpectroMenu", "SpectroCalibrationValue", "600", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.menu) + " " + c.text + (c.zeroScale ? " scale 0" : ""));
        const bool mono = std::string(c.menu) == "PreMono";
        const CVQVar scale = mono ? Motor("PreMono")["Af"] : w.Instrument()["Af"][0];
        const CVQVar shift = mono ? Motor("PreMono")["Df"] : w.Instrument()["Df"][0];
        scale = c.zeroScale ? 0.0 : 0.001;
        shift = 123.0;
        const size_t resets = board.Count(0x92);
        Par()[c.node] = c.text;
        ASSERT_EQ(Press(Build(c.menu, 0).Find(VQW_KIND_IMAGE, "Run")), 0);
        EXPECT_STREQ(Par()[c.node].GetString().c_str(), "") << "the text is taken once";
        if (c.calibrates) {
            EXPECT_EQ(board.Count(0x92), resets + 1);
            EXPECT_NEAR(static_cast<double>(shift), -600000.0, 1e-6);
        } else {
            EXPECT_EQ(board.Count(0x92), resets) << "no counter reset";
            EXPECT_DOUBLE_EQ(static_cast<double>(shift), 123.0) << "nothing stored";
        }
    }
    EXPECT_TRUE(HasError("Calibration value is not a number"));
    EXPECT_EQ(CountErrors("Calibration not done: the motor's scale (Af) is 0"), 2) << "each scale of 0 told";
}

// A zone whose pixels have no width, asked to stand on the laser line, cannot
// be stepped off it: no proposal, the move runs with the laser shutter closed.
TEST_F(V58000SafetyTest, AZoneThatCannotBeSteppedIsUnsafeAndClosesTheLaserShutter) {
    const int32_t ccd = static_cast<int32_t>(GetHash("VQCcdStandIn"));
    w.Config()["Hardware"]["Devices"][ccd]["PixelSize"] = 0.0;
    w.prompt.SetFixedAnswer(IDNO);
    ASSERT_EQ(Move("Spectro", 535.0), 0);
    EXPECT_EQ(Proposed(), 0.0) << "no prompt";
    EXPECT_EQ(board.Position(kSpectro), 535000);
    EXPECT_EQ(board.OutputByte() & 0x04, 0) << "the laser shutter closed";
}

// A zone the main program hands out that is no pixel range (ending before it
// starts, not a number, wider than any detector) is named once and every
// position is unsafe: the move goes on with the laser shutter closed.
TEST_F(V58000SafetyTest, AZoneThatIsNoPixelRangeIsNamedAndClosesTheLaserShutter) {
    const int32_t ccd = static_cast<int32_t>(GetHash("VQCcdStandIn"));
    w.prompt.SetFixedAnswer(IDNO);
    struct Case {
        double first, last;
    } cases[] = {{500.0, 100.0}, {0.0, std::nan("")}, {0.0, 1e12}, {0.0, 1e8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        const int before = CountErrors("is no pixel range");
        w.prompt.ClearLog();
        Place("Spectro", kSpectro, 600000);
        board.SetOutputByte(0x04);  // the laser shutter open, on the board and in the tree
        Pos("LaserShutter") = 1;
        w.Par()["Params"][ccd]["Zonesd"][0] = c.first;
        w.Par()["Params"][ccd]["Zonesd"][1] = c.last;
        ASSERT_EQ(Move("Spectro", 650.0), 0);
        EXPECT_EQ(Proposed(), 0.0) << "no prompt";
        EXPECT_EQ(board.Position(kSpectro), 650000);
        EXPECT_EQ(board.OutputByte() & 0x04, 0) << "the laser shutter closed";
        EXPECT_EQ(CountErrors("is no pixel range") - before, 1);
    }
}

// A restart sets every start flag again, keeps the user's limit unit and adds
// the two capability bits to whatever else the instrument's mode holds.
TEST(V58000Start, ARestartSetsTheStartFlagsAndKeepsTheUsersUnitAndModeBits) {
    PointDetectorWorld w("v58000-restart");
    const CVQVar par = w.Par()["Params"]["VQV58000"];
    for (const char* m : {"Spectro", "PreMono", "FirstSlit", "SecondSlit"}) par["FirstFlag"][m] = 0;
    par["SecurityLimitUnit"] = "cm-1";
    const CVQVar mode = w.Config()["Hardware"]["Devices"]["VQV58000"]["CommonMode"];
    mode = 0x40105;
    w.Config()["Hardware"]["RunMode"] = 1;
    w.Load("VQV58000");
    for (const char* m : {"Spectro", "PreMono", "FirstSlit", "SecondSlit"})
        EXPECT_EQ(static_cast<int32_t>(par["FirstFlag"][m]), 1) << m;
    EXPECT_STREQ(par["SecurityLimitUnit"].GetString().c_str(), "cm-1");
    EXPECT_EQ(static_cast<int32_t>(mode), 0x40135);
}

// Over a stored entry with every bit set, a start keeps only the bits each
// class takes over (0x10001; bits 31 and 3 for the switches and shutters)
// beside its fixed ones; the user's speed stays, the identity is renewed,
// and the hole comes back as new.
TEST(V58000Start, AStoredModeKeepsOnlyTheClassesBitsAndTheHoleIsWrittenFresh) {
    PointDetectorWorld w("v58000-modes");
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    const struct {
        const char* id;
        uint32_t mode;
    } classes[] = {{"Laser", 0x200b0429},
                   {"Grating", 0x34461},
                   {"MonoGrating", 0x30421},
                   {"Entrance", 0x10425},
                   {"Spectrograph", 0x10425},
                   {"Fluorescence", 0x10425},
                   {"FirstSlit", 0x898423},
                   {"SecondSlit", 0x898423},
                   {"Spectro", 0x814c23},
                   {"PreMono", 0x814c23},
                   {"Filter", 0x910423},
                   {"DetPath", 0x11ca5},
                   {"DetShutter", 0x10cb1},
                   {"FilterShutter", 0x80010cb9},
                   {"com1stStageLateralEntrance", 0x80010cb9},
                   {"comAnalysisMode", 0x80010cb9},
                   {"comSpectrograph1", 0x80010cb9},
                   {"comSpectrograph2", 0x80010cb9},
                   {"comPremonochromator1", 0x80010cb9},
                   {"comPremonochromator2", 0x80010cb9},
                   {"com2nd3rdStage1", 0x80010cb9},
                   {"com2nd3rdStage2", 0x80010cb9},
                   {"comDetection", 0x80010cb9},
                   {"Video", 0x80010cb9},
                   {"LaserShutter", 0x80010cb9}};
    for (const auto& c : classes) motors[c.id]["VQV58000"]["Mode"] = -1;
    motors["Spectro"]["VQV58000"]["Speed"] = 5000.0;
    motors["Spectro"]["VQV58000"]["ID"] = "Old";
    motors["Spectro"]["VQV58000"]["Name"] = "Old";
    motors["Hole"]["VQV58000"]["Mode"] = -1;
    motors["Hole"]["VQV58000"]["Af"] = 2.0;
    w.Config()["Hardware"]["RunMode"] = 1;
    w.Load("VQV58000");
    for (const auto& c : classes)
        EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(motors[c.id]["VQV58000"]["Mode"])),
                  c.mode)
            << c.id;
    EXPECT_EQ(static_cast<double>(motors["Spectro"]["VQV58000"]["Speed"]), 5000.0);
    EXPECT_STREQ(motors["Spectro"]["VQV58000"]["ID"].GetString().c_str(), "Spectro");
    EXPECT_STREQ(motors["Spectro"]["VQV58000"]["Name"].GetString().c_str(), "Spectro");
    EXPECT_EQ(static_cast<int32_t>(motors["Hole"]["VQV58000"]["Mode"]), 0x8420);
    EXPECT_EQ(static_cast<double>(motors["Hole"]["VQV58000"]["Af"]), 1.0);
}

// The hole entry is written fresh at every start: this module's, and the one
// of the module the hole's selector currently names; other modules' entries
// stay, and with no module named for the selector nothing else goes.
TEST(V58000Start, TheHoleEntryOfTheSelectorsCurrentModuleIsRemovedToo) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "a module named" : "none named");
        PointDetectorWorld w(named ? "v58000-hole-named" : "v58000-hole-none");
        const CVQVar motors = w.Config()["Hardware"]["Motors"]["Hole"];
        for (const char* module : {"VQOther", "VQThird", "VQV58000"}) motors[module]["Af"] = 2.0;
        const auto selector = static_cast<int32_t>(GetHash("HoleSelector"));
        w.Config()["Hardware"]["Selectors"]["Hole"] = selector;
        if (named)
            w.Config()["Common"]["MotorPos"][selector]["VQOther"] =
                static_cast<int32_t>(GetHash("VQOther"));
        w.Config()["Hardware"]["RunMode"] = 1;
        w.Load("VQV58000");
        EXPECT_EQ(motors["VQOther"].Exists() != 0, !named);
        EXPECT_EQ(static_cast<double>(motors["VQThird"]["Af"]), 2.0);
        EXPECT_EQ(static_cast<double>(motors["VQV58000"]["Af"]), 1.0);
    }
}

// A configuration of the older layout (no lateral-entrance switch) rebuilds
// this module's path selectors from their defaults; another module's entries
// of the same selectors stay, and a current layout keeps this module's own.

// The start registers its ten hooks in order, each with the one controller
// object and the module key as owner, the instrument settings only once the
// device branch is written; every later call, "Close" among them, answers
// E_NOTIMPL.
TEST(V58000Start, RegistersItsTenHooksInOrderWithOneObjectAndTheModuleAsOwner) {
    struct Registration {
        std::string name;
        int32_t subKey, kind, owner;
        void* object;
        VQHookProc proc;
        bool treeWritten;
    };
    std::vector<Registration> seen;
    PointDetectorWorld w("v58000-hooks");
    const int32_t key = static_cast<int32_t>(GetHash("VQV58000"));
    const CVQVar spectro = w.Config()["Hardware"]["Motors"]["Spectro"][key];
    // The program's own registration still runs behind the record.
    CVQRoot& root = w.world->Root();
    const auto registerHook = [&root](VQGeneralCall& c, int32_t& r) {
        r = root.Host().RegisterHook(static_cast<const char*>(c.p1),
                                     VQPointerAsProc<VQHookProc>(c.p2), c.p3, c.i1, c.i2,
                                     static_cast<const int32_t*>(c.p4));
        return true;
    };
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    ASSERT_TRUE(root.Calls().Register(
        VQR_REGISTER_HOOK, VQCallLock::Locked, [&](VQGeneralCall& c, int32_t& r) {
            const int32_t owner = c.p4 ? *static_cast<const int32_t*>(c.p4) : 0;
            if (owner == key)
                seen.push_back({static_cast<const char*>(c.p1), c.i1, c.i2, owner, c.p3,
                                VQPointerAsProc<VQHookProc>(c.p2), spectro.Exists() != 0});
            return registerHook(c, r);
        }));
    w.Config()["Hardware"]["RunMode"] = 1;
    w.Load("VQV58000");
    // Later calls, the module's own key among them, answer E_NOTIMPL and
    // register nothing again.
    for (const char* command : {"PreClose", "VQV58000", "Close"})
        EXPECT_EQ(w.Root().CallModule("VQV58000", command, nullptr, w.Ctx(), 0), E_NOTIMPL)
            << command;
    const VQEntryPointProc entry = root.Host().LoadModule("VQV58000", w.Ctx(), 0, false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(&root, key, nullptr, w.Ctx()), E_NOTIMPL) << "a second first call";
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    root.Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, registerHook);

    const int32_t own = key, first = static_cast<int32_t>(GetHash("FirstSlit")),
                  second = static_cast<int32_t>(GetHash("SecondSlit"));
    const std::vector<std::tuple<std::string, int32_t, int32_t>> expected = {
        {"Motor", own, VQH_CALL2},        {"ConfigTree", own, VQH_BUILDER},
        {"SetupTree", own, VQH_BUILDER},  {"PreMono", 0, VQH_BUILDER},
        {"SpectroMenu", 0, VQH_BUILDER},  {"AcqTrigger", 0, VQH_CALL2},
        {"Align", first, VQH_BUILDER},    {"Align", second, VQH_BUILDER},
        {"Idle", 0, VQH_CALL},            {"InstrGratings", own, VQH_BUILDER}};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(seen[i].name);
        EXPECT_EQ(std::tuple(seen[i].name, seen[i].subKey, seen[i].kind), expected[i]);
        EXPECT_EQ(seen[i].object, seen[0].object) << "one controller object";
        EXPECT_NE(seen[i].proc, nullptr);
        EXPECT_EQ(seen[i].treeWritten, i == 9) << "only the last comes after the device branch";
    }
    EXPECT_NE(seen[6].proc, seen[7].proc) << "each slit has its own page";
}
TEST(V58000OldConfiguration, OnlyThisModulesPathEntriesAreRebuilt) {
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "older layout" : "current layout");
        PointDetectorWorld w(old ? "v58000-old" : "v58000-new");
        const CVQVar motors = w.Config()["Hardware"]["Motors"];
        for (const char* selector : {"Entrance", "Spectrograph", "Fluorescence"}) {
            motors[selector]["VQOther"]["Names"][0] = "kept";
            motors[selector]["VQV58000"]["Names"][0] = "users own";
        }
        if (!old) motors["com1stStageLateralEntrance"]["VQV58000"]["Mode"] = 0xcb0;
        w.Config()["Hardware"]["RunMode"] = 1;
        w.Load("VQV58000");
        for (const char* selector : {"Entrance", "Spectrograph", "Fluorescence"}) {
            SCOPED_TRACE(selector);
            EXPECT_STREQ(motors[selector]["VQOther"]["Names"][0].GetString().c_str(), "kept");
            const std::string own = motors[selector]["VQV58000"]["Names"][0].GetString().c_str();
            if (old)
                EXPECT_NE(own, "users own");
            else
                EXPECT_EQ(own, "users own");
        }
    }
}

}  // namespace

namespace {

// The foremono panel's link button: unlinking moves nothing; linking again
// offers to bring the premonochromator to the spectrograph's wavelength.
// The link button with no link stored yet: the link counts as on, so the
// first press clears it without a question; the second sets it and, the two
// apart in a triple mode, offers to bring the premonochromator along.
TEST_F(V58000Test, TheFirstLinkPressWithNothingStoredUnlinksAndTheSecondAsksToSynchronise) {
    Place("Spectro", kSpectro, 600000);
    Place("PreMono", kPremono, 620000);
    Pos("Spectrograph") = 1;
    Par()["LinkSpectroMono"].Remove(1);
    const auto linkButton = [&](const CommandRecorder& panel) -> const CommandRecorder::Widget* {
        if (const auto* linked = panel.Find(VQW_KIND_IMAGE, "LINKED")) return linked;
        return panel.Find(VQW_KIND_IMAGE, "UNLINKED");
    };
    w.prompt.SetFixedAnswer(IDNO);
    const size_t before = w.Messages().size();
    CommandRecorder panel = Build("PreMono", 0);
    ASSERT_NE(linkButton(panel), nullptr);
    ASSERT_EQ(Press(linkButton(panel)), 0);
    EXPECT_EQ(static_cast<int32_t>(Par()["LinkSpectroMono"]), 0);
    EXPECT_EQ(w.Messages().size(), before) << "unlinking asks nothing";
    panel = Build("PreMono", 0);
    ASSERT_NE(linkButton(panel), nullptr);
    ASSERT_EQ(Press(linkButton(panel)), 0);
    EXPECT_EQ(static_cast<int32_t>(Par()["LinkSpectroMono"]), 1);
    bool asked = false;
    for (const std::string& m : w.Messages())
        asked |= m.find("Spectro and Foremono should be synchronized.") != std::string::npos;
    EXPECT_TRUE(asked) << ::testing::PrintToString(w.Messages());
    EXPECT_EQ(board.Position(kPremono), 620000) << "the operator said no: nothing moves";
}

TEST_F(V58000Test, LinkingTheForemonoAgainBringsItToTheSpectrographsWavelength) {
    Place("Spectro", kSpectro, 600000);
    Place("PreMono", kPremono, 620000);
    Pos("Spectrograph") = 1;
    Par()["LinkSpectroMono"] = 1;
    w.prompt.SetFixedAnswer(IDYES);
    ASSERT_EQ(Press(Build("PreMono", 0).Find(VQW_KIND_IMAGE, "LINKED")), 0);
    EXPECT_EQ(static_cast<int32_t>(Par()["LinkSpectroMono"]), 0);
    EXPECT_TRUE(Moves(kPremono).empty()) << "unlinking moves nothing";
    ASSERT_EQ(Press(Build("PreMono", 0).Find(VQW_KIND_IMAGE, "UNLINKED")), 0);
    EXPECT_EQ(static_cast<int32_t>(Par()["LinkSpectroMono"]), 1);
    EXPECT_EQ(board.Position(kPremono), 600000) << "synchronised on the operator's yes";
    EXPECT_EQ(board.Position(kSpectro), 600000);
}

}  // namespace

namespace {

// Every fold button of the configuration page takes the skin's side: 0x80005
// where the skin puts expanders on the left, 0x80004 elsewhere.
TEST_F(V58000Test, TheConfigurationPagesFoldButtonsFollowTheSkinsExpanderSide) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    const auto own = static_cast<int32_t>(GetHash("VQV58000"));
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree", own), 2);
}

}  // namespace

namespace {

// The zero order of the premonochromator is the step Bf + Df, truncated: a
// calibration that puts it past the integers sends the motor towards the
// nearest end, not to the other one.
TEST_F(V58000Test, AZeroOrderPastTheIntegersGoesTowardsTheNearestEnd) {
    Place("Spectro", kSpectro, 600000);
    Place("PreMono", kPremono, 600000);
    Pos("Spectrograph") = 1;
    Par()["CalibrationType"] = 1;
    for (const double bf : {3e9, -3e9}) {
        SCOPED_TRACE(bf);
        Motor("PreMono")["Bf"] = bf;
        Motor("PreMono")["Df"] = 0.0;
        // A finished move of the motor service marks its last step, after
        // which the panel's command moves at once.
        ASSERT_EQ(Move("Filter", 1.0), 0);
        const CommandRecorder page = Build("PreMono", 0);
        const auto* zero = page.Find(VQW_KIND_MENU_ENTRY, "Move to zero order");
        ASSERT_NE(zero, nullptr);
        ASSERT_EQ(Press(zero), 0);
        const auto moves = Moves(kPremono);
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves.back().first, bf > 0 ? 1 : 0) << "the direction of the last move";
    }
}

}  // namespace

namespace {

// Each idle call sets the slits' bit 0x80000 again and copies the
// premonochromator's tables at the mono grating's index among the shown
// gratings into its Bf, Af and Df (a missing entry gives 0).
TEST_F(V58000Test, TheIdleCallKeepsTheSlitBitAndThePremonochromatorOfTheShownGrating) {
    const auto idle = [&] { w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0); };
    const CVQVar slit = Motor("FirstSlit")["Mode"];
    const int32_t mode = slit;
    slit = mode & ~0x80000;
    const CVQVar second = Motor("SecondSlit")["Mode"];
    second = 0x12;
    Motor("MonoGrating")["Skip"] = 1.0;  // 1800 hidden
    Pos("MonoGrating") = 2;              // 600, the second one shown
    Par()["PremonoCoeff"][1] = 2.5;
    Par()["PremonoShift"][1] = 7.0;
    Par()["PremonoOffset"][2] = 99.0;
    Motor("PreMono")["Bf"] = 5.0;
    idle();
    EXPECT_EQ(static_cast<int32_t>(slit), mode | 0x80000);
    EXPECT_EQ(static_cast<int32_t>(second), 0x80012);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("PreMono")["Af"]), 2.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("PreMono")["Df"]), 7.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("PreMono")["Bf"]), 0.0) << "no offset at index 1";
}

// The spectrograph's mode is taken once, at the first idle call after the
// start; an edit of its factor afterwards stays.
TEST_F(V58000Test, OnlyTheFirstIdleCallTakesTheSpectrographMode) {
    const auto idle = [&] { w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0); };
    Pos("Spectrograph") = 0;
    Motor("Spectro")["Triple"] = 7.0;
    idle();
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Spectro")["Triple"]), 3.0);
    Motor("Spectro")["Triple"] = 7.0;
    idle();
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Spectro")["Triple"]), 7.0) << "not a second time";
}

// An acquisition's trigger with 0 moves the premonochromator to its stored
// position; with any other value nothing moves.
TEST_F(V58000Test, TheAcquisitionTriggerMovesThePremonochromatorOnlyForZero) {
    const auto trigger = [&](intptr_t first) {
        return w.world->Root().Host().CallHooks("AcqTrigger", 0, 0, w.Ctx(), 0, first, 0);
    };
    Place("PreMono", kPremono, 600000);
    const CVQVar info = w.Data()["Info"];
    const std::string unit =
        info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
    Par()["MonoPos"] =
        w.Root().ConvertUnits(550.0, "nm", unit.c_str(), nullptr, nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(trigger(1), 0);
    EXPECT_TRUE(Moves(kPremono).empty());
    EXPECT_EQ(static_cast<int32_t>(Pos("PreMono")), 600000);
    EXPECT_EQ(trigger(0), 0);
    // The move is queued for the motor thread (a backlash step first).
    ASSERT_TRUE(w.WaitForMotors());
    EXPECT_FALSE(Moves(kPremono).empty());
    EXPECT_FALSE(board.Moving(kPremono));
    EXPECT_EQ(board.Position(kPremono), 550000);
    EXPECT_EQ(static_cast<int32_t>(Pos("PreMono")), 550000);
}

}  // namespace

namespace {

// With two instrument modules the premonochromator's reference run clears
// the offset of the record the instrument selector's position names, not
// the record of the selector's first entry.
TEST_F(V58000Test, AReferenceRunClearsTheOffsetOfTheSelectorsCurrentOwner) {
    Place("Spectro", kSpectro, 600000);
    Place("PreMono", kPremono, 600000);
    Pos("Spectrograph") = 1;
    Par()["CalibrationType"] = 1;
    const CVQVar cfg = w.Config();
    const int32_t selector = cfg["Hardware"]["Selectors"]["Premono"].Get(-1);
    // The selector's only entry is keyed by another module; its value names this one.
    const CVQVar positions = cfg["Common"]["MotorPos"][selector];
    while (positions.GetSize() > 0) positions[0].Remove(1);
    positions["VQOther"] = static_cast<int32_t>(GetHash("VQV58000"));
    ASSERT_EQ(positions[0].GetID(), static_cast<int32_t>(GetHash("VQOther")));
    const CVQVar other = cfg["Hardware"]["Motors"]["Premono"]["VQOther"];
    other["Mode"] = static_cast<int32_t>(Motor("PreMono")["Mode"]);
    other["Df"] = 7.0;
    Motor("PreMono")["Df"] = 5.0;
    ASSERT_EQ(Move("Filter", 1.0), 0);
    const CommandRecorder page = Build("PreMono", 0);
    const auto* zero = page.Find(VQW_KIND_MENU_ENTRY, "Move to zero order");
    ASSERT_NE(zero, nullptr);
    ASSERT_EQ(Press(zero), 0);
    EXPECT_EQ(static_cast<double>(Motor("PreMono")["Df"]), 0.0);
    EXPECT_EQ(static_cast<double>(other["Df"]), 7.0) << "the first entry's record was cleared";
}

}  // namespace

namespace {

// The "Foremono" panel by spectrograph mode: nothing but its grid in
// "Single", the calibration menu and the position edit otherwise; with the
// link on the edit cannot start a move and the link image shows "LINKED";
// in "Triple Additive" no link image is offered. A new display unit rewrites
// the shown position from the premonochromator's own.
TEST_F(V58000Test, TheForemonoPanelFollowsTheModeAndTheLink) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    const std::vector<std::string> menu = {"31 0x200000 0 Foremono", "(", "19 0x1000 1", "("};
    const std::vector<std::string> value = {"6 0x40000000 3 +924", "(", "8 0x8000040 7"};
    const struct {
        int32_t mode, link, calibration;
        std::vector<std::string> lines;
    } kCases[] = {
        {2, 0, 0, {"6 0 3 +869", "(", ")"}},
        {1, 1, 1, {}},
        {0, 0, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        Pos("Spectrograph") = c.mode;
        Par()["LinkSpectroMono"] = c.link;
        Par()["CalibrationType"] = c.calibration;
        const RowRecorder page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "PreMono", 0);
        std::vector<std::string> expected = c.lines;
        if (c.mode != 2) {
            expected = {"6 0 3 +869", "("};
            expected.insert(expected.end(), menu.begin(), menu.end());
            if (c.calibration == 1) {
                expected.insert(expected.end(), {"28 0x40 0 Move to zero order", "5 0 0 Calibrate to:"});
            } else {
                expected.insert(expected.end(), {"5 0 0 Calibrate to:", "6 0 2 +918", "(",
                                                 "10 0 -1 Counter", "10 0 -1 Real", ")"});
            }
            expected.insert(expected.end(), value.begin(), value.end());
            expected.push_back(c.calibration == 1 ? "5 0 0 nm" : "5 0 0 \xC5      ");
            expected.insert(expected.end(), {"22 0x41 0 Run", ")", ")", ")"});
            expected.push_back(c.link ? "8 0x28000101 0" : "8 0x28000001 0");
            expected.push_back(c.mode == 1 ? "22 0x40 0 LINKED" : "5 0 0     ");
            expected.push_back(")");
        }
        EXPECT_EQ(page.Lines(own), expected);
        for (size_t i = 0; i < page.widgets.size(); ++i) {
            const auto& widget = page.widgets[i];
            if (widget.kind != VQW_KIND_EDIT || !widget.hasNode || widget.flags < 0x20000000) continue;
            EXPECT_EQ(widget.method != nullptr && widget.p1 == 1, c.link == 0)
                << "the position edit moves the premonochromator only while unlinked";
        }
    }

    const CVQVar info = w.Data()["Info"];
    for (int32_t i = 0; i < info["NameUnits"].GetSize(); ++i)
        if (std::string(info["NameUnits"][i].GetString().c_str()) == "1/cm") info["IndexUnit"] = i;
    Place("PreMono", kPremono, 600000);
    BuildHook<RowRecorder>(*w.world, w.Ctx(), "PreMono", 0);
    EXPECT_STREQ(Par()["BackupUnit"].GetString().c_str(), "1/cm");
    const double nm = Par()["BackupPremono"];
    EXPECT_GT(nm, 0.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Par()["MonoPos"]),
                     w.Root().ConvertUnits(nm, "nm", "1/cm", nullptr, nullptr, 0, nullptr, 0, 0));
}

// With the premonochromator as the spectrometer of the spectral axis (bit
// 0x2000 of the application's flags) the link image is offered in every
// mode, even in "Single" beside the empty grid, and the four-space filler of
// "Triple Additive" gives way to it.
TEST_F(V58000Test, TheForemonoPanelOffersTheLinkInEveryModeWhenThePremonochromatorGivesTheAxis) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0x2000, 0, nullptr, nullptr, nullptr, nullptr);
    for (const int32_t mode : {2, 0, 1}) {
        for (const int32_t link : {0, 1}) {
            SCOPED_TRACE(mode * 10 + link);
            Pos("Spectrograph") = mode;
            Par()["LinkSpectroMono"] = link;
            const RowRecorder page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "PreMono", 0);
            const std::vector<std::string> lines = page.Lines(own);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines.back(), ")");
            EXPECT_EQ(lines[lines.size() - 2], link ? "22 0x40 0 LINKED" : "22 0x40 0 UNLINKED");
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "5 0 0     "), 0) << "no filler";
            if (mode == 2) {
                EXPECT_EQ(lines, (std::vector<std::string>{"6 0 3 +869", "(", lines[2], ")"}));
            }
            const CommandRecorder commands = Build("PreMono", 0);
            const auto* image = commands.Find(VQW_KIND_IMAGE, link ? "LINKED" : "UNLINKED");
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->p1, 0) << "the link operation";
        }
    }
    w.Root().RootCall(VQR_APP_FLAGS, w.Ctx(), 0, 0x2000, nullptr, nullptr, nullptr, nullptr);
}

// The shown premonochromator position is taken again from the motor only when
// the display unit, the mono grating, the laser, the premonochromator's
// position or one of its Af, Bf and Df changed since the last build: an
// edited position otherwise stays as the user typed it.
TEST_F(V58000Test, TheForemonoPositionIsRetakenOnlyWhenSomethingItFollowsChanged) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    Place("Spectro", kSpectro, 600000);
    Place("PreMono", kPremono, 600000);
    Pos("Spectrograph") = 1;
    Motor("Laser")["Values"][1] = 633.0;
    const auto build = [&] { BuildHook<RowRecorder>(*w.world, w.Ctx(), "PreMono", 0); };
    const auto premono = [&] { return w.Root().MoveMotor("Premono", w.Ctx(), 0, nullptr, nullptr); };
    build();
    const CVQVar shown = Par()["MonoPos"];
    shown = 123.0;
    build();
    EXPECT_DOUBLE_EQ(static_cast<double>(shown), 123.0) << "nothing changed: the edit stays";
    const struct {
        const char* what;
        std::function<void()> change;
    } kChanges[] = {
        {"laser", [&] { Pos("Laser") = 1; }},
        {"position", [&] { Place("PreMono", kPremono, 610000); }},
        {"Af", [&] { Motor("PreMono")["Af"] = 0.002; }},
        {"Bf", [&] { Motor("PreMono")["Bf"] = 10.0; }},
        {"Df", [&] { Motor("PreMono")["Df"] = 3.0; }},
        {"grating", [&] { Pos("MonoGrating") = 1; }},
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.what);
        shown = 123.0;
        c.change();
        build();
        EXPECT_DOUBLE_EQ(static_cast<double>(shown), premono());
        EXPECT_DOUBLE_EQ(static_cast<double>(Par()["BackupPremono"]), premono());
        EXPECT_DOUBLE_EQ(static_cast<double>(Par()["BackupPremonoAf"]),
                         static_cast<double>(Motor("PreMono")["Af"]));
        EXPECT_DOUBLE_EQ(static_cast<double>(Par()["BackupPremonoDf"]),
                         static_cast<double>(Motor("PreMono")["Df"]));
        shown = 123.0;
        build();
        EXPECT_DOUBLE_EQ(static_cast<double>(shown), 123.0) << "taken once per change";
    }
}

// The set-up panel's security section for the current detector: a CCD
// (more than one pixel in its zone) edits the multichannel limit, a
// single-channel detector its own; with the protection off the limit
// cannot be edited and the published bit is cleared; a changed limit
// re-checks the laser shutter.
TEST_F(V58000Test, TheSecuritySectionLocksTheLimitWhileTheProtectionIsOff) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    const int32_t ccd = static_cast<int32_t>(GetHash("VQCcdStandIn"));
    struct Case {
        int32_t pixels;  // of the detector's zone
        const char *use, *mode, *row, *kind, *edited;
    } cases[] = {{1, "UsePMTSecurity", "PMTSecurity", "6 0 4 +1373", "5 0 0 PMT", "PMTSecurityLimitCurrentUnit"},
                 {1024, "UseCCDSecurity", "Security", "6 0 4 +1356", "5 0 0 CCD", "CCDSecurityLimitCurrentUnit"}};
    w.SetDetectors({"VQCcdStandIn"}, 0);
    for (const Case& c : cases) {
        w.Config()["Hardware"]["Devices"][ccd]["Zonesd"][0] = c.pixels;
        for (int32_t use : {0, 1}) {
            SCOPED_TRACE(std::string(c.use) + " " + std::to_string(use));
            Par()[c.use] = use;
            const RowRecorder setup = BuildHook<RowRecorder>(*w.world, w.Ctx(), "SetupTree", own);
            EXPECT_EQ(setup.Lines(own),
                      (std::vector<std::string>{"5 0 0 Security limits", c.row, "(",
                                                use ? "8 0x8000001 5" : "8 0x8000101 5", "5 0 0 nm",
                                                c.kind, "9 0 1", ")"}));
            const auto* limit = &setup.widgets[3];
            ASSERT_EQ(limit->kind, VQW_KIND_EDIT);
            EXPECT_EQ(limit->p1, 10) << "the laser shutter check";
            // The edit and the check are bound to the detector kind's own nodes.
            CVQVar edited = limit->node;
            edited = 12.5;
            EXPECT_DOUBLE_EQ(static_cast<double>(Par()[c.edited]), 12.5);
            CVQVar check = setup.widgets[6].node;
            check = 7;
            EXPECT_EQ(static_cast<int32_t>(Par()[c.use]), 7);
            EXPECT_EQ(static_cast<int32_t>(w.Instrument()[c.mode]["Mode"]) & 1, use);
        }
    }
}

// A "Detector" position that is no module key names no detector: the
// section is the single-channel one, whatever the device standing at that
// place in the list holds.
TEST_F(V58000Test, WithoutADetectorModuleTheSecuritySectionIsTheSingleChannelOne) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    ASSERT_GT(devices.GetSize(), 1);
    for (int32_t i = 0; i < devices.GetSize(); ++i) devices[i]["Zonesd"][0] = 1024;
    w.SetDetectors({"VQCcdStandIn"}, 0);
    for (const double position : {0.0, 1.0, 3e9, -3e9}) {
        SCOPED_TRACE(position);
        w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Values"][0] = position;
        ASSERT_EQ(w.Root().MoveMotor("Detector", w.Ctx(), 0, nullptr, nullptr), position);
        const RowRecorder setup = BuildHook<RowRecorder>(*w.world, w.Ctx(), "SetupTree", own);
        ASSERT_GE(setup.Lines(own).size(), 6u);
        EXPECT_EQ(setup.Lines(own)[1], "6 0 4 +1373");
        EXPECT_EQ(setup.Lines(own)[5], "5 0 0 PMT");
    }
}

}  // namespace

namespace {

// Without an instrument module (its position 0, or one past the integer
// range) the limits are published to no device: never to the device that
// stands first in the list.
// Without an instrument module the spectrograph's scale and offsets belong
// to no device: a calibration is refused and a counter reset clears no
// offset of the first device of the list, which is another module's.
TEST_F(V58000Test, WithoutAnInstrumentModuleTheSpectroCalibrationTouchesNoDevice) {
    w.prompt.SetFixedAnswer(IDYES);
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    ASSERT_GT(devices.GetSize(), 0);
    const CVQVar first = devices[0];
    first["Af"][0] = 0.001;
    first["Df"][0] = 123.0;
    w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0] = 0.0;
    ASSERT_EQ(w.Root().MoveMotor("Instrument", w.Ctx(), 0, nullptr, nullptr), 0.0);
    const size_t resets = board.Count(0x92);
    Par()["SpectroCalibrationValue"] = "600";
    ASSERT_EQ(Press(Build("SpectroMenu", 0).Find(VQW_KIND_IMAGE, "Run")), 0);
    EXPECT_EQ(board.Count(0x92), resets) << "no counter reset";
    EXPECT_DOUBLE_EQ(static_cast<double>(first["Df"][0]), 123.0);
    EXPECT_EQ(CountErrors("Calibration not done: the motor's scale (Af) is 0"), 1);
}

TEST_F(V58000Test, WithoutAnInstrumentModuleTheLimitsGoToNoDevice) {
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    ASSERT_GT(devices.GetSize(), 0);
    Par()["CCDSecurityLimitCurrentUnit"] = 20.0;
    Par()["UseCCDSecurity"] = 1;
    Par()["UsePMTSecurity"] = 1;
    const CVQVar instrument = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0];
    for (const double position : {0.0, 5.0, 3e9}) {
        SCOPED_TRACE(position);
        for (int32_t i = 0; i < devices.GetSize(); ++i) devices[i]["Security"].Remove(1);
        for (int32_t i = 0; i < devices.GetSize(); ++i) devices[i]["PMTSecurity"].Remove(1);
        const int32_t count = devices.GetSize();
        instrument = position;
        ASSERT_EQ(w.Root().MoveMotor("Instrument", w.Ctx(), 0, nullptr, nullptr), position);
        Build("SetupTree", own);
        EXPECT_EQ(devices.GetSize(), count);
        for (int32_t i = 0; i < devices.GetSize(); ++i) {
            EXPECT_FALSE(devices[i]["Security"].Exists()) << "device " << i;
            EXPECT_FALSE(devices[i]["PMTSecurity"].Exists()) << "device " << i;
        }
        EXPECT_NEAR(static_cast<double>(Par()["CCDSecurityLimit"]), 20.0, 1e-9);
    }
}

// "Triple Additive" always links the premonochromator and triples the
// dispersion; "Triple Subtractive" keeps the link as it was.
TEST_F(V58000Test, TripleAdditiveLinksTheForemonoAndSubtractiveKeepsTheLink) {
    w.prompt.SetFixedAnswer(IDNO);
    Par()["EnableAdditiveMode"] = 1;
    Par()["LinkSpectroMono"] = 0;
    Pos("Spectrograph") = 2;
    const struct {
        double mode;
        int32_t link;
        double triple;
    } kSteps[] = {{1.0, 0, 1.0}, {0.0, 1, 3.0}, {1.0, 1, 1.0}};
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.mode);
        ASSERT_EQ(Move("Spectrograph", s.mode), 0);
        EXPECT_EQ(static_cast<int32_t>(Pos("Spectrograph")), static_cast<int32_t>(s.mode));
        EXPECT_EQ(static_cast<int32_t>(Par()["LinkSpectroMono"]), s.link);
        EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Spectro")["Triple"]), s.triple);
    }
}

}  // namespace

namespace {

// The spectrograph's menu: "Move to zero order" only in "Switch" mode, the
// Counter/Real choice only in "Counter" mode, the unit label the display
// unit unless the counter reading is chosen, and the edit and its "Run"
// image sending the same calibration.
TEST_F(V58000Test, TheSpectrographMenuFollowsTheCalibrationModeAndTheUnitChoice) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    const struct {
        int32_t calibration, unit;
        std::vector<std::string> lines;
    } kCases[] = {
        {1, 0, {"28 0x40 0 Move to zero order", "5 0 0 Calibrate to:", "6 0 3 +972", "(", "8 0x8000040 7",
                "5 0 0 nm", "22 0x41 0 Run", ")"}},
        {0, 0, {"5 0 0 Calibrate to:", "6 0 2 +965", "(", "10 0 -1 Counter", "10 0 -1 Real", ")",
                "6 0 3 +972", "(", "8 0x8000040 7", "5 0 0 \xC5      ", "22 0x41 0 Run", ")"}},
        {0, 1, {"5 0 0 Calibrate to:", "6 0 2 +965", "(", "10 0 -1 Counter", "10 0 -1 Real", ")",
                "6 0 3 +972", "(", "8 0x8000040 7", "5 0 0 nm", "22 0x41 0 Run", ")"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.calibration) + " " + std::to_string(c.unit));
        Par()["CalibrationType"] = c.calibration;
        Par()["SpectroCalibrationUnit"] = c.unit;
        const RowRecorder page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "SpectroMenu", 0);
        EXPECT_EQ(page.Lines(own), c.lines);
        std::vector<int32_t> radioValues, calibrations;
        for (const auto& widget : page.widgets) {
            if (widget.kind == VQW_KIND_RADIO) radioValues.push_back(widget.b);
            if ((widget.kind == VQW_KIND_EDIT || widget.kind == VQW_KIND_IMAGE) && widget.method)
                calibrations.push_back(widget.p1 * 100 + widget.p2);
            if (widget.kind == VQW_KIND_MENU_ENTRY) {
                EXPECT_EQ(widget.p1, 3) << "the move to zero order";
            }
        }
        EXPECT_EQ(radioValues, (c.calibration == 0 ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{}));
        EXPECT_EQ(calibrations, (std::vector<int32_t>{700, 700})) << "the spectrograph's counter calibration";
    }
}

}  // namespace

namespace {

// The slits' alignment pages: a row of three under the slit's own layout
// identity, the text edit that only stores, and "Run" calibrating the counter
// of that slit under its own command key.
TEST_F(V58000Test, EachSlitsAlignmentPageCalibratesItsOwnSlit) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    const struct {
        const char* slit;
        int32_t number;
        const char* row;
        const char* node;
        const char* command;
    } kCases[] = {
        {"FirstSlit", 1, "6 0 3 +1231", "FirstSlitCalibrationValue",
         "&CVQInstrument::Oper,GetParam_(VQI_CALIBRATE_SLIT_COUNTER),GetParam_(1)"},
        {"SecondSlit", 2, "6 0 3 +1249", "SecondSlitCalibrationValue",
         "&CVQInstrument::Oper,GetParam_(VQI_CALIBRATE_SLIT_COUNTER),GetParam_(2)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.slit);
        const RowRecorder page =
            BuildHook<RowRecorder>(*w.world, w.Ctx(), "Align", static_cast<int32_t>(GetHash(c.slit)));
        EXPECT_EQ(page.Lines(own), (std::vector<std::string>{c.row, "(", "5 0 0    Calibrate to: ",
                                                             "8 0x8000000 7", "22 0x1 0 Run", ")"}));
        const auto* edit = page.Find(VQW_KIND_EDIT, "");
        const auto* run = page.Find(VQW_KIND_IMAGE, "Run");
        ASSERT_TRUE(edit && run);
        EXPECT_TRUE(edit->hasNode);
        Par()[c.node] = "42";
        EXPECT_STREQ(edit->node.GetString().c_str(), "42") << "bound to the slit's own value";
        EXPECT_EQ(edit->method, nullptr);
        EXPECT_EQ(edit->key, own);
        EXPECT_EQ(run->tip, "Calibrate Slit");
        EXPECT_NE(run->method, nullptr);
        EXPECT_EQ(run->p1, 8) << "the slit counter calibration";
        EXPECT_EQ(run->p2, c.number);
        EXPECT_EQ(run->key, static_cast<int32_t>(GetHash(c.command) + static_cast<uint32_t>(own)));
    }
}

// A spectrograph counter calibration in "Counter" mode reads the counter in
// tenths of a nanometre of the base grating: base grating 1800, the world's
// current grating 1200 and a reading of 5000 are 750 nm, and the shift that makes
// step 0 read it is written for every grating.
TEST_F(V58000Test, ACounterReadingIsScaledByTheBaseGratingAndCalibratesEveryGrating) {
    Place("Spectro", kSpectro, 600000);
    Place("PreMono", kPremono, 600000);
    Pos("Spectrograph") = 1;
    Par()["CalibrationType"] = 0;
    Par()["SpectroCalibrationUnit"] = 0;
    Par()["BaseGrating"] = 1800.0;
    for (int32_t i = 0; i < 3; ++i) Motor("Grating")["Names"][i] = "grating";
    w.Instrument()["Af"][0] = 0.001;
    w.Instrument()["Bf"][0] = 100.0;
    w.prompt.SetFixedAnswer(IDYES);
    Par()["SpectroCalibrationValue"] = "5000";
    ASSERT_EQ(Press(Build("SpectroMenu", 0).Find(VQW_KIND_IMAGE, "Run")), 0);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(static_cast<double>(w.Instrument()["Df"][i]), -750.0 / 0.001 - 100.0, 1e-6) << i;
    // A grating without a value gives the reading no scale: that is told.
    w.Config()["Hardware"]["Motors"]["Grating"]["VQSim"]["Values"][0] = 0.0;
    w.Instrument()["Df"][0] = 123.0;
    Par()["SpectroCalibrationValue"] = "5000";
    ASSERT_EQ(Press(Build("SpectroMenu", 0).Find(VQW_KIND_IMAGE, "Run")), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(w.Instrument()["Df"][0]), 123.0);
    EXPECT_TRUE(HasError("Calibration not done: the current grating has no value"));
}

}  // namespace

namespace {

// The search for a safe centre on a zone 51.2 nm wide that moves one for one
// with its centre, the laser window 522 ... 542 nm, asked for 560 nm: the
// first centre in pixel steps whose zone clears the window, also when that
// lies millions of steps away. A zone whose wavelengths are no numbers, or a
// pixel step so small that the steps to the safe centre are beyond counting,
// gives no proposal and is not stepped through.
TEST(LaserWindowSearch, AZoneThatIsNoNumberOrCannotBeCountedThroughGivesNoProposal) {
    const double nan = std::nan("");
    struct Case {
        double step, low;  // the pixel step and the zone's low end at the request
        double proposal;   // 0: none
        int32_t mostFills;
    } cases[] = {{0.05, 534.4, 567.65, 4},
                 {1e-6, 534.4, 567.600001, 4},
                 {nan, 534.4, 0.0, 0},
                 {0.05, nan, 0.0, 0},
                 {1e-300, 534.4, 0.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        VQSafeSearchRequest r;
        r.request = 560.0;
        r.base = 560.0;
        r.step = c.step;
        r.lo = 522.0;
        r.hi = 542.0;
        r.requested = {c.low, c.low + 51.2};
        r.bound = 100;
        const double shift = 560.0 - c.low;
        const VQSafeSearch found = VQSearchSafeCentre(r, [&](double centre) {
            return VQZoneRange{centre - shift, centre - shift + 51.2};
        });
        EXPECT_EQ(found.found, c.proposal != 0.0);
        EXPECT_LE(found.fills, c.mostFills);
        if (c.proposal != 0.0) {
            EXPECT_NEAR(found.proposal, c.proposal, 1e-5);
            EXPECT_GT(found.proposal - shift, 542.0) << "clear of the window";
            EXPECT_LE(found.proposal - c.step - shift, 542.0 + 1e-9) << "one step less is not";
        }
    }
}

}  // namespace

namespace {

// The instrument settings page: the base grating only for the counter
// calibration, one row per premonochromator grating with its defaults, an
// unused grating's edits read-only, and the "Use" boxes on the "Skip" bits.
TEST_F(V58000Test, TheInstrumentSettingsListThePremonoGratingsAndTheBaseGratingForTheCounter) {
    const CVQVar gratings = Motor("MonoGrating");
    ASSERT_EQ(gratings["Names"].GetSize(), 5);
    gratings["Skip"] = 0x3;  // the first two not in use
    Par()["PremonoCoeff"][2] = 0.002;
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    // The five edits of each row (name, value, coefficient, offset, shift) and its box.
    auto rows = [](const CommandRecorder& page) {
        std::vector<std::vector<const CommandRecorder::Widget*>> out;
        for (const CommandRecorder::Widget& widget : page.widgets) {
            if (widget.kind == VQW_KIND_LABEL && !widget.text.empty() &&
                std::isdigit(static_cast<unsigned char>(widget.text[0])))
                out.emplace_back();
            else if (!out.empty() && out.back().size() < 6)
                out.back().push_back(&widget);
        }
        return out;
    };
    Par()["CalibrationType"] = 0;
    const CommandRecorder counter = Build("InstrGratings", own);
    EXPECT_NE(counter.Find(VQW_KIND_LABEL, "Base grating"), nullptr);
    EXPECT_EQ(static_cast<int32_t>(Par()["BaseGrating"]), 1200);
    const auto table = rows(counter);
    ASSERT_EQ(table.size(), 5u);
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(table[i].size(), 6u);
        for (size_t e = 0; e < 5; ++e) {
            EXPECT_EQ(table[i][e]->kind, VQW_KIND_EDIT);
            EXPECT_EQ(table[i][e]->flags, i < 2 ? 0x8000100 : 0x8000000) << e;
            EXPECT_EQ(table[i][e]->method != nullptr, e >= 2) << e;
            if (e >= 2) {
                EXPECT_EQ(table[i][e]->p1, 5) << "the operation copying the row to the premonochromator";
            }
        }
        EXPECT_EQ(table[i][5]->kind, VQW_KIND_CHECK);
        EXPECT_EQ(table[i][5]->a, ~(1 << i));
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(Par()["PremonoCoeff"][0]), 0.001);
    EXPECT_DOUBLE_EQ(static_cast<double>(Par()["PremonoCoeff"][2]), 0.002) << "a stored value stays";
    EXPECT_TRUE(Par()["PremonoShift"][4].Exists());
    EXPECT_EQ(static_cast<int32_t>(Par()["PremonoOffset"][4]), 0);

    // With reference switches there is no counter to graduate.
    Par()["CalibrationType"] = 1;
    EXPECT_EQ(Build("InstrGratings", own).Find(VQW_KIND_LABEL, "Base grating"), nullptr);

    // "Skip" holds 32 gratings: a 33rd is always in use, whatever bit 0 says.
    for (int32_t i = 5; i < 34; ++i) gratings["Names"][i] = "g";
    gratings["Skip"] = 0x1;
    const CommandRecorder manyGratings = Build("InstrGratings", own);
    const auto many = rows(manyGratings);
    ASSERT_EQ(many.size(), 34u);
    EXPECT_EQ(many[0][0]->flags, 0x8000100);
    EXPECT_EQ(many[32][0]->flags, 0x8000000);
    EXPECT_EQ(many[33][0]->flags, 0x8000000);
    EXPECT_EQ(many[31][5]->a, static_cast<int32_t>(~(1u << 31)));
    EXPECT_EQ(many[32][5]->a, -1) << "a box over no bit";
    EXPECT_EQ(many[32][5]->flags, VQWF_DISABLED);

    // Without gratings only the headings stand.
    gratings["Names"].Remove(1);
    const CommandRecorder empty = Build("InstrGratings", own);
    EXPECT_TRUE(rows(empty).empty());
    EXPECT_NE(empty.Find(VQW_KIND_SMALL_LABEL, "Use"), nullptr);
}

// The settings above the grating table, in order with their rows'
// identities: the radios set the calibration type to 0 and 1, the manual
// hole box reads bit 0 of the hole's mode inverted, and the new switch
// and base grating start at 0 and 1200.
TEST_F(V58000Test, TheInstrumentSettingsDeclareTheirRowsInOrder) {
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    Motor("MonoGrating")["Names"].Remove(1);
    Par()["EnableAdditiveMode"].Remove(1);
    Par()["BaseGrating"].Remove(1);
    const std::vector<std::string> head = {
        "9 0 1 Enable Additive mode", "6 0 3 +350", "(", "5 0 0 Calibration type",
        "10 0 -1 Counter", "10 0 -1 Switch", ")", "6 0 2 +356", "(", "5 0 0 Min PMT step size",
        "8 0x8000000 4", ")", "9 0 -2 Manual hole"};
    const std::vector<std::string> counter = {"6 0 2 +374", "(", "5 0 0 Base grating",
                                              "8 0x8000000 4", ")"};
    const std::vector<std::string> table = {
        "5 0 0 Premono Gratings", "6 0 7 +384", "(",         "21 0 0 #",   "21 0 0 Name",
        "21 0 0 Value",           "21 0 0 Coeff", "21 0 0 Offset", "21 0 0 Shift", "21 0 0 Use",
        ")"};
    for (const int32_t type : {1, 0}) {
        SCOPED_TRACE(type);
        Par()["CalibrationType"] = type;
        const RowRecorder page =
            kestrola::acquisition_testing::BuildHook<RowRecorder>(*w.world, w.Ctx(), "InstrGratings", own);
        std::vector<std::string> expected = head;
        if (type == 0) expected.insert(expected.end(), counter.begin(), counter.end());
        expected.insert(expected.end(), table.begin(), table.end());
        EXPECT_EQ(page.Lines(own), expected);
        EXPECT_EQ(page.Find(VQW_KIND_RADIO, "Counter")->b, 0);
        EXPECT_EQ(page.Find(VQW_KIND_RADIO, "Switch")->b, 1);
        for (const char* bound : {"Enable Additive mode", "Manual hole"})
            EXPECT_EQ(page.Find(VQW_KIND_CHECK, bound)->method, nullptr) << bound;
    }
    EXPECT_TRUE(Par()["EnableAdditiveMode"].Exists());
    EXPECT_EQ(static_cast<int32_t>(Par()["EnableAdditiveMode"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Par()["BaseGrating"]), 1200);
}

}  // namespace

namespace {

// The fluorescence values follow the spectrometer mode and the stages that
// carry them; a display unit other than nm and 1/cm leaves the edited limits
// in their own unit, shown as such; a "Triple Additive" hidden on the lateral
// entrance stays hidden until the entrance is Micro or Macro again.
TEST_F(V58000Test, TheSetUpPanelHidesWhatTheModeAndEntranceDoNotAllow) {
    const int32_t own = static_cast<int32_t>(GetHash("VQV58000"));
    const struct {
        const char* what;
        int32_t mode;
        bool stagesAbsent;
        int32_t skip;
    } kCases[] = {{"a triple mode shows both", 0, false, 0},
                  {"single hides both", 2, false, 3},
                  {"a triple mode without the stages hides both", 1, true, 3}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Pos("Entrance") = 0;
        Pos("Spectrograph") = c.mode;
        Motor("Fluorescence")["Skip"] = c.mode <= 1 ? 2 : 0;
        Motor("PreMono")["Mode"] |= 1;
        for (const char* stage : {"com2nd3rdStage1", "com2nd3rdStage2"}) {
            if (c.stagesAbsent)
                Motor(stage)["Mode"] |= 1;
            else
                Motor(stage)["Mode"] &= ~1;
        }
        Build("SetupTree", own);
        EXPECT_EQ(static_cast<int32_t>(Motor("Fluorescence")["Skip"]), c.skip);
        EXPECT_EQ(static_cast<int32_t>(Motor("PreMono")["Mode"]) & 1, c.mode <= 1 ? 0 : 1);
    }

    const CVQVar info = w.Data()["Info"];
    int32_t ev = -1;
    for (int32_t i = 0; i < info["NameUnits"].GetSize(); ++i)
        if (std::string(info["NameUnits"][i].GetString().c_str()) == "eV") ev = i;
    ASSERT_GE(ev, 0);
    info["IndexUnit"] = ev;
    Par()["CCDSecurityLimitCurrentUnit"] = 20.0;
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const RowRecorder setup = BuildHook<RowRecorder>(*w.world, w.Ctx(), "SetupTree", own);
    EXPECT_EQ(setup.Lines(own)[4], "5 0 0 nm") << "the limits' own unit";
    EXPECT_DOUBLE_EQ(static_cast<double>(Par()["CCDSecurityLimitCurrentUnit"]), 20.0);
    EXPECT_STREQ(Par()["SecurityLimitUnit"].GetString().c_str(), "nm");

    Pos("Spectrograph") = 0;
    Par()["EnableAdditiveMode"] = 0;
    Pos("Entrance") = 2;
    Build("SetupTree", own);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectrograph")["Skip"]), 5);
    Par()["EnableAdditiveMode"] = 1;
    Build("SetupTree", own);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectrograph")["Skip"]), 5) << "still on the lateral entrance";
    Pos("Entrance") = 1;
    Build("SetupTree", own);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectrograph")["Skip"]), 0);
}

}  // namespace

namespace {

using kestrola::acquisition_testing::RowRecorder;

// The "Boards" frame of the motors page, from its frame line to the end.
std::vector<std::string> BoardsLines(PointDetectorWorld& w) {
    const int32_t key = static_cast<int32_t>(GetHash("VQV58000"));
    const RowRecorder page = kestrola::acquisition_testing::BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    std::vector<std::string> lines = page.Lines(key);
    auto frame = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.find(" Boards") != std::string::npos; });
    return {frame, lines.end()};
}

// The frame's rows: nine inverted port boxes on "SkipPort" (box n clears bit
// 9 - n), the passes edit and spinner, the log boxes with "Append log"
// usable only while the log is on, and the link's state: not searched yet,
// then a search that found nothing ("N").
TEST_F(V58000Test, TheBoardsFrameDeclaresThePortBoxesLogBoxesAndTheLinksState) {
    Device()["Log"].Remove(1);
    const std::vector<std::string> before = BoardsLines(w);
    const std::vector<std::string> expected = {
        "7 0x88400 1 Boards", "(", "18 0x80004 0 Plus", ")", "(", "6 0x40000001 100 +1341", "(",
        "5 0 0 Check COM", "9 0 -2 9", "9 0 -3 8", "9 0 -5 7", "9 0 -9 6", "9 0 -17 5", "9 0 -33 4",
        "9 0 -65 3", "9 0 -129 2", "9 0 -257 1", ")", "6 0x40000001 100 +1350", "(", "5 0 0 Init attempt",
        "6 0x40000000 100 +1353", "(", "8 0x8100000 4", "size 3", "15 0x100000 0", ")", "9 0 1 Log file",
        "9 0x100 2 Append log", ")", "6 0x40000001 100 +1357", "(", "5 0 0 Board X", "5 0 0 ?", ")", ")"};
    EXPECT_EQ(before, expected);
    for (const int32_t log : {1, 3}) {
        Device()["Log"] = log;
        const std::vector<std::string> lines = BoardsLines(w);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "9 0 2 Append log"), lines.end()) << log;
    }
    Device()["Log"] = 0;
    board.goSilent();
    Pos("Video") = 0;
    w.Config()["Common"]["MotorState"]["Video"]["VQV58000"] = 1;
    EXPECT_LT(Move("Video", 1.0), 0);
    const std::vector<std::string> after = BoardsLines(w);
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(after.end() - 4, after.end()),
              (std::vector<std::string>{"5 0 0 Board 0 :", "5 0 0 N", ")", ")"}))
        << "searched, no port held";
}

// A search that found the board names the port it answered on, index 6 of
// the port table.
TEST_F(V58000Test, TheBoardsFrameNamesThePortTheBoardAnsweredOn) {
    Pos("Video") = 0;
    w.Config()["Common"]["MotorState"]["Video"]["VQV58000"] = 1;
    ASSERT_EQ(Move("Video", 1.0), 0) << ::testing::PrintToString(w.Errors());
    const std::vector<std::string> after = BoardsLines(w);
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(after.end() - 4, after.end()),
              (std::vector<std::string>{"5 0 0 Board 0 :", "5 0 0 COM3", ")", ")"}));
}

}  // namespace

namespace {

// The first edit of a page bound to `operation`.
const CommandRecorder::Widget* OperEdit(const CommandRecorder& page, int32_t operation) {
    for (const CommandRecorder::Widget& widget : page.widgets)
        if (widget.kind == VQW_KIND_EDIT && widget.method && widget.p1 == operation) return &widget;
    return nullptr;
}

// A row edit of the gratings table copies the premonochromator row at the
// mono grating's place among the shown gratings, not at its table index:
// with the first grating hidden, the second one takes row 0.
TEST_F(V58000Test, TheRowCopyTakesThePremonochromatorRowAtTheGratingsPlaceAmongTheShownOnes) {
    Motor("MonoGrating")["Skip"] = 1;
    Pos("MonoGrating") = 1;
    for (int32_t row = 0; row < 2; ++row) {
        Par()["PremonoCoeff"][row] = 2.5 + row;
        Par()["PremonoOffset"][row] = 40.0 + row;
        Par()["PremonoShift"][row] = 6.0 + row;
    }
    const CommandRecorder page = Build("InstrGratings", static_cast<int32_t>(GetHash("VQV58000")));
    ASSERT_EQ(Press(OperEdit(page, 5)), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("PreMono")["Af"]), 2.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("PreMono")["Bf"]), 40.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("PreMono")["Df"]), 6.0);
}

// The limit's edit runs the shutter check: the laser shutter opens where the
// spectrograph stands safely away from the laser line and closes where not.
TEST_F(V58000SafetyTest, TheShutterCheckOpensTheLaserShutterOnlyWhereTheSpectrographIsSafe) {
    const struct {
        int32_t steps;
        int32_t shutter;
    } cases[] = {{600000, 0x04}, {535000, 0}, {600000, 0x04}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        Place("Spectro", kSpectro, c.steps);
        board.SetOutputByte(c.shutter ^ 0x04);  // the other state, on the board and in the tree
        Pos("LaserShutter") = c.shutter ? 0 : 1;
        const CommandRecorder page = Build("SetupTree", static_cast<int32_t>(GetHash("VQV58000")));
        ASSERT_EQ(Press(OperEdit(page, 10)), 0);
        EXPECT_EQ(board.OutputByte() & 0x04, c.shutter);
    }
    EXPECT_EQ(Proposed(), 0.0) << "the check proposes nothing";
}

}  // namespace

namespace {

// A spectrograph whose position is not established gets a reference run as
// its pre-step; linked, the premonochromator runs to its reference with it,
// then both go to the same wavelength.
TEST_F(V58000Test, ALinkedSpectrographWithoutPositionRunsBothMotorsToTheirReferenceFirst) {
    Place("Spectro", kSpectro, 620000);
    Place("PreMono", kPremono, 620000);
    w.Config()["Common"]["MotorState"]["Spectro"]["VQV58000"] = 0;
    Pos("Spectrograph") = 1;
    Par()["LinkSpectroMono"] = 1;
    ASSERT_EQ(Move("Spectro", 600.0), 0) << ::testing::PrintToString(w.Errors());
    const auto spectro = Moves(kSpectro);
    const auto premono = Moves(kPremono);
    ASSERT_FALSE(spectro.empty());
    ASSERT_FALSE(premono.empty());
    EXPECT_EQ(spectro.front().first, 0) << "towards the reference";
    EXPECT_EQ(premono.front().first, 0) << "towards the reference";
    EXPECT_GT(spectro.front().second, 620000);
    EXPECT_GT(premono.front().second, 620000);
    EXPECT_EQ(board.Position(kSpectro), 600000);
    EXPECT_EQ(board.Position(kPremono), 600000);
    EXPECT_FALSE(Par()["tmpSpectroBack"].Exists());
}

// The motors the hook only hands on: the hole asks the user, the mono
// grating brings the premonochromator's calibration of its index.
TEST_F(V58000Test, TheHoleIsMovedByHandAndTheMonoGratingBringsItsPremonochromatorCalibration) {
    const auto key = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    const auto hook = [&](const char* motor, int32_t target) {
        return w.world->Root().Host().CallHooks("Motor", key("VQV58000"), 0, w.Ctx(), 0, key(motor), target);
    };
    const size_t frames = board.Frames().size();
    EXPECT_EQ(hook("Hole", 7), 0);
    bool asked = false;
    for (const std::string& m : w.Messages()) asked |= m.find("Move manual hole to: 7") != std::string::npos;
    EXPECT_TRUE(asked) << ::testing::PrintToString(w.Messages());
    EXPECT_EQ(board.Frames().size(), frames) << "the hole is not on the board";

    Par()["PremonoCoeff"][1] = 0.002;
    Par()["PremonoOffset"][1] = 3.0;
    Par()["PremonoShift"][1] = -4.0;
    Par()["PremonoCoeff"][0] = 9.0;
    hook("MonoGrating", 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("PreMono")["Af"]), 0.002);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("PreMono")["Bf"]), 3.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("PreMono")["Df"]), -4.0);

    // The shutters themselves leave the filter shutter alone; any other
    // motor closes it after its move.
    const auto filterShutterSets = [&] {
        std::vector<std::string> out;
        for (const std::string& f : board.FramesWith(0x84))
            if (f.size() >= 3 && f[2] == '\x06') out.push_back(f.substr(2));
        return out;
    };
    for (const char* shutter : {"LaserShutter", "FilterShutter"}) {
        SCOPED_TRACE(shutter);
        const size_t sets = filterShutterSets().size();
        EXPECT_EQ(Move(shutter, 1.0), 0);
        const auto after = filterShutterSets();
        EXPECT_EQ(after.size(), sets + (std::string(shutter) == "FilterShutter" ? 1 : 0));
        if (after.size() > sets) {
            EXPECT_EQ(after.back(), std::string("\x06\x01", 2));
        }
    }
    Place("FirstSlit", kFirstSlit, 100);
    EXPECT_EQ(Move("FirstSlit", 120.0), 0);
    ASSERT_FALSE(filterShutterSets().empty());
    EXPECT_EQ(filterShutterSets().back(), std::string("\x06\x00", 2));

    // A call without a motor does nothing at all.
    const size_t before = board.Frames().size();
    EXPECT_EQ(w.world->Root().Host().CallHooks("Motor", key("VQV58000"), 0, w.Ctx(), 0, 0, 5), 0);
    EXPECT_EQ(board.Frames().size(), before);
}

}  // namespace
