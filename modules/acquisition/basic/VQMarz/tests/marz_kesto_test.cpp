// VQMarz's fast mapping ("KESTO") and coordinate transforms ("Adjust")
// against the Tango persona, on the test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hardware/testing/marz/marz_persona.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"

using kestrola::acquisition_testing::StageWorld;
using kestrola::hw::testing::MarzPersona;

namespace {

class MarzKestoTest : public ::testing::Test {
protected:
    MarzKestoTest() : w("marz-kesto"), stage(MarzPersona::Kind::tango, w.clock) {
        stage.mapToPort(5);
        Device()["Port"] = 4;
        Device()["Type"] = 0;
        Device()["Mode"] = 1 | 8;  // KESTO, with the trigger count checked
        Device()["SpeedX"] = 10.0;
        Device()["JoyStick"] = 5.0;
        Device()["PitchX"] = 2.0;
        Device()["PitchZ"] = 0.5;
        Device()["SpeedZ"] = 1.0;
        w.ModuleParams("VQMarz")["ExtraStep"] = 2;
        w.Load("VQMarz");
        w.Read("X");
        stage.clearCommands();
    }
    CVQVar Device() { return w.Device("VQMarz"); }
    int32_t Kesto(int32_t mode, double* step, int32_t count = 10, double angle = 0) {
        CVQParList list("Mode", CVQPar(mode), "Step", CVQPar(static_cast<void*>(step)), "Delay",
                        CVQPar(0.01), "Count", CVQPar(count), "Angle", CVQPar(angle));
        return w.Call("VQMarz", "KESTO", &list);
    }
    // The moves so far, once the line's return move (sent without a reply) came.
    std::vector<std::string> Moves(const char* last = "mor -16.60 0.00 0.00") {
        if (last) stage.waitForCommand(last);
        std::vector<std::string> moves;
        for (const std::string& c : stage.commands())
            if (c.rfind("mor ", 0) == 0 || c.rfind("moa ", 0) == 0) moves.push_back(c);
        return moves;
    }
    // Focus points recorded at three places (a plane rising 0.01 µm per µm
    // along X), then one line of 12 triggers started at X = 50.
    void RunALineOverThreeFocusPoints() {
        const double points[3][3] = {{0, 0, 0}, {100, 0, 1}, {0, 100, 0}};
        for (const auto& p : points) {
            ASSERT_EQ(w.Move("X", p[0], "Y", p[1]), 0);
            double z = p[2];
            Kesto(5, &z);
        }
        ASSERT_EQ(w.Move("X", 50.0, "Y", 0.0), 0);
        double step = 1.0;
        Kesto(0, &step);
        stage.setTriggerCount(12);
        stage.clearCommands();
        ASSERT_EQ(Kesto(4, &step), 0);
    }
    int32_t Adjust(std::vector<double>* real, std::vector<double>* virt, int32_t count,
                   int32_t mode, int32_t* id) {
        CVQParList list("Real", CVQPar(real ? static_cast<void*>(real->data()) : nullptr), "Virtual",
                        CVQPar(virt ? static_cast<void*>(virt->data()) : nullptr), "Count",
                        CVQPar(count), "Mode", CVQPar(mode), "ID", CVQPar(static_cast<void*>(id)));
        return w.Call("VQMarz", "Adjust", &list);
    }

    StageWorld w;
    MarzPersona stage;
};

TEST_F(MarzKestoTest, ALineTriggersCountPlusExtraStepsAndReturns) {
    double step = 1.0;
    ASSERT_EQ(Kesto(0, &step), 0);
    EXPECT_DOUBLE_EQ(step, 1.0) << "no angle: the step is not snapped";
    ASSERT_TRUE(stage.waitForCommand("!trigd 1.00"));
    EXPECT_EQ(StageWorld::Count(stage.commands(), "!triga x"), 1u);
    stage.setTriggerCount(12);
    ASSERT_EQ(Kesto(4, &step), 0);
    // 12 triggers, a line of 14 steps and 0.1 µm; back by it and the 50-step backlash.
    EXPECT_EQ(Moves(), (std::vector<std::string>{"mor 14.10 0.00 0.00", "mor -16.60 0.00 0.00"}));
    EXPECT_TRUE(w.Errors().empty());
}

// The line's speed: 0.95 of a trigger step per trigger period, the period
// held to 0.1 ... 10000 ms, and never above the travel speed. The Tango
// takes it in revolutions (a pitch of 2 mm); Z keeps its 1 mm/s.
TEST_F(MarzKestoTest, TheLineSpeedFollowsTheTriggerPeriodWithinItsLimits) {
    const struct {
        const char* what;
        double delay, step, speedX;
        const char* vel;
        const char* line;  // the sweep: 12 triggers and two more, and 0.1 µm
    } cases[] = {
        {"0.5 s: 500 ms, 0.0019 mm/s", 0.5, 1.0, 10.0, "!vel 0.00095 0.00095 2",
         "mor 14.10 0.00 0.00"},
        {"10 us: held to 0.1 ms", 0.00001, 0.1, 10.0, "!vel 0.475 0.475 2", "mor 1.50 0.00 0.00"},
        {"20 s: held to 10000 ms", 20.0, 1.0, 10.0, "!vel 4.75e-05 4.75e-05 2",
         "mor 14.10 0.00 0.00"},
        {"faster than the travel speed", 0.00001, 1.0, 1.0, "!vel 0.5 0.5 2",
         "mor 14.10 0.00 0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Device()["SpeedX"] = c.speedX;
        double step = c.step;
        CVQParList prepare("Mode", CVQPar(0), "Step", CVQPar(static_cast<void*>(&step)), "Delay",
                           CVQPar(c.delay), "Count", CVQPar(10), "Angle", CVQPar(0.0));
        ASSERT_EQ(w.Call("VQMarz", "KESTO", &prepare), 0);
        stage.setTriggerCount(12);
        stage.clearCommands();
        ASSERT_EQ(Kesto(4, &step), 0);
        w.Read("X");
        const std::vector<std::string> sent = stage.commands();
        const auto vel = std::find_if(sent.begin(), sent.end(),
                                      [](const std::string& l) { return l.rfind("!vel", 0) == 0; });
        ASSERT_NE(vel, sent.end());
        EXPECT_EQ(*vel, c.vel);
        const size_t sweep = StageWorld::Index(sent, c.line);
        ASSERT_LT(sweep, sent.size());
        EXPECT_LT(static_cast<size_t>(vel - sent.begin()), sweep)
            << "the speed is set before the sweep";
    }
}

// A "Step" handed as the address of an integer is read as that integer and
// never written as a real over the integer and what follows it.
TEST_F(MarzKestoTest, AStepGivenAsTheAddressOfAnIntegerIsReadAsOneAndNotWrittenOver) {
    struct {
        int32_t step = 1;
        int32_t guard = 77;
    } words;
    auto kesto = [&](int32_t mode) {
        CVQParList list("Mode", CVQPar(mode), "Step", CVQPar::ByPointer(VQ_INT, &words.step), "Delay",
                        CVQPar(0.01), "Count", CVQPar(10), "Angle", CVQPar(0.0));
        return w.Call("VQMarz", "KESTO", &list);
    };
    ASSERT_EQ(kesto(0), 0);
    EXPECT_TRUE(stage.waitForCommand("!trigd 1.00"));
    EXPECT_EQ(kesto(8), 0);  // the step query writes only a real given by address
    EXPECT_EQ(words.step, 1);
    EXPECT_EQ(words.guard, 77);
}

// A slow line (a 0.01 µm step every 10 s) is waited for to its end: the
// sweep of 12 steps and 0.1 µm takes about four minutes.
TEST_F(MarzKestoTest, ASlowLineIsWaitedForToItsEnd) {
    double step = 0.01;
    CVQParList prepare("Mode", CVQPar(0), "Step", CVQPar(static_cast<void*>(&step)), "Delay",
                       CVQPar(10.0), "Count", CVQPar(10), "Angle", CVQPar(0.0));
    ASSERT_EQ(w.Call("VQMarz", "KESTO", &prepare), 0);
    stage.setTriggerCount(12);
    const auto started = w.clock.now();
    CVQParList run("Mode", CVQPar(4), "Step", CVQPar(static_cast<void*>(&step)), "Delay",
                   CVQPar(10.0), "Count", CVQPar(10), "Angle", CVQPar(0.0));
    ASSERT_EQ(w.Call("VQMarz", "KESTO", &run), 0);
    const double sweepMs = (12 * 0.01 + 0.1) / (0.95 * 0.01 / 10000);
    const double spentMs = std::chrono::duration<double, std::milli>(w.clock.now() - started).count();
    EXPECT_GE(spentMs, sweepMs);
    EXPECT_TRUE(w.Errors().empty());
}

// The next move waits for the line's return move to end instead of cutting
// it short: the backlash overshoot keeps every line starting from one side.
TEST_F(MarzKestoTest, TheNextMoveWaitsForTheReturnMove) {
    double step = 1.0;
    ASSERT_EQ(Kesto(0, &step), 0);
    stage.setTriggerCount(12);
    ASSERT_EQ(Kesto(4, &step), 0);
    Moves();
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 5.0), 0);
    const std::vector<std::string> sent = stage.commands();
    EXPECT_EQ(StageWorld::Count(sent, "a"), 0u) << "the return move is not aborted";
    const size_t move = StageWorld::Index(sent, "moa 5.00 0.00");
    ASSERT_LT(move, sent.size());
    EXPECT_GE(StageWorld::Count(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(move)),
                                "statusaxis"), 1u);
    EXPECT_NEAR(stage.position()[0], 5.0, 1e-9);
}

// A line whose mode names no axis (3, or a negative mode that comes to 3),
// whose step or angle is no number, whose step or trigger count (with the
// extra steps) is more than a count holds, or that would not end within the
// longest wait, is refused and the line prepared before stays.
TEST_F(MarzKestoTest, ALineThatCannotBePreparedIsRefusedAndTheOneBeforeStays) {
    double step = 1.0;
    ASSERT_EQ(Kesto(0, &step), 0);
    ASSERT_TRUE(stage.waitForCommand("!trigd 1.00"));
    stage.clearCommands();
    double none = std::nan("");
    EXPECT_EQ(Kesto(0, &none), E_FAIL);
    double far = 1e300;
    EXPECT_EQ(Kesto(0, &far, 10, 0.1), E_FAIL);
    EXPECT_EQ(far, 1e300) << "a refused step is not written back";
    double one = 1.0;
    EXPECT_EQ(Kesto(1, &one, 10, std::nan("")), E_FAIL);
    for (const int32_t noAxis : {3, -1, -5}) EXPECT_EQ(Kesto(noAxis, &one), E_FAIL) << noAxis;
    EXPECT_EQ(Kesto(0, &one, INT32_MAX), E_FAIL) << "more triggers, with the extra steps, than a count holds";
    double endless = 1e200;
    EXPECT_EQ(Kesto(0, &endless), E_FAIL) << "a line that would not end within the longest wait";
    stage.setTriggerCount(12);
    ASSERT_EQ(Kesto(4, &step), 0);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"mor 14.10 0.00 0.00", "mor -16.60 0.00 0.00"}));
    for (const std::string& c : stage.commands()) EXPECT_EQ(c.rfind("!trigd", 0), std::string::npos) << c;
}

TEST_F(MarzKestoTest, AShortTriggerCountIsReportedAndTheLineRunsOnceMore) {
    double step = 1.0;
    Kesto(0, &step);
    stage.setTriggerCount(11);
    ASSERT_EQ(Kesto(4, &step), 0);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"mor 14.10 0.00 0.00", "mor -14.10 0.00 0.00",
                                                 "mor 14.10 0.00 0.00", "mor -16.60 0.00 0.00"}));
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Controller scan error ID=11"), std::string::npos) << errors[0];
    EXPECT_EQ(StageWorld::Count(stage.commands(), "?trigcount"), 1u) << "the repeat is not checked";
}

// The return move of an x line: back over the line and its backlash, and
// on to the next line at once when the lines so far were equally spaced;
// none with "Mode" bit 5, and none after a z line. The lines start at
// X = 0, so every move to a line start comes from a line's far end.
TEST_F(MarzKestoTest, TheReturnMoveStepsOnAtAnEvenLinePitchAndCanBeLeftOut) {
    double step = 1.0;
    const auto line = [&](double y, int32_t axisMode) {
        EXPECT_EQ(w.Move("X", 0.0, "Y", y), 0);
        EXPECT_TRUE(w.Errors().empty()) << w.Errors().back();
        EXPECT_EQ(Kesto(axisMode, &step), 0);
        stage.setTriggerCount(12);
        stage.clearCommands();
        EXPECT_EQ(Kesto(4, &step), 0);
        w.Read("X");  // answered after everything the line sent
        return Moves(nullptr);
    };
    const struct {
        const char* what;
        double y;
        int32_t mode, axis;
        std::vector<std::string> moves;
    } lines[] = {
        {"first line", 0, 1 | 8, 0, {"mor 14.10 0.00 0.00", "mor -16.60 0.00 0.00"}},
        {"second line", 10, 1 | 8, 0, {"mor 14.10 0.00 0.00", "mor -16.60 0.00 0.00"}},
        {"third, evenly spaced", 20, 1 | 8, 0, {"mor 14.10 0.00 0.00", "mor -16.60 10.00 0.00"}},
        {"no return move", 30, 1 | 8 | 0x20, 0, {"mor 14.10 0.00 0.00"}},
        {"a z line", 40, 1 | 8, 2, {"mor 0.00 0.00 14.10"}},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.what);
        Device()["Mode"] = l.mode;
        std::vector<std::string> moves = line(l.y, l.axis);
        std::erase_if(moves, [](const std::string& m) { return m.rfind("moa", 0) == 0; });
        EXPECT_EQ(moves, l.moves);
    }
}

// Modes 8 to 10 answer the grid steps and the extra steps; mode 5 records
// no focus point on a stage without Z.
TEST_F(MarzKestoTest, StepQueriesAnswerTheGridAndAStageWithoutZRecordsNoFocusPoint) {
    for (const int32_t mode : {8, 9, 10}) {
        SCOPED_TRACE(mode);
        double step = -1;
        int32_t extra = -1;
        CVQParList list("Mode", CVQPar(mode), "Step", CVQPar(static_cast<void*>(&step)), "ExtraStep",
                        CVQPar(static_cast<void*>(&extra)));
        EXPECT_EQ(w.Call("VQMarz", "KESTO", &list), 0);
        EXPECT_DOUBLE_EQ(step, 0.05) << "the XY and the Z grid are both 0.05 um here";
        EXPECT_EQ(extra, 2);
    }
    Device()["Z"] = 1;
    ASSERT_NO_FATAL_FAILURE(RunALineOverThreeFocusPoints());
    const std::vector<std::string> moves = Moves(nullptr);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0], "mor 14.10 0.00 0.00") << "no surface: Z stays";
}

TEST_F(MarzKestoTest, SixtyDegreesOnXRunsOnY) {
    double step = 1.0;
    ASSERT_EQ(Kesto(0, &step, 10, 60 * 3.14159265358979323846 / 180), 0);
    ASSERT_TRUE(stage.waitForCommand("!trigd 0.85"));
    EXPECT_EQ(StageWorld::Count(stage.commands(), "!triga y"), 1u);
    EXPECT_NEAR(step, -0.85, 1e-12) << "sin(-60 deg), snapped to the 0.05 µm grid";
}

TEST_F(MarzKestoTest, ThreeFocusPointsMakeZFollowASurface) {
    ASSERT_EQ(w.Move("X", 0.0, "Y", 0.0), 0);
    ASSERT_NO_FATAL_FAILURE(RunALineOverThreeFocusPoints());
    const std::vector<std::string> moves = Moves(nullptr);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0], "moa z 0.50") << "Z goes to the surface at the line start";
    EXPECT_EQ(moves[1], "mor 14.10 0.00 0.14");
    // The end of the scan drops the surface: the next map's lines keep Z.
    CVQParList end("Mode", CVQPar(2));
    ASSERT_EQ(w.Call("VQMarz", "Setup", &end), 0);
    ASSERT_EQ(w.Move("X", 50.0, "Y", 0.0), 0);
    double step = 1.0;
    ASSERT_EQ(Kesto(0, &step), 0);
    stage.clearCommands();
    ASSERT_EQ(Kesto(4, &step), 0);
    const std::vector<std::string> after = Moves(nullptr);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0], "mor 14.10 0.00 0.00");
}

// Two focus points are no surface: the line keeps Z, and the points stay for
// a third one to come; with it the next line follows the plane.
TEST_F(MarzKestoTest, TwoFocusPointsFitNoSurfaceAndWaitForAThird) {
    const double points[3][3] = {{0, 0, 0}, {100, 0, 1}, {0, 100, 0}};
    const auto record = [&](const double* p) {
        ASSERT_EQ(w.Move("X", p[0], "Y", p[1]), 0);
        double z = p[2];
        ASSERT_EQ(Kesto(5, &z), 0);
    };
    const auto line = [&] {
        EXPECT_EQ(w.Move("X", 50.0, "Y", 0.0), 0);
        double step = 1.0;
        EXPECT_EQ(Kesto(0, &step), 0);
        stage.setTriggerCount(12);
        stage.clearCommands();
        EXPECT_EQ(Kesto(4, &step), 0);
        return Moves(nullptr);
    };
    record(points[0]);
    record(points[1]);
    std::vector<std::string> moves = line();
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0], "mor 14.10 0.00 0.00") << "two points: Z stays";
    record(points[2]);
    moves = line();
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0], "moa z 0.50") << "three points: Z goes to the surface";
    EXPECT_EQ(moves[1], "mor 14.10 0.00 0.14");
}

// A stop given during a line ends its waits, not the line: the trigger
// output is still switched off and the stage still sent back.
TEST_F(MarzKestoTest, AStopDuringALineStillEndsItWithTheTriggerOffAndTheReturnMove) {
    double step = 1.0;
    ASSERT_EQ(Kesto(0, &step), 0);
    stage.setTriggerCount(12);
    stage.clearCommands();
    std::atomic<uint32_t> stop{1};
    CVQStatus* ctx = w.Ctx();
    std::atomic<uint32_t>* const own = ctx->m_pStopWord;
    const uint32_t mask = ctx->m_nStopMask;
    ctx->m_pStopWord = &stop;
    ctx->m_nStopMask = 1;
    const int32_t result = Kesto(4, &step);
    ctx->m_pStopWord = own;
    ctx->m_nStopMask = mask;
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(stage.waitForCommand("mor -16.60 0.00 0.00"));
    const std::vector<std::string> sent = stage.commands();
    const size_t sweep = StageWorld::Index(sent, "mor 14.10 0.00 0.00");
    ASSERT_LT(sweep, sent.size());
    const size_t off = StageWorld::Index(sent, "!trig 0", sweep);
    ASSERT_LT(off, sent.size()) << "the trigger output is switched off after the sweep";
    EXPECT_LT(off, StageWorld::Index(sent, "mor -16.60 0.00 0.00"));
}

// A focus surface fitted before an adjustment was added still carries Z
// along the later lines of the same map: the adjustment only stops a new fit.
TEST_F(MarzKestoTest, ASurfaceFittedBeforeAnAdjustmentStillCarriesZ) {
    ASSERT_EQ(w.Move("X", 0.0, "Y", 0.0), 0);
    ASSERT_NO_FATAL_FAILURE(RunALineOverThreeFocusPoints());
    ASSERT_EQ(Moves(nullptr)[0], "moa z 0.50");
    std::vector<double> real = {0, 0, 0}, virt = {0, 0, 0};  // no shift: the stage frame stays
    int32_t id = 0;
    ASSERT_EQ(Adjust(&real, &virt, 1, 1, &id), 0);
    ASSERT_EQ(w.Move("X", 50.0, "Y", 0.0), 0);
    double step = 1.0;
    ASSERT_EQ(Kesto(0, &step), 0);
    w.Move("Z", 0.0);
    stage.clearCommands();
    ASSERT_EQ(Kesto(4, &step), 0);
    const std::vector<std::string> moves = Moves(nullptr);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0], "moa z 0.50") << "Z goes to the surface at the line start";
    EXPECT_EQ(moves[1], "mor 14.10 0.00 0.14");
}

// A line on Z neither follows a focus surface nor moves back: the next
// line's start is the motor service's move.
TEST_F(MarzKestoTest, AZLineHasNoSurfaceAndNoReturnMove) {
    const double points[3][3] = {{0, 0, 0}, {100, 0, 1}, {0, 100, 0}};
    for (const auto& p : points) {
        ASSERT_EQ(w.Move("X", p[0], "Y", p[1]), 0);
        double z = p[2];
        Kesto(5, &z);
    }
    double step = 1.0;
    ASSERT_EQ(Kesto(2, &step), 0);
    ASSERT_TRUE(stage.waitForCommand("!triga z"));
    stage.setTriggerCount(12);
    stage.clearCommands();
    ASSERT_EQ(Kesto(4, &step), 0);
    EXPECT_EQ(Moves(nullptr), (std::vector<std::string>{"mor 0.00 0.00 14.10"}));
    EXPECT_TRUE(w.Errors().empty());
}

// Without the controller's trigger output no mode sends anything.
TEST(MarzKestoOffTest, WithoutKestoSupportEveryModeDoesNothing) {
    StageWorld w("marz-kesto-off");
    MarzPersona stage(MarzPersona::Kind::tango, w.clock);
    stage.mapToPort(5);
    const CVQVar device = w.Device("VQMarz");
    device["Port"] = 4;
    device["Type"] = 0;
    device["Mode"] = 0;  // KESTO not asked for
    device["SpeedX"] = 10.0;
    w.Load("VQMarz");
    w.Read("X");
    stage.clearCommands();
    for (int32_t mode : {0, 2, 4, 5, 8, 10}) {
        SCOPED_TRACE(mode);
        double step = 0.3;
        CVQParList list("Mode", CVQPar(mode), "Step", CVQPar(static_cast<void*>(&step)), "Delay",
                        CVQPar(0.01), "Count", CVQPar(10), "Angle", CVQPar(0.5));
        EXPECT_EQ(w.Call("VQMarz", "KESTO", &list), 0);
        EXPECT_DOUBLE_EQ(step, 0.3);
    }
    EXPECT_TRUE(stage.commands().empty());
}

TEST_F(MarzKestoTest, ReadBackOfAMoveTargetGivesItBackAfterThreeFits) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path folder = std::filesystem::path(data) / "kestrola" / "Debug";
    const std::filesystem::path trace = folder / "trans.txt";
    // Another test's trace folder, in a run of the whole program: a removal
    // would be traced into it.
    std::filesystem::remove_all(folder);
    std::vector<double> virt = {0, 0, 0, 1000, 0, 0, 0, 1000, 0, 1000, 1000, 0};
    const double angles[] = {0.01, -0.02, 0.005};
    int32_t ids[3] = {0, 0, 0};
    for (int f = 0; f < 3; ++f) {
        std::vector<double> real = virt;
        for (size_t i = 0; i < real.size(); i += 3) {
            const double a = angles[f], x = virt[i], y = virt[i + 1];
            real[i] = x * std::cos(a) - y * std::sin(a) + 10 * (f + 1);
            real[i + 1] = x * std::sin(a) + y * std::cos(a) - 5;
            real[i + 2] = 0.001 * x + (i == 9 ? 0.5 : 0.0);
        }
        ASSERT_EQ(Adjust(&real, &virt, 4, f == 2 ? 3 : 1, &ids[f]), 0);
    }
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[2], 3);
    EXPECT_EQ(Adjust(nullptr, nullptr, 0, 0, nullptr), 3);
    const std::vector<std::vector<double>> targets = {{250, 750, 3}, {1000, 1000, 0}, {0, 0, 0}};
    for (const auto& target : targets) {
        std::vector<double> p = target;
        ASSERT_EQ(Adjust(&p, nullptr, 1, 0, nullptr), 0);  // virtual to real
        ASSERT_EQ(Adjust(nullptr, &p, 1, 0, nullptr), 0);  // and back
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], target[k], 1e-9) << k;
    }
    int32_t id = 2;
    ASSERT_EQ(Adjust(nullptr, nullptr, 0, -1, &id), 0);
    EXPECT_EQ(Adjust(nullptr, nullptr, 0, 0, nullptr), 2);
    id = 0;
    Adjust(nullptr, nullptr, 0, -1, &id);
    EXPECT_EQ(Adjust(nullptr, nullptr, 0, 0, nullptr), 0);
    id = 7;
    EXPECT_EQ(Adjust(&virt, &virt, 0, 1, &id), E_FAIL) << "no point";
    EXPECT_EQ(id, -1);
    // Without "debug" no transform trace is written, removals included.
    EXPECT_FALSE(std::filesystem::exists(trace));
}

// A removal is traced without debug too, but only into a trace folder that
// is already there: the other lines of "Adjust" stay debug-only.
TEST_F(MarzKestoTest, ARemovalIsTracedWithoutDebugIntoAnExistingTraceFolder) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path folder = std::filesystem::path(data) / "kestrola" / "Debug";
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder / "trans.txt");
    std::vector<double> real = {10, 20, 1}, virt = {0, 0, 0};
    int32_t id = 0;
    ASSERT_EQ(Adjust(&real, &virt, 1, 1, &id), 0);
    id = 0;
    ASSERT_EQ(Adjust(nullptr, nullptr, 0, -1, &id), 0);
    std::ifstream in(folder / "trans.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "reset ok\n");
}

// With the service page's "Debug mode" set, every "Adjust" is traced: its
// count and mode, the first real and virtual points given, and how it ended.
TEST_F(MarzKestoTest, WithDebugEveryAdjustIsTracedLineByLine) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path trace = std::filesystem::path(data) / "kestrola" / "Debug" / "trans.txt";
    std::filesystem::remove(trace);
    w.Data()["Info"]["Modules"] = 2;  // service mode: the page shows "Debug mode"
    w.ModuleParams("VQMarz")["Debug"] = 1;
    kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree",
                                             static_cast<int32_t>(GetHash("VQMarz")));
    std::vector<double> real = {10, 20, 1}, virt = {0, 0, 0};
    int32_t id = 0;
    ASSERT_EQ(Adjust(&real, &virt, 1, 1, &id), 0);
    std::vector<double> point = {5, 5, 0};
    ASSERT_EQ(Adjust(&point, nullptr, 1, 0, nullptr), 0);
    EXPECT_EQ(Adjust(&real, &virt, 0, 1, &id), E_FAIL);
    id = 0;
    ASSERT_EQ(Adjust(nullptr, nullptr, 0, -1, &id), 0);
    std::ifstream in(trace, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "adj count=1 mode=1\nreal 10 20 1\nvirtual 0 0 0\nadd ok\n"
              "adj count=1 mode=0\nreal 5 5 0\n>> 15 25 1\nok\n"
              "adj count=0 mode=1\ndel ok\n"
              "adj count=0 mode=-1\nreset ok\n");
}

TEST_F(MarzKestoTest, WithTransformsAnXMoveMovesAllAxes) {
    std::vector<double> real = {10, 20, 1}, virt = {0, 0, 0};
    int32_t id = 0;
    ASSERT_EQ(Adjust(&real, &virt, 1, 1, &id), 0);
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 5.0), 0);
    ASSERT_TRUE(stage.waitForCommand("moa 15.00 20.00 1.00"));
}

// "Setup" mode 0 makes the current position user 0, of one axis or of all,
// and the axes that are not about to move stay where they are at the next
// move; with transforms present it sets no origin and publishes nothing.
TEST_F(MarzKestoTest, SetupModeZeroSetsTheOriginUnlessTransformsExist) {
    auto setup = [&](int32_t axis) {
        CVQParList list("Mode", CVQPar(0), "Axis", CVQPar(axis));
        return w.Call("VQMarz", "Setup", &list);
    };
    ASSERT_EQ(w.Move("X", 100.0, "Y", 50.0), 0);
    ASSERT_EQ(setup(1), 0);
    EXPECT_NEAR(w.Read("X"), 0.0, 1e-9) << "X only";
    EXPECT_NEAR(w.Read("Y"), 50.0, 1e-9);
    ASSERT_EQ(setup(0), 0);
    EXPECT_NEAR(w.Read("Y"), 0.0, 1e-9) << "all axes";
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 30.0), 0);
    EXPECT_EQ(StageWorld::Count(stage.commands(), "moa 130.00 50.00"), 1u) << "Y stays at its new 0";
    EXPECT_NEAR(w.Read("Y"), 0.0, 1e-9);
    std::vector<double> real = {10, 20, 1}, virt = {0, 0, 0};
    int32_t id = 0;
    ASSERT_EQ(Adjust(&real, &virt, 1, 1, &id), 0);
    const double x = w.Read("X");
    ASSERT_EQ(setup(0), 0);
    EXPECT_NEAR(w.Read("X"), x, 1e-9) << "no origin set under transforms";
    ASSERT_EQ(w.Move("X", 5.0), 0);
    EXPECT_TRUE(stage.waitForCommand("moa 115.00 70.00 1.00")) << "the origins of before";
}

// With encoders a line widens the target window by half a trigger step, in
// either direction; the next ordinary move narrows it back to the set window.
TEST(MarzKestoEncoderTest, TheNextMoveNarrowsTheWidenedTargetWindow) {
    StageWorld w("marz-kesto-encoder");
    MarzPersona stage(MarzPersona::Kind::tango, w.clock);
    stage.mapToPort(5);
    stage.setTravel(100000, 75000);
    stage.setLimits(0, 100000, 0, 75000);
    CVQVar device = w.Device("VQMarz");
    device["Port"] = 4;
    device["Type"] = 0;
    device["Mode"] = 1 | 2 | 4;  // KESTO, calibration, encoders
    device["TargetW"] = 0.5;
    device["SpeedX"] = 10.0;
    device["JoyStick"] = 5.0;
    device["PitchX"] = 2.0;
    device["PitchZ"] = 0.5;
    device["SpeedZ"] = 1.0;
    const double stored[4] = {0, 0, 100000, 75000};
    for (int i = 0; i < 4; ++i) w.ModuleParams("VQMarz")["Lim"][i] = stored[i];
    w.Load("VQMarz");
    w.Read("X");
    ASSERT_EQ(static_cast<int32_t>(device["Mode"]) & 4, 4) << "encoders in use";
    double step = 1.0;
    auto kesto = [&](int32_t mode) {
        CVQParList list("Mode", CVQPar(mode), "Step", CVQPar(static_cast<void*>(&step)), "Delay",
                        CVQPar(0.01), "Count", CVQPar(10), "Angle", CVQPar(0.0));
        return w.Call("VQMarz", "KESTO", &list);
    };
    // A line run backwards widens the window by as much as one run forwards.
    for (const double asked : {-1.0, 1.0}) {
        SCOPED_TRACE(asked);
        step = asked;
        ASSERT_EQ(kesto(0), 0);
        stage.setTriggerCount(12);
        stage.clearCommands();
        ASSERT_EQ(kesto(4), 0);
        ASSERT_TRUE(stage.waitForCommand("!twi 1.10 1.10")) << "widened for the line";
        EXPECT_EQ(StageWorld::Count(stage.commands(), "!twi 0.10 0.10"), 0u);
    }
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 20.0, "Y", 10.0), 0) << (w.Errors().empty() ? std::string() : w.Errors()[0]);
    std::vector<std::string> sent = stage.commands();
    const size_t narrow = StageWorld::Index(sent, "!twi 0.50 0.50");
    ASSERT_LT(narrow, sent.size()) << "the set window again";
    EXPECT_LT(narrow, StageWorld::Index(sent, "moa 20.00 10.00"));
    EXPECT_EQ(StageWorld::Count(sent, "!ctr 0 0"), 0u);
    stage.clearCommands();
    ASSERT_EQ(w.Move("X", 30.0, "Y", 10.0), 0);
    EXPECT_EQ(StageWorld::Count(stage.commands(), "!twi 0.50 0.50"), 0u) << "sent once";
}

}  // namespace
