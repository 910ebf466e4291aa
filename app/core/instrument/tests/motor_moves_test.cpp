#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/instrument/tests/instrument_test_support.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"

namespace {

// The "Motor" hook of a driving module: records each step and answers with a set result.
struct DriverProbe {
    std::mutex lock;
    std::condition_variable changed;                 // a step came, or the hold was let go
    std::vector<std::pair<int32_t, int32_t>> steps;  // motor key, steps
    std::atomic<int32_t> result{0};
    bool hold = false;  // under lock: a step stays running until let go
    std::function<void()> onStep;

    static int32_t Hook(void* object, intptr_t motor, intptr_t steps, CVQStatus*) {
        auto* self = static_cast<DriverProbe*>(object);
        {
            std::unique_lock guard(self->lock);
            self->steps.emplace_back(static_cast<int32_t>(motor), static_cast<int32_t>(steps));
            self->changed.notify_all();
            self->changed.wait(guard, [self] { return !self->hold; });
        }
        if (self->onStep) self->onStep();
        return self->result.load();
    }
    void Hold(bool on) {
        std::lock_guard guard(lock);
        hold = on;
        changed.notify_all();
    }
    // The number of steps taken once one is (a guard of 10 s against a hang).
    size_t WaitForAStep() {
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::seconds(10), [this] { return !steps.empty(); });
        return steps.size();
    }
    std::vector<int32_t> Targets() {
        std::lock_guard guard(lock);
        std::vector<int32_t> out;
        for (const auto& s : steps) out.push_back(s.second);
        return out;
    }
    void Clear() {
        std::lock_guard guard(lock);
        steps.clear();
    }
};

class MotorMoves : public InstrumentFixture {
protected:
    void SetUp() override {
        InstrumentFixture::SetUp();
        root->Host().RegisterHook("Motor", &DriverProbe::Hook, &probe, Key("VQDrv"), VQH_CALL,
                                  nullptr);
        // A grating turret: three table entries.
        const CVQVar grating = MotorEntry("Grating", "VQDrv");
        grating["Mode"] = 0;
        grating["Name"] = "Grating";
        const double values[] = {600.0, 1200.0, 1800.0};
        for (int32_t k = 0; k < 3; ++k) {
            grating["Values"][k] = values[k];
            grating["Steps"][k] = 100 * (k + 1);
        }
        // A linear stage axis.
        const CVQVar x = MotorEntry("X", "VQDrv");
        x["Mode"] = 0;
        x["Af"] = 2.0;
        x["Bf"] = 10.0;
    }
    int32_t Move(const char* motor, double target, uint32_t flags = 0) {
        return motors->MoveStage(motor, target, Ctx(), flags | VQMS_WAIT_ON_GUI, nullptr, 0.0, 0.0,
                                 0.0);
    }
    double Read(const char* motor, uint32_t flags, double* value = nullptr) {
        return motors->MoveMotor(motor, Ctx(), flags, nullptr, value);
    }
    bool Valid(const char* motor) {
        return (static_cast<int32_t>(Config()["Common"]["MotorState"][motor]["VQDrv"]) & 1) != 0;
    }
    // The motor's entry under module as a link to the motor `link` of VQDrv.
    CVQVar LinkEntry(const char* motor, const char* module, const char* link) {
        const CVQVar entry = MotorEntry(motor, module);
        entry["Mode"] = 0;
        entry["Link"] = link;
        entry["Module"] = "VQDrv";
        return entry;
    }

    // The targets the held driver took, once it took one.
    size_t HeldTargets() { return probe.WaitForAStep(); }
    // Lets the held driver go, from a thread the caller joins, once ready()
    // holds: the state the caller's call reaches before it waits (after 10 s
    // all the same, a guard that turns a fault into a failure, not a hang).
    std::thread ReleaseTheHeldMoveWhen(std::function<bool()> ready) {
        return std::thread([this, ready = std::move(ready)] {
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!ready() && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
            probe.Hold(false);
        });
    }

    DriverProbe probe;
};

}  // namespace

TEST_F(MotorMoves, TableMotorsConvertBetweenValuesEntriesAndSteps) {
    double value = 1200.0;
    EXPECT_EQ(Read("Grating", VQMF_STEPS, &value), 200.0);
    EXPECT_EQ(Read("Grating", VQMF_ENTRY_INDEX, &value), 1.0);
    EXPECT_EQ(Read("Grating", VQMF_VALUE, &value), 1200.0);
    value = 1000.0;  // nearest entry
    EXPECT_EQ(Read("Grating", VQMF_VALUE, &value), 1200.0);
    double steps = 300.0;
    EXPECT_EQ(Read("Grating", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 1800.0);
    double index = 0.0;
    EXPECT_EQ(Read("Grating", VQMF_STEPS | 0xC0000, &index), 100.0);

    Config()["Common"]["MotorPos"]["Grating"]["VQDrv"] = 200;
    EXPECT_EQ(Read("Grating", VQMF_ENTRY_INDEX), 1.0);
    EXPECT_EQ(Read("Grating", VQMF_VALUE), 1200.0);
    // Motors not in the tree read as 0.
    EXPECT_EQ(Read("Nowhere", VQMF_VALUE), 0.0);
    EXPECT_EQ(Read(nullptr, VQMF_VALUE), 0.0);
}

TEST_F(MotorMoves, HiddenEntriesAreLeftOutOfTheVisibleNumbering) {
    MotorEntry("Grating", "VQDrv")["Skip"] = 2;  // entry 1 hidden
    double visible = 1.0;
    EXPECT_EQ(Read("Grating", VQMF_STEPS | 0x80000, &visible), 300.0);
    double steps = 300.0;
    EXPECT_EQ(Read("Grating", VQMF_VISIBLE_ENTRY | VQMS_GIVEN_STEPS, &steps), 1.0);
    double value = 1200.0;  // the hidden entry is never chosen
    EXPECT_EQ(Read("Grating", VQMF_ENTRY_INDEX, &value), 0.0);
    Config()["Common"]["MotorPos"]["Grating"]["Side"]["Hide"] = 1;
    EXPECT_EQ(Read("Grating", VQMF_ENTRY_INDEX, &value), 2.0);
}

TEST_F(MotorMoves, LinearScaleMotorsConvertBothWays) {
    double value = 200.0;
    EXPECT_EQ(Read("X", VQMF_STEPS, &value), 110.0);
    double steps = 110.0;
    EXPECT_EQ(Read("X", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 200.0);
}

// A stage's position read back and sent again stays where it is: the value
// goes to the nearest step, not to the step below (1.16 / 0.01 is a hair
// under 116 in binary).
TEST_F(MotorMoves, AValueGoesToTheNearestStepSoAPositionReadBackStaysPut) {
    const CVQVar z = MotorEntry("Z", "VQDrv");
    z["Mode"] = 0;
    z["Af"] = 0.01;
    for (const auto& [value, steps] :
         {std::pair{1.16, 116}, {-1.16, -116}, {0.029, 3}, {0.021, 2}}) {
        SCOPED_TRACE(value);
        double v = value;
        EXPECT_EQ(Read("Z", VQMF_STEPS, &v), steps);
    }
    ASSERT_EQ(Move("Z", 1.16, VQMS_NO_BACKLASH), S_OK);
    EXPECT_EQ(Position("Z", "VQDrv"), 116);
    for (int i = 0; i < 3; ++i) {
        const double back = Read("Z", VQMF_VALUE);
        ASSERT_EQ(Move("Z", back, VQMS_NO_BACKLASH), S_OK);
        EXPECT_EQ(Position("Z", "VQDrv"), 116) << "moved to " << back;
    }
}

TEST_F(MotorMoves, AMoveReachesTheDriverAndStoresTheNewPosition) {
    EXPECT_EQ(Move("Grating", 1800.0), S_OK);
    EXPECT_EQ(probe.Targets(), std::vector<int32_t>{300});
    EXPECT_EQ(probe.steps[0].first, Key("Grating"));
    EXPECT_EQ(Position("Grating", "VQDrv"), 300);
    EXPECT_TRUE(Valid("Grating"));
    EXPECT_EQ(root->RootCall(VQR_MOTOR_COUNT, Ctx(), 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(MotorMoves, AFailedMoveKeepsTheLastKnownPositionAndReportsTheFailure) {
    ASSERT_EQ(Move("Grating", 1200.0), S_OK);
    probe.result = -5;
    EXPECT_EQ(Move("Grating", 1800.0), -5);
    EXPECT_EQ(Position("Grating", "VQDrv"), 200);
    EXPECT_FALSE(Valid("Grating"));
    EXPECT_EQ(Move("Grating", 600.0, VQMS_AT_ONCE), -5);
    EXPECT_EQ(Position("Grating", "VQDrv"), 200);
    probe.result = 0;
    EXPECT_EQ(Move("Grating", 600.0, VQMS_AT_ONCE), S_OK);
    EXPECT_EQ(Position("Grating", "VQDrv"), 100);
    EXPECT_TRUE(Valid("Grating"));
}

TEST_F(MotorMoves, AHomingMotorGoesHomeFirstUntilItsPositionIsValid) {
    MotorEntry("Grating", "VQDrv")["Mode"] = VQMM_HOMING;
    EXPECT_EQ(Move("Grating", 1200.0), S_OK);
    EXPECT_EQ(probe.Targets(), (std::vector<int32_t>{VQ_HOME_STEPS, 200}));
    probe.Clear();
    EXPECT_EQ(Move("Grating", 1800.0), S_OK);
    EXPECT_EQ(probe.Targets(), std::vector<int32_t>{300});
    // After a failure the next move homes again.
    probe.result = -1;
    Move("Grating", 600.0);
    probe.result = 0;
    probe.Clear();
    Move("Grating", 1200.0);
    EXPECT_EQ(probe.Targets(), (std::vector<int32_t>{VQ_HOME_STEPS, 200}));
}

TEST_F(MotorMoves, BacklashIsTakenUpFromOneSide) {
    MotorEntry("Grating", "VQDrv")["Back"] = 50;
    Move("Grating", 1800.0);
    probe.Clear();
    Move("Grating", 600.0);  // downwards: overshoot, then the target
    EXPECT_EQ(probe.Targets(), (std::vector<int32_t>{50, 100}));
    probe.Clear();
    Move("Grating", 1200.0);  // upwards: straight
    EXPECT_EQ(probe.Targets(), std::vector<int32_t>{200});
    probe.Clear();
    Move("Grating", 600.0, VQMS_NO_BACKLASH);
    EXPECT_EQ(probe.Targets(), std::vector<int32_t>{100});
}

TEST_F(MotorMoves, AConfirmedPositionIsNotSentAgain) {
    Move("Grating", 1200.0);
    Move("Grating", 1200.0);  // reached but not yet confirmed: sent once more
    probe.Clear();
    Move("Grating", 1200.0);
    EXPECT_TRUE(probe.Targets().empty());
    Move("Grating", 1200.0, VQMS_RESEND);
    EXPECT_EQ(probe.Targets(), std::vector<int32_t>{200});
}

TEST_F(MotorMoves, SimulatedMotorsOnlyStoreThePosition) {
    Config()["Hardware"]["RunMode"] = 2;
    EXPECT_EQ(Move("Grating", 1800.0), S_OK);
    EXPECT_TRUE(probe.Targets().empty());
    EXPECT_EQ(Position("Grating", "VQDrv"), 300);
    EXPECT_TRUE(Valid("Grating"));
}

// A simulated step queued behind a running move waits its turn: the order
// of the queue holds whoever runs the step.
TEST_F(MotorMoves, ASimulatedStepWaitsForTheMoveQueuedBeforeIt) {
    Config()["Hardware"]["RunMode"] = 1;  // motors with the simulated mode bit only
    MotorEntry("X", "VQDrv")["Mode"] = VQMM_SIMULATED;
    std::atomic<bool> gratingDone{false};
    std::atomic<int32_t> xWhenTheGratingEnded{-1};
    probe.onStep = [&] {
        gratingDone = true;
        xWhenTheGratingEnded = Position("X", "VQDrv");
    };
    probe.Hold(true);
    motors->MoveStage("Grating", 1800.0, Ctx(), VQMS_NO_WAIT, nullptr, 0.0, 0.0, 0.0);
    ASSERT_EQ(HeldTargets(), 1u);
    // Let go once the simulated step is queued behind the running one.
    std::thread release = ReleaseTheHeldMoveWhen([this] { return motors->PendingJobs() >= 2; });
    EXPECT_EQ(Move("X", 300.0), S_OK);
    EXPECT_TRUE(gratingDone.load());
    EXPECT_EQ(xWhenTheGratingEnded.load(), 0)
        << "the simulated step ran before the move ahead of it";
    release.join();
    EXPECT_EQ(Position("Grating", "VQDrv"), 300);
    EXPECT_EQ(Position("X", "VQDrv"), 160);
    EXPECT_EQ(probe.Targets().size(), 1u);  // the simulated axis reached no hook
    // With the queue empty the next simulated step is run by its caller, the same way.
    EXPECT_EQ(Move("X", 400.0), S_OK);
    EXPECT_EQ(Position("X", "VQDrv"), 210);
    EXPECT_TRUE(Valid("X"));
    EXPECT_EQ(motors->PendingJobs(), 0);
}

TEST_F(MotorMoves, InvertedMotorsReceiveOneMinusTheSteps) {
    MotorEntry("Grating", "VQDrv")["Mode"] = VQMM_INVERTED;
    Move("Grating", 1200.0);
    EXPECT_EQ(probe.Targets(), std::vector<int32_t>{1 - 200});
    EXPECT_EQ(Position("Grating", "VQDrv"), 200);
}

TEST_F(MotorMoves, ARefusedManualMoveFailsAndStoresNothing) {
    const CVQVar entry = MotorEntry("Grating", "VQDrv");
    entry["Mode"] = VQMM_MANUAL;
    for (int32_t k = 0; k < 3; ++k) entry["Names"][k] = k == 2 ? "1800 gr/mm" : "other";
    VQHeadlessPrompt().SetFixedAnswer(IDCANCEL);
    EXPECT_EQ(Move("Grating", 1800.0, VQMS_AT_ONCE), E_FAIL);
    EXPECT_EQ(Position("Grating", "VQDrv"), 0);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].text, u"Please select Grating <%11800 gr/mm>");
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].title, u"Manual operation");
    VQHeadlessPrompt().SetFixedAnswer(IDOK);
    EXPECT_EQ(Move("Grating", 1800.0, VQMS_AT_ONCE), S_OK);
    EXPECT_EQ(Position("Grating", "VQDrv"), 300);
    EXPECT_TRUE(probe.Targets().empty());
}

TEST_F(MotorMoves, TwoMotorsMoveStepByStepInTurn) {
    MotorEntry("Grating", "VQDrv")["Back"] = 50;
    Move("Grating", 1800.0);
    Move("X", 100.0);
    probe.Clear();
    motors->MoveStage("Grating", 600.0, Ctx(), VQMS_WAIT_ON_GUI, "X", 200.0, 0.0, 0.0);
    EXPECT_EQ(probe.Targets(), (std::vector<int32_t>{50, 110, 100}));
}

TEST_F(MotorMoves, StoredValuesAndBusyCountAnswerWithoutAMotor) {
    motors->MoveStage("Grating", 1200.0, Ctx(), VQMS_WAIT_ON_GUI | VQMS_STORE_1, nullptr, 0.0, 5.5,
                      7.5);
    int32_t state = -1;
    EXPECT_EQ(motors->MoveMotor(nullptr, Ctx(), VQMS_STORE_1, &state, nullptr), 5.5);
    EXPECT_EQ(static_cast<uint32_t>(state) & VQMS_LAST_STEP, VQMS_LAST_STEP);
    EXPECT_EQ(motors->MoveMotor(nullptr, Ctx(), VQMS_STORE_2, &state, nullptr), 0.0);
    const double lastFlags = motors->MoveMotor(nullptr, Ctx(), VQMS_BUSY_UP, &state, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(lastFlags) & VQMS_LAST_STEP, VQMS_LAST_STEP);
    motors->MoveMotor(nullptr, Ctx(), VQMS_BUSY_UP, &state, nullptr);
    EXPECT_EQ(motors->MoveMotor(nullptr, Ctx(), VQMS_BUSY_DOWN, &state, nullptr), 1.0);
    motors->MoveMotor("Grating", Ctx(), 0, &state, nullptr);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(motors->MoveMotor(nullptr, Ctx(), VQMS_BUSY_DOWN, &state, nullptr), 0.0);
    motors->MoveMotor(nullptr, Ctx(), VQMS_BUSY_UP | VQMS_BUSY_DOWN, &state, nullptr);
    EXPECT_EQ(state, 0);
}

TEST_F(MotorMoves, TheStopFlagSkipsQueuedMovesAndWaitsForTheQueue) {
    probe.Hold(true);
    motors->MoveStage("Grating", 1800.0, Ctx(), VQMS_NO_WAIT, nullptr, 0.0, 0.0, 0.0);
    motors->MoveStage("X", 300.0, Ctx(), VQMS_NO_WAIT, nullptr, 0.0, 0.0, 0.0);
    motors->MoveStage("X", 400.0, Ctx(), VQMS_NO_WAIT, nullptr, 0.0, 0.0, 0.0);
    EXPECT_EQ(motors->PendingJobs(), 3);
    ASSERT_EQ(HeldTargets(), 1u);
    // Let go once the stop has stopped the movers' context.
    std::thread release = ReleaseTheHeldMoveWhen([this] { return Ctx(6)->IsStopped(); });
    EXPECT_EQ(motors->MoveStage(nullptr, 0.0, Ctx(), VQMS_STOP, nullptr, 0.0, 0.0, 0.0), S_OK);
    release.join();
    EXPECT_EQ(motors->PendingJobs(), 0);
    EXPECT_EQ(probe.Targets().size(), 1u);
    // The step that was running when the stop came stores no position.
    EXPECT_EQ(Position("Grating", "VQDrv"), 0);
    // The next move clears the stop.
    EXPECT_EQ(Move("X", 300.0), S_OK);
    EXPECT_EQ(Position("X", "VQDrv"), 160);
}

TEST_F(MotorMoves, AMotorHookCannotQueueFurtherMoves) {
    probe.onStep = [this] {
        motors->MoveStage("X", 300.0, Ctx(), VQMS_WAIT_ON_GUI, nullptr, 0.0, 0.0, 0.0);
    };
    EXPECT_EQ(Move("Grating", 1800.0), S_OK);
    probe.onStep = nullptr;
    EXPECT_EQ(probe.Targets(), std::vector<int32_t>{300});
    EXPECT_EQ(Position("X", "VQDrv"), 0);
}

TEST_F(MotorMoves, TheLaserSpotOffsetNeedsTheServiceModuleAndIsSkippedWithoutIt) {
    EXPECT_EQ(Move("X", 200.0, VQMS_LASER_OFFSET), S_OK);
    EXPECT_EQ(Position("X", "VQDrv"), 110);
}

TEST_F(MotorMoves, WithoutAcquisitionNothingMoves) {
    root->Runner().m_AppFlags = VQAF_NO_ACQUISITION;
    EXPECT_EQ(Move("Grating", 1800.0), S_OK);
    EXPECT_TRUE(probe.Targets().empty());
    int32_t state = -1;
    EXPECT_EQ(motors->MoveMotor("Grating", Ctx(), 0, &state, nullptr), 0.0);
    EXPECT_EQ(state, 0);
}

TEST_F(MotorMoves, TheSpectrographReadsItsLinearisationTableSortedBySteps) {
    MotorEntry("Spectro", "VQDrv")["Mode"] = 0;
    Config()["Hardware"]["Devices"]["VQSpectrometer"]["Df"][0] = 0.0;
    {
        std::ofstream lin(folder / "1.lin");
        lin << "0 0\n300 30\n100 10\n200 20\n0 0\n999 999\n";
    }
    double steps = 150.0;
    EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 15.0, 1e-6);
    steps = 50.0;  // the first pair 0 0 stays in the table
    EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 5.0, 1e-6);
    steps = 600.0;  // beyond the table: along the line through its first and last pairs
    EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 60.0, 1e-6);
    double value = 25.0;
    EXPECT_EQ(Read("Spectro", VQMF_STEPS, &value), 250.0);
}

// While its driver runs a move counts as a running command, unless it was
// asked for on the quiet context.
TEST_F(MotorMoves, AMoveCountsAsARunningCommandWhileItsDriverRuns) {
    std::atomic<int32_t> running{0};
    CVQMotors::SetRunningCommands([&running](int32_t delta) { running += delta; });
    std::vector<int32_t> seen;
    probe.onStep = [&] { seen.push_back(running.load()); };
    EXPECT_EQ(Move("X", 300.0, VQMS_NO_BACKLASH), S_OK);
    EXPECT_EQ(Move("X", 400.0, VQMS_NO_BACKLASH | VQMS_CONTEXT_7), S_OK);
    probe.onStep = nullptr;
    CVQMotors::SetRunningCommands(nullptr);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(running.load(), 0);
}

TEST_F(MotorMoves, BlankAndUnreadableLinesDoNotEndTheLinearisationTable) {
    MotorEntry("Spectro", "VQDrv")["Mode"] = 0;
    Config()["Hardware"]["Devices"]["VQSpectrometer"]["Df"][0] = 0.0;
    {
        std::ofstream lin(folder / "1.lin");
        lin << "100 10\n\n200 20\n# note\n   \n300 30\n400 70\n";
    }
    double steps = 350.0;  // between the last two pairs
    EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 50.0, 1e-6);
}

// The table is searched by bisection, as every rising or falling column of
// the system is: of two pairs with the same steps, the search lands on the
// middle of the column, the later pair here.
TEST_F(MotorMoves, TheLinearisationTableIsSearchedByBisection) {
    MotorEntry("Spectro", "VQDrv")["Mode"] = 0;
    Config()["Hardware"]["Devices"]["VQSpectrometer"]["Df"][0] = 0.0;
    {
        std::ofstream lin(folder / "1.lin");
        lin << "100 10\n100 30\n200 50\n";
    }
    double steps = 100.0;
    EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 30.0, 1e-6);
    steps = 150.0;  // between the last two pairs
    EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 40.0, 1e-6);
}

// The sine drive and the sine bar against their formulas, worked out here.
TEST_F(MotorMoves, TheSpectrographsSineFormsFollowTheirFormulas) {
    constexpr double pi = 3.141592653589793;
    MotorEntry("Spectro", "VQDrv")["Mode"] = 0;
    const CVQVar device = Config()["Hardware"]["Devices"]["VQSpectrometer"];
    device["Bf"][0] = 100.0;
    device["Df"][0] = 20.0;
    device["Angle"][0] = -15.0;
    const double G = 600.0;  // the grating motor stands at its first entry
    const double cosDelta = std::cos(-15.0 * pi / 180.0), B = 120.0;

    // Sine drive: value = K sin((steps - B) Af), K = 2 cos(delta) 1e6 / G.
    MotorEntry("Spectro", "VQDrv")["LinearType"] = 1;
    device["Af"][0] = 0.0001;
    const double K = 2 * cosDelta * 1e6 / G;
    double steps = 5000.0;
    EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps),
                K * std::sin((5000.0 - B) * 0.0001), 1e-9);
    double value = 1500.0;
    EXPECT_NEAR(Read("Spectro", VQMF_STEPS, &value), std::asin(1500.0 / K) / 0.0001 + B, 1.0);

    // Sine bar with an offset angle epsilon: Ef takes precedence.
    const double A = 0.05, epsilon = 10.0 * pi / 180.0;
    device["Af"][0] = A;
    device["Ef"][0] = 10.0;
    const double k = G / (2 * cosDelta) * 1e-6;
    steps = 10120.0;
    const double t = A * (10120.0 - B);
    EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps),
                t * std::cos(epsilon) - std::sin(epsilon) * std::cos(std::asin(k * t)) / k, 1e-6);
    value = 600.0;
    const double expected =
        B +
        (600.0 * std::cos(epsilon) + std::sin(epsilon) * std::cos(std::asin(k * 600.0)) / k) / A;
    EXPECT_NEAR(Read("Spectro", VQMF_STEPS, &value), expected, 1.0);
}

TEST_F(MotorMoves, TheSpectrographFallsBackToTheInstrumentsLinearScale) {
    MotorEntry("Spectro", "VQDrv")["Mode"] = 0;
    const CVQVar device = Config()["Hardware"]["Devices"]["VQSpectrometer"];
    device["Af"][0] = 0.5;
    device["Bf"][0] = 100.0;
    device["Df"][0] = 20.0;
    double steps = 1120.0;
    EXPECT_DOUBLE_EQ(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 500.0);
    double value = 500.0;
    EXPECT_EQ(Read("Spectro", VQMF_STEPS, &value), 1120.0);
    // The sine drive inverts its own conversion.
    MotorEntry("Spectro", "VQDrv")["LinearType"] = 1;
    device["Af"][0] = 0.0001;
    device["Angle"][0] = -15.0;
    value = 532.0;
    steps = Read("Spectro", VQMF_STEPS, &value);
    // Back within one step (0.28 nm with the grating motor's 600 grooves/mm).
    EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 532.0, 0.3);
}

// The spectrograph's conversion is kept between moves, and a setting
// changed between two moves of a scan (a constant of the instrument, the
// grating) is in the next one.
TEST_F(MotorMoves, TheSpectrographsMovesFollowASettingChangedBetweenThem) {
    MotorEntry("Spectro", "VQDrv")["Mode"] = 0;
    const CVQVar device = Config()["Hardware"]["Devices"]["VQSpectrometer"];
    device["Af"][0] = 0.5;
    device["Bf"][0] = 100.0;
    device["Df"][0] = 20.0;
    device["Af"][1] = 0.25;
    device["Bf"][1] = 100.0;
    ASSERT_EQ(Move("Spectro", 500.0, VQMS_NO_BACKLASH), S_OK);
    ASSERT_EQ(Move("Spectro", 505.0, VQMS_NO_BACKLASH), S_OK);
    device["Af"][0] = 1.0;
    ASSERT_EQ(Move("Spectro", 510.0, VQMS_NO_BACKLASH), S_OK);
    ASSERT_EQ(Move("Grating", 1200.0), S_OK);  // grating 1
    ASSERT_EQ(Move("Spectro", 505.0, VQMS_NO_BACKLASH), S_OK);
    std::vector<int32_t> spectro;
    {
        std::lock_guard guard(probe.lock);
        for (const auto& [motor, steps] : probe.steps)
            if (motor == Key("Spectro")) spectro.push_back(steps);
    }
    EXPECT_EQ(spectro, (std::vector<int32_t>{1120, 1130, 630, 2120}));
    double value = 505.0;
    EXPECT_EQ(Read("Spectro", VQMF_STEPS, &value), 2120.0);
    // The hardware branch changed by a setting of a motor outside the form reads it again, the
    // same.
    MotorEntry("X", "VQDrv")["Af"] = 3.0;
    EXPECT_EQ(Read("Spectro", VQMF_STEPS, &value), 2120.0);
}

// What a move reads of the motor's entry and the hardware branch is kept
// between moves; each setting changed between two moves is in the next one.
TEST_F(MotorMoves, AMotorsMovesFollowItsEntryChangedBetweenThem) {
    DriverProbe bridge;
    root->Host().RegisterHook("Motor", &DriverProbe::Hook, &bridge, Key("VQBridge"), VQH_CALL,
                              nullptr);
    const CVQVar x = MotorEntry("X", "VQDrv");
    x["InterfModules"][0] = "";
    x["InterfModules"][1] = "VQBridge";
    const CVQVar hardware = Config()["Hardware"];
    struct Case {
        const char* change;
        std::function<void()> apply;
        double target;
        std::vector<int32_t> driver, bridged;
        int32_t position;
        const char* pane;  // the progress text a simulated move leaves, nullptr: not looked at
    };
    const Case cases[] = {
        {"none", [] {}, 200.0, {110}, {}, 110, nullptr},
        {"backlash", [&] { x["Back"] = 20; }, 100.0, {40, 60}, {}, 60, nullptr},
        {"simulated",
         [&] {
             x["Mode"] = VQMM_SIMULATED;
             hardware["RunMode"] = 1;
             x["Name"] = "Stage X";
         },
         200.0,
         {},
         {},
         110,
         "Move Stage X"},
        {"name", [&] { x["Name"] = "Stage Y"; }, 300.0, {}, {}, 160, "Move Stage Y"},
        {"none, simulated", [] {}, 200.0, {}, {}, 110, "Move Stage Y"},
        // The progress text, the same as the last step's, is written again.
        {"pane", [&] { Data()["Info"]["Pane"][0] = ""; }, 300.0, {}, {}, 160, "Move Stage Y"},
        {"run mode",
         [&] {
             hardware["RunMode"] = 0;
             x["Back"] = 0;
         },
         200.0,
         {110},
         {},
         110,
         nullptr},
        {"interface", [&] { x["Interf"] = 1; }, 300.0, {}, {160}, 160, nullptr},
        {"table",
         [&] {
             x["Interf"] = 0;
             x["Values"][0] = 100.0;
             x["Values"][1] = 200.0;
             x["Steps"][0] = 7;
             x["Steps"][1] = 9;
         },
         200.0,
         {9},
         {},
         9,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        probe.Clear();
        bridge.Clear();
        ASSERT_EQ(Move("X", c.target), S_OK);
        EXPECT_EQ(probe.Targets(), c.driver);
        EXPECT_EQ(bridge.Targets(), c.bridged);
        EXPECT_EQ(Position("X", "VQDrv"), c.position);
        if (c.pane) {
            EXPECT_STREQ(Data()["Info"]["Pane"][0].GetString().c_str(), c.pane);
        }
    }
}

TEST_F(MotorMoves, AnInterfaceModuleDrivesTheMotorWhosePositionStaysWithItsEntry) {
    DriverProbe bridge;
    root->Host().RegisterHook("Motor", &DriverProbe::Hook, &bridge, Key("VQBridge"), VQH_CALL,
                              nullptr);
    const CVQVar entry = MotorEntry("Grating", "VQDrv");
    entry["Interf"] = 1;
    entry["InterfModules"][0] = "";
    entry["InterfModules"][1] = "VQBridge";
    EXPECT_EQ(Move("Grating", 1800.0), S_OK);
    EXPECT_TRUE(probe.Targets().empty());
    EXPECT_EQ(bridge.Targets(), std::vector<int32_t>{300});
    EXPECT_EQ(Position("Grating", "VQDrv"), 300);
}

TEST_F(MotorMoves, ALinkRedirectsTheMoveToAnotherMotorAndModule) {
    LinkEntry("Turret", "VQAny", "X");
    EXPECT_EQ(Move("Turret", 200.0), S_OK);
    ASSERT_EQ(probe.steps.size(), 1u);
    EXPECT_EQ(probe.steps[0], (std::pair<int32_t, int32_t>{Key("X"), 110}));
    EXPECT_EQ(Position("X", "VQDrv"), 110);
}

// A motor resolved through its selector is kept between moves; a selector
// moved, a link changed or an entry removed between two moves is in the next.
TEST_F(MotorMoves, AMotorBehindASelectorFollowsItsSelectorAndEntriesBetweenMoves) {
    LinkEntry("Axis", "VQDrv", "X");
    const CVQVar second = LinkEntry("Axis", "VQAlt", "Grating");
    Config()["Hardware"]["Selectors"]["Axis"] = int32_t{5};
    const CVQVar selector = Config()["Common"]["MotorPos"][5];
    selector[0] = static_cast<int32_t>(Key("VQDrv"));
    ASSERT_EQ(Move("Axis", 200.0), S_OK);  // X: 200 / 2 + 10
    ASSERT_EQ(Move("Axis", 300.0), S_OK);  // kept
    selector[0] = static_cast<int32_t>(Key("VQAlt"));
    ASSERT_EQ(Move("Axis", 1200.0), S_OK);  // the grating's entry 1
    second["Link"] = "X";
    ASSERT_EQ(Move("Axis", 100.0), S_OK);
    EXPECT_EQ(probe.steps,
              (std::vector<std::pair<int32_t, int32_t>>{
                  {Key("X"), 110}, {Key("X"), 160}, {Key("Grating"), 200}, {Key("X"), 60}}));
    EXPECT_EQ(Read("Axis", VQMF_STEPS), 60.0);
    second["Mode"] = VQMM_ABSENT;
    EXPECT_EQ(Read("Axis", VQMF_STEPS), 0.0);
    selector[0] = static_cast<int32_t>(Key("VQDrv"));
    EXPECT_EQ(Read("Axis", VQMF_STEPS), 60.0);
}

TEST_F(MotorMoves, ExtraEventsFollowEveryStepAndDisabledMotorsNeverMove) {
    MotorEntry("Grating", "VQDrv")["Mode"] = VQMM_EXTRA_EVENT;
    Move("Grating", 1800.0);
    ASSERT_EQ(probe.steps.size(), 2u);
    EXPECT_EQ(probe.steps[1].first, 0);  // the event carries no motor
    probe.Clear();
    MotorEntry("Grating", "VQDrv")["Mode"] = VQMM_DISABLED;
    Move("Grating", 600.0);
    EXPECT_TRUE(probe.Targets().empty());
    EXPECT_EQ(Read("Grating", VQMF_STEPS), 1000.0);
}

TEST_F(MotorMoves, ThinnedMovesAreDroppedWhileMoreThanFourWait) {
    probe.Hold(true);
    motors->MoveStage("Grating", 1800.0, Ctx(), VQMS_NO_WAIT, nullptr, 0.0, 0.0, 0.0);
    for (int32_t i = 1; i <= 6; ++i)
        motors->MoveStage("X", 100.0 * i, Ctx(), VQMS_NO_WAIT | VQMS_THIN, nullptr, 0.0, 0.0, 0.0);
    probe.Hold(false);
    ASSERT_TRUE(motors->WaitUntilIdle(std::chrono::seconds(10)));
    // The first two thinned moves came to run with six and five jobs queued.
    EXPECT_EQ(probe.Targets(), (std::vector<int32_t>{300, 160, 210, 260, 310}));
}

TEST_F(MotorMoves, AJobThatThrowsIsReportedAndTheQueueGoesOn) {
    probe.onStep = [] { throw std::runtime_error("driver fault"); };
    Move("Grating", 1800.0);
    probe.onStep = nullptr;
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].text, u"RunMotor");
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].title, u"Exception");
    EXPECT_EQ(Move("X", 200.0), S_OK);
    EXPECT_EQ(Position("X", "VQDrv"), 110);
}

// A coupled motor follows at once to the visible entry number of the step;
// "Pol3" follows only on the last step, to its own table's steps, with its
// backlash approach from above.
TEST_F(MotorMoves, ACoupledMotorFollowsTheVisibleEntryOfTheStep) {
    const CVQVar pol = MotorEntry("Pol", "VQDrv");
    pol["Mode"] = 0;
    MotorEntry("Grating", "VQDrv")["Doubler"] = "Pol";
    ASSERT_EQ(Move("Grating", 1800.0), S_OK);
    EXPECT_EQ(probe.steps,
              (std::vector<std::pair<int32_t, int32_t>>{{Key("Pol"), 2}, {Key("Grating"), 300}}));
    EXPECT_EQ(Position("Pol", "VQDrv"), 2);

    const CVQVar pol3 = MotorEntry("Pol3", "VQDrv");
    pol3["Mode"] = 0;
    pol3["Back"] = 5;
    for (int32_t k = 0; k < 3; ++k) pol3["Steps"][k] = 40 * (k + 1);
    const CVQVar grating = MotorEntry("Grating", "VQDrv");
    grating["Doubler"] = "Pol3";
    grating["Back"] = 50;
    struct Case {
        double target;
        std::vector<std::pair<int32_t, int32_t>> steps;
        int32_t pol3Position;
    };
    const Case cases[] = {
        // Down from 300: the grating's overshoot step moves no coupled motor;
        // Pol3 goes up from its first steps (40) to entry 1's 80, straight.
        {1200.0, {{Key("Grating"), 150}, {Key("Pol3"), 80}, {Key("Grating"), 200}}, 80},
        // Down again: Pol3 goes below its position, from 80 over 35 to 40.
        {600.0,
         {{Key("Grating"), 50}, {Key("Pol3"), 35}, {Key("Pol3"), 40}, {Key("Grating"), 100}},
         40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        probe.Clear();
        ASSERT_EQ(Move("Grating", c.target), S_OK);
        EXPECT_EQ(probe.steps, c.steps);
        EXPECT_EQ(Position("Pol3", "VQDrv"), c.pol3Position);
    }
}

// With no motor resolved, the operator is asked to move a known axis by
// hand; a refusal stops the caller's context, other names are not asked.
TEST_F(MotorMoves, TheOperatorIsAskedToMoveAnAxisNoMotorDrives) {
    std::atomic<uint32_t> stopWord{0};
    Ctx()->m_pStopWord = &stopWord;
    VQHeadlessPrompt().SetFixedAnswer(IDOK);
    EXPECT_EQ(motors->MoveStage("Y", 12.5, Ctx(), VQMS_WAIT_ON_GUI | VQMS_ASK_OPERATOR, "Foo", 3.0,
                                0.0, 0.0),
              S_OK);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].text, u"Please move motor <Y> to <12.5>");
    EXPECT_EQ(stopWord.load(), 0u);
    // Without the flag nobody is asked.
    motors->MoveStage("Y", 12.5, Ctx(), VQMS_WAIT_ON_GUI, nullptr, 0.0, 0.0, 0.0);
    EXPECT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    VQHeadlessPrompt().SetFixedAnswer(IDCANCEL);
    motors->MoveStage("Z", 1.0, Ctx(), VQMS_WAIT_ON_GUI | VQMS_ASK_OPERATOR, "Temperature", 80.0,
                      0.0, 0.0);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 3u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[1].text, u"Please move motor <Z> to <1>");
    EXPECT_EQ(VQHeadlessPrompt().Asked()[2].text, u"Please move motor <Temperature> to <80>");
    EXPECT_EQ(stopWord.load(), 16u);
    // A resolved motor is moved, nobody asked.
    stopWord = 0;
    EXPECT_EQ(motors->MoveStage("X", 200.0, Ctx(), VQMS_WAIT_ON_GUI | VQMS_ASK_OPERATOR, "Y", 1.0,
                                0.0, 0.0),
              S_OK);
    EXPECT_EQ(VQHeadlessPrompt().Asked().size(), 3u);
    EXPECT_EQ(Position("X", "VQDrv"), 110);
    Ctx()->m_pStopWord = nullptr;
}

// Asked for, the driving module refreshes the position before it is read:
// off the GUI thread and with the motor not simulated only.
TEST_F(MotorMoves, AReadCanLetTheModuleRefreshThePositionFirst) {
    DriverProbe refresh;
    root->Host().RegisterHook("Refresh", &DriverProbe::Hook, &refresh, Key("VQDrv"), VQH_CALL,
                              nullptr);
    refresh.onStep = [this] { Config()["Common"]["MotorPos"]["X"]["VQDrv"] = 410; };
    const uint32_t flags = VQMF_VALUE | VQMS_REFRESH;
    auto readOffTheGuiThread = [&] {
        double value = -1.0;
        std::thread reader([&] { value = Read("X", flags); });
        reader.join();
        return value;
    };
    EXPECT_EQ(Read("X", flags), -20.0);  // on the GUI thread: 2 x (0 - 10), nothing refreshed
    EXPECT_TRUE(refresh.steps.empty());
    EXPECT_EQ(readOffTheGuiThread(), 800.0);
    ASSERT_EQ(refresh.steps.size(), 1u);
    EXPECT_EQ(refresh.steps[0],
              (std::pair<int32_t, int32_t>{Key("X"), static_cast<int32_t>(flags)}));
    Config()["Hardware"]["RunMode"] = 2;
    readOffTheGuiThread();
    EXPECT_EQ(refresh.steps.size(), 1u);
}

// The linearisation table's offset Df: steps to value search x - Df and add
// nothing after; value to steps add Df to the steps read.
TEST_F(MotorMoves, TheLinearisationTableTakesTheOffsetDfOnTheStepsSide) {
    MotorEntry("Spectro", "VQDrv")["Mode"] = 0;
    Config()["Hardware"]["Devices"]["VQSpectrometer"]["Df"][0] = 20.0;
    {
        std::ofstream lin(folder / "1.lin");
        lin << "100 10\n200 20\n300 30\n";
    }
    double steps = 170.0;
    EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), 15.0, 1e-6);
    double value = 25.0;
    EXPECT_EQ(Read("Spectro", VQMF_STEPS, &value), 270.0);
}

// The sine drive is the "VQQuintar" instrument's without any "LinearType",
// unless the spectrograph's entry is disabled: then the linear scale.
TEST_F(MotorMoves, TheQuintarDrivesBySineUnlessTheEntryIsDisabled) {
    const CVQVar device = Config()["Hardware"]["Devices"]["VQQuintar"];
    device["Af"][0] = 0.0001;
    device["Bf"][0] = 100.0;
    device["Df"][0] = 20.0;
    const CVQVar entry = MotorEntry("Spectro", "VQDrv");
    const double K = 2.0 * 1e6 / 600.0;  // angle 0, the grating motor at 600 grooves/mm
    const struct {
        int32_t mode;
        double value;
    } cases[] = {{0, K * std::sin((5000.0 - 120.0) * 0.0001)},
                 {VQMM_DISABLED, 0.0001 * (5000.0 - 120.0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        entry["Mode"] = c.mode;
        double steps = 5000.0;
        EXPECT_NEAR(Read("Spectro", VQMF_VALUE | VQMS_GIVEN_STEPS, &steps), c.value, 1e-6);
    }
}
