// VQQuintar staged in the assembled program, its board persona on a
// pseudo-terminal as "COM3", the test clock installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/sorvex/sorvex_persona.h"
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

constexpr int32_t kLaser = 4;

class QuintarTest : public ::testing::Test {
protected:
    QuintarTest() : w("quintar") {
        for (int port = 1; port <= 9; ++port)
            kestrola::hw::testing::mapSerialPort(port, "/nonexistent/tty" + std::to_string(port));
        board.mapToPort(3);
        for (const char* own : {"Spectro", "Laser", "LaserShutter", "Video"})
            w.Config()["Hardware"]["Motors"][own]["VQSim"].Remove(1);
        w.Load("VQQuintar");
        w.Config()["Hardware"]["RunMode"] = 0;
        Device()["SkipPort"] = 0x1FF & ~(1 << 6);
        w.Data()["Locals"]["VQQuintar"]["PrevPort"] = 6;
        board.SetMotor(kLaser, 1, 280);
        Pos("Laser") = 280;
    }
    CVQVar Device() { return w.Config()["Hardware"]["Devices"]["VQQuintar"]; }
    CVQVar Motor(const char* name) { return w.Config()["Hardware"]["Motors"][name]["VQQuintar"]; }
    CVQVar Pos(const char* name) { return w.Config()["Common"]["MotorPos"][name]["VQQuintar"]; }
    // The base filter wheel with two filters, 100 % and 10 %, the extra
    // filter in; the module's own key.
    int32_t TwoBaseFilters() {
        const CVQVar base = Motor("FilterV");
        base["Values"].Remove(1);
        base["Values"][0] = 100.0;
        base["Values"][1] = 10.0;
        base["Mode"] &= ~1;
        return static_cast<int32_t>(GetHash("VQQuintar"));
    }
    int32_t Move(const char* name, double value) {
        return w.Root().MoveStage(name, value, w.Ctx(), VQMS_AT_ONCE, nullptr, 0, 0, 0);
    }
    int CountErrors(const std::string& text) {
        int n = 0;
        for (const std::string& e : w.Errors()) n += e.find(text) != std::string::npos;
        return n;
    }
    // One call of the module's "Motor" hook, as the motor service makes it.
    int32_t Hook(const char* motor, int32_t target) {
        return w.world->Root().Host().CallHooks("Motor", static_cast<int32_t>(GetHash("VQQuintar")), 0,
                                                w.Ctx(), 0, static_cast<int32_t>(GetHash(motor)), target);
    }
    // The step counts of the move frames sent to an address, zero ones left out.
    std::vector<int32_t> MovesOf(int32_t addr) {
        std::vector<int32_t> out;
        for (const std::string& f : board.FramesWith(0x90)) {
            const auto* b = reinterpret_cast<const uint8_t*>(f.data());
            const int32_t steps = b[4] | (b[5] << 8) | (b[6] << 16);
            if (b[2] == addr && steps != 0) out.push_back(steps);
        }
        return out;
    }
    // What the board's output byte was set to, in order.
    std::vector<int> OutputWrites() {
        std::vector<int> out;
        for (const std::string& f : board.FramesWith(0x88)) out.push_back(static_cast<uint8_t>(f[2]));
        return out;
    }

    SorvexPersona board;
    PointDetectorWorld w;
};

TEST_F(QuintarTest, TheStartWritesTheMotorRecords) {
    EXPECT_EQ(static_cast<int32_t>(Motor("Filter")["Mode"]), 0x900422);
    EXPECT_EQ(static_cast<int32_t>(Motor("FilterV")["Mode"]), 0x900C23);
    EXPECT_FALSE(Motor("VideoF").Exists());
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectro")["Mode"]), 0x804C22);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Laser")["Values"][0]), 786.704);
    EXPECT_STREQ(Motor("Slit")["Names"][1].GetString().c_str(), "50 \xB5m");
    EXPECT_EQ(static_cast<int32_t>(Motor("TandPos")["Steps"][2]), 6500);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"]["WhiteLamp"]),
              static_cast<int32_t>(GetHash("Instrument")));
}

TEST_F(QuintarTest, ALaserChangeClosesTheOldShutterMovesAndOpensTheNewOne) {
    Pos("LaserShutter") = 1;  // the logical shutter on
    board.SetOutputByte(0x01);  // "LaserShutter1" open
    Motor("LaserShutter")["Delay"] = 500;
    const auto before = w.clock.elapsed();
    ASSERT_EQ(Move("Laser", 532.0), 0);
    EXPECT_EQ(board.Position(kLaser), 5);
    const std::vector<int> writes = OutputWrites();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front(), 0x00) << "LaserShutter1 closed first";
    EXPECT_EQ(writes.back(), 0x04) << "LaserShutter3 opened last";
    EXPECT_GE(w.clock.elapsed() - before, std::chrono::milliseconds(500)) << "the shutter delay";
    // The laser's move came between the two.
    const std::vector<std::string> frames = board.Frames();
    size_t closed = 0, moved = 0, opened = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto code = static_cast<uint8_t>(frames[i][1]);
        if (code == 0x88 && static_cast<uint8_t>(frames[i][2]) == 0x00 && !closed) closed = i;
        if (code == 0x90 && static_cast<uint8_t>(frames[i][2]) == kLaser && static_cast<uint8_t>(frames[i][4]) != 0) moved = i;
        if (code == 0x88 && static_cast<uint8_t>(frames[i][2]) == 0x04) opened = i;
    }
    EXPECT_LT(closed, moved);
    EXPECT_LT(moved, opened);
}

// The shutter delay follows an opening only, counted from the order (the
// shutter's own move, with its 300 ms confirming pause, is part of it), and
// a stopped run ends it at once; the shutter has moved either way.
TEST_F(QuintarTest, TheShutterDelayFollowsAnOpeningAndAStopEndsIt) {
    Motor("LaserShutter")["Delay"] = 500;
    ASSERT_EQ(Move("Laser", 532.0), 0);
    const struct {
        int32_t open;
        bool stopped;
        int output;
        bool waited;
    } cases[] = {{0, false, 0x00, false}, {1, false, 0x04, true},
                 {0, true, 0x00, false},  {1, true, 0x04, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.open << (c.stopped ? " stopped" : ""));
        if (c.stopped) w.Ctx()->m_pStopWord->fetch_or(w.Ctx()->m_nStopMask);
        const auto before = w.clock.elapsed();
        const int32_t r = Hook("LaserShutter", c.open);
        const auto spent = w.clock.elapsed() - before;
        w.Ctx()->m_pStopWord->fetch_and(~w.Ctx()->m_nStopMask);
        EXPECT_EQ(r, 0);
        ASSERT_FALSE(OutputWrites().empty());
        EXPECT_EQ(OutputWrites().back(), c.output);
        EXPECT_EQ(spent >= std::chrono::milliseconds(500), c.waited)
            << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms";
        if (c.waited) {
            EXPECT_LT(spent, std::chrono::milliseconds(800))
                << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms";
        }
    }
}

TEST_F(QuintarTest, AMuteBoardFailsTheMoveKeepsThePositionAndSearchesOnce) {
    board.goSilent();
    Pos("Slit") = 110;
    w.Config()["Common"]["MotorState"]["Slit"]["VQQuintar"] = 1;  // referenced: one step
    EXPECT_LT(Move("Slit", 100.0), 0);
    EXPECT_EQ(CountErrors("Connection with electronics failed"), 1);
    EXPECT_EQ(static_cast<int32_t>(Pos("Slit")), 110) << "no zeros published from a missing board";
    // A motor whose position the motor service records keeps the old one, not valid.
    w.Config()["Common"]["MotorState"]["Trino"]["VQQuintar"] = 1;
    EXPECT_LT(Move("Trino", 1.0), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Trino")), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorState"]["Trino"]["VQQuintar"]) & 1, 0);
    const size_t frames = board.Frames().size();
    EXPECT_LT(Move("Slit", 50.0), 0);
    EXPECT_EQ(board.Frames().size(), frames) << "no new search";
    EXPECT_EQ(CountErrors("Connection with electronics failed"), 3) << "said at every move";
}

TEST_F(QuintarTest, AfterAPowerCycleTheFirstMoveRunsTheReferenceFirstAndWarnsOnce) {
    board.SetMotor(5, 1, 110);  // the slit
    Pos("Slit") = 110;
    w.Config()["Common"]["MotorState"]["Slit"]["VQQuintar"] = 1;
    board.PowerCycle();
    ASSERT_EQ(Move("Slit", 100.0), 0);
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 1);
    EXPECT_EQ(board.Position(5), 70);
    EXPECT_EQ(board.Count(0x92), 1u) << "the reference run reset the counter on the switch";
    board.PowerCycle();
    ASSERT_EQ(Move("Slit", 50.0), 0);
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 1) << "once per loading";
    EXPECT_EQ(board.Position(5), 110);
}

TEST_F(QuintarTest, TheDiodeIsReadAndItsGainJudgedThroughGetDiode) {
    board.SetDiode(1, 150);
    int32_t value = 0;
    CVQParList read("Value", CVQPar(static_cast<void*>(&value)));
    ASSERT_EQ(w.Call("VQQuintar", "GetDiode", &read), 0);
    EXPECT_EQ(value, 150) << "at gain 1";
    CVQParList judge("Value", CVQPar(static_cast<void*>(&value)));
    ASSERT_EQ(w.Call("VQQuintar", "GetDiode", &judge), 0);
    EXPECT_EQ(value, 1) << "150 at gain 1: gain 10, read again";
    value = 0;
    CVQParList again("Value", CVQPar(static_cast<void*>(&value)));
    ASSERT_EQ(w.Call("VQQuintar", "GetDiode", &again), 0);
    EXPECT_EQ(value, 1500);
}

// One "GetDiode" call with the value given; the value it leaves.
int32_t DiodeCall(PointDetectorWorld& w, int32_t value) {
    CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
    EXPECT_EQ(w.Call("VQQuintar", "GetDiode", &list), 0);
    return value;
}

// The gain of the last diode read request (its byte 3) and the diode it named (byte 2).
std::pair<int, int> LastDiodeRequest(const SorvexPersona& board) {
    const std::vector<std::string> reads = board.FramesWith(0x0E);
    if (reads.empty()) return {-1, -1};
    return {static_cast<uint8_t>(reads.back()[2]), static_cast<uint8_t>(reads.back()[3])};
}

// Each judged reading either keeps the gain (0: the reading is final) or
// steps it (1: read again); the next read asks the board at the new gain.
TEST_F(QuintarTest, AJudgedReadingStepsTheGainOnlyOutsideTheBandOfItsGain) {
    board.SetDiode(1, 100);
    const struct {
        int32_t judged, result, gainAfter;
    } steps[] = {
        {500, 0, 1},   {150, 1, 10},  {2000, 0, 10}, {500, 1, 30},  {3200, 1, 10},
        {3500, 1, 1},  {50, 1, 30},   {3000, 0, 30}, {3700, 1, 1},  {299, 1, 10},
        {1000, 0, 10}, {3000, 0, 10}, {999, 1, 30},  {3600, 1, 10},
    };
    EXPECT_EQ(DiodeCall(w, 0), 100) << "the first read after loading is made at gain 1";
    EXPECT_EQ(LastDiodeRequest(board), std::make_pair(1, 1));
    for (const auto& s : steps) {
        SCOPED_TRACE(s.judged);
        EXPECT_EQ(DiodeCall(w, s.judged), s.result);
        EXPECT_EQ(DiodeCall(w, -3), 100 * s.gainAfter) << "a value below 0 is a read";
        EXPECT_EQ(LastDiodeRequest(board).second, s.gainAfter);
    }
}

// "Addr" of the "ReadDiode" entry names the diode; without it diode 1 is read.
TEST_F(QuintarTest, TheDiodeReadNamesTheDiodeOfTheEntryOrDiodeOne) {
    board.SetDiode(1, 40);
    board.SetDiode(2, 70);
    const CVQVar addr = Motor("ReadDiode")["Addr"];
    ASSERT_EQ(static_cast<int32_t>(addr), 1) << "the start writes diode 1";
    addr = 2;
    EXPECT_EQ(DiodeCall(w, 0), 70);
    EXPECT_EQ(LastDiodeRequest(board).first, 2);
    addr.Remove(1);
    EXPECT_EQ(DiodeCall(w, 0), 40);
    EXPECT_EQ(LastDiodeRequest(board).first, 1);
}

// A list without a "Value" entry is answered in its closing record; every
// other command, "Close" and "PreClose" among them, is not the module's.
TEST_F(QuintarTest, GetDiodeAnswersInTheClosingRecordAndOtherCommandsAreNotImplemented) {
    board.SetDiode(1, 40);
    int32_t gain = -7;
    CVQParList list("Gain", CVQPar(static_cast<void*>(&gain)));
    ASSERT_EQ(w.Call("VQQuintar", "GetDiode", &list), 0);
    EXPECT_EQ(list.m_pData[list.m_nCount - 1].m_nValue, 40);
    EXPECT_EQ(gain, -7) << "an entry of another name is left alone";
    for (const char* command : {"Close", "PreClose", "InitConfig"}) {
        CVQParList none;
        EXPECT_EQ(w.Call("VQQuintar", command, &none), E_NOTIMPL) << command;
    }
}

// Without a board every call answers 0 and leaves the value 0, the judging
// of a reading too; nothing is said to the user.
TEST_F(QuintarTest, WithoutABoardEveryDiodeCallLeavesZero) {
    board.goSilent();
    board.SetDiode(1, 150);
    for (const int32_t value : {0, -1, 150, 5000, 0}) EXPECT_EQ(DiodeCall(w, value), 0) << value;
    EXPECT_TRUE(w.Errors().empty());
}

// A diode read before any move searches with the link settings of the
// configuration: a port the skip mask leaves out is never tried, so with
// every port left out no board answers and the value stays 0.
TEST_F(QuintarTest, ADiodeReadBeforeAnyMoveSearchesOnlyThePortsTheSettingsAllow) {
    board.SetDiode(1, 150);
    Device()["SkipPort"] = 0x1FF;
    EXPECT_EQ(DiodeCall(w, 0), 0);
    EXPECT_TRUE(board.FramesWith(0x0E).empty()) << "the board's port was left out";
}

// A board that was found but does not answer the read leaves the value 0.
TEST_F(QuintarTest, AnUnansweredDiodeReadLeavesZero) {
    board.SetDiode(1, 150);
    ASSERT_EQ(DiodeCall(w, 0), 150);
    board.SetFault(SorvexPersona::Fault::silent);
    EXPECT_EQ(DiodeCall(w, -1), 0);
    EXPECT_TRUE(w.Errors().empty());
}

TEST_F(QuintarTest, TheExtraFilterGivesTheCombinedTableSortedByTransmission) {
    const int32_t own = TwoBaseFilters();
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
    const CVQVar filter = Motor("Filter");
    const double values[] = {100, 10, 0.5, 0.05};
    const int32_t steps[] = {0, 1, 10, 11};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(static_cast<double>(filter["Values"][i]), values[i], 1e-12) << i;
        EXPECT_EQ(static_cast<int32_t>(filter["Steps"][i]), steps[i]) << i;
    }
    EXPECT_STREQ(filter["Names"][2].GetString().c_str(), "0.5 %");
    // The "Set default values" button removes the tables for the next start.
    const CommandRecorder page = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
    ASSERT_EQ(kestrola::acquisition_testing::Press(page.Find(VQW_KIND_BUTTON, "Set default values"), w.Ctx()), 0);
    EXPECT_FALSE(filter["Values"].Exists());
    EXPECT_NE(page.Find(VQW_KIND_LABEL, "Board X"), nullptr);
}

// The "Boards" page has one status row: "Board X" and "?" before the
// search, then "Board 0 :" (the board kind is never asked) and the port's name.
TEST_F(QuintarTest, TheBoardsPageShowsOneStatusRowWithTheFoundPort) {
    const int32_t own = static_cast<int32_t>(GetHash("VQQuintar"));
    const auto statusRow = [&] {
        return kestrola::acquisition_testing::LabelsAfterCheck(
            kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", own), "Append log");
    };
    EXPECT_EQ(statusRow(), (std::vector<std::string>{"Board X", "?"}));
    board.SetBoardKind(1);  // a board that would answer a kind query with 1
    ASSERT_EQ(Move("Laser", 532.0), 0);
    EXPECT_EQ(statusRow(), (std::vector<std::string>{"Board 0 :", "COM3"})) << "found on index 6";
}

// The combined table has exactly its entries, whatever the former table
// held; leaving the extra filter out keeps it aside and offers the base
// filters; taking it in again gives the kept table back unchanged.
TEST_F(QuintarTest, TheCombinedTableIsKeptAsideWhileTheExtraFilterIsOut) {
    const int32_t own = TwoBaseFilters();
    const CVQVar base = Motor("FilterV");
    const CVQVar filter = Motor("Filter");
    const CVQVar kept = w.Data()["Locals"]["VQQuintar"]["Temp"]["Filter"];
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
    ASSERT_EQ(filter["Values"].GetSize(), 4);
    base["Mode"] |= 1;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
    EXPECT_EQ(filter["Values"].GetSize(), 2) << "the base filters alone";
    EXPECT_DOUBLE_EQ(static_cast<double>(filter["Values"][1]), 10.0);
    ASSERT_EQ(kept["Values"].GetSize(), 4);
    base["Mode"] &= ~1;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
    EXPECT_FALSE(kept.Exists());
    ASSERT_EQ(filter["Values"].GetSize(), 4);
    EXPECT_NEAR(static_cast<double>(filter["Values"][3]), 0.05, 1e-12);
    EXPECT_EQ(static_cast<int32_t>(filter["Steps"][2]), 10);
}

// A fan whose set point is not in use shows disabled; the debug buttons
// move the named motor in steps, "Init motor" initialising it on the way.
TEST_F(QuintarTest, TheFansFollowTheirModeBitsAndTheDebugButtonsMoveInSteps) {
    Device()["TempMode"] = 1;
    const int32_t own = static_cast<int32_t>(GetHash("VQQuintar"));
    const CommandRecorder page = kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
    ASSERT_NE(page.Find(VQW_KIND_LABEL, "Fan 1"), nullptr);
    ASSERT_NE(page.Find(VQW_KIND_LABEL, "Fan 2"), nullptr);
    EXPECT_EQ(page.Find(VQW_KIND_LABEL, "Fan 1")->flags & 0x100, 0);
    EXPECT_EQ(page.Find(VQW_KIND_LABEL, "Fan 2")->flags & 0x100, 0x100);
    EXPECT_STREQ(w.Par()["Params"]["VQQuintar"]["MDebug"].GetString().c_str(), "Filter");
    const auto* run = page.Find(VQW_KIND_IMAGE, "Run");
    const auto* init = page.Find(VQW_KIND_IMAGE, "Init");
    ASSERT_NE(run, nullptr);
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(run->tip, "Move motor");
    EXPECT_EQ(init->tip, "Init motor");
    EXPECT_EQ(run->p1, 0);
    EXPECT_EQ(init->p1, 0x8000);
    EXPECT_NE(run->method, nullptr);
}

TEST_F(QuintarTest, TheStagePathPutsThePositionerAtItsRamanPlaceOrKeepsItForLater) {
    constexpr int32_t kTandPos = 2;
    Motor("TandPos")["Mode"] &= ~1;
    const CVQVar kept = w.Par()["Params"]["VQQuintar"]["TandStep"];
    const CVQVar macro = w.Par()["Params"]["VQTandrel"]["MacroType"];
    struct Case {
        int32_t video, macroType, step;
        bool moves;
    };
    // A macro type asks for the scan-mirror place; with the video on the
    // place is only kept for the moment the video goes off.
    for (const Case& c : {Case{0, 1, 6500, true}, Case{0, 0, 3600, true}, Case{1, 1, 6500, false}}) {
        SCOPED_TRACE(c.step);
        Pos("Video") = c.video;
        macro = c.macroType;
        kept = -1;
        const size_t before = MovesOf(kTandPos).size();
        ASSERT_EQ(Hook("StageXYPath", 0), 0);
        EXPECT_EQ(static_cast<int32_t>(kept), c.step);
        EXPECT_EQ(MovesOf(kTandPos).size() > before, c.moves);
    }
}

TEST_F(QuintarTest, TheVideoParksTheLaserAndPositionerAndGivesBothBackWhenItGoesOff) {
    constexpr int32_t kTandPos = 2;
    Motor("TandPos")["Mode"] &= ~1;
    board.SetMotor(kTandPos, 1, 3600);
    Pos("TandPos") = 3600;
    const CVQVar kept = w.Par()["Params"]["VQQuintar"]["TandStep"];
    kept = 3600;
    ASSERT_EQ(Hook("Video", 1), 0);
    EXPECT_EQ(board.Position(kLaser), 0) << "the laser at its viewing place";
    EXPECT_EQ(static_cast<int32_t>(Pos("Laser")), 280) << "the Raman laser is kept";
    EXPECT_EQ(board.Position(kTandPos), 0) << "the trinocular path's camera place";
    EXPECT_EQ(static_cast<int32_t>(kept), 3600);
    // A laser asked for while the video is on is only recorded.
    ASSERT_EQ(Hook("Laser", 145), 0);
    EXPECT_EQ(board.Position(kLaser), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Laser")), 145);
    ASSERT_EQ(Hook("Video", 0), 0);
    EXPECT_EQ(board.Position(kLaser), 145) << "back to the laser asked for";
    EXPECT_EQ(board.Position(kTandPos), 3600);
    EXPECT_EQ(static_cast<int32_t>(kept), 3600);
}

// The stage path that selects the scan-mirror module puts the positioner at
// its scan-mirror place even without a macro type; another stage at the
// mirror place.
TEST_F(QuintarTest, TheScanMirrorStageSelectsTheScanMirrorPlace) {
    constexpr int32_t kTandPos = 2;
    Motor("TandPos")["Mode"] &= ~1;
    const CVQVar stage = w.Config()["Hardware"]["Motors"]["StageXY"]["VQSim"];
    stage["Mode"] = VQMM_SIMULATED;
    for (int32_t i = 0; i < 2; ++i) {
        const char* module = i == 0 ? "VQStageSim" : "VQTandrel";
        stage["Names"][i] = module;
        stage["Values"][i] = static_cast<double>(static_cast<int32_t>(GetHash(module)));
        stage["Steps"][i] = i;
    }
    w.Par()["Params"]["VQTandrel"]["MacroType"] = 0;
    for (const auto& [path, place] : {std::pair{1, 6500}, std::pair{0, 3600}}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(Hook("StageXYPath", path), 0);
        ASSERT_FALSE(MovesOf(kTandPos).empty());
        EXPECT_EQ(board.Position(kTandPos), place);
    }
}

// A camera selector whose reading lies past the integer range names no
// camera entry: the video goes on and off without an undefined conversion.
TEST_F(QuintarTest, ACameraReadingPastTheIntegerRangeNamesNoCamera) {
    w.SetLinear("Camera", 1e12, 2e12);
    ASSERT_EQ(w.Position("Camera"), 2e12);
    EXPECT_EQ(Hook("Video", 1), 0);
    EXPECT_EQ(Hook("Video", 0), 0);
}

// On the camera path (no output selector; the camera selector not at the
// trinocular place) the video puts the positioner at the camera's own entry
// and gives the Raman place back when it goes off.
TEST_F(QuintarTest, OnTheCameraPathTheVideoTakesThePositionerToTheCamerasEntry) {
    constexpr int32_t kTandPos = 2;
    Motor("TandPos")["Mode"] &= ~1;
    board.SetMotor(kTandPos, 1, 3600);
    Pos("TandPos") = 3600;
    w.Par()["Params"]["VQQuintar"]["TandStep"] = 3600;
    w.SetLinear("Camera", 1.0, 2.0);
    ASSERT_EQ(Hook("Video", 1), 0);
    EXPECT_EQ(board.Position(kTandPos), 6500) << "entry 2 of the positioner";
    ASSERT_EQ(Hook("Video", 0), 0);
    EXPECT_EQ(board.Position(kTandPos), 3600);
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Params"]["VQQuintar"]["TandStep"]), 3600);
}

// With the third camera in Raman mode and that camera chosen, a request to
// switch the video on switches it off: the laser stays where it is.
TEST_F(QuintarTest, WithTheThirdCameraChosenTheVideoIsNotSwitchedOn) {
    w.SetLinear("Camera", 1.0, 2.0);
    ASSERT_EQ(static_cast<int32_t>(w.Position("Camera")), 2);
    Device()["Option"] = 1;
    ASSERT_EQ(Hook("Video", 1), 0);
    EXPECT_EQ(board.Position(kLaser), 280);
    Device()["Option"] = 0;
    ASSERT_EQ(Hook("Video", 1), 0);
    EXPECT_EQ(board.Position(kLaser), 0) << "without the option the video goes on";
}

TEST_F(QuintarTest, WithNothingDrivenTheVideoSwitchAsksForTheIlluminatorByHand) {
    // The trinocular path (the camera selector at 0) with a manual
    // illuminator and no positioner: a transient prompt each way.
    const CVQVar message = w.Data()["Info"]["Temp"]["Message"];
    struct Case {
        int32_t video;
        const char* text;
    };
    for (const Case& c : {Case{1, "Please Set the illuminator to the Viewing Position (2)"},
                          Case{0, "Please Set the illuminator to the Raman Position (1)"}}) {
        SCOPED_TRACE(c.video);
        message.Remove(1);
        ASSERT_EQ(Hook("Video", c.video), 0);
        EXPECT_STREQ(message["Text"].GetString().c_str(), c.text);
        EXPECT_STREQ(message["Title"].GetString().c_str(), "Quintar Video");
        EXPECT_EQ(static_cast<int32_t>(message["Transp"]), 255);
    }
    // With the positioner driven nothing is asked.
    Motor("TandPos")["Mode"] &= ~1;
    message.Remove(1);
    ASSERT_EQ(Hook("Video", 1), 0);
    EXPECT_FALSE(message["Text"].Exists());
}

TEST_F(QuintarTest, AGratingMovedDownStartsTheSpectrometerWithAReferenceRun) {
    const CVQVar state = w.Config()["Common"]["MotorState"]["Spectro"]["VQQuintar"];
    struct Case {
        int32_t from, to;
        bool removed;
    };
    for (const Case& c : {Case{2, 1, true}, Case{1, 2, false}}) {
        SCOPED_TRACE(c.from);
        Pos("Grating") = c.from;
        state = 5;
        Hook("Grating", c.to);
        EXPECT_EQ(!state.Exists(), c.removed);
    }
}

TEST_F(QuintarTest, WithTheSecondWheelTheCombinedFilterValueIsSplitOverBothWheels) {
    Motor("FilterV")["Mode"] &= ~1;
    const CVQVar runState = w.Data()["Temp"]["MotorState"]["VQQuintar"]["Filter"];
    runState = 3;
    ASSERT_EQ(Hook("Filter", 13), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Filter")), 13);
    EXPECT_EQ(static_cast<int32_t>(w.Root().MoveMotor("FilterV", w.Ctx(), 3, nullptr, nullptr)), 3)
        << "the base wheel at its position index 3";
    EXPECT_EQ(static_cast<int32_t>(runState), 2) << "the FilterV move cleared bit 0 of Filter's state";
}

// Without the board the combined filter value is not reached: the request
// fails and the recorded value stays.
TEST_F(QuintarTest, AFailedFilterMoveIsNotSplitOverTheWheelsNorRecorded) {
    Motor("FilterV")["Mode"] &= ~1;
    Pos("Filter") = 2;
    board.goSilent();
    EXPECT_LT(Hook("Filter", 13), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Filter")), 2);
}

// Without the board the laser shutters do not change: the request fails and
// the recorded state stays.
TEST_F(QuintarTest, AFailedShutterMoveFailsTheRequestAndKeepsTheRecordedState) {
    Motor("LaserShutterAll")["Mode"] = 0x800;
    board.goSilent();
    for (const char* shutter : {"LaserShutter", "LaserShutterAll"}) {
        SCOPED_TRACE(shutter);
        Pos(shutter) = 0;
        EXPECT_LT(Hook(shutter, 1), 0);
        EXPECT_EQ(static_cast<int32_t>(Pos(shutter)), 0);
    }
}

// A laser shutter whose output the configuration marks as inverted is
// sent the other state; its position is the state asked for.
TEST_F(QuintarTest, AnInvertedLaserShutterGetsTheOtherOutputAndKeepsTheAskedPosition) {
    Device()["Option"] = 4;  // LaserShutter2 inverted
    ASSERT_EQ(Hook("LaserShutter2", 1), 0);
    ASSERT_FALSE(OutputWrites().empty());
    EXPECT_EQ(OutputWrites().back() & 0x02, 0) << "mask 2 cleared";
    EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutter2")), 1);
    ASSERT_EQ(Hook("LaserShutter2", 0), 0);
    EXPECT_EQ(OutputWrites().back() & 0x02, 0x02);
    EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutter2")), 0);
}

// What goes to the board once per loading or only on a change: the
// set-points while a fan regulates, sent again only after one changed; the
// start action at the end of the first move; an illuminator value asked for
// twice is sent once.
TEST_F(QuintarTest, SetPointsStartActionAndIlluminatorAreSentOnlyWhenDue) {
    Motor("Illuminator")["Mode"] = 0xCB0;
    Device()["TempMode"] = 2;
    Device()["Temperature"][0] = 20;
    Device()["Temperature"][1] = 25;
    const struct {
        const char* what;
        int32_t tempMode, t1, illuminator;
        size_t outputs, setPoints, starts;  // frames sent by the call
    } cases[] = {{"first move", 2, 25, 1, 1, 1, 1},
                 {"same value", 2, 25, 1, 0, 0, 0},
                 {"set-points unchanged", 2, 25, 0, 1, 0, 0},
                 {"a set-point changed", 2, 30, 1, 1, 1, 0},
                 {"no fan regulates", 0, 35, 0, 1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Device()["TempMode"] = c.tempMode;
        Device()["Temperature"][1] = c.t1;
        const size_t outputs = board.Count(0x84), setPoints = board.Count(0x8C),
                     starts = board.Count(0x86);
        ASSERT_EQ(Hook("Illuminator", c.illuminator), 0);
        EXPECT_EQ(board.Count(0x84) - outputs, c.outputs);
        EXPECT_EQ(board.Count(0x8C) - setPoints, c.setPoints);
        EXPECT_EQ(board.Count(0x86) - starts, c.starts);
    }
    const auto sent = board.FramesWith(0x8C);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(static_cast<uint8_t>(sent.back()[2]), 20);
    EXPECT_EQ(static_cast<uint8_t>(sent.back()[3]), 30);
}

// With the variable illuminator in use the video leaves the illuminator
// alone when it goes on (the user sets the variable one) and turns it off
// when it goes off; without it the video sets the illuminator both ways.
TEST_F(QuintarTest, WithTheVariableIlluminatorTheVideoOnlyTurnsTheIlluminatorOff) {
    Motor("Illuminator")["Mode"] = 0xCB0;
    const auto illuminatorWrites = [&](size_t from) {
        std::vector<int> values;
        const auto frames = board.FramesWith(0x84);
        for (size_t i = from; i < frames.size(); ++i)
            if (frames[i][2] == 5) values.push_back(static_cast<uint8_t>(frames[i][3]));
        return values;
    };
    size_t from = 0;
    const struct {
        int32_t variableMode;
        std::vector<int> on, off;
    } cases[] = {{0x100C24, {}, {0}}, {0x100C25, {1}, {0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variableMode);
        Motor("IlluminatorV")["Mode"] = c.variableMode;
        Pos("Illuminator") = 7;  // another value, so that each one asked for is sent
        from = board.FramesWith(0x84).size();
        ASSERT_EQ(Hook("Video", 1), 0);
        EXPECT_EQ(illuminatorWrites(from), c.on);
        Pos("Illuminator") = 7;
        from = board.FramesWith(0x84).size();
        ASSERT_EQ(Hook("Video", 0), 0);
        EXPECT_EQ(illuminatorWrites(from), c.off);
    }
}

// A move that failed for want of a board is not remembered as sent: the
// same illuminator value asked again tries the board again and fails again.
TEST_F(QuintarTest, AnIlluminatorValueThatFailedIsTriedAgain) {
    Motor("Illuminator")["Mode"] = 0xCB0;
    board.goSilent();
    EXPECT_LT(Hook("Illuminator", 1), 0);
    EXPECT_LT(Hook("Illuminator", 1), 0) << "not answered as done";
    EXPECT_EQ(CountErrors("Connection with electronics failed"), 2);
}

// The variable illuminator's reading is not moved by an illuminator value
// that no board took: it keeps the earlier one, or stays unset.
TEST_F(QuintarTest, AFailedIlluminatorMoveLeavesTheVariableIlluminatorsReading) {
    Motor("Illuminator")["Mode"] = 0xCB0;
    Motor("IlluminatorV")["Mode"] = 0x100C24;  // in use: it follows the illuminator
    board.goSilent();
    Pos("IlluminatorV") = 3;
    EXPECT_LT(Hook("Illuminator", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("IlluminatorV")), 3);
    Pos("IlluminatorV").Remove(1);
    EXPECT_LT(Hook("Illuminator", 2), 0);
    EXPECT_FALSE(Pos("IlluminatorV").Exists());
}

// A motor without electronics (Mode bit 2) is never sent and its position is
// not written; one without an address only has its position written.
TEST_F(QuintarTest, MotorsWithoutElectronicsOrAddressSendNothing) {
    const struct {
        const char* motor;
        int32_t mode, addr;
        bool recorded;
    } cases[] = {{"AuxOff", 0x804, 3, false}, {"AuxNoAddr", 0x800, -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.motor);
        Motor(c.motor)["Mode"] = c.mode;
        Motor(c.motor)["Type"] = 2;
        Motor(c.motor)["Addr"] = c.addr;
        const size_t frames = board.Frames().size();
        ASSERT_EQ(Hook(c.motor, 7), 0);
        EXPECT_EQ(board.Frames().size(), frames);
        EXPECT_EQ(Pos(c.motor).Exists() != 0, c.recorded);
        if (c.recorded) {
            EXPECT_EQ(static_cast<int32_t>(Pos(c.motor)), 7);
        }
    }
}

// The video switch closes the open laser shutters first and opens them again
// after it; with the second filter wheel in use, the video off takes its
// output from the filter position.
TEST_F(QuintarTest, TheVideoClosesTheOpenShuttersAroundItAndTakesTheFilterOutput) {
    board.SetOutputByte(0x05);
    Pos("LaserShutter1") = 1;
    Pos("LaserShutter3") = 1;
    ASSERT_EQ(Hook("Video", 1), 0);
    const std::vector<int> writes = OutputWrites();
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(writes[0], 0x04) << "LaserShutter1 closed first";
    EXPECT_EQ(writes[1], 0x00) << "then LaserShutter3; LaserShutter2 untouched";
    EXPECT_EQ(writes.back(), 0x05) << "both open again";
    EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutter1")), 1);
    EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutter3")), 1);
    EXPECT_FALSE(Pos("LaserShutter2").Exists() && static_cast<int32_t>(Pos("LaserShutter2")) != 0);

    Motor("FilterV")["Mode"] &= ~1;
    Pos("Filter") = 135;
    const size_t from = board.FramesWith(0x84).size();
    ASSERT_EQ(Hook("Video", 0), 0);
    const auto frames = board.FramesWith(0x84);
    std::vector<int> video;
    for (size_t i = from; i < frames.size(); ++i)
        if (frames[i][2] == 1) video.push_back(static_cast<uint8_t>(frames[i][3]));
    EXPECT_EQ(video, (std::vector<int>{1})) << "target 135 / 10 = 13: the output on, not off";
    EXPECT_EQ(static_cast<int32_t>(Pos("Video")), 0) << "the value asked for is recorded";
}

TEST_F(QuintarTest, AllLaserShuttersOpenTogetherAndTheirPositionIsKept) {
    // The start-up table has no record for it; a configured one is served.
    ASSERT_EQ(Hook("LaserShutterAll", 1), 0);
    EXPECT_FALSE(Pos("LaserShutterAll").Exists());
    Motor("LaserShutterAll")["Mode"] = 0x800;
    ASSERT_EQ(Hook("LaserShutterAll", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutterAll")), 1);
    ASSERT_FALSE(OutputWrites().empty());
    EXPECT_EQ(OutputWrites().back(), 0x07);
    ASSERT_EQ(Hook("LaserShutterAll", 0), 0);
    EXPECT_EQ(OutputWrites().back(), 0x00);
    EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutterAll")), 0);
}

}  // namespace

namespace {

class QuintarTypeTest : public QuintarTest {
protected:
    int32_t Choose(const char* button, int32_t answer) {
        w.prompt.SetFixedAnswer(answer);
        const CommandRecorder page = kestrola::acquisition_testing::BuildHook(
            *w.world, w.Ctx(), "InstrGratings", static_cast<int32_t>(GetHash("VQQuintar")));
        return kestrola::acquisition_testing::Press(page.Find(VQW_KIND_BUTTON, button), w.Ctx());
    }
};

TEST_F(QuintarTypeTest, TheOneBuildTakesSpectroAndLaserOffTheElectronics) {
    ASSERT_EQ(Choose("One 532", IDYES), 0);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectro")["Addr"]), -1);
    EXPECT_EQ(static_cast<int32_t>(Motor("Laser")["Addr"]), -4);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectro")["Mode"]) & 0x200000, 0x200000);
    EXPECT_EQ(static_cast<int32_t>(Motor("Laser")["Values"][0]), 532);
    EXPECT_EQ(static_cast<int32_t>(Motor("Grating")["Skip"]), -2);
    EXPECT_EQ(static_cast<int32_t>(Device()["CommonMode"]), 2);
    ASSERT_EQ(Choose("Standard", IDYES), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Laser")["Values"][0]), 786.704);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectro")["Addr"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectro")["Mode"]) & 0x200000, 0);
}

TEST_F(QuintarTypeTest, DeclinedNothingIsWrittenAndPlusNeedsAnInstrumentEntry) {
    ASSERT_EQ(Choose("One 785", IDNO), 0);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectro")["Addr"]), 1);
    // The instrument selector names an entry that does not exist: refused.
    w.Instrument().Remove(1);
    ASSERT_EQ(Choose("Plus", IDYES), 0);
    EXPECT_FALSE(w.Instrument().Exists());
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectro")["Back"]), 100);
    // With the entry, "Plus" writes the build's constants there.
    w.Instrument()["Af"][0] = 0.001;
    ASSERT_EQ(Choose("Plus", IDYES), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(w.Instrument()["Bf"][3]), 511000.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(w.Instrument()["Af"][0]), 0.000010475);
    EXPECT_EQ(static_cast<int32_t>(Motor("Spectro")["Back"]), 4000);
    EXPECT_EQ(static_cast<int32_t>(Motor("Illuminator")["Mode"]) & 1, 0);
}

// An instrument value that is no 32-bit number names no device entry:
// "Plus" is refused, says so and writes nothing, the instrument's own entry
// kept.
TEST_F(QuintarTypeTest, PlusIsRefusedWhenTheInstrumentValueIsNoEntryNumber) {
    const CVQVar values = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"];
    for (const double value : {std::nan(""), 1e12, -1e12, 2147483648.0}) {
        SCOPED_TRACE(value);
        values[0] = value;
        const double read = w.Position("Instrument");
        ASSERT_TRUE(std::isnan(value) ? std::isnan(read) : read == value) << read;
        const int before = CountErrors("No instrument entry");
        ASSERT_EQ(Choose("Plus", IDYES), 0);
        EXPECT_EQ(CountErrors("No instrument entry"), before + 1);
        EXPECT_EQ(static_cast<int32_t>(Motor("Spectro")["Back"]), 100);
        EXPECT_DOUBLE_EQ(static_cast<double>(w.Instrument()["Af"][0]), 0.001);
        EXPECT_FALSE(w.Instrument()["Bf"].Exists());
    }
}

}  // namespace

namespace {

// The page: a row of its own identity holding the title and the four
// buttons, each bound to the command with its type.
TEST_F(QuintarTypeTest, ThePageDeclaresTheFourBuildButtons) {
    const int32_t key = static_cast<int32_t>(GetHash("VQQuintar"));
    const auto rows =
        kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
            *w.world, w.Ctx(), "InstrGratings", key);
    EXPECT_EQ(rows.Lines(key), (std::vector<std::string>{
                                   "6 0 10 +837", "(", "5 0 0 Instrument type", "4 0 0 Standard",
                                   "4 0 0 One 532", "4 0 0 One 785", "4 0 0 Plus", ")"}));
    const CommandRecorder page =
        kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "InstrGratings", key);
    const char* buttons[] = {"Standard", "One 532", "One 785", "Plus"};
    for (int32_t t = 0; t < 4; ++t) {
        const CommandRecorder::Widget* button = page.Find(VQW_KIND_BUTTON, buttons[t]);
        ASSERT_NE(button, nullptr) << buttons[t];
        EXPECT_NE(button->method, nullptr);
        EXPECT_EQ(button->p1, t);
        EXPECT_EQ(button->p2, 0);
    }
}

// What each build leaves, and in which kind of number: the laser and grating
// values of "Standard" and "One" builds, the device constants and the name.
// A type no button gives performs only the final writes, with the
// "Standard" values.
TEST_F(QuintarTypeTest, EachBuildWritesItsValuesAsTheirOwnKindOfNumber) {
    const CommandRecorder page = kestrola::acquisition_testing::BuildHook(
        *w.world, w.Ctx(), "InstrGratings", static_cast<int32_t>(GetHash("VQQuintar")));
    const CommandRecorder::Widget* standard = page.Find(VQW_KIND_BUTTON, "Standard");
    ASSERT_NE(standard, nullptr);
    const CVQVar name = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Names"][3];
    struct Case {
        int32_t type;
        int32_t laserKind;
        double laser;
        int32_t grating;
        double af;
        int32_t bf, addr, skip;
        const char* name;
    };
    const Case cases[] = {{1, VQ_INT, 532, 900, 0.001, 1000, -1, -2, "Quintar One"},
                          {0, VQ_DOUBLE, 786.704, 600, 0.000010475, 44950, 1, 0, "Quintar"},
                          {2, VQ_INT, 785, 400, 0.001, 1000, -1, -2, "Quintar One"},
                          {7, VQ_INT, 785, 400, 0.000010475, 44950, 1, 0, "Quintar"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        w.prompt.SetFixedAnswer(IDYES);
        ASSERT_EQ(standard->method(standard->object, c.type, 0, w.Ctx()), 0);
        const CVQVar laser = Motor("Laser")["Values"][0];
        EXPECT_EQ(laser.GetKind() & VQ_KIND_MASK, c.laserKind);
        EXPECT_DOUBLE_EQ(static_cast<double>(laser), c.laser);
        EXPECT_EQ(Motor("Grating")["Values"][0].GetKind() & VQ_KIND_MASK, VQ_INT);
        EXPECT_EQ(static_cast<int32_t>(Motor("Grating")["Values"][0]), c.grating);
        EXPECT_EQ(Device()["Af"][0].GetKind() & VQ_KIND_MASK, VQ_DOUBLE);
        EXPECT_DOUBLE_EQ(static_cast<double>(Device()["Af"][0]), c.af);
        EXPECT_EQ(Device()["Bf"][0].GetKind() & VQ_KIND_MASK, VQ_INT);
        EXPECT_EQ(static_cast<int32_t>(Device()["Bf"][0]), c.bf);
        EXPECT_EQ(static_cast<int32_t>(Motor("Spectro")["Addr"]), c.addr);
        EXPECT_EQ(static_cast<int32_t>(Motor("Laser")["Addr"]), 4 * c.addr);
        for (const char* motor : {"Hole", "Slit", "Grating"})
            EXPECT_EQ(static_cast<int32_t>(Motor(motor)["Skip"]), c.skip) << motor;
        EXPECT_STREQ(name.GetString().c_str(), c.name);
    }
}

// "Plus" on the module's own device entry: the entry goes with every
// setting of the configuration pages, gets the build's lists, and the final
// writes put the instrument's own "Af" / 0 and the integer "Bf" / 0 over
// the lists' first entries.
TEST_F(QuintarTypeTest, PlusOnTheOwnDeviceEntryReplacesItWhole) {
    Device()["TempMode"] = 2;
    Device()["Log"] = 1;
    Device()["SpMode"] = 4;
    w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0] =
        static_cast<double>(static_cast<int32_t>(GetHash("VQQuintar")));
    ASSERT_EQ(Choose("Plus", IDYES), 0);
    EXPECT_FALSE(Device()["TempMode"].Exists());
    EXPECT_FALSE(Device()["Log"].Exists());
    EXPECT_EQ(static_cast<int32_t>(Device()["SpMode"]), 1) << "the old entry's mode went with it";
    EXPECT_EQ(Device()["Gamma"].GetSize(), 4);
    EXPECT_DOUBLE_EQ(static_cast<double>(Device()["SpMax"][3]), 690.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Device()["Bf"][1]), 212000.0);
    EXPECT_EQ(Device()["Bf"][0].GetKind() & VQ_KIND_MASK, VQ_INT);
    EXPECT_EQ(static_cast<int32_t>(Device()["Bf"][0]), 44950);
    EXPECT_DOUBLE_EQ(static_cast<double>(Device()["Af"][0]), 0.000010475);
    EXPECT_EQ(static_cast<int32_t>(Device()["CommonMode"]), 0);
    const double values[] = {785.0, 638.0, 532.0}, steps[] = {280.0, 145.0, 10.0};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Laser")["Values"][i]), values[i]);
        EXPECT_EQ(Motor("Laser")["Steps"][i].GetKind() & VQ_KIND_MASK, VQ_DOUBLE);
        EXPECT_DOUBLE_EQ(static_cast<double>(Motor("Laser")["Steps"][i]), steps[i]);
    }
    EXPECT_STREQ(
        w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Names"][3].GetString().c_str(),
        "Quintar Plus");
    EXPECT_EQ(static_cast<int32_t>(Motor("Illuminator")["Addr"]), 8);
    EXPECT_EQ(static_cast<int32_t>(Motor("Hole")["Back"]), 600);
}

// With two instrument modules the name goes into the record of the one the
// instrument selector has now, the owner its position holds, not the first.
TEST_F(QuintarTypeTest, TheInstrumentNameGoesToTheSelectorsCurrentOwner) {
    const CVQVar cfg = w.Config();
    CVQVar selector = cfg["Hardware"]["Selectors"]["Instrument"];
    if (selector.Get(-1) == -1) selector = static_cast<int32_t>(GetHash("InstrumentChoice"));
    const int32_t s = selector.Get(-1);
    const CVQVar records = cfg["Hardware"]["Motors"]["Instrument"];
    records["VQOther"]["Mode"] = static_cast<int32_t>(records["VQSim"]["Mode"]);
    records["VQOther"]["Names"][0] = "Other";
    cfg["Common"]["MotorPos"][s][0] = static_cast<int32_t>(GetHash("VQOther"));
    ASSERT_EQ(Choose("One 785", IDYES), 0);
    EXPECT_STREQ(records["VQOther"]["Names"][3].GetString().c_str(), "Quintar One");
    EXPECT_FALSE(records["VQSim"]["Names"][3].Exists()) << "written into the first module's record";
}

}  // namespace

namespace {

// A first start on an empty configuration: every record but "VideoF" with
// its new-record Mode, its identity, its selector entry and the count of its
// stops.
TEST_F(QuintarTest, AFirstStartWritesEveryRecordWithItsNewMode) {
    const struct {
        const char* id;
        const char* name;
        int32_t mode;
        int32_t addr;  // 99: none written
        int32_t stops;
    } rows[] = {
        {"Spectro", "Spectro", 0x804C22, 1, 0},          {"Grating", "Grating", 0x25464, 99, 0},
        {"Microscope", "Microscope", 0x431, 8, 2},       {"FilterV", "Filter", 0x900C23, 2, 6},
        {"Filter", "Filter", 0x900422, 2, 6},            {"Laser", "Laser", 0x8A0422, 4, 4},
        {"Slit", "Slit", 0x808422, 5, 4},                {"Hole", "Hole", 0x808422, 3, 3},
        {"LaserPol", "Laser pol", 0x800422, 2, 3},       {"RamanPol", "Raman pol", 0x800422, 6, 3},
        {"TandPos", "TandPos", 0xCA3, 2, 3},             {"Video", "Video", 0xCB0, 1, 0},
        {"VideoAFM", "VideoAFM", 0xCB1, 5, 0},           {"Trino", "Trino", 0xCB0, 6, 0},
        {"Fiber", "Fiber", 0x431, 7, 2},                 {"Output", "Output", 0x100C35, -1, 2},
        {"Illuminator", "Illuminator", 0xCB1, 5, 0},     {"LaserShutter1", "LaserShutter1", 0xCB0, 1, 0},
        {"LaserShutter2", "LaserShutter2", 0xCB0, 2, 0}, {"LaserShutter3", "LaserShutter3", 0xCB0, 4, 0},
        {"LaserShutter", "Laser", 0x101CA4, 99, 2},      {"WhiteLamp", "White lamp", 0x500CA0, 3, 0},
        {"StageXYPath", "StageXYPath", 0x1CA4, 99, 0},   {"ReadDiode", "ReadDiode", 0xCA0, 1, 0},
        {"LaserFilter", "Filter type", 0x20425, 99, 3},  {"IlluminatorV", "Illuminator", 0x100C25, 99, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const CVQVar m = Motor(r.id);
        EXPECT_STREQ(m["ID"].GetString().c_str(), r.id);
        EXPECT_STREQ(m["Name"].GetString().c_str(), r.name);
        EXPECT_EQ(static_cast<int32_t>(m["Mode"]), r.mode);
        EXPECT_EQ(m["Addr"].Exists(), r.addr != 99);
        if (r.addr != 99) {
            EXPECT_EQ(static_cast<int32_t>(m["Addr"]), r.addr);
        }
        EXPECT_EQ(m["Names"].GetSize(), r.stops);
        EXPECT_EQ(m["Values"].GetSize(), r.stops);
        EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"][r.id]),
                  static_cast<int32_t>(GetHash("Instrument")));
    }
    EXPECT_FALSE(Motor("VideoF").Exists());
    EXPECT_FALSE(w.Config()["Hardware"]["Selectors"]["VideoF"].Exists());
}

// Every fold button of the configuration page takes the skin's side: 0x80005
// where the skin puts expanders on the left, 0x80004 elsewhere.
// "Set default values" drops both wheels' filter tables, the value the
// combined table was built with and the older wheel, for the next start of
// the program to write the defaults again.
TEST_F(QuintarTest, SetDefaultValuesDropsTheFilterTablesForTheNextStart) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::Press;
    const auto own = static_cast<int32_t>(GetHash("VQQuintar"));
    Motor("Filter")["Values"][2] = 30.0;
    Motor("FilterR")["Mode"] = 1;
    // The value the combined table was last built with, under the key stored files know.
    const CVQVar built = Motor("FilterV")[static_cast<int32_t>(0xDEE0E82Cu)];
    built = 0.5;
    const CommandRecorder pages = BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
    ASSERT_EQ(Press(pages.Find(VQW_KIND_BUTTON, "Set default values"), w.Ctx()), 0);
    for (const char* motor : {"Filter", "FilterV"})
        for (const char* list : {"Names", "Values", "Steps"})
            EXPECT_FALSE(Motor(motor)[list].Exists()) << motor << " " << list;
    EXPECT_FALSE(built.Exists());
    EXPECT_TRUE(Motor("FilterV")["ExtraF"].Exists()) << "the extra filter's own transmission stays";
    EXPECT_FALSE(Motor("FilterR").Exists());
    EXPECT_TRUE(Motor("Filter")["Mode"].Exists()) << "the records themselves stay";
}

TEST_F(QuintarTest, TheConfigurationPagesFoldButtonsFollowTheSkinsExpanderSide) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    const auto own = static_cast<int32_t>(GetHash("VQQuintar"));
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree", own), 6);
}

}  // namespace

namespace {

// A start over a stored configuration: forced identity and Mode bits with the
// user's bits 0 and 16 kept, stored values left alone, a spectrometer without
// an address marked, and an older "FilterR" wheel taken over (when it was in
// use) as the base of the second filter wheel.
TEST(QuintarStart, AStoredConfigurationKeepsTheUsersValuesAndTakesOverTheOldWheel) {
    struct Case {
        int32_t oldWheelMode;
        bool takenOver;
    };
    for (const Case c : {Case{0x10000, true}, Case{0x1, false}}) {
        SCOPED_TRACE(c.oldWheelMode);
        PointDetectorWorld w(c.takenOver ? "quintar-old-wheel" : "quintar-unused-wheel");
        const CVQVar motors = w.Config()["Hardware"]["Motors"];
        auto own = [&](const char* motor) { return motors[motor]["VQQuintar"]; };
        own("Grating")["Mode"] = static_cast<int32_t>(0xFFFFFFFFu);
        own("Spectro")["Addr"] = -1.0;
        own("Spectro")["Mode"] = 0x10000;
        own("Laser")["Name"] = "renamed by the user";
        own("Slit")["Addr"] = 9.0;
        own("Hole")["Values"][0] = 150.0;
        const CVQVar old = own("FilterR");
        old["Mode"] = c.oldWheelMode;
        const double values[] = {100, 30, 3};
        const char* names[] = {"A", "B", "C"};
        for (int32_t i = 0; i < 3; ++i) {
            old["Values"][i] = values[i];
            old["Steps"][i] = 11 * (i + 1);
            old["Names"][i] = names[i];
        }
        motors["FilterR"]["VQOther"]["Mode"] = 0;  // another module's record stays
        w.Load("VQQuintar");

        EXPECT_EQ(static_cast<int32_t>(own("Grating")["Mode"]), 0x35465);
        EXPECT_EQ(static_cast<int32_t>(own("Spectro")["Mode"]), 0xA14C22);
        EXPECT_STREQ(own("Laser")["Name"].GetString().c_str(), "Laser");
        EXPECT_EQ(static_cast<int32_t>(own("Slit")["Addr"]), 9);
        EXPECT_DOUBLE_EQ(static_cast<double>(own("Hole")["Values"][0]), 150.0);
        EXPECT_FALSE(own("FilterR").Exists());
        EXPECT_TRUE(motors["FilterR"]["VQOther"].Exists());
        const CVQVar filter = own("Filter");
        if (c.takenOver) {
            EXPECT_DOUBLE_EQ(static_cast<double>(filter["Values"][1]), 30.0);
            EXPECT_EQ(static_cast<int32_t>(filter["Steps"][2]), 33);
            EXPECT_STREQ(filter["Names"][0].GetString().c_str(), "A");
            EXPECT_DOUBLE_EQ(static_cast<double>(filter["Values"][3]), 10.0) << "the defaults fill the rest";
            EXPECT_EQ(static_cast<int32_t>(own("FilterV")["Mode"]) & 1, 0) << "the second wheel in use";
            EXPECT_TRUE(own("VideoF").Exists());
            EXPECT_EQ(static_cast<int32_t>(filter["Mode"]), 0x4800426);
        } else {
            EXPECT_DOUBLE_EQ(static_cast<double>(filter["Values"][1]), 50.0);
            EXPECT_EQ(static_cast<int32_t>(own("FilterV")["Mode"]), 0x900C23);
            EXPECT_FALSE(own("VideoF").Exists());
            EXPECT_EQ(static_cast<int32_t>(filter["Mode"]), 0x900422);
        }
    }
}

}  // namespace

namespace {

// The five frames as they are declared, in order, each interactive widget
// bound to the instrument (the debug ones to its command), and each edit on
// the node it names: with set point 1 in use and the extra filter in.
TEST_F(QuintarTest, TheConfigurationFramesDeclareTheirWidgetsOnTheirNodes) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const auto own = static_cast<int32_t>(GetHash("VQQuintar"));
    Device()["TempMode"] = 1;
    TwoBaseFilters();
    const RowRecorder rows = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", own);
    std::vector<std::string> lines = rows.Lines(own);
    const auto boards = std::find(lines.begin(), lines.end(), "7 0x88400 1 Boards");
    ASSERT_NE(boards, lines.end());
    lines.erase(boards, lines.end());
    const auto frame = [](const std::string& title, int value) {
        return std::vector<std::string>{"7 0x88400 " + std::to_string(value) + " " + title, "(",
                                        "18 0x80004 0 Plus", ")", "("};
    };
    std::vector<std::string> expected;
    const auto add = [&](std::vector<std::string> part) {
        expected.insert(expected.end(), part.begin(), part.end());
    };
    add(frame("Temperature", 3));
    add({"5 0 0 Fan 1", "8 0x8000000 4", "9 0 1", "5 0x100 0 Fan 2", "8 0x8000100 4", "9 0 2", ")"});
    add(frame("Laser Delay and Options", 2));
    add({"5 0 0 Invers Shutter #", "6 0x40000000 100 +594", "(", "9 0 2 1", "9 0 4 2", "9 0 8 3", ")",
         "5 0 0 Delay (ms)", "8 0x8000000 4", ")"});
    add(frame("Specific Modes", 1));
    add({"9 0 1 Enable Raman mode for third camera", ")"});
    add(frame("Extra filter", 5));
    add({"5 0 0 Filter", "8 0x8000000 5", "9 0 -2", "4 0 0 Set default values",
         "5 0 0 (Required KR restart)", ")"});
    add(frame("Debug", 1));
    add({"6 0 10 +721", "(", "5 0 0 Motor", "8 0x8000000 0", "8 0x8000000 0", "8 0x8000000 4",
         "22 0 0 Run", "22 0 0 Init", ")", ")"});
    EXPECT_EQ(lines, expected);

    // The nodes: a value written through each edit and box is read at its path.
    std::vector<const RowRecorder::Widget*> edits, boxes;
    for (const auto& widget : rows.widgets) {
        if (widget.kind == VQW_KIND_EDIT && widget.hasNode) edits.push_back(&widget);
        if (widget.kind == VQW_KIND_CHECK && widget.hasNode) boxes.push_back(&widget);
    }
    ASSERT_GE(edits.size(), 7u);
    const CVQVar params = w.Par()["Params"]["VQQuintar"];
    const CVQVar expectedNodes[] = {Device()["Temperature"][0], Device()["Temperature"][1],
                                    Motor("LaserShutter")["Delay"], Motor("FilterV")["ExtraF"],
                                    params["MDebug"], Pos("Filter"), params["PDebug"]};
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        CVQVar node = edits[i]->node;
        node = static_cast<int32_t>(700 + i);
        EXPECT_EQ(static_cast<int32_t>(expectedNodes[i]), static_cast<int32_t>(700 + i));
    }
    ASSERT_GE(boxes.size(), 7u);
    const CVQVar boxNodes[] = {Device()["TempMode"], Device()["TempMode"], Device()["Option"],
                               Device()["Option"],   Device()["Option"],   Device()["Option"],
                               Motor("FilterV")["Mode"]};
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        CVQVar node = boxes[i]->node;
        node = static_cast<int32_t>(40 + i);
        EXPECT_EQ(static_cast<int32_t>(boxNodes[i]), static_cast<int32_t>(40 + i));
    }

    // Bindings: the debug widgets run the debug command, the button restores
    // the defaults, every other interactive widget only writes its node.
    const auto* target = edits[6];
    const auto* run = rows.Find(VQW_KIND_IMAGE, "Run");
    const auto* init = rows.Find(VQW_KIND_IMAGE, "Init");
    const auto* defaults = rows.Find(VQW_KIND_BUTTON, "Set default values");
    ASSERT_TRUE(run && init && defaults);
    EXPECT_TRUE(target->method && run->method && init->method && defaults->method);
    EXPECT_EQ(target->method, run->method);
    EXPECT_EQ(init->method, run->method);
    EXPECT_NE(defaults->method, run->method);
    EXPECT_EQ(target->p1, 0);
    EXPECT_EQ(run->p1, 0);
    EXPECT_EQ(init->p1, 0x8000);
    EXPECT_EQ(defaults->p1, 1);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NE(edits[i]->object, nullptr) << i;
        EXPECT_EQ(edits[i]->method, nullptr) << i;
    }
    for (const auto* box : boxes) EXPECT_EQ(box->method, nullptr);
}

// The table of the example: base filters 100, 50, 10 and 1 with an extra
// filter of 30 %; equal transmissions keep their order, a combined one after
// the base one. A second build with the same extra filter writes nothing.
TEST_F(QuintarTest, TheCombinedTableFollowsTheExampleAndIsBuiltOncePerExtraFilter) {
    using kestrola::acquisition_testing::BuildHook;
    const auto own = static_cast<int32_t>(GetHash("VQQuintar"));
    const CVQVar base = Motor("FilterV");
    const CVQVar filter = Motor("Filter");
    const struct {
        std::vector<double> bases;
        double extra;
        std::vector<double> values;
        std::vector<int32_t> steps;
        std::vector<std::string> names;
    } kCases[] = {
        {{100, 50, 10, 1}, 30, {100, 50, 30, 15, 10, 3, 1, 0.3}, {0, 1, 10, 11, 2, 12, 3, 13},
         {"100 %", "50 %", "30 %", "15 %", "10 %", "3 %", "1 %", "0.3 %"}},
        {{100, 10, 10}, 10, {100, 10, 10, 10, 1, 1}, {0, 1, 2, 10, 11, 12},
         {"100 %", "10 %", "10 %", "10 %", "1 %", "1 %"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.extra);
        base["Values"].Remove(1);
        for (size_t j = 0; j < c.bases.size(); ++j) base["Values"][static_cast<int32_t>(j)] = c.bases[j];
        base["Mode"] &= ~1;
        base["ExtraF"] = c.extra;
        BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
        ASSERT_EQ(filter["Values"].GetSize(), static_cast<int32_t>(c.values.size()));
        for (int32_t i = 0; i < static_cast<int32_t>(c.values.size()); ++i) {
            const auto k = static_cast<size_t>(i);
            EXPECT_NEAR(static_cast<double>(filter["Values"][i]), c.values[k], 1e-9) << i;
            EXPECT_EQ(static_cast<int32_t>(filter["Steps"][i]), c.steps[k]) << i;
            EXPECT_EQ(std::string(filter["Names"][i].GetString().c_str()), c.names[k]) << i;
        }
        EXPECT_DOUBLE_EQ(static_cast<double>(base[static_cast<int32_t>(0xDEE0E82Cu)]), c.extra);
        // The same extra filter again: the table is not built anew.
        filter["Names"][0] = "mine";
        BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
        EXPECT_EQ(std::string(filter["Names"][0].GetString().c_str()), "mine");
    }
}

// The extra-filter value reads 0 where it is missing: an extra filter of 0 %
// with no value yet counts as built, and the table is left as it is.
TEST_F(QuintarTest, AnExtraFilterOfZeroWithNoBuiltValueLeavesTheTable) {
    const int32_t own = TwoBaseFilters();
    const CVQVar base = Motor("FilterV");
    const CVQVar filter = Motor("Filter");
    base[static_cast<int32_t>(0xDEE0E82Cu)].Remove(1);
    base["ExtraF"] = 0.0;
    filter["Values"].Remove(1);
    filter["Values"][0] = 42.0;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
    EXPECT_EQ(filter["Values"].GetSize(), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(filter["Values"][0]), 42.0);
    EXPECT_FALSE(base[static_cast<int32_t>(0xDEE0E82Cu)].Exists());
}

// The debug move takes the named motor to the target in steps, from the
// target's edit as from "Move motor".
TEST_F(QuintarTest, TheDebugMoveTakesTheNamedMotorToItsTargetInSteps) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::Press;
    const auto own = static_cast<int32_t>(GetHash("VQQuintar"));
    const CVQVar params = w.Par()["Params"]["VQQuintar"];
    BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
    params["MDebug"] = "Laser";
    const auto page = BuildHook(*w.world, w.Ctx(), "ConfigTree", own);
    const auto* run = page.Find(VQW_KIND_IMAGE, "Run");
    ASSERT_NE(run, nullptr);
    params["PDebug"] = 300;
    ASSERT_EQ(Press(run, w.Ctx()), 0);
    EXPECT_EQ(board.Position(kLaser), 300);
    EXPECT_EQ(static_cast<int32_t>(Pos("Laser")), 300);
}

}  // namespace

namespace {

// The output selector switches the video on without resetting itself, and
// the viewing path it names is the one the video takes: the trinocular
// output (1) the trinocular branch, the camera output (0) the camera's.
// A direct video request selects the camera output again.
TEST_F(QuintarTest, TheOutputSelectorSwitchesTheVideoOnAlongThePathItNames) {
    Motor("Output")["Mode"] &= ~1;
    const CVQVar shownOutput = w.Par()["Params"]["VQAcquisition"]["Video"]["Output"];
    shownOutput = 1;
    ASSERT_EQ(Hook("Output", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Output")), 1) << "not reset by its own video move";
    EXPECT_EQ(static_cast<int32_t>(shownOutput), 1);
    EXPECT_EQ(board.Position(kLaser), 0) << "the video is on: the laser at its viewing place";
    EXPECT_EQ(static_cast<int32_t>(Pos("Trino")), 1) << "the trinocular branch";
    ASSERT_EQ(Hook("Video", 0), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Output")), 0) << "a direct video request";
    EXPECT_EQ(static_cast<int32_t>(shownOutput), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Trino")), 0);
    EXPECT_EQ(board.Position(kLaser), 280);

    ASSERT_EQ(Hook("Output", 0), 0);
    EXPECT_EQ(board.Position(kLaser), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Trino")), 0) << "the camera path keeps the eyepieces out";
}

// With the AFM video driven, the microscope's AFM position puts the camera
// selector on its AFM camera and shows its visible entry, as a whole number,
// to the video panel; without it the selector stays.
TEST_F(QuintarTest, TheAfmMicroscopeTakesTheCameraSelectorToTheAfmCamera) {
    Motor("Microscope")["Mode"] &= ~1;
    Motor("VideoAFM")["Mode"] &= ~1;
    w.SetLinear("Camera", 1.0, 0.0);
    const CVQVar shown = w.Par()["Params"]["VQAcquisition"]["Video"]["Camera"];
    ASSERT_EQ(Hook("Microscope", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Position("Camera")), 2);
    EXPECT_EQ(shown.GetKind(), VQ_INT) << "the visible entry is a whole number";
    EXPECT_EQ(static_cast<int32_t>(shown), 2);
    ASSERT_EQ(Hook("Microscope", 0), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Position("Camera")), 0);
    Motor("VideoAFM")["Mode"] |= 1;
    ASSERT_EQ(Hook("Microscope", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Position("Camera")), 0) << "no AFM video: the selector stays";
}

}  // namespace

namespace {

// The variable illuminator drives the illuminator: the illuminator's output
// is set and both positions hold the value, while the variable illuminator
// itself is never sent to the board. Without it in use nothing moves.
TEST_F(QuintarTest, TheVariableIlluminatorMovesTheIlluminatorAndIsNotSentItself) {
    Motor("Illuminator")["Mode"] = 0xCB0;
    const struct {
        int32_t mode;
        size_t outputs;
    } cases[] = {{0x100C25, 0}, {0x100C24, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Motor("IlluminatorV")["Mode"] = c.mode;
        Pos("Illuminator").Remove(1);
        Pos("IlluminatorV").Remove(1);
        const size_t outputs = board.Count(0x84), frames = board.Frames().size();
        ASSERT_EQ(Hook("IlluminatorV", 1), 0);
        EXPECT_EQ(board.Count(0x84) - outputs, c.outputs);
        if (!c.outputs) {
            EXPECT_EQ(board.Frames().size(), frames) << "a motor not in use moves nothing";
            EXPECT_FALSE(Pos("Illuminator").Exists());
            continue;
        }
        EXPECT_EQ(static_cast<int32_t>(Pos("Illuminator")), 1);
        EXPECT_EQ(static_cast<int32_t>(Pos("IlluminatorV")), 1);
    }
}

}  // namespace
