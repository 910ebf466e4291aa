// VQVessarTricen staged in the assembled program, board 0's persona on
// "COM4" and board 1's on "COM3" (the search goes from COM9 down, so each
// board finds its own), the test clock installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "modules/acquisition/shared/sorvex/tests/sorvex_driver_test.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/simulated_objectives.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"

namespace {

constexpr int32_t kSpectro = 1, kHole = 4, kSlit = 5;

// The keys of a node from its tree's root, each component as the tree
// resolves it (a position becomes the key of the node standing there): two
// paths name the same node when their trees and these keys are equal. A
// node's own key alone is matched by any node of that key under any parent.
std::pair<const IVQTree*, std::vector<int32_t>> NodePath(const CVQVar& node) {
    std::vector<int32_t> keys;
    CVQVar prefix(node.m_pTree);
    for (int32_t i = 0; i < node.m_nCount; ++i) {
        prefix = prefix[node.m_aKeys[i]];
        keys.push_back(prefix.GetID());
    }
    return {node.m_pTree, keys};
}

class TricenTest : public kestrola::acquisition_testing::SorvexDriverTest {
protected:
    TricenTest()
        : SorvexDriverTest("tricen", "VQVessarTricen",
                           {"Spectro", "Laser", "LaserShutter", "Video"}) {}
    std::vector<int32_t> LastMove(int32_t addr) { return SorvexDriverTest::LastMove(board0, addr); }
    // The three fibre motors on addresses 1 to 3 and the entrance selector
    // that drives them.
    void RecordPathSelectors() {
        for (const auto& [motor, addr] : {std::pair{"Fiber", 1}, {"TrFiber", 2}, {"InjFiber", 3}}) {
            Motor(motor)["Mode"] = 0xcb0;
            Motor(motor)["Type"] = 2;
            Motor(motor)["Addr"] = addr;
        }
        Motor("Entrance")["Mode"] = 0x424;
        Motor("Entrance")["Type"] = -1;
    }
    // The polariser "Pol2" on address 9 and its module selector "PolSel2",
    // whose entries are a half-wave module and none.
    void RecordPolarisationModule() {
        const CVQVar sel = Motor("PolSel2");
        sel["Mode"] = 0x430;
        sel["Type"] = -1;
        sel["Names"][0] = "Half wave";
        sel["Names"][1] = "No";
        const CVQVar pol = Motor("Pol2");
        pol["Mode"] = 0x422;
        pol["Type"] = 1;
        pol["Addr"] = 9;
    }
    // The detector modules' records, the detector selector's position naming
    // "VQCurrent" under its first entry "VQOther".
    CVQVar DetectorRecords() {
        const CVQVar cfg = w.Config();
        CVQVar selector = cfg["Hardware"]["Selectors"]["Detector"];
        if (selector.Get(-1) == -1) selector = static_cast<int32_t>(GetHash("DetectorChoice"));
        const CVQVar positions = cfg["Common"]["MotorPos"][static_cast<int32_t>(selector)];
        while (positions.GetSize() > 0) positions[0].Remove(1);
        positions["VQOther"] = static_cast<int32_t>(GetHash("VQCurrent"));
        return cfg["Hardware"]["Motors"]["Detector"];
    }
};

TEST_F(TricenTest, TheStartWritesTheMotorRecords) {
    EXPECT_EQ(static_cast<int32_t>(Motor("Grating")["Mode"]), 0x24470);
    EXPECT_EQ(static_cast<int32_t>(Motor("VideoAFM")["Mode"]), static_cast<int32_t>(0x80000cb1u));
    EXPECT_EQ(static_cast<int32_t>(Motor("LaserShutter")["Type"]), 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Spectro")["Speed"]), 15000.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Slit")["Af"]), 0.06125);
    EXPECT_STREQ(Motor("Filter")["Name"].GetString().c_str(), "ND Filter");
}

// A start over a stored configuration: the user's bits 0 and 16 of "Mode"
// and stored values kept, identity and forced bits rewritten, the shutter
// and edge types forced to 2, and the older ULF records of this module
// removed while another module's stay.
TEST(TricenStart, AStoredConfigurationKeepsTheUsersValuesAndLosesTheUlfRecords) {
    kestrola::acquisition_testing::PointDetectorWorld w("tricen-stored");
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    auto own = [&](const char* motor) { return motors[motor]["VQVessarTricen"]; };
    own("Grating")["Mode"] = static_cast<int32_t>(0xFFFFFFFFu);
    own("Grating")["Addr"] = 9.0;
    own("Filter")["Name"] = "renamed by the user";
    own("Filter")["Values"][1] = 40.0;
    own("LaserShutter")["Type"] = 1.0;
    own("Microscope")["Mode"] = 0;
    for (const char* ulf : {"ULF", "ULF41", "ULF42"}) {
        own(ulf)["Mode"] = 1;
        motors[ulf]["VQOther"]["Mode"] = 1;
    }
    w.Load("VQVessarTricen");
    EXPECT_EQ(static_cast<int32_t>(own("Grating")["Mode"]), 0x34471);
    EXPECT_EQ(static_cast<int32_t>(own("Grating")["Addr"]), 9);
    EXPECT_STREQ(own("Filter")["Name"].GetString().c_str(), "ND Filter");
    EXPECT_DOUBLE_EQ(static_cast<double>(own("Filter")["Values"][1]), 40.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(own("Filter")["Values"][2]), 25.0) << "missing entries made";
    EXPECT_EQ(static_cast<int32_t>(own("LaserShutter")["Type"]), 2);
    EXPECT_EQ(static_cast<int32_t>(own("Microscope")["Mode"]), 0x430) << "the user's bit 0 cleared stays clear";
    for (const char* ulf : {"ULF", "ULF41", "ULF42"}) {
        SCOPED_TRACE(ulf);
        EXPECT_FALSE(own(ulf).Exists());
        EXPECT_TRUE(motors[ulf]["VQOther"].Exists());
    }
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"]["Diode"]),
              static_cast<int32_t>(GetHash("Instrument")));
}

// A first start on an empty configuration: a record of this module under
// exactly the table's motors, each with its selector entry, its name, its
// new-record "Mode", a real "Type" (the shutter and edge an integer) and an
// "Addr" for every motor a board drives.
TEST(TricenStart, AFirstStartOnAnEmptyConfigurationWritesTheTablesRecordsOnly) {
    struct Row {
        const char* id;
        const char* name;
        uint32_t mode;
        bool addressed;
    };
    const Row rows[] = {
        {"Microscope", "Microscope", 0x431, true},
        {"Grating", "Grating", 0x24470, true},
        {"Filter", "ND Filter", 0x900422, true},
        {"Measurement", "Measurement", 0xa0425, false},
        {"Laser", "Laser", 0x200a1424, false},
        {"Spectro", "Spectro", 0x804c22, true},
        {"Slit", "Slit", 0x808422, true},
        {"Hole", "Hole", 0x808422, true},
        {"Video", "Video", 0x80000cb0, true},
        {"VideoAFM", "VideoAFM", 0x80000cb1, true},
        {"LaserShutter", "Laser", 0x100ca0, true},
        {"Edge", "Edge 2Pos", 0xcb1, true},
        {"Diode", "Diode", 0xcb0, true},
        {"VisUV", "Range", 0x431, true},
        {"Laser2", "LaserInt/Ext Motor", 0xcb1, true},
        {"Laser3", "BenchMotor Laser2", 0xcb1, true},
        {"Laser4", "BenchMotor Laser3", 0xcb1, true},
        {"Laser5", "BenchMotor Laser4", 0xcb1, true},
        {"Laser6", "BenchMotor Laser5", 0xcb1, true},
    };
    kestrola::acquisition_testing::PointDetectorWorld w("tricen-empty");
    w.Load("VQVessarTricen");
    const CVQVar hardware = w.Config()["Hardware"];
    const CVQVar motors = hardware["Motors"];

    std::vector<int32_t> owned, expected;
    for (int32_t i = 0; i < motors.GetSize(); ++i)
        if (motors[i]["VQVessarTricen"].Exists()) owned.push_back(motors[i].GetID());
    for (const Row& row : rows) expected.push_back(static_cast<int32_t>(GetHash(row.id)));
    std::sort(owned.begin(), owned.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(owned, expected);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const CVQVar record = motors[row.id]["VQVessarTricen"];
        EXPECT_EQ(static_cast<int32_t>(hardware["Selectors"][row.id]),
                  static_cast<int32_t>(GetHash("Instrument")));
        EXPECT_STREQ(record["ID"].GetString().c_str(), row.id);
        EXPECT_STREQ(record["Name"].GetString().c_str(), row.name);
        EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(record["Mode"])), row.mode);
        const bool forced = std::string(row.id) == "LaserShutter" || std::string(row.id) == "Edge";
        EXPECT_EQ(record["Type"].GetKind() & VQ_KIND_MASK, forced ? VQ_INT : VQ_DOUBLE);
        EXPECT_EQ(record["Addr"].Exists() != 0, row.addressed);
    }
    const CVQVar filter = motors["Filter"]["VQVessarTricen"];
    EXPECT_EQ(filter["Steps"].GetSize(), 7);
    EXPECT_EQ(filter["Steps"][6].GetKind() & VQ_KIND_MASK, VQ_INT);
    EXPECT_EQ(static_cast<int32_t>(filter["Steps"][6]), 134);
    EXPECT_DOUBLE_EQ(static_cast<double>(filter["Values"][6]), 0.01);
    EXPECT_STREQ(filter["Names"][6].GetString().c_str(), "0.01%");
    EXPECT_DOUBLE_EQ(static_cast<double>(motors["VideoAFM"]["VQVessarTricen"]["Card"]), 1.0);
}

TEST_F(TricenTest, TheSpectrometersSpeedFollowsTheLengthOfItsMove) {
    // The length's speed, at least 1000, at most the configured one (even
    // when that is below 1000).
    struct Case {
        int32_t to, configured, speed, accel;
    } cases[] = {{500, 15000, 1000, 0},       {5000, 15000, 12000, 1333},
                 {20000, 15000, 15000, 6333}, {40000, 15000, 15000, 10000},
                 {5000, 800, 800, 1333},      {1200, 800, 800, 66}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        SCOPED_TRACE(c.configured);
        Motor("Spectro")["Speed"] = c.configured;
        board0.SetMotor(kSpectro, 1, 0);
        Pos("Spectro") = 0;
        ASSERT_EQ(Hook("Spectro", c.to), 0);
        EXPECT_EQ(LastMove(kSpectro), (std::vector<int32_t>{c.to, c.speed, c.accel}));
        EXPECT_EQ(board0.Position(kSpectro), c.to);
    }
}

TEST_F(TricenTest, TheGratingMovesOnlyWhenItsSideChanges) {
    ASSERT_EQ(Hook("Grating", 3), 0);
    const size_t sets = board0.Count(0x84);
    EXPECT_EQ(board0.Output(8), 2);
    ASSERT_EQ(Hook("Grating", 3), 0);
    EXPECT_EQ(board0.Count(0x84), sets) << "the second request moves nothing";
    ASSERT_EQ(Hook("Grating", 9), 0);
    EXPECT_EQ(board0.Output(8), 0);
    EXPECT_GE(w.clock.elapsed(), std::chrono::milliseconds(9000)) << "the grating's settle time";
}

// The fans' set points go with a move of a card 0 motor while a fan
// regulates and only when they changed; a repeated video target settles at
// once.
TEST_F(TricenTest, TheSetPointsGoOutOnlyWhenAFanRegulatesAndTheyChanged) {
    Device()["TempMode"] = 0;
    Device()["Temperature"][0] = 21;
    Device()["Temperature"][1] = 23;
    ASSERT_EQ(Hook("Slit", 250), 0);
    EXPECT_EQ(board0.Count(0x8C), 0u) << "no fan regulates";
    Device()["TempMode"] = 1;
    ASSERT_EQ(Hook("Slit", 260), 0);
    ASSERT_EQ(board0.Count(0x8C), 1u);
    EXPECT_EQ(board0.SetPoints(), (std::vector<uint8_t>{21, 23}));
    ASSERT_EQ(Hook("Slit", 270), 0);
    EXPECT_EQ(board0.Count(0x8C), 1u) << "unchanged";
    Device()["Temperature"][1] = 24;
    ASSERT_EQ(Hook("Slit", 280), 0);
    EXPECT_EQ(board0.Count(0x8C), 2u);
    EXPECT_EQ(board0.SetPoints(), (std::vector<uint8_t>{21, 24}));

    ASSERT_EQ(Hook("Video", 1), 0);
    const auto before = w.clock.elapsed();
    ASSERT_EQ(Hook("Video", 1), 0);
    EXPECT_LT(w.clock.elapsed() - before, std::chrono::milliseconds(2000)) << "no settle delay";
}

TEST_F(TricenTest, AnAbsentSecondBoardIsWokenByAPulseOfTheFirstsOutputs) {
    board1.SleepUntilPulse(board0, 0x06);
    Motor("LaserShutter")["Card"] = 1;
    Motor("VideoAFM")["Mode"] &= ~1;
    ASSERT_EQ(Hook("VideoAFM", 1), 0);
    std::vector<int> writes;
    for (const std::string& f : board0.FramesWith(0x88)) writes.push_back(static_cast<uint8_t>(f[2]));
    EXPECT_EQ(writes, (std::vector<int>{0x06, 0x00})) << "bits 1 and 2 pulsed";
    EXPECT_TRUE(board1.Awake());
    EXPECT_EQ(board1.Output(8), 2) << "the move reached board 1 after its new search";
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Locals"]["VQVessarTricen"]["PrevPort"][1]), 6) << "COM3";
}

TEST_F(TricenTest, AfterAPowerCycleEachStepperIsReferencedAndTheWarningComesOnce) {
    board0.SetMotor(kSlit, 1, 300);
    board0.SetMotor(kHole, 1, 200);
    board0.PowerCycle();
    ASSERT_EQ(Hook("Slit", 250), 0);
    ASSERT_EQ(Hook("Hole", 150), 0);
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 1);
    EXPECT_EQ(board0.Count(0x92), 2u) << "each reference run ends with the counter reset";
    EXPECT_EQ(board0.Position(kSlit), 250);
    EXPECT_EQ(board0.Position(kHole), 150);
}

// The spectrometer's reference run, asked for or after a restart of the
// electronics, is followed by a move to 5000 and a second reference run,
// both at speed 1000 without acceleration; after a restart the first run
// and the requested move that follows take the configured speed.
TEST_F(TricenTest, TheSpectrometersReferenceRunIsFollowedByASlowSecondOne) {
    using Moves = std::vector<std::vector<int32_t>>;  // direction, steps, speed, accel
    const struct {
        bool restart;
        int32_t target;
        Moves moves;
    } cases[] = {
        {false, -5, {{0, 1000000, 1000, 0}, {1, 5000, 1000, 0}, {0, 1000000, 1000, 0}}},
        // The length's speed would be 12000: the configured 15000 is kept for the whole call.
        {true, 5000,
         {{0, 1000000, 15000, 1333}, {1, 5000, 1000, 0}, {0, 1000000, 1000, 0}, {1, 5000, 15000, 1333}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        board0.SetMotor(kSpectro, 1, 0);
        Pos("Spectro") = 0;
        if (c.restart) board0.PowerCycle();
        const size_t before = board0.FramesWith(0x90).size();
        ASSERT_EQ(Hook("Spectro", c.target), 0);
        Moves moves;
        const std::vector<std::string> frames = board0.FramesWith(0x90);
        for (size_t i = before; i < frames.size(); ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(frames[i].data());
            const int32_t steps = b[4] | (b[5] << 8) | (b[6] << 16);
            if (b[2] == kSpectro && steps != 0)
                moves.push_back({b[3], steps, b[8] | (b[9] << 8), b[10] | (b[11] << 8)});
        }
        EXPECT_EQ(moves, c.moves);
        EXPECT_EQ(board0.Position(kSpectro), std::max(c.target, 0));
    }
}

TEST_F(TricenTest, AStuckSlitIsReportedOnceAndItsWaitEndsAtTenTimesTheLimit) {
    board0.SetMotor(kSlit, 1, 300);
    ASSERT_EQ(Hook("Slit", 300), 0);  // connected, at its place
    board0.SetStuck(kSlit, true);
    const auto before = w.clock.elapsed();
    Hook("Slit", 400);
    EXPECT_EQ(CountErrors("Electronics timeout"), 1);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(w.clock.elapsed() - before).count();
    EXPECT_GE(waited, 610);
    EXPECT_LT(waited, 630);
}

// A motor whose positions are not published while it moves (bit 0x800000 of
// its "Mode" clear) ends at its target, whatever the board reported; one
// that publishes them keeps the board's.
TEST_F(TricenTest, AMotorThatPublishesNoPositionsEndsAtItsTarget) {
    for (const bool publishes : {false, true}) {
        SCOPED_TRACE(publishes);
        const int32_t mode = Motor("Slit")["Mode"];
        Motor("Slit")["Mode"] = publishes ? (mode | 0x800000) : (mode & ~0x800000);
        board0.SetStuck(kSlit, false);
        board0.SetMotor(kSlit, 1, 300);
        ASSERT_EQ(Hook("Slit", 300), 0);
        board0.SetStuck(kSlit, true);
        Hook("Slit", 400);
        EXPECT_EQ(board0.Position(kSlit), 300);
        EXPECT_EQ(static_cast<int32_t>(Pos("Slit")), publishes ? 300 : 400);
    }
}

TEST_F(TricenTest, AMuteBoardFailsTheMoveWithTheMotorsName) {
    board0.goSilent();
    board1.goSilent();
    EXPECT_LT(Hook("Slit", 250), 0);
    EXPECT_EQ(CountErrors("Connection with electronics failed"), 1);
    bool named = false;
    for (const std::string& e : w.Errors()) named = named || e.find("Slit") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_FALSE(Pos("Slit").Exists());
}

TEST_F(TricenTest, TheDiodeReadsDiodeTwoWhileThePrincipalMicroscopeIsDriven) {
    board0.SetDiode(1, 111);
    board0.SetDiode(2, 222);
    int32_t value = 0;
    CVQParList read("Value", CVQPar(static_cast<void*>(&value)));
    ASSERT_EQ(w.Call("VQVessarTricen", "GetDiode", &read), 0);
    EXPECT_EQ(value, 111) << "the microscope record is not driven (bit 0)";
    Motor("Microscope")["Mode"] &= ~1;
    Pos("Microscope") = 0;
    value = 0;
    CVQParList again("Value", CVQPar(static_cast<void*>(&value)));
    ASSERT_EQ(w.Call("VQVessarTricen", "GetDiode", &again), 0);
    EXPECT_EQ(value, 222);
}

TEST_F(TricenTest, ADiodeReadWithoutAValueEntryAnswersInTheClosingEntry) {
    board0.SetDiode(1, 111);
    CVQParList read("Other", CVQPar(int32_t{5}));
    ASSERT_EQ(w.Call("VQVessarTricen", "GetDiode", &read), 0);
    EXPECT_EQ(read.m_pData[read.m_nCount - 1].m_nValue, 111);
    EXPECT_EQ(read.m_pData[0].m_nValue, 5);
}

// A diode read before any move searches with the link settings of the
// configuration: with every port left out no board is tried and the value
// stays 0.
TEST_F(TricenTest, ADiodeReadBeforeAnyMoveSearchesOnlyThePortsTheSettingsAllow) {
    board0.SetDiode(1, 111);
    Device()["SkipPort"] = 0x1FF;
    int32_t value = 0;
    CVQParList read("Value", CVQPar(static_cast<void*>(&value)));
    ASSERT_EQ(w.Call("VQVessarTricen", "GetDiode", &read), 0);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(board0.Frames().empty()) << "the board's port was left out";
    EXPECT_TRUE(board1.Frames().empty());
}

TEST_F(TricenTest, CommandsOtherThanTheDiodeReadAreNotImplemented) {
    CVQParList none;
    for (const char* command : {"Close", "PreClose", "Start"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(w.Call("VQVessarTricen", command, &none), E_NOTIMPL);
    }
}

}  // namespace

namespace {

TEST_F(TricenTest, PathSelectorsMoveTheirMotorsByTheirTables) {
    RecordPathSelectors();
    ASSERT_EQ(Hook("Entrance", 0), 0);
    EXPECT_EQ(board0.Output(1), 0);
    EXPECT_EQ(board0.Output(3), 2);
    EXPECT_EQ(board0.Count(0x84), 2u) << "TrFiber left alone";
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Params"]["VQAcquisition"]["AcqExt"]) & 0x800, 0);
    ASSERT_EQ(Hook("Entrance", 5), 0);  // acts as 2
    EXPECT_EQ(board0.Output(1), 2);
    EXPECT_EQ(board0.Output(2), 2);
    EXPECT_EQ(board0.Output(3), 2);
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Params"]["VQAcquisition"]["AcqExt"]) & 0x800, 0)
        << "only the entrance 2 itself is flagged";
    ASSERT_EQ(Hook("Entrance", 2), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Params"]["VQAcquisition"]["AcqExt"]) & 0x800, 0x800);
}

TEST_F(TricenTest, TheLaserSetsTheBenchMotorsItsBitsAsk) {
    for (const char* bench : {"Laser2", "Laser3", "Laser4", "Laser5", "Laser6"}) Motor(bench)["Mode"] &= ~1;
    Device()["UseBench"] = 0x2bde9ce1;
    Device()["MoveBench"] = 0x3989ca0;
    ASSERT_EQ(Hook("Laser", 1), 0);
    std::vector<std::pair<int, int>> sets;  // address, on
    for (const std::string& f : board0.FramesWith(0x84)) sets.emplace_back(f[2], f[3]);
    EXPECT_EQ(sets, (std::vector<std::pair<int, int>>{{5, 1}, {6, 0}, {7, 1}}))
        << "Laser2 on, Laser3 off, Laser4 on; Laser5 and Laser6 untouched";
}

// A stored location far up the integer range picks its bits modulo 32 as
// any other: 0x40000000 * 5 + n - 2 leaves bits 0 to 4, of which only bit 0
// is used, with its position 0.
TEST_F(TricenTest, ALaserLocationFarUpTheRangePicksItsBenchBitsModulo32) {
    for (const char* bench : {"Laser2", "Laser3", "Laser4", "Laser5", "Laser6"}) Motor(bench)["Mode"] &= ~1;
    Device()["UseBench"] = 0x2bde9ce1;
    Device()["MoveBench"] = 0x3989ca0;
    Motor("Laser")["Location"][1] = 0x40000000;
    ASSERT_EQ(Hook("Laser", 1), 0);
    std::vector<std::pair<int, int>> sets;  // address, on
    for (const std::string& f : board0.FramesWith(0x84)) sets.emplace_back(f[2], f[3]);
    EXPECT_EQ(sets, (std::vector<std::pair<int, int>>{{5, 0}})) << "Laser2 off, the others untouched";
}

// A filter move closes an open laser shutter first and opens it again once
// the filter's last step is done; a closed shutter is left alone.
TEST_F(TricenTest, AFilterMoveClosesAnOpenLaserShutterAndReopensItAfterwards) {
    for (int32_t open : {1, 0}) {
        SCOPED_TRACE(open);
        Pos("LaserShutter") = open;
        board0.SetOutput(6, open ? 2 : 0);
        const size_t before = board0.FramesWith(0x84).size();
        // Through the motor service, which marks the move's last step.
        ASSERT_EQ(w.Root().MoveStage("Filter", open ? 10.0 : 25.0, w.Ctx(), VQMS_AT_ONCE, nullptr,
                                     0, 0, 0),
                  0);
        std::vector<std::pair<int, int>> sets;  // address, on
        const auto frames = board0.FramesWith(0x84);
        for (size_t i = before; i < frames.size(); ++i) sets.emplace_back(frames[i][2], frames[i][3]);
        if (open)
            EXPECT_EQ(sets, (std::vector<std::pair<int, int>>{{6, 0}, {6, 1}}));
        else
            EXPECT_TRUE(sets.empty());
        EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutter")), open);
        EXPECT_EQ(board0.Output(6), open ? 2 : 0);
    }
}

// A polarisation module put in sets its linked polariser's calibration from
// the module's entry, keeps the polariser's value inside the new limits and
// sends it there (a reference first); the last entry (no module) leaves the
// polariser's calibration alone.
TEST_F(TricenTest, APolarisationModuleCalibratesItsLinkedPolariser) {
    RecordPolarisationModule();
    Motor("PolSel2")["LinkTo"] = static_cast<int32_t>(GetHash("Pol2"));
    const CVQVar pol = Motor("Pol2");
    pol["Chooser"]["Af"][0] = 0.5;
    pol["Chooser"]["Bf"][0] = -10.0;
    pol["Chooser"]["Minz"][0] = 0.0;
    pol["Chooser"]["Maxz"][0] = 90.0;
    Pos("PolSel2") = 1;
    w.prompt.SetFixedAnswer(IDOK);
    ASSERT_EQ(Hook("PolSel2", 0), 0);
    EXPECT_EQ(w.Messages().back(), "Manual operation|Please setup <Half wave> module.");
    EXPECT_DOUBLE_EQ(static_cast<double>(pol["Af"]), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(pol["Bf"]), 20.0) << "steps = value / A + B";
    EXPECT_DOUBLE_EQ(static_cast<double>(pol["Maxz"]), 90.0);
    EXPECT_EQ(static_cast<int32_t>(Pos("PolSel2")), 0);
    const int32_t steps = Pos("Pol2");
    EXPECT_EQ(steps, static_cast<int32_t>(std::lround(
                         std::clamp(w.Root().MoveMotor("Pol2", w.Ctx(), 0x1000, nullptr, nullptr),
                                    0.0, 90.0) / 0.5 + 20.0)));
    // Back to no module: the prompt asks to take it out; the calibration stays.
    pol["Chooser"]["Af"][1] = 3.0;
    ASSERT_EQ(Hook("PolSel2", 1), 0);
    EXPECT_EQ(w.Messages().back(), "Manual operation|Please remove raman polarization module.");
    EXPECT_DOUBLE_EQ(static_cast<double>(pol["Af"]), 0.5);
}

// A polariser behind a selector that stands on its last entry (no module
// fitted) only records the position asked for; with a module it moves.
TEST_F(TricenTest, APolariserWithoutItsModuleOnlyRecordsItsPosition) {
    RecordPolarisationModule();
    const CVQVar pol = Motor("Pol2");
    pol["LinkFrom"] = static_cast<int32_t>(GetHash("PolSel2"));
    const struct {
        int32_t selector, target;
        bool moved;
    } cases[] = {{1, 500, false}, {0, 300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        Pos("PolSel2") = c.selector;
        const size_t frames = board0.FramesWith(0x90).size();
        ASSERT_EQ(Hook("Pol2", c.target), 0);
        EXPECT_EQ(static_cast<int32_t>(Pos("Pol2")), c.target);
        EXPECT_EQ(board0.FramesWith(0x90).size() > frames, c.moved);
        EXPECT_EQ(static_cast<int32_t>(Pos("PolSel2")), c.selector) << "the selector stays";
    }
}

// Each microscope keeps its own objective: leaving one remembers the
// objective's entry for it and puts back the one the other had; moving to
// the microscope already chosen leaves the objective alone.
TEST_F(TricenTest, EachMicroscopeKeepsItsOwnObjective) {
    const CVQVar objective = kestrola::acquisition_testing::SetUpSimulatedObjectives(w.Config());
    Motor("Microscope")["Mode"] = 0x430;
    Pos("Microscope") = 0;
    objective = 2;
    ASSERT_EQ(Hook("Microscope", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(objective), 0) << "nothing remembered for the AFM yet";
    const CVQVar remembered = w.Par()["Params"]["VQVessarTricen"]["Objective"];
    EXPECT_EQ(static_cast<int32_t>(remembered[0]), 2);
    Pos("Microscope") = 1;
    objective = 1;
    ASSERT_EQ(Hook("Microscope", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(objective), 1) << "the same microscope: left alone";
    ASSERT_EQ(Hook("Microscope", 0), 0);
    EXPECT_EQ(static_cast<int32_t>(objective), 2);
    EXPECT_EQ(static_cast<int32_t>(remembered[1]), 1);
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Params"]["VQAcquisition"]["Setup"]["Objective"]), 2);
}

// The principal microscope takes camera entry 1, any other entry camera 0,
// and the camera is set again (and shown) even when the microscope stays.
TEST_F(TricenTest, EveryMicroscopeMoveSetsItsCameraAgain) {
    kestrola::acquisition_testing::SetUpSimulatedObjectives(w.Config());
    Motor("Microscope")["Mode"] = 0x430;
    w.SetLinear("Camera", 1.0, 0.0);
    const CVQVar shown = w.Par()["Params"]["VQAcquisition"]["Video"]["Camera"];
    const struct {
        int32_t from, to, camera;
    } cases[] = {{0, 1, 0}, {1, 1, 0}, {1, 0, 1}, {0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        Pos("Microscope") = c.from;
        w.SetLinear("Camera", 1.0, 1.0 - c.camera);  // the other camera
        shown = -1;
        ASSERT_EQ(Hook("Microscope", c.to), 0);
        EXPECT_EQ(static_cast<int32_t>(w.Position("Camera")), c.camera);
        EXPECT_EQ(static_cast<int32_t>(shown), c.camera);
    }
}

// The diode selector runs the current detector module with "Mode" 1 for
// entry 0 and 0 for any other.
TEST_F(TricenTest, TheDiodeSelectorSwitchesTheDetectorsRunMode) {
    Motor("Diode")["Mode"] &= ~1;
    w.SetDetectors({"VQAcquisition"}, 0);  // the stand-in notes its "Run" calls
    const CVQVar calls = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    calls.Remove(1);
    for (const int32_t v : {0, 1, 0}) ASSERT_EQ(Hook("Diode", v), 0);
    EXPECT_EQ(w.Texts(calls), (std::vector<std::string>{"Run 1", "Run 0", "Run 1"}));
}

// The principal microscope selects the XY stage "VQPI" and the Z stage
// "VQPifoc", the AFM "VQMarz" for both, and the shown setup follows.
TEST_F(TricenTest, EachMicroscopeSelectsItsStageModules) {
    kestrola::acquisition_testing::SetUpSimulatedObjectives(w.Config());
    Motor("Microscope")["Mode"] = 0x430;
    const struct {
        const char* selector;
        const char* modules[3];
    } stages[] = {{"StageXY", {"VQOther", "VQPI", "VQMarz"}}, {"StageZ", {"VQPifoc", "VQOther", "VQMarz"}}};
    for (const auto& stage : stages) {
        const CVQVar record = w.Config()["Hardware"]["Motors"][stage.selector]["VQSim"];
        record["Mode"] = VQMM_SIMULATED;
        for (int32_t n = 0; n < 3; ++n) {
            record["Names"][n] = stage.modules[n];
            record["Values"][n] = static_cast<double>(static_cast<int32_t>(GetHash(stage.modules[n])));
            record["Steps"][n] = n;
        }
    }
    const CVQVar setup = w.Par()["Params"]["VQAcquisition"]["Setup"];
    const CVQVar pos = w.Config()["Common"]["MotorPos"];
    const struct {
        int32_t to, xy, z;
    } cases[] = {{1, 2, 2}, {0, 1, 0}, {0, 1, 0}, {2, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        ASSERT_EQ(Hook("Microscope", c.to), 0);
        EXPECT_EQ(static_cast<int32_t>(pos["StageXY"]["VQSim"]), c.xy);
        EXPECT_EQ(static_cast<int32_t>(pos["StageZ"]["VQSim"]), c.z);
        EXPECT_EQ(static_cast<int32_t>(setup["StageXY"]), c.xy);
        EXPECT_EQ(static_cast<int32_t>(setup["StageZ"]), c.z);
    }
}

TEST_F(TricenTest, ACancelledPolarisationPromptStopsAndKeepsTheSelector) {
    const CVQVar sel = Motor("PolSel1");
    sel["Mode"] = 0x430;
    sel["Type"] = -1;
    sel["Names"][0] = "Half wave";
    sel["Names"][1] = "no";
    Pos("PolSel1") = 0;
    w.prompt.SetFixedAnswer(IDCANCEL);
    EXPECT_LT(Hook("PolSel1", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("PolSel1")), 0);
    ASSERT_FALSE(w.Messages().empty());
    EXPECT_EQ(w.Messages().back(), "Manual operation|Please remove laser polarization module.");
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Params"]["VQAcquisition"]["Setup"]["PolSel1"].Get(-1)), 0)
        << "the shown entry returns to the current one";
    EXPECT_TRUE(w.Ctx()->IsStopped()) << "the run is stopped";
    w.Ctx()->m_pStopWord->fetch_and(~w.Ctx()->m_nStopMask);
    w.prompt.SetFixedAnswer(IDOK);
    EXPECT_EQ(Hook("PolSel1", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("PolSel1")), 1);
}

}  // namespace

namespace {

class TricenEdgeTest : public TricenTest {
protected:
    TricenEdgeTest() {
        const CVQVar angle = Motor("Edge42");
        angle["Mode"] = 0x422;
        angle["Type"] = 1;
        angle["Addr"] = 6;
        board0.SetMotor(6, 1, 1500);
        Pos("Edge42") = 1500;
        const CVQVar mounts = Motor("Edge41");
        mounts["Mode"] = 0x422;
        mounts["Type"] = 1;
        mounts["Addr"] = 7;
        for (int32_t i = 0; i < 4; ++i) mounts["Steps"][i] = 100 * (i + 1);
        board0.SetMotor(7, 1, 100);
        Pos("Edge41") = 100;
    }
    int32_t Angle() { return board0.Position(6); }
    // The cut-off motor without hardware of its own, in 1/cm, over the
    // angle range 1000-2500 of the laser line's edge filter (cut 50-200).
    void SetUpCutOff() {
        const CVQVar cut = Motor("EdgeCut");
        cut["Mode"] = 0x424;
        cut["Af"] = 1.0;
        cut["Type"] = -1;
        const CVQVar info = w.Data()["Info"];
        for (int32_t i = 0; i < info["NameUnits"].GetSize(); ++i)
            if (std::string(info["NameUnits"][i].GetString().c_str()) == "1/cm")
                info["IndexUnit"] = i;
        Pos("Laser") = 1;
        Motor("Edge42")["Steps"][1] = 1500;
        const CVQVar raman = Motor("Laser")["EdgeMeas"][0];
        raman["MinCut"][1] = 50.0;
        raman["Cut"][1] = 100.0;
        raman["MaxCut"][1] = 200.0;
        raman["MinAngle"][1] = 1000;
        raman["MaxAngle"][1] = 2500;
    }
};

TEST_F(TricenEdgeTest, TheCutOffSetsTheFilterAngleOnTwoLinesAndIsClamped) {
    SetUpCutOff();
    struct Case {
        int32_t cut, angle, shown;
    } cases[] = {{75, 1250, 75}, {150, 2000, 150}, {300, 2500, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        ASSERT_EQ(Hook("EdgeCut", c.cut), 0);
        EXPECT_EQ(Angle(), c.angle);
        EXPECT_EQ(static_cast<int32_t>(Pos("EdgeCut")), c.shown);
    }
}

// A reference run of the cut-off motor (through the motor service) sets the
// laser's stored cut-off back to its default, in 1/cm, raises the default by
// one and moves the filter to that cut-off instead of the one sent; an
// ordinary move leaves them.
TEST_F(TricenEdgeTest, AReferenceRunOfTheCutOffRestoresItsDefault) {
    SetUpCutOff();
    const CVQVar locals = w.Data()["Locals"][module.c_str()];
    locals["EdgePos"][0][1] = 120.0;
    locals["EdgeDef"][0][1] = 150.0;
    locals["EdgeUnit"][1] = 5;
    ASSERT_EQ(w.Root().MoveStage("EdgeCut", 75.0, w.Ctx(), VQMS_AT_ONCE | VQMS_NOT_VALID, nullptr,
                                 0, 0, 0),
              0);
    EXPECT_EQ(locals["EdgePos"][0][1].Get(0.0), 150.0);
    EXPECT_EQ(locals["EdgeDef"][0][1].Get(0.0), 151.0);
    EXPECT_EQ(static_cast<int32_t>(locals["EdgeUnit"][1]), 0);
    EXPECT_EQ(Angle(), 2000) << "the filter at the restored cut-off of 150";
    ASSERT_EQ(w.Root().MoveStage("EdgeCut", 75.0, w.Ctx(), VQMS_AT_ONCE, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Angle(), 1250);
    EXPECT_EQ(locals["EdgeDef"][0][1].Get(0.0), 151.0);
}

// ULF without the cut-off motor: the laser's angle plus its shift, held to
// the ULF limits, also where the sum passes the integers.
TEST_F(TricenEdgeTest, TheUlfAngleIsItsStepsPlusTheShiftWithinTheUlfLimits) {
    Motor("Measurement")["Mode"] = 0xa0424;
    Pos("Measurement") = 2;
    const CVQVar ulf = Motor("Laser")["EdgeMeas"][2];
    ulf["MinAngle"][1] = 1000;
    ulf["MaxAngle"][1] = 5000;
    struct Case {
        int32_t steps, shift, angle;
    } cases[] = {{2000, 30, 2030},
                 {900, 30, 1000},
                 {4990, 30, 5000},
                 {INT32_MAX, 10, 5000},
                 {INT32_MIN, -10, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        ulf["Steps"][1] = c.steps;
        ulf["Shift"][1] = c.shift;
        ASSERT_EQ(Hook("Laser", 1), 0);
        EXPECT_EQ(Angle(), c.angle);
    }
}

TEST_F(TricenEdgeTest, AManualMountInPlModeAsksForItsFilterTypeOnce) {
    Motor("Measurement")["Mode"] = 0xa0424;
    Pos("Measurement") = 1;
    const CVQVar pl = Motor("Laser")["EdgeMeas"][1];
    pl["Mode"] = 0x3;  // lasers 0 and 1 have PL settings
    for (int32_t laser = 0; laser < 2; ++laser) {
        pl["Mounts"][laser] = 3;
        pl["MountTypes"][laser] = "UVB";
    }
    w.prompt.SetFixedAnswer(IDOK);
    ASSERT_EQ(Hook("Laser", 0), 0);
    ASSERT_EQ(w.Messages().size(), 1u);
    EXPECT_EQ(w.Messages()[0], "Manual operation|Please change injection/rejection PL UVB filter mount to 512 nm.");
    EXPECT_EQ(board0.Position(7), 400) << "the manual mount in the beam";
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(w.Messages().size(), 1u) << "the same filter type: no new prompt";
    EXPECT_EQ(static_cast<int32_t>(Pos("Laser")), 1);
    // Refused: the run stops and the laser keeps its position.
    Pos("Measurement") = 0;
    Motor("Laser")["Mounts"][0] = 3;
    w.prompt.SetFixedAnswer(IDCANCEL);
    EXPECT_LT(Hook("Laser", 0), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Laser")), 1);
}

}  // namespace

namespace {

// A mode change runs the laser's filter set-up in the new mode and then goes
// on as any move: the selector's own output on the board is set as well.
TEST_F(TricenEdgeTest, AModeChangeSetsTheLasersFilterAndMovesTheSelectorItself) {
    const CVQVar selector = Motor("Measurement");
    selector["Mode"] = 0xa0424;
    selector["Type"] = 2;
    selector["Addr"] = 8;
    Pos("Measurement") = 0;
    Pos("Laser") = 1;
    const CVQVar ulf = Motor("Laser")["EdgeMeas"][2];
    ulf["Mounts"][1] = 2;
    ulf["Steps"][1] = 2000;
    ulf["Shift"][1] = 30;
    ulf["MaxAngle"][1] = 5000;
    ASSERT_EQ(Hook("Measurement", 2), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Measurement")), 2);
    EXPECT_EQ(static_cast<int32_t>(Pos("Laser")), 1);
    EXPECT_EQ(board0.Position(7), 300) << "the ULF mount of laser 1";
    EXPECT_EQ(Angle(), 2030);
    EXPECT_EQ(board0.Output(8), 2) << "the selector's own output";
}

// A mode that hides the current laser takes the nearest visible one and sets
// that laser's filter.
TEST_F(TricenEdgeTest, AModeThatHidesTheCurrentLaserTakesTheNearestVisibleOne) {
    Motor("Measurement")["Mode"] = 0xa0424;
    Pos("Measurement") = 0;
    Pos("Laser") = 1;
    const CVQVar ulf = Motor("Laser")["EdgeMeas"][2];
    ulf["Skip"] = 0x3;  // lasers 0 and 1 hidden
    ulf["Steps"][2] = 2222;
    ulf["MaxAngle"][2] = 5000;
    ASSERT_EQ(Hook("Measurement", 2), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Laser")), 2);
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Params"]["VQAcquisition"]["Setup"]["Laser"]), 0)
        << "the first visible entry";
    EXPECT_EQ(Angle(), 2222);
}

// The widget service sizes the widget declared last, so each mount-type list
// takes its width before its entries are declared.
TEST_F(TricenEdgeTest, EachMountTypeListIsSizedBeforeItsEntries) {
    using kestrola::acquisition_testing::RowRecorder;
    Motor("Measurement")["Mode"] = 0xa0424;
    w.Par()["Params"]["VQVessarTricen"]["MeasMode"] = 1;
    const int32_t key = Key("VQVessarTricen");
    const auto lines =
        kestrola::acquisition_testing::BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key)
            .Lines(key);
    int lists = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("36 ", 0) != 0) continue;
        ++lists;
        ASSERT_LT(i + 2, lines.size());
        EXPECT_EQ(lines[i + 1], "size 3") << i;
        EXPECT_EQ(lines[i + 2], "(") << i;
    }
    EXPECT_EQ(lists, 5) << "one list per laser";
}

// Without the mount changer a laser that needs another filter mount number
// asks for it; refused, the two-position filter stays and the next laser of
// the old mount asks nothing.
TEST_F(TricenTest, ALaserOfAnotherMountNumberAsksForTheEdgeFilterMount) {
    Motor("Edge")["Mode"] = 0xcb0;
    Motor("Edge")["Addr"] = 4;
    const CVQVar l = Motor("Laser");
    l["NumberEdge"][0] = 0;
    l["NumberEdge"][1] = 0;
    l["NumberEdge"][2] = 1;
    l["Edge"] = 0x4;  // laser 2 on the right side
    w.prompt.SetFixedAnswer(IDOK);
    ASSERT_EQ(Hook("Laser", 0), 0);
    const size_t before = w.Messages().size();
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(w.Messages().size(), before) << "the same mount number";
    w.prompt.SetFixedAnswer(IDCANCEL);
    EXPECT_LT(Hook("Laser", 2), 0);
    ASSERT_EQ(w.Messages().size(), before + 1);
    EXPECT_EQ(w.Messages().back(), "Manual operation|Please change the edge filter mount to 400 nm.");
    EXPECT_EQ(board0.Output(4), 0) << "the filter stays on the left side";
    ASSERT_EQ(Hook("Laser", 0), 0);
    EXPECT_EQ(w.Messages().size(), before + 1) << "the mount kept its old number";
    w.prompt.SetFixedAnswer(IDOK);
    ASSERT_EQ(Hook("Laser", 2), 0);
    EXPECT_EQ(w.Messages().size(), before + 2);
    EXPECT_EQ(board0.Output(4), 2);
}

// The cut-off motor takes the limits and caption of the current laser's
// mode: Raman in the display unit, ULF as a filter angle; PL only marks the
// acquisition set-up.
TEST_F(TricenEdgeTest, TheCutOffMotorTakesTheLimitsAndCaptionOfTheLasersMode) {
    SetUpCutOff();
    Motor("Measurement")["Mode"] = 0xa0424;
    Pos("Measurement") = 0;
    const CVQVar ulf = Motor("Laser")["EdgeMeas"][2];
    ulf["MinCut"][1] = 5.0;
    ulf["MaxCut"][1] = 9.0;
    const CVQVar cut = Motor("EdgeCut");
    const CVQVar mark = w.Par()["Params"]["VQAcquisition"]["SetupMode"]["Setup"]["EdgeCut"];
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(cut["Minz"]), 50.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(cut["Maxz"]), 200.0);
    EXPECT_EQ(std::string(cut["Name"].GetString().c_str()).rfind("Cut-off ", 0), 0u);
    Pos("Measurement") = 1;
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(mark) & 1, 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(cut["Maxz"]), 200.0) << "PL leaves the limits";
    Pos("Measurement") = 2;
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(mark), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(cut["Minz"]), 5.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(cut["Maxz"]), 9.0);
    EXPECT_EQ(std::string(cut["Name"].GetString().c_str()), "ULF Filter Angle");
}

// In PL a laser with settings of its own takes the angle of its mount type,
// whatever the limits; without a type its own PL angle.
TEST_F(TricenEdgeTest, APlLaserTakesTheAngleOfItsMountType) {
    SetUpCutOff();
    Motor("Measurement")["Mode"] = 0xa0424;
    Pos("Measurement") = 1;
    const CVQVar l = Motor("Laser");
    const CVQVar pl = l["EdgeMeas"][1];
    pl["Mode"] = 0x2;
    pl["MinAngle"][1] = 1000;
    pl["MaxAngle"][1] = 1100;
    pl["Steps"][1] = 1700;
    pl["MountTypes"][1] = "NUV";
    l["EdgeMeasType"][Key("NUV")]["Steps"] = 777;
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(Angle(), 777);
    pl["MountTypes"][1] = "";
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(Angle(), 1700);
    pl["Mode"] = 0;  // no PL settings: the Raman angle within the Raman limits
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(Angle(), 1500);
}

// In PL a laser without PL settings of its own takes its Raman angle, held
// to the Raman limits only where the cut-off motor is fitted. A manual mount
// whose PL type is empty asks with the prefix alone, without a second blank.
TEST_F(TricenEdgeTest, APlLaserWithoutSettingsOfItsOwnTakesItsRamanAngle) {
    SetUpCutOff();
    Motor("Measurement")["Mode"] = 0xa0424;
    Pos("Measurement") = 1;
    Motor("Edge42")["Steps"][1] = 3000;  // past the Raman "MaxAngle" of 2500
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(Angle(), 2500);
    Motor("EdgeCut")["Mode"] = 0x425;  // the cut-off motor not fitted
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(Angle(), 3000);

    const CVQVar pl = Motor("Laser")["EdgeMeas"][1];
    pl["Mode"] = 0x1;
    pl["Mounts"][0] = 3;
    w.prompt.SetFixedAnswer(IDOK);
    const size_t before = w.Messages().size();
    ASSERT_EQ(Hook("Laser", 0), 0);
    ASSERT_EQ(w.Messages().size(), before + 1);
    EXPECT_EQ(w.Messages().back(), "Manual operation|Please change injection/rejection PL filter mount to 512 nm.");
}

// The PL page: a laser with its own PL settings and a mount type edits that
// type's nodes, one that uses its Raman settings edits those; the limit rows
// are off in PL. A bench cell whose bit the use mask lacks is marked.
TEST_F(TricenEdgeTest, ThePlPageEditsTheMountTypesOrTheRamanNodes) {
    using kestrola::acquisition_testing::RowRecorder;
    SetUpCutOff();
    Motor("Measurement")["Mode"] = 0xa0424;
    Motor("Laser2")["Mode"] = 0xcb0;
    Device()["UseBench"] = ~(1 << 5);
    w.Par()["Params"]["VQVessarTricen"]["MeasMode"] = 1;
    const CVQVar l = Motor("Laser");
    l["EdgeMeas"][1]["Mode"] = 0x2;  // laser 1 has PL settings
    l["EdgeMeas"][1]["Mounts"][1] = 3;
    l["EdgeMeas"][1]["MountTypes"][1] = "UVB";
    l["EdgeMeasType"][Key("UVB")]["MinAngle"] = 4321;
    l["EdgeMeasType"][Key("UVB")]["Steps"] = 4444;
    l["EdgeMeas"][0]["MinAngle"][0] = 1234;
    const int32_t key = Key("VQVessarTricen");
    const RowRecorder page =
        kestrola::acquisition_testing::BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    auto editOf = [&](int32_t value) -> const kestrola::acquisition_testing::DeclaredWidget* {
        for (const auto& d : page.widgets)
            if (d.kind == VQW_KIND_EDIT && d.hasNode && d.node.Exists() &&
                static_cast<int32_t>(d.node) == value)
                return &d;
        return nullptr;
    };
    for (const auto& [value, off] : {std::pair{4321, true}, {4444, false}, {1234, true}}) {
        SCOPED_TRACE(value);
        const auto* field = editOf(value);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ((field->flags & 0x100) != 0, off);
        EXPECT_NE(field->method, nullptr) << "the cut-off set-up follows the edit";
    }
    bool marked = false;
    for (const auto& d : page.widgets)
        if (d.kind == VQW_KIND_CHECK && d.a == (1 << 5)) marked = (d.flags & 0x10000) != 0;
    EXPECT_TRUE(marked) << "the Laser2 cell of column 1";
}

TEST_F(TricenEdgeTest, TheUlfPageModeSetsEveryUlfMountToTheManualOne) {
    Motor("Measurement")["Mode"] = 0xa0424;
    w.Par()["Params"]["VQVessarTricen"]["MeasMode"] = 2;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarTricen"));
    for (int32_t laser = 0; laser < 5; ++laser)
        EXPECT_EQ(static_cast<int32_t>(Motor("Laser")["EdgeMeas"][2]["Mounts"][laser]), 3) << laser;
    EXPECT_EQ(static_cast<int32_t>(Device()["UseBench"]), 0x2bde9ce1) << "the bench defaults";
    EXPECT_EQ(static_cast<int32_t>(Motor("Laser")["Edge"]), 2);
}

}  // namespace

namespace {

// With two detector modules the detection path takes the exit order of the
// record the detector selector's position names, not the record of the
// selector's first entry.
TEST_F(TricenTest, TheDetectionPathTakesTheExitOrderOfTheSelectorsCurrentOwner) {
    for (const auto& [motor, addr] : {std::pair{"SecExit", 1}, {"ThirdExit", 2}}) {
        Motor(motor)["Mode"] = 0xcb0;
        Motor(motor)["Type"] = 2;
        Motor(motor)["Addr"] = addr;
    }
    Motor("DetPath")["Mode"] = 0x424;
    Motor("DetPath")["Type"] = -1;
    const CVQVar records = DetectorRecords();
    records["VQCurrent"]["UseOrder"] = 1;
    records["VQCurrent"]["Order"][0] = 2;  // the third exit
    records["VQOther"]["UseOrder"] = 1;
    records["VQOther"]["Order"][0] = 1;
    ASSERT_EQ(Hook("DetPath", 0), 0);
    EXPECT_EQ(board0.Output(1), 0);
    EXPECT_EQ(board0.Output(2), 2) << "the third exit of the current owner's order";
}

// With a monochromator head fitted, a detection path other than 0 is the
// head's position; without one (or for path 0) the path is the value asked.
TEST_F(TricenTest, AFittedMonoHeadDecidesEveryDetectionPathButTheFirst) {
    for (const auto& [motor, addr] : {std::pair{"SecExit", 1}, {"ThirdExit", 2}}) {
        Motor(motor)["Mode"] = 0xcb0;
        Motor(motor)["Type"] = 2;
        Motor(motor)["Addr"] = addr;
    }
    Motor("DetPath")["Mode"] = 0x424;
    Motor("DetPath")["Type"] = -1;
    Motor("MonoHead")["Type"] = -1;
    Pos("MonoHead") = 2;
    const struct {
        int32_t headMode, path, secExit, thirdExit;
    } cases[] = {
        {0x424, 1, 0, 2},  // the head's path 2: the third exit
        {0x424, 0, 2, 0},  // path 0 is never the head's
        {0x425, 1, 0, 0},  // head not fitted: path 1 as asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.headMode << " " << c.path);
        Motor("MonoHead")["Mode"] = c.headMode;
        ASSERT_EQ(Hook("DetPath", c.path), 0);
        EXPECT_EQ(board0.Output(1), c.secExit);
        EXPECT_EQ(board0.Output(2), c.thirdExit);
    }
}

// Each shown detector's exit list edits the "Order" entry of the detector's
// own index, so a hidden detector keeps its entry and the next one its own.
TEST_F(TricenTest, EachExitListEditsTheOrderEntryOfItsDetectorsIndex) {
    using kestrola::acquisition_testing::RowRecorder;
    const CVQVar d = DetectorRecords()["VQCurrent"];
    for (int32_t e = 0; e < 3; ++e) {
        d["Names"][e] = (std::string("Detector ") + std::to_string(e)).c_str();
        d["Order"][e] = 10 + e;
    }
    d["Skip"] = 1 << 1;
    d["UseOrder"] = 1;
    const RowRecorder page = kestrola::acquisition_testing::BuildHook<RowRecorder>(
        *w.world, w.Ctx(), "ConfigTree", Key("VQVessarTricen"));
    std::vector<int32_t> bound;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_COMBO && widget.hasNode && widget.node.Exists() &&
            static_cast<int32_t>(widget.node) >= 10)
            bound.push_back(widget.node);
    EXPECT_EQ(bound, (std::vector<int32_t>{10, 12})) << "detectors 0 and 2 edit entries 0 and 2";
}

}  // namespace

namespace {

// A laser's bit in the two-position edge word is its position modulo 32,
// also for a negative position (bit 31 for -1).
TEST_F(TricenTest, TheEdgeSideOfANegativeLaserPositionIsItsBitModuloThirtyTwo) {
    Motor("Edge")["Mode"] = 0xcb0;
    Motor("Edge")["Type"] = 2;
    Motor("Edge")["Addr"] = 4;
    for (const auto& [word, output] : {std::pair{int32_t{INT32_MIN}, 2}, {INT32_MAX, 0}}) {
        SCOPED_TRACE(word);
        Motor("Laser")["Edge"] = word;
        ASSERT_EQ(Hook("Laser", -1), 0);
        EXPECT_EQ(board0.Output(4), output);
    }
}

}  // namespace

namespace {

// The filter angle approaches its target from the side its "Back" says: a
// positive backlash ends every downward move with an upward approach, a
// negative one every upward move with a downward one, 0 moves once.
TEST_F(TricenEdgeTest, TheFilterAngleApproachesItsTargetFromItsBacklashSide) {
    SetUpCutOff();
    using Moves = std::vector<std::pair<int32_t, int32_t>>;  // direction, steps
    struct Case {
        int32_t back, cut;
        Moves moves;
    } cases[] = {
        {200, 75, {{0, 450}, {1, 200}}},    // 1500 -> 1050 -> 1250
        {200, 150, {{1, 500}}},             // 1500 -> 2000
        {-200, 150, {{1, 700}, {0, 200}}},  // 1500 -> 2200 -> 2000
        {-200, 75, {{0, 250}}},             // 1500 -> 1250
        {0, 75, {{0, 250}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.back) + " " + std::to_string(c.cut));
        Motor("Edge42")["Back"] = c.back;
        board0.SetMotor(6, 1, 1500);
        Pos("Edge42") = 1500;
        const size_t before = board0.FramesWith(0x90).size();
        ASSERT_EQ(Hook("EdgeCut", c.cut), 0);
        Moves moves;
        const std::vector<std::string> frames = board0.FramesWith(0x90);
        for (size_t i = before; i < frames.size(); ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(frames[i].data());
            const int32_t steps = b[4] | (b[5] << 8) | (b[6] << 16);
            if (b[2] == 6 && steps != 0) moves.emplace_back(b[3], steps);
        }
        EXPECT_EQ(moves, c.moves);
        EXPECT_EQ(Angle(), 1500 + (c.cut - 100) * 10);
    }
}

// A backlash as large as an integer holds still approaches from its side:
// the point past the target stops at the range's end (the difference
// overflowed, wrapped to a negative target and ran a reference run).
TEST_F(TricenEdgeTest, TheApproachPastTheTargetStopsAtTheRangesEnd) {
    SetUpCutOff();
    Motor("Edge42")["Back"] = INT32_MIN;
    const size_t before = board0.FramesWith(0x90).size();
    ASSERT_EQ(Hook("EdgeCut", 150), 0);
    std::vector<std::pair<int32_t, int32_t>> moves;  // direction, steps
    const std::vector<std::string> frames = board0.FramesWith(0x90);
    for (size_t i = before; i < frames.size(); ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(frames[i].data());
        const int32_t steps = b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24);
        if (b[2] == 6 && steps != 0) moves.emplace_back(b[3], steps);
    }
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], std::make_pair(1, INT32_MAX - 1500)) << "up past the target first";
    EXPECT_EQ(moves[1].first, 0) << "then down onto it";
    EXPECT_EQ(Angle(), 2000);
}

// A move by name sends nothing for a motor the module does not drive (bit 0
// of its "Mode") or has no record of.
TEST_F(TricenTest, AMoveByNameLeavesDisabledAndUnrecordedMotorsAlone) {
    RecordPathSelectors();
    Motor("Fiber")["Mode"] = 0xcb1;
    Motor("InjFiber").Remove(1);
    ASSERT_EQ(Hook("Entrance", 2), 0);
    EXPECT_EQ(board0.Output(1), 0) << "Fiber is not driven by the module";
    EXPECT_EQ(board0.Output(2), 2);
    EXPECT_EQ(board0.Output(3), 0) << "InjFiber has no record";
    EXPECT_EQ(board0.Count(0x84), 1u);
}

}  // namespace

namespace {

using kestrola::acquisition_testing::RowRecorder;

// The "Boards" page: a port box per COM port bound to its skip bit, the
// append box usable only with the log on, and each board's port once found.
TEST_F(TricenTest, TheBoardsPageBindsEachPortToItsSkipBitAndShowsTheBoardsFound) {
    const auto build = [&] {
        return kestrola::acquisition_testing::BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree",
                                                                     Key("VQVessarTricen"));
    };
    // The labels behind "Check COM" and after the last log box.
    const auto boardLabels = [](const RowRecorder& page) {
        return kestrola::acquisition_testing::LabelsAfterCheck(page, "Append log");
    };
    Device()["Log"] = 0;
    RowRecorder page = build();
    const CVQVar skip = Device()["SkipPort"];
    for (int32_t n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        const auto* box = page.Find(VQW_KIND_CHECK, std::to_string(n));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->hasNode);
        CVQVar node = box->node;
        node = 100 + n;
        EXPECT_EQ(static_cast<int32_t>(skip), 100 + n) << "bound to SkipPort";
        EXPECT_EQ(static_cast<uint32_t>(box->a), ~(1u << (9 - n))) << "COM" << n << " is index " << 9 - n;
    }
    const auto* logBox = page.Find(VQW_KIND_CHECK, "Log file");
    ASSERT_NE(logBox, nullptr);
    EXPECT_EQ(logBox->a, 1);
    const auto* append = page.Find(VQW_KIND_CHECK, "Append log");
    ASSERT_NE(append, nullptr);
    EXPECT_EQ(append->a, 2);
    EXPECT_EQ(append->flags & 0x100u, 0x100u) << "disabled while the log is off";
    EXPECT_EQ(boardLabels(page), (std::vector<std::string>{"Board X", "?", "Bord Y", "?"}));

    skip = 0x1FF & ~((1 << 6) | (1 << 5));
    Device()["Log"] = 1;
    ASSERT_EQ(Hook("Grating", 3), 0);
    page = build();
    append = page.Find(VQW_KIND_CHECK, "Append log");
    ASSERT_NE(append, nullptr);
    EXPECT_EQ(append->flags & 0x100u, 0u);
    EXPECT_EQ(boardLabels(page), (std::vector<std::string>{"Board 0 :", "COM4", "Bord Y", "?"}));
}

}  // namespace

namespace {

// The widgets of the "ConfigTree" hook with the style given after each.
class StyledWidgets final
    : public kestrola::acquisition_testing::RecordedWidgets<kestrola::acquisition_testing::DeclaredWidget> {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a, int32_t b,
                      const char* image, const void* tip) override {
        widgets.push_back(kestrola::testing::RecordingWidger::Record(kind, text, node, flags, a, b, image, tip));
        styles.push_back(-1);
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double) override {
        if (code == VQWP_COLOURS && !styles.empty()) styles.back() = static_cast<int32_t>(a);
        return 0;
    }
    // The widgets of `kind` after the label `label`, up to the next label.
    std::vector<size_t> RowAfter(const std::string& label, int32_t kind) const {
        std::vector<size_t> row;
        size_t i = 0;
        while (i < widgets.size() && !(widgets[i].kind == VQW_KIND_LABEL && widgets[i].text == label)) ++i;
        for (++i; i < widgets.size() && widgets[i].kind != VQW_KIND_LABEL; ++i)
            if (widgets[i].kind == kind) row.push_back(i);
        return row;
    }
    // The laser names heading the edge table's columns: the labels after
    // "Laser" up to "Left side".
    std::vector<std::string> LaserColumns() const {
        std::vector<std::string> names;
        size_t at = 0;
        while (at < widgets.size() && widgets[at].text != "Laser") ++at;
        for (++at; at < widgets.size() && widgets[at].kind == VQW_KIND_LABEL && widgets[at].text != "Left side";
             ++at)
            names.push_back(widgets[at].text);
        return names;
    }
    std::vector<int32_t> styles;
};

// Twelve lasers show as ten columns; a column shows the first laser whose
// "Steps" is the column number: the names follow that order, while the
// filter side and the mount number of the two-position filter belong to the
// column itself.
TEST_F(TricenTest, TheEdgeTableShowsTenColumnsInTheOrderOfTheLasersSteps) {
    const CVQVar l = Motor("Laser");
    for (int32_t j = 0; j < 12; ++j) {
        l["Names"][j] = ("L" + std::to_string(j)).c_str();
        l["Steps"][j] = j;
    }
    l["Steps"][0] = 2;
    l["Steps"][1] = 0;
    l["Steps"][2] = 1;
    const int32_t key = Key("VQVessarTricen");
    const auto page =
        kestrola::acquisition_testing::BuildHook<StyledWidgets>(*w.world, w.Ctx(), "ConfigTree", key);
    EXPECT_EQ(page.LaserColumns(), (std::vector<std::string>{"L1", "L2", "L0", "L3", "L4", "L5", "L6", "L7", "L8", "L9"}));
    const auto sides = page.RowAfter("Right side", VQW_KIND_RADIO);
    ASSERT_EQ(sides.size(), 10u);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(page.widgets[sides[i]].a, 1 << i) << i;
        EXPECT_EQ(page.widgets[sides[i]].b, 1 << i) << i;
    }
    const auto mounts = page.RowAfter("Mount", VQW_KIND_EDIT);
    ASSERT_EQ(mounts.size(), 10u);
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(NodePath(page.widgets[mounts[i]].node), NodePath(l["NumberEdge"][i])) << i;
    EXPECT_EQ(static_cast<int32_t>(l["NumberEdge"][5]), 2) << "created with the column number halved";
}

// A laser without a "Steps" entry stands at position 0: it takes column 0,
// and the laser at position 1 its own column, so each laser keeps a column.
TEST_F(TricenTest, ALaserWithoutAPositionTakesColumnZero) {
    const CVQVar l = Motor("Laser");
    l["Names"].Remove(1);
    l["Steps"].Remove(1);
    l["Names"][0] = "L0";
    l["Names"][1] = "L1";
    l["Steps"][0] = 1;
    ASSERT_FALSE(l["Steps"][1].Exists());
    const int32_t key = Key("VQVessarTricen");
    const auto page =
        kestrola::acquisition_testing::BuildHook<StyledWidgets>(*w.world, w.Ctx(), "ConfigTree", key);
    EXPECT_EQ(page.LaserColumns(), (std::vector<std::string>{"L1", "L0"}));
}

// With the mount changer a mount number past 3 shows in the warning style
// and is kept; the field of row 0 edits the changer's steps of that number.
TEST_F(TricenEdgeTest, AMountNumberPastThreeShowsInTheWarningStyleAndIsKept) {
    const CVQVar l = Motor("Laser");
    l["Mounts"][1] = 7;
    l["Mounts"][2] = -1;
    const int32_t key = Key("VQVessarTricen");
    const auto page =
        kestrola::acquisition_testing::BuildHook<StyledWidgets>(*w.world, w.Ctx(), "ConfigTree", key);
    const auto mounts = page.RowAfter("Mount pos.(0-3)", VQW_KIND_EDIT);
    ASSERT_GE(mounts.size(), 3u);
    EXPECT_EQ(page.styles[mounts[0]], 0);
    EXPECT_EQ(page.styles[mounts[1]], 0x101ff);
    EXPECT_EQ(page.styles[mounts[2]], 0x101ff) << "taken unsigned";
    EXPECT_EQ(static_cast<int32_t>(l["Mounts"][1]), 7);
    const auto steps = page.RowAfter("Position(steps)", VQW_KIND_EDIT);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(NodePath(page.widgets[steps[0]].node),
              NodePath(Motor("Edge41")["Steps"][static_cast<int32_t>(l["Mounts"][0])]));
    EXPECT_NE(page.widgets[steps[0]].method, nullptr);
}

}  // namespace

namespace {

// The debug frame moves the motor "MDebug" names: "Run" to "PDebug" in
// steps, "Init" by a reference run on the way (a motor whose position is
// valid gets none on a plain move).
TEST_F(TricenTest, TheDebugFrameMovesTheNamedMotorOrReferencesIt) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::Press;
    const int32_t key = Key("VQVessarTricen");
    const CVQVar params = w.Par()["Params"]["VQVessarTricen"];
    BuildHook(*w.world, w.Ctx(), "ConfigTree", key);
    EXPECT_STREQ(params["MDebug"].GetString().c_str(), "Filter");
    params["MDebug"] = "Slit";
    const auto page = BuildHook(*w.world, w.Ctx(), "ConfigTree", key);
    const auto* run = page.Find(VQW_KIND_IMAGE, "Run");
    const auto* init = page.Find(VQW_KIND_IMAGE, "Init");
    ASSERT_NE(run, nullptr);
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(run->tip, "Move motor");
    EXPECT_EQ(init->tip, "Init motor");
    board0.SetMotor(kSlit, 1, 300);
    Pos("Slit") = 300;
    w.Config()["Common"]["MotorState"]["Slit"][key] = 1;
    const size_t references = board0.Count(0x92);
    params["PDebug"] = 350;
    ASSERT_EQ(Press(run, w.Ctx()), 0);
    EXPECT_EQ(board0.Position(kSlit), 350);
    EXPECT_EQ(board0.Count(0x92), references) << "a plain move";
    params["PDebug"] = 320;
    ASSERT_EQ(Press(init, w.Ctx()), 0);
    EXPECT_EQ(board0.Count(0x92), references + 1) << "a reference run on the way";
    EXPECT_EQ(board0.Position(kSlit), 320);
}

}  // namespace

namespace {

// The widgets a page declares between the frame `title` and the next frame.
std::vector<kestrola::acquisition_testing::DeclaredWidget> FrameWidgets(
    const kestrola::acquisition_testing::RowRecorder& page, const std::string& title) {
    std::vector<kestrola::acquisition_testing::DeclaredWidget> inside;
    size_t at = 0;
    while (at < page.widgets.size() &&
           !(page.widgets[at].kind == VQW_KIND_FRAME && page.widgets[at].text == title))
        ++at;
    for (++at; at < page.widgets.size() && page.widgets[at].kind != VQW_KIND_FRAME; ++at)
        inside.push_back(page.widgets[at]);
    return inside;
}

// The ULF page with every selector fitted: the laser row checks the lasers
// shown, the mount and type fields are off, the "Raman" boxes are off and
// edit the ULF mode bits themselves; the measurement chooser's hidden ULF
// entry clears its mode bit; the injection row is off with its motor; the
// bench cells edit the use mask, every one allowed. Beside it the delays of
// the fitted switching motors only and the fans, each off with its bit.
TEST_F(TricenEdgeTest, TheUlfPageAndTheSideFramesFollowTheirNodesBits) {
    using kestrola::acquisition_testing::RowRecorder;
    const CVQVar measurement = Motor("Measurement");
    measurement["Mode"] = 0xa0424;
    measurement["Skip"] = 4;
    Motor("Laser2")["Mode"] = 0xcb0;
    Motor("Laser")["Skip"] = 2;  // laser 1 hidden
    Motor("InjFiber")["Mode"] = 1;
    Motor("Video")["Mode"] = static_cast<int32_t>(Motor("Video")["Mode"]) | 1;
    Motor("Slit")["Type"] = 7;
    Motor("Slit")["Mode"] = 0x422;
    Motor("Slit")["Name"] = "Slit kind";
    Motor("Grating")["Type"] = 1;
    Device()["TempMode"] = 2;
    // Marks of the ULF words on a bit no laser column has: the widgets bound
    // to them read them back.
    Motor("Laser")["EdgeMeas"][2]["Skip"] = 0x4000;
    Motor("Laser")["EdgeMeas"][2]["Mode"] = 0x8000;
    const CVQVar params = w.Par()["Params"]["VQVessarTricen"];
    params["MeasMode"] = 2;
    params["BenchMode"] = 1;
    const int32_t key = Key("VQVessarTricen");
    const auto page =
        kestrola::acquisition_testing::BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    EXPECT_EQ(static_cast<int32_t>(measurement["Mode"]), 0x20424) << "ULF hidden";

    const auto edge = FrameWidgets(page, "Edge & Bench & Injection");
    auto row = [&](const std::string& label) {
        std::vector<kestrola::acquisition_testing::DeclaredWidget> cells;
        size_t at = 0;
        while (at < edge.size() && !(edge[at].kind == VQW_KIND_LABEL && edge[at].text == label)) ++at;
        if (at < edge.size()) cells.push_back(edge[at]);
        for (++at; at < edge.size() && edge[at].kind != VQW_KIND_LABEL; ++at)
            if (edge[at].kind == VQW_KIND_CHECK || edge[at].kind == VQW_KIND_EDIT ||
                edge[at].kind == VQW_KIND_EDIT_COMBO || edge[at].kind == VQW_KIND_RADIO)
                cells.push_back(edge[at]);
        return cells;
    };
    const CVQVar l = Motor("Laser");
    const auto lasers = row("Laser");
    ASSERT_EQ(lasers.size(), 6u);
    const auto configuration = row("Configuration");
    ASSERT_EQ(configuration.size(), 6u);
    EXPECT_EQ(configuration[0].flags & 0x100, 0x100);
    const auto mounts = row("Mount pos.(0-3)");
    ASSERT_EQ(mounts.size(), 6u);
    EXPECT_EQ(mounts[0].flags & 0x100, 0x100);
    const auto types = row("B/S type");
    ASSERT_EQ(types.size(), 6u);
    for (int32_t j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        const auto& shown = lasers[static_cast<size_t>(j) + 1];
        EXPECT_EQ(shown.kind, VQW_KIND_CHECK);
        EXPECT_EQ(shown.a, ~(1 << j));
        EXPECT_EQ(NodePath(shown.node), NodePath(l["EdgeMeas"][2]["Skip"]));
        EXPECT_EQ(static_cast<int32_t>(shown.node), 0x4000);
        EXPECT_EQ((shown.flags & 0x100) != 0, j == 1) << "only the hidden laser is off";
        const auto& raman = configuration[static_cast<size_t>(j) + 1];
        EXPECT_EQ(raman.text, "Raman");
        EXPECT_EQ(raman.a, 1 << j);
        EXPECT_EQ(raman.flags & 0x100, 0x100);
        EXPECT_EQ(NodePath(raman.node), NodePath(l["EdgeMeas"][2]["Mode"]));
        EXPECT_EQ(static_cast<int32_t>(raman.node), 0x8000);
        EXPECT_EQ(mounts[static_cast<size_t>(j) + 1].flags & 0x100, 0x100);
        EXPECT_EQ(static_cast<int32_t>(l["EdgeMeas"][2]["Mounts"][j]), 3);
        EXPECT_EQ(types[static_cast<size_t>(j) + 1].flags & 0x100, 0x100);
    }
    const auto bench = row(std::string(Motor("Laser2")["Name"].GetString().c_str()));
    ASSERT_EQ(bench.size(), 6u);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& cell = bench[static_cast<size_t>(i) + 1];
        EXPECT_EQ(cell.a, 1 << (5 * i));
        EXPECT_EQ(cell.flags & 0x10000, 0) << "every cell allowed while the use mask shows";
        EXPECT_EQ((cell.flags & 0x100) != 0, i == 1);
        EXPECT_EQ(NodePath(cell.node), NodePath(Device()["UseBench"]));
        EXPECT_EQ(static_cast<int32_t>(cell.node), 0x2bde9ce1) << "the use mask's default";
    }
    const auto injection = std::find_if(edge.begin(), edge.end(), [&](const auto& d) {
        return d.kind == VQW_KIND_LABEL && d.text == "Fiber Injection Motor";
    });
    ASSERT_NE(injection, edge.begin());
    EXPECT_EQ(std::prev(injection, 2)->kind, VQW_KIND_GRID);
    EXPECT_EQ(std::prev(injection, 2)->flags & 0x100, 0x100) << "off with its motor";

    std::vector<std::string> delays;
    for (const auto& d : FrameWidgets(page, "Delays (ms)"))
        if (d.kind == VQW_KIND_LABEL) delays.push_back(d.text);
    EXPECT_NE(std::find(delays.begin(), delays.end(), "Slit kind"), delays.end());
    for (const char* motor : {"Video", "Grating"})
        EXPECT_EQ(std::find(delays.begin(), delays.end(),
                            std::string(Motor(motor)["Name"].GetString().c_str())),
                  delays.end())
            << motor;

    const auto fans = FrameWidgets(page, "Temperature");
    std::vector<std::pair<std::string, int32_t>> declared;
    for (const auto& d : fans)
        if (d.kind == VQW_KIND_LABEL || d.kind == VQW_KIND_EDIT || d.kind == VQW_KIND_CHECK)
            declared.emplace_back(d.kind == VQW_KIND_LABEL ? d.text : std::to_string(d.kind),
                                  static_cast<int32_t>(d.flags));
    const std::string edit = std::to_string(VQW_KIND_EDIT), check = std::to_string(VQW_KIND_CHECK);
    EXPECT_EQ(declared, (std::vector<std::pair<std::string, int32_t>>{{"Fan 1", 0x100},
                                                                       {edit, 0x8000100},
                                                                       {check, 0},
                                                                       {"Fan 2", 0},
                                                                       {edit, 0x8000000},
                                                                       {check, 0}}));
}

}  // namespace

namespace {

// A filter-table field's own command sets the cut-off motor up again: an
// edited limit of the current laser becomes the motor's limit at once.
TEST_F(TricenEdgeTest, AnEditedFilterTableFieldSetsTheCutOffMotorUpAgain) {
    using kestrola::acquisition_testing::RowRecorder;
    SetUpCutOff();
    const CVQVar raman = Motor("Laser")["EdgeMeas"][0];
    raman["MaxCut"][1] = 201.5;  // values no other field shows
    raman["MinCut"][1] = 50.5;
    const CVQVar cut = Motor("EdgeCut");
    ASSERT_EQ(Hook("Laser", 1), 0);
    ASSERT_DOUBLE_EQ(static_cast<double>(cut["Maxz"]), 201.5);
    const int32_t key = Key("VQVessarTricen");
    const auto page =
        kestrola::acquisition_testing::BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    auto fieldShowing = [&](double value) -> const kestrola::acquisition_testing::DeclaredWidget* {
        for (const auto& d : page.widgets)
            if (d.kind == VQW_KIND_EDIT && d.hasNode && d.node.Exists() &&
                static_cast<double>(d.node) == value)
                return &d;
        return nullptr;
    };
    for (const auto& [shown, value, limit] :
         {std::tuple{201.5, 180.0, "Maxz"}, std::tuple{50.5, 60.0, "Minz"}}) {
        SCOPED_TRACE(limit);
        const auto* field = fieldShowing(shown);
        ASSERT_NE(field, nullptr);
        ASSERT_NE(field->method, nullptr);
        EXPECT_EQ(field->p1, 3);
        EXPECT_EQ(field->p2, 0);
        EXPECT_EQ(field->flags & 0x100, 0u) << "the cut-off motor is fitted";
        field->node = value;
        int32_t result = -1;
        std::thread edit([&] { result = field->method(field->object, field->p1, field->p2, w.Ctx()); });
        edit.join();
        EXPECT_EQ(result, 0);
        EXPECT_DOUBLE_EQ(static_cast<double>(cut[limit]), value);
    }
}

}  // namespace
