// VQVessarZelt staged in the assembled program, board 0's persona on "COM4"
// and board 1's on "COM3" (the search goes from COM9 down, so each board
// finds its own), the test clock installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "modules/acquisition/shared/sorvex/tests/sorvex_driver_test.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::Press;

namespace {

constexpr int32_t kSpectro = 1, kEdge42 = 6;

class ZeltTest : public kestrola::acquisition_testing::SorvexDriverTest {
protected:
    ZeltTest()
        : SorvexDriverTest("zelt", "VQVessarZelt",
                           {"Spectro", "Laser", "LaserShutter", "DetShutter", "Video", "Grating"}) {
    }
    CVQVar Laser() { return Motor("Laser"); }
    // The edge filter fitted, its angle motor at 0 with backlash `back`, the
    // unit 1/cm, laser 1, and its Raman cut-off table: cut 50..200 over
    // angles 1000..5000.
    void UseEdgeFilter(int32_t back) {
        for (const char* m : {"EdgeCut", "Edge42"}) Fit(m);
        Motor("Edge42")["Back"] = back;
        board0.SetMotor(kEdge42, 1, 0);
        const CVQVar info = w.Data()["Info"];
        for (int32_t i = 0; i < info["NameUnits"].GetSize(); ++i)
            if (std::string(info["NameUnits"][i].GetString().c_str()) == "1/cm") info["IndexUnit"] = i;
        Pos("Laser") = 1;
        Motor("Edge42")["Steps"][1] = 2000;
        const CVQVar raman = Laser()["EdgeMeas"][0];
        raman["MinCut"][1] = 50.0;
        raman["Cut"][1] = 100.0;
        raman["MaxCut"][1] = 200.0;
        raman["MinAngle"][1] = 1000;
        raman["MaxAngle"][1] = 5000;
    }
    void Fit(const char* name) { Motor(name)["Mode"] &= ~1; }
    kestrola::acquisition_testing::CommandRecorder Page(const char* hook) {
        return BuildHook(*w.world, w.Ctx(), hook, Key("VQVessarZelt"));
    }
};

TEST_F(ZeltTest, TheStartWritesFortyTwoRecordsWithTheirForcedBitsAndLinks) {
    int32_t records = 0;
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    for (int32_t i = 0; i < motors.GetSize(); ++i)
        records += motors[i]["VQVessarZelt"].Exists() ? 1 : 0;
    EXPECT_EQ(records, 42);
    EXPECT_EQ(static_cast<int32_t>(Motor("Video")["Mode"]), static_cast<int32_t>(0x80000cb0u));
    EXPECT_EQ(static_cast<int32_t>(Motor("Edge41")["Mode"]), 0x800ca3) << "not fitted by default";
    EXPECT_STREQ(Motor("Pol1")["Unit"].GetString().c_str(), "\xB0");
    EXPECT_STREQ(Motor("PolSel2")["LinkTo"].GetString().c_str(), "Pol2");
    EXPECT_EQ(Motor("Filter")["Values"].GetSize(), 9);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("EdgeCut")["Af"]), 0.0001);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"]["StageXYPath"]),
              Key("Instrument"));
}

// A first start on an empty configuration gives each of the 42 records its
// name, its default Mode (bit 0 set: not fitted), its stops and its selector
// entry.
TEST_F(ZeltTest, AFirstStartGivesEveryRecordItsNameDefaultModeAndStops) {
    const struct {
        const char* id;
        const char* name;
        int32_t mode;
        int32_t stops;
    } rows[] = {
        {"Grating", "Grating", static_cast<int32_t>(0x24470u), 0},
        {"Filter", "ND Filter", static_cast<int32_t>(0x900422u), 9},
        {"Measurement", "Measurement", static_cast<int32_t>(0xa0425u), 3},
        {"Laser", "Laser", static_cast<int32_t>(0x200a1424u), 5},
        {"LaserFilter", "Filter type", static_cast<int32_t>(0x20425u), 3},
        {"MonoHead", "Mono head", static_cast<int32_t>(0x425u), 2},
        {"Spectro", "Spectro", static_cast<int32_t>(0x804c22u), 0},
        {"Slit", "Slit", static_cast<int32_t>(0x808422u), 0},
        {"Hole", "Hole", static_cast<int32_t>(0x808422u), 0},
        {"Video", "Video", static_cast<int32_t>(0x80000cb0u), 0},
        {"VideoAFM", "VideoAFM", static_cast<int32_t>(0x80000cb1u), 0},
        {"LaserShutter", "Laser", static_cast<int32_t>(0x100ca0u), 2},
        {"Edge", "Edge 2Pos", static_cast<int32_t>(0xcb1u), 0},
        {"BeamExp", "Beam Expander", static_cast<int32_t>(0xcb1u), 0},
        {"Diode", "Diode", static_cast<int32_t>(0xcb0u), 0},
        {"VisUV", "Range", static_cast<int32_t>(0x431u), 2},
        {"DetPath", "DetPath", static_cast<int32_t>(0x1ca4u), 0},
        {"AFM", "AFM", static_cast<int32_t>(0x431u), 2},
        {"Fiber", "Fiber Entrance", static_cast<int32_t>(0xcb1u), 0},
        {"SecExit", "2nd Exit", static_cast<int32_t>(0xcb1u), 0},
        {"ThirdExit", "3rd Exit", static_cast<int32_t>(0xcb1u), 0},
        {"Laser2", "LaserInt/Ext Motor", static_cast<int32_t>(0xcb1u), 0},
        {"Laser3", "BenchMotor Laser2", static_cast<int32_t>(0xcb1u), 0},
        {"Laser4", "BenchMotor Laser3", static_cast<int32_t>(0xcb1u), 0},
        {"Laser5", "BenchMotor Laser4", static_cast<int32_t>(0xcb1u), 0},
        {"Laser6", "BenchMotor Laser5", static_cast<int32_t>(0xcb1u), 0},
        {"DetShutter", "Detector Shutter", static_cast<int32_t>(0xcb1u), 0},
        {"Splitter", "Splitter", static_cast<int32_t>(0x800423u), 3},
        {"Density", "Density", static_cast<int32_t>(0x900423u), 7},
        {"PolSel1", "Laser. Pol.", static_cast<int32_t>(0x425u), 7},
        {"PolSel2", "Raman. Pol.", static_cast<int32_t>(0x425u), 4},
        {"Pol1", "Laser Pol.", static_cast<int32_t>(0x808423u), 0},
        {"Pol2", "Raman Pol.", static_cast<int32_t>(0x808423u), 0},
        {"Pol3", "SpecialMotor4", static_cast<int32_t>(0x808423u), 0},
        {"Transmission", "Transmission", static_cast<int32_t>(0x800423u), 4},
        {"TrFiber", "Transmission Entrance", static_cast<int32_t>(0xcb1u), 0},
        {"InjFiber", "Fiber Injection", static_cast<int32_t>(0xcb1u), 0},
        {"Edge41", "Edge Position", static_cast<int32_t>(0x800ca3u), 4},
        {"Edge42", "Edge Angle", static_cast<int32_t>(0x800ca3u), 4},
        {"Entrance", "Collection", static_cast<int32_t>(0x425u), 3},
        {"EdgeCut", "Cut-off", static_cast<int32_t>(0xc08425u), 0},
        {"StageXYPath", "StageXYPath", static_cast<int32_t>(0x1ca4u), 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const CVQVar m = Motor(r.id);
        EXPECT_STREQ(m["ID"].GetString().c_str(), r.id);
        EXPECT_STREQ(m["Name"].GetString().c_str(), r.name);
        EXPECT_EQ(static_cast<int32_t>(m["Mode"]), r.mode);
        EXPECT_EQ(m["Values"].GetSize(), r.stops);
        EXPECT_EQ(m["Names"].GetSize(), r.stops);
        EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"][r.id]), Key("Instrument"));
    }
    EXPECT_FALSE(Motor("Filter")["Skip"].Exists()) << "nine stops need no hiding";
    EXPECT_FALSE(Motor("Pol1")["Minz"].Exists()) << "no element table, no calibration";
}

TEST_F(ZeltTest, TheSpectrometersSpeedFollowsTheLengthOfItsMove) {
    struct Case {
        int32_t to, speed, accel;
    } cases[] = {{1500, 1500, 166}, {800, 1000, 0}, {20000, 15000, 6333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        board0.SetMotor(kSpectro, 1, 0);
        Pos("Spectro") = 0;
        ASSERT_EQ(Hook("Spectro", c.to), 0);
        EXPECT_EQ(LastMove(board0, kSpectro), (std::vector<int32_t>{c.to, c.speed, c.accel}));
        EXPECT_EQ(board0.Position(kSpectro), c.to);
    }
}

TEST_F(ZeltTest, TheGratingMovesOnlyWhenItsSideChanges) {
    ASSERT_EQ(Hook("Grating", 3), 0);
    const size_t sets = board0.Count(0x84);
    EXPECT_EQ(board0.Output(8), 2);
    ASSERT_EQ(Hook("Grating", 3), 0);
    EXPECT_EQ(board0.Count(0x84), sets) << "the second order returns at once";
    ASSERT_EQ(Hook("Grating", 9), 0);
    EXPECT_EQ(board0.Output(8), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Grating")), 9);
}

TEST_F(ZeltTest, ACardOneShutterOrderWakesTheSilentSecondBoardWithAPulseOfTheFirst) {
    board1.SleepUntilPulse(board0, 0x04);
    Motor("LaserShutter")["Card"] = 1;
    ASSERT_EQ(Hook("LaserShutter", 1), 0);
    std::vector<int> writes;
    for (const std::string& f : board0.FramesWith(0x88))
        writes.push_back(static_cast<uint8_t>(f[2]));
    EXPECT_EQ(writes, (std::vector<int>{0x04, 0x00}))
        << "LaserShutter's output bit pulsed on board 0";
    EXPECT_TRUE(board1.Awake());
    EXPECT_EQ(board1.OutputByte() & 0x04, 0x04) << "the order reached board 1 after its new search";
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Locals"]["VQVessarZelt"]["PrevPort"][1]), 6) << "COM3";
}

// A first board that serves card 1 takes the card-1 orders itself: the
// second board is neither woken nor searched.
TEST_F(ZeltTest, ACardOneOrderGoesToTheFirstBoardWhenItServesCardOne) {
    board0.SetBoardKind(1);
    Motor("LaserShutter")["Card"] = 1;
    ASSERT_EQ(Hook("LaserShutter", 1), 0);
    EXPECT_EQ(board0.OutputByte() & 0x04, 0x04) << "the order reached board 0";
    EXPECT_EQ(board0.Count(0x88), 1u) << "one write: no wake-up pulse";
    EXPECT_TRUE(board1.Frames().empty()) << "board 1 never asked";
}

// The settle time of an order is waited for after it, except when the video
// is ordered to the state it was last ordered to.
TEST_F(ZeltTest, AVideoOrderedToItsLastStateDoesNotWaitItsSettleTime) {
    Motor("Video")["Delay"] = 5000;
    const auto order = [&](int32_t target) {
        const auto start = w.clock.elapsed();
        EXPECT_EQ(Hook("Video", target), 0);
        return std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.elapsed() - start);
    };
    EXPECT_GE(order(1), std::chrono::milliseconds(5000));
    EXPECT_LT(order(1), std::chrono::milliseconds(5000)) << "the same state again";
    EXPECT_GE(order(0), std::chrono::milliseconds(5000));
}

// After a power cycle the spectrometer is referenced, moved out to 5000 and
// referenced again before its move; the warning comes once per module.
TEST_F(ZeltTest, AfterAPowerCycleTheSpectrometerIsReferencedTwiceAndTheWarningComesOnce) {
    board0.SetMotor(kSpectro, 1, 0);
    Pos("Spectro") = 0;
    board0.PowerCycle();
    ASSERT_EQ(Hook("Spectro", 2000), 0);
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 1);
    EXPECT_EQ(board0.Count(0x92), 2u) << "both reference runs end with the counter reset";
    std::vector<int32_t> outward;
    for (const std::string& f : board0.FramesWith(0x90)) {
        const auto* b = reinterpret_cast<const uint8_t*>(f.data());
        if (b[2] == kSpectro && (b[8] | (b[9] << 8)) == 1000 && (b[10] | (b[11] << 8)) == 0)
            outward.push_back(b[4] | (b[5] << 8) | (b[6] << 16));
    }
    EXPECT_NE(std::find(outward.begin(), outward.end(), 5000), outward.end());
    EXPECT_EQ(board0.Position(kSpectro), 2000);
    board0.PowerCycle();
    ASSERT_EQ(Hook("Spectro", 1500), 0);
    EXPECT_EQ(CountErrors("Electronics has been restarted"), 1) << "no second warning";
    EXPECT_EQ(board0.Position(kSpectro), 1500);
}

TEST_F(ZeltTest, FanSetPointsAreSentOnlyWhenOneChanges) {
    Device()["TempMode"] = 1;
    Device()["Temperature"][0] = 20;
    Device()["Temperature"][1] = 25;
    ASSERT_EQ(Hook("Grating", 3), 0);
    EXPECT_EQ(board0.Count(0x8C), 1u);
    ASSERT_EQ(Hook("Grating", 9), 0);
    EXPECT_EQ(board0.Count(0x8C), 1u) << "unchanged set points";
    Device()["Temperature"][1] = 27;
    ASSERT_EQ(Hook("Grating", 3), 0);
    ASSERT_EQ(board0.Count(0x8C), 2u);
    EXPECT_EQ(board0.SetPoints(), (std::vector<uint8_t>{20, 27}));
    Device()["TempMode"] = 0;
    Device()["Temperature"][1] = 30;
    ASSERT_EQ(Hook("Grating", 9), 0);
    EXPECT_EQ(board0.Count(0x8C), 2u) << "no fan regulated";
}

TEST_F(ZeltTest, TheWatchdogLimitFollowsTheMotorAndTheHardDeadlineFailsTheOrder) {
    struct Case {
        const char* motor;
        int32_t type, addr, seconds;
    } cases[] = {{"Pol1", 1, 2, 61}, {"Pol1", 0, 2, 25}, {"Hole", 0, 4, 20},
                 // a spectrometer that stands still: its stall counts, at 61 s
                 {"Spectro", 1, kSpectro, 61}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.motor) + " type " + std::to_string(c.type));
        const int before = CountErrors("Electronics timeout");
        Fit(c.motor);
        Motor(c.motor)["Type"] = c.type;
        Motor(c.motor)["Card"] = 0;
        Motor(c.motor)["Back"] = 0;
        w.Config()["Common"]["MotorPos"]["PolSel1"]["VQVessarZelt"] = 0;
        (c.type == 1 ? board0 : board0).SetMotor(c.addr, c.type, 100);
        board0.SetStuck(c.addr, true);
        const auto start = w.clock.elapsed();
        EXPECT_LT(Hook(c.motor, 300), 0) << "the stop order at the hard deadline fails the order";
        EXPECT_EQ(CountErrors("Electronics timeout"), before + 1);
        const auto waited =
            std::chrono::duration_cast<std::chrono::seconds>(w.clock.elapsed() - start).count();
        EXPECT_GE(waited, 10 * c.seconds);
        EXPECT_LT(waited, 10 * c.seconds + 10);
        board0.SetStuck(c.addr, false);
    }
}

TEST_F(ZeltTest, ASpectrometerStillMovingAfterAMinuteIsNoTimeout) {
    board0.SetMotor(kSpectro, 1, 0);
    Pos("Spectro") = 0;
    ASSERT_EQ(Hook("Spectro", 1200000), 0);  // 1.2 million steps at 15000 steps/s: 80 s
    EXPECT_GE(w.clock.elapsed(), std::chrono::seconds(75));
    EXPECT_EQ(CountErrors("Electronics timeout"), 0);
    EXPECT_EQ(board0.Position(kSpectro), 1200000);
}

TEST_F(ZeltTest, WithoutABoardTheSpectrometerKeepsItsPositionAndTheOrderFails) {
    board0.goSilent();
    board1.goSilent();
    Pos("Spectro") = 500;
    EXPECT_LT(Hook("Spectro", 2000), 0);
    EXPECT_EQ(CountErrors("Connection with electronics failed"), 1);
    bool named = false;
    for (const std::string& e : w.Errors())
        named = named ||
                (e.find("Spectro") != std::string::npos && e.find("ID=2") != std::string::npos);
    EXPECT_TRUE(named);
    EXPECT_EQ(static_cast<int32_t>(Pos("Spectro")), 500);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorState"]["Spectro"]["VQVessarZelt"]),
              1);
}

TEST_F(ZeltTest, TheDiodeGainCheckWalksTheGainOfItsBoard) {
    board0.SetDiode(1, 40);
    int32_t value = 0;
    auto diode = [&](int32_t v) {
        value = v;
        CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
        EXPECT_EQ(w.Call("VQVessarZelt", "GetDiode", &list), 0);
        return value;
    };
    EXPECT_EQ(diode(0), 40);
    EXPECT_EQ(diode(250), 1) << "gain 1 to 10";
    EXPECT_EQ(diode(0), 400) << "read at gain 10";
    EXPECT_EQ(diode(2000), 0) << "gain 10 suits";
    EXPECT_EQ(diode(3500), 1) << "gain 10 to 1";
    EXPECT_EQ(diode(0), 40);
    // A dark reading walks the gain to 30, a bright one at 30 back to 10.
    EXPECT_EQ(diode(40), 1) << "gain 1 to 30";
    EXPECT_EQ(diode(0), 1200) << "read at gain 30";
    EXPECT_EQ(diode(3000), 0) << "gain 30 suits";
    EXPECT_EQ(diode(3500), 1) << "gain 30 to 10";
    EXPECT_EQ(diode(0), 400);
}

// The first board tells which board carries the diode: one that answers the
// type-7 state 2 at address 1 hands the reading to the second board, whose
// gain is its own. Without a board the reading and the verdict are 0 and the
// call still succeeds.
struct DiodeCase {
    const char* what;
    int32_t firstKind;
    bool silent;
    int32_t reading, verdict;
};

class ZeltDiodeTest : public ZeltTest, public ::testing::WithParamInterface<DiodeCase> {};

TEST_P(ZeltDiodeTest, TheDiodeIsReadOnTheBoardTheFirstNamesAndIsZeroWithoutOne) {
    const DiodeCase& c = GetParam();
    board0.SetDiode(1, 40);
    board1.SetDiode(1, 70);
    board0.SetBoardKind(c.firstKind);
    if (c.silent) {
        board0.goSilent();
        board1.goSilent();
    }
    int32_t value = 0;
    CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
    EXPECT_EQ(w.Call("VQVessarZelt", "GetDiode", &list), 0);
    EXPECT_EQ(value, c.reading);
    value = 250;  // at gain 1: a change to 10
    EXPECT_EQ(w.Call("VQVessarZelt", "GetDiode", &list), 0);
    EXPECT_EQ(value, c.verdict);
    if (c.silent) return;
    value = 0;
    EXPECT_EQ(w.Call("VQVessarZelt", "GetDiode", &list), 0);
    EXPECT_EQ(value, c.reading * 10) << "read again at gain 10";
}

INSTANTIATE_TEST_SUITE_P(Boards, ZeltDiodeTest,
                         ::testing::Values(DiodeCase{"FirstBoard", 0, false, 40, 1},
                                           DiodeCase{"SecondBoard", 1, false, 70, 1},
                                           DiodeCase{"NoBoard", 0, true, 0, 0}),
                         [](const auto& param) { return std::string(param.param.what); });

// A diode read before any motor order searches with the link settings of
// the configuration: with every port left out neither board is tried and the
// reading is 0.
TEST_F(ZeltTest, ADiodeReadBeforeAnyOrderSearchesOnlyThePortsTheSettingsAllow) {
    board0.SetDiode(1, 40);
    board1.SetDiode(1, 70);
    Device()["SkipPort"] = 0x1FF;
    int32_t value = 0;
    CVQParList list("Value", CVQPar(static_cast<void*>(&value)));
    EXPECT_EQ(w.Call("VQVessarZelt", "GetDiode", &list), 0);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(board0.Frames().empty()) << "the first board's port was left out";
    EXPECT_TRUE(board1.Frames().empty()) << "the second board's port was left out";
}

}  // namespace

namespace {

TEST_F(ZeltTest, TheLaserSetsItsBenchMirrorsAndTheBeamExpander) {
    for (const char* m : {"Laser2", "Laser3", "Laser4", "Laser5", "Laser6", "BeamExp"}) Fit(m);
    ASSERT_EQ(Hook("Laser", 3), 0);
    // Laser2 (board 0, 5) to 0, Laser4 (board 0, 7) to 1, Laser5 and Laser6 (board 1, 4 and 5)
    // to 1.
    std::vector<std::pair<int, int>> sets0, sets1;
    for (const std::string& f : board0.FramesWith(0x84)) sets0.emplace_back(f[2], f[3]);
    for (const std::string& f : board1.FramesWith(0x84)) sets1.emplace_back(f[2], f[3]);
    EXPECT_EQ(sets0, (std::vector<std::pair<int, int>>{{5, 0}, {7, 1}})) << "Laser3 left alone";
    EXPECT_EQ(sets1, (std::vector<std::pair<int, int>>{{4, 1}, {5, 1}}));
    EXPECT_EQ(board0.Output(1), 1) << "670 nm: the beam expander in";
    ASSERT_EQ(Hook("Laser", 2), 0);
    EXPECT_EQ(board0.Output(1), 0) << "400 nm: out";
    const size_t expander = board0.Count(0x86);
    ASSERT_EQ(Hook("Laser", 2), 0);
    EXPECT_EQ(board0.Count(0x86), expander) << "the same outcome does not move it again";
    ASSERT_EQ(Hook("Laser", 0), 0);
    EXPECT_EQ(board0.Output(1), 1) << "512 nm: in";
}

// The beam expander stays out only for the scanning illumination's stage: a
// damaged stored value of the stage selector names no stage, and a 512 nm
// laser takes the expander in; the illumination's own key keeps it out.
TEST_F(ZeltTest, OnlyTheScanningIlluminationsStageKeepsTheBeamExpanderOut) {
    for (const char* m : {"Laser2", "Laser3", "Laser4", "Laser5", "Laser6", "BeamExp"}) Fit(m);
    const CVQVar stage = w.Config()["Hardware"]["Motors"]["StageXY"]["VQSim"];
    stage["Mode"] = VQMM_SIMULATED;
    stage["Steps"][0] = 0;
    const struct {
        double value;
        int32_t expander;
    } cases[] = {{1e20, 1}, {static_cast<double>(Key("VQTandrel")), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        stage["Values"][0] = c.value;
        ASSERT_EQ(Hook("Laser", 2), 0);  // 400 nm: out
        ASSERT_EQ(Hook("Laser", 0), 0);  // 512 nm
        EXPECT_EQ(board0.Output(1), c.expander);
    }
}

// The detector path's position: the mono head's when that is fitted and the
// request is not 0, else the current detector's exit order when it uses
// one; then the exits and the detector shutter of that position.
TEST_F(ZeltTest, TheDetectorPathFollowsTheMonoHeadOrTheDetectorsExitOrder) {
    for (const char* m : {"DetPath", "SecExit", "ThirdExit", "DetShutter"}) Fit(m);
    const CVQVar cfg = w.Config();
    cfg["Hardware"]["Selectors"]["Detector"] = Key("Detector");
    cfg["Common"]["MotorPos"]["Detector"]["VQSomeCamera"] = Key("VQCamera");
    const CVQVar camera = cfg["Hardware"]["Motors"]["Detector"]["VQCamera"];
    camera["Order"][1] = 2;
    struct Case {
        const char* what;
        bool monoHead;
        int32_t head, useOrder, asked;
        int32_t secExit, thirdExit;
    } cases[] = {
        {"plain", false, 0, 0, 1, 0, 0},
        {"the mono head at 0", true, 0, 0, 1, 1, 0},
        {"0 is not replaced by the mono head", true, 1, 0, 0, 1, 0},
        {"the exit order", false, 0, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Motor("MonoHead")["Mode"] = c.monoHead ? 0x424 : 0x425;
        Pos("MonoHead") = c.head;
        camera["UseOrder"] = c.useOrder;
        const size_t before0 = board0.Count(0x84), before1 = board1.Count(0x84);
        ASSERT_EQ(Hook("DetPath", c.asked), 0);
        std::vector<std::pair<int, int>> sets0, sets1;
        const auto frames0 = board0.FramesWith(0x84), frames1 = board1.FramesWith(0x84);
        for (size_t i = before0; i < frames0.size(); ++i)
            sets0.emplace_back(frames0[i][2], frames0[i][3]);
        for (size_t i = before1; i < frames1.size(); ++i)
            sets1.emplace_back(frames1[i][2], frames1[i][3]);
        EXPECT_EQ(sets0, (std::vector<std::pair<int, int>>{{3, c.secExit}})) << "the second exit";
        EXPECT_EQ(sets1, (std::vector<std::pair<int, int>>{{3, c.thirdExit}})) << "the third exit";
    }
}

// A filter move with the laser shutter open closes the shutter first and
// opens it again only after the move's last step (here the step after the
// backlash step).
TEST_F(ZeltTest, AFilterMoveClosesTheLaserShutterUntilItsLastStep) {
    board0.SetMotor(3, 1, 172);
    Pos("Filter") = 172;
    w.Config()["Common"]["MotorState"]["Filter"]["VQVessarZelt"] = 1;
    Pos("LaserShutter") = 1;
    const size_t skip = board0.Frames().size();
    std::thread mover(
        [&] { w.Root().MoveStage("Filter", 10.0, w.Ctx(), VQMS_AT_ONCE, nullptr, 0, 0, 0); });
    mover.join();
    const std::vector<std::string> frames = board0.Frames();
    std::vector<std::string> order;  // "S<bit>" the shutter's output, "F<steps>" a filter move
    for (size_t i = skip; i < frames.size(); ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(frames[i].data());
        if (b[1] == 0x88) order.push_back("S" + std::to_string((b[2] >> 2) & 1));
        if (b[1] == 0x90 && b[2] == 3) {
            const int32_t steps = b[4] | (b[5] << 8) | (b[6] << 16);
            if (steps != 0)
                order.push_back("F" + std::to_string(b[3]) + ":" + std::to_string(steps));
        }
    }
    ASSERT_GE(order.size(), 4u) << ::testing::PrintToString(order);
    EXPECT_EQ(order.front(), "S0") << "closed before the filter moves";
    EXPECT_EQ(order.back(), "S1") << "opened after its last step";
    EXPECT_EQ(
        std::count(order.begin(), order.end(), "S0") + std::count(order.begin(), order.end(), "S1"),
        2)
        << "not opened between the steps: " << ::testing::PrintToString(order);
    EXPECT_EQ(order[order.size() - 2], "F1:77");
    EXPECT_EQ(board0.Position(3), 77);
    EXPECT_EQ(static_cast<int32_t>(Pos("LaserShutter")), 1);
}

TEST_F(ZeltTest, TheEntranceSetsAndClearsItsAcquisitionBitAlone) {
    Fit("Entrance");
    const CVQVar acqExt = w.Par()["Params"]["VQAcquisition"]["AcqExt"];
    acqExt = 0x11;
    ASSERT_EQ(Hook("Entrance", 2), 0);
    EXPECT_EQ(static_cast<int32_t>(acqExt), 0x811);
    ASSERT_EQ(Hook("Entrance", 0), 0);
    EXPECT_EQ(static_cast<int32_t>(acqExt), 0x11);
}

TEST_F(ZeltTest, TheCutOffSetsTheFilterAngleOnTwoLinesAndIsClamped) {
    UseEdgeFilter(0);
    struct Case {
        int32_t cut, angle, shown;
    } cases[] = {{750000, 1500, 750000}, {1500000, 3500, 1500000}, {200000, 1000, 500000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        ASSERT_EQ(Hook("EdgeCut", c.cut), 0);
        EXPECT_EQ(board0.Position(kEdge42), c.angle);
        EXPECT_EQ(static_cast<int32_t>(Pos("EdgeCut")), c.shown);
    }
}

// A reference run of the cut-off motor (through the motor service) takes the
// laser's configured default over as its cut-off, raises the default by one
// and sets the angle for that cut-off instead of the one sent; an ordinary
// move leaves them.
TEST_F(ZeltTest, AReferenceRunOfTheCutOffRestoresItsDefault) {
    UseEdgeFilter(0);
    const CVQVar locals = w.Data()["Locals"]["VQVessarZelt"];
    locals["EdgePos"][0][1] = 120.0;
    locals["EdgeDef"][0][1] = 150.0;
    locals["EdgeUnit"][1] = 5;
    ASSERT_EQ(w.Root().MoveStage("EdgeCut", 75.0, w.Ctx(), VQMS_AT_ONCE | VQMS_NOT_VALID, nullptr,
                                 0, 0, 0),
              0);
    EXPECT_EQ(locals["EdgePos"][0][1].Get(0.0), 150.0);
    EXPECT_EQ(locals["EdgeDef"][0][1].Get(0.0), 151.0);
    EXPECT_EQ(static_cast<int32_t>(locals["EdgeUnit"][1]), 0);
    EXPECT_EQ(board0.Position(kEdge42), 3500) << "the filter at the restored cut-off of 150";
    ASSERT_EQ(w.Root().MoveStage("EdgeCut", 75.0, w.Ctx(), VQMS_AT_ONCE, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(board0.Position(kEdge42), 1500);
    EXPECT_EQ(static_cast<int32_t>(Pos("EdgeCut")), 750000);
    EXPECT_EQ(locals["EdgeDef"][0][1].Get(0.0), 151.0);
}

// A positive backlash makes the filter angle end every move upwards: a move
// down passes 100 steps below the target first, a move up goes straight.
TEST_F(ZeltTest, TheFilterAngleEndsEachMoveFromBelowWithAPositiveBacklash) {
    UseEdgeFilter(100);
    const auto moves = [&] {
        size_t n = 0;
        for (const std::string& f : board0.FramesWith(0x90)) {
            const auto* b = reinterpret_cast<const uint8_t*>(f.data());
            n += b[2] == kEdge42 && (b[4] | b[5] | b[6]) != 0;
        }
        return n;
    };
    struct Case {
        int32_t cut, angle;
        size_t moves;
    } cases[] = {{1500000, 3500, 1}, {750000, 1500, 2}, {1500000, 3500, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        const size_t before = moves();
        ASSERT_EQ(Hook("EdgeCut", c.cut), 0);
        EXPECT_EQ(board0.Position(kEdge42), c.angle);
        EXPECT_EQ(moves() - before, c.moves);
    }
}

TEST_F(ZeltTest, WithoutTheTwoAxisMountOnlyAChangeOfFilterNumberAsksForTheMount) {
    ASSERT_TRUE(static_cast<int32_t>(Motor("Edge41")["Mode"].Get(1)) & 1)
        << "the bench has no two-axis mount";
    Fit("Edge");
    Laser()["NumberEdge"][0] = 0;
    Laser()["NumberEdge"][1] = 0;
    Laser()["NumberEdge"][2] = 1;
    Laser()["Edge"] = 1 << 2;
    const std::string name2 = Laser()["Names"][2].GetString().c_str();
    const std::string prompt = "Manual operation|Please change the edge filter mount to " + name2 + ".";
    const size_t before = w.Messages().size();
    ASSERT_EQ(Hook("Laser", 0), 0);
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(w.Messages().size(), before) << "the first request and the same number ask nothing";
    EXPECT_EQ(static_cast<int32_t>(Pos("Edge")), 0);
    struct Case {
        int32_t answer;
        bool accepted;
    };
    // A refusal fails the request and keeps the old number, so the next asks again.
    for (const Case& c : {Case{IDCANCEL, false}, Case{IDOK, true}}) {
        SCOPED_TRACE(c.answer);
        w.prompt.SetFixedAnswer(c.answer);
        const size_t asked = w.Messages().size();
        const int32_t result = Hook("Laser", 2);
        EXPECT_EQ(result < 0, !c.accepted);
        ASSERT_EQ(w.Messages().size(), asked + 1);
        EXPECT_EQ(w.Messages().back(), prompt);
    }
    EXPECT_EQ(static_cast<int32_t>(Pos("Edge")), 1) << "bit 2 of Edge: the laser's side";
    const size_t asked = w.Messages().size();
    ASSERT_EQ(Hook("Laser", 2), 0);
    EXPECT_EQ(w.Messages().size(), asked);
}

TEST_F(ZeltTest, InThePlKindAMountOfTypeThreeAsksOnceAndTheTypeSetsTheAngle) {
    for (const char* m : {"Edge41", "Edge42", "Measurement"}) Fit(m);
    Motor("Edge42")["Back"] = 0;
    Motor("Edge41")["Back"] = 0;
    board0.SetMotor(kEdge42, 1, 0);
    Pos("Measurement") = 1;
    const CVQVar pl = Laser()["EdgeMeas"][1];
    pl["Mode"] = 1 << 2;  // laser 2 has tables of its own in the PL kind
    pl["Mounts"][2] = 3;
    pl["MountTypes"][2] = "BS1";
    Laser()["EdgeMeasType"][Key("BS1")]["Steps"] = 1234;
    const std::string name2 = Laser()["Names"][2].GetString().c_str();
    const std::string prompt =
        "Manual operation|Please change injection/rejection PL BS1 filter mount to " + name2 + ".";
    const CVQVar locals = w.Data()["Locals"]["VQVessarZelt"];

    w.prompt.SetFixedAnswer(IDCANCEL);
    const size_t before = w.Messages().size();
    EXPECT_LT(Hook("Laser", 2), 0);
    ASSERT_EQ(w.Messages().size(), before + 1);
    EXPECT_EQ(w.Messages().back(), prompt);
    EXPECT_NE(static_cast<int32_t>(locals["OldLaser4"]), Key("BS1")) << "a refusal keeps the old mount";

    w.prompt.SetFixedAnswer(IDOK);
    ASSERT_EQ(Hook("Laser", 2), 0);
    ASSERT_EQ(w.Messages().size(), before + 2);
    EXPECT_EQ(static_cast<int32_t>(locals["OldLaser4"]), Key("BS1"));
    EXPECT_EQ(static_cast<int32_t>(locals["OldMeas4"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Pos("Laser")), 2);
    const std::vector<int32_t> angle = LastMove(board0, kEdge42);
    ASSERT_FALSE(angle.empty());
    EXPECT_EQ(angle[0], 1234) << "the beam-splitter type's fixed angle";
    ASSERT_EQ(Hook("Laser", 2), 0);
    EXPECT_EQ(w.Messages().size(), before + 2) << "the mount fitted is not asked for again";
}

// In the ULF kind a mount of 3 and up asks with the kind's prefix and no
// type (a number names none); a refusal fails the request after the mount
// has turned and keeps the fitted mount, so the next request asks again.
TEST_F(ZeltTest, InTheUlfKindAMountOfThreeAsksWithoutATypeAndARefusalAsksAgain) {
    constexpr int32_t kEdge41 = 2;
    for (const char* m : {"Edge41", "Edge42", "Measurement"}) Fit(m);
    Motor("Edge41")["Back"] = 0;
    Motor("Edge42")["Back"] = 0;
    board0.SetMotor(kEdge41, 1, 0);
    board0.SetMotor(kEdge42, 1, 0);
    Pos("Measurement") = 2;
    const CVQVar ulf = Laser()["EdgeMeas"][2];
    ulf["Mounts"][1] = 3;
    ulf["MountTypes"][1] = 7;
    const std::string name1 = Laser()["Names"][1].GetString().c_str();
    const std::string prompt =
        "Manual operation|Please change injection/rejection ULF filter mount to " + name1 + ".";
    const CVQVar locals = w.Data()["Locals"]["VQVessarZelt"];
    w.prompt.SetFixedAnswer(IDCANCEL);
    const size_t before = w.Messages().size();
    EXPECT_LT(Hook("Laser", 1), 0);
    ASSERT_EQ(w.Messages().size(), before + 1);
    EXPECT_EQ(w.Messages().back(), prompt);
    EXPECT_EQ(board0.Position(kEdge41), static_cast<int32_t>(Motor("Edge41")["Steps"][3]))
        << "the mount turned before the question";
    EXPECT_FALSE(locals["OldMeas4"].Exists()) << "a refusal keeps the fitted mount";
    w.prompt.SetFixedAnswer(IDOK);
    ASSERT_EQ(Hook("Laser", 1), 0);
    ASSERT_EQ(w.Messages().size(), before + 2) << "asked again";
    EXPECT_EQ(static_cast<int32_t>(locals["OldLaser4"]), 1) << "the laser, not a type";
    EXPECT_EQ(static_cast<int32_t>(locals["OldMeas4"]), 2);
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(w.Messages().size(), before + 2);
}

// A laser change on the two-axis mount: each kind takes its mount and its
// angle from its own tables (PL without its bit: the Raman ones), the ULF
// angle gets its shift and the limits, and the Raman stop without the
// cut-off motor is used unclamped; mounts below 3 ask nothing.
TEST_F(ZeltTest, EachKindTakesItsMountAndFilterAngleFromItsTables) {
    constexpr int32_t kEdge41 = 2;
    for (const char* m : {"Edge41", "Edge42", "Measurement"}) Fit(m);
    Motor("Edge42")["Back"] = 0;
    Motor("Edge41")["Back"] = 0;
    board0.SetMotor(kEdge42, 1, 0);
    board0.SetMotor(kEdge41, 1, 0);
    const CVQVar l = Laser();
    Motor("Edge42")["Steps"][1] = 2000;
    for (const int32_t kind : {0, 1, 2}) {
        l["EdgeMeas"][kind]["MinAngle"][1] = 1000;
        l["EdgeMeas"][kind]["MaxAngle"][1] = 1500;
    }
    l["Mounts"][1] = 2;
    l["EdgeMeas"][1]["Mounts"][1] = 0;
    l["EdgeMeas"][2]["Mounts"][1] = 1;
    l["EdgeMeas"][1]["Steps"][1] = 2500;
    l["EdgeMeas"][2]["Steps"][1] = 1200;
    const CVQVar steps41 = Motor("Edge41")["Steps"];
    struct Case {
        int32_t kind;
        bool plTables, cutFitted;
        int32_t shift, mount, angle;
    } cases[] = {
        {0, false, false, 0, 2, 2000},   // the laser's stop, no limits
        {0, false, true, 0, 2, 1500},    // with the cut-off motor: inside the limits
        {1, true, false, 0, 0, 2500},    // PL tables: fixed angle, never clamped
        {1, true, true, 0, 0, 2500},
        {1, false, false, 0, 2, 2000},   // no PL tables: the Raman mount and stop
        {1, false, true, 0, 2, 1500},    // ... and the Raman limits
        {2, false, false, 700, 1, 1500}, // 1200 + 700 held at the upper limit
        {2, false, false, -500, 1, 1000},
        {2, false, false, 100, 1, 1300},
        {2, false, false, 2147483000, 1, 1500},  // a shift past the integer range: the upper limit
        // ULF with the cut-off motor and no cut-off tables: the laser's Raman
        // stop, then the shift
        {2, false, true, -600, 1, 1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " shift " << c.shift
                                        << (c.plTables ? " PL tables" : "")
                                        << (c.cutFitted ? " cut-off" : ""));
        Pos("Measurement") = c.kind;
        l["EdgeMeas"][1]["Mode"] = c.plTables ? 1 << 1 : 0;
        l["EdgeMeas"][2]["Shift"][1] = c.shift;
        Motor("EdgeCut")["Mode"] = c.cutFitted ? 0 : 1;
        board0.SetMotor(kEdge42, 1, 0);
        board0.SetMotor(kEdge41, 1, 0);
        const size_t asked = w.Messages().size();
        ASSERT_EQ(Hook("Laser", 1), 0);
        EXPECT_EQ(w.Messages().size(), asked) << "a mount below 3 is not asked for";
        EXPECT_EQ(board0.Position(kEdge41), static_cast<int32_t>(steps41[c.mount]));
        EXPECT_EQ(board0.Position(kEdge42), c.angle);
    }
}

// The cut-off motor's limits and label: Raman in the display unit, ULF in
// its own scale, PL only marks the set-up's cut-off as not in use.
TEST_F(ZeltTest, TheCutOffLimitsAndLabelFollowTheKindAndTheDisplayUnit) {
    for (const char* m : {"Edge41", "Edge42", "EdgeCut", "Measurement"}) Fit(m);
    const CVQVar info = w.Data()["Info"];
    int32_t nm = -1, wavenumber = -1;
    for (int32_t i = 0; i < info["NameUnits"].GetSize(); ++i) {
        const std::string name = info["NameUnits"][i].GetString().c_str();
        if (name == "nm") nm = i;
        if (name == "1/cm") wavenumber = i;
    }
    ASSERT_GE(nm, 0);
    ASSERT_GE(wavenumber, 0);
    const CVQVar l = Laser();
    l["EdgeMeas"][0]["MinCut"][1] = 50.0;
    l["EdgeMeas"][0]["MaxCut"][1] = 200.0;
    l["EdgeMeas"][2]["MinCut"][1] = 3.0;
    l["EdgeMeas"][2]["MaxCut"][1] = 9.0;
    const CVQVar cut = Motor("EdgeCut");
    const CVQVar unused = w.Par()["Params"]["VQAcquisition"]["SetupMode"]["Setup"]["EdgeCut"];
    const auto convert = [&](double v, int32_t unit) {
        return w.Root().ConvertUnits(v, "1/cm", info["NameUnits"][unit].GetString().c_str(), nullptr,
                                     nullptr, 1, nullptr, 6, 0);
    };
    struct Case {
        int32_t kind, unit;
    } cases[] = {{0, wavenumber}, {0, nm}, {2, nm}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " unit " << c.unit);
        Pos("Measurement") = c.kind;
        info["IndexUnit"] = c.unit;
        ASSERT_EQ(Hook("Laser", 1), 0);
        const double lo = c.kind == 0 ? convert(50.0, c.unit) : 3.0;
        const double hi = c.kind == 0 ? convert(200.0, c.unit) : 9.0;
        EXPECT_NEAR(static_cast<double>(cut["Minz"]), lo, 1e-9);
        EXPECT_NEAR(static_cast<double>(cut["Maxz"]), hi, 1e-9);
        const std::string label =
            c.kind == 0 ? "Cut-off " + std::string(info["NameBUnits()"][c.unit].GetString().c_str())
                        : "ULF Filter Angle";
        EXPECT_EQ(std::string(cut["Name"].GetString().c_str()), label);
        EXPECT_EQ(static_cast<int32_t>(unused) & 1, 0);
    }
    Pos("Measurement") = 1;
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(unused) & 1, 1) << "PL: the set-up's cut-off is not in use";
    EXPECT_NEAR(static_cast<double>(cut["Minz"]), 3.0, 1e-9) << "the limits stay";
    EXPECT_EQ(std::string(cut["Name"].GetString().c_str()), "ULF Filter Angle");
    Pos("Measurement") = 0;
    ASSERT_EQ(Hook("Laser", 1), 0);
    EXPECT_EQ(static_cast<int32_t>(unused), 0) << "in use again";
}

TEST_F(ZeltTest, APolariserSelectorAsksForItsModuleAndTakesTheElementsCalibration) {
    Fit("PolSel1");
    Pos("PolSel1") = 0;
    w.prompt.SetFixedAnswer(IDCANCEL);
    EXPECT_LT(Hook("PolSel1", 6), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("PolSel1")), 0);
    ASSERT_FALSE(w.Messages().empty());
    EXPECT_EQ(w.Messages().back(), "Manual operation|Please remove laser polarization module.");
    const CVQVar pol = Motor("Pol1");
    pol["Chooser"]["Af"][2] = 0.01;
    pol["Chooser"]["Bf"][2] = 1.5;
    w.prompt.SetFixedAnswer(IDOK);
    EXPECT_EQ(Hook("PolSel1", 2), 0);
    EXPECT_EQ(w.Messages().back(), "Manual operation|Please setup <L/2 nir> module.");
    EXPECT_EQ(static_cast<int32_t>(Pos("PolSel1")), 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(pol["Af"]), 0.01);
    EXPECT_DOUBLE_EQ(static_cast<double>(pol["Bf"]), -150.0);
}

// Every calibration field of the polarisation panel copies the calibration
// of the elements the two selectors stand at into the polariser motors; an
// element without a factor leaves its motor as it was. A polariser that is
// not fitted gets no block.
TEST_F(ZeltTest, ACalibrationFieldCopiesTheSelectedElementsIntoThePolarisers) {
    for (const char* m : {"Pol1", "PolSel1", "PolSel2"}) Fit(m);
    w.Config()["Common"]["MotorPos"]["Instrument"][0] = Key("VQVessarZelt");
    Pos("PolSel1") = 1;
    Pos("PolSel2") = 0;
    const CVQVar pol1 = Motor("Pol1"), pol2 = Motor("Pol2");
    pol1["Chooser"]["Af"][1] = 0.02;
    pol1["Chooser"]["Bf"][1] = 3.0;
    pol1["Chooser"]["Minz"][1] = -10.0;
    pol1["Chooser"]["Maxz"][1] = 80.0;
    pol2["Chooser"]["Af"][0] = 0.0;
    pol2["Af"] = 0.5;
    pol2["Bf"] = 7.0;
    const auto page = Page("ConfigTree");
    EXPECT_NE(page.Find(VQW_KIND_SEPARATOR, "Laser"), nullptr);
    EXPECT_EQ(page.Find(VQW_KIND_SEPARATOR, "Raman"), nullptr) << "Pol2 is not fitted";
    ASSERT_NE(static_cast<double>(pol1["Af"]), 0.02) << "building the panel moves nothing";
    const auto field = std::find_if(page.widgets.begin(), page.widgets.end(), [](const auto& w) {
        return w.kind == VQW_KIND_EDIT && w.method != nullptr;
    });
    ASSERT_NE(field, page.widgets.end());
    ASSERT_EQ(Press(&*field, w.Ctx()), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(pol1["Af"]), 0.02);
    EXPECT_DOUBLE_EQ(static_cast<double>(pol1["Bf"]), -150.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(pol1["Minz"]), -10.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(pol1["Maxz"]), 80.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(pol2["Af"]), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(pol2["Bf"]), 7.0);
}

// Each fitted polariser gets a block with a column per element of its
// selector; a hidden element keeps its column with its fields disabled, and
// the page fills in only the calibration values that are still missing.
TEST_F(ZeltTest, ThePolarisationPanelHasAColumnPerElementAndFillsOnlyMissingCalibrations) {
    using kestrola::acquisition_testing::DeclaredWidget;
    using kestrola::acquisition_testing::RowRecorder;
    for (const char* m : {"Pol1", "Pol2", "PolSel1", "PolSel2"}) Fit(m);
    w.Config()["Common"]["MotorPos"]["Instrument"][0] = Key("VQVessarZelt");
    Motor("PolSel2")["Skip"] = 1 << 1;
    const CVQVar pol1 = Motor("Pol1")["Chooser"], pol2 = Motor("Pol2")["Chooser"];
    pol1["Af"][2] = 0.02;
    pol2["Maxz"][0] = 30.0;
    const auto page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt"));

    // The labels and, per label, the edits of the block under `title`.
    struct Row {
        std::string label;
        std::vector<const DeclaredWidget*> edits;
    };
    const auto block = [&](const char* title) {
        std::vector<Row> rows;
        size_t i = 0;
        while (i < page.widgets.size() && !(page.widgets[i].kind == VQW_KIND_SEPARATOR &&
                                            page.widgets[i].text == title))
            ++i;
        EXPECT_LT(i, page.widgets.size()) << title;
        if (i < page.widgets.size()) {
            EXPECT_EQ(page.widgets[i].flags, 1u);
        }
        int depth = 0;
        for (++i; i < page.widgets.size(); ++i) {
            const DeclaredWidget& widget = page.widgets[i];
            if (widget.kind == VQW_KIND_OPEN_GROUP) ++depth;
            if (widget.kind == VQW_KIND_CLOSE_GROUP && --depth <= 0) break;
            if (widget.kind == VQW_KIND_LABEL) rows.push_back({widget.text, {}});
            if (widget.kind == VQW_KIND_EDIT && !rows.empty()) rows.back().edits.push_back(&widget);
        }
        return rows;
    };
    const std::vector<std::string> labels = {"Name", "Cf(\xB0/s)", "Off(\xB0)", "Min(\xB0)",
                                             "Max(\xB0)"};
    const struct {
        const char* title;
        size_t columns;
        int32_t hidden;
    } blocks[] = {{"Laser", 6, -1}, {"Raman", 3, 1}};
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.title);
        const std::vector<Row> rows = block(b.title);
        ASSERT_EQ(rows.size(), labels.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r].label, labels[r]);
            ASSERT_EQ(rows[r].edits.size(), b.columns) << labels[r];
            for (size_t i = 0; i < b.columns; ++i) {
                const DeclaredWidget& edit = *rows[r].edits[i];
                const uint32_t disabled = static_cast<int32_t>(i) == b.hidden ? 0x100 : 0;
                EXPECT_EQ(edit.flags, 0x8000000u | disabled) << labels[r] << " " << i;
                EXPECT_EQ(edit.a, r == 0 ? 0 : 5) << labels[r] << " " << i;
                EXPECT_EQ(edit.method != nullptr, r != 0) << labels[r] << " " << i;
            }
        }
    }

    // Defaults: a value already there stays; Bf and Minz only for the three
    // quarter-wave plates of the laser polariser (the others stay empty), and
    // nothing for elements without a column.
    const struct {
        CVQVar node;
        bool exists;  // false: no node at all
        double value;
    } values[] = {
        {pol1["Af"][2], true, 0.02},       {pol1["Af"][5], true, 0.00535625},
        {pol2["Af"][2], true, 0.00535625}, {pol1["Bf"][4], true, -45.0},
        {pol1["Minz"][5], true, -45.0},    {pol1["Maxz"][3], true, 45.0},
        {pol1["Maxz"][2], true, 90.0},     {pol2["Maxz"][0], true, 30.0},
        {pol2["Maxz"][2], true, 90.0},     {pol1["Bf"][0], true, 0.0},
        {pol2["Bf"][2], true, 0.0},        {pol2["Minz"][1], true, 0.0},
        {pol1["Af"][6], false, 0.0},       {pol2["Af"][3], false, 0.0},
    };
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(i);
        if (values[i].exists) {
            EXPECT_DOUBLE_EQ(static_cast<double>(values[i].node), values[i].value);
        } else {
            EXPECT_FALSE(values[i].node.Exists());
        }
    }
}

}  // namespace

namespace {

class ZeltShiftTest : public ZeltTest {
protected:
    ZeltShiftTest() {
        Fit("Edge42");
        Motor("Edge42")["Back"] = 0;
        board0.SetMotor(kEdge42, 1, 0);
        Pos("Laser") = 1;
    }
    void Table(int32_t steps, int32_t shift, int32_t lo, int32_t hi) {
        const CVQVar e = Laser()["EdgeMeas"][2];
        e["Steps"][1] = steps;
        e["Shift"][1] = shift;
        e["MinAngle"][1] = lo;
        e["MaxAngle"][1] = hi;
    }
    int32_t Shift() { return Laser()["EdgeMeas"][2]["Shift"][1]; }
    // The alignment page's command of kind `kind` (the shift edit: kind 8).
    int32_t Run(int32_t kind, const char* text) {
        const auto page = Page("Align");
        return Press(page.Find(kind, text), w.Ctx());
    }
};

TEST_F(ZeltShiftTest, TheShiftIsAppliedInsideTheLasersAngleLimits) {
    struct Case {
        int32_t shift, angle, stored;
    } cases[] = {{50, 1050, 50},
                 {150, 1100, 100},
                 {-150, 900, -100},
                 // a shift typed at the end of the range is held at the limit
                 // like any other (the sum overflowed and wrapped below it)
                 {INT32_MAX, 1100, 100},
                 {INT32_MIN, 900, -100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        Table(1000, c.shift, 900, 1100);
        ASSERT_EQ(Run(VQW_KIND_EDIT, ""), 0);
        EXPECT_EQ(board0.Position(kEdge42), c.angle);
        EXPECT_EQ(Shift(), c.stored);
    }
}

TEST_F(ZeltShiftTest, TheRunButtonTakesOneAcquisitionWithTheWhiteLamp) {
    Fit("Video");
    w.Par()["Params"]["VQVessarZelt"]["AlignMode"] = 1;
    Pos("Measurement") = 2;
    const auto page = Page("Align");
    const auto* run = page.Find(VQW_KIND_IMAGE, "Run");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->flags & 0x170, 0x10) << "on the call thread, enabled in ULF";
    ASSERT_EQ(Press(run, w.Ctx()), 0);
    EXPECT_EQ(board0.Output(2), 0) << "Video is inverted: 1 is its output off";
    const CVQVar commands = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Commands"];
    ASSERT_EQ(commands.GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(commands[0]["AcqMode"]), 16);
}

// Limits the wrong way round: the lower one is tested first and wins. No
// table at all sends the angle to 0 and stores nothing.
TEST_F(ZeltShiftTest, CrossedLimitsHoldTheShiftAtTheLowerOneAndNoTableGoesToZero) {
    Table(1000, 0, 1200, 1100);
    ASSERT_EQ(Run(VQW_KIND_EDIT, ""), 0);
    EXPECT_EQ(board0.Position(kEdge42), 1200);
    EXPECT_EQ(Shift(), 200);
    Laser()["EdgeMeas"].Remove(1);
    ASSERT_EQ(Run(VQW_KIND_EDIT, ""), 0);
    EXPECT_EQ(board0.Position(kEdge42), 0);
    EXPECT_FALSE(Laser()["EdgeMeas"].Exists());
}

// The lamp box sets the video from its own bit; the run without the lamp
// leaves the video alone, and after a run with it the video obeys again.
TEST_F(ZeltShiftTest, TheLampBoxSetsTheVideoAndARunReleasesIt) {
    Fit("Video");
    Pos("Measurement") = 2;
    const CVQVar lamp = w.Par()["Params"]["VQVessarZelt"]["AlignMode"];
    const CVQVar run = w.Par()["Params"]["VQAcquisition"]["RunMode"];
    lamp = 1;
    run = 5;
    ASSERT_EQ(Run(VQW_KIND_CHECK, "White lamp"), 0);
    EXPECT_EQ(board0.Output(2), 0) << "video 1: the inverted output off";
    EXPECT_EQ(static_cast<int32_t>(run), 4);
    lamp = 0;
    ASSERT_EQ(Run(VQW_KIND_CHECK, "White lamp"), 0);
    EXPECT_NE(board0.Output(2), 0) << "video 0: the inverted output on";
    const auto videoMoves = board0.Count(0x90);
    ASSERT_EQ(Run(VQW_KIND_IMAGE, "Run"), 0);
    EXPECT_EQ(board0.Count(0x90), videoMoves) << "without the lamp nothing moves";
    lamp = 1;
    ASSERT_EQ(Run(VQW_KIND_IMAGE, "Run"), 0);
    EXPECT_EQ(board0.Output(2), 0) << "the run puts the video in";
    w.Root().MoveStage("Video", 0.0, w.Ctx(), 0x4000, nullptr, 0, 0, 0);
    EXPECT_NE(board0.Output(2), 0) << "the run is over: the video goes out again";
}

// While the run's acquisition goes on, the video cannot be taken out (the
// inverted video's 0 is a hook target of 1): the request is refused and
// marked -2; the acquisition's own "started" event is where a peer asks.
TEST_F(ZeltShiftTest, TheVideoStaysInWhileTheRunsAcquisitionGoesOn) {
    Fit("Video");
    Pos("Measurement") = 2;
    w.Par()["Params"]["VQVessarZelt"]["AlignMode"] = 1;
    // One point, so that the stand-in sequencer takes a spectrum and tells its events.
    const CVQVar grid = w.Data()["Cursors"]["Acq"]["Values"][1]["Acq"];
    grid["X"]["Size"] = 1;
    grid["Y"]["Size"] = 1;
    struct During {
        IVQRoot* root;
        SorvexPersona* board;
        CVQVar state;
        int32_t output = -1;
        int32_t refused = 0;
        bool asked = false;
    } during{&w.Root(), &board0, w.Data()["Temp"]["MotorState"][Key("VQVessarZelt")][Key("Video")]};
    const auto onEvent = [](void* object, intptr_t event, intptr_t, CVQStatus* ctx) -> int32_t {
        auto* d = static_cast<During*>(object);
        if (event != 3 || d->asked) return 0;
        d->asked = true;
        d->root->MoveStage("Video", 0.0, ctx, 0x4000, nullptr, 0, 0, 0);
        d->output = d->board->Output(2);
        d->refused = d->state;
        return 0;
    };
    VQRegisterHook(&w.Root(), "AcqTrigger", onEvent, &during, 0, VQH_CALL2, nullptr, w.Ctx());
    ASSERT_EQ(Run(VQW_KIND_IMAGE, "Run"), 0);
    ASSERT_TRUE(during.asked) << "the acquisition told no start";
    EXPECT_EQ(during.output, 0) << "the video stayed in";
    EXPECT_EQ(during.refused, -2);
    EXPECT_EQ(board0.Output(2), 0);
    w.Root().MoveStage("Video", 0.0, w.Ctx(), 0x4000, nullptr, 0, 0, 0);
    EXPECT_NE(board0.Output(2), 0) << "after the run the same request is carried out";
}

// Operation 3, run by the measurement table, recomputes the edge filter's
// limits from the stored table with no new cut-off.
TEST_F(ZeltShiftTest, TheMeasurementTablesOperationRecomputesTheEdgeLimits) {
    for (const char* m : {"EdgeCut", "Measurement"}) Fit(m);
    Pos("Measurement") = 2;
    const CVQVar ulf = Laser()["EdgeMeas"][2];
    ulf["MinCut"][1] = 12.0;
    ulf["MaxCut"][1] = 34.0;
    auto op3 = *Page("Align").Find(VQW_KIND_EDIT, "");
    op3.p1 = 3;
    ASSERT_EQ(Press(&op3, w.Ctx()), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("EdgeCut")["Minz"]), 12.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Motor("EdgeCut")["Maxz"]), 34.0);
    EXPECT_STREQ(Motor("EdgeCut")["Name"].GetString().c_str(), "ULF Filter Angle");
}

TEST_F(ZeltShiftTest, AnUnknownOperationChangesNothingAndOutsideUlfThePageIsOff) {
    Table(1000, 150, 900, 1100);
    const auto page = Page("Align");
    auto op7 = *page.Find(VQW_KIND_EDIT, "");
    op7.p1 = 7;
    ASSERT_EQ(Press(&op7, w.Ctx()), 0);
    EXPECT_EQ(Shift(), 150);
    EXPECT_EQ(board0.Count(0x90), 0u);
    Pos("Measurement") = 0;
    for (const auto& widget : Page("Align").widgets)
        if (widget.kind == VQW_KIND_CHECK || widget.kind == VQW_KIND_EDIT ||
            widget.kind == VQW_KIND_SPINNER) {
            EXPECT_EQ(widget.flags & 0x100, 0x100) << widget.kind;
        }
}

}  // namespace

namespace {

TEST_F(ZeltTest, TheSetUpCutOffAndTheRememberedCutOffsFollowEachOther) {
    w.Data()["Info"]["IndexUnit"] = 0;  // one unit throughout: no conversion
    const CVQVar setup = w.Par()["Params"]["VQAcquisition"]["Setup"]["EdgeCut"];
    const CVQVar remembered = w.Data()["Locals"]["VQVessarZelt"]["EdgePos"][0];
    setup = 5.0;
    Pos("Laser") = 1;
    Laser()["EdgeMeas"][0]["Cut"][1] = 120.0;
    auto pass = [&] { Page("SetupTree"); };
    pass();
    EXPECT_DOUBLE_EQ(static_cast<double>(setup), 120.0) << "the configured default taken over";
    setup = 700.0;
    pass();
    EXPECT_DOUBLE_EQ(static_cast<double>(remembered[1]), 700.0)
        << "typed in: remembered for laser 1";
    Pos("Laser") = 2;
    pass();
    EXPECT_DOUBLE_EQ(static_cast<double>(setup), 0.0) << "laser 2 has no default";
    Pos("Laser") = 1;
    pass();
    EXPECT_DOUBLE_EQ(static_cast<double>(setup), 700.0)
        << "back to laser 1: its remembered cut-off";
    Fit("Measurement");
    Pos("Measurement") = 1;
    setup = 33.0;
    pass();
    EXPECT_DOUBLE_EQ(static_cast<double>(setup), 33.0) << "PL: left alone";
    EXPECT_DOUBLE_EQ(static_cast<double>(remembered[1]), 700.0);
}

// Each pass: the first clears the run mode's bit 0 once; a cut-off typed in
// is remembered with its unit and leaves the edge limits alone; a new
// configured default replaces the remembered one (unit index 0) and goes to
// the set-up with the limits recomputed; a pass without the set-up node
// forgets the last value, so a value found later is not taken as typed in.
TEST_F(ZeltTest, ASetUpPassRemembersTypedCutOffsAndTakesOverNewDefaults) {
    Fit("EdgeCut");
    const CVQVar info = w.Data()["Info"];
    int32_t nm = -1;
    for (int32_t i = 0; i < info["NameUnits"].GetSize(); ++i)
        if (std::string(info["NameUnits"][i].GetString().c_str()) == "nm") nm = i;
    ASSERT_GT(nm, 0);
    info["IndexUnit"] = nm;
    const CVQVar run = w.Par()["Params"]["VQAcquisition"]["RunMode"];
    const CVQVar setup = w.Par()["Params"]["VQAcquisition"]["Setup"]["EdgeCut"];
    const CVQVar locals = w.Data()["Locals"]["VQVessarZelt"];
    const CVQVar limitName = Motor("EdgeCut")["Name"];
    Pos("Laser") = 1;
    Laser()["EdgeMeas"][0]["Cut"][1] = 600.0;
    // Returns whether the pass recomputed the edge limits.
    auto pass = [&] {
        limitName = "";
        Page("SetupTree");
        return std::string(limitName.GetString().c_str()) != "";
    };

    run = 0x13;
    EXPECT_FALSE(pass()) << "no set-up node: nothing done";
    EXPECT_EQ(static_cast<int32_t>(run), 0x12) << "the first pass clears bit 0";
    run = 0x13;
    setup = 5.0;
    EXPECT_TRUE(pass()) << "the configured default taken over";
    EXPECT_EQ(static_cast<int32_t>(run), 0x13) << "only the first pass touches the run mode";
    EXPECT_EQ(static_cast<int32_t>(locals["EdgeUnit"][1]), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(locals["EdgeDef"][0][1]), 600.0);

    setup = 700.0;
    EXPECT_FALSE(pass()) << "typed in: remembered, limits left alone";
    EXPECT_DOUBLE_EQ(static_cast<double>(locals["EdgePos"][0][1]), 700.0);
    EXPECT_EQ(static_cast<int32_t>(locals["EdgeUnit"][1]), nm);
    EXPECT_FALSE(pass()) << "nothing changed";
    EXPECT_DOUBLE_EQ(static_cast<double>(setup), 700.0);

    Laser()["EdgeMeas"][0]["Cut"][1] = 650.0;
    EXPECT_TRUE(pass()) << "a new default";
    EXPECT_DOUBLE_EQ(static_cast<double>(locals["EdgePos"][0][1]), 650.0);
    EXPECT_EQ(static_cast<int32_t>(locals["EdgeUnit"][1]), 0);
    EXPECT_NEAR(static_cast<double>(setup),
                w.Root().ConvertUnits(650.0, info["NameUnits"][0].GetString().c_str(), "nm", nullptr,
                                      nullptr, 1, nullptr, 6, 0),
                1e-9);

    setup.Remove(1);
    pass();
    setup = 710.0;
    pass();
    EXPECT_DOUBLE_EQ(static_cast<double>(locals["EdgePos"][0][1]), 650.0)
        << "after a pass without the node the value is not taken as typed in";
}

TEST_F(ZeltTest, TheConfigurationPassWritesItsDefaultsAndForcesTheUlfMounts) {
    for (const char* m : {"Measurement", "Edge41", "Pol1"}) Fit(m);
    w.Config()["Common"]["MotorPos"]["Instrument"][0] =
        Key("VQVessarZelt");  // this module serves the selectors
    w.Par()["Params"]["VQVessarZelt"]["MeasMode"] = 2;
    const auto page = Page("ConfigTree");
    for (int32_t laser = 0; laser < 5; ++laser)
        EXPECT_EQ(static_cast<int32_t>(Laser()["EdgeMeas"][2]["Mounts"][laser]), 3) << laser;
    EXPECT_EQ(static_cast<int32_t>(Motor("Measurement")["Mode"]) & 0x80000, 0x80000) << "ULF shown";
    const CVQVar chooser = Motor("Pol1")["Chooser"];
    EXPECT_DOUBLE_EQ(static_cast<double>(chooser["Af"][0]), 0.00535625);
    EXPECT_DOUBLE_EQ(static_cast<double>(chooser["Bf"][3]), -45.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(chooser["Maxz"][3]), 45.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(chooser["Maxz"][0]), 90.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(chooser["Minz"][0]), 0.0)
        << "left empty for the half-wave plates";
    EXPECT_STREQ(w.Par()["Params"]["VQVessarZelt"]["MDebug"].GetString().c_str(), "Filter");
    int frames = 0;
    for (const auto& widget : page.widgets) frames += widget.kind == VQW_KIND_FRAME;
    EXPECT_EQ(frames, 7) << "no beam expander: six panels and the boards";
}

// In the PL mode a column edits the PL tables of its laser, the shared
// tables of its beam-splitter type when it has one, or, with its "Raman"
// box ticked, the Raman mount and tables (rows 2 to 6 locked either way).
TEST_F(ZeltTest, InThePlModeEachColumnEditsTheTablesOfItsLaserItsTypeOrTheRamanMode) {
    using kestrola::acquisition_testing::RowRecorder;
    for (const char* m : {"Measurement", "Edge41", "EdgeCut"}) Fit(m);
    w.Par()["Params"]["VQVessarZelt"]["MeasMode"] = 1;
    const CVQVar l = Laser();
    for (int32_t j = 0; j < 3; ++j) l["Steps"][j] = j;
    l["Skip"] = 0;
    l["EdgeMeas"][1]["Skip"] = 0;
    l["EdgeMeas"][1]["Mode"] = 6;  // lasers 1 and 2 with PL tables, laser 0 with the Raman ones
    l["EdgeMeas"][1]["MountTypes"][1] = "NUV";
    l["EdgeMeas"][1]["Mounts"][1] = 3;
    l["EdgeMeas"][1]["Mounts"][2] = 1;
    l["Mounts"][0] = 2;
    Motor("Edge42")["Steps"][0] = 1111;
    l["EdgeMeasType"][static_cast<int32_t>(GetHash("NUV"))]["Steps"] = 2222;
    l["EdgeMeas"][1]["Steps"][2] = 3333;
    l["EdgeMeasType"][static_cast<int32_t>(GetHash("NUV"))]["MinAngle"] = 4444;
    l["EdgeMeas"][1]["MinAngle"][2] = 5555;
    Motor("Edge41")["Steps"][2] = 20;
    Motor("Edge41")["Steps"][3] = 30;
    Motor("Edge41")["Steps"][1] = 10;
    const auto page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt"));
    // The edits of a row, from its label on.
    const auto row = [&](const char* label) {
        std::vector<const kestrola::acquisition_testing::DeclaredWidget*> edits;
        size_t i = 0;
        while (i < page.widgets.size() &&
               !(page.widgets[i].kind == VQW_KIND_LABEL && page.widgets[i].text == label))
            ++i;
        for (++i; i < page.widgets.size() && page.widgets[i].kind != VQW_KIND_LABEL; ++i)
            if (page.widgets[i].kind == VQW_KIND_EDIT ||
                page.widgets[i].kind == VQW_KIND_EDIT_COMBO)
                edits.push_back(&page.widgets[i]);
        return edits;
    };
    const auto values =
        [](const std::vector<const kestrola::acquisition_testing::DeclaredWidget*>& edits,
           size_t n) {
            std::vector<int32_t> out;
            for (size_t c = 0; c < n && c < edits.size(); ++c)
                out.push_back(static_cast<int32_t>(edits[c]->node));
            return out;
        };
    EXPECT_EQ(values(row("Position(steps)"), 3), (std::vector<int32_t>{20, 30, 10}))
        << "each column's mount position: Raman 2, PL 3 and 1";
    EXPECT_EQ(values(row("Angle (steps)"), 3), (std::vector<int32_t>{1111, 2222, 3333}));
    const auto minimum = row("Min. Cut-off (steps)");
    EXPECT_EQ(values(minimum, 3), (std::vector<int32_t>{0, 4444, 5555}));
    for (size_t c = 0; c < 3 && c < minimum.size(); ++c)
        EXPECT_EQ(minimum[c]->flags & 0x100, 0x100u) << c;
    const auto types = row("B/S type");
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[0]->flags & 0x100, 0x100u) << "Raman tables: no type";
    EXPECT_EQ(types[1]->flags & 0x100, 0u) << "mount 3 in PL: a type";
    EXPECT_EQ(types[2]->flags & 0x100, 0x100u) << "mount 1: no type";
}

// The "Configuration" row: one "Raman" box per laser on the mode's own word,
// ticked while the laser's bit is clear in the Raman and PL modes and while it
// is set in ULF; only the PL mode lets a shown, measured laser change it.
TEST_F(ZeltTest, TheRamanBoxesFlipTheirLasersBitAndOpenOnlyInThePlMode) {
    using kestrola::acquisition_testing::RowRecorder;
    for (const char* m : {"Measurement", "Edge41", "EdgeCut"}) Fit(m);
    const CVQVar l = Laser();
    const int32_t n = std::min(l["Names"].GetSize(), 16);
    ASSERT_GE(n, 3);
    for (int32_t j = 0; j < n; ++j) l["Steps"][j] = j;
    l["Skip"] = 1 << 0;  // laser 0 hidden
    for (int32_t m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        w.Par()["Params"]["VQVessarZelt"]["MeasMode"] = m;
        l["EdgeMeas"][m]["Skip"] = 1 << 2;  // laser 2 not measured
        l["EdgeMeas"][m]["Mode"] = 100 + m;
        const auto page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt"));
        size_t i = 0;
        while (i < page.widgets.size() && !(page.widgets[i].kind == VQW_KIND_LABEL &&
                                            page.widgets[i].text == "Configuration"))
            ++i;
        ASSERT_LT(i, page.widgets.size());
        EXPECT_EQ(page.widgets[i].flags & 0x100, m == 1 ? 0u : 0x100u) << "the row's label";
        std::vector<const kestrola::acquisition_testing::DeclaredWidget*> boxes;
        for (++i; i < page.widgets.size() && page.widgets[i].kind == VQW_KIND_CHECK; ++i)
            boxes.push_back(&page.widgets[i]);
        ASSERT_EQ(boxes.size(), static_cast<size_t>(n));
        for (int32_t c = 0; c < n; ++c) {
            const auto& box = *boxes[static_cast<size_t>(c)];
            EXPECT_EQ(box.text, "Raman");
            EXPECT_EQ(static_cast<int32_t>(box.node), 100 + m) << "the mode's own word";
            EXPECT_EQ(box.a, m <= 1 ? ~(1 << c) : 1 << c) << c;
            EXPECT_EQ(box.flags & 0x100, m == 1 && c != 0 && c != 2 ? 0u : 0x100u) << c;
        }
    }
}

// The widget service sizes the widget declared last, so each choice list of
// the page (the beam-splitter types, the detectors' exits) takes its width
// before its entries are declared.
TEST_F(ZeltTest, EachChoiceListIsSizedBeforeItsEntries) {
    using kestrola::acquisition_testing::RowRecorder;
    for (const char* m : {"Measurement", "Edge41"}) Fit(m);
    w.Par()["Params"]["VQVessarZelt"]["MeasMode"] = 1;
    const CVQVar cfg = w.Config();
    cfg["Hardware"]["Selectors"]["Detector"] = Key("Detector");
    cfg["Common"]["MotorPos"]["Detector"]["VQSomeCamera"] = Key("VQCamera");
    const CVQVar camera = cfg["Hardware"]["Motors"]["Detector"]["VQCamera"];
    camera["Names"][0] = "CCD";
    camera["Names"][1] = "InGaAs";
    const int32_t key = Key("VQVessarZelt");
    const auto lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key).Lines(key);
    int types = 0, exits = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool type = lines[i].rfind("36 ", 0) == 0;
        const bool list = lines[i].rfind("14 ", 0) == 0;
        if (!type && !list) continue;
        ASSERT_LT(i + 3, lines.size());
        types += type;
        for (size_t e = i + 1; e <= i + 3; ++e)
            exits += list && lines[e].find(" 2nd exit(Top)") != std::string::npos;
        EXPECT_EQ(lines[i + 1].rfind("size ", 0), 0u) << i << " " << lines[i];
        EXPECT_EQ(lines[i + 2], "(") << i << " " << lines[i];
    }
    EXPECT_EQ(types, std::min(Laser()["Names"].GetSize(), 16)) << "one type list per laser";
    EXPECT_GT(types, 0);
    EXPECT_EQ(exits, 2) << "one exit list per detector";
}

// Each shown detector's exit list edits the "Order" entry of its row among
// the shown detectors: with detector 1 hidden, detector 2 edits entry 1.
TEST_F(ZeltTest, EachExitListEditsTheOrderEntryOfItsRowAmongTheShownDetectors) {
    using kestrola::acquisition_testing::RowRecorder;
    const CVQVar cfg = w.Config();
    cfg["Hardware"]["Selectors"]["Detector"] = Key("Detector");
    cfg["Common"]["MotorPos"]["Detector"]["VQSomeCamera"] = Key("VQCamera");
    const CVQVar d = cfg["Hardware"]["Motors"]["Detector"]["VQCamera"];
    for (int32_t e = 0; e < 3; ++e) {
        d["Names"][e] = (std::string("Detector ") + std::to_string(e)).c_str();
        d["Order"][e] = 10 + e;
    }
    d["Skip"] = 1 << 1;
    d["UseOrder"] = 1;
    const auto page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt"));
    std::vector<int32_t> bound;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_COMBO && widget.hasNode && widget.node.Exists() &&
            static_cast<int32_t>(widget.node) >= 10)
            bound.push_back(widget.node);
    EXPECT_EQ(bound, (std::vector<int32_t>{10, 11})) << "detectors 0 and 2 edit entries 0 and 1";
}

// The start opens no port: the boards hear of the driver at its first order.
TEST_F(ZeltTest, ASecondStartCallIsACommandItDoesNotKnow) {
    EXPECT_TRUE(board0.Frames().empty()) << "the start contacted the first board";
    EXPECT_TRUE(board1.Frames().empty()) << "the start contacted the second board";
    const size_t hooks = w.world->Root().Host().HookCount();
    EXPECT_EQ(w.Call("VQVessarZelt", "VQVessarZelt", nullptr), E_NOTIMPL);
    EXPECT_EQ(w.Call("VQVessarZelt", "GetDiodes", nullptr), E_NOTIMPL);
    EXPECT_EQ(w.world->Root().Host().HookCount(), hooks);
    EXPECT_TRUE(board0.Frames().empty());
}

}  // namespace

namespace {

// Outside the ULF mode every widget of the alignment page that has a window
// of its own is off, the frames and group marks are not; the shift widgets
// show the shift of the laser in use.
TEST_F(ZeltShiftTest, TheAlignmentPageDeclaresItsWidgetsOffOutsideUlfForTheCurrentLaser) {
    using kestrola::acquisition_testing::RowRecorder;
    Pos("Laser") = 3;
    Laser()["EdgeMeas"][2]["Shift"][1] = 11;
    Laser()["EdgeMeas"][2]["Shift"][3] = 33;
    const std::vector<std::string> off = {
        "5 0x200100 0 Alignnment", "6 0x40000001 100 +1112", "(", "9 0x101 1 White lamp",
        "22 0x110 0 Run", ")", "5 0x100 0 Shift", "6 0x40000001 100 +1119", "(",
        "8 0x8000101 4", "size 3", "15 0x100 0", ")"};
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Pos("Measurement") = mode;
        const auto page = kestrola::acquisition_testing::BuildHook<RowRecorder>(
            *w.world, w.Ctx(), "Align", Key("VQVessarZelt"));
        std::vector<std::string> expected = off;
        if (mode == 2)
            for (std::string& line : expected)
                if (const size_t at = line.find("0x"); at != std::string::npos) {
                    const size_t end = line.find(' ', at);
                    const uint32_t word = std::stoul(line.substr(at, end - at), nullptr, 16) & ~0x100u;
                    char text[16];
                    std::snprintf(text, sizeof text, "%#x", word);
                    line = line.substr(0, at) + text + line.substr(end);
                }
        EXPECT_EQ(page.Lines(Key("VQVessarZelt")), expected);
        const auto* edit = page.Find(VQW_KIND_EDIT, "");
        const auto* spinner = page.Find(VQW_KIND_SPINNER, "");
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(static_cast<int32_t>(edit->node), 33);
        EXPECT_EQ(static_cast<int32_t>(spinner->node), 33);
    }
}

TEST_F(ZeltShiftTest, ARunningAcquisitionDisablesOnlyTheRunButton) {
    Pos("Measurement") = 2;
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 2, 0, nullptr, nullptr, nullptr, nullptr);
    const auto page = Page("Align");
    w.Root().RootCall(VQR_STATE_FLAGS, w.Ctx(), 0, 2, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(page.Find(VQW_KIND_IMAGE, "Run")->flags & 0x100, 0x100);
    EXPECT_EQ(page.Find(VQW_KIND_CHECK, "White lamp")->flags & 0x100, 0);
    EXPECT_EQ(page.Find(VQW_KIND_SPINNER, "")->flags & 0x100, 0);
}

TEST_F(ZeltTest, TheDebugInitRunsTheReferenceSearchBeforeTheTarget) {
    board0.SetMotor(3, 1, 500);  // the filter wheel
    // The reference run's downward move of a million steps.
    auto referenceRuns = [&] {
        int n = 0;
        for (const std::string& f : board0.FramesWith(0x90)) {
            const auto* b = reinterpret_cast<const uint8_t*>(f.data());
            n += b[2] == 3 && (b[4] | (b[5] << 8) | (b[6] << 16)) == 1000000;
        }
        return n;
    };
    w.Par()["Params"]["VQVessarZelt"]["PDebug"] = 77;
    const auto page = Page("ConfigTree");
    const auto* init = page.Find(VQW_KIND_IMAGE, "Init");
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(Press(init, w.Ctx()), 0);
    EXPECT_EQ(referenceRuns(), 1);
    EXPECT_EQ(board0.Position(3), 77);
    // Without the reference bit both buttons make a plain move.
    Motor("Filter")["Mode"] &= ~2;
    w.Par()["Params"]["VQVessarZelt"]["PDebug"] = 96;
    ASSERT_EQ(Press(init, w.Ctx()), 0);
    EXPECT_EQ(board0.Position(3), 96);
    EXPECT_EQ(referenceRuns(), 1);
}

// The debug frame's first row: the motor's name (the filter wheel until
// the user types another), its position, and the target field, whose entry
// moves that motor to the raw position (0 while the field is still empty).
TEST_F(ZeltTest, TheDebugRowNamesTheMotorAndItsTargetFieldMovesIt) {
    using kestrola::acquisition_testing::RowRecorder;
    const RowRecorder rows = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt"));
    std::vector<const RowRecorder::Widget*> edits;
    bool after = false;
    for (const auto& widget : rows.widgets) {
        after = after || (widget.kind == VQW_KIND_LABEL && widget.text == "Motor");
        if (after && widget.kind == VQW_KIND_EDIT && edits.size() < 3) edits.push_back(&widget);
    }
    ASSERT_EQ(edits.size(), 3u);
    const CVQVar params = w.Par()["Params"]["VQVessarZelt"];
    EXPECT_STREQ(edits[0]->node.GetString().c_str(), "Filter");
    EXPECT_EQ(edits[0]->a, 0);
    EXPECT_EQ(edits[0]->method, nullptr);
    board0.SetMotor(3, 1, 500);  // the filter wheel
    Motor("Filter")["Mode"] &= ~2;
    Pos("Filter") = 172;
    EXPECT_EQ(static_cast<int32_t>(edits[1]->node), 172) << "the named motor's position";
    EXPECT_EQ(edits[1]->method, nullptr);
    EXPECT_EQ(edits[2]->a, 4) << "the target is edited as a number";
    EXPECT_NE(edits[2]->method, nullptr);
    EXPECT_FALSE(params["PDebug"].Exists());

    const auto page = Page("ConfigTree");
    std::vector<const kestrola::acquisition_testing::CommandWidget*> fields;
    after = false;
    for (const auto& widget : page.widgets) {
        after = after || (widget.kind == VQW_KIND_LABEL && widget.text == "Motor");
        if (after && widget.kind == VQW_KIND_EDIT) fields.push_back(&widget);
    }
    ASSERT_GE(fields.size(), 3u);
    ASSERT_EQ(Press(fields[2], w.Ctx()), 0);
    EXPECT_EQ(board0.Position(3), 0) << "an empty target is position 0";
    params["PDebug"] = 123;
    ASSERT_EQ(Press(fields[2], w.Ctx()), 0);
    EXPECT_EQ(board0.Position(3), 123);
}

// The debug frame's "Current" row names the motor moved last, whoever asked
// for the move, and shows where it stands.
TEST_F(ZeltTest, TheDebugCurrentRowShowsTheMotorMovedLast) {
    using kestrola::acquisition_testing::RowRecorder;
    const auto currentRow = [&] {
        const RowRecorder page =
            BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt"));
        std::vector<CVQVar> edits;
        bool after = false;
        for (const auto& widget : page.widgets) {
            after = after || (widget.kind == VQW_KIND_LABEL && widget.text == "Current");
            if (after && widget.kind == VQW_KIND_EDIT && edits.size() < 2)
                edits.push_back(widget.node);
        }
        return edits;
    };
    std::vector<CVQVar> row = currentRow();
    ASSERT_EQ(row.size(), 2u);
    EXPECT_FALSE(row[0].Exists()) << "before any move the row names no motor";
    EXPECT_FALSE(row[1].Exists());
    board0.SetMotor(3, 1, 500);  // the filter wheel
    Motor("Filter")["Mode"] &= ~2;
    w.Par()["Params"]["VQVessarZelt"]["PDebug"] = 40;
    ASSERT_EQ(Press(Page("ConfigTree").Find(VQW_KIND_IMAGE, "Run"), w.Ctx()), 0);
    ASSERT_EQ(board0.Position(3), 40);
    row = currentRow();
    ASSERT_EQ(row.size(), 2u);
    EXPECT_STREQ(row[0].GetString().c_str(), Motor("Filter")["Name"].GetString().c_str());
    EXPECT_EQ(static_cast<int32_t>(row[1]), static_cast<int32_t>(Pos("Filter")));

    // A move asked for elsewhere takes the row over.
    board0.SetMotor(kSpectro, 1, 0);
    ASSERT_EQ(Hook("Spectro", 1200), 0);
    ASSERT_EQ(board0.Position(kSpectro), 1200);
    row = currentRow();
    ASSERT_EQ(row.size(), 2u);
    EXPECT_STREQ(row[0].GetString().c_str(), Motor("Spectro")["Name"].GetString().c_str());
    EXPECT_EQ(static_cast<int32_t>(row[1]), 1200);
}

}  // namespace

namespace {

// The page's frame: two columns of panels in a four-column grid, the two
// gaps between them, the panels in their order (the beam expander's only
// when it is fitted), every group closed.
TEST_F(ZeltTest, TheConfigurationPageSetsItsPanelsInTwoColumns) {
    using kestrola::acquisition_testing::RowRecorder;
    for (const bool expander : {false, true}) {
        SCOPED_TRACE(expander ? "beam expander fitted" : "no beam expander");
        if (expander) Fit("BeamExp");
        const auto page = kestrola::acquisition_testing::BuildHook<RowRecorder>(
            *w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt"));
        const std::vector<std::string> lines = page.Lines(Key("VQVessarZelt"));
        std::vector<std::string> frame;
        int depth = 0, lowest = 0;
        for (const std::string& line : lines) {
            depth += line == "(" ? 1 : line == ")" ? -1 : 0;
            lowest = std::min(lowest, depth);
            const bool outer = line.rfind("6 0 4 +1132", 0) == 0 || line.rfind("6 0 1 +1134", 0) == 0 ||
                               line.rfind("6 0 1 +1475", 0) == 0;
            if (outer || line.rfind("7 ", 0) == 0 || line.rfind("32 ", 0) == 0) {
                const size_t title = line.find(' ', line.find(' ', 2) + 1);
                frame.push_back(line.rfind("7 ", 0) == 0 ? line.substr(title + 1) : line);
            }
        }
        std::vector<std::string> expected = {"6 0 4 +1132",
                                              "6 0 1 +1134",
                                              "Edge & Bench & Injection",
                                              "Detectors",
                                              "Delays (ms)",
                                              "Temperature",
                                              "32 0x2 0",
                                              "32 0x2 0",
                                              "6 0 1 +1475",
                                              "Polarization"};
        if (expander) expected.push_back("Beam Expander");
        expected.push_back("Debug");
        ASSERT_GE(frame.size(), expected.size());
        frame.resize(expected.size());
        EXPECT_EQ(frame, expected);
        EXPECT_EQ(depth, 0) << "every group closed";
        EXPECT_EQ(lowest, 0) << "no group closed before it opened";
    }
}

// Every fold button of the configuration page takes the skin's side: 0x80005
// where the skin puts expanders on the left, 0x80004 elsewhere.
TEST_F(ZeltTest, TheConfigurationPagesFoldButtonsFollowTheSkinsExpanderSide) {
    using kestrola::acquisition_testing::FoldButtonsFollowingTheSkin;
    EXPECT_EQ(FoldButtonsFollowingTheSkin(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt")), 7);
}

}  // namespace

namespace {

// A change of the spectral unit converts the set-up cut-off once, from the
// unit of the last pass, in the Raman mode; in the ULF mode (arbitrary units)
// the value stays.
TEST_F(ZeltTest, AUnitChangeConvertsTheSetUpCutOffOnceAndOnlyInTheRamanMode) {
    const CVQVar info = w.Data()["Info"];
    int32_t nm = -1, wavenumber = -1;
    for (int32_t i = 0; i < info["NameUnits"].GetSize(); ++i) {
        const std::string name = info["NameUnits"][i].GetString().c_str();
        if (name == "nm") nm = i;
        if (name == "1/cm") wavenumber = i;
    }
    ASSERT_GE(nm, 0);
    ASSERT_GE(wavenumber, 0);
    const CVQVar setup = w.Par()["Params"]["VQAcquisition"]["Setup"]["EdgeCut"];
    auto pass = [&] { Page("SetupTree"); };
    Pos("Laser") = 1;
    Fit("Measurement");
    for (const int32_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        Pos("Measurement") = mode;
        info["IndexUnit"] = nm;
        Laser()["EdgeMeas"][mode]["Cut"][1] = 600.0;
        setup = 5.0;
        pass();
        pass();  // the configured default of the mode is taken over
        setup = 700.0;
        pass();  // typed in nm: remembered
        info["IndexUnit"] = wavenumber;
        pass();
        const double expected =
            mode == 0 ? w.Root().ConvertUnits(700.0, "nm", "1/cm", nullptr, nullptr, 1, nullptr, 6, 0)
                      : 700.0;
        EXPECT_NEAR(static_cast<double>(setup), expected, 1e-9);
        pass();
        EXPECT_NEAR(static_cast<double>(setup), expected, 1e-9) << "converted once";
    }
}

}  // namespace

namespace {

// A start over a stored configuration: forced fields rewritten, the user's
// values kept, a seven-stop filter list given its two new stops hidden, the
// old ULF mounts dropped (only when "ULF" itself is there), the laser mask of
// the measurement kinds dropped without the two-axis mount, and the
// polarisers calibrated from their element tables.
TEST(ZeltStart, AStoredConfigurationIsConvertedAndKeepsTheUsersValues) {
    struct Case {
        bool older;  // seven filter stops, the ULF mounts, no two-axis mount
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.older ? "older configuration" : "current configuration");
        kestrola::acquisition_testing::PointDetectorWorld w(c.older ? "zelt-older" : "zelt-current");
        const CVQVar motors = w.Config()["Hardware"]["Motors"];
        const CVQVar pos = w.Config()["Common"]["MotorPos"];
        auto own = [&](const char* motor) { return motors[motor]["VQVessarZelt"]; };
        own("Edge")["Mode"] = 0x10001;
        own("SecExit")["Mode"] = static_cast<int32_t>(0xFFFFFFFFu);
        own("SecExit")["Name"] = "renamed";
        own("SecExit")["ID"] = "moved";
        own("SecExit")["Addr"] = 7.0;
        own("Splitter")["Steps"][1] = 120;
        const int32_t stops = c.older ? 7 : 9;
        for (int32_t i = 0; i < stops; ++i) own("Filter")["Values"][i] = 100.0 / (i + 1);
        pos["Laser"]["Side"]["Skip"] = 6;
        if (c.older) {
            for (const char* old : {"ULF", "ULF41", "ULF42"}) own(old)["Mode"] = 1;
        } else {
            own("ULF41")["Mode"] = 1;
            own("Edge41")["Mode"] = 0x800ca2;
        }
        own("Pol1")["Chooser"]["Af"][2] = 0.01;
        own("Pol1")["Chooser"]["Bf"][2] = 1.5;
        own("Pol1")["Chooser"]["Maxz"][2] = 90.0;
        pos["PolSel1"]["VQVessarZelt"] = 2;
        w.Load("VQVessarZelt");

        EXPECT_EQ(static_cast<int32_t>(own("Edge")["Mode"]), 0x10cb1);
        EXPECT_EQ(static_cast<int32_t>(own("SecExit")["Mode"]), 0x10cb1);
        EXPECT_STREQ(own("SecExit")["Name"].GetString().c_str(), "2nd Exit");
        EXPECT_STREQ(own("SecExit")["ID"].GetString().c_str(), "SecExit");
        EXPECT_EQ(static_cast<int32_t>(own("SecExit")["Addr"]), 7);
        EXPECT_EQ(static_cast<int32_t>(own("Splitter")["Steps"][1]), 120);
        const CVQVar filter = own("Filter");
        EXPECT_EQ(filter["Values"].GetSize(), 9);
        EXPECT_EQ(static_cast<int32_t>(filter["Skip"]), c.older ? 0x180 : 0);
        if (c.older) {
            EXPECT_DOUBLE_EQ(static_cast<double>(filter["Values"][7]), 0.1);
            EXPECT_DOUBLE_EQ(static_cast<double>(filter["Values"][8]), 0.01);
            EXPECT_STREQ(filter["Names"][8].GetString().c_str(), "0.01%");
            EXPECT_EQ(static_cast<int32_t>(filter["Steps"][7]), 153);
        }
        EXPECT_EQ(own("ULF").Exists(), false);
        EXPECT_EQ(own("ULF41").Exists(), !c.older) << "without ULF itself the others stay";
        EXPECT_EQ(pos["Laser"]["Side"]["Skip"].Exists(), !c.older);
        EXPECT_DOUBLE_EQ(static_cast<double>(own("Pol1")["Af"]), 0.01);
        EXPECT_DOUBLE_EQ(static_cast<double>(own("Pol1")["Bf"]), -150.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(own("Pol1")["Maxz"]), 90.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(own("Pol2")["Af"]), 0.00535625) << "no table: the default";
    }
}

}  // namespace

namespace {

// The beam expander's "Use" row: one box per shown laser, live above 400 nm
// (ticked while the laser's bit of "BeamExpSkip" is clear) and a disabled
// stand-in bound to the shadow word otherwise. Lasers past the 32 bits of
// the mask words have no bit of their own and get no column, so no box can
// flip another laser's bit.
TEST_F(ZeltTest, TheBeamExpanderRowGivesEachShownLaserItsOwnBit) {
    using kestrola::acquisition_testing::RowRecorder;
    Fit("BeamExp");
    const CVQVar l = Laser();
    constexpr int32_t kLasers = 34;
    for (int32_t j = 0; j < kLasers; ++j) {
        l["Names"][j] = (std::string("L") + std::to_string(j)).c_str();
        l["Values"][j] = j == 2 ? 400.0 : 500.0 + j;
    }
    l["Skip"] = 1 << 1;
    l["BeamExpSkip"] = 0x55;
    l["Temp"]["BeamExpSkip"] = 0x77;
    const int32_t key = Key("VQVessarZelt");
    const auto page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", key);
    size_t i = 0;
    while (i < page.widgets.size() &&
           !(page.widgets[i].kind == VQW_KIND_LABEL && page.widgets[i].text == "Use"))
        ++i;
    ASSERT_LT(i, page.widgets.size());
    std::vector<int32_t> masks;
    for (++i; i < page.widgets.size() && page.widgets[i].kind == VQW_KIND_CHECK; ++i) {
        const auto& box = page.widgets[i];
        ASSERT_TRUE(box.hasNode);
        const int32_t j = static_cast<int32_t>(masks.size()) + (masks.empty() ? 0 : 1);
        SCOPED_TRACE(j);
        if (j == 2) {
            EXPECT_EQ(box.flags, 0x400100u) << "400 nm: disabled";
            EXPECT_EQ(box.a, 1 << 2);
            EXPECT_EQ(static_cast<int32_t>(box.node), 0x77) << "the shadow word";
        } else {
            EXPECT_EQ(box.flags, 0x400000u);
            EXPECT_EQ(box.a, static_cast<int32_t>(~(1u << j)));
            EXPECT_EQ(static_cast<int32_t>(box.node), 0x55) << "the laser's own word";
        }
        masks.push_back(box.a);
    }
    EXPECT_EQ(masks.size(), 31u) << "lasers 0 and 2 to 31";
    std::vector<int32_t> sorted = masks;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "every box has a bit of its own";
    // The grid holds the label column and one per shown laser.
    for (size_t g = 0; g < page.widgets.size(); ++g) {
        if (page.widgets[g].kind == VQW_KIND_GRID &&
            static_cast<uint32_t>(page.identities[g]) == static_cast<uint32_t>(key) + 1544u) {
            EXPECT_EQ(page.widgets[g].a, 32);
        }
    }
}

}  // namespace

namespace {

// "Delays (ms)" lists the fitted switching motors (types 2, 3 and 7) by name
// with an integer field on their "Delay"; "Temperature" disables each fan's
// label and set point while its bit of "TempMode" is clear; clearing "Exit"
// disables every exit list and keeps the stored exits.
TEST_F(ZeltTest, TheDelayFanAndExitPanelsFollowTheirNodes) {
    using kestrola::acquisition_testing::RowRecorder;
    const struct {
        const char* motor;
        int32_t type;
        bool fitted;
        bool listed;
    } kMotors[] = {{"Video", 2, true, true},     {"DetShutter", 3, true, true},
                   {"Grating", 7, true, true},   {"Spectro", 1, true, false},
                   {"LaserShutter", 2, false, false}};
    for (size_t i = 0; i < std::size(kMotors); ++i) {
        const CVQVar m = Motor(kMotors[i].motor);
        m["Type"] = kMotors[i].type;
        m["Mode"] = kMotors[i].fitted ? 0x400 : 0x401;
        m["Name"] = kMotors[i].motor;
        m["Delay"] = 9000 + static_cast<int32_t>(i);
    }
    const CVQVar device = w.Config()["Hardware"]["Devices"]["VQVessarZelt"];
    device["TempMode"] = 2;  // fan 2 regulated only
    device["Temperature"][0] = 7001;
    device["Temperature"][1] = 7002;
    const CVQVar cfg = w.Config();
    cfg["Hardware"]["Selectors"]["Detector"] = Key("Detector");
    cfg["Common"]["MotorPos"]["Detector"]["VQSomeCamera"] = Key("VQCamera");
    const CVQVar d = cfg["Hardware"]["Motors"]["Detector"]["VQCamera"];
    for (int32_t e = 0; e < 2; ++e) {
        d["Names"][e] = (std::string("Detector ") + std::to_string(e)).c_str();
        d["Order"][e] = 10 + e;
    }
    d["UseOrder"] = 0;
    const auto page = BuildHook<RowRecorder>(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt"));
    // The field bound to a node holding `value`, and the label before it.
    using Field = std::pair<const kestrola::acquisition_testing::DeclaredWidget*, std::string>;
    const auto field = [&](int32_t value) -> Field {
        for (size_t i = 0; i < page.widgets.size(); ++i) {
            const auto& widget = page.widgets[i];
            if (widget.kind != VQW_KIND_EDIT || !widget.hasNode || !widget.node.Exists() ||
                static_cast<int32_t>(widget.node) != value)
                continue;
            std::string label;
            for (size_t b = i; b-- > 0;)
                if (page.widgets[b].kind == VQW_KIND_LABEL) {
                    label = page.widgets[b].text;
                    break;
                }
            return {&widget, label};
        }
        return {nullptr, ""};
    };
    for (size_t i = 0; i < std::size(kMotors); ++i) {
        SCOPED_TRACE(kMotors[i].motor);
        const auto [delay, label] = field(9000 + static_cast<int32_t>(i));
        ASSERT_EQ(delay != nullptr, kMotors[i].listed);
        if (!delay) continue;
        EXPECT_EQ(label, kMotors[i].motor);
        EXPECT_EQ(delay->flags, 0x8000000u);
        EXPECT_EQ(delay->a, 4) << "an integer field";
    }
    for (int32_t fan = 0; fan < 2; ++fan) {
        SCOPED_TRACE(fan);
        const auto [point, label] = field(7001 + fan);
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(label, fan == 0 ? "Fan 1" : "Fan 2");
        const uint32_t off = fan == 0 ? 0x100u : 0u;
        EXPECT_EQ(point->flags, 0x8000000u | off);
        const auto* name = page.Find(VQW_KIND_LABEL, label.c_str());
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->flags & 0x100u, off);
        // Its regulation box follows the set point.
        const auto* box = point + 1;
        while (box->kind != VQW_KIND_CHECK) ++box;
        EXPECT_EQ(box->a, 1 << fan);
        EXPECT_EQ(static_cast<int32_t>(box->node), 2);
    }
    int exits = 0;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_COMBO && widget.hasNode && widget.node.Exists() &&
            static_cast<int32_t>(widget.node) >= 10) {
            EXPECT_EQ(widget.flags, 0x8000100u) << "exits not in use: disabled";
            ++exits;
        }
    EXPECT_EQ(exits, 2) << "the stored exits kept";
}

}  // namespace

namespace {

using Recorded = kestrola::testing::RecordingWidger;

// The fields of the row labelled `label` (edits, lists, checks and radios up
// to the next label), as indices into the recorded widgets.
std::vector<size_t> RowFields(const Recorded& page, const std::string& label) {
    std::vector<size_t> fields;
    size_t i = 0;
    while (i < page.widgets.size() &&
           !(page.widgets[i].kind == VQW_KIND_LABEL && page.widgets[i].text == label))
        ++i;
    for (++i; i < page.widgets.size() && page.widgets[i].kind != VQW_KIND_LABEL; ++i) {
        const int32_t kind = page.widgets[i].kind;
        if (kind == VQW_KIND_EDIT || kind == VQW_KIND_EDIT_COMBO || kind == VQW_KIND_CHECK ||
            kind == VQW_KIND_RADIO)
            fields.push_back(i);
    }
    return fields;
}

// Column c shows the first laser whose "Steps" is c (else laser c), and the
// grid has at most 16 laser columns: lasers past them have no cell.
TEST_F(ZeltTest, TheLaserColumnsFollowTheirStepsAndStopAtSixteen) {
    const CVQVar l = Laser();
    for (int32_t j = 0; j < 20; ++j) {
        l["Names"][j] = ("L" + std::to_string(j)).c_str();
        l["Steps"][j] = j < 15 ? j + 1 : 100;  // column 0: no laser stands there
        l["Location"][j] = 500 + j;
    }
    l["Skip"] = 0;
    const auto page = BuildHook<Recorded>(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt"));
    const std::vector<size_t> fields = RowFields(page, "Location");
    std::vector<int32_t> shown;
    for (size_t i : fields) shown.push_back(static_cast<int32_t>(page.widgets[i].node));
    std::vector<int32_t> expected = {500};  // column 0 falls back to laser 0
    for (int32_t c = 1; c < 16; ++c) expected.push_back(500 + c - 1);
    EXPECT_EQ(shown, expected);
    for (const char* name : {"L16", "L19"}) EXPECT_EQ(page.Find(VQW_KIND_LABEL, name), nullptr) << name;
    EXPECT_NE(page.Find(VQW_KIND_LABEL, "L14"), nullptr);
}

// The injection row: a ten-column grid, off while the fiber injection motor
// is not fitted, with the motor-type radios "DC" (2) and "DC 50" (7) that
// only write the motor's "Type".
TEST_F(ZeltTest, TheInjectionRowChoosesTheFiberMotorsTypeAndIsOffWithoutIt) {
    const CVQVar injection = Motor("InjFiber");
    for (const bool fitted : {false, true}) {
        SCOPED_TRACE(fitted ? "fitted" : "not fitted");
        if (fitted)
            injection["Mode"] &= ~1;
        else
            injection["Mode"] |= 1;
        const auto page = BuildHook<Recorded>(*w.world, w.Ctx(), "ConfigTree", Key("VQVessarZelt"));
        const auto& widgets = page.widgets;
        const auto label = std::find_if(widgets.begin(), widgets.end(), [](const auto& d) {
            return d.kind == VQW_KIND_LABEL && d.text == "Fiber Injection Motor";
        });
        ASSERT_NE(label, widgets.end());
        ASSERT_GE(label - widgets.begin(), 2);
        const auto& grid = *std::prev(label, 2);
        EXPECT_EQ(grid.kind, VQW_KIND_GRID);
        EXPECT_EQ(grid.a, 10);
        EXPECT_EQ(grid.flags & 0x100, fitted ? 0u : 0x100u);
        EXPECT_EQ(std::prev(label)->kind, VQW_KIND_OPEN_GROUP);
        const struct {
            const char* text;
            int32_t value;
        } radios[] = {{"DC", 2}, {"DC 50", 7}};
        ASSERT_GE(widgets.end() - label, 3);
        for (size_t i = 0; i < 2; ++i) {
            const auto& radio = *std::next(label, static_cast<std::ptrdiff_t>(i) + 1);
            SCOPED_TRACE(radios[i].text);
            EXPECT_EQ(radio.kind, VQW_KIND_RADIO);
            EXPECT_EQ(radio.text, radios[i].text);
            EXPECT_EQ(radio.a, -1);
            EXPECT_EQ(radio.b, radios[i].value);
            ASSERT_TRUE(radio.hasNode);
            EXPECT_EQ(radio.node.GetID(), injection["Type"].GetID());
            EXPECT_TRUE(radio.bound);
            EXPECT_EQ(radio.method, nullptr) << "the radio only writes its node";
        }
        EXPECT_EQ(std::next(label, 3)->kind, VQW_KIND_CLOSE_GROUP);
    }
}

// Without the two-axis mount the bench shows its sides (with the "Edge"
// motor) and filter numbers; with it, the mount and filter-table rows, a
// mount position outside 0-3 marked by its colours. A hidden laser keeps its
// column with every cell disabled. The measurement selector's "Mode" bit
// 0x80000 follows whether its "ULF" stop is shown.
TEST_F(ZeltTest, TheEdgeRowsFollowTheFittedMountsAndAHiddenLaserKeepsItsDisabledColumn) {
    const CVQVar l = Laser();
    const int32_t n = std::min(l["Names"].GetSize(), 16);
    ASSERT_GE(n, 3);
    for (int32_t j = 0; j < n; ++j) l["Steps"][j] = j;
    l["Skip"] = 1 << 1;
    const int32_t key = Key("VQVessarZelt");
    const auto build = [&] { return BuildHook<Recorded>(*w.world, w.Ctx(), "ConfigTree", key); };
    const struct {
        const char* what;
        bool edge41, edge;
        std::vector<const char*> shown, absent;
    } kLayouts[] = {
        {"sides and numbers", false, true, {"Left side", "Right side", "Mount"},
         {"Mount pos.(0-3)", "Position(steps)"}},
        {"numbers only", false, false, {"Mount"}, {"Left side", "Right side", "Mount pos.(0-3)"}},
        {"two-axis mount", true, true, {"Mount pos.(0-3)", "Position(steps)"},
         {"Left side", "Right side", "Mount"}},
    };
    for (const auto& c : kLayouts) {
        SCOPED_TRACE(c.what);
        Motor("Edge41")["Mode"] = c.edge41 ? 0x400 : 0x401;
        Motor("Edge")["Mode"] = c.edge ? 0x400 : 0x401;
        l["Mounts"][0] = 5;
        const Recorded page = build();
        for (const char* label : c.shown)
            EXPECT_NE(page.Find(VQW_KIND_LABEL, label), nullptr) << label;
        for (const char* label : c.absent)
            EXPECT_EQ(page.Find(VQW_KIND_LABEL, label), nullptr) << label;
        // The hidden laser's column: disabled in every row, enabled elsewhere.
        std::vector<std::string> rows = {"Location"};
        rows.insert(rows.end(), c.shown.begin(), c.shown.end());
        for (const std::string& row : rows) {
            const std::vector<size_t> fields = RowFields(page, row);
            ASSERT_EQ(fields.size(), static_cast<size_t>(n)) << row;
            for (int32_t col = 0; col < n; ++col) {
                const uint32_t flags = page.widgets[fields[static_cast<size_t>(col)]].flags;
                EXPECT_EQ((flags & 0x100) != 0, col == 1) << row << " column " << col;
            }
        }
        if (c.edge && !c.edge41) {
            const std::vector<size_t> left = RowFields(page, "Left side"),
                                      right = RowFields(page, "Right side");
            for (int32_t col = 0; col < n; ++col) {
                const auto& l0 = page.widgets[left[static_cast<size_t>(col)]];
                const auto& r0 = page.widgets[right[static_cast<size_t>(col)]];
                EXPECT_EQ(l0.a, 1 << col);
                EXPECT_EQ(l0.b, 0) << "left clears the column's bit";
                EXPECT_EQ(r0.a, 1 << col);
                EXPECT_EQ(r0.b, 1 << col) << "right sets it";
                EXPECT_EQ(l0.flags & 0x400000u, 0x400000u);
            }
        }
        if (c.edge41) {
            // The colours given to each mount field, right after it.
            const std::vector<size_t> mounts = RowFields(page, "Mount pos.(0-3)");
            for (int32_t col = 0; col < n; ++col) {
                const size_t after = mounts[static_cast<size_t>(col)] + 1;
                double colours = -1;
                for (const auto& p : page.properties)
                    if (p.code == VQWP_COLOURS && p.after == after) colours = p.a;
                EXPECT_EQ(colours, col == 0 ? double{0x101ff} : 0.0) << "column " << col;
            }
        }
    }
    Fit("Measurement");
    const CVQVar measurement = Motor("Measurement");
    for (const auto& [skip, bit] : {std::pair{4, 0}, std::pair{0, 0x80000}, std::pair{4, 0}}) {
        measurement["Skip"] = skip;
        build();
        EXPECT_EQ(static_cast<int32_t>(measurement["Mode"]) & 0x80000, bit) << "Skip " << skip;
    }
}

}  // namespace

namespace {

// A refused module prompt puts the selector's set-up value back to where the
// selector stands and moves nothing; an accepted one brings the linked
// polariser, at its angle held inside the element's limits, through its low
// end onto the element's calibration. A polariser behind the "No" element
// only keeps its position.
TEST_F(ZeltTest, APolariserFollowsItsSelectorsElementAndStaysOutOfTheBeamBehindNo) {
    for (const char* m : {"PolSel1", "Pol1"}) Fit(m);
    const CVQVar setup = w.Par()["Params"]["VQAcquisition"]["Setup"];
    Pos("PolSel1") = 1;
    setup["PolSel1"] = 4;
    w.prompt.SetFixedAnswer(IDCANCEL);
    const size_t frames = board0.Frames().size() + board1.Frames().size();
    EXPECT_EQ(Hook("PolSel1", 4), E_FAIL);
    EXPECT_EQ(static_cast<int32_t>(Pos("PolSel1")), 1);
    EXPECT_EQ(static_cast<int32_t>(setup["PolSel1"]), 1) << "the set-up value follows the selector";
    EXPECT_EQ(board0.Frames().size() + board1.Frames().size(), frames) << "nothing moved";

    const CVQVar pol = Motor("Pol1");
    pol["Chooser"]["Af"][2] = 0.01;
    pol["Chooser"]["Bf"][2] = 1.5;
    pol["Chooser"]["Minz"][2] = 10.0;
    pol["Chooser"]["Maxz"][2] = 80.0;
    Pos("Pol1") = 0;
    setup["Pol1"].Remove(1);
    w.prompt.SetFixedAnswer(IDOK);
    ASSERT_EQ(Hook("PolSel1", 2), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("PolSel1")), 2);
    EXPECT_DOUBLE_EQ(setup["Pol1"].Get(-1.0), 10.0) << "the angle held at the element's lower limit";
    EXPECT_EQ(static_cast<int32_t>(Pos("Pol1")), 850) << "10 / 0.01 - 150";

    Pos("PolSel1") = 6;  // "No": no module in the beam
    const size_t before = board0.Frames().size() + board1.Frames().size();
    ASSERT_EQ(Hook("Pol1", 4321), 0);
    EXPECT_EQ(static_cast<int32_t>(Pos("Pol1")), 4321);
    EXPECT_EQ(board0.Frames().size() + board1.Frames().size(), before) << "not moved";
}

}  // namespace

namespace {

// A measurement kind hides the lasers it cannot use; the laser keeps its
// rank among those still offered, which the set-up takes, and goes to the
// stop of that rank.
TEST_F(ZeltTest, AMeasurementKindHidesItsLasersAndTheLaserKeepsItsRank) {
    for (const char* m : {"Measurement", "Laser2", "Laser3", "Laser4", "Laser5", "Laser6"}) Fit(m);
    Laser()["EdgeMeas"][1]["Skip"] = 0x3;  // PL: no 512 nm, no 656 nm
    Pos("Laser") = 3;                       // 670 nm
    Pos("Measurement") = 0;
    ASSERT_EQ(Hook("Measurement", 1), 0);
    const CVQVar cfg = w.Config();
    EXPECT_EQ(static_cast<int32_t>(cfg["Common"]["MotorPos"]["Laser"]["Side"]["Skip"]), 0x3);
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Params"]["VQAcquisition"]["Setup"]["Laser"]), 1)
        << "670 nm is the second laser still offered";
    EXPECT_EQ(static_cast<int32_t>(Pos("Measurement")), 1);
    std::vector<std::pair<int, int>> sets0, sets1;
    for (const std::string& f : board0.FramesWith(0x84)) sets0.emplace_back(f[2], f[3]);
    for (const std::string& f : board1.FramesWith(0x84)) sets1.emplace_back(f[2], f[3]);
    EXPECT_EQ(sets0, (std::vector<std::pair<int, int>>{{5, 0}, {7, 1}})) << "the bench of laser 3";
    EXPECT_EQ(sets1, (std::vector<std::pair<int, int>>{{4, 1}, {5, 1}}));
}

}  // namespace

namespace {

// A path selector's position outside its table takes the nearest column:
// below 0 the first, past the end the last; a -1 cell leaves its motor.
TEST_F(ZeltTest, AnEntranceOutsideItsTableMovesTheFibresOfTheNearestColumn) {
    for (const char* m : {"Entrance", "Fiber", "TrFiber"}) Fit(m);
    struct Case {
        int32_t asked;
        std::vector<std::pair<int, int>> sets;  // board 1: Fiber (5) and TrFiber (6)
    } cases[] = {
        {-4, {{5, 0}}},
        {1, {{5, 1}, {6, 0}}},
        {9, {{5, 1}, {6, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const size_t before = board1.FramesWith(0x84).size();
        ASSERT_EQ(Hook("Entrance", c.asked), 0);
        std::vector<std::pair<int, int>> sets;
        const auto frames = board1.FramesWith(0x84);
        for (size_t i = before; i < frames.size(); ++i) sets.emplace_back(frames[i][2], frames[i][3]);
        EXPECT_EQ(sets, c.sets);
    }
}

// The beam expander stays out for a laser whose bit the expander's skip
// word sets and while the scanning illumination runs its macro spot.
TEST_F(ZeltTest, TheBeamExpanderStaysOutForASkippedLaserAndDuringTheMacroSpot) {
    Fit("BeamExp");
    const CVQVar macro = w.Par()["Params"]["VQTandrel"]["MacroRun"];
    const struct {
        const char* what;
        int32_t laser, skip, macroRun, expander;
    } rows[] = {{"400 nm", 2, 0, 0, 0},
                {"512 nm skipped", 0, 0x1, 0, 0},
                {"512 nm", 0, 0x2, 0, 1},
                {"the macro spot runs", 0, 0, 1, 0},
                {"the macro spot is off", 0, 0, 0, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Laser()["BeamExpSkip"] = row.skip;
        macro = row.macroRun;
        ASSERT_EQ(Hook("Laser", row.laser), 0);
        EXPECT_EQ(board0.Output(1), row.expander);
    }
    // The selected stage counts by its stored value: the scanning
    // illumination keeps the expander out, and a damaged value past the
    // integer range names no module.
    const CVQVar stage = w.Config()["Hardware"]["Motors"]["StageXY"]["VQSim"];
    stage["Mode"] = VQMM_SIMULATED;
    stage["Names"][0] = "Stage";
    stage["Steps"][0] = 0;
    w.Config()["Common"]["MotorPos"]["StageXY"]["VQSim"] = 0;
    Laser()["BeamExpSkip"] = 0;
    macro = 0;
    for (const auto& [value, expander] :
         {std::pair{double(int32_t(GetHash("VQTandrel"))), 0}, std::pair{1e20, 1}}) {
        stage["Values"][0] = value;
        ASSERT_EQ(Hook("Laser", 0), 0);
        EXPECT_EQ(board0.Output(1), expander) << value;
    }
}

}  // namespace

namespace {

// The diode switches the current detector's run mode: 1 when the diode is
// set to 0, else 0.
TEST_F(ZeltTest, TheDiodeSwitchesTheDetectorsRunMode) {
    w.SetDetectors({"VQAcquisition"}, 0);  // the stand-in notes its "Run" calls
    const CVQVar calls = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    calls.Remove(1);
    ASSERT_EQ(Hook("Diode", 0), 0);
    ASSERT_EQ(Hook("Diode", 1), 0);
    ASSERT_EQ(Hook("Diode", 3), 0);
    EXPECT_EQ(w.Texts(calls), (std::vector<std::string>{"Run 1", "Run 0", "Run 0"}));
}

}  // namespace
